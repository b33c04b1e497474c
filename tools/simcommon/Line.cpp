/*
 * Carries a simulated device's serial traffic over either a pseudo-terminal or a loopback TCP
 * socket, the latter raw or as a Telnet COM-port (RFC 2217) server. TakeListenOptions must run
 * before Open, since it sets the file-scope choice that Open reads; opening prints a "PORT ..."
 * line naming the endpoint. Each Wait call stores poll results that ReadPty and ReadControl then
 * act on; in TCP mode master_ holds the one connected client's socket in place of the pty master.
 * Replies go out through SendSplit and SendPaced, which time bytes against a baud rate and end in
 * WriteAll and WriteRaw, where Telnet escaping and waits for a blocked reader happen.
 */
#include "Line.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

// Set by TakeListenOptions: -1 for the pty.
int gListenPort = -1;
// True when the listener should speak the Telnet COM-port protocol instead of passing bytes
// unchanged; it only matters when gListenPort is not -1.
bool gListenTelnet = false;

// Telnet command bytes, followed by the option codes for binary transmission, suppress-go-ahead
// and COM-port control that this server negotiates.
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kBinary = 0, kSga = 3, kComPort = 44;

}  // namespace

// Removes every --tcp or --rfc2217 pair from argv, shifting the other arguments down and ending
// argv with a null pointer so later parsers see neither option. If both options appear, the last
// one sets the port and the mode. Port 0 is allowed and lets the kernel pick a free port.
bool TakeListenOptions(int& argc, char** argv, std::string& error) {
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a != "--tcp" && a != "--rfc2217") {
            argv[out++] = argv[i];
            continue;
        }
        if (i + 1 >= argc) {
            error = a + " needs a value";
            return false;
        }
        const std::string v = argv[++i];
        char* end = nullptr;
        const long port = std::strtol(v.c_str(), &end, 10);
        // The `*end` check rejects trailing text such as "80x"; an empty value is caught
        // separately because strtol would leave end on the terminator.
        if (v.empty() || *end != '\0' || port < 0 || port > 65535) {
            error = "bad " + a + " (a TCP port, 0 for any free one): " + v;
            return false;
        }
        gListenPort = static_cast<int>(port);
        gListenTelnet = a == "--rfc2217";
    }
    argc = out;
    argv[argc] = nullptr;
    return true;
}

const char* ListenHelp() {
    return "  --tcp PORT           listen on 127.0.0.1:PORT instead of a pty, bytes raw (0: any free port)\n"
           "  --rfc2217 PORT       the same as a Telnet COM-port (RFC 2217) server\n";
}

// Binds to loopback only, so the line can be reached from this machine alone. SO_REUSEADDR lets a
// restarted simulator bind the same port while old connections linger. getsockname reads back the
// real port, which differs from `port` when 0 was asked for, and the PORT line tells whoever
// started the process where to connect.
bool Line::OpenListener(int port, bool telnet) {
    telnet_ = telnet;
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0) {
        diag_.Warn("socket: %s", std::strerror(errno));
        return false;
    }
    const int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 4) != 0) {
        diag_.Warn("cannot listen on 127.0.0.1:%d: %s", port, std::strerror(errno));
        close(listen_);
        listen_ = -1;
        return false;
    }
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    path_ = std::string(telnet ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    std::printf("PORT %s\n", path_.c_str());
    std::fflush(stdout);
    return true;
}

// Only one client is served, and a new connection closes the old one. The Telnet parser state is
// reset so that a half-read sequence from the old client does not spill into the new one.
// TCP_NODELAY stops the kernel from batching small writes, so the timing SendPaced produces
// reaches the client.
void Line::Accept() {
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (master_ >= 0) DropClient("replaced by a new client");
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    master_ = fd;
    tn_ = Tn::Data;
    tnSub_.clear();
    diag_.Log("client connected");
}

// Does nothing when no client is connected. Afterwards master_ is -1, which WriteRaw reports as
// having no client.
void Line::DropClient(const char* why) {
    if (master_ < 0) return;
    diag_.Log("client dropped: %s", why);
    close(master_);
    master_ = -1;
}

