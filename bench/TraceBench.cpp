// Decoding a byte log: an engineer opens a log that has grown over weeks of work
// with logging on, up to the part the trace reads whole.
#include "link/ProtocolTrace.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// One session as the program logs it: reset, open, a read with a 64-byte reply
// after a garbage byte, close.
std::string SessionLog() {
    std::string s =
        "Время 13.12.2026 01:44:02.100\r\nSend >>  7E 00 02 BC\r\n"
        "Время 13.12.2026 01:44:02.110\r\nSend >>  7E 08 03 00 BC 61 4E 00 00 00 00 EA\r\n"
        "Время 13.12.2026 01:44:02.180\r\nПолучен байт 0: \r\nПолучен байт 7E: \r\n"
        "Время 13.12.2026 01:44:02.190\r\nRecv <<  7E 08 04 02 11 22 33 44 00 00 02 84\r\n"
        "Время 13.12.2026 01:44:02.200\r\nSend >>  7E 03 06 0D 01 2C 11\r\n"
        "Время 13.12.2026 01:44:02.300\r\nRecv <<  7E 40 06";
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 64; ++i) {
        s += ' ';
        s += digits[(i >> 4) & 0xF];
        s += digits[i & 0xF];
    }
    s += " 11\r\nВремя 13.12.2026 01:44:02.400\r\nSend >>  7E 00 05 3F\r\nRecv <<  7E 00 05 3F\r\n";
    return s;
}

void DecodeLog(benchmark::State& state) {
    const std::string one = SessionLog();
    std::string log;
    while (log.size() < static_cast<std::size_t>(state.range(0))) log += one;
    for (auto _ : state) {
        const linktrace::TTrace t = linktrace::ParseComLog(log);
        benchmark::DoNotOptimize(t.Rows.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(DecodeLog)->Arg(1 << 20)->Arg(static_cast<std::int64_t>(linktrace::kMaxTraceBytes))->Unit(benchmark::kMillisecond);

}  // namespace
