// The handheld programmer windows driven as a user would: the device list and its
// add/edit dialog, the task dialog with Insert and Delete, the journal tab, and the
// load and harvest commands of the main window against progsim.
#include "AdminTestSupport.h"

#include "link/ComPort.h"
#include "programmer/OptoProgSeance.h"
#include "programmer/ProgrammerWindows.h"
#include "support/ProgSim.h"

#include <QAction>
#include <QLabel>
#include <QTableWidget>
#include <QTreeWidget>

using namespace guitest;
using namespace admintest;

namespace {

// Collects one column's text from every row, with an empty string for a missing cell, so the list
// length always equals rowCount() and one QCOMPARE checks both the row count and the contents.
QStringList Column(QTableWidget* grid, int column) {
    QStringList texts;
    for (int r = 0; r < grid->rowCount(); ++r) texts << (grid->item(r, column) ? grid->item(r, column)->text() : QString());
    return texts;
}

}  // namespace

// Each private slot runs between init and cleanup, so every test starts from a fresh AdminHome, a
// new main window and a supervisor login, and no device, meter or task carries over from an
// earlier test.
class ProgrammersTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<AdminHome> home_;
    std::unique_ptr<TMainFrm> main_;

    // Triggers the programmers action and lets events run so the child window is created and made
    // active; returns null when the active child is not a TProgramersFrm, which callers check with
    // QVERIFY.
    TProgramersFrm* OpenList() {
        main_->Action(TAction::acProgrammers)->trigger();
        Idle();
        return qobject_cast<TProgramersFrm*>(main_->ActiveChild());
    }
    // Stores a meter with its value table and one TaskCounter row that marks readFileID as read
    // and not written; the internal version id is the smallest one listed for the version, because
    // of the ORDER BY.
    void AddMeter(int id, int version, std::uint32_t z, int readFileID) {
        auto v = home_->Db().Prepare("SELECT VersionInternalID FROM Versions WHERE VersionID = :V ORDER BY VersionInternalID");
        v.BindInt(":V", version);
        // The version must already exist in Versions; otherwise QVERIFY fails and returns from
        // this helper before any row is inserted.
        QVERIFY(v.Step());
        auto q = home_->Db().Prepare(
            "INSERT INTO Counters (CounterID, CounterName, VersionID, ZNumber, VersionInternalID) VALUES (:ID, :N, :V, :Z, :VI)");
        q.BindInt(":ID", id).BindText(":N", "Счетчик " + std::to_string(id)).BindInt(":V", version).BindInt(":Z", z)
            .BindInt(":VI", v.Int(0));
        q.Execute();
        CreateValueTable(home_->Db(), id);
        auto t = home_->Db().Prepare("INSERT INTO TaskCounter (CounterID, FileID, Readed, Writed) VALUES (:C, :F, '1', '0')");
        t.BindInt(":C", id).BindInt(":F", readFileID);
        t.Execute();
    }

