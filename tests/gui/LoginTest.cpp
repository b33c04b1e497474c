// Logging in and out as a user would: the login dialog's two forms and its folder
// browser, refusals that keep the dialog open, the rights a session brings, the
// journal row, the background writer and closing the main window.
#include "AdminTestSupport.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QToolButton>

using namespace guitest;
using namespace admintest;

namespace {

// Meter commands that need a row of the meter list and right 8, 10 or 12.
const TAction kReadingCommands[] = {
    TAction::acTaskCounterFile, TAction::acSeance,         TAction::acGetPower,       TAction::acGetMomentPower,
    TAction::acGetOnlyPower,    TAction::acGetOnlyVoltage, TAction::acGetOnlyCurrent, TAction::acGetOnlyEnergy,
    TAction::acGetOnlyEnergy_1, TAction::acGetEnergyByMin, TAction::acVector};
// Commands that need right 8 (changing meters, in the registry or inside the meter).
const TAction kChangingCommands[] = {
    TAction::acAddCounter,   TAction::acEditCounter,    TAction::acDeleteCounter,  TAction::acCounterRegister,
    TAction::acDefaultParams, TAction::acInitSeance,    TAction::acOffContactor,   TAction::acRelaxContactor,
    TAction::acSetCard,      TAction::acOnOptoPort,     TAction::acOffOptoPort,    TAction::acOnChannel1,
    TAction::acOffChannel1,  TAction::acOnChannel2,     TAction::acOffChannel2,    TAction::acManageChannels,
    TAction::acWritePasswords, TAction::acSetCurrency,  TAction::acSetCorrectlyRange};

const char* kJournalRows = "SELECT COUNT(*) FROM UserRegister WHERE UserID = :ID";
const char* kOpenJournalRows = "SELECT COUNT(*) FROM UserRegister WHERE UserID = :ID AND EndTime IS NULL";

}  // namespace

class LoginTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<AdminHome> home_;
    std::unique_ptr<TMainFrm> main_;
    bool Enabled(TAction a) const { return main_->Action(a)->isEnabled(); }

