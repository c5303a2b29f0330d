// The custom-map catalog: the name rule and keys, the scan of maps\ (walk,
// sort, clash and limit tests, check, slot and row), the rows handed to the
// scenario list with the placeholder row, and the scenario record of a played
// custom map.
//
// File-system names are found in any letter case (the engine's paths were
// written for a case-insensitive file system): the maps folder and the loose
// level\<key>.lev of the clash test go through the native path lookup. On a
// case-sensitive file system two projects may differ only in letter case;
// they would share one key, cache entry and slot, so only the first in byte
// order is listed.
#include "custommaps/catalog.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/files.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "custommaps/activation.h"
#include "custommaps/texts.h"
#include "data/package.h"
#include "data/richtext.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "os/files.h"

// The listed entry in each slot, or null. The table does not own the entries, and a slot's index
// added to kCustomMapFirstLevelId is the entry's level id. The count must be a power of two, since
// count - 1 serves as a mask.
CustomMapEntry* CustomMapSlotTable[kCustomMapSlotCount];
// Counts bad names, letter-case doubles, clashes with game levels and failed checks of the latest
// scan; projects skipped for the list limit are not in it.
uint32_t CustomMapRejectedCount;

namespace {

constexpr char16_t kTextContinue = kRichTextCommandBit | kRichTextContinue;  // 0x8019

// The catalog's state, for the program's lifetime; its destructor frees the
// entries at exit.
struct Catalog {
    // Both lists own their entries. Rows are handed out by address, so entries are allocated one
    // by one and stay put while the vectors grow.
    std::vector<CustomMapEntry*> current, previous;
    // Whether the latest scan ran in original mode and so listed nothing; CustomMap_RefreshList
    // then scans once the mode is off.
    bool originalMode = false;
    // The scenario catalog given to the latest scan, not owned. The clash test reads it and a
    // delayed scan passes it on again, so it must stay alive between scans.
    uint8_t* remembered = nullptr;
    // Backs the array that CustomMap_RefreshList returns; the next refresh that rebuilds it may
    // move it.
    std::vector<uint32_t> rowList;
    ~Catalog() {
        for (CustomMapEntry* e : current) delete e;
        for (CustomMapEntry* e : previous) delete e;
    }
} catalogState;

// Static, because its address is put into the row list and is what CustomMap_IsPlaceholderRow
// compares with.
alignas(4) uint8_t placeholderRow[kCustomMapRowBytes];

char16_t lowered(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit; }

// 32-bit FNV-1a. The bytes are taken as unsigned so that none is sign-extended, and the product
// wraps on purpose.
uint32_t fnv1a(const std::string& bytes) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
    return hash;
}

