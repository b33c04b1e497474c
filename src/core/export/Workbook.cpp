/*
 * Reads, edits and writes spreadsheet packages, which are zip archives of SpreadsheetML XML parts,
 * using libzip and pugixml. Open unpacks every entry and parses the content types, the workbook,
 * its relationships, the worksheets and the shared strings into documents held by TImpl. All other
 * entries are kept as raw bytes in archive order; Create builds the same state from fixed markup.
 * Cell setters find or create row and cell elements in ascending order inside a sheet's document,
 * while AppendRow keeps rows as text in a per-sheet tail that is parsed into the document as soon
 * as SheetDoc is asked for that sheet. SaveAs serializes every part, splices tails in at a marker
 * and drops the calculation chain, then packs the archive in memory and replaces the target file
 * through a temporary file and a rename.
 */
#include "export/Workbook.h"
#include "shell/SystemError.h"

#include <zip.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Namespace URIs written into new workbook, worksheet and relationship markup; kWorksheetType is
// also compared verbatim with relationship types in Open to recognise sheet parts.
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
// Content type given to the override of each sheet part that InsertSheetFront adds.
constexpr const char* kWorksheetContent = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// Bounds for an untrusted file: a protocol template is a few kilobytes.
constexpr zip_int64_t kMaxParts = 4096;
// 64 MiB: a ceiling on the declared uncompressed size of any single entry, checked in Open before
// the entry is read.
constexpr zip_uint64_t kMaxPartSize = 64u << 20;
// 256 MiB: a ceiling on the running sum of entry sizes in Open, so many parts that are each under
// the single-part limit still cannot exhaust memory.
constexpr zip_uint64_t kMaxTotalSize = 256u << 20;

// Returns the folder of a part name with its trailing slash, or an empty string for a name at the
// archive root: "xl/workbook.xml" gives "xl/".
std::string Folder(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string{} : part.substr(0, slash + 1);
}

// Returns the relationships part that belongs to a part: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels", and a root name "a.xml" gives "_rels/a.xml.rels".
std::string RelsOf(const std::string& part) {
    const auto slash = part.rfind('/');
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return Folder(part) + "_rels/" + file + ".rels";
}

// A relationship target resolved against the folder of its source part.
std::string ResolveTarget(const std::string& sourceFolder, const std::string& target) {
    // A target starting with '/' is taken from the archive root without that slash; any other
    // target is relative to the source folder.
    std::string joined = !target.empty() && target.front() == '/' ? target.substr(1) : sourceFolder + target;
    std::vector<std::string> out;
    std::stringstream ss(joined);
    std::string piece;
    // Empty and "." segments are dropped, and ".." removes one segment but never climbs above the
    // root. For example, folder "xl/" with target "worksheets/../sheet1.xml" gives
    // "xl/sheet1.xml", and "../../a.xml" gives "a.xml".
    while (std::getline(ss, piece, '/')) {
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(piece);
    }
    std::string result;
    // Joined with single slashes and no leading slash, which is the form libzip entry names and
    // the keys of `sheets` use.
    for (const auto& p : out) result += (result.empty() ? "" : "/") + p;
    return result;
}

// Straight into a string: a sheet of a year's profile is tens of megabytes of XML.
struct TStringWriter : pugi::xml_writer {
    // Grows with every chunk pugixml hands over, so the whole serialized part ends up in one
    // string.
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Uses format_raw with an empty indent, so no whitespace is added between elements and text
// written with xml:space="preserve" is not disturbed. Encoding is UTF-8.
std::string Serialize(const pugi::xml_document& doc) {
    TStringWriter w;
    doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(w.out);
}

// The "r:id"-like attribute of a sheet element, whatever its prefix.
pugi::xml_attribute RelIdAttribute(pugi::xml_node node) {
    // Returns the first attribute named "r:id" or ending in ":id", so a relationships namespace
    // bound to another prefix is still found; returns a null attribute when none matches.
    for (auto a : node.attributes()) {
        const std::string n = a.name();
        if (n == "r:id" || (n.size() > 3 && n.compare(n.size() - 3, 3, ":id") == 0)) return a;
    }
    return {};
}

// Parses an "A1"-style reference: uppercase letters, then digits, then nothing else. The column is
// bijective base 26, so "AB12" gives column 1*26+2 = 28 and row 12. Lowercase letters, '$', or a
// missing letter or digit part all fail. The outputs may hold partial values after a failure.
bool ParseReference(const char* ref, int& row, int& column) {
    row = 0;
    column = 0;
    const char* p = ref;
    int letters = 0;
    while (*p >= 'A' && *p <= 'Z') {
        // At most three letters and seven digits, which keeps both accumulators far from int
        // overflow before the range check below.
        if (++letters > 3) return false;
        column = column * 26 + (*p - 'A' + 1);
        ++p;
    }
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        if (++digits > 7) return false;
        row = row * 10 + (*p - '0');
        ++p;
    }
    // Accepts only the whole string, with both parts present and within kMaxWorkbookRow and
    // kMaxWorkbookColumn.
    return *p == 0 && letters > 0 && digits > 0 && row >= 1 && row <= kMaxWorkbookRow && column >= 1 &&
           column <= kMaxWorkbookColumn;
}

// Throws TWorkbookError for a position that is off the sheet; each public cell method calls this
// before touching any document.
void CheckPosition(int row, int column) {
    if (row < 1 || row > kMaxWorkbookRow || column < 1 || column > kMaxWorkbookColumn)
        throw TWorkbookError("Ячейка (" + std::to_string(row) + ", " + std::to_string(column) +
                             ") лежит вне листа");
}

std::string NumberText(double value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// Lower case of Latin and Cyrillic letters in UTF-8, for name comparisons.
std::u32string Fold(const std::string& s) {
    // Decodes UTF-8 by its lead byte into code points. Malformed bytes are not rejected; they just
    // decode to some code point and still compare.
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xF0)
            n = 4, cp = c & 0x07;
        else if (c >= 0xE0)
            n = 3, cp = c & 0x0F;
        else if (c >= 0xC0)
            n = 2, cp = c & 0x1F;
        // A sequence cut off at the end of the string takes only the bytes that remain instead of
        // reading past it.
        if (i + n > s.size()) n = s.size() - i;
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        // Folds ASCII A–Z by +32, U+0410–U+042F (А–Я) by +32 to а–я, and U+0400–U+040F by +80, so
        // U+0401 (Ё) becomes U+0451 (ё). Other letters are compared as they are.
        if (cp >= U'A' && cp <= U'Z') cp += 32;
        else if (cp >= 0x410 && cp <= 0x42F) cp += 32;
        else if (cp >= 0x400 && cp <= 0x40F) cp += 80;
        out.push_back(cp);
    }
    return out;
}

}  // namespace

