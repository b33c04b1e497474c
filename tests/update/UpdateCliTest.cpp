// olmar-cli update against the local server: the check and its messages, a
// download stopped with Ctrl+C and resumed by the next call, and the install step.
#include "support/ChildProcess.h"
#include "support/HttpTestServer.h"
#include "support/TempHome.h"

#include "update/Signature.h"
#include "update/Updater.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <functional>

namespace {

// Reads the file as raw bytes; a file that cannot be opened gives an empty string rather than an
// error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Formats a child's result for assertion messages, so a failed expectation shows the exit status
// and both output streams.
std::string Show(const ChildProcess::Result& r) {
    return "status " + std::to_string(r.Status) + "\nstdout:\n" + r.Out + "\nstderr:\n" + r.Err;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets a fresh home whose Olmar32.ini points UpdatePath at this test's local server,
// plus a key pair made by the CLI's own keygen in home/keys.
class UpdateCli : public ::testing::Test {
protected:
    void SetUp() override {
        // MajorVersion=22 is the running version: the check test expects 22 in the first column,
        // and it treats an offer of 22 as up to date and 23 as new.
        home.Write("Olmar32.ini", "[Configuration]\nMajorVersion=22\nUpdatePath=" + server.Url("/Update.ini") + "\n");
        std::filesystem::create_directories(home.Path() / "keys");
        // Keys come from the CLI itself, so later `update sign` calls run the same path a release
        // manager uses; a fatal failure here stops SetUp and gtest skips the test body.
        const auto made = Cli({"keygen", "--out", home.File("keys")});
        ASSERT_EQ(made.Status, 0) << Show(made);
        // A test build trusts the keys named in the environment; the child inherits it.
        setenv("OLMAR_UPDATE_TEST_KEYS", home.File("keys/update-public.pem").c_str(), 1);
    }
    // Removes the variable so the key path set in SetUp does not carry into the next test's
    // children.
    void TearDown() override { unsetenv("OLMAR_UPDATE_TEST_KEYS"); }
    // Every CLI call goes through here: Cli({"check"}) runs the binary as `--home <dir> update
    // check`.
    std::vector<std::string> Args(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--home", home.Dir(), "update"});
        return args;
    }
    // Runs the CLI binary with the home prefix and returns its status and captured output.
    ChildProcess::Result Cli(std::vector<std::string> args) const { return ChildProcess::Run(OLMAR_CLI_PATH, Args(std::move(args))); }
    // The description as the release manager publishes it: the lines `update sign`
    // printed for `build`, or none.
    void Offer(int version, const std::string& build = {}, const std::string& key = {}) {
        // Without a build, the description carries only FileVersion: the unsigned offer that the
        // signature test expects to be refused.
        std::string lines = "FileVersion=" + std::to_string(version) + "\n";
        if (!build.empty()) {
            home.Write("to-sign", build);
            // The key defaults to the fixture's private key; the stranger case passes a different
            // one.
            const auto sign = Cli({"sign", "--key", key.empty() ? home.File("keys/update-private.pem") : key, "--file",
                                   home.File("to-sign"), "--version", std::to_string(version)});
            ASSERT_EQ(sign.Status, 0) << Show(sign);
            // The sign output replaces the bare FileVersion line, so the description's version
            // comes only from what `update sign` printed.
            lines = sign.Out;
        }
        // FileHost ends in a slash because the address is FileHost and FileName joined with no
        // separator, which gives /builds/olmar-<version>.
        server.Serve("/Update.ini", {.Body = "[Version]\n" + lines + "FileHost=" + server.Url("/builds/") +
                                             "\nFileName=olmar-" + std::to_string(version) + "\n",
                                     .ContentType = "text/plain"});
    }

    TempHome home;
    HttpTestServer server;
};

TEST_F(UpdateCli, CheckPrintsBothVersionsAndTheWindowsMessage) {
    struct Case {
        int offered;
        const char* message;
    };
    // Both offers must exit 0 with the same tab-separated header and the two versions. Only the
    // stderr message differs, and it is compared against update's constants rather than a copied
    // text.
    for (const Case& c : {Case{22, update::kUpToDateText}, Case{23, update::kNewVersionText}}) {
        Offer(c.offered);
        const auto r = Cli({"check"});
        EXPECT_EQ(r.Status, 0) << Show(r);
        EXPECT_EQ(r.Out, "ProgramVersion\tFileVersion\n22\t" + std::to_string(c.offered) + "\n") << Show(r);
        EXPECT_TRUE(Has(r.Err, c.message)) << Show(r);
    }
    // A 500 answer must fail with status 1 and must never print the up-to-date message.
    server.Serve("/Update.ini", {.Body = "нет", .Status = 500});
    const auto failed = Cli({"check"});
    EXPECT_EQ(failed.Status, 1) << Show(failed);
    EXPECT_FALSE(Has(failed.Err, update::kUpToDateText)) << Show(failed);
    // An extra argument to check and an unknown subcommand are both usage errors, which the test
    // expects as status 2.
    EXPECT_EQ(Cli({"check", "now"}).Status, 2);
    EXPECT_EQ(Cli({"fetch"}).Status, 2);
}

TEST_F(UpdateCli, InterruptedDownloadResumesAndApplyInstallsIt) {
    // The body starts with the ELF mark so the updater takes it for a program; the filler makes
    // 300000 bytes that vary, e.g. index 4 adds 28 (4*7 % 251).
    std::string body = "\x7f" "ELF";
    while (body.size() < 300000) body += static_cast<char>(body.size() * 7 % 251);
    const std::string target = home.File("olmar");
    { std::ofstream(target, std::ios::binary) << "old program"; }
    Offer(23, body);
    // The test relies on the transfer pausing after 65536 bytes, so the child can be interrupted
    // at a known size.
    server.Serve("/builds/olmar-23", {.Body = body, .HoldAfter = 65536});

    // Without --yes the download does not start.
    EXPECT_EQ(Cli({"download", "--target", target}).Status, 2) << "the download waits for --yes";

    // Started without waiting, so the test can watch stderr and send SIGINT while the transfer is
    // held.
    ChildProcess run(OLMAR_CLI_PATH, Args({"download", "--yes", "--target", target}));
    // Progress "(65536/300000)" shows the held part has been received; an interrupt before this
    // would leave a different partial size.
    ASSERT_TRUE(run.WaitForErr("(65536/300000)"));
    kill(run.Pid(), SIGINT);
    const auto stopped = run.Finish();
    // An interrupted download is expected to exit with 3 and keep the received bytes in Updates/.
    EXPECT_EQ(stopped.Status, 3) << Show(stopped);
    const std::string partial = home.Dir() + "Updates/" + update::kProgramFileName;
    EXPECT_EQ(std::filesystem::file_size(partial), 65536u);

    // Served again without the hold, so the next call can finish.
    server.Serve("/builds/olmar-23", {.Body = body});
    const auto done = Cli({"download", "--yes", "--target", target});
    ASSERT_EQ(done.Status, 0) << Show(done);
    // The resume asks only for the bytes after the partial file's size.
    EXPECT_EQ(server.Requests().back().Range, "bytes=65536-");
    EXPECT_EQ(ReadAll(partial), body);
    // The result line starts with target, version and size, separated by tabs.
    EXPECT_TRUE(Has(done.Out, target + "\t23\t300000\t")) << Show(done);
    // download only stages the build; the target keeps the old program until apply.
    EXPECT_EQ(ReadAll(target), "old program");

    // apply puts the build in place and keeps the old program as target.bak.
    const auto applied = Cli({"apply"});
    EXPECT_EQ(applied.Status, 0) << Show(applied);
    EXPECT_EQ(ReadAll(target), body);
    EXPECT_EQ(ReadAll(target + ".bak"), "old program");
    // A second apply finds nothing staged, still exits 0 and says so on stderr.
    const auto again = Cli({"apply"});
    EXPECT_EQ(again.Status, 0) << Show(again);
    EXPECT_TRUE(Has(again.Err, "Загруженного обновления нет")) << Show(again);
}

// The packaged program is replaced by its package, never by a download: the refusal
// comes before anything is fetched, --yes or not.
TEST_F(UpdateCli, PackageInstallRefusesTheDownload) {
    // usr/bin together with usr/share/olmar/templates is the layout the updater treats as a
    // package install.
    std::filesystem::create_directories(home.Path() / "usr/bin");
    std::filesystem::create_directories(home.Path() / "usr/share/olmar/templates");
    const std::string target = home.File("usr/bin/olmar");
    { std::ofstream(target, std::ios::binary) << "packaged program"; }
    Offer(23);
    const auto r = Cli({"download", "--yes", "--target", target});
    EXPECT_EQ(r.Status, 1) << Show(r);
    EXPECT_TRUE(Has(r.Err, update::kPackageUpdateText)) << Show(r);
    EXPECT_EQ(r.Out, "") << Show(r);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(ReadAll(target), "packaged program");
}

// The release manager's round: a key pair (the private key 0600, never replaced),
// the signed lines, and what a workstation does with builds that do not match them.
TEST_F(UpdateCli, SignedBuildInstallsAndEveryOtherIsRefused) {
    // keygen in SetUp must leave the private key with mode 0600; only the permission bits are
    // compared.
    struct stat st {};
    ASSERT_EQ(stat(home.File("keys/update-private.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto again = Cli({"keygen", "--out", home.File("keys")});
    EXPECT_EQ(again.Status, 1) << "an existing private key is never overwritten";
    std::filesystem::create_directories(home.Path() / "stranger");
    // A second, unrelated key pair for the cases that are signed with the wrong key.
    ASSERT_EQ(Cli({"keygen", "--out", home.File("stranger")}).Status, 0);

    std::string body = "\x7f" "ELF";
    while (body.size() < 50000) body += static_cast<char>(body.size() * 11 % 253);
    std::string changed = body;
    // Flipping one bit at offset 20000 keeps the size and the ELF mark, so only the hash can tell
    // the two bodies apart.
    changed[20000] ^= 0x40;
    const std::string target = home.File("olmar");
    HttpTestServer elsewhere;  // another host the description is redirected to
    struct Case {
        const char* name;
        std::function<void()> offer;
    };
    // Each case spoils the offer in one way, and every one must end in the same refusal with
    // nothing staged or installed.
    const Case refused[] = {
        {"signed by another key", [&] { Offer(23, body, home.File("stranger/update-private.pem")); }},
        {"changed after signing", [&] { Offer(23, body); server.Serve("/builds/olmar-23", {.Body = changed}); }},
        {"without a signature", [&] { Offer(23); }},
        {"redirected over http to another host",
         [&] {
             // Signed with the stranger's key and served whole from the other host; the main
             // server's Update.ini only redirects there.
             home.Write("to-sign", body);
             const auto sign = Cli({"sign", "--key", home.File("stranger/update-private.pem"), "--file",
                                    home.File("to-sign"), "--version", "23"});
             elsewhere.Serve("/Update.ini", {.Body = "[Version]\n" + sign.Out + "FileHost=" + elsewhere.Url("/") +
                                                     "\nFileName=olmar-23\n",
                                             .ContentType = "text/plain"});
             elsewhere.Serve("/olmar-23", {.Body = body});
             server.Serve("/Update.ini", {.Location = elsewhere.Url("/Update.ini")});
         }},
    };
    // Each round resets the target to the old program and serves the genuine body, then lets the
    // case change the offer.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        { std::ofstream(target, std::ios::binary | std::ios::trunc) << "old program"; }
        // Served before c.offer(), so the "changed after signing" case can replace it.
        server.Serve("/builds/olmar-23", {.Body = body});
        c.offer();
        const auto r = Cli({"download", "--yes", "--target", target});
        EXPECT_EQ(r.Status, 1) << Show(r);
        EXPECT_TRUE(Has(r.Err, update::kSignatureRefusedText)) << Show(r);
        // apply after a refused download must find nothing to install and leave the target
        // unchanged.
        EXPECT_EQ(Cli({"apply"}).Status, 0);
        EXPECT_EQ(ReadAll(target), "old program");
        // After a refusal, neither the downloaded program nor the pending record may remain in
        // Updates/.
        EXPECT_FALSE(std::filesystem::exists(home.File("Updates/") + update::kProgramFileName));
        EXPECT_FALSE(std::filesystem::exists(home.File("Updates/") + update::kPendingFileName));
        EXPECT_FALSE(std::filesystem::exists(target + ".bak"));
    }

    // Control case: the same body signed with the fixture key and served intact installs normally.
    // Offer also replaces the redirect that the last case left on Update.ini.
    server.Serve("/builds/olmar-23", {.Body = body});
    Offer(23, body);
    const auto done = Cli({"download", "--yes", "--target", target});
    ASSERT_EQ(done.Status, 0) << Show(done);
    const auto applied = Cli({"apply"});
    ASSERT_EQ(applied.Status, 0) << Show(applied);
    EXPECT_EQ(ReadAll(target), body);

    // Usage errors of the tools come before any file is touched.
    EXPECT_EQ(Cli({"sign", "--key", home.File("keys/update-private.pem"), "--file", target}).Status, 2);
    // A missing or non-numeric --version is a usage error (2).
    EXPECT_EQ(Cli({"sign", "--key", home.File("keys/update-private.pem"), "--file", target, "--version", "x"}).Status, 2);
    // Signing with the public key file passes the argument checks and fails at run time with
    // status 1.
    EXPECT_EQ(Cli({"sign", "--key", home.File("keys/update-public.pem"), "--file", target, "--version", "5"}).Status, 1);
    // keygen without --out is a usage error.
    EXPECT_EQ(Cli({"keygen"}).Status, 2);
}

}  // namespace
