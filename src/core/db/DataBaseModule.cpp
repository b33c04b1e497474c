/*
 * Sets up and checks the program's database at start. The constructor trims the folder path,
 * creates it owner-only when no database URL is set, and opens the database. CheckTables then
 * walks kTables in order, creating each missing table and seeding it from SeedRows inside one
 * exclusive transaction. After the fixed tables it makes DiapIndex and ProtocolNumber, recovers a
 * stranded tmptable, gives each meter in Counters a value table with a three-field key, adds late
 * columns and hashes plain passwords. Each change is recorded in report_, which Lines turns into
 * messages; ResetDictionary, on its own connection, saves the Versions hidden flags aside and
 * drops the dictionary tables for the next check to rebuild.
 */
#include "db/DataBaseModule.h"

#include "db/Dictionary.h"
#include "db/PasswordHash.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "shell/SafeFile.h"
#include "shell/SystemError.h"

TDataBaseModule* DataBaseModule = nullptr;

namespace {

// The eighteen tables: name and CREATE TABLE text. Flag columns are one-character
// texts; the journals keep the time of day in a TIME column.
struct TTableDef {
    const char* Name;
    const char* Sql;
};

// Order matters: CheckTables creates tables in this order, CheckedTableNames lists them in it, and
// its size is the total passed to the progress callback.
const TTableDef kTables[] = {
    {"UserGroups", "CREATE TABLE UserGroups (UserGroupID INTEGER, UserGroupName VARCHAR(50), PRIMARY KEY (UserGroupID))"},
    // UserPassword holds a salted hash, hence wider than a typed password.
    {"Users",
     "CREATE TABLE Users (UserID INTEGER, UserName VARCHAR(50), UserPassword VARCHAR(128), UserGroupID INTEGER, "
     "UserDescription VARCHAR(20), PRIMARY KEY (UserID))"},
    {"AccessTypes", "CREATE TABLE AccessTypes (AccessType INTEGER, AccessName VARCHAR(50), PRIMARY KEY (AccessType))"},
    {"GroupAccess",
     "CREATE TABLE GroupAccess (AccessType INTEGER, UserGroupID INTEGER, PRIMARY KEY (AccessType, UserGroupID))"},
    {"UserAccess", "CREATE TABLE UserAccess (AccessType INTEGER, UserID INTEGER, PRIMARY KEY (AccessType, UserID))"},
    {"UserRegister", "CREATE TABLE UserRegister (UserID INTEGER, BeginDate DATE, BeginTime TIME, EndTime TIME)"},
    {"Versions",
     "CREATE TABLE Versions (VersionInternalID INTEGER, VersionID INTEGER, VersionName VARCHAR(50), "
     "IsInvisible VARCHAR(1) DEFAULT '0', PRIMARY KEY (VersionInternalID))"},
    {"Files",
     "CREATE TABLE Files (FileID INTEGER, FileName VARCHAR(50), FileInternalID INTEGER, FileSize INTEGER, "
     "FileIndex CHAR(1) DEFAULT '0', ReadOnly CHAR(1) DEFAULT '0', StatReset CHAR(1) DEFAULT '0', PRIMARY KEY (FileID))"},
    {"ParamTypes",
     "CREATE TABLE ParamTypes (ParamType INTEGER, ParamTypeName VARCHAR(50), IsEnum VARCHAR(1) DEFAULT '0', "
     "PRIMARY KEY (ParamType))"},
    {"EnumParamTypes",
     "CREATE TABLE EnumParamTypes (ParamType INTEGER, EnumIndex INTEGER, EnumValue VARCHAR(50), RealValue INTEGER, "
     "PRIMARY KEY (ParamType, EnumIndex))"},
    {"Params",
     "CREATE TABLE Params (ParamID INTEGER, ParamName VARCHAR(70), ParamType INTEGER, FileID INTEGER, "
     "FileOffset INTEGER, InFileSize INTEGER, IsFileIndex VARCHAR(1) DEFAULT '0', FileIndex INTEGER, "
     "DefaultValue VARCHAR(50), MaxDaySave INTEGER DEFAULT 0, IsReadOnly VARCHAR(1) DEFAULT '0', MinValue INTEGER, "
     "MaxValue INTEGER, Mask INTEGER, MinIndex INTEGER, MaxIndex INTEGER, PRIMARY KEY (ParamID))"},
    {"Counters",
     "CREATE TABLE Counters (CounterID INTEGER, CounterName VARCHAR(50), VersionID INTEGER, ZNumber INTEGER, "
     "IniDateTime DATE, VersionInternalID INTEGER, CounterCreateDate VARCHAR(20), CounterCheckDate VARCHAR(20), "
     "PRIMARY KEY (CounterID))"},
    {"FileAccepts", "CREATE TABLE FileAccepts (VersionID INTEGER, FileID INTEGER, PRIMARY KEY (VersionID, FileID))"},
    {"CounterPrograms",
     "CREATE TABLE CounterPrograms (CDate DATE, CTime TIME, CounterID INTEGER, FileID INTEGER, "
     "Writed CHAR(1) DEFAULT '0', Readed CHAR(1) DEFAULT '0')"},
    {"Programmers",
     "CREATE TABLE Programmers (ProgrammerID INTEGER, ProgrammerName VARCHAR(50), ZNumber INTEGER, "
     "PRIMARY KEY (ProgrammerID))"},
    {"ProgrammerPrograms",
     "CREATE TABLE ProgrammerPrograms (CDate DATE, CTime TIME, ProgrammerID INTEGER, CounterID INTEGER, "
     "FileID INTEGER, Writed CHAR(1) DEFAULT '0', Readed CHAR(1) DEFAULT '0')"},
    {"TaskCounter",
     "CREATE TABLE TaskCounter (CounterID INTEGER, FileID INTEGER, Writed CHAR(1) DEFAULT '0', "
     "Readed CHAR(1) DEFAULT '0', PRIMARY KEY (CounterID, FileID))"},
    {"TaskProgrammer",
     "CREATE TABLE TaskProgrammer (ProgrammerID INTEGER, CounterID INTEGER, PRIMARY KEY (ProgrammerID, CounterID))"},
};

// Linear search by exact, case-sensitive name; nullptr for an unknown name, which CreateTable
// turns into an error instead of running any SQL.
const char* FindCreateSql(const std::string& name) {
    for (const auto& t : kTables)
        if (name == t.Name) return t.Sql;
    return nullptr;
}

// The six tables the dictionary reset deletes, in its order.
const char* const kDictionaryTables[] = {"EnumParamTypes", "FileAccepts", "Files", "Params", "ParamTypes", "Versions"};

// Booleans go into the one-character flag columns as "1" or "0", the same text as the columns' '0'
// defaults.
const char* Flag(bool b) { return b ? "1" : "0"; }

// Seed rows of the user tables.
struct TGroupSeed {
    int Id;
    const char* Name;
    // A group gets every right from FirstRight through 12, so a lower number means more rights; 12
    // gives only the last one.
    int FirstRight;  // rights FirstRight..12
};
const TGroupSeed kGroups[] = {
    {1, "Супервизоры", 1}, {2, "Администраторы", 6}, {3, "Опытные пользователи", 8}, {4, "Пользователи", 12}};

// Entry i names access type i+1, as bound in the AccessTypes branch of SeedRows.
const char* const kAccessNames[12] = {
    "Сброс статистики счетчика",          "Добавление группы пользователей", "Удаление группы пользователей",
    "Изменение прав групп пользователей", "Добавление пользователей",        "Удаление пользователей",
    "Изменение прав пользователей",       "Смена параметров счетчика",       "Запись заданий в программатор ЛОК",
    "Чтение параметров счетчика",         "Чтение данных из программатора ЛОК", "Чтение статистики счетчика"};

// Seeded as user 1 in group 1, the group that holds all twelve rights.
constexpr const char* kSupervisorName = "Supervisor";
constexpr const char* kSupervisorPassword = "PiquantOwl73620";

// Inserts the seed rows for one table and returns how many were executed; tables with no branch
// here get nothing and 0. Each branch prepares one statement and rebinds it before every
// execution.
long long SeedRows(TDatabase& db, const std::string& name) {
    long long rows = 0;
    // Counts a row only after Execute returns, so the result is the number of statements run.
    auto run = [&](TStatement& st) {
        st.Execute();
        ++rows;
    };
    if (name == "UserGroups") {
        TStatement st = db.Prepare("INSERT INTO UserGroups (UserGroupID, UserGroupName) VALUES (:UserGroupID, :UserGroupName)");
        for (const auto& g : kGroups) {
            st.BindInt(":UserGroupID", g.Id).BindText(":UserGroupName", g.Name);
            run(st);
        }
    } else if (name == "Users") {
        TStatement st = db.Prepare(
            "INSERT INTO Users (UserID, UserName, UserPassword, UserGroupID) VALUES (:UserID, :UserName, :UserPassword, "
            ":UserGroupID)");
        // The password passes through HashPassword before binding, so the Users row never holds
        // the typed text.
        st.BindInt(":UserID", 1)
            .BindText(":UserName", kSupervisorName)
            .BindText(":UserPassword", HashPassword(kSupervisorPassword))
            .BindInt(":UserGroupID", 1);
        run(st);
    } else if (name == "AccessTypes") {
        TStatement st = db.Prepare("INSERT INTO AccessTypes (AccessType, AccessName) VALUES (:AccessType, :AccessName)");
        for (int i = 0; i < 12; ++i) {
            st.BindInt(":AccessType", i + 1).BindText(":AccessName", kAccessNames[i]);
            run(st);
        }
    } else if (name == "GroupAccess") {
        TStatement st = db.Prepare("INSERT INTO GroupAccess (AccessType, UserGroupID) VALUES (:AccessType, :UserGroupID)");
        // Four groups give 12 + 7 + 5 + 1 = 25 GroupAccess rows.
        for (const auto& g : kGroups)
            for (int right = g.FirstRight; right <= 12; ++right) {
                st.BindInt(":AccessType", right).BindInt(":UserGroupID", g.Id);
                run(st);
            }
    } else if (name == "UserAccess") {
        TStatement st = db.Prepare("INSERT INTO UserAccess (AccessType, UserID) VALUES (:AccessType, :UserID)");
        // User 1 also holds all twelve rights individually, matching its group.
        for (int right = 1; right <= 12; ++right) {
            st.BindInt(":AccessType", right).BindInt(":UserID", 1);
            run(st);
        }
    } else if (name == "Versions") {
        TStatement st = db.Prepare(
            "INSERT INTO Versions (VersionInternalID, VersionID, VersionName, IsInvisible) "
            "VALUES (:VersionInternalID, :VersionID, :VersionName, :IsInvisible)");
        for (const auto& v : DictionarySeed().Versions) {
            st.BindInt(":VersionInternalID", v.VersionInternalID)
                .BindInt(":VersionID", v.VersionID)
                .BindText(":VersionName", v.VersionName)
                .BindText(":IsInvisible", Flag(v.IsInvisible));
            run(st);
        }
    } else if (name == "Files") {
        TStatement st = db.Prepare(
            "INSERT INTO Files (FileID, FileName, FileInternalID, FileSize, FileIndex, ReadOnly, StatReset) "
            "VALUES (:FileID, :FileName, :FileInternalID, :FileSize, :FileIndex, :ReadOnly, :StatReset)");
        for (const auto& f : DictionarySeed().Files) {
            st.BindInt(":FileID", f.FileID)
                .BindText(":FileName", f.FileName)
                .BindInt(":FileInternalID", f.FileInternalID)
                .BindInt(":FileSize", f.FileSize)
                .BindText(":FileIndex", Flag(f.FileIndex))
                .BindText(":ReadOnly", Flag(f.ReadOnly))
                .BindText(":StatReset", std::to_string(static_cast<int>(f.StatReset)));
            run(st);
        }
    } else if (name == "ParamTypes") {
        TStatement st = db.Prepare(
            "INSERT INTO ParamTypes (ParamType, ParamTypeName, IsEnum) VALUES (:ParamType, :ParamTypeName, :IsEnum)");
        for (const auto& t : DictionarySeed().ParamTypes) {
            st.BindInt(":ParamType", t.ParamType).BindText(":ParamTypeName", t.ParamTypeName).BindText(":IsEnum", Flag(t.IsEnum));
            run(st);
        }
    } else if (name == "EnumParamTypes") {
        TStatement st = db.Prepare(
            "INSERT INTO EnumParamTypes (ParamType, EnumIndex, EnumValue, RealValue) "
            "VALUES (:ParamType, :EnumIndex, :EnumValue, :RealValue)");
        for (const auto& e : DictionarySeed().EnumParamTypes) {
            st.BindInt(":ParamType", e.ParamType)
                .BindInt(":EnumIndex", e.EnumIndex)
                .BindText(":EnumValue", e.EnumValue)
                .BindInt(":RealValue", e.RealValue);
            run(st);
        }
    } else if (name == "Params") {
        TStatement st = db.Prepare(
            "INSERT INTO Params (ParamID, ParamName, ParamType, FileID, FileOffset, InFileSize, IsFileIndex, FileIndex, "
            "DefaultValue, MaxDaySave, IsReadOnly, MinValue, MaxValue, Mask, MinIndex, MaxIndex) VALUES (:ParamID, "
            ":ParamName, :ParamType, :FileID, :FileOffset, :InFileSize, :IsFileIndex, :FileIndex, :DefaultValue, "
            ":MaxDaySave, :IsReadOnly, :MinValue, :MaxValue, :Mask, :MinIndex, :MaxIndex)");
        // Widens an optional 32-bit value to the 64-bit optional BindOptionalInt takes; an empty
        // one stays empty.
        auto opt = [](const std::optional<std::int32_t>& v) -> std::optional<std::int64_t> {
            if (v) return *v;
            return std::nullopt;
        };
        for (const auto& p : DictionarySeed().Params) {
            st.BindInt(":ParamID", p.ParamID)
                .BindText(":ParamName", p.ParamName)
                .BindInt(":ParamType", p.ParamType)
                .BindInt(":FileID", p.FileID)
                .BindInt(":FileOffset", p.FileOffset)
                .BindInt(":InFileSize", p.InFileSize)
                .BindText(":IsFileIndex", Flag(p.IsFileIndex))
                .BindOptionalInt(":FileIndex", opt(p.FileIndex))
                .BindText(":DefaultValue", p.DefaultValue)
                .BindInt(":MaxDaySave", p.MaxDaySave)
                .BindText(":IsReadOnly", Flag(p.IsReadOnly))
                .BindOptionalInt(":MinValue", opt(p.MinValue))
                .BindOptionalInt(":MaxValue", opt(p.MaxValue))
                .BindOptionalInt(":Mask", opt(p.Mask))
                .BindOptionalInt(":MinIndex", opt(p.MinIndex))
                .BindOptionalInt(":MaxIndex", opt(p.MaxIndex));
            run(st);
        }
    } else if (name == "FileAccepts") {
        TStatement st = db.Prepare("INSERT INTO FileAccepts (VersionID, FileID) VALUES (:VersionID, :FileID)");
        for (const auto& a : DictionarySeed().FileAccepts) {
            st.BindInt(":VersionID", a.VersionID).BindInt(":FileID", a.FileID);
            run(st);
        }
    }
    // The other tables start empty.
    return rows;
}

}  // namespace

