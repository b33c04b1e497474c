/*
 * Builds the table of a simulated meter's areas for one version code and produces the bytes each
 * block answers with. BuildLayout takes the dictionary files accepted for the version, or a
 * built-in set when there are none, then lays custom areas over them and adds the service areas
 * last. AreaDef::BlockLength and ParamsOf say how long a record is and which parameters lie in it.
 * FillBlock runs those parameters through FillParam, whose values come from defaults, from a hash
 * of factory number, area, record and parameter, and from the meter clock for profile rings;
 * SealBlock then ends each block with the version's checksum. The password helpers find, read and
 * write the write password inside the password area in the same byte order.
 */
#include "Layout.h"

#include "db/Dictionary.h"
#include "shell/Text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace sim {

// Plain areas have one fixed length and indexed areas without parameters use FixedRecordLength.
// Otherwise the length starts at 2 for the checksum and adds the size of each parameter in the
// record.
std::int32_t AreaDef::BlockLength(std::int32_t record) const {
    if (!Indexed) return PlainSize;
    if (Params.empty()) return FixedRecordLength;
    std::int32_t len = 2;
    for (const AreaParam* p : ParamsOf(record)) {
        // Type-4 parameters are bit flags that share one byte, so only the flag with mask 1 counts
        // that byte. For example, sizes 4 and 4 plus flags with masks 1 and 2 give 2+4+4+1 = 11.
        if (p->Type == 4) len += (p->Mask == 1) ? 1 : 0;
        else len += p->Size;
    }
    return len;
}

std::vector<const AreaParam*> AreaDef::ParamsOf(std::int32_t record) const {
    std::vector<const AreaParam*> out;
    for (const auto& p : Params) {
        if (!Indexed) {
            out.push_back(&p);
            continue;
        }
        // A record parameter without an index range repeats in every record.
        const bool everywhere = p.MinIndex == 0 && p.MaxIndex == 0;
        // Index ranges are inclusive: MinIndex 3 and MaxIndex 5 select records 3, 4 and 5.
        if (everywhere || (record >= p.MinIndex && record <= p.MaxIndex)) out.push_back(&p);
    }
    return out;
}

namespace {

const char* kPasswordAreaName = "Пароли доступа";

// A few areas for version codes the dictionary does not describe, shaped like those
// of the common revisions: identification, transformation coefficients, tariffs,
// a contactor log, a load profile and the passwords.
void AddBuiltIn(Layout& layout) {
    // Both helpers assign by number into layout.Areas, so a later call with the same number
    // replaces the earlier area.
    auto plain = [&](int n, const char* name, int size, bool ro) {
        AreaDef a;
        a.Number = n;
        a.Name = name;
        a.PlainSize = size;
        a.ReadOnly = ro;
        layout.Areas[n] = a;
    };
    auto indexed = [&](int n, const char* name, int records, int recLen) {
        AreaDef a;
        a.Number = n;
        a.Name = name;
        a.Indexed = true;
        a.Records = records;
        a.FixedRecordLength = recLen;
        a.ReadOnly = true;
        layout.Areas[n] = a;
    };
    plain(1, "Коэффициенты калибровки", 41, true);
    plain(2, "Идентификационная область", 100, false);
    plain(3, "Коэффициенты трансформации", 27, false);
    plain(5, "Тарифы", 155, false);
    indexed(13, "Таблица включений/отключений контактора", 50, 7);
    indexed(16, "График нагрузки по точкам интеграции", 960, 12);
    // The single 2-byte integer at offset 0 has a name holding both substrings WritePasswordParam
    // looks for, so FindPasswordSpot finds it even without the dictionary.
    AreaDef pw;
    pw.Number = 21;
    pw.Name = kPasswordAreaName;
    pw.PlainSize = 44;
    pw.Passwords = true;
    AreaParam p;
    p.ParamID = -1;
    p.Name = "Пароль доступа по записи";
    p.Type = 1;
    p.Offset = 0;
    p.Size = 2;
    pw.Params.push_back(p);
    layout.Areas[21] = pw;
}

// Meters of code 36 and its kin keep their century base in area 6 (first word) and
// their load-profile pointer and ring length in area 11 (words at 2 and 4), low byte
// first. The dictionary does not list these areas; a meter has them all the same.
// Areas given on the command line take their place (tests set exact contents).
void AddServiceAreas(int version, Layout& layout) {
    if (version != 36 && version != 37 && version != 48 && version != 49) return;
    // If either service area already exists (from the dictionary or from the command line),
    // neither is added and the profile stays unclocked.
    if (layout.Areas.count(6) || layout.Areas.count(11)) return;
    AreaDef base;
    base.Number = 6;
    base.Name = "Служебная область: базовый год";
    base.PlainSize = 4;
    base.ReadOnly = true;
    base.Service = ServiceKind::YearBase;
    layout.Areas[6] = base;
    AreaDef pointer;
    pointer.Number = 11;
    pointer.Name = "Служебная область: указатель графика нагрузки";
    pointer.PlainSize = 8;
    pointer.ReadOnly = true;
    pointer.Service = ServiceKind::ProfilePointer;
    layout.Areas[11] = pointer;
    // This is the only place that turns on clocked profile rings, so RecordTime only ever applies
    // to the listed version codes.
    layout.ClockedProfile = true;
}

// Missing optional fields become 0. A row without an index range therefore gets MinIndex =
// MaxIndex = 0, which ParamsOf treats as present in every record.
AreaParam FromRow(const TParamRow& r) {
    AreaParam p;
    p.ParamID = r.ParamID;
    p.Name = r.ParamName;
    p.Type = r.ParamType;
    p.Offset = r.FileOffset;
    p.Size = r.InFileSize;
    p.Mask = r.Mask.value_or(0);
    p.MinValue = r.MinValue.value_or(0);
    p.MaxValue = r.MaxValue.value_or(0);
    p.MinIndex = r.MinIndex.value_or(0);
    p.MaxIndex = r.MaxIndex.value_or(0);
    p.Default = r.DefaultValue;
    return p;
}

}  // namespace

