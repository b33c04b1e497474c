/*
 * Reads a tab-separated route file of meters and ports, checks each line, looks the meters up in
 * the database and reads them one after another through the program's meter session, then renders
 * a summary. Data moves from LoadRouteFile (bytes, size cap) to ParseRoute (TRouteLine), then
 * ResolveRoute (TRouteStop with the stored meter), then RunRoute (TRouteResult per stop), and
 * finally the summary functions. TRoutePorts hands RunRoute a port per stop: it reuses the
 * configured port or keeps one other open line. RunRoute borrows the session's seance for each
 * meter and restores its Port afterwards. It measures the values stored per meter from the
 * WriteThread counters.
 */
#include "sessions/Route.h"

#include "db/ValueStore.h"
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "link/NetLine.h"
#include "sessions/Sessions.h"
#include "shell/Text.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>

namespace {

// Number is the 1-based line of the file, blank and comment lines included, so the prefix points
// at the line an editor shows.
std::string LinePrefix(int line) { return "Строка " + std::to_string(line) + ": "; }

// A field as an error text quotes it: control characters would drive the terminal,
// and a whole line of junk helps nobody.
std::string Quoted(const std::string& field) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        // A byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character, so the cut
        // never splits a character: a 50-character field keeps its first 40 characters and gets
        // "…".
        if ((c & 0xC0) != 0x80 && ++chars > 40) {
            out += "…";
            break;
        }
        // Control bytes below 0x20 and DEL become '?', while bytes of multi-byte characters pass
        // unchanged.
        out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    return "«" + out + "»";
}

// Only spaces and carriage returns are stripped, so CRLF files work; tabs are not stripped,
// because Fields splits on them.
std::string Trimmed(const std::string& s) {
    std::size_t from = 0, to = s.size();
    while (from < to && (s[from] == ' ' || s[from] == '\r')) ++from;
    while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\r')) --to;
    return s.substr(from, to - from);
}

// Splits on every tab and keeps empty fields: "a\t\tb" gives {"a", "", "b"}, a trailing tab gives
// a last empty field, and a line without tabs gives one field.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const auto tab = line.find('\t', from);
        out.push_back(Trimmed(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from)));
        if (tab == std::string::npos) return out;
        from = tab + 1;
    }
}

// Lowercases ASCII letters only, so "Meter" or "PORT" match in the header and UTF-8 bytes are left
// intact.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A CounterID as the registry holds it: 1 to 2147483647, digits only.
std::optional<std::int32_t> MeterNumber(const std::string& text) {
    // At most ten digits, so the int64 sum cannot overflow (9999999999 fits). Leading zeros are
    // allowed ("007" is 7), while "0" and "2147483648" fail the range test below.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 0x7FFFFFFF) return std::nullopt;
    return static_cast<std::int32_t>(n);
}

std::string SecondsText(double seconds) {
    char buf[32];
    // One decimal for the seconds column and notices: 2.46 gives "2.5".
    std::snprintf(buf, sizeof buf, "%.1f", seconds);
    return buf;
}

// A meter's read inside the run: everything goes to the run's context except the
// overall bar, which counts meters there.
class TMeterTurn : public JobContext {
public:
    explicit TMeterTurn(JobContext& run) : run_(run) {}
    bool Cancelled() const override { return run_.Cancelled(); }
    void Cancel() override { run_.Cancel(); }
    // Step text and attempt are kept in this object's own base state as well as passed to the run,
    // so both report the same step.
    void SetStepText(const std::string& text) override {
        JobContext::SetStepText(text);
        run_.SetStepText(text);
    }
    std::string StepText() const override { return run_.StepText(); }
    void SetAttempt(int position) override {
        JobContext::SetAttempt(position);
        run_.SetAttempt(position);
    }
    void SetProgress(int position, int maximum) override { run_.SetProgress(position, maximum); }
    void Pump() override { run_.Pump(); }
    std::optional<std::string> AskText(const std::string& caption, const std::string& prompt, bool secret) override {
        return run_.AskText(caption, prompt, secret);
    }
    bool Confirm(const std::string& caption, const std::string& text) override { return run_.Confirm(caption, text); }
    void Notify(const std::string& text) override { run_.Notify(text); }

private:
    JobContext& run_;
};

