/*
 * Wraps the SQLite engine (built with the SQLCipher key functions) in a connection, a statement, a
 * transaction and a table helper, and turns every failure into a TDatabaseError with a Russian
 * message and the engine's result code. TDatabase opens and keys the file, proves the key with a
 * first read and sets WAL mode, or, for a server address, hands every later call to the engine_
 * connection. Prepare yields a TStatement that binds named parameters, refuses to start with any
 * parameter unbound and reads columns only while it sits on a row. TTransaction nests through
 * savepoints when a transaction is already open, and TTable builds statements on a name it has
 * checked once.
 */
#include "db/Database.h"
#include "shell/SystemError.h"

// The key functions of SQLCipher are declared only with the codec switch on.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// ASCII lowercase through unsigned char, since std::tolower on a negative char is undefined;
// HasField uses it to compare field names without regard to case.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Used when there is no connection handle to ask for a message, e.g. after sqlite3_open_v2 failed
// before giving one.
std::string CodeText(int rc) {
    const char* s = sqlite3_errstr(rc);
    return s ? s : "unknown error";
}

// Directory part of a path, for the writable-folder check: "Olmar.db" gives ".", "/Olmar.db" gives
// "/", "Database/Olmar.db" gives "Database".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a missing database file empty and readable by its owner only; the engine's
// -wal and -shm files take the mode of the database file.
void CreatePrivateFile(const std::string& path) {
    // O_EXCL makes this a no-op on an existing file (the call just fails), so an existing database
    // is never truncated and its mode never changed; the descriptor is closed at once because the
    // engine opens the file itself.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

// A file the key does not open: a plain engine file, or a foreign one.
std::string NotOpenedText(const std::string& path) {
    // The first 16 bytes are compared with the 15 header characters plus their terminating NUL; a
    // file shorter than 16 bytes always gets the second message.
    char head[16] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(head, sizeof head);
    if (in.gcount() == sizeof head && std::memcmp(head, "SQLite format 3", 16) == 0)
        return "Файл «" + path + "» не открывается: это незашифрованная база SQLite, а не база данных программы. "
               "Файл оставлен без изменений.";
    return "Файл «" + path +
           "» не открывается: это не база данных программы или она зашифрована другим ключом. "
           "Файл оставлен без изменений.";
}

// Strips leading and trailing whitespace for error texts: "  SELECT 1\n" becomes "SELECT 1".
std::string Trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}
}  // namespace

// Avoids a doubled slash: "Database/" and "Database" both give "Database/" followed by
// kDatabaseFileName; an empty folder gives the bare name in the working directory.
std::string DatabaseFilePath(const std::string& folder) {
    if (folder.empty()) return kDatabaseFileName;
    if (folder.back() == '/') return folder + kDatabaseFileName;
    return folder + "/" + kDatabaseFileName;
}

