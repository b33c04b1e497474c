/*
 * Manages users, user groups, their access rights and the users' work journal, turning dialog
 * input into checked SQL changes. New users and groups take the greatest existing id plus one
 * inside a transaction, and a new user starts with a copy of its group's rights. Rights are
 * handled as a TRightItem list built from AccessTypes, ticked from GroupAccess and UserAccess, and
 * written back item by item by SaveRights. User 1 and groups up to 4 are guarded by refusal
 * functions, which the delete functions consult before touching the database.
 */
#include "admin/UserAdmin.h"

#include "admin/User.h"
#include "db/PasswordHash.h"
#include "shell/Text.h"

namespace {

constexpr const char* kPasswordsDiffer = "Введенные пароли не совпадают! Введите в оба поля одинаковый пароль";

// Same counting as in the meter registry: every byte except UTF-8 continuation bytes, so the
// limits are in characters.
std::size_t Utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Checks run in order and the first failure is returned. With passwordRequired false an empty
// password passes, and EditUser takes that as keeping the stored one. The confirmation must still
// equal the password, so both empty also pass.
std::optional<TAdminResult> CheckUserTexts(const TUserEdit& user, bool passwordRequired) {
    // Bytes that are no text would be stored as they are and shown as garbage everywhere.
    if (!text::IsValidUtf8(user.Name) || !text::IsValidUtf8(user.Description) || !text::IsValidUtf8(user.Password))
        return TAdminResult::Failure("Текст содержит недопустимые символы!", TAdminResult::Field::Name);
    if (user.Name.empty() || Utf8Length(user.Name) > kUserNameMax)
        return TAdminResult::Failure("Имя пользователя должно содержать от 1 до 50 символов!",
                                     TAdminResult::Field::Name);
    // Exact byte comparison: another case or spelling of the reserved name is not caught here.
    if (user.Name == TUser::kBuiltInName)
        return TAdminResult::Failure("Имя SYSDBA зарезервировано за встроенным администратором!",
                                     TAdminResult::Field::Name);
    if (passwordRequired && user.Password.empty())
        return TAdminResult::Failure("Введите пароль!", TAdminResult::Field::Password);
    if (user.Password != user.Confirmation)
        return TAdminResult::Failure(kPasswordsDiffer, TAdminResult::Field::Password);
    if (Utf8Length(user.Password) > kUserPasswordMax)
        return TAdminResult::Failure("Пароль не может быть длиннее 15 символов!", TAdminResult::Field::Password);
    if (Utf8Length(user.Description) > kUserDescriptionMax)
        return TAdminResult::Failure("ФИО пользователя не может быть длиннее 15 символов!");
    return std::nullopt;
}

// Counts users with this name other than exceptID. AddUser passes 0, which excludes nobody unless
// a user has id 0. EditUser passes the edited user, so keeping one's own name is allowed.
bool NameTaken(TDatabase& db, const std::string& name, std::int32_t exceptID) {
    auto q = db.Prepare("SELECT COUNT(*) FROM Users WHERE UserName = :UserName AND UserID <> :UserID");
    q.BindText(":UserName", name).BindInt(":UserID", exceptID);
    return q.Step() && q.Int(0) > 0;
}

// Every right starts neither enabled nor checked; the load functions raise the flags afterwards.
std::vector<TRightItem> AllRights(TDatabase& db) {
    std::vector<TRightItem> items;
    auto q = db.Prepare("SELECT AccessType, AccessName FROM AccessTypes ORDER BY AccessType");
    while (q.Step()) items.push_back({q.Int(0), q.Text(1), false, false});
    return items;
}

// Places a right at AccessType minus one, so it lines up only while AccessTypes holds 1..n without
// gaps. AccessType 3 sets items[2], while 0 or a value above the list size is ignored. Flags are
// only ever raised, never cleared.
void Tick(std::vector<TRightItem>& items, std::int32_t accessType, bool enable, bool check) {
    if (accessType < 1 || static_cast<std::size_t>(accessType) > items.size()) return;
    auto& item = items[static_cast<std::size_t>(accessType - 1)];
    if (enable) item.Enabled = true;
    if (check) item.Checked = true;
}

// `table` and `ownerColumn` are the program's own names (GroupAccess/UserGroupID,
// UserAccess/UserID), never text from a user.
void SaveRights(TDatabase& db, const std::string& table, const std::string& ownerColumn, std::int32_t owner,
                const std::vector<TRightItem>& items) {
    // A checked item inserts its row and an unchecked one deletes it; INSERT OR IGNORE makes
    // checking an already granted right do nothing. Items not enabled keep whatever the table
    // holds.
    const std::string insert =
        "INSERT OR IGNORE INTO " + table + " (AccessType, " + ownerColumn + ") VALUES (:AccessType, :Owner)";
    const std::string remove = "DELETE FROM " + table + " WHERE (AccessType = :AccessType) AND (" + ownerColumn + " = :Owner)";
    for (const auto& item : items) {
        if (!item.Enabled) continue;
        // Each item is its own statement outside any transaction, and a failure is not reported to
        // the caller.
        try {
            db.Prepare(item.Checked ? insert : remove).BindInt(":AccessType", item.AccessType).BindInt(":Owner", owner).Execute();
        } catch (const TDatabaseError&) {
            // One line failing does not stop the others.
        }
    }
}

}  // namespace

