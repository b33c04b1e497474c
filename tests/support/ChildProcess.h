#pragma once
// Runs a program of the build (olmar-cli) with its output captured, for tests that
// need to watch it while it runs (and interrupt it).
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    struct Result {
        int Status = -1;  // exit status, -1 when killed by a signal
        std::string Out;
        std::string Err;
    };
    ChildProcess(const std::string& program, std::vector<std::string> args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Reads the output until `text` shows on stderr (true) or the program ends (false).
    bool WaitForErr(const std::string& text, int timeoutMs = 30000);
    Result Finish();

    // Runs to the end.
    static Result Run(const std::string& program, std::vector<std::string> args) {
        return ChildProcess(program, std::move(args)).Finish();
    }

private:
    bool Pump(int timeoutMs);
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    Result result_;
};
