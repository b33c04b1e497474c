// The PostgreSQL connection behind TDatabase (libpq).
#include "db/Database.h"
#include "db/Engine.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// SQLite result codes the callers test (busy, constraint), given to server errors
// of the same meaning so that TDatabaseError answers alike for both engines.
constexpr int kCodeError = 1;
// ThrowResult gives server errors these SQLite numbers, so callers test the same codes whichever
// engine is behind the connection.
constexpr int kCodeBusy = 5;
constexpr int kCodeIoError = 10;
constexpr int kCodeConstraint = 19;

// Key of the advisory lock every writing transaction holds: one writer at a time.
constexpr long long kWriterLockKey = 0x4F4C4D52;  // "OLMR"

// The unsigned char cast keeps the bytes of UTF-8 text from reaching toupper as negative values.
std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Used to fold names to the lower case the server gives unquoted identifiers.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// A digit cannot start a name, so ":1" is not read as a parameter.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// ---------------------------------------------------------------- tokens

enum class TokKind { Space, Comment, String, Quoted, Param, Word, Other };
// Text holds the exact source characters, so joining every token in order gives back the input;
// SplitSqlStatements and TranslateForServer rely on this.
struct TTok {
    TokKind Kind;
    std::string Text;
};

// A lossless scan: every character lands in exactly one token. A character that no branch claims
// becomes a one-character Other token, such as ';', '(' or ','. An unterminated comment or literal
// runs to the end of the text. Example: "SELECT :Id" becomes Word, Space, Param ":Id".
std::vector<TTok> Tokenize(std::string_view s) {
    std::vector<TTok> out;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const char c = s[i];
        size_t j = i + 1;
        TokKind kind = TokKind::Other;
        if (std::isspace(static_cast<unsigned char>(c))) {
            while (j < n && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
            kind = TokKind::Space;
        } else if (c == '-' && j < n && s[j] == '-') {
            while (j < n && s[j] != '\n') ++j;
            // The comment stops before the newline, which then starts the next Space token.
            kind = TokKind::Comment;
        } else if (c == '/' && j < n && s[j] == '*') {
            const size_t e = s.find("*/", j + 1);
            // An unclosed block comment swallows the rest of the text.
            j = e == std::string_view::npos ? n : e + 2;
            kind = TokKind::Comment;
        } else if (c == '\'' || c == '"') {
            // A doubled quote stays inside the literal.
            while (j < n) {
                // Example: 'it''s' stays a single String token, and a ';' inside it never splits a
                // statement.
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            // Single quotes give string literals; double quotes give quoted identifiers.
            kind = c == '\'' ? TokKind::String : TokKind::Quoted;
        } else if (c == ':' && j < n && IsIdentStart(s[j]) && !(i > 0 && s[i - 1] == ':')) {
            while (j < n && IsIdentChar(s[j])) ++j;
            // The token keeps its colon (":CounterID"). The check on the previous character keeps
            // the second ':' of a cast such as "x::int" from starting a parameter.
            kind = TokKind::Param;
        } else if (IsIdentStart(c)) {
            while (j < n && IsIdentChar(s[j])) ++j;
            kind = TokKind::Word;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
            kind = TokKind::Word;
        }
        out.push_back({kind, std::string(s.substr(i, j - i))});
        i = j;
    }
    return out;
}

bool Significant(const TTok& t) { return t.Kind != TokKind::Space && t.Kind != TokKind::Comment; }

// Index of the next significant token at or after `i` (tokens.size() when none).
size_t NextSig(const std::vector<TTok>& t, size_t i) {
    while (i < t.size() && !Significant(t[i])) ++i;
    return i;
}

// Matches only Word tokens, ignoring case, so a quoted "BEGIN" never matches. An index past the
// end gives false, which makes chained NextSig results safe to test.
bool IsWord(const std::vector<TTok>& t, size_t i, std::string_view upper) {
    return i < t.size() && t[i].Kind == TokKind::Word && Upper(t[i].Text) == upper;
}

// Strips the outer double quotes of a quoted name, keeping any doubled quotes inside, and lowers
// the result. A bare word is only lowered.
std::string Unquoted(const TTok& t) {
    if (t.Kind != TokKind::Quoted) return Lower(t.Text);
    std::string inner = t.Text.substr(1, t.Text.size() >= 2 ? t.Text.size() - 2 : 0);
    return Lower(inner);
}

// Produces the form the server gives an unquoted name: CounterID becomes "counterid".
std::string QuotedLower(std::string_view name) { return "\"" + Lower(name) + "\""; }

}  // namespace

// ---------------------------------------------------------------- dialect

std::vector<std::string> SplitSqlStatements(std::string_view sql) {
    // A ';' inside a string, a quoted name or a comment belongs to that token, so only a bare ';'
    // splits. `any` drops pieces made only of blanks and comments. Each piece keeps its leading
    // blanks. Example: "SELECT 1; SELECT ';'" gives "SELECT 1" and " SELECT ';'".
    std::vector<std::string> out;
    std::string cur;
    bool any = false;
    for (const auto& t : Tokenize(sql)) {
        if (t.Kind == TokKind::Other && t.Text == ";") {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
            continue;
        }
        if (Significant(t)) any = true;
        cur += t.Text;
    }
    if (any) out.push_back(cur);
    return out;
}

