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

ModelDefinition* FactionModel_Find(uint32_t faction, ArmyTreeNode* node) {
    return ModelAsset_FindOrReport(FactionModel_Choose(faction, node));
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

// Stand-ins of the class hooks of later parts of the world: the class ticks,
// the placement and build checks, settling, the savegame links of factories
// and aircraft, three Destroy hooks, the locomotion callbacks, and the hooks
// of shots and effects. Each does nothing (the build check that always
// allows answers true, the locomotion callbacks answer true as without a
// field grid); settling a building records its call, which also keeps its
// address apart from the empty settle of other classes.
#include "world/hook_tables.h"
#include "world/model_runtime.h"

#define QORVANE_EMPTY_TICK_HOOKS(X)                                                                                \
    X(ModelClass_TickEmitters) X(GroundUnitClass_Tick) X(TrackedUnitClass_Tick) X(WalkerClass_Tick)                \
    X(ResearchBuildingClass_Tick) X(TurretClass_Tick) X(TwinTurretClass_Tick) X(LauncherClass_Tick)                \
    X(AnimatedBuildingClass_Tick) X(RuntimeClass11_Tick) X(SinkingClass_Tick) X(FactoryClass_Tick)                 \
    X(ExtractorClass_Tick) X(StoreClass_Tick) X(RuntimeClass17_Tick) X(RuntimeClass18_Tick) X(RuntimeClass19_Tick) \
    X(InterceptorClass_Tick) X(Aircraft_Tick) X(AircraftPad_Tick) X(GateClass_Tick) X(ModelClass_SettleNone)
#define QORVANE_DEFINE_EMPTY_TICK_HOOK(Name) \
    void Name(WorldContext*, ModelRuntime*) {}
QORVANE_EMPTY_TICK_HOOKS(QORVANE_DEFINE_EMPTY_TICK_HOOK)

void ModelClass_SettleBuilding(WorldContext* world, ModelRuntime* runtime) {
    StandInService_Record("ModelClass_SettleBuilding", {static_cast<int64_t>(reinterpret_cast<uintptr_t>(world)),
                                                        static_cast<int64_t>(reinterpret_cast<uintptr_t>(runtime))});
}

#define QORVANE_EMPTY_PLACEMENT_HOOKS(X) \
    X(PlacementCheck_Ground) X(PlacementCheck_Building) X(PlacementCheck_Factory) X(PlacementCheck_Extractor)
#define QORVANE_DEFINE_EMPTY_PLACEMENT_HOOK(Name) \
    bool Name(WorldContext*, ModelRuntime*) { return false; }
QORVANE_EMPTY_PLACEMENT_HOOKS(QORVANE_DEFINE_EMPTY_PLACEMENT_HOOK)

#define QORVANE_EMPTY_BUILD_CHECK_HOOKS(X) \
    X(BuildCheck_Ground) X(BuildCheck_Building) X(BuildCheck_Factory) X(BuildCheck_Extractor)
#define QORVANE_DEFINE_EMPTY_BUILD_CHECK_HOOK(Name)                                                                  \
    bool Name(uint32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, ModelDefinition*, uint32_t, WorldContext*,    \
              int32_t*) {                                                                                          \
        return false;                                                                                              \
    }
QORVANE_EMPTY_BUILD_CHECK_HOOKS(QORVANE_DEFINE_EMPTY_BUILD_CHECK_HOOK)
bool PlacementCheck_Always(uint32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, ModelDefinition*, uint32_t,
                           WorldContext*, int32_t*) {
    return true;
}

void FactoryClass_SaveLinks(ModelRuntime*, uint32_t) {}
void AircraftClass_SaveLinks(ModelRuntime*, uint32_t) {}
void FactoryClass_LoadLinks(ModelRuntime*, ModelDefinition*) {}
void AircraftClass_LoadLinks(ModelRuntime*, ModelDefinition*) {}
void ExtractorClass_Destroy(ModelDefinition*, ModelRuntime*) {}
void StoreClass_Destroy(ModelDefinition*, ModelRuntime*) {}
void AircraftClass_Destroy(ModelDefinition*, ModelRuntime*) {}

#define QORVANE_DEFINE_LOCOMOTION_HOOK(Name) \
    bool Name(int32_t, int32_t, int32_t, WorldObject*, WorldContext*) { return true; }
QORVANE_LOCOMOTION_HOOKS(QORVANE_DEFINE_LOCOMOTION_HOOK)

#define QORVANE_SHOT_EFFECT_HOOKS(X)                                                                              \
    X(Shot_Tick) X(Effect_Tick) X(Shot_UpdateLight) X(Effect_UpdateLight) X(Shot_RevealNone) X(Effect_RevealNone) \
    X(Shot_PlaySound) X(Effect_FrameNone)
#define QORVANE_DEFINE_OBJECT_HOOK(Name) \
    void Name(WorldContext*, WorldObject*) {}
QORVANE_SHOT_EFFECT_HOOKS(QORVANE_DEFINE_OBJECT_HOOK)

// The common runtime tick: only each runtime's class tick, parent first.
void ModelRuntime_TickTree(WorldContext* world, ModelRuntime* runtime) {
    CodeWord_Call<RuntimeTickHook>(ModelClass_SlotWord(kSlotTick, runtime), world, runtime);
    const uint32_t count = runtime->attachmentCount < 6 ? runtime->attachmentCount : 6;
    for (uint32_t i = 0; i < count; ++i) {
        if (ModelRuntime* child = Ptr32_ToPointer<ModelRuntime>(runtime->attachments[i].child); child != nullptr) {
            ModelRuntime_TickTree(world, child);
        }
    }
}

int32_t ShotBallistics_Range(const ShotDefinition*) { return 0; }

uint32_t FactionModel_Choose(uint32_t, const ArmyTreeNode* node) { return AssetBytes_Get32(node, 32); }

bool TechTree_LacksModelTech(const uint32_t* technologies, uint32_t modelId) {
    const ModelDefinition* model = ModelAsset_Find(modelId);
    if (model == nullptr) return true;
    const uint32_t bit = AssetBytes_Get32(model, 448);
    if (bit >= 256) return true;
    return ((technologies[bit >> 5] >> (bit & 31)) & 1) == 0;
}

bool (*ModelHitTestHook)(int32_t, int32_t, const WorldObject*, const void*, int32_t*);
bool ModelNode_HitTestPointer(int32_t y, int32_t x, const WorldObject* object, const void* view, int32_t* depth) {
    return ModelHitTestHook != nullptr && ModelHitTestHook(y, x, object, view, depth);
}
