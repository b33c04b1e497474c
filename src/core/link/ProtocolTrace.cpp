// The byte log read back as a trace of frames; see ProtocolTrace.h.
#include "link/ProtocolTrace.h"

#include "link/CounterSeance.h"
#include "shell/Text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace linktrace {

namespace {

// Longer lines are no line the program writes (a frame line is at most 790 characters).
constexpr std::size_t kMaxLineChars = 4096;
// Bytes of a garbage run or a frame shown in the fields; the rest is counted.
constexpr std::size_t kMaxGarbageShown = 48;
// A byte the log hides as "**" is kept as -1, so every parsed byte vector here holds ints and any
// negative value means "unknown".
constexpr int kMasked = -1;

// Gives two uppercase hex digits of the low eight bits, for example 126 gives "7E". A masked
// (negative) byte gives "**".
std::string Hex2(int b) {
    static const char digits[] = "0123456789ABCDEF";
    if (b < 0) return "**";
    return {digits[(b >> 4) & 0x0F], digits[b & 0x0F]};
}

// Writes bytes [from, to) as space-separated hex, with `to` clamped to the vector's size. After
// `limit` bytes it stops and appends " …". For example, 60 garbage bytes with a limit of 48 show
// 48 pairs and the ellipsis.
std::string HexOf(const std::vector<int>& bytes, std::size_t from, std::size_t to,
                  std::size_t limit = SIZE_MAX) {
    std::string s;
    to = std::min(to, bytes.size());
    for (std::size_t i = from; i < to; ++i) {
        if (i - from >= limit) {
            s += " …";
            break;
        }
        if (!s.empty()) s += ' ';
        s += Hex2(bytes[i]);
    }
    return s;
}

// A byte of a frame line: one or two hex digits, or "**" for a hidden byte.
std::optional<int> ParseByte(std::string_view tok) {
    // "**" is tested before the digit loop, so a masked byte passes as kMasked. One or two hex
    // digits of either case are accepted, so "7" gives 7 and "7e" gives 126; three digits are
    // refused. The result therefore stays in 0..255.
    if (tok == "**") return kMasked;
    if (tok.empty() || tok.size() > 2) return std::nullopt;
    int v = 0;
    for (char c : tok) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return std::nullopt;
        v = v * 16 + d;
    }
    return v;
}

// The log writes "\r\n", and Parse splits on '\n' only. A trailing '\r' is therefore stripped
// here, but only at the end of the line.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// substr clamps at the end of `s`, so a prefix longer than `s` simply compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
    // Counts years from March, so that February and its leap day come last. `era` counts 400-year
    // cycles of 146097 days, rounding down for negative years. Traced for 1970-01-01: y becomes
    // 1969, era 4, yoe 369, doy (153*10+2)/5 = 306, doe 134685+92-3+306 = 135080, and
    // 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<std::int64_t>(y - era * 400);
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// "13.12.2026 01:44:02.123" into milliseconds; nullopt for anything else.
std::optional<std::int64_t> ParseTime(std::string_view s) {
    // The text must match the fixed 23-character layout exactly. Day is only bounded by 1..31, not
    // by the month's length, and second may be 60. No time zone is applied, so the value is the
    // written wall-clock time; only differences between rows are meaningful.
    if (s.size() != 23) return std::nullopt;
    const char* form = "dd.dd.dddd dd:dd:dd.ddd";
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (form[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != form[i]) return std::nullopt;
    }
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * 10 + (s[at + i] - '0');
        return v;
    };
    const int day = num(0, 2), month = num(3, 2), year = num(6, 4);
    const int hour = num(11, 2), minute = num(14, 2), second = num(17, 2), ms = num(20, 3);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // Traced for hour 1, minute 44, second 2, ms 123 on day 0: (1*60+44)*60000 + 2000 + 123 =
    // 6242123.
    return ((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000LL + second * 1000LL + ms;
}

// Maps the meter's error codes 1 to 5 to their texts. Any other code gets the generic word.
const char* MeterErrorText(int code) {
    switch (code) {
        case 1: return "Указанная область в данной модификации счетчика не поддерживается";
        case 2: return "Ошибка устройста чтения (EEPROM)";
        case 3: return "Ошибка параметра";
        case 4: return "Ошибка CRC блока параметров";
        case 5: return "Ошибка доступа";
        default: return "Ошибка";
    }
}

// The top bit is dropped before naming, since Check treats command|0x80 as the packed form.
// Unlisted codes fall back on the low four bits. For example, 38 is not in the switch, but 38 & 15
// = 6, so it is named as area data.
std::string ReplyName(int command) {
    switch (command & 0x7F) {
        case 0: return "Подтверждение";
        case 1: return "Ошибка";
        case 4: return "Сеанс открыт";
        case 5: return "Сеанс закрыт";
        case 6: return "Данные области";
        case 7: return "Дата и время";
        case 11: return "Заводской номер";
        case 13: return "Измерения";
        case 14: return "Мгновенные измерения";
        case 15: return "Мощность";
        case 16: return "Напряжения";
        case 17: return "Токи";
        case 18: return "Потребление";
        case 20: return "Потребление по минутам";
        default: break;
    }
    if ((command & 0x0F) == 6) return "Данные области";
    if ((command & 0x0F) == 13) return "Измерения";
    return "Ответ " + std::to_string(command);
}

// Whether a good reply of `reply` fits request `command` of `length` data bytes;
// nullopt when the request is none the program sends.
std::optional<bool> ReplyFits(int command, int length, int reply) {
    // Codes 14, 16, 17 and 18 read when the request has no data, and are answered by the same
    // code. With data they write, and are answered by confirmation 0. Command 16 with one data
    // byte therefore wants reply 0, and without data wants 16. Requests 6 and 13 accept any reply
    // with the same low four bits.
    switch (command) {
        case 3: return reply == 4;
        case 5: return reply == 5;
        case 6: return (reply & 0x0F) == 6;
        case 7: return reply == 7;
        case 8:
        case 9:
        case 127: return reply == 0;
        case 11: return reply == 11;
        case 13: return (reply & 0x0F) == 13;
        case 14:
        case 16:
        case 17:
        case 18: return length == 0 ? reply == command : reply == 0;
        case 15:
        case 20: return reply == command;
        default: return std::nullopt;
    }
}

// Texts the reply that ReplyFits wants, for the wrong-reply detail. For 6 and 13 it names the bare
// code, though ReplyFits accepts any code with the same low nibble.
std::string ExpectedReplyText(int command, int length) {
    switch (command) {
        case 3: return "4";
        case 8:
        case 9:
        case 127: return "0";
        case 14:
        case 16:
        case 17:
        case 18: return length == 0 ? std::to_string(command) : "0";
        default: return std::to_string(command);
    }
}

// Reads four bytes from `at`, most significant first, so 00 00 01 02 gives 258. A masked byte
// would be read as 0xFF, which is why each caller tests AllKnown first.
std::uint32_t BigEndian(const std::vector<int>& d, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint32_t>(d[at + i] & 0xFF);
    return v;
}

// `to` is clamped to the size, and an empty range counts as known.
bool AllKnown(const std::vector<int>& d, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < std::min(to, d.size()); ++i)
        if (d[i] < 0) return false;
    return true;
}

