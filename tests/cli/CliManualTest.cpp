// olmar-cli's own help, the program's manual and the manual page say the same: every
// command `olmar-cli --help` lists has its section in help/olmar-cli.html, which names
// each of its subcommands, and the manual page made from the help has a section for it.
#include "support/ChildProcess.h"
#include "support/OlmarCli.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The command list of the overview: after the heading "Команды:", lines of two spaces,
// the name, two spaces, its summary.
std::vector<std::string> Commands(const std::string& usage) {
    std::vector<std::string> names;
    const std::regex line(R"(^  ([a-z][a-z-]+)  .*)");
    bool list = false;
    for (const std::string& l : Lines(usage)) {
        if (l == "Команды:") {
            list = true;
            continue;
        }
        std::smatch m;
        if (list && std::regex_match(l, m, line)) names.push_back(m[1]);
    }
    return names;
}

// The words that follow the command on its synopsis lines ("programmer write", and
// "dict version" on the indented lines that go on a synopsis): its subcommands;
// alternatives "on|off" count each.
std::set<std::string> Subcommands(const std::string& command, const std::string& help) {
    std::set<std::string> words;
    const std::regex first("^olmar-cli .*? " + command + " ([a-z][a-z|-]*)(?: |$)");
    const std::regex more("^\\s+" + command + " ([a-z][a-z|-]*)(?: |$)");
    bool synopsis = false;
    for (const std::string& l : Lines(help)) {
        std::smatch m;
        if (l.rfind("olmar-cli ", 0) == 0) {
            synopsis = true;
            if (!std::regex_search(l, m, first)) continue;
        } else if (!synopsis || !std::regex_search(l, m, more)) {
            synopsis = false;
            continue;
        }
        std::stringstream alternatives(m[1].str());
        for (std::string w; std::getline(alternatives, w, '|');)
            if (!w.empty()) words.insert(w);
    }
    return words;
}

// The section of `command` in the manual page: from its heading to the next heading.
std::string Section(const std::string& page, const std::string& command) {
    const std::string head = "<h3 id=\"cmd-" + command + "\">";
    const auto from = page.find(head);
    if (from == std::string::npos) return {};
    const auto to = page.find("<h3 ", from + head.size());
    return page.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

}  // namespace

TEST(CliManual, EveryCommandAndSubcommandHasItsSectionInTheManual) {
    TempHome home;
    OlmarCli cli(home);
    const ChildProcess::Result usage = cli.As("", "", {"--help"});
    ASSERT_EQ(usage.Status, 0) << usage.Err;
    const std::vector<std::string> commands = Commands(usage.Out + usage.Err);
    ASSERT_GE(commands.size(), 20u) << usage.Out;
    const std::string manual = ReadFile(fs::path(OLMAR_SOURCE_DIR) / "help" / "olmar-cli.html");
    ASSERT_FALSE(manual.empty());
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const std::string section = Section(manual, command);
        ASSERT_FALSE(section.empty()) << "no section <h3 id=\"cmd-" << command << "\"> in help/olmar-cli.html";
        EXPECT_NE(manual.find("href=\"#cmd-" + command + "\""), std::string::npos) << "not in the command list";
        const ChildProcess::Result help = cli.As("", "", {command, "--help"});
        EXPECT_EQ(help.Status, 0) << help.Err;
        for (const std::string& sub : Subcommands(command, help.Out + help.Err))
            EXPECT_NE(section.find(sub), std::string::npos) << "subcommand " << sub << " is not in the manual";
    }
    // Nothing in the manual that the program no longer has.
    const std::regex heading("<h3 id=\"cmd-([a-z-]+)\">");
    for (auto it = std::sregex_iterator(manual.begin(), manual.end(), heading); it != std::sregex_iterator(); ++it)
        EXPECT_NE(std::find(commands.begin(), commands.end(), (*it)[1].str()), commands.end())
            << (*it)[1] << " is in the manual but not in olmar-cli --help";
}

// English words of running text among a help's lines; option names, alternatives,
// paths and identifiers are whole tokens ("--to", "on|off", "/dev/serial/by-id/")
// and so never count.
std::vector<std::string> EnglishProse(const std::string& help) {
    static const std::set<std::string> words = {"the",  "and", "of",  "with", "when", "is",   "are", "its",
                                                "that", "this", "be", "not",  "an",   "in",   "on",  "at",
                                                "to",   "for", "from", "by",  "or",   "else", "as",  "every"};
    const auto inToken = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '|' || c == '/' || c == '.' || c == '-';
    };
    std::vector<std::string> found;
    for (const std::string& l : Lines(help)) {
        for (size_t i = 0; i < l.size();) {
            if (!inToken(l[i])) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < l.size() && inToken(l[end])) ++end;
            if (words.count(l.substr(i, end - i))) {
                found.push_back(l);
                break;
            }
            i = end;
        }
    }
    return found;
}

// olmar-cli talks to the engineer in Russian: its overview and every command's help
// too, not only its messages.
TEST(CliManual, TheHelpIsRussian) {
    TempHome home;
    OlmarCli cli(home);
    const ChildProcess::Result usage = cli.As("", "", {"--help"});
    ASSERT_EQ(usage.Status, 0) << usage.Err;
    EXPECT_NE(usage.Out.find("\nОбщие параметры:\n"), std::string::npos) << usage.Out;
    for (const std::string& line : EnglishProse(usage.Out)) ADD_FAILURE() << "olmar-cli --help: " << line;
    const std::vector<std::string> commands = Commands(usage.Out);
    ASSERT_GE(commands.size(), 20u) << usage.Out;
    for (const std::string& command : commands) {
        const ChildProcess::Result help = cli.As("", "", {command, "--help"});
        EXPECT_EQ(help.Status, 0) << help.Err;
        for (const std::string& line : EnglishProse(help.Out + help.Err))
            ADD_FAILURE() << "olmar-cli " << command << " --help: " << line;
    }
}

// The manual page is made at build time from the same help; made here the same way,
// it has a section for every command.
TEST(CliManual, TheManualPageHasEveryCommand) {
    TempHome home;
    OlmarCli cli(home);
    const ChildProcess::Result usage = cli.As("", "", {"--help"});
    ASSERT_EQ(usage.Status, 0);
    const std::string out = home.File("olmar-cli.1");
    const ChildProcess::Result made = ChildProcess::Run(
        "/usr/bin/env", {"cmake", std::string("-DPROGRAM=") + OLMAR_CLI_PATH, "-DNAME=olmar-cli", "-DSUMMARY=test", "-DVERSION=0",
         "-DOUT=" + out, "-P", std::string(OLMAR_SOURCE_DIR) + "/packaging/ManPage.cmake"});
    ASSERT_EQ(made.Status, 0) << made.Out << made.Err;
    const ChildProcess::Result page = ChildProcess::Run("/usr/bin/env", {"gzip", "-dc", out + ".gz"});
    ASSERT_EQ(page.Status, 0) << page.Err;
    EXPECT_NE(page.Out.find("\n.SH КОМАНДЫ\n"), std::string::npos);
    for (const std::string& command : Commands(usage.Out + usage.Err))
        EXPECT_NE(page.Out.find("\n.SS " + command + "\n"), std::string::npos) << command;
}
