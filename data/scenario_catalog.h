// The scenario catalog: the frontend's lists of single levels, campaigns and
// savegames in one arena block, rebuilt whenever the frontend asks for it.
//
// Layout of the block (0x30000 bytes): a 24-byte header, then three sections
// of 256-byte rows back to back. Every row is accounted 260 bytes (the list
// builders put a 32-bit row pointer per row behind a section), so a section
// starts 260 bytes per row of the sections before it after byte 24, and the
// bytes-used counter grows by 260 per row. Rows are the records of the game's
// files as they stand: a level or campaign row is a 256-byte record of
// level\level.dat or level\campagne.dat (or an add-on, which replaces a row
// of the same 64-byte name), a savegame row is bytes 256..511 of the save's
// header with its level and campaign words turned into text ids.
//
// Invariant kept by every writer here: no row and no row-pointer space ends
// past byte 0x2FFFC, whatever the files' sizes and counts say.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScenarioCatalogHeader {
    uint32_t levelOffset;     // 24 after a rebuild
    uint32_t campaignOffset;  // 24 + 260 x level rows
    uint32_t saveOffset;      // campaignOffset + 260 x campaign rows
    uint32_t levelCount;
    uint32_t campaignCount;
    uint32_t saveCount;
};
static_assert(sizeof(ScenarioCatalogHeader) == 24);
static_assert(offsetof(ScenarioCatalogHeader, levelCount) == 12);

inline constexpr uint32_t kScenarioCatalogBytes = 0x30000;
inline constexpr uint32_t kScenarioCatalogRowBytes = 256;
inline constexpr uint32_t kScenarioCatalogRowSpace = 260;  // the row and its 32-bit row pointer
inline constexpr uint32_t kScenarioCatalogSpaceEnd = 0x2FFFC;
// Savegames are listed while the bytes used are at most this.
inline constexpr uint32_t kScenarioCatalogSaveLimit = 0x2FEF8;
// Row fields the catalog itself reads or writes.
inline constexpr uint32_t kScenarioRowNameBytes = 64;
inline constexpr uint32_t kScenarioRowShortTextA = 64;    // level and campaign rows: drawn texts of 4 units
inline constexpr uint32_t kScenarioRowShortTextB = 72;
inline constexpr uint32_t kScenarioRowShortTextUnits = 4;
inline constexpr uint32_t kScenarioSaveTitleUnits = 56;    // the title at 0: the file name
inline constexpr uint32_t kSaveRowDateText = 192;           // "date, time", up to the date value at 240
inline constexpr uint32_t kSaveRowDateTextUnits = 24;
inline constexpr uint32_t kSaveRowDateValue = 240;          // year << 16 | month << 8 | day
inline constexpr uint32_t kSaveRowTimeValue = 244;          // hour << 16 | minute << 8 | second
inline constexpr uint32_t kSaveRowLevelTextOffset = 112;    // level number, then 0x2230 + number
inline constexpr uint32_t kSaveRowCampaignTextOffset = 144;  // campaign word, then 0x2220 + word
inline constexpr uint32_t kLevelTitleTextBase = 0x2230;
inline constexpr uint32_t kCampaignNameTextBase = 0x2220;

// The catalog block (null before the first rebuild) and its bytes used.
extern uint8_t* ScenarioCatalog;
extern uint32_t ScenarioCatalogBytesUsed;

// What the rebuild asks of later subsystems; app/wiring installs them. An
// empty slot does nothing.
struct ScenarioCatalogSlotTable {
    // Replaces an autosave row's title by its display title, in place.
    void (*Autosave_FormatTitle)(uint8_t* row);
    // Given the rebuilt catalog at the end of every rebuild (it lists the
    // custom maps beside the levels and keeps the address).
    void (*CustomMap_ScanFolder)(uint8_t* catalog);
};
extern ScenarioCatalogSlotTable ScenarioCatalogSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_SCENARIO_CATALOG_SLOTS(SLOT, KEPT)                                                                    \
    SLOT(Autosave_FormatTitle) SLOT(CustomMap_ScanFolder)

// Frees the old catalog and builds a new one: levels and their add-ons,
// campaigns and their add-ons, the savegames of save\*.sve, then hands it to
// CustomMap_ScanFolder. A failed allocation goes to the fatal error slot
// (the catalog is then null). Uses FileIoBuffer for the save listing.
void ScenarioCatalog_Rebuild();

// How many more rows fit at `bytesUsed` (0 above 0x2FFFB).
uint32_t ScenarioCatalog_RowsThatFit(uint32_t bytesUsed);
// A save row's date text from its date and time values: "12/16/2026, 3:41AM"
// in English, "16.12.2026, 03:41" in German, into `out` (kSaveRowDateTextUnits
// units, the rest zero). False, writing nothing, for values that are no date.
bool ScenarioCatalog_FormatSaveDate(uint32_t date, uint32_t time, bool german, char16_t* out);

// Copies a catalog file's whole 256-byte records into the section's rows,
// as many as fit at the current bytes used (a trailing partial record is
// neither counted nor copied). Returns the rows taken; logs an empty file
// and a cut one under `label` ("level.dat", "campagne.dat").
uint32_t ScenarioCatalog_AppendRecords(uint8_t* section, const uint8_t* file, uint32_t size, const char* label);

// Merges the add-ons numbered 00..99 (written at `digitPosition` of `path`,
// which is changed) into the section's `rowCount` rows, which the bytes used
// do not count yet. The row limit counts those rows against the room left.
// Returns the new row count.
uint32_t ScenarioCatalog_MergeAddOns(char16_t* path, uint32_t digitPosition, uint32_t rowCount, uint8_t* section);

// Merges one add-on: each whole record replaces the first row of its name,
// or is appended while the count is below `rowLimit`. An add-on under 256
// bytes, or a section without rows, is skipped. Returns the new row count.
uint32_t ScenarioCatalog_MergeRecordsByName(uint32_t size, const uint8_t* addOn, uint32_t rowCount, uint8_t* section,
                                            uint32_t rowLimit);

// True when a campaign file holds its own first level: at least 512 bytes
// and at least its size field, a positive row count whose rows (512 + 384 x
// count, counted in 64 bits) lie inside `size`, and a row whose level id is
// the first level id at 180.
bool CampaignFile_HasLevel(const void* file, uint32_t size);

// True when a catalog row's name (its UTF-16 units up to the first 0, at most
// 32) is a plain file name, fit to be joined to a folder: not empty, no unit
// below 32, from 127 to 159 or above 255, and none of " * / : < > ? \ |.
// Callers check it before a row's name becomes a path.
bool ScenarioCatalogRow_HasPlainName(const uint8_t* row);
