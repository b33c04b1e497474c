#pragma once
// Starts the handheld programmer simulator (tools/progsim) for a test, with the same
// control channel as MeterSim:
//
//   ProgSim dev({"--znumber", "5001", "--meter", "700001:36"});
//   port.Open(dev.Port());
//   dev.AddFault("error=2@1/5");
//   dev.FieldRound();
//   auto bytes = dev.File(name);

#include "support/MeterSim.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ProgSim : public MeterSim {
public:
    explicit ProgSim(std::vector<std::string> args = {});

    // "OK field-round built=N missing=M"; throws on ERR.
    std::string FieldRound();
    // The device's files, name (7 bytes) -> size.
    std::map<std::string, std::size_t> Files();
    // A file's content; throws when the device has no such file.
    std::vector<std::uint8_t> File(const std::string& name);
    // Arms a misbehaviour of the next transfer (see progsim --help, "oddity").
    void Oddity(const std::string& kind);
    void Delete(const std::string& name);
    // Stores a file on the device as given, replacing one of that name.
    void Put(const std::string& name, const std::vector<std::uint8_t>& data);
};

// 14 hex digits of a 7-byte name, as the control channel takes it.
std::string NameHexText(const std::string& name);
