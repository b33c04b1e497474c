// Measurement commands 13 to 18 and 20, their decoding and scaling, and the
// transformation coefficients read from the meter.
#include "link/CounterSeance.h"
#include "shell/MeterVersion.h"
#include "link/LinkInternal.h"

#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/JobContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace {

// Assembles four bytes with the first as least significant: 01 00 00 80 gives 0x80000001. It reads
// p[0..3] without a bounds check, so callers must first check the reply size.
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
double Unsigned32(std::span<const std::uint8_t> d, std::size_t at) { return static_cast<double>(U32(d.data() + at)); }
double Signed32(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<double>(static_cast<std::int32_t>(U32(d.data() + at)));
}
// Reads two bytes with the first as low byte: E8 03 gives 1000. Span indexing is not checked, so
// each decoder tests the exact reply length before calling it.
std::uint16_t U16(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}
std::int16_t S16(std::span<const std::uint8_t> d, std::size_t at) { return static_cast<std::int16_t>(U16(d, at)); }
// The byte at `at + 7` is shifted in first and so becomes the most significant. The eight bytes
// are therefore read as a little-endian IEEE 754 double whatever the host byte order. The bits are
// copied in with memcpy rather than cast.
double Double(std::span<const std::uint8_t> d, std::size_t at) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | d[at + static_cast<std::size_t>(i)];
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Divisors chosen by the range byte.
double Kc(std::uint8_t k) { return k == 1 ? 6144.0 : k == 2 ? 196608.0 : 192.0; }
// Any range byte other than 1 or 2, zero included, selects the base divisor. For Kd that is 1.0,
// which leaves the value unscaled.
double Kd(std::uint8_t k) { return k == 1 ? 32.0 : k == 2 ? 1024.0 : 1.0; }

// Used for the reactive power of two- and three-phase meters: 2 * raw / (14400 * sqrt 3).
const double kSqrt3 = std::sqrt(3.0);

// Each decoder below tests these four classes in turn. A version that falls in none of them makes
// every decoder return -1.
bool IsVersion1(int v) { return MeterVersion(v).Phases == TPhaseClass::Single; }
bool IsTwoPhase(int v) { return MeterVersion(v).Phases == TPhaseClass::TwoPhase; }
bool IsThreePhase(int v) { return MeterVersion(v).Phases == TPhaseClass::ThreePhase; }
bool IsDoubleVersion(int v) { return MeterVersion(v).Phases == TPhaseClass::PerPhaseDouble; }

// An empty list counts as finite. A negative signed raw word fed to std::sqrt gives NaN, so this
// check is where such a reply gets rejected.
bool Finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}
// Checks every field the full decode writes, Frequency and PhaseAngle included; a NaN in any one
// rejects the whole reply.
bool Finite(const TMeasurementRecord& m) {
    return Finite({m.ActivePower, m.ReactivePower, m.Voltage1, m.Current1, m.Voltage2, m.Current2, m.Voltage3,
                   m.Current3, m.Frequency, m.PhaseAngle});
}
bool Finite(const TMomentRecord& m) {
    return Finite({m.ActivePower, m.ReactivePower, m.Voltage1, m.Current1, m.Voltage2, m.Current2, m.Voltage3,
                   m.Current3, m.VoltageKoef, m.CurrentKoef});
}
bool Finite(const TPhaseRecord& p) {
    return Finite({p.ActivePower1, p.ActivePower2, p.ActivePower3, p.ReactivePower1, p.ReactivePower2,
                   p.ReactivePower3, p.Voltage1, p.Voltage2, p.Voltage3, p.Current1, p.Current2, p.Current3});
}

// Twelve doubles in the order of the phase record.
void PhaseDoubles(std::span<const std::uint8_t> d, TPhaseRecord& p) {
    // Reads bytes 0 to 95: field i comes from offset i * 8, so Current3 is at 88. The caller must
    // have checked that the reply holds at least 96 bytes.
    double* fields[] = {&p.ActivePower1, &p.ActivePower2, &p.ActivePower3, &p.ReactivePower1,
                        &p.ReactivePower2, &p.ReactivePower3, &p.Voltage1, &p.Voltage2,
                        &p.Voltage3, &p.Current1, &p.Current2, &p.Current3};
    for (std::size_t i = 0; i < 12; ++i) *fields[i] = Double(d, i * 8);
}

