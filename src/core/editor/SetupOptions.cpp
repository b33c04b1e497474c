/*
 * Backs the options dialog: the speed list, the serial devices offered for the port field, the
 * conversion between configuration and dialog values, their validation, and re-opening the port.
 * The dialog is expected to call SetupFromConfiguration to fill its fields and CheckSetup before
 * ApplySetup. ApplySetup relies on the checked ranges when it narrows the timeouts to 16 bits.
 * ReopenPort then works from the applied configuration, and it may write the previous port name
 * back and save it.
 */
#include "editor/SetupOptions.h"

#include "link/ComPort.h"
#include "model/ValueText.h"
#include "shell/Text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace editor {

const std::vector<std::string>& SetupSpeeds() {
    static const std::vector<std::string> speeds = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    return speeds;
}

namespace {

namespace fs = std::filesystem;

// "ttyUSB12" -> 12 when the name is `prefix` followed by digits only.
std::optional<long> DeviceNumber(const std::string& name, const std::string& prefix) {
    // At most six digits are accepted after the prefix, so n cannot overflow a long. A bare prefix
    // such as "ttyUSB" is rejected.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    long n = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// A ttyS port without hardware behind it: the kernel says type 0. Without that
// knowledge (no sysfs) the port is listed.
bool IsPlaceholderPort(const std::string& sysTtyRoot, const std::string& name) {
    std::ifstream in(fs::path(sysTtyRoot) / name / "type");
    std::string type;
    // If the sysfs file is missing or unreadable, the result is false, so the port stays listed.
    if (!in || !(in >> type)) return false;
    return type == "0";
}

// The `prefix`N devices of `devRoot`, by number.
std::vector<std::string> NumberedDevices(const std::string& devRoot, const std::string& sysTtyRoot,
                                         const std::string& prefix) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    // A missing or unreadable folder ends the loop quietly with nothing found.
    for (fs::directory_iterator it(devRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto n = DeviceNumber(name, prefix);
        if (!n) continue;
        if (prefix == "ttyS" && IsPlaceholderPort(sysTtyRoot, name)) continue;
        found.emplace_back(*n, it->path().string());
    }
    // The pairs sort by number first, so ttyUSB2 (2) comes before ttyUSB10 (10). The path only
    // breaks ties.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

bool IsComNumberForm(const std::string& name) {
    // Only the all-upper "COM" or all-lower "com" prefix counts, followed by digits only: "COM12"
    // qualifies, while "Com1", "COM" and "COM1a" do not. Names that do not qualify skip the
    // number-range check.
    if (name.size() <= 3 || (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "com") != 0)) return false;
    return name.find_first_not_of("0123456789", 3) == std::string::npos;
}

}  // namespace

std::vector<std::string> ListSerialDevices(const std::string& devRoot, const std::string& sysTtyRoot) {
    std::vector<std::string> out;
    std::vector<std::string> stable;
    std::error_code ec;
    // The by-id names are listed first and sorted as text. The numbered kernel names follow, in
    // the order of the prefix list.
    for (fs::directory_iterator it(fs::path(devRoot) / "serial" / "by-id", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (fs::exists(it->path(), e)) stable.push_back(it->path().string());  // a dangling link is no device
    }
    std::sort(stable.begin(), stable.end());
    out = std::move(stable);
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        auto more = NumberedDevices(devRoot, sysTtyRoot, prefix);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

TSetupValues SetupFromConfiguration(const TConfiguration& c) {
    TSetupValues v;
    v.Delay = c.Delay;
    v.PacketDelay = c.PacketDelay;
    v.UseTransformationKoefs = c.UseTransformationKoefs;
    v.SetTime = c.SetTime;
    v.PortName = c.ComName;
    const std::string speed = std::to_string(c.ComBaudRate);
    const auto& list = SetupSpeeds();
    // A rate that is not in the list leaves SpeedText empty. CheckSetup then refuses until an
    // entry of the list is chosen.
    v.SpeedText = std::find(list.begin(), list.end(), speed) != list.end() ? speed : std::string{};
    return v;
}

std::optional<std::string> CheckSetup(const TSetupValues& v) {
    const auto range = [](int x, int lo, int hi) { return x >= lo && x <= hi; };
    // The checks run in a fixed order and the first failure is returned. For example, a bad Delay
    // is reported even when the port name is also empty.
    if (!range(v.Delay, kTimeoutMin, kTimeoutMax))
        return std::string("Время ожидания пакета от счетчика должно быть от 1 до 10000 мс!");
    if (!range(v.PacketDelay, kTimeoutMin, kTimeoutMax))
        return std::string("Время ожидания пакета от оптопорта должно быть от 1 до 10000 мс!");
    const std::string& port = v.PortName;
    if (port.find_first_not_of(" \t") == std::string::npos)
        return std::string("Укажите порт: COMn, путь к устройству или сетевой адрес!");
    // The ini file trims a value and reads a line that is not UTF-8 as CP1251: such
    // a name would come back changed, so it is refused instead of stored.
    if (port.front() == ' ' || port.back() == ' ' || port.front() == '\t' || port.back() == '\t')
        return std::string("Имя порта не должно начинаться или заканчиваться пробелом!");
    if (port.size() > kPortNameMax) return std::string("Имя порта слишком длинное!");
    if (!text::IsValidUtf8(port) ||
        std::any_of(port.begin(), port.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; }))
        return std::string("Имя порта содержит недопустимые символы!");
    if (IsComNumberForm(port)) {
        const auto n = codec::ParseIntegerText(port.substr(3));
        // For example, "COM0" and "COM300" are refused, while "COM256" passes.
        if (!n || !range(*n, kPortMin, kPortMax)) return std::string("Номер порта должен быть от 1 до 256!");
    }
    const auto& list = SetupSpeeds();
    if (std::find(list.begin(), list.end(), v.SpeedText) == list.end())
        return std::string("Выберите скорость обмена из списка: 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200!");
    return std::nullopt;
}

void ApplySetup(TConfiguration& c, const TSetupValues& v) {
    // The narrowing to uint16 keeps the value only because CheckSetup has limited both timeouts to
    // 1..10000.
    c.Delay = static_cast<std::uint16_t>(v.Delay);
    c.PacketDelay = static_cast<std::uint16_t>(v.PacketDelay);
    c.UseTransformationKoefs = v.UseTransformationKoefs;
    c.SetTime = v.SetTime;
    c.ComName = v.PortName;
    // If the speed text does not parse, the configured rate stays as it was.
    c.ComBaudRate = codec::ParseIntegerText(v.SpeedText).value_or(c.ComBaudRate);
}

bool ReopenPort(TComPort& port, TConfiguration& config, const std::string& previousName, const TPortReopenUi& ui) {
    port.Close();
    port.PortName = config.ComName;
    // A true result from Open is treated as a failed open: its ErrorText goes into the question.
    if (port.Open(1024, 1024)) {
        // Without an AskRestore callback, the previous name is restored without asking.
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
    // Configure is also treated as failed when it returns true, whichever name ended up open.
    if (port.Configure(config.ComBaudRate, 8, TComPort::Parity::None, TComPort::StopBits::One)) {
        if (ui.ShowError) ui.ShowError(port.ErrorText);
        return false;
    }
    port.SetDTR(false);
    port.SetRTS(true);
    return true;
}

}  // namespace editor
