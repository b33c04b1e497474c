// read: a read session with one registered meter (open, read every task area, close,
// journal), or with a list of meters one after another (a route file or several
// --meter) and a summary of them. Also the helpers the other meter-session commands share.
#include "Cli.h"
#include "CliSessions.h"
#include "Tsv.h"

#include "admin/CounterRegistry.h"
#include "admin/User.h"
#include "db/DataBaseModule.h"
#include "db/ValueStore.h"
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "sessions/Route.h"
#include "sessions/Sessions.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/ActionGates.h"
#include "shell/JobContext.h"

#include <iostream>

namespace cli {

namespace sessions {

// --meter ID as a meter of the registry, copied into the meter session. Returns kOk
// or prints the reason and returns the exit status.
int SelectMeter(Context& ctx, std::optional<TCounterStat>& counter) {
    auto text = TakeOption(ctx.Args, "--meter");
    if (!text) return Fail(kUsage, "Нужен параметр --meter ID");
    std::int64_t id = 0;
    bool ok = !text->empty() && text->size() <= 10;
    for (char c : *text) {
        if (c < '0' || c > '9') ok = false;
        else id = id * 10 + (c - '0');
    }
    if (!ok || id > 0x7FFFFFFF) return Fail(kUsage, "Неверный номер счетчика: " + *text);
    if (!DataBaseModule) return Fail(kFailed, "База данных не открыта");
    counter = LoadCounterStat(DataBaseModule->Db(), static_cast<std::int32_t>(id));
    if (!counter) return Fail(kFailed, "Счетчик " + *text + " не найден");
    if (CounterSeance) {
        CounterSeance->CounterID = counter->CounterID;
        CounterSeance->CounterName = counter->CounterName;
        CounterSeance->ZNumber = static_cast<std::uint32_t>(counter->ZNumber);
        CounterSeance->VersionID = static_cast<std::uint8_t>(counter->VersionID);
        // Without the right to change meter parameters the jobs only read.
        MeterSession().WriteAllowed = User && User->IsSeanceOpen && MayWriteMeter(User->GateUser());
    }
    return kOk;
}

// Values reach the database only through the background writer: start it when the
// login has not, and wait for it before the command ends.
bool EnsureWriter() {
    if (WriteThread) return false;
    StartWriteThread(DataBaseModule->FilePath());
    return true;
}

void FinishWriter(Context& ctx, bool started) {
    if (WriteThread && WriteThread->PendingCount() > 0 && !ctx.Job.Quiet)
        std::cerr << "Ожидание записи значений в базу данных (" << WriteThread->PendingCount() << ")...\n";
    if (WriteThread) WriteThread->WaitUntilEmpty();
    if (started) StopWriteThread(true);
}

int CheckPort() {
    if (!CounterSeance) return Fail(kFailed, "Сеанс связи со счетчиком не создан");
    if (const std::string problem = PortProblemBeforeJob(ComPort); !problem.empty()) return Fail(kFailed, problem);
    return kOk;
}

// The exit status and message of a finished session job.
int Report(Context& ctx, const TOutcome& outcome) {
    ctx.Job.EndProgress();
    const std::string text = SessionResultText(outcome);
    if (outcome.Cancelled()) return Fail(kCancelled, text);
    if (outcome.Failed()) return Fail(kFailed, text);
    std::cout << text << "\n";
    return kOk;
}

}  // namespace sessions
}  // namespace cli

namespace {
using namespace cli;

int CountMeters(const std::vector<std::string>& args) {
    int n = 0;
    for (const auto& a : args) n += a.rfind("--meter=", 0) == 0 ? 1 : 0;
    return n;
}

bool HasRoute(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a.rfind("--route=", 0) == 0) return true;
    return false;
}

