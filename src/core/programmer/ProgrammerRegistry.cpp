/*
 * Keeps the register of programmer devices, the meters assigned to each, and the journal of their
 * sessions in the database, for dialogs and the command line alike. Reads go straight from
 * Programmers, TaskProgrammer, ProgrammerPrograms, Counters and Files into plain row structs.
 * Writes first check the typed text through the shared digit parser and a UTF-8 character count,
 * then map any TDatabaseError to the Russian message the caller shows. Deleting a device clears
 * its assignments and journal in the same transaction as the device row.
 */
#include "programmer/ProgrammerRegistry.h"

#include "model/ValueText.h"

namespace {

// Accepts 1 to 12 ASCII digits only, so signs, spaces and empty text fail, while leading zeros
// pass ("007" gives 7). Twelve digits stay below 10^12, so the accumulation cannot overflow before
// the range check ("4294967296" against 0xFFFFFFFF gives nullopt).
std::optional<std::uint64_t> Digits(const std::string& text, std::uint64_t max) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > max) return std::nullopt;
    return v;
}

}  // namespace

std::vector<TProgrammerRow> LoadProgrammers(TDatabase& db) {
    std::vector<TProgrammerRow> rows;
    TStatement q = db.Prepare("SELECT ProgrammerID, ProgrammerName, ZNumber FROM Programmers ORDER BY ProgrammerID");
    while (q.Step()) rows.push_back({q.Int(0), q.Text(1), q.Int64(2)});
    return rows;
}

std::optional<TProgrammerRow> FindProgrammer(TDatabase& db, std::int32_t programmerID) {
    TStatement q = db.Prepare("SELECT ProgrammerID, ProgrammerName, ZNumber FROM Programmers WHERE ProgrammerID = :ID");
    q.BindInt(":ID", programmerID);
    // An unknown id yields nullopt rather than an empty row.
    if (!q.Step()) return std::nullopt;
    return TProgrammerRow{q.Int(0), q.Text(1), q.Int64(2)};
}