// Returns an empty string for an off-sheet position instead of throwing.
std::string CellReference(int row, int column) {
    if (row < 1 || row > kMaxWorkbookRow || column < 1 || column > kMaxWorkbookColumn) return {};
    std::string letters;
    // Bijective base 26, built from the right. For column 28: (27)%26 = 1 gives 'B', then c =
    // 27/26 = 1 and 0%26 gives 'A', so "AB". Column 26 gives just "Z".
    for (int c = column; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row);
}

// Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), which equals the number of code
// points in valid UTF-8.
std::size_t Utf8Length(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Cuts at the lead byte of the character numbered count, counting from zero. For "Лист" with count
// 2, the cut falls at byte 4, giving "Ли". Text with count or fewer characters is returned whole.
std::string Utf8Prefix(const std::string& text, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == count) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

std::optional<std::string> SheetNameProblem(const std::string& name) {
    if (name.empty()) return "Имя листа не может быть пустым";
    if (Utf8Length(name) > static_cast<std::size_t>(kMaxSheetNameLength))
        return "Имя листа длиннее " + std::to_string(kMaxSheetNameLength) + " символов: " + name;
    if (name.find_first_of("[]:*?/\\") != std::string::npos) return "Имя листа содержит недопустимый символ: " + name;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return "Имя листа содержит управляющий символ";
    if (name.front() == '\'' || name.back() == '\'') return "Имя листа не может начинаться или кончаться апострофом";
    return std::nullopt;
}

// Case-insensitive only for the Latin and Cyrillic ranges that Fold covers, so CheckUnique treats
// "Лист" and "лист" as the same name.
bool SameSheetName(const std::string& a, const std::string& b) { return Fold(a) == Fold(b); }

// All state of one workbook. Documents that are parsed and edited live here; every other part
// stays in `raw` as bytes. The sheet order is the order of <sheet> elements in `workbook`, and
// each element reaches its document through workbookRels and `sheets`.
struct TWorkbook::TImpl {
    // Parts kept as they were read (styles, pictures, printer settings ...), in order.
    std::vector<std::pair<std::string, std::string>> raw;
    // The [Content_Types].xml document; InsertSheetFront and DeleteSheet add and remove the
    // worksheet overrides here.
    pugi::xml_document contentTypes;
    pugi::xml_document workbook;
    pugi::xml_document workbookRels;
    // Archive name of the workbook part, taken from the root relationships in Open and set to
    // "xl/workbook.xml" in Create. Sheet targets resolve against its folder.
    std::string workbookPart;
    // Texts of the shared strings part in index order, read for Cell only. The part itself stays
    // in `raw` and is saved unchanged.
    std::vector<std::string> sharedStrings;
    // Worksheets by part name.
    std::map<std::string, std::unique_ptr<pugi::xml_document>> sheets;

    // A null node when the workbook has no <sheets>; pugixml lets the lookups chained after it
    // return null as well.
    pugi::xml_node SheetsNode() const { return workbook.child("workbook").child("sheets"); }

    // In document order, so sheet position 1 is the first <sheet> element.
    std::vector<pugi::xml_node> SheetNodes() const {
        std::vector<pugi::xml_node> v;
        for (auto s : SheetsNode().children("sheet")) v.push_back(s);
        return v;
    }

    // Positions are 1-based; a position outside 1..count throws TWorkbookError.
    pugi::xml_node SheetNode(int sheet) const {
        const auto nodes = SheetNodes();
        if (sheet < 1 || sheet > static_cast<int>(nodes.size()))
            throw TWorkbookError("В книге нет листа " + std::to_string(sheet));
        return nodes[static_cast<std::size_t>(sheet - 1)];
    }

    // Linear search of the workbook relationships by Id; returns a null node when none matches.
    pugi::xml_node RelFor(const std::string& id) const {
        for (auto r : workbookRels.child("Relationships").children("Relationship"))
            if (id == r.attribute("Id").value()) return r;
        return {};
    }

    // Follows the sheet element's r:id to its relationship and resolves the Target. With
    // workbookPart "xl/workbook.xml", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml",
    // and the absolute "/xl/worksheets/sheet2.xml" written by InsertSheetFront gives
    // "xl/worksheets/sheet2.xml".
    std::string SheetPart(pugi::xml_node sheetNode) const {
        const auto rel = RelFor(RelIdAttribute(sheetNode).value());
        if (!rel) throw TWorkbookError("Лист без описания в книге");
        return ResolveTarget(Folder(workbookPart), rel.attribute("Target").value());
    }

    // Sheet position -> its document, found once: every written cell asks for it.
    // Emptied whenever sheets are inserted or removed.
    mutable std::vector<pugi::xml_document*> docCache;

    // Rows appended in one go (AppendRow) and kept as the text they are written as,
    // after every row of the sheet's document: a year's profile is half a million
    // cells, and a document node for each costs more than the rest of the export.
    // They join the document as soon as anything else looks at or changes the sheet.
    struct TTail {
        // Serialized <row> elements in ascending row order, ready to be parsed or spliced as they
        // are.
        std::string Xml;
        // Row number of the last appended row; it is always greater than every row in the
        // document, because AppendRow refuses anything else.
        int LastRow = 0;
    };
    // Keyed by the document's address. That address stays fixed because `sheets` holds each
    // document through a unique_ptr; DeleteSheet removes the entry before the document is freed.
    mutable std::map<const pugi::xml_document*, TTail> tails;

    // The sheet's document with its appended rows in it.
    pugi::xml_document& SheetDoc(int sheet) const {
        // Any read or edit of cells goes through here, so appended rows become real nodes before
        // FindCell searches the sheet.
        pugi::xml_document& doc = SheetDocOnly(sheet);
        JoinTail(doc);
        return doc;
    }

    // Does nothing for a sheet without a tail. The entry is erased before parsing, so LastRow then
    // reads the document's own rows.
    void JoinTail(pugi::xml_document& doc) const {
        const auto it = tails.find(&doc);
        if (it == tails.end()) return;
        const std::string xml = std::move(it->second.Xml);
        tails.erase(it);
        // Taken as written: no line-end folding, and texts of blanks only stay.
        constexpr unsigned options = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol;
        // append_buffer parses the fragment as children of sheetData, after the rows already
        // there. parse_ws_pcdata keeps a text that is only blanks, such as a cell of " ", and
        // clearing parse_eol leaves '\r' as written.
        if (!SheetData(doc).append_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8))
            throw TWorkbookError("Не удалось добавить строки листа");
    }

    // The last row number of the sheet (document and appended rows); 0 for none.
    int LastRow(pugi::xml_document& doc) const {
        // A tail, when present, always holds the highest row. Otherwise the highest row is the
        // last <row> child of sheetData, because rows are kept in ascending order.
        if (const auto it = tails.find(&doc); it != tails.end()) return it->second.LastRow;
        for (auto n = SheetData(doc).last_child(); n; n = n.previous_sibling())
            if (std::strcmp(n.name(), "row") == 0) return n.attribute("r").as_int();
        return 0;
    }

    // Returns the sheet's document without joining its tail; AppendRow and Activate use this
    // because neither needs the rows as nodes.
    pugi::xml_document& SheetDocOnly(int sheet) const {
        // The cache is filled on demand per position and is cleared when positions shift, so a
        // cached pointer always belongs to the sheet now at that position.
        if (sheet >= 1 && static_cast<std::size_t>(sheet) <= docCache.size() && docCache[static_cast<std::size_t>(sheet - 1)])
            return *docCache[static_cast<std::size_t>(sheet - 1)];
        // A sheet whose relationship points to a part that was not loaded as a worksheet throws
        // here.
        const auto it = sheets.find(SheetPart(SheetNode(sheet)));
        if (it == sheets.end()) throw TWorkbookError("Лист " + std::to_string(sheet) + " отсутствует в файле");
        // Grows the cache with null entries so that positions not yet looked up still miss.
        if (docCache.size() < static_cast<std::size_t>(sheet)) docCache.resize(static_cast<std::size_t>(sheet), nullptr);
        docCache[static_cast<std::size_t>(sheet - 1)] = it->second.get();
        return *it->second;
    }

    // Appends an empty sheetData to the worksheet when there is none, so callers always get a
    // place for rows.
    static pugi::xml_node SheetData(pugi::xml_document& doc) {
        auto ws = doc.child("worksheet");
        auto data = ws.child("sheetData");
        if (!data) data = ws.append_child("sheetData");
        return data;
    }

    // The cell element, made (rows and cells in order) when `create`.
    static pugi::xml_node FindCell(pugi::xml_document& doc, int row, int column, bool create) {
        // Relies on every row and cell carrying an "r" attribute, which NormalizeSheet and every
        // writer here ensure, and on both being kept in ascending order.
        auto data = SheetData(doc);
        pugi::xml_node rowNode;
        // Rows and cells are mostly written in order: appending is the common case.
        if (auto last = data.last_child(); last && std::strcmp(last.name(), "row") == 0) {
            const int lastRow = last.attribute("r").as_int();
            if (lastRow == row) {
                rowNode = last;
            } else if (lastRow < row) {
                if (!create) return {};
                rowNode = data.append_child("row");
                rowNode.append_attribute("r") = row;
            }
        }
        // The scan starts only when the fast path found nothing; otherwise the loop starts from a
        // null node and is skipped.
        for (auto r = rowNode ? pugi::xml_node() : data.first_child(); r; r = r.next_sibling()) {
            if (std::strcmp(r.name(), "row") != 0) continue;
            const int n = r.attribute("r").as_int();
            if (n == row) {
                rowNode = r;
                break;
            }
            // Inserting before the first higher row keeps rows ascending: rows 2 and 5 plus a
            // write to row 3 give 2, 3, 5.
            if (n > row) {
                if (!create) return {};
                rowNode = data.insert_child_before("row", r);
                rowNode.append_attribute("r") = row;
                break;
            }
        }
        // No row was equal or higher, so the new row goes after all existing ones.
        if (!rowNode) {
            if (!create) return {};
            rowNode = data.append_child("row");
            rowNode.append_attribute("r") = row;
        }
        // Appending a cell past the row's last column is the common case when cells are written
        // left to right, and it skips the scan.
        if (auto last = rowNode.last_child(); create && last && std::strcmp(last.name(), "c") == 0) {
            int cr = 0, cc = 0;
            ParseReference(last.attribute("r").value(), cr, cc);
            if (cc < column) {
                auto cell = rowNode.append_child("c");
                cell.append_attribute("r") = CellReference(row, column).c_str();
                return cell;
            }
        }
        // Row 5 with cells A5 and C5 plus a write to B5 inserts B5 before C5, keeping columns
        // ascending.
        for (auto c : rowNode.children("c")) {
            int cr = 0, cc = 0;
            ParseReference(c.attribute("r").value(), cr, cc);
            if (cc == column) return c;
            if (cc > column) {
                if (!create) return {};
                auto cell = rowNode.insert_child_before("c", c);
                cell.append_attribute("r") = CellReference(row, column).c_str();
                return cell;
            }
        }
        if (!create) return {};
        auto cell = rowNode.append_child("c");
        cell.append_attribute("r") = CellReference(row, column).c_str();
        return cell;
    }

    // Keeps only the reference and the style of a cell.
    static void ClearCell(pugi::xml_node cell) {
        // Removes every attribute except "r" and "s" and all children, including any formula,
        // value or inline text, so the cell keeps its place and its style but none of its old
        // content or type. The next attribute is read before the current one is removed.
        for (auto a = cell.first_attribute(); a;) {
            auto next = a.next_attribute();
            if (std::strcmp(a.name(), "r") != 0 && std::strcmp(a.name(), "s") != 0) cell.remove_attribute(a);
            a = next;
        }
        while (cell.first_child()) cell.remove_child(cell.first_child());
    }

    // Rows and cells without their implied references get them written out, so that
    // look-ups by reference hold; a reference out of order or off the sheet is damage.
    static void NormalizeSheet(pugi::xml_document& doc, const std::string& part) {
        int lastRow = 0;
        for (auto r : SheetData(doc).children("row")) {
            int n = lastRow + 1;
            if (auto a = r.attribute("r")) n = a.as_int();
            if (n <= lastRow || n < 1 || n > kMaxWorkbookRow) throw TWorkbookError("Повреждён лист " + part);
            if (!r.attribute("r")) r.append_attribute("r") = n;
            lastRow = n;
            int lastCol = 0;
            for (auto c : r.children("c")) {
                // Default position for a cell without a reference: this row, one column past the
                // previous cell.
                int cr = n, cc = lastCol + 1;
                if (auto a = c.attribute("r")) {
                    if (!ParseReference(a.value(), cr, cc) || cr != n) throw TWorkbookError("Повреждён лист " + part);
                } else {
                    // An implied column past the last one cannot be written as a reference.
                    if (cc > kMaxWorkbookColumn) throw TWorkbookError("Повреждён лист " + part);
                    c.append_attribute("r") = CellReference(n, cc).c_str();
                }
                if (cc <= lastCol) throw TWorkbookError("Повреждён лист " + part);
                lastCol = cc;
            }
        }
    }

    // The first "xl/worksheets/sheetK.xml" that is not a loaded sheet: with sheet1 and sheet3
    // loaded, K is 2.
    std::string NewPartName() const {
        for (int k = 1;; ++k) {
            std::string name = "xl/worksheets/sheet" + std::to_string(k) + ".xml";
            if (!sheets.count(name)) return name;
        }
    }

    // The first "rIdK" not used by a workbook relationship; ids such as "rIdStyles" never collide
    // with this pattern.
    std::string NewRelId() const {
        for (int k = 1;; ++k) {
            std::string id = "rId" + std::to_string(k);
            if (!RelFor(id)) return id;
        }
    }

    // Checks the name's rules first, then checks it against all other sheets using SameSheetName.
    // `except` lets a sheet be renamed to its own name in a different case.
    void CheckUnique(const std::string& name, pugi::xml_node except) const {
        if (auto problem = SheetNameProblem(name)) throw TWorkbookError(*problem);
        for (auto s : SheetNodes())
            if (s != except && SameSheetName(s.attribute("name").value(), name))
                throw TWorkbookError("Лист с именем \"" + name + "\" уже есть в книге");
    }

    // Sheet-local names follow their sheet when the positions shift.
    void ShiftLocalNames(int fromIndex, int delta, int removedIndex) {
        // The localSheetId of a defined name is the 0-based sheet position. Names for removedIndex
        // are deleted, and indices at or past fromIndex move by delta. Inserting at the front
        // passes (0, 1, -1), so every index rises by one. Deleting sheet 3 passes (3, -1, 2):
        // index 2 goes, and index 3 becomes 2.
        auto names = workbook.child("workbook").child("definedNames");
        for (auto d = names.child("definedName"); d;) {
            // The next sibling is taken before a removal invalidates the current node.
            auto next = d.next_sibling("definedName");
            if (auto a = d.attribute("localSheetId")) {
                const int idx = a.as_int();
                if (idx == removedIndex)
                    names.remove_child(d);
                else if (idx >= fromIndex)
                    a = idx + delta;
            }
            d = next;
        }
    }
};

