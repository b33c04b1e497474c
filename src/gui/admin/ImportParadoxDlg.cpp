/*
 * Imports an old database folder in two steps: a dry run started by Check, then the real import.
 * Both run ImportParadoxFolder inside the file progress dialog and leave their result in report_,
 * which ShowReport lays out in the grid through the report header and cells. Import becomes
 * enabled only after a dry run that had no error and was not cancelled, and only while the folder
 * text still equals checkedFolder_. Editing the folder or finishing an import clears that state.
 * AddImportCommand puts the dialog into the administration menu.
 */
#include "admin/ImportParadoxDlg.h"

#include "db/DataBaseModule.h"
#include "shell/FileProgressDlg.h"
#include "shell/Globals.h"
#include "shell/MainFrm.h"
#include "shell/MessageBoxes.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// db_ is kept as a reference, so the database must live longer than the dialog.
TImportParadoxDlg::TImportParadoxDlg(QWidget* parent, TDatabase& db) : QDialog(parent), db_(db) {
    setWindowTitle(QStringLiteral("Импорт базы данных"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Папка базы данных прежней программы (таблицы Paradox и папка Params):"), this));
    auto* row = new QHBoxLayout;
    folder_ = new QLineEdit(this);
    folder_->setObjectName("FolderEdit");
    auto* browse = new QPushButton(QStringLiteral("Обзор..."), this);
    check_ = new QPushButton(QStringLiteral("Проверить"), this);
    check_->setObjectName("CheckBtn");
    row->addWidget(folder_, 1);
    row->addWidget(browse);
    row->addWidget(check_);
    layout->addLayout(row);
    grid_ = new QTableWidget(this);
    grid_->setObjectName("ReportGrid");
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->verticalHeader()->hide();
    layout->addWidget(grid_, 1);
    summary_ = new QLabel(QStringLiteral("Выберите папку и проверьте ее: проверка ничего не записывает."), this);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    auto* buttons = new QHBoxLayout;
    import_ = new QPushButton(QStringLiteral("Импортировать"), this);
    import_->setObjectName("ImportBtn");
    import_->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    buttons->addStretch(1);
    buttons->addWidget(import_);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(900, 560);

    connect(browse, &QPushButton::clicked, this, [this] { BrowseBtnClick(); });
    connect(check_, &QPushButton::clicked, this, [this] { CheckBtnClick(); });
    connect(import_, &QPushButton::clicked, this, [this] { ImportBtnClick(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Another folder needs its own check before it may be imported.
    connect(folder_, &QLineEdit::textChanged, this, [this] { import_->setEnabled(!checkedFolder_.isEmpty() && folder_->text() == checkedFolder_); });
}

void TImportParadoxDlg::BrowseBtnClick() {
    // Browsing starts at the folder already typed. Cancelling returns an empty string and leaves
    // the text as it was.
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Папка базы данных"), folder_->text());
    if (!dir.isEmpty()) folder_->setText(dir);
}

bool TImportParadoxDlg::Run(bool dryRun) {
    // The folder is trimmed before use. False is returned only for an empty folder, when no job
    // dialog was opened.
    const std::string folder = folder_->text().trimmed().toStdString();
    if (folder.empty()) {
        ErrorBox(this, QStringLiteral("Укажите папку базы данных"));
        return false;
    }
    TFileProgressDlg progress(this);
    progress.setWindowTitle(dryRun ? QStringLiteral("Проверка базы данных") : QStringLiteral("Импорт базы данных"));
    // The job gets its own copy of the folder path and writes the whole report into report_. A
    // cancel that the core reported becomes the job's cancelled outcome.
    progress.SetJob([this, folder, dryRun](JobContext& job) {
        report_ = ImportParadoxFolder(db_, folder, dryRun, job);
        if (report_.Cancelled) return TOutcome::CancelledByUser();
        return TOutcome::Success();
    });
    progress.exec();
    if (progress.Outcome().Cancelled() && !report_.Cancelled) {
        // Closed before the job began: nothing ran.
        report_ = TImportReport{};
        report_.DryRun = dryRun;
        report_.Cancelled = true;
    }
    ShowReport();
    return true;
}

void TImportParadoxDlg::ShowReport() {
    const auto header = ImportReportHeader();
    const auto cells = ImportReportCells(report_);
    static const QStringList captions = {"Таблица", "Прочитано", "Импортировано", "Уже было", "Отклонено", "Состояние", "Причины"};
    grid_->clear();
    grid_->setColumnCount(static_cast<int>(header.size()));
    // Only as many captions as the core's header has columns are used. Columns 1 to 4 hold counts
    // and are aligned right.
    grid_->setHorizontalHeaderLabels(captions.mid(0, static_cast<int>(header.size())));
    grid_->setRowCount(static_cast<int>(cells.size()));
    for (int r = 0; r < static_cast<int>(cells.size()); ++r)
        for (int c = 0; c < static_cast<int>(cells[static_cast<std::size_t>(r)].size()); ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
            if (c >= 1 && c <= 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid_->setItem(r, c, item);
        }
    grid_->resizeColumnsToContents();
    // The reasons take the room that is left, also after a second report.
    grid_->horizontalHeader()->setStretchLastSection(false);
    grid_->horizontalHeader()->setStretchLastSection(true);
    summary_->setText(QString::fromStdString(report_.Summary()));
}

void TImportParadoxDlg::CheckBtnClick() {
    // Clearing first means a check that fails, is cancelled or shows a box leaves Import disabled.
    checkedFolder_.clear();
    import_->setEnabled(false);
    if (!Run(true)) return;
    if (report_.Error.empty() && !report_.Cancelled) {
        // The untrimmed text is stored because the textChanged handler compares it with the raw
        // text of the edit.
        checkedFolder_ = folder_->text();
        import_->setEnabled(true);
    }
}

void TImportParadoxDlg::ImportBtnClick() {
    const QString question = QStringLiteral("Импортировать базу данных из папки «%1»?\nДанные будут добавлены в базу; то, что в ней уже есть, не изменится.")
                                 .arg(folder_->text());
    if (!AskYesNo(this, question, QStringLiteral("Импорт базы данных"))) return;
    if (!Run(false)) return;
    // A finished import always needs a new check before another import. A cancelled run or
    // reported problems show an error box, and anything else shows an info box.
    import_->setEnabled(false);
    checkedFolder_.clear();
    const QString text = QString::fromStdString(report_.Summary());
    if (report_.Cancelled || report_.Problems()) ErrorBox(this, text, QStringLiteral("Импорт базы данных"));
    else InfoBox(this, text, QStringLiteral("Импорт базы данных"));
}

void AddImportCommand(TMainFrm& mainFrm) {
    // Users with their passwords, the registry and the dictionary: the built-in
    // administrator's job only.
    if (!AdministratorMode) return;
    // The menu is looked up by object name, and when it is not found no command is added.
    auto* menu = mainFrm.menuBar()->findChild<QMenu*>(QStringLiteral("AdminMenu"));
    if (!menu) return;
    menu->addSeparator();
    QAction* action = menu->addAction(QStringLiteral("Импорт базы данных…"));
    action->setObjectName("acImportParadox");
    action->setStatusTip(QStringLiteral("Перенос базы данных прежней программы (таблицы Paradox) со всей историей"));
    // The main window is captured by reference. The database module is checked at each click, not
    // when the command is added.
    QObject::connect(action, &QAction::triggered, &mainFrm, [&mainFrm] {
        if (!DataBaseModule) return;
        TImportParadoxDlg dlg(&mainFrm, DataBaseModule->Db());
        dlg.exec();
    });
}
