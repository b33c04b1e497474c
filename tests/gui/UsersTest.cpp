// The users, groups and journal windows and their dialogs driven as a user would:
// adding and editing users, the refusals for user 1 and the seeded groups, the
// rights dialog in both modes, and clearing the journal.
#include "AdminTestSupport.h"

#include "admin/AccessRightDlg.h"
#include "admin/AddUserDlg.h"
#include "admin/AddUserGroupDlg.h"
#include "admin/UserGroupsFrm.h"
#include "admin/UserRegisterFrm.h"
#include "admin/UsersFrm.h"
#include "db/DbDateTime.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

using namespace guitest;
using namespace admintest;

namespace {

// Returns one column's texts from top to bottom. A cell with no item gives an empty string, so the
// list is always rowCount long and a position in it is the grid row, which SelectUser relies on.
QStringList Column(QTableWidget* grid, int column) {
    QStringList texts;
    for (int r = 0; r < grid->rowCount(); ++r) texts << (grid->item(r, column) ? grid->item(r, column)->text() : QString());
    return texts;
}

// Collects every combo entry in display order, so a test can compare the whole offered list, and
// its order, in one comparison.
QStringList ComboTexts(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// Binds :ID to a user or group and gathers the first column of each row. Both queries below sort
// by AccessType, so the vector is ascending, and an ID without rights gives an empty vector.
std::vector<int> RightsOf(TDatabase& db, const char* sql, std::int32_t id) {
    std::vector<int> rights;
    auto q = db.Prepare(sql);
    q.BindInt(":ID", id);
    while (q.Step()) rights.push_back(q.Int(0));
    return rights;
}
const char* kUserRights = "SELECT AccessType FROM UserAccess WHERE UserID = :ID ORDER BY AccessType";
const char* kGroupRights = "SELECT AccessType FROM GroupAccess WHERE UserGroupID = :ID ORDER BY AccessType";

// Fills the user dialog and presses OK.
void FillUser(TAddUserDlg* dlg, const QString& name, const QString& password, const QString& confirmation,
              const QString& group = QString()) {
    dlg->NameEdit()->setText(name);
    dlg->PaswEdit()->setText(password);
    dlg->ConfirmPaswEdit()->setText(confirmation);
    dlg->DescriptionEdit()->setText(QStringLiteral("Иванов И.И."));
    // An empty group leaves the combo at whatever the dialog preselected (in edit mode the combo
    // is locked anyway); otherwise the entry is found by its visible text.
    if (!group.isEmpty()) dlg->GroupComboBox()->setCurrentIndex(dlg->GroupComboBox()->findText(group));
    // A real click on OK lets the dialog's own checks run. On a refusal the dialog stays open with
    // its fields as typed, so the caller can call this again on the same dialog, as the add test
    // does three times.
    QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
}

}  // namespace

// Each slot gets a fresh AdminHome and main window from init, logged in as the supervisor, and
// cleanup tears both down. No slot sees the windows, dialogs or rows of another, apart from what
// the database module itself keeps.
class UsersTest : public QObject {
    Q_OBJECT

private:
    // Owns the database the windows read. Cleanup resets it after main_, so no window outlives it.
    std::unique_ptr<AdminHome> home_;
    std::unique_ptr<TMainFrm> main_;

    // Triggers the main window's Users command and runs pending events so the child exists, then
    // returns the active child. The result is null when the active child is of another class,
    // which every caller checks with QVERIFY.
    TUsersFrm* OpenUsers() {
        main_->Action(TAction::acUsers)->trigger();
        Idle();
        return qobject_cast<TUsersFrm*>(main_->ActiveChild());
    }
    // Same path as OpenUsers for the user groups window.
    TUserGroupsFrm* OpenGroups() {
        main_->Action(TAction::acUserGroups)->trigger();
        Idle();
        return qobject_cast<TUserGroupsFrm*>(main_->ActiveChild());
    }
    // Looks the name up in column 0. If it is absent, QVERIFY fails the test and returns from this
    // helper before any row is selected; the caller's own checks then fail as well.
    void SelectUser(TUsersFrm* frm, const QString& name) {
        const int row = static_cast<int>(Column(frm->DBGrid(), 0).indexOf(name));
        QVERIFY(row >= 0);
        frm->DBGrid()->selectRow(row);
    }

private slots:
    // Runs before every test slot. The window is shown and events run before logging in, so the
    // login sees a visible main window.
    void init() {
        home_ = std::make_unique<AdminHome>();
        main_ = std::make_unique<TMainFrm>();
        main_->show();
        Idle();
        // All later checks assume supervisor rights; a failed login stops the slot here.
        QVERIFY(LogIn(main_.get(), kSupervisor, kSupervisorPassword));
    }