// The moves and the destructor are defaulted here, where TImpl is a complete type, as
// std::unique_ptr requires for its deleter.
TWorkbook::TWorkbook(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TWorkbook::TWorkbook(TWorkbook&&) noexcept = default;
TWorkbook& TWorkbook::operator=(TWorkbook&&) noexcept = default;
TWorkbook::~TWorkbook() = default;

TWorkbook TWorkbook::Create(const std::string& firstSheet) {
    // The name is checked before anything is built, so a bad name throws without leaving a
    // half-made workbook.
    if (auto problem = SheetNameProblem(firstSheet)) throw TWorkbookError(*problem);
    auto impl = std::make_unique<TImpl>();
    impl->workbookPart = "xl/workbook.xml";
    // Root relationships pointing to xl/workbook.xml, the same place Open looks for the main part.
    impl->raw.emplace_back("_rels/.rels",
                           std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                       "<Relationships xmlns=\"") +
                               kPkgRelNs +
                               "\"><Relationship Id=\"rId1\" "
                               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                               "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // Arial 10 fonts and two cell formats: style 0 is regular, and style 1 uses font 1, which is
    // bold. These are the indices SetCellStyle takes.
    impl->raw.emplace_back(
        "xl/styles.xml",
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet xmlns=\"") + kMainNs +
            "\"><fonts count=\"2\"><font><sz val=\"10\"/><name val=\"Arial\"/><family val=\"2\"/></font>"
            "<font><b/><sz val=\"10\"/><name val=\"Arial\"/><family val=\"2\"/></font></fonts>"
            "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
            "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
            "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
            "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
            "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
            "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
            "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
            "</styleSheet>");
    impl->contentTypes.load_string(
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>");
    // Starts with an empty <sheets> and a bookView, so Activate has a view to set.
    impl->workbook.load_string((std::string("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs +
                                "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets/></workbook>")
                                   .c_str());
    // The styles relationship uses the id "rIdStyles", so the first sheet added below gets "rId1".
    impl->workbookRels.load_string(
        (std::string("<Relationships xmlns=\"") + kPkgRelNs +
         "\"><Relationship Id=\"rIdStyles\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
         "Target=\"styles.xml\"/></Relationships>")
            .c_str());
    TWorkbook book(std::move(impl));
    // Adds the first sheet as xl/worksheets/sheet1.xml and makes it active.
    book.InsertSheetFront(firstSheet);
    return book;
}

TWorkbook TWorkbook::Open(const std::string& path) {
    const auto fail = [&](const std::string& why) -> TWorkbookError {
        return TWorkbookError("Не удалось открыть книгу " + path + ": " + why);
    };
    int err = 0;
    // Opened read-only; the archive is only read, and it is discarded below.
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        std::string why = syserr::LibraryText(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw fail(why);
    }
    // zip_discard releases the archive on every exit path, including throws, without writing
    // anything.
    struct Closer {
        zip_t* z;
        ~Closer() { zip_discard(z); }
    } closer{za};

    auto impl = std::make_unique<TImpl>();
    std::map<std::string, std::string> parts;
    // A negative count is a libzip failure and is treated like too many parts.
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0 || count > kMaxParts) throw fail("слишком много частей");
    zip_uint64_t total = 0;
    std::vector<std::string> order;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) throw fail("повреждён архив");
        if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) throw fail("повреждён архив");
        std::string name = st.name;
        // Entries ending in '/' are directory entries and carry no part.
        if (!name.empty() && name.back() == '/') continue;
        // The declared uncompressed size is checked before any memory is given to the entry, and
        // it also feeds the running total.
        if (st.size > kMaxPartSize || (total += st.size) > kMaxTotalSize) throw fail("слишком большая часть " + name);
        std::string bytes(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (!f) throw fail("не читается часть " + name);
        // An empty entry is not read, because a zero-size buffer would go to zip_fread.
        const zip_int64_t got = bytes.empty() ? 0 : zip_fread(f, bytes.data(), bytes.size());
        zip_fclose(f);
        // A short or failed read is rejected, so every kept part holds exactly its declared size.
        if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) throw fail("не читается часть " + name);
        // Archive order, kept so raw parts are written back in the order they came.
        order.push_back(name);
        parts[name] = std::move(bytes);
    }

    // A missing part or an XML parse error throws with the part name and pugixml's description of
    // the error.
    const auto load = [&](pugi::xml_document& doc, const std::string& name) {
        const auto it = parts.find(name);
        if (it == parts.end()) throw fail("нет части " + name);
        const auto res = doc.load_buffer(it->second.data(), it->second.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!res) throw fail("повреждена часть " + name + " (" + res.description() + ")");
    };

    load(impl->contentTypes, "[Content_Types].xml");
    pugi::xml_document rootRels;
    load(rootRels, "_rels/.rels");
    // The root relationship whose type ends in "/officeDocument" names the workbook part; if
    // several match, the last one wins. Its target resolves from the archive root.
    for (auto r : rootRels.child("Relationships").children("Relationship")) {
        const std::string type = r.attribute("Type").value();
        if (type.size() >= 15 && type.compare(type.size() - 15, 15, "/officeDocument") == 0)
            impl->workbookPart = ResolveTarget("", r.attribute("Target").value());
    }
    if (impl->workbookPart.empty()) throw fail("это не книга электронных таблиц");
    load(impl->workbook, impl->workbookPart);
    const std::string relsPart = RelsOf(impl->workbookPart);
    load(impl->workbookRels, relsPart);
    // A workbook without <sheets> is refused here, because every sheet lookup starts from that
    // element.
    if (!impl->workbook.child("workbook").child("sheets")) throw fail("в книге нет листов");

    // Parts rebuilt from documents at save time; everything not listed here is kept in `raw`.
    std::vector<std::string> consumed = {"[Content_Types].xml", impl->workbookPart, relsPart};
    for (auto r : impl->workbookRels.child("Relationships").children("Relationship")) {
        const std::string type = r.attribute("Type").value();
        const std::string target = ResolveTarget(Folder(impl->workbookPart), r.attribute("Target").value());
        if (type == kWorksheetType) {
            auto doc = std::make_unique<pugi::xml_document>();
            load(*doc, target);
            // Cells go into the worksheet element: a part without one would take writes
            // and drop them unseen.
            if (!doc->child("worksheet")) throw fail("часть " + target + " не является листом");
            TImpl::NormalizeSheet(*doc, target);
            // The used range is a hint that goes stale once cells are written; it is optional.
            if (auto dim = doc->child("worksheet").child("dimension")) doc->child("worksheet").remove_child(dim);
            impl->sheets[target] = std::move(doc);
            consumed.push_back(target);
        } else if (type.size() >= 14 && type.compare(type.size() - 14, 14, "/sharedStrings") == 0) {
            pugi::xml_document sst;
            load(sst, target);
            for (auto si : sst.child("sst").children("si")) {
                std::string text;
                if (auto t = si.child("t"))
                    text = t.text().get();
                else
                    for (auto run : si.children("r")) text += run.child("t").text().get();
                impl->sharedStrings.push_back(std::move(text));
            }
        }
    }
    // SheetPart throws for a sheet element without a relationship, so such a workbook fails to
    // open instead of failing at first use.
    for (auto s : impl->SheetNodes()) impl->SheetPart(s);  // every sheet has its part
    // Parts that are not consumed go to `raw` in archive order; the shared strings part is among
    // them.
    for (const auto& name : order)
        if (std::find(consumed.begin(), consumed.end(), name) == consumed.end())
            impl->raw.emplace_back(name, std::move(parts[name]));
    return TWorkbook(std::move(impl));
}

