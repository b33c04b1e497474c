/*
 * Runs the two jobs of an optical programming device: loading it with meters' tasks, and
 * harvesting the data it collected. ProgWriteJob builds every file from the database first: for
 * each meter the read list, write list, data and passwords files, then AUTOBAT listing all meters.
 * Only then does it open the device, check its factory number, set its clock, format its file
 * table (asking first when unread data may be lost), send AUTOBAT and each meter's files, and
 * journal each meter after its files are sent. ProgReadJob reads AUTOBAT, then for each listed
 * meter its read list and data file, and stores the values through CheckingReadFile.
 * CurrentCounter, TxFileBuf, RxFileBuf and FileName are shared between the builders, senders and
 * readers, so each result must be taken before the next call overwrites it.
 */
#include "programmer/OptoProgSeance.h"

#include "db/DataBaseModule.h"
#include "db/DbDateTime.h"
#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "shell/JobContext.h"
#include "shell/MeterVersion.h"

#include <algorithm>
#include <exception>


namespace {

// Whether prices are whole numbers: only a meter's open reply says so, and the device
// does not pass it on, so the last session on the probe decides.
bool LastWholeValueMode() { return CounterSeance && CounterSeance->WholeValueMode; }

// Every long step goes through here, so the step text is set and the job is pumped before the
// step's port exchange.
void Step(JobContext& job, const std::string& text) {
    job.SetStepText(text);
    job.Pump();
}

// Moves overall progress on by one unit; the totals the jobs set are counts of these calls.
void Advance(JobContext& job) {
    job.SetOverall(job.Overall() + 1, job.OverallMax());
}

std::string ZText(std::uint32_t z) { return std::to_string(z); }

}  // namespace

// The question asked before formatting when the file table could not be read, naming the read
// status.
std::string ProgUnreadableFatQuestion(std::uint8_t status) {
    return "Не удалось прочитать таблицу размещения файлов устройства (" + ProgErrorText(status) +
           "), поэтому неизвестно, есть ли на нем еще не считанные в базу данные: при форматировании они будут "
           "потеряны. Отформатировать устройство?";
}

// Cancellation is reported before success or failure. Only a failed read gets the session prefix;
// a failed write shows its reason alone.
std::string ProgResultText(bool read, const TOutcome& outcome) {
    if (outcome.Cancelled()) return kProgCancelledText;
    if (outcome.Succeeded()) return read ? kProgReadSucceededText : kProgWriteSucceededText;
    return read ? "Сеанс чтения завершен неудачно : " + outcome.Text() + "!" : outcome.Text() + "!";
}

// Uses the global seance if one is set. Otherwise it creates one on ComPort, keeps it in this
// function's static and publishes it as the global. A seance without a port is given ComPort on
// each call.
TOptoProgrammerSeance& ProgrammerSeance() {
    static std::unique_ptr<TOptoProgrammerSeance> own;
    if (!OptoProgrammerSeance) {
        own = std::make_unique<TOptoProgrammerSeance>(ComPort);
        OptoProgrammerSeance = own.get();
    }
    if (!OptoProgrammerSeance->Port) OptoProgrammerSeance->Port = ComPort;
    return *OptoProgrammerSeance;
}

// A Db set on the seance takes precedence over the application's database module.
TDatabase& TOptoProgrammerSeance::Database() { return Db ? *Db : DataBaseModule->Db(); }

// Always returns false, so a caller can fail a step with return Fail(...).
bool TOptoProgrammerSeance::Fail(const std::string& text) {
    ErrorText = text;
    // A probe pulled out or a network connection dropped is the reason behind any
    // failed step: the engineer is told that, not only which step failed.
    if (!Transport && Port && Port->Vanished && !Port->ErrorText.empty() &&
        text.find(Port->ErrorText) == std::string::npos)
        ErrorText += " (" + Port->ErrorText + ")";
    return false;
}

