/*
 * Dialog for entering a new meter or editing an existing one: its ID, name, version, factory
 * number and two dates. FormCreate builds the fields once, fills the version combo from the
 * database and restores the dates remembered from the last OK press; SetEditMode may then switch
 * to editing by filling the fields from a row and locking the ID. IDEditChange keeps OK enabled
 * only while name, factory number and version are set. OKBtnClick checks both numbers with
 * ParseCounterNumber, passes a TCounterEdit to AddCounter or EditCounter, and on success stores
 * the parsed ID in counterID_.
 */
#include "admin/AddCounterDlg.h"

#include "shell/HelpWindow.h"
#include "shell/MessageBoxes.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <exception>

namespace {

// The dates typed last, offered again in the next dialog (for this run only).
QString& RememberedCreateDate() {
    // Function-local statics are created on first use and keep their text for the rest of the
    // process.
    static QString text;
    return text;
}
QString& RememberedCheckDate() {
    static QString text;
    return text;
}

constexpr int kVersionRole = Qt::UserRole + 1;  // VersionID of an entry; VersionInternalID is UserRole

}  // namespace

TAddCounterDlg::TAddCounterDlg(QWidget* parent, TDatabase& db) : QDialog(parent), db_(db) { FormCreate(); }

TAddCounterDlg::~TAddCounterDlg() = default;

