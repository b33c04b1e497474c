// metersim: a simulated meter on a pseudo-terminal. See --help.
#include "Faults.h"
#include "Layout.h"
#include "Line.h"
#include "Meter.h"
#include "Options.h"
#include "Process.h"
#include "State.h"
#include "Wire.h"

#include <cstdio>
#include <memory>
#include <string>
#include <sys/prctl.h>

using namespace sim;

namespace {

// Gives the log label for a request's command code. OnFrame passes the code with the packed bit
// already masked off. Any code without a case, such as 10 or 12, is logged as "?".
const char* CommandName(int c) {
    switch (c) {
        case 0: return "ack";
        case 1: return "error";
        case 2: return "reset";
        case 3: return "open";
        case 4: return "open reply";
        case 5: return "close";
        case 6: return "read";
        case 7: return "clock read";
        case 8: return "clock set";
        case 9: return "write";
        case 11: return "factory number";
        case 13: return "measurement";
        case 14: return "momentary / control";
        case 15: return "power / ";
        case 16: return "voltages / optical port";
        case 17: return "currents / precision";
        case 18: return "totals / currency";
        case 20: return "per-minute totals";
        case 127: return "channels";
        default: return "?";
    }
}

// Formats the first four key bytes as eight upper-case hex digits for the status reply. For
// example, {0x1A, 0x2B, 0x3C, 0x4D} gives "1A2B3C4D". The pointer must reach at least four bytes.
std::string KeyText(const std::uint8_t* k) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", k[0], k[1], k[2], k[3]);
    return buf;
}

// Setup merges the options and the state file into state_ and layout_, then builds meter_. Run
// then alternates between control lines and pty bytes. OnFrame turns each complete frame into at
// most one reply, which Transmit puts on the line.
class Simulator {
public:
    // noiseRng_ is seeded from Seed + 77. Its noise bytes therefore follow from --seed alone,
    // without drawing from the generator inside faults_.
    explicit Simulator(Options o)
        : opt_(std::move(o)), diag_("metersim", opt_.Log), line_(diag_, 1000), faults_(opt_.Seed),
          reader_(opt_.GapTimeoutMs), noiseRng_(opt_.Seed + 77) {}

    int Run();

private:
    bool Setup();
    void OnFrame(const RawFrame& f);
    void Transmit(const Bytes& noise, const Bytes& frame, const FaultPlan& plan, std::int64_t requestEndUs);
    void HandleControl(const std::string& line);
    void Save();

    Options opt_;
    Diag diag_;
    Line line_;
    Layout layout_;
    MeterState state_;
    std::unique_ptr<Meter> meter_;
    FaultSet faults_;
    FrameReader reader_;
    std::mt19937_64 noiseRng_;
    // requests_ counts every complete frame, including ignored, unheard and reset ones. sent_
    // counts only replies that Transmit actually sent.
    std::uint64_t requests_ = 0;
    std::uint64_t sent_ = 0;
    // Set by the quit control line or when the control input ends. Run tests it after control
    // lines are read and before any pty bytes are taken.
    bool quit_ = false;
};

// Writes the state only when --state names a file. A failed write is only warned about and the
// simulator carries on, unlike the "save" control line, which reports the error.
void Simulator::Save() {
    if (opt_.StatePath.empty()) return;
    std::string error;
    if (!SaveState(opt_.StatePath, state_, layout_, error)) diag_.Warn("%s", error.c_str());
}

