// programmer ...: the handheld programmer register, its meters, its journal, and the
// two jobs that load it and harvest it, gated as the main window gates them.
#include "Cli.h"
#include "CliSessions.h"

#include "admin/User.h"
#include "db/DataBaseModule.h"
#include "db/DbDateTime.h"
#include "link/ComPort.h"
#include "programmer/OptoProgSeance.h"
#include "programmer/ProgrammerRegistry.h"
#include "shell/ActionGates.h"

#include <iostream>

namespace {
using namespace cli;

// The device list is the active window with rows, as when its buttons are used.
int Gate(TAction action) {
    // With no open user session the command is refused before any gate check, and the message
    // tells the user to log in with --user and --password.
    if (!User || !User->IsSeanceOpen)
        return Fail(kRefused, "Команда доступна только после входа в систему: укажите --user ИМЯ --password ПАРОЛЬ");
    // The gate is asked as if the programmer list were the active window and had rows, so an
    // action is enabled here as its button would be in that window.
    TGateContext gate;
    gate.LoggedIn = true;
    gate.ActiveChild = TChildKind::Programmers;
    gate.HasRows = true;
    if (!ActionEnabled(action, User->GateUser(), gate)) {
        // The refusal names the action by its caption with every '&' dropped and trailing dots
        // trimmed; for example "&Programmers..." becomes "Programmers".
        std::string caption;
        for (char c : std::string(ActionInfo(action).Caption))
            if (c != '&') caption += c;
        while (!caption.empty() && caption.back() == '.') caption.pop_back();
        return Fail(kRefused, "Недостаточно прав для выполнения команды «" + caption + "» (пользователь " + User->UserName + ")");
    }
    return kOk;
}

// Callers only call this after seeing ctx.Args is not empty, since it reads the first leftover
// argument.
int Extra(const Context& ctx) { return Fail(kUsage, "Лишний параметр: " + ctx.Args.front()); }

// --id N of a registered device.
int TakeDevice(Context& ctx, TProgrammerRow& row) {
    const auto text = TakeOption(ctx.Args, "--id");
    if (!text) return Fail(kUsage, "Нужен параметр --id N (olmar-cli programmer list)");
    // A malformed id is a usage error (kUsage), while a well-formed id that has no row is kFailed.
    const auto id = ParseProgrammerID(*text);
    if (!id) return Fail(kUsage, kProgIdInputError);
    const auto found = FindProgrammer(DataBaseModule->Db(), *id);
    if (!found) return Fail(kFailed, "Устройство с идентификатором " + *text + " не найдено");
    row = *found;
    return kOk;
}

// Every --meter CID, each a registered meter.
int TakeMeters(Context& ctx, std::vector<std::int32_t>& ids) {
    // Each TakeOption call removes one --meter, so the loop collects every occurrence in order;
    // the first malformed or unregistered id ends the command, and duplicates are not rejected
    // here.
    while (auto text = TakeOption(ctx.Args, "--meter")) {
        const auto id = ParseProgrammerID(*text);  // the same 31-bit positive key
        if (!id) return Fail(kUsage, "Неверный номер счетчика: " + *text);
        if (!LoadCounterStat(DataBaseModule->Db(), *id)) return Fail(kFailed, "Счетчик " + *text + " не найден");
        ids.push_back(*id);
    }
    if (ids.empty()) return Fail(kUsage, "Нужен хотя бы один параметр --meter CID");
    return kOk;
}

int Add(Context& ctx, bool edit) {
    if (int rc = Gate(TAction::acProgrammers); rc != kOk) return rc;
    // All three options are taken before the leftover check, so any unknown argument is refused
    // before the database is touched.
    auto id = TakeOption(ctx.Args, "--id");
    auto name = TakeOption(ctx.Args, "--name");
    auto z = TakeOption(ctx.Args, "--znumber");
    if (!ctx.Args.empty()) return Extra(ctx);
    if (!id) return Fail(kUsage, "Нужен параметр --id N");
    TDatabase& db = DataBaseModule->Db();
    // For edit, a missing --name or --znumber is filled in from the stored row; for example edit
    // --id 5 --name X keeps device 5's stored ZNumber. Add has no row to fall back on and needs
    // all three.
    if (edit) {
        const auto pid = ParseProgrammerID(*id);
        if (!pid) return Fail(kUsage, kProgIdInputError);
        const auto row = FindProgrammer(db, *pid);
        if (!row) return Fail(kFailed, "Устройство с идентификатором " + *id + " не найдено");
        if (!name) name = row->ProgrammerName;
        if (!z) z = std::to_string(row->ZNumber);
    } else if (!name || !z) {
        return Fail(kUsage, "Нужны параметры --id N --name ТЕКСТ --znumber N");
    }
    // SaveProgrammer checks the texts itself; an error whose Focus is None is not tied to one
    // input and exits kFailed, while one that points at an input exits kUsage.
    if (auto error = SaveProgrammer(db, edit, *id, *name, *z))
        return Fail(error->Focus == TProgrammerInputError::None ? kFailed : kUsage, error->Text);
    return kOk;
}

int Delete(Context& ctx) {
    if (int rc = Gate(TAction::acProgrammers); rc != kOk) return rc;
    TProgrammerRow row;
    if (int rc = TakeDevice(ctx, row); rc != kOk) return rc;
    // Either the local --yes or the global assume-yes setting confirms; the flag is taken before
    // the leftover check so it is not counted as extra.
    const bool yes = TakeFlag(ctx.Args, "--yes") || ctx.Job.AssumeYes;
    if (!ctx.Args.empty()) return Extra(ctx);
    const std::string question = DeleteProgrammerQuestion(row.ProgrammerName);
    // Without confirmation the question is printed with the refusal and nothing is deleted.
    if (!yes) return Fail(kUsage, question + "\nКоманда не выполнена: подтвердите её параметром --yes");
    if (!DeleteProgrammer(DataBaseModule->Db(), row.ProgrammerID)) return Fail(kFailed, kProgDeleteError);
    return kOk;
}

int List(Context& ctx) {
    if (int rc = Gate(TAction::acProgrammers); rc != kOk) return rc;
    if (!ctx.Args.empty()) return Extra(ctx);
    std::cout << "ProgrammerID\tProgrammerName\tZNumber\n";
    for (const auto& r : LoadProgrammers(DataBaseModule->Db()))
        std::cout << r.ProgrammerID << "\t" << r.ProgrammerName << "\t" << r.ZNumber << "\n";
    return kOk;
}

int Assign(Context& ctx, bool on) {
    if (int rc = Gate(TAction::acTaskProgFile); rc != kOk) return rc;
    TProgrammerRow row;
    if (int rc = TakeDevice(ctx, row); rc != kOk) return rc;
    std::vector<std::int32_t> ids;
    if (int rc = TakeMeters(ctx, ids); rc != kOk) return rc;
    if (!ctx.Args.empty()) return Extra(ctx);
    // Every item carries only the meter's CounterID and the same Assigned flag, so assign and
    // unassign differ only in that flag; a nonzero SaveProgTask result is treated as failure.
    std::vector<TProgTaskItem> items;
    for (std::int32_t id : ids) {
        TProgTaskItem item;
        item.Counter.CounterID = id;
        item.Assigned = on;
        items.push_back(item);
    }
    if (SaveProgTask(DataBaseModule->Db(), row.ProgrammerID, items) != 0)
        return Fail(kFailed, "Не удалось сохранить задание устройства");
    return kOk;
}

int Task(Context& ctx) {
    if (int rc = Gate(TAction::acTaskProgFile); rc != kOk) return rc;
    TProgrammerRow row;
    if (int rc = TakeDevice(ctx, row); rc != kOk) return rc;
    if (!ctx.Args.empty()) return Extra(ctx);
    TDatabase& db = DataBaseModule->Db();
    std::cout << "CounterID\tCounterName\tZNumber\tFileInternalID\tFileName\tRecords\tReaded\tWrited\n";
    // Only assigned meters are printed. A meter with n task files gives n rows, and one with none
    // still gets a single row whose file columns are empty, so it is not lost from the listing.
    for (const auto& item : LoadProgTask(db, row.ProgrammerID)) {
        if (!item.Assigned) continue;
        const auto& c = item.Counter;
        const auto files = LoadProgTaskFiles(db, c.CounterID);
        if (files.empty()) std::cout << c.CounterID << "\t" << c.CounterName << "\t" << c.ZNumber << "\t\t\t\t\t\n";
        for (const auto& f : files)
            std::cout << c.CounterID << "\t" << c.CounterName << "\t" << c.ZNumber << "\t" << f.FileInternalID << "\t"
                      << f.FileName << "\t" << f.RecordCount << "\t" << (f.Readed ? 1 : 0) << "\t" << (f.Writed ? 1 : 0) << "\n";
    }
    return kOk;
}

int Journal(Context& ctx) {
    if (int rc = Gate(TAction::acProgrammers); rc != kOk) return rc;
    TProgrammerRow row;
    if (int rc = TakeDevice(ctx, row); rc != kOk) return rc;
    if (!ctx.Args.empty()) return Extra(ctx);
    std::cout << "CDate\tCTime\tCounterName\tFileName\tReaded\tWrited\n";
    // A null date or time is printed as an empty cell rather than a formatted value.
    for (const auto& r : LoadProgJournal(DataBaseModule->Db(), row.ProgrammerID))
        std::cout << (r.DateNull ? "" : SqlDateText(r.CDate)) << "\t" << (r.TimeNull ? "" : SqlTimeText(r.CTime)) << "\t"
                  << r.CounterName << "\t" << r.FileName << "\t" << r.Readed << "\t" << r.Writed << "\n";
    return kOk;
}

// The job's questions: the format question by --yes, a failing meter by --keep-going.
class ProgJob : public CliJob {
public:
    // Answers the job's questions by caption: the failed-meter question is echoed to stderr (after
    // a newline ending the progress line unless Quiet) and answered with KeepGoing; any other
    // question is answered with AssumeYes, and when refused its text is kept so RunJob can report
    // it once the job ends. If several are refused, only the last text remains.
    bool Confirm(const std::string& caption, const std::string& text) override {
        if (caption == kProgMeterFailedCaption) {
            if (!Quiet) std::cerr << "\n";
            std::cerr << "olmar-cli: " << text << (KeepGoing ? " (далее)" : "") << "\n";
            return KeepGoing;
        }
        if (!AssumeYes) Unanswered = text;
        return AssumeYes;
    }
    bool KeepGoing = false;
    std::string Unanswered;
};

int RunJob(Context& ctx, bool read) {
    if (int rc = Gate(read ? TAction::acProgReadSeance : TAction::acProgWriteSeance); rc != kOk) return rc;
    TProgrammerRow row;
    if (int rc = TakeDevice(ctx, row); rc != kOk) return rc;
    ProgJob job;
    // --keep-going is only taken for read; on write it stays in ctx.Args and is refused as an
    // extra argument below.
    job.KeepGoing = read && TakeFlag(ctx.Args, "--keep-going");
    job.AssumeYes = ctx.Job.AssumeYes || TakeFlag(ctx.Args, "--yes");
    job.Quiet = ctx.Job.Quiet;
    if (!ctx.Args.empty()) return Extra(ctx);
    // The port is checked only after every argument has been accepted, so usage errors are
    // reported without touching it.
    if (const std::string problem = PortProblemBeforeJob(ComPort); !problem.empty()) return Fail(kFailed, problem);
    // The shared seance is set up again on each run with the port, database and device identity,
    // and ErrorText is cleared so text from an earlier run does not carry over.
    TOptoProgrammerSeance& seance = ProgrammerSeance();
    seance.Port = ComPort;
    seance.Db = &DataBaseModule->Db();
    seance.ProgrammerID = row.ProgrammerID;
    seance.ProgrammerName = row.ProgrammerName;
    seance.ZNumber = static_cast<std::uint32_t>(row.ZNumber);
    seance.ErrorText.clear();
    const bool started = sessions::EnsureWriter();
    const TOutcome outcome = read ? seance.ProgReadJob(job) : seance.ProgWriteJob(job);
    // Ends the progress line on stderr before any result or error text is printed.
    if (!job.Quiet) std::cerr << "\n";
    sessions::FinishWriter(ctx, started);
    // A refused question outranks the job's outcome: the command exits kUsage with that question
    // and asks for --yes.
    if (!job.Unanswered.empty())
        return Fail(kUsage, job.Unanswered + "\nКоманда не выполнена: подтвердите её параметром --yes");
    const std::string text = ProgResultText(read, outcome);
    if (outcome.Cancelled()) return Fail(kCancelled, text);
    // A cancel is reported before the counts; with --keep-going and at least one failed meter, the
    // stored and failed counts go to stderr before the kFailed exit.
    if (read && seance.MetersFailed > 0 && job.KeepGoing)
        std::cerr << "olmar-cli: счетчиков сохранено: " << seance.MetersStored << ", с ошибкой: " << seance.MetersFailed << "\n";
    if (outcome.Failed()) return Fail(kFailed, text);
    std::cout << text << "\n";
    return kOk;
}

int Run(Context& ctx) {
    // The sub-command is removed from ctx.Args before dispatch, so each handler's leftover check
    // sees only that handler's options.
    if (ctx.Args.empty()) return Fail(kUsage, "Нужна подкоманда (olmar-cli programmer --help)");
    const std::string sub = ctx.Args.front();
    ctx.Args.erase(ctx.Args.begin());
    // The database check comes before every sub-command, since each one reads or writes the
    // programmer register.
    if (!DataBaseModule) return Fail(kFailed, "База данных не открыта");
    if (sub == "add") return Add(ctx, false);
    if (sub == "edit") return Add(ctx, true);
    if (sub == "delete") return Delete(ctx);
    if (sub == "list") return List(ctx);
    if (sub == "assign") return Assign(ctx, true);
    if (sub == "unassign") return Assign(ctx, false);
    if (sub == "task") return Task(ctx);
    if (sub == "journal") return Journal(ctx);
    if (sub == "write") return RunJob(ctx, false);
    if (sub == "read") return RunJob(ctx, true);
    return Fail(kUsage, "Неизвестная подкоманда: programmer " + sub);
}

Grammar ProgrammerGrammar() {
    // The grammar runs these checks before Run; both accept exactly what ParseProgrammerID accepts
    // and differ only in their error text.
    const ValueCheck device = [](const std::string&, const std::string& value) -> std::optional<std::string> {
        if (ParseProgrammerID(value)) return std::nullopt;
        return std::string(kProgIdInputError) + " (--id «" + value + "»)";
    };
    const ValueCheck meter = [](const std::string&, const std::string& value) -> std::optional<std::string> {
        if (ParseProgrammerID(value)) return std::nullopt;
        return "Неверный номер счетчика: " + value;
    };
    const Opt id{"--id", device, false, true};
    const Opt meters{"--meter", meter, false, true, true};
    // Each sub-command gets its own variant; edit lists --name and --znumber without the extra
    // fields add gives them, and the trailing text is the error for a word no variant names.
    return {{Variant{{{"list"}}},
             Variant{{{"add"}}, {id, {"--name", form::Name(), false, true}, {"--znumber", {}, false, true}}},
             Variant{{{"edit"}}, {id, {"--name", form::Name()}, {"--znumber"}}},
             Variant{{{"delete"}}, {id, YesFlag()}},
             Variant{{{"assign", "unassign"}}, {id, meters}},
             Variant{{{"task", "journal"}}, {id}},
             Variant{{{"write"}}, {id, YesFlag()}},
             Variant{{{"read"}}, {id, {"--keep-going", {}, true}}}},
            "Неизвестная подкоманда"};
}

// Only write and read talk to a device, so only they ask for the port; every other sub-command
// works on the database alone.
bool WantsPort(const std::vector<std::string>& args) {
    return !args.empty() && (args.front() == "write" || args.front() == "read");
}
}  // namespace

