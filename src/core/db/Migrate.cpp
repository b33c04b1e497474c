#include "db/Migrate.h"

#include <optional>

namespace {
constexpr std::size_t kRowsPerCopy = 5000;
// A server keeps the lock of every table a transaction creates until it ends, and its
// lock table is small (PostgreSQL's default holds a few thousand): an office of ten
// thousand meters cannot be created in one transaction. Tables go over in batches,
// and a copy that fails drops what the earlier batches committed.
constexpr int kTablesPerTransaction = 200;

// Drops the tables a failed copy committed, in batches as they were made; the names
// of those left behind when the server refuses.
std::vector<std::string> DropCopied(TDatabase& target, const std::vector<std::string>& names) {
    std::vector<std::string> left;
    for (std::size_t from = 0; from < names.size(); from += kTablesPerTransaction) {
        const std::size_t to = std::min(names.size(), from + kTablesPerTransaction);
        try {
            TTransaction tx(target, TTransaction::Mode::Exclusive);
            for (std::size_t i = from; i < to; ++i) target.Execute("DROP TABLE IF EXISTS " + QuoteIdentifier(names[i]));
            tx.Commit();
        } catch (const std::exception&) {
            left.insert(left.end(), names.begin() + static_cast<std::ptrdiff_t>(from), names.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return left;
}
}  // namespace

TMigrateResult MigrateDatabase(TDatabase& source, TDatabase& target,
                               const std::function<void(const std::string&, int, int)>& progress) {
    TMigrateResult result;
    // Tables of committed batches, and of the batch still open.
    std::vector<std::string> committed, pending;
    if (source.IsServer()) {
        result.Error = "Переносится только локальная база данных";
        return result;
    }
    TEngineConnection* server = target.Engine();
    if (!server) {
        result.Error = "Перенос возможен только на сервер базы данных (postgresql://...)";
        return result;
    }
    try {
        if (!target.TableNames().empty()) {
            result.Error = "База данных на сервере не пуста: перенос возможен только в пустую базу данных";
            return result;
        }
        // Tables and indexes as the file defines them; the server connection
        // translates the definitions. Names that are not plain identifiers are no
        // table of the program and are left out.
        struct TDef {
            std::string Name, Sql;
        };
        std::vector<TDef> tables, indexes;
        {
            TStatement st = source.Prepare(
                "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                "ORDER BY type DESC, name");
            while (st.Step()) {
                TDef d{st.Text(1), st.Text(2)};
                if (!IsPlainIdentifier(d.Name)) continue;
                if (st.Text(0) == "table") tables.push_back(std::move(d));
                else if (st.Text(0) == "index") indexes.push_back(std::move(d));
            }
        }
        std::optional<TTransaction> tx;
        int inTransaction = 0;
        // Each statement that makes a table or an index joins the open batch; a full
        // batch is committed and its tables are remembered for the clean-up.
        auto made = [&] {
            if (++inTransaction < kTablesPerTransaction) return;
            tx->Commit();
            tx.reset();
            committed.insert(committed.end(), pending.begin(), pending.end());
            pending.clear();
        };
        auto open = [&] {
            if (tx) return;
            tx.emplace(target, TTransaction::Mode::Exclusive);
            inTransaction = 0;
        };
        int position = 0;
        for (const auto& t : tables) {
            if (progress) progress(t.Name, position++, static_cast<int>(tables.size()));
            open();
            target.Execute(t.Sql);
            pending.push_back(t.Name);
            TStatement rows = source.Prepare("SELECT * FROM " + QuoteIdentifier(t.Name));
            std::vector<std::string> columns;
            for (int c = 0; c < rows.ColumnCount(); ++c) columns.push_back(rows.ColumnName(c));
            std::vector<std::vector<TEngineValue>> chunk;
            long long copied = 0;
            auto flush = [&] {
                server->InsertRows(t.Name, columns, chunk);
                copied += static_cast<long long>(chunk.size());
                chunk.clear();
            };
            while (rows.Step()) {
                std::vector<TEngineValue> row;
                row.reserve(columns.size());
                for (int c = 0; c < static_cast<int>(columns.size()); ++c) row.push_back(rows.Value(c));
                chunk.push_back(std::move(row));
                if (chunk.size() >= kRowsPerCopy) flush();
            }
            if (!chunk.empty()) flush();
            result.Tables.push_back({t.Name, copied, 0});
            made();
        }
        for (const auto& i : indexes) {
            open();
            target.Execute(i.Sql);
            made();
        }
        if (tx) tx->Commit();
        committed.insert(committed.end(), pending.begin(), pending.end());
        pending.clear();
        // Counted again on both sides: what the server holds now is what the file held.
        bool same = true;
        for (auto& t : result.Tables) {
            t.SourceRows = TTable(source, t.Name).RecordCount();
            t.TargetRows = TTable(target, t.Name).RecordCount();
            if (t.SourceRows != t.TargetRows) same = false;
        }
        if (progress) progress("", position, static_cast<int>(tables.size()));
        result.Ok = same;
        if (!same) result.Error = "Число записей на сервере не совпадает с локальной базой данных";
    } catch (const std::exception& e) {
        result.Ok = false;
        result.Tables.clear();
        // The open batch has rolled back with its transaction; the committed ones go now.
        const std::vector<std::string> left = DropCopied(target, committed);
        if (left.empty()) {
            result.Error = std::string("Перенос не выполнен, база данных на сервере оставлена пустой: ") + e.what();
        } else {
            result.Error = std::string("Перенос не выполнен: ") + e.what() + ". На сервере остались перенесенные таблицы (" +
                           std::to_string(left.size()) + ", первая " + left.front() +
                           "): удалите их перед новым переносом";
        }
    }
    return result;
}