// UTF-8 (a file system name) as UTF-16; a byte that is no UTF-8 stands for
// itself.
std::u16string widenUtf8(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The number of bytes that follow the lead byte. ASCII, a stray continuation byte and 0xF8
        // or above give 0 and take the single-byte way below.
        const int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC0 && c < 0xE0 ? 1 : 0;
        uint32_t code = extra == 3 ? c & 7 : extra == 2 ? c & 15 : extra == 1 ? c & 31 : c;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        bool good = extra > 0 && i + extra < text.size();
        for (int k = 1; good && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            good = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        // Moves on by one byte only, so a valid character right after a broken lead byte is still
        // decoded.
        if (!good) {
            out.push_back(c);
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // Splits the code into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
            // 0xD83D and 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return out;
}

// Folded order of stems; a stem that begins another comes first; stems that
// differ only in letter case keep their byte order.
bool stemBefore(const std::u16string& a, const std::u16string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (lowered(a[i]) != lowered(b[i])) return lowered(a[i]) < lowered(b[i]);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // The tie-break lets "Foo" come before "foo" (0x46 before 0x66) in every scan; the scan keeps
    // the first of such a pair.
    return a < b;
}

// Clash (a): a level row of the catalog whose name is the key (any letter
// case) followed by "." or a 0 unit.
bool catalogHasLevel(const uint8_t* catalog, const std::string& key) {
    if (catalog == nullptr) return false;
    ScenarioCatalogHeader header;
    std::memcpy(&header, catalog, sizeof header);
    // Must come before the subtraction below, which would wrap for an offset beyond the catalog's
    // end.
    if (header.levelOffset > kScenarioCatalogBytes) return false;
    const uint32_t fit = (kScenarioCatalogBytes - header.levelOffset) / kScenarioCatalogRowBytes;
    // The header's row count is not relied on beyond what fits in the catalog, so the loop stays
    // within its bytes.
    const uint32_t rows = std::min(header.levelCount, fit);
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* row = catalog + header.levelOffset + size_t{kScenarioCatalogRowBytes} * r;
        // Builds each unit from two bytes, low byte first, so the row needs no alignment.
        auto unit = [row](size_t i) { return static_cast<char16_t>(row[2 * i] | row[2 * i + 1] << 8); };
        size_t i = 0;
        while (i < key.size() && lowered(unit(i)) == static_cast<unsigned char>(key[i])) ++i;
        // The unit after the key must end the name: key "abc" matches "ABC.lev" but not
        // "abcd.lev".
        if (i == key.size() && (unit(i) == u'.' || unit(i) == 0)) return true;
    }
    return false;
}

// Looks in the catalog rows, then the packages, then for a loose file under the data root. The key
// is plain ASCII, so widening it char by char is exact.
bool clashesWithGameLevel(const std::string& key) {
    if (catalogHasLevel(catalogState.remembered, key)) return true;
    const std::u16string entry = u"level\\" + std::u16string(key.begin(), key.end()) + u".lev";
    FileHandle package = 0;
    if (Package_FindEntry(entry.c_str(), &package) != nullptr) return true;
    std::string native;
    std::error_code ec;
    return CustomMap_NativePath(CustomMap_DataRootPath(entry.c_str()), &native) && std::filesystem::exists(native, ec);
}

// The stems of the regular *.qvmap files of the folder (links count as their
// targets); folders are logged, everything else is passed over.
std::vector<std::u16string> collectStems(const std::string& folder) {
    std::vector<std::u16string> stems;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // A failed step sets ec and ends the walk; the stems gathered until then are still returned.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string fileName = it->path().filename().string();
        // Has its own error variable, so one entry whose type cannot be read is passed over
        // without ending the walk.
        std::error_code typeError;
        const std::filesystem::file_status status = it->status(typeError);
        if (std::filesystem::is_directory(status)) {
            Log_Write("custom map folder \"%ls\" ignored: custom maps are map editor projects maps\\<name>.qvmap",
                      widenUtf8(fileName).c_str());
            continue;
        }
        // The size test keeps the subtraction below from wrapping, as ".qvmap" has 6 characters. A
        // file named just ".qvmap" yields an empty stem, which the name rule refuses later.
        if (!std::filesystem::is_regular_file(status) || fileName.size() < 6) continue;
        std::string extension = CustomMap_LowerName(fileName.substr(fileName.size() - 6));
        if (extension == ".qvmap") stems.push_back(widenUtf8(fileName.substr(0, fileName.size() - 6)));
    }
    if (ec) Log_Write("custom maps: reading the maps folder failed (%s)", ec.message().c_str());
    return stems;
}

// Writes a 6-byte cell: the command unit, then the low and high half of the text's address.
// Address 0x12345678 gives 0x8019, 0x5678, 0x1234. Only the address is stored, so the text must
// outlive the row's use.
void putCommand(uint8_t* row, uint32_t offset, const void* text) {
    const uint32_t address = Ptr32_FromPointer(text);
    const char16_t cell[3] = {kTextContinue, static_cast<char16_t>(address & 0xFFFF),
                              static_cast<char16_t>(address >> 16)};
    std::memcpy(row + offset, cell, sizeof cell);
}

uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void writeU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Builds the entry and its row from the level's own record, replacing the name, the level id and
// the text cells. The caller has already tested the name and the check, and puts the entry into
// the current list, which owns it.
CustomMapEntry* createEntry(const std::string& name, const std::string& key, const CustomMapCheck& check) {
    // The hash of the key picks the slot, so a map keeps its level id from scan to scan unless
    // another map takes the slot first; then the next free one is used, going round at the end.
    // The search needs a free slot to end.
    uint32_t slot = fnv1a(key) & (kCustomMapSlotCount - 1);
    while (CustomMapSlotTable[slot] != nullptr) slot = (slot + 1) & (kCustomMapSlotCount - 1);
    // The empty braces zero the row; the name loop below writes only low bytes and relies on the
    // rest being 0.
    auto* entry = new CustomMapEntry{};
    entry->name = name;
    entry->key = key;
    entry->levelId = kCustomMapFirstLevelId + slot;
    CustomMapSlotTable[slot] = entry;
    entry->texts = check.texts;
    uint8_t* row = entry->row;
    // The first 64 bytes are the name field, which is built here from the file's name and not
    // taken from the level.
    std::memcpy(row + 64, check.levelRecord + 64, 192);
    for (size_t i = 0; i < name.size(); ++i) row[2 * i] = static_cast<uint8_t>(name[i]);
    row[2 * name.size()] = '.';
    // The record comes from a stranger's level: its two short texts never
    // passed the text parser, and the four text cells are the catalog's own.
    // What follows a cleaned text's end is zeroed too, so no planted address
    // stays in the row.
    for (uint32_t at : {kScenarioRowShortTextA, kScenarioRowShortTextB}) {
        char16_t text[kScenarioRowShortTextUnits];
        std::memcpy(text, row + at, sizeof text);
        const uint32_t kept = RichText_CleanUntrusted(text, kScenarioRowShortTextUnits);
        for (uint32_t i = kept; i < kScenarioRowShortTextUnits; ++i) text[i] = 0;
        std::memcpy(row + at, text, sizeof text);
    }
    for (uint32_t cell : {kCustomMapRowText1, kCustomMapRowText2, kCustomMapRowTitle, kCustomMapRowText3}) {
        // Zeroes a whole three-unit cell; CustomMap_RefreshList writes the real commands before
        // the row is handed out.
        std::memset(row + cell, 0, 6);
    }
    writeU32(row + kCustomMapRowLevelId, entry->levelId);
    // The three values are added to text ids in CustomMap_RefreshList: 0x220A to 0x2211, 0x2200 to
    // 0x2204 and 0x2205 to 0x2209. A larger value would pick a text outside its column's group, so
    // it becomes 0.
    if (readU32(row + kCustomMapRowColumn1) > 7) writeU32(row + kCustomMapRowColumn1, 0);
    if (readU32(row + kCustomMapRowColumn2) > 4) writeU32(row + kCustomMapRowColumn2, 0);
    if (readU32(row + kCustomMapRowColumn3) > 4) writeU32(row + kCustomMapRowColumn3, 0);
    std::memset(row + 256, 0, 4);
    return entry;
}

}  // namespace

const std::vector<CustomMapEntry*>& CustomMap_CurrentList() { return catalogState.current; }

const std::vector<CustomMapEntry*>& CustomMap_PreviousList() { return catalogState.previous; }

// False when either the conversion to bytes or the native lookup fails.
bool CustomMap_NativePath(const std::u16string& engine, std::string* out) {
    std::string bytes(kFilePathUnits, '\0');
    if (!FileSystem_PathToBytes(engine.c_str(), bytes.data(), kFilePathUnits)) return false;
    return OsFile_NativePath(bytes.c_str(), out);
}

std::u16string CustomMap_DataRootPath(const char16_t* tail) {
    return DataRootPath[0] != 0 ? std::u16string(DataRootPath) + u"\\" + tail : std::u16string(tail);
}

// The rest of the catalog builds on this rule: a valid name is ASCII, so it can be narrowed,
// widened and lowered char by char, and it holds no "." or separator, so it cannot lead out of the
// maps folder.
bool CustomMap_IsValidName(const char16_t* units, uint32_t count) {
    if (units == nullptr || count < 1 || count > kCustomMapNameUnits) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t c = units[i];
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                        c == u'-';
        if (!ok) return false;
    }
    return true;
}

