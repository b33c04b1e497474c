/*
 * Copies the tables of a Paradox folder into the database without overwriting anything the
 * database already holds. Run imports a fixed list of table layouts, then the protocol counter,
 * then one values file per meter. Each step converts the folder's records with Convert, compares
 * their canonical text (Canon against CanonOfTarget) with the database's rows, and adds only rows
 * whose key is free and whose references pass the layout's Check. Sets of known and refused IDs,
 * loaded once by LoadTargetSets and grown by the layouts' callbacks, carry earlier tables'
 * outcomes to later ones, so the order of Specs matters. Each step appends one TImportLine of
 * counts and reasons, and a dry run makes the same decisions without writing.
 */
#include "import/ParadoxImport.h"

#include "db/DataBaseModule.h"
#include "db/PasswordHash.h"
#include "import/ParadoxTable.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- columns and values

enum class TCol { Int, Text, Flag, Date, Time, Password };

// One column, named the same in the folder's table and in the database table; the name serves for
// the field lookup, the SQL column list and the ":Name" parameter.
struct TColumnSpec {
    const char* Name;
    TCol Kind;
    // Zero means no width check; otherwise Convert refuses a text with more UTF-8 characters than
    // this.
    int Width = 0;          // texts: most characters the column takes
    // When false, a differing value in this non-key column never makes the row count as another
    // row (a user's password, a version's name and visibility).
    bool Compared = true;   // part of "the same row"
};

// One converted value of the folder.
struct TVal {
    // The folder's cell was empty: Canon then reads it as 0 or as empty text, and Bind writes
    // NULL.
    bool Null = true;
    // Int columns; kept in 64 bits, though Convert refuses anything outside the 32-bit range.
    std::int64_t I = 0;
    // Texts, passwords and flags, a flag always being "0" or "1" once converted.
    std::string S;
    // A date holds whole days, a time the fraction of a day (see Convert).
    TDateTime D = 0;
};

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "Лист", 8 bytes, gives 4.
std::size_t Utf8Chars(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0u) != 0x80u;
    return n;
}

// The folder's cell as the column's value; a reason when it cannot be one.
std::optional<std::string> Convert(const TPxCell& c, const TColumnSpec& col, TVal& v) {
    // Reset first, because ImportTable reuses one TRow for every record and no value of the
    // previous record may survive a NULL or a refusal.
    v = TVal{};
    // An unreadable cell carries its own reason in Text, which becomes the refusal.
    if (c.Type == TPxCell::Kind::Unreadable) return c.Text;
    // A NULL cell is no error; only a flag gets a value, "0", so it compares and is written like
    // an unset flag.
    if (c.IsNull()) {
        if (col.Kind == TCol::Flag) {  // the old engine's default of a flag
            v.Null = false;
            v.S = "0";
        }
        return std::nullopt;
    }
    v.Null = false;
    switch (col.Kind) {
    case TCol::Int:
        // A whole real is accepted as an integer: 42.0 gives 42, while 42.5 or a magnitude of 9e15
        // or more is refused, the bound keeping the cast exact.
        if (c.Type == TPxCell::Kind::Integer) v.I = c.Integer;
        else if (c.Type == TPxCell::Kind::Real && std::nearbyint(c.Real) == c.Real && std::fabs(c.Real) < 9e15)
            v.I = static_cast<std::int64_t>(c.Real);
        else return std::string("поле ") + col.Name + " не целое число";
        // Both ways in end here, so a real such as 3e9 passes the whole-number test and is still
        // refused as out of range.
        if (v.I < INT32_MIN || v.I > INT32_MAX) return std::string("поле ") + col.Name + " вне диапазона";
        return std::nullopt;
    case TCol::Text:
    case TCol::Password:
        // A number in a text column is taken as its decimal digits: 123 becomes "123".
        if (c.Type == TPxCell::Kind::Text) v.S = c.Text;
        else if (c.Type == TPxCell::Kind::Integer) v.S = std::to_string(c.Integer);
        else return std::string("поле ") + col.Name + " не текст";
        // The width counts characters, not bytes: a 50-letter Cyrillic name of 100 bytes fits a
        // width of 50.
        if (col.Width > 0 && Utf8Chars(v.S) > static_cast<std::size_t>(col.Width))
            return std::string("поле ") + col.Name + " длиннее " + std::to_string(col.Width) + " знаков";
        return std::nullopt;
    case TCol::Flag:
        // Any other cell kind becomes "?", which the test below refuses; an empty text counts as
        // an unset flag.
        v.S = c.Type == TPxCell::Kind::Text ? c.Text : c.Type == TPxCell::Kind::Integer ? std::to_string(c.Integer) : "?";
        if (v.S.empty()) v.S = "0";
        if (v.S != "0" && v.S != "1") return std::string("поле ") + col.Name + " не \"0\" и не \"1\"";
        return std::nullopt;
    case TCol::Date:
        if (c.Type != TPxCell::Kind::Date && c.Type != TPxCell::Kind::Timestamp)
            return std::string("поле ") + col.Name + " не дата";
        // The day part only: a timestamp of 45000.75 becomes 45000.
        v.D = std::floor(c.Real);
        return std::nullopt;
    case TCol::Time:
        // A time kept in a DATE column (the old journals) lost its time of day in the
        // old engine: midnight is all there is to take.
        if (c.Type == TPxCell::Kind::Time) v.D = c.Real;
        else if (c.Type == TPxCell::Kind::Timestamp) v.D = c.Real - std::floor(c.Real);
        else if (c.Type == TPxCell::Kind::Date) v.D = 0;
        else return std::string("поле ") + col.Name + " не время";
        return std::nullopt;
    }
    // Reached only for a kind the switch does not name.
    return std::nullopt;
}

// The comparable text of a value: a NULL number reads as 0 and a NULL text as empty,
// as every reader of the program takes them.
std::string Canon(const TVal& v, TCol kind) {
    // Must agree with CanonOfTarget kind by kind, or equal rows of the folder and the database
    // would be taken as different.
    switch (kind) {
    // A NULL number and 0 compare equal, so a folder NULL against a database 0 is the same value.
    case TCol::Int: return v.Null ? "0" : std::to_string(v.I);
    case TCol::Text:
    case TCol::Password:
    case TCol::Flag: return v.Null ? std::string() : v.S;
    // Dates and times compare by their SQL text, so both sides must format through the same
    // SqlDateText and SqlTimeText.
    case TCol::Date: return v.Null ? std::string() : SqlDateText(v.D);
    case TCol::Time: return v.Null ? std::string() : SqlTimeText(v.D);
    }
    return {};
}

