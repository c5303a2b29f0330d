// Unit designs (files of magic "arm"): records with their byte size at 0,
// registered in the 768 slots of ArmyAssetTable. The offsets this table
// reads and writes: 8 id; 12 offset of the root ArmyTreeNode (0 = no tree),
// becomes its address; 20 flags (bit 0 available, bits 8-9 kind 0..3);
// 24, 28, 32 preview image handles filled at run time (28: menu preview);
// 36, 40, 44 totals of the tree's model values at 384, 388 and 392; 48
// sixteen successor design ids.
// An ArmyTreeNode: child count at 8 (at most 5), five child offsets at 12..28
// (become addresses), model definition id at 32, followed by seven more
// model variant ids up to 60 (0 = none): a node's 64 bytes must lie inside
// the file. Trees are at most 64 levels deep.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

inline constexpr uint32_t kArmyAssetSlots = 768;
inline constexpr uint32_t kArmyAssetMinRemaining = 128;
inline constexpr uint32_t kArmyAssetMinBytes = 16;
inline constexpr uint32_t kArmyTreeNodeBytes = 36;      // the part a node owns (relocated, counted)
inline constexpr uint32_t kArmyTreeNodeReadBytes = 64;  // the part read (the eight variant ids)
inline constexpr uint32_t kArmyAssetConverterVersion = 0x20008;

extern ArmyAssetRecord* ArmyAssetTable[kArmyAssetSlots];

// Checks a design file of `size` bytes and registers its records in order:
// 0, or the first failure: 64 (the file, a record or its tree rejected;
// logged, "*.arm" noted), 76 (id already registered), 66 (table full), or 62
// when a tree node names an unknown model (the tree is still relocated whole
// and the design stays registered). A design whose tree is rejected is taken
// out of the table again. The buffer belongs to the table from the call on;
// ArmyAsset_ReleaseAll frees it.
uint32_t ArmyAsset_PrepareRecords(void* asset, uint32_t size);

ArmyAssetRecord* ArmyAsset_Find(uint32_t id);
// 0 with the record, or 65 with the id noted.
uint32_t ArmyAsset_FindOrReport(uint32_t id, ArmyAssetRecord** record);
// True when the id is unknown or the design's flag bit 0 is clear.
bool ArmyAsset_IsUnavailable(uint32_t id);
// True when one of the 16 successor ids of `design` (offset 48) names a
// design that is available, whose technology the faction has, that has a
// menu preview (28) and whose flags share a bit with `kindMask`. Unknown ids
// are noted and skipped.
bool ArmyAsset_AnyAvailableInList(uint32_t faction, uint32_t kindMask, const ArmyAssetRecord* design);
// False when a design with the id has flag bit 9 clear (kinds 0 and 1).
bool ArmyAsset_IdUnusedByKinds01(uint32_t id);
// False when a design with the id has flag bit 9 set (kinds 2 and 3).
bool ArmyAsset_IdUnusedByKinds23(uint32_t id);
// False when a design with the id has kind 1.
bool ArmyAsset_IdUnusedByKind1(uint32_t id);
// False when a design with the id has kind 3.
bool ArmyAsset_IdUnusedByKind3(uint32_t id);
// The maximum health (96) of the models the faction builds for every node
// of the design's tree.
uint32_t ArmyAsset_SumModelTreeStatA(uint32_t faction, const ArmyAssetRecord* design);
// The energy use (396) of the root's model, plus, where that model's byte 104
// has bit 7 set, the same sum for each child, recursively.
uint32_t ArmyAsset_SumModelTreeStatB(uint32_t faction, const ArmyAssetRecord* design);

// Empties the table and frees the design files.
void ArmyAsset_ReleaseAll();
