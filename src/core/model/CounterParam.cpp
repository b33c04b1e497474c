/*
 * Converts a meter parameter's value, held as text in Value, between three forms: the bytes at
 * FileOffset in an area image, the typed getters and setters, and the little-endian blob kept in
 * the value store. The type number chosen by ParamType steers every path. The setters check type,
 * range and field width, and change Value only when all checks pass. DecodeFromArea and
 * LoadValueFromField first clear Value and then fill it through those setters, so bytes with no
 * valid value leave it empty. TryEncodeToArea writes into an image the caller has zero-filled, and
 * word byte order follows the version. YearBase must be set before type-5 dates are decoded,
 * encoded or checked.
 */
#include "model/CounterParam.h"

#include "db/ValueStore.h"
#include "shell/MeterVersion.h"
#include "shell/Text.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using codec::DateText;
using codec::DateTimeText;
using codec::ParseDateTimeText;
using codec::ParseIntegerText;
using codec::ParseRealText;
using codec::RealText;
using codec::TimeText;

// Types 2, 35 and 36 are stored as an IEEE float or double or as BCD, chosen by InFileSize. Type
// 27 is a scaled integer, so it counts as a float for the getters and setters but is left out
// here, where byte widths are chosen.
bool IsRealType(std::int32_t t) { return t == 2 || t == 35 || t == 36; }
bool IsFloatType(std::int32_t t) { return IsRealType(t) || t == 27; }
// These types take their value from date text. The setters parse them with ParseDateTimeText, and
// the encoder leaves their bytes untouched when there is no value.
bool IsDateTimeType(std::int32_t t) {
    return t == 5 || t == 11 || t == 15 || t == 16 || t == 24 || t == 32;
}
// Types whose value sits in bits of the single byte at FileOffset.
bool IsByteType(std::int32_t t) {
    // Each of these types occupies one byte (AreaSpan 1). Which bits of that byte it uses is
    // chosen per type in DecodeFromArea and TryEncodeToArea.
    switch (t) {
        case 4: case 6: case 7: case 8: case 9: case 10: case 12: case 13: case 14: case 17: case 18:
        case 19: case 20: case 21: case 22: case 23: case 25: case 26: case 28: case 29: case 30: case 31:
        case 34:
            return true;
        default:
            return false;
    }
}

// The caller's bounds check on FileOffset + AreaSpan keeps o + 1 inside the image. Example: bytes
// 34 12 read as 0x1234 little-endian and as 0x3412 big-endian.
std::uint16_t Word(const TAreaImage& img, std::size_t o, bool littleEndian) {
    return littleEndian ? static_cast<std::uint16_t>(img[o] | img[o + 1] << 8)
                        : static_cast<std::uint16_t>(img[o] << 8 | img[o + 1]);
}

std::uint32_t DWord(const TAreaImage& img, std::size_t o, bool littleEndian) {
    // Byte i goes to bit 8·i when little-endian, and to bit 8·(3 − i) when big-endian. Example: 01
    // 02 03 04 gives 0x04030201 or 0x01020304.
    std::uint32_t d = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t b = img[o + i];
        d |= littleEndian ? b << (8 * i) : b << (8 * (3 - i));
    }
    return d;
}

void PutWord(TAreaImage& img, std::size_t o, std::uint16_t w, bool littleEndian) {
    // The low byte goes to o in little-endian order and to o + 1 in big-endian order. This is the
    // inverse of Word.
    img[o + (littleEndian ? 0 : 1)] = static_cast<std::uint8_t>(w & 0xFF);
    img[o + (littleEndian ? 1 : 0)] = static_cast<std::uint8_t>(w >> 8);
}

void PutDWord(TAreaImage& img, std::size_t o, std::uint32_t d, bool littleEndian) {
    for (std::size_t i = 0; i < 4; ++i) {
        // Byte i counts from the least significant end of d, so this is the inverse of DWord for
        // the same order flag.
        const auto b = static_cast<std::uint8_t>(d >> (8 * i));
        img[o + (littleEndian ? i : 3 - i)] = b;
    }
}

// Little-endian IEEE forms, whatever the machine.
std::uint64_t LittleEndian64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    // The loop starts at p[7] and shifts each byte up, so p[0] ends as the least significant byte.
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

