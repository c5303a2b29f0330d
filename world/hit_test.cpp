// Ray hit tests against model node subtrees.
//
// The ray test runs in the simulation (shots, line of fire), so it is integer
// only and its results are part of what every peer must compute alike:
// products of Q4.28 numbers are formed in 64 bits and shifted once. Two
// bounds keep those products from overflowing: a node or face point farther
// than 2^30 from the ray start on an axis is a miss before anything is
// squared or multiplied, and the inside test of a crossing point is done in
// 128 bits.
//
// Meshes are sprite files (relocated and checked when they were loaded):
// detail-level count at 176, the records from 512 (byte size at 0, part
// count at 4, parts from 32); a part has its byte size at 0, vertex count at
// 8, face count at 12, its 64-byte vertices (x, y, z at 0) from 32 and its
// 64-byte faces after them.
#include "world/hit_test.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/index_check.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "terrain/span_mask.h"
#include "world/model_list.h"
#include "world/world_object.h"

bool (*WorldRayHitHook)(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, const WorldObject*, int32_t*,
                        WorldObject**);

namespace {

constexpr int64_t kAxisLimit = int64_t{1} << 30;

uint32_t Get(const void* base, uint32_t offset) { return AssetBytes_Get32(base, offset); }
int32_t GetSigned(const void* base, uint32_t offset) { return static_cast<int32_t>(AssetBytes_Get32(base, offset)); }

bool FarApart(int64_t a, int64_t b) { return a - b > kAxisLimit || b - a > kAxisLimit; }

// A face normal component: a 16-bit value of unit 4096, as Q4.28.
int64_t NormalComponent(const void* face, uint32_t offset) {
    return int64_t{static_cast<int16_t>(Get(face, offset))} * 65536;
}

struct Point {
    int64_t x, y, z;
};
Point VertexOf(const void* face, uint32_t corner) {
    const void* vertex = Ptr32_ToPointer<const void>(Get(face, corner));
    return {GetSigned(vertex, 0), GetSigned(vertex, 4), GetSigned(vertex, 8)};
}

// ((b - a) x (q - a)) . n, exactly.
__int128 EdgeTest(const Point& a, const Point& b, const Point& q, const int64_t n[3]) {
    const __int128 ex = b.x - a.x, ey = b.y - a.y, ez = b.z - a.z;
    const __int128 wx = q.x - a.x, wy = q.y - a.y, wz = q.z - a.z;
    return (ey * wz - ez * wy) * n[0] + (ez * wx - ex * wz) * n[1] + (ex * wy - ey * wx) * n[2];
}

// The detail level the ray test uses: the last, or the one before it when
// the mesh's level choice (+236) is set and there are several. Null when the
// mesh has none.
const uint8_t* RayDetailLevel(const void* mesh) {
    const uint32_t levels = Get(mesh, 176);
    if (levels == 0) return nullptr;
    const uint32_t wanted = Get(mesh, 236) != 0 && levels > 1 ? levels - 2 : levels - 1;
    const uint8_t* record = static_cast<const uint8_t*>(mesh) + 512;
    for (uint32_t i = 0; i < wanted; ++i) record += Get(record, 0);
    return record;
}

// The nearest face of the node's own mesh, the ray in the mesh's frame.
int32_t NearestFace(const void* mesh, const ModelRay& ray) {
    int32_t best = kRayMiss;
    const uint8_t* record = RayDetailLevel(mesh);
    if (record == nullptr) return best;
    const uint32_t parts = Get(record, 4);
    const uint8_t* part = record + 32;
    for (uint32_t p = 0; p < parts; ++p, part += Get(part, 0)) {
        const uint32_t faces = Get(part, 12);
        const uint8_t* face = part + 32 + 64 * static_cast<uint64_t>(Get(part, 8));
        for (uint32_t f = 0; f < faces; ++f, face += 64) {
            int32_t t = 0;
            if (ModelNode_RayHitTriangle(face, ray, &t) && t < best) best = t;
        }
    }
    return best;
}

}  // namespace

