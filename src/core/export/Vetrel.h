#pragma once
// The file for the accounting system Vetrel: the latest energies by tariff (record
// type 2), the latest energy totals (1) and the load-profile points of a day range
// (0), read from a meter's value table. Code page 1251, lines ended by CR LF, nine
// fields each followed by a tab; a field without a value holds "-1".

#include "db/Database.h"

#include <cstdint>
#include <string>
#include <vector>

struct TVetrelOptions {
    TDateTime From = 0;        // first day of the profile points written
    TDateTime To = 0;          // last day, inclusive
    std::int32_t TariffCount = 0;  // tariff readings with ParamIndex below it
    std::int32_t Ratio = 1;        // transformation ratio applied to energies
};

// Field 9: "05.03.2024 07:05:09", or only the date when the time is midnight.
std::string VetrelDateTimeText(TDateTime value);
// Fixed point with three decimals and the decimal comma, every digit of the integer
// part written; throws std::invalid_argument for an infinity or a NaN.
std::string VetrelNumberText(double value);

// The lines of a meter of version `versionId` (UTF-8, without line ends). Throws
// std::runtime_error naming the parameter of a value the file cannot carry.
std::vector<std::string> VetrelLines(TDatabase& db, std::int32_t counterID, std::int32_t versionId,
                                     const TVetrelOptions& options);

// "<home><ZNumber>.txt"; `home` ends with '/'.
std::string VetrelFilePath(const std::string& home, std::int64_t zNumber);

// Writes the file (replacing an earlier one through a temporary file) and returns
// its path. Throws TDatabaseError or std::runtime_error naming the path and reason, or
// naming the meter and the parameter whose stored value no number in the file can
// carry (nothing is written then).
std::string WriteVetrelFile(TDatabase& db, std::int32_t counterID, std::int32_t versionId, std::int64_t zNumber,
                            const TVetrelOptions& options, const std::string& home);
