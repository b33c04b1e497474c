// Meter sessions end to end: the read, write and password jobs on the program's
// session object against the meter simulator through a pty, with a real database
// and background writer in a temporary program home.
#include "db/DataBaseModule.h"
#include "db/ValueStore.h"
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "model/CounterFile.h"
#include "model/ValueText.h"
#include "sessions/Sessions.h"
#include "sessions/Task.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/JobContext.h"
#include "shell/MeterVersion.h"
#include "db/DbDateTime.h"
#include "model/CounterParam.h"
#include "support/MeterSim.h"
#include "support/PgTestDb.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/wait.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Pairs = std::set<std::pair<int, int>>;

// Answers the write-password prompt and can cancel at a chosen step.
class TestJob : public JobContext {
public:
    // Calls the base first so the step text is still recorded, then cancels once a step text
    // contains cancelAt; an empty cancelAt never cancels.
    void SetStepText(const std::string& text) override {
        JobContext::SetStepText(text);
        if (!cancelAt.empty() && text.find(cancelAt) != std::string::npos) Cancel();
    }
    // Every caption is appended to asked, in order, before it is answered, so a test can check
    // exactly which prompts a session raised. The write-password caption is answered only while
    // writePassword holds a value; the identifier caption gets identifier, which may be nullopt;
    // any other caption gets nullopt, which declines it.
    std::optional<std::string> AskText(const std::string& caption, const std::string&, bool) override {
        asked.push_back(caption);
        if (caption == kWritePasswordCaption && writePassword) return writePassword;
        if (caption == kIdentifierCaption) return identifier;
        return std::nullopt;
    }
    // A substring of a step text; the first step whose text contains it cancels the job.
    std::string cancelAt;
    std::optional<std::string> writePassword;
    // Left empty, the identifier prompt is declined, which cancels an initialisation.
    std::optional<std::string> identifier;
    std::vector<std::string> asked;
};