// Gives e.g. "Name (ID 12, зав. № 345)" for the per-meter progress notices.
std::string MeterTitle(const TCounterStat& c) {
    return c.CounterName + " (ID " + std::to_string(c.CounterID) + ", зав. № " + std::to_string(c.ZNumber) + ")";
}

}  // namespace

// ---------------------------------------------------------------- the file

std::optional<std::string> RoutePortRefusal(const std::string& port) {
    // An empty port is allowed and means the program's configured port (see TRoutePorts::Shown and
    // Get).
    if (port.empty()) return std::nullopt;
    const std::string hint =
        "нужен путь устройства (/dev/ttyUSB0), COMn, tcp://ХОСТ:ПОРТ или rfc2217://ХОСТ:ПОРТ";
    // Control characters are refused before any other check, so no later branch sees them.
    for (char c : port)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "порт " + Quoted(port) + " не подходит: " + hint;
    // For names netline treats as network addresses, the parser's own reason is the refusal.
    if (netline::IsNetworkName(port)) {
        netline::TAddress address;
        std::string why;
        if (!netline::ParseAddress(port, address, why)) return why;
        return std::nullopt;
    }
    // An absolute path is accepted as written.
    if (port[0] == '/') return std::nullopt;
    // A plain name is a device in /dev: letters, digits and a few signs, no way out of it.
    for (char c : port) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        // Because the loop runs at least once for a non-empty name, "." and ".." are refused here.
        if (!plain || port == "." || port == "..") return "порт " + Quoted(port) + " не подходит: " + hint;
    }
    // Any ".." sequence is refused too, e.g. "a..b".
    if (port.find("..") != std::string::npos) return "порт " + Quoted(port) + " не подходит: " + hint;
    return std::nullopt;
}

std::optional<std::vector<TRouteLine>> ParseRoute(const std::string& text, std::string& error) {
    error.clear();
    if (!text::IsValidUtf8(text)) {
        error = "Файл маршрута не в кодировке UTF-8";
        return std::nullopt;
    }
    std::vector<TRouteLine> lines;
    std::map<std::int32_t, int> seen;  // meter -> line
    int meterColumn = -1, portColumn = -1;
    std::size_t columns = 0;
    bool header = false;
    int number = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        auto end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        ++number;
        // A UTF-8 byte order mark is removed only at the start of the first line.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        // Blank and '#' lines are skipped anywhere, also before the header, but still count in
        // number.
        if (Trimmed(line).empty() || Trimmed(line)[0] == '#') continue;
        const std::vector<std::string> fields = Fields(line);
        // The first remaining line is the header. Unknown column names are ignored, and its field
        // count is the most any data line may have.
        if (!header) {
            header = true;
            columns = fields.size();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const std::string name = Lower(fields[i]);
                int* slot = name == "meter" ? &meterColumn : name == "port" ? &portColumn : nullptr;
                if (!slot) continue;
                // A repeated meter or port column is an error rather than a silent override.
                if (*slot >= 0) {
                    error = LinePrefix(number) + "колонка " + name + " указана дважды";
                    return std::nullopt;
                }
                *slot = static_cast<int>(i);
            }
            // Only meter is required; without a port column every Port stays empty, i.e. the
            // configured port.
            if (meterColumn < 0) {
                error = LinePrefix(number) +
                        "в заголовке файла маршрута нет колонки meter (нужны колонки meter и port через табуляцию)";
                return std::nullopt;
            }
            continue;
        }
        // Fewer fields than columns is fine: the lambda below reads a missing column as an empty
        // field.
        if (fields.size() > columns) {
            error = LinePrefix(number) + "полей больше, чем колонок в заголовке (" + std::to_string(columns) + ")";
            return std::nullopt;
        }
        const auto field = [&](int column) {
            return column >= 0 && static_cast<std::size_t>(column) < fields.size() ? fields[static_cast<std::size_t>(column)]
                                                                                    : std::string();
        };
        TRouteLine route;
        route.Line = number;
        const std::string meter = field(meterColumn);
        const auto id = MeterNumber(meter);
        if (!id) {
            error = LinePrefix(number) + (meter.empty() ? std::string("не указан номер счетчика")
                                                        : "номер счетчика " + Quoted(meter) +
                                                              " не подходит: нужен код счетчика (CounterID) от 1 до 2147483647");
            return std::nullopt;
        }
        route.CounterID = *id;
        // A meter listed twice is refused, and the error cites the line that first had it.
        if (const auto it = seen.find(*id); it != seen.end()) {
            error = LinePrefix(number) + "счетчик " + std::to_string(*id) + " уже есть в строке " +
                    std::to_string(it->second);
            return std::nullopt;
        }
        seen.emplace(*id, number);
        route.Port = field(portColumn);
        if (auto refusal = RoutePortRefusal(route.Port)) {
            error = LinePrefix(number) + *refusal;
            return std::nullopt;
        }
        lines.push_back(std::move(route));
    }
    // The header flag stays false only when every line was blank or a comment.
    if (!header) {
        error = "Файл маршрута пуст: нужна строка заголовка с колонками meter и port через табуляцию";
        return std::nullopt;
    }
    if (lines.empty()) {
        error = "В файле маршрута нет ни одного счетчика";
        return std::nullopt;
    }
    return lines;
}

