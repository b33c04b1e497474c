#pragma once
// A port behind a network: a serial server reached over TCP. "tcp://HOST:PORT" passes
// bytes as they are; "rfc2217://HOST:PORT" speaks Telnet with the COM-port control
// option, so the line speed and framing of the server's serial side follow ours.
//
// Used by TComPort only; the links above it never know which medium they have.
// Every text of an error is Russian and names host and port.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace netline {

// Whether `name` is a network address rather than a device.
bool IsNetworkName(const std::string& name);

struct TAddress {
    bool Telnet = false;  // rfc2217://
    std::string Host;
    std::string Port;     // digits, 1..65535
};

// Splits "tcp://HOST:PORT" / "rfc2217://HOST:PORT" ("[v6]:PORT" too); false with a
// Russian `error` when the text is no such address.
bool ParseAddress(const std::string& name, TAddress& out, std::string& error);

// Russian words for what a socket call failed with.
std::string ReasonText(int err);

class TNetLine {
public:
    explicit TNetLine(TAddress address) : addr_(std::move(address)) {}
    ~TNetLine() { Close(); }
    TNetLine(const TNetLine&) = delete;
    TNetLine& operator=(const TNetLine&) = delete;

    // Connects within `timeoutMs`, and for a Telnet server agrees the COM-port and
    // binary options within the same time. False on success; true with `error`.
    bool Connect(unsigned timeoutMs, std::string& error);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    std::string Where() const;  // "HOST:PORT"

    // One byte received, if any is at hand now. 1: `byte` set; 0: none yet; -1: the
    // connection is gone (`error` names why).
    int TakeByte(std::uint8_t& byte, std::string& error);
    // Sends bytes (0xFF doubled on a Telnet line) within `timeoutMs`. False on success;
    // true with `error`, and `lost` set when the connection is gone.
    bool Send(const std::uint8_t* data, std::size_t n, unsigned timeoutMs, bool& lost, std::string& error);
    // Drops what has been received and not taken; a Telnet server drops its own
    // receive buffer too.
    void Purge();
    // Line settings to the server (Telnet only; a raw server keeps its own).
    // parity: 0 none, 1 odd, 2 even, 3 mark, 4 space; stop: 1 one, 2 two, 3 one and a half.
    bool Configure(int baud, int dataBits, int parity, int stop, std::string& error);
    bool SetModemLine(bool dtr, bool on, std::string& error);
    // True when the server has closed or reset the connection.
    bool PeerGone() const;

private:
    // Reads what the socket holds into the filter. -1 on a lost connection.
    int Fill(std::string& error);
    void Filter(const std::uint8_t* data, std::size_t n);
    void OnOption(std::uint8_t verb, std::uint8_t option);
    bool SendRaw(const std::vector<std::uint8_t>& bytes, unsigned timeoutMs, bool& lost, std::string& error);
    bool SendComPortCommand(std::uint8_t command, const std::vector<std::uint8_t>& value, std::string& error);
    std::string LostText(int err) const;

    TAddress addr_;
    int fd_ = -1;
    std::vector<std::uint8_t> in_;  // received data bytes not taken yet
    std::size_t inPos_ = 0;
    // Telnet receive filter.
    enum class State { Data, Iac, Option, Sub, SubIac } state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::vector<std::uint8_t> sub_;
    // Options this side has offered or accepted (WILL) and asked for (DO).
    bool weComPort_ = false, weBinary_ = false, theyBinary_ = false, theySga_ = false;
    bool comPortRefused_ = false, comPortAgreed_ = false;
    std::vector<std::uint8_t> replies_;  // negotiation answers to send
};

}  // namespace netline
