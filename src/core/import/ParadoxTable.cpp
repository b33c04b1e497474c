/*
 * Reads a Paradox table in a forked child process and hands its records to the parent one by one.
 * TParadoxTable::Open makes a pipe and forks; the child runs RunReader, which checks the header
 * with CheckHeader, opens the table through TPxReader and sends a header message (record count,
 * blob flag, field descriptions), then one message per record in order. The parent takes the
 * header in Open and each record in Read, which must be called with record numbers 0, 1, 2 and so
 * on. A broken, oversized or late message, or a child that dies, stops the child and ends reading
 * for good.
 */
#include "import/ParadoxTable.h"

#include "shell/SystemError.h"
#include "shell/Text.h"

// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values, which
// the C library does not accept.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Little-endian, as the header's fields are stored: bytes 0x34 0x12 give 0x1234.
unsigned U16(const unsigned char* p) { return p[0] | (p[1] << 8u); }
unsigned long U32(const unsigned char* p) {
    return static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8u) |
           (static_cast<unsigned long>(p[2]) << 16u) | (static_cast<unsigned long>(p[3]) << 24u);
}

// Checks the fixed part of the header against the file before pxlib sees it: pxlib
// believes the header and never returns from a file shorter than it says.
bool CheckHeader(const std::string& path, std::string& error) {
    // A file whose size cannot be taken is refused before anything is read.
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        error = "файл не читается";
        return false;
    }
    unsigned char h[0x58];
    std::ifstream in(path, std::ios::binary);
    // The size check comes first, so a file shorter than 0x58 bytes is never read past its end.
    if (size < sizeof h || !in.read(reinterpret_cast<char*>(h), sizeof h)) {
        error = "файл обрезан: нет заголовка таблицы";
        return false;
    }
    const unsigned recordSize = U16(h + 0x00), headerSize = U16(h + 0x02), fileType = h[0x04], blockKb = h[0x05];
    const unsigned long records = U32(h + 0x06);
    const unsigned fileBlocks = U16(h + 0x0C), firstBlock = U16(h + 0x0E), lastBlock = U16(h + 0x10);
    const unsigned fields = U16(h + 0x21);
    // Only these block sizes in KB are accepted; any other byte is taken as a file that is not a
    // table.
    const bool knownBlock = blockKb == 1 || blockKb == 2 || blockKb == 3 || blockKb == 4 || blockKb == 8 ||
                            blockKb == 16 || blockKb == 32;
    if ((fileType != pxfFileTypIndexDB && fileType != pxfFileTypNonIndexDB) || !knownBlock || recordSize == 0 ||
        headerSize < sizeof h || fields == 0 || fields > 255) {
        error = "файл не является таблицей Paradox или поврежден";
        return false;
    }
    const unsigned long long blockSize = blockKb * 1024ull;
    // Each block's records get blockSize - 6 bytes. With blockKb 2 a block is 2048 bytes and holds
    // up to 2042 bytes of records, so a record longer than that is refused.
    if (recordSize > blockSize - 6 || firstBlock > fileBlocks || lastBlock > fileBlocks) {
        error = "заголовок таблицы поврежден";
        return false;
    }
    // The computation is done in unsigned long long, so no overflow occurs. For example,
    // headerSize 2048 with 10 blocks of 2048 bytes needs 22528 bytes; a 20000-byte file is
    // reported as cut.
    if (headerSize + fileBlocks * blockSize > size) {
        error = "файл обрезан: " + std::to_string(size) + " байт вместо " + std::to_string(headerSize + fileBlocks * blockSize);
        return false;
    }
    // With 2048-byte blocks and 100-byte records, each block holds 2042 / 100 = 20 records, so 10
    // blocks allow at most 200 records.
    if (records > fileBlocks * ((blockSize - 6) / recordSize)) {
        error = "заголовок таблицы поврежден: записей больше, чем помещается в файле";
        return false;
    }
    return true;
}

// Days from 1.1.0001 (Paradox's day 1) to the program's day 0, 30.12.1899.
long ParadoxDayOfEpoch() {
    // The value is computed once, on the first call, and shared by every later date and timestamp
    // conversion.
    static const long day = PX_GregorianToSdn(1899, 12, 30) - 1721425;
    return day;
}