// ---------------------------------------------------------------- report

bool TCheckReport::Changed() const {
    // True as soon as any step of the check recorded work; an all-empty report means the database
    // was left as found.
    return !CreatedTables.empty() || !RekeyedValueTables.empty() || !CreatedValueTables.empty() ||
           !AddedColumns.empty() || RestoredVersionFlags > 0 || HashedPasswords > 0 || !RecoveredTmpTable.empty() ||
           ProtocolNumberRowAdded;
}

// Builds one message per recorded change in a fixed order: created tables with their row counts,
// protocol row, version flags, recovered tmptable, new value tables, re-keyed tables, added
// columns, hashed passwords.
std::vector<std::string> TCheckReport::Lines() const {
    std::vector<std::string> lines;
    for (const auto& [table, rows] : CreatedTables)
        lines.push_back("Создана таблица " + table + ", записей: " + std::to_string(rows));
    if (ProtocolNumberRowAdded) lines.push_back("В таблицу ProtocolNumber добавлена запись 0");
    if (RestoredVersionFlags > 0)
        lines.push_back("Восстановлены признаки скрытия версий: " + std::to_string(RestoredVersionFlags));
    if (!RecoveredTmpTable.empty()) lines.push_back(RecoveredTmpTable);
    for (auto id : CreatedValueTables)
        lines.push_back("Создана недостающая таблица значений " + ValueTableName(id));
    for (auto id : RekeyedValueTables) lines.push_back("Переиндексирована таблица " + ValueTableName(id));
    for (const auto& c : AddedColumns) lines.push_back("Добавлено поле " + c);
    if (HashedPasswords > 0)
        lines.push_back("Пароли пользователей заменены хэшами: " + std::to_string(HashedPasswords));
    return lines;
}

