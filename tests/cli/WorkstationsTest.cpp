// Several workstations on one database server: two olmar-cli processes with homes of
// their own share a PostgreSQL database; each reads its meter while the other
// registers meters and edits tasks. Nothing is lost or stored twice.
#include "support/MeterSim.h"
#include "support/PgTestDb.h"
#include "support/TempHome.h"

#include "db/Database.h"
#include "shell/Globals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <set>
#include <sstream>

extern char** environ;

namespace {

constexpr const char* kSupervisor = "Supervisor";
constexpr const char* kSupervisorPassword = "PiquantOwl73620";

// One olmar-cli run in the background; output goes to files of the home.
class Workstation {
public:
    explicit Workstation(const std::string& url) : url_(url) {}
    const TempHome& Home() const { return home_; }

    pid_t Start(const std::string& tag, std::vector<std::string> args, const std::string& port = {},
                bool administrator = false) {
        std::vector<std::string> all = {OLMAR_CLI_PATH, "--home", home_.Dir()};
        if (!url_.empty()) all.insert(all.end(), {"--database", url_});
        if (!port.empty()) all.insert(all.end(), {"--port", port});
        if (administrator) all.insert(all.end(), {"--user", kAdministratorName, "--password", kAdministratorPassword});
        else all.insert(all.end(), {"--user", kSupervisor, "--password", kSupervisorPassword});
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        const std::string out = home_.File(tag + ".out"), err = home_.File(tag + ".err");
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }
    // Exit status and stderr of a run.
    std::pair<int, std::string> Wait(pid_t pid, const std::string& tag) {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return {-1, "not started"};
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, home_.Read(tag + ".err")};
    }
    std::pair<int, std::string> Run(const std::string& tag, std::vector<std::string> args, const std::string& port = {}) {
        return Wait(Start(tag, std::move(args), port), tag);
    }
    std::pair<int, std::string> RunAsAdministrator(const std::string& tag, std::vector<std::string> args) {
        return Wait(Start(tag, std::move(args), {}, true), tag);
    }

private:
    std::string url_;
    TempHome home_;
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
    auto r = a.Run("add1", {"meter", "add", "--name", "A", "--revision", "1", "--znumber", "1111", "--id", "1"});
    ASSERT_EQ(r.first, 0) << r.second;
    r = b.Run("add2", {"meter", "add", "--name", "B", "--revision", "1", "--znumber", "2222", "--id", "2"});
    ASSERT_EQ(r.first, 0) << r.second;
    for (const char* id : {"1", "2"}) {
        r = a.Run(std::string("task") + id, {"task", "set", "--meter", id, "--read", "7,8"});
        ASSERT_EQ(r.first, 0) << r.second;
    }

    // Both read at once; meanwhile each workstation registers meters with new
    // numbers and edits their tasks, racing the other for the next free number.
    const pid_t readA = a.Start("readA", {"read", "--meter", "1"}, simA.Port());
    const pid_t readB = b.Start("readB", {"read", "--meter", "2"}, simB.Port());
    constexpr int kAdded = 3;
    std::vector<std::pair<pid_t, std::string>> adders;
    for (int i = 0; i < kAdded; ++i)
        for (Workstation* w : {&a, &b}) {
            const std::string tag = "new" + std::to_string(i) + (w == &a ? "a" : "b");
            adders.emplace_back(w->Start(tag, {"meter", "add", "--name", tag, "--revision", "1", "--znumber", "5"}), tag);
        }
    for (auto& [pid, tag] : adders) {
        auto [status, err] = (tag.back() == 'a' ? a : b).Wait(pid, tag);
        EXPECT_EQ(status, 0) << tag << ": " << err;
    }
    for (int id = 3; id < 3 + 2 * kAdded; ++id) {
        r = (id % 2 ? b : a).Run("edit", {"task", "set", "--meter", std::to_string(id), "--read", "7"});
        EXPECT_EQ(r.first, 0) << id << ": " << r.second;
    }
    r = a.Wait(readA, "readA");
    EXPECT_EQ(r.first, 0) << r.second;
    r = b.Wait(readB, "readB");
    EXPECT_EQ(r.first, 0) << r.second;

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
    auto r = local.Run("add", {"meter", "add", "--name", "A", "--revision", "1", "--znumber", "1111"});
    ASSERT_EQ(r.first, 0) << r.second;
    ASSERT_EQ(local.Run("task", {"task", "set", "--meter", "1", "--read", "7,8"}).first, 0);
    r = local.Run("read", {"read", "--meter", "1"}, sim.Port());
    ASSERT_EQ(r.first, 0) << r.second;

    r = local.Run("migrate", {"db", "migrate", "--to", server.Url()});
    EXPECT_EQ(r.first, 4) << "a table user may not move the database: " << r.second;
    r = local.RunAsAdministrator("migrate", {"db", "migrate", "--to", server.Url()});
    ASSERT_EQ(r.first, 0) << r.second;
    const std::string out = local.Home().Read("migrate.out");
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
    r = other.Run("list", {"meter", "list"});
    EXPECT_EQ(r.first, 0) << r.second;
    EXPECT_NE(other.Home().Read("list.out").find("1111"), std::string::npos) << other.Home().Read("list.out");
    r = local.RunAsAdministrator("again", {"db", "migrate", "--to", server.Url()});
    EXPECT_EQ(r.first, 1);
    EXPECT_NE(r.second.find("не пуста"), std::string::npos) << r.second;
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
        auto r = a.Run("add", {"meter", "add", "--name", id, "--revision", "1", "--znumber", znumber, "--id", id});
        ASSERT_EQ(r.first, 0) << r.second;
        ASSERT_EQ(a.Run("task", {"task", "set", "--meter", id, "--read", "7,8"}).first, 0);
    }
    const pid_t readA = a.Start("readA", {"read", "--meter", "1"}, simA.Port());
    const pid_t readB = b.Start("readB", {"read", "--meter", "2"}, simB.Port());
    // Killed once the first area has come in.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (a.Home().Read("readA.err").find("Чтение файла") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(kill(readA, SIGKILL), 0);
    const auto killed = a.Wait(readA, "readA");
    EXPECT_EQ(killed.first, -1) << killed.second;
    auto r = b.Wait(readB, "readB");
    EXPECT_EQ(r.first, 0) << r.second;

    r = a.Run("again", {"read", "--meter", "1"}, simA.Port());
    EXPECT_EQ(r.first, 0) << r.second;
    TDatabase db(server.Url());
    EXPECT_GT(Count(db, "SELECT count(*) FROM ParamValues1"), 0);
    EXPECT_EQ(Count(db, "SELECT count(*) FROM ParamValues1"), Count(db, "SELECT count(*) FROM ParamValues2"));
    EXPECT_EQ(Count(db, "SELECT count(*) FROM pg_stat_activity WHERE state LIKE 'idle in transaction%'"), 0);
}

}  // namespace