// With kProgInternalError and ErrorText already set, the stored reason is used; any other status
// is turned into its text.
bool TOptoProgrammerSeance::SendFailed(const std::string& prefix, std::uint8_t status) {
    // SendFile says itself why it refused a file before sending it.
    const std::string reason = status == kProgInternalError && !ErrorText.empty() ? ErrorText : ProgErrorText(status);
    return Fail(prefix + reason);
}

// Fills Counters with the meters assigned to ProgrammerID. On a database error the list is left
// empty.
bool TOptoProgrammerSeance::LoadCounters(TDatabase& db) {
    Counters.clear();
    try {
        // In the order of the meter keys, as the task dialog lists them: both engines
        // have that column, neither keeps an insertion order for every table.
        TStatement q = db.Prepare(
            "SELECT Counters.CounterID, Counters.CounterName, Counters.ZNumber, Counters.VersionID "
            "FROM TaskProgrammer, Counters WHERE (TaskProgrammer.ProgrammerID = :ProgrammerID) "
            "AND (TaskProgrammer.CounterID = Counters.CounterID) ORDER BY Counters.CounterID");
        q.BindInt(":ProgrammerID", ProgrammerID);
        while (q.Step()) {
            TCounterInList c;
            c.CounterID = q.Int(0);
            c.CounterName = q.Text(1);
            c.ZNumber = static_cast<std::uint32_t>(q.Int64(2));
            c.VersionID = q.Int(3);
            Counters.push_back(c);
        }
    } catch (const TDatabaseError& e) {
        Counters.clear();
        return Fail(std::string("Ошибка при загрузке списка счетчиков устройства из БД: ") + e.what());
    }
    return true;
}

// Reuses CurrentCounter to load each meter's identifier, so afterwards it holds the last meter's
// IDs and passwords. A failed load stops with a partial TxFileBuf and the reason in
// CurrentCounter.ErrorText.
std::uint8_t TOptoProgrammerSeance::BuildAutobat(TDatabase& db) {
    TxFileBuf.clear();
    for (const auto& c : Counters) {
        CurrentCounter.CounterID = c.CounterID;
        CurrentCounter.VersionID = c.VersionID;
        if (!CurrentCounter.LoadPasswords(db)) return kProgInternalError;
        const auto r = AutobatRecord(c.ZNumber, CurrentCounter.Identifier);
        TxFileBuf.insert(TxFileBuf.end(), r.begin(), r.end());
    }
    FileName = "AUTOBAT";
    return kProgOk;
}

// Needs CurrentCounter's areas from LoadTask. The file is named after the meter's factory number
// with the SYR extension.
std::uint8_t TOptoProgrammerSeance::BuildReadList() {
    std::vector<TCounterFile*> areas;
    for (auto& a : CurrentCounter.ReadFiles) areas.push_back(a.get());
    TxFileBuf = BuildRequestList(areas);
    FileName = MeterFileName(CurrentCounter.ZNumber, "SYR");
    return kProgOk;
}

std::uint8_t TOptoProgrammerSeance::BuildWriteList() {
    std::vector<TCounterFile*> areas;
    for (auto& a : CurrentCounter.WriteFiles) areas.push_back(a.get());
    TxFileBuf = BuildRequestList(areas);
    FileName = MeterFileName(CurrentCounter.ZNumber, "SYW");
    return kProgOk;
}

// A failed encode leaves TxFileBuf untouched and the reason in CurrentCounter.ErrorText.
std::uint8_t TOptoProgrammerSeance::BuildWriteData() {
    auto data = CurrentCounter.BuildWriteData();
    if (!data) return kProgDataError;
    TxFileBuf = std::move(*data);
    FileName = MeterFileName(CurrentCounter.ZNumber, "WRT");
    return kProgOk;
}