// ---------------------------------------------------------------- value tables

std::string ValueTableName(std::int32_t counterID) { return "ParamValues" + std::to_string(counterID); }

// Makes one meter's readings table keyed by parameter, index and change time. Counter 7 gives
// ParamValues7; -3 gives ParamValues-3, which the quotes keep a single name. The 100-byte limit is
// the one RekeyValueTable trims old values to.
void CreateValueTable(TDatabase& db, std::int32_t counterID) {
    // Negative identifiers would give a name with '-': quoting keeps it one name.
    const std::string name = "\"" + ValueTableName(counterID) + "\"";
    db.Execute("CREATE TABLE " + name +
               " (ParamID INTEGER NOT NULL, ParamIndex INTEGER NOT NULL, ChangeDateTime DATE NOT NULL, "
               "DataValue BLOB CHECK (DataValue IS NULL OR length(DataValue) <= 100), "
               "PRIMARY KEY (ParamID, ParamIndex, ChangeDateTime)) WITHOUT ROWID");
}

// ---------------------------------------------------------------- module

TDataBaseModule::TDataBaseModule(std::string databaseFolder, TCheckProgress progress)
    : folder_(std::move(databaseFolder)), progress_(std::move(progress)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    // When a URL is set the folder is not created; the database is reached through the URL
    // instead.
    url_ = DatabaseUrl();
    // The readings and the users' password hashes: the owner's only, whatever the umask.
    if (std::string error; url_.empty() && !MakeFolders(folder_, 0700, error))
        throw TDatabaseError("Не удалось создать папку базы данных «" + folder_ + "» (" + error + ")");
    db_ = std::make_unique<TDatabase>(FilePath());
}

