#pragma once
// The meter parameter editor without its windows: the pages (one per settings area
// of the meter's revision), the names the grid shows, the edit dialog's per-type
// editor, key filter and validation, storing an edited value and deleting a holiday
// date, queueing the defaults on OK, the time-zone check of the tariff schedules and
// the report of the pages for printing and export.
//
// Nothing here shows a message: refusals come back as Russian texts.

#include "db/Database.h"
#include "model/CounterFile.h"
#include "reports/PrintPages.h"
#include "reports/ReportTable.h"
#include "sessions/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace editor {

// ---- one parameter ----

// Which control of the edit dialog edits a parameter of this type.
enum class TEditorKind { None, Text, YesNo, DateTime, Time, DayMonth, Enum };
TEditorKind EditorKindOf(const TCounterParam& p);

// The key filter of the dialog's text field: control characters always pass; type 1
// takes "-" and digits, types 2 and 35 also the decimal separators; other types are
// not filtered.
bool EditKeyAccepted(std::int32_t paramType, char32_t key);

// The text the dialog's field starts with for the parameter's current value (reals
// fixed with four decimals, dates and times in the value-text convention, the
// enumeration entry's name, "Да"/"Нет").
std::string EditorText(const TCounterParam& p);

inline constexpr const char* kBadValueText = "Неверно введен параметр!";
// "Значение параметра может быть в пределах от MIN до MAX!"
std::string RangeMessage(std::int32_t minValue, std::int32_t maxValue);

// Validates `text` as the dialog does for the parameter's type and sets the value.
// Texts per type: an integer or a real; the text itself (cut to InFileSize
// characters); "Да"/"Нет"; "d.m.yyyy h:mm[:ss]" for dates with time; "h:mm[:ss]";
// "d.m[.yyyy]" for a day and month; the entry's name for an enumeration. Returns the
// refusal (the value is then unchanged) or nullopt.
std::optional<std::string> SetEditedValue(TCounterParam& p, const std::string& text);

// A type-16 parameter whose name begins with "Праздник": the dialog offers "Удалить".
bool IsHolidayDate(const TCounterParam& p);

// One stored value of a parameter, as the dialog's history grid shows it.
struct THistoryRow {
    TDateTime ChangeDateTime = 0;
    std::string DateText;   // "Дата"
    std::string ValueText;  // "Значение"
    TBlob Value;
};
// The stored values of (ParamID, ParamIndex) in the table's key order; empty when the
// meter has no value table.
std::vector<THistoryRow> LoadHistory(TDatabase& db, std::int32_t counterID, const TCounterParam& p);
// Puts the newest of `history` into the parameter (the dialog's starting value);
// false when the history is empty.
bool TakeLastHistoryValue(TCounterParam& p, const std::vector<THistoryRow>& history);

// Stores the parameter's value for the meter at once, through the background writer
// (the one that runs, or a writer of its own on `databasePath`): whatever the writer
// still holds is committed first, so an older queued value can never overwrite this
// edit. The error text, or nullopt once the value is committed.
std::optional<std::string> StoreEditedValue(const std::string& databasePath, std::int32_t counterID,
                                            const TCounterParam& p);
// "Удалить" of a holiday date: the value becomes "no date" and only the row of this
// ParamID and ParamIndex is replaced.
std::optional<std::string> DeleteHolidayDate(const std::string& databasePath, std::int32_t counterID,
                                             TCounterParam& p);

// ---- the window's pages ----

// Rows of the revision rules: true when the area, or the parameter of it, is not shown
// for meters of this revision (VersionInternalID).
bool LeftOutByRevision(std::int32_t versionInternalID, std::int32_t fileID, std::int32_t paramID);
// Column "Параметр": season records, day types and array elements named.
std::string ShownParamName(const TCounterParam& p);

struct TParamPage {
    std::string Caption;  // the area's FileName
    std::unique_ptr<TCounterFile> File;
};

// A failure of the time-zone check: the box to show and the page to bring forward.
struct TZoneError {
    std::size_t Page = 0;
    std::string Title;  // box caption; empty for a plain error message
    std::string Text;
};
struct TZoneCheck {
    bool Ok = true;
    std::vector<TZoneError> Errors;  // in the order the window shows them
};
inline constexpr const char* kZoneErrorTitle = "Ошибка ввода временных зон";
inline constexpr const char* kZoneContinueQuestion = "Ошибка при вводе временных зон. Все равно продолжить сохранение?";

class TCounterParamEditor {
public:
    // Builds the pages of the meter's revision and loads the stored values (the newest
    // row of each parameter, as the write session takes it); creates the meter's value
    // table when it is missing. Engine failures are thrown (TDatabaseError); the pages
    // built so far stay.
    void SetCounter(TDatabase& db, const TCounterStat& counter);

    const TCounterStat& Counter() const { return counter_; }
    std::vector<TParamPage> Pages;

    // The parameter at a page's list position, or nullptr.
    TCounterParam* ParamAt(std::size_t page, std::size_t row);
    // The dialog's read-only flag: the area's, else the parameter's.
    bool IsReadOnlyAt(std::size_t page, std::size_t row) const;
    // The first parameter of any page with this ParamID and ParamIndex: page and row.
    std::optional<std::pair<std::size_t, std::size_t>> Find(std::int32_t paramID, std::uint16_t paramIndex) const;

    // The three columns of a page's grid, heading row first.
    std::vector<std::vector<std::string>> PageCells(std::size_t page) const;
    // Every page as a report table (tab caption = page caption), for print and export.
    TReport BuildReport() const;
    // Heading of a printed page of a tab; continuation pages leave out the factory number.
    std::string PrintPageHeader(const std::string& caption, bool firstPage) const;
    // The printout: every tab from a new page, its heading row repeated in bold on each
    // page, rows 5 mm high (taller for a name that needs more lines), the first column
    // 190/C + 30 mm, the others sharing the rest of 190 mm. `onPage` hears the number of
    // pages made after each page; its false stops the build: nullopt (cancelled).
    std::optional<TPrintDocument> BuildPrintPages(const std::function<bool(int pages)>& onPage = {}) const;

    // Time-zone tables of schedule A or B (by the meter's version code); Ok without a
    // schedule.
    TZoneCheck CheckTimeZones() const;
    // OK of the window: queues, dated today, the value of every parameter that is
    // neither read-only nor loaded from the store. The number queued, or nullopt when
    // no background writer takes values.
    std::optional<int> QueueDefaults() const;

private:
    TCounterStat counter_;
};

// Time-zone check on pages that are given directly (the window's and the tests').
TZoneCheck CheckTimeZones(std::int32_t versionID, const std::vector<TParamPage>& pages);

// "Параметр", "Тип", "Значение".
std::vector<std::string> PageHeading();

}  // namespace editor
