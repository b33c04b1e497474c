// Printed pages: page selection modes, the statistics sections and the profile table
// split into pages with the heading repeated.
#include "reports/PrintPages.h"
#include "reports/StatReport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {
TPrintDocument Pages(int count) {
    TPrintDocument d;
    for (int i = 0; i < count; ++i) {
        d.Pages.emplace_back();
        d.Pages.back().Number = i + 1;
    }
    return d;
}
std::vector<std::size_t> Numbers(const TPrintDocument& d, const TPrintSelection& s) {
    std::vector<std::size_t> n;
    for (auto i : PagesToPrint(d, s)) n.push_back(i + 1);
    return n;
}
}  // namespace

// GCC 12 at -O2 reports the cases' vectors as maybe uninitialized in the array's
// clean-up at the end of the test, a known false positive of aggregates of vectors.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(PrintPages, SelectionModes) {
    const TPrintDocument six = Pages(6);
    struct Case {
        TPrintSelection sel;
        std::vector<std::size_t> pages;
    };
    const Case cases[] = {
        {{0, 0, 0, {}, -1}, {1, 2, 3, 4, 5, 6}},
        {{1, 2, 4, {}, -1}, {2, 3, 4}},
        {{1, ParsePageField(""), 3, {}, -1}, {1, 2, 3}},
        {{2, 0, 0, ParsePageList("1,3,x,5"), -1}, {1, 3, 5}},
        {{3, 0, 0, {}, 2}, {3}},
        {{4, 0, 0, {}, -1}, {1, 3, 5}},
        {{5, 0, 0, {}, -1}, {2, 4, 6}},
    };
    for (const auto& c : cases) EXPECT_EQ(Numbers(six, c.sel), c.pages) << c.sel.Mode;
    EXPECT_EQ(ParsePageList(" 2 ,,7,-1,1a"), (std::vector<int>{2, 7}));
    EXPECT_EQ(ParsePageField("12"), 12);
    EXPECT_EQ(ParsePageField("1x"), 0);
}
#pragma GCC diagnostic pop

// A long record table breaks onto new pages, each with its header, the date line and
// the heading row; every cell fits the content area; tariff tables print turned.
TEST(PrintPages, StatisticsSectionsBreakAndRepeatHeadings) {
    TReport r;
    TReportTable t;
    t.TabCaption = "Включения-Отключения";
    t.GridName = "ConnectorStringGrid";
    t.Cells.push_back({"", "Тип отключения", "Дата и время"});
    for (int i = 0; i < 120; ++i) t.Cells.push_back({"Запись №" + std::to_string(i), "Есть питание Ua\rНет питания Ub\r", "01.03.2024 07:05"});
    r.Tables.push_back(t);
    TReportTable e;
    e.TabCaption = "Энергия";
    e.GridName = "EnergyStringGrid";
    e.FixedCols = 1;
    e.Cells = {{"", "Тариф №1", "Тариф №2"}, {"Всего", "1,000", "2,000"}};
    r.Tables.push_back(e);
    TReportTable hidden = e;
    hidden.Visible = false;
    r.Tables.push_back(hidden);

    const TPrintDocument d = StatPrintPages(r, "Номер: 7 - Тест", "05.03.2024");
    ASSERT_GT(d.Pages.size(), 3u);
    // The energy comes first whatever the order of the grids.
    const TPrintPage& first = d.Pages.front();
    EXPECT_EQ(first.HeaderText, "Статистика счетчика Номер: 7 - Тест -- Энергия");
    EXPECT_EQ(first.Cells[1].Text, "Тариф");
    EXPECT_EQ(first.Cells[5].Text, "Тариф №2");  // turned: one row per tariff
    EXPECT_EQ(first.Cells[6].Text, "2,000");
    for (std::size_t i = 1; i < d.Pages.size(); ++i) {
        const TPrintPage& p = d.Pages[i];
        EXPECT_EQ(p.Number, static_cast<int>(i) + 1);
        if (i + 1 == d.Pages.size()) break;  // the last connector page is not full
        EXPECT_EQ(p.HeaderText, "Статистика счетчика Номер: 7 - Тест -- Откл-я/Вкл-я");
        EXPECT_EQ(p.Cells[0].Text, "Дата считывания: 05.03.2024");
        EXPECT_EQ(p.Cells[0].Alignment, AlignRight);
        EXPECT_EQ(p.Cells[1].Text, "");
        EXPECT_EQ(p.Cells[2].Text, "Тип отключения");
        EXPECT_TRUE(p.Cells[2].Font.Bold);
        for (const auto& c : p.Cells) EXPECT_TRUE(p.Fits(c.Bottom));
        EXPECT_FALSE(p.Fits(p.Cells.back().Bottom + 10.1));  // filled to the bottom
    }
}

