/*
 * Prepares report tables for a spreadsheet and writes them into a workbook. GridNumber decides,
 * cell by cell, whether a text is stored as a number. GridExportTarget picks the output path. If
 * the chosen file does not exist, a fresh workbook gets one named sheet per visible table. If it
 * exists, it is opened as a template, its sheets are filled from the last one backwards, and the
 * result is saved beside it under a "_" name.
 */
#include "export/GridExport.h"

#include "export/Workbook.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

std::optional<double> GridNumber(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    // A text that is empty or all spaces is no number.
    if (b == e) return std::nullopt;
    // Every cell of an export passes here: short texts are parsed on the stack.
    char small[64];
    std::string large;
    char* buf = small;
    if (e - b > sizeof small) {
        large.assign(text, b, e - b);
        buf = large.data();
    } else {
        std::memcpy(buf, text.data() + b, e - b);
    }
    const std::string_view s(buf, e - b);
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == ',') {
        // The comma is replaced in the copy only, so the caller's text is untouched. For example,
        // " -1,5e3 " is trimmed to "-1,5e3", becomes "-1.5e3" and yields -1500.
        buf[i] = '.';
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    // std::from_chars does not accept a leading '+', so the sign is stepped over. A '-' is left
    // for from_chars to read.
    const char* first = buf + (s[0] == '+' ? 1 : 0);
    double value = 0;
    const auto r = std::from_chars(first, s.data() + s.size(), value);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

std::string GridExportTarget(const std::string& chosenPath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(chosenPath, ec)) return chosenPath;
    const fs::path p(chosenPath);
    // For example, an existing "/tmp/r.xlsx" leads to writing "/tmp/_r.xlsx", and the chosen file
    // is left as it was.
    return (p.parent_path() / ("_" + p.filename().string())).string();
}

namespace {

// A caption made fit to name a sheet: forbidden characters become "_".
std::string SheetNameFrom(const std::string& caption) {
    std::string name = Utf8Prefix(caption, kGridSheetNameLength);
    for (char& c : name)
        if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    // An apostrophe at either end of the name is replaced as well, so it cannot start or end a
    // sheet name.
    if (!name.empty() && name.front() == '\'') name.front() = '_';
    if (!name.empty() && name.back() == '\'') name.back() = '_';
    return name.empty() ? "Лист" : name;
}

bool HasSheet(const TWorkbook& book, const std::string& name) {
    for (int k = 1; k <= book.SheetCount(); ++k)
        if (SameSheetName(book.SheetName(k), name)) return true;
    return false;
}

// The new sheet for a grid: in front of the others (the placeholder sheet of a fresh
// workbook is renamed instead). A clash gets "1"; a clash of that gets "2" and so on,
// so a third equal caption cannot stop the export.
void AddSheet(TWorkbook& book, const std::string& caption) {
    const std::string base = SheetNameFrom(caption);
    std::string name = base;
    // For example, with "Tab" and "Tab1" taken, the loop tries "Tab1" and then settles on "Tab2".
    // At most 99 suffixes are tried.
    for (int n = 1; HasSheet(book, name) && n < 100; ++n) name = base + std::to_string(n);
    if (book.SheetName(1) == kPlaceholderSheet)
        book.SetSheetName(1, name);
    else
        book.InsertSheetFront(name);
}

void WriteCell(TWorkbook& book, int sheet, int row, int column, const std::string& text, bool fresh) {
    // In a fresh sheet an empty text is skipped. In a template, an empty text is still written as
    // text over whatever the cell held.
    if (auto number = GridNumber(text))
        book.SetNumber(sheet, row, column, *number);
    else if (!(fresh && text.empty()))
        book.SetText(sheet, row, column, text);
}

}  // namespace

std::string ExportReportToWorkbook(const TReport& report, const std::string& chosenPath) {
    const std::string target = GridExportTarget(chosenPath);
    const bool fresh = target == chosenPath;
    TWorkbook book = fresh ? TWorkbook::Create(kPlaceholderSheet) : TWorkbook::Open(chosenPath);
    int k = 0;
    for (const auto& table : report.Tables) {
        if (!table.Visible) continue;
        int sheet = 1;
        if (fresh) {
            AddSheet(book, table.TabCaption);
        } else {
            // The first visible table goes to the last sheet, the next to the one before it, and
            // so on. For example, with 3 sheets, k = 0, 1, 2 give sheets 3, 2, 1.
            sheet = book.SheetCount() - k;
            if (sheet < 1)
                throw TWorkbookError("В книге " + chosenPath + " листов меньше, чем таблиц для экспорта (" +
                                     std::to_string(book.SheetCount()) + ")");
            book.Activate(sheet);
        }
        // Row by row: the sheet keeps its rows in order, so each cell is appended. A new
        // sheet takes whole rows at once; a template's sheet may have cells to keep.
        std::vector<TWorkbook::TRowCell> cells(static_cast<std::size_t>(table.ColCount()));
        for (int r = 0; r < table.RowCount(); ++r) {
            if (fresh) {
                for (int c = 0; c < table.ColCount(); ++c) {
                    const std::string& text = table.Cell(r, c);
                    auto& cell = cells[static_cast<std::size_t>(c)];
                    if (auto number = GridNumber(text))
                        cell = {TWorkbook::TRowCell::Number, *number, {}};
                    else if (text.empty())
                        cell = {TWorkbook::TRowCell::None, 0, {}};
                    else
                        cell = {TWorkbook::TRowCell::Text, 0, text};
                }
                // Row 1 is not written: the data starts in row 2 and column 1. If AppendRow
                // returns false, the row is written cell by cell below instead.
                if (book.AppendRow(sheet, r + 2, cells)) continue;
            }
            for (int c = 0; c < table.ColCount(); ++c) WriteCell(book, sheet, r + 2, c + 1, table.Cell(r, c), fresh);
        }
        ++k;
    }
    book.SaveAs(target);
    return target;
}