// Database side of Canon for the value at `column` of a SELECT that lists the layout's columns in
// order; NULL gives "0" for a number and "" for anything else, exactly as Canon does.
std::string CanonOfTarget(TStatement& st, int column, TCol kind) {
    if (st.IsNull(column)) return kind == TCol::Int ? "0" : "";
    switch (kind) {
    case TCol::Int: return std::to_string(st.Int64(column));
    case TCol::Date: return SqlDateText(st.Date(column));
    case TCol::Time: return SqlTimeText(st.Time(column));
    // Texts, passwords and flags compare as stored.
    default: return st.Text(column);
    }
}

// Binds one value under its ":Name" parameter; a password goes in as HashPassword of its text, and
// NULL of any kind as BindNull.
void Bind(TStatement& st, const std::string& name, const TVal& v, TCol kind) {
    if (v.Null) {
        st.BindNull(name);
        return;
    }
    switch (kind) {
    case TCol::Int: st.BindInt(name, v.I); break;
    case TCol::Text:
    case TCol::Flag: st.BindText(name, v.S); break;
    case TCol::Password: st.BindText(name, HashPassword(v.S)); break;  // kept in clear by the old program
    case TCol::Date: st.BindDate(name, v.D); break;
    case TCol::Time: st.BindTime(name, v.D); break;
    }
}

// ---------------------------------------------------------------- the run

using TRow = std::vector<TVal>;

// How one table is imported: its columns, its key and the callbacks ImportTable calls at fixed
// points for each row.
struct TTableLayout {
    const char* Name;
    std::vector<TColumnSpec> Columns;
    // Keyed tables match rows by the canonical text of these leading columns; a journal matches
    // whole rows, counting how often each occurs.
    int KeyCount = 0;              // the first KeyCount columns are the key; 0: a journal without key
    // Refusal reason for a row to be added; nullopt: add it.
    std::function<std::optional<std::string>(const TRow&)> Check = {};
    // Reason for a row whose key holds another row in the database (default: the
    // differing fields, the database's row kept).
    std::function<std::string(const TRow&, const std::vector<std::string>&)> Differs = {};
    // After a row was added (or, in a dry run, would be).
    std::function<void(const TRow&)> Added = {};
    // After a row was found present: true when it changed the database's row (the
    // versions' visibility flag).
    std::function<bool(const TRow&, const std::vector<std::string>&)> Present = {};
    // A fixed table refuses every row the database lacks, with Check's reason as the note.
    bool AddRows = true;           // false: compared only (the fixed tables of the program)
};

// Runs one import; holds the report being built and the ID sets later tables check their
// references against.
class TImporter {
public:
    // The database and the job are referenced, not owned, and must outlive the importer.
    TImporter(TDatabase& db, std::string folder, bool dryRun, JobContext& job)
        : db_(db), folder_(std::move(folder)), dry_(dryRun), job_(job) {}

    TImportReport Run();

private:
    void LoadTargetSets();
    std::vector<TTableLayout> Specs();
    void ImportTable(const TTableLayout& layout);
    void ImportProtocolNumber();
    void ImportValues(std::int32_t counterID, const std::string& file);
    std::vector<std::pair<std::int32_t, std::string>> ValueTableFiles();
    bool StepCancelled(const std::string& text);

    // Refusal reasons of one report line, counted by their text.
    struct TReasons {
        std::map<std::string, long long> Count;
        void Add(const std::string& r) { ++Count[r]; }
        // Joins at most six reasons in the map's alphabetical order, each with its count when
        // above one, then "; ..." if more remain: a×1 and b×3 give "a; b (3)", and a seventh
        // distinct reason is replaced by "; ...".
        std::string Text() const {
            std::string out;
            int shown = 0;
            for (const auto& [r, n] : Count) {
                if (shown++ == 6) {
                    out += "; ...";
                    break;
                }
                if (!out.empty()) out += "; ";
                out += r + (n > 1 ? " (" + std::to_string(n) + ")" : "");
            }
            return out;
        }
    };

    TDatabase& db_;
    std::string folder_;
    bool dry_;
    JobContext& job_;
    TImportReport report_;
    // position_ counts steps already started; steps_ is the total, fixed by Run before the first
    // step.
    int position_ = 0, steps_ = 0;

    // groups_ holds the database's group IDs plus those added this run; refusedGroups_ holds
    // folder IDs refused, so rows naming them get that reason.
    std::set<std::int64_t> groups_, refusedGroups_;
    // Also used to find a user name already taken by another ID.
    std::map<std::int64_t, std::string> userNames_;      // database: UserID -> name
    std::set<std::int64_t> refusedUsers_;
    std::set<std::int64_t> versions_;                    // VersionInternalID
    std::set<std::int64_t> versionCodes_;                // VersionID
    std::set<std::int64_t> files_;                       // FileID
    // The factory number per meter, both for the clash test in Counters' Check and for meterOk.
    std::map<std::int64_t, std::int64_t> meterZ_;        // CounterID -> ZNumber
    std::set<std::int64_t> refusedMeters_;
    // Filled by Counters' Added with the meters this run adds or, in a dry run, would add.
    std::set<std::int64_t> newMeters_;                   // added by this run
    std::map<std::int64_t, std::int64_t> programmerZ_;
    std::set<std::int64_t> refusedProgrammers_;
    // Filled from Params and grown by the Params layout; ImportValues treats a MaxDaySave of 0 as
    // a setting that keeps one row.
    std::map<std::int64_t, std::int64_t> maxDaySave_;    // ParamID -> MaxDaySave
};

// Called before each step: shows progress as position_ of steps_ and the step's text, and lets the
// job handle pending events; once cancelled, the flag stays set and Run returns the report so far.
bool TImporter::StepCancelled(const std::string& text) {
    job_.SetOverall(position_++, steps_);
    job_.SetStepText(text);
    job_.Pump();
    if (job_.Cancelled()) report_.Cancelled = true;
    return report_.Cancelled;
}

// Snapshot of the database's IDs and unique numbers taken before any table is read; the Added
// callbacks grow it as rows are taken, and the Check lambdas read it.
void TImporter::LoadTargetSets() {
    auto ints = [&](const char* sql, std::set<std::int64_t>& out) {
        TStatement st = db_.Prepare(sql);
        while (st.Step()) out.insert(st.Int64(0));
    };
    ints("SELECT UserGroupID FROM UserGroups", groups_);
    ints("SELECT VersionInternalID FROM Versions", versions_);
    ints("SELECT VersionID FROM Versions", versionCodes_);
    ints("SELECT FileID FROM Files", files_);
    {
        TStatement st = db_.Prepare("SELECT UserID, UserName FROM Users");
        while (st.Step()) userNames_[st.Int64(0)] = st.Text(1);
    }
    {
        TStatement st = db_.Prepare("SELECT CounterID, ZNumber FROM Counters");
        while (st.Step()) meterZ_[st.Int64(0)] = st.Int64(1);
    }
    {
        TStatement st = db_.Prepare("SELECT ProgrammerID, ZNumber FROM Programmers");
        while (st.Step()) programmerZ_[st.Int64(0)] = st.Int64(1);
    }
    {
        TStatement st = db_.Prepare("SELECT ParamID, MaxDaySave FROM Params");
        while (st.Step()) maxDaySave_[st.Int64(0)] = st.Int64(1);
    }
}

