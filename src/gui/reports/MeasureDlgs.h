#pragma once
// What the measurement commands show: "Измеренные величины" in its modes and the
// vector diagram with its printout.
#include "link/CounterSeance.h"

#include <QDialog>
#include <QString>
#include <string>

class QLineEdit;
class QStackedWidget;

class TGetPowerDlg : public QDialog {
    Q_OBJECT
public:
    // `mode` 0..5 as the commands choose it; `perPhase` the per-phase page (never for mode 4).
    // Shows the last measurements of `seance`.
    TGetPowerDlg(QWidget* parent, const TCounterSeance& seance, int mode, bool perPhase, double voltageKoef,
                 double currentKoef);
    QLineEdit* Field(const QString& name) const;
    bool PerPhasePage() const;

private:
    QStackedWidget* pages_;
};

class TVectorDiagrammDlg : public QDialog {
    Q_OBJECT
public:
    TVectorDiagrammDlg(QWidget* parent, int versionID, const TMeasurementRecord& record, std::string counterName);
    // "Печать": asks, then prints the same picture on one page (printer or PDF file).
    void PrintDiagram();
    QWidget* Picture() const { return picture_; }
    // PDF target when no printer is installed; asked for when empty.
    QString PdfPath;

private:
    int version_;
    TMeasurementRecord record_;
    std::string name_;
    QWidget* picture_;
};