// Two upper-case hex digits and a space per byte, e.g. {0x07, 0xD0} gives "07 D0 "; buf holds
// those three characters plus the terminator. An empty block gives an empty string, the form the
// simulator's state file takes for area bytes.
std::string Hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (auto x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

// A plain block with the version's checksum in its last two bytes.
Bytes Sealed(Bytes data, int version) {
    // The checksum covers only the bytes passed in and is appended in the version's byte order: a
    // checksum 0x1234 becomes 34 12 on a little-endian version and 12 34 otherwise.
    const std::uint16_t c = AreaChecksum(data, version);
    const bool le = IsLittleEndianVersion(version);
    data.push_back(static_cast<std::uint8_t>(le ? c & 0xFF : c >> 8));
    data.push_back(static_cast<std::uint8_t>(le ? c >> 8 : c & 0xFF));
    return data;
}

// Each test gets a fresh temporary home, configuration, database and background writer, all wired
// into the program's globals; Start then adds a simulator and port, and AddMeter a registered
// meter.
class Sessions : public ::testing::Test {
protected:
    // `server`: on the test server instead of the local file.
    explicit Sessions(bool server = false) : config_(home_.File("Olmar32.ini")) {
        // Set before the global points at the object, so every job of the test sees these values.
        config_.Delay = 400;
        config_.SetTime = true;
        Configuration = &config_;
        // Without a reachable test server nothing else is built; skip_ makes SetUp skip the test
        // body.
        if (server && !TPgTestDatabase::Available()) {
            skip_ = true;
            return;
        }
        if (server) {
            server_ = std::make_unique<TPgTestDatabase>();
            // The test database and its URL override live as members until the fixture is
            // destroyed and are created before the database module below.
            useServer_ = std::make_unique<TUseDatabaseUrl>(server_->Url());
        }
        DataBaseModule = new TDataBaseModule(home_.File("Database"));
        // EXPECT rather than ASSERT: a failure is reported while construction still completes.
        EXPECT_TRUE(DataBaseModule->CheckTables()) << DataBaseModule->LastError();
        // Stored values go through this writer thread, so queries on value tables must call Flush
        // first.
        StartWriteThread(DataBaseModule->FilePath());
        // Built with zero and empty arguments; Start sets its Port and Select its meter fields.
        CounterSeance = new TCounterSeance(0, "", 0);
    }
    ~Sessions() override {
        // The writer is stopped before the database module it writes to is deleted, and the seance
        // is deleted before the port it points at is released.
        StopWriteThread(true);
        delete CounterSeance;
        CounterSeance = nullptr;
        port_.reset();
        delete DataBaseModule;
        DataBaseModule = nullptr;
        Configuration = nullptr;
        // Drops any one-time load-profile range a test set, so it cannot reach the next test.
        ClearLoadProfileRange();
    }

    void SetUp() override {
        // GTEST_SKIP inside SetUp keeps the test body from running.
        if (skip_) GTEST_SKIP() << TPgTestDatabase::kSkipText;
    }

    TDatabase& Db() { return DataBaseModule->Db(); }

    // Starts the simulator with a state file holding the given plain areas.
    void Start(int version, std::vector<std::string> args = {}, const std::map<int, Bytes>& areas = {}) {
        // The state file is rewritten on every Start: a "version" line, then one "area" line per
        // given block in hex.
        const std::string state = home_.File("meter.state");
        std::ofstream f(state);
        f << "version " << version << "\n";
        for (const auto& [n, b] : areas) f << "area " << n << " " << Hex(b) << "\n";
        f.close();
        // The caller's arguments come first, followed by the version and the state file path.
        args.insert(args.end(), {"--version", std::to_string(version), "--state", state});
        sim_ = std::make_unique<MeterSim>(args);
        port_ = std::make_unique<TComPort>(sim_->Port(), 1024, 1024);
        ASSERT_TRUE(port_->Opened) << port_->ErrorText;
        // The test expects Configure to return false here.
        ASSERT_FALSE(port_->Configure(115200, 8, TComPort::Parity::None, TComPort::StopBits::One));
        // The global seance now talks to the simulator through this fixture-owned port.
        CounterSeance->Port = port_.get();
    }

    // Registers a meter of `version` and selects it.
    void AddMeter(int id, int version) {
        // Takes the lowest internal id of the version; the ASSERT fails when the dictionary does
        // not know the version.
        TStatement v = Db().Prepare("SELECT VersionInternalID FROM Versions WHERE VersionID = :V ORDER BY VersionInternalID");
        v.BindInt(":V", version);
        ASSERT_TRUE(v.Step());
        TStatement q = Db().Prepare(
            "INSERT INTO Counters (CounterID, CounterName, VersionID, ZNumber, VersionInternalID) "
            "VALUES (:ID, 'Тест', :V, 12345678, :VI)");
        // The ZNumber is the same constant Select puts into the seance.
        q.BindInt(":ID", id).BindInt(":V", version).BindInt(":VI", v.Int(0));
        q.Execute();
        // Each meter keeps its values in its own table, named by ValueTableName.
        CreateValueTable(Db(), id);
        Select(id, version);
    }
    void Select(int id, int version) {
        CounterSeance->CounterID = id;
        CounterSeance->ZNumber = 12345678;
        CounterSeance->VersionID = static_cast<std::uint8_t>(version);
    }

    // Maps a version and an area's internal number to its FileID through FileAccepts; -1 when no
    // row matches, which the tests guard with ASSERT_GT.
    int FileOf(int version, int internalId) {
        TStatement q = Db().Prepare(
            "SELECT Files.FileID FROM Files, FileAccepts WHERE FileAccepts.VersionID = :V AND "
            "FileAccepts.FileID = Files.FileID AND Files.FileInternalID = :I");
        q.BindInt(":V", version).BindInt(":I", internalId);
        return q.Step() ? q.Int(0) : -1;
    }

    // Replaces the whole TaskCounter table, for every meter, and writes one row per area even when
    // it appears in both lists: read {5, 6} and write {6} give (5, '1', '0') and (6, '1', '1').
    void Task(int id, const std::vector<int>& read, const std::vector<int>& write) {
        Db().Execute("DELETE FROM TaskCounter");
        std::set<int> all(read.begin(), read.end());
        all.insert(write.begin(), write.end());
        for (int f : all) {
            TStatement q = Db().Prepare("INSERT INTO TaskCounter (CounterID, FileID, Readed, Writed) VALUES (:C, :F, :R, :W)");
            const bool r = std::find(read.begin(), read.end(), f) != read.end();
            const bool w = std::find(write.begin(), write.end(), f) != write.end();
            q.BindInt(":C", id).BindInt(":F", f).BindText(":R", r ? "1" : "0").BindText(":W", w ? "1" : "0");
            q.Execute();
        }
    }

    // Waits up to 60 seconds for the writer's queue to drain and fails the test if it does not.
    void Flush() { ASSERT_TRUE(WriteThread->WaitUntilEmpty(std::chrono::seconds(60))); }

    // An empty day matches every row through the (:Day = '') branch; otherwise only rows whose
    // ChangeDateTime equals that day.
    Pairs Stored(int id, const std::string& day = {}) {
        Flush();
        TStatement q = Db().Prepare("SELECT ParamID, ParamIndex FROM " + ValueTableName(id) +
                                    " WHERE (:Day = '') OR (ChangeDateTime = :Day)");
        q.BindText(":Day", day);
        Pairs p;
        while (q.Step()) p.insert({q.Int(0), q.Int(1)});
        return p;
    }
    // Record numbers stored for the parameters of one area.
    std::set<int> StoredRecords(int id, int fileId) {
        Flush();
        // The join with Params keeps only parameters of that area; DISTINCT collapses the several
        // parameters of one record into its index.
        TStatement q = Db().Prepare("SELECT DISTINCT V.ParamIndex FROM " + ValueTableName(id) +
                                    " V, Params P WHERE V.ParamID = P.ParamID AND P.FileID = :F");
        q.BindInt(":F", fileId);
        std::set<int> r;
        while (q.Step()) r.insert(q.Int(0));
        return r;
    }
    long long Count(const std::string& sql) {
        TStatement q = Db().Prepare(sql);
        // -1 when the query yields no row.
        return q.Step() ? q.Int64(0) : -1;
    }

    // Declared before config_, which is built from a file in this home; members are destroyed in
    // reverse, so port_ and sim_ go first and the home last.
    TempHome home_;
    bool skip_ = false;
    std::unique_ptr<TPgTestDatabase> server_;
    std::unique_ptr<TUseDatabaseUrl> useServer_;
    TConfiguration config_;
    TestJob job_;
    std::unique_ptr<MeterSim> sim_;
    std::unique_ptr<TComPort> port_;
};

// ---------------------------------------------------------------- read

struct ReadCase {
    int version;
    std::vector<std::string> args;
    std::map<int, Bytes> areas;  // service areas the dictionary does not give the simulator
    bool server = false;         // on the test server
};
// Lets gtest print a case as its version alone instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << "version " << c.version; }

class ReadSessions : public Sessions, public ::testing::WithParamInterface<ReadCase> {
protected:
    // GetParam is already available in the constructor, so the server choice reaches the base
    // fixture before the database is opened.
    ReadSessions() : Sessions(GetParam().server) {}
};

TEST_P(ReadSessions, StoresEveryTaskAreaDatedTodayAndKeepsHistoryDays) {
    const ReadCase& c = GetParam();
    Start(c.version, c.args, c.areas);
    AddMeter(5, c.version);
    // The meter's statistics row drives FillTask, which lists the areas the task may read and
    // write.
    const auto stat = LoadCounterStat(Db(), 5);
    ASSERT_TRUE(stat);
    TTaskLines lines = FillTask(Db(), *stat);
    std::vector<int> read;
    for (auto& l : lines.Read)
        if (l.StatReset != 2 && l.RecordCount <= 100) read.push_back(l.FileID);
    ASSERT_FALSE(read.empty());
    Task(5, read, {});

    Pairs expected;
    std::pair<int, int> history{-1, -1}, setting{-1, -1};
    {
        // Today is fixed for this block, so the rows stored by the read carry the date 2024-03-01.
        codec::ScopedToday day(2024, 3, 1);
        ASSERT_TRUE(MeterSession().ReadJob(job_).Succeeded()) << CounterSeance->ErrorText;
        ASSERT_FALSE(job_.Cancelled());
        // Built from what the session actually read. The last parameter with MaxDaySave above zero
        // becomes the history sample and the last without it the setting sample.
        for (auto& a : MeterSession().ReadList)
            for (auto& p : a->Params) {
                expected.insert({p.ParamID, p.ParamIndex});
                if (p.MaxDaySave > 0) history = {p.ParamID, p.ParamIndex};
                else setting = {p.ParamID, p.ParamIndex};
            }
        // One ReadList entry for each area of the task.
        EXPECT_EQ(MeterSession().ReadList.size(), read.size());
        EXPECT_EQ(Stored(5, "2024-03-01"), expected);
        // The journal gets one Readed row per area read.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms WHERE CounterID = 5 AND Readed = '1'"),
                  static_cast<long long>(read.size()));
    }
    {
        codec::ScopedToday day(2024, 3, 2);
        ASSERT_TRUE(MeterSession().ReadJob(job_).Succeeded()) << CounterSeance->ErrorText;
        // A second day's read stores the same parameter set again under the new date.
        EXPECT_EQ(Stored(5, "2024-03-02"), expected);
    }
    // Counts a parameter's rows across all days.
    auto rows = [&](std::pair<int, int> p) {
        return Count("SELECT COUNT(*) FROM " + ValueTableName(5) + " WHERE ParamID = " + std::to_string(p.first) +
                     " AND ParamIndex = " + std::to_string(p.second));
    };
    ASSERT_NE(setting.first, -1);
    // After two days a setting still has a single row, now dated the second day, while a history
    // parameter keeps one row per day.
    EXPECT_EQ(rows(setting), 1);
    if (history.first != -1) {
        EXPECT_EQ(rows(history), 2);
    }
}