// Only integer (type 1) and digit-text (type 3) elements are considered. A name containing "запис"
// wins at once; otherwise the first name containing "Пароль" is kept, and nullptr results when
// neither appears.
const AreaParam* WritePasswordParam(const AreaDef& area) {
    if (!area.Passwords) return nullptr;
    const AreaParam* first = nullptr;
    for (const auto& p : area.Params) {
        if (p.Type != 1 && p.Type != 3) continue;
        // The write password by name; else the first password element, which the
        // password session fills like all the others.
        if (p.Name.find("запис") != std::string::npos) return &p;
        if (!first && p.Name.find("Пароль") != std::string::npos) first = &p;
    }
    return first;
}

// Warnings are appended to the caller's string, never cleared. Dictionary areas and built-in areas
// exclude each other, while custom and service areas are added in either case.
Layout BuildLayout(int version, const std::vector<CustomArea>& custom, std::string& warnings) {
    Layout layout;
    const TDictionarySeed& seed = DictionarySeed();
    std::map<std::int32_t, const TFileRow*> files;
    for (const auto& f : seed.Files) files[f.FileID] = &f;
    std::vector<const TFileRow*> accepted;
    // Accepted files keep the order of FileAccepts, and an accept row whose FileID has no file row
    // is skipped.
    for (const auto& fa : seed.FileAccepts) {
        if (fa.VersionID != version) continue;
        auto it = files.find(fa.FileID);
        if (it != files.end()) accepted.push_back(it->second);
    }
    if (!accepted.empty()) {
        layout.Source = "dictionary";
        std::map<std::int32_t, std::int32_t> areaOfFile;
        for (const TFileRow* f : accepted) {
            // The first file with a given area number wins. Its duplicates are left out of
            // areaOfFile, so their parameter rows are dropped too.
            if (layout.Areas.count(f->FileInternalID)) {
                warnings += "area " + std::to_string(f->FileInternalID) + " is described twice (FileID " +
                            std::to_string(f->FileID) + " ignored)\n";
                continue;
            }
            AreaDef a;
            a.Number = f->FileInternalID;
            a.FileID = f->FileID;
            a.Name = f->FileName;
            a.Indexed = f->FileIndex;
            a.ReadOnly = f->ReadOnly;
            a.Passwords = f->FileName == kPasswordAreaName;
            // Only indexed files with StatReset 2 become profile rings that RecordTime may clock.
            a.ProfileRing = a.Indexed && f->StatReset == 2;
            // FileSize counts records for indexed files and bytes, checksum included, for plain
            // ones.
            if (a.Indexed) a.Records = f->FileSize;
            else a.PlainSize = f->FileSize;
            layout.Areas[a.Number] = a;
            areaOfFile[f->FileID] = a.Number;
        }
        for (const auto& row : seed.Params) {
            auto it = areaOfFile.find(row.FileID);
            if (it == areaOfFile.end()) continue;
            AreaDef& a = layout.Areas[it->second];
            AreaParam p = FromRow(row);
            a.Params.push_back(p);
            // Arrays in plain areas: one element per further index, side by side.
            if (!a.Indexed && row.IsFileIndex) {
                // The row itself is the MinIndex element. For example, Offset 10, Size 4 and
                // indices 0..2 give elements at offsets 10, 14 and 18.
                for (std::int32_t i = p.MinIndex + 1; i <= p.MaxIndex; ++i) {
                    AreaParam e = p;
                    e.Offset = p.Offset + p.Size * i;
                    a.Params.push_back(e);
                }
            }
        }
        for (auto& [n, a] : layout.Areas) {
            // Indexed areas without parameters still answer, with records of the
            // checksum only; oversize blocks cannot travel in one frame.
            if (a.Indexed && a.Params.empty()) a.FixedRecordLength = 2;
            if (!a.Indexed && (a.PlainSize < 2 || a.PlainSize > 255)) {
                warnings += "area " + std::to_string(n) + " has an unusable size " + std::to_string(a.PlainSize) + "\n";
                // Out-of-range sizes are clamped rather than dropped: 300 becomes 255 and 0
                // becomes 2.
                a.PlainSize = std::max(2, std::min(255, a.PlainSize));
            }
        }
    } else {
        layout.Source = "built-in";
        AddBuiltIn(layout);
    }
    // Custom areas replace any area with the same number. They carry no parameters, so FillBlock
    // fills them with hash bytes.
    for (const auto& c : custom) {
        AreaDef a;
        a.Number = c.Number;
        a.Name = "Область " + std::to_string(c.Number);
        a.Indexed = c.Records > 0;
        a.Records = c.Records;
        if (a.Indexed) a.FixedRecordLength = c.Length;
        else a.PlainSize = c.Length;
        layout.Areas[c.Number] = a;
    }
    // Service areas come last so that a custom area 6 or 11 suppresses them.
    AddServiceAreas(version, layout);
    return layout;
}

