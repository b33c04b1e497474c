// Page builders and page selection of the printouts.
#include "reports/PrintPages.h"

#include "model/ValueText.h"
#include "reports/StatReport.h"

#include <algorithm>
#include <functional>
#include <set>

namespace {

constexpr double kRow = 5.0;      // mm per printed line
constexpr double kWidth = 190.0;  // printed width of a portrait page

// Text height in mm of a font of `size` points, with line spacing.
double LineMm(int size) { return size * 25.4 / 72.0 * 1.3; }

std::size_t Utf8Letters(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
}

bool IsNumber(const std::string& s) { return !s.empty() && codec::ParseRealText(s).has_value(); }

std::vector<std::string> Lines(const std::string& cell) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= cell.size()) {
        std::size_t end = cell.find('\r', start);
        if (end == std::string::npos) end = cell.size();
        std::string piece = cell.substr(start, end - start);
        if (!piece.empty() || out.empty()) out.push_back(piece);
        start = end + 1;
    }
    return out;
}

// Fills pages: a header and (optionally) a date line on every page, rows of cells
// placed top-down, a new page when the next row does not fit.
class TPageWriter {
public:
    TPageWriter(TPrintDocument& doc, std::string header, std::string dateLine, int orientation = 0)
        : doc_(doc), header_(std::move(header)), date_(std::move(dateLine)), orientation_(orientation) {}

    void NewPage() {
        TPrintPage p;
        p.HeaderText = header_;
        p.HeaderFont.Size = 12;
        p.Number = static_cast<int>(doc_.Pages.size()) + 1;
        p.Orientation = orientation_;
        doc_.Pages.push_back(std::move(p));
        y_ = 0;
        if (!date_.empty()) {
            TPageCell c;
            c.Text = date_;
            c.Alignment = AlignRight;
            c.Right = kWidth;
            c.Bottom = kRow;
            c.Borders = 0;
            Page().Cells.push_back(c);
            y_ = kRow;
        }
        if (onNewPage_) onNewPage_();
    }
    // Starts a new page when `height` more mm do not fit (or no page exists yet).
    void Need(double height) {
        if (doc_.Pages.empty() || !Page().Fits(y_ + height)) NewPage();
    }
    TPrintPage& Page() { return doc_.Pages.back(); }

    // One row of cells at the given column edges; multi-line cells make it taller.
    void Row(const std::vector<std::string>& texts, const std::vector<double>& edges, bool heading,
             const std::vector<int>& align = {}) {
        std::size_t lines = 1;
        for (std::size_t c = 0; c < texts.size(); ++c) {
            lines = std::max(lines, Lines(texts[c]).size());
            // A heading wider than its column wraps: about 1.7 mm per letter at size 8.
            if (heading && c + 1 < edges.size()) {
                const double width = std::max(1.0, edges[c + 1] - edges[c] - 2.0);
                const double letters = static_cast<double>(Utf8Letters(texts[c]));
                lines = std::max(lines, std::min<std::size_t>(4, static_cast<std::size_t>(letters * 1.7 / width) + 1));
            }
        }
        const double h = kRow * static_cast<double>(lines);
        Need(h);
        for (std::size_t c = 0; c < texts.size() && c + 1 < edges.size(); ++c) {
            TPageCell cell;
            auto ls = Lines(texts[c]);
            cell.Text = texts[c];
            cell.Left = edges[c];
            cell.Right = edges[c + 1];
            cell.Top = y_;
            cell.Bottom = y_ + h;
            cell.Font.Bold = heading;
            if (heading) cell.Alignment = AlignCenter;
            else if (c < align.size()) cell.Alignment = align[c];
            else cell.Alignment = IsNumber(texts[c]) ? AlignRight : AlignLeft;
            Page().Cells.push_back(cell);
        }
        y_ += h;
    }
    void Caption(const std::string& text, int size = 10) {
        Need(kRow);
        TPageCell c;
        c.Text = text;
        c.Alignment = AlignCenter;
        c.Right = kWidth;
        c.Top = y_;
        c.Bottom = y_ + kRow;
        c.Borders = 0;
        c.Font.Size = size;
        c.Font.Bold = true;
        Page().Cells.push_back(c);
        y_ += kRow;
    }
    // Called after every new page (to repeat a heading row).
    void OnNewPage(std::function<void()> f) { onNewPage_ = std::move(f); }
    void Header(std::string h) { header_ = std::move(h); }

private:
    TPrintDocument& doc_;
    std::string header_, date_;
    int orientation_;
    double y_ = 0;
    std::function<void()> onNewPage_;
};

