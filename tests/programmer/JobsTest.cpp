// The programmer jobs end to end: loading a device with meters of several version
// groups, a field round made by the simulator, and the harvest stored through the
// background writer, with a real database in a temporary program home.
#include "db/DataBaseModule.h"
#include "db/ValueStore.h"
#include "link/ComPort.h"
#include "model/CounterFile.h"
#include "model/ParamTypes.h"
#include "programmer/OptoProgSeance.h"
#include "programmer/ProgrammerRegistry.h"
#include "sessions/Sessions.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/JobContext.h"
#include "support/PgTestDb.h"
#include "support/ProgSim.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Answers the jobs' questions and can cancel at a chosen step.
class TestJob : public JobContext {
public:
    // Counts only the step texts that contain cancelAt, and cancels on the cancelOccurrence-th of
    // them. For example, with cancelOccurrence 3, the first two matching texts pass and the third
    // calls Cancel. An empty cancelAt never cancels. seen is never reset, so occurrences add up
    // across every job that uses this context.
    void SetStepText(const std::string& text) override {
        JobContext::SetStepText(text);
        if (!cancelAt.empty() && text.find(cancelAt) != std::string::npos && ++seen == cancelOccurrence)
            Cancel();
    }
    // Records every question as "caption: text", so tests can check both how many questions were
    // asked and their exact wording. The format question is answered with formatAnswer and any
    // other question with keepGoing, so the two decisions can be set independently.
    bool Confirm(const std::string& caption, const std::string& text) override {
        asked.push_back(caption + ": " + text);
        return caption == kProgFormatCaption ? formatAnswer : keepGoing;
    }
    // The substring of a step text to cancel at; empty means the job runs to its end.
    std::string cancelAt;
    int cancelOccurrence = 1;
    int seen = 0;
    // The answer to every question except the format one: whether to go on after a meter fails.
    bool keepGoing = false;
    bool formatAnswer = false;
    // Every question asked, in order; tests clear it before each job they inspect.
    std::vector<std::string> asked;
};

// One meter as the tests register it in the database and place in the simulator's field.
struct Meter {
    int id;
    int version;
    // The factory number, which also names the meter's files on the device through MeterFileName.
    std::uint32_t z;
    // Areas the meter's task reads; AddMeter writes one TaskCounter row for each area in the union
    // of read and write.
    std::vector<int> read;   // FileIDs
    std::vector<int> write;  // FileIDs
};

// Three version groups: a service area of 8 bytes big-endian (1), none (30), 10
// bytes little-endian (36).
const std::vector<Meter> kMeters = {
    {11, 1, 700001, {2, 4, 5}, {5, 9}},
    {12, 30, 700002, {55, 57, 56}, {57}},
    {13, 36, 700003, {135, 138, 140}, {140, 141}},
};

// Must match the ProgrammerID inserted by the fixture constructor and the literal 7 in the tests'
// SQL.
constexpr std::int32_t kProgrammer = 7;
// The device's factory number. The simulator is started with it, and the constructor's Programmers
// row carries the same 5001, so the jobs find the connected device as the one selected.
constexpr std::uint32_t kDeviceZ = 5001;

// The device generation, and whether the database is the test server's.
struct JobsParam {
    // Passed to the simulator as --generation by Start.
    int Generation;
    bool Server;
};
// Lets gtest print the parameter readably in failure messages instead of as raw bytes.
void PrintTo(const JobsParam& p, std::ostream* out) {
    *out << "generation " << p.Generation << (p.Server ? ", PostgreSQL" : ", SQLCipher");
}

// Each test gets a fresh temporary home, configuration, database and background writer, and builds
// the simulator and seance only when it calls Start.
class ProgJobs : public ::testing::TestWithParam<JobsParam> {
protected:
    // config_ is built from home_, so home_ must stay declared before config_, because members are
    // initialised in declaration order.
    ProgJobs() : config_(home_.File("Olmar32.ini")) {
        config_.Delay = 500;
        config_.PacketDelay = 300;
        // Configuration is a global that the code under test reads. It points at this fixture's
        // member and is cleared in the destructor before config_ dies.
        Configuration = &config_;
        if (GetParam().Server) {
            // A constructor cannot skip a test, so it only sets skip_ and returns before any
            // database is created; SetUp then performs the skip.
            if (!TPgTestDatabase::Available()) {
                skip_ = true;
                return;
            }
            server_ = std::make_unique<TPgTestDatabase>();
            // Kept alive for the whole test so that the database module created below connects to
            // the server. It is declared after server_, so it is destroyed before the server it
            // refers to.
            useServer_ = std::make_unique<TUseDatabaseUrl>(server_->Url());
        }
        DataBaseModule = new TDataBaseModule(home_.File("Database"));
        // A failure here is only recorded, not fatal: the constructor goes on so that the
        // destructor's teardown stays symmetric.
        EXPECT_TRUE(DataBaseModule->CheckTables()) << DataBaseModule->LastError();
        // The background writer stores harvested values. Read waits for it to drain, and the
        // destructor stops it before the database module is deleted.
        StartWriteThread(DataBaseModule->FilePath());
        // The device row for kProgrammer with factory number kDeviceZ, so every load and harvest
        // is checked against it.
        Db().Execute("INSERT INTO Programmers (ProgrammerID, ProgrammerName, ZNumber) VALUES (7, 'ЛОК-1', 5001)");
    }
    // Teardown order matters. The write thread is stopped first, while the database is still
    // alive; the seance, which holds a pointer to the database, and the port go next; the globals
    // are cleared last. A skipped test created none of these and only resets Configuration.
    ~ProgJobs() override {
        if (skip_) {
            Configuration = nullptr;
            return;
        }
        StopWriteThread(true);
        seance_.reset();
        port_.reset();
        delete DataBaseModule;
        DataBaseModule = nullptr;
        Configuration = nullptr;
    }

    void SetUp() override {
        // Skips a test from the server instantiation when no test server is available, with the
        // shared skip text.
        if (skip_) GTEST_SKIP() << TPgTestDatabase::kSkipText;
    }

    TDatabase& Db() { return DataBaseModule->Db(); }

