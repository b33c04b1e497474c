// Throughput of the meter link against the simulator paced like a real line:
// 200 records of 255 bytes, timed against what the same bytes need on the wire,
// through a pseudo-terminal and through a raw TCP serial server on loopback.
//
// wire_ratio = elapsed / (bytes both ways × 10 bit times); wire_ratio_p50 is the same
// for the median exchange, which a busy machine (a process that loses its CPU for a
// few milliseconds now and then) moves far less. Beside them, per exchange
// (microseconds unless named otherwise), where the time beyond the wire goes:
//   settle_us      the check for late replies before a request
//   pause_us       the quiet pause before a request (1 ms by the protocol)
//   write_us       handing the request to the line
//   first_late_us  request written -> first reply byte, beyond the line's own
//                  (request bytes + one reply byte on the wire)
//   reply_late_us  first -> last reply byte, beyond the rest of the reply's wire time
//   other_us       everything else (decoding, the caller's loop)
//   reads, writes, polls, wakeups   system calls of the port per exchange
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "link/LinkStats.h"
#include "shell/JobContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRecords = 200;
constexpr int kRecordSize = 255;
constexpr int kArea = 60;

// The short run of the test command (OLMAR_BENCH_SHORT set) reads a tenth of the
// records at the slow speeds, where 200 take almost a minute; figures come from a
// full run.
int RecordsToRead(int baud) {
    const char* brief = std::getenv("OLMAR_BENCH_SHORT");
    return baud < 115200 && brief && *brief ? kRecords / 10 : kRecords;
}

// metersim on a pty (or listening on a loopback TCP port), fed through a pipe on
// stdin so it ends with us.
class Simulator {
public:
    Simulator(int baud, bool tcp) {
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]); close(in[1]); close(out[0]); close(out[1]);
            const std::string baudText = std::to_string(baud);
            const std::string area = std::to_string(kArea) + ":" + std::to_string(kRecordSize) + ":" +
                                     std::to_string(kRecords);
            // Version 4 never packs, so every record crosses the line in full.
            if (tcp)
                execl(METERSIM_PATH, METERSIM_PATH, "--version", "4", "--baud", baudText.c_str(), "--area",
                      area.c_str(), "--stdin-control", "--tcp", "0", static_cast<char*>(nullptr));
            else
                execl(METERSIM_PATH, METERSIM_PATH, "--version", "4", "--baud", baudText.c_str(), "--area",
                      area.c_str(), "--stdin-control", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toSim_ = in[1];
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        if (line.rfind("PORT ", 0) == 0) port_ = line.substr(5);
    }
    ~Simulator() {
        if (toSim_ >= 0) close(toSim_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int toSim_ = -1;
    std::string port_;
};

double Us(std::chrono::nanoseconds t) { return std::chrono::duration<double, std::micro>(t).count(); }

void Throughput(benchmark::State& state, bool tcp) {
    const int baud = static_cast<int>(state.range(0));
    const int records = RecordsToRead(baud);
    Simulator sim(baud, tcp);
    if (sim.Port().empty()) {
        state.SkipWithError("metersim did not start");
        return;
    }
    TComPort port(sim.Port(), 1024, 1024);
    if (!port.Opened || port.Configure(baud, 8, TComPort::Parity::None, TComPort::StopBits::One)) {
        state.SkipWithError(port.ErrorText.c_str());
        return;
    }
    TCounterSeance seance;
    seance.Port = &port;
    seance.VersionID = 4;
    seance.ZNumber = 12345678;
    seance.ResetAllSessions();
    port.Purge();
    if (!seance.OpenSeance()) {
        state.SkipWithError(seance.ErrorText.c_str());
        return;
    }

    std::vector<std::uint8_t> buffer(kFrameBufferSize);
    double elapsed = 0;
    double wire = 0;
    std::uint64_t sent = 0, received = 0;
    TLinkStats total;
    std::vector<double> ratios;
    for (auto _ : state) {
        const std::uint64_t sentBefore = seance.BytesSent, receivedBefore = seance.BytesReceived;
        LinkStats() = TLinkStats{};
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < records; ++i) {
            const std::uint64_t bytesBefore = seance.BytesSent + seance.BytesReceived;
            const auto from = std::chrono::steady_clock::now();
            if (seance.ReadBlock(kArea, i, buffer.data()) != kRecordSize) {
                state.SkipWithError(("record " + std::to_string(i) + ": " + seance.ErrorText).c_str());
                return;
            }
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
            const double onWire = static_cast<double>(seance.BytesSent + seance.BytesReceived - bytesBefore) * 10.0 / baud;
            ratios.push_back(took / onWire);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const TLinkStats& s = LinkStats();
        total.Requests += s.Requests;
        total.ReadCalls += s.ReadCalls;
        total.WriteCalls += s.WriteCalls;
        total.PollCalls += s.PollCalls;
        total.PollWakeups += s.PollWakeups;
        total.InSettle += s.InSettle;
        total.InPause += s.InPause;
        total.InWrite += s.InWrite;
        total.ToFirstByte += s.ToFirstByte;
        total.InReply += s.InReply;
        const std::uint64_t bytes = seance.BytesSent - sentBefore + seance.BytesReceived - receivedBefore;
        sent += seance.BytesSent - sentBefore;
        received += seance.BytesReceived - receivedBefore;
        state.SetIterationTime(seconds);
        elapsed += seconds;
        wire += static_cast<double>(bytes) * 10.0 / baud;
        state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(records) * kRecordSize);
    }
    seance.CloseSeance();
    state.counters["wire_ratio"] = wire > 0 ? elapsed / wire : 0;
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
        state.counters["wire_ratio_p50"] = ratios[ratios.size() / 2];
    }
    if (total.Requests == 0) return;
    const double n = static_cast<double>(total.Requests);
    const double byteUs = 10.0 * 1e6 / baud;
    const double request = static_cast<double>(sent) / n, reply = static_cast<double>(received) / n;
    const double settle = Us(total.InSettle) / n, pause = Us(total.InPause) / n, write = Us(total.InWrite) / n;
    const double first = Us(total.ToFirstByte) / n, body = Us(total.InReply) / n;
    state.counters["settle_us"] = settle;
    state.counters["pause_us"] = pause;
    state.counters["write_us"] = write;
    state.counters["first_late_us"] = first - (request + 1) * byteUs;
    state.counters["reply_late_us"] = body - (reply - 1) * byteUs;
    state.counters["other_us"] = elapsed * 1e6 / n - settle - pause - write - first - body;
    state.counters["reads"] = static_cast<double>(total.ReadCalls) / n;
    state.counters["writes"] = static_cast<double>(total.WriteCalls) / n;
    state.counters["polls"] = static_cast<double>(total.PollCalls) / n;
    state.counters["wakeups"] = static_cast<double>(total.PollWakeups) / n;
}

void LinkThroughput(benchmark::State& state) { Throughput(state, false); }
// The same meter behind a raw serial server on loopback (tcp://127.0.0.1:PORT).
void LinkThroughputTcp(benchmark::State& state) { Throughput(state, true); }

}  // namespace

BENCHMARK(LinkThroughput)->Arg(115200)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LinkThroughput)->Arg(9600)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LinkThroughputTcp)->Arg(115200)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LinkThroughputTcp)->Arg(9600)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