// Paradox stores an empty field as all zero bytes; the readers below use this to leave such a
// field as a default cell.
bool AllZero(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace


// Finds a file by name in any mix of letter case, since the folder may come from a
// case-insensitive file system. A name with a slash is split at its last slash, and the part
// before it is looked up as a directory the same way: "Params/ParamValues5" with ".db" matches
// PARAMS/paramvalues5.DB. When several names differ only in case, the first one the directory
// lists wins. A missing or unreadable directory gives nullopt, because the iterator reports its
// error through ec and yields nothing.
std::optional<std::string> FindTableFile(const std::string& folder, const std::string& name, const std::string& extension) {
    fs::path dir = folder;
    std::string base = name;
    if (const auto slash = name.rfind('/'); slash != std::string::npos) {
        // The subfolder ("Params") may be spelt in any case too.
        const auto sub = FindTableFile(folder, name.substr(0, slash), "");
        if (!sub) return std::nullopt;
        dir = *sub;
        base = name.substr(slash + 1);
    }
    const std::string wanted = Lower(base + extension);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (Lower(entry.path().filename().string()) == wanted) return entry.path().string();
    return std::nullopt;
}

namespace {

// pxlib's error handler. It keeps only the latest message in the string passed as user data, so
// Read clears that string before each record.
void OnPxError(pxdoc_t*, int, const char* msg, void* data) {
    if (data && msg) static_cast<std::string*>(data)->assign(msg);
}

// Owns the pxlib document and, for an in-memory table, the buffer and the FILE that fmemopen reads
// from it. The destructor closes the document before the FILE, and Bytes, a member, is freed only
// after the destructor's body, so the stream never outlives its buffer.
struct TPxDoc {
    pxdoc_t* Doc = nullptr;
    std::string LastError;
    // The table in memory: pxlib seeks and reads for every record, two system calls a
    // record on a file.
    std::vector<char> Bytes;
    FILE* Memory = nullptr;
    TPxDoc() = default;
    TPxDoc(const TPxDoc&) = delete;
    TPxDoc& operator=(const TPxDoc&) = delete;
    ~TPxDoc() {
        if (Doc) {
            PX_close(Doc);
            PX_delete(Doc);
        }
        if (Memory) std::fclose(Memory);
    }
};

// Reads a table in the process it runs in: the child's side of TParadoxTable.
class TPxReader {
public:
    // The fields are public because RunReader sends them to the parent as they stand.
    static std::unique_ptr<TPxReader> Open(const std::string& path, std::string& error);
    bool Read(long recno, std::vector<TPxCell>& cells, std::string& error);

    std::vector<TPxField> fields_;
    std::vector<char> record_;
    long records_ = 0;
    bool hasBlob_ = false;

private:
    TPxDoc doc_;
};

// Returns nullptr with a reason in `error` on any failure; otherwise fields_, record_, records_
// and hasBlob_ are filled in and ready for Read.
std::unique_ptr<TPxReader> TPxReader::Open(const std::string& path, std::string& error) {
    // PX_boot is run once per process, by the initialisation of a function-local static.
    static const bool booted = (PX_boot(), true);
    (void)booted;
    // The header is checked before pxlib ever opens the file.
    if (!CheckHeader(path, error)) return nullptr;
    std::unique_ptr<TPxReader> t(new TPxReader);
    // The handler receives &LastError as its data, so pxlib's messages end up in doc_.LastError.
    t->doc_.Doc = PX_new3(OnPxError, nullptr, nullptr, nullptr, &t->doc_.LastError);
    if (!t->doc_.Doc) {
        error = "нет памяти для чтения таблицы";
        return nullptr;
    }
    // Warnings (a record count that differs from the header) go through the handler,
    // never onto the terminal.
    PX_set_parameter(t->doc_.Doc, "warning", "false");
    // Tables up to this size are read from memory, larger ones from their file.
    constexpr std::uintmax_t kInMemory = 256u << 20u;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    int opened = -1;
    // If the file cannot be read or fmemopen fails, opened stays -1 and the table is reported as
    // not opening. An empty file or one over 256 MB goes to PX_open_file instead.
    if (!ec && size > 0 && size <= kInMemory) {
        t->doc_.Bytes.resize(static_cast<std::size_t>(size));
        std::ifstream in(path, std::ios::binary);
        if (in.read(t->doc_.Bytes.data(), static_cast<std::streamsize>(size)))
            t->doc_.Memory = fmemopen(t->doc_.Bytes.data(), t->doc_.Bytes.size(), "rb");
        if (t->doc_.Memory) opened = PX_open_fp(t->doc_.Doc, t->doc_.Memory);
    } else {
        opened = PX_open_file(t->doc_.Doc, path.c_str());
    }
    if (opened < 0) {
        error = "таблица не открывается (" + t->doc_.LastError + ")";
        // pxlib has already freed parts of the document on its way out, and frees
        // them again in PX_delete: the document is left to the child's exit.
        t->doc_.Doc = nullptr;
        return nullptr;
    }
    // Each field is recorded before its length is checked, but the whole reader is dropped on a
    // bad length, so no partial description escapes.
    const int count = PX_get_num_fields(t->doc_.Doc);
    pxfield_t* fields = PX_get_fields(t->doc_.Doc);
    int total = 0;
    for (int i = 0; i < count && fields; ++i) {
        t->fields_.push_back({fields[i].px_fname ? fields[i].px_fname : "", fields[i].px_ftype, fields[i].px_flen});
        if (fields[i].px_flen <= 0) {
            error = "поле таблицы неверной длины";
            return nullptr;
        }
        total += fields[i].px_flen;
        if (fields[i].px_ftype == pxfBLOb || fields[i].px_ftype == pxfMemoBLOb || fields[i].px_ftype == pxfFmtMemoBLOb ||
            fields[i].px_ftype == pxfGraphic || fields[i].px_ftype == pxfOLE)
            t->hasBlob_ = true;
    }
    const int recordSize = PX_get_recordsize(t->doc_.Doc);
    // The field lengths must fit within the record, because Read walks the record buffer by these
    // lengths.
    if (count <= 0 || recordSize <= 0 || total > recordSize) {
        error = "описание полей таблицы повреждено";
        return nullptr;
    }
    t->record_.assign(static_cast<std::size_t>(recordSize), 0);
    // A negative count from pxlib is taken as no records.
    t->records_ = std::max(0, PX_get_num_records(t->doc_.Doc));
    return t;
}

// Decodes one record into one cell per field. Empty fields stay default cells; a field that cannot
// be decoded becomes an Unreadable cell with its reason, while the record itself still counts as
// read. Only a record pxlib cannot fetch makes Read return false.
bool TPxReader::Read(long recno, std::vector<TPxCell>& cells, std::string& error) {
    pxdoc_t* d = doc_.Doc;
    // The message is cleared first, so any message reported below comes from this record alone.
    doc_.LastError.clear();
    if (recno < 0 || recno >= records_ || !PX_get_record(d, static_cast<int>(recno), record_.data())) {
        error = "запись " + std::to_string(recno + 1) + " не читается" +
                (doc_.LastError.empty() ? std::string() : " (" + doc_.LastError + ")");
        return false;
    }
    cells.assign(fields_.size(), TPxCell{});
    char* p = record_.data();
    // p moves past each field in the increment, which also runs after a continue and after the
    // unreadable label. A bad field therefore never shifts the fields after it.
    for (std::size_t i = 0; i < fields_.size(); p += fields_[i].Length, ++i) {
        const TPxField& f = fields_[i];
        TPxCell& c = cells[i];
        const int n = f.Length;
        switch (f.Type) {
        // Text runs up to the first zero byte or the full field length. An empty text stays a
        // default cell rather than an empty Text cell.
        case pxfAlpha: {
            // Raw bytes: the tables are CP1251 whatever code page their header names.
            const char* end = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(n)));
            std::string raw(static_cast<const char*>(p), end ? end : p + n);
            if (raw.empty()) break;
            c.Type = TPxCell::Kind::Text;
            c.Text = text::AnsiToUtf8(raw);
            break;
        }
        case pxfShort:
        case pxfLong:
        case pxfAutoInc:
        case pxfLogical: {
            // An empty field is all zero bytes; pxlib would read it as -2^31.
            if (AllZero(p, n)) break;
            long v = 0;
            if (f.Type == pxfShort) {
                short s = 0;
                if (PX_get_data_short(d, p, n, &s) < 0) goto unreadable;
                v = s;
            } else if (f.Type == pxfLogical) {
                char b = 0;
                if (PX_get_data_byte(d, p, n, &b) < 0) goto unreadable;
                v = b;
            } else if (PX_get_data_long(d, p, n, &v) < 0) {
                goto unreadable;
            }
            c.Type = TPxCell::Kind::Integer;
            c.Integer = v;
            break;
        }
        case pxfDate:
        case pxfTime: {
            if (AllZero(p, n)) break;
            long v = 0;
            if (PX_get_data_long(d, p, n, &v) < 0) goto unreadable;
            if (f.Type == pxfDate) {
                c.Type = TPxCell::Kind::Date;
                // Dates become days from the program's day 0. A value equal to ParadoxDayOfEpoch()
                // gives 0.0, and one day later gives 1.0.
                c.Real = static_cast<double>(v - ParadoxDayOfEpoch());
            } else {
                // A time is milliseconds since midnight, so it must stay below one day: 43200000
                // gives 0.5.
                if (v < 0 || v >= 86400000L) goto unreadable;
                c.Type = TPxCell::Kind::Time;
                c.Real = static_cast<double>(v) / 86400000.0;
            }
            break;
        }
        case pxfTimestamp:
        case pxfNumber:
        case pxfCurrency: {
            if (AllZero(p, n)) break;
            double v = 0;
            if (PX_get_data_double(d, p, n, &v) < 0) goto unreadable;
            if (f.Type == pxfTimestamp) {
                c.Type = TPxCell::Kind::Timestamp;
                // A timestamp is milliseconds counted from Paradox's day 1. Dividing by 86400000
                // gives days, and subtracting the epoch day shifts them onto the program's day 0.
                c.Real = v / 86400000.0 - static_cast<double>(ParadoxDayOfEpoch());
            } else {
                c.Type = TPxCell::Kind::Real;
                c.Real = v;
            }
            break;
        }
        case pxfBLOb:
        case pxfMemoBLOb:
        case pxfFmtMemoBLOb:
        case pxfBytes: {
            // Bytes fields are copied raw, with their full length and any zero bytes they hold.
            if (f.Type == pxfBytes) {
                c.Type = TPxCell::Kind::Blob;
                c.Blob.assign(p, p + n);
                break;
            }
            // The leader holds the value when it fits; no blob file is ever set, so a
            // longer one is refused by pxlib and reported with its size.
            int mod = 0, size = 0;
            char* value = nullptr;
            // rc 0 means the blob is empty, and the cell stays default.
            const int rc = PX_get_data_blob(d, p, n, &mod, &size, &value);
            if (rc == 0) break;
            if (rc < 0 || !value) {
                c.Type = TPxCell::Kind::Unreadable;
                // Per this check, a leader of n bytes holds at most n - 10 bytes of value. A
                // larger size means the value sits in the .mb file, which is never opened here.
                c.Text = size > n - 10 ? "значение длиной " + std::to_string(size) + " байт хранится в файле .mb"
                                       : "значение не читается";
                break;
            }
            c.Type = TPxCell::Kind::Blob;
            // Only a size between 1 and the field length is copied, so a size pxlib reports beyond
            // the leader is never read.
            if (size > 0 && size <= n) c.Blob.assign(value, value + size);
            // The value is freed through the document's own allocator, the one that gave it out.
            d->free(d, value);
            // Memo types become CP1251-converted text; a plain BLOb stays bytes.
            if (f.Type != pxfBLOb) {
                c.Type = TPxCell::Kind::Text;
                c.Text = text::AnsiToUtf8(std::string(c.Blob.begin(), c.Blob.end()));
                c.Blob.clear();
            }
            break;
        }
        default:
            c.Type = TPxCell::Kind::Unreadable;
            c.Text = "поле " + f.Name + " неизвестного типа";
            break;
        }
        // Skips the unreadable label, which is reached only through goto.
        continue;
    unreadable:
        c.Type = TPxCell::Kind::Unreadable;
        c.Text = "поле " + f.Name + " не читается";
    }
    return true;
}

}  // namespace

