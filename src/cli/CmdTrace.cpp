// trace: the byte log of the meter link decoded frame by frame; no login, no database.
#include "Cli.h"
#include "Tsv.h"

#include "link/ProtocolTrace.h"

#include <iostream>

namespace {
using namespace cli;

const char* const kHelp =
    "olmar-cli trace [FILE] [--errors] [--command CODE]\n"
    "  Decodes a byte log of the meter link (logCOM.txt; without FILE the program's own, in its\n"
    "  home) and prints one line per frame: log line, time, direction, command code and name,\n"
    "  data length, the fields the command carries, whether the checksum holds (да, нет,\n"
    "  скрыта for a frame with hidden password bytes, ? when the session key is not in the\n"
    "  log), milliseconds since the request for a reply, and the fault the line shows:\n"
    "  garbage, a frame not taken in, a lost reply, a late reply, an error reply, a reply\n"
    "  that does not fit its request, a log line that cannot be read. Password bytes are\n"
    "  never printed. A summary goes to stderr.\n"
    "  --errors        only the lines with a fault.\n"
    "  --command CODE  only the frames of requests with this command code (and their replies).\n"
    "  Exit status 0 (also when faults were found), 1 when the file cannot be read.";

int Run(Context& ctx) {
    const bool errorsOnly = TakeFlag(ctx.Args, "--errors");
    linktrace::TTraceFilter filter;
    filter.FaultsOnly = errorsOnly;
    if (const auto code = TakeOption(ctx.Args, "--command")) filter.Command = std::stoi(*code);
    std::string path = linktrace::ProgramComLogPath();
    if (!ctx.Args.empty()) {
        path = ctx.Args.front();
        ctx.Args.erase(ctx.Args.begin());
    }
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    std::string error;
    const auto trace = linktrace::ReadComLog(path, error);
    if (!trace) return Fail(kFailed, error);

    const auto& columns = linktrace::TraceColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) std::cout << (i ? "\t" : "") << columns[i].Key;
    std::cout << "\n";
    for (const linktrace::TTraceRow& row : trace->Rows) {
        if (!linktrace::RowPasses(row, filter)) continue;
        const std::vector<std::string> cells = linktrace::TraceCells(row);
        for (std::size_t i = 0; i < cells.size(); ++i) std::cout << (i ? "\t" : "") << TsvField(cells[i]);
        std::cout << "\n";
    }
    std::cout.flush();
    std::cerr << linktrace::TraceSummary(*trace) << "\n";
    return kOk;
}
}  // namespace

OLMAR_CLI_COMMAND({"trace", "decode the byte log of the meter link frame by frame", kHelp, false, false, Run, {},
                   {{Variant{{},
                             {{"--errors", {}, true},
                              {"--command", form::Integer(0, 255, "Неверный код команды")}},
                             0,
                             1,
                             "файл журнала"}}}});
