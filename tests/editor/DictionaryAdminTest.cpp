// Dictionary administration (versions, files, parameters): refusals with their
// messages, the new internal id, the hidden revision, the default-value edit of a
// non-administrator, StatReset 2 kept. (The options dialog's fields: SetupOptionsTest.)
#include "admin/CounterRegistry.h"
#include "db/DataBaseModule.h"
#include "editor/DictionaryAdmin.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

using namespace editor;

// Each test gets its own database under a temporary home, so rows added or deleted by one test are
// never seen by another.
class DictionaryAdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The module is built on the "Database" path inside the temporary home, and the assertion
        // stops the test before its body if CheckTables fails.
        module = std::make_unique<TDataBaseModule>(home.Dir() + "Database");
        ASSERT_TRUE(module->CheckTables());
    }
    // Returns the module's database by reference, so it is usable only while the module is alive.
    TDatabase& Db() { return module->Db(); }
    TempHome home;
    std::unique_ptr<TDataBaseModule> module;
};

TEST_F(DictionaryAdminTest, VersionsAddEditDelete) {
    const auto before = ListVersions(Db());
    // The list must not be empty, because the expected new key is read from its last row.
    ASSERT_FALSE(before.empty());
    // The number typed is the version code; the key is one above the last.
    const auto added = AddVersion(Db(), {"5", "Новая скрытая", true});
    ASSERT_TRUE(added.Ok) << added.Message;
    // The expectation takes the last listed row as the highest internal key: if it holds n, the
    // added revision gets n + 1, whatever version code was typed.
    EXPECT_EQ(added.NewID, before.back().VersionInternalID + 1);
    const auto row = FindVersionRow(Db(), added.NewID);
    ASSERT_TRUE(row);
    // The typed text "5" becomes the version code, kept apart from the internal key returned in
    // NewID.
    EXPECT_EQ(row->VersionID, 5);
    // The hidden flag, the third field set to true on add, keeps the new revision out of the list
    // offered for new meters.
    for (const auto& v : VersionsForNewCounter(Db())) EXPECT_NE(v.VersionInternalID, added.NewID);
    // An empty number text is passed on edit and the edit still succeeds; clearing the hidden flag
    // is what makes the revision offered afterwards.
    ASSERT_TRUE(EditVersion(Db(), added.NewID, {"", "Новая", false}).Ok);
    bool offered = false;
    // The |= keeps the flag set once any offered row matches the new key.
    for (const auto& v : VersionsForNewCounter(Db())) offered |= v.VersionInternalID == added.NewID;
    EXPECT_TRUE(offered);

    struct Case {
        TVersionEdit Edit;
        std::string Message;
        TDictField Focus;
    };
    const std::vector<Case> refusals = {
        {{"5a", "Имя", false}, "Ошибка при вводе номера версии!", TDictField::Id},
        {{"1234567890123", "Имя", false}, "Ошибка при вводе номера версии!", TDictField::Id},
        {{"5", "", false}, "Наименование версии должно содержать от 1 до 50 символов!", TDictField::Name},
    };
    // Each refusal must report both the dialog's message and the field to focus: letters in the
    // number and a 13-digit number both give the number error, and an empty name gives the
    // name-length error.
    for (const auto& c : refusals) {
        const auto r = AddVersion(Db(), c.Edit);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Message, c.Message);
        EXPECT_EQ(r.Focus, c.Focus);
    }

    // A revision with meters stays; one without goes.
    TCounterEdit meter{"9", "M", "99", 229, 30, "", ""};
    // The meter is placed on revision 229, which gives that revision a meter and so blocks its
    // deletion below.
    ASSERT_TRUE(AddCounter(Db(), meter).Ok);
    // The refusal leaves the row in place, as the next check confirms.
    EXPECT_FALSE(DeleteVersion(Db(), 229).Ok);
    EXPECT_TRUE(FindVersionRow(Db(), 229));
    EXPECT_TRUE(DeleteVersion(Db(), added.NewID).Ok);
    EXPECT_FALSE(FindVersionRow(Db(), added.NewID));
    // Once the row is gone, a second delete of the same key fails with the general delete message.
    EXPECT_EQ(DeleteVersion(Db(), added.NewID).Message, "Ошибка при удалении версии!");
    // The name is inserted between the quotation marks, and the warning about the version's meters
    // follows after a newline.
    EXPECT_EQ(VersionDeleteQuestion("Н"), "Вы желаете удалить версию «Н»?\nВНИМАНИЕ! Все счетчики данной версии будут удалены!!!");
}

