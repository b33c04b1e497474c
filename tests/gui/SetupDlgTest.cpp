// The options dialog: the port from ComName shown as it is, the devices present in
// its list, whatever is typed kept by OK, "Сброс" answered No and Yes, a speed not in
// the list refused with nothing saved, and port 7 at 9600 stored in the ini file
// before the port is re-opened.
#include "GuiTestSupport.h"

#include "editor/SetupDlg.h"
#include "link/ComPort.h"
#include "shell/Configuration.h"
#include "support/MeterSim.h"
#include "support/TempHome.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

using namespace guitest;

class SetupDlgTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { TSetupDlg::ListDevices = [] { return editor::ListSerialDevices(); }; }

    void portShownAsStoredAndReset() {
        TempHome home;
        for (const char* name : {"COM3", "COMx", "COM12", "/dev/ttyUSB0"}) {
            TConfiguration config(home.File("Olmar32.ini"));
            config.ComName = name;
            TSetupDlg dlg(nullptr, config);
            QCOMPARE(dlg.PortComboBox()->currentText(), QString::fromUtf8(name));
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
        dlg.PortComboBox()->setEditText(QStringLiteral("COM5"));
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
        dlg.PortComboBox()->lineEdit()->selectAll();
        QTest::keyClicks(dlg.PortComboBox()->lineEdit(), name);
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

    // A USB probe: the field lists the devices present and shows the stored path; OK
    // keeps it (it used to become COM1). A by-id name picked from the list, COM7 and a
    // network address typed in are stored exactly as given, and a name the ini file
    // could not keep is refused with nothing saved.
    void devicePathsAndTypedTextKept() {
        const std::vector<std::string> present = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                                                  "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0"};
        TSetupDlg::ListDevices = [present] { return present; };
        TempHome home;
        struct Case {
            QString Typed;   // empty: chosen from the list
            int Chosen;      // list entry when not typed
            std::string Stored;
        };
        const std::vector<Case> cases = {
            {QString(), -1, "/dev/ttyUSB0"},  // OK without touching the field
            {QString(), 0, present[0]},
            {QStringLiteral("COM7"), -1, "COM7"},
            {QStringLiteral("tcp://192.168.0.5:4001"), -1, "tcp://192.168.0.5:4001"},
            {QStringLiteral("/dev/ttyUSB"), -1, "/dev/ttyUSB"},  // a prefix of a listed name: no completion
        };
        for (const Case& c : cases) {
            TConfiguration config(home.File("Olmar32.ini"));
            config.ComName = "/dev/ttyUSB0";
            config.ComBaudRate = 9600;
            TSetupDlg dlg(nullptr, config);
            QComboBox* port = dlg.PortComboBox();
            QStringList items;
            for (int i = 0; i < port->count(); ++i) items << port->itemText(i);
            QCOMPARE(items.size(), qsizetype(present.size()));
            QCOMPARE(items[1], QStringLiteral("/dev/ttyUSB0"));
            QCOMPARE(port->currentText(), QStringLiteral("/dev/ttyUSB0"));
            if (c.Typed.isEmpty() && c.Chosen < 0) {
                dlg.findChild<QTabWidget*>()->setCurrentIndex(1);
                dlg.show();
                Idle();
                Screenshot(&dlg, "SetupDlgUsbPort.png");
                port->showPopup();
                Idle();
                Screenshot(port->view()->window(), "SetupDlgPortList.png");
                port->hidePopup();
            }
            if (c.Chosen >= 0) port->setCurrentIndex(c.Chosen);
            if (!c.Typed.isEmpty()) {
                port->lineEdit()->selectAll();
                QTest::keyClicks(port->lineEdit(), c.Typed);
            }
            QVERIFY(dlg.OKBtnClick());
            QCOMPARE(config.ComName, c.Stored);
            QVERIFY(QString::fromStdString(home.Read("Olmar32.ini")).contains(QString::fromStdString("ComName=" + c.Stored + "\n")));
        }

        TConfiguration config(home.File("Olmar32.ini"));
        const std::string before = home.Read("Olmar32.ini");
        TSetupDlg dlg(nullptr, config);
        BoxWatcher boxes;
        for (const QString& bad : {QStringLiteral(" COM3"), QString(), QStringLiteral("COM300")}) {
            dlg.PortComboBox()->setEditText(bad);
            QVERIFY(!dlg.OKBtnClick());
        }
        QCOMPARE(boxes.Texts(), QStringList({"Имя порта не должно начинаться или заканчиваться пробелом!",
                                             "Укажите порт: COMn, путь к устройству или сетевой адрес!",
                                             "Номер порта должен быть от 1 до 256!"}));
        QCOMPARE(home.Read("Olmar32.ini"), before);
    }
};

QTEST_MAIN(SetupDlgTest)
#include "SetupDlgTest.moc"
