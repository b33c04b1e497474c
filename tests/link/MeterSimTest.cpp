// The simulated meter, spoken to through its pty with frames built by hand here,
// so that it is checked apart from the PC's link code.
#include "support/MeterSim.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// CRC-8, Dallas/Maxim, bit by bit: the slow way, so it shares nothing with a table.
std::uint8_t Crc8(const Bytes& b, std::size_t from, std::size_t to) {
    // Uses the reflected polynomial 0x8C with a start value of 0, one bit at a time. The first
    // wire test checks it against 0xA1 for the digits 1 to 9.
    std::uint8_t crc = 0;
    for (std::size_t i = from; i < to; ++i) {
        crc ^= b[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<std::uint8_t>((crc >> 1) ^ 0x8C) : static_cast<std::uint8_t>(crc >> 1);
    }
    return crc;
}

// Frame layout: start byte 7E, data length, command, data, then the CRC over everything after the
// start byte. Frame(5, {}) is 7E 00 05 3F.
Bytes Frame(std::uint8_t cmd, const Bytes& data) {
    // Sized once: growing a three-byte vector trips a false -Warray-bounds of GCC 12.
    Bytes f(data.size() + 3);
    f[0] = 0x7E;
    f[1] = static_cast<std::uint8_t>(data.size());
    f[2] = cmd;
    std::copy(data.begin(), data.end(), f.begin() + 3);
    f.push_back(Crc8(f, 1, f.size()));
    return f;
}

// True for the versions whose replies may be packed. Ask fails the test when any other version
// sends a packed reply.
bool PacksFor(int v) {
    return !(v == 4 || v == 5 || (v >= 8 && v <= 20) || v == 23 || v == 24 || v == 25 || v == 27 || v == 28 || v == 30 ||
             (v >= 38 && v <= 47));
}

// Shifts once per byte, not once per bit: the byte is XOR-ed into the high half, then the word
// moves one place left, with 0x1021 folded in when the top bit falls out. For {0x80} the word is
// 0x8000 with its top bit set, so (0x8000 << 1) ^ 0x1021 truncated to 16 bits is 0x1021.
std::uint16_t ShiftSum(const Bytes& b, std::size_t n) {
    std::uint16_t c = 0;
    for (std::size_t i = 0; i < n; ++i) {
        c = static_cast<std::uint16_t>(c ^ (b[i] << 8));
        c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021) : static_cast<std::uint16_t>(c << 1);
    }
    return c;
}

// A full CRC-16 with polynomial 0x1021 and a zero start, walking each byte from its top bit. An
// all-zero block gives 0 here, as it does in ShiftSum.
std::uint16_t Xmodem(const Bytes& b, std::size_t n) {
    std::uint16_t c = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 7; k >= 0; --k) {
            const bool top = ((c >> 15) & 1) != ((b[i] >> k) & 1);
            c = static_cast<std::uint16_t>(c << 1);
            if (top) c ^= 0x1021;
        }
    return c;
}

// The last two bytes must hold the checksum of everything before them. The version picks Xmodem or
// ShiftSum and whether the low byte comes first. A block under two bytes never passes.
bool BlockChecks(int v, const Bytes& b) {
    if (b.size() < 2) return false;
    const bool xmodem = (v >= 4 && v <= 20) || (v >= 23 && v <= 25) || v == 30 || (v >= 40 && v <= 47);
    const bool lowFirst = v == 16 || v == 36 || v == 37 || v == 38 || v == 39 || v == 42 || v == 43 || v == 48 || v == 49;
    const std::size_t n = b.size() - 2;
    const std::uint16_t c = xmodem ? Xmodem(b, n) : ShiftSum(b, n);
    const std::uint16_t got = lowFirst ? static_cast<std::uint16_t>(b[n] | (b[n + 1] << 8)) : static_cast<std::uint16_t>((b[n] << 8) | b[n + 1]);
    return c == got;
}

// Puts a valid checksum at the end of a block of the version.
void Seal(int v, Bytes& b) {
    // Follows the same version rules as BlockChecks, so a sealed block passes it; version 16, for
    // one, is both Xmodem and low byte first. The caller leaves two bytes at the end for the
    // checksum, and Seal overwrites them.
    const bool xmodem = (v >= 4 && v <= 20) || (v >= 23 && v <= 25) || v == 30 || (v >= 40 && v <= 47);
    const bool lowFirst = v == 16 || v == 36 || v == 37 || v == 38 || v == 39 || v == 42 || v == 43 || v == 48 || v == 49;
    const std::size_t n = b.size() - 2;
    const std::uint16_t c = xmodem ? Xmodem(b, n) : ShiftSum(b, n);
    b[n] = static_cast<std::uint8_t>(lowFirst ? c & 0xFF : c >> 8);
    b[n + 1] = static_cast<std::uint8_t>(lowFirst ? c >> 8 : c & 0xFF);
}

// Data holds what came between the command and the CRC, still XOR-ed and packed; Session::Ask
// undoes both.
struct Reply {
    std::uint8_t Cmd = 0;
    Bytes Data;           // as received
    bool CrcOk = false;
    std::size_t Skipped = 0;  // bytes before the start byte
};

