// Stand-ins of the world's command handlers (each records its call), and of
// the services the asset tables call (the lookups search the asset tables).
#include "world/standins.h"

#include "core/standin_calls.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/effect_asset.h"
#include "data/model_asset.h"
#include "data/shot_asset.h"

void* PlayerSelectionBlockTable[256];

QORVANE_WORLD_HANDLERS(QORVANE_COMMAND_STANDIN)

EffectDefinition* EffectDefinition_FindOrReport(uint32_t id) {
    EffectDefinition* record = EffectAsset_Find(id);
    if (record == nullptr) AssetTables_NoteNumber(id);
    return record;
}

ShotDefinition* ShotDefinition_FindOrReport(uint32_t id) {
    ShotDefinition* record = ShotAsset_Find(id);
    if (record == nullptr) AssetTables_NoteNumber(id);
    return record;
}

bool TechTree_LacksForArmyAsset(uint32_t, ArmyAssetRecord*) { return false; }

ModelDefinition* FactionModel_Find(uint32_t, ArmyTreeNode* node) {
    return ModelAsset_FindOrReport(AssetBytes_Get32(node, 32));
}

// Stand-ins of the army pool: creating and destroying an army record the
// call (creation makes nothing); the visibility update does nothing.
#include "world/army.h"

Army* Army_Create(uint32_t flags, uint32_t angle, int32_t y, int32_t x, uint32_t faction, uint32_t assetId,
                  WorldContext* world, uint32_t* error) {
    StandInService_Record("Army_Create", {flags, angle, y, x, faction, assetId,
                                          static_cast<int64_t>(reinterpret_cast<uintptr_t>(world))});
    *error = 0;
    return nullptr;
}

void Army_Destroy(WorldContext* world, Army* army) {
    StandInService_Record("Army_Destroy", {static_cast<int64_t>(reinterpret_cast<uintptr_t>(world)),
                                           static_cast<int64_t>(reinterpret_cast<uintptr_t>(army))});
}

void Army_UpdateVisibility(WorldContext*, Army*) {}
