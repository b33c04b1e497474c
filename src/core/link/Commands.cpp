// Single meter commands: factory number, clock, currency, precision, control codes,
// optical port, channels; and the job skeleton that wraps them in a session.
#include "link/CounterSeance.h"
#include "shell/MeterVersion.h"
#include "link/LinkInternal.h"

#include "shell/JobContext.h"
#include "shell/Text.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace {

TClockLayout ClockLayout(int version) { return MeterVersion(version).Clock; }

std::uint8_t Byte(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

// The three clock layouts differ in field order and in how the year is split: SecondFirst splits
// it in decimal, so 2024 goes out as 24 then 20, while the weekday-first layouts split it in
// binary, 2024 = 0x07E8 giving E8, 07 (little) or 07, E8 (big). Any other layout is sent like the
// big-year one.
std::array<std::uint8_t, 8> BuildDateTime(int version, const TMeterDateTime& dt) {
    switch (ClockLayout(version)) {
        case TClockLayout::SecondFirst:
            return {Byte(dt.Second), Byte(dt.Minute), Byte(dt.Hour), Byte(dt.Weekday),
                    Byte(dt.Day),    Byte(dt.Month),  Byte(dt.Year % 100), Byte(dt.Year / 100)};
        case TClockLayout::WeekdayFirstLittleYear:
            return {Byte(dt.Weekday), Byte(dt.Day),  Byte(dt.Month),  Byte(dt.Year),
                    Byte(dt.Year >> 8), Byte(dt.Hour), Byte(dt.Minute), Byte(dt.Second)};
        case TClockLayout::WeekdayFirstBigYear:
        default:
            return {Byte(dt.Weekday), Byte(dt.Day), Byte(dt.Month), Byte(dt.Year >> 8),
                    Byte(dt.Year),    Byte(dt.Hour), Byte(dt.Minute), Byte(dt.Second)};
    }
}

// Reads exactly eight bytes from r with the same layouts as BuildDateTime, so both must get the
// same version; for SecondFirst r[6] = 24 and r[7] = 20 give 2024. A layout outside the three
// cases leaves the TMeterDateTime defaults.
TMeterDateTime DecodeDateTime(int version, const std::uint8_t* r) {
    TMeterDateTime dt;
    switch (ClockLayout(version)) {
        case TClockLayout::SecondFirst:
            dt.Second = r[0]; dt.Minute = r[1]; dt.Hour = r[2]; dt.Weekday = r[3];
            dt.Day = r[4]; dt.Month = r[5]; dt.Year = r[7] * 100 + r[6];
            break;
        case TClockLayout::WeekdayFirstLittleYear:
            dt.Weekday = r[0]; dt.Day = r[1]; dt.Month = r[2]; dt.Year = r[3] | (r[4] << 8);
            dt.Hour = r[5]; dt.Minute = r[6]; dt.Second = r[7];
            break;
        case TClockLayout::WeekdayFirstBigYear:
            dt.Weekday = r[0]; dt.Day = r[1]; dt.Month = r[2]; dt.Year = (r[3] << 8) | r[4];
            dt.Hour = r[5]; dt.Minute = r[6]; dt.Second = r[7];
            break;
    }
    return dt;
}

// Each field is zero-padded to its width, so day 5, month 3, 9:07:00 gives "05.03.2024 09:07:00";
// larger values simply widen the text.
std::string FormatMeterDateTime(const TMeterDateTime& dt) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2d.%.2d.%.4d %.2d:%.2d:%.2d", dt.Day, dt.Month, dt.Year, dt.Hour, dt.Minute,
                  dt.Second);
    return text;
}

TMeterDateTime LocalDateTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    TMeterDateTime dt;
    dt.Year = tm.tm_year + 1900;
    dt.Month = tm.tm_mon + 1;
    dt.Day = tm.tm_mday;
    dt.Hour = tm.tm_hour;
    dt.Minute = tm.tm_min;
    dt.Second = tm.tm_sec;
    // Sunday (tm_wday 0) becomes (0 + 6) % 7 = 6 and Monday (1) becomes 0.
    dt.Weekday = (tm.tm_wday + 6) % 7;  // tm counts from Sunday, the meter from Monday
    return dt;
}

