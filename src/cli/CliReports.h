#pragma once
// The report tables olmar-cli exports: one function between the export command and
// the report builders, so the builders plug in at one place.

#include "admin/CounterRegistry.h"
#include "reports/ReportTable.h"

#include <optional>
#include <string>

namespace cli {

struct ReportRequest {
    std::string Kind;  // "stat", "profile" or "params"
    TCounterRow Meter;
    std::optional<std::string> Date;  // --date
    std::optional<std::string> From;  // --from
    std::optional<std::string> To;    // --to
};

// The report's tables, or nullopt with `error` (Russian) when it cannot be built.
std::optional<TReport> BuildReport(const ReportRequest& request, std::string& error);

}  // namespace cli
