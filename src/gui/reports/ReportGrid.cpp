/*
 * Shows one TReportTable in a read-only Qt table view. TReportTableModel holds the table by value
 * and answers the view's queries: the cell text, a button-coloured background for the fixed rows
 * and columns, left or right alignment, and a maroon pen for memo tables. TReportGrid owns the
 * model. Its SetTable replaces the whole table at once, then sizes the rows and columns from the
 * new cells. SelectData and SelectionText work on the model's current table, so they follow the
 * last SetTable.
 */
#include "reports/ReportGrid.h"

#include "reports/StatReport.h"

#include <QBrush>
#include <QFont>
#include <QHeaderView>
#include <QItemSelection>
#include <QPalette>
#include <QStyle>

void TReportTableModel::SetTable(TReportTable table) {
    // This is a reset rather than row inserts because the new table may have a completely
    // different size and shape, and the views drop every index they held.
    beginResetModel();
    table_ = std::move(table);
    endResetModel();
}

int TReportTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table_.RowCount(); }
int TReportTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table_.ColCount(); }

QVariant TReportTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // A cell counts as a heading when either its row or its column lies in the fixed band. For
    // example, with one fixed row and one fixed column, both (0,3) and (3,0) are fixed.
    const bool fixed = index.row() < table_.FixedRows || index.column() < table_.FixedCols;
    switch (role) {
        case Qt::DisplayRole: {
            // Lines of a multi-line cell end in "\r".
            QString text = QString::fromStdString(table_.Cell(index.row(), index.column()));
            // For example, "a\rb\r" becomes "a\nb": the breaks turn into real line breaks and the
            // trailing one is dropped, so the cell shows no empty last line.
            text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
            return text;
        }
        case Qt::BackgroundRole:
            if (fixed) return QBrush(QPalette().color(QPalette::Button));
            return {};
        case Qt::TextAlignmentRole:
            if (table_.Memo || fixed) return int(Qt::AlignLeft | Qt::AlignVCenter);
            return int(Qt::AlignRight | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            if (table_.Memo) return QBrush(QColor(128, 0, 0));  // maroon, as the memos
            return {};
        default: return {};
    }
}

TReportGrid::TReportGrid(QWidget* parent) : QTableView(parent), model_(new TReportTableModel(this)) {
    setModel(model_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setWordWrap(true);
}

void TReportGrid::SetTable(TReportTable table, int rowHeight) {
    // Copied before the move below, because after it only model_->Table() is read.
    const std::vector<int> widths = table.ColWidths;
    const bool memo = table.Memo;
    model_->SetTable(std::move(table));
    verticalHeader()->setDefaultSectionSize(rowHeight);
    // The designed widths are the least; a column widens to its longest line so that
    // no date-time or number is cut ("15.06.2024 ..."), up to a readable limit.
    const QFontMetrics fm(font());
    // For example, a focus-frame margin of 2 px gives pad = 12, so a longest line of 120 px asks
    // for 132 px. A designed width of 80 then yields 132, a designed width of 150 stays 150, and
    // content wider than 588 px is held at 600.
    const int pad = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    const TReportTable& t = model_->Table();
    for (int c = 0; c < model_->columnCount(); ++c) {
        int width = c < static_cast<int>(widths.size()) ? widths[static_cast<std::size_t>(c)] : columnWidth(c);
        // Memo tables skip this measuring and keep their designed widths; their last column
        // stretches instead.
        if (!memo) {
            int content = 0;
            for (int r = 0; r < t.RowCount(); ++r) {
                const std::string& cell = t.Cell(r, c);
                if (cell.empty()) continue;
                // Lines are split on the raw "\r" as stored, which are the same breaks data()
                // turns into new lines. Empty cells and empty lines are not measured.
                for (const QString& line : QString::fromStdString(cell).split(QLatin1Char('\r'), Qt::SkipEmptyParts))
                    content = std::max(content, fm.horizontalAdvance(line));
            }
            width = std::max(width, std::min(content + pad, 600));
        }
        setColumnWidth(c, width);
    }
    if (memo) {
        horizontalHeader()->setStretchLastSection(true);
        setShowGrid(false);
    }
    // A taller row height (the statistics connector grid asks for 50) applies to the data rows
    // only; the first row stays 20 px high.
    if (rowHeight > 20 && model_->rowCount() > 0) setRowHeight(0, 20);
}

void TReportGrid::SelectData() {
    const int rows = model_->rowCount(), cols = model_->columnCount();
    // Data starts at row 1 and column 1, so a table with no row or column past those has nothing
    // to select.
    if (rows < 2 || cols < 2) return;
    selectionModel()->select(QItemSelection(model_->index(1, 1), model_->index(rows - 1, cols - 1)),
                             QItemSelectionModel::ClearAndSelect);
}

QString TReportGrid::SelectionText() const {
    const QModelIndexList sel = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (sel.isEmpty()) return {};
    // Takes the bounding rectangle of all selected cells; with the view's contiguous selection
    // mode this is the selection itself.
    int r0 = sel.first().row(), r1 = r0, c0 = sel.first().column(), c1 = c0;
    for (const QModelIndex& i : sel) {
        r0 = std::min(r0, i.row()), r1 = std::max(r1, i.row());
        c0 = std::min(c0, i.column()), c1 = std::max(c1, i.column());
    }
    return QString::fromStdString(::SelectionText(model_->Table(), r0, c0, r1, c1));
}
