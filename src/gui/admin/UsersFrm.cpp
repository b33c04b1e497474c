/*
 * A tab form listing users with their groups, with toolbar commands to add, edit and delete users,
 * change their access rights, and open work journals. rows_ holds the last list read from the
 * database, and the grid shows it row for row, so CurrentUser uses the grid's current row as an
 * index into rows_. UpdateButtons enables commands from the session user's rights and from whether
 * rows exist, and every handler rechecks its button before acting. After a change, Refresh reloads
 * the list and reselects a user by ID. The Journals drop-down opens a TUserRegisterFrm for all
 * users or for the selected one, and first activates an existing window with the same title if
 * there is one.
 */
#include "admin/UsersFrm.h"

#include "admin/AccessRightDlg.h"
#include "admin/AddUserDlg.h"
#include "admin/AdminGrid.h"
#include "admin/UserRegisterFrm.h"
#include "db/DataBaseModule.h"
#include "shell/Icons.h"
#include "shell/MainFrm.h"
#include "shell/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

TUsersFrm::TUsersFrm(TMainFrm* mainFrm) : TTabForm(mainFrm, WindowIcon(TWindowIcon::Users)) {
    setObjectName("UsersFrm");
    setStatusTip(QStringLiteral("Окно списка пользователей"));

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName("ToolBar");
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto button = [this](const char* name, const char* caption, void (TUsersFrm::*slot)()) {
        QAction* a = toolBar_->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setIconText(a->text());  // tool buttons keep the "..." of a command that opens a dialog
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    addBtn_ = button("AddBtn", "Добавить...", &TUsersFrm::AddBtnClick);
    editBtn_ = button("EditBtn", "Править...", &TUsersFrm::EditBtnClick);
    delBtn_ = button("DelBtn", "Удалить...", &TUsersFrm::DelBtnClick);
    toolBar_->addSeparator();
    accessBtn_ = button("AccessBtn", "Права доступа...", &TUsersFrm::AccessBtnClick);
    toolBar_->addSeparator();

    auto* journalMenu = new QMenu(this);
    journalMenu->setObjectName("JournalMenu");
    // Both journal entries live in a menu attached to a tool button, not as toolbar actions.
    allUsersItem_ = journalMenu->addAction(QStringLiteral("&Все пользователи"), this, &TUsersFrm::AllUsersItemClick);
    allUsersItem_->setObjectName("AllUsersItem");
    currentUserItem_ =
        journalMenu->addAction(QStringLiteral("Вы&деленный пользователь"), this, &TUsersFrm::CurrentUserItemClick);
    currentUserItem_->setObjectName("CurrentUserItem");
    journalBtn_ = new QToolButton(toolBar_);
    journalBtn_->setObjectName("JournalBtn");
    journalBtn_->setText(QStringLiteral("Журналы"));
    journalBtn_->setToolTip(QStringLiteral("Журнал работы"));
    journalBtn_->setMenu(journalMenu);
    // InstantPopup opens the menu on any click, so the button itself has no separate command.
    journalBtn_->setPopupMode(QToolButton::InstantPopup);
    journalBtn_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Room for the drop-down mark beside the caption.
    journalBtn_->setMinimumWidth(journalBtn_->sizeHint().width() + 14);
    toolBar_->addWidget(journalBtn_);

    grid_ = admingrid::MakeGrid(this, {QStringLiteral("Имя пользователя"), QStringLiteral("Группа")});
    // The user-name column is made at least 14 'W' widths wide.
    grid_->setColumnWidth(0, std::max(grid_->columnWidth(0), grid_->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 14));
    navBar_ = admingrid::MakeNavigator(this, grid_);
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] {
        if (editBtn_->isEnabled()) EditBtnClick();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(toolBar_);
    layout->addWidget(navBar_);
    layout->addWidget(grid_, 1);

    SetTitle(QStringLiteral("Пользователи"));
    Refresh();
    UpdateButtons();
    // The width is the larger of the toolbar's width plus 24, or the name column plus the width of
    // a sample group caption plus 60. The height is 340.
    resize(std::max(toolBar_->sizeHint().width() + 24, grid_->columnWidth(0) + grid_->fontMetrics().horizontalAdvance(
                                                                                   QStringLiteral("Опытные пользователи")) + 60),
           340);
    ShowChild();
}

bool TUsersFrm::HasRows() const { return !rows_.empty(); }

std::optional<TUserListRow> TUsersFrm::CurrentUser() const {
    const int r = grid_->currentRow();
    // Returns no user when there is no current row (-1) or when the index falls outside rows_.
    if (r < 0 || r >= static_cast<int>(rows_.size())) return std::nullopt;
    return rows_[static_cast<std::size_t>(r)];
}

bool TUsersFrm::Refresh(std::int32_t locateID) {
    if (DataBaseModule == nullptr) return false;
    if (locateID == 0)
        if (auto current = CurrentUser()) locateID = current->UserID;
    try {
        rows_ = ListUsers(DataBaseModule->Db());
    } catch (const std::exception&) {
        // On a read error the previous rows_ and grid contents stay, and false is returned.
        ErrorBox(this, QStringLiteral("Ошибка при чтении списка пользователей!"));
        return false;
    }
    admingrid::LoadRows(
        grid_, rows_,
        [](const TUserListRow& u) {
            return QStringList{QString::fromStdString(u.UserName), QString::fromStdString(u.UserGroupName)};
        },
        &TUserListRow::UserID, locateID);
    return true;
}

void TUsersFrm::UpdateButtons() {
    const TGateUser& user = MainFrm()->SessionUser();
    const bool rows = HasRows();
    addBtn_->setEnabled(user.HasAccess(Right::AddUser));
    // Editing requires the same right as adding.
    editBtn_->setEnabled(rows && user.HasAccess(Right::AddUser));
    delBtn_->setEnabled(rows && user.HasAccess(Right::DeleteUser));
    accessBtn_->setEnabled(rows && user.HasAccess(Right::ChangeUserRights));
    // The journals need only a non-empty list, not any right.
    journalBtn_->setEnabled(rows);
}

void TUsersFrm::AddBtnClick() {
    if (!DataBaseModule || !addBtn_->isEnabled()) return;
    // The dialog also receives the session user's group ID. The new user is then selected by the
    // ID the dialog returns.
    TAddUserDlg dlg(this, DataBaseModule->Db(), MainFrm()->SessionUser().UserGroupID);
    if (dlg.exec() != QDialog::Accepted) return;
    Refresh(dlg.UserID());
    UpdateButtons();
}

void TUsersFrm::EditBtnClick() {
    const auto row = CurrentUser();
    if (!row || !DataBaseModule || !editBtn_->isEnabled()) return;
    TAddUserDlg dlg(this, DataBaseModule->Db(), MainFrm()->SessionUser().UserGroupID);
    dlg.SetEditMode(*row);
    if (dlg.exec() != QDialog::Accepted) return;
    // After editing, the same user is reselected by ID.
    Refresh(row->UserID);
}

void TUsersFrm::DelBtnClick() {
    const auto row = CurrentUser();
    if (!row || !DataBaseModule || !delBtn_->isEnabled()) return;
    // A refusal text for this user stops the delete before the confirmation question.
    if (auto refusal = UserDeleteRefusal(row->UserID)) {
        ErrorBox(this, QString::fromStdString(*refusal));
        return;
    }
    if (!AskYesNoCancel(this, QString::fromStdString(DeleteUserQuestion(row->UserName)))) return;
    // The wait cursor covers only the delete call and is restored before any error box.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TAdminResult result = DeleteUser(DataBaseModule->Db(), row->UserID);
    QApplication::restoreOverrideCursor();
    if (!result.Ok) ErrorBox(this, QString::fromStdString(result.Message));
    // After a successful delete the deleted ID no longer exists, so the row at the saved position
    // is selected instead. On failure, Refresh reselects the same user by ID.
    const int at = grid_->currentRow();
    Refresh();
    if (result.Ok) admingrid::SelectRow(grid_, at);
    UpdateButtons();
}

void TUsersFrm::AccessBtnClick() {
    const auto row = CurrentUser();
    if (!row || !DataBaseModule || !accessBtn_->isEnabled()) return;
    if (auto refusal = UserRightsRefusal(row->UserID)) {
        ErrorBox(this, QString::fromStdString(*refusal));
        return;
    }
    TAccessRightDlg dlg(this, DataBaseModule->Db());
    // User mode gets both the user's group ID and the user ID.
    dlg.SetUserMode(row->UserGroupID, row->UserID);
    dlg.exec();
}

void TUsersFrm::AllUsersItemClick() {
    // The all-users journal opens only when the list has at least one user.
    if (!HasRows()) return;
    const QString title = TUserRegisterFrm::AllUsersTitle();
    // If a register window with this class name and title is already open, it is activated instead
    // of creating a second one. The new form's pointer is not kept here.
    if (MainFrm()->ActivateChild(QStringLiteral("TUserRegisterFrm"), title)) return;
    new TUserRegisterFrm(MainFrm(), std::nullopt, title);
}

void TUsersFrm::CurrentUserItemClick() {
    const auto row = CurrentUser();
    if (!row) return;
    // The title is built from the selected user's name and is the key for finding an existing
    // window.
    const QString title = TUserRegisterFrm::TitleFor(QString::fromStdString(row->UserName));
    if (MainFrm()->ActivateChild(QStringLiteral("TUserRegisterFrm"), title)) return;
    new TUserRegisterFrm(MainFrm(), row->UserID, title);
}
