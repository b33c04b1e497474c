// Printed pages: page selection modes, the statistics sections and the profile table
// split into pages with the heading repeated.
#include "reports/PrintPages.h"
#include "reports/StatReport.h"

#include <gtest/gtest.h>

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
    const TPrintPage& last = d.Pages.back();
    EXPECT_EQ(last.HeaderText, "Статистика счетчика Номер: 7 - Тест -- Энергия");
    EXPECT_EQ(last.Cells[1].Text, "Тариф");
    EXPECT_EQ(last.Cells[5].Text, "Тариф №2");  // turned: one row per tariff
    EXPECT_EQ(last.Cells[6].Text, "2,000");
    for (std::size_t i = 0; i + 1 < d.Pages.size(); ++i) {
        const TPrintPage& p = d.Pages[i];
        EXPECT_EQ(p.Number, static_cast<int>(i) + 1);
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
