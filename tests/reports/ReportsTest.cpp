// Statistics and load profile builders over a value table filled by hand (exact
// cells, layouts per group, bounds, sorting, profile grouping), and end to end after
// a read session against the simulator.
#include "db/DataBaseModule.h"
#include "db/DbDateTime.h"
#include "model/ValueText.h"
#include "reports/ProfileReport.h"
#include "reports/StatReport.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

namespace {

TBlob Dbl(double v) {
    TBlob b(8);
    std::memcpy(b.data(), &v, 8);  // little-endian host, as the codec stores it
    return b;
}
TBlob Int(std::uint32_t v, int bytes = 4) {
    TBlob b;
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

class Reports : public ::testing::Test {
protected:
    Reports() {
        module_ = std::make_unique<TDataBaseModule>(home_.Dir() + "Database");
        EXPECT_TRUE(module_->CheckTables()) << module_->LastError();
    }
    TDatabase& Db() { return module_->Db(); }

    TCounterStat Meter(int id, int version, int revision) {
        TStatement q = Db().Prepare(
            "INSERT INTO Counters (CounterID, CounterName, VersionID, ZNumber, VersionInternalID) "
            "VALUES (:ID, 'Тест', :V, 777, :VI)");
        q.BindInt(":ID", id).BindInt(":V", version).BindInt(":VI", revision).Execute();
        CreateValueTable(Db(), id);
        return TCounterStat(id, "Тест", 777, revision, version);
    }
    void Put(int id, int param, int index, TDateTime day, const TBlob& value) {
        TStatement q = Db().Prepare("INSERT OR REPLACE INTO \"" + ValueTableName(id) +
                                    "\" (ParamID, ParamIndex, ChangeDateTime, DataValue) VALUES (:P, :I, :D, :V)");
        q.BindInt(":P", param).BindInt(":I", index).BindDate(":D", day).BindBlob(":V", value).Execute();
    }

    TempHome home_;
    std::unique_ptr<TDataBaseModule> module_;
};

const TReportTable& G(const TReport& r, TStatGrid g) { return r.Tables[static_cast<std::size_t>(g)]; }

int RowOf(const TReportTable& t, const std::string& label) {
    for (int r = 0; r < t.RowCount(); ++r)
        if (t.Cell(r, 0) == label) return r;
    return -1;
}

const TDateTime kDay = EncodeDate(2024, 3, 5);

}  // namespace

// Version 1: tariff headings from 0, energy with 3 decimals, powers with 2, service
// counters, the contactor journal with state lines, cards; revision 4 without the
// contactor shows neither journal nor cards and drops its three counters. An index
// beyond the tariffs is dropped, never written outside the grid.
TEST_F(Reports, VersionOneWithAndWithoutContactor) {
    for (int revision : {2, 4}) {
        const int id = revision;
        const TCounterStat m = Meter(id, 1, revision);
        Put(id, 33, 0, kDay, Dbl(12345678.0));
        Put(id, 33, 19, kDay, Dbl(1.0));
        Put(id, 33, 20, kDay, Dbl(99.0));       // beyond the 20 tariffs
        Put(id, 298, 1, kDay, Int(1234));       // day power, tariff 1
        Put(id, 290, 0, kDay, Int(7));
        Put(id, 296, 3, kDay, Int(0b101));
        Put(id, 297, 3, kDay, Dbl(EncodeDate(2024, 3, 1) + EncodeTime(7, 5, 0)));
        Put(id, 296, 60, kDay, Int(1));        // beyond the 50 records
        ASSERT_EQ(StatReadDates(Db(), id), std::vector<TDateTime>{kDay});

        const TReport r = BuildStatReport(Db(), m, kDay);
        ASSERT_EQ(static_cast<int>(r.Tables.size()), kStatGridCount);
        const auto& e = G(r, TStatGrid::Energy);
        EXPECT_EQ(e.Cell(0, 1), "Тариф №0");
        EXPECT_EQ(e.Cell(0, 20), "Тариф №19");
        EXPECT_EQ(e.ColCount(), 21);
        EXPECT_EQ(e.Cell(1, 0), "Всего, кВт*ч");
        EXPECT_EQ(e.Cell(1, 1), "12345,678");
        EXPECT_EQ(e.Cell(1, 20), "0,001");
        EXPECT_EQ(G(r, TStatGrid::DayPower).Cell(0, 0), "Максимальная мощность за день");
        EXPECT_EQ(G(r, TStatGrid::DayPower).Cell(1, 2), "1,23");
        const auto& c = G(r, TStatGrid::Counters);
        EXPECT_EQ(c.Cell(0, 0), "Параметр");
        EXPECT_EQ(c.Cell(RowOf(c, "Число выключений питания"), 1), "7");
        const bool contactor = revision == 2;
        EXPECT_EQ(RowOf(c, "Число ручных отключений контактора") > 0, contactor);
        EXPECT_EQ(c.RowCount(), contactor ? 7 : 4);
        EXPECT_EQ(G(r, TStatGrid::Connector).Visible, contactor);
        EXPECT_EQ(G(r, TStatGrid::Cards).Visible, contactor);
        EXPECT_FALSE(G(r, TStatGrid::CommonMemo).Visible);
        EXPECT_FALSE(G(r, TStatGrid::EnergyTotal).Visible);
        if (contactor) {
            const auto& j = G(r, TStatGrid::Connector);
            EXPECT_EQ(j.TabCaption, "Контактор");
            EXPECT_EQ(j.RowCount(), 51);
            EXPECT_EQ(j.Cell(4, 0), "Запись №3");
            EXPECT_EQ(j.Cell(4, 1), "Выключен - Напряжение менее минимума\rВыключен - Перегрузка\r");
            EXPECT_EQ(j.Cell(4, 2), "01.03.2024 07:05");
            EXPECT_EQ(j.ColWidths[1], 400);
        }
    }
}

TEST(ReportTexts, StateLinesMonthsAndSelection) {
    struct Case {
        int version;
        int state;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, "Счетчик включен\r"},
        {1, 0x60, "Счетчик выключен - отсутствие питания\rКонтактор отключен вручную\r"},
        {2, 0b100, "Есть питание Uab\rНет питания Ubc\r"},
        {36, 0b010, "Есть питание Ua\rНет питания Ub\rЕсть питание Uc\r"},
        {30, 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(StateText(c.version, c.state), c.text) << c.version;
    EXPECT_EQ(MonthName(1), "Январь");
    EXPECT_EQ(MonthName(12), "Декабрь");
    EXPECT_EQ(MonthName(0), "");
    EXPECT_EQ(MonthName(13), "");
    EXPECT_EQ(MonthName(-1), "");

    TReportTable t;
    t.Cells = {{"", "a", "b"}, {"x", "1", "2"}, {"y", "3", "4"}, {"z", "5", "6"}, {"w", "7", "8"}};
    EXPECT_EQ(SelectionText(t, 3, 1, 4, 2), "3\t5\t6\t\r\n4\t7\t8\t\r\n");
    EXPECT_EQ(SelectionText(t, 4, 2, 9, 9), "4\t8\t\r\n");  // clipped to the grid
}

// Newest first up to the first row without a date; the rows after it stay in place.
TEST(ReportTexts, DatedRowsSortNewestFirstUntilAnEmptyDate) {
    TReportTable t;
    t.Cells = {{"h", "Дата"},
               {"0", "01.01.2024 00:00:00"},
               {"1", "03.01.2024 10:00:00"},
               {"2", "02.01.2024 00:00:00"},
               {"3", ""},
               {"4", "09.01.2024 00:00:00"}};
    SortRowsByDateDescending(t, 1);
    std::vector<std::string> order;
    for (int r = 1; r < t.RowCount(); ++r) order.push_back(t.Cell(r, 0));
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "0", "3", "4"}));
}

