/*
 * Holds the programmer device windows: a tab that lists devices with add, edit and delete, a modal
 * add and edit dialog, a tab with one device's session journal, and a task dialog that marks which
 * meters a device handles. Each window loads and saves through DataBaseModule's database by helper
 * functions. The list keeps rows_ aligned with its grid, so the current grid row indexes the
 * loaded data. The task dialog keeps items_ aligned with its tree's top-level items; SetMark
 * updates both together, SetProgrammer loads one device's marks into the list built by the
 * constructor, and OK saves them for that device.
 */
#include "programmer/ProgrammerWindows.h"

#include "shell/HelpWindow.h"
#include "admin/AdminGrid.h"
#include "db/DataBaseModule.h"
#include "shell/Icons.h"
#include "shell/MainFrm.h"
#include "shell/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

namespace {

// Converts a standard string to QString, reading the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The task dialog's marks: an empty box, or a box with a tick for an assigned meter.
QIcon MarkIcon(bool on) {
    // The two icons are drawn once, on first use, and cached in a function-local static array;
    // index 1 is the ticked one.
    static QIcon icons[2];
    QIcon& icon = icons[on ? 1 : 0];
    if (icon.isNull()) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(Qt::white);
        // The box sits 2 pixels inside a transparent 16 by 16 pixmap.
        p.drawRect(2, 2, 11, 11);
        if (on) {
            p.setPen(QPen(QColor(0, 130, 40), 2.2));
            // The tick is two green antialiased segments, drawn only for the on state.
            p.drawLine(QPointF(4.5, 8), QPointF(7, 11));
            p.drawLine(QPointF(7, 11), QPointF(12, 4.5));
        }
        p.end();
        icon = QIcon(pm);
    }
    return icon;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // With autoDefault off, focusing this button does not make it the default, so Enter still goes
    // to the dialog's OK.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// ---------------------------------------------------------------- device list

TProgramersFrm::TProgramersFrm(TMainFrm* mainFrm) : TTabForm(mainFrm, WindowIcon(TWindowIcon::Session)) {
    setObjectName("ProgramersFrm");
    setStatusTip(QStringLiteral("Окно списка устройств смены параметров"));
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName("ToolBar");
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each action made here shows only its text and calls the given member slot when triggered.
    auto button = [this](const char* name, const char* caption, void (TProgramersFrm::*slot)()) {
        QAction* a = toolBar_->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setIconText(a->text());
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    addBtn_ = button("AddBtn", "Добавить...", &TProgramersFrm::AddBtnClick);
    editBtn_ = button("EditBtn", "Править...", &TProgramersFrm::EditBtnClick);
    delBtn_ = button("DelBtn", "Удалить...", &TProgramersFrm::DelBtnClick);
    toolBar_->addSeparator();
    // The two jobs are the main window's commands, gated there.
    for (auto [name, action] : {std::pair{"ProgReadBtn", TAction::acProgReadSeance}, std::pair{"ProgWriteBtn", TAction::acProgWriteSeance}}) {
        // A null result from Action leaves out that button; the shared action keeps its enabling
        // rules from the main window.
        if (QAction* a = mainFrm->Action(action)) {
            toolBar_->addAction(a);
            // widgetForAction yields the toolbar button, so the button can carry a fixed object
            // name.
            if (QWidget* w = toolBar_->widgetForAction(a)) w->setObjectName(QString::fromLatin1(name));
        }
    }
    toolBar_->addSeparator();
    registerBtn_ = button("RegisterBtn", "Журнал сеансов", &TProgramersFrm::RegisterBtnClick);

    grid_ = admingrid::MakeGrid(this, {QStringLiteral("Идентификатор устройства"), QStringLiteral("Наименование устройства"),
                                       QStringLiteral("Заводской номер")});
    // Column 1 is widened to at least sixteen 'W' widths for device names, and is never narrowed
    // below its current width.
    grid_->setColumnWidth(1, std::max(grid_->columnWidth(1), grid_->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 16));
    QToolBar* nav = admingrid::MakeNavigator(this, grid_);
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] {
        // Double-click edits only while the edit button is enabled.
        if (editBtn_->isEnabled()) EditBtnClick();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(toolBar_);
    layout->addWidget(nav);
    layout->addWidget(grid_, 1);
    SetTitle(Title());
    Refresh();
    UpdateButtons();
    // The width is the larger of the toolbar's width plus 24 and the three column widths plus 40;
    // the height is 340.
    resize(std::max(toolBar_->sizeHint().width() + 24,
                    grid_->columnWidth(0) + grid_->columnWidth(1) + grid_->columnWidth(2) + 40),
           340);
    ShowChild();
}

std::optional<TProgrammerRow> TProgramersFrm::CurrentProgrammer() const {
    const int r = grid_->currentRow();
    // No current row (-1), or a row past rows_, gives no device. Otherwise the row at the same
    // index is copied, which relies on the grid rows matching rows_ in order.
    if (r < 0 || r >= static_cast<int>(rows_.size())) return std::nullopt;
    return rows_[static_cast<std::size_t>(r)];
}

bool TProgramersFrm::Refresh(std::int32_t locateID) {
    if (!DataBaseModule) return false;
    // locateID 0 means the current device should stay selected: its ID is taken before reloading,
    // so with device 7 current, Refresh() asks LoadRows to locate 7 again.
    if (locateID == 0)
        if (auto current = CurrentProgrammer()) locateID = current->ProgrammerID;
    try {
        // If the read throws, rows_ keeps its old contents, the grid is left untouched and false
        // is returned.
        rows_ = LoadProgrammers(DataBaseModule->Db());
    } catch (const std::exception&) {
        ErrorBox(this, QStringLiteral("Ошибка при чтении списка устройств!"));
        return false;
    }
    admingrid::LoadRows(
        grid_, rows_,
        [](const TProgrammerRow& p) {
            return QStringList{QString::number(p.ProgrammerID), Q(p.ProgrammerName), QString::number(p.ZNumber)};
        },
        &TProgrammerRow::ProgrammerID, locateID);
    return true;
}

void TProgramersFrm::UpdateButtons() {
    addBtn_->setEnabled(true);
    editBtn_->setEnabled(HasRows());
    delBtn_->setEnabled(HasRows());
}

void TProgramersFrm::AddBtnClick() {
    if (!DataBaseModule) return;
    TAddProgramerDlg dlg(this, DataBaseModule->Db());
    dlg.setWindowTitle(QStringLiteral("Добавление устройства"));
    if (dlg.exec() != QDialog::Accepted) return;
    // The new device's ID from the dialog becomes the row to locate after the reload.
    Refresh(dlg.ProgrammerID());
    UpdateButtons();
}

void TProgramersFrm::EditBtnClick() {
    const auto row = CurrentProgrammer();
    if (!row || !DataBaseModule) return;
    TAddProgramerDlg dlg(this, DataBaseModule->Db());
    dlg.setWindowTitle(QStringLiteral("Редактирование устройства"));
    // Fills the fields from the row and locks the ID before the dialog is shown.
    dlg.SetEditMode(*row);
    if (dlg.exec() != QDialog::Accepted) return;
    // Editing keeps the same ID, so that row is located again.
    Refresh(row->ProgrammerID);
}

void TProgramersFrm::DelBtnClick() {
    const auto row = CurrentProgrammer();
    if (!row || !DataBaseModule) return;
    // Only a true answer deletes; any other answer ends the command without touching the database.
    if (!AskYesNoCancel(this, Q(DeleteProgrammerQuestion(row->ProgrammerName)))) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = DeleteProgrammer(DataBaseModule->Db(), row->ProgrammerID);
    // The cursor is restored before a possible error box, and the list is reloaded whether or not
    // the delete succeeded.
    QApplication::restoreOverrideCursor();
    if (!ok) ErrorBox(this, QString::fromUtf8(kProgDeleteError));
    // The row index is taken before Refresh so that the selection returns to the same position
    // afterwards.
    const int at = grid_->currentRow();
    Refresh();
    admingrid::SelectRow(grid_, at);
    UpdateButtons();
}

void TProgramersFrm::RegisterBtnClick() {
    const auto row = CurrentProgrammer();
    // The journal tab is created on the main window and shown by its own constructor. With no
    // current device it loads ID 0 and gets a title without a name.
    auto* journal = new TProgramerRegisterFrm(MainFrm());
    journal->SetProgrammer(row ? row->ProgrammerID : 0);
    journal->SetTitle(QStringLiteral("Журнал сеансов оптопорта ") + (row ? Q(row->ProgrammerName) : QString()));
}

// ---------------------------------------------------------------- add / edit dialog

TAddProgramerDlg::TAddProgramerDlg(QWidget* parent, TDatabase& db) : QDialog(parent), db_(db) {
    setObjectName("AddProgramerDlg");
    setWindowTitle(QStringLiteral("Добавление устройства"));
    // One digits-only validator is shared by both number fields; [0-9]* also matches the empty
    // string, so the fields can still be cleared.
    const auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    auto edit = [this](const char* name, int maxLength) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        // Both text changes and finished edits re-check whether OK may be enabled.
        connect(e, &QLineEdit::textChanged, this, &TAddProgramerDlg::IDEditChange);
        connect(e, &QLineEdit::editingFinished, this, &TAddProgramerDlg::IDEditChange);
        return e;
    };
    idEdit_ = edit("IDEdit", 12);
    nameEdit_ = edit("NameEdit", 50);
    zEdit_ = edit("ZNumberEdit", 12);
    // Letters never reach the number fields; control keys such as backspace do.
    idEdit_->setValidator(digits);
    zEdit_->setValidator(digits);
    // The name field is at least twenty 'W' widths wide.
    nameEdit_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('W')) * 20);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    int row = 0;
    // Each call puts a label and its field on the next grid row, with the field as the label's
    // buddy.
    auto add = [&](const char* caption, QWidget* field) {
        auto* label = new QLabel(QString::fromUtf8(caption), this);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
        return label;
    };
    idLabel_ = add("ID устройства :", idEdit_);
    add("Наименование устройства :", nameEdit_);
    add("Заводской номер :", zEdit_);
    grid->setColumnStretch(1, 1);

    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName("OKBtn");
    okBtn_->setDefault(true);
    // OK starts disabled until all three fields hold text.
    okBtn_->setEnabled(false);
    connect(okBtn_, &QPushButton::clicked, this, &TAddProgramerDlg::OKBtnClick);
    QPushButton* cancel = Button(this, "CancelBtn", QStringLiteral("Отмена"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    QPushButton* help = Button(this, "HelpBtn", QStringLiteral("&Справка"));
    connect(help, &QPushButton::clicked, this, [this] { OpenHelp(this); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okBtn_);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

void TAddProgramerDlg::SetEditMode(const TProgrammerRow& row) {
    // Edit mode keeps the original ID in id_ and disables the ID field and its label. IDEditChange
    // then enables OK, because all three fields were just filled.
    edit_ = true;
    id_ = row.ProgrammerID;
    idEdit_->setText(QString::number(row.ProgrammerID));
    nameEdit_->setText(Q(row.ProgrammerName));
    zEdit_->setText(QString::number(row.ZNumber));
    idEdit_->setEnabled(false);
    idLabel_->setEnabled(false);
    IDEditChange();
}

void TAddProgramerDlg::IDEditChange() {
    // A field counts as filled when it holds any text, spaces included.
    okBtn_->setEnabled(!idEdit_->text().isEmpty() && !nameEdit_->text().isEmpty() && !zEdit_->text().isEmpty());
}

void TAddProgramerDlg::OKBtnClick() {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // SaveProgrammer receives the edit flag and the raw field texts and returns an optional error;
    // no error means the device was saved.
    const auto error = SaveProgrammer(db_, edit_, idEdit_->text().toStdString(), nameEdit_->text().toStdString(),
                                      zEdit_->text().toStdString());
    QApplication::restoreOverrideCursor();
    if (!error) {
        // id_ takes the typed ID only when it parses; otherwise it keeps its earlier value, which
        // in edit mode is the original ID.
        if (auto id = ParseProgrammerID(idEdit_->text().toStdString())) id_ = *id;
        accept();
        return;
    }
    ErrorBox(this, Q(error->Text));
    // The error's Focus value picks the field to focus and select; any other value leaves the
    // focus where it was.
    QLineEdit* focus = error->Focus == TProgrammerInputError::Id        ? idEdit_
                       : error->Focus == TProgrammerInputError::ZNumber ? zEdit_
                       : error->Focus == TProgrammerInputError::Name    ? nameEdit_
                                                                        : nullptr;
    if (focus) {
        focus->setFocus();
        focus->selectAll();
    }
}

// ---------------------------------------------------------------- journal

TProgramerRegisterFrm::TProgramerRegisterFrm(TMainFrm* mainFrm) : TTabForm(mainFrm, WindowIcon(TWindowIcon::Journal)) {
    setObjectName("ProgramerRegisterFrm");
    setStatusTip(QStringLiteral("Окно журнала сеансов оптопорта"));
    QStringList headers;
    // The column headers come from ProgJournalHeaders, so their count sets the grid's column
    // count.
    for (const auto& h : ProgJournalHeaders()) headers << Q(h);
    grid_ = admingrid::MakeGrid(this, headers);
    // Columns 2 and 3 get at least twelve and eighteen 'W' widths.
    grid_->setColumnWidth(2, std::max(grid_->columnWidth(2), grid_->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 12));
    grid_->setColumnWidth(3, std::max(grid_->columnWidth(3), grid_->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 18));
    QToolBar* nav = admingrid::MakeNavigator(this, grid_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(nav);
    layout->addWidget(grid_, 1);
    int width = 40;
    // The window width is the sum of all column widths plus 40, with a height of 320.
    for (int c = 0; c < grid_->columnCount(); ++c) width += grid_->columnWidth(c);
    resize(width, 320);
    ShowChild();
}

bool TProgramerRegisterFrm::HasRows() const { return grid_->rowCount() > 0; }

// The ID is stored even without a database. The grid's rows are then replaced by that device's
// journal, one row per entry, each cell from ProgJournalCells.
void TProgramerRegisterFrm::SetProgrammer(std::int32_t programmerID) {
    programmerID_ = programmerID;
    if (!DataBaseModule) return;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const auto rows = LoadProgJournal(DataBaseModule->Db(), programmerID);
    QApplication::restoreOverrideCursor();
    grid_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto cells = ProgJournalCells(rows[static_cast<std::size_t>(r)]);
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            auto* item = new QTableWidgetItem(Q(cells[static_cast<std::size_t>(c)]));
            // Columns from index 4 onwards are centred.
            if (c >= 4) item->setTextAlignment(Qt::AlignCenter);
            grid_->setItem(r, c, item);
        }
    }
    // The first row is selected after the grid is filled.
    admingrid::SelectRow(grid_, 0);
}

// ---------------------------------------------------------------- task dialog

TProgramerTaskDlg::TProgramerTaskDlg(QWidget* parent, TDatabase& db) : QDialog(parent), db_(db) {
    setObjectName("ProgramerTaskDlg");
    setWindowTitle(QStringLiteral("Файл задания оптопорта (ЛОК)"));
    counters_ = new QTreeWidget(this);
    counters_->setObjectName("CountersListView");
    counters_->setHeaderLabels({QStringLiteral("Счетчики")});
    counters_->setRootIsDecorated(false);
    counters_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    counters_->setToolTip(QStringLiteral("Ins - включение, Del - исключение"));
    // The event filter turns Insert and Delete on the meter list into mark and unmark.
    counters_->installEventFilter(this);
    // The file list follows every change of selection in the meter list.
    connect(counters_, &QTreeWidget::itemSelectionChanged, this, &TProgramerTaskDlg::CountersListViewClick);
    files_ = new QTreeWidget(this);
    files_->setObjectName("FilesListView");
    files_->setHeaderLabels({QStringLiteral("Имя файла"), QStringLiteral("Чтение"), QStringLiteral("Запись")});
    files_->setRootIsDecorated(false);
    // The file list only displays; none of its rows can be selected.
    files_->setSelectionMode(QAbstractItemView::NoSelection);
    // The name takes the room; both flags stay in sight.
    files_->header()->setStretchLastSection(false);
    files_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    files_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    files_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(counters_);
    splitter->addWidget(files_);
    // Extra width goes to the file pane.
    splitter->setStretchFactor(1, 2);

    onBtn_ = Button(this, "OnBtn", QStringLiteral("Включить"));
    offBtn_ = Button(this, "OffBtn", QStringLiteral("Исключить"));
    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName("OKBtn");
    okBtn_->setDefault(true);
    QPushButton* cancel = Button(this, "CancelBtn", QStringLiteral("Отмена"));
    QPushButton* help = Button(this, "HelpBtn", QStringLiteral("&Справка"));
    connect(onBtn_, &QPushButton::clicked, this, &TProgramerTaskDlg::OnBtnClick);
    connect(offBtn_, &QPushButton::clicked, this, &TProgramerTaskDlg::OffBtnClick);
    connect(okBtn_, &QPushButton::clicked, this, &TProgramerTaskDlg::OKBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { OpenHelp(this); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(onBtn_);
    buttons->addWidget(offBtn_);
    buttons->addStretch(1);
    buttons->addWidget(okBtn_);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    resize(620, 380);

    // The meter list comes from LoadProgTask for ID 0, and every mark starts cleared. From here
    // on, items_ and the tree's top-level items share indexes.
    items_ = LoadProgTask(db_, 0);
    for (const auto& item : items_) {
        auto* w = new QTreeWidgetItem(counters_, {Q(item.Counter.CounterName)});
        w->setIcon(0, MarkIcon(false));
    }
    for (auto& item : items_) item.Assigned = false;
    // Selecting the first meter triggers the selection handler, so its files show at once.
    if (counters_->topLevelItemCount() > 0) counters_->setCurrentItem(counters_->topLevelItem(0));
}

void TProgramerTaskDlg::SetProgrammer(std::int32_t programmerID) {
    programmerID_ = programmerID;
    const auto assigned = LoadProgTask(db_, programmerID);
    // A mark is copied only where both lists hold the same meter at the same index. If item 3
    // holds a different meter, its mark stays cleared; entries beyond the shorter list are
    // ignored.
    for (std::size_t i = 0; i < assigned.size() && i < items_.size(); ++i)
        if (assigned[i].Counter.CounterID == items_[i].Counter.CounterID) SetMark(static_cast<int>(i), assigned[i].Assigned);
}

// One flag per item, in list order.
std::vector<bool> TProgramerTaskDlg::Marks() const {
    std::vector<bool> marks;
    for (const auto& item : items_) marks.push_back(item.Assigned);
    return marks;
}

void TProgramerTaskDlg::SetMark(int index, bool on) {
    // An index out of range is ignored, which also covers the -1 that indexOfTopLevelItem returns
    // for an unknown item.
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    items_[static_cast<std::size_t>(index)].Assigned = on;
    counters_->topLevelItem(index)->setIcon(0, MarkIcon(on));
}

void TProgramerTaskDlg::MarkSelected(bool on) {
    // The On and Off buttons go through here and apply to every selected meter.
    for (QTreeWidgetItem* item : counters_->selectedItems()) SetMark(counters_->indexOfTopLevelItem(item), on);
}

void TProgramerTaskDlg::CountersListViewClick() {
    // The list is cleared first, so no current meter, or one out of range, leaves it empty.
    files_->clear();
    const int index = counters_->indexOfTopLevelItem(counters_->currentItem());
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    // Each file row shows its name and a "Да" in the read and write columns when those flags are
    // set.
    for (const auto& f : LoadProgTaskFiles(db_, items_[static_cast<std::size_t>(index)].Counter.CounterID))
        new QTreeWidgetItem(files_, {Q(f.FileName), f.Readed ? QStringLiteral("Да") : QStringLiteral(" "),
                                     f.Writed ? QStringLiteral("Да") : QString()});
}

bool TProgramerTaskDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == counters_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Insert marks and Delete unmarks only the current item, while the buttons act on the
        // whole selection. The key is consumed even when there is no current item.
        if (key == Qt::Key_Insert || key == Qt::Key_Delete) {
            if (QTreeWidgetItem* item = counters_->currentItem())
                SetMark(counters_->indexOfTopLevelItem(item), key == Qt::Key_Insert);
            return true;
        }
    }
    // All other events take the dialog's normal path.
    return QDialog::eventFilter(watched, event);
}

void TProgramerTaskDlg::OKBtnClick() {
    // Saves the marks of every item for programmerID_, then closes the dialog as accepted.
    SaveProgTask(db_, programmerID_, items_);
    accept();
}
