/*
 * Builds parametrization protocols: it hands out protocol numbers from a one-row database table,
 * makes the list of cells for a meter's template from the meter's identity and its newest stored
 * readings, and writes them into a copy of the template. MakeProtocol drives the path.
 * DraftProtocol takes a number, checks the template and the protocols folder, chooses the file
 * name and gets the cells from ProtocolCells; MakeProtocol then checks for an existing file and
 * calls WriteProtocol. Every number operation runs through WithRetry, which reruns its whole
 * transaction after a TDatabaseError for as long as the retry question answers true.
 */
#include "export/Protocol.h"
#include "shell/SafeFile.h"

#include "admin/CounterRegistry.h"
#include "db/DataBaseModule.h"
#include "export/Workbook.h"
#include "model/CounterParam.h"
#include "model/ValueText.h"
#include "shell/Configuration.h"
#include "shell/MeterVersion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace {

// Runs f until it returns. On a TDatabaseError the retry question decides whether all of f, its
// transaction included, starts over; with no question, or on false, the error is rethrown
// unchanged, and other exceptions pass straight through.
template <typename F>
auto WithRetry(const TRetryQuestion& retry, F&& f) {
    for (;;) {
        try {
            return f();
        } catch (const TDatabaseError& e) {
            if (!retry || !retry(e)) throw;
        }
    }
}

// The table has one row; a lost row is put back as 0 inside the same transaction.
std::int32_t CurrentNumber(TDatabase& db) {
    auto st = db.Prepare("SELECT CurrentProtocolNumber FROM ProtocolNumber LIMIT 1");
    if (st.Step()) return st.Int(0);
    // Seeding the row matters because the UPDATE in StoreNumber changes nothing in an empty table.
    db.Prepare("INSERT INTO ProtocolNumber (CurrentProtocolNumber) VALUES (0)").Execute();
    return 0;
}

void StoreNumber(TDatabase& db, std::int32_t current) {
    // There is no WHERE clause, so every row of the table gets the value.
    db.Prepare("UPDATE ProtocolNumber SET CurrentProtocolNumber = :Number").BindInt(":Number", current).Execute();
}

using TCellMap = std::vector<std::pair<int, int>>;

// Cells of groups B to D, in the order of ProtocolCells' values: title, type, factory number and
// two dates (0-4), tariffs 1-3 at rows 44-46 of column 3 (5-7), their sum at row 47 (8), then the
// description (9) and the day (10).
const TCellMap& Map1() {
    static const TCellMap m = {{7, 1}, {10, 1}, {11, 2}, {12, 2}, {13, 2}, {44, 3},
                               {45, 3}, {46, 3}, {47, 3}, {60, 3}, {61, 1}};
    return m;
}

// Cells of group A: the same first five, then rows 44-49 of columns 2 to 5, so value 5 + q + 6t
// lands at row 44 + q, column 2 + t. For example q 1, t 2 gives value 18 at row 45, column 4;
// column 5 holds the sums (23-28), then come the description (29) and the day (30).
const TCellMap& Map2() {
    static const TCellMap m = [] {
        TCellMap v = {{7, 1}, {10, 1}, {11, 2}, {12, 2}, {13, 2}};
        for (int col = 2; col <= 5; ++col)
            for (int row = 44; row <= 49; ++row) v.emplace_back(row, col);
        v.emplace_back(60, 3);
        v.emplace_back(61, 1);
        return v;
    }();
    return m;
}

// Parameters whose readings a protocol shows, tariffs 1 to 3.
const std::set<std::int32_t>& ReadingParams() {
    static const std::set<std::int32_t> s = {606,  2101, 790,  795,  800,  805,  810,  815,  1582, 1583, 1584,
                                             1585, 1586, 1587, 1381, 1382, 1383, 1384, 1385, 1386};
    return s;
}

// One stored reading: its parameter, tariff index and raw value.
struct TReading {
    std::int32_t ParamID;
    std::int32_t ParamIndex;
    TBlob Data;
};

