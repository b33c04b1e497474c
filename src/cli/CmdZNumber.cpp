// znumber: the factory number of the meter on the probe; no login, no database.
#include "Cli.h"

#include "link/ComPort.h"
#include "link/CounterSeance.h"

#include <iostream>

namespace {
// Needs no arguments, an existing seance and a port with no reported problem. It then runs the
// factory-number job with the command's job, which carries progress and Ctrl+C, and prints ZNumber
// only on success.
int Run(cli::Context& ctx) {
    if (!ctx.Args.empty()) return cli::Fail(cli::kUsage, "Лишний параметр: " + ctx.Args.front());
    if (!CounterSeance) return cli::Fail(cli::kFailed, "Сеанс связи со счетчиком не создан");
    if (const std::string problem = PortProblemBeforeJob(ComPort); !problem.empty())
        return cli::Fail(cli::kFailed, problem);
    const TOutcome outcome = CounterSeance->FactoryNumberJob(ctx.Job);
    // Progress is ended whatever the outcome, before any message is written.
    ctx.Job.EndProgress();
    if (outcome.Cancelled()) return cli::Fail(cli::kCancelled, "Сеанс был прерван пользователем!");
    if (outcome.Failed()) {
        std::string text = "Произошла ошибка при получении заводского номера!";
        // The seance's own error text, when set, is appended to the general message.
        if (!CounterSeance->ErrorText.empty()) text += " " + CounterSeance->ErrorText;
        return cli::Fail(cli::kFailed, text);
    }
    std::cout << CounterSeance->ZNumber << "\n";
    return cli::kOk;
}
}  // namespace

OLMAR_CLI_COMMAND({"znumber", "прочитать заводской номер счетчика на оптической головке",
                   "olmar-cli [--port УСТРОЙСТВО] znumber\n"
                   "  Читает заводской номер счетчика на оптической головке (без сеанса, без входа\n"
                   "  пользователя, без базы данных) и выводит его. Код завершения 0, 1 при ошибке\n"
                   "  (причина в stderr), 3 прервано (Ctrl+C).",
                   true, false, Run, {}, {{cli::Variant{}}}});
