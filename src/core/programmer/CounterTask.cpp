/*
 * Turns a meter's task, as stored in the database, into the files a programming device carries to
 * the meter, and turns the data file the device brings back into queued parameter values.
 * TCounterTask holds one meter's read and write areas, passwords and identifier. LoadTask must run
 * before LoadWriteValues, which only fills parameters of write areas already loaded, and
 * BuildWriteData then encodes those areas into length-prefixed images. For a harvest, ReceiveFiles
 * holds the area IDs from the meter's read list. LoadReceiveData turns them into read areas,
 * ReadData decodes the service area and then each area's images in list order, and SaveData
 * journals the areas in one transaction. The numbers this file writes into device files are
 * big-endian.
 */
#include "programmer/OptoProgSeance.h"

#include "db/DataBaseModule.h"
#include "db/DbDateTime.h"
#include "db/DictionaryQueries.h"
#include "link/ComPort.h"
#include "model/CounterParam.h"
#include "sessions/Sessions.h"
#include "shell/JobContext.h"
#include "shell/MeterVersion.h"

#include <algorithm>

namespace {

// Reads n bytes as an unsigned number, most significant first: bytes 01 02 with n = 2 give 0x0102.
// With n above 4, the earlier bytes are shifted out of the 32-bit result.
std::uint32_t BigEndian(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Appends the low n bytes of v, most significant first, and drops any higher bits: with n = 2, v =
// 0x12345 appends 23 45.
void PutBigEndian(std::vector<std::uint8_t>& b, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// ---------------------------------------------------------------- files

std::array<std::uint8_t, kAutobatRecordSize> AutobatRecord(std::uint32_t zNumber, std::uint32_t identifier) {
    // Lays out one AUTOBAT record: the factory number and the identifier as 4 bytes each, then the
    // meter's SYR, SYW, WRT and PAS file names in that order. The fixed-size result is zero-filled
    // past the names.
    std::vector<std::uint8_t> r;
    PutBigEndian(r, zNumber, 4);
    PutBigEndian(r, identifier, 4);
    for (const char* ext : {"SYR", "SYW", "WRT", "PAS"}) {
        const std::string name = MeterFileName(zNumber, ext);
        r.insert(r.end(), name.begin(), name.end());
    }
    std::array<std::uint8_t, kAutobatRecordSize> out{};
    std::copy(r.begin(), r.end(), out.begin());
    return out;
}

// Splits an AUTOBAT image into records of kAutobatRecordSize bytes. A size that is not a whole
// number of records rejects the file and leaves out empty. A record whose first name is all spaces
// stops the parse with kProgNoReadData and keeps the records before it. An empty file gives
// kProgOk and no records.
std::uint8_t ParseAutobat(std::span<const std::uint8_t> file, std::vector<TCounterInList>& out) {
    out.clear();
    if (file.size() % kAutobatRecordSize != 0) return kProgDataError;
    for (std::size_t at = 0; at < file.size(); at += kAutobatRecordSize) {
        const std::uint8_t* r = file.data() + at;
        TCounterInList e;
        e.ZNumber = BigEndian(r, 4);
        e.Identifier = BigEndian(r + 4, 4);
        // Only the record's first name is kept, which is the SYR name in the layout AutobatRecord
        // writes.
        e.FileName.assign(reinterpret_cast<const char*>(r + 8), kProgNameSize);
        if (e.FileName == std::string(kProgNameSize, ' ')) return kProgNoReadData;
        out.push_back(e);
    }
    return kProgOk;
}

// Writes 3 bytes per area: the low byte of its internal ID, then a 2-byte record count, which is 0
// for an area without an index. An indexed area with ID 5 and 3 records gives 05 00 03.
std::vector<std::uint8_t> BuildRequestList(const std::vector<TCounterFile*>& areas) {
    std::vector<std::uint8_t> b;
    for (const TCounterFile* a : areas) {
        b.push_back(static_cast<std::uint8_t>(a->FileInternalID));
        PutBigEndian(b, a->FileIndex ? static_cast<std::uint32_t>(a->RecordCount) : 0u, 2);
    }
    return b;
}

// Reads back what BuildRequestList writes, keeping only the ID byte of each triple. A length that
// is not a multiple of 3 gives nullopt, while an empty file gives an empty list.
std::optional<std::vector<std::int32_t>> ParseRequestList(std::span<const std::uint8_t> file) {
    if (file.size() % 3 != 0) return std::nullopt;
    std::vector<std::int32_t> ids;
    for (std::size_t at = 0; at < file.size(); at += 3) ids.push_back(file[at]);
    return ids;
}

// Word n of the passwords file is password n: the device hands password k to the
// meter's password k, and the task keeps password k at bytes 2k (high) and 2k + 1.
std::vector<std::uint8_t> BuildPasswordsFile(std::span<const std::uint8_t> passwords) {
    // The file always has kPasswordsFileSize bytes. Copying stops at the first word the task has
    // no complete byte pair for, and every word from there on stays zero.
    std::vector<std::uint8_t> b(kPasswordsFileSize, 0);
    for (std::size_t n = 0; n < kPasswordsFileSize / 2; ++n) {
        if (2 * n + 1 >= passwords.size()) break;
        b[2 * n] = passwords[2 * n];
        b[2 * n + 1] = passwords[2 * n + 1];
    }
    return b;
}

// ---------------------------------------------------------------- the meter's task

std::uint16_t TCounterTask::GetPassword(int n) const {
    // Uses the passwords file layout: password n is the big-endian word at bytes 2n and 2n + 1. A
    // negative or out-of-range n gives 0.
    if (n < 0 || static_cast<std::size_t>(2 * n + 1) >= Passwords.size()) return 0;
    return static_cast<std::uint16_t>(Passwords[static_cast<std::size_t>(2 * n)] << 8 | Passwords[static_cast<std::size_t>(2 * n + 1)]);
}

namespace {
// Prefixes the database's own message with the text every loader stores in ErrorText.
std::string DatabaseReason(const TDatabaseError& e) { return std::string("ошибка базы данных: ") + e.what(); }
}  // namespace

// Rebuilds both area lists from the meter's task rows. On a database error the lists keep what was
// loaded before the failure, and ErrorText holds the reason.
bool TCounterTask::LoadTask(TDatabase& db) {
    ErrorText.clear();
    ReadFiles.clear();
    WriteFiles.clear();
    const TMeterVersion& version = MeterVersion(VersionID);
    // The version's pre-added area is placed ahead of the task's areas as an 8-byte area, so it
    // heads the read request list that BuildReadList makes.
    if (version.PreAddedReadArea != 0) {
        auto pre = std::make_shared<TCounterFile>(version.PreAddedReadArea);
        pre->FileInternalID = version.PreAddedReadArea;
        pre->FileSize = 8;
        ReadFiles.push_back(pre);
    }
    try {
        for (TTaskArea& t : LoadTaskAreas(db, CounterID)) {
            // An area in both lists is one object.
            const std::shared_ptr<TCounterFile> area = std::move(t.Area);
            // The version's left-out area is never put in the read list, though it can still be
            // written.
            if (t.Readed && area->FileID != version.LeftOutReadArea) ReadFiles.push_back(area);
            if (t.Writed) WriteFiles.push_back(area);
        }
    } catch (const TDatabaseError& e) {
        ErrorText = DatabaseReason(e);
        return false;
    }
    return true;
}

// Passwords and the identifier are reset before loading, so a meter with no value table, or with
// no rows for these parameters, gets zeros and still succeeds.
bool TCounterTask::LoadPasswords(TDatabase& db) {
    ErrorText.clear();
    Passwords.fill(0);
    Identifier = 0;
    const TMeterVersion& version = MeterVersion(VersionID);
    try {
        const std::string table = ValueTableName(CounterID);
        if (!db.TableExists(table)) return true;  // nothing stored for the meter yet
        TStatement q = db.Prepare("SELECT ParamValues.DataValue, ParamValues.ParamID, ParamValues.ParamIndex FROM " +
                                  QuoteIdentifier(table) +
                                  " ParamValues WHERE ParamValues.ParamID IN (:Password, :Password2, :Identifier) "
                                  "ORDER BY ParamValues.ParamID, ParamValues.ParamIndex, ParamValues.ChangeDateTime");
        // A parameter the version does not have (ID 0) is bound as -1 rather than 0.
        q.BindInt(":Password", version.PasswordParam ? version.PasswordParam : -1)
            .BindInt(":Password2", version.PasswordParam2 ? version.PasswordParam2 : -1)
            .BindInt(":Identifier", version.IdentifierParam ? version.IdentifierParam : -1);
        // Rows come ordered by parameter, index and change time, so each later row overwrites the
        // same slot and the newest value stays. Both password parameters fill the same slots by
        // index, and the one with the higher ID is stepped last.
        while (q.Step()) {
            const std::int32_t id = q.Int(1);
            const std::int64_t index = q.Int64(2);
            const std::int64_t value = BlobAsInteger(q.Blob(0));
            if (id == version.IdentifierParam) {
                Identifier = static_cast<std::uint32_t>(value);
            } else if (index >= 0 && 2 * index + 1 < static_cast<std::int64_t>(Passwords.size())) {
                Passwords[static_cast<std::size_t>(2 * index)] = static_cast<std::uint8_t>(value >> 8);
                Passwords[static_cast<std::size_t>(2 * index + 1)] = static_cast<std::uint8_t>(value & 0xFF);
            }
        }
    } catch (const TDatabaseError& e) {
        ErrorText = DatabaseReason(e);
        return false;
    }
    return true;
}

// Needs WriteFiles from LoadTask: only parameters of areas already loaded are marked and filled,
// and nothing happens without them.
bool TCounterTask::LoadWriteValues(TDatabase& db) {
    ErrorText.clear();
    if (WriteFiles.empty()) return true;
    try {
        const std::string table = ValueTableName(CounterID);
        if (!db.TableExists(table)) return true;  // the dictionary defaults are written
        // Oldest first, so that the newest stored value of each parameter wins.
        TStatement q = db.Prepare(
            "SELECT ParamValues.DataValue, ParamValues.ParamID, ParamValues.ParamIndex FROM " + QuoteIdentifier(table) +
            " ParamValues, TaskCounter, Params WHERE (TaskCounter.CounterID = :CounterID) AND "
            "(TaskCounter.FileID = Params.FileID) AND (TaskCounter.Writed = '1') AND (Params.ParamID = ParamValues.ParamID) "
            "ORDER BY ParamValues.ParamID, ParamValues.ParamIndex, ParamValues.ChangeDateTime");
        q.BindInt(":CounterID", CounterID);
        while (q.Step()) {
            const std::int64_t index = q.Int64(2);
            // FindParam takes a 16-bit index, so rows outside 0..0xFFFF are skipped rather than
            // wrapped.
            if (index < 0 || index > 0xFFFF) continue;
            // The first write area holding the parameter takes the value. Such an area may also be
            // in ReadFiles as the same object.
            for (auto& area : WriteFiles) {
                if (TCounterParam* p = area->FindParam(q.Int(1), static_cast<std::uint16_t>(index))) {
                    p->Marked = true;
                    p->LoadValueFromField(q.Blob(0));
                    break;
                }
            }
        }
    } catch (const TDatabaseError& e) {
        ErrorText = DatabaseReason(e);
        return false;
    }
    return true;
}

// Replaces both lists with the read areas whose internal IDs are in ReceiveFiles and that the
// meter's version accepts; WriteFiles stays empty. An empty ReceiveFiles leaves both lists empty
// and succeeds.
bool TCounterTask::LoadReceiveData(TDatabase& db) {
    ErrorText.clear();
    ReadFiles.clear();
    WriteFiles.clear();
    if (ReceiveFiles.empty()) return true;
    try {
        EnsureParamTypes(db);
        std::string in;
        // Builds one placeholder per ID: three IDs give ":Id0, :Id1, :Id2", which are bound below
        // in the same order.
        for (std::size_t i = 0; i < ReceiveFiles.size(); ++i) in += (i ? ", :Id" : ":Id") + std::to_string(i);
        TStatement q = db.Prepare(std::string(kAreaQueryColumns) +
                                  " FROM Files, Params, ParamTypes, FileAccepts "
                                  "WHERE (Files.FileID = Params.FileID) AND (Params.ParamType = ParamTypes.ParamType) "
                                  "AND (Files.FileID = FileAccepts.FileID) AND (FileAccepts.VersionID = :VersionID) "
                                  "AND (Files.FileInternalID IN (" + in + ")) "
                                  "ORDER BY Files.FileInternalID, Files.FileID, Params.ParamID");
        q.BindInt(":VersionID", VersionID);
        for (std::size_t i = 0; i < ReceiveFiles.size(); ++i) q.BindInt(":Id" + std::to_string(i), ReceiveFiles[i]);
        // The query orders areas by internal ID, and ReadData decodes the images in this order.
        for (TTaskArea& t : QueryAreas(q, false)) ReadFiles.push_back(std::move(t.Area));
    } catch (const TDatabaseError& e) {
        // No partial list survives a failure.
        ReadFiles.clear();
        ErrorText = DatabaseReason(e);
        return false;
    }
    return true;
}

// Walks the data file with pos: first an optional service area, then each read area's images back
// to back. A cancelled job returns true with only the values queued so far, so callers must check
// cancellation themselves.
bool TCounterTask::ReadData(std::span<const std::uint8_t> data, JobContext& job) {
    ErrorText.clear();
    QueuedValues = 0;
    const TMeterVersion& version = MeterVersion(VersionID);
    std::size_t pos = 0;
    YearBase = 0;
    if (version.ServiceAreaSize > 0) {
        job.SetStepText("Прием служебной области");
        if (data.size() < static_cast<std::size_t>(version.ServiceAreaSize)) {
            ErrorText = "нет служебной области";
            return false;
        }
        // The held base is the file's first two bytes: 07 D0 read big-endian, or D0 07 read
        // little-endian, both give 2000.
        const int held = version.YearBase == TYearBase::ServiceLittleEndian ? data[0] | data[1] << 8
                                                                             : data[0] << 8 | data[1];
        // A base in no plausible century would date every value of the harvest as
        // empty: the version's own base is kept, as the meter session does.
        YearBase = static_cast<std::int16_t>(version.Service.FixedYearBase);
        if (IsPlausibleYearBase(held))
            YearBase = static_cast<std::int16_t>(held);
        else
            WritePortLog("Базовый год " + std::to_string(held) + " в файле данных счетчика " + std::to_string(ZNumber) +
                         " недопустим (допустимо 0 или от " + std::to_string(kMinYearBase) + " до " +
                         std::to_string(kMaxYearBase) + "); принят " + std::to_string(YearBase));
        pos = static_cast<std::size_t>(version.ServiceAreaSize);
    } else if (version.YearBase == TYearBase::Fixed1900) {
        YearBase = 1900;
    }
    const TDateTime today = TodayDate();
    // Decodes one record of an area from the bytes at pos and advances pos by the count DecodeArea
    // reports. That count is checked against what remains, so pos never passes the end of data.
    auto decode = [&](TCounterFile& area, std::int32_t record, const std::string& step) {
        job.SetStepText(step);
        // The image starts zeroed and only the remaining bytes are copied, so a short tail leaves
        // zeros instead of reading past data.
        TAreaImage image{};
        const std::size_t left = data.size() - pos;
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(pos),
                  data.begin() + static_cast<std::ptrdiff_t>(pos + std::min(left, image.size())), image.begin());
        const std::int32_t expected = area.BlockLength(record);
        // The image must lie inside the file, not in the zeros after its end.
        if (expected <= 0 || static_cast<std::size_t>(expected) > left) {
            ErrorText = "файл данных короче области " + area.FileName;
            return false;
        }
        const std::int32_t n = area.DecodeArea(record, image, {VersionID, WholeValueMode});
        if (n < 0 || static_cast<std::size_t>(n) > left) {
            ErrorText = area.ErrorText.empty() ? "ошибка области " + area.FileName : area.ErrorText;
            return false;
        }
        // Every decoded parameter is queued with today's date. A refused queue fails the whole
        // read, even though the values before it were queued already.
        for (TCounterParam* p : area.BlockParams(record)) {
            if (!p->QueueValue(CounterID, today, true)) {
                ErrorText = "Значения не сохранены: запись в базу данных не запущена";
                return false;
            }
            ++QueuedValues;
        }
        pos += static_cast<std::size_t>(n);
        return true;
    };
    for (auto& area : ReadFiles) {
        if (job.Cancelled()) return true;
        // Every area gets the year base, including one skipped below.
        area->YearBase = YearBase;
        // pos is not advanced for the password area: the data file is read as holding no image for
        // it.
        if (area->FileName == kPasswordAreaName) continue;
        // An indexed area has RecordCount images, decoded in index order; any other area has one.
        if (area->FileIndex) {
            for (std::int32_t i = 0; i < area->RecordCount; ++i) {
                if (job.Cancelled()) return true;
                if (!decode(*area, i,
                            "Чтение файла : " + area->FileName + " (Индекс " + std::to_string(i) + " из " +
                                std::to_string(area->RecordCount) + ") из счетчика"))
                    return false;
            }
        } else if (!decode(*area, 0, "Чтение файла : " + area->FileName + " из счетчика")) {
            return false;
        }
    }
    return true;
}

// Journals this task in ProgrammerPrograms inside one transaction, with every row stamped with the
// same moment. A cancel stops adding rows, but the rows already added are still committed.
bool TCounterTask::SaveData(TDatabase& db, std::int32_t programmerID, const JobContext& job) {
    ErrorText.clear();
    const TDateTime now = NowDateTime();
    try {
        TTransaction tx(db);
        TStatement ins = db.Prepare(
            "INSERT INTO ProgrammerPrograms (CDate, CTime, ProgrammerID, CounterID, FileID, Readed, Writed) "
            "VALUES (:CDate, :CTime, :ProgrammerID, :CounterID, :FileID, :Readed, :Writed)");
        auto add = [&](const TCounterFile& a, bool readed, bool writed) {
            ins.Reset();
            ins.BindDate(":CDate", now).BindTime(":CTime", now).BindInt(":ProgrammerID", programmerID)
                .BindInt(":CounterID", CounterID).BindInt(":FileID", a.FileID)
                .BindText(":Readed", readed ? "1" : "0").BindText(":Writed", writed ? "1" : "0");
            ins.Execute();
        };
        // One row per area; an area in both lists is one row with both flags.
        for (const auto& a : ReadFiles) {
            if (job.Cancelled()) break;
            if (a->Params.empty()) continue;  // the service area has no row of its own
            const bool writed = std::any_of(WriteFiles.begin(), WriteFiles.end(), [&](const auto& w) { return w->FileID == a->FileID; });
            add(*a, true, writed);
        }
        // An area that is only written gets a row with Readed '0'.
        for (const auto& w : WriteFiles) {
            if (job.Cancelled()) break;
            const bool readed = std::any_of(ReadFiles.begin(), ReadFiles.end(), [&](const auto& r) { return r->FileID == w->FileID; });
            if (!readed) add(*w, false, true);
        }
        tx.Commit();
        return true;
    } catch (const TDatabaseError& e) {
        ErrorText = DatabaseReason(e);
        return false;
    }
}

// Lays out the WRT data: for each write area, one length byte followed by every record's image. An
// indexed area with 3 records of 10 bytes gives 0A and then 30 bytes. Any failure returns nullopt
// with the reason in ErrorText.
std::optional<std::vector<std::uint8_t>> TCounterTask::BuildWriteData() {
    ErrorText.clear();
    std::vector<std::uint8_t> out;
    for (const auto& area : WriteFiles) {
        // An area with internal ID 1 gets no entry in the data file.
        if (area->FileInternalID == 1) continue;
        area->YearBase = YearBase;
        std::vector<std::uint8_t> images;
        std::int32_t length = -1;
        const std::int32_t records = area->FileIndex ? area->RecordCount : 1;
        for (std::int32_t r = 0; r < records; ++r) {
            // The length byte cannot say more than 255: such an image would be cut.
            const std::int32_t declared = area->FileIndex ? area->BlockLength(r) : area->FileSize;
            // A declared length above 255 is taken as n, so the check below refuses it without
            // encoding. Otherwise the area is encoded and the image's own length is used.
            const std::int32_t n0 = declared > 255 ? declared : 0;
            TAreaImage image{};
            const std::int32_t n = n0 > 0 ? n0 : area->EncodeArea(r, image, {VersionID, WholeValueMode});
            if (n > 255) {
                ErrorText = "образ области " + area->FileName + " длиннее 255 байт (" + std::to_string(n) + ")";
                return std::nullopt;
            }
            // The write request names every area and its record count, and the device
            // takes the images one after another: a missing one would shift the next
            // area's bytes into this one in the meter.
            if (n <= 0) {
                ErrorText = area->ErrorText.empty() ? "область " + area->FileName + " не может быть записана"
                                                    : area->ErrorText;
                return std::nullopt;
            }
            // The length byte holds the last record's image length, which stands for every record
            // of the area.
            length = n;
            images.insert(images.end(), image.begin(), image.begin() + n);
        }
        if (images.empty()) {
            // Listed in the write request all the same: the device would take the next
            // area's length byte and images for it.
            ErrorText = "область " + area->FileName + " не содержит ни одной записи";
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), images.begin(), images.end());
    }
    return out;
}