void TAddCounterDlg::FormCreate() {
    setObjectName("AddCounterDlg");
    setWindowTitle(QStringLiteral("Добавление счетчика"));

    // Digits only, twelve at most: any other key is dropped by the validator.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")), this);
    // Creates a named line edit owned by the dialog with a fixed maximum length.
    auto edit = [this](const char* name, int maxLength) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        return e;
    };
    // The ID and factory number share one validator; the {0,12} pattern and setMaxLength both
    // limit length, and the smaller limit wins.
    idEdit_ = edit("IDEdit", static_cast<int>(kCounterIdDigitsMax));
    idEdit_->setValidator(digits);
    nameEdit_ = edit("NameEdit", static_cast<int>(kCounterNameMax));
    versionCombo_ = new QComboBox(this);
    versionCombo_->setObjectName("VersionComboBox");
    versionCombo_->setMaxVisibleItems(20);
    zNumberEdit_ = edit("ZNumberEdit", static_cast<int>(kCounterIdDigitsMax));
    zNumberEdit_->setValidator(digits);
    createDateEdit_ = edit("CreateDateEdit", static_cast<int>(kCounterDateMax));
    checkDateEdit_ = edit("CheckDateEdit", static_cast<int>(kCounterDateMax));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    int row = 0;
    // Puts a right-aligned caption, buddied to its field, in column 0 and the field in column 1,
    // then advances row; the label is returned so the ID caption can be greyed in edit mode.
    auto add = [&](const char* caption, QWidget* field) {
        auto* label = new QLabel(QString::fromUtf8(caption), this);
        label->setBuddy(field);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(field, row, 1);
        ++row;
        return label;
    };
    idLabel_ = add("ID счетчика :", idEdit_);
    add("Имя счетчика :", nameEdit_);
    add("Версия счетчика :", versionCombo_);
    add("Заводской номер :", zNumberEdit_);
    add("Дата изготовления:", createDateEdit_);
    add("Дата проверки :", checkDateEdit_);
    grid->setColumnStretch(1, 1);

    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName("OKBtn");
    okBtn_->setDefault(true);
    okBtn_->setEnabled(false);
    cancelBtn_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancelBtn_->setObjectName("CancelBtn");
    helpBtn_ = new QPushButton(QStringLiteral("&Справка"), this);
    helpBtn_->setObjectName("HelpBtn");
    auto* box = new QDialogButtonBox(this);
    box->addButton(okBtn_, QDialogButtonBox::AcceptRole);
    box->addButton(cancelBtn_, QDialogButtonBox::RejectRole);
    box->addButton(helpBtn_, QDialogButtonBox::HelpRole);
    connect(okBtn_, &QPushButton::clicked, this, &TAddCounterDlg::OKBtnClick);
    connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
    connect(helpBtn_, &QPushButton::clicked, this, [this] { OpenHelp(this); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addWidget(box);

    // The version list: visible revisions only.
    try {
        // addItem stores VersionInternalID under Qt::UserRole and setItemData adds VersionID under
        // kVersionRole; SetEditMode looks entries up by the first, OKBtnClick reads both.
        for (const TVersionChoice& v : VersionsForNewCounter(db_)) {
            versionCombo_->addItem(QString::fromStdString(v.VersionName), v.VersionInternalID);
            versionCombo_->setItemData(versionCombo_->count() - 1, v.VersionID, kVersionRole);
        }
    } catch (const std::exception&) {
        // An unreadable dictionary leaves the list empty; OK then stays disabled.
    }
    // No version is preselected, so OK stays disabled until one is picked.
    versionCombo_->setCurrentIndex(-1);
    createDateEdit_->setText(RememberedCreateDate());
    checkDateEdit_->setText(RememberedCheckDate());

    // Connected after the initial texts are set; the ID edit also fires the check, though
    // IDEditChange does not test it, and the date edits are not connected.
    for (QLineEdit* e : {idEdit_, nameEdit_, zNumberEdit_})
        connect(e, &QLineEdit::textChanged, this, &TAddCounterDlg::IDEditChange);
    connect(versionCombo_, &QComboBox::currentIndexChanged, this, &TAddCounterDlg::IDEditChange);

    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    nameEdit_->setMinimumWidth(charWidth * 36);
    setTabOrder(idEdit_, nameEdit_);
    setTabOrder(nameEdit_, versionCombo_);
    setTabOrder(versionCombo_, zNumberEdit_);
    setTabOrder(zNumberEdit_, createDateEdit_);
    setTabOrder(createDateEdit_, checkDateEdit_);
    setTabOrder(checkDateEdit_, okBtn_);
    // The size is fixed to the hint computed once every widget and the 36-digit name width are in
    // place.
    setFixedSize(sizeHint());
}

// findData returns -1 when the row's version is not among the listed revisions, which leaves no
// selection and OK disabled.
void TAddCounterDlg::SetEditMode(const TCounterRow& row) {
    mode_ = Mode::Edit;
    setWindowTitle(QStringLiteral("Редактирование счетчика"));
    idEdit_->setText(QString::number(row.CounterID));
    nameEdit_->setText(QString::fromStdString(row.CounterName));
    zNumberEdit_->setText(QString::number(row.ZNumber));
    createDateEdit_->setText(QString::fromStdString(row.CounterCreateDate));
    checkDateEdit_->setText(QString::fromStdString(row.CounterCheckDate));
    versionCombo_->setCurrentIndex(versionCombo_->findData(row.VersionInternalID));
    // The key of the row cannot change.
    idEdit_->setEnabled(false);
    idLabel_->setEnabled(false);
    nameEdit_->setFocus();
    // Recomputes OK from the filled fields even when none of the texts changed.
    IDEditChange();
}

// The ID field is not tested here; an empty or malformed ID is caught in OKBtnClick by
// ParseCounterNumber.
void TAddCounterDlg::IDEditChange() {
    okBtn_->setEnabled(!nameEdit_->text().isEmpty() && !zNumberEdit_->text().isEmpty() &&
                       versionCombo_->currentIndex() >= 0);
}

void TAddCounterDlg::OKBtnClick() {
    // Nothing happens unless the required fields are filled.
    if (!okBtn_->isEnabled()) return;
    // Shows the error, then focuses and selects the offending field so it can be retyped at once.
    const auto refuse = [this](const QString& text, QLineEdit* field) {
        ErrorBox(this, text);
        field->setFocus();
        field->selectAll();
    };
    if (!ParseCounterNumber(idEdit_->text().toStdString())) {
        refuse(QStringLiteral("Ошибка при вводе идентификатора!"), idEdit_);
        return;
    }
    if (!ParseCounterNumber(zNumberEdit_->text().toStdString())) {
        refuse(QStringLiteral("Ошибка при вводе заводского номера!"), zNumberEdit_);
        return;
    }
    TCounterEdit e;
    e.IdText = idEdit_->text().toStdString();
    e.Name = nameEdit_->text().toStdString();
    e.ZNumberText = zNumberEdit_->text().toStdString();
    // With no current index the first entry is used; with an empty combo the version fields of e
    // are left unset.
    const int index = versionCombo_->currentIndex() >= 0 ? versionCombo_->currentIndex() : 0;
    if (versionCombo_->count() > 0) {
        e.VersionInternalID = versionCombo_->itemData(index).toInt();
        e.VersionID = versionCombo_->itemData(index, kVersionRole).toInt();
    }
    e.CreateDate = createDateEdit_->text().toStdString();
    e.CheckDate = checkDateEdit_->text().toStdString();
    // The dates are remembered before the save, so they are offered again even if the save fails.
    RememberedCreateDate() = createDateEdit_->text();
    RememberedCheckDate() = checkDateEdit_->text();

    TAdminResult result;
    try {
        // An exception becomes a failure result with a message chosen by mode, so both kinds of
        // failure take the same error path below.
        result = mode_ == Mode::Add ? AddCounter(db_, e) : EditCounter(db_, e);
    } catch (const std::exception&) {
        result = TAdminResult::Failure(mode_ == Mode::Add ? "Ошибка при добавлении нового счетчика!"
                                                          : "Ошибка при изменении данных о счетчике!");
    }
    if (!result.Ok) {
        ErrorBox(this, QString::fromStdString(result.Message));
        return;
    }
    // The dereference holds because the same text passed ParseCounterNumber at the top of this
    // method.
    counterID_ = *ParseCounterNumber(e.IdText);
    accept();
}
