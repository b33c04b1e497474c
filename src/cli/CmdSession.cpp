// session: the "&Сеанс..." job with one registered meter: read the task, then write it.
#include "Cli.h"
#include "CliSessions.h"

#include "link/CounterSeance.h"
#include "sessions/Sessions.h"
#include "shell/ActionGates.h"

#include <iostream>


namespace {
using namespace cli;

// A write password a meter holds (0..65535), checked before anything is opened.
std::optional<std::string> PasswordForm(const std::string&, const std::string& value) {
    // The value passes only when ParseWritePassword accepts it. It is checked at grammar time,
    // before any port or database is opened.
    if (ParseWritePassword(value)) return std::nullopt;
    return std::string(kPasswordRangeText);
}

int Run(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acSeance); rc != kOk) return rc;
    std::optional<TCounterStat> counter;
    if (int rc = sessions::SelectMeter(ctx, counter); rc != kOk) return rc;
    // The password is stored as a job answer under the write-password caption, so the session
    // receives it as that answer and not through a question asked later.
    if (auto pw = TakeOption(ctx.Args, "--write-password")) ctx.Job.Answers.emplace_back(kWritePasswordCaption, *pw);
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    // The port is checked before the writer starts, so a bad port returns without starting
    // anything.
    if (int rc = sessions::CheckPort(); rc != kOk) return rc;
    const bool started = sessions::EnsureWriter();
    const int rc = sessions::Report(ctx, MeterSession().SeanceJob(ctx.Job));
    // FinishWriter runs whatever Report returned, and it receives `started` so it can act on
    // whether this call was the one that started the writer.
    sessions::FinishWriter(ctx, started);
    return rc;
}
}  // namespace

OLMAR_CLI_COMMAND({"session", "полный сеанс: прочитать задание счетчика, затем записать задание на запись",
                   "olmar-cli [--port УСТРОЙСТВО] --user ИМЯ --password ПАРОЛЬ session --meter ID [--write-password N]\n"
                   "  Проводит сеанс связи со счетчиком ID: читает все области его задания на чтение\n"
                   "  в базу данных, записывает все области его задания на запись из сохраненных значений\n"
                   "  (с паролем на запись N, иначе с текущим), устанавливает часы счетчика, если это\n"
                   "  настроено, закрывает сеанс и отмечает его в журнале. Код завершения 0, 1, 3 (прервано).",
                   true, true, Run, {}, {{Variant{{}, {MeterOption(), {"--write-password", PasswordForm}}}}}});
