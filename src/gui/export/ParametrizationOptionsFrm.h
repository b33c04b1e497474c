#pragma once
// "Настройки параметризации счетчиков": tarification variant, the session before the
// protocol, the number of the next protocol and the energy display mask.
#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class TConfiguration;

class TParametrizationOptionsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TParametrizationOptionsFrm(QWidget* parent = nullptr);

    // Shows the settings and the number the next protocol gets.
    void Load(const TConfiguration& config, std::int32_t nextNumber);
    // Stores the settings (the caller stores the number and saves the file).
    void Store(TConfiguration& config) const;
    std::int32_t NextNumber() const;

    QComboBox* VariantCombo() const { return variant_; }
    QCheckBox* SeanceCheck() const { return seance_; }
    QSpinBox* NumberSpin() const { return number_; }
    QLineEdit* MaskEdit() const { return mask_; }

private:
    void OKBtnClick();
    QComboBox* variant_;
    QCheckBox* seance_;
    QSpinBox* number_;
    QLineEdit* mask_;
};