// Option values go into state_ first, so they stand when there is no state file or it does not
// load. LoadState then overwrites them, and only the options marked Given are put back. The
// function returns true on every path.
bool Simulator::Setup() {
    state_.Version = opt_.Version;
    state_.ZNumber = opt_.ZNumber;
    state_.InternalID = opt_.InternalID;
    state_.Password = opt_.Password;
    if (!opt_.StatePath.empty()) {
        LoadedItems items;
        std::string warnings;
        if (LoadState(opt_.StatePath, state_, items, warnings)) {
            // What the command line names wins over the file. Memory laid out for
            // another version would be read wrongly by this one, so it is not used.
            if (opt_.VersionGiven && items.Version && state_.Version != opt_.Version) {
                diag_.Warn("%s holds a version %d meter; its areas are not used for version %d", opt_.StatePath.c_str(),
                     state_.Version, opt_.Version);
                state_.Plain.clear();
                state_.Records.clear();
            }
            // For example, a file holding version 5 with no --version keeps version 5. The same
            // file with --version 7 gives version 7, with its stored areas cleared above.
            if (opt_.VersionGiven) state_.Version = opt_.Version;
            if (opt_.ZNumberGiven) state_.ZNumber = opt_.ZNumber;
            if (opt_.InternalIDGiven) state_.InternalID = opt_.InternalID;
            if (opt_.PasswordGiven) state_.Password = opt_.Password;
        }
        if (!warnings.empty()) diag_.Warn("%s", warnings.c_str());
    }
    // A clock offset on the command line replaces the stored one, whether or not there is a state
    // file.
    if (opt_.ClockOffset) state_.ClockOffset = *opt_.ClockOffset;
    std::string warnings;
    // The layout is built for the final, merged version, so a version taken from the state file
    // gets that version's areas.
    layout_ = BuildLayout(state_.Version, opt_.Areas, warnings);
    if (!warnings.empty()) diag_.Warn("%s", warnings.c_str());
    // Stored blocks of areas this version does not have are kept, and served too:
    // the file is the meter's memory.
    for (const auto& [n, b] : state_.Plain) {
        // A stored area the layout knows keeps the layout's definition. A size mismatch on a plain
        // area is only warned about, and the stored bytes are served.
        if (const AreaDef* a = layout_.Find(n)) {
            if (!a->Indexed && static_cast<std::size_t>(a->PlainSize) != b.size())
                diag_.Warn("area %d holds %zu bytes in the state file, the version's area has %d: served as stored", n, b.size(),
                     a->PlainSize);
            continue;
        }
        // An area known only from the file becomes a plain area sized by its stored block. For
        // example, a 12-byte block for area 40 becomes a 12-byte plain area 40.
        AreaDef a;
        a.Number = n;
        a.Name = "Область " + std::to_string(n);
        a.PlainSize = static_cast<std::int32_t>(b.size());
        layout_.Areas[n] = a;
    }
    // The meter is built after the unknown areas are added, so it serves them too. Faults from the
    // command line are added once here; control lines add more later.
    meter_ = std::make_unique<Meter>(opt_, layout_, state_);
    for (auto& f : opt_.Faults) faults_.Add(f);
    return true;
}

int Simulator::Run() {
    Setup();
    // Prints the layout and the write-password spot, then exits with 0 without opening the pty.
    if (opt_.ListAreas) {
        std::printf("version %d, areas from the %s\n", state_.Version, layout_.Source.c_str());
        for (const auto& [n, a] : layout_.Areas) {
            if (a.Indexed)
                std::printf("%4d  indexed %6d records of %3d bytes  %s%s%s\n", n, a.Records, a.BlockLength(0), a.Name.c_str(),
                            a.ReadOnly ? " [read-only]" : "", a.Passwords ? " [passwords]" : "");
            else
                std::printf("%4d  plain   %3d bytes                   %s%s%s\n", n, a.PlainSize, a.Name.c_str(),
                            a.ReadOnly ? " [read-only]" : "", a.Passwords ? " [passwords]" : "");
        }
        const auto& s = meter_->Spot();
        // A negative area in Spot means there is no password spot to print.
        if (s.Area >= 0) std::printf("write password: area %d record %d offset %d, %d bytes\n", s.Area, s.Record, s.Offset, s.Size);
        return 0;
    }

    if (!line_.Open(opt_.LinkPath)) return 1;
    diag_.Log("version %d, factory number %u, identifier %u, areas from the %s, %zu areas%s", state_.Version, state_.ZNumber,
        state_.InternalID, layout_.Source.c_str(), layout_.Areas.size(), VersionPacks(state_.Version) ? ", packing" : "");
    // Saving at once writes the merged options back, so the state file matches the command line
    // even if no request ever arrives.
    Save();

    if (opt_.StdinControl) line_.EnableControl();
    while (!StopRequested() && !quit_) {
        // While a partial frame is pending, the 20 ms wait lets Expire drop it soon after its gap.
        // Otherwise, 200 ms bounds how long a stop request waits. A false return from Wait ends
        // the loop.
        if (!line_.Wait(reader_.Pending() ? 20 : 200)) break;
        // Control lines first: a test that adds a fault and then sends a request
        // expects the fault to apply to that request.
        if (!line_.ReadControl([this](const std::string& l) { HandleControl(l); })) quit_ = true;  // the parent has gone
        if (quit_) break;
        // Bytes are fed with their arrival time. The reader needs this to find gaps, and OnFrame
        // paces from the frame's FirstByteUs.
        line_.ReadPty([this](const std::uint8_t* b, std::size_t n) { reader_.Feed(b, n, NowUs()); });
        while (auto f = reader_.Next()) {
            OnFrame(*f);
            if (StopRequested()) break;
        }
        // Dropping an incomplete frame can leave whole frames behind it in the buffer. These are
        // handled before the next expiry test.
        while (reader_.Expire(NowUs())) {
            diag_.Log("incomplete frame dropped");
            while (auto f = reader_.Next()) OnFrame(*f);
        }
    }
    // The final save and close run on every way out of the loop, including quit and a closed
    // control input.
    Save();
    line_.Close();
    diag_.Log("stopped after %llu requests, %llu replies", static_cast<unsigned long long>(requests_),
        static_cast<unsigned long long>(sent_));
    return 0;
}

