#pragma once
// The handheld programmer ("ЛОК"): its link over the shared serial port (frames,
// CRC-8, commands, the device's file system, file transfer in blocks), the task and
// data files exchanged with it, and the two jobs that load it and harvest it.
//
// Everything runs inside a job (shell/JobContext.h) the two jobs take as their
// argument: steps and bars go to it, every wait polls its cancel flag. Link operations
// return an 8-bit status (0 success, device codes 1-6, link codes 250-255); the jobs
// end with a TOutcome (success, the failure with its Russian text, or cancelled). Nothing here throws to its
// caller. Every length, size and count read from the wire or from a file is checked
// against what the buffers and the announced size allow.

#include "db/Database.h"
#include "model/CounterFile.h"
#include "shell/JobContext.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class TComPort;
class TMeterTransport;

// ---------------------------------------------------------------------------
// Status codes and their texts
// ---------------------------------------------------------------------------

inline constexpr std::uint8_t kProgOk = 0;
inline constexpr std::uint8_t kProgPacketError = 1;
inline constexpr std::uint8_t kProgFileExists = 2;
inline constexpr std::uint8_t kProgFatFull = 3;
inline constexpr std::uint8_t kProgMemoryFull = 4;
inline constexpr std::uint8_t kProgPageCrc = 5;
inline constexpr std::uint8_t kProgFileNotFound = 6;
inline constexpr std::uint8_t kProgNoDevice = 250;
inline constexpr std::uint8_t kProgPortError = 251;
inline constexpr std::uint8_t kProgDataError = 252;
inline constexpr std::uint8_t kProgNoReadData = 253;
inline constexpr std::uint8_t kProgNoAutobat = 254;
inline constexpr std::uint8_t kProgInternalError = 255;

std::string ProgErrorText(int code);

// ---------------------------------------------------------------------------
// Frames and file names
// ---------------------------------------------------------------------------

inline constexpr std::size_t kProgFrameSize = 1025;
inline constexpr std::size_t kProgBlockSize = 255;
// File names on the device: a 4-byte stem and a 3-byte extension, compared byte for byte.
inline constexpr std::size_t kProgNameSize = 7;
// The largest file the desk program accepts from a device: well above the data file
// of a full load-profile ring, far below what a bad size field could make us allocate.
inline constexpr std::uint32_t kProgMaxFileSize = 4u << 20;

// CRC-8/MAXIM over `n` bytes (reflected 0x8C, initial 0, no final XOR).
std::uint8_t ProgCrc8(const std::uint8_t* data, std::size_t n);
// A whole request frame: 0x7E, N, command, data, checksum.
std::vector<std::uint8_t> BuildProgFrame(std::uint8_t command, std::span<const std::uint8_t> data);

// The stem of a meter's files: its factory number, big-endian.
std::string FileStem(std::uint32_t zNumber);
std::string MeterFileName(std::uint32_t zNumber, const char* extension);
// The name as it is shown in step texts and messages (binary bytes as '?').
std::string PrintableFileName(const std::string& name);

// ---------------------------------------------------------------------------
// The file table
// ---------------------------------------------------------------------------

struct TFileData {
    std::string Name;   // 4-byte stem
    std::string Ext;    // 3 bytes
    bool Status = false;
    double DateTime = 0;  // TDateTime
    std::uint32_t Size = 0;
    std::string FullName() const { return Name + Ext; }
};

class TFAT {
public:
    std::vector<TFileData> Files;
    void Clear() { Files.clear(); }
    bool FindFile(const std::string& name) const;
};

// Entries of a listing in the layout of `generation` (19 or 21 bytes each). A partial
// entry at the end is a data error (nullopt). An entry whose date is not a valid
// date and time gets `now`.
std::optional<std::vector<TFileData>> ParseFatListing(std::span<const std::uint8_t> listing, std::uint8_t generation,
                                                      double now);

// ---------------------------------------------------------------------------
// Task and data files
// ---------------------------------------------------------------------------

// A meter of the job: from the device's task table (write) or the AUTOBAT file (read).
struct TCounterInList {
    std::int32_t CounterID = 0;
    std::string CounterName;
    std::uint32_t ZNumber = 0;
    std::int32_t VersionID = 0;
    // Read job: the identifier and the read-request name of the AUTOBAT record.
    std::uint32_t Identifier = 0;
    std::string FileName;
};