std::uint8_t TOptoProgrammerSeance::BuildPasswords() {
    TxFileBuf = BuildPasswordsFile(CurrentCounter.Passwords);
    FileName = MeterFileName(CurrentCounter.ZNumber, "PAS");
    return kProgOk;
}

// Needs ReceiveFiles from the meter's read list and RxFileBuf holding its data file. It loads the
// read areas, decodes the file and journals the read, in that order.
std::uint8_t TOptoProgrammerSeance::CheckingReadFile(TDatabase& db) {
    // CurrentCounter.ErrorText says why a data error is one.
    if (!CurrentCounter.LoadReceiveData(db)) return kProgDataError;
    if (!CurrentCounter.ReadData(RxFileBuf, Job())) return kProgDataError;
    // A cancelled read journals nothing for the meter: its values are not all there.
    if (Cancelled()) return kProgOk;
    // ReadData has queued the values by this point, which is why the message says that only the
    // journal failed.
    if (!CurrentCounter.SaveData(db, ProgrammerID, Job())) {
        CurrentCounter.ErrorText = "значения сохранены, но журнал сеансов не записан: " + CurrentCounter.ErrorText;
        return kProgDataError;
    }
    return kProgOk;
}

// Looks a factory number up among all meters. Exactly one match is returned. No match gives
// nullopt with clash empty. Several give nullopt with clash listing their names, comma-separated.
// Database errors are not caught here.
std::optional<TCounterInList> TOptoProgrammerSeance::RegisteredMeter(TDatabase& db, std::uint32_t zNumber, std::string& clash) {
    clash.clear();
    std::vector<TCounterInList> found;
    TStatement q = db.Prepare(
        "SELECT CounterID, CounterName, ZNumber, VersionID FROM Counters WHERE ZNumber = :ZNumber ORDER BY CounterID");
    q.BindInt(":ZNumber", zNumber);
    while (q.Step()) {
        TCounterInList c;
        c.CounterID = q.Int(0);
        c.CounterName = q.Text(1);
        c.ZNumber = zNumber;
        c.VersionID = q.Int(3);
        found.push_back(c);
    }
    if (found.size() > 1) {
        clash = "Заводской номер " + ZText(zNumber) + " принадлежит нескольким счетчикам: ";
        for (std::size_t i = 0; i < found.size(); ++i) clash += (i ? ", " : "") + found[i].CounterName;
        return std::nullopt;
    }
    if (found.empty()) return std::nullopt;
    return found.front();
}

bool TOptoProgrammerSeance::UnreadDataOnDevice(TDatabase& db) {
    // Returns true as soon as any data file may hold values not yet in the database. It returns
    // false only if every RED file has a read journalled for its meter by this programmer at or
    // after the file's time.
    for (const auto& f : FAT.Files) {
        if (f.Ext != "RED" || f.Name.size() != 4) continue;
        const auto* s = reinterpret_cast<const std::uint8_t*>(f.Name.data());
        // The four-byte RED name is the factory number, big-endian: bytes 00 00 30 39 give 12345.
        const std::uint32_t z = static_cast<std::uint32_t>(s[0]) << 24 | s[1] << 16 | s[2] << 8 | s[3];
        std::string clash;
        const auto meter = RegisteredMeter(db, z, clash);
        // A file whose meter is unknown or shared cannot be matched to a journal, so it counts as
        // unread.
        if (!meter) return true;
        TStatement q = db.Prepare(
            "SELECT MAX(CDate || ' ' || CTime) FROM ProgrammerPrograms WHERE (ProgrammerID = :ProgrammerID) "
            "AND (CounterID = :CounterID) AND (Readed = '1')");
        q.BindInt(":ProgrammerID", ProgrammerID).BindInt(":CounterID", meter->CounterID);
        // No journalled read, or one older than the file's time by text comparison, means the file
        // was not read back.
        if (!q.Step() || q.IsNull(0) || q.Text(0) < SqlDateTimeText(f.DateTime)) return true;
    }
    return false;
}