// Answers a COM-port subnegotiation collected in tnSub_: option byte first, then command, then
// value. Only command 1 (set baud rate) changes state; its four value bytes are big-endian, so 00
// 00 25 80 gives 9600, and a value of 0 leaves clientBaud_ unchanged. Any other command is only
// echoed back.
void Line::TelnetCommand() {
    // IAC SB COM-PORT-OPTION command value IAC SE: acknowledged with command + 100.
    if (tnSub_.size() < 2 || tnSub_[0] != kComPort) return;
    const std::uint8_t cmd = tnSub_[1];
    if (cmd == 1 && tnSub_.size() >= 6) {
        const int baud = (tnSub_[2] << 24) | (tnSub_[3] << 16) | (tnSub_[4] << 8) | tnSub_[5];
        if (baud != 0) clientBaud_ = baud;
        diag_.Log("client sets %d baud", clientBaud_);
    }
    std::vector<std::uint8_t> ack{kIac, kSb, kComPort, static_cast<std::uint8_t>(cmd + 100)};
    // The value bytes are echoed with each 255 doubled, as Telnet requires inside a
    // subnegotiation.
    for (std::size_t i = 2; i < tnSub_.size(); ++i) {
        ack.push_back(tnSub_[i]);
        if (tnSub_[i] == kIac) ack.push_back(kIac);
    }
    ack.insert(ack.end(), {kIac, kSe});
    WriteRaw(ack.data(), ack.size());
}

// Strips the Telnet protocol from received bytes and returns the payload, answering option
// requests and subnegotiations as they complete. Parser state lives in tn_, tnVerb_ and tnSub_, so
// a sequence split across two recv calls is still decoded.
std::vector<std::uint8_t> Line::Untelnet(const std::uint8_t* data, std::size_t n) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = data[i];
        switch (tn_) {
            case Tn::Data:
                if (b == kIac) tn_ = Tn::Iac;
                else out.push_back(b);
                break;
            case Tn::Iac:
                if (b == kIac) {
                    out.push_back(b);
                    tn_ = Tn::Data;
                } else if (b >= kWill && b <= kDont) {
                    tnVerb_ = b;
                    tn_ = Tn::Option;
                } else if (b == kSb) {
                    tnSub_.clear();
                    tn_ = Tn::Sub;
                } else {
                    // Any other two-byte command is dropped without a reply.
                    tn_ = Tn::Data;
                }
                break;
            case Tn::Option: {
                // The client only ever asks once; each question gets one answer.
                std::uint8_t answer = 0;
                // WONT and DONT leave answer at 0, so they get no reply.
                if (tnVerb_ == kWill) answer = (b == kComPort || b == kBinary || b == kSga) ? kDo : kDont;
                else if (tnVerb_ == kDo) answer = (b == kBinary || b == kSga) ? kWill : kWont;
                if (answer != 0) {
                    const std::uint8_t reply[3] = {kIac, answer, b};
                    WriteRaw(reply, 3);
                }
                tn_ = Tn::Data;
                break;
            }
            case Tn::Sub:
                if (b == kIac) tn_ = Tn::SubIac;
                else if (tnSub_.size() < 64) tnSub_.push_back(b);
                break;
            case Tn::SubIac:
                // IAC IAC inside a subnegotiation is a literal 255. IAC followed by anything else,
                // normally SE, ends the subnegotiation.
                if (b == kIac) {
                    if (tnSub_.size() < 64) tnSub_.push_back(b);
                    tn_ = Tn::Sub;
                } else {
                    TelnetCommand();
                    tn_ = Tn::Data;
                }
                break;
        }
    }
    return out;
}

// In listen mode no pty is made and linkPath is ignored. The pty is created raw so that the line
// discipline neither echoes nor translates bytes. An existing link is removed only if it is a
// symbolic link, so a regular file at that path makes symlink fail with a warning instead of being
// deleted.
bool Line::Open(const std::string& linkPath) {
    if (gListenPort >= 0) return OpenListener(gListenPort, gListenTelnet);
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        diag_.Warn("cannot open a pseudo-terminal: %s", std::strerror(errno));
        return false;
    }
    path_ = name;
    // A non-blocking master lets ReadPty drain until read fails instead of stalling. Close-on-exec
    // keeps both ends from being inherited across exec.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    link_ = linkPath;
    if (!link_.empty()) {
        struct stat st{};
        if (lstat(link_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link_.c_str());
        if (symlink(path_.c_str(), link_.c_str()) != 0)
            diag_.Warn("cannot make the link %s: %s", link_.c_str(), std::strerror(errno));
    }
    std::printf("PORT %s\n", path_.c_str());
    std::fflush(stdout);
    return true;
}

