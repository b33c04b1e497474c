/*
 * Checks, runs and reports meter commands, and turns the measurement and consumption records a
 * session holds into labelled, formatted values and diagram vectors. CommandAllowed decides from
 * the version's MeterVersion entry, or for channel management the revision's MeterRevision entry,
 * whether an action may run. RunMeterCommand hands it to one job on the TCounterSeance.
 * CommandSuccessText or CommandFailureMessage then builds the message from what that job left on
 * the session: ZNumber, MeterDateTimeText, ErrorText or the records. PowerDialogMode maps an
 * action to a mode number that MeasuredValues uses to choose which quantities to list.
 */
#include "sessions/CommandJobs.h"

#include "shell/MeterRevision.h"
#include "shell/MeterVersion.h"

#include "shell/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>

namespace commandjobs {

namespace {

using A = TAction;

// The last member starts empty and is filled from FixedText, so every value's Text carries exactly
// `decimals` digits after the point.
TMeasuredValue Value(std::string field, std::string name, std::string label, std::string unit, double value,
                     int decimals) {
    TMeasuredValue v{std::move(field), std::move(name), std::move(label), std::move(unit), value, decimals, {}};
    v.Text = FixedText(value, decimals);
    return v;
}

std::string N(int i) { return std::to_string(i); }

const char* const kActivePlus = "Активная \"+\"";
const char* const kActiveMinus = "Активная \"-\"";

}  // namespace

// The precision is clamped to 0..12 before it reaches printf, so a negative or oversized count
// cannot be passed through; for example FixedText(1.23456, 2) gives "1.23".
std::string FixedText(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 12), value);
    return buf;
}

// These are the actions whose result is a set of values rather than a confirmation;
// CommandFailureMessage gives all of them one shared failure text.
bool IsMeasurement(TAction a) {
    switch (a) {
        case A::acGetPower: case A::acVector: case A::acGetMomentPower: case A::acGetOnlyPower:
        case A::acGetOnlyVoltage: case A::acGetOnlyCurrent: case A::acGetOnlyEnergy: case A::acGetOnlyEnergy_1:
        case A::acGetEnergyByMin:
            return true;
        default:
            return false;
    }
}

// The set here is exactly the set of actions RunMeterCommand maps to a job; any other action
// returns false.
bool IsMeterCommand(TAction a) {
    if (IsMeasurement(a)) return true;
    switch (a) {
        case A::acGetZNumber: case A::acGetCounterDateTime: case A::acSetCurrency: case A::acSetCorrectlyRange:
        case A::acOffContactor: case A::acRelaxContactor: case A::acSetCard: case A::acOnChannel1:
        case A::acOffChannel1: case A::acOnChannel2: case A::acOffChannel2: case A::acOnOptoPort:
        case A::acOffOptoPort: case A::acManageChannels:
            return true;
        default:
            return false;
    }
}

bool NeedsNoMeter(TAction a) { return a == A::acGetZNumber; }

// `v` selects the version entry and `revision` matters only for acManageChannels. The clock read,
// factory-number read and precision command pass for every version, and any action not listed is
// refused.
bool CommandAllowed(TAction a, int v, int revision) {
    const TMeterVersion& version = MeterVersion(v);
    switch (a) {
        case A::acGetZNumber: case A::acGetCounterDateTime: case A::acSetCorrectlyRange:
            return true;
        case A::acSetCurrency:
            return version.CurrencyCommand;
        case A::acOffContactor: case A::acRelaxContactor:
            return version.ContactorCommand;
        case A::acSetCard:
            return version.CardCommand;
        case A::acOnChannel1: case A::acOffChannel1:
            return version.Channel1Command;
        case A::acOnChannel2: case A::acOffChannel2:
            return version.Channel2Command;
        case A::acOnOptoPort: case A::acOffOptoPort:
            return version.OptoPortCommand;
        case A::acManageChannels:
            return MeterRevision(revision).ManageChannels;
        case A::acGetPower: case A::acVector: case A::acGetMomentPower: case A::acGetOnlyEnergy:
            return version.FullMeasurement;
        case A::acGetOnlyPower:
            return version.PowerMeasurement;
        case A::acGetOnlyVoltage: case A::acGetOnlyCurrent:
            return version.VoltageMeasurement;
        case A::acGetOnlyEnergy_1: case A::acGetEnergyByMin:
            return version.IntegratedEnergy;
        default:
            return false;
    }
}

