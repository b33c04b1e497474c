// The exchange trace: any protocol log decodes into rows, each row makes a full line
// of cells, a reply points only at a request row before it, a row is a fault exactly
// when it says which, and the counts agree with the rows.
//
// Input: the log's text.
#include "link/ProtocolTrace.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace linktrace;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TTrace trace = ParseComLog(text);
    std::size_t frames = 0, faults = 0;
    for (std::size_t i = 0; i < trace.Rows.size(); ++i) {
        const TTraceRow& row = trace.Rows[i];
        if (TraceCells(row).size() != TraceColumns().size()) __builtin_trap();
        if (row.AnswersRow != SIZE_MAX &&
            (row.AnswersRow >= i || trace.Rows[row.AnswersRow].Kind != TTraceKind::Request))
            __builtin_trap();
        if (row.IsFault() != !row.FaultText.empty()) __builtin_trap();
        frames += row.Kind == TTraceKind::Request || row.Kind == TTraceKind::Reply;
        faults += row.IsFault();
        (void)RowPasses(row, {row.RequestCommand, true});
    }
    if (frames != trace.Frames || faults != trace.FaultRows) __builtin_trap();
    (void)TraceCommands(trace);
    (void)TraceSummary(trace);
    return 0;
}
