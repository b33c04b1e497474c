#pragma once
// Dictionary rows read back from query results (columns by name, as "Params.*" and
// "Files.*" select them). NULL integers read as absent, flags "1" as true.

#include "db/Database.h"
#include "db/DictionaryRows.h"

TParamRow ReadParamRow(const TStatement& q);
// The positions of the parameter fields in a result, found once (after the first
// Step) for all its rows: a look-up by name compares every column's name.
struct TParamColumns {
    explicit TParamColumns(const TStatement& q);
    int ParamID, ParamName, ParamType, FileID, FileOffset, InFileSize, IsFileIndex, FileIndex, DefaultValue,
        MaxDaySave, IsReadOnly, MinValue, MaxValue, Mask, MinIndex, MaxIndex;
};
TParamRow ReadParamRow(const TStatement& q, const TParamColumns& columns);
TFileRow ReadFileRow(const TStatement& q);
TEnumParamTypeRow ReadEnumRow(const TStatement& q);
