// TCounterParam apart from the area: loading from a Params row with its default,
// getters and setters with ranges and enumerations, the DataValue form.
#include "ModelTestSupport.h"

#include "db/ValueStore.h"
#include "model/CounterParam.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace {

// Type 1 is the integer type that the setters below accept. When both MinValue and MaxValue are 0,
// RowOf leaves the row's range unset, so only the field width bounds the value. paramId only
// changes the ParamID: with ParamID 5 (the "identifier" cases) a word takes -16384 but refuses
// 0xC000.
ParamLayout Int(int width, int minValue = 0, int maxValue = 0, int paramId = 1000) {
    return {.Type = 1, .Width = width, .MinValue = minValue, .MaxValue = maxValue, .ParamID = paramId};
}
// Keeps the default Offset 3 and ParamID 1000. The boolean cases pass the mask as a single bit (1
// or 2), and RowOf copies it into the row's Mask.
ParamLayout Typed(int type, int width, std::optional<int> mask = std::nullopt) {
    return {.Type = type, .Width = width, .Mask = mask};
}
// RowOf copies Default into the row's DefaultValue, and LoadFromParamRow turns it into the
// starting Value.
ParamLayout WithDefault(int type, int width, const char* def) { return {.Type = type, .Width = width, .Default = def}; }