// In listen mode the client is dropped and the listener closed, and the pty teardown below is
// skipped.
void Line::Close() {
    if (listen_ >= 0) {
        DropClient("closing");
        close(listen_);
        listen_ = -1;
        return;
    }
    if (master_ < 0) return;
    if (!link_.empty()) {
        // Another simulator may have taken the link over since: leave it to that one.
        char target[512] = {};
        const ssize_t len = readlink(link_.c_str(), target, sizeof target - 1);
        if (len > 0 && path_ == std::string(target, static_cast<std::size_t>(len))) unlink(link_.c_str());
    }
    close(master_);
    close(slave_);
    master_ = slave_ = -1;
}

// Non-blocking stdin lets ReadControl read until the pipe is empty without holding up the loop.
void Line::EnableControl() {
    control_ = true;
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
}

// poll ignores entries with a negative descriptor, so the same three slots serve pty mode with no
// listener, listen mode before a client arrives (master_ is -1) and runs without a control
// channel. An interrupted poll counts as success with no events, and the stored revents are zero
// whenever poll returned 0 or less.
bool Line::Wait(int timeoutMs) {
    pollfd fds[3] = {{master_, POLLIN, 0}, {control_ ? 0 : -1, POLLIN, 0}, {listen_, POLLIN, 0}};
    const int r = poll(fds, 3, timeoutMs);
    ptyEvents_ = r > 0 ? fds[0].revents : 0;
    controlEvents_ = r > 0 && control_ ? fds[1].revents : 0;
    listenEvents_ = r > 0 ? fds[2].revents : 0;
    if (r < 0 && errno != EINTR) {
        diag_.Warn("poll: %s", std::strerror(errno));
        return false;
    }
    return true;
}

// Reads all available stdin, then hands each complete line to onLine with any trailing CR removed;
// an incomplete last line stays in controlBuffer_ for the next call. Returns false once read
// reports end of file.
bool Line::ReadControl(const std::function<void(const std::string&)>& onLine) {
    if (!(controlEvents_ & (POLLIN | POLLHUP | POLLERR))) return true;
    bool open = true;
    char buf[1024];
    for (;;) {
        const ssize_t got = read(0, buf, sizeof buf);
        if (got > 0) {
            controlBuffer_.append(buf, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) open = false;
        break;
    }
    std::size_t nl;
    while ((nl = controlBuffer_.find('\n')) != std::string::npos) {
        std::string line = controlBuffer_.substr(0, nl);
        controlBuffer_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        onLine(line);
    }
    return open;
}

// In listen mode a pending connection is accepted before reading, and then the socket is drained
// until recv would block. In Telnet mode only the payload left after Untelnet is passed on, so a
// read that carried only protocol bytes calls nothing.
void Line::ReadPty(const std::function<void(const std::uint8_t*, std::size_t)>& onBytes) {
    if (listen_ >= 0) {
        if (listenEvents_ & POLLIN) Accept();
        if (master_ < 0 || !(ptyEvents_ & (POLLIN | POLLHUP | POLLERR))) return;
        std::uint8_t buf[4096];
        for (;;) {
            const ssize_t got = recv(master_, buf, sizeof buf, 0);
            if (got > 0) {
                if (!telnet_) {
                    onBytes(buf, static_cast<std::size_t>(got));
                    continue;
                }
                const std::vector<std::uint8_t> data = Untelnet(buf, static_cast<std::size_t>(got));
                if (!data.empty()) onBytes(data.data(), data.size());
                continue;
            }
            if (got == 0) DropClient("closed by the client");
            else if (errno != EAGAIN && errno != EINTR) DropClient(std::strerror(errno));
            break;
        }
        return;
    }
    // The pty loop stops at the first read that returns no data, including the would-block of the
    // non-blocking master.
    if (!(ptyEvents_ & POLLIN)) return;
    std::uint8_t buf[4096];
    for (;;) {
        const ssize_t got = read(master_, buf, sizeof buf);
        if (got <= 0) break;
        onBytes(buf, static_cast<std::size_t>(got));
    }
}

// In Telnet mode each payload byte 255 is sent twice so that the client does not take it for IAC;
// raw TCP and pty modes pass bytes unchanged.
bool Line::WriteAll(const std::uint8_t* data, std::size_t n) {
    if (!telnet_) return WriteRaw(data, n);
    std::vector<std::uint8_t> escaped;
    for (std::size_t i = 0; i < n; ++i) {
        escaped.push_back(data[i]);
        if (data[i] == kIac) escaped.push_back(kIac);
    }
    return WriteRaw(escaped.data(), escaped.size());
}

// Writes all n bytes, looping over partial writes. When the descriptor would block, it waits up to
// 2 s for room and drops the rest with a warning if none comes. MSG_NOSIGNAL turns a vanished
// client into an error return instead of SIGPIPE. Returns false on any drop or stop request.
bool Line::WriteRaw(const std::uint8_t* data, std::size_t n) {
    if (listen_ >= 0 && master_ < 0) {
        diag_.Warn("no client: %zu reply bytes dropped", n);
        return false;
    }
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = listen_ >= 0 ? send(master_, data + done, n - done, MSG_NOSIGNAL)
                                       : write(master_, data + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) {
            diag_.Warn("write to the line: %s", std::strerror(errno));
            if (listen_ >= 0) DropClient(std::strerror(errno));
            return false;
        }
        pollfd p{master_, POLLOUT, 0};
        // A poll that fails, for example with EINTR, falls through and the write is tried again.
        if (poll(&p, 1, 2000) == 0) {
            diag_.Warn("nobody reads the pty: %zu reply bytes dropped", n - done);
            return false;
        }
        if (StopRequested()) return false;
    }
    return true;
}

