/*
 * Writes a whole file under a temporary name, forces it to disk, then renames it into place. On
 * every failure after the temporary was created, it removes the temporary.
 */
#include "StateFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sim {

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    // The process id in the name keeps two processes writing the same path from sharing one
    // temporary, and the temporary sits beside path.
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = write(fd, text.data() + done, text.size() - done);
        // A write interrupted by a signal is retried; a short write goes on from where it stopped.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            error = "cannot write " + tmp + ": " + std::strerror(errno);
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        error = "cannot flush " + tmp + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    // rename swaps the finished file in one step, so path holds either the old text or the new.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace sim
