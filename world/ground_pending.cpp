// Temporary forms of the runtime tests the ground units call, until the
// common runtime code lands on this branch.
#include "world/ground_pending.h"

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {
// The word is signed 32-bit and is widened here, so the radius sums in both tests are formed in 64
// bits.
int64_t RadiusOf(const ModelRuntime* runtime) {
    return static_cast<int32_t>(AssetBytes_Get32(ModelRuntime_Definition(runtime), 220));
}
// Compares squares, so no root is needed, and the edge counts as inside: reach 500 with dx 300 and
// dy 400 gives 250000 on both sides and returns true.
bool Within(int64_t reach, int64_t dx, int64_t dy) { return dx * dx + dy * dy <= reach * reach; }
}  // namespace

bool Army_InReach(int32_t range, int32_t y, int32_t x, const ModelRuntime* runtime) {
    const int64_t radius = RadiusOf(runtime);
    if (range == 0 || radius == 0) return false;
    const WorldObject* root = Ptr32_ToPointer<WorldObject>(runtime->root);
    return Within(range + radius, int64_t{root->matrix.m[9]} - x, int64_t{root->matrix.m[10]} - y);
}

// Tests the proposed point (x, y), not the unit's present place, and returns the first overlap in
// list order, which need not be the nearest. A unit without a radius is never blocked.
ModelRuntime* ModelCollision_FindBlocker(int32_t y, int32_t x, ModelRuntime* runtime, WorldContext* world) {
    const WorldObject* own = Ptr32_ToPointer<WorldObject>(runtime->root);
    const int64_t radius = RadiusOf(runtime);
    if (radius == 0) return nullptr;
    for (WorldObject* o = Ptr32_ToPointer<WorldObject>(world->objects); o != nullptr;
         o = Ptr32_ToPointer<WorldObject>(o->next)) {
        if (o == own || o->kind != kObjectModelNode) continue;
        ModelRuntime* other = Ptr32_ToPointer<ModelRuntime>(o->owner);
        // Only a model's root node stands for it; its other nodes would report the same model
        // again.
        if (other == nullptr || other->root != Ptr32_FromPointer(o)) continue;
        // A partner link in either direction exempts the pair.
        if (Ptr32_FromPointer(other) == runtime->partner || other->partner == Ptr32_FromPointer(runtime)) continue;
        if ((o->bandX & own->bandX) == 0 || (o->bandY & own->bandY) == 0) continue;
        const int64_t r = RadiusOf(other);
        if (r == 0) continue;
        if (Within(radius + r, int64_t{o->matrix.m[9]} - x, int64_t{o->matrix.m[10]} - y)) return other;
    }
    return nullptr;
}

void RuntimeClass_HandleCollision(ModelRuntime*, int32_t y, int32_t x, ModelRuntime* other) {
    // Only a model whose runtime class word is 0 is affected; its roll then points away from (x,
    // y).
    if (AssetBytes_Get32(ModelRuntime_Definition(other), 76) != 0) return;
    WorldObject* root = Ptr32_ToPointer<WorldObject>(other->root);
    root->roll = FixedMath_Atan2(root->matrix.m[10] - y, root->matrix.m[9] - x) & 0xFFFF;
    ModelRuntime_ApplyDamage(0x100000, other);
}

void ModelRuntime_EmitDamageSmoke(WorldContext*, ModelRuntime*) {}
