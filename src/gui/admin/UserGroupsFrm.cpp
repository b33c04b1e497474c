/*
 * A tab form that lists user groups, with toolbar commands to add, edit and delete groups and to
 * change a group's access rights. rows_ holds the last list read from the database, and the grid
 * shows it row for row, so CurrentGroup uses the grid's current row directly as an index into
 * rows_. UpdateButtons enables each command from the session user's rights and from whether any
 * rows exist. Each command handler rechecks its button's enabled state, so double-clicks and
 * direct calls obey the same rights. After a change, handlers call Refresh with the group ID the
 * grid should reselect.
 */
#include "admin/UserGroupsFrm.h"

#include "admin/AccessRightDlg.h"
#include "admin/AddUserGroupDlg.h"
#include "admin/AdminGrid.h"
#include "db/DataBaseModule.h"
#include "shell/Icons.h"
#include "shell/MainFrm.h"
#include "shell/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>

TUserGroupsFrm::TUserGroupsFrm(TMainFrm* mainFrm) : TTabForm(mainFrm, WindowIcon(TWindowIcon::Users)) {
    setObjectName("UserGroupsFrm");
    setStatusTip(QStringLiteral("Окно списка групп пользователей"));

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName("ToolBar");
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Builds a text-only toolbar action with an object name and connects it to the given member
    // slot.
    auto button = [this](const char* name, const char* caption, void (TUserGroupsFrm::*slot)()) {
        QAction* a = toolBar_->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setIconText(a->text());  // tool buttons keep the "..." of a command that opens a dialog
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    addBtn_ = button("AddBtn", "Добавить...", &TUserGroupsFrm::AddBtnClick);
    editBtn_ = button("EditBtn", "Править...", &TUserGroupsFrm::EditBtnClick);
    delBtn_ = button("DelBtn", "Удалить...", &TUserGroupsFrm::DelBtnClick);
    toolBar_->addSeparator();
    accessBtn_ = button("AccessBtn", "Права доступа...", &TUserGroupsFrm::AccessBtnClick);

    grid_ = admingrid::MakeGrid(this, {QStringLiteral("Группа пользователей")});
    navBar_ = admingrid::MakeNavigator(this, grid_);
    // A double-click edits only when the Edit button is enabled, so a user without the right gets
    // nothing.
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] {
        if (editBtn_->isEnabled()) EditBtnClick();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(toolBar_);
    layout->addWidget(navBar_);
    layout->addWidget(grid_, 1);

    SetTitle(QStringLiteral("Группы пользователей"));
    // Refresh must run before UpdateButtons, because the buttons depend on rows_ being filled.
    Refresh();
    UpdateButtons();
    // The width is the larger of the toolbar's width plus 24 and 24 widths of 'W'; the height is
    // fixed at 300.
    resize(std::max(toolBar_->sizeHint().width() + 24, grid_->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 24),
           300);
    ShowChild();
}

bool TUserGroupsFrm::HasRows() const { return !rows_.empty(); }

std::optional<TGroupRow> TUserGroupsFrm::CurrentGroup() const {
    const int r = grid_->currentRow();
    // There is no current row (-1) or the grid has more rows than rows_; either way there is no
    // group.
    if (r < 0 || r >= static_cast<int>(rows_.size())) return std::nullopt;
    return rows_[static_cast<std::size_t>(r)];
}

bool TUserGroupsFrm::Refresh(std::int32_t locateID) {
    if (DataBaseModule == nullptr) return false;
    // A locateID of 0 means keep the current selection. For example, if group 7 is selected, it is
    // looked up by ID 7 again after the reload, even if its position moves.
    if (locateID == 0)
        if (auto current = CurrentGroup()) locateID = current->UserGroupID;
    try {
        rows_ = ListGroups(DataBaseModule->Db());
    } catch (const std::exception&) {
        ErrorBox(this, QStringLiteral("Ошибка при чтении списка групп пользователей!"));
        return false;
    }
    admingrid::LoadRows(
        grid_, rows_, [](const TGroupRow& g) { return QStringList{QString::fromStdString(g.UserGroupName)}; },
        &TGroupRow::UserGroupID, locateID);
    return true;
}

void TUserGroupsFrm::UpdateButtons() {
    const TGateUser& user = MainFrm()->SessionUser();
    const bool rows = HasRows();
    addBtn_->setEnabled(user.HasAccess(Right::AddUserGroup));
    // Editing is gated by the same right as adding.
    editBtn_->setEnabled(rows && user.HasAccess(Right::AddUserGroup));
    delBtn_->setEnabled(rows && user.HasAccess(Right::DeleteUserGroup));
    accessBtn_->setEnabled(rows && user.HasAccess(Right::ChangeGroupRights));
}

void TUserGroupsFrm::AddBtnClick() {
    if (!DataBaseModule || !addBtn_->isEnabled()) return;
    TAddUserGroupDlg dlg(this, DataBaseModule->Db());
    if (dlg.exec() != QDialog::Accepted) return;
    // The newly added group is selected by the ID the dialog returns. The buttons are updated
    // because the list may have gone from empty to non-empty.
    Refresh(dlg.UserGroupID());
    UpdateButtons();
}

void TUserGroupsFrm::EditBtnClick() {
    const auto row = CurrentGroup();
    if (!row || !DataBaseModule || !editBtn_->isEnabled()) return;
    TAddUserGroupDlg dlg(this, DataBaseModule->Db());
    dlg.SetEditMode(*row);
    if (dlg.exec() != QDialog::Accepted) return;
    // The edited group stays selected after the reload by its own ID.
    Refresh(row->UserGroupID);
}

void TUserGroupsFrm::DelBtnClick() {
    const auto row = CurrentGroup();
    if (!row || !DataBaseModule || !delBtn_->isEnabled()) return;
    // A refusal text stops the delete before the user is even asked.
    if (auto refusal = GroupDeleteRefusal(row->UserGroupID)) {
        ErrorBox(this, QString::fromStdString(*refusal));
        return;
    }
    // A false answer stops the delete here.
    if (!AskYesNoCancel(this, QString::fromStdString(DeleteGroupQuestion(row->UserGroupName)))) return;
    // The wait cursor covers only the delete call, and is restored before any error box appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TAdminResult result = DeleteGroup(DataBaseModule->Db(), row->UserGroupID);
    QApplication::restoreOverrideCursor();
    if (!result.Ok) ErrorBox(this, QString::fromStdString(result.Message));
    // The position is saved before Refresh. After a successful delete, Refresh cannot find the
    // deleted group's ID, so the row now at that position is selected instead. On failure, Refresh
    // reselects the same group by its ID.
    const int at = grid_->currentRow();
    Refresh();
    if (result.Ok) admingrid::SelectRow(grid_, at);
    UpdateButtons();
}

void TUserGroupsFrm::AccessBtnClick() {
    const auto row = CurrentGroup();
    if (!row || !DataBaseModule || !accessBtn_->isEnabled()) return;
    if (auto refusal = GroupRightsRefusal(row->UserGroupID)) {
        ErrorBox(this, QString::fromStdString(*refusal));
        return;
    }
    // The rights dialog runs in group mode. Its result is not checked and the list is not
    // refreshed.
    TAccessRightDlg dlg(this, DataBaseModule->Db());
    dlg.SetGroupMode(row->UserGroupID);
    dlg.exec();
}
