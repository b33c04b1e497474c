// Update over the network against a local server of our own: the description and
// the version compare, the request the server sees, stop and cut transfers resumed
// to an identical file, resumes the server does not honour, damaged downloads that
// never become pending, and the install at the next start.
#include "support/HttpTestServer.h"
#include "support/TempHome.h"

#include "update/Signature.h"
#include "update/Updater.h"

#include "shell/Configuration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <random>
#include <sys/stat.h>

namespace {

using update::TDownloadStatus;

// Records what the download reports; can press "Остановить" once the bar reaches a point.
class RecordingJob : public JobContext {
public:
    // Forwards to the base class, then records the position. firstMax keeps only the maximum of
    // the first report, which the resume test expects to be the whole size, not the remainder.
    void SetOverall(int position, int maximum) override {
        JobContext::SetOverall(position, maximum);
        if (positions.empty()) firstMax = maximum;
        positions.push_back(position);
        // Sets the global StopRequested as the stop button would; stopAt 0 never stops.
        if (stopAt > 0 && position >= stopAt) StopRequested = true;
    }
    std::vector<int> positions;
    int firstMax = -1;
    int stopAt = 0;
};

// A Linux program as far as the updater can tell: the ELF mark, then noise.
std::string FakeProgram(size_t size, unsigned seed) {
    std::string body = "\x7f" "ELF";
    // Seeded, so one seed always gives the same bytes; the pending-damage test relies on two calls
    // with seed 8 being equal.
    std::mt19937 rng(seed);
    while (body.size() < size) body += static_cast<char>(rng() & 0xff);
    return body;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates, so any earlier content is replaced.
void WriteAll(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // StopRequested is global and reset here, so a stop left over from another test cannot end
        // this test's first transfer.
        StopRequested = false;
        // folder is the Updates/ folder under home; Program() is the downloaded file inside it.
        folder = update::UpdateFolder(home.Dir());
        std::string error;
        ASSERT_TRUE(update::EnsureUpdateFolder(folder, error)) << error;
        std::filesystem::create_directories(home.Path() / "keys");
        std::filesystem::create_directories(home.Path() / "other-keys");
        std::string pub;
        // keys/ signs the builds and its public key is the only entry in trust.Keys; other-keys
        // provides a signer that is not in that list. The public key is read back from its file.
        ASSERT_TRUE(update::GenerateUpdateKeys(home.File("keys"), privateKey, pub, error)) << error;
        ASSERT_TRUE(update::GenerateUpdateKeys(home.File("other-keys"), otherKey, pub, error)) << error;
        // The running version; DownloadUpdate and InstallPendingUpdate refuse builds that are not
        // newer than it.
        trust.ProgramVersion = 22;
        trust.Keys = {ReadAll(home.File("keys/update-public.pem"))};
    }
    std::string Program() const { return folder + update::kProgramFileName; }

    // Signs `body` as build d.FileVersion the way the release manager does, and puts
    // the printed lines into the description as the server would offer them.
    void Sign(update::TUpdateDescription& d, const std::string& body, const std::string& key = {}) {
        // Signs with the library's SignBuild, then parses the printed lines with
        // ReadUpdateDescription, so d gets exactly what a client would read from a server's
        // description.
        WriteAll(home.File("to-sign"), body);
        std::string lines, error;
        ASSERT_TRUE(update::SignBuild(key.empty() ? privateKey : key, home.File("to-sign"), d.FileVersion, lines, error))
            << error;
        WriteAll(home.File("signed.ini"), "[Version]\n" + lines);
        const auto read = update::ReadUpdateDescription(home.File("signed.ini"));
        // The parsed version must match d's version, otherwise the lines would describe another
        // build.
        ASSERT_EQ(read.FileVersion, d.FileVersion);
        // Only size, hash and signature are copied. Host, name and version stay as the caller set
        // them, so a test can relabel FileVersion after signing.
        d.FileSize = read.FileSize;
        d.FileSha256 = read.FileSha256;
        d.FileSignature = read.FileSignature;
    }

    TempHome home;
    HttpTestServer server;
    std::string folder;
    RecordingJob job;
    std::string privateKey, otherKey;
    update::TUpdateTrust trust;
};

TEST_F(UpdateTest, CheckComparesTheOfferedVersionAndJoinsHostAndName) {
    struct Case {
        const char* ini;
        bool newer;
        std::int32_t version;
        const char* address;
    };
    // The first two cases show FileAddress joins host and name with no separator. Lower-case names
    // still parse (21, not newer). A missing section, an empty file and a non-numeric version all
    // read as version 0 with no address, and the check still succeeds.
    const Case cases[] = {
        {"[Version]\nFileVersion=23\nFileHost=http://files.example/builds\nFileName=olmar-23\n", true, 23,
         "http://files.example/buildsolmar-23"},
        {"[Version]\nFileVersion=22\nFileHost=http://h/\nFileName=olmar\n", false, 22, "http://h/olmar"},
        {"[version]\nfileversion=21\n", false, 21, ""},
        {"[Other]\nFileVersion=99\n", false, 0, ""},
        {"", false, 0, ""},
        {"[Version]\nFileVersion=abc\n", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        server.Serve("/Update.ini", {.Body = c.ini, .ContentType = "text/plain"});
        // 22 is the running version; Newer is set only for an offered version above it.
        const auto r = update::CheckForUpdate(server.Url("/Update.ini"), folder, 22, job);
        ASSERT_TRUE(r.Ok()) << r.ErrorText;
        EXPECT_EQ(r.Newer, c.newer);
        EXPECT_EQ(r.Description.FileVersion, c.version);
        EXPECT_EQ(r.Description.FileAddress(), c.address);
    }
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    // Every check sends these headers; the asserts look only at the last request.
    EXPECT_EQ(requests.back().UserAgent, "Mozilla");
    EXPECT_EQ(requests.back().Accept, "*/*");
    EXPECT_EQ(requests.back().CacheControl, "no-cache");
    EXPECT_EQ(requests.back().Range, "");  // the old description is deleted, never continued
}

TEST_F(UpdateTest, FailedCheckIsAFailureNeverTheCurrentVersion) {
    server.Serve("/error.ini", {.Body = "<html>Ошибка</html>", .ContentType = "text/html; charset=utf-8"});
    server.Serve("/moved.ini", {.Location = "/Update.ini"});
    server.Serve("/loop.ini", {.Location = "/loop.ini"});
    // Content-Length says 500 but the body is shorter, so the check must report a cut transfer
    // instead of reading version 30 from the short text.
    server.Serve("/broken.ini", {.Body = "[Version]\nFileVersion=30\n", .ContentType = "text/plain", .AnnouncedLength = 500});
    server.Serve("/Update.ini", {.Body = "[Version]\nFileVersion=30\n", .ContentType = "text/plain"});
    struct Case {
        std::string address;
        const char* text;
    };
    // Each address must fail with a telling fragment: a 404, an HTML page, a redirect loop past
    // the bound, a short body, two non-http schemes and a closed port.
    const Case failures[] = {
        {server.Url("/missing.ini"), "HTTP 404"},
        {server.Url("/error.ini"), "веб-страницу"},
        {server.Url("/loop.ini"), "перенаправлений"},
        {server.Url("/broken.ini"), "прервано"},
        {"ftp://127.0.0.1/Update.ini", "http"},
        {"file:///etc/passwd", "http"},
        {"http://127.0.0.1:1/Update.ini", "подключиться"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.address);
        const auto r = update::CheckForUpdate(c.address, folder, 22, job);
        // A failed check always has Status Failed and Newer false, so it can never pass for "no
        // update".
        EXPECT_EQ(r.Status, TDownloadStatus::Failed);
        EXPECT_FALSE(r.Newer);
        EXPECT_NE(r.ErrorText.find(c.text), std::string::npos) << r.ErrorText;
    }
    // A redirect within the bound is followed.
    const auto moved = update::CheckForUpdate(server.Url("/moved.ini"), folder, 22, job);
    ASSERT_TRUE(moved.Ok()) << moved.ErrorText;
    EXPECT_TRUE(moved.Newer);
}

TEST_F(UpdateTest, StoppedDownloadResumesFromTheFileSizeToAnIdenticalFile) {
    const std::string body = FakeProgram(300000, 1);
    // The stop at 100000 must land before the body ends.
    server.Serve("/olmar", {.Body = body, .ChunkDelayMs = 1});  // a slow line
    // The first progress report at or past 100000 requests the stop; the file then holds at least
    // that much but less than the whole.
    job.stopAt = 100000;
    const auto stopped = update::DownloadFile(server.Url("/olmar"), Program(), job);
    ASSERT_EQ(stopped.Status, TDownloadStatus::Stopped) << stopped.ErrorText;
    EXPECT_FALSE(StopRequested) << "cleared at the end of every download";
    // The size kept is whatever had been written when the stop took effect; the resume below must
    // start exactly there.
    const long long kept = static_cast<long long>(std::filesystem::file_size(Program()));
    EXPECT_GE(kept, 100000);
    EXPECT_LT(kept, 300000);

    RecordingJob resume;
    // A fresh job, so positions and firstMax record only the resumed transfer.
    const auto done = update::DownloadFile(server.Url("/olmar"), Program(), resume);
    ASSERT_TRUE(done.Ok()) << done.ErrorText;
    // ResumedFrom and the Range header both equal the partial file's size: the file's length is
    // the resume offset.
    EXPECT_EQ(done.ResumedFrom, kept);
    EXPECT_EQ(server.Requests().back().Range, "bytes=" + std::to_string(kept) + "-");
    ASSERT_FALSE(resume.positions.empty());
    EXPECT_EQ(resume.positions.front(), kept) << "the bar starts at the file's size";
    EXPECT_EQ(resume.firstMax, 300000);
    EXPECT_EQ(ReadAll(Program()), body);
}

TEST_F(UpdateTest, CutConnectionKeepsThePartAndTheNextCallCompletesIt) {
    const std::string body = FakeProgram(200000, 2);
    // Only the first response is dropped after 50000 bytes; the next one is served whole.
    server.Serve("/olmar", {.Body = body, .CutTimes = 1, .CutAfter = 50000});
    const auto cut = update::DownloadFile(server.Url("/olmar"), Program(), job);
    ASSERT_EQ(cut.Status, TDownloadStatus::Failed);
    EXPECT_NE(cut.ErrorText.find("прервано"), std::string::npos) << cut.ErrorText;
    // A cut keeps exactly the bytes received so far on disk.
    EXPECT_EQ(std::filesystem::file_size(Program()), 50000u);

    const auto done = update::DownloadFile(server.Url("/olmar"), Program(), job);
    ASSERT_TRUE(done.Ok()) << done.ErrorText;
    EXPECT_EQ(done.ResumedFrom, 50000);
    EXPECT_EQ(ReadAll(Program()), body);
}

TEST_F(UpdateTest, ResumeTheServerDoesNotContinueStartsOver) {
    const std::string body = FakeProgram(120000, 3);
    struct Case {
        const char* name;
        TServedFile file;
        std::string partial;
    };
    // In each case continuing would give a wrong file: the server ignores Range with a 200,
    // answers a range that starts elsewhere, or the part is already as long as the whole or
    // longer. Each must restart from 0.
    const Case cases[] = {
        {"200 to a Range request", {.Body = body, .HonourRange = false}, std::string(5000, 'x')},
        {"range not at the file's size", {.Body = body, .WrongRangeStart = true}, std::string(5000, 'x')},
        {"partial file as long as the whole", {.Body = body}, std::string(body.size(), 'x')},
        {"partial file longer than the whole", {.Body = body}, std::string(body.size() + 10, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Serve("/olmar", c.file);
        // The 'x' bytes are not a prefix of body, so any byte kept from them would fail the final
        // compare.
        WriteAll(Program(), c.partial);
        const auto r = update::DownloadFile(server.Url("/olmar"), Program(), job);
        ASSERT_TRUE(r.Ok()) << r.ErrorText;
        EXPECT_EQ(r.ResumedFrom, 0);
        EXPECT_EQ(ReadAll(Program()), body);
    }
}

TEST_F(UpdateTest, DamagedBuildIsReportedAndNeverPending) {
    const std::string body = FakeProgram(80000, 4);
    const std::string sha = update::FileSha256((WriteAll(home.File("ref"), body), home.File("ref")));
    (void)sha;
    struct Case {
        const char* name;
        TServedFile file;
        std::string signedBody;
        const char* text;
    };
    const std::string notAProgram(5000, 'z');
    // Each case signs signedBody, so the description itself is valid, and the server sends
    // something else or something broken. In "changed after signing" the seed-5 bytes are signed
    // while body is served.
    const Case cases[] = {
        {"changed after signing", {.Body = body}, FakeProgram(80000, 5), "не совпадает с подписанным"},
        {"length short of the announced", {.Body = body, .AnnouncedLength = 90000}, body, "прервано"},
        {"an HTML error page", {.Body = "<html>Сервер перегружен</html>", .ContentType = "text/html"}, body, "веб-страницу"},
        {"not a program", {.Body = notAProgram}, notAProgram, "не является программой"},
        {"404", {.Body = "нет", .Status = 404}, body, "HTTP 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each round, so no part from the previous case is resumed.
        std::filesystem::remove(Program());
        server.Serve("/olmar", c.file);
        update::TUpdateDescription d;
        d.FileVersion = 23;
        d.FileHost = server.Url("/");
        d.FileName = "olmar";
        // FileHost "/" plus FileName gives the served /olmar.
        Sign(d, c.signedBody);
        const auto r = update::DownloadUpdate(d, folder, home.File("olmar"), job, trust);
        EXPECT_EQ(r.Status, TDownloadStatus::Failed);
        EXPECT_NE(r.ErrorText.find(c.text), std::string::npos) << r.ErrorText;
        update::TPendingUpdate pending;
        // No pending record may be written, and the install must then find nothing to do.
        EXPECT_FALSE(update::ReadPendingUpdate(folder, pending));
        EXPECT_EQ(update::InstallPendingUpdate(folder, trust).Status, update::TInstallStatus::Nothing);
    }
    // Content-Length one byte over kMaxProgramSize must make a plain DownloadFile fail with a size
    // error.
    const long long tooBig = update::kMaxProgramSize + 1;
    server.Serve("/huge", {.Body = body, .AnnouncedLength = tooBig});
    EXPECT_NE(update::DownloadFile(server.Url("/huge"), Program(), job).ErrorText.find("размера"), std::string::npos);
}

TEST_F(UpdateTest, VerifiedBuildIsInstalledAtTheNextStartWithABackup) {
    const std::string oldProgram = FakeProgram(30000, 5);
    const std::string newProgram = FakeProgram(90000, 6);
    const std::string target = home.File("olmar");
    WriteAll(target, oldProgram);
    // Mode 0750 is set so the install can be checked to keep the target's permission bits.
    chmod(target.c_str(), 0750);
    server.Serve("/olmar-23", {.Body = newProgram});
    update::TUpdateDescription d;
    d.FileVersion = 23;
    d.FileHost = server.Url("/");
    d.FileName = "olmar-23";
    Sign(d, newProgram);

    // DownloadUpdate only stages the build: the program in Updates/ plus a pending record with
    // target, size and version.
    const auto r = update::DownloadUpdate(d, folder, target, job, trust);
    ASSERT_TRUE(r.Ok()) << r.ErrorText;
    EXPECT_EQ(ReadAll(target), oldProgram) << "nothing is replaced while the program runs";
    update::TPendingUpdate pending;
    ASSERT_TRUE(update::ReadPendingUpdate(folder, pending));
    EXPECT_EQ(pending.Target, target);
    EXPECT_EQ(pending.Size, 90000);
    EXPECT_EQ(pending.Version, 23);
    // Asking again for the same build does not fetch it a second time.
    const size_t before = server.Requests().size();
    ASSERT_TRUE(update::DownloadUpdate(d, folder, target, job, trust).Ok());
    // An unchanged request count proves the staged build was reused.
    EXPECT_EQ(server.Requests().size(), before);

    // The install done at the next start: replaces the target, moves the old program to .bak and
    // deletes the staged file, so a second call reports Nothing.
    const auto installed = update::InstallPendingUpdate(folder, trust);
    ASSERT_EQ(installed.Status, update::TInstallStatus::Installed) << installed.Text;
    EXPECT_EQ(ReadAll(target), newProgram);
    EXPECT_EQ(ReadAll(target + ".bak"), oldProgram);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_FALSE(std::filesystem::exists(Program()));
    EXPECT_EQ(update::InstallPendingUpdate(folder, trust).Status, update::TInstallStatus::Nothing);
}

TEST_F(UpdateTest, PendingBuildDamagedSinceTheDownloadIsNotInstalled) {
    const std::string oldProgram = FakeProgram(30000, 7);
    const std::string target = home.File("olmar");
    WriteAll(target, oldProgram);
    server.Serve("/olmar", {.Body = FakeProgram(60000, 8)});
    update::TUpdateDescription d;
    d.FileVersion = 23;
    // No FileName is set, so the address is FileHost alone, /olmar.
    d.FileHost = server.Url("/olmar");
    // Seed 8 again gives the same bytes, so the signature matches what is served.
    Sign(d, FakeProgram(60000, 8));
    const std::string cases[] = {"tampered", "truncated"};
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        // Each round downloads anew: the previous round's failed install removed the pending
        // record, as the end of the loop checks.
        ASSERT_TRUE(update::DownloadUpdate(d, folder, target, job, trust).Ok());
        std::string bytes = ReadAll(Program());
        // One flipped bit keeps the size, while cutting to 1000 bytes changes it; the install must
        // catch both.
        if (c == "tampered") bytes[1000] ^= 1;
        else bytes.resize(1000);
        WriteAll(Program(), bytes);
        const auto r = update::InstallPendingUpdate(folder, trust);
        EXPECT_EQ(r.Status, update::TInstallStatus::Failed);
        // The text says the previous version stays; the target must be untouched and no .bak made.
        EXPECT_NE(r.Text.find("прежней версии"), std::string::npos) << r.Text;
        EXPECT_EQ(ReadAll(target), oldProgram);
        EXPECT_FALSE(std::filesystem::exists(target + ".bak"));
        update::TPendingUpdate pending;
        EXPECT_FALSE(update::ReadPendingUpdate(folder, pending));
    }
}

TEST_F(UpdateTest, PartOfAnotherBuildIsNotContinued) {
    const std::string first = FakeProgram(200000, 9);
    const std::string second = FakeProgram(210000, 10);
    server.Serve("/olmar-23", {.Body = first});
    server.Serve("/olmar-24", {.Body = second});
    update::TUpdateDescription d;
    d.FileHost = server.Url("/");
    d.FileVersion = 23;
    d.FileName = "olmar-23";
    Sign(d, first);
    // Stops version 23 part way, leaving part of the first build in Updates/.
    job.stopAt = 50000;
    ASSERT_EQ(update::DownloadUpdate(d, folder, home.File("olmar"), job, trust).Status, TDownloadStatus::Stopped);
    d.FileVersion = 24;
    d.FileName = "olmar-24";
    Sign(d, second);
    RecordingJob next;
    // That part belongs to another build, so the transfer starts over with no Range header and
    // ends equal to the second build.
    const auto r = update::DownloadUpdate(d, folder, home.File("olmar"), next, trust);
    ASSERT_TRUE(r.Ok()) << r.ErrorText;
    EXPECT_EQ(server.Requests().back().Range, "");
    EXPECT_EQ(ReadAll(Program()), second);
}

// A second window (or olmar-cli) starting a transfer into the file one is writing is refused.
TEST_F(UpdateTest, OneTransferPerFile) {
    const std::string body = FakeProgram(100000, 11);
    server.Serve("/olmar", {.Body = body});
    // The download calls Pump during the transfer. The first call runs inner once, starting a
    // second DownloadFile into the same file while the first is still writing. std::exchange
    // clears inner before the call, so later pumps do nothing.
    struct NestedJob : RecordingJob {
        std::function<void()> inner;
        void Pump() override {
            if (inner) std::exchange(inner, nullptr)();
        }
    } nested;
    update::TDownloadResult second;
    nested.inner = [&] {
        RecordingJob other;
        second = update::DownloadFile(server.Url("/olmar"), Program(), other);
    };
    const auto first = update::DownloadFile(server.Url("/olmar"), Program(), nested);
    ASSERT_TRUE(first.Ok()) << first.ErrorText;
    // The second transfer is refused with "уже загружается", and the first still completes with
    // the full body.
    EXPECT_EQ(second.Status, TDownloadStatus::Failed);
    EXPECT_NE(second.ErrorText.find("уже загружается"), std::string::npos) << second.ErrorText;
    EXPECT_EQ(ReadAll(Program()), body);
}

// Whoever answers for the update host may offer any file but cannot sign it: nothing
// is fetched unless a trusted key signed this very version, size and SHA-256.
TEST_F(UpdateTest, OnlyABuildSignedByATrustedKeyForThisVersionIsFetched) {
    const std::string build = FakeProgram(40000, 12);
    server.Serve("/olmar-23", {.Body = build});
    const std::string target = home.File("olmar");
    WriteAll(target, "old program");
    // Builds an unsigned description of the served build; each case adds or forges the signature
    // fields.
    auto offer = [&](std::int32_t version) {
        update::TUpdateDescription d;
        d.FileVersion = version;
        d.FileHost = server.Url("/");
        d.FileName = "olmar-23";
        return d;
    };
    struct Case {
        const char* name;
        std::function<update::TUpdateDescription()> make;
        const char* text;
    };
    // In order: a hash but no signature; another key; version 21 signed and then relabelled 23, so
    // the signature covers another version; version 22, equal to the running one; a signature cut
    // to 40 characters.
    const Case cases[] = {
        {"unsigned", [&] { auto d = offer(23); d.FileSha256 = update::FileSha256((WriteAll(home.File("b"), build), home.File("b"))); return d; },
         "не подписано"},
        {"signed by another key", [&] { auto d = offer(23); Sign(d, build, otherKey); return d; }, "доверенному"},
        {"an older signed build announced as newer", [&] { auto d = offer(21); Sign(d, build); d.FileVersion = 23; return d; },
         "доверенному"},
        {"a signed build no newer than the running one", [&] { auto d = offer(22); Sign(d, build); return d; }, "не новее"},
        {"a signature cut short", [&] { auto d = offer(23); Sign(d, build); d.FileSignature.resize(40); return d; },
         "доверенному"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = update::DownloadUpdate(c.make(), folder, target, job, trust);
        EXPECT_EQ(r.Status, TDownloadStatus::Failed);
        EXPECT_NE(r.ErrorText.find(c.text), std::string::npos) << r.ErrorText;
        // The request list stays empty in every case, so all these checks run before any
        // connection is made.
        EXPECT_TRUE(server.Requests().empty()) << "nothing is fetched without a valid signature";
        EXPECT_FALSE(std::filesystem::exists(Program()));
        EXPECT_EQ(ReadAll(target), "old program");
    }
    // The unsigned refusal contains the shared kSignatureRefusedText, the text the CLI test also
    // looks for.
    EXPECT_NE(update::DownloadUpdate(cases[0].make(), folder, target, job, trust).ErrorText.find(update::kSignatureRefusedText),
              std::string::npos);
}

// The record and the file in Updates/ could have been planted: the install checks
// the signature and the version again and leaves the program alone.
TEST_F(UpdateTest, InstallChecksTheSignatureAndTheVersionAgain) {
    const std::string build = FakeProgram(30000, 13);
    const std::string target = home.File("olmar");
    server.Serve("/olmar-23", {.Body = build});
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::int32_t runningVersion;
    };
    const Case cases[] = {
        {"a planted record without a signature",
         [&] {
             // Replacing from "Signature=" to npos blanks the signature and drops everything after
             // it in the record.
             std::string ini = ReadAll(folder + update::kPendingFileName);
             ini.replace(ini.find("Signature="), std::string::npos, "Signature=\n");
             WriteAll(folder + update::kPendingFileName, ini);
         },
         22},
        {"a newer program is already running", [] {}, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(target, "old program");
        update::TUpdateDescription d;
        d.FileVersion = 23;
        d.FileHost = server.Url("/");
        d.FileName = "olmar-23";
        Sign(d, build);
        ASSERT_TRUE(update::DownloadUpdate(d, folder, target, job, trust).Ok());
        c.spoil();
        // A copy of trust, so the running version changes only for this install.
        update::TUpdateTrust now = trust;
        now.ProgramVersion = c.runningVersion;
        const auto r = update::InstallPendingUpdate(folder, now);
        EXPECT_EQ(r.Status, update::TInstallStatus::Failed);
        // Both rejections share kSignatureRefusedText and must also remove the staged program and
        // its record.
        EXPECT_NE(r.Text.find(update::kSignatureRefusedText), std::string::npos) << r.Text;
        EXPECT_EQ(ReadAll(target), "old program");
        EXPECT_FALSE(std::filesystem::exists(target + ".bak"));
        EXPECT_FALSE(std::filesystem::exists(Program()));
        update::TPendingUpdate pending;
        EXPECT_FALSE(update::ReadPendingUpdate(folder, pending));
    }
    // A key that is not trusted verifies nothing, even the signature it made.
    update::TUpdateDescription d;
    // VerifyBuildSignature works from version, size, hash, signature and a key list alone, without
    // any file, so only these fields of d are needed.
    d.FileVersion = 23;
    Sign(d, build);
    EXPECT_TRUE(update::VerifyBuildSignature(23, d.FileSize, d.FileSha256, d.FileSignature, trust.Keys));
    EXPECT_FALSE(update::VerifyBuildSignature(23, d.FileSize, d.FileSha256, d.FileSignature,
                                              {ReadAll(home.File("other-keys/update-public.pem"))}));
    // An empty key list verifies nothing.
    EXPECT_FALSE(update::VerifyBuildSignature(23, d.FileSize, d.FileSha256, d.FileSignature, {}));
}

TEST(UpdateAddress, HttpsNeverRedirectsToHttp) {
    // The protocols a redirect may use: only https for an https address, whatever its letter case,
    // and both for a plain http one.
    EXPECT_STREQ(update::RedirectProtocols("https://update.example/Update.ini"), "https");
    EXPECT_STREQ(update::RedirectProtocols("HTTPS://update.example/Update.ini"), "https");
    EXPECT_STREQ(update::RedirectProtocols("http://update.example/Update.ini"), "http,https");
    EXPECT_EQ(std::string(TConfiguration::DefaultUpdatePath).rfind("https://", 0), 0u);
}

}  // namespace

// A package install is recognised by its layout for every user, and by a program file
// or folder the user may not write (which root always may: those cases need a user).
TEST_F(UpdateTest, PackageInstallIsRecognisedAndNeverDownloaded) {
    namespace fs = std::filesystem;
    // portable/ is a plain writable folder; usr/bin with usr/share/olmar/templates is the package
    // layout.
    fs::create_directories(home.Path() / "portable");
    fs::create_directories(home.Path() / "usr/bin");
    fs::create_directories(home.Path() / "usr/share/olmar/templates");
    WriteAll(home.File("portable/olmar"), "program");
    WriteAll(home.File("usr/bin/olmar"), "program");
    EXPECT_FALSE(update::UpdatesComeWithPackage(home.File("portable/olmar")));
    // A program not yet present in a writable folder does not count as a package install.
    EXPECT_FALSE(update::UpdatesComeWithPackage(home.File("portable/not-yet-there")));
    EXPECT_TRUE(update::UpdatesComeWithPackage(home.File("usr/bin/olmar")));
    // The permission cases are skipped under root.
    if (geteuid() != 0) {
        // A program file the user cannot write counts as a package install.
        fs::permissions(home.File("portable/olmar"), fs::perms::owner_read);
        EXPECT_TRUE(update::UpdatesComeWithPackage(home.File("portable/olmar")));
        fs::permissions(home.File("portable/olmar"), fs::perms::owner_read | fs::perms::owner_write);
        // A writable program in a folder the user cannot write also counts; full permissions are
        // restored afterwards.
        fs::permissions(home.Path() / "portable", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_TRUE(update::UpdatesComeWithPackage(home.File("portable/olmar")));
        fs::permissions(home.Path() / "portable", fs::perms::owner_all);
    }

    server.Serve("/builds/olmar", {.Body = FakeProgram(5000, 1)});
    update::TUpdateDescription offered;
    offered.FileVersion = 23;
    offered.FileHost = server.Url("/builds/");
    offered.FileName = "olmar";
    Sign(offered, FakeProgram(5000, 1));
    // With a package target, DownloadUpdate fails with exactly kPackageUpdateText, even for a
    // validly signed offer.
    const auto r = update::DownloadUpdate(offered, folder, home.File("usr/bin/olmar"), job, trust);
    EXPECT_EQ(r.Status, TDownloadStatus::Failed);
    EXPECT_EQ(r.ErrorText, update::kPackageUpdateText);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(fs::exists(Program()));
    update::TPendingUpdate pending;
    EXPECT_FALSE(update::ReadPendingUpdate(folder, pending));
    EXPECT_EQ(ReadAll(home.File("usr/bin/olmar")), "program");
}
