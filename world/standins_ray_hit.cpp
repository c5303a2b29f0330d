// Stand-in of the world's ray test (see standins_ray_hit.h).
#include "world/standins_ray_hit.h"

#include "core/ptr32.h"
#include "render/packets.h"

// Walks the world's object list and keeps the nearest sphere the ray enters. The outputs are set
// to a miss first, so a null world or negative length still leaves them defined. Cheap tests come
// first: the filters, then the band masks, then the span along the ray, and only survivors pay for
// the 128-bit arithmetic and the root.
bool World_RayHit(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                  uint32_t kind, const WorldObject* excluded, WorldContext* world, int32_t* distance,
                  WorldObject** node) {
    *distance = 0x7FFFFFFF;
    *node = nullptr;
    if (world == nullptr || length < 0) return false;
    FixedVector unit;
    FixedMath_UnitVectorFromAngles(&unit, elevation, heading);
    const uint32_t maskX = WorldSpanMask_Build(length, x);
    const uint32_t maskY = WorldSpanMask_Build(length, y);
    int64_t best = 0x7FFFFFFF;
    for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
         object = Ptr32_ToPointer<WorldObject>(object->next)) {
        if (object->kind != kind || object == excluded || (object->flags & kObjectNoRayHits) != 0) continue;
        if (!WorldSpanMask_Overlap(maskX, maskY, object->bandX, object->bandY)) continue;
        const int64_t dx = int64_t{object->matrix.m[9]} - x;
        const int64_t dy = int64_t{object->matrix.m[10]} - y;
        const int64_t dz = int64_t{object->matrix.m[11]} - z;
        const int64_t r = object->radius < 0 ? 0 : object->radius;
        // p: the distance along the ray to the point nearest the centre.
        const int64_t p = (dx * unit.x + dy * unit.y + dz * unit.z) >> 28;
        if (p < -r || p >= r + length) continue;
        // Coordinate differences can need 33 bits, so their squares are summed in 128 bits.
        const __int128 centre2 = static_cast<__int128>(dx) * dx + static_cast<__int128>(dy) * dy +
                                 static_cast<__int128>(dz) * dz;
        // The squared radius less the centre's squared distance from the ray's line; negative
        // means the line misses. With r 5, p 12 and the centre 3 off the line: 25 + 144 - 153 =
        // 16, root 4, entry 8.
        const __int128 inside = static_cast<__int128>(r) * r + static_cast<__int128>(p) * p - centre2;
        if (inside < 0) continue;
        // Enter at p - sqrt(inside); a start inside the sphere is distance 0.
        uint64_t root = 0;
        {
            const auto value = static_cast<unsigned __int128>(inside);
            uint64_t lo = 0, hi = 1ull << 32;
            while (lo < hi) {
                // Rounded up so that lo = mid advances when lo and hi are neighbours; rounded
                // down, the loop would not end.
                const uint64_t mid = lo + (hi - lo + 1) / 2;
                if (static_cast<unsigned __int128>(mid) * mid <= value) lo = mid; else hi = mid - 1;
            }
            root = lo;
        }
        int64_t entry = p - static_cast<int64_t>(root);
        if (entry < 0) entry = 0;
        if (entry > length) continue;
        if (entry <= best) {
            best = entry;
            *node = object;
        }
    }
    if (*node == nullptr) return false;
    *distance = static_cast<int32_t>(best);
    return true;
}
