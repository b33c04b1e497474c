// One request and its reply: sending, the hunt for the reply, the retries.
#include "link/CounterSeance.h"
#include "link/LinkInternal.h"
#include "link/LinkStats.h"

#include "link/ComPort.h"
#include "shell/Clock.h"
#include "shell/JobContext.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/prctl.h>

using linkdetail::HexList;

namespace {
// The waits of a session run on its line's clock.
TWaitClock& ClockOf(const TCounterSeance& s) {
    TWaitClock* clock = s.Transport ? s.Transport->Clock() : nullptr;
    return clock ? *clock : SteadyWaitClock();
}

// How long the line stays quiet before a request: the meter's receiver needs it.
constexpr std::chrono::milliseconds kQuietBeforeRequest{1};

// Sleeps until `until` on the monotonic clock. A sleep ends late by the kernel's
// timer slack (50 µs by default) and by however long the processor takes to wake
// (100 to 200 µs on an idle machine): at 115200 Bd that is up to 1 % of every
// exchange. So the thread sleeps without slack to a little before `until` and
// waits out the rest awake; that costs at most kAwakeBeforeRequest of processor
// time per request.
constexpr std::chrono::microseconds kAwakeBeforeRequest{200};

void SleepUntilOnTime(MonoClock::time_point until) {
    const auto wakeAt = until - kAwakeBeforeRequest;
    if (MonoClock::now() < wakeAt) {
        const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        if (slack > 1) (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wakeAt.time_since_epoch()).count();
        timespec at{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        if (slack > 1) (void)::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
    }
    while (MonoClock::now() < until) {
    }
}

// The pause before a request, on the line's clock. On the steady clock the line has
// been quiet since `quietSince` (the last byte either way), so the time taken by the
// last reply's decoding already counts. A clock of its own (a fake line) is told
// the whole pause.
void PauseBeforeRequest(TWaitClock& clock, MonoClock::time_point quietSince) {
    if (&clock == &SteadyWaitClock()) {
        SleepUntilOnTime(std::min(quietSince, MonoClock::now()) + kQuietBeforeRequest);
        return;
    }
    clock.SleepFor(kQuietBeforeRequest);
}
}  // namespace

namespace linkdetail {

std::string WithoutAttemptSuffix(const std::string& text) {
    static const std::string kOpen = " (Попытка ";
    static const std::string kClose = ")...";
    const auto pos = text.rfind(kOpen);
    if (pos == std::string::npos) return text;
    if (text.size() < kClose.size() || text.compare(text.size() - kClose.size(), kClose.size(), kClose) != 0)
        return text;
    for (std::size_t i = pos + kOpen.size(); i < text.size() - kClose.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return text;
    return text.substr(0, pos);
}

}  // namespace linkdetail

bool TCounterSeance::UsesPacking() const { return VersionUsesPacking(VersionID); }

bool TCounterSeance::TransportWrite(const std::uint8_t* buffer, std::size_t count) {
    BytesSent += count;
    if (Transport) return Transport->Write(buffer, count);
    if (Port) return Port->Write(buffer, count, Job());
    return true;
}

bool TCounterSeance::TransportReadByte(std::uint16_t timeoutMs, std::uint8_t& byte) {
    bool failed = true;
    if (Transport) failed = Transport->ReadByte(timeoutMs, byte, Job());
    else if (Port) failed = Port->ReadByte(timeoutMs, byte, Job());
    if (!failed) {
        ++BytesReceived;
        lastByteAt_ = ClockOf(*this).Now();
    }
    return failed;
}

void TCounterSeance::TransportPurge() {
    purgedAt_ = ClockOf(*this).Now();
    if (Transport) Transport->Purge();
    else if (Port) Port->Purge();
}

std::uint16_t TCounterSeance::ReplyDelay() const { return linkdetail::ConfiguredDelay(); }

void TCounterSeance::SendFrame(std::uint8_t command, std::size_t length, std::size_t maskFrom, std::size_t maskTo) {
    TLinkStats& stats = LinkStats();
    const auto pauseFrom = MonoClock::now();
    // Quiet since the last reply's last byte; a request that got no byte yet (the
    // first, or one after a time-out) pauses from now.
    const auto quietSince = lastByteAt_ > lastRequestAt_ ? std::max(lastByteAt_, purgedAt_) : MonoClock::time_point::max();
    PauseBeforeRequest(ClockOf(*this), quietSince);
    stats.InPause += MonoClock::now() - pauseFrom;
    length = std::min(length, kMaxFrameData);
    maskTo = std::min(maskTo, length);
    const bool masked = maskFrom < maskTo;
    std::uint8_t* frame = TransmitBuffer.data();
    frame[0] = kFrameStart;
    frame[1] = static_cast<std::uint8_t>(length);
    frame[2] = command;
    const bool logging = linkdetail::LoggingOn();
    std::string line;
    if (logging) {
        line = "Send >> " + HexList(frame, length + 3);
        // Each byte is three characters of the list, after the 8 of "Send >> ".
        for (std::size_t i = 3 + maskFrom; masked && i < 3 + maskTo; ++i) line.replace(8 + 3 * i + 1, 2, "**");
    }
    const std::size_t total = FinishRequestFrame(frame, UsesPacking(), SessionKey.data());
    // The line shows the plain request and the checksum that actually went out. The
    // checksum of a request with secrets stays hidden too: with the session key (in
    // the open reply's line) it would give a 16-bit password away by trial.
    if (logging) WriteComLog(line + (masked ? std::string(" **") : HexList(frame + total - 1, 1)));
    // A failed write shows up as a missing reply.
    const auto writeFrom = MonoClock::now();
    (void)TransportWrite(frame, total);
    ++stats.Requests;
    stats.InWrite += MonoClock::now() - writeFrom;
}

void TCounterSeance::SettleLine() {
    // Replies owed to earlier requests: a meter answers in order, so once the line
    // has been quiet for a reply time-out after the last request and the last byte,
    // nothing more is coming. Waiting ends as soon as every owed reply has come, so a
    // line that lost nothing costs no time here.
    const auto delay = std::chrono::milliseconds(ReplyDelay());
    TWaitClock& clock = ClockOf(*this);
    const auto hardEnd = clock.Now() + 2 * delay;
    const std::uint64_t startBytes = BytesReceived;
    while (owedReplies_ > 0 && !Cancelled()) {
        const auto now = clock.Now();
        const auto quietEnd = std::max(lastRequestAt_, lastByteAt_) + delay;
        const auto until = std::min(quietEnd, hardEnd);
        if (now >= until || BytesReceived - startBytes >= static_cast<std::uint64_t>(kMaxSettleBytes)) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        const std::uint64_t before = BytesReceived;
        if (ReceiveFrame(static_cast<std::uint16_t>(std::clamp<long long>(left, 1, 65535))) == 0) {
            WriteComLog("Отброшен запоздавший ответ счетчика");
            continue;
        }
        if (BytesReceived == before) break;  // silence all along: nothing more is coming
    }
    owedReplies_ = 0;
    // Whatever else has already arrived (noise, a duplicate) belongs to no request.
    std::uint8_t b = 0;
    for (int dropped = 0; dropped < kMaxSettleBytes && !Cancelled() && !TransportReadByte(0, b); ++dropped) {
    }
}

int TCounterSeance::ReceiveFrame(std::uint16_t firstByteTimeout) {
    std::uint8_t* frame = ReceiveBuffer.data();
    const bool logging = linkdetail::LoggingOn();

    // Hunt for the start byte, bounded in time and in bytes so that a line full of
    // noise ends like a silent one.
    TWaitClock& clock = ClockOf(*this);
    const auto deadline = clock.Now() + std::chrono::milliseconds(firstByteTimeout);
    const auto huntFrom = MonoClock::now();
    std::uint8_t b = 0;
    for (int hunted = 0;; ++hunted) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.Now()).count();
        if (left <= 0 || hunted >= kMaxHuntBytes) return -1;
        if (TransportReadByte(static_cast<std::uint16_t>(std::min<long long>(left, 65535)), b)) return -1;
        if (logging) {
            char text[48];
            std::snprintf(text, sizeof text, "Получен байт %X: ", b);
            WriteComLog(text);
        }
        if (b == kFrameStart) break;
    }
    frame[0] = kFrameStart;
    const auto frameFrom = MonoClock::now();

