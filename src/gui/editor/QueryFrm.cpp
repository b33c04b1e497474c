/*
 * Runs one SQL statement typed in the text box and shows its result in a read-only grid.
 * TQueryModel is a thin view over a TQueryCursor, and fetchMore extends the part of the cursor
 * that is shown. QueryBtnClick opens the cursor inside Reset so the view drops its old rows, then
 * sizes the columns and selects the first row. ShowPosition writes either the changed-row count or
 * the current record to the status bar.
 */
#include "editor/QueryFrm.h"

#include "db/DataBaseModule.h"
#include "shell/Icons.h"
#include "shell/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

// ---------------------------------------------------------------- model
// The rows are all read when the statement runs; the grid is handed them a page at
// a time as it scrolls.

void TQueryModel::Reset(const std::function<void()>& change) {
    // beginResetModel must come before the change, so views drop their indexes while the old rows
    // still exist.
    beginResetModel();
    change();
    endResetModel();
}

int TQueryModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: children of any valid index have no rows.
    return parent.isValid() ? 0 : static_cast<int>(cursor_.Shown());
}

int TQueryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(cursor_.Columns().size());
}

QVariant TQueryModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const auto& rows = cursor_.Rows();
    // Rows beyond the shown count, or beyond the rows read, give an empty value; so do columns
    // past the end of a short row.
    if (index.row() >= cursor_.Shown() || index.row() >= static_cast<int>(rows.size())) return {};
    const auto& row = rows[static_cast<std::size_t>(index.row())];
    if (index.column() >= static_cast<int>(row.size())) return {};
    return QString::fromStdString(row[static_cast<std::size_t>(index.column())]);
}

QVariant TQueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Vertical headers number the rows from 1, whatever the data holds.
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= static_cast<int>(cursor_.Columns().size())) return {};
    return QString::fromStdString(cursor_.Columns()[static_cast<std::size_t>(section)]);
}

bool TQueryModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && cursor_.CanFetchMore(); }

void TQueryModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid()) return;
    const int first = rowCount();
    const long long left = static_cast<long long>(cursor_.Rows().size()) - first;
    // Inserts at most one page of the rows that were read but are not yet shown. With 130 rows
    // read, 100 shown and a larger page, n is 30 and rows 100 to 129 are added.
    const int n = static_cast<int>(std::min<long long>(left, editor::TQueryCursor::kPageRows));
    if (n <= 0) return;
    // The view is told of the insertion before the cursor's shown count grows, as the model API
    // requires.
    beginInsertRows(QModelIndex(), first, first + n - 1);
    cursor_.FetchMore(n);
    endInsertRows();
}

// ---------------------------------------------------------------- window

TQueryFrm::TQueryFrm(TMainFrm* mainFrm) : TTabForm(mainFrm, WindowIcon(TWindowIcon::Report)) {
    setObjectName("QueryFrm");
    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName("ToolBar");
    // Starts disabled; the text-changed handler below enables it once the box holds text.
    queryBtn_ = toolBar->addAction(style()->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Выполнить запрос"));
    queryBtn_->setObjectName("QueryBtn");
    queryBtn_->setToolTip(QStringLiteral("Выполнить запрос"));
    queryBtn_->setEnabled(false);

    auto* caption = new QLabel(QStringLiteral("SQL-запрос :"), this);
    caption->setFrameShape(QFrame::Panel);
    caption->setFrameShadow(QFrame::Raised);
    edit_ = new QTextEdit(this);
    edit_->setObjectName("RichEdit");
    edit_->setAcceptRichText(false);
    edit_->setFont(QFont(QStringLiteral("Monospace")));
    model_ = new TQueryModel(this);
    grid_ = new QTableView(this);
    grid_->setObjectName("DBGrid");
    grid_->setModel(model_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(edit_);
    splitter->addWidget(grid_);
    // The grid takes any extra height; 90 and 260 px are only the first split.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({90, 260});
    status_ = new QStatusBar(this);
    status_->setObjectName("StatusBar");
    status_->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(toolBar);
    layout->addWidget(caption);
    layout->addWidget(splitter, 1);
    layout->addWidget(status_);

    // Any non-empty text enables the run button, even text made only of spaces.
    connect(edit_, &QTextEdit::textChanged, this, [this] { queryBtn_->setEnabled(!edit_->toPlainText().isEmpty()); });
    connect(queryBtn_, &QAction::triggered, this, &TQueryFrm::QueryBtnClick);
    // selectionModel exists only after the setModel call above, so this connection must come after
    // it.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowPosition(); });

    SetTitle(QStringLiteral("SQL-запрос к базе данных"));
    resize(680, 420);
    ShowChild();
}

TQueryFrm::~TQueryFrm() = default;

void TQueryFrm::QueryBtnClick() {
    // The enabled check blocks a direct call with an empty statement.
    if (!queryBtn_->isEnabled() || !DataBaseModule) return;
    std::optional<std::string> error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string sql = edit_->toPlainText().toStdString();
    // Open runs inside Reset, so the grid is reset even when Open returns an error.
    model_->Reset([&] { error = model_->Cursor().Open(DataBaseModule->Db(), sql); });
    // The normal cursor is restored before any error box appears.
    QApplication::restoreOverrideCursor();
    if (error) {
        status_->clearMessage();
        ErrorBox(this, QString::fromStdString(*error));
        return;
    }
    grid_->resizeColumnsToContents();
    // Columns are fitted to their contents, then each is capped at 400 px.
    for (int c = 0; c < model_->columnCount(); ++c) grid_->setColumnWidth(c, std::min(grid_->columnWidth(c), 400));
    // Selecting the first row makes the status show record 1 instead of 0.
    if (model_->rowCount() > 0) grid_->setCurrentIndex(model_->index(0, 0));
    ShowPosition();
}

void TQueryFrm::ShowPosition() {
    const editor::TQueryCursor& cursor = model_->Cursor();
    // A statement that changes data has no grid position, so only its changed-row count is shown.
    if (cursor.IsChange()) {
        status_->showMessage(QString::fromStdString(editor::ChangedRowsText(cursor.ChangedRows())));
        return;
    }
    if (!cursor.IsOpen()) {
        status_->clearMessage();
        return;
    }
    // Counts from 1 for the user, and is 0 when no row is current.
    const int row = grid_->currentIndex().isValid() ? grid_->currentIndex().row() + 1 : 0;
    QString text = QString::fromStdString(editor::RecordPositionText(row, cursor.RowCount()));
    // A truncated result also shows how many rows were actually read.
    if (cursor.Truncated()) text += QStringLiteral(" (показаны первые %1)").arg(cursor.Rows().size());
    status_->showMessage(text);
}
