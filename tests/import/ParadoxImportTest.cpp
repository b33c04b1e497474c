// Importing an old office's Paradox folder: every row and value arrives, nothing in
// the database is overwritten, a second run changes nothing, damaged tables are
// reported while the rest is imported, and the imported office works on: its users
// log in and a read session continues a meter's history.
#include "ParadoxFolder.h"

#include "db/DataBaseModule.h"
#include "db/PasswordHash.h"
#include "db/ValueStore.h"
#include "import/ParadoxImport.h"
#include "support/MeterSim.h"
#include "support/OlmarCli.h"
#include "support/PgTestDb.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Looks up the report line by its exact Table text and returns the first match, or nullptr when
// the report has no line for that table.
const TImportLine* Line(const TImportReport& r, const std::string& table) {
    for (const auto& l : r.Lines)
        if (l.Table == table) return &l;
    return nullptr;
}

// Builds the failure text: the report's Error, then each row of ImportReportCells with its cells
// joined by tabs and one row per line.
std::string Dump(const TImportReport& r) {
    std::string s = r.Error + "\n";
    for (const auto& row : ImportReportCells(r)) {
        for (const auto& c : row) s += c + "\t";
        s += "\n";
    }
    return s;
}

// The bool parameter chooses the backend: true runs against a server database from
// TPgTestDatabase, false against the local database file in this test's temporary home.
class ParadoxImport : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Without a reachable server the Server run is skipped rather than failed. The server and
        // its URL holder are made before the module and reset after it, so they span the module's
        // whole life.
        if (GetParam()) {
            if (!TPgTestDatabase::Available()) GTEST_SKIP() << TPgTestDatabase::kSkipText;
            server_ = std::make_unique<TPgTestDatabase>();
            url_ = std::make_unique<TUseDatabaseUrl>(server_->Url());
        }
        module_ = std::make_unique<TDataBaseModule>(home_.File("Database"));
        // A failed table check ends the test here, so no test body runs against a half-made
        // database.
        ASSERT_TRUE(module_->CheckTables()) << module_->LastError();
    }
    void TearDown() override {
        // Teardown goes in reverse order of creation: module first, then the URL holder, then the
        // server.
        module_.reset();
        url_.reset();
        server_.reset();
    }
    TDatabase& Db() { return module_->Db(); }
    // Each call gets a fresh JobContext that nobody cancels. dryRun is passed straight through to
    // ImportParadoxFolder.
    TImportReport Import(const std::string& folder, bool dryRun = false) {
        JobContext job;
        return ImportParadoxFolder(Db(), folder, dryRun, job);
    }
    long long Count(const std::string& sql) {
        TStatement st = Db().Prepare(sql);
        // Gives the first column of the first row, or -1 when the query returns no row, so "no
        // row" can be told apart from a count of 0.
        return st.Step() ? st.Int64(0) : -1;
    }
    // Every row of every table and value table, for "nothing changed".
    std::map<std::string, long long> Counts() {
        std::map<std::string, long long> out;
        // Holds a row count per table name. Hidden versions are counted on their own because
        // changing IsInvisible would leave every row count the same.
        for (const auto& t : Db().TableNames()) out[t] = TTable(Db(), t).RecordCount();
        out["hidden versions"] = Count("SELECT COUNT(*) FROM Versions WHERE IsInvisible = '1'");
        return out;
    }
    void ExpectValuesOf(int meter, const TOfficeFolder& f) {
        std::map<std::tuple<int, int, std::string>, std::vector<std::uint8_t>> got;
        // Reads the meter's whole value table into the same key shape as TOfficeFolder::Values.
        // The date goes through SqlDateText, so keys compare as 'YYYY-MM-DD' day text.
        TStatement st = Db().Prepare("SELECT ParamID, ParamIndex, ChangeDateTime, DataValue FROM " + QuoteIdentifier(ValueTableName(meter)));
        while (st.Step()) got[{st.Int(0), st.Int(1), SqlDateText(st.Date(2))}] = st.Blob(3);
        // Map equality needs the same keys and the same bytes; the message gives how many of the
        // expected keys were found.
        EXPECT_TRUE(got == f.Values.at(meter)) << "meter " << meter << ": " << got.size() << " of " << f.Values.at(meter).size();
    }

    TempHome home_;
    std::unique_ptr<TPgTestDatabase> server_;
    std::unique_ptr<TUseDatabaseUrl> url_;
    std::unique_ptr<TDataBaseModule> module_;
};

