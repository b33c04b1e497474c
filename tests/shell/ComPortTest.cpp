/*
 * Checks TComPort against pseudo-terminals from PtyPair. The constructor opens the device and
 * reports the outcome in Opened, ErrorCode and ErrorText. Configure, Write and ReadByte return
 * false on success and true on failure or timeout, so ErrorCode tells a timeout (0) from an error.
 * ReadByte waits in polling steps and calls the JobContext's Pump between them, which lets a
 * cancel end the wait early.
 */
#include "link/ComPort.h"
#include "shell/Clock.h"
#include "shell/JobContext.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// "COMn" maps to ttyS with n minus one, so COM12 becomes ttyS11; a name that is already a path
// passes through unchanged.
TEST(ComPort, NameMapping) {
    EXPECT_EQ(TComPort::DevicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(TComPort::DevicePath("COM12"), "/dev/ttyS11");
    EXPECT_EQ(TComPort::DevicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(TComPort::DevicePath("/dev/pts/7"), "/dev/pts/7");
}

TEST(ComPort, MissingDeviceGivesCode2) {
    TComPort port("/dev/olmar-no-such-port", 1024, 1024);
    EXPECT_FALSE(port.Opened);
    EXPECT_EQ(port.ErrorCode, 2);
    EXPECT_EQ(port.ErrorText, "Ошибка открытия устройства /dev/olmar-no-such-port");
}

// A child process opens the pty slave and takes an exclusive flock, then writes one byte to the
// pipe. The parent waits for that byte, so it opens the port only while the lock is held.
TEST(ComPort, DeviceHeldByAnotherProcessGivesCode5) {
    PtyPair pty;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        flock(fd, LOCK_EX);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    TComPort port(pty.SlavePath(), 1024, 1024);
    // The child is killed and reaped only after the open attempt, so the lock is in place for the
    // whole attempt.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_FALSE(port.Opened);
    EXPECT_EQ(port.ErrorCode, 5);
    EXPECT_EQ(port.ErrorText, "Устройства " + pty.SlavePath() + " блокировано другим программным обеспечением");
}

// A second TComPort on the same device is refused with code 5 even though no other process holds
// it.
TEST(ComPort, SecondOpenInSameProgramIsRefused) {
    PtyPair pty;
    TComPort first(pty.SlavePath(), 1024, 1024);
    ASSERT_TRUE(first.Opened) << first.ErrorText;
    TComPort second(pty.SlavePath(), 1024, 1024);
    EXPECT_EQ(second.ErrorCode, 5);
}

// Writing all 256 byte values and getting them back unchanged in both directions shows that
// Configure leaves the line without character translation or echo.
TEST(ComPort, PtyWorksAsAPortAndCarriesAllByteValues) {
    PtyPair pty;
    TComPort port(pty.SlavePath(), 1024, 1024);
    JobContext idle;
    ASSERT_TRUE(port.Opened) << port.ErrorText;
    ASSERT_FALSE(port.Configure(9600, 8, TComPort::Parity::None, TComPort::StopBits::One)) << port.ErrorText;
    port.SetDTR(false);
    port.SetRTS(true);
    EXPECT_EQ(port.ErrorCode, 0) << "a pty refusing modem lines is not an error";

    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i);
    ASSERT_FALSE(port.Write(all.data(), all.size(), JobContext())) << port.ErrorText;
    EXPECT_EQ(pty.ReadMaster(256, 2000), all) << "raw mode: no translation, no echo";

    pty.WriteMaster(all);
    std::vector<std::uint8_t> got;
    std::uint8_t b = 0;
    while (got.size() < 256 && !port.ReadByte(1000, b, idle)) got.push_back(b);
    EXPECT_EQ(got, all);
}

// A timeout returns true only after at least the requested wait, with ErrorCode still 0.
TEST(ComPort, ReadByteTimesOutWithCodeZero) {
    PtyPair pty;
    TComPort port(pty.SlavePath(), 1024, 1024);
    JobContext idle;
    ASSERT_TRUE(port.Opened);
    std::uint8_t b = 0;
    const auto start = MonoClock::now();
    EXPECT_TRUE(port.ReadByte(50, b, idle));
    EXPECT_GE(MonoClock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(port.ErrorCode, 0);
}

// Pump runs between polling steps, and the job cancels itself on the 20th call. ReadByte must then
// return at the next poll, leaving pumps at exactly 20, far short of the 5000 ms timeout.
TEST(ComPort, ReadByteReturnsWithinAPollingStepOnceCancelled) {
    PtyPair pty;
    TComPort port(pty.SlavePath(), 1024, 1024);
    ASSERT_TRUE(port.Opened);

    // The pump is where the user interface would run: cancel from there.
    struct CancelAfter : JobContext {
        int pumps = 0;
        void Pump() override {
            if (++pumps == 20) Cancel();
        }
    } job;
    std::uint8_t b = 0;
    const auto start = MonoClock::now();
    EXPECT_TRUE(port.ReadByte(5000, b, job));
    EXPECT_LT(MonoClock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(job.pumps, 20) << "returns at the first poll after the cancel";
    EXPECT_EQ(port.ErrorCode, 0);
}

TEST(ComPort, PurgeDropsWaitingBytes) {
    PtyPair pty;
    TComPort port(pty.SlavePath(), 1024, 1024);
    JobContext idle;
    ASSERT_TRUE(port.Opened);
    pty.WriteMaster({1, 2, 3});
    // The pause lets the three bytes reach the slave side before Purge, so the purge has something
    // to drop and the 30 ms read must time out.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port.Purge();
    std::uint8_t b = 0;
    EXPECT_TRUE(port.ReadByte(30, b, idle));
}

// Configure returns true for a rate it cannot set and reports code -12.
TEST(ComPort, UnsupportedBaudRate) {
    PtyPair pty;
    TComPort port(pty.SlavePath(), 1024, 1024);
    ASSERT_TRUE(port.Opened);
    EXPECT_TRUE(port.Configure(1234, 8, TComPort::Parity::None, TComPort::StopBits::One));
    EXPECT_EQ(port.ErrorCode, -12);
    EXPECT_EQ(port.ErrorText, "Данная скорость передачи не поддерживается");
}

}  // namespace
