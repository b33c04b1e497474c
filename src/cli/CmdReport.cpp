// report: the statistics report and the load profile of a meter, built by the same
// core builders as the report windows, printed grid by grid.
#include "Cli.h"
#include "CliSessions.h"

#include "db/DataBaseModule.h"
#include "model/ValueText.h"
#include "reports/PrintPages.h"
#include "reports/ProfileReport.h"
#include "reports/StatReport.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"

#include <algorithm>

#ifdef OLMAR_HAVE_PRINT
#include "print/PageRender.h"
#endif
#include <iostream>

namespace {
using namespace cli;

// A cell on one TSV line: the lines of a multi-line cell joined by "; ".
std::string CellText(const std::string& cell) {
    std::string out;
    std::size_t start = 0;
    while (start < cell.size()) {
        std::size_t end = cell.find('\r', start);
        if (end == std::string::npos) end = cell.size();
        std::string piece = cell.substr(start, end - start);
        for (char& ch : piece)
            if (ch == '\t' || ch == '\n') ch = ' ';
        if (!piece.empty()) out += (out.empty() ? "" : "; ") + piece;
        start = end + 1;
    }
    return out;
}

void PrintTable(const TReportTable& t) {
    std::cout << "# " << t.TabCaption << "\t" << t.GridName << "\n";
    for (const auto& row : t.Cells) {
        for (std::size_t c = 0; c < row.size(); ++c) std::cout << (c ? "\t" : "") << CellText(row[c]);
        std::cout << "\n";
    }
}

std::optional<TDateTime> DateOption(Context& ctx, const std::string& name, int& rc) {
    auto text = TakeOption(ctx.Args, name);
    if (!text) return std::nullopt;
    auto d = codec::ParseDateText(*text);
    if (!d) rc = Fail(kUsage, name + ": нужна дата ДД.ММ.ГГГГ, а не \"" + *text + "\"");
    return d;
}

int WritePdf(const std::string& path, const TPrintDocument& doc) {
#ifdef OLMAR_HAVE_PRINT
    std::string error;
    if (!PrintToPdf(doc, path, error)) return Fail(kFailed, "Не удалось напечатать в файл " + path + ": " + error);
    std::cerr << "Страниц: " << doc.Pages.size() << ", файл " << path << "\n";
    return kOk;
#else
    (void)path;
    (void)doc;
    return Fail(kFailed, "Печать в PDF в этой сборке недоступна");
#endif
}

int RunStat(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acStat); rc != kOk) return rc;
    std::optional<TCounterStat> counter;
    if (int rc = sessions::SelectMeter(ctx, counter); rc != kOk) return rc;
    int rc = kOk;
    const auto date = DateOption(ctx, "--date", rc);
    if (rc != kOk) return rc;
    const auto pdf = TakeOption(ctx.Args, "--pdf");
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    TDatabase& db = DataBaseModule->Db();
    const auto dates = StatReadDates(db, counter->CounterID);
    if (dates.empty()) return Fail(kFailed, "Нет данных статистики счетчика " + counter->CounterName);
    TDateTime day = dates.back();
    if (date) {
        if (std::find(dates.begin(), dates.end(), *date) == dates.end())
            return Fail(kFailed, "Нет данных статистики за " + FormatDateText(*date));
        day = *date;
    }
    TStatOptions options;
    options.UseTransformationKoefs = Configuration && Configuration->UseTransformationKoefs;
    const TReport report = BuildStatReport(db, *counter, day, options);
    if (pdf) return WritePdf(*pdf, StatPrintPages(report, MeterLabel(*counter), FormatDateText(day)));
    for (const auto& t : report.Tables)
        if (t.Visible) PrintTable(t);
    return kOk;
}

int RunProfile(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acPower); rc != kOk) return rc;
    std::optional<TCounterStat> counter;
    if (int rc = sessions::SelectMeter(ctx, counter); rc != kOk) return rc;
    int rc = kOk;
    const auto from = DateOption(ctx, "--from", rc);
    if (rc != kOk) return rc;
    const auto to = DateOption(ctx, "--to", rc);
    if (rc != kOk) return rc;
    TProfileKind kind = TProfileKind::PhaseA;
    if (auto k = TakeOption(ctx.Args, "--kind")) {
        static const std::pair<const char*, TProfileKind> aliases[] = {
            {"a", TProfileKind::PhaseA}, {"b", TProfileKind::PhaseB}, {"c", TProfileKind::PhaseC},
            {"all", TProfileKind::AllPhases}, {"current", TProfileKind::Current}};
        bool found = false;
        const auto& names = ProfileKindNames();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (*k == names[i]) kind = static_cast<TProfileKind>(i), found = true;
        for (const auto& [alias, value] : aliases)
            if (*k == alias) kind = value, found = true;
        if (!found) return Fail(kUsage, "--kind: одно из a, b, c, all, current или \"Фаза А\" ... \"Ток\"");
    }
    const auto pdf = TakeOption(ctx.Args, "--pdf");
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    TDatabase& db = DataBaseModule->Db();
    const auto dates = ProfileReadDates(db, counter->CounterID);
    if (dates.empty()) return Fail(kFailed, "Нет данных графика нагрузки счетчика " + counter->CounterName);
    const TProfileReport report = BuildProfileReport(db, *counter, from.value_or(dates.back()), to.value_or(dates.back()), kind);
    if (pdf) return WritePdf(*pdf, ProfileTablePrintPages(report, MeterLabel(*counter)));
    PrintTable(report.Table);
    return kOk;
}

}  // namespace

OLMAR_CLI_COMMAND({"report", "statistics report or load profile of a meter from the stored values",
                   "olmar-cli --user NAME --password TEXT report stat --meter ID [--date DD.MM.YYYY] [--pdf FILE]\n"
                   "olmar-cli --user NAME --password TEXT report profile --meter ID [--from DD.MM.YYYY] [--to DD.MM.YYYY]\n"
                   "                                     [--kind a|b|c|all|current] [--pdf FILE]\n"
                   "  stat: the statistics of one read date (default: the newest). profile: the load profile\n"
                   "  of the read dates from..to (default: the newest), \"График:\" chosen by --kind for the\n"
                   "  per-phase meters. Every visible grid is a block: a line \"# \" + tab caption + TAB +\n"
                   "  grid name, then its rows, cells separated by TAB, row 0 the heading row (memo grids\n"
                   "  have no heading). Lines of a multi-line cell are joined by \"; \".\n"
                   "  --pdf FILE writes the printout (A4 pages) instead; for profile, the table.\n"
                   "  Exit status 0, 1 when the meter has no such data, 2 on bad options.",
                   false, true, [](Context& ctx) {
                       if (ctx.Args.empty()) return Fail(kUsage, "Нужно: report stat|profile --meter ID");
                       const std::string what = ctx.Args.front();
                       ctx.Args.erase(ctx.Args.begin());
                       if (what == "stat") return RunStat(ctx);
                       if (what == "profile") return RunProfile(ctx);
                       return Fail(kUsage, "Нужно: report stat|profile, а не " + what);
                   }});