// Works in three stages: tokenize and trim the tail, rewrite INSERT OR into a trailing conflict
// clause, then copy the tokens one by one with renames. Parameters reuse the number of their first
// use, and names already in `parameters` keep their position. Example: ":A + :B + :A" becomes "$1
// + $2 + $1", with `parameters` holding ":A" and ":B".
std::string TranslateForServer(std::string_view sql, std::vector<std::string>& parameters,
                               const std::function<std::vector<std::string>(const std::string&)>& keyColumns) {
    std::vector<TTok> t = Tokenize(sql);
    // Trailing ';' and blanks would leave the appended conflict clause behind them.
    while (!t.empty() && (!Significant(t.back()) || (t.back().Kind == TokKind::Other && t.back().Text == ";")))
        t.pop_back();
    const size_t first = NextSig(t, 0);
    // Type names are renamed only in CREATE and ALTER, so a DATE or REAL appearing in a query is
    // left as it is.
    const bool ddl = IsWord(t, first, "CREATE") || IsWord(t, first, "ALTER");

    // INSERT OR REPLACE / OR IGNORE: the clause goes, a conflict clause comes at the end.
    std::string conflict;
    if (IsWord(t, first, "INSERT")) {
        const size_t orTok = NextSig(t, first + 1);
        const size_t what = NextSig(t, orTok + 1);
        if (IsWord(t, orTok, "OR") && (IsWord(t, what, "REPLACE") || IsWord(t, what, "IGNORE"))) {
            const bool replace = IsWord(t, what, "REPLACE");
            // Blanks both the OR token and the REPLACE or IGNORE token, leaving "INSERT  INTO" in
            // the output.
            for (size_t k = orTok; k <= what; ++k) t[k].Text = k == orTok ? "" : "";
            // The first significant token after INSERT OR ... is taken as INTO, and the token
            // after that as the table name.
            size_t into = NextSig(t, what + 1);
            size_t tableTok = NextSig(t, into + 1);
            std::vector<std::string> columns;
            size_t k = NextSig(t, tableTok + 1);
            // Only names between the parentheses are collected, lowered, with commas skipped.
            // Without a column list, `columns` stays empty.
            if (k < t.size() && t[k].Text == "(") {
                for (k = NextSig(t, k + 1); k < t.size() && t[k].Text != ")"; k = NextSig(t, k + 1))
                    if (t[k].Kind == TokKind::Word || t[k].Kind == TokKind::Quoted) columns.push_back(Unquoted(t[k]));
            }
            // IGNORE skips a row that conflicts with any unique constraint, not only the key.
            if (!replace) {
                conflict = " ON CONFLICT DO NOTHING";
            } else if (tableTok < t.size()) {
                // A table without a primary key gets no conflict clause at all, and the statement
                // stays a plain INSERT.
                const auto keys = keyColumns(Unquoted(t[tableTok]));
                if (!keys.empty()) {
                    std::string set;
                    for (const auto& c : columns) {
                        // Key columns are left out of the SET list. Example: key (paramid,
                        // paramindex) and columns ParamID, ParamIndex, Val give ON CONFLICT
                        // ("paramid", "paramindex") DO UPDATE SET "val" = EXCLUDED."val". If every
                        // listed column is a key column, or there is no column list, the clause
                        // becomes DO NOTHING.
                        if (std::find(keys.begin(), keys.end(), c) != keys.end()) continue;
                        if (!set.empty()) set += ", ";
                        set += QuotedLower(c) + " = EXCLUDED." + QuotedLower(c);
                    }
                    std::string keyList;
                    for (const auto& key : keys) keyList += (keyList.empty() ? "" : ", ") + QuotedLower(key);
                    conflict = " ON CONFLICT (" + keyList + ")" + (set.empty() ? " DO NOTHING" : " DO UPDATE SET " + set);
                }
            }
        }
    }

    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        TTok& tok = t[i];
        switch (tok.Kind) {
            // Example: "CounterID" becomes "counterid", matching a column that was created
            // unquoted as CounterID.
            case TokKind::Quoted:
                // Names are plain identifiers; the server folds unquoted ones to lower
                // case, so quoted ones must match that.
                if (tok.Text.size() >= 2 && tok.Text.front() == '"') out += QuotedLower(Unquoted(tok));
                else out += tok.Text;
                break;
            // Named parameters become positional ones numbered in order of first use; a repeated
            // name reuses its number.
            case TokKind::Param: {
                const std::string name = tok.Text;
                auto it = std::find(parameters.begin(), parameters.end(), name);
                if (it == parameters.end()) {
                    parameters.push_back(name);
                    it = parameters.end() - 1;
                }
                out += "$" + std::to_string(it - parameters.begin() + 1);
                break;
            }
            case TokKind::Word: {
                const std::string up = Upper(tok.Text);
                // Example: "a IS :X" becomes "a IS NOT DISTINCT FROM $1", and "a IS NOT :X"
                // becomes "a IS DISTINCT FROM $1". IS NULL, IS TRUE, IS FALSE, IS DISTINCT and IS
                // UNKNOWN stay unchanged.
                if (up == "IS") {
                    // "a IS b" with a value: the server wants IS [NOT] DISTINCT FROM.
                    size_t k = NextSig(t, i + 1);
                    bool negated = false;
                    if (IsWord(t, k, "NOT")) {
                        negated = true;
                        k = NextSig(t, k + 1);
                    }
                    if (k < t.size() && !IsWord(t, k, "NULL") && !IsWord(t, k, "TRUE") && !IsWord(t, k, "FALSE") &&
                        !IsWord(t, k, "DISTINCT") && !IsWord(t, k, "UNKNOWN")) {
                        out += negated ? "IS DISTINCT FROM " : "IS NOT DISTINCT FROM ";
                        // Moves the loop to the value token, skipping NOT and the blanks before
                        // it; the appended text already ends in a space.
                        i = k - 1;
                        break;
                    }
                    out += tok.Text;
                } else if (up == "LIKE") {
                    out += "ILIKE";  // SQLite compares LIKE patterns without case
                } else if (up == "IFNULL") {
                    out += "coalesce";
                } else if (ddl && (up == "INTEGER" || up == "INT")) {
                    // SQLite integers are 64-bit, so INTEGER and INT columns become BIGINT to hold
                    // the same range.
                    out += "BIGINT";
                } else if (ddl && up == "BLOB") {
                    out += "BYTEA";
                } else if (ddl && (up == "REAL" || up == "FLOAT" || up == "DOUBLE")) {
                    out += "DOUBLE PRECISION";
                    // Skips a following PRECISION so that DOUBLE PRECISION is not written twice.
                    if (up == "DOUBLE" && IsWord(t, NextSig(t, i + 1), "PRECISION")) i = NextSig(t, i + 1);
                } else if (ddl && (up == "DATE" || up == "TIME" || up == "DATETIME" || up == "VARCHAR" || up == "CHAR")) {
                    // SQLite keeps dates and times as text and never enforces a length.
                    out += "TEXT";
                    // A length in parentheses is dropped: VARCHAR(40) becomes TEXT, and the loop
                    // resumes after the ')'.
                    const size_t k = NextSig(t, i + 1);
                    if (k < t.size() && t[k].Text == "(") {
                        size_t e = k;
                        while (e < t.size() && t[e].Text != ")") ++e;
                        i = e;
                    }
                } else if (ddl && up == "WITHOUT" && IsWord(t, NextSig(t, i + 1), "ROWID")) {
                    // Drops WITHOUT ROWID by moving past the ROWID token; the blank before WITHOUT
                    // is already in the output.
                    i = NextSig(t, i + 1);
                } else {
                    out += tok.Text;
                }
                break;
            }
            default: out += tok.Text;
        }
    }
    // The clause lands after the last significant token because the trailing ';' and blanks were
    // removed earlier.
    return out + conflict;
}

