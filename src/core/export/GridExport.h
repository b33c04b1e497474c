#pragma once
// Export of a report's grids into a workbook: one sheet per visible grid, one cell
// per grid cell (grid row r, column c into sheet row r + 2, column c + 1), numbers
// as numbers and everything else as text.
//
// Into a new file the sheets come in front one by one, so the first grid ends up on
// the last sheet; into an existing workbook the grids fill its sheets in place, last
// sheet first, and the result is written beside it under "_" + its name: the chosen
// file itself is never changed.

#include "reports/ReportTable.h"

#include <optional>
#include <string>

// Longest part of a caption that names a sheet (a clash suffix may follow).
inline constexpr std::size_t kGridSheetNameLength = 29;
// Name of the only sheet of a fresh workbook until the first grid renames it.
inline constexpr const char* kPlaceholderSheet = "hjfjfghgjdvjj";
// Status bar text while an export runs (spelled as users know it).
inline constexpr const char* kExportStatusText = "Экспортированние в MS Excel, подождите...";

// The number a grid cell stands for: an optional sign, digits with the decimal comma,
// an optional exponent; blanks around it are allowed. Dates with points, headings and
// empty cells are no numbers.
std::optional<double> GridNumber(const std::string& text);

// The file an export into `chosenPath` writes: the path itself when no file is there,
// else the same folder with "_" in front of the file name.
std::string GridExportTarget(const std::string& chosenPath);

// Writes the visible tables of `report` as described above and returns the path of
// the file written. Throws TWorkbookError (with the path and the reason) when the
// chosen workbook cannot be read, has fewer sheets than there are visible grids, or
// the result cannot be written; nothing is left half-written.
std::string ExportReportToWorkbook(const TReport& report, const std::string& chosenPath);
