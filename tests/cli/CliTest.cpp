// olmar-cli end to end: logins and the rights gates, users and meters of the
// registry, meter commands and measurements against the simulator, a missing port
// and Ctrl+C. Every run hashes a password and checks the database, so the cases are
// grouped into few runs of the program.
#include "support/ChildProcess.h"
#include "support/MeterSim.h"
#include "support/OlmarCli.h"
#include "support/TempHome.h"

#include "shell/Globals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using CliResult = ChildProcess::Result;

// olmar-cli with exactly these arguments, left running.
struct CliRun : ChildProcess {
    explicit CliRun(std::vector<std::string> args) : ChildProcess(OLMAR_CLI_PATH, std::move(args)) {}
};

std::string Show(const CliResult& r) {
    return "status " + std::to_string(r.Status) + "\nstdout:\n" + r.Out + "\nstderr:\n" + r.Err;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr const char* kSupervisor = "Supervisor";
constexpr const char* kSupervisorPassword = "PiquantOwl73620";

// A user of group 4 holds right 12 only: he may measure and read the clock, but
// adding meters (right 8), users (right 5) and free SQL (built-in administrator)
// are refused with status 4, as the main window keeps those commands disabled.
// Every login leaves one journal row with its end time; the built-in administrator
// and a wrong password leave none.
TEST(CliRights, GroupFourUserAgainstTheGateTable) {
    TempHome home;
    OlmarCli cli(home);
    MeterSim sim({"--version", "36", "--znumber", "777"});
    CliResult r = cli.As(kSupervisor, kSupervisorPassword,
                         {"user", "add", "--name", "ivan", "--password", "p4", "--group", "4", "--description", "Иванов"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    const std::string rev = cli.Revision(36);
    ASSERT_FALSE(rev.empty());
    r = cli.Admin({"meter", "add", "--name", "Подстанция", "--revision", rev, "--znumber", "777"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    EXPECT_EQ(r.Out, "1\n");

    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Text;  // on stderr
        bool NeedsPort = false;
    };
    const std::vector<Case> cases = {
        {{"meter", "add", "--name", "X", "--revision", rev, "--znumber", "1"}, 4, "Недостаточно прав"},
        {{"meter", "delete", "--meter", "1", "--yes"}, 4, "Недостаточно прав"},
        {{"user", "add", "--name", "petr", "--password", "p", "--group", "4"}, 4, "Недостаточно прав"},
        {{"user", "list"}, 4, "Недостаточно прав"},
        {{"sql", "SELECT 1"}, 4, "только администратору"},
        {{"meter", "list"}, 0, ""},
        {{"measure", "full", "--meter", "1"}, 0, "", true},
        {{"clock", "--meter", "1"}, 0, "", true},
        {{"clock", "--meter", "2"}, 1, "не найден", true},
    };
    for (const auto& c : cases) {
        r = cli.As("ivan", "p4", c.Args, c.NeedsPort ? sim.Port() : "");
        EXPECT_EQ(r.Status, c.Status) << c.Args[0] << " " << c.Args[1] << "\n" << Show(r);
        EXPECT_TRUE(Has(r.Err, c.Text)) << Show(r);
    }
    // What the measurement printed, one value per line.
    r = cli.As("ivan", "p4", {"measure", "moment", "--meter", "1"}, sim.Port());
    EXPECT_TRUE(Has(r.Out, "voltage1\t230.00\tV\n")) << Show(r);

    // Wrong pairs, the administrator's name with a wrong password, and no login at all.
    r = cli.As("ivan", "wrong", {"meter", "list"});
    EXPECT_EQ(r.Status, 4) << Show(r);
    EXPECT_TRUE(Has(r.Err, "Неверно введены имя администратора и пароль!")) << Show(r);
    r = cli.As(kAdministratorName, "wrong", {"sql", "SELECT 1"});
    EXPECT_EQ(r.Status, 4) << Show(r);
    r = cli.As("", "", {"meter", "list"});
    EXPECT_EQ(r.Status, 4) << Show(r);
    r = cli.As("", "", {"sql", "SELECT 1"});
    EXPECT_EQ(r.Status, 4) << Show(r);
    r = cli.Admin({"sql", "SELECT COUNT(*) AS n FROM Counters"});
    EXPECT_EQ(r.Status, 0) << Show(r);
    EXPECT_EQ(r.Out, "n\n1\n");

    // One row per login of ivan (the cases and the moment read), each with its end time.
    const auto rows = cli.Rows(
        "SELECT UserRegister.BeginDate, UserRegister.EndTime FROM UserRegister, Users "
        "WHERE UserRegister.UserID = Users.UserID AND Users.UserName = 'ivan'");
    EXPECT_EQ(rows.size(), cases.size() + 1);
    for (const auto& row : rows) {
        const auto tab = row.find('\t');
        ASSERT_NE(tab, std::string::npos) << row;
        EXPECT_FALSE(row.substr(tab + 1).empty()) << "open journal row: " << row;
    }
    // Supervisor once; the built-in administrator never.
    EXPECT_EQ(cli.Rows("SELECT UserID FROM UserRegister WHERE UserID <> 2").size(), 1u);
}

// The rules of the add-user dialog, and a table user can never take the built-in
// administrator's name (he would get every right and leave no journal).
TEST(CliUsers, AddRefusalsAndList) {
    TempHome home;
    OlmarCli cli(home);
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Text;
    };
    const std::vector<Case> cases = {
        {{"--name", "boss", "--password", "12345678901234", "--group", "1"}, 1, "Пароль должен состоять из 15 символов!"},
        {{"--name", "boss", "--password", "123456789012345", "--group", "1"}, 0, ""},
        {{"--name", "boss", "--password", "x", "--group", "3"}, 1, "уже существует"},
        {{"--name", "SYSDBA", "--password", "x", "--group", "3"}, 1, "зарезервировано"},
        {{"--name", "anna", "--password", "x", "--group", "99"}, 1, "Недопустимая группа"},
        {{"--name", "anna", "--password", "1234567890123456", "--group", "3"}, 1, "длиннее 15"},
        {{"--name", "anna", "--password", "x", "--group", "три"}, 2, "--group"},
        {{"--name", "anna", "--group", "3"}, 2, "--password"},
        {{"--name", "anna", "--password", "x", "--group", "3", "--description", "Анна"}, 0, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"user", "add"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const CliResult r = cli.As(kSupervisor, kSupervisorPassword, args);
        EXPECT_EQ(r.Status, c.Status) << Show(r);
        EXPECT_TRUE(Has(r.Err, c.Text)) << Show(r);
    }
    const CliResult list = cli.As(kSupervisor, kSupervisorPassword, {"user", "list"});
    ASSERT_EQ(list.Status, 0) << Show(list);
    EXPECT_TRUE(Has(list.Out, "\tanna\t3\tОпытные пользователи\tАнна\n")) << list.Out;
    EXPECT_TRUE(Has(list.Out, "\tboss\t1\t")) << list.Out;
    // The new user logs in with the rights of group 3 (right 8: may add meters).
    const CliResult anna = cli.As("anna", "x", {"meter", "add", "--name", "A", "--revision", cli.Revision(2), "--znumber", "5"});
    EXPECT_EQ(anna.Status, 0) << Show(anna);
}

TEST(CliMeters, AddListDelete) {
    TempHome home;
    OlmarCli cli(home);
    const std::string rev = cli.Revision(46);
    ASSERT_FALSE(rev.empty());
    CliResult r = cli.Admin({"meter", "add", "--name", "Первый", "--revision", rev, "--znumber", "100", "--id", "40"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    EXPECT_EQ(r.Out, "40\n");
    r = cli.Admin({"meter", "add", "--name", "Второй", "--revision", rev, "--znumber", "200"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    EXPECT_EQ(r.Out, "41\n");  // the greatest id plus one

    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Text;
    };
    const std::vector<Case> refusals = {
        {{"add", "--name", "Дубль", "--revision", rev, "--znumber", "1", "--id", "40"}, 1,
         "Счетчик с идентификатором 40 уже есть в базе данных"},
        {{"add", "--name", "Нет", "--revision", "999999", "--znumber", "1"}, 1, "не найдена"},
        {{"add", "--name", "Нет", "--revision", rev, "--znumber", "12a"}, 1, "Ошибка при вводе заводского номера!"},
        {{"add", "--revision", rev, "--znumber", "1"}, 2, "--name"},
        {{"delete", "--meter", "41"}, 2, "Вы желаете удалить счетчик «Второй»?"},
        {{"delete", "--meter", "77", "--yes"}, 1, "не найден"},
        {{"delete", "--meter", "x1", "--yes"}, 2, "--meter"},
    };
    for (const auto& c : refusals) {
        std::vector<std::string> args = {"meter"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        r = cli.Admin(args);
        EXPECT_EQ(r.Status, c.Status) << Show(r);
        EXPECT_TRUE(Has(r.Err, c.Text)) << Show(r);
    }
    EXPECT_EQ(cli.Rows("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ParamValues41'"), std::vector<std::string>{"1"});

    r = cli.Admin({"meter", "delete", "--meter", "41", "--yes"});
    EXPECT_EQ(r.Status, 0) << Show(r);
    r = cli.Admin({"meter", "list"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    EXPECT_TRUE(Has(r.Out, "40\t46\t" + rev + "\t")) << r.Out;
    EXPECT_TRUE(Has(r.Out, "\tПервый\t100\t")) << r.Out;
    EXPECT_FALSE(Has(r.Out, "Второй")) << r.Out;
    EXPECT_EQ(cli.Rows("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ParamValues41'"), std::vector<std::string>{"0"});
}

// Commands on a version 46 meter (contactor, both channels, currency, card and
// optical port) and a per-phase version 36 meter (measurements only), the version
// checks, and the answers that the dialogs would collect.
TEST(CliMeterCommands, AgainstTheSimulator) {
    TempHome home;
    OlmarCli cli(home);
    MeterSim sim46({"--version", "46", "--znumber", "4646"});
    MeterSim sim36({"--version", "36", "--znumber", "3636"});
    ASSERT_EQ(cli.Admin({"meter", "add", "--name", "M46", "--revision", cli.Revision(46), "--znumber", "4646"}).Status, 0);
    ASSERT_EQ(cli.Admin({"meter", "add", "--name", "M36", "--revision", cli.Revision(36), "--znumber", "3636"}).Status, 0);

    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Out;
        std::string Err;
    };
    const std::string unsupported = "Команда данной версией счетчика не поддерживается!";
    const std::vector<Case> on46 = {
        {{"contactor", "off"}, 0, "Контактор выключен!\n", ""},
        {{"contactor", "release"}, 0, "Контактор освобожден!\n", ""},
        {{"channel", "2", "on"}, 0, "Канал 2 включен!\n", ""},
        {{"optoport", "off"}, 0, "Оптопорт выключен!\n", ""},
        {{"currency", "EUR"}, 0, "Вид валюты в счетчике установлены!\n", ""},
        {{"currency", "EURO"}, 2, "", "не более 3"},
        {{"precision", "hundredths"}, 0, "Точность в счетчике установлена!\n", ""},
        {{"card"}, 2, "", "--yes"},
        {{"card", "--yes"}, 0, "Поддержка карты установлена!\n", ""},
        {{"contactor", "sideways"}, 2, "", "contactor off|release"},
    };
    for (const auto& c : on46) {
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"--meter", "1"});
        const CliResult r = cli.Admin(args, sim46.Port());
        EXPECT_EQ(r.Status, c.Status) << Show(r);
        EXPECT_EQ(r.Out, c.Out) << Show(r);
        EXPECT_TRUE(Has(r.Err, c.Err)) << Show(r);
    }
    const MeterSimState state = sim46.ReadState();
    const auto currency = state.Bytes("currency");
    EXPECT_EQ(std::string(currency.begin(), currency.end()), "EUR");

    const std::vector<Case> on36 = {
        {{"contactor", "off"}, 1, "", unsupported},
        {{"currency", "RUB"}, 1, "", unsupported},
        {{"measure", "power"}, 1, "", unsupported},  // per-phase 36 has no power-only read
        {{"measure", "energy-minute", "--minutes", "0"}, 2, "", "--minutes"},
        {{"measure", "energy"}, 0, "active_plus\t", ""},
        {{"measure", "full"}, 0, "cos_fi_all\t", ""},
    };
    for (const auto& c : on36) {
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"--meter", "2"});
        const CliResult r = cli.Admin(args, sim36.Port());
        EXPECT_EQ(r.Status, c.Status) << Show(r);
        EXPECT_TRUE(Has(r.Out, c.Out)) << Show(r);
        EXPECT_TRUE(Has(r.Err, c.Err)) << Show(r);
    }

    // The meter refuses the command itself: the failure message, and the session the
    // job opened is closed again.
    sim46.AddFault("error=0/14");
    CliResult refused = cli.Admin({"contactor", "off", "--meter", "1"}, sim46.Port());
    EXPECT_EQ(refused.Status, 1) << Show(refused);
    EXPECT_TRUE(Has(refused.Err, "Произошла ошибка")) << Show(refused);
    EXPECT_TRUE(Has(sim46.Control("status"), "session=closed")) << sim46.Control("status");
    sim46.ClearFaults();

    // The meter's error replies end the command with the failure message.
    sim46.AddFault("error=0@1-50");
    const CliResult failed = cli.Admin({"contactor", "off", "--meter", "1"}, sim46.Port());
    EXPECT_EQ(failed.Status, 1) << Show(failed);
    EXPECT_TRUE(Has(failed.Err, "Произошла ошибка : ")) << Show(failed);
}

// "requests=N" of the simulator's status line: what reached the meter.
long Requests(MeterSim& sim) {
    const std::string status = sim.Control("status");
    const auto at = status.find("requests=");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 9));
}

// The FileID of the area called `name` on the write page of the meter's task.
std::string WriteFileID(const OlmarCli& cli, const std::string& meter, const std::string& name) {
    std::istringstream in(cli.Admin({"task", "show", "--meter", meter}).Out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        if (f.size() > 3 && f[0] == "write" && f[3] == name) return f[1];
    }
    return {};
}

// A write password outside 0..65535 is refused before anything reaches the meter
// (it would be cut to its low 16 bits); a password job the meter never answers
// leaves the stored password as it was; one the meter takes is stored.
TEST(CliPasswords, RangeCheckedAndStoredOnlyOnceTheMeterTookIt) {
    TempHome home;
    home.Write("Olmar32.ini", "[Configuration]\nDelay=300\nPacketDelay=100\n");
    OlmarCli cli(home);
    MeterSim sim({"--version", "36", "--znumber", "777", "--password", "1234"});
    ASSERT_EQ(cli.Admin({"meter", "add", "--name", "M", "--revision", cli.Revision(36), "--znumber", "777"}).Status, 0);
    const std::string area = WriteFileID(cli, "1", "Пароли доступа");
    ASSERT_FALSE(area.empty());
    ASSERT_EQ(cli.Admin({"task", "set", "--meter", "1", "--write", area}).Status, 0);
    const std::string stored = "SELECT DISTINCT V.DataValue FROM ParamValues1 V, Params P "
                               "WHERE V.ParamID = P.ParamID AND P.FileID = " + area;

    struct Case {
        std::string Old, New;
    };
    const Case refused[] = {{"1234", "65536"}, {"1234", "70000"}, {"1234", "-1"}, {"1234", "12a"}, {"70000", "1"}};
    const long before = Requests(sim);
    for (const auto& c : refused) {
        const CliResult r = cli.Admin({"passwords", "--meter", "1", "--old", c.Old, "--new", c.New}, sim.Port());
        EXPECT_EQ(r.Status, 2) << c.Old << " " << c.New << "\n" << Show(r);
        EXPECT_TRUE(Has(r.Err, "от 0 до 65535")) << Show(r);
    }
    EXPECT_EQ(Requests(sim), before) << "a refused password reached the meter";
    EXPECT_EQ(sim.ReadState().Password(), 1234);

    sim.AddFault("deaf");
    CliResult r = cli.Admin({"passwords", "--meter", "1", "--old", "1234", "--new", "4321"}, sim.Port());
    EXPECT_EQ(r.Status, 1) << Show(r);
    EXPECT_TRUE(cli.Rows(stored).empty()) << "a password the meter never took was stored";

    // The meter refuses the write (a wrong current password): nothing stored, and the
    // session the job opened is closed again.
    sim.ClearFaults();
    sim.AddFault("error=5/9");
    r = cli.Admin({"passwords", "--meter", "1", "--old", "1234", "--new", "4321"}, sim.Port());
    EXPECT_EQ(r.Status, 1) << Show(r);
    EXPECT_TRUE(cli.Rows(stored).empty());
    EXPECT_TRUE(Has(sim.Control("status"), "session=closed")) << sim.Control("status");
    EXPECT_EQ(sim.ReadState().Password(), 1234);

    sim.ClearFaults();
    r = cli.Admin({"passwords", "--meter", "1", "--old", "1234", "--new", "65535"}, sim.Port());
    ASSERT_EQ(r.Status, 0) << Show(r);
    EXPECT_EQ(sim.ReadState().Password(), 65535);
    const auto rows = cli.Rows(stored);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(Has(rows[0], "FFFF") || Has(rows[0], "ffff") || Has(rows[0], "65535")) << rows[0];
}

// A user of group 4 (right 12 only) changes nothing in a meter: his session reads and
// stores the read task, leaves the write task and the clock alone and says so; the
// commands that write are refused with status 4, and the stored passwords are not
// shown to him. The Supervisor's session afterwards does write: the check would see it.
TEST(CliRights, ReadingUserChangesNoMeter) {
    TempHome home;
    OlmarCli cli(home);
    MeterSim sim({"--version", "36", "--znumber", "777", "--password", "0", "--clock-offset", "3600"});
    ASSERT_EQ(cli.As(kSupervisor, kSupervisorPassword,
                     {"user", "add", "--name", "ivan", "--password", "p4", "--group", "4", "--description", "Иванов"})
                  .Status,
              0);
    ASSERT_EQ(cli.Admin({"meter", "add", "--name", "M", "--revision", cli.Revision(36), "--znumber", "777"}).Status, 0);
    const std::string extra = WriteFileID(cli, "1", "Дополнительные параметры");
    const std::string passwords = WriteFileID(cli, "1", "Пароли доступа");
    ASSERT_FALSE(extra.empty());
    ASSERT_EQ(cli.Admin({"task", "set", "--meter", "1", "--read", extra, "--write", extra}).Status, 0);
    const std::string writtenJournal = "SELECT COUNT(*) AS n FROM CounterPrograms WHERE Writed = '1'";

    CliResult r = cli.As("ivan", "p4", {"session", "--meter", "1"}, sim.Port());
    ASSERT_EQ(r.Status, 0) << Show(r);
    EXPECT_TRUE(Has(r.Err, "Нет права «Смена параметров счетчика»")) << Show(r);
    EXPECT_GT(sim.ReadState().ClockOffset(), 3000) << "the reading user's session set the clock";
    EXPECT_EQ(cli.Rows(writtenJournal), std::vector<std::string>{"0"});
    r = cli.As("ivan", "p4", {"values", "--meter", "1"});
    EXPECT_FALSE(r.Out.empty()) << "what was read is stored\n" << Show(r);

    struct Case {
        std::vector<std::string> Args;
    };
    const Case refused[] = {
        {{"passwords", "--meter", "1", "--old", "0", "--new", "5"}},
        {{"init", "--meter", "1", "--identifier", "0"}},
        {{"task", "set", "--meter", "1", "--write", passwords}},
        {{"optoport", "off", "--meter", "1"}},
        {{"precision", "hundredths", "--meter", "1"}},
    };
    const long before = Requests(sim);
    for (const auto& c : refused) {
        r = cli.As("ivan", "p4", c.Args, sim.Port());
        EXPECT_EQ(r.Status, 4) << c.Args[0] << "\n" << Show(r);
    }
    EXPECT_EQ(Requests(sim), before);

    // The Supervisor changes the password; only he sees it stored.
    ASSERT_EQ(cli.Admin({"task", "set", "--meter", "1", "--no-write", extra, "--write", passwords}).Status, 0);
    ASSERT_EQ(cli.Admin({"passwords", "--meter", "1", "--old", "0", "--new", "4321"}, sim.Port()).Status, 0);
    const auto ids = cli.Rows("SELECT ParamID FROM Params WHERE FileID = " + passwords);
    ASSERT_FALSE(ids.empty());
    r = cli.As(kSupervisor, kSupervisorPassword, {"values", "--meter", "1", "--param", ids[0]});
    EXPECT_TRUE(Has(r.Out, "4321")) << Show(r);
    r = cli.As("ivan", "p4", {"values", "--meter", "1", "--param", ids[0]});
    EXPECT_EQ(r.Status, 0) << Show(r);
    EXPECT_FALSE(Has(r.Out, "4321")) << Show(r);

    // The same session by the Supervisor writes and sets the clock.
    ASSERT_EQ(cli.Admin({"task", "set", "--meter", "1", "--no-write", passwords, "--write", extra}).Status, 0);
    r = cli.As(kSupervisor, kSupervisorPassword, {"session", "--meter", "1", "--write-password", "4321"}, sim.Port());
    ASSERT_EQ(r.Status, 0) << Show(r);
    EXPECT_LT(sim.ReadState().ClockOffset(), 60);
    EXPECT_EQ(cli.Rows(writtenJournal), std::vector<std::string>{"2"});  // the password job and this session
}

// The login password from the environment; an empty home is a usage error, not the
// program's own folder; the help warns about --password; meter numbers 0 and after
// the greatest possible one; names that are not UTF-8.
TEST(CliArguments, PasswordFromTheEnvironmentHomeAndMeterNumbers) {
    TempHome home;
    OlmarCli cli(home);
    CliResult r = ChildProcess::Run(OLMAR_CLI_PATH, {"--home", home.Dir(), "--user", kSupervisor, "meter", "list"},
                                    {{"OLMAR_PASSWORD", kSupervisorPassword}});
    EXPECT_EQ(r.Status, 0) << Show(r);
    r = CliRun({"--help"}).Finish();
    EXPECT_TRUE(Has(r.Out, "OLMAR_PASSWORD") && Has(r.Out, "списке процессов")) << Show(r);

    const std::string rev = cli.Revision(36);
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Out, Err;
    };
    const std::vector<Case> cases = {
        {{"--home", "", "meter", "list"}, 2, "", "--home"},
        {{"--home", home.Dir(), "--user", kAdministratorName, "--password", kAdministratorPassword, "meter", "add",
          "--name", "M", "--revision", rev, "--znumber", "1", "--id", "0"},
         1, "", "от 1 до 2147483647"},
        {{"--home", home.Dir(), "--user", kAdministratorName, "--password", kAdministratorPassword, "meter", "add",
          "--name", "M", "--revision", rev, "--znumber", "1", "--id", "2147483647"},
         0, "2147483647\n", ""},
        {{"--home", home.Dir(), "--user", kAdministratorName, "--password", kAdministratorPassword, "meter", "add",
          "--name", "M", "--revision", rev, "--znumber", "1"},
         0, "1\n", ""},
        {{"--home", home.Dir(), "--user", kAdministratorName, "--password", kAdministratorPassword, "meter", "add",
          "--name", "M\xff", "--revision", rev, "--znumber", "1"},
         2, "", "недопустимые символы"},
    };
    for (const auto& c : cases) {
        r = CliRun(c.Args).Finish();
        EXPECT_EQ(r.Status, c.Status) << Show(r);
        EXPECT_EQ(r.Out, c.Out) << Show(r);
        EXPECT_TRUE(Has(r.Err, c.Err)) << Show(r);
    }
}

// Without --password and OLMAR_PASSWORD the password is asked for on the terminal,
// and what is typed is not echoed.
TEST(CliArguments, PasswordAskedOnTheTerminalWithoutEcho) {
    TempHome home;
    unsetenv("OLMAR_PASSWORD");
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string dir = home.Dir();
        execl(OLMAR_CLI_PATH, OLMAR_CLI_PATH, "--home", dir.c_str(), "--user", kSupervisor, "meter", "list",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    auto readUntil = [&](const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Has(seen, text) && std::chrono::steady_clock::now() < end) {
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, 200) <= 0) continue;
            char buf[512];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<size_t>(n));
        }
        return Has(seen, text);
    };
    ASSERT_TRUE(readUntil("Пароль")) << seen;
    const std::string typed = std::string(kSupervisorPassword) + "\n";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    readUntil("CounterID");
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    EXPECT_FALSE(Has(seen, kSupervisorPassword)) << "the password was echoed: " << seen;
}