    // Registers a counter with the first internal build of its version (lowest VersionInternalID),
    // creates its value table and its TaskCounter rows, and by default assigns it to the device.
    // The ASSERT only leaves AddMeter, so the calling test goes on unless it checks for fatal
    // failures.
    void AddMeter(const Meter& m, bool assign = true) {
        TStatement v = Db().Prepare("SELECT VersionInternalID FROM Versions WHERE VersionID = :V ORDER BY VersionInternalID");
        v.BindInt(":V", m.version);
        ASSERT_TRUE(v.Step()) << m.version;
        TStatement q = Db().Prepare(
            "INSERT INTO Counters (CounterID, CounterName, VersionID, ZNumber, VersionInternalID) "
            "VALUES (:ID, :Name, :V, :Z, :VI)");
        q.BindInt(":ID", m.id).BindText(":Name", "Счетчик " + std::to_string(m.id)).BindInt(":V", m.version)
            .BindInt(":Z", m.z).BindInt(":VI", v.Int(0));
        q.Execute();
        CreateValueTable(Db(), m.id);
        // The union of the read and write lists: an area that is both read and written gets a
        // single row with both flags set, not two rows.
        std::set<int> all(m.read.begin(), m.read.end());
        all.insert(m.write.begin(), m.write.end());
        for (int f : all) {
            TStatement t = Db().Prepare("INSERT INTO TaskCounter (CounterID, FileID, Readed, Writed) VALUES (:C, :F, :R, :W)");
            const bool r = std::count(m.read.begin(), m.read.end(), f) > 0;
            const bool w = std::count(m.write.begin(), m.write.end(), f) > 0;
            // Flags are stored as the text '1' or '0', which is also what the journal queries
            // below compare against.
            t.BindInt(":C", m.id).BindInt(":F", f).BindText(":R", r ? "1" : "0").BindText(":W", w ? "1" : "0");
            t.Execute();
        }
        // Pass false to register a counter that the device does not carry, as for meter 14 below.
        if (assign) Assign(m.id);
    }
    // Adds one TaskProgrammer row, putting the counter on the device's task for the next load.
    void Assign(int counterID) {
        TStatement q = Db().Prepare("INSERT INTO TaskProgrammer (ProgrammerID, CounterID) VALUES (:P, :C)");
        q.BindInt(":P", kProgrammer).BindInt(":C", counterID);
        q.Execute();
    }
    // A stored value as the value store keeps it (little-endian integer).
    void Store(int counterID, int paramID, int index, std::uint32_t value) {
        // The fixed change date marks seeded rows, so that Stored, which excludes that date,
        // returns only values written by a harvest.
        TStatement q = Db().Prepare("INSERT INTO " + QuoteIdentifier(ValueTableName(counterID)) +
                                    " (ParamID, ParamIndex, ChangeDateTime, DataValue) VALUES (:P, :I, '2026-01-01', :V)");
        // Least significant byte first: 0x1234 becomes the blob 34 12 00 00.
        const Bytes blob = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        q.BindInt(":P", paramID).BindInt(":I", index).BindBlob(":V", blob);
        q.Execute();
    }

    // Every simulator gets the device's factory number and the test's generation, appended after
    // the caller's meter arguments.
    void Start(std::vector<std::string> args) {
        args.insert(args.end(), {"--znumber", std::to_string(kDeviceZ), "--generation", std::to_string(GetParam().Generation)});
        sim_ = std::make_unique<ProgSim>(args);
        // Fails the test if the simulator's port could not be opened, with the port's own error
        // text.
        port_ = std::make_unique<TComPort>(sim_->Port(), 1024, 1024);
        ASSERT_TRUE(port_->Opened) << port_->ErrorText;
        seance_ = std::make_unique<TOptoProgrammerSeance>(port_.get());
        // Removes the setup pause so the jobs run at test speed.
        seance_->SetupPauseMs = 0;
        seance_->Db = &Db();
    }
    // Builds one "--meter z:version" argument pair per meter placed in the field. A meter that is
    // left out has no data file after the field round.
    std::vector<std::string> FieldMeters(const std::vector<Meter>& meters) {
        std::vector<std::string> args;
        for (const auto& m : meters) args.insert(args.end(), {"--meter", std::to_string(m.z) + ":" + std::to_string(m.version)});
        return args;
    }

    // Sets the device to use before each job; a test that wants a different device number must
    // call ProgWriteJob itself, as the wrong-device test does.
    TOutcome Write() {
        seance_->ProgrammerID = kProgrammer;
        seance_->ZNumber = kDeviceZ;
        return seance_->ProgWriteJob(job_);
    }
    TOutcome Read() {
        seance_->ProgrammerID = kProgrammer;
        seance_->ZNumber = kDeviceZ;
        TOutcome outcome = seance_->ProgReadJob(job_);
        // Values reach the database through the background writer, so Stored and Count would
        // otherwise race the queue. The wait is bounded at 60 seconds.
        EXPECT_TRUE(WriteThread->WaitUntilEmpty(std::chrono::seconds(60)));
        return outcome;
    }

    // Values written by harvests only, keyed by (ParamID, ParamIndex). Seeded rows are excluded by
    // their fixed date.
    std::map<std::pair<int, int>, Bytes> Stored(int counterID) {
        TStatement q = Db().Prepare("SELECT ParamID, ParamIndex, DataValue FROM " + QuoteIdentifier(ValueTableName(counterID)) +
                                    " WHERE ChangeDateTime <> '2026-01-01'");
        // A parameter stored twice keeps its last blob, because the map overwrites.
        std::map<std::pair<int, int>, Bytes> out;
        while (q.Step()) {
            const TBlob b = q.Blob(2);
            out[{q.Int(0), q.Int(1)}] = Bytes(b.begin(), b.end());
        }
        return out;
    }
    // The values the codec finds in a data file: the service area skipped by the
    // test's own table, then the requested areas in ascending area order.
    std::map<std::pair<int, int>, Bytes> Decoded(const Meter& m, const Bytes& red, const Bytes& syr) {
        // Service area byte counts by version: 8 for version 1, none for 30 and 10 for 36. A
        // version missing from this table throws from at().
        const std::map<int, int> service = {{1, 8}, {30, 0}, {36, 10}};
        std::set<int> ids;
        // Takes the first byte of each three-byte request entry and ignores a trailing partial
        // entry. The set removes duplicates and sorts, so the areas are loaded in ascending order.
        for (std::size_t i = 0; i + 2 < syr.size(); i += 3) ids.insert(syr[i]);
        TCounterTask t;
        t.VersionID = m.version;
        t.CounterID = m.id;
        t.ReceiveFiles.assign(ids.begin(), ids.end());
        // The service area is not among the ReadFiles that LoadReceiveData produces, which is why
        // its bytes are skipped with the table above instead of decoded.
        t.LoadReceiveData(Db());
        std::size_t pos = static_cast<std::size_t>(service.at(m.version));
        std::map<std::pair<int, int>, Bytes> out;
        for (auto& area : t.ReadFiles) {
            // Fixed to 1900, the year base the harvest takes from the simulator's version 36
            // service area, as the BrokenDataFilesAreDataErrors test checks.
            area->YearBase = 1900;
            // An indexed area takes one block per record; any other area takes a single block
            // (record 0).
            const int records = area->FileIndex ? area->RecordCount : 1;
            for (int r = 0; r < records; ++r) {
                TAreaImage image{};
                const auto len = static_cast<std::size_t>(area->BlockLength(r));
                EXPECT_LE(pos + len, red.size());
                // Stops at the first block that would run past the data file, so the copy below
                // never reads outside red. The EXPECT above has already recorded the failure.
                if (pos + len > red.size()) return out;
                std::copy(red.begin() + static_cast<std::ptrdiff_t>(pos), red.begin() + static_cast<std::ptrdiff_t>(pos + len), image.begin());
                // DecodeArea must consume exactly the block length, or positions of all later
                // areas drift.
                EXPECT_EQ(area->DecodeArea(r, image, m.version), static_cast<int>(len)) << area->FileName << " " << r;
                for (TCounterParam* p : area->BlockParams(r)) {
                    const TDataValue v = p->SaveValueToField();
                    out[{p->ParamID, p->ParamIndex}] = Bytes(v.begin(), v.end());
                }
                pos += len;
            }
        }
        // Every byte of the data file has been accounted for: service area plus all blocks.
        EXPECT_EQ(pos, red.size()) << "data file of meter " << m.id;
        return out;
    }
    // -1 when the query returns no row, which no COUNT(*) does, so -1 signals a broken query.
    long long Count(const std::string& sql) {
        TStatement q = Db().Prepare(sql);
        return q.Step() ? q.Int64(0) : -1;
    }

