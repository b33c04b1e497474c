// The meter parameter editor: pages of a revision, the names the grid shows, the edit
// dialog's validation and key filter, storing and deleting values through the writer,
// the defaults of OK and the time-zone check of both schedules.
#include "admin/CounterRegistry.h"
#include "db/DataBaseModule.h"
#include "db/ValueStore.h"
#include "editor/ParamEditor.h"
#include "sessions/Sessions.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace editor;

class ParamEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_unique<TDataBaseModule>(home.Dir() + "Database");
        ASSERT_TRUE(module->CheckTables());
        EnsureParamTypes(module->Db());
    }
    void TearDown() override { StopWriteThread(true); }

    TCounterStat AddMeter(int id, int revision, int version) {
        TCounterEdit e;
        e.IdText = std::to_string(id);
        e.Name = "M" + std::to_string(id);
        e.ZNumberText = std::to_string(1000 + id);
        e.VersionInternalID = revision;
        e.VersionID = version;
        const auto r = AddCounter(module->Db(), e);
        EXPECT_TRUE(r.Ok) << r.Message;
        return TCounterStat(id, e.Name, 1000 + id, revision, version);
    }

    // (ParamID, ParamIndex) -> value text as the editor loads it.
    std::string Stored(const TCounterStat& c, int paramID, int index) {
        TCounterParamEditor ed;
        ed.SetCounter(module->Db(), c);
        const auto at = ed.Find(paramID, static_cast<std::uint16_t>(index));
        if (!at) return "<none>";
        const TCounterParam* p = ed.ParamAt(at->first, at->second);
        return p->Marked ? p->Value : "<unmarked>";
    }

    long long RowCount(int counter) {
        TStatement q = module->Db().Prepare("SELECT COUNT(*) FROM " + ValueTableName(counter));
        q.Step();
        return q.Int64(0);
    }

    TempHome home;
    std::unique_ptr<TDataBaseModule> module;
};

// Revision 1 leaves out areas 3 and 5 and parameter 26; a plain revision of the same
// version code keeps them (revision 2 is not listed among the rules). Settings areas
// only: history and profile areas never become pages.
TEST_F(ParamEditorTest, PagesFollowTheRevisionRules) {
    TCounterParamEditor rev1, rev30;
    rev1.SetCounter(module->Db(), AddMeter(1, 1, 1));
    rev30.SetCounter(module->Db(), AddMeter(2, 229, 30));
    std::set<int> files1;
    for (const auto& page : rev1.Pages) {
        files1.insert(page.File->FileID);
        EXPECT_EQ(page.File->StatReset, 0);
        for (const auto& p : page.File->Params) EXPECT_NE(p.ParamID, 26);
    }
    EXPECT_EQ(files1.count(3), 0u);
    EXPECT_EQ(files1.count(5), 0u);
    EXPECT_FALSE(files1.empty());
    std::vector<std::string> captions;
    for (const auto& page : rev30.Pages) captions.push_back(page.Caption);
    EXPECT_NE(std::find(captions.begin(), captions.end(), "Временные зоны рабочих дней"), captions.end());
    EXPECT_EQ(std::find(captions.begin(), captions.end(), "График нагрузки"), captions.end());

    EXPECT_TRUE(LeftOutByRevision(1, 3, 0));
    EXPECT_TRUE(LeftOutByRevision(15, 40, 26));
    EXPECT_FALSE(LeftOutByRevision(2, 3, 26));
    EXPECT_TRUE(LeftOutByRevision(2, 69, 0));
    EXPECT_FALSE(LeftOutByRevision(66, 69, 0));
    EXPECT_TRUE(LeftOutByRevision(76, 64, 0));
    EXPECT_TRUE(LeftOutByRevision(75, 1, 766));
    EXPECT_TRUE(LeftOutByRevision(323, 192, 0));
}

