// The workbook layer: sheets by position, names, numbers and texts, what a template
// keeps, workbooks of other programs, damaged files and safe saving.
#include "ExportTestSupport.h"

#include <zip.h>

#include <fstream>
#include <limits>

namespace {
using namespace exporttest;

// A zip archive of the given parts, as another program would write it.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& parts) {
    int err = 0;
    // ZIP_TRUNCATE makes each call replace an archive already at the path. The damaged-file loop
    // relies on this when it writes each variant to the same file.
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, bytes] : parts) {
        // zip_source_buffer with freep 0 does not copy the bytes; libzip reads them at zip_close.
        // The parts must outlive that call, and they do, because they stay referenced for the
        // whole function.
        zip_source_t* s = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(za, name.c_str(), s, 0), 0);
    }
    // The entries are actually compressed and written when the archive is closed, so a failure can
    // show up only here.
    ASSERT_EQ(zip_close(za), 0);
}

// Shared strings, a formula with its calculation chain, a sheet-local name, rows
// and cells without references: the forms LibreOffice and Excel write.
std::vector<std::pair<std::string, std::string>> ForeignWorkbook() {
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The second shared string is split into two runs that must read back joined. The first row
    // and its cells carry no references, so their positions come from their order. The print area
    // is bound to sheet index 0, and a merge lies outside the data.
    return {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
         "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel + "\"><sheets><sheet name=\"Данные\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
         "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">'Данные'!$A$1:$C$3</definedName></definedNames></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"" + rel + "/calcChain\" Target=\"calcChain.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml",
         "<sst xmlns=\"" + ns + "\"><si><t>Счётчик</t></si><si><r><t>Жир</t></r><r><t>ный</t></r></si></sst>"},
        {"xl/calcChain.xml", "<calcChain xmlns=\"" + ns + "\"><c r=\"C2\" i=\"1\"/></calcChain>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + ns + "\"><dimension ref=\"A1:C2\"/><sheetData>"
         "<row><c t=\"s\"><v>0</v></c><c s=\"3\" t=\"s\"><v>1</v></c></row>"
         "<row r=\"2\"><c r=\"A2\"><v>1.5</v></c><c r=\"C2\" s=\"4\"><f>A2*2</f><v>3</v></c></row>"
         "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A5:C5\"/></mergeCells></worksheet>"},
    };
}

// Two sheets inserted at the front push "Первый" back to position 3. Cells are addressed as sheet,
// row and column, all counted from 1.
TEST(WorkbookTest, SheetsInFrontAndCellsReadBack) {
    TempHome home;
    TWorkbook book = TWorkbook::Create("Первый");
    book.InsertSheetFront("Второй");
    book.InsertSheetFront("Третий");
    book.SetNumber(1, 2, 1, 12.5);
    book.SetText(1, 2, 2, "01.02.2026");
    book.SetText(1, 3, 28, " с пробелом ");  // column AB
    // The bell character is dropped on saving, while the tab, angle brackets, ampersand and quotes
    // come back unchanged.
    book.SetText(1, 4, 1, std::string("звон\x07ок\tи <теги> & \"кавычки\""));
    // The farthest row and column are accepted and stored.
    book.SetNumber(3, kMaxWorkbookRow, kMaxWorkbookColumn, -0.001);
    book.SetText(2, 1, 1, "удалю");
    // Setting empty text clears the cell, so it reads back as empty rather than as an empty
    // string.
    book.SetText(2, 1, 1, "");
    const std::string path = home.File("книга.xlsx");
    book.SaveAs(path);

    const TWorkbook back = TWorkbook::Open(path);
    ASSERT_EQ(back.SheetCount(), 3);
    EXPECT_EQ(back.SheetName(1), "Третий");
    EXPECT_EQ(back.SheetName(2), "Второй");
    EXPECT_EQ(back.SheetName(3), "Первый");
    EXPECT_EQ(Number(back.Cell(1, 2, 1)), 12.5);
    EXPECT_EQ(Text(back.Cell(1, 2, 2)), "01.02.2026");
    EXPECT_EQ(Text(back.Cell(1, 3, 28)), " с пробелом ");
    EXPECT_EQ(Text(back.Cell(1, 4, 1)), "звонок\tи <теги> & \"кавычки\"");
    EXPECT_EQ(Number(back.Cell(3, kMaxWorkbookRow, kMaxWorkbookColumn)), -0.001);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(back.Cell(2, 1, 1)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(back.Cell(1, 9, 9)));
    ExpectOfficeOpens(path);
}

