// Meter sessions over a network port: the read job against the meter simulator
// listening on loopback, raw and through Telnet COM-port control, and a connection
// that is cut in the middle of a read.
#include "db/DataBaseModule.h"
#include "db/ValueStore.h"
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "sessions/Sessions.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/JobContext.h"
#include "support/MeterSim.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// Runs `onStep` once when the step text first contains `at`.
class HookJob : public JobContext {
public:
    // Passes the text to the base first so the step is recorded as usual, then runs the hook at
    // most once. The hook is moved out and `onStep` cleared before the call, so steps the hook
    // itself causes, or later steps with the same text, cannot run it again.
    void SetStepText(const std::string& text) override {
        JobContext::SetStepText(text);
        if (onStep && !at.empty() && text.find(at) != std::string::npos) {
            auto hook = std::move(onStep);
            onStep = nullptr;
            hook();
        }
    }
    // Substring looked for in each step text. While it is empty the hook never runs, even if
    // `onStep` is set.
    std::string at;
    std::function<void()> onStep;
};

// Each test gets its own temporary home, configuration, database and write thread, installed into
// the program's globals that the session reads; the destructor takes them down again.
class NetSessions : public ::testing::Test {
protected:
    NetSessions() : config_(home_.File("Olmar32.ini")) {
        config_.Delay = 400;
        config_.SetTime = true;
        Configuration = &config_;
        DataBaseModule = new TDataBaseModule(home_.File("Database"));
        EXPECT_TRUE(DataBaseModule->CheckTables()) << DataBaseModule->LastError();
        StartWriteThread(DataBaseModule->FilePath());
        CounterSeance = new TCounterSeance(0, "", 0);
    }
    // The write thread stops before the database is deleted, so queued writes finish against a
    // live database. The seance goes before the port it points to, and every global is reset to
    // null so the next test starts bare.
    ~NetSessions() override {
        StopWriteThread(true);
        delete CounterSeance;
        CounterSeance = nullptr;
        port_.reset();
        delete DataBaseModule;
        DataBaseModule = nullptr;
        Configuration = nullptr;
    }
    TDatabase& Db() { return DataBaseModule->Db(); }

    // `medium` is a simulator flag, "--tcp" or "--rfc2217" here, followed by "0". The port opened
    // is whatever address the simulator reports, and `Configure` returning true counts as a
    // failure.
    void Start(const std::string& medium) {
        sim_ = std::make_unique<MeterSim>(std::vector<std::string>{medium, "0", "--version", "4"});
        port_ = std::make_unique<TComPort>(sim_->Port(), 1024, 1024);
        ASSERT_TRUE(port_->Opened) << port_->ErrorText;
        ASSERT_FALSE(port_->Configure(115200, 8, TComPort::Parity::None, TComPort::StopBits::One));
        CounterSeance->Port = port_.get();
        // Meter 4 of version 4 with a task reading its areas 5 and 6 (12 records).
        TStatement v = Db().Prepare("SELECT VersionInternalID FROM Versions WHERE VersionID = 4 ORDER BY VersionInternalID");
        ASSERT_TRUE(v.Step());
        TStatement q = Db().Prepare(
            "INSERT INTO Counters (CounterID, CounterName, VersionID, ZNumber, VersionInternalID) "
            "VALUES (4, 'Тест', 4, 12345678, :VI)");
        q.BindInt(":VI", v.Int(0));
        q.Execute();
        CreateValueTable(Db(), 4);
        CounterSeance->CounterID = 4;
        CounterSeance->ZNumber = 12345678;
        CounterSeance->VersionID = 4;
        // Each area is resolved to its FileID through FileAccepts for version 4; a missing row
        // stops the test before any job runs.
        for (int internalId : {5, 6}) {
            TStatement f = Db().Prepare(
                "SELECT Files.FileID FROM Files, FileAccepts WHERE FileAccepts.VersionID = 4 AND "
                "FileAccepts.FileID = Files.FileID AND Files.FileInternalID = :I");
            f.BindInt(":I", internalId);
            ASSERT_TRUE(f.Step());
            TStatement t = Db().Prepare("INSERT INTO TaskCounter (CounterID, FileID, Readed, Writed) VALUES (4, :F, '1', '0')");
            t.BindInt(":F", f.Int(0));
            t.Execute();
        }
    }
    // Values are stored through the write thread, so the count first waits up to 60 seconds for
    // its queue to drain. It gives -1 when the query yields no row.
    long long Count(const std::string& sql) {
        EXPECT_TRUE(WriteThread->WaitUntilEmpty(std::chrono::seconds(60)));
        TStatement q = Db().Prepare(sql);
        return q.Step() ? q.Int64(0) : -1;
    }