// Layouts in the order Run imports them: groups before group rights and users, users before their
// rights and register, versions and files before counters, counters before their tasks and
// programs, programmers before their tasks, because each Check reads only sets that earlier tables
// filled.
std::vector<TTableLayout> TImporter::Specs() {
    const auto I = TCol::Int;
    const auto T = TCol::Text;
    const auto F = TCol::Flag;
    const auto D = TCol::Date;
    const auto Tm = TCol::Time;
    // Refused first: a meter refused because the database's meter of that ID is another one is
    // also in meterZ_, and this keeps the folder's rows off the database's meter.
    auto meterOk = [this](std::int64_t id) -> std::optional<std::string> {
        if (refusedMeters_.count(id)) return "счетчик " + std::to_string(id) + " не импортирован";
        if (!meterZ_.count(id)) return "счетчика " + std::to_string(id) + " нет в таблице Counters";
        return std::nullopt;
    };
    auto programmerOk = [this](std::int64_t id) -> std::optional<std::string> {
        if (refusedProgrammers_.count(id)) return "программатор " + std::to_string(id) + " не импортирован";
        if (!programmerZ_.count(id)) return "программатора " + std::to_string(id) + " нет в таблице Programmers";
        return std::nullopt;
    };
    auto userOk = [this](std::int64_t id) -> std::optional<std::string> {
        if (refusedUsers_.count(id)) return "пользователь " + std::to_string(id) + " не импортирован";
        if (!userNames_.count(id)) return "пользователя " + std::to_string(id) + " нет в таблице Users";
        return std::nullopt;
    };
    auto groupOk = [this](std::int64_t id) -> std::optional<std::string> {
        if (refusedGroups_.count(id)) return "группа " + std::to_string(id) + " не импортирована";
        if (!groups_.count(id)) return "группы " + std::to_string(id) + " нет в таблице UserGroups";
        return std::nullopt;
    };
    auto fileOk = [this](std::int64_t id) -> std::optional<std::string> {
        // Files keep no refused set: an unknown file is the only reason.
        if (!files_.count(id)) return "области " + std::to_string(id) + " нет в справочнике";
        return std::nullopt;
    };
    // Access types outside 1..12 are refused.
    auto access = [](std::int64_t type) -> std::optional<std::string> {
        if (type < 1 || type > 12) return "неизвестное право " + std::to_string(type);
        return std::nullopt;
    };
    // Differs of the dictionary tables: the database's row is kept whatever differs.
    const auto dictionaryDiffers = [](const TRow&, const std::vector<std::string>&) {
        return std::string("отличается от справочника программы, оставлена строка программы");
    };
    // Check of the fixed tables, called only for a row whose key the database lacks, and it always
    // refuses.
    const auto fixed = [](const TRow&) -> std::optional<std::string> {
        return std::string("нет в справочнике программы (он не дополняется)");
    };

    std::vector<TTableLayout> s;
    // A group whose name belongs to another group ID is refused, and its ID joins refusedGroups_
    // so that its rights and users are refused too.
    s.push_back({"UserGroups", {{"UserGroupID", I}, {"UserGroupName", T, 50}}, 1,
                 [this](const TRow& r) -> std::optional<std::string> {
                     TStatement st = db_.Prepare("SELECT UserGroupID FROM UserGroups WHERE UserGroupName = :Name");
                     st.BindText(":Name", r[1].S);
                     if (st.Step()) {
                         refusedGroups_.insert(r[0].I);
                         return "имя группы «" + r[1].S + "» занято группой " + std::to_string(st.Int64(0));
                     }
                     return std::nullopt;
                 },
                 [this](const TRow& r, const std::vector<std::string>&) {
                     refusedGroups_.insert(r[0].I);
                     return "номер группы " + std::to_string(r[0].I) + " занят другой группой";
                 },
                 [this](const TRow& r) { groups_.insert(r[0].I); }});
    s.push_back({"AccessTypes", {{"AccessType", I}, {"AccessName", T, 50}}, 1, fixed, dictionaryDiffers, {}, {}, false});
    s.push_back({"GroupAccess", {{"AccessType", I}, {"UserGroupID", I}}, 2,
                 [=](const TRow& r) { auto a = access(r[0].I); return a ? a : groupOk(r[1].I); }});
    // The password is never compared and is hashed on insert.
    s.push_back({"Users",
                 {{"UserID", I}, {"UserName", T, 50}, {"UserPassword", TCol::Password, 15, false}, {"UserGroupID", I},
                  {"UserDescription", T, 20}},
                 1,
                 [this, groupOk](const TRow& r) -> std::optional<std::string> {
                     if (r[1].S.empty()) return std::string("пустое имя пользователя");
                     // A name clash with any known user, database or added this run, refuses the
                     // user and every later row naming the ID.
                     for (const auto& [id, name] : userNames_)
                         if (name == r[1].S) {
                             refusedUsers_.insert(r[0].I);
                             return "имя пользователя «" + r[1].S + "» занято пользователем " + std::to_string(id);
                         }
                     if (auto g = groupOk(r[3].I)) {
                         refusedUsers_.insert(r[0].I);
                         return g;
                     }
                     return std::nullopt;
                 },
                 [this](const TRow& r, const std::vector<std::string>& target) {
                     // target[1] is the database's name for the same UserID: another name refuses
                     // the ID for dependent tables, while the same name with another group or
                     // description keeps the database's user and lets its dependants go on.
                     if (target[1] != r[1].S) {
                         refusedUsers_.insert(r[0].I);
                         return "номер пользователя " + std::to_string(r[0].I) + " занят пользователем «" + target[1] + "»";
                     }
                     return std::string("отличается от пользователя базы (группа или ФИО), оставлен пользователь базы");
                 },
                 [this](const TRow& r) { userNames_[r[0].I] = r[1].S; }});
    s.push_back({"UserAccess", {{"AccessType", I}, {"UserID", I}}, 2,
                 [=](const TRow& r) { auto a = access(r[0].I); return a ? a : userOk(r[1].I); }});
    // A journal: key count 0, rows match whole, and a row the database holds twice absorbs two
    // equal folder rows.
    s.push_back({"UserRegister", {{"UserID", I}, {"BeginDate", D}, {"BeginTime", Tm}, {"EndTime", Tm}}, 0,
                 [=](const TRow& r) { return userOk(r[0].I); }});
    // Versions have no Check; besides being added they can only have their visibility flag taken
    // over through Present.
    s.push_back({"Versions", {{"VersionInternalID", I}, {"VersionID", I}, {"VersionName", T, 50, false}, {"IsInvisible", F, 1, false}}, 1,
                 {}, dictionaryDiffers,
                 [this](const TRow& r) {
                     versions_.insert(r[0].I);
                     versionCodes_.insert(r[1].I);
                 },
                 [this](const TRow& r, const std::vector<std::string>& target) {
                     // The office's choice of the revisions it sees is taken over.
                     if (target[3] == r[3].S || (target[3].empty() && r[3].S == "0")) return false;
                     // A dry run writes nothing but still returns true, so the row is counted as
                     // would-be imported.
                     if (!dry_) {
                         TStatement st = db_.Prepare("UPDATE Versions SET IsInvisible = :Flag WHERE VersionInternalID = :ID");
                         st.BindText(":Flag", r[3].S).BindInt(":ID", r[0].I).Execute();
                     }
                     return true;
                 }});
    // Added files become known to Params, FileAccepts and the meter tasks.
    s.push_back({"Files",
                 {{"FileID", I}, {"FileName", T, 50}, {"FileInternalID", I}, {"FileSize", I}, {"FileIndex", F, 1},
                  {"ReadOnly", F, 1}, {"StatReset", T, 1}},
                 1, {}, dictionaryDiffers, [this](const TRow& r) { files_.insert(r[0].I); }});
    s.push_back({"ParamTypes", {{"ParamType", I}, {"ParamTypeName", T, 50}, {"IsEnum", F, 1}}, 1, fixed, dictionaryDiffers,
                 {}, {}, false});
    s.push_back({"EnumParamTypes", {{"ParamType", I}, {"EnumIndex", I}, {"EnumValue", T, 50}, {"RealValue", I}}, 2, fixed,
                 dictionaryDiffers, {}, {}, false});
    // A NULL MaxDaySave is recorded as 0, i.e. as a setting that keeps one row in ImportValues.
    s.push_back({"Params",
                 {{"ParamID", I}, {"ParamName", T, 70}, {"ParamType", I}, {"FileID", I}, {"FileOffset", I}, {"InFileSize", I},
                  {"IsFileIndex", F, 1}, {"FileIndex", I}, {"DefaultValue", T, 50}, {"MaxDaySave", I}, {"IsReadOnly", F, 1},
                  {"MinValue", I}, {"MaxValue", I}, {"Mask", I}, {"MinIndex", I}, {"MaxIndex", I}},
                 1, [=](const TRow& r) { return fileOk(r[3].I); }, dictionaryDiffers,
                 [this](const TRow& r) { maxDaySave_[r[0].I] = r[9].Null ? 0 : r[9].I; }});
    // The version is checked by VersionID in versionCodes_, not by the internal ID that Counters
    // uses.
    s.push_back({"FileAccepts", {{"VersionID", I}, {"FileID", I}}, 2,
                 [this, fileOk](const TRow& r) -> std::optional<std::string> {
                     if (!versionCodes_.count(r[0].I)) return "версии " + std::to_string(r[0].I) + " нет в справочнике";
                     return fileOk(r[1].I);
                 }});
    s.push_back({"Counters",
                 {{"CounterID", I}, {"CounterName", T, 50}, {"VersionID", I}, {"ZNumber", I}, {"IniDateTime", D},
                  {"VersionInternalID", I}, {"CounterCreateDate", T, 20}, {"CounterCheckDate", T, 20}},
                 1,
                 [this](const TRow& r) -> std::optional<std::string> {
                     // A factory number already held by any known meter refuses the new one, found
                     // by a linear search over meterZ_.
                     for (const auto& [id, z] : meterZ_)
                         if (z == r[3].I) {
                             refusedMeters_.insert(r[0].I);
                             return "заводской номер " + std::to_string(z) + " уже у счетчика " + std::to_string(id);
                         }
                     // Column 5 is VersionInternalID, checked against versions_.
                     if (!versions_.count(r[5].I)) {
                         refusedMeters_.insert(r[0].I);
                         return "версии счетчика " + std::to_string(r[5].I) + " нет в справочнике";
                     }
                     return std::nullopt;
                 },
                 [this](const TRow& r, const std::vector<std::string>& target) {
                     // target[3] is the database's ZNumber as decimal text, the same form Canon
                     // gives.
                     if (target[3] != std::to_string(r[3].I)) {
                         refusedMeters_.insert(r[0].I);
                         return "номер счетчика " + std::to_string(r[0].I) + " занят счетчиком с заводским номером " + target[3];
                     }
                     return std::string("отличается от счетчика базы с тем же заводским номером, оставлен счетчик базы");
                 },
                 [this](const TRow& r) {
                     meterZ_[r[0].I] = r[3].I;
                     newMeters_.insert(r[0].I);
                     if (!dry_ && !db_.TableExists(ValueTableName(static_cast<std::int32_t>(r[0].I))))
                         CreateValueTable(db_, static_cast<std::int32_t>(r[0].I));
                 }});
    // Keyed on (CounterID, FileID); a different task in the database is kept.
    s.push_back({"TaskCounter", {{"CounterID", I}, {"FileID", I}, {"Writed", F, 1}, {"Readed", F, 1}}, 2,
                 [=](const TRow& r) { auto m = meterOk(r[0].I); return m ? m : fileOk(r[1].I); },
                 [](const TRow&, const std::vector<std::string>&) {
                     return std::string("задание счетчика в базе другое, оставлено задание базы");
                 }});
    s.push_back({"DiapIndex", {{"CounterID", I}, {"FileID", I}, {"MinIndex", I}, {"MaxIndex", I}}, 2,
                 [=](const TRow& r) { return meterOk(r[0].I); },
                 [](const TRow&, const std::vector<std::string>&) {
                     return std::string("диапазон чтения в базе другой, оставлен диапазон базы");
                 }});
    // A journal of programming events, matched whole.
    s.push_back({"CounterPrograms",
                 {{"CDate", D}, {"CTime", Tm}, {"CounterID", I}, {"FileID", I}, {"Writed", F, 1}, {"Readed", F, 1}}, 0,
                 [=](const TRow& r) { return meterOk(r[2].I); }});
    // Programmers mirror Counters: a clash of factory numbers or an ID held by another programmer
    // refuses the row and its dependants.
    s.push_back({"Programmers", {{"ProgrammerID", I}, {"ProgrammerName", T, 50}, {"ZNumber", I}}, 1,
                 [this](const TRow& r) -> std::optional<std::string> {
                     for (const auto& [id, z] : programmerZ_)
                         if (z == r[2].I) {
                             refusedProgrammers_.insert(r[0].I);
                             return "заводской номер " + std::to_string(z) + " уже у программатора " + std::to_string(id);
                         }
                     return std::nullopt;
                 },
                 [this](const TRow& r, const std::vector<std::string>& target) {
                     if (target[2] != std::to_string(r[2].I)) {
                         refusedProgrammers_.insert(r[0].I);
                         return "номер программатора " + std::to_string(r[0].I) + " занят программатором с заводским номером " +
                                target[2];
                     }
                     return std::string("отличается от программатора базы с тем же заводским номером, оставлен программатор базы");
                 },
                 [this](const TRow& r) { programmerZ_[r[0].I] = r[2].I; }});
    s.push_back({"TaskProgrammer", {{"ProgrammerID", I}, {"CounterID", I}}, 2,
                 [=](const TRow& r) { auto p = programmerOk(r[0].I); return p ? p : meterOk(r[1].I); }});
    s.push_back({"ProgrammerPrograms",
                 {{"CDate", D}, {"CTime", Tm}, {"ProgrammerID", I}, {"CounterID", I}, {"FileID", I}, {"Writed", F, 1},
                  {"Readed", F, 1}},
                 0, [=](const TRow& r) { auto p = programmerOk(r[2].I); return p ? p : meterOk(r[3].I); }});
    return s;
}