inline constexpr std::size_t kAutobatRecordSize = 36;
inline constexpr std::size_t kPasswordsFileSize = 60;

// One 36-byte AUTOBAT record.
std::array<std::uint8_t, kAutobatRecordSize> AutobatRecord(std::uint32_t zNumber, std::uint32_t identifier);
// The AUTOBAT records; 252 for a partial record, 253 when a record's read-request name
// is blank (records before it are kept).
std::uint8_t ParseAutobat(std::span<const std::uint8_t> file, std::vector<TCounterInList>& out);
// A read or write request: FileInternalID and, for indexed areas, the record count.
std::vector<std::uint8_t> BuildRequestList(const std::vector<TCounterFile*>& areas);
// The FileInternalIDs of a read request; nullopt for a partial entry.
std::optional<std::vector<std::int32_t>> ParseRequestList(std::span<const std::uint8_t> file);
// The passwords file: word n is password n (bytes 2n and 2n + 1 of `passwords`, high first).
std::vector<std::uint8_t> BuildPasswordsFile(std::span<const std::uint8_t> passwords);

// ---------------------------------------------------------------------------
// The meter being processed
// ---------------------------------------------------------------------------

using TCounterFileList = std::vector<std::shared_ptr<TCounterFile>>;

class TCounterTask {
public:
    TCounterFileList ReadFiles;   // areas to read; an area in both lists is one object
    TCounterFileList WriteFiles;  // areas to write
    std::array<std::uint8_t, 1025> Passwords{};
    std::uint32_t Identifier = 0;
    std::int16_t YearBase = 0;
    std::vector<std::int32_t> ReceiveFiles;
    std::int32_t CounterID = 0;
    std::string CounterName;
    std::uint32_t ZNumber = 0;
    std::int32_t VersionID = 0;
    // Prices in whole numbers: the device cannot tell, so the job takes the mode the
    // last meter session on the probe found.
    bool WholeValueMode = false;

    // False with ErrorText when the database refused: a list built from half the
    // rows would load the device (or decode a harvest) with areas or values missing.
    bool LoadTask(TDatabase& db);
    bool LoadPasswords(TDatabase& db);
    bool LoadWriteValues(TDatabase& db);
    bool LoadReceiveData(TDatabase& db);
    // Decodes a data file and queues its values dated today; false for a data error
    // (an image failing its checksum, a file shorter than its areas) or when the
    // values cannot be queued. `ErrorText` then says which. `job` shows the progress
    // and may cancel.
    bool ReadData(std::span<const std::uint8_t> data, JobContext& job);
    // Journal rows of the lists (ProgrammerPrograms); false with ErrorText when the
    // engine refused.
    bool SaveData(TDatabase& db, std::int32_t programmerID, const JobContext& job);
    // Password n of the passwords file.
    std::uint16_t GetPassword(int n) const;
    // The write data ("WRT"); nullopt with ErrorText when a record cannot be encoded
    // (the parameter and its value named) or an image is longer than its length byte
    // can say: the write request lists every area, so none may be left out.
    std::optional<std::vector<std::uint8_t>> BuildWriteData();

    std::string ErrorText;
    // Values queued by the last ReadData.
    std::size_t QueuedValues = 0;
};

// ---------------------------------------------------------------------------
// The link and the jobs
// ---------------------------------------------------------------------------

// Prompt captions of the jobs (the desktop program shows message boxes with them).
inline constexpr const char* kProgFormatCaption = "Форматирование устройства";
inline constexpr const char* kProgFormatQuestion =
    "На устройстве есть файлы данных, еще не считанные в базу, данные будут потеряны. Продолжить?";
// Asked instead when the file table cannot be read (`status` says why): formatting is
// then the only way to load the device, and what it holds is unknown.
std::string ProgUnreadableFatQuestion(std::uint8_t status);
// Per failing meter of the read job: Confirm() true is "Ignore" (go on), false is "OK" (stop).
inline constexpr const char* kProgMeterFailedCaption = "Ошибка чтения данных оптопорта";

inline constexpr const char* kProgWriteSucceededText = "Сеанс записи данных в оптопорт (ЛОК) завершен успешно!";
inline constexpr const char* kProgReadSucceededText = "Сеанс чтения данных в оптопорт (ЛОК) завершен успешно!";
inline constexpr const char* kProgCancelledText = "Сеанс был прерван пользователем!";
// The message after a job; `read` picks the read job's texts.
std::string ProgResultText(bool read, const TOutcome& outcome);

