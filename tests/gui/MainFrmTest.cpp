// The main window driven as a user would: login rights, the meter list gates, tabs,
// status bar, window commands, logout and closing.
#include "GuiTestSupport.h"

#include "link/ComPort.h"
#include "shell/AboutDlg.h"
#include "shell/Globals.h"
#include "shell/Icons.h"
#include "shell/JobContext.h"
#include "shell/MdiPlacement.h"
#include "shell/Translations.h"
#include "support/TempHome.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QTranslator>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <memory>

using namespace guitest;

namespace {

// Supervisor carries every right from 1 to 12 and GroupFour only right 12. The gate tests below
// compare against these two sets.
TGateUser Supervisor() { return TGateUser::WithRights(1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); }
TGateUser GroupFour() { return TGateUser::WithRights(9, 4, {12}); }

// The commands of the meter list that need rows and a reading or statistics right.
const TAction kMeterJobs[] = {
    TAction::acTaskCounterFile, TAction::acSeance,         TAction::acGetPower,       TAction::acGetMomentPower,
    TAction::acGetOnlyPower,    TAction::acGetOnlyVoltage, TAction::acGetOnlyCurrent, TAction::acGetOnlyEnergy,
    TAction::acGetOnlyEnergy_1, TAction::acGetEnergyByMin, TAction::acVector};
// The commands that change the meter: rows and the right to change meter parameters.
const TAction kMeterWrites[] = {
    TAction::acInitSeance,  TAction::acOffContactor,   TAction::acRelaxContactor, TAction::acSetCard,
    TAction::acOnOptoPort,  TAction::acOffOptoPort,    TAction::acOnChannel1,     TAction::acOffChannel1,
    TAction::acOnChannel2,  TAction::acOffChannel2,    TAction::acManageChannels, TAction::acWritePasswords,
    TAction::acSetCurrency, TAction::acSetCorrectlyRange};

// A child window that asks for more room than any screen has.
class BigFrm : public TTabForm {
public:
    // The size is set before ShowChild, so placing the window sees a request larger than the area.
    // The cascade test expects such a window to be fitted to the area.
    explicit BigFrm(TMainFrm* main) : TTabForm(main) {
        SetTitle(QStringLiteral("Большое окно"));
        resize(2400, 1600);
        ShowChild();
    }
};

// A separator becomes "-", a submenu its visible text and any other action its object name. The
// session menu then reads as acBeginSeance, acEndSeance, "-" and so on.
QStringList ActionNames(const QList<QAction*>& actions) {
    QStringList names;
    for (QAction* a : actions) names << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? a->text() : a->objectName());
    return names;
}

}  // namespace

class MainFrmTest : public QObject {
    Q_OBJECT

private:
    // One temporary home serves all slots, while the main window is rebuilt for every test in
    // init.
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<TMainFrm> main_;
    bool Enabled(TAction a) const { return main_->Action(a)->isEnabled(); }

private slots:
    void initTestCase() {
        home_ = std::make_unique<TempHome>();
        // The home is published in the environment before any main window exists, so each window
        // created later uses it.
        qputenv("OLMAR_HOME", QByteArray::fromStdString(home_->Dir()));
    }

    void init() {
        // The keyboard test switches administrator mode on, and this reset keeps that from
        // reaching other tests.
        AdministratorMode = false;
        main_ = std::make_unique<TMainFrm>();
        main_->show();
        Idle();
    }

    void cleanup() {
        // The session is dropped directly, without a question box, so that tearing down the window
        // cannot block on one.
        if (main_ && main_->LoggedIn()) main_->SetLoggedIn(false);
        main_.reset();
    }