std::optional<std::int32_t> ParseProgrammerID(const std::string& text) {
    // The bound is the int32 maximum, so "2147483648" is rejected and the cast below cannot wrap.
    auto v = Digits(text, 0x7FFFFFFF);
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::optional<std::uint32_t> ParseDeviceZNumber(const std::string& text) {
    auto v = Digits(text, 0xFFFFFFFFu);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<TProgrammerInputError> SaveProgrammer(TDatabase& db, bool edit, const std::string& idText,
                                                    const std::string& name, const std::string& zNumberText) {
    // Fields are checked in the order id, factory number, name, and the first failure decides
    // which field gets focus.
    const auto id = ParseProgrammerID(idText);
    if (!id) return TProgrammerInputError{TProgrammerInputError::Id, kProgIdInputError};
    const auto z = ParseDeviceZNumber(zNumberText);
    if (!z) return TProgrammerInputError{TProgrammerInputError::ZNumber, kProgZNumberInputError};
    std::size_t characters = 0;
    // Counts characters rather than bytes by skipping UTF-8 continuation bytes (10xxxxxx). A
    // Cyrillic letter takes two bytes but counts once, so 50 Cyrillic letters (100 bytes) still
    // pass.
    for (unsigned char c : name) characters += (c & 0xC0) != 0x80;
    if (characters == 0) return TProgrammerInputError{TProgrammerInputError::Name, "Не указано наименование устройства!"};
    if (characters > 50)
        return TProgrammerInputError{TProgrammerInputError::Name, "Наименование устройства длиннее 50 символов!"};
    try {
        if (edit) {
            TStatement q = db.Prepare(
                "UPDATE Programmers SET ProgrammerName = :ProgrammerName,  ZNumber = :ZNumber WHERE ProgrammerID = :ProgrammerID");
            q.BindText(":ProgrammerName", name).BindInt(":ZNumber", *z).BindInt(":ProgrammerID", *id);
            // No row changed means no device has this id. This is reported as the edit error with
            // no field to focus.
            if (q.Execute() == 0) return TProgrammerInputError{TProgrammerInputError::None, kProgEditError};
        } else {
            TStatement q = db.Prepare(
                "INSERT INTO Programmers (ProgrammerID, ProgrammerName, ZNumber) VALUES (:ProgrammerID, :ProgrammerName, :ZNumber);");
            q.BindInt(":ProgrammerID", *id).BindText(":ProgrammerName", name).BindInt(":ZNumber", *z);
            q.Execute();
        }
    } catch (const TDatabaseError&) {
        // Any engine error while preparing or executing, such as an insert the engine refuses,
        // becomes the add or edit message.
        return TProgrammerInputError{TProgrammerInputError::None, edit ? kProgEditError : kProgAddError};
    }
    return std::nullopt;
}

std::string DeleteProgrammerQuestion(const std::string& programmerName) {
    return "Вы желаете удалить устройство «" + programmerName +
           "»?\nВНИМАНИЕ! Все результаты сеансов данного устройства будут удалены!!!";
}

bool DeleteProgrammer(TDatabase& db, std::int32_t programmerID) {
    try {
        // Commit is reached only when the device row existed. The early false and the catch both
        // leave the assignment and journal deletes uncommitted, which the header promises as all
        // or nothing.
        TTransaction tx(db);
        // The journal goes with the device, as the confirmation says: a device added
        // later under the same id starts with an empty journal, and its data files
        // count as unread until it is harvested.
        for (const char* sql : {"DELETE FROM TaskProgrammer WHERE ProgrammerID = :ID",
                                "DELETE FROM ProgrammerPrograms WHERE ProgrammerID = :ID"}) {
            TStatement t = db.Prepare(sql);
            t.BindInt(":ID", programmerID);
            t.Execute();
        }
        TStatement p = db.Prepare("DELETE FROM Programmers WHERE ProgrammerID = :ID");
        p.BindInt(":ID", programmerID);
        // A missing device returns false, even though the child deletes before it ran without
        // error.
        if (p.Execute() == 0) return false;
        tx.Commit();
        return true;
    } catch (const TDatabaseError&) {
        return false;
    }
}

std::vector<TProgTaskItem> LoadProgTask(TDatabase& db, std::int32_t programmerID) {
    std::vector<TProgTaskItem> items;
    try {
        TStatement q = db.Prepare(
            "SELECT CounterID, CounterName, VersionID, ZNumber, VersionInternalID FROM Counters ORDER BY CounterID");
        while (q.Step()) {
            TProgTaskItem item;
            // The constructor takes the columns out of query order: id, name, ZNumber (3),
            // VersionInternalID (4), then VersionID (2).
            item.Counter = TCounterStat(q.Int(0), q.Text(1), q.Int64(3), q.Int(4), q.Int(2));
            items.push_back(item);
        }
        TStatement t = db.Prepare("SELECT CounterID FROM TaskProgrammer WHERE ProgrammerID = :ProgrammerID");
        t.BindInt(":ProgrammerID", programmerID);
        // Each assignment marks its meter by a linear search. Assignments naming a meter absent
        // from Counters mark nothing.
        while (t.Step()) {
            const std::int32_t id = t.Int(0);
            for (auto& item : items)
                if (item.Counter.CounterID == id) {
                    item.Assigned = true;
                    break;
                }
        }
    } catch (const TDatabaseError&) {
        // A partly filled list is discarded, so the caller gets either all meters or none.
        items.clear();
    }
    return items;
}

int SaveProgTask(TDatabase& db, std::int32_t programmerID, const std::vector<TProgTaskItem>& items) {
    int failed = 0;
    // Each meter gets its own statement with no transaction, so a failure affects only that meter.
    // INSERT OR IGNORE turns re-assigning into a no-op, and deleting an unassigned pair removes
    // nothing.
    for (const auto& item : items) {
        try {
            TStatement q = db.Prepare(item.Assigned
                                          ? "INSERT OR IGNORE INTO TaskProgrammer (ProgrammerID, CounterID) VALUES (:ProgrammerID, :CounterID)"
                                          : "DELETE FROM TaskProgrammer WHERE (ProgrammerID = :ProgrammerID) AND (CounterID = :CounterID)");
            q.BindInt(":ProgrammerID", programmerID).BindInt(":CounterID", item.Counter.CounterID);
            q.Execute();
        } catch (const TDatabaseError&) {
            ++failed;
        }
    }
    return failed;
}

std::vector<TProgTaskFile> LoadProgTaskFiles(TDatabase& db, std::int32_t counterID) {
    std::vector<TProgTaskFile> files;
    try {
        TStatement q = db.Prepare(
            "SELECT Files.FileInternalID, Files.FileName, TaskCounter.Readed, TaskCounter.Writed, Files.FileIndex, Files.FileSize "
            "FROM Files, TaskCounter WHERE (TaskCounter.FileID = Files.FileID) AND (TaskCounter.CounterID = :CounterID) "
            "AND ((TaskCounter.Readed = '1') OR (TaskCounter.Writed = '1')) ORDER BY Files.FileInternalID");
        q.BindInt(":CounterID", counterID);
        while (q.Step())
            files.push_back({q.Int(0), q.Text(1), q.Text(2) == "1", q.Text(3) == "1", q.Text(4) == "1" ? q.Int(5) : 0});
    } catch (const TDatabaseError&) {
        files.clear();
    }
    return files;
}

std::vector<TProgJournalRow> LoadProgJournal(TDatabase& db, std::int32_t programmerID) {
    std::vector<TProgJournalRow> rows;
    try {
        // The inner joins drop journal rows whose meter or file no longer exists.
        TStatement q = db.Prepare(
            "SELECT ProgrammerPrograms.CDate, ProgrammerPrograms.CTime, ProgrammerPrograms.Readed, ProgrammerPrograms.Writed, "
            "Counters.CounterName, Files.FileName FROM ProgrammerPrograms, Counters, Files "
            "WHERE (ProgrammerPrograms.ProgrammerID = :ProgrammerID) AND (ProgrammerPrograms.CounterID = Counters.CounterID) "
            "AND (ProgrammerPrograms.FileID = Files.FileID) "
            "ORDER BY ProgrammerPrograms.CDate, ProgrammerPrograms.CTime, ProgrammerPrograms.CounterID, "
            "Files.FileInternalID, ProgrammerPrograms.FileID");
        q.BindInt(":ProgrammerID", programmerID);
        while (q.Step()) {
            TProgJournalRow r;
            // The null flags are kept apart from the values so that the grid shows an empty cell
            // instead of a converted null.
            r.DateNull = q.IsNull(0);
            r.TimeNull = q.IsNull(1);
            r.CDate = q.Date(0);
            r.CTime = q.Time(1);
            r.Readed = q.Text(2);
            r.Writed = q.Text(3);
            r.CounterName = q.Text(4);
            r.FileName = q.Text(5);
            rows.push_back(r);
        }
    } catch (const TDatabaseError&) {
        rows.clear();
    }
    return rows;
}

std::vector<std::string> ProgJournalHeaders() {
    // The order here must match the cells built by ProgJournalCells.
    return {"Дата сеанса", "Время сеанса", "Счетчик", "Имя файла", "Чтение", "Запись"};
}

std::vector<std::string> ProgJournalCells(const TProgJournalRow& r) {
    // A flag of "1" prints "X", while "0" or a null (empty) flag prints blank.
    return {r.DateNull ? std::string() : FormatDateText(r.CDate), r.TimeNull ? std::string() : FormatTimeText(r.CTime),
            r.CounterName, r.FileName, r.Readed == "1" ? "X" : "", r.Writed == "1" ? "X" : ""};
}
