#pragma once
// Time-outs and waits are measured on the monotonic clock: the time of day jumps
// and a 32-bit tick count wraps after 49 days.
#include <chrono>
#include <cstdint>
#include <thread>

using MonoClock = std::chrono::steady_clock;

inline std::int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(MonoClock::now().time_since_epoch()).count();
}

// The clock a link measures its waits on and sleeps by. A real line uses the steady
// clock; a fake line (tests, the fuzzer) brings a clock of its own, so that a reply
// that never comes costs no real time.
class TWaitClock {
public:
    virtual ~TWaitClock() = default;
    virtual MonoClock::time_point Now() = 0;
    virtual void SleepFor(std::chrono::milliseconds pause) = 0;
};

class TSteadyWaitClock final : public TWaitClock {
public:
    MonoClock::time_point Now() override { return MonoClock::now(); }
    void SleepFor(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

// The steady clock, shared: it holds no state.
inline TWaitClock& SteadyWaitClock() {
    static TSteadyWaitClock clock;
    return clock;
}

// A clock that moves only when told to: a sleep advances it at once by the pause.
class TManualWaitClock final : public TWaitClock {
public:
    MonoClock::time_point Now() override { return now_; }
    void SleepFor(std::chrono::milliseconds pause) override { Advance(pause); }
    void Advance(std::chrono::milliseconds by) { now_ += by; }

private:
    MonoClock::time_point now_{};
};
