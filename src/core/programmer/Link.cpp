/*
 * Implements the link to the handheld programmer over a serial port or a fake transport. A frame
 * is the start byte 0x7E, a length N, a command, N data bytes and a CRC-8 over length, command and
 * data. Command sends the request already placed in TxFrame, retries up to three times, and lets
 * an accept callback check the reply in RxFrame and take values from it. ReceiveFile asks for a
 * size and then pulls blocks until RxPos reaches it; SendFile announces name and size, then pushes
 * blocks while BlockNo advances. ReadFactoryNumber sets LOK_Version, which decides whether later
 * file sizes take 2 or 4 bytes.
 */
#include "programmer/OptoProgSeance.h"

#include "db/DbDateTime.h"
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/JobContext.h"

#include <algorithm>
#include <ctime>

TOptoProgrammerSeance* OptoProgrammerSeance = nullptr;

namespace {

// Cap on the bytes ReceiveFrame skips while it hunts for a start byte.
constexpr int kMaxNoiseBytes = 4096;

// Millisecond fallbacks for when no Configuration exists: 1500 for command replies, 6000 between
// the bytes of a frame and for block and file-header replies.
std::uint16_t PacketDelay() { return Configuration ? Configuration->PacketDelay : 1500; }
std::uint16_t ReplyDelay() { return Configuration ? Configuration->Delay : 6000; }

// The lower bar of the progress dialog, counting the blocks of a file.
struct BlockBar {
    JobContext& job;
    int position = 0;
    int maximum = 1;
    // The maximum is kept at 1 or more, so an empty count still gives the bar a non-zero range.
    void Reset(int max) {
        position = 0;
        maximum = std::max(1, max);
        Show();
    }
    void Advance() {
        ++position;
        Show();
    }
    void Show() const { job.SetProgress(position, maximum); }
};

// Folds n bytes, high byte first: bytes 0x02 0x58 give 600.
std::uint32_t BigEndian(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// Codes 1-6 come from the device and 250-255 from the link; any other code gets the generic text
// with its number.
std::string ProgErrorText(int code) {
    switch (code) {
        case 1: return "Ошибка приема/передачи пакета";
        case 2: return "Записываемый файл уже есть";
        case 3: return "Переполнение FAT";
        case 4: return "Переполнение памяти";
        case 5: return "Ошибка CRC страницы памяти";
        case 6: return "Файл не найден";
        case 250: return "Устройство не обнаружено";
        case 251: return "Ошибка параметров последовательного порта";
        case 252: return "Ошибка данных";
        case 253: return "Нет считанных данных";
        case 254: return "Нет файла Auto.Bat";
        case 255: return "Внутренняя ошибка";
        default: return "Внутренняя ошибка " + std::to_string(code);
    }
}

std::uint8_t ProgCrc8(const std::uint8_t* data, std::size_t n) {
    // Built once on first call. Each entry is its index shifted right eight times, XORed with 0x8C
    // whenever a 1 bit drops out; the loop below indexes it with the running CRC XORed with the
    // next byte.
    static const auto table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            std::uint8_t c = static_cast<std::uint8_t>(i);
            for (int k = 0; k < 8; ++k) c = static_cast<std::uint8_t>((c & 1) ? (c >> 1) ^ 0x8C : c >> 1);
            t[static_cast<std::size_t>(i)] = c;
        }
        return t;
    }();
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) crc = table[crc ^ data[i]];
    return crc;
}

std::vector<std::uint8_t> BuildProgFrame(std::uint8_t command, std::span<const std::uint8_t> data) {
    // The length field is one byte, so data past 255 bytes is dropped. Two data bytes give a
    // 6-byte frame whose checksum covers bytes 1 to 4.
    const std::size_t n = std::min(data.size(), kProgBlockSize);
    // Sized once: growing a three-byte vector trips a false -Warray-bounds of GCC 12
    // at -O2 and above.
    std::vector<std::uint8_t> f(n + 4);
    f[0] = 0x7E;
    f[1] = static_cast<std::uint8_t>(n);
    f[2] = command;
    std::copy_n(data.begin(), n, f.begin() + 3);
    f[n + 3] = ProgCrc8(f.data() + 1, n + 2);
    return f;
}

