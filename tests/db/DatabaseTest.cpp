// The engine layer: the keyed file, statements with named parameters, transactions,
// tables, and the date texts of DATE and TIME columns.
#include "db/Database.h"
#include "db/DbDateTime.h"
#include "db/PasswordHash.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command; its output (stdout and stderr) and exit status.
std::pair<std::string, int> Shell(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return {"", -1};
    std::array<char, 512> buf;
    while (fgets(buf.data(), static_cast<int>(buf.size()), p)) out += buf.data();
    const int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(Database, FileIsEncryptedWithTheMasterPassword) {
    TempHome home;
    const std::string path = home.File("Olmar.db");
    {
        TDatabase db(path);
        db.Execute("CREATE TABLE Probe (Name VARCHAR(20)); INSERT INTO Probe VALUES ('Норвел-9')");
    }
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
    EXPECT_EQ(bytes.find("Probe"), std::string::npos) << "the catalogue must not be readable either";

    const auto plain = Shell("sqlite3 '" + path + "' 'SELECT Name FROM Probe'");
    EXPECT_NE(plain.second, 0) << plain.first;
    EXPECT_EQ(plain.first.find("Норвел-9"), std::string::npos);

    const auto keyed = Shell("sqlcipher '" + path + "' \"PRAGMA key='KVLantern'; SELECT Name FROM Probe;\"");
    EXPECT_EQ(keyed.second, 0) << keyed.first;
    EXPECT_NE(keyed.first.find("Норвел-9"), std::string::npos) << keyed.first;
}

TEST(Database, FileThatTheKeyDoesNotOpenIsReportedAndLeftAlone) {
    TempHome home;
    struct Case {
        const char* what;
        std::string content;
    };
    // A database under another key, and a file that is no database at all.
    const std::string foreign = home.File("foreign.db");
    { TDatabase other(foreign, "another key"); other.Execute("CREATE TABLE T (A INTEGER)"); }
    const Case cases[] = {
        {"another key", ReadFile(foreign)},
        {"text file", std::string("Это не база данных\n") + std::string(4096, 'x')},
    };
    for (const auto& c : cases) {
        const std::string path = home.File("case.db");
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content; }
        try {
            TDatabase db(path);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const TDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("Файл оставлен без изменений"), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadFile(path), c.content) << c.what << ": the file must not be touched";
    }
}

