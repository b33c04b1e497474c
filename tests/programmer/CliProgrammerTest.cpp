// olmar-cli programmer ...: the device register and its meters, the rights gates, and
// a load, field round and harvest against progsim, run as the engineer would run them.
#include "support/OlmarCli.h"
#include "support/ProgSim.h"
#include "support/TempHome.h"
#include "programmer/OptoProgSeance.h"
#include "shell/Globals.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using CliResult = ChildProcess::Result;

// Gathers status, stdout and stderr into one failure message.
std::string Show(const CliResult& r) { return "status " + std::to_string(r.Status) + "\nout:\n" + r.Out + "\nerr:\n" + r.Err; }
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CliProgrammer, RegisterAssignmentsAndRights) {
    TempHome home;
    OlmarCli cli(home);
    // Meter 5 is the one the assign cases refer to.
    ASSERT_EQ(cli.Admin({"meter", "add", "--name", "Дом 1", "--revision", cli.Revision(36), "--znumber", "900001", "--id", "5"}).Status, 0);
    CliResult r = cli.Admin({"programmer", "add", "--id", "3", "--name", "ЛОК северный", "--znumber", "4000000000"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Text;
    };
    // The cases run in order against one register. Per the expected statuses, a failed operation
    // gives 1, bad input or an unconfirmed delete gives 2, and success gives 0. The last two cases
    // change data: they rename device 3 and assign meter 5 twice.
    const std::vector<Case> cases = {
        {{"add", "--id", "3", "--name", "Дубль", "--znumber", "1"}, 1, "Ошибка при добавлении нового йстройства!"},
        {{"add", "--id", "12a", "--name", "X", "--znumber", "1"}, 2, "Ошибка при вводе идентификатора!"},
        {{"add", "--id", "4294967296", "--name", "X", "--znumber", "1"}, 2, "Ошибка при вводе идентификатора!"},
        {{"add", "--id", "4", "--name", "X", "--znumber", "4294967296"}, 2, "Ошибка при вводе заводского номера!"},
        {{"add", "--id", "4", "--name", "X"}, 2, "--znumber"},
        {{"add", "--id", "4", "--name", std::string(51, 'x'), "--znumber", "1"}, 2, "длиннее 50 символов"},
        {{"add", "--id", "4", "--name", "", "--znumber", "1"}, 2, "Не указано наименование"},
        {{"edit", "--id", "9", "--name", "X"}, 1, "не найдено"},
        {{"list", "stray"}, 2, "Лишний параметр"},
        {{"assign", "--id", "3", "--meter", "77"}, 1, "не найден"},
        {{"assign", "--id", "3"}, 2, "--meter"},
        {{"delete", "--id", "3"}, 2, "Вы желаете удалить устройство «ЛОК северный»?"},
        {{"fly"}, 2, "Неизвестная подкоманда"},
        {{"edit", "--id", "3", "--name", "ЛОК южный"}, 0, ""},
        {{"assign", "--id", "3", "--meter", "5", "--meter", "5"}, 0, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"programmer"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        r = cli.Admin(args);
        EXPECT_EQ(r.Status, c.Status) << c.Args[0] << "\n" << Show(r);
        // An empty expected text matches any stderr, so the success cases check only the status.
        EXPECT_TRUE(Has(r.Err, c.Text)) << Show(r);
    }
    r = cli.Admin({"programmer", "list"});
    // The list shows the renamed device, proving the edit took.
    EXPECT_EQ(r.Out, "ProgrammerID\tProgrammerName\tZNumber\n3\tЛОК южный\t4000000000\n") << Show(r);
    r = cli.Admin({"programmer", "task", "--id", "3"});
    // Meter 5 appears once despite the repeated --meter. Its file columns are empty because
    // nothing has been loaded yet.
    EXPECT_EQ(r.Out, "CounterID\tCounterName\tZNumber\tFileInternalID\tFileName\tRecords\tReaded\tWrited\n5\tДом 1\t900001\t\t\t\t\t\n")
        << Show(r);

    // A user of group 4 (right 12 only) sees the register but may not load or harvest.
    ASSERT_EQ(cli.Admin({"user", "add", "--name", "ivan", "--password", "p4", "--group", "4"}).Status, 0);
    // Each of these subcommands must stop with status 4 for the group-4 user, while list still
    // gives 0.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"assign", "--id", "3", "--meter", "5"}, {"task", "--id", "3"}, {"write", "--id", "3"}, {"read", "--id", "3"}}) {
        std::vector<std::string> all = {"programmer"};
        all.insert(all.end(), args.begin(), args.end());
        r = cli.As("ivan", "p4", all);
        EXPECT_EQ(r.Status, 4) << args[0] << "\n" << Show(r);
        EXPECT_TRUE(Has(r.Err, "Недостаточно прав")) << Show(r);
    }
    EXPECT_EQ(cli.As("ivan", "p4", {"programmer", "list"}).Status, 0);

    // Deleting the device removes its meters and its journal, as the question says.
    cli.Admin({"sql", "INSERT INTO ProgrammerPrograms (CDate, CTime, ProgrammerID, CounterID, FileID, Readed) "
                      "VALUES ('2026-01-01', '10:00:00', 3, 5, 135, '1')"});
    r = cli.Admin({"programmer", "delete", "--id", "3", "--yes"});
    EXPECT_EQ(r.Status, 0) << Show(r);
    // After the delete, both the task links and the journal are empty.
    EXPECT_EQ(cli.Sql("SELECT COUNT(*) AS n FROM TaskProgrammer"), "n\n0\n");
    EXPECT_EQ(cli.Sql("SELECT COUNT(*) AS n FROM ProgrammerPrograms"), "n\n0\n");
    EXPECT_EQ(cli.Admin({"programmer", "list"}).Out, "ProgrammerID\tProgrammerName\tZNumber\n");
}

TEST(CliProgrammer, LoadFieldRoundAndHarvest) {
    TempHome home;
    OlmarCli cli(home);
    // Meter 2 is assigned but never met in the field.
    const std::vector<std::tuple<std::string, int, std::string, std::string>> meters = {
        {"1", 36, "800001", "135,138"}, {"2", 30, "800002", "55,57"}, {"3", 1, "800003", "2,4"}};
    for (const auto& [id, version, z, read] : meters) {
        ASSERT_EQ(cli.Admin({"meter", "add", "--name", "Счетчик " + id, "--revision", cli.Revision(version), "--znumber", z,
                             "--id", id})
                      .Status,
                  0);
        ASSERT_EQ(cli.Admin({"task", "set", "--meter", id, "--read", read}).Status, 0);
    }
    ASSERT_EQ(cli.Admin({"programmer", "add", "--id", "1", "--name", "ЛОК", "--znumber", "6001"}).Status, 0);
    ASSERT_EQ(cli.Admin({"programmer", "assign", "--id", "1", "--meter", "1", "--meter", "2", "--meter", "3"}).Status, 0);
    ProgSim dev({"--znumber", "6001", "--generation", "1", "--meter", "800001:36", "--meter", "800003:1"});

    // The write loads the task for all three assigned meters; the test expects AUTOBAT to be 3 ×
    // 36 bytes.
    CliResult r = cli.Admin({"programmer", "write", "--id", "1"}, dev.Port());
    ASSERT_EQ(r.Status, 0) << Show(r);
    EXPECT_EQ(r.Out, std::string(kProgWriteSucceededText) + "\n");
    EXPECT_EQ(dev.File("AUTOBAT").size(), 3u * 36);
    // The round in the field comes later than the loading at the desk.
    cli.Sql("UPDATE ProgrammerPrograms SET CDate = '2026-01-01'");
    // The field round builds files for the two meters present and reports one missing.
    EXPECT_EQ(dev.FieldRound(), "field-round built=2 missing=1");

    // Loading again would format away the harvest: asked first, and --yes is needed.
    r = cli.Admin({"programmer", "write", "--id", "1"}, dev.Port());
    EXPECT_EQ(r.Status, 2) << Show(r);
    EXPECT_TRUE(Has(r.Err, "данные будут потеряны. Продолжить?")) << Show(r);
    EXPECT_EQ(dev.Files().size(), 13u + 2);

    const std::string missing = "Ошибка чтения файла данных счетчика с заводским номером 800002 - Файл не найден";
    // Without --keep-going, the read stops at meter 2's missing file and saves nothing, so
    // ParamValues3 stays empty.
    r = cli.Admin({"programmer", "read", "--id", "1"}, dev.Port());
    EXPECT_EQ(r.Status, 1) << Show(r);
    EXPECT_TRUE(Has(r.Err, "Сеанс чтения завершен неудачно : " + missing + "!")) << Show(r);
    EXPECT_EQ(cli.Sql("SELECT COUNT(*) AS n FROM ParamValues3"), "n\n0\n");

    // With --keep-going, the other two meters are saved and one error is counted, and the status
    // is still 1.
    r = cli.Admin({"programmer", "read", "--id", "1", "--keep-going"}, dev.Port());
    EXPECT_EQ(r.Status, 1) << Show(r);
    EXPECT_TRUE(Has(r.Err, "сохранено: 2, с ошибкой: 1")) << Show(r);
    EXPECT_NE(cli.Sql("SELECT COUNT(*) AS n FROM ParamValues3"), "n\n0\n");
    EXPECT_NE(cli.Sql("SELECT COUNT(*) AS n FROM ParamValues1"), "n\n0\n");
    r = cli.Admin({"programmer", "journal", "--id", "1"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    // The journal must start with its header and hold a row for Счетчик 3 marked read but not
    // written.
    EXPECT_TRUE(r.Out.rfind("CDate\tCTime\tCounterName\tFileName\tReaded\tWrited\n", 0) == 0) << r.Out;
    EXPECT_TRUE(Has(r.Out, "\tСчетчик 3\tИдентификационная область\t1\t0\n")) << r.Out;

    // The wrong device on the port: nothing happens to it.
    ASSERT_EQ(cli.Admin({"programmer", "add", "--id", "2", "--name", "Другой", "--znumber", "6002"}).Status, 0);
    // Even with --yes, a serial number mismatch fails with status 1 and leaves the 15 files as
    // they were.
    r = cli.Admin({"programmer", "write", "--id", "2", "--yes"}, dev.Port());
    EXPECT_EQ(r.Status, 1) << Show(r);
    EXPECT_TRUE(Has(r.Err, "Подключено устройство с заводским номером 6001, а выбрано устройство 6002")) << Show(r);
    EXPECT_EQ(dev.Files().size(), 15u);

    // A file table that cannot be read: the format is a question, answered by --yes.
    dev.Oddity("fat-partial");
    // Without --yes, the unreadable file table only raises the format question (status 2) and
    // changes no files.
    r = cli.Admin({"programmer", "write", "--id", "1"}, dev.Port());
    EXPECT_EQ(r.Status, 2) << Show(r);
    EXPECT_TRUE(Has(r.Err, ProgUnreadableFatQuestion(kProgDataError))) << Show(r);
    EXPECT_EQ(dev.Files().size(), 15u);
    dev.Oddity("fat-partial");
    // With --yes the device is formatted and loaded again, leaving 13 files.
    r = cli.Admin({"programmer", "write", "--id", "1", "--yes"}, dev.Port());
    EXPECT_EQ(r.Status, 0) << Show(r);
    EXPECT_EQ(dev.Files().size(), 13u);
}

}  // namespace
