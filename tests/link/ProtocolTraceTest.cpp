// The byte log read back as a trace: a real log of a session with the simulated
// meter and injected faults, damaged logs, checksums and hidden passwords.
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "link/ProtocolTrace.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "support/MeterSim.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>

using namespace linktrace;

namespace {

std::string Kinds(const TTrace& t) {
    std::string s;
    for (const TTraceRow& r : t.Rows) {
        switch (r.Kind) {
            case TTraceKind::Request: s += 'S'; break;
            case TTraceKind::Reply: s += 'R'; break;
            case TTraceKind::Garbage: s += 'G'; break;
            case TTraceKind::BrokenFrame: s += 'B'; break;
            case TTraceKind::Note: s += 'N'; break;
            case TTraceKind::BadLine: s += 'X'; break;
        }
    }
    return s;
}

std::string Dump(const TTrace& t) {
    std::string s;
    for (const TTraceRow& r : t.Rows) {
        for (const std::string& c : TraceCells(r)) s += c + " | ";
        s += "\n";
    }
    return s;
}

// A session as the program logs it: reset, open (key 11 22 33 44), a read of area 13
// record 300, its reply, close.
const char* const kGoodLog =
    "Время 13.12.2026 01:44:02.100\r\n"
    "Send >>  7E 00 02 BC\r\n"
    "Время 13.12.2026 01:44:02.110\r\n"
    "Send >>  7E 08 03 00 BC 61 4E 00 00 00 00 EA\r\n"
    "Время 13.12.2026 01:44:02.180\r\n"
    "Получен байт 7E: \r\n"
    "Время 13.12.2026 01:44:02.190\r\n"
    "Recv <<  7E 08 04 02 11 22 33 44 00 00 02 84\r\n";

}  // namespace

// The checksum of every frame of a well-formed log holds, given the session key the
// open reply handed out; the fields of each command are decoded.
TEST(ProtocolTrace, DecodesFramesAndChecksChecksumsWithTheSessionKey) {
    // The read request and its reply travel XOR-ed with the key; their checksums are
    // computed here over the wire form, apart from the trace.
    const std::array<std::uint8_t, 4> key = {0x11, 0x22, 0x33, 0x44};
    auto wireCrc = [&](std::uint8_t len, std::uint8_t cmd, std::vector<std::uint8_t> data) {
        std::vector<std::uint8_t> w = {len, cmd};
        for (std::size_t i = 0; i < data.size(); ++i) w.push_back(data[i] ^ key[i % 4]);
        return FrameCrc(w.data(), w.size());
    };
    char line[128];
    std::string log = kGoodLog;
    std::snprintf(line, sizeof line, "Send >>  7E 03 06 0D 01 2C %02X\r\n", wireCrc(3, 6, {0x0D, 0x01, 0x2C}));
    log += line;
    std::snprintf(line, sizeof line, "Получен байт 7E: \r\nRecv <<  7E 03 06 01 02 03 %02X\r\n", wireCrc(3, 6, {1, 2, 3}));
    log += line;
    log += "Send >>  7E 00 05 3F\r\nRecv <<  7E 00 05 3F\r\n";

    const TTrace t = ParseComLog(log);
    ASSERT_EQ(Kinds(t), "SSRSRSR") << Dump(t);
    EXPECT_EQ(t.Frames, 7u);
    EXPECT_EQ(t.FaultRows, 0u) << Dump(t);
    for (const TTraceRow& r : t.Rows) EXPECT_EQ(r.Checksum, TTraceChecksum::Holds) << Dump(t);
    EXPECT_EQ(t.Rows[0].Name, "Сброс сеансов");
    EXPECT_EQ(t.Rows[1].Fields, "заводской номер 12345678, идентификатор 0");
    EXPECT_EQ(t.Rows[2].Fields, "версия 2, ключ 11 22 33 44, флаги 02");
    EXPECT_EQ(t.Rows[2].DelayMs, 80);
    EXPECT_EQ(t.Rows[2].AnswersRow, 1u);
    EXPECT_EQ(t.Rows[3].Fields, "область 13, запись 300");
    EXPECT_EQ(t.Rows[4].Name, "Данные области");
    EXPECT_EQ(t.Rows[4].RequestCommand, 6);
    EXPECT_EQ(t.Rows[4].Fields, "3 байт: 01 02 03");
    EXPECT_EQ(TraceCells(t.Rows[1]),
              (std::vector<std::string>{"4", "13.12.2026 01:44:02.110", "ПК → счетчик", "3", "Открытие сеанса", "8",
                                        "заводской номер 12345678, идентификатор 0", "да", "", ""}));

    // One byte changed in a logged frame: its checksum no longer holds.
    std::string bad = kGoodLog;
    bad.replace(bad.find("00 BC 61 4E"), 11, "00 BC 61 4F");
    const TTrace b = ParseComLog(bad);
    EXPECT_EQ(b.Rows[1].Checksum, TTraceChecksum::Fails);
    EXPECT_EQ(b.Rows[1].FaultText, "Контрольная сумма не сходится");
}