// Empty data gives an empty field. Otherwise the count comes first and then every byte, with no
// limit.
std::string CountedHex(const std::vector<int>& data) {
    if (data.empty()) return {};
    return std::to_string(data.size()) + " байт: " + HexOf(data, 0, data.size());
}

// Decodes request data only when its length fits the command's form and the bytes it shows are
// known. Any other case falls through to the plain counted hex.
std::string RequestFields(int command, const std::vector<int>& d) {
    const std::size_t n = d.size();
    switch (command) {
        case 3:
            if (n == 8 && AllKnown(d, 0, 8))
                return "заводской номер " + std::to_string(BigEndian(d, 0)) + ", идентификатор " +
                       std::to_string(BigEndian(d, 4));
            break;
        case 6:
            if (n == 3 && AllKnown(d, 0, 3))
                return "область " + std::to_string(d[0]) + ", запись " + std::to_string(d[1] * 256 + d[2]);
            break;
        case 8:
            if (n == 8) return "запись часов: " + HexOf(d, 0, 8);
            break;
        case 9:
            // Of the first five bytes, only area and record are shown; bytes 3 and 4 always print
            // as "**". Anything past byte 5 is shown as written data in hex.
            if (n >= 5) {
                std::string s = (d[0] >= 0 ? "область " + std::to_string(d[0]) : std::string("область **"));
                s += AllKnown(d, 1, 3) ? ", запись " + std::to_string(d[1] * 256 + d[2]) : std::string(", запись **");
                // The password word is never shown, whatever the log holds.
                s += ", пароль **";
                if (n > 5) s += ", данные " + std::to_string(n - 5) + " байт: " + HexOf(d, 5, n);
                return s;
            }
            break;
        case 14:
            // Uses ControlStepText's label when it has one. An empty label leaves only the hex
            // code.
            if (n == 1) {
                if (d[0] < 0) return "код **";
                const std::string label = ControlStepText(static_cast<TControlCode>(d[0]));
                return label.empty() ? "код " + Hex2(d[0]) : label + " (" + Hex2(d[0]) + ")";
            }
            break;
        case 16:
            if (n == 1 && d[0] >= 0)
                return d[0] == 0 ? "разрешить" : d[0] == 1 ? "запретить" : "код " + Hex2(d[0]);
            break;
        case 17:
            // Only the two precision constants get a name; any other value is shown as its hex
            // code.
            if (n == 1 && d[0] >= 0)
                return d[0] == kPrecisionKopecks             ? "режим копеек"
                       : d[0] == kPrecisionHundredthKopecks ? "режим сотых копеек"
                                                             : "код " + Hex2(d[0]);
            break;
        case 18:
            // Zero bytes are dropped before the text test. Bytes of 0x80 and above count as
            // printable and go through AnsiToUtf8. Three zero bytes give an empty name in quotes,
            // followed by the hex.
            if (n == 3 && AllKnown(d, 0, 3)) {
                std::string raw;
                for (int b : d)
                    if (b != 0) raw += static_cast<char>(b);
                bool printable = true;
                for (unsigned char c : raw) printable = printable && c >= 0x20 && c != 0x7F;
                if (printable) return "валюта «" + text::AnsiToUtf8(raw) + "» (" + HexOf(d, 0, 3) + ")";
                return "валюта " + HexOf(d, 0, 3);
            }
            break;
        case 20:
            if (n == 1 && d[0] >= 0) return "интервал " + std::to_string(d[0]);
            break;
        case 127:
            if (n == 1) return "флаги " + Hex2(d[0]);
            break;
        default: break;
    }
    return CountedHex(d);
}

