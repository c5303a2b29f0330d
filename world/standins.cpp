// Stand-ins of the services the asset tables call (the lookups search the
// asset tables).
#include "world/standins.h"

#include <cstring>

#include "core/standin_calls.h"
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


#include "core/ptr32.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"

// Stand-ins of the class hooks of later parts of the world: the class ticks,
// the savegame links of factories and aircraft, and the hooks of shots and
// effects. Each does nothing.
#include "world/hook_tables.h"
#include "world/model_runtime.h"

#define QORVANE_EMPTY_TICK_HOOKS(X)                                                                                \
    X(ModelClass_TickEmitters) X(WalkerClass_Tick) X(ResearchBuildingClass_Tick) X(TurretClass_Tick)               \
    X(TwinTurretClass_Tick) X(LauncherClass_Tick) X(AnimatedBuildingClass_Tick) X(RuntimeClass11_Tick)             \
    X(SinkingClass_Tick) X(FactoryClass_Tick) X(ExtractorClass_Tick) X(StoreClass_Tick) X(InterceptorClass_Tick)   \
    X(Aircraft_Tick) X(AircraftPad_Tick) X(GateClass_Tick)
#define QORVANE_DEFINE_EMPTY_TICK_HOOK(Name) \
    void Name(WorldContext*, ModelRuntime*) {}
QORVANE_EMPTY_TICK_HOOKS(QORVANE_DEFINE_EMPTY_TICK_HOOK)

void FactoryClass_SaveLinks(ModelRuntime*, uint32_t) {}
void AircraftClass_SaveLinks(ModelRuntime*, uint32_t) {}
void FactoryClass_LoadLinks(ModelRuntime*, ModelDefinition*) {}
void AircraftClass_LoadLinks(ModelRuntime*, ModelDefinition*) {}

#define QORVANE_SHOT_EFFECT_HOOKS(X)                                                                              \
    X(Shot_Tick) X(Effect_Tick) X(Shot_UpdateLight) X(Effect_UpdateLight) X(Shot_RevealNone) X(Effect_RevealNone) \
    X(Shot_PlaySound) X(Effect_FrameNone)
#define QORVANE_DEFINE_OBJECT_HOOK(Name) \
    void Name(WorldContext*, WorldObject*) {}
QORVANE_SHOT_EFFECT_HOOKS(QORVANE_DEFINE_OBJECT_HOOK)

int32_t ShotBallistics_Range(const ShotDefinition*) { return 0; }

bool (*ModelHitTestHook)(int32_t, int32_t, const WorldObject*, const void*, int32_t*);
bool ModelNode_HitTestPointer(int32_t y, int32_t x, const WorldObject* object, const void* view, int32_t* depth) {
    return ModelHitTestHook != nullptr && ModelHitTestHook(y, x, object, view, depth);
}

// Stand-ins of the army textures and previews, which the armies call.
uint32_t ArmyTexture_ApplyEmblem(uint32_t, void*) { return 0; }

uint32_t ArmyAsset_RenderPreview(uint32_t width, uint32_t height, uint32_t faction, uint32_t assetId) {
    StandInService_Record("ArmyAsset_RenderPreview", {width, height, faction, assetId});
    return 0;
}