// Returns true when cancelled, leaving the caller to check Cancelled, and false only through Fail.
// The factory number read from the device lands in ZNumber and is compared with expected, the
// number selected before the call.
bool TOptoProgrammerSeance::OpenDevice(std::uint32_t expected) {
    Step(Job(), "Установка параметров порта (около 2 секунд)...");
    if (SetupPort() != kProgOk) return Fail("Ошибка при установке параметров порта");
    Advance(Job());
    if (Cancelled()) return true;
    Step(Job(), "Чтение заводского номера");
    std::uint8_t s = ReadFactoryNumber();
    if (Cancelled()) return true;
    if (s != kProgOk) return Fail("Ошибка при чтении заводского номера " + ProgErrorText(s));
    // A different device on the probe stops the job before its clock or files are touched.
    if (ZNumber != expected)
        return Fail("Подключено устройство с заводским номером " + ZText(ZNumber) + ", а выбрано устройство " +
                    ZText(expected));
    Advance(Job());
    Step(Job(), "Установка даты и времени...");
    s = SetDateTime();
    if (Cancelled()) return true;
    if (s != kProgOk) return Fail("Ошибка при установке даты и времени " + ProgErrorText(s));
    Advance(Job());
    return true;
}

// The table is parsed only after a good, uncancelled read. It is cleared first so that no entry
// from an earlier read stays in it.
std::uint8_t TOptoProgrammerSeance::ReadDeviceFat() {
    Step(Job(), "Чтение таблицы размещения файлов");
    FAT.Clear();
    std::uint8_t s = ReadFAT();
    if (s == kProgOk && !Cancelled()) s = ParseFAT();
    return s;
}

