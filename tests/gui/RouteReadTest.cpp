// "Считать выбранные" in the meter list against the meter simulator: rows picked with
// Ctrl+click, one progress dialog whose overall bar counts the meters, the summary of
// the run (a meter that does not answer is reported and the others are read), and
// Cancel in the middle of the run.
#include "MeterTestSupport.h"

#include "admin/RouteReadDlg.h"
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "sessions/Sessions.h"
#include "shell/Configuration.h"
#include "shell/FileProgressDlg.h"
#include "shell/HelpWindow.h"
#include "support/MeterSim.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <fstream>

using namespace guitest;

namespace {

// The simulator is started with this number as its factory number, so meters 5, 7 and 8,
// registered with it, answer; meter 6, registered with kElsewhere, gets no answer and ends in a
// timeout.
constexpr std::int64_t kAnswering = 12345678;
constexpr std::int64_t kElsewhere = 12345679;  // no meter with this number on the line

// What the progress dialog showed while the run went on.
struct RunLog {
    // A text is appended only when it differs from the last entry, so many 20 ms samples of the
    // same line add one entry.
    QStringList Meters;  // the dialog's meter line, each text once
    // Taken only from samples where the meter line has text; with one step per selected meter,
    // three meters give 3.
    int OverallMax = 0;
    // The highest overall value seen in any sample; sampling every 20 ms can miss the last value,
    // so the test asks only for at least 2.
    int OverallTop = 0;
    // Set when the progress screenshot is taken, so it is taken at most once per run.
    bool Screenshot = false;
};

// An empty cell gives an empty string, so each row has one entry per column and compares as a
// whole list.
QStringList Row(QTableWidget* grid, int row) {
    QStringList cells;
    for (int c = 0; c < grid->columnCount(); ++c) cells << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
    return cells;
}

}  // namespace

// Each test slot runs between init and cleanup, which build a fresh home, configuration, seance
// and main window and then tear them all down.
class RouteReadTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MeterHome> home_;
    std::unique_ptr<TConfiguration> config_;
    std::unique_ptr<MeterSim> sim_;
    std::unique_ptr<TComPort> port_;
    std::unique_ptr<TMainFrm> main_;

    // One simulated meter of version 4 on the program's port, with its service area.
    void StartMeter() {
        // The state file is written before the simulator starts, because the simulator reads it
        // through --state.
        const std::string state = home_->home.File("meter.state");
        std::ofstream(state) << "version 4\narea 10 02D000050000" << "\n";
        sim_ = std::make_unique<MeterSim>(std::vector<std::string>{"--version", "4", "--znumber",
                                                                    std::to_string(kAnswering), "--state", state,
                                                                    "--area", "10:8"});
        // Opened on the simulator's port path with 1024-byte buffers; a port that fails to open
        // ends the test at the next check.
        port_ = std::make_unique<TComPort>(sim_->Port(), 1024, 1024);
        QVERIFY(port_->Opened);
        // Configure returns false on success, hence the negation.
        QVERIFY(!port_->Configure(115200, 8, TComPort::Parity::None, TComPort::StopBits::One));
        // The global port and the seance's port point at this object; cleanup clears both before
        // port_ is destroyed.
        ComPort = port_.get();
        CounterSeance->Port = port_.get();
    }

    // Clicks the rows of these meters, the first plainly, the others with Ctrl held.
    TCountersFrm* SelectInList(const std::vector<std::int32_t>& ids) {
        main_->Action(TAction::acCounters)->trigger();
        Idle();
        TCountersFrm* list = main_->ActiveCountersFrm();
        // No active list after the action means the caller's QVERIFY fails.
        if (!list) return nullptr;
        QTableView* grid = list->DBGrid();
        bool first = true;
        for (std::int32_t id : ids) {
            // The row is found by meter ID, then the centre of its name cell is clicked; for {5,
            // 6, 7}, 5 is clicked plainly, which replaces any selection, and 6 and 7 are added
            // with Ctrl.
            const QModelIndex index = list->Model()->index(list->Model()->RowOf(id), TCountersModel::colName);
            const QPoint at = grid->visualRect(index).center();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier, at);
            first = false;
        }
        // Gives the list time to update its selection and the state of the read button.
        Idle(60);
        return list;
    }

    // Samples the progress dialog every 20 ms; `onMeter` runs once when the dialog's meter
    // line first starts with `at`.
    void Watch(RunLog& log, QTimer& timer, const QString& screenshot, const QString& at = {},
               std::function<void(TFileProgressDlg*)> onMeter = {}) {
        timer.setInterval(20);
        // The lambda is mutable so onMeter can be cleared inside it; log is captured by reference,
        // so it must outlive the timer, and the tests stop the timer in the summary callback.
        connect(&timer, &QTimer::timeout, this, [&log, screenshot, at, onMeter]() mutable {
            auto* dlg = OpenDialog<TFileProgressDlg>();
            // Before the run starts and after it ends, no dialog is open and nothing is recorded.
            if (!dlg) return;
            const QString meter = dlg->CommonLabel()->text();
            if (!meter.isEmpty() && (log.Meters.isEmpty() || log.Meters.last() != meter)) log.Meters << meter;
            if (!meter.isEmpty()) log.OverallMax = dlg->CommonProgressBar()->maximum();
            log.OverallTop = std::max(log.OverallTop, dlg->CommonProgressBar()->value());
            // Meter 2 waits for its answer long enough to be seen every time.
            if (!screenshot.isEmpty() && !log.Screenshot && meter.startsWith(QStringLiteral("Счетчик 2 из 3")) &&
                dlg->ShowLabel()->text().contains(QStringLiteral("Попытка"))) {
                log.Screenshot = true;
                Screenshot(dlg, screenshot);
            }
            // onMeter is moved out and cleared before it is called, so no later sample, including
            // one delivered while it runs, calls it again.
            if (onMeter && !at.isEmpty() && meter.startsWith(at)) {
                auto act = std::move(onMeter);
                onMeter = nullptr;
                act(dlg);
            }
        });
        timer.start();
    }

