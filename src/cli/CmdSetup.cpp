// setup: the options dialog without its window: the time-outs, the two switches and
// the port settings of the configuration, with the dialog's ranges.
#include "Cli.h"

#include "editor/SetupOptions.h"
#include "link/ComPort.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"

#include <charconv>
#include <iostream>

namespace {
using namespace cli;
using namespace editor;

const char* const kHelp =
    "olmar-cli --user ИМЯ --password ПАРОЛЬ setup show\n"
    "olmar-cli --user ИМЯ --password ПАРОЛЬ setup set [--delay МС] [--packet-delay МС] [--port ПОРТ]\n"
    "                                       [--baud N] [--transformation on|off] [--set-time on|off]\n"
    "olmar-cli --user ИМЯ --password ПАРОЛЬ setup ports\n"
    "  show   выводит настройки окна опций: ключ и значение через табуляцию.\n"
    "  set    сначала проверяет каждое заданное значение (задержки 1-10000 мс, скорости 1200 2400\n"
    "         4800 9600 19200 38400 57600 115200), затем сохраняет настройки; если хотя бы одно\n"
    "         значение отклонено, ничего не сохраняется. ПОРТ сохраняется как записан: COM1-COM256,\n"
    "         путь к устройству (/dev/ttyUSB0, /dev/serial/by-id/...) или сетевой адрес.\n"
    "  ports  перечисляет имеющиеся последовательные порты, как их предлагает окно опций\n"
    "         (колонка Port).";

std::optional<int> Number(const std::string& text) {
    int v = 0;
    // from_chars accepts an optional leading '-' but no '+' and no spaces. The whole text must be
    // consumed, so "12ms" is refused while "-5" passes here. The 1–10000 range is enforced later
    // by CheckSetup.
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

int Show(Context& ctx) {
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    const TConfiguration& c = *Configuration;
    std::cout << "Key\tValue\n"
              << "Delay\t" << c.Delay << "\nPacketDelay\t" << c.PacketDelay << "\nComName\t" << c.ComName
              << "\nComBaudRate\t" << c.ComBaudRate << "\nUseTransformationKoefs\t" << (c.UseTransformationKoefs ? 1 : 0)
              << "\nSetTime\t" << (c.SetTime ? 1 : 0) << "\n";
    return kOk;
}

int Set(Context& ctx) {
    TConfiguration& c = *Configuration;
    TSetupValues v = SetupFromConfiguration(c);
    // The speed text is seeded with the stored rate, so that when `--baud` is absent CheckSetup
    // validates the current rate.
    v.SpeedText = std::to_string(c.ComBaudRate);
    struct IntOption {
        const char* Name;
        int* Field;
    };
    // Both delays go through one loop. Each option found is removed from Args, parsed, and written
    // through its field pointer into v.
    for (const IntOption& o : {IntOption{"--delay", &v.Delay}, IntOption{"--packet-delay", &v.PacketDelay}})
        if (const auto t = TakeOption(ctx.Args, o.Name)) {
            const auto n = Number(*t);
            if (!n) return Fail(kUsage, std::string(o.Name) + ": нужно число миллисекунд");
            *o.Field = *n;
        }
    // The baud text is copied unchecked here, and CheckSetup later compares it against the allowed
    // list of speeds.
    if (const auto t = TakeOption(ctx.Args, "--baud")) v.SpeedText = *t;
    for (const auto& [name, field] : {std::pair{"--transformation", &v.UseTransformationKoefs},
                                      std::pair{"--set-time", &v.SetTime}})
        if (const auto t = TakeOption(ctx.Args, name)) {
            // Only the exact words "on" and "off" are accepted; for example "ON" or "1" return
            // kUsage.
            if (*t != "on" && *t != "off") return Fail(kUsage, std::string(name) + ": нужно on или off");
            *field = *t == "on";
        }
    if (const auto port = TakeOption(ctx.Args, "--port")) v.PortName = *port;
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    // Nothing has touched the configuration up to this point. If CheckSetup refuses any value, the
    // function returns before ApplySetup, so a rejected value leaves every setting unchanged.
    if (const auto refused = CheckSetup(v)) return Fail(kFailed, *refused);
    ApplySetup(c, v);
    if (!c.Save()) return Fail(kFailed, "Не удалось сохранить настройки в " + c.FileName() + ": " + c.SaveError());
    // Args is empty by now, so Show prints the values as they were saved.
    return Show(ctx);
}

Grammar SetupGrammar() {
    // The grammar only requires an integer here, over the full int32 range. The millisecond range
    // is left to CheckSetup, which sees all the values together.
    const ValueCheck ms = form::Integer(INT32_MIN, INT32_MAX, "Нужно число миллисекунд");
    return {{Variant{{{"show"}}},
             Variant{{{"set"}},
                     {{"--delay", ms},
                      {"--packet-delay", ms},
                      {"--port", form::NotEmpty()},
                      {"--baud"},
                      {"--transformation", form::OnOff()},
                      {"--set-time", form::OnOff()}}},
             Variant{{{"ports"}}}}};
}

int Run(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acSetup); rc != kOk) return rc;
    // Every subcommand, show included, reads the global Configuration, so the function stops
    // before dispatch when it is not loaded.
    if (!Configuration) return Fail(kFailed, "Настройки не загружены");
    if (ctx.Args.empty()) return Fail(kUsage, std::string("Использование:\n") + kHelp);
    const std::string sub = ctx.Args.front();
    ctx.Args.erase(ctx.Args.begin());
    if (sub == "show") return Show(ctx);
    if (sub == "set") return Set(ctx);
    if (sub == "ports") {
        if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
        std::cout << "Port\n";
        // The device names are printed one per line under a "Port" header, and an empty list
        // prints just the header.
        for (const auto& device : ListSerialDevices()) std::cout << device << "\n";
        return kOk;
    }
    return Fail(kUsage, "Неизвестная команда setup " + sub + " (olmar-cli setup --help)");
}
}  // namespace

OLMAR_CLI_COMMAND({"setup", "опции: задержки, переключатели, последовательный порт", kHelp, false, true, Run, {},
                   SetupGrammar()});
