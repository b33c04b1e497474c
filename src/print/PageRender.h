#pragma once
// Draws a printed page (cells in millimetres) on any paint device: the preview at
// screen resolution, the printer and PDF at theirs, so all give the same layout.
#include "reports/PrintPages.h"

#include <QPainter>
#include <QRectF>
#include <functional>
#include <string>

// Draws chart `index` (0 or 1) of `page` into `rect` (device units).
using TChartPainter = std::function<void(QPainter& painter, const QRectF& rect, const TPrintPage& page, int index)>;

// `pageRect`: the page less its margins, in device units; `dpiX`/`dpiY` the device's.
void DrawPrintPage(QPainter& painter, const TPrintPage& page, const QRectF& pageRect, double dpiX, double dpiY,
                   bool printing, const TChartPainter& chart = {});

// Writes the pages (all when `pages` is empty) to a PDF file, A4 in each page's
// orientation. False with `error` filled when the file cannot be written.
bool PrintToPdf(const TPrintDocument& doc, const std::string& path, std::string& error,
                const std::vector<std::size_t>& pages = {}, const TChartPainter& chart = {});

// olmar-cli has no application object: one for drawing text is made on first use.
void EnsurePaintApplication();