    // Destroyed last among the data members, after the database files inside it are closed.
    TempHome home_;
    bool skip_ = false;
    std::unique_ptr<TPgTestDatabase> server_;
    std::unique_ptr<TUseDatabaseUrl> useServer_;
    TConfiguration config_;
    TestJob job_;
    std::unique_ptr<ProgSim> sim_;
    std::unique_ptr<TComPort> port_;
    std::unique_ptr<TOptoProgrammerSeance> seance_;
};

// One load, one field round and one harvest for meters of all three version groups, checking every
// device file the load builds and every value the harvest stores.
TEST_P(ProgJobs, LoadsThreeMetersAndStoresTheirHarvest) {
    for (const auto& m : kMeters) AddMeter(m);
    // Seeds values the load must put on the device: the identifier of meter 13 for its AUTOBAT
    // record and two of its passwords for its PAS file.
    Store(13, 1548, 0, 0xA1B2C3D4);  // identifier of the version 36 meter
    Store(13, 2014, 0, 0x1234);      // its passwords 0 and 2
    Store(13, 2014, 2, 0xBEEF);
    Start(FieldMeters(kMeters));
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    EXPECT_FALSE(job_.Cancelled());

    // AUTOBAT: 36 bytes per meter, in the order of the assignments.
    const Bytes autobat = sim_->File("AUTOBAT");
    // 3 meters at 36 bytes each gives 108 bytes.
    ASSERT_EQ(autobat.size(), 3u * 36);
    for (std::size_t i = 0; i < kMeters.size(); ++i) {
        // Only meter 13 had an identifier stored, so the other records are built with 0.
        const auto rec = AutobatRecord(kMeters[i].z, kMeters[i].id == 13 ? 0xA1B2C3D4 : 0);
        EXPECT_EQ(Bytes(autobat.begin() + static_cast<std::ptrdiff_t>(36 * i), autobat.begin() + static_cast<std::ptrdiff_t>(36 * i + 36)),
                  Bytes(rec.begin(), rec.end()))
            << i;
    }
    // Offset 8 of the first record is where its name field starts, and the name field's fifth byte
    // is 'S', as in the "zzzzSYR" name checked in PasswordsWordsAndRequestLists.
    EXPECT_EQ(autobat[8 + 4], 'S');
    // AUTOBAT plus four files for each of the three meters gives 13 files.
    EXPECT_EQ(sim_->Files().size(), 1u + 4 * kMeters.size());

    // Read requests: the service area first where the version has one, then the
    // task's areas in area order, records counted for indexed areas.
    const Bytes syr1 = sim_->File(MeterFileName(700001, "SYR"));
    // Three-byte entries. Version 1 puts its service area first (6, 0, 0); the indexed area 4
    // carries its record count, 20, in the third byte.
    EXPECT_EQ(syr1, (Bytes{6, 0, 0, 2, 0, 0, 4, 0, 20, 5, 0, 0}));
    // Version 30 has no service area, so its list starts at the task's first area. The entries
    // differ from the FileIDs listed in kMeters.
    EXPECT_EQ(sim_->File(MeterFileName(700002, "SYR")), (Bytes{3, 0, 0, 4, 0, 8, 5, 0, 0}));
    EXPECT_EQ(sim_->File(MeterFileName(700003, "SYR")), (Bytes{6, 0, 0, 2, 0, 0, 4, 0, 72, 7, 0, 0}));
    EXPECT_EQ(sim_->File(MeterFileName(700001, "SYW")), (Bytes{5, 0, 0, 9, 0, 0}));
    EXPECT_EQ(sim_->File(MeterFileName(700003, "SYW")), (Bytes{7, 0, 0, 8, 0, 0}));

    // Write data: one length byte per area, then its image.
    const std::vector<std::pair<std::uint32_t, std::vector<int>>> images = {
        {700001, {155, 122}}, {700002, {20}}, {700003, {17, 62}}};
    // Walks the length-prefixed images. For 700001: 0 → 1 + 155 = 156 → 156 + 1 + 122 = 279, which
    // must equal the file's size.
    for (const auto& [z, lengths] : images) {
        const Bytes wrt = sim_->File(MeterFileName(z, "WRT"));
        std::size_t pos = 0;
        for (int len : lengths) {
            ASSERT_LT(pos, wrt.size()) << z;
            EXPECT_EQ(wrt[pos], len) << z;
            pos += 1 + static_cast<std::size_t>(len);
        }
        EXPECT_EQ(pos, wrt.size()) << z;
    }
    const Bytes pas = sim_->File(MeterFileName(700003, "PAS"));
    ASSERT_EQ(pas.size(), 60u);
    // Password 0 = 0x1234 sits in bytes 0–1 and password 2 = 0xBEEF in bytes 4–5, most significant
    // byte first, unlike the little-endian stored blobs. Password 1 was never stored and stays
    // zero.
    EXPECT_EQ((Bytes(pas.begin(), pas.begin() + 6)), (Bytes{0x12, 0x34, 0, 0, 0xBE, 0xEF}));
    // A meter with no stored passwords still gets a full 60-byte file of zeros.
    EXPECT_EQ(sim_->File(MeterFileName(700001, "PAS")), Bytes(60, 0));

    // The write job journals what went to the device: an area both read and written
    // is one row with both flags; the service area has no row.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProgrammerPrograms WHERE CounterID = 11"), 4);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProgrammerPrograms WHERE CounterID = 11 AND FileID = 5 AND Readed = '1' AND Writed = '1'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProgrammerPrograms WHERE CounterID = 11 AND FileID = 9 AND Readed = '0' AND Writed = '1'"), 1);
    // The journal window shows every row, meter by meter.
    const auto journal = LoadProgJournal(Db(), kProgrammer);
    // 4 rows for meter 11, 3 for meter 12 (three areas, only 57 written, which is also read), and
    // 4 for meter 13 ({135, 138, 140, 141}), so 11 rows in all. The window must show each of them.
    ASSERT_EQ(static_cast<long long>(journal.size()), Count("SELECT COUNT(*) FROM ProgrammerPrograms"));
    ASSERT_EQ(journal.size(), 11u);
    EXPECT_EQ(journal.front().CounterName, "Счетчик 11");
    EXPECT_EQ(journal.back().CounterName, "Счетчик 13");
    // Clears the load's rows so that the counts after the harvest see only the read job's rows.
    Db().Execute("DELETE FROM ProgrammerPrograms");

    // The simulator builds a data file for all three meters, none missing.
    EXPECT_EQ(sim_->FieldRound(), "field-round built=3 missing=0");
    ASSERT_TRUE(Read().Succeeded()) << seance_->ErrorText;
    EXPECT_EQ(seance_->MetersStored, 3);
    for (const auto& m : kMeters) {
        const Bytes red = sim_->File(MeterFileName(m.z, "RED"));
        // The expected values come from decoding the same data file independently with the codec,
        // so the stored values are compared against what that file actually holds.
        const auto expected = Decoded(m, red, sim_->File(MeterFileName(m.z, "SYR")));
        ASSERT_FALSE(expected.empty()) << m.id;
        EXPECT_EQ(Stored(m.id), expected) << m.id;
        // One read-only row for each of the three areas the meter's task reads.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM ProgrammerPrograms WHERE Readed = '1' AND Writed = '0' AND ProgrammerID = 7 "
                        "AND CounterID = " + std::to_string(m.id)),
                  3)
            << m.id;
    }
    // What the device wrote into a meter is what it read back from it.
    const Bytes wrt = sim_->File(MeterFileName(700001, "WRT"));
    const Bytes red = sim_->File(MeterFileName(700001, "RED"));
    // The first image of 700001 takes bytes 1–155, so at least 156 bytes must be present before
    // the slice below.
    ASSERT_GT(wrt.size(), 156u);
    // The first written image must appear verbatim somewhere in the data file that was read back.
    EXPECT_NE(std::search(red.begin(), red.end(), wrt.begin() + 1, wrt.begin() + 156), red.end());
}

