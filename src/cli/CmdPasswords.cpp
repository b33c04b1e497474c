// passwords: change the meter's write password (the password dialog and job).
#include "Cli.h"
#include "CliSessions.h"

#include "db/DataBaseModule.h"
#include "link/CounterSeance.h"
#include "sessions/Sessions.h"
#include "shell/ActionGates.h"

#include <iostream>


namespace {
using namespace cli;

// A write password a meter holds (0..65535), checked before anything is opened.
std::optional<std::string> PasswordForm(const std::string&, const std::string& value) {
    // Used by the grammar as the check for --old and --new: nullopt accepts the value, and
    // otherwise the range text becomes the error, so a bad value is refused before Run starts.
    if (ParseWritePassword(value)) return std::nullopt;
    return std::string(kPasswordRangeText);
}

int Run(Context& ctx) {
    // Rights are checked first, so a user who may not change passwords never reaches the meter
    // lookup, the port or the database writer.
    if (int rc = Authorize(ctx, TAction::acWritePasswords); rc != kOk) return rc;
    std::optional<TCounterStat> counter;
    if (int rc = sessions::SelectMeter(ctx, counter); rc != kOk) return rc;
    auto oldText = TakeOption(ctx.Args, "--old");
    auto newText = TakeOption(ctx.Args, "--new");
    // TakeOption removes each option it finds from ctx.Args, which is why the leftover check below
    // sees only arguments no step has taken.
    if (!oldText || !newText) return Fail(kUsage, "Нужны параметры --old N и --new N");
    // Checked before anything is sent: a password the meter cannot hold is never written.
    const auto oldPassword = ParseWritePassword(*oldText);
    const auto newPassword = ParseWritePassword(*newText);
    if (!oldPassword || !newPassword) return Fail(kUsage, kPasswordRangeText);
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    if (int rc = sessions::CheckPort(); rc != kOk) return rc;
    // started records whether this command started the writer; every exit after this point passes
    // it to FinishWriter, so a writer started here is drained and stopped on failure too.
    const bool started = sessions::EnsureWriter();
    TPasswordAreas areas;
    if (!areas.Load(DataBaseModule->Db(), *counter)) {
        sessions::FinishWriter(ctx, started);
        return Fail(kFailed, "Не удалось загрузить области паролей счетчика");
    }
    if (auto error = areas.Apply(*newText, *newText)) {
        sessions::FinishWriter(ctx, started);
        return Fail(kFailed, *error);
    }
    // The job gets both parsed passwords; by the help text the first write attempt uses the old
    // one and later ones the new one. The exit status comes from Report, but it is returned only
    // after FinishWriter has waited for queued values.
    const int rc = sessions::Report(ctx, MeterSession().PasswordJob(ctx.Job, *oldPassword, *newPassword));
    sessions::FinishWriter(ctx, started);
    return rc;
}
}  // namespace

OLMAR_CLI_COMMAND({"passwords", "записать область паролей счетчика с новым паролем на запись",
                   "olmar-cli [--port УСТРОЙСТВО] --user ИМЯ --password ПАРОЛЬ passwords --meter ID --old N --new N\n"
                   "  Записывает задание на запись (в нем должна быть только область \"Пароли доступа\")\n"
                   "  с новым паролем N (от 0 до 65535) в каждом параметре этой области: первая попытка\n"
                   "  записи идет со старым паролем, все следующие — с новым. Новый пароль сохраняется\n"
                   "  за счетчиком, только когда счетчик его принял. Нужно право\n"
                   "  \"Смена параметров счетчика\". Код завершения 0, 1, 2, 3, 4.",
                   true, true, Run, {},
                   {{Variant{{}, {MeterOption(), {"--old", PasswordForm, false, true}, {"--new", PasswordForm, false, true}}}}}});
