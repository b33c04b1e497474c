// The measurement windows: the vector diagram's geometry in millimetres, its picture
// and printout, "Измеренные величины" in its modes, and the main window showing the
// diagram after a measurement of a version-36 meter from the simulator.
#include "MeterTestSupport.h"

#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "print/VectorDiagram.h"
#include "reports/MeasureDlgs.h"
#include "sessions/CommandJobs.h"
#include "shell/Configuration.h"
#include "sessions/Sessions.h"
#include "support/MeterSim.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

using namespace guitest;

namespace {
const TDiagramArrowMm* Arrow(const std::vector<TDiagramArrowMm>& arrows, const std::string& label) {
    for (const auto& a : arrows)
        if (a.Label == label) return &a;
    return nullptr;
}
double Length(const TDiagramArrowMm& a) { return std::hypot(a.X2 - a.X1, a.Y2 - a.Y1); }
// Angle as the diagram counts it: 0 up, counter-clockwise.
double Angle(const TDiagramArrowMm& a) {
    // Negating both offsets gives the diagram's convention for a y axis that grows downward: an
    // arrow pointing straight up (dx 0, dy -10) gives atan2(0, 10) = 0, and one pointing left (dx
    // -10, dy 0) gives atan2(10, 0) = 90.
    double d = std::atan2(-(a.X2 - a.X1), -(a.Y2 - a.Y1)) * 180.0 / M_PI;
    // atan2 returns values in (-180, 180], so negatives are folded into [0, 360): for example -10
    // becomes 350.
    return d < 0 ? d + 360 : d;
}
}  // namespace

class MeasureTest : public QObject {
    Q_OBJECT

private slots:
    // With version 2, the diagram draws the line voltages Uab and Ubc and the currents Ia and Ic,
    // with no phase B arrows; Uab is expected at 30 degrees and Ubc at 270.
    void vectorGeometry() {
        TMeasurementRecord two;
        two.Voltage1 = 230, two.Voltage3 = 229, two.Current1 = 5, two.Current3 = 5;
        const auto v2 = DiagramArrows(2, two);
        QVERIFY(Arrow(v2, "Uab") && Arrow(v2, "Ubc") && Arrow(v2, "Ia") && Arrow(v2, "Ic"));
        QVERIFY(!Arrow(v2, "Ub") && !Arrow(v2, "Ib"));
        QCOMPARE(std::lround(Angle(*Arrow(v2, "Uab"))), 30L);
        QCOMPARE(std::lround(Angle(*Arrow(v2, "Ubc"))), 270L);

        // The values are chosen so that each expectation shows one rule: a zero voltage drops its
        // arrow, voltage arrows are proportional (230 gives 20 mm and 115 gives 10 mm), and a tiny
        // current still gets a visible arrow.
        TMeasurementRecord m;
        m.Voltage1 = 230, m.Voltage2 = 115, m.Voltage3 = 0;
        m.Current1 = 50, m.Current2 = 1, m.Current3 = 25;
        m.PhaseAngle = 350;  // drawn as -10
        const auto v = DiagramArrows(36, m);
        QCOMPARE(std::lround(Length(*Arrow(v, "Ua"))), 20L);
        QCOMPARE(std::lround(Length(*Arrow(v, "Ub"))), 10L);
        QVERIFY(!Arrow(v, "Uc"));
        QCOMPARE(std::lround(Length(*Arrow(v, "Ib"))), 5L);  // one fiftieth, still 5 mm
        // PhaseAngle 350 is drawn as -10, so Ia lands at 10 degrees and Ib and Ic follow at 10+120
        // = 130 and 10+240 = 250.
        QCOMPARE(std::lround(Angle(*Arrow(v, "Ia"))), 10L);
        QCOMPARE(std::lround(Angle(*Arrow(v, "Ib"))), 130L);
        QCOMPARE(std::lround(Angle(*Arrow(v, "Ic"))), 250L);
    }

    // PdfPath sends the printout to a file in a temporary home, so the test needs no printer.
    void vectorDialogPrintsToPdfWithoutPrinters() {
        TMeasurementRecord m;
        m.Voltage1 = 229.87, m.Voltage2 = 231.02, m.Voltage3 = 228.4;
        m.Current1 = 4.512, m.Current2 = 3.95, m.Current3 = 5.1;
        m.ActivePower = 2950.125, m.ReactivePower = 410.5, m.Frequency = 49.98, m.PhaseAngle = 350;
        TVectorDiagrammDlg dlg(nullptr, 36, m, "ТП-14, ввод 1");
        TempHome home;
        dlg.PdfPath = QString::fromStdString(home.File("vector.pdf"));
        dlg.show();
        Idle();
        Screenshot(&dlg, QStringLiteral("VectorDiagrammDlg.png"));
        BoxWatcher boxes;
        // The confirmation box is answered Yes so that the print goes ahead and the file is
        // written.
        boxes.Answer = [](const QString&) { return QMessageBox::Yes; };
        dlg.findChild<QPushButton*>(QStringLiteral("PrintButton"))->click();
        QCOMPARE(boxes.Texts(), QStringList({QStringLiteral("Печатать векторную диаграмму?")}));
        QFile pdf(dlg.PdfPath);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // Only the PDF signature in the first five bytes is checked, not the content.
        QVERIFY(pdf.read(5) == "%PDF-");
    }

