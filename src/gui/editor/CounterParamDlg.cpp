/*
 * Two windows for a meter's parameters. TCounterParamDlg is a tab form with one read-only grid per
 * parameter page, filled from its editor_ object. TEditParamDlg is a modal editor for a single
 * parameter. SetCounter loads the pages from the database and builds one grid per page. Edit (the
 * button, a double-click or Ctrl+R) opens TEditParamDlg on the selected parameter; ShowParam must
 * be called before exec. An accepted edit is written straight to the database file and the
 * parameter is marked. The form's OK then checks time zones and queues default values through
 * editor_ before closing the window.
 */
#include "editor/CounterParamDlg.h"

#include "shell/HelpWindow.h"
#include "admin/AdminGrid.h"
#include "db/DataBaseModule.h"
#include "export/ExportActions.h"
#include "reports/PrintViewDlg.h"
#include "shell/Icons.h"
#include "shell/MainFrm.h"
#include "shell/MessageBoxes.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <exception>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A zero value, or one that cannot be decoded, becomes today at midnight, so the editors always
// get a valid date.
QDateTime ToQDateTime(TDateTime x) {
    const auto p = codec::DecodeDateTime(x);
    if (!p || x == 0) return QDateTime(QDate::currentDate(), QTime(0, 0));
    return QDateTime(QDate(p->Year, p->Month, p->Day), QTime(p->Hour, p->Minute, p->Second));
}

// Day and month are not zero-padded. TimeText pads only minutes and seconds, so 9 hours, 5 minutes
// and 7 seconds give "9:05:07".
std::string DateText(const QDate& d) {
    return QStringLiteral("%1.%2.%3").arg(d.day()).arg(d.month()).arg(d.year()).toStdString();
}
std::string TimeText(const QTime& t) {
    return QStringLiteral("%1:%2:%3").arg(t.hour()).arg(t.minute(), 2, 10, QLatin1Char('0')).arg(t.second(), 2, 10, QLatin1Char('0')).toStdString();
}

}  // namespace

// ---------------------------------------------------------------- TEditParamDlg

TEditParamDlg::TEditParamDlg(QWidget* parent, std::int32_t counterID, TCounterParam& param, bool readOnly)
    : QDialog(parent), counterID_(counterID), param_(param), readOnly_(readOnly), kind_(editor::EditorKindOf(param)) {
    // param_ is a reference to the caller's parameter, and kind_ decides which editor ShowParam
    // reveals. All editors start hidden.
    setObjectName("EditParamDlg");
    setWindowTitle(QStringLiteral("Редактирование параметра"));

    auto* nameLabel = new QLabel(Q(editor::ShownParamName(param)), this);
    nameLabel->setObjectName("NameLabel");
    QFont bold = nameLabel->font();
    bold.setBold(true);
    nameLabel->setFont(bold);
    valueLabel_ = new QLabel(QStringLiteral("Значение :"), this);
    edit_ = new QLineEdit(this);
    edit_->setObjectName("Edit");
    // Keys typed into the text edit pass through eventFilter, which checks them against the
    // parameter's type.
    edit_->installEventFilter(this);
    combo_ = new QComboBox(this);
    combo_->setObjectName("ComboBox");
    dateEdit_ = new QDateTimeEdit(this);
    dateEdit_->setObjectName("DateTimeEdit");
    // Month names in the program's language, whatever the machine's locale.
    dateEdit_->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    timeLabel_ = new QLabel(QStringLiteral("Время (от значения даты):"), this);
    timeEdit_ = new QTimeEdit(this);
    timeEdit_->setObjectName("TimeDateEdit");
    timeEdit_->setDisplayFormat(QStringLiteral("H:mm:ss"));
    for (QWidget* w : std::initializer_list<QWidget*>{edit_, combo_, dateEdit_, timeLabel_, timeEdit_}) w->hide();

    auto* historyLabel = new QLabel(QStringLiteral("История значений :"), this);
    history_ = new QTableWidget(0, 2, this);
    history_->setObjectName("StringGrid");
    history_->setHorizontalHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Значение")});
    history_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    history_->setSelectionBehavior(QAbstractItemView::SelectRows);
    history_->verticalHeader()->setVisible(false);
    history_->verticalHeader()->setDefaultSectionSize(20);
    history_->setColumnWidth(0, 150);
    history_->setColumnWidth(1, 150);
    history_->horizontalHeader()->setStretchLastSection(true);
    history_->setMinimumSize(330, 140);

    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName("OKBtn");
    okBtn_->setDefault(true);
    auto* cancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
    cancelBtn->setObjectName("CancelBtn");
    auto* helpBtn = new QPushButton(QStringLiteral("&Справка"), this);
    deleteBtn_ = new QPushButton(QStringLiteral("Удалить"), this);
    deleteBtn_->setObjectName("DeleteBtn");
    deleteBtn_->hide();
    // Only OK may react to Enter; the other buttons are kept from becoming the default.
    for (QPushButton* b : {cancelBtn, helpBtn, deleteBtn_}) b->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nameLabel);
    layout->addWidget(valueLabel_);
    layout->addWidget(edit_);
    layout->addWidget(combo_);
    layout->addWidget(dateEdit_);
    layout->addWidget(timeLabel_);
    layout->addWidget(timeEdit_);
    layout->addWidget(historyLabel);
    layout->addWidget(history_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(deleteBtn_);
    buttons->addStretch(1);
    buttons->addWidget(okBtn_);
    buttons->addWidget(cancelBtn);
    buttons->addWidget(helpBtn);
    layout->addLayout(buttons);

    connect(okBtn_, &QPushButton::clicked, this, &TEditParamDlg::OKBtnClick);
    connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(deleteBtn_, &QPushButton::clicked, this, &TEditParamDlg::DeleteBtnClick);
    connect(helpBtn, &QPushButton::clicked, this, [this] { OpenHelp(this); });
}