// A route: every meter of the file (or of the --meter options) in turn, a summary on
// stdout; 1 when a meter failed, 3 when cancelled (the summary is printed all the same).
int RunRoute(Context& ctx) {
    const auto routeFile = TakeOption(ctx.Args, "--route");
    std::vector<TRouteLine> lines;
    std::string error;
    if (routeFile) {
        auto parsed = LoadRouteFile(*routeFile, error);
        if (!parsed) return Fail(kFailed, error);
        lines = std::move(*parsed);
    } else {
        while (auto text = TakeOption(ctx.Args, "--meter")) {
            const auto id = ParseCounterNumber(*text);
            if (!id) return Fail(kUsage, "--meter: нужен номер счетчика (CounterID), а не «" + *text + "»");
            for (const auto& l : lines)
                if (l.CounterID == *id) return Fail(kUsage, "Счетчик " + *text + " указан дважды");
            lines.push_back({0, *id, {}});
        }
    }
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    if (!DataBaseModule || !CounterSeance || !Configuration) return Fail(kFailed, "База данных не открыта");
    std::optional<std::vector<TRouteStop>> stops;
    try {
        stops = ResolveRoute(DataBaseModule->Db(), lines, error);
    } catch (const std::exception& e) {
        return Fail(kFailed, e.what());
    }
    if (!stops) return Fail(kFailed, error);
    // Without a route file every meter is on the program's port, opened at start-up;
    // a route opens the ports its lines name, the configured one only when needed.
    const std::string configured =
        ComPort ? ComPort->PortName : ctx.Global.Port.empty() ? Configuration->ComName : ctx.Global.Port;
    TRoutePorts ports(ComPort, configured, Configuration->ComBaudRate);
    const bool started = sessions::EnsureWriter();
    const TRouteOutcome outcome = ::RunRoute(MeterSession(), ports, *stops, ctx.Job);
    sessions::FinishWriter(ctx, started);
    ctx.Job.EndProgress();
    std::string header;
    for (const auto& column : RouteSummaryColumns()) header += (header.empty() ? "" : "\t") + std::string(column.Key);
    std::cout << header << "\n";
    for (const TRouteResult& r : outcome.Results) {
        std::string row;
        for (const std::string& cell : RouteSummaryCells(r)) row += (row.empty() ? "" : "\t") + TsvField(cell);
        std::cout << row << "\n";
    }
    std::cout.flush();
    std::cerr << RouteTotalsText(outcome) << "\n";
    if (outcome.Cancelled) return Fail(kCancelled, kSessionCancelledText);
    return outcome.Failed > 0 ? kFailed : kOk;
}

int Run(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acSeance); rc != kOk) return rc;
    if (HasRoute(ctx.Args) || CountMeters(ctx.Args) > 1) return RunRoute(ctx);
    std::optional<TCounterStat> counter;
    if (int rc = sessions::SelectMeter(ctx, counter); rc != kOk) return rc;
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    if (int rc = sessions::CheckPort(); rc != kOk) return rc;
    const bool started = sessions::EnsureWriter();
    const int rc = sessions::Report(ctx, MeterSession().ReadJob(ctx.Job));
    sessions::FinishWriter(ctx, started);
    return rc;
}

Grammar ReadGrammar() {
    Opt meter = MeterOption(false);
    meter.Repeat = true;
    Variant v{{}, {meter, {"--route", form::Path(), false, false, false, true}}};
    v.Rule = [](const ParsedArgs& a) -> std::optional<std::string> {
        const bool route = a.Has("--route");
        if (route && a.Has("--meter")) return "Укажите либо --route ФАЙЛ, либо --meter ID, но не оба";
        if (!route && !a.Has("--meter")) return "Укажите счетчик: --meter ID (или маршрут: --route ФАЙЛ)";
        return std::nullopt;
    };
    return Grammar{{v}};
}
}  // namespace

OLMAR_CLI_COMMAND({"read", "сеанс чтения: все области задания на чтение; по маршруту — список счетчиков",
                   "olmar-cli [--port УСТРОЙСТВО] --user ИМЯ --password ПАРОЛЬ read --meter ID\n"
                   "olmar-cli [--port УСТРОЙСТВО] --user ИМЯ --password ПАРОЛЬ read --meter ID --meter ID ...\n"
                   "olmar-cli [--port УСТРОЙСТВО] --user ИМЯ --password ПАРОЛЬ read --route ФАЙЛ\n"
                   "  Открывает сеанс связи со счетчиком ID (по его заводскому номеру и сохраненному\n"
                   "  идентификатору), читает все области его задания на чтение, ставит значения\n"
                   "  в очередь записи в базу данных, закрывает сеанс и отмечает прочитанные области\n"
                   "  в журнале. Ждет, пока все значения будут сохранены. Код завершения 0, 1 при ошибке\n"
                   "  (причина в stderr), 3 прервано (Ctrl+C).\n"
                   "\n"
                   "  Несколько счетчиков (--meter указан больше одного раза или файл маршрута) читаются\n"
                   "  один за другим. Файл маршрута — текст через табуляцию со строкой заголовка: колонка\n"
                   "  meter (CounterID) и колонка port (путь к устройству, COMn, tcp://HOST:PORT или\n"
                   "  rfc2217://HOST:PORT; пусто — настроенный порт); остальные колонки не учитываются,\n"
                   "  как и пустые строки и строки, начинающиеся с #. Весь файл проверяется до чтения\n"
                   "  первого счетчика. Об ошибке по счетчику сообщается, и работа продолжается;\n"
                   "  значения каждого счетчика сохраняются до начала следующего. В конце в stdout\n"
                   "  выводится сводка: meter, name, znumber, port, result (\"считан\" или ошибка),\n"
                   "  values (сколько значений сохранено), seconds (все время на счетчик: порт, сеанс\n"
                   "  и сохранение). Код завершения 0, если прочитаны все счетчики, 1, если по одному\n"
                   "  из них была ошибка, 3 прервано (Ctrl+C): текущий счетчик завершает сеанс,\n"
                   "  счетчики до него остаются сохраненными, сводка все равно выводится.",
                   false, true, Run, [](const std::vector<std::string>& args) { return !HasRoute(args); },
                   ReadGrammar()});
