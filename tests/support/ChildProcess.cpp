/*
 * Starts a program with standard input on /dev/null and its stdout and stderr on two pipes. From
 * construction on, a reader thread drains both pipes into result_ under mutex_ and signals
 * changed_ on every change. WaitForErr sleeps on changed_ until a text shows up or both pipes are
 * closed. Finish joins the reader, which ends only when both pipes close, and then reaps the exit
 * status. Calling Finish sets pid_ to -1, so the destructor kills and reaps only a child that was
 * never finished. It also sets abandoned_, so the reader gives up within one poll period.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The test's environment with `changes` applied, as "NAME=VALUE" strings.
std::vector<std::string> ChildEnvironment(const ChildProcess::Environment& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const auto& change : changes) changed = changed || change.first == name;
        if (!changed) env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, std::vector<std::string> args, const Environment& env) {
    int out[2], err[2];
    // O_CLOEXEC keeps the pipe ends out of the child. The dup2 copies onto 1 and 2 do not carry
    // the flag, so only those survive the exec.
    if (pipe2(out, O_CLOEXEC) != 0) {
        // Without pipes no thread is started and pid_ stays -1, so Finish returns Status -1 with
        // empty output.
        closed_ = true;
        return;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        closed_ = true;
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // argv needs non-const char pointers, so the path is copied; it also serves as argv[0].
    std::string name = program;
    std::vector<char*> argv{name.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // envStore must outlive posix_spawn, because envp points into its strings.
    std::vector<std::string> envStore = ChildEnvironment(env);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent must close its write ends, or the reader would never see end-of-file once the
    // child exits.
    close(out[1]);
    close(err[1]);
    reader_ = std::thread([this, o = out[0], e = err[0]] { Read(o, e); });
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // What is still unread no longer matters, and a descendant of the program may
    // hold the pipes open.
    abandoned_ = true;
    if (reader_.joinable()) reader_.join();
}

bool ChildProcess::WaitForErr(const std::string& text, int timeoutMs) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return closed_ || result_.Err.find(text) != std::string::npos; });
    return result_.Err.find(text) != std::string::npos;
}

ChildProcess::Result ChildProcess::Finish() {
    // Joining first guarantees all output is in result_ before the status is read; no lock is
    // needed once the thread has ended.
    if (reader_.joinable()) reader_.join();
    int status = 0;
    // Death by a signal, or a failed waitpid, leaves Status at -1.
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) result_.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return result_;
}

// Reads both pipes until both are closed, i.e. the program (and whatever inherited
// them) has ended, or the destructor gives up on them.
void ChildProcess::Read(int out, int err) {
    int fds[2] = {out, err};
    char buf[4096];
    // abandoned_ is checked on each pass, and the 100 ms poll timeout bounds how long the
    // destructor waits for the join.
    while ((fds[0] >= 0 || fds[1] >= 0) && !abandoned_) {
        pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (poll(p, 2, 100) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a read, so a closed pipe yields 0 or an error and
            // is then closed below.
            if (fds[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard lock(mutex_);
            if (n > 0) {
                (i == 0 ? result_.Out : result_.Err).append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i]);
                fds[i] = -1;
            }
            changed_.notify_all();
        }
    }
    for (int fd : fds)
        if (fd >= 0) close(fd);
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}
