#pragma once
// The simulated device's end of the line: a raw pseudo-terminal whose slave path is
// announced as "PORT /dev/pts/N" on standard output, an optional symbolic link to it,
// paced writes, and the control channel on standard input (--stdin-control).
//
// Or, with --tcp PORT / --rfc2217 PORT, a TCP listener on 127.0.0.1 that plays a
// serial server: announced as "PORT tcp://127.0.0.1:N" (or rfc2217://), one client
// at a time (a new one replaces the old), bytes passed raw or through a small Telnet
// COM-port server. PORT 0 takes a free port. Faults act on the bytes the same way.

#include "Process.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// Takes --tcp PORT / --rfc2217 PORT out of argv (argc shrinks) for the next Line::Open.
// False with `error` on a bad value.
bool TakeListenOptions(int& argc, char** argv, std::string& error);
// The lines --help adds for them.
const char* ListenHelp();

class Line {
public:
    // Bytes paced slower than the pty goes are handed over in groups no finer than
    // `minPaceStepUs`.
    Line(const Diag& diag, int minPaceStepUs) : diag_(diag), minPaceStepUs_(minPaceStepUs) {}
    ~Line() { Close(); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Opens the pty, makes `linkPath` (when given) a link to it and prints the PORT
    // line. False (warned) when no pty can be had.
    bool Open(const std::string& linkPath);
    // The last speed a Telnet client set (0: none).
    int ClientBaud() const { return clientBaud_; }
    // Removes the link, if it still points to this pty, and closes the pty.
    void Close();
    const std::string& Path() const { return path_; }

    // Reads control lines from standard input from now on.
    void EnableControl();
    // Waits up to `timeoutMs` for the pty or the control channel. False (warned) when
    // the wait itself failed.
    bool Wait(int timeoutMs);
    // After Wait: hands every complete control line (without its CR) to `onLine`.
    // False once standard input has ended: the parent has gone.
    bool ReadControl(const std::function<void(const std::string&)>& onLine);
    // After Wait: hands what the pty holds to `onBytes`.
    void ReadPty(const std::function<void(const std::uint8_t*, std::size_t)>& onBytes);

    // Writes every byte, waiting while the pty is full; false (warned) when nobody
    // reads it or it broke.
    bool WriteAll(const std::uint8_t* data, std::size_t n);
    // Writes at `baud`, 10 bits per byte (0: as fast as the pty goes), each byte handed
    // over once its last bit has crossed the line. The first byte starts on the line
    // at `startUs` (NowUs() time; 0: now). Returns the time its last byte is complete.
    std::int64_t SendPaced(const std::vector<std::uint8_t>& bytes, int baud, std::int64_t startUs = 0);
    // Writes in `parts` pieces with `pauseMs` between them (a split fault); pauseMs < 0
    // sends in one piece. The first piece starts at `startUs` as above.
    void SendSplit(const std::vector<std::uint8_t>& bytes, int pauseMs, int parts, int baud, std::int64_t startUs = 0);

private:
    const Diag& diag_;
    int minPaceStepUs_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string link_;
    bool control_ = false;
    std::string controlBuffer_;
    short ptyEvents_ = 0;
    short controlEvents_ = 0;
    // Network mode: the listener; master_ is then the client's socket or -1.
    int listen_ = -1;
    bool telnet_ = false;
    short listenEvents_ = 0;
    int clientBaud_ = 0;
    enum class Tn { Data, Iac, Option, Sub, SubIac } tn_ = Tn::Data;
    std::uint8_t tnVerb_ = 0;
    std::vector<std::uint8_t> tnSub_;
    bool OpenListener(int port, bool telnet);
    void Accept();
    void DropClient(const char* why);
    // Telnet bytes in, data bytes out; answers go straight back to the client.
    std::vector<std::uint8_t> Untelnet(const std::uint8_t* data, std::size_t n);
    void TelnetCommand();
    bool WriteRaw(const std::uint8_t* data, std::size_t n);
};

// Answers a control line on standard output.
void ControlReply(const std::string& line);

}  // namespace sim
