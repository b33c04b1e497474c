// olmar-cli read over a list of meters: a route of simulators behind network
// listeners with one deaf meter, several --meter on one port, a route that is refused
// before anything is read, and Ctrl+C in the third meter.
#include "support/ChildProcess.h"
#include "support/MeterSim.h"
#include "support/OlmarCli.h"
#include "support/TempHome.h"

#include "shell/Globals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using CliResult = ChildProcess::Result;

std::string Show(const CliResult& r) {
    return "status " + std::to_string(r.Status) + "\nstdout:\n" + r.Out + "\nstderr:\n" + r.Err;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Split(const std::string& line, char by) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, by);) out.push_back(field);
    if (!line.empty() && line.back() == by) out.emplace_back();
    return out;
}

// The summary rows under its header, each split into its cells.
std::vector<std::vector<std::string>> Summary(const CliResult& r) {
    std::vector<std::vector<std::string>> rows;
    const auto lines = Split(r.Out, '\n');
    EXPECT_FALSE(lines.empty()) << Show(r);
    if (lines.empty()) return rows;
    EXPECT_EQ(lines[0], "meter\tname\tznumber\tport\tresult\tvalues\tseconds") << Show(r);
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (!lines[i].empty()) rows.push_back(Split(lines[i], '\t'));
    for (const auto& row : rows) EXPECT_EQ(row.size(), 7u) << Show(r);
    return rows;
}

long Requests(MeterSim& sim) {
    const std::string status = sim.Control("status");
    const auto at = status.find("requests=");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 9));
}

// Five meters of version 1, factory numbers 1001..1005, each with its simulator
// listening on loopback; every meter reads two plain areas, the third also an indexed
// one of 20 records (so a cancel can fall in its middle).
class RouteCli : public ::testing::Test {
protected:
    RouteCli() : cli_(home_) {}

    void SetUp() override {
        ASSERT_EQ(cli_.Admin({"setup", "set", "--delay", "300"}).Status, 0);
        const std::string rev = cli_.Revision(1);
        ASSERT_FALSE(rev.empty());
        for (int i = 1; i <= 5; ++i) {
            const std::string z = std::to_string(1000 + i);
            const CliResult r = cli_.Admin({"meter", "add", "--name", "Щит " + std::to_string(i), "--revision", rev, "--znumber", z});
            ASSERT_EQ(r.Status, 0) << Show(r);
            ASSERT_EQ(r.Out, std::to_string(i) + "\n");
        }
        // The tasks in one statement: each run of the program costs a login.
        const CliResult task = cli_.Admin({"sql", "INSERT INTO TaskCounter (CounterID, FileID, Readed, Writed) "
                                                  "SELECT Counters.CounterID, Files.FileID, '1', '0' FROM Counters, Files "
                                                  "WHERE Files.FileID IN (7, 8) OR (Counters.CounterID = 3 AND Files.FileID = 4)"});
        ASSERT_EQ(task.Status, 0) << Show(task);
        ASSERT_EQ(cli_.Rows("SELECT COUNT(*) FROM TaskCounter"), std::vector<std::string>{"11"});
    }

    void StartSims(int slowMeter = 0, int deafMeter = 0) {
        for (int i = 1; i <= 5; ++i) {
            std::vector<std::string> args = {"--tcp", "0", "--version", "1", "--znumber", std::to_string(1000 + i)};
            if (i == slowMeter) args.insert(args.end(), {"--reply-delay", "200"});
            if (i == deafMeter) args.insert(args.end(), {"--fault", "deaf"});
            sims_.push_back(std::make_unique<MeterSim>(args));
        }
    }