// Group C tabs by version, and the prepayment rows that revision 76 does not have.
TEST_F(Reports, GroupCTabsAndPrepayment) {
    struct Case {
        int version, revision;
        bool history, period, peak, total, cards;
    };
    const Case cases[] = {
        {16, 68, true, true, true, false, false},
        {42, 321, true, true, false, true, false},
        {5, 47, false, false, false, false, true},
        {5, 76, false, false, false, false, false},
    };
    int id = 10;
    for (const auto& c : cases) {
        const TCounterStat m = Meter(++id, c.version, c.revision);
        Put(id, 643, 0, kDay, Dbl(150.5));
        const TReport r = BuildStatReport(Db(), m, kDay);
        SCOPED_TRACE(c.version * 1000 + c.revision);
        EXPECT_EQ(G(r, TStatGrid::DateChange).Visible, c.history);
        EXPECT_EQ(G(r, TStatGrid::IncorrectOn).Visible, c.history);
        EXPECT_EQ(G(r, TStatGrid::EnergyPeriod).Visible, c.period);
        EXPECT_EQ(G(r, TStatGrid::MaxPowerForPickTarif).Visible, c.peak);
        EXPECT_EQ(G(r, TStatGrid::EnergyTotal).Visible, c.total);
        EXPECT_EQ(G(r, TStatGrid::Cards).Visible, c.cards);
        EXPECT_FALSE(G(r, TStatGrid::DayPower).Visible);
        const auto& s = G(r, TStatGrid::Counters);
        const int debit = RowOf(s, "Текущий дебет в копейках");
        EXPECT_EQ(debit > 0, c.cards);
        if (debit > 0) {
            EXPECT_EQ(s.Cell(debit, 1), "150,50");
        }
        EXPECT_EQ(G(r, TStatGrid::Energy).Cell(0, 1), "Тариф №1");
    }
}

