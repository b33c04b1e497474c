// The query window's cursor on the local file and on a server: a statement runs once,
// the count shown is what it really gave (rows of a query, rows changed by a
// statement without a result set, rows a changing statement returned), the grid is
// handed the rows a page at a time, and a transaction left open is taken back.
#include "db/DataBaseModule.h"
#include "editor/QueryCursor.h"
#include "support/PgTestDb.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

using namespace editor;

class QueryCursorTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            if (!TPgTestDatabase::Available()) GTEST_SKIP() << TPgTestDatabase::kSkipText;
            server = std::make_unique<TPgTestDatabase>();
            useServer = std::make_unique<TUseDatabaseUrl>(server->Url());
        }
        module = std::make_unique<TDataBaseModule>(home.Dir() + "Database");
        ASSERT_TRUE(module->CheckTables()) << module->LastError();
        Db().Execute("CREATE TABLE Scratch (N INTEGER)");
    }
    TDatabase& Db() { return module->Db(); }
    long long Count(const std::string& sql) {
        TStatement q = Db().Prepare(sql);
        return q.Step() ? q.Int64(0) : -1;
    }

    std::unique_ptr<TPgTestDatabase> server;
    std::unique_ptr<TUseDatabaseUrl> useServer;
    TempHome home;
    std::unique_ptr<TDataBaseModule> module;
};

TEST_P(QueryCursorTest, RunsOnceAndCountsWhatItGave) {
    TQueryCursor cursor;
    // A query: all rows counted, the first page shown, the rest as the grid asks.
    const long long params = Count("SELECT COUNT(*) FROM Params");
    ASSERT_GT(params, TQueryCursor::kPageRows);
    ASSERT_EQ(cursor.Open(Db(), "SELECT ParamID, ParamName FROM Params"), std::nullopt);
    EXPECT_TRUE(cursor.IsOpen());
    EXPECT_FALSE(cursor.IsChange());
    EXPECT_EQ(cursor.RowCount(), params);
    EXPECT_EQ(static_cast<long long>(cursor.Rows().size()), params);
    EXPECT_EQ(cursor.Shown(), TQueryCursor::kPageRows);
    EXPECT_EQ(cursor.Columns().size(), 2u);
    while (cursor.CanFetchMore()) cursor.FetchMore(TQueryCursor::kPageRows);
    EXPECT_EQ(cursor.Shown(), params);
    EXPECT_FALSE(cursor.Truncated());

    // A changing statement without a result set runs once: the rows it changed.
    ASSERT_EQ(cursor.Open(Db(), "INSERT INTO Scratch (N) VALUES (1), (2), (3)"), std::nullopt);
    EXPECT_TRUE(cursor.IsChange());
    EXPECT_FALSE(cursor.IsOpen());
    EXPECT_EQ(cursor.ChangedRows(), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Scratch"), 3);
    ASSERT_EQ(cursor.Open(Db(), "UPDATE Scratch SET N = N + 10 WHERE N >= 2"), std::nullopt);
    EXPECT_EQ(cursor.ChangedRows(), 2);
    EXPECT_EQ(Count("SELECT SUM(N) FROM Scratch"), 1 + 12 + 13);  // once, not twice

    // An engine error leaves nothing open.
    EXPECT_TRUE(cursor.Open(Db(), "SELECT * FROM NoSuchTable"));
    EXPECT_FALSE(cursor.IsOpen() || cursor.IsChange());
    EXPECT_EQ(cursor.RowCount(), 0);

    // A transaction begun in the window would hold off the value writer: taken back.
    EXPECT_EQ(cursor.Open(Db(), "BEGIN"),
              std::optional<std::string>("Управление транзакциями в окне запроса недоступно: транзакция отменена"));
    EXPECT_FALSE(Db().InTransaction());
}

// A changing statement that returns rows (a server's RETURNING) changes the database
// once and shows the rows it returned; it used to run once more to be counted.
TEST_P(QueryCursorTest, ChangingStatementWithRowsRunsOnce) {
    if (!GetParam()) GTEST_SKIP() << "the local engine's SQL has no RETURNING";
    TQueryCursor cursor;
    ASSERT_EQ(cursor.Open(Db(), "INSERT INTO Scratch (N) VALUES (1), (2), (3) RETURNING N"), std::nullopt);
    EXPECT_EQ(cursor.RowCount(), 3);
    EXPECT_EQ(cursor.Shown(), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Scratch"), 3);
    ASSERT_EQ(cursor.Open(Db(), "DELETE FROM Scratch WHERE N >= 2 RETURNING N"), std::nullopt);
    EXPECT_EQ(cursor.RowCount(), 2);
    ASSERT_EQ(cursor.Rows().size(), 2u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Scratch"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryCursorTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Server" : "LocalFile"; });

}  // namespace