// In each case the number after a colon equals the length of the sealed block for that area: two
// data bytes plus two checksum bytes make 4, twelve plus two make 14, and six plus two make 8.
INSTANTIATE_TEST_SUITE_P(
    Versions, ReadSessions,
    ::testing::Values(
        // big-endian, packing
        ReadCase{1, {"--area", "6:4", "--area", "11:14"},
                 {{6, Sealed({0x07, 0xD0}, 1)}, {11, Sealed({0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0x03, 0xC0}, 1)}}},
        // big-endian, no packing
        ReadCase{4, {"--area", "10:8"}, {{10, Sealed({0x02, 0xD0, 0, 5, 0, 0}, 4)}}},
        // little-endian, packing
        ReadCase{36, {"--area", "6:4", "--area", "11:8"},
                 {{6, Sealed({0xD0, 0x07}, 36)}, {11, Sealed({0, 0, 100, 0, 0x70, 0x44}, 36)}}}),
    [](const auto& info) { return "Version" + std::to_string(info.param.version); });

// Repeats the version 36 case on the test server; skipped when no server is reachable.
INSTANTIATE_TEST_SUITE_P(
    Server, ReadSessions,
    ::testing::Values(ReadCase{36, {"--area", "6:4", "--area", "11:8"},
                               {{6, Sealed({0xD0, 0x07}, 36)}, {11, Sealed({0, 0, 100, 0, 0x70, 0x44}, 36)}}, true}),
    [](const auto& info) { return "Version" + std::to_string(info.param.version); });

// ---------------------------------------------------------------- load-profile ring