    // Every command of the rights table must exist once as an action, with the table's caption and
    // an icon. Tooltips, status tips and shortcuts of a few commands are checked too.
    void actionsCarryTheirTableNamesCaptionsAndShortcuts() {
        // The exchange trace and the import of an old folder are commands outside the
        // table of rights (the trace is open to all, the import to the built-in
        // administrator only); every other command is the table's, once.
        qsizetype tableActions = 0;
        // The pattern picks actions by object name. Excluding the two outside commands, the count
        // must equal kActionCount, so a duplicate or a missing action changes it.
        for (QAction* a : main_->findChildren<QAction*>(QRegularExpression("^ac")))
            tableActions += a->objectName() != "acTrace" && a->objectName() != "acImportParadox";
        QCOMPARE(tableActions, qsizetype(kActionCount));
        for (const TActionInfo& row : ActionTable()) {
            auto* action = main_->findChild<QAction*>(QString::fromUtf8(row.Name.data(), row.Name.size()));
            QVERIFY2(action, row.Name.data());
            QCOMPARE(action->text(), QString::fromUtf8(row.Caption.data(), row.Caption.size()));
            QVERIFY2(!action->icon().isNull(), row.Name.data());
        }
        QCOMPARE(main_->Action(TAction::acBeginSeance)->toolTip(), QStringLiteral("Начало сеанса"));
        QCOMPARE(main_->Action(TAction::acBeginSeance)->statusTip(), QStringLiteral("Начало сеанса работы с программой"));
        QCOMPARE(main_->Action(TAction::acAddCounter)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));
        QCOMPARE(main_->Action(TAction::acDeleteCounter)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
        QVERIFY(main_->Action(TAction::acEditCounter)->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Return)));
        QCOMPARE(main_->Action(TAction::acExit)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
        QCOMPARE(main_->Action(TAction::acEndSeance)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F2));
    }

    // Checks the menu bar titles, the entries of several menus in order, the toolbar and the
    // counter operations list by object name.
    void menusAndBarsHoldTheirCommandsInOrder() {
        QStringList titles;
        for (QAction* a : main_->menuBar()->actions()) titles << a->text();
        QCOMPARE(titles, QStringList({"Сеанс", "Администрирование", "Счетчики", "Оптопорт (ЛОК)", "Установки", "Окна",
                                      "Справка"}));
        auto* seance = main_->findChild<QMenu*>("SeanceMenu");
        QVERIFY(seance);
        QCOMPARE(ActionNames(seance->actions()),
                 QStringList({"acBeginSeance", "acEndSeance", "-", "acExportToExcel", "acPrint", "-", "acExit"}));
        auto* counters = main_->findChild<QMenu*>("CountersMenu");
        QVERIFY(counters);
        const QStringList names = ActionNames(counters->actions());
        // Entries 15 to 17 of the counters menu are submenus, so ActionNames gives their visible
        // titles.
        QCOMPARE(names.mid(15, 3), QStringList({"Измерения", "Контактор и каналы", "Оптопорт"}));
        QCOMPARE(names.last(), QStringLiteral("acExportToVetrel"));
        // Only the size of the measurements menu is fixed here: 9 entries, separators included.
        QCOMPARE(ActionNames(main_->findChild<QMenu*>("MeasurementsMenu")->actions()).size(), 9);
        QCOMPARE(ActionNames(main_->findChild<QMenu*>("HelpMenu")->actions()),
                 QStringList({"acHelp", "-", "acCheckUpdates", "-", "acAbout"}));
        auto* bar = main_->findChild<QToolBar*>("ToolBar");
        QVERIFY(bar);
        QCOMPARE(ActionNames(bar->actions()), QStringList({"acBeginSeance", "-", "acCounters", "-", "acSetup", "acExit"}));
        QCOMPARE(ActionNames(main_->CounterOperations()->actions()),
                 QStringList({"acAddCounter", "acEditCounter", "acDeleteCounter", "-", "acCounterParams", "acStat",
                              "acPower", "-", "acTaskCounterFile", "acSeance"}));
    }

    // Before login only the session start and the commands open to all work. Meter, administration
    // and setup commands are all off.
    void beforeLoginOnlyTheSessionStartAndTheAlwaysOnCommandsWork() {
        QVERIFY(Enabled(TAction::acBeginSeance));
        for (TAction a : {TAction::acExit, TAction::acCascade, TAction::acAbout, TAction::acHelp, TAction::acCheckUpdates})
            QVERIFY(Enabled(a));
        for (TAction a : kMeterWrites) QVERIFY2(!Enabled(a), ActionInfo(a).Name.data());
        for (TAction a : {TAction::acEndSeance, TAction::acUsers, TAction::acCounters, TAction::acGetZNumber,
                          TAction::acGetCounterDateTime, TAction::acParametrization, TAction::acOnOptoPort})
            QVERIFY2(!Enabled(a), ActionInfo(a).Name.data());
    }

    // SetLoggedIn sets the rights without the dialog, and the session text is set separately
    // because SetLoggedIn does not supply it here.
    void supervisorLoginEnablesUsersAndGroups() {
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        main_->SetSessionText(QStringLiteral("Сеанс открыт (Supervisor-Иванов И.И.)"));
        Idle();
        QVERIFY(main_->LoggedIn());
        QVERIFY(Enabled(TAction::acUsers));
        QVERIFY(Enabled(TAction::acUserGroups));
        QVERIFY(Enabled(TAction::acResetRegister));
        QVERIFY(Enabled(TAction::acVersions));
        QVERIFY(!Enabled(TAction::acFiles));  // the built-in administrator's only
        QVERIFY(!Enabled(TAction::acBeginSeance));
        QVERIFY(Enabled(TAction::acEndSeance));
        QVERIFY(Enabled(TAction::acCounters));

        // A tidy picture: the meter list with a few meters and a second window.
        auto* other = new FakeListFrm(main_.get(), QStringLiteral("Журнал пользователей"), TChildKind::Other, 3);
        other->SubWindow()->move(300, 160);
        auto* list = new FakeListFrm(main_.get(), QStringLiteral("Счетчики"), TChildKind::Counters, 4);
        list->SubWindow()->move(20, 20);
        // The list is brought to the front so the meter commands follow it rather than the other
        // window.
        list->BringToFront();
        main_->resize(1280, 800);
        Idle();
        QVERIFY(Enabled(TAction::acSeance));
        QVERIFY(Enabled(TAction::acAddCounter));
        Screenshot(main_.get(), QStringLiteral("main-after-login.png"));
    }

    // With only right 12, the meter jobs need the meter list in front, and nothing that changes a
    // meter or the registry is ever on. The commands follow whichever window is active.
    void groupFourSeesMeterCommandsOnlyWhereRight12Allows() {
        main_->SetLoggedIn(true, GroupFour(), QStringLiteral("Петров"));
        Idle();
        QVERIFY(!Enabled(TAction::acUsers));
        QVERIFY(!Enabled(TAction::acUserGroups));
        QVERIFY(!Enabled(TAction::acVersions));
        QVERIFY(!Enabled(TAction::acDefaultParams));

        auto* list = new FakeListFrm(main_.get(), QStringLiteral("Счетчики"), TChildKind::Counters, 3);
        Idle();
        for (TAction a : kMeterJobs) QVERIFY2(Enabled(a), ActionInfo(a).Name.data());
        // He only reads: nothing that changes the meter.
        for (TAction a : kMeterWrites) QVERIFY2(!Enabled(a), ActionInfo(a).Name.data());
        for (TAction a : {TAction::acAddCounter, TAction::acEditCounter, TAction::acDeleteCounter,
                          TAction::acCounterRegister})
            QVERIFY2(!Enabled(a), ActionInfo(a).Name.data());
        // The reader also cannot copy rows from the list.
        QVERIFY(!list->copyEnabled);

        // Another window in front: the meter commands go off again.
        new FakeListFrm(main_.get(), QStringLiteral("Отчет"), TChildKind::Statistics, 2);
        Idle();
        for (TAction a : kMeterJobs) QVERIFY2(!Enabled(a), ActionInfo(a).Name.data());
        // The statistics window in front enables export to Excel, which goes off again once the
        // meter list is back.
        QVERIFY(Enabled(TAction::acExportToExcel));
        list->BringToFront();
        Idle();
        QVERIFY(Enabled(TAction::acSeance));
        QVERIFY(!Enabled(TAction::acExportToExcel));
    }

    // Logged in with every right but no child window, every meter command stays off, because they
    // all depend on an active meter list.
    void withoutAChildTheMeterCommandsStayOff() {
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        Idle();
        for (TAction a : kMeterJobs) QVERIFY2(!Enabled(a), ActionInfo(a).Name.data());
        for (TAction a : {TAction::acAddCounter, TAction::acGetZNumber, TAction::acGetCounterDateTime,
                          TAction::acStat, TAction::acWritePasswords})
            QVERIFY2(!Enabled(a), ActionInfo(a).Name.data());
        for (TAction a : kMeterWrites) QVERIFY2(!Enabled(a), ActionInfo(a).Name.data());
    }

    // An empty meter list enables only commands that need no selected row. Adding a row enables
    // the rest on the next idle cycle, without any signal from the test.
    void anEmptyMeterListEnablesOnlyTheRowlessCommands() {
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        auto* list = new FakeListFrm(main_.get(), QStringLiteral("Счетчики"), TChildKind::Counters, 0);
        Idle();
        for (TAction a : kMeterJobs) QVERIFY2(!Enabled(a), ActionInfo(a).Name.data());
        QVERIFY(!Enabled(TAction::acEditCounter));
        QVERIFY(Enabled(TAction::acGetZNumber));
        QVERIFY(Enabled(TAction::acGetCounterDateTime));
        QVERIFY(Enabled(TAction::acAddCounter));
        // A meter added to the list enables them at the next idle cycle.
        list->Table()->setRowCount(1);
        Idle();
        QVERIFY(Enabled(TAction::acSeance));
        QVERIFY(Enabled(TAction::acEditCounter));
        for (TAction a : kMeterWrites) QVERIFY2(Enabled(a), ActionInfo(a).Name.data());
        QVERIFY(list->copyEnabled);
    }

    // The queue count shows in the second panel while the meter list is active, and statistics
    // stay off until it is 0. Another window in front brings back the session text.
    void statusPanelCountsTheWritersQueueWhileTheMeterListIsActive() {
        std::size_t pending = 7;
        // The lambda reads the local by reference, so changing pending later is seen without
        // setting the callback again.
        main_->PendingRecords = [&] { return pending; };
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        main_->SetSessionText(QStringLiteral("Сеанс открыт (Supervisor-)"));
        auto* list = new FakeListFrm(main_.get(), QStringLiteral("Счетчики"), TChildKind::Counters, 2);
        Idle();
        QCOMPARE(main_->StatusPanel(1)->text(), QStringLiteral("Осталось несохраненных записей: 7"));
        // With 7 records queued the statistics command is off, and it comes on once the queue is
        // empty.
        QVERIFY(!Enabled(TAction::acStat));  // reports wait for the writer
        pending = 0;
        Idle(300);  // nothing else happens: the cycle's own timer moves the count
        QCOMPARE(main_->StatusPanel(1)->text(), QStringLiteral("Осталось несохраненных записей: 0"));
        QVERIFY(Enabled(TAction::acStat));
        new FakeListFrm(main_.get(), QStringLiteral("Отчет"), TChildKind::Statistics, 1);
        Idle();
        QCOMPARE(main_->StatusPanel(1)->text(), QStringLiteral("Сеанс открыт (Supervisor-)"));
        list->BringToFront();
        Idle();
        QVERIFY(main_->StatusPanel(1)->text().startsWith(QStringLiteral("Осталось")));
        // The callback refers to a local that ends with this slot, so it is cleared before the
        // slot returns.
        main_->PendingRecords = nullptr;
    }

    // Each of the four panels takes a quarter of the status bar, within 8 pixels, at two window
    // widths. A 1000-pixel bar gives 250, so each box must be 242 to 258. Action hints appear in
    // the first panel.
    void statusBarHasFourQuarterPanelsAndShowsHints() {
        for (int width : {1000, 700}) {
            main_->resize(width, 600);
            Idle();
            const int quarter = main_->statusBar()->width() / 4;
            // The second panel's label sits inside a box, so its parent is measured instead of the
            // label.
            QWidget* boxes[] = {main_->StatusPanel(0), main_->StatusPanel(1)->parentWidget(), main_->StatusPanel(2),
                                main_->StatusPanel(3)};
            for (QWidget* box : boxes) QVERIFY2(qAbs(box->width() - quarter) <= 8, qPrintable(QString::number(box->width())));
        }
        QVERIFY(!main_->StatusPanel(3)->text().isEmpty());
        // Showing an action's status text puts its statusTip into panel 0.
        main_->Action(TAction::acBeginSeance)->showStatusText(main_.get());
        QCOMPARE(main_->StatusPanel(0)->text(), QStringLiteral("Начало сеанса работы с программой"));
        main_->Action(TAction::acExit)->showStatusText(main_.get());
        QCOMPARE(main_->StatusPanel(0)->text(), QStringLiteral("Выход"));
    }

    // Tab captions keep up to eight characters and cut longer titles to eight plus "...", while
    // the tooltip and window title keep the full text. "Параметры" has 9 letters and becomes
    // "Параметр...".
    void tabsShowEightCharactersAndTheFullTitleAsHint() {
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        struct Case {
            QString title, tab;
        } cases[] = {
            {QStringLiteral("Параметры"), QStringLiteral("Параметр...")},  // nine characters
            {QStringLiteral("Счетчики"), QStringLiteral("Счетчики")},      // eight stay whole
            {QStringLiteral("Журнал пользователя Supervisor"), QStringLiteral("Журнал п...")},
        };
        for (const Case& c : cases) {
            auto* form = new FakeListFrm(main_.get(), c.title, TChildKind::Other, 1);
            const int index = form->TabIndex();
            QVERIFY(index >= 0);
            QCOMPARE(main_->PageControl()->tabText(index), c.tab);
            QCOMPARE(main_->PageControl()->tabToolTip(index), c.title);
            QCOMPARE(form->SubWindow()->windowTitle(), c.title);
        }
        QCOMPARE(main_->PageControl()->count(), 3);
    }

    // The current tab follows the active window and a tab click activates its window. A right
    // click opens the window menu for that tab, whose commands minimise, restore and close the
    // window.
    void tabsFollowTheActiveWindowAndOfferTheirMenu() {
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        auto* first = new FakeListFrm(main_.get(), QStringLiteral("Первое окно"), TChildKind::Other, 1);
        auto* second = new FakeListFrm(main_.get(), QStringLiteral("Второе окно"), TChildKind::Counters, 1);
        Idle();
        QCOMPARE(main_->ActiveChild(), second);
        QCOMPARE(main_->PageControl()->currentIndex(), second->TabIndex());

        // A click on a tab brings its window to the front.
        QTest::mouseClick(main_->PageControl(), Qt::LeftButton, {},
                          main_->PageControl()->tabRect(first->TabIndex()).center());
        Idle();
        QCOMPARE(main_->ActiveChild(), first);
        // Activating a window selects its tab.
        second->BringToFront();
        Idle();
        QCOMPARE(main_->PageControl()->currentIndex(), second->TabIndex());

        // The right button opens the window menu over the tab it was released on.
        QTest::mouseClick(main_->PageControl(), Qt::RightButton, {},
                          main_->PageControl()->tabRect(first->TabIndex()).center());
        Idle();
        QMenu* menu = main_->SysPopupMenu();
        QVERIFY(menu->isVisible());
        QCOMPARE(main_->ActiveChild(), first);
        QAction* restore = nullptr;
        QAction* minimize = nullptr;
        QAction* close = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->objectName() == "RestoreWinItem") restore = a;
            if (a->objectName() == "MinimizeWinItem") minimize = a;
            if (a->objectName() == "CloseWinItem") close = a;
        }
        QVERIFY(restore && minimize && close);
        QCOMPARE(restore->text(), QStringLiteral("&Восстановить"));
        QCOMPARE(close->text(), QStringLiteral("&Закрыть"));
        QVERIFY(!restore->isEnabled());  // a normal window has nothing to restore
        QVERIFY(minimize->isEnabled());
        QVERIFY(close->isEnabled());
        QCOMPARE(menu->defaultAction(), close);
        menu->hide();

        minimize->trigger();
        Idle();
        QVERIFY(first->SubWindow()->isMinimized());
        // The menu is hidden, so aboutToShow is emitted by hand to make it refresh which entries
        // are enabled.
        emit menu->aboutToShow();
        QVERIFY(restore->isEnabled());
        QVERIFY(!minimize->isEnabled());
        restore->trigger();
        Idle();
        QVERIFY(!first->SubWindow()->isMinimized());

        // The guarded pointer turns null when the form is destroyed, proving close deletes the
        // window rather than hiding it.
        QPointer<FakeListFrm> gone(first);
        close->trigger();
        QVERIFY(gone.isNull());
        QCOMPARE(main_->PageControl()->count(), 1);
        QCOMPARE(main_->Children().size(), qsizetype(1));
    }

    // Tiling, cascading, activating by class and title, and closing all are checked on two plain
    // windows.
    void windowCommandsArrangeAndCloseTheChildren() {
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        main_->resize(1000, 700);
        auto* a = new FakeListFrm(main_.get(), QStringLiteral("Окно А"), TChildKind::Other, 1);
        auto* b = new FakeListFrm(main_.get(), QStringLiteral("Окно Б"), TChildKind::Other, 1);
        Idle();
        const QRect area = main_->MdiArea()->viewport()->rect();

        // Horizontal tiling gives each window the full viewport width, stacked at different
        // heights.
        main_->Action(TAction::acTileHor)->trigger();
        QCOMPARE(a->SubWindow()->width(), area.width());
        QCOMPARE(b->SubWindow()->width(), area.width());
        QVERIFY(a->SubWindow()->y() != b->SubWindow()->y());

        main_->Action(TAction::acTileVert)->trigger();
        QCOMPARE(a->SubWindow()->height(), area.height());
        QVERIFY(a->SubWindow()->x() != b->SubWindow()->x());

        main_->Action(TAction::acCascade)->trigger();
        QVERIFY(a->SubWindow()->pos() != b->SubWindow()->pos());

        // The class name carries its namespace. With a title only the matching window is
        // activated, and with no title any window of that class counts.
        QVERIFY(main_->ActivateChild("guitest::FakeListFrm", QStringLiteral("Окно А")));
        QCOMPARE(main_->ActiveChild(), a);
        QVERIFY(!main_->ActivateChild("guitest::FakeListFrm", QStringLiteral("Окно В")));
        QVERIFY(main_->ActivateChild("guitest::FakeListFrm"));

        main_->Action(TAction::acCloseAll)->trigger();
        QVERIFY(main_->Children().isEmpty());
        QCOMPARE(main_->PageControl()->count(), 0);
    }

    // Twelve windows, one of them larger than the area, must all open inside the viewport, spread
    // over at least 8 corners and without scroll bars. Cascading keeps every size, and shrinking
    // the main window moves them all back inside.
    void newWindowsOpenInsideTheAreaAndCascadeKeepsTheirSizes() {
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        main_->resize(1000, 700);
        Idle();
        QMdiArea* mdi = main_->MdiArea();
        // More windows than fit one cascade, and one larger than the area.
        QList<TTabForm*> forms;
        for (int i = 0; i < 11; ++i)
            forms << new FakeListFrm(main_.get(), QStringLiteral("Окно %1").arg(i + 1), TChildKind::Other, 3);
        Idle();
        Screenshot(main_.get(), QStringLiteral("mdi-new-windows.png"));
        forms << new BigFrm(main_.get());
        Idle();
        const QRect area = mdi->viewport()->rect();
        QList<QPoint> corners;
        for (TTabForm* form : forms) {
            const QRect r = form->SubWindow()->geometry();
            QVERIFY2(area.contains(r), qPrintable(QStringLiteral("%1: %2,%3 %4x%5 outside %6x%7")
                                                      .arg(form->Title()).arg(r.x()).arg(r.y()).arg(r.width())
                                                      .arg(r.height()).arg(area.width()).arg(area.height())));
            // Only distinct top-left corners are counted, so windows piled on one spot count once.
            if (!corners.contains(r.topLeft())) corners << r.topLeft();
        }
        QVERIFY(!mdi->horizontalScrollBar()->isVisible());
        QVERIFY(!mdi->verticalScrollBar()->isVisible());
        // The size they asked for, grown to a useful one; the big one fills the area.
        QCOMPARE(forms[0]->SubWindow()->width(), 560 + forms[0]->SubWindow()->width() - forms[0]->width());
        QVERIFY(forms[0]->SubWindow()->height() >= mdiplace::kUsefulSize.height());
        QCOMPARE(forms.last()->SubWindow()->size(), area.size());
        // Spread over the cascade's steps, not piled on one corner.
        QVERIFY2(corners.size() >= 8, qPrintable(QString::number(corners.size())));

        // Cascade keeps every window's size and every window inside.
        forms.last()->SubWindow()->resize(700, 450);
        forms[2]->SubWindow()->resize(820, 380);
        QList<QSize> before;
        for (TTabForm* form : forms) before << form->SubWindow()->size();
        main_->Action(TAction::acCascade)->trigger();
        Idle();
        QList<QPoint> cascaded;
        for (qsizetype i = 0; i < forms.size(); ++i) {
            QCOMPARE(forms[i]->SubWindow()->size(), before[i]);
            QVERIFY(area.contains(forms[i]->SubWindow()->geometry()));
            if (!cascaded.contains(forms[i]->SubWindow()->pos())) cascaded << forms[i]->SubWindow()->pos();
        }
        QVERIFY(cascaded.size() >= 8);
        QVERIFY(!mdi->horizontalScrollBar()->isVisible());
        QVERIFY(!mdi->verticalScrollBar()->isVisible());
        // The active window stays in front.
        QCOMPARE(mdi->subWindowList(QMdiArea::StackingOrder).last(), mdi->activeSubWindow());
        Screenshot(main_.get(), QStringLiteral("mdi-cascade.png"));

        // The main window made smaller: the windows move back inside.
        main_->resize(820, 560);
        // The pause lets the area react to the resize before the new viewport is measured.
        Idle(100);
        const QRect smaller = mdi->viewport()->rect();
        QVERIFY(smaller.height() < area.height());
        for (TTabForm* form : forms) QVERIFY(smaller.contains(form->SubWindow()->geometry()));
        QVERIFY(!mdi->verticalScrollBar()->isVisible());
    }

    // With the Russian translations installed, the non-native file dialog and the calendar show
    // Russian labels, month names and a week starting on Monday. The default locale is restored
    // afterwards.
    void qtDialogsAndTheCalendarSpeakRussian() {
        const QLocale previous;
        QTranslator* translator = InstallRussianTranslations();
        QVERIFY(translator);

        // A file matching the filter is placed in the folder the dialog opens on, so the listing
        // and the screenshot are not empty.
        home_->Write("Статистика 40312.xlsx", "PK");
        QFileDialog files(main_.get(), QStringLiteral("Сохранить отчет"), QString::fromStdString(home_->Dir()));
        // Only the non-native dialog is built from Qt widgets, which the button box and label
        // checks rely on.
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptSave);
        files.setNameFilter(QStringLiteral("Книга Excel (*.xlsx)"));
        files.show();
        Idle(100);
        auto* buttons = files.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
        QCOMPARE(files.labelText(QFileDialog::Accept), QStringLiteral("Сохранить"));
        QCOMPARE(files.labelText(QFileDialog::LookIn), QStringLiteral("Перейти к:"));
        QCOMPARE(files.labelText(QFileDialog::FileName), QStringLiteral("&Имя файла:"));
        Screenshot(&files, QStringLiteral("file-dialog-ru.png"));
        files.close();

        QCalendarWidget calendar;
        calendar.setSelectedDate(QDate(2026, 12, 12));
        calendar.show();
        Idle(50);
        // This object name is the calendar's own month button. Its text is compared with Russian
        // locale's standalone name for December.
        auto* month = calendar.findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        QVERIFY(month);
        QCOMPARE(month->text(), QLocale(QLocale::Russian).standaloneMonthName(12));
        QCOMPARE(calendar.firstDayOfWeek(), Qt::Monday);
        Screenshot(&calendar, QStringLiteral("calendar-ru.png"));

        QCoreApplication::removeTranslator(translator);
        delete translator;
        QLocale::setDefault(previous);
    }

    // Even after the process locale is set to Russian, installing the translations must leave
    // C-library number formatting and parsing with a full stop.
    void numbersKeepTheFullStopOnARussianDesktop() {
        // What the application object does on a Russian desktop.
        if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) QSKIP("no ru_RU.UTF-8 locale on this machine");
        const QLocale previous;
        QTranslator* translator = InstallRussianTranslations();
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", 1.5);
        const double parsed = std::strtod("2.25", nullptr);
        QCoreApplication::removeTranslator(translator);
        delete translator;
        QLocale::setDefault(previous);
        // Both locales are restored before comparing, because a failed QCOMPARE returns at once
        // and would otherwise leave the Russian C locale for later tests.
        std::setlocale(LC_ALL, "C");
        QCOMPARE(QString::fromLatin1(text), QStringLiteral("1.500"));
        QCOMPARE(parsed, 2.25);
    }

    void missingQtTranslationsLeaveTheProgramRunning() {
        const QLocale previous;
        // The expected warning is registered first, so the test framework accepts it and fails
        // only if it does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Перевод Qt на русский язык не найден")));
        QVERIFY(!InstallRussianTranslations(QString::fromStdString(home_->File("нет такой папки"))));
        QLocale::setDefault(previous);
    }

    // Ending the session closes every child window and shows the closed-session text. All session
    // commands go off, while the start and about commands stay on.
    void logoutClosesEveryWindowAndDisablesTheSessionCommands() {
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        new FakeListFrm(main_.get(), QStringLiteral("Счетчики"), TChildKind::Counters, 2);
        Idle();
        BoxWatcher boxes;
        boxes.Answer = [](const QString&) { return QMessageBox::Yes; };
        main_->Action(TAction::acEndSeance)->trigger();
        QCOMPARE(boxes.Texts(), QStringList({"Завершить сеанс пользователя : Supervisor?"}));
        QVERIFY(!main_->LoggedIn());
        QVERIFY(main_->Children().isEmpty());
        QCOMPARE(main_->StatusPanel(1)->text(), QStringLiteral("Сеанс закрыт"));
        QVERIFY(Enabled(TAction::acBeginSeance));
        for (TAction a : {TAction::acEndSeance, TAction::acUsers, TAction::acCounters, TAction::acSeance,
                          TAction::acGetZNumber, TAction::acSetup})
            QVERIFY2(!Enabled(a), ActionInfo(a).Name.data());
        QVERIFY(Enabled(TAction::acAbout));
    }

    // With 3 records queued, Yes to the unsaved-data question keeps the session. No on the second
    // attempt leads to the end question, and ending happens after that.
    void unsavedRecordsQuestionKeepsTheSessionOnYes() {
        main_->PendingRecords = [] { return std::size_t(3); };
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        BoxWatcher boxes;
        boxes.Answer = [](const QString&) { return QMessageBox::Yes; };
        main_->Action(TAction::acEndSeance)->trigger();
        QCOMPARE(boxes.Boxes.size(), qsizetype(1));
        QVERIFY(boxes.Boxes[0].Text.endsWith(QStringLiteral("Продолжить работу?")));
        QCOMPARE(boxes.Boxes[0].Title, QStringLiteral("Данные не сохранены"));
        QVERIFY(main_->LoggedIn());

        // No: the user gives up the unsaved records and is asked to end the session.
        boxes.Answer = [](const QString& text) {
            return text.endsWith(QStringLiteral("Продолжить работу?")) ? QMessageBox::No : QMessageBox::Yes;
        };
        main_->Action(TAction::acEndSeance)->trigger();
        // The count of 3 includes the box from the first attempt, so index 2 is the end question
        // of the second.
        QCOMPARE(boxes.Boxes.size(), qsizetype(3));
        QCOMPARE(boxes.Boxes[2].Title, QStringLiteral("Завершение сеанса"));
        QVERIFY(!main_->LoggedIn());
        main_->PendingRecords = nullptr;
    }

    // Closing while logged in asks to end the session first. No cancels the close and keeps the
    // session, while Yes through the exit command closes both.
    void closingWhileLoggedInAsksToEndTheSessionFirst() {
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        BoxWatcher boxes;
        boxes.Answer = [](const QString&) { return QMessageBox::No; };
        main_->close();
        QCOMPARE(boxes.Texts(), QStringList({"Завершить сеанс пользователя : Supervisor?"}));
        QVERIFY(main_->isVisible());
        QVERIFY(main_->LoggedIn());

        boxes.Answer = [](const QString&) { return QMessageBox::Yes; };
        main_->Action(TAction::acExit)->trigger();
        QVERIFY(!main_->isVisible());
        QVERIFY(!main_->LoggedIn());
    }

    // F2, Ctrl+F2 and Alt+X reach their commands through the key events of the main window.
    void keyboardShortcutsReachTheCommands() {
        AdministratorMode = true;  // F2 then logs in without a dialog
        main_->activateWindow();
        // Shortcuts only fire in the active window, so the test waits for activation before each
        // key press.
        QVERIFY(QTest::qWaitForWindowActive(main_.get()));
        QTest::keyClick(main_.get(), Qt::Key_F2);
        QVERIFY(main_->LoggedIn());
        Idle();
        QVERIFY(Enabled(TAction::acFiles));
        QVERIFY(Enabled(TAction::acQuery));
        QVERIFY(Enabled(TAction::acResetRegister));
        QCOMPARE(main_->StatusPanel(1)->text(), QStringLiteral("Сеанс закрыт"));  // no status text for SYSDBA

        BoxWatcher boxes;
        boxes.Answer = [](const QString&) { return QMessageBox::Yes; };
        // The confirmation names SYSDBA, the user administrator mode logs in as.
        QTest::keyClick(main_.get(), Qt::Key_F2, Qt::ControlModifier);
        QCOMPARE(boxes.Texts(), QStringList({"Завершить сеанс пользователя : SYSDBA?"}));
        QVERIFY(!main_->LoggedIn());
        main_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main_.get()));
        QTest::keyClick(main_.get(), Qt::Key_X, Qt::AltModifier);
        QVERIFY(!main_->isVisible());
        AdministratorMode = false;
    }

    // The timer fires while the about dialog runs modally and inspects it as the active modal
    // widget. seen is set only at the end of the handler, so any failed check inside leaves it
    // false for the check after the trigger.
    void aboutShowsTheNameAndVersion() {
        bool seen = false;
        QTimer::singleShot(50, this, [&] {
            auto* dlg = qobject_cast<TAboutDlg*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            QCOMPARE(dlg->windowTitle(), QStringLiteral("О программе..."));
            QCOMPARE(dlg->findChild<QLabel*>("ProductName")->text(), QStringLiteral("Ольмар"));
            QCOMPARE(dlg->findChild<QLabel*>("Version")->text(), QStringLiteral("Версия: 2.22"));
            Screenshot(dlg, QStringLiteral("about.png"));
            seen = true;
            dlg->accept();
        });
        main_->Action(TAction::acAbout)->trigger();
        QVERIFY(seen);
    }

    // With no port and no meter list needed, the port is the only gate. The job must be reported
    // as not started, an error box must be shown and the job body must never run.
    void meterJobsRefuseWithoutAnOpenPort() {
        ComPort = nullptr;
        BoxWatcher boxes;
        bool ran = false;
        TMeterJob job;
        job.NeedsMeterList = false;
        job.Job = [&](JobContext&) { ran = true; return TOutcome::Success(); };
        QCOMPARE(main_->RunMeterJob(job), TJobOutcome::NotStarted);
        QCOMPARE(boxes.Texts(), QStringList({"Последовательный порт не открыт для работы!"}));
        QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Critical);
        QVERIFY(!ran);
    }
};

QTEST_MAIN(MainFrmTest)
#include "MainFrmTest.moc"