// Runs `open` as a user without special powers (root writes into read-only files and
// folders), in a child process when the test runs as root; the text of the error it
// threw, or "opened".
std::string OpenAsPlainUser(const std::function<void()>& open) {
    auto attempt = [&]() -> std::string {
        try {
            open();
            return "opened";
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    if (geteuid() != 0) return attempt();
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string text = "setuid failed";
        if (setgid(65534) == 0 && setuid(65534) == 0) text = attempt();
        const ssize_t n = write(fds[1], text.data(), text.size());
        (void)n;
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The database and the engine's side files are the owner's alone.
TEST(Database, NewFilesAreReadableByTheOwnerOnly) {
    TempHome home;
    const std::string path = home.File("Olmar.db");
    TDatabase db(path);
    db.Execute("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1)");
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

// Each way of failing to open gets its own text; the foreign-database text only for
// a file the key does not open.
TEST(Database, OpenFailuresSayWhatHappened) {
    TempHome home;
    std::filesystem::permissions(home.Path(), std::filesystem::perms(0755));
    const std::string path = home.File("Olmar.db");
    { TDatabase db(path); db.Execute("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1)"); }
    const std::string foreign = "другим ключом";

    // A plain engine file is no database of the program, but not a foreign key either.
    const std::string plain = home.File("plain.db");
    ASSERT_EQ(Shell("sqlite3 '" + plain + "' 'CREATE TABLE X (A)'").second, 0);
    try {
        TDatabase db(plain);
        ADD_FAILURE() << "opened";
    } catch (const TDatabaseError& e) {
        EXPECT_TRUE(Has(e.what(), "незашифрованная")) << e.what();
    }

    // Pages after the first one damaged: reported as damaged.
    const std::string damaged = home.File("damaged.db");
    {
        TDatabase db(damaged);
        db.Execute("CREATE TABLE T (A TEXT)");
        for (int i = 0; i < 50; ++i) db.Execute("INSERT INTO T VALUES (hex(randomblob(200)))");
    }
    std::filesystem::remove(damaged + "-wal");
    std::filesystem::remove(damaged + "-shm");
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096 + 100);
        const std::string noise(3000, '\x5A');
        f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    try {
        TDatabase db(damaged);
        TStatement q = db.Prepare("SELECT COUNT(*) FROM T");
        q.Step();
        ADD_FAILURE() << "read a damaged table";
    } catch (const TDatabaseError& e) {
        EXPECT_TRUE(Has(e.what(), "поврежден")) << e.what();
        EXPECT_FALSE(Has(e.what(), foreign)) << e.what();
    }

    // A read-only file, and a read-only folder: said so, and no -wal/-shm left behind.
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    chmod(path.c_str(), 0444);
    std::string text = OpenAsPlainUser([&] { TDatabase db(path); });
    EXPECT_TRUE(Has(text, "только для чтения")) << text;
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
    chmod(path.c_str(), 0666);
    chmod(home.Dir().c_str(), 0555);
    text = OpenAsPlainUser([&] { TDatabase db(path); });
    chmod(home.Dir().c_str(), 0755);
    EXPECT_TRUE(Has(text, "недоступна для записи")) << text;
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
    chmod(path.c_str(), 0600);
    EXPECT_NO_THROW(TDatabase db(path)) << "a later run opens the file once it may write";

    // Busy and a full disk have their own texts.
    EXPECT_TRUE(Has(TDatabase::OpenFailureText(5 /* busy */, path, ""), "занята"));
    EXPECT_TRUE(Has(TDatabase::OpenFailureText(13 /* full */, path, ""), "Нет места на диске"));
}

// A database another connection holds exclusively is waited for, not taken for a
// foreign one.
TEST(Database, AHeldDatabaseIsWaitedFor) {
    TempHome home;
    const std::string path = home.File("Olmar.db");
    auto holder = std::make_unique<TDatabase>(path);
    holder->Execute("CREATE TABLE T (A INTEGER); PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                    "INSERT INTO T VALUES (1)");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        holder->Execute("COMMIT");
        holder.reset();
    });
    try {
        TDatabase db(path);
        TStatement q = db.Prepare("SELECT COUNT(*) FROM T");
        ASSERT_TRUE(q.Step());
        EXPECT_EQ(q.Int(0), 1);
    } catch (const TDatabaseError& e) {
        ADD_FAILURE() << e.what();
    }
    release.join();
}

TEST(Database, NamedParametersAreCheckedAndTyped) {
    TempHome home;
    TDatabase db(home.File("t.db"));
    db.Execute("CREATE TABLE T (I INTEGER, R REAL, S VARCHAR(50), D DATE, H TIME, B BLOB, N INTEGER)");
    TStatement ins = db.Prepare("INSERT INTO T VALUES (:I, :R, :S, :D, :H, :B, :N)");
    const std::uint8_t bytes[] = {0, 1, 0xFF};
    const TDateTime moment = EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9);
    ins.BindInt(":I", -5).BindFloat(":R", 2.5).BindText(":S", "Ольмар ' \"; DROP TABLE T")
        .BindDate(":D", moment).BindTime(":H", moment).BindBlob(":B", bytes).BindNull(":N");
    EXPECT_EQ(ins.Execute(), 1);

    TStatement sel = db.Prepare("SELECT * FROM T");
    ASSERT_TRUE(sel.Step());
    EXPECT_EQ(sel.Int("i"), -5) << "field names are case-insensitive";
    EXPECT_DOUBLE_EQ(sel.Float("R"), 2.5);
    EXPECT_EQ(sel.Text("S"), "Ольмар ' \"; DROP TABLE T");
    EXPECT_EQ(sel.Text("D"), "2024-02-29");
    EXPECT_EQ(sel.Text("H"), "13:05:09");
    EXPECT_DOUBLE_EQ(sel.Date("D"), EncodeDate(2024, 2, 29));
    EXPECT_NEAR(sel.Time("H"), EncodeTime(13, 5, 9), 1e-9);
    EXPECT_EQ(sel.Blob("B"), (TBlob{0, 1, 0xFF}));
    EXPECT_TRUE(sel.IsNull("N"));
    EXPECT_EQ(sel.Int("N"), 0);
    EXPECT_FALSE(sel.Step());
    EXPECT_THROW(sel.Column("Missing"), TDatabaseError);

    // A misspelt or forgotten parameter is an error, never a silent NULL.
    TStatement q = db.Prepare("SELECT * FROM T WHERE I = :I AND S = :S");
    EXPECT_THROW(q.BindInt(":Id", 1), TDatabaseError);
    q.BindInt(":I", -5);
    EXPECT_THROW(q.Step(), TDatabaseError);
    // Binary values are limited to the column size; an empty one stays a value.
    const std::vector<std::uint8_t> big(kMaxBlobSize + 1, 7);
    EXPECT_THROW(ins.BindBlob(":B", big), TDatabaseError);
    TStatement e = db.Prepare("SELECT typeof(:B), length(:B)");
    e.BindBlob(":B", std::span<const std::uint8_t>{});
    ASSERT_TRUE(e.Step());
    EXPECT_EQ(e.Text(0), "blob");
    EXPECT_EQ(e.Int(1), 0);
    // One statement per Prepare: a second one would otherwise be silently skipped.
    EXPECT_THROW(db.Prepare("DELETE FROM T; DROP TABLE T"), TDatabaseError);
    EXPECT_TRUE(db.TableExists("T"));
}

TEST(Database, TransactionsCommitOnlyWhenTold) {
    TempHome home;
    TDatabase db(home.File("t.db"));
    db.Execute("CREATE TABLE T (A INTEGER)");
    auto count = [&] {
        TStatement s = db.Prepare("SELECT count(*) FROM T");
        s.Step();
        return s.Int(0);
    };
    {
        TTransaction tx(db);
        db.Execute("INSERT INTO T VALUES (1)");
    }
    EXPECT_EQ(count(), 0) << "no Commit: rolled back";
    try {
        TTransaction tx(db, TTransaction::Mode::Exclusive);
        db.Execute("INSERT INTO T VALUES (1)");
        {
            TTransaction inner(db);  // a savepoint
            db.Execute("INSERT INTO T VALUES (2)");
        }
        EXPECT_EQ(count(), 1) << "the inner guard undid only its own row";
        {
            TTransaction inner(db);
            db.Execute("INSERT INTO T VALUES (3)");
            inner.Commit();
        }
        tx.Commit();
    } catch (const TDatabaseError& e) {
        FAIL() << e.what();
    }
    EXPECT_EQ(count(), 2);
    EXPECT_FALSE(db.InTransaction());
}

TEST(Database, TablesAreLookedUpInTheCatalogue) {
    TempHome home;
    TDatabase db(home.File("t.db"));
    db.Execute("CREATE TABLE Pv (ParamID INTEGER, ParamIndex INTEGER, X INTEGER, PRIMARY KEY (ParamID, ParamIndex))");
    TTable t(db, "Pv");
    EXPECT_TRUE(t.Exists());
    EXPECT_TRUE(db.TableExists("pv"));
    EXPECT_EQ(t.IndexFieldCount(), 2);
    EXPECT_TRUE(t.HasField("paramindex"));
    EXPECT_FALSE(t.HasField("DataValue"));
    t.RenameTo("Other");
    EXPECT_FALSE(db.TableExists("Pv"));
    EXPECT_EQ(TTable(db, "Other").RecordCount(), 0);
    t.Drop();
    EXPECT_FALSE(db.TableExists("Other"));
    EXPECT_THROW(TTable(db, "x; DROP TABLE y"), TDatabaseError);
}

// The look-up goes by name through the engine's schema (no scan of the catalogue): it
// must still ignore ASCII case, take names that need quoting, tell tables from indexes
// and see what another connection created or dropped since.
TEST(Database, TableLookUpByNameSeesOtherConnections) {
    TempHome home;
    TDatabase db(home.File("t.db"));
    TDatabase other(home.File("t.db"));
    db.Execute("CREATE TABLE \"ParamValues-5\" (A INTEGER)");
    db.Execute("CREATE TABLE \"Odd\"\"Name\" (A INTEGER)");
    db.Execute("CREATE INDEX PvIndex ON \"ParamValues-5\" (A)");
    EXPECT_TRUE(db.TableExists("paramvalues-5"));
    EXPECT_TRUE(db.TableExists("Odd\"Name"));
    EXPECT_FALSE(db.TableExists("Odd"));
    EXPECT_FALSE(db.TableExists("PvIndex"));
    EXPECT_FALSE(db.TableExists(""));
    EXPECT_FALSE(db.TableExists(std::string_view("ParamValues-5\0x", 15)));

    EXPECT_TRUE(other.TableExists("ParamValues-5"));  // its schema is loaded now
    EXPECT_FALSE(other.TableExists("Later"));
    db.Execute("CREATE TABLE Later (A INTEGER)");
    db.Execute("DROP TABLE \"ParamValues-5\"");
    EXPECT_TRUE(other.TableExists("LATER"));
    EXPECT_FALSE(other.TableExists("ParamValues-5"));
    {
        TTransaction tx(other);
        EXPECT_TRUE(other.TableExists("Later"));
        EXPECT_FALSE(other.TableExists("ParamValues-5"));
        tx.Commit();
    }
}

TEST(DbDateTime, TextsRoundTrip) {
    struct Case {
        int y, mo, d, h, mi, s;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, "1899-12-30", "00:00:00"},
        {2000, 2, 29, 23, 59, 59, "2000-02-29", "23:59:59"},
        {2024, 12, 31, 12, 0, 1, "2024-12-31", "12:00:01"},
        {1970, 1, 1, 0, 0, 30, "1970-01-01", "00:00:30"},
    };
    for (const auto& c : cases) {
        const TDateTime v = EncodeDate(c.y, c.mo, c.d) + EncodeTime(c.h, c.mi, c.s);
        EXPECT_EQ(SqlDateText(v), c.date);
        EXPECT_EQ(SqlTimeText(v), c.time);
        EXPECT_NEAR(*ParseSqlDateTime(SqlDateTimeText(v)), v, 1e-9) << c.date;
        EXPECT_DOUBLE_EQ(*ParseSqlDate(c.date), EncodeDate(c.y, c.mo, c.d));
    }
    // Half a second before midnight rounds into the next day, never to "24:00:00".
    const TDateTime late = EncodeDate(2024, 3, 1) - 0.4 / 86400.0;
    EXPECT_EQ(SqlDateTimeText(late), "2024-03-01 00:00:00");
    for (const char* bad : {"2024-02-30", "2023-02-29", "2024-13-01", "24-01-01", "2024-01-01x", ""})
        EXPECT_FALSE(ParseSqlDate(bad)) << bad;
    for (const char* bad : {"24:00:00", "12:60:00", "12:00", "1:00:00", ""}) EXPECT_FALSE(ParseSqlTime(bad)) << bad;
}

TEST(PasswordHash, SaltedAndVerified) {
    const std::string a = HashPassword("PiquantOwl73620", 1000);
    const std::string b = HashPassword("PiquantOwl73620", 1000);
    EXPECT_NE(a, b) << "every hash has its own salt";
    EXPECT_EQ(a.find("PiquantOwl73620"), std::string::npos);
    EXPECT_TRUE(IsPasswordHash(a));
    EXPECT_TRUE(VerifyPassword("PiquantOwl73620", a));
    EXPECT_FALSE(VerifyPassword("PiquantOwl7362", a));
    EXPECT_FALSE(VerifyPassword("piquantowl73620", a));
    // Plain text and malformed values never match, not even themselves.
    for (const char* stored : {"PiquantOwl73620", "", "pbkdf2-sha256$0$00$00", "pbkdf2-sha256$1000$zz$00",
                               "pbkdf2-sha256$99999999999$00$00", "pbkdf2-sha256$1000$00"}) {
        EXPECT_FALSE(IsPasswordHash(stored)) << stored;
        EXPECT_FALSE(VerifyPassword(stored, stored)) << stored;
    }
}

}  // namespace