// Rows of the newest day on which a protocol parameter was stored.
std::vector<TReading> Readings(TDatabase& db, std::int32_t counterID) {
    // Parameter by parameter through the key: a meter read for years keeps hundreds of
    // thousands of profile rows that a scan for the first three indexes would pass.
    auto st = db.Prepare("SELECT ParamID, ParamIndex, ChangeDateTime, DataValue FROM " +
                         QuoteIdentifier(ValueTableName(counterID)) +
                         " WHERE ParamID = :ParamID AND ParamIndex >= 0 AND ParamIndex < 3 ORDER BY ParamIndex");
    // Each row keeps its day, because the newest day across all parameters is known only after
    // every parameter has been read.
    std::vector<std::pair<TDateTime, TReading>> rows;
    TDateTime newest = 0;
    for (const std::int32_t param : ReadingParams()) {
        // The one prepared statement is reset and rebound for each parameter.
        st.Reset();
        st.BindInt(":ParamID", param);
        while (st.Step()) {
            const TDateTime day = st.Date(2);
            newest = std::max(newest, day);
            rows.push_back({day, TReading{st.Int(0), st.Int(1), st.Blob(3)}});
        }
    }
    std::vector<TReading> out;
    // Only rows whose ChangeDateTime equals the newest one exactly are kept; with no rows at all
    // the result is empty.
    for (auto& [day, r] : rows)
        if (day == newest) out.push_back(std::move(r));
    return out;
}

std::string DateText(TDateTime day) { return FormatDateText(day); }

}  // namespace

std::int32_t TakeProtocolNumber(TDatabase& db, const TRetryQuestion& retry) {
    return WithRetry(retry, [&] {
        TTransaction t(db, TTransaction::Mode::Immediate);
        // The immediate transaction is opened before the read, so the read and the update form one
        // write transaction.
        const std::int32_t next = CurrentNumber(db) + 1;
        StoreNumber(db, next);
        t.Commit();
        return next;
    });
}

std::int32_t NextProtocolNumber(TDatabase& db, const TRetryQuestion& retry) {
    return WithRetry(retry, [&] {
        // This only reads, but a missing row is still inserted as 0 and committed.
        TTransaction t(db, TTransaction::Mode::Deferred);
        const std::int32_t next = CurrentNumber(db) + 1;
        t.Commit();
        return next;
    });
}

void SetNextProtocolNumber(TDatabase& db, std::int32_t next, const TRetryQuestion& retry) {
    WithRetry(retry, [&] {
        TTransaction t(db, TTransaction::Mode::Immediate);
        // Called for its side effect: it creates the row when missing, so the update below has a
        // row to change.
        CurrentNumber(db);
        // Stores next - 1 because TakeProtocolNumber adds one: next 120 stores 119, and the next
        // protocol gets 120.
        StoreNumber(db, next - 1);
        t.Commit();
        // The lambda returns a value only because WithRetry returns whatever f returns.
        return 0;
    });
}

std::string ProtocolTemplateBaseName(char group) {
    switch (group) {
        // Three-phase and single-phase meters; the letter tells the groups apart.
        case 'A': return "Норвел-9 3Ф-А";
        case 'B': return "Норвел-9 1Ф-Б";
        case 'C': return "Норвел-9 1Ф-В";
        case 'D': return "Норвел-9 1Ф-Г";
        default: return {};
    }
}

std::string ProtocolTemplatePath(const std::string& templatesFolder, char group, std::int32_t tarification) {
    // Any tarification other than 0 picks the "_нагрев" template.
    return templatesFolder + "/" + ProtocolTemplateBaseName(group) + (tarification == 0 ? "_обычный" : "_нагрев") +
           ".xlsx";
}

std::string ProtocolFilePath(const std::string& protocolsFolder, std::int32_t number, std::int64_t zNumber) {
    char buf[64];
    // "%.5d" pads to at least five digits and leaves longer numbers whole: number 42 with factory
    // number 123456 gives "00042_123456.xlsx".
    std::snprintf(buf, sizeof buf, "%.5d_%.5lld.xlsx", number, static_cast<long long>(zNumber));
    return protocolsFolder + "/" + buf;
}