// Mode 0 always sets the low bits 0x07 and sets bit 4 + i for each switch i that is on: switches 0
// and 2 on give 0x07 | 0x10 | 0x40 = 0x57. Modes 1 to 4 put the channel index Mode - 1 in the low
// bits, with 0x08 when that channel's switch is on: Mode 3 with Switches[2] on gives 0x0A, off
// gives 0x02. Any other mode sends 0x00.
std::uint8_t ChannelFlags(const TChannelSettings& s) {
    switch (s.Mode) {
        case 0: {
            std::uint8_t flags = 0x07;
            for (int i = 0; i < 4; ++i)
                if (s.Switches[static_cast<std::size_t>(i)]) flags |= static_cast<std::uint8_t>(0x10 << i);
            return flags;
        }
        case 1: case 2: case 3: case 4: {
            const auto channel = static_cast<std::uint8_t>(s.Mode - 1);
            return s.Switches[channel] ? static_cast<std::uint8_t>(0x08 | channel) : channel;
        }
        default:
            return 0x00;
    }
}

// A byte cast to TControlCode outside the listed codes gets an empty label.
std::string ControlStepText(TControlCode code) {
    switch (code) {
        case TControlCode::ContactorOff: return "Выключение контактора";
        case TControlCode::ContactorRelease: return "Освобождение контактора";
        case TControlCode::CardSupport: return "Установка поддержки карты";
        case TControlCode::Channel1On: return "Включение канала 1";
        case TControlCode::Channel1Off: return "Выключение канала 1";
        case TControlCode::Channel2On: return "Включение канала 2";
        case TControlCode::Channel2Off: return "Выключение канала 2";
    }
    return {};
}

// Only the first three bytes of the converted text are kept; a text that converts to fewer bytes
// leaves the rest as zero bytes.
std::array<std::uint8_t, 3> CurrencyBytes(const std::string& utf8Text) {
    const std::string ansi = text::Utf8ToAnsi(utf8Text);
    std::array<std::uint8_t, 3> out{};
    for (std::size_t i = 0; i < out.size() && i < ansi.size(); ++i) out[i] = static_cast<std::uint8_t>(ansi[i]);
    return out;
}

std::string CommandFailureText(const std::string& errorText) { return "Произошла ошибка : " + errorText; }

// The whole text must be a decimal integer: leading spaces, a plus sign, trailing characters or a
// value beyond long long give 0. Negative and large values wrap to 16 bits, so "-1" gives 0xFFFF
// and "70000" gives 4464.
std::uint16_t PasswordFromText(const std::string& text) {
    long long value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned long long>(value) & 0xFFFF);
}

// --- commands -----------------------------------------------------------------

bool TCounterSeance::ReadFactoryNumber() {
    // A cancelled job returns true so the cancel is not reported as a command failure;
    // RunCommandJob asks Cancelled() on its own.
    if (Cancelled()) return true;
    TransportPurge();
    // This command runs in FactoryNumberJob without OpenSeance, so any key left from an earlier
    // session is cleared before the frame is built.
    SessionKey = {};
    TExchange ex;
    ex.Command = 11;
    ex.Accept = [](const TCounterSeance& s) {
        return s.ReplyLength() == 4 && s.ReplyCommand() == 11 ? TReplyVerdict::Accept : TReplyVerdict::Reject;
    };
    // One attempt waiting up to 6000 ms for the first byte, which is why the job's step label says
    // about 6 seconds.
    ex.FirstByteTimeout = 6000;
    ex.Attempts = 1;
    ex.ShowAttempts = false;
    if (!ExchangeWithRetries(ex)) return false;
    const std::uint8_t* d = ReplyData();
    // The four reply bytes are big-endian: 00 01 E2 40 gives 123456.
    ZNumber = (std::uint32_t{d[0]} << 24) | (std::uint32_t{d[1]} << 16) | (std::uint32_t{d[2]} << 8) | d[3];
    return true;
}

