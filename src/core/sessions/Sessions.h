#pragma once
// Meter sessions: the whole task of one meter moved between the meter and the
// database. The read session reads every area of the read list and queues its values
// to the background writer; the write session writes the areas of the write list,
// encoded from the values stored for them; the jobs chain these with opening,
// clock setting, closing and the journal.
//
// Jobs take the JobContext they run in (the progress dialog, olmar-cli, a test): they
// report steps and bars there, ask their questions through its AskText/Confirm and
// stop when it is cancelled. A job ends with a TOutcome: success, the failure with
// its Russian reason, or cancelled. Nothing here throws to its caller, and nothing
// opens a window.
//
// The values to write are kept apart from the values read: an area in both lists is
// two objects, so reading never replaces what the engineer set for writing. After a
// successful write, the values written are stored for the meter.

#include "db/Database.h"
#include "model/CounterFile.h"
#include "sessions/Task.h"
#include "shell/JobContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TCounterSeance;

// Prompt captions; the desktop program shows dialogs with them, olmar-cli answers
// them from its options (keyed by caption).
inline constexpr const char* kWritePasswordCaption = "Текущий пароль на запись";
inline constexpr const char* kWritePasswordPrompt = "Введите пароль";
inline constexpr const char* kIdentifierCaption = "Введите текущий идентификатор счетчика";
inline constexpr const char* kIdentifierPrompt = "Текущий идентификатор";

// Messages of the three session commands.
inline constexpr const char* kSessionSucceededText = "Сеанс прошел успешно!";
inline constexpr const char* kSessionCancelledText = "Сеанс был прерван пользователем!";
inline constexpr const char* kInternalErrorText = "Внутренняя ошибка";
inline constexpr const char* kInitRefusedText =
    "Инициализационный сеанс имеет право проводить только пользователь из группы Супервизоры";
inline constexpr const char* kInitQuestionText =
    "Идентификационная область должна быть включена в Файле задания на запись. Продолжить выполнение?";
inline constexpr const char* kPasswordQuestionText =
    "Только область \"Пароли доступа\" должна быть включена в Файле задания на запись. Продолжить выполнение?";
inline constexpr const char* kPasswordMismatchText = "Новый пароль не совпадает с подтверждением";
inline constexpr const char* kPasswordRangeText = "Пароль должен быть числом от 0 до 65535!";

// A meter write password as typed: decimal digits only, 0 to 65535. Anything else
// (a longer number would be cut to its low 16 bits and lock the engineer out) is nullopt.
std::optional<std::uint16_t> ParseWritePassword(const std::string& text);
// Said (and logged) when a session leaves its writing out for lack of the right.
std::string WriteRightMissingText();

// The message after a session job: "Сеанс прошел успешно!", "Сеанс был прерван
// пользователем!" or "Произошла ошибка : " + errorText.
std::string SessionResultText(const TOutcome& outcome);

using TCounterFiles = std::vector<std::unique_ptr<TCounterFile>>;

// The session object of the meter jobs: the selected meter lives in the link
// (CounterID, CounterName, ZNumber, VersionID of TCounterSeance); the area lists and
// the working values of a read live here, until the next job.
class TMeterSession {
public:
    TMeterSession(TCounterSeance& seance, TDatabase& db);

    TCounterSeance& Seance;
    TDatabase& Db;

    // Whether the jobs may write into the meter (the operator's right to change meter
    // parameters); the front ends set it before each job. Without it a session only
    // reads and stores, and the initialisation and password jobs refuse.
    bool WriteAllowed = true;

    TCounterFiles ReadList;   // areas to read, in FileInternalID order
    TCounterFiles WriteList;  // areas to write, same order; never shared with ReadList

    // Working values of the last read (service area).
    std::int16_t YearBase = 0;
    std::uint16_t ProfilePointer = 0;
    std::uint16_t ProfileSize = 0;
    std::uint8_t CardRecordCount = 0;
    std::uint8_t CardRecordPointer = 0;

    // Steps (each true on success).
    // Builds both lists from the meter's task rows; false after an engine error.
    bool LoadTask();
    // InternalID from the meter's stored identifier parameter (0 without one).
    bool LoadStoredCredentials();
    // The newest stored value of every parameter of the write list.
    bool LoadWriteValues();
    // Reads the service area and every area of the read list, queueing the values.
    bool ReadSession();
    // Writes every area of the write list (the password area only in the password job).
    bool WriteSession();
    // An area read and then written: its parameters without a stored value take the
    // value just read, so that only what the engineer stored differs from the meter.
    void TakeUnstoredFromRead();
    // Queues the values of the areas written, dated today (after a successful write).
    bool StoreWrittenValues();
    // The clock step after writing: skipped for versions 27, 28, 38, 39 and without SetTime.
    bool SetClockAfterWrite();
    // Journals the lists (CounterPrograms).
    bool WriteJournal();

