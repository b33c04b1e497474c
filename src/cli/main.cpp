// olmar-cli: global options, the command table, start-up without windows.
#include "Cli.h"

#include "admin/CounterRegistry.h"
#include "admin/User.h"
#include "db/DataBaseModule.h"
#include "db/ValueStore.h"
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "shell/Globals.h"
#include "shell/ProgramHome.h"
#include "startup/Startup.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace cli {

namespace {
// A function-local static is built on first use, so RegisterCommand calls made from other files'
// static initializers find the table ready whatever the order of initialization.
std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}

// Sends startup messages to stderr. It answers no to every ignore question and keeps the last
// question's text, which Main prints when OpenPort fails.
class CliStartupUi : public TStartupUi {
public:
    void ShowMessage(const std::string& text) override { std::cerr << text << "\n"; }
    // No one to answer: a port that cannot be opened ends a command that needs it.
    bool AskIgnore(const std::string& text) override {
        lastError = text;
        return false;
    }
    void ShowFatal(const std::string& text) override { std::cerr << text << "\n"; }
    std::string lastError;
};

// The SIGINT handler does nothing but forward to CliJob::Interrupt.
void OnInterrupt(int) { cli::CliJob::Interrupt(); }

void PrintHelp() {
    std::cout << "Использование: olmar-cli [--home ПАПКА] [--port УСТРОЙСТВО] [--database URL] [--user ИМЯ --password ПАРОЛЬ] КОМАНДА [АРГУМЕНТЫ]\n\n"
                 "Общие параметры:\n"
                 "  --home ПАПКА         домашняя папка программы (иначе $OLMAR_HOME, иначе папка самой\n"
                 "                       программы, а у установленной программы $XDG_DATA_HOME/olmar)\n"
                 "  --port УСТРОЙСТВО    последовательный порт на этот запуск вместо ComName (COMn или путь\n"
                 "                       к устройству)\n"
                 "  --database URL       сервер базы данных на этот запуск вместо DatabaseUrl\n"
                 "                       (postgresql://user@host:port/dbname; пароль из ~/.pgpass или PGPASSWORD)\n"
                 "  --user ИМЯ [--password ПАРОЛЬ]\n"
                 "                       войти под именем ИМЯ; без --password пароль берется\n"
                 "                       из $OLMAR_PASSWORD, иначе запрашивается на терминале.\n"
                 "                       Пароль из --password видят другие пользователи компьютера\n"
                 "                       в списке процессов: лучше OLMAR_PASSWORD или ввод по запросу.\n\n"
                 "Команды:\n";
    // Names are padded to column 14; a name of 14 characters or more gets a single space.
    for (const auto& c : Table()) std::cout << "  " << c.Name << std::string(c.Name.size() < 14 ? 14 - c.Name.size() : 1, ' ') << c.Summary << "\n";
    std::cout << "\nКод завершения: 0 выполнено, 1 работа не удалась, 2 ошибка в командной строке, 3 прервано,\n"
                 "4 отказано (нет прав).\n"
                 "'olmar-cli КОМАНДА --help' описывает команду.\n";
}

constexpr const char* kWrongLoginText = "Неверно введены имя администратора и пароль!";

