/*
 * Builds the modal parametrization settings dialog. Load fills it from the configuration together
 * with a next protocol number that the caller reads separately. After an accepted exec, the caller
 * uses Store to copy the fields back and reads NextNumber to store the number itself. OK accepts
 * only an energy display mask made of 0 and # characters with at most one point.
 */
#include "export/ParametrizationOptionsFrm.h"

#include "shell/Configuration.h"
#include "shell/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

TParametrizationOptionsFrm::TParametrizationOptionsFrm(QWidget* parent) : QDialog(parent) {
    setObjectName("ParametrizationOptionsFrm");
    setWindowTitle(QStringLiteral("Настройки параметризации счетчиков"));

    variant_ = new QComboBox(this);
    variant_->setObjectName("VariantComboBox");
    // Index 0 is normal tarification and index 1 is heating; Load and Store map TarificationType
    // to and from these indexes.
    variant_->addItems({QStringLiteral("Обычная тарификация"), QStringLiteral("Тарификация на обогрев")});
    seance_ = new QCheckBox(QStringLiteral("При нажатии кнопки Параметризация проводить сеанс со счетчиком"), this);
    seance_->setObjectName("SeanceCheckBox");
    number_ = new QSpinBox(this);
    number_->setObjectName("NumberSpinEdit");
    // Protocol numbers run from 1 up to the int maximum.
    number_->setRange(1, std::numeric_limits<int>::max());
    mask_ = new QLineEdit(this);
    mask_->setObjectName("MaskEdit");
    // The mask is limited to 30 characters, so the check below never sees a longer one.
    mask_->setMaxLength(30);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Вариант параметризации:"), variant_);
    form->addRow(seance_);
    form->addRow(QStringLiteral("Нумеровать протоколы с:"), number_);
    form->addRow(QStringLiteral("Маска отображения энергии:"), mask_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OKBtn");
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelBtn");
    connect(buttons, &QDialogButtonBox::accepted, this, &TParametrizationOptionsFrm::OKBtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(buttons);
    setFixedSize(sizeHint().expandedTo(QSize(460, 0)));
}

void TParametrizationOptionsFrm::Load(const TConfiguration& config, std::int32_t nextNumber) {
    // Any non-zero TarificationType shows as heating: 2 loads as index 1 and is stored back as 1.
    variant_->setCurrentIndex(config.TarificationType == 0 ? 0 : 1);
    seance_->setChecked(config.DoSeance);
    number_->setValue(nextNumber);
    mask_->setText(QString::fromStdString(config.DisplayMask));
}

void TParametrizationOptionsFrm::Store(TConfiguration& config) const {
    config.TarificationType = variant_->currentIndex();
    config.DoSeance = seance_->isChecked();
    // The configuration's ProtocolNumber also receives the spin value, alongside the number the
    // caller stores through NextNumber.
    config.ProtocolNumber = number_->value();
    config.DisplayMask = mask_->text().toStdString();
}

std::int32_t TParametrizationOptionsFrm::NextNumber() const { return number_->value(); }

void TParametrizationOptionsFrm::OKBtnClick() {
    // Digits "0" (or "#") with at most one decimal point: anything else is no mask.
    const QString m = mask_->text();
    // An empty mask fails at once, and a mask with two points such as "0.0.0" fails the count.
    bool ok = !m.isEmpty() && m.count(QLatin1Char('.')) <= 1;
    // Any other character also fails the mask, including digits other than 0; "#0.00" passes.
    for (QChar c : m)
        if (c != QLatin1Char('0') && c != QLatin1Char('#') && c != QLatin1Char('.')) ok = false;
    if (!ok) {
        ErrorBox(this, QStringLiteral("Неверная маска отображения энергии: допускаются цифры 0, знаки # и одна точка"));
        mask_->setFocus();
        return;
    }
    accept();
}