std::string CustomMap_LowerName(const std::string& name) {
    std::string key = name;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return key;
}

uint32_t CustomMap_Count() { return static_cast<uint32_t>(catalogState.current.size()); }

// Null past the end of the list. The text belongs to the entry, so it lasts until the second scan
// from now.
const char* CustomMap_NameAt(uint32_t index) {
    return index < catalogState.current.size() ? catalogState.current[index]->name.c_str() : nullptr;
}

// Rebuilds the list from the maps folder. Each project passes the name rule, the letter-case test,
// the clash test, the limit and the content check in this order, and the first that fails logs the
// reason and skips it.
void CustomMap_ScanFolder(uint8_t* catalog) {
    Catalog& c = catalogState;
    CustomMap_ReleaseProject();
    std::memset(CustomMapSlotTable, 0, sizeof CustomMapSlotTable);
    // Frees the entries of the scan before last. Those listed until now move to the previous list,
    // so row addresses still held elsewhere stay valid for one more scan.
    for (CustomMapEntry* e : c.previous) delete e;
    c.previous = std::move(c.current);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    c.current.clear();
    CustomMapRejectedCount = 0;
    c.remembered = catalog;
    c.originalMode = !OriginalMode_IsOff();
    if (c.originalMode) return;
    std::string folder;
    std::error_code ec;
    if (!CustomMap_NativePath(CustomMap_DataRootPath(u"maps"), &folder) || !std::filesystem::is_directory(folder, ec)) return;
    std::vector<std::u16string> stems = collectStems(folder);
    // A directory is walked in no fixed order. Sorting settles the display order, which of two
    // letter-case variants is kept, and who gets a contested slot.
    std::sort(stems.begin(), stems.end(), stemBefore);
    std::set<std::string> keys;
    uint32_t limitSkips = 0;
    for (const std::u16string& stem : stems) {
        if (!CustomMap_IsValidName(stem.data(), static_cast<uint32_t>(stem.size()))) {
            Log_Write("custom map \"%ls.qvmap\" skipped: the name must be 1..%d characters A-Z a-z 0-9 _ -",
                      stem.c_str(), static_cast<int>(kCustomMapNameUnits));
            ++CustomMapRejectedCount;
            continue;
        }
        const std::string name(stem.begin(), stem.end());
        const std::string key = CustomMap_LowerName(name);
        // The key is taken before the later tests, so "foo" is skipped after "Foo" even when "Foo"
        // itself is refused further down.
        if (!keys.insert(key).second) {
            Log_Write("custom map \"%s\" skipped: another project has this name in another letter case", name.c_str());
            ++CustomMapRejectedCount;
            continue;
        }
        if (clashesWithGameLevel(key)) {
            Log_Write("custom map \"%s\" skipped: a game level has this name", name.c_str());
            ++CustomMapRejectedCount;
            continue;
        }
        // The loop goes on after the limit, so each further project is named in the log.
        if (c.current.size() >= kCustomMapMaxListed) {
            Log_Write("custom map \"%s\" skipped: more than %d custom maps", name.c_str(),
                      static_cast<int>(kCustomMapMaxListed));
            ++limitSkips;
            continue;
        }
        // Comes last so that a project refused by a test above is not checked at all.
        const CustomMapCheck& check = CustomMap_CheckCached(name);
        if (!check.ok) {
            Log_Write("custom map \"%s\" skipped: %s", name.c_str(), check.error.c_str());
            ++CustomMapRejectedCount;
            continue;
        }
        c.current.push_back(createEntry(name, key, check));
    }
    Log_Write("custom maps: %u listed%s", static_cast<uint32_t>(c.current.size()),
              limitSkips != 0 ? " (limit reached, see above)" : "");
    CustomMap_StatusText();
}

