#pragma once
// One grid of a report as plain cells: what the report windows, the printout, the
// clipboard, the workbook export and olmar-cli all show. Built only by the report
// builders of this folder, so every front end shows the same texts.

#include <string>
#include <vector>

struct TReportTable {
    std::string TabCaption;  // caption of the tab (sheet name of an export)
    std::string GridName;    // the grid's name in its window ("EnergyGrid")
    int FixedRows = 1;       // heading rows
    int FixedCols = 0;       // heading columns
    std::vector<int> ColWidths;                    // pixels, as the window sets them
    std::vector<std::vector<std::string>> Cells;   // [row][column]; row 0 is the heading row
    bool Visible = true;     // hidden tabs are neither shown, printed nor exported
    bool Memo = false;       // lines of a read-only memo: one column, no heading row

    int RowCount() const { return static_cast<int>(Cells.size()); }
    int ColCount() const { return Cells.empty() ? 0 : static_cast<int>(Cells.front().size()); }
    // An empty text for a cell outside the grid, never a read past it.
    const std::string& Cell(int row, int col) const {
        static const std::string empty;
        if (row < 0 || row >= RowCount()) return empty;
        const auto& r = Cells[static_cast<std::size_t>(row)];
        if (col < 0 || col >= static_cast<int>(r.size())) return empty;
        return r[static_cast<std::size_t>(col)];
    }
};

// The grids of one report in tab order.
struct TReport {
    std::vector<TReportTable> Tables;
};
