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
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QPainter>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLegend>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {
// Design colours of Series1..Series6.
const QColor kSeriesColors[6] = {Qt::red, Qt::yellow, Qt::green, Qt::blue, Qt::white, Qt::gray};
}  // namespace

TPowerTrafficFrm::TPowerTrafficFrm(TMainFrm* mainFrm) : TTabForm(mainFrm, WindowIcon(TWindowIcon::Report)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    bar->addWidget(new QLabel(QStringLiteral("Счетчик "), bar));
    meter_ = new QLabel(bar);
    bar->addWidget(meter_);
    bar->addSeparator();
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
    for (const auto& n : ProfileKindNames()) kind_->addItem(QString::fromStdString(n));
    layout->addWidget(bar);

    tabs_ = new QTabWidget(this);
    auto* graph = new QWidget;
    auto* gl = new QVBoxLayout(graph);
    gl->setContentsMargins(0, 0, 0, 0);
    chart_ = new QChart;
    chart_->setBackgroundBrush(Qt::white);
    chart_->setTitle(QStringLiteral("График потребления"));
    chart_->legend()->setAlignment(Qt::AlignBottom);
    view_ = new QChartView(chart_, graph);
    gl->addWidget(view_);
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
                       [this] { QApplication::clipboard()->setPixmap(view_->grab()); });
        menu.addAction(QStringLiteral("&Сохранить график в BMP-файл..."), this, [this] {
            const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить в файл"), QString(),
                                                              QStringLiteral("Файлы рисунков (*.png *.bmp);;Все файлы (*.*)"));
            if (!path.isEmpty()) SaveChart(path);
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
    for (QComboBox* c : {from_, to_, kind_}) connect(c, &QComboBox::currentIndexChanged, this, [this] { ComboBoxChange(); });
    connect(page_, &QSpinBox::valueChanged, this, [this] { FillChart(); });
    resize(900, 560);
}

void TPowerTrafficFrm::SetCounter(const TCounterStat& counter) {
    counter_ = counter;
    meter_->setText(QString::fromStdString(::MeterLabel(counter)));
    dates_ = ProfileReadDates(DataBaseModule->Db(), counter.CounterID);
    {
        const QSignalBlocker b1(from_), b2(to_);
        from_->clear();
        to_->clear();
        for (TDateTime d : dates_) {
            from_->addItem(QString::fromStdString(FormatDateText(d)));
            to_->addItem(QString::fromStdString(FormatDateText(d)));
        }
        from_->setCurrentIndex(from_->count() - 1);
        to_->setCurrentIndex(to_->count() - 1);
    }
    ComboBoxChange();
}

void TPowerTrafficFrm::ComboBoxChange() {
    const int f = from_->currentIndex(), t = to_->currentIndex();
    if (f < 0 || t < 0 || f >= static_cast<int>(dates_.size()) || t >= static_cast<int>(dates_.size())) return;
    QLabel* status = MainFrm() ? MainFrm()->StatusPanel(2) : nullptr;
    const QString oldStatus = status ? status->text() : QString();
    if (status) status->setText(QStringLiteral("Построение графика нагрузки..."));
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        report_ = BuildProfileReport(DataBaseModule->Db(), counter_, dates_[static_cast<std::size_t>(f)],
                                     dates_[static_cast<std::size_t>(t)], static_cast<TProfileKind>(kind_->currentIndex()));
    } catch (const std::exception&) {
        report_ = {};
    }
    grid_->SetTable(report_.Table);
    SyncOptionsWithReport();
    {
        const QSignalBlocker b(page_);
        page_->setRange(1, std::max(1, PageCount()));
        page_->setValue(1);
    }
    FillChart();
    QGuiApplication::restoreOverrideCursor();
    if (status) status->setText(oldStatus);
}

int TPowerTrafficFrm::PageCount() const {
    const std::size_t per = static_cast<std::size_t>(std::max(1, options_.PointsPerPage));
    return static_cast<int>((report_.Labels.size() + per - 1) / per);
}

// A new build brings its own series, axis title and legend; colours and the user's
// choices of each series number stay.
void TPowerTrafficFrm::SyncOptionsWithReport() {
    options_.YTitle = QString::fromStdString(report_.AxisTitle);
    options_.XTitle = QStringLiteral("Дата и время измерения");
    options_.LegendVisible = report_.LegendVisible;
    std::vector<TGraphSeriesOptions> series;
    for (std::size_t i = 0; i < report_.Series.size(); ++i) {
        TGraphSeriesOptions o;
        if (i < options_.Series.size()) o = options_.Series[i];
        else o.Color = kSeriesColors[report_.Series[i].Index % 6];
        o.Title = QString::fromStdString(report_.Series[i].Title);
        series.push_back(o);
    }
    options_.Series = std::move(series);
}

