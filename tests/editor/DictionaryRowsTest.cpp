// What the dictionary takes: every field of a version, an area and a parameter judged
// against what a meter and the value tables can hold (the default through the codec's
// own encoder), on its own and through olmar-cli; deleting a parameter or an area takes
// its stored values, revision and task rows with it, on the local file and on a server.
#include "admin/CounterRegistry.h"
#include "db/DataBaseModule.h"
#include "db/ValueStore.h"
#include "editor/DictionaryAdmin.h"
#include "support/OlmarCli.h"
#include "support/PgTestDb.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <span>

namespace {

using namespace editor;

// Each test opens a fresh database in its own temporary home; the assertion in SetUp stops the
// test when CheckTables fails.
class DictionaryRows : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_unique<TDataBaseModule>(home.Dir() + "Database");
        ASSERT_TRUE(module->CheckTables());
    }
    TDatabase& Db() { return module->Db(); }
    TempHome home;
    std::unique_ptr<TDataBaseModule> module;
};

// A valid new parameter: a 1-byte integer at byte 0 of area 141 (a plain area of 62
// bytes), to be spoilt one field at a time.
TParamEdit NewInteger() {
    // Every case starts from this row and changes one field. An unset optional field, such as the
    // maximum, the mask or the indices, stays at whatever TParamEdit defaults to.
    TParamEdit e;
    e.IdText = "9000";
    e.Name = "Новый параметр";
    e.Type = 1;
    e.FileID = 141;
    e.OffsetText = "0";
    e.SizeText = "1";
    e.DefaultText = "0";
    return e;
}

TEST_F(DictionaryRows, SeededRowsAreTakenAsTheyAre) {
    // Whatever the checks refuse, the dictionary the program ships must pass them, or
    // its own rows could not be edited.
    int placedOutside = 0;
    // With no area given, ListParams covers every parameter of the dictionary.
    for (const auto& l : ListParams(Db())) {
        const TParamRow& r = l.Row;
        // Passing the row itself as the third argument checks it as a stored row being edited. The
        // streamed message is built only when the expectation fails, which is exactly when
        // asStored holds a value.
        const auto asStored = CheckParamRow(Db(), r, &r);
        EXPECT_FALSE(asStored) << r.ParamID << " " << r.ParamName << ": " << asStored->Message;
        // As a new row only the two known exceptions fail: the version-1 password area
        // whose passwords cover its checksum bytes, and area 160 that has no Files row.
        if (const auto asNew = CheckParamRow(Db(), r)) {
            // Only rows of areas 21 and 160 may fail as new rows; a failure in any other area is
            // reported with the parameter id and the message.
            EXPECT_TRUE(r.FileID == 21 || r.FileID == 160) << r.ParamID << ": " << asNew->Message;
            ++placedOutside;
        }
    }
    // At least one such refusal must occur, which shows that the as-new check does reject
    // something in the seeded dictionary.
    EXPECT_GT(placedOutside, 0);
    for (const auto& f : ListFiles(Db())) {
        // Each area is turned back into the texts the dialog would show and saved unchanged. The
        // save must succeed and leave the name as it was.
        TFileEdit e{std::to_string(f.FileID), f.FileName, std::to_string(f.FileInternalID), std::to_string(f.FileSize),
                    f.FileIndex, f.ReadOnly, f.StatReset};
        const auto r = EditFile(Db(), f.FileID, e);
        EXPECT_TRUE(r.Ok) << f.FileID << ": " << r.Message;
        EXPECT_EQ(FindFileRow(Db(), f.FileID)->FileName, f.FileName);
    }
    // A longer name than the column's is kept, not typed anew.
    EXPECT_EQ(EditFile(Db(), 213, {"", std::string(51, 'x'), "8", "10", true, true, 1}).Message,
              "Наименование файла должно содержать от 1 до 50 символов!");
}

