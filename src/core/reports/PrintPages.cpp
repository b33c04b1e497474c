// Page builders and page selection of the printouts.
#include "reports/PrintPages.h"

#include "model/ValueText.h"
#include "reports/StatReport.h"

#include <algorithm>
#include <cmath>
#include <iterator>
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
        p.HeaderText = made_ > 0 && !continuation_.empty() ? continuation_ : header_;
        ++made_;
        started_ = true;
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
        if (!started_ || !Page().Fits(y_ + height)) NewPage();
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
        // A little air below a table above, so the caption does not cover its last line.
        const double gap = started_ && y_ > 0 ? 1.0 : 0.0;
        Need(kRow + gap);
        if (y_ > 0) y_ += gap;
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
    // The header of the pages after the first this writer starts.
    void Continuation(std::string h) { continuation_ = std::move(h); }
    // Goes on on the document's last page from `y` mm instead of starting a page.
    void Continue(double y) {
        started_ = !doc_.Pages.empty();
        made_ = 1;
        y_ = y;
    }

private:
    TPrintDocument& doc_;
    std::string header_, date_, continuation_;
    int orientation_;
    double y_ = 0;
    bool started_ = false;
    int made_ = 0;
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

// Sections in the order of the printout (not the order of the tabs): the billing
// period before the energy totals made from it, the wrong switch-ons before the
// date changes. Unknown grids go last, in report order.
int PrintRank(const std::string& grid) {
    static const char* const kOrder[] = {
        "EnergyStringGrid", "CommonMemo",     "DayPowerStringGrid", "MonPowerStringGrid", "CountersStringGrid",
        "ConnectorStringGrid", "CardsStringGrid", "KoefsStringGrid", "OptoStringGrid",   "PowerTaxGrid",
        "MidPowerMemo",     "EnergyPeriodGrid", "SGrid1",            "IncorrectOnGrid",   "DateChangeGrid",
        "MaxPowerForPickTarifGrid", "EnergyPowerPeriodGrid", "EnergyPowerPeriodGrid2"};
    for (std::size_t i = 0; i < std::size(kOrder); ++i)
        if (grid == kOrder[i]) return static_cast<int>(i);
    return static_cast<int>(std::size(kOrder));
}

bool IsTariffTable(const TReportTable& t) {
    return t.FixedCols == 1 && t.ColCount() > 1 && t.Cell(0, 1).rfind("Тариф №", 0) == 0 && t.GridName != "EnergyPeriodGrid";
}