// The LEFT JOIN keeps users whose group row is missing.
std::vector<TUserListRow> ListUsers(TDatabase& db) {
    std::vector<TUserListRow> rows;
    auto q = db.Prepare(
        "SELECT Users.UserID, Users.UserName, Users.UserGroupID, UserGroups.UserGroupName, Users.UserDescription "
        "FROM Users LEFT JOIN UserGroups ON UserGroups.UserGroupID = Users.UserGroupID ORDER BY Users.UserID");
    while (q.Step()) rows.push_back({q.Int(0), q.Text(1), q.Int(2), q.Text(3), q.Text(4)});
    return rows;
}

std::vector<TGroupRow> ListGroups(TDatabase& db) {
    std::vector<TGroupRow> rows;
    auto q = db.Prepare("SELECT UserGroupID, UserGroupName FROM UserGroups ORDER BY UserGroupID");
    while (q.Step()) rows.push_back({q.Int(0), q.Text(1)});
    return rows;
}

// Offers the creator's own group and every group with a greater id: a creator in group 2 sees 2, 3
// and upward.
std::vector<TGroupRow> GroupsForNewUser(TDatabase& db, std::int32_t ownGroupID) {
    std::vector<TGroupRow> rows;
    auto q = db.Prepare(
        "SELECT UserGroupID, UserGroupName FROM UserGroups WHERE UserGroups.UserGroupID >= :UserGroupID "
        "ORDER BY UserGroupID");
    q.BindInt(":UserGroupID", ownGroupID);
    while (q.Step()) rows.push_back({q.Int(0), q.Text(1)});
    return rows;
}