TEST_F(DictionaryRows, ParamsNoMeterCanHoldAreRefused) {
    struct Case {
        const char* What;
        std::function<void(TParamEdit&)> Spoil;
        std::string Message;
        TDictField Focus;
    };
    // Worked numbers for some cases: one unsigned byte holds 0..255, so 300 is refused. A negative
    // minimum makes the byte signed (-128..127), yet -129 is reported against the stated minimum
    // of -5. Area 141 has 62 bytes, two of them checksum, which leaves bytes 0..59. Offset 58 with
    // size 4 ends at 61. Indices 0..60 of a 1-byte element end at byte 60. 1e39 exceeds the
    // largest 4-byte IEEE float.
    const std::vector<Case> cases = {
        {"default 300 in one byte", [](TParamEdit& e) { e.DefaultText = "300"; },
         "Значение по умолчанию не помещается в поле размером 1 байт: допустимо от 0 до 255!", TDictField::Default},
        {"signed byte", [](TParamEdit& e) { e.MinText = "-5"; e.MaxText = "100"; e.DefaultText = "-129"; },
         "Значение по умолчанию выходит за указанные пределы!", TDictField::Default},
        {"maximum 1000 in one byte", [](TParamEdit& e) { e.MaxText = "1000"; },
         "Максимальное значение не помещается в поле: поле размером 1 байт хранит числа от 0 до 255!", TDictField::Maximum},
        {"minimum below a signed byte", [](TParamEdit& e) { e.MinText = "-200"; e.MaxText = "100"; },
         "Минимальное значение не помещается в поле: поле размером 1 байт хранит числа от -128 до 127!", TDictField::Minimum},
        {"limits that leave no value", [](TParamEdit& e) { e.MinText = "5"; },
         "Ошибка при вводе минимальных и максимальных границ!", TDictField::Minimum},
        {"type 999", [](TParamEdit& e) { e.Type = 999; },
         "Неизвестный тип параметра 999: выберите тип из списка типов параметров!", TDictField::Type},
        {"offset -1", [](TParamEdit& e) { e.OffsetText = "-1"; },
         "Смещение в файле не может быть отрицательным!", TDictField::Offset},
        {"size 1000", [](TParamEdit& e) { e.SizeText = "1000"; },
         "Размер в файле для типа «Целый» может быть 1, 2, 3 или 4!", TDictField::Size},
        {"real of 5 bytes", [](TParamEdit& e) { e.Type = 2; e.SizeText = "5"; },
         "Размер в файле для типа «Вещественный» может быть 4, 6, 7 или 8!", TDictField::Size},
        {"past the checksum", [](TParamEdit& e) { e.OffsetText = "58"; e.SizeText = "4"; },
         "Параметр выходит за пределы файла «Параметры (1 группа)»: его байты должны лежать в пределах от 0 до 59 "
         "(последний байт сейчас 61)!",
         TDictField::Offset},
        {"array past the end", [](TParamEdit& e) { e.Indexed = true; e.MinIndexText = "0"; e.MaxIndexText = "60"; },
         "Параметр выходит за пределы файла «Параметры (1 группа)»: его байты должны лежать в пределах от 0 до 59 "
         "(последний байт сейчас 60)!",
         TDictField::Offset},
        {"no such area", [](TParamEdit& e) { e.FileID = 4242; },
         "Файл 4242 не существует: выберите файл из списка!", TDictField::File},
        {"record beyond the ring", [](TParamEdit& e) { e.FileID = 60; e.Indexed = true; e.MaxIndexText = "12"; },
         "Максимальный индекс должен быть не больше 11 (последняя запись файла «Настройка тарифов»)!",
         TDictField::MaxIndex},
        {"indices the wrong way round", [](TParamEdit& e) { e.Indexed = true; e.MinIndexText = "3"; e.MaxIndexText = "2"; },
         "Максимальный индекс должен быть не меньше минимального и не больше 65535!", TDictField::MaxIndex},
        {"index not a number", [](TParamEdit& e) { e.Indexed = true; e.MaxIndexText = "99999999999"; },
         "Ошибка при вводе максимального индекса!", TDictField::MaxIndex},
        {"mask ZZ", [](TParamEdit& e) { e.Type = 4; e.MaskText = "ZZ"; },
         "Битовая маска должна быть шестнадцатеричным числом от 00 до FF!", TDictField::Mask},
        {"boolean without bits", [](TParamEdit& e) { e.Type = 4; e.MaskText = "00"; },
         "Битовая маска логического параметра должна быть от 01 до FF!", TDictField::Mask},
        {"channel 5", [](TParamEdit& e) { e.Type = 29; e.MaskText = "05"; },
         "Битовая маска параметра типа «Тип управления» — номер канала, от 01 до 04!", TDictField::Mask},
        {"text the meter has no letters for", [](TParamEdit& e) { e.Type = 3; e.SizeText = "10"; e.DefaultText = "€uro"; },
         "Значение по умолчанию нельзя записать в счетчик: символа «€» нет в его кодовой странице!", TDictField::Default},
        {"text longer than its field", [](TParamEdit& e) { e.Type = 3; e.SizeText = "3"; e.DefaultText = "Энергосбыт"; },
         "Значение по умолчанию длиннее поля: не более 3 символов!", TDictField::Default},
        {"text field wider than a stored value", [](TParamEdit& e) { e.Type = 3; e.SizeText = "51"; },
         "Размер в файле для типа «Строка» может быть от 1 до 50!", TDictField::Size},
        {"no such enumeration entry", [](TParamEdit& e) { e.Type = 6; e.DefaultText = "7"; },
         "Значение по умолчанию для типа «Тип интеграции» должно быть одним из значений перечисления: 1, 3, 5, 10, "
         "15, 30, 60!",
         TDictField::Default},
        {"a real beyond four bytes", [](TParamEdit& e) { e.Type = 36; e.SizeText = "4"; e.DefaultText = "1e39"; },
         "Значение по умолчанию нельзя записать в поле типа «Вещественный,4 байта» размером 4 байта!", TDictField::Default},
        {"a date that is none", [](TParamEdit& e) { e.Type = 24; e.SizeText = "2"; e.DefaultText = "завтра"; },
         "Значение по умолчанию нельзя записать в поле типа «Тип даты» размером 2 байта!", TDictField::Default},
        {"negative days", [](TParamEdit& e) { e.MaxDaySaveText = "-1"; },
         "Число дней для сохранения должно быть от 0 до 36500!", TDictField::Days},
        {"name longer than the column", [](TParamEdit& e) { e.Name = std::string(71, 'x'); },
         "Наименование параметра должно содержать от 1 до 70 символов!", TDictField::Name},
        {"negative id", [](TParamEdit& e) { e.IdText = "-5"; },
         "Ошибка при вводе идентификатора параметра!", TDictField::Id},
        {"default longer than the column", [](TParamEdit& e) { e.Type = 3; e.SizeText = "50"; e.DefaultText = std::string(51, 'a'); },
         "Значение по умолчанию должно быть не длиннее 50 символов!", TDictField::Default},
    };
    // Id 9000 must be absent at the start, so the check after each case shows that a refusal
    // stored nothing.
    ASSERT_FALSE(FindParamRow(Db(), 9000));
    for (const auto& c : cases) {
        // A fresh row for each case keeps every refusal down to the one spoilt field.
        TParamEdit e = NewInteger();
        c.Spoil(e);
        const auto r = AddParam(Db(), e);
        EXPECT_FALSE(r.Ok) << c.What;
        EXPECT_EQ(r.Message, c.Message) << c.What;
        // The focus is checked as well as the message, because it names the dialog field that the
        // user is sent back to.
        EXPECT_EQ(r.Focus, c.Focus) << c.What;
        EXPECT_FALSE(FindParamRow(Db(), 9000)) << c.What;
    }

    // What the field holds goes in, at the edges of its width too.
    const std::vector<std::function<void(TParamEdit&)>> fine = {
        [](TParamEdit& e) { e.DefaultText = "255"; },
        [](TParamEdit& e) { e.MinText = "-128"; e.MaxText = "127"; e.DefaultText = "-128"; },
        [](TParamEdit& e) { e.OffsetText = "59"; },
        [](TParamEdit& e) { e.Type = 3; e.SizeText = "12"; e.DefaultText = "Энергосбыт"; },
        [](TParamEdit& e) { e.Type = 5; e.SizeText = "4"; e.DefaultText = ""; },  // no date
        [](TParamEdit& e) { e.Type = 6; e.DefaultText = "30"; },
        [](TParamEdit& e) { e.Type = 23; e.SizeText = "0"; e.MaskText = "F0"; },
        [](TParamEdit& e) { e.Name = std::string(70, 'x'); },
    };
    // The accepted cases sit at the edges of the refused ones: 255 as the top of an unsigned byte,
    // -128 as the bottom of a signed byte, and offset 59 as the last byte before the checksum. The
    // list also takes an empty date, an enumeration entry 30 and a 70-character name.
    for (std::size_t i = 0; i < fine.size(); ++i) {
        TParamEdit e = NewInteger();
        fine[i](e);
        const auto r = AddParam(Db(), e);
        EXPECT_TRUE(r.Ok) << i << ": " << r.Message;
        // Each accepted row is deleted, so the next case can add id 9000 again without hitting the
        // duplicate error.
        EXPECT_TRUE(DeleteParam(Db(), 9000).Ok) << i;
    }
}

