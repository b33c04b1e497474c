// The description file, the check, the verified download of a build, the pending
// record and the install at the next start.
#include "update/Updater.h"
#include "shell/SystemError.h"

#include "shell/IniFile.h"
#include "shell/ProgramHome.h"
#include "update/Signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace update {

namespace {

// Section names shared by the writer and the reader of each ini; a change on one side only would
// make the other side find no section.
constexpr const char* kVersionSection = "Version";
constexpr const char* kPendingSection = "Pending";
// Which build a partly downloaded program file belongs to.
constexpr const char* kPartialFileName = "Download.ini";
constexpr const char* kPartialSection = "Download";

// Casts to unsigned char before std::tolower, which is undefined for negative char values; used so
// hex digests compare without regard to case.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Exactly 64 hex digits, the 32 bytes of a SHA-256; upper-case digits pass too, so callers lower
// the text first.
bool IsSha256Hex(const std::string& s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// A Linux program starts with the ELF mark; a web page or a foreign file does not.
bool IsLinuxProgram(const std::string& path) {
    // Reads only the first four bytes; a shorter file, an unreadable one or a failed read gives
    // false.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char mark[4] = {};
    const ssize_t n = read(fd, mark, sizeof mark);
    close(fd);
    return n == 4 && std::memcmp(mark, "\x7f" "ELF", 4) == 0;
}

// Returns -1 both for a missing path and for anything that is not a regular file, such as a
// folder, so callers treat both as absence.
long long FileSize(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

// The error_code overload does not throw; a file that is already gone counts as done.
void RemoveQuietly(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Copies `from` into a new file `to` with `mode`, flushed to disk. Nothing is left
// at `to` on failure.
bool CopyFlushed(const std::string& from, const std::string& to, mode_t mode, std::string& error) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "не удалось открыть " + from + ": " + syserr::Text(errno);
        return false;
    }
    // O_EXCL refuses an existing `to`, so callers remove any leftover first; it also means that on
    // failure the file removed at the end is one this call created.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        error = "не удалось создать " + to + ": " + syserr::Text(errno);
        close(in);
        return false;
    }
    bool ok = true;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "не удалось прочитать " + from + ": " + syserr::Text(errno);
            ok = false;
            break;
        }
        ssize_t done = 0;
        // Handles short writes: if read gives 65536 bytes and write takes 40000, the loop writes
        // the remaining 25536 from buf + 40000.
        while (ok && done < n) {
            const ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error = "не удалось записать " + to + ": " + syserr::Text(errno);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    // The mode passed to open is reduced by the umask, so fchmod sets it exactly; fsync puts the
    // data on disk before a later rename can make the file visible.
    if (ok && (fchmod(out, mode) != 0 || fsync(out) != 0)) {
        error = "не удалось записать " + to + ": " + syserr::Text(errno);
        ok = false;
    }
    close(in);
    // close can report a deferred write error; the first error text is kept when one was already
    // set.
    if (close(out) != 0 && ok) {
        error = "не удалось записать " + to + ": " + syserr::Text(errno);
        ok = false;
    }
    if (!ok) RemoveQuietly(to);
    return ok;
}

// Syncing the folder makes a rename inside it durable; failures are ignored because the rename
// itself has already happened.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Why a downloaded or pending build may not replace the program; empty when it may.
std::string VerifyBuild(const std::string& path, long long size, const std::string& sha256) {
    // Checks run from cheapest to dearest: existence, size, hash, then the ELF mark. A negative
    // size or an empty hash skips that check; a hash kept as "invalid:..." never equals a computed
    // digest, so it always fails.
    const long long actual = FileSize(path);
    if (actual < 0) return "загруженный файл не найден";
    if (size >= 0 && actual != size)
        return "размер файла (" + std::to_string(actual) + " байт) не совпадает с ожидаемым (" + std::to_string(size) +
               " байт)";
    if (!sha256.empty() && FileSha256(path) != sha256) return "контрольная сумма файла не совпадает";
    if (!IsLinuxProgram(path)) return "файл не является программой";
    return {};
}

}  // namespace

// "/home/u" and "/home/u/" both give "/home/u/Updates/"; an empty home gives the relative
// "Updates/".
std::string UpdateFolder(const std::string& programHome) {
    std::string dir = programHome;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + kUpdateFolderName + "/";
}