TEST(ShownParamName, SeasonsDayTypesAndArrays) {
    struct Case {
        int FileID;
        bool Indexed;
        int Index;
        std::string Name, Shown;
    };
    const std::vector<Case> cases = {
        {101, true, 5, "Начало временной зоны 3", "Начало временной зоны 7 сезона 3"},
        {101, true, 4, "Начало временной зоны 3", "Начало временной зоны 3 сезона 3"},
        {59, true, 0, "Окончание временной зоны 1", "Окончание временной зоны 1 сезона 1"},
        {86, true, 2, "Регистр", "Регистр Суббота"},
        {143, true, 1, "Регистр", "Регистр Праздничный"},
        {86, true, 7, "Регистр", "Регистр Рабочий"},
        {140, true, 2, "Элемент", "Элемент 3"},
        {63, true, 4, "Элемент", "Элемент"},
        {140, false, 0, "Простой", "Простой"},
    };
    for (const auto& c : cases) {
        TCounterParam p;
        p.FileID = c.FileID;
        p.IsFileIndex = c.Indexed;
        p.ParamIndex = static_cast<std::uint16_t>(c.Index);
        p.ParamName = c.Name;
        EXPECT_EQ(ShownParamName(p), c.Shown) << c.FileID << "/" << c.Index;
    }
}

// The first stored row of a parameter is the one shown; OK queues one default for
// every writable parameter without a stored value, and none for a stored one.
TEST_F(ParamEditorTest, StoredValuesMarkedAndDefaultsQueued) {
    const TCounterStat meter = AddMeter(3, 316, 36);
    StartWriteThread(module->FilePath());
    TCounterParamEditor empty;
    empty.SetCounter(module->Db(), meter);
    int writable = 0;
    for (const auto& page : empty.Pages)
        for (const auto& p : page.File->Params) writable += p.IsReadOnly ? 0 : 1;
    ASSERT_GT(writable, 0);
    EXPECT_EQ(empty.QueueDefaults(), writable);
    ASSERT_TRUE(WriteThread->WaitUntilEmpty());
    EXPECT_EQ(RowCount(3), writable);

    TCounterParamEditor loaded;
    loaded.SetCounter(module->Db(), meter);
    EXPECT_EQ(loaded.QueueDefaults(), 0);
    const auto at = loaded.Find(1602, 0);
    ASSERT_TRUE(at);
    EXPECT_TRUE(loaded.ParamAt(at->first, at->second)->Marked);
    const auto cells = loaded.PageCells(at->first);
    EXPECT_EQ(cells[0], PageHeading());
    EXPECT_EQ(cells[at->second + 1][0], "Число коррекций в день абонентом");
    EXPECT_EQ(cells[at->second + 1][1], "Целый");
    const TReport report = loaded.BuildReport();
    ASSERT_EQ(report.Tables.size(), loaded.Pages.size());
    EXPECT_EQ(report.Tables[at->first].Cells, cells);
    EXPECT_EQ(loaded.PrintPageHeader("Праздники", true), "Параметры счетчика ID 3 Заводской номер 1003 -- Праздники");
    EXPECT_EQ(loaded.PrintPageHeader("Праздники", false), "Параметры счетчика ID 3 -- Праздники");
}

