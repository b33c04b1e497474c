/*
 * Draws a profile report as a bar chart into a rectangle on any painter and returns a TChartDrawn
 * that records where its parts landed: title, legend, plot, point slots, time labels and the
 * number of value marks. The title is drawn from the top and the legend from the bottom, each
 * shrinking `area`. ProfileChartPage then picks this page's points and value scale, axis room is
 * taken, and grid, bars, marks, axes and labels follow in that order. Lengths are screen units
 * scaled by the device's logical dpi over 96, and fonts are set in points, so preview and print
 * keep the same proportions.
 */
#include "print/ProfileChart.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// A font given in pixels would not grow on a printer: it is turned into points.
QFont Points(QFont f, double scale = 1.0) {
    // A font sized in pixels reports no point size, so 16 px becomes 16 × 72 / 96 = 12 pt. The
    // scale then applies, with 1 pt as the least: 12 pt at 0.85 is 10.2 pt.
    if (f.pointSizeF() <= 0) f.setPointSizeF(std::max(1, f.pixelSize()) * 72.0 / 96.0);
    f.setPointSizeF(std::max(1.0, f.pointSizeF() * scale));
    return f;
}

QString Number(double v, int decimals) {
    // Decimals are held to 0 to 6. With none, a small negative such as -0.4 formats as "-0" and is
    // written as "0"; the decimal point becomes a comma.
    QString s = QString::number(v, 'f', std::clamp(decimals, 0, 6));
    if (s == QLatin1String("-0")) s = QStringLiteral("0");
    return s.replace(QLatin1Char('.'), QLatin1Char(','));
}

// A mark reads like the table: up to two decimals, no trailing zeros.
QString MarkText(double v) {
    // 12.5 formats as "12.50" and reads "12,5"; 3 formats as "3.00" and reads "3".
    QString s = QString::number(v, 'f', 2);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    return s.replace(QLatin1Char('.'), QLatin1Char(','));
}

}  // namespace

QColor ProfileSeriesColor(int index) {
    static const QColor kColors[6] = {Qt::red, Qt::yellow, Qt::green, Qt::blue, Qt::magenta, Qt::gray};
    // The double modulo maps any index, negative ones too, to one of six colours: 7 gives yellow
    // and -1 gives gray.
    return kColors[((index % 6) + 6) % 6];
}

QColor ProfilePointColor(std::size_t k) {
    static const QColor kPalette[12] = {QColor(255, 0, 0),   QColor(0, 128, 0),   QColor(255, 200, 0), QColor(0, 0, 255),
                                        QColor(255, 0, 255), QColor(0, 160, 160), QColor(128, 0, 0),   QColor(128, 128, 0),
                                        QColor(0, 0, 128),   QColor(128, 0, 128), QColor(255, 128, 0), QColor(96, 96, 96)};
    // Point k takes palette entry k mod 12, so the colours repeat every twelve points.
    return kPalette[k % 12];
}

