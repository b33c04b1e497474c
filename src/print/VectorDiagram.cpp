/*
 * Draws the three-phase vector diagram of one measurement: a circle with axes and phase
 * references, the voltage and current arrows with their angle arcs, two value tables and the line
 * name, all on a 150 by 75 mm white field. Every position is given in millimetres and turned into
 * device units by TMmPainter from the device resolution, so the same call serves any painter.
 * DiagramArrows computes the arrow ends with the same EndMm and DiagramLengthMm as the drawing.
 * PrintVectorDiagramPdf puts that picture at the corner of one A4 PDF page at 300 dpi.
 */
#include "print/VectorDiagram.h"

#include "model/ValueText.h"
#include "print/PageRender.h"
#include "sessions/CommandJobs.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainterPath>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.1415926;
// Centre of the circle in millimetres from the picture's origin; every arrow starts here.
constexpr double kCx = 35, kCy = 35;

// Angle 0 points up and angles grow counter-clockwise: angle 90 with length 20 gives (15, 35), to
// the left of the centre, and 270 gives a point to the right.
QPointF EndMm(double angle, double length) {
    const double a = angle * kPi / 180.0;
    return {kCx - length * std::sin(a), kCy - length * std::cos(a)};
}

// Millimetre-to-device converter: dx_ and dy_ are device units per millimetre, e.g. 300 dpi gives
// about 11.81, so P(35, 35) lands about 413 units right of and below the origin.
class TMmPainter {
public:
    TMmPainter(QPainter& p, QPointF origin, double dpiX, double dpiY) : p_(p), o_(origin), dx_(dpiX / 25.4), dy_(dpiY / 25.4) {}
    QPointF P(QPointF mm) const { return {o_.x() + mm.x() * dx_, o_.y() + mm.y() * dy_}; }
    QPointF P(double x, double y) const { return P(QPointF(x, y)); }
    // Converts a device width back to millimetres along x; used to place labels measured with the
    // painter's font.
    double Mx(double px) const { return px / dx_; }

    void Vector(double angle, double length, const QColor& color, bool head, const QString& label) {
        // Arrows are never drawn shorter than 5 mm, so a zero value still shows a stub.
        length = std::max(length, 5.0);
        const QPointF end = EndMm(angle, length);
        // The pen is 0.3 mm wide but at least one device unit, so it stays visible on
        // low-resolution devices.
        p_.setPen(QPen(color, std::max(1.0, 0.3 * dx_)));
        p_.drawLine(P(kCx, kCy), P(end));
        // The two head corners sit 5 mm back from the tip, 10 degrees either side of the arrow, so
        // the triangle points away from the centre.
        if (head) {
            QPainterPath tri;
            const double a1 = (angle - 10) * kPi / 180.0, a2 = (angle + 10) * kPi / 180.0;
            tri.moveTo(P(end));
            tri.lineTo(P(end.x() + 5 * std::sin(a1), end.y() + 5 * std::cos(a1)));
            tri.lineTo(P(end.x() + 5 * std::sin(a2), end.y() + 5 * std::cos(a2)));
            tri.closeSubpath();
            p_.fillPath(tri, color);
        }
        if (!label.isEmpty()) {
            const QFontMetricsF fm(p_.font());
            const double w = Mx(fm.horizontalAdvance(label)), h = Mx(fm.height());
            // Labels go 5 mm to the right of the tip only when the tip lies right of and below the
            // centre; otherwise they are set to the left of the tip.
            const bool rightBelow = end.x() > kCx && end.y() > kCy;
            const double x = rightBelow ? end.x() + 5 : end.x() - (h + 5);
            const double y = end.y() - w / 2;
            p_.drawText(P(x, y + h * 0.8), label);
        }
    }
    // The text is laid into a 1000-unit box around the point, and for each edge flag the matching
    // side of the box is moved onto the point; with the centring flags the box stays centred on
    // it.
    void Text(double x, double y, const QString& text, int align) {
        // `align`: Qt::AlignLeft/Right/HCenter with AlignTop/Bottom/VCenter around (x, y).
        const QPointF at = P(x, y);
        const QRectF box(at.x() - 500, at.y() - 500, 1000, 1000);
        QRectF r = box;
        if (align & Qt::AlignLeft) r.setLeft(at.x());
        if (align & Qt::AlignRight) r.setRight(at.x());
        if (align & Qt::AlignTop) r.setTop(at.y());
        if (align & Qt::AlignBottom) r.setBottom(at.y());
        p_.drawText(r, align, text);
    }
    void Line(double x1, double y1, double x2, double y2) { p_.drawLine(P(x1, y1), P(x2, y2)); }
    QPainter& Painter() { return p_; }
    double Dx() const { return dx_; }

private:
    QPainter& p_;
    QPointF o_;
    double dx_, dy_;
};

}  // namespace

