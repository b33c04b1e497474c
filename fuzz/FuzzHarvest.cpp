// Harvest files from the device: the service area and the area images of a meter's
// read request, decoded with the areas of the dictionary seed. A file either decodes
// or is refused with a reason; its values go to the background writer (here one on a
// scratch database whose queue is emptied after each input).
//
// Input: byte 0 picks the meter version, byte 1 the areas of its request (a bit per
// area), byte 2 bit 0 whole-number prices; the rest is the data file.
#include "FuzzSupport.h"
#include "db/Dictionary.h"
#include "db/ValueStore.h"
#include "model/CounterFile.h"
#include "model/ParamTypes.h"
#include "programmer/OptoProgSeance.h"
#include "shell/JobContext.h"
#include "sessions/Task.h"
#include "shell/MeterVersion.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

using fuzzsupport::Bytes;

namespace {

// Rings are cut short: every record has the layout of the first.
constexpr int kMaxRecords = 3;
constexpr std::size_t kMaxAreas = 8;

struct TVersionAreas {
    std::int32_t Version = 0;
    std::vector<std::pair<TFileRow, std::vector<TParamRow>>> Areas;
    // The areas as built from the rows once; each input decodes into them again (a
    // decode writes every parameter of its block, so nothing of an input stays).
    std::vector<std::shared_ptr<TCounterFile>> Built;
};

const std::vector<TVersionAreas>& Versions() {
    static const std::vector<TVersionAreas> versions = [] {
        if (ParamTypeList.Count() == 0) ParamTypeList.LoadFromDictionarySeed();
        std::set<std::int32_t> codes;
        for (const auto& a : DictionarySeed().FileAccepts) codes.insert(a.VersionID);
        std::vector<TVersionAreas> out;
        for (std::int32_t code : codes) {
            TVersionAreas v;
            v.Version = code;
            for (std::int32_t fileId : DictionaryFilesOfVersion(code)) {
                if (v.Areas.size() == kMaxAreas) break;
                TFileRow file = *FindDictionaryFile(fileId);
                if (file.FileIndex) file.FileSize = std::min(file.FileSize, kMaxRecords);
                std::vector<TParamRow> params;
                for (const TParamRow* r : DictionaryParamsOfFile(fileId)) params.push_back(*r);
                v.Built.push_back(BuildCounterFile(file, params));
                v.Areas.emplace_back(file, std::move(params));
            }
            out.push_back(std::move(v));
        }
        return out;
    }();
    return versions;
}

TCounterTask TaskOf(const TVersionAreas& v, std::uint8_t areaBits, bool whole) {
    TCounterTask task;
    task.VersionID = v.Version;
    task.CounterID = 11;
    task.WholeValueMode = whole;
    for (std::size_t i = 0; i < v.Areas.size(); ++i)
        if (areaBits >> i & 1)
            task.ReadFiles.push_back(v.Built[i]);
    return task;
}

// A data file as a meter fills it: the service area, then each block as the
// program's own encoder writes it (blocks the encoder refuses are left out of the request).
void MakeSeeds(const std::string& dir) {
    const auto& versions = Versions();
    for (std::size_t vi = 0; vi < versions.size() && vi < 256; ++vi) {
        const TVersionAreas& v = versions[vi];
        std::uint8_t bits = 0;
        Bytes file(static_cast<std::size_t>(std::max(0, MeterVersion(v.Version).ServiceAreaSize)), 0);
        if (file.size() >= 2) {
            const bool little = MeterVersion(v.Version).YearBase == TYearBase::ServiceLittleEndian;
            file[little ? 0 : 1] = 2000 & 0xFF;
            file[little ? 1 : 0] = 2000 >> 8;
        }
        for (std::size_t i = 0; i < v.Areas.size(); ++i) {
            auto area = BuildCounterFile(v.Areas[i].first, v.Areas[i].second);
            if (area->FileName == kPasswordAreaName) continue;
            Bytes blocks;
            const int records = area->FileIndex ? area->RecordCount : 1;
            bool ok = records > 0;
            for (int r = 0; ok && r < records; ++r) {
                TAreaImage image{};
                const int n = area->EncodeArea(r, image, {v.Version, false});
                if (n <= 0) ok = false;
                else blocks.insert(blocks.end(), image.begin(), image.begin() + n);
            }
            if (!ok) continue;
            bits = static_cast<std::uint8_t>(bits | 1u << i);
            file.insert(file.end(), blocks.begin(), blocks.end());
        }
        Bytes seed{static_cast<std::uint8_t>(vi), bits, 0};
        seed.insert(seed.end(), file.begin(), file.end());
        fuzzsupport::WriteSeed(dir, "version" + std::to_string(v.Version), seed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::MakeSeedsIfAsked(argc, argv, MakeSeeds);
    (void)Versions();
    StartWriteThread(fuzzsupport::ScratchDir() + "/harvest.db");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto& versions = Versions();
    TCounterTask task = TaskOf(versions[data[0] % versions.size()], data[1], data[2] & 1);
    const std::span<const std::uint8_t> file(data + 3, size - 3);
    JobContext job;
    const bool ok = task.ReadData(file, job);
    // A refusal says why; values come only from parameters of the request.
    if (!ok && task.ErrorText.empty()) __builtin_trap();
    std::size_t params = 0;
    for (const auto& a : task.ReadFiles) params += a->Params.size();
    if (task.QueuedValues > params) __builtin_trap();
    // The writer ends idle: what it allocated for this input is freed within the input,
    // so the fuzzer's leak check has nothing to chase.
    WriteThread->DiscardPending();
    WriteThread->WaitUntilEmpty();
    return 0;
}