TEST(ParamLoading, DefaultValuesFollowTheType) {
    // Pins today so that date texts which may take their year from the current date resolve the
    // same way on every run; the pin ends with the test's scope.
    codec::ScopedToday today(2024, 6, 15);
    // Each case pairs a dictionary default with the Value expected after loading. An empty
    // expectation means the type refused the default, as with "abc" for type 2 or "x" for type 7.
    struct {
        ParamLayout layout;
        const char* value;
    } cases[] = {
        {WithDefault(2, 7, "1"), "1"},
        {WithDefault(2, 7, "0.5"), "0,5"},
        {WithDefault(2, 7, "abc"), ""},
        {WithDefault(5, 4, "1.01.2000_0:00:00"), "01.01.2000"},
        {WithDefault(11, 2, "1.05.2000_2:00:00"), "01.05.2000 2:00:00"},
        {WithDefault(6, 1, "15"), "15"},
        {WithDefault(7, 1, "03"), "3"},
        {WithDefault(7, 1, "x"), ""},
        {WithDefault(15, 2, "23:00:00"), "23:00:00"},
        {WithDefault(15, 2, "0:00"), "0:00:00"},
        {WithDefault(16, 2, "1.05.2000"), "01.05.2000"},
        {WithDefault(1, 4, "0"), "0"},
        {WithDefault(3, 6, "РУБ."), "РУБ."},
        {WithDefault(24, 2, "1.01.2000_00:00:00"), "1.01.2000_00:00:00"},
        {WithDefault(20, 1, "5"), "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.Default);
        // MakeParam loads the catalogue if it is still empty, then builds a fresh parameter from
        // RowOf, so no case sees another case's Value.
        EXPECT_EQ(MakeParam(c.layout).Value, c.value);
    }
}

TEST(ParamLoading, DefinitionColumns) {
    // LoadFromParamRow looks the row's ParamType up in ParamTypeList, so the catalogue must be
    // loaded first. The row is built by hand here to set the columns RowOf leaves out.
    EnsureParamTypes();
    TParamRow row = RowOf({.Type = 23, .Width = 1, .Offset = 17, .Mask = 240, .ParamID = 77, .Name = "Тариф"});
    row.IsReadOnly = true;
    row.IsFileIndex = true;
    row.MinIndex = 2;
    row.MaxIndex = 5;
    row.MaxDaySave = 45;
    TCounterParam p(77);
    p.LoadFromParamRow(row);
    EXPECT_EQ(p.ParamName, "Тариф");
    EXPECT_EQ(p.TypeNumber(), 23);
    EXPECT_EQ(p.FileOffset, 17);
    EXPECT_EQ(p.Mask, 240);
    EXPECT_TRUE(p.IsReadOnly);
    EXPECT_TRUE(p.IsFileIndex);
    EXPECT_EQ(p.ParamIndex, 2) << "an index outside the range falls back to MinIndex";
    EXPECT_EQ(p.MaxDaySave, 45);

    // The same row is reused for q with a null mask and type 99, which is not in the catalogue.
    row.Mask.reset();
    row.ParamType = 99;
    TCounterParam q(78);
    q.LoadFromParamRow(row);
    EXPECT_EQ(q.Mask, 0) << "a null mask reads as 0";
    EXPECT_EQ(q.ParamType, ParamTypeList.First()) << "an unknown type falls back to the first";

    // 4 lies inside MinIndex 2..MaxIndex 5 and is kept. 6 is beyond 5, so SetIndex falls back to
    // MinIndex 2, just as the load did.
    q.SetIndex(4);
    EXPECT_EQ(q.ParamIndex, 4);
    q.SetIndex(6);
    EXPECT_EQ(q.ParamIndex, 2);
}

// CopyFrom carries the definition columns and Value. YearBase and Marked stay at their defaults, 0
// and false, although a holds 1900 and true.
TEST(ParamLoading, CopyFromLeavesYearBaseAndMarked) {
    TCounterParam a = MakeParam({.Type = 5, .Width = 4, .Offset = 9, .ParamID = 22, .Name = "Дата"});
    a.Value = "01.01.2000";
    a.YearBase = 1900;
    a.Marked = true;
    // b's own id 0 is replaced by a's 22.
    TCounterParam b(0);
    b.CopyFrom(a);
    EXPECT_EQ(b.ParamID, 22);
    EXPECT_EQ(b.Value, "01.01.2000");
    EXPECT_EQ(b.FileOffset, 9);
    EXPECT_EQ(b.ParamType, a.ParamType);
    EXPECT_EQ(b.YearBase, 0);
    EXPECT_FALSE(b.Marked);
}

TEST(ParamSetters, RangesAndFieldWidths) {
    // An explicit range wins inside the width: for 0..100, 100 is taken and 101 and -1 are
    // refused. With no range, the width alone limits the value: a byte takes 0..255, a word
    // 0..65535, three bytes up to 0xFFFFFF, four bytes down to INT32_MIN. A range of -200..200 is
    // wider than a byte, so 200 is refused while -128 is taken.
    struct {
        const char* label;
        ParamLayout layout;
        std::int64_t value;
        bool taken;
    } ints[] = {
        {"in range", Int(1, 0, 100), 100, true},
        {"above range", Int(1, 0, 100), 101, false},
        {"below range", Int(1, 0, 100), -1, false},
        {"unsigned byte", Int(1), 255, true},
        {"wider than a byte", Int(1), 256, false},
        {"negative in unsigned byte", Int(1), -1, false},
        {"signed byte range wider than the field", Int(1, -200, 200), 200, false},
        {"signed byte", Int(1, -200, 200), -128, true},
        {"unsigned word", Int(2), 65535, true},
        {"beyond word", Int(2), 65536, false},
        {"identifier word", Int(2, 0, 0, 5), -16384, true},
        {"identifier beyond", Int(2, 0, 0, 5), 0xC000, false},
        {"three bytes", Int(3), 0xFFFFFF, true},
        {"beyond three bytes", Int(3), 0x1000000, false},
        {"dword lowest", Int(4), INT32_MIN, true},
        {"beyond dword", Int(4), 1LL << 32, false},
        {"not an integer type", Typed(2, 7), 5, false},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.label);
        TCounterParam p = MakeParam(c.layout);
        p.Value = "old";
        EXPECT_EQ(p.SetAsInteger(c.value), c.taken);
        // An accepted integer is stored as plain decimal text, e.g. 100 as "100". A refused one
        // must leave "old" in place.
        EXPECT_EQ(p.Value, c.taken ? std::to_string(c.value) : "old");
    }

    // Ranges bound reals as they bound integers (999.5 is inside 0..1000, 1000.5 is not). Without
    // a range, each real type has its own limit: per the labels, a BCD exponent for type 2, a
    // single for 36, and 32 bits for price 27, where 21474836.47 fits and one cent more does not.
    struct {
        const char* label;
        ParamLayout layout;
        double value;
        bool taken;
    } reals[] = {
        {"in range", {.Type = 2, .Width = 7, .MinValue = 0, .MaxValue = 1000}, 999.5, true},
        {"above range", {.Type = 2, .Width = 7, .MinValue = 0, .MaxValue = 1000}, 1000.5, false},
        {"beyond the BCD exponent", Typed(2, 7), 1e70, false},
        {"below the BCD exponent", Typed(2, 6), 1e-70, false},
        {"beyond a single", Typed(36, 4), 1e39, false},
        {"double", Typed(35, 8), 1e300, true},
        {"price", Typed(27, 4), 21474836.47, true},
        {"price beyond 32 bits", Typed(27, 4), 21474836.48, false},
        {"not a number", Typed(2, 8), std::numeric_limits<double>::quiet_NaN(), false},
        {"not a real type", Int(4), 1, false},
    };
    for (const auto& c : reals) {
        SCOPED_TRACE(c.label);
        TCounterParam p = MakeParam(c.layout);
        p.Value = "old";
        EXPECT_EQ(p.SetAsFloat(c.value), c.taken);
        // Only refusals are checked here; the text of an accepted real is RealText's, which
        // ValueTextTest covers.
        if (!c.taken) {
            EXPECT_EQ(p.Value, "old");
        }
    }
}