// The reading child and what it sends back. Messages: a type byte, a 32-bit length,
// the payload; nothing in them is trusted for a size beyond the message itself.
namespace {

// The limit is process-wide. It bounds each single wait for data from the child, not the whole
// reading of a table.
int silenceLimitMs = 30000;

// Message kinds. E means the table could not be opened, H carries the field description, R carries
// one record, and B means a record failed and reading stops.
enum : std::uint8_t { kMsgError = 'E', kMsgHeader = 'H', kMsgRecord = 'R', kMsgBadRecord = 'B' };
// Any message claiming a larger payload is refused before memory is allocated for it.
constexpr std::uint32_t kMaxMessage = 16u << 20;

// Builds one message payload in little-endian order. Strings and byte runs carry a 32-bit length
// prefix, matching what TIn reads.
class TOut {
public:
    void U8(std::uint8_t v) { b_.push_back(v); }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void I64(std::int64_t v) {
        const auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) b_.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    void F64(double v) {
        std::uint64_t u = 0;
        std::memcpy(&u, &v, sizeof u);
        I64(static_cast<std::int64_t>(u));
    }
    void Bytes(const void* p, std::size_t n) {
        U32(static_cast<std::uint32_t>(n));
        const auto* c = static_cast<const std::uint8_t*>(p);
        b_.insert(b_.end(), c, c + n);
    }
    void Str(const std::string& s) { Bytes(s.data(), s.size()); }
    // Sends the message; false when the parent is gone.
    bool Send(int fd, std::uint8_t type) const {
        std::uint8_t head[5] = {type};
        const auto n = static_cast<std::uint32_t>(b_.size());
        for (int i = 0; i < 4; ++i) head[1 + i] = static_cast<std::uint8_t>(n >> (8 * i));
        return WriteAll(fd, head, sizeof head) && WriteAll(fd, b_.data(), b_.size());
    }

private:
    // Writes until everything has gone, retrying on EINTR and after partial writes. A zero-byte
    // write or any other error means the pipe is unusable.
    static bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }
    std::vector<std::uint8_t> b_;
};

