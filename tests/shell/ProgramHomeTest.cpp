// Where the program keeps its files: $OLMAR_HOME, beside a portable program, or the
// user's own home under the XDG data folder for an installed one; and the first start
// that fills a user's home.
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/ProgramHome.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Reads the file as raw bytes into a string; a file that cannot be opened gives an empty string,
// because the failed stream yields an empty iterator range.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ChooseProgramHome is tested on plain facts with no filesystem behind them. The facts start with
// OLMAR_HOME and the program folder and end with XDG_DATA_HOME and HOME. A non-empty OLMAR_HOME
// wins and gains a trailing slash. A writable program folder is kept only when the fourth flag is
// false: row six is writable but still goes per-user. A relative XDG_DATA_HOME falls back to HOME,
// and "/home/b/" joins without a doubled slash into "/home/b/.local/share/olmar/".
TEST(ProgramHome, ChoiceFollowsEnvironmentAndLayout) {
    // The expected folder always ends in a slash; perUser says whether the choice is the per-user
    // home rather than a folder shared by every run.
    struct Case {
        const char* what;
        TProgramHomeFacts facts;
        std::string folder;
        bool perUser;
    };
    const Case cases[] = {
        {"OLMAR_HOME wins over everything", {"/srv/olmar", "/usr/bin/", false, true, "/x", "/home/a"}, "/srv/olmar/", false},
        {"portable: a writable program folder", {"", "/opt/olmar/", true, false, "/x", "/home/a"}, "/opt/olmar/", false},
        {"not writable, XDG_DATA_HOME set", {"", "/usr/bin/", false, true, "/data/a", "/home/a"}, "/data/a/olmar/", true},
        {"not writable, XDG_DATA_HOME unset", {"", "/usr/bin/", false, false, "", "/home/a"}, "/home/a/.local/share/olmar/", true},
        {"a relative XDG_DATA_HOME is ignored", {"", "/usr/bin/", false, true, "data", "/home/b/"}, "/home/b/.local/share/olmar/", true},
        {"installed layout, writable by root", {"", "/usr/bin/", true, true, "", "/root"}, "/root/.local/share/olmar/", true},
    };
    for (const Case& c : cases) {
        // Names the row in any failure message, since all rows share the same two checks.
        SCOPED_TRACE(c.what);
        const TProgramHomeChoice choice = ChooseProgramHome(c.facts);
        EXPECT_EQ(choice.Folder, c.folder);
        EXPECT_EQ(choice.PerUser, c.perUser);
    }
}

