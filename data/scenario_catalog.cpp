// The scenario catalog, in the order a rebuild meets it: the block and its
// header, the level and campaign sections with their add-ons (whole records
// appended, then add-on records merged by name), the savegame rows read from
// the heads of save\*.sve, and the hand-over to the custom-map list; then the
// campaign file check and the plain-name check of catalog rows.
//
// Row texts come from files: those the scenario page draws (a level's or
// campaign's two short texts, a save's date text) are cleaned as every
// untrusted text is, and a save's title becomes the name it is listed under,
// which is the name it is loaded by again.
//
// The room check is the one invariant: rows are accounted 260 bytes each and
// nothing is written past 0x2FFFC. Two places would break it if taken by the
// letter of the old code: copying a file's partial last record along with
// its whole ones (it runs past the block when exactly the whole records fit),
// and an add-on limit that adds the rows already appended to a room computed
// before them (add-ons would append past the block). Both count whole rows
// against the room left.
#include "data/scenario_catalog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "data/package.h"
#include "data/richtext.h"
#include "data/text_resource.h"

uint8_t* ScenarioCatalog = nullptr;
uint32_t ScenarioCatalogBytesUsed = 0;
ScenarioCatalogSlotTable ScenarioCatalogSlots = {};

namespace {

uint32_t get32(const uint8_t* bytes) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}
void put32(uint8_t* bytes, uint32_t value) { std::memcpy(bytes, &value, 4); }

ScenarioCatalogHeader* header() { return reinterpret_cast<ScenarioCatalogHeader*>(ScenarioCatalog); }

// A unit that may stand in a file name joined to a folder.
bool plainUnit(char16_t unit) {
    if (unit < 32 || (unit >= 127 && unit <= 159) || unit > 255) return false;
    return std::char_traits<char>::find("\"*/:<>?\\|", 9, static_cast<char>(unit)) == nullptr;
}

void cleanText(uint8_t* row, uint32_t offset, uint32_t units) {
    RichText_CleanUntrusted(reinterpret_cast<char16_t*>(row + offset), units);
}

// The drawn short texts of a level or campaign row.
// The save's date text in the format of the texts' language, from its
// date and time values, so that saves written under different locales list
// alike; values that are no date keep the stored text.
void formatSaveDate(uint8_t* row) {
    char16_t text[kSaveRowDateTextUnits];
    if (!ScenarioCatalog_FormatSaveDate(get32(row + kSaveRowDateValue), get32(row + kSaveRowTimeValue),
                                        TextLanguage_IsGerman(), text)) {
        return;
    }
    std::memcpy(row + kSaveRowDateText, text, sizeof text);
}

void cleanSection(uint32_t offset, uint32_t rows) {
    for (uint32_t i = 0; i < rows; ++i) {
        uint8_t* row = ScenarioCatalog + offset + kScenarioCatalogRowBytes * i;
        cleanText(row, kScenarioRowShortTextA, kScenarioRowShortTextUnits);
        cleanText(row, kScenarioRowShortTextB, kScenarioRowShortTextUnits);
    }
}

// A listed save's title becomes the name it is listed under, which is what
// it is loaded by again (the file title): a stored title may name another
// file or none. A name that is no plain file name of at most 55 units leaves
// the title empty, so the row is shown but starts nothing.
void takeListedName(uint8_t* row, const char16_t* name) {
    std::memset(row, 0, 2 * kScenarioSaveTitleUnits);
    uint32_t length = 0;
    while (length < kFileListEntryUnits && name[length] != 0) {
        if (!plainUnit(name[length])) return;
        ++length;
    }
    if (length == 0 || length >= kScenarioSaveTitleUnits) return;
    std::memcpy(row, name, 2 * length);
}

