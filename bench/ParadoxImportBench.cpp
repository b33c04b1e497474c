// Importing an old office's value table: one meter's 100,000 stored values (50
// parameters x 100 indexes x 20 days) from a Paradox folder written with pxlib into a
// fresh database, on the local file. Reports values imported per second, to be read
// beside ValueStore/0's values_per_s (the background writer's own rate).
#include "../tests/import/ParadoxFolder.h"

#include "db/DataBaseModule.h"
#include "import/ParadoxImport.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace {

// These give 50 × 100 × 20 = 100,000 rows in ParamValues1, the same figure the "values" counter
// reports.
constexpr int kParams = 50, kIndexes = 100, kDays = 20;

std::string MakeFolder() {
    // The process id in the name keeps concurrent runs apart, and remove_all clears anything left
    // under the same name before the tables are written.
    const std::string dir = "/tmp/olmar-bench-paradox-" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/Params");
    WriteParadoxTable(dir + "/Counters.db",
                      {{"CounterID", 'I'}, {"CounterName", 'A', 50}, {"VersionID", 'I'}, {"ZNumber", 'I'}, {"IniDateTime", 'D'},
                       {"VersionInternalID", 'I'}, {"CounterCreateDate", 'A', 20}, {"CounterCheckDate", 'A', 20}},
                      {{PxInt(1), PxText("Счетчик"), PxInt(36), PxInt(1001), PxDate(EncodeDate(2024, 1, 1)), PxInt(316), PxNull(), PxNull()}});
    std::vector<TPxRecord> rows;
    // Days are the outer loop. For d=3, p=7, i=42 the row is ParamID 700007, index 42, date
    // 2025-01-01 plus 3, with a blob starting 3, 7, 42, so no two rows share a key or a value.
    for (int d = 0; d < kDays; ++d)
        for (int p = 0; p < kParams; ++p)
            for (int i = 0; i < kIndexes; ++i)
                rows.push_back({PxInt(700000 + p), PxInt(i), PxDate(EncodeDate(2025, 1, 1) + d),
                                PxBlob({static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(i), 0, 1, 2, 3, 4})});
    WriteParadoxTable(dir + "/Params/ParamValues1.db",
                      {{"ParamID", 'I'}, {"ParamIndex", 'I'}, {"ChangeDateTime", 'D'}, {"DataValue", 'B'}}, rows);
    return dir;
}

void ParadoxImport(benchmark::State& state) {
    // Being static, the folder is built once per process, is read by every iteration and is not
    // removed afterwards.
    static const std::string folder = MakeFolder();
    double seconds = 0;
    long long imported = 0;
    for (auto _ : state) {
        // Creating the database stays outside the measured time. Each iteration gets a new
        // database, so the import always starts from empty tables.
        state.PauseTiming();
        char pattern[] = "/tmp/olmar-bench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir) {
            state.SkipWithError("no temporary folder");
            break;
        }
        auto module = std::make_unique<TDataBaseModule>(std::string(dir) + "/Database");
        if (!module->CheckTables()) {
            state.SkipWithError(module->LastError().c_str());
            break;
        }
        JobContext job;
        state.ResumeTiming();
        // The steady clock covers only the import call, and values_per_s is built from this sum
        // alone.
        const auto started = std::chrono::steady_clock::now();
        const TImportReport report = ImportParadoxFolder(module->Db(), folder, false, job);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.PauseTiming();
        // Only the ParamValues1 table's line is counted, so the one Counters row does not swell
        // the rate.
        for (const auto& line : report.Lines)
            if (line.Table == "Params/ParamValues1") imported += line.Imported;
        // The module is released before its folder is deleted, so the database file is closed
        // first.
        module.reset();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    // For example, 300,000 values over three iterations taking 6 s in all give 50,000 values per
    // second.
    state.counters["values_per_s"] = seconds > 0 ? static_cast<double>(imported) / seconds : 0;
    state.counters["values"] = static_cast<double>(kParams * kIndexes * kDays);
}

}  // namespace

BENCHMARK(ParadoxImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
