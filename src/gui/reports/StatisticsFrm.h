#pragma once
// The statistics report of one meter: the read-date combo and one tab per report
// page, each with its grids, built by the core report builder.
#include "reports/PrintPages.h"
#include "reports/StatReport.h"
#include "shell/TabForm.h"

#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <map>
#include <vector>

class TReportGrid;

class TStatisticsFrm : public TTabForm {
    Q_OBJECT
public:
    explicit TStatisticsFrm(TMainFrm* mainFrm);
    TChildKind ChildKind() const override { return TChildKind::Statistics; }

    // Stores the meter, fills the read dates and builds the report of the first.
    void SetCounter(const TCounterStat& counter);
    // Builds the whole report for the selected read date.
    void ComboBoxChange();
    static QString TitleFor(const QString& counterName) { return counterName + QStringLiteral(" - Статистика"); }

    const TReport& Report() const { return report_; }
    QComboBox* DateCombo() const { return dates_; }
    QTabWidget* Tabs() const { return tabs_; }
    QLabel* MeterLabel() const { return meter_; }
    TReportGrid* Grid(TStatGrid g) const { return grids_[static_cast<std::size_t>(g)]; }
    // "&Выделить все" and "&Копировать выделенное в буфер" on the active tab.
    void SelectAll();
    void CopySelection();
    // The main window's print action: pages of the visible grids, preview, print.
    bool PrintReport();
    TPrintDocument PrintPages() const;
    // The main window's export action: the grids in tab order (hidden tabs are left
    // out by the export), the same cells the window shows.
    const TReport* ExportTables() const override { return &report_; }

private:
    std::vector<TReportGrid*> TabGrids(int tab) const;

    TCounterStat counter_;
    TReport report_;
    QLabel* meter_;
    QComboBox* dates_;
    QTabWidget* tabs_;
    std::vector<TReportGrid*> grids_;
    std::vector<QWidget*> pages_;        // one per distinct tab caption, in tab order
    std::vector<int> pageOfGrid_;
    std::vector<TDateTime> dateValues_;
};
