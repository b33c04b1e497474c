/*
 * Shows the statistics report of one meter as tabs of grids, with one grid per table of the
 * report. The constructor builds the report once with an empty meter only to learn its shape: how
 * many tables there are, their tab captions and their grid names. Grids whose tables share a
 * caption go on one page, stacked in a vertical splitter. SetCounter stores the meter, fills the
 * read dates and calls ComboBoxChange, which builds report_ for the chosen date and hands table g
 * to grid g, so the builder's table order must stay the same for every meter and date.
 */
#include "reports/StatisticsFrm.h"

#include "db/DataBaseModule.h"
#include "model/ValueText.h"
#include "reports/PrintViewDlg.h"
#include "reports/ReportGrid.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/Icons.h"
#include "shell/MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

TStatisticsFrm::TStatisticsFrm(TMainFrm* mainFrm) : TTabForm(mainFrm, WindowIcon(TWindowIcon::Report)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    bar->addWidget(new QLabel(QStringLiteral("Счетчик "), bar));
    meter_ = new QLabel(bar);
    bar->addWidget(meter_);
    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral(" Дата вычитки: "), bar));
    dates_ = new QComboBox(bar);
    dates_->setEditable(false);  // only the stored read dates can be chosen
    dates_->setMinimumWidth(100);
    bar->addWidget(dates_);
    layout->addWidget(bar);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);

    // One page per tab caption; grids of one page are split top to bottom.
    TReport shape = BuildStatReport(DataBaseModule->Db(), TCounterStat(), 0);
    // grids_ and pageOfGrid_ are indexed like shape.Tables. pages_ and splitters grow by one entry
    // per new caption, so the two share page indices.
    grids_.resize(shape.Tables.size());
    pageOfGrid_.resize(shape.Tables.size());
    std::map<std::string, int> pageOf;
    std::vector<QSplitter*> splitters;
    for (std::size_t i = 0; i < shape.Tables.size(); ++i) {
        const std::string caption = shape.Tables[i].TabCaption;
        auto it = pageOf.find(caption);
        if (it == pageOf.end()) {
            auto* split = new QSplitter(Qt::Vertical);
            splitters.push_back(split);
            pages_.push_back(split);
            // The new page's index is the size after the push minus one; for example, the third
            // distinct caption gets index 2.
            it = pageOf.emplace(caption, static_cast<int>(pages_.size()) - 1).first;
            tabs_->addTab(split, QString::fromStdString(caption));
        }
        pageOfGrid_[i] = it->second;
        auto* grid = new TReportGrid(splitters[static_cast<std::size_t>(it->second)]);
        grid->setObjectName(QString::fromStdString(shape.Tables[i].GridName));
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        // The menu's actions work on every eligible grid of the current tab, not only on the grid
        // that was clicked.
        connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& pos) {
            QMenu menu;
            menu.addAction(QStringLiteral("&Выделить все"), this, &TStatisticsFrm::SelectAll);
            menu.addSeparator();
            menu.addAction(QStringLiteral("&Копировать выделенное в буфер"), this, &TStatisticsFrm::CopySelection);
            menu.exec(grid->viewport()->mapToGlobal(pos));
        });
        grids_[i] = grid;
    }
    connect(dates_, &QComboBox::currentIndexChanged, this, [this] { ComboBoxChange(); });
    resize(900, 560);
}

void TStatisticsFrm::SetCounter(const TCounterStat& counter) {
    counter_ = counter;
    meter_->setText(QString::fromStdString(::MeterLabel(counter)));
    // Blocks currentIndexChanged while the combo is refilled, so the report is built once, by the
    // explicit call below, and not on every change.
    const QSignalBlocker block(dates_);
    dates_->clear();
    dateValues_ = StatReadDates(DataBaseModule->Db(), counter.CounterID);
    for (TDateTime d : dateValues_) dates_->addItem(QString::fromStdString(FormatDateText(d)));
    // With no read dates the index stays -1, and ComboBoxChange then only hides pages.
    if (!dateValues_.empty()) dates_->setCurrentIndex(0);
    ComboBoxChange();
}