TEST(EditValue, ValidatedAsTheDialogDoes) {
    ParamTypeList.LoadFromDictionarySeed();
    auto param = [](int type, int size, int minV, int maxV) {
        TParamRow r;
        r.ParamID = 1;
        r.ParamName = "П";
        r.ParamType = type;
        r.InFileSize = size;
        if (minV || maxV) r.MinValue = minV, r.MaxValue = maxV;
        TCounterParam p;
        p.LoadFromParamRow(r);
        return p;
    };
    struct Case {
        int Type, Size, Min, Max;
        std::string Text;
        std::optional<std::string> Refusal;
        std::string Value;  // after success
    };
    const std::string bad = kBadValueText;
    const std::vector<Case> cases = {
        {1, 1, 0, 255, "300", RangeMessage(0, 255), ""},
        {1, 1, 0, 255, "12a", bad, ""},
        {1, 1, 0, 255, "200", std::nullopt, "200"},
        {1, 2, -3600, 3600, "-60", std::nullopt, "-60"},
        {2, 8, 0, 0, "1,5", std::nullopt, "1,5"},
        {2, 8, 0, 10, "10,5", RangeMessage(0, 10), ""},
        {2, 8, 0, 0, "x", bad, ""},
        {3, 5, 0, 0, "Энергосбыт", std::nullopt, "Энерг"},
        {4, 1, 0, 0, "Да", std::nullopt, "1"},
        {4, 1, 0, 0, "Может", bad, ""},
        {11, 2, 0, 0, "25.03.2024 2:00:00", std::nullopt, "25.03.2024 2:00:00"},
        {15, 2, 0, 0, "7:30", std::nullopt, "7:30:00"},
        {15, 2, 0, 0, "25:00", bad, ""},
        {16, 2, 0, 0, "8.03.2024", std::nullopt, "08.03.2024"},
        {6, 1, 0, 0, "15 минут", std::nullopt, "15"},
        {6, 1, 0, 0, "2 минуты", bad, ""},
        {33, 4, 0, 0, "1", std::string("Параметр этого типа не редактируется!"), ""},
    };
    for (const auto& c : cases) {
        TCounterParam p = param(c.Type, c.Size, c.Min, c.Max);
        const std::string before = p.Value;
        const auto refusal = SetEditedValue(p, c.Text);
        EXPECT_EQ(refusal, c.Refusal) << c.Type << " " << c.Text;
        EXPECT_EQ(p.Value, c.Refusal ? before : c.Value) << c.Type << " " << c.Text;
    }
    // Keys: "12a" cannot be typed into an integer, a comma can into a real.
    EXPECT_TRUE(EditKeyAccepted(1, U'1'));
    EXPECT_FALSE(EditKeyAccepted(1, U'a'));
    EXPECT_FALSE(EditKeyAccepted(1, U','));
    EXPECT_TRUE(EditKeyAccepted(2, U','));
    EXPECT_TRUE(EditKeyAccepted(1, U'\b'));
    EXPECT_TRUE(EditKeyAccepted(3, U'a'));
}

// An edit goes behind whatever the writer still holds for the meter, so an older
// queued value never overwrites it; deleting a holiday date touches only its own row.
TEST_F(ParamEditorTest, EditsGoThroughTheWriterAfterItsQueue) {
    const TCounterStat meter = AddMeter(4, 229, 30);
    StartWriteThread(module->FilePath());
    TCounterParamEditor ed;
    ed.SetCounter(module->Db(), meter);
    const auto at = ed.Find(619, 0);
    ASSERT_TRUE(at);
    TCounterParam older;
    older.CopyFrom(*ed.ParamAt(at->first, at->second));
    ASSERT_FALSE(SetEditedValue(older, "3"));
    std::vector<TStructToWrite> burst;
    for (int i = 0; i < 2000; ++i) {
        TStructToWrite v;
        v.CounterID = 4;
        v.ParamID = 619;
        v.ChangeDateTime = TodayDate();
        older.ValueToRecord(v.Value);
        burst.push_back(v);
    }
    ASSERT_TRUE(WriteThread->Queue(burst));
    TCounterParam& edited = *ed.ParamAt(at->first, at->second);
    ASSERT_FALSE(SetEditedValue(edited, "5"));
    EXPECT_EQ(StoreEditedValue(module->FilePath(), 4, edited), std::nullopt);
    EXPECT_EQ(Stored(meter, 619, 0), "5");

    // Holidays 0 and 1 stored; deleting 1 leaves 0 and reads back as "no date".
    const auto h0 = ed.Find(1470, 0), h1 = ed.Find(1470, 1);
    ASSERT_TRUE(h0 && h1);
    TCounterParam& d0 = *ed.ParamAt(h0->first, h0->second);
    TCounterParam& d1 = *ed.ParamAt(h1->first, h1->second);
    EXPECT_TRUE(IsHolidayDate(d1));
    ASSERT_FALSE(SetEditedValue(d0, "1.01.2024"));
    ASSERT_FALSE(SetEditedValue(d1, "8.03.2024"));
    ASSERT_FALSE(StoreEditedValue(module->FilePath(), 4, d0));
    ASSERT_FALSE(StoreEditedValue(module->FilePath(), 4, d1));
    EXPECT_EQ(LoadHistory(module->Db(), 4, d1).size(), 1u);
    EXPECT_EQ(DeleteHolidayDate(module->FilePath(), 4, d1), std::nullopt);
    EXPECT_EQ(Stored(meter, 1470, 0), "01.01.2024");
    EXPECT_EQ(Stored(meter, 1470, 1), "");
    const auto history = LoadHistory(module->Db(), 4, d1);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].ValueText, "");
    EXPECT_EQ(history[0].DateText, FormatDateText(TodayDate()));
}

