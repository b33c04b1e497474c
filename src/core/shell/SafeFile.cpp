#include "shell/SafeFile.h"

#include "shell/SystemError.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Folder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The rename itself reaches the disk only with its folder.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool ReplaceFileContent(const std::string& path, std::string_view content, mode_t newMode, std::string& error) {
    error.clear();
    mode_t mode = newMode & 07777;
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
    // mkostemp opens with O_CREAT|O_EXCL: a link or file planted at the name makes it
    // pick another name instead of writing through it.
    std::vector<char> name(path.begin(), path.end());
    for (char c : std::string_view(".XXXXXX")) name.push_back(c);
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "не удалось создать временный файл в папке " + Folder(path) + ": " + syserr::Text(errno);
        return false;
    }
    const std::string tmp(name.data());
    auto fail = [&](const std::string& what) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        error = what + ": " + syserr::Text(err);
        return false;
    };
    // The umask never loosens what the old file had.
    if (::fchmod(fd, mode) != 0) return fail("не удалось задать права файла " + tmp);
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("не удалось записать файл " + tmp);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("не удалось записать файл " + tmp);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        error = "не удалось записать файл " + tmp + ": " + syserr::Text(err);
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        error = "не удалось заменить файл " + path + ": " + syserr::Text(err);
        return false;
    }
    SyncFolder(Folder(path));
    return true;
}

bool MakeFolders(const std::string& path, mode_t mode, std::string& error) {
    error.clear();
    if (path.empty()) return true;
    // Each level from the top, so that every folder made here gets `mode`.
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        const std::string level = path.substr(0, at);
        if (level.empty() || level == "/") continue;
        struct stat st {};
        if (::stat(level.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            error = "Не удалось создать папку " + level + ": " + syserr::Text(ENOTDIR);
            return false;
        }
        if (::mkdir(level.c_str(), mode) != 0) {
            if (errno == EEXIST) continue;  // made by someone else meanwhile: theirs
            error = "Не удалось создать папку " + level + ": " + syserr::Text(errno);
            return false;
        }
        // mkdir never gives more than `mode`; a stricter umask took bits off, which
        // are put back so that the folder is exactly as asked.
        ::chmod(level.c_str(), mode);
    }
    return true;
}
