// The options dialog's fields without the window: ranges and speeds, the port kept
// exactly as given (COMn, device paths, network addresses) through the ini file, the
// names the ini file could not keep refused, and the serial devices present listed
// from a made-up /dev and /sys tree.
#include "editor/SetupOptions.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace editor;
namespace fs = std::filesystem;

TEST(SetupOptions, FieldsRangesAndSaving) {
    TempHome home;
    TConfiguration config(home.File("Olmar32.ini"));
    config.ComBaudRate = 1000;  // not in the list: no entry selected
    TSetupValues v = SetupFromConfiguration(config);
    EXPECT_EQ(v.SpeedText, "");
    EXPECT_EQ(v.PortName, "COM1");
    EXPECT_TRUE(CheckSetup(v));
    v.SpeedText = "9600";
    v.PortName = "COM7";
    for (const auto& [delay, ok] : std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {10000, true}, {10001, false}}) {
        TSetupValues w = v;
        w.Delay = delay;
        EXPECT_EQ(!CheckSetup(w), ok) << delay;
    }
    ASSERT_FALSE(CheckSetup(v));
    ApplySetup(config, v);
    ASSERT_TRUE(config.Save());
    TConfiguration reread(home.File("Olmar32.ini"));
    EXPECT_EQ(reread.ComName, "COM7");
    EXPECT_EQ(reread.ComBaudRate, 9600);
    EXPECT_EQ(SetupFromConfiguration(reread).PortName, "COM7");
}

// Whatever port the engineer gives comes back from the ini file unchanged; what the
// file could not keep (or no port at all) is refused with a reason, before anything
// is stored.
TEST(SetupOptions, PortKeptAsGivenOrRefused) {
    struct Case {
        std::string Port;
        bool Ok;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {"/dev/ttyUSB0", true, ""},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", true, ""},
        {"tcp://192.168.0.5:4001", true, ""},
        {"rfc2217://probe.local:2217", true, ""},
        {"COM1", true, ""},
        {"COM256", true, ""},
        {"COMx", true, ""},
        {"ttyACM0", true, ""},
        {"/dev/порт", true, ""},
        {"COM0", false, "Номер порта должен быть от 1 до 256!"},
        {"COM257", false, "Номер порта должен быть от 1 до 256!"},
        {"COM99999999999999", false, "Номер порта должен быть от 1 до 256!"},
        {"", false, "Укажите порт: COMn, путь к устройству или сетевой адрес!"},
        {"   ", false, "Укажите порт: COMn, путь к устройству или сетевой адрес!"},
        {" /dev/ttyUSB0", false, "Имя порта не должно начинаться или заканчиваться пробелом!"},
        {"/dev/ttyUSB0 ", false, "Имя порта не должно начинаться или заканчиваться пробелом!"},
        {"/dev/ttyUSB0\n[Configuration]", false, "Имя порта содержит недопустимые символы!"},
        {"/dev/tty\xC0\xC1", false, "Имя порта содержит недопустимые символы!"},
        {"/dev/" + std::string(2000, 'a'), false, "Имя порта слишком длинное!"},
    };
    for (const Case& c : cases) {
        TempHome home;
        TConfiguration config(home.File("Olmar32.ini"));
        TSetupValues v = SetupFromConfiguration(config);
        v.SpeedText = "9600";
        v.PortName = c.Port;
        const auto refused = CheckSetup(v);
        if (!c.Ok) {
            ASSERT_TRUE(refused) << c.Port;
            EXPECT_EQ(*refused, c.Message) << c.Port;
            continue;
        }
        ASSERT_FALSE(refused) << c.Port << ": " << *refused;
        ApplySetup(config, v);
        ASSERT_TRUE(config.Save());
        TConfiguration reread(home.File("Olmar32.ini"));
        EXPECT_EQ(reread.ComName, c.Port);
        // Opening the dialog again and confirming keeps it as well.
        ApplySetup(reread, SetupFromConfiguration(reread));
        EXPECT_EQ(reread.ComName, c.Port);
    }
}

void Touch(const fs::path& p, const std::string& content = {}) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
}

TEST(SetupOptions, ListsTheSerialDevicesPresent) {
    TempHome home;
    const fs::path dev = home.Path() / "dev", sys = home.Path() / "sys";
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyUSB0", "ttyACM1", "ttyS0", "ttyS1", "ttyS3", "tty0", "tty",
                             "ttyUSB", "ttyUSBx", "ttyprintk", "null", "ttySAC"})
        Touch(dev / name);
    // ttyS1 has no hardware behind it (type 0); ttyS3 has no sysfs entry at all.
    Touch(sys / "ttyS0" / "type", "4\n");
    Touch(sys / "ttyS1" / "type", "0\n");
    fs::create_directories(dev / "serial" / "by-id");
    fs::create_symlink("../../ttyUSB2", dev / "serial" / "by-id" / "usb-FTDI_FT232R-if00-port0");
    fs::create_symlink("../../ttyACM1", dev / "serial" / "by-id" / "usb-Olmar_Probe-if00");
    fs::create_symlink("../../ttyUSB7", dev / "serial" / "by-id" / "usb-Gone-if00");  // unplugged: dangling
    const std::string d = dev.string() + "/";
    const std::vector<std::string> expected = {
        d + "serial/by-id/usb-FTDI_FT232R-if00-port0", d + "serial/by-id/usb-Olmar_Probe-if00",
        d + "ttyUSB0", d + "ttyUSB2", d + "ttyUSB10", d + "ttyACM1", d + "ttyS0", d + "ttyS3"};
    EXPECT_EQ(ListSerialDevices(dev.string(), sys.string()), expected);
    // Nothing there: nothing listed, no failure.
    EXPECT_TRUE(ListSerialDevices((home.Path() / "none").string(), (home.Path() / "none").string()).empty());
}

}  // namespace
