// progsim: a simulated handheld programmer ("ЛОК") on a pseudo-terminal. See --help.
//
// The device keeps named 7-byte files in a small file system with a table of
// entries, answers the desk program's commands, and can be sent on a field round:
// for every meter of its AUTOBAT file it builds the data file ("RED") from a simulated
// meter, the way it would read that meter's areas through its optical head.
#include "Faults.h"
#include "Layout.h"
#include "Line.h"
#include "Process.h"
#include "StateFile.h"
#include "Wire.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace sim;

namespace {

// Device error codes.
constexpr std::uint8_t kErrPacket = 1, kErrExists = 2, kErrFatFull = 3, kErrMemoryFull = 4, kErrNotFound = 6;

// One file of the device. Every path that adds a file gives it a 7-byte name, which Find compares
// byte for byte. Used counts Declared, not Data.size(), against --memory. A file under write grows
// in Data until it reaches Declared.
struct DeviceFile {
    std::string Name;  // 7 bytes, may be binary
    Bytes Data;
    std::uint32_t Declared = 0;  // size announced by the header
    // Set from DeviceNow when the file is created or replaced, or read back from the state file.
    // FatListing reports it in local time.
    std::time_t Stamp = 0;
};

// A meter the device meets in the field.
struct FieldMeter {
    // FieldRound picks the first meter whose ZNumber equals the first four bytes of an AUTOBAT
    // record. Version chooses its layout and service area.
    std::uint32_t ZNumber = 0;
    int Version = 0;
    std::map<std::pair<int, int>, Bytes> Written;  // (area, record) -> image written by the device
};

// Filled by ParseOptions; the values here stand for any option not given.
struct Options {
    std::uint32_t ZNumber = 100200;
    int Generation = 0;
    // Compared, when a file header arrives, with the sum of Declared sizes plus the new file's
    // size.
    std::uint32_t Memory = 1u << 20;
    int FatEntries = 64;
    std::string StatePath;
    std::string LinkPath;
    std::vector<Fault> Faults;
    std::vector<FieldMeter> Meters;
    bool FieldRoundAtStart = false;
    bool ApplyWrites = true;
    bool StdinControl = false;
    bool Log = false;
    int Baud = 0;
    std::uint64_t Seed = 1;
    bool Help = false;
};

// The device's own table of meter service areas: (area number, bytes, little-endian).
struct ServiceArea {
    int Area = 0;
    int Size = 0;
    bool Little = false;
};
// Returns the service area number, its size and its byte order for a meter version. For example,
// version 2 gives area 7 with 10 big-endian bytes. Versions not listed get Size 0, which means no
// service block.
ServiceArea ServiceOf(int v) {
    if (v == 1) return {6, 8, false};
    if (v == 2 || v == 3) return {7, 10, false};
    if (v == 22 || (v >= 33 && v <= 35)) return {5, 10, false};
    if (v == 36 || v == 37 || v == 48 || v == 49) return {6, 10, true};
    return {};
}

std::string HelpText() {
    std::string h = R"(progsim: a simulated handheld programmer (ЛОК) on a pseudo-terminal.

Prints "PORT /dev/pts/N" on standard output once the device listens; the desk program
opens that path as its serial port (115200 baud, 8N1; the pty ignores the speed).

Options:
  --znumber N          factory number the device reports (default 100200)
  --generation N       device generation 0..255 (default 0). 0 answers the factory
                       number with 4 bytes and keeps 2-byte file sizes and 19-byte
                       table entries; any other value adds the generation byte and
                       uses 4-byte sizes and 21-byte entries
  --memory BYTES       bytes of file memory (default 1048576); a file that does not
                       fit is refused with error 4
  --fat-entries N      entries of the file table (default 64); more files: error 3
  --meter ZNUMBER:VERSION
                       a meter met in the field (repeatable); its areas come from the
                       dictionary of that version code, filled like metersim fills them
  --field-round        make a field round at start (after --state is loaded)
  --no-apply-writes    the field round leaves the meters' memories as they are
  --state FILE         load the file system from FILE at start and save it there
                       after every change and at the end
  --link PATH          also make PATH a symbolic link to the pty
  --baud N             pace replies (and requests) at N baud, 10 bits per byte
  --stdin-control      read control lines from standard input (see below) and end
                       when it closes
  --seed N             seed of the probabilistic faults (default 1)
  --log                log every request and reply on standard error
  --fault FAULT        inject a fault (repeatable), syntax below
  --help               this text

Field round: for every 36-byte record of AUTOBAT whose factory number is a --meter,
the device reads its write request (SYW) and write data (WRT) into the meter unless
--no-apply-writes, then builds stem+"RED": the meter's service area first (versions
that have one), then the images of the read request's areas (SYR) in ascending area
order, indexed areas record by record. A record with no --meter gets no RED file.

Control lines (--stdin-control), each answered by "OK ..." or "ERR ...":
  fault FAULT          add a fault, counted from the next reply on
  clear-faults         remove all faults
  field-round          make a field round now
  delete NAME          remove a file (NAME: 7 characters, or 14 hex digits)
  put NAME [HEX]       store a file with the given content (empty without HEX),
                       replacing one of that name: a device the desk did not load
  oddity KIND          misbehave on the next file transfer, once:
                         size+N      the size reply announces N bytes more than held
                         zero-block  the first data block has no bytes
                         long-block  the last data block is 10 bytes longer, past
                                     the announced size
                         huge-size   the size reply announces 0xFFFFFFF0 bytes
                         fat-partial the file table listing ends in half an entry
  files                list the files: NAME_HEX SIZE, comma separated
  get NAME             the content of a file in hex
  save                 write the --state file now
  status               generation, factory number, file count, requests
  quit                 end

Device errors: 1 packet error, 2 file exists, 3 file table full, 4 memory full,
5 page checksum, 6 file not found. Commands: 2 factory number, 4 format, 5 file
header, 6 data block (send, or one byte 0 to receive), 7 file table, 8 open file for
reading, 9 set clock.

)";
    // The fault syntax shared with metersim is appended after the device's own text.
    h += FaultHelp();
    h += "  (For this device the error codes of error=CODE are those listed above.)\n";
    return h;
}

