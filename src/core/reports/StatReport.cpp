// Statistics report: layout from the dictionary (areas of the meter's version that are
// read-only statistics areas), values from the meter's value table of one read date.
//
// Every value lands in the cell its own parameter names: a tariff table or value
// list row belongs to one ParamID, a record table column likewise, so a parameter
// without stored values leaves its own row empty instead of shifting the later ones
// up. Rows, columns, months and records taken from stored values are bounds-checked:
// a value outside the grid is dropped.
#include "reports/StatReport.h"

#include "db/DataBaseModule.h"
#include "db/DbDateTime.h"
#include "model/CounterParam.h"
#include "model/ValueText.h"
#include "shell/MeterVersion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

namespace {

// One dictionary parameter of a statistics area: its ParamID is the key that PlaceValues uses to
// find the parameter's callback, and its name becomes the row, column or memo label.
struct TLayoutParam {
    std::int32_t ParamID = 0;
    std::string Name;
};

// One read-only statistics area accepted by the meter's version, as LoadLayout gathers it.
// FileSize is clamped to 0..100000. Each layout pattern reads it differently: as the tariff count
// in TariffTable, as the record count in RecordTable and the cards grid, and as twelve months
// times the tariffs in GroupCBilling.
struct TLayoutFile {
    std::int32_t FileSize = 0;
    std::string FileName;
    std::vector<TLayoutParam> Params;
};

// One stored value of the read date. ParamIndex picks the tariff, record, event or month inside
// the parameter, depending on the callback that receives it.
struct TStored {
    std::int32_t ParamID = 0;
    std::int32_t ParamIndex = 0;
    TBlob Value;
};

using TPut = std::function<void(std::int32_t index, const TBlob& value)>;
using TFmt = std::function<std::string(const TBlob& value)>;

// Marks that no cards column holds the load date. Build then skips sorting the cards grid.
constexpr int kNoCol = -1;

// Every numeric cell is written through the codec text helper, so all cells share one decimal
// separator. CellNumber reads these texts back when Build computes the sums.
std::string Fixed(double v, int decimals) { return codec::FixedRealText(v, decimals); }
// A stored energy value in thousandths, shown to three places: 12345 becomes 12.345.
std::string EnergyText(double v) { return Fixed(v / 1000.0, 3); }
// The same division by 1000, rounded to two places: 12345 becomes 12.35.
std::string PowerText(double v) { return Fixed(v / 1000.0, 2); }
// Memo lines use four places: 12345 becomes 12.3450.
std::string MemoText(double v) { return Fixed(v / 1000.0, 4); }
// Raw integer of the blob in decimal, with no scaling.
std::string IntText(const TBlob& b) { return std::to_string(BlobAsInteger(b)); }
// Matches the TFmtFor shape so ValueList can take it. It ignores the ParamID, so every parameter
// of the list is shown as an integer.
TFmt IntFmt(std::int32_t) { return IntText; }
// A zero or undecodable date gives an empty cell, because FullDateTimeText returns an empty text
// in both cases.
std::string FullDateTimeOrEmpty(const TBlob& b) { return FullDateTimeText(BlobAsDateTime(b)); }

// "%.3f" of a sum, with the decimal comma of the other cells.
std::string SumText(double v) { return Fixed(v, 3); }

// Reads back a cell written by Fixed so the derived totals can add the cells up. An empty or
// unparsable cell counts as 0, so a tariff with no stored value does not stop the sum.
double CellNumber(const std::string& text) {
    if (text.empty()) return 0;
    return codec::ParseRealText(text).value_or(0.0);
}

// Text after the first "." of a parameter name ("Запись № 0. Дата" -> "Дата").
std::string AfterFirstDot(const std::string& name) {
    // A name without a dot is kept whole. In both cases the leading spaces are then stripped.
    const auto dot = name.find('.');
    std::string s = dot == std::string::npos ? name : name.substr(dot + 1);
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

// Internal revision ids that have a contactor. GroupA lays out the contactor grid, the cards grid
// and the contactor counter rows only for these ids.
bool IsContactorRevision(std::int32_t versionInternalID) {
    switch (versionInternalID) {
        case 2: case 3: case 5: case 6: case 8: case 9: return true;
        default: return false;
    }
}

// Builds one statistics report in a single pass. Build lays out the grids, registers one placing
// callback per ParamID, loads the stored values of the read date, then hands each value to its
// callback. Later post-processing steps read cells the callbacks have written. Nothing is reset
// between passes, so each builder is used once.
class TStatBuilder {
public:
    // The read date is cut to its day with DateOf, so the ChangeDateTime binding compares dates
    // only. The version description is looked up once here and kept by reference.
    TStatBuilder(TDatabase& db, const TCounterStat& counter, TDateTime day, const TStatOptions& options)
        : db_(db), c_(counter), day_(DateOf(day)), options_(options), v_(MeterVersion(counter.VersionID)) {}

    TReport Build();

private:
    // Grids are addressed by their enum value. InitialGrids must size Tables first, or this
    // indexes past the end.
    TReportTable& T(TStatGrid g) { return report_.Tables[static_cast<std::size_t>(g)]; }
    // Keeps the cells already present and fills new cells with empty texts. New columns copy the
    // width of the last column.
    void Resize(TStatGrid g, int rows, int cols);
    // Writes one cell. Any position outside the current grid is ignored.
    void Set(TStatGrid g, int row, int col, std::string text);
    // Sets Visible on each listed grid. Passing on = false hides them.
    void Show(std::initializer_list<TStatGrid> grids, bool on = true);

    void InitialGrids();
    void LoadLayout();
    const TLayoutFile* File(std::int32_t id) const;
    const TLayoutFile* FirstFile(std::initializer_list<std::int32_t> ids) const;
    void LoadValues(std::initializer_list<std::pair<int, int>> ranges);
    void PlaceValues();
    // Each ParamID has one callback. A later Place for the same id replaces the earlier one, so
    // the last pattern that names a parameter decides where its values go.
    void Place(std::int32_t paramID, TPut put) { places_[paramID] = std::move(put); }

    // Layout patterns.
    void TariffTable(TStatGrid g, std::initializer_list<std::int32_t> files, int firstNumber, int col0Width,
                     bool fileNameLabels, const std::function<TFmt(std::int32_t paramID)>& fmt);
    using TFmtFor = std::function<TFmt(std::int32_t paramID)>;
    // With header = false the rows are appended under an existing list. That is how GroupC adds
    // the debit rows after the counters. When keep is given, any parameter it rejects gets neither
    // a row nor a callback.
    void ValueList(TStatGrid g, std::initializer_list<std::int32_t> files, const TFmtFor& fmt, bool header = true,
                   const std::function<bool(std::int32_t)>& keep = {});
    // widenCol1 makes column 1 400 pixels wide. The state-text column uses this.
    void RecordTable(TStatGrid g, std::int32_t file, bool widenCol1, const std::function<TFmt(std::int32_t)>& fmt);
    // Memo lines get one value each: only the value at index 0 is appended.
    void MemoList(TStatGrid g, std::int32_t file, const std::function<TFmt(std::int32_t)>& fmt);
    void PowerList(TStatGrid g, std::int32_t file, const std::string& heading, const TFmt& fmt);
    // Fills the fixed ten-record grid Koefs. base is the ParamID of record 0's date.
    void CoefficientTable(std::int32_t file, std::int32_t base);
    void AccessTable(std::int32_t file, std::int32_t base);
    // Reformats date cells in place once they have been sorted.
    void RewriteDates(TStatGrid g, int col);

    void GroupA();
    void GroupB();
    void GroupC();
    void GroupCBilling();
    void GroupD(bool scaled);
    void GroupEH(std::int32_t energyFile, std::int32_t memoFile, std::pair<int, int> range);
    void GroupG();
    void GroupGPeriods();
    void LoadTransformationKoefs();
    std::string VersionNameText(std::int64_t versionID);

    // The layout query, the value queries and the version-name lookup all use this database.
    TDatabase& db_;
    // Held by reference. The counter must outlive the builder, which BuildStatReport guarantees by
    // building a temporary.
    const TCounterStat& c_;
    // The read date, already cut to its day.
    TDateTime day_;
    TStatOptions options_;
    const TMeterVersion& v_;
    TReport report_;
    // The areas of the layout, keyed by FileID. Each area's Params are in ParamID order, as the
    // query sorts them.
    std::map<std::int32_t, TLayoutFile> files_;
    // Values of every loaded ParamID range, sorted by ParamID and then ParamIndex.
    std::vector<TStored> values_;
    // The placing callback for each ParamID. A value whose ParamID has no entry is never shown.
    std::unordered_map<std::int32_t, TPut> places_;
    // Set by LoadValues. It is false when the meter has no value table.
    bool valueTable_ = false;
    // Transformation coefficients. They default to 1, so an unscaled report multiplies by 1.
    double koefU_ = 1.0, koefI_ = 1.0;
    // VersionNameText's cache, including the fallback texts it produced.
    std::map<std::int64_t, std::string> versionNames_;
    // Cards column that holds the load date. GroupC sets it for prepayment meters only.
    int cardsDateCol_ = kNoCol;
};

// Negative sizes are clamped to zero. Rows and columns are added or cut at the end, and existing
// cells keep their text.
void TStatBuilder::Resize(TStatGrid g, int rows, int cols) {
    auto& t = T(g);
    rows = std::max(rows, 0);
    cols = std::max(cols, 0);
    t.Cells.resize(static_cast<std::size_t>(rows));
    for (auto& r : t.Cells) r.resize(static_cast<std::size_t>(cols));
    // New columns take the last width, or 64 on an empty list: widths {200, 100} resized to four
    // columns become {200, 100, 100, 100}.
    t.ColWidths.resize(static_cast<std::size_t>(cols), t.ColWidths.empty() ? 64 : t.ColWidths.back());
}

// This check is what lets every callback pass row and column numbers taken straight from stored
// indices. A value outside the grid is simply dropped here.
void TStatBuilder::Set(TStatGrid g, int row, int col, std::string text) {
    auto& t = T(g);
    if (row < 0 || row >= t.RowCount() || col < 0) return;
    auto& r = t.Cells[static_cast<std::size_t>(row)];
    if (col >= static_cast<int>(r.size())) return;
    r[static_cast<std::size_t>(col)] = std::move(text);
}

void TStatBuilder::Show(std::initializer_list<TStatGrid> grids, bool on) {
    for (auto g : grids) T(g).Visible = on;
}

// Creates all kStatGridCount tables with their caption, name, size and widths, and hides them all.
// Only Energy is shown by default. The report groups later resize the grids they fill and show
// them.
void TStatBuilder::InitialGrids() {
    report_.Tables.resize(kStatGridCount);
    // rows = 0 marks a memo grid: one column with no heading row.
    struct Init {
        TStatGrid g;
        const char* tab;
        const char* name;
        int rows, cols, width;
    };
    const Init inits[] = {
        {TStatGrid::Energy, "Энергия", "EnergyStringGrid", 1, 2, 64},
        {TStatGrid::CommonMemo, "Энергия", "CommonMemo", 0, 1, 400},
        {TStatGrid::EnergyTotal, "Энергия всего", "SGrid1", 1, 2, 64},
        {TStatGrid::DayPower, "Мощность", "DayPowerStringGrid", 1, 2, 64},
        {TStatGrid::MonPower, "Мощность", "MonPowerStringGrid", 1, 2, 64},
        {TStatGrid::Counters, "Служебная информация", "CountersStringGrid", 1, 2, 200},
        {TStatGrid::Connector, "Контактор", "ConnectorStringGrid", 1, 1, 150},
        {TStatGrid::Cards, "Карты", "CardsStringGrid", 1, 1, 150},
        {TStatGrid::Koefs, "Изменения коэф-в трансф-и", "KoefsStringGrid", 11, 5, 150},
        {TStatGrid::Opto, "Изменения коэф-в трансф-и", "OptoStringGrid", 11, 3, 150},
        {TStatGrid::PowerTax, "Макс.ср.мощность", "PowerTaxGrid", 1, 2, 64},
        {TStatGrid::MidPowerMemo, "Макс.ср.мощность", "MidPowerMemo", 0, 1, 400},
        {TStatGrid::DateChange, "История изменения даты", "DateChangeGrid", 1, 2, 400},
        {TStatGrid::IncorrectOn, "История неправильных включений", "IncorrectOnGrid", 1, 2, 400},
        {TStatGrid::EnergyPeriod, "Энергия на расчётный период", "EnergyPeriodGrid", 1, 2, 100},
        {TStatGrid::MaxPowerForPickTarif, "Мощность по тарифу пикового потребления", "MaxPowerForPickTarifGrid", 1, 2, 200},
        {TStatGrid::EnergyPowerPeriod, "Энергия и макс. мощность по тарифам", "EnergyPowerPeriodGrid", 1, 2, 100},
        {TStatGrid::EnergyPowerPeriod2, "Энергия и макс. мощность по тарифам", "EnergyPowerPeriodGrid2", 1, 2, 100},
    };
    for (const auto& i : inits) {
        auto& t = T(i.g);
        t.TabCaption = i.tab;
        t.GridName = i.name;
        t.ColWidths.assign(static_cast<std::size_t>(i.cols), i.width);
        // Memo grids get no fixed row, and every other grid gets one heading row.
        t.FixedRows = i.rows > 1 || i.g == TStatGrid::Koefs ? 1 : (i.rows == 0 ? 0 : 1);
        // Grids with more than one column get a heading column as well.
        t.FixedCols = i.cols > 1 ? 1 : 0;
        t.Memo = i.rows == 0;
        Resize(i.g, i.rows, i.cols);
        t.Visible = false;
    }
    Set(TStatGrid::DayPower, 0, 0, "Максимальная мощность за день");
    Set(TStatGrid::MonPower, 0, 0, "Максимальная мощность за месяц");
    // Koefs and Opto always have ten record rows under the heading, labelled Запись №0 to №9.
    // CoefficientTable and AccessTable fill them.
    for (auto g : {TStatGrid::Koefs, TStatGrid::Opto}) {
        T(g).ColWidths[0] = 90;
        for (int r = 1; r < 11; ++r) Set(g, r, 0, "Запись №" + std::to_string(r - 1));
    }
    // Energy stays visible even for a report group that Build does not know.
    T(TStatGrid::Energy).Visible = true;
}

// Reads only areas that the meter's version accepts and that are flagged ReadOnly and StatReset.
// The ORDER BY gives each area its parameters in ParamID order. Every layout pattern relies on
// that order for its rows and columns.
void TStatBuilder::LoadLayout() {
    TStatement q = db_.Prepare(
        "SELECT Files.FileID, Files.FileSize, Files.FileName, Params.ParamID, Params.ParamName "
        "FROM Files, Params, FileAccepts "
        "WHERE FileAccepts.VersionID = :VersionID AND FileAccepts.FileID = Files.FileID "
        "AND Files.FileID = Params.FileID AND Files.ReadOnly = '1' AND Files.StatReset = '1' "
        "ORDER BY Files.FileID, Params.ParamID");
    q.BindInt(":VersionID", c_.VersionID);
    while (q.Step()) {
        // operator[] creates the area on its first parameter row. The later rows of the same area
        // write the same size and name again.
        auto& f = files_[q.Int(0)];
        // The clamp keeps a negative or huge stored size from creating an oversized grid.
        f.FileSize = std::clamp(q.Int(1), 0, 100000);
        f.FileName = q.Text(2);
        f.Params.push_back({q.Int(3), q.Text(4)});
    }
}

// Returns null when the version's layout lacks the area. Every pattern then skips that area.
const TLayoutFile* TStatBuilder::File(std::int32_t id) const {
    auto it = files_.find(id);
    return it == files_.end() ? nullptr : &it->second;
}

// The first of the ids that exists in the layout. TariffTable takes its tariff count from this
// area.
const TLayoutFile* TStatBuilder::FirstFile(std::initializer_list<std::int32_t> ids) const {
    for (auto id : ids)
        if (auto* f = File(id)) return f;
    return nullptr;
}

// If the value table is missing, values_ stays empty and the report shows the layout with empty
// cells. Otherwise one prepared statement is reset and rebound for each ParamID range.
void TStatBuilder::LoadValues(std::initializer_list<std::pair<int, int>> ranges) {
    const std::string table = ValueTableName(c_.CounterID);
    valueTable_ = db_.TableExists(table);
    if (!valueTable_) return;
    TStatement q = db_.Prepare("SELECT ParamID, ParamIndex, DataValue FROM \"" + table +
                               "\" WHERE ChangeDateTime = :ChangeDateTime AND ParamID BETWEEN :Lo AND :Hi "
                               "ORDER BY ParamID, ParamIndex");
    for (const auto& [lo, hi] : ranges) {
        q.Reset();
        q.BindDate(":ChangeDateTime", day_).BindInt(":Lo", lo).BindInt(":Hi", hi);
        while (q.Step()) values_.push_back({q.Int(0), q.Int(1), q.IsNull(2) ? TBlob{} : q.Blob(2)});
    }
    // The ranges do not come in ascending order (GroupC asks for 2145..2146 before 643..646), so
    // the values are sorted again. The stable sort keeps rows with an equal key in query order.
    // Callbacks that read a cell written for a smaller ParamID, such as a year appended to a month
    // name, depend on this order.
    std::stable_sort(values_.begin(), values_.end(), [](const TStored& a, const TStored& b) {
        return a.ParamID != b.ParamID ? a.ParamID < b.ParamID : a.ParamIndex < b.ParamIndex;
    });
}

// Must run after every Place and LoadValues call. A value whose ParamID has no callback is
// skipped.
void TStatBuilder::PlaceValues() {
    for (const auto& v : values_) {
        auto it = places_.find(v.ParamID);
        if (it != places_.end()) it->second(v.ParamIndex, v.Value);
    }
}

// One row per parameter of all listed areas, in the order the areas are listed. The first area
// present gives the tariff count, capped at 1000, and that count sets the number of columns. A
// value at index k goes to column k + 1.
void TStatBuilder::TariffTable(TStatGrid g, std::initializer_list<std::int32_t> files, int firstNumber, int col0Width,
                               bool fileNameLabels, const std::function<TFmt(std::int32_t)>& fmt) {
    const TLayoutFile* first = FirstFile(files);
    const int tariffs = first ? std::min(first->FileSize, 1000) : 0;
    std::vector<std::pair<std::int32_t, std::string>> rows;
    for (auto id : files)
        if (auto* f = File(id))
            for (const auto& p : f->Params) rows.push_back({p.ParamID, fileNameLabels ? f->FileName + "-" + p.Name : p.Name});
    // Keeps a heading written before the relayout, such as the DayPower heading from InitialGrids
    // or the MonPower heading from GroupG. The cell is written back after the resize.
    const std::string heading0 = T(g).Cell(0, 0);
    Resize(g, 1 + static_cast<int>(rows.size()), 1 + tariffs);
    auto& t = T(g);
    t.ColWidths.assign(static_cast<std::size_t>(1 + tariffs), 100);
    t.ColWidths[0] = col0Width;
    t.FixedRows = 1;
    t.FixedCols = 1;
    Set(g, 0, 0, heading0);
    // With firstNumber 1 and four tariffs the headings are Тариф №1 to Тариф №4. GroupA numbers
    // from 0 instead.
    for (int k = 0; k < tariffs; ++k) Set(g, 0, k + 1, "Тариф №" + std::to_string(k + firstNumber));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int row = static_cast<int>(r) + 1;
        Set(g, row, 0, rows[r].second);
        TFmt f = fmt(rows[r].first);
        Place(rows[r].first, [this, g, row, f](std::int32_t index, const TBlob& b) {
            // An index past the last tariff column is dropped by Set.
            if (index >= 0 && index < 100000) Set(g, row, index + 1, f(b));
        });
    }
}

// Rows are appended at the current row count, so several calls on one grid build a single list.
void TStatBuilder::ValueList(TStatGrid g, std::initializer_list<std::int32_t> files, const TFmtFor& fmtFor, bool header,
                             const std::function<bool(std::int32_t)>& keep) {
    auto& t = T(g);
    if (header) {
        Resize(g, 1, 2);
        t.ColWidths = {400, 100};
        Set(g, 0, 0, "Параметр");
        Set(g, 0, 1, "Значение");
    }
    for (auto id : files)
        if (auto* f = File(id))
            for (const auto& p : f->Params) {
                if (keep && !keep(p.ParamID)) continue;
                // The row is fixed when the layout is built, before any value is read.
                const int row = t.RowCount();
                Resize(g, row + 1, 2);
                Set(g, row, 0, p.Name);
                TFmt fmt = fmtFor(p.ParamID);
                // The index is ignored. Every index of the parameter writes the same cell, so
                // after sorting, the highest ParamIndex wins.
                Place(p.ParamID, [this, g, row, fmt](std::int32_t, const TBlob& b) { Set(g, row, 1, fmt(b)); });
            }
    // A list with no parameter rows keeps only its heading, and that heading is then not fixed.
    t.FixedRows = t.RowCount() > 1 ? 1 : 0;
    t.FixedCols = 1;
}

// One row per record (FileSize, capped at 100000) and one column per parameter of the area. A
// value's index is its record number.
void TStatBuilder::RecordTable(TStatGrid g, std::int32_t file, bool widenCol1, const std::function<TFmt(std::int32_t)>& fmt) {
    const TLayoutFile* f = File(file);
    if (!f) return;
    const int records = std::min(f->FileSize, 100000);
    const int cols = 1 + static_cast<int>(f->Params.size());
    // Takes the width set before this call, 150 from InitialGrids, for every column.
    const int width = T(g).ColWidths.empty() ? 150 : T(g).ColWidths.front();
    Resize(g, records + 1, cols);
    auto& t = T(g);
    t.ColWidths.assign(static_cast<std::size_t>(cols), width);
    if (widenCol1 && cols > 1) t.ColWidths[1] = 400;
    t.FixedRows = 1;
    t.FixedCols = 1;
    // Records are numbered from 0: Запись №0 is row 1.
    for (int r = 0; r < records; ++r) Set(g, r + 1, 0, "Запись №" + std::to_string(r));
    for (std::size_t k = 0; k < f->Params.size(); ++k) {
        const int col = static_cast<int>(k) + 1;
        Set(g, 0, col, f->Params[k].Name);
        TFmt fm = fmt(f->Params[k].ParamID);
        Place(f->Params[k].ParamID, [this, g, col, fm](std::int32_t index, const TBlob& b) {
            // Records past the area's size are dropped by Set.
            if (index >= 0 && index < 100000) Set(g, index + 1, col, fm(b));
        });
    }
}

// One memo line per parameter, labelled "name - ". Only the value at index 0 is appended; any
// other index leaves the label as it is.
void TStatBuilder::MemoList(TStatGrid g, std::int32_t file, const std::function<TFmt(std::int32_t)>& fmt) {
    const TLayoutFile* f = File(file);
    if (!f) return;
    Resize(g, static_cast<int>(f->Params.size()), 1);
    for (std::size_t k = 0; k < f->Params.size(); ++k) {
        const int row = static_cast<int>(k);
        const std::string label = f->Params[k].Name + " - ";
        Set(g, row, 0, label);
        TFmt fm = fmt(f->Params[k].ParamID);
        Place(f->Params[k].ParamID, [this, g, row, label, fm](std::int32_t index, const TBlob& b) {
            if (index == 0) Set(g, row, 0, label + fm(b));
        });
    }
}

// A heading row, then one row per parameter. The value at index i goes to column i + 1. The grid
// has only two columns, so only index 0 shows.
void TStatBuilder::PowerList(TStatGrid g, std::int32_t file, const std::string& heading, const TFmt& fmt) {
    Resize(g, 1, 2);
    auto& t = T(g);
    t.ColWidths = {400, 100};
    Set(g, 0, 0, heading);
    Set(g, 0, 1, "Значение");
    if (auto* f = File(file))
        for (const auto& p : f->Params) {
            const int row = t.RowCount();
            Resize(g, row + 1, 2);
            Set(g, row, 0, p.Name);
            Place(p.ParamID, [this, g, row, fmt](std::int32_t index, const TBlob& b) {
                if (index >= 0 && index < 100000) Set(g, row, index + 1, fmt(b));
            });
        }
    t.FixedRows = t.RowCount() > 1 ? 1 : 0;
    t.FixedCols = 1;
}

// Ten records with four parameters each, counted from base. ParamID base + 4r is record r's date,
// and base + 4r + 1 to + 3 are its integers. With base 1167, record 2 has its date at 1175 and its
// integers at 1176 to 1178. The headings are the first four parameter names, taken after their
// first dot.
void TStatBuilder::CoefficientTable(std::int32_t file, std::int32_t base) {
    const TLayoutFile* f = File(file);
    if (!f) return;
    for (std::size_t k = 0; k < 4 && k < f->Params.size(); ++k)
        Set(TStatGrid::Koefs, 0, static_cast<int>(k) + 1, AfterFirstDot(f->Params[k].Name));
    for (int r = 0; r < 10; ++r) {
        // The date goes to column 1, which is the column Build sorts and reformats.
        Place(base + 4 * r, [this, r](std::int32_t, const TBlob& b) { Set(TStatGrid::Koefs, r + 1, 1, FullDateTimeOrEmpty(b)); });
        for (int j = 1; j <= 3; ++j)
            Place(base + 4 * r + j, [this, r, j](std::int32_t, const TBlob& b) { Set(TStatGrid::Koefs, r + 1, j + 1, IntText(b)); });
    }
}

// The same scheme with two parameters per record: with base 1207, record 3 has its date at 1213
// and its integer at 1214.
void TStatBuilder::AccessTable(std::int32_t file, std::int32_t base) {
    const TLayoutFile* f = File(file);
    if (!f) return;
    for (std::size_t k = 0; k < 2 && k < f->Params.size(); ++k)
        Set(TStatGrid::Opto, 0, static_cast<int>(k) + 1, AfterFirstDot(f->Params[k].Name));
    for (int r = 0; r < 10; ++r) {
        Place(base + 2 * r, [this, r](std::int32_t, const TBlob& b) { Set(TStatGrid::Opto, r + 1, 1, FullDateTimeOrEmpty(b)); });
        Place(base + 2 * r + 1, [this, r](std::int32_t, const TBlob& b) { Set(TStatGrid::Opto, r + 1, 2, IntText(b)); });
    }
}

// Rewrites each date cell below the heading through FormatDateTimeText. Empty cells and cells that
// do not parse keep their text.
void TStatBuilder::RewriteDates(TStatGrid g, int col) {
    auto& t = T(g);
    for (int r = t.FixedRows; r < t.RowCount(); ++r) {
        const std::string& cell = t.Cell(r, col);
        if (cell.empty()) continue;
        if (auto d = codec::ParseDateTimeText(cell)) Set(g, r, col, FormatDateTimeText(*d));
    }
}

// Each version id is queried at most once. When there is no row, the name is NULL or the query
// fails, the id in decimal is used, and that fallback is cached too.
std::string TStatBuilder::VersionNameText(std::int64_t versionID) {
    auto it = versionNames_.find(versionID);
    if (it != versionNames_.end()) return it->second;
    std::string name = std::to_string(versionID);
    try {
        // When several rows share the id, the one with the lowest internal id gives the name.
        TStatement q = db_.Prepare("SELECT VersionName FROM Versions WHERE VersionID = :V ORDER BY VersionInternalID");
        q.BindInt(":V", versionID);
        if (q.Step() && !q.IsNull(0)) name = q.Text(0);
    } catch (const TDatabaseError&) {
    }
    versionNames_[versionID] = name;
    return name;
}

// ---------------------------------------------------------------- groups

void TStatBuilder::GroupA() {
    // Decides the contactor grids, the cards grid and the contactor counter rows of this group.
    const bool contactor = IsContactorRevision(c_.VersionInternalID);
    auto energy = [](std::int32_t) -> TFmt { return [](const TBlob& b) { return EnergyText(BlobAsFloat(b)); }; };
    auto power = [](std::int32_t) -> TFmt { return [](const TBlob& b) { return PowerText(static_cast<double>(BlobAsInteger(b))); }; };
    // Tariffs are numbered from 0 in this group.
    TariffTable(TStatGrid::Energy, {4}, 0, 200, false, energy);
    // The contactor counters exist only in revisions with a contactor.
    ValueList(TStatGrid::Counters, {12}, IntFmt, true,
              [contactor](std::int32_t id) { return contactor || (id != 292 && id != 294 && id != 295); });
    if (contactor) {
        T(TStatGrid::Connector).TabCaption = "Контактор";
        RecordTable(TStatGrid::Connector, 13, true, [this](std::int32_t id) -> TFmt {
            // Parameter 296 is a state word, shown as StateText lines. The other columns are
            // dates.
            if (id == 296) return [this](const TBlob& b) { return StateText(c_.VersionID, BlobAsInteger(b)); };
            return [](const TBlob& b) { return FormatDateTimeText(BlobAsDateTime(b)); };
        });
        RecordTable(TStatGrid::Cards, 17, false, [](std::int32_t id) -> TFmt {
            // Parameter 308 is a date column. The other card columns are integers.
            if (id == 308) return [](const TBlob& b) { return FormatDateTimeText(BlobAsDateTime(b)); };
            return IntText;
        });
        Show({TStatGrid::Connector, TStatGrid::Cards});
    }
    TariffTable(TStatGrid::DayPower, {14}, 0, 200, false, power);
    TariffTable(TStatGrid::MonPower, {15}, 0, 200, false, power);
    Show({TStatGrid::DayPower, TStatGrid::MonPower, TStatGrid::Counters});
    // Only parameters inside these ranges get values. A placed parameter outside them keeps an
    // empty cell.
    LoadValues({{33, 37}, {290, 301}, {304, 308}});
}

void TStatBuilder::GroupB() {
    auto energy = [](std::int32_t) -> TFmt { return [](const TBlob& b) { return EnergyText(BlobAsFloat(b)); }; };
    // Four areas share one grid, so each row label is prefixed with its area name.
    TariffTable(TStatGrid::Energy, {25, 26, 27, 28}, 1, 400, true, energy);
    // Memo values are floats in thousandths, shown to four places.
    MemoList(TStatGrid::CommonMemo, 70, [](std::int32_t) -> TFmt { return [](const TBlob& b) { return MemoText(BlobAsFloat(b)); }; });
    ValueList(TStatGrid::Counters, {33}, IntFmt);
    T(TStatGrid::Connector).TabCaption = "Включения-Отключения";
    RecordTable(TStatGrid::Connector, 34, true, [this](std::int32_t id) -> TFmt {
        // Parameter 511 is a state word for StateText. The other columns are dates.
        if (id == 511) return [this](const TBlob& b) { return StateText(c_.VersionID, BlobAsInteger(b)); };
        return [](const TBlob& b) { return FormatDateTimeText(BlobAsDateTime(b)); };
    });
    // Day and month maxima are floats here, unlike group A's integers.
    const TFmt power = [](const TBlob& b) { return PowerText(BlobAsFloat(b)); };
    PowerList(TStatGrid::DayPower, 35, "Параметр (за день)", power);
    PowerList(TStatGrid::MonPower, 36, "Параметр (за месяц)", power);
    Show({TStatGrid::DayPower, TStatGrid::MonPower, TStatGrid::Connector, TStatGrid::Counters, TStatGrid::CommonMemo});
    LoadValues({{350, 369}, {510, 528}, {742, 745}});
}

void TStatBuilder::GroupC() {
    // The version's prepayment flag, turned off for internal id 76. It decides the debit rows, the
    // cards grid and the set of loaded ranges.
    const bool prepayment = v_.Prepayment && c_.VersionInternalID != 76;
    // Energy here is stored as integers, unlike the float energy of groups A and B.
    TariffTable(TStatGrid::Energy, {56, 165}, 1, 400, false,
                [](std::int32_t) -> TFmt { return [](const TBlob& b) { return EnergyText(static_cast<double>(BlobAsInteger(b))); }; });
    const TStatGrid cg = TStatGrid::Counters;
    ValueList(cg, {61, 170}, IntFmt);
    // Debit rows of the prepayment meters.
    if (prepayment)
        ValueList(cg, {65}, [](std::int32_t id) -> TFmt {
            // Parameter 644 is divided by 1000 and shown with no decimals. Parameter 646 is shown
            // as text, parameter 660 as Да or Нет, and the rest as floats to two places.
            if (id == 644) return [](const TBlob& b) { return Fixed(static_cast<double>(BlobAsInteger(b)) / 1000.0, 0); };
            if (id == 646) return [](const TBlob& b) { return BlobAsText(b); };
            if (id == 660) return [](const TBlob& b) { return std::string(BlobAsInteger(b) == 1 ? "Да" : "Нет"); };
            return [](const TBlob& b) { return Fixed(BlobAsFloat(b), 2); };
        }, false);
    // Each parameter of areas 67, 173 and 217 gets five rows, one per event, and indices 0 to 4
    // select the row.
    static const char* const kEvents[5] = {" (Доступ к счетчику)", " (Открытие корпуса)", " (Принуд. включение контактора)",
                                           " (Принуд. выключение контактора)", " (Освобождение контактора)"};
    for (auto id : {67, 173, 217})
        if (auto* f = File(id))
            for (const auto& p : f->Params) {
                const int first = T(cg).RowCount();
                Resize(cg, first + 5, 2);
                for (int k = 0; k < 5; ++k) Set(cg, first + k, 0, p.Name + kEvents[k]);
                // These three parameters hold dates. The other event parameters hold integer
                // counts.
                const bool date = p.ParamID == 669 || p.ParamID == 2150 || p.ParamID == 2322;
                Place(p.ParamID, [this, cg, first, date](std::int32_t index, const TBlob& b) {
                    if (index < 0 || index > 4) return;
                    Set(cg, first + index, 1, date ? FormatDateTimeText(BlobAsDateTime(b)) : IntText(b));
                });
            }
    // Counters only gets a fixed heading row once it has more than the heading.
    T(cg).FixedRows = T(cg).RowCount() > 1 ? 1 : 0;

    // One row per record of area 77. The columns are the parameters of area 77 followed by those
    // of area 78.
    if (prepayment) {
        const TStatGrid g = TStatGrid::Cards;
        const TLayoutFile* f77 = File(77);
        const int records = f77 ? std::min(f77->FileSize, 100000) : 0;
        std::vector<TLayoutParam> params;
        for (auto id : {77, 78})
            if (auto* f = File(id)) params.insert(params.end(), f->Params.begin(), f->Params.end());
        Resize(g, records + 1, 1 + static_cast<int>(params.size()));
        T(g).ColWidths.assign(params.size() + 1, 150);
        T(g).FixedRows = 1;
        T(g).FixedCols = 1;
        for (int r = 0; r < records; ++r) Set(g, r + 1, 0, "Запись №" + std::to_string(r));
        int loadCol = kNoCol;
        for (std::size_t k = 0; k < params.size(); ++k) {
            const int col = static_cast<int>(k) + 1;
            const std::int32_t id = params[k].ParamID;
            Set(g, 0, col, params[k].Name);
            TFmt fm = IntText;
            // The formatter is chosen per ParamID. Any parameter not listed is shown as an
            // integer.
            if (id == 776 || id == 784) fm = [](const TBlob& b) { return FormatDateTimeText(BlobAsDateTime(b)); };
            else if (id == 777) fm = [](const TBlob& b) { return FormatDateText(BlobAsDateTime(b)); };
            else if (id == 779) fm = [this](const TBlob& b) { return VersionNameText(BlobAsInteger(b)); };
            else if (id == 781) {
                fm = FullDateTimeOrEmpty;
                loadCol = col;
            } else if (id == 783) fm = [](const TBlob& b) { return Fixed(BlobAsFloat(b) / 100.0, 2); };
            Place(id, [this, g, col, fm](std::int32_t index, const TBlob& b) {
                if (index >= 0 && index < 100000) Set(g, index + 1, col, fm(b));
            });
        }
        cardsDateCol_ = loadCol;
    }

    // Bit mask of the version's extra tabs. It decides the visibility of the history,
    // billing-period, peak-power and total tabs below.
    const std::uint8_t tabs = v_.StatExtraTabs;
    // Builds a history grid of records + 1 rows and two columns. The first two parameters of each
    // listed area fill columns 0 and 1, indexed by record. A zero date shows Отсутствует.
    auto history = [this](TStatGrid g, int records, const char* h0, const char* h1, std::initializer_list<std::int32_t> files) {
        Resize(g, records + 1, 2);
        T(g).ColWidths = {400, 400};
        T(g).FixedRows = 1;
        T(g).FixedCols = 0;
        Set(g, 0, 0, h0);
        Set(g, 0, 1, h1);
        for (auto id : files)
            if (auto* f = File(id))
                for (std::size_t k = 0; k < 2 && k < f->Params.size(); ++k) {
                    const int col = static_cast<int>(k);
                    Place(f->Params[k].ParamID, [this, g, col](std::int32_t index, const TBlob& b) {
                        const TDateTime d = BlobAsDateTime(b);
                        if (index >= 0) Set(g, index + 1, col, d != 0 ? FullDateTimeText(d) : std::string("Отсутствует"));
                    });
                }
    };
    // Sixteen records. The two listed areas write to the same grid.
    history(TStatGrid::DateChange, 16, "Дата и время текущая", "Дата и время устанавливаемое", {175, 230});
    history(TStatGrid::IncorrectOn, 15, "Дата и время фиксирования", "Дата и время устранения", {177, 229});

    {
        // Thirteen data rows. Each of the four bases places power at base, the month at base + 1
        // and the year at base + 2. Column 0 is built in two steps, which works because the
        // month's ParamID sorts before the year's: month 3 and then year value 21 give "Март (21
        // года)".
        const TStatGrid g = TStatGrid::MaxPowerForPickTarif;
        Resize(g, 14, 2);
        T(g).ColWidths = {400, 200};
        T(g).FixedRows = 1;
        T(g).FixedCols = 1;
        Set(g, 0, 1, "Мощность по пиковому тарифу, Вт");
        for (auto base : {2266, 2278, 2290, 2376}) {
            Place(base, [this, g](std::int32_t index, const TBlob& b) { Set(g, index + 1, 1, IntText(b)); });
            Place(base + 1, [this, g](std::int32_t index, const TBlob& b) {
                const auto m = BlobAsInteger(b);
                if (m > 0) Set(g, index + 1, 0, MonthName(m));
            });
            Place(base + 2, [this, g](std::int32_t index, const TBlob& b) {
                const std::string cell = T(g).Cell(index + 1, 0);
                // If no month was written for the row, the label becomes Нет Данных instead.
                Set(g, index + 1, 0, cell.empty() ? std::string("Нет Данных") : cell + " (" + std::to_string(BlobAsInteger(b)) + " года)");
            });
        }
    }
    // The billing-period grid has to be laid out before the loaded values are placed.
    GroupCBilling();

    Show({cg});
    // Cards is shown only for prepayment meters, and is hidden otherwise.
    Show({TStatGrid::Cards}, prepayment);
    Show({TStatGrid::DateChange, TStatGrid::IncorrectOn}, (tabs & StatDateHistory) != 0);
    Show({TStatGrid::EnergyPeriod}, (tabs & StatBillingPeriod) != 0);
    Show({TStatGrid::MaxPowerForPickTarif}, (tabs & StatPeakPower) != 0);
    Show({TStatGrid::EnergyTotal}, (tabs & StatEnergyTotal) != 0);

    // The prepayment list adds the debit, card and date ranges to the ranges both lists share.
    if (prepayment)
        LoadValues({{606, 608}, {2101, 2103}, {637, 638}, {2145, 2146}, {643, 646}, {660, 660}, {669, 670}, {2150, 2151},
                    {775, 784}, {2153, 2154}, {2155, 2157}, {2314, 2319}, {2158, 2159}, {2244, 2249}, {2258, 2263},
                    {2270, 2275}, {2282, 2287}, {2266, 2268}, {2278, 2280}, {2290, 2292}, {2322, 2323}, {2368, 2373},
                    {2376, 2378}, {2379, 2380}, {2381, 2382}});
    else
        LoadValues({{606, 608}, {2101, 2103}, {637, 638}, {2145, 2146}, {669, 670}, {2150, 2151}, {2153, 2154},
                    {2155, 2157}, {2314, 2319}, {2158, 2159}, {2244, 2249}, {2258, 2263}, {2270, 2275}, {2282, 2287},
                    {2266, 2268}, {2278, 2280}, {2290, 2292}, {2322, 2323}, {2368, 2373}, {2376, 2378}, {2379, 2380},
                    {2381, 2382}});
}

// Lays out the billing-period grid from area 176, with twelve months times the tariffs. When area
// 176 is missing, any of six alternative areas can fill it instead. The Place calls register
// callbacks only; the values are placed later.
void TStatBuilder::GroupCBilling() {
    const TStatGrid g = TStatGrid::EnergyPeriod;
    auto periodLabel = [this, g](int row, std::int64_t year) {
        const std::string cell = T(g).Cell(row, 0);
        Set(g, row, 0, cell.empty() ? std::string("Нет Данных") : cell + " (" + std::to_string(year) + " года), кВтч");
    };
    if (const TLayoutFile* f = File(176)) {
        // The area size is split into twelve months: FileSize 96 gives 8 tariffs.
        const int tariffs = std::min(f->FileSize / 12, 1000);
        Resize(g, 13, 1 + tariffs);
        T(g).ColWidths.assign(static_cast<std::size_t>(1 + tariffs), 100);
        T(g).ColWidths[0] = 400;
        for (int k = 0; k < tariffs; ++k) Set(g, 0, k + 1, "Тариф №" + std::to_string(k + 1));
        for (int m = 1; m <= 12; ++m) Set(g, m, 0, MonthName(m));
        Place(2155, [this, g](std::int32_t index, const TBlob& b) {
            if (index < 0) return;
            // Index i goes to month row i / 8 + 1 and tariff column i % 8 + 1. Index 19 lands in
            // row 3 (Март), column 4. A cell outside the grid is dropped.
            Set(g, index / 8 + 1, index % 8 + 1, EnergyText(static_cast<double>(BlobAsInteger(b))));
        });
        Place(2156, [this, g](std::int32_t index, const TBlob& b) {
            // Only the first index of each month carries the year.
            if (index < 0 || index % 8 != 0) return;
            const auto v = BlobAsInteger(b);
            const int row = index / 8 + 1;
            const std::string cell = T(g).Cell(row, 0);
            if (row < T(g).RowCount() && !cell.empty())
                Set(g, row, 0, cell + " (" + std::to_string((v & 0xFF) + 100 * ((v >> 8) & 0xFF)) + " года), кВтч");
        });
    } else {
        // Pairs of area and first ParamID. Every area uses the same six-parameter scheme from its
        // base.
        const std::pair<std::int32_t, std::int32_t> layouts[] = {{215, 2314}, {191, 2244}, {193, 2258},
                                                                 {198, 2270}, {203, 2282}, {225, 2368}};
        bool any = false;
        for (const auto& [file, base] : layouts) {
            if (!File(file)) continue;
            any = true;
            const std::int32_t b0 = base;
            // Parameters base to base + 3 each hold four tariffs. The parity of the index picks
            // the column half and index % 26 picks the row. For id base + 2 and index 5, the row
            // is 5 / 2 + 1 = 3 and the column is 2 + 4 + 1 = 7.
            for (std::int32_t id = base; id <= base + 3; ++id)
                Place(id, [this, g, id, b0](std::int32_t index, const TBlob& b) {
                    if (index < 0) return;
                    Set(g, (index % 26) / 2 + 1, (id - b0) + 4 * (index % 2) + 1, EnergyText(static_cast<double>(BlobAsInteger(b))));
                });
            // The month comes from even indices only, and a month of 0 or less leaves the label
            // empty.
            Place(base + 4, [this, g](std::int32_t index, const TBlob& b) {
                const auto m = BlobAsInteger(b);
                if (index >= 0 && index % 2 == 0 && m > 0) Set(g, (index % 26) / 2 + 1, 0, MonthName(m));
            });
            // The year is appended to the month label, or Нет Данных is written when no month was
            // set.
            Place(base + 5, [periodLabel](std::int32_t index, const TBlob& b) {
                if (index >= 0 && index % 2 == 0) periodLabel((index % 26) / 2 + 1, BlobAsInteger(b));
            });
        }
        // The grid gets its thirteen period rows and eight tariffs only when at least one
        // alternative area exists. Otherwise it keeps its initial single row.
        if (any) {
            Resize(g, 14, 9);
            T(g).ColWidths.assign(9, 100);
            T(g).ColWidths[0] = 400;
            for (int k = 1; k <= 8; ++k) Set(g, 0, k, "Тариф №" + std::to_string(k));
        }
    }
    T(g).FixedRows = 1;
    T(g).FixedCols = 1;
}

// Both coefficients are reset to 1. They are read only when the options ask for them and the
// version stores them. ParamID 1165 sets the voltage coefficient, and any other row of the query
// sets the current coefficient.
void TStatBuilder::LoadTransformationKoefs() {
    koefU_ = koefI_ = 1.0;
    if (!options_.UseTransformationKoefs || !v_.StoredTransformation) return;
    const std::string table = ValueTableName(c_.CounterID);
    if (!db_.TableExists(table)) return;
    TStatement q = db_.Prepare("SELECT ParamID, DataValue FROM \"" + table +
                               "\" WHERE ChangeDateTime = :ChangeDateTime AND ParamID BETWEEN 1165 AND 1166 "
                               "ORDER BY ParamID, ParamIndex");
    q.BindDate(":ChangeDateTime", day_);
    while (q.Step()) {
        const TBlob b = q.IsNull(1) ? TBlob{} : q.Blob(1);
        if (q.Int(0) == 1165) koefU_ = BlobAsFloat(b);
        else koefI_ = BlobAsFloat(b);
    }
}

// When scaled, energy and power are multiplied by both coefficients: 12345 with coefficients 2 and
// 1 shows as 24.690. Group F passes false, so its values are unscaled.
void TStatBuilder::GroupD(bool scaled) {
    const double k = scaled ? koefU_ * koefI_ : 1.0;
    TariffTable(TStatGrid::Energy, {82}, 1, 400, false, [k](std::int32_t id) -> TFmt {
        // Parameter 789 is a date row inside the tariff table.
        if (id == 789) return FullDateTimeOrEmpty;
        return [k](const TBlob& b) { return Fixed(BlobAsFloat(b) / 1000.0 * k, 3); };
    });
    ValueList(TStatGrid::Counters, {87}, IntFmt);
    T(TStatGrid::Connector).TabCaption = "Включения-Отключения";
    RecordTable(TStatGrid::Connector, 88, true, [this](std::int32_t id) -> TFmt {
        if (id == 1044) return [this](const TBlob& b) { return StateText(c_.VersionID, BlobAsInteger(b)); };
        return [](const TBlob& b) { return FormatDateTimeText(BlobAsDateTime(b)); };
    });
    const TFmt power = [k](const TBlob& b) { return Fixed(BlobAsFloat(b) / 1000.0 * k, 2); };
    PowerList(TStatGrid::DayPower, 89, "Параметр (за день)", power);
    PowerList(TStatGrid::MonPower, 90, "Параметр (за месяц)", power);
    // The coefficient history starts at ParamID 1167, and the access history at 1207.
    CoefficientTable(99, 1167);
    AccessTable(100, 1207);
    // Values are not loaded here. Build loads the ranges for groups D and F itself, after their
    // extra memo layouts.
    Show({TStatGrid::CommonMemo, TStatGrid::DayPower, TStatGrid::MonPower, TStatGrid::Connector, TStatGrid::Counters,
          TStatGrid::Koefs, TStatGrid::Opto});
}

// Energy becomes a single Всего column, with one row per parameter of energyFile. The memo and the
// loaded range are passed in per group.
void TStatBuilder::GroupEH(std::int32_t energyFile, std::int32_t memoFile, std::pair<int, int> range) {
    const TStatGrid g = TStatGrid::Energy;
    Resize(g, 1, 2);
    T(g).ColWidths = {400, 100};
    T(g).FixedCols = 1;
    Set(g, 0, 1, "Всего");
    if (auto* f = File(energyFile))
        for (const auto& p : f->Params) {
            const int row = T(g).RowCount();
            Resize(g, row + 1, 2);
            Set(g, row, 0, p.Name);
            Place(p.ParamID, [this, g, row](std::int32_t, const TBlob& b) { Set(g, row, 1, EnergyText(BlobAsFloat(b))); });
        }
    MemoList(TStatGrid::CommonMemo, memoFile, [](std::int32_t) -> TFmt { return [](const TBlob& b) { return MemoText(BlobAsFloat(b)); }; });
    Show({TStatGrid::CommonMemo});
    LoadValues({range});
}

void TStatBuilder::GroupG() {
    // Returns a formatter chooser in which dateParam is a date and every other parameter is
    // energy.
    auto energyOrDate = [](std::int32_t dateParam) {
        return [dateParam](std::int32_t id) -> TFmt {
            if (id == dateParam) return FullDateTimeOrEmpty;
            return [](const TBlob& b) { return EnergyText(BlobAsFloat(b)); };
        };
    };
    TariffTable(TStatGrid::Energy, {138}, 1, 400, false, energyOrDate(1556));
    TariffTable(TStatGrid::EnergyTotal, {139}, 1, 400, false, energyOrDate(1581));
    ValueList(TStatGrid::Counters, {144}, IntFmt);
    T(TStatGrid::Connector).TabCaption = "Включения-Отключения";
    RecordTable(TStatGrid::Connector, 145, true, [this](std::int32_t id) -> TFmt {
        if (id == 1804) return [this](const TBlob& b) { return StateText(c_.VersionID, BlobAsInteger(b)); };
        return [](const TBlob& b) { return FormatDateTimeText(BlobAsDateTime(b)); };
    });
    MemoList(TStatGrid::CommonMemo, 148, [](std::int32_t id) -> TFmt {
        if (id == 1829) return [](const TBlob& b) { return FormatDateTimeText(BlobAsDateTime(b)); };
        return [](const TBlob& b) { return MemoText(BlobAsFloat(b)); };
    });
    CoefficientTable(152, 1906);
    AccessTable(153, 1946);
    const TFmt power = [](const TBlob& b) { return PowerText(BlobAsFloat(b)); };
    PowerList(TStatGrid::DayPower, 154, "Макс. мгновенная мощность", power);
    // Written before TariffTable, which keeps the existing heading cell.
    Set(TStatGrid::MonPower, 0, 0, "Макс.ср.мощн.за период интеграции");
    TariffTable(TStatGrid::MonPower, {155}, 1, 400, false, [power](std::int32_t) { return power; });
    // The period grids are laid out only when the version has the tariff-period tab.
    if (v_.StatExtraTabs & StatTariffPeriods) GroupGPeriods();
    Show({TStatGrid::EnergyTotal, TStatGrid::CommonMemo, TStatGrid::DayPower, TStatGrid::MonPower, TStatGrid::Connector,
          TStatGrid::Counters, TStatGrid::Koefs, TStatGrid::Opto});
    Show({TStatGrid::EnergyPeriod, TStatGrid::EnergyPowerPeriod, TStatGrid::EnergyPowerPeriod2},
         (v_.StatExtraTabs & StatTariffPeriods) != 0);
    LoadValues({{1556, 1587}, {1803, 1805}, {1829, 1835}, {1906, 1965}, {1966, 1989}, {1990, 2013}, {2299, 2311}});
}

// Each period grid has a heading row plus 72 tariffs times six parameters, which makes 433 rows.
// Column 0 holds the tariff label, column 1 the parameter name, and columns 2 to 14 the thirteen
// periods. The parameter names come from area 213, and an id not in that area gives an empty name.
void TStatBuilder::GroupGPeriods() {
    const TLayoutFile* f = File(213);
    auto name = [f](std::int32_t id) {
        if (f)
            for (const auto& p : f->Params)
                if (p.ParamID == id) return p.Name;
        return std::string();
    };
    for (auto g : {TStatGrid::EnergyPowerPeriod, TStatGrid::EnergyPowerPeriod2}) {
        Resize(g, 433, 15);
        T(g).ColWidths.assign(15, 100);
        T(g).ColWidths[1] = 300;
        T(g).FixedRows = 1;
        T(g).FixedCols = 2;
        const std::int32_t first = g == TStatGrid::EnergyPowerPeriod ? 2300 : 2306;
        for (int b = 0; b < 72; ++b) {
            Set(g, 6 * b + 1, 0, "Тариф №" + std::to_string(b + 1));
            for (int q = 0; q < 6; ++q) Set(g, 6 * b + q + 1, 1, name(first + q));
        }
    }
    const TStatGrid e = TStatGrid::EnergyPeriod;
    Resize(e, 7, 14);
    T(e).ColWidths.assign(14, 100);
    T(e).ColWidths[0] = 300;
    T(e).FixedRows = 1;
    T(e).FixedCols = 1;
    for (int q = 0; q < 6; ++q) Set(e, q + 1, 0, name(2300 + q));
    for (std::int32_t id = 2300; id <= 2311; ++id) {
        const TStatGrid g = id < 2306 ? TStatGrid::EnergyPowerPeriod : TStatGrid::EnergyPowerPeriod2;
        const std::int32_t first = id < 2306 ? 2300 : 2306;
        // Ids 2300 to 2305 fill the first grid and 2306 to 2311 the second. The row is (id −
        // first) + 6 × (index % 72) + 1 and the column is index / 72 + 2. For id 2302 and index 75
        // that is row 21, column 3.
        Place(id, [this, g, id, first](std::int32_t index, const TBlob& b) {
            if (index < 0) return;
            Set(g, (id - first) + 6 * (index % 72) + 1, index / 72 + 2, Fixed(BlobAsFloat(b) / 1000.0, 3));
        });
    }
    // Parameter 2299 holds one date per period, at every 72nd index. That date becomes the heading
    // of the period's column.
    Place(2299, [this](std::int32_t index, const TBlob& b) {
        if (index < 0 || index % 72 != 0) return;
        const TDateTime d = BlobAsDateTime(b);
        Set(TStatGrid::EnergyPowerPeriod, 0, index / 72 + 2, d != 0 ? FormatDateText(d) : std::string("Нет Данных"));
    });
}

// The coefficients are loaded before the group layout because GroupD and the D memo capture them
// by value. PlaceValues runs only after every callback is registered and every range is loaded.
// The post-processing then reads the placed cells.
TReport TStatBuilder::Build() {
    InitialGrids();
    LoadLayout();
    LoadTransformationKoefs();
    switch (v_.ReportGroup) {
        case 'A': GroupA(); break;
        case 'B': GroupB(); break;
        case 'C': GroupC(); break;
        case 'D':
            GroupD(true);
            // The product is captured now, after LoadTransformationKoefs.
            MemoList(TStatGrid::CommonMemo, 95, [k = koefU_ * koefI_](std::int32_t) -> TFmt {
                return [k](const TBlob& b) { return Fixed(BlobAsFloat(b) / 1000.0 * k, 4); };
            });
            LoadValues({{789, 819}, {1043, 1069}, {1150, 1155}, {1167, 1226}});
            break;
        case 'E': GroupEH(119, 120, {1381, 1392}); break;
        case 'H': GroupEH(159, 160, {2077, 2088}); break;
        case 'F':
            GroupD(false);
            MemoList(TStatGrid::CommonMemo, 133, [](std::int32_t id) -> TFmt {
                if (id == 1515) return [](const TBlob& b) { return FormatDateTimeText(BlobAsDateTime(b)); };
                return [](const TBlob& b) { return MemoText(BlobAsFloat(b)); };
            });
            TariffTable(TStatGrid::PowerTax, {128}, 1, 400, false,
                        [](std::int32_t) -> TFmt { return [](const TBlob& b) { return EnergyText(BlobAsFloat(b)); }; });
            MemoList(TStatGrid::MidPowerMemo, 134,
                     [](std::int32_t) -> TFmt { return [](const TBlob& b) { return MemoText(BlobAsFloat(b)); }; });
            Show({TStatGrid::PowerTax, TStatGrid::MidPowerMemo});
            LoadValues({{789, 819}, {1043, 1069}, {1515, 1521}, {1167, 1226}, {1472, 1495}, {1522, 1545}});
            break;
        case 'G': GroupG(); break;
        // An unknown report group returns the initial grids, hidden except Energy, with no values.
        default: return std::move(report_);
    }
    PlaceValues();

    // Post-processing: sorting and the derived totals.
    switch (v_.ReportGroup) {
        case 'C': {
            // The cards are sorted only when the load-date column exists, which is only for
            // prepayment meters.
            if (cardsDateCol_ != kNoCol) {
                SortRowsByDateDescending(T(TStatGrid::Cards), cardsDateCol_);
                RewriteDates(TStatGrid::Cards, cardsDateCol_);
            }
            SortRowsByDateDescending(T(TStatGrid::DateChange), 0);
            // "Энергия всего": the period labels and each period's sum over the tariffs.
            const TStatGrid s = TStatGrid::EnergyTotal;
            const auto& p = T(TStatGrid::EnergyPeriod);
            // At least one row, so the heading can be written when the period grid is empty.
            Resize(s, std::max(p.RowCount(), 1), 2);
            T(s).ColWidths = {400, 100};
            T(s).FixedCols = 1;
            for (int r = 0; r < p.RowCount(); ++r) Set(s, r, 0, p.Cell(r, 0));
            Set(s, 0, 1, "Энергия");
            for (int r = 1; r < p.RowCount(); ++r) {
                double sum = 0;
                // Adds tariff columns 1 to 8. Empty cells count as 0, so "1.000", "2.500" and an
                // empty cell sum to 3.500.
                for (int c = 1; c <= 8; ++c) sum += CellNumber(p.Cell(r, c));
                Set(s, r, 1, SumText(sum));
            }
            break;
        }
        case 'D':
        case 'F':
            // Koefs and Opto are each sorted by their date column, then reformatted.
            SortRowsByDateDescending(T(TStatGrid::Koefs), 1);
            RewriteDates(TStatGrid::Koefs, 1);
            SortRowsByDateDescending(T(TStatGrid::Opto), 1);
            RewriteDates(TStatGrid::Opto, 1);
            break;
        case 'G':
            // In group G only Koefs is sorted. Opto's dates are reformatted in stored order.
            SortRowsByDateDescending(T(TStatGrid::Koefs), 1);
            RewriteDates(TStatGrid::Koefs, 1);
            RewriteDates(TStatGrid::Opto, 1);
            if (v_.StatExtraTabs & StatTariffPeriods) {
                auto& g1 = T(TStatGrid::EnergyPowerPeriod);
                // The second period grid takes the period headings written into the first grid.
                for (int c = 1; c < 15; ++c) Set(TStatGrid::EnergyPowerPeriod2, 0, c, g1.Cell(0, c));
                for (int k = 1; k <= 13; ++k) {
                    // Period k of EnergyPeriod is column k + 1 of the first period grid, which has
                    // a tariff-label column and a name column ahead of the periods.
                    Set(TStatGrid::EnergyPeriod, 0, k, g1.Cell(0, k + 1));
                    for (int q = 0; q < 6; ++q) {
                        double sum = 0;
                        // Sums parameter q over all 72 tariffs of period k.
                        for (int b = 0; b < 72; ++b) sum += CellNumber(g1.Cell(6 * b + q + 1, k + 1));
                        Set(TStatGrid::EnergyPeriod, q + 1, k, SumText(sum));
                    }
                }
            }
            break;
        default: break;
    }
    return std::move(report_);
}

}  // namespace