std::optional<std::vector<TRouteLine>> LoadRouteFile(const std::string& path, std::string& error) {
    // Binary mode keeps the bytes as they are; ParseRoute handles the BOM and CR itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Не удалось открыть файл маршрута " + path;
        return std::nullopt;
    }
    std::string text;
    char buf[65536];
    // The last short read sets failbit but leaves gcount > 0, so its bytes are still appended
    // before the loop ends.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        // The check runs after each chunk, so reading stops soon after the limit rather than
        // loading a huge file. The message gives the limit in MB (>> 20).
        if (text.size() > kMaxRouteFileBytes) {
            error = "Файл маршрута " + path + " слишком велик (больше " + std::to_string(kMaxRouteFileBytes >> 20) +
                    " МБ)";
            return std::nullopt;
        }
    }
    // bad() separates a real read error from the normal end of file that also ends the loop.
    if (in.bad()) {
        error = "Не удалось прочитать файл маршрута " + path;
        return std::nullopt;
    }
    return ParseRoute(text, error);
}

std::optional<std::vector<TRouteStop>> ResolveRoute(TDatabase& db, const std::vector<TRouteLine>& lines,
                                                    std::string& error) {
    std::vector<TRouteStop> stops;
    stops.reserve(lines.size());
    for (const TRouteLine& line : lines) {
        auto counter = LoadCounterStat(db, line.CounterID);
        if (!counter) {
            error = (line.Line > 0 ? LinePrefix(line.Line) : std::string()) + "счетчик с кодом " +
                    std::to_string(line.CounterID) + " в базе данных не найден";
            return std::nullopt;
        }
        stops.push_back({line.Line, std::move(*counter), line.Port});
    }
    return stops;
}

// ---------------------------------------------------------------- ports

TRoutePorts::TRoutePorts(TComPort* configured, std::string configuredName, int baudRate)
    : configured_(configured), configuredName_(std::move(configuredName)), baudRate_(baudRate) {}

TRoutePorts::~TRoutePorts() = default;

// The name shown in the summary: an empty route port shows the configured port's name.
std::string TRoutePorts::Shown(const std::string& port) const { return port.empty() ? configuredName_ : port; }

// The new port lives in `holder`; on any failure holder is reset and nullptr returned. The port's
// own ErrorText is preferred over the generic text.
TComPort* TRoutePorts::Open(const std::string& name, std::unique_ptr<TComPort>& holder, std::string& error) {
    holder = std::make_unique<TComPort>(name, 1024, 1024);
    if (holder->ErrorCode != 0 || !holder->Opened) {
        error = holder->ErrorText.empty() ? "Не удалось открыть порт " + name : holder->ErrorText;
        holder.reset();
        return nullptr;
    }
    // As start-up sets the program's port: the speed, then DTR low and RTS high.
    if (holder->Configure(baudRate_, 8, TComPort::Parity::None, TComPort::StopBits::One)) {
        error = holder->ErrorText;
        holder.reset();
        return nullptr;
    }
    holder->SetDTR(false);
    holder->SetRTS(true);
    return holder.get();
}

