// The two protocol logs beside the program: "log.txt" (session steps) and
// "logCOM.txt" (bytes). Written only when Logging is on; each line opens, appends
// and closes the file so that nothing is lost when the program dies mid-session.
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "link/LinkInternal.h"

#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/ProgramHome.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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
void AppendLine(const char* fileName, const std::string& line) {
    const std::string path = ProgramHome() + fileName;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;  // a log that cannot be written must not stop the exchange
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) (void)::fchmod(fd, st.st_mode & 0700);
    const std::string text = line + "\r\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    ::close(fd);
}
}  // namespace

void TCounterSeance::WriteLog(const std::string& line) const {
    if (linkdetail::LoggingOn()) AppendLine("log.txt", line);
}

void TCounterSeance::WriteComLog(const std::string& line) const {
    if (linkdetail::LoggingOn()) AppendLine("logCOM.txt", line);
}

void WritePortLog(const std::string& line) {
    if (linkdetail::LoggingOn()) AppendLine("log.txt", line);
    std::fprintf(stderr, "%s\n", line.c_str());
}
