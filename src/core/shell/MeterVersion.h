#pragma once
// What the program knows about each meter version code (0-255): one row per code,
// built in MeterVersion.cpp from one list of codes per fact. Every question about a
// version (byte order, packing, checksum, clock and measurement families, service
// area, report, profile, protocol and export layouts) reads this table; nothing else
// keeps a list of version codes. The simulators keep their own knowledge on purpose.

#include <cstdint>

enum class TAreaChecksum : std::uint8_t {
    Shift,      // the shift-and-add sum of the older revisions
    Crc16,      // CRC-16/XMODEM of the Норвел-9 family
    Unchecked,  // stored but never compared (38, 39)
};

enum class TClockLayout : std::uint8_t {
    WeekdayFirstBigYear,     // weekday, seconds ... year most significant byte first
    SecondFirst,             // seconds first, the Норвел-9 family
    WeekdayFirstLittleYear,  // weekday first, year least significant byte first
};

// Measurement families of the energy and phase commands.
enum class TPhaseClass : std::uint8_t { None, Single, TwoPhase, ThreePhase, PerPhaseDouble };
enum class TConsumptionFamily : std::uint8_t {
    None,
    OneBcd,      // version 1: one 7-byte BCD total
    FourBcd,     // 2, 3: four BCD totals
    SixBcd,      // 22, 27, 28, 33-35: six BCD totals
    SixDouble,   // 36-39, 48, 49: six 8-byte doubles
};

// Where and how the meter keeps its transformation coefficients.
enum class TKoefLayout : std::uint8_t {
    None,        // no coefficients: 1 is used
    Norvel8,     // version 1: BCD-7 at the Норвел-8 offsets
    Norvel9,     // BCD-7 at the Норвел-9 offsets
    Norvel9New,  // BCD-7 at the offsets of the newer Норвел-9 area
    Double,      // 8-byte doubles at the offsets of the newer area
};
// The area the coefficients are read from (the configuration holds its number).
enum class TKoefArea : std::uint8_t { Norvel9, Norvel8, Norvel9New };

// Where the year base of a programmer data file ("RED") comes from.
enum class TYearBase : std::uint8_t { Zero, Fixed1900, ServiceBigEndian, ServiceLittleEndian };

// Further tabs of the statistics report beyond those of the report group.
enum TStatExtraTab : std::uint8_t {
    StatDateHistory = 1,    // "История изменения даты" and "История неправильных включений"
    StatBillingPeriod = 2,  // "Энергия на расчётный период"
    StatPeakPower = 4,      // "Мощность по тарифу пикового потребления"
    StatEnergyTotal = 8,    // "Энергия всего" of group C
    StatTariffPeriods = 16, // "Энергия и макс. мощность по тарифам" (group G)
};

struct TMeterVersion {
    std::int32_t Code = 0;

    // ---- wire and codec ----
    bool LittleEndian = false;        // multi-byte integers and area checksums low byte first
    bool Packing = true;              // frames are packed before encoding
    TAreaChecksum Checksum = TAreaChecksum::Shift;
    TClockLayout Clock = TClockLayout::WeekdayFirstBigYear;
    bool WholeValueFlag = false;      // the open reply's flags say whether prices are whole numbers
    bool PasswordLowFirst = false;    // the write password word goes low byte first
    bool CardSupport = false;         // card commands and card areas exist

    // ---- meter session ----
    bool SetsClockAfterWrite = true;     // the clock is set after a write session
    std::int32_t NeverReadArea = 0;      // FileID a session never reads (its password area); 0 none
    std::int32_t SessionIdentifierParam = 0;     // ParamID of the stored session identifier; 0 none
    std::int32_t SessionIdentifierOverride = 0;  // a second ParamID that wins over the first; 0 none
    // The service area a session reads first. Byte order is LittleEndian's.
    struct TServiceArea {
        std::int32_t DefaultProfileSize = 0;   // load-profile ring length until the meter says
        std::int32_t DefaultCardRecords = 0;   // card records until the meter says
        std::int32_t FixedYearBase = 0;        // year base when no area holds it
        std::int32_t YearArea = 0;             // area whose first word is the year base; 0 none
        std::int32_t PointerArea = 0;          // area with the ring pointer and size; 0 none
        std::int32_t PointerAt = 0;            // byte offset of the ring pointer word
        std::int32_t SizeAt = 0;               // byte offset of the ring size word
        bool CardBytes = false;                // bytes 4 and 5 are card count and card pointer
    } Service;

    // ---- single commands ----
    bool ContactorCommand = false;    // contactor off and release
    bool CardCommand = false;         // "set card support"
    bool Channel1Command = false;     // channel 1 on and off
    bool Channel2Command = false;     // channel 2 on and off
    bool OptoPortCommand = false;     // optical port on and off
    bool CurrencyCommand = false;     // the currency's name

    // ---- measurements ----
    TPhaseClass Phases = TPhaseClass::None;
    TConsumptionFamily Consumption = TConsumptionFamily::None;
    bool MinuteEnergy = false;        // energy over a number of minutes
    bool FullMeasurement = true;      // the full and momentary measurements and the energy totals
    bool PowerMeasurement = true;     // powers alone
    bool VoltageMeasurement = true;   // voltages alone
    bool IntegratedEnergy = false;    // the energy message "с учетом времени интеграции" and per minute
    bool FourQuadrantEnergy = false;  // the energy message lists the four reactive quadrants
    bool LineVoltageDiagram = false;  // the vector diagram draws Uab and Ubc (two elements)
    TKoefLayout Koefs = TKoefLayout::None;
    TKoefArea KoefArea = TKoefArea::Norvel9;

    // ---- programmer data files ----
    std::int32_t PreAddedReadArea = 0;   // area made without a row, first of the read request; 0 none
    std::int32_t LeftOutReadArea = 0;    // FileID never put in the programmer's read request; 0 none
    std::int32_t PasswordParam = 0;      // ParamID of the write passwords; 0 none
    std::int32_t PasswordParam2 = 0;     // second ParamID that also holds them; 0 none
    std::int32_t IdentifierParam = 0;    // ParamID of the session identifier; 0 none
    std::int32_t ServiceAreaSize = 0;    // bytes of the service area in a data file
    TYearBase YearBase = TYearBase::Zero;

    // ---- reports and exports ----
    char ReportGroup = 0;             // statistics layout 'A'..'H'; 0 none
    bool Prepayment = false;          // member of the prepayment versions (the revision may still say no)
    std::int32_t ProfileGroup = 0;    // load-profile group 1..7; 0 none
    std::int32_t ProfileCapacity = 0; // points the profile report holds
    std::uint8_t StatExtraTabs = 0;   // TStatExtraTab bits: further statistics tabs of group C and G
    char StateLines = 0;              // state byte lines: '1' version 1, '2' Uab/Ubc, '3' Ua/Ub/Uc; 0 none
    bool StoredTransformation = false; // statistics energies scaled by the stored coefficients (ini switch)
    char ProtocolGroup = 0;           // parametrization protocol 'A'..'D'; 0 none
    std::int32_t VetrelLayout = 0;    // Vetrel line layout 1..6; 0 not handled
    char TimeZoneSchedule = 0;        // editor's time-zone check: 'A', 'B'; 0 none
};

// The row of a version code; codes outside 0..255 get the row of an unknown version.
const TMeterVersion& MeterVersion(std::int32_t code);

// Kept for the many callers that only ask the byte order.
inline bool IsLittleEndianVersion(std::int32_t version) { return MeterVersion(version).LittleEndian; }
