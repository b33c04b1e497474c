#pragma once
// Reading the selected meters of the meter list one after another: one progress
// dialog for the run (its overall bar counts meters), then the summary of the run.
#include "sessions/Route.h"

#include <QDialog>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

// The summary after a run: one row per meter with the cells olmar-cli prints.
class TRouteSummaryDlg : public QDialog {
    Q_OBJECT
public:
    TRouteSummaryDlg(QWidget* parent, const TRouteOutcome& outcome);

    QLabel* TotalsLabel() const { return totals_; }
    QTableWidget* Grid() const { return grid_; }
    QPushButton* CloseBtn() const { return closeBtn_; }

private:
    QLabel* totals_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QPushButton* closeBtn_ = nullptr;
};

// Reads `meters` over the program's port in the progress dialog and shows the summary.
// Refuses (with the port's message) when the port is not ready. Nullopt when nothing ran.
std::optional<TRouteOutcome> RunReadMeters(QWidget* parent, const std::vector<TCounterStat>& meters);
