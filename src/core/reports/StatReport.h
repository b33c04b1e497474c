#pragma once
// The statistics report of one meter and one read date: every grid of the report
// window, laid out by the meter's report group from the dictionary and filled from
// the meter's value table. Nothing is read from the meter and nothing is written.

#include "db/Database.h"
#include "reports/ReportTable.h"
#include "sessions/Task.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The grids in tab order. A memo is a grid with one column and no heading row.
enum class TStatGrid : int {
    Energy,              // "Энергия" EnergyStringGrid
    CommonMemo,          // "Энергия" memo below it
    EnergyTotal,         // "Энергия всего" SGrid1
    DayPower,            // "Мощность" DayPowerStringGrid
    MonPower,            // "Мощность" MonPowerStringGrid
    Counters,            // "Служебная информация"
    Connector,           // "Контактор" / "Включения-Отключения"
    Cards,               // "Карты"
    Koefs,               // "Изменения коэф-в трансф-и" KoefsStringGrid
    Opto,                // same tab, OptoStringGrid
    PowerTax,            // "Макс.ср.мощность" PowerTaxGrid
    MidPowerMemo,        // same tab, memo
    DateChange,          // "История изменения даты"
    IncorrectOn,         // "История неправильных включений"
    EnergyPeriod,        // "Энергия на расчётный период"
    MaxPowerForPickTarif,// "Мощность по тарифу пикового потребления"
    EnergyPowerPeriod,   // "Энергия и макс. мощность по тарифам", top
    EnergyPowerPeriod2,  // same tab, bottom
    Count
};

inline constexpr int kStatGridCount = static_cast<int>(TStatGrid::Count);

struct TStatOptions {
    bool UseTransformationKoefs = false;  // ini switch: version 33 scales by its stored coefficients
};

// Read dates of the meter's statistics areas, ascending (days). Empty when the meter
// has no value table or stored nothing of those areas.
std::vector<TDateTime> StatReadDates(TDatabase& db, std::int32_t counterID);
// The read dates of the meter's values that lie in areas whose StatReset is
// `statReset` ("1" statistics, "2" load profile), oldest first.
std::vector<TDateTime> ReadDatesOfAreas(TDatabase& db, std::int32_t counterID, const std::string& statReset);

// The report for one read date: all kStatGridCount grids in TStatGrid order, hidden
// ones with Visible off. A version without a report group gets the cleared grids.
// Throws TDatabaseError only when the dictionary itself cannot be read; a missing
// value table gives the empty layout.
TReport BuildStatReport(TDatabase& db, const TCounterStat& counter, TDateTime readDate, const TStatOptions& options = {});

// The meter label of the report windows: "Номер: " + ZNumber + " - " + CounterName.
std::string MeterLabel(const TCounterStat& counter);

// Lines of a state byte by version, each followed by "\r".
std::string StateText(std::int32_t versionID, std::int64_t state);

// "Январь" ... "Декабрь" for 1..12; "" outside.
const std::string& MonthName(std::int64_t month);

// The day, a space and the time with seconds ("05.03.2024 07:05:00"); "" for 0.
std::string FullDateTimeText(TDateTime value);

// Newest first by the date-time text of column `col`, over the data rows up to the
// first row whose cell is empty or no date-time (the rest keeps its order).
void SortRowsByDateDescending(TReportTable& table, int col);

// Tab-separated copy of a selection: for every row a line of the row number, a tab,
// then every cell of columns [col0, col1] each followed by a tab, and "\r\n".
std::string SelectionText(const TReportTable& table, int row0, int col0, int row1, int col1);
