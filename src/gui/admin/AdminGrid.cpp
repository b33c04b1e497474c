/*
 * Builds the read-only table used by the admin windows and a toolbar that moves its selection.
 * MakeGrid sets whole-row single selection, no editing and column widths from the captions;
 * SelectRow clamps a row index into range; MakeNavigator wires four actions that compute a target
 * row and hand it to SelectRow.
 */
#include "admin/AdminGrid.h"


#include <QAction>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <algorithm>

namespace admingrid {

QTableWidget* MakeGrid(QWidget* parent, const QStringList& headers) {
    // The column count comes from the number of headers; rows are added later by the caller.
    auto* grid = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    grid->setObjectName("DBGrid");
    grid->setHorizontalHeaderLabels(headers);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setAlternatingRowColors(true);
    grid->setWordWrap(false);
    // Rows are the font height plus 8 pixels tall.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    // Every header fits its caption.
    const QFontMetrics fm = grid->horizontalHeader()->fontMetrics();
    // Each column gets its caption width plus 32 pixels of room.
    for (int c = 0; c < headers.size(); ++c) grid->setColumnWidth(c, fm.horizontalAdvance(headers[c]) + 32);
    return grid;
}

// Does nothing on an empty grid; otherwise -5 selects row 0, and 99 in a 10-row grid selects row
// 9.
void SelectRow(QTableWidget* grid, int row) {
    const int count = grid->rowCount();
    if (count == 0) return;
    grid->selectRow(std::clamp(row, 0, count - 1));
}

QToolBar* MakeNavigator(QWidget* parent, QTableWidget* grid) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName("DBNavigator");
    bar->setIconSize(QSize(16, 16));
    struct Nav {
        const char* Name;
        QStyle::StandardPixmap Icon;
        const char* Hint;
        int Step;
    };
    // Step -2 and 2 stand for first and last record, -1 and 1 for a move by one.
    const Nav navs[] = {{"FirstBtn", QStyle::SP_MediaSkipBackward, "Первая запись", -2},
                        {"PriorBtn", QStyle::SP_MediaSeekBackward, "Предыдущая запись", -1},
                        {"NextBtn", QStyle::SP_MediaSeekForward, "Следующая запись", 1},
                        {"LastBtn", QStyle::SP_MediaSkipForward, "Последняя запись", 2}};
    for (const Nav& n : navs) {
        QAction* a = bar->addAction(parent->style()->standardIcon(n.Icon), QString::fromUtf8(n.Hint));
        a->setObjectName(QString::fromLatin1(n.Name));
        const int step = n.Step;
        QObject::connect(a, &QAction::triggered, grid, [grid, step] {
            const int count = grid->rowCount();
            if (count == 0) return;
            // With no current row (-1) the move starts from 0, so Next selects row 1 and Prior
            // stays on row 0 after clamping.
            const int current = std::max(0, grid->currentRow());
            SelectRow(grid, step == -2 ? 0 : step == 2 ? count - 1 : current + step);
        });
    }
    return bar;
}

}  // namespace admingrid
