#pragma once
// All settings of the program: the file "Olmar32.ini" in the program home.

#include <cstdint>
#include <string>
#include <vector>

class TConfiguration {
public:
    // Fills the defaults, then loads the file over them. `path` defaults to
    // ProgramHome() + "Olmar32.ini".
    TConfiguration();
    explicit TConfiguration(std::string path);

    void Load();
    // Writes the writable keys; the three Norvel sections are never written.
    // The result says whether it worked; SaveError the Russian reason when not.
    bool Save();
    const std::string& SaveError() const { return saveError_; }

    const std::string& FileName() const { return fileName_; }

    // What the last Load found wrong, for the user and the log: a file that cannot be
    // read or is no settings file (then never overwritten, and the defaults are used
    // for this run), values that fell back to their defaults.
    std::vector<std::string> Warnings;
    // False when the file exists but could not be taken: Save then refuses, and
    // start-up must not act on the defaults as if they were the file (dictionary reset).
    bool FileUsable() const { return usable_; }

    // Fields in their declared order.
    std::uint16_t Delay = 6000;
    std::uint16_t PacketDelay = 1500;
    std::string ComName = "COM1";
    std::int32_t ComBaudRate = 1200;
    bool UseTransformationKoefs = false;
    bool SetTime = true;
    std::int32_t Norvel8KoefsID = 2;
    std::int32_t Norvel8CurrentKoefOffset = 91;
    std::int32_t Norvel8VoltageKoefOffset = 84;
    std::int32_t Norvel9KoefsID = 2;
    std::int32_t Norvel9CurrentKoefOffset = 63;
    std::int32_t Norvel9VoltageKoefOffset = 56;
    std::int32_t Norvel9NewKoefsID = 3;
    std::int32_t Norvel9NewCurrentKoefOffset = 16;
    std::int32_t Norvel9NewVoltageKoefOffset = 9;
    std::int32_t MajorVersion = 0;
    std::string NetworkFolder;
    // A database server shared by several workstations (empty: the local file).
    std::string DatabaseUrl;
    std::int32_t TarificationType = 0;
    bool DoSeance = false;
    std::int32_t ProtocolNumber = 1;
    std::string DisplayMask = "0000000.000";
    bool Logging = false;
    std::string LastUser;
    std::string UpdatePath = DefaultUpdatePath;

    static constexpr const char* DefaultUpdatePath = "https://update.olmar.local/Update.ini";
    // Dictionary generation this program expects.
    static constexpr std::int32_t CurrentMajorVersion = 22;

private:
    std::string fileName_;
    bool usable_ = true;
    std::string saveError_;
};
