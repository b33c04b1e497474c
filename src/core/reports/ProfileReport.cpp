// Load profile: a point is every value row of one record (ParamIndex) of one read
// (ChangeDateTime) of one area layout, each row setting the field its ParamID names.
// A missing row therefore leaves one field of one point empty instead of shifting
// every later point; nothing is held in a fixed-size buffer, and the points are
// sorted by time in O(n log n).
#include "reports/ProfileReport.h"
#include "reports/StatReport.h"

#include "db/DataBaseModule.h"
#include "db/DbDateTime.h"
#include "model/CounterParam.h"
#include "model/ValueText.h"
#include "shell/MeterVersion.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

// Says which field of a profile point a value row sets. Integer, Float and WholeFloat all write
// into Values, as an integer blob, a float blob, or a float blob truncated toward zero.
enum class TField : std::uint8_t { Time, KoefU, KoefI, HighBits, Integer, Float, WholeFloat };

// Maps one ParamID to the field it fills. Layout separates point sets: rows of layout 0 and layout
// 1 with the same read date and record number still become two points.
struct TFieldMap {
    std::int32_t ParamID;
    std::uint8_t Layout;  // rows of different layouts never share a point
    TField Field;
    std::uint8_t Value;   // value number for the value fields
};

// The parameters of each profile group and kind.
std::vector<TFieldMap> FieldsOf(int group, TProfileKind kind) {
    // An unknown group gives an empty list, and LoadProfilePoints then returns no points.
    std::vector<TFieldMap> f;
    // Adds a time parameter and an integer value parameter for one layout. Groups 3 and 4 call it
    // once per layout, so each layout yields its own points.
    auto timeValue = [&f](std::int32_t time, std::int32_t value, std::uint8_t layout) {
        f.push_back({time, layout, TField::Time, 0});
        f.push_back({value, layout, TField::Integer, 0});
    };
    switch (group) {
        case 1: timeValue(302, 303, 0); break;
        case 2:
            // Reactive energy goes to Values[2], not Values[1]. BuildProfileReport's group 2
            // column and series read indexes 0 and 2.
            f = {{529, 0, TField::Time, 0}, {530, 0, TField::Float, 0}, {531, 0, TField::Float, 2}};
            break;
        case 3:
            timeValue(639, 640, 0);
            timeValue(2147, 2148, 1);
            timeValue(2320, 2321, 2);
            timeValue(2240, 2241, 3);
            timeValue(2383, 2384, 4);
            break;
        case 4:
            timeValue(760, 761, 0);
            timeValue(2312, 2313, 1);
            break;
        case 5:
            // Layout 0 holds time, the two coefficients, the high bits and six integer values from
            // 1074 to 1079. Layout 1 holds its own time at 1394 and six truncated floats from 1395
            // to 1400.
            f = {{1070, 0, TField::Time, 0}, {1071, 0, TField::KoefU, 0}, {1072, 0, TField::KoefI, 0},
                 {1073, 0, TField::HighBits, 0}, {1394, 1, TField::Time, 0}};
            for (std::uint8_t k = 0; k < 6; ++k) {
                f.push_back({1074 + k, 0, TField::Integer, k});
                f.push_back({1395 + k, 1, TField::WholeFloat, k});
            }
            break;
        case 6:
            f.push_back({1506, 0, TField::Time, 0});
            for (std::uint8_t k = 0; k < 6; ++k) f.push_back({1507 + k, 0, TField::WholeFloat, k});
            break;
        case 7:
            // The Current kind fills Values[0..2] from 1826 to 1828. Other kinds fill 24 values:
            // 1807 to 1824 go to Values[0..17] and 2065 to 2070 go to Values[18..23]. These are
            // four blocks of six that BuildProfileReport reads as 6 * phase + kind.
            if (kind == TProfileKind::Current) {
                f.push_back({1825, 0, TField::Time, 0});
                for (std::uint8_t k = 0; k < 3; ++k) f.push_back({1826 + k, 0, TField::Float, k});
            } else {
                f.push_back({1806, 0, TField::Time, 0});
                for (std::uint8_t k = 0; k < 18; ++k) f.push_back({1807 + k, 0, TField::Float, k});
                for (std::uint8_t k = 0; k < 6; ++k) f.push_back({2065 + k, 0, TField::Float, static_cast<std::uint8_t>(18 + k)});
            }
            break;
        default: break;
    }
    return f;
}

