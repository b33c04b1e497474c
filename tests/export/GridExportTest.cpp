// Export of report grids into workbooks: sheet order and names, cell placement, the
// decimal comma, hidden tabs, export into an existing workbook.
#include "ExportTestSupport.h"

#include "export/GridExport.h"

#include <fstream>
#include <sstream>

namespace {
using namespace exporttest;

// Builds one report grid from its tab caption, its rows of cell texts and its visibility flag. The
// rows are moved in, so a caller that passes a named vector has it emptied.
TReportTable Table(const std::string& caption, std::vector<std::vector<std::string>> cells, bool visible = true) {
    TReportTable t;
    t.TabCaption = caption;
    t.Cells = std::move(cells);
    t.Visible = visible;
    return t;
}

// Reads a whole file as raw bytes, so two exports can be compared byte for byte and an unchanged
// file can be proved unchanged.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Checks four things. A hidden grid makes no sheet. The visible grids end up as sheets in reverse
// order. Names are cut and given numbers when they clash. The characters '/', tab, '[' and ']' in
// a caption become '_', so "Итоги 01/02\t[кВт]" turns into "Итоги 01_02__кВт_".
TEST(GridExportTest, NewWorkbookGetsOneSheetPerVisibleTabInReverse) {
    TempHome home;
    const std::string longCaption = "Потребление энергии по тарифам за месяц";  // 39 characters
    TReport report;
    report.Tables = {
        Table("Энергия", {{"Дата", "Тариф 1"}, {"01.02.2026", "12,5"}, {"", "-3"}}),
        Table("Скрыт", {{"x"}}, false),
        Table(longCaption, {{"a"}}),
        Table(longCaption + " (копия)", {{"b"}}),
        Table(longCaption, {{"c"}}),
        Table("Итоги 01/02\t[кВт]", {{"d"}}),
    };
    const std::string path = home.File("отчет.xlsx");
    EXPECT_EQ(ExportReportToWorkbook(report, path), path);

    const TWorkbook book = TWorkbook::Open(path);
    // The cut is 29 characters, so one suffix digit still fits a 31-character sheet name.
    const std::string cut = Utf8Prefix(longCaption, 29);
    ASSERT_EQ(Utf8Length(cut), 29u);
    // Clashing names are numbered in grid order while the sheets come out reversed. The first long
    // caption keeps the bare cut. Its "(копия)" twin cuts to the same text and gets "1". The third
    // gets "2" and lands on sheet 2.
    const std::vector<std::string> names = {"Итоги 01_02__кВт_", cut + "2", cut + "1", cut, "Энергия"};
    ASSERT_EQ(book.SheetCount(), static_cast<int>(names.size()));
    for (int k = 0; k < book.SheetCount(); ++k) EXPECT_EQ(book.SheetName(k + 1), names[static_cast<std::size_t>(k)]);

    // The first visible grid becomes the last of the five sheets.
    const int energy = 5;
    // Grid row r is written to sheet row r + 1, so sheet row 1 holds nothing.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(book.Cell(energy, 1, 1))) << "row 1 stays empty";
    EXPECT_EQ(Text(book.Cell(energy, 2, 1)), "Дата");
    EXPECT_EQ(Text(book.Cell(energy, 2, 2)), "Тариф 1");
    EXPECT_EQ(Text(book.Cell(energy, 3, 1)), "01.02.2026");
    // "12,5" with a decimal comma is stored as the number 12.5, while "01.02.2026" stays text. The
    // empty grid cell on the next row leaves the sheet cell empty.
    EXPECT_EQ(Number(book.Cell(energy, 3, 2)), 12.5);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(book.Cell(energy, 4, 1)));
    EXPECT_EQ(Number(book.Cell(energy, 4, 2)), -3);
    // Sheet 2 got grid "c" and sheet 4 got grid "a", which matches the reversed order.
    EXPECT_EQ(Text(book.Cell(2, 2, 1)), "c");
    EXPECT_EQ(Text(book.Cell(4, 2, 1)), "a");
    ExpectOfficeOpens(path);
}

// Exporting into an existing workbook fills its sheets by position: the first grid goes to the
// last sheet, so "подпись" of the second grid lands on sheet 1. The sheets keep their names. The
// result is written beside the chosen file under a name that starts with '_'.
TEST(GridExportTest, ExistingWorkbookIsFilledInPlaceAndWrittenUnderUnderscore) {
    TempHome home;
    TReport first;
    first.Tables = {Table("Энергия", {{"Дата"}, {"1,5"}}), Table("Профиль", {{"Час"}, {"2"}})};
    const std::string chosen = home.File("отчет.xlsx");
    ExportReportToWorkbook(first, chosen);
    const std::string before = Bytes(chosen);

    TReport second;
    second.Tables = {Table("Энергия", {{"Дата"}, {"7,25"}}), Table("Профиль", {{"Час"}, {"подпись"}})};
    // The target name can be asked for before exporting and matches the path that the export
    // returns.
    EXPECT_EQ(GridExportTarget(chosen), home.File("_отчет.xlsx"));
    EXPECT_EQ(ExportReportToWorkbook(second, chosen), home.File("_отчет.xlsx"));
    EXPECT_EQ(Bytes(chosen), before) << "the chosen file stays unchanged";
    const TWorkbook book = TWorkbook::Open(home.File("_отчет.xlsx"));
    ASSERT_EQ(book.SheetCount(), 2);
    EXPECT_EQ(book.SheetName(2), "Энергия");
    // Row 3 holds the second grid row, and "7,25" is read as a number.
    EXPECT_EQ(Number(book.Cell(2, 3, 1)), 7.25);
    EXPECT_EQ(Text(book.Cell(1, 3, 1)), "подпись");
    ExpectOfficeOpens(home.File("_отчет.xlsx"));

    // More grids than sheets: refused, and nothing is written.
    TReport three = second;
    three.Tables.push_back(Table("Третья", {{"z"}}));
    // Removing the earlier output first is what lets the check after the throw show that the
    // refused export wrote nothing.
    std::filesystem::remove(home.File("_отчет.xlsx"));
    EXPECT_THROW(ExportReportToWorkbook(three, chosen), TWorkbookError);
    EXPECT_FALSE(std::filesystem::exists(home.File("_отчет.xlsx")));
    // A file that is no workbook is refused as well.
    home.Write("текст.xlsx", "просто текст");
    EXPECT_THROW(ExportReportToWorkbook(first, home.File("текст.xlsx")), TWorkbookError);
}

// GridNumber accepts only the decimal comma. It allows surrounding spaces, a leading sign, a bare
// leading comma, an exponent and leading zeros. A dot, a date, a time, a lone sign or comma, a
// second comma and an exponent without digits all give no number.
TEST(GridExportTest, NumbersOfTheGrid) {
    struct Case {
        const char* text;
        std::optional<double> number;
    };
    for (const Case& c : std::vector<Case>{{"12,5", 12.5},
                                           {"-0,25", -0.25},
                                           {" 42 ", 42},
                                           {"+7", 7},
                                           {",5", 0.5},
                                           {"1,5E3", 1500},
                                           {"0001500,0", 1500},
                                           {"12.5", std::nullopt},
                                           {"01.02.2026", std::nullopt},
                                           {"12:30", std::nullopt},
                                           {"Тариф 1", std::nullopt},
                                           {"", std::nullopt},
                                           {"-", std::nullopt},
                                           {",", std::nullopt},
                                           {"1,2,3", std::nullopt},
                                           {"1E", std::nullopt},
                                           {"X", std::nullopt}})
        EXPECT_EQ(GridNumber(c.text), c.number) << c.text;
}

}  // namespace
