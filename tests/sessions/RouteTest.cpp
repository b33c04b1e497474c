// Reading a list of meters: the route file with its refusals, and a run whose lines
// name their own ports (a simulator on the network, a device that is not there, a
// simulator on a pty), which goes on past the meter that cannot be reached.
#include "db/DataBaseModule.h"
#include "db/ValueStore.h"
#include "link/CounterSeance.h"
#include "sessions/Route.h"
#include "sessions/Sessions.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "support/MeterSim.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(RouteFile, LinesAndRefusals) {
    std::string error;
    // Header in any case and order, a BOM, CRLF, comments, blank lines, extra columns,
    // a missing port field, spaces around fields.
    const std::string text =
        "\xEF\xBB\xBFname\tPORT\tMeter\r\n# night round\r\n\r\nЩит 1\t/dev/ttyUSB0\t 7 \r\nЩит 2\t\t12\r\n"
        "Щит 3\ttcp://10.0.0.5:4001\t3\nЩит 4\trfc2217://[::1]:4002\t4\n";
    const auto lines = ParseRoute(text, error);
    ASSERT_TRUE(lines) << error;
    ASSERT_EQ(lines->size(), 4u);
    EXPECT_EQ((*lines)[0].Line, 4);
    EXPECT_EQ((*lines)[0].CounterID, 7);
    EXPECT_EQ((*lines)[0].Port, "/dev/ttyUSB0");
    EXPECT_EQ((*lines)[1].CounterID, 12);
    EXPECT_EQ((*lines)[1].Port, "");
    EXPECT_EQ((*lines)[3].Port, "rfc2217://[::1]:4002");
    // A line without its meter field is refused with its number.
    EXPECT_FALSE(ParseRoute(text + "щит 5", error));
    EXPECT_EQ(error, "Строка 8: не указан номер счетчика");

    // A header with only meter and port. A line of just "12" gets an empty port, and bare device
    // names such as "COM2" and "ttyUSB1" are accepted.
    const auto good = ParseRoute("meter\tport\n7\t/dev/ttyUSB0\n12\n3\ttcp://10.0.0.5:4001\n4\tCOM2\n5\tttyUSB1\n", error);
    ASSERT_TRUE(good) << error;
    ASSERT_EQ(good->size(), 5u);
    EXPECT_EQ((*good)[0].Line, 2);
    EXPECT_EQ((*good)[0].CounterID, 7);
    EXPECT_EQ((*good)[0].Port, "/dev/ttyUSB0");
    EXPECT_EQ((*good)[1].Port, "");
    EXPECT_EQ((*good)[2].Port, "tcp://10.0.0.5:4001");

    struct Case {
        std::string Text;
        std::string Error;  // the start of the refusal
    };
    // Refusals cover an empty or comment-only file, a header without meter or with it twice, no
    // data lines, and a repeated meter reported with its first line. Numbers are refused at zero,
    // above 2147483647, below zero or with trailing text, and control characters in a field are
    // shown as '?'. Ports with ".." or a control character are refused, and a tcp address with no
    // port or a port above 65535 is checked only up to its line number. A field beyond the
    // header's columns and bytes that are not UTF-8 are refused too.
    const Case cases[] = {
        {"", "Файл маршрута пуст"},
        {"# only a comment\n\n", "Файл маршрута пуст"},
        {"port\tname\n/dev/ttyS0\tx\n", "Строка 1: в заголовке файла маршрута нет колонки meter"},
        {"meter\tmeter\n1\t2\n", "Строка 1: колонка meter указана дважды"},
        {"meter\tport\n", "В файле маршрута нет ни одного счетчика"},
        {"meter\tport\n1\n2\n1\tCOM1\n", "Строка 4: счетчик 1 уже есть в строке 2"},
        {"meter\n0\n", "Строка 2: номер счетчика «0» не подходит"},
        {"meter\n2147483648\n", "Строка 2: номер счетчика «2147483648» не подходит"},
        {"meter\n-5\n", "Строка 2: номер счетчика «-5» не подходит"},
        {"meter\n1x\n", "Строка 2: номер счетчика «1x» не подходит"},
        {"meter\n\x1b[2J\n", "Строка 2: номер счетчика «?[2J» не подходит"},
        {"meter\tport\n1\t../etc/passwd\n", "Строка 2: порт «../etc/passwd» не подходит"},
        {"meter\tport\n1\ttty\x07\n", "Строка 2: порт «tty?» не подходит"},
        {"meter\tport\n1\ttcp://host\n", "Строка 2: "},
        {"meter\tport\n1\ttcp://host:99999\n", "Строка 2: "},
        {"meter\tport\n1\tCOM1\textra\n", "Строка 2: полей больше, чем колонок в заголовке (2)"},
        {"meter\n\xff\n", "Файл маршрута не в кодировке UTF-8"},
    };
    // Each text must be refused, and the error must begin with the expected text, since
    // `rfind(prefix, 0) == 0` tests for a prefix.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_FALSE(ParseRoute(c.Text, error));
        EXPECT_EQ(error.rfind(c.Error, 0), 0u) << error;
    }
}