bool TCounterSeance::ReadDateTime() {
    if (Cancelled()) return true;
    TransportPurge();
    TExchange ex;
    ex.Command = 7;
    ex.Accept = [](const TCounterSeance& s) {
        return s.ReplyLength() == 8 && s.ReplyCommand() == 7 ? TReplyVerdict::Accept : TReplyVerdict::Reject;
    };
    ex.FirstByteTimeout = 4000;
    ex.Attempts = 1;
    ex.ShowAttempts = false;
    if (!ExchangeWithRetries(ex)) return false;
    // The raw record is kept; ReadClockJob decodes it after the session closes, using VersionID.
    std::copy(ReplyData(), ReplyData() + 8, MeterDateTime.begin());
    return true;
}

namespace {
// An acknowledgement is an empty reply carrying command 0; every setting command below accepts
// only that.
bool IsAcknowledgement(const TCounterSeance& s) { return s.ReplyLength() == 0 && s.ReplyCommand() == 0; }
}  // namespace

// Command 8 with the eight-byte record in this meter's layout, waiting ReplyDelay() for the first
// byte, with SimpleExchange's default of five attempts.
bool TCounterSeance::WriteDateTime(const TMeterDateTime& dt) {
    const auto record = BuildDateTime(VersionID, dt);
    return SimpleExchange(
        8, record.size(), [&record](std::uint8_t* data) { std::copy(record.begin(), record.end(), data); },
        IsAcknowledgement, ReplyDelay());
}

bool TCounterSeance::SetDateTime() {
    if (Cancelled()) return true;
    Job().SetStepText("Установка даты и времени в счетчике");
    // The PC clock is read at this moment, so the time sent is as fresh as possible; the overall
    // bar moves only after the meter acknowledges.
    if (!WriteDateTime(LocalDateTimeNow())) return false;
    linkdetail::AdvanceOverall(Job());
    return true;
}

bool TCounterSeance::SetCurrency() {
    if (Cancelled()) return true;
    Job().SetStepText("Изменение вида валюты в счетчике");
    const auto bytes = CurrencyBytes(CurrencyCode);
    if (!SimpleExchange(
            18, bytes.size(), [&bytes](std::uint8_t* data) { std::copy(bytes.begin(), bytes.end(), data); },
            IsAcknowledgement, ReplyDelay()))
        return false;
    linkdetail::AdvanceOverall(Job());
    return true;
}

bool TCounterSeance::SetPrecision() {
    if (Cancelled()) return true;
    Job().SetStepText("Изменение точности в счетчике");
    // Built by hand rather than through SimpleExchange so that BeforeReceive can log the wait
    // before each reply; Attempts and ShowAttempts keep their defaults.
    TExchange ex;
    ex.Command = 17;
    ex.Length = 1;
    // Build reads PrecisionCode at every attempt, since sending transforms the frame in place.
    ex.Build = [this](std::uint8_t* data) { data[0] = PrecisionCode; };
    ex.Accept = [](const TCounterSeance& s) {
        return IsAcknowledgement(s) ? TReplyVerdict::Accept : TReplyVerdict::Reject;
    };
    ex.FirstByteTimeout = ReplyDelay();
    ex.BeforeReceive = [this] {
        WriteComLog("Ожидаем прихода ответа со счетчика " + std::to_string(ReplyDelay()) + " мс");
    };
    if (!ExchangeWithRetries(ex)) return false;
    linkdetail::AdvanceOverall(Job());
    return true;
}

bool TCounterSeance::SendControl(TControlCode code) {
    if (Cancelled()) return true;
    Job().SetStepText(ControlStepText(code));
    const auto byte = static_cast<std::uint8_t>(code);
    if (!SimpleExchange(14, 1, [byte](std::uint8_t* data) { data[0] = byte; }, IsAcknowledgement, ReplyDelay()))
        return false;
    linkdetail::AdvanceOverall(Job());
    return true;
}