// Billing periods: version 43 (two-record periods) takes month names and years from
// stored values, a month out of range leaves "Нет Данных", and "Энергия всего" sums the
// tariffs; version 42 (monthly table) labels January..December and adds the year.
TEST_F(Reports, BillingPeriodsAndTotals) {
    const TCounterStat m = Meter(30, 43, 322);
    const int base = 2314;
    Put(30, base, 0, kDay, Int(1000));      // tariff 1 of period 1
    Put(30, base + 1, 1, kDay, Int(2500));  // tariff 6 of period 1
    Put(30, base + 4, 0, kDay, Int(3));     // March
    Put(30, base + 5, 0, kDay, Int(2024));
    Put(30, base + 4, 2, kDay, Int(13));    // no such month
    Put(30, base + 5, 2, kDay, Int(2024));
    const TReport r = BuildStatReport(Db(), m, kDay);
    const auto& p = G(r, TStatGrid::EnergyPeriod);
    ASSERT_EQ(p.RowCount(), 14);
    ASSERT_EQ(p.ColCount(), 9);
    EXPECT_EQ(p.Cell(1, 0), "Март (2024 года), кВтч");
    EXPECT_EQ(p.Cell(1, 1), "1,000");
    EXPECT_EQ(p.Cell(1, 6), "2,500");
    EXPECT_EQ(p.Cell(2, 0), "Нет Данных");
    const auto& s = G(r, TStatGrid::EnergyTotal);
    EXPECT_TRUE(s.Visible);
    EXPECT_EQ(s.Cell(0, 1), "Энергия");
    EXPECT_EQ(s.Cell(1, 0), "Март (2024 года), кВтч");
    EXPECT_EQ(s.Cell(1, 1), "3,500");
    EXPECT_EQ(s.Cell(2, 1), "0,000");

    const TCounterStat monthly = Meter(31, 42, 321);
    Put(31, 2155, 8 + 1, kDay, Int(4000));    // February, tariff 2
    Put(31, 2156, 8, kDay, Int(24 + 256 * 20));  // low byte 24, second byte 20
    Put(31, 2155, 96, kDay, Int(1));          // beyond December
    const TReport mr = BuildStatReport(Db(), monthly, kDay);
    const auto& q = G(mr, TStatGrid::EnergyPeriod);
    ASSERT_EQ(q.RowCount(), 13);
    EXPECT_EQ(q.Cell(1, 0), "Январь");
    EXPECT_EQ(q.Cell(2, 0), "Февраль (2024 года), кВтч");
    EXPECT_EQ(q.Cell(2, 2), "4,000");
}

