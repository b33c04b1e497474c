/*
 * Works out where the program keeps its settings and data, and sets up that folder when it belongs
 * to one user. CurrentProgramHomeFacts reads the environment, the executable's folder and whether
 * that folder is writable or part of an installed layout. ChooseProgramHome turns those facts into
 * a folder without touching the disk, so each combination can be checked on its own. ProgramHome
 * and EnsureProgramHome both run this pair, and EnsureProgramHome goes on to PreparePerUserHome
 * only for a per-user choice.
 */
#include "shell/ProgramHome.h"

#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/SafeFile.h"
#include "shell/SystemError.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string dir) {
    // "a" becomes "a/" and "a/" stays as it is; an empty string becomes "/".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable and one set to an empty value both give an empty string, and callers treat
    // both as unset.
    return v ? std::string(v) : std::string();
}

// The user's settings, database and templates are nobody else's business: 0700,
// also under a umask of 000.
bool MakeFolder(const fs::path& dir, std::string& error) { return MakeFolders(dir.string(), 0700, error); }

// Copies through a temporary name and a rename, so that a start cut short never
// leaves a half-written template that later starts would take as complete.
bool CopyTemplate(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code ec;
    const fs::path part = to.string() + ".part";
    // overwrite_existing lets a ".part" file left by an earlier interrupted copy be replaced
    // instead of blocking every later start.
    fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read, ec);
    // The mode is set before the rename, so the template appears under its real name already
    // readable by all.
    if (!ec) fs::rename(part, to, ec);
    if (!ec) return true;
    fs::remove(part, ec);
    error = "Не удалось скопировать шаблон " + from.filename().string() + " в " + to.parent_path().string();
    return false;
}

}  // namespace

std::string ExecutableFolder() {
    std::error_code ec;
    // /proc/self/exe links to the running binary on Linux; when it cannot be read, the current
    // folder "./" is used.
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return WithSlash(exe.parent_path().string());
}

std::string InstalledTemplatesFolder(const std::string& programFolder) {
    // For example, "/usr/bin/" becomes "/usr/bin/../share/olmar/templates", which normalizes to
    // "/usr/share/olmar/templates/".
    return WithSlash((fs::path(programFolder) / ".." / "share" / "olmar" / "templates").lexically_normal().string());
}

std::string HelpFolder(const std::string& programFolder) {
    std::error_code ec;
    const std::string beside = WithSlash((fs::path(programFolder) / "help").lexically_normal().string());
    // The error_code overload makes a missing or unreadable folder count as false instead of
    // throwing.
    if (fs::is_regular_file(beside + "index.html", ec)) return beside;
    const std::string installed =
        WithSlash((fs::path(programFolder) / ".." / "share" / "olmar" / "help").lexically_normal().string());
    if (fs::is_regular_file(installed + "index.html", ec)) return installed;
    return {};
}

bool IsInstalledLayout(const std::string& programFolder) {
    std::error_code ec;
    return fs::is_directory(InstalledTemplatesFolder(programFolder), ec);
}

// Creating entries needs both write and search permission on the folder, so both bits are checked.
bool IsWritableFolder(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

TProgramHomeChoice ChooseProgramHome(const TProgramHomeFacts& facts) {
    // $OLMAR_HOME is taken as it is, even when it is not writable, and is never prepared.
    if (!facts.OlmarHome.empty()) return {WithSlash(facts.OlmarHome), false};
    // A writable folder that is an installed layout (root running from /usr/bin) falls through to
    // the per-user home.
    if (facts.ProgramFolderWritable && !facts.InstalledLayout) return {WithSlash(facts.ProgramFolder), false};
    // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
    std::string data = facts.XdgDataHome;
    if (data.empty() || data.front() != '/') {
        // Without any user folder the program folder is used with PerUser false, so nothing is
        // prepared there.
        if (facts.UserHome.empty()) return {WithSlash(facts.ProgramFolder), false};  // no user folder at all
        data = WithSlash(facts.UserHome) + ".local/share";
    }
    // For example, HOME "/home/u" with no XDG_DATA_HOME gives "/home/u/.local/share/olmar/" and
    // PerUser true.
    return {WithSlash(data) + "olmar/", true};
}

TProgramHomeFacts CurrentProgramHomeFacts() {
    TProgramHomeFacts f;
    f.OlmarHome = Env("OLMAR_HOME");
    // When OLMAR_HOME is set, the other facts keep their defaults, because ChooseProgramHome
    // returns at its first test.
    if (f.OlmarHome.empty()) {
        f.ProgramFolder = ExecutableFolder();
        f.ProgramFolderWritable = IsWritableFolder(f.ProgramFolder);
        f.InstalledLayout = IsInstalledLayout(f.ProgramFolder);
        f.XdgDataHome = Env("XDG_DATA_HOME");
        f.UserHome = Env("HOME");
        // A service or cron job may run without HOME: the account still has a home.
        if (f.UserHome.empty())
            if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) f.UserHome = pw->pw_dir;
    }
    return f;
}

std::string ProgramHome() { return ChooseProgramHome(CurrentProgramHomeFacts()).Folder; }

bool PreparePerUserHome(const std::string& home, const std::string& templatesSource, std::string& error) {
    const fs::path dir(home);
    std::error_code ec;
    if (!MakeFolder(dir, error)) return false;
    if (!MakeFolder(dir / kDatabaseFolderName, error)) return false;
    const fs::path ini = dir / "Olmar32.ini";
    if (!fs::exists(ini, ec)) {
        TConfiguration defaults(ini.string());
        if (!defaults.Save()) {
            error = "Не удалось записать файл " + ini.string() + ": " + defaults.SaveError();
            return false;
        }
    }
    const fs::path templates = dir / kTemplatesFolderName;
    if (!MakeFolder(templates, error)) return false;
    if (!fs::is_directory(templatesSource, ec)) return true;  // nothing shipped to copy
    // One error_code is shared by the iterator and the checks on each entry, so a failure in any
    // of them ends the loop and is reported below.
    for (fs::directory_iterator it(templatesSource, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const fs::path target = templates / it->path().filename();
        // A target that exists is kept, so templates the user edited survive and only new names
        // are copied.
        if (fs::exists(target, ec)) continue;
        if (!CopyTemplate(it->path(), target, error)) return false;
    }
    if (ec) {
        error = "Не удалось прочитать папку шаблонов " + templatesSource + ": " + syserr::Text(ec);
        return false;
    }
    return true;
}

bool EnsureProgramHome(std::string& error) {
    const TProgramHomeFacts facts = CurrentProgramHomeFacts();
    const TProgramHomeChoice home = ChooseProgramHome(facts);
    if (!home.PerUser) return true;
    // ProgramFolder is empty only when OLMAR_HOME was set, and that case has already returned
    // above.
    return PreparePerUserHome(home.Folder, InstalledTemplatesFolder(facts.ProgramFolder), error);
}
