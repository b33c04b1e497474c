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
        auto counting = std::make_unique<TStatement>(db.Prepare(sql));
        if (counting->ColumnCount() == 0) return std::string("Запрос не возвращает набор данных");
        long long n = 0;
        while (counting->Step()) ++n;
        counting->Reset();
        for (int i = 0; i < counting->ColumnCount(); ++i) columns_.push_back(counting->ColumnName(i));
        count_ = std::min(n, kMaxRows);
        statement_ = std::move(counting);
        FetchMore(kPageRows);
        return std::nullopt;
    } catch (const TDatabaseError& e) {
        Close();
        return std::string(e.what());
    }
}

void TQueryCursor::Close() {
    statement_.reset();
    columns_.clear();
    rows_.clear();
    count_ = 0;
}

int TQueryCursor::FetchMore(int count) {
    int read = 0;
    if (!statement_) return 0;
    try {
        while (read < count && static_cast<long long>(rows_.size()) < count_ && statement_->Step()) {
            std::vector<std::string> row;
            for (int i = 0; i < static_cast<int>(columns_.size()); ++i) row.push_back(QueryCellText(statement_->Value(i)));
            rows_.push_back(std::move(row));
            ++read;
        }
    } catch (const TDatabaseError&) {
        // The table changed under the cursor: what was read stays.
        count_ = static_cast<long long>(rows_.size());
    }
    if (read < count && static_cast<long long>(rows_.size()) < count_) count_ = static_cast<long long>(rows_.size());
    return read;
}

std::string RecordPositionText(long long current, long long count) {
    return std::to_string(current) + "-я запись из " + std::to_string(count);
}

}  // namespace editor
