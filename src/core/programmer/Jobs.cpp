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

void Step(JobContext& job, const std::string& text) {
    job.SetStepText(text);
    job.Pump();
}

void Advance(JobContext& job) {
    job.SetOverall(job.Overall() + 1, job.OverallMax());
}

std::string ZText(std::uint32_t z) { return std::to_string(z); }

}  // namespace

std::string ProgResultText(bool read, const TOutcome& outcome) {
    if (outcome.Cancelled()) return kProgCancelledText;
    if (outcome.Succeeded()) return read ? kProgReadSucceededText : kProgWriteSucceededText;
    return read ? "Сеанс чтения завершен неудачно : " + outcome.Text() + "!" : outcome.Text() + "!";
}

TOptoProgrammerSeance& ProgrammerSeance() {
    static std::unique_ptr<TOptoProgrammerSeance> own;
    if (!OptoProgrammerSeance) {
        own = std::make_unique<TOptoProgrammerSeance>(ComPort);
        OptoProgrammerSeance = own.get();
    }
    if (!OptoProgrammerSeance->Port) OptoProgrammerSeance->Port = ComPort;
    return *OptoProgrammerSeance;
}

TDatabase& TOptoProgrammerSeance::Database() { return Db ? *Db : DataBaseModule->Db(); }

bool TOptoProgrammerSeance::Fail(const std::string& text) {
    ErrorText = text;
    return false;
}

void TOptoProgrammerSeance::LoadCounters(TDatabase& db) {
    Counters.clear();
    try {
        TStatement q = db.Prepare(
            "SELECT Counters.CounterID, Counters.CounterName, Counters.ZNumber, Counters.VersionID "
            "FROM TaskProgrammer, Counters WHERE (TaskProgrammer.ProgrammerID = :ProgrammerID) "
            "AND (TaskProgrammer.CounterID = Counters.CounterID) ORDER BY TaskProgrammer.rowid");
        q.BindInt(":ProgrammerID", ProgrammerID);
        while (q.Step()) {
            TCounterInList c;
            c.CounterID = q.Int(0);
            c.CounterName = q.Text(1);
            c.ZNumber = static_cast<std::uint32_t>(q.Int64(2));
            c.VersionID = q.Int(3);
            Counters.push_back(c);
        }
    } catch (const TDatabaseError&) {
    }
}

std::uint8_t TOptoProgrammerSeance::BuildAutobat(TDatabase& db) {
    TxFileBuf.clear();
    for (const auto& c : Counters) {
        CurrentCounter.CounterID = c.CounterID;
        CurrentCounter.VersionID = c.VersionID;
        CurrentCounter.LoadPasswords(db);
        const auto r = AutobatRecord(c.ZNumber, CurrentCounter.Identifier);
        TxFileBuf.insert(TxFileBuf.end(), r.begin(), r.end());
    }
    FileName = "AUTOBAT";
    return kProgOk;
}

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

std::uint8_t TOptoProgrammerSeance::CheckingReadFile(TDatabase& db) {
    CurrentCounter.LoadReceiveData(db);
    if (!CurrentCounter.ReadData(RxFileBuf, Job())) return kProgDataError;
    // A cancelled read journals nothing for the meter: its values are not all there.
    if (Cancelled()) return kProgOk;
    CurrentCounter.SaveData(db, ProgrammerID, Job());
    return kProgOk;
}

std::optional<TCounterInList> TOptoProgrammerSeance::AssignedMeter(TDatabase& db, std::uint32_t zNumber, std::string& clash) {
    clash.clear();
    std::vector<TCounterInList> found;
    TStatement q = db.Prepare(
        "SELECT Counters.CounterID, Counters.CounterName, Counters.ZNumber, Counters.VersionID "
        "FROM TaskProgrammer, Counters WHERE (TaskProgrammer.ProgrammerID = :ProgrammerID) "
        "AND (TaskProgrammer.CounterID = Counters.CounterID) AND (Counters.ZNumber = :ZNumber) ORDER BY Counters.CounterID");
    q.BindInt(":ProgrammerID", ProgrammerID).BindInt(":ZNumber", zNumber);
    while (q.Step()) {
        TCounterInList c;
        c.CounterID = q.Int(0);
        c.CounterName = q.Text(1);
        c.ZNumber = zNumber;
        c.VersionID = q.Int(3);
        found.push_back(c);
    }
    if (found.size() > 1) {
        clash = "Заводской номер " + ZText(zNumber) + " принадлежит нескольким счетчикам устройства: ";
        for (std::size_t i = 0; i < found.size(); ++i) clash += (i ? ", " : "") + found[i].CounterName;
        return std::nullopt;
    }
    if (found.empty()) return std::nullopt;
    return found.front();
}