// Texts are trimmed (" 42 " gives "42"). Reals take a point or a comma and store a comma. A
// boolean turns "1" and "Да" into "1" and any other text into "0" instead of refusing it.
// Date-time types take both the dictionary form with "_" and a typed form, and store seconds. Type
// 16 drops the time while 24 keeps it. Text must fit the width, the meter's code page and contain
// no zero byte.
TEST(ParamSetters, TextsByType) {
    codec::ScopedToday today(2024, 6, 15);
    struct {
        const char* label;
        ParamLayout layout;
        std::string_view text;
        const char* value;  // nullptr: refused, Value unchanged
    } cases[] = {
        {"integer", Int(2), " 42 ", "42"},
        {"integer out of range", Int(1, 0, 100), "255", nullptr},
        {"integer not a number", Int(2), "12a", nullptr},
        {"real with comma", Typed(2, 7), "1,25", "1,25"},
        {"real with point", Typed(35, 8), "1.25", "1,25"},
        {"real 36", Typed(36, 4), "-3", "-3"},
        {"real not a number", Typed(2, 7), "x", nullptr},
        {"price", Typed(27, 4), "12,345", "12,345"},
        {"boolean one", Typed(4, 1, 1), "1", "1"},
        {"boolean yes", Typed(4, 1, 1), "Да", "1"},
        {"boolean other", Typed(4, 1, 1), "x", "0"},
        {"date-time dictionary form", Typed(5, 4), "15.06.2024_10:30:00", "15.06.2024 10:30:00"},
        {"date-time typed", Typed(5, 4), "15.06.2024 10:30", "15.06.2024 10:30:00"},
        {"date-time garbage", Typed(5, 4), "вчера", nullptr},
        {"transition date", Typed(11, 2), "31.03.2024_2:00:00", "31.03.2024 2:00:00"},
        {"time", Typed(15, 2), "7:05", "7:05:00"},
        {"time invalid", Typed(15, 2), "7:65", nullptr},
        {"day and month", Typed(16, 2), "05.03.2024 10:00", "05.03.2024"},
        {"profile time keeps its time", Typed(24, 2), "17.05.2024 10:15", "17.05.2024 10:15:00"},
        {"century date", Typed(32, 4), "15.06.2024", "15.06.2024"},
        {"century date garbage", Typed(32, 4), "завтра", nullptr},
        {"text", Typed(3, 6), "РУБ.", "РУБ."},
        {"text exactly the width", Typed(3, 4), "ABCD", "ABCD"},
        {"text longer than the field", Typed(3, 4), "ABCDE", nullptr},
        {"text outside the meter's code page", Typed(3, 8), "5 €", nullptr},
        {"text with a zero", Typed(3, 8), std::string_view("A\0B", 3), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TCounterParam p = MakeParam(c.layout);
        p.Value = "old";
        // SetAsText must report success exactly when a value is expected.
        EXPECT_EQ(p.SetAsText(std::string(c.text)), c.value != nullptr);
        EXPECT_EQ(p.Value, c.value ? c.value : "old");
    }
}

TEST(ParamSetters, DateTimeSetter) {
    TCounterParam dt = MakeParam(Typed(5, 4));
    // SetAsDateTime takes a day count whose fraction is the time of day: 0 is the epoch day and
    // 36526.5 is noon of day 36526. 1e300 maps to no date and is refused.
    ASSERT_TRUE(dt.SetAsDateTime(0));
    EXPECT_EQ(dt.Value, "30.12.1899 0:00:00");
    ASSERT_TRUE(dt.SetAsDateTime(36526.5));
    EXPECT_EQ(dt.Value, "01.01.2000 12:00:00");
    EXPECT_FALSE(dt.SetAsDateTime(1e300));

    // A time type keeps only the fraction: 0.75 of a day is 18:00:00.
    TCounterParam time = MakeParam(Typed(15, 2));
    ASSERT_TRUE(time.SetAsDateTime(36526.75));
    EXPECT_EQ(time.Value, "18:00:00");

    // For type 16 the whole day count gives a date without time, and day 0 is stored as empty text
    // rather than the epoch date.
    TCounterParam holiday = MakeParam(Typed(16, 2));
    ASSERT_TRUE(holiday.SetAsDateTime(36526));
    EXPECT_EQ(holiday.Value, "01.01.2000");
    ASSERT_TRUE(holiday.SetAsDateTime(0));  // no date
    EXPECT_EQ(holiday.Value, "");

    // An integer type refuses a date-time and keeps its "5".
    TCounterParam number = MakeParam(Int(4));
    number.Value = "5";
    EXPECT_FALSE(number.SetAsDateTime(36526));
    EXPECT_EQ(number.Value, "5");
}

TEST(ParamSetters, RefusedValuesNeverReachTheArea) {
    TCounterParam p = MakeParam(Int(1, 0, 100));
    ASSERT_TRUE(p.SetAsInteger(42));
    // All three setters apply the same 0..100 check to 255, so Value stays "42" after each
    // refusal.
    EXPECT_FALSE(p.SetAsInteger(255));
    EXPECT_FALSE(p.SetAsText("255"));
    EXPECT_FALSE(p.SetAsFloat(255));
    EXPECT_EQ(p.Value, "42");
    // A stored 255 is no value of this parameter: it loads as none and is not written.
    const std::uint8_t stored[] = {0xFF};
    p.LoadValueFromField(stored);
    EXPECT_EQ(p.Value, "");
    TAreaImage image{};
    // TryEncodeToArea gives no result for the empty Value. Byte 3, the layout's default Offset,
    // stays 0, so nothing reached the area.
    EXPECT_FALSE(p.TryEncodeToArea(image, kBigEndianVersion).has_value());
    EXPECT_EQ(image[3], 0);
}

TEST(ParamEnumerations, MembershipGettersSettersAndNames) {
    TCounterParam p = MakeParam(Typed(6, 1));  // 1, 3, 5, 10, 15, 30, 60 minutes
    EXPECT_EQ(p.GetAsInteger(), 1) << "no value: the first entry";
    EXPECT_EQ(p.GetDisplayText(), "1 минута");

    EXPECT_TRUE(p.SetAsInteger(30));
    EXPECT_EQ(p.Value, "30");
    EXPECT_EQ(p.GetDisplayText(), "30 минут");
    // 2 is not an entry and is refused. SetAsFloat takes 15.0 because it equals an entry and
    // refuses 15.5. SetAsDateTime(5) takes the day count 5 as entry 5.
    EXPECT_FALSE(p.SetAsInteger(2));
    EXPECT_EQ(p.Value, "30");
    EXPECT_TRUE(p.SetAsFloat(15.0));
    EXPECT_EQ(p.Value, "15");
    EXPECT_FALSE(p.SetAsFloat(15.5));
    EXPECT_TRUE(p.SetAsDateTime(5));
    EXPECT_EQ(p.Value, "5");
    // SetAsText matches entry names: "60 минут" stores the entry's number "60".
    EXPECT_TRUE(p.SetAsText("60 минут"));
    EXPECT_EQ(p.Value, "60");
    EXPECT_FALSE(p.SetAsText("60")) << "texts are names, not numbers";
    EXPECT_FALSE(p.SetAsText("2 минуты"));
    EXPECT_EQ(p.Value, "60");
    // GetAsFloat and GetAsBoolean read the entry's number; 60 is nonzero and reads true here.
    EXPECT_EQ(p.GetAsFloat(), 60);
    EXPECT_TRUE(p.GetAsBoolean());

    // "3,0" matches entry 3 as a number. "7" matches no entry, so the getters fall back to the
    // first entry, 1, just as for no value.
    p.Value = "3,0";
    EXPECT_EQ(p.GetAsInteger(), 3) << "compared as numbers";
    EXPECT_EQ(p.GetDisplayText(), "3 минуты");
    p.Value = "7";
    EXPECT_EQ(p.GetAsInteger(), 1);
    EXPECT_EQ(p.GetDisplayText(), "1 минута");

    // For this type, true is stored as entry 1, whose name is "Запрещено".
    TCounterParam permission = MakeParam(Typed(9, 1));  // 0 allowed, 1 forbidden
    EXPECT_TRUE(permission.SetAsBoolean(true));
    EXPECT_EQ(permission.GetDisplayText(), "Запрещено");
    EXPECT_TRUE(permission.GetAsBoolean());
}

TEST(ParamGetters, NonEnumerationTypes) {
    // For a real type, GetAsInteger and GetAsBoolean give 0 and false instead of converting 2.5.
    // Likewise an integer type gives 0 from GetAsFloat.
    TCounterParam real = MakeParam(Typed(2, 7));
    real.Value = "2,5";
    EXPECT_EQ(real.GetAsFloat(), 2.5);
    EXPECT_EQ(real.GetAsInteger(), 0);
    EXPECT_FALSE(real.GetAsBoolean());

    TCounterParam integer = MakeParam(Int(4));
    integer.Value = "12";
    EXPECT_EQ(integer.GetAsInteger(), 12);
    EXPECT_EQ(integer.GetAsFloat(), 0);
    // Unparsable text reads 0 through GetAsInteger but displays as empty text, whereas an empty
    // Value displays "0".
    integer.Value = "junk";
    EXPECT_EQ(integer.GetAsInteger(), 0);
    EXPECT_EQ(integer.GetDisplayText(), "");
    integer.Value = "";
    EXPECT_EQ(integer.GetDisplayText(), "0") << "no value reads as zero, as the getters read it";

    TCounterParam flag = MakeParam(Typed(4, 1, 1));
    flag.Value = "1";
    EXPECT_TRUE(flag.GetAsBoolean());
    EXPECT_EQ(flag.GetDisplayText(), "Да");

    TCounterParam when = MakeParam(Typed(5, 4));
    when.Value = "01.01.2000 12:00:00";
    // GetAsDateTime parses the stored text back to a day count: noon is the fraction 0.5.
    EXPECT_EQ(when.GetAsDateTime(), 36526.5);
    when.Value = "30.12.1899";
    EXPECT_EQ(when.GetDisplayText(), " в 00:00") << "the date 0 has no date text, only its time";
    when.Value = "";
    EXPECT_EQ(when.GetDisplayText(), " в 00:00");
    // An empty real of width 8 displays as zero with four decimals. An empty boolean displays
    // "Нет".
    TCounterParam money = MakeParam(Typed(2, 8));
    money.Value = "";
    EXPECT_EQ(money.GetDisplayText(), "0,0000");
    flag.Value = "";
    EXPECT_EQ(flag.GetDisplayText(), "Нет");
}

// Each case makes one round: Value is saved to a blob, the blob is checked against the expected
// bytes and against the record length, and the blob is loaded into a fresh parameter.
struct BlobCase {
    const char* label;
    ParamLayout layout;
    const char* value;
    const char* blob;
    const char* loaded = nullptr;  // value after loading the blob back, when not `value`
};

TEST(ParamDataValue, SavesAndLoadsEveryForm) {
    // Per the labels, integers are stored little-endian whatever the meter, and text is stored in
    // the ANSI code page. An empty value saves an empty blob and loads back empty.
    const BlobCase cases[] = {
        {"int1", Int(1), "200", "C8"},
        {"int1 signed", Int(1, -100, 100), "-1", "FF"},
        {"int2 little-endian whatever the meter", Int(2), "1000", "E8 03"},
        {"identifier without its offset", Int(2, 0, 0, 5), "100", "64 00"},
        {"int3 signed", Int(3, -1000, 1000), "-5", "FB FF FF"},
        {"int4", Int(4), "-1", "FF FF FF FF"},
        {"int no value", Int(4), "", "", ""},
        {"real", Typed(2, 7), "123,45", "CD CC CC CC CC DC 5E 40"},
        {"price", Typed(27, 4), "1,5", "00 00 00 00 00 00 F8 3F"},
        {"power is stored and read back", Typed(33, 3), "16", "00 00 00 00 00 00 30 40"},
        {"text in the ANSI code page", Typed(3, 8), "РУБ.", "D0 D3 C1 2E"},
        {"boolean", Typed(4, 1, 1), "1", "01"},
        {"boolean off", Typed(4, 1, 2), "0", "00"},
        {"date-time", Typed(5, 4), "01.01.2000 12:00:00", "00 00 00 00 D0 D5 E1 40"},
        {"date-time no value", Typed(5, 4), "", "", ""},
        {"time", Typed(15, 2), "12:00:00", "00 00 00 00 00 00 E0 3F"},
        {"day and month", Typed(16, 2), "01.01.2000", "00 00 00 00 C0 D5 E1 40"},
        {"century date", Typed(32, 4), "01.01.2000", "00 00 00 00 C0 D5 E1 40"},
        {"enumeration", Typed(6, 1), "15", "0F"},
        {"enumeration 30", Typed(30, 1), "200", "C8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TCounterParam p = MakeParam(c.layout);
        p.Value = c.value;
        const TDataValue blob = p.SaveValueToField();
        // Both sides go through HexOf, so a mismatch prints two readable hex strings. Hex skips
        // the blanks of the expected text.
        EXPECT_EQ(HexOf(blob.data(), blob.size()), HexOf(Hex(c.blob).data(), Hex(c.blob).size()));

        TValueRecord record;
        // ValueToRecord must give the record the same length as the saved blob.
        p.ValueToRecord(record);
        EXPECT_EQ(record.Length, static_cast<std::int32_t>(blob.size()));

        // q is fresh, so its Value can only come from the blob, not from p.
        TCounterParam q = MakeParam(c.layout);
        q.LoadValueFromField(blob);
        EXPECT_EQ(q.Value, c.loaded ? c.loaded : c.value);
    }
}

// A field too short for its type holds no value: what the parameter held before (its
// default, another day's value) must not pass for the stored one.
TEST(ParamDataValue, ShortOrEmptyFieldsLeaveNoValue) {
    // Three bytes are shorter than each of these forms needs. The enumeration gets an empty span
    // instead, because its stored form is a single byte.
    for (const ParamLayout& s : {Int(4), Typed(2, 8), Typed(5, 4), Typed(15, 2), Typed(6, 1), Typed(33, 3)}) {
        TCounterParam p = MakeParam(s);
        p.Value = "15";
        const std::uint8_t three[] = {1, 2, 3};
        p.LoadValueFromField(std::span<const std::uint8_t>(three, s.Type == 6 ? 0 : 3));
        EXPECT_EQ(p.Value, "") << s.Type;
    }
}

// A date or time the meter did not hold is stored empty; loaded back it must stay
// empty, or the next session writes the parameter's default into the meter.
TEST(ParamDataValue, EmptyStoredDatesLoadBackEmpty) {
    for (const ParamLayout& s : {Typed(5, 4), Typed(11, 4), Typed(15, 2), Typed(16, 2), Typed(24, 4), Typed(32, 4)}) {
        TCounterParam meter = MakeParam(s);
        meter.Value.clear();
        // Saving an empty date or time yields an empty blob.
        const TDataValue stored = meter.SaveValueToField();
        EXPECT_TRUE(stored.empty()) << s.Type;
        TCounterParam next = MakeParam(s);
        next.Value = "25.03.2026 2:00:00";  // whatever default the dictionary gives
        next.LoadValueFromField(stored);
        EXPECT_EQ(next.Value, "") << s.Type;
    }
}

TEST(ParamDataValue, LongTextsAreCutToTheField) {
    // The blob is cut at kDataValueMaxBytes, not at the field width of 80. The record length of 50
    // and the 50-letter text show one byte per letter in the stored code page.
    TCounterParam p = MakeParam(Typed(3, 80));
    std::string sixty, fifty;
    for (int i = 0; i < 60; ++i) sixty += "Ж";
    for (int i = 0; i < 50; ++i) fifty += "Ж";
    p.Value = sixty;
    const TDataValue blob = p.SaveValueToField();
    EXPECT_EQ(blob.size(), kDataValueMaxBytes);
    TValueRecord record;
    p.ValueToRecord(record);
    EXPECT_EQ(record.Length, 50);
    EXPECT_EQ(BlobAsText(blob), fifty);
}

TEST(ParamDataValue, BlobReaders) {
    // BlobAsInteger reads up to four little-endian bytes as unsigned: "34 12" gives 0x1234 and
    // four FF bytes give 4294967295, not -1. A five-byte or empty blob gives 0, and BlobAsFloat
    // also gives 0 for five bytes.
    const auto two = Hex("34 12"), four = Hex("FF FF FF FF"), five = Hex("01 02 03 04 05");
    const auto real = Hex("00 00 00 00 D0 D5 E1 40"), text = Hex("D0 D3 C1 2E");
    EXPECT_EQ(BlobAsInteger(two), 0x1234);
    EXPECT_EQ(BlobAsInteger(four), 4294967295LL);
    EXPECT_EQ(BlobAsInteger(five), 0);
    EXPECT_EQ(BlobAsInteger({}), 0);
    EXPECT_EQ(BlobAsFloat(real), 36526.5);
    EXPECT_EQ(BlobAsDateTime(real), 36526.5);
    EXPECT_EQ(BlobAsFloat(five), 0);
    EXPECT_EQ(BlobAsText(text), "РУБ.");
    EXPECT_EQ(BlobAsText({}), "");
}

// With no writer attached, QueueValue reports failure.
TEST(ParamDataValue, QueueingWithoutAWriterFails) {
    TCounterParam p = MakeParam(Int(4));
    p.Value = "5";
    EXPECT_FALSE(p.QueueValue(1, 0, false));
}

}  // namespace
