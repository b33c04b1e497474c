#include "shell/IniFile.h"

#include "shell/SafeFile.h"
#include "shell/SystemError.h"
#include "shell/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// "[Name]" -> Name; otherwise nullopt.
std::optional<std::string> SectionOf(const std::string& line) {
    std::string t = Trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return Trim(t.substr(1, t.size() - 2));
    return std::nullopt;
}

// "Key=Value" -> Key (trimmed); comments and other lines give nullopt.
std::optional<std::string> KeyOf(const std::string& line) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') return std::nullopt;
    auto eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    return Trim(line.substr(0, eq));
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) { Reload(); }

void TIniFile::Reload() {
    lines_.clear();
    status_ = TStatus::Missing;
    statusText_.clear();
    std::error_code ec;
    const auto type = std::filesystem::status(path_, ec).type();
    if (type == std::filesystem::file_type::not_found) return;
    if (ec || type != std::filesystem::file_type::regular) {
        status_ = TStatus::Unreadable;
        statusText_ = ec ? syserr::Text(ec) : "это не обычный файл";
        return;
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        status_ = TStatus::Unreadable;
        statusText_ = syserr::Text(errno);
        return;
    }
    // Read in pieces up to one byte past the limit: a settings file is a few hundred
    // bytes, and it is read often, so the limit is not allocated up front.
    std::string content;
    char piece[16 * 1024];
    while (content.size() <= kMaxSize) {
        const std::size_t want = std::min(sizeof piece, kMaxSize + 1 - content.size());
        in.read(piece, static_cast<std::streamsize>(want));
        content.append(piece, static_cast<std::size_t>(in.gcount()));
        if (!in) break;
    }
    if (in.bad()) {
        status_ = TStatus::Unreadable;
        statusText_ = syserr::Text(errno);
        return;
    }
    if (content.size() > kMaxSize) {
        status_ = TStatus::NotIni;
        statusText_ = "файл больше " + std::to_string(kMaxSize / 1024) + " КБ";
        return;
    }
    // Text lines only: a control character other than tab, CR, LF (and the old DOS end
    // mark) means a binary file.
    for (unsigned char c : content)
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1A) || c == 0x7F) {
            status_ = TStatus::NotIni;
            statusText_ = "в файле двоичные данные";
            return;
        }
    status_ = TStatus::Loaded;
    std::istringstream lines(content);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Every mark at the start: one left in would hide the first section until a save
        // wrote the file with one mark less and showed it.
        while (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        first = false;
        if (!text::IsValidUtf8(line)) line = text::AnsiToUtf8(line);
        lines_.push_back(line);
    }
}

std::optional<std::string> TIniFile::Read(const std::string& section, const std::string& key) const {
    bool inSection = false;
    for (const auto& line : lines_) {
        if (auto s = SectionOf(line)) { inSection = SameName(*s, section); continue; }
        if (!inSection) continue;
        if (auto k = KeyOf(line); k && SameName(*k, key)) return Trim(line.substr(line.find('=') + 1));
    }
    return std::nullopt;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    auto v = Read(section, key);
    return v ? *v : def;
}

long long TIniFile::ReadInteger(const std::string& section, const std::string& key, long long def, long long min,
                                long long max) const {
    auto v = Read(section, key);
    if (!v || v->empty()) return def;
    const std::string& s = *v;
    long long value = 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    if (*b == '+') ++b;
    auto [ptr, ec] = std::from_chars(b, e, value);
    if (ec != std::errc() || ptr != e || value < min || value > max) return def;
    return value;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::HasSection(const std::string& section) const {
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) {
        auto s = SectionOf(l);
        return s && SameName(*s, section);
    });
}

void TIniFile::Write(const std::string& section, const std::string& key, const std::string& value) {
    const std::string entry = key + "=" + value;
    bool inSection = false;
    std::optional<size_t> lastOfSection;  // index after the last key line of the section
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (auto s = SectionOf(lines_[i])) {
            inSection = SameName(*s, section);
            if (inSection) lastOfSection = i + 1;
            continue;
        }
        if (!inSection) continue;
        if (auto k = KeyOf(lines_[i])) {
            if (SameName(*k, key)) { lines_[i] = entry; return; }
            lastOfSection = i + 1;
        }
    }
    if (lastOfSection) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*lastOfSection), entry);
        return;
    }
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + section + "]");
    lines_.push_back(entry);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, long long value) {
    Write(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    Write(section, key, value ? "1" : "0");
}

bool TIniFile::Flush() const {
    flushError_.clear();
    if (status_ == TStatus::Unreadable || status_ == TStatus::NotIni) {
        flushError_ = "файл оставлен без изменений: " + statusText_;
        return false;
    }
    std::string content;
    for (const auto& l : lines_) content += l + "\n";
    // The settings may hold a database address and the last user: a new file is the
    // owner's only; an existing one keeps the permissions its owner gave it.
    return ReplaceFileContent(path_, content, 0600, flushError_);
}
