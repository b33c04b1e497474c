/*
 * Runs the sessions with one meter: it loads the meter's task (the areas to read and to write) and
 * stored values from the database, drives the exchange through the shared TCounterSeance, and
 * queues every value read or written to the background writer. Each job goes through Run, which
 * binds the seance to the job, clears the error text and turns the bool of its step function into
 * a TOutcome. A step returns false only for a failure whose text is in Seance.ErrorText; a cancel
 * makes it return true, and the caller learns of it from Seance.Cancelled(). The order is fixed:
 * CommonStart, loading the task and stored values, opening, ReadServiceArea (which sets YearBase
 * and the ring and card positions the area reads use), reading, writing, storing, setting the
 * clock, closing and the journal. readDone_ and writtenDone_ collect the areas finished, and both
 * storing and the journal depend on them.
 */
#include "sessions/Sessions.h"

#include "db/DataBaseModule.h"
#include "db/DictionaryQueries.h"
#include "db/ValueStore.h"
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "model/ValueText.h"
#include "shell/ActionGates.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/JobContext.h"
#include "shell/MeterVersion.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace {


// Writes each byte as a space and two lowercase hex digits, e.g. {0x0A, 0xFF} gives " 0a ff". n <=
// 0 gives an empty string. buf holds " xx" plus the terminator.
std::string HexBytes(const std::uint8_t* data, int n) {
    std::string s;
    char buf[8];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, " %.2x", data[i]);
        s += buf;
    }
    return s;
}

// " **" for each of n bytes.
std::string MaskedBytes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " **";
    return s;
}

// An area is the password area by its file name alone. Reading skips it, writing needs the
// password mode, and storing keeps it apart from the other areas.
bool IsPasswordArea(const TCounterFile& area) { return area.FileName == kPasswordAreaName; }

// Parameters whose value is the moment a load-profile record was taken.
bool IsMeasurementTimeParam(std::int32_t id) {
    switch (id) {
        case 302: case 529: case 639: case 760: case 1070: case 1394: case 1506:
        case 1806: case 1825: case 2147: case 2240: case 2312: case 2320: case 2383:
            return true;
        default:
            return false;
    }
}

// Card tables are read only for versions whose MeterVersion entry sets CardSupport.
bool IsCardVersion(int v) { return MeterVersion(v).CardSupport; }

// Takes the area's values from the Area* aliases of kAreaQueryColumns, not from the Params columns
// of the same name. Flags are true only for the text "1". StatReset is used only when it is a
// single digit: "2" gives 2, while "" or "12" gives 0.
TFileRow AreaRow(const TStatement& q) {
    TFileRow r;
    r.FileID = q.Int("AreaFileID");
    r.FileName = q.Text("AreaName");
    r.FileInternalID = q.Int("AreaInternalID");
    r.FileSize = q.Int("AreaSize");
    r.FileIndex = q.Text("AreaIndexed") == "1";
    r.ReadOnly = q.Text("AreaReadOnly") == "1";
    const std::string reset = q.Text("AreaStatReset");
    r.StatReset = reset.size() == 1 && reset[0] >= '0' && reset[0] <= '9' ? reset[0] - '0' : 0;
    return r;
}


}  // namespace