// Without a running writer the edit is stored by a writer of its own.
TEST_F(ParamEditorTest, EditStoredWithoutASession) {
    const TCounterStat meter = AddMeter(5, 316, 36);
    TCounterParamEditor ed;
    ed.SetCounter(module->Db(), meter);
    const auto at = ed.Find(1547, 0);
    ASSERT_TRUE(at);
    TCounterParam& p = *ed.ParamAt(at->first, at->second);
    ASSERT_FALSE(SetEditedValue(p, "Подстанция 7"));
    EXPECT_EQ(StoreEditedValue(module->FilePath(), 5, p), std::nullopt);
    EXPECT_EQ(Stored(meter, 1547, 0), "Подстанция 7");
    TCounterParam shown;
    shown.CopyFrom(p);
    shown.Value.clear();
    EXPECT_TRUE(TakeLastHistoryValue(shown, LoadHistory(module->Db(), 5, p)));
    EXPECT_EQ(EditorText(shown), "Подстанция 7");
}

// Two stored values of one parameter: the window shows the newest, as the edit
// dialog's history and the write session take it, whatever order the rows lie in
// (it used to show whichever row the query met first).
TEST_F(ParamEditorTest, TheNewestStoredValueIsShown) {
    const TCounterStat meter = AddMeter(6, 316, 36);
    TCounterParamEditor ed;
    ed.SetCounter(module->Db(), meter);
    const auto at = ed.Find(1602, 0);
    ASSERT_TRUE(at);
    TCounterParam p;
    p.CopyFrom(*ed.ParamAt(at->first, at->second));
    // Newest in the middle of the table: older rows before and after it.
    for (const auto& [text, day] : std::vector<std::pair<std::string, TDateTime>>{
             {"5", EncodeDate(2024, 1, 10)}, {"9", EncodeDate(2024, 6, 1)}, {"7", EncodeDate(2024, 3, 5)}}) {
        ASSERT_FALSE(SetEditedValue(p, text));
        TValueRecord record;
        p.ValueToRecord(record);
        TStatement ins = module->Db().Prepare("INSERT INTO " + QuoteIdentifier(ValueTableName(6)) +
                                              " (ParamID, ParamIndex, ChangeDateTime, DataValue) "
                                              "VALUES (:ParamID, :ParamIndex, :ChangeDateTime, :DataValue)");
        ins.BindInt(":ParamID", 1602).BindInt(":ParamIndex", 0).BindDate(":ChangeDateTime", day);
        ins.BindBlob(":DataValue", std::span<const std::uint8_t>(record.Data.data(), static_cast<std::size_t>(record.Length)));
        ins.Execute();
    }
    EXPECT_EQ(Stored(meter, 1602, 0), "9");
    TCounterParam last;
    last.CopyFrom(p);
    ASSERT_TRUE(TakeLastHistoryValue(last, LoadHistory(module->Db(), 6, p)));
    EXPECT_EQ(last.Value, "9");
}