// Loads a base catalog file and its add-ons into the section at `offset`;
// returns the section's row count (the bytes used do not count it yet).
uint32_t loadSection(uint32_t offset, const char16_t* base, const char16_t* addOnPattern, uint32_t digitPosition,
                     const char* label) {
    void* file = nullptr;
    uint32_t size = 0;
    uint32_t error = 0;
    if (!Package_TryLoadEntry(base, &file, &size, &error)) return 0;
    uint8_t* section = ScenarioCatalog + offset;
    uint32_t rows = ScenarioCatalog_AppendRecords(section, static_cast<const uint8_t*>(file), size, label);
    Package_FreeEntry(file);
    if (rows == 0) return 0;
    char16_t path[32] = {};
    std::memcpy(path, addOnPattern, (std::char_traits<char16_t>::length(addOnPattern) + 1) * sizeof(char16_t));
    return ScenarioCatalog_MergeAddOns(path, digitPosition, rows, section);
}

// Reads bytes 256..511 of one listed save into `row`: 0, the open's error
// (the file went away or cannot be read), or kErrorShortRead.
uint32_t readSaveRow(const char16_t* path, uint8_t* row) {
    FileHandle file = 0;
    if (uint32_t error = FileHook_Open(kFileOpenRead, path, &file); error != 0 || file == 0) {
        return error != 0 ? error : uint32_t{kErrorFileOpen};
    }
    uint32_t result = FileHook_Seek(0, static_cast<int32_t>(kScenarioCatalogRowBytes), file);
    if (result == 0) result = FileHook_Read(kScenarioCatalogRowBytes, row, file);
    FileHook_Close(file);
    return result == 0 ? 0u : uint32_t{kErrorShortRead};
}

// The savegame rows: every save\*.sve under the data root while the bytes
// used allow one more row.
void listSaves() {
    ScenarioCatalogHeader* h = header();
    const std::u16string folder = std::u16string(DataRoot) + u"\\save\\";
    const std::u16string pattern = folder + u"*.sve";
    char16_t* names = static_cast<char16_t*>(FileIoBuffer);
    if (names == nullptr || FileHook_List == nullptr) return;
    uint32_t listed = FileHook_List(kFileListFiles, 0, kFileIoBufferBytes, names, pattern.c_str());
    // The listing never reports more names than its buffer holds.
    listed = std::min(listed, kFileIoBufferBytes / (kFileListEntryUnits * 2));
    uint32_t next = 0;
    for (; next < listed && ScenarioCatalogBytesUsed <= kScenarioCatalogSaveLimit; ++next) {
        char16_t* name = names + static_cast<size_t>(next) * kFileListEntryUnits;
        name[kFileListEntryUnits - 1] = 0;
        const std::u16string path = folder + name;
        uint8_t* row = ScenarioCatalog + h->saveOffset + kScenarioCatalogRowBytes * h->saveCount;
        const uint32_t error = readSaveRow(path.c_str(), row);
        if (error == kErrorShortRead) {
            Log_Write("ScenarioCatalog_Rebuild: save file too short, not listed");
            continue;  // the row is taken by the next file
        }
        if (error != 0) {
            // Listed but gone or unreadable (deleted meanwhile, no access):
            // one save less in the list is no reason to end the program.
            Log_Write("ScenarioCatalog_Rebuild: save file \"%ls\" cannot be opened (error %u), not listed", name, error);
            continue;
        }
        takeListedName(row, name);
        cleanText(row, kSaveRowDateText, kSaveRowDateTextUnits);
        formatSaveDate(row);
        put32(row + kSaveRowLevelTextOffset, get32(row + kSaveRowLevelTextOffset) + kLevelTitleTextBase);
        const uint32_t campaign = get32(row + kSaveRowCampaignTextOffset);
        if (static_cast<int32_t>(campaign) >= 0) put32(row + kSaveRowCampaignTextOffset, campaign + kCampaignNameTextBase);
        if (ScenarioCatalogSlots.Autosave_FormatTitle != nullptr) ScenarioCatalogSlots.Autosave_FormatTitle(row);
        ++h->saveCount;
        ScenarioCatalogBytesUsed += kScenarioCatalogRowSpace;
    }
    if (next < listed) {
        Log_Write("ScenarioCatalog_Rebuild: catalog full, %u save files not listed", listed - next);
    }
}

}  // namespace