int TWorkbook::SheetCount() const { return static_cast<int>(impl_->SheetNodes().size()); }

std::string TWorkbook::SheetName(int sheet) const { return impl_->SheetNode(sheet).attribute("name").value(); }

// The current node is excluded from the uniqueness check, so a change of case alone is allowed.
void TWorkbook::SetSheetName(int sheet, const std::string& name) {
    auto node = impl_->SheetNode(sheet);
    impl_->CheckUnique(name, node);
    node.attribute("name").set_value(name.c_str());
}

// Adds an empty sheet at position 1. Every existing sheet moves one position later, which is why
// the cache is cleared and local names shift.
void TWorkbook::InsertSheetFront(const std::string& name) {
    impl_->CheckUnique(name, {});
    const std::string part = impl_->NewPartName();
    const std::string id = impl_->NewRelId();
    int sheetId = 0;
    // The new sheetId is one past the largest in use; gaps left by deletions are not reused.
    for (auto s : impl_->SheetNodes()) sheetId = std::max(sheetId, s.attribute("sheetId").as_int());

    auto rel = impl_->workbookRels.child("Relationships").append_child("Relationship");
    rel.append_attribute("Id") = id.c_str();
    rel.append_attribute("Type") = kWorksheetType;
    // An absolute target from the archive root, which ResolveTarget turns back into the key used
    // in `sheets`.
    rel.append_attribute("Target") = ("/" + part).c_str();

    auto types = impl_->contentTypes.child("Types");
    auto ov = types.append_child("Override");
    // Content-type part names carry a leading slash; DeleteSheet matches the same form.
    ov.append_attribute("PartName") = ("/" + part).c_str();
    ov.append_attribute("ContentType") = kWorksheetContent;

    // The new sheet comes with a sheetView, so Activate has a view on which to set tabSelected.
    auto doc = std::make_unique<pugi::xml_document>();
    doc->load_string((std::string("<worksheet xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs +
                      "\"><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetData/></worksheet>")
                         .c_str());
    impl_->sheets[part] = std::move(doc);

    auto sheetsNode = impl_->SheetsNode();
    auto node = sheetsNode.prepend_child("sheet");
    node.append_attribute("name") = name.c_str();
    node.append_attribute("sheetId") = sheetId + 1;
    node.append_attribute("r:id") = id.c_str();
    impl_->docCache.clear();
    impl_->ShiftLocalNames(0, 1, -1);
    // The new front sheet becomes the active and only selected tab.
    Activate(1);
}

// Refuses to delete the only sheet. The part name and relationship id are read before anything is
// removed, because both are found through the sheet node.
void TWorkbook::DeleteSheet(int sheet) {
    auto node = impl_->SheetNode(sheet);
    if (SheetCount() == 1) throw TWorkbookError("Нельзя удалить единственный лист книги");
    const std::string part = impl_->SheetPart(node);
    const std::string id = RelIdAttribute(node).value();
    impl_->workbookRels.child("Relationships").remove_child(impl_->RelFor(id));
    auto types = impl_->contentTypes.child("Types");
    for (auto ov : types.children("Override"))
        if (("/" + part) == ov.attribute("PartName").value()) {
            types.remove_child(ov);
            break;
        }
    impl_->docCache.clear();
    // The tail goes before the document is freed; otherwise a document later allocated at the same
    // address would pick up these rows.
    if (const auto it = impl_->sheets.find(part); it != impl_->sheets.end()) impl_->tails.erase(it->second.get());
    impl_->sheets.erase(part);
    // The sheet's own relationships (printer settings, drawings) go with it.
    const std::string rels = RelsOf(part);
    // Only the deleted sheet's own relationships part is dropped from `raw`.
    std::erase_if(impl_->raw, [&](const auto& p) { return p.first == rels; });
    impl_->SheetsNode().remove_child(node);
    // Position `sheet` is localSheetId sheet-1: names for it are removed, and names for later
    // sheets move down by one.
    impl_->ShiftLocalNames(sheet, -1, sheet - 1);
    Activate(1);
}

// SheetNode validates the position and throws before anything is changed.
void TWorkbook::Activate(int sheet) {
    impl_->SheetNode(sheet);
    auto wb = impl_->workbook.child("workbook");
    auto views = wb.child("bookViews");
    // A missing bookViews is created before <sheets>, matching the element order of the workbook
    // schema.
    if (!views) views = wb.insert_child_before("bookViews", wb.child("sheets"));
    auto view = views.child("workbookView");
    if (!view) view = views.append_child("workbookView");
    if (!view.attribute("activeTab")) view.append_attribute("activeTab");
    // activeTab is 0-based, so sheet 1 writes 0.
    view.attribute("activeTab") = sheet - 1;
    // firstSheet is reset only when present, so the tab bar starts at the first sheet and the
    // active tab can be seen.
    if (auto first = view.attribute("firstSheet")) first = 0;
    // Only the active tab is selected: several selected tabs would be grouped.
    for (int k = 1; k <= SheetCount(); ++k) {
        auto ws = impl_->SheetDocOnly(k).child("worksheet");
        for (auto v : ws.child("sheetViews").children("sheetView")) {
            if (!v.attribute("tabSelected")) v.append_attribute("tabSelected");
            v.attribute("tabSelected") = k == sheet ? "1" : "0";
        }
    }
}

void TWorkbook::SetNumber(int sheet, int row, int column, double value) {
    CheckPosition(row, column);
    // NaN and infinities have no number form in the file, so the cell is emptied instead; its
    // style stays.
    if (!std::isfinite(value)) {
        SetText(sheet, row, column, {});
        return;
    }
    auto cell = TImpl::FindCell(impl_->SheetDoc(sheet), row, column, true);
    TImpl::ClearCell(cell);
    // A cell without a "t" attribute holds a number in <v>, and ClearCell has just removed any old
    // "t".
    cell.append_child("v").text().set(NumberText(value).c_str());
}

void TWorkbook::SetText(int sheet, int row, int column, const std::string& raw) {
    CheckPosition(row, column);
    // Control characters other than tab and line ends are not allowed in the file's
    // XML: a spreadsheet program would refuse the whole workbook.
    std::string text;
    text.reserve(raw.size());
    // Bytes of 0x80 and above pass, so multibyte UTF-8 characters are kept whole; only bytes below
    // 0x20 other than tab, CR and LF are dropped.
    for (char c : raw)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') text += c;
    auto cell = TImpl::FindCell(impl_->SheetDoc(sheet), row, column, true);
    TImpl::ClearCell(cell);
    // Text that is empty after filtering leaves an empty cell holding only its reference and
    // style.
    if (text.empty()) return;
    cell.append_attribute("t") = "inlineStr";
    auto t = cell.append_child("is").append_child("t");
    // Leading or trailing spaces, and line breaks, would otherwise be open to whitespace handling
    // by readers of the file.
    if (text.front() == ' ' || text.back() == ' ' || text.find('\n') != std::string::npos)
        t.append_attribute("xml:space") = "preserve";
    t.text().set(text.c_str());
}

namespace {

// Text of a cell as the document writes it: markup characters escaped, the
// characters a text cell keeps (tab, line ends) as they are.
void AppendEscaped(std::string& out, std::string_view text) {
    // Escapes the three characters that are markup in element text; quotes need no escaping there.
    // Control characters are dropped by the same rule SetText uses.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
                break;
        }
    }
}

}  // namespace

