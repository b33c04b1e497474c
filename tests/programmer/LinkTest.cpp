// The programmer link end to end: the desk side's TOptoProgrammerSeance against the
// device simulator (tools/progsim) through a pty, for both device generations, with
// injected faults and a device that sends what it should not.
#include "link/ComPort.h"
#include "programmer/OptoProgSeance.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/JobContext.h"
#include "support/ProgSim.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sys/wait.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

class ProgLink : public ::testing::TestWithParam<int> {
protected:
    ProgLink() : config_(home_.File("Olmar32.ini")) {
        config_.Delay = 500;
        config_.PacketDelay = 300;
        Configuration = &config_;
    }
    ~ProgLink() override {
        Configuration = nullptr;
    }

    void Start(std::vector<std::string> args = {}) {
        // Appends the factory number and the generation under test to the simulator's arguments.
        // FactoryNumberAndGeneration then expects ZNumber to read back as this same number and
        // LOK_Version to equal the parameter.
        args.insert(args.end(), {"--znumber", "3735928559", "--generation", std::to_string(GetParam())});
        sim_ = std::make_unique<ProgSim>(args);
        port_ = std::make_unique<TComPort>(sim_->Port(), 1024, 1024);
        // ASSERT_ inside a void helper returns only from Start, not from the test. A test body
        // carries on after a failed Start unless it checks for a fatal failure.
        ASSERT_TRUE(port_->Opened) << port_->ErrorText;
        // Releases the binding to the old seance before the assignment below destroys that seance,
        // so a second Start never leaves a binding pointing at a freed seance.
        bound_.reset();
        seance_ = std::make_unique<TOptoProgrammerSeance>(port_.get());
        bound_ = std::make_unique<TJobHolder::TBinding>(*seance_, job_);
        seance_->SetupPauseMs = 0;
        // Port setup and the factory-number read are part of every start, so each test begins with
        // a device that has already answered once.
        ASSERT_EQ(seance_->SetupPort(), kProgOk);
        ASSERT_EQ(seance_->ReadFactoryNumber(), kProgOk);
    }

    // Puts the name and content on the seance and sends them. A successful send leaves TxFileBuf
    // empty, as FilesGoInBlocksAndComeBackThroughTheTable checks.
    std::uint8_t Send(const std::string& name, const Bytes& content) {
        seance_->FileName = name;
        seance_->TxFileBuf = content;
        return seance_->SendFile();
    }

    // Reads the simulator's request counter from its status reply, or -1 when no "requests=N" is
    // found. Tests compare two readings taken around one operation.
    long long Requests() {
        std::smatch m;
        const std::string s = sim_->Control("status");
        static const std::regex re("requests=([0-9]+)");
        return std::regex_search(s, m, re) ? std::stoll(m[1]) : -1;
    }

    // Byte i is i*7+0x7E truncated to eight bits: 0x7E, 0x85, 0x8C and so on. Since 7 is odd, any
    // 256 consecutive bytes hold every value once. This includes 0x7E, the first byte of a built
    // frame.
    static Bytes Pattern(std::size_t n) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 0x7E);
        return b;
    }

    // The members are destroyed in reverse order: binding, seance, port, simulator, job, config,
    // home. Each one therefore goes before anything it refers to.
    TempHome home_;
    TConfiguration config_;
    JobContext job_;
    std::unique_ptr<ProgSim> sim_;
    std::unique_ptr<TComPort> port_;
    std::unique_ptr<TOptoProgrammerSeance> seance_;
    std::unique_ptr<TJobHolder::TBinding> bound_;  // before the seance goes
};

// Code 77 has no text of its own and gets the generic one with the number appended.
TEST(ProgFrame, FactoryNumberRequestAndErrorTexts) {
    EXPECT_EQ(BuildProgFrame(2, {}), (Bytes{0x7E, 0x00, 0x02, 0xBC}));
    const std::vector<std::pair<int, std::string>> texts = {
        {1, "Ошибка приема/передачи пакета"}, {2, "Записываемый файл уже есть"}, {6, "Файл не найден"},
        {250, "Устройство не обнаружено"},  {252, "Ошибка данных"},              {77, "Внутренняя ошибка 77"}};
    for (const auto& [code, text] : texts) EXPECT_EQ(ProgErrorText(code), text) << code;
}

