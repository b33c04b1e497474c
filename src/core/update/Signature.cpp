// Ed25519 signatures of program builds through OpenSSL's EVP interface.
#include "update/Signature.h"

#include "update/Updater.h"
#include "shell/SystemError.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace update {

// Defined in the file the build makes from packaging/update-keys/*.pem.
extern const char* const kBuiltInUpdateKeys[];
// Number of entries in kBuiltInUpdateKeys.
extern const int kBuiltInUpdateKeyCount;

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Ed25519 signatures always have this length.
constexpr size_t kSignatureSize = 64;

// Returns an empty pointer when the text is no PEM public key or the key is not Ed25519; the BIO
// only reads the string, which outlives it.
PKey PublicKeyFromPem(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio) return PKey(nullptr, EVP_PKEY_free);
    PKey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // Only Ed25519 keys count: a key of another kind in the folder is a mistake, not trust.
    if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) key.reset();
    return key;
}

// Returns the file's bytes, or an empty string when it cannot be opened or is longer than limit;
// with limit 16384 a file of 16384 bytes is kept and one of 16385 is not. A read error other than
// EINTR ends the loop with what has been read.
std::string ReadSmallFile(const std::string& path, size_t limit) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > limit) {
            out.clear();
            break;
        }
    }
    close(fd);
    return out;
}

std::string Base64(const unsigned char* data, size_t size) {
    // Four characters per started group of three bytes plus one for the terminating NUL that
    // EVP_EncodeBlock writes: 64 bytes take 88 characters and a 89-byte buffer.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Exactly a 64-byte signature in standard base64, or nothing.
bool DecodeSignature(const std::string& text, unsigned char (&sig)[kSignatureSize]) {
    // 64 bytes are 21 full groups of three plus one byte, so the text is 86 characters and "==".
    // The characters are checked first because EVP_DecodeBlock would also accept blanks around the
    // text.
    if (text.size() != 88 || text.compare(86, 2, "==") != 0) return false;
    for (size_t i = 0; i < 86; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '/') return false;
    }
    unsigned char buf[66];
    // EVP_DecodeBlock counts the padding as zero bytes and returns 66 (22 groups of three); the
    // first 64 are the signature.
    if (EVP_DecodeBlock(buf, reinterpret_cast<const unsigned char*>(text.data()), 88) != 66) return false;
    std::memcpy(sig, buf, kSignatureSize);
    return true;
}

bool WriteNewFile(const std::string& path, const std::string& content, mode_t mode, std::string& error) {
    // O_EXCL refuses an existing file, so no key is ever overwritten; O_NOFOLLOW refuses a
    // symbolic link as the last part of the path.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        error = "Не удалось создать файл " + path + ": " + syserr::Text(errno);
        return false;
    }
    // The mode given to open is reduced by the umask; fchmod sets it exactly.
    bool ok = fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < content.size()) {
        const ssize_t w = write(fd, content.data() + done, content.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) ok = false;
        else done += static_cast<size_t>(w);
    }
    // fsync and close are both called whatever happened before, since ok is only tested after each
    // call.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        error = "Не удалось записать файл " + path + ": " + syserr::Text(errno);
        // A failed file is removed, so no partial key stays behind.
        unlink(path.c_str());
    }
    return ok;
}

std::string PemOf(EVP_PKEY* key, bool privatePart) {
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio) return {};
    // The private key is written without a cipher or passphrase.
    const int ok = privatePart ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                               : PEM_write_bio_PUBKEY(bio.get(), key);
    if (ok != 1) return {};
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

}  // namespace

// The exact bytes that are signed and verified; SignBuild and VerifyBuildSignature both build them
// here, so any change to this text invalidates the signatures already made.
std::string SignedText(std::int32_t version, long long size, const std::string& sha256) {
    return "Olmar update\nFileVersion=" + std::to_string(version) + "\nFileSize=" + std::to_string(size) +
           "\nFileSha256=" + sha256 + "\n";
}

