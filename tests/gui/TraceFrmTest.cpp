// The exchange trace window: opened from the setup menu on the program's own byte log
// of a session with a faulty line, it shows every row the core decodes, marks the
// fault rows, jumps to the first fault and on to the next, narrows to one command or
// to the faults, and says so when a log cannot be read.
#include "GuiTestSupport.h"

#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/TraceFrm.h"
#include "support/MeterSim.h"
#include "support/TempHome.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenuBar>
#include <QTableView>
#include <QTest>

using namespace guitest;
using namespace linktrace;

class TraceFrmTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<TMainFrm> main_;

    // A session with the simulated meter: noise before the first read's reply, the
    // second read's first reply lost, the third read's reply late, the close refused
    // once; the program logs it.
    void WriteSessionLog() {
        TConfiguration config(home_->File("Olmar32.ini"));
        config.Delay = 800;
        config.Logging = true;
        TConfiguration* previous = Configuration;
        Configuration = &config;
        {
            MeterSim sim({"--version", "2", "--area", "30:12", "--area", "31:12", "--area", "32:12", "--fault",
                          "noise=5@2", "--fault", "lost@3", "--fault", "delay=1300@5", "--fault", "error=5@7"});
            TComPort port(sim.Port(), 1024, 1024);
            QVERIFY2(port.Opened, port.ErrorText.c_str());
            QVERIFY(!port.Configure(115200, 8, TComPort::Parity::None, TComPort::StopBits::One));
            TCounterSeance s(1, "Тест", 12345678);
            s.Port = &port;
            s.VersionID = 2;
            s.ResetAllSessions();
            QVERIFY(s.OpenSeance());
            std::array<std::uint8_t, kFrameBufferSize> block{};
            QCOMPARE(s.ReadBlock(30, 0, block.data()), 12);
            QCOMPARE(s.ReadBlock(31, 0, block.data()), 12);
            QCOMPARE(s.ReadBlock(32, 0, block.data()), 12);
            s.CloseSeance();
            s.ResetAllSessions();
        }
        Configuration = previous;
    }

    TTraceFrm* OpenFromMenu() {
        QMenu* setup = main_->menuBar()->findChild<QMenu*>(QStringLiteral("SetupMenu"));
        if (!setup) return nullptr;
        QAction* trace = nullptr;
        for (QAction* a : setup->actions())
            if (a->objectName() == "acTrace") trace = a;
        if (!trace || !trace->isEnabled()) return nullptr;
        trace->trigger();
        Idle();
        return qobject_cast<TTraceFrm*>(main_->ActiveChild());
    }