private slots:
    void init() {
        home_ = std::make_unique<AdminHome>();
        main_ = std::make_unique<TMainFrm>();
        main_->show();
        Idle();
    }

    void cleanup() {
        if (main_) LogOut(main_.get());
        main_.reset();
        home_.reset();
    }

    // Supervisor login through the dialog. The name field is prefilled from the stored last user.
    // OK stays off until a password is typed. The session enables the administration commands,
    // opens a journal row and starts the background writer. Ending the session closes that row and
    // stops the writer.
    void supervisorLoginEnablesAdministrationAndJournalsTheSession() {
        // The name is preset in the configuration so that the check below can show the dialog
        // fills the name field from LastUser.
        home_->config->LastUser = "Supervisor";
        // Each flag starts at the opposite of its expected value, so a handler that never ran
        // fails the checks after the trigger instead of passing them.
        bool okBeforePassword = true, okWithPassword = false;
        QString nameShown;
        // A failed QCOMPARE inside the handler only leaves the lambda, not the test slot. The
        // handler therefore copies what it sees into locals, and the slot verifies them after the
        // dialog has closed.
        OnDialog<TRegAdminDlg> dialog([&](TRegAdminDlg* dlg) {
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Вход в систему"));
            nameShown = dlg->NameEdit()->text();
            okBeforePassword = dlg->OkBtn()->isEnabled();
            QTest::keyClicks(dlg->PaswEdit(), kSupervisorPassword);
            okWithPassword = dlg->OkBtn()->isEnabled();
            QTest::keyClick(dlg->PaswEdit(), Qt::Key_Return);  // OK is the default button
            // If Return did not close the dialog, it is rejected here so that the modal run
            // returns and the test cannot hang.
            if (dlg->isVisible()) dlg->reject();
        });
        // Triggering the action runs the dialog. The handler above drives it while it is open, and
        // control comes back here only after it closes.
        main_->Action(TAction::acBeginSeance)->trigger();
        QVERIFY(dialog.Seen());
        QCOMPARE(nameShown, kSupervisor);
        QVERIFY(!okBeforePassword);
        QVERIFY(okWithPassword);

        QVERIFY(main_->LoggedIn());
        QVERIFY(User->IsSeanceOpen);
        QVERIFY(Enabled(TAction::acUsers));
        QVERIFY(Enabled(TAction::acUserGroups));
        QVERIFY(Enabled(TAction::acResetRegister));
        QVERIFY(Enabled(TAction::acVersions));
        QVERIFY(!Enabled(TAction::acFiles));  // the built-in administrator's only
        QVERIFY(!Enabled(TAction::acBeginSeance));
        // For Supervisor the part after the hyphen is empty. The group four test shows a non-empty
        // one for a table user.
        QCOMPARE(main_->StatusPanel(1)->text(), QStringLiteral("Сеанс открыт (Supervisor-)"));
        // Count binds 1 to :ID. One row in total and one with EndTime still empty means the login
        // wrote exactly one journal row and left it open.
        QCOMPARE(home_->Count(kJournalRows, 1), 1LL);
        QCOMPARE(home_->Count(kOpenJournalRows, 1), 1LL);
        QVERIFY(WriteThread != nullptr);
        // The writer's reports reach the window without disturbing the session text.
        Idle(100);
        QCOMPARE(main_->StatusPanel(1)->text(), QStringLiteral("Сеанс открыт (Supervisor-)"));
        // A fresh TConfiguration is read from the ini file, so this proves the login saved
        // LastUser to disk and not only in memory.
        QCOMPARE(TConfiguration(home_->home.File("Olmar32.ini")).LastUser, std::string("Supervisor"));

        // The watcher answers every message box raised while it lives. Yes here confirms the end
        // of the session.
        BoxWatcher boxes;
        boxes.Answer = [](const QString&) { return QMessageBox::Yes; };
        main_->Action(TAction::acEndSeance)->trigger();
        QCOMPARE(boxes.Texts(), QStringList({"Завершить сеанс пользователя : Supervisor?"}));
        QCOMPARE(boxes.Boxes[0].Title, QStringLiteral("Завершение сеанса"));
        QVERIFY(!main_->LoggedIn());
        QVERIFY(!User->IsSeanceOpen);
        QCOMPARE(main_->StatusPanel(1)->text(), QStringLiteral("Сеанс закрыт"));
        // The total stays at 1 while the open count drops to 0, so logout updates the existing row
        // rather than adding one.
        QCOMPARE(home_->Count(kJournalRows, 1), 1LL);
        QCOMPARE(home_->Count(kOpenJournalRows, 1), 0LL);  // EndTime is filled
        QVERIFY(WriteThread == nullptr);
    }

    // A wrong password is refused with an error box. The dialog stays open with the name selected
    // so the user can retry, and nothing is journalled.
    void wrongPasswordKeepsTheDialogOpenWithTheRefusal() {
        BoxWatcher boxes;
        bool stillOpen = false, focusOnName = false, nameSelected = false;
        OnDialog<TRegAdminDlg> dialog([&](TRegAdminDlg* dlg) {
            // The extended form is opened first because the folder field is only reachable there.
            dlg->ExtBtn()->click();
            dlg->NetworkFolderEdit()->setText(QStringLiteral("/srv/olmar/"));
            QTest::keyClicks(dlg->NameEdit(), kSupervisor);
            QTest::keyClicks(dlg->PaswEdit(), QStringLiteral("piquantowl73620"));  // the case counts
            // OK is clicked with the mouse here, while the previous test uses Return, so both
            // paths into the check are covered.
            QTest::mouseClick(dlg->OkBtn(), Qt::LeftButton);
            // These are read while the dialog is still inside its handler, right after the
            // refusal, to see the state a user would meet.
            stillOpen = dlg->isVisible();
            focusOnName = dlg->focusWidget() == dlg->NameEdit();
            nameSelected = dlg->NameEdit()->selectedText() == kSupervisor;
            QTest::mouseClick(dlg->CancelBtn(), Qt::LeftButton);
        });
        main_->Action(TAction::acBeginSeance)->trigger();
        QVERIFY(dialog.Seen());
        QVERIFY(stillOpen);
        QVERIFY(focusOnName);
        QVERIFY(nameSelected);
        QCOMPARE(boxes.Texts(), QStringList({"Неверно введены имя администратора и пароль!"}));
        QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Critical);
        QVERIFY(!main_->LoggedIn());
        QVERIFY(!User->IsSeanceOpen);
        // No condition on the user: not a single journal row exists, so a refused login writes
        // nothing.
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM UserRegister"), 0LL);
        QVERIFY(WriteThread == nullptr);
        // Only the folder was stored, before the check; the last user stays as it was.
        const TConfiguration saved(home_->home.File("Olmar32.ini"));
        QCOMPARE(saved.NetworkFolder, std::string("/srv/olmar/"));
        // The fresh home has no last user, and the expected empty string shows the refused name
        // was not stored.
        QCOMPARE(saved.LastUser, std::string());
    }

    // A login whose journal row cannot be written is reported and refused. Nothing of the user is
    // kept, and the session commands stay as before login.
    void aSessionThatCannotBeOpenedLeavesTheWindowLoggedOut() {
        // The journal refuses its row: the dialog says so and stays open.
        home_->Db().Execute("DROP TABLE UserRegister");
        BoxWatcher boxes;
        bool stillOpen = false;
        OnDialog<TRegAdminDlg> dialog([&](TRegAdminDlg* dlg) {
            // The fields are set directly because typing is not what this test checks.
            dlg->NameEdit()->setText(kSupervisor);
            dlg->PaswEdit()->setText(kSupervisorPassword);
            QTest::mouseClick(dlg->OkBtn(), Qt::LeftButton);
            stillOpen = dlg->isVisible();
            // The handler closes the dialog itself, since after the failure it stays open and the
            // trigger would not return otherwise.
            dlg->reject();
        });
        main_->Action(TAction::acBeginSeance)->trigger();
        QVERIFY(dialog.Seen());
        QVERIFY(stillOpen);
        // Exactly one box is raised. Only its start is compared because the rest of the text can
        // vary with the error.
        QCOMPARE(boxes.Boxes.size(), qsizetype(1));
        QVERIFY(boxes.Boxes[0].Text.startsWith(QStringLiteral("Не удалось открыть сеанс пользователя")));
        QVERIFY(!main_->LoggedIn());
        QVERIFY(!User->IsSeanceOpen);
        // The user name is cleared, so a failed open leaves no half-set user behind.
        QVERIFY(User->UserName.empty());
        // The start command stays enabled, so the user can try again.
        QVERIFY(Enabled(TAction::acBeginSeance));
        QVERIFY(!Enabled(TAction::acUsers));
        QVERIFY(WriteThread == nullptr);
    }

    // Checks both forms of the login dialog, its tab order and the folder browser. Expanding and
    // collapsing must return the dialog to the same height, and a chosen folder gets a trailing
    // separator.
    void dialogFormsAndTheFolderBrowser() {
        // The configured folder must appear in the folder field even while that field is hidden.
        home_->config->NetworkFolder = "/mnt/share/";
        OnDialog<TRegAdminDlg> dialog([&](TRegAdminDlg* dlg) {
            // The custom hint without the close flag leaves the dialog with no title-bar close
            // button, so it can only be left through its own buttons.
            QVERIFY(dlg->windowFlags() & Qt::CustomizeWindowHint);
            QVERIFY(!(dlg->windowFlags() & Qt::WindowCloseButtonHint));
            QVERIFY(!dlg->IsExpanded());
            QVERIFY(!dlg->NetworkFolderEdit()->isVisible());
            QCOMPARE(dlg->ExtBtn()->text(), QStringLiteral("&>> Дополнительно"));
            QCOMPARE(dlg->NetworkFolderEdit()->text(), QStringLiteral("/mnt/share/"));
            QCOMPARE(dlg->NameEdit()->maxLength(), 50);
            QCOMPARE(dlg->PaswEdit()->maxLength(), 15);
            QCOMPARE(dlg->PaswEdit()->echoMode(), QLineEdit::Password);
            QVERIFY(dlg->OkBtn()->isDefault());
            dlg->NameEdit()->setText(kSupervisor);
            dlg->PaswEdit()->setText(QStringLiteral("*****"));
            // The layout is settled before the height is measured. The collapsed height is reused
            // later to prove collapsing restores it exactly.
            Idle();
            const int collapsed = dlg->height();
            Screenshot(dlg, QStringLiteral("login-collapsed.png"));

            // Alt+> is the button's key; the click is what a user does most.
            QTest::mouseClick(dlg->ExtBtn(), Qt::LeftButton);
            Idle();
            QVERIFY(dlg->IsExpanded());
            QVERIFY(dlg->NetworkFolderEdit()->isVisible());
            QCOMPARE(dlg->ExtBtn()->text(), QStringLiteral("&<< Дополнительно"));
            QVERIFY(dlg->height() > collapsed);
            Screenshot(dlg, QStringLiteral("login-expanded.png"));
            // Tab order: name, password, OK, Cancel, the button, folder, browse.
            QCOMPARE(NextTabStop(dlg->NameEdit()), static_cast<QWidget*>(dlg->PaswEdit()));
            QCOMPARE(NextTabStop(dlg->PaswEdit()), static_cast<QWidget*>(dlg->OkBtn()));
            QCOMPARE(NextTabStop(dlg->OkBtn()), static_cast<QWidget*>(dlg->CancelBtn()));
            QCOMPARE(NextTabStop(dlg->CancelBtn()), static_cast<QWidget*>(dlg->ExtBtn()));
            QCOMPARE(NextTabStop(dlg->ExtBtn()), static_cast<QWidget*>(dlg->NetworkFolderEdit()));
            QCOMPARE(NextTabStop(dlg->NetworkFolderEdit()), static_cast<QWidget*>(dlg->SpeedButton1()));

            // The browser cancelled: the field keeps its text.
            QString browserTitle;
            {
                OnDialog<QFileDialog> browser([&](QFileDialog* b) {
                    browserTitle = b->windowTitle();
                    b->reject();
                });
                dlg->SpeedButton1()->click();
                QVERIFY(browser.Seen());
            }
            QCOMPARE(browserTitle, QStringLiteral("Выберите директорию"));
            QCOMPARE(dlg->NetworkFolderEdit()->text(), QStringLiteral("/mnt/share/"));

            // A folder chosen: its path with a trailing separator.
            const QString chosen = QString::fromStdString(home_->home.Dir()) + QStringLiteral("Database");
            {
                OnDialog<QFileDialog> browser([&](QFileDialog* b) {
                    QVERIFY(b->testOption(QFileDialog::ShowDirsOnly));
                    // The user opens the folder and chooses it. Selecting its entry in
                    // the parent instead depends on the dialog's model, which lists a
                    // folder in the background and drops a selection made before.
                    b->setDirectory(chosen);
                    // The selection is checked before accepting, so a browser that ignored
                    // setDirectory fails here rather than in the field check.
                    QCOMPARE(b->selectedFiles().value(0), chosen);
                    static_cast<QDialog*>(b)->accept();  // as the dialog's own button does
                });
                dlg->SpeedButton1()->click();
                QVERIFY(browser.Seen());
            }
            // The dialog appends the separator to the path the browser returns.
            QCOMPARE(dlg->NetworkFolderEdit()->text(), chosen + QLatin1Char('/'));

            QTest::mouseClick(dlg->ExtBtn(), Qt::LeftButton);
            Idle();
            QVERIFY(!dlg->IsExpanded());
            QCOMPARE(dlg->height(), collapsed);
            dlg->reject();
        });
        main_->Action(TAction::acBeginSeance)->trigger();
        QVERIFY(dialog.Seen());
        QVERIFY(!main_->LoggedIn());
        // Cancelling after browsing still leaves the stored last user untouched.
        QCOMPARE(home_->config->LastUser, std::string());  // cancelled: nothing changes
    }

    // In administrator mode the login needs no dialog and the user is SYSDBA with every right. No
    // journal row is written, LastUser is kept and the status text is left alone, but the writer
    // still runs.
    void administratorModeNeedsNoDialogAndLeavesNoJournalRow() {
        AdministratorMode = true;
        home_->config->LastUser = "Someone";
        // The handler only rejects, so that a dialog appearing by mistake cannot hang the test.
        // Seen must stay false.
        OnDialog<TRegAdminDlg> dialog([](TRegAdminDlg* dlg) { dlg->reject(); });
        main_->Action(TAction::acBeginSeance)->trigger();
        QVERIFY(!dialog.Seen());
        QVERIFY(main_->LoggedIn());
        QCOMPARE(User->UserName, std::string("SYSDBA"));
        // Rights are numbered 1 to 12, and the administrator holds each of them.
        for (int right = 1; right <= 12; ++right) QVERIFY(User->HasAccess(right));
        QVERIFY(Enabled(TAction::acFiles));
        QVERIFY(Enabled(TAction::acQuery));
        QVERIFY(Enabled(TAction::acResetRegister));
        QVERIFY(WriteThread != nullptr);
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM UserRegister"), 0LL);
        QCOMPARE(home_->config->LastUser, std::string("Someone"));
        QCOMPARE(main_->StatusPanel(1)->text(), QStringLiteral("Сеанс закрыт"));
        // The explicit logout checks that the writer stops in this mode too, not only in cleanup.
        LogOut(main_.get());
        QVERIFY(!main_->LoggedIn());
        QVERIFY(WriteThread == nullptr);
    }

    // A table user in group 4 holds only right 12. With the meter list in front, the reading
    // commands work and every changing command stays off.
    void aUserOfGroupFourReadsMetersButChangesNothing() {
        // The arguments are name, password and group, so Petrov lands in group 4.
        home_->AddTableUser("Petrov", "reader1", 4);
        QVERIFY(LogIn(main_.get(), QStringLiteral("Petrov"), QStringLiteral("reader1")));
        QCOMPARE(main_->StatusPanel(1)->text(), QStringLiteral("Сеанс открыт (Petrov-Тестовый)"));
        // Right 12 alone is true: for right 11 the expected value is false, for 12 true.
        for (int right = 1; right <= 12; ++right) QCOMPARE(User->HasAccess(right), right == 12);
        QVERIFY(!Enabled(TAction::acUsers));
        QVERIFY(!Enabled(TAction::acUserGroups));
        QVERIFY(!Enabled(TAction::acResetRegister));
        QVERIFY(!Enabled(TAction::acVersions));
        QVERIFY(Enabled(TAction::acCounters));

        // The form is created with the main window as parent and is not deleted here; the main
        // window's teardown takes it. Three rows give the commands that need a row something to
        // act on.
        new FakeListFrm(main_.get(), QStringLiteral("Счетчики"), TChildKind::Counters, 3);
        Idle();
        // The message of QVERIFY2 names the action, so a failure shows which command was wrongly
        // off.
        for (TAction a : kReadingCommands) QVERIFY2(Enabled(a), ActionInfo(a).Name.data());
        for (TAction a : kChangingCommands) QVERIFY2(!Enabled(a), ActionInfo(a).Name.data());
        QVERIFY(Enabled(TAction::acGetZNumber));
        // While the meter list is active, the second panel shows the writer's queue instead of the
        // session text; here the count is 0.
        QCOMPARE(main_->StatusPanel(1)->text(), QStringLiteral("Осталось несохраненных записей: 0"));

        // A window of another kind in front: the meter commands go off.
        new FakeListFrm(main_.get(), QStringLiteral("Другое"), TChildKind::Other, 1);
        Idle();
        for (TAction a : kReadingCommands) QVERIFY2(!Enabled(a), ActionInfo(a).Name.data());
        // With another window in front, the panel returns to the session text.
        QCOMPARE(main_->StatusPanel(1)->text(), QStringLiteral("Сеанс открыт (Petrov-Тестовый)"));
    }

    // Closing the window first asks to end the session. No keeps both window and session, and Yes
    // on exit closes the window and the journal row.
    void closingTheMainWindowEndsTheSessionFirst() {
        QVERIFY(LogIn(main_.get(), kSupervisor, kSupervisorPassword));
        BoxWatcher boxes;
        boxes.Answer = [](const QString&) { return QMessageBox::No; };
        main_->close();
        QCOMPARE(boxes.Texts(), QStringList({"Завершить сеанс пользователя : Supervisor?"}));
        // The refusal cancels the close itself, not only the logout.
        QVERIFY(main_->isVisible());
        QVERIFY(main_->LoggedIn());
        QVERIFY(User->IsSeanceOpen);
        QVERIFY(WriteThread != nullptr);

        boxes.Answer = [](const QString&) { return QMessageBox::Yes; };
        main_->Action(TAction::acExit)->trigger();
        QVERIFY(!main_->isVisible());
        QVERIFY(!main_->LoggedIn());
        // The row for user 1 now has its EndTime, so no open row remains.
        QCOMPARE(home_->Count(kOpenJournalRows, 1), 0LL);
        QVERIFY(WriteThread == nullptr);
    }

    // With 7 records still queued, ending the session first warns about unsaved data. Yes there
    // means keep working, and No drops the records and goes on to the usual end question.
    void unsavedRecordsKeepTheSessionOnYesAndAreDroppedOnNo() {
        QVERIFY(LogIn(main_.get(), kSupervisor, kSupervisorPassword));
        main_->PendingRecords = [] { return std::size_t(7); };
        BoxWatcher boxes;
        boxes.Answer = [](const QString&) { return QMessageBox::Yes; };
        main_->Action(TAction::acEndSeance)->trigger();
        QCOMPARE(boxes.Boxes.size(), qsizetype(1));
        QCOMPARE(boxes.Boxes[0].Title, QStringLiteral("Данные не сохранены"));
        QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Warning);
        QVERIFY(main_->LoggedIn());
        QVERIFY(User->IsSeanceOpen);
        QVERIFY(WriteThread != nullptr);

        // This answer says No only to the question ending in the continue-working text and Yes to
        // anything else.
        boxes.Answer = [](const QString& text) {
            return text.endsWith(QStringLiteral("Продолжить работу?")) ? QMessageBox::No : QMessageBox::Yes;
        };
        main_->Action(TAction::acEndSeance)->trigger();
        // The watcher keeps every box: one from the first attempt, plus the warning and the end
        // question from the second, makes 3.
        QCOMPARE(boxes.Boxes.size(), qsizetype(3));
        QVERIFY(!main_->LoggedIn());
        QVERIFY(!User->IsSeanceOpen);
        QVERIFY(WriteThread == nullptr);
    }
};

// The macro builds the application object and runs each private slot as a test, with init and
// cleanup around each.
QTEST_MAIN(LoginTest)
#include "LoginTest.moc"
