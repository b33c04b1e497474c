// olmar-cli setup and the serial port: a device path, a stable by-id name, a network
// address and COMn are stored as written (a path used to be kept only by luck and
// anything else refused), changing another option keeps the stored path, refused names
// save nothing, and `setup ports` lists the devices present as a TSV column.
#include "support/OlmarCli.h"
#include "support/TempHome.h"

#include "editor/SetupOptions.h"

#include <gtest/gtest.h>

namespace {

using CliOutcome = ChildProcess::Result;

std::string Show(const CliOutcome& r) { return "status " + std::to_string(r.Status) + "\n" + r.Out + "\n" + r.Err; }
bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(CliSetupPort, KeptAsWritten) {
    TempHome home;
    OlmarCli cli(home);
    for (const std::string port : {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                                   "tcp://192.168.0.5:4001", "rfc2217://probe.local:2217", "COM7", "ttyACM0"}) {
        CliOutcome r = cli.Admin({"setup", "set", "--port", port});
        ASSERT_EQ(r.Status, 0) << port << "\n" << Show(r);
        EXPECT_TRUE(Has(r.Out, "ComName\t" + port + "\n")) << Show(r);
        EXPECT_TRUE(Has(home.Read("Olmar32.ini"), "ComName=" + port + "\n")) << port;
        // Another option changed later leaves the port alone.
        r = cli.Admin({"setup", "set", "--delay", "3000"});
        ASSERT_EQ(r.Status, 0) << Show(r);
        EXPECT_TRUE(Has(home.Read("Olmar32.ini"), "ComName=" + port + "\n")) << port;
    }
    const std::string ini = home.Read("Olmar32.ini");
    // An empty value is a usage error; the others are refused names.
    for (const auto& [port, status] : std::vector<std::pair<std::string, int>>{
             {"", 2}, {" /dev/ttyUSB0", 1}, {"COM0", 1}, {"COM257", 1}, {"/dev/ttyUSB0\n[Configuration]", 1}}) {
        const CliOutcome r = cli.Admin({"setup", "set", "--port", port});
        EXPECT_EQ(r.Status, status) << "«" << port << "»\n" << Show(r);
        EXPECT_FALSE(r.Err.empty());
    }
    EXPECT_EQ(home.Read("Olmar32.ini"), ini);
}

TEST(CliSetupPort, ListsThePortsPresent) {
    TempHome home;
    OlmarCli cli(home);
    const CliOutcome r = cli.Admin({"setup", "ports"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    std::string expected = "Port\n";
    for (const auto& device : editor::ListSerialDevices()) expected += device + "\n";
    EXPECT_EQ(r.Out, expected);
    EXPECT_EQ(cli.Admin({"setup", "ports", "stray"}).Status, 2);
}

}  // namespace
