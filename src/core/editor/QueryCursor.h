#pragma once
// The SQL query window's result: an administrator's statement run exactly once. A
// statement with a result set is read to its end in that one run, so the count shown
// is the number of rows it really gave (a changing statement with RETURNING changes
// the database once, not once more for counting); the engine's statement is finished
// at once and holds nothing open while the window shows the rows. A statement without
// a result set reports the number of rows it changed.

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
    // Prepares and runs the statement once. The engine's message, or nullopt.
    std::optional<std::string> Open(TDatabase& db, const std::string& sql);
    void Close();
    // A result set is there (possibly empty).
    bool IsOpen() const { return open_; }
    // The statement gave no result set: it ran and changed ChangedRows() rows.
    bool IsChange() const { return changed_.has_value(); }
    long long ChangedRows() const { return changed_.value_or(0); }

    const std::vector<std::string>& Columns() const { return columns_; }
    // Rows the statement gave, all of them.
    long long RowCount() const { return count_; }
    // Rows kept (at most kMaxRows); the grid shows Shown() of them.
    const std::vector<std::vector<std::string>>& Rows() const { return rows_; }
    long long Shown() const { return shown_; }
    // Shows up to `count` more of the kept rows; the number added.
    int FetchMore(int count);
    bool CanFetchMore() const { return shown_ < static_cast<long long>(rows_.size()); }
    // More rows came than are kept.
    bool Truncated() const { return count_ > static_cast<long long>(rows_.size()); }

    // Most rows the window keeps; the count still tells the whole size.
    static constexpr long long kMaxRows = 200000;
    static constexpr int kPageRows = 256;

private:
    bool open_ = false;
    std::optional<long long> changed_;
    std::vector<std::string> columns_;
    std::vector<std::vector<std::string>> rows_;
    long long count_ = 0;
    long long shown_ = 0;
};

// "N-я запись из M".
std::string RecordPositionText(long long current, long long count);
// "Изменено записей: N".
std::string ChangedRowsText(long long count);

}  // namespace editor
