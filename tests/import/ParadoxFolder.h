#pragma once
// Test folders in the old program's storage: Paradox tables written with pxlib,
// protected by the master password, the value tables in "Params". Test code only.
#include "db/DbDateTime.h"
#include "import/ParadoxTable.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

struct TPxColumn {
    std::string Name;
    char Kind;       // 'I' integer, 'A' text (Length characters), 'D' date, 'T' time, 'B' binary (100-byte leader)
    int Length = 0;
};
using TPxRecord = std::vector<TPxCell>;

TPxCell PxInt(std::int64_t v);
TPxCell PxText(const std::string& utf8);
TPxCell PxDate(TDateTime d);
TPxCell PxTime(TDateTime t);
TPxCell PxBlob(std::vector<std::uint8_t> b);
TPxCell PxNull();

// Writes `path` (a .db file; with a binary column also its .mb beside it).
void WriteParadoxTable(const std::string& path, const std::vector<TPxColumn>& columns, const std::vector<TPxRecord>& rows);

// An office's folder: 3 users in 2 groups with rights, 5 meters of 3 versions with
// tasks and DiapIndex, 2 devices with meters assigned, journals, one hand-added
// revision and 50,000 stored values over 20 days. What it holds is kept beside it for
// the comparisons.
struct TOfficeFolder {
    std::string Path;
    struct TUser {
        int ID;
        std::string Name, Password;
        int Group;
        std::string Description;
    };
    std::vector<TUser> Users;
    // CounterID -> ZNumber
    std::map<int, int> Meters;
    // CounterID -> (ParamID, ParamIndex, day 'YYYY-MM-DD') -> DataValue
    std::map<int, std::map<std::tuple<int, int, std::string>, std::vector<std::uint8_t>>> Values;
    long long ValueCount = 0;
    // Every table of the folder, as written (name -> rows of cells).
    std::map<std::string, std::vector<TPxRecord>> Tables;
    std::map<std::string, std::vector<TPxColumn>> Columns;

    // Made once per test program; its files are written once per content into the
    // temporary folder and kept there for the next test programs. Tests that change
    // the folder change a copy.
    static const TOfficeFolder& Get();
    // A copy of the folder in `dir`.
    void CopyTo(const std::string& dir) const;
};
