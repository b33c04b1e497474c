// The version table against the rules the program applied before they were
// gathered into it: every code 0..255 must answer every question as before. The
// rules are written out here independently, as the meter documentation states them.
#include "shell/MeterRevision.h"
#include "shell/MeterVersion.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <tuple>
#include <utility>

namespace {

// Both bounds are inclusive.
bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

bool RefLittleEndian(int v) {
    return v == 16 || In(v, 36, 39) || v == 42 || v == 43 || v == 48 || v == 49;
}
// The listed single codes are excluded first, then the two ranges; every other code packs,
// including 0 and 50..255.
bool RefPacking(int v) {
    if (v == 4 || v == 5 || In(v, 23, 25) || v == 27 || v == 28 || v == 30) return false;
    return !In(v, 8, 20) && !In(v, 38, 47);
}
// Codes 38 and 39 are the only unchecked ones (see the Unchecked check in the test); every code
// outside both sets uses the remaining checksum kind.
bool RefCrc16(int v) { return In(v, 4, 20) || In(v, 23, 25) || v == 30 || In(v, 40, 47); }
// The SecondFirst group is tested first, and every code not listed, unknown ones included, ends in
// WeekdayFirstBigYear.
TClockLayout RefClock(int v) {
    if (v == 4 || v == 5 || In(v, 8, 20) || In(v, 23, 25) || v == 30 || In(v, 40, 47)) return TClockLayout::SecondFirst;
    if (v == 36 || v == 37 || v == 48 || v == 49) return TClockLayout::WeekdayFirstLittleYear;
    return TClockLayout::WeekdayFirstBigYear;
}
bool RefWholeValueFlag(int v) { return In(v, 23, 25) || v == 30 || In(v, 44, 47); }
bool RefDouble(int v) { return In(v, 36, 39) || v == 48 || v == 49; }
bool RefCard(int v) { return In(v, 4, 15) || In(v, 17, 20) || In(v, 23, 25) || v == 30 || v == 40 || v == 41 || In(v, 44, 47); }
// The explicit lists come before RefDouble, which covers 36..39, 48 and 49; none of those overlap
// the lists above.
TPhaseClass RefPhases(int v) {
    if (v == 1) return TPhaseClass::Single;
    if (v == 2 || v == 22 || v == 27 || v == 34) return TPhaseClass::TwoPhase;
    if (v == 3 || v == 28 || v == 33 || v == 35) return TPhaseClass::ThreePhase;
    if (RefDouble(v)) return TPhaseClass::PerPhaseDouble;
    return TPhaseClass::None;
}
// The counts 1, 4 and 6 stand for the consumption families OneBcd, FourBcd and the six-value
// families, and 0 stands for None.
int RefConsumptionCount(int v) {
    if (v == 1) return 1;
    if (v == 2 || v == 3) return 4;
    if (v == 22 || v == 27 || v == 28 || In(v, 33, 35) || RefDouble(v)) return 6;
    return 0;
}
bool RefMinuteEnergy(int v) { return v == 22 || In(v, 33, 39) || v == 48 || v == 49; }
// Each pair is (session identifier parameter, override), and only code 16 has a nonzero override.
// Code 16 is matched before the card rule, which leaves 16 out anyway.
std::pair<int, int> RefIdentifier(int v) {
    if (v == 1) return {24, 0};
    if (v == 2 || v == 3) return {345, 0};
    if (v == 16) return {602, 2385};
    if (RefCard(v)) return {602, 0};
    if (v == 22 || In(v, 33, 35)) return {1159, 0};
    if (v == 36 || v == 37 || v == 48 || v == 49) return {1548, 0};
    if (v == 27 || v == 28) return {1375, 0};
    if (v == 38 || v == 39) return {2071, 0};
    if (v == 42 || v == 43) return {2099, 0};
    return {0, 0};
}
// The single commands and measurement displays as the command menu offered them.
bool RefPrepaid(int v) {
    return v == 5 || v == 9 || v == 11 || v == 13 || v == 15 || v == 17 || In(v, 19, 20) || In(v, 23, 25) || v == 30 ||
           v == 40 || v == 41 || In(v, 44, 47);
}
// The older group of codes is the one the measurement rules below start by excluding.
bool RefOldNorvel9(int v) { return In(v, 4, 20) || In(v, 23, 25) || v == 30; }
bool RefFullMeasurement(int v) { return !(RefOldNorvel9(v) || v == 40 || v == 41 || v == 44); }
// Power excludes all of 40..44, while voltage excludes only 40, 41 and 44. Codes 42 and 43
// therefore show voltage but not power.
bool RefPowerMeasurement(int v) { return !(RefOldNorvel9(v) || v == 36 || v == 37 || In(v, 40, 44)); }
bool RefVoltageMeasurement(int v) { return !(RefOldNorvel9(v) || v == 36 || v == 37 || v == 40 || v == 41 || v == 44); }
bool RefIntegratedEnergy(int v) { return v == 22 || In(v, 33, 35) || v == 48 || v == 49; }
bool RefFourQuadrants(int v) { return v == 22 || v == 27 || v == 28 || In(v, 33, 39) || v == 48 || v == 49; }
TKoefLayout RefKoefs(int v) {
    if (v == 1) return TKoefLayout::Norvel8;
    if (v == 2 || v == 3) return TKoefLayout::Norvel9;
    if (v == 22 || In(v, 33, 35)) return TKoefLayout::Norvel9New;
    if (RefDouble(v)) return TKoefLayout::Double;
    return TKoefLayout::None;
}
// Every code not listed, 0 and unknown codes included, uses the Norvel9 area.
TKoefArea RefKoefArea(int v) {
    if (v == 1) return TKoefArea::Norvel8;
    if (In(v, 22, 37) || v == 48 || v == 49) return TKoefArea::Norvel9New;
    return TKoefArea::Norvel9;
}

// {profile size, card records, fixed year base, year area, pointer area, pointer at, size at, card bytes}
using TRefService = std::tuple<int, int, int, int, int, int, int, bool>;
// Worked example: 44 is in the first card group, giving {3000, 8, 1900, 0, 10, 2, 0, true}. 17
// falls in the second group, giving a profile of 610 with 0 card records. 45 is also in the second
// group but gets a profile of 3000.
TRefService RefService(int v) {
    if (v == 1) return {960, 0, 0, 6, 11, 8, 10, false};
    if (v == 2 || v == 3) return {2160, 0, 0, 7, 12, 2, 4, false};
    const bool first = In(v, 4, 13) || v == 30 || v == 40 || v == 41 || v == 44;
    const bool second = In(v, 14, 15) || In(v, 17, 20) || In(v, 23, 25) || In(v, 45, 47);
    if (first || second)
        return {first ? (v == 44 ? 3000 : 720) : (In(v, 45, 47) ? 3000 : 610), first ? 8 : 0, 1900, 0, 10, 2, 0, true};
    if (v == 22 || v == 33 || v == 34 || v == 35) return {(v == 34 || v == 35) ? 7200 : 3840, 0, 0, 5, 10, 2, 4, false};
    if (v == 36 || v == 37 || v == 48 || v == 49) return {17520, 0, 0, 6, 11, 2, 4, false};
    if (v == 42 || v == 43) return {3000, 0, 0, 0, 8, 2, 0, false};
    if (v == 16) return {3000, 0, 0, 0, 10, 2, 0, false};
    return {0, 0, 0, 0, 0, 0, 0, false};
}

// Each of the 256 byte codes is compared field by field against the reference rules above.
TEST(MeterVersionTable, EveryCodeAnswersAsTheRulesSay) {
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        const TMeterVersion& r = MeterVersion(v);
        EXPECT_EQ(r.Code, v);
        EXPECT_EQ(r.LittleEndian, RefLittleEndian(v));
        EXPECT_EQ(r.Packing, RefPacking(v));
        EXPECT_EQ(r.Checksum == TAreaChecksum::Crc16, RefCrc16(v));
        EXPECT_EQ(r.Checksum == TAreaChecksum::Unchecked, v == 38 || v == 39);
        EXPECT_EQ(r.Clock, RefClock(v));
        EXPECT_EQ(r.WholeValueFlag, RefWholeValueFlag(v));
        EXPECT_EQ(r.PasswordLowFirst, RefDouble(v));
        EXPECT_EQ(r.CardSupport, RefCard(v));
        EXPECT_EQ(r.Phases, RefPhases(v));
        // Any family other than the three named ones counts as 6; the next check ties SixDouble to
        // RefDouble on its own.
        const int count = r.Consumption == TConsumptionFamily::OneBcd    ? 1
                          : r.Consumption == TConsumptionFamily::FourBcd ? 4
                          : r.Consumption == TConsumptionFamily::None    ? 0
                                                                         : 6;
        EXPECT_EQ(count, RefConsumptionCount(v));
        EXPECT_EQ(r.Consumption == TConsumptionFamily::SixDouble, RefDouble(v));
        EXPECT_EQ(r.MinuteEnergy, RefMinuteEnergy(v));
        // The contactor command follows the same set of codes as card support.
        EXPECT_EQ(r.ContactorCommand, RefCard(v));
        EXPECT_EQ(r.CardCommand, RefPrepaid(v));
        EXPECT_EQ(r.Channel1Command, In(v, 16, 20) || v == 24 || v == 25 || v == 40 || v == 41 || v == 44 || v == 46 || v == 47);
        EXPECT_EQ(r.Channel2Command, In(v, 16, 20) || v == 24 || v == 25 || v == 46 || v == 47);
        EXPECT_EQ(r.OptoPortCommand, RefOldNorvel9(v) || In(v, 40, 47));
        EXPECT_EQ(r.CurrencyCommand, In(v, 44, 47));
        EXPECT_EQ(r.FullMeasurement, RefFullMeasurement(v));
        EXPECT_EQ(r.PowerMeasurement, RefPowerMeasurement(v));
        EXPECT_EQ(r.VoltageMeasurement, RefVoltageMeasurement(v));
        EXPECT_EQ(r.IntegratedEnergy, RefIntegratedEnergy(v));
        EXPECT_EQ(r.FourQuadrantEnergy, RefFourQuadrants(v));
        EXPECT_EQ(r.LineVoltageDiagram, v == 2);
        EXPECT_EQ(r.Koefs, RefKoefs(v));
        EXPECT_EQ(r.KoefArea, RefKoefArea(v));
        EXPECT_EQ(r.SetsClockAfterWrite, !(v == 27 || v == 28 || v == 38 || v == 39));
        EXPECT_EQ(r.NeverReadArea, v == 1 ? 21 : 0);
        EXPECT_EQ(std::make_pair(r.SessionIdentifierParam, r.SessionIdentifierOverride), RefIdentifier(v));
        const auto& s = r.Service;
        // The service fields are packed in the same order as TRefService so the whole record
        // compares in one check.
        EXPECT_EQ(TRefService(s.DefaultProfileSize, s.DefaultCardRecords, s.FixedYearBase, s.YearArea, s.PointerArea,
                              s.PointerAt, s.SizeAt, s.CardBytes),
                  RefService(v));
    }
}