void TEditParamDlg::ShowParam() {
    using K = editor::TEditorKind;
    // The switch sets up the editor for the kind from the parameter's current value; any stored
    // history overrides it further down.
    switch (kind_) {
        case K::None: break;
        case K::Text:
            edit_->setText(Q(editor::EditorText(param_)));
            edit_->show();
            edit_->setFocus();
            break;
        case K::YesNo:
            combo_->addItems({QStringLiteral("Да"), QStringLiteral("Нет")});
            // "Yes" is index 0 and "No" is index 1, matching the boolean value.
            combo_->setCurrentIndex(param_.GetAsBoolean() ? 0 : 1);
            combo_->show();
            break;
        case K::DateTime:
            dateEdit_->setDisplayFormat(QStringLiteral("d MMMM yyyy"));
            dateEdit_->setDateTime(ToQDateTime(param_.GetAsDateTime()));
            // For DateTime the date editor shows the date and a separate time editor shows the
            // time of the same value.
            timeEdit_->setTime(ToQDateTime(param_.GetAsDateTime()).time());
            dateEdit_->show();
            timeLabel_->show();
            timeEdit_->show();
            break;
        case K::Time:
            dateEdit_->setDisplayFormat(QStringLiteral("H:mm"));
            dateEdit_->setDateTime(ToQDateTime(param_.GetAsDateTime()));
            dateEdit_->show();
            break;
        case K::DayMonth:
            dateEdit_->setDisplayFormat(QStringLiteral("dd MMMM"));
            dateEdit_->setDateTime(ToQDateTime(param_.GetAsDateTime()));
            dateEdit_->show();
            break;
        case K::Enum:
            if (param_.ParamType)
                for (const auto& name : param_.ParamType->EnumNames) combo_->addItem(Q(name));
            // If the display text is not among the enum names, findText returns -1 and no item is
            // selected.
            combo_->setCurrentIndex(combo_->findText(Q(param_.GetDisplayText())));
            combo_->show();
            break;
    }
    // Read-only mode disables every input, but OK still closes the dialog without storing
    // anything.
    if (readOnly_)
        for (QWidget* w : std::initializer_list<QWidget*>{edit_, combo_, dateEdit_, timeEdit_, valueLabel_, timeLabel_})
            w->setEnabled(false);

    std::vector<editor::THistoryRow> rows;
    try {
        // A history load error is shown in a box, and the history stays empty.
        if (DataBaseModule) rows = editor::LoadHistory(DataBaseModule->Db(), counterID_, param_);
    } catch (const std::exception& e) {
        ErrorBox(this, QString::fromUtf8(e.what()));
    }
    history_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        history_->setItem(r, 0, new QTableWidgetItem(Q(rows[static_cast<std::size_t>(r)].DateText)));
        history_->setItem(r, 1, new QTableWidgetItem(Q(rows[static_cast<std::size_t>(r)].ValueText)));
    }
    hasHistory_ = !rows.empty();
    if (hasHistory_) {
        // The editor starts from the newest stored value.
        TCounterParam last;
        // A copy takes the newest stored value, so param_ itself is left unchanged while the
        // editors show that value.
        last.CopyFrom(param_);
        editor::TakeLastHistoryValue(last, rows);
        switch (kind_) {
            case K::Text: edit_->setText(Q(editor::EditorText(last))); break;
            case K::YesNo: combo_->setCurrentIndex(last.GetAsBoolean() ? 0 : 1); break;
            case K::Enum: combo_->setCurrentIndex(combo_->findText(Q(last.GetDisplayText()))); break;
            case K::DateTime:
                timeEdit_->setTime(ToQDateTime(last.GetAsDateTime()).time());
                // DateTime sets its time editor and then falls through to set the date like the
                // other date kinds.
                [[fallthrough]];
            case K::Time: case K::DayMonth: dateEdit_->setDateTime(ToQDateTime(last.GetAsDateTime())); break;
            case K::None: break;
        }
    }
    // The Delete button appears only for holiday-date parameters and is usable only when the
    // dialog is not read-only.
    if (editor::IsHolidayDate(param_)) {
        deleteBtn_->show();
        deleteBtn_->setEnabled(!readOnly_);
    }
    // isVisible is false before the dialog is shown, so !isHidden also covers an edit that show()
    // has revealed but that is not yet on screen.
    if (edit_->isVisible() || !edit_->isHidden()) edit_->selectAll();
}

