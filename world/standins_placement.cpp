// Stand-ins of the model tests the placement checks call (see the header).
#include "world/standins_placement.h"

#include <algorithm>

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "render/packets.h"
#include "world/army.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/placement.h"
#include "world/world_object.h"

namespace {

// Reads the owner field as a runtime without checking it, so pass only nodes from NextModel, which
// have the model kind and a nonzero owner.
ModelRuntime* RuntimeOf(const WorldObject* o) { return Ptr32_ToPointer<ModelRuntime>(o->owner); }
// Sign-extends the 32-bit definition field to 64 bits, so that adding two radii cannot overflow.
int64_t Word(const ModelRuntime* r, uint32_t offset) {
    return static_cast<int32_t>(AssetBytes_Get32(ModelRuntime_Definition(r), offset));
}
uint32_t ClassOf(const ModelRuntime* r) { return static_cast<uint32_t>(Word(r, 76)); }

// Compares squared distances, so no root is needed, and touching counts as within: reach 5 with
// offsets 3 and 4 gives 25 <= 25, true. A negative reach must be turned away first, because
// squaring would make -5 act like 5. The squares need 128 bits, since coordinate differences can
// approach 2^32.
bool Within(int64_t reach, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    if (reach < 0) return false;
    const __int128 dx = x1 - x2, dy = y1 - y2;
    return dx * dx + dy * dy <= static_cast<__int128>(reach) * reach;
}

// Null starts at the head of the world's list; otherwise the search resumes after the given node,
// which must still be linked.
const WorldObject* NextModel(const WorldContext* world, const WorldObject* object) {
    for (const WorldObject* o = Ptr32_ToPointer<const WorldObject>(object == nullptr ? world->objects : object->next);
         o != nullptr; o = Ptr32_ToPointer<const WorldObject>(o->next)) {
        if (o->kind == kObjectModelNode && o->owner != 0) return o;
    }
    return nullptr;
}

// A link from either side is enough. The zero checks keep an unset partner from ever matching.
bool Partnered(const ModelRuntime* a, const ModelRuntime* b) {
    return (a->partner != 0 && a->partner == Ptr32_FromPointer(b)) ||
           (b->partner != 0 && b->partner == Ptr32_FromPointer(a));
}

bool Obstacle(const WorldObject* o, int64_t radius, int32_t y, int32_t x, uint32_t flags) {
    ModelRuntime* other = RuntimeOf(o);
    const uint32_t c = ClassOf(other);
    if (c == 0 || c == 12) return false;
    // The range check comes first so that an unknown class never indexes past the table; with this
    // flag such a class is no obstacle.
    if ((flags & 0x4) != 0 && (c >= kRuntimeClassCount || ArmyClassValueTable[c] != 144)) return false;
    // The radius can be one above the 32-bit range when it comes from ModelOverlap_TestExcept,
    // hence the clamp. A class 13 model whose exit does not block still goes through the circle
    // test below.
    if (c == 13 && Factory_ExitBlocks(static_cast<int32_t>(std::clamp<int64_t>(radius, INT32_MIN, INT32_MAX)), y, x,
                                      other)) {
        return true;
    }
    const int64_t r = Word(other, 220);
    return r != 0 && Within(radius + r, x, y, o->matrix.m[9], o->matrix.m[10]);
}

}  // namespace

// The outputs are written only on success, so a caller must not read them after false.
bool Factory_ExitPoint(const ModelRuntime* factory, int32_t* x, int32_t* y, int32_t* z) {
    const WorldObject* root = Ptr32_ToPointer<const WorldObject>(factory->root);
    const void* mesh = root == nullptr ? nullptr : Ptr32_ToPointer<const void>(root->mesh);
    const uint8_t* entry = nullptr;
    if (mesh == nullptr || !ModelDefinition_FindKeyedEntry(1, 5, mesh, &entry)) return false;
    FixedVector point;
    ModelNode_LocalToWorld(&point, entry, root);
    *x = point.x;
    *y = point.y;
    *z = point.z;
    return true;
}

bool ModelOccupancy_CircleOverlaps(int32_t y, int32_t x, const ModelDefinition* definition, WorldContext* world) {
    const int64_t radius = static_cast<int32_t>(AssetBytes_Get32(definition, 220));
    if (radius == 0) return false;
    const uint32_t xMask = WorldSpanMask_Build(static_cast<int32_t>(radius), x);
    const uint32_t yMask = WorldSpanMask_Build(static_cast<int32_t>(radius), y);
    for (const WorldObject* o = NextModel(world, nullptr); o != nullptr; o = NextModel(world, o)) {
        // The band masks drop distant models before the exact circle test.
        if (!WorldSpanMask_Overlap(o->bandX, o->bandY, xMask, yMask)) continue;
        const int64_t other = Word(RuntimeOf(o), 220);
        if (other != 0 && Within(radius + other, x, y, o->matrix.m[9], o->matrix.m[10])) return true;
    }
    return false;
}

// Returns the first blocker in list order, not the nearest. The runtime's own node and its partner
// never block it, and a zero radius on either side means no collision.
ModelRuntime* ModelCollision_FindBlocker(int32_t y, int32_t x, ModelRuntime* runtime, WorldContext* world) {
    const WorldObject* self = Ptr32_ToPointer<const WorldObject>(runtime->root);
    const int64_t radius = Word(runtime, 220);
    if (self == nullptr || radius == 0) return nullptr;
    for (const WorldObject* o = NextModel(world, nullptr); o != nullptr; o = NextModel(world, o)) {
        if (o == self || !WorldSpanMask_Overlap(o->bandX, o->bandY, self->bandX, self->bandY)) continue;
        ModelRuntime* other = RuntimeOf(o);
        if (other == runtime || Partnered(runtime, other)) continue;
        const int64_t r = Word(other, 220);
        if (r != 0 && Within(radius + r, x, y, o->matrix.m[9], o->matrix.m[10])) return other;
    }
    return nullptr;
}

bool ModelOverlap_Test(uint32_t flags, int32_t radius, int32_t y, int32_t x, WorldContext* world) {
    const uint32_t xMask = WorldSpanMask_Build(radius, x);
    const uint32_t yMask = WorldSpanMask_Build(radius, y);
    for (const WorldObject* o = NextModel(world, nullptr); o != nullptr; o = NextModel(world, o)) {
        const bool factory = ClassOf(RuntimeOf(o)) == 13;
        // Class 13 skips the band filter, so that Obstacle still asks about its exit when the
        // bands do not overlap.
        if (!factory && !WorldSpanMask_Overlap(o->bandX, o->bandY, xMask, yMask)) continue;
        if (Obstacle(o, radius, y, x, flags)) return true;
    }
    return false;
}

bool ModelOverlap_TestExcept(const WorldObject* excludedNode, int32_t y, int32_t x, ModelRuntime* runtime,
                             int32_t radius, WorldContext* world) {
    if (runtime != nullptr) return false;  // only the form without a runtime is asked for here
    for (const WorldObject* o = NextModel(world, nullptr); o != nullptr; o = NextModel(world, o)) {
        // The extra unit demands a gap: radius 10 against 20 still blocks at distance 31, where
        // ModelOverlap_Test stops at 30. It is added in 64 bits so the largest radius cannot wrap.
        if (o != excludedNode && Obstacle(o, int64_t{radius} + 1, y, x, 0)) return true;
    }
    return false;
}
