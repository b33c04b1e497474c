/*
 * Reads a list of meters as one route job inside a progress dialog, then shows the outcome in a
 * summary table. RunReadMeters turns each meter into a route stop and binds the program's port and
 * configured baud rate. The progress dialog then runs RunRoute on its own job context. The outcome
 * is captured by reference inside the job lambda and passed to TRouteSummaryDlg only after the
 * progress dialog is gone. The summary takes its captions, its cell texts and its totals line from
 * RouteSummaryColumns, RouteSummaryCells and RouteTotalsText, so the grid's shape follows those
 * functions.
 */
#include "admin/RouteReadDlg.h"

#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "sessions/Sessions.h"
#include "db/DataBaseModule.h"
#include "shell/Configuration.h"
#include "shell/FileProgressDlg.h"
#include "shell/Globals.h"
#include "shell/MessageBoxes.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TRouteSummaryDlg::TRouteSummaryDlg(QWidget* parent, const TRouteOutcome& outcome) : QDialog(parent) {
    setObjectName("RouteSummaryDlg");
    setWindowTitle(QStringLiteral("Опрос счетчиков"));
    // Plain text format, so any markup-like characters in the totals appear as they are.
    totals_ = new QLabel(Q(RouteTotalsText(outcome)), this);
    totals_->setObjectName("TotalsLabel");
    totals_->setTextFormat(Qt::PlainText);

    const auto& columns = RouteSummaryColumns();
    // One grid row per route result and one column per summary column.
    grid_ = new QTableWidget(static_cast<int>(outcome.Results.size()), static_cast<int>(columns.size()), this);
    grid_->setObjectName("SummaryGrid");
    QStringList captions;
    for (const TRouteColumn& c : columns) captions << QString::fromUtf8(c.Caption);
    grid_->setHorizontalHeaderLabels(captions);
    grid_->verticalHeader()->setVisible(false);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setAlternatingRowColors(true);
    grid_->setWordWrap(false);
    // Column index 4 is handled as the result column. It gets a tooltip with its full text, which
    // matters because word wrap is off and long text is cut. It also gets a colour chosen by the
    // result's state.
    const int resultColumn = 4;
    for (std::size_t r = 0; r < outcome.Results.size(); ++r) {
        const TRouteResult& result = outcome.Results[r];
        const std::vector<std::string> cells = RouteSummaryCells(result);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // Right alignment goes to cells 0 and 2 and to the last two cells. With 6 cells, c + 2
            // >= 6 holds from c = 4, so indices 0, 2, 4 and 5 are right-aligned.
            auto* item = new QTableWidgetItem(Q(cells[c]));
            // Numbers to the right, as in the meter list.
            if (c == 0 || c == 2 || c + 2 >= cells.size())
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (static_cast<int>(c) == resultColumn) {
                item->setToolTip(item->text());
                // Failed results are dark red, not-reached and cancelled ones grey, and any other
                // state keeps the default colour.
                if (result.State == TRouteState::Failed) item->setForeground(QColor(170, 0, 0));
                if (result.State == TRouteState::NotReached || result.State == TRouteState::Cancelled)
                    item->setForeground(QColor(110, 110, 110));
            }
            grid_->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    }
    // Columns are sized to their contents first, then the last column stretches to take any
    // leftover width.
    grid_->resizeColumnsToContents();
    grid_->horizontalHeader()->setStretchLastSection(true);

    closeBtn_ = new QPushButton(QStringLiteral("Закрыть"), this);
    closeBtn_->setObjectName("CloseBtn");
    closeBtn_->setDefault(true);
    connect(closeBtn_, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(closeBtn_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(totals_);
    layout->addWidget(grid_, 1);
    layout->addLayout(buttons);

    // The width is the sum of the column widths plus 40, clamped to 520..1100. For example, three
    // 150-pixel columns give 490, which becomes 520. The height counts at most 15 rows, so a
    // longer list scrolls, and it is never below 220.
    int width = 40;
    for (int c = 0; c < grid_->columnCount(); ++c) width += grid_->columnWidth(c);
    const int rows = std::min(grid_->rowCount(), 15);
    const int height = grid_->horizontalHeader()->sizeHint().height() + rows * grid_->verticalHeader()->defaultSectionSize() +
                       totals_->sizeHint().height() + closeBtn_->sizeHint().height() + 60;
    resize(std::clamp(width, 520, 1100), std::max(height, 220));
    closeBtn_->setFocus();
}

std::optional<TRouteOutcome> RunReadMeters(QWidget* parent, const std::vector<TCounterStat>& meters) {
    // An empty meter list or any missing global module returns nullopt without a message.
    if (meters.empty() || !CounterSeance || !DataBaseModule || !Configuration) return std::nullopt;
    // A probe pulled out and plugged in again since the last job is opened anew here.
    if (const std::string problem = PortProblemBeforeJob(ComPort); !problem.empty()) {
        ErrorBox(parent, Q(problem));
        return std::nullopt;
    }
    std::vector<TRouteStop> stops;
    // Each meter becomes one stop in list order, with the other two fields set to 0 and empty.
    for (const TCounterStat& meter : meters) stops.push_back({0, meter, {}});
    TRoutePorts ports(ComPort, ComPort->PortName, Configuration->ComBaudRate);
    // This stays empty unless the job lambda completes its assignment. The empty case is what
    // later produces the interrupted-session message.
    std::optional<TRouteOutcome> outcome;
    {
        // The scoped block destroys the progress dialog before the summary opens.
        TFileProgressDlg dlg(parent);
        // Meters that fail are the summary's business, not an error box of the dialog.
        dlg.SetJob([&](JobContext& job) {
            outcome = RunRoute(MeterSession(), ports, stops, job);
            // A run cancelled partway still has its outcome set, so the summary is still shown for
            // the meters it reached.
            return outcome->Cancelled ? TOutcome::CancelledByUser() : TOutcome::Success();
        });
        dlg.exec();
    }
    if (!outcome) {
        InfoBox(parent, QStringLiteral("Сеанс был прерван пользователем!"));
        return std::nullopt;
    }
    // The summary is modal; the outcome is returned only after the user closes it.
    TRouteSummaryDlg summary(parent, *outcome);
    summary.exec();
    return outcome;
}