class ProfileRing : public Sessions {
protected:
    // Version 1: a ring of 960 records, the meter's pointer at 100.
    void SetUp() override {
        // Same areas as the version 1 read case; skip_ is only set for server runs, so the base
        // SetUp is not needed here.
        Start(1, {"--area", "6:4", "--area", "11:14"},
              {{6, Sealed({0x07, 0xD0}, 1)}, {11, Sealed({0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0x03, 0xC0}, 1)}});
        AddMeter(3, 1);
        ring_ = FileOf(1, 16);
        ASSERT_GT(ring_, 0);
        Task(3, {ring_}, {});
    }
    // Half-open from..to, wrapping after 959: Range(90, 100) has 10 indexes, Range(101, 100) has
    // 959 (101 to 959, then 0 to 99), and from == to gives an empty set.
    std::set<int> Range(int from, int to) {
        std::set<int> r;
        for (int i = from; i != to; i = (i + 1) % 960) r.insert(i);
        return r;
    }
    // Removes every stored value of meter 3, so the next read shows only what it adds itself.
    void Clear() { Db().Execute("DELETE FROM " + ValueTableName(3)); }
    // The stored ring position of meter 3's area 16.
    std::optional<TDiapIndexRow> Row() { return ReadDiapIndex(Db(), 3, 16); }
    int ring_ = 0;
};

TEST_F(ProfileRing, ContinuesAfterTheStoredPosition) {
    // Stored position 90 and meter pointer 100: the read takes records 90 to 99 and moves the
    // stored position to 100.
    WriteDiapIndex(Db(), 3, 16, {90, 0});
    ASSERT_TRUE(MeterSession().ReadJob(job_).Succeeded()) << CounterSeance->ErrorText;
    EXPECT_EQ(StoredRecords(3, ring_), Range(90, 100));
    ASSERT_TRUE(Row());
    EXPECT_EQ(Row()->MinIndex, 100);
    // Nothing new in the meter: the next read reads nothing.
    Clear();
    ASSERT_TRUE(MeterSession().ReadJob(job_).Succeeded()) << CounterSeance->ErrorText;
    EXPECT_TRUE(StoredRecords(3, ring_).empty());
}

TEST_F(ProfileRing, WithoutARowReadsTheWholeRingAcrossItsEnd) {
    // With no stored position the read starts just after the meter's pointer and wraps round the
    // end, giving every record but the pointer's own.
    ASSERT_TRUE(MeterSession().ReadJob(job_).Succeeded()) << CounterSeance->ErrorText;
    const auto got = StoredRecords(3, ring_);
    EXPECT_EQ(got.size(), 959u);
    EXPECT_EQ(got, Range(101, 100));
    EXPECT_EQ(Row()->MinIndex, 100);
}

TEST_F(ProfileRing, OneTimeRangeIsReadOnceAndLeavesThePositionAlone) {
    // StartOffset -48 from pointer 100 selects records 52 to 99, 48 of them, for a single read.
    WriteDiapIndex(Db(), 3, 16, {100, 0});
    TLoadProfileRange r;
    r.FromLast = false;
    r.ToLast = false;
    r.StartOffset = -48;
    r.CounterID = 3;
    // The test expects false from SetLoadProfileRange when the range is accepted.
    ASSERT_FALSE(SetLoadProfileRange(r, 960));
    EXPECT_TRUE(LoadProfileRangeFor(3).Pending);
    ASSERT_TRUE(MeterSession().ReadJob(job_).Succeeded()) << CounterSeance->ErrorText;
    EXPECT_EQ(StoredRecords(3, ring_), Range(52, 100));
    // The range is used up by the read, and the stored position is still 100.
    EXPECT_FALSE(LoadProfileRangeFor(3).Pending);
    EXPECT_EQ(Row()->MinIndex, 100);
    Clear();
    ASSERT_TRUE(MeterSession().ReadJob(job_).Succeeded()) << CounterSeance->ErrorText;
    EXPECT_TRUE(StoredRecords(3, ring_).empty());
}

TEST_F(ProfileRing, AStoredPositionOutsideTheRingIsAnInternalError) {
    // 960 is one past the last index of the ring.
    WriteDiapIndex(Db(), 3, 16, {960, 0});
    EXPECT_TRUE(MeterSession().ReadJob(job_).Failed());
    EXPECT_EQ(CounterSeance->ErrorText, kInternalErrorText);
    // A failed read writes no journal rows.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms"), 0);
}

// ---------------------------------------------------------------- century base

// A meter that answers area 6 with a word no century starts with (here 25536, the
// first word of another area): the version's default is kept, the log says why, and
// the packed dates are read as dates.
TEST_F(Sessions, AnImplausibleYearBaseKeepsTheDefaultAndTheLogSaysSo) {
    // The log goes to the home named by OLMAR_HOME, so it is pointed at the temporary home and
    // restored afterwards.
    const char* old = std::getenv("OLMAR_HOME");
    const std::string oldHome = old ? old : "";
    setenv("OLMAR_HOME", home_.Dir().c_str(), 1);
    config_.Logging = true;
    Start(36, {"--area", "6:4", "--area", "11:8"},
          {{6, Sealed({0xC0, 0x63}, 36)}, {11, Sealed({0, 0, 100, 0, 0x70, 0x44}, 36)}});
    AddMeter(7, 36);
    Task(7, {FileOf(36, 2)}, {});
    const bool ok = MeterSession().ReadJob(job_).Succeeded();
    config_.Logging = false;
    // Restored before the ASSERT below, which would otherwise return with the variable still
    // changed.
    if (oldHome.empty()) unsetenv("OLMAR_HOME");
    else setenv("OLMAR_HOME", oldHome.c_str(), 1);
    ASSERT_TRUE(ok) << CounterSeance->ErrorText;
    // The version's default is kept, which shows here as a YearBase of 0.
    EXPECT_EQ(MeterSession().YearBase, 0);
    Flush();
    // "Дата инициализации", 1.01.2000 in the simulated meter.
    TStatement q = Db().Prepare("SELECT DataValue FROM " + ValueTableName(7) + " WHERE ParamID = 1546");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(FormatDateText(BlobAsDateTime(q.Blob(0))), "01.01.2000");
    std::ifstream logFile(home_.File("log.txt"), std::ios::binary);
    // Reads the whole log file into a string.
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Базовый год 25536 из области 6 недопустим"), std::string::npos) << log;
}