// ---------------------------------------------------------------- addresses

bool IsServerAddress(std::string_view a) {
    // A URL scheme, or a libpq key at the start or after a space. Example: "host=srv dbname=x" is
    // a server address; a plain path without such a key is not.
    if (a.rfind("postgresql://", 0) == 0 || a.rfind("postgres://", 0) == 0) return true;
    // A libpq key=value string: "host=... dbname=...".
    for (const char* key : {"host=", "hostaddr=", "dbname=", "service="})
        if (a.rfind(key, 0) == 0 || a.find(std::string(" ") + key) != std::string_view::npos) return true;
    return false;
}

std::string ServerAddressForDisplay(std::string_view address) {
    std::string a(address);
    const size_t scheme = a.find("://");
    if (scheme != std::string::npos) {
        const size_t at = a.find('@', scheme + 3);
        const size_t colon = a.find(':', scheme + 3);
        if (at != std::string::npos && colon != std::string::npos && colon < at) a.replace(colon, at - colon, ":***");
    }
    return a;
}

namespace {
// Guards UrlStore. DatabaseUrl returns a copy, so no caller holds a reference while another thread
// changes the value.
std::mutex urlMutex;
std::string& UrlStore() {
    static std::string url;
    return url;
}
}  // namespace

void SetDatabaseUrl(std::string url) {
    std::lock_guard lk(urlMutex);
    UrlStore() = std::move(url);
}

std::string DatabaseUrl() {
    std::lock_guard lk(urlMutex);
    return UrlStore();
}

// ---------------------------------------------------------------- connection

namespace {

class TPgConnection;

// Frees a result with PQclear when its TResult goes away, on return and on throw alike.
struct TResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using TResult = std::unique_ptr<PGresult, TResultDeleter>;

// Wraps a prepared statement on the server, known by name_. values_[k] is bound to $(k+1), in the
// order TranslateForServer first met the names. A run keeps its whole result in result_, and row_
// walks through it. The destructor hands name_ back to the connection to be deallocated.
class TPgStatement : public TEngineStatement {
public:
    TPgStatement(TPgConnection& conn, std::string original, std::string name, std::vector<std::string> params)
        : conn_(conn), original_(std::move(original)), name_(std::move(name)), names_(std::move(params)),
          values_(names_.size()) {}
    ~TPgStatement() override;