TEST_P(ParadoxImport, EveryRowAndValueArrivesAndASecondRunChangesNothing) {
    const TOfficeFolder& f = TOfficeFolder::Get();
    const TImportReport r = Import(f.Path);
    // A fatal import error makes every later check meaningless, so it stops the test.
    ASSERT_TRUE(r.Error.empty()) << r.Error;
    EXPECT_FALSE(r.Problems()) << Dump(r);
    EXPECT_FALSE(r.Cancelled);

    // Users: the office's three with its seeded one; passwords as hashes that log in.
    for (const auto& u : f.Users) {
        SCOPED_TRACE(u.Name);
        TStatement st = Db().Prepare("SELECT UserName, UserPassword, UserGroupID, UserDescription FROM Users WHERE UserID = :ID");
        st.BindInt(":ID", u.ID);
        ASSERT_TRUE(st.Step());
        EXPECT_EQ(st.Text(0), u.Name);
        // The stored password must be a hash, not the folder's plain text, and that hash must
        // still verify against the folder's plain password.
        EXPECT_TRUE(IsPasswordHash(st.Text(1)));
        EXPECT_TRUE(VerifyPassword(u.Password, st.Text(1)));
        EXPECT_EQ(st.Int(2), u.Group);
        EXPECT_EQ(st.Text(3), u.Description);
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM UserGroups WHERE UserGroupID = 5 AND UserGroupName = 'Участок Север'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM GroupAccess WHERE UserGroupID = 5"), 2);
    // Six access rows are expected across users 2, 3 and 4.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM UserAccess WHERE UserID IN (2, 3, 4)"), 6);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM UserRegister WHERE UserID = 2 AND BeginDate = '2025-03-03' AND BeginTime = '08:15:00' "
                    "AND EndTime = '17:02:30'"), 1);
    // A session with no end time arrives with EndTime as NULL, not as some made-up time.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM UserRegister WHERE UserID = 3 AND BeginTime = '09:00:05' AND EndTime IS NULL"), 1);

    // Meters, field by field.
    for (const auto& row : f.Tables.at("Counters")) {
        // Folder columns by position: 0 CounterID, 1 CounterName, 2 VersionID, 3 ZNumber, 4
        // IniDateTime, 5 VersionInternalID, 6 CounterCreateDate, 7 CounterCheckDate.
        SCOPED_TRACE(row[0].Integer);
        TStatement st = Db().Prepare(
            "SELECT CounterName, VersionID, ZNumber, IniDateTime, VersionInternalID, CounterCreateDate, CounterCheckDate "
            "FROM Counters WHERE CounterID = :ID");
        st.BindInt(":ID", row[0].Integer);
        ASSERT_TRUE(st.Step());
        EXPECT_EQ(st.Text(0), row[1].Text);
        EXPECT_EQ(st.Int(1), row[2].Integer);
        EXPECT_EQ(st.Int(2), row[3].Integer);
        // Both sides go through SqlDateText, so only the date text is compared.
        EXPECT_EQ(SqlDateText(st.Date(3)), SqlDateText(row[4].Real));
        EXPECT_EQ(st.Int(4), row[5].Integer);
        EXPECT_EQ(st.Text(5), row[6].Text);
        // The null state must match as well as the text, so an empty check date and a missing one
        // stay apart.
        EXPECT_EQ(st.IsNull(6), row[7].IsNull());
        EXPECT_EQ(st.Text(6), row[7].Text);
    }
    // Tasks, ranges, devices, journals (a time of day kept in a DATE column is midnight).
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TaskCounter WHERE CounterID BETWEEN 3 AND 7"), 4);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TaskCounter WHERE CounterID = 6 AND FileID = 300 AND Writed = '1' AND Readed = '0'"), 1);
    // The range must exist before the next line dereferences it.
    ASSERT_TRUE(ReadDiapIndex(Db(), 3, 16));
    EXPECT_EQ(ReadDiapIndex(Db(), 3, 16)->MinIndex, 90);
    EXPECT_EQ(ReadDiapIndex(Db(), 5, 4)->MaxIndex, 8);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Programmers WHERE (ProgrammerID = 1 AND ZNumber = 5001) OR (ProgrammerID = 2 AND ZNumber = 5002)"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TaskProgrammer"), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms WHERE CounterID = 3 AND CDate = '2025-02-01' AND CTime = '00:00:00'"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProgrammerPrograms WHERE ProgrammerID = 2 AND Writed = '1' AND Readed = '0'"), 1);
    // This query returns the stored protocol number itself, not a row count.
    EXPECT_EQ(Count("SELECT CurrentProtocolNumber FROM ProtocolNumber"), 17);
    // The hand-added revision with its area, parameter and acceptance; the hidden version.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Versions WHERE VersionInternalID = 330 AND VersionID = 36"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Files WHERE FileID = 300 AND FileInternalID = 40"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Params WHERE ParamID = 90001 AND FileID = 300 AND MaxValue = 9999"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM FileAccepts WHERE VersionID = 36 AND FileID = 300"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Versions WHERE IsInvisible = '1'"), 1);
    // Together with the line above, exactly one version is hidden, and it is internal ID 5.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Versions WHERE VersionInternalID = 5 AND IsInvisible = '1'"), 1);
    // Every value, byte for byte.
    long long values = 0;
    for (const auto& [meter, z] : f.Meters) {
        ExpectValuesOf(meter, f);
        // Adds up the Imported figure of each meter's value-table line. Each of the 5 meters
        // carries 10,000 values, which gives the 50,000 checked below.
        values += Line(r, "Params/" + ValueTableName(meter))->Imported;
    }
    EXPECT_EQ(values, f.ValueCount);
    EXPECT_EQ(f.ValueCount, 50000);

    // Twice: all present, nothing written.
    const auto before = Counts();
    const TImportReport again = Import(f.Path);
    EXPECT_FALSE(again.Problems()) << Dump(again);
    EXPECT_EQ(again.Imported(), 0) << Dump(again);
    EXPECT_TRUE(again.CommittedTables().empty());
    EXPECT_EQ(again.Summary(), "Все данные папки уже есть в базе данных: ничего не изменено");
    // On the second run all 10,000 of meter 5's values are counted as Present instead of Imported.
    EXPECT_EQ(Line(again, "Params/ParamValues5")->Present, 10000);
    EXPECT_EQ(Counts(), before);
}