// The meter side's own knowledge of byte order: kept apart from the program's
// version table so that an error on either side shows in the end-to-end tests.
bool AreaLittleEndian(int version) {
    switch (version) {
        case 16: case 36: case 37: case 38: case 39: case 42: case 43: case 48: case 49: return true;
        default: return false;
    }
}

namespace {
bool UsesXmodem(int v) {
    // Versions in these ranges use the full CRC-16/XMODEM. All others use the cheaper sum that
    // makes one shift per byte.
    return (v >= 4 && v <= 20) || (v >= 23 && v <= 25) || v == 30 || (v >= 40 && v <= 47);
}
}  // namespace

std::uint16_t AreaChecksum(int version, const std::uint8_t* data, std::size_t n) {
    std::uint16_t c = 0;
    if (UsesXmodem(version)) {
        for (std::size_t i = 0; i < n; ++i) {
            // Each byte is XORed into the high byte of a register that starts at 0, and the
            // register is then shifted with the 0x1021 feedback. An empty input yields 0.
            c = static_cast<std::uint16_t>(c ^ (data[i] << 8));
            for (int k = 0; k < 8; ++k)
                c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021) : static_cast<std::uint16_t>(c << 1);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            c = static_cast<std::uint16_t>(c ^ (data[i] << 8));
            // Same step, but with a single shift per byte instead of eight.
            c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021) : static_cast<std::uint16_t>(c << 1);
        }
    }
    return c;
}

void SealBlock(int version, Bytes& block) {
    // Blocks too short to hold a checksum are left unchanged.
    if (block.size() < 2) return;
    const std::size_t n = block.size() - 2;
    const std::uint16_t c = AreaChecksum(version, block.data(), n);
    const auto hi = static_cast<std::uint8_t>(c >> 8), lo = static_cast<std::uint8_t>(c & 0xFF);
    // The checksum follows the same byte order as the integers inside the area.
    if (AreaLittleEndian(version)) {
        block[n] = lo;
        block[n + 1] = hi;
    } else {
        block[n] = hi;
        block[n + 1] = lo;
    }
}