TEST(WorkbookTest, SheetNamesAndPositionsAreChecked) {
    TWorkbook book = TWorkbook::Create("Отчёт");
    book.InsertSheetFront("Профиль");
    const std::string longest(31, 'x');
    // 31 characters is the longest name accepted; 32 is refused below.
    book.SetSheetName(1, longest);
    EXPECT_EQ(book.SheetName(1), longest);
    book.SetSheetName(1, "Профиль");  // its own name again is no clash
    struct Case {
        std::string name;
        const char* why;
    };
    // Names clash without regard to case, also for Cyrillic letters. Each refused name is refused
    // both when renaming and when inserting.
    for (const Case& c : std::vector<Case>{{"ОТЧЁТ", "clash, other case"},
                                           {"отчёт", "clash, Cyrillic lower case"},
                                           {std::string(32, 'x'), "too long"},
                                           {"", "empty"},
                                           {"a/b", "forbidden character"},
                                           {"[1]", "forbidden character"},
                                           {"'a'", "apostrophes around"},
                                           {"a\x01b", "control character"}}) {
        EXPECT_THROW(book.SetSheetName(1, c.name), TWorkbookError) << c.why;
        EXPECT_THROW(book.InsertSheetFront(c.name), TWorkbookError) << c.why;
    }
    // None of the refused insertions added a sheet.
    EXPECT_EQ(book.SheetCount(), 2);
    // Sheet positions run from 1 to the sheet count, so 0 and 3 are refused, just as row 0 and a
    // column past the last are.
    EXPECT_THROW(book.SheetName(0), TWorkbookError);
    EXPECT_THROW(book.SheetName(3), TWorkbookError);
    EXPECT_THROW(book.SetNumber(1, 0, 1, 1), TWorkbookError);
    EXPECT_THROW(book.SetText(1, 1, kMaxWorkbookColumn + 1, "x"), TWorkbookError);
    book.DeleteSheet(1);
    EXPECT_EQ(book.SheetName(1), "Отчёт");
    // Deleting the only sheet left is refused.
    EXPECT_THROW(book.DeleteSheet(1), TWorkbookError);
    // Lengths count code points: "Счётчик" is seven letters but fourteen bytes in UTF-8, and the
    // prefix of three is "Счё".
    EXPECT_EQ(Utf8Length("Счётчик"), 7u);
    EXPECT_EQ(Utf8Prefix("Счётчик", 3), "Счё");
}

TEST(WorkbookTest, TemplateKeepsStylesMergesWidthsAndFormerCells) {
    TempHome home;
    TWorkbook tmpl = TWorkbook::Create("Протокол");
    tmpl.SetColumnWidth(1, 2, 30.5);
    // The arguments are sheet, first row and column, then last row and column. Row 7 from column 1
    // to column 5 reads back as "A7:E7".
    tmpl.MergeCells(1, 7, 1, 7, 5);
    tmpl.SetText(1, 7, 1, "ПРОТОКОЛ № ");
    tmpl.SetCellStyle(1, 7, 1, TWorkbook::kBoldStyle);
    tmpl.SetText(1, 20, 1, "Подпись");
    tmpl.SaveAs(home.File("шаблон.xlsx"));

    // Opening the saved template, filling it and saving under a new name keeps the style, the
    // merge, the column width and the untouched "Подпись" cell.
    TWorkbook filled = TWorkbook::Open(home.File("шаблон.xlsx"));
    filled.SetText(1, 7, 1, "ПРОТОКОЛ № 42");
    filled.SetNumber(1, 11, 2, 1234);
    filled.SaveAs(home.File("протокол.xlsx"));

    const TWorkbook back = TWorkbook::Open(home.File("протокол.xlsx"));
    EXPECT_EQ(Text(back.Cell(1, 7, 1)), "ПРОТОКОЛ № 42");
    EXPECT_EQ(back.CellStyle(1, 7, 1), TWorkbook::kBoldStyle);
    EXPECT_EQ(Number(back.Cell(1, 11, 2)), 1234);
    EXPECT_EQ(Text(back.Cell(1, 20, 1)), "Подпись");
    EXPECT_EQ(back.MergedRanges(1), std::vector<std::string>{"A7:E7"});
    EXPECT_EQ(back.ColumnWidth(1, 2), 30.5);
    // A column whose width was never set reports no value.
    EXPECT_FALSE(back.ColumnWidth(1, 3).has_value());
    ExpectOfficeOpens(home.File("протокол.xlsx"));
}