TEST_P(ParadoxImport, DryRunChecksEverythingAndWritesNothing) {
    const TOfficeFolder& f = TOfficeFolder::Get();
    const auto before = Counts();
    // Dry run against the freshly made database of this test.
    const TImportReport dry = Import(f.Path, true);
    EXPECT_FALSE(dry.Problems()) << Dump(dry);
    EXPECT_EQ(Counts(), before);
    EXPECT_TRUE(dry.CommittedTables().empty());
    const TImportReport real = Import(f.Path);
    // The line-by-line comparison below assumes both runs list their tables in the same order, so
    // the sizes must match first.
    ASSERT_EQ(dry.Lines.size(), real.Lines.size());
    for (std::size_t i = 0; i < dry.Lines.size(); ++i) {
        SCOPED_TRACE(dry.Lines[i].Table);
        EXPECT_EQ(dry.Lines[i].Imported, real.Lines[i].Imported);
        EXPECT_EQ(dry.Lines[i].Present, real.Lines[i].Present);
    }
}

TEST_P(ParadoxImport, ConflictsAreRefusedAndTheDatabaseKeepsItsOwn) {
    const TOfficeFolder& f = TOfficeFolder::Get();
    // The database already has meter 4 with another factory number, the user name
    // "Петров" under another number, and a newer value of meter 5's first key.
    Db().Execute("INSERT INTO Counters (CounterID, CounterName, VersionID, ZNumber, VersionInternalID) VALUES (4, 'Свой', 1, 777, 1)");
    // Meter 4's value table exists but stays empty; the check below shows that none of the
    // folder's values for meter 4 get into it.
    CreateValueTable(Db(), 4);
    // The folder's Петров is user 3; user 9 already holds that name here.
    Db().Execute("INSERT INTO Users (UserID, UserName, UserPassword, UserGroupID) VALUES (9, 'Петров', 'x', 4)");
    // Meter 5 is registered already (the same factory number) and one of its stored
    // days holds another value.
    Db().Execute("INSERT INTO Counters (CounterID, CounterName, VersionID, ZNumber, VersionInternalID) VALUES (5, 'Свой', 36, 1002, 316)");
    CreateValueTable(Db(), 5);
    // Takes the first key of meter 5 in map order, the smallest (ParamID, ParamIndex, day) tuple,
    // as the key that collides.
    const auto& [key, value] = *f.Values.at(5).begin();
    {
        TStatement st = Db().Prepare("INSERT INTO ParamValues5 (ParamID, ParamIndex, ChangeDateTime, DataValue) VALUES (:P, :I, :D, :V)");
        const std::vector<std::uint8_t> ours = {0xAB};
        // The day is bound as its 'YYYY-MM-DD' text, the same form the folder keys use.
        st.BindInt(":P", std::get<0>(key)).BindInt(":I", std::get<1>(key)).BindText(":D", std::get<2>(key)).BindBlob(":V", ours);
        st.Execute();
    }
    const TImportReport r = Import(f.Path);
    EXPECT_TRUE(r.Problems());
    const TImportLine* counters = Line(r, "Counters");
    // Meter 4 by its factory number; meter 5 for its other name (the database's kept).
    EXPECT_EQ(counters->Refused, 2);
    EXPECT_NE(counters->Note.find("оставлен счетчик базы"), std::string::npos) << counters->Note;
    EXPECT_NE(counters->Note.find("номер счетчика 4 занят счетчиком с заводским номером 777"), std::string::npos) << counters->Note;
    EXPECT_EQ(Count("SELECT ZNumber FROM Counters WHERE CounterID = 4"), 777);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM " + ValueTableName(4)), 0);
    const TImportLine* values4 = Line(r, "Params/ParamValues4");
    EXPECT_EQ(values4->Refused, 10000);
    EXPECT_EQ(values4->Imported, 0);
    // Rows that depend on a refused meter are left out too.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TaskCounter WHERE CounterID = 4"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TaskProgrammer WHERE CounterID = 4"), 0);
    const TImportLine* users = Line(r, "Users");
    EXPECT_EQ(users->Refused, 1);
    EXPECT_NE(users->Note.find("имя пользователя «Петров» занято пользователем 9"), std::string::npos) << users->Note;
    // The refused user and the register rows that belong to it are both left out.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Users WHERE UserID = 3"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM UserRegister WHERE UserID = 3"), 0);
    // Meter 5's other values came in; its own value of that day stayed.
    // A setting keeps the database's one row: the folder's other days of that key
    // are refused with it; a history parameter loses only the day.
    const TImportLine* values5 = Line(r, "Params/ParamValues5");
    // Counts the folder's rows with the colliding ParamID and ParamIndex on any day.
    long long sameKey = 0;
    for (const auto& [k, v] : f.Values.at(5))
        if (std::get<0>(k) == std::get<0>(key) && std::get<1>(k) == std::get<1>(key)) ++sameKey;
    // A parameter counts as a setting when its MaxDaySave is 0. A missing parameter gives -1 and
    // is treated as history.
    const bool setting = Count("SELECT MaxDaySave FROM Params WHERE ParamID = " + std::to_string(std::get<0>(key))) == 0;
    // For example, with sameKey 20 a setting gives Refused 20 and Imported 9,980; a history
    // parameter gives Refused 1 and Imported 9,999.
    EXPECT_EQ(values5->Refused, setting ? sameKey : 1);
    EXPECT_EQ(values5->Imported, 10000 - values5->Refused);
    EXPECT_NE(values5->Note.find("в базе другое значение того же дня"), std::string::npos) << values5->Note;
    if (setting) {
        EXPECT_NE(values5->Note.find("в базе уже есть значение настройки от " + std::get<2>(key)), std::string::npos);
    }
    {
        TStatement st = Db().Prepare("SELECT DataValue FROM ParamValues5 WHERE ParamID = :P AND ParamIndex = :I AND ChangeDateTime = :D");
        st.BindInt(":P", std::get<0>(key)).BindInt(":I", std::get<1>(key)).BindText(":D", std::get<2>(key));
        ASSERT_TRUE(st.Step());
        EXPECT_EQ(st.Blob(0), std::vector<std::uint8_t>{0xAB});
    }
    // Makes sure the folder's own value differs from 0xAB, so the check above really shows the
    // database kept its own value.
    EXPECT_NE(value, std::vector<std::uint8_t>{0xAB});
    // The rest came in.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Users WHERE UserID IN (2, 4)"), 2);
}