bool ScenarioCatalog_FormatSaveDate(uint32_t date, uint32_t time, bool german, char16_t* out) {
    const uint32_t year = date >> 16, month = (date >> 8) & 0xFF, day = date & 0xFF;
    const uint32_t hour = time >> 16, minute = (time >> 8) & 0xFF;
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) {
        return false;
    }
    char bytes[kSaveRowDateTextUnits];
    if (german) {
        snprintf(bytes, sizeof bytes, "%u.%u.%u, %02u:%02u", day, month, year, hour, minute);
    } else {
        const uint32_t twelve = hour % 12 == 0 ? 12 : hour % 12;
        snprintf(bytes, sizeof bytes, "%u/%u/%u, %u:%02u%s", month, day, year, twelve, minute, hour < 12 ? "AM" : "PM");
    }
    uint32_t i = 0;
    for (; bytes[i] != 0; ++i) out[i] = static_cast<char16_t>(bytes[i]);
    for (; i < kSaveRowDateTextUnits; ++i) out[i] = 0;
    return true;
}

uint32_t ScenarioCatalog_RowsThatFit(uint32_t bytesUsed) {
    return bytesUsed > kScenarioCatalogSpaceEnd - 1 ? 0 : (kScenarioCatalogSpaceEnd - bytesUsed) / kScenarioCatalogRowSpace;
}

void ScenarioCatalog_Rebuild() {
    if (ScenarioCatalog != nullptr) ArenaHooks.Free(ScenarioCatalog);
    ScenarioCatalog = nullptr;
    ScenarioCatalogBytesUsed = 0;
    void* block = nullptr;
    if (uint32_t error = ArenaHooks.Alloc(kScenarioCatalogBytes, &block); error != 0 || block == nullptr) {
        if (ErrorHook_Fatal != nullptr) ErrorHook_Fatal(error != 0 ? error : kErrorArenaFull, 1);
        return;
    }
    // Cleared, so that the unused row-pointer space and a reused save row
    // never carry old bytes (the whole used part goes to network peers).
    std::memset(block, 0, kScenarioCatalogBytes);
    ScenarioCatalog = static_cast<uint8_t*>(block);
    ScenarioCatalogHeader* h = header();
    *h = {24, 24, 24, 0, 0, 0};
    ScenarioCatalogBytesUsed = sizeof(ScenarioCatalogHeader);

    const uint32_t levels = loadSection(h->levelOffset, u"level\\level.dat", u"level\\level00.dat", 11, "level.dat");
    h->levelCount += levels;
    cleanSection(h->levelOffset, levels);
    ScenarioCatalogBytesUsed += kScenarioCatalogRowSpace * levels;
    h->campaignOffset += kScenarioCatalogRowSpace * levels;
    h->saveOffset += kScenarioCatalogRowSpace * levels;

    const uint32_t campaigns =
        loadSection(h->campaignOffset, u"level\\campagne.dat", u"level\\campagne00.dat", 14, "campagne.dat");
    h->campaignCount += campaigns;
    cleanSection(h->campaignOffset, campaigns);
    ScenarioCatalogBytesUsed += kScenarioCatalogRowSpace * campaigns;
    h->saveOffset += kScenarioCatalogRowSpace * campaigns;

    listSaves();
    if (ScenarioCatalogSlots.CustomMap_ScanFolder != nullptr) ScenarioCatalogSlots.CustomMap_ScanFolder(ScenarioCatalog);
}

uint32_t ScenarioCatalog_AppendRecords(uint8_t* section, const uint8_t* file, uint32_t size, const char* label) {
    const uint32_t records = size / kScenarioCatalogRowBytes;
    const uint32_t fit = ScenarioCatalog_RowsThatFit(ScenarioCatalogBytesUsed);
    if (records == 0) {
        Log_Write("ScenarioCatalog_Rebuild: %s holds no record (%u bytes), skipped", label, size);
        return 0;
    }
    uint32_t taken = records;
    if (fit < records) {
        Log_Write("ScenarioCatalog_Rebuild: %s has %u records, only %u fit into the catalog", label, records, fit);
        taken = fit;
    }
    // Whole records only: a partial last record would run past the block
    // when exactly the whole ones fit.
    if (taken != 0) std::memcpy(section, file, static_cast<size_t>(taken) * kScenarioCatalogRowBytes);
    return taken;
}

