#pragma once
// The exchange with a meter read back from its byte log "logCOM.txt": one row per
// frame (request, reply, bytes that were no frame), each named and decoded, its
// checksum checked, and the faults of the line pointed at: garbage before a reply,
// a frame that was cut off or failed its checksum, a request left without a reply,
// a reply that came after its request had been given up, error replies, replies
// that do not fit their request. Password bytes never appear in the rows.
//
// The log is outside data: damaged lines, odd hex, any size. Nothing in it is
// trusted for a length; a line that cannot be read becomes a row that says so.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linktrace {

// --- the lines of logCOM.txt ---------------------------------------------------
inline constexpr const char* kComLogTimeMark = "Время";
inline constexpr const char* kComLogHuntMark = "Получен байт ";
inline constexpr const char* kComLogSendMark = "Send >>";
inline constexpr const char* kComLogRecvMark = "Recv <<";
inline constexpr const char* kComLogLateMark = "Отброшен запоздавший ответ счетчика";
inline constexpr const char* kComLogWaitMark = "Ожидаем прихода ответа со счетчика ";

// "Время 13.12.2026 01:44:02.123": the local time a log line was written, on a line
// of its own before it.
std::string ComLogTimeLine(std::chrono::system_clock::time_point at);

// --- the trace -------------------------------------------------------------------
enum class TTraceKind {
    Request,      // PC to meter
    Reply,        // meter to PC, a frame the program took in
    Garbage,      // bytes before a start byte that belong to no frame
    BrokenFrame,  // a start byte whose frame the program refused (cut off or bad checksum)
    Note,         // a line of the program that is no frame (a wait it announced)
    BadLine,      // a line of the log that could not be read
};

enum class TTraceChecksum { None, Holds, Fails, Hidden, Unknown };

// Faults of a row; a row may have several.
enum TTraceFault : unsigned {
    kFaultGarbage = 1u << 0,
    kFaultBroken = 1u << 1,
    kFaultLost = 1u << 2,       // a request no reply answered
    kFaultLate = 1u << 3,       // a reply that came after a later request was sent
    kFaultDropped = 1u << 4,    // a reply the program dropped as late
    kFaultStray = 1u << 5,      // a reply with no request before it
    kFaultError = 1u << 6,      // an error reply of the meter
    kFaultWrongReply = 1u << 7, // a reply that does not fit its request
    kFaultChecksum = 1u << 8,   // the logged checksum does not hold
    kFaultBadLine = 1u << 9,
};

struct TTraceRow {
    std::size_t Line = 0;      // line of the log, from 1
    std::string Time;          // "13.12.2026 01:44:02.123"; empty in logs without times
    std::int64_t TimeMs = -1;  // the same in milliseconds (local calendar), -1 unknown
    TTraceKind Kind = TTraceKind::Note;
    int Command = -1;          // command code as logged; -1 without one
    int Length = -1;           // data bytes as logged; -1 without a frame
    // The request command the row belongs to (a reply: its request's; garbage or a
    // broken frame: the request awaiting its reply); -1 when none.
    int RequestCommand = -1;
    std::string Name;
    std::string Fields;
    TTraceChecksum Checksum = TTraceChecksum::None;
    std::int64_t DelayMs = -1;           // a reply: milliseconds since its request
    std::size_t AnswersRow = SIZE_MAX;   // a reply: the row of its request
    unsigned Faults = 0;
    std::string FaultText;               // Russian, "; " between several faults
    bool IsFault() const { return Faults != 0; }
};

struct TTrace {
    std::vector<TTraceRow> Rows;
    std::size_t Frames = 0;      // request and reply rows
    std::size_t FaultRows = 0;
    std::uint64_t SkippedBytes = 0;  // the start of a log too large to read whole
};

// Decodes the text of a log. The entry point for fuzzing: any bytes are accepted.
TTrace ParseComLog(std::string_view text);

// A log larger than this is read from its end.
inline constexpr std::uint64_t kMaxTraceBytes = 32ull << 20;

// Reads and decodes a log file; nullopt with a Russian `error` when it cannot be read.
// Of a file larger than `maxBytes` only its last `maxBytes` are read, from a line start.
std::optional<TTrace> ReadComLog(const std::string& path, std::string& error,
                                 std::uint64_t maxBytes = kMaxTraceBytes);

// The program's own byte log (in its home).
std::string ProgramComLogPath();

// --- cells, the same for the window and olmar-cli ---------------------------------
enum class TTraceColumn { Line, Time, Direction, Code, Command, Length, Fields, Checksum, Delay, Fault };

struct TTraceColumnInfo {
    TTraceColumn Column;
    const char* Key;      // olmar-cli's header
    const char* Caption;  // the window's header
};
const std::vector<TTraceColumnInfo>& TraceColumns();

std::vector<std::string> TraceCells(const TTraceRow& row);
std::string TraceCell(const TTraceRow& row, TTraceColumn column);

// What the window and olmar-cli let a user narrow the trace to.
struct TTraceFilter {
    int Command = -1;         // rows of this request command only; -1 all
    bool FaultsOnly = false;
};
bool RowPasses(const TTraceRow& row, const TTraceFilter& filter);

// The request commands that occur, in code order, and their names for a choice list
// ("6 — Чтение области").
std::vector<std::pair<int, std::string>> TraceCommands(const TTrace& trace);

// "Кадров: 12, замечаний: 3 (мусор: 1, нет ответа: 1, ответ запоздал: 1)".
std::string TraceSummary(const TTrace& trace);

// The name of a request command ("Чтение области"); `length` tells the commands that
// mean two things apart.
std::string RequestName(int command, int length);

}  // namespace linktrace