TEST_F(DictionaryRows, VersionsAndFilesNoMeterCanHoldAreRefused) {
    // The version number must fit the single byte the meter reports, so 300 is refused and 255 is
    // accepted.
    EXPECT_EQ(AddVersion(Db(), {"300", "Норвел", false}).Message,
              "Номер версии должен быть от 0 до 255: счетчик сообщает его одним байтом!");
    EXPECT_TRUE(AddVersion(Db(), {"255", "Норвел", false}).Ok);

    struct Case {
        TFileEdit Edit;
        std::string Message;
        TDictField Focus;
    };
    // The size limits depend on the flags. A plain writable area allows 3..250 bytes and a
    // read-only one 3..255, both counting the two checksum bytes. An indexed area counts records
    // instead, 1..65536. So 251 fails only when writable, and 70000 fails in every form.
    const std::vector<Case> cases = {
        {{"901", "Ф", "256", "10", false, false, 0},
         "Идентификатор файла в счетчике должен быть от 0 до 255: это номер области в протоколе (один байт)!",
         TDictField::InternalId},
        {{"901", "Ф", "40", "70000", false, false, 0},
         "Размер файла должен быть от 3 до 250 байт вместе с двумя байтами контрольной суммы (блок длиннее не "
         "записать в счетчик)!",
         TDictField::Size},
        {{"901", "Ф", "40", "251", false, false, 0},
         "Размер файла должен быть от 3 до 250 байт вместе с двумя байтами контрольной суммы (блок длиннее не "
         "записать в счетчик)!",
         TDictField::Size},
        {{"901", "Ф", "40", "256", false, true, 0},
         "Размер файла должен быть от 3 до 255 байт вместе с двумя байтами контрольной суммы!", TDictField::Size},
        {{"901", "Ф", "40", "2", false, true, 0},
         "Размер файла должен быть от 3 до 255 байт вместе с двумя байтами контрольной суммы!", TDictField::Size},
        {{"901", "Ф", "40", "70000", true, true, 1},
         "Число записей индексированного файла должно быть от 1 до 65536 (индекс записи — два байта)!",
         TDictField::Size},
        {{"901", "Ф", "40", "0", true, true, 1},
         "Число записей индексированного файла должно быть от 1 до 65536 (индекс записи — два байта)!",
         TDictField::Size},
    };
    for (const auto& c : cases) {
        const auto r = AddFile(Db(), c.Edit);
        // The size text is streamed with a failure to tell the cases apart, since most of them
        // share an id.
        EXPECT_EQ(r.Message, c.Message) << c.Edit.SizeText;
        EXPECT_EQ(r.Focus, c.Focus) << c.Edit.SizeText;
    }
    // None of the refusals stored area 901. The accepted edges that follow are 255 bytes read-only
    // and 65536 records indexed.
    EXPECT_FALSE(FindFileRow(Db(), 901));
    EXPECT_TRUE(AddFile(Db(), {"901", "Ф", "40", "255", false, true, 0}).Ok);
    EXPECT_TRUE(AddFile(Db(), {"902", "Ф", "40", "65536", true, true, 1}).Ok);

    // Shrinking an area below its parameters is refused; the area stays as it was.
    const auto r = EditFile(Db(), 141, {"", "Параметры (1 группа)", "8", "40", false, false, 0});
    // Shrinking area 141 to 40 bytes would leave some of its parameters outside it. The edit is
    // refused with the focus on the size, and the stored size stays at 62.
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Focus, TDictField::Size);
    EXPECT_NE(r.Message.find("не помещается в файл с новыми размерами"), std::string::npos) << r.Message;
    EXPECT_EQ(FindFileRow(Db(), 141)->FileSize, 62);
}

