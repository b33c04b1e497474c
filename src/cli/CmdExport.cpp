// export: a report's grids into a workbook, a meter's readings into the Vetrel file.
#include "Cli.h"
#include "CliReports.h"

#include "admin/CounterRegistry.h"
#include "db/DataBaseModule.h"
#include "export/GridExport.h"
#include "export/Vetrel.h"
#include "export/Workbook.h"
#include "model/ValueText.h"
#include "shell/ProgramHome.h"

#include <filesystem>
#include <iostream>

namespace {
using namespace cli;

// Printed after "Использование:" when export is given no subcommand, and also registered as the
// command's help text.
const char* const kHelp =
    "olmar-cli --user ИМЯ --password ПАРОЛЬ export grid --report stat|profile|params --meter ID --file F.xlsx\n"
    "          [--date ДД.ММ.ГГГГ | --from ДД.ММ.ГГГГ --to ДД.ММ.ГГГГ] [--yes]\n"
    "olmar-cli --user ИМЯ --password ПАРОЛЬ export vetrel --meter ID --from ДД.ММ.ГГГГ --to ДД.ММ.ГГГГ\n"
    "          [--tariffs N] [--ratio N]\n"
    "  grid    записывает каждую видимую таблицу отчета листом книги F.xlsx. Если F.xlsx уже есть,\n"
    "          ее листы заполняются на месте (начиная с последнего), а результат записывается рядом\n"
    "          как _F.xlsx; сам F.xlsx не меняется. Замена существующего файла требует --yes.\n"
    "          Выводит путь записанного файла. Нужны права на этот отчет.\n"
    "  vetrel  записывает файл для Vetrel, <ZNumber>.txt в домашней папке программы (заменяя прежний):\n"
    "          последние показания энергии первых N тарифов (--tariffs, по умолчанию 0), последние\n"
    "          суммарные показания, те и другие умноженные на коэффициент трансформации (--ratio,\n"
    "          по умолчанию 1), и точки графика нагрузки с --from по --to включительно.\n"
    "          Выводит путь записанного файла.";

// Accepts an optional leading minus followed only by decimal digits: no plus sign, no spaces, no
// empty digit run. The text may be at most ten characters, so the int64 accumulator cannot
// overflow before the int32 range check. For example, "12" gives 12, "-" and "1x" give nullopt,
// and "9999999999" fits in ten characters but exceeds INT32_MAX and is refused.
std::optional<std::int32_t> Integer(const std::string& text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::int64_t v = 0;
    std::size_t i = text[0] == '-' ? 1 : 0;
    // A lone "-" has no digits and is refused here rather than read as zero.
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    if (text[0] == '-') v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// Takes --meter out of the arguments and looks the meter up. On failure rc receives the exit code
// and nullopt is returned, so callers only need to return rc. A missing option is a usage error. A
// number that does not parse, or names no meter, is reported as not found with kFailed; --meter
// abc is an example.
std::optional<TCounterRow> Meter(Context& ctx, int& rc) {
    const auto text = TakeOption(ctx.Args, "--meter");
    if (!text) {
        rc = Fail(kUsage, "Укажите счетчик: --meter ID (olmar-cli meter list)");
        return std::nullopt;
    }
    const auto id = ParseCounterNumber(*text);
    auto row = id ? FindCounter(DataBaseModule->Db(), *id) : std::nullopt;
    if (!row) rc = Fail(kFailed, "Счетчик " + *text + " не найден");
    return row;
}

// The report word decides which right Authorize checks, so it is read first. The other options are
// taken before the leftover check, so anything still in Args counts as an unknown parameter.
int Grid(Context& ctx) {
    const auto kind = TakeOption(ctx.Args, "--report");
    TAction action = TAction::acStat;
    if (!kind) return Fail(kUsage, "Укажите отчет: --report stat|profile|params");
    // stat keeps the acStat default, profile and params map to their own actions, and any other
    // word is a usage error.
    if (*kind == "profile") action = TAction::acPower;
    else if (*kind == "params") action = TAction::acCounterParams;
    else if (*kind != "stat") return Fail(kUsage, "Неизвестный отчет: " + *kind + " (stat, profile или params)");
    if (int rc = Authorize(ctx, action); rc != kOk) return rc;
    ReportRequest request;
    request.Kind = *kind;
    request.Date = TakeOption(ctx.Args, "--date");
    request.From = TakeOption(ctx.Args, "--from");
    request.To = TakeOption(ctx.Args, "--to");
    const auto file = TakeOption(ctx.Args, "--file");
    const bool yes = TakeFlag(ctx.Args, "--yes");
    int rc = kOk;
    const auto meter = Meter(ctx, rc);
    if (!meter) return rc;
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    if (!file || file->empty()) return Fail(kUsage, "Укажите файл книги: --file F.xlsx");
    // A single date and a range are exclusive here; which of the two a given report accepts is
    // enforced by GridDates in the grammar.
    if (request.Date && (request.From || request.To)) return Fail(kUsage, "Укажите либо --date, либо --from и --to");
    request.Meter = TCounterStat(meter->CounterID, meter->CounterName, meter->ZNumber, meter->VersionInternalID,
                                 meter->VersionID);

    // Existence is checked on the file that will actually be written, which GridExportTarget
    // derives from --file. So --yes is demanded only when that target exists, not merely when
    // --file exists.
    const std::string target = GridExportTarget(*file);
    // With the error_code overload a failed existence check does not throw; it yields false and
    // counts as no file.
    std::error_code ec;
    if (std::filesystem::exists(target, ec) && !yes)
        return Fail(kUsage, "Файл " + target + " уже существует. Заменить? Подтвердите параметром --yes");
    std::string error;
    // Dates are parsed first, and the report is built only from parsed dates. Whichever step fails
    // fills error, which becomes the kFailed message.
    const auto dates = ParseReportDates(request, DateQuotes::Guillemets, error);
    const auto built = dates ? BuildReport(request, *dates, error) : std::nullopt;
    if (!built) return Fail(kFailed, error);
    // The status line goes to stderr, so stdout carries only the written path.
    if (!ctx.Job.Quiet) std::cerr << kExportStatusText << "\n";
    try {
        // ExportReportToWorkbook returns the path it wrote, and that path is printed. Any
        // exception while writing becomes a kFailed exit with its message.
        std::cout << ExportReportToWorkbook(built->Report, *file) << "\n";
    } catch (const std::exception& e) {
        return Fail(kFailed, e.what());
    }
    return kOk;
}

// Unlike Grid, the right is checked before any option is read, because only one action applies.
int Vetrel(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acExportToVetrel); rc != kOk) return rc;
    const auto from = TakeOption(ctx.Args, "--from");
    const auto to = TakeOption(ctx.Args, "--to");
    const auto tariffs = TakeOption(ctx.Args, "--tariffs");
    const auto ratio = TakeOption(ctx.Args, "--ratio");
    int rc = kOk;
    const auto meter = Meter(ctx, rc);
    if (!meter) return rc;
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    // Both load-profile days are required; neither has a default.
    if (!from || !to) return Fail(kUsage, "Укажите дни графика нагрузки: --from DD.MM.YYYY --to DD.MM.YYYY");
    TVetrelOptions o;
    // Both dates are parsed before either is checked, and the first bad one is reported.
    const auto f = codec::ParseDateText(*from);
    const auto t = codec::ParseDateText(*to);
    if (!f) return Fail(kUsage, "Неверная дата: " + *from);
    if (!t) return Fail(kUsage, "Неверная дата: " + *to);
    o.From = *f;
    o.To = *t;
    // An option that is left out keeps the value TVetrelOptions starts with.
    if (tariffs) {
        const auto n = Integer(*tariffs);
        if (!n) return Fail(kUsage, "Неверное количество тарифов: " + *tariffs);
        o.TariffCount = *n;
    }
    if (ratio) {
        const auto n = Integer(*ratio);
        if (!n) return Fail(kUsage, "Неверный коэффициент трансформации: " + *ratio);
        o.Ratio = *n;
    }
    try {
        // WriteVetrelFile writes under ProgramHome() and returns the path, which is printed. Any
        // exception becomes kFailed with its text.
        std::cout << WriteVetrelFile(DataBaseModule->Db(), meter->CounterID, meter->VersionID, meter->ZNumber, o,
                                     ProgramHome())
                  << "\n";
    } catch (const std::exception& e) {
        return Fail(kFailed, e.what());
    }
    // The completion message comes only after the path is printed, and not in quiet mode.
    if (!ctx.Job.Quiet) std::cerr << "Выполнено\n";
    return kOk;
}

