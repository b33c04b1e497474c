// olmar-cli param, dict and setup end to end: settings chosen with `param set` are what
// the next `session` writes into the simulated meter (version 30 and 36), refused
// values never reach the value table, the dictionary commands with their rights and
// the options with their ranges.
#include "support/MeterSim.h"
#include "support/OlmarCli.h"
#include "support/TempHome.h"

#include "db/Dictionary.h"
#include "model/CounterFile.h"
#include "model/ParamTypes.h"
#include "shell/Globals.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using CliOutcome = ChildProcess::Result;

// Status, stdout and stderr are joined into one text, so a failed expectation shows the whole CLI
// answer.
std::string Show(const CliOutcome& r) { return "status " + std::to_string(r.Status) + "\n" + r.Out + "\n" + r.Err; }
bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Decodes the simulator's block of a plain area with the dictionary's parameters;
// the checksum must hold. ParamID -> display text (dates without a year in the meter
// show day and month only).
std::map<int, std::string> Decode(const MeterSimState& state, int fileID, int version) {
    const TFileRow* file = FindDictionaryFile(fileID);
    std::vector<TParamRow> rows;
    for (const auto* p : DictionaryParamsOfFile(fileID)) rows.push_back(*p);
    // The area layout is built from the dictionary's file row and all of its parameters, the same
    // source the CLI writes from.
    auto area = BuildCounterFile(*file, rows);
    const auto& block = state.Area(file->FileInternalID);
    TAreaImage image{};
    std::copy(block.begin(), block.end(), image.begin());
    std::map<int, std::string> values;
    // A negative DecodeArea result yields an empty map, which the caller reports as a checksum
    // failure of that area.
    if (area->DecodeArea(0, image, version) < 0) return values;
    for (const auto& p : area->Params) values[p.ParamID] = p.GetDisplayText();
    return values;
}

// Param and Text are passed as --param and --value. FileID and ParamID find the value again in the
// decoded meter block.
struct Setting {
    std::string Param, Text;
    int FileID, ParamID;
    std::string Decoded;  // display text read back from the meter's block
};

// One meter: refusals leave no row; accepted settings are written by the next session.
void SetAndWrite(const TempHome& home, int version, int revision, const std::string& writeAreas,
                 const std::vector<Setting>& settings, const std::vector<std::pair<Setting, std::string>>& refused) {
    OlmarCli cli(home);
    // The simulator and the meter row share Z number 777, so the session talks to this simulated
    // meter.
    MeterSim sim({"--version", std::to_string(version), "--znumber", "777"});
    ASSERT_EQ(cli.Admin({"meter", "add", "--name", "M", "--revision", std::to_string(revision), "--znumber", "777",
                         "--id", "1"}).Status, 0);
    // Each refusal must exit with 1 and the expected text in stderr. The history must then print
    // only its header, so no value row was stored.
    for (const auto& [s, message] : refused) {
        const CliOutcome r = cli.Admin({"param", "set", "--meter", "1", "--param", s.Param, "--value", s.Text});
        EXPECT_EQ(r.Status, 1) << Show(r);
        EXPECT_TRUE(Has(r.Err, message)) << Show(r);
        const CliOutcome h = cli.Admin({"param", "history", "--meter", "1", "--param", s.Param});
        EXPECT_EQ(h.Out, "Date\tValue\n") << Show(h);
    }
    for (const auto& s : settings) {
        const CliOutcome r = cli.Admin({"param", "set", "--meter", "1", "--param", s.Param, "--value", s.Text});
        EXPECT_EQ(r.Status, 0) << Show(r);
    }
    const CliOutcome list = cli.Admin({"param", "list", "--meter", "1"});
    for (const auto& s : settings)
        EXPECT_TRUE(Has(list.Out, "\t" + s.Param + "\t0\t")) << s.Param;
    // writeAreas holds the area IDs the session writes, "57" or "135,141", matching each setting's
    // FileID.
    ASSERT_EQ(cli.Admin({"task", "set", "--meter", "1", "--write", writeAreas}).Status, 0);
    // Only the session call gets the simulator's port, since all other commands work on the local
    // data alone.
    const CliOutcome session = cli.Admin({"session", "--meter", "1"}, sim.Port());
    ASSERT_EQ(session.Status, 0) << Show(session);
    const MeterSimState state = sim.ReadState();
    for (const auto& s : settings) {
        // Each area is decoded with the meter's version. The dated setting "30.03.2025 2:00:00"
        // must come back as "30 марта в 02:00".
        const auto values = Decode(state, s.FileID, version);
        ASSERT_FALSE(values.empty()) << "checksum of area " << s.FileID;
        EXPECT_EQ(values.at(s.ParamID), s.Decoded) << s.Param;
    }
}

