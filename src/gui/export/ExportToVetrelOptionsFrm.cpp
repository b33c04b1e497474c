/*
 * Builds the modal Vetrel export options dialog: two date pickers bound the load-profile range, a
 * spin box sets the tariff count and another the transformation ratio. The caller runs exec and,
 * on acceptance, reads the choices through Options. OK accepts only when the start date is not
 * later than the end date; otherwise the dialog stays open.
 */
#include "export/ExportToVetrelOptionsFrm.h"

#include "db/DbDateTime.h"
#include "shell/MessageBoxes.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TExportToVetrelOptionsFrm::TExportToVetrelOptionsFrm(QWidget* parent) : QDialog(parent) {
    setObjectName("ExportToVetrelOptionsFrm");
    setWindowTitle(QStringLiteral("Настройки экспорта в Ветрел"));

    // Both pickers start on today's date with a calendar popup, so an untouched dialog covers a
    // single day.
    const auto dateEdit = [this](const char* name) {
        auto* e = new QDateEdit(QDate::currentDate(), this);
        e->setObjectName(name);
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        return e;
    };
    from_ = dateEdit("FromDatePicker");
    to_ = dateEdit("ToDatePicker");
    tariffs_ = new QSpinBox(this);
    tariffs_->setObjectName("TariffCountSpinEdit");
    // Zero tariffs is allowed, while the ratio starts at 1 and can never be 0.
    tariffs_->setRange(0, 99);
    tariffs_->setValue(0);
    ratio_ = new QSpinBox(this);
    ratio_->setObjectName("RatioSpinEdit");
    ratio_->setRange(1, 1000000);
    ratio_->setValue(1);

    auto* profile = new QGroupBox(QStringLiteral("График нагрузки"), this);
    auto* pf = new QFormLayout(profile);
    pf->addRow(QStringLiteral("С"), from_);
    pf->addRow(QStringLiteral("По"), to_);
    auto* energy = new QGroupBox(QStringLiteral("Энергия по тарифам"), this);
    auto* ef = new QFormLayout(energy);
    ef->addRow(QStringLiteral("Количество тарифов"), tariffs_);
    auto* ratioBox = new QGroupBox(QStringLiteral("Коэффициент трансформации"), this);
    auto* rf = new QFormLayout(ratioBox);
    rf->addRow(QStringLiteral("Общий коэффициент"), ratio_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OKBtn");
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelBtn");
    connect(buttons, &QDialogButtonBox::accepted, this, &TExportToVetrelOptionsFrm::OKBtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(profile);
    layout->addWidget(energy);
    layout->addWidget(ratioBox);
    layout->addWidget(buttons);
    // The size is fixed at the layout's hint, widened to at least 320 pixels.
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}

TVetrelOptions TExportToVetrelOptionsFrm::Options() const {
    // EncodeDate turns each picked date into a whole-day value from its year, month and day; no
    // time of day is part of the options.
    const auto day = [](const QDate& d) { return EncodeDate(d.year(), d.month(), d.day()); };
    TVetrelOptions o;
    o.From = day(from_->date());
    o.To = day(to_->date());
    o.TariffCount = tariffs_->value();
    o.Ratio = ratio_->value();
    return o;
}

void TExportToVetrelOptionsFrm::OKBtnClick() {
    // A range that ends before it starts would silently leave out every profile point.
    if (from_->date() > to_->date()) {
        ErrorBox(this, QStringLiteral("Дата «С» позже даты «По»: ни одна точка графика нагрузки не попадет в файл"));
        // Focus returns to the start picker and the dialog stays open for a correction.
        from_->setFocus();
        return;
    }
    accept();
}