// The energy kind a tariff row belongs to and the rest of its name: "Акт. со знаком
// '+' - всего, кВт*ч" (one file of all kinds) or "Активная энергия со знаком '+' (по
// тарифам)-Всего, кВт*ч" (one file per kind, its name first). No kind: "".
std::pair<std::string, std::string> SplitKind(const std::string& label) {
    std::size_t cut = label.find(" - ");
    if (cut != std::string::npos) return {label.substr(0, cut), label.substr(cut + 3)};
    cut = label.find(")-");
    if (cut != std::string::npos) return {label.substr(0, cut + 1), label.substr(cut + 2)};
    return {"", label};
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// " -- Активная энергия "+"", " -- Реактивная энергия II квадрант" and the like.
std::string KindTitle(const std::string& kind) {
    for (const char* q : {"IV", "III", "II", "I"})
        if (Contains(kind, (std::string(" ") + q + " квадрант").c_str()))
            return std::string(" -- Реактивная энергия ") + q + " квадрант";
    const bool reactive = kind.rfind("Реакт", 0) == 0;
    const bool active = !reactive && kind.rfind("Акт", 0) == 0;
    if (!reactive && !active) return " -- " + kind;
    std::string title = reactive ? " -- Реактивная энергия " : " -- Активная энергия ";
    if (Contains(kind, "'+'")) title += "\"+\"";
    else if (Contains(kind, "'-'")) title += "\"-\"";
    return title;
}

// A heading cut out of a row name reads as a heading: first letter capital.
std::string Capital(std::string s) {
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    if (s.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(s[0]), b1 = static_cast<unsigned char>(s[1]);
        if (b0 == 0xD0 && b1 >= 0xB0 && b1 <= 0xBF) s[1] = static_cast<char>(b1 - 0x20);          // а..п
        else if (b0 == 0xD1 && b1 >= 0x80 && b1 <= 0x8F) s[0] = static_cast<char>(0xD0), s[1] = static_cast<char>(b1 + 0x20);  // р..я
        else if (b0 >= 'a' && b0 <= 'z') s[0] = static_cast<char>(b0 - 0x20);
    }
    return s;
}

// Rows of a tariff table printed together: their section (or caption) title, the
// rows and their printed headings.
struct TTariffGroup {
    std::string Title;
    std::string Kind;
    std::vector<int> Rows;
    std::vector<std::string> Headings;
};

// Groups the rows by energy kind. Rows without a kind before the first kind (the
// reading date of groups with one) are `lead`: printed with every group. A table
// whose kinds hold one row each (the totals of all kinds) stays one group.
std::vector<TTariffGroup> TariffGroups(const TReportTable& t, std::vector<int>& lead) {
    std::vector<TTariffGroup> groups;
    std::vector<std::string> kinds;
    lead.clear();
    for (int r = 1; r < t.RowCount(); ++r) {
        auto [kind, rest] = SplitKind(t.Cell(r, 0));
        if (kind.empty() && groups.empty()) {
            lead.push_back(r);
            continue;
        }
        if (groups.empty() || (!kind.empty() && kind != kinds.back())) {
            groups.push_back({KindTitle(kind), kind, {}, {}});
            kinds.push_back(kind);
        }
        groups.back().Rows.push_back(r);
        groups.back().Headings.push_back(kind.empty() ? t.Cell(r, 0) : Capital(rest));
    }
    bool split = !groups.empty();
    for (const auto& g : groups) split = split && g.Rows.size() > 1;
    if (!split) {
        // One group; a reading date before named kinds still leads every chunk.
        if (groups.empty()) lead.clear();
        TTariffGroup all{"", "", {}, {}};
        for (int r = 1; r < t.RowCount(); ++r)
            if (std::find(lead.begin(), lead.end(), r) == lead.end()) all.Rows.push_back(r), all.Headings.push_back(t.Cell(r, 0));
        return {all};
    }
    return groups;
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

namespace {

// Turned tariff table: one printed row per tariff (its heading first, under "Тариф"),
// the lead rows (reading date) and up to five parameters as columns.
void PrintTurned(TPageWriter& w, const TReportTable& t, const std::vector<int>& lead, const std::vector<int>& rows,
                 const std::vector<std::string>& headings) {
    TReportTable turned;
    std::vector<std::string> heading = {"Тариф"};
    for (int r : lead) heading.push_back(t.Cell(r, 0));
    heading.insert(heading.end(), headings.begin(), headings.end());
    turned.Cells.push_back(heading);
    for (int c = 1; c < t.ColCount(); ++c) {
        std::vector<std::string> row = {t.Cell(0, c)};
        for (int r : lead) row.push_back(t.Cell(r, c));
        for (int r : rows) row.push_back(t.Cell(r, c));
        turned.Cells.push_back(row);
    }
    // 31 mm a parameter; with a date column the columns narrow so that five still fit.
    std::vector<double> edges{0};
    const double first = lead.empty() ? kWidth - 5 * 31.0 : 22.0;
    edges.push_back(first);
    for (std::size_t i = 0; i < lead.size(); ++i) edges.push_back(edges.back() + 33.0);
    const double each = lead.empty() ? 31.0 : (kWidth - edges.back()) / 5.0;
    for (std::size_t i = 0; i < rows.size(); ++i) edges.push_back(edges.back() + each);
    PrintTable(w, turned, edges);
}

void PrintSection(TPrintDocument& doc, const TReportTable& t, const std::string& meterLabel, const std::string& dateLine) {
    const std::string head = "Статистика счетчика " + meterLabel;
    TPageWriter w(doc, head + SectionTitle(t), dateLine);
    if (IsTariffTable(t)) {
        std::vector<int> lead;
        const auto groups = TariffGroups(t, lead);
        // The energy table: each kind its own section; other tariff tables keep their
        // section and head each kind with a caption.
        const bool sections = t.GridName == "EnergyStringGrid";
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const auto& group = groups[g];
            if (sections && !group.Title.empty()) w.Header(head + group.Title);
            if (sections || g == 0) w.NewPage();
            // A caption names the kind as the rows do: these tables are not energy.
            if (!sections && !group.Kind.empty()) w.Caption(group.Kind, 8);
            for (std::size_t first = 0; first < group.Rows.size(); first += 5) {
                const std::size_t n = std::min<std::size_t>(5, group.Rows.size() - first);
                if (first > 0) w.NewPage();
                PrintTurned(w, t, lead, {group.Rows.begin() + static_cast<std::ptrdiff_t>(first), group.Rows.begin() + static_cast<std::ptrdiff_t>(first + n)},
                            {group.Headings.begin() + static_cast<std::ptrdiff_t>(first), group.Headings.begin() + static_cast<std::ptrdiff_t>(first + n)});
            }
        }
        return;
    }
    if (t.GridName == "KoefsStringGrid") w.Continuation(head + " -- Изм-я коэф-в трансф-и");
    w.NewPage();
    if (t.Memo) {
        for (const auto& row : t.Cells) w.Row({row.empty() ? std::string() : row.front()}, {0, kWidth}, false, {AlignLeft});
    } else if (t.GridName == "CountersStringGrid") {
        w.Caption("Служебная информация");
        PrintTable(w, t, {0, 150, kWidth});
    } else if (t.GridName == "EnergyPeriodGrid" && t.ColCount() <= 9) {
        TReportTable copy = t;
        if (!copy.Cells.empty() && !copy.Cells[0].empty()) copy.Cells[0][0] = "Дата";
        PrintTable(w, copy, Edges(38.0, 19.0, static_cast<std::size_t>(t.ColCount())));
    } else {
        const double each = kWidth / std::max(1, t.ColCount());
        PrintTable(w, t, Edges(each, each, static_cast<std::size_t>(t.ColCount())));
    }
}

// The access table follows the coefficient changes on their pages, under its caption.
void PrintAccess(TPrintDocument& doc, const TReportTable& t, const std::string& meterLabel, const std::string& dateLine,
                 bool afterKoefs) {
    const std::string head = "Статистика счетчика " + meterLabel;
    if (!afterKoefs || doc.Pages.empty()) {
        PrintSection(doc, t, meterLabel, dateLine);
        return;
    }
    TPageWriter w(doc, head + " -- Изм-я коэф-в трансф-и", dateLine);
    w.Continue(doc.Pages.back().Cells.empty() ? 0.0 : doc.Pages.back().Cells.back().Bottom + kRow);
    w.Caption("Доступ к оптопорту :", 8);
    const double each = kWidth / std::max(1, t.ColCount());
    PrintTable(w, t, Edges(each, each, static_cast<std::size_t>(t.ColCount())));
}

}  // namespace

std::optional<TPrintDocument> StatPrintPages(const TReport& report, const std::string& meterLabel, const std::string& readDate,
                                             JobContext& job) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < report.Tables.size(); ++i)
        if (report.Tables[i].Visible && report.Tables[i].RowCount() > 0) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return PrintRank(report.Tables[a].GridName) < PrintRank(report.Tables[b].GridName);
    });
    TPrintDocument doc;
    const std::string dateLine = "Дата считывания: " + readDate;
    const int total = static_cast<int>(order.size());
    job.SetOverall(0, total);
    bool koefsPrinted = false;
    for (int s = 0; s < total; ++s) {
        job.Pump();
        if (job.Cancelled()) return std::nullopt;
        const TReportTable& t = report.Tables[order[static_cast<std::size_t>(s)]];
        if (t.GridName == "OptoStringGrid") PrintAccess(doc, t, meterLabel, dateLine, koefsPrinted);
        else PrintSection(doc, t, meterLabel, dateLine);
        koefsPrinted = t.GridName == "KoefsStringGrid";
        job.SetOverall(s + 1, total);
    }
    job.Pump();
    if (job.Cancelled()) return std::nullopt;
    return doc;
}

