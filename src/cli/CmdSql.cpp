// sql: a free statement typed by the built-in administrator. Its text comes from
// the administrator and is the very feature; values are never spliced into it.
#include "Cli.h"

#include "db/DataBaseModule.h"
#include "shell/Globals.h"

#include <cstdio>
#include <iostream>
#include <variant>

namespace {

std::string Cell(const TDbValue& v) {
    struct Visitor {
        // A NULL value becomes an empty cell.
        std::string operator()(std::monostate) const { return ""; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            char buf[64];
            // "%.15g" prints at most 15 significant digits and drops trailing zeros, so 0.1 prints
            // as "0.1" and 2.0 as "2".
            std::snprintf(buf, sizeof buf, "%.15g", d);
            return buf;
        }
        std::string operator()(const std::string& s) const {
            // Keep one row on one line and the columns apart.
            std::string out;
            for (char c : s) {
                // Tab, newline and CR are written as two-character escapes. For example, "a<TAB>b"
                // prints as a\tb, which keeps one row per line and the columns apart.
                if (c == '\t') out += "\\t";
                else if (c == '\n') out += "\\n";
                else if (c == '\r') out += "\\r";
                else out += c;
            }
            return out;
        }
        std::string operator()(const TBlob& b) const {
            static const char digits[] = "0123456789ABCDEF";
            std::string out = "0x";
            for (auto byte : b) {
                // Each byte becomes two uppercase hex digits, high nibble first: byte 0xAB appends
                // "AB", and an empty blob prints just "0x".
                out += digits[byte >> 4];
                out += digits[byte & 15];
            }
            return out;
        }
    };
    return std::visit(Visitor{}, v);
}

int Run(cli::Context& ctx) {
    // Only administrator mode may run SQL; other users get kRefused.
    if (!AdministratorMode)
        return cli::Fail(cli::kRefused, "Выполнение запросов SQL разрешено только администратору (--user SYSDBA --password ...)");
    // The statement text must be exactly one argument, so a query with spaces has to be quoted as
    // a single shell word.
    if (ctx.Args.size() != 1) return cli::Fail(cli::kUsage, "Использование: olmar-cli --user SYSDBA --password ... sql \"ЗАПРОС\"");
    if (!DataBaseModule) return cli::Fail(cli::kFailed, "База данных не открыта");
    TDatabase& db = DataBaseModule->Db();
    try {
        db.ForEachStatement(ctx.Args[0], [](TStatement& st) {
            const int columns = st.ColumnCount();
            // A statement with no result columns counts as a change, and only the count returned
            // by Execute is printed for it.
            if (columns == 0) {
                std::cout << "Изменено записей: " << st.Execute() << "\n";
                return;
            }
            // Each result set prints a header line of column names, then one line per row from
            // Step. Several selecting statements therefore produce several blocks, one after
            // another.
            for (int i = 0; i < columns; ++i) std::cout << (i ? "\t" : "") << st.ColumnName(i);
            std::cout << "\n";
            while (st.Step()) {
                for (int i = 0; i < columns; ++i) std::cout << (i ? "\t" : "") << Cell(st.Value(i));
                std::cout << "\n";
            }
        });
    } catch (const TDatabaseError& e) {
        // Rows already written are flushed before the error is reported, so the partial output
        // comes out ahead of the failure message.
        std::cout.flush();
        return cli::Fail(cli::kFailed, std::string("Ошибка выполнения запроса: ") + e.what());
    }
    return cli::kOk;
}
}  // namespace

OLMAR_CLI_COMMAND({"sql", "выполнить запрос SQL к базе данных (только встроенный администратор)",
                   "olmar-cli --user SYSDBA --password ПАРОЛЬ sql \"ЗАПРОС\"\n"
                   "  Выполняет запрос (или несколько). Запрос на выборку выводит строку заголовка и свои\n"
                   "  строки через табуляцию (NULL — пустая ячейка, двоичные значения — в hex); остальные\n"
                   "  запросы выводят число измененных строк. Только для встроенного администратора;\n"
                   "  остальным — код завершения 4.",
                   false, true, Run, {}, {{cli::Variant{{}, {}, 1, 1, "запрос SQL"}}}});