// An edit by the administrator keeps what the dialog shows: the whole seeded name (up
// to 70 characters) and the mask of a tariff nibble or a control channel.
TEST_F(DictionaryRows, AdministratorEditKeepsLongNamesAndMasks) {
    // Each row goes through ParamEditFromRow and back with the administrator right, so the texts
    // the dialog builds must reproduce the stored name and mask exactly.
    for (int id : {619, 633, 674, 21}) {
        const auto before = FindParamRow(Db(), id);
        ASSERT_TRUE(before) << id;
        const auto r = EditParam(Db(), id, ParamEditFromRow(*before), true);
        ASSERT_TRUE(r.Ok) << id << ": " << r.Message;
        const auto after = FindParamRow(Db(), id);
        EXPECT_EQ(after->ParamName, before->ParamName) << id;
        // value_or(0) treats an absent mask and a zero mask as equal on both sides.
        EXPECT_EQ(after->Mask.value_or(0), before->Mask.value_or(0)) << id;
    }
    // The name of 619 is longer than 50 characters, so the round trip proves that the 70-character
    // limit applies.
    EXPECT_GT(FindParamRow(Db(), 619)->ParamName.size(), 50u);
    EXPECT_EQ(FindParamRow(Db(), 633)->Mask, 15);
    EXPECT_EQ(FindParamRow(Db(), 674)->Mask, 1);

    // A user who may change only the default is held to the same field.
    EXPECT_EQ(EditParam(Db(), 1602, [] {
                  // Only the default is filled in. The other fields stay empty, because a
                  // non-administrator edit takes just the default and checks it against the stored
                  // limits of 1602 (0..255), so 256 is refused.
                  TParamEdit e;
                  e.DefaultText = "256";
                  return e;
              }(), false)
                  .Message,
              "Значение по умолчанию выходит за указанные пределы!");
    TParamEdit text = ParamEditFromRow(*FindParamRow(Db(), 39));  // 6 bytes of currency text
    text.DefaultText = "€";
    EXPECT_EQ(EditParam(Db(), 39, text, false).Message,
              "Значение по умолчанию нельзя записать в счетчик: символа «€» нет в его кодовой странице!");
    // After the refusal, the stored default of parameter 39 is unchanged.
    EXPECT_EQ(FindParamRow(Db(), 39)->DefaultValue, "РУБ.");
}