// Splits at the first space, so "fault x y" gives the command "fault" and the argument "x y". An
// empty line gets no reply; every other line gets exactly one.
void Simulator::HandleControl(const std::string& line) {
    const auto sp = line.find(' ');
    const std::string cmd = line.substr(0, sp);
    const std::string arg = sp == std::string::npos ? std::string() : line.substr(sp + 1);
    if (cmd.empty()) return;
    // Faults added here join those from --fault in the same set and apply from the next request
    // that consumes a plan.
    if (cmd == "fault") {
        std::string error;
        auto f = ParseFault(arg, error);
        if (!f) return ControlReply("ERR " + error);
        faults_.Add(*f);
        diag_.Log("fault added: %s", arg.c_str());
        return ControlReply("OK fault " + arg);
    }
    if (cmd == "clear-faults") {
        faults_.Clear();
        return ControlReply("OK");
    }
    // Unlike Save, this reports a missing --state path or a write error back on the control
    // channel.
    if (cmd == "save") {
        if (opt_.StatePath.empty()) return ControlReply("ERR no --state file");
        std::string error;
        if (!SaveState(opt_.StatePath, state_, layout_, error)) return ControlReply("ERR " + error);
        return ControlReply("OK saved");
    }
    if (cmd == "status") {
        return ControlReply("OK session=" + std::string(meter_->SessionOpen() ? "open" : "closed") + " key=" +
                     KeyText(meter_->Key()) + " requests=" + std::to_string(requests_) +
                     " replies=" + std::to_string(sent_) + " version=" + std::to_string(state_.Version) +
                     " password=" + std::to_string(state_.Password));
    }
    if (cmd == "quit") {
        quit_ = true;
        return ControlReply("OK bye");
    }
    ControlReply("ERR unknown control command '" + cmd + "' (fault, clear-faults, save, status, quit)");
}

