// Meter jobs end to end on the program's session object against the meter simulator
// through a pty, with a real database: a reply that comes after the reply time-out
// is never taken for the answer to a later request (each case delays one reply at
// another point of a session), and passwords never reach the protocol logs.
#include "db/DataBaseModule.h"
#include "db/DbDateTime.h"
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
#include "support/MeterSim.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

using Bytes = std::vector<std::uint8_t>;
// DataValue by ParamID and ParamIndex.
using Values = std::map<std::pair<int, int>, TBlob>;

constexpr int kVersion = 36;
constexpr int kMeter = 6;
// Reply time-out of these tests; a late reply comes this much later than that.
constexpr int kDelayMs = 400;
const std::string kLate = "delay=" + std::to_string(kDelayMs + 250);

class PasswordJob : public JobContext {
public:
    std::optional<std::string> AskText(const std::string& caption, const std::string&, bool) override {
        if (caption == kWritePasswordCaption) return std::string("0");
        return std::nullopt;
    }
};

Bytes Sealed(Bytes data) {
    const std::uint16_t c = AreaChecksum(data, kVersion);
    data.push_back(static_cast<std::uint8_t>(c & 0xFF));  // little-endian version
    data.push_back(static_cast<std::uint8_t>(c >> 8));
    return data;
}

