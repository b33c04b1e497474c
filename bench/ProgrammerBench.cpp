// Harvest of the largest file a handheld programmer holds: the data file of a
// version-36 meter whose load-profile ring is read whole (17520 records), fetched
// from progsim paced at 115200 baud and timed against the wire time of its bytes
// (wire_ratio), then decoded and queued for the background writer as the read job
// does (decode_share: that step's part of the whole harvest time).
#include "db/DataBaseModule.h"
#include "db/ValueStore.h"
#include "link/ComPort.h"
#include "programmer/OptoProgSeance.h"
#include "shell/JobContext.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kMeterZ = 3600001;
constexpr int kBaud = 115200;

// The short run of the test command (OLMAR_BENCH_SHORT set) paces the device ten times
// faster: the whole ring is almost three minutes of wire at 115200 baud, and the device
// always sends the whole ring. Figures come from a full run.
int PacedBaud() {
    const char* brief = std::getenv("OLMAR_BENCH_SHORT");
    return brief && *brief ? kBaud * 10 : kBaud;
}

// progsim on a pty with its control channel on a pipe, so it ends with us.
class Device {
public:
    Device() {
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]); close(in[1]); close(out[0]); close(out[1]);
            const std::string meter = std::to_string(kMeterZ) + ":36";
            const std::string baud = std::to_string(PacedBaud());
            execl(PROGSIM_PATH, PROGSIM_PATH, "--generation", "1", "--memory", "8000000", "--meter", meter.c_str(),
                  "--baud", baud.c_str(), "--stdin-control", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toSim_ = in[1];
        fromSim_ = out[0];
        const std::string line = ReadLine();
        if (line.rfind("PORT ", 0) == 0) port_ = line.substr(5);
    }
    ~Device() {
        if (toSim_ >= 0) close(toSim_);
        if (fromSim_ >= 0) close(fromSim_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Port() const { return port_; }
    std::string Control(const std::string& line) {
        const std::string text = line + "\n";
        if (write(toSim_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
        return ReadLine();
    }

private:
    std::string ReadLine() {
        std::string line;
        char c = 0;
        while (read(fromSim_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    pid_t pid_ = -1;
    int toSim_ = -1;
    int fromSim_ = -1;
    std::string port_;
};

void ProgrammerHarvest(benchmark::State& state) {
    Device device;
    if (device.Port().empty()) {
        state.SkipWithError("progsim did not start");
        return;
    }
    char pattern[] = "/tmp/olmar-bench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        auto module = std::make_unique<TDataBaseModule>(std::string(dir) + "/Database");
        if (!module->CheckTables()) {
            state.SkipWithError(module->LastError().c_str());
            return;
        }
        module->CreateValueTable(1);
        StartWriteThread(module->FilePath());
        TComPort port(device.Port(), 1024, 1024);
        JobContext job;
        TOptoProgrammerSeance seance(&port);
        seance.SetupPauseMs = 0;
        seance.SetupPort();
        // The desk loads the device with one meter whose whole ring is to be read.
        const auto record = AutobatRecord(kMeterZ, 0);
        seance.TxFileBuf.assign(record.begin(), record.end());
        seance.FileName = "AUTOBAT";
        if (seance.ReadFactoryNumber() != kProgOk || seance.SendFile() != kProgOk) {
            state.SkipWithError("the device was not loaded");
            return;
        }
        seance.TxFileBuf = {6, 0, 0, 14, 0x44, 0x70};
        seance.FileName = MeterFileName(kMeterZ, "SYR");
        seance.SendFile();
        device.Control("field-round");

        double elapsed = 0, wire = 0, decode = 0;
        std::size_t fileSize = 0;
        for (auto _ : state) {
            const std::uint64_t before = seance.BytesSent + seance.BytesReceived;
            const auto start = std::chrono::steady_clock::now();
            seance.FileName = MeterFileName(kMeterZ, "RED");
            if (seance.ReadFile() != kProgOk) {
                state.SkipWithError("the data file was not read");
                break;
            }
            const auto read = std::chrono::steady_clock::now();
            TCounterTask& task = seance.CurrentCounter;
            task.CounterID = 1;
            task.VersionID = 36;
            task.ReceiveFiles = {6, 14};
            task.LoadReceiveData(module->Db());
            if (!task.ReadData(seance.RxFileBuf, job)) {
                state.SkipWithError(("the data file did not decode: " + task.ErrorText).c_str());
                break;
            }
            const auto done = std::chrono::steady_clock::now();
            const double readSeconds = std::chrono::duration<double>(read - start).count();
            const double decodeSeconds = std::chrono::duration<double>(done - read).count();
            state.SetIterationTime(readSeconds + decodeSeconds);
            elapsed += readSeconds;
            decode += decodeSeconds;
            wire += static_cast<double>(seance.BytesSent + seance.BytesReceived - before) * 10.0 / PacedBaud();
            fileSize = seance.RxFileBuf.size();
            state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(fileSize));
            state.counters["values"] = static_cast<double>(task.QueuedValues);
        }
        seance.RestorePort();
        StopWriteThread(false);
        state.counters["wire_ratio"] = wire > 0 ? elapsed / wire : 0;
        state.counters["decode_share"] = elapsed + decode > 0 ? decode / (elapsed + decode) : 0;
        state.counters["file_bytes"] = static_cast<double>(fileSize);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(ProgrammerHarvest)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
