/*
 * Checks TConfiguration, which reads an INI settings file into public fields in its constructor
 * and writes it back with Save. Values that are missing or unparsable fall back to defaults, and
 * some of those fallbacks add an entry to Warnings. Saving keeps comments, unknown keys and
 * hand-made sections, writes the known keys in a fixed order, and refuses to overwrite a file the
 * constructor could not use. Each test works in its own TempHome directory.
 */
#include "shell/Configuration.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A missing file gives every default and is not created by loading.
TEST(Configuration, DefaultsWithoutFile) {
    TempHome home;
    TConfiguration c(home.File("Olmar32.ini"));
    EXPECT_EQ(c.ComName, "COM1");
    EXPECT_EQ(c.ComBaudRate, 1200);
    EXPECT_EQ(c.Delay, 6000);
    EXPECT_EQ(c.PacketDelay, 1500);
    EXPECT_TRUE(c.SetTime);
    EXPECT_FALSE(c.UseTransformationKoefs);
    EXPECT_EQ(c.MajorVersion, 0);
    EXPECT_EQ(c.Norvel8KoefsID, 2);
    EXPECT_EQ(c.Norvel8CurrentKoefOffset, 91);
    EXPECT_EQ(c.Norvel9VoltageKoefOffset, 56);
    EXPECT_EQ(c.Norvel9NewKoefsID, 3);
    EXPECT_EQ(c.DisplayMask, "0000000.000");
    EXPECT_EQ(c.ProtocolNumber, 1);
    EXPECT_FALSE(c.Logging);
    EXPECT_TRUE(c.UpdatePath.ends_with("/Update.ini"));
    EXPECT_FALSE(std::filesystem::exists(home.File("Olmar32.ini"))) << "loading creates nothing";
}

// The expected text fixes the key order, the blank line between [Configuration] and
// [Parametrization], and the absence of any Norvel section even though those keys have defaults.
TEST(Configuration, SaveWritesKeysInOrderAndNeverTheNorvelSections) {
    TempHome home;
    TConfiguration c(home.File("Olmar32.ini"));
    c.SetTime = false;
    c.LastUser = "Иванов";
    ASSERT_TRUE(c.Save());
    const std::string file = home.Read("Olmar32.ini");
    EXPECT_EQ(file,
              "[Configuration]\nComName=COM1\nDelay=6000\nPacketDelay=1500\nComBaudRate=1200\n"
              "UseTransformationKoefs=0\nSetTime=0\nMajorVersion=0\nNetworkFolder=\nDatabaseUrl=\n"
              "Logging=0\nLastUser=Иванов\nUpdatePath=" + std::string(TConfiguration::DefaultUpdatePath) + "\n\n"
              "[Parametrization]\nTarificationType=0\nDoSeance=0\nProtocolNumber=1\nDisplayMask=0000000.000\n");
    TConfiguration again(home.File("Olmar32.ini"));
    EXPECT_FALSE(again.SetTime);
    EXPECT_EQ(again.LastUser, "Иванов");
}

// A section holding a single key changes only that key: the other keys of that section and of the
// related sections keep their defaults. After two saves the hand-made section must still open the
// file, and the untouched Norvel sections must still be absent.
TEST(Configuration, HandMadeNorvelSectionChangesOnlyItsKeyAndSurvivesSave) {
    TempHome home;
    home.Write("Olmar32.ini", "[Norvel9New]\nCurrentKoefOffset=20\n");
    TConfiguration c(home.File("Olmar32.ini"));
    EXPECT_EQ(c.Norvel9NewCurrentKoefOffset, 20);
    EXPECT_EQ(c.Norvel9NewKoefsID, 3);
    EXPECT_EQ(c.Norvel9NewVoltageKoefOffset, 9);
    EXPECT_EQ(c.Norvel9CurrentKoefOffset, 63);
    c.MajorVersion = 22;
    ASSERT_TRUE(c.Save());
    ASSERT_TRUE(c.Save());
    const std::string file = home.Read("Olmar32.ini");
    EXPECT_EQ(file.rfind("[Norvel9New]\nCurrentKoefOffset=20\n", 0), 0u) << file;
    EXPECT_EQ(file.find("[Norvel8]"), std::string::npos);
    EXPECT_EQ(file.find("[Norvel9]"), std::string::npos);
    EXPECT_EQ(TConfiguration(home.File("Olmar32.ini")).MajorVersion, 22);
}