// The PC end of the line, by hand.
class Line {
public:
    // Non-blocking, so that Byte waits through poll and Send never hangs. Raw mode makes the
    // terminal layer pass every byte unchanged, 7E and control bytes included. A failed open
    // throws with the errno text.
    explicit Line(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~Line() { close(fd_); }

    // Writes until every byte is taken, pausing a millisecond whenever write takes none, as it
    // does with EAGAIN when the pty is full.
    void Send(const Bytes& b) const {
        std::size_t done = 0;
        while (done < b.size()) {
            const ssize_t n = write(fd_, b.data() + done, b.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
            else usleep(1000);
        }
    }

    // Serves buffered bytes first. Only with the buffer empty does it wait up to timeoutMs for
    // data, read up to 512 bytes, and return the first through a call with a zero time-out, which
    // then finds the buffer filled.
    std::optional<std::uint8_t> Byte(int timeoutMs) {
        if (!buf_.empty()) {
            const auto b = buf_.front();
            buf_.erase(buf_.begin());
            return b;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        std::uint8_t tmp[512];
        const ssize_t n = read(fd_, tmp, sizeof tmp);
        if (n <= 0) return std::nullopt;
        buf_.assign(tmp, tmp + n);
        return Byte(0);
    }

    // Hunts the start byte and reads one frame; nullopt when nothing (whole) came.
    std::optional<Reply> Receive(int timeoutMs = 3000) {
        // Every byte before 7E counts in Skipped, which lets the noise fault be measured. A
        // time-out at any point gives nullopt, so a frame cut short never shows up as a Reply.
        Reply r;
        std::optional<std::uint8_t> b;
        while ((b = Byte(timeoutMs)) && *b != 0x7E) ++r.Skipped;
        if (!b) return std::nullopt;
        Bytes f{0x7E};
        auto len = Byte(timeoutMs);
        if (!len) return std::nullopt;
        f.push_back(*len);
        // After the length come length + 2 bytes: the command, the data and the CRC.
        for (int i = 0; i < *len + 2; ++i) {
            auto x = Byte(timeoutMs);
            if (!x) return std::nullopt;
            f.push_back(*x);
        }
        r.Cmd = f[2];
        r.Data.assign(f.begin() + 3, f.end() - 1);
        // The CRC covers the length byte through the last data byte. A mismatch is reported, not
        // dropped, so tests can see corrupted frames.
        r.CrcOk = Crc8(f, 1, f.size() - 1) == f.back();
        return r;
    }

    // Collects everything until the line has been quiet for timeoutMs. It serves answers that are
    // not frames or must be seen byte by byte.
    Bytes Raw(int timeoutMs) {
        Bytes out;
        while (auto b = Byte(timeoutMs)) out.push_back(*b);
        return out;
    }

private:
    int fd_ = -1;
    Bytes buf_;
};

// A session from the PC's side: encodes requests, decodes and unpacks replies.
struct Session {
    Line& line;
    int version;
    // Zero until Open takes the key from the open reply; Xor with a zero key leaves data
    // unchanged.
    std::uint8_t key[4] = {0, 0, 0, 0};

    // XORs byte i with key[i % 4]. The same call encodes requests and decodes replies.
    Bytes Xor(Bytes d) const {
        for (std::size_t i = 0; i < d.size(); ++i) d[i] ^= key[i % 4];
        return d;
    }

    // The key is cleared first, so the open request goes out unencoded. It carries the factory
    // number and then the identifier, each high byte first. A valid reply is command 4, with the
    // version in byte 0 and the new key in bytes 1 to 4.
    bool Open(std::uint32_t z, std::uint32_t id) {
        std::fill(std::begin(key), std::end(key), 0);
        line.Send(Frame(3, {static_cast<std::uint8_t>(z >> 24), static_cast<std::uint8_t>(z >> 16), static_cast<std::uint8_t>(z >> 8),
                            static_cast<std::uint8_t>(z), static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                            static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)}));
        auto r = line.Receive();
        if (!r || !r->CrcOk || r->Cmd != 4 || r->Data.size() < 5) return false;
        for (int i = 0; i < 4; ++i) key[i] = r->Data[static_cast<std::size_t>(i + 1)];
        return true;
    }

    // One request; the reply decoded and unpacked (command with bit 7 cleared).
    std::optional<Reply> Ask(std::uint8_t cmd, const Bytes& data, int timeoutMs = 3000) {
        // Only replies with a valid CRC are decoded. A reply with a bad CRC comes back as
        // received, for the fault tests.
        line.Send(Frame(cmd, Xor(data)));
        auto r = line.Receive(timeoutMs);
        if (!r || !r->CrcOk) return r;
        r->Data = Xor(r->Data);
        // In packed form the first data byte names the escape, and each escape is followed by a
        // count and a value, so FF FF 08 00 unpacks to eight zero bytes. An escape too near the
        // end makes at() throw rather than read past the data.
        if (r->Cmd & 0x80) {
            EXPECT_TRUE(PacksFor(version)) << "packed reply from a version that never packs";
            r->Cmd &= 0x7F;
            Bytes out;
            const auto esc = r->Data.at(0);
            for (std::size_t i = 1; i < r->Data.size(); ++i) {
                if (r->Data[i] == esc) {
                    out.insert(out.end(), r->Data.at(i + 1), r->Data.at(i + 2));
                    i += 2;
                } else {
                    out.push_back(r->Data[i]);
                }
            }
            r->Data = out;
        }
        return r;
    }

    // Builds the area, the index high byte first, the password word in the version's order, then
    // the block. This password order is not the checksum order of BlockChecks: version 16 sends
    // its checksum low byte first but its password high byte first.
    Bytes WriteRequest(int area, int index, std::uint16_t password, const Bytes& block) const {
        const bool lowFirst = version == 36 || version == 37 || version == 38 || version == 39 || version == 48 || version == 49;
        Bytes d{static_cast<std::uint8_t>(area), static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
        d.push_back(static_cast<std::uint8_t>(lowFirst ? password & 0xFF : password >> 8));
        d.push_back(static_cast<std::uint8_t>(lowFirst ? password >> 8 : password & 0xFF));
        d.insert(d.end(), block.begin(), block.end());
        return d;
    }
};

constexpr std::uint32_t kZ = 0x01020304;  // factory number 16909060

// Every simulator gets the factory number kZ, a plain area 200 of 20 bytes, and an area 13 with
// 9-byte records that ends before record 400. Callers add their own options.
std::vector<std::string> Args(int version, std::vector<std::string> more = {}) {
    std::vector<std::string> a{"--version", std::to_string(version), "--znumber", std::to_string(kZ),
                               "--area",    "200:20",                "--area",    "13:9:400"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// An error reply is command 1 with a single code byte. These tests use codes 1, 3, 4 and 5, and 5
// for refused access and wrong passwords.
bool IsError(const std::optional<Reply>& r, int code) {
    return r && r->CrcOk && r->Cmd == 1 && r->Data.size() == 1 && r->Data[0] == code;
}

}  // namespace

// Worked values are checked before anything is sent: 0xA1 is the CRC-8/MAXIM check value of
// "123456789". The ShiftSum cases trace one shift per byte: for {0x00, 0x01} the first byte leaves
// 0, then 0x0100 shifts to 0x0200.
TEST(MeterSimWire, HandBuiltCrcAndFramesMatchTheWorkedExamples) {
    const Bytes digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc8(digits, 0, digits.size()), 0xA1);
    EXPECT_EQ(Frame(5, {}), (Bytes{0x7E, 0x00, 0x05, 0x3F}));
    EXPECT_EQ(Frame(2, {}), (Bytes{0x7E, 0x00, 0x02, 0xBC}));
    EXPECT_EQ(ShiftSum({0x80}, 1), 0x1021);
    EXPECT_EQ(ShiftSum({0x00, 0x01}, 2), 0x0200);
}

// The close frame 7E 00 05 3F is echoed unchanged, and command 11 answers with kZ high byte first,
// 01 02 03 04. Neither needs an open session.
TEST(MeterSimWire, AnswersTheCloseFrameAndTheFactoryNumberWithoutASession) {
    MeterSim sim(Args(2));
    Line line(sim.Port());
    line.Send({0x7E, 0x00, 0x05, 0x3F});
    EXPECT_EQ(line.Raw(300), (Bytes{0x7E, 0x00, 0x05, 0x3F}));
    line.Send(Frame(11, {}));
    EXPECT_EQ(line.Raw(300), Frame(11, {0x01, 0x02, 0x03, 0x04}));
    // The reset is never answered.
    line.Send({0x7E, 0x00, 0x02, 0xBC});
    EXPECT_TRUE(line.Raw(200).empty());
}

// The key A1B2C3D4 and the flags 0x02 appear in the open reply after the version byte 30, with two
// zero bytes between the key and the flags.
TEST(MeterSimSession, OpensWithKeyVersionAndFlagsAndRefusesStrangers) {
    MeterSim sim(Args(30, {"--internal-id", "77", "--key", "A1B2C3D4", "--flags", "0x02"}));
    Line line(sim.Port());
    // Another meter's number: silence, as on a shared line.
    line.Send(Frame(3, {0, 0, 0, 9, 0, 0, 0, 77}));
    EXPECT_FALSE(line.Receive(300));
    // The right number with a wrong identifier: access denied, unencoded.
    line.Send(Frame(3, {1, 2, 3, 4, 0, 0, 0, 76}));
    EXPECT_TRUE(IsError(line.Receive(), 5));
    line.Send(Frame(3, {1, 2, 3, 4, 0, 0, 0, 77}));
    auto r = line.Receive();
    ASSERT_TRUE(r && r->CrcOk);
    EXPECT_EQ(r->Cmd, 4);
    EXPECT_EQ(r->Data, (Bytes{30, 0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0x02}));
}

// The version the meter reports can differ from the one it follows, and its open reply can be cut
// to three bytes.
TEST(MeterSimSession, ReportedVersionAndShortOpenReply) {
    MeterSim sim(Args(4, {"--reported-version", "6", "--open-reply-length", "3"}));
    Line line(sim.Port());
    line.Send(Frame(3, {1, 2, 3, 4, 0, 0, 0, 0}));
    auto r = line.Receive();
    ASSERT_TRUE(r && r->CrcOk);
    EXPECT_EQ(r->Cmd, 4);
    ASSERT_EQ(r->Data.size(), 3u);
    EXPECT_EQ(r->Data[0], 6);
}

// Each run opens twice with one seed. The two keys differ, the same seed repeats both, another
// seed gives other keys, and no key is all zeros. The lambda builds a fresh simulator per seed, so
// runs share no state.
TEST(MeterSimSession, KeysDifferPerOpeningAndRepeatWithTheSeed) {
    auto keys = [](const std::string& seed) {
        MeterSim sim(Args(2, {"--seed", seed}));
        Line line(sim.Port());
        Session s{line, 2};
        std::vector<Bytes> out;
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(s.Open(kZ, 0));
            out.push_back(Bytes(s.key, s.key + 4));
        }
        return out;
    };
    const auto a = keys("5"), b = keys("5"), c = keys("6");
    EXPECT_EQ(a, b);
    EXPECT_NE(a[0], a[1]);
    EXPECT_NE(a[0], c[0]);
    EXPECT_NE(a[0], (Bytes{0, 0, 0, 0}));
}

// Before Open, even a read is refused with 5. After the reset frame, which gets no answer, the
// meter expects unencoded requests again, so the key is cleared by hand before the refused read.
TEST(MeterSimSession, ResetEndsTheSessionAndCommandsOutsideOneAreRefused) {
    MeterSim sim(Args(2));
    Line line(sim.Port());
    Session s{line, 2};
    EXPECT_TRUE(IsError(s.Ask(6, {200, 0, 0}), 5));
    ASSERT_TRUE(s.Open(kZ, 0));
    auto r = s.Ask(6, {200, 0, 0});
    ASSERT_TRUE(r && r->CrcOk);
    EXPECT_EQ(r->Cmd, 6);
    line.Send({0x7E, 0x00, 0x02, 0xBC});
    std::fill(std::begin(s.key), std::end(s.key), 0);
    EXPECT_TRUE(IsError(s.Ask(6, {200, 0, 0}), 5));
}

// Reads through an open session, for versions that differ in packing, checksum and
// byte order: the block arrives whole with the checksum of its version.
TEST(MeterSimAreas, ReadsPlainAreasAndIndexedRecordsWithTheVersionsChecksum) {
    // The versions cover different packing, checksum families and byte orders. Record 300 of area
    // 13 is 0x012C and record 400 is 0x0190. Reading a record twice must give the same bytes, and
    // the plain area must equal the one in the simulator's state.
    for (int v : {2, 4, 16, 30, 36, 38}) {
        SCOPED_TRACE("version " + std::to_string(v));
        MeterSim sim(Args(v));
        Line line(sim.Port());
        Session s{line, v};
        ASSERT_TRUE(s.Open(kZ, 0));
        auto plain = s.Ask(6, {200, 0, 0});
        ASSERT_TRUE(plain && plain->CrcOk);
        EXPECT_EQ(plain->Cmd, 6);
        ASSERT_EQ(plain->Data.size(), 20u);
        EXPECT_TRUE(BlockChecks(v, plain->Data));
        EXPECT_EQ(plain->Data, sim.ReadState().Area(200));
        // Record 300 of area 13: the request bytes 0D 01 2C.
        auto rec = s.Ask(6, {0x0D, 0x01, 0x2C});
        ASSERT_TRUE(rec && rec->CrcOk);
        ASSERT_EQ(rec->Data.size(), 9u);
        EXPECT_TRUE(BlockChecks(v, rec->Data));
        // Same record again: the same bytes.
        auto again = s.Ask(6, {0x0D, 0x01, 0x2C});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->Data, rec->Data);
        EXPECT_TRUE(IsError(s.Ask(6, {0x0D, 0x01, 0x90}), 3)) << "record 400 is beyond the area";
        EXPECT_TRUE(IsError(s.Ask(6, {200, 0, 1}), 3)) << "a plain area has no records";
        EXPECT_TRUE(IsError(s.Ask(6, {201, 0, 0}), 1)) << "no such area";
    }
}

// 4660 is 0x1234. Versions 2 and 4 expect it high byte first and version 37 low byte first. The
// request is sent first with the bytes swapped and must be refused with 5; in the right order it
// is acknowledged by command 0 with no data, and the block lands in area 200.
TEST(MeterSimAreas, WritesWithThePasswordWordInTheVersionsOrder) {
    struct Case {
        int version;
        Bytes right;  // password 0x1234 on the wire
    };
    for (const Case& c : {Case{2, {0x12, 0x34}}, Case{37, {0x34, 0x12}}, Case{4, {0x12, 0x34}}}) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        MeterSim sim(Args(c.version, {"--password", "4660"}));
        Line line(sim.Port());
        Session s{line, c.version};
        ASSERT_TRUE(s.Open(kZ, 0));
        Bytes block(20);
        for (std::size_t i = 0; i < 18; ++i) block[i] = static_cast<std::uint8_t>(0x30 + i);
        Seal(c.version, block);
        Bytes req{200, 0, 0, c.right[1], c.right[0]};
        req.insert(req.end(), block.begin(), block.end());
        EXPECT_TRUE(IsError(s.Ask(9, req), 5)) << "swapped password bytes";
        // Only bytes 3 and 4 change between the two attempts, so the refusal can come only from
        // the password order.
        req[3] = c.right[0];
        req[4] = c.right[1];
        auto ack = s.Ask(9, req);
        ASSERT_TRUE(ack && ack->CrcOk);
        EXPECT_EQ(ack->Cmd, 0);
        EXPECT_TRUE(ack->Data.empty());
        EXPECT_EQ(sim.ReadState().Area(200), block);
        auto back = s.Ask(6, {200, 0, 0});
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Data, block);
    }
}

