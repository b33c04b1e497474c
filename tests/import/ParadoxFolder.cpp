/*
 * Builds, through pxlib, a folder of Paradox tables shaped like an office database of the older
 * program, for the import tests. Make reads the dictionary rows from a freshly created database of
 * this program in a per-process temporary folder. It adds users, rights, journal rows, meters,
 * tasks and up to 10,000 generated blob values per meter, and records the expected users, meters
 * and values in TOfficeFolder. All content is hashed into the name of a cache folder under the
 * temp directory: a folder marked complete is reused, otherwise it is written under a per-process
 * name and renamed into place. Get builds once per process, and CopyTo gives each test a copy of
 * its own.
 */
#include "ParadoxFolder.h"

#include "db/DataBaseModule.h"
#include "shell/Text.h"

extern "C" {
#include <paradox.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>
#include <stdexcept>

namespace fs = std::filesystem;

// Each maker sets Type and only the one payload its kind uses; dates and times both use Real,
// holding a TDateTime.
TPxCell PxInt(std::int64_t v) {
    TPxCell c;
    c.Type = TPxCell::Kind::Integer;
    c.Integer = v;
    return c;
}
TPxCell PxText(const std::string& utf8) {
    TPxCell c;
    c.Type = TPxCell::Kind::Text;
    c.Text = utf8;
    return c;
}
TPxCell PxDate(TDateTime d) {
    TPxCell c;
    c.Type = TPxCell::Kind::Date;
    c.Real = d;
    return c;
}
TPxCell PxTime(TDateTime t) {
    TPxCell c;
    c.Type = TPxCell::Kind::Time;
    c.Real = t;
    return c;
}
TPxCell PxBlob(std::vector<std::uint8_t> b) {
    TPxCell c;
    c.Type = TPxCell::Kind::Blob;
    c.Blob = std::move(b);
    return c;
}
// A default-constructed cell, with no payload set.
TPxCell PxNull() { return {}; }

namespace {
// Byte width of a column in the record: Alpha uses its declared length, B is 110, and every other
// kind is 4. The same function sets px_flen and advances the write pointer, so the two always
// agree.
int FieldLength(const TPxColumn& c) {
    switch (c.Kind) {
    case 'A': return c.Length;
    case 'B': return 110;
    default: return 4;
    }
}
}  // namespace

// Writes one non-indexed table. Column kinds I, A, D, T and B map to pxlib types, and any other
// kind throws before a file is created. Each row must have at least as many cells as there are
// columns, since row.at throws otherwise. Creation and record failures throw with the path.
void WriteParadoxTable(const std::string& path, const std::vector<TPxColumn>& columns, const std::vector<TPxRecord>& rows) {
    PX_boot();
    pxdoc_t* d = PX_new();
    auto* fields = static_cast<pxfield_t*>(std::calloc(columns.size(), sizeof(pxfield_t)));  // pxlib frees them
    bool blob = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        fields[i].px_fname = strdup(columns[i].Name.c_str());
        fields[i].px_flen = FieldLength(columns[i]);
        switch (columns[i].Kind) {
        case 'I': fields[i].px_ftype = pxfLong; break;
        case 'A': fields[i].px_ftype = pxfAlpha; break;
        case 'D': fields[i].px_ftype = pxfDate; break;
        case 'T': fields[i].px_ftype = pxfTime; break;
        case 'B': fields[i].px_ftype = pxfBLOb; blob = true; break;
        default: throw std::logic_error("column kind");
        }
    }
    // The file is created from the field list just built, so this must precede the blob file and
    // the record buffer, which depend on it.
    if (PX_create_file(d, fields, static_cast<int>(columns.size()), path.c_str(), pxfFileTypNonIndexDB) < 0)
        throw std::runtime_error("PX_create_file " + path);
    PX_set_parameter(d, "password", "KVLantern");
    if (blob) {
        // A new .mb beside the table, as the old engine keeps one for every table with a binary field.
        const std::string mb = path.substr(0, path.size() - 3) + ".mb";
        if (PX_set_blob_file(d, mb.c_str()) < 0) throw std::runtime_error("PX_set_blob_file " + mb);
    }
    // A fixed offset computed once and added to the whole days of every D cell.
    const long epoch = PX_GregorianToSdn(1899, 12, 30) - 1721425;
    // One buffer of pxlib's record size, reused for all rows and zeroed for each, so null and
    // empty fields are written as zero bytes.
    std::vector<char> rec(static_cast<std::size_t>(PX_get_recordsize(d)));
    for (const auto& row : rows) {
        std::fill(rec.begin(), rec.end(), 0);
        char* p = rec.data();
        // The pointer advances even for skipped null cells, because continue still runs the
        // increment, so later fields keep their offsets.
        for (std::size_t i = 0; i < columns.size(); p += FieldLength(columns[i]), ++i) {
            const TPxCell& c = row.at(i);
            if (c.IsNull()) continue;
            const int n = FieldLength(columns[i]);
            switch (columns[i].Kind) {
            case 'I': PX_put_data_long(d, p, n, static_cast<int>(c.Integer)); break;
            case 'A': {
                // Text is kept as UTF-8 in cells and turned into ANSI only here, at write time.
                std::string ansi = text::Utf8ToAnsi(c.Text);
                PX_put_data_alpha(d, p, n, ansi.data());
                break;
            }
            // floor drops the time of day: a value of 45000.75 is stored as 45000 plus the epoch
            // offset.
            case 'D': PX_put_data_long(d, p, n, static_cast<int>(std::floor(c.Real) + static_cast<double>(epoch))); break;
            // The fraction of a day becomes milliseconds: 0.5 is 43,200,000, that is noon.
            case 'T': PX_put_data_long(d, p, n, static_cast<int>(std::lround(c.Real * 86400000.0))); break;
            case 'B': {
                std::vector<char> bytes(c.Blob.begin(), c.Blob.end());
                // An empty blob is skipped and its field stays zeroed, as a null would.
                if (!bytes.empty()) PX_put_data_blob(d, p, n, bytes.data(), static_cast<int>(bytes.size()));
                break;
            }
            }
        }
        if (PX_put_record(d, rec.data()) < 0) throw std::runtime_error("PX_put_record " + path);
    }
    // The file is closed before the document is freed.
    PX_close(d);
    PX_delete(d);
}