    const std::uint16_t delay = ReplyDelay();
    if (TransportReadByte(delay, frame[1])) return -1;
    if (TransportReadByte(delay, frame[2])) return -1;
    const std::size_t length = frame[1];
    for (std::size_t i = 0; i < length; ++i)
        if (TransportReadByte(delay, frame[3 + i])) return -1;
    std::uint8_t crc = 0;
    if (TransportReadByte(delay, crc)) return -1;
    frame[3 + length] = crc;
    if (FrameCrc(frame + 1, length + 2) != crc) return -1;

    if (!OpenReplyFrame(frame, UsesPacking(), SessionKey.data(), {WorkBuffer.data(), kMaxFrameData})) return -1;
    const std::size_t plain = frame[1];
    frame[3 + plain] = crc;
    if (logging) WriteComLog("Recv << " + HexList(frame, plain + 4));
    TLinkStats& stats = LinkStats();
    stats.ToFirstByte += frameFrom - huntFrom;
    stats.InReply += MonoClock::now() - frameFrom;

    if (owedReplies_ > 0) --owedReplies_;
    haveReply_ = true;
    lastReplyCommand_ = frame[2];
    lastReplyLength_ = plain;
    lastReplyFirstByte_ = plain > 0 ? frame[3] : 0;
    return 0;
}