TComPort* TRoutePorts::Get(const std::string& port, std::string& error) {
    error.clear();
    // A stop uses the configured port when its port is empty or names the same device as the
    // configured name or the configured port.
    const bool configured =
        port.empty() || TComPort::DevicePath(port) == TComPort::DevicePath(configuredName_) ||
        (configured_ && TComPort::DevicePath(port) == configured_->PortName);
    if (configured) {
        // Switching back to the configured port closes the extra line, so at most one extra port
        // is open at a time.
        other_.reset();  // a line left behind is not held
        TComPort* p = configured_ ? configured_ : ownConfigured_.get();
        // Without a port given at construction, the configured one is opened on first use and kept
        // in ownConfigured_.
        if (!p) return Open(configuredName_, ownConfigured_, error);
        // A port being reused is checked by PortProblemBeforeJob; a freshly opened one is returned
        // without that check.
        if (std::string problem = PortProblemBeforeJob(p); !problem.empty()) {
            error = std::move(problem);
            return nullptr;
        }
        return p;
    }
    const std::string device = TComPort::DevicePath(port);
    // Consecutive stops on the same other device reuse its open line; a different device replaces
    // it.
    if (other_ && other_->PortName == device) {
        if (std::string problem = PortProblemBeforeJob(other_.get()); !problem.empty()) {
            error = std::move(problem);
            return nullptr;
        }
        return other_.get();
    }
    other_.reset();
    return Open(port, other_, error);
}

// ---------------------------------------------------------------- the run

TRouteOutcome RunRoute(TMeterSession& session, TRoutePorts& ports, const std::vector<TRouteStop>& stops,
                       JobContext& job) {
    // Every stop is prefilled as not reached, so stops after a cancel appear in the summary with
    // kRouteNotReachedText.
    TRouteOutcome out;
    const int count = static_cast<int>(stops.size());
    for (const TRouteStop& stop : stops) {
        TRouteResult r;
        r.Stop = stop;
        r.PortShown = ports.Shown(stop.Port);
        r.Text = kRouteNotReachedText;
        out.Results.push_back(std::move(r));
    }
    TCounterSeance& seance = session.Seance;
    // The session's own port is saved so each meter's port is only borrowed; the meter fields set
    // below are not restored.
    TComPort* const programPort = seance.Port;
    job.SetOverall(0, count);
    for (int i = 0; i < count; ++i) {
        if (job.Cancelled()) {
            out.Cancelled = true;
            break;
        }
        TRouteResult& r = out.Results[static_cast<std::size_t>(i)];
        const TCounterStat& meter = r.Stop.Counter;
        job.Notify("Счетчик " + std::to_string(i + 1) + " из " + std::to_string(count) + ": " + MeterTitle(meter) +
                   ", порт " + r.PortShown);
        const auto started = std::chrono::steady_clock::now();
        // Counter snapshots before the meter; the differences after the wait give this meter's
        // stored and lost values.
        const long long writtenBefore = WriteThread ? WriteThread->WrittenCount() : 0;
        const long long failedBefore = WriteThread ? WriteThread->FailedCount() : 0;
        TOutcome outcome = TOutcome::Failure(kInternalErrorText);
        std::string portError;
        TComPort* port = nullptr;
        // An exception while opening a port fails this meter instead of ending the run.
        try {
            port = ports.Get(r.Stop.Port, portError);
        } catch (const std::exception& e) {
            portError = std::string(kInternalErrorText) + ": " + e.what();
        }
        if (!port) {
            // A failed open during a cancel counts as a cancel, not as a meter error.
            outcome = job.Cancelled() ? TOutcome::CancelledByUser() : TOutcome::Failure(portError);
        } else {
            seance.CounterID = meter.CounterID;
            seance.CounterName = meter.CounterName;
            seance.ZNumber = static_cast<std::uint32_t>(meter.ZNumber);
            seance.VersionID = static_cast<std::uint8_t>(meter.VersionID);
            seance.Port = port;
            TMeterTurn turn(job);
            // The read reports through TMeterTurn, so the route's overall bar keeps counting
            // meters.
            outcome = session.ReadJob(turn);
            if (outcome.Cancelled()) {
                // Tell the meter its session is over (one frame, no reply awaited), so it
                // does not keep it open until its own time-out; outside the cancelled job.
                try {
                    seance.ResetAllSessions();
                } catch (const std::exception&) {
                }
            }
            seance.Port = programPort;
        }
        // What was queued is stored before the next meter starts (also after a cancel:
        // what was read stays).
        const bool stored = WaitForStoredValues(job);
        r.Values = WriteThread ? WriteThread->WrittenCount() - writtenBefore : 0;
        const long long lost = WriteThread ? WriteThread->FailedCount() - failedBefore : 0;
        r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // A read that succeeded becomes a failure when storing did not finish or values were lost:
        // with 2 lost it reads "Не удалось сохранить значений: 2 (reason)".
        if (outcome.Succeeded() && (!stored || lost > 0)) {
            std::string why = WriteThread ? WriteThread->LastError() : std::string();
            outcome = TOutcome::Failure("Не удалось сохранить значений: " + std::to_string(lost) +
                                        (why.empty() ? std::string() : " (" + why + ")"));
        }
        if (outcome.Succeeded()) {
            r.State = TRouteState::Read;
            r.Text = kRouteReadText;
            ++out.Read;
        } else if (outcome.Cancelled()) {
            r.State = TRouteState::Cancelled;
            r.Text = kRouteCancelledText;
            out.Cancelled = true;
        } else {
            r.State = TRouteState::Failed;
            // A failure without text still shows a message in the summary.
            r.Text = outcome.Text().empty() ? std::string("Произошла ошибка") : outcome.Text();
            ++out.Failed;
        }
        job.Notify("Счетчик " + std::to_string(i + 1) + " из " + std::to_string(count) + ": " + r.Text +
                   ", сохранено значений: " + std::to_string(r.Values) + ", " + SecondsText(r.Seconds) + " с");
        job.SetOverall(i + 1, count);
        // The break comes after the cancelled meter is recorded, so it shows as cancelled and the
        // ones after it stay not reached.
        if (out.Cancelled) break;
    }
    return out;
}

