// The single meter commands of the main window: clock, contactor, channels, optical
// port, card support, currency, precision and channel management. Each selects a
// registered meter with --meter ID and runs as the window's handler does.
#include "Cli.h"

#include "link/CounterSeance.h"
#include "sessions/CommandJobs.h"

#include <iostream>

namespace {
using namespace cli;

// The one word after the command ("off", "on", ...), taken out of the arguments.
std::optional<std::string> TakeWord(Context& ctx) {
    // Options are skipped. An option written without '=' (other than --yes) also skips the next
    // argument as its value. Example: {"--meter","7","off"}: i=0 is "--meter", i becomes 1, and
    // the loop moves on to i=2, so "off" is returned. The returned word is erased from ctx.Args,
    // so the next call returns the next word.
    for (size_t i = 0; i < ctx.Args.size(); ++i) {
        const std::string& a = ctx.Args[i];
        if (a.rfind("--", 0) == 0) {
            if (a.find('=') == std::string::npos && a != "--yes") ++i;  // skip the option's value
            continue;
        }
        std::string word = a;
        ctx.Args.erase(ctx.Args.begin() + static_cast<std::ptrdiff_t>(i));
        return word;
    }
    return std::nullopt;
}

// No preparation callback is passed; after the action succeeds, the meter's date and time text is
// built from CounterSeance and printed.
int Clock(Context& ctx) {
    return RunMeterAction(ctx, TAction::acGetCounterDateTime, {}, [] {
        std::cout << commandjobs::CommandSuccessText(TAction::acGetCounterDateTime, *CounterSeance) << "\n";
    });
}

// "off" maps to acOffContactor and "release" to acRelaxContactor. A missing or other word exits
// with kUsage before RunMeterAction is called.
int Contactor(Context& ctx) {
    const auto word = TakeWord(ctx);
    if (!word || (*word != "off" && *word != "release"))
        return Fail(kUsage, "Использование: olmar-cli ... contactor off|release --meter ID");
    return RunMeterAction(ctx, *word == "off" ? TAction::acOffContactor : TAction::acRelaxContactor, {});
}

// Two words are taken in order, number then state. Example: "channel 2 off" gives number "2",
// state "off", and so acOffChannel2.
int Channel(Context& ctx) {
    const auto number = TakeWord(ctx);
    const auto state = TakeWord(ctx);
    if (!number || !state || (*number != "1" && *number != "2") || (*state != "on" && *state != "off"))
        return Fail(kUsage, "Использование: olmar-cli ... channel 1|2 on|off --meter ID");
    const bool on = *state == "on";
    const TAction action = *number == "1" ? (on ? TAction::acOnChannel1 : TAction::acOffChannel1)
                                          : (on ? TAction::acOnChannel2 : TAction::acOffChannel2);
    return RunMeterAction(ctx, action, {});
}

int OptoPort(Context& ctx) {
    const auto word = TakeWord(ctx);
    if (!word || (*word != "on" && *word != "off"))
        return Fail(kUsage, "Использование: olmar-cli ... optoport on|off --meter ID");
    return RunMeterAction(ctx, *word == "on" ? TAction::acOnOptoPort : TAction::acOffOptoPort, {});
}

// No callback or success output is passed; kCardSupportQuestion is handed to RunMeterAction, and
// the grammar for this command adds --yes.
int Card(Context& ctx) { return RunMeterAction(ctx, TAction::acSetCard, {}, {}, commandjobs::kCardSupportQuestion); }

// The currency word is taken inside the callback given to RunMeterAction. A missing word or one
// refused by CurrencyRefusal returns kUsage. An accepted text is stored in
// CounterSeance->CurrencyCode and the callback returns kOk.
int Currency(Context& ctx) {
    return RunMeterAction(ctx, TAction::acSetCurrency, [&ctx]() -> int {
        const auto text = TakeWord(ctx);
        if (!text) return Fail(kUsage, commandjobs::kNoCurrencyText);
        if (auto refusal = commandjobs::CurrencyRefusal(*text)) return Fail(kUsage, *refusal);
        CounterSeance->CurrencyCode = *text;
        return kOk;
    });
}

// Only "kopecks" or "hundredths" is accepted. PrecisionCode gets true for hundredths and false for
// kopecks, and the result is stored in CounterSeance before kOk is returned.
int Precision(Context& ctx) {
    return RunMeterAction(ctx, TAction::acSetCorrectlyRange, [&ctx]() -> int {
        const auto word = TakeWord(ctx);
        if (!word || (*word != "kopecks" && *word != "hundredths"))
            return Fail(kUsage, "Укажите точность: kopecks (" + std::string(commandjobs::kPrecisionKopecksText) +
                                    ") или hundredths (" + commandjobs::kPrecisionHundredthsText + ")");
        CounterSeance->PrecisionCode = commandjobs::PrecisionCode(*word == "hundredths");
        return kOk;
    });
}

// channels all [LIST] | channels N on|off
int Channels(Context& ctx) {
    // Two forms fill one TChannelSettings. "all" sets Mode 0 and sets to true only the switches
    // named in the optional list. "N on|off" sets Mode to N and only that one switch. Anything
    // else fails with kUsage.
    return RunMeterAction(ctx, TAction::acManageChannels, [&ctx]() -> int {
        const char* usage = "Использование: olmar-cli ... channels all [1,2,3,4] --meter ID  или  channels 1-4 on|off --meter ID";
        const auto mode = TakeWord(ctx);
        if (!mode) return Fail(kUsage, usage);
        TChannelSettings settings;
        if (*mode == "all") {
            settings.Mode = 0;
            if (const auto list = TakeWord(ctx)) {
                std::string item;
                // The loop runs one step past the end (i == size) so the last item is checked too.
                // Each item must be a single digit 1-4. Example: "1,3" sets Switches[0] and
                // Switches[2]. "1,,3", a trailing comma or an empty list fails, because an empty
                // item is not one character. A repeated number just sets the same switch again.
                for (size_t i = 0; i <= list->size(); ++i) {
                    if (i < list->size() && (*list)[i] != ',') {
                        item += (*list)[i];
                        continue;
                    }
                    if (item.size() != 1 || item[0] < '1' || item[0] > '4')
                        return Fail(kUsage, "Каналы перечисляются номерами 1-4 через запятую: " + *list);
                    settings.Switches[static_cast<size_t>(item[0] - '1')] = true;
                    item.clear();
                }
            }
        } else if (mode->size() == 1 && (*mode)[0] >= '1' && (*mode)[0] <= '4') {
            // Mode holds the channel number 1-4 and the switch index is Mode-1. Example: "channels
            // 3 on" gives Mode 3 and Switches[2]=true.
            settings.Mode = static_cast<std::uint8_t>((*mode)[0] - '0');
            const auto state = TakeWord(ctx);
            if (!state || (*state != "on" && *state != "off")) return Fail(kUsage, usage);
            settings.Switches[static_cast<size_t>(settings.Mode - 1)] = *state == "on";
        } else {
            return Fail(kUsage, usage);
        }
        // The settings reach CounterSeance only after every word has been parsed; any failure
        // above leaves ChannelSettings unchanged.
        CounterSeance->ChannelSettings = settings;
        return kOk;
    });
}

// The meter commands' words and options: --meter always, --yes where a question is asked.
Grammar Words(std::vector<std::vector<std::string>> words, bool yes = false) {
    // One Variant is built from the given word slots with --meter. --yes is added only when `yes`
    // is set, which the card command does.
    Variant v{std::move(words), {MeterOption()}};
    if (yes) v.Options.push_back(YesFlag());
    return {{v}, "Неизвестное значение"};
}

// The grammar's check for the currency value reuses CurrencyRefusal, the same rule Currency
// applies at run time.
std::optional<std::string> CurrencyForm(const std::string&, const std::string& value) {
    return commandjobs::CurrencyRefusal(value);
}

// This applies the same splitting and 1-4 digit rule as the "all" list in Channels, but only
// reports the first bad item's message and sets nothing.
std::optional<std::string> ChannelListForm(const std::string&, const std::string& list) {
    std::string item;
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != ',') {
            item += list[i];
            continue;
        }
        if (item.size() != 1 || item[0] < '1' || item[0] > '4')
            return "Каналы перечисляются номерами 1-4 через запятую: " + list;
        item.clear();
    }
    return std::nullopt;
}

