// Carried-over units: in a campaign, the units standing in a marked area at
// a level's end come back on the next level at a marked area there, with the
// technologies of the factions that carry them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/files.h"

// One carried unit (also the record of the savegame entry oldunit.hex).
struct CarryOverUnit {
    uint32_t assetId;     // the army asset id
    uint32_t faction;     // 0..7
    int32_t x;            // the position on the next level (world units)
    int32_t y;
    int32_t heading;      // the root object's third angle (0x10000 a full turn)
    uint8_t reserved[12];
};
static_assert(sizeof(CarryOverUnit) == 32);

inline constexpr uint32_t kCarryOverUnits = 512;
inline constexpr uint32_t kCarryOverTechnologyWords = 64;  // eight per faction

// The set between one level's end and the next level's start, laid out as
// the savegame entry oldunit.hex.
struct CarryOverSet {
    uint32_t count;  // 0..512 valid records
    CarryOverUnit units[kCarryOverUnits];
    uint32_t technology[kCarryOverTechnologyWords];
};
static_assert(sizeof(CarryOverSet) == 16644);
static_assert(offsetof(CarryOverSet, units) == 4);
static_assert(offsetof(CarryOverSet, technology) == 16388);

inline constexpr uint32_t kCarryOverEntryBytes = sizeof(CarryOverSet);

// The one set, from start-up to exit. Static data: nothing links to it from
// the arena, its address fits a 32-bit field all the same, and it needs no
// allocation that could fail at start-up.
extern CarryOverSet CarryOverUnits;

// At a level end: from the running campaign record's row of the current
// level and LevelEndSelection, fills the set with the units standing in the
// capture areas (shifted to the arrival areas) and the technologies of the
// factions that carry, leaves it as it is (the selection's keep bit), or
// empties it (no campaign, no row, a selection that does not carry).
void CarryOver_Capture();
// On the newly built level: ORs the technology words into the factions, then
// creates the units (a unit outside the field grid or one that cannot be
// created is left out), and lets them see and be lit before the first frame.
void CarryOver_Restore();
// Count 0 and the technology words 0; the unit slots are left as they are.
void CarryOver_Clear();
// True when the count is 0 and every technology word is 0.
bool CarryOver_IsEmpty();
// Writes oldunit.hex (always 16,644 bytes, stored) into the package being
// written; false when the block could not be taken or the write failed.
bool CarryOver_WriteEntry(FileHandle package);
// The set from a loaded savegame's oldunit.hex: emptied (slots zeroed)
// without the entry, a count above 512 cut to 512 (logged). An entry of
// another size or one that cannot be read rejects the load: false with 57
// or the read's error.
bool CarryOver_LoadFromSave(uint32_t* error);
