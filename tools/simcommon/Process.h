#pragma once
// Process plumbing of a simulator: the stop signals, the monotonic clock and its
// stderr messages.

#include <cstdint>
#include <string>

namespace sim {

// SIGTERM, SIGINT and SIGHUP ask the simulator to stop (without restarting system
// calls, so a poll returns to see it); SIGPIPE is ignored.
void InstallStopSignals();
bool StopRequested();

// Monotonic time in microseconds.
std::int64_t NowUs();
// Sleeps until the monotonic time `untilUs`; cut short by a stop signal.
void SleepUntil(std::int64_t untilUs);

// Messages on standard error: Warn always ("NAME: ..."), Log only when logging was
// asked for ("NAME  SECONDS ...", seconds since the start).
class Diag {
public:
    Diag(std::string program, bool log) : program_(std::move(program)), log_(log), t0_(NowUs()) {}
    void Log(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    void Warn(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

private:
    std::string program_;
    bool log_;
    std::int64_t t0_;
};

}  // namespace sim