// Decodes three replies: the error code (1, one byte), the session opening (4: version, then four
// key bytes, and flags at byte 7 when present), and the factory number (11, four bytes). Every
// other reply, and any of these with a hidden byte, is shown as counted hex.
std::string ReplyFields(int command, const std::vector<int>& d) {
    const std::size_t n = d.size();
    const int code = command & 0x7F;
    if (code == 1 && n == 1 && d[0] >= 0) return "код " + std::to_string(d[0]) + ": " + MeterErrorText(d[0]);
    if (code == 4 && n >= 5 && AllKnown(d, 0, 5)) {
        std::string s = "версия " + std::to_string(d[0]) + ", ключ " + HexOf(d, 1, 5);
        if (n >= 8 && d[7] >= 0) s += ", флаги " + Hex2(d[7]);
        return s;
    }
    if (code == 11 && n == 4 && AllKnown(d, 0, 4)) return "заводской номер " + std::to_string(BigEndian(d, 0));
    return CountedHex(d);
}

// A frame line: "7E LL CC data... CS" with L + 4 bytes.
struct TFrameLine {
    // The command byte exactly as logged; a packed reply keeps its 0x80 bit here.
    int Command = 0;
    std::vector<int> Data;
    // May be kMasked, in which case Check reports the checksum as hidden.
    int Crc = 0;
};

// Tokens are split on spaces only, and each must be a byte or "**". The start, length and command
// bytes must be known, and the token count must equal length plus four. For example, length 3
// needs 7 tokens. A bad token is quoted by at most its first 8 characters.
std::optional<TFrameLine> ParseFrameLine(std::string_view rest, std::string& why) {
    std::vector<int> bytes;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == ' ') ++i;
        if (i >= rest.size()) break;
        std::size_t j = i;
        while (j < rest.size() && rest[j] != ' ') ++j;
        const std::string_view tok = rest.substr(i, j - i);
        const auto b = ParseByte(tok);
        if (!b) {
            why = "неверный байт «" + std::string(tok.substr(0, 8)) + "»";
            return std::nullopt;
        }
        bytes.push_back(*b);
        i = j;
    }
    if (bytes.size() < 4) {
        why = "кадр короче 4 байт";
        return std::nullopt;
    }
    if (bytes[0] != kFrameStart || bytes[1] < 0 || bytes[2] < 0) {
        why = "кадр не начинается с 7E, длины и команды";
        return std::nullopt;
    }
    const auto length = static_cast<std::size_t>(bytes[1]);
    if (bytes.size() != length + 4) {
        why = "в кадре " + std::to_string(bytes.size()) + " байт, а по полю длины " + std::to_string(length + 4);
        return std::nullopt;
    }
    TFrameLine f;
    f.Command = bytes[2];
    f.Data.assign(bytes.begin() + 3, bytes.begin() + 3 + static_cast<std::ptrdiff_t>(length));
    f.Crc = bytes[3 + length];
    return f;
}

// Rebuilds the bytes the checksum covers on the wire: length, command and data. Only the data part
// is passed through XorWithKey, and FrameCrc is then taken over all of them.
std::uint8_t WireCrc(int length, int command, const std::vector<std::uint8_t>& data, const std::uint8_t key[4]) {
    std::vector<std::uint8_t> wire;
    wire.reserve(data.size() + 2);
    wire.push_back(static_cast<std::uint8_t>(length));
    wire.push_back(static_cast<std::uint8_t>(command));
    wire.insert(wire.end(), data.begin(), data.end());
    XorWithKey(wire.data() + 2, data.size(), key);
    return FrameCrc(wire.data(), wire.size());
}

// Consumes log lines in order and keeps running state between them: the last time line, the
// session key, a run of hunted garbage and a start byte whose frame has not yet come. Rows and
// detail_ grow in step through Push. Finish pairs replies with requests and moves the trace out,
// so it is to be called once, after the last Line.
class TBuilder {
public:
    // A note row about the skipped head goes first, so that it stays above every parsed row.
    explicit TBuilder(std::uint64_t skipped) {
        trace_.SkippedBytes = skipped;
        if (skipped > 0) {
            TTraceRow r;
            r.Kind = TTraceKind::Note;
            r.Name = "Начало журнала пропущено";
            r.Fields = std::to_string(skipped) + " байт; строки считаются от места чтения";
            Push(std::move(r));
        }
    }

