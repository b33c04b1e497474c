#pragma once
// The register of handheld programmers (Programmers), the meters assigned to each
// (TaskProgrammer) and the journal of their jobs (ProgrammerPrograms): what the
// device list, its add/edit dialog, the task dialog, the journal window and
// olmar-cli do, without a window. Input errors come back as the Russian text to show.

#include "db/Database.h"
#include "sessions/Task.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TProgrammerRow {
    std::int32_t ProgrammerID = 0;
    std::string ProgrammerName;
    std::int64_t ZNumber = 0;  // the device's factory number, 32-bit unsigned on the wire
};

// In key order; throws TDatabaseError.
std::vector<TProgrammerRow> LoadProgrammers(TDatabase& db);
std::optional<TProgrammerRow> FindProgrammer(TDatabase& db, std::int32_t programmerID);

// Input of the add/edit dialog. Numbers must be plain digits of a 32-bit value: an
// id up to 2147483647, a factory number up to 4294967295.
std::optional<std::int32_t> ParseProgrammerID(const std::string& text);
std::optional<std::uint32_t> ParseDeviceZNumber(const std::string& text);

inline constexpr const char* kProgIdInputError = "Ошибка при вводе идентификатора!";
inline constexpr const char* kProgZNumberInputError = "Ошибка при вводе заводского номера!";
inline constexpr const char* kProgAddError = "Ошибка при добавлении нового йстройства!";
inline constexpr const char* kProgEditError = "Ошибка при изменении данных об устройстве !";
inline constexpr const char* kProgDeleteError = "Ошибка при удалении устройства!";

// What went wrong with the dialog's input, and which field to focus.
struct TProgrammerInputError {
    enum Field { Id, Name, ZNumber, None } Focus = None;
    std::string Text;
};
// OK of the add (edit = false) or edit dialog; nullopt when the row was stored.
std::optional<TProgrammerInputError> SaveProgrammer(TDatabase& db, bool edit, const std::string& idText,
                                                    const std::string& name, const std::string& zNumberText);

// The confirmation before deleting.
std::string DeleteProgrammerQuestion(const std::string& programmerName);
// Removes the device, its assignments and its journal, all or nothing. False when the
// engine refused.
bool DeleteProgrammer(TDatabase& db, std::int32_t programmerID);

// One meter of the task dialog.
struct TProgTaskItem {
    TCounterStat Counter;
    bool Assigned = false;
};
// Every registered meter, marked when assigned to the device. Engine errors: empty.
std::vector<TProgTaskItem> LoadProgTask(TDatabase& db, std::int32_t programmerID);
// OK of the task dialog: assigns the marked meters, removes the others. The failure of
// one statement leaves that assignment as it was; returns how many failed.
int SaveProgTask(TDatabase& db, std::int32_t programmerID, const std::vector<TProgTaskItem>& items);

// The meter's own task areas, as the task dialog's file list shows them.
struct TProgTaskFile {
    std::int32_t FileInternalID = 0;
    std::string FileName;
    bool Readed = false;
    bool Writed = false;
    std::int32_t RecordCount = 0;  // indexed areas; 0 for plain ones
};
std::vector<TProgTaskFile> LoadProgTaskFiles(TDatabase& db, std::int32_t counterID);

// One row of the journal window.
struct TProgJournalRow {
    double CDate = 0;  // TDateTime
    double CTime = 0;
    bool DateNull = false, TimeNull = false;
    std::string CounterName;
    std::string FileName;
    std::string Readed;  // "1", "0" or empty (null)
    std::string Writed;
};
// Rows of meters and areas that still exist, oldest first. Engine errors: empty.
std::vector<TProgJournalRow> LoadProgJournal(TDatabase& db, std::int32_t programmerID);
// Cell texts of the journal grid: "Дата сеанса", "Время сеанса", "Счетчик", "Имя файла",
// "Чтение", "Запись" ("X" for a set flag).
std::vector<std::string> ProgJournalHeaders();
std::vector<std::string> ProgJournalCells(const TProgJournalRow& row);