// Two-phase meters (voltage, current pairs at `at`), scale 1 or 2 for the momentary values.
double TwoPhaseVoltage(double raw, double factor) { return factor * std::sqrt(raw) / 170.0; }
// Worked example: raw 115600 has square root 340. With factor 1 and range byte 0 (divisor 1) this
// gives 1.004 * 340 / 340 = 1.004. For voltage, raw 28900 has square root 170, giving 1.0 with
// factor 1 and 2.0 with factor 2.
double TwoPhaseCurrent(double raw, double factor, std::uint8_t k) {
    return factor * 1.004 * std::sqrt(raw) / (340.0 * Kd(k));
}

}  // namespace

// Six bytes hold twelve BCD digits, high nibble first. Byte 6 carries the sign in its top bit and
// the exponent, offset by 76, in its low seven bits. Example: 00 00 00 00 12 34 4A gives digits
// 1234 and exponent 74 - 76 = -2, so about 12.34. An all-zero group returns exactly 0, so the
// 1e-13 nudge added to the digits cannot turn an empty value into a tiny non-zero one.
double Bcd7ToDouble(const std::uint8_t* b) {
    bool allZero = true;
    for (int i = 0; i < 7; ++i) allZero = allZero && b[i] == 0;
    if (allZero) return 0.0;
    double digits = 0;
    for (int i = 0; i < 6; ++i) digits = digits * 100 + (b[i] >> 4) * 10 + (b[i] & 0x0F);
    const double sign = (b[6] & 0x80) ? -1.0 : 1.0;
    const int exponent = (b[6] & 0x7F) - 76;
    return (sign * digits + 1e-13) * std::pow(10.0, exponent);
}

// Decodes into the locals m and p, with p starting as a copy of `phase`. Both are written back
// only when every field is finite, so on -1 neither `out` nor `phase` changes. Fields that a
// branch does not set keep the TMeasurementRecord defaults. An example is ReactivePower for
// single-phase meters. Reply lengths are 33 for single-phase, 37 for three-phase, 29 for two-phase
// and 110 for the per-phase double version.
int DecodeFullMeasurement(int version, std::span<const std::uint8_t> d, TMeasurementRecord& out, TPhaseRecord& phase) {
    TMeasurementRecord m;
    TPhaseRecord p = phase;
    if (IsVersion1(version)) {
        if (d.size() != 33) return -1;
        // The range byte follows the eight 32-bit words and picks the current divisor: 192, 6144
        // or 196608.
        const double kc = Kc(d[32]);
        m.ActivePower = Signed32(d, 0) / 14400.0;
        m.ReactivePower = Signed32(d, 4) / 14400.0;
        m.Voltage1 = std::sqrt(Unsigned32(d, 8)) / 96.0;
        m.Current1 = std::sqrt(Signed32(d, 12)) / kc;
        m.Voltage2 = std::sqrt(Unsigned32(d, 16)) / 96.0;
        m.Current2 = std::sqrt(Signed32(d, 20)) / kc;
        m.Voltage3 = std::sqrt(Unsigned32(d, 24)) / 96.0;
        m.Current3 = std::sqrt(Signed32(d, 28)) / kc;
    } else if (IsTwoPhase(version) || IsThreePhase(version)) {
        const bool three = IsThreePhase(version);
        const std::size_t words = three ? 8 : 6;
        // Three-phase: 8 words plus 5 trailer bytes = 37. Two-phase: 6 words plus 5 = 29. The
        // trailer is the range byte, a 16-bit frequency and a signed 16-bit phase angle, the last
        // two in tenths.
        if (d.size() != words * 4 + 5) return -1;
        const std::uint8_t k = d[words * 4];
        m.ActivePower = Signed32(d, 0) / 14400.0;
        m.ReactivePower = 2.0 * Signed32(d, 4) / (14400.0 * kSqrt3);
        m.Voltage1 = TwoPhaseVoltage(Unsigned32(d, 8), 1);
        m.Current1 = TwoPhaseCurrent(Signed32(d, 12), 1, k);
        // A two-phase reply has no middle pair. Its third voltage and current sit at 16 and 20,
        // and Voltage2 and Current2 keep their defaults.
        if (three) {
            m.Voltage2 = TwoPhaseVoltage(Unsigned32(d, 16), 1);
            m.Current2 = TwoPhaseCurrent(Signed32(d, 20), 1, k);
        }
        m.Voltage3 = TwoPhaseVoltage(Unsigned32(d, three ? 24 : 16), 1);
        m.Current3 = TwoPhaseCurrent(Signed32(d, three ? 28 : 20), 1, k);
        // Tenths: a raw 500 gives 50.0.
        m.Frequency = U16(d, words * 4 + 1) / 10.0;
        m.PhaseAngle = S16(d, words * 4 + 3) / 10.0;
    } else if (IsDoubleVersion(version)) {
        // 110 bytes are twelve doubles (96 bytes) followed by seven signed 16-bit words at 96 to
        // 108.
        if (d.size() != 110) return -1;
        PhaseDoubles(d, p);
        p.Frequency1 = S16(d, 96);
        p.Frequency2 = S16(d, 98);
        p.Frequency3 = S16(d, 100);
        p.CosFi1 = S16(d, 102);
        p.CosFi2 = S16(d, 104);
        p.CosFi3 = S16(d, 106);
        p.CosFiAll = S16(d, 108);
        m.ActivePower = p.ActivePower1 + p.ActivePower2 + p.ActivePower3;
        m.ReactivePower = p.ReactivePower1 + p.ReactivePower2 + p.ReactivePower3;
        m.Voltage1 = p.Voltage1;
        m.Voltage2 = p.Voltage2;
        m.Voltage3 = p.Voltage3;
        m.Current1 = p.Current1;
        m.Current2 = p.Current2;
        m.Current3 = p.Current3;
        // The phase record keeps the raw words, while the summary scales them: Frequency1 = 5000
        // gives 50.0 here, and CosFiAll is divided by 10.
        m.Frequency = p.Frequency1 / 100.0;
        m.PhaseAngle = p.CosFiAll / 10.0;
    } else {
        return -1;
    }
    // p is checked in every branch. Outside the double version it is still the incoming phase
    // record, so the test also covers whatever that record held.
    if (!Finite(m) || !Finite(p)) return -1;
    out = m;
    phase = p;
    return 0;
}

