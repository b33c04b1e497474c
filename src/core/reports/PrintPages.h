#pragma once
// Printed pages as plain data: cells placed in millimetres from the top-left corner of
// a page's content area, with header, page number and, for chart pages, which page
// of the chart they show. The page builders of the reports make them from the same
// report tables the windows show; a renderer draws them on screen, paper or PDF.

#include "reports/ProfileReport.h"
#include "reports/ReportTable.h"
#include "shell/JobContext.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TPrintFont {
    std::string Name = "Arial Cyr";
    int Size = 8;
    bool Bold = false;
};

enum TCellBorder : int { BorderTop = 1, BorderBottom = 2, BorderLeft = 4, BorderRight = 8, BorderAll = 15 };
enum TPrintAlign : int { AlignLeft = 0, AlignRight = 1, AlignCenter = 2 };

struct TPageCell {
    std::string Text;
    std::string SecondText;        // upper-right half of a diagonal cell
    int Alignment = AlignLeft;     // text is always centred vertically
    double Left = 0, Top = 0, Right = 0, Bottom = 0;  // mm
    TPrintFont Font;
    int Borders = BorderAll;
    std::array<int, 4> BorderWidth{1, 1, 1, 1};        // top, bottom, left, right
    std::array<bool, 4> BorderDouble{false, false, false, false};
    bool Diagonal = false;
    std::uint32_t Color = 0xFFFFFF;  // background, RGB
};

enum class TPageKind : int { Cells = 0, Chart = 1, CellsAndChart = 2, CellsAndTwoCharts = 3 };

struct TPrintPage {
    std::string HeaderText = "Заголовок";
    int HeaderAlignment = AlignCenter;
    TPrintFont HeaderFont{"Arial Cyr", 20, false};
    bool ShowHeader = true;
    int Number = 0;
    TPrintFont NumberFont{"Arial Cyr", 14, false};
    bool ShowNumber = true;
    int Orientation = 0;            // 0 portrait, 1 landscape
    TPageKind Kind = TPageKind::Cells;
    bool TwoCharts = false;
    int ChartPage = 0;              // page of a paged chart (from 0)
    std::vector<TPageCell> Cells;

    double PaperWidthMm() const { return Orientation == 0 ? 210.0 : 297.0; }
    double PaperHeightMm() const { return Orientation == 0 ? 297.0 : 210.0; }
    // The content area of the screen layout: 10 mm margins, header and footer lines
    // and the gaps between them taken off.
    double ContentWidthMm() const;
    double ContentHeightMm() const;
    // A cell ending at y mm still lies within the content area.
    bool Fits(double yMm) const { return yMm <= ContentHeightMm(); }
};

struct TPrintDocument {
    std::vector<TPrintPage> Pages;
};

// What to print: 0 all, 1 range, 2 listed pages, 3 current page, 4 odd, 5 even.
struct TPrintSelection {
    int Mode = 0;
    int RangeFrom = 0, RangeTo = 0;
    std::vector<int> PageNumbers;
    int CurrentPage = -1;           // index
};

// "1,3,x,5" -> {1, 3, 5}: entries that are not numbers are skipped.
std::vector<int> ParsePageList(std::string_view text);
// A range field: its number, or 0 when it is none.
int ParsePageField(std::string_view text);
// Indexes of the pages to print, in list order.
std::vector<std::size_t> PagesToPrint(const TPrintDocument& doc, const TPrintSelection& selection);

// The statistics printout: one section per visible grid in the printout's order; the
// energy tariff table one section per energy kind (never a column of another kind).
TPrintDocument StatPrintPages(const TReport& report, const std::string& meterLabel, const std::string& readDate);
// The same with progress: the overall bar advances after each section and `job` is
// asked between sections whether to stop; nothing when it was cancelled.
std::optional<TPrintDocument> StatPrintPages(const TReport& report, const std::string& meterLabel,
                                             const std::string& readDate, JobContext& job);
// The profile table printout (portrait, heading row repeated on every page).
TPrintDocument ProfileTablePrintPages(const TProfileReport& report, const std::string& meterLabel);
// With progress and Cancel between rows; nothing when cancelled.
std::optional<TPrintDocument> ProfileTablePrintPages(const TProfileReport& report, const std::string& meterLabel,
                                                     JobContext& job);
// The profile chart printout: one landscape page per chart page of `pointsPerPage`.
TPrintDocument ProfileChartPrintPages(const TProfileReport& report, int pointsPerPage);

// ---- the profile chart, page by page (drawn by the windows and the printouts)

// Chart pages of `points` points at `pointsPerPage` a page; at least one.
int ProfileChartPageCount(std::size_t points, int pointsPerPage);

// A value axis with round steps.
struct TChartScale {
    double Min = 0, Max = 1, Step = 1;
    int Decimals = 0;  // for the step's labels
};
// Holds lo..hi and zero, about `ticks` steps of 1, 2 or 5 times a power of ten.
TChartScale NiceScale(double lo, double hi, int ticks = 5);

// Every how many points a time label is written when `room` labels fit the axis:
// 1 while all fit, else a step that keeps whole hours and days of half-hourly points
// (2, 3, 4, 6, 8, 12, 16, 24, 48, then multiples of 48).
std::size_t ChartLabelStep(std::size_t count, std::size_t room);

// One page of the chart: its points [First, End) and the value scale of the series
// shown, made from that page's own points.
struct TChartPage {
    std::size_t First = 0, End = 0;
    TChartScale Scale;
};
// `shown[i]`: series i is drawn (a missing entry counts as shown). `page` from 0, kept
// within the pages.
TChartPage ProfileChartPage(const TProfileReport& report, int pointsPerPage, int page, const std::vector<bool>& shown = {});
