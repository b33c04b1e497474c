// The meter parameter editor driven as a user would: a tab per settings area with
// three columns, Ctrl+R opening the edit dialog, keys an integer refuses, the range
// message keeping the dialog open, the stored value shown in the grid and its
// history, "Удалить" of a holiday date, and OK queueing the defaults.
#include "MeterTestSupport.h"

#include "editor/CounterParamDlg.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

using namespace guitest;

namespace {
int RowOf(QTableWidget* grid, const QString& name) {
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text() == name) return r;
    return -1;
}
int PageOf(QTabWidget* tabs, const QString& caption) {
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == caption) return i;
    return -1;
}
}  // namespace

class CounterParamTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MeterHome> home_;
    std::unique_ptr<TMainFrm> main_;

    TCounterParamDlg* Open(int row = 0) {
        main_->Action(TAction::acCounters)->trigger();
        Idle();
        TCountersFrm* list = main_->ActiveCountersFrm();
        if (!list) return nullptr;
        list->DBGrid()->selectRow(row);
        main_->Action(TAction::acCounterParams)->trigger();
        Idle();
        return qobject_cast<TCounterParamDlg*>(main_->ActiveChild());
    }

private slots:
    void init() {
        home_ = std::make_unique<MeterHome>();
        home_->AddMeter(1, "Норвел-9 №1", 36, 3636);
        main_ = std::make_unique<TMainFrm>();
        main_->show();
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        Idle();
    }
    void cleanup() {
        if (main_) main_->SetLoggedIn(false);
        main_.reset();
        home_.reset();
    }

    void editsAnIntegerWithItsLimitsAndKeys() {
        TCounterParamDlg* frm = Open();
        QVERIFY(frm);
        QCOMPARE(frm->Title(), QStringLiteral("Норвел-9 №1 - Параметры счетчика"));
        QTabWidget* tabs = frm->PageControl();
        const int page = PageOf(tabs, QStringLiteral("Параметры (1 группа)"));
        QVERIFY(page >= 0);
        QVERIFY(PageOf(tabs, QStringLiteral("График нагрузки")) < 0);  // profile areas have no page
        tabs->setCurrentIndex(page);
        QTableWidget* grid = frm->Grid(page);
        QCOMPARE(grid->columnCount(), 3);
        QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Тип"));
        const int row = RowOf(grid, QStringLiteral("Число коррекций в день абонентом"));
        QVERIFY(row >= 0);
        QCOMPARE(grid->item(row, 1)->text(), QStringLiteral("Целый"));
        grid->setCurrentCell(row, 0);
        // A second command brings the same window forward.
        main_->Action(TAction::acCounters)->trigger();
        Idle();
        main_->ActiveCountersFrm()->DBGrid()->selectRow(0);
        main_->Action(TAction::acCounterParams)->trigger();
        Idle();
        QCOMPARE(main_->ActiveChild(), frm);
        Idle();
        Screenshot(frm, "CounterParamDlg.png");

        BoxWatcher boxes;
        bool seen = false;
        QString typed;
        bool stayedOpen = false;
        WhenOpen<TEditParamDlg>(
            [&](TEditParamDlg* dlg) {
                QLineEdit* edit = dlg->Edit();
                edit->clear();
                TypeText(edit, QStringLiteral("12a"));
                typed = edit->text();
                edit->selectAll();
                TypeText(edit, QStringLiteral("300"));
                Screenshot(dlg, "EditParamDlg.png");
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
                stayedOpen = dlg->isVisible();
                edit->selectAll();
                TypeText(edit, QStringLiteral("200"));
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            },
            &seen);
        QTest::keyClick(grid, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(seen);
        QCOMPARE(typed, QStringLiteral("12"));
        QVERIFY(stayedOpen);
        QCOMPARE(boxes.Texts(), QStringList({"Значение параметра может быть в пределах от 0 до 255!"}));
        QCOMPARE(grid->item(row, 2)->text(), QStringLiteral("200"));

        // The history shows the stored value, and the editor starts from it.
        seen = false;
        QString start;
        int historyRows = 0;
        WhenOpen<TEditParamDlg>(
            [&](TEditParamDlg* dlg) {
                start = dlg->Edit()->text();
                historyRows = dlg->StringGrid()->rowCount();
                dlg->reject();
            },
            &seen);
        QTest::mouseClick(frm->EditBtn(), Qt::LeftButton);
        QVERIFY(seen);
        QCOMPARE(start, QStringLiteral("200"));
        QCOMPARE(historyRows, 1);
    }

    void holidayDeleteAndDefaultsOnOK() {
        TCounterParamDlg* frm = Open();
        QVERIFY(frm);
        QTabWidget* tabs = frm->PageControl();
        const int page = PageOf(tabs, QStringLiteral("Праздники"));
        QVERIFY(page >= 0);
        tabs->setCurrentIndex(page);
        QTableWidget* grid = frm->Grid(page);
        QCOMPARE(grid->item(2, 0)->text(), QStringLiteral("Праздник (День и месяц) 3"));
        grid->setCurrentCell(2, 0);
        bool seen = false, deleteShown = false;
        WhenOpen<TEditParamDlg>(
            [&](TEditParamDlg* dlg) {
                deleteShown = dlg->DeleteBtn()->isVisible() && !dlg->Edit()->isVisible() && dlg->DateTimeEdit()->isVisible();
                dlg->DateTimeEdit()->setDate(QDate(2024, 3, 8));
                Screenshot(dlg, "EditParamDlgHoliday.png");
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            },
            &seen);
        QTest::mouseClick(frm->EditBtn(), Qt::LeftButton);
        QVERIFY(seen && deleteShown);
        QCOMPARE(grid->item(2, 2)->text(), QStringLiteral("8 марта"));
        WhenOpen<TEditParamDlg>([&](TEditParamDlg* dlg) { QTest::mouseClick(dlg->DeleteBtn(), Qt::LeftButton); });
        QTest::mouseClick(frm->EditBtn(), Qt::LeftButton);
        QCOMPARE(grid->item(2, 2)->text(), QString());

        // OK: one default per writable parameter that has no stored value yet.
        int writable = 0;
        for (const auto& p : frm->Editor().Pages)
            for (const auto& param : p.File->Params) writable += !param.IsReadOnly && !param.Marked;
        const long long before = home_->Count("SELECT COUNT(*) FROM ParamValues1");
        QCOMPARE(before, 1LL);
        QTest::mouseClick(frm->OKBtn(), Qt::LeftButton);
        QVERIFY(WriteThread->WaitUntilEmpty());
        Idle();
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM ParamValues1"), before + writable);
        QVERIFY(!main_->ActiveChild() || !qobject_cast<TCounterParamDlg*>(main_->ActiveChild()));
    }

    // A tariff schedule with a gap: the box names the page, season and zone pair, the
    // question answered No keeps the window, Yes saves and closes it.
    void timeZoneCheckAsksBeforeSaving() {
        home_->AddMeter(2, "Норвел-9 №2", 30, 3030);
        {
            editor::TCounterParamEditor ed;
            ed.SetCounter(home_->Db(), TCounterStat(2, "Норвел-9 №2", 3030, 229, 30));
            const auto at = ed.Find(1227, 0);
            QVERIFY(at);
            TCounterParam& start = *ed.ParamAt(at->first, at->second);
            QVERIFY(!editor::SetEditedValue(start, "8:00"));
            QVERIFY(!editor::StoreEditedValue(home_->module->FilePath(), 2, start));
        }
        TCounterParamDlg* frm = Open(1);
        QVERIFY(frm);
        QCOMPARE(frm->Title(), QStringLiteral("Норвел-9 №2 - Параметры счетчика"));
        frm->PageControl()->setCurrentIndex(0);
        BoxWatcher boxes;
        boxes.Answer = [](const QString& text) {
            return text.endsWith(QLatin1Char('?')) ? QMessageBox::No : QMessageBox::Ok;
        };
        QTest::mouseClick(frm->OKBtn(), Qt::LeftButton);
        Idle();
        QCOMPARE(boxes.Texts(), QStringList({"Закладка: Временные зоны рабочих дней\nСезон: 1 временная зона: 0/1",
                                             "Ошибка при вводе временных зон. Все равно продолжить сохранение?"}));
        QCOMPARE(boxes.Boxes[0].Title, QStringLiteral("Ошибка ввода временных зон"));
        QCOMPARE(main_->ActiveChild(), frm);
        QCOMPARE(frm->PageControl()->tabText(frm->PageControl()->currentIndex()), QStringLiteral("Временные зоны рабочих дней"));
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM ParamValues2"), 1LL);

        boxes.Answer = [](const QString& text) {
            return text.endsWith(QLatin1Char('?')) ? QMessageBox::Yes : QMessageBox::Ok;
        };
        QTest::mouseClick(frm->OKBtn(), Qt::LeftButton);
        QVERIFY(WriteThread->WaitUntilEmpty());
        Idle();
        QVERIFY(home_->Count("SELECT COUNT(*) FROM ParamValues2") > 100);
        QVERIFY(!qobject_cast<TCounterParamDlg*>(main_->ActiveChild()));
    }
};

QTEST_MAIN(CounterParamTest)
#include "CounterParamTest.moc"