// Returns the refusal message, or nullopt when the text may be sent. A text that is empty or only
// spaces and tabs gets kNoCurrencyText. Characters are counted as UTF-8 code points by skipping
// continuation bytes (10xxxxxx), so "руб" counts 3 although it takes 6 bytes.
std::optional<std::string> CurrencyRefusal(const std::string& utf8Text) {
    if (utf8Text.find_first_not_of(" \t") == std::string::npos) return std::string(kNoCurrencyText);
    std::size_t chars = 0;
    for (unsigned char c : utf8Text)
        if ((c & 0xC0) != 0x80) ++chars;
    if (chars > kCurrencyMaxChars)
        return "Вид валюты — не более " + std::to_string(kCurrencyMaxChars) + " символов!";
    // The meter holds single-byte characters: a text that does not convert would be
    // sent cut or empty.
    const std::string ansi = text::Utf8ToAnsi(utf8Text);
    // The conversion must give one byte per character and must convert back to the very same text;
    // a character the code page lacks fails one of the two tests.
    if (ansi.size() != chars || text::AnsiToUtf8(ansi) != utf8Text)
        return std::string("Вид валюты содержит символы, которые счетчик не может сохранить!");
    return std::nullopt;
}

std::uint8_t PrecisionCode(bool hundredths) { return hundredths ? kPrecisionHundredthKopecks : kPrecisionKopecks; }

// Mode 0 enables both channels, and any other mode enables only the channel equal to it: mode 2
// enables channel 2 but not channel 1.
bool ChannelSwitchEnabled(int mode, int channel) { return mode == 0 || mode == channel; }

// Each case runs one session job. The four control commands share ControlJob with their own code,
// and both whole-energy reads share ConsumptionJob. The job's outcome is returned unchanged.
TOutcome RunMeterCommand(TAction a, TCounterSeance& s, JobContext& job) {
    switch (a) {
        case A::acGetZNumber: return s.FactoryNumberJob(job);
        case A::acGetCounterDateTime: return s.ReadClockJob(job);
        case A::acSetCurrency: return s.SetCurrencyJob(job);
        case A::acSetCorrectlyRange: return s.SetPrecisionJob(job);
        case A::acOffContactor: return s.ControlJob(job, TControlCode::ContactorOff);
        case A::acRelaxContactor: return s.ControlJob(job, TControlCode::ContactorRelease);
        case A::acSetCard: return s.CardSupportJob(job);
        case A::acOnChannel1: return s.ControlJob(job, TControlCode::Channel1On);
        case A::acOffChannel1: return s.ControlJob(job, TControlCode::Channel1Off);
        case A::acOnChannel2: return s.ControlJob(job, TControlCode::Channel2On);
        case A::acOffChannel2: return s.ControlJob(job, TControlCode::Channel2Off);
        case A::acOnOptoPort: return s.OptoPortJob(job, true);
        case A::acOffOptoPort: return s.OptoPortJob(job, false);
        case A::acManageChannels: return s.ManageChannelsJob(job);
        case A::acGetPower: case A::acVector: return s.MeasurementsJob(job);
        case A::acGetMomentPower: return s.MomentMeasurementsJob(job);
        case A::acGetOnlyPower: return s.PowerJob(job);
        case A::acGetOnlyVoltage: return s.VoltagesJob(job);
        case A::acGetOnlyCurrent: return s.CurrentsJob(job);
        case A::acGetOnlyEnergy: case A::acGetOnlyEnergy_1: return s.ConsumptionJob(job);
        case A::acGetEnergyByMin: return s.MinuteConsumptionJob(job);
        default:
            // Storing the message in ErrorText lets CommandFailureMessage report the same text
            // through its default branch.
            return TOutcome::Failure(s.ErrorText = "Команда не относится к счетчику");
    }
}

// Reads the fields the job just filled on the session, so it belongs after a successful
// RunMeterCommand. The energy reads get the listing from EnergyMessage, and the other measurements
// get an empty text.
std::string CommandSuccessText(TAction a, const TCounterSeance& s) {
    switch (a) {
        case A::acGetZNumber: return "Номер получен : " + std::to_string(s.ZNumber) + "!";
        case A::acGetCounterDateTime: return "Дата и время счетчика: " + s.MeterDateTimeText;
        case A::acSetCurrency: return "Вид валюты в счетчике установлены!";
        case A::acSetCorrectlyRange: return "Точность в счетчике установлена!";
        case A::acOffContactor: return "Контактор выключен!";
        case A::acRelaxContactor: return "Контактор освобожден!";
        case A::acSetCard: return "Поддержка карты установлена!";
        case A::acOnChannel1: return "Канал 1 включен!";
        case A::acOffChannel1: return "Канал 1 выключен!";
        case A::acOnChannel2: return "Канал 2 включен!";
        case A::acOffChannel2: return "Канал 2 выключен!";
        case A::acOnOptoPort: return "Оптопорт включен!";
        case A::acOffOptoPort: return "Оптопорт выключен!";
        case A::acManageChannels: return "Команда управления передана!";
        case A::acGetOnlyEnergy: case A::acGetOnlyEnergy_1: case A::acGetEnergyByMin:
            return EnergyMessage(a, s);
        default:
            return {};
    }
}