bool TOptoProgrammerSeance::UnreadDataOnDevice(TDatabase& db) {
    for (const auto& f : FAT.Files) {
        if (f.Ext != "RED" || f.Name.size() != 4) continue;
        const auto* s = reinterpret_cast<const std::uint8_t*>(f.Name.data());
        const std::uint32_t z = static_cast<std::uint32_t>(s[0]) << 24 | s[1] << 16 | s[2] << 8 | s[3];
        std::string clash;
        const auto meter = AssignedMeter(db, z, clash);
        if (!meter) return true;
        TStatement q = db.Prepare(
            "SELECT MAX(CDate || ' ' || CTime) FROM ProgrammerPrograms WHERE (ProgrammerID = :ProgrammerID) "
            "AND (CounterID = :CounterID) AND (Readed = '1')");
        q.BindInt(":ProgrammerID", ProgrammerID).BindInt(":CounterID", meter->CounterID);
        if (!q.Step() || q.IsNull(0) || q.Text(0) < SqlDateTimeText(f.DateTime)) return true;
    }
    return false;
}

bool TOptoProgrammerSeance::OpenDevice(std::uint32_t expected) {
    Step(Job(), "Установка параметров порта (около 2 секунд)...");
    if (SetupPort() != kProgOk) return Fail("Ошибка при установке параметров порта");
    Advance(Job());
    if (Cancelled()) return true;
    Step(Job(), "Чтение заводского номера");
    std::uint8_t s = ReadFactoryNumber();
    if (Cancelled()) return true;
    if (s != kProgOk) return Fail("Ошибка при чтении заводского номера " + ProgErrorText(s));
    if (ZNumber != expected)
        return Fail("Подключено устройство с заводским номером " + ZText(ZNumber) + ", а выбрано устройство " +
                    ZText(expected));
    Advance(Job());
    Step(Job(), "Установка даты и времени...");
    s = SetDateTime();
    if (Cancelled()) return true;
    if (s != kProgOk) return Fail("Ошибка при установке даты и времени " + ProgErrorText(s));
    Advance(Job());
    Step(Job(), "Чтение таблицы размещения файлов");
    s = ReadFAT();
    if (Cancelled()) return true;
    if (s == kProgOk) s = ParseFAT();
    if (s != kProgOk) return Fail("Ошибка при чтении таблицы размещения файлов " + ProgErrorText(s));
    return true;
}

