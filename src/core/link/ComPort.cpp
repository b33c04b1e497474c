/*
 * Drives one serial line to the meter, either a local tty opened raw through termios or a network
 * line through netline::TNetLine, chosen by the port name. Open takes the device exclusively, and
 * Configure sets speed and framing and then cycles DTR and RTS to power the probe. Write and
 * ReadByte move the bytes while pumping the job and watching for cancellation and the deadline.
 * Most calls report failure by returning true and filling ErrorCode and ErrorText. When the device
 * disappears or the network line breaks, the port closes itself and sets Vanished, so later calls
 * refuse with the reason until EnsureOpen reopens it with the settings remembered in Line.
 */
#include "link/ComPort.h"

#include "link/LinkInternal.h"
#include "link/LinkStats.h"
#include "link/NetLine.h"

#include "shell/Clock.h"
#include "shell/JobContext.h"
#include "shell/Text.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

TComPort* ComPort = nullptr;

namespace {

// Only the listed rates map to a termios constant. Any other, such as 14400, returns false and
// Configure reports kUnsupportedBaud. The network branch uses this only to validate the rate.
bool BaudToSpeed(int baud, speed_t& speed) {
    switch (baud) {
        case 300: speed = B300; return true;
        case 600: speed = B600; return true;
        case 1200: speed = B1200; return true;
        case 2400: speed = B2400; return true;
        case 4800: speed = B4800; return true;
        case 9600: speed = B9600; return true;
        case 19200: speed = B19200; return true;
        case 38400: speed = B38400; return true;
        case 57600: speed = B57600; return true;
        case 115200: speed = B115200; return true;
        case 230400: speed = B230400; return true;
        default: return false;
    }
}

// A pseudo-terminal has no modem lines; refusing them is not an error.
bool IsNoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

// What a read or a write of a device that went away fails with: EIO once a tty has
// hung up (a USB adapter pulled out, the far end of a pty closed), ENXIO and ENODEV
// once the driver has let go of it.
bool IsDeviceGone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

}  // namespace

// Failure does not throw: Open's true result is dropped here, so the caller has to look at Opened
// and ErrorCode.
TComPort::TComPort(const std::string& portName, int inQueue, int outQueue) : PortName(portName) {
    Open(inQueue, outQueue);
}

// Dropping DTR and RTS before closing takes the line power away from the probe.
TComPort::~TComPort() {
    if (Opened) {
        SetDTR(false);
        SetRTS(false);
    }
    Close();
}

// Absolute paths and network names pass through unchanged. "COM" or "com" followed by one to three
// digits maps to ttyS numbered one lower, so "COM3" becomes "/dev/ttyS2". "COM0", "Com1" and
// "COM1234" fall through to "/dev/" + name, as does "ttyUSB0", which becomes "/dev/ttyUSB0".
std::string TComPort::DevicePath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    if (netline::IsNetworkName(name)) return name;
    if (name.size() > 3 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "com") == 0)) {
        const std::string digits = name.substr(3);
        bool allDigits = !digits.empty() && digits.size() <= 3;
        for (char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
        if (allDigits) {
            const int n = std::stoi(digits);
            if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    return "/dev/" + name;
}

// Errors meaning there is no device become kNotFound, and busy or locked become kLocked. Any other
// errno is offset by kOsErrorBase, so the original value can still be recovered from ErrorCode.
int TComPort::ErrorCodeFromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return kNotFound;
        case EBUSY:
        case EWOULDBLOCK:
            return kLocked;
        default:
            return kOsErrorBase + err;
    }
}

void TComPort::SetOsError(int err) {
    ErrorCode = ErrorCodeFromErrno(err);
    MakeErrorText();
}

