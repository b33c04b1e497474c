// olmar-cli's one argument parser, over every command: unknown options, stray words,
// options without their value, values of the wrong form, options the chosen variant
// does not take and text that is not UTF-8 are usage errors (exit 2) with a Russian
// message, found before anything is opened: the program home is never created and
// the port (which does not exist) is never tried.
#include "support/ChildProcess.h"
#include "support/OlmarCli.h"
#include "support/TempHome.h"

#include "shell/Globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Formats a finished run as its exit status followed by the labelled stdout and stderr, so a
// failed expectation shows everything the program wrote.
std::string Show(const ChildProcess::Result& r) {
    return "status " + std::to_string(r.Status) + "\nstdout:\n" + r.Out + "\nstderr:\n" + r.Err;
}

// Each case runs with a home path that is never created and a port path that does not exist. A
// pass needs all four: exit 2, the message on stderr, nothing on stdout, and the home still
// absent. Together these show the refusal came from parsing alone.
TEST(CliArguments, EveryCommandRefusesBadArgumentsBeforeOpeningAnything) {
    struct Case {
        Args Command;
        // Matched as a substring of stderr, so a fragment such as "--group" or "не UTF-8" is
        // enough.
        std::string Message;  // a piece of stderr
    };
    // The first word of each Command must be the top-level command name, because the coverage loop
    // below matches on c.Command[0]. Several names hold raw bytes such as \xff so that the
    // argument is not UTF-8; one puts such a byte after other bytes, so the check must look past
    // an argument's first byte.
    const Case cases[] = {
        {{"check-db", "stray"}, "Лишний параметр: stray"},
        {{"sql"}, "Не указан запрос SQL"},
        {{"sql", "SELECT 1", "SELECT 2"}, "Лишний параметр: SELECT 2"},
        {{"db", "migrate"}, "Не указан параметр --to"},
        {{"db", "migrate", "--to"}, "Не указано значение параметра --to"},
        {{"db", "copy"}, "Неизвестная команда: db copy"},
        {{"import", "paradox"}, "Не указан параметр --from"},
        {{"import", "paradox", "--from", "/x", "--dry-run", "stray"}, "Лишний параметр: stray"},
        {{"import", "dbase", "--from", "/x"}, "Неизвестная команда: import dbase"},
        {{"user", "add", "--name"}, "Не указано значение параметра --name"},
        {{"user", "add", "--name", "--password", "x", "--group", "3"}, "Не указано значение параметра --name"},
        {{"user", "add", "--name", "anna", "--password", "x", "--group", "три"}, "--group"},
        {{"user", "add", "--name", "an\tna", "--password", "x", "--group", "3"}, "управляющие символы"},
        {{"user", "lst"}, "Неизвестная команда: user lst"},
        {{"user", "list", "--all"}, "Неизвестный параметр: --all"},
        {{"meter", "add", "--name", "M\xff", "--revision", "1", "--znumber", "1"}, "не UTF-8"},
        {{"meter", "delete", "--meter", "x1", "--yes"}, "--meter: нужен номер счетчика"},
        {{"meter", "list", "--user", "ivan"}, "указывается перед командой"},
        {{"meter"}, "Не хватает параметра: нужно meter list|versions|add|delete"},
        {{"task", "set", "--meter", "1"}, "Нужен хотя бы один из параметров --read"},
        {{"task", "set", "--meter", "1", "--read", "1,x"}, "--read: нужен список FileID"},
        {{"task", "show", "--meter", "1", "--read", "1"}, "Параметр --read не применяется в команде «task show»"},
        {{"znumber", "now"}, "Лишний параметр: now"},
        {{"clock"}, "Не указан параметр --meter"},
        {{"clock", "--meter"}, "Не указано значение параметра --meter"},
        {{"clock", "--meter", "1", "--meter", "2"}, "Параметр --meter указан дважды"},
        {{"contactor", "sideways", "--meter", "1"}, "contactor off|release"},
        {{"channel", "3", "on", "--meter", "1"}, "channel 1|2"},
        {{"channel", "1", "--meter", "1"}, "Не хватает параметра: нужно channel 1 on|off"},
        {{"optoport", "on", "--meter", "1", "--yes"}, "Неизвестный параметр: --yes"},
        {{"card", "--meter", "1", "--yes=now"}, "Параметр --yes не принимает значения"},
        {{"currency", "EURO", "--meter", "1"}, "не более 3"},
        {{"precision", "tenths", "--meter", "1"}, "kopecks|hundredths"},
        {{"channels", "all", "1,5", "--meter", "1"}, "Каналы перечисляются номерами 1-4"},
        {{"read", "--meter", "1", "--all-days"}, "Неизвестный параметр: --all-days"},
        {{"session", "--meter", "1", "--write-password", "70000"}, "от 0 до 65535"},
        {{"init", "--meter", "1"}, "Не указан параметр --identifier"},
        {{"passwords", "--meter", "1", "--old", "1", "--new", "-1"}, "от 0 до 65535"},
        {{"measure", "--meter", "1"}, "Не хватает параметра: нужно measure full|"},
        {{"measure", "vector", "--minutes", "3", "--meter", "1"}, "Параметр --minutes не применяется в команде «measure vector»"},
        {{"measure", "energy-minute", "--minutes", "0", "--meter", "1"}, "--minutes: интервал от 1 до 255"},
        {{"values", "--meter", "1", "--param", "x"}, "--param: нужен номер параметра"},
        {{"update", "fetch"}, "Неизвестное действие: update fetch"},
        {{"update", "check", "now"}, "Лишний параметр: now"},
        {{"protocol", "--meter", "1", "--number-from", "0"}, "Неверный номер протокола"},
        {{"export", "grid", "--date", "abc"}, "Неверная дата в параметре --date: «abc»"},
        {{"export", "grid", "--report", "stat", "--meter", "1", "--file", "f.xlsx", "--from", "01.01.2026"},
         "Отчет stat берет одну дату"},
        {{"export", "grid", "--report", "params", "--meter", "1", "--file", "f.xlsx", "--date", "01.01.2026"},
         "Отчет params не берет дат"},
        {{"export", "grid", "--report", "table", "--meter", "1", "--file", "f.xlsx"}, "Неизвестный отчет: table"},
        {{"export", "vetrel", "--meter", "1", "--from", "01.03.2026"}, "Не указан параметр --to"},
        {{"report", "stat", "--meter", "1", "--from", "01.01.2026"}, "Параметр --from не применяется в команде «report stat»"},
        {{"report", "profile", "--meter", "1", "--kind", "z"}, "--kind: одно из a, b, c"},
        {{"param", "set", "--meter", "1", "--param", "619"}, "Не указан параметр --value"},
        {{"param", "history", "--meter", "1", "--param", "x/1"}, "--param: нужен номер параметра"},
        {{"dict", "version", "add", "--number", "3", "--name", "A\xff"}, "не UTF-8"},
        {{"dict", "version", "delete", "--id", "x"}, "--id: нужен номер"},
        {{"dict", "table", "list"}, "Неизвестная команда: dict table"},
        {{"dict", "file", "add", "--id", "9", "--stat", "3"}, "--stat: нужно 0|1|2"},
        {{"setup", "set", "--transformation", "maybe"}, "--transformation: нужно on|off"},
        {{"setup", "set", "--delay", "abc"}, "Нужно число миллисекунд"},
        {{"programmer", "add", "--id", "4", "--name", "\xd0\xbb\xff", "--znumber", "1"}, "не UTF-8"},
        {{"programmer", "add", "--id", "12a", "--name", "X", "--znumber", "1"}, "Ошибка при вводе идентификатора!"},
        {{"programmer", "read", "--id", "1", "--yes"}, "Параметр --yes не применяется в команде «programmer read»"},
        {{"programmer", "fly"}, "Неизвестная подкоманда: programmer fly"},
        {{"trace", "a.txt", "b.txt"}, "Лишний параметр: b.txt"},
        {{"trace", "--command", "x"}, "Неверный код команды (--command «x»)"},
        {{"frobnicate"}, "Неизвестная команда: frobnicate"},
    };
    // The table covers every command the program lists.
    const auto help = ChildProcess::Run(OLMAR_CLI_PATH, {"--help"});
    // Only the part of the help from the "Команды:" heading onward is scanned.
    std::istringstream lines(help.Out.substr(help.Out.find("Команды:")));
    std::string line;
    // This first read consumes the heading line itself, so the loop starts on the first command
    // line.
    std::getline(lines, line);
    // Command lines start with two spaces (a prefix test: rfind at position 0). The first line
    // without them, such as a blank line or the next heading, ends the list.
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
        // The name runs from column 2 to the next space. For "  sql  …", find(' ', 2) gives 5, so
        // the length is 5 − 2 = 3 and the name is "sql".
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        // A command that appears in --help but has no case in the table fails here and is named in
        // the message.
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return c.Command[0] == name; }))
            << "no case for the command " << name;
    }

    TempHome tmp;
    // Only a path inside the scratch directory; it is never created. Finding it afterwards means
    // the program opened its home before refusing.
    const std::string home = tmp.File("never");
    for (const Case& c : cases) {
        // The built-in administrator's name and password come first among the global options, so a
        // refusal cannot come from the login.
        Args args = {"--home", home, "--port", tmp.File("no-such-port"), "--user", kAdministratorName, "--password",
                     kAdministratorPassword};
        args.insert(args.end(), c.Command.begin(), c.Command.end());
        const auto r = ChildProcess::Run(OLMAR_CLI_PATH, args);
        std::string line;
        // The command words joined with spaces, trailing one included, only to label failure
        // messages.
        for (const auto& a : c.Command) line += a + " ";
        EXPECT_EQ(r.Status, 2) << line << "\n" << Show(r);
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << line << "\n" << Show(r);
        EXPECT_EQ(r.Out, "") << line;
        // ASSERT stops at the first case that leaves the home behind. Once it exists, every later
        // case would fail this check too and bury the first one.
        ASSERT_FALSE(std::filesystem::exists(home)) << line << ": the program home was opened before the refusal";
    }
}