    // A cut line closes any pending garbage run and start byte and becomes a bad-line row with no
    // text. The order of the tests matters: time and hunt lines leave the pending run open, so
    // consecutive hunted bytes across them form one garbage row. Every other line closes the run
    // first.
    void Line(std::size_t number, std::string_view raw, bool cut) {
        lineNo_ = number;
        if (cut) {
            Flush();
            Bad("строка длиннее " + std::to_string(kMaxLineChars) + " символов", {});
            return;
        }
        std::string converted;
        std::string_view line = Trim(raw);
        if (line.empty()) return;
        // Only invalid UTF-8 is converted, so lines the current program writes pass through
        // unchanged.
        if (!text::IsValidUtf8(line)) {
            // The program of old wrote its logs in the Windows Cyrillic code page.
            converted = text::AnsiToUtf8(line);
            line = converted;
        }
        // A good time line only moves the current time that later rows take. It adds no row of its
        // own.
        if (StartsWith(line, kComLogTimeMark)) {
            const std::string_view rest = Trim(line.substr(std::strlen(kComLogTimeMark)));
            if (const auto ms = ParseTime(rest)) {
                time_ = std::string(rest);
                timeMs_ = *ms;
                return;
            }
            Flush();
            Bad("неверное время", line);
            return;
        }
        if (StartsWith(line, kComLogHuntMark)) {
            Hunt(Trim(line.substr(std::strlen(kComLogHuntMark))));
            return;
        }
        // A request ends any hunt, so a 7E hunted before it is reported as a frame that was not
        // accepted.
        if (StartsWith(line, kComLogSendMark)) {
            Flush();
            Frame(line.substr(std::strlen(kComLogSendMark)), true);
            return;
        }
        // A reply also ends the garbage run, but the pending start is dropped rather than reported
        // as broken.
        if (StartsWith(line, kComLogRecvMark)) {
            FlushGarbage();
            startPending_ = false;  // the start byte hunted for was this frame's
            Frame(line.substr(std::strlen(kComLogRecvMark)), false);
            return;
        }
        Flush();
        // The late mark adds no row. It flags the newest reply row as dropped by the program.
        if (line == kComLogLateMark) {
            for (auto it = trace_.Rows.rbegin(); it != trace_.Rows.rend(); ++it)
                if (it->Kind == TTraceKind::Reply) {
                    it->Faults |= kFaultDropped;
                    break;
                }
            return;
        }
        // The wait mark is trimmed before the comparison, so that the surrounding spaces it may
        // carry do not stop a match.
        const std::string_view wait = Trim(kComLogWaitMark);
        if (StartsWith(line, wait)) {
            TTraceRow r = Row(TTraceKind::Note);
            r.Name = "Ожидание ответа";
            r.Fields = std::string(Trim(line.substr(wait.size())));
            Push(std::move(r));
            return;
        }
        Bad("строка журнала не разобрана", line);
    }

    // Pending runs are flushed before Match so that broken-frame rows take part in the pairing.
    // Fault texts are built only after Match, because Match adds fault bits and details.
    TTrace Finish() {
        Flush();
        Match();
        for (std::size_t i = 0; i < trace_.Rows.size(); ++i) {
            TTraceRow& r = trace_.Rows[i];
            if (r.Kind == TTraceKind::Request || r.Kind == TTraceKind::Reply) ++trace_.Frames;
            if (r.IsFault()) ++trace_.FaultRows;
            r.FaultText = FaultText(r, detail_[i]);
        }
        return std::move(trace_);
    }

private:
    // Stamps the row with the current line and the last time seen. Rows before any good time line
    // carry TimeMs -1, and Match then gives them no delay.
    TTraceRow Row(TTraceKind kind) const {
        TTraceRow r;
        r.Line = lineNo_;
        r.Time = time_;
        r.TimeMs = timeMs_;
        r.Kind = kind;
        return r;
    }

    // Keeps detail_ the same length as Rows. A detail set beforehand goes to exactly the next row
    // pushed and is then cleared.
    void Push(TTraceRow r) {
        trace_.Rows.push_back(std::move(r));
        detail_.push_back(std::move(pendingDetail_));
        pendingDetail_.clear();
    }

    // Shows at most 120 bytes of the line, converted from the old code page when those bytes are
    // not valid UTF-8. Bad lines are marked with an ellipsis when longer.
    void Bad(const std::string& why, std::string_view line) {
        TTraceRow r = Row(TTraceKind::BadLine);
        r.Name = "Строка журнала";
        std::string shown(line.substr(0, 120));
        if (!text::IsValidUtf8(shown)) shown = text::AnsiToUtf8(shown);
        if (line.size() > 120) shown += " …";
        r.Fields = shown;
        r.Faults = kFaultBadLine;
        pendingDetail_ = why;
        Push(std::move(r));
    }

