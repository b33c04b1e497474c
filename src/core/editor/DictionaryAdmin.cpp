#include "editor/DictionaryAdmin.h"

#include "db/DictionaryQueries.h"
#include "model/ValueText.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace editor {

namespace {

const char* Flag(bool b) { return b ? "1" : "0"; }

std::size_t Utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool NameOk(const std::string& name) { return !name.empty() && Utf8Length(name) <= kDictNameMax; }

// A number field that counts 0 when it does not convert.
std::int32_t NumberOrZero(const std::string& text) { return codec::ParseIntegerText(text).value_or(0); }

std::optional<std::int32_t> ParseHex(const std::string& text) {
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc() || ptr != text.data() + text.size() || v > 0x7FFFFFFF) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::string Hex2(std::int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(v) & 0xFFu);
    return buf;
}

}  // namespace

std::optional<std::int32_t> ParseDictNumber(const std::string& text) {
    if (text.empty() || text.size() > kDictIdDigitsMax) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// ---------------------------------------------------------------- versions

std::vector<TVersionRow> ListVersions(TDatabase& db) {
    std::vector<TVersionRow> rows;
    TStatement q = db.Prepare("SELECT VersionInternalID, VersionID, VersionName, IsInvisible FROM Versions "
                              "ORDER BY VersionInternalID");
    while (q.Step()) rows.push_back({q.Int(0), q.Int(1), q.Text(2), q.Text(3) == "1"});
    return rows;
}

std::optional<TVersionRow> FindVersionRow(TDatabase& db, std::int32_t id) {
    TStatement q = db.Prepare("SELECT VersionInternalID, VersionID, VersionName, IsInvisible FROM Versions "
                              "WHERE VersionInternalID = :VersionInternalID");
    q.BindInt(":VersionInternalID", id);
    if (!q.Step()) return std::nullopt;
    return TVersionRow{q.Int(0), q.Int(1), q.Text(2), q.Text(3) == "1"};
}

TDictResult AddVersion(TDatabase& db, const TVersionEdit& e) {
    const auto number = ParseDictNumber(e.IdText);
    if (!number) return TDictResult::Failure("Ошибка при вводе номера версии!", TDictField::Id);
    if (!NameOk(e.Name)) return TDictResult::Failure("Наименование версии должно содержать от 1 до 50 символов!", TDictField::Name);
    try {
        TTransaction t(db);
        TStatement last = db.Prepare("SELECT MAX(VersionInternalID) FROM Versions");
        const std::int64_t newId = last.Step() ? last.Int64(0) + 1 : 1;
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

TDictResult EditVersion(TDatabase& db, std::int32_t id, const TVersionEdit& e) {
    if (!NameOk(e.Name)) return TDictResult::Failure("Наименование версии должно содержать от 1 до 50 символов!", TDictField::Name);
    try {
        const int n = db.Prepare("UPDATE Versions SET VersionName = :VersionName, IsInvisible = :IsInvisible "
                                 "WHERE VersionInternalID = :VersionInternalID")
                          .BindText(":VersionName", e.Name)
                          .BindText(":IsInvisible", Flag(e.IsInvisible))
                          .BindInt(":VersionInternalID", id)
                          .Execute();
        if (n != 1) return TDictResult::Failure("Ошибка при изменении данных о версии!");
        return TDictResult::Success(id);
    } catch (const TDatabaseError&) {
        return TDictResult::Failure("Ошибка при изменении данных о версии!");
    }
}

TDictResult DeleteVersion(TDatabase& db, std::int32_t id) {
    try {
        TStatement used = db.Prepare("SELECT COUNT(*) FROM Counters WHERE VersionInternalID = :VersionInternalID");
        used.BindInt(":VersionInternalID", id);
        if (used.Step() && used.Int64(0) > 0)
            return TDictResult::Failure("Ошибка при удалении версии! Версию используют счетчики (" +
                                        std::to_string(used.Int64(0)) + "): сначала удалите их.");
        const int n = db.Prepare("DELETE FROM Versions WHERE VersionInternalID = :VersionInternalID")
                          .BindInt(":VersionInternalID", id)
                          .Execute();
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
    if (!checked) return 0;
    return stored == 1 || stored == 2 ? stored : 1;
}

std::vector<TFileRow> ListFiles(TDatabase& db) {
    std::vector<TFileRow> rows;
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
std::optional<TDictResult> CheckFile(const TFileEdit& e, bool add, std::int32_t& id, std::int32_t& internalId,
                                     std::int32_t& size) {
    if (add) {
        const auto v = ParseDictNumber(e.IdText);
        if (!v) return TDictResult::Failure("Ошибка при вводе идентификатора файла!", TDictField::Id);
        id = *v;
    }
    if (!NameOk(e.Name)) return TDictResult::Failure("Наименование файла должно содержать от 1 до 50 символов!", TDictField::Name);
    const auto internal = ParseDictNumber(e.InternalIdText);
    if (!internal) return TDictResult::Failure("Ошибка при вводе идентификатора файла в счетчике!", TDictField::InternalId);
    const auto s = ParseDictNumber(e.SizeText);
    if (!s) return TDictResult::Failure("Ошибка при вводе размера файла или максимального индекса!", TDictField::Size);
    if (e.StatReset < 0 || e.StatReset > 2) return TDictResult::Failure("Ошибка при вводе признака статистики!");
    internalId = *internal;
    size = *s;
    return std::nullopt;
}
}  // namespace

TDictResult AddFile(TDatabase& db, const TFileEdit& e) {
    std::int32_t id = 0, internal = 0, size = 0;
    if (auto refused = CheckFile(e, true, id, internal, size)) return *refused;
    try {
        db.Prepare("INSERT INTO Files (FileID, FileName, FileInternalID, FileSize, FileIndex, ReadOnly, StatReset) "
                   "VALUES (:FileID, :FileName, :FileInternalID, :FileSize, :FileIndex, :ReadOnly, :StatReset);")
            .BindInt(":FileID", id)
            .BindText(":FileName", e.Name)
            .BindInt(":FileInternalID", internal)
            .BindInt(":FileSize", size)
            .BindText(":FileIndex", Flag(e.FileIndex))
            .BindText(":ReadOnly", Flag(e.ReadOnly))
            .BindText(":StatReset", std::to_string(e.StatReset))
            .Execute();
        return TDictResult::Success(id);
    } catch (const TDatabaseError&) {
        return TDictResult::Failure("Ошибка при добавлении нового файла!");
    }
}

TDictResult EditFile(TDatabase& db, std::int32_t fileID, const TFileEdit& e) {
    std::int32_t id = 0, internal = 0, size = 0;
    if (auto refused = CheckFile(e, false, id, internal, size)) return *refused;
    try {
        const int n = db.Prepare("UPDATE Files SET FileName = :FileName, FileInternalID = :FileInternalID, "
                                 "FileSize = :FileSize, FileIndex = :FileIndex, ReadOnly = :ReadOnly, "
                                 "StatReset = :StatReset WHERE FileID = :FileID")
                          .BindText(":FileName", e.Name)
                          .BindInt(":FileInternalID", internal)
                          .BindInt(":FileSize", size)
                          .BindText(":FileIndex", Flag(e.FileIndex))
                          .BindText(":ReadOnly", Flag(e.ReadOnly))
                          .BindText(":StatReset", std::to_string(e.StatReset))
                          .BindInt(":FileID", fileID)
                          .Execute();
        if (n != 1) return TDictResult::Failure("Ошибка при изменении данных о файле!");
        return TDictResult::Success(fileID);
    } catch (const TDatabaseError&) {
        return TDictResult::Failure("Ошибка при изменении данных о файле!");
    }
}

TDictResult DeleteFile(TDatabase& db, std::int32_t fileID) {
    try {
        // Its parameters go with it: without the area they describe nothing.
        TTransaction t(db);
        const int n = db.Prepare("DELETE FROM Files WHERE FileID = :FileID").BindInt(":FileID", fileID).Execute();
        if (n != 1) return TDictResult::Failure("Ошибка при удалении файла!");
        db.Prepare("DELETE FROM Params WHERE FileID = :FileID").BindInt(":FileID", fileID).Execute();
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
    std::vector<TParamListRow> rows;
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

std::optional<TDictResult> CheckDefaultValue(std::int32_t type, std::int32_t minValue, std::int32_t maxValue,
                                             const std::string& text) {
    const auto bad = [] { return TDictResult::Failure("Ошибка при вводе значения по умолчанию!", TDictField::Default); };
    switch (type) {
        case 1: {
            const auto n = codec::ParseIntegerText(text);
            if (!n) return bad();
            if (minValue != 0 && maxValue != 0 && maxValue <= minValue)
                return TDictResult::Failure("Ошибка при вводе минимальных и максимальных границ!", TDictField::Minimum);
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
            if (t.size() < 6) t += ":00";
            if (!codec::ParseTimeText(t)) return bad();
            return std::nullopt;
        }
        case 16:
            if (!codec::ParseDateText(text)) return bad();
            return std::nullopt;
        default: return std::nullopt;
    }
}

namespace {

// The dialog's fields as a row; the refusal when a field does not convert.
std::optional<TDictResult> RowFromEdit(const TParamEdit& e, bool add, TParamRow& r) {
    if (add) {
        const auto id = codec::ParseIntegerText(e.IdText);
        if (!id) return TDictResult::Failure("Ошибка при вводе идентификатора параметра!", TDictField::Id);
        r.ParamID = *id;
    }
    if (e.Name.empty() || Utf8Length(e.Name) > kDictNameMax)
        return TDictResult::Failure("Наименование параметра должно содержать от 1 до 50 символов!", TDictField::Name);
    const auto offset = codec::ParseIntegerText(e.OffsetText);
    if (!offset) return TDictResult::Failure("Ошибка при вводе смещения в файле!", TDictField::Offset);
    const auto size = codec::ParseIntegerText(e.SizeText);
    if (!size) return TDictResult::Failure("Ошибка при вводе размера параметра в файле!", TDictField::Size);
    r.ParamName = e.Name;
    r.ParamType = e.Type.value_or(3);
    r.FileID = e.FileID.value_or(3);
    r.FileOffset = *offset;
    r.InFileSize = *size;
    r.IsFileIndex = e.Indexed;
    r.FileIndex = e.Indexed ? NumberOrZero(e.IndexText) : 0;
    r.MinIndex = e.Indexed ? NumberOrZero(e.MinIndexText) : 0;
    r.MaxIndex = e.Indexed ? NumberOrZero(e.MaxIndexText) : 0;
    r.MaxDaySave = NumberOrZero(e.MaxDaySaveText);
    r.Mask = r.ParamType == 4 ? ParseHex(e.MaskText).value_or(0) : 0;
    r.MinValue = r.ParamType == 1 ? NumberOrZero(e.MinText) : 0;
    r.MaxValue = r.ParamType == 1 ? NumberOrZero(e.MaxText) : 0;
    r.IsReadOnly = e.ReadOnly;
    r.DefaultValue = e.DefaultText;
    if (auto refused = CheckDefaultValue(r.ParamType, *r.MinValue, *r.MaxValue, r.DefaultValue)) return refused;
    return std::nullopt;
}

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
    if (auto refused = RowFromEdit(e, true, r)) return *refused;
    try {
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
        if (!builtInAdministrator) {
            if (auto refused = CheckDefaultValue(stored->ParamType, stored->MinValue.value_or(0),
                                                 stored->MaxValue.value_or(0), e.DefaultText))
                return *refused;
            const int n = db.Prepare("UPDATE Params SET DefaultValue = :DefaultValue WHERE ParamID = :ParamID")
                              .BindText(":DefaultValue", e.DefaultText)
                              .BindInt(":ParamID", paramID)
                              .Execute();
            if (n != 1) return TDictResult::Failure("Ошибка при редактировании данных параметра!");
            return TDictResult::Success(paramID);
        }
        TParamRow r;
        if (auto refused = RowFromEdit(e, false, r)) return *refused;
        r.ParamID = paramID;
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
    try {
        const int n = db.Prepare("DELETE FROM Params WHERE ParamID = :ParamID").BindInt(":ParamID", paramID).Execute();
        if (n != 1) return TDictResult::Failure("Ошибка при удалении параметра!");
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
    std::vector<std::vector<std::string>> cells{{"Номер версии", "Наименование версии"}};
    for (const auto& r : rows) cells.push_back({std::to_string(r.VersionID), r.VersionName});
    return cells;
}

std::vector<std::vector<std::string>> FileCells(const std::vector<TFileRow>& rows) {
    std::vector<std::vector<std::string>> cells{{"Идентификатор файла", "Имя файла", "ID файла в счетчике",
                                                 "Размер файла", "Индексация", "Только чтение", "Статистический"}};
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