// Texts are checked first, then the group against GroupsForNewUser, so a creator cannot place a
// user in a group with a smaller id than its own.
TAdminResult AddUser(TDatabase& db, const TUserEdit& user, std::int32_t creatorGroupID) {
    if (auto refused = CheckUserTexts(user, true)) return *refused;
    try {
        bool allowed = false;
        for (const auto& g : GroupsForNewUser(db, creatorGroupID)) allowed = allowed || g.UserGroupID == user.UserGroupID;
        if (!allowed) return TAdminResult::Failure("Недопустимая группа пользователей!");
        // Group 1 demands at least kUserPasswordMax characters, and CheckUserTexts allows at most
        // that, so such a password has exactly kUserPasswordMax characters.
        if (user.UserGroupID == 1 && Utf8Length(user.Password) < kUserPasswordMax)
            return TAdminResult::Failure("Пароль должен состоять из " + std::to_string(kUserPasswordMax) + " символов!",
                                         TAdminResult::Field::Password);
        if (NameTaken(db, user.Name, 0))
            return TAdminResult::Failure("Пользователь с таким именем уже существует!", TAdminResult::Field::Name);
        TTransaction tx(db);
        // The id is MAX(UserID) plus one, read inside the transaction: an empty table gives 1, and
        // a greatest id of 7 gives 8.
        std::int32_t id = 1;
        {
            auto q = db.Prepare("SELECT MAX(UserID) FROM Users");
            if (q.Step() && !q.IsNull(0)) id = q.Int(0) + 1;
        }
        // The stored password is HashPassword's result, not the typed text.
        db.Prepare(
              "INSERT INTO Users (UserID, UserName, UserPassword, UserGroupID, UserDescription) "
              "VALUES (:UserID, :UserName, :Password, :UserGroupID, :UserDescription)")
            .BindInt(":UserID", id)
            .BindText(":UserName", user.Name)
            .BindText(":Password", HashPassword(user.Password))
            .BindInt(":UserGroupID", user.UserGroupID)
            .BindText(":UserDescription", user.Description)
            .Execute();
        // The new user starts with a copy of every right its group holds, in the same transaction
        // as the user row.
        db.Prepare(
              "INSERT INTO UserAccess (AccessType, UserID) "
              "SELECT AccessType, :UserID FROM GroupAccess WHERE GroupAccess.UserGroupID = :UserGroupID")
            .BindInt(":UserID", id)
            .BindInt(":UserGroupID", user.UserGroupID)
            .Execute();
        tx.Commit();
        return TAdminResult::Success(id);
    } catch (const std::exception&) {
        return TAdminResult::Failure("Ошибка при добавлении нового пользователя!");
    }
}

// The group is never changed here. An empty password updates only the name and description and
// leaves the stored hash; otherwise the new hash replaces it. Each branch is a single statement,
// so no transaction is opened.
TAdminResult EditUser(TDatabase& db, std::int32_t userID, const TUserEdit& user) {
    if (auto refused = CheckUserTexts(user, false)) return *refused;
    try {
        if (NameTaken(db, user.Name, userID))
            return TAdminResult::Failure("Пользователь с таким именем уже существует!", TAdminResult::Field::Name);
        if (user.Password.empty()) {
            db.Prepare("UPDATE Users SET UserName = :UserName, UserDescription = :UserDescription WHERE UserID = :UserID")
                .BindText(":UserName", user.Name)
                .BindText(":UserDescription", user.Description)
                .BindInt(":UserID", userID)
                .Execute();
        } else {
            db.Prepare(
                  "UPDATE Users SET UserName = :UserName, UserPassword = :Password, UserDescription = :UserDescription "
                  "WHERE UserID = :UserID")
                .BindText(":UserName", user.Name)
                .BindText(":Password", HashPassword(user.Password))
                .BindText(":UserDescription", user.Description)
                .BindInt(":UserID", userID)
                .Execute();
        }
        return TAdminResult::Success(userID);
    } catch (const std::exception&) {
        return TAdminResult::Failure("Ошибка при изменении данных о пользователе!");
    }
}

// The refusal is checked before any database access. The user's rights go before the user row,
// both in one transaction, while the user's UserRegister journal rows stay.
TAdminResult DeleteUser(TDatabase& db, std::int32_t userID) {
    if (auto refusal = UserDeleteRefusal(userID)) return TAdminResult::Failure(*refusal);
    try {
        TTransaction tx(db);
        db.Prepare("DELETE FROM UserAccess WHERE UserID = :UserID").BindInt(":UserID", userID).Execute();
        db.Prepare("DELETE FROM Users WHERE UserID = :UserID").BindInt(":UserID", userID).Execute();
        tx.Commit();
        return TAdminResult::Success();
    } catch (const std::exception&) {
        return TAdminResult::Failure("Ошибка при удалении пользователя!");
    }
}