// The simulated meter of version 36 and its kin answers its own service areas: the
// century base and a load-profile pointer that follows its clock, with every profile
// record dated. A read of the last half hours stores dated points.
TEST_F(Sessions, SimulatedVersion36PlaysItsServiceAreas) {
    // Each version gets its own meter number, 56, 57, 68 and 69, and runs without state areas, so
    // the simulator supplies its own service areas.
    for (int version : {36, 37, 48, 49}) {
        SCOPED_TRACE(version);
        const int meter = 20 + version;
        Start(version);
        AddMeter(meter, version);
        const int ring = FileOf(version, 14);
        ASSERT_GT(ring, 0);
        Task(meter, {FileOf(version, 2), ring}, {});
        TLoadProfileRange r;
        r.FromLast = false;
        r.ToLast = false;
        // Four records back from the meter's pointer in a ring of 17520.
        r.StartOffset = -4;
        r.CounterID = meter;
        ASSERT_FALSE(SetLoadProfileRange(r, 17520));
        ASSERT_TRUE(MeterSession().ReadJob(job_).Succeeded()) << CounterSeance->ErrorText;
        // Taken after the read, so every stored point must lie before it, within the slack allowed
        // below.
        const TDateTime now = NowDateTime();
        EXPECT_EQ(MeterSession().YearBase, 1900);
        const auto records = StoredRecords(meter, ring);
        ASSERT_EQ(records.size(), 4u);
        // Four half hours up to the start of the current one (the meter's clock is the
        // host's local time): the measurement times of the points, record by record.
        TStatement q = Db().Prepare("SELECT DataValue FROM " + ValueTableName(meter) +
                                    " WHERE ParamID = 1806 ORDER BY ParamIndex");
        std::vector<TDateTime> points;
        while (q.Step()) points.push_back(BlobAsDateTime(q.Blob(0)));
        std::sort(points.begin(), points.end());  // the four may wrap round the ring's end
        ASSERT_EQ(points.size(), 4u);
        for (std::size_t i = 1; i < points.size(); ++i)
            EXPECT_NEAR((points[i] - points[i - 1]) * 86400.0, 1800.0, 1.0);
        EXPECT_LE(points.back(), now + 60.0 / 86400);
        // The newest point may lie at most 60 seconds after now and less than 1860 seconds, a half
        // hour plus a minute, before it.
        EXPECT_GT(points.back(), now - 1860.0 / 86400);
        TStatement d = Db().Prepare("SELECT DataValue FROM " + ValueTableName(meter) + " WHERE ParamID = 1546");
        ASSERT_TRUE(d.Step());
        EXPECT_EQ(FormatDateText(BlobAsDateTime(d.Blob(0))), "01.01.2000");
        // Torn down so the next version opens a fresh simulator; Port is cleared because it
        // pointed at the destroyed port.
        sim_.reset();
        port_.reset();
        CounterSeance->Port = nullptr;
    }
}

// ---------------------------------------------------------------- write

TEST_F(Sessions, SessionWritesBackWhatWasReadAndThenTheEditedSetting) {
    Start(36, {"--area", "6:4", "--area", "11:8"},
          {{6, Sealed({0xD0, 0x07}, 36)}, {11, Sealed({0, 0, 100, 0, 0x70, 0x44}, 36)}});
    AddMeter(9, 36);
    const int f7 = FileOf(36, 7), f8 = FileOf(36, 8);
    Task(9, {f7, f8}, {f7, f8});
    const MeterSimState before = sim_->ReadState();
    // Once with nothing stored (the meter's own values are kept), once after a read.
    job_.writePassword = "0";
    ASSERT_TRUE(MeterSession().SeanceJob(job_).Succeeded()) << CounterSeance->ErrorText;
    EXPECT_EQ(sim_->ReadState().Area(7), before.Area(7));
    ASSERT_TRUE(MeterSession().ReadJob(job_).Succeeded()) << CounterSeance->ErrorText;
    Flush();
    // Clears the journal, so the count below sees only the second session.
    Db().Execute("DELETE FROM CounterPrograms");
    job_.asked.clear();
    job_.writePassword = "0";
    ASSERT_TRUE(MeterSession().SeanceJob(job_).Succeeded()) << CounterSeance->ErrorText;
    EXPECT_EQ(job_.asked, std::vector<std::string>{kWritePasswordCaption});
    MeterSimState after = sim_->ReadState();
    EXPECT_EQ(after.Area(7), before.Area(7));
    EXPECT_EQ(after.Area(8), before.Area(8));
    // Both areas appear on one journal row each, marked read and written.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms WHERE Readed = '1' AND Writed = '1'"), 2);

    // Edit one setting of area 8 as the parameter editor would store it.
    Flush();
    // A copy, so editing it leaves the session's WriteList unchanged; edited points into this
    // copy's Params.
    TCounterFile area = *MeterSession().WriteList[1];
    ASSERT_EQ(area.FileInternalID, 8);
    TCounterParam* edited = nullptr;
    for (auto& p : area.Params) {
        if (p.IsReadOnly) continue;
        TCounterParam c = p;
        TAreaImage img{};
        // Tries 2 when the value is 1 and 1 otherwise, and takes the parameter only if the value
        // really changed and still encodes into an area image for version 36.
        if (c.SetAsInteger(c.GetAsInteger() == 1 ? 2 : 1) && c.Value != p.Value && c.TryEncodeToArea(img, 36)) {
            p = c;
            edited = &p;
            break;
        }
    }
    ASSERT_NE(edited, nullptr);
    TStatement u = Db().Prepare("UPDATE " + ValueTableName(9) + " SET DataValue = :V WHERE ParamID = :P AND ParamIndex = :I");
    const TDataValue blob = edited->SaveValueToField();
    u.BindBlob(":V", blob).BindInt(":P", edited->ParamID).BindInt(":I", edited->ParamIndex);
    // Exactly one stored row must take the edited value.
    ASSERT_EQ(u.Execute(), 1);

    ASSERT_TRUE(MeterSession().SeanceJob(job_).Succeeded()) << CounterSeance->ErrorText;
    after = sim_->ReadState();
    EXPECT_NE(after.Area(8), before.Area(8));
    TAreaImage image{};
    // The written area is copied into an image so DecodeArea can check its checksum and read it
    // back.
    std::copy(after.Area(8).begin(), after.Area(8).end(), image.begin());
    TCounterFile check = area;
    // A negative result means the written area failed to decode.
    ASSERT_GE(check.DecodeArea(0, image, 36), 0) << "checksum of the written area";
    EXPECT_EQ(check.FindParam(edited->ParamID, edited->ParamIndex)->Value, edited->Value);
    // The store keeps what the meter now holds, not what the read saw before writing.
    Flush();
    TStatement q = Db().Prepare("SELECT DataValue FROM " + ValueTableName(9) + " WHERE ParamID = :P AND ParamIndex = :I");
    q.BindInt(":P", edited->ParamID).BindInt(":I", edited->ParamIndex);
    ASSERT_TRUE(q.Step());
    // The stored blob after the session equals the edited value.
    EXPECT_EQ(q.Blob(0), blob);
}

