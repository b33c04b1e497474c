/*
 * Loads the program's settings from an ini file into the public fields of TConfiguration and
 * writes them back. Load opens the file through TIniFile, records in Warnings whatever it cannot
 * take, and reads each key with the field's present value as its fallback. Save reopens the file,
 * overwrites its own keys and flushes, so keys and sections it does not know stay as they are. The
 * usable flag set by Load links the two: after a load that found the file unreadable or not an ini
 * file, Save refuses.
 */
#include "shell/Configuration.h"

#include "shell/IniFile.h"
#include "shell/ProgramHome.h"

namespace {
// Section names; TIniFile matches them case-insensitively, so a file holding [configuration] is
// read and also written in place.
constexpr const char* kConf = "Configuration";
constexpr const char* kPar = "Parametrization";
}

TConfiguration::TConfiguration() : TConfiguration(ProgramHome() + "Olmar32.ini") {}

TConfiguration::TConfiguration(std::string path) : fileName_(std::move(path)) { Load(); }

// Each read falls back to the field's current value, not the constructor's default: on a second
// Load, a key removed from the file keeps the value the first Load gave it.
void TConfiguration::Load() {
    TIniFile ini(fileName_);
    Warnings.clear();
    usable_ = true;
    // A missing file is not in this test: it leaves the object usable with all defaults, so the
    // first Save creates the file.
    if (ini.Status() == TIniFile::TStatus::Unreadable || ini.Status() == TIniFile::TStatus::NotIni) {
        usable_ = false;
        Warnings.push_back("Файл настроек «" + fileName_ + "» " +
                           (ini.Status() == TIniFile::TStatus::Unreadable ? "не читается" : "не является ini-файлом") +
                           " (" + ini.StatusText() +
                           "): работа с настройками по умолчанию, файл оставлен без изменений и не перезаписывается");
    }
    // ReadInteger's default range is the int32 range, so the cast cannot truncate; a text that is
    // not an integer in range gives the default with no warning.
    auto i32 = [&](const char* section, const char* key, std::int32_t def) {
        return static_cast<std::int32_t>(ini.ReadInteger(section, key, def));
    };
    // A waiting time of 0 makes every exchange time out; negative or beyond 16 bits is
    // no time at all. Such a value falls back to the default, and the user is told.
    auto waitTime = [&](const char* key, std::uint16_t def) {
        const auto text = ini.Read(kConf, key);
        if (!text || text->empty()) return def;
        // The -1 fallback marks a text that is not an integer from 1 to 65535: Delay=0,
        // Delay=70000 and Delay=abc all give -1 and a warning, while Delay=+500 reads as 500.
        const long long value = ini.ReadInteger(kConf, key, -1, 1, 65535);
        if (value < 1) {
            Warnings.push_back("Значение " + std::string(key) + "=" + *text +
                               " в файле настроек недопустимо (от 1 до 65535 мс): взято значение по умолчанию " +
                               std::to_string(def));
            return def;
        }
        return static_cast<std::uint16_t>(value);
    };
    ComName = ini.ReadString(kConf, "ComName", ComName);
    Delay = waitTime("Delay", Delay);
    PacketDelay = waitTime("PacketDelay", PacketDelay);
    ComBaudRate = i32(kConf, "ComBaudRate", ComBaudRate);
    UseTransformationKoefs = ini.ReadBool(kConf, "UseTransformationKoefs", UseTransformationKoefs);
    SetTime = ini.ReadBool(kConf, "SetTime", SetTime);
    Norvel8KoefsID = i32("Norvel8", "KoefsID", Norvel8KoefsID);
    Norvel8CurrentKoefOffset = i32("Norvel8", "CurrentKoefOffset", Norvel8CurrentKoefOffset);
    Norvel8VoltageKoefOffset = i32("Norvel8", "VoltageKoefOffset", Norvel8VoltageKoefOffset);
    Norvel9KoefsID = i32("Norvel9", "KoefsID", Norvel9KoefsID);
    Norvel9CurrentKoefOffset = i32("Norvel9", "CurrentKoefOffset", Norvel9CurrentKoefOffset);
    Norvel9VoltageKoefOffset = i32("Norvel9", "VoltageKoefOffset", Norvel9VoltageKoefOffset);
    Norvel9NewKoefsID = i32("Norvel9New", "KoefsID", Norvel9NewKoefsID);
    Norvel9NewCurrentKoefOffset = i32("Norvel9New", "CurrentKoefOffset", Norvel9NewCurrentKoefOffset);
    Norvel9NewVoltageKoefOffset = i32("Norvel9New", "VoltageKoefOffset", Norvel9NewVoltageKoefOffset);
    MajorVersion = i32(kConf, "MajorVersion", MajorVersion);
    NetworkFolder = ini.ReadString(kConf, "NetworkFolder", NetworkFolder);
    DatabaseUrl = ini.ReadString(kConf, "DatabaseUrl", DatabaseUrl);
    TarificationType = i32(kPar, "TarificationType", TarificationType);
    DoSeance = ini.ReadBool(kPar, "DoSeance", DoSeance);
    ProtocolNumber = i32(kPar, "ProtocolNumber", ProtocolNumber);
    DisplayMask = ini.ReadString(kPar, "DisplayMask", DisplayMask);
    Logging = ini.ReadBool(kConf, "Logging", Logging);
    LastUser = ini.ReadString(kConf, "LastUser", LastUser);
    UpdatePath = ini.ReadString(kConf, "UpdatePath", UpdatePath);
}

bool TConfiguration::Save() {
    // Start from the file as it is now, so hand-made sections and keys survive; a file
    // that cannot be taken is left alone (Flush refuses), also when it could not be
    // taken at load: the values here are then defaults, not the user's.
    saveError_.clear();
    if (!usable_) {
        saveError_ = "файл настроек не был прочитан и оставлен без изменений";
        return false;
    }
    // If the file has become unreadable or not an ini file since Load, this fresh read records
    // that status and Flush refuses.
    TIniFile ini(fileName_);
    ini.Write(kConf, "ComName", ComName);
    ini.WriteInteger(kConf, "Delay", Delay);
    ini.WriteInteger(kConf, "PacketDelay", PacketDelay);
    ini.WriteInteger(kConf, "ComBaudRate", ComBaudRate);
    ini.WriteBool(kConf, "UseTransformationKoefs", UseTransformationKoefs);
    ini.WriteBool(kConf, "SetTime", SetTime);
    ini.WriteInteger(kConf, "MajorVersion", MajorVersion);
    ini.Write(kConf, "NetworkFolder", NetworkFolder);
    ini.Write(kConf, "DatabaseUrl", DatabaseUrl);
    ini.WriteInteger(kPar, "TarificationType", TarificationType);
    ini.WriteBool(kPar, "DoSeance", DoSeance);
    ini.WriteInteger(kPar, "ProtocolNumber", ProtocolNumber);
    ini.Write(kPar, "DisplayMask", DisplayMask);
    ini.WriteBool(kConf, "Logging", Logging);
    ini.Write(kConf, "LastUser", LastUser);
    ini.Write(kConf, "UpdatePath", UpdatePath);
    if (ini.Flush()) return true;
    // Warnings are left as Load set them; the reason goes only to SaveError.
    saveError_ = ini.FlushError();
    return false;
}
