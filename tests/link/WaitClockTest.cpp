// The link's waits run on its line's clock: a fake line with a clock of its own
// decides when a time-out has passed, and the pause before each request is taken
// on that clock too, so such a line costs no real time.
#include "link/CounterSeance.h"
#include "shell/Clock.h"
#include "shell/JobContext.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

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

namespace {

// A line on the real clock whose meter answers every request at once, and that
// notes how long the line had been quiet when each request came.
class InstantMeter : public TMeterTransport {
public:
    bool Write(const std::uint8_t* data, std::size_t n) override {
        const auto now = MonoClock::now();
        if (lastByteOut_) QuietBefore.push_back(now - *lastByteOut_);
        const std::uint8_t command = n > 2 ? data[2] : 0;
        std::uint8_t frame[] = {kFrameStart, 4, command, 1, 2, 3, 4, 0};
        frame[7] = FrameCrc(frame + 1, 6);
        pending_.insert(pending_.end(), std::begin(frame), std::end(frame));
        return false;
    }
    bool ReadByte(std::uint16_t, std::uint8_t& byte, JobContext&) override {
        if (next_ >= pending_.size()) return true;
        byte = pending_[next_++];
        if (next_ == pending_.size()) lastByteOut_ = MonoClock::now();
        return false;
    }
    void Purge() override {
        pending_.clear();
        next_ = 0;
    }
    TWaitClock* Clock() override { return nullptr; }

    std::vector<MonoClock::duration> QuietBefore;

private:
    std::vector<std::uint8_t> pending_;
    std::size_t next_ = 0;
    std::optional<MonoClock::time_point> lastByteOut_;
};

TEST(LinkWaitClock, EveryRequestFollowsAtLeastAMillisecondOfQuietLine) {
    // Replies taken at once, refused twice and then taken, and exchanges after a
    // purge: whichever way a request follows the line's last byte, the meter has
    // heard nothing for a millisecond before it.
    InstantMeter line;
    TCounterSeance seance;
    seance.Transport = &line;
    TExchange ex;
    ex.Command = 11;
    ex.Attempts = 3;
    int tries = 0;
    ex.Accept = [&tries](const TCounterSeance&) { return ++tries % 3 == 0 ? TReplyVerdict::Accept : TReplyVerdict::Reject; };
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(seance.ExchangeWithRetries(ex));
        if (i == 1) seance.ReadFactoryNumber();
    }
    ASSERT_GE(line.QuietBefore.size(), 12u);
    for (const auto quiet : line.QuietBefore) EXPECT_GE(quiet, std::chrono::milliseconds(1));
}

}  // namespace
