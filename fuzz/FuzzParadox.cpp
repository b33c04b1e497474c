// Tables of an old office's database folder: any file either opens and reads record
// by record, each record read or refused with a reason, or is refused at opening
// with a reason, within the reader's silence limit, whatever pxlib (which runs in a
// child process) makes of it.
//
// Input: the .db file.
#include "FuzzSupport.h"
#include "import/ParadoxTable.h"

extern "C" {
#include <paradox.h>
}

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A table of every field kind the import reads, written through pxlib as the tests'
// folder maker does: plain, and protected by a password.
void WriteTable(const std::string& path, int rows, const char* password) {
    PX_boot();
    pxdoc_t* d = PX_new();
    const struct {
        const char* name;
        int type, len;
    } columns[] = {{"CounterID", pxfLong, 4}, {"Name", pxfAlpha, 20}, {"DataDate", pxfDate, 4},
                   {"DataTime", pxfTime, 4},  {"Stamp", pxfTimestamp, 8}, {"Price", pxfNumber, 8},
                   {"Flag", pxfShort, 2}};
    constexpr int n = sizeof columns / sizeof columns[0];
    auto* fields = static_cast<pxfield_t*>(std::calloc(n, sizeof(pxfield_t)));  // pxlib frees them
    for (int i = 0; i < n; ++i) {
        fields[i].px_fname = strdup(columns[i].name);
        fields[i].px_ftype = static_cast<char>(columns[i].type);
        fields[i].px_flen = columns[i].len;
    }
    if (PX_create_file(d, fields, n, path.c_str(), pxfFileTypNonIndexDB) < 0) std::exit(1);
    if (password) PX_set_parameter(d, "password", password);
    std::vector<char> rec(static_cast<std::size_t>(PX_get_recordsize(d)));
    for (int r = 0; r < rows; ++r) {
        std::fill(rec.begin(), rec.end(), 0);
        char* p = rec.data();
        PX_put_data_long(d, p, 4, 1000 + r), p += 4;
        char name[21];
        std::snprintf(name, sizeof name, "\xd1\xf7\xe5\xf2\xf7\xe8\xea %d", r);  // CP1251 "Счетчик"
        PX_put_data_alpha(d, p, 20, name), p += 20;
        if (r % 3 != 2) PX_put_data_long(d, p, 4, 730000 + r);  // every third date empty
        p += 4;
        PX_put_data_long(d, p, 4, (r * 1800000) % 86400000), p += 4;
        PX_put_data_double(d, p, 8, 63'000'000'000'000.0 + r * 1000.0), p += 8;
        PX_put_data_double(d, p, 8, 3.1415 * r), p += 8;
        PX_put_data_short(d, p, 2, static_cast<short>(r % 2));
        if (PX_put_record(d, rec.data()) < 0) std::exit(1);
    }
    PX_close(d);
    PX_delete(d);
}

void MakeSeeds(const std::string& dir) {
    const std::string path = fuzzsupport::ScratchDir() + "/seed.db";
    const struct {
        const char* name;
        int rows;
        const char* password;
    } seeds[] = {{"empty.db", 0, nullptr}, {"plain.db", 5, nullptr}, {"protected.db", 40, "KVLantern"}};
    for (const auto& s : seeds) {
        std::remove(path.c_str());
        WriteTable(path, s.rows, s.password);
        fuzzsupport::WriteSeed(dir, s.name, fuzzsupport::ReadWholeFile(path));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::MakeSeedsIfAsked(argc, argv, MakeSeeds);
    // A table that makes pxlib hang is given up at once: a small table reads in a
    // few milliseconds, and the fuzzer meets such tables often.
    TParadoxTable::SetSilenceLimit(250);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader looks for the table's companions by its name, so it gets a real file.
    fuzzsupport::WriteSeed(fuzzsupport::ScratchDir(), "fuzz.db", data, size);
    std::string error;
    auto table = TParadoxTable::Open(fuzzsupport::ScratchDir() + "/fuzz.db", error);
    if (!table) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    std::vector<TPxCell> cells;
    for (long r = 0; r < table->RecordCount(); ++r) {
        cells.clear();
        if (!table->Read(r, cells, error)) {
            if (error.empty()) __builtin_trap();
            continue;
        }
        if (cells.size() != table->Fields().size()) __builtin_trap();
    }
    return 0;
}