TEST_P(ParadoxImport, DamagedTablesAreReportedAndTheRestImported) {
    const TOfficeFolder& f = TOfficeFolder::Get();
    const std::string folder = home_.File("damaged");
    // The shared folder is written once per test program, so damage is applied only to this copy.
    f.CopyTo(folder);
    // Meter 4's value table cut short, meter 5's blob file gone, the device journal cut
    // inside its header.
    fs::resize_file(folder + "/Params/ParamValues4.db", fs::file_size(folder + "/Params/ParamValues4.db") / 2);
    fs::remove(folder + "/Params/ParamValues5.mb");
    fs::resize_file(folder + "/ProgrammerPrograms.db", 40);
    const TImportReport r = Import(folder);
    ASSERT_TRUE(r.Error.empty()) << r.Error;
    EXPECT_TRUE(r.Problems());
    const TImportLine* cut = Line(r, "Params/ParamValues4");
    EXPECT_TRUE(cut->Unreadable);
    EXPECT_EQ(cut->Imported, 0);
    EXPECT_NE(cut->Note.find("обрезан"), std::string::npos) << cut->Note;
    // The values lie in their records: all are there, the missing file is named.
    const TImportLine* noBlob = Line(r, "Params/ParamValues5");
    EXPECT_TRUE(noBlob->Unreadable);
    EXPECT_NE(noBlob->Note.find("нет файла ParamValues5.mb"), std::string::npos) << noBlob->Note;
    EXPECT_EQ(noBlob->Imported, 10000);
    // Meter 5's values are compared byte for byte even though its .mb file is gone.
    ExpectValuesOf(5, f);
    EXPECT_TRUE(Line(r, "ProgrammerPrograms")->Unreadable);
    // The undamaged meters' values arrive complete, and all five meters are registered.
    for (int meter : {3, 6, 7}) ExpectValuesOf(meter, f);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Counters WHERE CounterID BETWEEN 3 AND 7"), 5);
}