double DoubleFromLittleEndian(const std::uint8_t* p) {
    const std::uint64_t bits = LittleEndian64(p);
    double d;
    // memcpy reinterprets the bit pattern without breaking aliasing rules. The result may be NaN
    // or infinite, and the callers check for that.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

float FloatFromLittleEndian(const std::uint8_t* p) {
    const std::uint32_t bits =
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void PutDoubleLittleEndian(std::uint8_t* p, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void PutFloatLittleEndian(std::uint8_t* p, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The exact decimal mantissa × 10^exponent as the nearest double.
double DecimalValue(std::uint64_t mantissa, int exponent, bool negative) {
    // The mantissa is parsed as text such as "12345e-3" rather than computed as mantissa × pow(10,
    // e). Parsing gives the correctly rounded double, here 12.345, with no extra multiplication
    // error.
    if (mantissa == 0) return 0;
    const std::string text = (negative ? "-" : "") + std::to_string(mantissa) + "e" + std::to_string(exponent);
    return ParseRealText(text).value_or(0);
}

// BCD real of 6 (10 digits) or 7 (12 digits) bytes: digits high nibble first, then
// the exponent byte (bit 7 the sign). The meter computes (±D + 1e-13) × 10^(e − 76)
// (− 74 for six bytes); we do the same, so both sides agree to the last digit.
double DecodeBcd(const std::uint8_t* p, int width) {
    // Six or five bytes of two digits each, followed by the exponent byte.
    const int digitBytes = width == 7 ? 6 : 5;
    if (std::all_of(p, p + width, [](std::uint8_t b) { return b == 0; })) return 0;
    std::uint64_t d = 0;
    // Each byte adds two decimal digits, high nibble first. Example: 12 34 56 78 90 gives d =
    // 1234567890.
    for (int i = 0; i < digitBytes; ++i) d = (d * 10 + (p[i] >> 4)) * 10 + (p[i] & 0x0F);
    const std::uint8_t e = p[digitBytes];
    // Example: the zero form 00 … 00 41 in six bytes gives 0x41 = 65 and 65 − 74 = −9, which
    // matches EncodeBcd storing n + 64 = 65 for a value in [1, 10) with ten digits.
    const int exponent = (e & 0x7F) - (width == 7 ? 76 : 74);
    // No digits is zero: the meter writes 0 as 00 ... 00 41 and means nothing else.
    if (d == 0) return 0;
    // In extended precision, as the meter's own arithmetic, then to the nearest double.
    const long double sign = (e & 0x80) ? -1.0L : 1.0L;
    // With D = 1000000000 and exponent −9 this is 1 plus a term far below double precision, so it
    // rounds to 1.0.
    return static_cast<double>((sign * static_cast<long double>(d) + 1e-13L) * std::pow(10.0L, exponent));
}

// The meter's own encoding: scale into [1, 10), add 1e-13 so that a value such as
// 0.3 (2.9999... in binary) keeps its digits, then cut digit by digit (no rounding).
// False when the exponent does not fit the 7 bits of the exponent byte.
bool EncodeBcd(double x, int width, std::uint8_t* out) {
    // NaN and infinity have no digits to cut, so they are refused.
    if (!std::isfinite(x)) return false;
    const int digitCount = width == 7 ? 12 : 10;
    const std::uint8_t sign = x < 0 ? 0x80 : 0x00;
    double a = std::fabs(x);
    // After the loops, a lies in [1, 10) and |x| = a × 10^(n − 1). Example: 123.4 is divided
    // twice, giving a = 1.234 and n = 3.
    int n = 1;
    if (a != 0) {
        while (a >= 10) {
            a /= 10;
            ++n;
        }
        while (a < 1) {
            a *= 10;
            --n;
        }
        // The exponent byte holds n + 64 in its low 7 bits, so n must lie in [−64, 63]. Example:
        // 1e70 gives n = 71 and is refused.
        if (n < -64 || n > 63) return false;
    }
    // A zero input keeps a = 0 and n = 1, so it encodes as all-zero digits with exponent byte
    // 0x41, the zero form DecodeBcd expects.
    a += 1e-13;
    std::uint8_t digits[12] = {};
    for (int i = 0; i < digitCount; ++i) {
        // clamp keeps each digit in 0..9 when the nudge or rounding drift pushes a to 10 or just
        // below 0.
        const int digit = std::clamp(static_cast<int>(a), 0, 9);
        digits[i] = static_cast<std::uint8_t>(digit);
        a = (a - digit) * 10;
    }
    // Digits are packed two to a byte, the earlier digit in the high nibble, as DecodeBcd reads
    // them.
    for (int i = 0; i < digitCount / 2; ++i)
        out[i] = static_cast<std::uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]);
    // Bit 7 carries the sign and the low 7 bits carry n + 64.
    out[digitCount / 2] = static_cast<std::uint8_t>(sign | (n + 64));
    return true;
}

// The year a packed date-time's year field y means under the century base.
int PackedYear(int base, int y) {
    // Year fields 0..49 land a century after 50..99. Years below 1900 get 1900 added, so a base of
    // 0 still yields four-digit years. Example: base 0 gives y = 24 → 2024 and y = 95 → 1995; base
    // 1900 gives the same.
    int year = y < 50 ? base + y + 100 : base + y;
    if (year < 1900) year += 1900;
    return year;
}

// Length of the UTF-8 sequence that starts with byte c (1 for a stray byte).
std::size_t Utf8Length(unsigned char c) { return c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1; }

// An empty result marks a serial that is no valid calendar date.
std::optional<codec::TDateTimeParts> Parts(TDateTime x) { return codec::DecodeDateTime(x); }

// A date of the current year, or of the previous one when it is no date this year
// (29 February).
std::optional<TDateTime> DateInYear(int year, int month, int day) {
    // Only when the date does not exist in the given year is the previous year tried. Example: 29
    // February in a non-leap year gives the previous year's date if that one exists, else nothing.
    if (auto d = codec::TryEncodeDate(year, month, day)) return d;
    return codec::TryEncodeDate(year - 1, month, day);
}

TDateTime TimeOfDay(TDateTime x) {
    // The fraction of the serial is taken as a magnitude, so a negative serial still gives a time
    // of day between 0 and 1.
    const double t = std::fabs(x - std::trunc(x));
    return t;
}

}  // namespace

// ParamType starts at the list's first type, the same fallback LoadFromParamRow uses for an
// unknown type number.
TCounterParam::TCounterParam(std::int32_t paramId) : ParamID(paramId), ParamType(ParamTypeList.First()) {}

// Copies the definition together with the current value and index, so the copy can be encoded or
// decoded on its own.
void TCounterParam::CopyFrom(const TCounterParam& s) {
    ParamIndex = s.ParamIndex;
    Value = s.Value;
    ParamID = s.ParamID;
    ParamName = s.ParamName;
    ParamType = s.ParamType;
    FileID = s.FileID;
    FileOffset = s.FileOffset;
    InFileSize = s.InFileSize;
    IsReadOnly = s.IsReadOnly;
    IsFileIndex = s.IsFileIndex;
    MinValue = s.MinValue;
    MaxValue = s.MaxValue;
    MinIndex = s.MinIndex;
    MaxIndex = s.MaxIndex;
    Mask = s.Mask;
    MaxDaySave = s.MaxDaySave;
}

// Missing bounds become 0. A MinValue and MaxValue of 0 and 0 mean "no range" to InRange.
void TCounterParam::LoadFromParamRow(const TParamRow& row) {
    ParamName = row.ParamName;
    const TParamType* t = ParamTypeList.Find(row.ParamType);
    ParamType = t ? t : ParamTypeList.First();
    FileID = row.FileID;
    FileOffset = row.FileOffset;
    InFileSize = row.InFileSize;
    IsReadOnly = row.IsReadOnly;
    IsFileIndex = row.IsFileIndex;
    MinValue = row.MinValue.value_or(0);
    MaxValue = row.MaxValue.value_or(0);
    MinIndex = row.MinIndex.value_or(0);
    MaxIndex = row.MaxIndex.value_or(0);
    // An index outside [MinIndex, MaxIndex], or above 255, falls back to MinIndex limited to 16
    // bits. Example: Min 1, Max 12 and ParamIndex 0 give 1.
    if (ParamIndex < MinIndex || ParamIndex > MaxIndex || ParamIndex > 255)
        ParamIndex = static_cast<std::uint16_t>(std::clamp(MinIndex, 0, 0xFFFF));
    // Only the low byte of the mask is kept, since every mask test works on one byte of the image.
    Mask = static_cast<std::uint8_t>(row.Mask.value_or(0) & 0xFF);
    MaxDaySave = row.MaxDaySave;

    // The default value, brought into the value-text convention where the type has one.
    const std::string& d = row.DefaultValue;
    // When the default does not parse, Value is left as it was. Types not listed take the default
    // text unchanged.
    switch (TypeNumber()) {
        case 2:
            if (auto x = ParseRealText(d)) Value = RealText(*x);
            break;
        case 5: case 11:
            if (auto x = ParseDateTimeText(d)) Value = DateTimeText(*x);
            break;
        case 6: case 7: case 8: case 9: case 10: case 12: case 13: case 14: case 17: case 18: case 19:
            if (auto n = ParseIntegerText(d)) Value = std::to_string(*n);
            break;
        case 15:
            if (auto x = ParseDateTimeText(d)) Value = TimeText(TimeOfDay(*x));
            break;
        case 16:
            if (auto x = codec::ParseDateText(d)) Value = DateText(*x);
            break;
        default:
            Value = d;
            break;
    }
}

// Unlike loading, this has no 255 limit. Any index outside [MinIndex, MaxIndex] falls back to
// MinIndex.
void TCounterParam::SetIndex(std::uint16_t index) {
    if (MinIndex <= index && index <= MaxIndex)
        ParamIndex = index;
    else
        ParamIndex = static_cast<std::uint16_t>(std::clamp(MinIndex, 0, 0xFFFF));
}

// ---- enumerations and ranges ----

std::optional<std::int64_t> TCounterParam::EnumMember() const {
    // Gives the enumeration value that Value names, or nothing when Value is not a listed entry.
    if (!ParamType) return std::nullopt;
    // Compared as numbers, so "3" and "3,0" both equal the entry 3.
    const auto x = ParseRealText(Value);
    // Only a whole number within 32-bit magnitude can be an entry. "3,5", "abc" and empty text
    // give nothing.
    if (!x || *x != std::trunc(*x) || std::fabs(*x) > 2147483647.0) return std::nullopt;
    const auto n = static_cast<std::int64_t>(*x);
    // A negative position means the value is not listed in the type.
    if (ParamType->EnumPosition(n) < 0) return std::nullopt;
    return n;
}

std::int64_t TCounterParam::EnumValueOrFirst() const {
    if (auto n = EnumMember()) return *n;
    // Readers that need a number fall back to the first listed value, and to 0 when the type has
    // no entries.
    if (ParamType && ParamType->EnumCount > 0 && !ParamType->EnumValues.empty()) return ParamType->EnumValues[0];
    return 0;
}

// Example: bounds 0 and 0 accept −5, while bounds 0 and 10 reject 11.
bool TCounterParam::InRange(double x) const {
    return (MinValue == 0 && MaxValue == 0) || (MinValue <= x && x <= MaxValue);
}

bool TCounterParam::UsesIdentifierOffset() const {
    // These identifiers are kept in the meter with 0x4000 added.
    return (ParamID >= 1 && ParamID <= 12) || (ParamID >= 318 && ParamID <= 325) || (ParamID >= 534 && ParamID <= 545);
}

// Only values that read back unchanged from the field's width may be set: anything
// else would reach the meter truncated.
bool TCounterParam::IntegerFitsField(std::int64_t n) const {
    // A field is treated as signed exactly when its lower bound is negative.
    const bool isSigned = MinValue < 0;
    switch (InFileSize) {
        case 1: return isSigned ? (n >= -128 && n <= 127) : (n >= 0 && n <= 255);
        case 2:
            // Identifier fields store n + 0x4000 in 16 bits, so n may run from −0x4000 to 0xBFFF.
            if (UsesIdentifierOffset()) return n >= -0x4000 && n <= 0xBFFF;
            return isSigned ? (n >= -32768 && n <= 32767) : (n >= 0 && n <= 65535);
        // Three bytes give 24-bit signed or unsigned ranges, matching the 3-byte decoder and
        // encoder.
        case 3: return isSigned ? (n >= -0x800000 && n <= 0x7FFFFF) : (n >= 0 && n <= 0xFFFFFF);
        // Widths of four bytes or any other value are checked only against the 32-bit signed
        // range.
        default: return n >= INT32_MIN && n <= INT32_MAX;
    }
}

bool TCounterParam::RealFitsField(double x) const {
    if (!std::isfinite(x)) return false;
    const std::int32_t t = TypeNumber();
    if (t == 27) {
        // Checked in hundredths, the narrower of the meter's two modes: a value typed
        // for a task must fit whichever mode the meter turns out to use.
        const double scaled = std::nearbyint(x * 100.0);
        // Example: 21474836.47 scales to 2147483647 and fits, while 21474836.48 does not.
        return scaled >= INT32_MIN && scaled <= INT32_MAX;
    }
    // Other float types accept any finite value here, and InRange does the rest.
    if (!IsRealType(t)) return true;
    switch (InFileSize) {
        // Anything beyond the largest float would become infinity when stored in four bytes.
        case 4: return std::fabs(x) <= FLT_MAX;
        case 6: case 7: {
            std::uint8_t scratch[8];
            // A trial encoding into scratch applies exactly the exponent limit the encoder will
            // apply.
            return EncodeBcd(x, InFileSize, scratch);
        }
        default: return true;
    }
}

// ---- getters ----

std::int32_t TCounterParam::GetAsInteger() const {
    // Enumerations read their member value, or the first entry when Value is not a member. Type 1
    // parses its text, and any failure or other type reads as 0.
    if (IsEnumType()) return static_cast<std::int32_t>(EnumValueOrFirst());
    if (TypeNumber() == 1) return ParseIntegerText(Value).value_or(0);
    return 0;
}

// Types 2, 27, 35 and 36 parse their text, and text that does not parse reads as 0.
double TCounterParam::GetAsFloat() const {
    if (IsEnumType()) return static_cast<double>(EnumValueOrFirst());
    if (IsFloatType(TypeNumber())) return ParseRealText(Value).value_or(0);
    return 0;
}

// Any non-enumeration type is read as date text, and a failure gives the serial 0.
TDateTime TCounterParam::GetAsDateTime() const {
    if (IsEnumType()) return static_cast<double>(EnumValueOrFirst());
    return ParseDateTimeText(Value).value_or(0);
}

bool TCounterParam::GetAsBoolean() const {
    if (IsEnumType()) return EnumValueOrFirst() != 0;
    // Only type 4 with the exact text "1" reads as true.
    return TypeNumber() == 4 && Value == "1";
}

std::string TCounterParam::GetDisplayText() const {
    const std::int32_t t = TypeNumber();
    if (IsEnumType()) {
        if (!ParamType || ParamType->EnumCount <= 0 || ParamType->EnumNames.empty()) return {};
        const auto member = EnumMember();
        // A non-member shows the name at position 0, which agrees with EnumValueOrFirst.
        const int pos = member ? ParamType->EnumPosition(*member) : 0;
        return pos >= 0 && static_cast<std::size_t>(pos) < ParamType->EnumNames.size() ? ParamType->EnumNames[pos]
                                                                                        : std::string{};
    }
    // An empty value reads as zero, as the getters read it: "0", "0,0000", "Нет",
    // " в 00:00". Text that does not parse shows as nothing.
    const bool none = Value.empty();
    // Types not listed below show nothing.
    switch (t) {
        case 1: {
            const auto n = none ? std::optional<std::int32_t>(0) : ParseIntegerText(Value);
            return n ? std::to_string(*n) : std::string{};
        }
        case 2: case 35: case 36: case 27: {
            const auto x = none ? std::optional<double>(0) : ParseRealText(Value);
            // Type 27 shows two decimals and the other real types show four.
            return x ? codec::FixedRealText(*x, t == 27 ? 2 : 4) : std::string{};
        }
        case 3: return Value;
        case 4: return Value == "1" ? "Да" : "Нет";
        case 5: case 11: {
            const auto x = none ? std::optional<TDateTime>(0) : ParseDateTimeText(Value);
            if (!x) return {};
            // Type 5 shows the full date and type 11 shows day and month, because type 11 stores
            // no year.
            const std::string date = t == 5 ? FormatDateText(*x) : FormatDayMonthText(*x);
            return date + " в " + FormatTimeText(*x);
        }
        case 15: {
            const auto x = none ? std::optional<TDateTime>(0) : ParseDateTimeText(Value);
            return x ? FormatTimeText(TimeOfDay(*x)) : std::string{};
        }
        case 16: {
            const auto x = none ? std::optional<TDateTime>(0) : ParseDateTimeText(Value);
            return x ? FormatDayMonthText(*x) : std::string{};
        }
        default: return {};
    }
}

// ---- setters ----

bool TCounterParam::SetAsInteger(std::int64_t n) {
    // Any listed entry is accepted. The range and field-width checks apply to type 1 only.
    if (IsEnumType()) {
        if (!ParamType || ParamType->EnumPosition(n) < 0) return false;
        Value = std::to_string(n);
        return true;
    }
    // A refused value leaves Value unchanged. The decoders rely on this after clearing Value, so a
    // reading out of range stays empty.
    if (TypeNumber() != 1 || !InRange(static_cast<double>(n)) || !IntegerFitsField(n)) return false;
    Value = std::to_string(n);
    return true;
}

bool TCounterParam::SetAsFloat(double x) {
    if (IsEnumType()) {
        // Only a whole number within 32-bit magnitude can be passed on as an entry.
        if (!std::isfinite(x) || x != std::trunc(x) || std::fabs(x) > 2147483647.0) return false;
        return SetAsInteger(static_cast<std::int64_t>(x));
    }
    // Type 27 also passes RealFitsField, checked in hundredths.
    if (!IsFloatType(TypeNumber()) || !std::isfinite(x) || !InRange(x) || !RealFitsField(x)) return false;
    Value = RealText(x);
    return true;
}

bool TCounterParam::SetAsDateTime(TDateTime x) {
    // An enumeration takes the serial as a number.
    if (IsEnumType()) return SetAsFloat(x);
    const std::int32_t t = TypeNumber();
    // The serial must decode to a calendar date, lie in range and, for type 5, fit the packed
    // year.
    if (!IsDateTimeType(t) || !InRange(x) || !codec::DecodeDateTime(x) || DateRefusal(x)) return false;
    switch (t) {
        case 15: Value = TimeText(TimeOfDay(x)); break;
        // Date 0 is stored as empty text, which makes TryEncodeToArea leave the field's bytes
        // untouched.
        case 16: case 32: Value = x == 0 ? std::string{} : DateText(x); break;
        default:
            Value = DateTimeText(x);
            // Even with this text, a value that parses to 0 has writeDate false in
            // TryEncodeToArea, so types 5, 11 and 24 leave their bytes untouched.
            if (x == 0) Value += " 0:00:00";
            break;
    }
    return true;
}

bool TCounterParam::SetAsBoolean(bool b) {
    // Enumerations take true as 1 and false as 0, and only if those values are listed.
    if (IsEnumType()) return SetAsInteger(b ? 1 : 0);
    if (TypeNumber() != 4) return false;
    Value = b ? "1" : "0";
    return true;
}

// An enumeration must match an entry's name exactly. The entry's number then becomes the value
// text.
bool TCounterParam::SetAsText(const std::string& s) {
    if (IsEnumType()) {
        if (!ParamType) return false;
        for (std::size_t i = 0; i < ParamType->EnumNames.size() && i < ParamType->EnumValues.size(); ++i)
            if (ParamType->EnumNames[i] == s) {
                Value = std::to_string(ParamType->EnumValues[i]);
                return true;
            }
        return false;
    }
    const std::int32_t t = TypeNumber();
    switch (t) {
        case 1: {
            const auto n = ParseIntegerText(s);
            // Parsing failure and a refusal by SetAsInteger both return false and leave Value
            // unchanged.
            return n && SetAsInteger(*n);
        }
        case 2: case 27: case 35: case 36: {
            const auto x = ParseRealText(s);
            return x && SetAsFloat(*x);
        }
        case 4:
            // Any text other than "1" or "Да" sets false, so this case never refuses.
            Value = (s == "1" || s == "Да") ? "1" : "0";
            return true;
        case 5: case 11: case 15: case 24: {
            const auto x = ParseDateTimeText(s);
            return x && SetAsDateTime(*x);
        }
        case 16: case 32: {
            const auto x = ParseDateTimeText(s);
            // Date-only types drop the time part before the setter checks the value.
            return x && SetAsDateTime(std::trunc(*x));
        }
        case 3:
            // A refused text leaves Value unchanged. TextRefusal gives the reason.
            if (TextRefusal(s)) return false;
            Value = s;
            return true;
        // Type 33 is normalised without range checks. The encoder never writes it.
        case 33: {
            const auto x = ParseRealText(s);
            if (!x) return false;
            Value = RealText(*x);
            return true;
        }
        default:
            // Types not listed keep the text as given.
            Value = s;
            return true;
    }
}

// ---- what a field can hold ----

bool IsPlausibleYearBase(std::int32_t base) { return base == 0 || (base >= kMinYearBase && base <= kMaxYearBase); }

// Walks the text one UTF-8 sequence at a time, and returns the first reason it cannot reach the
// meter unchanged, or nothing.
std::optional<std::string> TCounterParam::TextRefusal(std::string_view s) const {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A sequence cut off at the end of the text is limited to the bytes that remain.
        const std::size_t len = std::min(Utf8Length(c), s.size() - i);
        // C0, DEL and the C1 controls (U+0080..U+009F): a tab or a line feed reaches the
        // meter as a byte and breaks every tab-separated listing of the value.
        int control = -1;
        if (c < 0x20 || c == 0x7F) control = c;
        // U+0080..U+009F are encoded in UTF-8 as C2 followed by 80..9F.
        if (c == 0xC2 && len == 2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F)
            control = static_cast<unsigned char>(s[i + 1]);
        if (control >= 0)
            return "Текст содержит управляющий символ (код " + std::to_string(control) +
                   "): допустимы только печатные символы";
        const std::string_view one = s.substr(i, len);
        // A character is refused unless it survives the round trip through the OEM conversion
        // unchanged.
        if (OemToAnsiText(AnsiToOemText(one)) != one)
            return "Символ «" + std::string(one) + "» не может быть записан в счетчик";
        i += len;
    }
    const std::string oem = AnsiToOemText(s);
    // Length is counted in converted bytes, and an InFileSize of 0 or less means no limit.
    // Example: InFileSize 8 refuses a nine-character text.
    if (InFileSize > 0 && oem.size() > static_cast<std::size_t>(InFileSize))
        return "Текст длиннее поля: не более " + std::to_string(InFileSize) + " символов";
    return std::nullopt;
}

