/*
 * Builds the description of one meter area from a dictionary file row and its parameter rows, and
 * converts a block of that area between its byte image and parameter values, a two-byte checksum
 * closing each block. Loading sorts the parameter rows by ParamID, drops any parameter whose bytes
 * fall outside the block and spreads array parameters over their elements. For an indexed area it
 * derives the record length from the parameters and repeats them once per record, recording in
 * recordStart_ where each record's parameters begin in Params. BlockParams, FindParam and
 * BlockLength search only those per-record ranges. DecodeArea checks the stored checksum before it
 * decodes anything, and EncodeArea checks that the encoded parameters exactly fill the block
 * before it writes the checksum.
 */
#include "model/CounterFile.h"

#include "shell/MeterVersion.h"

#include <algorithm>

namespace {

// Wraps a name in guillemets for messages.
std::string Quoted(const std::string& s) { return "«" + s + "»"; }

// The bytes a parameter occupies from its offset; for a width its type does not know,
// the width it claims in the block.
std::int64_t Extent(const TCounterParam& p) {
    // For example AreaSpan 4 and InFileSize 6 give an extent of 6, but only 4 when the type number
    // is 4.
    return std::max(p.AreaSpan(), p.TypeNumber() == 4 ? 0 : p.InFileSize);
}

bool Inside(const TCounterParam& p, std::int64_t limit) {
    // A negative offset or size never fits; with an extent of 4 and a limit of 44, offset 40 fits
    // and offset 41 does not.
    return p.FileOffset >= 0 && p.InFileSize >= 0 && p.FileOffset + Extent(p) <= limit;
}

std::string ParamLabel(const TCounterParam& p) {
    return "Параметр " + std::to_string(p.ParamID) + " " + Quoted(p.ParamName);
}

}  // namespace

// ---- checksums ----

std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> data) {
    // CRC-16 with polynomial 0x1021 and initial value 0, most significant bit first, eight shift
    // steps per byte (the XMODEM variant).
    std::uint16_t c = 0;
    for (std::uint8_t b : data) {
        c ^= static_cast<std::uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            c = (c & 0x8000) ? static_cast<std::uint16_t>(c << 1 ^ 0x1021) : static_cast<std::uint16_t>(c << 1);
    }
    return c;
}

std::uint16_t ShiftChecksum(std::span<const std::uint8_t> data) {
    // Same mixing as the CRC but with a single shift step per byte, so its results differ from
    // Crc16Xmodem.
    std::uint16_t c = 0;
    for (std::uint8_t b : data) {
        c ^= static_cast<std::uint16_t>(b << 8);
        c = (c & 0x8000) ? static_cast<std::uint16_t>(c << 1 ^ 0x1021) : static_cast<std::uint16_t>(c << 1);
    }
    return c;
}

bool UsesCrc16Checksum(std::int32_t v) { return MeterVersion(v).Checksum == TAreaChecksum::Crc16; }

// The meter version chooses between the two sums; EncodeArea and DecodeArea both go through this
// function, so they always agree.
std::uint16_t AreaChecksum(std::span<const std::uint8_t> data, std::int32_t version) {
    return UsesCrc16Checksum(version) ? Crc16Xmodem(data) : ShiftChecksum(data);
}

// ---- loading ----

TCounterFile::TCounterFile(std::int32_t fileId) : FileID(fileId) {}

void TCounterFile::LoadFromFileRow(const TFileRow& row) {
    FileName = row.FileName;
    FileInternalID = row.FileInternalID;
    FileIndex = row.FileIndex;
    ReadOnly = row.ReadOnly;
    // Clamped to a byte: 300 becomes 255 and −1 becomes 0.
    StatReset = static_cast<std::uint8_t>(std::clamp(row.StatReset, 0, 255));
    // In an indexed area the size column holds the record count and FileSize stays 0; an
    // out-of-range value is only recorded in LoadErrors, and loading goes on.
    if (FileIndex) {
        RecordCount = row.FileSize;
        FileSize = 0;
        if (RecordCount < 1 || RecordCount > kMaxRecordCount)
            LoadErrors.push_back("Область " + Quoted(FileName) + ": недопустимое число записей " +
                                 std::to_string(RecordCount) + " (допустимо от 1 до " +
                                 std::to_string(kMaxRecordCount) + ")");
    } else {
        FileSize = row.FileSize;
        RecordCount = 0;
        // The length includes the two checksum bytes, so 2 is the shortest block.
        if (FileSize < 2 || FileSize > kMaxBlockLength)
            LoadErrors.push_back("Область " + Quoted(FileName) + ": недопустимая длина блока " +
                                 std::to_string(FileSize) + " (допустимо от 2 до " +
                                 std::to_string(kMaxBlockLength) + " байт)");
    }
}

