#pragma once
// Administration of the dictionary: meter versions, areas ("files") and parameters,
// as their windows and dialogs (and olmar-cli) change them. Every statement binds
// its values; every refusal is a Russian text with the field to focus.

#include "db/Database.h"
#include "db/DictionaryRows.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace editor {

enum class TDictField {
    None, Id, Name, InternalId, Size, Offset, Minimum, Default,
    Type, File, Mask, Maximum, Index, MinIndex, MaxIndex, Days,
};

struct TDictResult {
    bool Ok = true;
    std::string Message;
    TDictField Focus = TDictField::None;
    std::int32_t NewID = 0;  // the key of a row added

    static TDictResult Success(std::int32_t id = 0) { return {true, {}, TDictField::None, id}; }
    static TDictResult Failure(std::string text, TDictField focus = TDictField::None) {
        return {false, std::move(text), focus, 0};
    }
};

// Longest texts of the dialogs' fields (what the columns hold).
inline constexpr std::size_t kDictIdDigitsMax = 12;
inline constexpr std::size_t kDictNameMax = 50;       // Versions.VersionName, Files.FileName
inline constexpr std::size_t kDictParamNameMax = 70;  // Params.ParamName
inline constexpr std::size_t kDictDefaultMax = 50;    // Params.DefaultValue

// What a meter and the value tables can hold: the version code and the area number
// are one byte on the wire; a record index two bytes; a text value at most the 50
// bytes a stored value keeps.
inline constexpr std::int32_t kVersionCodeMax = 255;
inline constexpr std::int32_t kAreaNumberMax = 255;
inline constexpr std::int32_t kRecordCountMax = 0x10000;
inline constexpr std::int32_t kIndexMax = 0xFFFF;
inline constexpr std::int32_t kTextWidthMax = 50;
inline constexpr std::int32_t kMaxDaySaveMax = 36500;  // a hundred years of history

// A number typed into an id field: digits only, at most 12, within 32 bits.
std::optional<std::int32_t> ParseDictNumber(const std::string& text);

// ---- versions ----
struct TVersionEdit {
    std::string IdText;  // "Номер версии"; ignored when editing
    std::string Name;
    bool IsInvisible = false;
};
std::vector<TVersionRow> ListVersions(TDatabase& db);
std::optional<TVersionRow> FindVersionRow(TDatabase& db, std::int32_t versionInternalID);
// The new row's internal id is one above the greatest existing one (NewID).
TDictResult AddVersion(TDatabase& db, const TVersionEdit& edit);
TDictResult EditVersion(TDatabase& db, std::int32_t versionInternalID, const TVersionEdit& edit);
// Refused while meters of the revision are registered: they would lose their areas.
TDictResult DeleteVersion(TDatabase& db, std::int32_t versionInternalID);
std::string VersionDeleteQuestion(const std::string& name);

// ---- files ----
struct TFileEdit {
    std::string IdText;  // ignored when editing
    std::string Name;
    std::string InternalIdText;
    std::string SizeText;
    bool FileIndex = false;
    bool ReadOnly = false;
    std::int32_t StatReset = 0;  // 0, 1 or 2
};
// The value of StatReset when the dialog's box shows `checked`: a ticked box keeps
// the stored 1 or 2, a box ticked anew gives 1, a cleared box 0.
std::int32_t StatResetFromBox(std::int32_t stored, bool checked);
std::vector<TFileRow> ListFiles(TDatabase& db);
std::optional<TFileRow> FindFileRow(TDatabase& db, std::int32_t fileID);
TDictResult AddFile(TDatabase& db, const TFileEdit& edit);
// A new size or indexing is refused while a parameter of the area would no longer fit.
TDictResult EditFile(TDatabase& db, std::int32_t fileID, const TFileEdit& edit);
// In one transaction: the area, its parameters with their stored values in every
// meter's value table, its FileAccepts rows and the meters' task rows for it.
TDictResult DeleteFile(TDatabase& db, std::int32_t fileID);
std::string FileDeleteQuestion(const std::string& name);

// ---- parameters ----
struct TParamEdit {
    std::string IdText;  // ignored when editing
    std::string Name;
    std::optional<std::int32_t> Type;    // none selected: 3
    std::optional<std::int32_t> FileID;  // none selected: 3
    std::string OffsetText;
    std::string SizeText;
    bool Indexed = false;
    std::string IndexText, MinIndexText, MaxIndexText;  // read only when Indexed
    std::string MaxDaySaveText;
    std::string MaskText;              // hexadecimal; read only for the types with a mask (4, 23, 29)
    std::string MinText, MaxText;      // read only for type 1
    bool ReadOnly = false;
    std::string DefaultText;
};
struct TParamListRow {
    TParamRow Row;
    std::string TypeName;
    std::string FileName;
};
// All parameters, or those of one area, with their type and area names.
std::vector<TParamListRow> ListParams(TDatabase& db, std::optional<std::int32_t> fileID = std::nullopt);
std::optional<TParamRow> FindParamRow(TDatabase& db, std::int32_t paramID);
// The dialog's fields filled from a row (the mask as two hexadecimal digits).
TParamEdit ParamEditFromRow(const TParamRow& row);
// True for the types whose "Битовая маска (HEX)" field counts: booleans (the bits),
// type 23 (the nibble) and type 29 (the channel).
bool TypeHasMask(std::int32_t type);
// The default value's check by type; the refusal or nullopt.
std::optional<TDictResult> CheckDefaultValue(std::int32_t type, std::int32_t minValue, std::int32_t maxValue,
                                             const std::string& text);
// Everything a Params row must satisfy before it is stored: a type the codec knows,
// a width that type takes, the place inside its area (an existing one), index range,
// mask, limits and default value that the field can hold (through the codec's own
// encoder), days of history. `stored` is the row being edited: when the parameter's
// place in its area is unchanged, that place is not judged again. The refusal or
// nullopt.
std::optional<TDictResult> CheckParamRow(TDatabase& db, const TParamRow& row, const TParamRow* stored = nullptr);
TDictResult AddParam(TDatabase& db, const TParamEdit& edit);
// The built-in administrator changes every column; anybody else only the default
// value (checked against the stored type and limits), the other columns keep theirs.
TDictResult EditParam(TDatabase& db, std::int32_t paramID, const TParamEdit& edit, bool builtInAdministrator);
// In one transaction: the row and the parameter's stored values in every meter's value
// table, so that a parameter added later under the same id starts without history.
TDictResult DeleteParam(TDatabase& db, std::int32_t paramID);
std::string ParamDeleteQuestion(const std::string& name);

// The grids' cells of the three windows, heading row first ("X" for a set flag).
std::vector<std::vector<std::string>> VersionCells(const std::vector<TVersionRow>& rows);
std::vector<std::vector<std::string>> FileCells(const std::vector<TFileRow>& rows);
std::vector<std::vector<std::string>> ParamCells(const std::vector<TParamListRow>& rows);

}  // namespace editor
