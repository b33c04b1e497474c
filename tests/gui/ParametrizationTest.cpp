// The protocol settings dialog and the "Параметризация..." command: the next number,
// the mask check, the protocol written from its template, the refusals.
#include "MeterTestSupport.h"

#include "admin/CountersFrm.h"
#include "export/ExportActions.h"
#include "export/ParametrizationOptionsFrm.h"
#include "export/Protocol.h"
#include "export/Workbook.h"
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "sessions/Sessions.h"
#include "shell/FileProgressDlg.h"
#include "support/MeterSim.h"
#include "shell/Configuration.h"
#include "support/Pty.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cstring>

using namespace guitest;

// init and cleanup give each test a fresh home, configuration and logged-in main window, so tests
// cannot see each other's database rows or protocol numbers.
class ParametrizationTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MeterHome> home_;
    std::unique_ptr<TMainFrm> main_;
    std::unique_ptr<PtyPair> pty_;
    std::unique_ptr<TComPort> port_;
    std::unique_ptr<MeterSim> sim_;
    // suggested_ holds the name offered to the save-file hook and opened_ holds the path passed to
    // the open-document hook; both stay empty when the command stops before saving.
    QString suggested_;
    QString opened_;

    // Writes a 4-byte value in host byte order into the meter's value table under a parameter and
    // index, with a fixed change date.
    void Put(int counter, int param, int index, std::uint32_t value) {
        TBlob b(4);
        std::memcpy(b.data(), &value, 4);
        home_->Db()
            .Prepare("INSERT INTO " + ValueTableName(counter) +
                     " (ParamID, ParamIndex, ChangeDateTime, DataValue) VALUES (:P, :I, '2026-03-10', :V)")
            .BindInt(":P", param)
            .BindInt(":I", index)
            .BindBlob(":V", b)
            .Execute();
    }

    // Returns null if no counters list became active; in that case no meter is located.
    TCountersFrm* OpenListAt(int id) {
        main_->Action(TAction::acCounters)->trigger();
        Idle();
        TCountersFrm* list = main_->ActiveCountersFrm();
        if (list) list->LocateCounter(id);
        Idle();
        return list;
    }