// Returns false and writes nothing when the row is not past the sheet's last row, counting both
// the document and the tail; that row must then be written cell by cell. Cell k of the span goes
// to column k+1.
bool TWorkbook::AppendRow(int sheet, int row, std::span<const TRowCell> cells) {
    CheckPosition(row, 1);
    // Passing more cells than there are columns throws the usual off-sheet error for the first
    // column past the last.
    if (cells.size() > static_cast<std::size_t>(kMaxWorkbookColumn)) CheckPosition(row, kMaxWorkbookColumn + 1);
    // SheetDocOnly leaves an earlier tail unparsed, so a run of appends stays plain text until
    // something else reaches the sheet.
    pugi::xml_document& doc = impl_->SheetDocOnly(sheet);
    if (impl_->LastRow(doc) >= row) return false;
    auto& tail = impl_->tails[&doc];
    std::string& out = tail.Xml;
    char rowText[16];
    const auto rowEnd = std::to_chars(rowText, rowText + sizeof rowText, row).ptr;
    const std::string_view rowDigits(rowText, static_cast<std::size_t>(rowEnd - rowText));
    out += "<row r=\"";
    out += rowDigits;
    out += "\">";
    // The same elements SetNumber and SetText make in a new row.
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const TRowCell& cell = cells[k];
        // A None cell writes no element, just like a cell that was never set.
        if (cell.Kind == TRowCell::None) continue;
        const std::string ref = CellReference(row, static_cast<int>(k) + 1);
        out += "<c r=\"";
        out += ref;
        // A finite number is written exactly as SetNumber would write it. A non-finite number
        // falls through with empty text and becomes an empty cell, as in SetNumber.
        if (cell.Kind == TRowCell::Number && std::isfinite(cell.Value)) {
            out += "\"><v>";
            out += NumberText(cell.Value);
            out += "</v></c>";
            continue;
        }
        std::string_view text = cell.Kind == TRowCell::Text ? cell.Chars : std::string_view{};
        // Only control characters: nothing is left of the text.
        bool kept = false;
        // Looks for any byte that the filter keeps; without one, the cell is written empty, as
        // SetText leaves it.
        for (char c : text)
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
                kept = true;
                break;
            }
        if (!kept) {
            out += "\"/>";
            continue;
        }
        out += "\" t=\"inlineStr\"><is><t";
        // The first and last kept characters decide, as SetText sees the filtered text.
        std::size_t first = 0, last = text.size();
        while (first < last && static_cast<unsigned char>(text[first]) < 0x20 && text[first] != '\t' && text[first] != '\n' && text[first] != '\r') ++first;
        while (last > first && static_cast<unsigned char>(text[last - 1]) < 0x20 && text[last - 1] != '\t' && text[last - 1] != '\n' && text[last - 1] != '\r') --last;
        if (text[first] == ' ' || text[last - 1] == ' ' || text.find('\n') != std::string_view::npos) out += " xml:space=\"preserve\"";
        out += '>';
        // Writes the text with control characters removed and markup escaped.
        AppendEscaped(out, text);
        out += "</t></is></c>";
    }
    out += "</row>";
    // Recorded so the next AppendRow, LastRow and the row-order check see this row without
    // parsing.
    tail.LastRow = row;
    return true;
}

