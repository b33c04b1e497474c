/*
 * Shows the frames of a serial exchange log as a filterable table with fault rows highlighted.
 * TTraceModel owns one parsed TTrace and keeps a list of the row numbers that pass the current
 * filter, so the view sees only those. TTraceFrm reads a log through OpenLog, which hands the
 * trace to the model and then rebuilds the command list, reapplies the filter and sizes the
 * columns, in that order. The toolbar's command box and fault check box refilter the model, and
 * the error buttons move the current row to the next fault among the rows shown. AddTraceCommand
 * adds the menu entry that opens this window.
 */
#include "shell/TraceFrm.h"

#include "shell/Icons.h"
#include "shell/MainFrm.h"
#include "shell/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

using namespace linktrace;

namespace {
// The byte count is passed explicitly, so the whole string is converted as UTF-8.
QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Fault rows stand out in the table as they do on a printed trace marked by hand.
const QColor kFaultBackground(255, 222, 222);
// Used only for the fault column's text; the whole fault row gets the background colour.
const QColor kFaultText(150, 0, 0);
}  // namespace

// ---------------------------------------------------------------- model

void TTraceModel::SetTrace(TTrace trace) {
    // Refiltering inside the reset keeps rowCount consistent with shown_ by the time views query
    // the model again.
    beginResetModel();
    trace_ = std::move(trace);
    Refilter();
    endResetModel();
}

void TTraceModel::SetFilter(const TTraceFilter& filter) {
    beginResetModel();
    filter_ = filter;
    Refilter();
    endResetModel();
}

// shown_ holds indices into trace_.Rows in log order: with five rows, faults at rows 1 and 3 and
// FaultsOnly set, shown_ is {1, 3}, so view row 1 is log row 3.
void TTraceModel::Refilter() {
    shown_.clear();
    for (std::size_t i = 0; i < trace_.Rows.size(); ++i)
        if (RowPasses(trace_.Rows[i], filter_)) shown_.push_back(i);
}

// Both lookups are bounds-checked with at(); data() checks the row range before calling this.
const TTraceRow& TTraceModel::RowAt(int row) const { return trace_.Rows.at(shown_.at(static_cast<std::size_t>(row))); }

// A flat table: a valid parent has no children.
int TTraceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int TTraceModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(TraceColumns().size());
}

// Display and tooltip give the same text, so a column capped by FitColumns still shows the whole
// value in its hint.
QVariant TTraceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const TTraceRow& row = RowAt(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    if (column >= TraceColumns().size()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return Utf8(TraceCell(row, TraceColumns()[column].Column));
        case Qt::BackgroundRole:
            if (row.IsFault()) return kFaultBackground;
            return {};
        case Qt::ForegroundRole:
            if (row.IsFault() && TraceColumns()[column].Column == TTraceColumn::Fault) return kFaultText;
            return {};
        // Numeric columns are right-aligned and the checksum is centred; the rest keep the view's
        // default alignment.
        case Qt::TextAlignmentRole:
            switch (TraceColumns()[column].Column) {
                case TTraceColumn::Line:
                case TTraceColumn::Code:
                case TTraceColumn::Length:
                case TTraceColumn::Delay: return QVariant(Qt::AlignRight | Qt::AlignVCenter);
                case TTraceColumn::Checksum: return QVariant(Qt::AlignCenter);
                default: return {};
            }
        default: return {};
    }
}

QVariant TTraceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal captions are given; the view hides its vertical header.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    if (section < 0 || section >= static_cast<int>(TraceColumns().size())) return {};
    return QString::fromUtf8(TraceColumns()[static_cast<std::size_t>(section)].Caption);
}

// ---------------------------------------------------------------- window