// Scans every year field 0..99 under YearBase. Example: base 1900 gives 1950..1999 and 2000..2049,
// so the range is 1950 to 2049.
std::pair<int, int> TCounterParam::PackedYearRange() const {
    int first = PackedYear(YearBase, 0), last = first;
    for (int y = 1; y < 100; ++y) {
        first = std::min(first, PackedYear(YearBase, y));
        last = std::max(last, PackedYear(YearBase, y));
    }
    return {first, last};
}

// Only nonzero type-5 dates are checked. The year must come back unchanged from its last two
// digits. Example: with base 1900, 2024 passes, but 2060 comes back as 1960 and is refused.
std::optional<std::string> TCounterParam::DateRefusal(TDateTime x) const {
    if (TypeNumber() != 5 || x == 0) return std::nullopt;
    const auto p = Parts(x);
    if (!p) return std::string("Неверная дата");
    if (PackedYear(YearBase, p->Year % 100) == p->Year) return std::nullopt;
    const auto [first, last] = PackedYearRange();
    return "Год " + std::to_string(p->Year) + " не может быть записан в счетчик: допустимы годы с " +
           std::to_string(first) + " по " + std::to_string(last);
}

// Gives the reason the current value must not be written, or nothing. Empty dates and empty text
// are allowed.
std::optional<std::string> TCounterParam::WriteRefusal() const {
    const std::int32_t t = TypeNumber();
    // An enumeration must hold a listed member. Empty text and an unlisted value get different
    // reasons.
    if (IsEnumType() && !EnumMember())
        return Value.empty() ? std::string("нет значения") : std::string("значение не из списка допустимых");
    if (t == 3) return TextRefusal(Value);
    // Numbers must have a value, since there is no default to write.
    if (Value.empty() && (t == 1 || IsFloatType(t))) return std::string("нет значения");
    // A date that does not parse is refused, and a parsed date goes through DateRefusal.
    if (IsDateTimeType(t) && !Value.empty()) {
        const auto x = ParseDateTimeText(Value);
        if (!x) return std::string("неверная дата");
        return DateRefusal(*x);
    }
    return std::nullopt;
}