// Reads a received payload in the order TOut wrote it. Every read checks the remaining length
// first and leaves the output unusable on failure, so a short or lying payload cannot make it read
// past the buffer.
class TIn {
public:
    explicit TIn(const std::vector<std::uint8_t>& b) : b_(b) {}
    bool U8(std::uint8_t& v) {
        if (!Has(1)) return false;
        v = b_[at_++];
        return true;
    }
    bool U32(std::uint32_t& v) {
        if (!Has(4)) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b_[at_++]) << (8 * i);
        return true;
    }
    bool I64(std::int64_t& v) {
        if (!Has(8)) return false;
        std::uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(b_[at_++]) << (8 * i);
        v = static_cast<std::int64_t>(u);
        return true;
    }
    bool F64(double& v) {
        std::int64_t u = 0;
        if (!I64(u)) return false;
        std::memcpy(&v, &u, sizeof v);
        return true;
    }
    bool Str(std::string& s) {
        std::uint32_t n = 0;
        if (!U32(n) || !Has(n)) return false;
        s.assign(reinterpret_cast<const char*>(b_.data() + at_), n);
        at_ += n;
        return true;
    }
    bool Bytes(std::vector<std::uint8_t>& v) {
        std::uint32_t n = 0;
        if (!U32(n) || !Has(n)) return false;
        v.assign(b_.begin() + static_cast<std::ptrdiff_t>(at_), b_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return true;
    }
    // Open and Read require AtEnd, so a payload with bytes left over is treated as damaged.
    bool AtEnd() const { return at_ == b_.size(); }

private:
    // at_ never exceeds the buffer size, so this subtraction cannot wrap around.
    bool Has(std::size_t n) const { return n <= b_.size() - at_; }
    // The payload is held by reference; the vector must outlive this reader, as the callers'
    // locals do.
    const std::vector<std::uint8_t>& b_;
    std::size_t at_ = 0;
};

