// Stand-in of the model ray (see the header).
#include "world/standins_runtime.h"

#include <limits>

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "render/packets.h"
#include "world/model_runtime.h"
#include "world/runtime_common.h"
#include "world/world_object.h"

static int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

bool (*WorldRayHitHook)(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, const WorldObject*, int32_t*,
                        WorldObject**);

namespace {

int64_t SquareRoot(__int128 value) {
    if (value <= 0) return 0;
    const uint64_t v = value > static_cast<__int128>(std::numeric_limits<int64_t>::max())
                           ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                           : static_cast<uint64_t>(value);
    uint64_t root = FixedMath_Sqrt64(static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
    while (root > 0 && static_cast<__int128>(root) * root > value) --root;
    while (static_cast<__int128>(root + 1) * (root + 1) <= value) ++root;
    return static_cast<int64_t>(root);
}

// Where the segment from `start` along `vector` (of `length`) enters the
// sphere, in world units from the start; -1 when it misses.
int64_t SphereEntry(const int64_t start[3], const FixedVector& vector, int64_t length, const WorldObject* object) {
    if (length <= 0 || object->radius <= 0) return -1;
    const int64_t c[3] = {object->matrix.m[9] - start[0], object->matrix.m[10] - start[1],
                          object->matrix.m[11] - start[2]};
    const __int128 along = static_cast<__int128>(c[0]) * vector.x + static_cast<__int128>(c[1]) * vector.y +
                           static_cast<__int128>(c[2]) * vector.z;
    const int64_t p = static_cast<int64_t>(along / length);
    const __int128 centre2 =
        static_cast<__int128>(c[0]) * c[0] + static_cast<__int128>(c[1]) * c[1] + static_cast<__int128>(c[2]) * c[2];
    const __int128 r2 = static_cast<__int128>(object->radius) * object->radius;
    const __int128 off2 = centre2 - static_cast<__int128>(p) * p;
    if (off2 > r2) return -1;
    const int64_t half = SquareRoot(r2 - off2);
    if (p + half < 0 || p - half > length) return -1;
    return p - half < 0 ? 0 : p - half;
}

}  // namespace

bool World_RayHit(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                  uint32_t kind, const WorldObject* excluded, WorldContext* world, int32_t* distance,
                  WorldObject** node) {
    *distance = 0x7FFFFFFF;
    *node = nullptr;
    if (WorldRayHitHook != nullptr) return WorldRayHitHook(elevation, heading, length, z, y, x, excluded, distance, node);
    if (world == nullptr) return false;
    FixedVector vector;
    FixedMath_VectorFromAngles(&vector, elevation, heading, length);
    const int64_t start[3] = {x, y, z};
    const uint32_t xMask = WorldSpanMask_Build(length, x);
    const uint32_t yMask = WorldSpanMask_Build(length, y);
    int64_t best = -1;
    for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
         object = Ptr32_ToPointer<WorldObject>(object->next)) {
        if (object->kind != kind || object == excluded || (object->flags & kObjectNoRayHits) != 0) continue;
        if (!WorldSpanMask_Overlap(object->bandX, object->bandY, xMask, yMask)) continue;
        const int64_t entry = SphereEntry(start, vector, length, object);
        if (entry < 0 || (best >= 0 && entry > best)) continue;
        best = entry;
        *node = object;
    }
    if (best < 0) return false;
    *distance = static_cast<int32_t>(best);
    return true;
}
