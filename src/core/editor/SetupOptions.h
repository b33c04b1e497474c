#pragma once
// The options dialog without its window: the fields it shows, their ranges, the
// configuration it writes and the re-opening of the serial port afterwards.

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
    int PortNumber = 1;
    std::string SpeedText;  // empty: no entry of the list selected
};

inline constexpr int kTimeoutMin = 1, kTimeoutMax = 10000;
inline constexpr int kPortMin = 1, kPortMax = 256;
inline constexpr int kDefaultDelay = 6000, kDefaultPacketDelay = 1500;
inline constexpr const char* kResetCaption = "Сброс настроек";
inline constexpr const char* kResetQuestion = "Значения таймаутов будут сброшены на стандартные. Продолжить?";
inline constexpr const char* kRestorePortText = "Будут возвращены прежние настройки COM-порта!";

// "1200" ... "115200", the speeds of the list.
const std::vector<std::string>& SetupSpeeds();
// The number of "COMn" (from the fourth character on); 1 when that is no number.
int PortNumberOf(const std::string& comName);

TSetupValues SetupFromConfiguration(const TConfiguration& config);
// Every field checked before anything changes: the refusal or nullopt.
std::optional<std::string> CheckSetup(const TSetupValues& values);
// Copies checked values into the configuration (ComName "COM" + number).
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
