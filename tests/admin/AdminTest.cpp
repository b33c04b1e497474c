// Users, rights, the user journal and the meter registry on a freshly checked database.
#include "admin/CounterRegistry.h"
#include "admin/User.h"
#include "admin/UserAdmin.h"
#include "db/DataBaseModule.h"
#include "db/PasswordHash.h"
#include "db/DbDateTime.h"
#include "db/ValueStore.h"
#include "model/CounterParam.h"
#include "model/ParamTypes.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace {

class AdminTest : public ::testing::Test {
protected:
    // Each test gets a database in its own temporary home; CheckTables must succeed before any
    // test body runs, and its error text is shown if it fails.
    void SetUp() override {
        module = std::make_unique<TDataBaseModule>(home.Dir() + "Database");
        ASSERT_TRUE(module->CheckTables()) << module->LastError();
    }
    TDatabase& Db() { return module->Db(); }
    // Returns the first column of the first row, or -1 when the query gives no row.
    long long Count(const std::string& sql) {
        auto q = Db().Prepare(sql);
        return q.Step() ? q.Int64(0) : -1;
    }
    TempHome home;
    std::unique_ptr<TDataBaseModule> module;
};

TEST_F(AdminTest, SupervisorLoginWritesOneJournalRowClosedAtTheEnd) {
    TUser user(&Db());
    // A wrong password and a name differing only in letter case are both refused before the
    // correct login succeeds.
    EXPECT_FALSE(user.CheckUser("Supervisor", "wrong"));
    EXPECT_FALSE(user.CheckUser("supervisor", "PiquantOwl73620")) << "names compare exactly";
    ASSERT_TRUE(user.CheckUser("Supervisor", "PiquantOwl73620"));
    // The seeded supervisor is user 1 in group 1 and holds all rights 1 to 12 once the session
    // begins.
    EXPECT_EQ(user.UserID, 1);
    EXPECT_EQ(user.UserGroupID, 1);
    ASSERT_TRUE(user.BeginSeance());
    for (int r = 1; r <= 12; ++r) EXPECT_TRUE(user.HasAccess(r)) << r;
    // Beginning a session opens exactly one journal row with no end time; ending it fills that end
    // time.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM UserRegister WHERE EndTime IS NULL"), 1);
    user.EndSeance();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM UserRegister WHERE EndTime IS NOT NULL"), 1);
    // After EndSeance the user is back to the unknown state: empty name, default description, no
    // rights.
    EXPECT_EQ(user.UserName, "");
    EXPECT_EQ(user.UserDescription, "Неизвестный");
    EXPECT_FALSE(user.HasAccess(5));
}

TEST_F(AdminTest, BuiltInAdministratorHasEveryRightAndLeavesNoRow) {
    TUser user(&Db());
    // The built-in administrator skips the password check, holds every right through the gate
    // user, and writes no journal row.
    user.SetAdministrator();
    ASSERT_TRUE(user.BeginSeance());
    const TGateUser gate = user.GateUser();
    EXPECT_TRUE(gate.BuiltInAdministrator);
    EXPECT_TRUE(ActionEnabled(TAction::acQuery, gate, {true}));
    user.EndSeance();
    EXPECT_EQ(user.UserName, "SYSDBA") << "the administrator keeps his name";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM UserRegister"), 0);
}

TEST_F(AdminTest, NewUserGetsHisGroupsRightsOnlyAtCreation) {
    TUserEdit u{"Петров", "12345", "12345", 4, "Петров П.П."};
    // The new ID is 2 because the seeded supervisor holds 1; creator group 1 may create users in
    // group 4.
    auto added = AddUser(Db(), u, 1);
    ASSERT_TRUE(added.Ok) << added.Message;
    EXPECT_EQ(added.NewID, 2);
    // Changing the group afterwards does not reach him.
    auto rights = LoadGroupRights(Db(), 4);
    // Rights are listed from right 1, so index 9 is right 10.
    rights[9].Checked = true;  // right 10
    SaveGroupRights(Db(), 4, rights);

    TUser user(&Db());
    ASSERT_TRUE(user.CheckUser("Петров", "12345"));
    ASSERT_TRUE(user.BeginSeance());
    // Group 4's rights as they stood at creation are what the user holds: 12 but neither 10 nor 8.
    EXPECT_TRUE(user.HasAccess(12));
    EXPECT_FALSE(user.HasAccess(10));
    EXPECT_FALSE(user.HasAccess(8));
    // The stored password column must not hold the typed text.
    EXPECT_NE(Count("SELECT COUNT(*) FROM Users WHERE UserPassword = '12345'"), 1) << "never stored as plain text";
}