// The child: opens the table, sends its description, then its records in order, and
// ends without running the parent's exit handlers (they are the parent's to run).
[[noreturn]] void RunReader(const std::string& path, int fd) {
    // A fault in pxlib ends the child by its signal, which the parent reports; the
    // handlers a sanitizer or a crash reporter set up in the parent are not the
    // child's to run.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, SIG_DFL);
    // pxlib prints some complaints in English on its own, whatever its warning
    // setting; what the user sees is the parent's report.
    if (const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC); devnull >= 0) ::dup2(devnull, STDERR_FILENO);
    // Every exit below is _exit(0). The parent tells outcomes apart by the message it received, or
    // by the signal when none arrived.
    std::string error;
    auto reader = TPxReader::Open(path, error);
    if (!reader) {
        TOut out;
        out.Str(error);
        (void)out.Send(fd, kMsgError);
        ::_exit(0);
    }
    // Header layout: records as I64, the blob flag as U8, the field count as U32, then name, type
    // and length for each field. Open checks it in exactly this order.
    TOut head;
    head.I64(reader->records_);
    head.U8(reader->hasBlob_ ? 1 : 0);
    head.U32(static_cast<std::uint32_t>(reader->fields_.size()));
    for (const auto& f : reader->fields_) {
        head.Str(f.Name);
        head.I64(f.Type);
        head.I64(f.Length);
    }
    // A failed send means the parent has stopped reading, so the child quits.
    if (!head.Send(fd, kMsgHeader)) ::_exit(0);
    std::vector<TPxCell> cells;
    // After a bad record the child sends B and exits. Records after it are never sent, and the
    // parent's Read stops there too.
    for (long r = 0; r < reader->records_; ++r) {
        TOut out;
        if (!reader->Read(r, cells, error)) {
            out.Str(error);
            (void)out.Send(fd, kMsgBadRecord);
            ::_exit(0);
        }
        // Every cell sends all five parts, whatever its kind, so the parent decodes each cell the
        // same way.
        out.U32(static_cast<std::uint32_t>(cells.size()));
        for (const auto& c : cells) {
            out.U8(static_cast<std::uint8_t>(c.Type));
            out.I64(c.Integer);
            out.F64(c.Real);
            out.Str(c.Text);
            out.Bytes(c.Blob.data(), c.Blob.size());
        }
        if (!out.Send(fd, kMsgRecord)) ::_exit(0);
    }
    ::_exit(0);
}

}  // namespace

