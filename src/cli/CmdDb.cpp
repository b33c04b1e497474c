// db migrate: copies the local database into an empty database on a server.
#include "Cli.h"

#include "db/DataBaseModule.h"
#include "db/Migrate.h"
#include "shell/Globals.h"

#include <iostream>

namespace {
// The command-line checks ("migrate", a non-empty --to, no extra argument) come before the
// AdministratorMode check. So usage errors are reported even to a non-administrator, and the
// database and the server address are checked after that.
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
        // The progress callback forwards at/of to the job's overall progress. The step text
        // changes only when a table name is given, so an empty name updates the count alone.
        const TMigrateResult r = MigrateDatabase(DataBaseModule->Db(), target, [&](const std::string& table, int at, int of) {
            ctx.Job.SetOverall(at, of);
            if (!table.empty()) ctx.Job.SetStepText("Перенос таблицы " + table);
        });
        // The per-table counts are printed even when r.Ok is false, so the tables handled are
        // shown before the run fails with r.Error.
        if (!r.Tables.empty()) {
            std::cout << "Table\tSource\tTarget\n";
            for (const auto& t : r.Tables) std::cout << t.Name << "\t" << t.SourceRows << "\t" << t.TargetRows << "\n";
        }
        if (!r.Ok) return cli::Fail(cli::kFailed, r.Error);
        // The success line goes to stderr, so stdout holds only the tab-separated table.
        std::cerr << "База данных перенесена: таблиц " << r.Tables.size() << ", число записей совпадает\n";
        return cli::kOk;
    } catch (const std::exception& e) {
        return cli::Fail(cli::kFailed, e.what());
    }
}
}  // namespace

OLMAR_CLI_COMMAND({"db", "перенести локальную базу данных на сервер (только встроенный администратор)",
                   "olmar-cli --user SYSDBA --password ПАРОЛЬ db migrate --to postgresql://USER@HOST:PORT/DBNAME\n"
                   "  Копирует все таблицы локальной базы данных (справочник, пользователи, счетчики, задания,\n"
                   "  журналы, таблицы значений) в пустую базу данных на сервере одной транзакцией, затем\n"
                   "  выводит число строк каждой таблицы с обеих сторон (через табуляцию) и завершается\n"
                   "  с ошибкой, если они расходятся. Пароль сервера берется из ~/.pgpass или PGPASSWORD,\n"
                   "  а не из адреса.",
                   false, true, Run, {},
                   {{cli::Variant{{{"migrate"}}, {{"--to", cli::form::NotEmpty(), false, true}}}}}});