// A password area is recognised only by this exact name.
bool TCounterFile::IsPasswordArea() const { return FileName == "Пароли доступа"; }

// Bytes available to parameters in one block: all but the two checksum bytes. An
// indexed record is as long as its parameters make it. So is a password area: it is
// never read, only written from its parameters, and the one of version 1 is listed with
// 22 passwords in its 44 bytes, the checksum following them.
std::int32_t TCounterFile::DataLimit() const {
    if (FileIndex || IsPasswordArea()) return kMaxBlockLength - 2;
    // For example FileSize 46 leaves 44 data bytes, and FileSize 1 leaves 0.
    return std::clamp(FileSize - 2, 0, kMaxBlockLength - 2);
}

bool TCounterFile::FitsArea(const TCounterParam& p, std::int32_t limit, bool report) {
    const std::int64_t extent = Extent(p);
    const bool fits = Inside(p, limit);
    if (!fits && report)
        LoadErrors.push_back(ParamLabel(p) + " (индекс " + std::to_string(p.ParamIndex) + ") не помещается в область " +
                             Quoted(FileName) + ": смещение " + std::to_string(p.FileOffset) + ", размер " +
                             std::to_string(extent) + ", данных в блоке " + std::to_string(limit) +
                             " байт; параметр пропущен");
    return fits;
}

bool TCounterFile::AddParamRow(const TParamRow& row) {
    TCounterParam first(row.ParamID);
    first.LoadFromParamRow(row);
    const std::int32_t limit = DataLimit();
    // When the first element does not fit, the whole row is dropped and no array elements are
    // made.
    if (!FitsArea(first, limit, true)) return false;
    Params.push_back(first);
    // Arrays are spread here only in non-indexed areas; indexed areas repeat parameters per record
    // in ExpandRecords.
    if (FileIndex || !first.IsFileIndex) return true;

    // An array: element i at FileOffset + InFileSize × i, the first element keeping
    // its own offset and index. Elements past the end of the block are left out.
    const std::int32_t last = std::min(first.MaxIndex, 0xFFFF);
    for (std::int64_t i = static_cast<std::int64_t>(first.MinIndex) + 1; i <= last; ++i) {
        if (i < 0) continue;
        TCounterParam element(first.ParamID);
        element.CopyFrom(first);
        element.SetIndex(static_cast<std::uint16_t>(i));
        // The offset grows with i itself, not with i − MinIndex: offset 10, size 2 and MinIndex 3
        // put element 4 at 18.
        const std::int64_t offset = static_cast<std::int64_t>(first.FileOffset) + static_cast<std::int64_t>(first.InFileSize) * i;
        if (offset > limit) {
            // The offset is clamped only so the error message can show it; expansion ends at the
            // first element past the limit.
            element.FileOffset = static_cast<std::int32_t>(std::min<std::int64_t>(offset, INT32_MAX));
            FitsArea(element, limit, true);
            break;
        }
        element.FileOffset = static_cast<std::int32_t>(offset);
        if (!FitsArea(element, limit, true)) break;
        Params.push_back(std::move(element));
    }
    return true;
}