    // A trailing ':' after the byte is dropped. A masked or malformed byte becomes a bad line,
    // after the pending rows are flushed.
    void Hunt(std::string_view rest) {
        if (!rest.empty() && rest.back() == ':') rest.remove_suffix(1);
        rest = Trim(rest);
        const auto b = ParseByte(rest);
        if (!b || *b < 0) {
            Flush();
            Bad("неверный байт", rest);
            return;
        }
        // A start byte already hunted whose frame never reached the log was refused.
        FlushStart();
        // A non-start byte joins the garbage run. The row is stamped by the run's first byte, and
        // at most kMaxHuntBytes are stored, but every byte is counted.
        if (*b != kFrameStart) {
            if (garbage_.empty()) garbageRow_ = Row(TTraceKind::Garbage);
            if (garbage_.size() < kMaxHuntBytes) garbage_.push_back(*b);
            ++garbageCount_;
            return;
        }
        // A start byte closes the garbage run and waits for its frame. If another hunted byte
        // comes first, FlushStart reports this one as refused.
        FlushGarbage();
        startRow_ = Row(TTraceKind::BrokenFrame);
        startPending_ = true;
    }

    // Length is the full count of the run, clamped to INT32_MAX, while Fields lists at most 48 of
    // the stored bytes.
    void FlushGarbage() {
        if (garbageCount_ == 0) return;
        TTraceRow r = std::move(garbageRow_);
        r.Name = "Мусор";
        r.Length = static_cast<int>(std::min<std::size_t>(garbageCount_, INT32_MAX));
        r.Fields = std::to_string(garbageCount_) + " байт: " + HexOf(garbage_, 0, garbage_.size(), kMaxGarbageShown);
        r.Faults = kFaultGarbage;
        Push(std::move(r));
        garbage_.clear();
        garbageCount_ = 0;
    }

    // Turns a start byte whose frame never came into a broken-frame row, stamped where the byte
    // was hunted.
    void FlushStart() {
        if (!startPending_) return;
        startPending_ = false;
        TTraceRow r = std::move(startRow_);
        r.Name = "Начало кадра";
        r.Fields = "7E, дальше кадр не принят";
        r.Faults = kFaultBroken;
        Push(std::move(r));
    }

    void Flush() {
        FlushGarbage();
        FlushStart();
    }

    // A line that does not parse as a frame becomes a bad line, with its mark put back so that the
    // row shows the whole line.
    void Frame(std::string_view rest, bool request) {
        std::string why;
        const auto f = ParseFrameLine(rest, why);
        if (!f) {
            Bad(why, std::string(request ? kComLogSendMark : kComLogRecvMark) + std::string(rest));
            return;
        }
        TTraceRow r = Row(request ? TTraceKind::Request : TTraceKind::Reply);
        r.Command = f->Command;
        r.Length = static_cast<int>(f->Data.size());
        if (request) {
            r.Name = RequestName(f->Command, r.Length);
            r.Fields = RequestFields(f->Command, f->Data);
            // Opening a session and reading the factory number start from the zero key.
            if (f->Command == 3 || f->Command == 11) {
                key_ = {};
                keyKnown_ = true;
            }
        } else {
            r.Name = ReplyName(f->Command);
            r.Fields = ReplyFields(f->Command, f->Data);
        }
        // Check runs before the key update below, so a session-opening reply is checked with the
        // zero key set by its request, and later frames use the key it carries.
        r.Checksum = Check(*f, request);
        if (r.Checksum == TTraceChecksum::Fails) r.Faults |= kFaultChecksum;
        if (!request && (f->Command & 0x7F) == 1) {
            r.Faults |= kFaultError;
            pendingDetail_ = f->Data.size() == 1 && f->Data[0] >= 0 ? MeterErrorText(f->Data[0]) : "Ошибка";
        }
        // The key is taken only when all four key bytes are known; a hidden key leaves the
        // previous one in place.
        if (!request && (f->Command & 0x7F) == 4 && f->Data.size() >= 5 && AllKnown(f->Data, 1, 5)) {
            for (std::size_t i = 0; i < 4; ++i) key_[i] = static_cast<std::uint8_t>(f->Data[1 + i]);
            keyKnown_ = true;
        }
        Push(std::move(r));
    }

    // The logged checksum is the one on the wire, over the packed and encoded data;
    // the log shows the plain data. So the wire form is made again: with the session
    // key the log has shown, once as it is and once packed.
    TTraceChecksum Check(const TFrameLine& f, bool request) const {
        // A hidden checksum or data byte makes the check impossible. Frames with no data are
        // checked with a zero key even when no key is known, since there is nothing for the key to
        // change.
        if (f.Crc < 0 || !AllKnown(f.Data, 0, f.Data.size())) return TTraceChecksum::Hidden;
        std::vector<std::uint8_t> plain(f.Data.size());
        for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(f.Data[i]);
        const std::uint8_t zero[4] = {0, 0, 0, 0};
        if (plain.empty())
            return WireCrc(0, f.Command, plain, zero) == f.Crc ? TTraceChecksum::Holds : TTraceChecksum::Fails;
        if (!keyKnown_) return TTraceChecksum::Unknown;
        if (WireCrc(static_cast<int>(plain.size()), f.Command, plain, key_.data()) == f.Crc)
            return TTraceChecksum::Holds;
        // Second try: the data packed by PackBytes, with the packed length and the command's 0x80
        // bit. A request that matches neither form fails; a reply does too when PackBytes gives no
        // packed form.
        std::array<std::uint8_t, kMaxFrameData> packed{};
        const int k = PackBytes(plain, packed);
        if (k > 0) {
            const std::vector<std::uint8_t> wire(packed.begin(), packed.begin() + k);
            if (WireCrc(k, f.Command | 0x80, wire, key_.data()) == f.Crc) return TTraceChecksum::Holds;
            // A meter may pack its reply in another way than this packer would.
            if (!request) return TTraceChecksum::Unknown;
        }
        return TTraceChecksum::Fails;
    }