// Patterns containing %s get PortName filled in by text::FormatS. A code without its own case,
// including every kOsErrorBase + errno, gets the generic message.
void TComPort::MakeErrorText() {
    const char* pattern = nullptr;
    switch (ErrorCode) {
        case -12: pattern = "Данная скорость передачи не поддерживается"; break;
        case -11: pattern = "Неверный размер байта при передаче"; break;
        case -10: pattern = "Устройство блокировано другим программным обеспечением"; break;
        case -4: pattern = "Не хватает памяти"; break;
        case -3: pattern = "Устройство не инициализировано"; break;
        case -2: pattern = "Устройство уже инициализировано"; break;
        case -1: pattern = "Устройство %s не поддерживается"; break;
        case 1: pattern = "Потеря данных при приеме"; break;
        case 2:
        case 3: pattern = "Ошибка открытия устройства %s"; break;
        case 4: pattern = "Ошибка четности при передаче"; break;
        case 5: pattern = "Устройства %s блокировано другим программным обеспечением"; break;
        case 256: pattern = "Потеря данных при передаче"; break;
        default: pattern = "Ошибка при работе с устройством %s"; break;
    }
    ErrorText = text::FormatS(pattern, PortName);
}

// Returns true on failure. PortName is rewritten to its device path, which DevicePath then returns
// unchanged on later opens because it starts with '/'. O_NONBLOCK makes reads return at once;
// ReadByte does its own waiting.
bool TComPort::Open(int inQueue, int outQueue) {
    // Linux sizes its queues itself; the sizes are kept for the callers' sake.
    (void)inQueue;
    (void)outQueue;
    ErrorCode = 0;
    if (Opened) Close();
    Vanished = false;
    PortName = DevicePath(PortName);
    if (netline::IsNetworkName(PortName)) return OpenNetwork();
    const int fd = ::open(PortName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetOsError(errno);
        Opened = false;
        return true;
    }
    // Exclusive: another program holding the device (flock) or a second open (TIOCEXCL).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        // flock's EWOULDBLOCK and EBUSY both end up as kLocked, the message about another program
        // holding the device.
        SetOsError(err == EWOULDBLOCK ? EBUSY : err);
        Opened = false;
        return true;
    }
    // A pseudo-terminal refuses TIOCEXCL with ENOTTY or EINVAL, and that is tolerated like the
    // modem lines.
    if (::ioctl(fd, TIOCEXCL) != 0 && !IsNoModemLines(errno)) {
        const int err = errno;
        ::close(fd);
        SetOsError(err);
        Opened = false;
        return true;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        const int err = errno;
        ::close(fd);
        // ENOTTY here means the path is not a terminal, so it is reported as ENODEV, which is
        // kNotFound, rather than as a raw OS error.
        SetOsError(err == ENOTTY ? ENODEV : err);
        Opened = false;
        return true;
    }
    // Raw from the start: no echo, no line editing, no translation, no flow control.
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With VMIN and VTIME at zero on a non-blocking descriptor, read returns only what has already
    // arrived.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
    Handle = fd;
    Opened = true;
    return false;
}

