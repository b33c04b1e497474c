// protocol: the numbered parametrization protocol of one meter, after an optional
// read session.
#include "Cli.h"
#include "CliSessions.h"

#include "admin/CounterRegistry.h"
#include "admin/User.h"
#include "db/DataBaseModule.h"
#include "export/Protocol.h"
#include "link/CounterSeance.h"
#include "sessions/Sessions.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"

#include <iostream>

namespace {
using namespace cli;

const char* const kHelp =
    "olmar-cli --user ИМЯ --password ПАРОЛЬ protocol --meter ID [--session] [--number-from N] [--yes]\n"
    "  Берет следующий номер протокола, заполняет шаблон модели счетчика (папка\n"
    "  \"Шаблоны протоколов параметризации\", вариант по TarificationType из Olmar32.ini) данными\n"
    "  счетчика, его последними тарифными показаниями, пользователем и сегодняшней датой\n"
    "  и записывает NNNNN_ZZZZZ.xlsx в папку \"Протоколы параметризации\". Выводит путь\n"
    "  записанного файла.\n"
    "  --session      сначала проводит сеанс связи со счетчиком (как olmar-cli session; нужен\n"
    "                 --port или ComName); если сеанс не удался или прерван, протокола нет.\n"
    "  --number-from  протокол получает номер N (следующие N + 1, ...).\n"
    "  --yes          заменяет файл протокола с тем же именем; также повторяет попытку, если\n"
    "                 таблица номеров заблокирована.";

int Run(Context& ctx) {
    // Rights are checked before any argument is parsed or the meter is looked up.
    if (int rc = Authorize(ctx, TAction::acParametrization); rc != kOk) return rc;
    const bool session = TakeFlag(ctx.Args, "--session");
    const bool yes = TakeFlag(ctx.Args, "--yes");
    const auto numberFrom = TakeOption(ctx.Args, "--number-from");
    std::optional<std::int32_t> from;
    // ParseCounterNumber accepts the text, and zero or negative values are refused too, so from is
    // always at least 1; the grammar below limits it to 1..2147483647.
    if (numberFrom) {
        const auto n = ParseCounterNumber(*numberFrom);
        if (!n || *n < 1) return Fail(kUsage, "Неверный номер протокола: " + *numberFrom);
        from = *n;
    }
    std::optional<TCounterStat> counter;
    if (int rc = sessions::SelectMeter(ctx, counter); rc != kOk) return rc;
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    TDatabase& db = DataBaseModule->Db();
    // SelectMeter gives the meter's stat; FindCounter loads the registry row MakeProtocol needs.
    const auto meter = FindCounter(db, counter->CounterID);
    if (!meter) return Fail(kFailed, "Счетчик не найден");

    // With --session a read session runs first; any status other than kOk ends the command with
    // that status, so no protocol number is taken after a failed or cancelled session.
    if (session) {
        if (int rc = sessions::CheckPort(); rc != kOk) return rc;
        const bool started = sessions::EnsureWriter();
        const int rc = sessions::Report(ctx, MeterSession().SeanceJob(ctx.Job));
        sessions::FinishWriter(ctx, started);
        if (rc != kOk) return Fail(rc, kSessionNotDoneText);
    }

    // Called when a TDatabaseError is hit while taking the number: the error always goes to
    // stderr, and the step is retried only with --yes.
    const auto retry = [&](const TDatabaseError& e) {
        std::cerr << "olmar-cli: " << e.what() << "\n";
        if (!yes) return false;
        std::cerr << kTakeNumberRetryText << " (--yes)\n";
        return true;
    };
    try {
        // The start number is stored before MakeProtocol takes the next one, so this protocol gets
        // N.
        if (from) SetNextProtocolNumber(db, *from, retry);
        const TProtocolResult result = MakeProtocol(
            db, *meter, *Configuration, User ? User->UserDescription : std::string(TUser::kUnknownDescription),
            TemplatesFolder, ProtocolsFolder, retry, [&](const std::string&) { return yes; });
        // An existing file without --yes exits kUsage with a question to confirm; every other
        // failure exits kFailed.
        if (!result.Ok) {
            if (result.FileExists)
                return Fail(kUsage, result.Message + ". Заменить? Подтвердите параметром --yes");
            return Fail(kFailed, result.Message);
        }
        // The number goes to stderr and the path alone to stdout, so a script can take stdout as
        // the file path.
        std::cerr << "Протокол № " << result.Number << "\n";
        std::cout << result.Path << "\n";
    } catch (const TDatabaseError& e) {
        return Fail(kFailed, e.what());
    }
    return kOk;
}
}  // namespace
OLMAR_CLI_COMMAND({"protocol", "протокол параметризации счетчика", kHelp, false, true, Run, {},
                   {{Variant{{},
                             {MeterOption(), {"--session", {}, true}, YesFlag(),
                              {"--number-from", form::Integer(1, 2147483647, "Неверный номер протокола")}}}}}});