bool BlockSealed(int version, const Bytes& block) {
    if (block.size() < 2) return false;
    // Versions 38 and 39 accept any checksum, so blocks from them only need the two checksum bytes
    // to be present.
    if ((version == 38 || version == 39) && !UsesXmodem(version)) return true;
    // Sealing a copy and comparing keeps the caller's block untouched.
    Bytes copy = block;
    SealBlock(version, copy);
    return copy == block;
}

// Returns a mantissa of 12 or 10 decimal digits packed two per byte, followed by a byte with the
// sign in bit 7 and the decimal exponent plus 64 in the low seven bits. Zero and non-finite values
// give all zero bytes.
Bytes Bcd(double value, int width) {
    const int digits = width == 6 ? 10 : 12;
    Bytes out(static_cast<std::size_t>(width), 0);
    if (value == 0 || !std::isfinite(value)) return out;
    std::uint8_t sign = 0;
    if (value < 0) {
        sign = 0x80;
        value = -value;
    }
    int n = 1;
    // Normalises to 1 <= value < 10 while n counts the integer digits. For 123.45, n becomes 3 and
    // value 1.2345.
    while (value >= 10) {
        value /= 10;
        ++n;
    }
    // For values below 1, n drops to zero or below: 0.05 gives value 5 and n = -1.
    while (value < 1) {
        value *= 10;
        --n;
    }
    // The small nudge stops truncation from turning a digit like 3 into 2.999… and writing 2
    // followed by nines.
    value += 1e-13;
    for (int i = 0; i < digits; ++i) {
        int d = static_cast<int>(value);
        if (d > 9) d = 9;
        value = (value - d) * 10;
        if (i % 2 == 0) out[static_cast<std::size_t>(i / 2)] = static_cast<std::uint8_t>(d << 4);
        else out[static_cast<std::size_t>(i / 2)] |= static_cast<std::uint8_t>(d);
    }
    // For 123.45 with width 7, the bytes are 12 34 50 00 00 00 43, since 3 + 64 = 0x43.
    out[static_cast<std::size_t>(digits / 2)] = static_cast<std::uint8_t>(sign | ((n + 64) & 0x7F));
    return out;
}

namespace {

// A deterministic hash step, so the same inputs give the same filling on every run.
std::uint32_t Mix(std::uint32_t h, std::uint32_t v) {
    h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2);
    h *= 0x85EBCA6Bu;
    return h ^ (h >> 13);
}

// Writes the low width bytes of v at position at; callers check the range against the checksum
// first.
void PutInt(Bytes& b, std::size_t at, int width, std::uint32_t v, bool le) {
    for (int i = 0; i < width; ++i) {
        const int shift = le ? 8 * i : 8 * (width - 1 - i);
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((v >> shift) & 0xFF);
    }
}

// The whole string must be a base-10 integer: an empty string or trailing characters give false.
bool ParseInt(const std::string& s, long long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtoll(s.c_str(), &end, 10);
    return end && *end == '\0';
}

// Accepts a comma as the decimal separator, so "1,5" parses as 1.5.
bool ParseReal(std::string s, double& out) {
    if (s.empty()) return false;
    for (auto& ch : s)
        if (ch == ',') ch = '.';
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end && *end == '\0';
}

// "d.mm.yyyy_h:mm:ss", "d.mm.yyyy" or "h:mm[:ss]" into broken-down fields.
bool ParseDateTime(const std::string& s, std::tm& tm) {
    tm = {};
    int d = 0, mo = 0, y = 0, h = 0, mi = 0, se = 0;
    // A time-only string such as "12:30" stops this pattern after the first field (1 < 3), so it
    // falls through to the next pattern. Only month and day are range-checked.
    if (std::sscanf(s.c_str(), "%d.%d.%d_%d:%d:%d", &d, &mo, &y, &h, &mi, &se) >= 3) {
        tm.tm_mday = d;
        tm.tm_mon = mo - 1;
        tm.tm_year = y - 1900;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = se;
        return mo >= 1 && mo <= 12 && d >= 1 && d <= 31;
    }
    // The time-only form leaves the date fields zero, so tm_year is 0, which case 5 of FillParam
    // rejects with its year check.
    if (std::sscanf(s.c_str(), "%d:%d:%d", &h, &mi, &se) >= 2) {
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = se;
        return true;
    }
    return false;
}