// Collects the distinct ChangeDateTime texts of rows whose parameter belongs to an area with the
// given StatReset flag. The dates come out in the text order of the set, and texts that
// ParseSqlDate rejects are skipped. A missing value table gives an empty list.
std::vector<TDateTime> ReadDatesOfAreas(TDatabase& db, std::int32_t counterID, const std::string& statReset) {
    std::vector<TDateTime> dates;
    const std::string table = ValueTableName(counterID);
    if (!db.TableExists(table)) return dates;
    // The parameters first, then their rows by the key: a join from the value table
    // would read every row of the meter (years of profile) to find the dates of a few areas.
    // The distinct dates are gathered here rather than sorted by the engine: a year's
    // profile is half a million rows of a few hundred dates, mostly the date of the row
    // before (rows come by record, and neighbouring records are of the same day).
    TStatement q = db.Prepare("SELECT ChangeDateTime FROM \"" + table +
                              "\" WHERE ParamID IN (SELECT Params.ParamID FROM Params "
                              "INNER JOIN Files ON Files.FileID = Params.FileID WHERE Files.StatReset = :StatReset)");
    q.BindText(":StatReset", statReset);
    std::set<std::string, std::less<>> days;
    std::string last;
    while (q.Step()) {
        std::string day = q.Text(0);
        // Skips a repeat of the previous row's date before the set lookup.
        if (day == last) continue;
        days.insert(day);
        last = std::move(day);
    }
    for (const auto& day : days)
        if (auto d = ParseSqlDate(day)) dates.push_back(*d);
    return dates;
}