std::string FileStem(std::uint32_t z) {
    // The top byte comes first, so 0x31323334 yields the characters '1','2','3','4'. Bytes may be
    // non-printable, which is why PrintableFileName exists.
    return std::string{static_cast<char>(z >> 24), static_cast<char>(z >> 16), static_cast<char>(z >> 8), static_cast<char>(z)};
}

std::string MeterFileName(std::uint32_t zNumber, const char* extension) { return FileStem(zNumber) + extension; }

std::string PrintableFileName(const std::string& name) {
    std::string s;
    // Keeps the length; only bytes 32 to 126 survive, and every other byte becomes '?'.
    for (char c : name) s += (c >= 32 && c < 127) ? c : '?';
    return s;
}

bool TFAT::FindFile(const std::string& name) const {
    // Linear search comparing stem plus extension exactly, with no case folding.
    return std::any_of(Files.begin(), Files.end(), [&](const TFileData& f) { return f.FullName() == name; });
}

// Entry layout: status at byte 0 (1 means set), stem at 1-4, extension at 5-7, hour, minute and
// second at 8-10, a big-endian year at 11-12, then month and day. Bytes 15-16 are not read, and
// the size starts at 17. An empty listing yields an empty vector rather than nullopt.
std::optional<std::vector<TFileData>> ParseFatListing(std::span<const std::uint8_t> b, std::uint8_t generation, double now) {
    const std::size_t sizeBytes = generation == 0 ? 2 : 4;
    const std::size_t entry = 17 + sizeBytes;
    if (b.size() % entry != 0) return std::nullopt;
    std::vector<TFileData> out;
    for (std::size_t at = 0; at < b.size(); at += entry) {
        const std::uint8_t* e = b.data() + at;
        TFileData f;
        f.Status = e[0] == 1;
        f.Name.assign(reinterpret_cast<const char*>(e + 1), 4);
        f.Ext.assign(reinterpret_cast<const char*>(e + 5), 3);
        const int hour = e[8], minute = e[9], second = e[10];
        const int year = static_cast<int>(BigEndian(e + 11, 2)), month = e[13], day = e[14];
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        // timegm normalises the fields, so 31 April rolls over to 1 May and fails the comparison.
        // The range tests run first, so timegm only sees plausible values.
        const bool validDay = year >= 1900 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
                              (timegm(&t), t.tm_mday == day && t.tm_mon == month - 1);
        if (validDay && hour < 24 && minute < 60 && second < 60)
            f.DateTime = EncodeDate(year, month, day) + EncodeTime(hour, minute, second);
        else
            f.DateTime = now;
        f.Size = BigEndian(e + 17, static_cast<int>(sizeBytes));
        out.push_back(f);
    }
    return out;
}

// ---------------------------------------------------------------- the link

TOptoProgrammerSeance::TOptoProgrammerSeance(TComPort* port) : Port(port) {}

std::uint8_t TOptoProgrammerSeance::SetupPort() {
    // Configure returns true on failure. The lines and the wake-up pause are still applied before
    // that result is reported.
    if (!Port) return kProgPortError;
    Port->Purge();
    const bool failed = Port->Configure(115200, 8, TComPort::Parity::None, TComPort::StopBits::One);
    Port->SetDTR(true);
    Port->SetRTS(false);
    TComPort::BusyWait(SetupPauseMs);
    return failed ? kProgPortError : kProgOk;
}

std::uint8_t TOptoProgrammerSeance::RestorePort() {
    if (!Port) return kProgPortError;
    Port->Purge();
    // Back to 1200 baud with DTR and RTS inverted relative to SetupPort, and no pause.
    const bool failed = Port->Configure(1200, 8, TComPort::Parity::None, TComPort::StopBits::One);
    Port->SetDTR(false);
    Port->SetRTS(true);
    return failed ? kProgPortError : kProgOk;
}

// The caller must already have written the n data bytes at TxFrame[3]. Only the header and the
// trailing CRC are filled in here. Transport takes precedence over Port.
void TOptoProgrammerSeance::SendFrame(std::uint8_t command, std::uint8_t n) {
    TxFrame[0] = 0x7E;
    TxFrame[1] = n;
    TxFrame[2] = command;
    TxFrame[3 + n] = ProgCrc8(TxFrame.data() + 1, std::size_t{n} + 2);
    BytesSent += std::size_t{n} + 4;
    if (Transport) Transport->Write(TxFrame.data(), std::size_t{n} + 4);
    else if (Port) Port->Write(TxFrame.data(), std::size_t{n} + 4, Job());
}