// Packs two-digit year into bits 25–31, month into 21–24, day into 16–20, hour into 11–15, minute
// into 5–10 and seconds halved into 0–4. For example, 13:45:30 fills the low 16 bits with
// (13<<11)|(45<<5)|15.
std::uint32_t PackedDateTime(const std::tm& t) {
    const std::uint32_t y = static_cast<std::uint32_t>((t.tm_year + 1900) % 100);
    return (y << 25) | (static_cast<std::uint32_t>(t.tm_mon + 1) << 21) | (static_cast<std::uint32_t>(t.tm_mday) << 16) |
           (static_cast<std::uint32_t>(t.tm_hour) << 11) | (static_cast<std::uint32_t>(t.tm_min) << 5) |
           static_cast<std::uint32_t>(t.tm_sec / 2);
}

bool IsIdentifier(const std::string& name) { return name.find("Идентификатор счетчика") != std::string::npos; }

// Size-2 integers with these ParamIDs get 0x4000 added in FillParam.
bool ParamIDIsShifted(std::int32_t id) {
    return (id >= 1 && id <= 12) || (id >= 318 && id <= 325) || (id >= 534 && id <= 545);
}

bool IsPassword(const AreaDef& area, const AreaParam& p) {
    return area.Passwords && (p.Type == 1 || p.Type == 3) && p.Name.find("Пароль") != std::string::npos;
}

// The end of the half hour record `record` of a clocked ring holds, in the meter's
// calendar seconds; nullopt for any other area.
std::optional<std::int64_t> RecordTime(const AreaDef& area, std::int32_t record, const FillContext& ctx) {
    if (!ctx.ClockedProfile || !area.ProfileRing || area.Records <= 0) return std::nullopt;
    const std::int32_t pointer = ProfilePointer(ctx.Now, area.Records);
    // Age counts back from the pointer around the ring. With 48 records and Now = 90000, slot = 50
    // and pointer = 2; record 0 has age 2 and ends at (50-2+1)*1800 = 88200, while record 2 ends
    // at 91800, the end of the current half hour.
    const std::int64_t age = ((pointer - record) % area.Records + area.Records) % area.Records;
    const std::int64_t slot = (ctx.Now >= 0 ? ctx.Now : ctx.Now - 1799) / 1800 - age;
    return (slot + 1) * 1800;
}