// Damaged logs: every line is accounted for, nothing is trusted for a length, and
// what cannot be read is pointed at instead of being dropped.
TEST(ProtocolTrace, DamagedLogs) {
    struct Case {
        const char* name;
        std::string log;
        std::string kinds;
        std::vector<unsigned> faults;  // per row
    };
    const std::string longLine(10000, 'A');
    const std::vector<Case> cases = {
        {"empty", "", "", {}},
        {"only line ends and blanks", "\r\n\n   \r\n", "", {}},
        {"unknown text", "Привет\r\n", "X", {kFaultBadLine}},
        {"length byte says more than the line has", "Send >>  7E 05 06 01 02\r\n", "X", {kFaultBadLine}},
        {"length byte says less than the line has", "Recv <<  7E 00 05 00 3F\r\n", "X", {kFaultBadLine}},
        {"odd hex", "Send >>  7E 00 0G 3F\r\n", "X", {kFaultBadLine}},
        {"three-digit byte", "Получен байт 17E: \r\n", "X", {kFaultBadLine}},
        {"no start byte", "Send >>  00 00 05 3F\r\n", "X", {kFaultBadLine}},
        {"hidden length", "Send >>  7E ** 05 3F\r\n", "X", {kFaultBadLine}},
        {"bad time", "Время 32.13.2026 25:00:00.000\r\nSend >>  7E 00 05 3F\r\n", "XS", {kFaultBadLine, kFaultLost}},
        {"line too long", longLine + "\nSend >>  7E 00 02 BC\n", "XS", {kFaultBadLine, 0}},
        {"no line end at the end", "Send >>  7E 00 05 3F\r\nRecv <<  7E 00 05 3F", "SR", {0, 0}},
        {"old Windows code page",
         std::string("Send >>  7E 00 05 3F\r\n\xCF\xEE\xEB\xF3\xF7\xE5\xED \xE1\xE0\xE9\xF2 7E: \r\nRecv <<  7E 00 05 3F\r\n"),
         "SR",
         {0, 0}},
        {"binary junk", std::string("\x00\xFF\x7E\x01\n", 5), "X", {kFaultBadLine}},
        {"garbage then a start byte never finished",
         "Send >>  7E 00 05 3F\r\nПолучен байт 0: \r\nПолучен байт A5: \r\nПолучен байт 7E: \r\nSend >>  7E 00 05 3F\r\n",
         "SGBS",
         {0, kFaultGarbage, kFaultBroken, kFaultLost}},
        {"reply with no request", "Recv <<  7E 00 05 3F\r\n", "R", {kFaultStray}},
        {"reply that does not fit", "Send >>  7E 00 05 3F\r\nRecv <<  7E 00 00 00\r\n", "SR", {0, kFaultWrongReply}},
        {"error reply", "Send >>  7E 00 05 3F\r\nRecv <<  7E 01 01 05 50\r\n", "SR", {0, kFaultError}},
        {"reset needs no reply", "Send >>  7E 00 02 BC\r\n", "S", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TTrace t = ParseComLog(c.log);
        EXPECT_EQ(Kinds(t), c.kinds) << Dump(t);
        ASSERT_EQ(t.Rows.size(), c.faults.size());
        for (std::size_t i = 0; i < c.faults.size(); ++i) {
            EXPECT_EQ(t.Rows[i].Faults, c.faults[i]) << i << "\n" << Dump(t);
            EXPECT_EQ(t.Rows[i].IsFault(), !t.Rows[i].FaultText.empty()) << i;
        }
    }
    // The error reply says which error.
    const TTrace e = ParseComLog("Send >>  7E 00 05 3F\r\nRecv <<  7E 01 01 05 50\r\n");
    EXPECT_EQ(e.Rows[1].FaultText, "Ошибка счетчика: Ошибка доступа");
    EXPECT_EQ(e.Rows[1].Fields, "код 5: Ошибка доступа");
}

// Logs damaged at random (bytes flipped, cut, doubled, lines lost): the decoder
// never trips and every row it makes holds together.
TEST(ProtocolTrace, RandomDamageKeepsTheRowsWhole) {
    const std::string base = std::string(kGoodLog) +
                             "Send >>  7E 03 06 0D 01 2C 00\r\nПолучен байт 5: \r\nПолучен байт 7E: \r\n"
                             "Recv <<  7E 03 86 FF 03 00 00\r\nОтброшен запоздавший ответ счетчика\r\n"
                             "Send >>  7E 07 09 12 00 00 ** ** 01 02 **\r\nОжидаем прихода ответа со счетчика 6000 мс\r\n";
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 1500; ++round) {
        std::string log = base;
        for (int k = 0, n = 1 + static_cast<int>(next() % 6); k < n && !log.empty(); ++k) {
            const std::size_t at = next() % log.size();
            switch (next() % 4) {
                case 0: log[at] = static_cast<char>(next() & 0xFF); break;
                case 1: log.erase(at, 1 + next() % 40); break;
                case 2: log.insert(at, log.substr(at, 1 + next() % 60)); break;
                case 3: log.insert(at, 1, "0123456789ABCDEF*\r\n >"[next() % 22]); break;
            }
        }
        const TTrace t = ParseComLog(log);
        const std::size_t lines = static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) + 1;
        for (std::size_t i = 0; i < t.Rows.size(); ++i) {
            const TTraceRow& r = t.Rows[i];
            ASSERT_EQ(r.IsFault(), !r.FaultText.empty()) << log;
            ASSERT_LE(r.Line, lines) << log;
            if (r.AnswersRow != SIZE_MAX) {
                ASSERT_LT(r.AnswersRow, i) << log;
                ASSERT_EQ(t.Rows[r.AnswersRow].Kind, TTraceKind::Request) << log;
            }
            ASSERT_EQ(TraceCells(r).size(), TraceColumns().size());
        }
    }
}

