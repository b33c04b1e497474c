// meter: the meter registry without the meter list window: list, add, delete.
#include "Cli.h"

#include "admin/CounterRegistry.h"
#include "db/DataBaseModule.h"
#include "db/DbDateTime.h"

#include <iostream>

namespace {
using namespace cli;

const char* const kHelp =
    "olmar-cli --user ИМЯ --password ПАРОЛЬ meter list\n"
    "olmar-cli --user ИМЯ --password ПАРОЛЬ meter add --name ТЕКСТ --revision VERSION_INTERNAL_ID --znumber N\n"
    "          [--id N] [--create-date ТЕКСТ] [--check-date ТЕКСТ]\n"
    "olmar-cli --user ИМЯ --password ПАРОЛЬ meter delete --meter ID --yes\n"
    "olmar-cli --user ИМЯ --password ПАРОЛЬ meter versions\n"
    "  list      выводит CounterID, VersionID, VersionInternalID, VersionName, CounterName, ZNumber\n"
    "            и IniDateTime через табуляцию после строки заголовка.\n"
    "  add       добавляет в базу данных счетчик этой версии (см. 'meter versions') и создает его\n"
    "            таблицу значений; выводит новый CounterID (--id, иначе наибольший CounterID плюс 1).\n"
    "            Нужно право 8.\n"
    "  delete    удаляет сохраненные значения счетчика, его задание и диапазоны индексов, затем сам\n"
    "            счетчик (его журнал опроса остается). --yes отвечает на вопрос\n"
    "            \"Вы желаете удалить счетчик ...?\". Нужно право 8.\n"
    "  versions  версии, которые может иметь новый счетчик: VersionInternalID, VersionID, VersionName.";

// Needs the acCounters right and no extra arguments. Prints a header, then one tab-separated row
// per meter, with IniDateTime formatted by SqlDateTimeText.
int List(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acCounters); rc != kOk) return rc;
    if (!ctx.Args.empty()) return Fail(cli::kUsage, "Лишний параметр: " + ctx.Args.front());
    std::cout << "CounterID\tVersionID\tVersionInternalID\tVersionName\tCounterName\tZNumber\tIniDateTime\n";
    for (const auto& c : ListCounters(DataBaseModule->Db()))
        std::cout << c.CounterID << "\t" << c.VersionID << "\t" << c.VersionInternalID << "\t" << c.VersionName << "\t"
                  << c.CounterName << "\t" << c.ZNumber << "\t" << SqlDateTimeText(c.IniDateTime) << "\n";
    return kOk;
}

// Needs the same right as List. Lists VersionsForNewCounter, which are exactly the revisions Add
// accepts.
int Versions(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acCounters); rc != kOk) return rc;
    if (!ctx.Args.empty()) return Fail(cli::kUsage, "Лишний параметр: " + ctx.Args.front());
    std::cout << "VersionInternalID\tVersionID\tVersionName\n";
    for (const auto& v : VersionsForNewCounter(DataBaseModule->Db()))
        std::cout << v.VersionInternalID << "\t" << v.VersionID << "\t" << v.VersionName << "\n";
    return kOk;
}