std::string Hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (auto x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

enum class Job { Read, Seance, Password };

struct LateCase {
    const char* name;
    Job job;
    std::vector<int> read, write;   // FileInternalIDs of the task
    std::vector<std::string> faults;
    bool succeeds;
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class MeterJobs : public ::testing::Test {
protected:
    MeterJobs() : config_(home_.File("Olmar32.ini")) {
        config_.Delay = kDelayMs;
        config_.SetTime = true;
        Configuration = &config_;
        DataBaseModule = new TDataBaseModule(home_.File("Database"));
        EXPECT_TRUE(DataBaseModule->CheckTables()) << DataBaseModule->LastError();
        StartWriteThread(DataBaseModule->FilePath());
        CounterSeance = new TCounterSeance(0, "", 0);
    }
    ~MeterJobs() override {
        StopWriteThread(true);
        delete CounterSeance;
        CounterSeance = nullptr;
        port_.reset();
        delete DataBaseModule;
        DataBaseModule = nullptr;
        Configuration = nullptr;
    }

    TDatabase& Db() { return DataBaseModule->Db(); }

    // A version 36 meter whose service areas put its load-profile pointer at 100.
    void Start() {
        const std::string state = home_.File("meter.state");
        std::ofstream f(state);
        f << "version " << kVersion << "\n";
        f << "area 6 " << Hex(Sealed({0xD0, 0x07})) << "\n";
        f << "area 11 " << Hex(Sealed({0, 0, 100, 0, 0x70, 0x44})) << "\n";
        f.close();
        sim_ = std::make_unique<MeterSim>(std::vector<std::string>{"--version", std::to_string(kVersion), "--state",
                                                                   state, "--area", "6:4", "--area", "11:8",
                                                                   "--password", "0", "--clock-offset", "-7200"});
        port_ = std::make_unique<TComPort>(sim_->Port(), 1024, 1024);
        ASSERT_TRUE(port_->Opened) << port_->ErrorText;
        ASSERT_FALSE(port_->Configure(115200, 8, TComPort::Parity::None, TComPort::StopBits::One));
        CounterSeance->Port = port_.get();

        TStatement v = Db().Prepare("SELECT VersionInternalID FROM Versions WHERE VersionID = :V ORDER BY VersionInternalID");
        v.BindInt(":V", kVersion);
        ASSERT_TRUE(v.Step());
        TStatement q = Db().Prepare(
            "INSERT INTO Counters (CounterID, CounterName, VersionID, ZNumber, VersionInternalID) "
            "VALUES (:ID, 'Тест', :V, 12345678, :VI)");
        q.BindInt(":ID", kMeter).BindInt(":V", kVersion).BindInt(":VI", v.Int(0));
        q.Execute();
        CreateValueTable(Db(), kMeter);
        CounterSeance->CounterID = kMeter;
        CounterSeance->ZNumber = 12345678;
        CounterSeance->VersionID = kVersion;
    }

    int FileOf(int internalId) {
        TStatement q = Db().Prepare(
            "SELECT Files.FileID FROM Files, FileAccepts WHERE FileAccepts.VersionID = :V AND "
            "FileAccepts.FileID = Files.FileID AND Files.FileInternalID = :I");
        q.BindInt(":V", kVersion).BindInt(":I", internalId);
        return q.Step() ? q.Int(0) : -1;
    }

    void Task(const std::vector<int>& read, const std::vector<int>& write) {
        Db().Execute("DELETE FROM TaskCounter");
        std::set<int> all(read.begin(), read.end());
        all.insert(write.begin(), write.end());
        for (int a : all) {
            const bool r = std::find(read.begin(), read.end(), a) != read.end();
            const bool w = std::find(write.begin(), write.end(), a) != write.end();
            TStatement q = Db().Prepare("INSERT INTO TaskCounter (CounterID, FileID, Readed, Writed) VALUES (:C, :F, :R, :W)");
            q.BindInt(":C", kMeter).BindInt(":F", FileOf(a)).BindText(":R", r ? "1" : "0").BindText(":W", w ? "1" : "0");
            q.Execute();
        }
    }

    // Stored values by ParamID and ParamIndex; `day` empty: every day.
    Values Stored(const std::string& day = {}) {
        EXPECT_TRUE(WriteThread->WaitUntilEmpty(std::chrono::seconds(60)));
        TStatement q = Db().Prepare("SELECT ParamID, ParamIndex, DataValue FROM " + ValueTableName(kMeter) +
                                    " WHERE (:Day = '') OR (ChangeDateTime = :Day)");
        q.BindText(":Day", day);
        Values v;
        while (q.Step()) v[{q.Int(0), q.Int(1)}] = q.Blob(2);
        return v;
    }
    long long Count(const std::string& sql) {
        TStatement q = Db().Prepare(sql);
        return q.Step() ? q.Int64(0) : -1;
    }

    // The job as the main window runs it, each starting afresh like a new dialog.
    bool Run(Job job, const std::string& newPassword = "4321") {
        job_.ClearCancel();
        TMeterSession& s = MeterSession();
        switch (job) {
            case Job::Read: return s.ReadJob(job_).Succeeded();
            case Job::Seance: return s.SeanceJob(job_).Succeeded();
            case Job::Password: {
                TPasswordAreas dialog;
                EXPECT_TRUE(dialog.Load(Db(), *LoadCounterStat(Db(), kMeter)));
                EXPECT_EQ(dialog.Apply(newPassword, newPassword), std::nullopt);
                return s.PasswordJob(job_, 0, PasswordFromText(newPassword)).Succeeded();
            }
        }
        return false;
    }

    TempHome home_;
    TConfiguration config_;
    PasswordJob job_;
    std::unique_ptr<MeterSim> sim_;
    std::unique_ptr<TComPort> port_;
};

class LateReplies : public MeterJobs, public ::testing::WithParamInterface<LateCase> {};

// Gives one writable parameter of every block of `area` a value of its own, from
// `base` + record on, in the store and in `values`.
void EditOneValuePerBlock(TDatabase& db, TCounterFile& area, int base, Values& values) {
    const std::int32_t records = area.FileIndex ? area.RecordCount : 1;
    for (std::int32_t r = 0; r < records; ++r) {
        bool done = false;
        for (TCounterParam* p : area.BlockParams(r)) {
            if (p->IsReadOnly || done) continue;
            TCounterParam c = *p;
            TAreaImage image{};
            if (!c.SetAsInteger(base + r) || c.Value == p->Value || !c.TryEncodeToArea(image, kVersion)) continue;
            const TDataValue blob = c.SaveValueToField();
            TStatement u = db.Prepare("UPDATE " + ValueTableName(kMeter) +
                                      " SET DataValue = :V WHERE ParamID = :P AND ParamIndex = :I");
            u.BindBlob(":V", blob).BindInt(":P", c.ParamID).BindInt(":I", c.ParamIndex);
            ASSERT_EQ(u.Execute(), 1);
            values[{c.ParamID, c.ParamIndex}] = blob;
            done = true;
        }
        ASSERT_TRUE(done) << area.FileName << " record " << r;
    }
}

TEST_P(LateReplies, NeverAnswerALaterRequest) {
    const LateCase& c = GetParam();
    Start();
    std::map<int, TCounterFile> areas;
    Values expected;
    auto readReference = [&] {
        Db().Execute("DELETE FROM " + ValueTableName(kMeter));
        Db().Execute("DELETE FROM CounterPrograms");
        Task({7, 10, 14}, {});
        WriteDiapIndex(Db(), kMeter, 14, {90, 0});
        codec::ScopedToday day(2024, 3, 1);
        ASSERT_TRUE(MeterSession().ReadJob(job_).Succeeded()) << CounterSeance->ErrorText;
        expected = Stored();
        areas.clear();
        for (auto& a : MeterSession().ReadList) areas.emplace(a->FileInternalID, *a);
        Db().Execute("DELETE FROM CounterPrograms");
        WriteDiapIndex(Db(), kMeter, 14, {90, 0});
    };
    // Every block of the writable areas gets values of its own on a quiet line, so
    // that a block that takes another's reply shows; what the meter then holds, read
    // back and dated another day, is the reference.
    readReference();
    for (int a : {7, 10}) EditOneValuePerBlock(Db(), areas.at(a), 1, expected);
    Task({}, {7, 10});
    {
        codec::ScopedToday day(2024, 3, 1);
        ASSERT_TRUE(MeterSession().SeanceJob(job_).Succeeded()) << CounterSeance->ErrorText;
    }
    readReference();
    ASSERT_FALSE(expected.empty());

    // A job that reads first writes back what it read; one that only writes writes
    // values that differ from the meter's in every block.
    if (c.write.empty() || !c.read.empty()) Db().Execute("DELETE FROM " + ValueTableName(kMeter));
    if (c.read.empty() && c.job == Job::Seance)
        for (int a : c.write) EditOneValuePerBlock(Db(), areas.at(a), 11, expected);

    Task(c.read, c.write);
    for (const auto& f : c.faults) sim_->AddFault(f);
    ASSERT_EQ(Run(c.job), c.succeeds) << CounterSeance->ErrorText;
    EXPECT_FALSE(job_.Cancelled());
    const std::string today = SqlDateText(TodayDate());
    const Values storedToday = Stored(today);

    if (!c.succeeds) {
        EXPECT_EQ(CounterSeance->ErrorText, "Ошибка доступа");
        EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms"), 0) << "a refused write is journalled";
        EXPECT_TRUE(storedToday.empty()) << "a refused write is stored as written";
        return;
    }
    // No stored value belongs to another parameter or record.
    const Values all = Stored();
    for (const auto& [key, value] : all)
        if (expected.count(key)) {
            EXPECT_EQ(value, expected.at(key)) << "ParamID " << key.first << " index " << key.second;
        }
    if (c.job == Job::Read) {
        std::size_t ofReadAreas = 0;
        for (const auto& [key, value] : expected)
            for (int a : c.read)
                if (areas.at(a).FindParam(key.first, static_cast<std::uint16_t>(key.second))) ++ofReadAreas;
        EXPECT_EQ(all.size(), ofReadAreas);
        ASSERT_TRUE(ReadDiapIndex(Db(), kMeter, 14));
        EXPECT_EQ(ReadDiapIndex(Db(), kMeter, 14)->MinIndex, 100);
    }
    // Every block written holds the values meant for it.
    const MeterSimState memory = sim_->ReadState();
    for (int a : c.write) {
        if (!areas.count(a)) continue;  // the password area: checked below
        TCounterFile area = areas.at(a);
        const std::int32_t records = area.FileIndex ? area.RecordCount : 1;
        for (std::int32_t r = 0; r < records; ++r) {
            SCOPED_TRACE("area " + std::to_string(a) + " record " + std::to_string(r));
            const Bytes& block = area.FileIndex ? memory.Record(a, r) : memory.Area(a);
            TAreaImage image{};
            ASSERT_LE(block.size(), image.size());
            std::copy(block.begin(), block.end(), image.begin());
            ASSERT_GE(area.DecodeArea(r, image, kVersion), 0) << area.ErrorText;
            for (TCounterParam* p : area.BlockParams(r))
                if (expected.count({p->ParamID, p->ParamIndex})) {
                    EXPECT_EQ(p->SaveValueToField(), expected.at({p->ParamID, p->ParamIndex})) << p->ParamName;
                }
        }
        if (c.job == Job::Seance) {
            EXPECT_FALSE(storedToday.empty());
        }
    }
    if (c.job == Job::Password) {
        EXPECT_EQ(memory.Password(), 4321);
    }
    if (c.job == Job::Seance) {
        EXPECT_LE(std::llabs(memory.ClockOffset()), 2) << "the clock was not set";
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms WHERE Readed = '1'"), static_cast<long long>(c.read.size()));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms WHERE Writed = '1'"), static_cast<long long>(c.write.size()));
}

// Replies are counted per request command (/6 reads, /9 writes, /8 the clock). The
// service area takes reads 1 and 2, area 7 read 3, the records of area 10 reads 4 to
// 7, the ring 8 to 17; writes go to area 7 first, then the records of area 10.
INSTANTIATE_TEST_SUITE_P(
    Points, LateReplies,
    ::testing::Values(
        LateCase{"ServiceArea", Job::Read, {7, 10, 14}, {}, {kLate + "@1/6"}, true},
        LateCase{"PlainArea", Job::Read, {7, 10, 14}, {}, {kLate + "@3/6"}, true},
        LateCase{"IndexedArea", Job::Read, {7, 10, 14}, {}, {kLate + "@5/6"}, true},
        LateCase{"LoadProfileRing", Job::Read, {7, 10, 14}, {}, {kLate + "@10/6", kLate + "@12/6"}, true},
        LateCase{"ReadThenWriteBack", Job::Seance, {7, 10}, {7, 10}, {kLate + "@5/6"}, true},
        LateCase{"AreaWrite", Job::Seance, {}, {7, 10}, {kLate + "@2/9", "error=5@4/9"}, true},
        LateCase{"Clock", Job::Seance, {}, {7}, {kLate + "@1/8"}, true},
        LateCase{"PasswordWrite", Job::Password, {}, {18}, {kLate + "@1/9"}, true},
        LateCase{"RefusedWrite", Job::Seance, {}, {7, 10}, {kLate + "@2/9", "error=5@3-/9"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST_F(MeterJobs, PasswordsNeverReachTheLogsWhichOnlyTheirOwnerReads) {
    const char* old = std::getenv("OLMAR_HOME");
    const std::string oldHome = old ? old : "";
    setenv("OLMAR_HOME", home_.Dir().c_str(), 1);
    config_.Logging = true;
    // A log an older program left readable by everyone is closed to others too.
    home_.Write("log.txt", "");
    std::filesystem::permissions(home_.File("log.txt"), std::filesystem::perms(0644));
    Start();
    Task({}, {18});
    ASSERT_TRUE(Run(Job::Password, "43981")) << CounterSeance->ErrorText;  // 0xABCD
    EXPECT_EQ(sim_->ReadState().Password(), 43981);
    if (oldHome.empty()) unsetenv("OLMAR_HOME");
    else setenv("OLMAR_HOME", oldHome.c_str(), 1);

    const std::string log = home_.Read("log.txt"), com = home_.Read("logCOM.txt");
    for (const std::string& text : {log, com}) {
        EXPECT_EQ(text.find("CD AB CD AB"), std::string::npos) << text;
        EXPECT_EQ(text.find("cd ab cd ab"), std::string::npos) << text;
    }
    std::string hidden;
    for (int i = 0; i < 52; ++i) hidden += " **";
    EXPECT_NE(log.find("Подготовлено к записи 52 байт:" + hidden + "\r\n"), std::string::npos) << log;
    // The write request keeps its area and record; the password word, the passwords
    // and the checksum that would give them away are hidden.
    int writes = 0;
    for (const std::string& line : Lines(com)) {
        if (line.rfind("Send >>  7E 39 09", 0) != 0) continue;
        ++writes;
        EXPECT_EQ(line, "Send >>  7E 39 09 12 00 00 ** **" + hidden + " **");
    }
    EXPECT_GE(writes, 1) << com;
    EXPECT_NE(com.find("Send >>  7E 00 05 3F"), std::string::npos) << "the rest of the log stays readable";
    for (const char* name : {"log.txt", "logCOM.txt"}) {
        const auto perms = std::filesystem::status(home_.File(name)).permissions();
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none)
            << name;
    }
}

}  // namespace