// Reads the folder's file, loads every database row of the table once, then decides each record in
// turn; all inserts go into one transaction, committed only when something changed.
void TImporter::ImportTable(const TTableLayout& layout) {
    TImportLine line;
    line.Table = layout.Name;
    TReasons reasons;
    // Every exit adds the table's line with its reasons, a missing file included.
    auto finish = [&] {
        line.Note = reasons.Text();
        report_.Lines.push_back(line);
    };
    std::string error;
    const auto path = FindTableFile(folder_, layout.Name, ".db");
    std::unique_ptr<TParadoxTable> table;
    if (!path) error = "таблицы нет в папке";
    else table = TParadoxTable::Open(*path, error);
    if (!table) {
        line.Unreadable = true;
        reasons.Add(error);
        return finish();
    }
    // Columns the folder's table lacks (an older layout) read as empty.
    std::vector<int> at;
    // FieldIndex gives -1 for a field the folder's table lacks.
    for (const auto& c : layout.Columns) at.push_back(table->FieldIndex(c.Name));
    // Without a key field no record can be matched, so the whole table is unreadable.
    for (std::size_t k = 0; k < static_cast<std::size_t>(layout.KeyCount); ++k)
        if (at[k] < 0) {
            line.Unreadable = true;
            reasons.Add(std::string("нет ключевого поля ") + layout.Columns[k].Name);
            return finish();
        }

    // What the database holds: by key, or (a journal) how often each row occurs.
    std::string list;
    for (const auto& c : layout.Columns) list += (list.empty() ? "" : ", ") + std::string(c.Name);
    // byKey maps a key's canonical texts to the whole row's; multiset counts equal rows of a
    // journal.
    std::map<std::vector<std::string>, std::vector<std::string>> byKey;
    std::map<std::vector<std::string>, long long> multiset;
    {
        // Column and table names come from Specs, not from the folder.
        TStatement st = db_.Prepare("SELECT " + list + " FROM " + layout.Name);
        while (st.Step()) {
            std::vector<std::string> row;
            for (std::size_t c = 0; c < layout.Columns.size(); ++c)
                row.push_back(CanonOfTarget(st, static_cast<int>(c), layout.Columns[c].Kind));
            if (layout.KeyCount == 0) ++multiset[row];
            else byKey[std::vector<std::string>(row.begin(), row.begin() + layout.KeyCount)] = row;
        }
    }

    std::string values;
    for (std::size_t c = 0; c < layout.Columns.size(); ++c) values += (c ? ", :" : ":") + std::string(layout.Columns[c].Name);
    // Only a real run opens the transaction and prepares the insert; an empty `insert` is how the
    // loop tells a dry run.
    std::optional<TTransaction> tx;
    std::optional<TStatement> insert;
    if (!dry_) {
        tx.emplace(db_);
        insert.emplace(db_.Prepare("INSERT INTO " + std::string(layout.Name) + " (" + list + ") VALUES (" + values + ")"));
    }
    bool changed = false;
    std::vector<TPxCell> cells;
    // One row reused for every record; Convert resets each slot it fills.
    TRow row(layout.Columns.size());
    for (long r = 0; r < table->RecordCount(); ++r) {
        // A read error ends the table: rows decided so far stand, and the line is marked
        // unreadable.
        if (!table->Read(r, cells, error)) {
            line.Unreadable = true;
            reasons.Add(error);
            break;  // the records after a damaged one are not trusted either
        }
        ++line.Read;
        std::optional<std::string> bad;
        for (std::size_t c = 0; c < layout.Columns.size() && !bad; ++c) {
            // A missing non-key column is NULL, or "0" for a flag, as Convert makes of a NULL
            // cell.
            if (at[c] < 0) {
                row[c] = TVal{};
                if (layout.Columns[c].Kind == TCol::Flag) row[c] = TVal{false, 0, "0", 0};
                continue;
            }
            bad = Convert(cells[static_cast<std::size_t>(at[c])], layout.Columns[c], row[c]);
        }
        // The key test runs only after every column converted; a NULL key field refuses the row.
        if (!bad)
            for (int k = 0; k < layout.KeyCount && !bad; ++k)
                if (row[static_cast<std::size_t>(k)].Null) bad = std::string("пустое ключевое поле ") + layout.Columns[static_cast<std::size_t>(k)].Name;
        if (bad) {
            ++line.Refused;
            reasons.Add(*bad);
            continue;
        }
        std::vector<std::string> canon;
        for (std::size_t c = 0; c < layout.Columns.size(); ++c) canon.push_back(Canon(row[c], layout.Columns[c].Kind));
        if (layout.KeyCount > 0) {
            const std::vector<std::string> key(canon.begin(), canon.begin() + layout.KeyCount);
            if (const auto found = byKey.find(key); found != byKey.end()) {
                std::vector<std::string> differing;
                for (std::size_t c = static_cast<std::size_t>(layout.KeyCount); c < layout.Columns.size(); ++c) {
                    // Only columns after the key with Compared set count.
                    if (!layout.Columns[c].Compared || canon[c] == found->second[c]) continue;
                    // A text that fills its Paradox field was cut to the field's width
                    // by the old engine: the same as ours when ours begins with it.
                    const bool cut = at[c] >= 0 && layout.Columns[c].Kind == TCol::Text &&
                                     Utf8Chars(canon[c]) == static_cast<std::size_t>(table->Fields()[static_cast<std::size_t>(at[c])].Length) &&
                                     found->second[c].compare(0, canon[c].size(), canon[c]) == 0;
                    // A field of length 10 holding "ABCDEFGHIJ" against a database "ABCDEFGHIJKL"
                    // is no difference; "ABCDEFGHIX" would be one.
                    if (!cut) differing.push_back(layout.Columns[c].Name);
                }
                if (differing.empty()) {
                    // When Present changes the database's row, the row counts as imported and the
                    // cache takes the folder's values, so a repeat of the key compares equal.
                    if (layout.Present && layout.Present(row, found->second)) {
                        ++line.Imported;
                        changed = true;
                        found->second = canon;
                        reasons.Add(dry_ ? "будет взят флаг видимости" : "взят флаг видимости");
                    } else {
                        ++line.Present;
                    }
                } else {
                    // Differs may add the ID to a refused set, so it is called once per differing
                    // row.
                    ++line.Refused;
                    std::string why = layout.Differs ? layout.Differs(row, found->second) : std::string("в базе другая строка с тем же ключом, оставлена строка базы");
                    std::string fields;
                    for (const auto& d : differing) fields += (fields.empty() ? "" : ", ") + d;
                    reasons.Add(why + " (" + fields + ")");
                }
                continue;
            }
        } else if (auto& n = multiset[canon]; n > 0) {
            --n;
            ++line.Present;
            continue;
        }
        // Fixed tables reach here for rows the database lacks; value_or keeps the count even
        // without a reason.
        if (!layout.AddRows) {
            ++line.Refused;
            reasons.Add(layout.Check ? layout.Check(row).value_or("") : std::string());
            continue;
        }
        // Check runs only for rows about to be added, so its side effects, such as refusing an ID,
        // happen only for those.
        if (layout.Check)
            if (auto why = layout.Check(row)) {
                ++line.Refused;
                reasons.Add(*why);
                continue;
            }
        // Every parameter is rebound by name for each row, and Reset readies the statement for the
        // next one.
        if (insert) {
            for (std::size_t c = 0; c < layout.Columns.size(); ++c)
                Bind(*insert, ":" + std::string(layout.Columns[c].Name), row[c], layout.Columns[c].Kind);
            insert->Execute();
            insert->Reset();
        }
        // Added also runs in a dry run, so later tables see the rows this one would have added.
        if (layout.Added) layout.Added(row);
        // A second record with the same key is then compared with this one instead of being
        // inserted again.
        if (layout.KeyCount > 0) byKey[std::vector<std::string>(canon.begin(), canon.begin() + layout.KeyCount)] = canon;
        ++line.Imported;
        changed = true;
    }
    // The insert statement is dropped before the commit; without changes the transaction is never
    // committed.
    if (tx && changed) {
        insert.reset();
        tx->Commit();
        line.Committed = true;
    }
    finish();
}