// Returns true on failure. The network branch checks the same rate and byte-size ranges locally
// before sending them to the server.
bool TComPort::Configure(int baudRate, int byteSize, Parity parity, StopBits stopBits) {
    ErrorCode = 0;
    // Kept even when this attempt fails: a port opened again later is set up as asked.
    Line.BaudRate = baudRate;
    Line.ByteSize = byteSize;
    Line.LineParity = parity;
    Line.Stop = stopBits;
    if (!Opened) return RefuseClosed();
    if (net_) {
        speed_t unused{};
        if (!BaudToSpeed(baudRate, unused)) {
            ErrorCode = kUnsupportedBaud;
            MakeErrorText();
            return true;
        }
        if (byteSize < 5 || byteSize > 8) {
            ErrorCode = kBadByteSize;
            MakeErrorText();
            return true;
        }
        // The server gets stop bits as a number: 1 for One, 2 for Two, and 3 for any other
        // StopBits value.
        const int stop = stopBits == StopBits::One ? 1 : stopBits == StopBits::Two ? 2 : 3;
        std::string why;
        // A refusal from the server is treated as a lost line: the port closes and Vanished is
        // set.
        if (net_->Configure(baudRate, byteSize, static_cast<int>(parity), stop, why)) {
            NoteNetworkLost(why);
            return true;
        }
        // BaudRate changes only after a successful setup, unlike Line, which already holds the
        // requested values.
        BaudRate = baudRate;
        // The probe behind the server is powered from its modem lines, as a local one.
        SetDTR(false);
        SetRTS(false);
        // SetDTR and SetRTS report problems only through ErrorCode, so the pair is checked
        // afterwards. The lines then stay off for 100 ms before coming back on.
        if (ErrorCode != 0) return true;
        BusyWait(100);
        SetDTR(true);
        SetRTS(true);
        return ErrorCode != 0;
    }
    termios tio{};
    if (::tcgetattr(Handle, &tio) != 0) { SetOsError(errno); return true; }
    speed_t speed{};
    if (!BaudToSpeed(baudRate, speed)) {
        ErrorCode = kUnsupportedBaud;
        MakeErrorText();
        return true;
    }
    tcflag_t size = 0;
    switch (byteSize) {
        case 5: size = CS5; break;
        case 6: size = CS6; break;
        case 7: size = CS7; break;
        case 8: size = CS8; break;
        default:
            ErrorCode = kBadByteSize;
            MakeErrorText();
            return true;
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    // Every framing bit is cleared first, so parity or size left from an earlier setup cannot
    // survive. CMSPAR with PARODD gives mark parity, and without it space parity.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    tio.c_cflag |= size | CLOCAL | CREAD;
    switch (parity) {
        case Parity::None: break;
        case Parity::Odd: tio.c_cflag |= PARENB | PARODD; break;
        case Parity::Even: tio.c_cflag |= PARENB; break;
        case Parity::Mark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case Parity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    // Any value other than StopBits::One selects two stop bits, since termios has no other choice.
    if (stopBits != StopBits::One) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(Handle, TCSANOW, &tio) != 0) { SetOsError(errno); return true; }
    BaudRate = baudRate;
    // The probe is powered from the modem lines: cycle them so it starts clean.
    SetDTR(false);
    SetRTS(false);
    if (ErrorCode != 0) return true;
    BusyWait(100);
    SetDTR(true);
    SetRTS(true);
    return ErrorCode != 0;
}

// The wanted state is recorded in Line even while the port is closed, so EnsureOpen can restore it
// after reopening. Failures surface only through ErrorCode.
void TComPort::SetModemLine(int bit, bool on) {
    (bit == TIOCM_DTR ? Line.Dtr : Line.Rts) = on;
    if (!Opened) return;
    if (net_) {
        std::string why;
        if (net_->SetModemLine(bit == TIOCM_DTR, on, why)) NoteNetworkLost(why);
        return;
    }
    int bits = bit;
    if (::ioctl(Handle, on ? TIOCMBIS : TIOCMBIC, &bits) != 0 && !IsNoModemLines(errno)) SetOsError(errno);
}

void TComPort::SetDTR(bool on) { SetModemLine(TIOCM_DTR, on); }
void TComPort::SetRTS(bool on) { SetModemLine(TIOCM_RTS, on); }

// Returns true on failure. The loop resumes after partial writes. On EAGAIN it polls up to 1 ms
// for room, treating POLLHUP as a device gone. Cancellation or a zero-byte write leaves done below
// count and reports data loss.
bool TComPort::Write(const std::uint8_t* buffer, std::size_t count, const JobContext& job) {
    ErrorCode = 0;
    if (!Opened) return RefuseClosed();
    if (net_) {
        (void)job;
        bool lost = false;
        std::string why;
        if (net_->Send(buffer, count, linkdetail::ConfiguredDelay(), lost, why)) {
            if (lost) {
                NoteNetworkLost(why);
            } else {
                ErrorCode = kUnexpected;
                ErrorText = why;
            }
            return true;
        }
        return false;
    }
    int pending = 0;
    // Bytes still queued from an earlier write refuse the call. If the ioctl itself fails, the
    // check is skipped.
    if (::ioctl(Handle, TIOCOUTQ, &pending) == 0 && pending > 0) {
        ErrorText = "Ошибка при передаче данных";
        return true;
    }
    TLinkStats& stats = LinkStats();
    std::size_t done = 0;
    while (done < count) {
        ++stats.WriteCalls;
        const ssize_t n = ::write(Handle, buffer + done, count - done);
        if (n > 0) { done += static_cast<std::size_t>(n); continue; }
        if (n < 0 && (errno == EINTR)) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{Handle, POLLOUT, 0};
            ::poll(&p, 1, 1);
            // Passing 0 never counts as gone on a local device, so without POLLHUP the loop simply
            // retries.
            if (NoteVanished((p.revents & POLLHUP) ? EIO : 0)) return true;
            if (job.Cancelled()) break;
            continue;
        }
        if (n < 0) {
            const int err = errno;
            if (!NoteVanished(err)) SetOsError(err);
            return true;
        }
        break;
    }
    if (done < count) {
        ErrorText = "Потеря данных при передаче";
        return true;
    }
    // Synchronous, as the protocol expects: return once the bytes have left.
    ::tcdrain(Handle);
    return false;
}

