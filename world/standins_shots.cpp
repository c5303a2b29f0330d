// Stand-ins of the effect creation and the shot damage (see standins_shots.h).
#include "world/standins_shots.h"

#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "world/model_runtime.h"

void* Effect_Create(uint32_t ownerKind, uint32_t owner, uint32_t angle20, uint32_t angle16, uint32_t angle12,
                    int32_t z, int32_t y, int32_t x, EffectDefinition* definition, WorldContext*) {
    if (definition == nullptr) return nullptr;
    StandInService_Record("Effect_Create", {ownerKind, owner, angle20, angle16, angle12, z, y, x,
                                            static_cast<int64_t>(Ptr32_FromPointer(definition))});
    return nullptr;
}

static void TakeHealth(int32_t amount, ModelRuntime* runtime) {
    if (runtime->health <= 0) return;
    const int64_t left = int64_t{runtime->health} - amount;
    runtime->health = left < 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
}

void ModelRuntime_ApplyShotDamageSplit(uint32_t, uint32_t, int32_t amount, ModelRuntime* runtime) {
    if (runtime == nullptr) return;
    const int32_t half = amount >> 1;
    TakeHealth(half, runtime);
    ModelRuntime* carrier = runtime;
    if (const WorldObject* root = Ptr32_ToPointer<WorldObject>(runtime->root); root != nullptr) {
        if (const WorldObject* parent = Ptr32_ToPointer<WorldObject>(root->parent); parent != nullptr) {
            if (auto* owner = Ptr32_ToPointer<ModelRuntime>(parent->owner); owner != nullptr) carrier = owner;
        }
    }
    TakeHealth(static_cast<int32_t>(int64_t{amount} - half), carrier);
}
