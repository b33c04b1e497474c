#pragma once
// Helpers of the fuzz targets: seeds written by the program's own writers
// (`fuzz_x --make-seeds DIR` writes them and exits), and files in memory for the
// readers that take a path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fuzzsupport {

using Bytes = std::vector<std::uint8_t>;

inline void WriteSeed(const std::string& dir, const std::string& name, const void* data, std::size_t size) {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "cannot write seed %s/%s\n", dir.c_str(), name.c_str());
        std::exit(1);
    }
}
inline void WriteSeed(const std::string& dir, const std::string& name, const Bytes& b) {
    WriteSeed(dir, name, b.data(), b.size());
}
inline void WriteSeed(const std::string& dir, const std::string& name, const std::string& s) {
    WriteSeed(dir, name, s.data(), s.size());
}

// With the arguments "--make-seeds DIR" (first on the command line) calls `make`
// with DIR and ends the process; otherwise does nothing.
template <class Make>
void MakeSeedsIfAsked(int* argc, char*** argv, Make make) {
    if (*argc >= 3 && std::strcmp((*argv)[1], "--make-seeds") == 0) {
        make(std::string((*argv)[2]));
        std::exit(0);
    }
}

inline Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file that lives in memory only, for readers that take a path.
class MemFile {
public:
    MemFile(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("olmar-fuzz", MFD_CLOEXEC)) {
        if (fd_ < 0) std::abort();
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemFile() { close(fd_); }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

// A private folder in /dev/shm for readers that also write (a rename needs a real
// folder), removed when the process ends.
inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        // Static: the exit handler reads it after the string below is gone.
        static char tmpl[] = "/dev/shm/olmar-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) std::abort();
        // Memory is the shared machine's: the folder goes with the process.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(tmpl, ec);
        });
        return std::string(made);
    }();
    return dir;
}

}  // namespace fuzzsupport