TTraceFrm::TTraceFrm(TMainFrm* mainFrm) : TTabForm(mainFrm, WindowIcon(TWindowIcon::Journal)) {
    setObjectName("TraceFrm");
    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName("ToolBar");
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    programLogBtn_ = toolBar->addAction(style()->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("Журнал программы"));
    programLogBtn_->setObjectName("ProgramLogBtn");
    programLogBtn_->setToolTip(QStringLiteral("Прочитать заново журнал обмена этой программы (logCOM.txt)"));
    openBtn_ = toolBar->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Открыть..."));
    openBtn_->setObjectName("OpenBtn");
    openBtn_->setToolTip(QStringLiteral("Открыть другой журнал обмена"));
    toolBar->addSeparator();
    auto* commandLabel = new QLabel(QStringLiteral(" Команда: "), toolBar);
    toolBar->addWidget(commandLabel);
    commandBox_ = new QComboBox(toolBar);
    commandBox_->setObjectName("CommandBox");
    commandBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    toolBar->addWidget(commandBox_);
    faultsOnly_ = new QCheckBox(QStringLiteral("Только замечания"), toolBar);
    faultsOnly_->setObjectName("FaultsOnlyBox");
    toolBar->addSeparator();
    toolBar->addWidget(faultsOnly_);
    toolBar->addSeparator();
    firstErrorBtn_ = toolBar->addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning), QStringLiteral("К первой ошибке"));
    firstErrorBtn_->setObjectName("FirstErrorBtn");
    // The shortcuts are Ctrl+Home for the first fault and F3 for the next one.
    firstErrorBtn_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Home));
    nextErrorBtn_ = toolBar->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QStringLiteral("К следующей"));
    nextErrorBtn_->setObjectName("NextErrorBtn");
    nextErrorBtn_->setToolTip(QStringLiteral("К следующей ошибке (F3)"));
    nextErrorBtn_->setShortcut(QKeySequence(Qt::Key_F3));

    model_ = new TTraceModel(this);
    grid_ = new QTableView(this);
    grid_->setObjectName("TraceGrid");
    grid_->setModel(model_);
    // Read-only rows, selected whole and one at a time, which is what the fault navigation moves.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setWordWrap(false);
    grid_->verticalHeader()->hide();
    // Rows are the font's height plus 6 pixels, with no wrapping.
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    grid_->horizontalHeader()->setStretchLastSection(true);
    status_ = new QLabel(this);
    status_->setObjectName("StatusLabel");
    status_->setFrameShape(QFrame::Panel);
    status_->setFrameShadow(QFrame::Sunken);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(toolBar);
    layout->addWidget(grid_, 1);
    layout->addWidget(status_);

    connect(programLogBtn_, &QAction::triggered, this, &TTraceFrm::OpenProgramLogClick);
    connect(openBtn_, &QAction::triggered, this, &TTraceFrm::OpenFileClick);
    connect(firstErrorBtn_, &QAction::triggered, this, [this] { FirstErrorClick(); });
    connect(nextErrorBtn_, &QAction::triggered, this, [this] { NextErrorClick(); });
    // Both filter controls refilter at once; FillCommands blocks the box's signals while it
    // rebuilds it.
    connect(commandBox_, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    connect(faultsOnly_, &QCheckBox::toggled, this, [this] { ApplyFilter(); });

    SetTitle(QStringLiteral("Журнал обмена со счетчиком"));
    // Resized before ShowChild, so ShowChild takes this size; the program's own log is then read
    // straight away.
    resize(1250, 520);
    ShowChild();
    OpenProgramLogClick();
}

void TTraceFrm::OpenProgramLogClick() {
    const QString path = Utf8(ProgramComLogPath());
    // A missing file leaves an empty trace but still records the path, so the status line names it
    // and the Open dialog starts in its folder.
    if (!QFileInfo::exists(path)) {
        // No log yet is no error: the program writes one only while logging is on.
        path_ = path;
        model_->SetTrace({});
        FillCommands();
        ApplyFilter();
        FitColumns();
        status_->setText(QStringLiteral("Журнал обмена %1 не найден: программа ведет его, когда в Olmar32.ini "
                                        "включен параметр Logging")
                             .arg(path));
        return;
    }
    OpenLog(path);
}

