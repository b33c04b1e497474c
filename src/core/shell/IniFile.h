#pragma once
// A Windows-style ini file kept as its lines, so that sections, keys and comments
// that the program does not know survive a rewrite. Keys and sections match
// case-insensitively, as the Windows profile functions do.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class TIniFile {
public:
    // How the last Reload went. A file that exists but cannot be read, or holds
    // something else than text lines, is never overwritten (Flush refuses): the
    // settings in it are the user's, whatever the program makes of them.
    enum class TStatus { Missing, Loaded, Unreadable, NotIni };

    explicit TIniFile(std::string path);

    // Re-reads the file; a missing file is an empty one. Lines that are not valid
    // UTF-8 are taken as CP1251 (files edited with old Windows editors).
    void Reload();
    TStatus Status() const { return status_; }
    // Why the file was not taken (empty when it was, or is missing).
    const std::string& StatusText() const { return statusText_; }
    // Largest file taken as a settings file.
    static constexpr std::size_t kMaxSize = 1024 * 1024;

    std::optional<std::string> Read(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // A missing key or a text that is not a decimal integer in range gives `def`.
    long long ReadInteger(const std::string& section, const std::string& key, long long def,
                          long long min = INT32_MIN_, long long max = INT32_MAX_) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;

    // Replaces the key in place, or appends it to its section (created at the end).
    void Write(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, long long value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // Writes the lines to disk through a temporary file and a rename, so a crash
    // never leaves half a file. Returns false on failure, and without writing when the
    // file on disk could not be read or is no settings file. The new file is created
    // exclusively beside the old one, keeps the old file's permissions (0600 for a
    // first one) and is synced before the rename. FlushError says why not.
    bool Flush() const;
    const std::string& FlushError() const { return flushError_; }

    bool HasSection(const std::string& section) const;
    const std::string& Path() const { return path_; }

private:
    static constexpr long long INT32_MIN_ = -2147483648LL;
    static constexpr long long INT32_MAX_ = 2147483647LL;
    std::string path_;
    std::vector<std::string> lines_;
    TStatus status_ = TStatus::Missing;
    std::string statusText_;
    mutable std::string flushError_;
};