// Each bad request gets its own code: a flipped bit fails the checksum (4), a block one byte short
// fails the length (3), and an unknown area gives 1. A good write lands in record 5 and creates no
// neighbouring record.
TEST(MeterSimAreas, RefusesBadBlocksAndKeepsWrittenRecords) {
    MeterSim sim(Args(2));
    Line line(sim.Port());
    Session s{line, 2};
    ASSERT_TRUE(s.Open(kZ, 0));
    Bytes block(9, 0x11);
    Seal(2, block);
    Bytes broken = block;
    broken[0] ^= 1;
    EXPECT_TRUE(IsError(s.Ask(9, s.WriteRequest(13, 5, 0, broken)), 4));
    EXPECT_TRUE(IsError(s.Ask(9, s.WriteRequest(13, 5, 0, Bytes(block.begin(), block.end() - 1))), 3));
    EXPECT_TRUE(IsError(s.Ask(9, s.WriteRequest(77, 0, 0, block)), 1));
    auto ack = s.Ask(9, s.WriteRequest(13, 5, 0, block));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->Cmd, 0);
    EXPECT_EQ(sim.ReadState().Record(13, 5), block);
    EXPECT_FALSE(sim.ReadState().Records.count({13, 4}));
}

TEST(MeterSimAreas, PacksRepetitiveRepliesAndUnpacksPackedRequests) {
    // Factory number 0 makes all eight data bytes of the open request zero, so they pack into one
    // escape run.
    MeterSim sim(Args(2, {"--znumber", "0"}));
    Line line(sim.Port());
    // Open request for factory number 0, identifier 0, packed by hand: eight zeros
    // become escape FF, then FF 08 00.
    line.Send(Frame(0x83, {0xFF, 0xFF, 0x08, 0x00}));
    auto r = line.Receive();
    ASSERT_TRUE(r && r->CrcOk);
    ASSERT_EQ(r->Cmd, 4);
    Session s{line, 2};
    for (int i = 0; i < 4; ++i) s.key[i] = r->Data[static_cast<std::size_t>(i + 1)];
    // Twenty zero bytes carry a zero checksum; written, they come back packed.
    const Bytes zeros(20, 0);
    auto ack = s.Ask(9, s.WriteRequest(200, 0, 0, zeros));
    ASSERT_TRUE(ack && ack->Cmd == 0);
    // Sent and received directly rather than through Ask, so the reply stays packed: command 0x86
    // and, after the XOR, escape FF then FF 14 00, twenty zero bytes.
    s.line.Send(Frame(6, s.Xor({200, 0, 0})));
    auto raw = s.line.Receive();
    ASSERT_TRUE(raw && raw->CrcOk);
    EXPECT_EQ(raw->Cmd, 0x86);
    EXPECT_EQ(s.Xor(raw->Data), (Bytes{0xFF, 0xFF, 20, 0x00}));
}