TDataBaseModule::~TDataBaseModule() = default;

// Built once on first call from kTables, so it lists the eighteen names in the same order.
const std::vector<std::string>& TDataBaseModule::CheckedTableNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& t : kTables) n.emplace_back(t.Name);
        return n;
    }();
    return names;
}

// Keeps the position and reports it against the kTables count; after the table loop the later
// steps report 18 of 18.
void TDataBaseModule::Progress(const std::string& text, int position) {
    position_ = position;
    if (progress_) progress_(text, position, static_cast<int>(std::size(kTables)));
}

// Fills a table in its own exclusive transaction. On success it writes the row count into the last
// CreatedTables entry only if that entry is this table, so seeding outside CreateTable leaves the
// report alone. Errors become lastError_ text and false, never an exception.
bool TDataBaseModule::SeedTable(const std::string& name) {
    try {
        TTransaction tx(*db_, TTransaction::Mode::Exclusive);
        const long long rows = SeedRows(*db_, name);
        tx.Commit();
        if (!report_.CreatedTables.empty() && report_.CreatedTables.back().first == name)
            report_.CreatedTables.back().second = rows;
        return true;
    } catch (const std::exception& e) {
        lastError_ = "Не удалось заполнить таблицу " + name + ": " + e.what();
        return false;
    }
}

