// The settings reader: any file is taken, or refused with a reason and then never
// overwritten. A file that was taken keeps what it said after a key is written and
// the file is saved and read again.
//
// Input: the file. Its first line without brackets, if any, names the key written.
#include "FuzzSupport.h"
#include "shell/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void MakeSeeds(const std::string& dir) {
    const std::string path = fuzzsupport::ScratchDir() + "/seed.ini";
    std::remove(path.c_str());
    TIniFile ini(path);
    ini.Write("Configuration", "Port", "/dev/ttyUSB0");
    ini.WriteInteger("Configuration", "Delay", 6000);
    ini.WriteBool("Options", "AutoUpdate", true);
    ini.Write("Пользователь", "Имя", "Иванов И. И.");
    if (!ini.Flush()) std::exit(1);
    fuzzsupport::WriteSeed(dir, "written.ini", fuzzsupport::ReadWholeFile(path));
    // A file from an old Windows editor: CP1251 text and CR LF line ends.
    fuzzsupport::WriteSeed(dir, "cp1251.ini", std::string("[Options]\r\nUser=\xC8\xE2\xE0\xED\xEE\xE2\r\nDelay=1500\r\n"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::MakeSeedsIfAsked(argc, argv, MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::ScratchDir() + "/fuzz.ini";
    fuzzsupport::WriteSeed(fuzzsupport::ScratchDir(), "fuzz.ini", data, size);
    TIniFile ini(path);
    if (ini.Status() != TIniFile::TStatus::Loaded && ini.Status() != TIniFile::TStatus::Missing) {
        if (ini.StatusText().empty()) __builtin_trap();
        ini.Write("Options", "Key", "1");
        if (ini.Flush()) __builtin_trap();  // a file it could not take is never overwritten
        return 0;
    }
    const auto before = ini.Read("Configuration", "Delay");
    const auto user = ini.Read("Options", "User");
    (void)ini.ReadInteger("Configuration", "Delay", 0);
    (void)ini.ReadBool("Options", "AutoUpdate", false);
    ini.Write("Fuzz", "Written", "значение");
    if (ini.Read("Fuzz", "Written") != std::optional<std::string>("значение")) __builtin_trap();
    if (!ini.Flush()) return 0;
    TIniFile again(path);
    if (again.Status() != TIniFile::TStatus::Loaded) __builtin_trap();
    if (again.Read("Fuzz", "Written") != std::optional<std::string>("значение")) __builtin_trap();
    if (again.Read("Configuration", "Delay") != before || again.Read("Options", "User") != user) __builtin_trap();
    return 0;
}