TEST(MeterSimAreas, NonPackingVersionIgnoresPackedRequestsAndNeverPacks) {
    // Version 4 is not in PacksFor. It ignores the packed open request entirely and returns the
    // twenty zero bytes unpacked under plain command 6.
    MeterSim sim(Args(4, {"--znumber", "0"}));
    Line line(sim.Port());
    line.Send(Frame(0x83, {0xFF, 0xFF, 0x08, 0x00}));
    EXPECT_FALSE(line.Receive(300));
    Session s{line, 4};
    ASSERT_TRUE(s.Open(0, 0));
    auto ack = s.Ask(9, s.WriteRequest(200, 0, 0, Bytes(20, 0)));
    ASSERT_TRUE(ack && ack->Cmd == 0);
    s.line.Send(Frame(6, s.Xor({200, 0, 0})));
    auto raw = s.line.Receive();
    ASSERT_TRUE(raw && raw->CrcOk);
    EXPECT_EQ(raw->Cmd, 6);
    EXPECT_EQ(s.Xor(raw->Data), Bytes(20, 0));
}

// The same moment in three byte orders. Version 30 starts with the seconds and has the month at
// index 5. Versions 36 and 2 start with the weekday, with the month at 2 and the seconds at 7, and
// they differ in the order of the year's two bytes: E7 07 against 07 E7, for 0x07E7 = 2023.
TEST(MeterSimCommands, SetsTheClockInTheThreeLayoutsAndReadsItBack) {
    struct Case {
        int version;
        Bytes record;  // Sunday 5 March 2023, 14:07:09
    };
    for (const Case& c : {Case{30, {0x09, 0x07, 0x0E, 0x06, 0x05, 0x03, 0x17, 0x14}},
                          Case{36, {0x06, 0x05, 0x03, 0xE7, 0x07, 0x0E, 0x07, 0x09}},
                          Case{2, {0x06, 0x05, 0x03, 0x07, 0xE7, 0x0E, 0x07, 0x09}}}) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        MeterSim sim(Args(c.version));
        Line line(sim.Port());
        Session s{line, c.version};
        ASSERT_TRUE(s.Open(kZ, 0));
        auto ack = s.Ask(8, c.record);
        ASSERT_TRUE(ack && ack->CrcOk);
        EXPECT_EQ(ack->Cmd, 0);
        EXPECT_EQ(sim.ReadState().Bytes("clock-record"), c.record);
        auto now = s.Ask(7, {});
        ASSERT_TRUE(now && now->CrcOk);
        ASSERT_EQ(now->Cmd, 7);
        ASSERT_EQ(now->Data.size(), 8u);
        // Read back a moment later: the same day and hour, seconds a little on.
        Bytes got = now->Data, want = c.record;
        // The clock runs between set and read, so only the seconds may move, by at most 3. They
        // are zeroed on both sides before the rest is compared.
        const std::size_t secAt = c.version == 30 ? 0 : 7;
        EXPECT_LE(got[secAt] - want[secAt], 3);
        got[secAt] = want[secAt] = 0;
        EXPECT_EQ(got, want);
        Bytes bad = c.record;
        // Month 13 is out of range and refused with 3 in every layout.
        bad[c.version == 30 ? 5 : 2] = 13;  // month 13
        EXPECT_TRUE(IsError(s.Ask(8, bad), 3));
    }
}

