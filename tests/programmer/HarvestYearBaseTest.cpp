// The year base a harvest brings in its service area: an implausible one (a fallback
// area's first word) keeps the version's own base instead of dating nothing.
#include "programmer/OptoProgSeance.h"
#include "shell/JobContext.h"
#include "shell/MeterVersion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(HarvestYearBase, AnImplausibleBaseKeepsTheVersionsOwn) {
    struct Case {
        std::uint8_t low, high;
        std::int16_t expected;
    };
    const std::int16_t fallback = static_cast<std::int16_t>(MeterVersion(36).Service.FixedYearBase);
    const Case cases[] = {
        {0x6C, 0x07, 1900},      // 1900, little-endian as version 36 keeps it
        {0xD0, 0x07, 2000},
        {0x00, 0x00, 0},
        {0xC0, 0x63, fallback},  // 25536: no century at all
        {0x01, 0x00, fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.low | c.high << 8));
        TCounterTask task;
        task.VersionID = 36;
        std::vector<std::uint8_t> data(static_cast<std::size_t>(MeterVersion(36).ServiceAreaSize), 0);
        data[0] = c.low;
        data[1] = c.high;
        JobContext job;
        ASSERT_TRUE(task.ReadData(data, job)) << task.ErrorText;
        EXPECT_EQ(task.YearBase, c.expected);
    }
}

}  // namespace
