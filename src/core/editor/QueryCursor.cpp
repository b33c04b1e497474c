/*
 * Turns database values into grid texts and runs one statement for the query window. Open clears
 * the previous result and then branches on the prepared statement's column count. With no columns,
 * the statement is executed and only its changed-row count is kept. Otherwise every row is stepped
 * through once, at most kMaxRows of them are kept as texts, and the first kPageRows are shown.
 * FetchMore later reveals more of the kept rows. Any TDatabaseError ends in Close, so a failed
 * Open leaves an empty cursor and hands back the engine's message.
 */
#include "editor/QueryCursor.h"

#include <algorithm>
#include <cstdio>
#include <variant>

namespace editor {

std::string QueryCellText(const TDbValue& v) {
    struct Visitor {
        std::string operator()(std::monostate) const { return ""; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.15g", d);
            return buf;
        }
        std::string operator()(const std::string& s) const { return s; }
        // Each byte becomes two uppercase hex digits after "0x". For example {0x0A, 0xFF} gives
        // "0x0AFF", and an empty blob gives just "0x".
        std::string operator()(const TBlob& b) const {
            static const char digits[] = "0123456789ABCDEF";
            std::string out = "0x";
            for (auto byte : b) {
                out += digits[byte >> 4];
                out += digits[byte & 15];
            }
            return out;
        }
    };
    return std::visit(Visitor{}, v);
}

std::optional<std::string> TQueryCursor::Open(TDatabase& db, const std::string& sql) {
    Close();
    try {
        TStatement st = db.Prepare(sql);
        const int columns = st.ColumnCount();
        if (columns == 0) {
            const bool inTransaction = db.InTransaction();
            const int changed = st.Execute();
            // A transaction begun here would stay open on the program's connection and
            // hold off the background writer: it is taken back at once.
            if (!inTransaction && db.InTransaction()) {
                // No changed count is stored on this path, so IsChange stays false while the
                // refusal is returned.
                db.Execute("ROLLBACK");
                return std::string("Управление транзакциями в окне запроса недоступно: транзакция отменена");
            }
            changed_ = changed;
            return std::nullopt;
        }
        for (int i = 0; i < columns; ++i) columns_.push_back(st.ColumnName(i));
        // One run: every row is stepped through (and so counted) once; rows past the
        // limit are counted, not kept.
        while (st.Step()) {
            ++count_;
            if (static_cast<long long>(rows_.size()) >= kMaxRows) continue;
            std::vector<std::string> row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int i = 0; i < columns; ++i) row.push_back(QueryCellText(st.Value(i)));
            rows_.push_back(std::move(row));
        }
        open_ = true;
        // Only the first kPageRows (256) rows start out shown. The grid asks for the rest through
        // FetchMore.
        FetchMore(kPageRows);
        return std::nullopt;
    } catch (const TDatabaseError& e) {
        Close();
        return std::string(e.what());
    }
}

void TQueryCursor::Close() {
    open_ = false;
    changed_.reset();
    columns_.clear();
    rows_.clear();
    count_ = 0;
    shown_ = 0;
}

int TQueryCursor::FetchMore(int count) {
    if (count <= 0) return 0;
    // The request is capped at the kept rows not yet shown. For example, with 600 kept, 512 shown
    // and count 256, n is 88 and shown_ becomes 600.
    const long long n = std::min<long long>(count, static_cast<long long>(rows_.size()) - shown_);
    if (n <= 0) return 0;
    shown_ += n;
    return static_cast<int>(n);
}

std::string RecordPositionText(long long current, long long count) {
    return std::to_string(current) + "-я запись из " + std::to_string(count);
}

std::string ChangedRowsText(long long count) { return "Изменено записей: " + std::to_string(count); }

}  // namespace editor
