// import paradox: an old office's database folder (Paradox tables) into the database.
#include "Cli.h"
#include "Tsv.h"

#include "db/DataBaseModule.h"
#include "import/ParadoxImport.h"
#include "shell/Globals.h"

#include <iostream>

namespace {
const char* const kHelp =
    "olmar-cli --user SYSDBA --password ПАРОЛЬ import paradox --from ПАПКА [--dry-run] [--yes]\n"
    "  Импортирует папку базы данных прежней программы (ее таблицы Paradox и таблицы значений\n"
    "  счетчиков в Params/) со всей историей: пользователи, группы и права, счетчики,\n"
    "  программаторы ЛОК, задания, DiapIndex, номер протокола, журналы и все сохраненные значения.\n"
    "  Ничего из того, что есть в базе данных, не перезаписывается: строка, ключ или имя\n"
    "  которой уже заняты, отклоняется с указанием причины; повторный запуск находит все\n"
    "  уже на месте.\n"
    "  Версии, области и параметры, которых нет в справочнике программы, добавляются;\n"
    "  видимость версий переносится. Выводит по каждой таблице: строк прочитано, импортировано,\n"
    "  уже было, отклонено (через табуляцию). --dry-run все читает и проверяет, но ничего\n"
    "  не записывает; иначе нужно подтверждение --yes. Код завершения 1, если что-то отклонено\n"
    "  или таблицу не удалось прочитать; 3, если прервано (уже записанные таблицы остаются\n"
    "  и перечисляются). Только для встроенного администратора.";

// Prints the per-table counts as tab-separated rows under a header. An empty report prints
// nothing, not even the header. Header cells are written as they are, while data cells pass
// through TsvField.
void PrintReport(const TImportReport& report) {
    if (report.Lines.empty()) return;
    const auto header = ImportReportHeader();
    // A tab goes before every cell except the first, so lines have no trailing tab.
    for (std::size_t i = 0; i < header.size(); ++i) std::cout << (i ? "\t" : "") << header[i];
    std::cout << "\n";
    for (const auto& row : ImportReportCells(report)) {
        for (std::size_t i = 0; i < row.size(); ++i) std::cout << (i ? "\t" : "") << cli::TsvField(row[i]);
        std::cout << "\n";
    }
}

// Checks run cheapest first: the subcommand word and options, leftover arguments, administrator
// mode, an open database, and last the confirmation. A usage error therefore never reaches the
// database.
int Run(cli::Context& ctx) {
    if (ctx.Args.empty() || ctx.Args.front() != "paradox") return cli::Fail(cli::kUsage, std::string("Использование:\n") + kHelp);
    ctx.Args.erase(ctx.Args.begin());
    const auto from = cli::TakeOption(ctx.Args, "--from");
    const bool dryRun = cli::TakeFlag(ctx.Args, "--dry-run");
    const bool yes = cli::TakeFlag(ctx.Args, "--yes");
    if (!from || from->empty()) return cli::Fail(cli::kUsage, "Укажите папку базы данных: --from ПАПКА");
    if (!ctx.Args.empty()) return cli::Fail(cli::kUsage, "Лишний параметр: " + ctx.Args.front());
    // Users with their passwords, the registry and the dictionary: the administrator's job.
    if (!AdministratorMode)
        return cli::Fail(cli::kRefused, "Импорт базы данных разрешен только администратору (--user SYSDBA --password ...)");
    if (!DataBaseModule) return cli::Fail(cli::kFailed, "База данных не открыта");
    // A dry run needs no --yes because it writes nothing. A real import without --yes stops with
    // kUsage and suggests --dry-run.
    if (!dryRun && !yes)
        return cli::Fail(cli::kUsage, "Импортировать базу данных из папки «" + *from +
                                          "»? Данные будут добавлены в базу.\nИмпорт не выполнен: подтвердите параметром "
                                          "--yes (или проверьте папку с --dry-run)");
    const TImportReport report = ImportParadoxFolder(DataBaseModule->Db(), *from, dryRun, ctx.Job);
    // Progress reporting is ended before the table is written to stdout.
    ctx.Job.EndProgress();
    // The table is printed even for a cancelled or failed import, so tables already written are
    // still listed.
    PrintReport(report);
    // Cancellation returns kCancelled with the summary written to stderr directly, not through
    // Fail. A read error or any refused row gives kFailed. A clean run writes the summary and
    // returns kOk.
    if (report.Cancelled) {
        std::cerr << report.Summary() << "\n";
        return cli::kCancelled;
    }
    if (!report.Error.empty()) return cli::Fail(cli::kFailed, report.Summary());
    if (report.Problems()) return cli::Fail(cli::kFailed, report.Summary());
    std::cerr << report.Summary() << "\n";
    return cli::kOk;
}
}  // namespace

OLMAR_CLI_COMMAND({"import", "импорт папки базы данных прежней программы (только встроенный администратор)", kHelp, false, true,
                   Run, {},
                   {{cli::Variant{{{"paradox"}},
                                  {{"--from", cli::form::Path(), false, true, false, true},
                                   {"--dry-run", {}, true},
                                   cli::YesFlag()}}}}});