// The parent's end of the child. Next is the only record number Read accepts next. Finished is set
// after any failure, after which every Read is refused.
struct TParadoxTable::TChild {
    pid_t Pid = -1;
    int Fd = -1;
    long Next = 0;
    bool Finished = false;

    TChild() = default;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    // The descriptor is closed first, then the child is killed and reaped, so no zombie process is
    // left behind.
    ~TChild() {
        if (Fd >= 0) ::close(Fd);
        Stop();
    }
    // SIGKILL ends a child even when it is stuck inside pxlib. waitpid then reaps it, and Pid -1
    // keeps the kill and wait from being repeated.
    void Stop() {
        if (Pid <= 0) return;
        ::kill(Pid, SIGKILL);
        while (::waitpid(Pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        Pid = -1;
    }
    // Why the child's pipe closed before its message ended.
    std::string WhyEnded() {
        int status = 0;
        pid_t got;
        while ((got = ::waitpid(Pid, &status, 0)) < 0 && errno == EINTR) {
        }
        Pid = -1;
        if (got > 0 && WIFSIGNALED(status))
            return "таблица повреждена: чтение прервано (сигнал " + std::to_string(WTERMSIG(status)) + ")";
        return "таблица повреждена: чтение прервано";
    }
    // The silence limit applies afresh to each wait. A child that sends nothing for that long is
    // killed and the read fails. End of file, or a read error, asks WhyEnded for the reason.
    bool ReadExact(std::uint8_t* p, std::size_t n, std::string& error) {
        while (n > 0) {
            pollfd pfd{Fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, silenceLimitMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                Stop();
                error = "таблица не читается: чтение не закончилось за " + std::to_string((silenceLimitMs + 999) / 1000) + " с";
                return false;
            }
            const ssize_t got = ::read(Fd, p, n);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                error = WhyEnded();
                return false;
            }
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    // The length is checked before the payload is resized, so a corrupt head cannot force a huge
    // allocation.
    bool Receive(std::uint8_t& type, std::vector<std::uint8_t>& payload, std::string& error) {
        std::uint8_t head[5];
        if (!ReadExact(head, sizeof head, error)) return false;
        type = head[0];
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(head[1 + i]) << (8 * i);
        if (n > kMaxMessage) {
            Stop();
            error = "таблица повреждена: запись длиннее " + std::to_string(kMaxMessage >> 20) + " МБ";
            return false;
        }
        payload.resize(n);
        return ReadExact(payload.data(), n, error);
    }
};

// Returns the table with its description and the child still running, ready for Read from record
// 0. On any failure it returns nullptr with a reason, and the destroyed TChild kills and reaps the
// child.
std::unique_ptr<TParadoxTable> TParadoxTable::Open(const std::string& path, std::string& error) {
    int fds[2];
    // O_CLOEXEC keeps both ends of the pipe from passing into any program this process later
    // executes.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = "чтение таблицы не начато: " + syserr::Text(errno);
        return nullptr;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = "чтение таблицы не начато: " + syserr::Text(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return nullptr;
    }
    // The child keeps only the write end. RunReader never returns, so the child never runs the
    // parent's code below.
    if (pid == 0) {
        ::close(fds[0]);
        RunReader(path, fds[1]);
    }
    ::close(fds[1]);
    std::unique_ptr<TParadoxTable> t(new TParadoxTable);
    t->child_ = std::make_unique<TChild>();
    t->child_->Pid = pid;
    t->child_->Fd = fds[0];
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
    if (!t->child_->Receive(type, payload, error)) return nullptr;
    TIn in(payload);
    // An E message with an empty or unreadable text still gives a reason.
    if (type == kMsgError) {
        if (!in.Str(error) || error.empty()) error = "таблица не открывается";
        return nullptr;
    }
    std::int64_t records = 0;
    std::uint8_t blob = 0;
    std::uint32_t count = 0;
    // The counts and field sizes are checked against the same bounds the child's side enforces, so
    // a damaged header cannot pass with impossible values.
    bool ok = type == kMsgHeader && in.I64(records) && in.U8(blob) && in.U32(count) && records >= 0 && count > 0 && count <= 255;
    for (std::uint32_t i = 0; ok && i < count; ++i) {
        TPxField f;
        std::int64_t ftype = 0, length = 0;
        ok = in.Str(f.Name) && in.I64(ftype) && in.I64(length) && ftype >= 0 && ftype <= 255 && length > 0 && length <= 65535;
        f.Type = static_cast<int>(ftype);
        f.Length = static_cast<int>(length);
        t->fields_.push_back(std::move(f));
    }
    // A field appended before ok turned false is discarded along with the table.
    if (!ok || !in.AtEnd()) {
        error = "таблица повреждена: описание полей не прочитано";
        return nullptr;
    }
    t->records_ = static_cast<long>(records);
    t->hasBlob_ = blob != 0;
    return t;
}

// Defined here, where TChild is a complete type, so the unique_ptr that holds it can destroy it.
TParadoxTable::~TParadoxTable() = default;

// Process-wide: it changes the limit for every table, including ones already open.
void TParadoxTable::SetSilenceLimit(int ms) { silenceLimitMs = ms; }

// Case-insensitive, like FindTableFile. It returns the first matching field, or -1 when none
// matches.
int TParadoxTable::FieldIndex(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (Lower(fields_[i].Name) == wanted) return static_cast<int>(i);
    return -1;
}

// Records come off the pipe in order and cannot be skipped or reread, so only recno == Next is
// accepted. For example, reading record 5 right after record 3 is refused.
bool TParadoxTable::Read(long recno, std::vector<TPxCell>& cells, std::string& error) {
    TChild& c = *child_;
    if (c.Finished || recno != c.Next || recno < 0 || recno >= records_) {
        error = "запись " + std::to_string(recno + 1) + " не читается";
        return false;
    }
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
    if (!c.Receive(type, payload, error)) {
        c.Finished = true;
        return false;
    }
    TIn in(payload);
    // The child has already exited after sending B, so the next Read is refused by Finished.
    if (type == kMsgBadRecord) {
        c.Finished = true;
        if (!in.Str(error) || error.empty()) error = "запись " + std::to_string(recno + 1) + " не читается";
        return false;
    }
    std::uint32_t count = 0;
    // The cell count must equal the field count from the header. Otherwise cells are left empty
    // and the record is refused.
    bool ok = type == kMsgRecord && in.U32(count) && count == fields_.size();
    cells.assign(ok ? count : 0, TPxCell{});
    for (std::uint32_t i = 0; ok && i < count; ++i) {
        TPxCell& cell = cells[i];
        std::uint8_t kind = 0;
        // Kinds above Unreadable are refused, so no out-of-range value is cast into the enum.
        ok = in.U8(kind) && kind <= static_cast<std::uint8_t>(TPxCell::Kind::Unreadable) && in.I64(cell.Integer) &&
             in.F64(cell.Real) && in.Str(cell.Text) && in.Bytes(cell.Blob);
        cell.Type = static_cast<TPxCell::Kind>(kind);
    }
    // A damaged record message also kills the child, because later messages from it cannot be
    // trusted.
    if (!ok || !in.AtEnd()) {
        c.Finished = true;
        c.Stop();
        error = "запись " + std::to_string(recno + 1) + " не читается: ответ чтения поврежден";
        return false;
    }
    // Next advances only after a record has been decoded in full.
    ++c.Next;
    return true;
}