TEST(PrintPages, ProfileTableAndChartPages) {
    TProfileReport r;
    r.Table.Cells.push_back({"№ п/п", "Дата", "Энергия, Вт*ч"});
    for (int i = 0; i < 960; ++i) {
        r.Table.Cells.push_back({std::to_string(i), "01.03.2024 00:00", "1,00"});
        r.Labels.push_back("01.03.2024 00:00");
    }
    const TPrintDocument d = ProfileTablePrintPages(r, "Номер: 7 - Тест");
    ASSERT_GT(d.Pages.size(), 10u);
    std::size_t rows = 0;
    for (const auto& p : d.Pages) {
        EXPECT_EQ(p.HeaderText, "График нагрузки счетчика Номер: 7 - Тест");
        EXPECT_EQ(p.Cells[0].Text, "№ п/п");
        EXPECT_DOUBLE_EQ(p.Cells[2].Right, 189.0);  // 190 / 3 columns, whole millimetres
        EXPECT_EQ(p.Cells[5].Alignment, AlignRight);
        rows += p.Cells.size() / 3 - 1;
    }
    EXPECT_EQ(rows, 960u);
    const TPrintDocument c = ProfileChartPrintPages(r, 500);
    ASSERT_EQ(c.Pages.size(), 2u);
    EXPECT_EQ(c.Pages[1].ChartPage, 1);
    EXPECT_EQ(c.Pages[1].Orientation, 1);
    EXPECT_FALSE(c.Pages[1].ShowHeader);
    EXPECT_EQ(c.Pages[1].PaperWidthMm(), 297.0);
}

// A three-phase energy profile has 26 columns: at 190 / 26 mm each, dates and values
// would print cut. Its values are printed in parts, each with the row number and the
// date, every row in every part, no column narrower than a value needs.
TEST(PrintPages, AWideProfileTablePrintsItsValuesInParts) {
    TProfileReport r;
    std::vector<std::string> heading = {"№ п/п", "Дата"};
    for (int v = 0; v < 24; ++v) heading.push_back("Величина " + std::to_string(v));
    r.Table.Cells.push_back(heading);
    for (int i = 0; i < 100; ++i) {
        std::vector<std::string> row = {std::to_string(i), "01.03.2024 00:00"};
        for (int v = 0; v < 24; ++v) row.push_back(std::to_string(i) + "," + std::to_string(v));
        r.Table.Cells.push_back(row);
    }
    const TPrintDocument d = ProfileTablePrintPages(r, "Номер: 7 - Тест");
    std::map<std::string, int> printed;  // a value cell's text -> times printed
    std::set<std::string> parts;
    for (const auto& p : d.Pages) {
        parts.insert(p.HeaderText);
        EXPECT_EQ(p.HeaderText.rfind("График нагрузки счетчика Номер: 7 - Тест (часть ", 0), 0u) << p.HeaderText;
        ASSERT_GT(p.Cells.size(), 2u);
        EXPECT_EQ(p.Cells[0].Text, "№ п/п");
        EXPECT_EQ(p.Cells[1].Text, "Дата");
        for (const auto& c : p.Cells) {
            EXPECT_LE(c.Right, 190.0 + 1e-9);
            EXPECT_GE(c.Right - c.Left, 12.0 - 1e-9) << c.Text;
            if (c.Text == "01.03.2024 00:00") {
                EXPECT_GE(c.Right - c.Left, 30.0 - 1e-9);
            }
            if (c.Text.find(',') != std::string::npos) {
                ++printed[c.Text];
                EXPECT_GE(c.Right - c.Left, 21.0 - 1e-9);
            }
        }
    }
    EXPECT_EQ(parts.size(), 4u);
    EXPECT_EQ(printed.size(), 2400u);  // every value of every row...
    for (const auto& [text, times] : printed) EXPECT_EQ(times, 1) << text;  // ...once
    // A narrow table keeps its equal columns on one run of pages.
    TProfileReport narrow;
    narrow.Table.Cells = {{"№ п/п", "Дата", "Ток A", "Ток B", "Ток C"}, {"0", "01.03.2024 00:00", "1,0", "2,0", "3,0"}};
    const TPrintDocument n = ProfileTablePrintPages(narrow, "Номер: 7 - Тест");
    ASSERT_EQ(n.Pages.size(), 1u);
    EXPECT_EQ(n.Pages[0].HeaderText, "График нагрузки счетчика Номер: 7 - Тест");
    EXPECT_DOUBLE_EQ(n.Pages[0].Cells[4].Right, 190.0);
}