// Returns true without a report entry when the table already exists. The report entry is pushed
// before seeding and popped on any failure, so the report lists only tables whose transaction
// committed.
bool TDataBaseModule::CreateTable(const std::string& name) {
    const char* sql = FindCreateSql(name);
    if (!sql) {
        lastError_ = "Неизвестная таблица " + name;
        return false;
    }
    try {
        // Created and seeded together: a crash in between leaves no empty table that
        // the next start would take for a complete one.
        TTransaction tx(*db_, TTransaction::Mode::Exclusive);
        // Another program starting on the same new database may have made it meanwhile.
        if (db_->TableExists(name)) return true;
        db_->Execute(sql);
        report_.CreatedTables.emplace_back(name, 0);
        if (!SeedTable(name)) {
            report_.CreatedTables.pop_back();
            return false;  // the guard rolls the table back
        }
        tx.Commit();
        return true;
    } catch (const std::exception& e) {
        // An exception after the entry was pushed must not leave a table in the report that was
        // rolled back.
        if (!report_.CreatedTables.empty() && report_.CreatedTables.back().first == name) report_.CreatedTables.pop_back();
        lastError_ = "Не удалось создать таблицу " + name + ": " + e.what();
        return false;
    }
}

void TDataBaseModule::CreateValueTable(std::int32_t counterID) { ::CreateValueTable(*db_, counterID); }