    int ParameterCount() const override { return static_cast<int>(names_.size()); }
    // An exact, case-sensitive match that includes the colon: ":counterid" does not find
    // ":CounterID".
    int ParameterIndex(std::string_view name) const override {
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) return static_cast<int>(i);
        return -1;
    }
    std::string ParameterName(int index) const override {
        return index >= 0 && index < ParameterCount() ? names_[static_cast<size_t>(index)] : std::string("?");
    }
    // Bound values stay in place across Reset; only a new Bind replaces them.
    void Bind(int index, TEngineValue value) override {
        if (index < 0 || index >= ParameterCount()) throw TDatabaseError("Нет параметра с номером " + std::to_string(index));
        values_[static_cast<size_t>(index)] = std::move(value);
    }
    bool Step() override;
    int Changes() const override { return changes_; }
    bool Busy() const override { return result_ != nullptr; }
    // Dropping the result makes the next Step run the statement again with the current values.
    void Reset() override {
        result_.reset();
        row_ = -1;
    }
    int ColumnCount() const override;
    std::string ColumnName(int column) const override;
    // Reads result_ at row_, so it is meaningful only after Step has returned true.
    bool IsNull(int column) const override { return PQgetisnull(result_.get(), row_, column) != 0; }
    // Goes through Value. A double is truncated (2.9 gives 2), text is parsed by strtoll ("42abc"
    // gives 42, "abc" gives 0), and NULL or binary gives 0.
    std::int64_t Int64(int column) const override {
        const auto v = Value(column);
        if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
        if (auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
        if (auto* s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
        return 0;
    }
    double Float(int column) const override {
        const auto v = Value(column);
        if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
        if (auto* d = std::get_if<double>(&v)) return *d;
        if (auto* s = std::get_if<std::string>(&v)) return std::strtod(s->c_str(), nullptr);
        return 0;
    }
    // Binary columns come back as raw bytes, and booleans as "1" or "0", so flag readers that test
    // for "1" behave the same on both engines.
    std::string Text(int column) const override {
        if (IsNull(column)) return {};
        if (PQftype(result_.get(), column) == kByteaOid) {
            const auto b = Blob(column);
            return std::string(b.begin(), b.end());
        }
        if (PQftype(result_.get(), column) == kBoolOid) return PQgetvalue(result_.get(), row_, column)[0] == 't' ? "1" : "0";
        return std::string(PQgetvalue(result_.get(), row_, column),
                           static_cast<size_t>(PQgetlength(result_.get(), row_, column)));
    }
    std::vector<std::uint8_t> Blob(int column) const override;
    TEngineValue Value(int column) const override;
    std::string Sql() const override { return original_; }

    static constexpr Oid kBoolOid = 16;
    static constexpr Oid kByteaOid = 17;

private:
    TPgConnection& conn_;
    std::string original_;
    std::string name_;
    std::vector<std::string> names_;
    std::vector<TEngineValue> values_;
    TResult result_;
    // A description of the statement without running it, fetched once and kept so the columns can
    // be known before the first Step.
    TResult described_;
    int row_ = -1;
    int changes_ = 0;
};

// Each connection is made in a fixed order: parse the address, refuse a password in it, connect,
// then set the encoding, the lock time-out and the message level. Statements and COPY report their
// row counts into changes_ and totalChanges_. keys_ caches primary keys for the INSERT OR REPLACE
// translation. Statement names wait in pendingDeallocations_ until the connection is idle enough
// to free them.
class TPgConnection : public TEngineConnection {
public:
    explicit TPgConnection(const std::string& address) : address_(address) {
        char* err = nullptr;
        // PQconninfoParse accepts both the URL form and the key=value form, so the password test
        // below covers both.
        PQconninfoOption* opts = PQconninfoParse(address.c_str(), &err);
        if (!opts) {
            std::string msg = err ? err : "";
            PQfreemem(err);
            throw TDatabaseError("Неверный адрес сервера базы данных «" + ServerAddressForDisplay(address) + "»: " + msg,
                                 kCodeError);
        }
        bool password = false;
        // Only a password with a value counts; an empty "password=" passes.
        for (auto* o = opts; o->keyword; ++o)
            if (std::string_view(o->keyword) == "password" && o->val && *o->val) password = true;
        PQconninfoFree(opts);
        // The address is kept in the configuration file: a password there would be
        // readable by anyone who reads the file.
        if (password)
            throw TDatabaseError(
                "Адрес базы данных не должен содержать пароль: задайте его в файле ~/.pgpass или в переменной "
                "окружения PGPASSWORD",
                kCodeError);
        conn_ = PQconnectdb(address.c_str());
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            // A null connection means libpq could not even allocate one.
            const std::string msg = conn_ ? PQerrorMessage(conn_) : "нет памяти";
            if (conn_) PQfinish(conn_);
            conn_ = nullptr;
            throw TDatabaseError("Не удалось подключиться к серверу базы данных «" + ServerAddressForDisplay(address) +
                                     "»: " + Trim(msg),
                                 kCodeIoError);
        }
        PQsetClientEncoding(conn_, "UTF8");
        // Waiting for another workstation's writer behaves like the file's busy time-out.
        Execute("SET lock_timeout = '" + std::to_string(TDatabase::kBusyTimeoutMs) + "ms'");
        // Keeps notices, such as those from DROP TABLE IF EXISTS on a missing table, out of the
        // client's output.
        Execute("SET client_min_messages = warning");
    }
    ~TPgConnection() override {
        if (conn_) PQfinish(conn_);
    }

    PGconn* Conn() { return conn_; }

    // libpq messages end in a newline; stripping it keeps the Russian texts on one line.
    static std::string Trim(std::string s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
        return s;
    }

    // Takes the result's message, or the connection's when the result has none. The message is
    // kept for LastEngineMessage, and the SQL context is cut to its first 200 bytes.
    [[noreturn]] void ThrowResult(const PGresult* r, std::string_view context) {
        std::string msg = r ? PQresultErrorMessage(r) : "";
        if (msg.empty()) msg = PQerrorMessage(conn_);
        msg = Trim(msg);
        lastMessage_ = msg;
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const std::string sqlState = state ? state : "";
        // SQLSTATE class 23 maps to the constraint code and the four listed states to the busy
        // code. Class 08, or a connection that is no longer OK, maps to the I/O code; anything
        // else maps to the generic code.
        int code = kCodeError;
        if (sqlState.rfind("23", 0) == 0) code = kCodeConstraint;
        else if (sqlState == "40001" || sqlState == "40P01" || sqlState == "55P03" || sqlState == "57014")
            code = kCodeBusy;
        else if (sqlState.rfind("08", 0) == 0 || PQstatus(conn_) != CONNECTION_OK)
            code = kCodeIoError;
        std::string text = (code == kCodeBusy ? "База данных занята другой операцией: " : "Ошибка базы данных: ") + msg;
        if (!context.empty()) text += " (" + std::string(context.substr(0, 200)) + ")";
        throw TDatabaseError(text, code);
    }

    // Runs one command in the simple protocol.
    TResult Run(const std::string& sql) {
        // Statements freed since the last idle moment go to the server first, if the connection
        // state allows it.
        FlushDeallocations();
        TResult r(PQexec(conn_, sql.c_str()));
        Check(r.get(), sql);
        return r;
    }

    // For a command, the count comes from its tag: "UPDATE 3" gives 3, and a command without a
    // count, such as CREATE, gives 0. A query returning rows leaves both counters unchanged.
    void Check(const PGresult* r, std::string_view context) {
        const auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) ThrowResult(r, context);
        if (st == PGRES_COMMAND_OK) {
            const char* n = PQcmdTuples(const_cast<PGresult*>(r));
            changes_ = n && *n ? std::atoi(n) : 0;
            totalChanges_ += changes_;
        }
    }

