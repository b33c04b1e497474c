// measure: the measurement commands of the main window ("Измерения"), printing what
// their windows and messages show as "name<TAB>value<TAB>unit" lines.
#include "Cli.h"

#include "link/CounterSeance.h"
#include "sessions/CommandJobs.h"
#include "shell/MeterVersion.h"

#include <iostream>

#ifdef OLMAR_HAVE_PRINT
#include "print/VectorDiagram.h"
#endif

namespace {
using namespace cli;
using namespace commandjobs;

// Pairs a command-line word with the meter action it runs.
struct TKind {
    const char* Name;
    TAction Action;
};
// The word list Run searches. energy-minute and vector get their own grammar variants; the rest
// share one.
constexpr TKind kKinds[] = {
    {"full", TAction::acGetPower},          {"moment", TAction::acGetMomentPower},
    {"power", TAction::acGetOnlyPower},     {"voltage", TAction::acGetOnlyVoltage},
    {"current", TAction::acGetOnlyCurrent}, {"energy", TAction::acGetOnlyEnergy},
    {"energy-integrated", TAction::acGetOnlyEnergy_1}, {"energy-minute", TAction::acGetEnergyByMin},
    {"vector", TAction::acVector},
};

// Writes one "name<TAB>value<TAB>unit" line per value, with no TSV escaping.
void PrintValues(const std::vector<TMeasuredValue>& values) {
    for (const auto& v : values) std::cout << v.Name << "\t" << v.Text << "\t" << v.Unit << "\n";
}

// One variant per kind: --minutes belongs to energy-minute, --pdf to vector.
Grammar MeasureGrammar() {
    // Words the grammar does not know are reported with UnknownWord.
    Grammar g;
    g.UnknownWord = "Неизвестное измерение";
    std::vector<std::string> plain;
    for (const auto& k : kKinds)
        if (k.Action != TAction::acGetEnergyByMin && k.Action != TAction::acVector) plain.emplace_back(k.Name);
    g.Variants.push_back(Variant{{plain}, {MeterOption()}});
    g.Variants.push_back(Variant{{{"energy-minute"}},
                                 {MeterOption(),
                                  {"--minutes", form::Integer(kMinutesMin, kMinutesMax,
                                                              "--minutes: интервал от " + std::to_string(kMinutesMin) +
                                                                  " до " + std::to_string(kMinutesMax) + " минут")}}});
    g.Variants.push_back(Variant{{{"vector"}}, {MeterOption(), {"--pdf", form::Path(), false, false, false, true}}});
    return g;
}

// The kind word may stand anywhere among the arguments: the first argument matching any kind is
// removed. For example, "--meter 5 voltage" selects acGetOnlyVoltage and leaves "--meter 5" in
// Args.
int Run(Context& ctx) {
    std::optional<TAction> action;
    for (size_t i = 0; i < ctx.Args.size() && !action; ++i)
        for (const auto& k : kKinds)
            if (ctx.Args[i] == k.Name) {
                action = k.Action;
                ctx.Args.erase(ctx.Args.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    if (!action) return Fail(kUsage, "Укажите измерение: full, moment, power, voltage, current, energy, "
                                     "energy-integrated, energy-minute или vector (olmar-cli measure --help)");
    const TAction a = *action;
    // --pdf FILE: the vector diagram's printout of this measurement.
    std::optional<std::string> pdf;
    // --pdf is taken out only for vector; for any other kind it stays in Args.
    if (a == TAction::acVector) pdf = TakeOption(ctx.Args, "--pdf");
    // Cleared only when a requested PDF was not produced, and then it turns a successful run into
    // kFailed at the end.
    bool printed = true;
    // Given to RunMeterAction. Only energy-minute uses it: it sets the seance's MinuteInterval
    // from --minutes, or to 1 when the option is absent.
    auto prepare = [&ctx, a]() -> int {
        if (a != TAction::acGetEnergyByMin) return kOk;
        int minutes = 1;
        if (const auto text = TakeOption(ctx.Args, "--minutes")) {
            // Only one to three digits reach stoi, so the call cannot throw or overflow. Anything
            // else becomes -1 and is left to the range check. For example, "15" gives 15, while
            // "0015" and "abc" give -1.
            const auto value = text->size() <= 3 && !text->empty() && text->find_first_not_of("0123456789") == std::string::npos
                                   ? std::stoi(*text)
                                   : -1;
            if (value < kMinutesMin || value > kMinutesMax)
                return Fail(kUsage, "--minutes: интервал от " + std::to_string(kMinutesMin) + " до " +
                                        std::to_string(kMinutesMax) + " минут");
            minutes = value;
        }
        CounterSeance->MinuteInterval = static_cast<std::uint8_t>(minutes);
        return kOk;
    };
    // Given to RunMeterAction to print what the seance read. It captures pdf and printed by
    // reference, so a PDF failure reaches the final exit code.
    auto print = [a, &pdf, &printed] {
        const TCounterSeance& s = *CounterSeance;
        switch (a) {
            case TAction::acGetOnlyEnergy:
            case TAction::acGetOnlyEnergy_1:
                PrintValues(EnergyValues(s));
                break;
            case TAction::acGetEnergyByMin:
                // The interval actually used is echoed first, as its own line.
                std::cout << "minutes\t" << static_cast<int>(s.MinuteInterval) << "\tmin\n";
                PrintValues(EnergyValues(s));
                break;
            case TAction::acVector:
                // Vector always lists its values with mode 0 and without per-phase names. It then
                // prints one angle line per diagram vector, to one decimal place.
                PrintValues(MeasuredValues(s, 0, false, s.VoltageKoef, s.CurrentKoef));
                for (const auto& v : DiagramVectors(s.VersionID, s.MeasurementRecord))
                    std::cout << "angle_" << v.Label << "\t" << FixedText(v.AngleDegrees, 1) << "\t°\n";
                if (pdf) {
#ifdef OLMAR_HAVE_PRINT
                    std::string error;
                    printed = PrintVectorDiagramPdf(*pdf, s.VersionID, s.MeasurementRecord, s.CounterName, error);
                    if (printed) std::cerr << "Векторная диаграмма: " << *pdf << "\n";
                    else Fail(kFailed, "Не удалось напечатать в файл " + *pdf + ": " + error);
#else
                    printed = false;
                    Fail(kFailed, "Печать в PDF в этой сборке недоступна");
#endif
                }
                break;
            // Every other kind uses its action's dialog mode, with per-phase names when the
            // version is per-phase.
            default:
                PrintValues(MeasuredValues(s, PowerDialogMode(a, s.VersionID), IsPerPhaseVersion(s.VersionID),
                                           s.VoltageKoef, s.CurrentKoef));
                break;
        }
    };
    const int rc = RunMeterAction(ctx, a, prepare, print);
    // A PDF failure overrides kOk with kFailed; any other code from RunMeterAction passes through
    // unchanged.
    return rc == kOk && !printed ? kFailed : rc;
}
}  // namespace

OLMAR_CLI_COMMAND({"measure", "прочитать измерения счетчика (мощности, напряжения, токи, энергия)",
                   "olmar-cli --user ИМЯ --password ПАРОЛЬ measure ВИД --meter ID [--minutes N] [--pdf ФАЙЛ]\n"
                   "  ВИД              что читает пункт меню \"Измерения\" главного окна:\n"
                   "    full             \"Чтение измерений\": мощности, напряжения, токи, частота, фаза\n"
                   "    moment           \"Чтение мгновенных измерений\"\n"
                   "    power            \"Чтение мощности\"\n"
                   "    voltage          \"Чтение напряжений\"\n"
                   "    current          \"Чтение токов\"\n"
                   "    energy           \"Чтение энергии\": суммарная энергия\n"
                   "    energy-integrated \"Чтение энергии (c учетом времени интеграции)\"\n"
                   "    energy-minute    \"Чтение ежеминутных сумм\" за --minutes N (1-255, по умолчанию 1)\n"
                   "    vector           значения и углы векторов окна \"Векторная диаграмма\";\n"
                   "                     --pdf ФАЙЛ также печатает диаграмму в файл PDF\n"
                   "  Выводит по строке \"name<TAB>value<TAB>unit\" на каждое значение (W, var, V, A, Hz, Wh, varh;\n"
                   "  у пофазных счетчиков имена пофазные, например voltage1 и cos_fi1).\n"
                   "  Код завершения: 0, 1 при ошибке (\"Команда данной версией счетчика не поддерживается!\"\n"
                   "  для версии без этого измерения, \"Произошла ошибка при получении измерения!\"),\n"
                   "  2 ошибка в командной строке, 3 прервано (Ctrl+C), 4 отказано.",
                   true, true, Run, {}, MeasureGrammar()});