// The groups of the reports and exports, spot-checked at their edges.
TEST(MeterVersionTable, GroupsAtTheirEdges) {
    // The letters are group names and 0 means no group; for example, code 21 and codes 50 and
    // above have no groups, no prepayment and no profile.
    struct Case { int v; char report; bool prepay; int profile; int capacity; char protocol; int vetrel; char zones; };
    const Case cases[] = {
        {1, 'A', false, 1, 960, 0, 1, 0},      {3, 'B', false, 2, 2160, 0, 2, 0},
        {5, 'C', true, 3, 720, 0, 3, 'A'},     {6, 'C', false, 3, 720, 0, 3, 0},
        {16, 'C', false, 3, 3000, 0, 3, 'A'},  {21, 0, false, 0, 0, 0, 0, 0},
        {22, 'D', false, 5, 3840, 'A', 4, 'B'}, {24, 'C', true, 4, 610, 'B', 3, 'A'},
        {27, 'E', false, 0, 0, 'A', 6, 0},     {30, 'C', true, 3, 720, 'D', 3, 'A'},
        {35, 'F', false, 6, 7200, 'A', 5, 'B'}, {36, 'G', false, 7, 17520, 0, 5, 'B'},
        {39, 'H', false, 0, 0, 0, 6, 0},       {45, 'C', true, 4, 3000, 'B', 0, 'A'},
        {47, 'C', true, 3, 3000, 'C', 0, 'A'}, {49, 'G', false, 7, 17520, 0, 0, 'B'},
        {50, 0, false, 0, 0, 0, 0, 0},         {255, 0, false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.v));
        const TMeterVersion& r = MeterVersion(c.v);
        EXPECT_EQ(r.ReportGroup, c.report);
        EXPECT_EQ(r.Prepayment, c.prepay);
        EXPECT_EQ(r.ProfileGroup, c.profile);
        EXPECT_EQ(r.ProfileCapacity, c.capacity);
        EXPECT_EQ(r.ProtocolGroup, c.protocol);
        EXPECT_EQ(r.VetrelLayout, c.vetrel);
        EXPECT_EQ(r.TimeZoneSchedule, c.zones);
    }
    // Codes outside a byte are unknown versions, not a read outside the table.
    EXPECT_EQ(MeterVersion(-1).ReportGroup, 0);
    EXPECT_EQ(MeterVersion(256).Code, 0);
}

}  // namespace

