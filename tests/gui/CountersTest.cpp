// The meter list and its dialogs driven as a user would, on a checked database in a
// temporary home: gates of an empty list, adding, editing, deleting, searching,
// copying parameters, the poll journal and the refresh of meters added elsewhere.
#include "MeterTestSupport.h"

#include "admin/AddCounterDlg.h"
#include "admin/CounterRegisterFrm.h"
#include "admin/FindDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>

using namespace guitest;

namespace {

// Every meter command that must stay off while the list is empty. acGetZNumber,
// acGetCounterDateTime and acAddCounter are left out because the first test checks them as
// enabled.
const TAction kMeterJobs[] = {
    TAction::acTaskCounterFile, TAction::acSeance,          TAction::acInitSeance,     TAction::acGetPower,
    TAction::acGetMomentPower,  TAction::acGetOnlyPower,    TAction::acGetOnlyVoltage, TAction::acGetOnlyCurrent,
    TAction::acGetOnlyEnergy,   TAction::acGetOnlyEnergy_1, TAction::acGetEnergyByMin, TAction::acVector,
    TAction::acOffContactor,    TAction::acOnOptoPort,      TAction::acOffOptoPort,    TAction::acOnChannel1,
    TAction::acOffChannel1,     TAction::acOnChannel2,      TAction::acOffChannel2,    TAction::acRelaxContactor,
    TAction::acSetCard,         TAction::acManageChannels,  TAction::acEditCounter,    TAction::acDeleteCounter,
    TAction::acCounterRegister};

// Reads one grid column's display text, top row to bottom, through the grid's model. After meters
// 5 and 6 are listed and 6 is deleted, column 0 gives {"5"}.
QStringList Column(QTableView* grid, int column) {
    QStringList texts;
    for (int r = 0; r < grid->model()->rowCount(); ++r) texts << grid->model()->index(r, column).data().toString();
    return texts;
}

}  // namespace

class CountersTest : public QObject {
    Q_OBJECT

private:
    // A fresh home is made for each test in init, before the main window. cleanup resets it after
    // the window, so the window is gone before its home.
    std::unique_ptr<MeterHome> home_;
    std::unique_ptr<TMainFrm> main_;

    // Triggers the database action, lets queued events run, then returns whatever list the main
    // window reports as active. That can be null, so every caller QVERIFYs the result before using
    // it.
    TCountersFrm* OpenList() {
        main_->Action(TAction::acCounters)->trigger();
        Idle();
        return main_->ActiveCountersFrm();
    }
    // Reads an action's current enabled state. The tests call Idle first wherever that state
    // follows the current row or the window in front.
    bool Enabled(TAction a) const { return main_->Action(a)->isEnabled(); }

private slots:
    // Runs before each test. PendingRecords feeds the main window's count of unsaved records from
    // PendingCount, which the first test reads back as 0 in status panel 1. The Supervisor login
    // comes after show.
    void init() {
        home_ = std::make_unique<MeterHome>();
        main_ = std::make_unique<TMainFrm>();
        main_->PendingRecords = [] { return static_cast<std::size_t>(PendingCount()); };
        main_->show();
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        Idle();
    }

    // Logs out only if init got far enough to create the window. It then destroys the window
    // before the home it was built on.
    void cleanup() {
        if (main_) main_->SetLoggedIn(false);
        main_.reset();
        home_.reset();
    }