// Works like the full decode, with staged locals that are committed only when finite. The lengths
// differ: 37 for single-phase, 33 or 25 for three- and two-phase (words plus the range byte), and
// 96 for the double version. Only a single-phase reply carries the two coefficients, as raw signed
// words at offsets 4 and 8. They go into the record and, when useKoefs is set, into the caller's
// coefficient variables.
int DecodeMomentMeasurement(int version, std::span<const std::uint8_t> d, TMomentRecord& out, TPhaseRecord& phase,
                            bool useKoefs, double& currentKoef, double& voltageKoef) {
    TMomentRecord m;
    TPhaseRecord p = phase;
    if (IsVersion1(version)) {
        if (d.size() != 37) return -1;
        const double kd = Kd(d[36]);
        m.ActivePower = Signed32(d, 0) / 14400.0;
        m.VoltageKoef = Signed32(d, 4);
        m.CurrentKoef = Signed32(d, 8);
        // Example: raw 3484800 / 72 = 48400, whose square root is 220.0.
        m.Voltage1 = std::sqrt(Unsigned32(d, 12) / 72.0);
        // Example: raw 288 with range byte 0 gives sqrt(1) / 1 = 1.0.
        m.Current1 = std::sqrt(Signed32(d, 16) / 288.0) / kd;
        m.Voltage2 = std::sqrt(Unsigned32(d, 20) / 72.0);
        m.Current2 = std::sqrt(Signed32(d, 24) / 288.0) / kd;
        m.Voltage3 = std::sqrt(Unsigned32(d, 28) / 72.0);
        m.Current3 = std::sqrt(Signed32(d, 32) / 288.0) / kd;
    } else if (IsTwoPhase(version) || IsThreePhase(version)) {
        const bool three = IsThreePhase(version);
        const std::size_t words = three ? 8 : 6;
        // Unlike command 13, there is no frequency or angle trailer: only the range byte follows
        // the words.
        if (d.size() != words * 4 + 1) return -1;
        const std::uint8_t k = d[words * 4];
        m.ActivePower = Signed32(d, 0) / 14400.0;
        m.ReactivePower = 2.0 * Signed32(d, 4) / (14400.0 * kSqrt3);
        m.Voltage1 = TwoPhaseVoltage(Unsigned32(d, 8), 2);
        m.Current1 = TwoPhaseCurrent(Signed32(d, 12), 2, k);
        if (three) {
            m.Voltage2 = TwoPhaseVoltage(Unsigned32(d, 16), 2);
            m.Current2 = TwoPhaseCurrent(Signed32(d, 20), 2, k);
        }
        m.Voltage3 = TwoPhaseVoltage(Unsigned32(d, three ? 24 : 16), 2);
        m.Current3 = TwoPhaseCurrent(Signed32(d, three ? 28 : 20), 2, k);
    } else if (IsDoubleVersion(version)) {
        // Only the twelve doubles come with this reply, so the frequency and power-factor fields
        // of the phase record keep their earlier values.
        if (d.size() != 96) return -1;
        PhaseDoubles(d, p);
    } else {
        return -1;
    }
    if (!Finite(m) || !Finite(p)) return -1;
    out = m;
    phase = p;
    // Runs only after the record has been committed, so a rejected reply never changes the
    // caller's coefficients.
    if (IsVersion1(version) && useKoefs) {
        // A zero coefficient would wipe out every value; it means "none", as in the area.
        voltageKoef = m.VoltageKoef != 0 ? m.VoltageKoef : 1.0;
        currentKoef = m.CurrentKoef != 0 ? m.CurrentKoef : 1.0;
    }
    return 0;
}

