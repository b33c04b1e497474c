// The job progress dialog driven as a user would: a job waiting on a real serial
// line (a pseudo-terminal) is cancelled with "Отмена", failing and throwing jobs
// report once, a dialog without a job waits for the user.
#include "GuiTestSupport.h"

#include "link/ComPort.h"
#include "shell/FileProgressDlg.h"
#include "shell/JobContext.h"
#include "support/Pty.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace guitest;

namespace {

// Returns the first visible top-level progress dialog, or nullptr if none is shown. The tests use
// it both to find the running dialog and to prove that it closed.
TFileProgressDlg* OpenProgressDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dlg = qobject_cast<TFileProgressDlg*>(w); dlg && dlg->isVisible()) return dlg;
    return nullptr;
}

// Waits up to 30 s for one byte on the port, as an exchange waits for a reply.
// Like the links: a cancel ends the wait; `failOnCancel` plays a cancel that arrives
// inside an exchange, which returns false.
TOutcome WaitForMeter(JobContext& job, TComPort& port, bool failOnCancel) {
    // Step text, attempt 2 and overall 3 of 8 are set before the wait, so the dialog shows them
    // while the job blocks. The cancel test waits for the attempt bar to reach 2 before it acts.
    job.SetStepText("Получение заводского номера (попытка 2)");
    job.SetAttempt(2);
    job.SetOverall(3, 8);
    std::uint8_t byte = 0;
    // In this code a false return from ReadByte counts as the byte arriving and ends in success. A
    // true return means the wait ended without a byte, and the cancelled flag tells why.
    if (!port.ReadByte(30000, byte, job)) return TOutcome::Success();
    // A cancelled wait reports whatever result failOnCancel picks. Both cancel rows expect the job
    // to end as Cancelled either way.
    if (job.Cancelled()) return TOutcome::Of(!failOnCancel, job, port.ErrorText);
    // Neither cancelled nor answered means the 30 s ran out, so the port's error text is set and
    // carried by the failure.
    port.ErrorText = "Таймаут операции";
    return TOutcome::Failure(port.ErrorText);
}

}  // namespace

class FileProgressDlgTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<PtyPair> pty_;
    std::unique_ptr<TComPort> port_;
    std::unique_ptr<TMainFrm> main_;

    // Wraps a job with a fixed success text. The failure text is built from the port's ErrorText
    // when the job ends, so a job must set that text before it fails or throws for the text to
    // appear in the message.
    TMeterJob FactoryNumberJob(std::function<TOutcome(JobContext&)> job) {
        TMeterJob j;
        j.NeedsMeterList = false;
        j.Job = std::move(job);
        j.SuccessText = [] { return QStringLiteral("Номер получен : 1204500!"); };
        j.FailureText = [this](const TOutcome&) { return TMainFrm::JobErrorText(port_->ErrorText); };
        return j;
    }