// Returns false with the byte. Timeout and cancellation return true with ErrorCode still 0, while
// device or network errors set it. A timeout of 0 still makes one attempt before the deadline
// check.
bool TComPort::ReadByte(std::uint16_t timeoutMs, std::uint8_t& byte, JobContext& job) {
    ErrorCode = 0;
    if (!Opened) return RefuseClosed();
    const auto deadline = MonoClock::now() + std::chrono::milliseconds(timeoutMs);
    TLinkStats& stats = LinkStats();
    // TakeByte gives 1 when a byte is available, a negative value when the line is lost, and 0
    // when nothing has come yet. In that last case the call waits up to 1 ms on the socket.
    while (net_) {
        std::string why;
        const int got = net_->TakeByte(byte, why);
        if (got > 0) return false;
        if (got < 0) {
            NoteNetworkLost(why);
            return true;
        }
        job.Pump();
        if (job.Cancelled()) return true;
        if (MonoClock::now() >= deadline) return true;
        pollfd p{net_->Fd(), POLLIN, 0};
        ++stats.PollCalls;
        if (::poll(&p, 1, 1) > 0) ++stats.PollWakeups;
    }
    for (;;) {
        std::uint8_t b = 0;
        ++stats.ReadCalls;
        const ssize_t n = ::read(Handle, &b, 1);
        if (n == 1) {
            byte = b;
            return false;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            const int err = errno;
            if (!NoteVanished(err)) SetOsError(err);
            return true;
        }
        // A hung-up tty reads 0 bytes, as an idle one does: the hang-up tells them apart.
        if (n == 0 && HungUp()) {
            NoteVanished(EIO);
            return true;
        }
        job.Pump();
        if (job.Cancelled()) return true;
        if (MonoClock::now() >= deadline) return true;
        // One polling step: up to 1 ms, waking early when a byte arrives.
        pollfd p{Handle, POLLIN, 0};
        ++stats.PollCalls;
        if (::poll(&p, 1, 1) > 0) ++stats.PollWakeups;
    }
}

// Only unread input is discarded. A failure is left in ErrorCode and ErrorText, since nothing is
// returned.
void TComPort::Purge() {
    if (!Opened) return;
    if (net_) {
        net_->Purge();
        return;
    }
    if (::tcflush(Handle, TCIFLUSH) != 0) {
        ErrorCode = ErrorCodeFromErrno(errno);
        MakeErrorText();
    }
}

// Can be called repeatedly: it resets Handle and Opened either way. Vanished is left for the
// caller to set.
void TComPort::Close() {
    if (net_) {
        net_.reset();
    } else if (Opened) {
        ::flock(Handle, LOCK_UN);
        ::close(Handle);
    }
    Handle = -1;
    Opened = false;
}

// Always returns true so callers can return its result directly. Vanished separates a device that
// went away (kNotFound with the reason) from a port that was never opened (-3, "not initialized").
bool TComPort::RefuseClosed() {
    if (Vanished) {
        // Every later call of the job says why, not merely that the port is closed.
        ErrorCode = kNotFound;
        ErrorText = IsNetwork() && !netLost_.empty() ? netLost_ : "Устройство " + PortName + " отключено";
    } else {
        ErrorCode = -3;
        MakeErrorText();
    }
    return true;
}