// Each single command changes one named item in the simulator's state. Command 14 selects items by
// letter. Invalid arguments to 14, 17 and 16 are refused with 3.
TEST(MeterSimCommands, SingleCommandsChangeTheSwitchesInTheState) {
    MeterSim sim(Args(2));
    Line line(sim.Port());
    Session s{line, 2};
    ASSERT_TRUE(s.Open(kZ, 0));
    struct Step {
        std::uint8_t cmd;
        Bytes data;
        const char* item;
        const char* value;
    };
    for (const Step& st : {Step{18, {0x45, 0x55, 0x00}, "currency", "45 55 00"}, Step{127, {0x57}, "channel-flags", "57"},
                           Step{17, {'S'}, "precision", "53"}, Step{14, {'0'}, "contactor", "off"},
                           Step{14, {'D'}, "card-support", "on"}, Step{14, {'A'}, "channel1", "on"},
                           Step{16, {1}, "opto-port", "disabled"}}) {
        SCOPED_TRACE(st.item);
        auto ack = s.Ask(st.cmd, st.data);
        ASSERT_TRUE(ack && ack->CrcOk);
        EXPECT_EQ(ack->Cmd, 0);
        EXPECT_EQ(sim.ReadState().Item(st.item), std::string(st.value));
    }
    EXPECT_TRUE(IsError(s.Ask(14, {'Z'}), 3));
    EXPECT_TRUE(IsError(s.Ask(17, {'X'}), 3));
    EXPECT_TRUE(IsError(s.Ask(16, {2}), 3));
}