std::uint8_t TOptoProgrammerSeance::ReceiveFrame(std::uint16_t firstByteTimeout) {
    if (!Port && !Transport) return kProgInternalError;
    // True on a time-out, a cancel or a port error, as the port's own read.
    auto readByte = [this](std::uint16_t timeoutMs, std::uint8_t& byte) {
        // The lambda returns true on failure, matching the port's ReadByte.
        return Transport ? Transport->ReadByte(timeoutMs, byte, Job()) : Port->ReadByte(timeoutMs, byte, Job());
    };
    std::uint8_t b = 0;
    // Garbage before the start byte is skipped as long as it keeps coming in time,
    // but a line that only ever babbles is no device.
    for (int skipped = 0;; ++skipped) {
        // Every byte before the start byte waits up to firstByteTimeout. More than 4096 non-start
        // bytes, or one missed wait, ends the receive.
        if (skipped > kMaxNoiseBytes || readByte(firstByteTimeout, b)) return kProgInternalError;
        ++BytesReceived;
        if (b == 0x7E) break;
    }
    RxFrame[0] = b;
    const std::uint16_t delay = ReplyDelay();
    if (readByte(delay, RxFrame[1]) || readByte(delay, RxFrame[2])) return kProgInternalError;
    const std::size_t n = RxFrame[1];
    // Reads N data bytes plus the CRC (i runs to n inclusive). N = 3 fills RxFrame[3..6]. The
    // 1025-byte buffer is far above the 259-byte maximum.
    for (std::size_t i = 0; i <= n; ++i)
        if (readByte(delay, RxFrame[3 + i])) return kProgInternalError;
    // The start byte was counted in the loop, so this adds length, command, data and CRC.
    BytesReceived += n + 3;
    if (ProgCrc8(RxFrame.data() + 1, n + 2) != RxFrame[3 + n]) return kProgInternalError;
    return kProgOk;
}

// A failed receive just retries. A reply with the request's own code that accept() approves is
// success. A one-byte reply with code 1 carries a device error code, which is kept as the result;
// when stopOnFileErrors is set, codes 2, 3 and 4 stop the retries. Otherwise the last device code
// is returned, or kProgNoDevice if there was none.
std::uint8_t TOptoProgrammerSeance::Command(std::uint8_t command, std::uint8_t n, std::uint16_t timeout,
                                           const std::function<bool()>& accept, bool stopOnFileErrors) {
    // The request data are in TxFrame already; SendFrame only adds the frame around them.
    std::uint8_t result = kProgNoDevice;
    // The step text is restored after a failed or cancelled run; a success returns before reaching
    // that point.
    const std::string step = Job().StepText();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (Cancelled()) break;
        Job().SetAttempt(attempt);
        SendFrame(command, n);
        if (ReceiveFrame(timeout) != kProgOk) continue;
        const std::uint8_t len = RxFrame[1], code = RxFrame[2];
        if (code == command && accept()) return kProgOk;
        // For command 7 a reply of that shape is not read as a device code, so the result stays
        // kProgNoDevice.
        if (code == 1 && len == 1 && command != 7) {
            result = RxFrame[3];
            if (stopOnFileErrors && (result == kProgFileExists || result == kProgFatFull || result == kProgMemoryFull))
                break;
        }
    }
    Job().SetStepText(step);
    return result;
}

std::uint8_t TOptoProgrammerSeance::ReadFactoryNumber() {
    // Cleared first, so a failed read leaves generation 0.
    LOK_Version = 0;
    TxFrame.fill(0);
    return Command(2, 0, PacketDelay(), [this] {
        const std::uint8_t n = RxFrame[1];
        // Four bytes is the factory number alone; a fifth byte is the generation.
        if (n != 4 && n != 5) return false;
        ZNumber = BigEndian(&RxFrame[3], 4);
        LOK_Version = n == 5 ? RxFrame[7] : 0;
        return true;
    });
}