// The login password without --password: $OLMAR_PASSWORD, else typed on the
// terminal without echo. No terminal and no variable is a usage error.
int AskPassword(Options& options) {
    if (const char* env = std::getenv("OLMAR_PASSWORD")) {
        options.Password = env;
        options.PasswordGiven = true;
        return kOk;
    }
    // The prompt uses /dev/tty rather than stdin or stdout, so it still works when those are
    // redirected. O_NOCTTY keeps it from becoming the controlling terminal, and O_CLOEXEC keeps it
    // from child processes.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Fail(kUsage, "Нужен пароль: --password, переменная OLMAR_PASSWORD или ввод с терминала");
    termios saved{};
    // If the device is not a terminal, echo is left alone but the line is still read.
    const bool terminal = tcgetattr(fd, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // Clearing ECHO hides the typed password. ECHONL still echoes the final newline, so later
        // output starts on a fresh line.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH also throws away input typed before the prompt appeared.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    const std::string prompt = "Пароль пользователя " + options.User + ": ";
    ssize_t written = ::write(fd, prompt.data(), prompt.size());
    (void)written;
    std::string line;
    char c = 0;
    // The password field holds at most 15 characters; a line is cut at 1 KB all the same.
    while (line.size() < 1024) {
        const ssize_t n = ::read(fd, &c, 1);
        // End of input, a read error or a newline ends the line, and CR is dropped, so CRLF input
        // works. An empty line gives an empty password, which is left for CheckUser to judge.
        if (n <= 0 || c == '\n') break;
        if (c != '\r') line += c;
    }
    // The saved settings are restored before closing, so the terminal is not left without echo.
    if (terminal) tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    options.Password = line;
    options.PasswordGiven = true;
    return kOk;
}

// Opens the work session of --user/--password and starts the background writer, as
// the main window's login does.
int LogIn(Context& ctx) {
    // Without --user there is no login, and Authorize later refuses the commands that need one.
    // --password alone is a usage error.
    if (ctx.Global.User.empty()) {
        if (ctx.Global.PasswordGiven) return Fail(kUsage, "--password без --user: укажите имя пользователя");
        return kOk;
    }
    if (!User || !DataBaseModule) return Fail(kFailed, "База данных не открыта");
    // In AdministratorMode the name and password are not checked here, and the seance is opened as
    // administrator.
    if (AdministratorMode) {
        User->SetAdministrator();
        User->BeginSeance();
    } else {
        // The built-in administrator's name is reserved: a table user called so would
        // otherwise be given every right and leave no journal row.
        if (ctx.Global.User == kAdministratorName || !User->CheckUser(ctx.Global.User, ctx.Global.Password))
            return Fail(kRefused, kWrongLoginText);
        if (!User->BeginSeance()) {
            std::string text = "Не удалось открыть сеанс пользователя";
            if (!User->LastError.empty()) text += ": " + User->LastError;
            return Fail(kFailed, text);
        }
    }
    try {
        // The writer starts only once a seance is open; if it fails to start, the seance is closed
        // again before returning.
        StartWriteThread(DataBaseModule->FilePath(), {}, AdministratorMode);
    } catch (const std::exception& e) {
        User->EndSeance();
        return Fail(kFailed, std::string("Не удалось запустить запись в базу данных: ") + e.what());
    }
    // LoggedIn tells LogOut what to undo, and Authorize requires it.
    ctx.LoggedIn = true;
    return kOk;
}

// Waits for the writer to store what the command queued, then closes the work
// session (the journal row gets its end time). A value the writer could not store
// turns a success into a failure: the reading is lost.
void LogOut(Context& ctx, int& rc) {
    // The flag is cleared first, so a second call does nothing.
    if (!ctx.LoggedIn) return;
    ctx.LoggedIn = false;
    if (WriteThread) {
        bool shown = false;
        // The job's attempt and overall bars are zeroed, so the saving text is not shown beside
        // the finished job's progress.
        ctx.Job.JobContext::SetAttempt(0);  // the job's own bars are over
        ctx.Job.JobContext::SetOverall(0, 0);
        // Polls every 250 ms and shows the remaining count each round. It stops once the queue
        // drains or PendingCount reports nothing left.
        while (!WriteThread->WaitUntilEmpty(std::chrono::milliseconds(250))) {
            const int pending = WriteThread->PendingCount();
            if (pending <= 0) break;
            ctx.Job.SetStepText("Сохранение данных: осталось " + std::to_string(pending) + " записей...");
            shown = true;
        }
        if (shown) {
            ctx.Job.SetStepText("Сохранение данных завершено");
            ctx.Job.EndProgress();
        }
        const long long failed = WriteThread->FailedCount();
        const std::string lastError = WriteThread->LastError();
        StopWriteThread(true);
        if (failed > 0) {
            std::cerr << "Не удалось сохранить записей: " << failed;
            if (!lastError.empty()) std::cerr << " (" << lastError << ")";
            std::cerr << "\n";
            // Only a success is turned into kFailed; an earlier error code is kept.
            if (rc == kOk) rc = kFailed;
        }
    }
    if (User) User->EndSeance();
}

// "--meter ID" or "--meter=ID" among the arguments, without taking it out.
std::optional<std::string> PeekMeter(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        // A trailing "--meter" with no value yields an empty string rather than nullopt, so
        // Authorize still treats a meter as given and checks it.
        if (args[i] == "--meter") return i + 1 < args.size() ? args[i + 1] : std::string();
        // 8 is the length of "--meter=".
        if (args[i].rfind("--meter=", 0) == 0) return args[i].substr(8);
    }
    return std::nullopt;
}

// Removes every '&' and then trailing dots, so "&Users..." becomes "Users".
std::string PlainCaption(std::string_view caption) {
    std::string out;
    for (char c : caption)
        if (c != '&') out += c;
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

int MeterNotFound(std::int32_t id) {
    return Fail(kFailed, "Счетчик с кодом " + std::to_string(id) + " в базе данных не найден!");
}
}  // namespace