    // Used by statement runs and by COPY, whose counts do not pass through Check.
    void NoteChanges(int n) {
        changes_ = n;
        totalChanges_ += n;
    }

    // Exactly one statement, translated and prepared under a name unique on this connection
    // ("olmar_1", "olmar_2", ...), since the counter only grows. No parameter types are given, so
    // the server infers them from their use.
    std::unique_ptr<TEngineStatement> Prepare(std::string_view sql) override {
        const auto pieces = SplitSqlStatements(sql);
        if (pieces.empty()) throw TDatabaseError("Пустой запрос к базе данных");
        if (pieces.size() > 1) throw TDatabaseError("Запрос содержит больше одного оператора: " + std::string(sql));
        std::vector<std::string> params;
        const std::string text = TranslateForServer(pieces.front(), params, [this](const std::string& t) { return KeyColumns(t); });
        FlushDeallocations();
        std::string name = "olmar_" + std::to_string(++statementCounter_);
        TResult r(PQprepare(conn_, name.c_str(), text.c_str(), static_cast<int>(params.size()), nullptr));
        if (r && PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
            // A parameter without context ("SELECT :X"): take it as text.
            if (state && std::string_view(state) == "42P18" && PQtransactionStatus(conn_) != PQTRANS_INERROR) {
                std::vector<Oid> types(params.size(), 25);
                r.reset(PQprepare(conn_, name.c_str(), text.c_str(), static_cast<int>(params.size()), types.data()));
            }
        }
        // A null result, such as on a lost connection, also throws, with the original SQLite text
        // as context.
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) ThrowResult(r.get(), sql);
        // The statement keeps the untranslated text, for Sql() and error messages.
        return std::make_unique<TPgStatement>(*this, std::string(sql), std::move(name), std::move(params));
    }

    void Execute(std::string_view sql) override {
        for (const auto& piece : SplitSqlStatements(sql)) {
            std::vector<TTok> t = Tokenize(piece);
            const size_t first = NextSig(t, 0);
            if (IsWord(t, first, "BEGIN")) {
                const size_t k = NextSig(t, first + 1);
                // A plain BEGIN or BEGIN DEFERRED gives a Deferred transaction, which takes no
                // writer lock.
                Begin(IsWord(t, k, "IMMEDIATE")   ? TEngineBegin::Immediate
                      : IsWord(t, k, "EXCLUSIVE") ? TEngineBegin::Exclusive
                                                  : TEngineBegin::Deferred);
                continue;
            }
            // END is accepted as a synonym for COMMIT, as in SQLite.
            if ((IsWord(t, first, "COMMIT") || IsWord(t, first, "END")) && PQtransactionStatus(conn_) == PQTRANS_INERROR) {
                // The server has already given the transaction up; COMMIT would roll
                // it back and answer as if all were well.
                Run("ROLLBACK");
                throw TDatabaseError("Транзакция была отменена из-за ошибки базы данных", kCodeError);
            }
            if (IsWord(t, first, "PRAGMA")) continue;  // settings of the file engine
            std::vector<std::string> params;
            const std::string text = TranslateForServer(piece, params, [this](const std::string& tb) { return KeyColumns(tb); });
            if (!params.empty()) throw TDatabaseError("Запрос с параметрами выполняется только через Prepare: " + piece);
            Run(text);
        }
    }

    // Any state other than idle counts, including an aborted transaction and a command still
    // running.
    bool InTransaction() const override { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }
    int Changes() const override { return changes_; }
    long long TotalChanges() const override { return totalChanges_; }

    // The name is lowered before the look-up, and only the current schema is searched:
    // TableExists("Params") looks for "params".
    bool TableExists(std::string_view table) override {
        return !Query("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = $1",
                      {Lower(table)})
                    .empty();
    }

    // Lists base tables only, leaving views out, sorted by name.
    std::vector<std::string> TableNames() override {
        std::vector<std::string> names;
        for (auto& row : Query("SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() "
                               "AND table_type = 'BASE TABLE' ORDER BY table_name",
                               {}))
            names.push_back(row);
        return names;
    }

    // Columns in declaration order; a missing table gives an empty list.
    std::vector<std::string> FieldNames(std::string_view table) override {
        return Query("SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() "
                     "AND table_name = $1 ORDER BY ordinal_position",
                     {Lower(table)});
    }

    // Skips the cache, so the answer reflects the table as it is defined now; 0 for a table
    // without a key.
    int KeyFieldCount(std::string_view table) override { return static_cast<int>(KeyColumns(Lower(table), false).size()); }

    // The advisory lock is a transaction lock, so the server releases it at COMMIT or ROLLBACK.
    // Its wait is bounded by the lock_timeout set in the constructor.
    void Begin(TEngineBegin mode) override {
        Run("BEGIN");
        if (mode != TEngineBegin::Deferred) {
            try {
                Run("SELECT pg_advisory_xact_lock(" + std::to_string(kWriterLockKey) + ")");
            } catch (...) {
                // Rolls back so a failed lock wait does not leave an open transaction. An error
                // from the rollback itself is swallowed, so the lock error is the one that
                // propagates.
                try {
                    Run("ROLLBACK");
                } catch (...) {
                }
                throw;
            }
        }
    }

    // Prefers the connection's current message and falls back to the last one ThrowResult kept.
    std::string LastEngineMessage() const override {
        const char* m = conn_ ? PQerrorMessage(conn_) : "";
        std::string s = m ? m : "";
        return s.empty() ? lastMessage_ : Trim(s);
    }

    void InsertRows(std::string_view table, const std::vector<std::string>& columns,
                    const std::vector<std::vector<TEngineValue>>& rows) override;

    std::string Address() const override { return address_; }

    // Sends one DELETE: the four arrays are unnested side by side, so row k of x carries entry k.
    // Example: two entries with ParamIDs 7 and 8 send "{7,8}" as $1. Rows match on ParamID and
    // ParamIndex, with changedatetime compared as text.
    void DeleteValueRows(std::string_view table, const std::vector<TKeyedDelete>& deletes) override {
        if (deletes.empty()) return;
        // Array parameters in their text form; every element quoted and escaped.
        auto element = [](std::string_view v) {
            // Quotes each text element and escapes '"' and '\' inside it: a"b becomes "a\"b".
            std::string e = "\"";
            for (char c : v) {
                if (c == '"' || c == '\\') e += '\\';
                e += c;
            }
            return e + "\"";
        };
        std::string ids = "{", indexes = "{", before = "{", days = "{";
        for (size_t k = 0; k < deletes.size(); ++k) {
            const char* sep = k ? "," : "";
            ids += sep + std::to_string(deletes[k].ParamID);
            indexes += sep + std::to_string(deletes[k].ParamIndex);
            before += sep + element(deletes[k].Before);
            days += sep + element(deletes[k].Day);
        }
        ids += "}";
        indexes += "}";
        before += "}";
        days += "}";
        // Table and column names are in the lowered form that server tables carry after
        // translation.
        const std::string t = QuotedLower(table);
        const std::string sql = "DELETE FROM " + t +
                                " AS v USING (SELECT unnest($1::bigint[]) AS p, unnest($2::bigint[]) AS i, "
                                "unnest($3::text[]) AS b, unnest($4::text[]) AS d) AS x "
                                "WHERE v.paramid = x.p AND v.paramindex = x.i AND (v.changedatetime < x.b OR v.changedatetime = x.d)";
        const char* values[] = {ids.c_str(), indexes.c_str(), before.c_str(), days.c_str()};
        FlushDeallocations();
        TResult r(PQexecParams(conn_, sql.c_str(), 4, nullptr, values, nullptr, nullptr, 0));
        Check(r.get(), sql);
    }

    // Primary key columns of a table (lower case, in key order); cached once known.
    std::vector<std::string> KeyColumns(const std::string& table, bool cached = true) {
        if (cached) {
            auto it = keys_.find(table);
            if (it != keys_.end()) return it->second;
        }
        auto keys = Query(
            "SELECT k.column_name FROM information_schema.table_constraints c "
            "JOIN information_schema.key_column_usage k ON k.constraint_name = c.constraint_name "
            "AND k.table_schema = c.table_schema AND k.table_name = c.table_name "
            "WHERE c.constraint_type = 'PRIMARY KEY' AND c.table_schema = current_schema() AND c.table_name = $1 "
            "ORDER BY k.ordinal_position",
            {table});
        if (!keys.empty()) keys_[table] = keys;
        return keys;
    }

    // First column of every row of a catalogue query with text parameters.
    std::vector<std::string> Query(const char* sql, const std::vector<std::string>& params) {
        FlushDeallocations();
        std::vector<const char*> values;
        for (const auto& p : params) values.push_back(p.c_str());
        TResult r(PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
        if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) ThrowResult(r.get(), sql);
        std::vector<std::string> out;
        for (int i = 0; i < PQntuples(r.get()); ++i) out.emplace_back(PQgetvalue(r.get(), i, 0));
        return out;
    }

    // A statement that is gone: its server side is freed when the connection is
    // usable (not inside a failed transaction).
    void Deallocate(const std::string& name) {
        pendingDeallocations_.push_back(name);
        if (pendingDeallocations_.size() >= 16) FlushDeallocations();
    }

    // Does nothing inside an aborted transaction, where the server would refuse the DEALLOCATE, or
    // while a command such as COPY is still running. The whole queue goes out as one
    // multi-statement string.
    void FlushDeallocations() {
        if (pendingDeallocations_.empty() || !conn_ || PQtransactionStatus(conn_) == PQTRANS_INERROR ||
            PQtransactionStatus(conn_) == PQTRANS_ACTIVE)
            return;
        std::string sql;
        for (const auto& n : pendingDeallocations_) sql += "DEALLOCATE " + n + ";";
        // The queue is emptied before sending, so no name is sent twice.
        pendingDeallocations_.clear();
        TResult r(PQexec(conn_, sql.c_str()));
    }