// Version 33 with the switch on multiplies by its stored coefficients; 22 never does.
// The coefficient journal is newest first with short date texts.
TEST_F(Reports, TransformationProductAndCoefficientJournal) {
    const int firstEnergy = 790;
    for (auto [version, revision, expected] : {std::tuple{33, 134, "500,000"}, std::tuple{22, 127, "1,000"}}) {
        const int id = version;
        const TCounterStat m = Meter(id, version, revision);
        Put(id, 1165, 0, kDay, Dbl(100));
        Put(id, 1166, 0, kDay, Dbl(5));
        Put(id, firstEnergy, 0, kDay, Dbl(1000));
        Put(id, 1167, 0, kDay, Dbl(EncodeDate(2024, 1, 1)));
        Put(id, 1168, 0, kDay, Int(4));
        Put(id, 1171, 0, kDay, Dbl(EncodeDate(2024, 2, 1) + EncodeTime(12, 30, 0)));
        Put(id, 1172, 0, kDay, Int(9));
        const TReport r = BuildStatReport(Db(), m, kDay, TStatOptions{true});
        const auto& e = G(r, TStatGrid::Energy);
        int row = -1;
        for (int k = 1; k < e.RowCount(); ++k)
            if (!e.Cell(k, 1).empty() && e.Cell(k, 1).find('.') == std::string::npos) row = k;
        ASSERT_GT(row, 0) << version;
        EXPECT_EQ(e.Cell(row, 1), expected) << version;
        const auto& k = G(r, TStatGrid::Koefs);
        EXPECT_TRUE(k.Visible);
        EXPECT_EQ(k.Cell(0, 1), "Дата и время изменения");
        EXPECT_EQ(k.Cell(1, 1), "01.02.2024 12:30");
        EXPECT_EQ(k.Cell(1, 2), "9");
        EXPECT_EQ(k.Cell(2, 1), "01.01.2024 00:00");
        EXPECT_EQ(k.Cell(2, 2), "4");
    }
}

TEST_F(Reports, UnknownVersionAndNoValuesGiveClearedGrids) {
    const TCounterStat m = Meter(40, 200, 1);
    EXPECT_TRUE(StatReadDates(Db(), 40).empty());
    const TReport r = BuildStatReport(Db(), m, kDay);
    EXPECT_EQ(G(r, TStatGrid::Energy).RowCount(), 1);
    EXPECT_FALSE(G(r, TStatGrid::Counters).Visible);
    EXPECT_TRUE(ProfileReadDates(Db(), 40).empty());
    EXPECT_TRUE(StatReadDates(Db(), 41).empty());  // no value table at all
}

// ---------------------------------------------------------------- profile

