// The exchange with its retries, error texts and attempt label, and the session
// commands, against a scripted meter in the same process.
#include "LinkFakes.h"

#include "shell/MeterVersion.h"

#include <gtest/gtest.h>

namespace {

// Drives ExchangeWithRetries directly, using a close exchange as the simplest exchange that a
// reply either completes or fails.
class Exchange : public ::testing::Test {
protected:
    FakeMeter& meter() { return state_.Meter; }
    RecordingJob& job() { return state_.Job; }
    TCounterSeance& seance() { return state_.Seance; }

    // A close exchange: accepted on L = 0 and command 5.
    bool Close() {
        TExchange ex;
        ex.Command = 5;
        // Only a reply with no data and command 5 completes the exchange. Any other reply is
        // rejected and costs an attempt.
        ex.Accept = [](const TCounterSeance& s) {
            return s.ReplyLength() == 0 && s.ReplyCommand() == 5 ? TReplyVerdict::Accept : TReplyVerdict::Reject;
        };
        return seance().ExchangeWithRetries(ex);
    }

    LinkFixtureState state_;
};

TEST_F(Exchange, ResetAndCloseFramesAreByteExact) {
    // Both frames are 0x7E, address 0, command, CRC: 2 for resetting all sessions and 5 for the
    // close.
    seance().ResetAllSessions();
    meter().Responder = Script({RawFrame(5, {})});
    seance().CloseSeance();
    ASSERT_EQ(meter().Sent.size(), 2u);
    EXPECT_EQ(meter().Sent[0], (Bytes{0x7E, 0x00, 0x02, 0xBC}));
    EXPECT_EQ(meter().Sent[1], (Bytes{0x7E, 0x00, 0x05, 0x3F}));
}

TEST_F(Exchange, FaultsCostAttemptsUntilTheFifthSucceeds) {
    Bytes badCrc = RawFrame(5, {});
    // Flipping bits in the last byte spoils the frame's checksum.
    badCrc.back() ^= 0x55;
    Bytes noisy{0x00, 0x13, 0xFF};
    const Bytes good = RawFrame(5, {});
    noisy.insert(noisy.end(), good.begin(), good.end());
    job().SetStepText("Завершение сеанса связи");
    // error reply, bad checksum, silence, wrong reply, then noise before a good one.
    meter().Responder = Script({RawFrame(1, {5}), badCrc, {}, RawFrame(0, {}), noisy});
    EXPECT_TRUE(Close());
    EXPECT_EQ(meter().Sent.size(), 5u);
    // Attempts are counted from 0. Steps[0] is the bare step text and Steps[1] is the first
    // labelled attempt.
    EXPECT_EQ(job().Attempts, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(job().StepText(), "Завершение сеанса связи (Попытка 5)...");
    EXPECT_EQ(job().Steps[1], "Завершение сеанса связи (Попытка 1)...");
}

TEST_F(Exchange, ExhaustedExchangeSetsTheMeterErrorOrTimeout) {
    struct Case {
        const char* name;
        std::vector<Bytes> replies;
        std::string text;
    } cases[] = {
        {"five silences", {}, "Таймаут операции"},
        {"five access errors", std::vector<Bytes>(5, RawFrame(1, {5})), "Ошибка доступа"},
        {"unsupported area", std::vector<Bytes>(5, RawFrame(1, {1})),
         "Указанная область в данной модификации счетчика не поддерживается"},
        {"eeprom", std::vector<Bytes>(5, RawFrame(1, {2})), "Ошибка устройста чтения (EEPROM)"},
        {"parameter", std::vector<Bytes>(5, RawFrame(1, {3})), "Ошибка параметра"},
        {"crc", std::vector<Bytes>(5, RawFrame(1, {4})), "Ошибка CRC блока параметров"},
        {"code 0", std::vector<Bytes>(5, RawFrame(1, {0})), "Ошибка"},
        {"code 200", std::vector<Bytes>(5, RawFrame(1, {200})), "Ошибка"},
        {"error then silence", {RawFrame(1, {5})}, "Ошибка доступа"},
        {"error then a wrong reply", {RawFrame(1, {5}), RawFrame(1, {5}), RawFrame(1, {5}), RawFrame(1, {5}), RawFrame(7, {})},
         "Таймаут операции"},
        {"long error reply keeps the text", std::vector<Bytes>(5, RawFrame(1, {5, 5})), "прежний текст"},
    };
    for (const auto& c : cases) {
        meter().Sent.clear();
        meter().Responder = Script(c.replies);
        // Presetting the text shows whether an exhausted exchange replaces it. Only the last case
        // expects it untouched.
        seance().ErrorText = "прежний текст";
        EXPECT_FALSE(Close()) << c.name;
        // Script replies run out into silence, so every case costs all five attempts.
        EXPECT_EQ(meter().Sent.size(), 5u) << c.name;
        EXPECT_EQ(seance().ErrorText, c.text) << c.name;
    }
}

// A meter error on an attempt that is later followed by success is forgotten, so the next failing
// exchange reports a plain timeout.
TEST_F(Exchange, ErrorOfAnEarlierExchangeIsNotReportedAgain) {
    meter().Responder = Script({RawFrame(1, {5}), RawFrame(5, {})});
    EXPECT_TRUE(Close());
    meter().Responder = nullptr;
    EXPECT_FALSE(Close());
    EXPECT_EQ(seance().ErrorText, "Таймаут операции");
}

TEST_F(Exchange, CancelStopsWithoutTouchingTheErrorText) {
    seance().ErrorText = "до отмены";
    // The fake meter cancels the job instead of staying silent. The exchange stops after one send
    // and does not write ErrorText.
    meter().CancelOnSilence = true;
    EXPECT_FALSE(Close());
    EXPECT_EQ(meter().Sent.size(), 1u);
    EXPECT_EQ(seance().ErrorText, "до отмены");
    // Already cancelled: nothing is sent at all.
    EXPECT_FALSE(Close());
    EXPECT_EQ(meter().Sent.size(), 1u);
}

TEST_F(Exchange, NoiseAloneEndsInTimeout) {
    // A line that never stops babbling: the hunt gives up instead of spinning.
    meter().Responder = [](const Bytes&) { return Bytes(kMaxHuntBytes + 10, 0x55); };
    EXPECT_FALSE(Close());
    EXPECT_EQ(seance().ErrorText, "Таймаут операции");
}

TEST_F(Exchange, AttemptSuffixDoesNotPileUp) {
    job().SetStepText("Чтение");
    meter().Responder = [](const Bytes&) { return RawFrame(5, {}); };
    // A second successful exchange replaces the attempt suffix instead of appending another.
    EXPECT_TRUE(Close());
    EXPECT_TRUE(Close());
    EXPECT_EQ(job().StepText(), "Чтение (Попытка 1)...");
}

// --- session ------------------------------------------------------------------

Bytes OpenReply(std::uint8_t version, std::array<std::uint8_t, 4> key, std::size_t length = 8, std::uint8_t flags = 0) {
    // Open reply data: version, four key bytes, two zeros, then a flags byte at index 7. Resizing
    // cuts the reply short or pads it for length tests.
    Bytes d{version, key[0], key[1], key[2], key[3], 0, 0, flags};
    d.resize(length);
    return RawFrame(4, d);
}

TEST_F(Exchange, OpenSendsNumberAndIdentifierThenUsesTheKey) {
    seance().VersionID = 2;
    // ZNumber is 0x01020304 and goes out high byte first, followed by the four-byte InternalID (0
    // here).
    seance().ZNumber = 1u * 16777216u + 2u * 65536u + 3u * 256u + 4u;
    seance().InternalID = 0;
    seance().SessionKey = {9, 9, 9, 9};
    meter().Responder = Script({OpenReply(2, {0x11, 0x22, 0x33, 0x44}), RawFrame(5, {})});
    // A successful open advances the overall bar by two, from 0 to 2 of 3.
    job().SetOverall(0, 3);
    ASSERT_TRUE(seance().OpenSeance()) << seance().ErrorText;
    EXPECT_EQ(meter().Sent[0], RawFrame(3, {1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(seance().SessionKey, (std::array<std::uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(seance().VersionID, 2);
    EXPECT_EQ(job().Overall(), 2);
    EXPECT_NE(std::find(job().Steps.begin(), job().Steps.end(), "Установление сеанса связи (Попытка 1)..."),
              job().Steps.end());

    // Later requests are encoded with it.
    Bytes area(1025);
    // After the open, requests and replies are encoded with the key from the reply, so SentData
    // needs the same key to decode the read request.
    meter().Responder = Script({RawFrame(6, {0xAB}, {0x11, 0x22, 0x33, 0x44})});
    EXPECT_EQ(seance().ReadBlock(13, 300, area.data()), 1);
    EXPECT_EQ(SentData(meter().Sent.back(), {0x11, 0x22, 0x33, 0x44}), (Bytes{0x0D, 0x01, 0x2C}));
    EXPECT_EQ(area[0], 0xAB);
}

// A declared version 4 also accepts 6, and 5 accepts 7, but never the reverse. Version 2 accepts
// only 2. On a mismatch the session is not closed.
TEST_F(Exchange, OpenChecksTheVersion) {
    struct Case {
        int declared;
        int actual;
        bool ok;
    } cases[] = {{4, 4, true}, {4, 6, true}, {6, 4, false}, {5, 7, true}, {5, 5, true}, {7, 5, false},
                 {2, 2, true}, {2, 3, false}, {36, 36, true}};
    for (const auto& c : cases) {
        seance().VersionID = static_cast<std::uint8_t>(c.declared);
        meter().Sent.clear();
        meter().Responder = Script({OpenReply(static_cast<std::uint8_t>(c.actual), {1, 2, 3, 4})});
        EXPECT_EQ(seance().OpenSeance(), c.ok) << c.declared << "/" << c.actual;
        if (!c.ok) {
            EXPECT_EQ(seance().ErrorText, "Несовпадение заявленной и действительной версий! Текущая версия счетчика - " +
                                              std::to_string(c.actual));
            EXPECT_EQ(meter().Sent.size(), 1u) << "no close is sent";
        }
    }
}

// For versions 30 and 44, WholeValueMode is set when the reply has 8 bytes and bit 0x02 of the
// flags is clear (0xFD clears it), and cleared otherwise. For version 2 the reply leaves it
// unchanged.
TEST_F(Exchange, OpenSetsWholeValueModeOnlyForItsVersions) {
    struct Case {
        int version;
        std::size_t length;
        std::uint8_t flags;
        bool before;
        bool after;
    } cases[] = {
        {30, 8, 0x00, false, true},  {30, 8, 0x02, true, false}, {30, 7, 0x00, true, false},
        {44, 8, 0xFD, false, true},  {2, 8, 0x00, true, true},   {2, 8, 0x02, false, false},
    };
    for (const auto& c : cases) {
        seance().VersionID = static_cast<std::uint8_t>(c.version);
        seance().WholeValueMode = c.before;
        meter().Responder = Script({OpenReply(static_cast<std::uint8_t>(c.version), {1, 2, 3, 4}, c.length, c.flags)});
        ASSERT_TRUE(seance().OpenSeance()) << c.version;
        EXPECT_EQ(seance().WholeValueMode, c.after) << c.version << " len " << c.length << " flags " << int(c.flags);
    }
}

TEST_F(Exchange, ShortOpenReplyLeavesNoKey) {
    seance().VersionID = 2;
    seance().SessionKey = {7, 7, 7, 7};
    // An earlier frame left key-like bytes in the receive buffer.
    meter().Responder = Script({RawFrame(6, {2, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0})});
    Bytes area(1025);
    // This read leaves key-like bytes in the receive buffer. A later short open reply must not
    // pick them up as a key.
    EXPECT_EQ(seance().ReadBlock(1, 0, area.data()), 8);
    meter().Responder = Script({RawFrame(4, {2, 0x01})});
    EXPECT_FALSE(seance().OpenSeance());
    // A reply too short to hold a key leaves an all-zero key and the incomplete-reply text.
    EXPECT_EQ(seance().SessionKey, (std::array<std::uint8_t, 4>{}));
    EXPECT_EQ(seance().ErrorText, "Неполный ответ счетчика при открытии сеанса");
}

TEST_F(Exchange, OpenFailsWithTimeoutAndReturnsTrueWhenCancelledBefore) {
    seance().VersionID = 2;
    // With no replies, the open costs five attempts and ends in a timeout. Once the job is
    // cancelled, the open returns true without sending.
    EXPECT_FALSE(seance().OpenSeance());
    EXPECT_EQ(seance().ErrorText, "Таймаут операции");
    EXPECT_EQ(meter().Sent.size(), 5u);

    meter().Sent.clear();
    job().Cancel();
    EXPECT_TRUE(seance().OpenSeance());
    EXPECT_TRUE(meter().Sent.empty());
}

TEST_F(Exchange, ReplyToAnotherVersionPacksOnlyWhereItShould) {
    // A packed read reply is unpacked for version 2 and left alone for version 4.
    const std::array<std::uint8_t, 4> key{};
    for (int version : {2, 4}) {
        seance().VersionID = static_cast<std::uint8_t>(version);
        // Command 0x86 is read reply 6 with the packing bit set. Version 2 expands it to 20 bytes
        // starting 0x42, and version 4 takes the four bytes as they are.
        meter().Responder = Script({RawFrame(0x86, {0xFF, 0xFF, 20, 0x42}, key)});
        Bytes area(1025);
        const int n = seance().ReadBlock(5, 0, area.data());
        EXPECT_EQ(n, version == 2 ? 20 : 4) << version;
        EXPECT_EQ(area[0], version == 2 ? 0x42 : 0xFF) << version;
    }
}

TEST_F(Exchange, RequestsOfVersion4AreNeverPacked) {
    const Bytes data(20, 0x11);
    for (int version : {4, 2}) {
        seance().VersionID = static_cast<std::uint8_t>(version);
        meter().Sent.clear();
        meter().Responder = Script({RawFrame(0, {})});
        // Version 4 sends the write unpacked: command 9 and length 25 = 20 data + 5. Version 2
        // sets the packing bit (0x89) and sends a shorter frame.
        EXPECT_EQ(seance().WriteBlock(3, data.size(), data.data(), 0), 0);
        const Bytes& sent = meter().Sent.front();
        if (version == 4) {
            EXPECT_EQ(sent[2], 9);
            EXPECT_EQ(sent[1], 25);
        } else {
            EXPECT_EQ(sent[2], 0x89);
            EXPECT_LT(sent[1], 25);
        }
    }
}

}  // namespace

namespace {

// Two reads, of records 0 and 1, each answered by its record (data A0 and B1) in
// whatever order the line delivers them; the second read must get its own record.
TEST(StaleReplies, NeverAnswerTheNextRequest) {
    // Records a and b have the same length, so only the request they answer tells them apart. A
    // copy of a left on the line must not satisfy the read of record 1.
    const Bytes a = RawFrame(6, {0xA0, 0xA0}), b = RawFrame(6, {0xB1, 0xB1});
    Bytes ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    Bytes aa = a;
    aa.insert(aa.end(), a.begin(), a.end());
    Bytes noisyAA{0x13, 0x55, 0x02};  // noise, the late reply, noise, the retry's reply
    noisyAA.insert(noisyAA.end(), a.begin(), a.end());
    noisyAA.insert(noisyAA.end(), {0x00, 0xFF});
    noisyAA.insert(noisyAA.end(), a.begin(), a.end());
    struct Case {
        const char* name;
        std::vector<Bytes> replies;  // per request sent
        int sent;
        std::size_t minLength;
    } cases[] = {
        // The first request is lost; its late reply and the retry's both come.
        {"late reply of a lost attempt", {{}, aa, b}, 3, 0},
        {"a duplicate of the reply waits on the line", {aa, b}, 2, 0},
        {"noise around the late reply", {{}, noisyAA, b}, 3, 0},
        // A reply of another length answers some other request: it costs an attempt.
        {"a block of another length", {RawFrame(6, {0xA0, 0xA0, 0xA0}), a, b}, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixtureState s;
        s.Seance.VersionID = 4;
        s.Meter.Responder = Script(c.replies);
        std::array<std::uint8_t, kFrameBufferSize> buffer{};
        // When minLength is set, the minimum and maximum are both 2, so a 3-byte block is rejected
        // and retried. Otherwise any length up to kMaxFrameData is accepted.
        ASSERT_EQ(s.Seance.ReadBlock(2, 0, buffer.data(), c.minLength, c.minLength ? c.minLength : kMaxFrameData), 2);
        EXPECT_EQ(buffer[0], 0xA0);
        ASSERT_EQ(s.Seance.ReadBlock(2, 1, buffer.data(), c.minLength, c.minLength ? c.minLength : kMaxFrameData), 2);
        EXPECT_EQ(buffer[0], 0xB1);
        EXPECT_EQ(static_cast<int>(s.Meter.Sent.size()), c.sent);
    }
}

TEST(StaleReplies, AMeterSendingBlocksOfAnotherLengthSaysSo) {
    LinkFixtureState s;
    s.Seance.VersionID = 4;
    s.Meter.Responder = [](const Bytes&) { return RawFrame(6, {1, 2, 3}); };
    std::array<std::uint8_t, kFrameBufferSize> buffer{};
    // A meter that always sends a block of another length exhausts the attempts. The error text
    // names the area and the length received.
    EXPECT_EQ(s.Seance.ReadBlock(7, 0, buffer.data(), 10, 10), -1);
    EXPECT_EQ(s.Seance.ErrorText, "Неверная длина ответа счетчика при чтении области 7: 3 байт");
}

}  // namespace