TEST_F(DictionaryAdminTest, FilesKeepStatResetTwo) {
    // File 900 is stored with StatReset 2, the value that a save with the box left unchanged must
    // keep. The field order is id, name, internal id, size, index flag, read-only flag, StatReset.
    ASSERT_TRUE(AddFile(Db(), {"900", "Кольцо", "40", "100", true, true, 2}).Ok);
    // Repeating id 900 is refused with the add error, even though every other field differs.
    const auto dup = AddFile(Db(), {"900", "Дубль", "41", "10", false, false, 0});
    EXPECT_EQ(dup.Message, "Ошибка при добавлении нового файла!");
    struct Case {
        TFileEdit Edit;
        std::string Message;
        TDictField Focus;
    };
    const std::vector<Case> refusals = {
        {{"9x", "Ф", "1", "1", false, false, 0}, "Ошибка при вводе идентификатора файла!", TDictField::Id},
        {{"901", "Ф", "-1", "1", false, false, 0}, "Ошибка при вводе идентификатора файла в счетчике!", TDictField::InternalId},
        {{"901", "Ф", "1", "", false, false, 0}, "Ошибка при вводе размера файла или максимального индекса!", TDictField::Size},
    };
    // Each case spoils one field and must be refused with its own message and focus: a non-numeric
    // id, a negative internal id, or an empty size.
    for (const auto& c : refusals) {
        const auto r = AddFile(Db(), c.Edit);
        EXPECT_EQ(r.Message, c.Message);
        EXPECT_EQ(r.Focus, c.Focus);
    }
    // The box shows "ticked" for 1 and 2; saving with it unchanged keeps 2.
    for (const auto& [stored, checked, result] : std::vector<std::tuple<int, bool, int>>{
             {2, true, 2}, {1, true, 1}, {0, true, 1}, {2, false, 0}}) {
        // A ticked box keeps a stored 1 or 2 and turns 0 into 1; an unticked box gives 0. So
        // stored 2 with the box ticked yields 2, and stored 2 unticked yields 0.
        EXPECT_EQ(StatResetFromBox(stored, checked), result);
    }
    auto row = FindFileRow(Db(), 900);
    ASSERT_TRUE(row);
    // Passing StatResetFromBox(row->StatReset, true) rather than a plain 1 is what keeps the
    // stored 2 through a save.
    ASSERT_TRUE(EditFile(Db(), 900, {"", "Кольцо 2", "40", "120", true, false, StatResetFromBox(row->StatReset, true)}).Ok);
    row = FindFileRow(Db(), 900);
    EXPECT_EQ(row->StatReset, 2);
    EXPECT_EQ(row->FileName, "Кольцо 2");
    EXPECT_FALSE(row->ReadOnly);
    // Row 0 of the cells is taken as the heading, so the single file is at index 1. The index flag
    // shows as "X", a false read-only flag as an empty string, and StatReset as its number.
    const auto cells = FileCells({*row});
    EXPECT_EQ(cells[1], (std::vector<std::string>{"900", "Кольцо 2", "40", "120", "X", "", "2"}));

    // Deleting the area takes its parameters with it.
    TParamEdit p;
    p.IdText = "9000";
    p.Name = "Параметр";
    p.Type = 1;
    p.FileID = 900;
    p.OffsetText = "0";
    p.SizeText = "1";
    p.DefaultText = "0";
    // The parameter lies in area 900, so deleting the area must take it along.
    ASSERT_TRUE(AddParam(Db(), p).Ok);
    EXPECT_TRUE(DeleteFile(Db(), 900).Ok);
    EXPECT_FALSE(FindParamRow(Db(), 9000));
}

