#pragma once
// The vector diagram of a measurement, drawn in millimetres converted with the
// device's resolution: the same picture on screen, in the preview and on paper.
#include "link/CounterSeance.h"

#include <QPainter>
#include <QPointF>
#include <string>
#include <vector>

struct TDiagramArrowMm {
    std::string Label;
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // mm from the picture's origin
    bool Current = false;
};

// Drawn length of a vector of `value` in a set whose largest value is `largest`:
// `full` mm for the largest, never shorter than 5 mm.
double DiagramLengthMm(double value, double largest, double full);
// The voltage and current arrows of a measurement (centre (35, 35) mm).
std::vector<TDiagramArrowMm> DiagramArrows(int versionID, const TMeasurementRecord& m);

// Draws the whole picture with its top-left corner at `origin` (device units).
void DrawVectorDiagram(QPainter& painter, const QPointF& origin, double dpiX, double dpiY, int versionID,
                       const TMeasurementRecord& m, const std::string& counterName);

// The picture on one A4 page of a PDF file. False with `error` when it cannot be written.
bool PrintVectorDiagramPdf(const std::string& path, int versionID, const TMeasurementRecord& m,
                           const std::string& counterName, std::string& error);
