// End to end: a meter of groups A, C and G is read from the simulator by olmar-cli,
// then `report stat` shows the energy cells that the stored values give, and
// `report profile` the points of a profile read.
#include "db/DataBaseModule.h"
#include "db/Dictionary.h"
#include "model/CounterParam.h"
#include "model/ValueText.h"
#include "shell/Globals.h"
#include "shell/MeterVersion.h"
#include "support/MeterSim.h"
#include "support/OlmarCli.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using CliResult = ChildProcess::Result;

// Runs one olmar-cli admin command under the test home; only commands that talk to the meter need
// the simulator's port, so offline commands leave it empty.
CliResult Cli(const TempHome& home, std::vector<std::string> args, const std::string& port = {}) {
    return OlmarCli(home).Admin(std::move(args), port);
}

// Blocks of a report: grid name -> rows of cells.
std::map<std::string, std::vector<std::vector<std::string>>> Blocks(const std::string& out) {
    // Splits each line at tabs. A line starting with "# " that splits into exactly two cells opens
    // a new grid named by its second cell, so "# \tEnergyStringGrid" opens grid
    // "EnergyStringGrid". Every other line becomes a row of the current grid, and lines before any
    // heading go under the empty name.
    std::map<std::string, std::vector<std::vector<std::string>>> blocks;
    std::istringstream in(out);
    std::string line, grid;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        while (true) {
            const auto tab = line.find('\t', start);
            // The last cell runs to the end of the line, so an empty line still yields a row with
            // one empty cell.
            cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (line.rfind("# ", 0) == 0 && cells.size() == 2) {
            grid = cells[1];
            // Indexing creates the grid with no rows, so a grid whose heading has no rows after it
            // still counts as present.
            blocks[grid];
        } else {
            blocks[grid].push_back(cells);
        }
    }
    return blocks;
}

std::string Revision(const TempHome& home, int version) { return OlmarCli(home).Revision(version); }

}  // namespace

