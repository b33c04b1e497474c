#pragma once
// The serial port of the optical probe, on termios. Shared by the meter link and the
// programmer link; every call comes from the user-interface thread.
//
// Operations that return a boolean return false on success and true on failure;
// ErrorCode and ErrorText tell what failed. Nothing here throws.
//
// A probe can be pulled out while the program runs. The port notices it (a hang-up,
// or EIO/ENXIO/ENODEV on a read or a write), closes the dead handle and marks itself
// Vanished; the next job calls EnsureOpen, which opens the device again under the
// same name with the last line settings. Whatever owns a handle decides "vanished";
// whoever starts a job only asks for the port to be ready.
//
// The name may also be a serial server on the network: "tcp://HOST:PORT" (bytes
// passed raw) or "rfc2217://HOST:PORT" (Telnet COM-port control: line settings and
// modem lines go to the server). The port then talks to a socket instead of a
// device; everything above it is the same. Connecting waits up to the configured
// Delay; a connection the server drops counts as a vanished device, with a text
// naming host, port and reason, and the next job connects again.

#include "shell/JobContext.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace netline {
class TNetLine;
}

class TComPort {
public:
    enum class Parity { None, Odd, Even, Mark, Space };
    enum class StopBits { One, OnePointFive, Two };

    // Error codes of our own (the OS numbers are mapped onto the table below).
    static constexpr int kUnsupportedBaud = -12;
    static constexpr int kBadByteSize = -11;
    static constexpr int kNotFound = 2;
    static constexpr int kLocked = 5;
    static constexpr int kUnexpected = 30000;
    // An errno with no code of its own is reported as kOsErrorBase + errno.
    static constexpr int kOsErrorBase = 10000;

    // Stores the name and opens the port; the caller inspects ErrorCode afterwards.
    TComPort(const std::string& portName, int inQueue, int outQueue);
    ~TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    // "COMn" is /dev/ttyS<n-1>; a name starting with "/" is a device path used as it is,
    // and so is a network address (tcp://, rfc2217://).
    static std::string DevicePath(const std::string& name);
    // Whether the port is a serial server on the network.
    bool IsNetwork() const;

    // Opens PortName for reading and writing, exclusively (TIOCEXCL and flock), in
    // raw mode. PortName becomes the device path, as error texts show it.
    bool Open(int inQueue, int outQueue);
    // Line settings; then both modem lines low for 100 ms and high again.
    bool Configure(int baudRate, int byteSize, Parity parity, StopBits stopBits);
    void SetDTR(bool on);
    void SetRTS(bool on);
    // Sends all bytes; a full output queue is waited on until `job` is cancelled.
    bool Write(const std::uint8_t* buffer, std::size_t count, const JobContext& job);
    // Waits up to `timeoutMs` for one byte, polling in 1 ms steps, letting `job`'s
    // user interface breathe, and giving up at once when the job is cancelled.
    // A time-out or a cancel returns true with ErrorCode 0.
    bool ReadByte(std::uint16_t timeoutMs, std::uint8_t& byte, JobContext& job);
    void Purge();
    void Close();

    // Before a job: an open port whose device has gone away (hung up since, or found
    // gone during the last job) is closed and, like a port that is not open, opened
    // again on PortName with the last line settings and modem lines. False when the
    // port is open; true with ErrorText naming the device otherwise. Each change is
    // written to the program's log.
    bool EnsureOpen();
    // True when the open handle reports a hang-up: the device behind it is gone.
    bool HungUp() const;

    // Waits at least `ms` milliseconds (monotonic clock).
    static void BusyWait(unsigned ms);

    void MakeErrorText();
    // Maps an errno onto the port's error codes.
    static int ErrorCodeFromErrno(int err);

    int Handle = -1;
    std::string PortName;
    int ErrorCode = 0;
    std::string ErrorText;
    bool Opened = false;
    // Baud rate of the last successful Configure (0 before), for pacing estimates.
    int BaudRate = 0;
    // The device went away under the open handle; the handle is closed since.
    bool Vanished = false;

    // What Configure, SetDTR and SetRTS last asked for, put back when the port is
    // opened again. Before any Configure: the start-up settings.
    struct TLine {
        int BaudRate = 1200;
        int ByteSize = 8;
        Parity LineParity = Parity::None;
        StopBits Stop = StopBits::One;
        bool Dtr = false;
        bool Rts = true;
    };
    TLine Line;

private:
    void SetOsError(int err);
    // A read or write failed with `err`, or the line hung up (err 0): the device is
    // gone. Closes the handle, sets Vanished and the error text; true when it was so.
    bool NoteVanished(int err);
    // The failure of a call on a port that is not open; always true.
    bool RefuseClosed();
    void SetModemLine(int bit, bool on);
    bool OpenNetwork();
    // The connection is gone: closed, Vanished, the reason kept for every later call.
    void NoteNetworkLost(const std::string& why);

    std::unique_ptr<netline::TNetLine> net_;
    std::string netLost_;
};

// The single serial port; null before start-up opens it.
extern TComPort* ComPort;

// The check every job makes before it starts: empty when `port` is ready (opened
// again first when its device had gone), else the message for the user:
// "Последовательный порт не открыт для работы!" and the device that was looked for.
std::string PortProblemBeforeJob(TComPort* port);

// The program's log of port events: "log.txt" in the program home while Logging is
// on, and standard error (a terminal, or the desktop session's journal).
void WritePortLog(const std::string& line);