    void powerDialogModes() {
        // PhaseRecord and MeasurementRecord hold different currents (1.5 against 1.25), so each
        // field shows which record the dialog read: the single panel takes MeasurementRecord and
        // the per-phase page takes PhaseRecord.
        TCounterSeance s;
        s.PhaseRecord.Current1 = 1.5, s.PhaseRecord.Current2 = 2.5, s.PhaseRecord.Current3 = 3.5;
        s.PhaseRecord.Frequency1 = 4999;
        s.MeasurementRecord.Current1 = 1.25, s.MeasurementRecord.Current2 = 2.25, s.MeasurementRecord.Current3 = 3.25;
        s.MeasurementRecord.Frequency = 50, s.MeasurementRecord.PhaseAngle = 12;
        {
            // Mode 4 on a per-phase meter: the single panel with only the currents (and the coefficients).
            TGetPowerDlg dlg(nullptr, s, 4, true, 1, 1);
            QVERIFY(!dlg.PerPhasePage());
            QCOMPARE(dlg.Field(QStringLiteral("Current1Edit"))->text(), QStringLiteral("1,250"));
            QCOMPARE(dlg.Field(QStringLiteral("Current3Edit"))->text(), QStringLiteral("3,250"));
            // QVERIFY2 reports the name of any field that is unexpectedly filled.
            for (const char* empty : {"ActivePowerEdit", "Voltage1Edit", "FrequenceEdit", "PhaseEdit"})
                QVERIFY2(dlg.Field(QString::fromLatin1(empty))->text().isEmpty(), empty);
        }
        {
            // In mode 0 on a per-phase meter, the per-phase page is used; the fifth argument, 100,
            // appears as the voltage coefficient "100,0".
            TGetPowerDlg dlg(nullptr, s, 0, true, 100, 5);
            QVERIFY(dlg.PerPhasePage());
            QCOMPARE(dlg.Field(QStringLiteral("iEdit2"))->text(), QStringLiteral("2,500"));
            QCOMPARE(dlg.Field(QStringLiteral("frEdit1"))->text(), QStringLiteral("50,0"));
            QCOMPARE(dlg.Field(QStringLiteral("KoefUEdit1"))->text(), QStringLiteral("100,0"));
            dlg.show();
            Idle();
            Screenshot(&dlg, QStringLiteral("GetPowerDlg.png"));
        }
        {
            // Mode 5 on a per-phase meter hides frequency and cos φ.
            TGetPowerDlg dlg(nullptr, s, 5, true, 1, 1);
            // isVisible is false for every child of a window that has not been shown, so show and
            // Idle are needed before the visibility checks mean anything.
            dlg.show();
            Idle();
            QVERIFY(!dlg.Field(QStringLiteral("frEdit1"))->isVisible());
            QVERIFY(!dlg.Field(QStringLiteral("fiEdit4"))->isVisible());
            QVERIFY(dlg.Field(QStringLiteral("iEdit1"))->isVisible());
        }
        {
            // The momentary read of a version-1 meter empties frequency and phase.
            TGetPowerDlg dlg(nullptr, s, 1, false, 1, 1);
            QVERIFY(dlg.Field(QStringLiteral("FrequenceEdit"))->text().isEmpty());
            QVERIFY(dlg.Field(QStringLiteral("PhaseEdit"))->text().isEmpty());
        }
    }

    // "&Векторная диаграмма" from the main window: the diagram replaces the box of values.
    void mainWindowShowsTheDiagramAfterTheMeasurement() {
        // The main window reads the global Configuration, CounterSeance and ComPort, so these are
        // set before it is built and reset only after the inner block has destroyed it.
        MeterHome home;
        TConfiguration config(home.home.File("Olmar32.ini"));
        config.Delay = 400;
        Configuration = &config;
        CounterSeance = new TCounterSeance(0, "", 0);
        InstallSessionHooks(*CounterSeance);
        home.AddMeter(3, "Ввод 3", 36, 3636);
        // The simulator answers as the version-36 meter with serial number 3636 that was just
        // added to the home.
        MeterSim sim({"--version", "36", "--znumber", "3636"});
        TComPort port(sim.Port(), 1024, 1024);
        QVERIFY(port.Opened);
        // Configure is expected to return a false value on success.
        QVERIFY(!port.Configure(115200, 8, TComPort::Parity::None, TComPort::StopBits::One));
        ComPort = &port;
        CounterSeance->Port = &port;
        {
            TMainFrm main;
            main.show();
            main.SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
            Idle();
            // The counters list is opened first, so that a meter is selected when the vector
            // command runs.
            main.Action(TAction::acCounters)->trigger();
            Idle();
            bool seen = false;
            BoxWatcher boxes;
            // The handler is registered before the trigger because the command blocks while the
            // dialog is open; accepting the dialog lets the trigger return, and seen records that
            // the dialog appeared.
            WhenOpen<TVectorDiagrammDlg>([&](TVectorDiagrammDlg* dlg) {
                Screenshot(dlg, QStringLiteral("VectorDiagrammDlgFromMeter.png"));
                dlg->accept();
            }, &seen, 60000);
            main.Action(TAction::acVector)->trigger();
            QVERIFY(seen);
            // Any message box means the measurement went wrong; the joined texts are printed on
            // failure.
            QVERIFY2(boxes.Texts().isEmpty(), qPrintable(boxes.Texts().join(QLatin1Char('|'))));
            main.SetLoggedIn(false);
        }
        // The port is a local, so the globals are detached from it before it goes out of scope,
        // and the seance is deleted before Configuration is cleared.
        ComPort = nullptr;
        CounterSeance->Port = nullptr;
        delete CounterSeance;
        CounterSeance = nullptr;
        Configuration = nullptr;
    }
};

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class lives in this
// cpp file.
QTEST_MAIN(MeasureTest)
#include "MeasureTest.moc"
