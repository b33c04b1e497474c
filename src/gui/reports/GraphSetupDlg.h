#pragma once
// "Настройка графика": the options of the profile chart, edited on a copy and handed
// back on OK.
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

struct TGraphSeriesOptions {
    QString Title;
    QColor Color;
    bool EachPointOwnColor = false;
    bool Visible = true;
};

struct TGraphOptions {
    bool AxesVisible = true;
    bool XVisible = true, YVisible = true;
    QString XTitle, YTitle;
    QFont XFont, YFont;
    QString Title = QStringLiteral("График потребления");
    QFont TitleFont;
    int TitleAlignment = 1;  // 0 left, 1 centre, 2 right
    int PointsPerPage = 1000;
    bool LegendVisible = true;
    QColor LegendColor = Qt::white;
    QFont LegendFont;
    std::vector<TGraphSeriesOptions> Series;
    QColor Background = Qt::white;
    bool MarksVisible = false;
    bool MarksTransparent = true;
    QColor MarksColor = Qt::white;
    QFont MarksFont;
};

class TGraphSetupDlg : public QDialog {
    Q_OBJECT
public:
    // `pointsField`: the chart is paged (the profile chart is), so its page size is edited.
    TGraphSetupDlg(QWidget* parent, const TGraphOptions& options, bool pointsField);
    const TGraphOptions& Options() const { return options_; }
    void accept() override;

    QSpinBox* PointsEdit() const { return points_; }
    QPushButton* OkButton() const { return ok_; }
    QComboBox* SeriesCombo() const { return series_; }
    QCheckBox* EachPointBox() const { return eachPoint_; }
    QPushButton* SeriesColorButton() const { return seriesColor_; }
    QCheckBox* SeriesVisibleBox() const { return seriesVisible_; }
    QPlainTextEdit* TitleEdit() const { return title_; }

private:
    void ShowSeries(int index);
    void StoreSeries();
    TGraphOptions options_;
    int shownSeries_ = -1;
    QCheckBox* axes_;
    QCheckBox* xVisible_;
    QCheckBox* yVisible_;
    QLineEdit* xTitle_;
    QLineEdit* yTitle_;
    QPlainTextEdit* title_;
    QRadioButton* align_[3];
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