TEST_F(DictionaryRows, CliRefusesWithTheFieldAndTheRange) {
    // The module is released first, so that only the CLI works on the home's database.
    module.reset();
    OlmarCli cli(home);
    // Builds a parameter add command with fixed id, name, area, offset and size, plus the given
    // type and extra options. The type defaults to integer ("1").
    const auto add = [&cli](std::vector<std::string> more, const std::string& type = "1") {
        std::vector<std::string> args = {"dict", "param", "add", "--id", "9000", "--name", "Новый", "--type", type,
                                         "--file", "141", "--offset", "0", "--size", "1"};
        args.insert(args.end(), more.begin(), more.end());
        return cli.Admin(args);
    };
    struct Case {
        std::vector<std::string> Args;
        std::string Type;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {{"--default", "300"}, "1", "Значение по умолчанию не помещается в поле размером 1 байт: допустимо от 0 до 255!"},
        {{"--max", "1000"}, "1", "Максимальное значение не помещается в поле: поле размером 1 байт хранит числа от 0 до 255!"},
        {{"--mask", "ZZ"}, "4", "Битовая маска должна быть шестнадцатеричным числом от 00 до FF!"},
        {{}, "999", "Неизвестный тип параметра 999"},
    };
    for (const auto& c : cases) {
        const auto r = add(c.Args, c.Type);
        // Every refusal exits with status 1, and its message must appear somewhere in the error
        // output; for type 999 only the message's opening is matched.
        EXPECT_EQ(r.Status, 1) << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    }
    // The database is queried directly to show that none of the refused commands created parameter
    // 9000.
    EXPECT_TRUE(cli.Rows("SELECT ParamID FROM Params WHERE ParamID = 9000").empty());
    auto r = cli.Admin({"dict", "version", "add", "--number", "300", "--name", "Н"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("Номер версии должен быть от 0 до 255"), std::string::npos) << r.Err;
    r = cli.Admin({"dict", "file", "add", "--id", "901", "--name", "Ф", "--internal-id", "40", "--size", "70000",
                   "--indexed", "on"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("Число записей индексированного файла должно быть от 1 до 65536"), std::string::npos) << r.Err;
    // The default 255, at the edge of a one-byte field, is accepted and gives status 0.
    r = add({"--default", "255"});
    EXPECT_EQ(r.Status, 0) << r.Err;
}

// ---- deletion, on the local file and on a server ----

class DictionaryDelete : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // When the parameter is true, the test needs a server and is skipped without one. The
        // server and its URL are set up before the module, so the module is built while they are
        // in place.
        if (GetParam()) {
            if (!TPgTestDatabase::Available()) GTEST_SKIP() << TPgTestDatabase::kSkipText;
            server = std::make_unique<TPgTestDatabase>();
            useServer = std::make_unique<TUseDatabaseUrl>(server->Url());
        }
        module = std::make_unique<TDataBaseModule>(home.Dir() + "Database");
        ASSERT_TRUE(module->CheckTables()) << module->LastError();
        // Two meters of revision 229 (version 30), each with values of two parameters
        // of area 141 and one of area 2.
        for (int id : {1, 2}) {
            // Both meters are placed on revision 229, version 30.
            ASSERT_TRUE(AddCounter(Db(), {std::to_string(id), "M" + std::to_string(id), std::to_string(100 + id), 229, 30, "", ""}).Ok);
            for (int param : {1602, 1603, 23})
                for (int day = 0; day < 3; ++day) Store(id, param, day);
            // One task row per meter for area 141, which the area delete must remove.
            Db().Prepare("INSERT INTO TaskCounter (CounterID, FileID, Writed, Readed) VALUES (:CounterID, :FileID, '1', '1')")
                .BindInt(":CounterID", id)
                .BindInt(":FileID", 141)
                .Execute();
        }
    }
    void TearDown() override {
        // The write thread is stopped before the module is released.
        StopWriteThread(false);
        module.reset();
    }
    TDatabase& Db() { return module->Db(); }
    // Stores the one-byte value 7 at index 0. Each day gives a distinct change date, so each call
    // adds a separate row.
    void Store(int counter, int param, int day) {
        const std::uint8_t byte = 7;
        Db().Prepare("INSERT INTO " + QuoteIdentifier(ValueTableName(counter)) +
                     " (ParamID, ParamIndex, ChangeDateTime, DataValue) VALUES (:ParamID, 0, :Day, :Value)")
            .BindInt(":ParamID", param)
            .BindDate(":Day", 45000 + day)
            .BindBlob(":Value", std::span<const std::uint8_t>(&byte, 1))
            .Execute();
    }
    // Returns -1 when the query yields no row, so an absent result can never pass as a count of 0.
    long long Count(const std::string& sql, std::int32_t id) {
        TStatement q = Db().Prepare(sql);
        q.BindInt(":ID", id);
        return q.Step() ? q.Int64(0) : -1;
    }
    long long Values(int counter, int param) {
        // Counts the rows of one parameter in a meter's value table, whose name is quoted because
        // it is built per meter.
        return Count("SELECT COUNT(*) FROM " + QuoteIdentifier(ValueTableName(counter)) + " WHERE ParamID = :ID", param);
    }

    // Members are destroyed in reverse order, so the module always goes before useServer and
    // server.
    std::unique_ptr<TPgTestDatabase> server;
    std::unique_ptr<TUseDatabaseUrl> useServer;
    TempHome home;
    std::unique_ptr<TDataBaseModule> module;
};