TEST(ProgFrame, FatListingBothWidthsAndBadEntries) {
    // A generation-0 listing entry is 19 bytes: the name "AUTOBAT" is at offsets 1 to 7, and the
    // last two bytes form the size 0x0102.
    const Bytes e19 = {1, 'A', 'U', 'T', 'O', 'B', 'A', 'T', 13, 45, 10, 0x07, 0xE9, 3, 15, 0, 0, 0x01, 0x02};
    auto gen0 = ParseFatListing(e19, 0, 1.0);
    ASSERT_TRUE(gen0 && gen0->size() == 1);
    EXPECT_EQ((*gen0)[0].FullName(), "AUTOBAT");
    EXPECT_EQ((*gen0)[0].Size, 0x0102u);
    EXPECT_TRUE((*gen0)[0].Status);
    Bytes e21 = e19;
    // Two bytes inserted at offset 17 widen the size to four bytes. The entry grows to 21 bytes,
    // and the size reads 00 01 01 02, which is 0x00010102.
    e21.insert(e21.begin() + 17, {0x00, 0x01});
    auto gen1 = ParseFatListing(e21, 1, 1.0);
    ASSERT_TRUE(gen1 && gen1->size() == 1);
    EXPECT_EQ((*gen1)[0].Size, 0x00010102u);
    // An entry whose date is all zero takes the parsing moment.
    Bytes zero = e19;
    // Zeroes the seven bytes from offset 8, so the parser's third argument becomes the entry's
    // DateTime.
    std::fill(zero.begin() + 8, zero.begin() + 15, 0);
    EXPECT_DOUBLE_EQ((*ParseFatListing(zero, 0, 42.5))[0].DateTime, 42.5);
    // Half an entry is a data error, never a read past the listing.
    EXPECT_FALSE(ParseFatListing(Bytes(e19.begin(), e19.end() - 3), 0, 1.0));
    // Only generations 0 and 1 are given a width here; generation 2 yields no listing.
    EXPECT_FALSE(ParseFatListing(e19, 2, 1.0));
}

TEST(ProgSimTool, HelpAndBadArguments) {
    // Runs the simulator binary with stderr merged into the captured output. It returns the exit
    // code, or -1 when popen fails or the process did not exit normally.
    const auto run = [](const std::string& args, std::string& out) {
        out.clear();
        FILE* p = popen((std::string(PROGSIM_PATH) + " " + args + " 2>&1").c_str(), "r");
        if (!p) return -1;
        char buf[4096];
        while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        const int status = pclose(p);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    EXPECT_EQ(run("--help", out), 0);
    for (const char* part : {"--generation", "--memory", "--fat-entries", "--meter", "--state", "field-round", "KIND[=ARG][@WHEN][/CMD]"})
        EXPECT_NE(out.find(part), std::string::npos) << part;
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"--generation 256", "bad value for --generation"}, {"--meter 12", "bad --meter"},
        {"--fault nonsense", "fault"}, {"--stray", "unknown argument"}};
    for (const auto& [args, text] : bad) {
        // Every rejected argument must exit with status 2 and name the problem.
        EXPECT_EQ(run(args, out), 2) << args;
        EXPECT_NE(out.find(text), std::string::npos) << args << ": " << out;
    }
}

TEST_P(ProgLink, FactoryNumberAndGeneration) {
    Start();
    EXPECT_EQ(seance_->ZNumber, 3735928559u);
    EXPECT_EQ(seance_->LOK_Version, GetParam());
    EXPECT_EQ(seance_->SetDateTime(), kProgOk);
    EXPECT_EQ(seance_->RestorePort(), kProgOk);
    // After RestorePort the port runs at 1200 baud.
    EXPECT_EQ(port_->BaudRate, 1200);
}

