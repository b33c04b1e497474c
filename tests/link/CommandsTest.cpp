// Single commands and the area transfer: the bytes they send, what they accept.
#include "LinkFakes.h"

#include <gtest/gtest.h>

namespace {

// Every test gets a fresh LinkFixtureState that holds the fake meter, the recording job and the
// seance, so scripts, sent frames and error text never carry over between tests.
class Commands : public ::testing::Test {
protected:
    // By default every request is answered with an empty frame of command 0. The single commands
    // below accept that reply, so they succeed unless a test installs another responder.
    Commands() { meter().Responder = [](const Bytes&) { return RawFrame(0, {}); }; }
    FakeMeter& meter() { return state_.Meter; }
    RecordingJob& job() { return state_.Job; }
    TCounterSeance& seance() { return state_.Seance; }
    // Decodes the data of the most recent frame sent. It needs at least one frame in Sent, because
    // back() on an empty vector is undefined.
    Bytes LastData() const { return SentData(state_.Meter.Sent.back()); }

    LinkFixtureState state_;
};

TEST_F(Commands, ClockRecordsInTheirThreeLayouts) {
    // Sunday 5 March 2023, 14:07:09.
    const TMeterDateTime dt{2023, 3, 5, 14, 7, 9, 6};
    // The expected record for each version. Versions 36 and 2 differ only in the order of the
    // bytes at positions 3 and 4, which shows that a layout is chosen per version and not per
    // family.
    struct Case {
        int version;
        Bytes record;
    } cases[] = {
        {30, {0x09, 0x07, 0x0E, 0x06, 0x05, 0x03, 0x17, 0x14}},
        {36, {0x06, 0x05, 0x03, 0xE7, 0x07, 0x0E, 0x07, 0x09}},
        {2, {0x06, 0x05, 0x03, 0x07, 0xE7, 0x0E, 0x07, 0x09}},
    };
    for (const auto& c : cases) {
        seance().VersionID = static_cast<std::uint8_t>(c.version);
        ASSERT_TRUE(seance().WriteDateTime(dt)) << c.version;
        // Byte 2 of a request frame is its command code (the responders here switch on it).
        // Writing the clock is command 8 in every layout.
        EXPECT_EQ(meter().Sent.back()[2], 8);
        EXPECT_EQ(LastData(), c.record) << c.version;
        // Decoding the same record in the same version's layout must give back the original time
        // and weekday, so writer and reader agree.
        const TMeterDateTime back = DecodeDateTime(c.version, c.record.data());
        EXPECT_EQ(FormatMeterDateTime(back), "05.03.2023 14:07:09") << c.version;
        EXPECT_EQ(back.Weekday, 6);
    }
}

TEST_F(Commands, ReadClockJobFormatsTheMeterTime) {
    seance().VersionID = 30;
    // Dispatches on the command. 3 gets an open reply (command 4) whose first data byte 30 matches
    // VersionID. 7 gets the clock record. 5 gets the close reply. Anything else gets silence,
    // which would make the job fail.
    meter().Responder = [](const Bytes& request) {
        switch (request[2]) {
            case 3: return RawFrame(4, {30, 0, 0, 0, 0, 0, 0, 2});
            case 7: return RawFrame(7, {0x09, 0x07, 0x0E, 0x06, 0x05, 0x03, 0x17, 0x14});
            case 5: return RawFrame(5, {});
            default: return Bytes{};
        }
    };
    ASSERT_TRUE(seance().ReadClockJob(job()).Succeeded());
    EXPECT_EQ(seance().MeterDateTimeText, "05.03.2023 14:07:09");
    // The job advances the overall bar at most once for this read.
    EXPECT_EQ(job().OverallMax(), 1);
}

// The currency code is sent as exactly three bytes: "EU" is padded with a zero, "RUBLES" is cut to
// "RUB", and Cyrillic text is converted to one byte per letter.
TEST_F(Commands, CurrencyPrecisionControlOptoChannels) {
    seance().CurrencyCode = "EU";
    ASSERT_TRUE(seance().SetCurrency());
    EXPECT_EQ(meter().Sent.back()[2], 18);
    EXPECT_EQ(LastData(), (Bytes{0x45, 0x55, 0x00}));
    seance().CurrencyCode = "RUBLES";
    ASSERT_TRUE(seance().SetCurrency());
    EXPECT_EQ(LastData(), (Bytes{'R', 'U', 'B'}));
    seance().CurrencyCode = "руб";
    ASSERT_TRUE(seance().SetCurrency());
    EXPECT_EQ(LastData(), (Bytes{0xF0, 0xF3, 0xE1}));  // single-byte Cyrillic

    seance().PrecisionCode = kPrecisionHundredthKopecks;
    ASSERT_TRUE(seance().SetPrecision());
    EXPECT_EQ(meter().Sent.back()[2], 17);
    EXPECT_EQ(LastData(), (Bytes{0x53}));

    // Control codes go out as command 14. The step text gets the attempt label even when the first
    // attempt succeeds.
    ASSERT_TRUE(seance().SendControl(TControlCode::ContactorRelease));
    EXPECT_EQ(meter().Sent.back()[2], 14);
    EXPECT_EQ(LastData(), (Bytes{0x46}));
    EXPECT_EQ(job().Steps.back(), "Освобождение контактора (Попытка 1)...");

    // SetOptoPort is inverted on the wire: true sends 0 and false sends 1. Both are command 16.
    ASSERT_TRUE(seance().SetOptoPort(true));
    EXPECT_EQ(LastData(), (Bytes{0x00}));
    ASSERT_TRUE(seance().SetOptoPort(false));
    EXPECT_EQ(LastData(), (Bytes{0x01}));
    EXPECT_EQ(meter().Sent.back()[2], 16);

    // Mode 0 with channels 1 and 3 on is sent as command 127 with flag byte 0x57, the same value
    // the ChannelFlags table gives for it.
    seance().ChannelSettings = {0, {true, false, true, false}};
    ASSERT_TRUE(seance().ManageChannels());
    EXPECT_EQ(meter().Sent.back()[2], 127);
    EXPECT_EQ(LastData(), (Bytes{0x57}));
}

// In this table, mode 0 sets one high-nibble bit per enabled channel on top of 0x07 (none 0x07,
// all 0xF7). Modes 1 to 4 look only at channel Mode−1, giving 0x08 plus Mode−1 when it is on and
// Mode−1 when it is off. Mode 9 gives 0.
TEST(ChannelFlags, Table) {
    struct Case {
        TChannelSettings s;
        std::uint8_t flags;
    } cases[] = {
        {{0, {false, false, false, false}}, 0x07}, {{0, {true, true, true, true}}, 0xF7},
        {{1, {false, true, true, true}}, 0x00},    {{1, {true, false, false, false}}, 0x08},
        {{2, {false, true, false, false}}, 0x09},  {{3, {false, false, true, false}}, 0x0A},
        {{4, {false, false, false, true}}, 0x0B},  {{4, {true, true, true, false}}, 0x03},
        {{9, {true, true, true, true}}, 0x00},
    };
    // The mode is streamed as an int so that a failing case shows which mode it was rather than a
    // raw byte.
    for (const auto& c : cases) EXPECT_EQ(ChannelFlags(c.s), c.flags) << int(c.s.Mode);
}

TEST_F(Commands, FailedCommandReportsAndCancelledCommandIsQuiet) {
    // A null responder means silence, so all attempts time out and ErrorText gets the timeout
    // text. CommandFailureText only adds its prefix.
    meter().Responder = nullptr;
    EXPECT_FALSE(seance().SendControl(TControlCode::ContactorOff));
    EXPECT_EQ(seance().ErrorText, "Таймаут операции");
    EXPECT_EQ(CommandFailureText(seance().ErrorText), "Произошла ошибка : Таймаут операции");
    // Clearing Sent lets the emptiness check below see only what happens after the cancel.
    meter().Sent.clear();
    job().Cancel();
    // Once the job is cancelled, SendControl reports success and sends nothing. A cancelled
    // command produces no error.
    EXPECT_TRUE(seance().SendControl(TControlCode::ContactorOff));
    EXPECT_TRUE(meter().Sent.empty());
}

TEST_F(Commands, FactoryNumberNeedsNoSessionAndTriesOnce) {
    // The session key is set but must not be used: the responder answers only the exact unencoded
    // frame 0x7E, 0, 11 followed by its CRC, and gives silence to anything else.
    seance().SessionKey = {5, 6, 7, 8};
    meter().Responder = [](const Bytes& request) {
        return request == Bytes{0x7E, 0, 11, FrameCrc(Bytes{0, 11})} ? RawFrame(11, {0x00, 0x12, 0xD6, 0x87}) : Bytes{};
    };
    ASSERT_TRUE(seance().FactoryNumberJob(job()).Succeeded());
    // The four reply bytes are read high byte first: 0x0012D687 = 1234567.
    EXPECT_EQ(seance().ZNumber, 1234567u);
    // The factory number read purges the port twice and records no attempt labels. On failure it
    // sends only once instead of retrying.
    EXPECT_EQ(meter().Purges, 2);
    EXPECT_EQ(job().Overall(), 1);
    EXPECT_EQ(job().Steps.front(), "Получение заводского номера (около 6 сек.)...");
    EXPECT_TRUE(job().Attempts.empty());

    meter().Sent.clear();
    meter().Responder = nullptr;
    EXPECT_TRUE(seance().FactoryNumberJob(job()).Failed());
    EXPECT_EQ(meter().Sent.size(), 1u);
    EXPECT_EQ(seance().ErrorText, "Таймаут операции");
}

// The command job skeleton calls PrepareCommandJob once, then opens (3), sends the job's commands
// (14 then 8) and closes (5).
TEST_F(Commands, CommandJobSkeleton) {
    seance().VersionID = 30;
    int prepared = 0;
    seance().PrepareCommandJob = [&prepared] { ++prepared; return true; };
    std::vector<int> commands;
    meter().Responder = [&commands](const Bytes& request) {
        // The high bit is masked off because packed requests set it on the command byte, and the
        // sequence should not depend on packing.
        commands.push_back(request[2] & 0x7F);
        switch (request[2] & 0x7F) {
            case 3: return RawFrame(4, {30, 0, 0, 0, 0, 0, 0, 0});
            case 5: return RawFrame(5, {});
            default: return RawFrame(0, {});
        }
    };
    ASSERT_TRUE(seance().CardSupportJob(job()).Succeeded());
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(commands, (std::vector<int>{3, 14, 8, 5}));
    EXPECT_EQ(job().OverallMax(), 3);

    // A failing command closes the session it opened (this meter refuses the close as
    // well); the reason the user reads stays the command's.
    commands.clear();
    meter().Responder = [&commands](const Bytes& request) {
        commands.push_back(request[2] & 0x7F);
        // Every command except open is refused with error code 3, so each of 14 and 5 is tried
        // five times, giving the sequence below.
        return (request[2] & 0x7F) == 3 ? RawFrame(4, {30, 0, 0, 0, 0, 0, 0, 0}) : RawFrame(1, {3});
    };
    EXPECT_TRUE(seance().ControlJob(job(), TControlCode::Channel1On).Failed());
    EXPECT_EQ(commands, (std::vector<int>{3, 14, 14, 14, 14, 14, 5, 5, 5, 5, 5}));
    EXPECT_EQ(seance().ErrorText, "Ошибка параметра");
}

// Decimal text is reduced to its low 16 bits (70000 → 4464). Empty text or text with a non-digit
// gives 0.
TEST(Passwords, TextOfTheEditKeepsItsLow16Bits) {
    EXPECT_EQ(PasswordFromText("0"), 0);
    EXPECT_EQ(PasswordFromText("1234"), 1234);
    EXPECT_EQ(PasswordFromText("65536"), 0);
    EXPECT_EQ(PasswordFromText("70000"), 70000 - 65536);
    EXPECT_EQ(PasswordFromText("999999999"), 999999999 % 65536);
    EXPECT_EQ(PasswordFromText(""), 0);
    EXPECT_EQ(PasswordFromText("12a"), 0);
}

// --- area transfer ---------------------------------------------------------------

TEST_F(Commands, ReadRequestAndAreaTwoBelow) {
    // The read request carries the area and then the record, high byte first: 300 = 0x012C.
    // ReadBlock returns the data length, here 3.
    Bytes area(1025);
    meter().Responder = Script({RawFrame(6, {1, 2, 3})});
    EXPECT_EQ(seance().ReadBlock(13, 300, area.data()), 3);
    EXPECT_EQ(LastData(), (Bytes{0x0D, 0x01, 0x2C}));
    EXPECT_EQ(Bytes(area.begin(), area.begin() + 3), (Bytes{1, 2, 3}));

    // 16 is not supported: the same call asks for 14, once, and the bar stays.
    meter().Sent.clear();
    job().Attempts.clear();
    // Area 16 is refused with code 1 and asked again as 14. The 14 request is refused once more
    // and then answered, so ReadBlock returns 1.
    meter().Responder = Script({RawFrame(1, {1}), RawFrame(1, {1}), RawFrame(6, {9})});
    EXPECT_EQ(seance().ReadBlock(16, 2, area.data()), 1);
    ASSERT_EQ(meter().Sent.size(), 3u);
    EXPECT_EQ(SentData(meter().Sent[0]), (Bytes{16, 0, 2}));
    EXPECT_EQ(SentData(meter().Sent[1]), (Bytes{14, 0, 2}));
    EXPECT_EQ(SentData(meter().Sent[2]), (Bytes{14, 0, 2}));
    // The switch to area 14 does not add an attempt label, so only the first attempt's 0 is
    // recorded.
    EXPECT_EQ(job().Attempts, (std::vector<int>{0}));

    // Areas 0 and 1 have nothing two below: the error simply costs attempts.
    for (int low : {0, 1}) {
        // For areas 0 and 1 every one of the five attempts asks for the same area, and the
        // exchange ends with the unsupported-area text.
        meter().Sent.clear();
        meter().Responder = [](const Bytes&) { return RawFrame(1, {1}); };
        EXPECT_EQ(seance().ReadBlock(low, 0, area.data()), -1);
        ASSERT_EQ(meter().Sent.size(), 5u);
        for (const auto& f : meter().Sent) EXPECT_EQ(SentData(f)[0], low);
        EXPECT_EQ(seance().ErrorText, "Указанная область в данной модификации счетчика не поддерживается");
    }
}

// The request is area, record 0x0102 (high byte first), password, then data. Versions 37 and 49
// send the password low byte first and the others high byte first.
TEST_F(Commands, WritePasswordWordOrderFollowsTheVersion) {
    seance().WritePassword = PasswordBytes(0x1234);
    const Bytes data{0xAA, 0xBB};
    for (int version : {2, 37, 16, 49}) {
        seance().VersionID = static_cast<std::uint8_t>(version);
        // WriteBlock returns 0 on success and −1 on failure.
        ASSERT_EQ(seance().WriteBlock(7, data.size(), data.data(), 0x0102), 0);
        const bool lowFirst = version == 37 || version == 49;
        const Bytes expected = lowFirst ? Bytes{7, 1, 2, 0x34, 0x12, 0xAA, 0xBB} : Bytes{7, 1, 2, 0x12, 0x34, 0xAA, 0xBB};
        EXPECT_EQ(LastData(), expected) << version;
    }
}

TEST_F(Commands, PasswordChangeModeSendsOldOnceThenNew) {
    seance().WritePassword = PasswordBytes(0x0102);
    seance().NewWritePassword = PasswordBytes(0x0A0B);
    seance().PasswordChangeMode = true;
    seance().PasswordUseCount = 0;
    seance().VersionID = 30;
    job().SetStepText("Запись");
    const Bytes data{0x55};
    // The first write using the old password gets silence. Its retry switches to the new password
    // and is accepted, and later writes start with the new one.
    meter().Responder = Script({{}, RawFrame(0, {}), RawFrame(0, {})});
    ASSERT_EQ(seance().WriteBlock(3, 1, data.data(), 0), 0);
    ASSERT_EQ(seance().WriteBlock(4, 1, data.data(), 0), 0);
    ASSERT_EQ(meter().Sent.size(), 3u);
    EXPECT_EQ(SentData(meter().Sent[0]), (Bytes{3, 0, 0, 0x01, 0x02, 0x55}));
    EXPECT_EQ(SentData(meter().Sent[1]), (Bytes{3, 0, 0, 0x0A, 0x0B, 0x55}));
    EXPECT_EQ(SentData(meter().Sent[2]), (Bytes{4, 0, 0, 0x0A, 0x0B, 0x55}));

    // Two attempts at most, numbered 1 and 2.
    meter().Sent.clear();
    job().Steps.clear();
    meter().Responder = nullptr;
    // With no replies, a write in this mode stops after two attempts, labelled 1 and 2.
    EXPECT_EQ(seance().WriteBlock(5, 1, data.data(), 0), -1);
    EXPECT_EQ(meter().Sent.size(), 2u);
    EXPECT_EQ(job().Steps, (std::vector<std::string>{"Запись (Попытка 1)...", "Запись (Попытка 2)..."}));
}

TEST_F(Commands, WriteBlockRefusesMoreThan250Bytes) {
    // 251 data bytes are refused before anything is sent. 250 bytes give length 255 = 250 data +
    // area + 2 record bytes + 2 password bytes.
    const Bytes big(251, 1);
    seance().VersionID = 4;  // sent unpacked, so the length byte shows the whole request
    seance().ErrorText.clear();
    EXPECT_EQ(seance().WriteBlock(3, big.size(), big.data(), 0), -1);
    EXPECT_TRUE(meter().Sent.empty());
    EXPECT_FALSE(seance().ErrorText.empty());
    EXPECT_EQ(seance().WriteBlock(3, 250, big.data(), 0), 0);
    EXPECT_EQ(meter().Sent.back()[1], 255);
}

TEST_F(Commands, WrongPasswordEndsInAccessError) {
    // Error code 5 on every attempt exhausts the retries and leaves the access error text.
    meter().Responder = [](const Bytes&) { return RawFrame(1, {5}); };
    const Bytes data{1};
    EXPECT_EQ(seance().WriteBlock(3, 1, data.data(), 0), -1);
    EXPECT_EQ(seance().ErrorText, "Ошибка доступа");
}

}  // namespace
