/*
 * Shows the meter list as a tab window. TCountersModel keeps its own copies of TCounterRow and
 * serves them to a read-only grid that selects whole rows, and TCountersFrm builds the toolbars,
 * the pop-up menu and the grid around that model. Refresh loads the list through ListCounters,
 * passes it to SetRows and then puts the current row back, and a three-second timer calls Refresh
 * whenever no modal window is open. CopyBtnClick fills the copy buffer that PasteBtnClick uses as
 * its source. UpdateIdleGates decides whether copy, paste and read-selected are enabled, and
 * SelectedCounters supplies the meters for the multi-meter read job.
 */
#include "admin/CountersFrm.h"

#include "admin/FindDlg.h"
#include "admin/RouteReadDlg.h"
#include "db/DataBaseModule.h"
#include "model/ValueText.h"
#include "shell/Icons.h"
#include "shell/MainFrm.h"
#include "shell/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace {

// fromStdString reads the bytes as UTF-8, so the database texts must already be UTF-8.
QString Utf8(const std::string& s) { return QString::fromStdString(s); }

// Compares exactly the nine fields listed here. A field left out of this check does not count as a
// change, so SetRows keeps the old row and the grid does not repaint it.
bool SameRow(const TCounterRow& a, const TCounterRow& b) {
    return a.CounterID == b.CounterID && a.CounterName == b.CounterName && a.VersionID == b.VersionID &&
           a.VersionInternalID == b.VersionInternalID && a.VersionName == b.VersionName && a.ZNumber == b.ZNumber &&
           a.IniDateTime == b.IniDateTime && a.CounterCreateDate == b.CounterCreateDate &&
           a.CounterCheckDate == b.CounterCheckDate;
}

}  // namespace

// ---- model ----

int TCountersModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: only the invisible root has rows, and every child index reports none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TCountersModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QVariant TCountersModel::data(const QModelIndex& index, int role) const {
    // Row returns null for a row index that is out of range, so a stale index gives an empty
    // QVariant instead of reading past the vector.
    const TCounterRow* r = index.isValid() ? Row(index.row()) : nullptr;
    if (!r) return {};
    // The ID and factory-number columns are aligned right because they hold numbers. Every other
    // column is aligned left.
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == colID || index.column() == colZNumber)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // ToolTipRole returns the same text as DisplayRole, so hovering over a cut-off cell shows its
    // full text.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
        case colID: return QString::number(r->CounterID);
        case colVersion: return Utf8(r->VersionName);
        case colName: return Utf8(r->CounterName);
        case colZNumber: return QString::number(r->ZNumber);
        case colIniDateTime: return Utf8(FormatDateText(r->IniDateTime));
        default: return {};
    }
}

QVariant TCountersModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only the horizontal display captions are custom. Vertical row numbers and every other role
    // go to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
        case colID: return QStringLiteral("Идентификатор");
        case colVersion: return QStringLiteral("Версия");
        case colName: return QStringLiteral("Имя счетчика");
        case colZNumber: return QStringLiteral("Заводской номер");
        case colIniDateTime: return QStringLiteral("Дата и время инициализации");
        default: return {};
    }
}

