// task show|set: the meter's task, as the task dialog shows and saves it.
#include "Cli.h"
#include "CliSessions.h"

#include "admin/User.h"
#include "db/DataBaseModule.h"
#include "sessions/Task.h"
#include "shell/ActionGates.h"

#include <algorithm>
#include <iostream>
#include <sstream>


namespace {
using namespace cli;

// "3,5,7" as FileIDs; nullopt for anything else.
std::optional<std::vector<std::int32_t>> ParseIds(const std::string& text) {
    std::vector<std::int32_t> ids;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        // An item of at most 9 digits stays below 1,000,000,000, so the int32 accumulation cannot
        // overflow. An empty item, as in ",3" or "3,,5", refuses the whole list.
        if (item.empty() || item.size() > 9) return std::nullopt;
        std::int32_t v = 0;
        for (char c : item) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        ids.push_back(v);
    }
    // An empty text yields no items and is refused here.
    if (ids.empty()) return std::nullopt;
    return ids;
}

Grammar TaskGrammar() {
    const ValueCheck ids = [](const std::string& option, const std::string& value) -> std::optional<std::string> {
        if (ParseIds(value)) return std::nullopt;
        return option + ": нужен список FileID через запятую, а не «" + value + "»";
    };
    Variant set{{{"set"}}, {MeterOption()}};
    // The four include/exclude options all use the same FileID list check.
    for (const char* name : {"--read", "--write", "--no-read", "--no-write"}) set.Options.push_back({name, ids, false, false, true});
    // This rule needs at least one of the four options, because a `set` without changes would only
    // reload and print the task.
    set.Rule = [](const ParsedArgs& a) -> std::optional<std::string> {
        if (a.Has("--read") || a.Has("--write") || a.Has("--no-read") || a.Has("--no-write")) return std::nullopt;
        return "Нужен хотя бы один из параметров --read, --write, --no-read, --no-write";
    };
    return {{Variant{{{"show"}}, {MeterOption()}}, set}, "Неизвестная подкоманда"};
}

void Print(const TTaskLines& lines) {
    std::cout << "Page\tFileID\tFileInternalID\tFileName\tIndexes\tIncluded\n";
    // All read lines are printed first and then all write lines, each tagged with its page in the
    // first column.
    for (const auto* page : {&lines.Read, &lines.Write})
        for (const TTaskFile& l : *page)
            std::cout << (l.IsWriteItem ? "write" : "read") << "\t" << l.FileID << "\t" << l.FileInternalID << "\t"
                      << l.FileName << "\t" << l.IndexesText() << "\t" << l.IncludedText() << "\n";
}

int Run(Context& ctx) {
    if (ctx.Args.empty()) return Fail(kUsage, "Нужна подкоманда: task show|set (olmar-cli task --help)");
    const std::string sub = ctx.Args.front();
    ctx.Args.erase(ctx.Args.begin());
    // The subcommand is validated before Authorize, so a misspelled subcommand is a usage error
    // and no rights are checked for it.
    if (sub != "show" && sub != "set") return Fail(kUsage, "Неизвестная подкоманда: task " + sub);
    if (int rc = Authorize(ctx, TAction::acTaskCounterFile); rc != kOk) return rc;
    std::optional<TCounterStat> counter;
    if (int rc = sessions::SelectMeter(ctx, counter); rc != kOk) return rc;
    struct Change { std::vector<std::int32_t> Ids; bool Write; bool Include; };
    std::vector<Change> todo;
    if (sub == "set") {
        const std::pair<const char*, std::pair<bool, bool>> options[] = {
            {"--read", {false, true}}, {"--write", {true, true}}, {"--no-read", {false, false}}, {"--no-write", {true, false}}};
        // The options are drained in the array's fixed order, and each repeat of an option adds
        // its own Change. Changes are applied in that order, so for "--no-read 3 --read 3" the
        // `--no-read` still wins, because it is processed after `--read`, whatever order the
        // command line used.
        for (const auto& [name, what] : options)
            while (auto v = TakeOption(ctx.Args, name)) {
                auto ids = ParseIds(*v);
                if (!ids) return Fail(kUsage, std::string(name) + ": нужен список FileID через запятую");
                todo.push_back({*ids, what.first, what.second});
            }
        if (todo.empty()) return Fail(kUsage, "Нужен хотя бы один из параметров --read, --write, --no-read, --no-write");
        // The write page of the task dialog is there only for those who may change the meter.
        const bool writePage = std::any_of(todo.begin(), todo.end(), [](const Change& c) { return c.Write; });
        // Changing the write page additionally requires the write-meter right, while read-page
        // changes need only the task action checked above.
        if (writePage && (!User || !MayWriteMeter(User->GateUser())))
            return Fail(kRefused, "Недостаточно прав для изменения задания на запись: нужно право «" +
                                      std::string(RightName(Right::WriteMeterParams)) + "»");
    }
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    TDatabase& db = DataBaseModule->Db();
    TTaskLines lines = FillTask(db, *counter);
    // When the meter's version defines no areas at all, there is nothing to show or change.
    if (lines.Read.empty() && lines.Write.empty()) return Fail(kFailed, "Для версии счетчика нет областей");
    if (sub == "set") {
        for (const Change& c : todo)
            for (std::int32_t id : c.Ids) {
                // An id is looked up only on the page its option targets. A FileID that exists
                // only on the read page makes `--write` fail and names `task show` so the user can
                // see the valid ids.
                TTaskFile* line = lines.Find(id, c.Write);
                if (!line)
                    return Fail(kFailed, "Область " + std::to_string(id) + " нельзя " +
                                             (c.Write ? "записывать в счетчик" : "читать из счетчика") +
                                             " (olmar-cli task show --meter " + std::to_string(counter->CounterID) + ")");
                line->Included = c.Include;
            }
        // Every listed id is validated before saving, so one unknown id stops the whole command
        // with nothing saved.
        if (!SaveTask(lines, db, counter->CounterID)) return Fail(kFailed, "Не удалось сохранить задание");
        // The task is reloaded after saving, so the printed table reflects what the database now
        // stores.
        lines = FillTask(db, *counter);
    }
    Print(lines);
    return kOk;
}
}  // namespace

OLMAR_CLI_COMMAND({"task", "показать или изменить задание счетчика (области для чтения и записи)",
                   "olmar-cli --user ИМЯ --password ПАРОЛЬ task show --meter ID\n"
                   "olmar-cli --user ИМЯ --password ПАРОЛЬ task set --meter ID [--read FILEID,...] [--write FILEID,...]\n"
                   "                                       [--no-read FILEID,...] [--no-write FILEID,...]\n"
                   "  Выводит по строке на каждую область через табуляцию: Page (страница: read — чтение,\n"
                   "  write — запись), FileID, FileInternalID, FileName (имя), Indexes (число записей или\n"
                   "  \"Не индексирован\"), Included (\"Включен\"/\"Не включен\"). 'set' включает области\n"
                   "  в задание или исключает их по FileID и выводит сохраненное задание.",
                   false, true, Run, {}, TaskGrammar()});