TEST_P(ParadoxImport, ACancelledImportKeepsTheTablesCommittedAndNamesThem) {
    // Cancels as soon as the import announces the Counters table, so the tables before it are
    // committed and Counters is not.
    class CancelAt : public JobContext {
    public:
        void SetStepText(const std::string& text) override {
            if (text == "Импорт таблицы Counters") Cancel();
        }
    } job;
    const TImportReport r = ImportParadoxFolder(Db(), TOfficeFolder::Get().Path, false, job);
    EXPECT_TRUE(r.Cancelled);
    const auto done = r.CommittedTables();
    EXPECT_NE(std::find(done.begin(), done.end(), "Users"), done.end());
    EXPECT_EQ(std::find(done.begin(), done.end(), "Counters"), done.end());
    // The summary names the committed tables in the order they were written.
    EXPECT_NE(r.Summary().find("Записаны таблицы: UserGroups GroupAccess Users"), std::string::npos) << r.Summary();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Users WHERE UserID = 2"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Counters"), 0);
}

// Each test runs twice, named LocalFile and Server; the Server run skips itself when no server is
// available.
INSTANTIATE_TEST_SUITE_P(Backends, ParadoxImport, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Server" : "LocalFile"; });

// ---------------------------------------------------------------- olmar-cli, end to end

TEST(ParadoxImportCli, ImportsThenAnImportedUserReadsOnFromTheStoredPosition) {
    const TOfficeFolder& f = TOfficeFolder::Get();
    // A separate home of its own, independent of the fixture above.
    TempHome home;
    OlmarCli cli(home);
    const std::string folder = f.Path;

    // Only the built-in administrator; the question needs --yes.
    EXPECT_EQ(cli.As("Supervisor", "PiquantOwl73620", {"import", "paradox", "--from", folder, "--yes"}).Status, 4);
    // Without --yes or --dry-run the command stops with status 2, and its message names --yes.
    const auto asked = cli.Admin({"import", "paradox", "--from", folder});
    EXPECT_EQ(asked.Status, 2) << asked.Err;
    EXPECT_NE(asked.Err.find("--yes"), std::string::npos);

    const auto dry = cli.Admin({"import", "paradox", "--from", folder, "--dry-run"});
    ASSERT_EQ(dry.Status, 0) << dry.Err;
    // The first stdout line is the table header; stderr confirms that nothing was written, and
    // user 2 is still absent.
    EXPECT_EQ(dry.Out.substr(0, dry.Out.find('\n')), "Table\tRead\tImported\tPresent\tRefused\tStatus\tNote");
    EXPECT_NE(dry.Err.find("ничего не записано"), std::string::npos) << dry.Err;
    EXPECT_TRUE(cli.Rows("SELECT UserID FROM Users WHERE UserID = 2").empty());

    const auto done = cli.Admin({"import", "paradox", "--from", folder, "--yes"});
    ASSERT_EQ(done.Status, 0) << done.Out << done.Err;
    // Meter 3's line reads Read 10000, Imported 10000, Present 0, Refused 0.
    EXPECT_NE(done.Out.find("Params/ParamValues3\t10000\t10000\t0\t0\t"), std::string::npos) << done.Out;
    // Progress texts are written to stderr.
    EXPECT_NE(done.Err.find("Импорт таблицы Users"), std::string::npos) << done.Err;
    EXPECT_NE(done.Err.find("Импорт значений счетчика 7"), std::string::npos);
    // No password of the folder is ever printed.
    for (const auto& u : f.Users) {
        EXPECT_EQ(done.Out.find(u.Password), std::string::npos);
        EXPECT_EQ(done.Err.find(u.Password), std::string::npos);
    }
    // A repeated import still succeeds and reports that nothing was changed.
    const auto again = cli.Admin({"import", "paradox", "--from", folder, "--yes"});
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_NE(again.Err.find("ничего не изменено"), std::string::npos) << again.Err;

    // Иванов logs in with the old password and reads meter 3: the ring is read on
    // from the stored position 90 to the meter's pointer 100; the old history stays.
    const std::string state = home.File("meter.state");
    {
        std::ofstream s(state);
        // Version 1: date/time area with the year, parameters with the ring pointer 100.
        s << "version 1\narea 6 07 D0 \narea 11 00 00 00 00 00 00 00 00 00 64 03 C0 \n";
    }
    // Counts meter 3's values of every parameter outside file 16; the read must leave this number
    // as it was.
    const std::string untouched =
        "SELECT COUNT(*) FROM ParamValues3 V, Params P WHERE V.ParamID = P.ParamID AND P.FileID <> 16";
    const auto kept = cli.Rows(untouched);
    MeterSim sim({"--version", "1", "--area", "6:4", "--area", "11:14", "--state", state});
    // The imported user logs in with the folder's plain password and reads through the simulator's
    // port.
    const auto read = cli.As("Иванов", "ключ-1234", {"read", "--meter", "3"}, sim.Port());
    ASSERT_EQ(read.Status, 0) << read.Out << read.Err;
    // After the read the stored range start has moved from 90 to the meter's pointer 100.
    const auto position = cli.Rows("SELECT MinIndex FROM DiapIndex WHERE CounterID = 3 AND FileID = 16");
    ASSERT_EQ(position.size(), 1u);
    EXPECT_EQ(position[0], "100");
    // Only records stored by this read pass the date filter; they must be exactly indices 90 to
    // 99.
    const auto records = cli.Rows(
        "SELECT DISTINCT V.ParamIndex FROM ParamValues3 V, Params P WHERE V.ParamID = P.ParamID AND P.FileID = 16 "
        "AND V.ChangeDateTime > '2025-12-31' ORDER BY V.ParamIndex");
    std::vector<std::string> expected;
    for (int i = 90; i < 100; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(records, expected);
    EXPECT_EQ(cli.Rows(untouched), kept);
    // The kept count must be a single non-zero row, so the unchanged check above is not comparing
    // nothing with nothing.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0], "0");
}

}  // namespace