// A zero largest value yields 0 instead of dividing by zero. Otherwise, with value 110, largest
// 220 and full 20 the result is 10 mm, while value 10 gives 0.9 mm, which is raised to 5.
double DiagramLengthMm(double value, double largest, double full) {
    if (largest == 0) return 0;
    return std::max(5.0, full * value / largest);
}

// Voltages are scaled against the largest of the three phase voltages to 20 mm, currents against
// the largest phase current to 15 mm, exactly as DrawVectorDiagram does.
std::vector<TDiagramArrowMm> DiagramArrows(int versionID, const TMeasurementRecord& m) {
    std::vector<TDiagramArrowMm> out;
    const double maxU = std::max({m.Voltage1, m.Voltage2, m.Voltage3});
    const double maxI = std::max({m.Current1, m.Current2, m.Current3});
    for (const auto& v : commandjobs::DiagramVectors(versionID, m)) {
        const double len = DiagramLengthMm(v.Value, v.IsCurrent ? maxI : maxU, v.IsCurrent ? 15 : 20);
        const QPointF end = EndMm(v.AngleDegrees, len);
        out.push_back({v.Label, kCx, kCy, end.x(), end.y(), v.IsCurrent});
    }
    return out;
}

void DrawVectorDiagram(QPainter& painter, const QPointF& origin, double dpiX, double dpiY, int versionID,
                       const TMeasurementRecord& m, const std::string& counterName) {
    // The painter's state is restored at the end, so the caller's pen, font and hints survive.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    // A 10-point font in pixels for this resolution: at 300 dpi, 10 * 300 / 72 + 0.5 truncates to
    // 42.
    font.setPixelSize(std::max(1, static_cast<int>(10 * dpiY / 72.0 + 0.5)));
    painter.setFont(font);
    TMmPainter d(painter, origin, dpiX, dpiY);
    const QPointF tl = d.P(0, 0), br = d.P(150, 75);
    painter.fillRect(QRectF(tl, br), Qt::white);

    painter.setPen(QPen(Qt::darkGreen, std::max(1.0, 0.3 * d.Dx())));
    painter.setBrush(Qt::NoBrush);
    // A 25 mm radius around the centre (35, 35).
    painter.drawEllipse(QRectF(d.P(10, 10), d.P(60, 60)));
    // Axes, then the phase references.
    d.Vector(0, 30, Qt::black, true, QString());
    // Angle 270 is the right-hand axis, labelled -90 below; only the up and right axes carry
    // heads.
    d.Vector(270, 30, Qt::black, true, QString());
    d.Vector(90, 30, Qt::black, false, QString());
    d.Vector(180, 30, Qt::black, false, QString());
    painter.setPen(Qt::black);
    d.Text(36, 2, QStringLiteral("0°"), Qt::AlignLeft | Qt::AlignTop);
    d.Text(3, 34, QStringLiteral("90°"), Qt::AlignLeft | Qt::AlignBottom);
    d.Text(36, 61, QStringLiteral("180°"), Qt::AlignLeft | Qt::AlignTop);
    d.Text(61, 34, QStringLiteral("-90°"), Qt::AlignLeft | Qt::AlignBottom);
    // Phase references drawn 1 mm shorter than the axes, 120 degrees apart.
    d.Vector(0, 29, Qt::black, false, QStringLiteral("A"));
    d.Vector(120, 29, Qt::black, false, QStringLiteral("B"));
    d.Vector(240, 29, Qt::black, false, QStringLiteral("C"));

    const double maxU = std::max({m.Voltage1, m.Voltage2, m.Voltage3});
    const double maxI = std::max({m.Current1, m.Current2, m.Current3});
    for (const auto& v : commandjobs::DiagramVectors(versionID, m)) {
        const QColor color = v.IsCurrent ? QColor(Qt::red) : QColor(Qt::blue);
        d.Vector(v.AngleDegrees, DiagramLengthMm(v.Value, v.IsCurrent ? maxI : maxU, v.IsCurrent ? 15 : 20), color, true,
                 QString::fromStdString(v.Label));
        if (v.ArcFromDegrees) {
            // Qt angles: 0 at three o'clock, counter-clockwise; ours: 0 up.
            const double from = *v.ArcFromDegrees + 90, span = v.AngleDegrees - *v.ArcFromDegrees;
            painter.setPen(QPen(color, std::max(1.0, 0.2 * d.Dx())));
            // Qt takes arc angles in sixteenths of a degree, hence the factor 16; the arc has a 5
            // mm radius around the centre.
            painter.drawArc(QRectF(d.P(kCx - 5, kCy - 5), d.P(kCx + 5, kCy + 5)), static_cast<int>(from * 16),
                            static_cast<int>(span * 16));
        }
    }

    // Value tables.
    painter.setPen(QPen(Qt::black, std::max(1.0, 0.2 * d.Dx())));
    // Three 20 mm columns between x = 80 and 140 with a header row and rows for U and I.
    for (double y : {5.0, 11.0, 17.0, 23.0}) d.Line(80, y, 140, y);
    for (double x : {80.0, 100.0, 120.0, 140.0}) d.Line(x, 5, x, 23);
    const QString heads[3] = {QStringLiteral("LA"), QStringLiteral("LB"), QStringLiteral("LC")};
    for (int i = 0; i < 3; ++i) d.Text(90 + 20 * i, 8, heads[i], Qt::AlignHCenter | Qt::AlignVCenter);
    auto num = [](double v, int decimals) { return QString::fromStdString(codec::FixedRealText(v, decimals)); };
    const double u[3] = {m.Voltage1, m.Voltage2, m.Voltage3}, c[3] = {m.Current1, m.Current2, m.Current3};
    d.Text(75, 14, QStringLiteral("U"), Qt::AlignRight | Qt::AlignVCenter);
    d.Text(75, 20, QStringLiteral("I"), Qt::AlignRight | Qt::AlignVCenter);
    d.Text(142, 14, QStringLiteral("V"), Qt::AlignLeft | Qt::AlignVCenter);
    d.Text(142, 20, QStringLiteral("A"), Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < 3; ++i) {
        // Values are right-aligned 1 mm inside each column's right edge; voltages get two
        // decimals, currents three.
        d.Text(99 + 20 * i, 14, num(u[i], 2), Qt::AlignRight | Qt::AlignVCenter);
        d.Text(99 + 20 * i, 20, num(c[i], 3), Qt::AlignRight | Qt::AlignVCenter);
    }
    for (double y : {30.0, 36.0, 42.0, 48.0, 54.0}) d.Line(100, y, 140, y);
    d.Line(100, 30, 100, 54);
    d.Line(140, 30, 140, 54);
    struct Row {
        const char* Label;
        double Value;
        int Decimals;
        const char* Unit;
        double Y;
    };
    const Row rows[] = {{"P", m.ActivePower, 3, "W", 33}, {"Q", m.ReactivePower, 3, "Var", 39},
                        {"f", m.Frequency, 2, "Hz", 45}, {"Phi", m.PhaseAngle, 1, "°", 51}};
    for (const auto& r : rows) {
        // Row labels sit just left of the second grid, values 1 mm inside its right edge, units
        // right of it.
        d.Text(99, r.Y, QString::fromUtf8(r.Label), Qt::AlignRight | Qt::AlignVCenter);
        d.Text(139, r.Y, num(r.Value, r.Decimals), Qt::AlignRight | Qt::AlignVCenter);
        d.Text(142, r.Y, QString::fromUtf8(r.Unit), Qt::AlignLeft | Qt::AlignVCenter);
    }
    QFont bold = font;
    bold.setBold(true);
    painter.setFont(bold);
    d.Text(36, 67, QStringLiteral("Линия: ") + QString::fromStdString(counterName), Qt::AlignLeft | Qt::AlignTop);
    painter.restore();
}

bool PrintVectorDiagramPdf(const std::string& path, int versionID, const TMeasurementRecord& m,
                           const std::string& counterName, std::string& error) {
    EnsurePaintApplication();
    {
        // Opening the file for writing first yields QFile's own error text for a path that cannot
        // be written; the inner scope closes it before QPdfWriter opens the same path.
        QFile probe(QString::fromStdString(path));
        if (!probe.open(QIODevice::WriteOnly)) {
            error = probe.errorString().toStdString();
            return false;
        }
    }
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(300);
    writer.setTitle(QStringLiteral("Ольмар-Печать векторной диаграммы"));
    // Zero margins put the painter's origin on the corner of the sheet.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&writer)) {
        error = "не удалось начать документ";
        return false;
    }
    // The same millimetre coordinates from the page origin.
    DrawVectorDiagram(painter, QPointF(0, 0), 300, 300, versionID, m, counterName);
    // A failure at the end of the document is reported as well, not only a failure to begin it.
    if (!painter.end()) {
        error = "не удалось завершить документ";
        return false;
    }
    return true;
}