TPrintDocument StatPrintPages(const TReport& report, const std::string& meterLabel, const std::string& readDate) {
    JobContext silent;
    return *StatPrintPages(report, meterLabel, readDate, silent);
}

namespace {
// The profile table on a portrait page: columns of 190 mm / count while each is wide
// enough for a date and time at size 8. A wider table (a three-phase meter has 24
// values) would print as slivers with every value cut, so its value columns are
// printed in parts instead: each part gives every row again, with the row number
// and the date before its values.
constexpr double kProfileEqualColumnMin = 24.0;
constexpr double kProfileNumberColumn = 12.0;
constexpr double kProfileDateColumn = 30.0;
constexpr double kProfileValueColumnMin = 21.0;  // "Акт.энергия" in bold, one word

std::string CellOf(const std::vector<std::string>& row, std::size_t c) { return c < row.size() ? row[c] : std::string(); }
}  // namespace

std::optional<TPrintDocument> ProfileTablePrintPages(const TProfileReport& report, const std::string& meterLabel,
                                                     JobContext& job) {
    TPrintDocument doc;
    const TReportTable& t = report.Table;
    const std::size_t columns = static_cast<std::size_t>(t.ColCount());
    if (columns == 0) return doc;
    const std::string header = "График нагрузки счетчика " + meterLabel;
    TPageWriter w(doc, header, "");

    // Parts: the value columns (from the third on) each part prints, with their edges.
    struct TPart {
        std::vector<std::size_t> Columns;
        std::vector<double> Edges;
    };
    std::vector<TPart> parts;
    if (columns < 3 || kWidth / static_cast<double>(columns) >= kProfileEqualColumnMin) {
        const int each = static_cast<int>(kWidth) / static_cast<int>(columns);
        TPart part;
        for (std::size_t c = 0; c < columns; ++c) part.Columns.push_back(c);
        part.Edges = Edges(each, each, columns);
        parts.push_back(std::move(part));
    } else {
        const double room = kWidth - kProfileNumberColumn - kProfileDateColumn;
        const std::size_t values = columns - 2;
        const std::size_t fit = std::max<std::size_t>(1, static_cast<std::size_t>(room / kProfileValueColumnMin));
        const std::size_t count = (values + fit - 1) / fit;
        const std::size_t per = (values + count - 1) / count;  // parts of equal size, the last maybe smaller
        for (std::size_t from = 2; from < columns; from += per) {
            TPart part;
            part.Columns = {0, 1};
            const std::size_t to = std::min(columns, from + per);
            for (std::size_t c = from; c < to; ++c) part.Columns.push_back(c);
            const double each = room / static_cast<double>(per);
            part.Edges = {0, kProfileNumberColumn, kProfileNumberColumn + kProfileDateColumn};
            for (std::size_t c = from; c < to; ++c) part.Edges.push_back(part.Edges.back() + each);
            parts.push_back(std::move(part));
        }
    }

    const int rows = t.RowCount() - 1;
    const int total = rows * static_cast<int>(parts.size());
    job.SetOverall(0, total);
    int done = 0;
    const auto pick = [](const std::vector<std::string>& row, const TPart& part) {
        std::vector<std::string> texts;
        texts.reserve(part.Columns.size());
        for (std::size_t c : part.Columns) texts.push_back(CellOf(row, c));
        return texts;
    };
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const TPart& part = parts[k];
        std::vector<int> align(part.Columns.size(), AlignRight);
        align[0] = AlignLeft;
        if (align.size() > 1) align[1] = AlignLeft;
        const std::vector<std::string> heading = pick(t.Cells.front(), part);
        bool started = false;
        w.OnNewPage([&] {
            if (started) w.Row(heading, part.Edges, true);
        });
        if (parts.size() > 1)
            w.Header(header + " (часть " + std::to_string(k + 1) + " из " + std::to_string(parts.size()) + ")");
        w.NewPage();
        started = true;
        w.Row(heading, part.Edges, true);
        for (int r = 1; r < t.RowCount(); ++r, ++done) {
            // Asking after every row costs more than the row: every 50th is often enough.
            if ((done + 1) % 50 == 0) {
                job.SetOverall(done, total);
                job.Pump();
                if (job.Cancelled()) return std::nullopt;
            }
            w.Row(pick(t.Cells[static_cast<std::size_t>(r)], part), part.Edges, false, align);
        }
        w.OnNewPage({});
    }
    job.SetOverall(total, total);
    job.Pump();
    if (job.Cancelled()) return std::nullopt;
    return doc;
}