namespace {
// An energy tariff table as the report window shows it: `lead` rows first (the
// reading date), then `perKind` parameters of each kind named "<kind> - <name>".
TReportTable EnergyTable(const std::vector<std::string>& lead, const std::vector<std::string>& kinds, int perKind,
                         const std::string& separator = " - ") {
    TReportTable t;
    t.TabCaption = "Энергия";
    t.GridName = "EnergyStringGrid";
    t.FixedCols = 1;
    t.Cells.push_back({"", "Тариф №1", "Тариф №2"});
    for (const auto& l : lead) t.Cells.push_back({l, "05.03.2024 12:00:00", "05.03.2024 12:00:00"});
    static const char* const kNames[5] = {"всего, кВт*ч", "за тек. месяц , кВт*ч", "за пред. месяц, кВт*ч",
                                          "за тек. день, кВт*ч", "за пред. день, кВт*ч"};
    for (const auto& k : kinds)
        for (int i = 0; i < perKind; ++i) t.Cells.push_back({k + separator + kNames[5 - perKind + i], "1,000", "2,000"});
    return t;
}
// The heading texts of a page's first table row (the bold cells after the date line).
std::vector<std::string> Headings(const TPrintPage& p) {
    std::vector<std::string> h;
    for (const auto& c : p.Cells)
        if (c.Font.Bold && c.Borders != 0) h.push_back(c.Text);
    return h;
}
const std::vector<std::string> kSixKinds = {"Акт. со знаком '+'", "Акт. со знаком '-'", "Реакт. I квадрант",
                                            "Реакт. II квадрант", "Реакт. III квадрант", "Реакт. IV квадрант"};
const std::vector<std::string> kSixTitles = {" -- Активная энергия \"+\"", " -- Активная энергия \"-\"",
                                             " -- Реактивная энергия I квадрант", " -- Реактивная энергия II квадрант",
                                             " -- Реактивная энергия III квадрант", " -- Реактивная энергия IV квадрант"};
}  // namespace

// The energy table prints one section per kind, with the kind's own parameters only,
// whatever leads the table: a reading date (meters of one file of all kinds, five or
// four parameters a kind) or nothing (one file per kind, its name first).
TEST(PrintPages, EnergySectionsFollowTheEnergyKinds) {
    struct Case {
        const char* name;
        TReportTable table;
        std::vector<std::string> titles;
        std::size_t params;  // of each kind
        bool date;
    };
    const std::vector<std::string> fileKinds = {"Активная энергия со знаком '+' (по тарифам)",
                                                "Активная энергия со знаком '-' (по тарифам)",
                                                "Реактивная энергия со знаком '+' (по тарифам)",
                                                "Реактивная энергия со знаком '-' (по тарифам)"};
    const Case cases[] = {
        {"date and five a kind", EnergyTable({"Дата и время показаний"}, kSixKinds, 5), kSixTitles, 5, true},
        {"date and four a kind", EnergyTable({"Дата и время показаний"}, kSixKinds, 4), kSixTitles, 4, true},
        {"a file a kind", EnergyTable({}, fileKinds, 5, "-"),
         {" -- Активная энергия \"+\"", " -- Активная энергия \"-\"", " -- Реактивная энергия \"+\"", " -- Реактивная энергия \"-\""},
         5, false},
    };
    for (const auto& c : cases) {
        TReport r;
        r.Tables.push_back(c.table);
        const TPrintDocument d = StatPrintPages(r, "Номер: 7 - Тест", "05.03.2024");
        ASSERT_EQ(d.Pages.size(), c.titles.size()) << c.name;
        for (std::size_t i = 0; i < d.Pages.size(); ++i) {
            const TPrintPage& p = d.Pages[i];
            EXPECT_EQ(p.HeaderText, "Статистика счетчика Номер: 7 - Тест" + c.titles[i]) << c.name;
            const auto h = Headings(p);
            ASSERT_EQ(h.size(), 1 + (c.date ? 1 : 0) + c.params) << c.name << " page " << i;
            EXPECT_EQ(h[0], "Тариф");
            if (c.date) {
                EXPECT_EQ(h[1], "Дата и время показаний");
            }
            EXPECT_EQ(h.back(), "За пред. день, кВт*ч") << c.name;  // the kind's last, not the next kind's first
            for (const auto& cell : p.Cells) EXPECT_LE(cell.Right, 190.0 + 1e-9);
        }
    }
}

