// What reaches the engineer when the system or a library refuses: the Russian reason,
// never the English text ("Not a zip archive", "No such file or directory").
#include "support/OlmarCli.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool HasLatinWord(const std::string& line) {
    int run = 0;
    for (char c : line) {
        run = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ? run + 1 : 0;
        if (run >= 4) return true;  // a word of English, not a file's extension
    }
    return false;
}

TEST(CliMessages, FileErrorsGiveTheRussianReason) {
    TempHome home;
    OlmarCli cli(home);
    ASSERT_EQ(cli.Admin({"meter", "add", "--name", "M", "--revision", cli.Revision(46), "--znumber", "5"}).Status, 0);
    home.Write("book.xlsx", "not a workbook\n");
    struct Case {
        std::string File;
        std::string Reason;
    };
    const Case cases[] = {
        {home.File("book.xlsx"), "это не книга и не архив ZIP"},
        {home.File("no-folder/book.xlsx"), "нет такого файла или папки"},
    };
    for (const Case& c : cases) {
        const auto r = cli.Admin({"export", "grid", "--report", "params", "--meter", "1", "--file", c.File});
        EXPECT_EQ(r.Status, 1) << r.Err;
        const std::string last = r.Err.substr(r.Err.rfind(": ") + 2);
        EXPECT_NE(last.find(c.Reason), std::string::npos) << r.Err;
        EXPECT_FALSE(HasLatinWord(last)) << r.Err;
    }
}

}  // namespace
