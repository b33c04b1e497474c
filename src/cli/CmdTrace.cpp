// trace: the byte log of the meter link decoded frame by frame; no login, no database.
#include "Cli.h"
#include "Tsv.h"

#include "link/ProtocolTrace.h"

#include <iostream>

namespace {
using namespace cli;

const char* const kHelp =
    "olmar-cli trace [ФАЙЛ] [--errors] [--command КОД]\n"
    "  Разбирает журнал байтов обмена со счетчиком (logCOM.txt; без ФАЙЛА — журнал самой\n"
    "  программы в ее домашней папке) и выводит по строке на каждый кадр: строка журнала,\n"
    "  время, направление, код и название команды, длина данных, поля команды, сходится ли\n"
    "  контрольная сумма (да, нет, скрыта — для кадра со скрытыми байтами пароля, ? — если\n"
    "  ключа сеанса нет в журнале), для ответа — миллисекунды от запроса, и замечание к строке:\n"
    "  мусор, кадр не принят, нет ответа, ответ запоздал, ошибка счетчика, чужой ответ (не\n"
    "  подходит к запросу), строка не разобрана. Байты пароля не выводятся никогда. Сводка\n"
    "  выводится в stderr.\n"
    "  --errors        только строки с замечаниями.\n"
    "  --command КОД   только кадры запросов с этим кодом команды (и ответы на них).\n"
    "  Код завершения 0 (и когда найдены замечания), 1, если файл не удается прочитать.";

int Run(Context& ctx) {
    const bool errorsOnly = TakeFlag(ctx.Args, "--errors");
    linktrace::TTraceFilter filter;
    filter.FaultsOnly = errorsOnly;
    // The grammar limits the code to 0–255 before this line is reached, and stoi then turns it
    // into the filter's command.
    if (const auto code = TakeOption(ctx.Args, "--command")) filter.Command = std::stoi(*code);
    // The default path is the program's own link log; a single positional argument replaces it.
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
    // The header line uses the column keys, and each row then prints its cells in the same order.
    for (std::size_t i = 0; i < columns.size(); ++i) std::cout << (i ? "\t" : "") << columns[i].Key;
    std::cout << "\n";
    for (const linktrace::TTraceRow& row : trace->Rows) {
        // Rows that fail the filter, either not a fault under `--errors` or a different command
        // under `--command`, are skipped. The summary is still computed from the whole trace.
        if (!linktrace::RowPasses(row, filter)) continue;
        const std::vector<std::string> cells = linktrace::TraceCells(row);
        for (std::size_t i = 0; i < cells.size(); ++i) std::cout << (i ? "\t" : "") << TsvField(cells[i]);
        std::cout << "\n";
    }
    // stdout is flushed before the summary is written to stderr, so the summary comes after the
    // table when both go to one terminal.
    std::cout.flush();
    std::cerr << linktrace::TraceSummary(*trace) << "\n";
    return kOk;
}
}  // namespace

OLMAR_CLI_COMMAND({"trace", "разобрать журнал байтов обмена со счетчиком по кадрам", kHelp, false, false, Run, {},
                   {{Variant{{},
                             {{"--errors", {}, true},
                              {"--command", form::Integer(0, 255, "Неверный код команды")}},
                             0,
                             1,
                             "файл журнала"}}}});
