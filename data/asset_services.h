// What the asset tables ask of later subsystems: the effect and shot
// lookups of the world, the technology rules and the loaded terrain texture
// sets. The owners install their functions at start-up (app/wiring); an
// empty slot answers as said beside it, so the tables work on their own.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

struct AssetServiceSlotTable {
    // The effect definition with this id, or null with the id noted. Empty:
    // the effect table is searched directly.
    EffectDefinition* (*EffectDefinition_FindOrReport)(uint32_t id);
    // The shot definition with this id, or null with the id noted. Empty: the
    // shot table is searched directly.
    ShotDefinition* (*ShotDefinition_FindOrReport)(uint32_t id);
    // True when the faction cannot build the design. Empty: false.
    bool (*TechTree_LacksForArmyAsset)(uint32_t faction, ArmyAssetRecord* design);
    // The model the faction builds for a tree node, or null with the id
    // noted. Empty: the model named at the node's offset 32.
    ModelDefinition* (*FactionModel_Find)(uint32_t faction, ArmyTreeNode* node);
    // The 26 soil texture sets of the level (0 = not loaded). Empty: none.
    void* const* (*TerrainTextureSets)();
};
extern AssetServiceSlotTable AssetServiceSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_ASSET_SERVICE_SLOTS(SLOT, KEPT)                                                                       \
    SLOT(EffectDefinition_FindOrReport) SLOT(ShotDefinition_FindOrReport) SLOT(TechTree_LacksForArmyAsset)            \
    SLOT(FactionModel_Find) SLOT(TerrainTextureSets)