// A leading comment, an unknown key inside a known section, and an unknown section all survive.
// The changed value replaces the old one in place, so the old value no longer appears anywhere.
TEST(Configuration, UnknownKeysAndCommentsSurviveSave) {
    TempHome home;
    home.Write("Olmar32.ini",
               "; настроено техником\n[Configuration]\nComName=COM3\nOperator=Петров\n[Extra]\nA=1\n");
    TConfiguration c(home.File("Olmar32.ini"));
    EXPECT_EQ(c.ComName, "COM3");
    c.ComName = "COM4";
    ASSERT_TRUE(c.Save());
    const std::string file = home.Read("Olmar32.ini");
    EXPECT_NE(file.find("; настроено техником"), std::string::npos);
    EXPECT_NE(file.find("Operator=Петров"), std::string::npos);
    EXPECT_NE(file.find("[Extra]\nA=1"), std::string::npos);
    EXPECT_NE(file.find("ComName=COM4"), std::string::npos);
    EXPECT_EQ(file.find("COM3"), std::string::npos);
}

TEST(Configuration, BadValuesGiveDefaults) {
    struct Case { const char* line; };
    TempHome home;
    // Warnings come only from Delay=abc and PacketDelay=70000, in file order. The trailing letter
    // in "9600x" rejects the whole value and gives the default baud rate without a warning. A
    // negative MajorVersion is kept, and an empty ProtocolNumber gives its default.
    home.Write("Olmar32.ini",
               "[Configuration]\nDelay=abc\nPacketDelay=70000\nComBaudRate=9600x\nSetTime=0\n"
               "Logging=5\nMajorVersion=-3\n[Parametrization]\nProtocolNumber=\n");
    TConfiguration c(home.File("Olmar32.ini"));
    EXPECT_EQ(c.Delay, 6000);
    EXPECT_EQ(c.PacketDelay, 1500) << "out of the 16-bit range";
    ASSERT_EQ(c.Warnings.size(), 2u);
    EXPECT_NE(c.Warnings[1].find("PacketDelay=70000"), std::string::npos) << c.Warnings[1];
    EXPECT_EQ(c.ComBaudRate, 1200);
    EXPECT_FALSE(c.SetTime);
    EXPECT_TRUE(c.Logging) << "any integer other than 0 is true";
    EXPECT_EQ(c.MajorVersion, -3);
    EXPECT_EQ(c.ProtocolNumber, 1);
}

// Bytes that are not valid UTF-8 are taken as CP1251 and converted, so the field holds UTF-8.
TEST(Configuration, ReadsCp1251Lines) {
    TempHome home;
    // "Сидоров" in CP1251, as an old Windows editor would have saved it.
    home.Write("Olmar32.ini", "[Configuration]\nLastUser=\xD1\xE8\xE4\xEE\xF0\xEE\xE2\n");
    TConfiguration c(home.File("Olmar32.ini"));
    EXPECT_EQ(c.LastUser, "Сидоров");
}

// A waiting time of 0 made every exchange time out: 0, negative and beyond 16 bits
// fall back to the default, and the warning names the key and value.
TEST(Configuration, WaitingTimesOutOfRangeFallBackAndSaySo) {
    struct Case {
        const char* value;
        std::uint16_t delay;
        bool warned;
    };
    // Each value is written to both keys. An out-of-range value gives Delay 6000, PacketDelay 1500
    // and one warning per key, while 1 and 65535 are the accepted bounds and produce no warning.
    const Case cases[] = {{"0", 6000, true}, {"-5", 6000, true}, {"65536", 6000, true},
                          {"1", 1, false}, {"65535", 65535, false}, {"3000", 3000, false}};
    for (const auto& c : cases) {
        TempHome home;
        home.Write("Olmar32.ini", std::string("[Configuration]\nDelay=") + c.value + "\nPacketDelay=" + c.value + "\n");
        TConfiguration conf(home.File("Olmar32.ini"));
        EXPECT_EQ(conf.Delay, c.delay) << c.value;
        EXPECT_EQ(conf.PacketDelay, c.warned ? 1500 : c.delay) << c.value;
        EXPECT_EQ(conf.Warnings.size(), c.warned ? 2u : 0u) << c.value;
        if (c.warned) {
            EXPECT_NE(conf.Warnings[0].find(std::string("Delay=") + c.value), std::string::npos);
        }
    }
}