// Meter 12 is assigned but absent from the field. Each pass asks one question about it; keepGoing
// decides whether meter 13 after it is harvested.
TEST_P(ProgJobs, FailingMetersStopOrAreIgnored) {
    for (const auto& m : kMeters) AddMeter(m);
    // The second meter is never met in the field: its data file is missing.
    Start(FieldMeters({kMeters[0], kMeters[2]}));
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    sim_->FieldRound();
    const std::string missing = "Ошибка чтения файла данных счетчика с заводским номером 700002 - Файл не найден";
    // The data files stay on the device after a failed read, so the second pass harvests the same
    // field round again.
    for (bool keepGoing : {false, true}) {
        Db().Execute("DELETE FROM ProgrammerPrograms");
        job_.keepGoing = keepGoing;
        job_.asked.clear();
        const TOutcome outcome = Read();
        EXPECT_TRUE(outcome.Failed()) << keepGoing;
        EXPECT_EQ(outcome.Text(), missing);
        EXPECT_EQ(ProgResultText(true, outcome), "Сеанс чтения завершен неудачно : " + missing + "!");
        ASSERT_EQ(job_.asked.size(), 1u);
        EXPECT_EQ(job_.asked[0], std::string(kProgMeterFailedCaption) + ": " + missing);
        // Declining stops the job after meter 11; going on stores 11 and 13, but the job still
        // fails.
        EXPECT_EQ(seance_->MetersStored, keepGoing ? 2 : 1) << keepGoing;
        EXPECT_EQ(Count("SELECT COUNT(*) FROM ProgrammerPrograms WHERE CounterID = 13"), keepGoing ? 3 : 0);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM ProgrammerPrograms WHERE CounterID = 11"), 3);
    }
    // Meter 13's values were stored during the keepGoing pass.
    EXPECT_FALSE(Stored(13).empty());
}

