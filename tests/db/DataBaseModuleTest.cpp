// The start-up check of the database: creating and seeding, re-keying value tables,
// recovering an interrupted re-keying, upgrading older tables.
#include "db/DataBaseModule.h"
#include "db/Dictionary.h"
#include "db/PasswordHash.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace {

// Fixture giving each test its own TempHome. Every module a test opens uses the same Database
// folder, so a module opened after an earlier one is destroyed sees what that earlier one wrote.
class ModuleTest : public ::testing::Test {
protected:
    TempHome home;
    std::string Folder() const { return home.Dir() + "Database"; }

    // Opens a module on the fixture folder and runs CheckTables. A failure is recorded as
    // non-fatal with LastError, and the module is still returned, so the calling test carries on.
    std::unique_ptr<TDataBaseModule> CheckedModule() {
        auto m = std::make_unique<TDataBaseModule>(Folder());
        EXPECT_TRUE(m->CheckTables()) << m->LastError();
        return m;
    }
};

long long Count(TDatabase& db, const std::string& table) { return TTable(db, table).RecordCount(); }

// One "name: sql" line per sqlite_master entry, sorted by name. The coalesce keeps entries with a
// NULL sql from turning the whole line NULL. Two equal results mean no table, index or definition
// changed.
std::string Schema(TDatabase& db) {
    std::string s;
    TStatement st = db.Prepare("SELECT name || ': ' || coalesce(sql, '') FROM sqlite_master ORDER BY name");
    while (st.Step()) s += st.Text(0) + "\n";
    return s;
}

using TValueRow = std::tuple<int, int, std::string, TBlob>;
// Rows come back ordered by ParamID, ParamIndex and ChangeDateTime, so comparing them with
// kOldRows does not depend on storage order. The table name is pasted into the SQL, so callers
// pass only fixed names.
std::vector<TValueRow> ValueRows(TDatabase& db, const std::string& table) {
    std::vector<TValueRow> rows;
    TStatement st = db.Prepare("SELECT ParamID, ParamIndex, ChangeDateTime, DataValue FROM " + table +
                               " ORDER BY ParamID, ParamIndex, ChangeDateTime");
    while (st.Step()) rows.emplace_back(st.Int(0), st.Int(1), st.Text(2), st.Blob(3));
    return rows;
}

// A value table as an older program left it: keyed on ParamID and ParamIndex only.
void MakeTwoFieldValueTable(TDatabase& db, const std::string& name) {
    // The key covers ParamID and ParamIndex only, so each parameter index can hold just one date.
    db.Execute("CREATE TABLE " + name +
               " (ParamID INTEGER, ParamIndex INTEGER, ChangeDateTime DATE, DataValue BLOB, PRIMARY KEY (ParamID, ParamIndex))");
    // The rows include an empty blob and a NULL DataValue, to show that both survive a rebuild.
    db.Execute("INSERT INTO " + name +
               " VALUES (1, 0, '2024-01-05', x'0102'), (2, 0, '2024-01-06', x''), (2, 7, '2024-01-07', NULL)");
}

// Expected rows of MakeTwoFieldValueTable in key order. x'0102' reads as {1, 2}, and both the
// empty blob and the NULL read as an empty TBlob.
const std::vector<TValueRow> kOldRows = {
    {1, 0, "2024-01-05", {1, 2}}, {2, 0, "2024-01-06", {}}, {2, 7, "2024-01-07", {}}};

