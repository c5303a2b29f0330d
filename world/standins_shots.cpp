// Stand-in of the shot damage (see standins_shots.h).
#include "world/standins_shots.h"

#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "world/model_runtime.h"

// Splits a shot's damage between the runtime hit and its carrier, found through root, parent and
// owner. Where no carrier is found both shares fall on the same runtime, one after the other.
// Health already at 0 or below is left alone, so a negative amount cannot raise it again.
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
    // The remainder, not a second half, so odd amounts lose nothing: 7 splits into 3 and 4.
    TakeHealth(static_cast<int32_t>(int64_t{amount} - half), carrier);
}