std::vector<std::string> TrustedUpdateKeys() {
    // Keys that cannot be read are skipped later in VerifyBuildSignature.
    std::vector<std::string> keys(kBuiltInUpdateKeys, kBuiltInUpdateKeys + kBuiltInUpdateKeyCount);
#ifdef OLMAR_UPDATE_TEST_KEYS
    // A colon-separated list of PEM files; empty entries such as "a::b", and unreadable or too
    // large files, add nothing.
    if (const char* list = std::getenv("OLMAR_UPDATE_TEST_KEYS")) {
        std::string rest = list;
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string path = rest.substr(0, colon);
            rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
            if (std::string pem = ReadSmallFile(path, 16 * 1024); !pem.empty()) keys.push_back(std::move(pem));
        }
    }
#endif
    return keys;
}

bool VerifyBuildSignature(std::int32_t version, long long size, const std::string& sha256,
                          const std::string& signatureBase64, const std::vector<std::string>& publicKeysPem) {
    unsigned char sig[kSignatureSize];
    // Inputs of the wrong shape fail before any key is tried; the hash is checked for its
    // 64-character length only.
    if (size < 0 || sha256.size() != 64 || !DecodeSignature(signatureBase64, sig)) return false;
    const std::string text = SignedText(version, size, sha256);
    // Any one key that verifies suffices; keys that do not parse are skipped.
    for (const std::string& pem : publicKeysPem) {
        PKey key = PublicKeyFromPem(pem);
        if (!key) continue;
        MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // Ed25519 takes no separate digest, hence the null digest here and the one-shot
        // EVP_DigestVerify below, with a new context per key.
        if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) continue;
        if (EVP_DigestVerify(ctx.get(), sig, kSignatureSize, reinterpret_cast<const unsigned char*>(text.data()),
                             text.size()) == 1)
            return true;
    }
    return false;
}

bool GenerateUpdateKeys(const std::string& folder, std::string& privatePath, std::string& publicPath,
                        std::string& error) {
    // An empty folder means the current one; trailing slashes are removed except for "/" alone, so
    // "keys//" gives "keys/update-private.pem".
    std::string dir = folder.empty() ? std::string(".") : folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // The paths are returned also when generation fails, for the caller's message.
    privatePath = dir + "/update-private.pem";
    publicPath = dir + "/update-public.pem";
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
        error = "Не удалось создать ключ подписи";
        return false;
    }
    PKey key(raw, EVP_PKEY_free);
    const std::string priv = PemOf(key.get(), true);
    const std::string pub = PemOf(key.get(), false);
    if (priv.empty() || pub.empty()) {
        error = "Не удалось записать ключ подписи";
        return false;
    }
    // The private key is created unreadable for others from its first byte.
    if (!WriteNewFile(privatePath, priv, 0600, error)) return false;
    // Without the public half the private key is removed, so no half pair stays.
    if (!WriteNewFile(publicPath, pub, 0644, error)) {
        unlink(privatePath.c_str());
        return false;
    }
    return true;
}

bool SignBuild(const std::string& privateKeyPath, const std::string& programFile, std::int32_t version,
               std::string& lines, std::string& error) {
    const std::string pem = ReadSmallFile(privateKeyPath, 16 * 1024);
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    // An unreadable or too large file gives an empty text and no key; a passphrase-protected key
    // cannot be read, since no password callback is given.
    PKey key(bio && !pem.empty() ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr,
             EVP_PKEY_free);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        error = "Файл " + privateKeyPath + " не содержит закрытого ключа Ed25519";
        return false;
    }
    struct stat st {};
    // Only a regular file is signed; its size comes from this stat.
    if (stat(programFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "Файл программы не найден: " + programFile;
        return false;
    }
    // An empty hash means the file could not be read.
    const std::string sha = FileSha256(programFile);
    if (sha.empty()) {
        error = "Не удалось прочитать файл программы: " + programFile;
        return false;
    }
    const long long size = st.st_size;
    const std::string text = SignedText(version, size, sha);
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char sig[kSignatureSize];
    size_t sigLen = sizeof sig;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &sigLen, reinterpret_cast<const unsigned char*>(text.data()), text.size()) !=
            1 ||
        sigLen != kSignatureSize) {
        error = "Не удалось подписать файл программы";
        return false;
    }
    // The same fields as SignedText without its first line, plus the base64 signature of 88
    // characters that DecodeSignature expects.
    lines = "FileVersion=" + std::to_string(version) + "\nFileSize=" + std::to_string(size) + "\nFileSha256=" + sha +
            "\nFileSignature=" + Base64(sig, sigLen) + "\n";
    return true;
}

}  // namespace update