TEST_F(ModuleTest, EmptyHomeGetsEveryTableAndASecondCheckChangesNothing) {
    std::vector<std::tuple<std::string, int, int>> progress;
    // Records every (text, position, maximum) progress report for the checks below.
    auto m = std::make_unique<TDataBaseModule>(Folder(), [&](const std::string& t, int p, int max) {
        progress.emplace_back(t, p, max);
    });
    ASSERT_TRUE(m->CheckTables()) << m->LastError();
    TDatabase& db = m->Db();

    // The eighteen tables in their order, then DiapIndex and ProtocolNumber; no value table.
    std::vector<std::string> checked;
    // A table's check text may be reported more than once, so consecutive repeats are collapsed.
    // rfind at position 0 tests only the prefix.
    for (const auto& [text, pos, max] : progress) {
        // Every report, the final creation ones included, carries maximum 18, the count of checked
        // tables.
        EXPECT_EQ(max, 18);
        if (text.rfind("Проверка таблицы ", 0) == 0 && (checked.empty() || checked.back() != text)) checked.push_back(text);
    }
    ASSERT_EQ(checked.size(), 18u);
    EXPECT_EQ(checked.front(), "Проверка таблицы UserGroups");
    EXPECT_EQ(checked.back(), "Проверка таблицы TaskProgrammer");
    EXPECT_EQ(std::get<0>(progress.front()), "Проверка таблиц...");
    // The last report is the creation of DiapIndex at position 18, so the two extra tables are
    // made after all checked ones.
    EXPECT_EQ(std::get<0>(progress.back()), "Создание таблицы DiapIndex");
    EXPECT_EQ(std::get<1>(progress.back()), 18);

    // Expected set: the checked names plus DiapIndex and ProtocolNumber. No ParamValues table is
    // expected, since Counters is empty.
    std::set<std::string> expected(TDataBaseModule::CheckedTableNames().begin(), TDataBaseModule::CheckedTableNames().end());
    expected.insert({"DiapIndex", "ProtocolNumber"});
    const auto names = db.TableNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);

    const auto& seed = DictionarySeed();
    // Dictionary tables are compared with the seed sizes. The rights tables have fixed counts:
    // GroupAccess 25 = 12 + 7 + 5 + 1 from the ranges below, and UserAccess 12 is every right for
    // the Supervisor.
    const std::map<std::string, long long> counts = {
        {"UserGroups", 4}, {"Users", 1}, {"AccessTypes", 12}, {"GroupAccess", 25}, {"UserAccess", 12},
        {"UserRegister", 0}, {"Counters", 0}, {"CounterPrograms", 0}, {"Programmers", 0},
        {"ProgrammerPrograms", 0}, {"TaskCounter", 0}, {"TaskProgrammer", 0}, {"DiapIndex", 0},
        {"ProtocolNumber", 1},
        {"Versions", static_cast<long long>(seed.Versions.size())},
        {"Files", static_cast<long long>(seed.Files.size())},
        {"FileAccepts", static_cast<long long>(seed.FileAccepts.size())},
        {"ParamTypes", static_cast<long long>(seed.ParamTypes.size())},
        {"EnumParamTypes", static_cast<long long>(seed.EnumParamTypes.size())},
        {"Params", static_cast<long long>(seed.Params.size())}};
    for (const auto& [table, n] : counts) EXPECT_EQ(Count(db, table), n) << table;
    {
        TStatement st = db.Prepare("SELECT CurrentProtocolNumber FROM ProtocolNumber");
        ASSERT_TRUE(st.Step());
        EXPECT_EQ(st.Int(0), 0);
    }

    // Rights of the seeded groups and of the Supervisor.
    auto rights = [&](const std::string& sql, int id) {
        std::set<int> r;
        TStatement st = db.Prepare(sql);
        st.BindInt(":ID", id);
        while (st.Step()) r.insert(st.Int(0));
        return r;
    };
    // range(from) is the set from..12; for example, range(8) = {8, 9, 10, 11, 12}.
    auto range = [](int from) {
        std::set<int> r;
        for (int i = from; i <= 12; ++i) r.insert(i);
        return r;
    };
    // Each seeded group holds a contiguous tail of rights ending at 12, starting at the given
    // value; group 3 gets 8..12.
    const std::map<int, int> firstRight = {{1, 1}, {2, 6}, {3, 8}, {4, 12}};
    for (const auto& [group, first] : firstRight)
        EXPECT_EQ(rights("SELECT AccessType FROM GroupAccess WHERE UserGroupID = :ID", group), range(first)) << group;
    EXPECT_EQ(rights("SELECT AccessType FROM UserAccess WHERE UserID = :ID", 1), range(1));
    {
        TStatement st = db.Prepare("SELECT AccessName FROM AccessTypes WHERE AccessType = 9");
        ASSERT_TRUE(st.Step());
        EXPECT_EQ(st.Text(0), "Запись заданий в программатор ЛОК");
    }
    // The Supervisor's password is stored as a hash that verifies.
    {
        TStatement st = db.Prepare("SELECT UserName, UserPassword, UserGroupID FROM Users WHERE UserID = 1");
        ASSERT_TRUE(st.Step());
        EXPECT_EQ(st.Text(0), "Supervisor");
        // The stored text differs from the plain password and verifies only against it exactly;
        // dropping the last character fails.
        EXPECT_NE(st.Text(1), "PiquantOwl73620");
        EXPECT_TRUE(VerifyPassword("PiquantOwl73620", st.Text(1)));
        EXPECT_FALSE(VerifyPassword("PiquantOwl7362", st.Text(1)));
        EXPECT_EQ(st.Int(2), 1);
    }
    // A first start that created and seeded tables reports a change.
    EXPECT_TRUE(m->Report().Changed());

    // Second start: nothing to do, nothing written.
    const std::string schema = Schema(db);
    // The first module is closed before the second opens the same folder.
    m.reset();
    auto again = std::make_unique<TDataBaseModule>(Folder());
    ASSERT_TRUE(again->CheckTables());
    // A second CheckTables on an up-to-date folder reports no change, makes zero row changes on
    // its connection and leaves the schema text identical.
    EXPECT_FALSE(again->Report().Changed()) << again->Report().Lines().front();
    EXPECT_EQ(again->Db().TotalChanges(), 0);
    EXPECT_EQ(Schema(again->Db()), schema);
}