bool ModelNode_RayHitTriangle(const void* face, const ModelRay& ray, int32_t* t) {
    const int64_t n[3] = {NormalComponent(face, 36), NormalComponent(face, 40), NormalComponent(face, 44)};
    const int64_t h = (n[0] * ray.direction.x + n[1] * ray.direction.y + n[2] * ray.direction.z) >> 28;
    if (h == 0) return false;
    const Point v0 = VertexOf(face, 0), v1 = VertexOf(face, 12), v2 = VertexOf(face, 24);
    // A point of the plane, weighted towards the first corner.
    const Point plane = {(2 * v0.x + v1.x + v2.x) >> 2, (2 * v0.y + v1.y + v2.y) >> 2, (2 * v0.z + v1.z + v2.z) >> 2};
    if (FarApart(plane.x, ray.origin.x) || FarApart(plane.y, ray.origin.y) || FarApart(plane.z, ray.origin.z))
        return false;
    const int64_t k = n[0] * (plane.x - ray.origin.x) + n[1] * (plane.y - ray.origin.y) + n[2] * (plane.z - ray.origin.z);
    // 0 <= k / h <= length, decided on the products before dividing.
    const int64_t reach = int64_t{ray.length} * h;
    if (h > 0 ? (k < 0 || k > reach) : (k > 0 || k < reach)) return false;
    const int64_t l = k / h;
    const Point q = {ray.origin.x + ((l * ray.direction.x) >> 28), ray.origin.y + ((l * ray.direction.y) >> 28),
                     ray.origin.z + ((l * ray.direction.z) >> 28)};
    const __int128 e0 = EdgeTest(v0, v1, q, n), e1 = EdgeTest(v1, v2, q, n), e2 = EdgeTest(v2, v0, q, n);
    const bool inside = (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
    if (!inside) return false;
    *t = static_cast<int32_t>(l);
    return true;
}

namespace {

// Whether the ray meets the node's bounding sphere (else it misses the whole
// subtree), and the node's place relative to the ray's start. Inline: most
// nodes a ray is tested against end here.
inline bool MeetsSphere(const WorldObject* node, const ModelRay& ray, int64_t d[3]) {
    const int64_t nx = node->matrix.m[9], ny = node->matrix.m[10], nz = node->matrix.m[11];
    if (FarApart(nx, ray.origin.x) || FarApart(ny, ray.origin.y) || FarApart(nz, ray.origin.z)) return false;
    d[0] = nx - ray.origin.x;
    d[1] = ny - ray.origin.y;
    d[2] = nz - ray.origin.z;
    const int64_t r = node->radius;
    const int64_t p = (ray.direction.x * d[0] + ray.direction.y * d[1] + ray.direction.z * d[2]) >> 28;
    if (p < -r || p >= r + ray.length) return false;
    return r * r + p * p - (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) >= 0;
}

int32_t HitInsideSphere(const WorldObject* node, const ModelRay& ray, const int64_t d[3], WorldObject** hitNode);

// ModelNode_RayHitSubtree with the sphere test inline.
inline int32_t SubtreeHit(const WorldObject* node, const ModelRay& ray, WorldObject** hitNode) {
    *hitNode = nullptr;
    int64_t d[3];
    return MeetsSphere(node, ray, d) ? HitInsideSphere(node, ray, d, hitNode) : kRayMiss;
}

// The subtree's nearest face once the ray met the node's sphere.
int32_t HitInsideSphere(const WorldObject* node, const ModelRay& ray, const int64_t d[3], WorldObject** hitNode) {
    int32_t best = kRayMiss;
    if (const void* mesh = Ptr32_ToPointer<const void>(node->mesh); mesh != nullptr) {
        // The ray in the node's frame: rotated back by the node's angles,
        // from the node's position.
        FixedMatrix rotation{};
        FixedMath_MatrixFromAngles(&rotation, 0u - static_cast<uint32_t>(node->heading),
                                   static_cast<uint32_t>(node->pitch),
                                   static_cast<uint32_t>(node->roll) - static_cast<uint32_t>(node->heading) + 0x8000);
        const FixedVector offset = {static_cast<int32_t>(-d[0]), static_cast<int32_t>(-d[1]),
                                    static_cast<int32_t>(-d[2])};
        ModelRay local{{}, {}, ray.length};
        FixedMath_RotateVector(&local.origin, &offset, &rotation);
        FixedMath_RotateVector(&local.direction, &ray.direction, &rotation);
        best = NearestFace(mesh, local);
        if (best != kRayMiss) *hitNode = const_cast<WorldObject*>(node);
    }
    for (uint32_t i = std::min<uint32_t>(node->childCount, 6); i-- > 0;) {
        const WorldObject* child = Ptr32_ToPointer<const WorldObject>(node->children[i]);
        if (child == nullptr) continue;
        WorldObject* childHit = nullptr;
        const int32_t distance = SubtreeHit(child, ray, &childHit);
        if (distance < best) {
            best = distance;
            *hitNode = childHit;
        }
    }
    return best;
}

}  // namespace

int32_t ModelNode_RayHitSubtree(const WorldObject* node, const ModelRay& ray, WorldObject** hitNode) {
    return SubtreeHit(node, ray, hitNode);
}

bool World_RayHit(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                  uint32_t kind, const WorldObject* excluded, WorldContext* world, int32_t* distance,
                  WorldObject** node) {
    *distance = kRayMiss;
    *node = nullptr;
    if (WorldRayHitHook != nullptr) return WorldRayHitHook(elevation, heading, length, z, y, x, excluded, distance, node);
    if (world == nullptr) return false;
    ModelRay ray{{x, y, z}, {}, length};
    FixedMath_UnitVectorFromAngles(&ray.direction, elevation, heading);
    const uint32_t xMask = WorldSpanMask_Build(length, x);
    const uint32_t yMask = WorldSpanMask_Build(length, y);
    // The walk's rule: the nearest hit; of equal ones the later object's
    // (visited in list order, each hit as near replaces the last).
    const auto hitOf = [&](WorldObject* object, WorldObject** hit) {
        *hit = nullptr;
        if (object->kind != kind || object == excluded || (object->flags & kObjectNoRayHits) != 0) return kRayMiss;
        if (!WorldSpanMask_Overlap(object->bandX, object->bandY, xMask, yMask)) return kRayMiss;
        return SubtreeHit(object, ray, hit);
    };
    const auto consider = [&](WorldObject* object, int32_t* best, WorldObject** bestNode) {
        WorldObject* hit = nullptr;
        const int32_t d = hitOf(object, &hit);
        if (d == kRayMiss || d > *best) return;
        *best = d;
        *bestNode = hit;
    };
    // Model nodes: those the band index files under the ray's bands (the
    // walk's objects that pass the band test), in no order; the list's order
    // is their rank, so of equal hits the lowest rank's is the walk's.
    std::vector<WorldRankedNode>& candidates = WorldModelList_Scratch().rays;
    if (kind == kObjectModelNode && WorldModelList_OverlappingRanked(world, xMask, yMask, &candidates)) {
        uint64_t bestRank = 0;
        // Most candidates fail at their sphere test, which costs little
        // beside fetching its words (flags, radius, place, kind, bands):
        // those are fetched sixteen candidates ahead.
        constexpr size_t kAhead = 16;
        for (size_t i = 0; i < std::min(kAhead, candidates.size()); ++i) {
            WorldObject_Prefetch(candidates[i].node, offsetof(WorldObject, flags), offsetof(WorldObject, bandY) + 4);
        }
        for (size_t i = 0; i < candidates.size(); ++i) {
            const WorldRankedNode& candidate = candidates[i];
            if (i + kAhead < candidates.size()) {
                WorldObject_Prefetch(candidates[i + kAhead].node, offsetof(WorldObject, flags),
                                     offsetof(WorldObject, bandY) + 4);
            }
            WorldObject* hit = nullptr;
            const int32_t d = hitOf(candidate.node, &hit);
            if (d == kRayMiss || d > *distance || (d == *distance && *node != nullptr && candidate.rank > bestRank)) {
                continue;
            }
            *distance = d;
            *node = hit;
            bestRank = candidate.rank;
        }
        if (IndexCheckEnabled) {
            int32_t walked = kRayMiss;
            WorldObject* walkedNode = nullptr;
            for (WorldObject* object = WorldModelList_First(world); object != nullptr;
                 object = WorldModelList_Next(world, object)) {
                consider(object, &walked, &walkedNode);
            }
            if (walked != *distance || walkedNode != *node) {
                Log_Write("World_RayHit: the band index answers otherwise than the walk; stopping");
                abort();
            }
        }
        return *node != nullptr;
    }
    const bool models = kind == kObjectModelNode;
    for (WorldObject* object = models ? WorldModelList_First(world) : Ptr32_ToPointer<WorldObject>(world->objects);
         object != nullptr;
         object = models ? WorldModelList_Next(world, object) : Ptr32_ToPointer<WorldObject>(object->next)) {
        consider(object, distance, node);
    }
    return *node != nullptr;
}
