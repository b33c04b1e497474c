#pragma once
// Reading a list of meters in one run (a route): the route file, the ports its lines
// name, the run itself and the summary both front ends show.
//
// A route file is tab-separated text with a header line: column `meter` (the meter's
// CounterID) and, optionally, `port` (a device path, COMn, tcp://HOST:PORT or
// rfc2217://HOST:PORT; empty: the configured port). Other columns are left to the
// user (a name, an address) and ignored. Empty lines and lines starting with '#' are
// skipped. The whole file is checked before any meter is read, so a mistake in line 40
// never leaves a half-done night.
//
// The run reads the meters one after another with the read job of a single meter. A
// meter that fails is reported and the run goes on; a cancel ends the meter in
// progress through the job's own end and stops the run. Every meter's values are
// stored before the next one starts, so "values stored" is what its table received.

#include "db/Database.h"
#include "sessions/Task.h"
#include "shell/JobContext.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TComPort;
class TMeterSession;

// One line of a route as written: its line number in the file, the meter and the port
// (empty: the configured one).
struct TRouteLine {
    int Line = 0;
    std::int32_t CounterID = 0;
    std::string Port;
};

// The longest route file taken; a bigger file is no list of meters.
inline constexpr std::size_t kMaxRouteFileBytes = 4u << 20;

// Parses the text of a route file. Nullopt with `error` (Russian, naming the line)
// for a file that is no route: no header or no `meter` column, a column given twice,
// a meter number that is no CounterID, a meter listed twice, a port that is no port
// name, more fields than columns, text that is not UTF-8, no meter at all.
std::optional<std::vector<TRouteLine>> ParseRoute(const std::string& text, std::string& error);
// Reads and parses the file at `path` (at most kMaxRouteFileBytes).
std::optional<std::vector<TRouteLine>> LoadRouteFile(const std::string& path, std::string& error);

// The text of a route line's port field is a port name: empty, a device path, COMn, a
// plain device name (ttyUSB0) or a network address. Nullopt when it is; else why not.
std::optional<std::string> RoutePortRefusal(const std::string& port);

// A route line with its meter looked up in the registry.
struct TRouteStop {
    int Line = 0;  // 0 for a meter not from a file (the meter list, --meter)
    TCounterStat Counter;
    std::string Port;  // as written; empty: the configured port
};

// Looks every line's meter up; nullopt with `error` naming the first line whose meter
// is not registered. Throws TDatabaseError when the engine fails.
std::optional<std::vector<TRouteStop>> ResolveRoute(TDatabase& db, const std::vector<TRouteLine>& lines,
                                                    std::string& error);

// The ports a run uses. The configured port is the program's own (when it has one
// open) or is opened here on first need; any other port is opened when a line names
// it, kept while the following lines name it too (meters sharing one line), and
// closed when the run moves on to another port or ends.
class TRoutePorts {
public:
    // `configured`: the program's open port, or null; `configuredName`: its name (the
    // ComName in force); `baudRate`: the line speed of the program's port.
    TRoutePorts(TComPort* configured, std::string configuredName, int baudRate);
    ~TRoutePorts();
    TRoutePorts(const TRoutePorts&) = delete;
    TRoutePorts& operator=(const TRoutePorts&) = delete;

    // The port of a line, ready for a job; null with `error` (the port's own text)
    // when it cannot be opened.
    TComPort* Get(const std::string& port, std::string& error);
    // The name a line's port is shown by (the configured name for an empty field).
    std::string Shown(const std::string& port) const;

private:
    TComPort* Open(const std::string& name, std::unique_ptr<TComPort>& holder, std::string& error);
    TComPort* configured_;
    std::unique_ptr<TComPort> ownConfigured_;
    std::string configuredName_;
    int baudRate_;
    std::unique_ptr<TComPort> other_;
};

// How one meter of the run ended.
enum class TRouteState { NotReached, Read, Failed, Cancelled };

struct TRouteResult {
    TRouteStop Stop;
    std::string PortShown;
    TRouteState State = TRouteState::NotReached;
    std::string Text;         // "считан", the failure's text, "прерван пользователем", "не опрошен"
    long long Values = 0;     // values the writer stored for this meter during its turn
    double Seconds = 0;       // the meter's whole turn: its port, its session, storing its values
};

struct TRouteOutcome {
    std::vector<TRouteResult> Results;  // one per stop, in route order
    bool Cancelled = false;
    int Read = 0;
    int Failed = 0;
};

// Result texts of the summary.
inline constexpr const char* kRouteReadText = "считан";
inline constexpr const char* kRouteCancelledText = "прерван пользователем";
inline constexpr const char* kRouteNotReachedText = "не опрошен";

// Reads `stops` in order on the meter session, each over its port, reporting to `job`:
// its overall bar counts meters, Notify says which meter starts and how it ended, the
// step text and attempt bar are those of the meter's read. The background writer must
// run. Never throws.
TRouteOutcome RunRoute(TMeterSession& session, TRoutePorts& ports, const std::vector<TRouteStop>& stops, JobContext& job);

// The summary table: columns with a key (olmar-cli's header) and a caption (the window's).
struct TRouteColumn {
    const char* Key;
    const char* Caption;
};
const std::vector<TRouteColumn>& RouteSummaryColumns();
// The cells of one meter's row, in the order of the columns.
std::vector<std::string> RouteSummaryCells(const TRouteResult& result);
// "Счетчиков: 5, считано: 4, с ошибкой: 1" (and how many were not reached).
std::string RouteTotalsText(const TRouteOutcome& outcome);
