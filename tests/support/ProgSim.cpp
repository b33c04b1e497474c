/*
 * Drives the progsim simulator through the same pipe channel as MeterSim. Each method sends one
 * control line, and Expect turns any answer not starting with "OK" into an exception. File names
 * travel as hex of their bytes and file contents as hex strings. Operations that move whole files
 * wait up to 30 s.
 */
#include "support/ProgSim.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace {

std::string Expect(const std::string& answer, const std::string& what) {
    if (answer.rfind("OK", 0) != 0) throw std::runtime_error("progsim " + what + ": " + answer);
    // "OK" alone gives an empty string, and "OK abc" gives "abc".
    return answer.size() > 3 ? answer.substr(3) : std::string();
}

std::vector<std::uint8_t> FromHex(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok)
        for (std::size_t i = 0; i + 1 < tok.size(); i += 2)
            out.push_back(static_cast<std::uint8_t>(std::stoul(tok.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

// Every byte becomes two upper-case digits: "A" gives "41". Names with spaces or other bytes
// therefore pass as a single token.
std::string NameHexText(const std::string& name) {
    std::string s;
    char buf[4];
    for (unsigned char c : name) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        s += buf;
    }
    return s;
}

ProgSim::ProgSim(std::vector<std::string> args) : MeterSim(PROGSIM_PATH, std::move(args)) {}

std::string ProgSim::FieldRound() { return Expect(Control("field-round", 30000), "field-round"); }

std::map<std::string, std::size_t> ProgSim::Files() {
    const std::string list = Expect(Control("files"), "files");
    std::map<std::string, std::size_t> out;
    std::istringstream in(list);
    std::string item;
    // The list is "hexname size" entries separated by commas. Entries that do not parse are
    // skipped, and a repeated name keeps its last size.
    while (std::getline(in, item, ',')) {
        std::istringstream is(item);
        std::string hex;
        std::size_t size = 0;
        if (!(is >> hex >> size)) continue;
        std::string name;
        for (auto b : FromHex(hex)) name += static_cast<char>(b);
        out[name] = size;
    }
    return out;
}

std::vector<std::uint8_t> ProgSim::File(const std::string& name) {
    return FromHex(Expect(Control("get " + NameHexText(name), 30000), "get"));
}

void ProgSim::Oddity(const std::string& kind) { Expect(Control("oddity " + kind), "oddity"); }
void ProgSim::Delete(const std::string& name) { Expect(Control("delete " + NameHexText(name)), "delete"); }

void ProgSim::Put(const std::string& name, const std::vector<std::uint8_t>& data) {
    std::string hex;
    char buf[4];
    for (auto b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        hex += buf;
    }
    // Empty data sends no second argument.
    Expect(Control("put " + NameHexText(name) + (hex.empty() ? "" : " " + hex), 30000), "put");
}
