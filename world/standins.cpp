// Stand-ins of later parts of the world: the class ticks of buildings and
// aircraft, the army textures and previews.
#include "world/standins.h"

#include "core/standin_calls.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"

// The class ticks not built yet: each does nothing.

#define QORVANE_EMPTY_TICK_HOOKS(X)                                                                                \
    X(ResearchBuildingClass_Tick) X(LauncherClass_Tick) X(AnimatedBuildingClass_Tick) X(RuntimeClass11_Tick)       \
    X(SinkingClass_Tick) X(FactoryClass_Tick) X(ExtractorClass_Tick) X(StoreClass_Tick) X(Aircraft_Tick)           \
    X(AircraftPad_Tick) X(GateClass_Tick)
#define QORVANE_DEFINE_EMPTY_TICK_HOOK(Name) \
    void Name(WorldContext*, ModelRuntime*) {}
QORVANE_EMPTY_TICK_HOOKS(QORVANE_DEFINE_EMPTY_TICK_HOOK)

// Stand-ins of the army textures and previews, which the armies call.
uint32_t ArmyTexture_ApplyEmblem(uint32_t, void*) { return 0; }

uint32_t ArmyAsset_RenderPreview(uint32_t width, uint32_t height, uint32_t faction, uint32_t assetId) {
    StandInService_Record("ArmyAsset_RenderPreview", {width, height, faction, assetId});
    return 0;
}
