// The Vetrel file: every line layout against small expected files, the newest reading
// day, the tariff count, the ratio, the day range of profile points, missing rows.
#include "ExportTestSupport.h"

#include "db/DbDateTime.h"
#include "export/Vetrel.h"
#include "shell/Text.h"

#include <fstream>
#include <functional>
#include <sstream>

namespace {
using namespace exporttest;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TDateTime At(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) { return EncodeDate(y, m, d) + EncodeTime(hh, mm, ss); }

struct Case {
    const char* expected;  // file in tests/export/data
    int version;
    int tariffs;
    int ratio;
    std::function<void(Database&, int)> fill;
};

// Stored values of one meter per layout; the expected files say what the export makes.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"vetrel_v1.txt", 1, 3, 2,
         [](Database& db, int m) {
             const double tariff[] = {1500000, 250000, 0, 999};
             for (int i = 0; i < 4; ++i) db.Put(m, 33, i, "2026-03-10", FloatBlob(tariff[i]));
             db.Put(m, 33, 0, "2026-03-01", FloatBlob(1));           // an older day: not written
             db.Put(m, 742, 0, "2026-03-10", FloatBlob(5));          // totals: not handled here
             db.Put(m, 302, 0, "2026-03-10", FloatBlob(At(2026, 3, 5, 14, 30)));
             db.Put(m, 303, 0, "2026-03-10", IntBlob(1250));
             db.Put(m, 302, 1, "2026-03-10", FloatBlob(At(2026, 3, 1)));  // the first day: written
             db.Put(m, 303, 1, "2026-03-10", IntBlob(7));
             db.Put(m, 302, 2, "2026-03-10", FloatBlob(At(2026, 3, 6)));  // the day after the last: not
             db.Put(m, 303, 2, "2026-03-10", IntBlob(9));
         }},
        {"vetrel_v2.txt", 2, 1, 3,
         [](Database& db, int m) {
             for (int k = 0; k < 4; ++k) {
                 db.Put(m, 350 + 5 * k, 0, "2026-03-10", FloatBlob(1000.0 * (k + 1)));
                 db.Put(m, 350 + 5 * k, 1, "2026-03-10", FloatBlob(5000));  // beyond the tariff count
                 db.Put(m, 742 + k, 0, "2026-03-10", FloatBlob(10000.0 * (k + 1)));
             }
             db.Put(m, 529, 0, "2026-03-10", FloatBlob(At(2026, 3, 2, 12)));
             db.Put(m, 530, 0, "2026-03-10", FloatBlob(500));
             db.Put(m, 531, 0, "2026-03-10", FloatBlob(1500));
             db.Put(m, 529, 1, "2026-03-10", FloatBlob(At(2026, 3, 3, 0, 30)));
             db.Put(m, 531, 1, "2026-03-10", FloatBlob(2500));  // 530 missing: "-1" in its own field
         }},
        {"vetrel_v22.txt", 22, 4, 10,
         [](Database& db, int m) {
             for (int i = 0; i < 5; ++i) {
                 db.Put(m, 1581, i, "2026-03-10", FloatBlob(At(2026, 3, 9, 8)));
                 for (int k = 0; k < 6; ++k) db.Put(m, 1582 + k, i, "2026-03-10", FloatBlob(1000.0 * (i + 1) * (k + 1)));
             }
             for (int k = 0; k < 6; ++k) db.Put(m, 1387 + k, 0, "2026-03-10", FloatBlob(100.0 * (k + 1)));
             db.Put(m, 1394, 5, "2026-03-10", FloatBlob(At(2026, 3, 4, 0, 15)));
             for (int k = 0; k < 6; ++k) db.Put(m, 1395 + k, 5, "2026-03-10", FloatBlob(250.0 * (k + 1)));
             db.Put(m, 670, 5, "2026-03-10", IntBlob(77));  // no profile point: no line
         }},
        {"vetrel_v36.txt", 36, 2, 1,
         [](Database& db, int m) {
             for (int i = 0; i < 2; ++i) {
                 db.Put(m, 1581, i, "2026-03-10", FloatBlob(At(2026, 3, 9, 8)));
                 for (int k = 0; k < 6; ++k) db.Put(m, 1582 + k, i, "2026-03-10", FloatBlob(1000.0 * (k + 1)));
             }
             db.Put(m, 1515, 0, "2026-03-10", FloatBlob(At(2026, 3, 9, 8)));
             for (int k = 0; k < 6; ++k) db.Put(m, 1516 + k, 0, "2026-03-10", FloatBlob(2000.0 * (k + 1)));
             db.Put(m, 1506, 0, "2026-03-10", FloatBlob(At(2026, 3, 5, 13)));
             for (int k = 0; k < 6; ++k) db.Put(m, 1507 + k, 0, "2026-03-10", FloatBlob(500.0 * (k + 1)));
             for (int k = 0; k < 6; ++k) db.Put(m, 2065 + k, 0, "2026-03-10", FloatBlob(9e9));  // totals, no point date
         }},
    };
    return cases;
}

TEST(VetrelTest, EachLayoutGivesItsExpectedFile) {
    for (const auto& c : Cases()) {
        Database db;
        db.Meter(c.version);
        c.fill(db, c.version);
        TVetrelOptions o;
        o.From = EncodeDate(2026, 3, 1);
        o.To = EncodeDate(2026, 3, 5);
        o.TariffCount = c.tariffs;
        o.Ratio = c.ratio;
        const std::string path = WriteVetrelFile(db.Db(), c.version, c.version, 1234, o, db.home.Dir());
        EXPECT_EQ(path, db.home.File("1234.txt"));
        EXPECT_EQ(ReadFile(path), ReadFile(std::string(OLMAR_SOURCE_DIR) + "/tests/export/data/" + c.expected))
            << c.expected;
    }
}

TEST(VetrelTest, RangeTariffsAndRepeatedExport) {
    Database db;
    db.Meter(2);
    Cases()[1].fill(db, 2);
    const auto profileLines = [&](TDateTime from, TDateTime to) {
        TVetrelOptions o{from, to, 0, 1};
        int n = 0;
        for (const auto& l : VetrelLines(db.Db(), 2, 2, o)) {
            EXPECT_NE(l.rfind("2\t", 0), 0u) << "tariff count 0 gives no tariff line";
            n += l.rfind("0\t", 0) == 0 ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(profileLines(EncodeDate(2026, 3, 2), EncodeDate(2026, 3, 2)), 1);
    EXPECT_EQ(profileLines(EncodeDate(2026, 3, 3), EncodeDate(2026, 3, 3)), 1);
    EXPECT_EQ(profileLines(EncodeDate(2026, 3, 3), EncodeDate(2026, 3, 2)), 0) << "first day after the last";
    // A version the layouts do not know moves through its rows and writes nothing.
    EXPECT_TRUE(VetrelLines(db.Db(), 2, 200, TVetrelOptions{0, 1e6, 9, 1}).empty());

    // Exporting again replaces the file.
    TVetrelOptions o{EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 5), 1, 3};
    db.home.Write("77.txt", std::string(5000, 'x'));
    WriteVetrelFile(db.Db(), 2, 2, 77, o, db.home.Dir());
    EXPECT_EQ(ReadFile(db.home.File("77.txt")),
              ReadFile(std::string(OLMAR_SOURCE_DIR) + "/tests/export/data/vetrel_v2.txt"));
    EXPECT_EQ(VetrelDateTimeText(At(2026, 12, 31, 23, 59, 59)), "31.12.2026 23:59:59");
    EXPECT_EQ(VetrelNumberText(-0.0005), "-0,001");
}

}  // namespace
