// param: the meter parameter editor without its window: the pages, one value set as
// the edit dialog validates it, a value's history, the time-zone check and the
// defaults that the window's OK queues.
#include "Cli.h"
#include "CliSessions.h"
#include "Tsv.h"

#include "db/DataBaseModule.h"
#include "editor/ParamEditor.h"

#include <charconv>
#include <iostream>

namespace {
using namespace cli;

const char* const kHelp =
    "olmar-cli --user ИМЯ --password ПАРОЛЬ param list --meter ID\n"
    "olmar-cli --user ИМЯ --password ПАРОЛЬ param set --meter ID --param PARAMID[/INDEX] --value ТЕКСТ\n"
    "olmar-cli --user ИМЯ --password ПАРОЛЬ param history --meter ID --param PARAMID[/INDEX]\n"
    "olmar-cli --user ИМЯ --password ПАРОЛЬ param check --meter ID\n"
    "olmar-cli --user ИМЯ --password ПАРОЛЬ param defaults --meter ID [--yes]\n"
    "  list      по строке на каждый параметр страниц настроек счетчика: Page (страница), ParamID,\n"
    "            ParamIndex, Name (имя), Type (тип), Value (значение, как оно показано), Source\n"
    "            (stored — сохранено, default — по умолчанию); через табуляцию после строки заголовка.\n"
    "  set       проверяет ТЕКСТ, как окно редактирования (целые и вещественные числа в пределах,\n"
    "            тексты обрезаются по полю, \"Да\"/\"Нет\", д.м.гггг ч:мм:сс, ч:мм, д.м, имя из\n"
    "            перечисления), и сохраняет его до следующего сеанса записи. При отказе выводит\n"
    "            сообщение окна, код завершения 1.\n"
    "  history   сохраненные значения параметра: дата и значение.\n"
    "  check     проверка временных зон тарифного расписания; если она не прошла, выводит\n"
    "            ее сообщения, код завершения 1.\n"
    "  defaults  кнопка OK окна: ставит в очередь значение по умолчанию для каждого записываемого\n"
    "            параметра без сохраненного значения. Если проверка временных зон не прошла, --yes\n"
    "            отвечает на вопрос \"Все равно продолжить сохранение?\".\n"
    "  Доступно каждому вошедшему пользователю, как команда главного окна «Параметры счетчика».";

// "1602" or "1470/3".
std::optional<std::pair<std::int32_t, std::uint16_t>> ParseParamKey(const std::string& text) {
    // Without a slash the whole text is the ID and the index defaults to "0". Each part must be
    // parsed to its end by from_chars. For example, "1470/3" gives (1470, 3). "1470/", "-1", "12a"
    // and "1/70000" are refused, for an empty index, a negative ID, a trailing character and an
    // index above 0xFFFF.
    const auto slash = text.find('/');
    const std::string id = text.substr(0, slash);
    const std::string index = slash == std::string::npos ? "0" : text.substr(slash + 1);
    std::int32_t p = 0;
    std::uint32_t i = 0;
    auto [a, ea] = std::from_chars(id.data(), id.data() + id.size(), p);
    auto [b, eb] = std::from_chars(index.data(), index.data() + index.size(), i);
    if (id.empty() || index.empty() || ea != std::errc() || eb != std::errc() || a != id.data() + id.size() ||
        b != index.data() + index.size() || p < 0 || i > 0xFFFF)
        return std::nullopt;
    return std::make_pair(p, static_cast<std::uint16_t>(i));
}

// Grammar form for --param: nullopt when ParseParamKey accepts, otherwise a message naming the
// option. TakeParam gives the same text for a malformed key.
std::optional<std::string> ParamKeyForm(const std::string& option, const std::string& value) {
    if (ParseParamKey(value)) return std::nullopt;
    return option + ": нужен номер параметра и, через «/», индекс: «" + value + "»";
}

Grammar ParamGrammar() {
    // One --param definition shared by set and history.
    const Opt param{"--param", ParamKeyForm, false, true};
    return {{Variant{{{"list"}}, {MeterOption()}},
             Variant{{{"set"}}, {MeterOption(), param, {"--value", {}, false, true}}},
             Variant{{{"history"}}, {MeterOption(), param}},
             Variant{{{"check"}}, {MeterOption()}},
             Variant{{{"defaults"}}, {MeterOption(), YesFlag()}}}};
}

// Rights, the meter, its pages.
int Open(Context& ctx, editor::TCounterParamEditor& ed) {
    // Each subcommand opens its own editor through this function. Only a TDatabaseError while
    // loading the pages becomes kFailed; other exceptions propagate.
    if (int rc = Authorize(ctx, TAction::acCounterParams); rc != kOk) return rc;
    std::optional<TCounterStat> counter;
    if (int rc = sessions::SelectMeter(ctx, counter); rc != kOk) return rc;
    try {
        ed.SetCounter(DataBaseModule->Db(), *counter);
    } catch (const TDatabaseError& e) {
        return Fail(kFailed, std::string("Не удалось получить параметры счетчика: ") + e.what());
    }
    return kOk;
}

// Resolves --param to the page and row that hold it. A malformed key is a usage error, and a
// well-formed key the meter lacks is kFailed. page and row are written only on success.
int TakeParam(Context& ctx, editor::TCounterParamEditor& ed, std::size_t& page, std::size_t& row) {
    const auto text = TakeOption(ctx.Args, "--param");
    if (!text) return Fail(kUsage, "Укажите параметр: --param PARAMID[/INDEX]");
    const auto key = ParseParamKey(*text);
    if (!key) return Fail(kUsage, "--param: нужен номер параметра и, через «/», индекс: «" + *text + "»");
    const auto at = ed.Find(key->first, key->second);
    if (!at)
        return Fail(kFailed, "Параметра " + *text + " нет среди параметров счетчика (olmar-cli param list)");
    page = at->first;
    row = at->second;
    return kOk;
}

int NoMoreArgs(Context& ctx) {
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    return kOk;
}

// Writes one row per parameter of every page, in page order. Source is stored when the parameter
// is Marked, otherwise default.
int List(Context& ctx) {
    editor::TCounterParamEditor ed;
    if (int rc = Open(ctx, ed); rc != kOk) return rc;
    if (int rc = NoMoreArgs(ctx); rc != kOk) return rc;
    std::cout << "Page\tParamID\tParamIndex\tName\tType\tValue\tSource\n";
    for (const auto& page : ed.Pages)
        for (const auto& p : page.File->Params)
            std::cout << TsvField(page.Caption) << "\t" << p.ParamID << "\t" << p.ParamIndex << "\t"
                      << TsvField(editor::ShownParamName(p)) << "\t"
                      << TsvField(p.ParamType ? p.ParamType->ParamTypeName : "") << "\t" << TsvField(p.GetDisplayText())
                      << "\t" << (p.Marked ? "stored" : "default") << "\n";
    return kOk;
}

// Refusals come in this order: a read-only parameter, then SetEditedValue's validation message,
// then StoreEditedValue's error. Each is kFailed with its text.
int Set(Context& ctx) {
    editor::TCounterParamEditor ed;
    if (int rc = Open(ctx, ed); rc != kOk) return rc;
    std::size_t page = 0, row = 0;
    if (int rc = TakeParam(ctx, ed, page, row); rc != kOk) return rc;
    const auto value = TakeOption(ctx.Args, "--value");
    if (!value) return Fail(kUsage, "Укажите значение: --value ТЕКСТ");
    if (int rc = NoMoreArgs(ctx); rc != kOk) return rc;
    if (ed.IsReadOnlyAt(page, row)) return Fail(kFailed, "Параметр только для чтения: его значение не изменить");
    TCounterParam& p = *ed.ParamAt(page, row);
    if (const auto refused = editor::SetEditedValue(p, *value)) return Fail(kFailed, *refused);
    // The value is stored through the database file path, not through Db(), under the meter's
    // CounterID.
    if (const auto error = editor::StoreEditedValue(DataBaseModule->FilePath(), ed.Counter().CounterID, p))
        return Fail(kFailed, *error);
    // Echoes the value as it is now displayed, which can differ from --value, for example a text
    // cut to its field.
    std::cout << p.ParamID << "\t" << p.ParamIndex << "\t" << TsvField(p.GetDisplayText()) << "\n";
    return kOk;
}

int History(Context& ctx) {
    editor::TCounterParamEditor ed;
    if (int rc = Open(ctx, ed); rc != kOk) return rc;
    std::size_t page = 0, row = 0;
    if (int rc = TakeParam(ctx, ed, page, row); rc != kOk) return rc;
    if (int rc = NoMoreArgs(ctx); rc != kOk) return rc;
    std::cout << "Date\tValue\n";
    // Loads the history of the exact page and row TakeParam found.
    for (const auto& h : editor::LoadHistory(DataBaseModule->Db(), ed.Counter().CounterID, *ed.ParamAt(page, row)))
        std::cout << TsvField(h.DateText) << "\t" << TsvField(h.ValueText) << "\n";
    return kOk;
}

// Writes each error on its own stderr line, prefixed with its title when it has one.
void PrintZoneErrors(const editor::TZoneCheck& check) {
    for (const auto& e : check.Errors) std::cerr << (e.Title.empty() ? "" : e.Title + ": ") << e.Text << "\n";
}

// Success is silent. On failure the messages go to stderr and the code is kFailed, with no Fail
// message.
int Check(Context& ctx) {
    editor::TCounterParamEditor ed;
    if (int rc = Open(ctx, ed); rc != kOk) return rc;
    if (int rc = NoMoreArgs(ctx); rc != kOk) return rc;
    const auto check = ed.CheckTimeZones();
    if (check.Ok) return kOk;
    PrintZoneErrors(check);
    return kFailed;
}

int Defaults(Context& ctx) {
    editor::TCounterParamEditor ed;
    if (int rc = Open(ctx, ed); rc != kOk) return rc;
    const bool yes = TakeFlag(ctx.Args, "--yes");
    if (int rc = NoMoreArgs(ctx); rc != kOk) return rc;
    // A failed zone check is always printed; --yes only decides whether saving goes on.
    const auto check = ed.CheckTimeZones();
    if (!check.Ok) {
        PrintZoneErrors(check);
        if (!yes) return Fail(kUsage, std::string(editor::kZoneContinueQuestion) + "\nНе сохранено: подтвердите параметром --yes");
    }
    // nullopt is reported as the database writing not being started; otherwise the queue result is
    // printed.
    const auto queued = ed.QueueDefaults();
    if (!queued) return Fail(kFailed, "Значения по умолчанию не сохранены: запись в базу данных не запущена");
    std::cout << *queued << "\n";
    return kOk;
}

// Dispatches on the first word, which is removed first. An empty list prints usage, and an unknown
// word is a usage error.
int Run(Context& ctx) {
    if (ctx.Args.empty()) return Fail(kUsage, std::string("Использование:\n") + kHelp);
    const std::string sub = ctx.Args.front();
    ctx.Args.erase(ctx.Args.begin());
    if (sub == "list") return List(ctx);
    if (sub == "set") return Set(ctx);
    if (sub == "history") return History(ctx);
    if (sub == "check") return Check(ctx);
    if (sub == "defaults") return Defaults(ctx);
    return Fail(kUsage, "Неизвестная команда param " + sub + " (olmar-cli param --help)");
}
}  // namespace

OLMAR_CLI_COMMAND({"param", "параметры счетчика: список, изменение, история, проверка временных зон, умолчания", kHelp, false, true,
                   Run, {}, ParamGrammar()});