TEST_P(ProgLink, FilesGoInBlocksAndComeBackThroughTheTable) {
    Start();
    // Empty: a header and no block; 255: one block; 256: two; 600: three.
    const std::vector<std::pair<std::size_t, long long>> cases = {{0, 1}, {255, 2}, {256, 3}, {600, 4}};
    int k = 0;
    for (const auto& [size, requests] : cases) {
        const std::string name = "F" + std::to_string(k++) + "\x7E\x01XYZ";
        const long long before = Requests();
        ASSERT_EQ(Send(name, Pattern(size)), kProgOk) << size;
        EXPECT_EQ(Requests() - before, requests) << size;
        EXPECT_TRUE(seance_->TxFileBuf.empty());
        EXPECT_EQ(sim_->File(name), Pattern(size)) << size;
        seance_->FileName = name;
        ASSERT_EQ(seance_->ReadFile(), kProgOk);
        EXPECT_EQ(seance_->RxFileBuf, Pattern(size));
    }
    ASSERT_EQ(seance_->ReadFAT(), kProgOk);
    // A listing entry is 19 bytes wide for generation 0 and 21 for the other generation tested.
    EXPECT_EQ(seance_->RxFileBuf.size(), cases.size() * (GetParam() == 0 ? 19u : 21u));
    ASSERT_EQ(seance_->ParseFAT(), kProgOk);
    ASSERT_EQ(seance_->FAT.Files.size(), cases.size());
    EXPECT_TRUE(seance_->FAT.FindFile(std::string("F2\x7E\x01XYZ")));
    // The table keeps send order, so entry 3 is the 600-byte file.
    EXPECT_EQ(seance_->FAT.Files[3].Size, 600u);
    EXPECT_FALSE(seance_->FAT.FindFile("F9XXXXX"));

    seance_->FileName = "NOTHERE";
    EXPECT_EQ(seance_->ReadFile(), kProgFileNotFound);
    EXPECT_EQ(seance_->FormatFAT(), kProgOk);
    EXPECT_TRUE(sim_->Files().empty());
}

// Each case clears the old faults and uses a fresh name, so no case sees the file or fault left by
// the one before.
TEST_P(ProgLink, HeaderErrorsStopOrRetry) {
    Start();
    struct Case {
        std::string fault;
        std::uint8_t status;
        long long requests;
    };
    // Codes 2, 3 and 4 end the send after the first request. A refusal with 1 is retried. Code 5
    // and a lost reply repeated over requests 1 to 3 end with their own status after three
    // requests.
    const std::vector<Case> cases = {
        {"error=2@1/5", kProgFileExists, 1}, {"error=3@1/5", kProgFatFull, 1}, {"error=4@1/5", kProgMemoryFull, 1},
        {"error=1@1/5", kProgOk, 3},  // refused once, accepted on the second attempt, then one block
        {"error=5@1-3/5", kProgPageCrc, 3},
        {"lost@1-3/5", kProgNoDevice, 3},
        // The device made the file on the header whose reply was garbled: the repeated
        // header finds it there, and that ends the attempts.
        {"badcrc@1/5", kProgFileExists, 2},
    };
    int k = 0;
    for (const auto& c : cases) {
        sim_->ClearFaults();
        sim_->AddFault(c.fault);
        const long long before = Requests();
        EXPECT_EQ(Send("HDR" + std::to_string(k++) + "ABC", Pattern(10)), c.status) << c.fault;
        EXPECT_EQ(Requests() - before, c.requests) << c.fault;
    }
}