    // Which reply answers which request. A meter answers in order, so the pairing
    // keeps order; each reply is given the latest request it can answer, which is
    // the request the program itself was waiting on when it came. A request left
    // over lost its reply; a reply that came after a later request was sent came
    // late; a reply with no request left before it answers none in the log.
    void Match() {
        // requestsBefore[i] counts request rows, resets included, before row i. `requests` holds
        // only the ones that can be answered, in log order.
        auto& rows = trace_.Rows;
        std::vector<std::size_t> requests;
        std::vector<std::size_t> requestsBefore(rows.size() + 1, 0);  // request rows before index i
        for (std::size_t i = 0; i < rows.size(); ++i) {
            requestsBefore[i + 1] = requestsBefore[i] + (rows[i].Kind == TTraceKind::Request ? 1 : 0);
            // A reset is never answered.
            if (rows[i].Kind == TTraceKind::Request && rows[i].Command != 2) requests.push_back(i);
        }
        std::vector<bool> answered(rows.size(), false);
        std::size_t next = requests.size();  // requests[0..next) are still free
        // Walks backwards, so later replies claim later requests first and each request goes to at
        // most one reply. Traced for request A, request B, reply X, reply Y: Y takes B, and X
        // takes A.
        for (std::size_t p = rows.size(); p-- > 0;) {
            const TTraceKind k = rows[p].Kind;
            if (k != TTraceKind::Reply && k != TTraceKind::BrokenFrame) continue;
            while (next > 0 && requests[next - 1] > p) --next;
            // With no free request left, a reply is stray. A broken frame simply stays unpaired.
            if (next == 0) {
                if (k == TTraceKind::Reply) rows[p].Faults |= kFaultStray;
                continue;
            }
            const std::size_t r = requests[--next];
            answered[r] = true;
            TTraceRow& reply = rows[p];
            reply.AnswersRow = r;
            if (rows[r].TimeMs >= 0 && reply.TimeMs >= 0) reply.DelayMs = reply.TimeMs - rows[r].TimeMs;
            // Counts request rows strictly between the request and its reply. In the trace above,
            // X has B between it and A (2 - 1 = 1), so X is late.
            if (requestsBefore[p] - requestsBefore[r + 1] > 0) reply.Faults |= kFaultLate;
            // An error reply answers any request, so only good replies are tested for fit. A
            // request whose fit is unknown is never flagged.
            if (k == TTraceKind::Reply && !(reply.Faults & kFaultError)) {
                const auto fits = ReplyFits(rows[r].Command, rows[r].Length, reply.Command);
                if (fits && !*fits) {
                    reply.Faults |= kFaultWrongReply;
                    detail_[p] = "команда " + std::to_string(reply.Command) + ", ожидалась " +
                                 ExpectedReplyText(rows[r].Command, rows[r].Length);
                }
            }
        }
        // Second pass: RequestCommand is what the command filter compares. A request gets its own
        // code and a paired row gets its request's code. Notes, garbage and stray rows get the
        // last request before them, or -1 before any. Resets are never marked lost.
        int lastRequest = -1;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            TTraceRow& row = rows[i];
            if (row.Kind == TTraceKind::Request) {
                lastRequest = row.Command;
                row.RequestCommand = row.Command;
                if (row.Command != 2 && !answered[i]) row.Faults |= kFaultLost;
            } else if (row.AnswersRow != SIZE_MAX) {
                row.RequestCommand = rows[row.AnswersRow].Command;
            } else if (row.Kind != TTraceKind::BadLine) {
                row.RequestCommand = lastRequest;
            }
        }
    }

    // Joins the texts of every set bit in a fixed order, separated by "; ". The single detail
    // string serves whichever of the bad-line, error or wrong-reply texts applies.
    static std::string FaultText(const TTraceRow& r, const std::string& detail) {
        if (r.Faults == 0) return {};
        std::vector<std::string> parts;
        if (r.Faults & kFaultBadLine) parts.push_back("Строка журнала не разобрана: " + detail);
        if (r.Faults & kFaultGarbage) parts.push_back("Мусор на линии: байты вне кадра");
        if (r.Faults & kFaultBroken) parts.push_back("Кадр не принят: оборван или неверная контрольная сумма");
        if (r.Faults & kFaultLost) parts.push_back("Ответ не получен");
        if (r.Faults & kFaultError) parts.push_back("Ошибка счетчика: " + detail);
        if (r.Faults & kFaultWrongReply) parts.push_back("Ответ не подходит к запросу: " + detail);
        if (r.Faults & kFaultChecksum) parts.push_back("Контрольная сумма не сходится");
        if (r.Faults & kFaultLate) parts.push_back("Ответ запоздал: пришел после следующего запроса");
        if (r.Faults & kFaultDropped) parts.push_back("Отброшен программой как запоздавший");
        if (r.Faults & kFaultStray) parts.push_back("Ответ без запроса");
        std::string s;
        for (const auto& p : parts) s += (s.empty() ? "" : "; ") + p;
        return s;
    }

    TTrace trace_;
    std::vector<std::string> detail_;  // per row: what a fault text needs to say more
    // Detail for the next row pushed; Push hands it over and clears it.
    std::string pendingDetail_;
    std::size_t lineNo_ = 0;
    // Text of the last good time line; rows take it as their time.
    std::string time_;
    // -1 until the first good time line.
    std::int64_t timeMs_ = -1;
    // The session key for checksums: zero after request 3 or 11, and then the one a
    // session-opening reply carried.
    std::array<std::uint8_t, 4> key_{};
    bool keyKnown_ = false;
    // At most kMaxHuntBytes of the current run; garbageCount_ counts all of its bytes.
    std::vector<int> garbage_;
    std::size_t garbageCount_ = 0;
    // Stamped with the line and time of the run's first byte.
    TTraceRow garbageRow_;
    // True while a hunted start byte waits for its frame; startRow_ is stamped at that byte.
    bool startPending_ = false;
    TTraceRow startRow_;
};