// ---- area codec ----

std::int32_t TCounterParam::AreaSpan() const {
    // Gives the bytes the value occupies from FileOffset, which the decoder and encoder compare
    // with the image size. An unsupported width gives 0.
    const std::int32_t t = TypeNumber();
    if (t == 1) return InFileSize >= 1 && InFileSize <= 4 ? InFileSize : 0;
    if (IsRealType(t)) return InFileSize == 4 || InFileSize == 6 || InFileSize == 7 || InFileSize == 8 ? InFileSize : 0;
    if (t == 3) return std::max(InFileSize, 0);
    if (t == 5 || t == 27 || t == 32) return 4;
    if (t == 11 || t == 15 || t == 16 || t == 24) return 2;
    if (t == 33) return 3;
    if (IsByteType(t)) return 1;
    return 0;
}

// A boolean counts one byte when its mask is 1 and none otherwise. Every other type counts
// InFileSize.
std::int32_t TCounterParam::BlockContribution() const {
    if (TypeNumber() == 4) return Mask == 1 ? 1 : 0;
    return InFileSize;
}

// Reads this parameter's field from an area image. Bytes that hold no valid value leave Value
// empty.
void TCounterParam::DecodeFromArea(const TAreaImage& img, TCodecMode mode) {
    const std::int32_t version = mode.Version;
    const std::int32_t t = TypeNumber();
    // For an unknown type number Value is kept as it was.
    if (t < 1 || t > 36) return;  // no such type: nothing to read
    // Every path below sets the value or leaves it empty: bytes that hold no valid
    // value must not pass off the default or the previous record as a reading.
    Value.clear();
    const std::int32_t span = AreaSpan();
    // A field reaching past the image leaves the just-cleared Value empty.
    if (FileOffset < 0 || static_cast<std::int64_t>(FileOffset) + span > static_cast<std::int64_t>(img.size())) return;
    const auto o = static_cast<std::size_t>(FileOffset);
    const bool le = IsLittleEndianVersion(version);
    // The guard keeps the index inside the image when AreaSpan is 0 and FileOffset equals the
    // size.
    const std::uint8_t b = img[o < img.size() ? o : 0];

    switch (t) {
        case 1:
            switch (InFileSize) {
                // Example: 0xFF gives −1 when MinValue is negative and 255 otherwise. Out-of-range
                // readings are refused by SetAsInteger and stay empty.
                case 1: SetAsInteger((b & 0x80) && MinValue < 0 ? b - 256 : b); break;
                case 2: {
                    const std::uint16_t w = Word(img, o, le);
                    // Example: 0x4005 reads as 5.
                    if (UsesIdentifierOffset())
                        SetAsInteger(static_cast<std::int64_t>(w) - 0x4000);
                    else
                        SetAsInteger(MinValue < 0 ? static_cast<std::int16_t>(w) : w);
                    break;
                }
                case 3: {
                    // Most significant byte first in every version.
                    std::int64_t n = img[o] << 16 | img[o + 1] << 8 | img[o + 2];
                    // Signed like the 1- and 2-byte fields: the writer stores negatives in
                    // 24-bit two's complement.
                    if (MinValue < 0 && (n & 0x800000)) n -= 0x1000000;
                    SetAsInteger(n);
                    break;
                }
                // All four bytes are reinterpreted as a signed 32-bit value in version byte order.
                case 4: SetAsInteger(static_cast<std::int32_t>(DWord(img, o, le))); break;
                default: break;
            }
            break;
        case 2: case 35: case 36:
            switch (InFileSize) {
                case 4: {
                    const float f = FloatFromLittleEndian(&img[o]);
                    // A non-finite pattern leaves the value empty.
                    if (std::isfinite(f)) Value = codec::RealTextOfFloat(f);
                    break;
                }
                case 8: {
                    const double d = DoubleFromLittleEndian(&img[o]);
                    if (std::isfinite(d)) Value = RealText(d);
                    break;
                }
                // Always produces a value, including 0 for the all-zero and no-digit forms.
                case 6: case 7: Value = RealText(DecodeBcd(&img[o], InFileSize)); break;
                default: break;
            }
            break;
        case 3: {
            // A zero byte is padding wherever it stands, not a terminator.
            std::string oem;
            // The remaining bytes are run through OemToAnsiText, the inverse of the encoder's
            // conversion.
            for (std::int32_t i = 0; i < InFileSize; ++i)
                if (img[o + i] != 0) oem += static_cast<char>(img[o + i]);
            Value = OemToAnsiText(oem);
            break;
        }
        // Every mask bit must be set. Example: with mask 0x06 the byte 0x04 reads as "0".
        case 4: Value = (b & Mask) == Mask ? "1" : "0"; break;
        case 5: {
            // The layout is year 31–25, month 24–21, day 20–16, hour 15–11, minute 10–5, and
            // seconds/2 in 4–0. The year goes through PackedYear with YearBase.
            const std::uint32_t d = DWord(img, o, le);
            const int year = PackedYear(YearBase, static_cast<int>(d >> 25));
            const auto date = codec::TryEncodeDate(year, static_cast<int>(d >> 21 & 15), static_cast<int>(d >> 16 & 31));
            const auto time = codec::TryEncodeTime(static_cast<int>(d >> 11 & 31), static_cast<int>(d >> 5 & 63),
                                                   static_cast<int>(d & 31) * 2);
            if (date && time) {
                // When date or time does not decode, the value stays empty, except for the one
                // ParamID below.
                Value = DateTimeText(*date + *time);
            } else if (ParamID == 776) {
                // This one date is kept in the century/year/month/day layout by some meters.
                const int fullYear = static_cast<int>(d >> 24) * 100 + static_cast<int>(d >> 16 & 0xFF);
                // Example: 14 18 03 0F gives 20·100 + 24 = 2024, month 3, day 15.
                const auto alt = codec::TryEncodeDate(fullYear, static_cast<int>(d >> 8 & 0xFF), static_cast<int>(d & 0xFF));
                Value = alt ? DateText(*alt) : std::string{};
            }
            break;
        }
        // Type 10 and type 17 read bits 1–0, type 18 bit 2, types 19 and 21 bit 1, type 22 bits
        // 5–4 and type 25 bits 5–3.
        case 10: case 17: SetAsInteger(b & 3); break;
        case 18: SetAsInteger(b >> 2 & 1); break;
        case 19: case 21: SetAsInteger(b >> 1 & 1); break;
        case 22: SetAsInteger(b >> 4 & 3); break;
        case 25: SetAsInteger(b >> 3 & 7); break;
        case 11: {
            const std::uint16_t w = Word(img, o, le);
            // The layout is month 15–10, day 9–5 and hour 4–0. No year is stored, so the current
            // year is used.
            const int month = w >> 10, day = w >> 5 & 31, hour = w & 31;
            // A value of w at or above 0x3400 means month 13 or more.
            if (month == 0 || w >= 0x3400 || day == 0) break;
            const auto date = DateInYear(codec::Today().Year, month, day);
            const auto time = codec::TryEncodeTime(hour, 0, 0);
            if (date && time) Value = DateTimeText(*date + *time);
            break;
        }
        case 15: {
            const std::uint16_t w = Word(img, o, le);
            int hour = w >> 8;
            // Hour 24 marks an interval ending at midnight (see the encoder). It is read back as
            // 0.
            if (hour == 24) hour = 0;
            if (const auto time = codec::TryEncodeTime(hour, w & 0xFF, 0)) Value = TimeText(*time);
            break;
        }
        case 16: {
            const std::uint16_t w = Word(img, o, le);
            // Month is in the high byte and day in the low byte, and the year is the current one.
            const int month = w >> 8, day = w & 0xFF;
            if (month == 0 || month >= 13 || day == 0 || day >= 32) break;
            const auto date = DateInYear(codec::Today().Year, month, day);
            // A date whose serial is 0 is shown as empty, as SetAsDateTime stores it.
            if (date) Value = *date == 0 ? std::string{} : DateText(*date);
            break;
        }
        case 23:
            // Mask 15 picks the low nibble and mask 240 the high nibble. Any other mask takes the
            // whole byte.
            if (Mask == 15)
                SetAsInteger(b & 0x0F);
            else if (Mask == 240)
                SetAsInteger(b >> 4);
            else
                SetAsInteger(b);
            break;
        case 24: {
            const std::uint16_t w = Word(img, o, le);
            // The layout is month 15–12, day 11–7, hour 6–2, and a quarter code in 1–0 that means
            // ×15 minutes. Example: 0x3A5A gives 3 March at 22:30.
            const int month = w >> 12, day = w >> 7 & 31, hour = w >> 2 & 31, minute = (w & 3) * 15;
            if (month == 0 || month >= 13 || (w & 0xF80) == 0) break;
            const codec::TCalendarDate today = codec::Today();
            // A month later than the current one is taken from last year, so readings never lie in
            // the future.
            int year = today.Month < month ? today.Year - 1 : today.Year;
            if (year < 1899) year = 1899;
            const auto date = DateInYear(year, month, day);
            const auto time = codec::TryEncodeTime(hour, minute, 0);
            // For a serial before the epoch the time is subtracted, because a negative serial's
            // fraction still counts forward within that day.
            if (date && time) Value = DateTimeText(*date < 0 ? *date - *time : *date + *time);
            break;
        }
        case 26:
            // Bit 2 reads as 3. Otherwise bit 0 clear reads as 0, bits 0 and 1 together as 1, and
            // bit 0 alone as 2. The encoder writes 00, 03 and 01 for 0, 1 and 2.
            if (b & 4)
                SetAsInteger(3);
            else if (!(b & 1))
                SetAsInteger(0);
            else if (b & 2)
                SetAsInteger(1);
            else
                SetAsInteger(2);
            break;
        case 27: {
            // The meter stores either whole units or hundredths, as mode.WholeValues says.
            const auto d = static_cast<std::int32_t>(DWord(img, o, le));
            // A whole-number price may lie beyond what fits in hundredths; the meter
            // holds it, so it is taken as it is.
            if (mode.WholeValues) {
                if (InRange(d)) Value = RealText(static_cast<double>(d));
            } else {
                // Example: 12345 becomes 123.45. SetAsFloat refuses it when out of range, leaving
                // the value empty.
                SetAsFloat(static_cast<double>(d) / 100.0);
            }
            break;
        }
        case 28: SetAsInteger(b >> 6 & 1); break;
        case 29:
            if (Mask >= 1 && Mask <= 4) {
                // Mask m picks bit m − 1 as low and bit m + 3 as high, and high wins. Example:
                // mask 2 uses bits 1 and 5.
                const bool low = b >> (Mask - 1) & 1;
                const bool high = b >> (Mask + 3) & 1;
                SetAsInteger(high ? 2 : low ? 1 : 0);
            }
            break;
        case 32: {
            const std::uint32_t d = DWord(img, o, le);
            // The century and year bytes are followed by the month and day bytes.
            const int year = static_cast<int>(d >> 24) * 100 + static_cast<int>(d >> 16 & 0xFF);
            const auto date = codec::TryEncodeDate(year, static_cast<int>(d >> 8 & 0xFF), static_cast<int>(d & 0xFF));
            // Zero and invalid dates stay empty.
            Value = date && *date != 0 ? DateText(*date) : std::string{};
            break;
        }
        case 33: {
            const std::uint8_t b0 = img[o], b1 = img[o + 1], b2 = img[o + 2];
            // The mantissa is bit 0 of b0 plus b1 and b2, 17 bits in all, and b0 >> 1 minus 69 is
            // the power of ten. Example: 8A 01 00 gives 256 × 10^0.
            const std::uint64_t mantissa = static_cast<std::uint64_t>(b0 & 1) << 16 | b1 << 8 | b2;
            Value = RealText(DecimalValue(mantissa, (b0 >> 1) - 69, false));
            break;
        }
        case 6: case 7: case 8: case 9: case 12: case 13: case 14: case 20: case 30: case 31: case 34:
            // These types take the whole byte as an unsigned value.
            SetAsInteger(b);
            break;
        default: break;  // no such type: nothing to read
    }
}

