// A service office's database and the steps an engineer takes in it. The database is
// made through the program's own registry (AddCounter) and background writer: M
// registered meters of mixed versions with one read each, and one version-36 meter
// read every month R times. Each read of that meter stores its statistics and
// settings areas dated the read day and the load-profile records since the previous
// read and two days before it (the overlap a real read has), each record dated by
// its own time and kept in its ring slot, so old slots are overwritten as the ring
// wraps. Other meters' one read stores their statistics and settings areas, indexed
// areas with their first records only, and one day of profile.
//
// Every step is its own benchmark, and every report step also times the bare SELECT
// of the rows it reads in the same run: counter vs_query = step time / bare time.
//
// Sizes: OfficeScale/<step>/M/R. The default run has M = 200, R = 12; set
// OLMAR_OFFICE_SIZES="200,2000,10000" (meters) and OLMAR_OFFICE_READS=60 for the
// large runs. The database of one size is built once and used by all its steps.
#include "admin/CounterRegistry.h"
#include "db/DataBaseModule.h"
#include "db/DbDateTime.h"
#include "db/Dictionary.h"
#include "db/Migrate.h"
#include "db/ValueStore.h"
#include "editor/ParamEditor.h"
#include "export/GridExport.h"
#include "export/Protocol.h"
#include "export/Vetrel.h"
#include "model/CounterFile.h"
#include "model/ParamTypes.h"
#include "reports/ProfileReport.h"
#include "reports/StatReport.h"
#include "shell/MeterVersion.h"

#include "BenchServer.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

constexpr int kProfileMeterVersion = 36;
constexpr int kProtocolMeterVersion = 37;  // version 36 has no protocol; its three-phase sibling has
constexpr int kRing = 17520;               // half-hour records of the version-36 profile ring
constexpr int kNewMeterRecords = 2;        // records of each indexed area in another meter's one read
// The versions of the other meters, in turn.
constexpr int kMix[] = {4, 10, 14, 16, 23, 25, 30, 34, 36, 37, 41, 43, 45, 1, 2, 22};

std::int32_t RevisionOf(int version) {
    for (const auto& v : DictionarySeed().Versions)
        if (v.VersionID == version) return v.VersionInternalID;
    return 0;
}

// A plausible value of the parameter's type.
void Fill(TCounterParam& p, long long seed, TDateTime day) {
    if (p.SetAsInteger(seed % 90 + 1)) return;
    if (p.SetAsFloat(static_cast<double>(seed % 1000) + 0.5)) return;
    if (p.SetAsDateTime(day)) return;
    if (p.SetAsBoolean(seed % 2 == 0)) return;
    p.SetAsText("1");
}

using benchserver::ServerUrl;
using benchserver::WithDatabase;

struct TOffice {
    int M = 0, R = 0;
    std::string Dir;
    std::unique_ptr<TDataBaseModule> Module;
    TCounterStat Profile;     // the five-year meter
    TCounterRow ProtocolMeter;
    std::vector<TDateTime> ReadDays;  // of the five-year meter
    std::pair<TDateTime, TDateTime> Month, Year;  // profile read dates of the newest month and year
    long long Values = 0;     // rows stored in all value tables
    double BuildSeconds = 0;
    std::string Error;

    TDatabase& Db() { return Module->Db(); }

    bool Queue(TCounterParam& p, std::int32_t counter, TDateTime when) {
        ++queued;
        return p.QueueValue(counter, when, true);
    }

    // One read of the areas of a version other than the profile: plain areas whole,
    // indexed ones up to `records` records.
    bool ReadAreas(std::int32_t counter, int version, TDateTime day, int records) {
        for (auto fileId : DictionaryFilesOfVersion(version)) {
            const TFileRow* f = FindDictionaryFile(fileId);
            if (!f || f->StatReset == 2) continue;
            std::vector<TParamRow> rows;
            for (const TParamRow* p : DictionaryParamsOfFile(fileId)) rows.push_back(*p);
            auto area = BuildCounterFile(*f, rows);
            const int n = area->FileIndex ? std::min(records, area->RecordCount) : 1;
            for (int rec = 0; rec < n; ++rec)
                for (TCounterParam* p : area->BlockParams(area->FileIndex ? rec : 0)) {
                    Fill(*p, p->ParamID + rec + static_cast<long long>(day), day);
                    if (!Queue(*p, counter, day)) return false;
                }
        }
        return true;
    }