// A length of 0 marks a refused case, answered with error command 1: version 4 has no command 13
// reply and version 2 has no command 20. Command 20 sends the interval 15, and its reply begins
// with it.
TEST(MeterSimCommands, MeasurementRepliesHaveTheLengthsOfTheirVersion) {
    struct Case {
        int version;
        std::uint8_t cmd;
        Bytes data;
        std::size_t length;  // 0: refused
    };
    const Case cases[] = {
        {1, 13, {}, 33},  {2, 13, {}, 29},  {3, 13, {}, 37},  {36, 13, {}, 110}, {1, 14, {}, 37},   {34, 14, {}, 25},
        {35, 14, {}, 33}, {48, 14, {}, 96}, {1, 15, {}, 4},   {28, 15, {}, 8},   {37, 15, {}, 48},  {1, 16, {}, 12},
        {22, 16, {}, 8},  {33, 16, {}, 12}, {38, 16, {}, 24}, {2, 17, {}, 9},    {3, 17, {}, 13},   {49, 17, {}, 24},
        {1, 18, {}, 7},   {2, 18, {}, 28},  {27, 18, {}, 42}, {39, 18, {}, 48},  {34, 20, {15}, 47}, {4, 13, {}, 0},
        {2, 20, {15}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " command " + std::to_string(c.cmd));
        MeterSim sim(Args(c.version));
        Line line(sim.Port());
        Session s{line, c.version};
        ASSERT_TRUE(s.Open(kZ, 0));
        auto r = s.Ask(c.cmd, c.data);
        ASSERT_TRUE(r && r->CrcOk);
        if (c.length == 0) {
            EXPECT_EQ(r->Cmd, 1);
            continue;
        }
        EXPECT_EQ(r->Cmd, c.cmd);
        EXPECT_EQ(r->Data.size(), c.length);
        if (c.cmd == 20) {
            EXPECT_EQ(r->Data[0], 15);
        }
        // Version 36 keeps its frequency word at bytes 96 and 97, right after the twelve doubles,
        // low byte first: 5000 for 50.00 Hz.
        if (c.version == 36 && c.cmd == 13) {
            EXPECT_EQ(r->Data[96] | (r->Data[97] << 8), 5000) << "50.00 Hz";
        }
    }
}

