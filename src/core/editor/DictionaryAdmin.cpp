/*
 * Checks and applies edits to the dictionary tables: versions, areas (the Files table) and
 * parameters. Dialog text fields are parsed into rows, checked against the limits and against the
 * codec, then written with plain statements. Each call returns a TDictResult, either success with
 * the row's id or a failure carrying a message and the dialog field to focus. Deleting an area or
 * a parameter first waits for the process-wide writer to empty its queue. It then removes the
 * matching rows from every ParamValues table in the same transaction as the dictionary rows.
 * Parameter checks build TCounterParam probes and ask the codec directly which widths a type takes
 * and which integers a field holds. The *Cells functions turn row lists into grid text: a header
 * row, then one row per record.
 */
#include "editor/DictionaryAdmin.h"

#include "db/DataBaseModule.h"
#include "db/DictionaryQueries.h"
#include "db/ValueStore.h"
#include "link/CounterSeance.h"
#include "model/CounterParam.h"
#include "model/ValueText.h"
#include "sessions/Sessions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>

namespace editor {

namespace {

// Flags are stored as the text "1" or "0", and readers compare the column's text with "1"
// (ListVersions, FindVersionRow).
const char* Flag(bool b) { return b ? "1" : "0"; }

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). For example, a
// four-letter Cyrillic word of 8 bytes counts 4.
std::size_t Utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// A name must be non-empty and no longer than `max` characters counted by Utf8Length. A Cyrillic
// name may therefore take twice as many bytes as the limit.
bool NameOk(const std::string& name, std::size_t max = kDictNameMax) {
    return !name.empty() && Utf8Length(name) <= max;
}

// A number field: empty counts 0; anything else must convert (a number too long for
// 32 bits must not turn silently into 0).
std::optional<std::int32_t> NumberOrZero(const std::string& text) {
    // A blank optional field is stored as 0, not refused.
    if (text.empty()) return 0;
    // Anything that does not convert gives nullopt, and the caller refuses it with the field's own
    // message.
    return codec::ParseIntegerText(text);
}

// The mask column is one byte: one or two hexadecimal digits.
std::optional<std::int32_t> ParseHex(const std::string& text) {
    // Empty text or more than two characters is refused. The value can therefore never exceed
    // 0xFF: "fF" gives 255, while "100" is refused even though it would parse.
    if (text.empty() || text.size() > 2) return std::nullopt;
    // Only hexadecimal digits pass, so signs and prefixes are refused before from_chars sees them.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    std::uint32_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// Values still queued for the meters would land after a deletion and bring back what
// it removed: the writer stores them first.
bool WriterDrained() {
    // Without a writer nothing is queued, so this is true. Otherwise it waits up to 60 seconds. It
    // is false on time-out, or when the writer was terminated with values left, and the caller
    // then refuses the deletion and asks for a retry.
    return !WriteThread || WriteThread->WaitUntilEmpty(std::chrono::seconds(60));
}

// Every meter's value table of the database (named "ParamValues" + CounterID).
std::vector<std::string> ValueTables(TDatabase& db) {
    // Table names are matched case-insensitively on the prefix; the rest of the name must be
    // digits only.
    std::vector<std::string> tables;
    const std::string prefix = "paramvalues";
    for (const std::string& name : db.TableNames()) {
        // The name must be longer than the prefix, so a table named exactly "ParamValues" is
        // skipped.
        if (name.size() <= prefix.size()) continue;
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // For example, "paramvalues12" and "ParamValues7" are taken, while "ParamValuesOld" fails
        // the digit test below.
        if (lower.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
        // The name is kept in its stored case, as TableNames gave it, for the DELETE statements
        // that follow.
        tables.push_back(name);
    }
    return tables;
}

// Only the low byte is shown, as two upper-case digits. For example, 10 gives "0A", 300 (0x12C)
// gives "2C" and -1 gives "FF".
std::string Hex2(std::int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(v) & 0xFFu);
    return buf;
}

}  // namespace

// An identifier field takes only the digits 0-9: no sign, no blanks, and at most kDictIdDigitsMax
// characters.
std::optional<std::int32_t> ParseDictNumber(const std::string& text) {
    if (text.empty() || text.size() > kDictIdDigitsMax) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // The text is parsed into 64 bits so the int32 bound can be checked explicitly. For example,
    // "2147483647" is accepted and "2147483648" gives nullopt.
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// ---------------------------------------------------------------- versions

std::vector<TVersionRow> ListVersions(TDatabase& db) {
    std::vector<TVersionRow> rows;
    // Rows come in internal-id order; IsInvisible is read as true only for the text "1".
    TStatement q = db.Prepare("SELECT VersionInternalID, VersionID, VersionName, IsInvisible FROM Versions "
                              "ORDER BY VersionInternalID");
    while (q.Step()) rows.push_back({q.Int(0), q.Int(1), q.Text(2), q.Text(3) == "1"});
    return rows;
}

// Returns nullopt when no version has this internal id.
std::optional<TVersionRow> FindVersionRow(TDatabase& db, std::int32_t id) {
    TStatement q = db.Prepare("SELECT VersionInternalID, VersionID, VersionName, IsInvisible FROM Versions "
                              "WHERE VersionInternalID = :VersionInternalID");
    q.BindInt(":VersionInternalID", id);
    if (!q.Step()) return std::nullopt;
    return TVersionRow{q.Int(0), q.Int(1), q.Text(2), q.Text(3) == "1"};
}

TDictResult AddVersion(TDatabase& db, const TVersionEdit& e) {
    // The number the user enters must be digits only and at most kVersionCodeMax; the message
    // gives the reason as the one byte in which the meter reports it.
    const auto number = ParseDictNumber(e.IdText);
    if (!number) return TDictResult::Failure("Ошибка при вводе номера версии!", TDictField::Id);
    if (*number > kVersionCodeMax)
        return TDictResult::Failure("Номер версии должен быть от 0 до " + std::to_string(kVersionCodeMax) +
                                        ": счетчик сообщает его одним байтом!",
                                    TDictField::Id);
    if (!NameOk(e.Name)) return TDictResult::Failure("Наименование версии должно содержать от 1 до 50 символов!", TDictField::Name);
    try {
        // The read of MAX and the insert share one transaction, so both see the same table.
        TTransaction t(db);
        TStatement last = db.Prepare("SELECT MAX(VersionInternalID) FROM Versions");
        // The new internal id is one past the largest stored id, computed in 64 bits.
        const std::int64_t newId = last.Step() ? last.Int64(0) + 1 : 1;
        // When the largest id is already int32 max, the throw is caught below and reported as the
        // generic add failure.
        if (newId > std::numeric_limits<std::int32_t>::max()) throw TDatabaseError("no id left");
        db.Prepare("INSERT INTO Versions (VersionInternalID, VersionID, VersionName, IsInvisible) "
                   "VALUES (:VersionInternalID, :VersionID, :VersionName, :IsInvisible);")
            .BindInt(":VersionInternalID", newId)
            .BindInt(":VersionID", *number)
            .BindText(":VersionName", e.Name)
            .BindText(":IsInvisible", Flag(e.IsInvisible))
            .Execute();
        t.Commit();
        return TDictResult::Success(static_cast<std::int32_t>(newId));
    } catch (const TDatabaseError&) {
        return TDictResult::Failure("Ошибка при добавлении новой версии!");
    }
}

// Only the name and the invisibility flag change; the version number and internal id stay as
// stored.
TDictResult EditVersion(TDatabase& db, std::int32_t id, const TVersionEdit& e) {
    if (!NameOk(e.Name)) return TDictResult::Failure("Наименование версии должно содержать от 1 до 50 символов!", TDictField::Name);
    try {
        const int n = db.Prepare("UPDATE Versions SET VersionName = :VersionName, IsInvisible = :IsInvisible "
                                 "WHERE VersionInternalID = :VersionInternalID")
                          .BindText(":VersionName", e.Name)
                          .BindText(":IsInvisible", Flag(e.IsInvisible))
                          .BindInt(":VersionInternalID", id)
                          .Execute();
        // No row updated means no version has this id.
        if (n != 1) return TDictResult::Failure("Ошибка при изменении данных о версии!");
        return TDictResult::Success(id);
    } catch (const TDatabaseError&) {
        return TDictResult::Failure("Ошибка при изменении данных о версии!");
    }
}

// A version still referenced by any Counters row is refused, and the count is put into the
// message.
TDictResult DeleteVersion(TDatabase& db, std::int32_t id) {
    try {
        TStatement used = db.Prepare("SELECT COUNT(*) FROM Counters WHERE VersionInternalID = :VersionInternalID");
        used.BindInt(":VersionInternalID", id);
        // COUNT(*) always yields one row; the count is read a second time for the message.
        if (used.Step() && used.Int64(0) > 0)
            return TDictResult::Failure("Ошибка при удалении версии! Версию используют счетчики (" +
                                        std::to_string(used.Int64(0)) + "): сначала удалите их.");
        const int n = db.Prepare("DELETE FROM Versions WHERE VersionInternalID = :VersionInternalID")
                          .BindInt(":VersionInternalID", id)
                          .Execute();
        // A count other than 1 means the id matched no row.
        if (n != 1) return TDictResult::Failure("Ошибка при удалении версии!");
        return TDictResult::Success(id);
    } catch (const TDatabaseError&) {
        return TDictResult::Failure("Ошибка при удалении версии!");
    }
}

std::string VersionDeleteQuestion(const std::string& name) {
    return "Вы желаете удалить версию «" + name + "»?\nВНИМАНИЕ! Все счетчики данной версии будут удалены!!!";
}

// ---------------------------------------------------------------- files

std::int32_t StatResetFromBox(std::int32_t stored, bool checked) {
    // Maps the dialog's check box to the StatReset value. Unchecked gives 0. Checked keeps a
    // stored 1 or 2, and anything else becomes 1. For example, stored 2 checked stays 2, stored 0
    // checked becomes 1.
    if (!checked) return 0;
    return stored == 1 || stored == 2 ? stored : 1;
}

std::vector<TFileRow> ListFiles(TDatabase& db) {
    std::vector<TFileRow> rows;
    // Every column is read through ReadFileRow, in FileID order.
    TStatement q = db.Prepare("SELECT * FROM Files ORDER BY FileID");
    while (q.Step()) rows.push_back(ReadFileRow(q));
    return rows;
}

std::optional<TFileRow> FindFileRow(TDatabase& db, std::int32_t fileID) {
    TStatement q = db.Prepare("SELECT * FROM Files WHERE FileID = :FileID");
    q.BindInt(":FileID", fileID);
    if (!q.Step()) return std::nullopt;
    return ReadFileRow(q);
}

namespace {

// Longest block of an area: a read reply carries at most 255 bytes, a write request
// at most 250; an area the program never writes may use the longer one.
std::int32_t BlockLimit(const TFileRow& f) {
    return static_cast<std::int32_t>(f.ReadOnly ? kMaxFrameData : kMaxWriteData);
}

// `storedName`: the name of the row being edited. The seed keeps a few area names longer
// than the column's 50 characters; an edit that leaves the name alone must not cut it.
std::optional<TDictResult> CheckFile(const TFileEdit& e, bool add, TFileRow& f,
                                     const std::string* storedName = nullptr) {
    // The area id is parsed only when adding. An edit keeps the id it was called with, and
    // EditFile sets it after this call.
    if (add) {
        const auto v = ParseDictNumber(e.IdText);
        if (!v) return TDictResult::Failure("Ошибка при вводе идентификатора файла!", TDictField::Id);
        f.FileID = *v;
    }
    // A name that fails NameOk still passes when it is the unchanged, non-empty stored name. For
    // example, a 60-character seed name resubmitted as it is passes; the same name cut to 55
    // characters is refused.
    if (!NameOk(e.Name) && !(storedName && !e.Name.empty() && e.Name == *storedName))
        return TDictResult::Failure("Наименование файла должно содержать от 1 до 50 символов!", TDictField::Name);
    const auto internal = ParseDictNumber(e.InternalIdText);
    if (!internal) return TDictResult::Failure("Ошибка при вводе идентификатора файла в счетчике!", TDictField::InternalId);
    // The number inside the meter is limited to kAreaNumberMax, the one byte of the protocol's
    // area number.
    if (*internal > kAreaNumberMax)
        return TDictResult::Failure("Идентификатор файла в счетчике должен быть от 0 до " +
                                        std::to_string(kAreaNumberMax) + ": это номер области в протоколе (один байт)!",
                                    TDictField::InternalId);
    const auto s = ParseDictNumber(e.SizeText);
    if (!s) return TDictResult::Failure("Ошибка при вводе размера файла или максимального индекса!", TDictField::Size);
    // StatReset takes only 0, 1 or 2, the values StatResetFromBox produces.
    if (e.StatReset < 0 || e.StatReset > 2) return TDictResult::Failure("Ошибка при вводе признака статистики!");
    // `f` is filled before the size checks because BlockLimit reads f.ReadOnly.
    f.FileName = e.Name;
    f.FileInternalID = *internal;
    f.FileSize = *s;
    f.FileIndex = e.FileIndex;
    f.ReadOnly = e.ReadOnly;
    f.StatReset = e.StatReset;
    // In an indexed area FileSize is a record count, from 1 to kRecordCountMax.
    if (f.FileIndex) {
        if (f.FileSize < 1 || f.FileSize > kRecordCountMax)
            return TDictResult::Failure("Число записей индексированного файла должно быть от 1 до " +
                                            std::to_string(kRecordCountMax) + " (индекс записи — два байта)!",
                                        TDictField::Size);
    } else {
        const std::int32_t limit = BlockLimit(f);
        // In a plain area FileSize is bytes including the two checksum bytes. The minimum of 3
        // leaves one data byte; the maximum depends on read-only through BlockLimit.
        if (f.FileSize < 3 || f.FileSize > limit)
            return TDictResult::Failure("Размер файла должен быть от 3 до " + std::to_string(limit) +
                                            " байт вместе с двумя байтами контрольной суммы" +
                                            (f.ReadOnly ? "" : " (блок длиннее не записать в счетчик)") + "!",
                                        TDictField::Size);
    }
    // nullopt means accepted, and `f` then holds every field except, on edit, FileID.
    return std::nullopt;
}

// Declared here for EditFile and defined further down, next to the parameter checks that also use
// it.
std::optional<TDictResult> CheckPlace(const TParamRow& r, const TFileRow& f);

}  // namespace

// Checks the fields, then inserts one row. Flags and StatReset are stored as text, the same form
// ListFiles reads back.
TDictResult AddFile(TDatabase& db, const TFileEdit& e) {
    TFileRow f;
    // A refusal from CheckFile is returned as it is; nothing has been written at this point.
    if (auto refused = CheckFile(e, true, f)) return *refused;
    try {
        db.Prepare("INSERT INTO Files (FileID, FileName, FileInternalID, FileSize, FileIndex, ReadOnly, StatReset) "
                   "VALUES (:FileID, :FileName, :FileInternalID, :FileSize, :FileIndex, :ReadOnly, :StatReset);")
            .BindInt(":FileID", f.FileID)
            .BindText(":FileName", f.FileName)
            .BindInt(":FileInternalID", f.FileInternalID)
            .BindInt(":FileSize", f.FileSize)
            .BindText(":FileIndex", Flag(f.FileIndex))
            .BindText(":ReadOnly", Flag(f.ReadOnly))
            .BindText(":StatReset", std::to_string(f.StatReset))
            .Execute();
        return TDictResult::Success(f.FileID);
    } catch (const TDatabaseError&) {
        return TDictResult::Failure("Ошибка при добавлении нового файла!");
    }
}

TDictResult EditFile(TDatabase& db, std::int32_t fileID, const TFileEdit& e) {
    try {
        // The stored row, the re-check of its parameters and the update all run in one
        // transaction.
        TTransaction t(db);
        const auto stored = FindFileRow(db, fileID);
        TFileRow f;
        // The stored name is passed so that an unchanged over-long seed name still passes
        // CheckFile.
        if (auto refused = CheckFile(e, false, f, stored ? &stored->FileName : nullptr)) return *refused;
        f.FileID = fileID;
        // Field errors are reported before a missing row, since CheckFile runs first.
        if (!stored) return TDictResult::Failure("Ошибка при изменении данных о файле!");
        // A new size or indexing must still hold every parameter of the area.
        if (stored->FileSize != f.FileSize || stored->FileIndex != f.FileIndex || stored->ReadOnly != f.ReadOnly) {
            // CheckPlace looks types up in ParamTypeList, so the catalogue is loaded first.
            EnsureParamTypes(db);
            TStatement q = db.Prepare("SELECT * FROM Params WHERE FileID = :FileID ORDER BY ParamID");
            q.BindInt(":FileID", fileID);
            while (q.Step()) {
                const TParamRow p = ReadParamRow(q);
                // The first parameter that no longer fits refuses the whole edit; the update below
                // has not run yet.
                if (auto refused = CheckPlace(p, f))
                    return TDictResult::Failure("Параметр " + std::to_string(p.ParamID) + " «" + p.ParamName +
                                                    "» не помещается в файл с новыми размерами: " + refused->Message,
                                                TDictField::Size);
            }
        }
        const int n = db.Prepare("UPDATE Files SET FileName = :FileName, FileInternalID = :FileInternalID, "
                                 "FileSize = :FileSize, FileIndex = :FileIndex, ReadOnly = :ReadOnly, "
                                 "StatReset = :StatReset WHERE FileID = :FileID")
                          .BindText(":FileName", f.FileName)
                          .BindInt(":FileInternalID", f.FileInternalID)
                          .BindInt(":FileSize", f.FileSize)
                          .BindText(":FileIndex", Flag(f.FileIndex))
                          .BindText(":ReadOnly", Flag(f.ReadOnly))
                          .BindText(":StatReset", std::to_string(f.StatReset))
                          .BindInt(":FileID", fileID)
                          .Execute();
        // A count other than 1 returns before Commit.
        if (n != 1) return TDictResult::Failure("Ошибка при изменении данных о файле!");
        t.Commit();
        return TDictResult::Success(fileID);
    } catch (const TDatabaseError&) {
        return TDictResult::Failure("Ошибка при изменении данных о файле!");
    }
}

TDictResult DeleteFile(TDatabase& db, std::int32_t fileID) {
    // Queued values for this area's parameters would otherwise be written after the delete and
    // bring rows back.
    if (!WriterDrained())
        return TDictResult::Failure("Ошибка при удалении файла! Еще не сохранены значения, прочитанные из счетчиков: "
                                    "повторите удаление позже.");
    try {
        // Its parameters go with it (without the area they describe nothing), and with
        // them their stored values; no revision lists the area and no task asks for it.
        TTransaction t(db);
        // When the area does not exist, nothing else is touched and the transaction is not
        // committed.
        const int n = db.Prepare("DELETE FROM Files WHERE FileID = :FileID").BindInt(":FileID", fileID).Execute();
        if (n != 1) return TDictResult::Failure("Ошибка при удалении файла!");
        // Value rows are deleted before the Params rows, because the subquery finds the ParamIDs
        // through Params. In the reverse order it would match nothing.
        for (const std::string& table : ValueTables(db))
            db.Prepare("DELETE FROM " + QuoteIdentifier(table) +
                       " WHERE ParamID IN (SELECT ParamID FROM Params WHERE FileID = :FileID)")
                .BindInt(":FileID", fileID)
                .Execute();
        db.Prepare("DELETE FROM Params WHERE FileID = :FileID").BindInt(":FileID", fileID).Execute();
        db.Prepare("DELETE FROM FileAccepts WHERE FileID = :FileID").BindInt(":FileID", fileID).Execute();
        db.Prepare("DELETE FROM TaskCounter WHERE FileID = :FileID").BindInt(":FileID", fileID).Execute();
        t.Commit();
        return TDictResult::Success(fileID);
    } catch (const TDatabaseError&) {
        return TDictResult::Failure("Ошибка при удалении файла!");
    }
}

std::string FileDeleteQuestion(const std::string& name) {
    return "Вы желаете удалить файл «" + name + "»?\nВНИМАНИЕ! Все параметры данного файла будут удалены!!!";
}

// ---------------------------------------------------------------- parameters

std::vector<TParamListRow> ListParams(TDatabase& db, std::optional<std::int32_t> fileID) {
    // With no fileID, :All is 1 and every parameter is listed; otherwise only the parameters of
    // that area.
    std::vector<TParamListRow> rows;
    // The LEFT JOINs keep a parameter whose type or area row is missing, instead of dropping it
    // from the list.
    TStatement q = db.Prepare(
        "SELECT Params.*, ParamTypes.ParamTypeName AS TypeName, Files.FileName AS AreaName FROM Params "
        "LEFT JOIN ParamTypes ON ParamTypes.ParamType = Params.ParamType "
        "LEFT JOIN Files ON Files.FileID = Params.FileID "
        "WHERE (:All = 1) OR (Params.FileID = :FileID) ORDER BY Params.ParamID");
    q.BindInt(":All", fileID ? 0 : 1).BindInt(":FileID", fileID.value_or(0));
    while (q.Step()) rows.push_back({ReadParamRow(q), q.Text("TypeName"), q.Text("AreaName")});
    return rows;
}

std::optional<TParamRow> FindParamRow(TDatabase& db, std::int32_t paramID) {
    TStatement q = db.Prepare("SELECT * FROM Params WHERE ParamID = :ParamID");
    q.BindInt(":ParamID", paramID);
    if (!q.Step()) return std::nullopt;
    return ReadParamRow(q);
}

// Turns a stored row back into dialog text, the reverse of RowFromEdit. Absent optional numbers
// become empty text; the mask always shows as two hex digits, "00" when absent.
TParamEdit ParamEditFromRow(const TParamRow& r) {
    TParamEdit e;
    auto opt = [](const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : std::string{}; };
    e.IdText = std::to_string(r.ParamID);
    e.Name = r.ParamName;
    e.Type = r.ParamType;
    e.FileID = r.FileID;
    e.OffsetText = std::to_string(r.FileOffset);
    e.SizeText = std::to_string(r.InFileSize);
    e.Indexed = r.IsFileIndex;
    e.IndexText = opt(r.FileIndex);
    e.MinIndexText = opt(r.MinIndex);
    e.MaxIndexText = opt(r.MaxIndex);
    e.MaxDaySaveText = std::to_string(r.MaxDaySave);
    e.MaskText = Hex2(r.Mask.value_or(0));
    e.MinText = opt(r.MinValue);
    e.MaxText = opt(r.MaxValue);
    e.ReadOnly = r.IsReadOnly;
    e.DefaultText = r.DefaultValue;
    return e;
}

// Only these type numbers read a mask from the dialog; RowFromEdit stores 0 as the mask for every
// other type.
bool TypeHasMask(std::int32_t type) { return type == 4 || type == 23 || type == 29; }

// Checks only the text form of the default for each type number; type numbers not listed accept
// any text. Whether the value fits the field is checked later, by CheckDefaultFits.
std::optional<TDictResult> CheckDefaultValue(std::int32_t type, std::int32_t minValue, std::int32_t maxValue,
                                             const std::string& text) {
    const auto bad = [] { return TDictResult::Failure("Ошибка при вводе значения по умолчанию!", TDictField::Default); };
    switch (type) {
        case 1: {
            const auto n = codec::ParseIntegerText(text);
            if (!n) return bad();
            // Type 1 treats min and max both 0 as "no limits". When both are non-zero, max must
            // exceed min.
            if (minValue != 0 && maxValue != 0 && maxValue <= minValue)
                return TDictResult::Failure("Ошибка при вводе минимальных и максимальных границ!", TDictField::Minimum);
            // For example, with min 1 and max 10, a default of 11 is refused; with 0 and 0, any
            // integer that parses passes.
            if ((minValue != 0 || maxValue != 0) && (*n < minValue || *n > maxValue))
                return TDictResult::Failure("Значение по умолчанию выходит за указанные пределы!", TDictField::Default);
            return std::nullopt;
        }
        case 2:
            if (!codec::ParseRealText(text)) return bad();
            return std::nullopt;
        case 4:
            if (text != "0" && text != "1")
                return TDictResult::Failure("Значение по умолчанию может быть \"0\" или \"1\"!", TDictField::Default);
            return std::nullopt;
        case 5: case 11: {
            // No text: no date, as the dictionary keeps it for dates a meter sets itself.
            if (text.empty()) return std::nullopt;
            // A date and a time joined by '_': the part before it must parse as a date and the
            // part after it as a time.
            const auto sep = text.find('_');
            if (sep == std::string::npos || !codec::ParseDateText(text.substr(0, sep)) ||
                !codec::ParseTimeText(text.substr(sep + 1)))
                return bad();
            return std::nullopt;
        }
        case 6: case 7: case 8: case 9: case 10: case 12: case 13: case 14:
            if (!codec::ParseIntegerText(text)) return bad();
            return std::nullopt;
        case 15: {
            std::string t = text;
            // Text shorter than 6 characters gets ":00" appended, so "12:30" is checked as
            // "12:30:00".
            if (t.size() < 6) t += ":00";
            if (!codec::ParseTimeText(t)) return bad();
            return std::nullopt;
        }
        case 16:
            // An empty default is allowed here, as for the type 5 and 11 case above.
            if (text.empty()) return std::nullopt;
            if (!codec::ParseDateText(text)) return bad();
            return std::nullopt;
        default: return std::nullopt;
    }
}

namespace {

// "1 байт", "2 байта", "5 байт".
std::string BytesText(std::int64_t n) {
    // Picks the Russian plural form. Final digits 2-4 take "байта" unless the last two digits are
    // 12-14. For example, 22 gives "22 байта" and 12 gives "12 байт".
    const std::int64_t tens = n % 100, units = n % 10;
    const bool few = units >= 2 && units <= 4 && !(tens >= 12 && tens <= 14);
    const char* word = few ? "байта" : "байт";
    return std::to_string(n) + " " + word;
}

// Types whose value takes some bits of a byte that other parameters share: the
// first of them counts the byte (width 1), the others join it with width 0.
bool SharesByte(std::int32_t t) {
    // These type numbers may have width 0 in WidthAllowed, joining a byte already counted by
    // another parameter.
    switch (t) {
        case 4: case 10: case 17: case 18: case 19: case 21: case 22: case 23: case 25: case 26: case 28: case 29:
            return true;
        default:
            return false;
    }
}

// A parameter of the type for asking the codec, without a place in any area.
TCounterParam Probe(const TParamType* type, std::int32_t width, std::int32_t minValue) {
    // Offset 0 and no value: the probe is used only to ask AreaSpan and to try an encode.
    TCounterParam p;
    p.ParamType = type;
    p.InFileSize = width;
    p.MinValue = minValue;
    p.FileOffset = 0;
    return p;
}

// The widths the codec takes for the type: the bytes it reads at that width, and
// 0 for the types sharing a byte. A text up to what a stored value holds.
bool WidthAllowed(const TParamType* type, std::int32_t width) {
    // A width outside 0..kTextWidthMax is refused. A type whose span at this width is 0 or less is
    // not read by the codec.
    if (!type || width < 0 || width > kTextWidthMax) return false;
    const TCounterParam p = Probe(type, width, 0);
    const std::int32_t span = p.AreaSpan();
    if (span <= 0) return false;
    // Type 3 takes any width from 1 up; every other type needs the width to equal the codec's
    // span, or 0 for the byte-sharing types.
    if (type->ParamType == 3) return width >= 1;
    return width == span || (width == 0 && SharesByte(type->ParamType));
}

std::string WidthsText(const TParamType* type) {
    // Type 3 is shown as a range; for other types the allowed widths are listed, e.g. {1, 2, 4}
    // gives "1, 2 или 4".
    if (type->ParamType == 3) return "от 1 до " + std::to_string(kTextWidthMax);
    std::vector<std::int32_t> widths;
    for (std::int32_t w = 0; w <= kTextWidthMax; ++w)
        if (WidthAllowed(type, w)) widths.push_back(w);
    std::string text;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // The last width is joined with " или ", the earlier ones with commas.
        if (i > 0) text += i + 1 == widths.size() ? " или " : ", ";
        text += std::to_string(widths[i]);
    }
    return text;
}

bool EncodesAt(const TCounterParam& p) {
    // The encode goes into a blank area image and succeeds when TryEncodeToArea returns a value.
    TAreaImage image{};
    return p.TryEncodeToArea(image, TCodecMode(0)).has_value();
}

// The integers a type-1 field of this width and sign holds, found by asking the
// encoder itself (the range is one interval around 0).
std::pair<std::int64_t, std::int64_t> IntegerFieldRange(TCounterParam p) {
    // `p` is a copy, so setting Value while probing never reaches the caller's parameter.
    auto fits = [&p](std::int64_t n) {
        p.Value = std::to_string(n);
        return EncodesAt(p);
    };
    auto edge = [&fits](std::int64_t inside, std::int64_t outside) {
        // `inside` fits, `outside` does not: close in on the boundary.
        while (inside + 1 != outside && inside - 1 != outside) {
            // Each step halves the distance, so each edge takes about 32 encode attempts across
            // the int32 range.
            const std::int64_t mid = inside + (outside - inside) / 2;
            (fits(mid) ? inside : outside) = mid;
        }
        return inside;
    };
    const std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    const std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    // When int32 min itself fits it is the low end. Otherwise the search runs from 0 down; for a
    // field that holds only 0..255 it ends at 0, since -1 fails.
    const std::int64_t lo = fits(lowest) ? lowest : edge(0, lowest - 1);
    const std::int64_t hi = fits(highest) ? highest : edge(0, highest + 1);
    return {lo, hi};
}

std::string TypeCaption(const TParamType* type) {
    // The type's name in «», or its number when the catalogue has no name for it.
    return "«" + (type->ParamTypeName.empty() ? std::to_string(type->ParamType) : type->ParamTypeName) + "»";
}

// The type's catalogue entry when the database lists it and the codec reads it.
const TParamType* KnownType(TDatabase& db, std::int32_t number) {
    // The type must be listed in the database's ParamTypes table as well as in ParamTypeList.
    TStatement q = db.Prepare("SELECT COUNT(*) FROM ParamTypes WHERE ParamType = :ParamType");
    q.BindInt(":ParamType", number);
    if (!q.Step() || q.Int64(0) == 0) return nullptr;
    EnsureParamTypes(db);
    const TParamType* type = ParamTypeList.Find(number);
    if (!type) return nullptr;
    // Only widths 0..8 are tried here; type 3 passes at width 1.
    for (std::int32_t w = 0; w <= 8; ++w)
        if (WidthAllowed(type, w)) return type;
    return nullptr;  // a number the codec neither reads nor writes
}

// The parameter's bytes inside one block of its area: a plain area's block before
// its two checksum bytes, an indexed area's record (offsets count from the record).
std::optional<TDictResult> CheckPlace(const TParamRow& r, const TFileRow& f) {
    const TParamType* type = ParamTypeList.Find(r.ParamType);
    // `end` is one past the parameter's last byte, with the span taken from the codec at the
    // declared width.
    const std::int32_t span = Probe(type, r.InFileSize, 0).AreaSpan();
    std::int64_t end = static_cast<std::int64_t>(r.FileOffset) + span;
    if (!f.FileIndex && r.IsFileIndex)  // array elements follow at FileOffset + width * index
        end = std::max(end, static_cast<std::int64_t>(r.FileOffset) +
                                static_cast<std::int64_t>(r.InFileSize) * r.MaxIndex.value_or(0) + span);
    // In a plain area the limit is FileSize minus the two checksum bytes; in an indexed area it is
    // the record's block limit minus 2. For example, offset 10, width 2, MaxIndex 5 and span 2 in
    // a 20-byte plain area give end 22 against limit 18. That is refused, with bytes 0..17 allowed
    // and last byte 21.
    const std::int64_t limit = f.FileIndex ? BlockLimit(f) - 2 : static_cast<std::int64_t>(f.FileSize) - 2;
    if (end > limit)
        return TDictResult::Failure(std::string("Параметр выходит за пределы ") + (f.FileIndex ? "записи " : "") +
                                        "файла «" + f.FileName + "»: его байты должны лежать в пределах от 0 до " +
                                        std::to_string(limit - 1) + " (последний байт сейчас " +
                                        std::to_string(end - 1) + ")!",
                                    TDictField::Offset);
    // In an indexed area the parameter's index picks records, so MaxIndex may be at most the last
    // record number, FileSize - 1.
    if (f.FileIndex && r.IsFileIndex && r.MaxIndex.value_or(0) > f.FileSize - 1)
        return TDictResult::Failure("Максимальный индекс должен быть не больше " + std::to_string(f.FileSize - 1) +
                                        " (последняя запись файла «" + f.FileName + "»)!",
                                    TDictField::MaxIndex);
    return std::nullopt;
}

bool SamePlace(const TParamRow& a, const TParamRow& b) {
    // Compares every field that decides where the bytes lie, with an absent index taken as 0.
    // CheckParamRow skips the place check when this holds, so a stored parameter can keep its
    // place while other fields are edited.
    return a.ParamType == b.ParamType && a.FileID == b.FileID && a.FileOffset == b.FileOffset &&
           a.InFileSize == b.InFileSize && a.IsFileIndex == b.IsFileIndex &&
           a.MinIndex.value_or(0) == b.MinIndex.value_or(0) && a.MaxIndex.value_or(0) == b.MaxIndex.value_or(0);
}

// The first character of `text` that the meter's code page has not (empty: none).
std::string ForeignCharacter(const TCounterParam& text, const std::string& value) {
    // Each character is tried alone on a copy widened to kTextWidthMax, so length never causes a
    // refusal and only the code page can.
    TCounterParam one = text;
    one.InFileSize = kTextWidthMax;
    for (std::size_t i = 0; i < value.size();) {
        std::size_t n = 1;
        const auto c = static_cast<unsigned char>(value[i]);
        // The character's byte count comes from its UTF-8 lead byte: from F0 it is 4, from E0 it
        // is 3, from C0 it is 2, otherwise 1.
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        const std::string ch = value.substr(i, n);
        if (!one.SetAsText(ch)) return ch;
        i += n;
    }
    // Empty means every character was accepted, so the whole text failed only by its length.
    return {};
}

std::optional<TDictResult> CheckDefaultFits(const TParamRow& r, const TParamType* type) {
    // Checks that the default can actually be written into the field. The text is limited to
    // kDictDefaultMax characters before the codec is asked.
    const std::string& d = r.DefaultValue;
    if (Utf8Length(d) > kDictDefaultMax)
        return TDictResult::Failure("Значение по умолчанию должно быть не длиннее " + std::to_string(kDictDefaultMax) +
                                        " символов!",
                                    TDictField::Default);
    TCounterParam p;
    p.ParamID = r.ParamID;
    p.LoadFromParamRow(r);
    p.ParamType = type;
    // Offset 0 and no indexing leave only the value itself to test, independent of the area's
    // size.
    p.FileOffset = 0;
    p.IsFileIndex = false;
    if (type->IsEnum) {
        // The dictionary keeps the entry's value; anything else would reach the meter as
        // the first entry.
        const auto n = codec::ParseIntegerText(d);
        // An enumeration without entries accepts any default; otherwise it must parse and be one
        // of the listed values.
        if (type->EnumCount > 0 && (!n || type->EnumPosition(*n) < 0)) {
            std::string values;
            for (std::size_t i = 0; i < type->EnumValues.size(); ++i)
                values += (i ? ", " : "") + std::to_string(type->EnumValues[i]);
            return TDictResult::Failure("Значение по умолчанию для типа " + TypeCaption(type) +
                                            " должно быть одним из значений перечисления: " + values + "!",
                                        TDictField::Default);
        }
        return std::nullopt;
    }
    if (type->ParamType == 3) {
        // As `param set` takes a text, without cutting it: what the field cannot hold is refused.
        TCounterParam text = p;
        if (!text.SetAsText(d)) {
            const std::string foreign = ForeignCharacter(p, d);
            if (!foreign.empty())
                return TDictResult::Failure("Значение по умолчанию нельзя записать в счетчик: символа «" + foreign +
                                                "» нет в его кодовой странице!",
                                            TDictField::Default);
            return TDictResult::Failure("Значение по умолчанию длиннее поля: не более " +
                                            std::to_string(r.InFileSize) + " символов!",
                                        TDictField::Default);
        }
        return std::nullopt;
    }
    // Any type other than enumeration and text passes when the encoder accepts the default at this
    // width.
    if (EncodesAt(p)) return std::nullopt;
    if (type->ParamType == 1) {
        // For type 1 the message gives the range the encoder accepts at this width and sign.
        const auto [lo, hi] = IntegerFieldRange(p);
        return TDictResult::Failure("Значение по умолчанию не помещается в поле размером " +
                                        BytesText(r.InFileSize) + ": допустимо от " + std::to_string(lo) +
                                        " до " + std::to_string(hi) + "!",
                                    TDictField::Default);
    }
    return TDictResult::Failure("Значение по умолчанию нельзя записать в поле типа " + TypeCaption(type) +
                                    " размером " + BytesText(r.InFileSize) + "!",
                                TDictField::Default);
}

}  // namespace

std::optional<TDictResult> CheckParamRow(TDatabase& db, const TParamRow& r, const TParamRow* stored) {
    // Checks run in a fixed order: type, width, offset, indexes, place, days, mask, limits,
    // default text and default fit. The first refusal is returned with its focus field. `stored`
    // is null when adding.
    const TParamType* type = KnownType(db, r.ParamType);
    if (!type)
        return TDictResult::Failure("Неизвестный тип параметра " + std::to_string(r.ParamType) +
                                        ": выберите тип из списка типов параметров!",
                                    TDictField::Type);
    if (!WidthAllowed(type, r.InFileSize))
        return TDictResult::Failure("Размер в файле для типа " + TypeCaption(type) + " может быть " +
                                        WidthsText(type) + "!",
                                    TDictField::Size);
    if (r.FileOffset < 0) return TDictResult::Failure("Смещение в файле не может быть отрицательным!", TDictField::Offset);
    if (r.IsFileIndex) {
        const std::int32_t minIndex = r.MinIndex.value_or(0), maxIndex = r.MaxIndex.value_or(0);
        const std::string range = "от 0 до " + std::to_string(kIndexMax);
        // An absent index counts as 0; max must not be below min, and all three indexes must be at
        // most kIndexMax.
        if (r.FileIndex.value_or(0) < 0 || r.FileIndex.value_or(0) > kIndexMax)
            return TDictResult::Failure("Индекс параметра должен быть " + range + "!", TDictField::Index);
        if (minIndex < 0 || minIndex > kIndexMax)
            return TDictResult::Failure("Минимальный индекс должен быть " + range + "!", TDictField::MinIndex);
        if (maxIndex < minIndex || maxIndex > kIndexMax)
            return TDictResult::Failure("Максимальный индекс должен быть не меньше минимального и не больше " +
                                            std::to_string(kIndexMax) + "!",
                                        TDictField::MaxIndex);
    }
    // The area row is read only when the row is new or its place changed. For example, renaming a
    // parameter does not re-check its place.
    if (!stored || !SamePlace(r, *stored)) {
        const auto file = FindFileRow(db, r.FileID);
        if (!file)
            return TDictResult::Failure("Файл " + std::to_string(r.FileID) + " не существует: выберите файл из списка!",
                                        TDictField::File);
        if (auto refused = CheckPlace(r, *file)) return refused;
    }
    if (r.MaxDaySave < 0 || r.MaxDaySave > kMaxDaySaveMax)
        return TDictResult::Failure("Число дней для сохранения должно быть от 0 до " + std::to_string(kMaxDaySaveMax) +
                                        "!",
                                    TDictField::Days);
    const std::int32_t mask = r.Mask.value_or(0);
    // Type 4 needs a mask from 01 to FF and type 29 one from 01 to 04, the range its message
    // names.
    if (r.ParamType == 4 && (mask < 1 || mask > 0xFF))
        return TDictResult::Failure("Битовая маска логического параметра должна быть от 01 до FF!", TDictField::Mask);
    if (r.ParamType == 29 && (mask < 1 || mask > 4))
        return TDictResult::Failure("Битовая маска параметра типа " + TypeCaption(type) +
                                        " — номер канала, от 01 до 04!",
                                    TDictField::Mask);
    if (r.ParamType == 1) {
        const std::int32_t minValue = r.MinValue.value_or(0), maxValue = r.MaxValue.value_or(0);
        // The same rule as CheckDefaultValue: 0 and 0 mean no limits, any other pair needs max
        // above min.
        if ((minValue != 0 || maxValue != 0) && maxValue <= minValue)
            return TDictResult::Failure("Ошибка при вводе минимальных и максимальных границ!", TDictField::Minimum);
        TCounterParam field = Probe(type, r.InFileSize, minValue);
        field.ParamID = r.ParamID;  // some identifiers are kept with an offset
        const auto [lo, hi] = IntegerFieldRange(field);
        const std::string allowed = "поле размером " + BytesText(r.InFileSize) + " хранит числа от " +
                                    std::to_string(lo) + " до " + std::to_string(hi) + "!";
        // Declared limits must lie inside what the encoder accepts for this width, sign and
        // identifier.
        if (minValue < lo) return TDictResult::Failure("Минимальное значение не помещается в поле: " + allowed, TDictField::Minimum);
        if (maxValue > hi) return TDictResult::Failure("Максимальное значение не помещается в поле: " + allowed, TDictField::Maximum);
    }
    // Absent limits are passed as 0, which CheckDefaultValue reads as "no limits".
    if (auto refused = CheckDefaultValue(r.ParamType, r.MinValue.value_or(0), r.MaxValue.value_or(0), r.DefaultValue))
        return refused;
    return CheckDefaultFits(r, type);
}

namespace {

// The dialog's fields as a row; the refusal when a field does not convert.
std::optional<TDictResult> RowFromEdit(const TParamEdit& e, bool add, TParamRow& r) {
    // The id is parsed only when adding; EditParam sets the id itself after this call.
    if (add) {
        const auto id = ParseDictNumber(e.IdText);
        if (!id) return TDictResult::Failure("Ошибка при вводе идентификатора параметра!", TDictField::Id);
        r.ParamID = *id;
    }
    if (!NameOk(e.Name, kDictParamNameMax))
        return TDictResult::Failure("Наименование параметра должно содержать от 1 до " +
                                        std::to_string(kDictParamNameMax) + " символов!",
                                    TDictField::Name);
    // Offset and size go through ParseIntegerText and may come out negative. CheckParamRow then
    // refuses a negative offset, and WidthAllowed a negative width.
    const auto offset = codec::ParseIntegerText(e.OffsetText);
    if (!offset) return TDictResult::Failure("Ошибка при вводе смещения в файле!", TDictField::Offset);
    const auto size = codec::ParseIntegerText(e.SizeText);
    if (!size) return TDictResult::Failure("Ошибка при вводе размера параметра в файле!", TDictField::Size);
    r.ParamName = e.Name;
    // With no type chosen the row gets type 3, and with no area chosen area 3.
    r.ParamType = e.Type.value_or(3);
    r.FileID = e.FileID.value_or(3);
    r.FileOffset = *offset;
    r.InFileSize = *size;
    r.IsFileIndex = e.Indexed;
    // One entry per optional numeric field. Fields not read are set to 0: the index fields unless
    // the parameter is indexed, and min/max unless the type is 1. MaxDaySave is always read, and
    // blank text means 0.
    struct Number {
        const std::string& Text;
        bool Read;
        std::optional<std::int32_t>* Target;
        const char* Message;
        TDictField Focus;
    };
    std::optional<std::int32_t> days;
    const bool limits = r.ParamType == 1;
    for (const Number& n : {
             Number{e.IndexText, e.Indexed, &r.FileIndex, "Ошибка при вводе индекса параметра!", TDictField::Index},
             Number{e.MinIndexText, e.Indexed, &r.MinIndex, "Ошибка при вводе минимального индекса!", TDictField::MinIndex},
             Number{e.MaxIndexText, e.Indexed, &r.MaxIndex, "Ошибка при вводе максимального индекса!", TDictField::MaxIndex},
             Number{e.MaxDaySaveText, true, &days, "Ошибка при вводе числа дней для сохранения!", TDictField::Days},
             Number{e.MinText, limits, &r.MinValue, "Ошибка при вводе минимального значения!", TDictField::Minimum},
             Number{e.MaxText, limits, &r.MaxValue, "Ошибка при вводе максимального значения!", TDictField::Maximum},
         }) {
        if (!n.Read) {
            *n.Target = 0;
            continue;
        }
        const auto v = NumberOrZero(n.Text);
        if (!v) return TDictResult::Failure(n.Message, n.Focus);
        *n.Target = *v;
    }
    // `days` is always set here, because its entry is read and the loop returns on any parse
    // failure.
    r.MaxDaySave = *days;
    // Only types with a mask take it from the dialog; every other type stores 0.
    if (TypeHasMask(r.ParamType)) {
        const auto mask = ParseHex(e.MaskText);
        if (!mask) return TDictResult::Failure("Битовая маска должна быть шестнадцатеричным числом от 00 до FF!", TDictField::Mask);
        r.Mask = *mask;
    } else {
        r.Mask = 0;
    }
    r.IsReadOnly = e.ReadOnly;
    r.DefaultValue = e.DefaultText;
    return std::nullopt;
}

// Absent optionals are bound as 0. The :FileSize placeholder fills the InFileSize column in both
// the INSERT and the UPDATE, and `q` is returned for chaining.
TStatement& BindParamColumns(TStatement& q, const TParamRow& r) {
    return q.BindInt(":ParamID", r.ParamID)
        .BindText(":ParamName", r.ParamName)
        .BindInt(":ParamType", r.ParamType)
        .BindInt(":FileID", r.FileID)
        .BindInt(":FileOffset", r.FileOffset)
        .BindInt(":FileSize", r.InFileSize)
        .BindText(":IsFileIndex", Flag(r.IsFileIndex))
        .BindInt(":FileIndex", r.FileIndex.value_or(0))
        .BindText(":DefaultValue", r.DefaultValue)
        .BindInt(":MaxDaySave", r.MaxDaySave)
        .BindText(":IsReadOnly", Flag(r.IsReadOnly))
        .BindInt(":MinValue", r.MinValue.value_or(0))
        .BindInt(":MaxValue", r.MaxValue.value_or(0))
        .BindInt(":MinIndex", r.MinIndex.value_or(0))
        .BindInt(":MaxIndex", r.MaxIndex.value_or(0))
        .BindInt(":Mask", r.Mask.value_or(0));
}

}  // namespace

TDictResult AddParam(TDatabase& db, const TParamEdit& e) {
    TParamRow r;
    // Conversion errors are returned before the database is touched.
    if (auto refused = RowFromEdit(e, true, r)) return *refused;
    try {
        // No stored row is passed, so the place is always checked against the area.
        if (auto refused = CheckParamRow(db, r)) return *refused;
        TStatement q = db.Prepare(
            "INSERT INTO Params (ParamID, ParamName, ParamType, FileID, FileOffset, InFileSize, IsFileIndex, "
            "FileIndex, DefaultValue, MaxDaySave, IsReadOnly, MinValue, MaxValue, MinIndex, MaxIndex, Mask) "
            "VALUES (:ParamID, :ParamName, :ParamType, :FileID, :FileOffset, :FileSize, :IsFileIndex, :FileIndex, "
            ":DefaultValue, :MaxDaySave, :IsReadOnly, :MinValue, :MaxValue, :MinIndex, :MaxIndex, :Mask);");
        BindParamColumns(q, r).Execute();
        return TDictResult::Success(r.ParamID);
    } catch (const TDatabaseError&) {
        return TDictResult::Failure("Ошибка при добавлении нового параметра!");
    }
}

TDictResult EditParam(TDatabase& db, std::int32_t paramID, const TParamEdit& e, bool builtInAdministrator) {
    try {
        const auto stored = FindParamRow(db, paramID);
        if (!stored) return TDictResult::Failure("Ошибка при редактировании данных параметра!");
        // Without the built-in administrator, only the default can change. The stored row with the
        // new default is checked; its place equals the stored one, so the area is not re-read.
        if (!builtInAdministrator) {
            TParamRow r = *stored;
            r.DefaultValue = e.DefaultText;
            if (auto refused = CheckParamRow(db, r, &*stored)) return *refused;
            // Only the DefaultValue column is updated; every other field stays as stored, whatever
            // the dialog holds.
            const int n = db.Prepare("UPDATE Params SET DefaultValue = :DefaultValue WHERE ParamID = :ParamID")
                              .BindText(":DefaultValue", e.DefaultText)
                              .BindInt(":ParamID", paramID)
                              .Execute();
            if (n != 1) return TDictResult::Failure("Ошибка при редактировании данных параметра!");
            return TDictResult::Success(paramID);
        }
        TParamRow r;
        // The administrator's dialog replaces every column except the id, which is taken from
        // `paramID`.
        if (auto refused = RowFromEdit(e, false, r)) return *refused;
        r.ParamID = paramID;
        if (auto refused = CheckParamRow(db, r, &*stored)) return *refused;
        TStatement q = db.Prepare(
            "UPDATE Params SET ParamName = :ParamName, ParamType = :ParamType, FileID = :FileID, "
            "FileOffset = :FileOffset, InFileSize = :FileSize, IsFileIndex = :IsFileIndex, FileIndex = :FileIndex, "
            "DefaultValue = :DefaultValue, MaxDaySave = :MaxDaySave, IsReadOnly = :IsReadOnly, MinValue = :MinValue, "
            "MaxValue = :MaxValue, MinIndex = :MinIndex, MaxIndex = :MaxIndex, Mask = :Mask WHERE ParamID = :ParamID");
        if (BindParamColumns(q, r).Execute() != 1) return TDictResult::Failure("Ошибка при редактировании данных параметра!");
        return TDictResult::Success(paramID);
    } catch (const TDatabaseError&) {
        return TDictResult::Failure("Ошибка при редактировании данных параметра!");
    }
}

TDictResult DeleteParam(TDatabase& db, std::int32_t paramID) {
    // Queued values for this parameter would otherwise be stored after the delete and bring its
    // rows back.
    if (!WriterDrained())
        return TDictResult::Failure("Ошибка при удалении параметра! Еще не сохранены значения, прочитанные из "
                                    "счетчиков: повторите удаление позже.");
    try {
        TTransaction t(db);
        // When the parameter does not exist, the value tables are not touched and nothing is
        // committed.
        const int n = db.Prepare("DELETE FROM Params WHERE ParamID = :ParamID").BindInt(":ParamID", paramID).Execute();
        if (n != 1) return TDictResult::Failure("Ошибка при удалении параметра!");
        // Its rows are removed from every meter's value table, in the same transaction as the
        // Params row.
        for (const std::string& table : ValueTables(db))
            db.Prepare("DELETE FROM " + QuoteIdentifier(table) + " WHERE ParamID = :ParamID")
                .BindInt(":ParamID", paramID)
                .Execute();
        t.Commit();
        return TDictResult::Success(paramID);
    } catch (const TDatabaseError&) {
        return TDictResult::Failure("Ошибка при удалении параметра!");
    }
}

std::string ParamDeleteQuestion(const std::string& name) {
    return "Вы желаете удалить параметр «" + name + "»?\nВНИМАНИЕ! Все значения данного параметра будут удалены!!!";
}

// ---------------------------------------------------------------- grid cells

std::vector<std::vector<std::string>> VersionCells(const std::vector<TVersionRow>& rows) {
    // A header row, then each version's number and name.
    std::vector<std::vector<std::string>> cells{{"Номер версии", "Наименование версии"}};
    for (const auto& r : rows) cells.push_back({std::to_string(r.VersionID), r.VersionName});
    return cells;
}

std::vector<std::vector<std::string>> FileCells(const std::vector<TFileRow>& rows) {
    std::vector<std::vector<std::string>> cells{{"Идентификатор файла", "Имя файла", "ID файла в счетчике",
                                                 "Размер файла", "Индексация", "Только чтение", "Статистический"}};
    // Flags show as "X". StatReset shows 1 as "X" and 2 as "2", matching the values
    // StatResetFromBox produces.
    for (const auto& r : rows)
        cells.push_back({std::to_string(r.FileID), r.FileName, std::to_string(r.FileInternalID),
                         std::to_string(r.FileSize), r.FileIndex ? "X" : "", r.ReadOnly ? "X" : "",
                         r.StatReset == 1 ? "X" : r.StatReset == 2 ? "2" : ""});
    return cells;
}

std::vector<std::vector<std::string>> ParamCells(const std::vector<TParamListRow>& rows) {
    std::vector<std::vector<std::string>> cells{
        {"ID параметра", "Имя параметра", "Тип параметра", "Имя файла", "Смещение  в файле", "Размер в файле",
         "Индексирован", "Индекс", "Число дней сохранения", "Только чтение", "Мин.значение", "Макс.значение", "Маска",
         "Мин.индекс", "Макс.индекс", "Значение по умолчанию"}};
    // Absent optional numbers show as empty cells.
    auto opt = [](const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : std::string{}; };
    for (const auto& l : rows) {
        const TParamRow& r = l.Row;
        cells.push_back({std::to_string(r.ParamID), r.ParamName, l.TypeName, l.FileName, std::to_string(r.FileOffset),
                         std::to_string(r.InFileSize), r.IsFileIndex ? "X" : "", opt(r.FileIndex),
                         std::to_string(r.MaxDaySave), r.IsReadOnly ? "X" : "", opt(r.MinValue), opt(r.MaxValue),
                         r.Mask ? Hex2(*r.Mask) : std::string{}, opt(r.MinIndex), opt(r.MaxIndex), r.DefaultValue});
    }
    return cells;
}

}  // namespace editor