// The order matters: each step below builds on the database and device state left by the one
// before it.
TEST_P(ProgJobs, WrongDeviceEmptyTaskAndUnknownMeters) {
    Start(FieldMeters({kMeters[1]}));
    // Another device on the port than the one selected.
    seance_->ProgrammerID = kProgrammer;
    seance_->ZNumber = 9999;
    // Fails before anything is written; the device still holds no file.
    EXPECT_TRUE(seance_->ProgWriteJob(job_).Failed());
    EXPECT_EQ(seance_->ErrorText, "Подключено устройство с заводским номером 5001, а выбрано устройство 9999");
    EXPECT_TRUE(sim_->Files().empty());
    // The port's baud rate after the refused job is checked as it stands, 1200.
    EXPECT_EQ(port_->BaudRate, 1200);

    // A device without meters gets an empty AUTOBAT and nothing else.
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    const auto files = sim_->Files();
    ASSERT_EQ(files.size(), 1u);
    // The only file is AUTOBAT, and its entry is 0.
    EXPECT_EQ(files.at("AUTOBAT"), 0u);
    EXPECT_TRUE(Read().Succeeded()) << seance_->ErrorText;

    // A meter taken off this device after the load is still the registered meter of
    // its factory number: its harvest is stored.
    AddMeter(kMeters[1]);
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    // Removes the assignment after the load: the harvest must still find counter 12 by its factory
    // number.
    Db().Execute("DELETE FROM TaskProgrammer");
    EXPECT_EQ(sim_->FieldRound(), "field-round built=1 missing=0");
    Db().Execute("DELETE FROM ProgrammerPrograms");
    job_.asked.clear();
    EXPECT_TRUE(Read().Succeeded()) << seance_->ErrorText;
    EXPECT_EQ(seance_->MetersStored, 1);
    EXPECT_FALSE(Stored(12).empty());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProgrammerPrograms WHERE CounterID = 12 AND Readed = '1' AND Writed = '0'"), 3);

    // No registered meter, or several, with that factory number: the data file is
    // named, nothing is stored, the job fails and the file stays on the device.
    const std::string red = MeterFileName(700002, "RED");
    const std::string left = "Файл данных счетчика с заводским номером 700002 не сохранен: ";
    Db().Execute("DELETE FROM ProgrammerPrograms");
    Db().Execute("DELETE FROM " + QuoteIdentifier(ValueTableName(12)));
    // No counter carries 700002 any more, so the data file cannot be matched.
    Db().Execute("UPDATE Counters SET ZNumber = 1 WHERE CounterID = 12");
    job_.asked.clear();
    EXPECT_TRUE(Read().Failed());
    EXPECT_EQ(seance_->ErrorText, left + "счетчик с таким заводским номером не найден в базе. Файл оставлен на устройстве");
    EXPECT_EQ(job_.asked.size(), 1u);
    // The data file stays on the device for a later harvest.
    EXPECT_EQ(sim_->Files().count(red), 1u);

    Db().Execute("UPDATE Counters SET ZNumber = 700002 WHERE CounterID = 12");
    // A second counter with the same factory number, registered but not assigned to the device.
    AddMeter({14, 30, 700002, {55}, {}}, false);
    job_.asked.clear();
    EXPECT_TRUE(Read().Failed());
    ASSERT_EQ(job_.asked.size(), 1u);
    EXPECT_EQ(job_.asked[0], std::string(kProgMeterFailedCaption) + ": " + left +
                                 "Заводской номер 700002 принадлежит нескольким счетчикам: Счетчик 12, Счетчик 14. "
                                 "Файл оставлен на устройстве");
    EXPECT_TRUE(Stored(12).empty());
    EXPECT_TRUE(Stored(14).empty());
    EXPECT_EQ(sim_->Files().count(red), 1u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProgrammerPrograms"), 0);

    // Loading such a meter is refused: its harvest could never be stored. Two of the
    // device's own meters are named as such.
    Assign(12);
    // Only counter 12 is on the device, so the message names the duplicate as belonging to
    // counters in general.
    EXPECT_TRUE(Write().Failed());
    EXPECT_EQ(seance_->ErrorText, "Заводской номер 700002 принадлежит нескольким счетчикам: Счетчик 12, Счетчик 14");
    Assign(14);
    EXPECT_TRUE(Write().Failed());
    // With both duplicates on the device, the wording changes to counters of the device, still
    // naming both.
    EXPECT_EQ(seance_->ErrorText, "Заводской номер 700002 принадлежит нескольким счетчикам устройства: Счетчик 12, Счетчик 14");
    EXPECT_EQ(sim_->Files().count(red), 1u);

    // Without AUTOBAT there is nothing to harvest.
    sim_->Delete("AUTOBAT");
    EXPECT_TRUE(Read().Failed());
    EXPECT_EQ(seance_->ErrorText, "Не найден файл задания AUTOBAT");
}

// A data file newer than the last load must not be erased by the format that reloading performs,
// unless the format question is answered yes.
TEST_P(ProgJobs, UnreadHarvestIsNotFormattedAwayUnasked) {
    AddMeter(kMeters[0]);
    Start(FieldMeters({kMeters[0]}));
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    // The round in the field comes later than the loading at the desk.
    Db().Execute("UPDATE ProgrammerPrograms SET CDate = '2026-01-01'");
    sim_->FieldRound();
    job_.formatAnswer = false;
    // Declining the format question cancels both the outcome and the job context itself.
    EXPECT_TRUE(Write().Cancelled());
    EXPECT_TRUE(job_.Cancelled());
    ASSERT_EQ(job_.asked.size(), 1u);
    EXPECT_EQ(job_.asked[0], std::string(kProgFormatCaption) + ": " + kProgFormatQuestion);
    EXPECT_EQ(sim_->Files().count(MeterFileName(700001, "RED")), 1u);
    // Once harvested, the device is loaded again without a question.
    job_.ClearCancel();
    ASSERT_TRUE(Read().Succeeded()) << seance_->ErrorText;
    job_.asked.clear();
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    EXPECT_TRUE(job_.asked.empty());
    // The reload formatted the device, so the harvested data file is gone.
    EXPECT_EQ(sim_->Files().count(MeterFileName(700001, "RED")), 0u);
}

// A cancel part way through the harvest keeps values already queued to the writer but journals no
// meter whose reading was not finished.
TEST_P(ProgJobs, CancelKeepsQueuedValuesAndJournalsOnlyWholeMeters) {
    for (const auto& m : kMeters) AddMeter(m);
    Start(FieldMeters(kMeters));
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    sim_->FieldRound();
    Db().Execute("DELETE FROM ProgrammerPrograms");
    // Cancelled while the third meter's data are decoded.
    job_.cancelAt = "Чтение файла : ";
    // The sum, 37, is the occurrence of the "Чтение файла : " step text at which TestJob cancels.
    // It must fall after meter 12's steps and before meter 13's reading ends, or the journal
    // counts below change.
    job_.cancelOccurrence = (1 + 20 + 1) + (1 + 8 + 1) + 5;
    const TOutcome outcome = Read();
    EXPECT_TRUE(outcome.Cancelled());
    EXPECT_EQ(ProgResultText(true, outcome), kProgCancelledText);
    EXPECT_FALSE(Stored(11).empty());
    EXPECT_FALSE(Stored(12).empty());
    // At least some of meter 13's values were already queued when the cancel came and are kept.
    EXPECT_FALSE(Stored(13).empty());  // what was queued before the cancel stays
    // Meter 13 was cut off part way, so it has no journal rows, while meter 12 finished with its
    // three.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProgrammerPrograms WHERE CounterID = 13"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProgrammerPrograms WHERE CounterID = 12"), 3);
}

// Calls ReadData directly on the seance's current counter, loaded with meter 13's read areas and
// its service area 6.
TEST_P(ProgJobs, BrokenDataFilesAreDataErrors) {
    AddMeter(kMeters[2]);
    Start(FieldMeters({kMeters[2]}));
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    sim_->FieldRound();
    const Bytes red = sim_->File(MeterFileName(700003, "RED"));
    TCounterTask& t = seance_->CurrentCounter;
    t.VersionID = 36;
    t.CounterID = 13;
    t.ReceiveFiles = {6, 2, 4, 7};
    t.LoadReceiveData(Db());
    // Service area 6 is not in ReadFiles; the three read areas are.
    ASSERT_EQ(t.ReadFiles.size(), 3u);
    Bytes flipped = red;
    // Byte 12 lies in the first image after the 10-byte service area, so only that block's
    // checksum breaks.
    flipped[12] ^= 0xFF;
    JobContext job;
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"short", Bytes(red.begin(), red.end() - 5)},
        {"no service area", Bytes(red.begin(), red.begin() + 4)},
        {"checksum", flipped},
    };
    for (const auto& [what, data] : cases) {
        EXPECT_FALSE(t.ReadData(data, job)) << what;
        EXPECT_FALSE(t.ErrorText.empty()) << what;
    }
    // The same task must still accept the intact file after the failures; its year base then comes
    // from the service area as 1900.
    EXPECT_TRUE(t.ReadData(red, job)) << t.ErrorText;
    EXPECT_EQ(t.YearBase, 1900);
}

