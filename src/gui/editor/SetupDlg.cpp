/*
 * Builds the options dialog over a TConfiguration held by reference. The fields are filled from
 * SetupFromConfiguration, and OK reads them back into a TSetupValues. OKBtnClick checks the values
 * with CheckSetup, applies them to the configuration and saves it. When a port object exists, it
 * then re-opens the port, passing the previous port name and asking questions through message
 * boxes. The dialog closes only when OKBtnClick returns true.
 */
#include "editor/SetupDlg.h"

#include "shell/HelpWindow.h"
#include "admin/AdminGrid.h"
#include "link/ComPort.h"
#include "shell/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace editor;

TSetupDlg::TSetupDlg(QWidget* parent, TConfiguration& config) : QDialog(parent), config_(config) {
    setObjectName("SetupDlg");
    setWindowTitle(QStringLiteral("Опции и установки"));
    setToolTip(QStringLiteral("Окно опций"));

    // Sets each spin box's object name and range in one call; both time-outs share the range
    // kTimeoutMin to kTimeoutMax.
    auto spin = [this](const char* name, int lo, int hi) {
        auto* s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(lo, hi);
        return s;
    };
    delay_ = spin("DelaySpinEdit", kTimeoutMin, kTimeoutMax);
    packetDelay_ = spin("PacketDelaySpinEdit", kTimeoutMin, kTimeoutMax);
    port_ = new QComboBox(this);
    port_->setObjectName("COMPortComboBox");
    port_->setEditable(true);
    // What the engineer types is what is stored: no completion from the list, no
    // typed text added to it.
    port_->setCompleter(nullptr);
    port_->setInsertPolicy(QComboBox::NoInsert);
    port_->setMinimumContentsLength(28);
    port_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    port_->setToolTip(QStringLiteral("COMn, путь к устройству (/dev/ttyUSB0) или сетевой адрес"));
    // ListDevices is a replaceable function; when it is empty, the list starts with no entries.
    if (ListDevices)
        for (const auto& d : ListDevices()) port_->addItem(QString::fromStdString(d));
    // The stable by-id names are long: the open list shows them whole.
    port_->view()->setMinimumWidth(port_->view()->sizeHintForColumn(0) + 24);
    speed_ = new QComboBox(this);
    speed_->setObjectName("SpeedComboBox");
    for (const auto& s : SetupSpeeds()) speed_->addItem(QString::fromStdString(s));
    transformation_ = new QCheckBox(QStringLiteral("Использовать коэффициенты трансформации при измерениях"), this);
    setTime_ = new QCheckBox(QStringLiteral("Устанавливать дату и время в счетчиках при сеансе"), this);

    auto* tabs = new QTabWidget(this);
    auto* general = new QWidget(tabs);
    auto* g = new QFormLayout(general);
    g->addRow(QStringLiteral("Время ожидания пакета от счетчика, в мс:"), delay_);
    g->addRow(QStringLiteral("Время ожидания пакета от оптопорта, в мс:"), packetDelay_);
    g->addRow(transformation_);
    g->addRow(setTime_);
    tabs->addTab(general, QStringLiteral("Общие настройки"));
    auto* com = new QWidget(tabs);
    auto* c = new QFormLayout(com);
    c->addRow(QStringLiteral("Порт:"), port_);
    c->addRow(QStringLiteral("Скорость обмена (бит/сек):"), speed_);
    tabs->addTab(com, QStringLiteral("Настройки COM-порта"));

    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName("OKBtn");
    okBtn_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    auto* help = new QPushButton(QStringLiteral("&Справка"), this);
    defaultsBtn_ = new QPushButton(QStringLiteral("Сброс"), this);
    defaultsBtn_->setObjectName("DefaultsBtn");
    // Only OK is the default button, so pressing Enter never triggers Cancel, Help or Reset.
    for (QPushButton* b : {cancel, help, defaultsBtn_}) b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(defaultsBtn_);
    buttons->addStretch(1);
    buttons->addWidget(okBtn_);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    // Locks the dialog to the size of its layout.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    const TSetupValues v = SetupFromConfiguration(config);
    delay_->setValue(v.Delay);
    packetDelay_->setValue(v.PacketDelay);
    transformation_->setChecked(v.UseTransformationKoefs);
    setTime_->setChecked(v.SetTime);
    // A stored name that is not in the list gives index -1; the edit text set on the next line
    // still shows it.
    port_->setCurrentIndex(port_->findText(QString::fromStdString(v.PortName)));
    port_->setEditText(QString::fromStdString(v.PortName));
    // A speed that is not in the list leaves no selection, so currentText is empty when OK reads
    // it.
    speed_->setCurrentIndex(speed_->findText(QString::fromStdString(v.SpeedText)));

    connect(okBtn_, &QPushButton::clicked, this, [this] {
        if (OKBtnClick()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(defaultsBtn_, &QPushButton::clicked, this, &TSetupDlg::DefaultsBtnClick);
    connect(help, &QPushButton::clicked, this, [this] { OpenHelp(this); });
}

void TSetupDlg::DefaultsBtnClick() {
    // After confirmation, only the two time-outs return to their defaults; the port, speed and
    // switches keep their values.
    if (!AskYesNo(this, QString::fromUtf8(kResetQuestion), QString::fromUtf8(kResetCaption), QMessageBox::Warning)) return;
    delay_->setValue(kDefaultDelay);
    packetDelay_->setValue(kDefaultPacketDelay);
}

bool TSetupDlg::OKBtnClick() {
    TSetupValues v;
    v.Delay = delay_->value();
    v.PacketDelay = packetDelay_->value();
    v.UseTransformationKoefs = transformation_->isChecked();
    v.SetTime = setTime_->isChecked();
    v.PortName = port_->currentText().toStdString();
    v.SpeedText = speed_->currentText().toStdString();
    // A refusal returns before the configuration is touched.
    if (const auto refused = CheckSetup(v)) {
        ErrorBox(this, QString::fromStdString(*refused));
        return false;
    }
    // The old port name is read before ApplySetup overwrites it, and is then passed to ReopenPort.
    const std::string previous = config_.ComName;
    ApplySetup(config_, v);
    // The port is re-opened only after the new settings are stored.
    if (!config_.Save())
        ErrorBox(this, QStringLiteral("Не удалось сохранить настройки в ") + QString::fromStdString(config_.FileName()) +
                           QStringLiteral(": ") + QString::fromStdString(config_.SaveError()));
    if (ComPort) {
        TPortReopenUi ui;
        // Returns true for Ok and false for Ignore.
        ui.AskRestore = [this](const std::string& text) {
            return QMessageBox::critical(this, QString(), QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Ignore) ==
                   QMessageBox::Ok;
        };
        ui.ShowError = [this](const std::string& text) { ErrorBox(this, QString::fromStdString(text)); };
        ReopenPort(*ComPort, config_, previous, ui);
    }
    return true;
}