// The four reads and settings have fixed texts. Control commands and unknown actions wrap the
// job's ErrorText through CommandFailureText.
std::string CommandFailureMessage(TAction a, const TCounterSeance& s) {
    if (IsMeasurement(a)) return kMeasurementFailedText;
    switch (a) {
        case A::acGetZNumber: return "Произошла ошибка при получении заводского номера!";
        case A::acGetCounterDateTime: return "Произошла ошибка при получении даты и времени!";
        case A::acSetCurrency: return "Произошла ошибка при установке вида валюты!";
        case A::acSetCorrectlyRange: return "Произошла ошибка при установке точности!";
        default: return CommandFailureText(s.ErrorText);
    }
}

bool IsPerPhaseVersion(int v) { return MeterVersion(v).Phases == TPhaseClass::PerPhaseDouble; }

// The modes MeasuredValues understands: 0 full record, 1 momentary single-phase, 2 powers only, 3
// voltages only, 4 currents only, 5 momentary multi-phase. Every other action, acVector included,
// gets -1, for which MeasuredValues returns an empty list.
int PowerDialogMode(TAction a, int versionID) {
    switch (a) {
        case A::acGetPower: return 0;
        case A::acGetMomentPower: return MeterVersion(versionID).Phases == TPhaseClass::Single ? 1 : 5;
        case A::acGetOnlyPower: return 2;
        case A::acGetOnlyVoltage: return 3;
        case A::acGetOnlyCurrent: return 4;
        default: return -1;
    }
}

