// Workbook export of a large report: a year of half-hour load-profile points
// (17520 rows, 8 columns), built, saved and read back.
#include "export/GridExport.h"
#include "export/Workbook.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

// Builds one table: a header row and 17520 data rows of eight cells, where only the third cell
// varies, holding the row number.
TReport LargeReport() {
    TReport report;
    TReportTable t;
    t.TabCaption = "График нагрузки";
    t.Cells.push_back({"Дата", "Время", "P+", "P-", "Q+", "Q-", "Статус", "Примечание"});
    // 17520 is 365 days times 48 half hours.
    for (int r = 0; r < 17520; ++r)
        t.Cells.push_back({"01.02.2026", "12:30", std::to_string(r) + ",125", "0,5", "12,25", "-1", "OK", ""});
    report.Tables.push_back(std::move(t));
    return report;
}

void BM_ExportLargeReport(benchmark::State& state) {
    const TReport report = LargeReport();
    const auto dir = std::filesystem::temp_directory_path() / "olmar-export-bench";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "report.xlsx").string();
    for (auto _ : state) {
        // The file is removed first, so every iteration exports to a path with no file on it.
        std::filesystem::remove(path);
        ExportReportToWorkbook(report, path);
    }
    // The size is read from the last iteration's file before the folder is deleted.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    // 17521 rows (17520 data rows plus the header) times 8 columns gives the cells written per
    // export.
    state.SetItemsProcessed(state.iterations() * 17521 * 8);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ExportLargeReport)->Unit(benchmark::kMillisecond);

void BM_OpenLargeWorkbook(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "olmar-export-bench-open";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "report.xlsx").string();
    // The workbook is written once, outside the loop, so only the opening is timed.
    ExportReportToWorkbook(LargeReport(), path);
    for (auto _ : state) {
        TWorkbook book = TWorkbook::Open(path);
        benchmark::DoNotOptimize(book.Cell(1, 17522, 3));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OpenLargeWorkbook)->Unit(benchmark::kMillisecond);

}  // namespace
