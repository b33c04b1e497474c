// init: the initialisation session: write a new meter whose current identifier is given.
#include "Cli.h"
#include "CliSessions.h"

#include "admin/User.h"
#include "link/CounterSeance.h"
#include "sessions/Sessions.h"
#include "shell/ActionGates.h"

#include <iostream>


namespace {
using namespace cli;

// A write password a meter holds (0..65535), checked before anything is opened.
std::optional<std::string> PasswordForm(const std::string&, const std::string& value) {
    // Uses the same ParseWritePassword as Run, so the grammar refuses exactly what Run would
    // refuse. nullopt means the value is accepted.
    if (ParseWritePassword(value)) return std::nullopt;
    return std::string(kPasswordRangeText);
}

// There are two gates: the acInitSeance right through Authorize, then MayRunInitSeance for the
// logged-in User. A null User is refused as well.
int Run(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acInitSeance); rc != kOk) return rc;
    if (!User || !MayRunInitSeance(User->GateUser())) return Fail(kRefused, kInitRefusedText);
    std::optional<TCounterStat> counter;
    if (int rc = sessions::SelectMeter(ctx, counter); rc != kOk) return rc;
    auto id = TakeOption(ctx.Args, "--identifier");
    if (!id) return Fail(kUsage, "Нужен параметр --identifier N (текущий идентификатор счетчика)");
    // The identifier is not parsed here. It is queued in the job's answers under
    // kIdentifierCaption, where the session takes it.
    ctx.Job.Answers.emplace_back(kIdentifierCaption, *id);
    // Without --write-password the session is given 0.
    std::uint16_t writePassword = 0;
    if (auto pw = TakeOption(ctx.Args, "--write-password")) {
        const auto password = ParseWritePassword(*pw);
        if (!password) return Fail(kUsage, kPasswordRangeText);
        writePassword = *password;
    }
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    // The port is checked before the writer is ensured, so a bad port stops the command before
    // EnsureWriter runs.
    if (int rc = sessions::CheckPort(); rc != kOk) return rc;
    const bool started = sessions::EnsureWriter();
    const int rc = sessions::Report(ctx, MeterSession().InitSeanceJob(ctx.Job, writePassword));
    // FinishWriter runs whatever Report returned, and is told whether EnsureWriter started the
    // writer in this call. The session's exit code is returned after it.
    sessions::FinishWriter(ctx, started);
    return rc;
}
}  // namespace

OLMAR_CLI_COMMAND({"init", "инициализационный сеанс: записать задание на запись нового счетчика",
                   "olmar-cli [--port УСТРОЙСТВО] --user ИМЯ --password ПАРОЛЬ init --meter ID --identifier N [--write-password N]\n"
                   "  Открывает сеанс связи со счетчиком по его текущему идентификатору N и записывает\n"
                   "  все области его задания на запись (в том числе область идентификации) из сохраненных\n"
                   "  значений; ничего не читается. Только для пользователей группы \"Супервизоры\".\n"
                   "  Код завершения 0, 1, 3, 4.",
                   true, true, Run, {},
                   {{Variant{{},
                              {MeterOption(), {"--identifier", form::NotEmpty(), false, true},
                               {"--write-password", PasswordForm}}}}}});