// Looks the cell up without creating it, after appended rows are joined. A missing cell, or one
// without a value, returns a default TWorkbookCell.
TWorkbookCell TWorkbook::Cell(int sheet, int row, int column) const {
    CheckPosition(row, column);
    auto cell = TImpl::FindCell(impl_->SheetDoc(sheet), row, column, false);
    if (!cell) return {};
    const std::string type = cell.attribute("t").value();
    // Inline text is either one <t> or runs whose <t> texts are joined, the same reading Open uses
    // for shared strings.
    if (type == "inlineStr") {
        std::string text;
        auto is = cell.child("is");
        if (auto t = is.child("t"))
            text = t.text().get();
        else
            for (auto run : is.children("r")) text += run.child("t").text().get();
        return text;
    }
    auto v = cell.child("v");
    if (!v) return {};
    // "s" cells hold an index into sharedStrings; an index that is missing, negative or too large
    // gives the default result.
    if (type == "s") {
        const auto idx = v.text().as_llong(-1);
        if (idx < 0 || idx >= static_cast<long long>(impl_->sharedStrings.size())) return {};
        return impl_->sharedStrings[static_cast<std::size_t>(idx)];
    }
    // Formula string results ("str") and errors ("e") are returned as their text.
    if (type == "str" || type == "e") return std::string(v.text().get());
    // A boolean becomes 1.0 or 0.0; any other cell type is read as a number.
    if (type == "b") return v.text().as_int() ? 1.0 : 0.0;
    return v.text().as_double();
}