// 960 intervals of version 1 stored in shuffled index order, the ring wrapped
// (index 0 is not the oldest): 960 rows numbered 0..959 in time order, each once.
// A later "Дата с" than "Дата по" selects nothing; two reads give each point twice.
TEST_F(Reports, ProfileVersionOneInTimeOrder) {
    const TCounterStat m = Meter(50, 1, 2);
    std::vector<int> order(960);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    const TDateTime start = EncodeDate(2024, 3, 1);
    {
        TTransaction tr(Db());
        for (int i : order) {
            const int slot = (i + 400) % 960;  // the ring wrapped at record 560
            Put(50, 302, slot, kDay, Dbl(start + i / 48.0));
            Put(50, 303, slot, kDay, Int(static_cast<std::uint32_t>(i)));
        }
        tr.Commit();
    }
    const TProfileReport r = BuildProfileReport(Db(), m, kDay, kDay);
    const auto& t = r.Table;
    ASSERT_EQ(t.RowCount(), 961);
    EXPECT_EQ(t.Cells[0], (std::vector<std::string>{"№ п/п", "Дата", "Энергия, Вт*ч"}));
    for (int i = 0; i < 960; ++i) {
        ASSERT_EQ(t.Cell(i + 1, 0), std::to_string(i));
        ASSERT_EQ(t.Cell(i + 1, 2), std::to_string(i) + ",00");
    }
    EXPECT_EQ(t.Cell(1, 1), "01.03.2024 00:00");
    EXPECT_EQ(t.Cell(960, 1), FormatDateTimeText(start + 959 / 48.0));
    ASSERT_EQ(r.Series.size(), 1u);
    EXPECT_EQ(r.Series[0].Title, "Активная энергия");
    EXPECT_EQ(r.Series[0].Values.size(), 960u);
    EXPECT_FALSE(r.LegendVisible);
    EXPECT_EQ(r.Labels.front(), "01.03.2024 00:00");

    EXPECT_EQ(BuildProfileReport(Db(), m, kDay + 1, kDay).Table.RowCount(), 1);
    Put(50, 302, 0, kDay + 1, Dbl(start));
    Put(50, 303, 0, kDay + 1, Int(5));
    EXPECT_EQ(BuildProfileReport(Db(), m, kDay, kDay + 1).Table.RowCount(), 962);
    EXPECT_EQ(ProfileReadDates(Db(), 50), (std::vector<TDateTime>{kDay, kDay + 1}));
}

// Read dates come from every profile row, whatever order records and parameters give
// them in: each once, oldest first; a statistics row's date is not among them.
TEST_F(Reports, ProfileReadDatesDistinctInOrder) {
    Meter(51, 1, 2);
    Put(51, 302, 0, kDay + 2, Dbl(kDay));
    Put(51, 302, 1, kDay, Dbl(kDay));
    Put(51, 302, 2, kDay + 2, Dbl(kDay));
    Put(51, 302, 2, kDay + 1, Dbl(kDay));
    Put(51, 303, 0, kDay + 1, Int(1));
    Put(51, 303, 7, kDay, Int(1));
    Put(51, 33, 0, kDay + 3, Dbl(1.0));
    EXPECT_EQ(ProfileReadDates(Db(), 51), (std::vector<TDateTime>{kDay, kDay + 1, kDay + 2}));
    EXPECT_EQ(StatReadDates(Db(), 51), (std::vector<TDateTime>{kDay + 3}));
}

// A missing value row leaves that one point short; the later points keep their values.
TEST_F(Reports, ProfileMissingRowShiftsNothing) {
    const TCounterStat m = Meter(51, 2, 24);
    for (int i = 0; i < 5; ++i) {
        Put(51, 529, i, kDay, Dbl(EncodeDate(2024, 3, 1) + i / 24.0));
        if (i != 2) Put(51, 530, i, kDay, Dbl(100.0 * i));
        Put(51, 531, i, kDay, Dbl(10.0 * i));
    }
    Put(51, 529, 7, kDay, Dbl(0));  // zero time: dropped
    Put(51, 530, 7, kDay, Dbl(1));
    const TProfileReport r = BuildProfileReport(Db(), m, kDay, kDay);
    ASSERT_EQ(r.Table.RowCount(), 6);
    EXPECT_EQ(r.Table.Cells[3], (std::vector<std::string>{"2", "01.03.2024 02:00", "0,00", "20,00"}));
    EXPECT_EQ(r.Table.Cells[4], (std::vector<std::string>{"3", "01.03.2024 03:00", "300,00", "30,00"}));
    ASSERT_EQ(r.Series.size(), 2u);
    EXPECT_EQ(r.Series[1].Title, "Реактивная энергия");
    EXPECT_EQ(r.AxisTitle, "Энергия, Вт*ч (Вар*ч)");
}