TEST(CliParam, SettingsReachTheMeterVersion30) {
    // The parameter types are loaded in the test process itself, because Decode builds and formats
    // areas here, outside the CLI child process.
    ParamTypeList.LoadFromDictionarySeed();
    TempHome home;
    // Version 30 with revision 229 writes area 57. Parameter 619 takes 5 but refuses 9, which is
    // out of its 0 to 8 range, and "12a". Parameter 612 takes "30 минут" but refuses "20 минут".
    SetAndWrite(home, 30, 229, "57",
                {{"619", "5", 57, 619, "5"},
                 {"615", "30.03.2025 2:00:00", 57, 615, "30 марта в 02:00"},
                 {"612", "30 минут", 57, 612, "30 минут"}},
                {{{"619", "9", 57, 619, ""}, "Значение параметра может быть в пределах от 0 до 8!"},
                 {{"619", "12a", 57, 619, ""}, "Неверно введен параметр!"},
                 {{"612", "20 минут", 57, 612, ""}, "Неверно введен параметр!"}});
}

TEST(CliParam, SettingsReachTheMeterVersion36) {
    ParamTypeList.LoadFromDictionarySeed();
    TempHome home;
    // Version 36 with revision 316 writes areas 135 and 141. Parameter 1602 refuses 300 against
    // its 0 to 255 range. "8.03" decodes as day and month only, and 1547 carries free text.
    SetAndWrite(home, 36, 316, "135,141",
                {{"1602", "200", 141, 1602, "200"},
                 {"1611", "8.03", 141, 1611, "8 марта"},
                 {"1600", "15 минут", 141, 1600, "15 минут"},
                 {"1547", "Подстанция 7", 135, 1547, "Подстанция 7"}},
                {{{"1602", "300", 141, 1602, ""}, "Значение параметра может быть в пределах от 0 до 255!"}});
}

// Usage errors, rights and the time-zone check.
TEST(CliParam, RefusalsAndChecks) {
    TempHome home;
    OlmarCli cli(home);
    ASSERT_EQ(cli.Admin({"meter", "add", "--name", "M", "--revision", "229", "--znumber", "1", "--id", "1"}).Status, 0);
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Err;
    };
    // Status 2 marks usage errors: a missing --value, a malformed "x/1", an extra argument and an
    // unknown subcommand. Status 1 marks refusals by the data: a parameter not on this meter, or
    // meter 9, which does not exist.
    const std::vector<Case> cases = {
        {{"param", "set", "--meter", "1", "--param", "619"}, 2, "--value"},
        {{"param", "set", "--meter", "1", "--param", "x/1", "--value", "1"}, 2, "--param"},
        {{"param", "set", "--meter", "1", "--param", "26", "--value", "1"}, 1, "нет среди параметров"},
        {{"param", "set", "--meter", "9", "--param", "619", "--value", "1"}, 1, "не найден"},
        {{"param", "list", "--meter", "1", "extra"}, 2, "Лишний параметр"},
        {{"param", "sideways"}, 2, "Неизвестная команда"},
    };
    for (const auto& c : cases) {
        const CliOutcome r = cli.Admin(c.Args);
        EXPECT_EQ(r.Status, c.Status) << Show(r);
        EXPECT_TRUE(Has(r.Err, c.Err)) << Show(r);
    }
    // Every zone empty passes; a first zone that starts at 8:00 after an end at 0:00 does not.
    EXPECT_EQ(cli.Admin({"param", "check", "--meter", "1"}).Status, 0);
    // Setting the start of "1227/0" to 8:00 makes the check fail. The message names the tab, the
    // season and the zone.
    ASSERT_EQ(cli.Admin({"param", "set", "--meter", "1", "--param", "1227/0", "--value", "8:00"}).Status, 0);
    const CliOutcome check = cli.Admin({"param", "check", "--meter", "1"});
    EXPECT_EQ(check.Status, 1) << Show(check);
    EXPECT_TRUE(Has(check.Err, "Ошибка ввода временных зон: Закладка: Временные зоны рабочих дней\nСезон: 1 временная зона: 0/1"))
        << Show(check);
    // Without --yes the command exits with 2 and prints the confirmation question. With --yes it
    // prints how many values it queued: more than 100 the first time and 0 on a repeat.
    const CliOutcome unanswered = cli.Admin({"param", "defaults", "--meter", "1"});
    EXPECT_EQ(unanswered.Status, 2) << Show(unanswered);
    EXPECT_TRUE(Has(unanswered.Err, "Все равно продолжить сохранение?"));
    const CliOutcome defaults = cli.Admin({"param", "defaults", "--meter", "1", "--yes"});
    EXPECT_EQ(defaults.Status, 0) << Show(defaults);
    EXPECT_GT(std::stoi(defaults.Out), 100);
    // Everything stored now: a second OK queues nothing.
    EXPECT_EQ(cli.Admin({"param", "defaults", "--meter", "1", "--yes"}).Out, "0\n");
}

