/*
 * Builds the editable view of one meter's settings and moves values between typed text, stored
 * records and the database. SetCounter must run first: it gathers the parameters of every
 * non-statistics area that the meter's version accepts, drops what its revision lacks, groups them
 * into pages by area and loads each parameter's newest stored value, marking those that have one.
 * The pages then feed the grid cells, the report, the printed pages, the queueing of defaults for
 * unmarked parameters and the time-zone checks. Single edits are parsed by SetEditedValue and
 * written through the shared writer by StoreEditedValue or DeleteHolidayDate.
 */
#include "editor/ParamEditor.h"

#include "db/DataBaseModule.h"
#include "db/DictionaryQueries.h"
#include "db/ValueStore.h"
#include "sessions/Sessions.h"
#include "shell/MeterRevision.h"
#include "shell/MeterVersion.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>

namespace editor {

namespace {

// Linear search, used only on short literal lists of area and parameter numbers.
bool In(std::int32_t x, std::initializer_list<std::int32_t> list) {
    return std::find(list.begin(), list.end(), x) != list.end();
}

// Season areas: each season is two records, the second holding zones 5-8 under the
// names of zones 1-4.
bool IsSeasonArea(std::int32_t fileID) {
    // Used by ShownParamName, which derives the season and zone shown from the parameter's
    // ParamIndex.
    return In(fileID, {59, 101, 104, 105, 106, 109, 110, 111, 114, 115, 116, 124, 125, 126, 168, 182, 183, 184, 187,
                       221, 222, 223});
}

// Characters of a UTF-8 text, at most `count` of them.
std::string CutCharacters(const std::string& s, std::int32_t count) {
    // A zero or negative count gives an empty text, so a parameter with no size in its area
    // accepts nothing.
    if (count <= 0) return {};
    std::size_t i = 0;
    std::int32_t n = 0;
    while (i < s.size() && n < count) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length (0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx
        // 4); a stray continuation or invalid byte counts as one character of its own. For
        // example, "Пример" cut to 3 keeps its first 6 bytes.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut short at the end of the text stops at the text's end instead of reading
        // past it.
        i = std::min(s.size(), i + len);
        ++n;
    }
    return s.substr(0, i);
}

bool InLimits(const TCounterParam& p, double x) {
    // Both limits zero means no limits were set, so every value passes; otherwise the range is
    // inclusive, e.g. Min -10 and Max 10 refuse 11.
    if (p.MinValue == 0 && p.MaxValue == 0) return true;
    return x >= p.MinValue && x <= p.MaxValue;
}

// Seconds of the time of day of a parameter's value.
std::int64_t DaySeconds(const TCounterParam& p) {
    const TDateTime x = p.GetAsDateTime();
    // The fraction of the day is taken after floor, so it stays in [0, 1) for negative date values
    // too.
    const double frac = x - std::floor(x);
    // The modulo turns a fraction that rounds up to 86400 into 0; for example 0.75 gives 64800,
    // that is 18:00:00.
    return static_cast<std::int64_t>(std::llround(frac * 86400.0)) % 86400;
}

std::string SecondsText(std::int64_t s) {
    // The text is of the time within one day, so totals are reduced modulo 86400 and negatives
    // brought back into range: 90061 gives "1:01:01", and -3600 gives "23:00:00".
    s %= 86400;
    if (s < 0) s += 86400;
    char buf[16];
    // Hours are not zero-padded, which is why the zone checks compare against "0:00:00".
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
    return buf;
}

// Returns the refusal text, or nullopt once the value is committed; a TDatabaseError becomes a
// refusal rather than escaping.
std::optional<std::string> Store(const std::string& databasePath, const TStructToWrite& value) {
    try {
        std::unique_ptr<TWrite_Thread> own;
        TWrite_Thread* writer = WriteThread;
        // With no running shared writer a writer of its own is made for the given database and
        // destroyed on return.
        if (!writer) {
            own = std::make_unique<TWrite_Thread>(databasePath);
            writer = own.get();
        }
        // The value counts as stored only if the writer's failure count did not grow while its
        // queue drained.
        const long long failedBefore = writer->FailedCount();
        // The writer keeps its queue in order: what it still holds for this meter is
        // committed before the edit, never after it.
        if (!writer->Queue(value)) return "Значение не сохранено: запись в базу данных остановлена";
        if (!writer->WaitUntilEmpty()) return "Значение не сохранено: запись в базу данных остановлена";
        if (writer->FailedCount() != failedBefore) return "Значение не сохранено: " + writer->LastError();
        return std::nullopt;
    } catch (const TDatabaseError& e) {
        return std::string("Значение не сохранено: ") + e.what();
    }
}

TStructToWrite ValueOf(std::int32_t counterID, const TCounterParam& p) {
    TStructToWrite v;
    v.ParamID = p.ParamID;
    v.ParamIndex = p.ParamIndex;
    // Every write is stamped with the current time, so the history stays ordered by edit and
    // LoadHistory and SetCounter take it as the newest.
    v.ChangeDateTime = NowDateTime();
    p.ValueToRecord(v.Value);
    v.MaxDaySave = p.MaxDaySave;
    v.CounterID = counterID;
    return v;
}

}  // namespace

// ---------------------------------------------------------------- one parameter

TEditorKind EditorKindOf(const TCounterParam& p) {
    // Enumerated types are judged before the type number, and any type number not listed below is
    // treated as an enumeration too.
    if (p.IsEnumType()) return TEditorKind::Enum;
    switch (p.TypeNumber()) {
        // Types 0 and 33 get no editor; SetEditedValue refuses them.
        case 0: case 33: return TEditorKind::None;
        case 1: case 2: case 3: case 27: case 35: return TEditorKind::Text;
        case 4: return TEditorKind::YesNo;
        case 5: case 11: case 24: case 32: return TEditorKind::DateTime;
        case 15: return TEditorKind::Time;
        case 16: return TEditorKind::DayMonth;
        default: return TEditorKind::Enum;
    }
}

bool EditKeyAccepted(std::int32_t paramType, char32_t key) {
    // Control characters and DEL always pass, so backspace and the other editing keys keep working
    // in every field.
    if (key < 0x20 || key == 0x7F) return true;
    const bool digit = key >= U'0' && key <= U'9';
    // Only the characters are filtered, not their order; a misplaced minus is refused later when
    // SetEditedValue parses the whole text.
    if (paramType == 1) return digit || key == U'-';
    if (paramType == 2 || paramType == 35) return digit || key == U'-' || key == U',' || key == U'.';
    return true;
}

std::string EditorText(const TCounterParam& p) {
    switch (EditorKindOf(p)) {
        case TEditorKind::Text: {
            const std::int32_t t = p.TypeNumber();
            // Real types with a value are shown with four fixed decimals, so the text typed back
            // parses in the same form; an empty value falls back to the display text.
            if ((t == 2 || t == 27 || t == 35) && !p.Value.empty()) return codec::FixedRealText(p.GetAsFloat(), 4);
            return p.GetDisplayText();
        }
        case TEditorKind::YesNo: return p.GetAsBoolean() ? "Да" : "Нет";
        case TEditorKind::Enum: return p.GetDisplayText();
        case TEditorKind::DateTime: {
            const TDateTime x = p.GetAsDateTime();
            // A date of 0 shows as an empty field, which is how a deleted holiday date (stored as
            // 0 by DeleteHolidayDate) appears.
            return x == 0 ? std::string{} : codec::DateText(x) + " " + codec::TimeText(x);
        }
        case TEditorKind::Time: return p.Value.empty() ? std::string{} : codec::TimeText(p.GetAsDateTime());
        case TEditorKind::DayMonth: {
            const TDateTime x = p.GetAsDateTime();
            return x == 0 ? std::string{} : codec::DateText(x);
        }
        case TEditorKind::None: return p.GetDisplayText();
    }
    return {};
}

std::string RangeMessage(std::int32_t minValue, std::int32_t maxValue) {
    return "Значение параметра может быть в пределах от " + std::to_string(minValue) + " до " +
           std::to_string(maxValue) + "!";
}

// Returns the refusal text or nullopt; on every refusal found before a setter is called, `p` keeps
// its previous value.
std::optional<std::string> SetEditedValue(TCounterParam& p, const std::string& text) {
    const std::int32_t t = p.TypeNumber();
    switch (EditorKindOf(p)) {
        case TEditorKind::None: return std::string("Параметр этого типа не редактируется!");
        case TEditorKind::Text: {
            if (t == 3) {
                // Text is cut to the area size counted in characters, not bytes, before
                // TextRefusal judges it.
                const std::string cut = CutCharacters(text, p.InFileSize);
                if (const auto why = p.TextRefusal(cut)) return *why;
                if (!p.SetAsText(cut)) return std::string(kBadValueText);
                return std::nullopt;
            }
            if (t == 1) {
                const auto n = codec::ParseIntegerText(text);
                if (!n) return std::string(kBadValueText);
                // The limits are checked before the value is set, so a refused number never
                // reaches the parameter.
                if (!InLimits(p, *n)) return RangeMessage(p.MinValue, p.MaxValue);
                if (!p.SetAsInteger(*n)) return std::string(kBadValueText);
                return std::nullopt;
            }
            // Types 2, 27 and 35 land here and are parsed as reals, then held to the same limits
            // as integers.
            const auto x = codec::ParseRealText(text);
            if (!x) return std::string(kBadValueText);
            if (!InLimits(p, *x)) return RangeMessage(p.MinValue, p.MaxValue);
            if (!p.SetAsFloat(*x)) return std::string(kBadValueText);
            return std::nullopt;
        }
        case TEditorKind::YesNo:
            // Only the exact words that EditorText shows are accepted.
            if (text != "Да" && text != "Нет") return std::string(kBadValueText);
            p.SetAsBoolean(text == "Да");
            return std::nullopt;
        case TEditorKind::DateTime: {
            const auto x = codec::ParseDateTimeText(text);
            if (!x) return std::string(kBadValueText);
            if (const auto why = p.DateRefusal(*x)) return *why;
            if (!p.SetAsDateTime(*x)) return std::string(kBadValueText);
            return std::nullopt;
        }
        case TEditorKind::Time: {
            const auto x = codec::ParseTimeText(text);
            if (!x || !p.SetAsDateTime(*x)) return std::string(kBadValueText);
            return std::nullopt;
        }
        case TEditorKind::DayMonth: {
            const auto x = codec::ParseDateText(text);
            if (!x || !p.SetAsDateTime(*x)) return std::string(kBadValueText);
            return std::nullopt;
        }
        case TEditorKind::Enum:
            // Whether the text names one of the type's values is left to SetAsText; a parameter
            // without a loaded type is refused.
            if (!p.ParamType || !p.IsEnumType() || !p.SetAsText(text)) return std::string(kBadValueText);
            return std::nullopt;
    }
    return std::string(kBadValueText);
}

bool IsHolidayDate(const TCounterParam& p) {
    // rfind with position 0 is a prefix test: only names that begin with "Праздник" count.
    return p.TypeNumber() == 16 && p.ParamName.rfind("Праздник", 0) == 0;
}

std::vector<THistoryRow> LoadHistory(TDatabase& db, std::int32_t counterID, const TCounterParam& p) {
    std::vector<THistoryRow> rows;
    const std::string table = ValueTableName(counterID);
    // A meter with no value table yet has no history rather than an error.
    if (!db.TableExists(table)) return rows;
    TStatement q = db.Prepare("SELECT ChangeDateTime, DataValue FROM " + QuoteIdentifier(table) +
                              " ParamValues WHERE (ParamValues.ParamID = :ParamID) AND "
                              "(ParamValues.ParamIndex = :ParamIndex) ORDER BY ChangeDateTime");
    q.BindInt(":ParamID", p.ParamID).BindInt(":ParamIndex", p.ParamIndex);
    // A copy decodes the rows so `p` is left untouched.
    TCounterParam shown;
    shown.CopyFrom(p);
    while (q.Step()) {
        THistoryRow r;
        r.ChangeDateTime = q.Date(0);
        r.DateText = FormatDateText(r.ChangeDateTime);
        r.Value = q.Blob(1);
        // Each row is decoded from `p`'s own value, so its text never depends on the row read
        // before it.
        shown.Value = p.Value;
        shown.LoadValueFromField(r.Value);
        r.ValueText = shown.GetDisplayText();
        rows.push_back(std::move(r));
    }
    return rows;
}

bool TakeLastHistoryValue(TCounterParam& p, const std::vector<THistoryRow>& history) {
    if (history.empty()) return false;
    // The history is ordered oldest first, so its last row is the newest stored value.
    p.LoadValueFromField(history.back().Value);
    return true;
}

std::optional<std::string> StoreEditedValue(const std::string& databasePath, std::int32_t counterID,
                                            const TCounterParam& p) {
    return Store(databasePath, ValueOf(counterID, p));
}

std::optional<std::string> DeleteHolidayDate(const std::string& databasePath, std::int32_t counterID,
                                             TCounterParam& p) {
    // The in-memory parameter is cleared as well, so the editor shows the date as deleted without
    // reloading.
    p.SetAsDateTime(0);
    TStructToWrite v = ValueOf(counterID, p);
    // The date 0 stored as such reads back as "no date"; an empty field would read
    // back as the dictionary's default instead.
    const std::uint8_t zero[8] = {};
    v.Value = TValueRecord::From(zero, sizeof zero);
    return Store(databasePath, v);
}

// ---------------------------------------------------------------- pages

bool LeftOutByRevision(std::int32_t rev, std::int32_t fileID, std::int32_t paramID) {
    // True for areas and parameters that the meter's revision does not have; SetCounter skips
    // them. An early layout loses two whole areas and a fixed list of single parameters, and the
    // other flags each remove one area (one of them also a range of parameters).
    const TMeterRevision& r = MeterRevision(rev);
    if (r.EarlyLayout) {
        if (fileID == 3 || fileID == 5) return true;
        if (In(paramID, {26, 27, 32, 44, 46, 49, 50, 52, 53, 60, 61, 63, 64, 65})) return true;
    }
    if (fileID == 69 && !r.HasArea69) return true;
    if (r.LacksArea75) {
        if (fileID == 75) return true;
        if (paramID >= 764 && paramID <= 769) return true;
    }
    if (r.LacksArea64Group && fileID == 64) return true;
    if (r.LacksArea192 && fileID == 192) return true;
    return false;
}

std::string ShownParamName(const TCounterParam& p) {
    const int n = p.ParamIndex;
    // In season areas two indexes make one season: index n is season n/2 + 1, and an odd index is
    // the second record, whose names end in zone digits 1-4 that are shown as 5-8.
    if (IsSeasonArea(p.FileID)) {
        const std::string season = " сезона " + std::to_string(n / 2 + 1);
        if (n % 2 == 0 || p.ParamName.empty()) return p.ParamName + season;
        const char last = p.ParamName.back();
        if (last < '0' || last > '9') return p.ParamName + season;
        // For example "Зона 3" at index 5 becomes "Зона 7 сезона 3"; a name not ending in a digit
        // only gets the season added.
        return p.ParamName.substr(0, p.ParamName.size() - 1) + std::to_string(last - '0' + 4) + season;
    }
    if (!p.IsFileIndex) return p.ParamName;
    if (p.FileID == 63) return p.ParamName;
    // In these two areas the index names a kind of day: 1, 2 and 3 are holiday, Saturday and
    // Sunday, and every other index is a working day.
    if (p.FileID == 86 || p.FileID == 143) {
        switch (n) {
            case 1: return p.ParamName + " Праздничный";
            case 2: return p.ParamName + " Суббота";
            case 3: return p.ParamName + " Воскресенье";
            default: return p.ParamName + " Рабочий";
        }
    }
    // Other indexed areas number their records from 1, so index 0 shows as " 1".
    return p.ParamName + " " + std::to_string(n + 1);
}

std::vector<std::string> PageHeading() { return {"Параметр", "Тип", "Значение"}; }

void TCounterParamEditor::SetCounter(TDatabase& db, const TCounterStat& counter) {
    // All pages are rebuilt, so pointers or page/row positions taken before the call no longer
    // hold.
    counter_ = counter;
    Pages.clear();
    EnsureParamTypes(db);
    TStatement q = db.Prepare(
        "SELECT Files.FileName AS AreaName, Files.FileSize AS AreaSize, Files.FileIndex AS AreaIndexed, "
        "Files.ReadOnly AS AreaReadOnly, Files.StatReset AS AreaStatReset, Params.*, "
        "Files.FileInternalID AS AreaInternalID, ParamTypes.ParamTypeName, ParamTypes.IsEnum "
        "FROM Files, FileAccepts, Params, ParamTypes "
        "WHERE (FileAccepts.VersionID = :VersionID) AND (FileAccepts.FileID = Files.FileID) "
        "AND (Files.FileID = Params.FileID) AND (Params.ParamType = ParamTypes.ParamType) "
        "AND (Files.StatReset = '0') ORDER BY Files.FileInternalID, Params.ParamID");
    // The ordering by area and then parameter keeps each area's rows together, which the switch to
    // a new area below relies on.
    q.BindInt(":VersionID", counter.VersionID);
    std::unique_ptr<TCounterFile> area;
    auto finish = [&] {
        if (!area) return;
        // Indexed areas are expanded into their records before the page is kept, so the value
        // lookup below sees every index.
        if (area->FileIndex) area->ExpandRecords();
        // An area whose rows were all left out produces no page.
        if (!area->Params.empty()) Pages.push_back({area->FileName, std::move(area)});
        area.reset();
    };
    std::optional<TParamColumns> columns;
    while (q.Step()) {
        // The column positions are read once, from the first row's statement.
        if (!columns) columns.emplace(q);
        const TParamRow row = ReadParamRow(q, *columns);
        // The area is built before the row's own filters run, so it exists even when every one of
        // its rows is skipped.
        if (!area || area->FileID != row.FileID) {
            finish();
            TFileRow file;
            file.FileID = row.FileID;
            file.FileName = q.Text("AreaName");
            file.FileInternalID = q.Int("AreaInternalID");
            file.FileSize = q.Int("AreaSize");
            file.FileIndex = q.Text("AreaIndexed") == "1";
            file.ReadOnly = q.Text("AreaReadOnly") == "1";
            // Only areas with StatReset '0' are selected, so 0 is the only value it can hold here.
            file.StatReset = 0;
            area = std::make_unique<TCounterFile>(file.FileID);
            area->LoadFromFileRow(file);
        }
        if (LeftOutByRevision(counter.VersionInternalID, row.FileID, row.ParamID)) continue;
        // Rows with this name are never shown.
        if (row.ParamName == "uchartmp") continue;
        area->AddParamRow(row);
    }
    finish();

    const std::string table = ValueTableName(counter.CounterID);
    // The table is created when missing, so the read below and later writes for this meter have a
    // table to use.
    if (!db.TableExists(table)) CreateValueTable(db, counter.CounterID);
    // Several shown parameters can share an ID and index; each one gets the value read for that
    // key.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<TCounterParam*>> byKey;
    for (auto& page : Pages)
        for (auto& p : page.File->Params) byKey[{p.ParamID, p.ParamIndex}].push_back(&p);
    // Oldest first, so that the newest stored value of each parameter is the one
    // shown: the same value the write session and the edit dialog take.
    // The settings parameters first, then their rows by the key: a join from the value
    // table would read every row of the meter (years of statistics and profile).
    TStatement v = db.Prepare("SELECT ParamValues.ParamID, ParamValues.ParamIndex, ParamValues.DataValue FROM " +
                              QuoteIdentifier(table) +
                              " ParamValues WHERE ParamValues.ParamID IN (SELECT Params.ParamID FROM Params "
                              "INNER JOIN Files ON Params.FileID = Files.FileID WHERE Files.StatReset = '0') "
                              "ORDER BY ParamValues.ParamID, ParamValues.ParamIndex, ParamValues.ChangeDateTime");
    while (v.Step()) {
        const auto found = byKey.find({v.Int64(0), v.Int64(1)});
        // Stored values of parameters not on any page are ignored.
        if (found == byKey.end()) continue;
        const std::span<const std::uint8_t> value = v.BlobView(2);
        for (TCounterParam* p : found->second) {
            // Marked means a stored value exists; QueueDefaults leaves such parameters alone.
            p->Marked = true;
            // Later rows of the same key overwrite earlier ones, so the ordering by ChangeDateTime
            // leaves the newest value.
            p->LoadValueFromField(value);
        }
    }
}

TCounterParam* TCounterParamEditor::ParamAt(std::size_t page, std::size_t row) {
    // An out-of-range position gives nullptr rather than failing.
    if (page >= Pages.size() || row >= Pages[page].File->Params.size()) return nullptr;
    return &Pages[page].File->Params[row];
}

bool TCounterParamEditor::IsReadOnlyAt(std::size_t page, std::size_t row) const {
    // An out-of-range position counts as read only, so callers never open an editor for it.
    if (page >= Pages.size() || row >= Pages[page].File->Params.size()) return true;
    // A read-only area locks every parameter on it, whatever the parameter's own flag.
    return Pages[page].File->ReadOnly || Pages[page].File->Params[row].IsReadOnly;
}

std::optional<std::pair<std::size_t, std::size_t>> TCounterParamEditor::Find(std::int32_t paramID,
                                                                            std::uint16_t paramIndex) const {
    // Linear search; the first page and row holding the ID and index are returned.
    for (std::size_t i = 0; i < Pages.size(); ++i) {
        const auto& params = Pages[i].File->Params;
        for (std::size_t r = 0; r < params.size(); ++r)
            if (params[r].ParamID == paramID && params[r].ParamIndex == paramIndex) return std::make_pair(i, r);
    }
    return std::nullopt;
}

std::vector<std::vector<std::string>> TCounterParamEditor::PageCells(std::size_t page) const {
    std::vector<std::vector<std::string>> cells{PageHeading()};
    // The heading row is kept even for an unknown page, so the grid always has its titles.
    if (page >= Pages.size()) return cells;
    for (const auto& p : Pages[page].File->Params)
        cells.push_back({ShownParamName(p), p.ParamType ? p.ParamType->ParamTypeName : std::string{},
                         p.GetDisplayText()});
    return cells;
}

TReport TCounterParamEditor::BuildReport() const {
    TReport report;
    for (std::size_t i = 0; i < Pages.size(); ++i) {
        TReportTable t;
        t.TabCaption = Pages[i].Caption;
        t.GridName = "StringGrid";
        t.ColWidths = {300, 150, 200};
        t.Cells = PageCells(i);
        report.Tables.push_back(std::move(t));
    }
    return report;
}

std::string TCounterParamEditor::PrintPageHeader(const std::string& caption, bool firstPage) const {
    std::string header = "Параметры счетчика ID " + std::to_string(counter_.CounterID);
    // The factory number is added only on the first page of each tab.
    if (firstPage) header += " Заводской номер " + std::to_string(counter_.ZNumber);
    return header + " -- " + caption;
}

std::optional<TPrintDocument> TCounterParamEditor::BuildPrintPages(const std::function<bool(int pages)>& onPage) const {
    constexpr double kWidth = 190.0, kRow = 5.0;
    constexpr double kMmPerLetter = 1.7;  // size 8, average Cyrillic letter
    TPrintDocument doc;
    const TReport report = BuildReport();
    for (const TReportTable& t : report.Tables) {
        if (!t.Visible || t.RowCount() == 0 || t.ColCount() == 0) continue;
        const std::size_t columns = static_cast<std::size_t>(t.ColCount());
        // Sizes are in millimetres. The first column gets an equal share plus 30, capped at the
        // full width, and the rest share what is left: with 3 columns the edges are 0, 93.33,
        // 141.67 and 190.
        std::vector<double> edges{0, std::min(kWidth, kWidth / static_cast<double>(columns) + 30.0)};
        for (std::size_t c = 1; c < columns; ++c)
            edges.push_back(edges[1] + (kWidth - edges[1]) * static_cast<double>(c) / static_cast<double>(columns - 1));
        double y = 0;
        bool firstOfTab = true;
        auto newPage = [&] {
            // Before every page after the first, onPage gets the count of pages made so far; false
            // cancels the whole document.
            if (!doc.Pages.empty() && onPage && !onPage(static_cast<int>(doc.Pages.size()))) return false;
            TPrintPage page;
            page.HeaderText = PrintPageHeader(t.TabCaption, firstOfTab);
            // About 72 letters fit the width at size 12; a longer heading is set smaller
            // rather than cut at the page's edges.
            std::size_t letters = 0;
            // Bytes that are not UTF-8 continuation bytes are counted, which gives the number of
            // characters.
            for (unsigned char ch : page.HeaderText) letters += (ch & 0xC0) != 0x80;
            // Integer division: a 90-letter heading gets 12*72/90 = 9, and no heading is set
            // smaller than 7.
            page.HeaderFont.Size = letters <= 72 ? 12 : std::max(7, static_cast<int>(12 * 72 / letters));
            page.Number = static_cast<int>(doc.Pages.size()) + 1;
            doc.Pages.push_back(std::move(page));
            firstOfTab = false;
            y = 0;
            return true;
        };
        // A text wider than its column wraps; the row grows by whole lines, so that
        // no text runs into the next row.
        auto heightOf = [&](const std::vector<std::string>& row) {
            std::size_t lines = 1;
            for (std::size_t c = 0; c < columns && c < row.size(); ++c) {
                std::size_t letters = 0;
                for (unsigned char ch : row[c]) letters += (ch & 0xC0) != 0x80;
                const double width = std::max(1.0, edges[c + 1] - edges[c] - 2.0);
                // For example 60 letters in the 46.33 mm middle column of three need 60*1.7/46.33
                // = 2.2, so 3 lines and a 15 mm row; a row never grows past 4 lines.
                lines = std::max(lines, std::min<std::size_t>(4, static_cast<std::size_t>(letters * kMmPerLetter / width) + 1));
            }
            return kRow * static_cast<double>(lines);
        };
        auto put = [&](const std::vector<std::string>& row, bool heading, double h) {
            for (std::size_t c = 0; c < columns; ++c) {
                TPageCell cell;
                cell.Text = c < row.size() ? row[c] : std::string{};
                cell.Left = edges[c];
                cell.Right = edges[c + 1];
                cell.Top = y;
                cell.Bottom = y + h;
                cell.Font.Size = 8;
                cell.Font.Bold = heading;
                cell.Alignment = heading ? AlignCenter
                                 : (c + 1 == columns && codec::ParseRealText(cell.Text)) ? AlignRight
                                                                                          : AlignLeft;
                doc.Pages.back().Cells.push_back(std::move(cell));
            }
            y += h;
        };
        const auto& heading = t.Cells.front();
        const double headingHeight = heightOf(heading);
        if (!newPage()) return std::nullopt;
        put(heading, true, headingHeight);
        for (int r = 1; r < t.RowCount(); ++r) {
            const auto& row = t.Cells[static_cast<std::size_t>(r)];
            const double h = heightOf(row);
            // A row that does not fit starts a new page, which repeats the heading first.
            if (!doc.Pages.back().Fits(y + h)) {
                if (!newPage()) return std::nullopt;
                put(heading, true, headingHeight);
            }
            put(row, false, h);
        }
    }
    // A last call reports the total, and a false still cancels.
    if (onPage && !onPage(static_cast<int>(doc.Pages.size()))) return std::nullopt;
    return doc;
}

std::optional<int> TCounterParamEditor::QueueDefaults() const {
    // Without a running shared writer nothing is queued and nullopt is returned.
    if (!WriteThread) return std::nullopt;
    int queued = 0;
    const TDateTime today = TodayDate();
    for (const auto& page : Pages)
        for (const auto& p : page.File->Params) {
            // Read-only parameters and those that already have a stored value are skipped, so only
            // missing values are filled with the date of today.
            if (p.IsReadOnly || p.Marked) continue;
            // The first failure returns nullopt, while values queued before it stay queued.
            if (!p.QueueValue(counter_.CounterID, today, true)) return std::nullopt;
            ++queued;
        }
    return queued;
}

TZoneCheck TCounterParamEditor::CheckTimeZones() const { return editor::CheckTimeZones(counter_.VersionID, Pages); }

// ---------------------------------------------------------------- time zones

namespace {

// Schedule A: 12 seasons of 8 zones, start and end per zone.
void CheckScheduleA(std::size_t pageIndex, const TParamPage& page, TZoneCheck& out) {
    const auto& ps = page.File->Params;
    // Each season takes 16 parameters (8 zones with a start and an end), so 12 seasons need 192; a
    // shorter page is not checked.
    if (ps.size() < 16 * 12) return;
    bool ok = true;
    for (int s = 0; s < 12; ++s) {
        std::int64_t total = 0;
        bool continuityError = false;
        // After a failure only the first zone of the later seasons is looked at.
        const int zones = ok ? 8 : 1;
        for (int z = 0; z < zones; ++z) {
            const auto& start = ps[static_cast<std::size_t>(16 * s + 2 * z)];
            const auto& end = ps[static_cast<std::size_t>(16 * s + 2 * z + 1)];
            // The first zone follows the season's last end, at index 16*s + 15, so the zones wrap
            // around the day.
            const auto& prevEnd = ps[static_cast<std::size_t>(z == 0 ? 16 * s + 15 : 16 * s + 2 * z - 1)];
            const std::int64_t a = DaySeconds(start), b = DaySeconds(end), prev = DaySeconds(prevEnd);
            // A zone that crosses midnight is counted through it: 22:00 to 06:00 gives 21600 +
            // 86400 - 79200 = 28800 seconds.
            total += a > b ? b + 86400 - a : b - a;
            // A zone follows if it starts at the previous end, or if it is empty; the first zone
            // also passes when the previous end is 1:00:00.
            const bool follows = a == prev || (z == 0 && prev == 3600) || a == b;
            if (!follows) {
                out.Errors.push_back({pageIndex, kZoneErrorTitle,
                                      "Закладка: " + page.Caption + "\nСезон: " + std::to_string(s + 1) +
                                          " временная зона: " + std::to_string(z) + "/" + std::to_string(z + 1)});
                ok = false;
                continuityError = true;
                break;
            }
        }
        // The total must be a whole number of days: 86400 gives "0:00:00" and passes, while 82800
        // gives "23:00:00" and is refused.
        if (!continuityError && zones == 8 && SecondsText(total) != "0:00:00") {
            out.Errors.push_back({pageIndex, "", page.Caption + "\nВременная зона для сезона " + std::to_string(s + 1) +
                                                     " не перекрывает сутки!"});
            ok = false;
        }
    }
    if (!ok) out.Ok = false;
}

// Schedule B: 6 zone records of 96 parameters (4 day kinds x 12 seasons x start, end).
// Ends at the first error.
bool CheckScheduleB(std::size_t pageIndex, const TParamPage& page, TZoneCheck& out) {
    const auto& ps = page.File->Params;
    // 6 zone records of 96 parameters make 576; a shorter page passes unchecked.
    if (ps.size() < 96 * 6) return true;
    for (int d = 0; d < 4; ++d)
        for (int s = 0; s < 12; ++s) {
            std::int64_t total = 0;
            for (int z = 0; z < 6; ++z) {
                const std::size_t si = static_cast<std::size_t>(96 * z + 24 * d + 2 * s);
                // For a later zone the previous end is the same day kind and season one record
                // earlier; the first zone uses the last record's end. For d=1, s=2, z=0 the start
                // is 28 and the previous end is 509.
                const std::size_t pi = z == 0 ? static_cast<std::size_t>(480 + 24 * d + 2 * s + 1) : si - 96 + 1;
                const auto& start = ps[si];
                const std::int64_t a = DaySeconds(start), b = DaySeconds(ps[si + 1]), prev = DaySeconds(ps[pi]);
                total += a > b ? b + 86400 - a : b - a;
                // Unlike schedule A, the first zone's exception is a previous end of 0:00:00.
                const bool follows = a == prev || (z == 0 && prev == 0) || a == b;
                if (!follows) {
                    out.Errors.push_back({pageIndex, kZoneErrorTitle,
                                          "Закладка: " + page.Caption + "\n" + start.ParamName + " " +
                                              std::to_string(z + 1)});
                    out.Ok = false;
                    return false;
                }
            }
            // The six zones of each day kind and season must add up to a whole number of days.
            if (SecondsText(total) != "0:00:00") {
                out.Errors.push_back({pageIndex, "", page.Caption});
                out.Ok = false;
                return false;
            }
        }
    return true;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

// The version's schedule letter picks the check, and pages are chosen by caption text. Schedule A
// checks every page whose caption has "Временные" without "каналами"; schedule B checks "Параметры
// (2 группа)" and stops at its first error. Pages without an area are skipped, and any error
// clears Ok.
TZoneCheck CheckTimeZones(std::int32_t versionID, const std::vector<TParamPage>& pages) {
    TZoneCheck out;
    const char schedule = MeterVersion(versionID).TimeZoneSchedule;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto& page = pages[i];
        if (!page.File) continue;
        if (schedule == 'A' && Contains(page.Caption, "Временные") && !Contains(page.Caption, "каналами"))
            CheckScheduleA(i, page, out);
        if (schedule == 'B' && Contains(page.Caption, "Параметры (2 группа)") && !CheckScheduleB(i, page, out)) break;
    }
    return out;
}

}  // namespace editor