// Skips the model reset when the new list has the same length and each row equals the old row at
// the same position. A reset drops the view's current index and selection, so a timer refresh of
// an unchanged list leaves the user's selection alone. For example, ten rows with one name changed
// give a reset and return true, and the same ten rows give false.
bool TCountersModel::SetRows(std::vector<TCounterRow> rows) {
    if (rows.size() == rows_.size()) {
        bool same = true;
        for (std::size_t i = 0; i < rows.size() && same; ++i) same = SameRow(rows[i], rows_[i]);
        if (same) return false;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return true;
}

const TCounterRow* TCountersModel::Row(int row) const {
    // Bounds-checked: -1 or any index past the end gives nullptr, which callers treat as "no row".
    // The pointer is valid only until the next reset in SetRows.
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

int TCountersModel::RowOf(std::int32_t counterID) const {
    // Linear search that returns the first match, so with duplicate IDs only the first row is
    // found.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].CounterID == counterID) return static_cast<int>(i);
    return -1;
}

// ---- window ----

TCountersFrm::TCountersFrm(TMainFrm* mainFrm) : TTabForm(mainFrm, WindowIcon(TWindowIcon::Counters)) {
    setObjectName("CountersFrm");
    // FormCreate builds the widgets and ends with Refresh, so the window already holds rows once
    // construction returns.
    FormCreate();
}

TCountersFrm::~TCountersFrm() = default;

void TCountersFrm::FormCreate() {
    setToolTip(QString());
    setStatusTip(QStringLiteral("Окно списка счетчиков"));

    navBar_ = new QToolBar(QStringLiteral("Навигатор"), this);
    navBar_->setObjectName("DBNavigator");
    navBar_->setIconSize(QSize(16, 16));
    navBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    struct Nav {
        const char* Name;
        QStyle::StandardPixmap Icon;
        const char* Hint;
        int Step;  // -2 first, -1 prior, 1 next, 2 last
    };
    const Nav navs[] = {{"FirstBtn", QStyle::SP_MediaSkipBackward, "Первая запись", -2},
                        {"PriorBtn", QStyle::SP_MediaSeekBackward, "Предыдущая запись", -1},
                        {"NextBtn", QStyle::SP_MediaSeekForward, "Следующая запись", 1},
                        {"LastBtn", QStyle::SP_MediaSkipForward, "Последняя запись", 2}};
    for (const Nav& n : navs) {
        QAction* a = navBar_->addAction(style()->standardIcon(n.Icon), QString::fromUtf8(n.Hint));
        a->setObjectName(QString::fromLatin1(n.Name));
        const int step = n.Step;
        // The step is captured by value for each button. Without a current index the row counts as
        // 0, so "prior" stays on 0 and "next" moves to 1. With 5 rows and current row 4, "next"
        // gives min(4, 5) = 4 and the selection stays where it is.
        connect(a, &QAction::triggered, this, [this, step] {
            const int count = model_->rowCount();
            if (count == 0) return;
            const int current = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : 0;
            int target = current;
            if (step == -2) target = 0;
            if (step == -1) target = std::max(0, current - 1);
            if (step == 1) target = std::min(count - 1, current + 1);
            if (step == 2) target = count - 1;
            MoveTo(target);
        });
    }
    navBar_->addSeparator();
    findAct_ = navBar_->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Поиск"));
    findAct_->setObjectName("FindBtn");
    copyAct_ = navBar_->addAction(ActionIcon(TAction::acCounterParams), QStringLiteral("Копировать параметры"));
    copyAct_->setObjectName("CopyBtn");
    pasteAct_ = navBar_->addAction(ActionIcon(TAction::acDefaultParams), QStringLiteral("Применить параметры"));
    pasteAct_->setObjectName("PasteBtn");
    // The find, copy and paste shortcuts. Each key text is added to its action's tooltip.
    const std::pair<QAction*, QKeySequence> keys[] = {{findAct_, QKeySequence(Qt::CTRL | Qt::Key_F)},
                                                      {copyAct_, QKeySequence(Qt::CTRL | Qt::Key_C)},
                                                      {pasteAct_, QKeySequence(Qt::CTRL | Qt::Key_V)}};
    for (const auto& [action, key] : keys) {
        action->setShortcut(key);
        // The keys belong to this window: another list keeps its own Ctrl+C.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setToolTip(action->text() + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                           QStringLiteral(")"));
        // Adding the action to the form as well makes the form the widget that
        // WidgetWithChildrenShortcut refers to, so the key works while focus is anywhere inside
        // this window.
        addAction(action);
        if (auto* button = navBar_->widgetForAction(action))
            if (auto* tb = qobject_cast<QToolButton*>(button)) tb->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    // Both stay disabled until UpdateIdleGates or CopyBtnClick enables them.
    copyAct_->setEnabled(false);
    pasteAct_->setEnabled(false);

    // The read of several meters in one run: select rows (Ctrl, Shift) and read them in turn.
    navBar_->addSeparator();
    readSelectedAct_ = navBar_->addAction(ActionIcon(TAction::acSeance), QStringLiteral("Считать выбранные"));
    readSelectedAct_->setObjectName("ReadSelectedBtn");
    readSelectedAct_->setToolTip(QStringLiteral("Считать выбранные счетчики один за другим"));
    readSelectedAct_->setStatusTip(QStringLiteral("Сеанс чтения с каждым выбранным счетчиком, затем сводка опроса"));
    readSelectedAct_->setEnabled(false);
    if (auto* tb = qobject_cast<QToolButton*>(navBar_->widgetForAction(readSelectedAct_)))
        tb->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(readSelectedAct_, &QAction::triggered, this, &TCountersFrm::ReadSelectedBtnClick);
    connect(findAct_, &QAction::triggered, this, &TCountersFrm::FindBtnClick);
    connect(copyAct_, &QAction::triggered, this, &TCountersFrm::CopyBtnClick);
    connect(pasteAct_, &QAction::triggered, this, &TCountersFrm::PasteBtnClick);

    // The third bar and the grid's pop-up menu: the main window's meter commands, the
    // same actions, so they are enabled by the same rules.
    counterBar_ = new QToolBar(QStringLiteral("Операции со счетчиками"), this);
    counterBar_->setObjectName("CounterOperations");
    counterBar_->setIconSize(QSize(16, 16));
    popup_ = new QMenu(this);
    popup_->setObjectName("GridPopupMenu");
    // The separators of the main window's action group are copied into both the bar and the menu,
    // so their groups look the same in each.
    for (QAction* a : MainFrm()->CounterOperations()->actions()) {
        if (a->isSeparator()) {
            counterBar_->addSeparator();
            popup_->addSeparator();
        } else {
            counterBar_->addAction(a);
            popup_->addAction(a);
        }
    }
    popup_->addSeparator();
    popup_->addAction(readSelectedAct_);

    model_ = new TCountersModel(this);
    grid_ = new QTableView(this);
    grid_->setObjectName("DBGrid");
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setAlternatingRowColors(true);
    grid_->setWordWrap(false);
    // Rows have a fixed height: one line of the grid font plus 8 pixels.
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 8);
    grid_->verticalHeader()->setMinimumWidth(18);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // For an item view the requested position is in viewport coordinates, so it is mapped from the
    // viewport and not from the grid.
    connect(grid_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popup_->popup(grid_->viewport()->mapToGlobal(pos)); });
    connect(grid_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { DBGridDblClick(); });
    const QFontMetrics fm = grid_->fontMetrics();
    // Starting widths come from the width of each header caption plus 24 pixels. The name column
    // gets room for 20 'W' characters, and the last column stretches.
    const int pad = 24;
    grid_->setColumnWidth(TCountersModel::colID, fm.horizontalAdvance(QStringLiteral("Идентификатор")) + pad);
    grid_->setColumnWidth(TCountersModel::colVersion, fm.horizontalAdvance(QStringLiteral("Норвел-9 (X) 00.00")) + pad);
    grid_->setColumnWidth(TCountersModel::colName, fm.horizontalAdvance(QLatin1Char('W')) * 20 + pad);
    grid_->setColumnWidth(TCountersModel::colZNumber, fm.horizontalAdvance(QStringLiteral("Заводской номер")) + pad);

    auto* bars = new QHBoxLayout;
    bars->setContentsMargins(2, 2, 2, 0);
    bars->setSpacing(6);
    bars->addWidget(navBar_);
    bars->addWidget(counterBar_);
    bars->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(bars);
    layout->addWidget(grid_, 1);

    SetTitle(QStringLiteral("Счетчики"));

    // Meters added by other users of a shared database appear without a click.
    timer_ = new QTimer(this);
    timer_->setObjectName("Timer1");
    // Polls every 3000 ms.
    timer_->setInterval(3000);
    connect(timer_, &QTimer::timeout, this, &TCountersFrm::Timer1Timer);
    timer_->start();

    // Refresh runs before the sizing so the version column has already grown to its contents. The
    // width is the sum of the first four columns, plus the last caption, the padding and 48
    // pixels, and is never less than both bars plus 24 pixels.
    Refresh();
    int width = fm.horizontalAdvance(QStringLiteral("Дата и время инициализации")) + pad + 48;
    for (int c = 0; c < TCountersModel::colIniDateTime; ++c) width += grid_->columnWidth(c);
    resize(std::max(width, navBar_->sizeHint().width() + counterBar_->sizeHint().width() + 24), 360);
    ShowChild();
}

// Checks model_ for null because the gate code may ask before FormCreate has built it.
bool TCountersFrm::HasRows() const { return model_ && model_->rowCount() > 0; }

void TCountersFrm::UpdateIdleGates(const TGateUser& user, const TGateContext& context) {
    copyAct_->setEnabled(CopyParametersEnabled(user, context));
    // Paste needs a copied meter (CounterID other than 0), the right to write meters, and at least
    // one row.
    pasteAct_->setEnabled(copyBuffer_.CounterID != 0 && MayWriteMeter(user) && HasRows());
    // The same right as a session with one meter.
    readSelectedAct_->setEnabled(ActionEnabled(TAction::acSeance, user, context) && HasRows());
}

std::optional<TCounterRow> TCountersFrm::CurrentCounter() const {
    const QModelIndex index = grid_->currentIndex();
    // An invalid current index becomes -1, which Row turns into "no meter". The row is returned as
    // a copy, so it stays valid after a later SetRows.
    const TCounterRow* row = model_->Row(index.isValid() ? index.row() : -1);
    if (!row) return std::nullopt;
    return *row;
}

std::vector<TCounterRow> TCountersFrm::SelectedCounters() const {
    std::vector<int> rows;
    // selectedRows comes in the order the rows were selected, so it is sorted into list order.
    // When nothing is selected, the current row is used, and the result is empty only when there
    // is no current row either.
    for (const QModelIndex& index : grid_->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::vector<TCounterRow> out;
    for (int r : rows)
        if (const TCounterRow* row = model_->Row(r)) out.push_back(*row);
    if (out.empty())
        if (auto current = CurrentCounter()) out.push_back(*current);
    return out;
}

void TCountersFrm::MoveTo(int row) {
    // An out-of-range row is ignored, so an empty list (target -1) leaves the grid untouched. The
    // current column is kept so the cursor does not jump back to the first column.
    if (row < 0 || row >= model_->rowCount()) return;
    const QModelIndex index = model_->index(row, grid_->currentIndex().isValid() ? grid_->currentIndex().column() : 0);
    grid_->setCurrentIndex(index);
    grid_->selectRow(row);
    grid_->scrollTo(index);
}

bool TCountersFrm::LocateCounter(std::int32_t counterID) {
    const int row = model_->RowOf(counterID);
    if (row < 0) return false;
    MoveTo(row);
    return true;
}

bool TCountersFrm::Refresh(std::int32_t locateID) {
    // Without a database module the call returns false and shows no message.
    if (DataBaseModule == nullptr) return false;
    std::vector<TCounterRow> rows;
    try {
        rows = ListCounters(DataBaseModule->Db());
    } catch (const std::exception&) {
        // The timer retries every three seconds: say it once, not every time.
        if (!loadFailed_) {
            loadFailed_ = true;
            ErrorBox(this, QStringLiteral("Ошибка при чтении списка счетчиков!"));
        }
        return false;
    }
    loadFailed_ = false;
    // The current meter and row number are saved before SetRows, because a reset clears the view's
    // current index.
    const auto current = CurrentCounter();
    const int currentRow = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : 0;
    // For an unchanged list only an explicit locateID moves the cursor, and the current row stays
    // as it was.
    if (!model_->SetRows(std::move(rows))) {
        if (locateID != 0) LocateCounter(locateID);
        return true;
    }
    // Version names are long: the column grows to the widest one listed (within reason).
    const int before = grid_->columnWidth(TCountersModel::colVersion);
    grid_->resizeColumnToContents(TCountersModel::colVersion);
    // The column never shrinks below its earlier width and grows no wider than 360 pixels, unless
    // it was already wider. For example, before = 150 with contents of 500 gives 360, and contents
    // of 100 gives 150.
    grid_->setColumnWidth(TCountersModel::colVersion,
                          std::clamp(grid_->columnWidth(TCountersModel::colVersion), before, std::max(before, 360)));
    // Order of preference: the requested meter, then the meter that was current, then the same row
    // number.
    if (locateID != 0 && LocateCounter(locateID)) return true;
    if (current && LocateCounter(current->CounterID)) return true;
    // The current meter went away (deleted here or elsewhere): the row that took its place.
    MoveTo(std::min(currentRow, model_->rowCount() - 1));
    return true;
}

void TCountersFrm::Timer1Timer() {
    // Browse state only: never under an open dialog or a running job.
    if (QApplication::activeModalWidget() != nullptr) return;
    Refresh();
}

void TCountersFrm::CopyBtnClick() {
    const auto row = CurrentCounter();
    // The enabled state is checked again because this method is public and can be called while the
    // action is disabled.
    if (!row || !copyAct_->isEnabled()) return;
    copyBuffer_ = {row->CounterID, row->CounterName, row->VersionID};
    // Only the write right is checked here, because a current row was just found.
    pasteAct_->setEnabled(MayWriteMeter(MainFrm()->SessionUser()));
}

void TCountersFrm::PasteBtnClick() {
    const auto target = CurrentCounter();
    // The buffer is turned back into a TCounterRow with only the ID, name and version set. That
    // row is the source for the question, the refusal check and the copy.
    if (copyBuffer_.CounterID == 0 || !target || !pasteAct_->isEnabled() || DataBaseModule == nullptr) return;
    TCounterRow source;
    source.CounterID = copyBuffer_.CounterID;
    source.CounterName = copyBuffer_.CounterName;
    source.VersionID = copyBuffer_.VersionID;
    // The user is asked first, and only then is the pair checked for a refusal. A false answer
    // stops without a message.
    if (!AskYesNoCancel(this, Utf8(CopyParamsQuestion(source, *target)))) return;
    if (auto refusal = CopyParamsRefusal(source, *target)) {
        ErrorBox(this, Utf8(*refusal));
        return;
    }
    bool ok = false;
    // An exception from CopyParams ends in the same error box as a false result. The list is not
    // reloaded afterwards.
    try {
        ok = CopyParams(DataBaseModule->Db(), source.CounterID, target->CounterID);
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok)
        InfoBox(this, QStringLiteral("Копирование параметров успешно завершено!"));
    else
        ErrorBox(this, QStringLiteral("Копирование параметров завершено с ошибкой!"));
}

void TCountersFrm::FindBtnClick() {
    TFindDlg dlg(this);
    // The find dialog is modal and works directly on this window's grid.
    dlg.SetGrid(grid_);
    dlg.exec();
}

void TCountersFrm::ReadSelectedBtnClick() {
    if (!readSelectedAct_->isEnabled()) return;
    std::vector<TCounterStat> meters;
    for (const TCounterRow& row : SelectedCounters())
        meters.emplace_back(row.CounterID, row.CounterName, row.ZNumber, row.VersionInternalID, row.VersionID);
    RunReadMeters(MainFrm(), meters);
}

void TCountersFrm::DBGridDblClick() {
    QAction* edit = MainFrm()->Action(TAction::acEditCounter);
    // Double-click goes through the main window's edit action and fires only while it is enabled,
    // so the same rules gate both.
    if (edit->isEnabled()) edit->trigger();
}