// Accepts only 1 to 19 decimal digits, so strtoull cannot overflow: 19 nines stay below 2^64.
// Signs, spaces and empty text are refused. For example, "256" with max 255 fails.
bool ParseU64(const std::string& s, std::uint64_t& v, std::uint64_t max) {
    if (s.empty() || s.size() > 19) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    v = std::strtoull(s.c_str(), nullptr, 10);
    return v <= max;
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    // Returns the option's value and moves i past it. When the option is the last argument, it
    // sets error and returns null instead.
    auto need = [&](int& i) -> const char* {
        if (i + 1 >= argc) {
            error = std::string(argv[i]) + " needs a value";
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::uint64_t v = 0;
        const char* val = nullptr;
        if (a == "--help" || a == "-h") o.Help = true;
        else if (a == "--field-round") o.FieldRoundAtStart = true;
        else if (a == "--no-apply-writes") o.ApplyWrites = false;
        else if (a == "--stdin-control") o.StdinControl = true;
        else if (a == "--log") o.Log = true;
        else if (a == "--znumber" || a == "--generation" || a == "--memory" || a == "--fat-entries" || a == "--baud" ||
                 a == "--seed") {
            if (!(val = need(i))) return false;
            // Each numeric option has its own upper bound: 255 for --generation, UINT64_MAX / 2
            // for --seed, and 32 bits for the rest.
            const std::uint64_t max = a == "--generation" ? 255 : a == "--seed" ? UINT64_MAX / 2 : 0xFFFFFFFFu;
            if (!ParseU64(val, v, max)) {
                error = "bad value for " + a + ": " + val;
                return false;
            }
            if (a == "--znumber") o.ZNumber = static_cast<std::uint32_t>(v);
            else if (a == "--generation") o.Generation = static_cast<int>(v);
            else if (a == "--memory") o.Memory = static_cast<std::uint32_t>(v);
            else if (a == "--fat-entries") o.FatEntries = static_cast<int>(std::min<std::uint64_t>(v, 100000));
            else if (a == "--baud") o.Baud = static_cast<int>(std::min<std::uint64_t>(v, 10000000));
            else o.Seed = v;
        } else if (a == "--meter") {
            if (!(val = need(i))) return false;
            const std::string s = val;
            const auto colon = s.find(':');
            std::uint64_t z = 0, ver = 0;
            // Splits at the first colon. "100200:36" gives meter 100200 with version 36, while
            // "100200" or "100200:" is refused.
            if (colon == std::string::npos || !ParseU64(s.substr(0, colon), z, 0xFFFFFFFFu) ||
                !ParseU64(s.substr(colon + 1), ver, 255)) {
                error = "bad --meter (ZNUMBER:VERSION): " + s;
                return false;
            }
            FieldMeter m;
            m.ZNumber = static_cast<std::uint32_t>(z);
            m.Version = static_cast<int>(ver);
            o.Meters.push_back(m);
        } else if (a == "--state" || a == "--link") {
            if (!(val = need(i))) return false;
            (a == "--state" ? o.StatePath : o.LinkPath) = val;
        } else if (a == "--fault") {
            if (!(val = need(i))) return false;
            auto f = ParseFault(val, error);
            if (!f) return false;
            o.Faults.push_back(*f);
        } else {
            error = "unknown argument: " + a + " (see --help)";
            return false;
        }
    }
    return true;
}

// Each byte becomes two upper-case hex digits, so a 7-byte name gives 14. This form is used in the
// state file and the files reply, since names may be binary.
std::string NameHex(const std::string& name) {
    std::string s;
    char tmp[4];
    for (unsigned char c : name) {
        std::snprintf(tmp, sizeof tmp, "%02X", c);
        s += tmp;
    }
    return s;
}

// Bytes outside printable ASCII become '.', for log lines only.
std::string Printable(const std::string& name) {
    std::string s;
    for (char c : name) s += (c >= 32 && c < 127) ? c : '.';
    return s;
}

// Text of exactly 7 bytes is taken as the name itself. Otherwise it must be hex for exactly 7
// bytes (14 digits), or the result is empty.
std::optional<std::string> NameFromText(const std::string& text) {
    if (text.size() == 7) return text;
    auto b = ParseHex(text);
    if (b && b->size() == 7) return std::string(b->begin(), b->end());
    return std::nullopt;
}

// Appends the low n bytes of v, most significant first. For example, 0x012345 with n = 2 gives 23
// 45.
void PutBE(Bytes& b, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads n bytes, most significant first; the caller must make n bytes readable.
std::uint32_t GetBE(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Handles one device session. Handle changes files_ and the transfer state per request, OnFrame
// wraps it with faults and saving, and HandleControl and FieldRound change the file system from
// outside the wire protocol.
class Device {
public:
    explicit Device(Options o)
        : opt_(std::move(o)), diag_("progsim", opt_.Log), line_(diag_, 200), faults_(opt_.Seed), reader_(1000) {}
    int Run();

private:
    void OnFrame(const RawFrame& f);
    // Carries out one request; the reply code and data, or nullopt for no reply.
    std::pair<std::uint8_t, Bytes> Handle(std::uint8_t cmd, const Bytes& data, bool& changed);
    // Error replies always use reply code 1, with the device error code as their only data byte.
    std::pair<std::uint8_t, Bytes> Error(std::uint8_t code) { return {1, Bytes{code}}; }
    void HandleControl(const std::string& line);
    DeviceFile* Find(const std::string& name);
    std::uint32_t Used() const;
    Bytes FatListing() const;
    std::string FieldRound();
    bool Save(std::string& error);
    bool Load(std::string& error);
    // Host time plus the offset set by command 9, so the device clock keeps running after it is
    // set.
    std::time_t DeviceNow() const { return std::time(nullptr) + clockOffset_; }

    Options opt_;
    Diag diag_;
    Line line_;
    FaultSet faults_;
    FrameReader reader_;
    std::vector<DeviceFile> files_;
    std::int64_t clockOffset_ = 0;
    // The transfer under way: a file being written, or bytes being read out.
    DeviceFile* writing_ = nullptr;
    // A copy taken when a read starts, so later changes to the file or the table do not alter a
    // read under way.
    Bytes readOut_;
    std::size_t readPos_ = 0;
    // Once set, every command 6 is a read request, even after all bytes are out. Data blocks are
    // refused until a header (5) or format (4) clears it.
    bool reading_ = false;
    // Armed by the oddity control line and cleared by the transfer that uses it. A second oddity
    // replaces an unused one.
    std::string oddity_;
    int oddArg_ = 0;
    std::uint64_t requests_ = 0;
    bool quit_ = false;
};

// Linear search; returns the first file whose name matches exactly, or null.
DeviceFile* Device::Find(const std::string& name) {
    for (auto& f : files_)
        if (f.Name == name) return &f;
    return nullptr;
}

// Sums declared sizes, so a file still being written already reserves its full size. The total is
// clamped to 32 bits.
std::uint32_t Device::Used() const {
    std::uint64_t used = 0;
    for (const auto& f : files_) used += f.Declared;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(used, 0xFFFFFFFFu));
}

// Each entry holds 1 marker byte, 7 name bytes, hour, minute and second, a 2-byte year, month,
// day, two zero bytes and the size. With 2 size bytes at generation 0 that is 19 bytes, otherwise
// 21.
Bytes Device::FatListing() const {
    Bytes b;
    for (const auto& f : files_) {
        b.push_back(1);
        b.insert(b.end(), f.Name.begin(), f.Name.end());
        std::tm t{};
        localtime_r(&f.Stamp, &t);
        b.push_back(static_cast<std::uint8_t>(t.tm_hour));
        b.push_back(static_cast<std::uint8_t>(t.tm_min));
        b.push_back(static_cast<std::uint8_t>(t.tm_sec));
        PutBE(b, static_cast<std::uint32_t>(t.tm_year + 1900), 2);
        b.push_back(static_cast<std::uint8_t>(t.tm_mon + 1));
        b.push_back(static_cast<std::uint8_t>(t.tm_mday));
        b.push_back(0);
        b.push_back(0);
        // The size is of the bytes held, so a file under write shows what has arrived so far. At
        // generation 0, sizes above 0xFFFF keep only their low 16 bits.
        PutBE(b, static_cast<std::uint32_t>(f.Data.size()), opt_.Generation == 0 ? 2 : 4);
    }
    return b;
}

// Each command checks its data length first and refuses a wrong length with error 1. The reply
// code normally repeats the command.
std::pair<std::uint8_t, Bytes> Device::Handle(std::uint8_t cmd, const Bytes& data, bool& changed) {
    const int sizeBytes = opt_.Generation == 0 ? 2 : 4;
    switch (cmd) {
        case 2: {
            if (!data.empty()) return Error(kErrPacket);
            Bytes r;
            // The factory number takes 4 big-endian bytes; a non-zero generation adds a fifth
            // byte.
            PutBE(r, opt_.ZNumber, 4);
            if (opt_.Generation != 0) r.push_back(static_cast<std::uint8_t>(opt_.Generation));
            return {2, r};
        }
        case 4:
            if (!data.empty()) return Error(kErrPacket);
            // Format empties the file system and ends any transfer. It is reported as a change so
            // the empty state is saved.
            files_.clear();
            writing_ = nullptr;
            reading_ = false;
            changed = true;
            return {4, Bytes{0}};
        case 9: {
            // The data holds hour, minute, second, a 2-byte big-endian year, month and day, read
            // in local time. A date mktime rejects leaves the clock as it was, but the reply is
            // still success.
            if (data.size() != 7) return Error(kErrPacket);
            std::tm t{};
            t.tm_hour = data[0];
            t.tm_min = data[1];
            t.tm_sec = data[2];
            t.tm_year = static_cast<int>(GetBE(&data[3], 2)) - 1900;
            t.tm_mon = data[5] - 1;
            t.tm_mday = data[6];
            t.tm_isdst = -1;
            const std::time_t when = mktime(&t);
            if (when != static_cast<std::time_t>(-1)) clockOffset_ = when - std::time(nullptr);
            return {9, Bytes{0}};
        }
        case 5: {
            // Header data is the 7-byte name plus a 2- or 4-byte size: 9 bytes at generation 0,
            // otherwise 11.
            if (data.size() != static_cast<std::size_t>(7 + sizeBytes)) return Error(kErrPacket);
            const std::string name(data.begin(), data.begin() + 7);
            const std::uint32_t size = GetBE(&data[7], sizeBytes);
            // Checks run in a fixed order: name exists (2), table full (3), memory full (4). For
            // example, with 1048576 bytes of memory and 1048000 used, a 600-byte file fails with
            // 4.
            if (Find(name)) return Error(kErrExists);
            if (static_cast<int>(files_.size()) >= opt_.FatEntries) return Error(kErrFatFull);
            if (static_cast<std::uint64_t>(Used()) + size > opt_.Memory) return Error(kErrMemoryFull);
            // The new file starts empty with its declared size and becomes the write target,
            // ending any read.
            files_.push_back({name, {}, size, DeviceNow()});
            writing_ = &files_.back();
            reading_ = false;
            changed = true;
            diag_.Log("   writing %s, %u bytes", Printable(name).c_str(), size);
            return {5, Bytes{0}};
        }
        case 6: {
            if (reading_) {
                if (data.size() != 1 || data[0] != 0) return Error(kErrPacket);
                // Blocks hold up to 255 bytes. Once the readout is exhausted, each further request
                // gets an empty block.
                std::size_t n = std::min<std::size_t>(255, readOut_.size() - readPos_);
                Bytes block(readOut_.begin() + static_cast<std::ptrdiff_t>(readPos_),
                            readOut_.begin() + static_cast<std::ptrdiff_t>(readPos_ + n));
                readPos_ += n;
                // The bytes of that block still count as sent, so the reader never receives them.
                if (oddity_ == "zero-block") {
                    block.clear();
                    oddity_.clear();
                } else if (oddity_ == "long-block" && n < 255) {
                    block.resize(std::min<std::size_t>(255, block.size() + 10), 0x55);
                    oddity_.clear();
                }
                return {6, block};
            }
            if (!writing_) return Error(kErrPacket);
            // A block is refused with error 1 when it is empty or would pass the declared size. A
            // file declared with size 0 therefore accepts no block.
            if (writing_->Data.size() + data.size() > writing_->Declared || data.empty()) return Error(kErrPacket);
            writing_->Data.insert(writing_->Data.end(), data.begin(), data.end());
            // The target is released when the file reaches exactly its declared size. OnFrame
            // saves only at that point.
            if (writing_->Data.size() == writing_->Declared) {
                diag_.Log("   %s complete", Printable(writing_->Name).c_str());
                writing_ = nullptr;
            }
            changed = true;
            return {6, Bytes{0}};
        }
        case 7: {
            if (!data.empty()) return Error(kErrPacket);
            readOut_ = FatListing();
            if (oddity_ == "fat-partial") {
                // The extra 7 zero bytes are counted in the announced length, so the listing ends
                // in a part entry.
                readOut_.resize(readOut_.size() + 7, 0);
                oddity_.clear();
            }
            readPos_ = 0;
            reading_ = true;
            writing_ = nullptr;
            Bytes r;
            // The listing length is announced in 2 bytes at every generation, capped at 0xFFFF.
            PutBE(r, static_cast<std::uint32_t>(std::min<std::size_t>(readOut_.size(), 0xFFFF)), 2);
            return {7, r};
        }
        case 8: {
            if (data.size() != 7) return Error(kErrPacket);
            const std::string name(data.begin(), data.end());
            DeviceFile* f = Find(name);
            if (!f) return Error(kErrNotFound);
            readOut_ = f->Data;
            readPos_ = 0;
            reading_ = true;
            writing_ = nullptr;
            std::uint64_t size = readOut_.size();
            // size+N announces N bytes more than held: a 100-byte file with size+5 announces 105.
            if (oddity_.rfind("size+", 0) == 0) {
                size += static_cast<std::uint64_t>(oddArg_);
                oddity_.clear();
            } else if (oddity_ == "huge-size") {
                size = 0xFFFFFFF0u;
                oddity_.clear();
            }
            // At generation 0 the announced size is capped at 0xFFFF, so huge-size announces
            // 0xFFFF there.
            if (sizeBytes == 2) size = std::min<std::uint64_t>(size, 0xFFFF);
            Bytes r;
            PutBE(r, static_cast<std::uint32_t>(size), sizeBytes);
            return {8, r};
        }
        default:
            return Error(kErrPacket);
    }
}

// Needs a file named AUTOBAT. Each record's meter is first written from its SYW/WRT files, then
// read into a new stem+"RED" file. Records without a matching --meter or SYR file count as
// missing.
std::string Device::FieldRound() {
    DeviceFile* autobat = Find("AUTOBAT");
    if (!autobat) return "ERR no AUTOBAT";
    int built = 0, missing = 0;
    // Copied because adding a RED file to files_ can move the AUTOBAT entry in memory.
    const Bytes list = autobat->Data;
    // Records are 36 bytes each. Bytes 0–3 hold the factory number, 4–7 the identifier, and 8–14,
    // 15–21 and 22–28 the SYR, SYW and WRT names. A trailing part record is skipped.
    for (std::size_t at = 0; at + 36 <= list.size(); at += 36) {
        const std::uint32_t z = GetBE(&list[at], 4);
        const std::uint32_t ident = GetBE(&list[at + 4], 4);
        const std::string syr(list.begin() + static_cast<std::ptrdiff_t>(at + 8), list.begin() + static_cast<std::ptrdiff_t>(at + 15));
        const std::string syw(list.begin() + static_cast<std::ptrdiff_t>(at + 15), list.begin() + static_cast<std::ptrdiff_t>(at + 22));
        const std::string wrt(list.begin() + static_cast<std::ptrdiff_t>(at + 22), list.begin() + static_cast<std::ptrdiff_t>(at + 29));
        auto meter = std::find_if(opt_.Meters.begin(), opt_.Meters.end(), [&](const FieldMeter& m) { return m.ZNumber == z; });
        DeviceFile* request = Find(syr);
        if (meter == opt_.Meters.end() || !request) {
            ++missing;
            continue;
        }
        std::string warnings;
        // The layout is built per record, with no area overrides, from the meter's version.
        const Layout layout = BuildLayout(meter->Version, {}, warnings);
        FillContext ctx;
        ctx.Version = meter->Version;
        ctx.ZNumber = z;
        ctx.InternalID = ident;
        // Write first: the device programs the meter, then reads it back.
        DeviceFile* wreq = Find(syw);
        DeviceFile* wdata = Find(wrt);
        if (opt_.ApplyWrites && wreq && wdata) {
            std::size_t pos = 0;
            // SYW entries are 3 bytes: an area and a 2-byte record count. For each entry, WRT
            // holds a length byte, then that many bytes per record. For example, entry 05 00 02
            // with WRT 04 followed by eight bytes writes 4 bytes each into area 5, records 0 and
            // 1.
            for (std::size_t e = 0; e + 3 <= wreq->Data.size(); e += 3) {
                const int area = wreq->Data[e];
                const int records = static_cast<int>(GetBE(&wreq->Data[e + 1], 2));
                // Area 1 is skipped without taking anything from WRT.
                if (area == 1) continue;
                if (pos >= wdata->Data.size()) break;
                const std::size_t len = wdata->Data[pos++];
                // A count of 0 still writes one block, into record 0.
                const int count = records > 0 ? records : 1;
                // Writing stops when WRT ends in the middle of an entry. Blocks written by earlier
                // rounds stay in Written, even with --no-apply-writes.
                for (int r = 0; r < count && pos + len <= wdata->Data.size(); ++r) {
                    meter->Written[{area, r}] = Bytes(wdata->Data.begin() + static_cast<std::ptrdiff_t>(pos),
                                                      wdata->Data.begin() + static_cast<std::ptrdiff_t>(pos + len));
                    pos += len;
                }
            }
        }
        Bytes red;
        const ServiceArea service = ServiceOf(meter->Version);
        std::vector<std::pair<int, int>> areas;  // (area, records)
        for (std::size_t e = 0; e + 3 <= request->Data.size(); e += 3)
            areas.push_back({request->Data[e], static_cast<int>(GetBE(&request->Data[e + 1], 2))});
        if (service.Size > 0) {
            Bytes s(static_cast<std::size_t>(service.Size), 0);
            // The year 1900 is 0x076C. It is stored as 07 6C in big-endian order or 6C 07 in
            // little-endian order; the remaining bytes stay zero.
            const std::uint16_t year = 1900;
            s[0] = static_cast<std::uint8_t>(service.Little ? year & 0xFF : year >> 8);
            s[1] = static_cast<std::uint8_t>(service.Little ? year >> 8 : year & 0xFF);
            red.insert(red.end(), s.begin(), s.end());
            // The service area is taken out of the request list so it is not sent twice.
            areas.erase(std::remove_if(areas.begin(), areas.end(), [&](auto& a) { return a.first == service.Area; }),
                        areas.end());
        }
        std::sort(areas.begin(), areas.end());
        // After sorting, only the first entry of each area is kept. The record count in SYR is not
        // used: the layout decides how many blocks an area gives.
        areas.erase(std::unique(areas.begin(), areas.end(), [](auto& a, auto& b) { return a.first == b.first; }),
                    areas.end());
        for (const auto& [number, records] : areas) {
            const AreaDef* def = layout.Find(number);
            // Areas that the version's layout lacks add nothing to the file.
            if (!def) continue;
            const int count = def->Indexed ? def->Records : 1;
            for (int r = 0; r < count; ++r) {
                auto w = meter->Written.find({number, r});
                // A block written into the meter replaces the filled default for that area and
                // record.
                const Bytes block = w != meter->Written.end() ? w->second : FillBlock(*def, r, ctx);
                red.insert(red.end(), block.begin(), block.end());
            }
        }
        // The stem is the first four bytes of the SYR name, so "ABCDSYR" gives "ABCDRED". A file
        // of that name is replaced.
        std::string name = syr.substr(0, 4) + "RED";
        if (DeviceFile* old = Find(name)) {
            old->Data = red;
            old->Declared = static_cast<std::uint32_t>(red.size());
            old->Stamp = DeviceNow();
        } else {
            files_.push_back({name, red, static_cast<std::uint32_t>(red.size()), DeviceNow()});
        }
        ++built;
        diag_.Log("field round: meter %u (version %d), %zu bytes", z, meter->Version, red.size());
    }
    // The RED files may have moved files_ in memory, so any write target is dropped.
    writing_ = nullptr;
    return "OK field-round built=" + std::to_string(built) + " missing=" + std::to_string(missing);
}

// Writes one text line per file: hex name, declared size, time stamp, and data hex or "-" when
// empty. With no --state path it succeeds without writing.
bool Device::Save(std::string& error) {
    if (opt_.StatePath.empty()) return true;
    std::ostringstream out;
    out << "# progsim file system\n";
    out << "clock-offset " << clockOffset_ << "\n";
    for (const auto& f : files_)
        out << "file " << NameHex(f.Name) << " " << f.Declared << " " << static_cast<long long>(f.Stamp) << " "
            << (f.Data.empty() ? "-" : Hex(f.Data)) << "\n";
    // The whole text is built first and handed to WriteFileAtomically in one call.
    return WriteFileAtomically(opt_.StatePath, out.str(), error);
}

bool Device::Load(std::string& error) {
    std::ifstream in(opt_.StatePath);
    // A state file that cannot be opened gives a new, empty device rather than an error.
    if (!in) return true;  // a new device
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // Blank lines and lines starting with '#' are skipped. Lines with any other unknown key
        // are ignored.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "clock-offset") {
            ls >> clockOffset_;
        } else if (key == "file") {
            std::string nameHex, hex;
            unsigned long long declared = 0;
            long long stamp = 0;
            ls >> nameHex >> declared >> stamp;
            std::getline(ls, hex);
            auto name = ParseHex(nameHex);
            // A data field that is blank or contains '-' loads as an empty file.
            auto data = hex.find_first_not_of(' ') != std::string::npos && hex.find('-') == std::string::npos
                            ? ParseHex(hex)
                            : std::optional<Bytes>(Bytes{});
            // A bad line stops the load with its line number. Files read from earlier lines stay
            // in files_.
            if (!name || name->size() != 7 || !data || declared > 0xFFFFFFFFull) {
                error = opt_.StatePath + ":" + std::to_string(n) + ": bad file line";
                return false;
            }
            files_.push_back({std::string(name->begin(), name->end()), *data, static_cast<std::uint32_t>(declared),
                              static_cast<std::time_t>(stamp)});
        }
    }
    return true;
}

