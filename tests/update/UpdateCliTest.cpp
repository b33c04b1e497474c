// olmar-cli update against the local server: the check and its messages, a
// download stopped with Ctrl+C and resumed by the next call, and the install step.
#include "support/ChildProcess.h"
#include "support/HttpTestServer.h"
#include "support/TempHome.h"

#include "update/Updater.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Show(const ChildProcess::Result& r) {
    return "status " + std::to_string(r.Status) + "\nstdout:\n" + r.Out + "\nstderr:\n" + r.Err;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class UpdateCli : public ::testing::Test {
protected:
    void SetUp() override {
        home.Write("Olmar32.ini", "[Configuration]\nMajorVersion=22\nUpdatePath=" + server.Url("/Update.ini") + "\n");
    }
    std::vector<std::string> Args(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--home", home.Dir(), "update"});
        return args;
    }
    ChildProcess::Result Cli(std::vector<std::string> args) const { return ChildProcess::Run(OLMAR_CLI_PATH, Args(std::move(args))); }
    void Offer(int version) {
        server.Serve("/Update.ini", {.Body = "[Version]\nFileVersion=" + std::to_string(version) + "\nFileHost=" +
                                             server.Url("/builds/") + "\nFileName=olmar-" + std::to_string(version) + "\n",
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
    for (const Case& c : {Case{22, update::kUpToDateText}, Case{23, update::kNewVersionText}}) {
        Offer(c.offered);
        const auto r = Cli({"check"});
        EXPECT_EQ(r.Status, 0) << Show(r);
        EXPECT_EQ(r.Out, "ProgramVersion\tFileVersion\n22\t" + std::to_string(c.offered) + "\n") << Show(r);
        EXPECT_TRUE(Has(r.Err, c.message)) << Show(r);
    }
    server.Serve("/Update.ini", {.Body = "нет", .Status = 500});
    const auto failed = Cli({"check"});
    EXPECT_EQ(failed.Status, 1) << Show(failed);
    EXPECT_FALSE(Has(failed.Err, update::kUpToDateText)) << Show(failed);
    EXPECT_EQ(Cli({"check", "now"}).Status, 2);
    EXPECT_EQ(Cli({"fetch"}).Status, 2);
}

TEST_F(UpdateCli, InterruptedDownloadResumesAndApplyInstallsIt) {
    std::string body = "\x7f" "ELF";
    while (body.size() < 300000) body += static_cast<char>(body.size() * 7 % 251);
    const std::string target = home.File("olmar");
    { std::ofstream(target, std::ios::binary) << "old program"; }
    Offer(23);
    server.Serve("/builds/olmar-23", {.Body = body, .HoldAfter = 65536});

    EXPECT_EQ(Cli({"download", "--target", target}).Status, 2) << "the download waits for --yes";

    ChildProcess run(OLMAR_CLI_PATH, Args({"download", "--yes", "--target", target}));
    ASSERT_TRUE(run.WaitForErr("(65536/300000)"));
    kill(run.Pid(), SIGINT);
    const auto stopped = run.Finish();
    EXPECT_EQ(stopped.Status, 3) << Show(stopped);
    const std::string partial = home.Dir() + "Updates/" + update::kProgramFileName;
    EXPECT_EQ(std::filesystem::file_size(partial), 65536u);

    server.Serve("/builds/olmar-23", {.Body = body});
    const auto done = Cli({"download", "--yes", "--target", target});
    ASSERT_EQ(done.Status, 0) << Show(done);
    EXPECT_EQ(server.Requests().back().Range, "bytes=65536-");
    EXPECT_EQ(ReadAll(partial), body);
    EXPECT_TRUE(Has(done.Out, target + "\t23\t300000\t")) << Show(done);
    EXPECT_EQ(ReadAll(target), "old program");

    const auto applied = Cli({"apply"});
    EXPECT_EQ(applied.Status, 0) << Show(applied);
    EXPECT_EQ(ReadAll(target), body);
    EXPECT_EQ(ReadAll(target + ".bak"), "old program");
    const auto again = Cli({"apply"});
    EXPECT_EQ(again.Status, 0) << Show(again);
    EXPECT_TRUE(Has(again.Err, "Загруженного обновления нет")) << Show(again);
}

// The packaged program is replaced by its package, never by a download: the refusal
// comes before anything is fetched, --yes or not.
TEST_F(UpdateCli, PackageInstallRefusesTheDownload) {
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

}  // namespace