// Two short commands started together on a new home: one waits for the other, and
// neither takes the database for a foreign one.
TEST(CliDatabase, TwoCommandsStartedTogether) {
    for (int round = 0; round < 4; ++round) {
        TempHome home;
        const std::vector<std::string> args = {"--home", home.Dir(), "--user", kAdministratorName, "--password",
                                               kAdministratorPassword, "meter", "list"};
        CliRun first(args), second(args);
        const CliResult a = first.Finish(), b = second.Finish();
        for (const CliResult* r : {&a, &b}) {
            EXPECT_EQ(r->Status, 0) << Show(*r);
            EXPECT_FALSE(Has(r->Err, "другим ключом")) << Show(*r);
        }
    }
}

TEST(CliPort, MissingDeviceFailsWithThePortText) {
    TempHome home;
    OlmarCli cli(home);
    ASSERT_EQ(cli.Admin({"meter", "add", "--name", "M", "--revision", cli.Revision(36), "--znumber", "1"}).Status, 0);
    const std::string device = home.File("no-such-tty");
    const CliResult r = cli.Admin({"clock", "--meter", "1"}, device);
    EXPECT_EQ(r.Status, 1) << Show(r);
    EXPECT_TRUE(Has(r.Err, device)) << Show(r);
}

// Ctrl+C while the meter is slow to answer: status 3, the cancel text, and the
// login's journal row is closed all the same.
TEST(CliCancel, InterruptEndsWithStatusThreeAndClosesTheLogin) {
    TempHome home;
    OlmarCli cli(home);
    MeterSim sim({"--version", "36", "--znumber", "9", "--reply-delay", "4000"});
    ASSERT_EQ(cli.Admin({"meter", "add", "--name", "M", "--revision", cli.Revision(36), "--znumber", "9"}).Status, 0);
    CliRun run({"--home", home.Dir(), "--port", sim.Port(), "--user", kSupervisor, "--password", kSupervisorPassword,
                "measure", "full", "--meter", "1"});
    ASSERT_TRUE(run.WaitForErr("Установление сеанса связи"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(run.Pid(), SIGINT);
    const CliResult r = run.Finish();
    EXPECT_EQ(r.Status, 3) << Show(r);
    EXPECT_TRUE(Has(r.Err, "Сеанс был прерван пользователем!")) << Show(r);
    EXPECT_TRUE(r.Out.empty()) << Show(r);
    const auto rows = cli.Rows("SELECT EndTime FROM UserRegister");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].empty());
}

}  // namespace

