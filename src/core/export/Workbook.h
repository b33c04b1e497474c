#pragma once
// Spreadsheet workbooks (.xlsx, Office Open XML) written directly, without an office
// suite: open a template or create a new workbook, address sheets by 1-based
// position, insert a sheet in front, name sheets, write numbers as numbers and texts
// as texts at 1-based row and column, save as. Everything of a template that is not
// touched (styles, merged cells, column widths, printing setup, pictures) is kept
// byte for byte; a written cell keeps the style of the cell it replaces.
//
// A workbook file is untrusted input: part sizes and counts are bounded, cell
// references are checked, and a damaged file is refused with TWorkbookError.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class TWorkbookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Largest sheet positions a spreadsheet program accepts.
inline constexpr int kMaxWorkbookRow = 1048576;
inline constexpr int kMaxWorkbookColumn = 16384;
inline constexpr int kMaxSheetNameLength = 31;

// A cell read back: nothing, a number or a text.
using TWorkbookCell = std::variant<std::monostate, double, std::string>;

// "A1" style reference of a 1-based row and column ("C12"); empty outside the sheet.
std::string CellReference(int row, int column);
// Why `name` cannot name a sheet (empty, too long, a forbidden character), or nullopt.
std::optional<std::string> SheetNameProblem(const std::string& name);
// Case-blind comparison of sheet names, the way spreadsheet programs keep them unique
// (Latin and Cyrillic letters).
bool SameSheetName(const std::string& a, const std::string& b);
// Number of characters (code points) of a UTF-8 text, and its first `count` characters.
std::size_t Utf8Length(const std::string& text);
std::string Utf8Prefix(const std::string& text, std::size_t count);

class TWorkbook {
public:
    // A new workbook with one empty sheet named `firstSheet`.
    static TWorkbook Create(const std::string& firstSheet = "Лист1");
    // Reads a workbook file; throws TWorkbookError with the path and the reason.
    static TWorkbook Open(const std::string& path);

    TWorkbook(TWorkbook&&) noexcept;
    TWorkbook& operator=(TWorkbook&&) noexcept;
    ~TWorkbook();

    int SheetCount() const;
    // 1-based; a position outside 1..SheetCount throws.
    std::string SheetName(int sheet) const;
    // Renames; throws for a bad name or one another sheet already has.
    void SetSheetName(int sheet, const std::string& name);
    // A new empty sheet in front of all others: it becomes sheet 1 and the active one.
    void InsertSheetFront(const std::string& name);
    // Removes a sheet; the last sheet cannot be removed.
    void DeleteSheet(int sheet);
    // The sheet shown when the file is opened.
    void Activate(int sheet);

    void SetNumber(int sheet, int row, int column, double value);
    // An empty text clears the cell's value (its style stays). Control characters
    // other than tab and line ends are left out.
    void SetText(int sheet, int row, int column, const std::string& text);
    // A row of cells from column 1 written after every row the sheet has: what
    // SetNumber and SetText would write (a number that is not finite, or a text
    // with nothing left, is an empty cell; None is no cell), kept as text until the
    // sheet is read or changed otherwise. False, and nothing written, when the sheet
    // already has a row at or below `row`.
    struct TRowCell {
        enum TKind : std::uint8_t { None, Number, Text } Kind = None;
        double Value = 0;        // of a Number
        std::string_view Chars;  // of a Text; must live until AppendRow returns
    };
    bool AppendRow(int sheet, int row, std::span<const TRowCell> cells);
    TWorkbookCell Cell(int sheet, int row, int column) const;
    // Style index of a cell (0 when the cell has none or does not exist).
    int CellStyle(int sheet, int row, int column) const;

    // Layout used by the template generator and checked by the tests.
    void SetColumnWidth(int sheet, int column, double width);
    std::optional<double> ColumnWidth(int sheet, int column) const;
    void MergeCells(int sheet, int firstRow, int firstColumn, int lastRow, int lastColumn);
    std::vector<std::string> MergedRanges(int sheet) const;
    // Bold text in a new workbook (style 1 of the styles a new workbook carries).
    static constexpr int kBoldStyle = 1;
    void SetCellStyle(int sheet, int row, int column, int style);

    // Writes the file at `path` through a temporary file in the same folder that is
    // flushed and renamed over the target: on failure the previous file is intact.
    // Throws TWorkbookError with the path and the reason.
    void SaveAs(const std::string& path) const;

private:
    struct TImpl;
    explicit TWorkbook(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> impl_;
};

// Writes `bytes` to `path` through a temporary file in the same folder, flushed and
// renamed over the target. Throws std::runtime_error naming the path and the reason.
void WriteFileAtomically(const std::string& path, const std::string& bytes);
