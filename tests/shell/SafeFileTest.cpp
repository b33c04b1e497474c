// The settings file and the folders of the program home: written whole, never through
// a planted link, with the permissions they had (or private ones) whatever the umask;
// and system errors read in Russian.
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/IniFile.h"
#include "shell/ProgramHome.h"
#include "shell/SafeFile.h"
#include "shell/SystemError.h"
#include "support/OlmarCli.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The umask of the test process for one scope (each test runs in a process of its own).
struct Umask {
    explicit Umask(mode_t m) : saved(::umask(m)) {}
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

bool HasLatin(const std::string& s) {
    for (char c : s)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return false;
}

TEST(SafeFile, SavingTheSettingsKeepsTheirPermissionsAndANewFileIsPrivate) {
    Umask open(0);
    TempHome home;
    struct Case {
        const char* what;
        std::optional<mode_t> before;  // none: no file yet
        mode_t after;
    };
    const Case cases[] = {
        {"a new file is the owner's only", std::nullopt, 0600},
        {"a private file stays private", 0600, 0600},
        {"a file the owner opened to his group stays so", 0640, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ini = home.File("Olmar32.ini");
        fs::remove(ini);
        if (c.before) {
            home.Write("Olmar32.ini", "[Configuration]\nComName=/dev/ttyUSB0\n");
            ASSERT_EQ(::chmod(ini.c_str(), *c.before), 0);
        }
        TConfiguration config(ini);
        config.Delay = 321;
        ASSERT_TRUE(config.Save()) << config.SaveError();
        EXPECT_EQ(ModeOf(ini), c.after);
        EXPECT_EQ(TConfiguration(ini).Delay, 321);
        if (c.before) {
            EXPECT_EQ(TConfiguration(ini).ComName, "/dev/ttyUSB0");
        }
    }
    for (const auto& entry : fs::directory_iterator(home.Path()))
        EXPECT_EQ(entry.path().filename(), "Olmar32.ini") << "a temporary file was left: " << entry.path();
}

// Someone who may write the folder plants links at the names a writer might take:
// the save goes to the ini itself, the files the links point to stay as they were.
TEST(SafeFile, ALinkPlantedAtTheTemporaryNameIsNeverWrittenThrough) {
    TempHome home;
    home.Write("victim", "do not touch\n");
    const std::string ini = home.File("Olmar32.ini");
    fs::create_symlink(home.File("victim"), ini + ".tmp");
    fs::create_symlink(home.File("victim"), ini + ".part");
    TIniFile file(ini);
    file.Write("Configuration", "ComName", "COM3");
    ASSERT_TRUE(file.Flush()) << file.FlushError();
    EXPECT_EQ(ReadAll(home.File("victim")), "do not touch\n");
    EXPECT_TRUE(fs::is_symlink(ini + ".tmp"));
    EXPECT_FALSE(fs::is_symlink(ini));
    EXPECT_EQ(TIniFile(ini).ReadString("Configuration", "ComName", ""), "COM3");
    EXPECT_EQ(ModeOf(ini), 0600u);
}

// A failed save leaves the old file and no temporary one, and says why in Russian.
TEST(SafeFile, AFailedReplaceKeepsTheOldFileAndSaysWhy) {
    TempHome home;
    fs::create_directories(home.Path() / "Olmar32.ini");  // a folder where the file should be
    std::string error;
    EXPECT_FALSE(ReplaceFileContent(home.File("Olmar32.ini"), "x=1\n", 0600, error));
    EXPECT_NE(error.find("это папка, а не файл"), std::string::npos) << error;
    EXPECT_FALSE(HasLatin(error.substr(error.rfind(':')))) << error;
    EXPECT_TRUE(fs::is_directory(home.Path() / "Olmar32.ini"));
    TConfiguration config(home.File("Olmar32.ini"));
    EXPECT_FALSE(config.Save());
    EXPECT_NE(config.SaveError().find("оставлен без изменений"), std::string::npos) << config.SaveError();
    for (const auto& entry : fs::directory_iterator(home.Path()))
        EXPECT_EQ(entry.path().filename(), "Olmar32.ini") << "a temporary file was left: " << entry.path();
}

// Under umask 000 neither the user's home, its database folder nor the settings are
// left open to everybody; the portable layout's database folder neither.
TEST(SafeFile, FoldersAndSettingsAreNotWorldWritableUnderAnOpenUmask) {
    Umask open(0);
    TempHome tmp;
    const std::string home = tmp.File("user/.local/share/olmar/");
    std::string error;
    ASSERT_TRUE(PreparePerUserHome(home, tmp.File("none"), error)) << error;
    EXPECT_EQ(ModeOf(home), 0700u);
    EXPECT_EQ(ModeOf(home + kDatabaseFolderName), 0700u);
    EXPECT_EQ(ModeOf(home + kTemplatesFolderName), 0700u);
    EXPECT_EQ(ModeOf(home + "Olmar32.ini"), 0600u);
    // The protocols' folder: readable by the office, written by its owner.
    ASSERT_TRUE(MakeFolders(tmp.File("office/Протоколы параметризации"), 0755, error)) << error;
    EXPECT_EQ(ModeOf(tmp.File("office")), 0755u);
    EXPECT_EQ(ModeOf(tmp.File("office/Протоколы параметризации")), 0755u);

    // olmar-cli with a home of its own (OLMAR_HOME): the database module makes Database/.
    TempHome portable;
    const auto r = OlmarCli(portable).As("", "", {"check-db"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ModeOf(portable.File(kDatabaseFolderName)), 0700u);
    EXPECT_EQ(ModeOf(portable.File("Olmar32.ini")), 0600u);
}

TEST(SystemError, CommonErrorsAndLibraryMessagesReadInRussian) {
    const std::pair<int, const char*> errors[] = {
        {ENOENT, "нет такого файла или папки"}, {EACCES, "нет прав доступа"},   {EPERM, "операция не разрешена"},
        {EEXIST, "файл уже существует"},       {ENOSPC, "на диске нет места"}, {EROFS, "только для чтения"},
        {EISDIR, "это папка"},                 {ENOTDIR, "не является папкой"}, {EBUSY, "занят"},
        {EIO, "ошибка ввода-вывода"},          {ENXIO, "нет такого устройства"}, {ENODEV, "нет такого устройства"},
        {ETIMEDOUT, "время ожидания истекло"}, {ECONNREFUSED, "в соединении отказано"},
        {EHOSTUNREACH, "узел недоступен"},
    };
    for (const auto& [err, russian] : errors) {
        const std::string text = syserr::Text(err);
        EXPECT_NE(text.find(russian), std::string::npos) << err << ": " << text;
        EXPECT_FALSE(HasLatin(text)) << text;
        EXPECT_EQ(syserr::Text(std::error_code(err, std::generic_category())), text);
    }
    EXPECT_EQ(syserr::Text(EPROTO), "системная ошибка " + std::to_string(EPROTO));

    const std::pair<const char*, const char*> library[] = {
        {"Not a zip archive", "это не книга и не архив ZIP"},
        {"Read error: No such file or directory", "ошибка чтения: нет такого файла или папки"},
        {"Can't open file: Permission denied", "не удалось открыть файл: нет прав доступа"},
        {"Couldn't connect to server", "не удалось подключиться к серверу"},
        {"Frobnication failed", "ошибка библиотеки"},
        {"Write error: Frobnication failed", "ошибка записи"},
    };
    for (const auto& [english, russian] : library) EXPECT_EQ(syserr::LibraryText(english), russian) << english;
}

}  // namespace

// What the settings reader takes and what it refuses, and that a refused file is never
// overwritten; the limit is exact, whatever size the reader reads in.
TEST(SafeFile, TheSettingsReaderTakesTextUpToItsLimitAndRefusesTheRest) {
    const std::string line = "[Configuration]\r\nComName=COM3\r\n";
    std::string atLimit = line;
    atLimit.resize(TIniFile::kMaxSize, ';');  // the rest is one long comment line
    struct Case {
        const char* name;
        std::string content;
        TIniFile::TStatus status;
        std::string text;
    } cases[] = {
        {"at the limit", atLimit, TIniFile::TStatus::Loaded, ""},
        {"one byte over", atLimit + ";", TIniFile::TStatus::NotIni, "файл больше 1024 КБ"},
        {"far over", std::string(5 * TIniFile::kMaxSize, 'x'), TIniFile::TStatus::NotIni, "файл больше 1024 КБ"},
        {"binary", line + std::string("\x01\x02", 2), TIniFile::TStatus::NotIni, "в файле двоичные данные"},
        {"empty", "", TIniFile::TStatus::Loaded, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        home.Write("Olmar32.ini", c.content);
        TIniFile file(home.File("Olmar32.ini"));
        EXPECT_EQ(file.Status(), c.status);
        EXPECT_EQ(file.StatusText(), c.text);
        if (c.status == TIniFile::TStatus::Loaded && !c.content.empty()) {
            EXPECT_EQ(file.ReadString("Configuration", "ComName", ""), "COM3");
        }
        file.Write("Configuration", "ComName", "COM4");
        EXPECT_EQ(file.Flush(), c.status == TIniFile::TStatus::Loaded);
        if (c.status != TIniFile::TStatus::Loaded) {
            EXPECT_EQ(ReadAll(home.File("Olmar32.ini")), c.content);
        }
    }
    TempHome home;
    fs::create_directory(home.File("Olmar32.ini"));
    TIniFile folder(home.File("Olmar32.ini"));
    EXPECT_EQ(folder.Status(), TIniFile::TStatus::Unreadable);
    EXPECT_EQ(folder.StatusText(), "это не обычный файл");
}

// A file that starts with the byte order mark twice (an editor that added its own):
// the first section is read at once, and reads the same after the program saves it.
TEST(SafeFile, ASettingsFileWithTwoByteOrderMarksReadsTheSameBeforeAndAfterASave) {
    TempHome home;
    const std::string ini = home.File("double-mark.ini");
    std::ofstream(ini, std::ios::binary) << "\xEF\xBB\xBF\xEF\xBB\xBF[Options]\r\nUser=Иванов\r\n";
    TIniFile file(ini);
    EXPECT_EQ(file.Read("Options", "User"), std::optional<std::string>("Иванов"));
    file.Write("Fuzz", "Written", "1");
    ASSERT_TRUE(file.Flush());
    EXPECT_EQ(TIniFile(ini).Read("Options", "User"), std::optional<std::string>("Иванов"));
}