// Whole truncates toward zero before printing, so -3.7 prints as "-3".
std::string Fixed(double v, int decimals) { return codec::FixedRealText(v, decimals); }
std::string Whole(double v) { return std::to_string(static_cast<long long>(std::trunc(v))); }

// Series titles for the six energy kinds, shared by groups 5, 6 and 7.
const char* const kSixTitles[6] = {"Актив. '+'", "Актив. '-'", "Реактив. I квадрант", "Реактив. II квадрант",
                                   "Реактив. III квадрант", "Реактив. IV квадрант"};

}  // namespace

// Built once on first call; the reference stays valid for the rest of the program.
const std::vector<std::string>& ProfileKindNames() {
    static const std::vector<std::string> names = {"Фаза А", "Фаза B", "Фаза C", "Всего по всем фазам", "Ток"};
    return names;
}

// Read dates are taken from the stored areas numbered "2".
std::vector<TDateTime> ProfileReadDates(TDatabase& db, std::int32_t counterID) {
    return ReadDatesOfAreas(db, counterID, "2");
}

std::vector<TProfilePoint> LoadProfilePoints(TDatabase& db, const TCounterStat& counter, TDateTime from, TDateTime to,
                                             TProfileKind kind) {
    std::vector<TProfilePoint> points;
    const auto fields = FieldsOf(MeterVersion(counter.VersionID).ProfileGroup, kind);
    const std::string table = ValueTableName(counter.CounterID);
    // No points when the group has no fields, when from's date is after to's date, or when the
    // counter's value table does not exist.
    if (fields.empty() || DateOf(from) > DateOf(to) || !db.TableExists(table)) return points;

    // lo and hi span every ParamID of the group. byParam is indexed by id - lo, so a row's field
    // is found without a search; group 2 gives lo 529, hi 531 and three slots.
    std::int32_t lo = fields.front().ParamID, hi = lo;
    for (const auto& f : fields) {
        lo = std::min(lo, f.ParamID);
        hi = std::max(hi, f.ParamID);
    }
    std::vector<const TFieldMap*> byParam(static_cast<std::size_t>(hi - lo + 1), nullptr);
    std::uint8_t layouts = 0;
    for (const auto& f : fields) {
        byParam[static_cast<std::size_t>(f.ParamID - lo)] = &f;
        // layouts is the highest layout number plus one; group 3 gives 5. It is the stride of the
        // slot table below.
        layouts = std::max<std::uint8_t>(layouts, static_cast<std::uint8_t>(f.Layout + 1));
    }
    // One range scan of the key per run of consecutive parameters of the group: the
    // parameters between runs belong to other kinds (the current beside the energy)
    // and would be a sixth of the rows read.
    std::vector<std::pair<std::int32_t, std::int32_t>> runs;
    // Groups ids into runs of consecutive ids. In group 5, 1070 to 1079 form one run and 1394 to
    // 1400 another. Group 7's energy kinds give 1806 to 1824 and 2065 to 2070.
    for (std::int32_t id = lo; id <= hi; ++id) {
        if (!byParam[static_cast<std::size_t>(id - lo)]) continue;
        // An id right after the current run's end extends that run instead of starting a new one.
        if (!runs.empty() && runs.back().second == id - 1)
            runs.back().second = id;
        else
            runs.emplace_back(id, id);
    }
    // One prepared statement serves all runs; bindRun rebinds its bounds for each run.
    TStatement q = db.Prepare("SELECT ParamID, ParamIndex, ChangeDateTime, DataValue FROM \"" + table +
                              "\" WHERE ParamID BETWEEN :Lo AND :Hi AND ChangeDateTime BETWEEN :ChangeDate AND :ChangeDatePo");

    // Point of (read date, layout, record): a dense slot table per read date and layout.
    // Record numbers come from stored data: beyond kMaxRecord a row is skipped.
    constexpr std::int64_t kMaxRecord = 1 << 20;
    // Rows come by parameter and record, so the read date of a row is mostly the one of
    // the row before; other dates are looked up, never searched for among a year's days.
    std::map<std::string, std::size_t, std::less<>> days;
    // The date text of the previous row, used to skip the map lookup while the date repeats.
    std::string lastDay;
    std::size_t lastDayIndex = 0;
    // Each entry is the index into points of that record's point, or -1 while no row of it has
    // been seen.
    std::vector<std::vector<std::int32_t>> slots;  // [day * layouts + layout][record]
    std::size_t run = 0;
    // Resets the statement and binds the next run and the date range. run is advanced afterwards,
    // so it always counts the runs already bound.
    const auto bindRun = [&]() {
        q.Reset();
        q.BindInt(":Lo", runs[run].first).BindInt(":Hi", runs[run].second);
        q.BindDate(":ChangeDate", DateOf(from)).BindDate(":ChangeDatePo", DateOf(to));
        ++run;
    };
    // runs is not empty here, because fields is not empty and every field's id lies in a run.
    bindRun();
    // When the current run has no more rows, the next run is bound. It returns false only after
    // the last run is exhausted.
    const auto step = [&]() {
        while (!q.Step()) {
            if (run == runs.size()) return false;
            bindRun();
        }
        return true;
    };
    while (step()) {
        const std::int32_t id = q.Int(0);
        // Guards the byParam index even though the query already limits ParamID.
        if (id < lo || id > hi) continue;
        const TFieldMap* fp = byParam[static_cast<std::size_t>(id - lo)];
        if (!fp) continue;
        const TFieldMap& f = *fp;
        const std::int64_t index = q.Int64(1);
        // Record numbers come from stored data. A negative index, or one of kMaxRecord or more, is
        // skipped, which keeps the per-record slot table bounded.
        if (index < 0 || index >= kMaxRecord) continue;
        const std::string_view dayText = q.TextView(2);
        // The days.empty() test catches the first row, when lastDay holds nothing yet.
        if (days.empty() || dayText != lastDay) {
            auto it = days.find(dayText);
            if (it == days.end()) {
                // A new date gets the next number, days.size() taken before insertion. slots then
                // grows by one block of layouts tables; the second date gets number 1 and slots
                // reaches 2 * layouts.
                it = days.emplace(std::string(dayText), days.size()).first;
                slots.resize(days.size() * layouts);
            }
            lastDayIndex = it->second;
            // Remembered so that following rows with the same date skip the lookup.
            lastDay.assign(dayText);
        }
        const std::size_t day = lastDayIndex;
        // The slot table of this date and this row's layout.
        auto& table = slots[day * layouts + f.Layout];
        // Grows to cover the record, filling the new records with -1 for "no point yet".
        if (static_cast<std::size_t>(index) >= table.size()) table.resize(static_cast<std::size_t>(index) + 1, -1);
        std::int32_t& slot = table[static_cast<std::size_t>(index)];
        // The first row of a date, layout and record creates the point. Later rows fill further
        // fields of the same point, so a missing row leaves only its own field at the default.
        if (slot < 0) {
            slot = static_cast<std::int32_t>(points.size());
            points.emplace_back();
        }
        TProfilePoint& p = points[static_cast<std::size_t>(slot)];
        const std::span<const std::uint8_t> b = q.BlobView(3);
        // Each row sets exactly one field. A repeated row for the same field overwrites the
        // earlier value.
        switch (f.Field) {
            case TField::Time: p.Time = BlobAsDateTime(b); break;
            case TField::KoefU: p.KoefU = static_cast<std::int32_t>(BlobAsInteger(b)); break;
            case TField::KoefI: p.KoefI = static_cast<std::int32_t>(BlobAsInteger(b)); break;
            case TField::HighBits: p.HighBits = static_cast<std::uint8_t>(BlobAsInteger(b)); break;
            case TField::Integer: p.Values[f.Value] = static_cast<double>(BlobAsInteger(b)); break;
            case TField::Float: p.Values[f.Value] = BlobAsFloat(b); break;
            case TField::WholeFloat: p.Values[f.Value] = std::trunc(BlobAsFloat(b)); break;
        }
    }
    // The ten-parameter layout keeps bit 16 of each value apart.
    for (auto& p : points)
        if (p.HighBits)
            for (int k = 0; k < 6; ++k)
                if (p.HighBits & (1u << k)) p.Values[static_cast<std::size_t>(k)] += 65536.0;
    // Points that never received a time row still have Time 0 and are dropped before sorting.
    points.erase(std::remove_if(points.begin(), points.end(), [](const TProfilePoint& p) { return p.Time == 0; }), points.end());
    // The sort is stable, so points with equal times keep the order in which their first rows
    // arrived.
    std::stable_sort(points.begin(), points.end(), [](const TProfilePoint& a, const TProfilePoint& b) { return a.Time < b.Time; });
    return points;
}

