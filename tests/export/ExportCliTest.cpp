// olmar-cli protocol and export commands end to end in a temporary program home.
#include "ExportTestSupport.h"

#include "support/OlmarCli.h"

#include "db/DbDateTime.h"
#include "export/Protocol.h"
#include "shell/Globals.h"

#include <fstream>
#include <sstream>

namespace {
using namespace exporttest;

using Result = ChildProcess::Result;

// Reads the whole file in binary mode so the \r\n line ends of the Vetrel export survive for the
// byte-exact comparison below.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A temporary program home that the CLI runs against: it holds the templates, registers meters
// through the admin command and writes stored values straight into the database file.
class Home {
public:
    Home() {
        // Templates ship beside the program; this home stands in for that folder.
        std::filesystem::create_directories(home.File(kTemplatesFolderName));
        // Copies each shipped template into the fresh folder; copy_file without options throws if
        // a target exists, which the new folder rules out.
        for (const auto& e : std::filesystem::directory_iterator(std::string(OLMAR_SOURCE_DIR) + "/templates"))
            std::filesystem::copy_file(e.path(), home.Path() / kTemplatesFolderName / e.path().filename());
    }
    // Each run builds a new OlmarCli on the same home, so state carries between runs only through
    // the files in it.
    Result Run(const std::vector<std::string>& args) const { return OlmarCli(home).Admin(args); }
    // Registers a meter of `version` under `id` and returns it.
    void AddMeter(int id, int version, const std::string& z) const {
        // An empty revision means the version is unknown; an ASSERT in this void helper returns
        // only from the helper, so the calling test carries on.
        const std::string rev = OlmarCli(home).Revision(version);
        ASSERT_FALSE(rev.empty()) << version;
        const Result r = Run({"meter", "add", "--name", "Счетчик " + std::to_string(id), "--revision", rev,
                              "--znumber", z, "--id", std::to_string(id)});
        ASSERT_EQ(r.Status, 0) << r.Err;
    }
    // Writes one stored value into the meter's own value table, bypassing the CLI; each call opens
    // its own connection to the database file.
    void Put(int counter, int param, int index, const std::string& day, const TBlob& data) const {
        TDatabase db(DatabaseFilePath(home.Dir() + kDatabaseFolderName));
        db.Prepare("INSERT OR REPLACE INTO " + ValueTableName(counter) +
                   " (ParamID, ParamIndex, ChangeDateTime, DataValue) VALUES (:P, :I, :D, :V)")
            .BindInt(":P", param)
            .BindInt(":I", index)
            .BindText(":D", day)
            .BindBlob(":V", data)
            .Execute();
    }
    TempHome home;
};

// Joins exit status, stdout and stderr so a failed expectation shows all three.
std::string Show(const Result& r) { return "status " + std::to_string(r.Status) + "\n" + r.Out + "\n" + r.Err; }

TEST(ExportCli, ProtocolNumbersFilesAndRefusals) {
    Home h;
    h.AddMeter(40, 23, "1234");
    h.AddMeter(41, 36, "77");
    h.Put(40, 606, 0, "2026-03-10", IntBlob(1500000));
    h.Put(40, 606, 1, "2026-03-10", IntBlob(250000));
    h.Put(40, 606, 2, "2026-03-10", IntBlob(0));

    Result r = h.Run({"protocol", "--meter", "40", "--number-from", "42"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    // The file name pads both the protocol number and the z number to five digits: 42 gives 00042
    // and "1234" gives 01234.
    const std::string path = h.home.File(std::string(kProtocolsFolderName) + "/00042_01234.xlsx");
    EXPECT_EQ(r.Out, path + "\n");
    const TWorkbook book = TWorkbook::Open(path);
    EXPECT_EQ(Text(book.Cell(1, 7, 1)), "ПРОТОКОЛ № 42");
    EXPECT_EQ(Text(book.Cell(1, 47, 3)), "0001750.0");
    EXPECT_EQ(Text(book.Cell(1, 60, 3)), "Неизвестный");  // the built-in administrator

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text;
    };
    // Status 2 marks refused arguments and 1 a failure at run time; the first case repeats number
    // 42 while its file exists and is refused until --yes is given.
    const std::vector<Case> cases = {
        {{"protocol", "--meter", "40", "--number-from", "42"}, 2, "--yes"},  // the file is there
        {{"protocol", "--meter", "41"}, 1, kNoProtocolText},
        {{"protocol", "--meter", "40", "--number-from", "0"}, 2, "Неверный номер протокола"},
        {{"protocol", "--meter", "40", "лишний"}, 2, "Лишний параметр"},
        {{"protocol", "--meter", "99"}, 1, "не найден"},
        {{"protocol", "--meter", "40", "--session", "--number-from", "50"}, 1, "порт"},
    };
    for (const auto& c : cases) {
        r = h.Run(c.args);
        EXPECT_EQ(r.Status, c.status) << Show(r);
        EXPECT_NE(r.Err.find(c.text), std::string::npos) << Show(r);
    }
    // Meter 41 took 43 without a protocol; the refused runs took 42 again only.
    r = h.Run({"protocol", "--meter", "40"});
    EXPECT_EQ(r.Status, 0) << Show(r);
    // Numbering goes on from the highest number taken, so this run gets 44 without --number-from.
    EXPECT_NE(r.Out.find("00044_01234.xlsx"), std::string::npos) << Show(r);
    // With --yes the existing file for 42 is written over and the same path printed.
    r = h.Run({"protocol", "--meter", "40", "--number-from", "42", "--yes"});
    EXPECT_EQ(r.Status, 0) << Show(r);
    EXPECT_EQ(r.Out, path + "\n");
    ExpectOfficeOpens(path);
}

// The Vetrel file is named after the z number in the home folder, with tab-separated fields, comma
// decimals and CRLF line ends.
TEST(ExportCli, VetrelAndGridCommands) {
    Home h;
    h.AddMeter(2, 2, "5150");
    h.Put(2, 350, 0, "2026-03-10", FloatBlob(1000));
    // A date parameter is stored as the float sum of EncodeDate and EncodeTime and appears as
    // "02.03.2026 12:00:00" in the second line.
    h.Put(2, 529, 0, "2026-03-10", FloatBlob(EncodeDate(2026, 3, 2) + EncodeTime(12, 0, 0)));
    h.Put(2, 530, 0, "2026-03-10", FloatBlob(500));
    Result r = h.Run({"export", "vetrel", "--meter", "2", "--from", "01.03.2026", "--to", "02.03.2026", "--tariffs",
                      "1", "--ratio", "3"});
    ASSERT_EQ(r.Status, 0) << Show(r);
    EXPECT_EQ(r.Out, h.home.File("5150.txt") + "\n");
    EXPECT_EQ(Slurp(h.home.File("5150.txt")),
              "2\t1\t3,000\t-1\t-1\t-1\t-1\t-1\t10.03.2026\t\r\n"
              "0\t0\t0,500\t-1\t-1\t-1\t-1\t-1\t02.03.2026 12:00:00\t\r\n");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text;
    };
    // These files already exist, so the grid export to "есть.xlsx" is refused and its message must
    // name "_есть.xlsx".
    h.home.Write("есть.xlsx", "x");
    h.home.Write("_есть.xlsx", "x");
    const std::vector<Case> cases = {
        {{"export", "vetrel", "--meter", "2", "--from", "01.03.2026"}, 2, "--to"},
        {{"export", "vetrel", "--meter", "2", "--from", "31.02.2026", "--to", "01.03.2026"}, 2, "Неверная дата"},
        {{"export", "vetrel", "--meter", "2", "--from", "01.03.2026", "--to", "01.03.2026", "--ratio", "x"}, 2,
         "коэффициент"},
        {{"export", "grid", "--report", "table", "--meter", "2", "--file", "f.xlsx"}, 2, "Неизвестный отчет"},
        {{"export", "grid", "--report", "stat", "--meter", "2"}, 2, "--file"},
        {{"export", "grid", "--report", "stat", "--meter", "2", "--file", h.home.File("есть.xlsx")}, 2, "_есть.xlsx"},
        // The statistics report's own cells, from the same builders as the window.
        {{"export", "grid", "--report", "stat", "--meter", "2", "--file", h.home.File("новый.xlsx")}, 0, ""},
        {{"export", "csv"}, 2, "Неизвестная команда"},
    };
    // An empty expected text is always found, so the success case checks only its status.
    for (const auto& c : cases) {
        r = h.Run(c.args);
        EXPECT_EQ(r.Status, c.status) << Show(r);
        EXPECT_NE(r.Err.find(c.text), std::string::npos) << Show(r);
    }
    // The one successful grid export must have left its file behind.
    EXPECT_TRUE(std::filesystem::exists(h.home.File("новый.xlsx")));
}

}  // namespace
