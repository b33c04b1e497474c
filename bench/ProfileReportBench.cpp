// The load profile report of a version-36 meter: 17520 points of 25 values over two
// read dates (about 500,000 stored values with the current profile beside them),
// built from the value store into the table and the chart series. Counter vs_query:
// build time / time of one bare SELECT of the same rows in the same run (goal <= 3).
#include "db/DataBaseModule.h"
#include "db/DbDateTime.h"
#include "reports/ProfileReport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Points are spaced i/48 of a day apart, so 17520 points are half-hour steps (365 × 48).
constexpr int kPoints = 17520;
constexpr int kFirstRead = 15000;  // points stored by the first read; the second has the rest

struct TProfileDb {
    std::string Dir;
    std::unique_ptr<TDataBaseModule> Module;
    TCounterStat Counter{1, "Bench", 36000036, 316, 36};
    TDateTime Day1 = EncodeDate(2024, 12, 1), Day2 = EncodeDate(2024, 12, 2);
    // Each put call adds one. A point stores 1 + 18 + 6 + 1 + 3 = 29 values, so a finished Make
    // leaves 17520 × 29 = 508,080.
    long long Values = 0;

    bool Make(std::string& error) {
        char pattern[] = "/tmp/olmar-bench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        // The comma expression stores the message and then returns false.
        if (!dir) return error = "no temporary folder", false;
        Dir = dir;
        Module = std::make_unique<TDataBaseModule>(Dir + "/Database");
        if (!Module->CheckTables()) return error = Module->LastError(), false;
        Module->CreateValueTable(Counter.CounterID);
        TDatabase& db = Module->Db();
        // All inserts run inside this one transaction and are committed together.
        TTransaction tr(db);
        TStatement q = db.Prepare("INSERT INTO ParamValues1 (ParamID, ParamIndex, ChangeDateTime, DataValue) VALUES (:P, :I, :D, :V)");
        // The double's 8 raw bytes become the blob. Reset clears the last execution so the one
        // prepared statement can be bound again.
        auto put = [&](int param, int index, TDateTime day, double v) {
            std::uint8_t b[8];
            std::memcpy(b, &v, 8);
            q.Reset();
            q.BindInt(":P", param).BindInt(":I", index).BindDate(":D", day).BindBlob(":V", std::span<const std::uint8_t>(b, 8));
            q.Execute();
            ++Values;
        };
        const TDateTime start = EncodeDate(2024, 1, 1);
        for (int i = 0; i < kPoints; ++i) {
            const TDateTime day = i < kFirstRead ? Day1 : Day2;
            // For i=0 the slot is 5000, and for i=12520 it is 0. Ring slot order therefore differs
            // from time order.
            const int slot = (i + 5000) % kPoints;  // the ring wrapped
            // Parameters 1806 and 1825 hold the point's time, so i=96 gives two days after start.
            put(1806, slot, day, start + i / 48.0);
            for (int p = 1807; p <= 1824; ++p) put(p, slot, day, i * 0.5 + p);
            for (int p = 2065; p <= 2070; ++p) put(p, slot, day, i * 0.25);
            put(1825, slot, day, start + i / 48.0);
            for (int p = 1826; p <= 1828; ++p) put(p, slot, day, 1.5);
        }
        tr.Commit();
        return true;
    }
    ~TProfileDb() {
        Module.reset();
        if (!Dir.empty()) std::filesystem::remove_all(Dir);
    }
};

// The same rows as the report's query, only stepped through.
long long BareSelect(TProfileDb& d) {
    // The ParamID range 1806–2070 takes in every parameter Make stored, and the date range covers
    // both read dates.
    TStatement q = d.Module->Db().Prepare(
        "SELECT ParamID, ParamIndex, ChangeDateTime, DataValue FROM ParamValues1 "
        "WHERE ParamID BETWEEN :Lo AND :Hi AND ChangeDateTime BETWEEN :ChangeDate AND :ChangeDatePo");
    q.BindInt(":Lo", 1806).BindInt(":Hi", 2070).BindDate(":ChangeDate", d.Day1).BindDate(":ChangeDatePo", d.Day2);
    long long rows = 0;
    // Each column is read so that the whole rows are really fetched, not only counted.
    while (q.Step()) {
        benchmark::DoNotOptimize(q.Int(0));
        benchmark::DoNotOptimize(q.Int64(1));
        benchmark::DoNotOptimize(q.Text(2));
        benchmark::DoNotOptimize(q.Blob(3));
        ++rows;
    }
    return rows;
}

void ProfileReport(benchmark::State& state) {
    TProfileDb d;
    std::string error;
    if (!d.Make(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    double build = 0, bare = 0, load = 0;
    std::size_t points = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Loading is timed apart from building, and load_share = load / build gives its part.
        const auto pts = LoadProfilePoints(d.Module->Db(), d.Counter, d.Day1, d.Day2, TProfileKind::PhaseA);
        const auto tl = Clock::now();
        TProfileReport r = BuildProfileReport(d.Counter, pts, TProfileKind::PhaseA);
        const auto t1 = Clock::now();
        load += std::chrono::duration<double>(tl - t0).count();
        points = r.Labels.size();
        benchmark::DoNotOptimize(r);
        // The bare SELECT runs with benchmark timing paused, but the steady clock still measures
        // it for vs_query.
        state.PauseTiming();
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(BareSelect(d));
        const auto t3 = Clock::now();
        state.ResumeTiming();
        build += std::chrono::duration<double>(t1 - t0).count();
        bare += std::chrono::duration<double>(t3 - t2).count();
    }
    // Only the last iteration's label count is checked, and it must equal every stored point.
    if (points != kPoints) state.SkipWithError("the profile lost points");
    state.counters["points"] = static_cast<double>(points);
    state.counters["stored_values"] = static_cast<double>(d.Values);
    state.counters["load_share"] = build > 0 ? load / build : 0;
    // For example, a build of 0.9 s against a bare select of 0.3 s gives 3, the stated limit.
    state.counters["vs_query"] = bare > 0 ? build / bare : 0;
}

}  // namespace

BENCHMARK(ProfileReport)->Unit(benchmark::kMillisecond)->Iterations(3);
