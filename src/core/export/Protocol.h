#pragma once
// The parametrization protocol: a numbered workbook made from the template of the
// meter's protocol group, holding the meter's identity, its readings per tariff, the
// engineer's name and the day.

#include "db/Database.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct TCounterRow;
class TConfiguration;

inline constexpr const char* kNoProtocolText = "Для данной версии не определен протокол параметризации.";
inline constexpr const char* kTakeNumberRetryText = "Не удалось получить очередной номер Протокола, попробывать еще?";
inline constexpr const char* kStoreNumberRetryText = "Не удалось записать номер протокола, попробывать еще?";
inline constexpr const char* kSessionNotDoneText = "Сеанс со счетчиком не был проведен успешно";

// Asked when the number table refuses (locked by another workstation): true tries again,
// false passes the database error on.
using TRetryQuestion = std::function<bool(const TDatabaseError&)>;

// Takes the next protocol number: CurrentProtocolNumber + 1, stored at once in one
// write transaction, so two workstations never take the same number.
std::int32_t TakeProtocolNumber(TDatabase& db, const TRetryQuestion& retry);
// The number the next protocol will get, without taking it.
std::int32_t NextProtocolNumber(TDatabase& db, const TRetryQuestion& retry);
// Makes `next` the number of the next protocol.
void SetNextProtocolNumber(TDatabase& db, std::int32_t next, const TRetryQuestion& retry);

// Template base name of a protocol group ('A'..'D'); empty for none.
std::string ProtocolTemplateBaseName(char group);
// "<folder>/<base>_обычный.xlsx" (tarification 0) or "..._нагрев.xlsx".
std::string ProtocolTemplatePath(const std::string& templatesFolder, char group, std::int32_t tarification);
// "<folder>/NNNNN_ZZZZZ.xlsx": the number and the factory number with at least five digits.
std::string ProtocolFilePath(const std::string& protocolsFolder, std::int32_t number, std::int64_t zNumber);
// Number format of a group's readings ("0000000.0").
std::string ProtocolNumberFormat(char group);
// `value` with `mask`: each "0" a mandatory digit, "." the decimal point.
std::string FormatWithMask(const std::string& mask, double value);

// One value of a protocol and where it goes (1-based row and column).
struct TProtocolCell {
    int Row = 0;
    int Column = 0;
    std::string Text;
    bool Number = false;  // written as a number (the factory number)
};

struct TProtocolInput {
    std::int32_t Number = 0;
    std::string UserDescription;
    TDateTime Today = 0;
};

// The cells of the protocol of `meter` (its group decides values and places).
// Readings are those of the newest day on which the protocol's parameters were stored,
// placed by parameter and tariff; a reading not stored is left blank. Empty for a
// version without a protocol.
std::vector<TProtocolCell> ProtocolCells(TDatabase& db, const TCounterRow& meter, const TProtocolInput& input);

// Opens the template, writes the cells into its first sheet and saves as `target`
// (through a temporary file). Throws TWorkbookError.
void WriteProtocol(const std::string& templatePath, const std::vector<TProtocolCell>& cells, const std::string& target);

// A protocol ready to be written: its number is taken, its cells are made.
struct TProtocolDraft {
    bool Ok = false;
    std::int32_t Number = 0;
    std::string TemplatePath;
    std::vector<TProtocolCell> Cells;
    std::string SuggestedPath;  // NNNNN_ZZZZZ.xlsx in the protocols folder (created when missing)
    std::string Message;        // why not (Russian), when !Ok
    bool Information = false;   // the message is an information, not an error
};
TProtocolDraft DraftProtocol(TDatabase& db, const TCounterRow& meter, const TConfiguration& config,
                             const std::string& userDescription, const std::string& templatesFolder,
                             const std::string& protocolsFolder, const TRetryQuestion& retry);

// The whole protocol of one meter after the optional session: takes a number (also
// for a version without a protocol, as users know it), fills the template and writes
// the file. `mayOverwrite` is asked when the file is already there (false keeps it).
struct TProtocolResult {
    bool Ok = false;
    std::int32_t Number = 0;
    std::string Path;     // the file written
    std::string Message;  // why not (Russian), when !Ok
    bool Information = false;  // the message is an information, not an error
    bool FileExists = false;   // refused because the file is there and may not be replaced
};
TProtocolResult MakeProtocol(TDatabase& db, const TCounterRow& meter, const TConfiguration& config,
                             const std::string& userDescription, const std::string& templatesFolder,
                             const std::string& protocolsFolder, const TRetryQuestion& retry,
                             const std::function<bool(const std::string& path)>& mayOverwrite);
