/*
 * Shows a list of access rights as check boxes and writes the ticked state back for either a user
 * group or a single user. SetGroupMode or SetUserMode records the target in mode_ and the IDs,
 * loads the rights from the database and passes them to Show, which fills the list; a load that
 * throws goes to LoadFailed instead. items_ keeps the loaded rows so that Items can copy them and
 * replace only the Checked flag with the state read from the list, row by row. OKBtnClick saves
 * through the group or user path chosen by mode_ and then closes the dialog.
 */
#include "admin/AccessRightDlg.h"

#include "shell/HelpWindow.h"
#include "admin/AdminGrid.h"
#include "shell/MessageBoxes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

// OK starts disabled and only Show enables it, so nothing can be saved before a load succeeds;
// Cancel and Help are not auto-default, which leaves Enter to OK.
TAccessRightDlg::TAccessRightDlg(QWidget* parent, TDatabase& db) : QDialog(parent), db_(db) {
    setObjectName("AccessRightDlg");
    setWindowTitle(QStringLiteral("Права доступа"));

    list_ = new QListWidget(this);
    list_->setObjectName("CheckListBox");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);

    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName("OKBtn");
    okBtn_->setDefault(true);
    okBtn_->setEnabled(false);
    auto* cancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
    cancelBtn->setObjectName("CancelBtn");
    cancelBtn->setAutoDefault(false);
    auto* helpBtn = new QPushButton(QStringLiteral("&Справка"), this);
    helpBtn->setObjectName("HelpBtn");
    helpBtn->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okBtn_);
    buttons->addWidget(cancelBtn);
    buttons->addWidget(helpBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);

    connect(okBtn_, &QPushButton::clicked, this, &TAccessRightDlg::OKBtnClick);
    connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(helpBtn, &QPushButton::clicked, this,
            [this] { OpenHelp(this); });
}

// Replaces the stored rows and the list items together, so list row i always matches items_[i],
// which Items relies on.
void TAccessRightDlg::Show(const std::vector<TRightItem>& items) {
    items_ = items;
    list_->clear();
    int widest = 0;
    for (const TRightItem& r : items_) {
        auto* item = new QListWidgetItem(QString::fromStdString(r.AccessName), list_);
        // A line that may not change is shown greyed and cannot be ticked.
        Qt::ItemFlags flags = Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
        if (r.Enabled) flags |= Qt::ItemIsEnabled;
        item->setFlags(flags);
        item->setCheckState(r.Checked ? Qt::Checked : Qt::Unchecked);
        // Tracks the widest row text; it sets the minimum width of the list below.
        widest = std::max(widest, list_->fontMetrics().horizontalAdvance(item->text()));
    }
    // Takes the larger of the view's hint for the first row and the font height plus 4, so rows
    // get a usable height even when the hint is small.
    const int rowHeight = std::max(list_->sizeHintForRow(0), list_->fontMetrics().height() + 4);
    // The list is sized for at least six rows: with 3 items, rowHeight 20 and frame width 1 the
    // height is 20*6 + 2 + 4 = 126; the width leaves 60 pixels beyond the widest name for the
    // check box and margins.
    list_->setMinimumSize(widest + 60, rowHeight * static_cast<int>(std::max<std::size_t>(items_.size(), 6)) +
                                           2 * list_->frameWidth() + 4);
    okBtn_->setEnabled(true);
    // The cursor starts on the first line that may be changed.
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->flags() & Qt::ItemIsEnabled) {
            list_->setCurrentRow(i);
            break;
        }
    adjustSize();
}

// OK is disabled again so a list that failed to load cannot be saved; Show was not reached, so
// items_ and the list keep what they held.
void TAccessRightDlg::LoadFailed() {
    ErrorBox(this, QStringLiteral("Ошибка при чтении прав доступа!"));
    okBtn_->setEnabled(false);
}

// mode_ and groupID_ are set before loading, so they hold the target even when the load fails.
void TAccessRightDlg::SetGroupMode(std::int32_t groupID) {
    mode_ = Mode::Group;
    groupID_ = groupID;
    try {
        Show(LoadGroupRights(db_, groupID));
    } catch (const std::exception&) {
        LoadFailed();
    }
}

// Both IDs are stored, but the save path uses only userID_.
void TAccessRightDlg::SetUserMode(std::int32_t groupID, std::int32_t userID) {
    mode_ = Mode::User;
    groupID_ = groupID;
    userID_ = userID;
    try {
        Show(LoadUserRights(db_, groupID, userID));
    } catch (const std::exception&) {
        LoadFailed();
    }
}

// The loop stops at the shorter of the list and the stored rows, so neither is indexed past its
// end.
std::vector<TRightItem> TAccessRightDlg::Items() const {
    std::vector<TRightItem> items = items_;
    for (int i = 0; i < list_->count() && i < static_cast<int>(items.size()); ++i)
        items[static_cast<std::size_t>(i)].Checked = list_->item(i)->checkState() == Qt::Checked;
    return items;
}

// Does nothing until a mode is set. Because the catch swallows exceptions, the wait cursor is
// always restored and the dialog closes as accepted even when the save threw.
void TAccessRightDlg::OKBtnClick() {
    if (mode_ == Mode::None) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lines that fail are skipped inside; an engine failure as a whole is not fatal here.
    try {
        if (mode_ == Mode::Group)
            SaveGroupRights(db_, groupID_, Items());
        else
            SaveUserRights(db_, userID_, Items());
    } catch (const std::exception&) {
    }
    QApplication::restoreOverrideCursor();
    accept();
}