// Version 33 refined area: coefficients 0, active minus negated in the table only.
// Version 48: "Ток" gives five columns and three series; "Фаза B" 26 columns with the
// phase-B values on the six series. Version 27 has no profile.
TEST_F(Reports, ProfileLayoutsByGroup) {
    const TCounterStat v33 = Meter(52, 33, 134);
    Put(52, 1394, 0, kDay, Dbl(EncodeDate(2024, 3, 1)));
    Put(52, 1395, 0, kDay, Dbl(10.7));
    Put(52, 1396, 0, kDay, Dbl(120.0));
    const TProfileReport a = BuildProfileReport(Db(), v33, kDay, kDay);
    ASSERT_EQ(a.Table.RowCount(), 2);
    EXPECT_EQ(a.Table.ColCount(), 10);
    EXPECT_EQ(a.Table.Cell(1, 2), "0");
    EXPECT_EQ(a.Table.Cell(1, 3), "0");
    EXPECT_EQ(a.Table.Cell(1, 4), "10");
    EXPECT_EQ(a.Table.Cell(1, 5), "-120");
    ASSERT_EQ(a.Series.size(), 6u);
    EXPECT_EQ(a.Series[1].Values, std::vector<double>{120.0});

    const TCounterStat v48 = Meter(53, 48, 328);
    Put(53, 1806, 0, kDay, Dbl(EncodeDate(2024, 3, 1)));
    Put(53, 1813, 0, kDay, Dbl(42.5));  // phase B active plus
    Put(53, 1825, 0, kDay, Dbl(EncodeDate(2024, 3, 1)));
    Put(53, 1827, 0, kDay, Dbl(1.25));
    const TProfileReport cur = BuildProfileReport(Db(), v48, kDay, kDay, TProfileKind::Current);
    EXPECT_EQ(cur.Table.ColCount(), 5);
    EXPECT_EQ(cur.Table.Cell(0, 3), "Ток, Фаза B");
    EXPECT_EQ(cur.Table.Cell(1, 3), "1,250");
    EXPECT_EQ(cur.Series.size(), 3u);
    EXPECT_EQ(cur.AxisTitle, "Ток");
    const TProfileReport b = BuildProfileReport(Db(), v48, kDay, kDay, TProfileKind::PhaseB);
    EXPECT_EQ(b.Table.ColCount(), 26);
    EXPECT_EQ(b.Table.FixedCols, 1);
    EXPECT_EQ(b.Table.Cell(0, 8), "Акт.энергия '+', Фаза B, Вт*ч");
    EXPECT_EQ(b.Table.Cell(1, 8), "42,500");
    EXPECT_EQ(b.Series[0].Values, std::vector<double>{42.5});

    const TCounterStat v27 = Meter(54, 27, 1);
    EXPECT_EQ(BuildProfileReport(Db(), v27, kDay, kDay).Table.RowCount(), 1);
    EXPECT_TRUE(BuildProfileReport(Db(), v27, kDay, kDay).Series.empty());
}

// A full version-36 ring of 17,520 half-hour points that wrapped inside the window
// (record 0 is not the oldest): every point once, at its own time, in order.
TEST_F(Reports, ProfileVersion36FullRingOnce) {
    const TCounterStat m = Meter(60, 36, 316);
    const TDateTime start = EncodeDate(2024, 1, 1);
    {
        TTransaction tr(Db());
        for (int i = 0; i < 17520; ++i) {
            const int slot = (i + 9000) % 17520;
            Put(60, 1806, slot, kDay, Dbl(start + i / 48.0));
            Put(60, 1807, slot, kDay, Dbl(i));
        }
        tr.Commit();
    }
    const TProfileReport r = BuildProfileReport(Db(), m, kDay, kDay, TProfileKind::PhaseA);
    ASSERT_EQ(r.Table.RowCount(), 17521);
    ASSERT_EQ(r.Series[0].Values.size(), 17520u);
    for (int i = 0; i < 17520; ++i) ASSERT_EQ(r.Series[0].Values[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(r.Table.Cell(17520, 1), FormatDateTimeText(start + 17519 / 48.0));
    EXPECT_EQ(r.Table.Cell(17520, 2), "17519,000");
}