    // The guard on main_ keeps cleanup working when init failed before the window existed.
    void cleanup() {
        if (main_) LogOut(main_.get());
        main_.reset();
        home_.reset();
    }

    // Covers the whole users window path: its captions and seeded row, reuse of the open window,
    // three tries in one add dialog, the two refusals for user 1, and deleting with a confirmed
    // question.
    void usersWindowAddsAUserAndRefusesDeletingUserOne() {
        TUsersFrm* frm = OpenUsers();
        QVERIFY(frm);
        QCOMPARE(frm->windowTitle(), QStringLiteral("Пользователи"));
        QCOMPARE(frm->statusTip(), QStringLiteral("Окно списка пользователей"));
        QCOMPARE(frm->DBGrid()->horizontalHeaderItem(0)->text(), QStringLiteral("Имя пользователя"));
        QCOMPARE(frm->DBGrid()->horizontalHeaderItem(1)->text(), QStringLiteral("Группа"));
        QCOMPARE(Column(frm->DBGrid(), 0), QStringList({"Supervisor"}));
        QCOMPARE(Column(frm->DBGrid(), 1), QStringList({"Супервизоры"}));
        // For the supervisor all four record actions are enabled before any row is chosen.
        for (QAction* a : {frm->AddBtn(), frm->EditBtn(), frm->DelBtn(), frm->AccessBtn()}) QVERIFY(a->isEnabled());
        QVERIFY(frm->JournalBtn()->isEnabled());
        QCOMPARE(frm->JournalBtn()->toolTip(), QStringLiteral("Журнал работы"));
        // A second command brings the same window to the front.
        main_->Action(TAction::acUsers)->trigger();
        // One child after the second trigger proves the command reused the window rather than
        // opening another.
        QCOMPARE(main_->Children().size(), qsizetype(1));

        // Records every message box shown while it lives, in order. The later checks index into
        // Boxes and clear it between steps.
        BoxWatcher boxes;
        QStringList groups;
        QString caption;
        {
            // Differing passwords first, then a group-1 password that is too short,
            // then a good user of the weakest group.
            OnDialog<TAddUserDlg> dialog([&](TAddUserDlg* dlg) {
                caption = dlg->windowTitle();
                groups = ComboTexts(dlg->GroupComboBox());
                // A new user defaults to the last and weakest group, and OK is disabled until a
                // name is typed.
                QCOMPARE(dlg->GroupComboBox()->currentText(), QStringLiteral("Пользователи"));
                QVERIFY(!dlg->OKBtn()->isEnabled());
                Idle();
                Screenshot(dlg, QStringLiteral("add-user-dialog.png"));
                // First try: the two password fields differ. That gives box 0, leaves the dialog
                // open and puts focus back on the password field.
                FillUser(dlg, QStringLiteral("Иванов"), QStringLiteral("secret1"), QStringLiteral("secret2"));
                QVERIFY(dlg->isVisible());
                QCOMPARE(dlg->focusWidget(), static_cast<QWidget*>(dlg->PaswEdit()));
                // Second try: "fourteen-chars" is 14 characters, one short of the 15 the message
                // demands for group Супервизоры. That gives box 1 and the dialog stays open.
                FillUser(dlg, QStringLiteral("Иванов"), QStringLiteral("fourteen-chars"), QStringLiteral("fourteen-chars"),
                         QStringLiteral("Супервизоры"));
                QVERIFY(dlg->isVisible());
                // Third try: matching passwords and the weakest group are accepted, so the dialog
                // closes and the handler returns.
                FillUser(dlg, QStringLiteral("Иванов"), QStringLiteral("secret1"), QStringLiteral("secret1"),
                         QStringLiteral("Пользователи"));
            });
            frm->AddBtn()->trigger();
            QVERIFY(dialog.Seen());
        }
        QCOMPARE(caption, QStringLiteral("Добавление пользователя"));
        // The supervisor is offered all four seeded groups, strongest first.
        QCOMPARE(groups, QStringList({"Супервизоры", "Администраторы", "Опытные пользователи", "Пользователи"}));
        // Exactly two boxes, so the accepted third try raised no message.
        QCOMPARE(boxes.Boxes.size(), qsizetype(2));
        QCOMPARE(boxes.Boxes[0].Title, QStringLiteral("Ошибка паролей"));
        QCOMPARE(boxes.Boxes[0].Text,
                 QStringLiteral("Введенные пароли не совпадают! Введите в оба поля одинаковый пароль"));
        QCOMPARE(boxes.Boxes[1].Text, QStringLiteral("Пароль должен состоять из 15 символов!"));
        QCOMPARE(Column(frm->DBGrid(), 0), QStringList({"Supervisor", "Иванов"}));
        QCOMPARE(frm->DBGrid()->currentRow(), 1);  // moved to the new user
        const std::int32_t ivanov = frm->CurrentUser()->UserID;
        // The new user gets his group's rights copied into UserAccess at creation.
        QCOMPARE(RightsOf(home_->Db(), kUserRights, ivanov), std::vector<int>({12}));  // those of group 4
        TUser check(&home_->Db());
        // A second TUser on the same database checks that the stored password verifies under the
        // typed name.
        QVERIFY(check.CheckUser("Иванов", "secret1"));

        // User 1 cannot be deleted nor given other rights.
        boxes.Boxes.clear();
        // kSupervisor is the name of user 1, the one the refusals below protect.
        SelectUser(frm, kSupervisor);
        frm->DelBtn()->trigger();
        frm->AccessBtn()->trigger();
        QCOMPARE(boxes.Texts(), QStringList({"Данного пользователя удалять запрещено!",
                                             "Права доступа данного пользователя менять запрещено!"}));
        // The refusal is shown as a critical box, not as a question.
        QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Critical);
        // Count takes its argument as :ID, so this confirms user 1's row is still there after the
        // refused delete.
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM Users WHERE UserID = :ID", 1), 1LL);