// The statistics areas are the ones flagged StatReset = "1".
std::vector<TDateTime> StatReadDates(TDatabase& db, std::int32_t counterID) { return ReadDatesOfAreas(db, counterID, "1"); }

// A fresh builder for each report, because the builder keeps its state.
TReport BuildStatReport(TDatabase& db, const TCounterStat& counter, TDateTime readDate, const TStatOptions& options) {
    return TStatBuilder(db, counter, readDate, options).Build();
}

std::string MeterLabel(const TCounterStat& counter) {
    return "Номер: " + std::to_string(counter.ZNumber) + " - " + counter.CounterName;
}

// Returns text lines, each ended by "\r", laid out by the version's StateLines kind. For kind 1, a
// state of 0 gives one "switched on" line and any other state gives one line per set bit 0 to 6:
// state 5 lists bits 0 and 2. Kind 2 tests bits 0 and 2, and kind 3 tests bits 0, 1 and 2. Any
// other kind gives an empty text.
std::string StateText(std::int32_t versionID, std::int64_t state) {
    std::string out;
    auto line = [&out](const char* s) { out += s, out += "\r"; };
    switch (MeterVersion(versionID).StateLines) {
        case '1': {
            if (state == 0) {
                line("Счетчик включен");
                break;
            }
            static const char* const kBits[7] = {"Выключен - Напряжение менее минимума", "Выключен - Напряжение более максимума",
                                                 "Выключен - Перегрузка", "Выключен - Отрицательный дебет",
                                                 "Не включен - напряжение менее минимума",
                                                 "Счетчик выключен - отсутствие питания", "Контактор отключен вручную"};
            for (int b = 0; b < 7; ++b)
                if (state & (1 << b)) line(kBits[b]);
            break;
        }
        case '2':
            line(state & 1 ? "Нет питания Uab" : "Есть питание Uab");
            line(state & 4 ? "Нет питания Ubc" : "Есть питание Ubc");
            break;
        case '3':
            line(state & 1 ? "Нет питания Ua" : "Есть питание Ua");
            line(state & 2 ? "Нет питания Ub" : "Есть питание Ub");
            line(state & 4 ? "Нет питания Uc" : "Есть питание Uc");
            break;
        default: break;
    }
    return out;
}