// Checks the login first, then asks the action gate as if the counters window were active with a
// row selected. A given --meter must parse and exist. Otherwise, unless a --route= file names the
// meters, the gate is asked again with no row; an action that needs a selected meter then fails as
// a usage error asking for --meter.
int Authorize(Context& ctx, TAction action) {
    if (!ctx.LoggedIn || !User || !User->IsSeanceOpen)
        return Fail(kRefused, "Команда доступна только после входа в систему: укажите --user ИМЯ --password ПАРОЛЬ");
    const TGateUser user = User->GateUser();
    TGateContext gate;
    gate.LoggedIn = true;
    gate.ActiveChild = TChildKind::Counters;
    gate.HasRows = true;
    if (!ActionEnabled(action, user, gate))
        return Fail(kRefused, "Недостаточно прав для выполнения команды «" + PlainCaption(ActionInfo(action).Caption) +
                                  "» (пользователь " + User->UserName + ")");
    // The meter is only peeked here; SelectMeter takes it out of the arguments later.
    const auto meter = PeekMeter(ctx.Args);
    if (meter) {
        const auto id = ParseCounterNumber(*meter);
        if (!id) return Fail(kUsage, "--meter: нужен номер счетчика (CounterID), а не «" + *meter + "»");
        if (!DataBaseModule) return Fail(kFailed, "База данных не открыта");
        if (!FindCounter(DataBaseModule->Db(), *id)) return MeterNotFound(*id);
        return kOk;
    }
    // A route file names its meters; they are looked up when the file is read.
    for (const auto& a : ctx.Args)
        if (a.rfind("--route=", 0) == 0) return kOk;
    gate.HasRows = false;
    if (!ActionEnabled(action, user, gate)) return Fail(kUsage, "Укажите счетчик: --meter ID (olmar-cli meter list)");
    return kOk;
}

// Takes --meter out of Args and looks up its row. It copies id, name, factory number and version
// into CounterSeance, so a following link job addresses that meter. versionInternalId may be null
// when the caller does not need it.
int SelectMeter(Context& ctx, std::int32_t* versionInternalId) {
    const auto text = TakeOption(ctx.Args, "--meter");
    if (!text) return Fail(kUsage, "Укажите счетчик: --meter ID (olmar-cli meter list)");
    const auto id = ParseCounterNumber(*text);
    if (!id) return Fail(kUsage, "--meter: нужен номер счетчика (CounterID), а не «" + *text + "»");
    if (!DataBaseModule) return Fail(kFailed, "База данных не открыта");
    const auto row = FindCounter(DataBaseModule->Db(), *id);
    if (!row) return MeterNotFound(*id);
    if (!CounterSeance) return Fail(kFailed, "Сеанс связи со счетчиком не создан");
    CounterSeance->CounterID = row->CounterID;
    CounterSeance->CounterName = row->CounterName;
    CounterSeance->ZNumber = static_cast<std::uint32_t>(row->ZNumber);
    CounterSeance->VersionID = static_cast<std::uint8_t>(row->VersionID);
    if (versionInternalId) *versionInternalId = row->VersionInternalID;
    return kOk;
}

// The validator returns nullopt for a value ParseCounterNumber accepts and the error text for
// anything else.
Opt MeterOption(bool required) {
    return {"--meter",
            [](const std::string& option, const std::string& value) -> std::optional<std::string> {
                if (ParseCounterNumber(value)) return std::nullopt;
                return option + ": нужен номер счетчика (CounterID), а не «" + value + "»";
            },
            false, required};
}

// The bool result lets a registration serve as a static variable's initializer.
bool RegisterCommand(Command command) {
    Table().push_back(std::move(command));
    return true;
}

const std::vector<Command>& Commands() { return Table(); }

// Accepts both "name value" and "name=value" and removes the first match. A bare name as the last
// argument is not taken and stays in args, so the caller's leftover check reports it.
std::optional<std::string> TakeOption(std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name && i + 1 < args.size()) {
            std::string v = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            return v;
        }
        if (args[i].rfind(name + "=", 0) == 0) {
            std::string v = args[i].substr(name.size() + 1);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
            return v;
        }
    }
    return std::nullopt;
}

// Only the first occurrence is removed, so a repeated flag stays behind and is reported as an
// extra argument.
bool TakeFlag(std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == name) {
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    return false;
}

// Writes the text to stderr and hands back the code, so a caller can write return Fail(...).
int Fail(int code, const std::string& text) {
    std::cerr << text << "\n";
    return code;
}