TEST_F(ModuleTest, DictionaryHasItsFullRowCounts) {
    // Fails with a clear message when the seed's Params are absent, before the counts are
    // compared.
    ASSERT_FALSE(DictionarySeed().Params.empty()) << "the Params of the dictionary seed are missing";
    auto m = CheckedModule();
    // Fixed sizes, unlike the seed-relative counts of the first test, so a truncated seed is
    // caught here.
    const std::map<std::string, long long> counts = {{"Versions", 328},      {"Files", 225},
                                                     {"FileAccepts", 779},   {"ParamTypes", 36},
                                                     {"EnumParamTypes", 260}, {"Params", 2364}};
    for (const auto& [table, n] : counts) EXPECT_EQ(Count(m->Db(), table), n) << table;
}

TEST_F(ModuleTest, ValueTableKeyedOnTwoFieldsIsRebuiltKeepingItsRows) {
    {
        // Meters 5 and 6 are added. Meter 5 gets a two-field table and meter 6 a current one, so
        // only 5 should be rekeyed on the next start.
        auto m = CheckedModule();
        m->Db().Execute("INSERT INTO Counters (CounterID, CounterName) VALUES (5, 'старый'), (6, 'новый')");
        MakeTwoFieldValueTable(m->Db(), "ParamValues5");
        m->CreateValueTable(6);
    }
    auto m = CheckedModule();
    // Only meter 5 is listed; meter 6 already had three index fields.
    EXPECT_EQ(m->Report().RekeyedValueTables, std::vector<std::int32_t>{5});
    EXPECT_EQ(TTable(m->Db(), "ParamValues5").IndexFieldCount(), 3);
    EXPECT_EQ(ValueRows(m->Db(), "ParamValues5"), kOldRows);
    // tmptable is the name the rebuild stages through; it must be gone once the rebuild succeeds.
    EXPECT_FALSE(m->Db().TableExists("tmptable"));
    // A rebuilt table takes two days of one parameter, as the old key could not.
    m->Db().Execute("INSERT INTO ParamValues5 VALUES (1, 0, '2024-01-06', x'03')");
    EXPECT_EQ(Count(m->Db(), "ParamValues5"), 4);
}