// Failure and a boolean that contributes no byte both give 0. Use TryEncodeToArea to tell them
// apart.
std::int32_t TCounterParam::EncodeToArea(TAreaImage& image, TCodecMode mode) const {
    return TryEncodeToArea(image, mode).value_or(0);
}

// Writes the value into img at FileOffset and returns the bytes it contributes to the block. On
// failure the result is empty, but fields written earlier by the same call may already be in img.
std::optional<std::int32_t> TCounterParam::TryEncodeToArea(TAreaImage& img, TCodecMode mode) const {
    const std::int32_t version = mode.Version;
    const std::int32_t t = TypeNumber();
    const std::int32_t span = AreaSpan();
    if (FileOffset < 0 || static_cast<std::int64_t>(FileOffset) + span > static_cast<std::int64_t>(img.size()))
        return std::nullopt;
    const auto o = static_cast<std::size_t>(FileOffset);
    const bool le = IsLittleEndianVersion(version);
    const std::int32_t width = InFileSize;
    // The guard keeps the reference inside the image when AreaSpan is 0.
    std::uint8_t& b = img[o < img.size() ? o : 0];

    // An enumeration without a member value (none was read, or the text is no entry)
    // would go out as the first entry: a setting nobody chose.
    if (IsEnumType() && !EnumMember()) return std::nullopt;

    // Date types without a value, or with the date 0, leave their bytes as they are.
    std::optional<TDateTime> when;
    if (IsDateTimeType(t) && !Value.empty()) {
        when = ParseDateTimeText(Value);
        if (!when) return std::nullopt;
        // A year the packed field cannot hold would come back as another century.
        if (t == 5 && DateRefusal(*when)) return std::nullopt;
    }
    // Parameters with no date or date 0 skip writing. Type 15 instead writes whenever the text
    // parsed, so midnight (0) is still sent.
    const bool writeDate = when && *when != 0;

    switch (t) {
        case 1: {
            const auto n = ParseIntegerText(Value);
            if (!n || !IntegerFitsField(*n)) return std::nullopt;
            switch (width) {
                case 1: b = static_cast<std::uint8_t>(*n); break;
                case 2: PutWord(img, o, static_cast<std::uint16_t>(UsesIdentifierOffset() ? *n + 0x4000 : *n), le); break;
                case 3:
                    // Bytes go out most significant first in every version. Example: −2 becomes FF
                    // FF FE, which the signed decoder reads back as −2.
                    img[o] = static_cast<std::uint8_t>(*n >> 16 | (*n < 0 ? 0x80 : 0));
                    img[o + 1] = static_cast<std::uint8_t>(*n >> 8);
                    img[o + 2] = static_cast<std::uint8_t>(*n);
                    break;
                case 4: PutDWord(img, o, static_cast<std::uint32_t>(*n), le); break;
                default: break;
            }
            // An unsupported width writes nothing but still reports InFileSize.
            return width;
        }
        case 2: case 35: case 36: {
            const auto x = ParseRealText(Value);
            if (!x) return std::nullopt;
            switch (width) {
                case 4: {
                    // Values beyond the largest float are refused rather than stored as infinity.
                    if (std::fabs(*x) > FLT_MAX) return std::nullopt;
                    PutFloatLittleEndian(&img[o], static_cast<float>(*x));
                    break;
                }
                // The double and float forms are little-endian whatever the version.
                case 8: PutDoubleLittleEndian(&img[o], *x); break;
                case 6: case 7:
                    if (!EncodeBcd(*x, width, &img[o])) return std::nullopt;
                    break;
                default: break;
            }
            return width;
        }
        case 3: {
            // Nothing cut and nothing replaced: the meter gets exactly the text.
            if (TextRefusal(Value)) return std::nullopt;
            const std::string oem = AnsiToOemText(Value);
            for (std::int32_t i = 0; i < width; ++i)
                img[o + i] = static_cast<std::size_t>(i) < oem.size() ? static_cast<std::uint8_t>(oem[i]) : 0;
            return width;
        }
        case 4:
            // Only the mask bits change, so flags that share the byte keep their bits.
            if (GetAsBoolean())
                b |= Mask;
            else
                b &= static_cast<std::uint8_t>(~Mask);
            // Only the mask-1 flag counts the shared byte, matching BlockContribution.
            return Mask == 1 ? 1 : 0;
        case 5:
            if (writeDate) {
                const auto p = Parts(*when);
                if (!p) return std::nullopt;
                // Example: 15 March 2024 at 10:20:30 packs year 24, month 3, day 15, hour 10,
                // minute 20 and 15 for the seconds. Odd seconds lose one.
                const std::uint32_t d = static_cast<std::uint32_t>(p->Year % 100) << 25 |
                                        static_cast<std::uint32_t>(p->Month) << 21 |
                                        static_cast<std::uint32_t>(p->Day) << 16 |
                                        static_cast<std::uint32_t>(p->Hour) << 11 |
                                        static_cast<std::uint32_t>(p->Minute) << 5 |
                                        static_cast<std::uint32_t>(p->Second / 2);
                PutDWord(img, o, d, le);
            }
            return width;
        case 10: {
            const std::int32_t v = GetAsInteger();
            // Bits 1–0 are cleared first, so values outside 1..3 leave them zero.
            b &= 0xFC;
            if (v >= 1 && v <= 3) b |= static_cast<std::uint8_t>(v);
            return width;
        }
        case 11:
            if (writeDate) {
                const auto p = Parts(*when);
                if (!p) return std::nullopt;
                // Example: 15 March at 10:00 gives 3·1024 + 15·32 + 10 = 3562. Minutes are
                // dropped.
                PutWord(img, o, static_cast<std::uint16_t>(p->Month * 1024 + p->Day * 32 + p->Hour), le);
            }
            return width;
        case 15:
            if (when) {
                const auto p = Parts(TimeOfDay(*when));
                if (!p) return std::nullopt;
                int hour = p->Hour;
                // An interval that ends at midnight ends at hour 24 in the meter.
                if (hour == 0 && p->Minute == 0 && ParamName.find("кончание") != std::string::npos) hour = 24;
                PutWord(img, o, static_cast<std::uint16_t>(hour * 256 + p->Minute), le);
            }
            return width;
        case 16:
            if (writeDate) {
                const auto p = Parts(*when);
                if (!p) return std::nullopt;
                // Example: 15 March gives 0x030F.
                PutWord(img, o, static_cast<std::uint16_t>(p->Month * 256 + p->Day), le);
            }
            return width;
        case 17:
            // Bits 1–0 take the low two bits of the value, and the other bits are kept.
            b = static_cast<std::uint8_t>((b & 0xFC) | (GetAsInteger() & 3));
            return width;
        case 18:
            b = static_cast<std::uint8_t>((b & ~0x04) | (GetAsInteger() == 1 ? 0x04 : 0));
            return width;
        case 19: case 21:
            b = static_cast<std::uint8_t>((b & ~0x02) | (GetAsInteger() == 1 ? 0x02 : 0));
            return width;
        case 22: {
            const std::int32_t v = GetAsInteger();
            b &= 0xCF;
            if (v >= 1 && v <= 3) b |= static_cast<std::uint8_t>(v << 4);
            return width;
        }
        case 25:
            // Bits 5–3 take the low three bits of the value.
            b = static_cast<std::uint8_t>((b & 0xC7) | (GetAsInteger() & 7) << 3);
            return width;
        case 23: {
            // The nibbles are not cleared: the image starts zero-filled and two tariffs
            // share the byte.
            const std::int32_t v = GetAsInteger();
            // The tariff in the low nibble uses mask 15 and the one in the high nibble mask 240.
            // Another mask overwrites the whole byte.
            if (Mask == 15)
                b |= static_cast<std::uint8_t>(v & 0x0F);
            else if (Mask == 240)
                b |= static_cast<std::uint8_t>((v & 0x0F) << 4);
            else
                b = static_cast<std::uint8_t>(v);
            return width;
        }
        case 24:
            if (writeDate) {
                const auto p = Parts(*when);
                if (!p) return std::nullopt;
                // Minutes 0–15 give code 1, 16–30 code 2, 31–45 code 3 and later minutes code 0.
                // The decoder reads code × 15 minutes.
                const int code = p->Minute <= 15 ? 1 : p->Minute <= 30 ? 2 : p->Minute <= 45 ? 3 : 0;
                PutWord(img, o, static_cast<std::uint16_t>(p->Month << 12 | p->Day << 7 | p->Hour << 2 | code), le);
            }
            return width;
        case 26:
            switch (GetAsInteger()) {
                // 0, 1 and 2 replace the whole byte. 3 only adds bit 6, and other values leave the
                // byte as it was.
                case 0: b = 0x00; break;
                case 1: b = 0x03; break;
                case 2: b = 0x01; break;
                case 3: b |= 0x40; break;  // the command to switch off, not the state bit it reads back as
                default: break;
            }
            return width;
        case 27: {
            const auto x = ParseRealText(Value);
            if (!x) return std::nullopt;
            // Example: 12.34 in hundredths gives 1234. In whole units 2.5 gives 2 and 3.5 gives 4.
            const double scaled = std::nearbyint(mode.WholeValues ? *x : *x * 100.0);  // half to even
            if (!(scaled >= INT32_MIN && scaled <= INT32_MAX)) return std::nullopt;
            PutDWord(img, o, static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled)), le);
            return width;
        }
        case 28:
            b = static_cast<std::uint8_t>((b & ~0x40) | (GetAsInteger() == 1 ? 0x40 : 0));
            return width;
        case 29:
            if (Mask >= 1 && Mask <= 4) {
                // These are the same bit pairs the decoder reads for mask m. Values outside 0..2
                // leave the byte unchanged.
                const auto low = static_cast<std::uint8_t>(1u << (Mask - 1));
                const auto high = static_cast<std::uint8_t>(1u << (Mask + 3));
                switch (GetAsInteger()) {
                    case 0: b &= static_cast<std::uint8_t>(~(low | high)); break;
                    case 1: b = static_cast<std::uint8_t>((b & ~high) | low); break;
                    case 2: b = static_cast<std::uint8_t>((b & ~low) | high); break;
                    default: break;
                }
            }
            return width;
        case 32:
            if (writeDate) {
                const auto p = Parts(*when);
                if (!p) return std::nullopt;
                // Example: 15 March 2024 gives 14 18 03 0F in big-endian order.
                const std::uint32_t d = static_cast<std::uint32_t>(p->Year / 100) << 24 |
                                        static_cast<std::uint32_t>(p->Year % 100) << 16 |
                                        static_cast<std::uint32_t>(p->Month) << 8 | static_cast<std::uint32_t>(p->Day);
                PutDWord(img, o, d, le);
            }
            return width;
        // Reports its width but leaves the bytes untouched.
        case 33: return width;  // read only in the meter
        case 6: case 7: case 8: case 9: case 12: case 13: case 14: case 20: case 30: case 31: case 34:
            // The whole byte takes the value, cut to 8 bits.
            b = static_cast<std::uint8_t>(GetAsInteger());
            return width;
        default: return width;  // no such type: nothing to write
    }
}