// Sections print in their own order (the billing period before the totals made of it,
// wrong switch-ons before date changes); the access table follows the coefficient
// changes under its caption, on pages headed as their continuation.
TEST(PrintPages, SectionOrderAndTheAccessTable) {
    auto table = [](const char* grid, int rows) {
        TReportTable t;
        t.GridName = grid;
        t.Cells.push_back({"Дата", "Пользователь"});
        for (int i = 0; i < rows; ++i) t.Cells.push_back({"01.03.2024 07:05:00", std::to_string(i)});
        return t;
    };
    TReport r;
    for (const char* g : {"SGrid1", "KoefsStringGrid", "OptoStringGrid", "DateChangeGrid", "IncorrectOnGrid", "EnergyPeriodGrid"})
        r.Tables.push_back(table(g, std::string(g) == "OptoStringGrid" ? 60 : 10));
    const TPrintDocument d = StatPrintPages(r, "Номер: 7 - Тест", "05.03.2024");
    std::vector<std::string> headers;
    for (const auto& p : d.Pages) headers.push_back(p.HeaderText.substr(std::string("Статистика счетчика Номер: 7 - Тест").size()));
    EXPECT_EQ(headers, (std::vector<std::string>{" -- Измен-я коэф-в трансф-и", " -- Изм-я коэф-в трансф-и",
                                                 " -- Энергия на расчетный период", " -- Энергия всего",
                                                 " -- История неправильных включений", " -- История изменения даты"}));
    bool caption = false;
    for (const auto& c : d.Pages[0].Cells) caption = caption || c.Text == "Доступ к оптопорту :";
    EXPECT_TRUE(caption);
    EXPECT_EQ(d.Pages[1].Cells[0].Text, "Дата считывания: 05.03.2024");
}

namespace {
class CountingJob : public JobContext {
public:
    int cancelAfter = -1;  // sections
    std::vector<std::pair<int, int>> bars;
    void SetOverall(int position, int maximum) override {
        JobContext::SetOverall(position, maximum);
        bars.emplace_back(position, maximum);
        if (position == cancelAfter) Cancel();
    }
};
}  // namespace