// Each fault names which command 6 replies it hits, counted from 1. The first two are lost, the
// third comes after 7 noise bytes, the fourth has a bad CRC and the fifth is error 5. The sixth is
// clean and equals the noisy one, so noise leaves the frame itself alone.
TEST(MeterSimFaults, FaultsHitExactlyTheChosenReplies) {
    MeterSim sim(Args(2, {"--fault", "lost@1-2/6", "--fault", "noise=7@3/6", "--fault", "badcrc@4/6", "--fault", "error=5@5/6"}));
    Line line(sim.Port());
    Session s{line, 2};
    ASSERT_TRUE(s.Open(kZ, 0));  // not a read: untouched
    // The 300 ms time-out keeps each lost reply from costing three seconds.
    EXPECT_FALSE(s.Ask(6, {200, 0, 0}, 300));
    EXPECT_FALSE(s.Ask(6, {200, 0, 0}, 300));
    auto noisy = s.Ask(6, {200, 0, 0});
    ASSERT_TRUE(noisy && noisy->CrcOk);
    EXPECT_EQ(noisy->Skipped, 7u);
    EXPECT_EQ(noisy->Cmd, 6);
    auto bad = s.Ask(6, {200, 0, 0});
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->CrcOk);
    EXPECT_TRUE(IsError(s.Ask(6, {200, 0, 0}), 5));
    auto good = s.Ask(6, {200, 0, 0});
    ASSERT_TRUE(good && good->CrcOk);
    EXPECT_EQ(good->Data, noisy->Data);
}

// Faults added at run time count from the next reply of any command, so the error hits a read and
// then command 5.
TEST(MeterSimFaults, ControlChannelFaultsCountFromTheNextReply) {
    MeterSim sim(Args(2));
    Line line(sim.Port());
    Session s{line, 2};
    ASSERT_TRUE(s.Open(kZ, 0));
    ASSERT_TRUE(s.Ask(6, {200, 0, 0}));
    sim.AddFault("error=5@1-2");
    EXPECT_TRUE(IsError(s.Ask(6, {200, 0, 0}), 5));
    EXPECT_TRUE(IsError(s.Ask(5, {}), 5));
    auto r = s.Ask(6, {200, 0, 0});
    ASSERT_TRUE(r && r->CrcOk);
    EXPECT_EQ(r->Cmd, 6);
    // An injected error does not carry the request out; a lost reply does.
    sim.AddFault("error=3@1");
    Bytes block(20, 0x22);
    Seal(2, block);
    // The injected error replaces the write, so area 200 keeps its old bytes. The lost fault drops
    // only the acknowledgement, after the block is stored.
    EXPECT_TRUE(IsError(s.Ask(9, s.WriteRequest(200, 0, 0, block)), 3));
    EXPECT_NE(sim.ReadState().Area(200), block);
    sim.AddFault("lost@1");
    EXPECT_FALSE(s.Ask(9, s.WriteRequest(200, 0, 0, block), 300));
    EXPECT_EQ(sim.ReadState().Area(200), block);
    // rfind at position 0 tests that the answer begins with ERR.
    EXPECT_NE(sim.Control("fault bogus").rfind("ERR", 0), std::string::npos);
}

// The reply frame is 24 bytes: 20 of data and 4 of framing. A short wait gets only the first piece
// and a longer one the rest, and the whole reply takes at least 150 ms.
TEST(MeterSimFaults, SplitRepliesArriveWholeAfterTheirPauses) {
    MeterSim sim(Args(2, {"--fault", "split=80:3/6"}));
    Line line(sim.Port());
    Session s{line, 2};
    ASSERT_TRUE(s.Open(kZ, 0));
    line.Send(Frame(6, s.Xor({200, 0, 0})));
    const auto start = std::chrono::steady_clock::now();
    auto first = line.Raw(40);  // the first piece only, then a pause
    EXPECT_FALSE(first.empty());
    EXPECT_LT(first.size(), 24u);
    auto rest = line.Raw(400);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(first.size() + rest.size(), 24u);
    EXPECT_GE(ms, 150);
}

// Area 40 holds 4 records of 255 bytes, so a record reply is 255 + 4 = 259 bytes. At 10 bits per
// byte, 9600 Bd moves 960 bytes a second, and (7 + 259) / 960 s is 277 ms; under 270 ms would mean
// the line is not paced. The 1500 ms bound only catches a hang.
TEST(MeterSimFaults, PacingTakesTheTimeOfTheLine) {
    MeterSim sim(Args(2, {"--area", "40:255:4", "--baud", "9600"}));
    Line line(sim.Port());
    Session s{line, 2};
    ASSERT_TRUE(s.Open(kZ, 0));
    const auto start = std::chrono::steady_clock::now();
    auto r = s.Ask(6, {40, 0, 1});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(r && r->CrcOk);
    // 7 request and 259 reply bytes at 960 bytes a second: 277 ms on the line.
    EXPECT_GE(ms, 270);
    EXPECT_LT(ms, 1500);
}

TEST(MeterSimFaults, PacedBytesNeverArriveBeforeTheLineCouldCarryThem) {
    // At 115200 Bd a byte takes 86.8 µs. Reply byte i is complete no sooner than the
    // request's 7 bytes, the meter's reply delay and i + 1 reply bytes after the
    // request was written, whatever groups the simulator hands the bytes over in.
    MeterSim sim(Args(4, {"--area", "40:255:4", "--baud", "115200", "--reply-delay", "3"}));
    Line line(sim.Port());
    Session s{line, 4};
    ASSERT_TRUE(s.Open(kZ, 0));
    const Bytes request = Frame(6, s.Xor({40, 0, 1}));
    // 10 bits at 115200 Bd gives 86805 ns per byte after integer division.
    const auto byteTime = std::chrono::nanoseconds(10 * 1000000000LL / 115200);
    for (int round = 0; round < 3; ++round) {
        const auto sentAt = std::chrono::steady_clock::now();
        line.Send(request);
        std::size_t i = 0;
        while (auto b = line.Byte(3000)) {
            const auto at = std::chrono::steady_clock::now();
            // Byte i arrives no earlier than the 3 ms reply delay plus the time of the 7 request
            // bytes and i + 1 reply bytes, counted from the write.
            const auto earliest = sentAt + std::chrono::milliseconds(3) +
                                  byteTime * static_cast<std::int64_t>(request.size() + i + 1);
            ASSERT_GE(at, earliest) << "reply byte " << i << " of round " << round;
            // 259 bytes make one whole record reply, so the loop stops there instead of waiting
            // for a time-out. Three rounds check that the pacing holds for later requests too.
            if (++i == 259) break;
        }
        EXPECT_EQ(i, 259u);
    }
}