// Writes straight into `out`: a 32-bit integer divided by a constant is always finite, so there is
// nothing to stage. For the double version only the six power fields of the phase record change.
// `out` then keeps its earlier powers. The lengths are 4, 8 and 48.
int DecodePower(int version, std::span<const std::uint8_t> d, TMeasurementRecord& out, TPhaseRecord& phase) {
    if (IsVersion1(version)) {
        if (d.size() != 4) return -1;
        out.ActivePower = Signed32(d, 0) / 14400.0;
        return 0;
    }
    if (IsTwoPhase(version) || IsThreePhase(version)) {
        if (d.size() != 8) return -1;
        out.ActivePower = Signed32(d, 0) / 14400.0;
        out.ReactivePower = 2.0 * Signed32(d, 4) / (14400.0 * kSqrt3);
        return 0;
    }
    if (IsDoubleVersion(version)) {
        if (d.size() != 48) return -1;
        TPhaseRecord p = phase;
        double* fields[] = {&p.ActivePower1, &p.ActivePower2, &p.ActivePower3,
                            &p.ReactivePower1, &p.ReactivePower2, &p.ReactivePower3};
        for (std::size_t i = 0; i < 6; ++i) *fields[i] = Double(d, i * 8);
        if (!Finite(p)) return -1;
        phase = p;
        return 0;
    }
    return -1;
}

// Starts from a copy of `out`, so the currents and powers already there survive. A two-phase reply
// has only two voltages and sets Voltage2 to 0. The double version writes its three doubles into
// the phase record and leaves `out` alone.
int DecodeVoltages(int version, std::span<const std::uint8_t> d, TMeasurementRecord& out, TPhaseRecord& phase) {
    TMeasurementRecord m = out;
    if (IsVersion1(version)) {
        if (d.size() != 12) return -1;
        m.Voltage1 = std::sqrt(Unsigned32(d, 0) / 72.0);
        m.Voltage2 = std::sqrt(Unsigned32(d, 4) / 72.0);
        m.Voltage3 = std::sqrt(Unsigned32(d, 8) / 72.0);
    } else if (IsTwoPhase(version)) {
        if (d.size() != 8) return -1;
        m.Voltage1 = TwoPhaseVoltage(Unsigned32(d, 0), 2);
        m.Voltage2 = 0;
        m.Voltage3 = TwoPhaseVoltage(Unsigned32(d, 4), 2);
    } else if (IsThreePhase(version)) {
        if (d.size() != 12) return -1;
        m.Voltage1 = TwoPhaseVoltage(Unsigned32(d, 0), 2);
        m.Voltage2 = TwoPhaseVoltage(Unsigned32(d, 4), 2);
        m.Voltage3 = TwoPhaseVoltage(Unsigned32(d, 8), 2);
    } else if (IsDoubleVersion(version)) {
        if (d.size() != 24) return -1;
        TPhaseRecord p = phase;
        p.Voltage1 = Double(d, 0);
        p.Voltage2 = Double(d, 8);
        p.Voltage3 = Double(d, 16);
        if (!Finite(p)) return -1;
        phase = p;
        return 0;
    } else {
        return -1;
    }
    if (!Finite(m)) return -1;
    out = m;
    return 0;
}

