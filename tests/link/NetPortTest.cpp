// The port as a serial server on the network: the meter link over tcp:// and
// rfc2217:// against metersim listening on loopback, a connection cut mid-read, a
// server that accepts and never answers, a refused port and bad addresses.
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/JobContext.h"
#include "support/MeterSim.h"
#include "support/OlmarCli.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Area checksum of version 2 (shift checksum, high byte first).
void PutShiftChecksum(Bytes& block) {
    // Folds each byte except the last two into the high half of c, then takes one shift step,
    // XOR-ing in 0x1021 when bit 15 falls out. Example: for the block {0x01, x, y}, c becomes
    // 0x0100, bit 15 is clear, so it shifts to 0x0200 and the block ends 0x02 0x00.
    std::uint16_t c = 0;
    for (std::size_t i = 0; i + 2 < block.size(); ++i) {
        c ^= static_cast<std::uint16_t>(block[i] << 8);
        c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021) : static_cast<std::uint16_t>(c << 1);
    }
    // The result goes into the two trailing bytes, high byte first, so the block must already hold
    // room for them.
    block[block.size() - 2] = static_cast<std::uint8_t>(c >> 8);
    block[block.size() - 1] = static_cast<std::uint8_t>(c & 0xFF);
}

// A listener on 127.0.0.1 that the kernel accepts for and nobody ever answers on.
class DeafServer {
public:
    DeafServer() {
        // The port stays zero in the address, so bind lets the kernel choose a free loopback port,
        // which getsockname reads back below.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // With a backlog, the kernel finishes client handshakes on its own, so connects succeed
        // even though accept is never called.
        EXPECT_EQ(::listen(fd_, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~DeafServer() { Close(); }
    // Closing the listener leaves its port number unused, so a later connect to Port() is refused.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class NetPort : public ::testing::Test {
protected:
    // Delay 400 is the reply time-out the later tests measure against. Configuration is a global,
    // so it must point at config_ before any port or seance runs, and it is cleared again in the
    // destructor.
    NetPort() : config_(home_.File("Olmar32.ini")) {
        config_.Delay = 400;
        Configuration = &config_;
    }
    ~NetPort() override { Configuration = nullptr; }

    void Start(const std::string& medium, std::vector<std::string> args = {}) {
        // The password 4660 is 0x1234, the same value the write in the media test puts into
        // WritePassword.
        args.insert(args.end(), {medium, "0", "--version", "2", "--password", "4660"});
        sim_ = std::make_unique<MeterSim>(args);
        // rfind with position 0 is a starts-with test. It checks that the simulator really serves
        // on loopback over the chosen medium.
        ASSERT_EQ(sim_->Port().rfind(medium == "--tcp" ? "tcp://127.0.0.1:" : "rfc2217://127.0.0.1:", 0), 0u)
            << sim_->Port();
        port_ = std::make_unique<TComPort>(sim_->Port(), 1024, 1024);
        ASSERT_TRUE(port_->Opened) << port_->ErrorText;
        EXPECT_TRUE(port_->IsNetwork());
        EXPECT_EQ(port_->PortName, sim_->Port());
        // Configure reports failure with true, so success is the false that ASSERT_FALSE expects.
        ASSERT_FALSE(port_->Configure(115200, 8, TComPort::Parity::None, TComPort::StopBits::One)) << port_->ErrorText;
        seance_.Port = port_.get();
        seance_.VersionID = 2;
        seance_.ZNumber = 12345678;
    }
    void Open() {
        seance_.ResetAllSessions();
        // Discards bytes left over from an earlier exchange, so the open request meets a clean
        // line.
        port_->Purge();
        ASSERT_TRUE(seance_.OpenSeance()) << seance_.ErrorText;
    }

    TempHome home_;
    TConfiguration config_;
    JobContext job_;
    std::unique_ptr<MeterSim> sim_;
    std::unique_ptr<TComPort> port_;
    TCounterSeance seance_;
    // Declared last, so seance_ and job_ are built before the binding that joins them.
    TJobHolder::TBinding bound_{seance_, job_};
};

class NetPortMedia : public NetPort, public ::testing::WithParamInterface<std::string> {};

TEST_P(NetPortMedia, ReadWriteAndFaultsOverTheNetwork) {
    Start(GetParam());
    Open();
    Bytes plain(1025);
    // n counts the bytes read. More than 2 means the area holds more than its two checksum bytes.
    const int n = seance_.ReadBlock(2, 0, plain.data());
    ASSERT_GT(n, 2) << seance_.ErrorText;
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + n), sim_->ReadState().Area(2));

    // An edit with 0xFF bytes in it: a Telnet line must double them on the way out.
    Bytes block(plain.begin(), plain.begin() + n);
    block[0] = 0xFF;
    block[1] = 0xFF;
    // The checksum covers the two bytes just set to 0xFF, so it must be recomputed before writing,
    // or the meter would reject the block.
    PutShiftChecksum(block);
    seance_.WritePassword = PasswordBytes(0x1234);
    // WriteBlock returns 0 on success.
    ASSERT_EQ(seance_.WriteBlock(2, block.size(), block.data(), 0), 0) << seance_.ErrorText;
    EXPECT_EQ(sim_->ReadState().Area(2), block);

    // The fault syntax acts on the network line as on the pty.
    sim_->AddFault("badcrc@1/6");
    sim_->AddFault("noise=12@2/6");
    sim_->AddFault("split=40:3@3/6");
    Bytes again(1025);
    // Even with the three faults set on the simulator, the read must return the same length and
    // the block just written.
    ASSERT_EQ(seance_.ReadBlock(2, 0, again.data()), n) << seance_.ErrorText;
    EXPECT_EQ(Bytes(again.begin(), again.begin() + n), block);

    // Cleared so that any text left afterwards can only come from CloseSeance.
    seance_.ErrorText.clear();
    seance_.CloseSeance();
    EXPECT_TRUE(seance_.ErrorText.empty()) << seance_.ErrorText;
}

INSTANTIATE_TEST_SUITE_P(TcpAndRfc2217, NetPortMedia, ::testing::Values("--tcp", "--rfc2217"),
                         [](const auto& info) { return info.param == "--tcp" ? "Tcp" : "Rfc2217"; });

TEST_F(NetPort, ConnectionCutMidReadIsALinkFailureAndTheNextJobConnectsAgain) {
    // A 3000 ms reply time-out is longer than the 2500 ms bound below, so a quick failure can only
    // come from noticing the dropped connection.
    config_.Delay = 3000;
    Start("--tcp");
    Open();
    const std::string address = sim_->Port().substr(sizeof "tcp://" - 1);
    // The reply is held back; the server dies meanwhile.
    sim_->AddFault("delay=2000/6");
    const pid_t pid = sim_->Pid();
    std::thread killer([pid] {
        // Waits until the request is out and the reply is being held back, then kills the
        // simulator process.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(pid, SIGKILL);
    });
    const auto start = Clock::now();
    Bytes area(1025);
    EXPECT_EQ(seance_.ReadBlock(2, 0, area.data()), -1);
    const auto took = Clock::now() - start;
    // Joined only after the time is taken, so the 200 ms sleep does not count toward took.
    killer.join();
    EXPECT_EQ(seance_.ErrorText.rfind("Связь с " + address + " прервана: ", 0), 0u) << seance_.ErrorText;
    EXPECT_TRUE(port_->Vanished);
    EXPECT_FALSE(port_->Opened);
    // Noticed when the connection went, not after the reply time-outs of every attempt.
    EXPECT_LT(took, std::chrono::milliseconds(2500));

    // The server is gone for good: the next job says why it cannot connect.
    const std::string problem = PortProblemBeforeJob(port_.get());
    // The simulator process is dead, so the reconnect before the next job is refused, and the
    // message names the address.
    EXPECT_NE(problem.find("Нет соединения с " + address), std::string::npos) << problem;
    EXPECT_NE(problem.find("отвергнуто"), std::string::npos) << problem;
}

TEST_F(NetPort, ServerClosingBetweenJobsIsNoticedAndReconnected) {
    // A raw server that takes a client, drops it and takes the next one.
    Start("--tcp");
    Open();
    // A second client replaces the port's connection: the port's peer has gone.
    TComPort other(sim_->Port(), 1024, 1024);
    ASSERT_TRUE(other.Opened) << other.ErrorText;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (!port_->HungUp() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(port_->HungUp());
    // Freeing the simulator lets the check before the next job reconnect the port without
    // reporting a problem.
    other.Close();
    EXPECT_EQ(PortProblemBeforeJob(port_.get()), "");
    EXPECT_TRUE(port_->Opened);
    Open();
    Bytes area(1025);
    EXPECT_GT(seance_.ReadBlock(2, 0, area.data()), 2) << seance_.ErrorText;
}

TEST_F(NetPort, AServerThatNeverAnswersTimesOutWithinTheDelay) {
    DeafServer deaf;
    const std::string where = "127.0.0.1:" + std::to_string(deaf.Port());

    // Raw: the connection is made; every request then meets the reply time-out.
    {
        TComPort port("tcp://" + where, 1024, 1024);
        ASSERT_TRUE(port.Opened) << port.ErrorText;
        TCounterSeance seance;
        JobContext job;
        // A seance and job of its own, bound as in the fixture, because this test needs no
        // simulator.
        TJobHolder::TBinding bound{seance, job};
        seance.Port = &port;
        seance.VersionID = 2;
        seance.ZNumber = 1;
        const auto start = Clock::now();
        Bytes area(1025);
        EXPECT_EQ(seance.ReadBlock(2, 0, area.data()), -1);
        const auto took = Clock::now() - start;
        EXPECT_EQ(seance.ErrorText, "Таймаут операции");
        // At least one reply time-out of Delay (400 ms) must pass. The upper bound leaves room for
        // several attempts plus slack.
        EXPECT_GE(took, std::chrono::milliseconds(400));
        EXPECT_LT(took, std::chrono::milliseconds(5 * 400 + 3000));
    }
    // Telnet: the option agreement is not answered; the port gives up after Delay.
    {
        const auto start = Clock::now();
        // The constructor itself waits for the option agreement, so the Delay is spent inside it.
        TComPort port("rfc2217://" + where, 1024, 1024);
        const auto took = Clock::now() - start;
        EXPECT_FALSE(port.Opened);
        EXPECT_NE(port.ErrorCode, 0);
        EXPECT_EQ(port.ErrorText, "Сервер " + where + " не ответил на согласование RFC 2217 за 400 мс");
        // 390 rather than 400 allows for timer granularity.
        EXPECT_GE(took, std::chrono::milliseconds(390));
        EXPECT_LT(took, std::chrono::milliseconds(400 + 1500));
    }
}

TEST_F(NetPort, RefusedPortsAndBadAddressesSaySoInRussian) {
    int closedPort = 0;
    {
        DeafServer gone;
        // The listener is closed when the scope ends, so nothing listens on closedPort and any
        // connect to it is refused.
        closedPort = gone.Port();
    }
    const std::string where = "127.0.0.1:" + std::to_string(closedPort);
    struct Case {
        std::string name;
        std::string text;
    };
    // The bad addresses lack a port, lack a host, have a port above 65535, or have a port that is
    // not a number.
    const std::vector<Case> cases = {
        {"tcp://" + where, "Нет соединения с " + where + ": соединение отвергнуто (порт закрыт)"},
        {"rfc2217://" + where, "Нет соединения с " + where + ": соединение отвергнуто (порт закрыт)"},
        {"tcp://127.0.0.1", "Неверный сетевой адрес порта \"tcp://127.0.0.1\": ожидается tcp://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ"},
        {"tcp://:5000", "Неверный сетевой адрес порта \"tcp://:5000\": ожидается tcp://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ"},
        {"rfc2217://127.0.0.1:70000",
         "Неверный сетевой адрес порта \"rfc2217://127.0.0.1:70000\": ожидается tcp://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ"},
        {"tcp://127.0.0.1:12x", "Неверный сетевой адрес порта \"tcp://127.0.0.1:12x\": ожидается tcp://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ"},
    };
    for (const auto& c : cases) {
        TComPort port(c.name, 1024, 1024);
        EXPECT_FALSE(port.Opened) << c.name;
        EXPECT_NE(port.ErrorCode, 0) << c.name;
        EXPECT_EQ(port.ErrorText, c.text) << c.name;
        // PortName keeps the text as given, even when it cannot be parsed.
        EXPECT_EQ(port.PortName, c.name);
        // Every call on it refuses without touching anything.
        JobContext job;
        const std::uint8_t b = 0x7E;
        // Write returns true for failure, so a port that never opened must refuse.
        EXPECT_TRUE(port.Write(&b, 1, job)) << c.name;
    }
}

// A Telnet server written out byte by byte: what the port sends and what it hands on.
TEST_F(NetPort, TelnetCommandsAreStrippedAnsweredAndDataEscaped) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    Bytes fromPort;
    std::thread server([listener, &fromPort] {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) return;
        auto put = [c](const Bytes& b) { (void)::send(c, b.data(), b.size(), MSG_NOSIGNAL); };
        // Agreement first, then data with commands in it, a doubled 0xFF split over two
        // writes, a subnegotiation holding a doubled 0xFF and an option nobody asked for.
        put({255, 253, 44, 255, 253, 0, 255, 251, 0});
        // The pauses make each chunk reach the port as a separate read. The doubled 0xFF that ends
        // one chunk and starts the next tests command state carried over between reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        put({0x7E, 255, 241, 0x01, 255, 255, 0x02, 255});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        put({255, 0x03, 255, 250, 44, 101, 0, 0, 255, 255, 0, 255, 240, 0x04, 255, 251, 1, 0x05});
        // Whatever the port sends until it closes.
        std::uint8_t buf[512];
        for (;;) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            // recv returns 0 once the port's socket closes, which ends the capture. That is why
            // the port lives in an inner scope that closes before join.
            if (n <= 0) break;
            fromPort.insert(fromPort.end(), buf, buf + n);
        }
        ::close(c);
    });
    {
        TComPort port("rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), 1024, 1024);
        ASSERT_TRUE(port.Opened) << port.ErrorText;
        Bytes got;
        std::uint8_t b = 0;
        while (got.size() < 8 && !port.ReadByte(2000, b, job_)) got.push_back(b);
        EXPECT_EQ(got, (Bytes{0x7E, 0x01, 0xFF, 0x02, 0xFF, 0x03, 0x04, 0x05}));
        // After the data runs out, the 100 ms read times out (true), but a time-out does not set
        // ErrorCode.
        EXPECT_TRUE(port.ReadByte(100, b, job_));
        EXPECT_EQ(port.ErrorCode, 0);
        const Bytes data{0x10, 0xFF, 0x20};
        ASSERT_FALSE(port.Write(data.data(), data.size(), job_)) << port.ErrorText;
        // Configure is what sends the four SET subnegotiations and the control one that the checks
        // below look for.
        ASSERT_FALSE(port.Configure(9600, 7, TComPort::Parity::Even, TComPort::StopBits::Two)) << port.ErrorText;
    }
    // fromPort is written only by the server thread, so it is read only after join.
    server.join();
    ::close(listener);
    auto contains = [&fromPort](const Bytes& part) {
        return std::search(fromPort.begin(), fromPort.end(), part.begin(), part.end()) != fromPort.end();
    };
    EXPECT_TRUE(contains({255, 251, 44})) << "WILL COM-PORT-OPTION";
    EXPECT_TRUE(contains({255, 254, 1})) << "DONT ECHO, the option nobody asked for";
    EXPECT_TRUE(contains({0x10, 0xFF, 0xFF, 0x20})) << "data 0xFF doubled";
    // The baud rate travels as four bytes, high byte first: 0x25 * 256 + 0x80 = 9472 + 128 = 9600.
    EXPECT_TRUE(contains({255, 250, 44, 1, 0, 0, 0x25, 0x80, 255, 240})) << "SET-BAUDRATE 9600";
    EXPECT_TRUE(contains({255, 250, 44, 2, 7, 255, 240})) << "SET-DATASIZE 7";
    EXPECT_TRUE(contains({255, 250, 44, 3, 3, 255, 240})) << "SET-PARITY even";
    EXPECT_TRUE(contains({255, 250, 44, 4, 2, 255, 240})) << "SET-STOPSIZE 2";
    EXPECT_TRUE(contains({255, 250, 44, 5, 8, 255, 240})) << "SET-CONTROL DTR on";
}

TEST(NetPortCli, ZNumberOverEitherMediumAndARefusedPort) {
    TempHome home;
    const OlmarCli cli(home);
    // Each literal becomes a std::string in turn, and a fresh simulator serves that medium.
    for (const std::string medium : {"--tcp", "--rfc2217"}) {
        MeterSim sim({medium, "0", "--version", "30", "--znumber", "40312"});
        const auto ok = cli.As("", "", {"znumber"}, sim.Port());
        EXPECT_EQ(ok.Status, 0) << medium << ok.Err;
        EXPECT_EQ(ok.Out, "40312\n") << medium;
    }
    int closedPort = 0;
    {
        DeafServer gone;
        closedPort = gone.Port();
    }
    const std::string where = "127.0.0.1:" + std::to_string(closedPort);
    const auto refused = cli.As("", "", {"znumber"}, "tcp://" + where);
    // A refused connection gives exit status 1, nothing on standard output, and the reason on
    // standard error.
    EXPECT_EQ(refused.Status, 1);
    EXPECT_TRUE(refused.Out.empty());
    EXPECT_NE(refused.Err.find("Нет соединения с " + where + ": соединение отвергнуто (порт закрыт)"), std::string::npos)
        << refused.Err;
}

}  // namespace