void Simulator::OnFrame(const RawFrame& f) {
    ++requests_;
    // The low seven bits are the command code. The kPackedBit flag marks packed data.
    const int code = f.Command & 0x7F;
    const bool packed = (f.Command & kPackedBit) != 0;
    // The request has not fully arrived before its last bit has crossed the line.
    const std::int64_t requestEndUs =
        opt_.Baud > 0 ? f.FirstByteUs + static_cast<std::int64_t>(f.Wire.size()) * 10 * 1000000 / opt_.Baud : 0;
    if (requestEndUs > 0) SleepUntil(requestEndUs);
    static const std::uint8_t zero[4] = {0, 0, 0, 0};
    // Open-session requests travel unencoded (the PC has zeroed its key), and so do
    // the replies to them and to the factory number.
    const std::uint8_t* key = (code == 3 || !meter_->SessionOpen()) ? zero : meter_->Key();
    // The data is decoded with the key before unpacking, so the packing sits inside the key
    // encoding.
    Bytes data = f.Data;
    XorWithKey(data, key);
    if (packed) {
        // Ignored requests get no reply and consume no fault plan.
        if (!VersionPacks(state_.Version)) {
            diag_.Warn("packed request (command %d) to a version %d meter, which never packs: ignored", code, state_.Version);
            return;
        }
        auto u = Unpack(data);
        if (!u) {
            diag_.Warn("request with broken packing ignored: %s", Hex(f.Wire).c_str());
            return;
        }
        data = *u;
    }
    diag_.Log("<< %s | %s %s", Hex(f.Wire).c_str(), CommandName(code), Hex(data).c_str());
    // Reset is handled before the fault plan is drawn. It gets no reply, is never delayed, and
    // does not advance the fault counting.
    if (code == 2) {
        meter_->ResetSessions();
        diag_.Log("   all sessions reset");
        return;
    }
    // One plan is drawn per request that gets this far. Its unheard, lost and error settings apply
    // to this request only.
    const FaultPlan plan = faults_.Next(code);
    for (const auto& a : plan.Applied) diag_.Log("   fault %s", a.c_str());
    if (plan.Deaf) {
        diag_.Log("   not heard");
        return;
    }
    // An injected error replaces Handle entirely, so the request has no effect on the meter's
    // state.
    Outcome out = plan.ErrorCode >= 0 ? meter_->Refuse(static_cast<std::uint8_t>(plan.ErrorCode), "injected")
                                      : meter_->Handle(static_cast<std::uint8_t>(code), data);
    // Replies to commands 3 and 11 are sent with the zero key whatever Handle returned.
    if (code == 3 || code == 11) out.PlainKey = true;
    if (!out.Note.empty()) diag_.Log("   %s", out.Note.c_str());
    // Saved before the reply goes out, so a PC that has the acknowledgement finds
    // the change on disk.
    if (out.Changed) Save();
    if (!out.Reply) return;
    // A lost reply still leaves the request carried out and saved; only the answer is missing.
    if (plan.Lost) {
        diag_.Log("   reply lost");
        return;
    }
    std::uint8_t rcmd = out.Command;
    Bytes rdata = out.Data;
    // Replies are packed only when the version packs, --pack-replies is set and Pack succeeds.
    // Otherwise the plain command and data go out.
    if (VersionPacks(state_.Version) && opt_.PackReplies) {
        if (auto p = Pack(rdata)) {
            rdata = *p;
            rcmd |= kPackedBit;
        }
    }
    // The reply key is chosen after Handle, so it follows the session state that Handle left
    // behind.
    const std::uint8_t* rkey = (out.PlainKey || !meter_->SessionOpen()) ? zero : meter_->Key();
    XorWithKey(rdata, rkey);
    // The injected command replaces the whole command byte, packed flag included.
    if (plan.WrongCommand >= 0) rcmd = static_cast<std::uint8_t>(plan.WrongCommand);
    Bytes frame = BuildFrame(rcmd, rdata);
    // The last byte of the built frame is changed. Truncation applies only when the target is
    // shorter than the frame.
    if (plan.BadCrc) frame.back() ^= 0x5A;
    if (plan.TruncateTo >= 0 && static_cast<std::size_t>(plan.TruncateTo) < frame.size()) frame.resize(static_cast<std::size_t>(plan.TruncateTo));
    Bytes noise;
    for (int i = 0; i < plan.NoiseBytes; ++i) {
        std::uint8_t b;
        // Draws again while the byte equals kStartByte, so no noise byte equals it.
        do b = static_cast<std::uint8_t>(noiseRng_()); while (b == kStartByte);
        noise.push_back(b);
    }
    Transmit(noise, frame, plan, requestEndUs);
}

void Simulator::Transmit(const Bytes& noise, const Bytes& frame, const FaultPlan& plan, std::int64_t requestEndUs) {
    // A pace rate from the fault plan overrides --baud for this reply only.
    const int baud = plan.PaceBaud > 0 ? plan.PaceBaud : opt_.Baud;
    const int delay = opt_.ReplyDelayMs + plan.DelayMs;
    // The meter starts to answer once the request is in and its own delay has passed;
    // the line is paced from then, not from whenever this process got round to it.
    std::int64_t startUs = requestEndUs > 0 ? requestEndUs + std::int64_t{delay} * 1000 : 0;
    if (delay > 0) SleepUntil(startUs > 0 ? startUs : NowUs() + std::int64_t{delay} * 1000);
    // A stop during the delay drops the reply, which is then not counted in sent_.
    if (StopRequested()) return;
    if (!noise.empty()) {
        // Noise longer than 32 bytes is logged by its count only.
        diag_.Log(">> noise %s", noise.size() <= 32 ? Hex(noise).c_str() : (std::to_string(noise.size()) + " bytes").c_str());
        // SendPaced returns the time the noise ends, so the frame's pacing continues from there.
        startUs = line_.SendPaced(noise, baud, startUs);
    }
    diag_.Log(">> %s", Hex(frame).c_str());
    line_.SendSplit(frame, plan.SplitPauseMs, plan.SplitParts, baud, startUs);
    ++sent_;
}

}  // namespace

// Exits with 2 on a bad argument and with 0 after printing help. Stop signals are installed before
// the simulator runs, so its loops can see stop requests.
int main(int argc, char** argv) {
    Options opt;
    std::string error;
    if (!TakeListenOptions(argc, argv, error) || !ParseOptions(argc, argv, opt, error)) {
        std::fprintf(stderr, "metersim: %s\n", error.c_str());
        return 2;
    }
    if (opt.Help) {
        std::fputs(HelpText().c_str(), stdout);
        std::fputs(ListenHelp(), stdout);
        return 0;
    }
    InstallStopSignals();
    // The simulator plays a line: its sleeps end when the bytes are due, without the
    // kernel's default slack of 50 µs on each.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    Simulator sim(std::move(opt));
    return sim.Run();
}