TPrintDocument ProfileTablePrintPages(const TProfileReport& report, const std::string& meterLabel) {
    JobContext silent;
    return *ProfileTablePrintPages(report, meterLabel, silent);
}

int ProfileChartPageCount(std::size_t points, int pointsPerPage) {
    const std::size_t per = static_cast<std::size_t>(std::max(1, pointsPerPage));
    return std::max(1, static_cast<int>(std::min<std::size_t>((points + per - 1) / per, 1000000)));
}

TPrintDocument ProfileChartPrintPages(const TProfileReport& report, int pointsPerPage) {
    TPrintDocument doc;
    const int pages = ProfileChartPageCount(report.Labels.size(), pointsPerPage);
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

TChartScale NiceScale(double lo, double hi, int ticks) {
    TChartScale s;
    if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
    if (hi - lo < 1e-12) hi = lo + 1;
    const double raw = (hi - lo) / std::max(1, ticks);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * mag >= raw * (1 - 1e-9)) {
            step = m * mag;
            break;
        }
    s.Step = step;
    s.Min = std::floor(lo / step + 1e-9) * step;
    s.Max = std::ceil(hi / step - 1e-9) * step;
    if (s.Max <= s.Min) s.Max = s.Min + step;
    s.Decimals = step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    return s;
}