// Starts from an empty report and error; the first table that cannot be created stops the check
// with false and skips every later step.
bool TDataBaseModule::CheckTables() {
    report_ = {};
    lastError_.clear();
    Progress("Проверка таблиц...", 0);

    int position = 0;
    for (const auto& def : kTables) {
        const std::string name = def.Name;
        Progress("Проверка таблицы " + name, position);
        // The existence test here is outside a transaction; CreateTable repeats it under the lock
        // before creating.
        if (!db_->TableExists(name) && !CreateTable(name)) return false;
        // Also when Versions existed already: a start that ended between the reset
        // and this point left the flags waiting.
        if (name == "Versions") report_.RestoredVersionFlags += RestoreVersionVisibility();
        Progress("Проверка таблицы " + name, ++position);
    }

    Progress("Создание таблицы DiapIndex", position);
    // Tested again inside the transaction for the same reason as in CreateTable; DiapIndex gets no
    // seed rows, so it is reported with 0.
    if (!db_->TableExists("DiapIndex"))
        try {
            TTransaction tx(*db_);
            if (!db_->TableExists("DiapIndex")) {
                db_->Execute(
                    "CREATE TABLE DiapIndex (CounterID INTEGER, FileID INTEGER, MinIndex INTEGER, MaxIndex INTEGER, "
                    "PRIMARY KEY (CounterID, FileID))");
                report_.CreatedTables.emplace_back("DiapIndex", 0);
            }
            tx.Commit();
        } catch (const std::exception& e) {
            lastError_ = std::string("Не удалось создать таблицу DiapIndex: ") + e.what();
            return false;
        }

    // Neither call is inside a try block here, so an exception from them leaves CheckTables
    // instead of returning false.
    EnsureProtocolNumber();
    // Runs before the value-table loop so that a table returned under a meter's name is checked
    // and, if its key is not three fields, re-keyed below.
    RecoverTmpTable();

    std::vector<std::int32_t> counters;
    {
        // Meters with a NULL CounterID have no table name and are skipped.
        TStatement st = db_->Prepare("SELECT CounterID FROM Counters ORDER BY CounterID");
        while (st.Step())
            if (!st.IsNull(0)) counters.push_back(st.Int(0));
    }
    for (const auto id : counters) {
        const std::string table = ValueTableName(id);
        Progress("Индексирование таблицы " + table, position);
        TTable t(*db_, table);
        if (!t.Exists()) {
            // A meter without its table would stop every start; give it an empty one.
            TTransaction tx(*db_);
            ::CreateValueTable(*db_, id);
            tx.Commit();
            report_.CreatedValueTables.push_back(id);
        } else if (t.IndexFieldCount() != 3) {
            RekeyValueTable(id);
        }
    }

    // Column upgrades and password hashing come last, after all tables they touch are known to
    // exist.
    UpgradeColumns();
    HashPlainPasswords();
    return true;
}

// Guarantees the table and its single row. A new table is reported as created with one row; a row
// added to an existing empty table sets ProtocolNumberRowAdded instead.
void TDataBaseModule::EnsureProtocolNumber() {
    if (!db_->TableExists("ProtocolNumber")) {
        TTransaction tx(*db_);
        if (db_->TableExists("ProtocolNumber")) return;  // another workstation was first
        db_->Execute("CREATE TABLE ProtocolNumber (CurrentProtocolNumber INTEGER)");
        db_->Execute("INSERT INTO ProtocolNumber (CurrentProtocolNumber) VALUES (0)");
        tx.Commit();
        report_.CreatedTables.emplace_back("ProtocolNumber", 1);
        return;
    }
    // The protocol numbering reads and updates the one row; without it nothing works.
    TTable t(*db_, "ProtocolNumber");
    if (t.RecordCount() == 0) {
        TTransaction tx(*db_);
        // Counted again under the writer lock so two workstations starting together do not both
        // add a row.
        if (t.RecordCount() != 0) return;
        db_->Execute("INSERT INTO ProtocolNumber (CurrentProtocolNumber) VALUES (0)");
        tx.Commit();
        report_.ProtocolNumberRowAdded = true;
    }
}