// ---- DataValue ----

TDataValue TCounterParam::SaveValueToField() const {
    // Builds the stored blob. Its byte order is little-endian whatever the meter version, and it
    // is empty when the value does not parse.
    TDataValue out;
    const std::int32_t t = TypeNumber();
    auto putDouble = [&out](double x) {
        out.resize(8);
        PutDoubleLittleEndian(out.data(), x);
    };
    switch (t) {
        case 1: {
            const auto n = ParseIntegerText(Value);
            // InFileSize bytes are written, lowest first. Example: −2 in two bytes gives FE FF.
            if (n && InFileSize >= 1 && InFileSize <= 4)
                for (std::int32_t i = 0; i < InFileSize; ++i)
                    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(*n) >> (8 * i)));
            return out;
        }
        case 2: case 27: case 33: case 35: case 36:
            // Type 27 is stored as its decimal value, not scaled to hundredths.
            if (const auto x = ParseRealText(Value)) putDouble(*x);
            return out;
        case 3: {
            const std::string ansi = text::Utf8ToAnsi(Value);
            // The text is cut to kDataValueMaxBytes after conversion.
            out.assign(ansi.begin(), ansi.begin() + static_cast<std::ptrdiff_t>(std::min(ansi.size(), kDataValueMaxBytes)));
            return out;
        }
        case 4: out.push_back(GetAsBoolean() ? 1 : 0); return out;
        case 5: case 11: case 15: case 16: case 24: case 32:
            // Dates are stored as the 8-byte serial.
            if (const auto x = ParseDateTimeText(Value)) putDouble(*x);
            return out;
        default:
            // An enumeration is stored as one byte, so values above 255 keep only their low 8
            // bits.
            if (IsEnumType()) out.push_back(static_cast<std::uint8_t>(GetAsInteger()));
            return out;
    }
}

