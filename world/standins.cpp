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
