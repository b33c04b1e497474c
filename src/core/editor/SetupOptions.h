#pragma once
// The options dialog without its window: the fields it shows, their ranges, the
// configuration it writes, the serial devices present for the port field and the
// re-opening of the serial port afterwards.

#include "shell/Configuration.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TComPort;

namespace editor {

struct TSetupValues {
    int Delay = 6000;
    int PacketDelay = 1500;
    bool UseTransformationKoefs = false;
    bool SetTime = true;
    // The port exactly as the engineer gave it: "COMn", a device path, a network
    // address. Stored as it is; only refused when the ini file could not keep it.
    std::string PortName = "COM1";
    std::string SpeedText;  // empty: no entry of the list selected
};

inline constexpr int kTimeoutMin = 1, kTimeoutMax = 10000;
inline constexpr int kPortMin = 1, kPortMax = 256;
inline constexpr std::size_t kPortNameMax = 1024;
inline constexpr int kDefaultDelay = 6000, kDefaultPacketDelay = 1500;
inline constexpr const char* kResetCaption = "Сброс настроек";
inline constexpr const char* kResetQuestion = "Значения таймаутов будут сброшены на стандартные. Продолжить?";
inline constexpr const char* kRestorePortText = "Будут возвращены прежние настройки COM-порта!";

// "1200" ... "115200", the speeds of the list.
const std::vector<std::string>& SetupSpeeds();

// The serial devices present, for the port field: the stable names of
// /dev/serial/by-id first, then ttyUSB*, ttyACM* and the ttyS* ports that have
// hardware behind them (the kernel keeps placeholders of type 0 for absent ones),
// each group in natural order (ttyUSB2 before ttyUSB10). The roots are there for
// the tests; missing folders simply list nothing.
std::vector<std::string> ListSerialDevices(const std::string& devRoot = "/dev",
                                           const std::string& sysTtyRoot = "/sys/class/tty");

TSetupValues SetupFromConfiguration(const TConfiguration& config);
// Every field checked before anything changes: the refusal or nullopt.
std::optional<std::string> CheckSetup(const TSetupValues& values);
// Copies checked values into the configuration; ComName is the port text as given.
void ApplySetup(TConfiguration& config, const TSetupValues& values);

// What re-opening the port asks of its user.
struct TPortReopenUi {
    // The open failed: the port text and kRestorePortText; true (OK) restores the
    // previous name and saves it, false (Ignore) keeps the new one.
    std::function<bool(const std::string& text)> AskRestore;
    // Any other failure text of the port (Configure).
    std::function<void(const std::string& text)> ShowError;
};
// Closes the port, opens it under config.ComName (the previous name back on the
// user's word), configures 8N1 at config.ComBaudRate, then DTR low and RTS high.
// True when the port ends open and configured.
bool ReopenPort(TComPort& port, TConfiguration& config, const std::string& previousName, const TPortReopenUi& ui);

}  // namespace editor
