// The table reader on damaged files that make pxlib itself hang or die: the table is
// reported as damaged within the silence limit, and reading goes on with the next.
#include "ParadoxFolder.h"
#include "import/ParadoxTable.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern "C" {
#include <paradox.h>
}

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
unsigned U16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8u;
}

// A table of one integer column over two data blocks, protected as the old
// program's are.
std::string TwoBlockTable(const TempHome& home) {
    std::vector<TPxRecord> rows;
    for (int i = 1; i <= 700; ++i) rows.push_back({PxInt(i)});
    const std::string path = home.File("Meters.db");
    WriteParadoxTable(path, {{"CounterID", 'I'}}, rows);
    return path;
}

}  // namespace

TEST(ParadoxTable, ATableIsReadInOrderInItsChildProcess) {
    TempHome home;
    const std::string path = TwoBlockTable(home);
    std::string error;
    auto table = TParadoxTable::Open(path, error);
    ASSERT_TRUE(table) << error;
    ASSERT_EQ(table->RecordCount(), 700);
    std::vector<TPxCell> cells;
    for (long r = 0; r < 700; ++r) {
        ASSERT_TRUE(table->Read(r, cells, error)) << r << ": " << error;
        ASSERT_EQ(cells.at(0).Integer, r + 1);
    }
    // Records come once and in order: going back is refused, not answered wrongly.
    EXPECT_FALSE(table->Read(3, cells, error));
}

TEST(ParadoxTable, ABlockChainRunningInACircleIsReportedInsteadOfHanging) {
    TempHome home;
    // A plain table (no password, so the block heads are readable) of one block.
    const std::string path = home.File("Loop.db");
    {
        PX_boot();
        pxdoc_t* d = PX_new();
        auto* field = static_cast<pxfield_t*>(std::calloc(1, sizeof(pxfield_t)));  // pxlib frees it
        field->px_fname = strdup("CounterID");
        field->px_ftype = pxfLong;
        field->px_flen = 4;
        ASSERT_GE(PX_create_file(d, field, 1, path.c_str(), pxfFileTypNonIndexDB), 0);
        char rec[4];
        for (int i = 1; i <= 5; ++i) {
            PX_put_data_long(d, rec, 4, i);
            ASSERT_GE(PX_put_record(d, rec), 0);
        }
        PX_close(d);
        PX_delete(d);
    }
    std::string bytes = ReadAll(path);
    const unsigned headerSize = U16(bytes, 0x02);
    ASSERT_EQ(U16(bytes, 0x0E), 1u);
    // The first block names itself as the next: pxlib walks the chain for ever.
    bytes[headerSize] = 1;
    bytes[headerSize + 1] = 0;
    WriteAll(path, bytes);
    TParadoxTable::SetSilenceLimit(1500);
    std::string error;
    auto table = TParadoxTable::Open(path, error);
    std::vector<TPxCell> cells;
    bool allRead = table != nullptr;
    for (long r = 0; allRead && r < table->RecordCount(); ++r) allRead = table->Read(r, cells, error);
    TParadoxTable::SetSilenceLimit(30000);
    EXPECT_FALSE(allRead);
    EXPECT_EQ(error, "таблица не читается: чтение не закончилось за 2 с");
    // The next table reads as ever.
    auto other = TParadoxTable::Open(TwoBlockTable(home), error);
    ASSERT_TRUE(other) << error;
    EXPECT_EQ(other->RecordCount(), 700);
}

// Tables pxlib refuses to open: on some of them it frees parts of its document on the
// way out and frees them again in PX_delete, which killed the reading child, so the
// table read as damaged with no reason. The second file is one the fuzzer made of that
// kind; the reason is pxlib's own.
TEST(ParadoxTable, ATablePxlibRefusesIsReportedWithItsReason) {
    TempHome home;
    const std::string path = TwoBlockTable(home);
    std::string bytes = ReadAll(path);
    bytes[0x39] = static_cast<char>(0xFE);  // a file version pxlib does not know
    WriteAll(path, bytes);
    const std::string fuzzed =
        (std::filesystem::path(__FILE__).parent_path() / "data" / "refused-after-allocation.db").string();
    for (const std::string& file : {path, fuzzed}) {
        std::string error;
        EXPECT_FALSE(TParadoxTable::Open(file, error));
        EXPECT_EQ(error.rfind("таблица не открывается (", 0), 0u) << file << ": " << error;
    }
}
