#include "CliReports.h"

#include "db/DataBaseModule.h"
#include "editor/ParamEditor.h"
#include "model/ValueText.h"
#include "reports/ProfileReport.h"
#include "reports/StatReport.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"

#include <algorithm>

namespace cli {

namespace {

std::optional<TDateTime> Day(const std::optional<std::string>& text, const char* option, std::string& error) {
    if (!text) return std::nullopt;
    const auto d = codec::ParseDateText(*text);
    if (!d) error = std::string(option) + ": нужна дата ДД.ММ.ГГГГ, а не «" + *text + "»";
    return d;
}

}  // namespace

// The same builders as the report windows and `olmar-cli report`, so a workbook holds
// exactly the cells the engineer sees.
std::optional<TReport> BuildReport(const ReportRequest& request, std::string& error) {
    if (!DataBaseModule) {
        error = "База данных не открыта";
        return std::nullopt;
    }
    TDatabase& db = DataBaseModule->Db();
    const TCounterRow& m = request.Meter;
    const TCounterStat counter(m.CounterID, m.CounterName, m.ZNumber, m.VersionInternalID, m.VersionID);
    error.clear();
    if (request.Kind == "stat") {
        const auto date = Day(request.Date, "--date", error);
        if (!error.empty()) return std::nullopt;
        const auto dates = StatReadDates(db, counter.CounterID);
        if (dates.empty()) {
            error = "Нет данных статистики счетчика " + counter.CounterName;
            return std::nullopt;
        }
        TDateTime day = dates.back();
        if (date) {
            if (std::find(dates.begin(), dates.end(), *date) == dates.end()) {
                error = "Нет данных статистики за " + FormatDateText(*date);
                return std::nullopt;
            }
            day = *date;
        }
        TStatOptions options;
        options.UseTransformationKoefs = Configuration && Configuration->UseTransformationKoefs;
        return BuildStatReport(db, counter, day, options);
    }
    if (request.Kind == "profile") {
        const auto from = Day(request.From, "--from", error);
        if (!error.empty()) return std::nullopt;
        const auto to = Day(request.To, "--to", error);
        if (!error.empty()) return std::nullopt;
        const auto dates = ProfileReadDates(db, counter.CounterID);
        if (dates.empty()) {
            error = "Нет данных графика нагрузки счетчика " + counter.CounterName;
            return std::nullopt;
        }
        TReport report;
        report.Tables.push_back(
            BuildProfileReport(db, counter, from.value_or(dates.back()), to.value_or(dates.back()), TProfileKind::PhaseA)
                .Table);
        return report;
    }
    if (request.Kind == "params") {
        editor::TCounterParamEditor editor;
        editor.SetCounter(db, counter);
        return editor.BuildReport();
    }
    error = "Неизвестный отчет: " + request.Kind + " (stat, profile или params)";
    return std::nullopt;
}

}  // namespace cli
