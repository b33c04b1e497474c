// The parametrization protocol: numbers (also two processes racing for them), the
// cells of each group, readings placed by parameter and tariff, the shipped templates.
#include "ExportTestSupport.h"

#include "admin/CounterRegistry.h"
#include "db/DbDateTime.h"
#include "export/Protocol.h"
#include "model/ValueText.h"
#include "shell/Configuration.h"

#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace {
using namespace exporttest;

// The shipped protocol templates, found under the source tree through a macro given at compile
// time.
const std::string kTemplates = std::string(OLMAR_SOURCE_DIR) + "/templates";

// Builds a counter row of the given version. The version name is "Версия N" and both dates are
// fixed, so the header cells of a filled protocol can be compared with known texts.
TCounterRow Meter(int id, int version, std::int64_t z) {
    TCounterRow m;
    m.CounterID = id;
    m.VersionID = version;
    m.VersionName = "Версия " + std::to_string(version);
    m.ZNumber = z;
    m.CounterCreateDate = "01.02.2025";
    m.CounterCheckDate = "03.04.2025";
    return m;
}

// Finds the text placed at one row and column. "<no cell>" tells a cell that is not on the list
// apart from one that holds empty text.
std::string At(const std::vector<TProtocolCell>& cells, int row, int col) {
    for (const auto& c : cells)
        if (c.Row == row && c.Column == col) return c.Text;
    return "<no cell>";
}

TEST(ProtocolTest, NumbersAreTakenOnceAndCanBeReset) {
    Database db;
    // NextProtocolNumber only looks, while TakeProtocolNumber hands out the number and moves the
    // counter on. On a fresh database both give 1.
    EXPECT_EQ(NextProtocolNumber(db.Db(), {}), 1);
    EXPECT_EQ(TakeProtocolNumber(db.Db(), {}), 1);
    EXPECT_EQ(TakeProtocolNumber(db.Db(), {}), 2);
    SetNextProtocolNumber(db.Db(), 100, {});
    EXPECT_EQ(NextProtocolNumber(db.Db(), {}), 100);
    EXPECT_EQ(TakeProtocolNumber(db.Db(), {}), 100);
    db.Db().Execute("DELETE FROM ProtocolNumber");  // a lost row starts again at 1
    EXPECT_EQ(TakeProtocolNumber(db.Db(), {}), 1);

    // A refusal asks; "no" passes the error on, "yes" tries again.
    db.Db().Execute("ALTER TABLE ProtocolNumber RENAME TO Hidden");
    // The callback is asked on each refusal, and its answer decides whether to try again. Here the
    // first and second asks return true (1 < 3, 2 < 3) and the third returns false (3 < 3), so the
    // take throws after exactly three asks.
    int asked = 0;
    EXPECT_THROW(TakeProtocolNumber(db.Db(), [&](const TDatabaseError&) { return ++asked < 3; }), TDatabaseError);
    EXPECT_EQ(asked, 3);
    asked = 0;
    // On the first refusal the callback renames the table back and asks for a retry, which then
    // succeeds. The row restarted at 1 after the delete, so this take gives 2.
    EXPECT_EQ(TakeProtocolNumber(db.Db(),
                                 [&](const TDatabaseError&) {
                                     ++asked;
                                     db.Db().Execute("ALTER TABLE Hidden RENAME TO ProtocolNumber");
                                     return true;
                                 }),
              2);
    EXPECT_EQ(asked, 1);
}

// Two forked processes each take 25 numbers over their own connection to the same database file.
// Every number they get is sent through one pipe to the parent.
TEST(ProtocolTest, TwoProcessesRacingTakeDistinctNumbers) {
    Database db;
    const std::string path = db.module->FilePath();
    constexpr int kEach = 25;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // In the child, the read end is closed and a separate TDatabase is opened. Status 1
        // reports a short write or any exception. _exit ends the child without running the
        // parent's exit handlers or test teardown.
        if (pid == 0) {
            close(fds[0]);
            int status = 0;
            try {
                TDatabase own(path);
                for (int i = 0; i < kEach; ++i) {
                    const std::int32_t n = TakeProtocolNumber(own, [](const TDatabaseError&) { return true; });
                    if (write(fds[1], &n, sizeof n) != sizeof n) status = 1;
                }
            } catch (...) {
                status = 1;
            }
            close(fds[1]);
            _exit(status);
        }
        children.push_back(pid);
    }
    // The parent closes its write end, so the read loop reaches end of file once both children
    // have closed theirs.
    close(fds[1]);
    std::multiset<std::int32_t> numbers;
    std::int32_t n = 0;
    while (read(fds[0], &n, sizeof n) == sizeof n) numbers.insert(n);
    close(fds[0]);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Fifty values that are all distinct, with the smallest 1 and the largest 50, must be exactly
    // 1 to 50 with no gap and no repeat.
    ASSERT_EQ(numbers.size(), 2u * kEach);
    EXPECT_EQ(std::set<std::int32_t>(numbers.begin(), numbers.end()).size(), numbers.size()) << "a number taken twice";
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 2 * kEach);
}