int Main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Context ctx;
    // Global options come before the command.
    size_t i = 0;
    // The loop stops at the first argument not starting with '-', which is taken as the command
    // name.
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The lambda advances i past the value it consumes and reports false when the option is
        // the last argument.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--home") {
            // An empty folder would silently mean "beside the program".
            if (!value(ctx.Global.Home) || ctx.Global.Home.empty()) return Fail(kUsage, "--home: нужен каталог");
        }
        else if (a == "--database") { if (!value(ctx.Global.Database)) return Fail(kUsage, "--database: нужен адрес сервера базы данных"); }
        else if (a == "--port") { if (!value(ctx.Global.Port)) return Fail(kUsage, "--port: нужно устройство"); }
        else if (a == "--user") { if (!value(ctx.Global.User)) return Fail(kUsage, "--user: нужно имя"); }
        else if (a == "--password") { if (!value(ctx.Global.Password)) return Fail(kUsage, "--password: нужен пароль"); ctx.Global.PasswordGiven = true; }
        else if (a == "--help" || a == "-h") { PrintHelp(); return kOk; }
        else if (!a.empty() && a[0] == '-') return Fail(kUsage, "Неизвестный параметр: " + a);
        else break;
    }
    // Without a command, the help is printed but the exit code is still kUsage.
    if (i >= args.size()) { PrintHelp(); return kUsage; }
    const std::string name = args[i];
    ctx.Args.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    const Command* command = nullptr;
    for (const auto& c : Table())
        if (c.Name == name) command = &c;
    if (!command) return Fail(kUsage, "Неизвестная команда: " + name + " (olmar-cli --help)");
    for (const auto& a : ctx.Args)
        if (a == "--help" || a == "-h") {
            std::cout << command->Usage << "\n";
            return kOk;
        }
    // Every usage error ends here, before the password prompt, the program home, the
    // database and the port.
    {
        std::string error;
        const auto parsed = ParseArgs(command->Name, command->Args, ctx.Args, error);
        if (!parsed) return Fail(kUsage, error);
        // From here on, commands see the parsed, normalized argument list, not the raw one.
        ctx.Args = parsed->Normal();
    }

    if (!ctx.Global.User.empty() && !ctx.Global.PasswordGiven) {
        if (int rc = AskPassword(ctx.Global); rc != kOk) return rc;
    }
    // --home is passed on through the same OLMAR_HOME variable, before EnsureProgramHome reads it.
    if (!ctx.Global.Home.empty()) setenv("OLMAR_HOME", ctx.Global.Home.c_str(), 1);
    if (!ctx.Global.Database.empty()) SetDatabaseUrl(ctx.Global.Database);
    if (std::string error; !EnsureProgramHome(error)) return Fail(kFailed, error);
    // The handler is installed only after the early checks; until then Ctrl+C ends the process by
    // default.
    std::signal(SIGINT, OnInterrupt);

    CliStartupUi ui;
    TStartup startup(ui);
    // The administrator pair of the command line is given here as --user/--password.
    std::vector<std::string> adminArgs;
    // With no --user, the startup's command-line evaluation gets an empty list.
    if (!ctx.Global.User.empty()) adminArgs = {ctx.Global.User, ctx.Global.Password};
    startup.EvaluateCommandLine(adminArgs);
    if (!startup.LoadConfiguration(ProgramHome())) return kFailed;
    // A login needs the user tables even for a command that itself needs no database.
    if ((command->NeedsDatabase || !ctx.Global.User.empty()) && !startup.OpenDatabase()) {
        if (!startup.LastErrorDetail().empty()) std::cerr << startup.LastErrorDetail() << "\n";
        startup.Shutdown();
        return kFailed;
    }
    if (!startup.CreateSessions()) {
        startup.Shutdown();
        return kFailed;
    }
    int rc = LogIn(ctx);
    if (rc != kOk) {
        startup.Shutdown();
        return rc;
    }
    // The port comes after the login, so a wrong password is refused before anything
    // touches the probe.
    if (command->NeedsPort || (command->WantsPort && command->WantsPort(ctx.Args))) {
        if (!startup.OpenPort(ctx.Global.Port)) {
            rc = Fail(kFailed, ui.lastError);
            LogOut(ctx, rc);
            startup.Shutdown();
            return rc;
        }
        // The seance is pointed at the port just opened.
        if (CounterSeance) CounterSeance->Port = ComPort;
    }
    try {
        rc = command->Run(ctx);
    } catch (...) {
        LogOut(ctx, rc);
        startup.Shutdown();
        throw;
    }
    LogOut(ctx, rc);
    startup.Shutdown();
    return rc;
}

}  // namespace cli

// Any exception that escapes Main is reported on stderr and becomes kFailed.
int main(int argc, char** argv) {
    try {
        return cli::Main(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "Внутренняя ошибка: " << e.what() << "\n";
        return cli::kFailed;
    } catch (...) {
        std::cerr << "Внутренняя ошибка\n";
        return cli::kFailed;
    }
}
