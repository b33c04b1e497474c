// The device's task and data files: the file table listing, AUTOBAT and the read
// requests. A parse never reports more records than the bytes hold, and what the
// program's writers make of the parsed records parses back to the same records.
//
// Input: byte 0 the device generation (0 or not), the rest the file.
#include "FuzzSupport.h"
#include "model/CounterFile.h"
#include "programmer/OptoProgSeance.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using fuzzsupport::Bytes;

namespace {

// Each seed starts with the generation byte that the fuzz input reads first: 0 for the AUTOBAT
// seed and 1 for the request and listing seeds.
void MakeSeeds(const std::string& dir) {
    Bytes autobat{0};
    for (std::uint32_t z : {700001u, 700002u, 12345678u}) {
        const auto r = AutobatRecord(z, z * 3 + 1);
        autobat.insert(autobat.end(), r.begin(), r.end());
    }
    fuzzsupport::WriteSeed(dir, "autobat", autobat);
    std::vector<std::unique_ptr<TCounterFile>> owned;
    std::vector<TCounterFile*> areas;
    // Areas 2 and 6 stay plain and empty, and area 7 is indexed with 48 records, so the request
    // seed holds both kinds.
    for (int id : {2, 6, 7}) {
        owned.push_back(std::make_unique<TCounterFile>(id));
        owned.back()->FileInternalID = id;
        owned.back()->FileIndex = id == 7;
        owned.back()->RecordCount = id == 7 ? 48 : 0;
        areas.push_back(owned.back().get());
    }
    Bytes requests{1};
    const Bytes list = BuildRequestList(areas);
    requests.insert(requests.end(), list.begin(), list.end());
    fuzzsupport::WriteSeed(dir, "requests", requests);
    Bytes listing{1};
    for (const char* ext : {"SYR", "RED"}) {
        const std::string name = MeterFileName(700001, ext);
        listing.push_back(1);
        listing.insert(listing.end(), name.begin(), name.end());
        // After the status byte and name come the time, a two-byte year, month and day, two spare
        // bytes and a four-byte size, making up one generation 1 entry.
        listing.insert(listing.end(), {23, 59, 59, 0x07, 0xEA, 2, 29, 0, 0, 0, 0, 1, 0});
    }
    fuzzsupport::WriteSeed(dir, "listing", listing);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::MakeSeedsIfAsked(argc, argv, MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t generation = data[0];
    const std::span<const std::uint8_t> file(data + 1, size - 1);

    // A listing entry has 19 bytes when its size field has two bytes (generation 0) and 21 when it
    // has four. For example, 42 bytes of generation 1 hold two entries.
    const std::size_t entry = generation == 0 ? 19 : 21;
    const auto listing = ParseFatListing(file, generation, 45000.0);
    if (listing) {
        // A listing that parses holds whole entries only, and the negated comparison also traps a
        // NaN time.
        if (listing->size() * entry != file.size()) __builtin_trap();
        for (const auto& f : *listing)
            if (f.Name.size() != 4 || f.Ext.size() != 3 || !(f.DateTime >= 0)) __builtin_trap();
    } else if (file.size() % entry == 0) {
        __builtin_trap();
    }

    std::vector<TCounterInList> meters;
    const std::uint8_t status = ParseAutobat(file, meters);
    // A parse that stops early may keep fewer records, but never more than the bytes hold. Success
    // means there are no bytes left over.
    if (meters.size() * kAutobatRecordSize > file.size()) __builtin_trap();
    if (status == kProgOk && meters.size() * kAutobatRecordSize != file.size()) __builtin_trap();
    // The writer's record of a parsed meter parses back to the same meter.
    for (const auto& m : meters) {
        const auto record = AutobatRecord(m.ZNumber, m.Identifier);
        std::vector<TCounterInList> back;
        if (ParseAutobat(record, back) != kProgOk || back.size() != 1 || back[0].ZNumber != m.ZNumber ||
            back[0].Identifier != m.Identifier || back[0].FileName != MeterFileName(m.ZNumber, "SYR"))
            __builtin_trap();
    }

    const auto ids = ParseRequestList(file);
    if (ids) {
        // Each request id takes three bytes, so 9 bytes give three ids. The list is rebuilt from
        // the ids alone and must parse back equal.
        if (ids->size() * 3 != file.size()) __builtin_trap();
        std::vector<TCounterFile> areas(ids->size());
        std::vector<TCounterFile*> pointers;
        for (std::size_t i = 0; i < ids->size(); ++i) {
            areas[i].FileInternalID = (*ids)[i];
            pointers.push_back(&areas[i]);
        }
        const Bytes again = BuildRequestList(pointers);
        const auto back = ParseRequestList(again);
        if (!back || *back != *ids) __builtin_trap();
    } else if (file.size() % 3 == 0) {
        __builtin_trap();
    }
    return 0;
}