TOutcome TOptoProgrammerSeance::ProgWriteJob(JobContext& job) {
    TBinding bound(*this, job);
    ErrorText.clear();
    // Captured before OpenDevice, whose factory number read replaces ZNumber.
    const std::uint32_t expected = ZNumber;
    bool result = false;
    // A meter's files, built before the device is touched.
    struct TMeterFiles {
        TCounterTask Task;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Files;  // SYR, SYW, WRT, PAS
    };
    try {
        // Every early return only leaves the lambda, so the buffers and the port are restored
        // below on every path.
        result = [&]() -> bool {
            TDatabase& db = Database();
            Step(Job(), "Загрузка данных из БД...");
            if (!LoadCounters(db)) return false;
            // Files on the device are named by factory number: two meters sharing one
            // would overwrite each other's work.
            for (std::size_t i = 0; i < Counters.size(); ++i)
                for (std::size_t k = i + 1; k < Counters.size(); ++k)
                    if (Counters[i].ZNumber == Counters[k].ZNumber)
                        return Fail("Заводской номер " + ZText(Counters[i].ZNumber) +
                                    " принадлежит нескольким счетчикам устройства: " + Counters[i].CounterName + ", " +
                                    Counters[k].CounterName);
            // The harvest finds its meter by factory number among all meters: one that
            // another meter shares could never be stored.
            for (const auto& c : Counters) {
                std::string clash;
                // Only the clash text matters here: a meter not found at all passes.
                RegisteredMeter(db, c.ZNumber, clash);
                if (!clash.empty()) return Fail(clash);
            }
            const int meters = static_cast<int>(Counters.size());
            // The total counts 5 * meters + 6 Advance calls: one after the checks, one per
            // prepared meter, three in OpenDevice, one after formatting, four per sent meter and
            // one at the end. Two meters give 16.
            job.SetOverall(0, 5 * meters + 6);
            Advance(Job());

            // Every file first: a database error must not leave a formatted device
            // with half its work, or a data file without the values asked for.
            std::vector<TMeterFiles> prepared;
            for (const auto& c : Counters) {
                if (Cancelled()) return true;
                CurrentCounter.CounterID = c.CounterID;
                CurrentCounter.CounterName = c.CounterName;
                CurrentCounter.ZNumber = c.ZNumber;
                CurrentCounter.VersionID = c.VersionID;
                CurrentCounter.WholeValueMode = LastWholeValueMode();
                const std::string meter = "счетчика «" + c.CounterName + "» с заводским номером " + ZText(c.ZNumber);
                Step(Job(), "Загрузка параметров из БД...");
                if (!CurrentCounter.LoadTask(db) || !CurrentCounter.LoadPasswords(db) || !CurrentCounter.LoadWriteValues(db))
                    return Fail("Ошибка при загрузке параметров " + meter + " из БД: " + CurrentCounter.ErrorText);
                TMeterFiles m;
                // Keeps each built file with its name, in SYR, SYW, WRT, PAS order, which is the
                // order kSteps below pairs with its texts.
                auto keep = [&](std::uint8_t status, const std::string& failure) {
                    if (status != kProgOk)
                        return Fail(failure + " " + meter + (CurrentCounter.ErrorText.empty() ? "" : ": " + CurrentCounter.ErrorText));
                    // Headers carry a 16-bit size.
                    if (TxFileBuf.size() > 0xFFFF)
                        return Fail(failure + " " + meter + ": файл " + PrintableFileName(FileName) + " длиннее 65535 байт");
                    m.Files.emplace_back(FileName, std::move(TxFileBuf));
                    TxFileBuf.clear();
                    return true;
                };
                if (!keep(BuildReadList(), "Ошибка при создании файла задания на чтение") ||
                    !keep(BuildWriteList(), "Ошибка при создании файла задания на запись") ||
                    !keep(BuildWriteData(), "Ошибка при создании файла данных") ||
                    !keep(BuildPasswords(), "Ошибка при создании файла паролей"))
                    return false;
                // The task is copied with its loaded areas, so it can be journalled after sending,
                // when CurrentCounter holds another meter.
                m.Task = CurrentCounter;
                prepared.push_back(std::move(m));
                Advance(Job());
            }
            // BuildAutobat reuses CurrentCounter, which is why each meter's task was kept in
            // prepared.
            if (BuildAutobat(db) != kProgOk)
                return Fail("Ошибка при создании файла задания AUTOBAT: " + CurrentCounter.ErrorText);
            if (TxFileBuf.size() > 0xFFFF)
                return Fail("Ошибка при создании файла задания AUTOBAT: файл AUTOBAT длиннее 65535 байт (счетчиков: " +
                            std::to_string(meters) + ")");
            std::vector<std::uint8_t> autobat = std::move(TxFileBuf);
            TxFileBuf.clear();

            // A failed open returns false. A cancelled one returns true and leaves the outcome to
            // the job's cancelled state.
            if (!OpenDevice(expected) || Cancelled()) return Cancelled();
            std::uint8_t s = ReadDeviceFat();
            if (Cancelled()) return true;
            // Data files the device collected and nobody has read back yet would be
            // lost; a table that cannot be read may hide such files.
            const bool unreadable = s != kProgOk;
            // UnreadDataOnDevice is asked only when the table was read. Declining the format
            // cancels the job before anything on the device changes.
            if ((unreadable || UnreadDataOnDevice(db)) &&
                !job.Confirm(kProgFormatCaption, unreadable ? ProgUnreadableFatQuestion(s) : kProgFormatQuestion)) {
                Job().Cancel();
                return true;
            }
            Step(Job(), "Форматирование таблицы размещения файлов...");
            s = FormatFAT();
            if (Cancelled()) return true;
            if (s != kProgOk) return Fail("Ошибка при форматировании " + ProgErrorText(s));
            Advance(Job());
            Step(Job(), "Запись BAT файла...");
            TxFileBuf = std::move(autobat);
            FileName = "AUTOBAT";
            // AUTOBAT goes first after formatting, ahead of any meter's files.
            s = SendFile();
            if (s != kProgOk) return SendFailed("Ошибка при записи файла задания AUTOBAT ", s);
            if (Cancelled()) return true;
            static const std::pair<const char*, const char*> kSteps[] = {
                {"Запись файла заданий на чтение...", "Ошибка при записи файла задания на чтение "},
                {"Запись файла заданий на запись...", "Ошибка при записи файла задания на запись "},
                {"Запись файла данных...", "Ошибка при записи файла данных "},
                {"Запись файла паролей...", "Ошибка при записи файла паролей "},
            };
            for (auto& m : prepared) {
                Advance(Job());
                for (std::size_t i = 0; i < m.Files.size(); ++i) {
                    if (Cancelled()) return true;
                    Step(Job(), kSteps[i].first);
                    FileName = m.Files[i].first;
                    TxFileBuf = std::move(m.Files[i].second);
                    if ((s = SendFile()) != kProgOk) return SendFailed(kSteps[i].second, s);
                    if (Cancelled()) return true;
                    // No Advance follows a meter's last file: the Advance at the next meter's
                    // start, or the final one, counts it.
                    if (i + 1 < m.Files.size()) Advance(Job());
                }
                // Journalled once every file of the meter is on the device.
                CurrentCounter = std::move(m.Task);
                // SaveData runs on the kept task, so the journal lists that meter's own read and
                // write areas.
                if (!CurrentCounter.SaveData(db, ProgrammerID, Job()))
                    return Fail("Ошибка при записи журнала сеансов устройства: " + CurrentCounter.ErrorText);
            }
            Advance(Job());
            return true;
        }();
    } catch (const std::exception& e) {
        result = Fail(std::string("Внутренняя ошибка - ") + e.what());
    }
    // Reached alike after success, failure, cancellation and a caught exception.
    RxFileBuf.clear();
    TxFileBuf.clear();
    RestorePort();
    return TOutcome::Of(result, job, ErrorText);
}