// All options are taken, and leftovers refused, before the required ones are checked. An unknown
// option is therefore reported ahead of a missing one.
int Add(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acAddCounter); rc != kOk) return rc;
    TDatabase& db = DataBaseModule->Db();
    TCounterEdit edit;
    const auto name = TakeOption(ctx.Args, "--name");
    const auto revision = TakeOption(ctx.Args, "--revision");
    const auto znumber = TakeOption(ctx.Args, "--znumber");
    const auto id = TakeOption(ctx.Args, "--id");
    if (auto d = TakeOption(ctx.Args, "--create-date")) edit.CreateDate = *d;
    if (auto d = TakeOption(ctx.Args, "--check-date")) edit.CheckDate = *d;
    if (!ctx.Args.empty()) return Fail(cli::kUsage, "Лишний параметр: " + ctx.Args.front());
    if (!name || !revision || !znumber)
        return Fail(cli::kUsage, "Нужны --name, --revision и --znumber (olmar-cli meter --help)");
    // --revision is a VersionInternalID. A value that does not parse, or is not among the offered
    // versions, gives kFailed rather than kUsage.
    const auto rev = ParseCounterNumber(*revision);
    std::optional<TVersionChoice> version;
    // Only the revisions the add dialog offers (hidden ones are not).
    if (rev)
        for (const auto& v : VersionsForNewCounter(db))
            if (v.VersionInternalID == *rev) version = v;
    if (!version) return Fail(kFailed, "Версия счетчика " + *revision + " не найдена (olmar-cli meter versions)");
    edit.VersionInternalID = version->VersionInternalID;
    edit.VersionID = version->VersionID;
    edit.Name = *name;
    edit.ZNumberText = *znumber;
    // The next free number and the new row in one writing transaction: another
    // workstation adding a meter at the same moment waits instead of taking the
    // same number.
    TTransaction tx(db);
    // An explicit --id is passed to AddCounter as text. Otherwise the free number is looked up
    // inside the open transaction.
    if (id) {
        edit.IdText = *id;
    } else {
        const auto next = FreeCounterID(db);
        if (!next) return Fail(kFailed, "Нет свободного идентификатора для нового счетчика");
        edit.IdText = std::to_string(*next);
    }
    const TAdminResult result = AddCounter(db, edit);
    // A failed add returns before Commit, leaving tx uncommitted.
    if (!result.Ok) return Fail(kFailed, result.Message);
    tx.Commit();
    // Prints the ID AddCounter reports, whether it came from --id or was found free.
    std::cout << result.NewID << "\n";
    return kOk;
}

int Delete(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acDeleteCounter); rc != kOk) return rc;
    const auto text = TakeOption(ctx.Args, "--meter");
    const bool yes = TakeFlag(ctx.Args, "--yes");
    if (!text) return Fail(cli::kUsage, "Укажите счетчик: --meter ID");
    if (!ctx.Args.empty()) return Fail(cli::kUsage, "Лишний параметр: " + ctx.Args.front());
    TDatabase& db = DataBaseModule->Db();
    // The meter is looked up before the --yes check, so the refusal can quote the deletion
    // question with the meter's name.
    const auto row = FindCounter(db, *ParseCounterNumber(*text));  // Authorize checked the number and the meter
    if (!row) return Fail(kFailed, "Счетчик " + *text + " не найден");
    // Without --yes nothing is deleted and the exit code is kUsage.
    if (!yes)
        return Fail(cli::kUsage, DeleteCounterQuestion(row->CounterName) + "\nСчетчик не удален: подтвердите параметром --yes");
    // DeleteCounter's message is passed through as the kFailed text.
    const TAdminResult result = DeleteCounter(db, row->CounterID);
    if (!result.Ok) return Fail(kFailed, result.Message);
    std::cout << "Счетчик " << row->CounterID << " «" << row->CounterName << "» удален\n";
    return kOk;
}

// Dispatches on the first word, which is removed first. An empty list prints usage, and an unknown
// word is a usage error.
int Run(Context& ctx) {
    if (ctx.Args.empty()) return Fail(cli::kUsage, std::string("Использование:\n") + kHelp);
    const std::string sub = ctx.Args.front();
    ctx.Args.erase(ctx.Args.begin());
    if (sub == "list") return List(ctx);
    if (sub == "add") return Add(ctx);
    if (sub == "delete") return Delete(ctx);
    if (sub == "versions") return Versions(ctx);
    return Fail(cli::kUsage, "Неизвестная команда meter " + sub + " (olmar-cli meter --help)");
}
}  // namespace

OLMAR_CLI_COMMAND({"meter", "база данных счетчиков: список, добавление, удаление, версии", kHelp, false, true, Run, {},
                   {{Variant{{{"list"}}},
                     Variant{{{"versions"}}},
                     Variant{{{"add"}},
                             {{"--name", form::Name(), false, true},
                              {"--revision", form::NotEmpty(), false, true},
                              {"--znumber", {}, false, true},
                              {"--id"},
                              {"--create-date", form::Name()},
                              {"--check-date", form::Name()}}},
                     Variant{{{"delete"}}, {MeterOption(), YesFlag()}}}}});