class TOptoProgrammerSeance : public TJobHolder {
public:
    explicit TOptoProgrammerSeance(TComPort* port = nullptr);

    TFAT FAT;
    std::vector<TCounterInList> Counters;
    TCounterTask CurrentCounter;
    std::array<std::uint8_t, kProgFrameSize> RxFrame{};
    std::array<std::uint8_t, kProgFrameSize> TxFrame{};
    std::vector<std::uint8_t> RxFileBuf;
    std::vector<std::uint8_t> TxFileBuf;
    std::uint32_t RxPos = 0;
    std::int32_t BlockNo = 0;
    std::string FileName;
    TComPort* Port = nullptr;
    // Used instead of Port for the frames when set (the fuzzer's fake line); not owned.
    TMeterTransport* Transport = nullptr;
    std::int32_t ProgrammerID = 0;
    std::string ProgrammerName;
    std::uint32_t ZNumber = 0;
    // Generation the device reported with its factory number; 0 for devices that report
    // none. It decides the width of file sizes in the file header and the file table.
    std::uint8_t LOK_Version = 0;
    std::string ErrorText;
    // The pause after switching the port, while the device wakes up.
    unsigned SetupPauseMs = 2000;
    // The database of the jobs; the program's connection when null.
    TDatabase* Db = nullptr;

    // Bytes that went over the wire, for throughput figures.
    std::uint64_t BytesSent = 0;
    std::uint64_t BytesReceived = 0;
    // Meters the last read job stored / failed.
    int MetersStored = 0;
    int MetersFailed = 0;

    // --- link -----------------------------------------------------------------
    std::uint8_t SetupPort();
    std::uint8_t RestorePort();
    void SendFrame(std::uint8_t command, std::uint8_t n);
    // 0 for a good frame in RxFrame, 255 for a time-out, cancel or bad checksum.
    std::uint8_t ReceiveFrame(std::uint16_t firstByteTimeout);
    std::uint8_t ReadFactoryNumber();
    std::uint8_t SetDateTime();
    std::uint8_t FormatFAT();
    std::uint8_t ReadFAT();
    std::uint8_t ParseFAT();
    std::uint8_t ReadFile();
    std::uint8_t SendFile();
    std::uint8_t SendBlock();
    std::uint8_t ReceiveBlock();

    // --- files of the jobs ------------------------------------------------------
    // False with ErrorText when the database refused.
    bool LoadCounters(TDatabase& db);
    std::uint8_t BuildAutobat(TDatabase& db);
    std::uint8_t BuildReadList();
    std::uint8_t BuildWriteList();
    std::uint8_t BuildWriteData();
    std::uint8_t BuildPasswords();
    std::uint8_t CheckingReadFile(TDatabase& db);

    // --- jobs, reporting to `job` --------------------------------------------------
    TOutcome ProgWriteJob(JobContext& job);
    TOutcome ProgReadJob(JobContext& job);

private:
    TDatabase& Database();
    std::uint8_t Command(std::uint8_t command, std::uint8_t n, std::uint16_t timeout,
                         const std::function<bool()>& accept, bool stopOnFileErrors = false);
    std::uint8_t ReceiveFile(bool fat);
    bool UnreadDataOnDevice(TDatabase& db);
    // The start of both jobs: switches the port, checks that the device on it is the
    // one chosen (`expected` factory number) and sets its clock. False with
    // ErrorText; true also when cancelled.
    bool OpenDevice(std::uint32_t expected);
    // Reads and parses the file table into FAT; the status.
    std::uint8_t ReadDeviceFat();
    bool Fail(const std::string& text);
    // `prefix` and why SendFile failed: its own reason when it refused the file.
    bool SendFailed(const std::string& prefix, std::uint8_t status);
    // The registered meter of a factory number (the registry, not only this device's
    // meters: a meter may have been unassigned since the device was loaded); nullopt
    // when none is, with the text of the clash when several are.
    std::optional<TCounterInList> RegisteredMeter(TDatabase& db, std::uint32_t zNumber, std::string& clash);
};

// The single programmer session; null before start-up creates it.
extern TOptoProgrammerSeance* OptoProgrammerSeance;
// The programmer session on the program's port, created on first use.
TOptoProgrammerSeance& ProgrammerSeance();