// Returns the time in microseconds at which the last byte is complete on the line, or the current
// time when no baud is given. Example: at 9600 baud a byte takes 10 bit times, 10000000 / 9600 =
// 1041 µs, so a 3-byte reply has due(0) = start + 1041, due(1) = start + 2083 and due(2) = start +
// 3125.
std::int64_t Line::SendPaced(const std::vector<std::uint8_t>& bytes, int baud, std::int64_t startUs) {
    if (baud <= 0) {
        WriteAll(bytes.data(), bytes.size());
        return NowUs();
    }
    // The first byte starts on the line at `startUs`: the device began to send then,
    // and our own lateness in getting here (a sleep that overran, the handling of the
    // request) is not the line's. A lag longer than a pace step is taken as the
    // device's, and the line starts now.
    const std::int64_t now0 = NowUs();
    // A startUs of 0 means no start was given. A start that lies more than one pace step in the
    // past is replaced by now, so the bytes are not all sent at once to make up the lag.
    const std::int64_t start = startUs > 0 && startUs >= now0 - minPaceStepUs_ ? startUs : now0;
    // Byte k is complete on the line 10 bit times after it started; it is handed over
    // then and never earlier. The bytes between the first and the last go in groups
    // no finer than a pace step, as a UART's receive FIFO passes them on; the first
    // and the last go at their own time, so that a reader waiting for the start of a
    // reply or for its end is not kept waiting by the grouping.
    const auto due = [&](std::size_t k) { return start + static_cast<std::int64_t>(k + 1) * 10000000 / baud; };
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n && !StopRequested()) {
        const std::int64_t now = NowUs();
        std::size_t j = i;
        while (j < n && due(j) <= now) ++j;
        if (j > i) {
            if (!WriteAll(bytes.data() + i, j - i)) break;
            i = j;
            continue;
        }
        std::int64_t wake = due(i);
        // After the first byte, a wait shorter than a pace step is stretched to a full step, which
        // groups bytes. The cap at due(n - 1) keeps the last byte from being held past its own
        // time, and the first byte (i == 0) always waits for its exact due time.
        if (i > 0 && wake - now < minPaceStepUs_) wake = std::min(now + minPaceStepUs_, due(n - 1));
        SleepUntil(wake);
    }
    return n > 0 ? due(n - 1) : start;
}

// A pauseMs below 0, FaultPlan's default, or a reply of at most one byte means no split. Parts is
// capped at the byte count so that no piece is empty; boundaries are size * (k + 1) / n, so 10
// bytes in 3 parts give pieces of 3, 3 and 4.
void Line::SendSplit(const std::vector<std::uint8_t>& bytes, int pauseMs, int parts, int baud, std::int64_t startUs) {
    if (pauseMs < 0 || bytes.size() <= 1) {
        SendPaced(bytes, baud, startUs);
        return;
    }
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(parts), bytes.size());
    std::size_t start = 0;
    for (std::size_t k = 0; k < n && !StopRequested(); ++k) {
        const std::size_t end = bytes.size() * (k + 1) / n;
        if (k > 0) {
            SleepUntil(NowUs() + std::int64_t{pauseMs} * 1000);
            // Later pieces follow a pause, so they are paced from the moment they are sent and not
            // from the reply's original start.
            startUs = 0;
        }
        SendPaced(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(end)),
                  baud, startUs);
        start = end;
    }
}

// Flushing after each line makes it reach a reader of stdout at once, even when stdout is a pipe
// and therefore fully buffered.
void ControlReply(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace sim