// The write password never shows, even in a log written before the program hid it,
// and neither do data the program logged hidden.
TEST(ProtocolTrace, PasswordBytesStayHidden) {
    const TTrace t = ParseComLog(std::string(kGoodLog) +
                                 "Send >>  7E 08 09 12 00 01 AB CD 05 06 07 00\r\n"
                                 "Send >>  7E 07 09 12 00 00 ** ** ** ** **\r\n");
    ASSERT_EQ(Kinds(t), "SSRSS") << Dump(t);
    const TTraceRow& old = t.Rows[3];
    EXPECT_EQ(old.Fields, "область 18, запись 1, пароль **, данные 3 байт: 05 06 07");
    for (const std::string& cell : TraceCells(old)) {
        EXPECT_EQ(cell.find("AB"), std::string::npos) << cell;
        EXPECT_EQ(cell.find("CD"), std::string::npos) << cell;
    }
    const TTraceRow& hidden = t.Rows[4];
    EXPECT_EQ(hidden.Fields, "область 18, запись 0, пароль **, данные 2 байт: ** **");
    EXPECT_EQ(hidden.Checksum, TTraceChecksum::Hidden);
}

// A log far larger than what is read whole is read from its end, from a line start.
TEST(ProtocolTrace, AHugeLogIsReadFromItsEnd) {
    TempHome home;
    const std::string path = home.File("logCOM.txt");
    {
        std::ofstream f(path, std::ios::binary);
        const std::string filler = "Send >>  7E 00 05 3F\r\nRecv <<  7E 00 05 3F\r\n";
        for (std::uint64_t written = 0; written <= 1000000; written += filler.size()) f << filler;
    }
    std::string error;
    const auto t = ReadComLog(path, error, 100000);
    ASSERT_TRUE(t) << error;
    EXPECT_GT(t->SkippedBytes, 0u);
    ASSERT_FALSE(t->Rows.empty());
    EXPECT_EQ(t->Rows[0].Kind, TTraceKind::Note);
    // Reading starts at a whole line: no line of the rest is damaged.
    std::size_t bad = 0;
    for (const TTraceRow& r : t->Rows) bad += r.Kind == TTraceKind::BadLine;
    EXPECT_EQ(bad, 0u);

    EXPECT_FALSE(ReadComLog(home.File("missing.txt"), error));
    EXPECT_NE(error.find("Не удалось открыть журнал обмена"), std::string::npos) << error;
    EXPECT_FALSE(ReadComLog(home.Dir(), error));
}

namespace {

class TraceOfASession : public ::testing::Test {
protected:
    TraceOfASession() : config_(home_.File("Olmar32.ini")) {
        const char* old = std::getenv("OLMAR_HOME");
        if (old) oldHome_ = old;
        setenv("OLMAR_HOME", home_.Dir().c_str(), 1);
        config_.Delay = kDelayMs;
        config_.Logging = true;
        Configuration = &config_;
    }
    ~TraceOfASession() override {
        Configuration = nullptr;
        if (oldHome_.empty()) unsetenv("OLMAR_HOME");
        else setenv("OLMAR_HOME", oldHome_.c_str(), 1);
    }

    // Generous, so that a loaded machine does not turn a prompt reply into a lost one.
    static constexpr int kDelayMs = 800;
    TempHome home_;
    std::string oldHome_;
    TConfiguration config_;
};

}  // namespace