OLMAR_CLI_COMMAND({"programmer", "программаторы ЛОК: учет, счетчики, журнал, загрузка и считывание",
                   "olmar-cli --user ИМЯ --password ПАРОЛЬ programmer list\n"
                   "olmar-cli ... programmer add --id N --name ТЕКСТ --znumber N\n"
                   "olmar-cli ... programmer edit --id N [--name ТЕКСТ] [--znumber N]\n"
                   "olmar-cli ... programmer delete --id N --yes\n"
                   "olmar-cli ... programmer assign --id N --meter CID [--meter CID ...]\n"
                   "olmar-cli ... programmer unassign --id N --meter CID [--meter CID ...]\n"
                   "olmar-cli ... programmer task --id N\n"
                   "olmar-cli ... programmer journal --id N\n"
                   "olmar-cli [--port УСТРОЙСТВО] ... programmer write --id N [--yes]\n"
                   "olmar-cli [--port УСТРОЙСТВО] ... programmer read --id N [--keep-going]\n"
                   "  list: ProgrammerID, ProgrammerName, ZNumber (TSV со строкой заголовка).\n"
                   "  delete удаляет программатор, его счетчики и его журнал.\n"
                   "  task: счетчики программатора и их области для чтения и записи (TSV).\n"
                   "  journal: CDate, CTime, CounterName, FileName, Readed, Writed (TSV).\n"
                   "  write форматирует программатор и загружает в него его счетчики; --yes отвечает\n"
                   "  на вопрос, который задается, когда в программаторе остались несчитанные данные\n"
                   "  или его таблицу файлов не удается прочитать.\n"
                   "  read сохраняет данные, собранные программатором: каждый файл данных — за счетчиком\n"
                   "  из базы данных с тем же заводским номером; ошибка по счетчику прекращает считывание,\n"
                   "  а с --keep-going считывание продолжается со следующего счетчика. Код завершения 1,\n"
                   "  если по какому-то счетчику была ошибка; его файл остается в программаторе.\n"
                   "  Программатор на порту должен иметь заводской номер программатора N.",
                   false, true, Run, WantsPort, ProgrammerGrammar()});
