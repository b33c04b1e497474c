/*
 * Turns a report request into the dates it names and then into a report built by the report
 * windows' own builders. ParseReportDates comes first: "stat" reads --date, "profile" reads --from
 * and --to, and every other kind gets no dates. BuildReport then checks the chosen day against the
 * dates stored for the meter, or falls back to the last one. Both return nullopt and fill `error`
 * with a Russian message when they cannot go on.
 */
#include "CliReports.h"

#include "db/DataBaseModule.h"
#include "editor/ParamEditor.h"
#include "reports/StatReport.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"

#include <algorithm>

namespace cli {

namespace {

// An absent option gives nullopt and leaves error untouched, while an unparsable one gives nullopt
// with error set. Only error tells the caller which case occurred. The quotes around the bad text
// follow `quotes`.
std::optional<TDateTime> Day(const std::optional<std::string>& text, const char* option, DateQuotes quotes,
                             std::string& error) {
    if (!text) return std::nullopt;
    const auto d = codec::ParseDateText(*text);
    if (!d) {
        const bool straight = quotes == DateQuotes::Straight;
        error = std::string(option) + ": нужна дата ДД.ММ.ГГГГ, а не " + (straight ? "\"" : "«") + *text +
                (straight ? "\"" : "»");
    }
    return d;
}

}  // namespace

std::optional<ReportDates> ParseReportDates(const ReportRequest& request, DateQuotes quotes, std::string& error) {
    error.clear();
    ReportDates dates;
    if (request.Kind == "stat") {
        dates.Date = Day(request.Date, "--date", quotes, error);
    } else if (request.Kind == "profile") {
        dates.From = Day(request.From, "--from", quotes, error);
        // --to is parsed only when --from was fine, so the error names the first bad option.
        if (error.empty()) dates.To = Day(request.To, "--to", quotes, error);
    }
    if (!error.empty()) return std::nullopt;
    return dates;
}

// The same builders as the report windows, so the terminal and a workbook hold
// exactly the cells the engineer sees.
std::optional<BuiltReport> BuildReport(const ReportRequest& request, const ReportDates& dates, std::string& error) {
    error.clear();
    if (!DataBaseModule) {
        error = "База данных не открыта";
        return std::nullopt;
    }
    TDatabase& db = DataBaseModule->Db();
    const TCounterStat& counter = request.Meter;
    BuiltReport built;
    if (request.Kind == "stat") {
        // The default day is the last date in the read list. A --date must be one of the listed
        // dates.
        const auto read = StatReadDates(db, counter.CounterID);
        if (read.empty()) {
            error = "Нет данных статистики счетчика " + counter.CounterName;
            return std::nullopt;
        }
        built.Day = read.back();
        if (dates.Date) {
            if (std::find(read.begin(), read.end(), *dates.Date) == read.end()) {
                error = "Нет данных статистики за " + FormatDateText(*dates.Date);
                return std::nullopt;
            }
            built.Day = *dates.Date;
        }
        TStatOptions options;
        // Transformation coefficients apply only when a Configuration exists and enables them.
        options.UseTransformationKoefs = Configuration && Configuration->UseTransformationKoefs;
        built.Report = BuildStatReport(db, counter, built.Day, options);
        return built;
    }
    if (request.Kind == "profile") {
        const auto read = ProfileReadDates(db, counter.CounterID);
        if (read.empty()) {
            error = "Нет данных графика нагрузки счетчика " + counter.CounterName;
            return std::nullopt;
        }
        // A missing --from or --to falls back to the last read date, so no dates give a one-day
        // profile. These dates are not checked against the list.
        built.Profile = BuildProfileReport(db, counter, dates.From.value_or(read.back()),
                                           dates.To.value_or(read.back()), request.Profile);
        // The profile table is also added to Report.Tables, so code that prints only Report shows
        // it too.
        built.Report.Tables.push_back(built.Profile->Table);
        return built;
    }
    if (request.Kind == "params") {
        editor::TCounterParamEditor editor;
        editor.SetCounter(db, counter);
        built.Report = editor.BuildReport();
        return built;
    }
    // Reached by any kind other than stat, profile or params.
    error = "Неизвестный отчет: " + request.Kind + " (stat, profile или params)";
    return std::nullopt;
}

}  // namespace cli