// Each case breaks one table the load needs, checks that the load fails with its own prefix before
// any request is sent, and then mends the table for the next case.
TEST_P(ProgJobs, DatabaseErrorsFailTheLoadBeforeTheDeviceIsTouched) {
    AddMeter(kMeters[0]);
    Start(FieldMeters({kMeters[0]}));
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    const auto files = sim_->Files();
    const Bytes autobat = sim_->File("AUTOBAT");
    const std::string values = QuoteIdentifier(ValueTableName(11));
    const std::string gone = QuoteIdentifier(ValueTableName(11) + "Gone");
    const std::string meter = "Ошибка при загрузке параметров счетчика «Счетчик 11» с заводским номером 700001 из БД: ";
    struct Case {
        const char* What;
        std::vector<std::string> Break, Mend;
        std::string Text;
    };
    const std::vector<Case> cases = {
        {"the device's meters", {"ALTER TABLE TaskProgrammer RENAME TO TaskProgrammerGone"},
         {"ALTER TABLE TaskProgrammerGone RENAME TO TaskProgrammer"}, "Ошибка при загрузке списка счетчиков устройства из БД: "},
        {"the meter's task", {"ALTER TABLE TaskCounter RENAME TO TaskCounterGone"},
         {"ALTER TABLE TaskCounterGone RENAME TO TaskCounter"}, meter + "ошибка базы данных: "},
        {"the meter's values", {"ALTER TABLE " + values + " RENAME TO " + gone, "CREATE TABLE " + values + " (Other INTEGER)"},
         {"DROP TABLE " + values, "ALTER TABLE " + gone + " RENAME TO " + values}, meter + "ошибка базы данных: "},
    };
    for (const auto& c : cases) {
        for (const auto& sql : c.Break) Db().Execute(sql);
        // The simulator's status text before the job; an unchanged text afterwards means the
        // device saw no request.
        const std::string before = sim_->Control("status");
        EXPECT_TRUE(Write().Failed()) << c.What;
        // rfind at position 0 checks that the error starts with the expected prefix; the
        // database's own message follows and is not fixed.
        EXPECT_EQ(seance_->ErrorText.rfind(c.Text, 0), 0u) << c.What << ": " << seance_->ErrorText;
        EXPECT_EQ(sim_->Control("status"), before) << c.What;  // not one request reached the device
        for (const auto& sql : c.Mend) Db().Execute(sql);
    }
    // After all three failures, the device's files and AUTOBAT are exactly what the first
    // successful load left.
    EXPECT_EQ(sim_->Files(), files);
    EXPECT_EQ(sim_->File("AUTOBAT"), autobat);
    EXPECT_TRUE(Write().Succeeded()) << seance_->ErrorText;
}

// A dictionary default too large for its field must fail the load before any file reaches the
// device.
TEST_P(ProgJobs, AValueItsFieldCannotHoldFailsTheLoad) {
    AddMeter(kMeters[2]);  // writes areas 7 and 8 of a version 36 meter
    Start(FieldMeters({kMeters[2]}));
    // A one-byte field of area 7 with a dictionary default beyond 255: leaving the
    // area out of the data file would have the device write area 8's bytes into it.
    Db().Execute("UPDATE Params SET DefaultValue = '300' WHERE ParamID = 1594");
    EXPECT_TRUE(Write().Failed());
    const std::string& text = seance_->ErrorText;
    EXPECT_EQ(text.rfind("Ошибка при создании файла данных счетчика «Счетчик 13» с заводским номером 700003: ", 0), 0u) << text;
    EXPECT_NE(text.find("Параметр 1594 «Час начала разрешения звука»: значение «300» не может быть записано"), std::string::npos)
        << text;
    // The load failed while building data, so nothing reached the device.
    EXPECT_TRUE(sim_->Files().empty());

    // A value the field holds goes round: written in the field, read back, stored.
    Db().Execute("UPDATE Params SET DefaultValue = '20' WHERE ParamID = 1594");
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    // Both write areas 7 and 8 are still requested.
    EXPECT_EQ(sim_->File(MeterFileName(700003, "SYW")), (Bytes{7, 0, 0, 8, 0, 0}));
    sim_->FieldRound();
    ASSERT_TRUE(Read().Succeeded()) << seance_->ErrorText;
    const auto stored = Stored(13);
    ASSERT_EQ(stored.count({1594, 0}), 1u);
    // The default of 20 makes the full round trip: written in the field, read back and stored.
    EXPECT_EQ(BlobAsInteger(stored.at({1594, 0})), 20);
}

