// Stand-ins of later parts of the world: the savegame links of factories and
// aircraft, the model hit test.
#include "world/standins.h"

#include "core/standin_calls.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"

// The savegame links not built yet: each does nothing.

void FactoryClass_SaveLinks(ModelRuntime*, uint32_t) {}
void AircraftClass_SaveLinks(ModelRuntime*, uint32_t) {}
void FactoryClass_LoadLinks(ModelRuntime*, ModelDefinition*) {}
void AircraftClass_LoadLinks(ModelRuntime*, ModelDefinition*) {}


bool (*ModelHitTestHook)(int32_t, int32_t, const WorldObject*, const void*, int32_t*);
bool ModelNode_HitTestPointer(int32_t y, int32_t x, const WorldObject* object, const void* view, int32_t* depth) {
    return ModelHitTestHook != nullptr && ModelHitTestHook(y, x, object, view, depth);
}