TOutcome TOptoProgrammerSeance::ProgReadJob(JobContext& job) {
    TBinding bound(*this, job);
    ErrorText.clear();
    const std::uint32_t expected = ZNumber;
    // Counts the meters stored and failed in this run only.
    MetersStored = 0;
    MetersFailed = 0;
    bool result = false;
    try {
        result = [&]() -> bool {
            TDatabase& db = Database();
            job.SetOverall(0, 100);
            // Here Counters comes from the device's AUTOBAT, not from the database as in the write
            // job.
            Counters.clear();
            if (!OpenDevice(expected) || Cancelled()) return Cancelled();
            std::uint8_t s = ReadDeviceFat();
            if (Cancelled()) return true;
            if (s != kProgOk) return Fail("Ошибка при чтении таблицы размещения файлов " + ProgErrorText(s));
            Advance(Job());
            // Without AUTOBAT there is no list of meters to harvest.
            if (!FAT.FindFile("AUTOBAT")) return Fail("Не найден файл задания AUTOBAT");
            FileName = "AUTOBAT";
            s = ReadFile();
            Advance(Job());
            if (Cancelled()) return true;
            if (s != kProgOk) return Fail("Ошибка чтения файла задания AUTOBAT " + ProgErrorText(s));
            // A size error rejects the whole list. kProgNoReadData keeps the meters before the
            // blank record, and they are handled first.
            s = ParseAutobat(RxFileBuf, Counters);
            if (s == kProgDataError) return Fail("Ошибка чтения файла задания AUTOBAT " + ProgErrorText(s));
            // A blank record ends the list: nothing to harvest there, and the meters
            // listed after it cannot be found. Those before it are harvested all the same.
            const std::string blankRecord =
                s == kProgNoReadData ? "Ошибка чтения файла задания AUTOBAT " + ProgErrorText(s) : std::string();
            if (!blankRecord.empty() && Counters.empty()) return Fail(blankRecord);
            // The total becomes what is done so far, plus one per meter, plus 3: with 5 done and 4
            // meters it is 12.
            job.SetOverall(job.Overall(), static_cast<int>(Counters.size()) + 3 + job.Overall());
            Advance(Job());
            bool failed = false;
            for (const auto& entry : Counters) {
                if (Cancelled()) break;
                Step(Job(), "Чтение файла задания");
                CurrentCounter.ZNumber = entry.ZNumber;
                const std::string z = ZText(entry.ZNumber);
                std::string problem;
                std::string clash;
                const auto meter = RegisteredMeter(db, entry.ZNumber, clash);
                if (!meter) {
                    // Without a data file there is nothing to lose; with one, its meter
                    // must be told apart before anything is stored.
                    if (clash.empty() && !FAT.FindFile(MeterFileName(entry.ZNumber, "RED"))) {
                        // An unknown meter with no data file counts as done, not as a failure.
                        Advance(Job());
                        continue;
                    }
                    problem = "Файл данных счетчика с заводским номером " + z + " не сохранен: " +
                              (clash.empty() ? "счетчик с таким заводским номером не найден в базе" : clash) +
                              ". Файл оставлен на устройстве";
                } else {
                    CurrentCounter.CounterID = meter->CounterID;
                    CurrentCounter.CounterName = meter->CounterName;
                    CurrentCounter.VersionID = meter->VersionID;
                    CurrentCounter.WholeValueMode = LastWholeValueMode();
                    FileName = MeterFileName(entry.ZNumber, "SYR");
                    s = ReadFile();
                    if (Cancelled()) break;
                    std::optional<std::vector<std::int32_t>> ids;
                    if (s != kProgOk) {
                        problem = "Ошибка чтения файла задания на чтение счетчика с заводским номером " + z + " - " + ProgErrorText(s);
                    } else if (!(ids = ParseRequestList(RxFileBuf))) {
                        problem = "Ошибка файла задания на чтение счетчика с заводским номером " + z;
                    } else {
                        // The read list supplies the area IDs that LoadReceiveData turns into read
                        // areas for this data file.
                        CurrentCounter.ReceiveFiles = *ids;
                        Step(Job(), "Чтение файла данных");
                        FileName = MeterFileName(entry.ZNumber, "RED");
                        s = ReadFile();
                        if (Cancelled()) break;
                        if (s != kProgOk) {
                            problem = "Ошибка чтения файла данных счетчика с заводским номером " + z + " - " + ProgErrorText(s);
                        } else if (CheckingReadFile(db) != kProgOk) {
                            const std::string& reason = CurrentCounter.ErrorText;
                            problem = "Ошибка файла данных из счетчика с заводским номером " + z +
                                      (reason.empty() ? std::string() : " - " + reason);
                        }
                    }
                }
                if (Cancelled()) break;
                // A failed meter sets ErrorText, so the job reports the last problem. The engineer
                // decides whether to go on, and declining ends the harvest without cancelling it.
                if (!problem.empty()) {
                    failed = true;
                    ++MetersFailed;
                    ErrorText = problem;
                    if (!job.Confirm(kProgMeterFailedCaption, problem)) break;
                    continue;
                }
                ++MetersStored;
                Step(Job(), "Сохранение данных в БД");
                Advance(Job());
            }
            // A blank AUTOBAT record fails the job only when no meter failed, because otherwise
            // ErrorText already holds a meter's problem.
            if (!failed && !blankRecord.empty() && !Cancelled()) {
                failed = true;
                ErrorText = blankRecord;
            }
            // Any failed meter fails the whole job, even if the engineer chose to go on.
            return !failed;
        }();
    } catch (const std::exception& e) {
        result = Fail(std::string("Внутренняя ошибка - ") + e.what());
    }
    RxFileBuf.clear();
    TxFileBuf.clear();
    RestorePort();
    return TOutcome::Of(result, job, ErrorText);
}