std::uint8_t TOptoProgrammerSeance::SetDateTime() {
    TxFrame.fill(0);
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const int year = t.tm_year + 1900;
    // Local time in the same field order as a file-table entry: hour, minute, second, year high
    // and low, month, day.
    const std::uint8_t data[7] = {static_cast<std::uint8_t>(t.tm_hour), static_cast<std::uint8_t>(t.tm_min),
                                  static_cast<std::uint8_t>(t.tm_sec),  static_cast<std::uint8_t>(year >> 8),
                                  static_cast<std::uint8_t>(year & 0xFF), static_cast<std::uint8_t>(t.tm_mon + 1),
                                  static_cast<std::uint8_t>(t.tm_mday)};
    std::copy(std::begin(data), std::end(data), TxFrame.begin() + 3);
    return Command(9, 7, PacketDelay(), [this] { return RxFrame[1] == 1; });
}

std::uint8_t TOptoProgrammerSeance::FormatFAT() {
    TxFrame.fill(0);
    return Command(4, 0, PacketDelay(), [this] { return RxFrame[1] == 1; });
}

std::uint8_t TOptoProgrammerSeance::ReceiveBlock() {
    // Asks for the next block with command 6 and one zero byte. There is no retry here, so one
    // lost frame ends the transfer.
    TxFrame[3] = 0;
    SendFrame(6, 1);
    if (ReceiveFrame(ReplyDelay()) != kProgOk) return kProgNoDevice;
    const std::uint8_t n = RxFrame[1], code = RxFrame[2];
    if (code == 1 && n == 1) return RxFrame[3];
    if (code != 6) return kProgNoDevice;
    // A block must bring bytes while bytes are due, and never more than are due.
    const std::size_t due = RxFileBuf.size() - RxPos;
    // For a 600-byte file the blocks are 255, 255 and 90. A 100-byte third block, or an empty
    // block, is a data error.
    if (n == 0 || n > due) return kProgDataError;
    std::copy(RxFrame.begin() + 3, RxFrame.begin() + 3 + n, RxFileBuf.begin() + RxPos);
    RxPos += n;
    return kProgOk;
}

std::uint8_t TOptoProgrammerSeance::ReceiveFile(bool fat) {
    RxFileBuf.clear();
    RxPos = 0;
    // A cancel returns success; callers check the cancel flag to tell the two apart.
    if (Cancelled()) return kProgOk;
    JobContext& job = Job();
    BlockBar bar{Job()};
    // A provisional range until the real size is known.
    bar.Reset(10);
    job.SetStepText(fat ? "Прием заголовка FAT" : "Прием заголовка файла");
    std::uint32_t size = 0;
    std::uint8_t status;
    TxFrame.fill(0);
    if (fat) {
        status = Command(7, 0, PacketDelay(), [&] {
            if (RxFrame[1] != 2) return false;
            size = BigEndian(&RxFrame[3], 2);
            return true;
        });
    } else {
        // The name is cut to 7 bytes. A shorter name leaves zeros from the earlier fill.
        std::copy(FileName.begin(), FileName.begin() + static_cast<std::ptrdiff_t>(std::min(FileName.size(), kProgNameSize)),
                  TxFrame.begin() + 3);
        const int sizeBytes = LOK_Version == 0 ? 2 : 4;
        status = Command(8, kProgNameSize, ReplyDelay(), [&] {
            if (RxFrame[1] != sizeBytes) return false;
            size = BigEndian(&RxFrame[3], sizeBytes);
            return true;
        });
    }
    if (status != kProgOk) return status;
    // The size comes from the device: no buffer beyond what a device can hold.
    if (size > kProgMaxFileSize) return kProgDataError;
    RxFileBuf.assign(size, 0);
    if (Cancelled()) return kProgOk;
    // Ceiling division: 600 bytes give 3 blocks and a bar of 4 steps, the first of which is spent
    // on the header.
    const std::uint32_t blocks = size / kProgBlockSize + (size % kProgBlockSize ? 1 : 0);
    bar.Reset(static_cast<int>(blocks) + 1);
    bar.Advance();
    const std::string name = PrintableFileName(FileName);
    std::uint32_t k = 0;
    // A size of 0 requests no blocks and returns an empty buffer.
    while (RxPos < size && !Cancelled()) {
        ++k;
        job.SetStepText(fat ? "Прием " + std::to_string(k) + "-го блока FAT из " + std::to_string(blocks)
                            : "Прием " + std::to_string(k) + "-го блока файла " + name + " из " + std::to_string(blocks));
        status = ReceiveBlock();
        if (Cancelled()) return kProgOk;  // the job tells a cancel by the flag
        if (status != kProgOk) return status;
        bar.Advance();
    }
    return kProgOk;
}

