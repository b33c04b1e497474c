// Values a field cannot hold, in both directions: bytes that form no valid value
// decode to no value (never to the default or to what the parameter held before),
// and values the field cannot carry are refused at entry and never encoded: packed
// dates outside their century, texts with control characters or foreign letters.
#include "ModelTestSupport.h"

#include "model/CounterFile.h"
#include "model/CounterParam.h"
#include "model/ValueText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace modeltest;

namespace {

// The layout's other fields keep their defaults. The tests copy the bytes to layout.Offset,
// wherever that default puts it.
ParamLayout Typed(int type, int width, std::optional<int> mask = std::nullopt) {
    return {.Type = type, .Width = width, .Mask = mask};
}

// Word and DWord write their value high byte first.
std::vector<std::uint8_t> Word(unsigned w) {
    return {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
}
std::vector<std::uint8_t> DWord(std::uint32_t d) {
    return {static_cast<std::uint8_t>(d >> 24), static_cast<std::uint8_t>(d >> 16), static_cast<std::uint8_t>(d >> 8),
            static_cast<std::uint8_t>(d)};
}
// Type 5: year in century, month, day, hour, minute, seconds / 2.
std::vector<std::uint8_t> Packed(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s2) {
    // The bit layout is year in 7 bits, month in 4, day in 5, hour in 5, minute in 6 and halved
    // seconds in 5. This means month 13, hour 25, minute 60 and second 60 (halved to 30) all fit
    // their bits while forming no valid value.
    return DWord(y << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s2);
}
// Months are packed as multiples of 1024, days as multiples of 32, and hours in the low 5 bits.
std::vector<std::uint8_t> Transition(unsigned mo, unsigned d, unsigned h) { return Word(mo * 1024 + d * 32 + h); }
std::vector<std::uint8_t> Clock(unsigned h, unsigned mi) { return Word(h << 8 | mi); }
std::vector<std::uint8_t> DayMonth(unsigned mo, unsigned d) { return Word(mo << 8 | d); }
// Month, day and hour sit above a 2-bit code in the low bits.
std::vector<std::uint8_t> Quarter(unsigned mo, unsigned d, unsigned h, unsigned code) {
    return Word(mo << 12 | d << 7 | h << 2 | code);
}
std::vector<std::uint8_t> Century(unsigned c, unsigned y, unsigned mo, unsigned d) {
    return DWord(c << 24 | y << 16 | mo << 8 | d);
}

struct Impossible {
    const char* Label;
    int Type;
    std::vector<std::uint8_t> Bytes;  // big-endian form; reversed for little-endian meters
};
// gtest calls this function to print a case by its label.
void PrintTo(const Impossible& c, std::ostream* os) { *os << c.Label; }

// What each date and time type would hold before the read: its dictionary default or
// the previous record's value.
const char* Before(int type) {
    // Each type's earlier value is written in its own text form: time only for type 15, date only
    // for types 16 and 32, and both for the rest.
    switch (type) {
        case 15: return "3:00:00";
        case 16: case 32: return "28.10.2000";
        default: return "28.10.2000 3:00:00";
    }
}

const Impossible kImpossible[] = {
    {"datetime 31 November", 5, Packed(24, 11, 31, 3, 0, 0)},
    {"datetime 30 February", 5, Packed(24, 2, 30, 3, 0, 0)},
    {"datetime 29 February of 2023", 5, Packed(23, 2, 29, 3, 0, 0)},
    {"datetime month 13", 5, Packed(24, 13, 1, 3, 0, 0)},
    {"datetime month 0", 5, Packed(24, 0, 1, 3, 0, 0)},
    {"datetime day 0", 5, Packed(24, 5, 0, 3, 0, 0)},
    {"datetime hour 25", 5, Packed(24, 5, 1, 25, 0, 0)},
    {"datetime minute 60", 5, Packed(24, 5, 1, 10, 60, 0)},
    {"datetime second 60", 5, Packed(24, 5, 1, 10, 0, 30)},
    {"transition 31 November", 11, Transition(11, 31, 3)},
    {"transition 30 February", 11, Transition(2, 30, 3)},
    {"transition hour 25", 11, Transition(5, 1, 25)},
    {"transition hour 24", 11, Transition(5, 1, 24)},
    {"time hour 25", 15, Clock(25, 0)},
    {"time minute 60", 15, Clock(10, 60)},
    {"time all ones", 15, Clock(255, 255)},
    {"day-month 31 November", 16, DayMonth(11, 31)},
    {"day-month 30 February", 16, DayMonth(2, 30)},
    {"day-month month 13", 16, DayMonth(13, 1)},
    {"day-month day 32", 16, DayMonth(5, 32)},
    {"profile time 31 November", 24, Quarter(11, 31, 10, 1)},
    {"profile time 30 February", 24, Quarter(2, 30, 10, 1)},
    {"profile time hour 25", 24, Quarter(5, 1, 25, 1)},
    {"century date 31 November", 32, Century(20, 24, 11, 31)},
    {"century date month 13", 32, Century(20, 24, 13, 1)},
    {"century date day 0", 32, Century(20, 24, 5, 0)},
    {"century date year 0", 32, Century(0, 0, 5, 1)},
};

class ImpossibleDates : public ::testing::TestWithParam<Impossible> {
protected:
    // The current date is pinned because types without a full year take their year from it, as
    // with the 2024 in the indexed-record test below.
    codec::ScopedToday today{2024, 6, 15};
};

TEST_P(ImpossibleDates, DecodeToNoValueAndWriteNoDate) {
    EnsureParamTypes();
    const Impossible& c = GetParam();
    for (const std::int32_t version : {kBigEndianVersion, kLittleEndianVersion}) {
        SCOPED_TRACE(version);
        auto field = c.Bytes;
        // The table holds big-endian bytes, so a little-endian version receives the reversed
        // field.
        if (IsLittleEndianVersion(version)) std::reverse(field.begin(), field.end());
        const ParamLayout layout = Typed(c.Type, static_cast<int>(field.size()));
        TAreaImage image{};
        std::copy(field.begin(), field.end(), image.begin() + layout.Offset);

        TCounterParam p = MakeParam(layout);
        // With a base of 1900 the year itself is valid, so the decode can fail only on the
        // impossible field.
        p.YearBase = 1900;
        p.Value = Before(c.Type);
        p.DecodeFromArea(image, version);
        EXPECT_EQ(p.Value, "") << "a value the meter does not hold";

        // Stored and loaded back it stays no value, whatever the parameter held.
        TCounterParam next = MakeParam(layout);
        next.Value = Before(c.Type);
        next.LoadValueFromField(p.SaveValueToField());
        EXPECT_EQ(next.Value, "");

        // Written back it is no date: nothing made up reaches the meter.
        TAreaImage out{};
        // Encoding an empty value succeeds but writes only zero bytes.
        EXPECT_TRUE(p.TryEncodeToArea(out, version).has_value());
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDateAndTimeType, ImpossibleDates, ::testing::ValuesIn(kImpossible),
                         [](const ::testing::TestParamInfo<Impossible>& info) {
                             // Any character that is not a letter or digit becomes an underscore
                             // in the test name.
                             std::string name;
                             for (char ch : std::string(info.param.Label))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Bytes of other types that hold no value of the parameter: none is read, and none
// is written in its place.
TEST(ImpossibleValues, OtherTypesDecodeToNoValueAndAreNotWritten) {
    EnsureParamTypes();
    struct {
        const char* label;
        ParamLayout layout;
        const char* bytes;
        const char* before;
    } cases[] = {
        {"integer above its range", {.Type = 1, .Width = 1, .MinValue = 0, .MaxValue = 100}, "FF", "42"},
        {"enumeration outside its entries", Typed(6, 1), "02", "15"},
        {"bit enumeration outside its entries", Typed(25, 1), "38", "1"},
        {"single-precision NaN", Typed(2, 4), "00 00 C0 7F", "1,5"},
        {"double infinity", Typed(2, 8), "00 00 00 00 00 00 F0 7F", "1,5"},
    };
    // Each case places its bytes at the layout's offset and decodes them in big-endian order. An
    // out-of-range integer, an unlisted enumeration entry, a NaN and an infinity must all read as
    // no value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TCounterParam p = MakeParam(c.layout);
        p.Value = c.before;
        TAreaImage image{};
        const auto bytes = Hex(c.bytes);
        std::copy(bytes.begin(), bytes.end(), image.begin() + c.layout.Offset);
        p.DecodeFromArea(image, kBigEndianVersion);
        EXPECT_EQ(p.Value, "");
        TAreaImage out{};
        // Unlike an impossible date, such a parameter is refused on write, and WriteRefusal holds
        // the reason.
        EXPECT_FALSE(p.TryEncodeToArea(out, kBigEndianVersion).has_value());
        EXPECT_TRUE(p.WriteRefusal().has_value());
    }
}

// In an indexed area each read of a record replaces what the record's parameters
// held, also when the new bytes hold no date.
TEST(ImpossibleValues, ARecordReadAgainKeepsNothingOfItsEarlierValue) {
    EnsureParamTypes();
    codec::ScopedToday today(2024, 6, 15);
    // The journal has two records, each holding one type 11 value with a dictionary default.
    TFileRow file{.FileID = 501, .FileName = "Журнал", .FileInternalID = 10, .FileSize = 2, .FileIndex = true};
    TParamRow row = RowOf({.Type = 11, .Width = 2, .Offset = 0, .ParamID = 1609, .Name = "Дата перехода на зимнее время",
                           .Default = "28.10.2000_3:00:00"});
    row.IsFileIndex = true;
    row.MinIndex = 0;
    row.MaxIndex = 1;
    const auto area = BuildCounterFile(file, std::vector<TParamRow>{row});
    ASSERT_EQ(area->Params.size(), 2u);
    // Builds a record image: the field in bytes 0 and 1, then its big-endian checksum in bytes 2
    // and 3.
    auto block = [&](std::vector<std::uint8_t> field) {
        TAreaImage image{};
        std::copy(field.begin(), field.end(), image.begin());
        const std::uint16_t c = AreaChecksum(std::span(image.data(), 2), kBigEndianVersion);
        image[2] = static_cast<std::uint8_t>(c >> 8);
        image[3] = static_cast<std::uint8_t>(c & 0xFF);
        return image;
    };
    // Type 11 holds no year, so 27 October takes the pinned year 2024.
    ASSERT_EQ(area->DecodeArea(1, block(Transition(10, 27, 3)), kBigEndianVersion), 4);
    EXPECT_EQ(area->BlockParams(1)[0]->Value, "27.10.2024 3:00:00");
    // The second read of record 1 holds 31 November. It must clear the date read before rather
    // than keep it, while record 0 keeps its default.
    ASSERT_EQ(area->DecodeArea(1, block(Transition(11, 31, 3)), kBigEndianVersion), 4);
    EXPECT_EQ(area->BlockParams(1)[0]->Value, "");
    EXPECT_EQ(area->BlockParams(0)[0]->Value, "28.10.2000 3:00:00") << "record 0 was not read";
}

// ---- packed dates: the century the field holds ----

TEST(PackedDateCentury, YearsOutsideTheFieldsCenturyAreRefusedWithTheRange) {
    EnsureParamTypes();
    TCounterParam p = MakeParam(Typed(5, 4));
    // With the parameter's year base, the field covers only 1950 to 2049. Every year outside that
    // range is refused, leaves the old value untouched, and is explained with the range.
    for (const char* typed : {"1.1.1899 0:00", "1.1.2200 0:00", "31.12.1949 23:00", "1.1.2050 0:00"}) {
        SCOPED_TRACE(typed);
        p.Value = "01.01.2000";
        EXPECT_FALSE(p.SetAsText(typed));
        EXPECT_EQ(p.Value, "01.01.2000");
        const auto why = p.DateRefusal(*codec::ParseDateTimeText(typed));
        ASSERT_TRUE(why.has_value());
        EXPECT_NE(why->find("с 1950 по 2049"), std::string::npos) << *why;
    }
    for (const char* typed : {"1.1.1950 0:00", "31.12.1999 23:59:58", "1.1.2000 0:00", "31.12.2049 12:00"}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(p.SetAsText(typed));
        TAreaImage image{};
        ASSERT_TRUE(p.TryEncodeToArea(image, kLittleEndianVersion).has_value());
        // Years inside the range read back identically with a year base of 0 or of 1900.
        for (int base : {0, 1900}) {
            TCounterParam back = MakeParam(Typed(5, 4));
            back.YearBase = static_cast<std::uint16_t>(base);
            back.DecodeFromArea(image, kLittleEndianVersion);
            EXPECT_EQ(back.Value, p.Value) << "base " << base;
        }
    }
    EXPECT_TRUE(p.SetAsDateTime(0)) << "the date 0 is no date and always fits";

    // The century follows the meter's base.
    p.YearBase = 2000;
    EXPECT_EQ(p.PackedYearRange(), (std::pair<int, int>{2050, 2149}));
    EXPECT_TRUE(p.SetAsText("1.1.2100 0:00"));
    EXPECT_FALSE(p.SetAsText("1.1.2024 0:00"));
}

TEST(PackedDateCentury, AStoredYearOutsideTheCenturyIsNotWrittenAndTheAreaSaysWhy) {
    EnsureParamTypes();
    TFileRow file{.FileID = 500, .FileName = "Идентификационная область", .FileInternalID = 2, .FileSize = 6};
    const TParamRow row = RowOf({.Type = 5, .Width = 4, .Offset = 0, .ParamID = 1546, .Name = "Дата инициализации"});
    const auto area = BuildCounterFile(file, std::vector<TParamRow>{row});
    ASSERT_EQ(area->Params.size(), 1u);
    // With the area's base of 1900, a stored year outside 1950 to 2049 makes the whole block
    // refuse to encode. The parameter ID and the range appear in the error, and nothing is
    // written.
    area->YearBase = 1900;
    for (const char* stored : {"01.01.1899", "01.01.2200 12:00:00"}) {
        SCOPED_TRACE(stored);
        area->Params[0].Value = stored;
        TAreaImage image{};
        EXPECT_EQ(area->EncodeArea(0, image, kLittleEndianVersion), -1);
        EXPECT_NE(area->ErrorText.find("1546"), std::string::npos) << area->ErrorText;
        EXPECT_NE(area->ErrorText.find("с 1950 по 2049"), std::string::npos) << area->ErrorText;
        EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == 0; }));
    }
    area->Params[0].Value = "01.01.2024";
    TAreaImage image{};
    // The area has 4 data bytes plus the checksum, 6 in all.
    EXPECT_EQ(area->EncodeArea(0, image, kLittleEndianVersion), 6);
}

TEST(PackedDateCentury, PlausibleYearBases) {
    EnsureParamTypes();
    struct {
        int base;
        bool plausible;
    } cases[] = {{0, true}, {1, false}, {1899, false}, {1900, true}, {2000, true},
                 {2100, true}, {2101, false}, {25536, false}, {-1, false}};
    // Of the bases tried, only 0, 1900, 2000 and 2100 are plausible.
    for (const auto& c : cases) EXPECT_EQ(IsPlausibleYearBase(c.base), c.plausible) << c.base;
}

// ---- texts ----

TEST(TextFields, ControlCharactersAndForeignLettersAreRefusedAtEntryAndNeverWritten) {
    EnsureParamTypes();
    // The text field is 12 characters wide, so the 15-character "Энергосбыт-2024" is refused for
    // its length.
    TCounterParam p = MakeParam(Typed(3, 12));
    ASSERT_TRUE(p.SetAsText("Энергосбыт"));
    struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"Место\t1", "(код 9)"},
        {"Место\n1", "(код 10)"},
        {"Место\r", "(код 13)"},
        {std::string("A\0B", 3), "(код 0)"},
        {"Del\x7F", "(код 127)"},
        {"C1\xC2\x85", "(код 133)"},
        {"€uro", "«€»"},
        {"Энергосбыт-2024", "не более 12 символов"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(p.SetAsText(c.text));
        EXPECT_EQ(p.Value, "Энергосбыт");
        const auto why = p.TextRefusal(c.text);
        ASSERT_TRUE(why.has_value());
        EXPECT_NE(why->find(c.reason), std::string::npos) << *why;

        // Whatever still holds such a text (a value stored earlier) is not written.
        TCounterParam stored = p;
        stored.Value = c.text;
        TAreaImage image{};
        EXPECT_FALSE(stored.TryEncodeToArea(image, kBigEndianVersion).has_value());
        EXPECT_EQ(stored.WriteRefusal(), why);
    }
    // Spaces, dots, commas and digits are accepted next to Cyrillic letters.
    EXPECT_TRUE(p.SetAsText("Ул. Мира, 7"));
    EXPECT_FALSE(p.TextRefusal("Ул. Мира, 7").has_value());
}

}  // namespace