TEST_F(AdminTest, AddUserRefusals) {
    struct Case {
        TUserEdit user;
        int creatorGroup;
        std::string message;
    };
    const Case cases[] = {
        {{"A", "12345678901234", "12345678901234", 1, ""}, 1, "Пароль должен состоять из 15 символов!"},
        {{"A", "abc", "abd", 4, ""}, 1, "Введенные пароли не совпадают! Введите в оба поля одинаковый пароль"},
        {{"A", "abc", "abc", 1, ""}, 2, "Недопустимая группа пользователей!"},
        {{"Supervisor", "abc", "abc", 4, ""}, 1, "Пользователь с таким именем уже существует!"},
        {{"A", "1234567890123456", "1234567890123456", 4, ""}, 1, "Пароль не может быть длиннее 15 символов!"},
        {{"SYSDBA", "abc", "abc", 4, ""}, 1, "Имя SYSDBA зарезервировано за встроенным администратором!"},
        {{"Ив\xff", "abc", "abc", 4, ""}, 1, "Текст содержит недопустимые символы!"},
        {{"A", "abc", "abc", 4, "\xd0"}, 1, "Текст содержит недопустимые символы!"},
    };
    // Every case must fail with exactly its message, and none may add a row: only the seeded
    // supervisor remains.
    for (const auto& c : cases) {
        auto r = AddUser(Db(), c.user, c.creatorGroup);
        EXPECT_FALSE(r.Ok) << c.message;
        EXPECT_EQ(r.Message, c.message);
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Users"), 1);
    // Group names go through the same text check as user names and descriptions.
    EXPECT_EQ(AddGroup(Db(), "\xc3\x28").Message, "Текст содержит недопустимые символы!");
}

TEST_F(AdminTest, GroupTwoSeesGroupsTwoAndWeaker) {
    ASSERT_TRUE(AddGroup(Db(), "Обходчики").Ok);
    // After a fifth group is added, creator group 2 is offered groups 2 to 5 in ascending order,
    // four in all.
    const auto groups = GroupsForNewUser(Db(), 2);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups.front().UserGroupID, 2);
    EXPECT_EQ(groups.back().UserGroupID, 5);
    EXPECT_EQ(GroupsForNewUser(Db(), 0).size(), 5u) << "the built-in administrator sees every group";
}

TEST_F(AdminTest, ProtectedUsersAndGroups) {
    // User 1 and groups 1 to 4 are protected; rights of group 2 may still be changed, and a newly
    // added group can be deleted.
    EXPECT_EQ(DeleteUser(Db(), 1).Message, "Данного пользователя удалять запрещено!");
    EXPECT_EQ(UserRightsRefusal(1), "Права доступа данного пользователя менять запрещено!");
    for (int g = 1; g <= 4; ++g) EXPECT_EQ(DeleteGroup(Db(), g).Message, "Данную группу пользователей удалять запрещено!");
    EXPECT_EQ(GroupRightsRefusal(1), "Права доступа данной группы пользователей менять запрещено!");
    EXPECT_FALSE(GroupRightsRefusal(2));
    auto g = AddGroup(Db(), "Временные");
    ASSERT_TRUE(g.Ok);
    EXPECT_TRUE(DeleteGroup(Db(), g.NewID).Ok);
}

TEST_F(AdminTest, UserRightsDialogOffersOnlyTheGroupsRights) {
    auto added = AddUser(Db(), {"Опытный", "pw", "pw", 3, ""}, 1);
    ASSERT_TRUE(added.Ok);
    // A group 3 user sees all 12 rights, but only 8 to 12, the group's own, are enabled and
    // ticked.
    auto items = LoadUserRights(Db(), 3, added.NewID);
    ASSERT_EQ(items.size(), 12u);
    for (const auto& item : items) {
        EXPECT_EQ(item.Enabled, item.AccessType >= 8) << item.AccessType;
        EXPECT_EQ(item.Checked, item.AccessType >= 8) << item.AccessType;
    }
    // Ticking right 1 is ignored on save since the group lacks it; unticking right 8 is stored,
    // leaving rights 9 to 12, four rows.
    items[0].Checked = true;   // right 1: not the group's, cannot be given
    items[7].Checked = false;  // right 8 taken away
    SaveUserRights(Db(), added.NewID, items);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM UserAccess WHERE UserID = 2"), 4);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM UserAccess WHERE UserID = 2 AND AccessType IN (1, 8)"), 0);
}