// mkdtemp makes a unique directory from the XXXXXX template, removed at the end. The first run
// writes a block under password 7 and stops with status 0. The second run gets only the state file
// and area 200, so version 36 and password 7 must come from the file, which the read and the
// accepted write show.
TEST(MeterSimState, KeepsTheMemoryBetweenRunsAndEndsCleanly) {
    char tmpl[] = "/tmp/metersim-state-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string file = std::string(tmpl) + "/meter.txt";
    Bytes block(20, 0x5A);
    Seal(36, block);
    {
        MeterSim sim(Args(36, {"--state", file, "--password", "7"}));
        Line line(sim.Port());
        Session s{line, 36};
        ASSERT_TRUE(s.Open(kZ, 0));
        ASSERT_TRUE(s.Ask(9, s.WriteRequest(200, 0, 7, block)));
        EXPECT_EQ(sim.Stop(), 0);
    }
    {
        // Version and password come from the file now.
        MeterSim sim({"--state", file, "--area", "200:20"});
        Line line(sim.Port());
        Session s{line, 36};
        ASSERT_TRUE(s.Open(kZ, 0));
        auto r = s.Ask(6, {200, 0, 0});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Data, block);
        auto ack = s.Ask(9, s.WriteRequest(200, 0, 7, block));
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->Cmd, 0);
        const pid_t pid = sim.Pid();
        // The process must end within 200 × 10 ms of SIGTERM.
        kill(pid, SIGTERM);
        for (int i = 0; i < 200 && sim.Running(); ++i) usleep(10000);
        EXPECT_FALSE(sim.Running());
    }
    // Loaded without a simulator, the file still holds the block, the password and the version.
    const auto st = MeterSimState::Load(file);
    EXPECT_EQ(st.Area(200), block);
    EXPECT_EQ(st.Password(), 7);
    EXPECT_EQ(st.Number("version"), 36);
    std::filesystem::remove_all(tmpl);
}

TEST(MeterSimState, HelpDescribesEveryFaultAndBadOptionsFail) {
    // Runs the binary named by the METERSIM_PATH macro through the shell, with stderr joined to
    // stdout. It returns the exit status and all the output.
    auto run = [](const std::string& args) {
        const std::string cmd = std::string(METERSIM_PATH) + " " + args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int status = pclose(p);
        return std::make_pair(WEXITSTATUS(status), out);
    };
    auto [code, help] = run("--help");
    EXPECT_EQ(code, 0);
    for (const char* word : {"noise", "badcrc", "lost", "deaf", "error=CODE", "split", "delay", "pace", "truncate", "--seed",
                             "--state", "--stdin-control", "--log", "--baud", "PORT"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    // Bad options exit with 2: an unknown fault and out-of-range values for the version and an
    // area.
    EXPECT_EQ(run("--fault nonsense").first, 2);
    EXPECT_EQ(run("--version 300").first, 2);
    EXPECT_EQ(run("--area 5:300").first, 2);
}

// Version 38 keeps its write password in area 5 ("Пароли доступа", six 16-bit
// elements, low byte first). Writing the area changes the password the meter checks,
// so a retry after a lost acknowledgement must carry the new one.
TEST(MeterSimAreas, WritingThePasswordAreaChangesTheWritePassword) {
    // Built without Args, so only the options this test needs are set.
    MeterSim sim({"--version", "38", "--znumber", std::to_string(kZ), "--password", "1111"});
    Line line(sim.Port());
    Session s{line, 38};
    ASSERT_TRUE(s.Open(kZ, 0));
    Bytes area = sim.ReadState().Area(5);
    ASSERT_EQ(area.size(), 14u);
    EXPECT_EQ(area[0] | (area[1] << 8), 1111) << "the area holds the password the meter checks";
    // i + 2 < 14 stops at i = 10, so all six words become 4321 low byte first and the last two
    // bytes are left for Seal.
    for (std::size_t i = 0; i + 2 < area.size(); i += 2) {
        area[i] = 4321 & 0xFF;
        area[i + 1] = 4321 >> 8;
    }
    Seal(38, area);
    // The write is carried out but its acknowledgement is lost, so the meter already checks 4321:
    // the retry with 1111 is refused with 5, and only 4321 is accepted.
    sim.AddFault("lost@1");
    EXPECT_FALSE(s.Ask(9, s.WriteRequest(5, 0, 1111, area), 300));
    EXPECT_TRUE(IsError(s.Ask(9, s.WriteRequest(5, 0, 1111, area)), 5));
    auto ack = s.Ask(9, s.WriteRequest(5, 0, 4321, area));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->Cmd, 0);
    EXPECT_EQ(sim.ReadState().Password(), 4321);
}
