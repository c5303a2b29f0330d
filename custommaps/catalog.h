// The custom-map catalog: the map-editor projects maps\<name>.qvmap under the
// game folder, each checked, given a level id (720 + its slot) and listed as
// a scenario row beside the game's own levels.
//
// Every scan frees the entries of the list before the previous one, so a row,
// text or display title handed out as a 32-bit address stays valid until the
// scan after the next one. Entries live in ordinary heap memory (below 2 GB);
// every address put into a row or handed out passes the Ptr32 check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "custommaps/check.h"

inline constexpr uint32_t kCustomMapMaxListed = 200;
inline constexpr uint32_t kCustomMapSlotCount = 2048;
inline constexpr uint32_t kCustomMapFirstLevelId = 720;
inline constexpr uint32_t kCustomMapNameUnits = 30;
inline constexpr uint32_t kCustomMapRowBytes = 260;
inline constexpr uint32_t kCustomMapDisplayTitleUnits = 89;
// Row cells: the three column values and the four text commands (0x8019 and
// a 32-bit address) written by the catalog.
inline constexpr uint32_t kCustomMapRowColumn1 = 80, kCustomMapRowColumn2 = 96, kCustomMapRowColumn3 = 128;
inline constexpr uint32_t kCustomMapRowText1 = 84, kCustomMapRowText2 = 100, kCustomMapRowTitle = 116,
                          kCustomMapRowText3 = 132, kCustomMapRowLevelId = 112;

struct CustomMapEntry {
    std::string name;  // the file name without ".qvmap", case kept
    std::string key;   // the name with A-Z lowered
    uint32_t levelId;  // 720 + slot
    alignas(4) uint8_t row[kCustomMapRowBytes];
    CustomMapTextBlock texts;
    char16_t displayTitle[kCustomMapDisplayTitleUnits];  // 0x8000, the title's units, 0
};

// Entry of each custom level id - 720 (only entries of the current list).
extern CustomMapEntry* CustomMapSlotTable[kCustomMapSlotCount];
// The projects the last scan skipped for a bad name, a clash or a failed
// check (not those over the limit).
extern uint32_t CustomMapRejectedCount;
// The listed entries in listing order, and those of the scan before.
const std::vector<CustomMapEntry*>& CustomMap_CurrentList();
const std::vector<CustomMapEntry*>& CustomMap_PreviousList();
// The native path of an engine path, each component found in any letter
// case; false when it has no 8-bit form.
bool CustomMap_NativePath(const std::u16string& engine, std::string* out);
// An engine path under the game folder (relative to the current folder while
// no game folder is set).
std::u16string CustomMap_DataRootPath(const char16_t* tail);

// Rebuilds the lists from the maps folder; `catalog` (the rebuilt scenario
// catalog, whose level section names the game's levels, or null) is kept for
// later scans started by CustomMap_RefreshList. In original mode nothing is
// listed.
void CustomMap_ScanFolder(uint8_t* catalog);
// The rows to show: the `count` given row addresses, then one per listed map,
// or the placeholder row when none is listed (*outPlaceholder = 1; it is not
// counted in *outCount). In original mode the given array comes back with
// *outCount = count. The returned array stays valid until the next call.
uint32_t* CustomMap_RefreshList(uint32_t* rows, uint32_t count, uint32_t* outCount, uint8_t* outPlaceholder);
// True for the placeholder row's 32-bit address only.
bool CustomMap_IsPlaceholderRow(uint32_t row);
// After a custom map's level image (`size` bytes) was loaded from
// maps\<name>.lev: writes "maps\<name>." at byte 256 and the map's level id at
// 368. Nothing for another path or null; nothing (logged once) for an image
// under 372 bytes.
void CustomMap_FillScenarioRecord(void* level, uint32_t size, const char16_t* path);
// The name rule: 1 to 30 units of A-Z a-z 0-9 _ -.
bool CustomMap_IsValidName(const char16_t* units, uint32_t count);
std::string CustomMap_LowerName(const std::string& name);
uint32_t CustomMap_Count();
// The name of the index-th listed map, or null.
const char* CustomMap_NameAt(uint32_t index);
