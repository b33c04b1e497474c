// Moving a local database to a server: an office's thousands of value tables go over
// although the server's lock table could not hold them in one transaction, and a move
// that fails half-way leaves the server empty, as it says.
#include "db/Database.h"
#include "db/Migrate.h"
#include "support/PgTestDb.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A local file of `count` tables named T00000, T00001 ... with a key and a binary
// column, as the value tables have, one row each.
void MakeTables(TDatabase& file, int count) {
    TTransaction tx(file);
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "T%05d", i);
        file.Execute(std::string("CREATE TABLE ") + name + " (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER, D BLOB)");
        file.Execute(std::string("INSERT INTO ") + name + " VALUES (1, " + std::to_string(i) + ", X'C8')");
    }
    tx.Commit();
}

}  // namespace

// Each new table holds four locks (the table, its key, its large-value table and that
// one's key) until its transaction ends; the test server's lock table holds a few
// thousand.
TEST(Migrate, MoreTablesThanTheServerCanLockInOneTransactionGoOver) {
    if (!TPgTestDatabase::Available()) GTEST_SKIP() << TPgTestDatabase::kSkipText;
    TPgTestDatabase server;
    TempHome home;
    TDatabase file(home.File("Olmar.db"));
    MakeTables(file, 4500);
    TDatabase target(server.Url());
    const TMigrateResult r = MigrateDatabase(file, target);
    ASSERT_TRUE(r.Ok) << r.Error;
    ASSERT_EQ(r.Tables.size(), 4500u);
    EXPECT_EQ(r.Tables.back().TargetRows, 1);
    TStatement st = target.Prepare("SELECT V FROM T04499");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Int64(0), 4499);
}

// The last table holds text the server refuses, after two batches were committed: what
// they made is dropped again, and a second move into the server is not refused as
// "not empty".
TEST(Migrate, AMoveThatFailsHalfWayLeavesTheServerEmpty) {
    if (!TPgTestDatabase::Available()) GTEST_SKIP() << TPgTestDatabase::kSkipText;
    TPgTestDatabase server;
    TempHome home;
    TDatabase file(home.File("Olmar.db"));
    MakeTables(file, 450);
    file.Execute("CREATE TABLE Z (ID INTEGER NOT NULL PRIMARY KEY, Name VARCHAR(20))");
    file.Execute("INSERT INTO Z VALUES (1, CAST(X'C8FF00' AS TEXT))");  // no UTF-8
    TDatabase target(server.Url());
    TMigrateResult r = MigrateDatabase(file, target);
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find("база данных на сервере оставлена пустой"), std::string::npos) << r.Error;
    EXPECT_TRUE(target.TableNames().empty()) << target.TableNames().size() << " tables left";

    file.Execute("DELETE FROM Z");
    r = MigrateDatabase(file, target);
    EXPECT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Tables.size(), 451u);
}