private slots:
    void init() {
        home_ = std::make_unique<MeterHome>();
        config_ = std::make_unique<TConfiguration>(home_->home.File("Olmar32.ini"));
        config_->Delay = 300;
        config_->SetTime = false;
        Configuration = config_.get();
        // A fresh seance per test with the session hooks installed; cleanup deletes it and sets
        // the global back to null.
        CounterSeance = new TCounterSeance(0, "", 0);
        InstallSessionHooks(*CounterSeance);
        // Meters 5, 7 and 8 share the answering number and meter 6 has the other one.
        home_->AddMeter(5, "ТП-14, ввод 1", 4, kAnswering);
        home_->AddMeter(6, "ТП-14, ввод 2", 4, kElsewhere);
        home_->AddMeter(7, "Школа №7, щитовая", 4, kAnswering);
        home_->AddMeter(8, "Котельная", 4, kAnswering);
        // Every meter reads the plain areas of its version.
        home_->Db().Execute("INSERT INTO TaskCounter (CounterID, FileID, Readed) SELECT Counters.CounterID, Files.FileID, "
                            "'1' FROM Counters, Files, FileAccepts WHERE FileAccepts.VersionID = 4 AND "
                            "FileAccepts.FileID = Files.FileID AND Files.FileIndex = '0'");
        main_ = std::make_unique<TMainFrm>();
        // The main window reads the count of pending records through this hook.
        main_->PendingRecords = [] { return static_cast<std::size_t>(PendingCount()); };
        main_->show();
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        Idle();
    }

    // The window is destroyed first, then the globals that point at the port are cleared before
    // the port goes, then the simulator, seance and configuration are released.
    void cleanup() {
        if (main_) main_->SetLoggedIn(false);
        main_.reset();
        ComPort = nullptr;
        if (CounterSeance) CounterSeance->Port = nullptr;
        port_.reset();
        sim_.reset();
        delete CounterSeance;
        CounterSeance = nullptr;
        Configuration = nullptr;
        config_.reset();
        home_.reset();
    }

    void threeSelectedMetersOneNotOnTheLine() {
        StartMeter();
        // Meter 8 is left out, so its value table must stay empty after the run.
        TCountersFrm* list = SelectInList({5, 6, 7});
        QVERIFY(list);
        QCOMPARE(list->SelectedCounters().size(), std::size_t(3));
        QVERIFY(list->ReadSelectedBtn()->isEnabled());
        Screenshot(main_.get(), QStringLiteral("route-selected-meters.png"));

        // Collects any message box shown while the run goes on; the run is expected to show none.
        BoxWatcher boxes;
        RunLog log;
        QTimer sampler;
        Watch(log, sampler, QStringLiteral("route-progress.png"));
        QStringList captions;
        QList<QStringList> rows;
        QString totals, helpPage;
        // Registered before the trigger: the checks after the trigger use what this callback
        // copied from the summary, which is then closed with its button; 60000 is the wait limit.
        WhenOpen<TRouteSummaryDlg>(
            [&](TRouteSummaryDlg* dlg) {
                sampler.stop();
                for (int c = 0; c < dlg->Grid()->columnCount(); ++c)
                    captions << dlg->Grid()->horizontalHeaderItem(c)->text();
                for (int r = 0; r < dlg->Grid()->rowCount(); ++r) rows << Row(dlg->Grid(), r);
                totals = dlg->TotalsLabel()->text();
                helpPage = HelpPageOf(dlg);
                Screenshot(dlg, QStringLiteral("route-summary.png"));
                QTest::mouseClick(dlg->CloseBtn(), Qt::LeftButton);
            },
            nullptr, 60000);
        list->ReadSelectedBtn()->trigger();

        // No message box: the summary says it all.
        QVERIFY2(boxes.Texts().isEmpty(), qPrintable(boxes.Texts().join(" | ")));
        QCOMPARE(captions, QStringList({"Счетчик", "Имя счетчика", "Заводской номер", "Порт", "Результат",
                                        "Сохранено значений", "Время, с"}));
        QCOMPARE(rows.size(), qsizetype(3));
        QCOMPARE(totals, QStringLiteral("Счетчиков: 3, считано: 2, с ошибкой: 1"));
        QCOMPARE(helpPage, QStringLiteral("counters.html"));  // F1 there opens the meter list's page
        // The port column is expected to show the simulator's port path.
        const QString port = QString::fromStdString(sim_->Port());
        const long long stored5 = home_->Count("SELECT COUNT(*) FROM " + ValueTableName(5));
        const long long stored7 = home_->Count("SELECT COUNT(*) FROM " + ValueTableName(7));
        QVERIFY(stored5 > 0);
        // Only the first six columns are compared; the seventh holds the run time in seconds.
        QCOMPARE(rows[0].mid(0, 6), QStringList({"5", "ТП-14, ввод 1", "12345678", port, "считан", QString::number(stored5)}));
        QCOMPARE(rows[1].mid(0, 6), QStringList({"6", "ТП-14, ввод 2", "12345679", port, "Таймаут операции", "0"}));
        QCOMPARE(rows[2].mid(0, 6), QStringList({"7", "Школа №7, щитовая", "12345678", port, "считан", QString::number(stored7)}));
        // Meter 6 never answered and meter 8 was not selected, so neither table got any values.
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM " + ValueTableName(6)), 0LL);
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM " + ValueTableName(8)), 0LL);

        // One dialog for the run: its meter line went 1, 2, 3 and its overall bar over three meters.
        QVERIFY2(log.Meters.size() >= 3, qPrintable(log.Meters.join(" | ")));
        QVERIFY2(!log.Meters.filter(QStringLiteral("Счетчик 2 из 3: ТП-14, ввод 2 (ID 6, зав. № 12345679)")).isEmpty(),
                 qPrintable(log.Meters.join(" | ")));
        // Three selected meters give an overall maximum of 3.
        QCOMPARE(log.OverallMax, 3);
        QVERIFY(log.OverallTop >= 2);
        QVERIFY(log.Screenshot);
        // The progress dialog is gone once the run has ended.
        QVERIFY(!OpenDialog<TFileProgressDlg>());
    }

    void cancelInTheSecondMeterKeepsTheFirst() {
        StartMeter();
        // Meter 6 is second here, so the run is waiting for a meter that will not answer when the
        // cancel lands.
        TCountersFrm* list = SelectInList({5, 6, 8});
        QVERIFY(list);
        RunLog log;
        QTimer sampler;
        // Meter 6 does not answer: the cancel lands while the run waits for it.
        Watch(log, sampler, QString(), QStringLiteral("Счетчик 2 из 3"),
              [](TFileProgressDlg* dlg) { QTest::mouseClick(dlg->CancelBtn(), Qt::LeftButton); });
        QList<QStringList> rows;
        QString totals;
        WhenOpen<TRouteSummaryDlg>(
            [&](TRouteSummaryDlg* dlg) {
                sampler.stop();
                for (int r = 0; r < dlg->Grid()->rowCount(); ++r) rows << Row(dlg->Grid(), r);
                totals = dlg->TotalsLabel()->text();
                Screenshot(dlg, QStringLiteral("route-summary-cancelled.png"));
                // Closed with reject instead of the close button.
                dlg->reject();
            },
            nullptr, 60000);
        // Created after the summary hook and before the trigger, so it sees every box shown during
        // the run.
        BoxWatcher boxes;
        list->ReadSelectedBtn()->trigger();
        QVERIFY2(boxes.Texts().isEmpty(), qPrintable(boxes.Texts().join(" | ")));
        QCOMPARE(rows.size(), qsizetype(3));
        // The first meter is read before the cancel, the second is interrupted and the third,
        // never polled, shows no count of saved values.
        QCOMPARE(rows[0][4], QStringLiteral("считан"));
        QCOMPARE(rows[1][4], QStringLiteral("прерван пользователем"));
        QCOMPARE(rows[2][4], QStringLiteral("не опрошен"));
        QCOMPARE(rows[2][5], QString());
        QCOMPARE(totals, QStringLiteral("Счетчиков: 3, считано: 1, с ошибкой: 0, прервано пользователем, не опрошено: 1"));
        QVERIFY(home_->Count("SELECT COUNT(*) FROM " + ValueTableName(5)) > 0);
        // Meter 8 was never polled, so its table stays empty while meter 5 keeps its values.
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM " + ValueTableName(8)), 0LL);
    }
};

// QTEST_MAIN creates the application object that these widget tests need and runs each slot in
// turn.
QTEST_MAIN(RouteReadTest)
#include "RouteReadTest.moc"