// Rebuilds a meter's table with the three-field key. Example: a row with NULL ParamIndex is copied
// with 0; two rows with the same key keep the one inserted last; a 150-byte value keeps its first
// 100 bytes.
void TDataBaseModule::RekeyValueTable(std::int32_t counterID) {
    const std::string name = ValueTableName(counterID);
    // One transaction: an interruption leaves the old table as it was.
    TTransaction tx(*db_, TTransaction::Mode::Exclusive);
    TTable old(*db_, name);
    // The fixed name tmptable is what RecoverTmpTable looks for if this transaction is cut short
    // after the rename.
    old.RenameTo("tmptable");
    ::CreateValueTable(*db_, counterID);
    // Rows without a key cannot be addressed and are left out; the key collapses
    // duplicates of a keyless table to the last row; an over-long value is cut to
    // the column's size rather than stopping the start.
    db_->Execute("INSERT OR REPLACE INTO \"" + name +
                 "\" (ParamID, ParamIndex, ChangeDateTime, DataValue) "
                 "SELECT ParamID, coalesce(ParamIndex, 0), ChangeDateTime, "
                 "CASE WHEN length(DataValue) > 100 THEN substr(DataValue, 1, 100) ELSE DataValue END "
                 "FROM tmptable WHERE ParamID IS NOT NULL AND ChangeDateTime IS NOT NULL");
    old.Drop();
    tx.Commit();
    // Recorded only after the commit, so the report never lists a rebuild that was rolled back.
    report_.RekeyedValueTables.push_back(counterID);
}

// Example: Counters holds 3, 5 and 8 and only ParamValues5 is missing, so tmptable becomes
// ParamValues5. With none or two missing it is renamed tmptable_saved, or tmptable_saved2,
// tmptable_saved3 and so on if taken.
void TDataBaseModule::RecoverTmpTable() {
    if (!db_->TableExists("tmptable")) return;
    // A re-keying that stopped after the rename: the meter whose value table is
    // missing is the owner. With exactly one such meter the table goes back under
    // its name and is re-keyed below; otherwise its rows are kept aside under a
    // name of their own so that nothing is lost and the start goes on.
    std::vector<std::int32_t> missing;
    {
        // The missing list is gathered before the lock is taken and not rechecked inside it.
        TStatement st = db_->Prepare("SELECT CounterID FROM Counters ORDER BY CounterID");
        while (st.Step())
            if (!st.IsNull(0) && !db_->TableExists(ValueTableName(st.Int(0)))) missing.push_back(st.Int(0));
    }
    TTransaction tx(*db_, TTransaction::Mode::Exclusive);
    TTable tmp(*db_, "tmptable");
    if (missing.size() == 1) {
        tmp.RenameTo(ValueTableName(missing.front()));
        tx.Commit();
        report_.RecoveredTmpTable = "Таблица tmptable прерванного переиндексирования возвращена как " +
                                    ValueTableName(missing.front());
        return;
    }
    std::string aside = "tmptable_saved";
    for (int i = 2; db_->TableExists(aside); ++i) aside = "tmptable_saved" + std::to_string(i);
    tmp.RenameTo(aside);
    tx.Commit();
    report_.RecoveredTmpTable = "Таблица tmptable прерванного переиндексирования сохранена как " + aside +
                                " (владелец не определён)";
}

// Adds columns that older databases lack; each ALTER runs on its own outside a transaction, and
// only columns actually added are reported.
void TDataBaseModule::UpgradeColumns() {
    TTable users(*db_, "Users");
    if (!users.HasField("UserDescription")) {
        db_->Execute("ALTER TABLE Users ADD UserDescription VARCHAR(20)");
        report_.AddedColumns.emplace_back("Users.UserDescription");
    }
    TTable counters(*db_, "Counters");
    // The engine adds one column per statement; each is checked on its own so that
    // a half-upgraded table is completed.
    for (const char* column : {"CounterCreateDate", "CounterCheckDate"})
        if (!counters.HasField(column)) {
            db_->Execute(std::string("ALTER TABLE Counters ADD ") + column + " VARCHAR(20)");
            report_.AddedColumns.push_back(std::string("Counters.") + column);
        }
}