TEST_P(ProgLink, DeviceLimitsAreErrors) {
    // A 1000-byte memory and two table entries make each limit reachable with a handful of small
    // files.
    Start({"--memory", "1000", "--fat-entries", "2"});
    EXPECT_EQ(Send("BIGFILE", Pattern(1001)), kProgMemoryFull);
    EXPECT_EQ(Send("ONE____", Pattern(10)), kProgOk);
    EXPECT_EQ(Send("ONE____", Pattern(10)), kProgFileExists);
    EXPECT_EQ(Send("TWO____", Pattern(10)), kProgOk);
    EXPECT_EQ(Send("THREE__", Pattern(10)), kProgFatFull);
    // Sizes the header cannot carry are refused before anything is sent.
    const long long before = Requests();
    EXPECT_EQ(Send("HUGE___", Pattern(65536)), kProgInternalError);
    // An unchanged counter shows that no request went out for the oversized file.
    EXPECT_EQ(Requests(), before);
}

TEST_P(ProgLink, BadTransfersAreDataErrors) {
    Start();
    ASSERT_EQ(Send("DATA___", Pattern(300)), kProgOk);
    std::vector<std::string> oddities = {"size+5", "zero-block", "long-block"};
    // Oddity "huge-size" is only exercised for the non-zero generation.
    if (GetParam() != 0) oddities.push_back("huge-size");
    for (const auto& odd : oddities) {
        sim_->Oddity(odd);
        seance_->FileName = "DATA___";
        EXPECT_EQ(seance_->ReadFile(), kProgDataError) << odd;
        // Even on a data error, RxPos must not point past the received buffer.
        EXPECT_LE(seance_->RxPos, seance_->RxFileBuf.size()) << odd;
    }
    sim_->Oddity("fat-partial");
    // The listing arrives, but its partial entry fails in parsing, as a truncated listing does in
    // ParseFatListing.
    ASSERT_EQ(seance_->ReadFAT(), kProgOk);
    EXPECT_EQ(seance_->ParseFAT(), kProgDataError);
    // And afterwards the same file reads cleanly.
    seance_->FileName = "DATA___";
    ASSERT_EQ(seance_->ReadFile(), kProgOk);
    EXPECT_EQ(seance_->RxFileBuf, Pattern(300));
}

TEST_P(ProgLink, RetriesLostRepliesAndSkipsNoise) {
    // From the start, replies 1 and 2 are preceded by noise and reply 1 is lost. The Start above
    // has already had to succeed through these faults.
    Start({"--fault", "noise=6@1-2/2", "--fault", "lost@1/9"});
    EXPECT_EQ(seance_->ReadFactoryNumber(), kProgOk);
    EXPECT_EQ(seance_->SetDateTime(), kProgOk);
    sim_->AddFault("deaf/4");
    EXPECT_EQ(seance_->FormatFAT(), kProgNoDevice);
    // A line that never stops babbling is no device either.
    sim_->AddFault("noise=13000/2");
    EXPECT_EQ(seance_->ReadFactoryNumber(), kProgNoDevice);
}

TEST_P(ProgLink, CancelStopsATransfer) {
    Start();
    ASSERT_EQ(Send("DATA___", Pattern(2000)), kProgOk);
    class CancelAtBlock : public JobContext {
    public:
        // Cancels the job as soon as the step text reports the third block. ReadFile still returns
        // kProgOk, but RxPos stays short of the 2000 bytes.
        void SetStepText(const std::string& t) override {
            if (t.find("3-го блока") != std::string::npos) Cancel();
        }
    } cancel;
    // Declared after the cancelling context, this binding is released before that context is
    // destroyed. It takes over from job_ for the rest of the test.
    TJobHolder::TBinding scope(*seance_, cancel);
    seance_->FileName = "DATA___";
    EXPECT_EQ(seance_->ReadFile(), kProgOk);
    EXPECT_TRUE(cancel.Cancelled());
    EXPECT_LT(seance_->RxPos, 2000u);
}

// Generations 0 and 3 are run, named Generation0 and Generation3.
INSTANTIATE_TEST_SUITE_P(Generations, ProgLink, ::testing::Values(0, 3),
                         [](const auto& info) { return "Generation" + std::to_string(info.param); });

}  // namespace