// ---------------------------------------------------------------- the summary

const std::vector<TRouteColumn>& RouteSummaryColumns() {
    // Key and heading per column, in the order RouteSummaryCells fills them.
    static const std::vector<TRouteColumn> columns = {
        {"meter", "Счетчик"},        {"name", "Имя счетчика"}, {"znumber", "Заводской номер"},
        {"port", "Порт"},            {"result", "Результат"},  {"values", "Сохранено значений"},
        {"seconds", "Время, с"},
    };
    return columns;
}

std::vector<std::string> RouteSummaryCells(const TRouteResult& r) {
    // Stops never reached leave the values and seconds cells empty rather than showing 0.
    const bool reached = r.State != TRouteState::NotReached;
    return {std::to_string(r.Stop.Counter.CounterID),
            r.Stop.Counter.CounterName,
            std::to_string(r.Stop.Counter.ZNumber),
            r.PortShown,
            r.Text,
            reached ? std::to_string(r.Values) : std::string(),
            reached ? SecondsText(r.Seconds) : std::string()};
}

// Unreached stops are counted from the states. Example: 5 meters, 2 read, the user cancels during
// the third: "Счетчиков: 5, считано: 2, с ошибкой: 0, прервано пользователем, не опрошено: 2".
std::string RouteTotalsText(const TRouteOutcome& o) {
    std::string text = "Счетчиков: " + std::to_string(o.Results.size()) + ", считано: " + std::to_string(o.Read) +
                       ", с ошибкой: " + std::to_string(o.Failed);
    int notReached = 0;
    for (const TRouteResult& r : o.Results) notReached += r.State == TRouteState::NotReached ? 1 : 0;
    if (o.Cancelled) text += ", прервано пользователем";
    if (notReached > 0) text += ", не опрошено: " + std::to_string(notReached);
    return text;
}