// Merges the single protocol counter, held in the first record of the folder's table, by keeping
// the larger value.
void TImporter::ImportProtocolNumber() {
    TImportLine line;
    line.Table = "ProtocolNumber";
    std::string error;
    const auto path = FindTableFile(folder_, "ProtocolNumber", ".db");
    std::unique_ptr<TParadoxTable> table;
    if (!path) error = "таблицы нет в папке";
    else table = TParadoxTable::Open(*path, error);
    const int field = table ? table->FieldIndex("CurrentProtocolNumber") : -1;
    std::vector<TPxCell> cells;
    // Failure to open, a missing field or an unreadable first record each give an unreadable line.
    if (!table || field < 0 || (table->RecordCount() > 0 && !table->Read(0, cells, error))) {
        line.Unreadable = true;
        line.Note = table && field < 0 ? "нет поля CurrentProtocolNumber" : error;
        report_.Lines.push_back(line);
        return;
    }
    // An empty table gives a line with every count 0.
    if (table->RecordCount() == 0) {
        report_.Lines.push_back(line);
        return;
    }
    line.Read = 1;
    TVal v;
    // A NULL cell goes on as 0.
    if (auto bad = Convert(cells[static_cast<std::size_t>(field)], {"CurrentProtocolNumber", TCol::Int}, v)) {
        line.Refused = 1;
        line.Note = *bad;
        report_.Lines.push_back(line);
        return;
    }
    std::optional<std::int64_t> ours;
    {
        TStatement st = db_.Prepare("SELECT CurrentProtocolNumber FROM ProtocolNumber");
        if (st.Step()) ours = st.Int64(0);
    }
    // Protocol numbers are never given twice: the higher of the two counts on.
    if (ours && *ours >= v.I) {
        line.Present = 1;
    } else {
        // Database 120 and folder 95 keep 120 (present); folder 130 replaces it; with no database
        // row, the folder's value is inserted.
        line.Imported = 1;
        if (!dry_) {
            TTransaction tx(db_);
            // The UPDATE has no WHERE and sets every row of the table.
            if (ours) db_.Prepare("UPDATE ProtocolNumber SET CurrentProtocolNumber = :N").BindInt(":N", v.I).Execute();
            else db_.Prepare("INSERT INTO ProtocolNumber (CurrentProtocolNumber) VALUES (:N)").BindInt(":N", v.I).Execute();
            tx.Commit();
            line.Committed = true;
        }
    }
    report_.Lines.push_back(line);
}

