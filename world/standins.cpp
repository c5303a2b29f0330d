// Stand-ins of later parts of the world: the class ticks of buildings, the
// savegame links of factories and aircraft, the model hit test.
#include "world/standins.h"

#include "core/standin_calls.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"

// The class ticks and savegame links not built yet: each does nothing.

#define QORVANE_EMPTY_TICK_HOOKS(X)                                                                                \
    X(ResearchBuildingClass_Tick) X(LauncherClass_Tick) X(AnimatedBuildingClass_Tick) X(RuntimeClass11_Tick)       \
    X(SinkingClass_Tick) X(FactoryClass_Tick) X(ExtractorClass_Tick) X(StoreClass_Tick) X(GateClass_Tick)
#define QORVANE_DEFINE_EMPTY_TICK_HOOK(Name) \
    void Name(WorldContext*, ModelRuntime*) {}
QORVANE_EMPTY_TICK_HOOKS(QORVANE_DEFINE_EMPTY_TICK_HOOK)

void FactoryClass_SaveLinks(ModelRuntime*, uint32_t) {}
void AircraftClass_SaveLinks(ModelRuntime*, uint32_t) {}
void FactoryClass_LoadLinks(ModelRuntime*, ModelDefinition*) {}
void AircraftClass_LoadLinks(ModelRuntime*, ModelDefinition*) {}


bool (*ModelHitTestHook)(int32_t, int32_t, const WorldObject*, const void*, int32_t*);
bool ModelNode_HitTestPointer(int32_t y, int32_t x, const WorldObject* object, const void* view, int32_t* depth) {
    return ModelHitTestHook != nullptr && ModelHitTestHook(y, x, object, view, depth);
}