// Returns the caller's rows followed by a row for each custom map, or by the placeholder when none
// is listed. In original mode the caller's own array comes back unchanged.
uint32_t* CustomMap_RefreshList(uint32_t* rows, uint32_t count, uint32_t* outCount, uint8_t* outPlaceholder) {
    Catalog& c = catalogState;
    *outCount = count;
    *outPlaceholder = 0;
    // Reads the present setting, while c.originalMode below tells what it was at the latest scan.
    if (!OriginalMode_IsOff()) return rows;
    if (c.originalMode) {
        if (c.remembered == nullptr) return rows;
        CustomMap_ScanFolder(c.remembered);
        if (c.originalMode) return rows;
    }
    // Comes before the titles and status texts are put into rows.
    CustomMap_ApplyLanguage();
    // The caller's rows are copied because the custom rows must follow them in one array.
    c.rowList.assign(rows, rows + count);
    if (!c.current.empty()) {
        for (CustomMapEntry* e : c.current) {
            uint8_t* row = e->row;
            // The cells are written anew on each refresh, since they hold addresses of texts and
            // not the texts.
            putCommand(row, kCustomMapRowText1, TextResource_Get(0x220A + readU32(row + kCustomMapRowColumn1)));
            putCommand(row, kCustomMapRowText2, TextResource_Get(0x2200 + readU32(row + kCustomMapRowColumn2)));
            putCommand(row, kCustomMapRowTitle, e->displayTitle);
            putCommand(row, kCustomMapRowText3, TextResource_Get(0x2205 + readU32(row + kCustomMapRowColumn3)));
            c.rowList.push_back(Ptr32_FromPointer(row));
        }
        *outCount = static_cast<uint32_t>(c.rowList.size());
        return c.rowList.data();
    }
    // Built from zero each time, so nothing of an earlier refresh stays in it.
    std::memset(placeholderRow, 0, 256);
    placeholderRow[0] = 0x01;
    writeU32(placeholderRow + kCustomMapRowLevelId, kCustomMapStatusTextId);
    for (uint32_t cell : {kCustomMapRowText1, kCustomMapRowText2, kCustomMapRowText3}) {
        putCommand(placeholderRow, cell, CustomMapStatusTexts.empty);
    }
    putCommand(placeholderRow, kCustomMapRowTitle, CustomMapStatusTexts.status);
    c.rowList.push_back(Ptr32_FromPointer(placeholderRow));
    *outPlaceholder = 1;
    return c.rowList.data();
}

// Zero is ruled out first, so a missing row is not taken for the placeholder.
bool CustomMap_IsPlaceholderRow(uint32_t row) { return row != 0 && row == Ptr32_FromPointer(placeholderRow); }

// Writes the map's path and level id into the level image in memory; for any path other than
// maps\<name>.lev the image stays as it is.
void CustomMap_FillScenarioRecord(void* level, uint32_t size, const char16_t* path) {
    static bool shortLogged;
    std::string name;
    if (level == nullptr || path == nullptr || !CustomMap_NameFromPath(path, &name)) return;
    // 372 is the end of the last field written, the 4-byte level id at 368.
    if (size < 372) {
        if (!shortLogged) {
            shortLogged = true;
            Log_Write("CustomMap_FillScenarioRecord: level image of %u bytes has no scenario record; nothing written",
                      size);
        }
        return;
    }
    const std::string key = CustomMap_LowerName(name);
    const CustomMapEntry* found = nullptr;
    for (const CustomMapEntry* e : catalogState.current) {
        if (e->key == key) found = e;
    }
    // Takes the listed spelling: for the path "maps\FOO.lev" and a project listed as Foo, the
    // record gets "maps\Foo.".
    if (found != nullptr) name = found->name;
    auto* bytes = static_cast<uint8_t*>(level);
    // Clears bytes 256 to 367, up to the level id, so the path written next is ended by zeros and
    // nothing of the old record remains.
    std::memset(bytes + 256, 0, 112);
    const std::string text = "maps\\" + name + ".";
    for (size_t i = 0; i < text.size(); ++i) bytes[256 + 2 * i] = static_cast<uint8_t>(text[i]);
    // An unlisted map gets the id of the slot its key hashes to, which is the id createEntry would
    // give it if that slot were free.
    writeU32(bytes + 368, found != nullptr ? found->levelId
                                           : kCustomMapFirstLevelId + (fnv1a(key) & (kCustomMapSlotCount - 1)));
}
