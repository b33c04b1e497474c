/*
 * Shows one counter's load profile between two read dates, both as a paged chart and as a table.
 * SetCounter loads the dates into the from/to combos. Any change to those or to the kind combo
 * runs ComboBoxChange, which rebuilds report_, refills the table, merges the report's series into
 * options_ and resets the page spin box. The chart view draws report_ with options_ at the page
 * FillChart gives it. The settings dialog, clipboard, file saving and printing all work from the
 * same report_ and options_.
 */
#include "reports/PowerTrafficFrm.h"

#include "db/DataBaseModule.h"
#include "model/ValueText.h"
#include "reports/PrintViewDlg.h"
#include "reports/ReportGrid.h"
#include "reports/StatReport.h"
#include "shell/Globals.h"
#include "shell/Icons.h"
#include "shell/MainFrm.h"

#include <QApplication>
#include "shell/MessageBoxes.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>

void TProfileChartView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawn_ = DrawProfileChart(p, QRectF(rect()), report_, options_, page_);
}

QImage TProfileChartView::Picture() {
    // The size is raised to at least 1×1 so a collapsed view still yields a valid image; the white
    // fill provides a background before the chart is drawn.
    QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    DrawProfileChart(p, QRectF(image.rect()), report_, options_, page_);
    return image;
}

TPowerTrafficFrm::TPowerTrafficFrm(TMainFrm* mainFrm) : TTabForm(mainFrm, WindowIcon(TWindowIcon::Report)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    bar->addWidget(new QLabel(QStringLiteral("Счетчик "), bar));
    meter_ = new QLabel(bar);
    bar->addWidget(meter_);
    bar->addSeparator();
    // Each combo goes on the toolbar after its caption label and is not editable, so only listed
    // entries can be chosen.
    auto combo = [bar](const QString& caption) {
        bar->addWidget(new QLabel(caption, bar));
        auto* c = new QComboBox(bar);
        c->setEditable(false);
        c->setMinimumWidth(100);
        bar->addWidget(c);
        return c;
    };
    from_ = combo(QStringLiteral(" Дата с: "));
    to_ = combo(QStringLiteral(" Дата по: "));
    kind_ = combo(QStringLiteral(" График: "));
    // kind_ is filled in ProfileKindNames order, and its index is later cast to TProfileKind, so
    // both lists must keep the same order.
    for (const auto& n : ProfileKindNames()) kind_->addItem(QString::fromStdString(n));
    layout->addWidget(bar);

    tabs_ = new QTabWidget(this);
    auto* graph = new QWidget;
    auto* gl = new QVBoxLayout(graph);
    gl->setContentsMargins(0, 0, 0, 0);
    view_ = new TProfileChartView(report_, options_, graph);
    view_->setMinimumSize(200, 150);
    gl->addWidget(view_, 1);
    auto* pager = new QHBoxLayout;
    pager->addWidget(new QLabel(QStringLiteral("Страница графика:"), graph));
    page_ = new QSpinBox(graph);
    page_->setRange(1, 1);
    pager->addWidget(page_);
    pager->addStretch();
    gl->addLayout(pager);
    tabs_->addTab(graph, QStringLiteral("График"));
    grid_ = new TReportGrid;
    tabs_->addTab(grid_, QStringLiteral("Таблица"));
    layout->addWidget(tabs_);

    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu;
        menu.addAction(QStringLiteral("&Параметры графика..."), this, &TPowerTrafficFrm::GraphSetup);
        menu.addAction(QStringLiteral("&Копировать график в буфер"), this,
                       [this] { QApplication::clipboard()->setImage(view_->Picture()); });
        // The chosen file and filter go to SaveChartAs, which adds an extension when the name has
        // none.
        menu.addAction(QStringLiteral("&Сохранить график в BMP-файл..."), this, [this] {
            QFileDialog dlg(this, QStringLiteral("Сохранить в файл"), QString(), SaveFilters());
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.setDefaultSuffix(QStringLiteral("bmp"));
            if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
            SaveChartAs(dlg.selectedFiles().front(), dlg.selectedNameFilter());
        });
        menu.exec(view_->mapToGlobal(pos));
    });
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu;
        menu.addAction(QStringLiteral("К&опировать выделенное в таблице в буфер"), this,
                       [this] { QApplication::clipboard()->setText(grid_->SelectionText()); });
        menu.addAction(QStringLiteral("&Выделить всю таблицу"), this, [this] { grid_->SelectData(); });
        menu.exec(grid_->viewport()->mapToGlobal(pos));
    });
    // Any of the three combos rebuilds the report; the page spin box only redraws the chart.
    for (QComboBox* c : {from_, to_, kind_}) connect(c, &QComboBox::currentIndexChanged, this, [this] { ComboBoxChange(); });
    connect(page_, &QSpinBox::valueChanged, this, [this] { FillChart(); });
    resize(900, 560);
}