TEST(ReportCli, StatisticsAfterAReadOfThreeGroups) {
    struct Case {
        int version;
        std::vector<int> energyFiles;
        bool integerEnergy;
        const char* firstTariff;
    };
    // Each case gives a meter version, the dictionary files whose stored values feed the energy
    // grid, whether those values are stored as integers rather than floats, and the heading
    // expected over the first tariff column.
    const Case cases[] = {{1, {4}, false, "Тариф №0"}, {30, {56, 165}, true, "Тариф №1"}, {36, {138}, false, "Тариф №1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        TempHome home;
        MeterSim sim({"--version", std::to_string(c.version), "--znumber", "4242"});
        ASSERT_EQ(Cli(home, {"meter", "add", "--name", "M", "--revision", Revision(home, c.version), "--znumber", "4242"}).Status, 0);
        std::string read;
        // Asks for only the read-only files with StatReset 1 that are unindexed or at most 100
        // long, joined by commas, for example "56,165".
        for (auto f : DictionaryFilesOfVersion(c.version)) {
            const TFileRow* row = FindDictionaryFile(f);
            if (row && row->ReadOnly && row->StatReset == 1 && (!row->FileIndex || row->FileSize <= 100))
                read += (read.empty() ? "" : ",") + std::to_string(f);
        }
        const CliResult task = Cli(home, {"task", "set", "--meter", "1", "--read", read});
        ASSERT_EQ(task.Status, 0) << task.Err;
        // Of the commands here, only the read session gets the simulator's port.
        const CliResult rd = Cli(home, {"read", "--meter", "1"}, sim.Port());
        ASSERT_EQ(rd.Status, 0) << rd.Err;

        const CliResult rep = Cli(home, {"report", "stat", "--meter", "1"});
        ASSERT_EQ(rep.Status, 0) << rep.Err;
        auto blocks = Blocks(rep.Out);
        ASSERT_TRUE(blocks.count("EnergyStringGrid")) << rep.Out;
        const auto& energy = blocks["EnergyStringGrid"];
        ASSERT_GT(energy.size(), 1u);
        // Row 0 holds the headings and column 0 the parameter names, so cell (0,1) is the first
        // tariff heading.
        EXPECT_EQ(energy[0].at(1), c.firstTariff);

        // Every stored energy value shows in its parameter's row and tariff column.
        TDatabase db(home.Dir() + "Database/" + kDatabaseFileName);
        int checked = 0;
        for (int file : c.energyFiles)
            for (const TParamRow* p : DictionaryParamsOfFile(file)) {
                if (p->ParamID == 1556) continue;  // the reading's date-time
                TStatement q = db.Prepare("SELECT ParamIndex, DataValue FROM ParamValues1 WHERE ParamID = :P");
                q.BindInt(":P", p->ParamID);
                // Zero means "not found", because row 0 is the heading row; the assertion below
                // fails only if a value exists for a parameter without a row.
                std::size_t row = 0;
                for (std::size_t r = 1; r < energy.size(); ++r)
                    if (energy[r].at(0) == p->ParamName) row = r;
                while (q.Step()) {
                    ASSERT_NE(row, 0u) << p->ParamName;
                    const TBlob b = q.Blob(1);
                    const double v = c.integerEnergy ? static_cast<double>(BlobAsInteger(b)) : BlobAsFloat(b);
                    // ParamIndex is the tariff index, shifted by one past the name column; index 0
                    // lands in column 1.
                    const auto col = static_cast<std::size_t>(q.Int(0)) + 1;
                    ASSERT_LT(col, energy[row].size());
                    // The stored value is divided by 1000 and shown with 3 decimals, so 12345678
                    // gives the twelve-thousand figure with ",678" as its fraction.
                    EXPECT_EQ(energy[row][col], codec::FixedRealText(v / 1000.0, 3)) << p->ParamName;
                    ++checked;
                }
            }
        // Guards against a pass in which no stored value was compared at all.
        EXPECT_GT(checked, 0);

        // The printout as PDF; a folder that does not exist is reported, not silent.
        const std::string pdf = home.File("stat" + std::to_string(c.version) + ".pdf");
        const CliResult printed = Cli(home, {"report", "stat", "--meter", "1", "--pdf", pdf});
        EXPECT_EQ(printed.Status, 0) << printed.Err;
        EXPECT_EQ(home.Read("stat" + std::to_string(c.version) + ".pdf").substr(0, 5), "%PDF-");
        // Setting OLMAR_KEEP_PDF to a folder keeps a copy of each printout for inspection.
        if (const char* keep = std::getenv("OLMAR_KEEP_PDF")) std::filesystem::copy_file(pdf, std::string(keep) + "/stat" + std::to_string(c.version) + ".pdf", std::filesystem::copy_options::overwrite_existing);
        const CliResult refused = Cli(home, {"report", "stat", "--meter", "1", "--pdf", home.File("no/such/dir/x.pdf")});
        EXPECT_EQ(refused.Status, 1);
        EXPECT_NE(refused.Err.find("Не удалось напечатать"), std::string::npos) << refused.Err;
        EXPECT_TRUE(blocks.count("CountersStringGrid"));
        // A date on which nothing was read fails with status 1; the unreadable date and the stray
        // argument below are usage errors with status 2.
        EXPECT_EQ(Cli(home, {"report", "stat", "--meter", "1", "--date", "01.01.2001"}).Status, 1);
        EXPECT_EQ(Cli(home, {"report", "stat", "--meter", "1", "--date", "завтра"}).Status, 2);
        EXPECT_EQ(Cli(home, {"report", "stat", "--meter", "1", "stray"}).Status, 2);
    }
}

// The vector diagram of a fresh measurement printed to PDF; a folder that does not
// exist fails the command with the reason.
TEST(ReportCli, VectorDiagramOfAMeasurementAsPdf) {
    TempHome home;
    MeterSim sim({"--version", "36", "--znumber", "3636"});
    ASSERT_EQ(Cli(home, {"meter", "add", "--name", "M", "--revision", Revision(home, 36), "--znumber", "3636"}).Status, 0);
    const std::string pdf = home.File("vector.pdf");
    const CliResult r = Cli(home, {"measure", "vector", "--meter", "1", "--pdf", pdf}, sim.Port());
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Ua's angle is expected as exactly 0.0, with the other phase angles measured from it.
    EXPECT_NE(r.Out.find("angle_Ua\t0.0\t"), std::string::npos) << r.Out;
    EXPECT_EQ(home.Read("vector.pdf").substr(0, 5), "%PDF-");
    const CliResult bad = Cli(home, {"measure", "vector", "--meter", "1", "--pdf", home.File("no/dir/v.pdf")}, sim.Port());
    EXPECT_EQ(bad.Status, 1);
    EXPECT_NE(bad.Err.find("Не удалось напечатать"), std::string::npos) << bad.Err;
}