        main_->resize(900, 560);
        Idle();
        Screenshot(main_.get(), QStringLiteral("users-window.png"));

        // Another user goes after the question; his journal rows would stay.
        boxes.Boxes.clear();
        // From here on, questions are answered Yes, so the delete goes through.
        boxes.Answer = YesToQuestions;
        SelectUser(frm, QStringLiteral("Иванов"));
        frm->DelBtn()->trigger();
        // The question names the selected user in «» quotes.
        QCOMPARE(boxes.Texts(), QStringList({"Вы желаете удалить пользователя «Иванов»?"}));
        QCOMPARE(Column(frm->DBGrid(), 0), QStringList({"Supervisor"}));
        // Deleting the user also removed his rights rows.
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM UserAccess WHERE UserID = :ID", ivanov), 0LL);
    }

    // Edit mode: the password fields open empty, the group is locked, and leaving the password
    // empty keeps the stored one.
    void editingKeepsThePasswordWhenItIsLeftEmpty() {
        // The user is inserted straight into the tables, in group 3, before the window opens, so
        // the grid already lists him.
        const std::int32_t id = home_->AddTableUser("Sidorov", "oldpass", 3);
        TUsersFrm* frm = OpenUsers();
        QVERIFY(frm);
        SelectUser(frm, QStringLiteral("Sidorov"));
        bool okWithNameOnly = false, groupLocked = false;
        QString caption, groupShown, password;
        {
            OnDialog<TAddUserDlg> dialog([&](TAddUserDlg* dlg) {
                caption = dlg->windowTitle();
                // Both fields are joined, so a single empty result proves neither was prefilled
                // with the stored password.
                password = dlg->PaswEdit()->text() + dlg->ConfirmPaswEdit()->text();
                groupShown = dlg->GroupComboBox()->currentText();
                groupLocked = !dlg->GroupComboBox()->isEnabled();
                // OK is enabled with only a name present, since edit mode does not need a
                // password.
                okWithNameOnly = dlg->OKBtn()->isEnabled();
                dlg->NameEdit()->setText(QStringLiteral("Sidorov2"));
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            });
            frm->EditBtn()->trigger();
            QVERIFY(dialog.Seen());
        }
        QCOMPARE(caption, QStringLiteral("Редактирование пользователя"));
        QVERIFY(password.isEmpty());
        QCOMPARE(groupShown, QStringLiteral("Опытные пользователи"));
        QVERIFY(groupLocked);
        QVERIFY(okWithNameOnly);
        QVERIFY(Column(frm->DBGrid(), 0).contains(QStringLiteral("Sidorov2")));
        TUser check(&home_->Db());
        // After the rename, the old password still verifies under the new name.
        QVERIFY(check.CheckUser("Sidorov2", "oldpass"));

        // A new password typed twice replaces it; any length is taken in edit mode.
        {
            OnDialog<TAddUserDlg> dialog([&](TAddUserDlg* dlg) {
                // No group is passed, so the locked combo stays as the dialog set it.
                FillUser(dlg, QStringLiteral("Sidorov2"), QStringLiteral("n2"), QStringLiteral("n2"));
            });
            frm->EditBtn()->trigger();
            QVERIFY(dialog.Seen());
        }
        QVERIFY(check.CheckUser("Sidorov2", "n2"));
        QVERIFY(!check.CheckUser("Sidorov2", "oldpass"));
        // Count returns the first column of the first row, here the group ID rather than a count.
        // 3 shows the edits kept the user's group.
        QCOMPARE(home_->Count("SELECT UserGroupID FROM Users WHERE UserID = :ID", id), 3LL);
    }