    long long Stored(int meter) {
        const auto rows = cli_.Rows("SELECT COUNT(*) FROM ParamValues" + std::to_string(meter));
        return rows.empty() ? -1 : std::stoll(rows[0]);
    }
    long long Journal(int meter) {
        const auto rows = cli_.Rows("SELECT COUNT(*) FROM CounterPrograms WHERE CounterID = " + std::to_string(meter));
        return rows.empty() ? -1 : std::stoll(rows[0]);
    }
    std::vector<std::string> Args(std::vector<std::string> command, const std::string& port = {}) const {
        return cli_.Args(kAdministratorName, kAdministratorPassword, std::move(command), port);
    }

    TempHome home_;
    OlmarCli cli_;
    std::vector<std::unique_ptr<MeterSim>> sims_;
};

// Meter 4 is deaf: reported with the link's text, the others are read and stored, the
// exit status is 1 and every summary row says what its meter's table received. Meter 5
// has no port in the route and is read over the configured one (--port).
TEST_F(RouteCli, FiveMetersOneDeaf) {
    StartSims(0, 4);
    std::string route = "meter\tport\tname\n";
    for (int i = 1; i <= 4; ++i) route += std::to_string(i) + "\t" + sims_[i - 1]->Port() + "\tщит\n";
    route += "5\t\n";
    home_.Write("route.tsv", route);

    const CliResult r = ChildProcess::Run(OLMAR_CLI_PATH, Args({"read", "--route", home_.File("route.tsv")}, sims_[4]->Port()));
    EXPECT_EQ(r.Status, 1) << Show(r);
    const auto rows = Summary(r);
    ASSERT_EQ(rows.size(), 5u) << Show(r);
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[static_cast<std::size_t>(i - 1)];
        EXPECT_EQ(row[0], std::to_string(i));
        EXPECT_EQ(row[1], "Щит " + std::to_string(i));
        EXPECT_EQ(row[2], std::to_string(1000 + i));
        EXPECT_EQ(row[3], sims_[static_cast<std::size_t>(i - 1)]->Port());
        EXPECT_GE(std::stod(row[6]), 0.0);
        if (i == 4) {
            EXPECT_EQ(row[4], "Таймаут операции");
            EXPECT_EQ(row[5], "0");
            EXPECT_EQ(Stored(4), 0);
            EXPECT_EQ(Journal(4), 0);
        } else {
            EXPECT_EQ(row[4], "считан");
            EXPECT_GT(Stored(i), 0);
            EXPECT_EQ(row[5], std::to_string(Stored(i)));
            EXPECT_EQ(Journal(i), i == 3 ? 3 : 2);  // a row per area read
        }
    }
    EXPECT_TRUE(Has(r.Err, "Счетчик 4 из 5: Щит 4 (ID 4, зав. № 1004), порт " + sims_[3]->Port())) << Show(r);
    EXPECT_TRUE(Has(r.Err, "Счетчиков: 5, считано: 4, с ошибкой: 1")) << Show(r);

    // --meter given twice, both on the port of meter 1's simulator: meter 2 does not
    // answer there (its factory number opens no session on another meter), as a single
    // read of it over that port would not.
    const CliResult two = ChildProcess::Run(OLMAR_CLI_PATH, Args({"read", "--meter", "1", "--meter", "2"}, sims_[0]->Port()));
    EXPECT_EQ(two.Status, 1) << Show(two);
    const auto twoRows = Summary(two);
    ASSERT_EQ(twoRows.size(), 2u) << Show(two);
    EXPECT_EQ(twoRows[0][4], "считан");
    EXPECT_EQ(twoRows[1][4], "Таймаут операции");
    EXPECT_EQ(twoRows[1][3], sims_[0]->Port());
}

