// The options dialog: the port number from ComName, "Сброс" answered No and Yes,
// a speed not in the list refused with nothing saved, and port 7 at 9600 stored in
// the ini file before the port is re-opened.
#include "GuiTestSupport.h"

#include "editor/SetupDlg.h"
#include "link/ComPort.h"
#include "shell/Configuration.h"
#include "support/MeterSim.h"
#include "support/TempHome.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace guitest;

class SetupDlgTest : public QObject {
    Q_OBJECT

private slots:
    void portNumberAndReset() {
        TempHome home;
        struct Case {
            std::string ComName;
            int Port;
        };
        for (const Case& c : {Case{"COM3", 3}, Case{"COMx", 1}, Case{"COM12", 12}}) {
            TConfiguration config(home.File("Olmar32.ini"));
            config.ComName = c.ComName;
            TSetupDlg dlg(nullptr, config);
            QCOMPARE(dlg.COMPortSpinEdit()->value(), c.Port);
        }
        TConfiguration config(home.File("Olmar32.ini"));
        config.Delay = 300;
        config.PacketDelay = 200;
        TSetupDlg dlg(nullptr, config);
        BoxWatcher boxes;
        boxes.Answer = [](const QString&) { return QMessageBox::No; };
        QTest::mouseClick(dlg.DefaultsBtn(), Qt::LeftButton);
        QCOMPARE(dlg.DelaySpinEdit()->value(), 300);
        boxes.Answer = [](const QString&) { return QMessageBox::Yes; };
        QTest::mouseClick(dlg.DefaultsBtn(), Qt::LeftButton);
        QCOMPARE(dlg.DelaySpinEdit()->value(), 6000);
        QCOMPARE(dlg.PacketDelaySpinEdit()->value(), 1500);
        QCOMPARE(config.Delay, 300);  // nothing stored before OK
        QCOMPARE(boxes.Boxes.size(), qsizetype(2));
        QCOMPARE(boxes.Boxes[0].Title, QStringLiteral("Сброс настроек"));
        QCOMPARE(boxes.Boxes[0].Text, QStringLiteral("Значения таймаутов будут сброшены на стандартные. Продолжить?"));
        QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Warning);
        dlg.show();
        Idle();
        Screenshot(&dlg, "SetupDlg.png");
    }

    void unknownSpeedIsRefusedAndNothingSaved() {
        TempHome home;
        TConfiguration config(home.File("Olmar32.ini"));
        config.ComBaudRate = 1000;
        TSetupDlg dlg(nullptr, config);
        QCOMPARE(dlg.SpeedComboBox()->currentIndex(), -1);
        dlg.COMPortSpinEdit()->setValue(5);
        BoxWatcher boxes;
        QVERIFY(!dlg.OKBtnClick());
        QCOMPARE(boxes.Boxes.size(), qsizetype(1));
        QCOMPARE(config.ComName, std::string("COM1"));
        QVERIFY(!QFile::exists(QString::fromStdString(home.File("Olmar32.ini"))));
    }

    void newPortSavedBeforeTheReopen() {
        TempHome home;
        MeterSim sim;
        TConfiguration config(home.File("Olmar32.ini"));
        config.ComName = sim.Port();
        config.ComBaudRate = 9600;
        TComPort port(sim.Port(), 1024, 1024);
        QVERIFY(port.Opened);
        ComPort = &port;
        TSetupDlg dlg(nullptr, config);
        // A port that does not exist on this machine, so the re-open fails and asks.
        const int number = QFile::exists(QStringLiteral("/dev/ttyS6")) ? 256 : 7;
        const QString name = QStringLiteral("COM%1").arg(number);
        dlg.COMPortSpinEdit()->setValue(number);
        dlg.SpeedComboBox()->setCurrentText(QStringLiteral("9600"));
        BoxWatcher boxes;
        QString iniAtReopen;
        boxes.Answer = [&](const QString&) {
            iniAtReopen = QString::fromStdString(home.Read("Olmar32.ini"));
            return QMessageBox::Ignore;
        };
        QVERIFY(dlg.OKBtnClick());
        ComPort = nullptr;
        // The new port does not open: the box offers the old settings back.
        QCOMPARE(boxes.Boxes.size(), qsizetype(1));
        QVERIFY(boxes.Boxes[0].Text.endsWith(QStringLiteral("Будут возвращены прежние настройки COM-порта!")));
        QVERIFY(iniAtReopen.contains(name));
        QVERIFY(iniAtReopen.contains(QStringLiteral("9600")));
        QCOMPARE(QString::fromStdString(config.ComName), name);  // Ignore keeps the new name
    }
};

QTEST_MAIN(SetupDlgTest)
#include "SetupDlgTest.moc"