// Extended result codes are switched on when a connection opens, so the low byte is the primary
// code: SQLITE_BUSY_SNAPSHOT (517) & 0xff is 5, SQLITE_BUSY.
bool TDatabaseError::IsBusy() const {
    const int primary = code_ & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool TDatabaseError::IsConstraint() const { return (code_ & 0xff) == SQLITE_CONSTRAINT; }

bool TDatabaseError::IsDiskFull() const { return (code_ & 0xff) == SQLITE_FULL; }

// Letters, digits and underscores only, not starting with a digit, 1 to 128 characters; such a
// name can sit inside double quotes with nothing to escape. "ParamValues12" passes, "12x", "a b"
// and "" fail.
bool IsPlainIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Refuses rather than escapes, so no name with a quote or space ever reaches SQL through here.
std::string QuoteIdentifier(std::string_view name) {
    if (!IsPlainIdentifier(name)) throw TDatabaseError("Недопустимое имя таблицы или поля: " + std::string(name));
    return "\"" + std::string(name) + "\"";
}

// ---------------------------------------------------------------- TDatabase

TDatabase::TDatabase(const std::string& path, const std::string& key) : path_(path) {
    // With engine_ set, every TDatabase and TStatement method forwards to it and db_ stays null;
    // no local file is created.
    if (IsServerAddress(path)) {
        engine_ = OpenServerConnection(path);
        return;
    }
    const std::string folder = FolderOf(path);
    // Created before the engine opens it, so a new file gets mode 0600 from the start.
    CreatePrivateFile(path);
    // The engine takes the key's salt from the file when it is keyed. A file still empty
    // then, which another process fills first (two programs starting on a new
    // database), no longer opens with that salt: such a connection starts again.
    for (int attempt = 0;; ++attempt) {
        // At most 51 attempts, 20 ms apart (about one second), and only for a not-a-database
        // failure on a file that was still empty just before this attempt; every other failure
        // throws at once.
        struct stat st {};
        const bool emptyAtKey = ::stat(path.c_str(), &st) == 0 && st.st_size == 0;
        const int rc = OpenOnce(key);
        if (rc == SQLITE_OK) return;
        // The message is taken before the handle is closed, since closing frees it.
        const std::string msg = db_ ? sqlite3_errmsg(db_) : CodeText(rc);
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        if ((rc & 0xff) == SQLITE_NOTADB && emptyAtKey && attempt < 50) {
            ::usleep(20000);
            continue;
        }
        // errno here is the one left by access(), so the text names why the folder is not
        // writable.
        if (rc == SQLITE_CANTOPEN && ::access(folder.c_str(), W_OK) != 0)
            throw TDatabaseError("Папка базы данных «" + folder + "» недоступна для записи: " + syserr::Text(errno), rc);
        throw TDatabaseError(OpenFailureText(rc, path, msg), rc);
    }
}

// One open, key and first read. Failures the constructor may retry or describe are returned, with
// db_ possibly still open for it to close; a read-only file or a failure to set the key throws
// here, after closing the handle.
int TDatabase::OpenOnce(const std::string& key) {
    // No lock of the engine's around every call: a connection belongs to one thread at a
    // time, and reading a row took eight of them (a tenth of a year's profile report).
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // sqlite3_open_v2 can hand back a handle even when it fails, which is why the constructor
    // reads its message and closes it.
    int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) return rc;
    // From here on result codes carry extended bits; every check in this file masks them with
    // 0xff.
    sqlite3_extended_result_codes(db_, 1);
    // A file the engine could only open for reading: stop before the first read, which
    // would leave -wal and -shm files behind that no later run could write either.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw TDatabaseError(
            "Файл базы данных «" + path_ + "» доступен только для чтения: программе нужно право записи в него.",
            SQLITE_READONLY);
    }
    // Another process writing the file is waited for, also during the first read.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // The key must be set before any page is read; opening reads nothing, so a wrong key only
    // shows at the following SELECT.
    rc = sqlite3_key(db_, key.data(), static_cast<int>(key.size()));
    if (rc != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw TDatabaseError("Не удалось задать ключ базы данных «" + path_ + "»: " + CodeText(rc), rc);
    }
    // The first read proves the key: a foreign key, a plain SQLite file or any other
    // file fails here, before anything is written, so the file stays as it is.
    rc = sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    // WAL lets the value writer commit while the windows read; FULL makes every
    // commit durable, also against a power cut. Every page read from the file is
    // decrypted: a cache of 32 MB (the default is 2) keeps a meter's year of profile,
    // so that the report asked for again, for another phase or as a workbook, is not
    // read and decrypted anew. It grows only as pages are read.
    return sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-32768;", nullptr,
                        nullptr, nullptr);
}

// sqlite3_close_v2 leaves the connection to close itself once the last statement is finalized, so
// a TStatement outliving its TDatabase still finalizes.
TDatabase::~TDatabase() {
    if (db_) sqlite3_close_v2(db_);
}

std::string TDatabase::LastEngineMessage() const {
    if (engine_) return engine_->LastEngineMessage();
    return db_ ? sqlite3_errmsg(db_) : std::string(); }

// Maps the primary code to a message for the user. The busy wait is given in whole seconds by
// integer division of kBusyTimeoutMs; CANTOPEN names the folder only when it is not writable.
std::string TDatabase::OpenFailureText(int rc, const std::string& path, const std::string& engineMessage) {
    const std::string folder = FolderOf(path);
    switch (rc & 0xff) {
        case SQLITE_NOTADB:
            return NotOpenedText(path);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "База данных «" + path + "» занята другой программой дольше " + std::to_string(kBusyTimeoutMs / 1000) +
                   " с. Повторите позже.";
        case SQLITE_CORRUPT:
            return "Файл базы данных «" + path + "» поврежден: " + engineMessage + ". Файл оставлен без изменений.";
        case SQLITE_READONLY:
            return "Файл базы данных «" + path + "» доступен только для чтения: " + engineMessage;
        case SQLITE_FULL:
            return "Нет места на диске для базы данных «" + path + "»";
        case SQLITE_CANTOPEN:
            if (::access(folder.c_str(), W_OK) != 0)
                return "Папка базы данных «" + folder + "» недоступна для записи: " + syserr::Text(errno);
            return "Не удалось открыть файл базы данных «" + path + "»: " + engineMessage;
        default:
            return "Не удалось открыть файл базы данных «" + path + "»: " + engineMessage;
    }
}