// Lines are numbered from 1 at the start of `text`, which after a skipped head is where reading
// began. A last line without '\n' is still read, and a final '\n' adds no empty line. Overlong
// lines pass their first kMaxLineChars with the cut flag set.
TTrace Parse(std::string_view text, std::uint64_t skipped) {
    TBuilder b(skipped);
    std::size_t number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        ++number;
        const std::string_view line = text.substr(at, end - at);
        b.Line(number, line.substr(0, kMaxLineChars), line.size() > kMaxLineChars);
        at = end + 1;
    }
    return b.Finish();
}

}  // namespace

// Codes 14, 16, 17 and 18 are named by whether the request carries data: without data they are
// reads, with data they are settings.
std::string RequestName(int command, int length) {
    switch (command) {
        case 2: return "Сброс сеансов";
        case 3: return "Открытие сеанса";
        case 5: return "Закрытие сеанса";
        case 6: return "Чтение области";
        case 7: return "Чтение даты и времени";
        case 8: return "Запись даты и времени";
        case 9: return "Запись области";
        case 11: return "Чтение заводского номера";
        case 13: return "Измерения";
        case 14: return length == 0 ? "Мгновенные измерения" : "Управление";
        case 15: return "Мощность";
        case 16: return length == 0 ? "Напряжения" : "Оптопорт";
        case 17: return length == 0 ? "Токи" : "Точность";
        case 18: return length == 0 ? "Потребление" : "Валюта";
        case 20: return "Потребление по минутам";
        case 127: return "Управление каналами";
        default: return "Команда " + std::to_string(command);
    }
}

// Parses a whole text with nothing skipped, so no note row is added.
TTrace ParseComLog(std::string_view text) { return Parse(text, 0); }

// stat comes first so that anything other than a regular file is refused before it is opened. Only
// the last maxBytes are read. For example, a size of 1000 with maxBytes 600 seeks to 400.
std::optional<TTrace> ReadComLog(const std::string& path, std::string& error, std::uint64_t maxBytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "Не удалось открыть журнал обмена «" + path + "»: " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "Журнал обмена «" + path + "» не является файлом";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Не удалось открыть журнал обмена «" + path + "»";
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t skipped = 0;
    if (size > maxBytes) {
        skipped = size - maxBytes;
        in.seekg(static_cast<std::streamoff>(skipped));
    }
    std::string text;
    text.resize(static_cast<std::size_t>(std::min(size, maxBytes)));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        error = "Ошибка чтения журнала обмена «" + path + "»";
        return std::nullopt;
    }
    // The length read is kept, not the size from stat, in case the file has changed in between.
    text.resize(static_cast<std::size_t>(in.gcount()));
    // The part of a line before the first '\n' is dropped and added to `skipped`. With the first
    // '\n' at 25, the cut is 26 and skipped becomes 426. A text with no '\n' is dropped whole.
    if (skipped > 0) {
        // Reading starts at a line of its own.
        const auto nl = text.find('\n');
        const std::size_t cut = nl == std::string::npos ? text.size() : nl + 1;
        skipped += cut;
        text.erase(0, cut);
    }
    return Parse(text, skipped);
}