void TCounterFile::ExpandRecords() {
    if (!FileIndex) return;
    recordStart_.clear();
    // With a bad count recordStart_ stays empty, and RecordRange then falls back to all of Params.
    if (RecordCount < 1 || RecordCount > kMaxRecordCount) return;

    // The record length follows from the parameters themselves; one whose bytes lie
    // past it (an inconsistent dictionary) is left out, and the length recomputed.
    for (bool changed = true; changed;) {
        changed = false;
        std::int64_t sum = 0;
        for (const auto& p : Params) sum += std::max(p.BlockContribution(), 0);
        const auto limit = static_cast<std::int32_t>(std::min<std::int64_t>(sum, kMaxBlockLength - 2));
        for (std::size_t i = 0; i < Params.size(); ++i)
            if (!FitsArea(Params[i], limit, true)) {
                Params.erase(Params.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
                break;
            }
    }

    const std::size_t n = Params.size();
    for (auto& p : Params)
        if (p.MinIndex == 0 && p.MaxIndex == 0) {
            p.MinIndex = 0;
            p.MaxIndex = RecordCount;
        }
    Params.reserve(n * static_cast<std::size_t>(RecordCount));
    recordStart_.reserve(static_cast<std::size_t>(RecordCount) + 1);
    recordStart_.push_back(0);
    // Params[0..n) form record 0, and recordStart_[r] marks where the copies for record r begin;
    // the final push closes the last record, giving RecordCount + 1 entries.
    for (std::int32_t r = 1; r < RecordCount; ++r) {
        recordStart_.push_back(Params.size());
        for (std::size_t i = 0; i < n; ++i) {
            // Only a parameter whose index range reaches record r is repeated in it.
            if (r < Params[i].MinIndex || r > Params[i].MaxIndex) continue;
            TCounterParam copy(Params[i].ParamID);
            copy.CopyFrom(Params[i]);
            copy.SetIndex(static_cast<std::uint16_t>(r));
            // A copy is kept only when SetIndex really gave it index r.
            if (copy.ParamIndex == r) Params.push_back(std::move(copy));
        }
    }
    recordStart_.push_back(Params.size());
}

void TCounterFile::LoadFromRows(const TFileRow& file, std::span<const TParamRow> params) {
    FileID = file.FileID;
    LoadFromFileRow(file);
    std::vector<const TParamRow*> rows;
    rows.reserve(params.size());
    for (const auto& r : params) rows.push_back(&r);
    // Sorting pointers leaves the caller's rows in place, and the stable sort keeps rows with the
    // same ParamID in their given order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TParamRow* a, const TParamRow* b) { return a->ParamID < b->ParamID; });
    for (const TParamRow* r : rows) AddParamRow(*r);
    ExpandRecords();
}

std::unique_ptr<TCounterFile> BuildCounterFile(const TFileRow& file, std::span<const TParamRow> params) {
    auto f = std::make_unique<TCounterFile>(file.FileID);
    f->LoadFromRows(file, params);
    return f;
}

// ---- blocks ----

bool TCounterFile::RecordValid(std::int32_t record) const {
    // A non-indexed area has a single block, so any record number is accepted.
    if (!FileIndex) return true;
    return record >= 0 && record < RecordCount && RecordCount <= kMaxRecordCount;
}

std::pair<std::size_t, std::size_t> TCounterFile::RecordRange(std::int32_t record) const {
    // Falls back to all parameters whenever recordStart_ was not built for the current
    // RecordCount.
    if (FileIndex && recordStart_.size() == static_cast<std::size_t>(RecordCount) + 1 && RecordValid(record))
        return {recordStart_[static_cast<std::size_t>(record)], recordStart_[static_cast<std::size_t>(record) + 1]};
    return {0, Params.size()};
}

std::vector<TCounterParam*> TCounterFile::BlockParams(std::int32_t record) {
    std::vector<TCounterParam*> out;
    if (!RecordValid(record)) return out;
    const auto [begin, end] = RecordRange(record);
    for (std::size_t i = begin; i < end; ++i)
        if (!FileIndex || Params[i].ParamIndex == record) out.push_back(&Params[i]);
    return out;
}

TCounterParam* TCounterFile::FindParam(std::int32_t paramId, std::uint16_t paramIndex) {
    // Indexed areas search only the record range of paramIndex; the others scan every parameter.
    auto [begin, end] = FileIndex ? RecordRange(paramIndex) : std::pair<std::size_t, std::size_t>{0, Params.size()};
    for (std::size_t i = begin; i < end; ++i)
        if (Params[i].ParamID == paramId && Params[i].ParamIndex == paramIndex) return &Params[i];
    return nullptr;
}

std::int32_t TCounterFile::BlockLength(std::int32_t record) const {
    if (!FileIndex) return FileSize >= 2 && FileSize <= kMaxBlockLength ? FileSize : -1;
    if (!RecordValid(record)) return -1;
    const auto [begin, end] = RecordRange(record);
    // Starts at 2 for the checksum: contributions 4 and 2 give a block of 8.
    std::int64_t length = 2;
    for (std::size_t i = begin; i < end; ++i)
        if (Params[i].ParamIndex == record) length += std::max(Params[i].BlockContribution(), 0);
    return length <= kMaxBlockLength ? static_cast<std::int32_t>(length) : -1;
}

std::int32_t TCounterFile::DecodeArea(std::int32_t record, const TAreaImage& image, TCodecMode mode) {
    const std::int32_t version = mode.Version;
    ErrorText.clear();
    if (!RecordValid(record)) {
        ErrorText = "Запись " + std::to_string(record) + " вне области " + Quoted(FileName) + " (записей: " +
                    std::to_string(RecordCount) + ")";
        return -1;
    }
    const std::int32_t length = BlockLength(record);
    if (length < 2) {
        ErrorText = "Недопустимая длина блока области " + Quoted(FileName);
        return -1;
    }
    const auto n = static_cast<std::size_t>(length);
    // The checksum covers the first length − 2 bytes of the image, and the two bytes after them
    // are read as the stored sum.
    const std::uint16_t expected = AreaChecksum(std::span(image.data(), n - 2), version);
    // Bytes 0x34 0x12 read as 0x1234 on little-endian versions and as 0x3412 otherwise.
    const std::uint16_t stored = IsLittleEndianVersion(version)
                                     ? static_cast<std::uint16_t>(image[n - 2] | image[n - 1] << 8)
                                     : static_cast<std::uint16_t>(image[n - 2] << 8 | image[n - 1]);
    // Meters of versions 38 and 39 do not keep the shift checksum of their areas.
    const bool unchecked = MeterVersion(version).Checksum == TAreaChecksum::Unchecked;
    // On versions whose areas are unchecked a mismatch is ignored and decoding goes on.
    if (expected != stored && !unchecked) {
        ErrorText = "Неверная контрольная сумма блока области " + Quoted(FileName) +
                    (FileIndex ? " (запись " + std::to_string(record) + ")" : std::string{});
        return -1;
    }
    for (TCounterParam* p : BlockParams(record)) {
        if (!Inside(*p, length - 2)) {
            // Its bytes were not part of the block: no reading, and nothing left from
            // before may pass for one.
            p->Value.clear();
            continue;
        }
        // Date parameters take the area's YearBase before they are decoded.
        if (p->TypeNumber() == 5) p->YearBase = static_cast<std::uint16_t>(YearBase);
        p->DecodeFromArea(image, mode);
    }
    return length;
}

std::int32_t TCounterFile::EncodeArea(std::int32_t record, TAreaImage& image, TCodecMode mode) {
    const std::int32_t version = mode.Version;
    ErrorText.clear();
    if (!RecordValid(record)) {
        ErrorText = "Запись " + std::to_string(record) + " вне области " + Quoted(FileName) + " (записей: " +
                    std::to_string(RecordCount) + ")";
        return -1;
    }
    // An indexed block gets its length from its parameters later on; a non-indexed one needs a
    // valid FileSize.
    if (!FileIndex && BlockLength(0) < 0) {
        ErrorText = "Недопустимая длина блока области " + Quoted(FileName);
        return -1;
    }
    std::int64_t sum = 0;
    const auto block = BlockParams(record);
    // Packed dates are checked against the century they will be read back in.
    for (TCounterParam* p : block)
        if (p->TypeNumber() == 5) p->YearBase = static_cast<std::uint16_t>(YearBase);
    for (const TCounterParam* p : block) {
        // Encoding stops at the first parameter that refuses its value, and bytes already written
        // stay in the image.
        const auto bytes = p->TryEncodeToArea(image, mode);
        if (!bytes) {
            const auto why = p->WriteRefusal();
            ErrorText = ParamLabel(*p) + ": значение " + Quoted(p->Value) + " не может быть записано в область " +
                        Quoted(FileName) + (why ? ": " + *why : std::string{});
            return -1;
        }
        sum += *bytes;
    }
    if (sum + 2 > kMaxBlockLength) {
        ErrorText = "Блок области " + Quoted(FileName) + " длиннее " + std::to_string(kMaxBlockLength) + " байт";
        return -1;
    }
    // Parameters that do not tile the block, or a block longer or shorter than the
    // area, would land in the meter misaligned.
    for (const TCounterParam* p : block)
        if (!Inside(*p, sum)) {
            ErrorText = ParamLabel(*p) + " лежит за концом блока области " + Quoted(FileName) + " (" +
                        std::to_string(sum) + " байт данных)";
            return -1;
        }
    // A non-indexed area other than the password area must be filled exactly: FileSize 46 requires
    // 44 data bytes.
    if (!FileIndex && !IsPasswordArea() && sum + 2 != FileSize) {
        ErrorText = "Длина блока области " + Quoted(FileName) + " (" + std::to_string(sum + 2) +
                    " байт) не совпадает с её размером (" + std::to_string(FileSize) + " байт)";
        return -1;
    }
    const auto s = static_cast<std::size_t>(sum);
    // The checksum goes right after the data, at image[s] and image[s + 1], in the version's byte
    // order, and the returned length includes it.
    const std::uint16_t c = AreaChecksum(std::span(image.data(), s), version);
    if (IsLittleEndianVersion(version)) {
        image[s] = static_cast<std::uint8_t>(c & 0xFF);
        image[s + 1] = static_cast<std::uint8_t>(c >> 8);
    } else {
        image[s] = static_cast<std::uint8_t>(c >> 8);
        image[s + 1] = static_cast<std::uint8_t>(c & 0xFF);
    }
    return static_cast<std::int32_t>(sum + 2);
}