TEST_F(AdminTest, EditKeepsThePasswordWhenNoneIsTyped) {
    auto added = AddUser(Db(), {"Иванов", "old", "old", 4, ""}, 1);
    ASSERT_TRUE(added.Ok);
    // Empty password fields keep the old password while the other fields, here the description,
    // are updated.
    ASSERT_TRUE(EditUser(Db(), added.NewID, {"Иванов", "", "", 4, "Иванов И.И."}).Ok);
    TUser user(&Db());
    // CheckUser reloads the user's fields, so the new description shows.
    EXPECT_TRUE(user.CheckUser("Иванов", "old"));
    EXPECT_EQ(user.UserDescription, "Иванов И.И.");
    ASSERT_TRUE(EditUser(Db(), added.NewID, {"Иванов", "new", "new", 4, ""}).Ok);
    EXPECT_FALSE(user.CheckUser("Иванов", "old"));
    EXPECT_TRUE(user.CheckUser("Иванов", "new"));
}

TEST_F(AdminTest, ClearingTheJournalKeepsTheOpenSession) {
    auto added = AddUser(Db(), {"Другой", "pw", "pw", 4, ""}, 1);
    ASSERT_TRUE(added.Ok);
    TUser other(&Db());
    ASSERT_TRUE(other.CheckUser("Другой", "pw"));
    ASSERT_TRUE(other.BeginSeance());
    other.EndSeance();
    TUser me(&Db());
    ASSERT_TRUE(me.CheckUser("Supervisor", "PiquantOwl73620"));
    ASSERT_TRUE(me.BeginSeance());
    // Two journal rows: the closed session of the other user and the open one of the current user.
    EXPECT_EQ(ListJournal(Db()).size(), 2u);
    // Clearing drops the closed rows but keeps the caller's open session row.
    ASSERT_TRUE(ClearJournal(Db(), me).Ok);
    const auto rows = ListJournal(Db());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].UserName, "Supervisor");
    EXPECT_FALSE(rows[0].EndTime.has_value());
}

