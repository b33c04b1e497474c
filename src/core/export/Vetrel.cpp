#include "export/Vetrel.h"

#include "db/DataBaseModule.h"
#include "export/Workbook.h"
#include "model/CounterParam.h"
#include "shell/MeterVersion.h"
#include "shell/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

namespace {

const std::set<std::int32_t>& TariffSet() {
    static const std::set<std::int32_t> s = {33,   350,  355,  360,  365,  606,  2101, 789,  790,  795,  800,
                                             805,  810,  815,  1581, 1582, 1583, 1584, 1585, 1586, 1587, 1381,
                                             1382, 1383, 1384, 1385, 1386, 2077, 2078, 2079, 2080, 2081, 2082};
    return s;
}

const std::set<std::int32_t>& TotalSet() {
    static const std::set<std::int32_t> s = {742,  743,  744,  745,  1150, 1151, 1152, 1153, 1154, 1155,
                                             1829, 1830, 1831, 1832, 1833, 1834, 1835, 1515, 1516, 1517,
                                             1518, 1519, 1520, 1521, 1387, 1388, 1389, 1390, 1391, 1392,
                                             2083, 2084, 2085, 2086, 2087, 2088};
    return s;
}

const std::set<std::int32_t>& ProfileSet() {
    static const std::set<std::int32_t> s = {302,  303,  529,  530,  531,  639,  640,  670,  671,  2147,
                                             2148, 2240, 2241, 1394, 1395, 1396, 1397, 1398, 1399, 1400,
                                             2065, 2066, 2067, 2068, 2069, 2070, 1506, 1507, 1508, 1509,
                                             1510, 1511, 1512};
    return s;
}

// Parameters holding the moment of a load-profile point; the point's values are the
// parameters numbered right after it. Other rows of the profile set (totals such as
// 670, 671, 2065-2070) belong to no point and give no line.
bool IsPointDate(std::int32_t param) {
    switch (param) {
        case 302: case 529: case 639: case 1394: case 1506: case 2147: case 2240: return true;
        default: return false;
    }
}

// A stored value the file cannot carry; WriteVetrelFile names the meter.
struct TVetrelValueError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How a line of one record type is read for one layout.
struct TLineLayout {
    bool Handled = false;
    bool DateRow = false;   // the first row of a line holds its date
    int Values = 0;         // value rows read after it
    char Reader = 'F';      // F: 8-byte float, I: 1-4-byte integer
    bool SkipOne = false;   // no value read, one row consumed, every field "-1"
};

// [layout 1..6][record type 2, 1, 0]
TLineLayout LayoutOf(std::int32_t layout, int type) {
    const TLineLayout none{};
    const auto f = [](bool date, int n) { return TLineLayout{true, date, n, 'F', false}; };
    const auto i = [](bool date, int n) { return TLineLayout{true, date, n, 'I', false}; };
    switch (layout) {
        case 1: return type == 2 ? f(false, 1) : type == 1 ? none : i(true, 1);
        case 2: return type == 2 ? f(false, 4) : type == 1 ? f(false, 4) : f(true, 2);
        case 3: return type == 2 ? i(false, 1) : type == 1 ? TLineLayout{true, false, 0, 'I', true} : i(true, 1);
        case 4: return type == 2 ? f(true, 6) : type == 1 ? f(false, 6) : f(true, 6);
        case 5: return f(true, 6);
        case 6: return type == 0 ? none : f(false, 6);
        default: return none;
    }
}

struct TRow {
    std::int32_t ParamID = 0;
    std::int32_t ParamIndex = 0;
    TDateTime Day = 0;
    TBlob Data;
};

// The rows of the parameters of `set` dated `from` or later, ordered by index,
// parameter and day. One key range per parameter: the meter's other rows (years of
// statistics and profile) are never read nor sorted.
std::vector<TRow> ReadRows(TDatabase& db, std::int32_t counterID, const std::set<std::int32_t>& set, TDateTime from = 0) {
    auto st = db.Prepare("SELECT ParamID, ParamIndex, ChangeDateTime, DataValue FROM " +
                         QuoteIdentifier(ValueTableName(counterID)) +
                         " ParamValues WHERE ParamID = :ParamID AND ChangeDateTime >= :From");
    std::vector<TRow> rows;
    for (const std::int32_t id : set) {
        st.Reset();
        st.BindInt(":ParamID", id).BindDate(":From", from);
        while (st.Step()) rows.push_back({st.Int(0), st.Int(1), st.Date(2), st.Blob(3)});
    }
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
        if (a.ParamIndex != b.ParamIndex) return a.ParamIndex < b.ParamIndex;
        if (a.ParamID != b.ParamID) return a.ParamID < b.ParamID;
        return a.Day < b.Day;
    });
    return rows;
}

// Rows of the newest day among them only.
std::vector<TRow> NewestDay(std::vector<TRow> rows) {
    TDateTime newest = 0;
    for (const auto& r : rows) newest = std::max(newest, r.Day);
    std::erase_if(rows, [&](const TRow& r) { return r.Day != newest; });
    return rows;
}

std::string Join(const std::vector<std::string>& fields) {
    std::string line;
    for (const auto& f : fields) line += f + "\t";
    return line;
}

double Read(const TRow& row, char reader) {
    return reader == 'I' ? static_cast<double>(BlobAsInteger(row.Data)) : BlobAsFloat(row.Data);
}