// A settings file that is binary, far too big, or cannot be read is reported and kept
// byte for byte: Save never replaces the user's settings with defaults.
TEST(Configuration, FileThatCannotBeTakenIsReportedAndKept) {
    // The fixed seed makes the 10 MiB of noise the same on every run.
    std::mt19937 random(7);
    std::string noise(10 * 1024 * 1024, '\0');
    for (char& ch : noise) ch = static_cast<char>(random());
    std::string big;
    while (big.size() < 1200 * 1024) big += "; a comment line of a file far too long for settings\n";
    const std::string normal = "[Configuration]\nComName=/dev/ttyUSB0\nDelay=3000\n";
    struct Case {
        const char* what;
        std::string content;
        bool unreadable;
    };
    // The NUL case gives its length explicitly so the NUL bytes stay in the string instead of
    // ending it.
    const Case cases[] = {{"10 MB of noise", noise, false},
                          {"NUL bytes", std::string("[Configuration]\nDelay=3000\n\0\0\0", 30), false},
                          {"over 1 MB of text", big, false},
                          {"no read permission", normal, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        // The directory is opened to everyone so the child running as uid 65534 can still reach
        // it; only the file's own mode then blocks reading.
        std::filesystem::permissions(home.Path(), std::filesystem::perms(0777));
        const std::string path = home.File("Olmar32.ini");
        home.Write("Olmar32.ini", c.content);
        if (c.unreadable) chmod(path.c_str(), 0);
        // Root reads any file: the unreadable case runs as an ordinary user then.
        const bool child = c.unreadable && geteuid() == 0;
        const pid_t pid = child ? fork() : 0;
        if (pid == 0) {
            // If dropping privileges fails, the child exits with 2 so the parent reports a
            // failure.
            if (child && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
            TConfiguration conf(path);
            conf.LastUser = "Иванов";
            // Reading the "normal" content without permission must still leave ComName at COM1.
            // The file must be reported unusable with exactly one warning, and Save must refuse
            // even after LastUser was changed.
            const bool ok = !conf.FileUsable() && conf.Warnings.size() == 1 && !conf.Save() &&
                            conf.ComName == "COM1" && conf.MajorVersion == 0;
            if (child) _exit(ok ? 0 : 1);
            EXPECT_TRUE(ok) << (conf.Warnings.empty() ? std::string("no warning") : conf.Warnings[0]);
        } else {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        // The mode is restored so the file can be compared, and the comparison must match the
        // original byte for byte with no .tmp file left beside it.
        chmod(path.c_str(), 0644);
        EXPECT_TRUE(home.Read("Olmar32.ini") == c.content) << "the file was rewritten";
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }
}

}  // namespace

TEST(Configuration, DatabaseUrlIsReadAndWrittenBack) {
    TempHome home;
    // The value contains '=' characters, so the key ends at the first '=' and everything after it,
    // including later '=', belongs to the value.
    home.Write("Olmar32.ini", "[Configuration]\nDatabaseUrl=postgresql://olmar@db.local:5432/olmar?sslmode=require\n");
    TConfiguration c(home.File("Olmar32.ini"));
    EXPECT_EQ(c.DatabaseUrl, "postgresql://olmar@db.local:5432/olmar?sslmode=require");
    ASSERT_TRUE(c.Save());
    EXPECT_NE(home.Read("Olmar32.ini").find("\nDatabaseUrl=postgresql://olmar@db.local:5432/olmar?sslmode=require\n"),
              std::string::npos);
    // A path with no file behind it gives an empty DatabaseUrl.
    EXPECT_TRUE(TConfiguration(home.File("Olmar32.ini.none")).DatabaseUrl.empty()) << "empty by default: the local file";
}