// Uses real folders in a temporary tree. A bin folder counts as installed only once
// share/olmar/templates exists beside it: the same usr/bin/ is false before that folder is created
// and true after. The templates path comes back with a trailing slash.
TEST(ProgramHome, LayoutAndWritabilityOfRealFolders) {
    TempHome tmp;
    fs::create_directories(tmp.Path() / "usr/bin");
    fs::create_directories(tmp.Path() / "portable");
    EXPECT_FALSE(IsInstalledLayout(tmp.File("usr/bin/")));
    fs::create_directories(tmp.Path() / "usr/share/olmar/templates");
    EXPECT_TRUE(IsInstalledLayout(tmp.File("usr/bin/")));
    EXPECT_EQ(InstalledTemplatesFolder(tmp.File("usr/bin/")), tmp.File("usr/share/olmar/templates/"));
    EXPECT_FALSE(IsInstalledLayout(tmp.File("portable/")));
    EXPECT_TRUE(IsWritableFolder(tmp.File("portable/")));
    // A folder that does not exist is reported as not writable, not as an error.
    EXPECT_FALSE(IsWritableFolder(tmp.File("missing/")));
    if (geteuid() != 0) {  // root writes everywhere
        // Leaves the owner read and search rights but no write right, so only the permission check
        // can make the result false.
        fs::permissions(tmp.Path() / "portable", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(IsWritableFolder(tmp.File("portable/")));
        // Restores the owner's full rights so the folder does not stay read-only after the test.
        fs::permissions(tmp.Path() / "portable", fs::perms::owner_all);
    }
}

// The manual is found beside the programs first, else in the installed layout; a
// folder without index.html is no manual.
TEST(ProgramHome, HelpBesideTheProgramsOrInstalled) {
    // Creates any missing parent folders, then writes a small html file.
    TempHome tmp;
    auto touch = [&](const std::string& file) {
        fs::create_directories((tmp.Path() / file).parent_path());
        std::ofstream(tmp.Path() / file) << "<html></html>";
    };
    fs::create_directories(tmp.Path() / "usr/bin/help");
    fs::create_directories(tmp.Path() / "usr/share/olmar/help");
    // Both help folders exist but neither has index.html, so no manual is found and the result is
    // empty.
    EXPECT_EQ(HelpFolder(tmp.File("usr/bin/")), "");
    touch("usr/share/olmar/help/index.html");
    EXPECT_EQ(HelpFolder(tmp.File("usr/bin/")), tmp.File("usr/share/olmar/help/"));
    touch("usr/bin/help/index.html");
    // Once both hold index.html, the folder beside the program wins over the installed one.
    EXPECT_EQ(HelpFolder(tmp.File("usr/bin/")), tmp.File("usr/bin/help/"));
}

// Runs PreparePerUserHome twice on the same home. The first run creates the database folder,
// copies the templates, makes the home owner-only and writes an ini. The second run must keep the
// user's edits and add only the templates that are new.
TEST(ProgramHome, FirstStartFillsTheHomeAndLaterStartsKeepTheUsersFiles) {
    TempHome tmp;
    const fs::path source = tmp.Path() / "share/olmar/templates";
    fs::create_directories(source);
    // A Cyrillic file name with spaces checks that names are copied as they are.
    std::ofstream(source / "Норвел-9 3Ф-А_обычный.xlsx", std::ios::binary) << "template A";
    const std::string home = tmp.File("user/.local/share/olmar/");

    std::string error;
    ASSERT_TRUE(PreparePerUserHome(home, source.string(), error)) << error;
    EXPECT_TRUE(fs::is_directory(home + kDatabaseFolderName));
    EXPECT_EQ(ReadAll(home + kTemplatesFolderName + "/Норвел-9 3Ф-А_обычный.xlsx"), "template A");
    // Masking with perms::all drops the special bits, so the home must be exactly owner read,
    // write and search (0700).
    EXPECT_EQ(fs::status(home).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_TRUE(fs::exists(home + "Olmar32.ini"));
    TConfiguration written(home + "Olmar32.ini");
    // Compared with a configuration loaded from a file that does not exist, so the written ini
    // holds the default ComName.
    EXPECT_EQ(written.ComName, TConfiguration(tmp.File("none.ini")).ComName);
    EXPECT_NE(ReadAll(home + "Olmar32.ini").find("[Configuration]"), std::string::npos);

    // The user's own changes survive; a template the package added since arrives.
    std::ofstream(home + "Olmar32.ini", std::ios::trunc) << "[Configuration]\nComName=/dev/ttyUSB0\n";
    // Truncating the copied template stands in for a user's edit that a later start must not
    // overwrite.
    std::ofstream(home + kTemplatesFolderName + "/Норвел-9 3Ф-А_обычный.xlsx", std::ios::trunc) << "edited";
    // A template added to the source after the first start must be copied on the next start.
    std::ofstream(source / "Норвел-9 1Ф-Б_нагрев.xlsx", std::ios::binary) << "template B";
    ASSERT_TRUE(PreparePerUserHome(home, source.string(), error)) << error;
    EXPECT_EQ(TConfiguration(home + "Olmar32.ini").ComName, "/dev/ttyUSB0");
    EXPECT_EQ(ReadAll(home + kTemplatesFolderName + "/Норвел-9 3Ф-А_обычный.xlsx"), "edited");
    EXPECT_EQ(ReadAll(home + kTemplatesFolderName + "/Норвел-9 1Ф-Б_нагрев.xlsx"), "template B");
    // Every entry must end in .xlsx, so a copy left under any other suffix fails the test.
    for (const auto& entry : fs::directory_iterator(home + kTemplatesFolderName))
        EXPECT_EQ(entry.path().extension(), ".xlsx") << "no temporary copy left: " << entry.path();

    // A home that cannot be made is an error in Russian, not a start without files.
    std::ofstream(tmp.File("blocked")) << "a file where the folder should be";
    // "blocked" is a regular file, so the folder under it cannot be made; the call must return
    // false and fill error.
    EXPECT_FALSE(PreparePerUserHome(tmp.File("blocked/olmar/"), source.string(), error));
    EXPECT_NE(error.find("Не удалось создать папку"), std::string::npos) << error;
}

// The installed olmar-cli, started by a user with no home of it yet: the first command
// creates ~/.local/share/olmar with the ini, the database and the templates; a second
// user of the machine gets a home of its own through XDG_DATA_HOME.
TEST(ProgramHome, InstalledProgramCreatesEachUsersHomeAtFirstStart) {
    // Builds an installed tree with usr/bin and usr/share/olmar/templates, then copies the built
    // olmar-cli into usr/bin so the program sees the installed layout.
    TempHome tmp;
    fs::create_directories(tmp.Path() / "usr/bin");
    fs::create_directories(tmp.Path() / "usr/share/olmar/templates");
    std::ofstream(tmp.Path() / "usr/share/olmar/templates/Норвел-9 1Ф-В_обычный.xlsx") << "template";
    const std::string cli = tmp.File("usr/bin/olmar-cli");
    fs::copy_file(OLMAR_CLI_PATH, cli);
    fs::create_directories(tmp.Path() / "anna");
    fs::create_directories(tmp.Path() / "boris");

    // env -u removes OLMAR_HOME and XDG_DATA_HOME, so the home can only come from HOME, which
    // points at anna.
    const auto first = ChildProcess::Run("/usr/bin/env", {"-u", "OLMAR_HOME", "-u", "XDG_DATA_HOME",
                                                          "HOME=" + tmp.File("anna"), cli, "check-db"});
    ASSERT_EQ(first.Status, 0) << first.Err;
    const std::string anna = tmp.File("anna/.local/share/olmar/");
    EXPECT_TRUE(fs::exists(anna + "Olmar32.ini"));
    EXPECT_TRUE(fs::exists(anna + kDatabaseFolderName + "/Olmar.db"));
    EXPECT_EQ(ReadAll(anna + kTemplatesFolderName + "/Норвел-9 1Ф-В_обычный.xlsx"), "template");
    // check-db prints the database folder it used, so the output must name the one under anna's
    // home.
    EXPECT_NE(first.Out.find(anna + kDatabaseFolderName), std::string::npos) << first.Out;

    // HOME still points at anna, but an absolute XDG_DATA_HOME takes precedence, so the home lands
    // at boris/data/olmar/.
    const auto second = ChildProcess::Run("/usr/bin/env", {"-u", "OLMAR_HOME", "XDG_DATA_HOME=" + tmp.File("boris/data"),
                                                           "HOME=" + tmp.File("anna"), cli, "check-db"});
    ASSERT_EQ(second.Status, 0) << second.Err;
    EXPECT_TRUE(fs::exists(tmp.File("boris/data/olmar/") + kDatabaseFolderName + "/Olmar.db"));
    // Nothing of either user beside the program.
    EXPECT_FALSE(fs::exists(tmp.File("usr/bin/Olmar32.ini")));
    EXPECT_FALSE(fs::exists(tmp.File("usr/bin/") + kDatabaseFolderName));
}

}  // namespace
