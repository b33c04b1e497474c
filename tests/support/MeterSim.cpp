/*
 * Starts a simulator as a child process and talks to it through two pipes: control lines go to its
 * standard input, and one-line answers come back on its standard output, while standard error goes
 * to a log file in a private temporary folder. The constructor needs the first answer to be "PORT
 * <device>". After that, Control writes one line and ReadLine returns one line, with any bytes
 * past the newline kept in pending_ for the next call. ReadState reads the state file into
 * MeterSimState. Stop ends the child, and the destructor calls Stop and then removes the folder.
 */
#include "support/MeterSim.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Splits on whitespace, and each token must be exactly two hex digits: "0A FF" gives {0x0A, 0xFF},
// but "0AFF" throws.
std::vector<std::uint8_t> ParseHexBytes(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
        if (tok.size() != 2) throw std::runtime_error("metersim state: bad hex byte '" + tok + "'");
        out.push_back(static_cast<std::uint8_t>(std::stoul(tok, nullptr, 16)));
    }
    return out;
}

// Uses the steady clock, so a change of the wall clock during a test cannot shorten or stretch a
// time-out.
std::int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// Each line is a key followed by the rest of the line, and anything after '#' is dropped. For
// example, "area 2 0A FF" fills Areas[2], "record 3 1 01 02" fills Records[{3,1}], and "password
// 1234" becomes Items["password"] = "1234". A repeated key keeps its last value.
MeterSimState MeterSimState::Parse(const std::string& text) {
    MeterSimState s;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ls(line);
        std::string key;
        // Blank lines and lines that held only a comment have no key and are skipped.
        if (!(ls >> key)) continue;
        std::string rest;
        std::getline(ls, rest);
        const auto b = rest.find_first_not_of(' ');
        rest = b == std::string::npos ? std::string() : rest.substr(b);
        if (key == "area") {
            std::istringstream rs(rest);
            int n;
            rs >> n;
            std::string hex;
            std::getline(rs, hex);
            s.Areas[n] = ParseHexBytes(hex);
        } else if (key == "record") {
            std::istringstream rs(rest);
            int n, i;
            rs >> n >> i;
            std::string hex;
            std::getline(rs, hex);
            s.Records[{n, i}] = ParseHexBytes(hex);
        } else {
            s.Items[key] = rest;
        }
    }
    return s;
}

// The whole file is read into memory and parsed in one pass.
MeterSimState MeterSimState::Load(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("metersim state file missing: " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return Parse(ss.str());
}

const std::vector<std::uint8_t>& MeterSimState::Area(int area) const {
    auto it = Areas.find(area);
    if (it == Areas.end()) throw std::runtime_error("metersim state has no area " + std::to_string(area));
    return it->second;
}

const std::vector<std::uint8_t>& MeterSimState::Record(int area, int index) const {
    auto it = Records.find({area, index});
    if (it == Records.end())
        throw std::runtime_error("metersim state has no record " + std::to_string(index) + " of area " + std::to_string(area));
    return it->second;
}

std::optional<std::string> MeterSimState::Item(const std::string& key) const {
    auto it = Items.find(key);
    if (it == Items.end()) return std::nullopt;
    return it->second;
}

// std::stoll throws when the item does not start with a number.
std::int64_t MeterSimState::Number(const std::string& key) const {
    auto v = Item(key);
    if (!v) throw std::runtime_error("metersim state has no " + key);
    return std::stoll(*v);
}

std::vector<std::uint8_t> MeterSimState::Bytes(const std::string& key) const {
    auto v = Item(key);
    if (!v) throw std::runtime_error("metersim state has no " + key);
    return ParseHexBytes(*v);
}

MeterSim::MeterSim(std::vector<std::string> args, int startTimeoutMs)
    : MeterSim(METERSIM_PATH, std::move(args), startTimeoutMs) {}

MeterSim::MeterSim(const std::string& executable, std::vector<std::string> args, int startTimeoutMs) {
    // A write to a dead simulator then fails with an error instead of raising the signal.
    std::signal(SIGPIPE, SIG_IGN);  // a simulator that died must fail the test, not kill it
    // mkdtemp replaces the XXXXXX in place, so the folder name is unique for this run.
    std::string tmpl = (std::filesystem::temp_directory_path() / "metersim-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    logPath_ = dir_ + "/metersim.log";
    bool hasState = false;
    // Both "--state path" and "--state=path" are recognised, and the last one given wins.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--state" && i + 1 < args.size()) {
            hasState = true;
            statePath_ = args[i + 1];
        } else if (args[i].rfind("--state=", 0) == 0) {
            hasState = true;
            statePath_ = args[i].substr(8);
        }
    }
    if (!hasState) {
        // The default state file lives in dir_, so the destructor removes it along with the log.
        statePath_ = dir_ + "/meter.state";
        args.push_back("--state");
        args.push_back(statePath_);
    }
    args.push_back("--stdin-control");
    // Any non-empty value other than "0" turns on logging.
    if (const char* l = std::getenv("METERSIM_LOG"); l && *l && std::string(l) != "0") args.push_back("--log");

    // argvStore owns the strings that argv points into, and it is built before fork so the child
    // has nothing to build between fork and execv.
    std::vector<std::string> argvStore;
    argvStore.push_back(executable);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    // O_CLOEXEC keeps these ends out of other children. dup2 in the child gives descriptors 0 and
    // 1 without that flag, so they do survive execv.
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    const int logFd = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // When the log file could not be opened, the child keeps the test's standard error.
        if (logFd >= 0) dup2(logFd, 2);
        // Nothing else of the test process goes along: an inherited port descriptor
        // would keep its lock alive after the test closed it.
        const long maxFd = sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (maxFd > 0 && maxFd < 65536 ? maxFd : 65536); ++fd) close(fd);
        execv(argv[0], argv.data());
        // If execv fails, the child exits at once. The parent then reads end of output, and the
        // PORT check below throws with the log attached.
        _exit(127);
    }
    // The parent must close the child's ends. While the parent still held out[1], a read would
    // never see end of output after the child died.
    close(in[0]);
    close(out[1]);
    if (logFd >= 0) close(logFd);
    if (pid_ < 0) {
        close(in[1]);
        close(out[0]);
        throw std::runtime_error("fork failed");
    }
    toSim_ = in[1];
    fromSim_ = out[0];
    // The simulator's first line names the pty device, for example "PORT /dev/pts/7", and port_
    // keeps what follows the five-character prefix.
    const std::string line = ReadLine(startTimeoutMs);
    if (line.rfind("PORT ", 0) != 0) {
        // Stop is called before throwing so that a failed start leaves no child process behind.
        Stop(1000);
        throw std::runtime_error("metersim did not start (" + line + "): " + Log());
    }
    port_ = line.substr(5);
}

