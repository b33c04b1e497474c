#pragma once
// The options dialog: time-outs, two switches and the serial port settings; OK checks
// every field, saves the configuration and then re-opens the port. The port field
// offers the serial devices present and keeps whatever is typed into it as it is.
#include "editor/SetupOptions.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

class TSetupDlg : public QDialog {
    Q_OBJECT
public:
    TSetupDlg(QWidget* parent, TConfiguration& config);

    // The devices the port field lists; the window tests put a known list here.
    static inline std::function<std::vector<std::string>()> ListDevices = [] { return editor::ListSerialDevices(); };

    void DefaultsBtnClick();
    // False when a field was refused (nothing changed then).
    bool OKBtnClick();

    QSpinBox* DelaySpinEdit() const { return delay_; }
    QSpinBox* PacketDelaySpinEdit() const { return packetDelay_; }
    // Editable: the devices present in its list, any text typed kept as it is.
    QComboBox* PortComboBox() const { return port_; }
    QComboBox* SpeedComboBox() const { return speed_; }
    QCheckBox* TransformationBox() const { return transformation_; }
    QCheckBox* SetTimeBox() const { return setTime_; }
    QPushButton* OKBtn() const { return okBtn_; }
    QPushButton* DefaultsBtn() const { return defaultsBtn_; }

private:
    TConfiguration& config_;
    QSpinBox* delay_ = nullptr;
    QSpinBox* packetDelay_ = nullptr;
    QComboBox* port_ = nullptr;
    QComboBox* speed_ = nullptr;
    QCheckBox* transformation_ = nullptr;
    QCheckBox* setTime_ = nullptr;
    QPushButton* okBtn_ = nullptr;
    QPushButton* defaultsBtn_ = nullptr;
};
