// The ROM scene file ("engine\zentrale.rom", magic "rom"): the records of
// the main menu's 3D scene, each a sprite node tree, lights and action
// entries, registered in the 256 rows of RomAssetTable beside the scene
// instance the frontend builds for it.
//
// A RomAssetRecord: byte size at 0 (at least 512, its action entries
// included), offset of the root RomSceneNode at 4 (0 = no tree; becomes its
// address), id at 8, light count at 56 (at most 27), action entry count n at
// 60, n 512-byte action entries from 512 (key at 28, keyframe count at 36,
// and at 40 a word that, when non-zero, asks for 2 to 9 keyframes).
// A RomSceneNode: child count at 16 (at most 6), six child offsets at 20..40
// (become addresses), sprite pointer at 44, sprite-owner count at 48, sprite
// path at 52. Trees are at most 64 levels deep.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

inline constexpr uint32_t kRomAssetRows = 256;
inline constexpr uint32_t kRomAssetTableBytes = kRomAssetRows * 8;
inline constexpr uint32_t kRomAssetConverterVersion = 0x10005;
inline constexpr uint32_t kRomSceneNodeBytes = 52;
inline constexpr uint32_t kRomActionEntryBytes = 512;
inline constexpr uint32_t kRomMaxLights = 27;
inline constexpr uint32_t kRomMaxKeyframes = 9;
inline constexpr uint32_t kRomTreeDepth = 64;

// One row: the record's address (0 = free) and the frontend's scene instance.
struct RomAssetRow {
    uint32_t record;
    uint32_t instance;
};
static_assert(sizeof(RomAssetRow) == 8);

// The 256 rows: the 2048-byte arena block the start-up takes for them
// (CoreBlocks.romRecords), adopted and cleared on first use; null before.
extern RomAssetRow* RomAssetTable;
// Takes a block of the table's own from the arena, zeroed (for callers
// without the start-up): 0 or the arena's error.
uint32_t RomAssetTable_Allocate();

// Checks the ROM file of `size` bytes and registers its records: 0, or 59
// (logged, "engine\zentrale.rom" noted) for anything that does not fit, or
// a sprite's load error. A record whose tree fails is taken out of its row
// again; rows filled before stay until RomAsset_ReleaseAll. The buffer stays
// the caller's.
uint32_t RomAsset_PrepareRecords(void* asset, uint32_t size);
// Registers one record lying at `record` inside the asset: 0 or an error.
uint32_t RomAssetRecord_RegisterAndRelocate(RomAssetRecord* record, void* asset, uint32_t size);
// Walks a relocated root's tree depth first, loading the nodes' sprites and
// relocating their children: 0 or an error.
uint32_t RomAssetNode_RegisterTree(RomSceneNode* root, void* asset, uint32_t size);

// Frees the sprite files of every registered record's tree and of records
// rejected half-way, and clears every row.
void RomAsset_ReleaseAll();
// Frees the sprite files of a tree's nodes whose owner count is not 0 (a
// node with more than 6 children, or 64 levels down, counts as a leaf).
void RomAssetRecord_ReleaseSprites(RomSceneNode* root);

RomAssetRecord* RomAsset_FindRecord(uint32_t id);
RomAssetRecord* RomAsset_FindRecordOfInstance(int64_t instance);
bool RomAsset_FindInstanceOfRecord(uint32_t id, uint32_t* instance);
RomActionEntry* RomAssetRecord_FindAction(uint32_t key, const RomAssetRecord* record);
int32_t RomAssetRecord_FindActionIndex(uint32_t key, const RomAssetRecord* record);
