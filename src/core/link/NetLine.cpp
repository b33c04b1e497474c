#include "link/NetLine.h"

#include "link/LinkStats.h"

#include "shell/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netline {

namespace {

// Telnet command bytes and option numbers, followed by the COM-port subcommands used below.
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kBinary = 0, kSga = 3, kComPort = 44;
constexpr std::uint8_t kSetBaud = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5,
                       kPurgeData = 12;
// A subnegotiation longer than any the COM-port option sends is noise: kept no further.
constexpr std::size_t kMaxSub = 64;

const std::string kTcp = "tcp://";
const std::string kRfc = "rfc2217://";

bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// Whole milliseconds left, clamped at 0 so that poll never receives a negative (infinite) timeout.
int MsLeft(MonoClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - MonoClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

bool IsNetworkName(const std::string& name) { return StartsWith(name, kTcp) || StartsWith(name, kRfc); }

bool ParseAddress(const std::string& name, TAddress& out, std::string& error) {
    const std::string bad = "Неверный сетевой адрес порта \"" + name + "\": ожидается tcp://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ";
    std::string rest;
    if (StartsWith(name, kTcp)) {
        out.Telnet = false;
        rest = name.substr(kTcp.size());
    } else if (StartsWith(name, kRfc)) {
        out.Telnet = true;
        rest = name.substr(kRfc.size());
    } else {
        error = bad;
        return false;
    }
    std::string host, port;
    if (!rest.empty() && rest[0] == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            error = bad;
            return false;
        }
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
    } else {
        const auto colon = rest.rfind(':');
        if (colon == std::string::npos) {
            error = bad;
            return false;
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    // The digit and length checks run first, so std::stol only ever sees up to five digits and
    // cannot throw.
    bool digits = !port.empty() && port.size() <= 5;
    for (char c : port) digits = digits && c >= '0' && c <= '9';
    if (host.empty() || !digits || std::stol(port) < 1 || std::stol(port) > 65535 ||
        host.find_first_of(" /\t") != std::string::npos) {
        error = bad;
        return false;
    }
    out.Host = host;
    out.Port = port;
    return true;
}

// Zero is what a recv that returns 0 (orderly close) passes in.
std::string ReasonText(int err) {
    switch (err) {
        case 0: return "сервер закрыл соединение";
        case ECONNREFUSED: return "соединение отвергнуто (порт закрыт)";
        case ECONNRESET: return "соединение сброшено сервером";
        case EPIPE: return "соединение разорвано";
        case ETIMEDOUT: return "истекло время ожидания";
        case EHOSTUNREACH: return "узел недоступен";
        case ENETUNREACH: return "сеть недоступна";
        case ECONNABORTED: return "соединение прервано";
        default: return std::strerror(err);
    }
}

// A host containing ':' is shown in brackets again, so the port stays readable.
std::string TNetLine::Where() const {
    const bool v6 = addr_.Host.find(':') != std::string::npos;
    return (v6 ? "[" + addr_.Host + "]" : addr_.Host) + ":" + addr_.Port;
}

std::string TNetLine::LostText(int err) const { return "Связь с " + Where() + " прервана: " + ReasonText(err); }

// The Telnet parse state and option flags are reset too, so the next Connect negotiates from
// scratch.
void TNetLine::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    in_.clear();
    inPos_ = 0;
    state_ = State::Data;
    sub_.clear();
    replies_.clear();
    weComPort_ = weBinary_ = theyBinary_ = theySga_ = false;
    comPortRefused_ = comPortAgreed_ = false;
}

// Starts with Close. The deadline covers the connect attempts and the RFC 2217 negotiation, while
// name resolution runs before it without a bound. Resolved addresses are tried in order until one
// connects. Returns false on success and true on failure, with the text in `error`.
bool TNetLine::Connect(unsigned timeoutMs, std::string& error) {
    Close();
    const auto deadline = MonoClock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int gai = ::getaddrinfo(addr_.Host.c_str(), addr_.Port.c_str(), &hints, &list);
    if (gai != 0) {
        error = "Неизвестный узел " + addr_.Host + " (порт " + Where() + "): " +
                (gai == EAI_NONAME ? std::string("имя не найдено") : std::string(::gai_strerror(gai)));
        return true;
    }
    int lastErr = ETIMEDOUT;
    for (addrinfo* a = list; a != nullptr && fd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        int err = r == 0 ? 0 : errno;
        if (r != 0 && err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, MsLeft(deadline));
            if (ready <= 0) {
                err = ETIMEDOUT;
            } else {
                socklen_t len = sizeof err;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
        }
        if (err != 0) {
            ::close(fd);
            lastErr = err;
            // A timeout means the shared deadline is spent, so later addresses would get no time.
            if (err == ETIMEDOUT) break;
            continue;
        }
        fd_ = fd;
    }
    ::freeaddrinfo(list);
    if (fd_ < 0) {
        if (lastErr == ETIMEDOUT)
            error = "Сервер " + Where() + " не ответил за " + std::to_string(timeoutMs) + " мс";
        else
            error = "Нет соединения с " + Where() + ": " + ReasonText(lastErr);
        return true;
    }
    // The exchange is many small frames each waiting for its answer: no coalescing.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    if (!addr_.Telnet) return false;

    // The flags are set before the offer goes out. The server's matching DO and WILL then count as
    // no change and get no second answer.
    weComPort_ = weBinary_ = theyBinary_ = true;
    const std::vector<std::uint8_t> offer{kIac, kWill, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary};
    bool lost = false;
    if (SendRaw(offer, static_cast<unsigned>(MsLeft(deadline)), lost, error)) {
        Close();
        return true;
    }
    // Nothing is configured before the server has taken the COM-port option.
    while (!comPortAgreed_ && !comPortRefused_) {
        pollfd p{fd_, POLLIN, 0};
        const int left = MsLeft(deadline);
        if (left == 0 || ::poll(&p, 1, left) <= 0) {
            error = "Сервер " + Where() + " не ответил на согласование RFC 2217 за " + std::to_string(timeoutMs) + " мс";
            Close();
            return true;
        }
        // Fill passes the reply through Filter, whose OnOption sets the agreed or refused flag
        // that ends this loop.
        if (Fill(error) < 0) {
            Close();
            return true;
        }
    }
    if (comPortRefused_) {
        error = "Сервер " + Where() + " не поддерживает управление портом (RFC 2217)";
        Close();
        return true;
    }
    return false;
}

// Answers are only queued in replies_. Fill sends them once the socket has been drained.
void TNetLine::OnOption(std::uint8_t verb, std::uint8_t option) {
    auto answer = [this](std::uint8_t v, std::uint8_t o) { replies_.insert(replies_.end(), {kIac, v, o}); };
    // Only a change of state is answered, so two sides cannot echo each other forever.
    switch (verb) {
        case kDo:
            if (option == kComPort) {
                comPortAgreed_ = true;
                if (!weComPort_) answer(kWill, option);
                weComPort_ = true;
            } else if (option == kBinary) {
                if (!weBinary_) answer(kWill, option);
                weBinary_ = true;
            } else {
                // Any other option the server asks us to perform is declined with WONT.
                answer(kWont, option);
            }
            break;
        case kDont:
            // A DONT for the COM-port option is taken as refusal, which Connect reports as an
            // error.
            if (option == kComPort) comPortRefused_ = true;
            if (option == kComPort && weComPort_) answer(kWont, option);
            if (option == kBinary && weBinary_) answer(kWont, option);
            if (option == kComPort) weComPort_ = false;
            if (option == kBinary) weBinary_ = false;
            break;
        case kWill:
            if (option == kBinary || option == kSga) {
                bool& flag = option == kBinary ? theyBinary_ : theySga_;
                if (!flag) answer(kDo, option);
                flag = true;
            } else {
                // Any server option other than binary and SGA is declined with DONT.
                answer(kDont, option);
            }
            break;
        case kWont:
            if (option == kBinary) theyBinary_ = false;
            if (option == kSga) theySga_ = false;
            break;
        default: break;
    }
}

// In Telnet mode a state machine runs over the bytes. Its state survives between calls, so a
// command split across two recv calls is still parsed. Example: FF FF yields one data byte 0xFF,
// and FF FB 03 calls OnOption(WILL, SGA). Raw mode appends the bytes unchanged.
void TNetLine::Filter(const std::uint8_t* data, std::size_t n) {
    if (!addr_.Telnet) {
        in_.insert(in_.end(), data, data + n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = data[i];
        switch (state_) {
            case State::Data:
                if (b == kIac) state_ = State::Iac;
                else in_.push_back(b);
                break;
            case State::Iac:
                if (b == kIac) {
                    in_.push_back(b);
                    state_ = State::Data;
                } else if (b >= kWill && b <= kDont) {
                    verb_ = b;
                    state_ = State::Option;
                } else if (b == kSb) {
                    sub_.clear();
                    state_ = State::Sub;
                } else {
                    state_ = State::Data;  // NOP, GA and the like carry nothing for us
                }
                break;
            case State::Option:
                OnOption(verb_, b);
                state_ = State::Data;
                break;
            case State::Sub:
                if (b == kIac) state_ = State::SubIac;
                else if (sub_.size() < kMaxSub) sub_.push_back(b);
                break;
            case State::SubIac:
                if (b == kIac) {
                    if (sub_.size() < kMaxSub) sub_.push_back(b);
                    state_ = State::Sub;
                } else {
                    // The server's acknowledgements and line-state notices change nothing here.
                    state_ = State::Data;
                    if (b != kSe) {
                        // A command inside a subnegotiation ends it; read it as a command.
                        state_ = State::Iac;
                        // With the state set to Iac, this byte is handled as if it had followed an
                        // IAC outside the subnegotiation. IAC WILL inside one therefore starts an
                        // option command.
                        Filter(&b, 1);
                    }
                }
                break;
        }
    }
}

// Reads until the non-blocking socket reports EAGAIN, filtering each piece into in_. Queued option
// answers are then sent with a one-second limit. A failure there counts only if the connection is
// gone. Returns -1 with the reason on close or error, and bytes filtered before that stay in in_.
int TNetLine::Fill(std::string& error) {
    std::uint8_t buf[4096];
    for (;;) {
        ++LinkStats().ReadCalls;
        const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
        if (got > 0) {
            Filter(buf, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) {
            error = LostText(0);
            return -1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        error = LostText(errno);
        return -1;
    }
    if (!replies_.empty()) {
        std::vector<std::uint8_t> out;
        out.swap(replies_);
        bool lost = false;
        if (SendRaw(out, 1000, lost, error) && lost) return -1;
    }
    return 0;
}

// Returns 1 with a byte, 0 when nothing has arrived yet (it never waits), and -1 when the
// connection is lost with nothing left buffered. The buffer is reset only once it is fully
// consumed.
int TNetLine::TakeByte(std::uint8_t& byte, std::string& error) {
    if (fd_ < 0) {
        error = LostText(ENOTCONN);
        return -1;
    }
    if (inPos_ >= in_.size()) {
        in_.clear();
        inPos_ = 0;
        if (Fill(error) < 0) {
            // Bytes that came before the close are still handed over.
            if (inPos_ >= in_.size()) return -1;
        }
        if (inPos_ >= in_.size()) return 0;
    }
    byte = in_[inPos_++];
    return 1;
}

// Sends everything or fails. On EAGAIN it waits for writability in slices of at most 50 ms until
// the deadline. MSG_NOSIGNAL turns a closed peer into EPIPE instead of a signal. Returns true on
// failure. `lost` separates a dead connection from a send that only timed out.
bool TNetLine::SendRaw(const std::vector<std::uint8_t>& bytes, unsigned timeoutMs, bool& lost, std::string& error) {
    lost = false;
    const auto deadline = MonoClock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ++LinkStats().WriteCalls;
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int left = MsLeft(deadline);
            if (left == 0) {
                error = "Сервер " + Where() + " не принимает данные: " + ReasonText(ETIMEDOUT);
                return true;
            }
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, std::min(left, 50));
            continue;
        }
        lost = true;
        error = LostText(n < 0 ? errno : EPIPE);
        return true;
    }
    return false;
}

bool TNetLine::Send(const std::uint8_t* data, std::size_t n, unsigned timeoutMs, bool& lost, std::string& error) {
    lost = false;
    if (fd_ < 0) {
        lost = true;
        error = LostText(ENOTCONN);
        return true;
    }
    std::vector<std::uint8_t> out;
    out.reserve(n + 8);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(data[i]);
        // In Telnet mode a data byte 0xFF is doubled so that the server does not read it as a
        // command.
        if (addr_.Telnet && data[i] == kIac) out.push_back(kIac);
    }
    return SendRaw(out, timeoutMs, lost, error);
}

// Frames the command as IAC SB COM-PORT, the command byte, the value and IAC SE, doubling any 0xFF
// in the value. With a one-second limit it returns true on failure.
bool TNetLine::SendComPortCommand(std::uint8_t command, const std::vector<std::uint8_t>& value, std::string& error) {
    std::vector<std::uint8_t> out{kIac, kSb, kComPort, command};
    for (std::uint8_t b : value) {
        out.push_back(b);
        if (b == kIac) out.push_back(kIac);
    }
    out.insert(out.end(), {kIac, kSe});
    bool lost = false;
    return SendRaw(out, 1000, lost, error);
}

// In Telnet mode the server is first asked to purge, with value 1. Everything received so far is
// then read through the filter and discarded. All errors are ignored.
void TNetLine::Purge() {
    if (fd_ < 0) return;
    std::string ignored;
    if (addr_.Telnet) SendComPortCommand(kPurgeData, {1}, ignored);
    // What has arrived goes through the filter, so a half-read command is not cut.
    Fill(ignored);
    in_.clear();
    inPos_ = 0;
}

// Returns false at once for plain TCP, where there is nothing to set. The `||` chain stops at the
// first command that fails, and its text is left in `error`.
bool TNetLine::Configure(int baud, int dataBits, int parity, int stop, std::string& error) {
    if (!addr_.Telnet || fd_ < 0) return false;
    const auto b = static_cast<std::uint32_t>(baud);
    const std::uint8_t parityCode = static_cast<std::uint8_t>(parity + 1);  // 1 none .. 5 space
    // The baud rate goes most significant byte first: 9600 is sent as 00 00 25 80.
    return SendComPortCommand(kSetBaud,
                              {static_cast<std::uint8_t>(b >> 24), static_cast<std::uint8_t>(b >> 16),
                               static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b)},
                              error) ||
           SendComPortCommand(kSetDataSize, {static_cast<std::uint8_t>(dataBits)}, error) ||
           SendComPortCommand(kSetParity, {parityCode}, error) ||
           SendComPortCommand(kSetStopSize, {static_cast<std::uint8_t>(stop)}, error);
}

bool TNetLine::SetModemLine(bool dtr, bool on, std::string& error) {
    if (!addr_.Telnet || fd_ < 0) return false;
    // DTR uses 8 to switch on and 9 to switch off; the other line uses 11 and 12.
    const std::uint8_t code = dtr ? (on ? 8 : 9) : (on ? 11 : 12);
    return SendComPortCommand(kSetControl, {code}, error);
}

// Makes one poll with zero timeout. It reports true only for hangup, error, peer shutdown or an
// invalid descriptor; readable data alone gives false.
bool TNetLine::PeerGone() const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) return true;
    return false;
}

}  // namespace netline
