// import paradox: an old office's database folder (Paradox tables) into the database.
#include "Cli.h"
#include "Tsv.h"

#include "db/DataBaseModule.h"
#include "import/ParadoxImport.h"
#include "shell/Globals.h"

#include <iostream>

namespace {
const char* const kHelp =
    "olmar-cli --user SYSDBA --password PASSWORD import paradox --from FOLDER [--dry-run] [--yes]\n"
    "  Imports the old program's database folder (its Paradox tables and the meters' value\n"
    "  tables in Params/) with its whole history: users, groups and rights, meters, devices,\n"
    "  tasks, DiapIndex, the protocol number, journals and every stored value. Nothing the\n"
    "  database holds is overwritten: a row whose key or name is taken is refused with its\n"
    "  reason; a second run finds everything present. Versions, areas and parameters the\n"
    "  folder has beyond the program's dictionary are added; version visibility is taken over.\n"
    "  Prints per table: rows read, imported, already present, refused (tab-separated).\n"
    "  --dry-run reads and checks everything and writes nothing; otherwise --yes confirms.\n"
    "  Exit 1 when something was refused or a table could not be read; 3 when cancelled\n"
    "  (the tables written so far stay and are named). Built-in administrator only.";

void PrintReport(const TImportReport& report) {
    if (report.Lines.empty()) return;
    const auto header = ImportReportHeader();
    for (std::size_t i = 0; i < header.size(); ++i) std::cout << (i ? "\t" : "") << header[i];
    std::cout << "\n";
    for (const auto& row : ImportReportCells(report)) {
        for (std::size_t i = 0; i < row.size(); ++i) std::cout << (i ? "\t" : "") << cli::TsvField(row[i]);
        std::cout << "\n";
    }
}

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
    if (!dryRun && !yes)
        return cli::Fail(cli::kUsage, "Импортировать базу данных из папки «" + *from +
                                          "»? Данные будут добавлены в базу.\nИмпорт не выполнен: подтвердите параметром "
                                          "--yes (или проверьте папку с --dry-run)");
    const TImportReport report = ImportParadoxFolder(DataBaseModule->Db(), *from, dryRun, ctx.Job);
    ctx.Job.EndProgress();
    PrintReport(report);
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

OLMAR_CLI_COMMAND({"import", "import an old office's database folder (built-in administrator only)", kHelp, false, true,
                   Run, {},
                   {{cli::Variant{{{"paradox"}},
                                  {{"--from", cli::form::Path(), false, true, false, true},
                                   {"--dry-run", {}, true},
                                   cli::YesFlag()}}}}});