    // Profile records from `from` to `to` (half hours), each dated by its own time.
    bool ReadProfile(std::int32_t counter, int version, TDateTime from, TDateTime to) {
        const TDateTime epoch = EncodeDate(2000, 1, 1);
        for (auto fileId : DictionaryFilesOfVersion(version)) {
            const TFileRow* f = FindDictionaryFile(fileId);
            if (!f || f->StatReset != 2) continue;
            std::vector<TParamRow> rows;
            for (const TParamRow* p : DictionaryParamsOfFile(fileId)) rows.push_back(*p);
            auto area = BuildCounterFile(*f, rows);
            if (!area->FileIndex || area->RecordCount <= 0) continue;
            const long long first = std::llround((from - epoch) * 48.0), last = std::llround((to - epoch) * 48.0);
            for (long long h = first; h < last; ++h) {
                const TDateTime t = epoch + static_cast<double>(h) / 48.0;
                const int slot = static_cast<int>(h % area->RecordCount);
                bool timeSet = false;
                for (TCounterParam* p : area->BlockParams(slot)) {
                    if (!timeSet && p->SetAsDateTime(t)) timeSet = true;
                    else if (!p->SetAsFloat(static_cast<double>(h % 997) * 0.5)) Fill(*p, h, t);
                    if (!Queue(*p, counter, t)) return false;
                }
                if (queued > 200000) {
                    WriteThread->WaitUntilEmpty();
                    queued = 0;
                }
            }
        }
        return true;
    }

    bool Add(std::int32_t id, int version, const std::string& name) {
        TCounterEdit e;
        e.IdText = std::to_string(id);
        e.Name = name;
        e.ZNumberText = std::to_string(100000 + id);
        e.VersionID = version;
        e.VersionInternalID = RevisionOf(version);
        const TAdminResult r = AddCounter(Db(), e);
        if (!r.Ok) Error = r.Message;
        return r.Ok;
    }

    // OLMAR_OFFICE_KEEP=DIR keeps the database of each size in DIR/office-M-R and takes
    // it again on a later run, so that steps can be measured again without the build.
    static std::string KeptDir(int m, int r) {
        const char* keep = std::getenv("OLMAR_OFFICE_KEEP");
        if (!keep || !*keep) return {};
        return std::string(keep) + "/office-" + std::to_string(m) + "-" + std::to_string(r);
    }

    bool Make() {
        Dir = KeptDir(M, R);
        if (!Dir.empty()) {
            std::ifstream done(Dir + "/complete");
            if (done >> BuildSeconds) return Reopen();
            std::filesystem::remove_all(Dir);
            std::filesystem::create_directories(Dir);
        }
        if (!Build()) return false;
        if (!Dir.empty() && KeptDir(M, R) == Dir) std::ofstream(Dir + "/complete") << BuildSeconds << "\n";
        return true;
    }

    // A kept database: what Build found out is looked up again.
    bool Reopen() {
        Module = std::make_unique<TDataBaseModule>(Dir + "/Database");
        if (!Module->CheckTables()) return Error = Module->LastError(), false;
        ParamTypeList.LoadFromDictionarySeed();
        const std::int32_t id = M + 1;
        Profile = TCounterStat(id, "Счетчик с историей", 100000 + id, RevisionOf(kProfileMeterVersion), kProfileMeterVersion);
        for (int i = 1; i <= M && ProtocolMeter.CounterID == 0; ++i)
            if (kMix[static_cast<std::size_t>(i) % std::size(kMix)] == kProtocolMeterVersion)
                if (auto row = FindCounter(Db(), i)) ProtocolMeter = *row;
        return Survey();
    }

