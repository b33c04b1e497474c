/*
 * Declares the dialog, the accessors to its widgets and the copy of the options it edits.
 */
#pragma once
// "Настройка графика": the options of the profile chart, edited on a copy and handed
// back on OK.
#include "print/ProfileChart.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QString>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QLabel;

class TGraphSetupDlg : public QDialog {
    Q_OBJECT
public:
    // `pointsField`: the chart is paged (the profile chart is), so its page size is edited.
    TGraphSetupDlg(QWidget* parent, const TGraphOptions& options, bool pointsField);
    // Holds every edit only after accept(); font and colour changes are already in it while the
    // dialog is still open.
    const TGraphOptions& Options() const { return options_; }
    void accept() override;

    // Null when the dialog was built with pointsField false.
    QSpinBox* PointsEdit() const { return points_; }
    QPushButton* OkButton() const { return ok_; }
    QComboBox* SeriesCombo() const { return series_; }
    QCheckBox* EachPointBox() const { return eachPoint_; }
    QPushButton* SeriesColorButton() const { return seriesColor_; }
    QCheckBox* SeriesVisibleBox() const { return seriesVisible_; }
    QPlainTextEdit* TitleEdit() const { return title_; }
    QLineEdit* XTitleEdit() const { return xTitle_; }
    QLineEdit* YTitleEdit() const { return yTitle_; }
    // i must be 0, 1 or 2, in the order Влево, По центру, Вправо.
    QRadioButton* AlignButton(int i) const { return align_[i]; }
    QCheckBox* MarksBox() const { return marks_; }
    QCheckBox* MarksTransparentBox() const { return marksTransparent_; }

private:
    void ShowSeries(int index);
    void StoreSeries();
    TGraphOptions options_;
    // Index of the series shown on the series tab; -1 means none is shown and the series widgets
    // are disabled.
    int shownSeries_ = -1;
    QCheckBox* axes_;
    QCheckBox* xVisible_;
    QCheckBox* yVisible_;
    QLineEdit* xTitle_;
    QLineEdit* yTitle_;
    QPlainTextEdit* title_;
    QRadioButton* align_[3];
    // The null default is what the constructor and accept() test to tell whether the page-size
    // field exists.
    QSpinBox* points_ = nullptr;
    QCheckBox* legend_;
    QComboBox* series_;
    QCheckBox* eachPoint_;
    QPushButton* seriesColor_;
    QCheckBox* seriesVisible_;
    QCheckBox* marks_;
    QCheckBox* marksTransparent_;
    QPushButton* ok_;
};