// Each character of the key text is checked against the parameter's type number. One rejected
// character consumes the whole key press, and keys with empty text pass.
bool TEditParamDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        for (const QChar c : text)
            if (!editor::EditKeyAccepted(param_.TypeNumber(), c.unicode())) return true;  // dropped
    }
    return QDialog::eventFilter(watched, event);
}

// Builds the new value's text from whichever editor is active. The None kind gives an empty
// string.
std::string TEditParamDlg::EditorValueText() const {
    using K = editor::TEditorKind;
    switch (kind_) {
        case K::Text: return edit_->text().toStdString();
        case K::YesNo: case K::Enum: return combo_->currentText().toStdString();
        case K::DateTime: return DateText(dateEdit_->date()) + " " + TimeText(timeEdit_->time());
        case K::Time: return TimeText(dateEdit_->time());
        case K::DayMonth: return DateText(dateEdit_->date());
        case K::None: break;
    }
    return {};
}

void TEditParamDlg::OKBtnClick() {
    // Read-only or editor-less parameters close the dialog with stored_ left false, so the caller
    // treats them as only looked at.
    if (readOnly_ || kind_ == editor::TEditorKind::None) {
        accept();
        return;
    }
    // A refusal text from SetEditedValue keeps the dialog open for another try.
    if (const auto refused = editor::SetEditedValue(param_, EditorValueText())) {
        ErrorBox(this, Q(*refused));
        edit_->setFocus();
        edit_->selectAll();
        return;
    }
    // Without a database module nothing is stored and the dialog stays open.
    if (!DataBaseModule) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The value is written through the database file path, not through the Db() handle.
    const auto error = editor::StoreEditedValue(DataBaseModule->FilePath(), counterID_, param_);
    QApplication::restoreOverrideCursor();
    if (error) {
        ErrorBox(this, Q(*error));
        return;
    }
    // stored_ is what the caller reads through Stored() to decide whether the grid row is updated.
    stored_ = true;
    accept();
}

void TEditParamDlg::DeleteBtnClick() {
    if (!DataBaseModule || readOnly_) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The holiday date is removed from the database file; on success the dialog closes as stored.
    const auto error = editor::DeleteHolidayDate(DataBaseModule->FilePath(), counterID_, param_);
    QApplication::restoreOverrideCursor();
    if (error) {
        ErrorBox(this, Q(*error));
        return;
    }
    stored_ = true;
    accept();
}

// ---------------------------------------------------------------- TCounterParamDlg

