// The database server behind the engine layer: the SQLite dialect translated, the
// engine calls on a real server, the start-up check on an empty server database.
#include "db/DataBaseModule.h"
#include "db/Dictionary.h"
#include "db/Engine.h"
#include "support/PgTestDb.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <set>

namespace {

#define REQUIRE_SERVER()                                                \
    do {                                                                \
        if (!TPgTestDatabase::Available()) GTEST_SKIP() << TPgTestDatabase::kSkipText; \
    } while (0)

TEST(ServerDialect, StatementsAreTranslated) {
    auto keys = [](const std::string& table) -> std::vector<std::string> {
        if (table == "diapindex") return {"counterid", "fileid"};
        if (table == "groupaccess") return {"accesstype", "usergroupid"};
        return {};
    };
    const struct {
        const char* Sqlite;
        const char* Server;
        std::vector<std::string> Params;
    } cases[] = {
        {"SELECT * FROM T WHERE A = :A AND B = :B OR A = :A", "SELECT * FROM T WHERE A = $1 AND B = $2 OR A = $1",
         {":A", ":B"}},
        // Quotes, comments and casts are left alone.
        {"SELECT ':X', \"ParamValues5\".x -- :Y\n FROM \"ParamValues5\" WHERE a::text = :Z",
         "SELECT ':X', \"paramvalues5\".x -- :Y\n FROM \"paramvalues5\" WHERE a::text = $1", {":Z"}},
        {"INSERT OR REPLACE INTO DiapIndex (CounterID, FileID, MinIndex, MaxIndex) VALUES (:C, :F, :Mi, :Ma);",
         "INSERT  INTO DiapIndex (CounterID, FileID, MinIndex, MaxIndex) VALUES ($1, $2, $3, $4) ON CONFLICT "
         "(\"counterid\", \"fileid\") DO UPDATE SET \"minindex\" = EXCLUDED.\"minindex\", \"maxindex\" = "
         "EXCLUDED.\"maxindex\"",
         {":C", ":F", ":Mi", ":Ma"}},
        {"INSERT OR IGNORE INTO GroupAccess (AccessType, UserGroupID) VALUES (:A, :G)",
         "INSERT  INTO GroupAccess (AccessType, UserGroupID) VALUES ($1, $2) ON CONFLICT DO NOTHING", {":A", ":G"}},
        {"UPDATE V SET F = :F WHERE I = :I AND F IS NOT :F AND G IS NOT NULL AND H IS :H",
         "UPDATE V SET F = $1 WHERE I = $2 AND F IS DISTINCT FROM $1 AND G IS NOT NULL AND H IS NOT DISTINCT FROM $3",
         {":F", ":I", ":H"}},
        {"SELECT ifnull(A, 0) FROM T WHERE N LIKE :P", "SELECT coalesce(A, 0) FROM T WHERE N ILIKE $1", {":P"}},
        {"CREATE TABLE \"ParamValues-3\" (ParamID INTEGER NOT NULL, ChangeDateTime DATE, T TIME, N VARCHAR(50), "
         "F CHAR(1) DEFAULT '0', R REAL, DataValue BLOB CHECK (length(DataValue) <= 100), PRIMARY KEY (ParamID)) "
         "WITHOUT ROWID",
         "CREATE TABLE \"paramvalues-3\" (ParamID BIGINT NOT NULL, ChangeDateTime TEXT, T TEXT, N TEXT, "
         "F TEXT DEFAULT '0', R DOUBLE PRECISION, DataValue BYTEA CHECK (length(DataValue) <= 100), PRIMARY KEY "
         "(ParamID)) ",
         {}},
        // Outside a table definition DATE and INTEGER are not touched.
        {"SELECT CAST(x AS INTEGER) FROM T WHERE D = DATE '2024-01-01'",
         "SELECT CAST(x AS INTEGER) FROM T WHERE D = DATE '2024-01-01'", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> params;
        EXPECT_EQ(TranslateForServer(c.Sqlite, params, keys), c.Server) << c.Sqlite;
        EXPECT_EQ(params, c.Params) << c.Sqlite;
    }
    EXPECT_EQ(SplitSqlStatements("SELECT ';'; -- a; b\n SELECT 2;;  "),
              (std::vector<std::string>{"SELECT ';'", " -- a; b\n SELECT 2"}));
}

TEST(ServerDialect, AddressesAreRecognisedAndPasswordsRefused) {
    for (const char* a : {"postgresql://olmar@db.local:5432/olmar", "postgres:///x", "host=db dbname=olmar",
                          "dbname=olmar sslmode=require"})
        EXPECT_TRUE(IsServerAddress(a)) << a;
    for (const char* a : {"/home/u/Database/Olmar.db", "Olmar.db", "postgresql.db"}) EXPECT_FALSE(IsServerAddress(a)) << a;
    EXPECT_EQ(ServerAddressForDisplay("postgresql://u:secret@h/db"), "postgresql://u:***@h/db");
    for (const char* a : {"postgresql://u:secret@127.0.0.1:1/db", "host=127.0.0.1 port=1 password=secret dbname=x"}) {
        try {
            TDatabase db(a);
            ADD_FAILURE() << a;
        } catch (const TDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("PGPASSWORD"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
    }
}

TEST(ServerDatabase, ValuesParametersTransactionsAndCatalogue) {
    REQUIRE_SERVER();
    TPgTestDatabase server;
    TDatabase db(server.Url());
    ASSERT_TRUE(db.IsServer());
    db.Execute("CREATE TABLE T (I INTEGER, R REAL, S VARCHAR(5), D DATE, H TIME, B BLOB, N INTEGER, PRIMARY KEY (I))");
    TStatement ins = db.Prepare("INSERT INTO T VALUES (:I, :R, :S, :D, :H, :B, :N)");
    const std::uint8_t bytes[] = {0, 1, 0xFF, '\\', 'x'};
    const TDateTime moment = EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9);
    const std::string text = "Ольмар ' \"; DROP TABLE T";  // longer than the declared 5: kept whole, as in the file
    ins.BindInt(":I", 5000000000LL).BindFloat(":R", 2.5).BindText(":S", text)
        .BindDate(":D", moment).BindTime(":H", moment).BindBlob(":B", bytes).BindNull(":N");
    EXPECT_EQ(ins.Execute(), 1);
    ins.BindInt(":I", 2).BindBlob(":B", std::span<const std::uint8_t>{});
    EXPECT_EQ(ins.Execute(), 1);

    TStatement sel = db.Prepare("SELECT * FROM T WHERE I = :I");
    sel.BindInt(":I", 5000000000LL);
    ASSERT_TRUE(sel.Step());
    EXPECT_EQ(sel.Int64("i"), 5000000000LL);
    EXPECT_DOUBLE_EQ(sel.Float("R"), 2.5);
    EXPECT_EQ(sel.Text("S"), text);
    EXPECT_DOUBLE_EQ(sel.Date("D"), EncodeDate(2024, 2, 29));
    EXPECT_NEAR(sel.Time("H"), EncodeTime(13, 5, 9), 1e-9);
    EXPECT_EQ(sel.Blob("B"), (TBlob{0, 1, 0xFF, '\\', 'x'}));
    EXPECT_TRUE(sel.IsNull("N"));
    EXPECT_FALSE(sel.Step());
    sel.BindInt(":I", 2);
    ASSERT_TRUE(sel.Step());
    EXPECT_FALSE(sel.IsNull("B")) << "an empty value stays a value";
    EXPECT_TRUE(sel.Blob("B").empty());

    // Sums and counts read as whole numbers; misspelt and missing parameters throw.
    {
        TStatement s = db.Prepare("SELECT count(*), sum(I) FROM T");
        ASSERT_TRUE(s.Step());
        EXPECT_EQ(std::get<std::int64_t>(s.Value(0)), 2);
        EXPECT_EQ(std::get<std::int64_t>(s.Value(1)), 5000000002LL);
    }
    TStatement q = db.Prepare("SELECT * FROM T WHERE I = :I AND S = :S");
    EXPECT_THROW(q.BindInt(":Id", 1), TDatabaseError);
    q.BindInt(":I", 1);
    EXPECT_THROW(q.Step(), TDatabaseError);
    EXPECT_THROW(db.Prepare("DELETE FROM T; DROP TABLE T"), TDatabaseError);

    // Replace keeps one row per key; a key clash is a constraint error.
    TStatement rep = db.Prepare("INSERT OR REPLACE INTO T (I, S) VALUES (:I, :S)");
    rep.BindInt(":I", 2).BindText(":S", "new");
    rep.Execute();
    {
        TStatement s = db.Prepare("SELECT S, count(*) OVER () FROM T WHERE I = 2");
        ASSERT_TRUE(s.Step());
        EXPECT_EQ(s.Text(0), "new");
    }
    try {
        db.Execute("INSERT INTO T (I) VALUES (2)");
        ADD_FAILURE();
    } catch (const TDatabaseError& e) {
        EXPECT_TRUE(e.IsConstraint()) << e.what();
    }

    // Transactions, savepoints, and a failed statement inside a transaction.
    auto count = [&] {
        TStatement s = db.Prepare("SELECT count(*) FROM T");
        s.Step();
        return s.Int(0);
    };
    {
        TTransaction tx(db);
        db.Execute("INSERT INTO T (I) VALUES (10)");
    }
    EXPECT_EQ(count(), 2);
    {
        TTransaction tx(db, TTransaction::Mode::Exclusive);
        db.Execute("INSERT INTO T (I) VALUES (11)");
        {
            TTransaction inner(db);
            db.Execute("INSERT INTO T (I) VALUES (12)");
        }
        tx.Commit();
    }
    EXPECT_EQ(count(), 3);
    {
        TTransaction tx(db);
        db.Execute("INSERT INTO T (I) VALUES (13)");
        EXPECT_THROW(db.Execute("INSERT INTO T (I) VALUES (13)"), TDatabaseError);
        EXPECT_THROW(tx.Commit(), TDatabaseError) << "a transaction the server gave up must not report success";
    }
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(count(), 3);

    TTable t(db, "T");
    EXPECT_TRUE(t.Exists());
    EXPECT_TRUE(db.TableExists("t"));
    EXPECT_EQ(t.IndexFieldCount(), 1);
    EXPECT_TRUE(t.HasField("DataValue") == false);
    EXPECT_TRUE(t.HasField("h"));
    t.RenameTo("Other");
    EXPECT_FALSE(db.TableExists("T"));
    EXPECT_EQ(TTable(db, "Other").RecordCount(), 3);
    TTable(db, "Other").Drop();
    EXPECT_TRUE(db.TableNames().empty());
}

TEST(ServerDatabase, EmptyDatabaseGetsEveryTableAndASecondCheckChangesNothing) {
    REQUIRE_SERVER();
    TPgTestDatabase server;
    const TUseDatabaseUrl use(server.Url());
    auto m = std::make_unique<TDataBaseModule>(::testing::TempDir() + "olmar-unused-db-folder");
    ASSERT_TRUE(m->CheckTables()) << m->LastError();
    EXPECT_TRUE(m->Report().Changed());
    TDatabase& db = m->Db();
    EXPECT_EQ(m->FilePath(), server.Url());

    std::set<std::string> expected;
    for (const auto& n : TDataBaseModule::CheckedTableNames()) expected.insert(n);
    expected.insert({"DiapIndex", "ProtocolNumber"});
    std::set<std::string> lowerExpected;
    for (auto n : expected) {
        for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        lowerExpected.insert(n);
    }
    const auto names = db.TableNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), lowerExpected);
    const std::map<std::string, long long> counts = {
        {"UserGroups", 4}, {"Users", 1}, {"GroupAccess", 25}, {"ProtocolNumber", 1},
        {"Params", static_cast<long long>(DictionarySeed().Params.size())},
        {"EnumParamTypes", static_cast<long long>(DictionarySeed().EnumParamTypes.size())}};
    for (const auto& [table, n] : counts) EXPECT_EQ(TTable(db, table).RecordCount(), n) << table;

    m->CreateValueTable(3);
    {
        TTransaction tx(db);
        db.Execute("INSERT INTO Counters (CounterID, CounterName) VALUES (3, 'три')");
        tx.Commit();
    }
    m.reset();
    auto again = std::make_unique<TDataBaseModule>("unused");
    ASSERT_TRUE(again->CheckTables()) << again->LastError();
    EXPECT_FALSE(again->Report().Changed()) << again->Report().Lines().front();
    EXPECT_EQ(again->Db().TotalChanges(), 0);
    EXPECT_EQ(TTable(again->Db(), ValueTableName(3)).IndexFieldCount(), 3);
}


// Read-modify-write steps of several workstations (protocol numbers, new numbers)
// never interleave: writing transactions take turns; one that waits too long is
// reported busy, like a locked file.
TEST(ServerDatabase, WritingTransactionsTakeTurns) {
    REQUIRE_SERVER();
    TPgTestDatabase server;
    {
        TDatabase db(server.Url());
        db.Execute("CREATE TABLE N (V INTEGER); INSERT INTO N VALUES (0)");
    }
    constexpr int kSteps = 40;
    auto worker = [&] {
        TDatabase db(server.Url());
        for (int i = 0; i < kSteps; ++i) {
            TTransaction tx(db);
            TStatement get = db.Prepare("SELECT V FROM N");
            ASSERT_TRUE(get.Step());
            const auto v = get.Int64(0);
            get.Reset();
            db.Prepare("UPDATE N SET V = :V").BindInt(":V", v + 1).Execute();
            tx.Commit();
        }
    };
    std::thread one(worker), two(worker);
    one.join();
    two.join();
    TDatabase a(server.Url()), b(server.Url());
    TStatement total = a.Prepare("SELECT V FROM N");
    ASSERT_TRUE(total.Step());
    EXPECT_EQ(total.Int64(0), 2 * kSteps) << "no update lost";

    TTransaction holding(a);
    b.Execute("SET lock_timeout = '200ms'");
    try {
        TTransaction waiting(b);
        ADD_FAILURE() << "the second writer did not wait";
    } catch (const TDatabaseError& e) {
        EXPECT_TRUE(e.IsBusy()) << e.what();
    }
    EXPECT_FALSE(b.InTransaction());
    TTransaction reading(b, TTransaction::Mode::Deferred);  // readers never wait
    TStatement read = b.Prepare("SELECT V FROM N");
    EXPECT_TRUE(read.Step());
}

}  // namespace