    void emptyListKeepsMeterCommandsOffButTheFactoryNumberAndClockOn() {
        TCountersFrm* list = OpenList();
        QVERIFY(list);
        QCOMPARE(list->Title(), QStringLiteral("Счетчики"));
        QCOMPARE(list->ChildKind(), TChildKind::Counters);
        QVERIFY(!list->HasRows());
        Idle();
        // QVERIFY2 adds the action's name to the failure, so a failing pass of the loop names the
        // command that was still on.
        for (TAction a : kMeterJobs) QVERIFY2(!Enabled(a), ActionInfo(a).Name.data());
        QVERIFY(Enabled(TAction::acGetZNumber));
        QVERIFY(Enabled(TAction::acGetCounterDateTime));
        QVERIFY(Enabled(TAction::acAddCounter));
        QVERIFY(!list->CopyBtn()->isEnabled());
        QCOMPARE(main_->StatusPanel(1)->text(), QStringLiteral("Осталось несохраненных записей: 0"));
        QStringList headers;
        // Header titles in column order, compared with the five expected titles.
        for (int c = 0; c < list->Model()->columnCount(); ++c)
            headers << list->Model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, QStringList({"Идентификатор", "Версия", "Имя счетчика", "Заводской номер",
                                       "Дата и время инициализации"}));
        // A second "&База данных" brings the same window to the front.
        main_->Action(TAction::acCounters)->trigger();
        // Exactly one child window after the second trigger shows that the existing list was
        // reused rather than opened again.
        QCOMPARE(main_->Children().size(), qsizetype(1));
    }

    void addingAMeterTakesDigitsOnlyAndMovesToIt() {
        TCountersFrm* list = OpenList();
        QVERIFY(list);
        // Records every message box shown from here on. Boxes stays empty when the first add goes
        // through without a refusal.
        BoxWatcher boxes;
        QString idAfterLetters, idAfterThirteen;
        bool okBeforeVersion = true, okWhenFilled = false;
        bool seen = false;
        // WhenOpen is armed before the trigger below opens the dialog, and the lambda then runs
        // inside it. seen tells the test afterwards that the dialog really appeared.
        WhenOpen<TAddCounterDlg>(
            [&](TAddCounterDlg* dlg) {
                QCOMPARE(dlg->windowTitle(), QStringLiteral("Добавление счетчика"));
                // Letters mixed with digits: the id field keeps only the digits, so "1a2Б3" reads
                // back as "123".
                TypeText(dlg->IDEdit(), QStringLiteral("1a2Б3"));
                idAfterLetters = dlg->IDEdit()->text();
                dlg->IDEdit()->clear();
                // Thirteen digits typed key by key leave twelve, "123456789012", so the field
                // stops at twelve characters.
                QTest::keyClicks(dlg->IDEdit(), QStringLiteral("1234567890123"));
                idAfterThirteen = dlg->IDEdit()->text();
                dlg->IDEdit()->clear();
                QTest::keyClicks(dlg->IDEdit(), QStringLiteral("77"));
                TypeText(dlg->NameEdit(), QStringLiteral("Подстанция №3"));
                QTest::keyClicks(dlg->ZNumberEdit(), QStringLiteral("z1204500"));
                // Sampled before any version is chosen, when every other field is filled. The test
                // expects OK to be off at this point.
                okBeforeVersion = dlg->OKBtn()->isEnabled();
                dlg->VersionComboBox()->setCurrentIndex(dlg->VersionComboBox()->findText(QStringLiteral("Норвел-9"),
                                                                                          Qt::MatchStartsWith));
                // If no version name starts with "Норвел-9", findText gives -1 and the first
                // version is taken instead, so the add still has a version.
                if (dlg->VersionComboBox()->currentIndex() < 0) dlg->VersionComboBox()->setCurrentIndex(0);
                okWhenFilled = dlg->OKBtn()->isEnabled();
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            },
            &seen);
        main_->Action(TAction::acAddCounter)->trigger();
        QVERIFY(seen);
        QCOMPARE(idAfterLetters, QStringLiteral("123"));
        QCOMPARE(idAfterThirteen, QStringLiteral("123456789012"));
        QVERIFY(!okBeforeVersion);
        QVERIFY(okWhenFilled);
        QVERIFY2(boxes.Boxes.isEmpty(), qPrintable(boxes.Texts().join("; ")));
        // After OK the list moves to the new meter. Its factory number typed as "z1204500" is
        // stored as 1204500, and a value table for id 77 now exists.
        const auto current = list->CurrentCounter();
        QVERIFY(current);
        QCOMPARE(current->CounterID, 77);
        QCOMPARE(current->ZNumber, 1204500);
        QCOMPARE(current->CounterName, std::string("Подстанция №3"));
        QVERIFY(home_->Db().TableExists(ValueTableName(77)));
        Idle();
        // Once a meter is current and events have run, meter commands such as acSeance and the
        // copy button turn on.
        QVERIFY(Enabled(TAction::acSeance));
        QVERIFY(list->CopyBtn()->isEnabled());

        // The same id again: refused, the dialog stays open with what was typed.
        bool stayedOpen = false;
        // The duplicate add has no seen flag. stayedOpen is read straight after OK, and reject
        // then closes the dialog so the trigger can return.
        WhenOpen<TAddCounterDlg>([&](TAddCounterDlg* dlg) {
            QTest::keyClicks(dlg->IDEdit(), QStringLiteral("77"));
            TypeText(dlg->NameEdit(), QStringLiteral("Двойник"));
            QTest::keyClicks(dlg->ZNumberEdit(), QStringLiteral("5"));
            dlg->VersionComboBox()->setCurrentIndex(0);
            QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            stayedOpen = dlg->isVisible();
            dlg->reject();
        });
        main_->Action(TAction::acAddCounter)->trigger();
        // Exactly one box is expected: the refusal naming id 77.
        QCOMPARE(boxes.Texts(),
                 QStringList({"Счетчик с идентификатором 77 уже есть в базе данных (возможно, добавлен с другого "
                              "рабочего места)!"}));
        QVERIFY(stayedOpen);
        // The refused add wrote nothing: Counters still holds one row, and the current meter keeps
        // its first name.
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM Counters"), 1LL);
        QCOMPARE(list->CurrentCounter()->CounterName, std::string("Подстанция №3"));
    }

    void editingKeepsTheIdAndDeletingRemovesTheMeterAndItsValueTable() {
        home_->AddMeter(5, "Школа", 40, 5005);
        home_->AddMeter(6, "Котельная", 40, 6006);
        TCountersFrm* list = OpenList();
        QVERIFY(list);
        // Makes meter 6 current. Idle lets the enabled states follow before acEditCounter is
        // checked.
        QVERIFY(list->LocateCounter(6));
        Idle();
        QVERIFY(Enabled(TAction::acEditCounter));
        bool idEnabled = true;
        QString title, dateText;
        // The edit dialog reports its title, whether the id can be changed, and the creation date
        // shown, then renames the meter. The id counts as editable if either its edit or its label
        // is enabled.
        WhenOpen<TAddCounterDlg>([&](TAddCounterDlg* dlg) {
            title = dlg->windowTitle();
            idEnabled = dlg->IDEdit()->isEnabled() || dlg->IDLabel()->isEnabled();
            dateText = dlg->CreateDateEdit()->text();
            dlg->NameEdit()->setText(QStringLiteral("Котельная-2"));
            QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
        });
        // A double click on the grid edits the current meter.
        const QModelIndex cell = list->Model()->index(list->Model()->RowOf(6), 2);
        const QPoint at = list->DBGrid()->visualRect(cell).center();
        QTest::mouseClick(list->DBGrid()->viewport(), Qt::LeftButton, {}, at);  // the press a double click begins with
        QTest::mouseDClick(list->DBGrid()->viewport(), Qt::LeftButton, {}, at);
        // QTRY_VERIFY waits until the dialog callback has filled title, since the double click may
        // still be in handling when mouseDClick returns.
        QTRY_VERIFY(!title.isEmpty());
        QCOMPARE(title, QStringLiteral("Редактирование счетчика"));
        QVERIFY(!idEnabled);
        // The seeded meter's creation date is shown as month and year, "01.2024".
        QCOMPARE(dateText, QStringLiteral("01.2024"));
        QCOMPARE(list->CurrentCounter()->CounterID, 6);
        QCOMPARE(list->CurrentCounter()->CounterName, std::string("Котельная-2"));

        // One poll-journal row and one task row for meter 6, so the delete's effect on each table
        // can be seen: the task row goes and the journal row stays.
        home_->Db().Execute("INSERT INTO CounterPrograms (CDate, CTime, CounterID, FileID, Readed) "
                            "VALUES ('2024-05-01', '10:00:00', 6, 2, '1')");
        home_->Db().Execute("INSERT INTO TaskCounter (CounterID, FileID, Readed) VALUES (6, 2, '1')");
        BoxWatcher boxes;
        // Answers Yes to every box, so the delete confirmation goes ahead.
        boxes.Answer = [](const QString&) { return QMessageBox::Yes; };
        main_->Action(TAction::acDeleteCounter)->trigger();
        QCOMPARE(boxes.Texts(), QStringList({"Вы желаете удалить счетчик «Котельная-2»?"}));
        // Afterwards only meter 5 is left in the grid, meter 6's value table is dropped, and meter
        // 5 becomes current.
        QCOMPARE(Column(list->DBGrid(), 0), QStringList({"5"}));
        QVERIFY(!home_->Db().TableExists(ValueTableName(6)));
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM TaskCounter WHERE CounterID = 6"), 0LL);
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM CounterPrograms WHERE CounterID = 6"), 1LL);
        QCOMPARE(list->CurrentCounter()->CounterID, 5);
    }

    void searchFindsFromTheStartOfTheFieldOnly() {
        home_->AddMeter(1, "Ромашка", 40, 312);
        home_->AddMeter(2, "Василек", 40, 1234);
        home_->AddMeter(3, "Лютик", 40, 5120);
        TCountersFrm* list = OpenList();
        QVERIFY(list);
        BoxWatcher boxes;
        QString field;
        int foundID = 0, afterNext = 0;
        QString cancelText;
        WhenOpen<TFindDlg>([&](TFindDlg* dlg) {
            // Searches "12" from the field's start in combo entry 3, expected to be "Заводской
            // номер". Of 312, 1234 and 5120, only 1234 starts with "12", so Find lands on meter 2.
            dlg->PatternEdit()->setText(QStringLiteral("12"));
            dlg->FieldComboBox()->setCurrentIndex(3);
            field = dlg->FieldComboBox()->currentText();
            dlg->MatchComboBox()->setCurrentIndex(TFindDlg::FieldStart);
            QTest::mouseClick(dlg->FindButton(), Qt::LeftButton);
            foundID = list->CurrentCounter()->CounterID;
            cancelText = dlg->CancelButton()->text();
            QTest::mouseClick(dlg->FindNextButton(), Qt::LeftButton);
            afterNext = list->CurrentCounter()->CounterID;
            dlg->reject();
        });
        // Ctrl+F on the grid opens the find dialog, and the lambda above runs inside it.
        QTest::keyClick(list->DBGrid(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(field, QStringLiteral("Заводской номер"));
        QCOMPARE(foundID, 2);
        // The cancel button's text is read after the first search has run.
        QCOMPARE(cancelText, QStringLiteral("Закрыть"));
        // Find Next finds nothing past meter 2, leaves meter 3 (the last row) current, and shows
        // the not-found box once.
        QCOMPARE(afterNext, 3);  // ran past the last record
        QCOMPARE(boxes.Texts(), QStringList({"Запись с такими параметрами не найдена"}));

        // Matches called directly. The last argument makes case count: "РОМ" matches "ромашка"
        // when it is false and not when it is true. AnyPart finds "маш" inside the name, and
        // WholeField refuses the prefix "Ромаш".
        QVERIFY(TFindDlg::Matches(QStringLiteral("ромашка"), QStringLiteral("РОМ"), TFindDlg::FieldStart, false));
        QVERIFY(!TFindDlg::Matches(QStringLiteral("ромашка"), QStringLiteral("РОМ"), TFindDlg::FieldStart, true));
        QVERIFY(TFindDlg::Matches(QStringLiteral("Ромашка"), QStringLiteral("маш"), TFindDlg::AnyPart, true));
        QVERIFY(!TFindDlg::Matches(QStringLiteral("Ромашка"), QStringLiteral("Ромаш"), TFindDlg::WholeField, false));
    }

    void pastingParametersIsRefusedForAnotherVersionOrTheSameMeter() {
        home_->AddMeter(1, "Источник", 40, 100);
        home_->AddMeter(2, "Другая версия", 36, 200);
        home_->AddMeter(3, "Приемник", 40, 300);
        // One stored setting of the source in a writable area.
        const int paramID = static_cast<int>(home_->Count(
            "SELECT MIN(Params.ParamID) FROM Params, Files WHERE Files.FileID = Params.FileID AND Files.ReadOnly = '0' "
            "AND Params.IsReadOnly = '0' AND Params.IsFileIndex = '0'"));
        QVERIFY(paramID > 0);
        // Stores one four-byte value for meter 1 at index 0. This gives the copy something to
        // carry, and meter 3's table something to count later.
        home_->Db()
            .Prepare("INSERT INTO " + ValueTableName(1) +
                     " (ParamID, ParamIndex, ChangeDateTime, DataValue) VALUES (:P, 0, '2024-01-01', :V)")
            .BindInt(":P", paramID)
            .BindBlob(":V", std::vector<std::uint8_t>{1, 0, 0, 0})
            .Execute();

        TCountersFrm* list = OpenList();
        QVERIFY(list);
        QVERIFY(list->LocateCounter(1));
        Idle();
        // With meter 1 current, copy is on. Paste stays off until Ctrl+C fills the buffer.
        QVERIFY(list->CopyBtn()->isEnabled());
        QVERIFY(!list->PasteBtn()->isEnabled());
        QTest::keyClick(list->DBGrid(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(list->CopyBuffer().CounterID, 1);
        Idle();
        QVERIFY(list->PasteBtn()->isEnabled());

        BoxWatcher boxes;  // questions get Yes, messages OK
        // Texts ending in '?' are answered Yes. Every other box gets NoButton, which the comment
        // above treats as OK.
        boxes.Answer = [](const QString& text) { return text.endsWith('?') ? QMessageBox::Yes : QMessageBox::NoButton; };
        // Each case names a target and the refusal expected after the confirm question. Meter 2
        // was added with 36 instead of 40 and is refused for its version; meter 1 is the copied
        // meter itself.
        const struct {
            int Target;
            const char* Refusal;
        } cases[] = {
            {2, "Версия счетчика, параметры которого скопированы в буфер, не совпадает с версией указанного счетчика!"},
            {1, "ID счетчика, параметры которого скопированы в буфер, и счетчика, для которого параметры будут "
                "применены, совпадают! Копирование параметров невозможно!"},
        };
        for (const auto& c : cases) {
            boxes.Boxes.clear();
            QVERIFY(list->LocateCounter(c.Target));
            // The box just closed can leave another window active. Making the main window active
            // again lets Ctrl+V reach the grid.
            QApplication::setActiveWindow(main_.get());  // back from the last box
            QTest::keyClick(list->DBGrid(), Qt::Key_V, Qt::ControlModifier);
            // Each case shows two boxes: the question first, then the refusal with a Critical
            // icon.
            QCOMPARE(boxes.Texts().size(), qsizetype(2));
            QVERIFY(boxes.Texts()[0].startsWith(QStringLiteral("Применить к счетчику ")));
            QCOMPARE(boxes.Texts()[1], QString::fromUtf8(c.Refusal));
            QCOMPARE(boxes.Boxes[1].Icon, QMessageBox::Critical);
        }
        // Waits for queued writes to finish before counting meter 3's rows, so zero means nothing
        // was written rather than nothing written yet.
        QVERIFY(WriteThread->WaitUntilEmpty(std::chrono::seconds(10)));
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM " + ValueTableName(3)), 0LL);

        boxes.Boxes.clear();
        QVERIFY(list->LocateCounter(3));
        // Paste to meter 3 through the button. It has the same third argument as meter 1, and it
        // is answered with a question and then success. Afterwards meter 3's table holds the one
        // copied value.
        list->PasteBtn()->trigger();
        QCOMPARE(boxes.Texts(),
                 QStringList({"Применить к счетчику Приемник (ID = 3) параметры, скопированные со счетчика Источник "
                              "(ID = 1)?",
                              "Копирование параметров успешно завершено!"}));
        QVERIFY(WriteThread->WaitUntilEmpty(std::chrono::seconds(10)));
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM " + ValueTableName(3)), 1LL);
    }

    void pollJournalListsTheSessionsOfTheMeter() {
        home_->AddMeter(4, "Гараж", 40, 4004);
        // Two journal rows for meter 4 with the same date and time, for files 2 and 5. Writed is
        // '0' in the first and '1' in the second, and both have Readed '1'.
        home_->Db().Execute(
            "INSERT INTO CounterPrograms (CDate, CTime, CounterID, FileID, Readed, Writed) VALUES "
            "('2024-05-01', '10:00:00', 4, 2, '1', '0'), ('2024-05-01', '10:00:00', 4, 5, '1', '1')");
        TCountersFrm* list = OpenList();
        QVERIFY(list);
        QVERIFY(list->LocateCounter(4));
        Idle();
        QVERIFY(Enabled(TAction::acCounterRegister));
        main_->Action(TAction::acCounterRegister)->trigger();
        Idle();
        // The journal window opened by the action becomes the active child.
        auto* journal = qobject_cast<TCounterRegisterFrm*>(main_->ActiveChild());
        QVERIFY(journal);
        QCOMPARE(journal->Title(), QStringLiteral("Журнал опроса счетчика : Гараж (зав. № 4004)"));
        QTableWidget* grid = journal->DBGrid();
        // One grid row per CounterPrograms row. The date is shown as dd.MM.yyyy, column 2 holds
        // "X" only where Writed is '1', and column 3 holds "X" for Readed.
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("01.05.2024"));
        QCOMPARE(grid->item(1, 2)->text(), QStringLiteral("X"));  // "Запись файла"
        QCOMPARE(grid->item(0, 2)->text(), QString());
        QCOMPARE(grid->item(0, 3)->text(), QStringLiteral("X"));  // "Чтение файла"
        // Meter commands need the meter list in front.
        Idle();
        // With the journal in front of the list, acSeance is off again.
        QVERIFY(!Enabled(TAction::acSeance));
    }

    // Two meters of one name each get their own journal window (it used to be found by
    // the name, so the second meter showed the first one's journal).
    void twoMetersOfOneNameHaveTheirOwnJournals() {
        home_->AddMeter(4, "Гараж", 40, 4004);
        home_->AddMeter(5, "Гараж", 40, 5005);
        home_->Db().Execute("INSERT INTO CounterPrograms (CDate, CTime, CounterID, FileID, Readed, Writed) VALUES "
                            "('2024-05-01', '10:00:00', 5, 2, '1', '0')");
        TCountersFrm* list = OpenList();
        QVERIFY(list);
        // Brings the list back to the front (the last journal took it), makes the meter current,
        // opens its journal and returns the active child. Returns null if the meter cannot be
        // located.
        auto open = [&](int id) {
            list->BringToFront();
            Idle();
            if (!list->LocateCounter(id)) return static_cast<TCounterRegisterFrm*>(nullptr);
            Idle();
            main_->Action(TAction::acCounterRegister)->trigger();
            Idle();
            return qobject_cast<TCounterRegisterFrm*>(main_->ActiveChild());
        };
        TCounterRegisterFrm* first = open(4);
        QVERIFY(first);
        TCounterRegisterFrm* second = open(5);
        QVERIFY(second);
        QVERIFY(first != second);
        QCOMPARE(second->Title(), QStringLiteral("Журнал опроса счетчика : Гараж (зав. № 5005)"));
        // Meter 4 has no journal rows and meter 5 has one, so each window was filled by id and not
        // by the shared name.
        QCOMPARE(first->DBGrid()->rowCount(), 0);
        QCOMPARE(second->DBGrid()->rowCount(), 1);
        // A second request for meter 4 returns the window already open instead of a new one.
        QCOMPARE(open(4), first);
    }

    void metersAddedElsewhereAppearWithinTheRefresh() {
        home_->AddMeter(10, "Насосная", 40, 1001);
        TCountersFrm* list = OpenList();
        QVERIFY(list);
        QVERIFY(list->LocateCounter(10));
        // Written straight to the database after the list loaded. QTRY waits up to 5000 ms for the
        // list's own refresh to show both rows.
        home_->AddMeter(9, "Склад", 40, 999);  // another workstation on the same database
        QTRY_COMPARE_WITH_TIMEOUT(list->Model()->rowCount(), 2, 5000);
        QCOMPARE(list->CurrentCounter()->CounterID, 10);  // the current meter stays current
    }

    void screenshotOfTheMeterList() {
        home_->AddMeter(101, "ТП-14, ввод 1", 40, 1204500);
        home_->AddMeter(102, "ТП-14, ввод 2", 40, 1204537);
        home_->AddMeter(215, "Школа №7, щитовая", 36, 1187402);
        home_->AddMeter(318, "Котельная, насосная станция", 44, 1302219);
        home_->AddMeter(420, "Магазин «Радуга»", 46, 1400017);
        TCountersFrm* list = OpenList();
        QVERIFY(list);
        // Meter 215 is made current so the screenshot shows a selected row in the middle of the
        // list.
        QVERIFY(list->LocateCounter(215));
        Idle(100);
        // No column cuts its title, and the navigator and command bar fit beside each other.
        const QFontMetrics fm = list->DBGrid()->horizontalHeader()->fontMetrics();
        // Every column except the last must be at least as wide as its title in the header font.
        for (int c = 0; c < list->Model()->columnCount() - 1; ++c) {
            const QString title = list->Model()->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(list->DBGrid()->columnWidth(c) >= fm.horizontalAdvance(title), qPrintable(title));
        }
        // The list must be wide enough for the navigator bar and the command bar side by side, at
        // their size hints.
        QVERIFY(list->width() >= list->NavigatorBar()->sizeHint().width() + list->CounterBar()->sizeHint().width());
        Screenshot(main_.get(), QStringLiteral("meter-list.png"));
    }
};

QTEST_MAIN(CountersTest)
#include "CountersTest.moc"