// Returns 0 both for a missing cell and for a cell without "s".
int TWorkbook::CellStyle(int sheet, int row, int column) const {
    CheckPosition(row, column);
    auto cell = TImpl::FindCell(impl_->SheetDoc(sheet), row, column, false);
    return cell ? cell.attribute("s").as_int() : 0;
}

// Creates the cell if needed but leaves its value alone, so style and content can be set in either
// order.
void TWorkbook::SetCellStyle(int sheet, int row, int column, int style) {
    CheckPosition(row, column);
    auto cell = TImpl::FindCell(impl_->SheetDoc(sheet), row, column, true);
    if (!cell.attribute("s")) cell.append_attribute("s");
    cell.attribute("s") = style;
}

void TWorkbook::SetColumnWidth(int sheet, int column, double width) {
    CheckPosition(1, column);
    auto ws = impl_->SheetDoc(sheet).child("worksheet");
    auto cols = ws.child("cols");
    // <cols> goes before sheetData, matching the element order of the worksheet schema.
    if (!cols) cols = ws.insert_child_before("cols", TImpl::SheetData(impl_->SheetDoc(sheet)));
    pugi::xml_node before;
    for (auto c : cols.children("col")) {
        // Only a <col> that covers exactly this one column is updated in place. Otherwise a new
        // single-column <col> is inserted before the first entry that starts after the column,
        // keeping entries sorted by min.
        if (c.attribute("min").as_int() == column && c.attribute("max").as_int() == column) {
            c.attribute("width") = width;
            return;
        }
        if (c.attribute("min").as_int() > column) {
            before = c;
            break;
        }
    }
    auto col = before ? cols.insert_child_before("col", before) : cols.append_child("col");
    col.append_attribute("min") = column;
    col.append_attribute("max") = column;
    col.append_attribute("width") = width;
    col.append_attribute("customWidth") = 1;
}

// Returns the width of the first <col> whose min..max range covers the column, or nullopt when
// none does.
std::optional<double> TWorkbook::ColumnWidth(int sheet, int column) const {
    for (auto c : impl_->SheetDoc(sheet).child("worksheet").child("cols").children("col"))
        if (c.attribute("min").as_int() <= column && column <= c.attribute("max").as_int())
            return c.attribute("width").as_double();
    return std::nullopt;
}

// Both corners are checked; the range is written as "first:last" without reordering.
void TWorkbook::MergeCells(int sheet, int firstRow, int firstColumn, int lastRow, int lastColumn) {
    CheckPosition(firstRow, firstColumn);
    CheckPosition(lastRow, lastColumn);
    auto& doc = impl_->SheetDoc(sheet);
    auto ws = doc.child("worksheet");
    auto merges = ws.child("mergeCells");
    // A missing mergeCells is placed directly after sheetData, following the worksheet schema's
    // element order.
    if (!merges) merges = ws.insert_child_after("mergeCells", TImpl::SheetData(doc));
    merges.append_child("mergeCell").append_attribute("ref") =
        (CellReference(firstRow, firstColumn) + ":" + CellReference(lastRow, lastColumn)).c_str();
    if (!merges.attribute("count")) merges.append_attribute("count");
    // count is recounted from the children after every addition, so it stays correct whatever
    // count the file carried.
    merges.attribute("count") = static_cast<int>(std::distance(merges.children("mergeCell").begin(), merges.children("mergeCell").end()));
}

// The references are returned as written, for example "A1:C1".
std::vector<std::string> TWorkbook::MergedRanges(int sheet) const {
    std::vector<std::string> out;
    for (auto m : impl_->SheetDoc(sheet).child("worksheet").child("mergeCells").children("mergeCell"))
        out.emplace_back(m.attribute("ref").value());
    return out;
}

