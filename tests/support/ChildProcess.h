#pragma once
// Runs a program of the build (olmar-cli) with its output captured: to the end, or
// watched while it runs (and interrupted). Its standard input is empty, so a prompt
// fails the run instead of waiting for the terminal of whoever runs the tests. The
// output is read on a thread of its own from the start, so programs run side by side
// never stall on a full pipe, whichever of them the test waits for first.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

class ChildProcess {
public:
    struct Result {
        int Status = -1;  // exit status, -1 when killed by a signal
        std::string Out;
        std::string Err;
    };
    // Changes to the test's environment for the child: a value sets the variable,
    // nullopt removes it.
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

    ChildProcess(const std::string& program, std::vector<std::string> args, const Environment& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits until `text` shows on stderr (true) or the program ends or the time is up (false).
    bool WaitForErr(const std::string& text, int timeoutMs = 30000);
    // Waits for the end of the program.
    Result Finish();

    // Runs to the end.
    static Result Run(const std::string& program, std::vector<std::string> args, const Environment& env = {}) {
        return ChildProcess(program, std::move(args), env).Finish();
    }

private:
    void Read(int out, int err);
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;  // both pipes at their end
    std::atomic<bool> abandoned_{false};
    Result result_;
};
