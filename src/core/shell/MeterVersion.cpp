// The version table: every fact about a version code is one list of codes below,
// so that a new revision is added in one place and a reader sees each fact whole.
#include "shell/MeterVersion.h"

#include <array>
#include <initializer_list>
#include <utility>


namespace {

// A list of codes and closed ranges: {{4, 20}, {23, 25}, {30, 30}}.
using TCodes = std::initializer_list<std::pair<int, int>>;

// Calls set for every code in each closed range, ends included, in list order.
template <typename F>
constexpr void ForCodes(TCodes codes, F&& set) {
    for (const auto& [from, to] : codes)
        for (int v = from; v <= to; ++v) set(v);
}

using TTable = std::array<TMeterVersion, 256>;

// Each fact is set by its own calls in the order written; where two calls give one code the same
// field, the later call wins, and codes no call names keep the field's default.
constexpr TTable BuildTable() {
    TTable t{};
    // Each row carries its own code, so a row handed out alone still tells which code it
    // describes.
    for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)].Code = v;
    auto at = [&t](int v) -> TMeterVersion& { return t[static_cast<std::size_t>(v)]; };

    // ---- wire and codec ----
    ForCodes({{16, 16}, {36, 39}, {42, 43}, {48, 49}}, [&](int v) { at(v).LittleEndian = true; });
    // These lists set the field false; every other code keeps the field's default.
    ForCodes({{4, 5}, {8, 20}, {23, 25}, {27, 28}, {30, 30}, {38, 47}}, [&](int v) { at(v).Packing = false; });
    ForCodes({{4, 20}, {23, 25}, {30, 30}, {40, 47}}, [&](int v) { at(v).Checksum = TAreaChecksum::Crc16; });
    // No code is in both this list and the Crc16 list above, so the order of the two calls does
    // not matter.
    ForCodes({{38, 39}}, [&](int v) { at(v).Checksum = TAreaChecksum::Unchecked; });
    ForCodes({{4, 5}, {8, 20}, {23, 25}, {30, 30}, {40, 47}}, [&](int v) { at(v).Clock = TClockLayout::SecondFirst; });
    ForCodes({{36, 37}, {48, 49}}, [&](int v) { at(v).Clock = TClockLayout::WeekdayFirstLittleYear; });
    ForCodes({{23, 25}, {30, 30}, {44, 47}}, [&](int v) { at(v).WholeValueFlag = true; });
    ForCodes({{36, 39}, {48, 49}}, [&](int v) { at(v).PasswordLowFirst = true; });
    ForCodes({{4, 15}, {17, 20}, {23, 25}, {30, 30}, {40, 41}, {44, 47}}, [&](int v) { at(v).CardSupport = true; });

    // ---- meter session ----
    ForCodes({{27, 28}, {38, 39}}, [&](int v) { at(v).SetsClockAfterWrite = false; });
    // Only code 1 gets a NeverReadArea; every other code keeps the field's default.
    at(1).NeverReadArea = 21;
    // Sets both identifier fields together, so a later call naming the same code replaces the pair
    // whole.
    auto identifier = [&](TCodes codes, int param, int overriding) {
        ForCodes(codes, [&](int v) {
            at(v).SessionIdentifierParam = param;
            at(v).SessionIdentifierOverride = overriding;
        });
    };
    identifier({{1, 1}}, 24, 0);
    identifier({{2, 3}}, 345, 0);
    identifier({{4, 15}, {17, 20}, {23, 25}, {30, 30}, {40, 41}, {44, 47}}, 602, 0);
    // Code 16 shares the parameter of the codes above but is the only code given a nonzero
    // override.
    identifier({{16, 16}}, 602, 2385);
    identifier({{22, 22}, {33, 35}}, 1159, 0);
    identifier({{36, 37}, {48, 49}}, 1548, 0);
    identifier({{27, 28}}, 1375, 0);
    identifier({{38, 39}}, 2071, 0);
    identifier({{42, 43}}, 2099, 0);
    using TService = TMeterVersion::TServiceArea;
    // Assigns a whole TServiceArea per code, in the field order of the comment that follows.
    auto service = [&](TCodes codes, TService layout) { ForCodes(codes, [&](int v) { at(v).Service = layout; }); };
    // {profile size, card records, fixed year base, year area, pointer area, pointer at, size at, card bytes}
    service({{1, 1}}, {960, 0, 0, 6, 11, 8, 10, false});
    service({{2, 3}}, {2160, 0, 0, 7, 12, 2, 4, false});
    // Code 44 is left out here and given its own row next, differing only in profile size.
    service({{4, 13}, {30, 30}, {40, 41}}, {720, 8, 1900, 0, 10, 2, 0, true});
    service({{44, 44}}, {3000, 8, 1900, 0, 10, 2, 0, true});
    // Likewise codes 45 to 47 get their own row next, with profile size 3000 instead of 610 and
    // every other field the same.
    service({{14, 15}, {17, 20}, {23, 25}}, {610, 0, 1900, 0, 10, 2, 0, true});
    service({{45, 47}}, {3000, 0, 1900, 0, 10, 2, 0, true});
    service({{22, 22}, {33, 33}}, {3840, 0, 0, 5, 10, 2, 4, false});
    service({{34, 35}}, {7200, 0, 0, 5, 10, 2, 4, false});
    service({{36, 37}, {48, 49}}, {17520, 0, 0, 6, 11, 2, 4, false});
    service({{42, 43}}, {3000, 0, 0, 0, 8, 2, 0, false});
    service({{16, 16}}, {3000, 0, 0, 0, 10, 2, 0, false});

    // ---- single commands ----
    ForCodes({{4, 15}, {17, 20}, {23, 25}, {30, 30}, {40, 41}, {44, 47}}, [&](int v) { at(v).ContactorCommand = true; });
    // The same codes as the Prepayment list below; each list is set on its own, so a code added to
    // one is not added to the other.
    ForCodes({{5, 5}, {9, 9}, {11, 11}, {13, 13}, {15, 15}, {17, 17}, {19, 20}, {23, 25}, {30, 30}, {40, 41}, {44, 47}},
             [&](int v) { at(v).CardCommand = true; });
    ForCodes({{16, 20}, {24, 25}, {40, 41}, {44, 44}, {46, 47}}, [&](int v) { at(v).Channel1Command = true; });
    ForCodes({{16, 20}, {24, 25}, {46, 47}}, [&](int v) { at(v).Channel2Command = true; });
    ForCodes({{4, 20}, {23, 25}, {30, 30}, {40, 47}}, [&](int v) { at(v).OptoPortCommand = true; });
    ForCodes({{44, 47}}, [&](int v) { at(v).CurrencyCommand = true; });

    // ---- measurements ----
    ForCodes({{1, 1}}, [&](int v) { at(v).Phases = TPhaseClass::Single; });
    ForCodes({{2, 2}, {22, 22}, {27, 27}, {34, 34}}, [&](int v) { at(v).Phases = TPhaseClass::TwoPhase; });
    ForCodes({{3, 3}, {28, 28}, {33, 33}, {35, 35}}, [&](int v) { at(v).Phases = TPhaseClass::ThreePhase; });
    ForCodes({{36, 39}, {48, 49}}, [&](int v) { at(v).Phases = TPhaseClass::PerPhaseDouble; });
    ForCodes({{1, 1}}, [&](int v) { at(v).Consumption = TConsumptionFamily::OneBcd; });
    ForCodes({{2, 3}}, [&](int v) { at(v).Consumption = TConsumptionFamily::FourBcd; });
    ForCodes({{22, 22}, {27, 28}, {33, 35}}, [&](int v) { at(v).Consumption = TConsumptionFamily::SixBcd; });
    ForCodes({{36, 39}, {48, 49}}, [&](int v) { at(v).Consumption = TConsumptionFamily::SixDouble; });
    ForCodes({{22, 22}, {33, 39}, {48, 49}}, [&](int v) { at(v).MinuteEnergy = true; });
    // The three measurement flags are set false for their own lists: code 36, for example, loses
    // power and voltage measurement but keeps FullMeasurement at its default.
    ForCodes({{4, 20}, {23, 25}, {30, 30}, {40, 41}, {44, 44}}, [&](int v) { at(v).FullMeasurement = false; });
    ForCodes({{4, 20}, {23, 25}, {30, 30}, {36, 37}, {40, 44}}, [&](int v) { at(v).PowerMeasurement = false; });
    ForCodes({{4, 20}, {23, 25}, {30, 30}, {36, 37}, {40, 41}, {44, 44}}, [&](int v) { at(v).VoltageMeasurement = false; });
    ForCodes({{22, 22}, {33, 35}, {48, 49}}, [&](int v) { at(v).IntegratedEnergy = true; });
    ForCodes({{22, 22}, {27, 28}, {33, 39}, {48, 49}}, [&](int v) { at(v).FourQuadrantEnergy = true; });
    at(2).LineVoltageDiagram = true;
    at(1).Koefs = TKoefLayout::Norvel8;
    ForCodes({{2, 3}}, [&](int v) { at(v).Koefs = TKoefLayout::Norvel9; });
    ForCodes({{22, 22}, {33, 35}}, [&](int v) { at(v).Koefs = TKoefLayout::Norvel9New; });
    ForCodes({{36, 39}, {48, 49}}, [&](int v) { at(v).Koefs = TKoefLayout::Double; });
    at(1).KoefArea = TKoefArea::Norvel8;
    // Spans 22 to 37 whole, so codes such as 27, whose Koefs is left at its default, and 36, whose
    // Koefs is Double, still get this KoefArea.
    ForCodes({{22, 37}, {48, 49}}, [&](int v) { at(v).KoefArea = TKoefArea::Norvel9New; });

    // ---- programmer data files ----
    auto programmer = [&](TCodes codes, int preAdded, int leftOut, int password, int password2, int identifier,
                          int serviceSize, TYearBase yearBase) {
        // Fills all seven data-file fields of a code at once; codes no call names keep their
        // defaults in all seven.
        ForCodes(codes, [&](int v) {
            TMeterVersion& r = at(v);
            r.PreAddedReadArea = preAdded;
            r.LeftOutReadArea = leftOut;
            r.PasswordParam = password;
            r.PasswordParam2 = password2;
            r.IdentifierParam = identifier;
            r.ServiceAreaSize = serviceSize;
            r.YearBase = yearBase;
        });
    };
    programmer({{1, 1}}, 6, 21, 316, 0, 24, 8, TYearBase::ServiceBigEndian);
    programmer({{2, 3}}, 7, 19, 532, 0, 345, 10, TYearBase::ServiceBigEndian);
    programmer({{4, 20}, {23, 25}, {30, 30}, {40, 41}}, 0, 0, 641, 0, 602, 0, TYearBase::Fixed1900);
    programmer({{22, 22}, {33, 35}}, 5, 17, 1080, 0, 1159, 10, TYearBase::ServiceBigEndian);
    // Codes 36 and 37 differ only in LeftOutReadArea (0 against 156); 48 and 49 share 36's row.
    programmer({{36, 36}, {48, 49}}, 6, 0, 2014, 2298, 1548, 10, TYearBase::ServiceLittleEndian);
    programmer({{37, 37}}, 6, 156, 2014, 2298, 1548, 10, TYearBase::ServiceLittleEndian);
    programmer({{38, 39}}, 0, 0, 0, 0, 2071, 0, TYearBase::Zero);
    programmer({{42, 42}}, 0, 0, 2098, 0, 2099, 0, TYearBase::Zero);
    // Code 43 shares code 42's identifier parameter but has its own password parameter.
    programmer({{43, 43}}, 0, 0, 2162, 0, 2099, 0, TYearBase::Zero);
    programmer({{44, 44}}, 0, 0, 2242, 0, 602, 0, TYearBase::Fixed1900);

    // ---- reports and exports ----
    auto report = [&](TCodes codes, char group) { ForCodes(codes, [&](int v) { at(v).ReportGroup = group; }); };
    // One letter group per code; codes outside these lists keep the default group.
    report({{1, 1}}, 'A');
    report({{2, 3}}, 'B');
    report({{4, 20}, {23, 25}, {30, 30}, {40, 47}}, 'C');
    report({{22, 22}, {33, 33}}, 'D');
    report({{27, 28}}, 'E');
    report({{34, 35}}, 'F');
    report({{36, 37}, {48, 49}}, 'G');
    report({{38, 39}}, 'H');
    ForCodes({{5, 5}, {9, 9}, {11, 11}, {13, 13}, {15, 15}, {17, 17}, {19, 20}, {23, 25}, {30, 30}, {40, 41}, {44, 47}},
             [&](int v) { at(v).Prepayment = true; });

    // Ors the bit in, so a code named by several calls collects every tab: code 16 ends with
    // StatDateHistory, StatBillingPeriod and StatPeakPower.
    auto statTab = [&](TCodes codes, std::uint8_t tab) { ForCodes(codes, [&](int v) { at(v).StatExtraTabs |= tab; }); };
    statTab({{16, 16}, {42, 43}}, StatDateHistory);
    statTab({{16, 16}, {42, 47}, {48, 49}}, StatBillingPeriod);
    statTab({{16, 16}, {45, 47}}, StatPeakPower);
    statTab({{42, 47}}, StatEnergyTotal);
    statTab({{48, 49}}, StatTariffPeriods);
    ForCodes({{1, 1}}, [&](int v) { at(v).StateLines = '1'; });
    ForCodes({{2, 2}, {22, 22}, {34, 34}}, [&](int v) { at(v).StateLines = '2'; });
    ForCodes({{3, 3}, {33, 33}, {35, 37}, {48, 49}}, [&](int v) { at(v).StateLines = '3'; });
    ForCodes({{33, 33}}, [&](int v) { at(v).StoredTransformation = true; });

    // Several codes are named twice below and the later call wins for both fields: code 16 ends
    // with group 3 and capacity 3000, code 45 with group 4 and 3000, while code 4 keeps 720.
    auto profile = [&](TCodes codes, int group, int capacity) {
        ForCodes(codes, [&](int v) {
            at(v).ProfileGroup = group;
            at(v).ProfileCapacity = capacity;
        });
    };
    profile({{1, 1}}, 1, 960);
    profile({{2, 3}}, 2, 2160);
    profile({{4, 13}, {16, 17}, {20, 20}, {25, 25}, {30, 30}, {40, 44}, {47, 47}}, 3, 720);
    profile({{16, 16}, {43, 44}, {47, 47}}, 3, 3000);
    profile({{14, 15}, {18, 19}, {23, 24}, {45, 46}}, 4, 610);
    profile({{45, 46}}, 4, 3000);
    profile({{22, 22}, {33, 33}}, 5, 3840);
    profile({{34, 35}}, 6, 7200);
    profile({{36, 37}, {48, 49}}, 7, 17520);

    // Codes outside these lists keep the default protocol group.
    auto protocol = [&](TCodes codes, char group) { ForCodes(codes, [&](int v) { at(v).ProtocolGroup = group; }); };
    protocol({{22, 22}, {27, 27}, {33, 33}, {35, 35}, {37, 37}}, 'A');
    protocol({{23, 24}, {45, 46}}, 'B');
    protocol({{25, 25}, {47, 47}}, 'C');
    protocol({{30, 30}, {40, 44}}, 'D');

    auto vetrel = [&](TCodes codes, int layout) { ForCodes(codes, [&](int v) { at(v).VetrelLayout = layout; }); };
    vetrel({{1, 1}}, 1);
    vetrel({{2, 3}}, 2);
    vetrel({{4, 20}, {23, 25}, {30, 30}, {40, 44}}, 3);
    vetrel({{22, 22}, {33, 33}}, 4);
    vetrel({{34, 37}}, 5);
    vetrel({{27, 28}, {38, 39}}, 6);

    // Schedule B goes to 22, 33 to 37, 48 and 49; the two lists share no code, so their order does
    // not matter.
    ForCodes({{4, 5}, {8, 20}, {23, 25}, {30, 30}, {40, 47}}, [&](int v) { at(v).TimeZoneSchedule = 'A'; });
    ForCodes({{22, 22}, {33, 37}, {48, 49}}, [&](int v) { at(v).TimeZoneSchedule = 'B'; });
    return t;
}

// Evaluated at compile time; MeterVersion hands out references into it, which stay valid for the
// whole run.
constexpr TTable kTable = BuildTable();
constexpr TMeterVersion kUnknown{};

}  // namespace

// Codes outside 0..255 get kUnknown, a default-constructed row; in range the answer is a plain
// index into the prebuilt table.
const TMeterVersion& MeterVersion(std::int32_t code) {
    if (code < 0 || code > 255) return kUnknown;
    return kTable[static_cast<std::size_t>(code)];
}