// A meter that holds no date (00 00) keeps none after sessions without edits: the
// empty date is stored empty and written back empty, not as the dictionary default.
TEST_F(Sessions, SessionsWithoutEditsLeaveAMeterWithoutDatesUnchanged) {
    // 203 zero bytes plus the two checksum bytes make a 205-byte area 8.
    Start(1, {}, {{8, Sealed(Bytes(203, 0), 1)}});
    AddMeter(3, 1);
    const int f8 = FileOf(1, 8);
    Task(3, {f8}, {f8});
    const MeterSimState before = sim_->ReadState();
    ASSERT_TRUE(MeterSession().ReadJob(job_).Succeeded()) << CounterSeance->ErrorText;
    // Two rounds show that a written-back empty date stays empty on the next session too.
    for (int round = 0; round < 2; ++round) {
        Flush();
        job_.writePassword = "0";
        ASSERT_TRUE(MeterSession().SeanceJob(job_).Succeeded()) << CounterSeance->ErrorText;
        // The summer and winter switch dates (offsets 37 and 40, two bytes each).
        const Bytes after = sim_->ReadState().Area(8);
        ASSERT_EQ(after.size(), before.Area(8).size());
        for (const std::size_t at : {37u, 38u, 40u, 41u})
            EXPECT_EQ(after[at], 0) << "byte " << at << " after session " << round + 1;
    }
}

TEST_F(Sessions, WriteValuesComeFromTheNewestStoredDay) {
    Start(4);
    AddMeter(4, 4);
    const int f5 = FileOf(4, 5);
    Task(4, {}, {f5});
    // Builds the write list from the task without a session.
    ASSERT_TRUE(MeterSession().LoadTask());
    ASSERT_EQ(MeterSession().WriteList.size(), 1u);
    TCounterParam p;
    for (const auto& candidate : MeterSession().WriteList[0]->Params) {
        TCounterParam c = candidate;
        // The first parameter that takes both 1 and 2 as integers is used.
        if (c.SetAsInteger(1) && c.SetAsInteger(2)) {
            p = candidate;
            break;
        }
    }
    // A default parameter has ParamID 0, meaning none qualified.
    ASSERT_NE(p.ParamID, 0);
    // Two days of one value, the newer one inserted first.
    for (auto [day, value] : {std::pair{"2024-03-02", 2}, std::pair{"2024-03-01", 1}}) {
        TCounterParam c = p;
        ASSERT_TRUE(c.SetAsInteger(value));
        TStatement q = Db().Prepare("INSERT INTO " + ValueTableName(4) + " VALUES (:P, :I, :D, :V)");
        q.BindInt(":P", c.ParamID).BindInt(":I", c.ParamIndex).BindText(":D", day).BindBlob(":V", c.SaveValueToField());
        q.Execute();
    }
    ASSERT_TRUE(MeterSession().LoadWriteValues());
    const TCounterParam* loaded = MeterSession().WriteList[0]->FindParam(p.ParamID, p.ParamIndex);
    EXPECT_TRUE(loaded->Marked);
    // The value of 2024-03-02 is loaded and the parameter is marked for writing.
    EXPECT_EQ(loaded->GetAsInteger(), 2);
}

