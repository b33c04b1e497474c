#pragma once
// The load-profile bar chart drawn with QPainter on any device: the window, the
// clipboard and file picture, the printer and PDF. Every page is laid out from its
// own points (value scale, time labels, legend) at the size it is drawn, so a
// printed page never carries another page's layout.
#include "reports/PrintPages.h"
#include "reports/ProfileReport.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <vector>

struct TGraphSeriesOptions {
    QString Title;
    QColor Color;
    bool EachPointOwnColor = false;
    bool Visible = true;
};

// What "Настройка графика" edits.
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

// Design colour of series `index` (0..5): red, yellow, green, blue, magenta, grey.
// The fifth was white, invisible on the white background; magenta stands out.
QColor ProfileSeriesColor(int index);
// Colour of point `k` of a series drawn "Каждая точка своего цвета".
QColor ProfilePointColor(std::size_t k);

// What one drawing put where, in the painter's coordinates (for the window tests).
struct TChartDrawn {
    TChartPage Page;
    std::size_t LabelStep = 1;
    std::vector<std::pair<double, QString>> Labels;  // x of the label's bar slot centre, text
    std::vector<double> Slots;                       // x of each point's slot centre
    QRectF Plot, TitleRect, XTitleRect, LegendRect;
    int Marks = 0;                                   // value marks written
};

// Draws page `page` (from 0) of the chart into `rect`.
TChartDrawn DrawProfileChart(QPainter& painter, const QRectF& rect, const TProfileReport& report, const TGraphOptions& options,
                             int page);
