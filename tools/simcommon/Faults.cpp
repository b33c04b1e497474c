/*
 * Turns fault strings of the form KIND[=ARG][@WHEN][/CMD] into Fault records and decides, reply by
 * reply, which of them strike. ParseFault splits off the command after '/', the reply selection
 * after '@' and the argument after '='. It uses ParseWhen for selections and ParseInt or
 * ParseUnsigned for numbers, and reports the first problem through `error`. FaultSet::Add stamps
 * each fault with the reply counts at the moment it is added. FaultSet::Next, called once per
 * answered request, advances those counts and merges every fault that hits into one FaultPlan.
 */
#include "Faults.h"

#include <cstdlib>

namespace sim {

namespace {

// Accepts only plain decimal digits, with no sign or spaces. Capping at 18 digits keeps the value
// below 10^18, so strtoull cannot overflow a uint64 and needs no error check.
bool ParseUnsigned(const std::string& s, std::uint64_t& v) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    if (s.size() > 18) return false;
    v = std::strtoull(s.c_str(), nullptr, 10);
    return true;
}

// The range check is done in uint64 after ParseUnsigned, so a negative text never passes; lo and
// hi are inclusive and every caller passes non-negative bounds, so the casts keep their values.
// Example: "128" for a command with hi 127 fails.
bool ParseInt(const std::string& s, int& v, int lo, int hi) {
    std::uint64_t u;
    if (!ParseUnsigned(s, u) || u < static_cast<std::uint64_t>(lo) || u > static_cast<std::uint64_t>(hi)) return false;
    v = static_cast<int>(u);
    return true;
}

// Fills `out` with one FaultRange per comma-separated item; "all" leaves it empty, which Next
// treats as every reply. Fields not given keep their FaultRange defaults, so "5-" becomes From 5,
// To UINT64_MAX and "3" becomes From 3, To 3.
bool ParseWhen(const std::string& text, std::vector<FaultRange>& out, std::string& error) {
    if (text == "all") return true;
    std::size_t start = 0;
    // The `<=` lets a text ending in a comma, or an empty text after '@', reach one more empty
    // item, which then fails as a bad reply number instead of being ignored; "1,,3" fails the same
    // way.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        FaultRange r;
        // strtod must consume everything after the 'p', and a lone "p" is rejected by the size
        // check before its parsed value of 0 could count.
        if (!item.empty() && item[0] == 'p') {
            char* end = nullptr;
            r.Probability = std::strtod(item.c_str() + 1, &end);
            if (item.size() < 2 || !end || *end != '\0' || r.Probability < 0 || r.Probability > 1) {
                error = "bad probability '" + item + "' (use p0.25)";
                return false;
            }
        } else {
            const std::size_t dash = item.find('-');
            std::uint64_t a = 0, b = 0;
            if (dash == std::string::npos) {
                // Reply numbers start at 1, so 0 is refused both as a single number and as a range
                // start.
                if (!ParseUnsigned(item, a) || a == 0) {
                    error = "bad reply number '" + item + "'";
                    return false;
                }
                r.From = r.To = a;
            } else {
                if (!ParseUnsigned(item.substr(0, dash), a) || a == 0) {
                    error = "bad reply range '" + item + "'";
                    return false;
                }
                r.From = a;
                const std::string rest = item.substr(dash + 1);
                if (!rest.empty()) {
                    // An open range "K-" skips this and keeps To at its maximum; "5-3" fails
                    // because the end is below the start.
                    if (!ParseUnsigned(rest, b) || b < a) {
                        error = "bad reply range '" + item + "'";
                        return false;
                    }
                    r.To = b;
                }
            }
        }
        out.push_back(r);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

}  // namespace

// Example: "lost@1-2/6" gives Command 6, When {1..2} and kind "lost". The first '/' and the first
// '@' are taken, so the command part must come last and the WHEN part just before it; Text keeps
// the whole string for the log.
std::optional<Fault> ParseFault(const std::string& faultText, std::string& error) {
    Fault f;
    f.Text = faultText;
    std::string body = faultText;
    const std::size_t slash = body.find('/');
    if (slash != std::string::npos) {
        // Limiting the command to 0-127 also keeps FaultSet's later index into its 256 per-command
        // counters in bounds.
        if (!ParseInt(body.substr(slash + 1), f.Command, 0, 127)) {
            error = "bad command after '/' in '" + faultText + "'";
            return std::nullopt;
        }
        body.resize(slash);
    }
    const std::size_t at = body.find('@');
    if (at != std::string::npos) {
        if (!ParseWhen(body.substr(at + 1), f.When, error)) return std::nullopt;
        body.resize(at);
    }
    std::string kind = body, arg;
    const std::size_t eq = body.find('=');
    if (eq != std::string::npos) {
        kind = body.substr(0, eq);
        arg = body.substr(eq + 1);
    }
    // Parses `arg` into f.Arg within [lo, hi]; an empty arg takes `def`, and a negative `def`
    // marks the argument as required. Example: "noise" gets 5 bytes, while "delay" without "=MS"
    // fails.
    auto need = [&](int lo, int hi, int def, const char* what) -> bool {
        if (arg.empty()) {
            if (def < 0) {
                error = std::string("fault '") + kind + "' needs " + what;
                return false;
            }
            f.Arg = def;
            return true;
        }
        if (!ParseInt(arg, f.Arg, lo, hi)) {
            error = std::string("bad ") + what + " '" + arg + "' for fault '" + kind + "'";
            return false;
        }
        return true;
    };
    bool ok = true;
    // Kinds that take no value use `arg.empty() || (error = ..., false)`: the comma expression
    // sets the message and yields false only when a value was given.
    if (kind == "noise") { f.Kind = FaultKind::Noise; ok = need(1, 1000000, 5, "a byte count"); }
    else if (kind == "badcrc") { f.Kind = FaultKind::BadCrc; ok = arg.empty() || (error = "badcrc takes no value", false); }
    else if (kind == "lost") { f.Kind = FaultKind::Lost; ok = arg.empty() || (error = "lost takes no value", false); }
    else if (kind == "deaf") { f.Kind = FaultKind::Deaf; ok = arg.empty() || (error = "deaf takes no value", false); }
    else if (kind == "error") { f.Kind = FaultKind::Error; ok = need(0, 255, -1, "an error code 0-255"); }
    else if (kind == "delay") { f.Kind = FaultKind::Delay; ok = need(0, 600000, -1, "a pause in ms"); }
    else if (kind == "pace") { f.Kind = FaultKind::Pace; ok = need(50, 4000000, -1, "a baud rate"); }
    else if (kind == "truncate") { f.Kind = FaultKind::Truncate; ok = need(0, 1000, 2, "a byte count"); }
    else if (kind == "reply") { f.Kind = FaultKind::WrongCommand; ok = need(0, 255, -1, "a command code"); }
    else if (kind == "split") {
        f.Kind = FaultKind::Split;
        // "split=100:3" leaves "100" in arg for need and "3" for the piece count. Without a colon
        // Parts keeps its default of 2, and "split=:4" takes the default 50 ms pause with 4
        // pieces.
        const std::size_t colon = arg.find(':');
        std::string parts;
        if (colon != std::string::npos) {
            parts = arg.substr(colon + 1);
            arg.resize(colon);
        }
        ok = need(0, 600000, 50, "a pause in ms");
        if (ok && !parts.empty() && !ParseInt(parts, f.Parts, 2, 1000)) {
            error = "bad piece count '" + parts + "' for fault 'split'";
            ok = false;
        }
    } else {
        error = "unknown fault '" + kind + "'";
        return std::nullopt;
    }
    if (!ok) return std::nullopt;
    return f;
}

// Recording the counts at the time of adding makes the next reply number 1 for this fault: with 10
// replies already seen, reply 11 gives n = 11 - 10 = 1.
void FaultSet::Add(Fault f) {
    f.Base = replies_;
    f.BaseForCommand = f.Command >= 0 ? perCommand_[f.Command] : 0;
    faults_.push_back(std::move(f));
}

FaultPlan FaultSet::Next(int requestCommand) {
    // Counters go up before matching, so the first reply after Add has n = 1, which matches
    // FaultRange's From default. A command outside 0-255 is counted only in the total.
    ++replies_;
    if (requestCommand >= 0 && requestCommand < 256) ++perCommand_[requestCommand];
    FaultPlan plan;
    for (const auto& f : faults_) {
        if (f.Command >= 0 && f.Command != requestCommand) continue;
        // With /CMD only replies to that command are numbered, so "lost@2/6" hits the second reply
        // to command 6 whatever other replies came in between.
        const std::uint64_t n = f.Command >= 0 ? perCommand_[f.Command] - f.BaseForCommand : replies_ - f.Base;
        bool hit = f.When.empty();
        for (const auto& r : f.When) {
            // Every probability range draws, even after an earlier range already hit, so the
            // number of draws per reply depends only on the fault list and the command, not on
            // earlier outcomes.
            if (r.Probability >= 0) {
                // One draw per reply and range, so a run repeats itself with the same seed.
                std::uniform_real_distribution<double> u(0.0, 1.0);
                if (u(rng_) < r.Probability) hit = true;
            } else if (n >= r.From && n <= r.To) {
                hit = true;
            }
        }
        if (!hit) continue;
        plan.Applied.push_back(f.Text);
        // Noise and Delay add up over all faults hitting the same reply; for the other kinds the
        // fault added last wins, because faults are visited in the order they were added.
        switch (f.Kind) {
            case FaultKind::Noise: plan.NoiseBytes += f.Arg; break;
            case FaultKind::BadCrc: plan.BadCrc = true; break;
            case FaultKind::Lost: plan.Lost = true; break;
            case FaultKind::Deaf: plan.Deaf = true; break;
            case FaultKind::Error: plan.ErrorCode = f.Arg; break;
            case FaultKind::Split: plan.SplitPauseMs = f.Arg; plan.SplitParts = f.Parts; break;
            case FaultKind::Delay: plan.DelayMs += f.Arg; break;
            case FaultKind::Pace: plan.PaceBaud = f.Arg; break;
            case FaultKind::Truncate: plan.TruncateTo = f.Arg; break;
            case FaultKind::WrongCommand: plan.WrongCommand = f.Arg; break;
        }
    }
    return plan;
}

// Returns a string literal, so the pointer stays valid for the whole run.
const char* FaultHelp() {
    return R"(Faults (--fault FAULT, repeatable; also "fault FAULT" on the control channel):
  FAULT is KIND[=ARG][@WHEN][/CMD]
  KIND:
    noise[=N]       N garbage bytes (default 5, never 0x7E) before the reply frame
    badcrc          the reply's frame checksum is wrong
    lost            the request is carried out but no reply is sent
    deaf            the request is ignored: nothing is carried out, nothing is sent
    error=CODE      the request is refused with an error reply (command 1) of CODE:
                    0 error, 1 area not supported, 2 EEPROM, 3 parameter, 4 block
                    checksum, 5 access denied
    split[=MS[:N]]  the reply is sent in N pieces (default 2) with MS ms pauses (default 50)
    delay=MS        the reply is sent MS ms late
    pace=BAUD       the reply is sent at BAUD (10 bits per byte)
    truncate[=N]    only the first N bytes (default 2) of the reply frame are sent
    reply=CMD       the reply carries command code CMD instead of its own
  WHEN (which replies; default all):
    K               reply number K (1 = the first reply)
    K-M, K-         replies K to M, reply K and every later one
    pX              each reply with probability X (0..1), drawn from --seed
    a,b,...         any of the above
  /CMD counts and hits only the replies to requests of command CMD (decimal).
  Replies are numbered from 1 in the order the meter would send them; a reset
  (command 2) gets no reply and no number. A fault given on the control channel
  counts from the next reply on. Several faults may hit one reply.
  Examples:
    --fault lost@1-2/6      the first two replies to area reads are lost, the third goes through
    --fault error=5@1-5     the first five replies are "access denied"
    --fault noise=8 --fault badcrc@2 --fault lost@3
)";
}

}  // namespace sim
