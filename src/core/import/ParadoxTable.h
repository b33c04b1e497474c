#pragma once
// One table of an old office's database folder: a Paradox .db file, read record by
// record through pxlib. Encrypted tables are read without their password.
//
// pxlib is not trusted with a damaged file: it believes what a header says, and loops
// forever on a file shorter than its header says or on a block chain that runs in a
// circle. So the header is checked against the file's length first, and pxlib runs
// only in a child process that sends the records back through a pipe: a table that
// makes pxlib crash or hang is reported as damaged, and the import goes on. The blob
// file (.mb) is never opened (pxlib aborts on an existing one); the values the
// program stores fit the record's blob leader and are read from the record.

#include "db/DbDateTime.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TPxField {
    std::string Name;
    int Type = 0;    // pxlib's field type (pxfLong, pxfDate, ...)
    int Length = 0;  // bytes in the record
};

// One value of a record. Texts are UTF-8 (the tables hold CP1251); dates, times and
// timestamps are the program's date-times (a time: the fraction of a day).
struct TPxCell {
    enum class Kind : std::uint8_t { Null, Integer, Real, Text, Date, Time, Timestamp, Blob, Unreadable };
    Kind Type = Kind::Null;
    std::int64_t Integer = 0;
    double Real = 0;          // Real, and Date/Time/Timestamp as TDateTime
    std::string Text;         // Text; for Unreadable the reason
    std::vector<std::uint8_t> Blob;
    bool IsNull() const { return Type == Kind::Null; }
};

class TParadoxTable {
public:
    // Opens `path`; nullptr with a Russian `error` when the file is missing, not a
    // Paradox table, or shorter or otherwise inconsistent with its header.
    static std::unique_ptr<TParadoxTable> Open(const std::string& path, std::string& error);
    ~TParadoxTable();
    TParadoxTable(const TParadoxTable&) = delete;
    TParadoxTable& operator=(const TParadoxTable&) = delete;

    const std::vector<TPxField>& Fields() const { return fields_; }
    // Field number by name (case-insensitive); -1 when the table has no such field.
    int FieldIndex(const std::string& name) const;
    long RecordCount() const { return records_; }
    // Whether the table has a blob field and its .mb file lies beside it.
    bool HasBlobField() const { return hasBlob_; }
    // Reads record `recno` (0-based) into `cells`, one per field; false with a
    // Russian `error` when the record cannot be read. Records come in order: each
    // call reads the next record (0, 1, 2 ...); after a false the table reads no more.
    bool Read(long recno, std::vector<TPxCell>& cells, std::string& error);

    // Longest time the reader may stay silent before the table is given up (30 s;
    // tests shorten it).
    static void SetSilenceLimit(int ms);

private:
    TParadoxTable() = default;
    struct TChild;
    std::unique_ptr<TChild> child_;
    std::vector<TPxField> fields_;
    long records_ = 0;
    bool hasBlob_ = false;
};

// The file of `name` (a table "Users", or "Params/ParamValues5" with extension
// ".db", ".mb", ...) in `folder`, matched without regard to case as a folder copied
// from Windows may spell it; nullopt when there is none.
std::optional<std::string> FindTableFile(const std::string& folder, const std::string& name, const std::string& extension);