// This note is appended to the help text of every command registered below.
const char* const kMeterNote =
    "\n  Счетчик берется из базы данных (olmar-cli meter list); нужны вход пользователя, чьи права\n"
    "  разрешают эту команду (как в главном окне), и порт оптической головки. Код завершения: 0,\n"
    "  1 при ошибке (причина в stderr; \"Команда данной версией счетчика не поддерживается!\" для\n"
    "  версии без этой команды), 2 ошибка в командной строке, 3 прервано (Ctrl+C), 4 отказано.";

}  // namespace

OLMAR_CLI_COMMAND({"clock", "прочитать дату и время счетчика",
                   std::string("olmar-cli --user ИМЯ --password ПАРОЛЬ clock --meter ID\n"
                               "  Выводит \"Дата и время счетчика: ДД.ММ.ГГГГ чч:мм:сс\".") + kMeterNote,
                   true, true, Clock, {}, Words({})});
OLMAR_CLI_COMMAND({"contactor", "выключить или освободить контактор",
                   std::string("olmar-cli --user ИМЯ --password ПАРОЛЬ contactor off|release --meter ID") + kMeterNote,
                   true, true, Contactor, {}, Words({{"off", "release"}})});
OLMAR_CLI_COMMAND({"channel", "включить или выключить канал нагрузки 1 или 2",
                   std::string("olmar-cli --user ИМЯ --password ПАРОЛЬ channel 1|2 on|off --meter ID") + kMeterNote,
                   true, true, Channel, {}, Words({{"1", "2"}, {"on", "off"}})});
