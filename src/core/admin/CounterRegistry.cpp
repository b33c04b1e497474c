/*
 * Keeps the meter registry: it reads Counters rows joined with their revision from Versions, and
 * it adds, changes and deletes meters together with each meter's own value table named by
 * ValueTableName. Dialog input arrives as TCounterEdit text and passes CheckEdit first. Only then
 * is it written inside a TTransaction, which commits the row and the table change together.
 * FreeCounterID proposes the id the add dialog starts with, and AddCounter tells a taken id apart
 * from other database errors. CopyParams with its refusal and question texts serves pasting one
 * meter's stored values onto another, and CounterJournal lists a meter's poll sessions.
 */
#include "admin/CounterRegistry.h"

#include "db/DataBaseModule.h"
#include "db/DictionaryQueries.h"
#include "model/CounterParam.h"
#include "shell/Text.h"

#include <charconv>
#include <limits>

namespace {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so on valid UTF-8 it gives
// characters, not bytes. A two-letter Cyrillic name is 4 bytes and counts 2, which means the
// length limits are in characters.
std::size_t Utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Shared column list of ListCounters and FindCounter. ReadCounter reads these columns by position,
// so any change to their order here must be made there too. The LEFT JOIN keeps meters whose
// revision has no Versions row.
constexpr const char* kCounterSelect =
    "SELECT Counters.CounterID, Counters.CounterName, Counters.VersionID, Counters.VersionInternalID, "
    "Versions.VersionName, Counters.ZNumber, Counters.IniDateTime, Counters.CounterCreateDate, "
    "Counters.CounterCheckDate FROM Counters LEFT JOIN Versions "
    "ON Versions.VersionInternalID = Counters.VersionInternalID";

TCounterRow ReadCounter(const TStatement& q) {
    TCounterRow r;
    r.CounterID = q.Int(0);
    r.CounterName = q.Text(1);
    r.VersionID = q.Int(2);
    r.VersionInternalID = q.Int(3);
    r.VersionName = q.Text(4);
    r.ZNumber = q.Int64(5);
    r.IniDateTime = q.Date(6);
    r.CounterCreateDate = q.Text(7);
    r.CounterCheckDate = q.Text(8);
    return r;
}

// Id, factory number and texts of the dialog; nullopt when they are acceptable.
std::optional<TAdminResult> CheckEdit(const TCounterEdit& e, std::int32_t& id, std::int32_t& znumber) {
    // Checks run in this order and the first failure is returned, so a bad id is reported before a
    // bad factory number or bad text.
    auto parsedId = ParseCounterNumber(e.IdText);
    if (!parsedId) return TAdminResult::Failure("Ошибка при вводе идентификатора!", TAdminResult::Field::Name);
    // 0 stands for "no meter selected" in the meter commands.
    if (*parsedId == 0)
        return TAdminResult::Failure("Идентификатор счетчика должен быть от 1 до 2147483647!", TAdminResult::Field::Name);
    // Unlike the id, a factory number of 0 is accepted.
    auto parsedZ = ParseCounterNumber(e.ZNumberText);
    if (!parsedZ) return TAdminResult::Failure("Ошибка при вводе заводского номера!");
    // Encoding is checked before any length, since Utf8Length counts characters correctly only on
    // valid UTF-8. Both dates may be empty; the name may not.
    if (!text::IsValidUtf8(e.Name) || !text::IsValidUtf8(e.CreateDate) || !text::IsValidUtf8(e.CheckDate))
        return TAdminResult::Failure("Текст содержит недопустимые символы!");
    if (e.Name.empty() || Utf8Length(e.Name) > kCounterNameMax)
        return TAdminResult::Failure("Имя счетчика должно содержать от 1 до 50 символов!");
    if (Utf8Length(e.CreateDate) > kCounterDateMax || Utf8Length(e.CheckDate) > kCounterDateMax)
        return TAdminResult::Failure("Дата не может быть длиннее 12 символов!");
    // The outputs are written only once every check has passed, so callers see them unchanged on
    // refusal.
    id = *parsedId;
    znumber = *parsedZ;
    return std::nullopt;
}

}  // namespace

