#pragma once
// The database server behind TDatabase when the configuration names one.
//
// TDatabase speaks SQLCipher itself; when it is opened with a server address
// (DatabaseUrl, "postgresql://user@host:port/dbname" or a libpq connection string)
// it hands every call to a TEngineConnection instead. The SQL the program writes is
// the SQLite dialect; the server connection translates it (named parameters,
// column types, INSERT OR REPLACE/IGNORE, IS [NOT] with a value, LIKE) so that no
// code above this layer knows which engine it talks to.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using TEngineValue = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

class TEngineStatement {
public:
    virtual ~TEngineStatement() = default;
    // Number of distinct named parameters and the name of the one at `index` (0-based).
    virtual int ParameterCount() const = 0;
    // Index of ":Name" or -1.
    virtual int ParameterIndex(std::string_view name) const = 0;
    virtual std::string ParameterName(int index) const = 0;
    virtual void Bind(int index, TEngineValue value) = 0;
    // Runs the statement on the first call after a Reset, then walks its rows.
    virtual bool Step() = 0;
    // Rows changed by the last run.
    virtual int Changes() const = 0;
    // True after the first Step until Reset.
    virtual bool Busy() const = 0;
    virtual void Reset() = 0;
    virtual int ColumnCount() const = 0;
    virtual std::string ColumnName(int column) const = 0;
    virtual bool IsNull(int column) const = 0;
    virtual std::int64_t Int64(int column) const = 0;
    virtual double Float(int column) const = 0;
    virtual std::string Text(int column) const = 0;
    virtual std::vector<std::uint8_t> Blob(int column) const = 0;
    virtual TEngineValue Value(int column) const = 0;
    virtual std::string Sql() const = 0;
};

enum class TEngineBegin { Deferred, Immediate, Exclusive };

class TEngineConnection {
public:
    virtual ~TEngineConnection() = default;
    // One statement (a second one throws).
    virtual std::unique_ptr<TEngineStatement> Prepare(std::string_view sql) = 0;
    // Statements without parameters, several separated by ';' allowed.
    virtual void Execute(std::string_view sql) = 0;
    virtual bool InTransaction() const = 0;
    virtual int Changes() const = 0;
    virtual long long TotalChanges() const = 0;
    virtual bool TableExists(std::string_view table) = 0;
    virtual std::vector<std::string> TableNames() = 0;
    virtual std::vector<std::string> FieldNames(std::string_view table) = 0;
    virtual int KeyFieldCount(std::string_view table) = 0;
    // A writing transaction (Immediate, Exclusive) waits for every other writer of
    // the database, as one SQLite file does: read-modify-write steps of several
    // workstations then never interleave.
    virtual void Begin(TEngineBegin mode) = 0;
    virtual std::string LastEngineMessage() const = 0;
    // Rows of many records in one round trip: table, columns, rows of values.
    virtual void InsertRows(std::string_view table, const std::vector<std::string>& columns,
                            const std::vector<std::vector<TEngineValue>>& rows) = 0;
    virtual std::string Address() const = 0;
    // Deletes, for each entry, the rows of a value table with its ParamID and
    // ParamIndex dated before `Before` or on `Day` (one round trip for the lot).
    struct TKeyedDelete {
        std::int64_t ParamID = 0;
        std::int64_t ParamIndex = 0;
        std::string Before;
        std::string Day;
    };
    virtual void DeleteValueRows(std::string_view table, const std::vector<TKeyedDelete>& deletes) = 0;
};

// True for an address that names a database server rather than a file.
bool IsServerAddress(std::string_view address);
// Connects; throws TDatabaseError with a Russian text when the server refuses.
std::unique_ptr<TEngineConnection> OpenServerConnection(const std::string& address);
// The address with any password taken out, for messages and logs.
std::string ServerAddressForDisplay(std::string_view address);

// The server every new database module of this process uses (empty: the local file).
// Set once at start-up from DatabaseUrl or olmar-cli's --database.
void SetDatabaseUrl(std::string url);
std::string DatabaseUrl();

// Splits SQL text into statements at ';' outside quotes and comments; blank pieces
// are dropped.
std::vector<std::string> SplitSqlStatements(std::string_view sql);
// The SQLite-dialect statement in the server's dialect; `keyColumns` answers the
// primary key of a table (for INSERT OR REPLACE). Parameter names in order of first
// use go to `parameters`. Exposed for the tests.
std::string TranslateForServer(std::string_view sql, std::vector<std::string>& parameters,
                               const std::function<std::vector<std::string>(const std::string&)>& keyColumns);
