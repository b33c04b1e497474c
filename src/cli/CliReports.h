#pragma once
// The report tables of olmar-cli: one path from the options of `report` and
// `export grid` to the report builders, so the date handling and the choice of the
// read date exist once and the builders plug in at one place.

#include "model/ValueText.h"
#include "reports/ProfileReport.h"
#include "reports/ReportTable.h"
#include "sessions/Task.h"

#include <optional>
#include <string>

namespace cli {

struct ReportRequest {
    std::string Kind;  // "stat", "profile" or "params"
    TCounterStat Meter;
    std::optional<std::string> Date;  // --date (stat)
    std::optional<std::string> From;  // --from (profile)
    std::optional<std::string> To;    // --to (profile)
    TProfileKind Profile = TProfileKind::PhaseA;  // "График:" of a profile
};

// The dates of a request's options; absent options stay empty.
struct ReportDates {
    std::optional<TDateTime> Date;
    std::optional<TDateTime> From;
    std::optional<TDateTime> To;
};

// How a date that is not one is quoted in the message: `report` has always written
// "...", `export grid` «...»; scripts may match either, so both stay as they were.
enum class DateQuotes { Straight, Guillemets };

// Reads the date options the request's kind uses (stat: --date, profile: --from and
// --to, params: none); nullopt with `error` (Russian) for one that is not a date.
std::optional<ReportDates> ParseReportDates(const ReportRequest& request, DateQuotes quotes, std::string& error);

struct BuiltReport {
    TReport Report;
    TDateTime Day = 0;                      // stat: the read date shown
    std::optional<TProfileReport> Profile;  // profile: the report whose table is Report's grid
};

// The report's tables, or nullopt with `error` (Russian) when the meter has no such
// data. Without a date the newest read date is taken.
std::optional<BuiltReport> BuildReport(const ReportRequest& request, const ReportDates& dates, std::string& error);

}  // namespace cli
