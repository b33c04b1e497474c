#include "CliReports.h"

namespace cli {

// The report builders are joined here as they come; until then a report kind that
// has none is refused with a clear message instead of an empty workbook.
std::optional<TReport> BuildReport(const ReportRequest& request, std::string& error) {
    error = "Отчет «" + request.Kind + "» пока не может быть построен в olmar-cli";
    return std::nullopt;
}

}  // namespace cli