private slots:
    void init() {
        home_ = std::make_unique<MeterHome>();
        suggested_.clear();
        opened_.clear();
        Configuration = new TConfiguration(home_->home.File("Olmar32.ini"));
        TemplatesFolder = std::string(OLMAR_SOURCE_DIR) + "/templates";
        ProtocolsFolder = home_->home.File(kProtocolsFolderName);
        // The hook echoes the suggested name, which stands in for a user accepting it, so the
        // protocol is saved exactly there.
        exportgui::AskSaveFileName = [this](QWidget*, const QString&, const QString& suggested) {
            suggested_ = suggested;
            return suggested;
        };
        exportgui::OpenDocument = [this](const QString& path) { opened_ = path; };
        main_ = std::make_unique<TMainFrm>();
        main_->show();
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        Idle();
    }

    // The order matters: log out and destroy the window while the globals are still valid, detach
    // the port from the seance before the port, pty and simulator go, then free the seance and
    // configuration, and remove the home last.
    void cleanup() {
        if (main_) main_->SetLoggedIn(false);
        main_.reset();
        ComPort = nullptr;
        if (CounterSeance) CounterSeance->Port = nullptr;
        port_.reset();
        pty_.reset();
        sim_.reset();
        delete CounterSeance;
        CounterSeance = nullptr;
        delete Configuration;
        Configuration = nullptr;
        home_.reset();
    }

    // A mask of "0,0" must be refused with a single box while the dialog stays open; "00000.00" is
    // then accepted.
    void optionsSetTheNextNumberAndRefuseABadMask() {
        BoxWatcher boxes;
        bool seen = false;
        WhenOpen<TParametrizationOptionsFrm>(
            [&](TParametrizationOptionsFrm* dlg) {
                QCOMPARE(dlg->windowTitle(), QStringLiteral("Настройки параметризации счетчиков"));
                QCOMPARE(dlg->NumberSpin()->value(), 1);
                QCOMPARE(dlg->VariantCombo()->currentText(), QStringLiteral("Обычная тарификация"));
                QCOMPARE(dlg->MaskEdit()->text(), QStringLiteral("0000000.000"));
                QVERIFY(!dlg->SeanceCheck()->isChecked());
                Screenshot(dlg, QStringLiteral("ParametrizationOptionsFrm.png"));
                dlg->VariantCombo()->setCurrentIndex(1);
                dlg->SeanceCheck()->setChecked(true);
                dlg->NumberSpin()->setValue(100);
                dlg->MaskEdit()->setText(QStringLiteral("0,0"));
                dlg->findChild<QPushButton*>("OKBtn")->click();
                QVERIFY(dlg->isVisible());  // the bad mask keeps it open
                dlg->MaskEdit()->setText(QStringLiteral("00000.00"));
                dlg->findChild<QPushButton*>("OKBtn")->click();
            },
            &seen);
        QVERIFY(main_->Action(TAction::acParametrizationOptions)->isEnabled());
        main_->Action(TAction::acParametrizationOptions)->trigger();
        QVERIFY(seen);
        QCOMPARE(boxes.Boxes.size(), qsizetype(1));
        QVERIFY(boxes.Texts().front().contains(QStringLiteral("Неверная маска")));
        QCOMPARE(NextProtocolNumber(home_->Db(), {}), 100);
        // The ini file is read again from disk, so the test checks what was saved and not the
        // in-memory object.
        const TConfiguration saved(home_->home.File("Olmar32.ini"));
        QCOMPARE(saved.TarificationType, 1);
        QVERIFY(saved.DoSeance);
        QCOMPARE(saved.ProtocolNumber, 100);
        QCOMPARE(saved.DisplayMask, std::string("00000.00"));

        // Cancel changes nothing.
        WhenOpen<TParametrizationOptionsFrm>([](TParametrizationOptionsFrm* dlg) {
            dlg->NumberSpin()->setValue(5);
            dlg->reject();
        });
        main_->Action(TAction::acParametrizationOptions)->trigger();
        QCOMPARE(NextProtocolNumber(home_->Db(), {}), 100);
    }

    void protocolOfTheCurrentMeter() {
        home_->AddMeter(7, "Котельная", 23, 1234);
        home_->AddMeter(8, "Склад", 36, 55);
        // The three stored values add up to 1500000 + 250000 + 0 = 1750000; cell (1, 47, 3) of the
        // protocol is expected to read 0001750.0.
        Put(7, 606, 0, 1500000);
        Put(7, 606, 1, 250000);
        Put(7, 606, 2, 0);
        // With the current number at 41, the next protocol is 42, which gives the file name
        // 00042_01234: a five-digit number, then the five-digit serial of meter 7.
        home_->Db().Execute("UPDATE ProtocolNumber SET CurrentProtocolNumber = 41");
        OpenListAt(7);

        BoxWatcher boxes;
        // With no port open, the command refuses before asking for a file name.
        main_->Action(TAction::acParametrization)->trigger();  // no port yet
        QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("Последовательный порт не открыт для работы!")});
        QVERIFY(suggested_.isEmpty());

        // The pty gives an openable port with nothing behind it; no session is requested by
        // default, so the protocol is written without talking to a meter.
        pty_ = std::make_unique<PtyPair>();
        port_ = std::make_unique<TComPort>(pty_->SlavePath(), 1024, 1024);
        ComPort = port_.get();
        main_->Action(TAction::acParametrization)->trigger();
        QCOMPARE(boxes.Boxes.size(), qsizetype(1));  // nothing said besides the closed port
        const QString expected = QString::fromStdString(ProtocolsFolder + "/00042_01234.xlsx");
        QCOMPARE(suggested_, expected);
        QCOMPARE(opened_, expected);
        const TWorkbook book = TWorkbook::Open(expected.toStdString());
        QCOMPARE(std::get<std::string>(book.Cell(1, 7, 1)), std::string("ПРОТОКОЛ № 42"));
        QCOMPARE(std::get<std::string>(book.Cell(1, 47, 3)), std::string("0001750.0"));

        // A version without a protocol: the information, and the number is gone.
        main_->ActiveCountersFrm()->LocateCounter(8);
        Idle();
        main_->Action(TAction::acParametrization)->trigger();
        QCOMPARE(boxes.Texts().back(), QString::fromUtf8(kNoProtocolText));
        QCOMPARE(boxes.Boxes.back().Icon, QMessageBox::Information);
        // Number 42 went to the protocol and 43 was used by the version-36 attempt, so 44 comes
        // next.
        QCOMPARE(NextProtocolNumber(home_->Db(), {}), 44);

        // A cancelled save dialog writes nothing.
        exportgui::AskSaveFileName = [](QWidget*, const QString&, const QString&) { return QString(); };
        main_->ActiveCountersFrm()->LocateCounter(7);
        Idle();
        main_->Action(TAction::acParametrization)->trigger();
        QVERIFY(!QFileInfo::exists(QString::fromStdString(ProtocolsFolder + "/00044_01234.xlsx")));
        Screenshot(main_.get(), QStringLiteral("ParametrizationMainFrm.png"));
    }

    // With the session asked for, a cancelled session gives no protocol and takes no number.
    void cancelledSessionMakesNoProtocol() {
        home_->AddMeter(7, "Котельная", 23, 1234);
        Configuration->DoSeance = true;
        // The meter is deaf, so the session hangs in its wait, and the cancel is clicked during
        // that wait.
        Configuration->Delay = 30000;  // the silent meter is waited for long: the cancel lands in the wait
        CounterSeance = new TCounterSeance(0, "", 0);
        InstallSessionHooks(*CounterSeance);
        sim_ = std::make_unique<MeterSim>(std::vector<std::string>{"--version", "23", "--fault", "deaf"});
        port_ = std::make_unique<TComPort>(sim_->Port(), 1024, 1024);
        QVERIFY(port_->Opened);
        ComPort = port_.get();
        CounterSeance->Port = port_.get();
        // Adds a TaskCounter row for meter 7, marked Readed '1', for each file that FileAccepts
        // allows for version 23 and whose FileIndex is '0'.
        home_->Db().Execute("INSERT INTO TaskCounter (CounterID, FileID, Readed) SELECT 7, Files.FileID, '1' FROM Files, "
                            "FileAccepts WHERE FileAccepts.VersionID = 23 AND FileAccepts.FileID = Files.FileID AND "
                            "Files.FileIndex = '0'");
        OpenListAt(7);
        BoxWatcher boxes;
        WhenOpen<TFileProgressDlg>([](TFileProgressDlg* dlg) {
            // Polls every 20 ms until the label shows that the session is being set up, then
            // clicks Cancel once; the timer is a child of the dialog, so it is destroyed with it.
            auto* poll = new QTimer(dlg);
            poll->setInterval(20);
            QObject::connect(poll, &QTimer::timeout, dlg, [dlg, poll] {
                if (!dlg->ShowLabel()->text().startsWith(QStringLiteral("Установление сеанса связи"))) return;
                poll->stop();
                QTest::mouseClick(dlg->CancelBtn(), Qt::LeftButton);
            });
            poll->start();
        });
        QElapsedTimer clock;
        clock.start();
        main_->Action(TAction::acParametrization)->trigger();
        // Finishing well under the 30000 ms delay proves that the cancel cut the wait short.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(boxes.Texts() == QStringList({QStringLiteral("Сеанс был прерван пользователем!"),
                                               QString::fromUtf8(kSessionNotDoneText)}),
                 qPrintable(boxes.Texts().join(" | ")));
        QVERIFY(suggested_.isEmpty());
        // The protocol number is still the initial 1, so the cancelled session took no number.
        QCOMPARE(NextProtocolNumber(home_->Db(), {}), 1);
    }
};

QTEST_MAIN(ParametrizationTest)
#include "ParametrizationTest.moc"