// Like the voltages, but the range byte comes last (offset 12 or 8). The double version writes its
// doubles into `out` itself, not into a phase record.
int DecodeCurrents(int version, std::span<const std::uint8_t> d, TMeasurementRecord& out) {
    TMeasurementRecord m = out;
    if (IsVersion1(version)) {
        if (d.size() != 13) return -1;
        const double kd = Kd(d[12]);
        m.Current1 = std::sqrt(Signed32(d, 0) / 288.0) / kd;
        m.Current2 = std::sqrt(Signed32(d, 4) / 288.0) / kd;
        m.Current3 = std::sqrt(Signed32(d, 8) / 288.0) / kd;
    } else if (IsTwoPhase(version)) {
        if (d.size() != 9) return -1;
        m.Current1 = TwoPhaseCurrent(Signed32(d, 0), 2, d[8]);
        m.Current2 = 0;
        m.Current3 = TwoPhaseCurrent(Signed32(d, 4), 2, d[8]);
    } else if (IsThreePhase(version)) {
        if (d.size() != 13) return -1;
        m.Current1 = TwoPhaseCurrent(Signed32(d, 0), 2, d[12]);
        m.Current2 = TwoPhaseCurrent(Signed32(d, 4), 2, d[12]);
        m.Current3 = TwoPhaseCurrent(Signed32(d, 8), 2, d[12]);
    } else if (IsDoubleVersion(version)) {
        if (d.size() != 24) return -1;
        m.Current1 = Double(d, 0);
        m.Current2 = Double(d, 8);
        m.Current3 = Double(d, 16);
    } else {
        return -1;
    }
    if (!Finite(m)) return -1;
    out = m;
    return 0;
}

// The version's consumption family fixes both the count and the width. The expected lengths are 7,
// 28 or 42 bytes of BCD, or 48 bytes of doubles. Slots beyond the count keep what `out` held. All
// six are checked, so a non-finite value left over in an unused slot also rejects the reply.
int DecodeConsumption(int version, std::span<const std::uint8_t> d, TConsumptionRecord& out) {
    TConsumptionRecord c = out;
    std::size_t count = 0;
    bool doubles = false;
    switch (MeterVersion(version).Consumption) {
        case TConsumptionFamily::OneBcd: count = 1; break;
        case TConsumptionFamily::FourBcd: count = 4; break;
        case TConsumptionFamily::SixBcd: count = 6; break;
        case TConsumptionFamily::SixDouble: count = 6; doubles = true; break;
        case TConsumptionFamily::None: return -1;
    }
    if (d.size() != count * (doubles ? 8 : 7)) return -1;
    // BCD groups are 7 bytes apart and doubles 8, so with FourBcd value 2 starts at byte 14.
    for (std::size_t i = 0; i < count; ++i) c.Values[i] = doubles ? Double(d, i * 8) : Bcd7ToDouble(d.data() + i * 7);
    if (!Finite({c.Values[0], c.Values[1], c.Values[2], c.Values[3], c.Values[4], c.Values[5]})) return -1;
    out = c;
    return 0;
}

// Only the version flag can make this fail. The six BCD groups start at bytes 5, 12, 19, 26, 33
// and 40, while bytes 0 to 4 are not read here. ReadMinuteConsumption takes the first of them as
// the interval.
int DecodeMinuteConsumption(int version, std::span<const std::uint8_t> d, TConsumptionRecord& out) {
    if (!MeterVersion(version).MinuteEnergy) return -1;
    // The reply length is not fixed: missing bytes count as zero.
    std::array<std::uint8_t, 47> bytes{};
    // A reply longer than 47 bytes is cut short. A shorter one leaves zero groups, which
    // Bcd7ToDouble returns as exactly 0.
    std::copy_n(d.begin(), std::min(d.size(), bytes.size()), bytes.begin());
    for (std::size_t i = 0; i < 6; ++i) out.Values[i] = Bcd7ToDouble(bytes.data() + 5 + i * 7);
    return 0;
}

// Power is scaled by both coefficients, voltage by the voltage coefficient only and current by the
// current coefficient only. Example: ck 40 and vk 100 turn 1.0 into 4000 for power, 100 for
// voltage and 40 for current. Frequency and phase angle are never scaled.
void ScaleMeasurement(TMeasurementRecord& m, TScaleParts parts, double ck, double vk) {
    if (parts == TScaleParts::All || parts == TScaleParts::PowersOnly) {
        m.ActivePower *= ck * vk;
        m.ReactivePower *= ck * vk;
    }
    if (parts == TScaleParts::All || parts == TScaleParts::VoltagesOnly) {
        m.Voltage1 *= vk;
        m.Voltage2 *= vk;
        m.Voltage3 *= vk;
    }
    if (parts == TScaleParts::All || parts == TScaleParts::CurrentsOnly) {
        m.Current1 *= ck;
        m.Current2 *= ck;
        m.Current3 *= ck;
    }
}

