// check-db: the start-up of the desktop program without windows, and what it did
// to the database.
#include "Cli.h"

#include "db/DataBaseModule.h"
#include "shell/Globals.h"

#include <iostream>

namespace {
// Fails with kFailed when DataBaseModule is null. Otherwise it prints the folder and file path. It
// prints the check report's lines only when Changed() is true, and a single "no changes" line
// otherwise. Then it lists the row count of each table.
int Run(cli::Context&) {
    if (!DataBaseModule) return cli::Fail(cli::kFailed, "База данных не открыта");
    std::cout << "Папка базы данных: " << DatabaseFolder << "\n";
    std::cout << "Файл базы данных: " << DataBaseModule->FilePath() << "\n";
    const TCheckReport& report = DataBaseModule->Report();
    if (report.Changed())
        for (const auto& line : report.Lines()) std::cout << line << "\n";
    else
        std::cout << "Все таблицы на месте, изменений нет\n";

    // What the database holds now, table by table.
    TDatabase& db = DataBaseModule->Db();
    std::cout << "Таблицы:\n";
    for (const auto& name : db.TableNames()) {
        // Only names that pass IsPlainIdentifier are opened with TTable and counted; any other
        // name is left out of the listing.
        if (!IsPlainIdentifier(name)) continue;
        TTable t(db, name);
        std::cout << "  " << name << "\t" << t.RecordCount() << "\n";
    }
    // "OK" is printed only after every table's count has been written.
    std::cout << "OK\n";
    return cli::kOk;
}
}  // namespace

// The grammar is a single empty Variant, so the command takes no words or options.
OLMAR_CLI_COMMAND({"check-db", "проверить базу данных, как при запуске программы, и вывести отчет",
                   "olmar-cli check-db\n  Открывает базу данных, создает недостающие таблицы и обновляет старые, как программа "
                   "при запуске,\n  затем выводит, что изменено, и число строк каждой таблицы.",
                   false, true, Run, {}, {{cli::Variant{}}}});