// The revision table against the rules written out: every revision up to well past the
// last listed one answers as before.
TEST(MeterRevisionTable, EveryRevisionAnswersAsTheRulesSay) {
    // Returns true when r lies inside any of the inclusive ranges.
    auto in = [](int r, std::initializer_list<std::pair<int, int>> ranges) {
        for (const auto& [lo, hi] : ranges)
            if (r >= lo && r <= hi) return true;
        return false;
    };
    // Runs from -1 to well past the highest listed revision, so negative and unlisted revisions
    // must give all-false entries.
    for (int r = -1; r < 2000; ++r) {
        SCOPED_TRACE("revision " + std::to_string(r));
        const TMeterRevision& m = MeterRevision(r);
        EXPECT_EQ(m.EarlyLayout, r == 1 || r == 4 || r == 7 || In(r, 10, 23));
        EXPECT_EQ(m.HasArea69, r == 66 || r == 67 || r == 73 || r == 125 || r == 126);
        EXPECT_EQ(m.LacksArea75, r == 75 || r == 76);
        EXPECT_EQ(m.LacksArea64Group, r == 76);
        EXPECT_EQ(m.LacksArea192, r == 323);
        EXPECT_EQ(m.ManageChannels,
                  in(r, {{66, 73}, {125, 126}, {159, 161}, {209, 210}, {263, 265}, {312, 313}, {315, 316}, {326, 329}}));
    }
}