// Turns the points into a table with one heading row, one row per point, chart labels and one
// value list per series. The group chosen by the meter version decides the columns and series.
TProfileReport BuildProfileReport(const TCounterStat& counter, const std::vector<TProfilePoint>& points, TProfileKind kind) {
    TProfileReport r;
    TReportTable& t = r.Table;
    t.TabCaption = "Таблица";
    t.GridName = "StringGrid";
    t.FixedRows = 1;
    t.FixedCols = 0;
    const int group = MeterVersion(counter.VersionID).ProfileGroup;

    // A column: a value with decimals, a whole (optionally negated) value, or a coefficient.
    enum class TCol { Value, Whole, KoefU, KoefI };
    // Value prints with Decimals, Whole prints the truncated value (negated when Negate is set),
    // and KoefU or KoefI prints that coefficient.
    struct TColumn {
        std::string Heading;
        TCol Kind = TCol::Value;
        std::size_t V = 0;
        int Decimals = 0;
        bool Negate = false;
    };
    std::vector<TColumn> cols;
    auto valueCol = [&cols](std::string heading, std::size_t v, int decimals) {
        cols.push_back({std::move(heading), TCol::Value, v, decimals, false});
    };
    auto text = [](const TColumn& c, const TProfilePoint& p) -> std::string {
        switch (c.Kind) {
            case TCol::Value: return Fixed(p.Values[c.V], c.Decimals);
            case TCol::Whole: return Whole(c.Negate ? -p.Values[c.V] : p.Values[c.V]);
            case TCol::KoefU: return std::to_string(p.KoefU);
            case TCol::KoefI: return std::to_string(p.KoefI);
        }
        return {};
    };
    // Adds a chart series and returns v, so seriesValues[s] records which Values entry feeds
    // r.Series[s]. The two vectors stay parallel.
    auto series = [&r](int index, std::string title, std::size_t v) {
        r.Series.push_back({index, std::move(title), {}});
        return v;
    };
    std::vector<std::size_t> seriesValues;
    switch (group) {
        // Groups 1, 3 and 4 all store their single value in Values[0], so they share one column
        // and one series.
        case 1: case 3: case 4:
            valueCol("Энергия, Вт*ч", 0, 2);
            r.AxisTitle = "Энергия, Вт*ч";
            seriesValues.push_back(series(0, "Активная энергия", 0));
            r.LegendVisible = false;
            break;
        case 2:
            valueCol("Акт.энергия, Вт*ч", 0, 2);
            valueCol("Реакт.энергия, Вар*ч", 2, 2);
            r.AxisTitle = "Энергия, Вт*ч (Вар*ч)";
            seriesValues.push_back(series(0, "Активная энергия", 0));
            seriesValues.push_back(series(1, "Реактивная энергия", 2));
            r.LegendVisible = true;
            break;
        case 5: case 6: {
            // Groups 5 and 6 show the coefficients; group 6 never loads them, so its coefficient
            // columns show the point's defaults.
            cols.push_back({"Коэф-т трансформации по U", TCol::KoefU, 0, 0, false});
            cols.push_back({"Коэф-т трансформации по I", TCol::KoefI, 0, 0, false});
            static const char* const kHeadings[6] = {"Акт.энергия '+', Вт*ч", "Акт.энергия '-', Вт*ч",
                                                     "Реакт.энергия I квадрант, Вар*ч", "Реакт.энергия II квадрант, Вар*ч",
                                                     "Реакт.энергия III квадрант, Вар*ч", "Реакт.энергия IV квадрант, Вар*ч"};
            // Active minus energy reads as a negative quantity in the table.
            for (std::size_t k = 0; k < 6; ++k) cols.push_back({kHeadings[k], TCol::Whole, k, 0, k == 1});
            r.AxisTitle = "Энергия, Вт*ч (Вар*ч)";
            for (int k = 0; k < 6; ++k) seriesValues.push_back(series(k, kSixTitles[k], static_cast<std::size_t>(k)));
            r.LegendVisible = true;
            break;
        }
        case 7:
            // Group 7's first column stays fixed while the wide table scrolls.
            t.FixedCols = 1;
            r.LegendVisible = true;
            if (kind == TProfileKind::Current) {
                static const char* const kCurrent[3] = {"Ток, Фаза А", "Ток, Фаза B", "Ток, Фаза C"};
                for (std::size_t k = 0; k < 3; ++k) {
                    valueCol(kCurrent[k], k, 3);
                    seriesValues.push_back(series(static_cast<int>(k), kCurrent[k], k));
                }
                r.AxisTitle = "Ток";
            } else {
                static const char* const kPhase[4] = {"Фаза А", "Фаза B", "Фаза C", "Всего"};
                static const char* const kKinds[6][2] = {{"Акт.энергия '+', ", ", Вт*ч"},
                                                         {"Акт.энергия '-', ", ", Вт*ч"},
                                                         {"Реакт.энергия I квадрант, ", ", Вар*ч"},
                                                         {"Реакт.энергия II квадрант, ", ", Вар*ч"},
                                                         {"Реакт.энергия III квадрант, ", ", Вар*ч"},
                                                         {"Реакт.энергия IV квадрант, ", ", Вар*ч"}};
                for (std::size_t ph = 0; ph < 4; ++ph)
                    for (std::size_t k = 0; k < 6; ++k)
                        valueCol(std::string(kKinds[k][0]) + kPhase[ph] + kKinds[k][1], 6 * ph + k, 3);
                // The kind's number, capped at 3, picks one block of six values for the chart. For
                // example, number 2 charts Values[12..17]. The table always shows all 24 columns.
                const std::size_t g = std::min<std::size_t>(static_cast<std::size_t>(kind), 3);
                for (std::size_t k = 0; k < 6; ++k) seriesValues.push_back(series(static_cast<int>(k), kSixTitles[k], 6 * g + k));
                r.AxisTitle = "Энергия, Вт*ч (Вар*ч)";
            }
            break;
        default: break;
    }

    // Row number and date come before the group's columns; every column starts 150 wide.
    std::vector<std::string> heading = {"№ п/п", "Дата"};
    for (const auto& c : cols) heading.push_back(c.Heading);
    t.ColWidths.assign(heading.size(), 150);
    t.Cells.reserve(points.size() + 1);
    t.Cells.push_back(std::move(heading));
    // Group 0 produces only the heading row, with no labels or series.
    if (group == 0) return r;
    r.Labels.reserve(points.size());
    for (auto& s : r.Series) s.Values.reserve(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        const TProfilePoint& p = points[k];
        std::vector<std::string> row;
        row.reserve(cols.size() + 2);
        // Rows are numbered from 0.
        row.push_back(std::to_string(k));
        row.push_back(FormatDateTimeText(p.Time));
        for (const auto& c : cols) row.push_back(text(c, p));
        // The chart label is the same date text as the table row.
        r.Labels.push_back(row[1]);
        t.Cells.push_back(std::move(row));
        // Each series takes its chosen Values entry from every point, so series lengths equal the
        // number of points.
        for (std::size_t s = 0; s < r.Series.size(); ++s) r.Series[s].Values.push_back(p.Values[seriesValues[s]]);
    }
    return r;
}

// Loads the points for the date range and kind, then builds the report from them.
TProfileReport BuildProfileReport(TDatabase& db, const TCounterStat& counter, TDateTime from, TDateTime to, TProfileKind kind) {
    return BuildProfileReport(counter, LoadProfilePoints(db, counter, from, to, kind), kind);
}
