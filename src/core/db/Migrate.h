#pragma once
// Copies a local database file into an empty database on a server: every table
// (dictionary, users, meters, tasks, journals, value tables) with its key and
// indexes, all rows, then compares the row counts. Tables go over in batches of a
// few hundred per transaction (a server's lock table holds no office's worth of new
// tables); a copy that fails drops what it made, so the server is left empty.
#include "db/Database.h"

#include <functional>
#include <string>
#include <vector>

struct TMigratedTable {
    std::string Name;
    long long SourceRows = 0;
    long long TargetRows = 0;
};

struct TMigrateResult {
    bool Ok = false;
    std::string Error;  // Russian, for the user
    std::vector<TMigratedTable> Tables;
};

// `progress` gets the table being copied, its position and the number of tables.
TMigrateResult MigrateDatabase(TDatabase& source, TDatabase& target,
                               const std::function<void(const std::string&, int, int)>& progress = {});