// The state is loaded before faults are added and the field round is made, so a round at start
// sees the stored AUTOBAT. The round is made before the pty opens.
int Device::Run() {
    std::string error;
    if (!Load(error)) {
        diag_.Warn("%s", error.c_str());
        return 1;
    }
    for (auto& f : opt_.Faults) faults_.Add(f);
    if (opt_.FieldRoundAtStart) diag_.Log("%s", FieldRound().c_str());
    if (!line_.Open(opt_.LinkPath)) return 1;
    diag_.Log("factory number %u, generation %d, %zu files, memory %u, %d entries", opt_.ZNumber, opt_.Generation, files_.size(),
        opt_.Memory, opt_.FatEntries);
    // This save also stores the RED files that a field round at start built.
    if (!Save(error)) diag_.Warn("%s", error.c_str());
    if (opt_.StdinControl) line_.EnableControl();
    while (!StopRequested() && !quit_) {
        // The shorter wait while bytes are pending lets a partial frame expire soon after its gap.
        if (!line_.Wait(reader_.Pending() ? 20 : 200)) break;
        if (!line_.ReadControl([this](const std::string& l) { HandleControl(l); })) quit_ = true;
        if (quit_) break;
        line_.ReadPty([this](const std::uint8_t* b, std::size_t n) { reader_.Feed(b, n, NowUs()); });
        while (auto f = reader_.Next()) OnFrame(*f);
        // Each dropped incomplete frame can leave whole frames behind it, which are handled before
        // the next expiry test.
        while (reader_.Expire(NowUs()))
            while (auto f = reader_.Next()) OnFrame(*f);
    }
    if (!Save(error)) diag_.Warn("%s", error.c_str());
    line_.Close();
    return 0;
}