// Always throws. An I/O error whose system errno is ENOSPC, EDQUOT or EFBIG is reported with code
// SQLITE_FULL, so IsDiskFull() is true on the thrown error; a non-empty context, usually the SQL,
// is appended in parentheses.
void TDatabase::Throw(int rc, std::string_view context) const {
    // A write that failed for want of room is a full disk, whatever the engine calls it.
    if ((rc & 0xff) == SQLITE_IOERR && db_) {
        const int sys = sqlite3_system_errno(db_);
        if (sys == ENOSPC || sys == EDQUOT || sys == EFBIG) rc = SQLITE_FULL;
    }
    std::string text = "Ошибка базы данных: " + LastEngineMessage();
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        text = "База данных занята другой операцией: " + LastEngineMessage();
    else if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB)
        text = "Файл базы данных «" + path_ + "» поврежден: " + LastEngineMessage();
    else if ((rc & 0xff) == SQLITE_FULL)
        text = "Нет места на диске для базы данных «" + path_ + "»";
    else if ((rc & 0xff) == SQLITE_READONLY)
        text = "База данных «" + path_ + "» доступна только для чтения: " + LastEngineMessage();
    if (!context.empty()) text += " (" + std::string(context) + ")";
    throw TDatabaseError(text, rc);
}

// Prepares the first statement of `sql`. The result is null with no error when the text holds only
// whitespace or comments; on error the first 200 characters, trimmed, become the context.
sqlite3_stmt* TDatabase::PrepareOne(std::string_view sql, std::string_view& tail) {
    sqlite3_stmt* stmt = nullptr;
    const char* end = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &end);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        Throw(rc, Trimmed(sql.substr(0, std::min<size_t>(sql.size(), 200))));
    }
    // The unprepared rest after the first statement, for Prepare's check that nothing else
    // follows.
    tail = end ? sql.substr(static_cast<size_t>(end - sql.data())) : std::string_view{};
    return stmt;
}

TStatement TDatabase::Prepare(std::string_view sql) {
    if (engine_) return TStatement(*this, engine_->Prepare(sql));
    std::string_view tail;
    sqlite3_stmt* stmt = PrepareOne(sql, tail);
    // Empty or comment-only text.
    if (!stmt) throw TDatabaseError("Пустой запрос к базе данных");
    TStatement st(*this, stmt);
    // A second statement after the first would be silently ignored by the engine.
    std::string_view rest = tail;
    // Pieces that prepare to nothing (trailing whitespace, comments, lone semicolons) are skipped;
    // the first real statement throws, and `st` is destroyed, finalizing the first one.
    while (!rest.empty()) {
        std::string_view more;
        sqlite3_stmt* next = PrepareOne(rest, more);
        if (next) {
            sqlite3_finalize(next);
            throw TDatabaseError("Запрос содержит больше одного оператора: " + Trimmed(sql));
        }
        rest = more;
        if (more.empty()) break;
    }
    return st;
}

void TDatabase::Execute(std::string_view sql) {
    if (engine_) return engine_->Execute(sql);
    // Unlike Prepare, this takes text with several statements: Rollback passes "ROLLBACK TO …;
    // RELEASE …" in one call.
    ForEachStatement(sql, [](TStatement& st) { st.Execute(); });
}

// Autocommit off means a BEGIN or SAVEPOINT is open; TTransaction uses this to choose between
// BEGIN and a savepoint.
bool TDatabase::InTransaction() const { return engine_ ? engine_->InTransaction() : sqlite3_get_autocommit(db_) == 0; }

int TDatabase::Changes() const { return engine_ ? engine_->Changes() : sqlite3_changes(db_); }

long long TDatabase::TotalChanges() const { return engine_ ? engine_->TotalChanges() : sqlite3_total_changes(db_); }