// A month outside 1..12 gives the empty name.
const std::string& MonthName(std::int64_t month) {
    static const std::string kNames[13] = {"",     "Январь", "Февраль",  "Март",    "Апрель",  "Май",    "Июнь",
                                           "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    return month >= 1 && month <= 12 ? kNames[month] : kNames[0];
}

std::string FullDateTimeText(TDateTime value) {
    if (value == 0) return {};
    const auto p = codec::DecodeDateTime(value);
    if (!p) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", p->Day, p->Month, p->Year, p->Hour, p->Minute, p->Second);
    return buf;
}

// Sorts only the leading run of rows below the heading whose cell in col parses as a date. The run
// ends at the first empty or unparsable cell, and the rows after it keep their place. Equal dates
// keep their order because the sort is stable.
void SortRowsByDateDescending(TReportTable& table, int col) {
    const int first = table.FixedRows;
    int end = first;
    std::vector<TDateTime> keys;
    for (; end < table.RowCount(); ++end) {
        const std::string& cell = table.Cell(end, col);
        auto d = cell.empty() ? std::nullopt : codec::ParseDateTimeText(cell);
        if (!d) break;
        keys.push_back(*d);
    }
    // A run of fewer than two rows is left as it is.
    if (end - first < 2) return;
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });
    std::vector<std::vector<std::string>> rows;
    rows.reserve(order.size());
    // Rows are moved out in sorted order and then moved back into the same run of rows.
    for (auto i : order) rows.push_back(std::move(table.Cells[static_cast<std::size_t>(first) + i]));
    for (std::size_t i = 0; i < rows.size(); ++i) table.Cells[static_cast<std::size_t>(first) + i] = std::move(rows[i]);
}

// The corners may come in any order and are clamped to the grid. Each row starts with its row
// number and a tab, every cell is followed by a tab, and each row ends with CRLF. An empty table
// gives an empty text.
std::string SelectionText(const TReportTable& table, int row0, int col0, int row1, int col1) {
    std::string out;
    if (row0 > row1) std::swap(row0, row1);
    if (col0 > col1) std::swap(col0, col1);
    row0 = std::max(row0, 0);
    row1 = std::min(row1, table.RowCount() - 1);
    col0 = std::max(col0, 0);
    col1 = std::min(col1, table.ColCount() - 1);
    for (int r = row0; r <= row1; ++r) {
        out += std::to_string(r) + "\t";
        for (int c = col0; c <= col1; ++c) out += table.Cell(r, c) + "\t";
        out += "\r\n";
    }
    return out;
}