// The printout of the pages: every tab from a new page with the factory number in its
// first header only, the heading row in bold at the top of every page, the columns at
// 0, 190/3 + 30 and the rest shared to 190 mm, rows 5 mm; the build stops on cancel.
TEST_F(ParamEditorTest, PrintPagesOfTheTabs) {
    TCounterParamEditor ed;
    ed.SetCounter(module->Db(), AddMeter(7, 316, 36));
    std::vector<int> heard;
    const auto doc = ed.BuildPrintPages([&](int pages) {
        heard.push_back(pages);
        return true;
    });
    ASSERT_TRUE(doc);
    ASSERT_GE(doc->Pages.size(), ed.Pages.size());
    EXPECT_EQ(heard.back(), static_cast<int>(doc->Pages.size()));
    std::size_t tab = 0;
    int firstPages = 0;
    for (std::size_t i = 0; i < doc->Pages.size(); ++i) {
        const TPrintPage& page = doc->Pages[i];
        EXPECT_EQ(page.Number, static_cast<int>(i) + 1);
        // A long heading is set smaller instead of running off the page.
        std::size_t letters = 0;
        for (unsigned char ch : page.HeaderText) letters += (ch & 0xC0) != 0x80;
        EXPECT_LE(letters * static_cast<std::size_t>(page.HeaderFont.Size), 72u * 12) << page.HeaderText;
        const bool first = page.HeaderText.find(" Заводской номер 1007 -- ") != std::string::npos;
        if (first) {
            ++firstPages;
            ASSERT_LT(tab, ed.Pages.size());
            EXPECT_EQ(page.HeaderText, ed.PrintPageHeader(ed.Pages[tab].Caption, true));
            ++tab;
        } else {
            EXPECT_EQ(page.HeaderText, ed.PrintPageHeader(ed.Pages[tab - 1].Caption, false));
        }
        ASSERT_GE(page.Cells.size(), 6u);
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_TRUE(page.Cells[c].Font.Bold);
            EXPECT_EQ(page.Cells[c].Text, PageHeading()[c]);
        }
        EXPECT_NEAR(page.Cells[0].Right, 190.0 / 3 + 30, 1e-9);
        EXPECT_NEAR(page.Cells[1].Right, page.Cells[0].Right + (190 - page.Cells[0].Right) / 2, 1e-9);
        EXPECT_NEAR(page.Cells[2].Right, 190.0, 1e-9);
        EXPECT_FALSE(page.Cells[3].Font.Bold);
        EXPECT_EQ(page.Cells[3].Font.Size, 8);
        for (const TPageCell& cell : page.Cells) EXPECT_TRUE(page.Fits(cell.Bottom)) << page.HeaderText;
    }
    EXPECT_EQ(firstPages, static_cast<int>(ed.Pages.size()));
    // Every parameter row is printed once, in grid order.
    std::size_t rows = 0;
    for (const auto& page : doc->Pages) rows += page.Cells.size() / 3 - 1;
    std::size_t params = 0;
    for (const auto& page : ed.Pages) params += page.File->Params.size();
    EXPECT_EQ(rows, params);

    int calls = 0;
    EXPECT_FALSE(ed.BuildPrintPages([&](int) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

// ---- time zones ----

// A page of `params` type-15 parameters named like the zone tables, all 0:00.
TParamPage ZonePage(const std::string& caption, std::size_t params) {
    TParamPage page{caption, std::make_unique<TCounterFile>(101)};
    TParamRow r;
    r.ParamType = 15;
    r.InFileSize = 2;
    for (std::size_t i = 0; i < params; ++i) {
        TCounterParam p;
        r.ParamID = static_cast<int>(i);
        r.ParamName = "Начало временной зоны " + std::to_string(i % 4 + 1);
        p.LoadFromParamRow(r);
        p.Value = "0:00:00";
        page.File->Params.push_back(p);
    }
    return page;
}

void SetZones(TParamPage& page, int season, const std::vector<std::pair<std::string, std::string>>& zones) {
    for (std::size_t z = 0; z < zones.size(); ++z) {
        page.File->Params[16 * season + 2 * z].Value = zones[z].first;
        page.File->Params[16 * season + 2 * z + 1].Value = zones[z].second;
    }
}

TEST(TimeZones, ScheduleAExamples) {
    ParamTypeList.LoadFromDictionarySeed();
    using TZones = std::vector<std::pair<std::string, std::string>>;
    // The first zones of season 1; the remaining of the eight zones are empty at `rest`.
    auto season = [](TZones head, const std::string& rest) {
        head.resize(8, {rest, rest});
        return head;
    };
    struct Case {
        TZones Zones;
        std::vector<std::string> Texts;  // errors, in order
    };
    const std::vector<Case> cases = {
        {season({{"0:00:00", "7:00:00"}, {"7:00:00", "23:00:00"}, {"23:00:00", "0:00:00"}}, "0:00:00"), {}},
        {season({{"0:00:00", "7:00:00"}, {"7:00:00", "23:00:00"}}, "1:00:00"),
         {"Временные зоны рабочих дней\nВременная зона для сезона 1 не перекрывает сутки!"}},
        {season({{"0:00:00", "7:00:00"}, {"8:00:00", "0:00:00"}}, "0:00:00"),
         {"Закладка: Временные зоны рабочих дней\nСезон: 1 временная зона: 1/2"}},
    };
    for (const auto& c : cases) {
        std::vector<TParamPage> pages;
        pages.push_back(ZonePage("Параметры", 8));
        pages.push_back(ZonePage("Временные зоны рабочих дней", 192));
        pages.push_back(ZonePage("Временные зоны управления каналами", 192));
        SetZones(pages[1], 0, c.Zones);
        // Seasons 2-12: two zones over the whole day.
        for (int s = 1; s < 12; ++s) SetZones(pages[1], s, {{"0:00:00", "12:00:00"}, {"12:00:00", "0:00:00"}});
        SetZones(pages[2], 0, {{"1:00:00", "2:00:00"}});  // not a schedule page
        const TZoneCheck check = CheckTimeZones(30, pages);
        EXPECT_EQ(check.Ok, c.Texts.empty());
        std::vector<std::string> texts;
        for (const auto& e : check.Errors) {
            texts.push_back(e.Text);
            EXPECT_EQ(e.Page, 1u);
            EXPECT_EQ(e.Title, e.Text.rfind("Закладка", 0) == 0 ? kZoneErrorTitle : "");
        }
        EXPECT_EQ(texts, c.Texts);
        // Version 2 has no schedule: nothing is checked.
        EXPECT_TRUE(CheckTimeZones(2, pages).Ok);
    }
}

// Schedule B: six zone records of day kind x season; the first error ends the check.
TEST(TimeZones, ScheduleBStopsAtTheFirstError) {
    ParamTypeList.LoadFromDictionarySeed();
    std::vector<TParamPage> pages;
    pages.push_back(ZonePage("Параметры (2 группа)", 576));
    auto set = [&](int z, int d, int s, const std::string& a, const std::string& b) {
        pages[0].File->Params[96 * z + 24 * d + 2 * s].Value = a;
        pages[0].File->Params[96 * z + 24 * d + 2 * s + 1].Value = b;
    };
    // All empty: every season and day kind is 0 hours -> whole days (0:00:00) and continuous.
    EXPECT_TRUE(CheckTimeZones(36, pages).Ok);
    set(0, 1, 2, "0:00:00", "8:00:00");
    set(1, 1, 2, "9:00:00", "0:00:00");
    const TZoneCheck gap = CheckTimeZones(36, pages);
    ASSERT_EQ(gap.Errors.size(), 1u);
    EXPECT_EQ(gap.Errors[0].Text, "Закладка: Параметры (2 группа)\nНачало временной зоны 1 2");
    set(1, 1, 2, "8:00:00", "20:00:00");
    const TZoneCheck cover = CheckTimeZones(36, pages);
    ASSERT_EQ(cover.Errors.size(), 1u);
    EXPECT_EQ(cover.Errors[0].Text, "Параметры (2 группа)");
    set(2, 1, 2, "20:00:00", "0:00:00");
    EXPECT_TRUE(CheckTimeZones(36, pages).Ok);
}

}  // namespace
