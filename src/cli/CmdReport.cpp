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
    // The text is split at each '\r' and each non-empty piece is appended after "; ", so "A\rB"
    // becomes "A; B" and "A\r\rB" also becomes "A; B".
    std::string out;
    std::size_t start = 0;
    while (start < cell.size()) {
        std::size_t end = cell.find('\r', start);
        if (end == std::string::npos) end = cell.size();
        std::string piece = cell.substr(start, end - start);
        // Tabs and newlines inside a piece turn into spaces so that a cell can neither start a new
        // column nor break the TSV line.
        for (char& ch : piece)
            if (ch == '\t' || ch == '\n') ch = ' ';
        if (!piece.empty()) out += (out.empty() ? "" : "; ") + piece;
        start = end + 1;
    }
    return out;
}

void PrintTable(const TReportTable& t) {
    // Each block opens with a header line of the form "# " + tab caption + TAB + grid name; the
    // rows follow with cells separated by TAB.
    std::cout << "# " << t.TabCaption << "\t" << t.GridName << "\n";
    for (const auto& row : t.Cells) {
        for (std::size_t c = 0; c < row.size(); ++c) std::cout << (c ? "\t" : "") << CellText(row[c]);
        std::cout << "\n";
    }
}

int WritePdf(const std::string& path, const TPrintDocument& doc) {
#ifdef OLMAR_HAVE_PRINT
    std::string error;
    // The page count goes to stderr, which keeps stdout free of anything except report data.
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
    // Window names are matched first. Index i is cast straight to TProfileKind, so
    // ProfileKindNames must list the names in the enum's order. Aliases are checked afterwards,
    // and any text that matches nothing leaves nullopt.
    std::optional<TProfileKind> kind;
    const auto& names = ProfileKindNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (text == names[i]) kind = static_cast<TProfileKind>(i);
    for (const auto& [alias, value] : aliases)
        if (text == alias) kind = value;
    return kind;
}

std::optional<std::string> KindForm(const std::string& option, const std::string& value) {
    // This is the grammar's check for `--kind`: it returns no message when ProfileKindOption
    // accepts the value, and otherwise a message that quotes the rejected value.
    if (ProfileKindOption(value)) return std::nullopt;
    return option + ": одно из a, b, c, all, current или \"Фаза А\" ... \"Ток\", а не «" + value + "»";
}

Grammar ReportGrammar() {
    const Opt pdf{"--pdf", form::Path(), false, false, false, true};
    // The stat variant accepts `--date` and the profile variant accepts `--from`/`--to`/`--kind`.
    // Both share the meter option and `--pdf`.
    return {{Variant{{{"stat"}}, {MeterOption(), {"--date", form::Date()}, pdf}},
             Variant{{{"profile"}}, {MeterOption(), {"--from", form::Date()}, {"--to", form::Date()}, {"--kind", KindForm}, pdf}}}};
}

// `report stat` and `report profile`: the meter and the options of the kind, then the
// builder that `export grid` uses too.
int RunReport(Context& ctx, const std::string& kind) {
    const bool stat = kind == "stat";
    // The two kinds are guarded by different actions: acStat for stat and acPower for profile.
    if (int rc = Authorize(ctx, stat ? TAction::acStat : TAction::acPower); rc != kOk) return rc;
    std::optional<TCounterStat> counter;
    if (int rc = sessions::SelectMeter(ctx, counter); rc != kOk) return rc;
    ReportRequest request;
    request.Kind = kind;
    request.Meter = *counter;
    // Only the date options of the chosen kind are taken out of Args. An option that belongs to
    // the other kind, such as `--kind` given with stat, stays in Args and is later reported as a
    // stray parameter.
    if (stat) {
        request.Date = TakeOption(ctx.Args, "--date");
    } else {
        request.From = TakeOption(ctx.Args, "--from");
        request.To = TakeOption(ctx.Args, "--to");
    }
    std::string error;
    // The dates must be parsed before `--kind` is read, because a date error takes priority and
    // returns kUsage first.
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
    // Every option this kind knows has been removed by now, so anything left over is a usage
    // error. This check happens before any report is built.
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    const auto built = BuildReport(request, *dates, error);
    if (!built) return Fail(kFailed, error);
    if (stat) {
        // With `--pdf` the function returns right after writing the file, so nothing is printed to
        // stdout.
        if (pdf) return WritePdf(*pdf, StatPrintPages(built->Report, MeterLabel(*counter), FormatDateText(built->Day)));
        // Only tables marked Visible are printed, in the order the builder returned them.
        for (const auto& t : built->Report.Tables)
            if (t.Visible) PrintTable(t);
    } else {
        // The profile prints a single table, and the PDF for a profile holds that same table only.
        if (pdf) return WritePdf(*pdf, ProfileTablePrintPages(*built->Profile, MeterLabel(*counter)));
        PrintTable(built->Profile->Table);
    }
    return kOk;
}

}  // namespace

OLMAR_CLI_COMMAND({"report", "статистика или график нагрузки счетчика по сохраненным значениям",
                   "olmar-cli --user ИМЯ --password ПАРОЛЬ report stat --meter ID [--date ДД.ММ.ГГГГ] [--pdf ФАЙЛ]\n"
                   "olmar-cli --user ИМЯ --password ПАРОЛЬ report profile --meter ID [--from ДД.ММ.ГГГГ] [--to ДД.ММ.ГГГГ]\n"
                   "                                       [--kind a|b|c|all|current] [--pdf ФАЙЛ]\n"
                   "  stat: статистика за одну дату чтения (по умолчанию последнюю). profile: график нагрузки\n"
                   "  за даты чтения с --from по --to (по умолчанию за последнюю); у пофазных счетчиков\n"
                   "  \"График:\" выбирается параметром --kind. Каждая видимая таблица выводится блоком:\n"
                   "  строка \"# \" + заголовок вкладки + TAB + имя таблицы, затем ее строки, ячейки через TAB,\n"
                   "  строка 0 — строка заголовков (у текстовых таблиц ее нет). Строки многострочной\n"
                   "  ячейки соединяются через \"; \".\n"
                   "  --pdf ФАЙЛ вместо этого записывает печатную форму (страницы A4); для profile — таблицу.\n"
                   "  Код завершения 0, 1, если у счетчика нет таких данных, 2 при неверных параметрах.",
                   false, true, [](Context& ctx) {
                       // The first argument selects the report kind and is removed before
                       // RunReport, so RunReport sees only the options.
                       if (ctx.Args.empty()) return Fail(kUsage, "Нужно: report stat|profile --meter ID");
                       const std::string what = ctx.Args.front();
                       ctx.Args.erase(ctx.Args.begin());
                       if (what == "stat" || what == "profile") return RunReport(ctx, what);
                       return Fail(kUsage, "Нужно: report stat|profile, а не " + what);
                   },
                   {}, ReportGrammar()});