TChartDrawn DrawProfileChart(QPainter& p, const QRectF& rect, const TProfileReport& report, const TGraphOptions& o, int page) {
    TChartDrawn d;
    // Without a paint device, sizes fall back to one device unit per screen unit.
    const double unit = p.device() ? p.device()->logicalDpiY() / 96.0 : 1.0;
    p.save();
    // The clip keeps marks, labels and long titles from spilling outside the rectangle.
    p.setClipRect(rect);
    p.fillRect(rect, o.Background.isValid() ? o.Background : QColor(Qt::white));
    QRectF area = rect.adjusted(8 * unit, 6 * unit, -10 * unit, -6 * unit);

    // Which series are drawn, with their colours.
    struct TShown {
        std::size_t Index;
        QColor Color;
        bool EachPoint;
    };
    std::vector<TShown> shown;
    std::vector<bool> visible;
    for (std::size_t i = 0; i < report.Series.size(); ++i) {
        // Series beyond the options list are drawn with default options; visible keeps an entry
        // for every series, in report order, for ProfileChartPage.
        const TGraphSeriesOptions so = i < o.Series.size() ? o.Series[i] : TGraphSeriesOptions{};
        visible.push_back(so.Visible);
        if (!so.Visible) continue;
        // A valid option colour wins; otherwise the palette colour is chosen by the series' own
        // Index, not by its position.
        shown.push_back({i, so.Color.isValid() ? so.Color : ProfileSeriesColor(report.Series[i].Index), so.EachPointOwnColor});
    }

    // Title lines, aligned as chosen.
    const QStringList titleLines = o.Title.isEmpty() ? QStringList() : o.Title.split(QLatin1Char('\n'));
    if (!titleLines.isEmpty()) {
        const QFont tf = Points(o.TitleFont);
        p.setFont(tf);
        p.setPen(Qt::black);
        const QFontMetricsF fm(tf, p.device());
        const int align = o.TitleAlignment == 0 ? Qt::AlignLeft : o.TitleAlignment == 2 ? Qt::AlignRight : Qt::AlignHCenter;
        double y = area.top();
        for (const QString& line : titleLines) {
            const QRectF r(area.left(), y, area.width(), fm.height());
            const QRectF used = fm.boundingRect(r, align | Qt::AlignVCenter, line);
            // TitleRect is the union of the lines' text bounds, not of the full-width line boxes.
            d.TitleRect = d.TitleRect.isNull() ? used : d.TitleRect.united(used);
            p.drawText(r, align | Qt::AlignVCenter, line);
            y += fm.height();
        }
        // The plot area starts 4 units below the last title line.
        area.setTop(y + 4 * unit);
    }

    // The legend at the bottom, its entries flowing into as many rows as they need.
    if (o.LegendVisible && !shown.empty()) {
        const QFont lf = Points(o.LegendFont);
        const QFontMetricsF fm(lf, p.device());
        const double sw = fm.height() * 0.8, gap = 12 * unit, pad = 4 * unit;
        std::vector<std::vector<std::pair<const TShown*, double>>> rows(1);
        double rowW = 0, widest = 0;
        for (const TShown& s : shown) {
            const double w = sw + 4 * unit + fm.horizontalAdvance(QString::fromStdString(report.Series[s.Index].Title));
            // A new row starts when the entry would overflow the current row, but never on an
            // empty row, so an entry wider than the box gets a row of its own. For example, with
            // 392 units free, entries 150 wide and a gap of 12, the widths run 150, then 312, then
            // 474, which is too wide, so the third entry starts row two.
            if (!rows.back().empty() && rowW + gap + w > area.width() - 2 * pad) {
                rows.emplace_back();
                rowW = 0;
            }
            rowW += (rows.back().empty() ? 0 : gap) + w;
            rows.back().push_back({&s, w});
            widest = std::max(widest, rowW);
        }
        const double h = rows.size() * fm.height() + 2 * pad;
        // The box is as wide as its widest row plus padding and is centred along the bottom of the
        // area.
        const QRectF box(area.center().x() - widest / 2 - pad, area.bottom() - h, widest + 2 * pad, h);
        d.LegendRect = box;
        p.fillRect(box, o.LegendColor.isValid() ? o.LegendColor : QColor(Qt::white));
        p.setPen(QPen(Qt::black, unit));
        p.drawRect(box);
        p.setFont(lf);
        double y = box.top() + pad;
        for (const auto& row : rows) {
            double x = box.left() + pad;
            for (const auto& [s, w] : row) {
                const QRectF swatch(x, y + (fm.height() - sw) / 2, sw, sw);
                // A series coloured point by point shows the first three point colours side by
                // side.
                if (s->EachPoint) {
                    for (int k = 0; k < 3; ++k)
                        p.fillRect(QRectF(swatch.left() + k * sw / 3, swatch.top(), sw / 3, sw), ProfilePointColor(static_cast<std::size_t>(k)));
                } else {
                    p.fillRect(swatch, s->Color);
                }
                p.setPen(QPen(Qt::black, unit * 0.5));
                p.drawRect(swatch);
                p.setPen(Qt::black);
                p.drawText(QRectF(x + sw + 4 * unit, y, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                           QString::fromStdString(report.Series[s->Index].Title));
                x += w + gap;
            }
            y += fm.height();
        }
        // Everything else stays 6 units above the legend.
        area.setBottom(box.top() - 6 * unit);
    }

    // ProfileChartPage chooses this page's range of points and the value scale, with hidden series
    // passed in through visible.
    d.Page = ProfileChartPage(report, o.PointsPerPage, page, visible);
    const TChartScale& sc = d.Page.Scale;
    const std::size_t count = d.Page.End - d.Page.First;
    const bool xAxis = o.AxesVisible && o.XVisible, yAxis = o.AxesVisible && o.YVisible;

    // Axis room: the value labels and title on the left, the turned time labels and
    // the title below.
    const QFont yf = Points(o.YFont), xf = Points(o.XFont);
    const QFont labelFont = Points(o.XFont, 0.85);
    const QFontMetricsF yfm(yf, p.device()), xfm(xf, p.device()), lfm(labelFont, p.device());
    const double tick = 4 * unit;
    double left = 0, bottom = 0;
    QStringList yLabels;
    std::vector<double> yValues;
    // Tick values run from Min in steps of Step; the allowance of a millionth of a step keeps Max
    // when adding steps lands a hair above it.
    for (double v = sc.Min; v <= sc.Max + sc.Step * 1e-6; v += sc.Step) {
        yValues.push_back(v);
        yLabels << Number(v, sc.Decimals);
    }
    if (yAxis) {
        double w = 0;
        for (const QString& s : yLabels) w = std::max(w, lfm.horizontalAdvance(s));
        // The y strip holds the widest tick label, the tick, a 3-unit gap and, when there is a
        // title, one turned line for it.
        left = w + tick + 3 * unit + (o.YTitle.isEmpty() ? 0 : yfm.height() + 4 * unit);
    }
    double labelH = 0;
    if (xAxis) {
        // Time labels are drawn turned, so the widest of them sets the height they need; with no
        // points, one line is reserved.
        for (std::size_t k = d.Page.First; k < d.Page.End; ++k)
            labelH = std::max(labelH, lfm.horizontalAdvance(QString::fromStdString(report.Labels[k])));
        if (count == 0) labelH = lfm.height();
        bottom = tick + 3 * unit + labelH + (o.XTitle.isEmpty() ? 0 : xfm.height() + 4 * unit);
    }
    // Keep a sliver of plot even in a tiny rectangle.
    left = std::min(left, area.width() * 0.4);
    bottom = std::min(bottom, area.height() * 0.6);
    // The plot starts half a label height down, so the top tick label is not cut.
    const QRectF plot(area.left() + left, area.top() + lfm.height() / 2, area.width() - left,
                      area.height() - bottom - lfm.height() / 2);
    d.Plot = plot;
    // A linear map puts Min at the bottom and Max at the top: with Min 0, Max 100 and a plot 200
    // high whose bottom is at 300, the value 25 sits at 250.
    auto yOf = [&](double v) { return plot.bottom() - (v - sc.Min) / (sc.Max - sc.Min) * plot.height(); };

    // Grid lines, then bars, then axes on top.
    p.setPen(QPen(QColor(200, 200, 200), unit * 0.5));
    for (double v : yValues) p.drawLine(QPointF(plot.left(), yOf(v)), QPointF(plot.right(), yOf(v)));
    const double slot = count ? plot.width() / static_cast<double>(count) : plot.width();
    // Bars rise from zero, or from the scale edge nearest to it when zero lies outside the scale:
    // with Min 10 and Max 50 they start at 10.
    const double zero = yOf(std::clamp(0.0, sc.Min, sc.Max));
    // Bars thinner than a device pixel would vanish: each keeps at least one.
    const double barW = shown.empty() ? slot : slot / static_cast<double>(shown.size());
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t point = d.Page.First + k;
        const double x0 = plot.left() + slot * static_cast<double>(k);
        // Slots records each point's slot centre, missing values included.
        d.Slots.push_back(x0 + slot / 2);
        for (std::size_t j = 0; j < shown.size(); ++j) {
            const auto& values = report.Series[shown[j].Index].Values;
            // A point past the end of a series' values, or a value that is not finite, leaves no
            // bar; its slot stays.
            if (point >= values.size() || !std::isfinite(values[point])) continue;
            const double y = yOf(std::clamp(values[point], sc.Min, sc.Max));
            // The bar spans from the value to the zero line, so negative values hang below it.
            const QRectF bar(QPointF(x0 + barW * static_cast<double>(j), std::min(y, zero)),
                             QPointF(x0 + barW * static_cast<double>(j + 1), std::max(y, zero)));
            p.fillRect(bar.adjusted(0, 0, std::max(0.0, 1.0 - bar.width()), 0),
                       shown[j].EachPoint ? ProfilePointColor(k) : shown[j].Color);
        }
    }

    // Time labels: every n-th point, as many as the axis holds without overlap.
    const std::size_t room = static_cast<std::size_t>(std::max(1.0, plot.width() / (lfm.height() * 1.15)));
    // The same step thins both the value marks and the time labels.
    d.LabelStep = ChartLabelStep(count, room);

    // Value marks on the labelled points, so they stay readable too.
    if (o.MarksVisible && !shown.empty()) {
        const QFont mf = Points(o.MarksFont);
        const QFontMetricsF mfm(mf, p.device());
        p.setFont(mf);
        for (std::size_t k = 0; k < count; k += d.LabelStep) {
            const std::size_t point = d.Page.First + k;
            for (std::size_t j = 0; j < shown.size(); ++j) {
                const auto& values = report.Series[shown[j].Index].Values;
                if (point >= values.size() || !std::isfinite(values[point])) continue;
                const QString text = MarkText(values[point]);
                const double cx = plot.left() + slot * static_cast<double>(k) + barW * (static_cast<double>(j) + 0.5);
                const double y = yOf(std::clamp(values[point], sc.Min, sc.Max));
                QRectF box(0, 0, mfm.horizontalAdvance(text) + 4 * unit, mfm.height());
                // A mark sits 2 units above the end of a non-negative bar and 2 units below the
                // end of a negative one.
                box.moveCenter(QPointF(cx, values[point] >= 0 ? y - box.height() / 2 - 2 * unit : y + box.height() / 2 + 2 * unit));
                // A mark that would rise above the rectangle is pushed down to its top edge.
                if (box.top() < rect.top()) box.moveTop(rect.top());
                if (!o.MarksTransparent) {
                    p.fillRect(box, o.MarksColor.isValid() ? o.MarksColor : QColor(Qt::white));
                    p.setPen(QPen(Qt::black, unit * 0.5));
                    p.drawRect(box);
                }
                p.setPen(Qt::black);
                p.drawText(box, Qt::AlignCenter, text);
                ++d.Marks;
            }
        }
    }

    p.setPen(QPen(Qt::black, unit));
    // The y axis is a line on the plot's left edge, with ticks out to the left and labels
    // right-aligned in the strip before the ticks.
    if (yAxis) {
        p.drawLine(plot.topLeft(), plot.bottomLeft());
        p.setFont(labelFont);
        for (std::size_t i = 0; i < yValues.size(); ++i) {
            const double y = yOf(yValues[i]);
            p.drawLine(QPointF(plot.left() - tick, y), QPointF(plot.left(), y));
            p.drawText(QRectF(area.left(), y - lfm.height() / 2, left - tick - 3 * unit, lfm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, yLabels[static_cast<int>(i)]);
        }
        if (!o.YTitle.isEmpty()) {
            p.save();
            p.setFont(yf);
            // Turned a quarter to the left about a point at the area's left edge and the plot's
            // vertical middle, the title reads upward, centred along the plot.
            p.translate(area.left(), plot.center().y());
            p.rotate(-90);
            p.drawText(QRectF(-plot.height() / 2, 0, plot.height(), yfm.height()), Qt::AlignCenter, o.YTitle);
            p.restore();
        }
    }
    if (xAxis) {
        // The x axis is drawn at zero and along the plot's bottom edge; when Min is 0 the two
        // lines coincide.
        p.drawLine(QPointF(plot.left(), zero), QPointF(plot.right(), zero));
        p.drawLine(plot.bottomLeft(), plot.bottomRight());
        p.setFont(labelFont);
        for (std::size_t k = 0; k < count; k += d.LabelStep) {
            const double cx = plot.left() + slot * (static_cast<double>(k) + 0.5);
            const QString text = QString::fromStdString(report.Labels[d.Page.First + k]);
            p.drawLine(QPointF(cx, plot.bottom()), QPointF(cx, plot.bottom() + tick));
            p.save();
            // Each label is turned to read upward and right-aligned, so its end sits just under
            // its tick.
            p.translate(cx, plot.bottom() + tick + 3 * unit);
            p.rotate(-90);
            p.drawText(QRectF(-labelH, -lfm.height() / 2, labelH, lfm.height()), Qt::AlignRight | Qt::AlignVCenter, text);
            p.restore();
            d.Labels.emplace_back(cx, text);
        }
        if (!o.XTitle.isEmpty()) {
            p.setFont(xf);
            // The x title goes 4 units below the tallest label, and its rect is recorded.
            d.XTitleRect = QRectF(plot.left(), plot.bottom() + tick + 3 * unit + labelH + 4 * unit, plot.width(), xfm.height());
            p.drawText(d.XTitleRect, Qt::AlignCenter, o.XTitle);
        }
    }
    // Restoring undoes the clip and the pens and fonts set above.
    p.restore();
    return d;
}