    // The read dates, spans and value count of a database made.
    bool Survey() {
        if (ProtocolMeter.CounterID == 0) return Error = "no meter with a protocol", false;
        ReadDays = StatReadDates(Db(), Profile.CounterID);
        if (ReadDays.empty()) return Error = "the five-year meter has no read date", false;
        Month = ProfileSpan(30);
        Year = ProfileSpan(365);
        for (int i = 1; i <= M + 1; ++i) Values += TTable(Db(), ValueTableName(i)).RecordCount();
        return true;
    }

    bool Build() {
        const auto started = Clock::now();
        if (Dir.empty()) {
            char pattern[] = "/tmp/olmar-office-XXXXXX";
            const char* dir = mkdtemp(pattern);
            if (!dir) return Error = "no temporary folder", false;
            Dir = dir;
        }
        Module = std::make_unique<TDataBaseModule>(Dir + "/Database");
        if (!Module->CheckTables()) return Error = Module->LastError(), false;
        ParamTypeList.LoadFromDictionarySeed();
        StartWriteThread(Module->FilePath());
        const TDateTime lastRead = EncodeDate(2026, 11, 3);
        for (int i = 1; i <= M; ++i) {
            const int v = kMix[static_cast<std::size_t>(i) % std::size(kMix)];
            if (!Add(i, v, "Счетчик " + std::to_string(i))) return false;
            const TDateTime day = lastRead - static_cast<double>(i % 300);
            if (!ReadAreas(i, v, day, kNewMeterRecords) || !ReadProfile(i, v, day - 1, day)) return Error = "writer stopped", false;
            if (v == kProtocolMeterVersion && ProtocolMeter.CounterID == 0)
                if (auto row = FindCounter(Db(), i)) ProtocolMeter = *row;
            if (queued > 200000) {
                WriteThread->WaitUntilEmpty();
                queued = 0;
            }
        }
        const std::int32_t id = M + 1;
        if (!Add(id, kProfileMeterVersion, "Счетчик с историей")) return false;
        Profile = TCounterStat(id, "Счетчик с историей", 100000 + id, RevisionOf(kProfileMeterVersion), kProfileMeterVersion);
        TDateTime previous = 0;
        for (int k = R - 1; k >= 0; --k) {
            // Monthly, the newest read on lastRead.
            int y = 2026, mo = 11 - k;
            while (mo < 1) mo += 12, --y;
            const TDateTime day = EncodeDate(y, mo, 3) + 10.0 / 24;
            const TDateTime from = previous == 0 ? day - 31 : previous - 2;
            if (!ReadAreas(id, kProfileMeterVersion, DateOf(day), 1 << 20) || !ReadProfile(id, kProfileMeterVersion, from, day))
                return Error = "writer stopped", false;
            previous = day;
        }
        WriteThread->WaitUntilEmpty();
        const long long failed = WriteThread->FailedCount();
        const std::string lastError = WriteThread->LastError();
        StopWriteThread(true);
        if (failed) return Error = std::to_string(failed) + " values failed: " + lastError, false;
        if (!Survey()) return false;
        BuildSeconds = Seconds(started, Clock::now());
        return true;
    }

    ~TOffice() {
        StopWriteThread(false);
        Module.reset();
        if (!Dir.empty() && Dir != KeptDir(M, R)) std::filesystem::remove_all(Dir);
    }

    std::uintmax_t FileBytes() const {
        std::uintmax_t n = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(Dir + "/Database", ec))
            if (e.is_regular_file(ec)) n += e.file_size(ec);
        return n;
    }

    // The profile read dates from `days` before the newest to the newest.
    std::pair<TDateTime, TDateTime> ProfileSpan(int days) {
        const auto dates = ProfileReadDates(Db(), Profile.CounterID);
        if (dates.empty()) return {0, 0};
        const TDateTime to = dates.back();
        for (auto d : dates)
            if (d >= to - days) return {d, to};
        return {to, to};
    }

private:
    long long queued = 0;
};