// Splits at the first space, like metersim. Commands that change files save at once and report a
// failed save as ERR.
void Device::HandleControl(const std::string& line) {
    const auto sp = line.find(' ');
    const std::string cmd = line.substr(0, sp);
    const std::string arg = sp == std::string::npos ? std::string() : line.substr(sp + 1);
    std::string error;
    if (cmd.empty()) return;
    if (cmd == "fault") {
        auto f = ParseFault(arg, error);
        if (!f) return ControlReply("ERR " + error);
        faults_.Add(*f);
        return ControlReply("OK fault " + arg);
    }
    if (cmd == "clear-faults") {
        faults_.Clear();
        return ControlReply("OK");
    }
    if (cmd == "field-round") {
        // The result is saved even when the round reports an error, and a save error takes the
        // place of the round's reply.
        const std::string r = FieldRound();
        if (!Save(error)) return ControlReply("ERR " + error);
        return ControlReply(r);
    }
    if (cmd == "delete") {
        auto name = NameFromText(arg);
        if (!name) return ControlReply("ERR bad name");
        auto it = std::find_if(files_.begin(), files_.end(), [&](const DeviceFile& f) { return f.Name == *name; });
        if (it == files_.end()) return ControlReply("ERR no such file");
        // Erasing moves the later files in memory, so the write target is dropped first.
        writing_ = nullptr;
        files_.erase(it);
        if (!Save(error)) return ControlReply("ERR " + error);
        return ControlReply("OK deleted");
    }
    if (cmd == "put") {
        const auto gap = arg.find(' ');
        auto name = NameFromText(arg.substr(0, gap));
        if (!name) return ControlReply("ERR bad name");
        // With no hex after the name, the file is stored empty.
        std::optional<Bytes> data = Bytes{};
        if (gap != std::string::npos && arg.find_first_not_of(' ', gap) != std::string::npos)
            data = ParseHex(arg.substr(arg.find_first_not_of(' ', gap)));
        if (!data) return ControlReply("ERR bad hex");
        writing_ = nullptr;
        if (DeviceFile* f = Find(*name)) {
            f->Data = *data;
            // The declared size is set to the content's size, so a put file is always complete.
            f->Declared = static_cast<std::uint32_t>(data->size());
            f->Stamp = DeviceNow();
        } else {
            files_.push_back({*name, *data, static_cast<std::uint32_t>(data->size()), DeviceNow()});
        }
        if (!Save(error)) return ControlReply("ERR " + error);
        return ControlReply("OK put " + std::to_string(data->size()));
    }
    if (cmd == "oddity") {
        // Only size+N takes a number, at most 1000000. The whole argument is stored and matched by
        // prefix when a file is opened.
        if (arg.rfind("size+", 0) == 0) {
            std::uint64_t v = 0;
            if (!ParseU64(arg.substr(5), v, 1000000)) return ControlReply("ERR bad size+N");
            oddArg_ = static_cast<int>(v);
        } else if (arg != "zero-block" && arg != "long-block" && arg != "huge-size" && arg != "fat-partial") {
            return ControlReply("ERR unknown oddity " + arg);
        }
        oddity_ = arg;
        return ControlReply("OK oddity " + arg);
    }
    if (cmd == "files") {
        std::string s;
        for (const auto& f : files_) s += (s.empty() ? "" : ",") + NameHex(f.Name) + " " + std::to_string(f.Data.size());
        s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
        return ControlReply("OK " + s);
    }
    if (cmd == "get") {
        auto name = NameFromText(arg);
        if (!name) return ControlReply("ERR bad name");
        DeviceFile* f = Find(*name);
        if (!f) return ControlReply("ERR no such file");
        // The file's content is sent as hex in the reply.
        return ControlReply("OK " + Hex(f->Data));
    }
    if (cmd == "save") {
        if (opt_.StatePath.empty()) return ControlReply("ERR no --state file");
        if (!Save(error)) return ControlReply("ERR " + error);
        return ControlReply("OK saved");
    }
    if (cmd == "status") {
        return ControlReply("OK generation=" + std::to_string(opt_.Generation) + " znumber=" + std::to_string(opt_.ZNumber) +
                     " files=" + std::to_string(files_.size()) + " used=" + std::to_string(Used()) +
                     " requests=" + std::to_string(requests_));
    }
    if (cmd == "quit") {
        quit_ = true;
        return ControlReply("OK bye");
    }
    ControlReply("ERR unknown control command '" + cmd + "'");
}

