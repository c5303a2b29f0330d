// The record kinds of the asset definition tables. They keep the game data's
// own layout inside the loaded buffers and are reached only through pointers;
// their fields are read and written at the offsets given beside each kind
// (see asset_common.h for the accessors).
#pragma once

#include <cstdint>

struct ArmyAssetRecord;      // unit design, file magic "arm"
struct ArmyTreeNode;         // node of a design's model tree
struct ModelDefinition;      // file magic "mdl"
struct ModelDefinitionNode;  // node of a model's sprite tree
struct EffectDefinition;     // 192 bytes, file magic "eff"
struct ShotDefinition;       // 736 bytes, file magic "sht"
struct SpriteAsset;          // a whole "spr" file
struct RomAssetRecord;       // a record of the ROM scene file
struct RomSceneNode;         // node of a ROM record's sprite tree
struct RomActionEntry;       // 512-byte action entry of a ROM record

// Engine error numbers of the asset tables.
enum AssetError : uint32_t {
    kErrorSpriteRejected = 54,
    kErrorRomRejected = 59,
    kErrorModelRejected = 61,
    kErrorModelMissing = 62,
    kErrorModelTableFull = 63,
    kErrorArmyRejected = 64,
    kErrorArmyMissing = 65,
    kErrorArmyTableFull = 66,
    kErrorShotRejected = 67,
    kErrorShotMissing = 68,
    kErrorShotTableFull = 69,
    kErrorShotSlotId = 70,
    kErrorEffectRejected = 71,
    kErrorEffectMissing = 72,
    kErrorEffectTableFull = 73,
    kErrorModelDuplicate = 75,
    kErrorArmyDuplicate = 76,
    kErrorShotDuplicate = 77,
    kErrorEffectDuplicate = 78,
};
