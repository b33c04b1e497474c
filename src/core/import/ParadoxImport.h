#pragma once
// Moving an office over: the old program's database folder (Paradox tables, the
// meters' value tables in "Params") into this program's database, history and all.
//
// Nothing the database already holds is overwritten. Each row of the folder is
// imported, found already present (the same key and the same content), or refused
// with its reason (its key holds another row, a name or factory number is taken,
// what it belongs to was refused). Running the import twice therefore changes
// nothing the second time. The dictionary of the program is the reference: the
// folder's versions, areas and parameters are only added where ours lack them;
// versions take over the folder's visibility flag.
//
// Registry tables and journals are written in one transaction per table, each
// meter's values in one transaction per meter, so a cancelled or failed import keeps
// whole tables and whole meters only.

#include "db/Database.h"
#include "shell/JobContext.h"

#include <string>
#include <vector>

// One line of the report: a table of the folder, or a meter's value table.
struct TImportLine {
    std::string Table;          // "Users", "Params/ParamValues5"
    long long Read = 0;         // records read from the folder
    long long Imported = 0;     // written (or, in a dry run, to be written)
    long long Present = 0;      // already in the database
    long long Refused = 0;      // not taken, see Note
    bool Unreadable = false;    // the table (or part of it) could not be read
    bool Committed = false;     // its transaction was committed
    std::string Note;           // reasons, in Russian
};

struct TImportReport {
    bool DryRun = false;
    bool Cancelled = false;
    std::string Error;          // the import could not start (Russian); empty otherwise
    std::vector<TImportLine> Lines;

    // Something was refused or could not be read (olmar-cli exits 1).
    bool Problems() const;
    long long Imported() const;
    // The tables whose rows were committed before a cancel or a failure.
    std::vector<std::string> CommittedTables() const;
    // The closing sentence for the user.
    std::string Summary() const;
};

// Imports `folder` into `db`. With `dryRun` everything is read and checked and
// nothing is written. Progress per table and per meter goes to `job`; its cancel
// flag is polled between tables and between meters.
TImportReport ImportParadoxFolder(TDatabase& db, const std::string& folder, bool dryRun, JobContext& job);

// The report as a table of cells: the header line, then one line per table. What
// olmar-cli prints (tab-separated) and the import window shows.
std::vector<std::string> ImportReportHeader();
std::vector<std::vector<std::string>> ImportReportCells(const TImportReport& report);
