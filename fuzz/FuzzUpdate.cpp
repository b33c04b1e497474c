// The update description file a server gives: whatever it holds, the fields come out
// in their checked forms, and no signature in it is taken for one made by a key the
// program trusts (the key here is made afresh in each run, so nothing can carry it).
#include "FuzzSupport.h"
#include "update/Signature.h"
#include "update/Updater.h"

#include <sys/stat.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Builds a key pair once per process in a "keys" folder under the scratch directory and keeps the
// public key file's contents as text. Failing to generate aborts the run, because the signature
// check below needs a key. Initialization happens on the first call, which LLVMFuzzerInitialize
// makes, so no input pays for it.
std::string PublicKey() {
    static const std::string key = [] {
        const std::string dir = fuzzsupport::ScratchDir() + "/keys";
        mkdir(dir.c_str(), 0700);
        std::string priv, pub, error;
        if (!update::GenerateUpdateKeys(dir, priv, pub, error)) std::abort();
        const auto bytes = fuzzsupport::ReadWholeFile(pub);
        return std::string(bytes.begin(), bytes.end());
    }();
    return key;
}

// Signs the small program file with a second key pair in "seedkeys". The signed seed therefore
// carries valid lines from a key that PublicKey never trusts. The other two seeds cover a file
// without signature lines and a file without the [Version] section.
void MakeSeeds(const std::string& dir) {
    const std::string keys = fuzzsupport::ScratchDir() + "/seedkeys";
    mkdir(keys.c_str(), 0700);
    std::string priv, pub, error, lines;
    const std::string program = fuzzsupport::ScratchDir() + "/program";
    fuzzsupport::WriteSeed(fuzzsupport::ScratchDir(), "program", std::string("\x7f" "ELF program body"));
    if (!update::GenerateUpdateKeys(keys, priv, pub, error) || !update::SignBuild(priv, program, 42, lines, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    const std::string head = "[Version]\r\nFileHost=https://updates.example.ru/olmar/\r\nFileName=olmar\r\n";
    fuzzsupport::WriteSeed(dir, "signed.ini", head + lines);
    fuzzsupport::WriteSeed(dir, "unsigned.ini", std::string("[Version]\nFileVersion=7\nFileHost=http://h/\nFileName=olmar\n"));
    fuzzsupport::WriteSeed(dir, "no_section.ini", std::string("; nothing here\n[Other]\nFileVersion=9\n"));
}

// True only for exactly 64 characters that are digits or lowercase a–f. Uppercase hex is refused.
bool IsHex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (unsigned char c : s)
        if (!std::isdigit(c) && (c < 'a' || c > 'f')) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::MakeSeedsIfAsked(argc, argv, MakeSeeds);
    (void)PublicKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::MemFile file(data, size);
    const update::TUpdateDescription d = update::ReadUpdateDescription(file.Path());
    // -1 is allowed as a size. Anything smaller is never a checked form, and __builtin_trap makes
    // the fuzzer report the input.
    if (d.FileSize < -1) __builtin_trap();
    // A non-empty hash must be 64 lowercase hex characters or begin with "invalid:".
    if (!d.FileSha256.empty() && !IsHex64(d.FileSha256) && d.FileSha256.rfind("invalid:", 0) != 0) __builtin_trap();
    // Without the section, the version must stay 0 and the signature empty.
    if (!d.HasSection && (d.FileVersion != 0 || !d.FileSignature.empty())) __builtin_trap();
    // A signature that verifies against the key made in this run would be one nothing could have
    // produced, so it traps.
    if (d.HasSignatureLines() &&
        update::VerifyBuildSignature(d.FileVersion, d.FileSize, d.FileSha256, d.FileSignature, {PublicKey()}))
        __builtin_trap();
    return 0;
}