TEST(WorkbookTest, WorkbookOfAnotherProgramIsReadAndFilled) {
    TempHome home;
    WriteZip(home.File("чужая.xlsx"), ForeignWorkbook());
    TWorkbook book = TWorkbook::Open(home.File("чужая.xlsx"));
    // The first cell takes shared string 0. Its neighbour takes string 1, whose two runs are
    // joined into "Жирный".
    EXPECT_EQ(Text(book.Cell(1, 1, 1)), "Счётчик");
    EXPECT_EQ(Text(book.Cell(1, 1, 2)), "Жирный");
    EXPECT_EQ(Number(book.Cell(1, 2, 1)), 1.5);
    book.SetText(1, 2, 3, "было вычислено");  // the formula cell: its chain must go
    book.SetText(1, 1, 2, "Новый");
    // Putting a sheet in front moves "Данные" to position 2, so its print area must refer to sheet
    // index 1.
    book.InsertSheetFront("Впереди");
    book.SaveAs(home.File("итог.xlsx"));

    const TWorkbook back = TWorkbook::Open(home.File("итог.xlsx"));
    ASSERT_EQ(back.SheetCount(), 2);
    EXPECT_EQ(back.SheetName(2), "Данные");
    EXPECT_EQ(Text(back.Cell(2, 1, 1)), "Счётчик");
    EXPECT_EQ(Text(back.Cell(2, 1, 2)), "Новый");
    // Replacing a cell's value keeps its style index: 3 here, and 4 on the former formula cell.
    EXPECT_EQ(back.CellStyle(2, 1, 2), 3);
    EXPECT_EQ(Text(back.Cell(2, 2, 3)), "было вычислено");
    EXPECT_EQ(back.CellStyle(2, 2, 3), 4);
    EXPECT_EQ(back.MergedRanges(2), std::vector<std::string>{"A5:C5"});
    // The archive no longer holds the stale chain, and the print area follows its sheet.
    int err = 0;
    zip_t* za = zip_open(home.File("итог.xlsx").c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    EXPECT_LT(zip_name_locate(za, "xl/calcChain.xml", 0), 0);
    // Reads one entry of the saved archive into a string, or "<missing>" when the entry is absent.
    const auto part = [za](const char* name) {
        zip_stat_t st;
        if (zip_stat(za, name, 0, &st) != 0) return std::string("<missing>");
        std::string bytes(st.size, '\0');
        zip_file_t* f = zip_fopen(za, name, 0);
        zip_fread(f, bytes.data(), bytes.size());
        zip_fclose(f);
        return bytes;
    };
    const std::string wb = part("xl/workbook.xml");
    const std::string sheet = part("xl/worksheets/sheet1.xml");
    // zip_discard closes the read-only archive without writing anything back.
    zip_discard(za);
    EXPECT_NE(wb.find("localSheetId=\"1\""), std::string::npos) << wb;
    // The copied dimension A1:C2 no longer matched the cells, and it is not written.
    EXPECT_EQ(sheet.find("<dimension"), std::string::npos) << "a stale used range is dropped";
    ExpectOfficeOpens(home.File("итог.xlsx"));
}

TEST(WorkbookTest, DamagedFilesAreRefused) {
    TempHome home;
    auto parts = ForeignWorkbook();
    // Copies the intact parts and swaps in other bytes for one named part, so each case damages
    // exactly one thing.
    const auto variant = [&](const std::string& part, const std::string& bytes) {
        auto v = parts;
        for (auto& p : v)
            if (p.first == part) p.second = bytes;
        return v;
    };
    const std::vector<std::pair<const char*, std::vector<std::pair<std::string, std::string>>>> cases = {
        {"cell reference off the sheet",
         variant("xl/worksheets/sheet1.xml",
                 "<worksheet xmlns=\"x\"><sheetData><row r=\"1\"><c r=\"ZZZZ1\"><v>1</v></c></row></sheetData></worksheet>")},
        {"rows out of order",
         variant("xl/worksheets/sheet1.xml",
                 "<worksheet><sheetData><row r=\"5\"/><row r=\"2\"/></sheetData></worksheet>")},
        {"row beyond the sheet",
         variant("xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"99999999\"/></sheetData></worksheet>")},
        // A sheet part with another root: what is written into it would be lost unseen.
        {"sheet part that is no worksheet",
         variant("xl/worksheets/sheet1.xml", "<workfseet><fseetData><row r=\"1\"/></fseetData></workfseet>")},
        {"broken XML", variant("xl/workbook.xml", "<workbook><sheets>")},
        {"sheet without its part", variant("xl/_rels/workbook.xml.rels", "<Relationships/>")},
        {"no workbook", variant("_rels/.rels", "<Relationships/>")},
    };
    // Every variant must fail to open with TWorkbookError, not with a crash or a partial workbook.
    for (const auto& [why, v] : cases) {
        WriteZip(home.File("плохая.xlsx"), v);
        EXPECT_THROW(TWorkbook::Open(home.File("плохая.xlsx")), TWorkbookError) << why;
    }
    // The text begins like a zip signature but is no archive.
    home.Write("не-zip.xlsx", "PK but not really");
    EXPECT_THROW(TWorkbook::Open(home.File("не-zip.xlsx")), TWorkbookError);
    try {
        // A file that does not exist is refused with an error naming its full path.
        TWorkbook::Open(home.File("нет.xlsx"));
        FAIL();
    } catch (const TWorkbookError& e) {
        EXPECT_NE(std::string(e.what()).find(home.File("нет.xlsx")), std::string::npos) << e.what();
    }
    // A short read of a large shared-string index is no crash.
    WriteZip(home.File("индекс.xlsx"),
             variant("xl/worksheets/sheet1.xml",
                     "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>999999</v></c></row></sheetData></worksheet>"));
    // A shared-string index far past the table reads as an empty cell.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(TWorkbook::Open(home.File("индекс.xlsx")).Cell(1, 1, 1)));
}

// The bytes of one part of a saved workbook.
std::string PartOf(const std::string& path, const std::string& part) {
    // Returns the raw bytes of one entry of a saved archive. It gives "<no archive>" when the
    // archive cannot be opened, an empty string when the entry is absent, and "<unread>" on a
    // failed or short read.
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!za) return "<no archive>";
    std::string bytes;
    zip_stat_t st;
    if (zip_stat(za, part.c_str(), 0, &st) == 0) {
        bytes.resize(static_cast<std::size_t>(st.size));
        zip_file_t* f = zip_fopen(za, part.c_str(), 0);
        if (!f || zip_fread(f, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) bytes = "<unread>";
        if (f) zip_fclose(f);
    }
    zip_discard(za);
    return bytes;
}

// Rows appended in one call must produce the same sheet XML as the same cells set one by one. This
// covers escaping, control characters, spaces, line breaks and an infinite number.
TEST(WorkbookTest, RowsAppendedInOneGoAreWrittenAsCellByCell) {
    TempHome home;
    using TCell = TWorkbook::TRowCell;
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<TCell>> rows = {
        {{TCell::Number, 1.5, {}}, {TCell::Text, 0, "01.02.2026 00:30"}, {TCell::None, 0, {}}, {TCell::Number, -0.001, {}}},
        {{TCell::Text, 0, "a & b <c> \"d\""}, {TCell::Text, 0, " с пробелом"}, {TCell::Text, 0, "строка\nвторая\r"},
         {TCell::Text, 0, "\x07звонок\t"}},
        {{TCell::Text, 0, ""}, {TCell::Text, 0, "\x07"}, {TCell::Number, inf, {}}, {TCell::Text, 0, "хвост "}},
    };
    // The same cells through SetNumber and SetText, None left out.
    TWorkbook bySet = TWorkbook::Create("Лист");
    TWorkbook byRow = TWorkbook::Create("Лист");
    for (TWorkbook* b : {&bySet, &byRow}) b->SetText(1, 1, 1, "Заголовок");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Grid rows 0 to 2 go to sheet rows 2 to 4, below the shared header in row 1.
        const int row = static_cast<int>(r) + 2;
        ASSERT_TRUE(byRow.AppendRow(1, row, rows[r]));
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const TCell& cell = rows[r][c];
            // None cells are skipped, as AppendRow leaves them empty.
            if (cell.Kind == TCell::Number) bySet.SetNumber(1, row, static_cast<int>(c) + 1, cell.Value);
            if (cell.Kind == TCell::Text) bySet.SetText(1, row, static_cast<int>(c) + 1, std::string(cell.Chars));
        }
    }
    // Only after every row the sheet has.
    EXPECT_FALSE(byRow.AppendRow(1, 4, rows[0]));
    EXPECT_FALSE(byRow.AppendRow(1, 1, rows[0]));
    const std::string a = home.File("по ячейкам.xlsx"), b = home.File("строками.xlsx");
    bySet.SaveAs(a);
    byRow.SaveAs(b);
    const std::string part = "xl/worksheets/sheet1.xml";
    // Identical worksheet parts show that the two ways of writing agree exactly.
    EXPECT_EQ(PartOf(b, part), PartOf(a, part));
    EXPECT_NE(PartOf(b, part).find("<row r=\"4\">"), std::string::npos);

    // Read back in memory, changed and added to, then saved again.
    EXPECT_EQ(Text(byRow.Cell(1, 3, 1)), "a & b <c> \"d\"");
    EXPECT_EQ(Text(byRow.Cell(1, 3, 3)), "строка\nвторая\r");
    byRow.SetText(1, 2, 3, "вставлено");
    // Row 7 comes after the last row 4, so leaving rows 5 and 6 empty is allowed.
    ASSERT_TRUE(byRow.AppendRow(1, 7, rows[0]));
    // The new front sheet moves "Лист" to position 2, so every read below uses sheet 2.
    byRow.InsertSheetFront("Перед");
    byRow.SetColumnWidth(2, 1, 20);
    byRow.SaveAs(b);
    const TWorkbook back = TWorkbook::Open(b);
    EXPECT_EQ(Text(back.Cell(2, 1, 1)), "Заголовок");
    EXPECT_EQ(Number(back.Cell(2, 2, 1)), 1.5);
    EXPECT_EQ(Text(back.Cell(2, 2, 3)), "вставлено");
    EXPECT_EQ(Text(back.Cell(2, 3, 2)), " с пробелом");
    // The leading bell is removed and the trailing tab kept.
    EXPECT_EQ(Text(back.Cell(2, 3, 4)), "звонок\t");
    // A text made only of a control character and an infinite number both read back as empty
    // cells.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(back.Cell(2, 4, 2)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(back.Cell(2, 4, 3)));
    EXPECT_EQ(Text(back.Cell(2, 7, 2)), "01.02.2026 00:30");
    EXPECT_EQ(Number(back.Cell(2, 7, 4)), -0.001);

    // A sheet removed takes its appended rows with it.
    TWorkbook gone = TWorkbook::Create("Останется");
    gone.InsertSheetFront("Уйдёт");
    // The row goes to "Уйдёт", which is at the front. Once it is deleted, "Останется" becomes
    // sheet 1 with no rows, so row 1 can be appended again, and only the second row's cells
    // remain.
    ASSERT_TRUE(gone.AppendRow(1, 1, rows[0]));
    gone.DeleteSheet(1);
    ASSERT_TRUE(gone.AppendRow(1, 1, rows[1]));
    gone.SaveAs(home.File("без листа.xlsx"));
    const TWorkbook left = TWorkbook::Open(home.File("без листа.xlsx"));
    ASSERT_EQ(left.SheetCount(), 1);
    EXPECT_EQ(Text(left.Cell(1, 1, 1)), "a & b <c> \"d\"");
    ExpectOfficeOpens(b);
}