TEST(ProtocolTest, GroupBProtocolFromItsTemplate) {
    Database db;
    db.Meter(7);
    // Parameter 606, tariffs 0 to 2, are shown in units of a thousand under the mask "0000000.0".
    // 1500000 becomes "0001500.0", and the sum 1750 fills row 47.
    db.Put(7, 606, 0, "2026-03-10", IntBlob(1500000));
    db.Put(7, 606, 1, "2026-03-10", IntBlob(250000));
    db.Put(7, 606, 2, "2026-03-10", IntBlob(0));
    db.Put(7, 606, 0, "2026-03-01", IntBlob(1));       // older day
    db.Put(7, 33, 0, "2026-03-20", IntBlob(5));        // newer, but no protocol parameter
    // Setting the stored counter to 41 makes the protocol take 42. Its file name pads both the
    // number and the Z number to five digits: 00042_01234.
    db.Db().Execute("UPDATE ProtocolNumber SET CurrentProtocolNumber = 41");
    TConfiguration config(db.home.File("Olmar32.ini"));
    const auto meter = Meter(7, 23, 1234);
    const TProtocolResult r = MakeProtocol(db.Db(), meter, config, "Иванов И. И.", kTemplates,
                                           db.home.File("Протоколы параметризации"), {}, {});
    ASSERT_TRUE(r.Ok) << r.Message;
    EXPECT_EQ(r.Number, 42);
    EXPECT_EQ(r.Path, db.home.File("Протоколы параметризации/00042_01234.xlsx"));
    const TWorkbook book = TWorkbook::Open(r.Path);
    const std::vector<std::tuple<int, int, std::string>> texts = {
        {7, 1, "ПРОТОКОЛ № 42"}, {10, 1, "Тип: Версия 23"}, {12, 2, "01.02.2025"}, {13, 2, "03.04.2025"},
        {44, 3, "0001500.0"}, {45, 3, "0000250.0"}, {46, 3, "0000000.0"}, {47, 3, "0001750.0"},
        {60, 3, "Иванов И. И."}, {61, 1, FormatDateText(TodayDate())},
        {60, 1, "Параметризацию провел:"},  // the template's own text stays
    };
    for (const auto& [row, col, text] : texts) EXPECT_EQ(Text(book.Cell(1, row, col)), text) << row << "," << col;
    // The Z number is written as a number cell, not as text.
    EXPECT_EQ(Number(book.Cell(1, 11, 2)), 1234);
    EXPECT_EQ(book.CellStyle(1, 7, 1), TWorkbook::kBoldStyle);
    EXPECT_FALSE(book.MergedRanges(1).empty());
    ExpectOfficeOpens(r.Path);

    // The same file again is not replaced without consent; the number is used up anyway.
    db.Db().Execute("UPDATE ProtocolNumber SET CurrentProtocolNumber = 41");
    const TProtocolResult again = MakeProtocol(db.Db(), meter, config, "", kTemplates,
                                               db.home.File("Протоколы параметризации"), {},
                                               [](const std::string&) { return false; });
    EXPECT_FALSE(again.Ok);
    EXPECT_TRUE(again.FileExists);
    // The operator's name from the first protocol is still there, which shows the file was not
    // replaced.
    EXPECT_EQ(Text(TWorkbook::Open(r.Path).Cell(1, 60, 3)), "Иванов И. И.");
}