// A blank name field in an AUTOBAT record ends the list of meters to harvest, and the job reports
// that there is no read data.
TEST_P(ProgJobs, ABlankAutobatRecordIsNoReadData) {
    for (const auto& m : kMeters) AddMeter(m);
    Start(FieldMeters(kMeters));
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    sim_->FieldRound();
    const Bytes autobat = sim_->File("AUTOBAT");
    // Blank first: nothing to harvest. Blank second: the first meter is harvested,
    // and the job still fails, since the records after the blank cannot be reached.
    for (int blank : {0, 1}) {
        Bytes b = autobat;
        // Overwrites bytes 8–14 of the chosen record, its name field, with spaces.
        std::fill(b.begin() + 36 * blank + 8, b.begin() + 36 * blank + 15, ' ');
        sim_->Put("AUTOBAT", b);
        Db().Execute("DELETE FROM ProgrammerPrograms");
        const TOutcome outcome = Read();
        EXPECT_TRUE(outcome.Failed()) << blank;
        EXPECT_EQ(outcome.Text(), "Ошибка чтения файла задания AUTOBAT Нет считанных данных") << blank;
        EXPECT_EQ(seance_->MetersStored, blank);
        // With the second record blank, only meter 11 is harvested, and its three read areas are
        // journalled.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM ProgrammerPrograms"), blank ? 3 : 0);
    }
}

// A truncated file listing leads to the format question. Declining leaves every file in place;
// answering yes formats the device and reloads it.
TEST_P(ProgJobs, AnUnreadableFileTableIsFormattedOnlyWhenAnswered) {
    AddMeter(kMeters[1]);
    Start(FieldMeters({kMeters[1]}));
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    sim_->FieldRound();
    const auto files = sim_->Files();
    // AUTOBAT, the four load files and the data file give 6 files.
    ASSERT_EQ(files.size(), 6u);
    for (bool answer : {false, true}) {
        // Set again on each pass, so each Write meets the partial listing.
        sim_->Oddity("fat-partial");  // the listing ends in half an entry
        job_.asked.clear();
        job_.ClearCancel();
        job_.formatAnswer = answer;
        const TOutcome outcome = Write();
        ASSERT_EQ(job_.asked.size(), 1u) << seance_->ErrorText;
        EXPECT_EQ(job_.asked[0], std::string(kProgFormatCaption) + ": " + ProgUnreadableFatQuestion(kProgDataError));
        EXPECT_NE(job_.asked[0].find("Ошибка данных"), std::string::npos);
        EXPECT_NE(job_.asked[0].find("будут потеряны"), std::string::npos);
        if (!answer) {
            EXPECT_TRUE(outcome.Cancelled());
            EXPECT_EQ(sim_->Files(), files);
        } else {
            EXPECT_TRUE(outcome.Succeeded()) << seance_->ErrorText;
            // After the format the reload leaves AUTOBAT and four files, and the unread data file
            // is gone.
            EXPECT_EQ(sim_->Files().size(), 5u);
            EXPECT_EQ(sim_->Files().count(MeterFileName(700002, "RED")), 0u);
        }
    }
}

// Each failing data file yields an outcome text starting with the meter's number and then the
// specific reason.
TEST_P(ProgJobs, DataFileErrorsCarryTheirReason) {
    AddMeter(kMeters[2]);
    Start(FieldMeters({kMeters[2]}));
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    sim_->FieldRound();
    const std::string red = MeterFileName(700003, "RED");
    const Bytes good = sim_->File(red);
    Bytes flipped = good;
    flipped[12] ^= 0xFF;  // inside the first image after the 10-byte service area
    struct Case {
        const char* What;
        Bytes Data;
        bool Writer;
        std::string Reason;
    };
    const std::vector<Case> cases = {
        {"short", Bytes(good.begin(), good.end() - 5), true, "файл данных короче области "},
        {"checksum", flipped, true, "Неверная контрольная сумма блока области "},
        {"no writer", good, false, "Значения не сохранены: запись в базу данных не запущена"},
    };
    // ProgReadJob is called directly below, so the device is set here once, without the Read
    // helper's wait.
    seance_->ProgrammerID = kProgrammer;
    seance_->ZNumber = kDeviceZ;
    for (const auto& c : cases) {
        sim_->Put(red, c.Data);
        // Stopping the writer makes storing fail. The writer is restarted straight after the job,
        // before any expectation, so later cases and the destructor find it running.
        if (!c.Writer) StopWriteThread(true);
        job_.asked.clear();
        const TOutcome outcome = seance_->ProgReadJob(job_);
        if (!c.Writer) StartWriteThread(DataBaseModule->FilePath());
        EXPECT_TRUE(outcome.Failed()) << c.What;
        EXPECT_EQ(outcome.Text().rfind("Ошибка файла данных из счетчика с заводским номером 700003 - " + c.Reason, 0), 0u)
            << c.What << ": " << outcome.Text();
    }
}

// 1821 meters at 36 bytes each give 65556 bytes, one record more than fits in 65535 bytes (1820
// records take 65520). The load must refuse this before touching the device.
TEST_P(ProgJobs, AFileBeyondItsSixteenBitSizeIsRefusedWithItsReason) {
    if (GetParam().Server || GetParam().Generation != 0) GTEST_SKIP() << "one database and one generation are enough";
    // 1821 meters: an AUTOBAT of 65556 bytes, more than a file header can announce.
    {
        TStatement v = Db().Prepare("SELECT VersionInternalID FROM Versions WHERE VersionID = 30");
        ASSERT_TRUE(v.Step());
        // All 1821 counters and assignments go in under one transaction. Each statement is Reset
        // before it is bound again.
        TTransaction tx(Db());
        TStatement c = Db().Prepare(
            "INSERT INTO Counters (CounterID, CounterName, VersionID, ZNumber, VersionInternalID) VALUES (:ID, 'С', 30, :Z, :VI)");
        TStatement t = Db().Prepare("INSERT INTO TaskProgrammer (ProgrammerID, CounterID) VALUES (7, :ID)");
        for (int id = 1; id <= 1821; ++id) {
            c.Reset();
            c.BindInt(":ID", id).BindInt(":Z", 900000 + id).BindInt(":VI", v.Int(0));
            c.Execute();
            t.Reset();
            t.BindInt(":ID", id);
            t.Execute();
        }
        tx.Commit();
    }
    Start({});
    const std::string before = sim_->Control("status");
    EXPECT_TRUE(Write().Failed());
    EXPECT_EQ(seance_->ErrorText, "Ошибка при создании файла задания AUTOBAT: файл AUTOBAT длиннее 65535 байт (счетчиков: 1821)");
    // The refusal happens before any request reaches the simulator.
    EXPECT_EQ(sim_->Control("status"), before);
}

