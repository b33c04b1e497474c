// olmar-cli and values a field cannot hold: `param set` refuses control characters in
// a text and a packed date outside its century with the reason, and whatever still
// holds a tab or a line end (a value stored earlier) keeps the tab-separated output of
// `values` and `param history` one row per line, one field per column.
#include "support/OlmarCli.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using CliOutcome = ChildProcess::Result;

std::string Show(const CliOutcome& r) { return "status " + std::to_string(r.Status) + "\n" + r.Out + "\n" + r.Err; }
bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, '\t');) out.push_back(f);
    return out;
}

TEST(CliTextValues, RefusedAtEntryAndEscapedInEveryListing) {
    TempHome home;
    OlmarCli cli(home);
    // Version 36: 1547 "Место установки" (text), 1546 "Дата инициализации" (packed date).
    ASSERT_EQ(cli.Admin({"meter", "add", "--name", "M", "--revision", "316", "--znumber", "5", "--id", "1"}).Status, 0);
    const struct {
        const char* param;
        std::string value;
        const char* message;
    } refused[] = {
        {"1547", "Цех\t1", "управляющий символ (код 9)"},
        {"1547", "Цех\n1", "управляющий символ (код 10)"},
        {"1546", "1.1.1899 0:00:00", "допустимы годы с 1950 по 2049"},
        {"1546", "1.1.2200 0:00:00", "допустимы годы с 1950 по 2049"},
    };
    for (const auto& c : refused) {
        const CliOutcome r = cli.Admin({"param", "set", "--meter", "1", "--param", c.param, "--value", c.value});
        EXPECT_EQ(r.Status, 1) << Show(r);
        EXPECT_TRUE(Has(r.Err, c.message)) << Show(r);
        EXPECT_EQ(cli.Admin({"param", "history", "--meter", "1", "--param", c.param}).Out, "Date\tValue\n");
    }

    // A text with a tab stored before entries were checked ("Цех<TAB>1" in CP1251).
    ASSERT_EQ(cli.Admin({"sql", "INSERT INTO ParamValues1 (ParamID, ParamIndex, ChangeDateTime, DataValue) "
                                "VALUES (1547, 0, '2026-03-10', X'D6E5F50931')"}).Status, 0);
    const CliOutcome values = cli.Admin({"values", "--meter", "1", "--param", "1547"});
    ASSERT_EQ(values.Status, 0) << Show(values);
    // ParamID, ParamIndex, date, value text, display text: one line, five fields.
    std::vector<std::vector<std::string>> rows;
    std::stringstream ss(values.Out);
    for (std::string l; std::getline(ss, l);)
        if (l.rfind("ParamID", 0) != 0) rows.push_back(Fields(l));
    ASSERT_EQ(rows.size(), 1u) << values.Out;
    ASSERT_EQ(rows[0].size(), 5u) << values.Out;
    EXPECT_EQ(rows[0][3], "Цех\\t1");
    EXPECT_EQ(rows[0][4], "Цех\\t1");
    const CliOutcome history = cli.Admin({"param", "history", "--meter", "1", "--param", "1547"});
    EXPECT_EQ(history.Out, "Date\tValue\n10.03.2026\tЦех\\t1\n") << Show(history);
}

}  // namespace
