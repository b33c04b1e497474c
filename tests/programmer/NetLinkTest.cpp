// The programmer link over a network port: files written to and read back from the
// device simulator listening on loopback, raw and with Telnet COM-port control.
#include "link/ComPort.h"
#include "programmer/OptoProgSeance.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/JobContext.h"
#include "support/OlmarCli.h"
#include "support/ProgSim.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>

namespace {

using Bytes = std::vector<std::uint8_t>;

class ProgNetLink : public ::testing::TestWithParam<std::string> {};

TEST_P(ProgNetLink, FilesGoAndComeBack) {
    TempHome home;
    TConfiguration config(home.File("Olmar32.ini"));
    config.Delay = 500;
    config.PacketDelay = 300;
    Configuration = &config;
    {
        ProgSim sim({GetParam(), "0", "--znumber", "3735928559", "--generation", "1"});
        TComPort port(sim.Port(), 1024, 1024);
        ASSERT_TRUE(port.Opened) << port.ErrorText;
        JobContext job;
        TOptoProgrammerSeance seance(&port);
        TJobHolder::TBinding bound(seance, job);
        seance.SetupPauseMs = 0;
        ASSERT_EQ(seance.SetupPort(), kProgOk);
        ASSERT_EQ(seance.ReadFactoryNumber(), kProgOk);
        // Every byte value, 0xFF and the frame start included, over several blocks.
        for (const std::size_t size : {std::size_t{0}, std::size_t{600}}) {
            Bytes content(size);
            for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(255 - i % 256);
            // Seven bytes, as the device keeps names.
            const std::string name = std::string(size == 0 ? "N0" : "N6") + "\x7E\xFF" "XYZ";
            seance.FileName = name;
            seance.TxFileBuf = content;
            ASSERT_EQ(seance.SendFile(), kProgOk) << size;
            EXPECT_EQ(sim.File(name), content) << size;
            seance.FileName = name;
            ASSERT_EQ(seance.ReadFile(), kProgOk) << size;
            EXPECT_EQ(seance.RxFileBuf, content) << size;
        }
        EXPECT_EQ(seance.RestorePort(), kProgOk);
    }
    Configuration = nullptr;
}

INSTANTIATE_TEST_SUITE_P(TcpAndRfc2217, ProgNetLink, ::testing::Values("--tcp", "--rfc2217"),
                         [](const auto& info) { return info.param == "--tcp" ? "Tcp" : "Rfc2217"; });

// The load as the engineer runs it, over tcp://; then the server goes away in the
// middle of the next load, and a port nobody listens on.
TEST(ProgNetCli, LoadOverTcpAndAConnectionLostMidJob) {
    TempHome home;
    OlmarCli cli(home);
    ASSERT_EQ(cli.Admin({"meter", "add", "--name", "Счетчик", "--revision", cli.Revision(36), "--znumber", "800001",
                         "--id", "1"})
                  .Status,
              0);
    ASSERT_EQ(cli.Admin({"task", "set", "--meter", "1", "--read", "135,138"}).Status, 0);
    ASSERT_EQ(cli.Admin({"programmer", "add", "--id", "1", "--name", "ЛОК", "--znumber", "6001"}).Status, 0);
    ASSERT_EQ(cli.Admin({"programmer", "assign", "--id", "1", "--meter", "1"}).Status, 0);
    {
        ProgSim dev({"--tcp", "0", "--znumber", "6001", "--generation", "1"});
        const auto r = cli.Admin({"programmer", "write", "--id", "1"}, dev.Port());
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Out, std::string(kProgWriteSucceededText) + "\n");
        EXPECT_EQ(dev.File("AUTOBAT").size(), 36u);
    }
    {
        // Every reply after the factory number is held back; the device dies meanwhile.
        ProgSim dev({"--tcp", "0", "--znumber", "6001", "--generation", "1", "--fault", "delay=20000@2-"});
        const std::string where = dev.Port().substr(sizeof "tcp://" - 1);
        auto run = cli.Start(kAdministratorName, kAdministratorPassword, {"programmer", "write", "--id", "1", "--yes"}, dev.Port());
        // The simulator sleeps through the held reply, deaf to its control channel too:
        // the job's own progress tells when the request is out.
        ASSERT_TRUE(run->WaitForErr("Установка даты и времени", 60000));
        ::kill(dev.Pid(), SIGKILL);
        const auto r = run->Finish();
        EXPECT_EQ(r.Status, 1) << r.Err;
        EXPECT_NE(r.Err.find("Связь с " + where + " прервана"), std::string::npos) << r.Err;
    }
}

}  // namespace