// A route that is wrong anywhere is refused before any meter is asked; so are the
// option mistakes.
TEST_F(RouteCli, RefusedBeforeAnythingIsRead) {
    StartSims();
    home_.Write("unknown.tsv", "meter\tport\n1\t" + sims_[0]->Port() + "\n9\t" + sims_[1]->Port() + "\n");
    home_.Write("twice.tsv", "meter\tport\n1\t" + sims_[0]->Port() + "\n2\n1\n");
    struct Case {
        std::vector<std::string> Command;
        int Status;
        std::string Err;
    };
    const Case cases[] = {
        {{"read", "--route", home_.File("unknown.tsv")}, 1, "Строка 3: счетчик с кодом 9 в базе данных не найден"},
        {{"read", "--route", home_.File("twice.tsv")}, 1, "Строка 4: счетчик 1 уже есть в строке 2"},
        {{"read", "--route", home_.File("none.tsv")}, 1, "Не удалось открыть файл маршрута"},
        {{"read", "--route", home_.File("unknown.tsv"), "--meter", "1"}, 2, "не оба"},
        {{"read", "--meter", "1", "--meter", "1"}, 2, "Счетчик 1 указан дважды"},
        {{"read"}, 2, "--route"},
    };
    for (const Case& c : cases) {
        const CliResult r = ChildProcess::Run(OLMAR_CLI_PATH, Args(c.Command, sims_[0]->Port()));
        EXPECT_EQ(r.Status, c.Status) << Show(r);
        EXPECT_TRUE(Has(r.Err, c.Err)) << Show(r);
        EXPECT_TRUE(r.Out.empty()) << Show(r);
    }
    for (const auto& sim : sims_) EXPECT_EQ(Requests(*sim), 0);
}

// Ctrl+C while the third meter reads its indexed area: status 3, the first two meters
// read and stored, the third's session ended on the meter, the rest not asked; the
// summary still says so.
TEST_F(RouteCli, InterruptInTheThirdMeter) {
    StartSims(3);
    std::string route = "meter\tport\n";
    for (int i = 1; i <= 5; ++i) route += std::to_string(i) + "\t" + sims_[static_cast<std::size_t>(i - 1)]->Port() + "\n";
    home_.Write("route.tsv", route);
    ChildProcess run(OLMAR_CLI_PATH, Args({"read", "--route", home_.File("route.tsv")}));
    // Only meter 3 reads this area; its simulator answers each record 200 ms late.
    ASSERT_TRUE(run.WaitForErr("Потребленная энергия (по тарифам) (Индекс 2 из 20)"));
    kill(run.Pid(), SIGINT);
    const CliResult r = run.Finish();
    EXPECT_EQ(r.Status, 3) << Show(r);
    EXPECT_TRUE(Has(r.Err, "Сеанс был прерван пользователем!")) << Show(r);
    const auto rows = Summary(r);
    ASSERT_EQ(rows.size(), 5u) << Show(r);
    for (int i : {1, 2}) {
        EXPECT_EQ(rows[static_cast<std::size_t>(i - 1)][4], "считан");
        EXPECT_GT(Stored(i), 0);
        EXPECT_EQ(rows[static_cast<std::size_t>(i - 1)][5], std::to_string(Stored(i)));
        EXPECT_EQ(Journal(i), 2);
    }
    EXPECT_EQ(rows[2][4], "прерван пользователем");
    EXPECT_EQ(rows[2][5], std::to_string(Stored(3)));  // what was read before the cut stays
    EXPECT_EQ(Journal(3), 0);
    EXPECT_TRUE(Has(sims_[2]->Control("status"), "session=closed")) << sims_[2]->Control("status");
    for (int i : {4, 5}) {
        EXPECT_EQ(rows[static_cast<std::size_t>(i - 1)][4], "не опрошен");
        EXPECT_EQ(rows[static_cast<std::size_t>(i - 1)][5], "");
        EXPECT_EQ(Requests(*sims_[static_cast<std::size_t>(i - 1)]), 0);
        EXPECT_EQ(Stored(i), 0);
    }
    EXPECT_TRUE(Has(r.Err, "Счетчиков: 5, считано: 2, с ошибкой: 0, прервано пользователем, не опрошено: 2")) << Show(r);
}

}  // namespace