// Lists the meters' values files, named ParamValues<digits>.db in any letter case, in the folder
// FindTableFile finds for "Params", as (counter ID, path) pairs sorted by ID.
std::vector<std::pair<std::int32_t, std::string>> TImporter::ValueTableFiles() {
    std::vector<std::pair<std::int32_t, std::string>> out;
    const auto params = FindTableFile(folder_, "Params", "");
    if (!params) return out;
    // The error code makes a folder that cannot be opened give no files instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(*params, ec)) {
        std::string name = e.path().filename().string();
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string prefix = "paramvalues", ext = ".db";
        // The name must be longer than prefix plus extension, so at least one digit remains.
        if (lower.size() <= prefix.size() + ext.size() || lower.compare(0, prefix.size(), prefix) != 0 ||
            lower.compare(lower.size() - ext.size(), ext.size(), ext) != 0)
            continue;
        const std::string digits = lower.substr(prefix.size(), lower.size() - prefix.size() - ext.size());
        // At most nine digits, so the number fits std::int32_t: "paramvalues17.db" gives 17, a
        // ten-digit name is skipped.
        if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
        out.emplace_back(static_cast<std::int32_t>(std::stol(digits)), e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Imports one meter's values, keyed by parameter, index and day; new rows are gathered first and
// written together at the end.
void TImporter::ImportValues(std::int32_t counterID, const std::string& file) {
    TImportLine line;
    line.Table = "Params/" + ValueTableName(counterID);
    TReasons reasons;
    std::string error;
    auto table = TParadoxTable::Open(file, error);
    if (!table) {
        line.Unreadable = true;
        line.Note = error;
        report_.Lines.push_back(line);
        return;
    }
    const int fParam = table->FieldIndex("ParamID"), fIndex = table->FieldIndex("ParamIndex"),
              fDate = table->FieldIndex("ChangeDateTime"), fValue = table->FieldIndex("DataValue");
    // ParamIndex may be missing; every row then takes index 0.
    if (fParam < 0 || fDate < 0 || fValue < 0) {
        line.Unreadable = true;
        line.Note = "не таблица значений счетчика (нет полей ParamID, ChangeDateTime, DataValue)";
        report_.Lines.push_back(line);
        return;
    }
    // Values kept outside the record need the .mb file of the same stem.
    if (table->HasBlobField() && !FindTableFile(fs::path(file).parent_path().string(), fs::path(file).stem().string(), ".mb")) {
        // The values that fit their record are still there; the file is reported.
        line.Unreadable = true;
        reasons.Add("нет файла " + fs::path(file).stem().string() + ".mb");
    }
    // A meter refused or unknown refuses every record, though all are still read and counted.
    std::optional<std::string> meterRefusal;
    if (refusedMeters_.count(counterID)) meterRefusal = "счетчик " + std::to_string(counterID) + " не импортирован";
    else if (!meterZ_.count(counterID)) meterRefusal = "счетчика " + std::to_string(counterID) + " нет в таблице Counters";

    // The database's rows of the meter: by (ParamID, ParamIndex, day), and which
    // (ParamID, ParamIndex) of a setting already have a row.
    using TKey = std::tuple<std::int32_t, std::int32_t, std::string>;
    // Keyed by (ParamID, ParamIndex, day text); the rows taken from the folder are added as the
    // loop goes.
    std::map<TKey, TBlob> ours;
    // The greatest day text per (ParamID, ParamIndex) by string comparison.
    std::map<std::pair<std::int32_t, std::int32_t>, std::string> settingDay;
    const std::string target = ValueTableName(counterID);
    if (!meterRefusal && db_.TableExists(target)) {
        TStatement st = db_.Prepare("SELECT ParamID, ParamIndex, ChangeDateTime, DataValue FROM " + QuoteIdentifier(target));
        while (st.Step()) {
            const std::int32_t p = st.Int(0), i = st.Int(1);
            const std::string day = SqlDateText(st.Date(2));
            ours[{p, i, day}] = st.Blob(3);
            auto& newest = settingDay[{p, i}];
            newest = std::max(newest, day);
        }
    }

    // A row to write keeps the day both as text, for the engine path, and as TDateTime, for the
    // statement path.
    struct TNew {
        std::int32_t P, I;
        std::string Day;
        TDateTime D;
        bool Null;
        TBlob V;
    };
    std::vector<TNew> rows;
    // Settings this run takes from the folder: their other days come along.
    std::set<std::pair<std::int32_t, std::int32_t>> settingsTaken;
    std::vector<TPxCell> cells;
    for (long r = 0; r < table->RecordCount(); ++r) {
        if (!table->Read(r, cells, error)) {
            line.Unreadable = true;
            reasons.Add(error);
            break;
        }
        ++line.Read;
        if (meterRefusal) {
            ++line.Refused;
            reasons.Add(*meterRefusal);
            continue;
        }
        TVal p, i, d;
        // Each conversion runs only while none failed, so the first reason is the one reported.
        std::optional<std::string> bad = Convert(cells[static_cast<std::size_t>(fParam)], {"ParamID", TCol::Int}, p);
        if (!bad && fIndex >= 0) bad = Convert(cells[static_cast<std::size_t>(fIndex)], {"ParamIndex", TCol::Int}, i);
        if (!bad) bad = Convert(cells[static_cast<std::size_t>(fDate)], {"ChangeDateTime", TCol::Date}, d);
        const TPxCell& v = cells[static_cast<std::size_t>(fValue)];
        // ParamID and date must not be NULL; a NULL ParamIndex becomes 0 below.
        if (!bad && (p.Null || d.Null)) bad = std::string("нет параметра или даты");
        if (!bad && v.Type == TPxCell::Kind::Unreadable) bad = v.Text;
        // DataValue must be NULL or binary; a NULL value is written as NULL.
        if (!bad && v.Type != TPxCell::Kind::Null && v.Type != TPxCell::Kind::Blob) bad = std::string("поле DataValue не двоичное");
        if (!bad && v.Blob.size() > kMaxBlobSize) bad = "значение длиннее " + std::to_string(kMaxBlobSize) + " байт";
        if (bad) {
            ++line.Refused;
            reasons.Add(*bad);
            continue;
        }
        const std::int32_t pid = static_cast<std::int32_t>(p.I), idx = static_cast<std::int32_t>(i.Null ? 0 : i.I);
        const std::string day = SqlDateText(d.D);
        const TKey key{pid, idx, day};
        // Same key: equal bytes are present, other bytes keep the database's value.
        if (const auto found = ours.find(key); found != ours.end()) {
            if (found->second == v.Blob) ++line.Present;
            else {
                ++line.Refused;
                reasons.Add("в базе другое значение того же дня, оставлено значение базы");
            }
            continue;
        }
        // A setting keeps one row: one the database already has is not joined by an
        // older or newer one from the folder.
        const auto mds = maxDaySave_.find(pid);
        // A MaxDaySave of 0 marks a setting: once the database has a row for it from any day,
        // folder rows of other days are refused.
        if (mds != maxDaySave_.end() && mds->second == 0) {
            if (const auto s = settingDay.find({pid, idx});
                s != settingDay.end() && !s->second.empty() && !settingsTaken.count({pid, idx})) {
                ++line.Refused;
                reasons.Add("в базе уже есть значение настройки от " + s->second + ", оставлено значение базы");
                continue;
            }
        }
        // Later records with the same key in this file compare with this value.
        ours[key] = v.Blob;
        if (mds != maxDaySave_.end() && mds->second == 0) settingsTaken.insert({pid, idx});
        rows.push_back({pid, idx, day, d.D, v.IsNull(), v.Blob});
        ++line.Imported;
    }
    if (!dry_ && !rows.empty()) {
        // One transaction per meter: the meter's history is there whole or not at all.
        if (!db_.TableExists(target)) CreateValueTable(db_, counterID);
        TTransaction tx(db_);
        // With an engine connection, rows go in InsertRows batches of 5000 (12000 rows as 5000,
        // 5000, 2000); otherwise through one prepared statement, row by row.
        if (TEngineConnection* server = db_.Engine()) {
            static const std::vector<std::string> kColumns = {"ParamID", "ParamIndex", "ChangeDateTime", "DataValue"};
            std::vector<std::vector<TEngineValue>> chunk;
            for (const auto& n : rows) {
                chunk.push_back({std::int64_t{n.P}, std::int64_t{n.I}, n.Day,
                                 n.Null ? TEngineValue{} : TEngineValue{n.V}});
                if (chunk.size() >= 5000) {
                    server->InsertRows(target, kColumns, chunk);
                    chunk.clear();
                }
            }
            if (!chunk.empty()) server->InsertRows(target, kColumns, chunk);
        } else {
            TStatement ins = db_.Prepare("INSERT INTO " + QuoteIdentifier(target) +
                                         " (ParamID, ParamIndex, ChangeDateTime, DataValue) VALUES (:P, :I, :D, :V)");
            for (const auto& n : rows) {
                ins.BindInt(":P", n.P).BindInt(":I", n.I).BindDate(":D", n.D);
                if (n.Null) ins.BindNull(":V");
                else ins.BindBlob(":V", n.V);
                ins.Execute();
                ins.Reset();
            }
        }
        tx.Commit();
        line.Committed = true;
    }
    line.Note = reasons.Text();
    report_.Lines.push_back(line);
}

// Checks the folder, then runs every step in order, stopping at cancellation or at a database
// exception, and returns the report in each case.
TImportReport TImporter::Run() {
    report_.DryRun = dry_;
    std::error_code ec;
    // The error code makes a path that cannot be examined read as not found.
    if (!fs::is_directory(folder_, ec)) {
        report_.Error = "Папка «" + folder_ + "» не найдена";
        return report_;
    }
    // The folder must hold at least one of the two tables.
    if (!FindTableFile(folder_, "Counters", ".db") && !FindTableFile(folder_, "Users", ".db")) {
        report_.Error = "В папке «" + folder_ + "» нет таблиц базы данных (Users.db, Counters.db)";
        return report_;
    }
    try {
        LoadTargetSets();
        const auto specs = Specs();
        const auto valueFiles = ValueTableFiles();
        // One step per layout, one for ProtocolNumber and one per values file: 19 layouts and 3
        // files give 23.
        steps_ = static_cast<int>(specs.size() + 1 + valueFiles.size());
        for (const auto& layout : specs) {
            if (StepCancelled(std::string("Импорт таблицы ") + layout.Name)) return report_;
            ImportTable(layout);
        }
        if (StepCancelled("Импорт таблицы ProtocolNumber")) return report_;
        ImportProtocolNumber();
        for (const auto& [id, file] : valueFiles) {
            if (StepCancelled("Импорт значений счетчика " + std::to_string(id))) return report_;
            ImportValues(id, file);
        }
        // Progress reaches its end only when every step ran.
        job_.SetOverall(steps_, steps_);
    } catch (const std::exception& e) {
        report_.Error = std::string("Импорт остановлен ошибкой базы данных: ") + e.what();
    }
    return report_;
}

}  // namespace

// True for a run error or any line that is unreadable or has refusals.
bool TImportReport::Problems() const {
    if (!Error.empty()) return true;
    return std::any_of(Lines.begin(), Lines.end(), [](const TImportLine& l) { return l.Unreadable || l.Refused > 0; });
}

long long TImportReport::Imported() const {
    long long n = 0;
    for (const auto& l : Lines) n += l.Imported;
    return n;
}

// Tables whose transaction committed, in step order.
std::vector<std::string> TImportReport::CommittedTables() const {
    std::vector<std::string> out;
    for (const auto& l : Lines)
        if (l.Committed) out.push_back(l.Table);
    return out;
}

// Cancellation is reported first, then a run error, then the counts.
std::string TImportReport::Summary() const {
    long long present = 0, refused = 0;
    for (const auto& l : Lines) {
        present += l.Present;
        refused += l.Refused;
    }
    std::string text;
    if (Cancelled) {
        text = "Импорт прерван пользователем.";
        const auto done = CommittedTables();
        // A cancelled dry run has written nothing.
        if (DryRun) return text + " Проверка не закончена, ничего не записано.";
        if (done.empty()) return text + " Ничего не записано.";
        text += " Записаны таблицы:";
        for (const auto& t : done) text += " " + t;
        return text;
    }
    if (!Error.empty()) {
        text = Error;
        const auto done = CommittedTables();
        if (!done.empty()) {
            text += ". Записаны таблицы:";
            for (const auto& t : done) text += " " + t;
        }
        return text;
    }
    // Nothing imported, nothing refused and nothing unreadable.
    if (Imported() == 0 && refused == 0 && !Problems()) return "Все данные папки уже есть в базе данных: ничего не изменено";
    text = DryRun ? "Проверка (ничего не записано): будет импортировано записей " : "Импорт завершен: импортировано записей ";
    text += std::to_string(Imported()) + ", уже были в базе " + std::to_string(present) + ", отклонено " + std::to_string(refused);
    if (Problems()) text += "; есть отклоненные записи или нечитаемые таблицы";
    return text;
}

TImportReport ImportParadoxFolder(TDatabase& db, const std::string& folder, bool dryRun, JobContext& job) {
    return TImporter(db, folder, dryRun, job).Run();
}

// Column titles in the order ImportReportCells fills each row.
std::vector<std::string> ImportReportHeader() {
    return {"Table", "Read", "Imported", "Present", "Refused", "Status", "Note"};
}

std::vector<std::vector<std::string>> ImportReportCells(const TImportReport& report) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& l : report.Lines) {
        // Unreadable outranks refusals; an unreadable line with records read was read only in
        // part.
        std::string status = l.Unreadable ? "не читается" : l.Refused ? "есть отклоненные" : "ок";
        if (l.Unreadable && l.Read > 0) status = "прочитана не вся";
        rows.push_back({l.Table, std::to_string(l.Read), std::to_string(l.Imported), std::to_string(l.Present),
                        std::to_string(l.Refused), status, l.Note});
    }
    return rows;
}
