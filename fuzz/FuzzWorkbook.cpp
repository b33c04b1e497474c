// Workbook templates: a zip archive of XML parts that a user may have edited. A file
// either opens or is refused with TWorkbookError; one that opens can be read, written
// and saved, and the saved file opens again with the same sheets and cells.
#include "FuzzSupport.h"
#include "export/Workbook.h"

#include <cstddef>
#include <cstdint>
#include <string>

using fuzzsupport::Bytes;

namespace {

void MakeSeeds(const std::string& dir) {
    const std::string path = fuzzsupport::ScratchDir() + "/seed.xlsx";
    TWorkbook one = TWorkbook::Create();
    one.SetText(1, 1, 1, "Счетчик");
    one.SetNumber(1, 2, 3, 123.5);
    one.SaveAs(path);
    fuzzsupport::WriteSeed(dir, "one_sheet.xlsx", fuzzsupport::ReadWholeFile(path));
    TWorkbook two = TWorkbook::Create("Показания");
    two.InsertSheetFront("Итог");
    two.SetCellStyle(1, 1, 1, TWorkbook::kBoldStyle);
    two.SetText(1, 1, 1, "Итого");
    two.MergeCells(1, 1, 1, 1, 4);
    two.SetColumnWidth(2, 2, 18.5);
    two.SetNumber(2, 10, 2, -1e-3);
    two.SaveAs(path);
    fuzzsupport::WriteSeed(dir, "two_sheets.xlsx", fuzzsupport::ReadWholeFile(path));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::MakeSeedsIfAsked(argc, argv, MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::MemFile file(data, size);
    try {
        TWorkbook book = TWorkbook::Open(file.Path());
        const int sheets = book.SheetCount();
        if (sheets < 1) __builtin_trap();
        for (int s = 1; s <= sheets; ++s) {
            (void)book.SheetName(s);
            (void)book.Cell(s, 1, 1);
            (void)book.MergedRanges(s);
        }
        // What a report does with a template: write into the first sheet and save.
        book.SetText(1, 2, 2, "Проверка");
        book.SetNumber(1, 3, 1, 42);
        const std::string saved = fuzzsupport::ScratchDir() + "/saved.xlsx";
        book.SaveAs(saved);
        TWorkbook again = TWorkbook::Open(saved);
        if (again.SheetCount() != sheets) __builtin_trap();
        for (int s = 1; s <= sheets; ++s)
            if (again.SheetName(s) != book.SheetName(s)) __builtin_trap();
        if (again.Cell(1, 2, 2) != TWorkbookCell(std::string("Проверка"))) __builtin_trap();
        if (again.Cell(1, 3, 1) != TWorkbookCell(42.0)) __builtin_trap();
    } catch (const TWorkbookError&) {
        // A damaged file is refused: the reader's answer to what it cannot take.
    }
    return 0;
}