// What the parser hands on reaches the command whole: a value that starts with a
// dash or holds "=", given as --name=VALUE, the words in any place among the options;
// and the stored values come after a header line.
TEST(CliArguments, ValuesKeepTheirFormAndValuesHasAHeader) {
    TempHome home;
    OlmarCli cli(home);
    // Each value is split from its option at the first '=' only. So "--password=-x=1" keeps
    // "-x=1", a value that starts with a dash, and "--name=ann=a" keeps "ann=a". The name comes
    // last, after options it does not belong to.
    auto r = cli.Admin({"user", "add", "--password=-x=1", "--group", "3", "--name=ann=a"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    // Logs in with exactly the stored strings; if either had been cut at a second '=' or the dash,
    // the login would fail.
    r = cli.As("ann=a", "-x=1", {"user", "list"});
    EXPECT_EQ(r.Status, 4) << Show(r);  // group 3 may not see users: the login itself worked
    // The wrong-password text must be absent, so the 4 above can only come from the rights check.
    EXPECT_EQ(r.Err.find("Неверно введены"), std::string::npos) << Show(r);

    // An empty result ends the test before a meter is added with no revision.
    const std::string rev = cli.Revision(36);
    ASSERT_FALSE(rev.empty());
    r = cli.Admin({"meter", "add", "--znumber", "777", "--name", "M", "--revision", rev});
    ASSERT_EQ(r.Status, 0) << Show(r);
    // The meter has just been added and nothing has been read, yet the output must still begin
    // with its header.
    r = cli.Admin({"values", "--meter", "1"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    // Only the text before the first newline is compared, so whatever rows follow do not matter.
    // Without any newline, find gives npos and the whole output is compared.
    EXPECT_EQ(r.Out.substr(0, r.Out.find('\n')), "ParamID\tParamIndex\tChangeDateTime\tValue\tText");
}

}  // namespace
