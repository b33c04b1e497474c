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
    if (ParseWritePassword(value)) return std::nullopt;
    return std::string(kPasswordRangeText);
}

int Run(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acInitSeance); rc != kOk) return rc;
    if (!User || !MayRunInitSeance(User->GateUser())) return Fail(kRefused, kInitRefusedText);
    std::optional<TCounterStat> counter;
    if (int rc = sessions::SelectMeter(ctx, counter); rc != kOk) return rc;
    auto id = TakeOption(ctx.Args, "--identifier");
    if (!id) return Fail(kUsage, "Нужен параметр --identifier N (текущий идентификатор счетчика)");
    ctx.Job.Answers.emplace_back(kIdentifierCaption, *id);
    std::uint16_t writePassword = 0;
    if (auto pw = TakeOption(ctx.Args, "--write-password")) {
        const auto password = ParseWritePassword(*pw);
        if (!password) return Fail(kUsage, kPasswordRangeText);
        writePassword = *password;
    }
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    if (int rc = sessions::CheckPort(); rc != kOk) return rc;
    const bool started = sessions::EnsureWriter();
    const int rc = sessions::Report(ctx, MeterSession().InitSeanceJob(ctx.Job, writePassword));
    sessions::FinishWriter(ctx, started);
    return rc;
}
}  // namespace

OLMAR_CLI_COMMAND({"init", "initialisation session: write a new meter's write task",
                   "olmar-cli [--port DEVICE] --user NAME --password TEXT init --meter ID --identifier N [--write-password N]\n"
                   "  Opens a session with the meter's current identifier N and writes every area of\n"
                   "  its write task (the identification area among them) from the stored values;\n"
                   "  nothing is read. Only users of the group \"Супервизоры\". Exit status 0, 1, 3, 4.",
                   true, true, Run, {},
                   {{Variant{{},
                              {MeterOption(), {"--identifier", form::NotEmpty(), false, true},
                               {"--write-password", PasswordForm}}}}}});