TEST_P(DictionaryDelete, ParamTakesItsStoredValues) {
    // The writer is started on the module's file path, so queued values land in the same database
    // that the test reads.
    StartWriteThread(module->FilePath());
    // Values still queued for the parameter are stored first and go with the rest.
    for (int i = 0; i < 200; ++i) {
        // 200 values of 1602 for meter 1 are queued with indices 0..199. They must not survive the
        // delete that follows.
        TStructToWrite v;
        v.ParamID = 1602;
        v.ParamIndex = i;
        v.ChangeDateTime = 45010;
        v.CounterID = 1;
        v.Value = TValueRecord::From(TBlob{1});
        ASSERT_TRUE(QueueValue(v));
    }
    // The row is copied before the delete, so it can be added back under the same id later.
    const TParamRow row = *FindParamRow(Db(), 1602);
    ASSERT_TRUE(DeleteParam(Db(), 1602).Ok);
    // The queue must drain within 30 seconds before any count is taken; after that, nothing queued
    // can still arrive.
    ASSERT_TRUE(WriteThread->WaitUntilEmpty(std::chrono::seconds(30)));
    for (int counter : {1, 2}) {
        EXPECT_EQ(Values(counter, 1602), 0) << counter;
        // Parameters 1603 and 23 keep their three rows each, so the delete removes only the rows
        // of 1602.
        EXPECT_EQ(Values(counter, 1603), 3) << counter;
        EXPECT_EQ(Values(counter, 23), 3) << counter;
    }
    // Added again under the same id, it starts without history.
    TParamEdit again = ParamEditFromRow(row);
    // Re-adding the row must not bring back any stored values, either deleted or queued.
    ASSERT_TRUE(AddParam(Db(), again).Ok);
    EXPECT_EQ(Values(1, 1602), 0);
}