    TempHome home_;
    TConfiguration config_;
    HookJob job_;
    std::unique_ptr<MeterSim> sim_;
    std::unique_ptr<TComPort> port_;
};

class NetSessionsMedia : public NetSessions, public ::testing::WithParamInterface<std::string> {};

// Reading the two task areas leaves one CounterPrograms row per area and at least one stored
// value.
TEST_P(NetSessionsMedia, ReadJobStoresEveryArea) {
    Start(GetParam());
    ASSERT_TRUE(MeterSession().ReadJob(job_).Succeeded()) << CounterSeance->ErrorText;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms"), 2);
    EXPECT_GT(Count("SELECT COUNT(*) FROM " + ValueTableName(4)), 0);
}

INSTANTIATE_TEST_SUITE_P(TcpAndRfc2217, NetSessionsMedia, ::testing::Values("--tcp", "--rfc2217"),
                         [](const auto& info) { return info.param == "--tcp" ? "Tcp" : "Rfc2217"; });

TEST_F(NetSessions, ConnectionCutInTheMiddleOfAReadFailsTheJobAndStoresNothing) {
    Start("--tcp");
    const std::string address = sim_->Port().substr(sizeof "tcp://" - 1);
    const pid_t pid = sim_->Pid();
    // The simulator is killed with SIGKILL, which it cannot catch, on the first step whose text
    // contains "Индекс 3". That point falls inside the read of the indexed area.
    job_.at = "Индекс 3";
    job_.onStep = [pid] { ::kill(pid, SIGKILL); };
    const TOutcome outcome = MeterSession().ReadJob(job_);
    EXPECT_TRUE(outcome.Failed());
    // `rfind(prefix, 0) == 0` holds only when the text starts with the prefix; the rest is the
    // port's own error text.
    EXPECT_EQ(outcome.Text().rfind("Связь с " + address + " прервана: ", 0), 0u) << outcome.Text();
    EXPECT_EQ(SessionResultText(outcome), "Произошла ошибка : " + outcome.Text());
    // A failed job journals no area at all, not even the one read whole.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms"), 0);
    // The area read before the cut is kept, and of the indexed area the records that
    // came whole; no record is kept in part.
    const std::string ofArea = "SELECT COUNT(*) FROM " + ValueTableName(4) +
                               " V, Params P, Files F WHERE V.ParamID = P.ParamID AND P.FileID = F.FileID AND "
                               "F.FileID IN (SELECT FileID FROM TaskCounter) AND F.FileInternalID = ";
    EXPECT_GT(Count(ofArea + "5"), 0);
    // The number of parameters of area 6 is the number of values one record stores.
    const long long perRecord = Count(
        "SELECT COUNT(*) FROM Params P, Files F WHERE P.FileID = F.FileID AND "
        "F.FileID IN (SELECT FileID FROM TaskCounter) AND F.FileInternalID = 6");
    ASSERT_GT(perRecord, 0);
    const long long ringValues = Count(ofArea + "6");
    // Whole records only: for example 4 parameters and 20 values give 5 records, while 22 values
    // would mean a record kept in part. With fewer than 12 records, the cut came before the last
    // one.
    EXPECT_EQ(ringValues % perRecord, 0) << ringValues << " values, " << perRecord << " a record";
    EXPECT_LT(ringValues / perRecord, 12);
}

}  // namespace
