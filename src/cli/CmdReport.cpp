// report: the statistics report and the load profile of a meter, built by the same
// core builders as the report windows, printed grid by grid.
#include "Cli.h"
#include "CliReports.h"
#include "CliSessions.h"

#include "model/ValueText.h"
#include "reports/PrintPages.h"
#include "reports/ProfileReport.h"
#include "reports/StatReport.h"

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

// "График:" of `report profile --kind`: the window's names or a short alias.
std::optional<TProfileKind> ProfileKindOption(const std::string& text) {
    static const std::pair<const char*, TProfileKind> aliases[] = {
        {"a", TProfileKind::PhaseA}, {"b", TProfileKind::PhaseB}, {"c", TProfileKind::PhaseC},
        {"all", TProfileKind::AllPhases}, {"current", TProfileKind::Current}};
    std::optional<TProfileKind> kind;
    const auto& names = ProfileKindNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (text == names[i]) kind = static_cast<TProfileKind>(i);
    for (const auto& [alias, value] : aliases)
        if (text == alias) kind = value;
    return kind;
}

std::optional<std::string> KindForm(const std::string& option, const std::string& value) {
    if (ProfileKindOption(value)) return std::nullopt;
    return option + ": одно из a, b, c, all, current или \"Фаза А\" ... \"Ток\", а не «" + value + "»";
}

Grammar ReportGrammar() {
    const Opt pdf{"--pdf", form::Path(), false, false, false, true};
    return {{Variant{{{"stat"}}, {MeterOption(), {"--date", form::Date()}, pdf}},
             Variant{{{"profile"}}, {MeterOption(), {"--from", form::Date()}, {"--to", form::Date()}, {"--kind", KindForm}, pdf}}}};
}

// `report stat` and `report profile`: the meter and the options of the kind, then the
// builder that `export grid` uses too.
int RunReport(Context& ctx, const std::string& kind) {
    const bool stat = kind == "stat";
    if (int rc = Authorize(ctx, stat ? TAction::acStat : TAction::acPower); rc != kOk) return rc;
    std::optional<TCounterStat> counter;
    if (int rc = sessions::SelectMeter(ctx, counter); rc != kOk) return rc;
    ReportRequest request;
    request.Kind = kind;
    request.Meter = *counter;
    if (stat) {
        request.Date = TakeOption(ctx.Args, "--date");
    } else {
        request.From = TakeOption(ctx.Args, "--from");
        request.To = TakeOption(ctx.Args, "--to");
    }
    std::string error;
    const auto dates = ParseReportDates(request, DateQuotes::Straight, error);
    if (!dates) return Fail(kUsage, error);
    if (!stat) {
        if (auto k = TakeOption(ctx.Args, "--kind")) {
            const auto profile = ProfileKindOption(*k);
            if (!profile) return Fail(kUsage, "--kind: одно из a, b, c, all, current или \"Фаза А\" ... \"Ток\"");
            request.Profile = *profile;
        }
    }
    const auto pdf = TakeOption(ctx.Args, "--pdf");
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    const auto built = BuildReport(request, *dates, error);
    if (!built) return Fail(kFailed, error);
    if (stat) {
        if (pdf) return WritePdf(*pdf, StatPrintPages(built->Report, MeterLabel(*counter), FormatDateText(built->Day)));
        for (const auto& t : built->Report.Tables)
            if (t.Visible) PrintTable(t);
    } else {
        if (pdf) return WritePdf(*pdf, ProfileTablePrintPages(*built->Profile, MeterLabel(*counter)));
        PrintTable(built->Profile->Table);
    }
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
                       if (what == "stat" || what == "profile") return RunReport(ctx, what);
                       return Fail(kUsage, "Нужно: report stat|profile, а не " + what);
                   },
                   {}, ReportGrammar()});
