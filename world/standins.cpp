// Stand-ins of the world's services that the asset tables call (see
// world/standins.h). The lookups search the tables of the asset code.
#include "world/standins.h"

#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/effect_asset.h"
#include "data/model_asset.h"
#include "data/shot_asset.h"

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