namespace {

// Captured by a script, the progress of a session is plain lines: no carriage
// returns, no erase sequences, each state once, and the overall counter never
// beyond its maximum. Every TSV result starts with its header line.
TEST(CliOutput, CapturedProgressIsPlainLinesAndResultsHaveHeaders) {
    TempHome home;
    OlmarCli cli(home);
    MeterSim sim({"--version", "1", "--znumber", "1111"});
    ASSERT_EQ(cli.Admin({"meter", "add", "--name", "M1", "--revision", cli.Revision(1), "--znumber", "1111"}).Status, 0);
    ASSERT_EQ(cli.Admin({"task", "set", "--meter", "1", "--read", "7,8", "--write", "8"}).Status, 0);

    const CliResult task = cli.Admin({"task", "show", "--meter", "1"});
    ASSERT_EQ(task.Status, 0) << Show(task);
    EXPECT_EQ(task.Out.substr(0, task.Out.find('\n')), "Page\tFileID\tFileInternalID\tFileName\tIndexes\tIncluded");

    const CliResult r = cli.Admin({"session", "--meter", "1", "--write-password", "0"}, sim.Port());
    EXPECT_EQ(r.Status, 0) << Show(r);
    EXPECT_EQ(r.Err.find('\r'), std::string::npos) << Show(r);
    EXPECT_EQ(r.Err.find('\033'), std::string::npos) << Show(r);
    std::istringstream lines(r.Err);
    std::string line, previous;
    while (std::getline(lines, line)) {
        EXPECT_NE(line, previous) << "a state shown twice in a row";
        previous = line;
        const auto open = line.rfind(" (");
        const auto slash = line.rfind('/');
        if (open == std::string::npos || slash == std::string::npos || slash < open || line.back() != ')') continue;
        const int position = std::atoi(line.c_str() + open + 2);
        const int maximum = std::atoi(line.c_str() + slash + 1);
        EXPECT_LE(position, maximum) << line;
    }
}

}  // namespace
