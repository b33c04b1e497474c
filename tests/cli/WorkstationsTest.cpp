// Several workstations on one database server: two olmar-cli processes with homes of
// their own share a PostgreSQL database; each reads its meter while the other
// registers meters and edits tasks. Nothing is lost or stored twice.
#include "support/MeterSim.h"
#include "support/OlmarCli.h"
#include "support/PgTestDb.h"
#include "support/TempHome.h"

#include "db/Database.h"
#include "shell/Globals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <set>
#include <sstream>

namespace {

constexpr const char* kSupervisor = "Supervisor";
constexpr const char* kSupervisorPassword = "PiquantOwl73620";

// A workstation: a program home of its own on the shared database (an empty address:
// the local file), its commands run by the supervisor.
class Workstation {
public:
    explicit Workstation(const std::string& url)
        : cli_(home_, url.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--database", url}) {}
    const TempHome& Home() const { return home_; }

    // Started and left running.
    std::unique_ptr<ChildProcess> Start(std::vector<std::string> args, const std::string& port = {}) const {
        return cli_.Start(kSupervisor, kSupervisorPassword, std::move(args), port);
    }
    ChildProcess::Result Run(std::vector<std::string> args, const std::string& port = {}) const {
        return cli_.As(kSupervisor, kSupervisorPassword, std::move(args), port);
    }
    ChildProcess::Result RunAsAdministrator(std::vector<std::string> args) const { return cli_.Admin(std::move(args)); }

private:
    TempHome home_;
    OlmarCli cli_;
};

long long Count(TDatabase& db, const std::string& sql) {
    TStatement st = db.Prepare(sql);
    return st.Step() ? st.Int64(0) : -1;
}

TEST(Workstations, TwoReadAndEditAtOnceOnOneServerDatabase) {
    if (!TPgTestDatabase::Available()) GTEST_SKIP() << TPgTestDatabase::kSkipText;
    TPgTestDatabase server;
    Workstation a(server.Url()), b(server.Url());
    MeterSim simA({"--version", "1", "--znumber", "1111"});
    MeterSim simB({"--version", "1", "--znumber", "2222"});

    // The first start creates the tables; the second workstation finds them.
    auto r = a.Run({"meter", "add", "--name", "A", "--revision", "1", "--znumber", "1111", "--id", "1"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    r = b.Run({"meter", "add", "--name", "B", "--revision", "1", "--znumber", "2222", "--id", "2"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    for (const char* id : {"1", "2"}) {
        r = a.Run({"task", "set", "--meter", id, "--read", "7,8"});
        ASSERT_EQ(r.Status, 0) << r.Err;
    }

    // Both read at once; meanwhile each workstation registers meters with new
    // numbers and edits their tasks, racing the other for the next free number.
    const auto readA = a.Start({"read", "--meter", "1"}, simA.Port());
    const auto readB = b.Start({"read", "--meter", "2"}, simB.Port());
    constexpr int kAdded = 3;
    std::vector<std::pair<std::unique_ptr<ChildProcess>, std::string>> adders;
    for (int i = 0; i < kAdded; ++i)
        for (Workstation* w : {&a, &b}) {
            const std::string tag = "new" + std::to_string(i) + (w == &a ? "a" : "b");
            adders.emplace_back(w->Start({"meter", "add", "--name", tag, "--revision", "1", "--znumber", "5"}), tag);
        }
    for (auto& [adder, tag] : adders) {
        const auto added = adder->Finish();
        EXPECT_EQ(added.Status, 0) << tag << ": " << added.Err;
    }
    for (int id = 3; id < 3 + 2 * kAdded; ++id) {
        r = (id % 2 ? b : a).Run({"task", "set", "--meter", std::to_string(id), "--read", "7"});
        EXPECT_EQ(r.Status, 0) << id << ": " << r.Err;
    }
    r = readA->Finish();
    EXPECT_EQ(r.Status, 0) << r.Err;
    r = readB->Finish();
    EXPECT_EQ(r.Status, 0) << r.Err;

    TDatabase db(server.Url());
    // Every meter once, numbered without gaps or clashes, each with its value table.
    EXPECT_EQ(Count(db, "SELECT count(*) FROM Counters"), 2 + 2 * kAdded);
    EXPECT_EQ(Count(db, "SELECT count(DISTINCT CounterID) FROM Counters"), 2 + 2 * kAdded);
    EXPECT_EQ(Count(db, "SELECT max(CounterID) FROM Counters"), 2 + 2 * kAdded);
    for (int id = 1; id <= 2 + 2 * kAdded; ++id) EXPECT_TRUE(db.TableExists("ParamValues" + std::to_string(id))) << id;
    EXPECT_EQ(Count(db, "SELECT count(*) FROM TaskCounter WHERE Readed = '1' AND CounterID > 2"), 2 * kAdded);
    // Both harvests whole, each value once (the same version and task: the same rows).
    const long long rowsA = Count(db, "SELECT count(*) FROM ParamValues1");
    EXPECT_GT(rowsA, 0);
    EXPECT_EQ(Count(db, "SELECT count(*) FROM ParamValues2"), rowsA);
    EXPECT_EQ(Count(db, "SELECT count(*) FROM (SELECT DISTINCT ParamID, ParamIndex FROM ParamValues1) d"), rowsA);
    // The journals hold both sessions.
    for (const char* id : {"1", "2"})
        EXPECT_EQ(Count(db, std::string("SELECT count(*) FROM CounterPrograms WHERE Readed = '1' AND CounterID = ") + id), 2)
            << id;
    EXPECT_GE(Count(db, "SELECT count(*) FROM UserRegister WHERE EndTime IS NOT NULL"), 4 + 2 * kAdded);
}

}  // namespace

namespace {

// A workstation's local database moves to the server whole; a second move into the
// now filled database is refused, and only the built-in administrator may move it.
TEST(Workstations, LocalDatabaseMigratesToTheServer) {
    if (!TPgTestDatabase::Available()) GTEST_SKIP() << TPgTestDatabase::kSkipText;
    TPgTestDatabase server;
    Workstation local("");  // no --database: the local file
    MeterSim sim({"--version", "1", "--znumber", "1111"});
    auto r = local.Run({"meter", "add", "--name", "A", "--revision", "1", "--znumber", "1111"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    ASSERT_EQ(local.Run({"task", "set", "--meter", "1", "--read", "7,8"}).Status, 0);
    r = local.Run({"read", "--meter", "1"}, sim.Port());
    ASSERT_EQ(r.Status, 0) << r.Err;

    r = local.Run({"db", "migrate", "--to", server.Url()});
    EXPECT_EQ(r.Status, 4) << "a table user may not move the database: " << r.Err;
    r = local.RunAsAdministrator({"db", "migrate", "--to", server.Url()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string out = r.Out;
    std::istringstream lines(out);
    std::string line;
    std::set<std::string> tables;
    std::getline(lines, line);
    EXPECT_EQ(line, "Table\tSource\tTarget");
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string name, from, to;
        std::getline(f, name, '\t');
        std::getline(f, from, '\t');
        std::getline(f, to, '\t');
        EXPECT_EQ(from, to) << line;
        tables.insert(name);
    }
    for (const char* t : {"Users", "Params", "Counters", "TaskCounter", "CounterPrograms", "UserRegister", "ParamValues1"})
        EXPECT_TRUE(tables.count(t)) << t << "\n" << out;

    TDatabase db(server.Url());
    TDatabase file(local.Home().Dir() + "Database/Olmar.db");
    for (const char* t : {"ParamValues1", "UserRegister", "GroupAccess"})
        EXPECT_EQ(TTable(db, t).RecordCount(), TTable(file, t).RecordCount()) << t;
    EXPECT_GT(TTable(db, "ParamValues1").RecordCount(), 0);
    EXPECT_EQ(TTable(db, "ParamValues1").IndexFieldCount(), 3);

    // The server database now works as the workstation's own did.
    Workstation other(server.Url());
    r = other.Run({"meter", "list"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("1111"), std::string::npos) << r.Out;
    r = local.RunAsAdministrator({"db", "migrate", "--to", server.Url()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("не пуста"), std::string::npos) << r.Err;
}

}  // namespace

namespace {

// A workstation killed in the middle of a harvest leaves no lock and no open
// transaction behind: the other goes on, and the killed one reads again.
TEST(Workstations, KilledWorkstationLeavesTheDatabaseUsable) {
    if (!TPgTestDatabase::Available()) GTEST_SKIP() << TPgTestDatabase::kSkipText;
    TPgTestDatabase server;
    Workstation a(server.Url()), b(server.Url());
    MeterSim simA({"--version", "1", "--znumber", "1111"});
    MeterSim simB({"--version", "1", "--znumber", "2222"});
    for (const auto& [id, znumber] : {std::pair{"1", "1111"}, std::pair{"2", "2222"}}) {
        auto r = a.Run({"meter", "add", "--name", id, "--revision", "1", "--znumber", znumber, "--id", id});
        ASSERT_EQ(r.Status, 0) << r.Err;
        ASSERT_EQ(a.Run({"task", "set", "--meter", id, "--read", "7,8"}).Status, 0);
    }
    const auto readA = a.Start({"read", "--meter", "1"}, simA.Port());
    const auto readB = b.Start({"read", "--meter", "2"}, simB.Port());
    // Killed once the first area has come in.
    readA->WaitForErr("Чтение файла", 60000);
    ASSERT_EQ(kill(readA->Pid(), SIGKILL), 0);
    const auto killed = readA->Finish();
    EXPECT_EQ(killed.Status, -1) << killed.Err;
    auto r = readB->Finish();
    EXPECT_EQ(r.Status, 0) << r.Err;

    r = a.Run({"read", "--meter", "1"}, simA.Port());
    EXPECT_EQ(r.Status, 0) << r.Err;
    TDatabase db(server.Url());
    EXPECT_GT(Count(db, "SELECT count(*) FROM ParamValues1"), 0);
    EXPECT_EQ(Count(db, "SELECT count(*) FROM ParamValues1"), Count(db, "SELECT count(*) FROM ParamValues2"));
    EXPECT_EQ(Count(db, "SELECT count(*) FROM pg_stat_activity WHERE state LIKE 'idle in transaction%'"), 0);
}

}  // namespace
