#include "Line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

bool Line::Open(const std::string& linkPath) {
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        diag_.Warn("cannot open a pseudo-terminal: %s", std::strerror(errno));
        return false;
    }
    path_ = name;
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

void Line::Close() {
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

void Line::EnableControl() {
    control_ = true;
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
}

bool Line::Wait(int timeoutMs) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {0, POLLIN, 0}};
    const int r = poll(fds, control_ ? 2 : 1, timeoutMs);
    ptyEvents_ = r > 0 ? fds[0].revents : 0;
    controlEvents_ = r > 0 && control_ ? fds[1].revents : 0;
    if (r < 0 && errno != EINTR) {
        diag_.Warn("poll: %s", std::strerror(errno));
        return false;
    }
    return true;
}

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

void Line::ReadPty(const std::function<void(const std::uint8_t*, std::size_t)>& onBytes) {
    if (!(ptyEvents_ & POLLIN)) return;
    std::uint8_t buf[4096];
    for (;;) {
        const ssize_t got = read(master_, buf, sizeof buf);
        if (got <= 0) break;
        onBytes(buf, static_cast<std::size_t>(got));
    }
}

bool Line::WriteAll(const std::uint8_t* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = write(master_, data + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) {
            diag_.Warn("write to the pty: %s", std::strerror(errno));
            return false;
        }
        pollfd p{master_, POLLOUT, 0};
        if (poll(&p, 1, 2000) == 0) {
            diag_.Warn("nobody reads the pty: %zu reply bytes dropped", n - done);
            return false;
        }
        if (StopRequested()) return false;
    }
    return true;
}

void Line::SendPaced(const std::vector<std::uint8_t>& bytes, int baud) {
    if (baud <= 0) {
        WriteAll(bytes.data(), bytes.size());
        return;
    }
    // Byte i is complete on the line 10 bit times after it started; hand it over then.
    const std::int64_t start = NowUs();
    std::size_t i = 0;
    while (i < bytes.size() && !StopRequested()) {
        const std::int64_t now = NowUs();
        std::size_t j = i;
        while (j < bytes.size() && start + static_cast<std::int64_t>(j + 1) * 10000000 / baud <= now) ++j;
        if (j > i) {
            if (!WriteAll(bytes.data() + i, j - i)) return;
            i = j;
            continue;
        }
        std::int64_t due = start + static_cast<std::int64_t>(i + 1) * 10000000 / baud;
        if (due - now < minPaceStepUs_) due = now + minPaceStepUs_;
        SleepUntil(due);
    }
}

void Line::SendSplit(const std::vector<std::uint8_t>& bytes, int pauseMs, int parts, int baud) {
    if (pauseMs < 0 || bytes.size() <= 1) {
        SendPaced(bytes, baud);
        return;
    }
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(parts), bytes.size());
    std::size_t start = 0;
    for (std::size_t k = 0; k < n && !StopRequested(); ++k) {
        const std::size_t end = bytes.size() * (k + 1) / n;
        if (k > 0) SleepUntil(NowUs() + std::int64_t{pauseMs} * 1000);
        SendPaced(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(end)),
                  baud);
        start = end;
    }
}

void ControlReply(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace sim