std::string ProtocolNumberFormat(char group) {
    switch (group) {
        case 'A': return "000000.000";
        case 'B': case 'D': return "0000000.0";
        case 'C': return "00000.00";
        default: return {};
    }
}

std::string FormatWithMask(const std::string& mask, double value) {
    // whole counts the '0's before the point and decimals those after it. Width adds the point and
    // a minus sign, so %0*.*f pads with leading zeros: "0000000.0" with 123.456 gives width 9 and
    // "0000123.5", and "000000.000" with -12.3456 gives width 11 and "-000012.346".
    const auto point = mask.find('.');
    const int whole = static_cast<int>(std::count(mask.begin(), point == std::string::npos ? mask.end() : mask.begin() + static_cast<long>(point), '0'));
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(std::count(mask.begin() + static_cast<long>(point), mask.end(), '0'));
    const int width = whole + (decimals > 0 ? decimals + 1 : 0) + (value < 0 ? 1 : 0);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%0*.*f", std::min(width, 60), std::min(decimals, 20), value);
    return buf;
}

std::vector<TProtocolCell> ProtocolCells(TDatabase& db, const TCounterRow& meter, const TProtocolInput& input) {
    const char group = MeterVersion(meter.VersionID).ProtocolGroup;
    // A version without a protocol group gives no cells.
    if (group == 0) return {};
    const bool groupA = group == 'A';
    // Group A gets the 31 cells of Map2 and every other group the 11 of Map1; values has one entry
    // per cell, and entries not set below stay empty text.
    const TCellMap& map = groupA ? Map2() : Map1();
    const std::string mask = ProtocolNumberFormat(group);
    std::vector<std::string> values(map.size());
    values[0] = "ПРОТОКОЛ № " + std::to_string(input.Number);
    values[1] = "Тип: " + meter.VersionName;
    // Written as decimal text so that WriteProtocol can turn it back with std::stod.
    values[2] = std::to_string(meter.ZNumber);
    values[3] = meter.CounterCreateDate;
    values[4] = meter.CounterCheckDate;

    // Readings by parameter (in order) and tariff.
    std::map<std::int32_t, std::map<std::int32_t, double>> byParam;
    // Group A stores floats and the other groups integers; both are divided by 1000.
    for (const auto& r : Readings(db, meter.CounterID))
        byParam[r.ParamID][r.ParamIndex] =
            groupA ? BlobAsFloat(r.Data) / 1000.0 : static_cast<double>(BlobAsInteger(r.Data)) / 1000.0;
    const auto reading = [&](std::size_t quantity, std::int32_t tariff) -> std::optional<double> {
        // Quantity q is the q-th parameter, in ascending ParamID, among those with a reading on
        // the newest day. A missing quantity or tariff gives no value, so its cell stays blank.
        if (quantity >= byParam.size()) return std::nullopt;
        const auto& tariffs = std::next(byParam.begin(), static_cast<long>(quantity))->second;
        const auto it = tariffs.find(tariff);
        if (it == tariffs.end()) return std::nullopt;
        return it->second;
    };
    const auto put = [&](std::size_t k, std::optional<double> v) {
        // Only present values are formatted; absent ones keep the empty text.
        if (v) values[k] = FormatWithMask(mask, *v);
    };
    const std::string today = DateText(input.Today);
    if (groupA) {
        // Rows are the quantities, columns the tariffs, the last column their sum.
        for (std::size_t q = 0; q < 6; ++q) {
            // The sum stays empty when no tariff has a value, and otherwise adds only the present
            // ones: 1.5 and 2.25 with tariff 3 missing give 3.75.
            std::optional<double> sum;
            for (std::int32_t t = 0; t < 3; ++t) {
                const auto v = reading(q, t);
                put(5 + q + 6 * static_cast<std::size_t>(t), v);
                if (v) sum = sum.value_or(0) + *v;
            }
            put(23 + q, sum);
        }
        values[29] = input.UserDescription;
        values[30] = today;
    } else {
        std::optional<double> sum;
        for (std::int32_t t = 0; t < 3; ++t) {
            const auto v = reading(0, t);
            put(5 + static_cast<std::size_t>(t), v);
            if (v) sum = sum.value_or(0) + *v;
        }
        put(8, sum);
        values[9] = input.UserDescription;
        values[10] = today;
    }
    std::vector<TProtocolCell> cells;
    for (std::size_t k = 0; k < map.size(); ++k)
        cells.push_back({map[k].first, map[k].second, values[k], k == 2});
    return cells;
}