void FillParam(Bytes& b, const AreaParam& p, const AreaDef& area, std::int32_t record, const FillContext& ctx) {
    // The last two bytes belong to the checksum: parameters starting there are skipped, and fits
    // tells whether the whole value ends before them.
    const std::size_t limit = b.size() - 2;
    if (p.Offset < 0 || p.Size < 0 || static_cast<std::size_t>(p.Offset) >= limit) return;
    const std::size_t at = static_cast<std::size_t>(p.Offset);
    const bool le = AreaLittleEndian(ctx.Version);
    const bool fits = at + static_cast<std::size_t>(p.Size) <= limit;
    // Mixing in Offset*7 alongside ParamID gives expanded array elements, which share an ID,
    // different values.
    const std::uint32_t h = Mix(Mix(Mix(ctx.ZNumber, static_cast<std::uint32_t>(area.Number)), static_cast<std::uint32_t>(record)),
                                static_cast<std::uint32_t>(p.ParamID + 7 * p.Offset));
    long long iv = 0;
    const bool hasInt = ParseInt(p.Default, iv);
    auto byteValue = [&]() -> std::uint8_t { return static_cast<std::uint8_t>(hasInt ? iv : 0); };
    switch (p.Type) {
        case 1: {
            if (!fits || p.Size < 1 || p.Size > 4) return;
            long long v;
            // The order of precedence is identifier, password, nonzero default, a hash inside
            // MinValue..MaxValue, and finally a hash below 100.
            if (IsIdentifier(p.Name)) v = ctx.InternalID;
            else if (IsPassword(area, p)) v = ctx.Password;  // every element holds it, as the PC writes them
            else if (hasInt && iv != 0) v = iv;
            else if (p.MinValue != 0 || p.MaxValue != 0)
                v = p.MaxValue >= p.MinValue ? p.MinValue + static_cast<long long>(h % static_cast<std::uint32_t>(p.MaxValue - p.MinValue + 1))
                                             : p.MinValue;
            else v = static_cast<long long>(h % 100);
            if (p.Size == 2 && ParamIDIsShifted(p.ParamID)) v += 0x4000;
            if (p.Size == 3) {
                // Three-byte integers are sign and magnitude and always big-endian: -5 is written
                // as 80 00 05.
                std::uint32_t u = static_cast<std::uint32_t>(v < 0 ? -v : v) & 0x7FFFFF;
                if (v < 0) u |= 0x800000;
                PutInt(b, at, 3, u, false);
            } else {
                PutInt(b, at, p.Size, static_cast<std::uint32_t>(v), le);
            }
            return;
        }
        case 2: case 35: case 36: {
            if (!fits) return;
            double x = 0;
            // Read-only areas never show a zero real number. Unparsable defaults also get a hashed
            // value from 0 to 9999.99.
            if (!ParseReal(p.Default, x) || (x == 0 && area.ReadOnly)) x = (h % 1000000) / 100.0;
            // Floats and doubles are written low byte first whatever the version; sizes other than
            // 4, 8, 7 and 6 stay zero.
            if (p.Size == 4) {
                float f = static_cast<float>(x);
                std::uint32_t u;
                std::memcpy(&u, &f, 4);
                PutInt(b, at, 4, u, true);
            } else if (p.Size == 8) {
                std::uint64_t u;
                std::memcpy(&u, &x, 8);
                for (int i = 0; i < 8; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (8 * i));
            } else if (p.Size == 7 || p.Size == 6) {
                Bytes d = Bcd(x, p.Size);
                std::copy(d.begin(), d.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
            }
            return;
        }
        case 3: {
            // Text is converted with text::Utf8ToOem, zero-padded up to Size and cut off at the
            // checksum even when fits is false.
            std::string oem = text::Utf8ToOem(IsPassword(area, p) ? std::to_string(ctx.Password) : p.Default);
            for (std::size_t i = 0; i < static_cast<std::size_t>(p.Size) && at + i < limit; ++i)
                b[at + i] = i < oem.size() ? static_cast<std::uint8_t>(oem[i]) : 0;
            return;
        }
        case 4:
            // Flags OR their mask into the byte they share with other flags, matching how
            // BlockLength counts that byte.
            if (p.Default == "1") b[at] = static_cast<std::uint8_t>(b[at] | p.Mask);
            return;
        case 5: {
            if (!fits || p.Size < 4) return;
            std::tm t{};
            // Clocked rings take the half-hour end of the record. Indexed areas and plain ones
            // without a full date of year 2000 or later fall back to a fixed day, moving one day
            // earlier per record.
            if (const auto at = RecordTime(area, record, ctx)) {
                const time_t s = static_cast<time_t>(*at);
                gmtime_r(&s, &t);
            } else if (area.Indexed || !ParseDateTime(p.Default, t) || t.tm_year < 100) {
                // History: one record a day back from a fixed day, so the data look alike every run.
                std::tm base{};
                base.tm_year = 124;
                base.tm_mon = 5;
                base.tm_mday = 15;
                base.tm_hour = 12;
                base.tm_min = 30;
                time_t s = timegm(&base) - static_cast<time_t>(record) * 86400;
                gmtime_r(&s, &t);
            }
            PutInt(b, at, 4, PackedDateTime(t), le);
            return;
        }
        case 11:
            // A fixed packed word, whatever the default.
            if (fits && p.Size >= 2) PutInt(b, at, 2, (3u << 10) | (31u << 5) | 2u, le);
            return;
        case 15: {
            if (!fits || p.Size < 2) return;
            std::tm t{};
            std::uint32_t w = 0;
            // Hour in the high byte and minute in the low: "7:30" gives 0x071E.
            if (ParseDateTime(p.Default, t)) w = static_cast<std::uint32_t>(t.tm_hour << 8 | t.tm_min);
            // A zero time in a parameter whose name holds "кончание" becomes 24:00, that is
            // 0x1800.
            if (w == 0 && p.Name.find("кончание") != std::string::npos) w = 24u << 8;
            PutInt(b, at, 2, w, le);
            return;
        }
        case 16: {
            if (!fits || p.Size < 2) return;
            std::tm t{};
            std::uint32_t w = 0x0101;
            // Month in the high byte and day in the low. A date in March on day 5 gives 0x0305;
            // time-only or unparsable defaults keep 0x0101.
            if (ParseDateTime(p.Default, t) && t.tm_mday > 0) w = static_cast<std::uint32_t>((t.tm_mon + 1) << 8 | t.tm_mday);
            PutInt(b, at, 2, w, le);
            return;
        }
        case 27: {
            if (!fits || p.Size < 4) return;
            double x = 0;
            ParseReal(p.Default, x);
            // Hundredths as a signed 32-bit value: "12.34" gives 1234 and "-0.5" gives 0xFFFFFFCE.
            PutInt(b, at, 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(x * 100))), le);
            return;
        }
        case 32:
            if (fits && p.Size >= 4) PutInt(b, at, 4, (20u << 24) | (24u << 16) | (1u << 8) | 1u, le);
            return;
        // These byte cases OR small fields into shared bytes. byteValue is the integer default cut
        // to a byte, or 0 when the default is not an integer.
        case 10: case 17: b[at] = static_cast<std::uint8_t>(b[at] | (byteValue() & 3)); return;
        case 18: if (byteValue()) b[at] |= 0x04; return;
        case 19: case 21: if (byteValue()) b[at] |= 0x02; return;
        case 22: b[at] = static_cast<std::uint8_t>(b[at] | ((byteValue() & 3) << 4)); return;
        case 25: b[at] = static_cast<std::uint8_t>(b[at] | ((byteValue() & 7) << 3)); return;
        case 26: {
            const auto v = byteValue();
            // Values 1 and 2 overwrite the whole byte, while value 3 only sets bit 6.
            if (v == 1) b[at] = 0x03;
            else if (v == 2) b[at] = 0x01;
            else if (v == 3) b[at] |= 0x40;
            return;
        }
        case 28: if (byteValue()) b[at] |= 0x40; return;
        case 29: {
            const int m = p.Mask;
            // Mask picks a channel from 1 to 4. Value 1 sets bit m-1 and value 2 sets bit m+3:
            // with mask 2 these give 0x02 and 0x20.
            if (m < 1 || m > 4) return;
            if (byteValue() == 1) b[at] = static_cast<std::uint8_t>(b[at] | (1 << (m - 1)));
            else if (byteValue() == 2) b[at] = static_cast<std::uint8_t>(b[at] | (1 << (m + 3)));
            return;
        }
        case 23:
            // Mask 15 fills the low nibble and mask 240 the high one; any other mask assigns the
            // whole byte.
            if (p.Mask == 15) b[at] = static_cast<std::uint8_t>(b[at] | (byteValue() & 15));
            else if (p.Mask == 240) b[at] = static_cast<std::uint8_t>(b[at] | ((byteValue() & 15) << 4));
            else b[at] = byteValue();
            return;
        // Plain assignment overwrites bits that earlier parameters ORed into the same byte, so the
        // order from ParamsOf matters here.
        case 6: case 7: case 8: case 9: case 12: case 13: case 14: case 20: case 30: case 31: case 34:
            b[at] = byteValue();
            return;
        default:
            return;  // 24 and 33 stay zero: no value yet
    }
}

}  // namespace