// The record's own VoltageKoef and CurrentKoef fields are left as read.
void ScaleMoment(TMomentRecord& m, double ck, double vk) {
    m.ActivePower *= ck * vk;
    m.ReactivePower *= ck * vk;
    m.Voltage1 *= vk;
    m.Voltage2 *= vk;
    m.Voltage3 *= vk;
    m.Current1 *= ck;
    m.Current2 *= ck;
    m.Current3 *= ck;
}

// --- operations -------------------------------------------------------------------

namespace {
// The same four classes the decoders handle. Anything else is refused before any exchange takes
// place.
bool MeasurementsSupported(int v) { return IsVersion1(v) || IsTwoPhase(v) || IsThreePhase(v) || IsDoubleVersion(v); }
// Without a configuration the coefficients are never read and stay at 1.0.
bool UseKoefs() { return Configuration && Configuration->UseTransformationKoefs; }
}  // namespace

// The version's KoefArea picks which configured area ID to read, with the first one as the
// default. One block is read, and its Koefs layout decides where the two values sit: 7-byte BCD at
// the configured offsets, or doubles. A failed read still leaves both coefficients at 1.0 but
// returns -1.
int TCounterSeance::ReadTransformationKoefs() {
    Job().SetStepText("Считывание коэффициентов трансформации");
    const int v = VersionID;
    // Without a configuration the built-in positions apply.
    static const TConfiguration builtIn{std::string()};
    const TConfiguration& c = Configuration ? *Configuration : builtIn;
    const TMeterVersion& version = MeterVersion(v);
    int area = c.Norvel9KoefsID;
    if (version.KoefArea == TKoefArea::Norvel8) area = c.Norvel8KoefsID;
    else if (version.KoefArea == TKoefArea::Norvel9New) area = c.Norvel9NewKoefsID;
    std::array<std::uint8_t, kFrameBufferSize> buffer{};
    const int read = ReadBlock(area, 0, buffer.data());
    // Zeroing the buffer makes both values decode as 0, which the check below turns into 1.0.
    if (read < 0) std::fill(buffer.begin(), buffer.end(), 0);
    // Each configured offset is reduced to its low byte, so an offset of 0x105 reads at 5.
    auto at = [&buffer](std::int32_t offset) { return buffer.data() + static_cast<std::uint8_t>(offset & 0xFF); };
    double current = 0, voltage = 0;
    if (version.Koefs == TKoefLayout::Norvel8) {
        current = Bcd7ToDouble(at(c.Norvel8CurrentKoefOffset));
        voltage = Bcd7ToDouble(at(c.Norvel8VoltageKoefOffset));
    } else if (version.Koefs == TKoefLayout::Norvel9) {
        current = Bcd7ToDouble(at(c.Norvel9CurrentKoefOffset));
        voltage = Bcd7ToDouble(at(c.Norvel9VoltageKoefOffset));
    } else if (version.Koefs == TKoefLayout::Norvel9New) {
        current = Bcd7ToDouble(at(c.Norvel9NewCurrentKoefOffset));
        voltage = Bcd7ToDouble(at(c.Norvel9NewVoltageKoefOffset));
    } else if (version.Koefs == TKoefLayout::Double) {
        const std::span<const std::uint8_t> all(buffer.data(), buffer.size());
        current = Double(all, static_cast<std::uint8_t>(c.Norvel9NewCurrentKoefOffset & 0xFF) + 1u);
        voltage = Double(all, static_cast<std::uint8_t>(c.Norvel9NewVoltageKoefOffset & 0xFF));
    }
    // Zero (or a value that is no number) means the meter holds no coefficient.
    CurrentKoef = (current != 0 && std::isfinite(current)) ? current : 1.0;
    VoltageKoef = (voltage != 0 && std::isfinite(voltage)) ? voltage : 1.0;
    // Both coefficients are always set before this return, whatever the read gave.
    return read < 0 ? -1 : 0;
}

// Resets the coefficients before each reading. A reading with coefficients switched off therefore
// never reuses values from an earlier one. A failed read is ignored and the values stay at 1.0.
void TCounterSeance::PrepareKoefs() {
    CurrentKoef = 1.0;
    VoltageKoef = 1.0;
    if (UseKoefs()) (void)ReadTransformationKoefs();
}