uint32_t ScenarioCatalog_MergeAddOns(char16_t* path, uint32_t digitPosition, uint32_t rowCount, uint8_t* section) {
    // The section's rows are not in the bytes used yet: the room left is what
    // fits behind them, so the limit never lets rows past the block.
    const uint32_t limit =
        rowCount + ScenarioCatalog_RowsThatFit(ScenarioCatalogBytesUsed + kScenarioCatalogRowSpace * rowCount);
    for (uint32_t number = 0; number < 100; ++number) {
        path[digitPosition] = static_cast<char16_t>(u'0' + number / 10);
        path[digitPosition + 1] = static_cast<char16_t>(u'0' + number % 10);
        void* file = nullptr;
        uint32_t size = 0;
        uint32_t error = 0;
        if (!Package_TryLoadEntry(path, &file, &size, &error)) continue;
        rowCount = ScenarioCatalog_MergeRecordsByName(size, static_cast<const uint8_t*>(file), rowCount, section, limit);
        Package_FreeEntry(file);
    }
    return rowCount;
}

uint32_t ScenarioCatalog_MergeRecordsByName(uint32_t size, const uint8_t* addOn, uint32_t rowCount, uint8_t* section,
                                            uint32_t rowLimit) {
    if (size < kScenarioCatalogRowBytes || rowCount == 0) {
        Log_Write("ScenarioCatalog_MergeRecordsByName: add-on skipped (%u bytes, %u existing records)", size, rowCount);
        return rowCount;
    }
    const uint32_t records = size / kScenarioCatalogRowBytes;
    for (uint32_t r = 0; r < records; ++r) {
        const uint8_t* record = addOn + static_cast<size_t>(r) * kScenarioCatalogRowBytes;
        uint8_t* match = nullptr;
        for (uint32_t i = 0; i < rowCount && match == nullptr; ++i) {
            uint8_t* row = section + static_cast<size_t>(i) * kScenarioCatalogRowBytes;
            if (std::memcmp(row, record, kScenarioRowNameBytes) == 0) match = row;
        }
        if (match == nullptr) {
            if (rowCount >= rowLimit) {
                Log_Write("ScenarioCatalog_MergeRecordsByName: catalog full, %u add-on records dropped", records - r);
                break;
            }
            match = section + static_cast<size_t>(rowCount) * kScenarioCatalogRowBytes;
            ++rowCount;
        }
        std::memcpy(match, record, kScenarioCatalogRowBytes);
    }
    return rowCount;
}

// The campaign file's layout (a data-file header, then level rows).
constexpr uint32_t kCampaignHeaderBytes = 512;
constexpr uint32_t kCampaignSizeField = 4;
constexpr uint32_t kCampaignFirstLevelField = 180;
constexpr uint32_t kCampaignRowCountField = 184;
constexpr uint32_t kCampaignLevelRowBytes = 384;
constexpr uint32_t kCampaignRowLevelIdField = 256;

bool CampaignFile_HasLevel(const void* file, uint32_t size) {
    if (file == nullptr || size < kCampaignHeaderBytes) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(file);
    if (size < get32(bytes + kCampaignSizeField)) return false;
    const int32_t rows = static_cast<int32_t>(get32(bytes + kCampaignRowCountField));
    // In 64 bits: 384 x a count near 2^31 wraps in 32 and would pass.
    if (rows <= 0 || kCampaignHeaderBytes + uint64_t{kCampaignLevelRowBytes} * static_cast<uint32_t>(rows) > size) {
        return false;
    }
    const uint32_t first = get32(bytes + kCampaignFirstLevelField);
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* row = bytes + kCampaignHeaderBytes + size_t{kCampaignLevelRowBytes} * static_cast<uint32_t>(r);
        if (get32(row + kCampaignRowLevelIdField) == first) return true;
    }
    return false;
}

bool ScenarioCatalogRow_HasPlainName(const uint8_t* row) {
    uint32_t length = 0;
    for (; length < kScenarioRowNameBytes / 2; ++length) {
        char16_t unit = 0;
        std::memcpy(&unit, row + 2 * length, 2);
        if (unit == 0) break;
        if (!plainUnit(unit)) return false;
    }
    return length != 0;
}