TEST_F(Sessions, NoWriteAreasMeansNoPasswordPromptAndNoClock) {
    Start(4);
    AddMeter(4, 4);
    Task(4, {FileOf(4, 5)}, {});
    ASSERT_TRUE(MeterSession().SeanceJob(job_).Succeeded()) << CounterSeance->ErrorText;
    EXPECT_TRUE(job_.asked.empty());
    // SetTime is on, yet the simulator records no clock setting when nothing is written.
    EXPECT_FALSE(sim_->ReadState().Item("clock-record"));
}

TEST_F(Sessions, DecliningTheIdentifierCancelsTheInitialisation) {
    Start(4, {"--internal-id", "77"});
    AddMeter(4, 4);
    Task(4, {}, {FileOf(4, 5)});
    const MeterSimState before = sim_->ReadState();
    // No identifier is set, so the prompt is declined and the job ends cancelled without touching
    // area 5.
    EXPECT_TRUE(MeterSession().InitSeanceJob(job_, 0).Cancelled());
    EXPECT_TRUE(job_.Cancelled());
    EXPECT_EQ(sim_->ReadState().Area(5), before.Area(5));
    // Without clearing, the job would stay cancelled for the next run.
    job_.ClearCancel();
    job_.identifier = "77";
    ASSERT_TRUE(MeterSession().InitSeanceJob(job_, 0).Succeeded()) << CounterSeance->ErrorText;
    EXPECT_FALSE(job_.Cancelled());
    // The journal gets one written row, for area 5.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms WHERE Writed = '1'"), 1);
}

// ---------------------------------------------------------------- passwords

TEST_F(Sessions, PasswordJobChangesTheWritePassword) {
    Start(4, {"--password", "1234"});
    AddMeter(4, 4);
    const int fp = FileOf(4, 0), f5 = FileOf(4, 5);
    // Area 0 holds the passwords and is only ever written.
    Task(4, {}, {fp});
    TPasswordAreas dialog;
    ASSERT_TRUE(dialog.Load(Db(), *LoadCounterStat(Db(), 4)));
    ASSERT_FALSE(dialog.Areas.empty());
    // Apply returns the mismatch text when the two entries differ and nullopt when they match.
    EXPECT_EQ(dialog.Apply("4321", "4320"), std::optional<std::string>(kPasswordMismatchText));
    ASSERT_EQ(dialog.Apply("4321", "4321"), std::nullopt);
    ASSERT_TRUE(MeterSession().PasswordJob(job_, 1234, 4321).Succeeded()) << CounterSeance->ErrorText;
    // The seance leaves password-change mode when the job ends.
    EXPECT_FALSE(CounterSeance->PasswordChangeMode);
    EXPECT_EQ(sim_->ReadState().Password(), 4321);

    // The old password is refused now, the new one accepted; a successful session
    // forgets the stored passwords.
    Task(4, {}, {f5});
    job_.writePassword = "1234";
    EXPECT_TRUE(MeterSession().SeanceJob(job_).Failed());
    EXPECT_FALSE(CounterSeance->ErrorText.empty());
    job_.writePassword = "4321";
    ASSERT_TRUE(MeterSession().SeanceJob(job_).Succeeded()) << CounterSeance->ErrorText;
    // After the successful session, no stored values remain for the password area.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM " + ValueTableName(4) + " V, Params P WHERE V.ParamID = P.ParamID AND P.FileID = " +
                    std::to_string(fp)),
              0);
}

// ---------------------------------------------------------------- faults and cancel

TEST_F(Sessions, ReadCompletesThroughNoiseBadChecksumAndLostReply) {
    // Faults are injected at three separate replies; the read must still finish.
    Start(4, {"--fault", "noise=8@2", "--fault", "badcrc@4", "--fault", "lost@6"});
    AddMeter(4, 4);
    Task(4, {FileOf(4, 5), FileOf(4, 6)}, {});
    ASSERT_TRUE(MeterSession().ReadJob(job_).Succeeded()) << CounterSeance->ErrorText;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms"), 2);
    // The seasons area holds twelve records, matching the MaxIndex checked in TaskLinesAndSaving.
    EXPECT_EQ(StoredRecords(4, FileOf(4, 6)).size(), 12u);
}

TEST_F(Sessions, FiveErrorRepliesFailTheReadWithTheMetersText) {
    Start(4);
    AddMeter(4, 4);
    Task(4, {FileOf(4, 5), FileOf(4, 6)}, {});
    // Counted from the next reply: the open and the service area go through first.
    sim_->AddFault("error=5@4-8");
    const TOutcome outcome = MeterSession().ReadJob(job_);
    EXPECT_TRUE(outcome.Failed());
    EXPECT_FALSE(outcome.Text().empty());
    // The outcome carries the same text as the seance, and SessionResultText prefixes it.
    EXPECT_EQ(outcome.Text(), CounterSeance->ErrorText);
    EXPECT_EQ(SessionResultText(outcome), "Произошла ошибка : " + CounterSeance->ErrorText);
    // A failed read writes no journal rows.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms"), 0);
}

TEST_F(Sessions, CancelEndsTheSessionWithoutJournal) {
    Start(4);
    AddMeter(4, 4);
    Task(4, {FileOf(4, 5), FileOf(4, 6)}, {});
    // Cancels from the first step whose text contains "Индекс 3".
    job_.cancelAt = "Индекс 3";
    const TOutcome outcome = MeterSession().ReadJob(job_);
    EXPECT_TRUE(outcome.Cancelled());
    EXPECT_TRUE(job_.Cancelled());
    EXPECT_EQ(SessionResultText(outcome), kSessionCancelledText);
    // A cancelled read writes no journal rows.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms"), 0);
}