std::int32_t ProfilePointer(std::int64_t now, std::int32_t records) {
    if (records <= 0) return 0;
    // Floor division keeps negative times in the right slot: now = -1 gives slot -1 and, with 48
    // records, pointer 47. With Now = 90000 and 48 records the pointer is 50 mod 48 = 2.
    const std::int64_t slot = (now >= 0 ? now : now - 1799) / 1800;
    return static_cast<std::int32_t>(((slot % records) + records) % records);
}

Bytes FillBlock(const AreaDef& area, std::int32_t record, const FillContext& ctx) {
    const std::int32_t len = area.BlockLength(record);
    // Even a zero or negative length gives a 2-byte block, so SealBlock always has room for the
    // checksum.
    Bytes b(static_cast<std::size_t>(std::max(2, len)), 0);
    const bool le = AreaLittleEndian(ctx.Version);
    // The service branches ignore Params and write from the running state. A block too short for
    // them falls through to the later branches.
    if (area.Service == ServiceKind::YearBase && b.size() >= 4) {
        // Packed years count from 1900: 24 is 2024, 99 is 1999.
        PutInt(b, 0, 2, 1900, le);
    } else if (area.Service == ServiceKind::ProfilePointer && b.size() >= 8) {
        // The pointer word goes at offset 2 and the ring length at offset 4, both in the version's
        // byte order.
        PutInt(b, 2, 2, static_cast<std::uint32_t>(ProfilePointer(ctx.Now, ctx.ProfileRecords)), le);
        PutInt(b, 4, 2, static_cast<std::uint32_t>(ctx.ProfileRecords), le);
    } else if (area.Params.empty()) {
        // No parameters to go by: bytes that differ from block to block and run to run
        // only with the factory number.
        std::uint32_t h = Mix(Mix(ctx.ZNumber, static_cast<std::uint32_t>(area.Number)), static_cast<std::uint32_t>(record));
        // The last two bytes are left for the checksum.
        for (std::size_t i = 0; i + 2 < b.size(); ++i) {
            h = Mix(h, static_cast<std::uint32_t>(i));
            b[i] = static_cast<std::uint8_t>(h >> 8);
        }
    } else {
        for (const AreaParam* p : area.ParamsOf(record)) FillParam(b, *p, area, record, ctx);
    }
    // Sealing comes last so that the checksum covers every byte written above.
    SealBlock(ctx.Version, b);
    return b;
}