std::uint8_t TOptoProgrammerSeance::ReadFAT() { return ReceiveFile(true); }
std::uint8_t TOptoProgrammerSeance::ReadFile() { return ReceiveFile(false); }

std::uint8_t TOptoProgrammerSeance::ParseFAT() {
    // Cleared first, so a listing that fails to parse leaves an empty table.
    FAT.Clear();
    auto files = ParseFatListing(RxFileBuf, LOK_Version, NowDateTime());
    if (!files) return kProgDataError;
    FAT.Files = std::move(*files);
    return kProgOk;
}

std::uint8_t TOptoProgrammerSeance::SendBlock() {
    // The offset comes from BlockNo, which only moves on acknowledgement, so a repeated call
    // resends the same block.
    const std::size_t from = static_cast<std::size_t>(BlockNo) * kProgBlockSize;
    if (from >= TxFileBuf.size()) return kProgInternalError;
    const std::size_t n = std::min(kProgBlockSize, TxFileBuf.size() - from);
    std::copy(TxFileBuf.begin() + static_cast<std::ptrdiff_t>(from), TxFileBuf.begin() + static_cast<std::ptrdiff_t>(from + n),
              TxFrame.begin() + 3);
    SendFrame(6, static_cast<std::uint8_t>(n));
    if (ReceiveFrame(PacketDelay()) != kProgOk) return kProgNoDevice;
    // Every acknowledgement or error reply carries exactly one byte.
    if (RxFrame[1] != 1) return kProgNoDevice;
    if (RxFrame[2] == 6) {
        ++BlockNo;
        return kProgOk;
    }
    if (RxFrame[2] == 1) return RxFrame[3];
    return kProgNoDevice;
}

std::uint8_t TOptoProgrammerSeance::SendFile() {
    // Releases TxFileBuf's memory on every return path, so the buffer has to be filled again
    // before each call.
    struct FreeBuffer {
        std::vector<std::uint8_t>& b;
        ~FreeBuffer() { std::vector<std::uint8_t>().swap(b); }
    } freeBuffer{TxFileBuf};
    if (Cancelled()) return kProgOk;
    if (FileName.size() != kProgNameSize) return kProgInternalError;
    // The older devices take a 16-bit size, and no device takes more in its header.
    if (TxFileBuf.size() > 0xFFFF) {
        ErrorText = "файл " + PrintableFileName(FileName) + " длиннее 65535 байт";
        return kProgInternalError;
    }
    JobContext& job = Job();
    const std::size_t size = TxFileBuf.size();
    const std::size_t blocks = size / kProgBlockSize + (size % kProgBlockSize ? 1 : 0);
    BlockBar bar{Job()};
    bar.Reset(static_cast<int>(blocks) + 1);
    job.SetStepText("Передача заголовка файла");
    TxFrame.fill(0);
    std::copy(FileName.begin(), FileName.end(), TxFrame.begin() + 3);
    // Generation 0 sends the name plus a 2-byte size at bytes 10-11. Later generations send a
    // 4-byte big-endian size at bytes 10-13, with the upper half left zero. A size of 600 goes out
    // as 02 58 or 00 00 02 58.
    std::uint8_t n = 9;
    if (LOK_Version == 0) {
        TxFrame[10] = static_cast<std::uint8_t>(size >> 8);
        TxFrame[11] = static_cast<std::uint8_t>(size & 0xFF);
    } else {
        TxFrame[12] = static_cast<std::uint8_t>(size >> 8);
        TxFrame[13] = static_cast<std::uint8_t>(size & 0xFF);
        n = 11;
    }
    // stopOnFileErrors ends the header at once when the file exists, the table is full or memory
    // is full, since retrying cannot help.
    const std::uint8_t status = Command(5, n, PacketDelay(), [this] { return RxFrame[1] == 1; }, true);
    if (status != kProgOk || Cancelled()) return status;
    bar.Advance();
    BlockNo = 0;
    const std::string name = PrintableFileName(FileName);
    for (std::size_t k = 1; k <= blocks; ++k) {
        if (Cancelled()) break;
        job.SetStepText("Передача " + std::to_string(k) + "-го блока файла " + name + " из " + std::to_string(blocks));
        const std::uint8_t s = SendBlock();
        if (Cancelled()) return kProgOk;
        if (s != kProgOk) return s;
        bar.Advance();
    }
    return kProgOk;
}