std::vector<double> Edges(double first, double each, std::size_t columns) {
    std::vector<double> e{0};
    for (std::size_t c = 0; c < columns; ++c) e.push_back(e.back() + (c == 0 ? first : each));
    return e;
}

// A table with its heading row repeated on every page.
void PrintTable(TPageWriter& w, const TReportTable& t, const std::vector<double>& edges) {
    if (t.RowCount() == 0) return;
    const auto& heading = t.Cells.front();
    bool started = false;
    w.OnNewPage([&] {
        if (started) w.Row(heading, edges, true);
    });
    w.Need(2 * kRow);
    started = true;
    w.Row(heading, edges, true);
    for (int r = 1; r < t.RowCount(); ++r) w.Row(t.Cells[static_cast<std::size_t>(r)], edges, false);
    w.OnNewPage({});
}

const char* SectionTitle(const TReportTable& t) {
    const std::string& g = t.GridName;
    if (g == "EnergyStringGrid") return " -- Энергия";
    if (g == "CommonMemo") return " -- энергия всего";
    if (g == "SGrid1") return " -- Энергия всего";
    if (g == "DayPowerStringGrid") return " -- Мощность за день";
    if (g == "MonPowerStringGrid") return " -- Мощность за месяц";
    if (g == "CountersStringGrid") return " -- Служебная инф-я";
    if (g == "ConnectorStringGrid") return t.TabCaption == "Контактор" ? " -- Контактор" : " -- Откл-я/Вкл-я";
    if (g == "CardsStringGrid") return " -- Карты";
    if (g == "KoefsStringGrid" || g == "OptoStringGrid") return " -- Измен-я коэф-в трансф-и";
    if (g == "PowerTaxGrid" || g == "MidPowerMemo") return " -- Макс.ср.мощность";
    if (g == "DateChangeGrid") return " -- История изменения даты";
    if (g == "IncorrectOnGrid") return " -- История неправильных включений";
    if (g == "EnergyPeriodGrid") return " -- Энергия на расчетный период";
    if (g == "MaxPowerForPickTarifGrid") return " -- Мощность по тарифу пикового потребления";
    return " -- Энергия и макс. мощность по тарифам";
}

bool IsTariffTable(const TReportTable& t) {
    return t.FixedCols == 1 && t.ColCount() > 1 && t.Cell(0, 1).rfind("Тариф №", 0) == 0 && t.GridName != "EnergyPeriodGrid";
}

}  // namespace

double TPrintPage::ContentWidthMm() const { return PaperWidthMm() - 20.0; }

double TPrintPage::ContentHeightMm() const {
    const double header = ShowHeader ? LineMm(HeaderFont.Size) : 0.3;
    const double footer = ShowNumber ? LineMm(NumberFont.Size) : 0.3;
    return PaperHeightMm() - 20.0 - header - footer - 2 * 2.6;  // 10 screen units of gap each side
}

std::vector<int> ParsePageList(std::string_view text) {
    std::vector<int> pages;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = text.substr(start, end - start);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (auto n = codec::ParseIntegerText(item); n && item.find_first_not_of("0123456789") == std::string_view::npos)
            pages.push_back(*n);
        start = end + 1;
    }
    return pages;
}

int ParsePageField(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    return codec::ParseIntegerText(text).value_or(0);
}

std::vector<std::size_t> PagesToPrint(const TPrintDocument& doc, const TPrintSelection& s) {
    std::vector<std::size_t> out;
    const std::set<int> listed(s.PageNumbers.begin(), s.PageNumbers.end());
    for (std::size_t i = 0; i < doc.Pages.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const int own = doc.Pages[i].Number;
        bool take = false;
        switch (s.Mode) {
            case 0: take = true; break;
            case 1: take = number >= s.RangeFrom && number <= s.RangeTo; break;
            case 2: take = listed.count(number) != 0; break;
            case 3: take = static_cast<int>(i) == s.CurrentPage; break;
            case 4: take = own % 2 == 1; break;
            case 5: take = own % 2 == 0; break;
            default: break;
        }
        if (take) out.push_back(i);
    }
    return out;
}