PasswordSpot FindPasswordSpot(const Layout& layout) {
    PasswordSpot spot;
    // Areas are visited in ascending number, so the lowest-numbered password area with a usable
    // element wins. When none qualifies, Area stays -1.
    for (const auto& [n, a] : layout.Areas) {
        const AreaParam* p = WritePasswordParam(a);
        if (!p) continue;
        spot.Area = n;
        // Indexed password areas keep the password in the first record of the element's range.
        spot.Record = a.Indexed ? p->MinIndex : 0;
        spot.Offset = p->Offset;
        spot.Size = p->Size;
        spot.Type = p->Type;
        return spot;
    }
    return spot;
}

std::optional<std::uint16_t> PasswordFromBlock(const PasswordSpot& spot, int version, const Bytes& block) {
    if (spot.Area < 0 || spot.Size <= 0) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(spot.Offset), n = static_cast<std::size_t>(spot.Size);
    if (block.size() < 2 || at + n > block.size() - 2) return std::nullopt;
    // Digit text skips zero bytes wherever they lie and rejects any other non-digit. "70000" gives
    // 70000 & 0xFFFF = 4464, and a field of only zeros gives nullopt.
    if (spot.Type == 3) {
        std::uint32_t v = 0;
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = block[at + i];
            if (c == 0) continue;
            if (c < '0' || c > '9') return std::nullopt;
            v = (v * 10 + (c - '0')) & 0xFFFFFFu;
            any = true;
        }
        if (!any) return std::nullopt;
        return static_cast<std::uint16_t>(v & 0xFFFF);
    }
    // Integers wider than 4 bytes are not read; narrower ones are assembled in the version's byte
    // order and cut to 16 bits.
    if (n > 4) return std::nullopt;
    std::uint32_t v = 0;
    const bool le = AreaLittleEndian(version);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t shift = le ? 8 * i : 8 * (n - 1 - i);
        v |= static_cast<std::uint32_t>(block[at + i]) << shift;
    }
    return static_cast<std::uint16_t>(v & 0xFFFF);
}

void PasswordIntoBlock(const PasswordSpot& spot, int version, std::uint16_t password, Bytes& block) {
    if (spot.Size <= 0) return;
    const std::size_t at = static_cast<std::size_t>(spot.Offset), n = static_cast<std::size_t>(spot.Size);
    if (block.size() < 2 || at + n > block.size() - 2) return;
    if (spot.Type == 3) {
        // Writes the decimal digits as ASCII, zero-padded and cut off at the field size. Integer
        // fields go through PutInt instead.
        std::string digits = std::to_string(password);
        for (std::size_t i = 0; i < n; ++i) block[at + i] = i < digits.size() ? static_cast<std::uint8_t>(digits[i]) : 0;
        return;
    }
    if (n > 4) return;
    PutInt(block, at, static_cast<int>(n), password, AreaLittleEndian(version));
}

}  // namespace sim