void TPowerTrafficFrm::SetCounter(const TCounterStat& counter) {
    counter_ = counter;
    meter_->setText(QString::fromStdString(::MeterLabel(counter)));
    dates_ = ProfileReadDates(DataBaseModule->Db(), counter.CounterID);
    {
        // Signals are blocked while both combos are refilled, so each addItem and setCurrentIndex
        // does not trigger a rebuild; ComboBoxChange runs once afterwards.
        const QSignalBlocker b1(from_), b2(to_);
        from_->clear();
        to_->clear();
        for (TDateTime d : dates_) {
            from_->addItem(QString::fromStdString(FormatDateText(d)));
            to_->addItem(QString::fromStdString(FormatDateText(d)));
        }
        // Both combos start on the latest date; for example, with 3 dates both indices are 2. With
        // no dates both are -1, and ComboBoxChange returns without rebuilding.
        from_->setCurrentIndex(from_->count() - 1);
        to_->setCurrentIndex(to_->count() - 1);
    }
    ComboBoxChange();
}

void TPowerTrafficFrm::ComboBoxChange() {
    const int f = from_->currentIndex(), t = to_->currentIndex();
    // Both combos must point at a valid entry of dates_.
    if (f < 0 || t < 0 || f >= static_cast<int>(dates_.size()) || t >= static_cast<int>(dates_.size())) return;
    // Status panel 2 shows progress and gets its previous text back at the end.
    QLabel* status = MainFrm() ? MainFrm()->StatusPanel(2) : nullptr;
    const QString oldStatus = status ? status->text() : QString();
    if (status) status->setText(QStringLiteral("Построение графика нагрузки..."));
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        report_ = BuildProfileReport(DataBaseModule->Db(), counter_, dates_[static_cast<std::size_t>(f)],
                                     dates_[static_cast<std::size_t>(t)], static_cast<TProfileKind>(kind_->currentIndex()));
    } catch (const std::exception&) {
        // A failed build leaves an empty report, so the table and chart are emptied rather than
        // keeping the previous build.
        report_ = {};
    }
    grid_->SetTable(report_.Table);
    SyncOptionsWithReport();
    {
        // setValue(1) is blocked so the chart is redrawn only once, by FillChart below.
        const QSignalBlocker b(page_);
        // Keeps at least one page even for an empty report, where PageCount is 0.
        page_->setRange(1, std::max(1, PageCount()));
        page_->setValue(1);
    }
    FillChart();
    QGuiApplication::restoreOverrideCursor();
    if (status) status->setText(oldStatus);
}

int TPowerTrafficFrm::PageCount() const {
    return report_.Labels.empty() ? 0 : ProfileChartPageCount(report_.Labels.size(), options_.PointsPerPage);
}

// A new build brings its own series, axis title and legend; colours and the user's
// choices of each series number stay.
void TPowerTrafficFrm::SyncOptionsWithReport() {
    if (!userYTitle_) options_.YTitle = QString::fromStdString(report_.AxisTitle);
    if (!userXTitle_) options_.XTitle = QStringLiteral("Дата и время измерения");
    options_.LegendVisible = report_.LegendVisible;
    std::vector<TGraphSeriesOptions> series;
    for (std::size_t i = 0; i < report_.Series.size(); ++i) {
        TGraphSeriesOptions o;
        // Options are kept by position. With 2 old series and 3 new ones, series 0 and 1 keep
        // their colour and flags, and series 2 gets ProfileSeriesColor of its index; extra old
        // series are dropped. Titles always come from the report.
        if (i < options_.Series.size()) o = options_.Series[i];
        else o.Color = ProfileSeriesColor(report_.Series[i].Index);
        o.Title = QString::fromStdString(report_.Series[i].Title);
        series.push_back(o);
    }
    options_.Series = std::move(series);
}

