// The two protocol logs beside the program: "log.txt" (session steps) and
// "logCOM.txt" (bytes). Written only when Logging is on; each line opens, appends
// and closes the file so that nothing is lost when the program dies mid-session.
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "link/LinkInternal.h"
#include "link/ProtocolTrace.h"

#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/ProgramHome.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace linkdetail {

std::string HexList(const std::uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 0x0F];
    }
    return s;
}

std::uint16_t ConfiguredDelay() { return Configuration ? Configuration->Delay : 6000; }

bool LoggingOn() { return Configuration && Configuration->Logging; }

}  // namespace linkdetail

namespace {
// The logs show meter identifiers and session keys: readable by their owner only,
// also when an older program left them open to others.
void AppendText(const char* fileName, const std::string& text) {
    const std::string path = ProgramHome() + fileName;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;  // a log that cannot be written must not stop the exchange
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) (void)::fchmod(fd, st.st_mode & 0700);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    ::close(fd);
}

void AppendLine(const char* fileName, const std::string& line) { AppendText(fileName, line + "\r\n"); }
}  // namespace

namespace linktrace {

std::string ComLogTimeLine(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s %02d.%02d.%04d %02d:%02d:%02d.%03d", kComLogTimeMark, local.tm_mday,
                  local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return text;
}

std::string ProgramComLogPath() { return ProgramHome() + "logCOM.txt"; }

}  // namespace linktrace

void TCounterSeance::WriteLog(const std::string& line) const {
    if (linkdetail::LoggingOn()) AppendLine("log.txt", line);
}

void TCounterSeance::WriteComLog(const std::string& line) const {
    if (!linkdetail::LoggingOn()) return;
    // Each line gets the time it was written on a line of its own before it, so that
    // a trace can tell how long a reply took and which reply came late; a run of
    // bytes skipped while hunting for a frame shares the time of its first byte.
    static std::mutex mutex;
    static bool lastWasHunt = false;
    const bool hunt = line.rfind(linktrace::kComLogHuntMark, 0) == 0;
    std::lock_guard lock(mutex);
    std::string text;
    if (!(hunt && lastWasHunt)) text = linktrace::ComLogTimeLine(std::chrono::system_clock::now()) + "\r\n";
    text += line + "\r\n";
    lastWasHunt = hunt;
    AppendText("logCOM.txt", text);
}

void WritePortLog(const std::string& line) {
    if (linkdetail::LoggingOn()) AppendLine("log.txt", line);
    std::fprintf(stderr, "%s\n", line.c_str());
}
