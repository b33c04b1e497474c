#pragma once
// Signed updates: the publisher's Ed25519 signature vouches for one build (its
// version, size and SHA-256 together), so neither a changed file nor an older build
// offered as a newer one passes. The keys the program trusts are compiled in from
// packaging/update-keys/; the private key stays with the release manager.

#include <cstdint>
#include <string>
#include <vector>

namespace update {

inline constexpr const char* kSignatureRefusedText = "Подпись обновления не подтверждена: обновление не установлено";

// The text a signature covers; one form only, so signer and checker cannot disagree.
std::string SignedText(std::int32_t version, long long size, const std::string& sha256);

// The public keys (PEM) compiled into the program. In builds made for testing
// (OLMAR_UPDATE_TEST_KEYS) also the keys of the files named by the environment
// variable OLMAR_UPDATE_TEST_KEYS (separated by ':'); a release build never reads it.
std::vector<std::string> TrustedUpdateKeys();

// True when `signatureBase64` is a valid signature of SignedText(version, size,
// sha256) by one of `publicKeysPem`.
bool VerifyBuildSignature(std::int32_t version, long long size, const std::string& sha256,
                          const std::string& signatureBase64, const std::vector<std::string>& publicKeysPem);

// For the release manager. A new key pair in `folder`: "update-private.pem" (0600,
// never overwritten) and "update-public.pem", the file for packaging/update-keys/.
bool GenerateUpdateKeys(const std::string& folder, std::string& privatePath, std::string& publicPath,
                        std::string& error);

// The description lines (FileVersion, FileSize, FileSha256, FileSignature) of
// `programFile` signed with the private key in `privateKeyPath`.
bool SignBuild(const std::string& privateKeyPath, const std::string& programFile, std::int32_t version,
               std::string& lines, std::string& error);

}  // namespace update
