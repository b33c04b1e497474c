#include "import/ParadoxTable.h"

#include "shell/Text.h"

// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

unsigned U16(const unsigned char* p) { return p[0] | (p[1] << 8u); }
unsigned long U32(const unsigned char* p) {
    return static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8u) |
           (static_cast<unsigned long>(p[2]) << 16u) | (static_cast<unsigned long>(p[3]) << 24u);
}

// Checks the fixed part of the header against the file before pxlib sees it: pxlib
// believes the header and never returns from a file shorter than it says.
bool CheckHeader(const std::string& path, std::string& error) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        error = "файл не читается";
        return false;
    }
    unsigned char h[0x58];
    std::ifstream in(path, std::ios::binary);
    if (size < sizeof h || !in.read(reinterpret_cast<char*>(h), sizeof h)) {
        error = "файл обрезан: нет заголовка таблицы";
        return false;
    }
    const unsigned recordSize = U16(h + 0x00), headerSize = U16(h + 0x02), fileType = h[0x04], blockKb = h[0x05];
    const unsigned long records = U32(h + 0x06);
    const unsigned fileBlocks = U16(h + 0x0C), firstBlock = U16(h + 0x0E), lastBlock = U16(h + 0x10);
    const unsigned fields = U16(h + 0x21);
    const bool knownBlock = blockKb == 1 || blockKb == 2 || blockKb == 3 || blockKb == 4 || blockKb == 8 ||
                            blockKb == 16 || blockKb == 32;
    if ((fileType != pxfFileTypIndexDB && fileType != pxfFileTypNonIndexDB) || !knownBlock || recordSize == 0 ||
        headerSize < sizeof h || fields == 0 || fields > 255) {
        error = "файл не является таблицей Paradox или поврежден";
        return false;
    }
    const unsigned long long blockSize = blockKb * 1024ull;
    if (recordSize > blockSize - 6 || firstBlock > fileBlocks || lastBlock > fileBlocks) {
        error = "заголовок таблицы поврежден";
        return false;
    }
    if (headerSize + fileBlocks * blockSize > size) {
        error = "файл обрезан: " + std::to_string(size) + " байт вместо " + std::to_string(headerSize + fileBlocks * blockSize);
        return false;
    }
    if (records > fileBlocks * ((blockSize - 6) / recordSize)) {
        error = "заголовок таблицы поврежден: записей больше, чем помещается в файле";
        return false;
    }
    return true;
}

// Days from 1.1.0001 (Paradox's day 1) to the program's day 0, 30.12.1899.
long ParadoxDayOfEpoch() {
    static const long day = PX_GregorianToSdn(1899, 12, 30) - 1721425;
    return day;
}

bool AllZero(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

struct TParadoxTable::TDoc {
    pxdoc_t* Doc = nullptr;
    std::string LastError;
    ~TDoc() {
        if (Doc) {
            PX_close(Doc);
            PX_delete(Doc);
        }
    }
};

namespace {
void OnPxError(pxdoc_t*, int, const char* msg, void* data) {
    if (data && msg) static_cast<std::string*>(data)->assign(msg);
}
}  // namespace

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

std::unique_ptr<TParadoxTable> TParadoxTable::Open(const std::string& path, std::string& error) {
    static const bool booted = (PX_boot(), true);
    (void)booted;
    if (!CheckHeader(path, error)) return nullptr;
    std::unique_ptr<TParadoxTable> t(new TParadoxTable);
    t->doc_ = std::make_unique<TDoc>();
    t->doc_->Doc = PX_new3(OnPxError, nullptr, nullptr, nullptr, &t->doc_->LastError);
    if (!t->doc_->Doc) {
        error = "нет памяти для чтения таблицы";
        return nullptr;
    }
    // Warnings (a record count that differs from the header) go through the handler,
    // never onto the terminal.
    PX_set_parameter(t->doc_->Doc, "warning", "false");
    if (PX_open_file(t->doc_->Doc, path.c_str()) < 0) {
        error = "таблица не открывается (" + t->doc_->LastError + ")";
        PX_delete(t->doc_->Doc);
        t->doc_->Doc = nullptr;
        return nullptr;
    }
    const int count = PX_get_num_fields(t->doc_->Doc);
    pxfield_t* fields = PX_get_fields(t->doc_->Doc);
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
    const int recordSize = PX_get_recordsize(t->doc_->Doc);
    if (count <= 0 || recordSize <= 0 || total > recordSize) {
        error = "описание полей таблицы повреждено";
        return nullptr;
    }
    t->record_.assign(static_cast<std::size_t>(recordSize), 0);
    t->records_ = std::max(0, PX_get_num_records(t->doc_->Doc));
    return t;
}

TParadoxTable::~TParadoxTable() = default;

int TParadoxTable::FieldIndex(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (Lower(fields_[i].Name) == wanted) return static_cast<int>(i);
    return -1;
}

bool TParadoxTable::Read(long recno, std::vector<TPxCell>& cells, std::string& error) {
    pxdoc_t* d = doc_->Doc;
    doc_->LastError.clear();
    if (recno < 0 || recno >= records_ || !PX_get_record(d, static_cast<int>(recno), record_.data())) {
        error = "запись " + std::to_string(recno + 1) + " не читается" +
                (doc_->LastError.empty() ? std::string() : " (" + doc_->LastError + ")");
        return false;
    }
    cells.assign(fields_.size(), TPxCell{});
    char* p = record_.data();
    for (std::size_t i = 0; i < fields_.size(); p += fields_[i].Length, ++i) {
        const TPxField& f = fields_[i];
        TPxCell& c = cells[i];
        const int n = f.Length;
        switch (f.Type) {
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
                c.Real = static_cast<double>(v - ParadoxDayOfEpoch());
            } else {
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
            if (f.Type == pxfBytes) {
                c.Type = TPxCell::Kind::Blob;
                c.Blob.assign(p, p + n);
                break;
            }
            // The leader holds the value when it fits; no blob file is ever set, so a
            // longer one is refused by pxlib and reported with its size.
            int mod = 0, size = 0;
            char* value = nullptr;
            const int rc = PX_get_data_blob(d, p, n, &mod, &size, &value);
            if (rc == 0) break;
            if (rc < 0 || !value) {
                c.Type = TPxCell::Kind::Unreadable;
                c.Text = size > n - 10 ? "значение длиной " + std::to_string(size) + " байт хранится в файле .mb"
                                       : "значение не читается";
                break;
            }
            c.Type = TPxCell::Kind::Blob;
            if (size > 0 && size <= n) c.Blob.assign(value, value + size);
            d->free(d, value);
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
        continue;
    unreadable:
        c.Type = TPxCell::Kind::Unreadable;
        c.Text = "поле " + f.Name + " не читается";
    }
    return true;
}