// A zero-timeout poll: a POLLHUP or POLLNVAL event means the far end is gone, without consuming
// any input.
bool TComPort::HungUp() const {
    if (!Opened) return false;
    if (net_) return net_->PeerGone();
    pollfd p{Handle, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLNVAL)) != 0;
}

// On a network line any call counts as a loss, whatever err is. Locally only IsDeviceGone errors
// close the port. The result tells the caller whether an error text has already been set.
bool TComPort::NoteVanished(int err) {
    if (net_ && Opened) {
        NoteNetworkLost("Связь с " + net_->Where() + " прервана: " + netline::ReasonText(0));
        return true;
    }
    if (!Opened || !IsDeviceGone(err)) return false;
    Close();
    Vanished = true;
    RefuseClosed();
    WritePortLog("Порт " + PortName + ": устройство отключено, порт закрыт до следующей работы");
    return true;
}

// Returns false when the port is ready. An open port that has hung up is closed first and then
// reopened with the settings in Line.
bool TComPort::EnsureOpen() {
    if (Opened && HungUp()) NoteVanished(EIO);
    if (Opened) return false;
    const bool again = Vanished;
    if (Open(1024, 1024)) {
        // Still marked, so the log tells a probe still missing from one never seen.
        Vanished = again;
        WritePortLog("Порт " + PortName + ": " + ErrorText);
        return true;
    }
    // Line is copied because Configure's power cycle leaves Line.Dtr and Line.Rts true. A caller
    // that had DTR off gets it switched off again below.
    const TLine line = Line;
    if (Configure(line.BaudRate, line.ByteSize, line.LineParity, line.Stop)) {
        const std::string reason = ErrorText;
        Close();
        // Open cleared Vanished, so the earlier mark is put back, and the saved reason is restored
        // after Close.
        Vanished = again;
        ErrorText = reason;
        WritePortLog("Порт " + PortName + ": " + ErrorText);
        return true;
    }
    SetDTR(line.Dtr);
    SetRTS(line.Rts);
    WritePortLog("Порт " + PortName + (again ? " открыт заново" : " открыт"));
    return false;
}

bool TComPort::IsNetwork() const { return netline::IsNetworkName(PortName); }

// An unparsable address gets code -1 with the parser's reason. A failed connect gets kNotFound. On
// success Handle holds the socket descriptor.
bool TComPort::OpenNetwork() {
    netline::TAddress address;
    std::string why;
    netLost_.clear();
    if (!netline::ParseAddress(PortName, address, why)) {
        ErrorCode = -1;
        ErrorText = why;
        Opened = false;
        return true;
    }
    auto line = std::make_unique<netline::TNetLine>(address);
    if (line->Connect(linkdetail::ConfiguredDelay(), why)) {
        ErrorCode = kNotFound;
        ErrorText = why;
        Opened = false;
        return true;
    }
    net_ = std::move(line);
    Handle = net_->Fd();
    Opened = true;
    return false;
}

// Ignored once the port is closed, so one break is logged once. The reason is kept in netLost_ for
// RefuseClosed to repeat.
void TComPort::NoteNetworkLost(const std::string& why) {
    if (!Opened) return;
    netLost_ = why;
    Close();
    Vanished = true;
    RefuseClosed();
    WritePortLog("Порт " + PortName + ": " + why + "; порт закрыт до следующей работы");
}

// An empty string means the port is ready. Otherwise it returns the fixed heading followed by the
// reason on its own line.
std::string PortProblemBeforeJob(TComPort* port) {
    static const std::string kClosed = "Последовательный порт не открыт для работы!";
    if (port == nullptr) return kClosed;
    if (!port->EnsureOpen()) return {};
    return kClosed + "\n" + port->ErrorText;
}

// Sleeps on the monotonic clock until the deadline, sleeping again if woken early.
void TComPort::BusyWait(unsigned ms) {
    const auto until = MonoClock::now() + std::chrono::milliseconds(ms);
    while (MonoClock::now() < until) std::this_thread::sleep_until(until);
}