bool EnsureUpdateFolder(const std::string& folder, std::string& error) {
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (mkdir(dir.c_str(), 0755) == 0) return true;
    // errno is saved before stat, which may overwrite it, so the message names the mkdir failure.
    const int err = errno;
    struct stat st {};
    // An existing folder is success; an existing file of that name is an error.
    if (err == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = "Не удалось создать папку " + dir + ": " + syserr::Text(err);
    return false;
}

std::string DefaultUpdateTarget() { return ExecutableFolder() + kDesktopProgramName; }

bool UpdatesComeWithPackage(const std::string& target) {
    // The folder of the target with a trailing separator, as IsWritableFolder and
    // IsInstalledLayout receive it.
    const std::string folder = std::filesystem::path(target).parent_path().string() + "/";
    if (!IsWritableFolder(folder) || IsInstalledLayout(folder)) return true;
    struct stat st {};
    // A target that exists but cannot be written is treated as package-owned; a missing target
    // does not count, since the install can create it.
    return stat(target.c_str(), &st) == 0 && access(target.c_str(), W_OK) != 0;
}

TUpdateDescription ReadUpdateDescription(const std::string& path) {
    TIniFile ini(path);
    TUpdateDescription d;
    // A missing section leaves FileVersion at 0, so CheckForUpdate reports Newer only for a
    // running version below 0.
    d.HasSection = ini.HasSection(kVersionSection);
    d.FileVersion = static_cast<std::int32_t>(ini.ReadInteger(kVersionSection, "FileVersion", 0));
    d.FileHost = ini.ReadString(kVersionSection, "FileHost", "");
    d.FileName = ini.ReadString(kVersionSection, "FileName", "");
    const std::string sha = Lower(ini.ReadString(kVersionSection, "FileSha256", ""));
    // A malformed checksum cannot be matched: keep it, so the download is refused
    // rather than accepted without the check the server asked for.
    d.FileSha256 = sha.empty() ? "" : (IsSha256Hex(sha) ? sha : "invalid:" + sha);
    const std::string size = ini.ReadString(kVersionSection, "FileSize", "");
    // Only plain digits, at most 18 of them, so std::stoll cannot overflow: "1048576" gives
    // 1048576, while "-5", "+5" or "12a" leave FileSize at -1.
    if (!size.empty() && size.size() <= 18 &&
        std::all_of(size.begin(), size.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        d.FileSize = std::stoll(size);
    d.FileSignature = ini.ReadString(kVersionSection, "FileSignature", "");
    return d;
}

TUpdateTrust ProgramTrust(std::int32_t programVersion) { return {programVersion, TrustedUpdateKeys()}; }

// A missing ini means the build's own version is used.
std::int32_t InstalledProgramVersion(const std::string& iniPath, std::int32_t buildVersion) {
    if (FileSize(iniPath) < 0) return buildVersion;
    TIniFile ini(iniPath);
    const auto configured = ini.ReadInteger("Configuration", "MajorVersion", 0, 0, INT32_MAX);
    // The configuration can raise the compared version but never lower it: build 5 with
    // MajorVersion 7 gives 7, with MajorVersion 3 gives 5.
    return std::max<std::int32_t>(buildVersion, static_cast<std::int32_t>(configured));
}

std::string FileSha256(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    // The context is freed on every return; a null context makes ok false, so EVP_DigestFinal_ex
    // is never reached with it.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    char buf[64 * 1024];
    while (ok) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        ok = EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n)) == 1;
    }
    close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Any failure gives an empty string, which never matches a 64-digit checksum.
    if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Two digits per byte, high nibble first: a byte 0xA7 becomes "a7"; SHA-256 yields 32 bytes,
    // so 64 characters.
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

TCheckResult CheckForUpdate(const std::string& updatePath, const std::string& updateFolder,
                            std::int32_t programVersion, JobContext& job) {
    TCheckResult result;
    if (!EnsureUpdateFolder(updateFolder, result.ErrorText)) return result;
    const std::string file = updateFolder + kDescriptionFileName;
    // DownloadFile continues a file already at the destination, so the old description is removed
    // to have the new one fetched whole rather than appended to.
    RemoveQuietly(file);
    TDownloadOptions options;
    options.MaxSize = kMaxDescriptionSize;
    const TDownloadResult d = DownloadFile(updatePath, file, job, options);
    result.Status = d.Status;
    result.ErrorText = d.ErrorText;
    if (!d.Ok()) return result;
    result.Description = ReadUpdateDescription(file);
    // An equal version is not newer, so reinstalling the running version is never offered.
    result.Newer = programVersion < result.Description.FileVersion;
    return result;
}

TUpdateResult DownloadUpdate(const TUpdateDescription& description, const std::string& updateFolder,
                             const std::string& target, JobContext& job, const TUpdateTrust& trust) {
    TUpdateResult result;
    if (!EnsureUpdateFolder(updateFolder, result.ErrorText)) return result;
    // The install refuses a record whose target is not absolute, so such a target is refused here
    // before anything is fetched.
    if (target.empty() || target.front() != '/') {
        result.ErrorText = "Не указан файл программы для замены";
        return result;
    }
    if (UpdatesComeWithPackage(target)) {
        result.ErrorText = kPackageUpdateText;
        return result;
    }
    const std::string file = updateFolder + kProgramFileName;
    const std::string record = updateFolder + kPendingFileName;

    // The signature decides before a byte of the program is fetched: whoever answers
    // for the update host may offer any file, but cannot sign it.
    if (description.FileVersion <= trust.ProgramVersion) {
        result.ErrorText = "Предлагаемая версия (" + std::to_string(description.FileVersion) +
                           ") не новее установленной (" + std::to_string(trust.ProgramVersion) + ")";
        return result;
    }
    if (!description.HasSignatureLines()) {
        result.ErrorText = std::string(kSignatureRefusedText) + " (описание обновления не подписано)";
        return result;
    }
    if (!VerifyBuildSignature(description.FileVersion, description.FileSize, description.FileSha256,
                              description.FileSignature, trust.Keys)) {
        result.ErrorText = std::string(kSignatureRefusedText) + " (подпись не принадлежит доверенному ключу)";
        return result;
    }

    // A build already downloaded and verified is not fetched again.
    TPendingUpdate previous;
    // The record must match the offer field by field, and the file is verified again because it
    // may have changed since it was recorded; ResumedFrom then reports the whole file as already
    // present.
    if (ReadPendingUpdate(updateFolder, previous) && previous.Target == target &&
        previous.Version == description.FileVersion && description.FileSha256 == previous.Sha256 &&
        previous.Signature == description.FileSignature &&
        VerifyBuild(file, previous.Size, previous.Sha256).empty()) {
        result.Status = TDownloadStatus::Complete;
        result.Pending = previous;
        result.ResumedFrom = previous.Size;
        return result;
    }
    // The record is removed before the program file may be deleted or rewritten, so an install at
    // a start in between finds no record pointing at a partial file.
    RemoveQuietly(record);
    // A partial file continues only the download of the same build: the marker
    // names the build it belongs to.
    const std::string marker = updateFolder + kPartialFileName;
    {
        TIniFile m(marker);
        // A missing marker reads as an empty address and version -1, so the partial file is
        // discarded unless the marker names this address, version and checksum.
        if (m.ReadString(kPartialSection, "Address", "") != description.FileAddress() ||
            m.ReadInteger(kPartialSection, "Version", -1) != description.FileVersion ||
            m.ReadString(kPartialSection, "Sha256", "") != description.FileSha256)
            RemoveQuietly(file);
        // The marker is written before the transfer, so a stopped download leaves it naming the
        // build its partial file belongs to.
        m.Write(kPartialSection, "Address", description.FileAddress());
        m.WriteInteger(kPartialSection, "Version", description.FileVersion);
        m.Write(kPartialSection, "Sha256", description.FileSha256);
        if (!m.Flush()) {
            result.ErrorText = "Не удалось записать файл " + marker;
            return result;
        }
    }
    // Default options: at most kMaxProgramSize bytes, and an HTML page is rejected.
    const TDownloadResult d = DownloadFile(description.FileAddress(), file, job);
    result.Status = d.Status;
    result.ErrorText = d.ErrorText;
    result.ResumedFrom = d.ResumedFrom;
    if (!d.Ok()) return result;

    // The file must be the one the publisher signed: its size and SHA-256.
    if (const std::string why = VerifyBuild(file, description.FileSize, description.FileSha256); !why.empty()) {
        RemoveQuietly(file);
        RemoveQuietly(marker);
        result.Status = TDownloadStatus::Failed;
        result.ErrorText = std::string(kSignatureRefusedText) + " (загруженный файл не совпадает с подписанным: " +
                           why + "); файл удален";
        return result;
    }
    // The record takes the signed values; after VerifyBuild they equal the file's measured size
    // and hash.
    result.Pending.Target = target;
    result.Pending.Size = description.FileSize;
    result.Pending.Sha256 = description.FileSha256;
    result.Pending.Version = description.FileVersion;
    result.Pending.Signature = description.FileSignature;

    TIniFile ini(record);
    ini.Write(kPendingSection, "Target", result.Pending.Target);
    ini.WriteInteger(kPendingSection, "Size", result.Pending.Size);
    ini.Write(kPendingSection, "Sha256", result.Pending.Sha256);
    ini.WriteInteger(kPendingSection, "Version", result.Pending.Version);
    ini.Write(kPendingSection, "Signature", result.Pending.Signature);
    // The record is written only after verification; without a successful flush nothing is
    // pending, so the call reports failure.
    if (!ini.Flush()) {
        result.Status = TDownloadStatus::Failed;
        result.ErrorText = "Не удалось сохранить сведения об обновлении в " + record;
        return result;
    }
    return result;
}

bool ReadPendingUpdate(const std::string& updateFolder, TPendingUpdate& pending) {
    const std::string record = updateFolder + kPendingFileName;
    // A missing record returns false without opening the ini.
    if (FileSize(record) < 0) return false;
    TIniFile ini(record);
    if (!ini.HasSection(kPendingSection)) return false;
    pending.Target = ini.ReadString(kPendingSection, "Target", "");
    // A missing size reads as -1, which InstallPendingUpdate rejects as a damaged record.
    pending.Size = ini.ReadInteger(kPendingSection, "Size", -1, 0, LLONG_MAX);
    // Lowered so a record with upper-case hex still compares with FileSha256 output.
    pending.Sha256 = Lower(ini.ReadString(kPendingSection, "Sha256", ""));
    pending.Version = static_cast<std::int32_t>(ini.ReadInteger(kPendingSection, "Version", 0));
    pending.Signature = ini.ReadString(kPendingSection, "Signature", "");
    return true;
}

TInstallResult InstallPendingUpdate(const std::string& updateFolder, const TUpdateTrust& trust) {
    TInstallResult result;
    const std::string record = updateFolder + kPendingFileName;
    const std::string file = updateFolder + kProgramFileName;
    // Two programs starting at once must not both install: the second waits and
    // then finds no record.
    const int lock = open(record.c_str(), O_RDONLY | O_CLOEXEC);
    if (lock < 0) return result;
    // Closes the descriptor, and so releases the lock, on every return path.
    struct Unlock {
        int fd;
        ~Unlock() { close(fd); }
    } unlock{lock};
    if (flock(lock, LOCK_EX) != 0) return result;
    TPendingUpdate pending;
    if (!ReadPendingUpdate(updateFolder, pending)) return result;
    // Target is set before any check so failures can also name the file.
    result.Target = pending.Target;

    // Used for checks of the build itself: file and record are both deleted, so the next start has
    // nothing to retry.
    auto refuse = [&](const std::string& why) {
        // A build that fails the check never gets another chance: a fresh download follows.
        RemoveQuietly(file);
        RemoveQuietly(record);
        result.Status = TInstallStatus::Failed;
        result.Text = "Обновление не установлено: " + why + ". Программа продолжит работу в прежней версии.";
        return result;
    };
    // The target must be an absolute path naming a file: "/opt/app/" is rejected because it ends
    // with a separator.
    if (pending.Target.empty() || pending.Target.front() != '/' || pending.Target.back() == '/')
        return refuse("в сведениях об обновлении не указан файл программы");
    if (pending.Size < 0 || !IsSha256Hex(pending.Sha256)) return refuse("сведения об обновлении повреждены");
    // Anyone who could write Updates/ could have planted the record and the file:
    // the publisher's signature is checked again, and no older build goes in.
    auto signedAndNewer = [&] {
        // Called once before anything is copied and once more just before the final rename.
        return pending.Version > trust.ProgramVersion &&
               VerifyBuildSignature(pending.Version, pending.Size, pending.Sha256, pending.Signature, trust.Keys);
    };
    auto refuseSignature = [&] {
        // Reuses refuse for the deletions, then replaces its text, which would otherwise show an
        // empty reason.
        refuse("");
        result.Text = std::string(kSignatureRefusedText) + ". Программа продолжит работу в прежней версии.";
        return result;
    };
    if (!signedAndNewer()) return refuseSignature();
    if (const std::string why = VerifyBuild(file, pending.Size, pending.Sha256); !why.empty()) return refuse(why);

    // Unlike refuse, leaves the file and the record, so the install is attempted again at the next
    // start.
    auto fail = [&](const std::string& why) {
        result.Status = TInstallStatus::Failed;
        result.Text = "Не удалось установить обновление: " + why +
                      ". Программа продолжит работу в прежней версии; установка будет повторена при следующем запуске.";
        return result;
    };
    const fs::path target(pending.Target);
    const std::string folder = target.parent_path().string();
    const std::string name = target.filename().string();
    struct stat st {};
    // stat follows symlinks; a missing target is created with mode 0755.
    const bool hadTarget = stat(pending.Target.c_str(), &st) == 0;
    if (hadTarget && !S_ISREG(st.st_mode)) return fail(pending.Target + " не является файлом");
    // Keeps the old permission bits and adds owner read and execute: 0640 becomes 0740.
    const mode_t mode = hadTarget ? (st.st_mode & 07777) | S_IRUSR | S_IXUSR : 0755;

    // The new program is completed beside the old one first; the old one is copied
    // to the backup; then one rename puts the new one in place.
    const std::string staged = folder + "/." + name + ".new";
    // CopyFlushed refuses an existing file, so a leftover from an interrupted install is removed
    // first.
    RemoveQuietly(staged);
    std::string error;
    if (!CopyFlushed(file, staged, mode, error)) return fail(error);
    // The copy is hashed again, so a bad write to the staged file is caught before it replaces the
    // program.
    if (FileSha256(staged) != pending.Sha256) {
        RemoveQuietly(staged);
        return fail("копия программы не совпадает с загруженной");
    }
    if (hadTarget) {
        const std::string backup = pending.Target + kBackupSuffix;
        // With the example above this is "/opt/app/.olmar.bak.new", renamed to
        // "/opt/app/olmar.bak" so an earlier backup is replaced in one step.
        const std::string backupStaged = folder + "/." + name + kBackupSuffix + ".new";
        RemoveQuietly(backupStaged);
        if (!CopyFlushed(pending.Target, backupStaged, mode, error)) {
            RemoveQuietly(staged);
            return fail(error);
        }
        if (rename(backupStaged.c_str(), backup.c_str()) != 0) {
            error = std::string("не удалось сохранить копию прежней программы: ") + syserr::Text(errno);
            RemoveQuietly(backupStaged);
            RemoveQuietly(staged);
            return fail(error);
        }
    }
    if (!signedAndNewer()) {
        RemoveQuietly(staged);
        return refuseSignature();
    }
    // rename replaces the old program in one step; until here the old file has not been changed.
    if (rename(staged.c_str(), pending.Target.c_str()) != 0) {
        error = "не удалось заменить " + pending.Target + ": " + syserr::Text(errno);
        RemoveQuietly(staged);
        return fail(error);
    }
    // Makes the rename durable before the record is deleted, then every leftover of this update is
    // removed.
    SyncFolder(folder);
    RemoveQuietly(record);
    RemoveQuietly(file);
    RemoveQuietly(updateFolder + kPartialFileName);
    RemoveQuietly(updateFolder + kDescriptionFileName);
    result.Status = TInstallStatus::Installed;
    result.Text = "Установлена новая версия программы (" + std::to_string(pending.Version) + ")";
    return result;
}

}  // namespace update