MeterSim::~MeterSim() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// Checks without blocking. Once the child has been reaped, its exit status is kept (-1 after a
// signal) and pid_ becomes -1, so later calls return false.
bool MeterSim::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return false;
    }
    return true;
}

// The time-out covers the whole call, not each poll. On time-out or end of output it returns a
// text in parentheses instead of throwing, so callers see an answer that is neither OK nor ERR.
std::string MeterSim::ReadLine(int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        const std::int64_t left = timeoutMs - ElapsedMs(start);
        if (left <= 0 || fromSim_ < 0) return "(no answer from metersim)";
        pollfd p{fromSim_, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        // A zero return or any other poll error also loops back and recomputes the time left, so
        // those cases end only by time-out.
        if (r <= 0) continue;
        char buf[512];
        const ssize_t n = read(fromSim_, buf, sizeof buf);
        if (n <= 0) return "(metersim closed its output)";
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string MeterSim::Control(const std::string& line, int timeoutMs) {
    if (toSim_ < 0) return "ERR metersim is not running";
    const std::string msg = line + "\n";
    // A short write counts the same as a failed one.
    if (write(toSim_, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) return "ERR metersim is not running";
    return ReadLine(timeoutMs);
}

void MeterSim::AddFault(const std::string& faultText) {
    const std::string r = Control("fault " + faultText);
    // Only an answer starting with "OK" is accepted.
    if (r.rfind("OK", 0) != 0) throw std::runtime_error("metersim refused fault '" + faultText + "': " + r);
}

void MeterSim::ClearFaults() {
    const std::string r = Control("clear-faults");
    if (r.rfind("OK", 0) != 0) throw std::runtime_error("metersim: " + r);
}

MeterSimState MeterSim::ReadState() {
    // A running simulator is asked to save first, so the file matches its memory. A stopped one
    // already wrote the file when its input closed.
    if (Running()) {
        const std::string r = Control("save");
        if (r.rfind("OK", 0) != 0) throw std::runtime_error("metersim could not save its state: " + r);
    }
    return MeterSimState::Load(statePath_);
}

// A second call does nothing more and returns the status stored by the first.
int MeterSim::Stop(int timeoutMs) {
    if (toSim_ >= 0) {
        close(toSim_);  // end of input: the simulator saves and exits
        toSim_ = -1;
    }
    if (pid_ > 0) {
        // SIGTERM follows the closed input in case the simulator is blocked elsewhere.
        kill(pid_, SIGTERM);
        const auto start = std::chrono::steady_clock::now();
        int status = 0;
        for (;;) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            // Any error other than EINTR, such as the child having already been reaped, ends the
            // wait with -1.
            if (r < 0 && errno != EINTR) {
                exitStatus_ = -1;
                break;
            }
            if (ElapsedMs(start) > timeoutMs) {
                kill(pid_, SIGKILL);
                // A blocking wait after SIGKILL reaps the child, so no zombie is left behind.
                waitpid(pid_, &status, 0);
                exitStatus_ = -1;
                break;
            }
            // Checks every 2 ms until the child exits or the time-out passes.
            usleep(2000);
        }
        pid_ = -1;
    }
    if (fromSim_ >= 0) {
        close(fromSim_);
        fromSim_ = -1;
    }
    return exitStatus_;
}

std::string MeterSim::Log() const {
    std::ifstream in(logPath_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