// The digit loop rejects signs, spaces and empty text before from_chars runs, while leading zeros
// pass, so "007" gives 7. Twelve digits always fit the 64-bit value, which is then compared with
// the 32-bit maximum: "2147483647" is accepted and "2147483648" gives nullopt.
std::optional<std::int32_t> ParseCounterNumber(const std::string& text) {
    if (text.empty() || text.size() > kCounterIdDigitsMax) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::vector<TCounterRow> ListCounters(TDatabase& db) {
    std::vector<TCounterRow> rows;
    auto q = db.Prepare(std::string(kCounterSelect) + " ORDER BY Counters.CounterID");
    while (q.Step()) rows.push_back(ReadCounter(q));
    return rows;
}

std::optional<TCounterRow> FindCounter(TDatabase& db, std::int32_t counterID) {
    auto q = db.Prepare(std::string(kCounterSelect) + " WHERE Counters.CounterID = :CounterID");
    q.BindInt(":CounterID", counterID);
    if (!q.Step()) return std::nullopt;
    return ReadCounter(q);
}

// Only rows with IsInvisible '0' are offered here, whereas FindVersion below looks up any revision
// by key, hidden ones included.
std::vector<TVersionChoice> VersionsForNewCounter(TDatabase& db) {
    std::vector<TVersionChoice> rows;
    auto q = db.Prepare(
        "SELECT VersionInternalID, VersionID, VersionName FROM Versions WHERE IsInvisible = '0' "
        "ORDER BY VersionID, VersionName");
    while (q.Step()) rows.push_back({q.Int(0), q.Int(1), q.Text(2)});
    return rows;
}

std::optional<TVersionChoice> FindVersion(TDatabase& db, std::int32_t versionInternalID) {
    auto q = db.Prepare("SELECT VersionInternalID, VersionID, VersionName FROM Versions WHERE VersionInternalID = :ID");
    q.BindInt(":ID", versionInternalID);
    if (!q.Step()) return std::nullopt;
    return TVersionChoice{q.Int(0), q.Int(1), q.Text(2)};
}

// CheckEdit runs before any database access. The insert and CreateValueTable share one
// transaction, committed only after both succeed; an exception leaves before Commit. On success
// the result carries the new id.
TAdminResult AddCounter(TDatabase& db, const TCounterEdit& edit) {
    std::int32_t id = 0, znumber = 0;
    if (auto refused = CheckEdit(edit, id, znumber)) return *refused;
    try {
        TTransaction tx(db);
        // IniDateTime is set to the moment of adding, and the factory number is stored from its
        // parsed 32-bit value.
        db.Prepare(
              "INSERT INTO Counters (CounterID, CounterName, VersionID, VersionInternalID, ZNumber, IniDateTime, "
              "CounterCreateDate, CounterCheckDate) VALUES (:CounterID, :CounterName, :VersionID, :VersionInternalID, "
              ":ZNumber, :InitDate, :CounterCreateDate, :CounterCheckDate)")
            .BindInt(":CounterID", id)
            .BindText(":CounterName", edit.Name)
            .BindInt(":VersionID", edit.VersionID)
            .BindInt(":VersionInternalID", edit.VersionInternalID)
            .BindInt(":ZNumber", znumber)
            .BindDate(":InitDate", NowDateTime())
            .BindText(":CounterCreateDate", edit.CreateDate)
            .BindText(":CounterCheckDate", edit.CheckDate)
            .Execute();
        CreateValueTable(db, id);
        tx.Commit();
        return TAdminResult::Success(id);
    } catch (const TDatabaseError& e) {
        // Disk full and busy are recognised first; every other database error is then tested for a
        // duplicate id.
        if (e.IsDiskFull()) return TAdminResult::Failure("Нет места на диске: счетчик не добавлен!");
        if (e.IsBusy()) return TAdminResult::Failure("База данных занята другой программой: счетчик не добавлен!");
        // Another workstation (or window) took the number since the dialog proposed it.
        try {
            // A duplicate is recognised by a constraint violation, by a Counters row already
            // holding the id, or by a value table of that name left in the database. These checks
            // query the database again, so their own errors are swallowed and end in the generic
            // message.
            if (e.IsConstraint() || FindCounter(db, id) || db.TableExists(ValueTableName(id)))
                return TAdminResult::Failure("Счетчик с идентификатором " + std::to_string(id) +
                                                 " уже есть в базе данных (возможно, добавлен с другого рабочего места)!",
                                             TAdminResult::Field::Name);
        } catch (const TDatabaseError&) {
        }
        return TAdminResult::Failure("Ошибка при добавлении нового счетчика!");
    } catch (const std::exception&) {
        return TAdminResult::Failure("Ошибка при добавлении нового счетчика!");
    }
}

// With an empty table MAX is NULL and the proposal is 1; with ids up to 41 it is 42. If only
// negative ids exist, the max with 0 also gives 1.
std::optional<std::int32_t> FreeCounterID(TDatabase& db) {
    TStatement top = db.Prepare("SELECT MAX(CounterID) FROM Counters");
    const std::int64_t max = top.Step() && !top.IsNull(0) ? top.Int64(0) : 0;
    if (max < std::numeric_limits<std::int32_t>::max()) return static_cast<std::int32_t>(std::max<std::int64_t>(max, 0) + 1);
    // The greatest number is taken: the first gap from 1 upward.
    TStatement gap = db.Prepare(
        "SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM Counters WHERE CounterID = 1) "
        "UNION ALL SELECT MIN(c.CounterID + 1) FROM Counters c WHERE c.CounterID >= 1 "
        "AND c.CounterID < 2147483647 AND NOT EXISTS (SELECT 1 FROM Counters d WHERE d.CounterID = c.CounterID + 1)");
    // This is reached only when 2147483647 is taken. The first branch yields 1 when 1 is free. The
    // second yields the smallest c+1 absent from the table, or a NULL row when there is no gap,
    // hence the IsNull test. With ids {1, 2, 5, 2147483647} the answer is 3.
    while (gap.Step())
        if (!gap.IsNull(0)) return static_cast<std::int32_t>(gap.Int64(0));
    return std::nullopt;
}

// The row is found by the typed id, so the id itself cannot change here, and IniDateTime keeps its
// value. When no row has that id, nothing is updated and the failure returns before Commit.
TAdminResult EditCounter(TDatabase& db, const TCounterEdit& edit) {
    std::int32_t id = 0, znumber = 0;
    if (auto refused = CheckEdit(edit, id, znumber)) return *refused;
    try {
        TTransaction tx(db);
        const int changed =
            db.Prepare(
                  "UPDATE Counters SET CounterName = :CounterName, ZNumber = :ZNumber, CounterCreateDate = "
                  ":CounterCreateDate, CounterCheckDate = :CounterCheckDate, VersionID = :VersionID, "
                  "VersionInternalID = :VersionInternalID WHERE CounterID = :CounterID")
                .BindText(":CounterName", edit.Name)
                .BindInt(":ZNumber", znumber)
                .BindText(":CounterCreateDate", edit.CreateDate)
                .BindText(":CounterCheckDate", edit.CheckDate)
                .BindInt(":VersionID", edit.VersionID)
                .BindInt(":VersionInternalID", edit.VersionInternalID)
                .BindInt(":CounterID", id)
                .Execute();
        if (changed == 0) return TAdminResult::Failure("Ошибка при изменении данных о счетчике!");
        // A meter whose value table is missing gets it back in the same transaction as the update.
        if (!db.TableExists(ValueTableName(id))) CreateValueTable(db, id);
        tx.Commit();
        return TAdminResult::Success(id);
    } catch (const std::exception&) {
        return TAdminResult::Failure("Ошибка при изменении данных о счетчике!");
    }
}

// The value table is dropped first, then the TaskCounter and DiapIndex rows, then the Counters
// row. If that last delete removes nothing, the failure returns before Commit. CounterPrograms
// rows are not touched.
TAdminResult DeleteCounter(TDatabase& db, std::int32_t counterID) {
    try {
        TTransaction tx(db);
        // A missing value table stops the deletion before any row goes.
        TTable(db, ValueTableName(counterID)).Drop();
        db.Prepare("DELETE FROM TaskCounter WHERE TaskCounter.CounterID = :CounterID").BindInt(":CounterID", counterID).Execute();
        db.Prepare("DELETE FROM DiapIndex WHERE CounterID = :CounterID").BindInt(":CounterID", counterID).Execute();
        if (db.Prepare("DELETE FROM Counters WHERE CounterID = :CounterID").BindInt(":CounterID", counterID).Execute() == 0)
            return TAdminResult::Failure("Ошибка при удалении счетчика!");
        tx.Commit();
        return TAdminResult::Success();
    } catch (const std::exception&) {
        return TAdminResult::Failure("Ошибка при удалении счетчика!");
    }
}

std::string DeleteCounterQuestion(const std::string& name) { return "Вы желаете удалить счетчик «" + name + "»?"; }

// Returns true only when every selected row was either skipped or queued; the first refused
// QueueValue or any exception gives false.
bool CopyParams(TDatabase& db, std::int32_t sourceID, std::int32_t targetID) {
    try {
        // Values queued for a meter without a table would only fail later in the writer.
        if (!db.TableExists(ValueTableName(targetID))) return false;
        // A table name cannot be a bound parameter, so the source table goes into the SQL through
        // QuoteIdentifier. Only values of parameters whose file has ReadOnly '0' are read. They
        // are sorted by parameter, index and change time, so a later value of the same slot is
        // queued after an earlier one.
        auto q = db.Prepare("SELECT Params.*, ParamValues.ParamIndex AS StoredIndex, ParamValues.DataValue FROM " +
                            QuoteIdentifier(ValueTableName(sourceID)) +
                            " ParamValues, Files, Params WHERE (Files.ReadOnly = '0') AND (Files.FileID = Params.FileID) "
                            "AND (Params.ParamID = ParamValues.ParamID) "
                            "ORDER BY Params.ParamID ASC, ParamValues.ParamIndex ASC, ParamValues.ChangeDateTime ASC");
        // Taken once, so every value queued in this run carries the same date.
        const TDateTime today = TodayDate();
        while (q.Step()) {
            const TParamRow row = ReadParamRow(q);
            TCounterParam p;
            p.ParamID = row.ParamID;  // not part of what LoadFromParamRow takes over
            p.LoadFromParamRow(row);
            // The index is read from the source's value table through the StoredIndex alias, not
            // from the Params columns.
            p.ParamIndex = static_cast<std::uint16_t>(q.Int("StoredIndex"));
            const TBlob blob = q.Blob("DataValue");
            p.LoadValueFromField(blob);
            // A parameter marked read-only is skipped even when its file is writable.
            if (p.IsReadOnly) continue;
            // A stored value that holds nothing the meter could take (out of its range,
            // no valid date) is not handed on: the target keeps what it has.
            if (p.WriteRefusal()) continue;
            if (!p.QueueValue(targetID, today, true)) return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string CopyParamsQuestion(const TCounterRow& source, const TCounterRow& target) {
    return "Применить к счетчику " + target.CounterName + " (ID = " + std::to_string(target.CounterID) +
           ") параметры, скопированные со счетчика " + source.CounterName + " (ID = " +
           std::to_string(source.CounterID) + ")?";
}

// Versions are compared by VersionID, the version code, so two different revisions of one code
// pass. The version mismatch is reported before the same-meter case.
std::optional<std::string> CopyParamsRefusal(const TCounterRow& source, const TCounterRow& target) {
    if (source.VersionID != target.VersionID)
        return "Версия счетчика, параметры которого скопированы в буфер, не совпадает с версией указанного счетчика!";
    if (source.CounterID == target.CounterID)
        return "ID счетчика, параметры которого скопированы в буфер, и счетчика, для которого параметры будут "
               "применены, совпадают! Копирование параметров невозможно!";
    return std::nullopt;
}

// Joins each session row with its file's name, so rows whose FileID has no Files row are left out.
// Sessions at the same date and time are ordered by the file's internal id.
std::vector<TCounterJournalRow> CounterJournal(TDatabase& db, std::int32_t counterID) {
    std::vector<TCounterJournalRow> rows;
    auto q = db.Prepare(
        "SELECT CounterPrograms.CDate, CounterPrograms.CTime, CounterPrograms.Readed, CounterPrograms.Writed, "
        "Files.FileName FROM CounterPrograms, Files WHERE (CounterPrograms.CounterID = :CounterID) AND "
        "(CounterPrograms.FileID = Files.FileID) ORDER BY CounterPrograms.CDate, CounterPrograms.CTime, "
        "Files.FileInternalID");
    q.BindInt(":CounterID", counterID);
    while (q.Step()) {
        TCounterJournalRow r;
        r.CDate = q.Date(0);
        r.CTime = q.Time(1);
        r.Readed = q.Text(2);
        r.Writed = q.Text(3);
        r.FileName = q.Text(4);
        rows.push_back(std::move(r));
    }
    return rows;
}