TPrintDocument StatPrintPages(const TReport& report, const std::string& meterLabel, const std::string& readDate) {
    TPrintDocument doc;
    for (const auto& t : report.Tables) {
        if (!t.Visible || t.RowCount() == 0) continue;
        TPageWriter w(doc, "Статистика счетчика " + meterLabel + SectionTitle(t), "Дата считывания: " + readDate);
        w.NewPage();
        if (t.Memo) {
            for (const auto& row : t.Cells) w.Row({row.empty() ? std::string() : row.front()}, {0, kWidth}, false, {AlignLeft});
        } else if (t.GridName == "CountersStringGrid") {
            w.Caption("Служебная информация");
            PrintTable(w, t, {0, 150, kWidth});
        } else if (IsTariffTable(t)) {
            // Turned: one printed row per tariff, the parameters as columns, five at a time.
            const int params = t.RowCount() - 1;
            for (int first = 1; first <= params; first += 5) {
                if (first > 1) w.NewPage();
                const int count = std::min(5, params - first + 1);
                TReportTable turned;
                std::vector<std::string> heading = {"Тариф"};
                for (int p = 0; p < count; ++p) heading.push_back(t.Cell(first + p, 0));
                turned.Cells.push_back(heading);
                for (int c = 1; c < t.ColCount(); ++c) {
                    std::vector<std::string> row = {t.Cell(0, c)};
                    for (int p = 0; p < count; ++p) row.push_back(t.Cell(first + p, c));
                    turned.Cells.push_back(row);
                }
                PrintTable(w, turned, Edges(kWidth - 5 * 31.0, 31.0, static_cast<std::size_t>(count) + 1));
            }
        } else if (t.GridName == "EnergyPeriodGrid" && t.ColCount() <= 9) {
            TReportTable copy = t;
            if (!copy.Cells.empty() && !copy.Cells[0].empty()) copy.Cells[0][0] = "Дата";
            PrintTable(w, copy, Edges(38.0, 19.0, static_cast<std::size_t>(t.ColCount())));
        } else {
            if (t.GridName == "OptoStringGrid") w.Caption("Доступ к оптопорту :", 8);
            const double each = kWidth / std::max(1, t.ColCount());
            PrintTable(w, t, Edges(each, each, static_cast<std::size_t>(t.ColCount())));
        }
    }
    return doc;
}

TPrintDocument ProfileTablePrintPages(const TProfileReport& report, const std::string& meterLabel) {
    TPrintDocument doc;
    const TReportTable& t = report.Table;
    if (t.ColCount() == 0) return doc;
    TPageWriter w(doc, "График нагрузки счетчика " + meterLabel, "");
    const int each = static_cast<int>(kWidth) / t.ColCount();
    std::vector<int> align(static_cast<std::size_t>(t.ColCount()), AlignRight);
    align[0] = AlignLeft;
    if (align.size() > 1) align[1] = AlignLeft;
    const auto edges = Edges(each, each, static_cast<std::size_t>(t.ColCount()));
    bool started = false;
    w.OnNewPage([&] {
        if (started) w.Row(t.Cells.front(), edges, true);
    });
    w.NewPage();
    started = true;
    w.Row(t.Cells.front(), edges, true);
    for (int r = 1; r < t.RowCount(); ++r) w.Row(t.Cells[static_cast<std::size_t>(r)], edges, false, align);
    return doc;
}

TPrintDocument ProfileChartPrintPages(const TProfileReport& report, int pointsPerPage) {
    TPrintDocument doc;
    pointsPerPage = std::max(1, pointsPerPage);
    const int pages = std::max<int>(1, static_cast<int>((report.Labels.size() + static_cast<std::size_t>(pointsPerPage) - 1) /
                                                         static_cast<std::size_t>(pointsPerPage)));
    for (int k = 0; k < pages; ++k) {
        TPrintPage p;
        p.ShowHeader = false;
        p.HeaderFont.Size = 14;
        p.Orientation = 1;
        p.Kind = TPageKind::Chart;
        p.ChartPage = k;
        p.Number = k + 1;
        doc.Pages.push_back(std::move(p));
    }
    return doc;
}
