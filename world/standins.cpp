// Stand-ins of the world's command handlers (each records its call), and of
// the services the asset tables call (the lookups search the asset tables).
#include "world/standins.h"

#include <cstring>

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

// Stand-ins of the army pool until the armies come: creating takes the first
// free record of the level's pool (world/standins_session.h), builds the
// runtime of the faction's model of the design's root node, puts the root
// node at (x, y, surface height), turned by the angle, composes and links
// it; destroying gives both back. Both record their calls.
#include "core/ptr32.h"
#include "terrain/field_grid.h"
#include "world/army.h"
#include "world/model_runtime.h"
#include "world/standins_session.h"

Army* Army_Create(uint32_t flags, uint32_t angle, int32_t y, int32_t x, uint32_t faction, uint32_t assetId,
                  WorldContext* world, uint32_t* error) {
    StandInService_Record("Army_Create", {flags, angle, y, x, faction, assetId,
                                          static_cast<int64_t>(reinterpret_cast<uintptr_t>(world))});
    *error = 0;
    Army* army = nullptr;
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount && army == nullptr; ++slot) {
        if (ArmyPool[slot].node == 0) army = &ArmyPool[slot];
    }
    if (army == nullptr) {
        *error = 20;
        return nullptr;
    }
    ArmyAssetRecord* design = nullptr;
    *error = ArmyAsset_FindOrReport(assetId, &design);
    if (*error != 0) return nullptr;
    uint32_t treeNode = AssetBytes_Get32(design, 12);
    ModelDefinition* model = treeNode == 0 ? nullptr : FactionModel_Find(faction, Ptr32_ToPointer<ArmyTreeNode>(treeNode));
    if (model == nullptr) {
        *error = 62;
        return nullptr;
    }
    std::memset(army, 0, sizeof(Army));
    ModelRuntime* runtime = nullptr;
    *error = ModelRuntime_Create(0, 0, army, AssetBytes_Get32(model, 8), world, &runtime);
    if (*error != 0) return nullptr;
    WorldObject* node = Ptr32_ToPointer<WorldObject>(runtime->root);
    army->runtime = Ptr32_FromPointer(runtime);
    army->node = Ptr32_FromPointer(node);
    army->faction = faction;
    army->asset = assetId;
    army->flags = flags;
    node->matrix.m[9] = x;
    node->matrix.m[10] = y;
    node->matrix.m[11] = World_SurfaceHeightAt(y, x, world);
    node->heading = static_cast<int32_t>(angle & 0xFFFF);
    ModelNode_ComposeSubtree(node);
    if ((node->flags & kObjectLinked) == 0) WorldObject_LinkIntoList(node);
    return army;
}

void Army_Destroy(WorldContext* world, Army* army) {
    StandInService_Record("Army_Destroy", {static_cast<int64_t>(reinterpret_cast<uintptr_t>(world)),
                                           static_cast<int64_t>(reinterpret_cast<uintptr_t>(army))});
    if (army == nullptr || army->node == 0) return;
    ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army->runtime);
    if (runtime != nullptr) ModelRuntime_Destroy(world, runtime);
    std::memset(army, 0, sizeof(Army));
}

void Army_UpdateVisibility(WorldContext*, Army*) {}