    // Jobs, each reporting to `job`.
    // Open, read the read task, close, journal (nothing is written).
    TOutcome ReadJob(JobContext& job);
    // Read the read task, then write what was set for the meter, set the clock.
    TOutcome SeanceJob(JobContext& job);
    // Writes the write task into a new meter; `writePassword` is the one it holds now.
    TOutcome InitSeanceJob(JobContext& job, std::uint16_t writePassword);
    // Writes the password areas with `newPassword` (the first attempt carries
    // `oldPassword`); the new password is stored for the meter only once the meter
    // has taken it.
    TOutcome PasswordJob(JobContext& job, std::uint16_t oldPassword, std::uint16_t newPassword);

    // Number of areas in the lists; the job's overall bar maximum (+3).
    int OverallMaximum() const;

private:
    // Binds `job` to the meter session while `steps` run (true on success and when
    // cancelled, false with the link's ErrorText; an exception is a failure) and turns
    // their end into the outcome.
    TOutcome Run(JobContext& job, const std::function<bool()>& steps);
    bool ReadSteps();
    bool SeanceSteps();
    bool InitSeanceSteps(std::uint16_t writePassword);
    bool PasswordSteps(std::uint16_t oldPassword, std::uint16_t newPassword);
    // The steps the jobs share; each gives false after a failure (a session it found
    // open is then closed) and true on success and when cancelled.
    bool Open();          // sets the overall bar and opens the meter's session
    bool OpenAndRead();   // ... and reads the read list
    bool WriteAndStore(); // writes the write list and stores what was written
    bool FinishWrite();   // sets the clock as the version wants, closes, journals
    bool CommonStart();
    bool Fail(const std::string& text);
    void Step(const std::string& text);
    void Advance();
    void Log(const std::string& line) const;
    bool QueueArea(TCounterFile& area, std::int32_t record, TDateTime when, bool logValues);
    bool ReadArea(TCounterFile& area);
    bool ReadRecord(TCounterFile& area, std::int32_t record, const std::string& label);
    bool ReadServiceArea();
    bool ReadPlain(TCounterFile& area);
    bool ReadProfileRing(TCounterFile& area);
    bool ReadCardTable(TCounterFile& area);
    bool ReadIndexed(TCounterFile& area);
    bool WriteArea(TCounterFile& area);
    bool WaitForWriter();
    bool StorePasswordValues();
    // A job that fails after opening the session closes it; always false.
    bool CloseAfterFailure();

    // Areas actually read and written by the last job, for the journal.
    std::vector<TJournalArea> readDone_;
    std::vector<TJournalArea> writtenDone_;
};

// The session object on the program's meter session (CounterSeance) and database
// connection (DataBaseModule->Db()); rebuilt when either was replaced. Both must exist.
TMeterSession& MeterSession();

// Sets the link's hook that loads the selected meter's task and identifier before a
// single command job opens its session (start-up calls it once).
void InstallSessionHooks(TCounterSeance& seance);

// The parameters of the meter's password areas ("Пароли доступа"); their stored values
// are shown only to users who may write into meters. Throws TDatabaseError.
std::vector<std::int32_t> PasswordParamIDs(TDatabase& db, std::int32_t counterID);

// Removes the stored values of the meter's write-password parameter. False when the
// meter or its table is missing or the engine refused.
bool DeleteStoredPasswords(TDatabase& db, std::int32_t counterID);

// Waits (pumping the job) until the background writer has stored everything queued;
// false when it failed to store a value meanwhile or no writer runs.
bool WaitForStoredValues(JobContext& job);

// The core of the password dialog ("Пароли доступа").
class TPasswordAreas {
public:
    // The meter's password areas with their stored values (loaded ones marked).
    // False after an engine error (the list is then empty).
    bool Load(TDatabase& db, const TCounterStat& counter);
    // OK of the dialog: the mismatch text when newPassword differs from confirmation,
    // the range text when it is no password a meter holds (ParseWritePassword), else
    // sets every parameter of the areas to newPassword. Nothing is stored here: the
    // password job stores the new password once the meter has accepted it.
    std::optional<std::string> Apply(const std::string& newPassword, const std::string& confirmation);

    TCounterFiles Areas;
    std::int32_t CounterID = 0;
};

// Loads the parameter type catalogue from the database once (the seed when the
// tables are empty); parameters need it before they are created.
void EnsureParamTypes(TDatabase& db);

// One area of a meter's task with its parameters (records expanded) and the task's
// flags for it.
struct TTaskArea {
    std::unique_ptr<TCounterFile> Area;
    bool Readed = false;
    bool Writed = false;
};
// The areas of the meter's task, in the order of their FileInternalID. Throws
// TDatabaseError.
std::vector<TTaskArea> LoadTaskAreas(TDatabase& db, std::int32_t counterID);
// The start of an area query ("SELECT Params.*, <the area's columns>, ..."): the query
// goes on with its FROM, WHERE and an ORDER BY that keeps each area's rows together.
extern const char* const kAreaQueryColumns;
// The areas of such a query, each with its parameters (records expanded);
// `taskFlags`: the query also selects TaskReaded and TaskWrited.
std::vector<TTaskArea> QueryAreas(TStatement& q, bool taskFlags);

// The identifier of the meter as LoadStoredCredentials finds it for `version`.
bool IsIdentifierParam(std::int32_t version, std::int32_t paramID, std::int32_t* priority = nullptr);