void TStatisticsFrm::ComboBoxChange() {
    const int i = dates_->currentIndex();
    // When no date is chosen, every page but the first is hidden, and report_ and the grids keep
    // what they held.
    if (i < 0 || i >= static_cast<int>(dateValues_.size())) {
        for (std::size_t p = 1; p < pages_.size(); ++p) tabs_->setTabVisible(static_cast<int>(p), false);
        return;
    }
    // During the build the status panel shows a wait text; its old text is put back at the end.
    QLabel* status = MainFrm() ? MainFrm()->StatusPanel(2) : nullptr;
    const QString oldStatus = status ? status->text() : QString();
    if (status) status->setText(QStringLiteral("Получение статистики..."));
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    TStatOptions options;
    options.UseTransformationKoefs = Configuration && Configuration->UseTransformationKoefs;
    try {
        report_ = BuildStatReport(DataBaseModule->Db(), counter_, dateValues_[static_cast<std::size_t>(i)], options);
    } catch (const std::exception&) {
        // With no tables, the loop below updates no grid and every page ends hidden.
        report_ = {};  // a failing build leaves the grids as cleared
    }
    std::vector<bool> pageVisible(pages_.size(), false);
    // Stops at the shorter of the two lists, so a report with fewer tables leaves the remaining
    // grids as they were.
    for (std::size_t g = 0; g < grids_.size() && g < report_.Tables.size(); ++g) {
        const TReportTable& t = report_.Tables[g];
        grids_[g]->SetTable(t, t.GridName == "ConnectorStringGrid" ? 50 : 20);
        grids_[g]->setVisible(t.Visible);
        // A page is shown when at least one of its grids is visible.
        if (t.Visible) pageVisible[static_cast<std::size_t>(pageOfGrid_[g])] = true;
        if (g < report_.Tables.size() && t.Visible)
            tabs_->setTabText(pageOfGrid_[g], QString::fromStdString(t.TabCaption));
    }
    for (std::size_t p = 0; p < pages_.size(); ++p) tabs_->setTabVisible(static_cast<int>(p), pageVisible[p]);
    QGuiApplication::restoreOverrideCursor();
    if (status) status->setText(oldStatus);
}

// Collects only the grids on that page that would be shown with the tab widget and are not memos.
// They come in grid order, which is the order they were stacked in the page's splitter.
std::vector<TReportGrid*> TStatisticsFrm::TabGrids(int tab) const {
    std::vector<TReportGrid*> list;
    for (std::size_t g = 0; g < grids_.size(); ++g)
        if (pageOfGrid_[g] == tab && grids_[g]->isVisibleTo(tabs_) && !grids_[g]->Table().Memo) list.push_back(grids_[g]);
    return list;
}

void TStatisticsFrm::SelectAll() {
    for (TReportGrid* g : TabGrids(tabs_->currentIndex())) g->SelectData();
}

void TStatisticsFrm::CopySelection() {
    QString text;
    const auto grids = TabGrids(tabs_->currentIndex());
    for (std::size_t i = 0; i < grids.size(); ++i) {
        // The grids' texts are joined with an extra line break, so the blocks are separated in the
        // copied text.
        if (i > 0) text += QStringLiteral("\r\n");
        text += grids[i]->SelectionText();
    }
    QApplication::clipboard()->setText(text);
}

TPrintDocument TStatisticsFrm::PrintPages() const {
    // Gives the same pages as PrintReport, but without a progress dialog.
    return StatPrintPages(report_, ::MeterLabel(counter_), dates_->currentText().toStdString());
}

bool TStatisticsFrm::PrintReport() {
    std::optional<TPrintDocument> doc;
    {
        // The progress dialog lives only for this block, so it is gone before the preview opens.
        TProgressDlg progress(this, QStringLiteral("Генерация страниц печати"));
        doc = StatPrintPages(report_, ::MeterLabel(counter_), dates_->currentText().toStdString(), progress);
    }
    if (!doc) return false;  // cancelled: no preview
    return PreviewAndPrint(this, std::move(*doc));
}