bool TDatabase::TableExists(std::string_view table) {
    if (engine_) return engine_->TableExists(table);
    // Preparing a statement finds the name in the engine's schema by hash, ASCII case
    // ignored. A query of sqlite_master would read the whole schema, an entry per
    // meter, on each call: the start-up check asks once per meter and every report once.
    std::string sql = "SELECT 1 FROM main.\"";
    // The name is quoted by doubling each double quote, so any name can be asked for; an embedded
    // NUL returns false because the C string would cut the name there.
    for (const char c : table) {
        if (c == '\0') return false;
        sql += c;
        if (c == '"') sql += '"';
    }
    // WHERE 0 returns no rows, so an existing table steps to SQLITE_DONE without reading data.
    sql += "\" WHERE 0";
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    // The step checks the schema against the file: a table another connection
    // dropped or created meanwhile is seen (the statement is prepared again).
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    // The message is read before finalizing, while it still belongs to this failure; any error
    // other than a missing table (busy, corrupt) is thrown.
    const bool missing = rc == SQLITE_ERROR && std::strncmp(sqlite3_errmsg(db_), "no such table", 13) == 0;
    sqlite3_finalize(stmt);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    if (missing) return false;
    Throw(rc, "TableExists");
}

std::vector<std::string> TDatabase::TableNames() {
    if (engine_) return engine_->TableNames();
    std::vector<std::string> names;
    // ESCAPE makes the underscore literal; unescaped, '_' matches any character and a table such
    // as "sqliteX" would be left out too.
    TStatement st = Prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
    while (st.Step()) names.push_back(st.Text(0));
    return names;
}

// ---------------------------------------------------------------- TStatement