// Accepts 1 to 5 decimal digits with a value up to 65535. "65535" passes, but "65536", "", "-1"
// and "12a" give nullopt. Leading zeros are taken, so "007" gives 7. With at most five digits the
// uint32 sum cannot overflow (99999 at most).
std::optional<std::uint16_t> ParseWritePassword(const std::string& text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// SeanceSteps notifies this text when it drops the write. The init and password jobs fail with it.
std::string WriteRightMissingText() {
    return "Нет права «" + std::string(RightName(Right::WriteMeterParams)) +
           "»: в счетчик ничего не записано, прочитанные данные сохранены";
}

// The cancel is checked first, so a cancelled job never shows as failed. Only a failure carries
// the outcome's own text.
std::string SessionResultText(const TOutcome& outcome) {
    if (outcome.Cancelled()) return kSessionCancelledText;
    if (outcome.Succeeded()) return kSessionSucceededText;
    return "Произошла ошибка : " + outcome.Text();
}

// An ID of 0 in the version entry means that slot is unused. A match on the override gives
// priority 1 and a match on the plain identifier gives 0. LoadStoredCredentials uses this so that
// an override value is never replaced by a plain one.
bool IsIdentifierParam(std::int32_t v, std::int32_t id, std::int32_t* priority) {
    const TMeterVersion& version = MeterVersion(v);
    const bool overriding = version.SessionIdentifierOverride != 0 && id == version.SessionIdentifierOverride;
    if (priority) *priority = overriding ? 1 : 0;
    return overriding || (version.SessionIdentifierParam != 0 && id == version.SessionIdentifierParam);
}

// Runs once per process: the list is loaded only while it is still empty. If either query throws
// or ParamTypes has no rows, the list comes from the dictionary seed and the enum rows read so far
// are not used.
void EnsureParamTypes(TDatabase& db) {
    if (ParamTypeList.Count() > 0) return;
    std::vector<TParamTypeRow> types;
    std::vector<TEnumParamTypeRow> enums;
    try {
        TStatement t = db.Prepare("SELECT ParamType, ParamTypeName, IsEnum FROM ParamTypes ORDER BY ParamType");
        while (t.Step()) types.push_back({t.Int(0), t.Text(1), t.Text(2) == "1"});
        TStatement e = db.Prepare("SELECT * FROM EnumParamTypes ORDER BY ParamType, EnumIndex");
        while (e.Step()) enums.push_back(ReadEnumRow(e));
    } catch (const TDatabaseError&) {
        types.clear();
    }
    if (types.empty()) ParamTypeList.LoadFromDictionarySeed();
    else ParamTypeList.Load(types, enums);
}

// Params.* first, so that its FileID and FileIndex are the ones found by name; the
// area's own columns under names of their own.
const char* const kAreaQueryColumns =
    "SELECT Params.*, Files.FileName AS AreaName, Files.FileSize AS AreaSize, Files.FileIndex AS AreaIndexed, "
    "Files.ReadOnly AS AreaReadOnly, Files.FileInternalID AS AreaInternalID, Files.StatReset AS AreaStatReset, "
    "Files.FileID AS AreaFileID, ParamTypes.ParamTypeName, ParamTypes.IsEnum";


// Rows become areas by runs of the same area FileID, so the query must order the rows of each file
// together. A FileID that comes back after another file would start a second entry. The task flags
// come from the first row of each area. Indexed areas are expanded into records only after all
// rows are added. At the end, every area whose Params is empty is removed.
std::vector<TTaskArea> QueryAreas(TStatement& q, bool taskFlags) {
    std::vector<TTaskArea> out;
    while (q.Step()) {
        const TFileRow file = AreaRow(q);
        if (out.empty() || out.back().Area->FileID != file.FileID) {
            TTaskArea next;
            next.Area = std::make_unique<TCounterFile>(file.FileID);
            next.Area->LoadFromFileRow(file);
            if (taskFlags) {
                next.Readed = q.Text("TaskReaded") == "1";
                next.Writed = q.Text("TaskWrited") == "1";
            }
            out.push_back(std::move(next));
        }
        out.back().Area->AddParamRow(ReadParamRow(q));
    }
    for (TTaskArea& t : out)
        if (t.Area->FileIndex) t.Area->ExpandRecords();
    std::erase_if(out, [](const TTaskArea& t) { return t.Area->Params.empty(); });
    return out;
}

// Takes only the task rows marked for reading or writing for this counter. Parameter types are
// loaded before any row is parsed.
std::vector<TTaskArea> LoadTaskAreas(TDatabase& db, std::int32_t counterID) {
    EnsureParamTypes(db);
    TStatement q = db.Prepare(std::string(kAreaQueryColumns) +
                              ", TaskCounter.Readed AS TaskReaded, TaskCounter.Writed AS TaskWrited "
                              "FROM Files, Params, ParamTypes, TaskCounter "
                              "WHERE (TaskCounter.FileID = Files.FileID) AND (Files.FileID = Params.FileID) "
                              "AND (Params.ParamType = ParamTypes.ParamType) AND (TaskCounter.CounterID = :CounterID) "
                              "AND ((TaskCounter.Readed = '1') OR (TaskCounter.Writed = '1')) "
                              "ORDER BY Files.FileInternalID, Files.FileID, Params.ParamID");
    // The ORDER BY in the query above keeps each file's rows together, which QueryAreas relies on
    // for its grouping.
    q.BindInt(":CounterID", counterID);
    return QueryAreas(q, true);
}

// ---------------------------------------------------------------- the session object

TMeterSession::TMeterSession(TCounterSeance& seance, TDatabase& db) : Seance(seance), Db(db) {}

// Keeps one session in a function-local static. It is rebuilt when the global CounterSeance or the
// database module's Db is another object, so the references it holds never outlive their targets.
// A rebuild drops the loaded lists.
TMeterSession& MeterSession() {
    static std::unique_ptr<TMeterSession> session;
    TDatabase& db = DataBaseModule->Db();
    if (!session || &session->Seance != CounterSeance || &session->Db != &db)
        session = std::make_unique<TMeterSession>(*CounterSeance, db);
    return *session;
}

// Stores the text where Run and the callers read it, and returns false so that a step can end with
// `return Fail(...)`.
bool TMeterSession::Fail(const std::string& text) {
    Seance.ErrorText = text;
    return false;
}

void TMeterSession::Step(const std::string& text) { Seance.Job().SetStepText(text); }

// Moves the overall bar one step and keeps the maximum that Open set.
void TMeterSession::Advance() {
    JobContext& job = Seance.Job();
    job.SetOverall(job.Overall() + 1, job.OverallMax());
}

void TMeterSession::Log(const std::string& line) const { Seance.WriteLog(line); }

// One step for each read area and each write area, plus 3. For example, 4 read areas and 2 write
// areas give 9. In this file only the read and write loops advance the bar.
int TMeterSession::OverallMaximum() const { return static_cast<int>(ReadList.size() + WriteList.size()) + 3; }

// ---------------------------------------------------------------- loading

bool TMeterSession::LoadTask() {
    // Both lists are cleared first, so a repeated or failed load never mixes two tasks.
    ReadList.clear();
    WriteList.clear();
    try {
        // A NeverReadArea of 0 means the version has no such area.
        const std::int32_t neverReadArea = MeterVersion(Seance.VersionID).NeverReadArea;
        for (TTaskArea& t : LoadTaskAreas(Db, Seance.CounterID)) {
            const bool neverRead = neverReadArea != 0 && t.Area->FileID == neverReadArea;
            // The write list gets its own copy before the move on the next line empties t.Area.
            // Reading and writing therefore never share parameter values. TakeUnstoredFromRead
            // copies values across later, and only where needed.
            if (t.Writed) WriteList.push_back(std::make_unique<TCounterFile>(*t.Area));
            if (t.Readed && !neverRead) ReadList.push_back(std::move(t.Area));
        }
        return true;
    } catch (const TDatabaseError& e) {
        ReadList.clear();
        WriteList.clear();
        return Fail(std::string("Не удалось загрузить задание счетчика: ") + e.what());
    }
}

// InternalID starts at 0, so it stays 0 when no identifier value is stored.
bool TMeterSession::LoadStoredCredentials() {
    Seance.InternalID = 0;
    try {
        const std::string table = ValueTableName(Seance.CounterID);
        if (!Db.TableExists(table)) return Fail("Нет таблицы значений счетчика " + table);
        TStatement q = Db.Prepare(
            "SELECT ParamValues.DataValue, ParamValues.ParamID, ParamValues.ParamIndex FROM " + QuoteIdentifier(table) +
            " ParamValues WHERE ParamValues.ParamID IN (24, 316, 345, 532, 596, 602, 641, 1159, 1080, 1375, 1513, "
            "1548, 2014, 2298, 2071, 2098, 2099, 2162, 2242, 2269, 2281, 2294, 2295, 2296, 2297, 2385, 2293) "
            "ORDER BY ParamValues.ParamID, ParamValues.ParamIndex, ParamValues.ChangeDateTime");
        // Rows come by ParamID, then ParamIndex, then ChangeDateTime. Each accepted row overwrites
        // the last, so among rows of equal priority the last in that order wins. A plain row after
        // an override row is skipped, because 0 < 1. An override row always replaces a plain one.
        int best = -1;
        while (q.Step()) {
            int priority = 0;
            if (!IsIdentifierParam(Seance.VersionID, q.Int(1), &priority) || priority < best) continue;
            const TBlob blob = q.Blob(0);
            Seance.InternalID = static_cast<std::uint32_t>(BlobAsInteger(blob));
            best = priority;
        }
        return true;
    } catch (const TDatabaseError& e) {
        return Fail(std::string("Не удалось загрузить идентификатор счетчика: ") + e.what());
    }
}

bool TMeterSession::LoadWriteValues() {
    // With nothing to write there is nothing to load, and a missing value table is no failure.
    if (WriteList.empty()) return true;
    try {
        const std::string table = ValueTableName(Seance.CounterID);
        if (!Db.TableExists(table)) return Fail("Нет таблицы значений счетчика " + table);
        // Oldest day first, so that the newest stored value of each parameter wins.
        TStatement q = Db.Prepare(
            "SELECT ParamValues.DataValue, ParamValues.ParamID, ParamValues.ParamIndex FROM " + QuoteIdentifier(table) +
            " ParamValues, TaskCounter, Params WHERE (TaskCounter.CounterID = :CounterID) AND "
            "(TaskCounter.FileID = Params.FileID) AND (TaskCounter.Writed = '1') AND (Params.ParamID = ParamValues.ParamID) "
            "ORDER BY ParamValues.ParamID, ParamValues.ParamIndex, ParamValues.ChangeDateTime");
        q.BindInt(":CounterID", Seance.CounterID);
        while (q.Step()) {
            const std::int32_t id = q.Int(1);
            const std::int64_t index = q.Int64(2);
            // FindParam takes a 16-bit index, so stored indices outside 0..65535 cannot name a
            // parameter and are skipped.
            if (index < 0 || index > 0xFFFF) continue;
            for (auto& area : WriteList) {
                if (TCounterParam* p = area->FindParam(id, static_cast<std::uint16_t>(index))) {
                    // Marked records that the parameter has a stored value, so
                    // TakeUnstoredFromRead leaves it alone.
                    p->Marked = true;
                    p->LoadValueFromField(q.Blob(0));
                    break;
                }
            }
        }
        return true;
    } catch (const TDatabaseError& e) {
        return Fail(std::string("Не удалось загрузить значения для записи: ") + e.what());
    }
}

// ---------------------------------------------------------------- read session

bool TMeterSession::QueueArea(TCounterFile& area, std::int32_t record, TDateTime when, bool logValues) {
    // Queues every parameter in the record's block with the moment `when`. A false from QueueValue
    // is reported as the writer not running.
    for (TCounterParam* p : area.BlockParams(record)) {
        if (!p->QueueValue(Seance.CounterID, when, true))
            return Fail("Значения не сохранены: запись в базу данных не запущена");
        if (logValues)
            Log("\t\tСохранение параметра " + p->ParamName + " с индексом: " + std::to_string(p->ParamIndex) +
                ", значение: " + p->Value);
    }
    return true;
}

// Reads one record into a zeroed image and decodes it into the area's parameters. It returns false
// for a failure and true for success or a cancel, so callers check Cancelled() before using the
// values.
bool TMeterSession::ReadRecord(TCounterFile& area, std::int32_t record, const std::string& label) {
    Step(label);
    TAreaImage image{};
    // A reply of another length than the block's is no answer to this read.
    const std::int32_t length = area.BlockLength(record);
    // A block of fewer than two bytes cannot be read, so it counts as an internal error before any
    // exchange.
    if (length < 2) return Fail(kInternalErrorText);
    const auto expected = static_cast<std::size_t>(length);
    const int n = Seance.ReadBlock(area.FileInternalID, record, image.data(), expected, expected);
    Log("\t\tСчитано " + std::to_string(n) + " байт:" + (n > 0 ? HexBytes(image.data(), n) : std::string()));
    if (n < 0) return Seance.Cancelled();  // a cancelled exchange is no failure
    if (Seance.Cancelled()) return true;
    // The year base from the service area is set before decoding, so dates in the record decode
    // against it.
    area.YearBase = YearBase;
    if (area.DecodeArea(record, image, {Seance.VersionID, Seance.WholeValueMode}) < 0) return Fail(kInternalErrorText);
    return true;
}

// Sets YearBase, ProfilePointer, ProfileSize and the card counters for the version: first the
// version's defaults, then the meter's own words where the version names an area for them. It
// always returns true, so a meter that does not answer keeps the defaults.
bool TMeterSession::ReadServiceArea() {
    Step("Прием служебной области");
    YearBase = 0;
    ProfilePointer = 0;
    ProfileSize = 0;
    CardRecordCount = 0;
    CardRecordPointer = 0;
    const int v = Seance.VersionID;
    // The buffer is zeroed before each read, so bytes past a short reply read as 0.
    std::vector<std::uint8_t> b(kFrameBufferSize, 0);
    // `need`: the bytes this version takes from the area; a shorter reply answers
    // some other request.
    auto read = [&](int area, std::size_t need) {
        std::fill(b.begin(), b.end(), 0);
        const int n = Seance.ReadBlock(area, 0, b.data(), need);
        Log("\t\tСчитано " + std::to_string(n) + " байт:" + (n > 0 ? HexBytes(b.data(), n) : std::string()));
        return n >= 0;
    };
    // Words are two bytes taken in the version's byte order. For example, the bytes 0x07 0xE8 give
    // 0x07E8 = 2024 big-endian and 0xE807 little-endian.
    auto be = [&](int i) { return static_cast<std::uint16_t>(b[static_cast<std::size_t>(i)] * 256 + b[static_cast<std::size_t>(i) + 1]); };
    auto le = [&](int i) { return static_cast<std::uint16_t>(b[static_cast<std::size_t>(i)] + b[static_cast<std::size_t>(i) + 1] * 256); };
    const TMeterVersion& version = MeterVersion(v);
    const auto& service = version.Service;
    auto word = [&](int i) { return version.LittleEndian ? le(i) : be(i); };
    ProfileSize = service.DefaultProfileSize;
    CardRecordCount = service.DefaultCardRecords;
    YearBase = static_cast<std::int16_t>(service.FixedYearBase);
    if (service.YearArea != 0 && read(service.YearArea, 2)) {
        // A meter without the area may answer with another one: its first word would
        // date every reading in no century at all.
        const int held = word(0);
        if (IsPlausibleYearBase(held))
            YearBase = static_cast<std::int16_t>(held);
        else
            Log("\t\tБазовый год " + std::to_string(held) + " из области " + std::to_string(service.YearArea) +
                " недопустим (допустимо 0 или от " + std::to_string(kMinYearBase) + " до " +
                std::to_string(kMaxYearBase) + "); принят " + std::to_string(YearBase));
    }
    // Card versions need 6 bytes: two words and then the card bytes 4 and 5. Other versions need
    // enough bytes to cover both words. For example, PointerAt 0 and SizeAt 2 give 4.
    const int needed = service.CardBytes ? 6 : std::max(service.PointerAt, service.SizeAt) + 2;
    if (service.PointerArea != 0 && read(service.PointerArea, needed)) {
        ProfilePointer = word(service.PointerAt);
        ProfileSize = word(service.SizeAt);
        if (service.CardBytes) {
            CardRecordCount = b[4];
            CardRecordPointer = b[5];
        }
    }
    // A failed service read keeps the defaults; its error text is not the session's.
    Seance.ErrorText.clear();
    return true;
}

// A plain area is one record, 0. Its values are dated today and logged one by one.
bool TMeterSession::ReadPlain(TCounterFile& area) {
    if (!ReadRecord(area, 0, "Чтение файла : " + area.FileName + " из счетчика")) return false;
    if (Seance.Cancelled()) return true;
    return QueueArea(area, 0, codec::TodayDateTime(), true);
}

bool TMeterSession::WaitForWriter() { return WaitForStoredValues(Seance.Job()); }

// Reads the load-profile ring from a start position up to, but not including, e = ProfilePointer,
// and wraps at count. With no stored position, reading starts just after the pointer. For example,
// count 48 and pointer 10 read 11..47 and then 0..9, which is 47 records. A stored MinIndex of 5
// reads 5..9. When s equals e, nothing is read.
bool TMeterSession::ReadProfileRing(TCounterFile& area) {
    const std::int32_t count = area.RecordCount;
    const std::int32_t n = ProfilePointer;
    // Every index the meter or the table gives is checked before use: a bad one would
    // otherwise read past the ring or never reach the end.
    if (count <= 0 || n >= count || ProfileSize > count) return Fail(kInternalErrorText);
    const auto row = ReadDiapIndex(Db, Seance.CounterID, area.FileInternalID);
    std::int32_t o = 0;
    if (row) {
        if (row->MinIndex < 0 || row->MinIndex >= count) return Fail(kInternalErrorText);
        o = row->MinIndex;
    } else {
        o = (n + 1) % count;
    }
    // This is a modulo that stays non-negative, so negative offsets work. With count 48, the value
    // -3 gives 45.
    auto wrap = [count](std::int64_t x) { return static_cast<std::int32_t>(((x % count) + count) % count); };
    std::int32_t s = o, e = n;
    const auto once = TakeLoadProfileRange(Seance.CounterID);
    if (once) {
        // A one-time range counts from the start position or from the pointer. For example, with
        // pointer 10, FromLast false and StartOffset -3, reading starts at 7.
        s = wrap(static_cast<std::int64_t>(once->FromLast ? o : n) + once->StartOffset);
        e = wrap(static_cast<std::int64_t>(once->ToLast ? o : n) + once->EndOffset);
    }
    // A ring that is not full holds records only up to the pointer. A start past it falls back to
    // 0, and an end past it is clamped to the pointer. For example, count 48, pointer 10 and start
    // 11 read 0..9.
    if (ProfileSize != count) {
        if (n < s) s = 0;
        if (n < e) e = n;
    }
    // Writer failures are counted from here, so check 538 sees only failures of this ring's
    // values.
    const long long failedBefore = WriteThread ? WriteThread->FailedCount() : 0;
    bool ok = true;
    std::int32_t y = s;
    // changeDate starts as today. It takes the value of each measurement-time parameter, so the
    // parameters queued after it in the block carry that moment. The value also carries over into
    // later records until another one appears.
    TDateTime changeDate = codec::TodayDateTime();
    while (y != e) {
        if (Seance.Cancelled()) break;
        const std::string label = "Чтение файла : " + area.FileName + " (Индекс " + std::to_string(y) + " из " +
                                  std::to_string(ProfileSize) + ") из счетчика";
        if (!ReadRecord(area, y, label)) {
            ok = false;
            break;
        }
        if (Seance.Cancelled()) break;
        for (TCounterParam* p : area.BlockParams(y)) {
            Step("Сохранение параметра " + p->ParamName + " с индексом " + std::to_string(p->ParamIndex));
            if (IsMeasurementTimeParam(p->ParamID) && !p->Value.empty()) changeDate = p->GetAsDateTime();
            if (!p->QueueValue(Seance.CounterID, changeDate, true)) {
                Fail("Значения не сохранены: запись в базу данных не запущена");
                ok = false;
                break;
            }
        }
        if (!ok) break;
        // Steps to the next record and wraps to 0 at count. This must match the end test against
        // e.
        y = y + 1 == count ? 0 : y + 1;
        if (Seance.Cancelled()) break;
    }
    // The next session goes on after the last record read, but only once the records
    // before it are stored: a crash or a discarded queue must not skip them for good.
    // A one-time range leaves the regular position alone.
    if (!once && y != s) {
        // The error text is saved here and restored after the position is stored, so the reported
        // text is still the one left by the read loop.
        const std::string keepError = Seance.ErrorText;
        if (!WaitForWriter() || (WriteThread && WriteThread->FailedCount() != failedBefore)) {
            std::string why = WriteThread ? WriteThread->LastError() : std::string();
            return Fail("Значения графика нагрузки не сохранены" + (why.empty() ? std::string() : ": " + why));
        }
        try {
            // The next start becomes y, the first record not read. MaxIndex is kept. The position
            // is saved also when the loop stopped on a failure, because every record before y was
            // read and stored.
            WriteDiapIndex(Db, Seance.CounterID, area.FileInternalID, {y, row ? row->MaxIndex : 0});
        } catch (const TDatabaseError& err) {
            return Fail(err.what());
        }
        Seance.ErrorText = keepError;
    }
    return ok;
}

// A full table (filled == count) is read from CardRecordPointer backwards, all count records,
// wrapping at 0. For example, count 4 and pointer 1 read 1, 0, 3, 2. A table that is not full is
// read from 0 to filled-1. A filled value of 0 reads nothing. All values are dated today.
bool TMeterSession::ReadCardTable(TCounterFile& area) {
    const std::int32_t count = area.RecordCount;
    const std::int32_t filled = CardRecordCount;
    if (count <= 0 || filled > count) return Fail(kInternalErrorText);
    const TDateTime today = codec::TodayDateTime();
    if (filled == count) {
        if (CardRecordPointer >= count) return Fail(kInternalErrorText);
        std::int32_t r = CardRecordPointer;
        for (std::int32_t i = 0; i < count; ++i) {
            if (Seance.Cancelled()) return true;
            const std::string label = "Чтение файла : " + area.FileName + " (Индекс " + std::to_string(i) + " (" +
                                      std::to_string(r) + ") из " + std::to_string(filled) + ") из счетчика";
            if (!ReadRecord(area, r, label)) return false;
            if (Seance.Cancelled()) return true;
            if (!QueueArea(area, r, today, false)) return false;
            r = r == 0 ? count - 1 : r - 1;
        }
        return true;
    }
    for (std::int32_t i = 0; i < filled; ++i) {
        if (Seance.Cancelled()) return true;
        const std::string label = "Чтение файла : " + area.FileName + " (Индекс " + std::to_string(i) + " из " +
                                  std::to_string(filled) + ") из счетчика";
        if (!ReadRecord(area, i, label)) return false;
        if (Seance.Cancelled()) return true;
        if (!QueueArea(area, i, today, false)) return false;
    }
    return true;
}

// Reads the records [MinIndex, MaxIndex) stored for the area, or all records when none is stored.
// Unlike the ring, this never moves the stored range.
bool TMeterSession::ReadIndexed(TCounterFile& area) {
    const std::int32_t count = area.RecordCount;
    std::int32_t from = 0, to = count;
    if (const auto row = ReadDiapIndex(Db, Seance.CounterID, area.FileInternalID)) {
        if (row->MinIndex < 0 || row->MaxIndex > count || row->MinIndex > row->MaxIndex) return Fail(kInternalErrorText);
        from = row->MinIndex;
        to = row->MaxIndex;
    }
    const TDateTime today = codec::TodayDateTime();
    for (std::int32_t i = from; i < to; ++i) {
        if (Seance.Cancelled()) return true;
        const std::string label = "Чтение файла : " + area.FileName + " (Индекс " + std::to_string(i) + " из " +
                                  std::to_string(count) + ") из счетчика";
        if (!ReadRecord(area, i, label)) return false;
        if (Seance.Cancelled()) return true;
        if (!QueueArea(area, i, today, false)) return false;
    }
    return true;
}

// Both tables are checked before any exchange, so a missing table fails the session before the
// meter is touched.
bool TMeterSession::ReadSession() {
    readDone_.clear();
    try {
        if (!Db.TableExists("DiapIndex")) return Fail("Не удалось открыть таблицу DiapIndex");
        Log("Таблица DiapIndex открыта успешно");
        const std::string table = ValueTableName(Seance.CounterID);
        if (!Db.TableExists(table)) return Fail("Не удалось открыть таблицу " + table);
        Log("Таблица " + table + " открыта успешно");

        // The result is ignored because ReadServiceArea always returns true. The defaults stand in
        // for a failed read.
        ReadServiceArea();
        if (Seance.Cancelled()) return true;
        Log("Чтение из счетчика " + std::to_string(ReadList.size()) + " областей");
        bool ok = true;
        for (auto& holder : ReadList) {
            TCounterFile& area = *holder;
            area.YearBase = YearBase;
            // The password area is never read.
            if (IsPasswordArea(area)) continue;
            Log("\tЧтение области " + area.FileName + ", FileInternalID=" + std::to_string(area.FileInternalID));
            if (!area.FileIndex) {
                // A failed plain, card or indexed area stops the session at once. Only a ring
                // failure lets the remaining areas be read.
                if (!ReadPlain(area)) return false;
            } else if (area.StatReset == 2) {
                // A ring that fails stops only itself; the other areas are still read.
                if (!ReadProfileRing(area)) ok = false;
            } else if (IsCardVersion(Seance.VersionID) && (area.FileInternalID == 17 || area.FileInternalID == 18)) {
                if (!ReadCardTable(area)) return false;
            } else {
                if (!ReadIndexed(area)) return false;
            }
            if (Seance.Cancelled()) return true;
            // The area goes into the journal's list of areas read and moves the bar. This happens
            // after each area's branch whether ok is set or not.
            readDone_.push_back({area.FileID, area.FileName});
            Advance();
        }
        return ok;
    } catch (const std::exception& e) {
        return Fail(std::string(kInternalErrorText) + ": " + e.what());
    }
}

// ---------------------------------------------------------------- write session

bool TMeterSession::WriteArea(TCounterFile& area) {
    // An indexed area is written record by record. A plain area is written as the single record 0.
    const std::int32_t records = area.FileIndex ? area.RecordCount : 1;
    area.YearBase = YearBase;
    for (std::int32_t r = 0; r < records; ++r) {
        if (Seance.Cancelled()) return true;
        TAreaImage image{};
        const std::int32_t n = area.EncodeArea(r, image, {Seance.VersionID, Seance.WholeValueMode});
        // Passwords never reach the log; its length still shows what was prepared.
        const bool secret = IsPasswordArea(area);
        Log("\t\tПодготовлено к записи " + std::to_string(n) + " байт:" +
            (n <= 0 ? std::string() : secret ? MaskedBytes(n) : HexBytes(image.data(), n)));
        // A negative encode length is a failure. The area's own error text is added when it has
        // one.
        if (n < 0) return Fail(area.ErrorText.empty() ? std::string(kInternalErrorText) : kInternalErrorText + (": " + area.ErrorText));
        Step(area.FileIndex ? "Запись файла : " + area.FileName + " (Индекс " + std::to_string(r) + " из " +
                                  std::to_string(area.RecordCount) + ") в счетчик"
                            : "Запись файла : " + area.FileName + " в счетчик");
        // A failed block exchange returns the cancel state, as reading does: true only when the
        // job was cancelled.
        if (Seance.WriteBlock(area.FileInternalID, static_cast<std::size_t>(n), image.data(), r, secret) < 0)
            return Seance.Cancelled();
    }
    return true;
}

// Writes each area of the write list in order. The first failure ends the session.
bool TMeterSession::WriteSession() {
    writtenDone_.clear();
    try {
        Log("Запись в счетчик " + std::to_string(WriteList.size()) + " областей");
        for (auto& holder : WriteList) {
            TCounterFile& area = *holder;
            // The password area is written only in password mode, which PasswordSteps turns on
            // with a guard.
            if (IsPasswordArea(area) && !Seance.PasswordChangeMode) continue;
            Log("\tЗапись области " + area.FileName + ", FileInternalID=" + std::to_string(area.FileInternalID));
            if (!WriteArea(area)) return false;
            if (Seance.Cancelled()) return true;
            writtenDone_.push_back({area.FileID, area.FileName});
            Advance();
        }
        return true;
    } catch (const std::exception& e) {
        return Fail(std::string(kInternalErrorText) + ": " + e.what());
    }
}

// Stores values only for areas that writtenDone_ lists, so an area cut short by a cancel or
// failure stores nothing. Read-only parameters are skipped, and all values are dated today.
bool TMeterSession::StoreWrittenValues() {
    const TDateTime today = codec::TodayDateTime();
    for (auto& holder : WriteList) {
        TCounterFile& area = *holder;
        if (IsPasswordArea(area)) continue;  // the password job stores those itself
        bool written = false;
        for (const auto& w : writtenDone_) written = written || w.FileID == area.FileID;
        if (!written) continue;
        for (const TCounterParam& p : area.Params) {
            if (p.IsReadOnly) continue;
            if (!p.QueueValue(Seance.CounterID, today, true))
                return Fail("Значения не сохранены: запись в базу данных не запущена");
        }
    }
    return true;
}

bool TMeterSession::CloseAfterFailure() {
    // The meter is told the session is over, so it does not wait for a time-out with
    // the session open; the reason of the failure stays the one the user reads.
    const std::string reason = Seance.ErrorText;
    Seance.CloseSeance();
    Seance.ErrorText = reason;
    return false;
}

// Stores every parameter of each written password area, read-only or not, dated today.
bool TMeterSession::StorePasswordValues() {
    const TDateTime today = codec::TodayDateTime();
    for (auto& holder : WriteList) {
        TCounterFile& area = *holder;
        if (!IsPasswordArea(area)) continue;
        bool written = false;
        for (const auto& w : writtenDone_) written = written || w.FileID == area.FileID;
        if (!written) continue;
        for (const TCounterParam& p : area.Params)
            if (!p.QueueValue(Seance.CounterID, today, true))
                return Fail("Значения не сохранены: запись в базу данных не запущена");
    }
    return true;
}

// Pairs write and read areas by FileID and parameters by ID and index. A write parameter with no
// stored value (Marked false) takes the value just read, so the write sends back what the meter
// already holds.
void TMeterSession::TakeUnstoredFromRead() {
    for (auto& w : WriteList)
        for (auto& r : ReadList) {
            if (r->FileID != w->FileID) continue;
            for (TCounterParam& p : w->Params) {
                if (p.Marked) continue;
                if (const TCounterParam* got = r->FindParam(p.ParamID, p.ParamIndex)) p.Value = got->Value;
            }
        }
}

// The clock is set only when something was to be written, the version asks for it and the
// configuration's SetTime is on. Otherwise this is a success.
bool TMeterSession::SetClockAfterWrite() {
    if (WriteList.empty() || Seance.Cancelled()) return true;
    if (!MeterVersion(Seance.VersionID).SetsClockAfterWrite) return true;
    if (!Configuration || !Configuration->SetTime) return true;
    return Seance.SetDateTime();
}

// Journals the areas read and written in this job, with the current time.
bool TMeterSession::WriteJournal() {
    return ::WriteJournal(Db, Seance.Job(), Seance.CounterID, readDone_, writtenDone_, NowDateTime());
}

// ---------------------------------------------------------------- jobs

TOutcome TMeterSession::Run(JobContext& job, const std::function<bool()>& steps) {
    // The binding ties the seance to this job for the whole call. The error text is cleared so
    // that a previous job's text never shows in this outcome.
    TCounterSeance::TBinding bound(Seance, job);
    Seance.ErrorText.clear();
    bool ok = false;
    try {
        // Exceptions from the steps become failures, so a job never throws to its caller.
        ok = steps();
    } catch (const std::exception& e) {
        ok = Fail(std::string(kInternalErrorText) + ": " + e.what());
    }
    return TOutcome::Of(ok, job, Seance.ErrorText);
}

// The bar's maximum is set before the exchange, so the read and write loops advance against the
// right total.
bool TMeterSession::Open() {
    Seance.Job().SetOverall(0, OverallMaximum());
    return Seance.OpenSeance();
}

// Returns true when cancelled and false only for a failure. A failed read closes the meter's
// session and keeps the read's error text.
bool TMeterSession::OpenAndRead() {
    if (!Open() || Seance.Cancelled()) return Seance.Cancelled();
    if (!ReadSession()) return Seance.Cancelled() ? true : CloseAfterFailure();
    return true;
}

bool TMeterSession::WriteAndStore() {
    if (!WriteSession()) return Seance.Cancelled() ? true : CloseAfterFailure();
    if (Seance.Cancelled()) return true;
    if (!StoreWrittenValues()) return CloseAfterFailure();
    return true;
}

// The clock is set before the session closes. The journal is written after the close, and its
// result does not change the outcome.
bool TMeterSession::FinishWrite() {
    if (!SetClockAfterWrite()) return CloseAfterFailure();
    if (Seance.Cancelled()) return true;
    Seance.CloseSeance();
    WriteJournal();
    return true;
}

TOutcome TMeterSession::ReadJob(JobContext& job) { return Run(job, [this] { return ReadSteps(); }); }
TOutcome TMeterSession::SeanceJob(JobContext& job) { return Run(job, [this] { return SeanceSteps(); }); }
TOutcome TMeterSession::InitSeanceJob(JobContext& job, std::uint16_t writePassword) {
    return Run(job, [this, writePassword] { return InitSeanceSteps(writePassword); });
}
TOutcome TMeterSession::PasswordJob(JobContext& job, std::uint16_t oldPassword, std::uint16_t newPassword) {
    return Run(job, [this, oldPassword, newPassword] { return PasswordSteps(oldPassword, newPassword); });
}

// Clears the seance's sessions and purges the transport when there is one, or else the port.
// Returns false only for a cancel, which callers turn into true.
bool TMeterSession::CommonStart() {
    Seance.ResetAllSessions();
    if (Seance.Transport) Seance.Transport->Purge();
    else if (Seance.Port) Seance.Port->Purge();
    readDone_.clear();
    writtenDone_.clear();
    if (Seance.Cancelled()) return false;
    Step("Загрузка данных из БД...");
    return true;
}

bool TMeterSession::ReadSteps() {
    if (!CommonStart()) return true;
    if (!LoadTask() || !LoadStoredCredentials()) return false;
    // LoadTask filled the write list too. It is emptied here so nothing is written to the meter.
    WriteList.clear();  // a read session writes nothing
    if (Seance.Cancelled()) return true;
    if (!OpenAndRead() || Seance.Cancelled()) return Seance.Cancelled();
    Seance.CloseSeance();
    WriteJournal();
    return true;
}

// Stored write values are loaded before reading, so that TakeUnstoredFromRead can tell which
// parameters have no stored value.
bool TMeterSession::SeanceSteps() {
    if (!CommonStart()) return true;
    if (!LoadTask() || !LoadStoredCredentials() || !LoadWriteValues()) return false;
    if (Seance.Cancelled()) return true;
    if (!OpenAndRead() || Seance.Cancelled()) return Seance.Cancelled();
    TakeUnstoredFromRead();
    // Without the write right, the values read stay queued and only the write is dropped, with a
    // notice to the user.
    if (!WriteList.empty() && !WriteAllowed) {
        // A reading user: what was read is kept, nothing goes into the meter.
        const std::string text = WriteRightMissingText();
        Log(text);
        Seance.Job().Notify(text);
        WriteList.clear();
    }
    if (!WriteList.empty()) {
        // A declined prompt leaves Seance.WritePassword as it was, and the write still goes ahead.
        // A typed text must pass ParseWritePassword, or the session is closed as failed.
        if (auto text = Seance.Job().AskText(kWritePasswordCaption, kWritePasswordPrompt, true)) {
            const auto password = ParseWritePassword(*text);
            if (!password) {
                Fail(kPasswordRangeText);
                return CloseAfterFailure();
            }
            Seance.WritePassword = PasswordBytes(*password);
        }
        if (!WriteAndStore() || Seance.Cancelled()) return Seance.Cancelled();
    }
    // Runs even when nothing was written: it closes the session and writes the journal.
    if (!FinishWrite() || Seance.Cancelled()) return Seance.Cancelled();
    // Runs only after a finished session. Its result is ignored.
    DeleteStoredPasswords(Db, Seance.CounterID);
    return true;
}

// The right is checked before any loading or exchange, so a user without it never opens a session.
bool TMeterSession::InitSeanceSteps(std::uint16_t writePassword) {
    Seance.WritePassword = PasswordBytes(writePassword);
    Log("*******************ИНИЦИАЛИЗАЦИОННЫЙ СЕАНС**************");
    if (!WriteAllowed) return Fail(WriteRightMissingText());
    if (!CommonStart()) return true;
    Seance.InternalID = 0;
    const auto typed = Seance.Job().AskText(kIdentifierCaption, kIdentifierPrompt, false);
    if (!typed) {
        // Declining the prompt cancels the job: a meter is never written with an
        // identifier nobody typed.
        Seance.Job().Cancel();
        return true;
    }
    std::uint64_t id = 0;
    // 1 to 10 digits, at most 4294967295. "4294967296", "" and "12a" are refused. Ten digits fit
    // in the uint64 without overflow.
    bool digits = !typed->empty() && typed->size() <= 10;
    for (char c : *typed) {
        if (c < '0' || c > '9') digits = false;
        else id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!digits || id > 0xFFFFFFFFull) return Fail("Неверный идентификатор счетчика: \"" + *typed + "\"");
    Seance.InternalID = static_cast<std::uint32_t>(id);
    // No stored credentials are loaded: the typed identifier is the one used. No read session
    // follows the opening.
    if (!LoadTask() || !LoadWriteValues()) return false;
    if (Seance.Cancelled()) return true;
    if (!Open() || Seance.Cancelled()) return Seance.Cancelled();
    if (!WriteAndStore() || Seance.Cancelled()) return Seance.Cancelled();
    return FinishWrite();
}

namespace {
// The password mode is on only while the password job runs, also when it fails.
struct PasswordModeGuard {
    // The password mode is turned on here and off again when the guard goes out of scope.
    explicit PasswordModeGuard(TCounterSeance& seance) : seance_(seance) { seance_.PasswordChangeMode = true; }
    ~PasswordModeGuard() { seance_.PasswordChangeMode = false; }
    TCounterSeance& seance_;
};
}  // namespace

bool TMeterSession::PasswordSteps(std::uint16_t oldPassword, std::uint16_t newPassword) {
    // The mode is off while the task loads and the session opens. The guard below turns it on just
    // for the write.
    Seance.PasswordChangeMode = false;
    Seance.WritePassword = PasswordBytes(oldPassword);
    Seance.NewWritePassword = PasswordBytes(newPassword);
    Log("*******************ЗАПИСЬ ПАРОЛЕЙ**************");
    if (!WriteAllowed) return Fail(WriteRightMissingText());
    if (!CommonStart()) return true;
    if (!LoadTask() || !LoadStoredCredentials() || !LoadWriteValues()) return false;
    if (Seance.Cancelled()) return true;
    // The password areas carry the new password, whatever is stored: the stored one
    // changes only after the meter has taken the new one.
    const std::string newText = std::to_string(newPassword);
    for (auto& area : WriteList)
        if (IsPasswordArea(*area))
            for (TCounterParam& p : area->Params)
                if (!p.SetAsText(newText)) return Fail("Пароль не подходит для параметра " + p.ParamName);
    if (!Open() || Seance.Cancelled()) return Seance.Cancelled();
    // The guard lasts to the end of the function, so every return below turns the mode off.
    PasswordModeGuard mode(Seance);
    Seance.PasswordUseCount = 0;
    if (!WriteSession()) return Seance.Cancelled() ? true : CloseAfterFailure();
    if (Seance.Cancelled()) return true;
    // A failure to queue here returns without closing the session.
    if (!StoreWrittenValues() || !StorePasswordValues()) return false;
    Seance.CloseSeance();
    WriteJournal();
    return true;
}

// ---------------------------------------------------------------- helpers

bool WaitForStoredValues(JobContext& job) {
    // Without a writer thread, the call succeeds only when nothing is pending.
    if (!WriteThread) return PendingCount() == 0;
    const long long failedBefore = WriteThread->FailedCount();
    // Polls every 50 ms and pumps the job so its window keeps working. A writer that disappears
    // while waiting counts as a failure.
    while (!WriteThread->WaitUntilEmpty(std::chrono::milliseconds(50))) {
        job.Pump();
        if (!WriteThread) return false;
    }
    // Succeeds only when no value failed while waiting.
    return WriteThread->FailedCount() == failedBefore;
}

// Takes the parameter IDs of the password area for the counter's version, among files with
// StatReset '1'.
std::vector<std::int32_t> PasswordParamIDs(TDatabase& db, std::int32_t counterID) {
    TStatement q = db.Prepare(
        "SELECT DISTINCT Params.ParamID FROM Files, FileAccepts, Params, ParamTypes, Counters "
        "WHERE (Counters.CounterID = :CounterID) AND (FileAccepts.VersionID = Counters.VersionID) "
        "AND (FileAccepts.FileID = Files.FileID) AND (Files.FileID = Params.FileID) "
        "AND (Params.ParamType = ParamTypes.ParamType) AND (Files.StatReset = '1') "
        "AND (Files.FileName = :FileName) ORDER BY Params.ParamID");
    q.BindInt(":CounterID", counterID).BindText(":FileName", kPasswordAreaName);
    std::vector<std::int32_t> ids;
    while (q.Step()) ids.push_back(q.Int(0));
    return ids;
}

// Deletes every stored value of the password parameters in one transaction. A missing table or any
// database error gives false.
bool DeleteStoredPasswords(TDatabase& db, std::int32_t counterID) {
    try {
        const std::string table = ValueTableName(counterID);
        if (!db.TableExists(table)) return false;
        const std::vector<std::int32_t> ids = PasswordParamIDs(db, counterID);
        TTransaction tx(db);
        TStatement del = db.Prepare("DELETE FROM " + QuoteIdentifier(table) + " WHERE ParamID = :ParamID");
        for (std::int32_t id : ids) {
            del.Reset();
            del.BindInt(":ParamID", id);
            del.Execute();
        }
        tx.Commit();
        return true;
    } catch (const TDatabaseError&) {
        return false;
    }
}

// Takes the password areas of the counter's version, not of its task. A missing value table is
// still a success, with no stored values. Rows come oldest first, so the newest stored value of
// each parameter is the one left.
bool TPasswordAreas::Load(TDatabase& db, const TCounterStat& counter) {
    Areas.clear();
    CounterID = counter.CounterID;
    try {
        EnsureParamTypes(db);
        TStatement q = db.Prepare(std::string(kAreaQueryColumns) +
                                  " FROM Files, FileAccepts, Params, ParamTypes "
                                  "WHERE (FileAccepts.VersionID = :VersionID) AND (FileAccepts.FileID = Files.FileID) "
                                  "AND (Files.FileID = Params.FileID) AND (Params.ParamType = ParamTypes.ParamType) "
                                  "AND (Files.StatReset = '1') AND (Files.FileName = :FileName) "
                                  "ORDER BY Files.FileInternalID, Files.FileID, Params.ParamID");
        q.BindInt(":VersionID", counter.VersionID).BindText(":FileName", kPasswordAreaName);
        for (TTaskArea& t : QueryAreas(q, false)) Areas.push_back(std::move(t.Area));
        const std::string table = ValueTableName(counter.CounterID);
        if (!db.TableExists(table)) return true;
        TStatement v = db.Prepare("SELECT DataValue, ParamID, ParamIndex FROM " + QuoteIdentifier(table) +
                                  " ORDER BY ParamID, ParamIndex, ChangeDateTime");
        while (v.Step()) {
            const std::int64_t index = v.Int64(2);
            if (index < 0 || index > 0xFFFF) continue;
            for (auto& a : Areas)
                if (TCounterParam* p = a->FindParam(v.Int(1), static_cast<std::uint16_t>(index))) {
                    p->LoadValueFromField(v.Blob(0));
                    p->Marked = true;
                    break;
                }
        }
        return true;
    } catch (const TDatabaseError&) {
        Areas.clear();
        return false;
    }
}

// Checks are made in order: confirmation, then range, then whether the area exists. Nullopt means
// every parameter took the password, written back as its decimal value, so "007" becomes "7".
std::optional<std::string> TPasswordAreas::Apply(const std::string& newPassword, const std::string& confirmation) {
    if (newPassword != confirmation) return std::string(kPasswordMismatchText);
    const auto password = ParseWritePassword(newPassword);
    if (!password) return std::string(kPasswordRangeText);
    if (Areas.empty()) return std::string("У счетчика нет области \"Пароли доступа\"");
    const std::string value = std::to_string(*password);
    for (auto& a : Areas)
        for (TCounterParam& p : a->Params)
            if (!p.SetAsText(value)) return "Пароль не подходит для параметра " + p.ParamName;
    return std::nullopt;
}

// The hook loads the selected meter's task and identifier before a command job. It succeeds only
// if both loads succeed.
void InstallSessionHooks(TCounterSeance& seance) {
    seance.PrepareCommandJob = [] {
        // No meter selected (the factory number job): nothing to load.
        if (!DataBaseModule || !CounterSeance || CounterSeance->CounterID == 0) return true;
        TMeterSession& s = MeterSession();
        return s.LoadTask() && s.LoadStoredCredentials();
    };
}
