#pragma once
// The load profile report: the points that read sessions stored from the meter's
// profile areas over a range of read dates, as a table and as chart series.

#include "db/Database.h"
#include "reports/ReportTable.h"
#include "sessions/Task.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The items of "График:"; only the per-phase meters distinguish them.
enum class TProfileKind : int { PhaseA = 0, PhaseB, PhaseC, AllPhases, Current };
// "Фаза А", "Фаза B", "Фаза C", "Всего по всем фазам", "Ток".
const std::vector<std::string>& ProfileKindNames();

struct TProfilePoint {
    TDateTime Time = 0;            // end of the interval
    std::int32_t KoefU = 0;        // transformation coefficients stored with the point
    std::int32_t KoefI = 0;
    std::uint8_t HighBits = 0;     // bit k: bit 16 of value k
    std::array<double, 24> Values{};
};

struct TProfileSeries {
    int Index = 0;                 // 0..5: Series1..Series6 (their design colours)
    std::string Title;
    std::vector<double> Values;    // one bar per point
};

struct TProfileReport {
    TReportTable Table;            // "Таблица": "№ п/п", "Дата", value columns
    std::string AxisTitle;         // left axis
    bool LegendVisible = false;
    std::vector<TProfileSeries> Series;  // the active series only
    std::vector<std::string> Labels;     // bar labels: the point's date-time
};

// Read dates of the meter's profile areas, ascending.
std::vector<TDateTime> ProfileReadDates(TDatabase& db, std::int32_t counterID);

// The stored points of read dates from..to (inclusive), grouped by record and read
// date, ordered by time; points with zero time are dropped. `kind` chooses energy or
// current for the per-phase meters. Empty for a version without a profile.
std::vector<TProfilePoint> LoadProfilePoints(TDatabase& db, const TCounterStat& counter, TDateTime from, TDateTime to,
                                             TProfileKind kind = TProfileKind::PhaseA);

// Table and series of those points.
TProfileReport BuildProfileReport(const TCounterStat& counter, const std::vector<TProfilePoint>& points,
                                  TProfileKind kind = TProfileKind::PhaseA);
TProfileReport BuildProfileReport(TDatabase& db, const TCounterStat& counter, TDateTime from, TDateTime to,
                                  TProfileKind kind = TProfileKind::PhaseA);