// The one database of the size being measured.
TOffice* Office(int m, int r, std::string& error) {
    static std::unique_ptr<TOffice> office;
    if (office && office->M == m && office->R == r) return office.get();
    office.reset();
    auto o = std::make_unique<TOffice>();
    o->M = m;
    o->R = r;
    if (!o->Make()) {
        error = o->Error;
        return nullptr;
    }
    office = std::move(o);
    return office.get();
}

// Steps through every row of a statement, reading each column in its own form.
long long StepAll(TStatement& q) {
    long long rows = 0;
    const int cols = q.ColumnCount();
    std::vector<char> kind;  // 'b' blob, 't' text, 'i' integer
    for (int c = 0; c < cols; ++c) {
        const std::string name = q.ColumnName(c);
        static const std::set<std::string> texts = {"ChangeDateTime", "CounterName", "FileName",   "FileIndex",
                                                    "ReadOnly",       "ParamName",   "DefaultValue", "IsFileIndex",
                                                    "IsReadOnly"};
        kind.push_back(name == "DataValue" ? 'b' : texts.count(name) ? 't' : 'i');
    }
    while (q.Step()) {
        for (int c = 0; c < cols; ++c) {
            if (q.IsNull(c)) continue;
            if (kind[static_cast<std::size_t>(c)] == 'b') benchmark::DoNotOptimize(q.Blob(c));
            else if (kind[static_cast<std::size_t>(c)] == 't') benchmark::DoNotOptimize(q.Text(c));
            else benchmark::DoNotOptimize(q.Int64(c));
        }
        ++rows;
    }
    return rows;
}

// The ParamIDs of a version's areas with the given StatReset.
std::vector<std::int32_t> ParamsOf(int version, int statReset) {
    std::vector<std::int32_t> ids;
    for (auto fileId : DictionaryFilesOfVersion(version)) {
        const TFileRow* f = FindDictionaryFile(fileId);
        if (!f || f->StatReset != statReset) continue;
        for (const TParamRow* p : DictionaryParamsOfFile(fileId)) ids.push_back(p->ParamID);
    }
    return ids;
}

// `sql` (with :P, and :D when `day` is given) once per parameter: the rows of exactly those parameters.
long long PerParam(TDatabase& db, const std::string& sql, const std::vector<std::int32_t>& ids, TDateTime day = 0) {
    TStatement q = db.Prepare(sql);
    long long rows = 0;
    for (const auto id : ids) {
        q.Reset();
        q.BindInt(":P", id);
        if (day != 0) q.BindDate(":D", day);
        rows += StepAll(q);
    }
    return rows;
}

std::string Table(const TCounterStat& c) { return "\"" + ValueTableName(c.CounterID) + "\""; }

// The energy profile of the version: time and 18 values (1806-1824), six totals (2065-2070).
long long BareProfile(TOffice& o, TDateTime from, TDateTime to) {
    TStatement q = o.Db().Prepare("SELECT ParamID, ParamIndex, ChangeDateTime, DataValue FROM " + Table(o.Profile) +
                                  " WHERE ParamID BETWEEN :Lo AND :Hi AND ChangeDateTime BETWEEN :From AND :To");
    long long rows = 0;
    for (const auto& [lo, hi] : {std::pair{1806, 1824}, std::pair{2065, 2070}}) {
        q.Reset();
        q.BindInt(":Lo", lo).BindInt(":Hi", hi).BindDate(":From", from).BindDate(":To", to);
        rows += StepAll(q);
    }
    return rows;
}

// The areas and parameters of the version that a statistics report or the editor
// lays out: rows of the dictionary that the step reads beside the meter's values.
long long BareLayout(TOffice& o, const char* statReset) {
    TStatement q = o.Db().Prepare(
        "SELECT Files.FileID, Files.FileSize, Files.FileName, Files.FileIndex, Files.ReadOnly, Params.* "
        "FROM Files, Params, FileAccepts WHERE FileAccepts.VersionID = :V AND FileAccepts.FileID = Files.FileID "
        "AND Files.FileID = Params.FileID AND Files.StatReset = :S");
    q.BindInt(":V", kProfileMeterVersion).BindText(":S", statReset);
    return StepAll(q);
}