TEST_F(DictionaryAdminTest, DefaultValuesByType) {
    struct Case {
        int Type, Min, Max;
        std::string Text;
        std::optional<std::string> Message;
    };
    const std::string bad = "Ошибка при вводе значения по умолчанию!";
    const std::vector<Case> cases = {
        {4, 0, 0, "2", std::string("Значение по умолчанию может быть \"0\" или \"1\"!")},
        {4, 0, 0, "1", std::nullopt},
        {15, 0, 0, "7:30", std::nullopt},
        {15, 0, 0, "7:3x", bad},
        {1, 0, 100, "150", std::string("Значение по умолчанию выходит за указанные пределы!")},
        {1, 0, 100, "100", std::nullopt},
        {1, 50, 10, "20", std::string("Ошибка при вводе минимальных и максимальных границ!")},
        {1, 0, 0, "x", bad},
        {2, 0, 0, "1,25", std::nullopt},
        {5, 0, 0, "1.01.2000_0:00:00", std::nullopt},
        {5, 0, 0, "1.01.2000", bad},
        {16, 0, 0, "8.03", std::nullopt},
        {7, 0, 0, "x", bad},
        {3, 0, 0, "что угодно", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = CheckDefaultValue(c.Type, c.Min, c.Max, c.Text);
        EXPECT_EQ(r ? std::optional<std::string>(r->Message) : std::nullopt, c.Message) << c.Type << " " << c.Text;
    }
}

// The built-in administrator edits the whole row; anybody else only the default value,
// and every other column keeps what it held.
TEST_F(DictionaryAdminTest, ParamEditByRight) {
    const auto original = FindParamRow(Db(), 1602);  // integer 0..255
    ASSERT_TRUE(original);
    TParamEdit e = ParamEditFromRow(*original);
    e.Name = "Чужое имя";
    e.SizeText = "4";
    e.DefaultText = "300";
    EXPECT_EQ(EditParam(Db(), 1602, e, false).Message, "Значение по умолчанию выходит за указанные пределы!");
    e.DefaultText = "12";
    ASSERT_TRUE(EditParam(Db(), 1602, e, false).Ok);
    auto after = FindParamRow(Db(), 1602);
    TParamRow expected = *original;
    expected.DefaultValue = "12";
    EXPECT_EQ(after->ParamName, expected.ParamName);
    EXPECT_EQ(after->InFileSize, expected.InFileSize);
    EXPECT_EQ(after->MinValue, expected.MinValue);
    EXPECT_EQ(after->MaxValue, expected.MaxValue);
    EXPECT_EQ(after->Mask, expected.Mask);
    EXPECT_EQ(after->DefaultValue, "12");

    ASSERT_TRUE(EditParam(Db(), 1602, e, true).Ok);
    after = FindParamRow(Db(), 1602);
    EXPECT_EQ(after->ParamName, "Чужое имя");
    EXPECT_EQ(after->InFileSize, 4);

    TParamEdit add = e;
    add.IdText = "1602";
    EXPECT_EQ(AddParam(Db(), add).Message, "Ошибка при добавлении нового параметра!");
    add.IdText = "x";
    EXPECT_EQ(AddParam(Db(), add).Message, "Ошибка при вводе идентификатора параметра!");
    add.IdText = "99999";
    add.OffsetText = "";
    EXPECT_EQ(AddParam(Db(), add).Message, "Ошибка при вводе смещения в файле!");
    // No type or area chosen: 3 each; the mask only for booleans.
    add.OffsetText = "0";
    add.Type.reset();
    add.FileID.reset();
    add.MaskText = "FF";
    ASSERT_TRUE(AddParam(Db(), add).Ok);
    const auto added = FindParamRow(Db(), 99999);
    EXPECT_EQ(added->ParamType, 3);
    EXPECT_EQ(added->FileID, 3);
    EXPECT_EQ(added->Mask, 0);
    EXPECT_TRUE(DeleteParam(Db(), 99999).Ok);
    EXPECT_EQ(DeleteParam(Db(), 99999).Message, "Ошибка при удалении параметра!");
    const auto list = ListParams(Db(), 141);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().FileName, "Параметры (1 группа)");
}

}  // namespace