std::optional<std::string> UserDeleteRefusal(std::int32_t userID) {
    if (userID == 1) return "Данного пользователя удалять запрещено!";
    return std::nullopt;
}

std::optional<std::string> UserRightsRefusal(std::int32_t userID) {
    if (userID == 1) return "Права доступа данного пользователя менять запрещено!";
    return std::nullopt;
}

// The id is MAX(UserGroupID) plus one inside the transaction, or 1 for an empty table. The new
// group gets no GroupAccess rows, so it starts without rights.
TAdminResult AddGroup(TDatabase& db, const std::string& name) {
    if (!text::IsValidUtf8(name))
        return TAdminResult::Failure("Текст содержит недопустимые символы!", TAdminResult::Field::Name);
    if (name.empty() || Utf8Length(name) > kGroupNameMax)
        return TAdminResult::Failure("Имя группы должно содержать от 1 до 50 символов!", TAdminResult::Field::Name);
    try {
        TTransaction tx(db);
        std::int32_t id = 1;
        {
            auto q = db.Prepare("SELECT MAX(UserGroupID) FROM UserGroups");
            if (q.Step() && !q.IsNull(0)) id = q.Int(0) + 1;
        }
        db.Prepare("INSERT INTO UserGroups (UserGroupID, UserGroupName) VALUES (:UserGroupID, :UserGroupName)")
            .BindInt(":UserGroupID", id)
            .BindText(":UserGroupName", name)
            .Execute();
        tx.Commit();
        return TAdminResult::Success(id);
    } catch (const std::exception&) {
        return TAdminResult::Failure("Ошибка при добавлении новой группы пользователей!");
    }
}

TAdminResult EditGroup(TDatabase& db, std::int32_t groupID, const std::string& name) {
    if (!text::IsValidUtf8(name))
        return TAdminResult::Failure("Текст содержит недопустимые символы!", TAdminResult::Field::Name);
    if (name.empty() || Utf8Length(name) > kGroupNameMax)
        return TAdminResult::Failure("Имя группы должно содержать от 1 до 50 символов!", TAdminResult::Field::Name);
    try {
        db.Prepare("UPDATE UserGroups SET UserGroupName = :UserGroupName WHERE UserGroupID = :UserGroupID")
            .BindText(":UserGroupName", name)
            .BindInt(":UserGroupID", groupID)
            .Execute();
        return TAdminResult::Success(groupID);
    } catch (const std::exception&) {
        return TAdminResult::Failure("Ошибка при изменении данных о группе пользователей!");
    }
}

// Groups up to 4 are refused first. The group's rights and its row go in one transaction; Users
// rows that refer to the group are not changed.
TAdminResult DeleteGroup(TDatabase& db, std::int32_t groupID) {
    if (auto refusal = GroupDeleteRefusal(groupID)) return TAdminResult::Failure(*refusal);
    try {
        TTransaction tx(db);
        db.Prepare("DELETE FROM GroupAccess WHERE UserGroupID = :UserGroupID").BindInt(":UserGroupID", groupID).Execute();
        db.Prepare("DELETE FROM UserGroups WHERE UserGroupID = :UserGroupID").BindInt(":UserGroupID", groupID).Execute();
        tx.Commit();
        return TAdminResult::Success();
    } catch (const std::exception&) {
        return TAdminResult::Failure("Ошибка при удалении группы пользователей!");
    }
}

// Covers the fixed groups 1 to 4 and also any zero or negative id.
std::optional<std::string> GroupDeleteRefusal(std::int32_t groupID) {
    if (groupID <= 4) return "Данную группу пользователей удалять запрещено!";
    return std::nullopt;
}

// Only group 1's rights are fixed; groups 2 to 4 cannot be deleted but their rights can still
// change.
std::optional<std::string> GroupRightsRefusal(std::int32_t groupID) {
    if (groupID == 1) return "Права доступа данной группы пользователей менять запрещено!";
    return std::nullopt;
}