    // In user mode only the rights his group holds can be ticked, and the saved set is what stays
    // ticked.
    void rightsDialogInUserModeLetsOnlyTheGroupsRightsBeTicked() {
        const std::int32_t id = home_->AddTableUser("Kuznetsov", "pass3", 3);  // group 3: rights 8 to 12
        TUsersFrm* frm = OpenUsers();
        QVERIFY(frm);
        SelectUser(frm, QStringLiteral("Kuznetsov"));
        QList<bool> enabled, checked;
        QStringList names;
        bool outsideStaysOff = false;
        {
            OnDialog<TAccessRightDlg> dialog([&](TAccessRightDlg* dlg) {
                QCOMPARE(dlg->windowTitle(), QStringLiteral("Права доступа"));
                QListWidget* list = dlg->CheckListBox();
                // Item i of the list is right i+1, as the checks below bear out: items 7..11 are
                // rights 8..12.
                for (int i = 0; i < list->count(); ++i) {
                    names << list->item(i)->text();
                    enabled << bool(list->item(i)->flags() & Qt::ItemIsEnabled);
                    checked << (list->item(i)->checkState() == Qt::Checked);
                }
                Idle();
                Screenshot(dlg, QStringLiteral("rights-dialog.png"));
                // Clicking the box of a right outside the group changes nothing.
                QListWidgetItem* first = list->item(0);
                const QRect r = list->visualItemRect(first);
                // Clicks at the left end of the first row through the viewport, as a user would,
                // rather than setting the state in code.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 10, r.center().y()));
                outsideStaysOff = first->checkState() == Qt::Unchecked;
                // Right 12 is cleared, then OK.
                list->item(11)->setCheckState(Qt::Unchecked);
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            });
            frm->AccessBtn()->trigger();
            QVERIFY(dialog.Seen());
        }
        QCOMPARE(names.size(), qsizetype(12));
        QCOMPARE(names[0], QStringLiteral("Сброс статистики счетчика"));
        QCOMPARE(names[11], QStringLiteral("Чтение статистики счетчика"));
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(enabled[i], i >= 7);
            // Rights 8..12 are both the only ones enabled and the ones ticked for this user when
            // the dialog opens.
            QCOMPARE(checked[i], i >= 7);
        }
        QVERIFY(outsideStaysOff);
        // Clearing item 11 (right 12) leaves 8 to 11 in UserAccess.
        QCOMPARE(RightsOf(home_->Db(), kUserRights, id), std::vector<int>({8, 9, 10, 11}));
    }

    // Adds a group, sets its rights in group mode, renames a seeded group, and checks the refusals
    // for seeded groups and the deletion of the new one.
    void groupsWindowAddsRenamesAndGuardsTheSeededGroups() {
        TUserGroupsFrm* frm = OpenGroups();
        QVERIFY(frm);
        QCOMPARE(frm->windowTitle(), QStringLiteral("Группы пользователей"));
        QCOMPARE(frm->DBGrid()->horizontalHeaderItem(0)->text(), QStringLiteral("Группа пользователей"));
        // Four rows: the seeded groups.
        QCOMPARE(frm->DBGrid()->rowCount(), 4);
        for (QAction* a : {frm->AddBtn(), frm->EditBtn(), frm->DelBtn(), frm->AccessBtn()}) QVERIFY(a->isEnabled());

        // Starts true, so the check below fails if the handler never ran as well as when OK was
        // enabled on an empty name.
        bool okWhenEmpty = true;
        {
            OnDialog<TAddUserGroupDlg> dialog([&](TAddUserGroupDlg* dlg) {
                QCOMPARE(dlg->windowTitle(), QStringLiteral("Добавление группы пользователей"));
                okWhenEmpty = dlg->OKBtn()->isEnabled();
                dlg->NameEdit()->setText(QStringLiteral("Контролеры"));
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            });
            frm->AddBtn()->trigger();
            QVERIFY(dialog.Seen());
        }
        QVERIFY(!okWhenEmpty);
        // The new group takes ID 5, the next after the four seeded ones, and becomes the current
        // row.
        QCOMPARE(frm->CurrentGroup()->UserGroupID, 5);
        QCOMPARE(frm->CurrentGroup()->UserGroupName, std::string("Контролеры"));
        QCOMPARE(RightsOf(home_->Db(), kGroupRights, 5), std::vector<int>());  // starts without rights

        // Group mode: every right may be ticked.
        {
            OnDialog<TAccessRightDlg> dialog([&](TAccessRightDlg* dlg) {
                QListWidget* list = dlg->CheckListBox();
                for (int i = 0; i < list->count(); ++i) QVERIFY(list->item(i)->flags() & Qt::ItemIsEnabled);
                // Items 0 and 9 stand for rights 1 and 10.
                list->item(0)->setCheckState(Qt::Checked);
                list->item(9)->setCheckState(Qt::Checked);
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            });
            frm->AccessBtn()->trigger();
            QVERIFY(dialog.Seen());
        }
        QCOMPARE(RightsOf(home_->Db(), kGroupRights, 5), std::vector<int>({1, 10}));

        // Renaming is allowed for every group, the seeded ones too.
        frm->DBGrid()->selectRow(3);
        {
            OnDialog<TAddUserGroupDlg> dialog([&](TAddUserGroupDlg* dlg) {
                QCOMPARE(dlg->windowTitle(), QStringLiteral("Редактирование группы пользователей"));
                QCOMPARE(dlg->NameEdit()->text(), QStringLiteral("Пользователи"));
                dlg->NameEdit()->setText(QStringLiteral("Операторы"));
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            });
            frm->EditBtn()->trigger();
            QVERIFY(dialog.Seen());
        }
        // Row 3 is group 4, which keeps its place under the new name.
        QCOMPARE(frm->DBGrid()->item(3, 0)->text(), QStringLiteral("Операторы"));
        Screenshot(main_.get(), QStringLiteral("groups-window.png"));

        BoxWatcher boxes;
        boxes.Answer = YesToQuestions;
        // Row 3 is still selected, so this is seeded group 4. Its delete is refused even though
        // questions are answered Yes.
        frm->DelBtn()->trigger();  // group 4
        frm->DBGrid()->selectRow(0);
        frm->AccessBtn()->trigger();  // group 1
        QCOMPARE(boxes.Texts(), QStringList({"Данную группу пользователей удалять запрещено!",
                                             "Права доступа данной группы пользователей менять запрещено!"}));
        // Row 4 is the added group 5; only it is offered for deletion by question.
        frm->DBGrid()->selectRow(4);
        frm->DelBtn()->trigger();
        QCOMPARE(boxes.Texts().last(), QStringLiteral("Вы желаете удалить группу пользователей «Контролеры»?"));
        // After the confirmed delete the grid is back to the four seeded groups, and group 5's
        // rights rows went with it.
        QCOMPARE(frm->DBGrid()->rowCount(), 4);
        QCOMPARE(RightsOf(home_->Db(), kGroupRights, 5), std::vector<int>());
    }

    void aUserOfGroupTwoIsOfferedOnlyHisOwnAndWeakerGroups() {
        // Built directly with group 2 as the acting user's group, without going through the users
        // window. Groups stronger than 2 are left out of the combo.
        TAddUserDlg dlg(main_.get(), home_->Db(), 2);
        QCOMPARE(ComboTexts(dlg.GroupComboBox()),
                 QStringList({"Администраторы", "Опытные пользователи", "Пользователи"}));
        QCOMPARE(dlg.GroupComboBox()->currentText(), QStringLiteral("Пользователи"));
    }

    // Opens the all-users and one-user journals, moves the navigator, then clears the journal and
    // checks that both open windows are refreshed.
    void journalWindowsAndClearingTheJournal() {
        // Rows of earlier days, of the supervisor and of another user.
        const std::int32_t other = home_->AddTableUser("Orlov", "pass4", 4);
        // TDateTime counts in days, so subtracting 7 gives the same date a week back.
        const TDateTime lastWeek = TodayDate() - 7;
        // One old row for user 1 and one for Orlov, both closed, with begin and end times.
        for (std::int32_t id : {1, other})
            home_->Db()
                .Prepare("INSERT INTO UserRegister (UserID, BeginDate, BeginTime, EndTime) "
                         "VALUES (:UserID, :BeginDate, :BeginTime, :EndTime)")
                .BindInt(":UserID", id)
                .BindDate(":BeginDate", lastWeek)
                .BindTime(":BeginTime", EncodeTime(9, 0, 0))
                .BindTime(":EndTime", EncodeTime(17, 30, 0))
                .Execute();

        TUsersFrm* users = OpenUsers();
        QVERIFY(users);
        users->AllUsersItem()->trigger();
        Idle();
        auto* all = qobject_cast<TUserRegisterFrm*>(main_->ActiveChild());
        QVERIFY(all);
        QCOMPARE(all->windowTitle(), QStringLiteral("Журнал пользователей"));
        // Three rows: the two inserted above plus the supervisor's session opened by the login in
        // init.
        QCOMPARE(all->DBGrid()->rowCount(), 3);
        QStringList headers;
        for (int c = 0; c < all->DBGrid()->columnCount(); ++c) headers << all->DBGrid()->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, QStringList({"Пользователь", "Дата", "Время начала", "Время окончания"}));
        // Times show as HH:MM:SS; row 0 is one of the inserted rows, begun at 9:00.
        QCOMPARE(all->DBGrid()->item(0, 2)->text(), QStringLiteral("09:00:00"));
        QCOMPARE(all->DBGrid()->item(2, 3)->text(), QString());  // the open session

        // The users window must be active again before a user is picked in it.
        users->BringToFront();
        SelectUser(users, QStringLiteral("Orlov"));
        users->CurrentUserItem()->trigger();
        Idle();
        auto* one = qobject_cast<TUserRegisterFrm*>(main_->ActiveChild());
        // The one-user journal opens as a window of its own beside the all-users one.
        QVERIFY(one && one != all);
        QCOMPARE(one->windowTitle(), QStringLiteral("Журнал пользователя Orlov"));
        // Only Orlov's single row is shown there.
        QCOMPARE(Column(one->DBGrid(), 0), QStringList({"Orlov"}));

        // Navigator: last, then first.
        all->BringToFront();
        // The navigator's buttons are found by object name, and only the one named LastBtn is
        // triggered.
        for (QAction* a : all->Navigator()->actions())
            if (a->objectName() == QLatin1String("LastBtn")) a->trigger();
        // Last of three rows is index 2.
        QCOMPARE(all->DBGrid()->currentRow(), 2);

        BoxWatcher boxes;
        boxes.Answer = YesToQuestions;
        main_->Action(TAction::acResetRegister)->trigger();
        // A question first, then a notice after the clearing.
        QCOMPARE(boxes.Texts(), QStringList({"Очистить журнал работы пользователей?",
                                             "Журнал работы пользователей очищен!"}));
        // Only the current session's row survives, and the open windows show it.
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM UserRegister"), 1LL);
        // The all-users window now shows just the open session, and Orlov's window is empty
        // because his only row was removed.
        QCOMPARE(all->DBGrid()->rowCount(), 1);
        QCOMPARE(one->DBGrid()->rowCount(), 0);
    }
};

// Supplies main(), which creates the application and runs init, the slot and cleanup for each test
// slot in turn.
QTEST_MAIN(UsersTest)
#include "UsersTest.moc"