std::size_t ChartLabelStep(std::size_t count, std::size_t room) {
    room = std::max<std::size_t>(1, room);
    if (count <= room) return 1;
    const std::size_t need = (count + room - 1) / room;
    for (std::size_t step : {2, 3, 4, 6, 8, 12, 16, 24, 48})
        if (step >= need) return step;
    return (need + 47) / 48 * 48;
}

TChartPage ProfileChartPage(const TProfileReport& report, int pointsPerPage, int page, const std::vector<bool>& shown) {
    TChartPage p;
    const std::size_t per = static_cast<std::size_t>(std::max(1, pointsPerPage));
    const int pages = ProfileChartPageCount(report.Labels.size(), pointsPerPage);
    page = std::clamp(page, 0, pages - 1);
    p.First = std::min(report.Labels.size(), static_cast<std::size_t>(page) * per);
    p.End = std::min(report.Labels.size(), p.First + per);
    double lo = 0, hi = 0;
    for (std::size_t i = 0; i < report.Series.size(); ++i) {
        if (i < shown.size() && !shown[i]) continue;
        const auto& v = report.Series[i].Values;
        for (std::size_t k = p.First; k < p.End && k < v.size(); ++k) {
            if (!std::isfinite(v[k])) continue;
            lo = std::min(lo, v[k]);
            hi = std::max(hi, v[k]);
        }
    }
    p.Scale = NiceScale(lo, hi);
    return p;
}
