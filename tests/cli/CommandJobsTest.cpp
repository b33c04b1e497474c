// The window-free rules of the meter commands and measurement displays.
#include "sessions/CommandJobs.h"

#include <gtest/gtest.h>

#include <map>

namespace {
using namespace commandjobs;
using A = TAction;

// Each row pairs an action with a meter version and revision and the answer CommandAllowed must
// give. acSetCurrency is refused at 30, allowed at 44 and 47 and refused again at 48, so the table
// pins both ends of a band rather than one cutoff.
TEST(CommandJobs, VersionChecks) {
    struct Case {
        TAction Action;
        int Version;
        int Revision;
        bool Allowed;
    };
    const Case cases[] = {
        {A::acSetCurrency, 30, 0, false},       {A::acSetCurrency, 44, 0, true},
        {A::acSetCurrency, 47, 0, true},        {A::acSetCurrency, 48, 0, false},
        {A::acOffContactor, 16, 0, false},      {A::acRelaxContactor, 30, 0, true},
        {A::acSetCard, 10, 0, false},           {A::acSetCard, 11, 0, true},
        {A::acOnChannel1, 44, 0, true},         {A::acOnChannel2, 44, 0, false},
        {A::acOffOptoPort, 42, 0, true},        {A::acOnOptoPort, 21, 0, false},
        {A::acManageChannels, 36, 316, true},   {A::acManageChannels, 36, 314, false},
        {A::acGetCounterDateTime, 200, 0, true}, {A::acSetCorrectlyRange, 1, 0, true},
        {A::acGetPower, 44, 0, false},          {A::acGetPower, 36, 0, true},
        {A::acVector, 2, 0, true},              {A::acGetOnlyPower, 42, 0, false},
        {A::acGetOnlyPower, 36, 0, false},      {A::acGetOnlyVoltage, 42, 0, true},
        {A::acGetOnlyCurrent, 37, 0, false},    {A::acGetOnlyEnergy_1, 22, 0, true},
        {A::acGetEnergyByMin, 36, 0, false},    {A::acGetEnergyByMin, 49, 0, true},
        {A::acSeance, 36, 0, false},
    };
    // The failure output names the action through ActionInfo, so a broken row can be found without
    // counting entries in the table.
    for (const auto& c : cases)
        EXPECT_EQ(CommandAllowed(c.Action, c.Version, c.Revision), c.Allowed)
            << ActionInfo(c.Action).Name << " version " << c.Version << " revision " << c.Revision;
}

// An empty or all-blank code gets kNoCurrencyText. Three-character codes pass in Latin or in the
// meter's code page. A four-letter code and a single multibyte character are both refused with
// some text.
TEST(CommandJobs, CurrencyRefusals) {
    EXPECT_EQ(CurrencyRefusal(""), std::optional<std::string>(kNoCurrencyText));
    EXPECT_EQ(CurrencyRefusal("  "), std::optional<std::string>(kNoCurrencyText));
    EXPECT_EQ(CurrencyRefusal("RUB"), std::nullopt);
    EXPECT_EQ(CurrencyRefusal("руб"), std::nullopt);  // three characters of the meter's code page
    EXPECT_TRUE(CurrencyRefusal("EURO").has_value());
    EXPECT_TRUE(CurrencyRefusal("中").has_value());
}

// One seance feeds every text. acGetZNumber splices ZNumber into its success text, and
// acSetCurrency has a fixed failure text of its own. acOffContactor appends the seance's ErrorText
// after "Произошла ошибка : ", and acGetPower has an empty success text.
TEST(CommandJobs, SuccessAndFailureTexts) {
    TCounterSeance s;
    s.ZNumber = 12345678;
    s.ErrorText = "Таймаут операции";
    EXPECT_EQ(CommandSuccessText(A::acGetZNumber, s), "Номер получен : 12345678!");
    EXPECT_EQ(CommandSuccessText(A::acOnChannel2, s), "Канал 2 включен!");
    EXPECT_EQ(CommandFailureMessage(A::acSetCurrency, s), "Произошла ошибка при установке вида валюты!");
    EXPECT_EQ(CommandFailureMessage(A::acOffContactor, s), "Произошла ошибка : Таймаут операции");
    EXPECT_EQ(CommandFailureMessage(A::acGetOnlyCurrent, s), kMeasurementFailedText);
    EXPECT_EQ(CommandSuccessText(A::acGetPower, s), "");
}

// Mode 0 enables all four channel boxes. Modes 1 to 4 each enable only the box with the same
// number, so each of the 16 mode and channel pairs is checked.
TEST(CommandJobs, ChannelBoxesFollowTheChoice) {
    for (int channel = 1; channel <= 4; ++channel) {
        EXPECT_TRUE(ChannelSwitchEnabled(0, channel));
        for (int mode = 1; mode <= 4; ++mode) EXPECT_EQ(ChannelSwitchEnabled(mode, channel), mode == channel);
    }
}

// A repeated name keeps its last text. Reading a missing name with operator[] gives an empty
// string instead of failing, so the test checks absence with count.
std::map<std::string, std::string> ByName(const std::vector<TMeasuredValue>& values) {
    std::map<std::string, std::string> out;
    for (const auto& v : values) out[v.Name] = v.Text;
    return out;
}

// The three records carry different numbers, so each mode shows which record it reads.
// PhaseRecord.Current1 of 4.8 differs from MeasurementRecord's 1.2345 for that reason.
TEST(CommandJobs, MeasuredValuesByMode) {
    TCounterSeance s;
    s.MeasurementRecord.Voltage1 = 230.04;
    s.MeasurementRecord.Current1 = 1.2345;
    s.MeasurementRecord.ActivePower = 276.1;
    s.MeasurementRecord.Frequency = 49.96;
    s.PhaseRecord.Voltage1 = 229.5;
    s.PhaseRecord.Current1 = 4.8;
    s.PhaseRecord.Frequency1 = 5001;
    s.PhaseRecord.CosFi1 = 9;
    s.MomentRecord.Voltage2 = 231.0;

    // Mode 0 without the per-phase flag reads MeasurementRecord with fixed decimals: 230.04
    // becomes "230.0", 276.1 becomes "276.1000" and 49.96 rounds to "50.0". The fourth argument,
    // 2.0, comes back as voltage_koef.
    auto full = ByName(MeasuredValues(s, 0, false, 2.0, 1.0));
    EXPECT_EQ(full["voltage1"], "230.0");
    EXPECT_EQ(full["current1"], "1.234");  // three decimals, rounded as printf does
    EXPECT_EQ(full["active_power"], "276.1000");
    EXPECT_EQ(full["frequency"], "50.0");
    EXPECT_EQ(full["voltage_koef"], "2.0");

    // The per-phase flag switches to PhaseRecord. Voltage gets two decimals, so 229.5 shows as
    // "229.50". The stored integers are scaled: 5001 shows as "50.0" and 9 as "0.900". Active
    // power is left out.
    auto phase = ByName(MeasuredValues(s, 0, true, 1.0, 1.0));
    EXPECT_EQ(phase["voltage1"], "229.50");
    EXPECT_EQ(phase["frequency1"], "50.0");
    EXPECT_EQ(phase["cos_fi1"], "0.900");
    EXPECT_EQ(phase.count("active_power"), 0u);

    // Mode 4 uses the single-panel page on every meter and shows only currents.
    auto currents = ByName(MeasuredValues(s, 4, true, 1.0, 1.0));
    // The current is 1.234 from MeasurementRecord, not 4.8 from PhaseRecord, even though the
    // per-phase flag is set.
    EXPECT_EQ(currents["current1"], "1.234");
    EXPECT_EQ(currents.count("voltage1"), 0u);
    EXPECT_EQ(currents.count("active_power"), 0u);

    // Momentary of version 1 (mode 1): the momentary record, no frequency or phase;
    // mode 5 on a per-phase meter hides frequency and cos φ.
    auto moment = ByName(MeasuredValues(s, PowerDialogMode(A::acGetMomentPower, 1), false, 1.0, 1.0));
    // Voltage2 is set only in MomentRecord, so "231.0" proves that record was read.
    EXPECT_EQ(moment["voltage2"], "231.0");
    EXPECT_EQ(moment.count("frequency"), 0u);
    // With version 36 and the per-phase flag, voltage1 shows "229.50", which traces the values to
    // PhaseRecord even in this momentary mode.
    auto moment5 = ByName(MeasuredValues(s, PowerDialogMode(A::acGetMomentPower, 36), true, 1.0, 1.0));
    EXPECT_EQ(moment5["voltage1"], "229.50");
    EXPECT_EQ(moment5.count("frequency1"), 0u);
    EXPECT_EQ(moment5.count("cos_fi1"), 0u);
}

TEST(CommandJobs, EnergyMessages) {
    TCounterSeance s;
    s.ConsumptionRecord.Values = {1000.5, 2, 3, 4, 5, 6};
    // The lambda sets VersionID before each call, so the one consumption record is formatted under
    // several meter versions.
    auto message = [&s](TAction a, int version) {
        s.VersionID = static_cast<std::uint8_t>(version);
        return EnergyMessage(a, s);
    };
    // Version 1 prints only the first value as total energy. Version 2 prints the first four
    // values, active in Вт*ч and reactive in Вар*ч, each with three decimals and separated by
    // CRLF.
    EXPECT_EQ(message(A::acGetOnlyEnergy, 1), "Вся потребленная энергия : 1000.500 Вт*ч!");
    EXPECT_EQ(message(A::acGetOnlyEnergy, 2),
              "Вся энергия :\r\nАктивная \"+\" : 1000.500 Вт*ч;\r\nАктивная \"-\" : 2.000 Вт*ч;\r\n"
              "Реактивная \"+\" : 3.000 Вар*ч;\r\nРеактивная \"-\" : 4.000 Вар*ч;");
    // Only the sixth value's line is searched for, which shows that version 36 goes on past the
    // four lines of version 2.
    const std::string six = message(A::acGetOnlyEnergy, 36);
    EXPECT_NE(six.find("\r\nРеактивная IV кв. : 6.000 Вар*ч;"), std::string::npos) << six;
    EXPECT_EQ(message(A::acGetOnlyEnergy, 21), "");
    EXPECT_EQ(message(A::acGetOnlyEnergy_1, 36), "");
    s.MinuteInterval = 15;
    // rfind at position 0 tests a prefix. MinuteInterval 15 must appear in the heading for
    // acGetEnergyByMin at version 22.
    EXPECT_EQ(message(A::acGetEnergyByMin, 22).rfind("Энергия за 15 мин:\r\nАктивная \"+\"", 0), 0u);
}

// With version 36, a zero voltage and current on the third phase drop Uc and Ic. Ub sits at 120
// and Ia at 10. Ib at 130 is 10 degrees past Ub, and its arc starts at Ub's 120.
TEST(CommandJobs, DiagramVectors) {
    TMeasurementRecord m;
    m.Voltage1 = 230;
    m.Voltage2 = 115;
    m.Voltage3 = 0;
    m.Current1 = 5;
    m.Current2 = 0.1;
    m.Current3 = 0;
    m.PhaseAngle = 350;  // drawn as -10
    std::map<std::string, TDiagramVector> v;
    for (const auto& d : DiagramVectors(36, m)) v[d.Label] = d;
    EXPECT_EQ(v.count("Uc"), 0u);
    EXPECT_EQ(v.count("Ic"), 0u);
    EXPECT_DOUBLE_EQ(v["Ub"].AngleDegrees, 120);
    EXPECT_DOUBLE_EQ(v["Ia"].AngleDegrees, 10);
    EXPECT_DOUBLE_EQ(v["Ib"].AngleDegrees, 130);
    ASSERT_TRUE(v["Ib"].ArcFromDegrees.has_value());
    EXPECT_DOUBLE_EQ(*v["Ib"].ArcFromDegrees, 120);

    std::map<std::string, TDiagramVector> two;
    m.Voltage3 = 100;
    m.Current3 = 1;
    m.PhaseAngle = 0;
    for (const auto& d : DiagramVectors(2, m)) two[d.Label] = d;
    // The size is checked before the lookups below, because operator[] would insert any missing
    // label and change the count. In version 2 the line voltages are drawn, Uab at 30 and Ubc at
    // 270, and with PhaseAngle 0 Ia has no arc.
    EXPECT_EQ(two.size(), 4u);
    EXPECT_DOUBLE_EQ(two["Uab"].AngleDegrees, 30);
    EXPECT_DOUBLE_EQ(two["Ubc"].AngleDegrees, 270);
    EXPECT_DOUBLE_EQ(two["Ic"].AngleDegrees, 120);
    EXPECT_FALSE(two["Ia"].ArcFromDegrees.has_value());

    // A set whose largest value is 0 is not drawn at all.
    TMeasurementRecord none;
    EXPECT_TRUE(DiagramVectors(36, none).empty());
}

}  // namespace