void Device::OnFrame(const RawFrame& f) {
    ++requests_;
    // Waits until the request has fully crossed the line. For example, 20 bytes at 9600 baud end
    // 20833 µs after the first byte.
    if (opt_.Baud > 0) SleepUntil(f.FirstByteUs + static_cast<std::int64_t>(f.Wire.size()) * 10 * 1000000 / opt_.Baud);
    const std::uint8_t cmd = f.Command;
    diag_.Log("<< %s", f.Wire.size() <= 40 ? Hex(f.Wire).c_str() : (std::to_string(f.Wire.size()) + " bytes").c_str());
    const FaultPlan plan = faults_.Next(cmd);
    for (const auto& a : plan.Applied) diag_.Log("   fault %s", a.c_str());
    // An unheard request is neither handled nor answered.
    if (plan.Deaf) return;
    bool changed = false;
    // An injected error replaces Handle entirely, so the request leaves the file system unchanged.
    auto [rcmd, rdata] = plan.ErrorCode >= 0 ? Error(static_cast<std::uint8_t>(plan.ErrorCode)) : Handle(cmd, f.Data, changed);
    if (changed) {
        std::string error;
        // Blocks of a file are saved when the file is complete (or by "save"), so a
        // large transfer is not rewritten block by block.
        if ((cmd != 6 || !writing_) && !Save(error)) diag_.Warn("%s", error.c_str());
    }
    // A lost reply still leaves the request carried out and saved.
    if (plan.Lost) return;
    if (plan.WrongCommand >= 0) rcmd = static_cast<std::uint8_t>(plan.WrongCommand);
    Bytes frame = BuildFrame(rcmd, rdata);
    if (plan.BadCrc) frame.back() ^= 0x5A;
    if (plan.TruncateTo >= 0 && static_cast<std::size_t>(plan.TruncateTo) < frame.size())
        frame.resize(static_cast<std::size_t>(plan.TruncateTo));
    const int baud = plan.PaceBaud > 0 ? plan.PaceBaud : opt_.Baud;
    // The fault delay counts from now, not from the end of the request.
    if (plan.DelayMs > 0) SleepUntil(NowUs() + std::int64_t{plan.DelayMs} * 1000);
    if (plan.NoiseBytes > 0) {
        Bytes noise;
        for (int i = 0; i < plan.NoiseBytes; ++i) {
            std::uint8_t b;
            // Noise bytes are drawn from faults_.Rng(), so they follow from --seed. Bytes equal to
            // kStartByte are drawn again.
            do b = static_cast<std::uint8_t>(faults_.Rng()()); while (b == kStartByte);
            noise.push_back(b);
        }
        line_.SendPaced(noise, baud);
    }
    diag_.Log(">> %s", frame.size() <= 40 ? Hex(frame).c_str() : (std::to_string(frame.size()) + " bytes").c_str());
    line_.SendSplit(frame, plan.SplitPauseMs, plan.SplitParts, baud);
}

}  // namespace

// Exits with 2 on a bad argument and with 0 after printing help. There is no timer slack change
// here, unlike metersim.
int main(int argc, char** argv) {
    Options opt;
    std::string error;
    if (!TakeListenOptions(argc, argv, error) || !ParseOptions(argc, argv, opt, error)) {
        std::fprintf(stderr, "progsim: %s\n", error.c_str());
        return 2;
    }
    if (opt.Help) {
        std::fputs(HelpText().c_str(), stdout);
        std::fputs(ListenHelp(), stdout);
        return 0;
    }
    InstallStopSignals();
    Device device(std::move(opt));
    return device.Run();
}