QString TCounterParamDlg::TitleFor(const TCounterStat& counter) {
    // The title joins the meter's name with its serial number.
    return Q(counter.CounterName) + QStringLiteral(" (зав. № %1) - Параметры счетчика").arg(counter.ZNumber);
}

// Scans the main frame's child forms for a parameter window already open for this counter ID and
// brings the first match to the front.
bool TCounterParamDlg::BringForward(TMainFrm* mainFrm, std::int32_t counterID) {
    for (TTabForm* form : mainFrm->Children())
        if (auto* dlg = qobject_cast<TCounterParamDlg*>(form); dlg && dlg->CounterID() == counterID) {
            dlg->BringToFront();
            return true;
        }
    return false;
}

TCounterParamDlg::TCounterParamDlg(TMainFrm* mainFrm) : TTabForm(mainFrm, WindowIcon(TWindowIcon::Counters)) {
    setObjectName("CounterParamDlg");
    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl");

    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName("OKBtn");
    okBtn_->setDefault(true);
    auto* cancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
    cancelBtn->setObjectName("CancelBtn");
    editBtn_ = new QPushButton(QStringLiteral("Изменить"), this);
    editBtn_->setObjectName("EditBtn");
    auto* helpBtn = new QPushButton(QStringLiteral("&Справка"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {okBtn_, cancelBtn, editBtn_, helpBtn}) buttons->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);

    connect(okBtn_, &QPushButton::clicked, this, &TCounterParamDlg::OKBtnClick);
    // Cancel closes the window without checking zones or queueing defaults.
    connect(cancelBtn, &QPushButton::clicked, this, [this] { SubWindow()->close(); });
    connect(editBtn_, &QPushButton::clicked, this, &TCounterParamDlg::EditBtnClick);
    connect(helpBtn, &QPushButton::clicked, this, [this] { OpenHelp(this); });
    auto* ctrlR = new QShortcut(QKeySequence(QStringLiteral("Ctrl+R")), this);
    // Ctrl+R works while focus is anywhere inside this form, and only when Edit is enabled.
    ctrlR->setContext(Qt::WidgetWithChildrenShortcut);
    connect(ctrlR, &QShortcut::activated, this, [this] {
        if (editBtn_->isEnabled()) EditBtnClick();
    });
    resize(760, 480);
}

QTableWidget* TCounterParamDlg::Grid(int page) const {
    // Any page outside the built grids gives nullptr.
    return page >= 0 && page < static_cast<int>(grids_.size()) ? grids_[static_cast<std::size_t>(page)] : nullptr;
}