void TTraceFrm::OpenFileClick() {
    // With no path yet the dialog starts in its default folder; a cancelled dialog gives an empty
    // path and nothing is opened.
    const QString dir = path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Журнал обмена"), dir,
                                                      QStringLiteral("Журналы (*.txt *.log);;Все файлы (*)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty()) OpenLog(path);
}

bool TTraceFrm::OpenLog(const QString& path) {
    std::string error;
    // The wait cursor covers only the read and is restored before any error box; on failure path_
    // and the model stay as they were and false is returned.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto trace = ReadComLog(path.toStdString(), error);
    QApplication::restoreOverrideCursor();
    if (!trace) {
        ErrorBox(this, Utf8(error));
        return false;
    }
    path_ = path;
    model_->SetTrace(std::move(*trace));
    FillCommands();
    ApplyFilter();
    FitColumns();
    return true;
}

// Columns are first fitted to their contents, then capped at 340 pixels.
void TTraceFrm::FitColumns() {
    grid_->resizeColumnsToContents();
    // Long data must not push the fault column out of sight; the whole text is in the hint.
    for (int c = 0; c < model_->columnCount(); ++c) grid_->setColumnWidth(c, std::min(grid_->columnWidth(c), 340));
}

// Keeps the chosen command across a reload: its code is remembered, the list is rebuilt with "all
// commands" as -1 first, and the same code is selected again, or "all" if the new log lacks it.
void TTraceFrm::FillCommands() {
    const QSignalBlocker block(commandBox_);
    const int was = commandBox_->currentData().isValid() ? commandBox_->currentData().toInt() : -1;
    commandBox_->clear();
    commandBox_->addItem(QStringLiteral("Все команды"), -1);
    for (const auto& [code, name] : TraceCommands(model_->Trace())) commandBox_->addItem(Utf8(name), code);
    const int at = commandBox_->findData(was);
    commandBox_->setCurrentIndex(at >= 0 ? at : 0);
}

void TTraceFrm::ApplyFilter() {
    TTraceFilter filter;
    // A command of -1 lets every command through.
    filter.Command = commandBox_->currentData().isValid() ? commandBox_->currentData().toInt() : -1;
    filter.FaultsOnly = faultsOnly_->isChecked();
    model_->SetFilter(filter);
    // The buttons follow the fault count of the whole log, not of the rows shown; a jump that
    // finds nothing among the shown rows reports so in the status line.
    const bool anyFault = model_->Trace().FaultRows > 0;
    firstErrorBtn_->setEnabled(anyFault);
    nextErrorBtn_->setEnabled(anyFault);
    status_->setText(StatusText());
}

// When the filter hides rows, the shown and total counts are appended, for example 12 of 340.
QString TTraceFrm::StatusText() const {
    QString text = path_ + QStringLiteral(" — ") + Utf8(TraceSummary(model_->Trace()));
    if (model_->rowCount() != static_cast<int>(model_->Trace().Rows.size()))
        text += QStringLiteral("; показано строк: %1 из %2").arg(model_->rowCount()).arg(model_->Trace().Rows.size());
    return text;
}

// Searches view rows from `fromRow`, clamped to 0, and selects, centres and focuses the first
// fault; if there is none, the selection stays and false is returned.
bool TTraceFrm::JumpToFault(int fromRow) {
    for (int r = std::max(fromRow, 0); r < model_->rowCount(); ++r) {
        if (!model_->RowAt(r).IsFault()) continue;
        const QModelIndex index = model_->index(r, 0);
        grid_->setCurrentIndex(index);
        grid_->scrollTo(index, QAbstractItemView::PositionAtCenter);
        grid_->setFocus();
        return true;
    }
    return false;
}

bool TTraceFrm::FirstErrorClick() {
    if (JumpToFault(0)) return true;
    status_->setText(StatusText() + QStringLiteral("; среди показанных строк замечаний нет"));
    return false;
}

bool TTraceFrm::NextErrorClick() {
    // With no current row the search starts at row 0.
    const int current = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : -1;
    if (JumpToFault(current + 1)) return true;
    status_->setText(StatusText() + QStringLiteral("; дальше замечаний нет"));
    return false;
}

// Attaches to the menu named SetupMenu and does nothing if there is none; the connection's context
// is the main window, so it ends with that window.
void AddTraceCommand(TMainFrm& mainFrm) {
    auto* menu = mainFrm.menuBar()->findChild<QMenu*>(QStringLiteral("SetupMenu"));
    if (!menu) return;
    menu->addSeparator();
    QAction* action = menu->addAction(WindowIcon(TWindowIcon::Journal), QStringLiteral("Журнал обмена со счетчиком..."));
    action->setObjectName("acTrace");
    action->setStatusTip(QStringLiteral("Кадры журнала обмена со счетчиком (logCOM.txt) с разбором и замечаниями"));
    QObject::connect(action, &QAction::triggered, &mainFrm, [&mainFrm] { mainFrm.ShowSingleChild<TTraceFrm>(); });
}