private slots:
    void init() {
        home_ = std::make_unique<TempHome>();
        qputenv("OLMAR_HOME", QByteArray::fromStdString(home_->Dir()));
        main_ = std::make_unique<TMainFrm>();
        main_->show();
        main_->SetLoggedIn(true, TGateUser::Administrator(), QStringLiteral("SYSDBA"));
        Idle();
    }
    void cleanup() {
        if (main_) main_->SetLoggedIn(false);
        main_.reset();
        home_.reset();
    }

    void showsTheFaultsOfTheProgramsOwnLog() {
        WriteSessionLog();
        TTraceFrm* frm = OpenFromMenu();
        QVERIFY(frm);
        QCOMPARE(frm->Title(), QStringLiteral("Журнал обмена со счетчиком"));
        QCOMPARE(frm->LogPath(), QString::fromStdString(home_->File("logCOM.txt")));
        const TTrace& trace = frm->Model()->Trace();
        QCOMPARE(frm->Model()->rowCount(), static_cast<int>(trace.Rows.size()));
        // reset, open, three reads (one reply lost, one late), close (refused once), reset.
        QCOMPARE(trace.Frames, std::size_t(17));
        QVERIFY2(frm->StatusText().contains(QStringLiteral("мусор: 1, нет ответа: 1, ответ запоздал: 1")),
                 qPrintable(frm->StatusText()));

        // The cells are the core's, fault rows are marked.
        const int columns = frm->Model()->columnCount();
        for (int r = 0; r < frm->Model()->rowCount(); ++r) {
            const std::vector<std::string> cells = TraceCells(frm->Model()->RowAt(r));
            for (int c = 0; c < columns; ++c)
                QCOMPARE(frm->Model()->index(r, c).data().toString(), QString::fromStdString(cells[static_cast<std::size_t>(c)]));
            QCOMPARE(frm->Model()->index(r, 0).data(Qt::BackgroundRole).isValid(), frm->Model()->RowAt(r).IsFault());
        }

        // "К первой ошибке": the garbage before the first read's reply.
        QTest::mouseClick(frm->Grid()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        frm->FirstErrorBtn()->trigger();
        Idle();
        int row = frm->Grid()->currentIndex().row();
        QCOMPARE(frm->Model()->RowAt(row).Kind, TTraceKind::Garbage);
        Screenshot(main_.get(), "TraceFrm.png");
        // F3 goes on to the next fault: the lost reply, then the late one.
        QTest::keyClick(frm->Grid(), Qt::Key_F3);
        row = frm->Grid()->currentIndex().row();
        QVERIFY(frm->Model()->RowAt(row).Faults & kFaultLost);
        QCOMPARE(frm->Model()->index(row, columns - 1).data().toString(), QStringLiteral("Ответ не получен"));
        QTest::keyClick(frm->Grid(), Qt::Key_F3);
        row = frm->Grid()->currentIndex().row();
        QCOMPARE(frm->Model()->index(row, columns - 1).data().toString(),
                 QStringLiteral("Ответ запоздал: пришел после следующего запроса"));

        // One command: the reads and what came back for them.
        const int reads = frm->CommandBox()->findData(6);
        QVERIFY(reads > 0);
        QCOMPARE(frm->CommandBox()->itemText(reads), QStringLiteral("6 — Чтение области"));
        frm->CommandBox()->setCurrentIndex(reads);
        QVERIFY(frm->Model()->rowCount() > 0);
        for (int r = 0; r < frm->Model()->rowCount(); ++r) QCOMPARE(frm->Model()->RowAt(r).RequestCommand, 6);
        QVERIFY(frm->StatusText().contains(QStringLiteral("показано строк")));
        Screenshot(frm, "TraceFrmReads.png");

        // Faults only, of every command: the refused close among them.
        frm->CommandBox()->setCurrentIndex(0);
        frm->FaultsOnlyBox()->click();
        QCOMPARE(frm->Model()->rowCount(), static_cast<int>(trace.FaultRows));
        bool refused = false;
        for (int r = 0; r < frm->Model()->rowCount(); ++r) {
            QVERIFY(frm->Model()->RowAt(r).IsFault());
            refused = refused || frm->Model()->index(r, columns - 1).data().toString() ==
                                     QStringLiteral("Ошибка счетчика: Ошибка доступа");
        }
        QVERIFY(refused);
        Screenshot(frm, "TraceFrmFaults.png");
    }

    void aLogThatCannotBeReadIsSaidSo() {
        TTraceFrm* frm = OpenFromMenu();
        QVERIFY(frm);
        // No log yet: an empty table and a word on how to get one, no error box.
        QCOMPARE(frm->Model()->rowCount(), 0);
        QVERIFY(frm->StatusText().contains(QStringLiteral("Кадров: 0")));
        Screenshot(frm, "TraceFrmNoLog.png");
        QVERIFY(!frm->FirstErrorBtn()->isEnabled());

        BoxWatcher boxes;
        QVERIFY(!frm->OpenLog(QString::fromStdString(home_->File("нет такого.txt"))));
        Idle();
        QCOMPARE(boxes.Boxes.size(), qsizetype(1));
        QVERIFY(boxes.Texts()[0].contains(QStringLiteral("Не удалось открыть журнал обмена")));

        // A damaged log opens with its unreadable lines as fault rows.
        home_->Write("broken.txt", "Send >>  7E 05 06 01\r\nчто-то не то\r\nSend >>  7E 00 05 3F\r\nRecv <<  7E 00 05 3F\r\n");
        QVERIFY(frm->OpenLog(QString::fromStdString(home_->File("broken.txt"))));
        QCOMPARE(frm->Model()->rowCount(), 4);
        QVERIFY(frm->FirstErrorClick());
        QCOMPARE(frm->Grid()->currentIndex().row(), 0);
        QVERIFY(frm->NextErrorClick());
        QCOMPARE(frm->Grid()->currentIndex().row(), 1);
        QVERIFY(!frm->NextErrorClick());
        QCOMPARE(boxes.Boxes.size(), qsizetype(1));
    }
};

QTEST_MAIN(TraceFrmTest)
#include "TraceFrmTest.moc"