TEST(WorkbookTest, FailedSaveKeepsThePreviousFileAndNamesThePath) {
    TempHome home;
    // Create without a name still gives one sheet.
    TWorkbook book = TWorkbook::Create();
    book.SetText(1, 1, 1, "старое");
    book.SaveAs(home.File("файл.xlsx"));
    book.SetText(1, 1, 1, "новое");
    // A folder in the way of the rename: the save fails after the data was written.
    std::filesystem::create_directories(home.File("папка.xlsx/внутри"));
    try {
        // The error names the path the save was meant for.
        book.SaveAs(home.File("папка.xlsx"));
        FAIL();
    } catch (const TWorkbookError& e) {
        EXPECT_NE(std::string(e.what()).find("папка.xlsx"), std::string::npos) << e.what();
    }
    // A missing parent folder fails the save as well.
    EXPECT_THROW(book.SaveAs(home.File("нет/файл.xlsx")), TWorkbookError);
    // The earlier file still holds its old text after both failed saves.
    EXPECT_EQ(Text(TWorkbook::Open(home.File("файл.xlsx")).Cell(1, 1, 1)), "старое");
    // No temporary file is left behind.
    int files = 0;
    // Only regular files are counted, so the folder in the way is not. The single file is the
    // first save.
    for (const auto& e : std::filesystem::directory_iterator(home.Path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

}  // namespace