// ---------------------------------------------------------------- task rules

TEST_F(Sessions, TaskLinesAndSaving) {
    // No simulator: the task rules work on the database alone.
    AddMeter(4, 4);
    const auto stat = LoadCounterStat(Db(), 4);
    TTaskLines lines = FillTask(Db(), *stat);
    const int fp = FileOf(4, 0), f9 = FileOf(4, 9), f5 = FileOf(4, 5);
    EXPECT_EQ(lines.Find(fp, false), nullptr) << "the password area is only written";
    EXPECT_NE(lines.Find(fp, true), nullptr);
    EXPECT_NE(lines.Find(f9, false), nullptr);
    EXPECT_EQ(lines.Find(f9, true), nullptr) << "a read-only area is only read";
    // Included is saved and survives a fresh FillTask.
    lines.Find(f5, false)->Included = true;
    ASSERT_TRUE(SaveTask(lines, Db(), 4));
    lines = FillTask(Db(), *stat);
    EXPECT_TRUE(lines.Find(f5, false)->Included);
    lines.Find(f5, false)->Included = false;
    ASSERT_TRUE(SaveTask(lines, Db(), 4));
    // Excluding the area keeps its row, now with Readed '0', instead of deleting it.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TaskCounter WHERE CounterID = 4 AND Readed = '0'"), 1);
    EXPECT_TRUE(TaskAreaExcluded(76, 64));
    EXPECT_TRUE(TaskAreaExcluded(1, 3));
    EXPECT_FALSE(TaskAreaExcluded(66, 69));

    TTaskFile seasons = *lines.Find(FileOf(4, 6), false);
    EXPECT_EQ(LoadIndexRange(Db(), 4, seasons).MaxIndex, 12);
    // Of the three ranges only {3, 5} is refused, and MinIndex afterwards is 3.
    EXPECT_TRUE(SaveIndexRange(Db(), 4, seasons, {3, 13}));
    EXPECT_TRUE(SaveIndexRange(Db(), 4, seasons, {5, 3}));
    EXPECT_FALSE(SaveIndexRange(Db(), 4, seasons, {3, 5}));
    EXPECT_EQ(LoadIndexRange(Db(), 4, seasons).MinIndex, 3);
}

TEST_F(Sessions, JournalMarksAnAreaReadAndWrittenOnOneRow) {
    AddMeter(4, 4);
    const TDateTime when = EncodeDate(2024, 3, 1) + EncodeTime(10, 20, 30);
    // Area 5 is in both lists and gets a single row with both flags, so two rows in all carry the
    // given date and time.
    ASSERT_TRUE(WriteJournal(Db(), job_, 4, {{2, "a"}, {5, "b"}}, {{5, "b"}}, when));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms WHERE CTime = '10:20:30' AND CDate = '2024-03-01'"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms WHERE FileID = 5 AND Readed = '1' AND Writed = '1'"), 1);
}

// ---------------------------------------------------------------- olmar-cli

int RunCli(const std::string& home, const std::string& args, std::string* out = nullptr) {
    // OLMAR_HOME is set for the command alone, and stderr is merged into the captured output.
    const std::string cmd = "OLMAR_HOME=" + home + " " + OLMAR_CLI_PATH + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string text;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    const int status = pclose(p);
    if (out) *out = text;
    // The exit code when the process exited normally, -1 otherwise.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SessionsCli, ExitStatusOfReadAndTask) {
    TempHome home;
    MeterSim sim({"--version", "4"});
    const std::string admin = std::string("--port ") + sim.Port() + " --user " + kAdministratorName + " --password " +
                              kAdministratorPassword + " ";
    std::string out;
    ASSERT_EQ(RunCli(home.Dir(), admin + "sql \"INSERT INTO Counters (CounterID, CounterName, VersionID, ZNumber, "
                                         "VersionInternalID) VALUES (7, 'T', 4, 12345678, 46)\"", &out), 0) << out;
    EXPECT_EQ(RunCli(home.Dir(), admin + "task set --meter 7 --read 57,58 --write 57", &out), 0) << out;
    EXPECT_NE(out.find("read\t57\t5\tПараметры\tНе индексирован\tВключен"), std::string::npos) << out;
    EXPECT_EQ(RunCli(home.Dir(), admin + "task set --meter 7 --write 61", &out), 1) << out;
    // Expected exit codes: 2 for read without a meter, 1 for an unknown meter or a failed read, 0
    // for success.
    EXPECT_EQ(RunCli(home.Dir(), admin + "read", &out), 2) << out;
    EXPECT_EQ(RunCli(home.Dir(), admin + "read --meter 8", &out), 1) << out;
    ASSERT_EQ(RunCli(home.Dir(), admin + "read --meter 7", &out), 0) << out;
    EXPECT_NE(out.find(kSessionSucceededText), std::string::npos) << out;
    ASSERT_EQ(RunCli(home.Dir(), admin + "values --meter 7", &out), 0) << out;
    // The stored values are dated today.
    EXPECT_NE(out.find("\t0\t" + SqlDateText(TodayDate()) + "\t"), std::string::npos) << out;
    sim.AddFault("error=5@1-10");
    EXPECT_EQ(RunCli(home.Dir(), admin + "read --meter 7", &out), 1) << out;
    EXPECT_NE(out.find("Произошла ошибка : "), std::string::npos) << out;
}

}  // namespace