long long BareStat(TOffice& o, TDateTime day) {
    static const auto ids = ParamsOf(kProfileMeterVersion, 1);
    return BareLayout(o, "1") + PerParam(o.Db(), "SELECT ParamID, ParamIndex, DataValue FROM " + Table(o.Profile) +
                                                      " WHERE ParamID = :P AND ChangeDateTime = :D",
                                         ids, day);
}

// One benchmark step: `run` is timed, `bare` (may be empty) is the SELECT of the same rows.
using TBare = std::function<long long(TOffice&)>;

void Measure(benchmark::State& state, const std::function<long long(TOffice&)>& run, const TBare& bare) {
    std::string error;
    TOffice* o = Office(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), error);
    if (!o) {
        state.SkipWithError(error.c_str());
        return;
    }
    double step = 0, query = 0;
    long long items = 0, rows = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        items = run(*o);
        const auto t1 = Clock::now();
        step += Seconds(t0, t1);
        if (bare) {
            state.PauseTiming();
            const auto t2 = Clock::now();
            rows = bare(*o);
            query += Seconds(t2, Clock::now());
            state.ResumeTiming();
        }
    }
    if (items <= 0) state.SkipWithError("the step gave nothing");
    const double n = static_cast<double>(state.iterations());
    state.counters["items"] = static_cast<double>(items);
    state.counters["ms"] = n > 0 ? step / n * 1000 : 0;
    if (bare) {
        state.counters["rows"] = static_cast<double>(rows);
        state.counters["query_ms"] = n > 0 ? query / n * 1000 : 0;
        state.counters["vs_query"] = query > 0 ? step / query : 0;
    }
    state.counters["values"] = static_cast<double>(o->Values);
}

void Startup(benchmark::State& state) {
    std::string error;
    TOffice* o = Office(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), error);
    if (!o) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        // The program's start: a module of its own on the same folder, checked.
        TDataBaseModule module(o->Dir + "/Database");
        if (!module.CheckTables() || module.Report().Changed()) state.SkipWithError("the check changed the database");
        benchmark::DoNotOptimize(module.Report());
    }
    state.counters["values"] = static_cast<double>(o->Values);
    state.counters["build_s"] = o->BuildSeconds;
    state.counters["bytes_per_value"] = o->Values > 0 ? static_cast<double>(o->FileBytes()) / static_cast<double>(o->Values) : 0;
}

void MeterList(benchmark::State& state) {
    Measure(
        state, [](TOffice& o) { return static_cast<long long>(ListCounters(o.Db()).size()); },
        [](TOffice& o) {
            TStatement q = o.Db().Prepare(
                "SELECT CounterID, CounterName, VersionID, VersionInternalID, ZNumber, IniDateTime, CounterCreateDate, "
                "CounterCheckDate FROM Counters");
            return StepAll(q);
        });
}

void StatDates(benchmark::State& state) {
    Measure(
        state, [](TOffice& o) { return static_cast<long long>(StatReadDates(o.Db(), o.Profile.CounterID).size()); },
        [](TOffice& o) {
            static const auto ids = ParamsOf(kProfileMeterVersion, 1);
            return PerParam(o.Db(), "SELECT ChangeDateTime FROM " + Table(o.Profile) + " WHERE ParamID = :P", ids);
        });
}

long long StatCells(const TReport& r) {
    long long n = 0;
    for (const auto& t : r.Tables)
        for (const auto& row : t.Cells) n += static_cast<long long>(row.size());
    return n;
}

void StatNewest(benchmark::State& state) {
    Measure(
        state, [](TOffice& o) { return StatCells(BuildStatReport(o.Db(), o.Profile, o.ReadDays.back())); },
        [](TOffice& o) { return BareStat(o, o.ReadDays.back()); });
}

void StatOldest(benchmark::State& state) {
    Measure(
        state, [](TOffice& o) { return StatCells(BuildStatReport(o.Db(), o.Profile, o.ReadDays.front())); },
        [](TOffice& o) { return BareStat(o, o.ReadDays.front()); });
}