// Lines of one group of rows (one tariff, total or profile point): each line starts on
// the next row left. Profile values follow their date parameter by number, so a row
// that is missing leaves "-1" in its own field instead of moving the others.
void GroupLines(const std::vector<TRow>& rows, int type, const TLineLayout& layout, const TVetrelOptions& options,
                std::vector<std::string>& out) {
    std::size_t pos = 0;
    while (pos < rows.size()) {
        const TRow& first = rows[pos];
        if (type == 0 && layout.DateRow && !IsPointDate(first.ParamID)) {
            ++pos;
            continue;
        }
        std::vector<std::string> fields(9, "-1");
        fields[0] = std::to_string(type);
        fields[1] = std::to_string(type == 2 ? first.ParamIndex + 1 : first.ParamIndex);
        TDateTime when = first.Day;
        if (layout.SkipOne) {
            ++pos;
        } else {
            std::int32_t expected = 0;
            if (layout.DateRow) {
                when = BlobAsDateTime(first.Data);
                expected = first.ParamID + 1;
                ++pos;
            }
            for (int k = 0; k < layout.Values && pos < rows.size(); ++k) {
                if (type == 0 && layout.DateRow && rows[pos].ParamID != expected + k) {
                    if (rows[pos].ParamID < expected + k) ++pos, --k;  // a stray row of this point
                    continue;
                }
                double v = Read(rows[pos], layout.Reader) / 1000.0;
                if (type != 0) v *= options.Ratio;
                try {
                    fields[static_cast<std::size_t>(2 + k)] = VetrelNumberText(v);
                } catch (const std::invalid_argument& e) {
                    // The import must never get a malformed number: the file is not written.
                    throw TVetrelValueError("параметр " + std::to_string(rows[pos].ParamID) + " (индекс " +
                                            std::to_string(rows[pos].ParamIndex) + "): " + e.what());
                }
                ++pos;
            }
        }
        fields[8] = VetrelDateTimeText(when);
        if (type == 0) {
            const TDateTime day = std::floor(when);
            if (day < std::floor(options.From) || day > std::floor(options.To)) continue;
        }
        out.push_back(Join(fields));
    }
}

}  // namespace

std::string VetrelDateTimeText(TDateTime value) {
    // Days from 30.12.1899 to a calendar date (proleptic Gregorian).
    const long long days = static_cast<long long>(std::floor(value));
    long long secs = std::llround((value - std::floor(value)) * 86400.0);
    long long z = days - 25569 + 719468;  // to days since 0000-03-01
    if (secs >= 86400) secs -= 86400, ++z;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char buf[160];
    if (secs == 0)
        std::snprintf(buf, sizeof buf, "%02lld.%02lld.%04lld", d, m, y);
    else
        std::snprintf(buf, sizeof buf, "%02lld.%02lld.%04lld %02lld:%02lld:%02lld", d, m, y, secs / 3600,
                      secs / 60 % 60, secs % 60);
    return buf;
}

std::string VetrelNumberText(double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("значение не является конечным числом");
    // Sized to the number: a double in fixed notation can run to 309 integer digits,
    // and a cut text would reach the accounting import as another number.
    const int length = std::snprintf(nullptr, 0, "%.3f", value);
    if (length <= 0) throw std::invalid_argument("значение не может быть записано числом");
    std::string s(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(s.data(), s.size(), "%.3f", value);
    s.resize(static_cast<std::size_t>(length));
    // A value that rounds to zero is zero, without a sign the import might refuse.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

std::vector<std::string> VetrelLines(TDatabase& db, std::int32_t counterID, std::int32_t versionId,
                                     const TVetrelOptions& options) {
    const std::int32_t layoutNo = MeterVersion(versionId).VetrelLayout;
    std::vector<std::string> out;

    // Tariff energies and totals: the newest reading day, one group per index.
    for (int type : {2, 1}) {
        auto rows = NewestDay(ReadRows(db, counterID, type == 2 ? TariffSet() : TotalSet()));
        if (type == 2) std::erase_if(rows, [&](const TRow& r) { return r.ParamIndex >= options.TariffCount; });
        const TLineLayout layout = LayoutOf(layoutNo, type);
        if (!layout.Handled) continue;
        std::map<std::int32_t, std::vector<TRow>> groups;
        for (auto& r : rows) groups[r.ParamIndex].push_back(std::move(r));
        for (const auto& [index, group] : groups) GroupLines(group, type, layout, options, out);
    }

    // Profile points: one group per index and reading day.
    const TLineLayout layout = LayoutOf(layoutNo, 0);
    if (layout.Handled) {
        std::map<std::pair<std::int32_t, TDateTime>, std::vector<TRow>> groups;
        // A point is stored on its own day or later, never before it: rows dated before
        // the first day cannot hold a point of the range.
        for (auto& r : ReadRows(db, counterID, ProfileSet(), std::floor(options.From)))
            groups[{r.ParamIndex, r.Day}].push_back(std::move(r));
        for (const auto& [key, group] : groups) GroupLines(group, 0, layout, options, out);
    }
    return out;
}

std::string VetrelFilePath(const std::string& home, std::int64_t zNumber) {
    return home + std::to_string(zNumber) + ".txt";
}

std::string WriteVetrelFile(TDatabase& db, std::int32_t counterID, std::int32_t versionId, std::int64_t zNumber,
                            const TVetrelOptions& options, const std::string& home) {
    std::string bytes;
    std::vector<std::string> lines;
    try {
        lines = VetrelLines(db, counterID, versionId, options);
    } catch (const TVetrelValueError& e) {
        throw std::runtime_error("Файл для Ветрел не записан: счетчик № " + std::to_string(zNumber) + ", " + e.what());
    }
    for (const auto& line : lines) bytes += text::Utf8ToAnsi(line) + "\r\n";
    const std::string path = VetrelFilePath(home, zNumber);
    WriteFileAtomically(path, bytes);
    return path;
}
