// Shot definitions (files of magic "sht"): 736-byte records from offset 512
// of the file, registered in the 256 slots of ShotDefinitionTable.
//
// Fields this table reads or writes: id at 8; effect ids that become effect
// addresses at 16 (water impact), 20 + 4m (ground impact on terrain material
// m, 0..30), 144 + 4c (hitting target class c, 0..7), 212 (launch) and 616;
// projectile lifetime at 208 (0 is rejected); 31 terrain-texture slot ids at
// 480 + 4m; sprite pointer at 660, sprite-owner count at 664, sprite file
// name at 668 (34 UTF-16 units, to the record's end).
#pragma once

#include <cstdint>

#include "data/asset_types.h"

inline constexpr uint32_t kShotDefinitionSlots = 256;
inline constexpr uint32_t kShotDefinitionBytes = 736;
inline constexpr uint32_t kShotAssetConverterVersion = 0x60006;
inline constexpr uint32_t kShotTextureSlots = 31;
inline constexpr uint32_t kTerrainTextureSets = 26;

extern ShotDefinition* ShotDefinitionTable[kShotDefinitionSlots];

// Checks a shot file of `size` bytes and registers its records in order: 0,
// or the first failure: 67 (wrong magic or version, too few bytes for the
// header's count, a lifetime of 0; "*.sht" noted), 77 (id already
// registered), 69 (table full), 68 (no room for the sprite extension), 72 (a
// missing effect), or the sprite's error. The buffer belongs to the table from
// the call on, whatever the result; ShotAsset_ReleaseAll frees it.
uint32_t ShotAsset_PrepareRecords(void* asset, uint32_t size);
// After every asset is in: each slot id of every shot must be negative or
// name a loaded terrain texture set (0..25); else 70 with the shot's slot
// index noted.
uint32_t ShotAsset_CheckSlotIds();

ShotDefinition* ShotAsset_Find(uint32_t id);
// 0 with the record, or 68 with the id noted.
uint32_t ShotAsset_FindOrReport(uint32_t id, ShotDefinition** record);

// Empties the table and frees the shot files and the sprite files loaded for
// shots.
void ShotAsset_ReleaseAll();
