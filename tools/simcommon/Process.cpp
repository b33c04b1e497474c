/*
 * Keeps one stop flag that the signal handlers set, StopRequested reads and SleepUntil checks
 * between naps. It also reads the monotonic clock that both the sleeps and the Diag timestamps
 * use.
 */
#include "Process.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace sim {

namespace {

// Set only by OnSignal; volatile sig_atomic_t keeps a write from a signal handler well defined.
volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

}  // namespace

void InstallStopSignals() {
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: poll must return to see the flag
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return gStop != 0; }

std::int64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SleepUntil(std::int64_t untilUs) {
    while (!gStop) {
        const std::int64_t left = untilUs - NowUs();
        if (left <= 0) return;
        // Naps last at most 50 ms, so the stop flag is rechecked at least that often; for example,
        // 120 ms left gives naps of 50, 50, then 20.
        const std::int64_t step = left > 50000 ? 50000 : left;
        timespec ts{static_cast<time_t>(step / 1000000), static_cast<long>((step % 1000000) * 1000)};
        nanosleep(&ts, nullptr);
    }
}

void Diag::Log(const char* fmt, ...) const {
    if (!log_) return;
    // Seconds since this Diag was made, printed to the millisecond.
    std::fprintf(stderr, "%s %9.3f ", program_.c_str(), static_cast<double>(NowUs() - t0_) / 1e6);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

void Diag::Warn(const char* fmt, ...) const {
    std::fprintf(stderr, "%s: ", program_.c_str());
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

}  // namespace sim