private:
    PGconn* conn_ = nullptr;
    std::string address_;
    std::string lastMessage_;
    int changes_ = 0;
    long long totalChanges_ = 0;
    unsigned long long statementCounter_ = 0;
    std::map<std::string, std::vector<std::string>> keys_;
    std::vector<std::string> pendingDeallocations_;
};

TPgStatement::~TPgStatement() { conn_.Deallocate(name_); }

// The first call after a Reset runs the statement with the current binds and keeps the whole
// result. Later calls move row_ through it.
bool TPgStatement::Step() {
    if (!result_) {
        std::vector<std::string> text(values_.size());
        std::vector<const char*> ptrs(values_.size(), nullptr);
        std::vector<int> lengths(values_.size(), 0);
        std::vector<int> formats(values_.size(), 0);
        for (size_t i = 0; i < values_.size(); ++i) {
            const auto& v = values_[i];
            // An unbound or NULL value leaves its pointer null, which libpq sends as SQL NULL.
            if (std::holds_alternative<std::monostate>(v)) continue;
            if (auto* n = std::get_if<std::int64_t>(&v)) text[i] = std::to_string(*n);
            else if (auto* d = std::get_if<double>(&v)) {
                char buf[40];
                // %.17g prints enough digits for the server to read back the same double: 0.1 is
                // sent as "0.10000000000000001".
                std::snprintf(buf, sizeof buf, "%.17g", *d);
                text[i] = buf;
            } else if (auto* s = std::get_if<std::string>(&v)) text[i] = *s;
            else if (auto* b = std::get_if<std::vector<std::uint8_t>>(&v)) {
                text[i].assign(b->begin(), b->end());
                // Binary values are sent in binary format, so no escaping is needed.
                formats[i] = 1;  // raw bytes
            }
            // The pointers refer into `text`, which lives until PQexecPrepared has returned.
            ptrs[i] = text[i].data();
            lengths[i] = static_cast<int>(text[i].size());
        }
        conn_.FlushDeallocations();
        // A result format of 0 asks for text results, which the getters then parse.
        TResult r(PQexecPrepared(conn_.Conn(), name_.c_str(), static_cast<int>(values_.size()), ptrs.data(),
                                 lengths.data(), formats.data(), 0));
        const auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) conn_.ThrowResult(r.get(), original_);
        if (st == PGRES_COMMAND_OK) {
            const char* n = PQcmdTuples(r.get());
            changes_ = n && *n ? std::atoi(n) : 0;
        } else {
            changes_ = 0;
        }
        // Queries add 0, which keeps the connection's Changes the same as that of the last
        // statement run.
        conn_.NoteChanges(changes_);
        result_ = std::move(r);
        row_ = -1;
    }
    if (row_ + 1 < PQntuples(result_.get())) {
        ++row_;
        return true;
    }
    // Past the end, row_ stays at the row count, so every further Step returns false until Reset.
    row_ = PQntuples(result_.get());
    return false;
}