void TCounterParam::ValueToRecord(TValueRecord& record) const {
    // The record is built from exactly the blob's bytes, so an empty blob gives an empty record.
    const TDataValue v = SaveValueToField();
    record = TValueRecord::From(v.data(), v.size());
}

void TCounterParam::LoadValueFromField(std::span<const std::uint8_t> field) {
    // At most kDataValueMaxBytes are read, whatever the span holds.
    const std::size_t n = std::min(field.size(), kDataValueMaxBytes);
    const std::uint8_t* p = field.data();
    const std::int32_t t = TypeNumber();
    if (t < 1 || t > 36) return;  // no such type: nothing to read
    // As in DecodeFromArea: a field too short or holding no valid value gives an empty
    // value, never the default or what the parameter held before.
    Value.clear();
    switch (t) {
        case 1: {
            const bool isSigned = MinValue < 0;
            switch (InFileSize) {
                case 1:
                    // Sign extension follows MinValue, as in DecodeFromArea, but the byte order is
                    // always little-endian.
                    if (n >= 1) SetAsInteger((p[0] & 0x80) && isSigned ? p[0] - 256 : p[0]);
                    break;
                case 2:
                    if (n >= 2) {
                        const auto w = static_cast<std::uint16_t>(p[0] | p[1] << 8);
                        SetAsInteger(isSigned ? static_cast<std::int16_t>(w) : w);
                    }
                    break;
                case 3:
                    if (n >= 3) {
                        std::int64_t v = p[0] | p[1] << 8 | p[2] << 16;
                        if (isSigned && (v & 0x800000)) v -= 0x1000000;
                        SetAsInteger(v);
                    }
                    break;
                case 4:
                    if (n >= 4)
                        SetAsInteger(static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 |
                                                               static_cast<std::uint32_t>(p[3]) << 24));
                    break;
                default: break;
            }
            return;
        }
        case 2: case 27: case 35: case 36:
            // SetAsFloat applies the range and field-width checks again, so a stored value that no
            // longer fits stays empty.
            if (n >= 8) SetAsFloat(DoubleFromLittleEndian(p));
            return;
        case 3: {
            std::string ansi;
            for (std::size_t i = 0; i < n; ++i)
                if (p[i] != 0) ansi += static_cast<char>(p[i]);
            Value = text::AnsiToUtf8(ansi);
            return;
        }
        case 4: Value = n >= 1 && p[0] == 1 ? "1" : "0"; return;
        case 5: case 11: case 24: case 32:
            // A date the meter did not hold is stored empty and must stay empty:
            // the parameter's default would be written into the meter next time.
            if (n >= 8) {
                const double x = DoubleFromLittleEndian(p);
                // An undecodable serial leaves the value empty.
                if (codec::DecodeDateTime(x)) Value = DateTimeText(x);
            }
            return;
        case 15:
            if (n >= 8) {
                const double x = DoubleFromLittleEndian(p);
                if (codec::DecodeDateTime(x)) Value = TimeText(TimeOfDay(x));
            }
            return;
        case 16:
            if (n >= 8) {
                const double x = DoubleFromLittleEndian(p);
                // Date 0 stays empty here, matching SetAsDateTime for type 16.
                if (x != 0 && codec::DecodeDateTime(x)) Value = DateText(x);
            }
            return;
        case 33:
            if (n >= 8) {
                const double x = DoubleFromLittleEndian(p);
                if (std::isfinite(x)) Value = RealText(x);
            }
            return;
        default:
            // The single stored byte must be a listed entry, or the value stays empty.
            if (IsEnumType() && n >= 1) SetAsInteger(p[0]);
            return;
    }
}