void TCounterParamDlg::SetCounter(const TCounterStat& counter) {
    SetTitle(TitleFor(counter));
    // Status panel 2 shows a loading message until the grids are built.
    QLabel* status = MainFrm()->StatusPanel(2);
    status->setText(QStringLiteral("Получение параметров счетчика..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // A load exception is swallowed, and whatever pages editor_ holds are still shown.
        if (DataBaseModule) editor_.SetCounter(DataBaseModule->Db(), counter);
    } catch (const std::exception&) {
        // The pages built so far stay.
    }
    for (std::size_t i = 0; i < editor_.Pages.size(); ++i) {
        auto* grid = new QTableWidget(0, 3, pages_);
        grid->setObjectName("StringGrid");
        grid->setHorizontalHeaderLabels({QStringLiteral("Параметр"), QStringLiteral("Тип"), QStringLiteral("Значение")});
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->verticalHeader()->setVisible(false);
        grid->verticalHeader()->setDefaultSectionSize(20);
        grid->setWordWrap(false);
        // From 730, the columns get 365, 182 and 243 pixels, 790 in all. The last column then
        // stretches to fill any remaining width.
        const int w = 740 - 10;
        grid->setColumnWidth(0, w / 2);
        grid->setColumnWidth(1, w / 4);
        grid->setColumnWidth(2, w / 3);
        grid->horizontalHeader()->setStretchLastSection(true);
        connect(grid, &QTableWidget::cellDoubleClicked, this, [this] { EditBtnClick(); });
        grids_.push_back(grid);
        pages_->addTab(grid, Q(editor_.Pages[i].Caption));
        FillGrid(static_cast<int>(i));
    }
    // Edit is disabled when no pages were loaded.
    editBtn_->setEnabled(!editor_.Pages.empty());
    QApplication::restoreOverrideCursor();
    status->clear();
    ShowChild();
}

void TCounterParamDlg::FillGrid(int page) {
    QTableWidget* grid = Grid(page);
    if (!grid) return;
    const auto cells = editor_.PageCells(static_cast<std::size_t>(page));
    // Row 0 of the cells is skipped, and each remaining row fills the three columns. Five cell
    // rows therefore make four grid rows.
    grid->setRowCount(static_cast<int>(cells.size()) - 1);
    for (std::size_t r = 1; r < cells.size(); ++r)
        for (std::size_t c = 0; c < 3; ++c)
            grid->setItem(static_cast<int>(r) - 1, static_cast<int>(c), new QTableWidgetItem(Q(cells[r][c])));
    // The first row is selected when the grid has none selected, so Edit has a target at once.
    if (grid->rowCount() > 0 && grid->currentRow() < 0) grid->setCurrentCell(0, 0);
}

void TCounterParamDlg::EditBtnClick() {
    const int page = pages_->currentIndex();
    QTableWidget* grid = Grid(page);
    if (!grid) return;
    const int row = grid->currentRow();
    // max(row, 0) keeps -1 from becoming a huge size_t index, and a negative row is rejected right
    // after.
    TCounterParam* p = editor_.ParamAt(static_cast<std::size_t>(page), static_cast<std::size_t>(std::max(row, 0)));
    if (row < 0 || !p) return;
    TEditParamDlg dlg(this, editor_.Counter().CounterID, *p,
                      editor_.IsReadOnlyAt(static_cast<std::size_t>(page), static_cast<std::size_t>(row)));
    dlg.ShowParam();
    // Only a value stored by the dialog counts as edited: a parameter merely looked at
    // keeps its default for the window's OK.
    if (dlg.exec() != QDialog::Accepted || !dlg.Stored()) return;
    // Stored already: OK does not queue it again as a default.
    p->Marked = true;
    // Only the value column of the edited row is refreshed, from the parameter's new display text.
    grid->setItem(row, 2, new QTableWidgetItem(Q(p->GetDisplayText())));
}

void TCounterParamDlg::OKBtnClick() {
    // Each zone error switches to its page before its box appears. After the errors, a failed
    // check asks whether to continue.
    const editor::TZoneCheck check = editor_.CheckTimeZones();
    for (const auto& e : check.Errors) {
        pages_->setCurrentIndex(static_cast<int>(e.Page));
        ErrorBox(this, Q(e.Text), Q(e.Title));
    }
    if (!check.Ok && !AskYesNo(this, QString::fromUtf8(editor::kZoneContinueQuestion))) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Queueing that does not start gives an error box, but the window closes anyway.
    const auto queued = editor_.QueueDefaults();
    QApplication::restoreOverrideCursor();
    if (!queued) ErrorBox(this, QStringLiteral("Значения по умолчанию не сохранены: запись в базу данных не запущена"));
    SubWindow()->close();
}

const TReport* TCounterParamDlg::ExportTables() const {
    // The report is rebuilt on every call into a member, so the returned pointer stays valid until
    // the next call.
    exportReport_ = editor_.BuildReport();
    return &exportReport_;
}

bool TCounterParamDlg::PrintReport() {
    // A range of 0..0 makes the dialog a busy indicator whose label counts pages.
    QProgressDialog progress(QStringLiteral("Страниц: 0"), QStringLiteral("Отмена"), 0, 0, this);
    progress.setObjectName("PrintProgress");
    progress.setWindowTitle(QStringLiteral("Генерация страниц печати"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.show();
    QApplication::processEvents();
    // The optional PrintProgressShown hook receives the progress dialog once it is visible.
    if (PrintProgressShown) PrintProgressShown(&progress);
    // The callback updates the page count, processes events, and returns false after Cancel, which
    // stops page building. An empty result returns false.
    auto doc = editor_.BuildPrintPages([&progress](int pages) {
        progress.setLabelText(QStringLiteral("Страниц: %1").arg(pages));
        QApplication::processEvents();
        return !progress.wasCanceled();
    });
    progress.close();
    if (!doc) return false;
    return PreviewAndPrint(this, std::move(*doc));
}

void TCounterParamDlg::ExportReport() {
    // Brings this window to the front, then runs the main frame's Excel export.
    BringToFront();
    exportgui::ExportToExcel(MainFrm());
}