TEST(RouteFile, MissingAndOversizedFiles) {
    TempHome home;
    std::string error;
    // A file that does not exist is refused with its full path in the text.
    EXPECT_FALSE(LoadRouteFile(home.File("none.tsv"), error));
    EXPECT_EQ(error, "Не удалось открыть файл маршрута " + home.File("none.tsv"));
    {
        std::ofstream big(home.File("big.tsv"), std::ios::binary);
        big << "meter\n";
        const std::string line(1023, '#');
        // This writes kMaxRouteFileBytes / 1024 + 1 lines of 1024 bytes each (1023 '#' and a
        // newline), plus the 6-byte header. With a limit of 65536 that is 65 lines, or 66566
        // bytes. All of them are comments, so the refusal can only come from the size.
        for (std::size_t i = 0; i <= kMaxRouteFileBytes / 1024; ++i) big << line << "\n";
    }
    EXPECT_FALSE(LoadRouteFile(home.File("big.tsv"), error));
    EXPECT_NE(error.find("слишком велик"), std::string::npos) << error;
}

// Unlike the session fixtures, this one gives the seance no port; each route line brings its own.
class RouteRun : public ::testing::Test {
protected:
    RouteRun() : config_(home_.File("Olmar32.ini")) {
        config_.Delay = 300;
        Configuration = &config_;
        DataBaseModule = new TDataBaseModule(home_.File("Database"));
        EXPECT_TRUE(DataBaseModule->CheckTables()) << DataBaseModule->LastError();
        StartWriteThread(DataBaseModule->FilePath());
        CounterSeance = new TCounterSeance(0, "", 0);
    }
    ~RouteRun() override {
        StopWriteThread(true);
        delete CounterSeance;
        CounterSeance = nullptr;
        delete DataBaseModule;
        DataBaseModule = nullptr;
        Configuration = nullptr;
    }
    TDatabase& Db() { return DataBaseModule->Db(); }

    // Meter `id` of version 4 with factory number `znumber`, reading its area 5.
    void AddMeter(int id, int znumber) {
        // The first VersionInternalID of version 4 is taken, as in the other fixtures, so the new
        // meter's value table gets that version's parameters.
        TStatement v = Db().Prepare("SELECT VersionInternalID FROM Versions WHERE VersionID = 4 ORDER BY VersionInternalID");
        ASSERT_TRUE(v.Step());
        TStatement q = Db().Prepare(
            "INSERT INTO Counters (CounterID, CounterName, VersionID, ZNumber, VersionInternalID) "
            "VALUES (:ID, :Name, 4, :Z, :VI)");
        q.BindInt(":ID", id).BindText(":Name", "Щит " + std::to_string(id)).BindInt(":Z", znumber).BindInt(":VI", v.Int(0));
        q.Execute();
        CreateValueTable(Db(), id);
        TStatement f = Db().Prepare(
            "SELECT Files.FileID FROM Files, FileAccepts WHERE FileAccepts.VersionID = 4 AND "
            "FileAccepts.FileID = Files.FileID AND Files.FileInternalID = 5");
        ASSERT_TRUE(f.Step());
        TStatement t = Db().Prepare("INSERT INTO TaskCounter (CounterID, FileID, Readed, Writed) VALUES (:ID, :F, '1', '0')");
        t.BindInt(":ID", id).BindInt(":F", f.Int(0));
        t.Execute();
    }
    // Counts the rows in meter `id`'s value table; -1 when the query yields nothing.
    long long Stored(int id) {
        TStatement q = Db().Prepare("SELECT COUNT(*) FROM " + ValueTableName(id));
        return q.Step() ? q.Int64(0) : -1;
    }