// Builds the list in display order, with the two transformation coefficients always last. On the
// per-phase page, mode 2 gives active and reactive power for each of three phases plus the two
// coefficients, eight values in all. Mode 0 gives six values per phase, cos fi over all phases and
// the coefficients, twenty-one values in all.
std::vector<TMeasuredValue> MeasuredValues(const TCounterSeance& seance, int mode, bool perPhase, double voltageKoef,
                                           double currentKoef) {
    std::vector<TMeasuredValue> out;
    if (mode < 0 || mode > 5) return out;
    // Currents-only and single-phase momentary modes always use the single panel, even for a
    // per-phase version.
    const bool phasePage = perPhase && mode != 4 && mode != 1;
    if (phasePage) {
        const TPhaseRecord& p = seance.PhaseRecord;
        const double active[3] = {p.ActivePower1, p.ActivePower2, p.ActivePower3};
        const double reactive[3] = {p.ReactivePower1, p.ReactivePower2, p.ReactivePower3};
        const double voltage[3] = {p.Voltage1, p.Voltage2, p.Voltage3};
        const double current[3] = {p.Current1, p.Current2, p.Current3};
        const int frequency[3] = {p.Frequency1, p.Frequency2, p.Frequency3};
        const int cosFi[3] = {p.CosFi1, p.CosFi2, p.CosFi3};
        // Mode 5 on this page shows powers, voltages and currents like mode 0, but no frequencies
        // or cos fi.
        const bool powers = mode == 0 || mode == 2 || mode == 5;
        const bool voltages = mode == 0 || mode == 3 || mode == 5;
        const bool currents = mode == 0 || mode == 5;
        const bool frequencies = mode == 0;
        for (int i = 0; i < 3; ++i) {
            const std::string k = N(i + 1);
            if (powers) {
                out.push_back(Value("aEdit" + k, "active_power" + k, "Активная мощность, фаза " + k, "W", active[i], 4));
                out.push_back(
                    Value("rEdit" + k, "reactive_power" + k, "Реактивная мощность, фаза " + k, "var", reactive[i], 4));
            }
            if (voltages) out.push_back(Value("uEdit" + k, "voltage" + k, "Напряжение, фаза " + k, "V", voltage[i], 2));
            if (currents) out.push_back(Value("iEdit" + k, "current" + k, "Ток, фаза " + k, "A", current[i], 3));
            if (frequencies) {
                // Frequency and cos fi arrive as scaled integers: a frequency of 5000 is shown as
                // "50.0", and a cos fi of 9 as "0.900".
                out.push_back(Value("frEdit" + k, "frequency" + k, "Частота, фаза " + k, "Hz", frequency[i] / 100.0, 1));
                out.push_back(Value("fiEdit" + k, "cos_fi" + k, "Cos Fi, фаза " + k, "", cosFi[i] / 10.0, 3));
            }
        }
        if (frequencies) out.push_back(Value("fiEdit4", "cos_fi_all", "Cos Fi, все фазы", "", p.CosFiAll / 10.0, 3));
        out.push_back(Value("KoefUEdit1", "voltage_koef", "Коэффициент трансформации по напряжению", "", voltageKoef, 1));
        out.push_back(Value("KoefIEdit1", "current_koef", "Коэффициент трансформации по току", "", currentKoef, 1));
        return out;
    }

    // The single-panel page: the full record, or the momentary one for modes 1 and 5.
    const bool moment = mode == 1 || mode == 5;
    const TMeasurementRecord& m = seance.MeasurementRecord;
    const TMomentRecord& mo = seance.MomentRecord;
    const double activePower = moment ? mo.ActivePower : m.ActivePower;
    const double reactivePower = moment ? mo.ReactivePower : m.ReactivePower;
    const double voltage[3] = {moment ? mo.Voltage1 : m.Voltage1, moment ? mo.Voltage2 : m.Voltage2,
                               moment ? mo.Voltage3 : m.Voltage3};
    const double current[3] = {moment ? mo.Current1 : m.Current1, moment ? mo.Current2 : m.Current2,
                               moment ? mo.Current3 : m.Current3};
    // Mode 2 keeps only the powers, mode 3 only the voltages and mode 4 only the currents; modes
    // 0, 1 and 5 keep all three.
    const bool powers = mode != 3 && mode != 4;
    const bool voltages = mode != 2 && mode != 4;
    const bool currents = mode != 2 && mode != 3;
    if (powers) {
        out.push_back(Value("ActivePowerEdit", "active_power", "Активная мощность", "W", activePower, 4));
        out.push_back(Value("ReactivePowerEdit", "reactive_power", "Реактивная мощность", "var", reactivePower, 4));
    }
    for (int i = 0; i < 3; ++i) {
        const std::string k = N(i + 1);
        if (voltages) out.push_back(Value("Voltage" + k + "Edit", "voltage" + k, "Напряжение, фаза " + k, "V", voltage[i], 1));
        if (currents) out.push_back(Value("Current" + k + "Edit", "current" + k, "Ток, фаза " + k, "A", current[i], 3));
    }
    // Frequency and phase angle exist only in the full record, so only mode 0 lists them.
    if (mode == 0) {
        out.push_back(Value("FrequenceEdit", "frequency", "Частота", "Hz", m.Frequency, 1));
        out.push_back(Value("PhaseEdit", "phase_angle", "Фаза (в градусах)", "°", m.PhaseAngle, 1));
    }
    out.push_back(Value("KoefUEdit", "voltage_koef", "Коэффициент трансформации по напряжению", "", voltageKoef, 1));
    out.push_back(Value("KoefIEdit", "current_koef", "Коэффициент трансформации по току", "", currentKoef, 1));
    return out;
}

// The layout follows the version's consumption family. OneBcd yields the single total from
// Values[0]. FourBcd yields active and reactive, each "+" and "-", from Values[0..3]. Every other
// family yields active "+" and "-" and then the four reactive quadrants from Values[2..5], six
// values in all. The field name stays empty for each.
std::vector<TMeasuredValue> EnergyValues(const TCounterSeance& seance) {
    const TConsumptionFamily family = MeterVersion(seance.VersionID).Consumption;
    const auto& c = seance.ConsumptionRecord.Values;
    std::vector<TMeasuredValue> out;
    if (family == TConsumptionFamily::OneBcd) {
        out.push_back(Value("", "energy", "Вся потребленная энергия", "Wh", c[0], 3));
        return out;
    }
    out.push_back(Value("", "active_plus", kActivePlus, "Wh", c[0], 3));
    out.push_back(Value("", "active_minus", kActiveMinus, "Wh", c[1], 3));
    if (family == TConsumptionFamily::FourBcd) {
        out.push_back(Value("", "reactive_plus", "Реактивная \"+\"", "varh", c[2], 3));
        out.push_back(Value("", "reactive_minus", "Реактивная \"-\"", "varh", c[3], 3));
        return out;
    }
    static const char* const kQuadrants[] = {"I", "II", "III", "IV"};
    for (int i = 0; i < 4; ++i)
        out.push_back(Value("", "reactive_q" + N(i + 1), std::string("Реактивная ") + kQuadrants[i] + " кв.", "varh",
                            c[static_cast<std::size_t>(i + 2)], 3));
    return out;
}

