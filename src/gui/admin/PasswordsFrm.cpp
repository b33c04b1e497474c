/*
 * Asks for the meter's current write password and a new one with its confirmation. The three edits
 * accept at most five digits and are hidden until the checkbox is cleared. Fill loads the meter's
 * password areas into areas_. OKBtnClick checks, in turn, that the two new entries match, that the
 * new one parses as a write password, and that areas_.Apply does not refuse it. Only then does it
 * store both values and accept, so callers should read CurrentPassword and NewPassword only after
 * the dialog was accepted.
 */
#include "admin/PasswordsFrm.h"

#include "admin/WritePasswordDlg.h"
#include "link/CounterSeance.h"
#include "shell/MessageBoxes.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

namespace {
// A write password is a 16-bit number: five digits at most.
constexpr int kPasswordDigits = 5;
}  // namespace

TFrmPasswords::TFrmPasswords(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmPasswords");
    setWindowTitle(QStringLiteral("Пароли доступа"));
    // Builds each of the three edits the same way: digits only, at most five characters, hidden
    // echo.
    auto edit = [this](const char* name) {
        auto* e = new TDigitEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(kPasswordDigits);
        e->setEchoMode(QLineEdit::Password);
        return e;
    };
    edit1_ = edit("Edit1");
    edit2_ = edit("Edit2");
    edit3_ = edit("Edit3");
    hide_ = new QCheckBox(QStringLiteral("Скрыть пароль"), this);
    hide_->setObjectName("CheckBox1");
    hide_->setChecked(true);
    connect(hide_, &QCheckBox::toggled, this, [this](bool hidden) {
        // One checkbox switches all three edits between hidden and plain text.
        for (QLineEdit* e : {edit1_, edit2_, edit3_}) e->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    });
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Текущий пароль"), edit1_);
    form->addRow(QStringLiteral("Новый пароль"), edit2_);
    form->addRow(QStringLiteral("Подтверждение"), edit3_);
    form->addRow(QString(), hide_);
    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName("OKBtn");
    okBtn_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName("CancelBtn");
    auto* box = new QDialogButtonBox(this);
    box->addButton(okBtn_, QDialogButtonBox::AcceptRole);
    box->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(okBtn_, &QPushButton::clicked, this, &TFrmPasswords::OKBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);
    // The current-password edit is made at least 16 zero-widths wide. The dialog is then fixed at
    // its size hint, so it cannot be resized.
    edit1_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 16);
    setFixedSize(sizeHint());
}

bool TFrmPasswords::Fill(TDatabase& db, const TCounterStat& counter) {
    try {
        // An exception from Load becomes false, just like a load that fails.
        return areas_.Load(db, counter);
    } catch (const std::exception&) {
        return false;
    }
}

void TFrmPasswords::OKBtnClick() {
    const QString current = edit1_->text();
    const QString next = edit2_->text();
    // A mismatch keeps the dialog open and puts the focus on the new-password edit.
    if (next != edit3_->text()) {
        ErrorBox(this, QString::fromUtf8(kPasswordMismatchText));
        edit2_->setFocus();
        return;
    }
    // A new password the meter cannot hold would lock the engineer out of the meter.
    const auto value = ParseWritePassword(next.toStdString());
    if (!value) {
        ErrorBox(this, QString::fromUtf8(kPasswordRangeText));
        edit2_->setFocus();
        edit2_->selectAll();
        return;
    }
    // Apply gets both the new text and the confirmation text, and any refusal it returns is shown
    // as is.
    if (auto refusal = areas_.Apply(next.toStdString(), edit3_->text().toStdString())) {
        ErrorBox(this, QString::fromStdString(*refusal));
        return;
    }
    // Both fields are written only on this path, so a rejected dialog leaves them at 0.
    currentPassword_ = PasswordFromText(current.toStdString());
    newPassword_ = *value;
    accept();
}
