// The session object, its lifetime and the three session commands.
#include "link/CounterSeance.h"
#include "link/LinkInternal.h"

#include "link/ComPort.h"
#include "shell/JobContext.h"
#include "shell/MeterVersion.h"

#include <cstdio>
#include <exception>

// Opens and closes a session with a meter and resets every session, each exchange described as a
// TExchange (command, request bytes, reply check, first-byte timeout) and handed to
// ExchangeWithRetries. OpenSeance sends command 3 with the meter's ZNumber and InternalID, accepts
// only a reply of command 4, checks the version the meter reports against the declared one, then
// keeps the four key bytes of the reply in SessionKey and, for versions with the whole-value flag,
// sets WholeValueMode. CloseSeance sends command 5 and accepts only an empty reply of command 5.
// Between steps a cancelled job ends the call without setting an error, and any failure leaves its
// reason in ErrorText.
TCounterSeance* CounterSeance = nullptr;


TCounterSeance::TCounterSeance(std::int32_t counterId, std::string counterName, std::uint32_t zNumber)
    : CounterID(counterId), CounterName(std::move(counterName)), ZNumber(zNumber) {}

TCounterSeance::~TCounterSeance() = default;

void TCounterSeance::ResetAllSessions() { SendFrame(2, 0); }

namespace {

// Most significant byte first: 0x12345678 becomes 12 34 56 78.
void PutBigEndian32(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
}

// A meter declared as 4 may answer 4 or 6, one declared as 5 may answer 5 or 7; every other
// version must match exactly.
bool VersionAccepted(std::uint8_t declared, std::uint8_t actual) {
    if (declared == 4) return actual == 4 || actual == 6;
    if (declared == 5) return actual == 5 || actual == 7;
    return actual == declared;
}

bool VersionHasWholeValueFlag(std::uint8_t version) { return MeterVersion(version).WholeValueFlag; }

// Reply data of the open command: version, four key bytes, two unused, flags.
constexpr std::size_t kOpenReplyMinimum = 5;

}  // namespace

bool TCounterSeance::OpenSeance() {
    try {
        // Cancellation returns true, so a cancelled job is not reported as a failed open; callers
        // have to check Cancelled themselves.
        if (Cancelled()) return true;
        JobContext& job = Job();
        job.SetStepText("Завершение всех открытых сеансов связи");
        job.Pump();
        // Bytes 0–3 carry ZNumber and bytes 4–7 carry InternalID, both big-endian.
        std::array<std::uint8_t, 8> request{};
        PutBigEndian32(request.data(), ZNumber);
        PutBigEndian32(request.data() + 4, InternalID);
        SessionKey = {};
        char line[200];
        std::snprintf(line, sizeof line,
                      "\r\nОткрытие сеанса со счетчиком: ID = %d, Version = %d, ZNumber=%u, InternalID = %u",
                      static_cast<int>(CounterID), static_cast<int>(VersionID), ZNumber, InternalID);
        WriteLog(line);
        if (Cancelled()) return true;
        job.SetStepText("Установление сеанса связи");
        job.Pump();

        TExchange ex;
        ex.Command = 3;
        ex.Length = request.size();
        // The lambda captures the local request by reference, which holds only because
        // ExchangeWithRetries runs inside this call; the key is cleared again each time the
        // request is built.
        ex.Build = [this, &request](std::uint8_t* data) {
            std::copy(request.begin(), request.end(), data);
            SessionKey = {};
        };
        ex.Accept = [](const TCounterSeance& s) {
            return s.ReplyCommand() == 4 ? TReplyVerdict::Accept : TReplyVerdict::Reject;
        };
        ex.FirstByteTimeout = ReplyDelay();
        if (!ExchangeWithRetries(ex)) return false;

        if (Cancelled()) return true;
        linkdetail::AdvanceOverall(Job());

        const std::size_t length = ReplyLength();
        const std::uint8_t* data = ReplyData();
        // A reply too short to carry the key opens nothing: the meter would not
        // understand requests encoded with a key it did not hand out.
        if (length < kOpenReplyMinimum) {
            SessionKey = {};
            // Even a short reply that carries the version byte reports a version mismatch before
            // it reports the reply as incomplete.
            if (length >= 1 && !VersionAccepted(VersionID, data[0])) {
                std::snprintf(line, sizeof line,
                              "Несовпадение заявленной и действительной версий! Текущая версия счетчика - %d",
                              static_cast<int>(data[0]));
                ErrorText = line;
            } else {
                ErrorText = "Неполный ответ счетчика при открытии сеанса";
            }
            return false;
        }
        if (!VersionAccepted(VersionID, data[0])) {
            std::snprintf(line, sizeof line,
                          "Несовпадение заявленной и действительной версий! Текущая версия счетчика - %d",
                          static_cast<int>(data[0]));
            ErrorText = line;
            return false;
        }
        // The flags byte is data[7], so a reply of 5 to 7 bytes leaves the mode off; for example
        // flags 0x01 turn it on and 0x03 turn it off. Versions without the flag keep their
        // previous mode.
        if (VersionHasWholeValueFlag(VersionID)) WholeValueMode = length > 7 && (data[7] & 0x02) == 0;
        // Key bytes are data[1] to data[4].
        std::copy(data + 1, data + 5, SessionKey.begin());

        if (Cancelled()) return true;
        linkdetail::AdvanceOverall(Job());
        WriteLog("Сеанс открыт");
        return true;
    } catch (const std::exception&) {
        // Any std::exception from the steps above ends the open with this generic error.
        ErrorText = "Ошибка";
        return false;
    }
}

void TCounterSeance::CloseSeance() {
    if (Cancelled()) return;
    JobContext& job = Job();
    job.SetStepText("Завершение сеанса связи");
    job.Pump();
    TExchange ex;
    ex.Command = 5;
    ex.Accept = [](const TCounterSeance& s) {
        return s.ReplyLength() == 0 && s.ReplyCommand() == 5 ? TReplyVerdict::Accept : TReplyVerdict::Reject;
    };
    ex.FirstByteTimeout = ReplyDelay();
    (void)ExchangeWithRetries(ex);
    if (Cancelled()) return;
    linkdetail::AdvanceOverall(Job());
    WriteLog("Сеанс закрыт");
}