bool TCounterSeance::ExchangeWithRetries(const TExchange& exchange) {
    if (Cancelled()) return false;
    if (exchange.Length > kMaxFrameData) {
        ErrorText = "Ошибка";
        return false;
    }
    // Every reply that arrives from here on answers this request (any of its
    // attempts: they all carry the same request).
    const auto settleFrom = MonoClock::now();
    SettleLine();
    LinkStats().InSettle += MonoClock::now() - settleFrom;
    if (Cancelled()) return false;
    // The error text of a failed exchange comes from this exchange's replies only.
    haveReply_ = false;
    JobContext& job = Job();
    std::string label;
    if (exchange.ShowAttempts) {
        job.SetAttempt(0);
        label = linkdetail::WithoutAttemptSuffix(job.StepText());
    }
    int bar = 0;
    for (int attempt = 1; attempt <= exchange.Attempts; ++attempt) {
        if (exchange.Build) exchange.Build(TransmitBuffer.data() + 3);
        if (Cancelled()) return false;
        if (exchange.ShowAttempts) job.SetStepText(label + " (Попытка " + std::to_string(attempt) + ")...");
        job.Pump();
        SendFrame(exchange.Command, exchange.Length, exchange.MaskFrom, exchange.MaskTo);
        ++owedReplies_;
        lastRequestAt_ = ClockOf(*this).Now();
        if (exchange.BeforeReceive) exchange.BeforeReceive();
        TReplyVerdict verdict = TReplyVerdict::Reject;
        if (ReceiveFrame(exchange.FirstByteTimeout) == 0)
            verdict = exchange.Accept ? exchange.Accept(*this) : TReplyVerdict::Accept;
        if (verdict == TReplyVerdict::Accept) return true;
        if (Cancelled()) return false;
        if (exchange.ShowAttempts && verdict == TReplyVerdict::Reject) job.SetAttempt(++bar);
    }
    SetReplyErrorText();
    return false;
}

void TCounterSeance::SetReplyErrorText() {
    // A probe pulled out is no time-out: say which device went away.
    if (!Transport && Port && Port->Vanished) {
        ErrorText = Port->ErrorText;
        return;
    }
    if (!haveReply_ || lastReplyCommand_ != 1) {
        ErrorText = "Таймаут операции";
        return;
    }
    if (lastReplyLength_ != 1) return;
    switch (lastReplyFirstByte_) {
        case 1: ErrorText = "Указанная область в данной модификации счетчика не поддерживается"; break;
        case 2: ErrorText = "Ошибка устройста чтения (EEPROM)"; break;
        case 3: ErrorText = "Ошибка параметра"; break;
        case 4: ErrorText = "Ошибка CRC блока параметров"; break;
        case 5: ErrorText = "Ошибка доступа"; break;
        default: ErrorText = "Ошибка"; break;
    }
}

bool TCounterSeance::SimpleExchange(std::uint8_t command, std::size_t length,
                                    const std::function<void(std::uint8_t*)>& build,
                                    const std::function<bool(const TCounterSeance&)>& accept,
                                    std::uint16_t firstByteTimeout, int attempts) {
    TExchange ex;
    ex.Command = command;
    ex.Length = length;
    ex.Build = build;
    ex.Accept = [&accept](const TCounterSeance& s) { return accept(s) ? TReplyVerdict::Accept : TReplyVerdict::Reject; };
    ex.FirstByteTimeout = firstByteTimeout;
    ex.Attempts = attempts;
    return ExchangeWithRetries(ex);
}
