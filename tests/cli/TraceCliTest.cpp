// olmar-cli trace: a byte log decoded on stdout as TSV with the window's cells, the
// filters, the program's own log by default, and the exit statuses.
#include "support/OlmarCli.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Open (its reply's checksum made with the zero key), a write whose password the log
// shows in the clear (an older log), a lost reply, noise, an error reply.
const char* const kLog =
    "Время 13.12.2026 01:44:02.110\r\n"
    "Send >>  7E 08 03 00 BC 61 4E 00 00 00 00 EA\r\n"
    "Получен байт 7E: \r\n"
    "Время 13.12.2026 01:44:02.190\r\n"
    "Recv <<  7E 08 04 02 11 22 33 44 00 00 02 84\r\n"
    "Send >>  7E 06 09 12 00 00 AB CD 01 F1\r\n"
    "Send >>  7E 06 09 12 00 00 AB CD 01 F1\r\n"
    "Получен байт 5A: \r\n"
    "Получен байт 7E: \r\n"
    "Recv <<  7E 01 01 05 50\r\n";

}  // namespace

TEST(TraceCli, PrintsTheTraceAsTsvAndFiltersIt) {
    TempHome home;
    home.Write("trace.txt", kLog);
    OlmarCli cli(home);
    const auto all = cli.As("", "", {"trace", home.File("trace.txt")});
    ASSERT_EQ(all.Status, 0) << all.Err;
    const auto lines = Lines(all.Out);
    ASSERT_EQ(lines.size(), 7u) << all.Out;  // header, open, reply, two writes, garbage, error reply
    EXPECT_EQ(lines[0], "line\ttime\tdirection\tcode\tcommand\tlength\tfields\tchecksum\tdelay_ms\tfault");
    EXPECT_EQ(lines[2], "5\t13.12.2026 01:44:02.190\tсчетчик → ПК\t4\tСеанс открыт\t8\tверсия 2, ключ 11 22 33 44, "
                        "флаги 02\tда\t80\t");
    EXPECT_NE(lines[3].find("Ответ не получен"), std::string::npos) << lines[3];
    EXPECT_EQ(all.Out.find("AB"), std::string::npos) << "the password stays hidden";
    EXPECT_NE(all.Err.find("Кадров: 5, замечаний: 3"), std::string::npos) << all.Err;

    const auto errors = cli.As("", "", {"trace", home.File("trace.txt"), "--errors"});
    ASSERT_EQ(errors.Status, 0) << errors.Err;
    const auto faultLines = Lines(errors.Out);
    ASSERT_EQ(faultLines.size(), 4u) << errors.Out;
    EXPECT_NE(faultLines[2].find("Мусор на линии"), std::string::npos);
    EXPECT_NE(faultLines[3].find("Ошибка счетчика: Ошибка доступа"), std::string::npos);

    const auto opens = cli.As("", "", {"trace", home.File("trace.txt"), "--command", "3"});
    ASSERT_EQ(opens.Status, 0) << opens.Err;
    EXPECT_EQ(Lines(opens.Out).size(), 3u) << opens.Out;

    // Without a file: the program's own log in its home.
    home.Write("logCOM.txt", kLog);
    const auto own = cli.As("", "", {"trace"});
    EXPECT_EQ(own.Status, 0) << own.Err;
    EXPECT_EQ(own.Out, all.Out);
}

TEST(TraceCli, ExitStatuses) {
    TempHome home;
    OlmarCli cli(home);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    const std::vector<Case> cases = {
        {{"trace", home.File("missing.txt")}, 1, "Не удалось открыть журнал обмена"},
        {{"trace"}, 1, "Не удалось открыть журнал обмена"},
        {{"trace", "a.txt", "b.txt"}, 2, ""},
        {{"trace", "--command", "256"}, 2, "Неверный код команды"},
        {{"trace", "--everything"}, 2, ""},
    };
    for (const Case& c : cases) {
        const auto r = cli.As("", "", c.args);
        EXPECT_EQ(r.Status, c.status) << c.args.back() << "\n" << r.Err;
        EXPECT_NE(r.Err.find(c.err), std::string::npos) << r.Err;
        EXPECT_TRUE(r.Out.empty()) << r.Out;
    }
    const auto help = cli.As("", "", {"trace", "--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE((help.Out + help.Err).find("olmar-cli trace [ФАЙЛ]"), std::string::npos);
}