// Queues the current value for this parameter and meter. The time stamp is the given time when
// useDateTime is set, and the current time otherwise.
bool TCounterParam::QueueValue(std::int32_t counterId, TDateTime dateTime, bool useDateTime) const {
    TStructToWrite v;
    v.ParamID = ParamID;
    v.ParamIndex = ParamIndex;
    v.ChangeDateTime = useDateTime ? dateTime : codec::TodayDateTime();
    ValueToRecord(v.Value);
    v.MaxDaySave = MaxDaySave;
    v.CounterID = counterId;
    // The global QueueValue is called, not this member, and its result is passed back.
    return ::QueueValue(v);
}

// ---- readers of stored blobs ----

std::int64_t BlobAsInteger(std::span<const std::uint8_t> blob) {
    // Reads one to four bytes as an unsigned little-endian number, without sign extension.
    // Example: FE FF gives 65534. Other lengths give 0.
    const std::size_t n = std::min(blob.size(), kDataValueMaxBytes);
    if (n < 1 || n > 4) return 0;
    std::int64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = v << 8 | blob[i];
    return v;
}

double BlobAsFloat(std::span<const std::uint8_t> blob) {
    // Only an 8-byte blob is a double. Other lengths and non-finite values give 0.
    if (std::min(blob.size(), kDataValueMaxBytes) != 8) return 0;
    const double d = DoubleFromLittleEndian(blob.data());
    return std::isfinite(d) ? d : 0;
}

// Dates are stored as the 8-byte serial, so they read exactly like floats.
TDateTime BlobAsDateTime(std::span<const std::uint8_t> blob) { return BlobAsFloat(blob); }

std::string BlobAsText(std::span<const std::uint8_t> blob) {
    // The conversion is limited to kDataValueMaxBytes, and zero bytes are kept, unlike
    // LoadValueFromField.
    const std::size_t n = std::min(blob.size(), kDataValueMaxBytes);
    if (n == 0) return {};
    return text::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(blob.data()), n));
}