void ProfileDates(benchmark::State& state) {
    Measure(
        state, [](TOffice& o) { return static_cast<long long>(ProfileReadDates(o.Db(), o.Profile.CounterID).size()); },
        [](TOffice& o) {
            static const auto ids = ParamsOf(kProfileMeterVersion, 2);
            return PerParam(o.Db(), "SELECT ChangeDateTime FROM " + Table(o.Profile) + " WHERE ParamID = :P", ids);
        });
}

void ProfileOf(benchmark::State& state, bool year) {
    Measure(
        state,
        [year](TOffice& o) {
            const auto [from, to] = year ? o.Year : o.Month;
            return static_cast<long long>(BuildProfileReport(o.Db(), o.Profile, from, to).Labels.size());
        },
        [year](TOffice& o) {
            const auto [from, to] = year ? o.Year : o.Month;
            return BareProfile(o, from, to);
        });
}
void ProfileMonth(benchmark::State& state) { ProfileOf(state, false); }
void ProfileYear(benchmark::State& state) { ProfileOf(state, true); }

void ExportGrid(benchmark::State& state) {
    Measure(
        state,
        [](TOffice& o) {
            const auto [from, to] = o.Year;
            TReport report;
            report.Tables.push_back(BuildProfileReport(o.Db(), o.Profile, from, to).Table);
            const std::string path = o.Dir + "/profile.xlsx";
            std::filesystem::remove(path);
            ExportReportToWorkbook(report, path);
            return static_cast<long long>(report.Tables.front().Cells.size());
        },
        [](TOffice& o) {
            const auto [from, to] = o.Year;
            return BareProfile(o, from, to);
        });
}

void VetrelMonth(benchmark::State& state) {
    Measure(
        state,
        [](TOffice& o) {
            TVetrelOptions opt;
            const auto [from, to] = o.Month;
            opt.From = from;
            opt.To = to;
            opt.TariffCount = 4;
            WriteVetrelFile(o.Db(), o.Profile.CounterID, o.Profile.VersionID, o.Profile.ZNumber, opt, o.Dir + "/");
            return static_cast<long long>(std::filesystem::file_size(VetrelFilePath(o.Dir + "/", o.Profile.ZNumber)));
        },
        [](TOffice& o) {
            const auto [from, to] = o.Month;
            return BareStat(o, o.ReadDays.back()) + BareProfile(o, from, to);
        });
}

void ProtocolStep(benchmark::State& state) {
    Measure(
        state,
        [](TOffice& o) {
            TProtocolInput in;
            in.Number = 1;
            in.UserDescription = "Инженер";
            in.Today = EncodeDate(2026, 11, 3);
            const auto cells = ProtocolCells(o.Db(), o.ProtocolMeter, in);
            const char group = MeterVersion(o.ProtocolMeter.VersionID).ProtocolGroup;
            const std::string path = o.Dir + "/protocol.xlsx";
            WriteProtocol(ProtocolTemplatePath(OLMAR_TEMPLATES_DIR, group, 0), cells, path);
            return static_cast<long long>(cells.size());
        },
        [](TOffice& o) {
            // The readings a protocol shows: tariffs 1 to 3 of these parameters.
            static const std::vector<std::int32_t> ids = {606,  790,  795,  800,  805,  810,  815,  1381, 1382, 1383,
                                                          1384, 1385, 1386, 1582, 1583, 1584, 1585, 1586, 1587, 2101};
            return PerParam(o.Db(),
                            "SELECT ParamID, ParamIndex, ChangeDateTime, DataValue FROM \"" +
                                ValueTableName(o.ProtocolMeter.CounterID) +
                                "\" WHERE ParamID = :P AND ParamIndex >= 0 AND ParamIndex < 3",
                            ids);
        });
}