TEST_P(DictionaryDelete, FileTakesItsParamsValuesRevisionsAndTasks) {
    // Area 141 must have revision rows beforehand, so the zero count after the delete shows they
    // were removed.
    ASSERT_GT(Count("SELECT COUNT(*) FROM FileAccepts WHERE FileID = :ID", 141), 0);
    ASSERT_TRUE(DeleteFile(Db(), 141).Ok);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Files WHERE FileID = :ID", 141), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Params WHERE FileID = :ID", 141), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM FileAccepts WHERE FileID = :ID", 141), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TaskCounter WHERE FileID = :ID", 141), 0);
    for (int counter : {1, 2}) {
        EXPECT_EQ(Values(counter, 1602), 0);
        EXPECT_EQ(Values(counter, 1603), 0);
        EXPECT_EQ(Values(counter, 23), 3);  // another area's parameter keeps its history
    }
    // Revision rows of area 2 remain, so the delete removes only rows of the deleted area.
    EXPECT_GT(Count("SELECT COUNT(*) FROM FileAccepts WHERE FileID = :ID", 2), 0);
    // A second delete of the same area fails with the file delete message.
    EXPECT_EQ(DeleteFile(Db(), 141).Message, "Ошибка при удалении файла!");
}

// Each deletion test runs twice, named LocalFile for false and Server for true.
INSTANTIATE_TEST_SUITE_P(Backends, DictionaryDelete, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Server" : "LocalFile"; });

}  // namespace
