// Reception of replies from an untrusted line: the hunt for the start byte, the
// frame, the key, unpacking, and the decoders that read the reply data; then reads
// through the whole exchange against a meter whose replies come late, twice, broken
// or not at all, where no read may ever return another request's reply.
//
// Input: byte 0 the version code, bytes 1-4 the session key, the rest the line; the
// same bytes then choose, request by request, what the meter does.
#include "link/CounterSeance.h"
#include "shell/Clock.h"
#include "shell/JobContext.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace {

class LineTransport : public TMeterTransport {
public:
    LineTransport(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Write(const std::uint8_t*, std::size_t) override { return false; }
    bool ReadByte(std::uint16_t timeoutMs, std::uint8_t& byte, JobContext&) override {
        if (pos_ >= size_) {
            clock_.Advance(std::chrono::milliseconds(timeoutMs));  // the time-out passes at once
            return true;
        }
        byte = data_[pos_++];
        return false;
    }
    void Purge() override {}
    TWaitClock* Clock() override { return &clock_; }
    bool Exhausted() const { return pos_ >= size_; }

private:
    TManualWaitClock clock_;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A meter answering reads of command 6 with a block that names the record asked
// for, in the way the fuzz input chooses for each request. It answers in order, as
// a meter does: a late reply always comes before the replies to later requests.
// A late reply is one that comes with a later attempt; the line's clock moves only
// when the link waits on a silent line, so no input costs real time.
class LateMeter : public TMeterTransport {
public:
    LateMeter(const std::uint8_t* ops, std::size_t size, const std::uint8_t key[4]) : ops_(ops), size_(size) {
        std::memcpy(key_, key, 4);
    }
    bool Write(const std::uint8_t* frame, std::size_t count) override {
        if (count < 7 || frame[2] != 6 || frame[1] != 3) return false;
        std::uint8_t data[3];
        std::memcpy(data, frame + 3, 3);
        XorWithKey(data, 3, key_);
        const std::vector<std::uint8_t> reply = Reply(data[0], static_cast<std::uint16_t>(data[1] << 8 | data[2]));
        // Late replies come while the link still waits for them, within the request
        // that was repeated; once it asks for something else they are lost for good.
        if (reply != current_) lost_.clear();
        current_ = reply;
        const std::uint8_t op = Next();
        switch (op % 7) {
            case 0: Send(reply); break;
            case 1: lost_.push_back(reply); break;  // its reply comes later, or never
            case 2:                                  // the late replies first, then this one
                for (const auto& r : lost_) Send(r);
                lost_.clear();
                Send(reply);
                break;
            case 3: Send(reply); Send(reply); break;  // a duplicate waits on the line
            case 4:                                    // an earlier reply comes again after this one
                Send(reply);
                if (!sent_.empty()) Send(sent_[Next() % sent_.size()]);
                break;
            case 5: {  // noise, never the start byte, before the reply
                const std::uint8_t n = Next();
                for (std::uint8_t i = 0; i < n % 40; ++i) {
                    const std::uint8_t b = Next();
                    line_.push_back(b == kFrameStart ? 0 : b);
                }
                Send(reply);
                break;
            }
            default: {  // a broken copy: its checksum is wrong
                std::vector<std::uint8_t> bad = reply;
                bad.back() ^= 0x5A;
                line_.insert(line_.end(), bad.begin(), bad.end());
                break;
            }
        }
        return false;
    }
    bool ReadByte(std::uint16_t timeoutMs, std::uint8_t& byte, JobContext&) override {
        if (line_.empty()) {
            clock_.Advance(std::chrono::milliseconds(timeoutMs));
            return true;
        }
        byte = line_.front();
        line_.pop_front();
        return false;
    }
    void Purge() override { line_.clear(); }
    TWaitClock* Clock() override { return &clock_; }
    bool Done() const { return pos_ >= size_; }

private:
    std::uint8_t Next() { return pos_ < size_ ? ops_[pos_++] : 0; }
    TManualWaitClock clock_;
    // 7E 03 06 area index-high index-low checksum, data encoded with the key.
    std::vector<std::uint8_t> Reply(std::uint8_t area, std::uint16_t index) const {
        std::vector<std::uint8_t> f{kFrameStart, 3, 6, area, static_cast<std::uint8_t>(index >> 8),
                                    static_cast<std::uint8_t>(index & 0xFF), 0};
        XorWithKey(f.data() + 3, 3, key_);
        f[6] = FrameCrc(f.data() + 1, 5);
        return f;
    }
    void Send(const std::vector<std::uint8_t>& frame) {
        line_.insert(line_.end(), frame.begin(), frame.end());
        if (sent_.size() < 64) sent_.push_back(frame);
    }

    const std::uint8_t* ops_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint8_t key_[4];
    std::deque<std::uint8_t> line_;
    std::vector<std::uint8_t> current_;
    std::vector<std::vector<std::uint8_t>> lost_;
    std::vector<std::vector<std::uint8_t>> sent_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    TCounterSeance seance;
    seance.VersionID = data[0];
    std::memcpy(seance.SessionKey.data(), data + 1, 4);
    LineTransport line(data + 5, size - 5);
    seance.Transport = &line;
    while (!line.Exhausted()) {
        if (seance.ReceiveFrame(1000) != 0) continue;
        const std::size_t n = seance.ReplyLength();
        if (n > kMaxFrameData) __builtin_trap();
        // Whatever came in must be readable by the decoders without going astray.
        const auto reply = seance.Reply();
        TMeasurementRecord m;
        TMomentRecord mo;
        TPhaseRecord p;
        TConsumptionRecord c;
        double ck = 1, vk = 1;
        (void)DecodeFullMeasurement(seance.VersionID, reply, m, p);
        (void)DecodeMomentMeasurement(seance.VersionID, reply, mo, p, true, ck, vk);
        (void)DecodePower(seance.VersionID, reply, m, p);
        (void)DecodeVoltages(seance.VersionID, reply, m, p);
        (void)DecodeCurrents(seance.VersionID, reply, m);
        (void)DecodeConsumption(seance.VersionID, reply, c);
        (void)DecodeMinuteConsumption(seance.VersionID, reply, c);
        if (n >= 8) (void)FormatMeterDateTime(DecodeDateTime(seance.VersionID, reply.data()));
        seance.SetReplyErrorText();
    }

    // Reads of records 0, 1, 2 ... of area 9: each either fails or returns its own
    // record, whatever came late or twice before it.
    LateMeter meter(data + 5, size - 5, data + 1);
    seance.Transport = &meter;
    std::uint8_t block[kFrameBufferSize];
    for (int index = 0; index < 32 && !meter.Done(); ++index) {
        std::memset(block, 0, sizeof block);
        const int n = seance.ReadBlock(9, index, block, 3, 3);
        if (n == -1) continue;
        if (n != 3 || block[0] != 9 || (block[1] << 8 | block[2]) != index) __builtin_trap();
    }
    return 0;
}