void EditorPages(benchmark::State& state) {
    Measure(
        state,
        [](TOffice& o) {
            editor::TCounterParamEditor e;
            e.SetCounter(o.Db(), o.Profile);
            long long rows = 0;
            for (std::size_t p = 0; p < e.Pages.size(); ++p) rows += static_cast<long long>(e.PageCells(p).size());
            return rows;
        },
        [](TOffice& o) {
            static const auto ids = ParamsOf(kProfileMeterVersion, 0);
            return BareLayout(o, "0") + PerParam(o.Db(),
                                                 "SELECT ParamID, ParamIndex, DataValue FROM " + Table(o.Profile) +
                                                     " WHERE ParamID = :P",
                                                 ids);
        });
}

void MigrateToServer(benchmark::State& state) {
    const std::string url = ServerUrl();
    if (url.empty()) {
        state.SkipWithError("OLMAR_BENCH_PG_URL / OLMAR_TEST_PG_URL not set: no PostgreSQL server to migrate to");
        return;
    }
    std::string error;
    TOffice* o = Office(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), error);
    if (!o) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string name = "olmar_office_" + std::to_string(getpid());
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            TDatabase admin(url);
            admin.Execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
            admin.Execute("CREATE DATABASE " + name);
        }
        state.ResumeTiming();
        const auto t0 = Clock::now();
        TMigrateResult r;
        {
            TDatabase target(WithDatabase(url, name));
            r = MigrateDatabase(o->Db(), target);
        }
        seconds += Seconds(t0, Clock::now());
        state.PauseTiming();
        {
            TDatabase admin(url);
            admin.Execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        }
        state.ResumeTiming();
        if (!r.Ok) {
            state.SkipWithError(r.Error.c_str());
            break;
        }
    }
    state.counters["values"] = static_cast<double>(o->Values);
    state.counters["values_per_s"] = seconds > 0 ? static_cast<double>(o->Values) * static_cast<double>(state.iterations()) / seconds : 0;
}

std::vector<int> Sizes() {
    std::vector<int> sizes;
    if (const char* v = std::getenv("OLMAR_OFFICE_SIZES"); v && *v) {
        std::stringstream s(v);
        std::string item;
        while (std::getline(s, item, ','))
            if (const int m = std::atoi(item.c_str()); m > 0) sizes.push_back(m);
    }
    if (sizes.empty()) sizes.push_back(200);
    return sizes;
}

// Iterations of every step but the server copy (OLMAR_OFFICE_ITERATIONS, default 3):
// more give a profiler something to see in the small steps.
int StepIterations() {
    if (const char* v = std::getenv("OLMAR_OFFICE_ITERATIONS"); v && *v && std::atoi(v) > 0) return std::atoi(v);
    return 3;
}

int Reads() {
    if (const char* v = std::getenv("OLMAR_OFFICE_READS"); v && *v && std::atoi(v) > 0) return std::atoi(v);
    return 12;
}

// Size after size, so that one database lives at a time.
const bool registered = [] {
    const std::pair<const char*, void (*)(benchmark::State&)> steps[] = {
        {"OfficeScale/Startup", Startup},         {"OfficeScale/MeterList", MeterList},
        {"OfficeScale/StatDates", StatDates},     {"OfficeScale/StatNewest", StatNewest},
        {"OfficeScale/StatOldest", StatOldest},   {"OfficeScale/ProfileDates", ProfileDates},
        {"OfficeScale/ProfileMonth", ProfileMonth},
        {"OfficeScale/ProfileYear", ProfileYear}, {"OfficeScale/ExportGrid", ExportGrid},
        {"OfficeScale/VetrelMonth", VetrelMonth}, {"OfficeScale/Protocol", ProtocolStep},
        {"OfficeScale/EditorPages", EditorPages}, {"OfficeScale/MigrateToServer", MigrateToServer}};
    const int reads = Reads();
    for (const int m : Sizes())
        for (const auto& [name, fn] : steps)
            // The copy to the server takes seconds: once is enough to give its rate.
            benchmark::RegisterBenchmark(name, fn)
                ->Args({m, reads})
                ->Unit(benchmark::kMillisecond)
                ->Iterations(fn == MigrateToServer ? 1 : StepIterations());
    return true;
}();

}  // namespace