// The dates a report takes: stat one read date (--date), profile a range (--from,
// --to), params none; a date the chosen report does not take is refused, not ignored.
std::optional<std::string> GridDates(const ParsedArgs& a) {
    // Returns the refusal text, or nullopt when the combination fits. For example, stat with --to
    // alone is refused, profile with --from and --to passes, and params with no date passes.
    const std::string report = a.Value("--report");
    const bool range = a.Has("--from") || a.Has("--to");
    if (report == "stat" && range) return "Отчет stat берет одну дату: --date ДД.ММ.ГГГГ (--from и --to — для profile)";
    if (report == "profile" && a.Has("--date"))
        return "Отчет profile берет дни --from ДД.ММ.ГГГГ и --to ДД.ММ.ГГГГ (--date — для stat)";
    if (report == "params" && (range || a.Has("--date"))) return "Отчет params не берет дат (--date, --from, --to)";
    return std::nullopt;
}

// Describes both subcommands for the shared option parser. grid.Rule adds the cross-option date
// check that a per-option form cannot express.
Grammar ExportGrammar() {
    Variant grid{{{"grid"}},
                 {{"--report", form::OneOf({"stat", "profile", "params"}, "Неизвестный отчет"), false, true},
                  MeterOption(),
                  {"--file", form::Path(), false, true, false, true},
                  {"--date", form::Date()},
                  {"--from", form::Date()},
                  {"--to", form::Date()},
                  YesFlag()}};
    grid.Rule = GridDates;
    Variant vetrel{{{"vetrel"}},
                   {MeterOption(),
                    {"--from", form::Date(), false, true},
                    {"--to", form::Date(), false, true},
                    {"--tariffs", form::Integer(INT32_MIN, INT32_MAX, "Неверное количество тарифов")},
                    {"--ratio", form::Integer(INT32_MIN, INT32_MAX, "Неверный коэффициент трансформации")}}};
    return {{grid, vetrel}};
}

// The subcommand word is removed before dispatch, so Grid and Vetrel see only options. An empty
// argument list prints the usage text.
int Run(Context& ctx) {
    if (ctx.Args.empty()) return Fail(kUsage, std::string("Использование:\n") + kHelp);
    const std::string sub = ctx.Args.front();
    ctx.Args.erase(ctx.Args.begin());
    if (sub == "grid") return Grid(ctx);
    if (sub == "vetrel") return Vetrel(ctx);
    return Fail(kUsage, "Неизвестная команда export " + sub + " (olmar-cli export --help)");
}
}  // namespace
OLMAR_CLI_COMMAND({"export", "таблицы отчета в книгу Excel, показания в файл для Vetrel", kHelp, false, true, Run, {},
                   ExportGrammar()});