namespace {

// The program's own seed, read from a database just created: the folder of an office
// that never changed its dictionary, apart from what the fixture adds.
std::vector<TPxRecord> SeedRows(TDatabase& db, const std::string& table, const std::vector<TPxColumn>& columns) {
    // Joins the column names as "A, B, C", so the SELECT returns cells in schema order and cell i
    // matches columns[i].
    std::string list;
    for (const auto& c : columns) list += (list.empty() ? "" : ", ") + c.Name;
    TStatement st = db.Prepare("SELECT " + list + " FROM " + table);
    std::vector<TPxRecord> rows;
    while (st.Step()) {
        TPxRecord r;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const int c = static_cast<int>(i);
            if (st.IsNull(c)) r.push_back(PxNull());
            else if (columns[i].Kind == 'I') r.push_back(PxInt(st.Int64(c)));
            else if (columns[i].Kind == 'D') r.push_back(PxDate(st.Date(c)));
            else r.push_back(PxText(st.Text(c)));
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// Builds the expected data and the folder's path, writing the tables only when no complete folder
// with this content exists yet.
TOfficeFolder Make() {
    TOfficeFolder f;
    // The seed database of this process alone: test processes run side by side.
    const std::string seedDir =
        (fs::temp_directory_path() / ("olmar-paradox-seed-" + std::to_string(::getpid()))).string();
    // Clears leftovers of an earlier run with the same pid, so the module creates a fresh
    // database.
    fs::remove_all(seedDir);
    auto& C = f.Columns;
    auto& T = f.Tables;
    // Maps each table to its Paradox schema. The order of fields is the record layout and also the
    // order of cells in every row of T.
    C["UserGroups"] = {{"UserGroupID", 'I'}, {"UserGroupName", 'A', 50}};
    C["Users"] = {{"UserID", 'I'}, {"UserName", 'A', 50}, {"UserPassword", 'A', 15}, {"UserGroupID", 'I'}, {"UserDescription", 'A', 20}};
    C["AccessTypes"] = {{"AccessType", 'I'}, {"AccessName", 'A', 50}};
    C["GroupAccess"] = {{"AccessType", 'I'}, {"UserGroupID", 'I'}};
    C["UserAccess"] = {{"AccessType", 'I'}, {"UserID", 'I'}};
    C["UserRegister"] = {{"UserID", 'I'}, {"BeginDate", 'D'}, {"BeginTime", 'T'}, {"EndTime", 'T'}};
    C["Versions"] = {{"VersionInternalID", 'I'}, {"VersionID", 'I'}, {"VersionName", 'A', 50}, {"IsInvisible", 'A', 1}};
    C["Files"] = {{"FileID", 'I'}, {"FileName", 'A', 50}, {"FileInternalID", 'I'}, {"FileSize", 'I'}, {"FileIndex", 'A', 1},
                  {"ReadOnly", 'A', 1}, {"StatReset", 'A', 1}};
    C["ParamTypes"] = {{"ParamType", 'I'}, {"ParamTypeName", 'A', 50}, {"IsEnum", 'A', 1}};
    C["EnumParamTypes"] = {{"ParamType", 'I'}, {"EnumIndex", 'I'}, {"EnumValue", 'A', 50}, {"RealValue", 'I'}};
    C["Params"] = {{"ParamID", 'I'},   {"ParamName", 'A', 70},   {"ParamType", 'I'},  {"FileID", 'I'},
                   {"FileOffset", 'I'}, {"InFileSize", 'I'},     {"IsFileIndex", 'A', 1}, {"FileIndex", 'I'},
                   {"DefaultValue", 'A', 50}, {"MaxDaySave", 'I'}, {"IsReadOnly", 'A', 1}, {"MinValue", 'I'},
                   {"MaxValue", 'I'},  {"Mask", 'I'},            {"MinIndex", 'I'},   {"MaxIndex", 'I'}};
    C["Counters"] = {{"CounterID", 'I'}, {"CounterName", 'A', 50}, {"VersionID", 'I'}, {"ZNumber", 'I'}, {"IniDateTime", 'D'},
                     {"VersionInternalID", 'I'}, {"CounterCreateDate", 'A', 20}, {"CounterCheckDate", 'A', 20}};
    C["FileAccepts"] = {{"VersionID", 'I'}, {"FileID", 'I'}};
    // The journals' time of day lies in a DATE column, as the old program declared it.
    C["CounterPrograms"] = {{"CDate", 'D'}, {"CTime", 'D'}, {"CounterID", 'I'}, {"FileID", 'I'}, {"Writed", 'A', 1}, {"Readed", 'A', 1}};
    C["Programmers"] = {{"ProgrammerID", 'I'}, {"ProgrammerName", 'A', 50}, {"ZNumber", 'I'}};
    C["ProgrammerPrograms"] = {{"CDate", 'D'}, {"CTime", 'D'}, {"ProgrammerID", 'I'}, {"CounterID", 'I'},
                               {"FileID", 'I'}, {"Writed", 'A', 1}, {"Readed", 'A', 1}};
    C["TaskCounter"] = {{"CounterID", 'I'}, {"FileID", 'I'}, {"Writed", 'A', 1}, {"Readed", 'A', 1}};
    C["TaskProgrammer"] = {{"ProgrammerID", 'I'}, {"CounterID", 'I'}};
    C["DiapIndex"] = {{"CounterID", 'I'}, {"FileID", 'I'}, {"MinIndex", 'I'}, {"MaxIndex", 'I'}};
    C["ProtocolNumber"] = {{"CurrentProtocolNumber", 'I'}};

    std::map<int, std::vector<int>> paramsOf;  // version code -> parameters
    {
        TDataBaseModule seed(seedDir);
        // Without the program's own tables there is nothing to seed from, so no folder is built.
        if (!seed.CheckTables()) throw std::runtime_error("seed database");
        TDatabase& db = seed.Db();
        for (const char* t : {"UserGroups", "AccessTypes", "GroupAccess", "UserAccess", "Versions", "Files", "ParamTypes",
                              "EnumParamTypes", "Params", "FileAccepts"})
            T[t] = SeedRows(db, t, C[t]);
        // The three versions used by the meters below. For each, up to 60 parameters are taken
        // from the files that version accepts, in ParamID order.
        for (int v : {1, 33, 36}) {
            TStatement st = db.Prepare(
                "SELECT P.ParamID FROM Params P, FileAccepts A WHERE A.VersionID = :V AND P.FileID = A.FileID "
                "ORDER BY P.ParamID LIMIT 60");
            st.BindInt(":V", v);
            while (st.Step()) paramsOf[v].push_back(st.Int(0));
        }
    }
    // The seed database is removed once its rows are copied into T.
    fs::remove_all(seedDir);

    // The office's own: a group, three users, their rights and journal.
    T["UserGroups"].push_back({PxInt(5), PxText("Участок Север")});
    // The office's group 5 holds rights 10 and 12.
    for (int a : {10, 12}) T["GroupAccess"].push_back({PxInt(a), PxInt(5)});
    // Expected users for the tests: ID, name, password, group and description. User 1 is written
    // separately and is not listed here.
    f.Users = {{2, "Иванов", "ключ-1234", 5, "Иванов И.И."}, {3, "Петров", "Qwerty", 4, "Петров П.П."}, {4, "Сидорова", "пароль", 5, ""}};
    T["Users"].push_back({PxInt(1), PxText("Supervisor"), PxText("PiquantOwl73620"), PxInt(1), PxNull()});
    for (const auto& u : f.Users)
        T["Users"].push_back({PxInt(u.ID), PxText(u.Name), PxText(u.Password), PxInt(u.Group),
                              u.Description.empty() ? PxNull() : PxText(u.Description)});
    // Each user's own rights, differing from his group's: user 2 holds 8, 10 and 12.
    for (int a : {8, 10, 12}) T["UserAccess"].push_back({PxInt(a), PxInt(2)});
    T["UserAccess"].push_back({PxInt(12), PxInt(3)});
    for (int a : {10, 12}) T["UserAccess"].push_back({PxInt(a), PxInt(4)});
    // Journal rows of users 2 and 3; user 3's row has a null end time, a session never closed.
    T["UserRegister"] = {{PxInt(2), PxDate(EncodeDate(2025, 3, 3)), PxTime(EncodeTime(8, 15, 0)), PxTime(EncodeTime(17, 2, 30))},
                         {PxInt(3), PxDate(EncodeDate(2025, 3, 4)), PxTime(EncodeTime(9, 0, 5)), PxNull()},
                         {PxInt(2), PxDate(EncodeDate(2025, 3, 4)), PxTime(EncodeTime(10, 30, 0)), PxTime(EncodeTime(11, 0, 0))}};

    // A revision added by hand, with an area and a parameter of its own; a hidden version.
    T["Versions"].push_back({PxInt(330), PxInt(36), PxText("Норвел-9(Офис) (Ver 36)"), PxText("0")});
    // Marks as hidden the version whose first column, VersionInternalID, is 5.
    for (auto& r : T["Versions"])
        if (r[0].Integer == 5) r[3] = PxText("1");
    // File 300 belongs to the added revision: parameter 90001 points at it and FileAccepts ties it
    // to version 36.
    T["Files"].push_back({PxInt(300), PxText("Параметры участка"), PxInt(40), PxInt(10), PxText("0"), PxText("0"), PxText("0")});
    T["Params"].push_back({PxInt(90001), PxText("Код участка"), PxInt(1), PxInt(300), PxInt(0), PxInt(2), PxText("0"), PxInt(0),
                           PxText("0"), PxInt(0), PxText("0"), PxInt(0), PxInt(9999), PxNull(), PxInt(0), PxInt(0)});
    T["FileAccepts"].push_back({PxInt(36), PxInt(300)});

    // Five meters of three versions; meter 3 answers as the simulator does (12345678).
    struct TMeter {
        int ID, Version, Revision, Z;
    };
    // Each meter gives ID, version, revision and Z. Meter 6 uses revision 330, added above, and
    // f.Meters keeps ID to Z for the tests.
    const std::vector<TMeter> meters = {{3, 1, 1, 12345678}, {4, 1, 2, 1001}, {5, 36, 316, 1002}, {6, 36, 330, 1003}, {7, 33, 134, 1004}};
    for (const auto& m : meters) {
        f.Meters[m.ID] = m.Z;
        // Meter 4 alone has a null check date. The create date's day is "0" followed by the meter
        // ID.
        T["Counters"].push_back({PxInt(m.ID), PxText("Счетчик №" + std::to_string(m.ID)), PxInt(m.Version), PxInt(m.Z),
                                 PxDate(EncodeDate(2024, 1, m.ID)), PxInt(m.Revision), PxText("0" + std::to_string(m.ID) + ".01.2020"),
                                 m.ID == 4 ? PxNull() : PxText("15.06.2024")});
    }
    T["TaskCounter"] = {{PxInt(3), PxInt(16), PxText("0"), PxText("1")},
                        {PxInt(4), PxInt(2), PxText("1"), PxText("1")},
                        {PxInt(5), PxInt(82), PxText("0"), PxText("1")},
                        {PxInt(6), PxInt(300), PxText("1"), PxText("0")}};
    T["DiapIndex"] = {{PxInt(3), PxInt(16), PxInt(90), PxInt(0)}, {PxInt(5), PxInt(4), PxInt(2), PxInt(8)}};
    T["CounterPrograms"] = {{PxDate(EncodeDate(2025, 2, 1)), PxDate(EncodeDate(2025, 2, 1)), PxInt(3), PxInt(16), PxText("0"), PxText("1")},
                            {PxDate(EncodeDate(2025, 2, 1)), PxDate(EncodeDate(2025, 2, 1)), PxInt(3), PxInt(16), PxText("0"), PxText("1")},
                            {PxDate(EncodeDate(2025, 2, 2)), PxDate(EncodeDate(2025, 2, 2)), PxInt(5), PxInt(82), PxText("1"), PxText("1")}};
    T["Programmers"] = {{PxInt(1), PxText("ЛОК участка Север"), PxInt(5001)}, {PxInt(2), PxText("ЛОК запасной"), PxInt(5002)}};
    T["TaskProgrammer"] = {{PxInt(1), PxInt(3)}, {PxInt(1), PxInt(4)}, {PxInt(2), PxInt(5)}};
    T["ProgrammerPrograms"] = {{PxDate(EncodeDate(2025, 2, 3)), PxDate(EncodeDate(2025, 2, 3)), PxInt(1), PxInt(3), PxInt(16), PxText("0"), PxText("1")},
                               {PxDate(EncodeDate(2025, 2, 4)), PxDate(EncodeDate(2025, 2, 4)), PxInt(2), PxInt(5), PxInt(82), PxText("1"), PxText("0")}};
    T["ProtocolNumber"] = {{PxInt(17)}};

    // 10,000 values per meter over 20 days, of every length up to 100 bytes.
    const std::vector<TPxColumn> valueColumns = {{"ParamID", 'I'}, {"ParamIndex", 'I'}, {"ChangeDateTime", 'D'}, {"DataValue", 'B'}};
    // A fixed seed makes the generated values, and so the digest, the same in every process.
    unsigned seed = 1;
    std::map<int, std::vector<TPxRecord>> valueRows;
    for (const auto& m : meters) {
        const auto& params = paramsOf[m.Version];
        std::vector<TPxRecord> rows;
        auto& values = f.Values[m.ID];
        // Rounds up 500 over the parameter count: with 60 parameters, (500 + 59) / 60 = 9. That
        // makes 540 rows a day, so the cap of 10,000 is reached on day 19 of 20.
        const int perParam = static_cast<int>((500 + params.size() - 1) / params.size());
        for (int day = 0; day < 20 && rows.size() < 10000; ++day)
            for (std::size_t p = 0; p < params.size() && rows.size() < 10000; ++p)
                for (int i = 0; i < perParam && rows.size() < 10000; ++i) {
                    const TDateTime date = EncodeDate(2025, 1, 1) + day;
                    // The length, 1 to 100 bytes, comes from the generator state before this
                    // value's bytes are drawn.
                    std::vector<std::uint8_t> v(1 + (seed % 100));
                    // Each byte is the next linear congruential state shifted right by 16, cut to
                    // 8 bits.
                    for (auto& b : v) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
                    rows.push_back({PxInt(params[p]), PxInt(i), PxDate(date), PxBlob(v)});
                    // The expected bytes are keyed by parameter, index and the SQL text of the
                    // date, so tests can look up what the import should store.
                    values[{params[p], i, SqlDateText(date)}] = v;
                }
        // The total over all meters, for tests that count every imported value.
        f.ValueCount += static_cast<long long>(rows.size());
        valueRows[m.ID] = std::move(rows);
    }

    // The folder is written once per content and kept for the next test process
    // (ctest runs each test in a process of its own): named by a digest of what it holds.
    std::string content;
    // Serializes every field of every cell, blobs included, so any change to the fixture data
    // changes the digest.
    auto add = [&content](const TPxRecord& r) {
        for (const auto& c : r)
            content += std::to_string(static_cast<int>(c.Type)) + ':' + std::to_string(c.Integer) + ':' +
                       std::to_string(c.Real) + ':' + c.Text + ':' + std::string(c.Blob.begin(), c.Blob.end()) + '|';
        content += '\n';
    };
    // T and valueRows are std::map, so they are walked in key order and the same content always
    // gives the same string.
    for (const auto& [name, rows] : T) {
        content += name + '\n';
        for (const auto& r : rows) add(r);
    }
    for (const auto& [id, rows] : valueRows)
        for (const auto& r : rows) add(r);
    // The folder name joins the user ID with a hash of the content. Different data leads to
    // another folder rather than a stale one.
    const fs::path cache = fs::temp_directory_path() / ("olmar-paradox-fixture-" + std::to_string(::getuid()) + "-" +
                                                        std::to_string(std::hash<std::string>{}(content)));
    f.Path = cache.string();
    // The marker is written last of all, so a folder that has it holds every table.
    if (fs::exists(cache / ".complete")) return f;
    // Writing under a per-process name keeps processes running side by side from writing into one
    // folder.
    const fs::path tmp = cache.string() + ".tmp-" + std::to_string(::getpid());
    fs::remove_all(tmp);
    fs::create_directories(tmp / "Params");
    for (const auto& [name, rows] : T) WriteParadoxTable((tmp / (name + ".db")).string(), C[name], rows);
    for (const auto& [id, rows] : valueRows)
        WriteParadoxTable((tmp / "Params" / ("ParamValues" + std::to_string(id) + ".db")).string(), valueColumns, rows);
    // Written before the rename, so the cache path only ever appears with its marker.
    std::ofstream(tmp / ".complete") << "ok\n";
    std::error_code ec;
    // The error code form does not throw. If another process renamed its own copy into place
    // first, the rename fails and this copy is dropped.
    fs::rename(tmp, cache, ec);
    if (ec) fs::remove_all(tmp, ec);  // another test process was first: its folder is the same
    return f;
}

}  // namespace

// A function-local static: Make runs on the first call only, and the language initializes it once
// even if threads call Get together.
const TOfficeFolder& TOfficeFolder::Get() {
    static const TOfficeFolder folder = Make();
    return folder;
}

// Copies the folder's contents, Params subfolder and marker included, into dir and overwrites
// files of the same name, so a test can change its copy without touching the shared cache.
void TOfficeFolder::CopyTo(const std::string& dir) const {
    fs::create_directories(dir);
    fs::copy(Path, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}