// Each value becomes a line of "\r\n", label, " : ", text and a unit word chosen from the Wh unit.
// acGetOnlyEnergy needs the OneBcd or FourBcd family or the four-quadrant flag, otherwise the text
// is empty. The other two energy reads need IntegratedEnergy, and with a MinuteInterval of 30 the
// minute read starts "Энергия за 30 мин:".
std::string EnergyMessage(TAction a, const TCounterSeance& seance) {
    const TMeterVersion& version = MeterVersion(seance.VersionID);
    auto lines = [](const std::vector<TMeasuredValue>& values) {
        std::string text;
        for (const auto& value : values)
            text += "\r\n" + value.Label + " : " + value.Text + (value.Unit == "Wh" ? " Вт*ч;" : " Вар*ч;");
        return text;
    };
    if (a == A::acGetOnlyEnergy) {
        if (version.Consumption == TConsumptionFamily::OneBcd)
            return "Вся потребленная энергия : " + FixedText(seance.ConsumptionRecord.Values[0], 3) + " Вт*ч!";
        if (version.Consumption == TConsumptionFamily::FourBcd || version.FourQuadrantEnergy)
            return "Вся энергия :" + lines(EnergyValues(seance));
        return {};
    }
    if (!version.IntegratedEnergy) return {};
    if (a == A::acGetOnlyEnergy_1) return "Вся энергия :" + lines(EnergyValues(seance));
    if (a == A::acGetEnergyByMin)
        return "Энергия за " + std::to_string(seance.MinuteInterval) + " мин:" + lines(EnergyValues(seance));
    return {};
}

// Angles above 180 are brought into the range down to -180: 270 becomes -90, while 180 stays 180.
double DiagramPhaseAngle(double phaseAngle) { return phaseAngle > 180 ? phaseAngle - 360 : phaseAngle; }

// Voltages lie at fixed angles and each current is turned back by the phase angle from its
// voltage. Versions with the line-voltage diagram draw Uab at 30 and Ubc at 270 with Ia and Ic;
// the others draw Ua, Ub and Uc at 0, 120 and 240. With a phase angle of 30, Ib lies at 90 with
// its arc starting at 120.
std::vector<TDiagramVector> DiagramVectors(int versionID, const TMeasurementRecord& m) {
    const double phi = DiagramPhaseAngle(m.PhaseAngle);
    struct Item {
        const char* Label;
        double Angle;
        double Value;
    };
    std::vector<Item> voltages, currents;
    if (MeterVersion(versionID).LineVoltageDiagram) {
        voltages = {{"Uab", 30, m.Voltage1}, {"Ubc", 270, m.Voltage3}};
        currents = {{"Ia", -phi, m.Current1}, {"Ic", 120 - phi, m.Current3}};
    } else {
        voltages = {{"Ua", 0, m.Voltage1}, {"Ub", 120, m.Voltage2}, {"Uc", 240, m.Voltage3}};
        currents = {{"Ia", -phi, m.Current1}, {"Ib", 120 - phi, m.Current2}, {"Ic", 240 - phi, m.Current3}};
    }
    // The largest value scales a set; it is taken over all three phases.
    const double maxU = std::max({m.Voltage1, m.Voltage2, m.Voltage3});
    const double maxI = std::max({m.Current1, m.Current2, m.Current3});
    std::vector<TDiagramVector> out;
    // A whole set is dropped when its largest value is zero, and within a set each zero-valued
    // vector is dropped as well.
    if (maxU != 0)
        for (const auto& v : voltages)
            if (v.Value != 0) out.push_back({v.Label, v.Angle, v.Value, false, std::nullopt});
    if (maxI != 0)
        for (std::size_t i = 0; i < currents.size(); ++i) {
            const auto& c = currents[i];
            if (c.Value == 0) continue;
            TDiagramVector d{c.Label, c.Angle, c.Value, true, std::nullopt};
            // With a zero phase angle the current lies on its voltage, so no arc is recorded.
            if (phi != 0) d.ArcFromDegrees = c.Angle + phi;  // the direction of its phase voltage
            out.push_back(d);
        }
    return out;
}

}  // namespace commandjobs