namespace {

// 1 MiB: parts above this size are packed at deflate level 1, and smaller parts use the default
// level.
constexpr std::size_t kFastPackSize = 1u << 20;

// The zip archive made in memory.
std::string BuildArchive(const std::vector<std::pair<std::string, std::string>>& parts) {
    zip_error_t ze;
    zip_error_init(&ze);
    // An empty, growable in-memory source that receives the whole archive.
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &ze);
    if (!src) throw TWorkbookError("Нет памяти для книги");
    // An extra reference keeps the buffer alive after zip_close, so the packed bytes can be read
    // back; zip_source_free at the end drops it.
    zip_source_keep(src);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &ze);
    if (!za) {
        zip_source_free(src);
        throw TWorkbookError("Не удалось собрать книгу: " + syserr::LibraryText(zip_error_strerror(&ze)));
    }
    for (const auto& [name, bytes] : parts) {
        // zip_source_buffer with freep 0 neither copies nor frees the bytes, so `parts` must
        // outlive zip_close, which reads them.
        zip_source_t* s = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = s ? zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        // A large sheet is packed at the fastest level: the default level takes three and
        // a half times as long over a year's profile (15 MB of XML) for a file a fifth smaller.
        const bool packed = index >= 0 && (bytes.size() <= kFastPackSize ||
                                           zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) == 0);
        if (!packed) {
            // A source that was added belongs to the archive; only one whose add failed is freed
            // here.
            if (index < 0 && s) zip_source_free(s);  // once added, the archive owns it
            const std::string why = syserr::LibraryText(zip_strerror(za));
            zip_discard(za);
            zip_source_free(src);
            throw TWorkbookError("Не удалось собрать книгу: " + why);
        }
    }
    // zip_close is where libzip compresses and writes everything into src.
    if (zip_close(za) != 0) {
        const std::string why = syserr::LibraryText(zip_strerror(za));
        zip_discard(za);
        zip_source_free(src);
        throw TWorkbookError("Не удалось собрать книгу: " + why);
    }
    std::string out;
    // Reopens the finished source, measures it by seeking to the end and reads it whole; a short
    // read empties the result, which then throws below.
    if (zip_source_open(src) == 0) {
        zip_source_seek(src, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(src);
        zip_source_seek(src, 0, SEEK_SET);
        if (size > 0) {
            out.resize(static_cast<std::size_t>(size));
            const zip_int64_t got = zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size));
            if (got != size) out.clear();
        }
        zip_source_close(src);
    }
    zip_source_free(src);
    if (out.empty()) throw TWorkbookError("Не удалось собрать книгу");
    return out;
}

}  // namespace

// Works on copies of the content types and workbook relationships, so removing the calculation
// chain leaves the open workbook unchanged.
void TWorkbook::SaveAs(const std::string& path) const {
    std::vector<std::pair<std::string, std::string>> parts;
    // The calculation chain lists formula cells; a written cell may have been one of
    // them, and a stale chain makes spreadsheet programs complain. They rebuild it.
    pugi::xml_document types;
    types.reset(impl_->contentTypes);
    pugi::xml_document rels;
    rels.reset(impl_->workbookRels);
    std::string chainPart;
    for (auto r : rels.child("Relationships").children("Relationship")) {
        const std::string type = r.attribute("Type").value();
        // Only the first relationship whose type ends in "/calcChain" is removed; its part is
        // dropped from `raw` and its override from the content types.
        if (type.size() >= 10 && type.compare(type.size() - 10, 10, "/calcChain") == 0) {
            chainPart = ResolveTarget(Folder(impl_->workbookPart), r.attribute("Target").value());
            rels.child("Relationships").remove_child(r);
            break;
        }
    }
    if (!chainPart.empty())
        for (auto ov : types.child("Types").children("Override"))
            if (("/" + chainPart) == ov.attribute("PartName").value()) {
                types.child("Types").remove_child(ov);
                break;
            }
    // Order in the archive: content types first, then raw parts in read order, then the workbook
    // and its relationships, then the sheets in part-name order.
    parts.emplace_back("[Content_Types].xml", Serialize(types));
    for (const auto& p : impl_->raw)
        if (p.first != chainPart) parts.push_back(p);
    parts.emplace_back(impl_->workbookPart, Serialize(impl_->workbook));
    parts.emplace_back(RelsOf(impl_->workbookPart), Serialize(rels));
    // A sheet without a tail serializes straight from its document.
    for (const auto& [name, doc] : impl_->sheets) {
        const auto tail = impl_->tails.find(doc.get());
        if (tail == impl_->tails.end()) {
            parts.emplace_back(name, Serialize(*doc));
            continue;
        }
        // The appended rows go where a marker at the end of the sheet data is written.
        static constexpr std::string_view kMarker = "<?olmar-appended-rows?>";
        // A processing instruction is added at the end of sheetData and serialized, then removed
        // at once, so the document is left as it was. With format_raw it appears in the text
        // exactly as kMarker, and the tail XML replaces it, so appended rows go after the
        // document's rows.
        auto marker = TImpl::SheetData(*doc).append_child(pugi::node_pi);
        marker.set_name("olmar-appended-rows");
        std::string xml = Serialize(*doc);
        TImpl::SheetData(*doc).remove_child(marker);
        const auto at = xml.find(kMarker);
        if (at == std::string::npos) throw TWorkbookError("Не удалось записать книгу " + path);
        xml.replace(at, kMarker.size(), tail->second.Xml);
        parts.emplace_back(name, std::move(xml));
    }
    // WriteFileAtomically throws std::runtime_error that already names the path, so that message
    // is rethrown as a TWorkbookError with no prefix. Archive errors get the path prefix added.
    try {
        WriteFileAtomically(path, BuildArchive(parts));
    } catch (const TWorkbookError& e) {
        throw TWorkbookError("Не удалось записать книгу " + path + ": " + e.what());
    } catch (const std::exception& e) {
        throw TWorkbookError(e.what());
    }
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The temporary file sits in the target's own folder, so the final rename stays within one
    // filesystem; its name is the target name with a leading dot and a unique suffix.
    std::string tmpl = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const auto fail = [&](const std::string& why) {
        return std::runtime_error("Не удалось записать файл " + path + ": " + why);
    };
    // mkstemp fills in the X's and creates the file exclusively, opened for writing.
    const int fd = mkstemp(tmpl.data());
    if (fd < 0) throw fail(syserr::Text(errno));
    std::size_t done = 0;
    // write may write only part of the data or be interrupted; the loop resumes after partial
    // writes and on EINTR. Any other error closes and deletes the temporary file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string why = syserr::Text(errno);
            ::close(fd);
            ::unlink(tmpl.c_str());
            throw fail(why);
        }
        done += static_cast<std::size_t>(n);
    }
    // Readable like any file the user makes (mkstemp gives 0600).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    // Flushing before the rename ensures the target name never points at data that has not reached
    // the disk. Errors from close are reported as well.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string why = syserr::Text(errno);
        ::unlink(tmpl.c_str());
        throw fail(why);
    }
    // rename replaces an existing target in one step, so readers see either the old file or the
    // new one, never a partial file.
    if (std::rename(tmpl.c_str(), path.c_str()) != 0) {
        const std::string why = syserr::Text(errno);
        ::unlink(tmpl.c_str());
        throw fail(why);
    }
    // Syncing the folder makes the rename itself durable; a failure to open or sync it is not
    // reported.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}