// Reads all plain passwords first, then updates them in one transaction, so the reading statement
// is closed before Users is written. Values that already pass IsPasswordHash are skipped, so
// running again hashes nothing twice; NULL passwords are left as they are.
void TDataBaseModule::HashPlainPasswords() {
    std::vector<std::pair<std::int64_t, std::string>> plain;
    {
        TStatement st = db_->Prepare("SELECT UserID, UserPassword FROM Users WHERE UserPassword IS NOT NULL");
        while (st.Step()) {
            std::string p = st.Text(1);
            if (!IsPasswordHash(p)) plain.emplace_back(st.Int64(0), std::move(p));
        }
    }
    if (plain.empty()) return;
    TTransaction tx(*db_);
    TStatement up = db_->Prepare("UPDATE Users SET UserPassword = :UserPassword WHERE UserID = :UserID");
    for (const auto& [id, password] : plain) {
        up.BindText(":UserPassword", HashPassword(password)).BindInt(":UserID", id);
        up.Execute();
    }
    tx.Commit();
    // Set only when at least one password was hashed, matching the HashedPasswords > 0 tests in
    // Changed and Lines.
    report_.HashedPasswords = static_cast<int>(plain.size());
}

// ---------------------------------------------------------------- version visibility

void TDataBaseModule::SaveVersionVisibility(TDatabase& db) {
    // Does nothing if Versions is gone or a saved copy already exists, so a repeated reset before
    // the next check keeps the first saved flags.
    if (!db.TableExists("Versions") || db.TableExists(kSavedVisibilityTable)) return;
    TTransaction tx(db);
    db.Execute(std::string("CREATE TABLE ") + kSavedVisibilityTable + " (VersionInternalID INTEGER, IsInvisible VARCHAR(1))");
    db.Execute(std::string("INSERT INTO ") + kSavedVisibilityTable +
               " (VersionInternalID, IsInvisible) SELECT VersionInternalID, IsInvisible FROM Versions");
    tx.Commit();
}

// Returns how many Versions rows actually changed. Example: saved '1' for a version seeded with
// '0' counts 1; a saved flag equal to the current one counts 0. The saved table is dropped in the
// same transaction, so the flags are applied once.
int TDataBaseModule::RestoreVersionVisibility() {
    if (!db_->TableExists(kSavedVisibilityTable) || !db_->TableExists("Versions")) return 0;
    // Under the writer lock: another workstation may have restored them meanwhile.
    TTransaction tx(*db_);
    // Rechecked under the lock: if another start already restored and dropped the table, nothing
    // is done and 0 is returned.
    if (!db_->TableExists(kSavedVisibilityTable)) return 0;
    std::vector<std::pair<std::int64_t, std::string>> pairs;
    {
        TStatement st = db_->Prepare(std::string("SELECT VersionInternalID, IsInvisible FROM ") + kSavedVisibilityTable);
        while (st.Step())
            if (!st.IsNull(0)) pairs.emplace_back(st.Int64(0), st.Text(1));
    }
    int updated = 0;
    // Only real changes are made and counted.
    TStatement up = db_->Prepare(
        "UPDATE Versions SET IsInvisible = :IsInvisible "
        "WHERE VersionInternalID = :VersionInternalID AND IsInvisible IS NOT :IsInvisible");
    for (const auto& [id, flag] : pairs) {
        up.BindText(":IsInvisible", flag).BindInt(":VersionInternalID", id);
        updated += up.Execute();
    }
    db_->Execute(std::string("DROP TABLE ") + kSavedVisibilityTable);
    tx.Commit();
    return updated;
}

// Uses the URL if set, otherwise the file in the given folder. A missing file returns true without
// creating anything. The save and the six drops share one exclusive transaction, so either all
// happen or none; on failure the text goes to *error when a pointer is given.
bool TDataBaseModule::ResetDictionary(const std::string& databaseFolder, std::string* error) {
    const std::string path = DatabaseUrl().empty() ? DatabaseFilePath(databaseFolder) : DatabaseUrl();
    std::error_code ec;
    if (DatabaseUrl().empty() && !std::filesystem::exists(path, ec)) return true;  // a new database gets its dictionary at the check
    try {
        TDatabase db(path);
        TTransaction tx(db, TTransaction::Mode::Exclusive);
        SaveVersionVisibility(db);
        // Dropped in the order of kDictionaryTables, after the flags are saved, since Versions is
        // among them.
        for (const char* table : kDictionaryTables) TTable(db, table).Drop();
        tx.Commit();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}
