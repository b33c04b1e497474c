// The Vetrel file: every line layout against small expected files, the newest reading
// day, the tariff count, the ratio, the day range of profile points, missing rows.
#include "ExportTestSupport.h"

#include "db/DbDateTime.h"
#include "export/Vetrel.h"
#include "shell/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>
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

// A value of any size is written with all its digits and its three decimals; one the
// file cannot carry as a number fails the export, naming the meter and the parameter,
// and leaves the earlier file as it was.
TEST(VetrelTest, LargeValuesKeepTheirDecimalsAndNonNumbersAreRefused) {
    Database db;
    db.Meter(2);
    const double huge = -1.006435306420999995968e63;
    db.Put(2, 350, 0, "2026-03-10", FloatBlob(huge * 1000));
    db.Put(2, 355, 0, "2026-03-10", FloatBlob(1234));
    db.Put(2, 360, 0, "2026-03-10", FloatBlob(std::numeric_limits<double>::max()));
    db.Put(2, 365, 0, "2026-03-10", FloatBlob(-0.0));
    TVetrelOptions o{EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 5), 1, 1};
    const std::string path = WriteVetrelFile(db.Db(), 2, 2, 55, o, db.home.Dir());

    // Read back as the import would: the type-2 line, its value fields as numbers.
    const std::string file = ReadFile(path);
    const auto end = file.find("\r\n");
    ASSERT_NE(end, std::string::npos);
    std::vector<std::string> fields;
    std::stringstream line(file.substr(0, end));
    for (std::string f; std::getline(line, f, '\t');) fields.push_back(f);
    ASSERT_EQ(fields.size(), 9u) << file;
    ASSERT_EQ(fields[0], "2");
    for (std::size_t i = 2; i < 6; ++i) {
        const std::string& f = fields[i];
        const auto comma = f.find(',');
        ASSERT_NE(comma, std::string::npos) << f;
        EXPECT_EQ(f.size() - comma, 4u) << "three decimals: " << f;
        EXPECT_EQ(f.find_first_not_of("-0123456789,"), std::string::npos) << f;
    }
    std::string dotted = fields[2];
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    EXPECT_EQ(std::strtod(dotted.c_str(), nullptr), huge * 1000 / 1000.0);
    EXPECT_EQ(fields[2].substr(fields[2].size() - 4), ",000");
    EXPECT_EQ(fields[3], "1,234");
    EXPECT_EQ(fields[5], "0,000");

    // A ratio that takes a value beyond every double: refused, the file kept.
    o.Ratio = 2000;
    try {
        WriteVetrelFile(db.Db(), 2, 2, 55, o, db.home.Dir());
        ADD_FAILURE() << "the export succeeded";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("55"), std::string::npos) << what;
        EXPECT_NE(what.find("параметр 360"), std::string::npos) << what;
    }
    EXPECT_EQ(ReadFile(path), file);
    EXPECT_THROW(VetrelNumberText(std::numeric_limits<double>::infinity()), std::invalid_argument);
    EXPECT_THROW(VetrelNumberText(std::nan("")), std::invalid_argument);
}

}  // namespace