// Deleting the device removes its journal and assignments. A new device under the same id starts
// with an empty journal, so an old data file counts as unread again.
TEST_P(ProgJobs, ADeletedDeviceTakesItsJournalAlong) {
    AddMeter(kMeters[1]);
    Start(FieldMeters({kMeters[1]}));
    ASSERT_TRUE(Write().Succeeded()) << seance_->ErrorText;
    sim_->FieldRound();
    ASSERT_TRUE(Read().Succeeded()) << seance_->ErrorText;
    ASSERT_FALSE(LoadProgJournal(Db(), kProgrammer).empty());
    ASSERT_TRUE(DeleteProgrammer(Db(), kProgrammer));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProgrammerPrograms"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TaskProgrammer"), 0);
    // Added again under the same id: an empty journal, and the data file still on the
    // device counts as unread again, so loading asks first.
    ASSERT_FALSE(SaveProgrammer(Db(), false, "7", "ЛОК-2", "5001"));
    EXPECT_TRUE(LoadProgJournal(Db(), kProgrammer).empty());
    // Counter 12 survived the device's deletion, so it can be assigned again directly.
    Assign(12);
    job_.asked.clear();
    job_.formatAnswer = false;
    // With the journal gone, the data file from the earlier round is unread again, and declining
    // the format question cancels the load.
    EXPECT_TRUE(Write().Cancelled());
    ASSERT_EQ(job_.asked.size(), 1u);
    EXPECT_EQ(job_.asked[0], std::string(kProgFormatCaption) + ": " + kProgFormatQuestion);
    EXPECT_EQ(sim_->Files().count(MeterFileName(700002, "RED")), 1u);
}

// Both device generations on a local database, with names built from the generation number.
INSTANTIATE_TEST_SUITE_P(Generations, ProgJobs, ::testing::Values(JobsParam{0, false}, JobsParam{2, false}),
                         [](const auto& info) { return "Generation" + std::to_string(info.param.Generation); });
// The same jobs on the test PostgreSQL server (skipped without OLMAR_TEST_PG_URL).
INSTANTIATE_TEST_SUITE_P(Server, ProgJobs, ::testing::Values(JobsParam{2, true}),
                         [](const auto&) { return std::string("PostgreSQL"); });

// Pure file builders and parsers, with no database or simulator.
TEST(ProgFiles, PasswordsWordsAndRequestLists) {
    // Byte 60 is set beyond the 60 bytes the file takes, so it must not appear in it.
    std::array<std::uint8_t, 1025> pw{};
    pw[0] = 0x12; pw[1] = 0x34; pw[58] = 0xAB; pw[59] = 0xCD; pw[60] = 0xFF;
    const Bytes file = BuildPasswordsFile(pw);
    ASSERT_EQ(file.size(), 60u);
    EXPECT_EQ(file[0], 0x12);
    EXPECT_EQ(file[1], 0x34);
    EXPECT_EQ(file[58], 0xAB);
    EXPECT_EQ(file[59], 0xCD);
    TCounterTask t;
    t.Passwords = pw;
    // Each password is two bytes, most significant byte first: password 29 is bytes 58–59, 0xABCD.
    // Indices outside the range give 0.
    EXPECT_EQ(t.GetPassword(0), 0x1234);
    EXPECT_EQ(t.GetPassword(29), 0xABCD);
    EXPECT_EQ(t.GetPassword(-1), 0);
    EXPECT_EQ(t.GetPassword(512), 0);

    std::vector<TCounterInList> list;
    Bytes autobat;
    // One small and one four-byte factory number, both with identifier 9.
    for (std::uint32_t z : {1u, 0x01020304u}) {
        const auto r = AutobatRecord(z, 9);
        autobat.insert(autobat.end(), r.begin(), r.end());
    }
    EXPECT_EQ(ParseAutobat(autobat, list), kProgOk);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].ZNumber, 0x01020304u);
    EXPECT_EQ(list[1].Identifier, 9u);
    // A record's name is the four bytes of its factory number followed by "SYR".
    EXPECT_EQ(list[1].FileName, std::string("\x01\x02\x03\x04SYR"));
    // A file that is not a whole number of 36-byte records is a data error.
    EXPECT_EQ(ParseAutobat(Bytes(autobat.begin(), autobat.end() - 1), list), kProgDataError);
    std::fill(autobat.begin() + 36 + 8, autobat.begin() + 36 + 15, ' ');
    // A blank second name ends the parse there, with only the first record kept.
    EXPECT_EQ(ParseAutobat(autobat, list), kProgNoReadData);
    EXPECT_EQ(list.size(), 1u);
    // An empty AUTOBAT is not an error and clears the list left by the previous call.
    EXPECT_EQ(ParseAutobat({}, list), kProgOk);
    EXPECT_TRUE(list.empty());

    // Three-byte entries, keeping the first byte of each: {6, 0, 0, 4, 0, 20} gives {6, 4}.
    EXPECT_EQ(ParseRequestList(Bytes{6, 0, 0, 4, 0, 20}), (std::vector<std::int32_t>{6, 4}));
    // An incomplete entry yields no list at all.
    EXPECT_FALSE(ParseRequestList(Bytes{6, 0}));
}

// An area image must fit its single length byte: 4 bytes are written with their length byte in
// front, 300 bytes are refused.
TEST(ProgFiles, WriteDataOfAnImageLongerThanItsLengthByteIsRefused) {
    // The parameter type list is global, so it is loaded from the dictionary seed only if no
    // earlier test filled it.
    if (ParamTypeList.Count() == 0) ParamTypeList.LoadFromDictionarySeed();
    for (int size : {4, 300}) {
        TFileRow f;
        f.FileID = 900;
        f.FileName = "Большая область";
        f.FileInternalID = 9;
        f.FileSize = size;
        TParamRow p;
        p.ParamID = 90001;
        p.ParamName = "Число";
        p.ParamType = 1;
        p.FileID = 900;
        p.InFileSize = 2;
        p.DefaultValue = "7";
        TCounterTask t;
        t.VersionID = 4;
        t.WriteFiles.push_back(std::shared_ptr<TCounterFile>(BuildCounterFile(f, std::span(&p, 1))));
        const auto data = t.BuildWriteData();
        if (size == 4) {
            ASSERT_TRUE(data) << t.ErrorText;
            // One length byte plus the 4-byte image.
            ASSERT_EQ(data->size(), 5u);
            EXPECT_EQ((*data)[0], 4);
            // The default 7 lands in the second byte of the two-byte field at image offset 0–1,
            // which is data[2] after the length byte.
            EXPECT_EQ((*data)[2], 7);
        } else {
            EXPECT_FALSE(data);
            // The refusal names the 255-byte limit in its text.
            EXPECT_NE(t.ErrorText.find("длиннее 255 байт"), std::string::npos) << t.ErrorText;
        }
    }
}

}  // namespace
