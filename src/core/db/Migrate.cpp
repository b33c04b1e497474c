#include "db/Migrate.h"

namespace {
constexpr std::size_t kRowsPerCopy = 5000;
}

TMigrateResult MigrateDatabase(TDatabase& source, TDatabase& target,
                               const std::function<void(const std::string&, int, int)>& progress) {
    TMigrateResult result;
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
        TTransaction tx(target, TTransaction::Mode::Exclusive);
        int position = 0;
        for (const auto& t : tables) {
            if (progress) progress(t.Name, position++, static_cast<int>(tables.size()));
            target.Execute(t.Sql);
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
        }
        for (const auto& i : indexes) target.Execute(i.Sql);
        tx.Commit();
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
        result.Error = std::string("Перенос не выполнен, база данных на сервере оставлена пустой: ") + e.what();
    }
    return result;
}