// Runs one command with retries. Each candidate reply is decoded on trial inside Accept, with all
// state restored afterwards. After success the accepted Reply() is decoded once more for real.
// Returns -1 when cancelled, when the exchange fails or when the final decode fails, otherwise the
// decoder's 0.
int TCounterSeance::Measure(std::uint8_t command, std::uint16_t firstByteTimeout, std::size_t requestLength,
                            const std::function<int(std::span<const std::uint8_t>)>& decode) {
    if (Cancelled()) return -1;
    Job().SetStepText("Считывание измерений");
    TExchange ex;
    ex.Command = command;
    ex.Length = requestLength;
    // A one-byte request carries the current MinuteInterval as its only data byte.
    if (requestLength == 1) ex.Build = [this](std::uint8_t* data) { data[0] = MinuteInterval; };
    static const char* const kBadReply = "Неверный ответ счетчика на запрос измерений";
    bool badForm = false;  // the last reply had the command's code but not its form
    ex.Accept = [this, command, &decode, &badForm](const TCounterSeance& s) {
        badForm = false;
        // Command 13 is matched on the low four bits of the reply code only. Codes 0x1D and 0x2D
        // are therefore accepted as well, while every other command needs the exact code.
        const bool match = command == 13 ? (s.ReplyCommand() & 0x0F) == 13 : s.ReplyCommand() == command;
        if (!match) return TReplyVerdict::Reject;
        // A reply that does not decode as this command's (a control acknowledgement
        // shares its code, a late reply may be of another length) answers some other
        // request. The trial leaves the records and coefficients as they were.
        const TMeasurementRecord measurement = MeasurementRecord;
        const TMomentRecord moment = MomentRecord;
        const TPhaseRecord phase = PhaseRecord;
        const TConsumptionRecord consumption = ConsumptionRecord;
        const std::uint8_t interval = MinuteInterval;
        const double currentKoef = CurrentKoef, voltageKoef = VoltageKoef;
        const int decoded = decode(s.Reply());
        MeasurementRecord = measurement;
        MomentRecord = moment;
        PhaseRecord = phase;
        ConsumptionRecord = consumption;
        MinuteInterval = interval;
        CurrentKoef = currentKoef;
        VoltageKoef = voltageKoef;
        // Only the last candidate's verdict remains. After a failed exchange the bad-reply text is
        // set only when the last reply seen had the right code but the wrong form.
        badForm = decoded != 0;
        return badForm ? TReplyVerdict::Reject : TReplyVerdict::Accept;
    };
    ex.FirstByteTimeout = firstByteTimeout;
    if (!ExchangeWithRetries(ex)) {
        if (badForm && !Cancelled()) ErrorText = kBadReply;
        return -1;
    }
    if (Cancelled()) return -1;
    // The overall bar moves before the final decode, so it advances even when that decode then
    // fails.
    linkdetail::AdvanceOverall(Job());
    // The trial in Accept restored everything, so this call is the one that writes the records
    // and, for command 14, the coefficients.
    const int result = decode(Reply());
    if (result != 0) ErrorText = kBadReply;
    return result;
}

namespace {
const char* const kNoMeasurements = "Измерения не поддерживаются данной версией счетчика";
}

int TCounterSeance::ReadMeasurements() {
    if (Cancelled()) return -1;
    if (!MeasurementsSupported(VersionID)) { ErrorText = kNoMeasurements; return -1; }
    PrepareKoefs();
    // The coefficients were prepared before the exchange, so the decoder scales the freshly
    // decoded record with them straight away.
    return Measure(13, ReplyDelay(), 0, [this](std::span<const std::uint8_t> d) {
        if (DecodeFullMeasurement(VersionID, d, MeasurementRecord, PhaseRecord) != 0) return -1;
        ScaleMeasurement(MeasurementRecord, TScaleParts::All, CurrentKoef, VoltageKoef);
        return 0;
    });
}

int TCounterSeance::ReadMomentMeasurements() {
    if (Cancelled()) return -1;
    if (!MeasurementsSupported(VersionID)) { ErrorText = kNoMeasurements; return -1; }
    PrepareKoefs();
    // The decode may first replace CurrentKoef and VoltageKoef with those in a single-phase reply.
    // ScaleMoment then uses them, so such a reply is scaled by its own coefficients when
    // coefficients are enabled.
    return Measure(14, ReplyDelay(), 0, [this](std::span<const std::uint8_t> d) {
        if (DecodeMomentMeasurement(VersionID, d, MomentRecord, PhaseRecord, UseKoefs(), CurrentKoef, VoltageKoef) != 0)
            return -1;
        ScaleMoment(MomentRecord, CurrentKoef, VoltageKoef);
        return 0;
    });
}