// Every right is enabled, so all of a group's rights are editable, and those present in
// GroupAccess are checked.
std::vector<TRightItem> LoadGroupRights(TDatabase& db, std::int32_t groupID) {
    auto items = AllRights(db);
    for (auto& item : items) item.Enabled = true;
    auto q = db.Prepare("SELECT AccessType FROM GroupAccess WHERE GroupAccess.UserGroupID = :GroupID");
    q.BindInt(":GroupID", groupID);
    while (q.Step()) Tick(items, q.Int(0), false, true);
    return items;
}

// Enabled marks what the user's group holds and checked marks what the user holds, so only the
// group's rights can be changed for the user. A user right the group lacks shows checked but
// disabled, and SaveRights leaves it in place.
std::vector<TRightItem> LoadUserRights(TDatabase& db, std::int32_t groupID, std::int32_t userID) {
    auto items = AllRights(db);
    auto g = db.Prepare("SELECT AccessType FROM GroupAccess WHERE GroupAccess.UserGroupID = :GroupID");
    g.BindInt(":GroupID", groupID);
    while (g.Step()) Tick(items, g.Int(0), true, false);
    auto u = db.Prepare("SELECT AccessType FROM UserAccess WHERE UserAccess.UserID = :UserID");
    u.BindInt(":UserID", userID);
    while (u.Step()) Tick(items, u.Int(0), false, true);
    return items;
}

void SaveGroupRights(TDatabase& db, std::int32_t groupID, const std::vector<TRightItem>& items) {
    SaveRights(db, "GroupAccess", "UserGroupID", groupID, items);
}

void SaveUserRights(TDatabase& db, std::int32_t userID, const std::vector<TRightItem>& items) {
    SaveRights(db, "UserAccess", "UserID", userID, items);
}

// The user filter and its binding are added together, so :UserID is bound only when the SQL
// contains it. The inner join leaves out journal rows of users no longer in Users, and a NULL
// EndTime stays nullopt.
std::vector<TJournalRow> ListJournal(TDatabase& db, std::optional<std::int32_t> userID) {
    std::vector<TJournalRow> rows;
    std::string sql =
        "SELECT Users.UserName, UserRegister.BeginDate, UserRegister.BeginTime, UserRegister.EndTime "
        "FROM UserRegister, Users WHERE (UserRegister.UserID = Users.UserID)";
    if (userID) sql += " AND (Users.UserID = :UserID)";
    sql += " ORDER BY UserRegister.BeginDate, UserRegister.BeginTime";
    auto q = db.Prepare(sql);
    if (userID) q.BindInt(":UserID", *userID);
    while (q.Step()) {
        TJournalRow r{q.Text(0), q.Date(1), q.Time(2), std::nullopt};
        if (!q.IsNull(3)) r.EndTime = q.Time(3);
        rows.push_back(std::move(r));
    }
    return rows;
}

// Deletes every row except the current user's rows whose BeginDate equals the bound session start,
// so the running session stays in the journal.
TAdminResult ClearJournal(TDatabase& db, const TUser& current) {
    try {
        db.Prepare("DELETE FROM UserRegister WHERE (UserRegister.UserID <> :UserID) OR (UserRegister.BeginDate <> :BeginDate)")
            .BindInt(":UserID", current.UserID)
            .BindDate(":BeginDate", current.BeginDateTime)
            .Execute();
        return TAdminResult::Success();
    } catch (const std::exception&) {
        return TAdminResult::Failure("Ошибка при очистке журнала работы пользователей!");
    }
}

std::string DeleteUserQuestion(const std::string& name) { return "Вы желаете удалить пользователя «" + name + "»?"; }
std::string DeleteGroupQuestion(const std::string& name) {
    return "Вы желаете удалить группу пользователей «" + name + "»?";
}
