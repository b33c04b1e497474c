#pragma once
// "Настройки экспорта в Ветрел": the day range of the load-profile points, the tariff
// count and the transformation ratio.
#include "export/Vetrel.h"

#include <QDialog>

class QDateEdit;
class QSpinBox;

class TExportToVetrelOptionsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TExportToVetrelOptionsFrm(QWidget* parent = nullptr);

    // Whole days, the count and the ratio as chosen.
    TVetrelOptions Options() const;

    QDateEdit* FromDate() const { return from_; }
    QDateEdit* ToDate() const { return to_; }
    QSpinBox* TariffSpin() const { return tariffs_; }
    QSpinBox* RatioSpin() const { return ratio_; }

private:
    void OKBtnClick();
    QDateEdit* from_;
    QDateEdit* to_;
    QSpinBox* tariffs_;
    QSpinBox* ratio_;
};
