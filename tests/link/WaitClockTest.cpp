// The link's waits run on its line's clock: a fake line with a clock of its own
// decides when a time-out has passed, and the pause before each request is taken
// on that clock too, so such a line costs no real time.
#include "link/CounterSeance.h"
#include "shell/Clock.h"
#include "shell/JobContext.h"

#include <gtest/gtest.h>

namespace {

// A line that brings one byte that is never the start byte every `gap` of its clock.
class SlowNoise : public TMeterTransport {
public:
    explicit SlowNoise(std::chrono::milliseconds gap) : gap_(gap) {}
    bool Write(const std::uint8_t*, std::size_t) override { return false; }
    bool ReadByte(std::uint16_t timeoutMs, std::uint8_t& byte, JobContext&) override {
        if (gap_.count() > timeoutMs) {
            clock_.Advance(std::chrono::milliseconds(timeoutMs));
            return true;
        }
        clock_.Advance(gap_);
        byte = 0x55;
        ++Bytes;
        return false;
    }
    void Purge() override {}
    TWaitClock* Clock() override { return &clock_; }

    TManualWaitClock clock_;
    int Bytes = 0;

private:
    std::chrono::milliseconds gap_;
};

TEST(LinkWaitClock, HuntEndsWhenTheTimeOutHasPassedOnTheLinesClock) {
    // A byte every 300 ms of the line's clock: after the third byte 100 ms of the
    // first-byte time-out are left, and the line stays silent for them; the hunt ends
    // there, long before its byte bound.
    SlowNoise line(std::chrono::milliseconds(300));
    TCounterSeance seance;
    seance.Transport = &line;
    const auto start = line.clock_.Now();
    EXPECT_EQ(seance.ReceiveFrame(1000), -1);
    EXPECT_EQ(line.Bytes, 3);
    EXPECT_EQ(line.clock_.Now() - start, std::chrono::milliseconds(1000));
}

TEST(LinkWaitClock, PauseBeforeARequestIsTakenOnTheLinesClock) {
    SlowNoise line(std::chrono::milliseconds(300));
    TCounterSeance seance;
    seance.Transport = &line;
    const auto start = line.clock_.Now();
    seance.SendFrame(0, 0);
    EXPECT_EQ(line.clock_.Now() - start, std::chrono::milliseconds(1));
}

}  // namespace