TStatement::TStatement(TDatabase& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {
    // One flag per parameter, set by each bind and checked by Step before a fresh run.
    bound_.assign(static_cast<size_t>(sqlite3_bind_parameter_count(stmt)), false);
}

TStatement::TStatement(TDatabase& db, std::unique_ptr<TEngineStatement> engine)
    : db_(&db), engine_(std::move(engine)) {
    bound_.assign(static_cast<size_t>(engine_->ParameterCount()), false);
}

// Resets a statement that is mid-run before binding, as Index does on the file path; the returned
// index is zero-based here, as bound_ is.
TStatement& TStatement::EngineBind(std::string_view name, TEngineValue value) {
    const int index = engine_->ParameterIndex(name);
    if (index < 0) throw TDatabaseError("В запросе нет параметра " + std::string(name) + ": " + Sql());
    if (engine_->Busy()) engine_->Reset();
    row_ = false;
    engine_->Bind(index, std::move(value));
    bound_[static_cast<size_t>(index)] = true;
    return *this;
}

// The source loses its handle, so only one object ever finalizes it.
TStatement::TStatement(TStatement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), bound_(std::move(other.bound_)), row_(other.row_),
      engine_(std::move(other.engine_)) {
    other.stmt_ = nullptr;
    other.row_ = false;
}

TStatement& TStatement::operator=(TStatement&& other) noexcept {
    if (this != &other) {
        // The handle held before is finalized first, or it would leak.
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = other.stmt_;
        bound_ = std::move(other.bound_);
        row_ = other.row_;
        engine_ = std::move(other.engine_);
        other.stmt_ = nullptr;
        other.row_ = false;
    }
    return *this;
}

TStatement::~TStatement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

std::string TStatement::Sql() const {
    if (engine_) return engine_->Sql();
    const char* s = stmt_ ? sqlite3_sql(stmt_) : nullptr;
    return s ? s : "";
}

// The name includes its prefix (":id"); index 0 means no such parameter. sqlite3_reset keeps
// earlier bindings, so the bound_ flags stay true across the reset.
int TStatement::Index(std::string_view name) {
    if (!stmt_) throw TDatabaseError("Запрос не подготовлен");
    const std::string n(name);
    const int index = sqlite3_bind_parameter_index(stmt_, n.c_str());
    if (index == 0) throw TDatabaseError("В запросе нет параметра " + n + ": " + Sql());
    // Binding while the statement sits on a row would fail; start it over.
    if (row_ || sqlite3_stmt_busy(stmt_)) {
        sqlite3_reset(stmt_);
        row_ = false;
    }
    return index;
}

// Engine parameter indices start at 1, bound_ at 0.
void TStatement::Check(int rc, int index) {
    if (rc != SQLITE_OK) db_->Throw(rc, Sql());
    bound_[static_cast<size_t>(index - 1)] = true;
}

TStatement& TStatement::BindInt(std::string_view name, std::int64_t value) {
    if (engine_) return EngineBind(name, value);
    const int i = Index(name);
    Check(sqlite3_bind_int64(stmt_, i, value), i);
    return *this;
}

TStatement& TStatement::BindFloat(std::string_view name, double value) {
    if (engine_) return EngineBind(name, value);
    const int i = Index(name);
    Check(sqlite3_bind_double(stmt_, i, value), i);
    return *this;
}

TStatement& TStatement::BindText(std::string_view name, std::string_view value) {
    if (engine_) return EngineBind(name, std::string(value));
    const int i = Index(name);
    // SQLITE_TRANSIENT makes the engine copy the bytes, so `value` may end right after the call.
    Check(sqlite3_bind_text64(stmt_, i, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8), i);
    return *this;
}

TStatement& TStatement::BindBlob(std::string_view name, std::span<const std::uint8_t> value) {
    // The size limit applies to both the file and the server path.
    if (value.size() > kMaxBlobSize)
        throw TDatabaseError("Двоичное значение длиннее " + std::to_string(kMaxBlobSize) + " байт");
    if (engine_) return EngineBind(name, TBlob(value.begin(), value.end()));
    const int i = Index(name);
    // A zero-length blob must stay a blob, not become NULL.
    static const std::uint8_t empty = 0;
    const void* data = value.empty() ? &empty : value.data();
    Check(sqlite3_bind_blob64(stmt_, i, data, value.size(), SQLITE_TRANSIENT), i);
    return *this;
}

TStatement& TStatement::BindNull(std::string_view name) {
    if (engine_) return EngineBind(name, std::monostate{});
    const int i = Index(name);
    Check(sqlite3_bind_null(stmt_, i), i);
    return *this;
}

TStatement& TStatement::BindOptionalInt(std::string_view name, const std::optional<std::int64_t>& value) {
    // An empty optional binds NULL.
    return value ? BindInt(name, *value) : BindNull(name);
}

// Dates and times are stored as text in the SqlDateText family's formats; Date and Time below
// parse them back.
TStatement& TStatement::BindDate(std::string_view name, TDateTime value) { return BindText(name, SqlDateText(value)); }
TStatement& TStatement::BindTime(std::string_view name, TDateTime value) { return BindText(name, SqlTimeText(value)); }
TStatement& TStatement::BindDateTime(std::string_view name, TDateTime value) {
    return BindText(name, SqlDateTimeText(value));
}

bool TStatement::Step() {
    if (engine_) {
        if (!engine_->Busy())
            for (size_t i = 0; i < bound_.size(); ++i)
                if (!bound_[i])
                    throw TDatabaseError("Не задан параметр запроса " + engine_->ParameterName(static_cast<int>(i)) +
                                         ": " + Sql());
        row_ = engine_->Step();
        return row_;
    }
    if (!stmt_) throw TDatabaseError("Запрос не подготовлен");
    // Unbound parameters are checked only when a run starts, not on every later row of it.
    if (!sqlite3_stmt_busy(stmt_)) {
        for (size_t i = 0; i < bound_.size(); ++i)
            if (!bound_[i]) {
                const char* n = sqlite3_bind_parameter_name(stmt_, static_cast<int>(i + 1));
                throw TDatabaseError(std::string("Не задан параметр запроса ") + (n ? n : "?") + ": " + Sql());
            }
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        row_ = true;
        return true;
    }
    row_ = false;
    if (rc == SQLITE_DONE) return false;
    // Reset so the statement can run again; the error code is the step's.
    sqlite3_reset(stmt_);
    db_->Throw(rc, Sql());
}

// Steps until done, discarding any rows. The change count is read before the reset.
int TStatement::Execute() {
    while (Step()) {
    }
    if (engine_) {
        const int n = engine_->Changes();
        engine_->Reset();
        return n;
    }
    const int changes = sqlite3_changes(db_->db_);
    sqlite3_reset(stmt_);
    return changes;
}

void TStatement::Reset() {
    if (engine_) engine_->Reset();
    if (stmt_) sqlite3_reset(stmt_);
    row_ = false;
}

int TStatement::ColumnCount() const {
    if (engine_) return engine_->ColumnCount();
    return stmt_ ? sqlite3_column_count(stmt_) : 0; }

std::string TStatement::ColumnName(int column) const {
    if (engine_) return engine_->ColumnName(column);
    const char* n = stmt_ ? sqlite3_column_name(stmt_, column) : nullptr;
    return n ? n : "";
}

// ASCII case is ignored and the first matching column wins: "pk" finds "PK". Throws when no column
// matches.
int TStatement::Column(std::string_view name) const {
    // Rows are read by column name field after field: compared in place, not copied.
    const auto same = [name](std::string_view column) {
        if (column.size() != name.size()) return false;
        for (std::size_t k = 0; k < column.size(); ++k)
            if (std::tolower(static_cast<unsigned char>(column[k])) != std::tolower(static_cast<unsigned char>(name[k])))
                return false;
        return true;
    };
    const int n = ColumnCount();
    for (int i = 0; i < n; ++i) {
        if (engine_) {
            if (same(engine_->ColumnName(i))) return i;
        } else if (const char* c = stmt_ ? sqlite3_column_name(stmt_, i) : nullptr; c && same(c)) {
            return i;
        }
    }
    throw TDatabaseError("В результате запроса нет поля " + std::string(name) + ": " + Sql());
}

// Column reads are valid only after Step returned true, for columns 0 to ColumnCount() - 1.
void TStatement::CheckRow(int column) const {
    if (!row_) throw TDatabaseError("Нет текущей записи запроса: " + Sql());
    if (column < 0 || column >= ColumnCount()) throw TDatabaseError("Нет поля с номером " + std::to_string(column));
}

bool TStatement::IsNull(int column) const {
    CheckRow(column);
    if (engine_) return engine_->IsNull(column);
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t TStatement::Int64(int column) const {
    CheckRow(column);
    if (engine_) return engine_->Int64(column);
    return sqlite3_column_int64(stmt_, column);
}

// The conversion keeps the low 32 bits (C++20 modular conversion): 4294967297 gives 1.
std::int32_t TStatement::Int(int column) const { return static_cast<std::int32_t>(Int64(column)); }

double TStatement::Float(int column) const {
    CheckRow(column);
    if (engine_) return engine_->Float(column);
    return sqlite3_column_double(stmt_, column);
}

std::string TStatement::Text(int column) const {
    CheckRow(column);
    if (engine_) return engine_->Text(column);
    const auto* p = sqlite3_column_text(stmt_, column);
    // The byte count is read after the text, since converting a number to text can change it; NULL
    // gives an empty string.
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

TBlob TStatement::Blob(int column) const {
    CheckRow(column);
    if (engine_) return engine_->Blob(column);
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? TBlob(p, p + n) : TBlob();
}

// The file path's view points into the engine's row and holds until the next Step, Reset or
// another read of that column; the server path's view points at textSeen_ and holds until the next
// TextView call.
std::string_view TStatement::TextView(int column) const {
    CheckRow(column);
    if (engine_) {
        textSeen_ = engine_->Text(column);
        return textSeen_;
    }
    const auto* p = sqlite3_column_text(stmt_, column);
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string_view();
}

std::span<const std::uint8_t> TStatement::BlobView(int column) const {
    CheckRow(column);
    if (engine_) {
        blobSeen_ = engine_->Blob(column);
        return blobSeen_;
    }
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::span<const std::uint8_t>(p, static_cast<size_t>(n)) : std::span<const std::uint8_t>();
}

// NULL or text that does not parse as a date both give 0.
TDateTime TStatement::Date(int column) const {
    if (IsNull(column)) return 0;
    return ParseSqlDate(Text(column)).value_or(0);
}

// Takes time-only text, or a date-time from which DateOf's date is subtracted to leave the time
// part; anything else gives 0.
TDateTime TStatement::Time(int column) const {
    if (IsNull(column)) return 0;
    const std::string t = Text(column);
    if (auto v = ParseSqlTime(t)) return *v;
    if (auto v = ParseSqlDateTime(t)) return *v - DateOf(*v);
    return 0;
}

// Reads the column as the type stored in this row; NULL becomes std::monostate.
TDbValue TStatement::Value(int column) const {
    CheckRow(column);
    if (engine_) return engine_->Value(column);
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER: return Int64(column);
        case SQLITE_FLOAT: return Float(column);
        case SQLITE_TEXT: return Text(column);
        case SQLITE_BLOB: return Blob(column);
        default: return std::monostate{};
    }
}

// ---------------------------------------------------------------- TTransaction

namespace {
// Shared by every connection and thread, so savepoint names ("sp1", "sp2", …) never repeat within
// a process.
std::atomic<unsigned> savepointCounter{0};
}

// When a transaction is already open, a savepoint is used and `mode` is ignored.
TTransaction::TTransaction(TDatabase& db, Mode mode) : db_(db) {
    if (db_.InTransaction()) {
        savepoint_ = "sp" + std::to_string(++savepointCounter);
        db_.Execute("SAVEPOINT " + savepoint_);
        return;
    }
    switch (mode) {
        case Mode::Deferred: db_.Execute("BEGIN DEFERRED"); break;
        case Mode::Immediate: db_.Execute("BEGIN IMMEDIATE"); break;
        case Mode::Exclusive: db_.Execute("BEGIN EXCLUSIVE"); break;
    }
}

// A transaction neither committed nor rolled back is rolled back here; an exception cannot leave
// the destructor.
TTransaction::~TTransaction() {
    if (!open_) return;
    try {
        Rollback();
    } catch (...) {
        // A failed rollback leaves the engine to roll back when the connection closes.
    }
}

// A second Commit throws. A savepoint is released into the enclosing transaction, which still has
// to commit.
void TTransaction::Commit() {
    if (!open_) throw TDatabaseError("Транзакция уже завершена");
    if (savepoint_.empty()) {
        if (!db_.InTransaction()) {
            // The engine rolled the transaction back on an earlier error: nothing to commit.
            open_ = false;
            throw TDatabaseError("Транзакция была отменена из-за ошибки базы данных");
        }
        db_.Execute("COMMIT");
    } else {
        db_.Execute("RELEASE " + savepoint_);
    }
    open_ = false;
}

// open_ is cleared first, so a failing ROLLBACK is not tried again by the destructor. ROLLBACK TO
// undoes the work but keeps the savepoint; RELEASE then removes it.
void TTransaction::Rollback() {
    if (!open_) return;
    open_ = false;
    if (!db_.InTransaction()) return;
    if (savepoint_.empty())
        db_.Execute("ROLLBACK");
    else
        db_.Execute("ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_);
}

// ---------------------------------------------------------------- TTable

TTable::TTable(TDatabase& db, std::string name) : db_(db), name_(std::move(name)) {
    // Checked once, so Quoted can wrap the name in quotes with no escaping.
    if (!IsPlainIdentifier(name_)) throw TDatabaseError("Недопустимое имя таблицы: " + name_);
}

std::string TTable::Quoted() const { return "\"" + name_ + "\""; }

bool TTable::Exists() { return db_.TableExists(name_); }

long long TTable::RecordCount() {
    // count(*) always yields one row, also for an empty table, so the Step needs no check.
    TStatement st = db_.Prepare("SELECT count(*) FROM " + Quoted());
    st.Step();
    return st.Int64(0);
}

std::vector<std::string> TTable::FieldNames() {
    if (db_.Engine()) return db_.Engine()->FieldNames(name_);
    std::vector<std::string> names;
    TStatement st = db_.Prepare("PRAGMA table_info(" + Quoted() + ")");
    while (st.Step()) names.push_back(st.Text("name"));
    return names;
}

bool TTable::HasField(std::string_view field) {
    const std::string wanted = Lower(field);
    for (const auto& n : FieldNames())
        if (Lower(n) == wanted) return true;
    return false;
}

// "pk" is a column's position in the primary key and 0 for other columns, so a key of (ParamID,
// ParamIndex, ChangeDateTime) counts 3.
int TTable::IndexFieldCount() {
    if (db_.Engine()) return db_.Engine()->KeyFieldCount(name_);
    int count = 0;
    TStatement st = db_.Prepare("PRAGMA table_info(" + Quoted() + ")");
    while (st.Step())
        if (st.Int("pk") > 0) ++count;
    return count;
}

void TTable::Drop() { db_.Execute("DROP TABLE IF EXISTS " + Quoted()); }

void TTable::RenameTo(const std::string& newName) {
    // The new name is checked before any SQL runs, and name_ changes only when the rename
    // succeeded.
    db_.Execute("ALTER TABLE " + Quoted() + " RENAME TO " + QuoteIdentifier(newName));
    name_ = newName;
}