OLMAR_CLI_COMMAND({"optoport", "включить или выключить оптопорт счетчика",
                   std::string("olmar-cli --user ИМЯ --password ПАРОЛЬ optoport on|off --meter ID") + kMeterNote,
                   true, true, OptoPort, {}, Words({{"on", "off"}})});
OLMAR_CLI_COMMAND({"card", "включить поддержку карты (предоплаты) и установить часы",
                   std::string("olmar-cli --user ИМЯ --password ПАРОЛЬ card --meter ID --yes\n"
                               "  После этого счетчик работает только в режиме предоплаты: --yes это подтверждает.") +
                       kMeterNote,
                   true, true, Card, {}, Words({}, true)});
// The only free value is checked by CurrencyForm, so a refused currency is rejected by the grammar
// as well as by Currency.
OLMAR_CLI_COMMAND({"currency", "задать валюту, которую показывает счетчик",
                   std::string("olmar-cli --user ИМЯ --password ПАРОЛЬ currency ТЕКСТ --meter ID\n"
                               "  ТЕКСТ: не больше 3 символов, например RUB.") +
                       kMeterNote,
                   true, true, Currency, {},
                   {{Variant{{}, {MeterOption()}, 1, 1, "код валюты", CurrencyForm}}}});
OLMAR_CLI_COMMAND({"precision", "перевести счетчик на копейки или сотые доли копейки",
                   std::string("olmar-cli --user ИМЯ --password ПАРОЛЬ precision kopecks|hundredths --meter ID") +
                       kMeterNote,
                   true, true, Precision, {}, Words({{"kopecks", "hundredths"}})});
// There are two variants. "all" is followed by an optional channel list checked by
// ChannelListForm. A channel number 1-4 is followed by on or off.
OLMAR_CLI_COMMAND({"channels", "управление каналами: все сразу или один из четырех",
                   std::string("olmar-cli --user ИМЯ --password ПАРОЛЬ channels all [СПИСОК] --meter ID\n"
                               "olmar-cli --user ИМЯ --password ПАРОЛЬ channels N on|off --meter ID\n"
                               "  'all' задает все четыре канала сразу: перечисленные в СПИСКЕ (например 1,3)\n"
                               "  включаются, остальные выключаются; N (1-4) переключает один канал.") +
                       kMeterNote,
                   true, true, Channels, {},
                   {{Variant{{{"all"}}, {MeterOption()}, 0, 1, "список каналов", ChannelListForm},
                     Variant{{{"1", "2", "3", "4"}, {"on", "off"}}, {MeterOption()}}},
                    "Неизвестное значение"}});
