#pragma once
// The load profile of one meter over a range of read dates: a bar chart paged by
// 1000 points and the table, built by the core profile builder.
#include "reports/GraphSetupDlg.h"
#include "reports/PrintPages.h"
#include "reports/ProfileReport.h"
#include "shell/TabForm.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>

class TReportGrid;
class QPainter;

// The chart on screen: draws the window's report and options, page by page.
class TProfileChartView : public QWidget {
public:
    TProfileChartView(const TProfileReport& report, const TGraphOptions& options, QWidget* parent)
        : QWidget(parent), report_(report), options_(options) {}
    void SetPage(int page) {
        page_ = page;
        update();
    }
    int Page() const { return page_; }
    // What the last paint drew where.
    const TChartDrawn& Drawn() const { return drawn_; }
    // The chart as a picture of the widget's size.
    QImage Picture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TProfileReport& report_;
    const TGraphOptions& options_;
    int page_ = 0;
    TChartDrawn drawn_;
};

class TPowerTrafficFrm : public TTabForm {
    Q_OBJECT
public:
    static constexpr int kPointsPerPage = 1000;  // chart page size at creation

    explicit TPowerTrafficFrm(TMainFrm* mainFrm);
    void SetCounter(const TCounterStat& counter);
    // Rebuilds the report when both dates are chosen.
    void ComboBoxChange();
    static QString TitleFor(const QString& counterName) { return counterName + QStringLiteral(" - График потребления"); }

    const TProfileReport& Report() const { return report_; }
    // The main window's export action: the profile table, the cells the window shows.
    const TReport* ExportTables() const override {
        exportReport_.Tables = {report_.Table};
        return &exportReport_;
    }
    QComboBox* FromCombo() const { return from_; }
    QComboBox* ToCombo() const { return to_; }
    QComboBox* KindCombo() const { return kind_; }
    QTabWidget* Tabs() const { return tabs_; }
    TReportGrid* Grid() const { return grid_; }
    TProfileChartView* ChartView() const { return view_; }
    QSpinBox* PageSpin() const { return page_; }
    int PageCount() const;
    int Page() const { return page_->value(); }
    void ShowPage(int page);
    // Writes the chart picture; the format follows the name's extension (BMP, PNG...).
    bool SaveChart(const QString& path) const;
    // "&Сохранить график в BMP-файл..." after its dialog: a name typed without an
    // extension gets the chosen filter's, a failure is reported. The path written, or
    // empty.
    QString SaveChartAs(const QString& path, const QString& filter);
    static QString SaveFilters() { return QStringLiteral("Файлы рисунков (*.bmp);;Рисунки PNG (*.png);;Все файлы (*.*)"); }
    // "&Параметры графика...": the options dialog; on OK the chart is redrawn.
    void GraphSetup();
    const TGraphOptions& GraphOptions() const { return options_; }
    void SetGraphOptions(const TGraphOptions& options);
    TChildKind ChildKind() const override { return TChildKind::PowerTraffic; }
    // The main window's print action: chart pages ("График" active) or the table.
    bool PrintReport();
    TPrintDocument PrintPages() const;
    // Draws chart page `page.ChartPage` into `rect` (the print manager's chart painter).
    void DrawChartPage(QPainter& painter, const QRectF& rect, int chartPage);

private:
    void FillChart();
    void SyncOptionsWithReport();
    TGraphOptions options_;
    // The axis titles the user typed in "Настройка графика"; a rebuild keeps them.
    bool userXTitle_ = false, userYTitle_ = false;

    TCounterStat counter_;
    TProfileReport report_;
    mutable TReport exportReport_;  // what ExportTables hands out, rebuilt on each call
    std::vector<TDateTime> dates_;
    QLabel* meter_;
    QComboBox* from_;
    QComboBox* to_;
    QComboBox* kind_;
    QTabWidget* tabs_;
    TProfileChartView* view_;
    QSpinBox* page_;
    TReportGrid* grid_;
};