// The bar moves once a section; Cancel between sections leaves no document.
TEST(PrintPages, GenerationReportsProgressAndStopsOnCancel) {
    TReport r;
    r.Tables.push_back(EnergyTable({}, {"Всего"}, 1));
    r.Tables.push_back(EnergyTable({}, {"Всего"}, 1));
    r.Tables[1].GridName = "DayPowerStringGrid";
    r.Tables.push_back(r.Tables[1]);
    r.Tables[2].GridName = "MonPowerStringGrid";
    CountingJob job;
    ASSERT_TRUE(StatPrintPages(r, "Номер: 7", "05.03.2024", job));
    EXPECT_EQ(job.bars, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    CountingJob stop;
    stop.cancelAfter = 1;
    EXPECT_FALSE(StatPrintPages(r, "Номер: 7", "05.03.2024", stop));
    EXPECT_EQ(stop.bars.back(), std::make_pair(1, 3));

    TProfileReport profile;
    profile.Table.Cells.push_back({"№ п/п", "Дата", "Энергия, Вт*ч"});
    for (int i = 0; i < 500; ++i) profile.Table.Cells.push_back({std::to_string(i), "01.03.2024 00:00", "1,00"});
    CountingJob rows;
    rows.cancelAfter = 199;
    EXPECT_FALSE(ProfileTablePrintPages(profile, "Номер: 7", rows));
}

// Each chart page is scaled by its own points; labels thin out to a step that keeps
// whole hours once they no longer fit.
TEST(PrintPages, ChartPagesScaleByTheirOwnPoints) {
    TProfileReport r;
    r.Series.push_back({0, "Актив. '+'", {}});
    r.Series.push_back({1, "Актив. '-'", {}});
    for (int i = 0; i < 20; ++i) {
        r.Labels.push_back(std::to_string(i));
        r.Series[0].Values.push_back(i < 10 ? 40.0 : 870.0);
        r.Series[1].Values.push_back(i < 10 ? 95.0 : 1.0);
    }
    EXPECT_EQ(ProfileChartPageCount(20, 10), 2);
    EXPECT_EQ(ProfileChartPageCount(0, 10), 1);
    EXPECT_EQ(ProfileChartPageCount(21, 10), 3);
    const TChartPage p1 = ProfileChartPage(r, 10, 0), p2 = ProfileChartPage(r, 10, 1);
    EXPECT_EQ(p1.First, 0u);
    EXPECT_EQ(p2.First, 10u);
    EXPECT_EQ(p2.End, 20u);
    EXPECT_DOUBLE_EQ(p1.Scale.Max, 100.0);
    EXPECT_DOUBLE_EQ(p2.Scale.Max, 1000.0);
    EXPECT_DOUBLE_EQ(ProfileChartPage(r, 10, 0, {false, true}).Scale.Max, 100.0);
    EXPECT_DOUBLE_EQ(ProfileChartPage(r, 10, 0, {true, false}).Scale.Max, 40.0);
    EXPECT_EQ(ProfileChartPage(r, 10, 7).First, 10u);  // past the end: the last page

    struct Scale {
        double lo, hi, min, max, step;
        int decimals;
    };
    for (const Scale& c : {Scale{0, 0, 0, 1, 0.2, 1}, Scale{0, 7, 0, 8, 2, 0}, Scale{-120, 480, -200, 600, 200, 0},
                           Scale{0, 0.034, 0, 0.04, 0.01, 2}, Scale{0, 123456, 0, 150000, 50000, 0}}) {
        const TChartScale s = NiceScale(c.lo, c.hi);
        EXPECT_DOUBLE_EQ(s.Min, c.min) << c.hi;
        EXPECT_DOUBLE_EQ(s.Max, c.max) << c.hi;
        EXPECT_DOUBLE_EQ(s.Step, c.step) << c.hi;
        EXPECT_EQ(s.Decimals, c.decimals) << c.hi;
    }
    const std::map<std::pair<std::size_t, std::size_t>, std::size_t> steps = {
        {{60, 60}, 1}, {{61, 60}, 2}, {{1000, 40}, 48}, {{1000, 90}, 12}, {{1000, 0}, 1008}, {{5000, 30}, 192}};
    for (const auto& [args, step] : steps) EXPECT_EQ(ChartLabelStep(args.first, args.second), step) << args.first << "/" << args.second;
}

// A tariff table of powers keeps its one section; each kind starts under a caption
// that names it as its rows do, never under an energy title.
TEST(PrintPages, PowerTariffTableCaptionsItsKinds) {
    TReport r;
    r.Tables.push_back(EnergyTable({}, kSixKinds, 4));
    r.Tables[0].GridName = "MonPowerStringGrid";
    const TPrintDocument d = StatPrintPages(r, "Номер: 7", "05.03.2024");
    std::vector<std::string> captions;
    for (const auto& p : d.Pages) {
        EXPECT_EQ(p.HeaderText, "Статистика счетчика Номер: 7 -- Мощность за месяц");
        for (const auto& c : p.Cells)
            if (c.Borders == 0 && c.Font.Bold) captions.push_back(c.Text);
    }
    EXPECT_EQ(captions, kSixKinds);
}

// The totals of all kinds (one row each) stay one section, their reading date on
// every page of it.
TEST(PrintPages, TotalsOfAllKindsKeepTheirDateOnEveryChunk) {
    TReport r;
    r.Tables.push_back(EnergyTable({"Дата и время показаний"}, kSixKinds, 1));
    r.Tables[0].GridName = "SGrid1";
    const TPrintDocument d = StatPrintPages(r, "Номер: 7", "05.03.2024");
    ASSERT_EQ(d.Pages.size(), 2u);
    for (const auto& p : d.Pages) {
        EXPECT_EQ(p.HeaderText, "Статистика счетчика Номер: 7 -- Энергия всего");
        const auto h = Headings(p);
        ASSERT_GE(h.size(), 3u);
        EXPECT_EQ(h[1], "Дата и время показаний");
    }
    EXPECT_EQ(Headings(d.Pages[0]).size(), 7u);  // "Тариф", the date, five totals
}