private slots:
    void init() {
        home_ = std::make_unique<AdminHome>();
        main_ = std::make_unique<TMainFrm>();
        main_->resize(1000, 640);
        main_->show();
        Idle();
        QVERIFY(LogIn(main_.get(), kSupervisor, kSupervisorPassword));
    }

    // ComPort is cleared here as well because a failing check in loadAndHarvestFromTheMainWindow
    // returns before its own reset, and that test's port object does not outlive the test. Logging
    // out comes before the window is destroyed.
    void cleanup() {
        ComPort = nullptr;
        if (main_) LogOut(main_.get());
        main_.reset();
        home_.reset();
    }

    // The starting state has no device: only Add is enabled, and so is neither Edit, Delete nor
    // the write-seance action.
    void deviceListAddEditDeleteAndJournal() {
        TProgramersFrm* frm = OpenList();
        QVERIFY(frm);
        QCOMPARE(frm->windowTitle(), TProgramersFrm::Title());
        QCOMPARE(frm->DBGrid()->horizontalHeaderItem(0)->text(), QStringLiteral("Идентификатор устройства"));
        QVERIFY(frm->AddBtn()->isEnabled());
        QVERIFY(!frm->EditBtn()->isEnabled());
        QVERIFY(!frm->DelBtn()->isEnabled());
        QVERIFY(!main_->Action(TAction::acProgWriteSeance)->isEnabled());

        // Letters never reach the id; OK waits for all three fields.
        OnDialog<TAddProgramerDlg> add([](TAddProgramerDlg* dlg) {
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Добавление устройства"));
            // The id field keeps only digits, so typing "1x2" leaves "12".
            QTest::keyClicks(dlg->IDEdit(), QStringLiteral("1x2"));
            QCOMPARE(dlg->IDEdit()->text(), QStringLiteral("12"));
            dlg->NameEdit()->setText(QStringLiteral("ЛОК северный"));
            // Name and id are filled but the factory number is still empty, so OK stays disabled.
            QVERIFY(!dlg->OKBtn()->isEnabled());
            // 4000000000 is below 4294967295, so it fits in 32 bits unsigned and is accepted.
            QTest::keyClicks(dlg->ZNumberEdit(), QStringLiteral("4000000000"));
            QVERIFY(dlg->OKBtn()->isEnabled());
            Screenshot(dlg, "TAddProgramerDlg.png");
            QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
        });
        frm->AddBtnClick();
        QVERIFY(add.Seen());
        QCOMPARE(Column(frm->DBGrid(), 1), QStringList({"ЛОК северный"}));
        QCOMPARE(Column(frm->DBGrid(), 2), QStringList({"4000000000"}));
        Idle();
        // After events run, the write-seance action becomes enabled because a device now exists.
        QVERIFY(main_->Action(TAction::acProgWriteSeance)->isEnabled());

        // A taken id is refused and the dialog stays open; so is a number beyond 32 bits.
        {
            BoxWatcher boxes;
            OnDialog<TAddProgramerDlg> dup([](TAddProgramerDlg* dlg) {
                dlg->IDEdit()->setText(QStringLiteral("12"));
                dlg->NameEdit()->setText(QStringLiteral("Дубль"));
                dlg->ZNumberEdit()->setText(QStringLiteral("99999999999"));
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
                QVERIFY(dlg->isVisible());
                QCOMPARE(dlg->ZNumberEdit()->selectedText(), QStringLiteral("99999999999"));
                dlg->ZNumberEdit()->setText(QStringLiteral("5"));
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
                QVERIFY(dlg->isVisible());
                // Rejecting the dialog is what lets AddBtnClick return.
                dlg->reject();
            });
            frm->AddBtnClick();
            QVERIFY(dup.Seen());
            QCOMPARE(boxes.Texts(), QStringList({"Ошибка при вводе заводского номера!", "Ошибка при добавлении нового йстройства!"}));
        }
        OnDialog<TAddProgramerDlg> edit([](TAddProgramerDlg* dlg) {
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Редактирование устройства"));
            // In edit mode the id field is disabled, so only the name and number can change.
            QVERIFY(!dlg->IDEdit()->isEnabled());
            dlg->NameEdit()->setText(QStringLiteral("ЛОК южный"));
            QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
        });
        frm->EditBtnClick();
        QCOMPARE(Column(frm->DBGrid(), 1), QStringList({"ЛОК южный"}));
        Screenshot(main_.get(), "TProgramersFrm.png");

        // The journal of a device that has never been used is empty.
        frm->RegisterBtnClick();
        Idle();
        // The journal opens as a new active child titled with the device's current name, "ЛОК
        // южный" after the edit.
        auto* journal = qobject_cast<TProgramerRegisterFrm*>(main_->ActiveChild());
        QVERIFY(journal);
        QCOMPARE(journal->windowTitle(), QStringLiteral("Журнал сеансов оптопорта ЛОК южный"));
        QCOMPARE(journal->ProgrammerID(), 12);
        QCOMPARE(journal->DBGrid()->rowCount(), 0);

        // The confirmation promises that the device's session results go with it, and
        // they do: a device added again under the id starts with an empty journal.
        home_->Db().Execute("INSERT INTO ProgrammerPrograms (CDate, CTime, ProgrammerID, CounterID, FileID, Readed) "
                            "VALUES ('2026-01-01', '10:00:00', 12, 5, 135, '1')");
        // The journal window is active at this point, so the list window is raised again before
        // its delete button is used.
        frm->BringToFront();
        BoxWatcher boxes;
        // The confirmation is answered Yes, so the deletion goes ahead.
        boxes.Answer = YesToQuestions;
        frm->DelBtnClick();
        QCOMPARE(boxes.Texts().size(), 1);
        QVERIFY(boxes.Texts()[0].startsWith(QStringLiteral("Вы желаете удалить устройство «ЛОК южный»?")));
        QVERIFY(boxes.Texts()[0].endsWith(QStringLiteral("ВНИМАНИЕ! Все результаты сеансов данного устройства будут удалены!!!")));
        QCOMPARE(frm->DBGrid()->rowCount(), 0);
        QVERIFY(!frm->EditBtn()->isEnabled());
        // The session row inserted above for device 12 is removed together with the device.
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM ProgrammerPrograms WHERE ProgrammerID = 12"), 0LL);
    }

    void taskDialogAssignsWithInsertAndDelete() {
        AddMeter(21, 36, 800021, 135);
        AddMeter(22, 30, 800022, 55);
        // SaveProgrammer returns a false value when it succeeds, hence the negation.
        QVERIFY(!SaveProgrammer(home_->Db(), false, "3", "ЛОК", "6001"));
        TProgramersFrm* frm = OpenList();
        QVERIFY(frm);
        Idle();
        QVERIFY(main_->Action(TAction::acTaskProgFile)->isEnabled());
        OnDialog<TProgramerTaskDlg> first([](TProgramerTaskDlg* dlg) {
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Файл задания оптопорта (ЛОК)"));
            QCOMPARE(dlg->CountersListView()->topLevelItemCount(), 2);
            // Neither meter is assigned to device 3 at first.
            QCOMPARE(dlg->Marks(), std::vector<bool>({false, false}));
            // The first meter's own task shows on the right.
            QCOMPARE(dlg->FilesListView()->topLevelItemCount(), 1);
            QCOMPARE(dlg->FilesListView()->topLevelItem(0)->text(0), QStringLiteral("Идентификационная область"));
            QCOMPARE(dlg->FilesListView()->topLevelItem(0)->text(1), QStringLiteral("Да"));
            dlg->CountersListView()->setCurrentItem(dlg->CountersListView()->topLevelItem(1));
            // Insert on the current item, the second meter (22), marks it.
            QTest::keyClick(dlg->CountersListView(), Qt::Key_Insert);
            QCOMPARE(dlg->Marks(), std::vector<bool>({false, true}));
            Screenshot(dlg, "TProgramerTaskDlg.png");
            QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
        });
        main_->Action(TAction::acTaskProgFile)->trigger();
        QVERIFY(first.Seen());
        // OK stores exactly one TaskProgrammer row, for device 3 and meter 22.
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM TaskProgrammer WHERE ProgrammerID = 3 AND CounterID = 22"), 1LL);
        OnDialog<TProgramerTaskDlg> second([](TProgramerTaskDlg* dlg) {
            QCOMPARE(dlg->Marks(), std::vector<bool>({false, true}));
            dlg->CountersListView()->setCurrentItem(dlg->CountersListView()->topLevelItem(1));
            // Delete on the same meter unmarks it, so after OK the task table is empty.
            QTest::keyClick(dlg->CountersListView(), Qt::Key_Delete);
            QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
        });
        main_->Action(TAction::acTaskProgFile)->trigger();
        QVERIFY(second.Seen());
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM TaskProgrammer"), 0LL);
    }

    void loadAndHarvestFromTheMainWindow() {
        AddMeter(31, 36, 800031, 135);
        AddMeter(32, 30, 800032, 55);
        // Device 4 with factory number 6004 gets both meters in its task. The simulator answers as
        // 6004 but carries only meter 800031, so the read of 800032 fails.
        QVERIFY(!SaveProgrammer(home_->Db(), false, "4", "ЛОК", "6004"));
        QCOMPARE(SaveProgTask(home_->Db(), 4, {{TCounterStat(31, "", 0, 0, 36), true}, {TCounterStat(32, "", 0, 0, 30), true}}), 0);
        ProgSim dev({"--znumber", "6004", "--meter", "800031:36"});
        TComPort port(dev.Port(), 1024, 1024);
        QVERIFY(port.Opened);
        ComPort = &port;
        // A zero setup pause keeps the session from waiting between steps.
        ProgrammerSeance().SetupPauseMs = 0;
        TProgramersFrm* frm = OpenList();
        QVERIFY(frm);
        Idle();
        {
            BoxWatcher boxes;
            main_->Action(TAction::acProgWriteSeance)->trigger();
            QCOMPARE(boxes.Texts(), QStringList({QString::fromUtf8(kProgWriteSucceededText)}));
        }
        dev.FieldRound();
        {
            // The second meter has no data file: OK ends the harvest with its message.
            BoxWatcher boxes;
            main_->Action(TAction::acProgReadSeance)->trigger();
            const QString missing =
                QStringLiteral("Ошибка чтения файла данных счетчика с заводским номером 800032 - Файл не найден");
            // On failure, every collected box text is printed, joined by '|'.
            QVERIFY2(boxes.Texts().contains(missing), qPrintable(boxes.Texts().join('|')));
            QVERIFY(boxes.Texts().contains(QStringLiteral("Сеанс чтения завершен неудачно : ") + missing + "!"));
        }
        frm->RegisterBtnClick();
        Idle();
        auto* journal = qobject_cast<TProgramerRegisterFrm*>(main_->ActiveChild());
        QVERIFY(journal);
        // At least three journal rows are expected after one write and one failed read.
        QVERIFY(journal->DBGrid()->rowCount() >= 3);
        QCOMPARE(journal->DBGrid()->item(0, 4)->text(), QStringLiteral("X"));
        Screenshot(journal, "TProgramerRegisterFrm.png");
        ComPort = nullptr;
    }
};

// Generates main(), which creates the application and runs each private slot between init and
// cleanup.
QTEST_MAIN(ProgrammersTest)
#include "ProgrammersTest.moc"