void TPowerTrafficFrm::SetGraphOptions(const TGraphOptions& options) {
    options_ = options;
    const QSignalBlocker b(page_);
    page_->setRange(1, std::max(1, PageCount()));
    FillChart();
}

void TPowerTrafficFrm::GraphSetup() {
    TGraphSetupDlg dlg(this, options_, true);
    if (dlg.exec() == QDialog::Accepted) SetGraphOptions(dlg.Options());
}

void TPowerTrafficFrm::ShowPage(int page) { page_->setValue(page); }

void TPowerTrafficFrm::FillChart() {
    chart_->removeAllSeries();
    for (QAbstractAxis* a : chart_->axes()) {
        chart_->removeAxis(a);
        delete a;
    }
    chart_->setBackgroundBrush(options_.Background);
    chart_->setTitleFont(options_.TitleFont);
    chart_->legend()->setVisible(options_.LegendVisible);
    chart_->legend()->setFont(options_.LegendFont);
    chart_->legend()->setBrush(options_.LegendColor);
    chart_->setTitle(options_.Title);
    if (report_.Series.empty()) return;
    const std::size_t per = static_cast<std::size_t>(std::max(1, options_.PointsPerPage));
    const std::size_t first = static_cast<std::size_t>(std::max(0, page_->value() - 1)) * per;
    const std::size_t end = std::min(report_.Labels.size(), first + per);
    auto* series = new QBarSeries;
    series->setBarWidth(1.0);
    series->setLabelsVisible(options_.MarksVisible);
    for (std::size_t i = 0; i < report_.Series.size(); ++i) {
        const auto& s = report_.Series[i];
        const TGraphSeriesOptions o = i < options_.Series.size() ? options_.Series[i] : TGraphSeriesOptions{};
        if (!o.Visible) continue;
        auto* set = new QBarSet(QString::fromStdString(s.Title));
        const QColor color = o.Color.isValid() ? o.Color : kSeriesColors[s.Index % 6];
        set->setColor(color);
        set->setBorderColor(color);
        set->setLabelFont(options_.MarksFont);
        for (std::size_t k = first; k < end && k < s.Values.size(); ++k) *set << s.Values[k];
        series->append(set);
    }
    chart_->addSeries(series);
    auto* x = new QBarCategoryAxis;
    QStringList labels;
    for (std::size_t k = first; k < end; ++k) labels << QString::fromStdString(report_.Labels[k]);
    x->append(labels);
    x->setLabelsAngle(-90);
    x->setTitleText(options_.XTitle);
    x->setTitleFont(options_.XFont);
    // With many bars the labels would cover each other: the table shows the times.
    const bool showLabels = end - first <= 60;
    x->setLabelsVisible(showLabels);
    x->setTitleVisible(showLabels);
    x->setVisible(options_.AxesVisible && options_.XVisible);
    if (!showLabels && end > first)
        chart_->setTitle(options_.Title + QStringLiteral(" (%1 - %2)").arg(QString::fromStdString(report_.Labels[first]),
                                                                            QString::fromStdString(report_.Labels[end - 1])));
    auto* y = new QValueAxis;
    y->setTitleText(options_.YTitle);
    y->setTitleFont(options_.YFont);
    y->setVisible(options_.AxesVisible && options_.YVisible);
    chart_->addAxis(x, Qt::AlignBottom);
    chart_->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
}

bool TPowerTrafficFrm::SaveChart(const QString& path) const { return view_->grab().save(path); }

TPrintDocument TPowerTrafficFrm::PrintPages() const {
    if (tabs_->currentIndex() == 0) return ProfileChartPrintPages(report_, std::max(1, options_.PointsPerPage));
    return ProfileTablePrintPages(report_, ::MeterLabel(counter_));
}

void TPowerTrafficFrm::DrawChartPage(QPainter& painter, const QRectF& rect, int chartPage) {
    const int shown = page_->value();
    ShowPage(chartPage + 1);
    view_->scene()->render(&painter, rect, view_->sceneRect(), Qt::KeepAspectRatio);
    ShowPage(shown);
}

bool TPowerTrafficFrm::PrintReport() {
    return PreviewAndPrint(this, PrintPages(), [this](QPainter& p, const QRectF& rect, const TPrintPage& page, int index) {
        if (index == 0) DrawChartPage(p, rect, page.ChartPage);
    });
}
