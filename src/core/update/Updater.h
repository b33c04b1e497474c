#pragma once
// Program update over the network: the description file the server offers, the
// resumable download, the verification of what arrived, and the install of a
// verified build at the next start of the desktop program.
//
// The transfer runs on the calling thread; it reports progress in bytes through
// the job context (SetOverall) and lets the user interface breathe (Pump) between
// blocks, where it also polls StopRequested and the job's cancel flag.

#include "shell/JobContext.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Set by "Остановить" of any updater window, polled by the download loop; cleared
// at the end of every download and when an updater window is created.
extern std::atomic<bool> StopRequested;

namespace update {

inline constexpr const char* kUpdateFolderName = "Updates";
inline constexpr const char* kDescriptionFileName = "Version.ini";
// The downloaded program keeps this name whatever the running program is called.
inline constexpr const char* kProgramFileName = "Olmar32.exe";
// The record of a verified download that waits for the next start.
inline constexpr const char* kPendingFileName = "Pending.ini";
// The desktop program, the file an update replaces.
inline constexpr const char* kDesktopProgramName = "olmar";
inline constexpr const char* kBackupSuffix = ".bak";

inline constexpr const char* kUpdateTitle = "Обновление программы";
inline constexpr const char* kNewVersionText = "Доступна новая версия программы";
inline constexpr const char* kUpToDateText = "Вы используете новую версию программы";
inline constexpr const char* kUnsignedOfferText =
    "Описание обновления не подписано издателем: загрузка не выполняется.";
inline constexpr const char* kRestartQuestion =
    "Обновление загружено. Чтобы изменения вступили в силу, необходимо перезапустить программу. "
    "Перезапустить сейчас?";

// Upper bounds of what a download may announce or deliver: nothing from the wire
// decides how much is written to disk.
inline constexpr long long kMaxDescriptionSize = 64 * 1024;
inline constexpr long long kMaxProgramSize = 512LL * 1024 * 1024;

// "Updates/" in the program home, with a trailing separator.
std::string UpdateFolder(const std::string& programHome);
// Creates the folder (one level) when it is missing; false with `error` set otherwise.
bool EnsureUpdateFolder(const std::string& folder, std::string& error);
// The desktop program beside the running executable (olmar and olmar-cli lie in one folder).
std::string DefaultUpdateTarget();

// A program installed from a package is updated by the system's package manager:
// the updater leaves its files alone and says so.
inline constexpr const char* kPackageUpdateText =
    "Программа установлена из пакета: новые версии устанавливаются вместе с обновлением пакета "
    "средствами системы, загрузка обновления здесь не выполняется.";
// True when `target` belongs to a package install: the program file or its folder is
// not writable, or the folder is an installed layout (the package manager owns the
// file even where the user could write it, as root can in /usr/bin).
bool UpdatesComeWithPackage(const std::string& target);

// True for an address with the scheme http or https (case-insensitive) and a host.
bool IsAllowedAddress(const std::string& address);
// The schemes a redirect of `address` may lead to: from https only https.
const char* RedirectProtocols(const std::string& address);

// What the server's description file offers. A file without section Version counts
// as version 0. Only a signed description (FileSize, FileSha256 and FileSignature,
// the publisher's signature over the three with FileVersion) leads to a download; an
// unsigned one may still tell that a newer version exists.
struct TUpdateDescription {
    bool HasSection = false;
    std::int32_t FileVersion = 0;
    std::string FileHost;
    std::string FileName;
    std::string FileSha256;  // lower-case hex, empty when absent
    long long FileSize = -1;  // -1 when absent or not a size
    std::string FileSignature;  // base64, empty when absent
    bool HasSignatureLines() const { return !FileSignature.empty() && FileSize >= 0 && !FileSha256.empty(); }
    // The program file's address: the host part immediately followed by the name.
    std::string FileAddress() const { return FileHost + FileName; }
};
TUpdateDescription ReadUpdateDescription(const std::string& path);

enum class TDownloadStatus { Complete, Stopped, Failed };

struct TDownloadOptions {
    long long MaxSize = kMaxProgramSize;
    // A web page (text/html) in place of the file is an error page, never the file.
    bool RejectHtml = true;
    long MaxRedirects = 5;
    long ConnectTimeoutSec = 30;
    // A transfer that delivers nothing for this long counts as broken.
    long StallTimeoutSec = 60;
};

struct TDownloadResult {
    TDownloadStatus Status = TDownloadStatus::Failed;
    std::string ErrorText;       // Russian, for the user
    long HttpStatus = 0;         // of the final response
    long long ResumedFrom = 0;   // the offset the transfer continued from
    long long Size = 0;          // size of the destination file afterwards
    long long Announced = -1;    // whole length the server announced, -1 when it did not
    bool Ok() const { return Status == TDownloadStatus::Complete; }
};

// Downloads `address` into `destination`, continuing a file already there from its
// size (Range). A resume answered with the whole file, with a range that does not
// start at the file's size, or refused (416) discards the partial file and starts
// over. A stopped or cut transfer keeps what arrived, so the next call resumes; a
// failure is never reported as complete, and a complete file has the announced length.
TDownloadResult DownloadFile(const std::string& address, const std::string& destination, JobContext& job,
                             const TDownloadOptions& options = {});

// SHA-256 of a file in lower-case hex; empty when it cannot be read.
std::string FileSha256(const std::string& path);

// ---- check and download of a build

struct TCheckResult {
    TDownloadStatus Status = TDownloadStatus::Failed;
    std::string ErrorText;
    TUpdateDescription Description;
    bool Newer = false;  // only a strictly greater version is offered
    bool Ok() const { return Status == TDownloadStatus::Complete; }
};
// Fetches the description from `updatePath` into Version.ini of `updateFolder`
// (deleted first) and compares its version with `programVersion`.
TCheckResult CheckForUpdate(const std::string& updatePath, const std::string& updateFolder,
                            std::int32_t programVersion, JobContext& job);

// The record of a verified build waiting to be installed.
struct TPendingUpdate {
    std::string Target;      // absolute path of the program file to replace
    long long Size = 0;
    std::string Sha256;
    std::int32_t Version = 0;
    std::string Signature;   // the publisher's, checked again at the install
};

// What a build must satisfy to be downloaded and installed: a signature by one of
// Keys, and a version above ProgramVersion (no rollback to an older signed build).
struct TUpdateTrust {
    std::int32_t ProgramVersion = 0;
    std::vector<std::string> Keys;
};
// The running program's version and the keys it trusts (TrustedUpdateKeys).
TUpdateTrust ProgramTrust(std::int32_t programVersion);
// The version an install compares with before the configuration is loaded: the
// higher of the build's own and the MajorVersion of the ini at `iniPath`.
std::int32_t InstalledProgramVersion(const std::string& iniPath, std::int32_t buildVersion);

struct TUpdateResult {
    TDownloadStatus Status = TDownloadStatus::Failed;
    std::string ErrorText;
    TPendingUpdate Pending;
    long long ResumedFrom = 0;
    bool Ok() const { return Status == TDownloadStatus::Complete; }
};
// Downloads the offered build into Olmar32.exe of `updateFolder` (resuming a file
// left by a stopped download), verifies it (the signature of the description by a
// trusted key, a version above the running one, then the file's size and SHA-256
// against the signed ones; a Linux program in every case) and records it as pending
// for `target`. Nothing is fetched for a description whose signature does not hold;
// a file that fails verification is deleted, never recorded. A target that
// UpdatesComeWithPackage is refused before anything is fetched.
TUpdateResult DownloadUpdate(const TUpdateDescription& description, const std::string& updateFolder,
                             const std::string& target, JobContext& job, const TUpdateTrust& trust);

// The pending record of `updateFolder`, if there is one.
bool ReadPendingUpdate(const std::string& updateFolder, TPendingUpdate& pending);

enum class TInstallStatus { Nothing, Installed, Failed };
struct TInstallResult {
    TInstallStatus Status = TInstallStatus::Nothing;
    std::string Text;    // Russian, for the user
    std::string Target;  // the replaced program file
};
// The install step of the start: checks a pending build again (signature, version,
// size, SHA-256, a Linux program; the signature once more right before the rename), copies the old program to <target>.bak and moves the new one into
// place with one rename. A build that fails the check is deleted with its record; a
// failure to write leaves the record for the next start. The old program is never
// touched until the new one is complete beside it.
TInstallResult InstallPendingUpdate(const std::string& updateFolder, const TUpdateTrust& trust);

}  // namespace update
