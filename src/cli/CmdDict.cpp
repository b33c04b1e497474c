// dict: the dictionary windows without windows: meter versions, areas ("files") and
// parameters, listed, added, edited and deleted with the dialogs' fields and rights.
#include "Cli.h"

#include "db/DataBaseModule.h"
#include "editor/DictionaryAdmin.h"
#include "shell/Globals.h"

#include <iostream>

namespace {
using namespace cli;
using namespace editor;

// This text serves both as the command's help and as the usage message when fewer than two words
// are given.
const char* const kHelp =
    "olmar-cli --user ИМЯ --password ПАРОЛЬ dict version list\n"
    "          dict version add --number N --name ТЕКСТ [--hidden on|off]\n"
    "          dict version edit --id VERSIONINTERNALID [--name ТЕКСТ] [--hidden on|off]\n"
    "          dict version delete --id VERSIONINTERNALID --yes\n"
    "          dict file list\n"
    "          dict file add --id N --name ТЕКСТ --internal-id N --size N [--indexed on|off] [--read-only on|off]\n"
    "                    [--stat 0|1|2]\n"
    "          dict file edit --id N [те же параметры]\n"
    "          dict file delete --id N --yes\n"
    "          dict param list [--file FILEID]\n"
    "          dict param add --id N --name ТЕКСТ --type N --file FILEID --offset N --size N [--indexed on|off]\n"
    "                    [--index N] [--min-index N] [--max-index N] [--days N] [--mask HEX] [--min N] [--max N]\n"
    "                    [--read-only on|off] [--default ТЕКСТ]\n"
    "          dict param edit --id N [те же параметры]\n"
    "          dict param delete --id N --yes\n"
    "  Версии: группы 1 и 2 и встроенный администратор. Области (file): встроенный администратор.\n"
    "  Параметры: право 8; добавлять и удалять, а также менять что-либо, кроме --default, может\n"
    "  только встроенный администратор. Списки выводятся через табуляцию после строки заголовка;\n"
    "  установленные флаги показаны как X. Каждое поле проверяется по тому, что могут хранить\n"
    "  счетчик и таблицы значений (код версии и номер области 0..255, размер области, тип\n"
    "  параметра, ширина, место в области, маска, пределы, значение по умолчанию); при отказе\n"
    "  выводятся поле и его допустимый диапазон, код завершения 1. Удаление параметра удаляет\n"
    "  его сохраненные значения; удаление области — ее параметры с их значениями, ее связи\n"
    "  с версиями и строки заданий счетчиков.";

// This is called after every known option has been taken, so any argument left over is extra. Only
// the first one is named.
int NoMoreArgs(Context& ctx) {
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    return kOk;
}

// "on"/"off" of a flag option; `current` when absent; nullopt for another text.
std::optional<bool> TakeSwitch(Context& ctx, const std::string& name, bool current, bool& bad) {
    const auto v = TakeOption(ctx.Args, name);
    if (!v) return current;
    if (*v == "on") return true;
    if (*v == "off") return false;
    bad = true;
    Fail(kUsage, name + ": нужно on или off, а не «" + *v + "»");
    return std::nullopt;
}

// Each row is printed with its cells separated by tabs and ends with a newline.
void PrintCells(const std::vector<std::vector<std::string>>& cells) {
    for (const auto& row : cells) {
        for (std::size_t i = 0; i < row.size(); ++i) std::cout << (i ? "\t" : "") << row[i];
        std::cout << "\n";
    }
}

// A failed TDictResult gives kFailed with its Message; otherwise the `done` text is printed.
int Result(const TDictResult& r, const std::string& done) {
    if (!r.Ok) return Fail(kFailed, r.Message);
    std::cout << done << "\n";
    return kOk;
}

// Taking --yes removes it from ctx.Args. AskDelete must therefore run before NoMoreArgs, or the
// flag would be reported as extra.
int AskDelete(Context& ctx, const std::string& question) {
    if (TakeFlag(ctx.Args, "--yes")) return kOk;
    return Fail(kUsage, question + "\nНе удалено: подтвердите параметром --yes");
}

// rc is written only on failure. Both a missing --id and one ParseDictNumber rejects return
// nullopt.
std::optional<std::int32_t> TakeId(Context& ctx, int& rc) {
    const auto text = TakeOption(ctx.Args, "--id");
    if (!text) {
        rc = Fail(kUsage, "Укажите --id");
        return std::nullopt;
    }
    const auto id = ParseDictNumber(*text);
    if (!id) rc = Fail(kUsage, "--id: нужен номер, а не «" + *text + "»");
    return id;
}

// ---- versions ----

int Version(Context& ctx, const std::string& sub) {
    // Authorization comes first for every subcommand, list included. Any subcommand other than
    // list and add then needs --id, so an unknown subcommand without --id fails with "Укажите
    // --id".
    if (int rc = Authorize(ctx, TAction::acVersions); rc != kOk) return rc;
    TDatabase& db = DataBaseModule->Db();
    if (sub == "list") {
        if (int rc = NoMoreArgs(ctx); rc != kOk) return rc;
        std::cout << "VersionInternalID\tVersionID\tVersionName\tIsInvisible\n";
        for (const auto& v : ListVersions(db))
            std::cout << v.VersionInternalID << "\t" << v.VersionID << "\t" << v.VersionName << "\t"
                      << (v.IsInvisible ? "X" : "") << "\n";
        return kOk;
    }
    bool bad = false;
    if (sub == "add") {
        TVersionEdit e;
        // Absent --number or --name become empty strings, so one check below reports both.
        // --hidden is taken before NoMoreArgs so it is not counted as extra.
        e.IdText = TakeOption(ctx.Args, "--number").value_or("");
        e.Name = TakeOption(ctx.Args, "--name").value_or("");
        const auto hidden = TakeSwitch(ctx, "--hidden", false, bad);
        if (bad) return kUsage;
        if (int rc = NoMoreArgs(ctx); rc != kOk) return rc;
        if (e.IdText.empty() || e.Name.empty()) return Fail(kUsage, "Нужны --number и --name");
        e.IsInvisible = *hidden;
        const auto r = AddVersion(db, e);
        return Result(r, std::to_string(r.NewID));
    }
    int rc = kOk;
    const auto id = TakeId(ctx, rc);
    if (!id) return rc;
    // The row is looked up before dispatching. edit reports a missing version only after its
    // options are parsed, while delete reports it first.
    const auto row = FindVersionRow(db, *id);
    if (sub == "edit") {
        const auto name = TakeOption(ctx.Args, "--name");
        // The current IsInvisible is the default, so an edit without --hidden keeps the stored
        // value.
        const auto hidden = TakeSwitch(ctx, "--hidden", row ? row->IsInvisible : false, bad);
        if (bad) return kUsage;
        if (int r = NoMoreArgs(ctx); r != kOk) return r;
        if (!row) return Fail(kFailed, "Версия " + std::to_string(*id) + " не найдена");
        // An empty IdText is passed, and the name falls back to the stored VersionName when --name
        // is absent.
        return Result(EditVersion(db, *id, {"", name.value_or(row->VersionName), *hidden}), "Версия изменена");
    }
    if (sub == "delete") {
        // A missing version fails before the --yes question is asked.
        if (!row) return Fail(kFailed, "Версия " + std::to_string(*id) + " не найдена");
        if (int r = AskDelete(ctx, VersionDeleteQuestion(row->VersionName)); r != kOk) return r;
        if (int r = NoMoreArgs(ctx); r != kOk) return r;
        return Result(DeleteVersion(db, *id), "Версия удалена");
    }
    return Fail(kUsage, "Неизвестная команда dict version " + sub);
}

// ---- files ----

int File(Context& ctx, const std::string& sub) {
    if (int rc = Authorize(ctx, TAction::acFiles); rc != kOk) return rc;
    TDatabase& db = DataBaseModule->Db();
    if (sub == "list") {
        if (int rc = NoMoreArgs(ctx); rc != kOk) return rc;
        PrintCells(FileCells(ListFiles(db)));
        return kOk;
    }
    int rc = kOk;
    // --id is kept as text: add hands it to AddFile as typed. edit and delete parse it, and text
    // ParseDictNumber rejects ends as "not found".
    const auto idText = TakeOption(ctx.Args, "--id");
    if (!idText) return Fail(kUsage, "Укажите --id");
    if (sub == "add" || sub == "edit") {
        const bool add = sub == "add";
        std::optional<TFileRow> row;
        if (!add) {
            const auto id = ParseDictNumber(*idText);
            if (id) row = FindFileRow(db, *id);
            if (!row) return Fail(kFailed, "Файл " + *idText + " не найден");
        }
        TFileEdit e;
        e.IdText = *idText;
        // On edit, each absent option falls back to the stored row's value. On add there is no
        // row, so --name, --internal-id and --size must all be given.
        e.Name = TakeOption(ctx.Args, "--name").value_or(row ? row->FileName : "");
        e.InternalIdText = TakeOption(ctx.Args, "--internal-id").value_or(row ? std::to_string(row->FileInternalID) : "");
        e.SizeText = TakeOption(ctx.Args, "--size").value_or(row ? std::to_string(row->FileSize) : "");
        bool bad = false;
        // Both switches are taken before `bad` is tested, so both leave ctx.Args. On add their
        // default is false.
        const auto indexed = TakeSwitch(ctx, "--indexed", row && row->FileIndex, bad);
        const auto readOnly = TakeSwitch(ctx, "--read-only", row && row->ReadOnly, bad);
        if (bad) return kUsage;
        const auto stat = TakeOption(ctx.Args, "--stat");
        if (stat && *stat != "0" && *stat != "1" && *stat != "2") return Fail(kUsage, "--stat: 0, 1 или 2");
        if (int r = NoMoreArgs(ctx); r != kOk) return r;
        if (e.Name.empty() || e.InternalIdText.empty() || e.SizeText.empty())
            return Fail(kUsage, "Нужны --name, --internal-id и --size");
        e.FileIndex = *indexed;
        e.ReadOnly = *readOnly;
        // A given --stat digit becomes its number (e.g. "2" gives 2); otherwise the stored
        // StatReset is kept, or 0 on add.
        e.StatReset = stat ? (*stat)[0] - '0' : (row ? row->StatReset : 0);
        if (add) return Result(AddFile(db, e), "Файл добавлен");
        // row is set here, because the edit path returned earlier when it was not found.
        return Result(EditFile(db, row->FileID, e), "Файл изменен");
    }
    if (sub == "delete") {
        const auto id = ParseDictNumber(*idText);
        const auto row = id ? FindFileRow(db, *id) : std::nullopt;
        if (!row) return Fail(kFailed, "Файл " + *idText + " не найден");
        if (int r = AskDelete(ctx, FileDeleteQuestion(row->FileName)); r != kOk) return r;
        if (int r = NoMoreArgs(ctx); r != kOk) return r;
        return Result(DeleteFile(db, *id), "Файл удален");
    }
    (void)rc;
    return Fail(kUsage, "Неизвестная команда dict file " + sub);
}

// ---- parameters ----

int Param(Context& ctx, const std::string& sub) {
    // The acDefaultParams right is checked for every subcommand; AdministratorMode then decides
    // what beyond --default may be changed.
    if (int rc = Authorize(ctx, TAction::acDefaultParams); rc != kOk) return rc;
    TDatabase& db = DataBaseModule->Db();
    const bool admin = AdministratorMode;
    if (sub == "list") {
        std::optional<std::int32_t> file;
        if (const auto f = TakeOption(ctx.Args, "--file")) {
            file = ParseDictNumber(*f);
            if (!file) return Fail(kUsage, "--file: нужен номер файла");
        }
        if (int rc = NoMoreArgs(ctx); rc != kOk) return rc;
        PrintCells(ParamCells(ListParams(db, file)));
        return kOk;
    }
    // add and delete are refused to a non-administrator before --id is even read.
    if ((sub == "add" || sub == "delete") && !admin)
        return Fail(kRefused, "Добавлять и удалять параметры может только администратор");
    const auto idText = TakeOption(ctx.Args, "--id");
    if (!idText) return Fail(kUsage, "Укажите --id");
    if (sub == "add" || sub == "edit") {
        const bool add = sub == "add";
        std::optional<TParamRow> row;
        if (!add) {
            const auto id = ParseDictNumber(*idText);
            if (id) row = FindParamRow(db, *id);
            if (!row) return Fail(kFailed, "Параметр " + *idText + " не найден");
        }
        // An edit starts from the stored row, so each field not given keeps its stored text.
        TParamEdit e = row ? ParamEditFromRow(*row) : TParamEdit{};
        e.IdText = *idText;
        struct Field {
            const char* Option;
            std::string* Text;
        };
        const Field fields[] = {{"--name", &e.Name},         {"--offset", &e.OffsetText}, {"--size", &e.SizeText},
                                {"--index", &e.IndexText},   {"--min-index", &e.MinIndexText},
                                {"--max-index", &e.MaxIndexText}, {"--days", &e.MaxDaySaveText},
                                {"--mask", &e.MaskText},     {"--min", &e.MinText},       {"--max", &e.MaxText},
                                {"--default", &e.DefaultText}};
        // Any text option other than --default counts as a change even when its value is the same.
        // --type and --file always count. The switches count only when they differ. Example: a
        // non-administrator passing "--indexed on" on an indexed parameter is allowed, while
        // "--name" with the same name is refused.
        bool changedOther = false;
        for (const auto& f : fields)
            if (auto v = TakeOption(ctx.Args, f.Option)) {
                *f.Text = *v;
                changedOther |= std::string(f.Option) != "--default";
            }
        for (const char* opt : {"--type", "--file"})
            if (auto v = TakeOption(ctx.Args, opt)) {
                const auto n = ParseDictNumber(*v);
                if (!n) return Fail(kUsage, std::string(opt) + ": нужен номер");
                (std::string(opt) == "--type" ? e.Type : e.FileID) = *n;
                changedOther = true;
            }
        bool bad = false;
        const auto indexed = TakeSwitch(ctx, "--indexed", e.Indexed, bad);
        const auto readOnly = TakeSwitch(ctx, "--read-only", e.ReadOnly, bad);
        if (bad) return kUsage;
        changedOther |= *indexed != e.Indexed || *readOnly != e.ReadOnly;
        e.Indexed = *indexed;
        e.ReadOnly = *readOnly;
        if (int r = NoMoreArgs(ctx); r != kOk) return r;
        // The refusal comes only after every option is parsed, so usage errors are reported first.
        if (!admin && changedOther)
            return Fail(kRefused, "Пользователь может изменить только значение по умолчанию (--default)");
        if (add) {
            // On add, e.Type and e.FileID come only from --type and --file, so both must have been
            // given for this check to pass.
            if (e.Name.empty() || !e.Type || !e.FileID || e.OffsetText.empty() || e.SizeText.empty())
                return Fail(kUsage, "Нужны --id, --name, --type, --file, --offset и --size");
            return Result(AddParam(db, e), "Параметр добавлен");
        }
        // EditParam also gets `admin`, so it can apply its own rule for non-administrators.
        return Result(EditParam(db, row->ParamID, e, admin), "Параметр изменен");
    }
    if (sub == "delete") {
        const auto id = ParseDictNumber(*idText);
        const auto row = id ? FindParamRow(db, *id) : std::nullopt;
        if (!row) return Fail(kFailed, "Параметр " + *idText + " не найден");
        if (int r = AskDelete(ctx, ParamDeleteQuestion(row->ParamName)); r != kOk) return r;
        if (int r = NoMoreArgs(ctx); r != kOk) return r;
        return Result(DeleteParam(db, *id), "Параметр удален");
    }
    return Fail(kUsage, "Неизвестная команда dict param " + sub);
}

// The `number` check uses ParseDictNumber, the same parser the run-time code uses. The version
// --id is checked by the grammar, while the file and param --id stay unchecked text for the
// handlers. versionName is a copy marked Required, so version add needs --name while edit does
// not.
Grammar DictGrammar() {
    const ValueCheck number = [](const std::string& option, const std::string& value) -> std::optional<std::string> {
        if (ParseDictNumber(value)) return std::nullopt;
        return option + ": нужен номер, а не «" + value + "»";
    };
    const Opt id{"--id", {}, false, true};
    const Opt versionId{"--id", number, false, true};
    const Opt name{"--name", form::Name()};
    const Opt yes = YesFlag();
    const std::vector<Opt> fileFields = {
        id, name, {"--internal-id"}, {"--size"}, {"--indexed", form::OnOff()}, {"--read-only", form::OnOff()},
        {"--stat", form::OneOf({"0", "1", "2"})}};
    std::vector<Opt> paramFields = {id, name, {"--type", number}, {"--file", number}, {"--read-only", form::OnOff()},
                                    {"--indexed", form::OnOff()}};
    for (const char* o : {"--offset", "--size", "--index", "--min-index", "--max-index", "--days", "--mask", "--min",
                          "--max", "--default"})
        paramFields.push_back({o});
    Opt versionName = name;
    versionName.Required = true;
    return {{Variant{{{"version"}, {"list"}}},
             Variant{{{"version"}, {"add"}}, {{"--number", {}, false, true}, versionName, {"--hidden", form::OnOff()}}},
             Variant{{{"version"}, {"edit"}}, {versionId, name, {"--hidden", form::OnOff()}}},
             Variant{{{"version"}, {"delete"}}, {versionId, yes}},
             Variant{{{"file"}, {"list"}}},
             Variant{{{"file"}, {"add", "edit"}}, fileFields},
             Variant{{{"file"}, {"delete"}}, {id, yes}},
             Variant{{{"param"}, {"list"}}, {{"--file", number}}},
             Variant{{{"param"}, {"add", "edit"}}, paramFields},
             Variant{{{"param"}, {"delete"}}, {id, yes}}}};
}

// The first two words are the table and the subcommand. They are removed before dispatch, so each
// handler sees only the options.
int Run(Context& ctx) {
    if (ctx.Args.size() < 2) return Fail(kUsage, std::string("Использование:\n") + kHelp);
    const std::string table = ctx.Args[0], sub = ctx.Args[1];
    ctx.Args.erase(ctx.Args.begin(), ctx.Args.begin() + 2);
    if (table == "version") return Version(ctx, sub);
    if (table == "file") return File(ctx, sub);
    if (table == "param") return Param(ctx, sub);
    return Fail(kUsage, "Неизвестная таблица dict " + table + " (version, file, param)");
}
}  // namespace

// The help text is kHelp and the grammar comes from DictGrammar.
OLMAR_CLI_COMMAND({"dict", "справочник: версии счетчиков, области и параметры", kHelp, false, true, Run, {},
                   DictGrammar()});