// Built once. This order is the order of cells in TraceCells; each entry pairs a column with an
// identifier and a Russian heading.
const std::vector<TTraceColumnInfo>& TraceColumns() {
    static const std::vector<TTraceColumnInfo> columns = {
        {TTraceColumn::Line, "line", "Строка"},
        {TTraceColumn::Time, "time", "Время"},
        {TTraceColumn::Direction, "direction", "Направление"},
        {TTraceColumn::Code, "code", "Код"},
        {TTraceColumn::Command, "command", "Команда"},
        {TTraceColumn::Length, "length", "Длина"},
        {TTraceColumn::Fields, "fields", "Содержание"},
        {TTraceColumn::Checksum, "checksum", "КС"},
        {TTraceColumn::Delay, "delay_ms", "Ответ через, мс"},
        {TTraceColumn::Fault, "fault", "Замечание"},
    };
    return columns;
}

// Zero or negative numbers give empty cells, as does a zero line. Direction is empty for notes and
// bad lines, and the checksum is empty when the row has none.
std::string TraceCell(const TTraceRow& row, TTraceColumn column) {
    switch (column) {
        case TTraceColumn::Line: return row.Line > 0 ? std::to_string(row.Line) : std::string();
        case TTraceColumn::Time: return row.Time;
        case TTraceColumn::Direction:
            switch (row.Kind) {
                case TTraceKind::Request: return "ПК → счетчик";
                case TTraceKind::Reply:
                case TTraceKind::Garbage:
                case TTraceKind::BrokenFrame: return "счетчик → ПК";
                default: return {};
            }
        case TTraceColumn::Code: return row.Command >= 0 ? std::to_string(row.Command) : std::string();
        case TTraceColumn::Command: return row.Name;
        case TTraceColumn::Length: return row.Length >= 0 ? std::to_string(row.Length) : std::string();
        case TTraceColumn::Fields: return row.Fields;
        case TTraceColumn::Checksum:
            switch (row.Checksum) {
                case TTraceChecksum::Holds: return "да";
                case TTraceChecksum::Fails: return "нет";
                case TTraceChecksum::Hidden: return "скрыта";
                case TTraceChecksum::Unknown: return "?";
                case TTraceChecksum::None: return {};
            }
            return {};
        case TTraceColumn::Delay: return row.DelayMs >= 0 ? std::to_string(row.DelayMs) : std::string();
        case TTraceColumn::Fault: return row.FaultText;
    }
    return {};
}

// One cell per column, in TraceColumns order.
std::vector<std::string> TraceCells(const TTraceRow& row) {
    std::vector<std::string> cells;
    cells.reserve(TraceColumns().size());
    for (const TTraceColumnInfo& c : TraceColumns()) cells.push_back(TraceCell(row, c.Column));
    return cells;
}

// A command filter of -1 or below passes every row. Otherwise a reply passes under its request's
// command, because RequestCommand is compared.
bool RowPasses(const TTraceRow& row, const TTraceFilter& filter) {
    if (filter.FaultsOnly && !row.IsFault()) return false;
    if (filter.Command >= 0 && row.RequestCommand != filter.Command) return false;
    return true;
}

// Codes come out in ascending order through std::map, each with its distinct names in first-seen
// order. For example, code 14 seen with and without data gives "14 — Мгновенные измерения,
// Управление".
std::vector<std::pair<int, std::string>> TraceCommands(const TTrace& trace) {
    std::map<int, std::vector<std::string>> names;
    for (const TTraceRow& r : trace.Rows) {
        if (r.Kind != TTraceKind::Request) continue;
        auto& list = names[r.Command];
        if (std::find(list.begin(), list.end(), r.Name) == list.end()) list.push_back(r.Name);
    }
    std::vector<std::pair<int, std::string>> out;
    for (const auto& [code, list] : names) {
        std::string text = std::to_string(code) + " — ";
        for (std::size_t i = 0; i < list.size(); ++i) text += (i ? ", " : "") + list[i];
        out.emplace_back(code, text);
    }
    return out;
}

// Counts each fault bit from 1 up to kFaultBadLine over all rows. A row with two faults counts
// under both, so the detail counts can add up to more than FaultRows. Only nonzero counts are
// listed, in the table's order.
std::string TraceSummary(const TTrace& trace) {
    std::map<unsigned, std::size_t> counts;
    for (const TTraceRow& r : trace.Rows)
        for (unsigned bit = 1; bit <= kFaultBadLine; bit <<= 1)
            if (r.Faults & bit) ++counts[bit];
    static const std::pair<unsigned, const char*> names[] = {
        {kFaultGarbage, "мусор"},         {kFaultBroken, "кадр не принят"},
        {kFaultLost, "нет ответа"},       {kFaultLate, "ответ запоздал"},
        {kFaultDropped, "отброшен"},      {kFaultStray, "ответ без запроса"},
        {kFaultError, "ошибка счетчика"}, {kFaultWrongReply, "чужой ответ"},
        {kFaultChecksum, "КС не сходится"}, {kFaultBadLine, "строка не разобрана"},
    };
    std::string s = "Кадров: " + std::to_string(trace.Frames) + ", замечаний: " + std::to_string(trace.FaultRows);
    std::string detail;
    for (const auto& [bit, name] : names)
        if (counts[bit] > 0) detail += (detail.empty() ? "" : ", ") + std::string(name) + ": " + std::to_string(counts[bit]);
    if (!detail.empty()) s += " (" + detail + ")";
    return s;
}

}  // namespace linktrace
