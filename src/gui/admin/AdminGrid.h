#pragma once
// Pieces shared by the user administration windows: a read-only grid with whole-row
// selection, the record navigator over it, and the help button of the dialogs.
#include <QString>
#include <QStringList>
#include <QTableWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class QToolBar;
class QWidget;

namespace admingrid {

// A grid that shows rows and never edits them; `headers` name its columns.
QTableWidget* MakeGrid(QWidget* parent, const QStringList& headers);
// The navigator: first, previous, next and last record of `grid`.
QToolBar* MakeNavigator(QWidget* parent, QTableWidget* grid);
// Selects `row` (clamped), or nothing when the grid is empty.
void SelectRow(QTableWidget* grid, int row);

// Shows `rows` in `grid`, a line each with the texts `cells(row)` gives, and selects
// the row whose `id` is `locateID` (else the first): after a reload the window stays
// on the record the engineer worked on. `id` is a member or a function of the row.
template <class Row, class Cells, class Id>
void LoadRows(QTableWidget* grid, const std::vector<Row>& rows, const Cells& cells, const Id& id,
              std::int64_t locateID) {
    grid->setRowCount(static_cast<int>(rows.size()));
    int locate = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const QStringList texts = cells(rows[r]);
        for (int c = 0; c < static_cast<int>(texts.size()); ++c)
            grid->setItem(static_cast<int>(r), c, new QTableWidgetItem(texts[c]));
        if (std::invoke(id, rows[r]) == locateID) locate = static_cast<int>(r);
    }
    SelectRow(grid, locate);
}
}  // namespace admingrid