// Before a run, the columns come from a one-time description of the prepared statement. It is
// cached through const_cast because the method is const.
int TPgStatement::ColumnCount() const {
    if (result_) return PQnfields(result_.get());
    auto* self = const_cast<TPgStatement*>(this);
    if (!self->described_) self->described_.reset(PQdescribePrepared(conn_.Conn(), name_.c_str()));
    return described_ ? PQnfields(described_.get()) : 0;
}

std::string TPgStatement::ColumnName(int column) const {
    // The comma operator calls ColumnCount first, so described_ is filled before it is read.
    const PGresult* r = result_ ? result_.get() : (ColumnCount(), described_.get());
    const char* n = r ? PQfname(r, column) : nullptr;
    return n ? n : "";
}

// A non-binary column returns its text bytes. A binary column arrives in text form and is decoded
// with PQunescapeBytea, whose buffer is freed after copying.
std::vector<std::uint8_t> TPgStatement::Blob(int column) const {
    if (IsNull(column)) return {};
    const char* v = PQgetvalue(result_.get(), row_, column);
    if (PQftype(result_.get(), column) != kByteaOid)
        return std::vector<std::uint8_t>(v, v + PQgetlength(result_.get(), row_, column));
    size_t n = 0;
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
    if (!raw) throw TDatabaseError("Нет памяти для двоичного значения");
    std::vector<std::uint8_t> out(raw, raw + n);
    PQfreemem(raw);
    return out;
}