    TempHome home_;
    TConfiguration config_;
};

// Lines name a network simulator, a device that is not there and a simulator on a pty;
// the program has no port of its own. The missing device fails its meter with the
// port's text and the run goes on; each meter's count is what its table received.
TEST_F(RouteRun, EachLineOnItsOwnPortAndAMissingDeviceFailsOnlyItsMeter) {
    // Only meters 1 and 3 have a simulator with a matching factory number; meter 2's line names a
    // device file that is never created.
    MeterSim net({"--tcp", "0", "--version", "4", "--znumber", "101"});
    MeterSim pty({"--version", "4", "--znumber", "303"});
    AddMeter(1, 101);
    AddMeter(2, 202);
    AddMeter(3, 303);
    const std::string missing = home_.File("no-such-tty");
    std::string error;
    const auto stops = ResolveRoute(Db(), {{2, 1, net.Port()}, {3, 2, missing}, {4, 3, pty.Port()}}, error);
    ASSERT_TRUE(stops) << error;
    EXPECT_FALSE(ResolveRoute(Db(), {{5, 9, ""}}, error));
    EXPECT_EQ(error, "Строка 5: счетчик с кодом 9 в базе данных не найден");

    // No port object of its own, so every meter is reached through the port its line names.
    TRoutePorts ports(nullptr, "COM1", 115200);
    JobContext job;
    // The run carries on past the unreachable meter, and results stay in route order.
    const TRouteOutcome out = RunRoute(MeterSession(), ports, *stops, job);
    ASSERT_EQ(out.Results.size(), 3u);
    EXPECT_FALSE(out.Cancelled);
    EXPECT_EQ(out.Read, 2);
    EXPECT_EQ(out.Failed, 1);
    EXPECT_EQ(out.Results[0].State, TRouteState::Read);
    EXPECT_EQ(out.Results[1].State, TRouteState::Failed);
    // The failed meter's text names the missing device path.
    EXPECT_NE(out.Results[1].Text.find(missing), std::string::npos) << out.Results[1].Text;
    EXPECT_EQ(out.Results[2].State, TRouteState::Read);
    EXPECT_GT(out.Results[0].Values, 0);
    EXPECT_EQ(out.Results[0].Values, Stored(1));
    EXPECT_EQ(out.Results[1].Values, 0);
    EXPECT_EQ(out.Results[2].Values, Stored(3));
    // Overall progress advances once for each stop, failed ones included, so it ends at 3 of 3.
    EXPECT_EQ(job.Overall(), 3);
    EXPECT_EQ(job.OverallMax(), 3);
    EXPECT_EQ(RouteTotalsText(out), "Счетчиков: 3, считано: 2, с ошибкой: 1");

    // One row of the summary, with cells in column order: meter id, name, factory number, port,
    // state text, then the number of values stored.
    const auto cells = RouteSummaryCells(out.Results[0]);
    ASSERT_EQ(cells.size(), RouteSummaryColumns().size());
    EXPECT_EQ(cells[0], "1");
    EXPECT_EQ(cells[1], "Щит 1");
    EXPECT_EQ(cells[2], "101");
    EXPECT_EQ(cells[3], net.Port());
    EXPECT_EQ(cells[4], kRouteReadText);
    EXPECT_EQ(cells[5], std::to_string(Stored(1)));
}

}  // namespace