TEST(CliDict, VersionsFilesParamsWithRights) {
    TempHome home;
    OlmarCli cli(home);
    CliOutcome r = cli.Admin({"dict", "version", "list"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    std::string last;
    {
        std::istringstream in(r.Out);
        std::string line;
        while (std::getline(in, line)) last = line;
    }
    // The new version must take the ID after the last line of the list, read from that line's
    // first tab-separated field.
    const int next = std::stoi(last.substr(0, last.find('\t'))) + 1;
    r = cli.Admin({"dict", "version", "add", "--number", "30", "--name", "Скрытая", "--hidden", "on"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    EXPECT_EQ(r.Out, std::to_string(next) + "\n");
    // A version added with --hidden on must not appear in the meter's version list.
    EXPECT_FALSE(Has(cli.Admin({"meter", "versions"}).Out, "Скрытая"));
    r = cli.Admin({"dict", "version", "delete", "--id", std::to_string(next)});
    // Deleting without --yes exits with 2 and asks about the version by name. The same call with
    // --yes succeeds.
    EXPECT_EQ(r.Status, 2);
    EXPECT_TRUE(Has(r.Err, "Вы желаете удалить версию «Скрытая»?"));
    EXPECT_EQ(cli.Admin({"dict", "version", "delete", "--id", std::to_string(next), "--yes"}).Status, 0);

    r = cli.Admin({"dict", "file", "add", "--id", "900", "--name", "Кольцо", "--internal-id", "40", "--size", "10",
                   "--stat", "2"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    ASSERT_EQ(cli.Admin({"dict", "file", "edit", "--id", "900", "--name", "Кольцо 2"}).Status, 0);
    // The edit changes only the name: the internal ID, size and the --stat value 2 stay, with two
    // empty columns between them.
    EXPECT_TRUE(Has(cli.Admin({"dict", "file", "list"}).Out, "900\tКольцо 2\t40\t10\t\t\t2\n"));
    r = cli.Admin({"dict", "file", "add", "--id", "9x", "--name", "Ф", "--internal-id", "1", "--size", "1"});
    // A non-numeric file ID is refused with status 1 and a Russian message, not treated as a usage
    // error.
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Has(r.Err, "Ошибка при вводе идентификатора файла!"));

    r = cli.Admin({"dict", "param", "edit", "--id", "609", "--default", "2"});
    EXPECT_EQ(r.Status, 1);
    // Parameter 609 allows only "0" or "1" as its default, so 2 is refused with status 1.
    EXPECT_TRUE(Has(r.Err, "Значение по умолчанию может быть \"0\" или \"1\"!")) << Show(r);

    // A user with right 8 (group 3 is given it on creation) changes only default values.
    ASSERT_EQ(cli.Admin({"user", "add", "--name", "Инженер", "--password", "OtterStone4821", "--group", "3"}).Status, 0)
        << Show(cli.Admin({"user", "--help"}));
    const auto user = [&](std::vector<std::string> args) { return cli.As("Инженер", "OtterStone4821", args); };
    r = user({"dict", "param", "edit", "--id", "1602", "--default", "7"});
    EXPECT_EQ(r.Status, 0) << Show(r);
    // The listed row ends in 7, showing the new default was stored.
    EXPECT_TRUE(Has(user({"dict", "param", "list", "--file", "141"}).Out,
                    "1602\tЧисло коррекций в день абонентом\tЦелый\tПараметры (1 группа)\t3\t1\t\t0\t0\t\t0\t255\t\t\t\t7\n"));
    // The same user who could change the default gets status 4 when renaming or deleting the
    // parameter, and also when listing files.
    EXPECT_EQ(user({"dict", "param", "edit", "--id", "1602", "--name", "Другое"}).Status, 4);
    EXPECT_EQ(user({"dict", "param", "delete", "--id", "1602", "--yes"}).Status, 4);
    EXPECT_EQ(user({"dict", "file", "list"}).Status, 4);
}

TEST(CliSetup, RangesAndSaving) {
    TempHome home;
    OlmarCli cli(home);
    // The answer echoes the settings, such as the ComName line, and the values are written to
    // Olmar32.ini.
    CliOutcome r = cli.Admin({"setup", "set", "--port", "COM7", "--baud", "9600", "--delay", "2000", "--set-time", "off"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    EXPECT_TRUE(Has(r.Out, "ComName\tCOM7\n"));
    const std::string ini = home.Read("Olmar32.ini");
    EXPECT_TRUE(Has(ini, "COM7")) << ini;
    EXPECT_TRUE(Has(ini, "9600")) << ini;
    // One bad value: nothing is saved.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--baud", "9601", "--delay", "100"}, {"--delay", "0"}, {"--packet-delay", "10001"}, {"--port", "COM257"}}) {
        std::vector<std::string> all = {"setup", "set"};
        all.insert(all.end(), args.begin(), args.end());
        r = cli.Admin(all);
        EXPECT_EQ(r.Status, 1) << Show(r);
    }
    // The ini must match byte for byte, so a refused set writes none of its values, including any
    // valid ones given with the bad one.
    EXPECT_EQ(home.Read("Olmar32.ini"), ini);
    // A value that is not on/off style, "maybe", is a usage error with status 2, not a range
    // refusal.
    EXPECT_EQ(cli.Admin({"setup", "set", "--transformation", "maybe"}).Status, 2);
}

}  // namespace