// Chooses the variant by the column's type OID. The listed whole-number OIDs go through strtoll,
// the two float OIDs through strtod, and everything unlisted comes back as text.
TEngineValue TPgStatement::Value(int column) const {
    if (IsNull(column)) return std::monostate{};
    const char* v = PQgetvalue(result_.get(), row_, column);
    switch (PQftype(result_.get(), column)) {
        case 20: case 21: case 23: case 26: return static_cast<std::int64_t>(std::strtoll(v, nullptr, 10));
        case kBoolOid: return static_cast<std::int64_t>(v[0] == 't' ? 1 : 0);
        case 700: case 701: return std::strtod(v, nullptr);
        case 1700:
            // Sums of whole numbers come back as numeric: keep them whole.
            if (!std::strpbrk(v, ".eE")) return static_cast<std::int64_t>(std::strtoll(v, nullptr, 10));
            return std::strtod(v, nullptr);
        case kByteaOid: return Blob(column);
        default: return Text(column);
    }
}

// Builds the whole COPY text in memory: fields separated by tabs, \N for NULL, and backslash, tab,
// newline and carriage return escaped, with one line per row. The text is then streamed to the
// server.
void TPgConnection::InsertRows(std::string_view table, const std::vector<std::string>& columns,
                               const std::vector<std::vector<TEngineValue>>& rows) {
    if (rows.empty() || columns.empty()) return;
    // COPY in its text form: no statement to parse, no parameter limit.
    std::string head = "COPY " + QuotedLower(table) + " (";
    for (size_t c = 0; c < columns.size(); ++c) head += (c ? ", " : "") + QuotedLower(columns[c]);
    head += ") FROM STDIN";
    static const char kHex[] = "0123456789abcdef";
    std::string data;
    data.reserve(rows.size() * columns.size() * 12);
    for (const auto& row : rows) {
        // Throws before anything is sent, so a malformed batch never starts a COPY.
        if (row.size() != columns.size()) throw TDatabaseError("Число значений не совпадает с числом полей");
        for (size_t c = 0; c < row.size(); ++c) {
            if (c) data += '\t';
            const auto& v = row[c];
            if (std::holds_alternative<std::monostate>(v)) data += "\\N";
            else if (auto* i = std::get_if<std::int64_t>(&v)) data += std::to_string(*i);
            else if (auto* d = std::get_if<double>(&v)) {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.17g", *d);
                data += buf;
            } else if (auto* t = std::get_if<std::string>(&v)) {
                for (char ch : *t) {
                    switch (ch) {
                        case '\\': data += "\\\\"; break;
                        case '\t': data += "\\t"; break;
                        case '\n': data += "\\n"; break;
                        case '\r': data += "\\r"; break;
                        default: data += ch;
                    }
                }
            } else if (auto* b = std::get_if<std::vector<std::uint8_t>>(&v)) {
                // Example: the bytes 0A FF are written as \\x0aff; COPY turns that into \x0aff,
                // which the column reads as those two bytes.
                data += "\\\\x";  // the bytea hex form, its backslash escaped for COPY
                for (std::uint8_t x : *b) {
                    data += kHex[x >> 4];
                    data += kHex[x & 15];
                }
            }
        }
        data += '\n';
    }
    FlushDeallocations();
    TResult start(PQexec(conn_, head.c_str()));
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) ThrowResult(start.get(), head);
    bool sent = true;
    // Sends pieces of up to 1048576 bytes, stopping at the first one that fails.
    for (size_t at = 0; at < data.size() && sent; at += 1 << 20) {
        const size_t n = std::min<size_t>(data.size() - at, 1 << 20);
        sent = PQputCopyData(conn_, data.data() + at, static_cast<int>(n)) == 1;
    }
    // Ending with an error message makes the server fail the COPY instead of committing a partial
    // one.
    if (PQputCopyEnd(conn_, sent ? nullptr : "send failed") != 1) sent = false;
    int copied = 0;
    bool failed = false;
    TResult failure;
    // Reads every result until none is left, so the connection is ready for the next command; the
    // last failing result is kept.
    while (PGresult* r = PQgetResult(conn_)) {
        TResult res(r);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            failed = true;
            failure = std::move(res);
        } else {
            const char* n = PQcmdTuples(r);
            copied = n && *n ? std::atoi(n) : 0;
        }
    }
    // When only sending failed, the failure result may be null, and ThrowResult then takes the
    // connection's message.
    if (failed || !sent) ThrowResult(failure.get(), head);
    // The count comes from the "COPY n" tag of the final result.
    NoteChanges(copied);
}

}  // namespace

// Either returns a connected and configured connection or lets the constructor's TDatabaseError
// pass to the caller.
std::unique_ptr<TEngineConnection> OpenServerConnection(const std::string& address) {
    return std::make_unique<TPgConnection>(address);
}