int TCounterSeance::ReadPower() {
    if (Cancelled()) return -1;
    if (!MeasurementsSupported(VersionID)) { ErrorText = kNoMeasurements; return -1; }
    PrepareKoefs();
    return Measure(15, ReplyDelay(), 0, [this](std::span<const std::uint8_t> d) {
        if (DecodePower(VersionID, d, MeasurementRecord, PhaseRecord) != 0) return -1;
        ScaleMeasurement(MeasurementRecord, TScaleParts::PowersOnly, CurrentKoef, VoltageKoef);
        return 0;
    });
}

int TCounterSeance::ReadVoltages() {
    if (Cancelled()) return -1;
    if (!MeasurementsSupported(VersionID)) { ErrorText = kNoMeasurements; return -1; }
    PrepareKoefs();
    return Measure(16, ReplyDelay(), 0, [this](std::span<const std::uint8_t> d) {
        if (DecodeVoltages(VersionID, d, MeasurementRecord, PhaseRecord) != 0) return -1;
        ScaleMeasurement(MeasurementRecord, TScaleParts::VoltagesOnly, CurrentKoef, VoltageKoef);
        return 0;
    });
}

int TCounterSeance::ReadCurrents() {
    if (Cancelled()) return -1;
    if (!MeasurementsSupported(VersionID)) { ErrorText = kNoMeasurements; return -1; }
    PrepareKoefs();
    return Measure(17, ReplyDelay(), 0, [this](std::span<const std::uint8_t> d) {
        if (DecodeCurrents(VersionID, d, MeasurementRecord) != 0) return -1;
        ScaleMeasurement(MeasurementRecord, TScaleParts::CurrentsOnly, CurrentKoef, VoltageKoef);
        return 0;
    });
}

int TCounterSeance::ReadConsumption() {
    if (Cancelled()) return -1;
    if (!MeasurementsSupported(VersionID)) { ErrorText = kNoMeasurements; return -1; }
    // No coefficients are prepared here and the consumption values stay unscaled. The first reply
    // byte is allowed a fixed 12000 ms.
    return Measure(18, 12000, 0, [this](std::span<const std::uint8_t> d) {
        return DecodeConsumption(VersionID, d, ConsumptionRecord);
    });
}

int TCounterSeance::ReadMinuteConsumption() {
    if (Cancelled()) return -1;
    const int v = VersionID;
    if (!MeterVersion(v).MinuteEnergy) { ErrorText = kNoMeasurements; return -1; }
    return Measure(20, 12000, 1, [this](std::span<const std::uint8_t> d) {
        if (DecodeMinuteConsumption(VersionID, d, ConsumptionRecord) != 0) return -1;
        // The first reply byte becomes the interval that the next request of this command sends;
        // an empty reply gives 0.
        MinuteInterval = d.empty() ? 0 : d[0];
        return 0;
    });
}

// --- jobs -------------------------------------------------------------------------

TOutcome TCounterSeance::MeasurementsJob(JobContext& job) {
    // Each job first clears the record its reading fills. A failed reading then leaves a
    // default-constructed record instead of an earlier result.
    MeasurementRecord = {};
    return RunCommandJob(job, [this] { return ReadMeasurements() == 0; });
}

TOutcome TCounterSeance::MomentMeasurementsJob(JobContext& job) {
    MomentRecord = {};
    return RunCommandJob(job, [this] { return ReadMomentMeasurements() == 0; });
}

TOutcome TCounterSeance::PowerJob(JobContext& job) {
    MeasurementRecord = {};
    return RunCommandJob(job, [this] { return ReadPower() == 0; });
}

TOutcome TCounterSeance::VoltagesJob(JobContext& job) {
    MeasurementRecord = {};
    return RunCommandJob(job, [this] { return ReadVoltages() == 0; });
}

TOutcome TCounterSeance::CurrentsJob(JobContext& job) {
    MeasurementRecord = {};
    return RunCommandJob(job, [this] { return ReadCurrents() == 0; });
}

TOutcome TCounterSeance::ConsumptionJob(JobContext& job) {
    ConsumptionRecord = {};
    return RunCommandJob(job, [this] { return ReadConsumption() == 0; });
}

TOutcome TCounterSeance::MinuteConsumptionJob(JobContext& job) {
    ConsumptionRecord = {};
    return RunCommandJob(job, [this] { return ReadMinuteConsumption() == 0; });
}
