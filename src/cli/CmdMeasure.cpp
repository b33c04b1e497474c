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

struct TKind {
    const char* Name;
    TAction Action;
};
constexpr TKind kKinds[] = {
    {"full", TAction::acGetPower},          {"moment", TAction::acGetMomentPower},
    {"power", TAction::acGetOnlyPower},     {"voltage", TAction::acGetOnlyVoltage},
    {"current", TAction::acGetOnlyCurrent}, {"energy", TAction::acGetOnlyEnergy},
    {"energy-integrated", TAction::acGetOnlyEnergy_1}, {"energy-minute", TAction::acGetEnergyByMin},
    {"vector", TAction::acVector},
};

void PrintValues(const std::vector<TMeasuredValue>& values) {
    for (const auto& v : values) std::cout << v.Name << "\t" << v.Text << "\t" << v.Unit << "\n";
}

// One variant per kind: --minutes belongs to energy-minute, --pdf to vector.
Grammar MeasureGrammar() {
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
    if (a == TAction::acVector) pdf = TakeOption(ctx.Args, "--pdf");
    bool printed = true;
    auto prepare = [&ctx, a]() -> int {
        if (a != TAction::acGetEnergyByMin) return kOk;
        int minutes = 1;
        if (const auto text = TakeOption(ctx.Args, "--minutes")) {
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
    auto print = [a, &pdf, &printed] {
        const TCounterSeance& s = *CounterSeance;
        switch (a) {
            case TAction::acGetOnlyEnergy:
            case TAction::acGetOnlyEnergy_1:
                PrintValues(EnergyValues(s));
                break;
            case TAction::acGetEnergyByMin:
                std::cout << "minutes\t" << static_cast<int>(s.MinuteInterval) << "\tmin\n";
                PrintValues(EnergyValues(s));
                break;
            case TAction::acVector:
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
            default:
                PrintValues(MeasuredValues(s, PowerDialogMode(a, s.VersionID), IsPerPhaseVersion(s.VersionID),
                                           s.VoltageKoef, s.CurrentKoef));
                break;
        }
    };
    const int rc = RunMeterAction(ctx, a, prepare, print);
    return rc == kOk && !printed ? kFailed : rc;
}
}  // namespace

OLMAR_CLI_COMMAND({"measure", "read measurements from a meter (powers, voltages, currents, energy)",
                   "olmar-cli --user NAME --password TEXT measure KIND --meter ID [--minutes N] [--pdf FILE]\n"
                   "  KIND             what the main window's menu \"Измерения\" reads:\n"
                   "    full             \"Чтение измерений\": powers, voltages, currents, frequency, phase\n"
                   "    moment           \"Чтение мгновенных измерений\"\n"
                   "    power            \"Чтение мощности\"\n"
                   "    voltage          \"Чтение напряжений\"\n"
                   "    current          \"Чтение токов\"\n"
                   "    energy           \"Чтение энергии\": the energy totals\n"
                   "    energy-integrated \"Чтение энергии (c учетом времени интеграции)\"\n"
                   "    energy-minute    \"Чтение ежеминутных сумм\" over --minutes N (1-255, default 1)\n"
                   "    vector           the values and the vector angles of \"Векторная диаграмма\";\n"
                   "                     --pdf FILE also prints the diagram to a PDF file\n"
                   "  Prints one \"name<TAB>value<TAB>unit\" line per value (W, var, V, A, Hz, Wh, varh; per-phase\n"
                   "  meters give per-phase names such as voltage1 and cos_fi1).\n"
                   "  Exit status 0, 1 on failure (\"Команда данной версией счетчика не поддерживается!\" for a\n"
                   "  version without the measurement, \"Произошла ошибка при получении измерения!\"), 2 usage,\n"
                   "  3 cancelled with Ctrl+C, 4 refused.",
                   true, true, Run, {}, MeasureGrammar()});