// A session with the simulated meter whose line has every kind of fault: the trace
// decodes every frame of the log the program wrote and points at each fault.
TEST_F(TraceOfASession, PointsAtEveryFaultOfARealSession) {
    // Replies of the meter, numbered: 1 open, 2 read 30 (noise before it), 3 read 31
    // (lost), 4 its retry, 5 read 32 (late), 6 the retry's reply, 7 read 33 (bad
    // checksum), 8 its retry, 9 read 34 (error 3), 10 its retry, 11 close.
    MeterSim sim({"--version", "2", "--area", "30:12", "--area", "31:12", "--area", "32:12", "--area", "33:12",
                  "--area", "34:12", "--fault", "noise=4@2", "--fault", "lost@3", "--fault",
                  "delay=" + std::to_string(kDelayMs + 500) + "@5", "--fault", "badcrc@7", "--fault", "error=3@9"});
    TComPort port(sim.Port(), 1024, 1024);
    ASSERT_TRUE(port.Opened) << port.ErrorText;
    ASSERT_FALSE(port.Configure(115200, 8, TComPort::Parity::None, TComPort::StopBits::One));
    TCounterSeance s(1, "Тест", 12345678);
    s.Port = &port;
    s.VersionID = 2;
    s.ResetAllSessions();
    ASSERT_TRUE(s.OpenSeance()) << s.ErrorText;
    std::array<std::uint8_t, kFrameBufferSize> block{};
    for (int area = 30; area <= 34; ++area) ASSERT_EQ(s.ReadBlock(area, 0, block.data()), 12) << area << s.ErrorText;
    s.CloseSeance();

    std::string error;
    const auto t = ReadComLog(home_.File("logCOM.txt"), error);
    ASSERT_TRUE(t) << error;
    SCOPED_TRACE(Dump(*t));
    // reset, open + reply, read 30: garbage + reply, read 31: lost + retry + reply,
    // read 32 + retry + late reply + dropped reply, read 33: broken + retry + reply,
    // read 34: error reply + retry + reply, close + reply.
    EXPECT_EQ(Kinds(*t), "SSRSGRSSRSSRRSBSRSRSRSR");
    EXPECT_EQ(t->Frames, 21u);
    std::vector<std::pair<std::size_t, unsigned>> faults;
    for (std::size_t i = 0; i < t->Rows.size(); ++i) {
        const TTraceRow& r = t->Rows[i];
        if (r.Faults) faults.emplace_back(i, r.Faults);
        if (r.Kind == TTraceKind::Request || r.Kind == TTraceKind::Reply) {
            EXPECT_FALSE(r.Time.empty()) << i;
            EXPECT_EQ(r.Checksum, TTraceChecksum::Holds) << i;
            EXPECT_EQ(r.Name.rfind("Команда", 0), std::string::npos) << i;
        }
    }
    const std::vector<std::pair<std::size_t, unsigned>> expected = {
        {4, kFaultGarbage}, {6, kFaultLost}, {11, kFaultLate}, {12, kFaultDropped},
        {14, kFaultBroken}, {18, kFaultError},
    };
    EXPECT_EQ(faults, expected);
    EXPECT_EQ(t->Rows[4].RequestCommand, 6);
    EXPECT_EQ(t->Rows[4].Length, 4);
    EXPECT_EQ(t->Rows[3].Fields, "область 30, запись 0");
    // The late reply answers the first attempt and took longer than the time-out.
    EXPECT_EQ(t->Rows[11].AnswersRow, 9u);
    EXPECT_GE(t->Rows[11].DelayMs, kDelayMs);
    EXPECT_EQ(t->Rows[18].FaultText, "Ошибка счетчика: Ошибка параметра");
    EXPECT_EQ(TraceSummary(*t),
              "Кадров: 21, замечаний: 6 (мусор: 1, кадр не принят: 1, нет ответа: 1, ответ запоздал: 1, "
              "отброшен: 1, ошибка счетчика: 1)");
}

// The log keeps its lines as before, each with the time it was written; a run of
// bytes skipped while hunting shares one time.
TEST_F(TraceOfASession, TheLogGivesEachLineItsTime) {
    TCounterSeance s;
    s.WriteComLog("Send >>  7E 00 05 3F");
    s.WriteComLog("Получен байт 0: ");
    s.WriteComLog("Получен байт 7E: ");
    s.WriteComLog("Recv <<  7E 00 05 3F");
    const std::string log = home_.Read("logCOM.txt");
    const std::regex form(
        "Время \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\r\nSend >>  7E 00 05 3F\r\n"
        "Время [^\r]*\r\nПолучен байт 0: \r\nПолучен байт 7E: \r\n"
        "Время [^\r]*\r\nRecv <<  7E 00 05 3F\r\n");
    EXPECT_TRUE(std::regex_match(log, form)) << log;
}