TEST(ProtocolTest, ReadingsArePlacedByParameterAndTariff) {
    Database db;
    db.Meter(3);
    // Group A: six quantities, tariff 2 of the second one and all of the sixth missing.
    for (int q = 0; q < 5; ++q)
        for (int t = 0; t < 3; ++t)
            if (!(q == 1 && t == 1)) db.Put(3, 1582 + q, t, "2026-03-10", FloatBlob(1000.0 * (10 * q + t + 1)));
    db.Put(3, 1582, 3, "2026-03-10", FloatBlob(1e9));  // tariff 4: not on the protocol
    TProtocolInput in{5, "Петров", EncodeDate(2026, 3, 11)};
    const auto a = ProtocolCells(db.Db(), Meter(3, 22, 1), in);
    ASSERT_EQ(a.size(), 31u);
    // Tariffs 1 to 3 of the first quantity are 1000, 2000 and 3000, shown in thousands. Column 5
    // holds their sum, 6; the tariff-4 value of 1e9 is left out of it.
    EXPECT_EQ(At(a, 44, 2), "000001.000");
    EXPECT_EQ(At(a, 44, 3), "000002.000");
    EXPECT_EQ(At(a, 44, 4), "000003.000");
    EXPECT_EQ(At(a, 44, 5), "000006.000");
    EXPECT_EQ(At(a, 45, 3), "") << "a missing reading is blank, not the previous one";
    EXPECT_EQ(At(a, 45, 5), "000024.000");  // 11 + 13
    EXPECT_EQ(At(a, 49, 2), "");
    EXPECT_EQ(At(a, 49, 5), "");
    EXPECT_EQ(At(a, 60, 3), "Петров");
    EXPECT_EQ(At(a, 61, 1), "11.03.2026");

    // Group C without any stored reading: blanks, no zeros made up.
    db.Meter(4);
    const auto c = ProtocolCells(db.Db(), Meter(4, 25, 1), in);
    ASSERT_EQ(c.size(), 11u);
    for (int row : {44, 45, 46, 47}) EXPECT_EQ(At(c, row, 3), "");
    db.Put(4, 2101, 1, "2026-03-10", IntBlob(12345));
    // 12345 in thousands is 12.345. The mask "00000.00" rounds it to 12.35 and pads it to five
    // integer digits.
    EXPECT_EQ(At(ProtocolCells(db.Db(), Meter(4, 25, 1), in), 45, 3), "00012.35");
    // Version 36 yields no cells at all.
    EXPECT_TRUE(ProtocolCells(db.Db(), Meter(4, 36, 1), in).empty());

    struct Mask {
        const char* mask;
        double value;
        const char* text;
    };
    // The mask sets the minimum number of integer digits and the exact number of decimals. A value
    // with more digits keeps all of them, "0000" rounds 3.6 to 4, and a minus sign goes in front
    // of the padding.
    for (const Mask& m : std::vector<Mask>{{"0000000.0", 1500, "0001500.0"},
                                           {"00000.00", 12.345, "00012.35"},
                                           {"000000.000", 0, "000000.000"},
                                           {"0000000.0", 123456789.0, "123456789.0"},
                                           {"0000", 3.6, "0004"},
                                           {"0000000.0", -2.5, "-0000002.5"}})
        EXPECT_EQ(FormatWithMask(m.mask, m.value), m.text) << m.mask;
}

TEST(ProtocolTest, VersionsWithoutProtocolAndMissingTemplates) {
    Database db;
    db.Meter(9);
    TConfiguration config(db.home.File("Olmar32.ini"));
    const TProtocolResult none =
        MakeProtocol(db.Db(), Meter(9, 36, 5), config, "", kTemplates, db.home.File("P"), {}, {});
    EXPECT_FALSE(none.Ok);
    EXPECT_TRUE(none.Information);
    EXPECT_EQ(none.Message, kNoProtocolText);
    // The one number taken here moved the counter from 1 to 2, even though the version has no
    // protocol, and no output folder was made.
    EXPECT_EQ(NextProtocolNumber(db.Db(), {}), 2) << "the number was taken before the version was looked at";
    EXPECT_FALSE(std::filesystem::exists(db.home.File("P")));

    const TProtocolResult noTemplate =
        MakeProtocol(db.Db(), Meter(9, 23, 5), config, "", db.home.File("нет"), db.home.File("P"), {}, {});
    EXPECT_FALSE(noTemplate.Ok);
    // A missing template folder fails the protocol, and the message names that folder.
    EXPECT_NE(noTemplate.Message.find(db.home.File("нет")), std::string::npos) << noTemplate.Message;

    // Every group has both variants in the shipped templates, with its cells to fill.
    for (char g : {'A', 'B', 'C', 'D'})
        for (int tarification : {0, 1}) {
            const TWorkbook t = TWorkbook::Open(ProtocolTemplatePath(kTemplates, g, tarification));
            EXPECT_EQ(Text(t.Cell(1, 7, 1)), "ПРОТОКОЛ № ") << g << tarification;
            EXPECT_EQ(Text(t.Cell(1, 60, 1)), "Параметризацию провел:") << g << tarification;
        }
    // Numbers shorter than five digits are padded; 123456 keeps all six.
    EXPECT_EQ(ProtocolFilePath("/p", 123456, 7), "/p/123456_00007.xlsx");
}

}  // namespace
