/*
 * Reads the current row of a dictionary query into TParamRow, TFileRow and TEnumParamTypeRow
 * values, finding columns by name. For parameters, a TParamColumns built once per result turns the
 * sixteen names into indexes, so a loop over many rows pays for the name look-ups only once. The
 * one-argument ReadParamRow builds those indexes again on every call. Flags count as true only for
 * the exact text "1", and nullable integers come back as std::nullopt instead of 0.
 */
#include "db/DictionaryQueries.h"

namespace {
// Anything other than exactly "1" reads as false, including NULL (read as empty), "0" and "true".
bool Flag(const TStatement& q, const char* name) { return q.Text(name) == "1"; }
// Keeps NULL apart from a stored 0, which Int on its own would return for both.
std::optional<std::int32_t> OptInt(const TStatement& q, int c) {
    if (q.IsNull(c)) return std::nullopt;
    return q.Int(c);
}
bool Flag(const TStatement& q, int c) { return q.Text(c) == "1"; }
}  // namespace

// Column throws when the result lacks a name, so a query that misses any of these fields fails
// here, before any row is read.
TParamColumns::TParamColumns(const TStatement& q)
    : ParamID(q.Column("ParamID")), ParamName(q.Column("ParamName")), ParamType(q.Column("ParamType")),
      FileID(q.Column("FileID")), FileOffset(q.Column("FileOffset")), InFileSize(q.Column("InFileSize")),
      IsFileIndex(q.Column("IsFileIndex")), FileIndex(q.Column("FileIndex")), DefaultValue(q.Column("DefaultValue")),
      MaxDaySave(q.Column("MaxDaySave")), IsReadOnly(q.Column("IsReadOnly")), MinValue(q.Column("MinValue")),
      MaxValue(q.Column("MaxValue")), Mask(q.Column("Mask")), MinIndex(q.Column("MinIndex")),
      MaxIndex(q.Column("MaxIndex")) {}

TParamRow ReadParamRow(const TStatement& q) { return ReadParamRow(q, TParamColumns(q)); }

TParamRow ReadParamRow(const TStatement& q, const TParamColumns& c) {
    TParamRow r;
    r.ParamID = q.Int(c.ParamID);
    r.ParamName = q.Text(c.ParamName);
    r.ParamType = q.Int(c.ParamType);
    r.FileID = q.Int(c.FileID);
    r.FileOffset = q.Int(c.FileOffset);
    r.InFileSize = q.Int(c.InFileSize);
    r.IsFileIndex = Flag(q, c.IsFileIndex);
    r.FileIndex = OptInt(q, c.FileIndex);
    r.DefaultValue = q.Text(c.DefaultValue);
    r.MaxDaySave = q.Int(c.MaxDaySave);
    r.IsReadOnly = Flag(q, c.IsReadOnly);
    r.MinValue = OptInt(q, c.MinValue);
    r.MaxValue = OptInt(q, c.MaxValue);
    r.Mask = OptInt(q, c.Mask);
    r.MinIndex = OptInt(q, c.MinIndex);
    r.MaxIndex = OptInt(q, c.MaxIndex);
    return r;
}

TFileRow ReadFileRow(const TStatement& q) {
    TFileRow r;
    r.FileID = q.Int("FileID");
    r.FileName = q.Text("FileName");
    r.FileInternalID = q.Int("FileInternalID");
    r.FileSize = q.Int("FileSize");
    r.FileIndex = Flag(q, "FileIndex");
    r.ReadOnly = Flag(q, "ReadOnly");
    const std::string reset = q.Text("StatReset");
    // Only a single digit counts: "7" gives 7, while "12", "" or "x" give 0.
    r.StatReset = reset.size() == 1 && reset[0] >= '0' && reset[0] <= '9' ? reset[0] - '0' : 0;
    return r;
}

TEnumParamTypeRow ReadEnumRow(const TStatement& q) {
    return {q.Int("ParamType"), q.Int("EnumIndex"), q.Text("EnumValue"), q.Int("RealValue")};
}