bool TCounterSeance::SetOptoPort(bool enable) {
    if (Cancelled()) return true;
    Job().SetStepText(enable ? "Разрешение оптопорта" : "Запрещение оптопорта");
    // Enabling sends 0 and disabling sends 1.
    const std::uint8_t byte = enable ? 0 : 1;
    if (!SimpleExchange(16, 1, [byte](std::uint8_t* data) { data[0] = byte; }, IsAcknowledgement, ReplyDelay()))
        return false;
    linkdetail::AdvanceOverall(Job());
    return true;
}

bool TCounterSeance::ManageChannels() {
    if (Cancelled()) return true;
    static const char* const kFirstLabels[] = {"Управление всеми каналами", "Управление 1-м каналом",
                                               "Управление 2-м каналом", "Управление 3-м каналом",
                                               "Управление 4-м каналом"};
    JobContext& job = Job();
    // The bound keeps the index inside the five labels; a larger mode shows only the general label
    // and ChannelFlags sends 0x00.
    if (ChannelSettings.Mode <= 4) {
        job.SetStepText(kFirstLabels[ChannelSettings.Mode]);
        // Pumping lets the mode's label appear before the general label replaces it.
        job.Pump();
    }
    job.SetStepText("Управление каналами");
    const std::uint8_t flags = ChannelFlags(ChannelSettings);
    if (!SimpleExchange(127, 1, [flags](std::uint8_t* data) { data[0] = flags; }, IsAcknowledgement, ReplyDelay()))
        return false;
    linkdetail::AdvanceOverall(Job());
    return true;
}

// --- jobs ---------------------------------------------------------------------

TOutcome TCounterSeance::RunCommandJob(JobContext& job, const std::function<bool()>& commands, int overallMax) {
    TBinding bound(*this, job);
    // The error text is cleared and the line purged before the cancel check, so even a cancelled
    // job leaves no message or stale bytes from an earlier job.
    ErrorText.clear();
    TransportPurge();
    if (Cancelled()) return TOutcome::CancelledByUser();
    job.SetOverall(0, overallMax);
    // The preparation hook is optional; when it fails, no session is opened and its ErrorText is
    // returned.
    if (PrepareCommandJob && !PrepareCommandJob()) return TOutcome::Of(false, job, ErrorText);
    if (!OpenSeance()) return TOutcome::Of(false, job, ErrorText);
    if (!commands()) {
        // The meter is told the session is over; the user reads why the command failed.
        if (!Cancelled()) {
            // CloseSeance may overwrite ErrorText, so the command's reason is saved and put back;
            // after a cancel, no close is sent.
            const std::string reason = ErrorText;
            CloseSeance();
            ErrorText = reason;
        }
        return TOutcome::Of(false, job, ErrorText);
    }
    CloseSeance();
    return TOutcome::Of(true, job, ErrorText);
}

// Unlike RunCommandJob, this job opens no session: the factory number is read on its own.
TOutcome TCounterSeance::FactoryNumberJob(JobContext& job) {
    TBinding bound(*this, job);
    ErrorText.clear();
    TransportPurge();
    if (Cancelled()) return TOutcome::CancelledByUser();
    job.SetOverall(0, 1);
    job.SetStepText("Получение заводского номера (около 6 сек.)...");
    if (!ReadFactoryNumber()) return TOutcome::Of(false, job, ErrorText);
    // The bar is filled only when the read really finished, not after a cancel.
    if (!Cancelled()) job.SetOverall(1, 1);
    return TOutcome::Of(true, job, ErrorText);
}

TOutcome TCounterSeance::ReadClockJob(JobContext& job) {
    // One command, so the overall bar has one step.
    TOutcome outcome = RunCommandJob(job, [this] { return ReadDateTime(); }, 1);
    // Decoded only on success, with the VersionID in effect after the session.
    if (outcome.Succeeded()) MeterDateTimeText = FormatMeterDateTime(DecodeDateTime(VersionID, MeterDateTime.data()));
    return outcome;
}

TOutcome TCounterSeance::CardSupportJob(JobContext& job) {
    // The && skips the clock write when the control code fails; after a cancel the first step
    // returns true and SetDateTime returns at once on its own cancel check.
    return RunCommandJob(job, [this] { return SendControl(TControlCode::CardSupport) && SetDateTime(); });
}