private slots:
    void initTestCase() {
        home_ = std::make_unique<TempHome>();
        // Points the program home at one temporary folder for all tests. The folder lives as long
        // as home_, that is, until the process ends.
        qputenv("OLMAR_HOME", QByteArray::fromStdString(home_->Dir()));
    }

    void init() {
        // Each test gets a new pseudo-terminal. The port opens its slave side, and the test plays
        // the meter by writing into the master side.
        pty_ = std::make_unique<PtyPair>();
        port_ = std::make_unique<TComPort>(pty_->SlavePath(), 1024, 1024);
        QCOMPARE(port_->ErrorCode, 0);
        // The port is published through the global ComPort before the main window is built.
        ComPort = port_.get();
        main_ = std::make_unique<TMainFrm>();
        main_->show();
        Idle();
    }

    void cleanup() {
        // The main window goes first, then the global is cleared before the port it points to is
        // destroyed, and the pty goes last.
        main_.reset();
        ComPort = nullptr;
        port_.reset();
        pty_.reset();
    }

    // Three ways to cancel: the Отмена button while the job reports success, the button while the
    // exchange reports failure, and the Escape key.
    void cancelEndsAJobWaitingForTheMeter_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::addColumn<bool>("failOnCancel");
        QTest::newRow("Отмена, the job returns true") << false << false;
        QTest::newRow("Отмена, the exchange returns false") << false << true;
        QTest::newRow("Escape key") << true << false;
    }

    void cancelEndsAJobWaitingForTheMeter() {
        QFETCH(bool, byEscape);
        QFETCH(bool, failOnCancel);
        BoxWatcher boxes;
        QString step;
        int attempt = -1;
        int frameBefore = -1;
        int frameAfter = -1;
        bool visibleAfterEscape = false;
        // Act once the job waits for the meter, however long a loaded machine takes to get there.
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, this, [&] {
            TFileProgressDlg* dlg = OpenProgressDialog();
            // Acts only once the dialog is visible, its job is running and the attempt bar shows
            // 2, which WaitForMeter sets just before it blocks.
            if (!dlg || !dlg->JobRunning() || dlg->ProgressBar()->value() < 2) return;
            // Stopped first, so the nested wait below cannot let this handler run again.
            poll.stop();
            step = dlg->ShowLabel()->text();
            attempt = dlg->ProgressBar()->value();
            // Two animation frames taken 200 ms apart must differ, which shows the dialog still
            // processes events while the job is blocked in ReadByte.
            frameBefore = dlg->AnimationFrame();
            QTest::qWait(200);  // the window keeps breathing while the job waits
            frameAfter = dlg->AnimationFrame();
            if (!byEscape) Screenshot(dlg, QStringLiteral("progress-during-job.png"));
            if (byEscape) {
                QTest::keyClick(dlg, Qt::Key_Escape);
                visibleAfterEscape = dlg->isVisible();
            } else {
                QTest::mouseClick(dlg->CancelBtn(), Qt::LeftButton);
            }
        });
        poll.start();
        QElapsedTimer clock;
        clock.start();
        // The job runs through the main window, as a real command does. By the time RunMeterJob
        // returns, the dialog must already be closed.
        const TJobOutcome outcome = main_->RunMeterJob(FactoryNumberJob([&](JobContext& job) { return WaitForMeter(job, *port_, failOnCancel); }));
        // Well before the 30 s the job would otherwise wait.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(outcome, TJobOutcome::Cancelled);
        // A single information box, with the same text whichever way the job was cancelled.
        QCOMPARE(boxes.Texts(), QStringList({"Сеанс был прерван пользователем!"}));
        QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Information);
        QCOMPARE(step, QStringLiteral("Получение заводского номера (попытка 2)"));
        QCOMPARE(attempt, 2);
        QVERIFY(frameAfter != frameBefore);
        if (byEscape) QVERIFY(visibleAfterEscape);  // Escape cancels; the job's end closes
        QVERIFY(!OpenProgressDialog());
    }

    void jobResultsGiveTheirMessages_data() {
        QTest::addColumn<int>("kind");  // 0 succeeds, 1 fails, 2 throws
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("success") << 0 << int(TJobOutcome::Succeeded) << QStringList({"Номер получен : 1204500!"});
        // Failure and exception give the same two messages, the second one carrying the ErrorText
        // the job set.
        QTest::newRow("failure") << 1 << int(TJobOutcome::Failed)
                                 << QStringList({"Произошла ошибка", "Произошла ошибка : Таймаут операции"});
        QTest::newRow("exception") << 2 << int(TJobOutcome::Failed)
                                   << QStringList({"Произошла ошибка", "Произошла ошибка : Таймаут операции"});
    }

    void jobResultsGiveTheirMessages() {
        QFETCH(int, kind);
        QFETCH(int, outcome);
        QFETCH(QStringList, texts);
        BoxWatcher boxes;
        // Kind 0 is answered before it waits, kind 1 waits 50 ms for nothing, and kind 2 sets the
        // error text and then throws.
        auto job = [&](JobContext& context) {
            if (kind == 0) {
                pty_->WriteMaster({0x7E});  // the meter answers
                return WaitForMeter(context, *port_, false);
            }
            if (kind == 1) {
                std::uint8_t b = 0;
                (void)port_->ReadByte(50, b, context);  // nothing comes
                port_->ErrorText = "Таймаут операции";
                return TOutcome::Failure(port_->ErrorText);
            }
            port_->ErrorText = "Таймаут операции";
            // The error text is set before the throw so the failure message still names it. That
            // is why the exception row expects the same texts as the failure row.
            throw std::runtime_error("unexpected");
        };
        QCOMPARE(int(main_->RunMeterJob(FactoryNumberJob(job))), outcome);
        QCOMPARE(boxes.Texts(), texts);
        // Only the failing rows check icons: both of their boxes must be critical.
        if (kind != 0) {
            QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Critical);
            QCOMPARE(boxes.Boxes[1].Icon, QMessageBox::Critical);
        }
    }

    void jobThatSucceedsAfterALateCancelClosesWithOk() {
        TFileProgressDlg dlg(main_.get());
        // The cancel arrives while the job runs, yet the job still returns success.
        dlg.SetJob([&](JobContext&) {
            QTest::mouseClick(dlg.CancelBtn(), Qt::LeftButton);  // after the last exchange
            return TOutcome::Success();
        });
        // A success after a late cancel still closes with ResultOk, while the dialog keeps the
        // fact that it was cancelled.
        QCOMPARE(dlg.exec(), TFileProgressDlg::ResultOk);
        QVERIFY(dlg.Cancelled());
    }

    void dialogWithoutAJobWaitsUntilCancelled() {
        TFileProgressDlg dlg(main_.get());
        bool stillOpen = false;
        // With no job set, nothing ends the dialog. After 300 ms the test checks that it is still
        // open and only then presses Отмена.
        QTimer::singleShot(300, this, [&] {
            stillOpen = dlg.isVisible();
            QTest::mouseClick(dlg.CancelBtn(), Qt::LeftButton);
        });
        QCOMPARE(dlg.exec(), TFileProgressDlg::ResultCancel);
        QVERIFY(stillOpen);
        QVERIFY(dlg.Cancelled());
        // Both the dialog and its outcome report the cancel. The title and button text checked
        // below are the dialog's own defaults.
        QVERIFY(dlg.Outcome().Cancelled());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Процесс..."));
        QCOMPARE(dlg.CancelBtn()->text(), QStringLiteral("Отмена"));
    }

    void theDialogIsTheJobsContext() {
        BoxWatcher boxes;
        // Every question is answered Yes, so Confirm inside the job should return true.
        boxes.Answer = [](const QString&) { return QMessageBox::Yes; };
        TFileProgressDlg dlg(main_.get());
        bool confirmed = false;
        bool current = false;
        int overall = -1, overallMax = -1;
        dlg.SetJob([&](JobContext& job) {
            // The context the job receives is the dialog object itself.
            current = &job == static_cast<JobContext*>(&dlg);
            confirmed = job.Confirm("Подтверждение", "Продолжить выполнение?");
            job.SetOverall(12, 4);  // out of range: held at the maximum
            overall = dlg.CommonProgressBar()->value();
            overallMax = dlg.CommonProgressBar()->maximum();
            // After an attempt of 9, the test expects the attempt bar to sit at AttemptMax.
            job.SetAttempt(9);
            return TOutcome::Success();
        });
        QCOMPARE(dlg.exec(), TFileProgressDlg::ResultOk);
        QVERIFY(current);
        QVERIFY(confirmed);
        // The confirmation shows one message box, whose text is the question.
        QCOMPARE(boxes.Texts(), QStringList({"Продолжить выполнение?"}));
        QCOMPARE(overall, 4);
        QCOMPARE(overallMax, 4);
        QCOMPARE(dlg.ProgressBar()->value(), JobContext::AttemptMax);
        QVERIFY(dlg.Outcome().Succeeded());
    }
};

QTEST_MAIN(FileProgressDlgTest)
#include "FileProgressDlgTest.moc"