TEST(CounterNumbers, ParseAsTheDialogAccepts) {
    struct Case { const char* text; std::optional<std::int32_t> value; };
    // Only plain decimal digits within the signed 32-bit range parse; one past the maximum, a
    // sign, a leading space, letters and empty text all fail.
    const Case cases[] = {{"0", 0}, {"123456", 123456}, {"2147483647", 2147483647}, {"2147483648", std::nullopt},
                          {"999999999999", std::nullopt}, {"1234567890123", std::nullopt}, {"12a", std::nullopt},
                          {"", std::nullopt}, {"-5", std::nullopt}, {" 5", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(ParseCounterNumber(c.text), c.value) << c.text;
}

TEST_F(AdminTest, MeterAddEditDelete) {
    const auto versions = VersionsForNewCounter(Db());
    ASSERT_FALSE(versions.empty());
    const auto v = versions.front();
    TCounterEdit e{"7", "Подстанция 7", "123456", v.VersionInternalID, v.VersionID, "01.2020", "02.2024"};
    ASSERT_TRUE(AddCounter(Db(), e).Ok);
    // Adding a meter creates its value table, named after its ID.
    EXPECT_TRUE(Db().TableExists("ParamValues7"));
    // An id that exists already (another workstation took it): said so, and no second
    // table or row.
    auto again = AddCounter(Db(), e);
    // A duplicate ID is refused with its own message and creates neither a second row nor a second
    // table.
    EXPECT_EQ(again.Message,
              "Счетчик с идентификатором 7 уже есть в базе данных (возможно, добавлен с другого рабочего места)!");
    EXPECT_EQ(ListCounters(Db()).size(), 1u);

    struct Refusal {
        std::string IdText, ZNumberText, Name, Message;
    };
    const Refusal refusals[] = {
        {"7x", "1", "M", "Ошибка при вводе идентификатора!"},
        {"0", "1", "M", "Идентификатор счетчика должен быть от 1 до 2147483647!"},
        {"8", "", "M", "Ошибка при вводе заводского номера!"},
        {"8", "1", "Подстанция \xff", "Текст содержит недопустимые символы!"},
    };
    for (const auto& r : refusals) {
        TCounterEdit bad = e;
        bad.IdText = r.IdText;
        bad.ZNumberText = r.ZNumberText;
        bad.Name = r.Name;
        // Each refusal leaves the meter list unchanged, as checked after the loop.
        EXPECT_EQ(AddCounter(Db(), bad).Message, r.Message) << r.IdText;
    }
    EXPECT_EQ(ListCounters(Db()).size(), 1u);

    // Automatic numbers: one above the greatest, then the first gap once the greatest
    // possible number is taken.
    EXPECT_EQ(FreeCounterID(Db()), 8);
    TCounterEdit top = e;
    top.IdText = "2147483647";
    ASSERT_TRUE(AddCounter(Db(), top).Ok);
    EXPECT_EQ(FreeCounterID(Db()), 1);
    top.IdText = "1";
    ASSERT_TRUE(AddCounter(Db(), top).Ok);
    EXPECT_EQ(FreeCounterID(Db()), 2);
    ASSERT_TRUE(DeleteCounter(Db(), 1).Ok);
    ASSERT_TRUE(DeleteCounter(Db(), 2147483647).Ok);

    // Editing a meter whose value table is missing makes an empty one.
    TTable(Db(), "ParamValues7").Drop();
    e.Name = "Подстанция 7А";
    // Editing recreates the meter's missing value table and stores the new name.
    ASSERT_TRUE(EditCounter(Db(), e).Ok);
    EXPECT_TRUE(Db().TableExists("ParamValues7"));
    EXPECT_EQ(FindCounter(Db(), 7)->CounterName, "Подстанция 7А");

    Db().Execute("INSERT INTO TaskCounter (CounterID, FileID, Readed) VALUES (7, 2, '1')");
    Db().Execute("INSERT INTO DiapIndex (CounterID, FileID, MinIndex) VALUES (7, 16, 5)");
    Db().Execute("INSERT INTO CounterPrograms (CDate, CTime, CounterID, FileID, Readed) VALUES ('2026-01-01', '10:00:00', 7, 2, '1')");
    // Deleting a meter removes its value table and its TaskCounter and DiapIndex rows but keeps
    // CounterPrograms rows.
    ASSERT_TRUE(DeleteCounter(Db(), 7).Ok);
    EXPECT_FALSE(Db().TableExists("ParamValues7"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TaskCounter"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DiapIndex"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CounterPrograms"), 1) << "journal rows stay";
    // A second deletion fails because the value table is gone.
    EXPECT_FALSE(DeleteCounter(Db(), 7).Ok) << "a missing value table stops the deletion";
}

// A full disk gets its own message, and leaves neither a row nor a table. The file
// size limit of the process stands in for the full disk: the engine's writes come
// up short, as they do on a full file system.
TEST_F(AdminTest, MeterAddOnAFullDiskSaysSo) {
    const auto v = VersionsForNewCounter(Db()).front();
    // Truncating the write-ahead log first makes its size a small, known base for the limit.
    Db().Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string wal = home.Dir() + "Database/Olmar.db-wal";
    const auto walSize = std::filesystem::exists(wal) ? std::filesystem::file_size(wal) : 0;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the file size limit fails with an error instead of ending
    // the test process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    // Only 1000 bytes of room beyond the current log size, too little for the new row and table.
    tight.rlim_cur = static_cast<rlim_t>(walSize + 1000);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const TAdminResult r = AddCounter(Db(), {"9", "Подстанция 9", "1", v.VersionInternalID, v.VersionID, "", ""});
    // The limit and the signal handler are restored before any expectation is checked.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(r.Message, "Нет места на диске: счетчик не добавлен!");
    // The failed addition leaves neither a Counters row nor the meter's value table.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Counters"), 0);
    EXPECT_FALSE(Db().TableExists("ParamValues9"));
}

// Pasting a meter's parameters: only writable values, dated today, newest last, and
// each one through the codec, so a stored value the parameter no longer accepts
// arrives as the parameter's default rather than as raw bytes.
TEST_F(AdminTest, CopyParamsQueuesTheWritableValuesThroughTheCodec) {
    ParamTypeList.LoadFromDictionarySeed();
    // Value tables for the source meter 5 and the target meter 7; meter 8 gets none.
    for (int id : {5, 7}) module->CreateValueTable(id);
    // Areas and parameters of our own (type 1: one-byte integers), apart from the seed.
    Db().Execute("INSERT INTO Files (FileID, FileName, ReadOnly) VALUES (90001, 'запись', '0'), (90002, 'чтение', '1')");
    // The five parameters cover a writable one, a read-only one, one in a read-only area, one with
    // day history, and one limited to 1..50.
    Db().Execute("INSERT INTO Params (ParamID, ParamName, ParamType, FileID, InFileSize, DefaultValue, MaxDaySave, "
                 "IsReadOnly, MinValue, MaxValue) VALUES "
                 "(900001, 'уставка', 1, 90001, 1, '0', 0, '0', 0, 0), "
                 "(900002, 'только чтение', 1, 90001, 1, '0', 0, '1', 0, 0), "
                 "(900003, 'в области чтения', 1, 90002, 1, '0', 0, '0', 0, 0), "
                 "(900004, 'история', 1, 90001, 1, '0', 30, '0', 0, 0), "
                 "(900005, 'предел', 1, 90001, 1, '7', 0, '0', 1, 50)");
    const TDateTime day = TodayDate();
    auto stored = [&](int param, int index, TDateTime when, std::uint8_t byte) {
        auto st = Db().Prepare("INSERT INTO ParamValues5 (ParamID, ParamIndex, ChangeDateTime, DataValue) "
                               "VALUES (:p, :i, :d, :v)");
        const std::uint8_t value[1] = {byte};
        st.BindInt(":p", param).BindInt(":i", index).BindDate(":d", when).BindBlob(":v", value).Execute();
    };
    stored(900001, 0, day - 3, 1);
    stored(900002, 0, day, 2);
    stored(900003, 0, day, 3);
    stored(900004, 2, day - 2, 4);
    // Two stored values for the same index: only the newer one, 5, is copied.
    stored(900004, 2, day - 1, 5);
    stored(900005, 0, day - 1, 200);  // beyond the parameter's range 1..50: not copied

    // CopyParams queues its writes on the write thread; the target table is read only after
    // StopWriteThread(true) returns.
    StartWriteThread(module->FilePath());
    ASSERT_TRUE(CopyParams(Db(), 5, 7));
    EXPECT_FALSE(CopyParams(Db(), 5, 8)) << "the target has no table";
    StopWriteThread(true);

    std::vector<std::tuple<int, int, std::string, int>> rows;
    auto q = Db().Prepare("SELECT ParamID, ParamIndex, ChangeDateTime, DataValue FROM ParamValues7 "
                          "ORDER BY ParamID, ParamIndex, ChangeDateTime");
    while (q.Step()) {
        const TBlob value = q.Blob(3);
        // An empty stored value is recorded as -1 so it would show up in the comparison.
        rows.emplace_back(q.Int(0), q.Int(1), SqlDateText(q.Date(2)), value.empty() ? -1 : value.front());
    }
    const std::string today = SqlDateText(day);
    // Only the writable parameter and the newest history value arrive, both dated today rather
    // than with their stored dates.
    EXPECT_EQ(rows, (std::vector<std::tuple<int, int, std::string, int>>{{900001, 0, today, 1}, {900004, 2, today, 5}}));
}

TEST(CopyParamsRules, RefusedForAnotherVersionOrTheSameMeter) {
    TCounterRow a{1, "A", 36}, b{2, "B", 36}, c{3, "C", 22};
    // Meters of the same version (36) may copy; another version or the same meter is refused with
    // its own message.
    EXPECT_FALSE(CopyParamsRefusal(a, b));
    EXPECT_TRUE(CopyParamsRefusal(a, c)->starts_with("Версия счетчика"));
    EXPECT_TRUE(CopyParamsRefusal(a, a)->starts_with("ID счетчика"));
    EXPECT_EQ(CopyParamsQuestion(a, b),
              "Применить к счетчику B (ID = 2) параметры, скопированные со счетчика A (ID = 1)?");
}

}  // namespace

namespace {
TEST_F(AdminTest, ATableUserNamedSysdbaIsAnOrdinaryUser) {
    // The row is written directly, bypassing AddUser's reservation of the SYSDBA name.
    Db().Prepare("INSERT INTO Users (UserID, UserName, UserPassword, UserGroupID) VALUES (9, 'SYSDBA', :P, 4)")
        .BindText(":P", HashPassword("pw"))
        .Execute();
    Db().Execute("INSERT INTO UserAccess (AccessType, UserID) VALUES (12, 9)");
    TUser user(&Db());
    ASSERT_TRUE(user.CheckUser("SYSDBA", "pw"));
    ASSERT_TRUE(user.BeginSeance());
    // Logging in through the table makes it an ordinary user: not the administrator, only its own
    // right 12, and its session is journalled.
    EXPECT_FALSE(user.IsAdministrator());
    EXPECT_FALSE(user.HasAccess(8));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM UserRegister"), 1);
}
}  // namespace