void TPowerTrafficFrm::SetGraphOptions(const TGraphOptions& options) {
    // A title that differs from the one the report would give is the user's own.
    userXTitle_ = userXTitle_ || options.XTitle != options_.XTitle;
    // These flags only ever turn on, so once a title is edited, later rebuilds no longer replace
    // it.
    userYTitle_ = userYTitle_ || options.YTitle != options_.YTitle;
    options_ = options;
    // A page size below 1 is raised to 1 before it is used to count pages.
    options_.PointsPerPage = std::max(1, options_.PointsPerPage);
    const QSignalBlocker b(page_);
    // Under the blocker, setRange clamps the current page without a signal. For example, on page 5
    // with a new count of 3 the box holds 3, and FillChart shows that page.
    page_->setRange(1, std::max(1, PageCount()));
    FillChart();
}

void TPowerTrafficFrm::GraphSetup() {
    // true adds the page-size field; the options come back only on OK.
    TGraphSetupDlg dlg(this, options_, true);
    if (dlg.exec() == QDialog::Accepted) SetGraphOptions(dlg.Options());
}

void TPowerTrafficFrm::ShowPage(int page) { page_->setValue(page); }

// The spin box counts from 1 and the view from 0, so page 1 is view page 0.
void TPowerTrafficFrm::FillChart() { view_->SetPage(std::max(0, page_->value() - 1)); }

// Renders through Picture; QImage::save picks the file format from the path's suffix.
bool TPowerTrafficFrm::SaveChart(const QString& path) const { return view_->Picture().save(path); }

QString TPowerTrafficFrm::SaveChartAs(const QString& chosen, const QString& filter) {
    QString path = chosen;
    // Only names with no suffix get one. For example, "chart" with a filter mentioning *.png
    // becomes chart.png, and with any other filter chart.bmp.
    if (QFileInfo(path).suffix().isEmpty()) {
        // The filter's extension, BMP for "Все файлы" as the dialog's default.
        const bool png = filter.contains(QStringLiteral("*.png"));
        path += png ? QStringLiteral(".png") : QStringLiteral(".bmp");
    }
    if (!SaveChart(path)) {
        ErrorBox(this, QStringLiteral("Не удалось сохранить график в файл %1").arg(QDir::toNativeSeparators(path)));
        // An empty path tells the caller the save failed; the error has already been shown.
        return {};
    }
    return path;
}

TPrintDocument TPowerTrafficFrm::PrintPages() const {
    // The chart tab (index 0) prints chart pages; any other tab prints the table.
    if (tabs_->currentIndex() == 0) return ProfileChartPrintPages(report_, std::max(1, options_.PointsPerPage));
    return ProfileTablePrintPages(report_, ::MeterLabel(counter_));
}

void TPowerTrafficFrm::DrawChartPage(QPainter& painter, const QRectF& rect, int chartPage) {
    // Laid out from the page's own points at the printed size, not copied from the screen.
    DrawProfileChart(painter, rect, report_, options_, chartPage);
}

bool TPowerTrafficFrm::PrintReport() {
    std::optional<TPrintDocument> doc;
    if (tabs_->currentIndex() == 0) {
        doc = PrintPages();
    } else {
        // Only table pages are generated under a progress dialog.
        TProgressDlg progress(this, QStringLiteral("Генерация страниц печати"));
        doc = ProfileTablePrintPages(report_, ::MeterLabel(counter_), progress);
    }
    if (!doc) return false;  // cancelled: no preview
    // The callback draws a chart only for index 0, using the chart page recorded in that print
    // page.
    return PreviewAndPrint(this, std::move(*doc), [this](QPainter& p, const QRectF& rect, const TPrintPage& page, int index) {
        if (index == 0) DrawChartPage(p, rect, page.ChartPage);
    });
}
