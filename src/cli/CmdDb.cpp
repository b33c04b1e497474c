// db migrate: copies the local database into an empty database on a server.
#include "Cli.h"

#include "db/DataBaseModule.h"
#include "db/Migrate.h"
#include "shell/Globals.h"

#include <iostream>

namespace {
int Run(cli::Context& ctx) {
    if (ctx.Args.empty() || ctx.Args.front() != "migrate")
        return cli::Fail(cli::kUsage, "Использование: olmar-cli --user SYSDBA --password ... db migrate --to URL");
    ctx.Args.erase(ctx.Args.begin());
    const auto to = cli::TakeOption(ctx.Args, "--to");
    if (!to || to->empty()) return cli::Fail(cli::kUsage, "Нужен параметр --to postgresql://...");
    if (!ctx.Args.empty()) return cli::Fail(cli::kUsage, "Лишний параметр: " + ctx.Args.front());
    // The whole database, users' password hashes included: the administrator's job.
    if (!AdministratorMode)
        return cli::Fail(cli::kRefused, "Перенос базы данных разрешен только администратору (--user SYSDBA --password ...)");
    if (!DataBaseModule) return cli::Fail(cli::kFailed, "База данных не открыта");
    if (!IsServerAddress(*to)) return cli::Fail(cli::kUsage, "--to: нужен адрес сервера базы данных (postgresql://...)");
    try {
        TDatabase target(*to);
        const TMigrateResult r = MigrateDatabase(DataBaseModule->Db(), target, [&](const std::string& table, int at, int of) {
            ctx.Job.SetOverall(at, of);
            if (!table.empty()) ctx.Job.SetStepText("Перенос таблицы " + table);
        });
        if (!r.Tables.empty()) {
            std::cout << "Table\tSource\tTarget\n";
            for (const auto& t : r.Tables) std::cout << t.Name << "\t" << t.SourceRows << "\t" << t.TargetRows << "\n";
        }
        if (!r.Ok) return cli::Fail(cli::kFailed, r.Error);
        std::cerr << "База данных перенесена: таблиц " << r.Tables.size() << ", число записей совпадает\n";
        return cli::kOk;
    } catch (const std::exception& e) {
        return cli::Fail(cli::kFailed, e.what());
    }
}
}  // namespace

OLMAR_CLI_COMMAND({"db", "copy the local database to a database server (built-in administrator only)",
                   "olmar-cli --user SYSDBA --password PASSWORD db migrate --to postgresql://USER@HOST:PORT/DBNAME\n"
                   "  Copies every table of the local database (dictionary, users, meters, tasks, journals,\n"
                   "  value tables) into an empty database on the server, in one transaction, then prints\n"
                   "  the row counts of both sides per table (tab-separated) and fails when they differ.\n"
                   "  The server's password comes from ~/.pgpass or PGPASSWORD, never from the address.",
                   false, true, Run, {},
                   {{cli::Variant{{{"migrate"}}, {{"--to", cli::form::NotEmpty(), false, true}}}}}});
