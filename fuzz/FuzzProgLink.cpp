// The programmer's link from an untrusted line: frame reception, the factory number
// reply, the file table (header, blocks, listing) and a file received in blocks.
// Whatever the line sends, a received file is exactly as long as its header said,
// never longer than the device limit, and the listing holds whole entries only.
//
// Input: byte 0 bit 0 set: the rest is the line as it is; clear: the rest is a list
// of replies (command, length, data) that the line sends framed with a good
// checksum, command 0xFF meaning the data go out as they are (noise, broken frames).
#include "FuzzSupport.h"
#include "link/CounterSeance.h"
#include "programmer/OptoProgSeance.h"
#include "shell/Clock.h"
#include "shell/JobContext.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

using fuzzsupport::Bytes;

namespace {

class Line : public TMeterTransport {
public:
    explicit Line(Bytes bytes) : line_(bytes.begin(), bytes.end()) {}
    bool Write(const std::uint8_t*, std::size_t) override { return false; }
    bool ReadByte(std::uint16_t timeoutMs, std::uint8_t& byte, JobContext&) override {
        if (line_.empty()) {
            clock_.Advance(std::chrono::milliseconds(timeoutMs));
            return true;
        }
        byte = line_.front();
        line_.pop_front();
        return false;
    }
    void Purge() override {}
    TWaitClock* Clock() override { return &clock_; }
    bool Empty() const { return line_.empty(); }

private:
    std::deque<std::uint8_t> line_;
    TManualWaitClock clock_;
};

Bytes LineOf(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    if (data[0] & 1) return Bytes(data + 1, data + size);
    Bytes line;
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::uint8_t command = data[at];
        const std::size_t n = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::span<const std::uint8_t> body(data + at + 2, n);
        if (command == 0xFF) {
            line.insert(line.end(), body.begin(), body.end());
        } else {
            const Bytes frame = BuildProgFrame(command, body);
            line.insert(line.end(), frame.begin(), frame.end());
        }
        at += 2 + n;
    }
    return line;
}

// ---- seeds: the replies of a device, framed by the program's own frame writer ----

void Put(Bytes& b, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Reply(Bytes& list, std::uint8_t command, const Bytes& data) {
    list.push_back(command);
    list.push_back(static_cast<std::uint8_t>(data.size()));
    list.insert(list.end(), data.begin(), data.end());
}
void Blocks(Bytes& list, const Bytes& file) {
    for (std::size_t at = 0; at < file.size(); at += kProgBlockSize)
        Reply(list, 6, Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                             file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + kProgBlockSize))));
}
// A listing entry: status, name, time, date, two spare bytes, size.
Bytes Entry(const std::string& name, std::uint32_t size, int sizeBytes) {
    Bytes e{1};
    e.insert(e.end(), name.begin(), name.end());
    e.insert(e.end(), {12, 30, 5});
    Put(e, 2026, 2);
    e.insert(e.end(), {6, 15, 0, 0});
    Put(e, size, sizeBytes);
    return e;
}
Bytes DeviceSession(std::uint8_t generation, std::uint32_t fileSize) {
    const int sizeBytes = generation == 0 ? 2 : 4;
    Bytes list{0};
    Bytes number;
    Put(number, 700001, 4);
    if (generation) number.push_back(generation);
    Reply(list, 2, number);
    Bytes fat;
    for (const char* ext : {"RED", "SYR"}) {
        const Bytes e = Entry(MeterFileName(700001, ext), fileSize, sizeBytes);
        fat.insert(fat.end(), e.begin(), e.end());
    }
    Bytes header;
    Put(header, static_cast<std::uint32_t>(fat.size()), 2);
    Reply(list, 7, header);
    Blocks(list, fat);
    Bytes file;
    for (std::uint32_t i = 0; i < fileSize; ++i) file.push_back(static_cast<std::uint8_t>(i * 7));
    header.clear();
    Put(header, fileSize, sizeBytes);
    Reply(list, 8, header);
    Blocks(list, file);
    return list;
}

void MakeSeeds(const std::string& dir) {
    fuzzsupport::WriteSeed(dir, "generation0", DeviceSession(0, 300));
    fuzzsupport::WriteSeed(dir, "generation1", DeviceSession(1, 600));
    fuzzsupport::WriteSeed(dir, "empty_file", DeviceSession(1, 0));
    // The same device as raw line bytes, and a device that reports an error code.
    Bytes raw = LineOf(DeviceSession(0, 40).data(), DeviceSession(0, 40).size());
    raw.insert(raw.begin(), 1);
    fuzzsupport::WriteSeed(dir, "raw_line", raw);
    Bytes error{0};
    Reply(error, 2, {0, 0x0A, 0xAE, 0x61});
    Reply(error, 1, {kProgFileNotFound});
    fuzzsupport::WriteSeed(dir, "file_not_found", error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::MakeSeedsIfAsked(argc, argv, MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Line line(LineOf(data, size));
    TOptoProgrammerSeance seance;
    seance.Transport = &line;
    if (seance.ReadFactoryNumber() != kProgOk) return 0;
    const std::uint8_t fat = seance.ReadFAT();
    // A received file is exactly what its header announced, and no more than a device holds.
    auto whole = [&] {
        if (seance.RxPos != seance.RxFileBuf.size() || seance.RxFileBuf.size() > kProgMaxFileSize) __builtin_trap();
    };
    if (fat == kProgOk) {
        whole();
        const std::size_t entry = seance.LOK_Version == 0 ? 19 : 21;
        if (seance.ParseFAT() == kProgOk) {
            if (seance.FAT.Files.size() * entry != seance.RxFileBuf.size()) __builtin_trap();
        } else if (seance.RxFileBuf.size() % entry == 0) {
            __builtin_trap();  // whole entries must parse
        }
    }
    seance.FileName = seance.FAT.Files.empty() ? MeterFileName(700001, "RED") : seance.FAT.Files.front().FullName();
    if (seance.ReadFile() == kProgOk) whole();
    return 0;
}