void WriteProtocol(const std::string& templatePath, const std::vector<TProtocolCell>& cells, const std::string& target) {
    TWorkbook book = TWorkbook::Open(templatePath);
    // Every cell goes to sheet 1, which is also made the active sheet before saving.
    book.Activate(1);
    for (const auto& c : cells) {
        if (c.Number)
            book.SetNumber(1, c.Row, c.Column, std::stod(c.Text));
        else
            book.SetText(1, c.Row, c.Column, c.Text);
    }
    book.SaveAs(target);
}

TProtocolDraft DraftProtocol(TDatabase& db, const TCounterRow& meter, const TConfiguration& config,
                             const std::string& userDescription, const std::string& templatesFolder,
                             const std::string& protocolsFolder, const TRetryQuestion& retry) {
    TProtocolDraft d;
    // The number is taken before any check, so a version without a protocol, a missing template or
    // a folder error still uses up a number.
    d.Number = TakeProtocolNumber(db, retry);
    const char group = MeterVersion(meter.VersionID).ProtocolGroup;
    if (group == 0) {
        d.Message = kNoProtocolText;
        d.Information = true;
        return d;
    }
    d.TemplatePath = ProtocolTemplatePath(templatesFolder, group, config.TarificationType);
    std::error_code ec;
    // An error from the file system counts as a missing template.
    if (!std::filesystem::is_regular_file(d.TemplatePath, ec)) {
        d.Message = "Не найден шаблон протокола параметризации: " + d.TemplatePath;
        return d;
    }
    // Readable by the office, writable by its owner only, whatever the umask.
    if (std::string error; !MakeFolders(protocolsFolder, 0755, error)) {
        d.Message = error;
        return d;
    }
    d.SuggestedPath = ProtocolFilePath(protocolsFolder, d.Number, meter.ZNumber);
    // The cells are read from the database here, before anything is written.
    d.Cells = ProtocolCells(db, meter, TProtocolInput{d.Number, userDescription, TodayDate()});
    d.Ok = true;
    return d;
}

TProtocolResult MakeProtocol(TDatabase& db, const TCounterRow& meter, const TConfiguration& config,
                             const std::string& userDescription, const std::string& templatesFolder,
                             const std::string& protocolsFolder, const TRetryQuestion& retry,
                             const std::function<bool(const std::string& path)>& mayOverwrite) {
    TProtocolResult result;
    const TProtocolDraft d =
        DraftProtocol(db, meter, config, userDescription, templatesFolder, protocolsFolder, retry);
    result.Number = d.Number;
    result.Message = d.Message;
    result.Information = d.Information;
    if (!d.Ok) return result;
    std::error_code ec;
    // An error while checking counts as no file. Without a mayOverwrite callback an existing file
    // is always kept.
    if (std::filesystem::exists(d.SuggestedPath, ec) && !(mayOverwrite && mayOverwrite(d.SuggestedPath))) {
        result.Message = "Файл " + d.SuggestedPath + " уже существует и оставлен без изменений";
        result.FileExists = true;
        return result;
    }
    // A write failure becomes the message; Ok stays false, and the number stays taken.
    try {
        WriteProtocol(d.TemplatePath, d.Cells, d.SuggestedPath);
    } catch (const std::exception& e) {
        result.Message = e.what();
        return result;
    }
    result.Ok = true;
    result.Path = d.SuggestedPath;
    return result;
}
