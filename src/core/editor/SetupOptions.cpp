#include "editor/SetupOptions.h"

#include "link/ComPort.h"
#include "model/ValueText.h"

#include <algorithm>

namespace editor {

const std::vector<std::string>& SetupSpeeds() {
    static const std::vector<std::string> speeds = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    return speeds;
}

int PortNumberOf(const std::string& comName) {
    if (comName.size() < 4) return 1;
    const auto n = codec::ParseIntegerText(comName.substr(3));
    return n ? *n : 1;
}

TSetupValues SetupFromConfiguration(const TConfiguration& c) {
    TSetupValues v;
    v.Delay = c.Delay;
    v.PacketDelay = c.PacketDelay;
    v.UseTransformationKoefs = c.UseTransformationKoefs;
    v.SetTime = c.SetTime;
    v.PortNumber = PortNumberOf(c.ComName);
    const std::string speed = std::to_string(c.ComBaudRate);
    const auto& list = SetupSpeeds();
    v.SpeedText = std::find(list.begin(), list.end(), speed) != list.end() ? speed : std::string{};
    return v;
}

std::optional<std::string> CheckSetup(const TSetupValues& v) {
    const auto range = [](int x, int lo, int hi) { return x >= lo && x <= hi; };
    if (!range(v.Delay, kTimeoutMin, kTimeoutMax))
        return std::string("Время ожидания пакета от счетчика должно быть от 1 до 10000 мс!");
    if (!range(v.PacketDelay, kTimeoutMin, kTimeoutMax))
        return std::string("Время ожидания пакета от оптопорта должно быть от 1 до 10000 мс!");
    if (!range(v.PortNumber, kPortMin, kPortMax)) return std::string("Номер порта должен быть от 1 до 256!");
    const auto& list = SetupSpeeds();
    if (std::find(list.begin(), list.end(), v.SpeedText) == list.end())
        return std::string("Выберите скорость обмена из списка: 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200!");
    return std::nullopt;
}

void ApplySetup(TConfiguration& c, const TSetupValues& v) {
    c.Delay = static_cast<std::uint16_t>(v.Delay);
    c.PacketDelay = static_cast<std::uint16_t>(v.PacketDelay);
    c.UseTransformationKoefs = v.UseTransformationKoefs;
    c.SetTime = v.SetTime;
    c.ComName = "COM" + std::to_string(v.PortNumber);
    c.ComBaudRate = codec::ParseIntegerText(v.SpeedText).value_or(c.ComBaudRate);
}

bool ReopenPort(TComPort& port, TConfiguration& config, const std::string& previousName, const TPortReopenUi& ui) {
    port.Close();
    port.PortName = config.ComName;
    if (port.Open(1024, 1024)) {
        const bool restore = !ui.AskRestore || ui.AskRestore(port.ErrorText + "\n" + kRestorePortText);
        if (!restore) return false;
        config.ComName = previousName;
        config.Save();
        port.PortName = previousName;
        if (port.Open(1024, 1024)) {
            if (ui.ShowError) ui.ShowError(port.ErrorText);
            return false;
        }
    }
    if (port.Configure(config.ComBaudRate, 8, TComPort::Parity::None, TComPort::StopBits::One)) {
        if (ui.ShowError) ui.ShowError(port.ErrorText);
        return false;
    }
    port.SetDTR(false);
    port.SetRTS(true);
    return true;
}

}  // namespace editor