TEST_F(ModuleTest, LeftoverTmpTableOfAnInterruptedRebuildIsRecovered) {
    // Each case sets which of the listed meters already have a table before a leftover tmptable is
    // planted, and names the table that tmptable must end up as.
    struct Case {
        const char* what;
        std::vector<int> metersWithTable;  // meters 5 and 7 are listed; these have a table
        std::string tmpBecomes;
    };
    const Case cases[] = {
        // Stopped right after the rename: meter 5 has no table, the rows are its own.
        {"after rename", {7}, "ParamValues5"},
        // Nobody is missing a table: the owner is unknown, the rows are kept aside.
        {"owner unknown", {5, 7}, "tmptable_saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate TempHome per case, so the cases do not see each other's files.
        TempHome caseHome;
        const std::string folder = caseHome.Dir() + "Database";
        {
            TDataBaseModule m(folder);
            ASSERT_TRUE(m.CheckTables());
            m.Db().Execute("INSERT INTO Counters (CounterID) VALUES (5), (7)");
            for (int id : c.metersWithTable) m.CreateValueTable(id);
            MakeTwoFieldValueTable(m.Db(), "tmptable");
        }
        // Recovery has to hold on repeat: the first start moves the leftover and reports it, the
        // second finds nothing to do.
        for (int start = 0; start < 2; ++start) {  // the next start and the one after both succeed
            TDataBaseModule m(folder);
            ASSERT_TRUE(m.CheckTables()) << m.LastError();
            EXPECT_FALSE(m.Db().TableExists("tmptable"));
            ASSERT_TRUE(m.Db().TableExists(c.tmpBecomes));
            EXPECT_EQ(ValueRows(m.Db(), c.tmpBecomes), kOldRows);
            // Both meters end with a three-field table. In "after rename", meter 5's table is the
            // recovered rows, rebuilt.
            EXPECT_EQ(TTable(m.Db(), "ParamValues5").IndexFieldCount(), 3);
            EXPECT_EQ(TTable(m.Db(), "ParamValues7").IndexFieldCount(), 3);
            if (start == 0) {
                EXPECT_FALSE(m.Report().RecoveredTmpTable.empty());
            } else {
                EXPECT_FALSE(m.Report().Changed());
            }
        }
    }
}

TEST_F(ModuleTest, MeterWithoutItsValueTableGetsAnEmptyOne) {
    {
        auto m = CheckedModule();
        // Meter 12 is listed without CreateValueTable, so the next start has to create its table.
        m->Db().Execute("INSERT INTO Counters (CounterID) VALUES (12)");
    }
    auto m = CheckedModule();
    EXPECT_EQ(m->Report().CreatedValueTables, std::vector<std::int32_t>{12});
    EXPECT_EQ(TTable(m->Db(), "ParamValues12").IndexFieldCount(), 3);
    // A new meter never inherits an existing table.
    EXPECT_THROW(m->CreateValueTable(12), TDatabaseError);
}

TEST_F(ModuleTest, OlderTablesGainTheirColumnsAndPasswordsBecomeHashes) {
    {
        // The module is built, but Users and Counters are created by hand before CheckTables, so
        // the check meets the older layouts.
        TDataBaseModule m(Folder());
        TDatabase& db = m.Db();
        // Users and Counters as an older program created them, with a plain password.
        db.Execute("CREATE TABLE Users (UserID INTEGER, UserName VARCHAR(50), UserPassword VARCHAR(15), "
                   "UserGroupID INTEGER, PRIMARY KEY (UserID))");
        // Two plain passwords, both hashed by the check, giving HashedPasswords 2.
        db.Execute("INSERT INTO Users VALUES (1, 'Supervisor', 'PiquantOwl73620', 1), (2, 'Иванов', 'секрет', 3)");
        db.Execute("CREATE TABLE Counters (CounterID INTEGER, CounterName VARCHAR(50), VersionID INTEGER, "
                   "ZNumber INTEGER, IniDateTime DATE, VersionInternalID INTEGER, PRIMARY KEY (CounterID))");
        ASSERT_TRUE(m.CheckTables()) << m.LastError();
        const auto& added = m.Report().AddedColumns;
        // Added columns are reported as Table.Column in this order.
        EXPECT_EQ(added, (std::vector<std::string>{"Users.UserDescription", "Counters.CounterCreateDate",
                                                   "Counters.CounterCheckDate"}));
        EXPECT_EQ(m.Report().HashedPasswords, 2);
        TStatement st = db.Prepare("SELECT UserPassword FROM Users WHERE UserID = 2");
        ASSERT_TRUE(st.Step());
        EXPECT_TRUE(VerifyPassword("секрет", st.Text(0)));
        EXPECT_TRUE(TTable(db, "Counters").HasField("CounterCheckDate"));
    }
    // A start after the upgrade finds nothing to add or hash and writes nothing, so already hashed
    // passwords are left as they are.
    TDataBaseModule m(Folder());
    ASSERT_TRUE(m.CheckTables());
    EXPECT_FALSE(m.Report().Changed());
    EXPECT_EQ(m.Db().TotalChanges(), 0);
}

TEST_F(ModuleTest, MissingProtocolNumberRowIsPutBack) {
    {
        auto m = CheckedModule();
        // Deletes the only row; the next check reinserts exactly one.
        m->Db().Execute("DELETE FROM ProtocolNumber");
    }
    auto m = CheckedModule();
    EXPECT_TRUE(m->Report().ProtocolNumberRowAdded);
    EXPECT_EQ(Count(m->Db(), "ProtocolNumber"), 1);
}

}  // namespace