TOutcome TOptoProgrammerSeance::ProgWriteJob(JobContext& job) {
    TBinding bound(*this, job);
    ErrorText.clear();
    const std::uint32_t expected = ZNumber;
    bool result = false;
    try {
        result = [&]() -> bool {
            TDatabase& db = Database();
            Step(Job(), "Загрузка данных из БД...");
            LoadCounters(db);
            // Files on the device are named by factory number: two meters sharing one
            // would overwrite each other's work.
            for (std::size_t i = 0; i < Counters.size(); ++i)
                for (std::size_t k = i + 1; k < Counters.size(); ++k)
                    if (Counters[i].ZNumber == Counters[k].ZNumber)
                        return Fail("Заводской номер " + ZText(Counters[i].ZNumber) +
                                    " принадлежит нескольким счетчикам устройства: " + Counters[i].CounterName + ", " +
                                    Counters[k].CounterName);
            job.SetOverall(0, 6 * static_cast<int>(Counters.size()) + 5);
            Advance(Job());
            if (!OpenDevice(expected) || Cancelled()) return Cancelled();
            // Data files the device collected and nobody has read back yet would be lost.
            std::uint8_t s = kProgOk;
            if (UnreadDataOnDevice(db) && !job.Confirm(kProgFormatCaption, kProgFormatQuestion)) {
                Job().Cancel();
                return true;
            }
            Step(Job(), "Форматирование таблицы размещения файлов...");
            s = FormatFAT();
            if (Cancelled()) return true;
            if (s != kProgOk) return Fail("Ошибка при форматировании " + ProgErrorText(s));
            if (BuildAutobat(db) != kProgOk) return Fail("Ошибка при создании файла задания AUTOBAT");
            Advance(Job());
            Step(Job(), "Запись BAT файла...");
            s = SendFile();
            if (s != kProgOk) return Fail("Ошибка при записи файла задания AUTOBAT " + ProgErrorText(s));
            if (Cancelled()) return true;
            Advance(Job());
            for (const auto& c : Counters) {
                if (Cancelled()) return true;
                CurrentCounter.CounterID = c.CounterID;
                CurrentCounter.CounterName = c.CounterName;
                CurrentCounter.ZNumber = c.ZNumber;
                CurrentCounter.VersionID = c.VersionID;
                CurrentCounter.WholeValueMode = LastWholeValueMode();
                Step(Job(), "Загрузка параметров из БД...");
                CurrentCounter.LoadTask(db);
                CurrentCounter.LoadPasswords(db);
                CurrentCounter.LoadWriteValues(db);
                Advance(Job());
                if (BuildReadList() != kProgOk) return Fail("Ошибка при создании файла задания на чтение");
                Advance(Job());
                Step(Job(), "Запись файла заданий на чтение...");
                if ((s = SendFile()) != kProgOk) return Fail("Ошибка при записи файла задания на чтение " + ProgErrorText(s));
                if (Cancelled()) return true;
                if (BuildWriteList() != kProgOk) return Fail("Ошибка при создании файла задания на запись");
                Advance(Job());
                Step(Job(), "Запись файла заданий на запись...");
                if ((s = SendFile()) != kProgOk) return Fail("Ошибка при записи файла задания на запись " + ProgErrorText(s));
                if (Cancelled()) return true;
                Advance(Job());
                Step(Job(), "Запись файла данных...");
                if (BuildWriteData() != kProgOk)
                    return Fail("Ошибка при создании файла данных счетчика с заводским номером " + ZText(c.ZNumber) + ": " +
                                CurrentCounter.ErrorText);
                if ((s = SendFile()) != kProgOk) return Fail("Ошибка при записи файла данных " + ProgErrorText(s));
                if (Cancelled()) return true;
                Advance(Job());
                Step(Job(), "Запись файла паролей...");
                if (BuildPasswords() != kProgOk) return Fail("Ошибка при создании файла паролей");
                if ((s = SendFile()) != kProgOk) return Fail("Ошибка при записи файла паролей " + ProgErrorText(s));
                if (Cancelled()) return true;
                // Journalled once every file of the meter is on the device.
                CurrentCounter.SaveData(db, ProgrammerID, Job());
                Advance(Job());
            }
            return true;
        }();
    } catch (const std::exception& e) {
        result = Fail(std::string("Внутренняя ошибка - ") + e.what());
    }
    RxFileBuf.clear();
    TxFileBuf.clear();
    RestorePort();
    return TOutcome::Of(result, job, ErrorText);
}

TOutcome TOptoProgrammerSeance::ProgReadJob(JobContext& job) {
    TBinding bound(*this, job);
    ErrorText.clear();
    const std::uint32_t expected = ZNumber;
    MetersStored = 0;
    MetersFailed = 0;
    bool result = false;
    try {
        result = [&]() -> bool {
            TDatabase& db = Database();
            job.SetOverall(0, 100);
            Counters.clear();
            if (!OpenDevice(expected) || Cancelled()) return Cancelled();
            std::uint8_t s = kProgOk;
            Advance(Job());
            if (!FAT.FindFile("AUTOBAT")) return Fail("Не найден файл задания AUTOBAT");
            FileName = "AUTOBAT";
            s = ReadFile();
            Advance(Job());
            if (Cancelled()) return true;
            if (s != kProgOk) return Fail("Ошибка чтения файла задания AUTOBAT " + ProgErrorText(s));
            s = ParseAutobat(RxFileBuf, Counters);
            if (s == kProgDataError) return Fail("Ошибка чтения файла задания AUTOBAT " + ProgErrorText(s));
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
                const auto meter = AssignedMeter(db, entry.ZNumber, clash);
                if (!meter && clash.empty()) {
                    Advance(Job());
                    continue;  // a meter this device does not serve: skipped without a word
                }
                if (!meter) {
                    problem = clash;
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
                        CurrentCounter.ReceiveFiles = *ids;
                        Step(Job(), "Чтение файла данных");
                        FileName = MeterFileName(entry.ZNumber, "RED");
                        s = ReadFile();
                        if (Cancelled()) break;
                        if (s != kProgOk)
                            problem = "Ошибка чтения файла данных счетчика с заводским номером " + z + " - " + ProgErrorText(s);
                        else if (CheckingReadFile(db) != kProgOk)
                            problem = "Ошибка файла данных из счетчика с заводским номером " + z;
                    }
                }
                if (Cancelled()) break;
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
