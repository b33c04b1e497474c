/*
 * Renders one printed page onto any QPainter and writes chosen pages of a document to a PDF file.
 * DrawPrintPage works in device units derived from the dpi it is given: a header line at the top,
 * the page number in a footer, cells placed in millimetres from the top-left of the content area
 * between them, and charts drawn by the caller's TChartPainter into the space the page kind
 * leaves. PrintToPdf first makes sure an application object exists, then draws each page at 300
 * dpi on A4, with the margins inset by hand.
 */
#include "print/PageRender.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <clocale>

namespace {

QFont Font(const TPrintFont& f, double dpiY) {
    // "Arial Cyr" is the Windows name of Arial with Cyrillic; any sans-serif will do.
    QFont font(f.Name == "Arial Cyr" ? QStringLiteral("Arial") : QString::fromStdString(f.Name));
    font.setStyleHint(QFont::SansSerif);
    // Points become pixels at the device's dpi: 10 pt at 300 dpi gives 10 × 300 / 72 + 0.5 = 42.2,
    // so 42 px; 1 px is the least, so a zero size still gives a usable font.
    font.setPixelSize(std::max(1, static_cast<int>(f.Size * dpiY / 72.0 + 0.5)));
    font.setBold(f.Bold);
    return font;
}

QString Text(const std::string& s) {
    // Carriage returns at the end are dropped and the others become line feeds, so "A\rB\r" draws
    // as two lines.
    QString t = QString::fromStdString(s);
    while (t.endsWith(QLatin1Char('\r'))) t.chop(1);
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

}  // namespace

void DrawPrintPage(QPainter& p, const TPrintPage& page, const QRectF& pageRect, double dpiX, double dpiY, bool printing,
                   const TChartPainter& chart) {
    // At 300 dpi one screen unit is 3.125 device units; pens, gaps and indents are sized in these
    // units.
    const double unit = dpiY / 96.0;  // one screen unit in device units
    p.save();
    // The fill reaches 10 mm beyond pageRect on each side, the margin PrintToPdf takes off: white
    // on paper, and in the preview grey around a white, framed page.
    p.fillRect(pageRect.adjusted(-10 / 25.4 * dpiX, -10 / 25.4 * dpiY, 10 / 25.4 * dpiX, 10 / 25.4 * dpiY),
               printing ? QColor(Qt::white) : QColor(240, 240, 240));
    if (!printing) {
        p.fillRect(pageRect, Qt::white);
        p.setPen(QPen(Qt::black, unit));
        p.drawRect(pageRect);
    }
    p.setPen(Qt::black);
    // Header and footer lines.
    const QFont hf = Font(page.HeaderFont, dpiY);
    // When the header or the number is hidden, its band is one unit high, so the content area
    // still starts and ends a little inside the page.
    const double headerH = page.ShowHeader ? QFontMetricsF(hf).height() : unit;
    const QFont nf = Font(page.NumberFont, dpiY);
    const double footerH = page.ShowNumber ? QFontMetricsF(nf).height() : unit;
    if (page.ShowHeader) {
        const QRectF box(pageRect.left() + 5 * unit, pageRect.top(), pageRect.width() - 10 * unit, headerH);
        const QString text = QString::fromStdString(page.HeaderText);
        // A header longer than the line is written smaller rather than cut at both ends.
        QFont fitted = hf;
        const double wide = QFontMetricsF(hf).horizontalAdvance(text);
        // For example, text 1000 units wide in an 800-unit box at 40 px gives 40 × 0.8 × 0.98 =
        // 31.36, drawn at 31 px; the zero test keeps an empty header from dividing by zero.
        if (wide > box.width() && wide > 0)
            fitted.setPixelSize(std::max(1, static_cast<int>(hf.pixelSize() * box.width() / wide * 0.98)));
        p.setFont(fitted);
        // Any alignment other than left or right centres the header.
        const int align = page.HeaderAlignment == AlignLeft ? Qt::AlignLeft : page.HeaderAlignment == AlignRight ? Qt::AlignRight : Qt::AlignHCenter;
        p.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    if (page.ShowNumber) {
        p.setFont(nf);
        p.drawText(QRectF(pageRect.left(), pageRect.bottom() - footerH, pageRect.width(), footerH), Qt::AlignCenter,
                   QString::number(page.Number));
        // The program name is written at 6 pt on the right of the same footer band as the centred
        // page number.
        QFont small = nf;
        small.setPixelSize(std::max(1, static_cast<int>(6 * dpiY / 72.0)));
        p.setFont(small);
        p.drawText(QRectF(pageRect.left(), pageRect.bottom() - footerH, pageRect.width(), footerH),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Ольмар"));
    }
    // Content starts 10 units below the header band and ends 10 units above the footer band.
    const QRectF content(pageRect.left(), pageRect.top() + headerH + 10 * unit, pageRect.width(),
                         pageRect.height() - headerH - footerH - 20 * unit);
    // Cell coordinates are millimetres measured from the content area's top-left corner.
    auto mmX = [&](double mm) { return content.left() + mm / 25.4 * dpiX; };
    auto mmY = [&](double mm) { return content.top() + mm / 25.4 * dpiY; };

    // The lowest cell bottom decides where a chart below the cells begins.
    double lastBottom = content.top();
    if (page.Kind != TPageKind::Chart) {
        for (const TPageCell& c : page.Cells) {
            const QRectF r(QPointF(mmX(c.Left), mmY(c.Top)), QPointF(mmX(c.Right), mmY(c.Bottom)));
            lastBottom = std::max(lastBottom, r.bottom());
            // Color holds a packed RGB value; fromRgb ignores its alpha, so every cell is filled
            // opaque.
            const QColor bg = QColor::fromRgb(static_cast<QRgb>(c.Color));
            p.fillRect(r, bg);
            p.setFont(Font(c.Font, dpiY));
            p.setPen(Qt::black);
            // The indent is half of five horizontal screen units: at 300 dpi in both directions,
            // 2.5 × 3.125 = 7.8 device units.
            const double indent = 5 * unit * dpiX / dpiY * 0.5;
            const int h = c.Alignment == AlignRight ? Qt::AlignRight : c.Alignment == AlignCenter ? Qt::AlignHCenter : Qt::AlignLeft;
            // A diagonal cell draws its line from top-left to bottom-right, with Text in the
            // lower-left quarter and SecondText in the upper-right.
            if (c.Diagonal) {
                p.drawLine(r.topLeft(), r.bottomRight());
                p.drawText(QRectF(r.left() + indent, r.center().y(), r.width() / 2, r.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                           Text(c.Text));
                p.drawText(QRectF(r.center().x(), r.top(), r.width() / 2 - indent, r.height() / 2), Qt::AlignRight | Qt::AlignVCenter,
                           Text(c.SecondText));
            } else {
                p.drawText(r.adjusted(indent, 0, -indent, 0), h | Qt::AlignVCenter | Qt::TextWordWrap, Text(c.Text));
            }
            // Sides are ordered top, bottom, left, right to match bits 0 to 3 of Borders and the
            // indexes of the width and double arrays; each inward vector points from its side into
            // the cell.
            const QLineF sides[4] = {{r.topLeft(), r.topRight()}, {r.bottomLeft(), r.bottomRight()},
                                     {r.topLeft(), r.bottomLeft()}, {r.topRight(), r.bottomRight()}};
            const QPointF inward[4] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
            for (int s = 0; s < 4; ++s) {
                if (!(c.Borders & (1 << s))) continue;
                // Each width step is half a screen unit, with 1 as the least: width 2 at 300 dpi
                // is 3.125 device units.
                const double w = std::max(1, c.BorderWidth[static_cast<std::size_t>(s)]) * unit * 0.5;
                p.setPen(QPen(Qt::black, w));
                p.drawLine(sides[s]);
                // The second line of a double border sits inside the cell, one pen width plus 3
                // units from the first.
                if (c.BorderDouble[static_cast<std::size_t>(s)]) p.drawLine(sides[s].translated(inward[s] * (w + 3 * unit)));
            }
        }
    }
    if (chart) {
        const double gap = 5 / 25.4 * dpiY;
        switch (page.Kind) {
            case TPageKind::Chart:
                // Two charts on a chart page share it top and bottom, with chart 0 above.
                if (page.TwoCharts) {
                    chart(p, QRectF(content.left(), content.top(), content.width(), content.height() / 2), page, 0);
                    chart(p, QRectF(content.left(), content.center().y(), content.width(), content.height() / 2), page, 1);
                } else {
                    chart(p, content, page, 0);
                }
                break;
            case TPageKind::CellsAndChart:
                // A chart under cells takes the rest of the content area, starting 5 mm below the
                // lowest cell.
                chart(p, QRectF(QPointF(content.left(), lastBottom + gap), content.bottomRight()), page, 0);
                break;
            case TPageKind::CellsAndTwoCharts: {
                const QRectF rest(QPointF(content.left(), lastBottom + gap), content.bottomRight());
                // Chart 0 takes the left two thirds and chart 1 the right third.
                chart(p, QRectF(rest.left(), rest.top(), rest.width() * 2 / 3, rest.height()), page, 0);
                chart(p, QRectF(rest.left() + rest.width() * 2 / 3, rest.top(), rest.width() / 3, rest.height()), page, 1);
                break;
            }
            default: break;
        }
    }
    p.restore();
}

void EnsurePaintApplication() {
    // An existing application is reused; otherwise the offscreen platform is chosen unless
    // QT_QPA_PLATFORM is set, so no display is needed.
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // argc and argv are static because Qt keeps using them for the application's lifetime; the
    // application is made once and never deleted.
    static int argc = 1;
    static char name[] = "olmar";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    // Qt takes the desktop's locale for the C library too; numbers written after a
    // printout (files for other programs, TSV) keep the full stop.
    std::setlocale(LC_NUMERIC, "C");
}

bool PrintToPdf(const TPrintDocument& doc, const std::string& path, std::string& error,
                const std::vector<std::size_t>& pages, const TChartPainter& chart) {
    EnsurePaintApplication();
    // An empty list means every page, in order.
    std::vector<std::size_t> list = pages;
    if (list.empty())
        for (std::size_t i = 0; i < doc.Pages.size(); ++i) list.push_back(i);
    if (list.empty()) {
        error = "Страниц нет";
        return false;
    }
    {
        // Opening the file first gives the system's reason when it cannot be written; the file is
        // closed again at the end of this block.
        QFile probe(QString::fromStdString(path));
        if (!probe.open(QIODevice::WriteOnly)) {
            error = probe.errorString().toStdString();
            return false;
        }
    }
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("Ольмар"));
    // A4 with zero margins: the 10 mm margin is inset by hand when each page is drawn.
    auto layoutOf = [](const TPrintPage& page) {
        return QPageLayout(QPageSize(QPageSize::A4), page.Orientation ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(0, 0, 0, 0));
    };
    // The first page's layout is set before begin; each later page gets its own layout before
    // newPage.
    writer.setPageLayout(layoutOf(doc.Pages[list.front()]));
    QPainter painter;
    if (!painter.begin(&writer)) {
        error = "не удалось начать документ";
        return false;
    }
    bool first = true;
    for (std::size_t i : list) {
        // Indexes past the document's end are skipped.
        if (i >= doc.Pages.size()) continue;
        const TPrintPage& page = doc.Pages[i];
        if (!first) {
            writer.setPageLayout(layoutOf(page));
            if (!writer.newPage()) {
                error = "не удалось добавить страницу";
                painter.end();
                return false;
            }
        }
        first = false;
        const double dpi = writer.resolution();
        // At 300 dpi the 10 mm margin is 118.1 dots, and a 210 mm page width is 2480 dots.
        const double m = 10 / 25.4 * dpi;
        const QRectF paper(0, 0, page.PaperWidthMm() / 25.4 * dpi, page.PaperHeightMm() / 25.4 * dpi);
        DrawPrintPage(painter, page, paper.adjusted(m, m, -m, -m), dpi, dpi, true, chart);
    }
    // end finishes the file; a failure here is reported like the others.
    if (!painter.end()) {
        error = "не удалось завершить документ";
        return false;
    }
    return true;
}
