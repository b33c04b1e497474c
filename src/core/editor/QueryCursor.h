#pragma once
// The SQL query window's result: an administrator's statement run on the database,
// counted once and then read in pages, so a large result never sits in memory at once.

#include "db/Database.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace editor {

// One cell as the grid shows it: NULL empty, reals with up to 15 significant digits,
// binary values in hexadecimal.
std::string QueryCellText(const TDbValue& value);

class TQueryCursor {
public:
    // Prepares and counts the statement's rows. A statement that yields no result
    // set is refused without being run. The engine's message, or nullopt.
    std::optional<std::string> Open(TDatabase& db, const std::string& sql);
    void Close();
    bool IsOpen() const { return statement_ != nullptr; }

    const std::vector<std::string>& Columns() const { return columns_; }
    long long RowCount() const { return count_; }
    // Rows read so far.
    const std::vector<std::vector<std::string>>& Rows() const { return rows_; }
    // Reads up to `count` more rows; the number read.
    int FetchMore(int count);
    bool CanFetchMore() const { return IsOpen() && static_cast<long long>(rows_.size()) < count_; }

    // Most rows the window keeps; the count still tells the whole size.
    static constexpr long long kMaxRows = 200000;
    static constexpr int kPageRows = 256;

private:
    std::unique_ptr<TStatement> statement_;
    std::vector<std::string> columns_;
    std::vector<std::vector<std::string>> rows_;
    long long count_ = 0;
};

// "N-я запись из M".
std::string RecordPositionText(long long current, long long count);

}  // namespace editor
