// Ray hit tests against model node subtrees: the exact test of shots and of
// the line of fire against the faces of models (the pointer picking of the
// scenes against the projected boxes of meshes is the renderer's,
// render/model_pick.h).
#pragma once

#include <cstdint>

#include "core/fixedmath.h"

struct WorldContext;
struct WorldObject;

// A ray: start (world or node-frame units), unit direction in Q4.28, length.
struct ModelRay {
    FixedVector origin;
    FixedVector direction;
    int32_t length;
};

inline constexpr int32_t kRayMiss = 0x7FFFFFFF;

// The parameter t at which the ray crosses the face (a mesh face record: three
// corners {vertex address, u, v} at 0, 12 and 24, the normal at 36, 40 and 44
// in 16-bit units of 4096), inside its corners and within the ray's length.
// The ray is in the mesh's frame. False for a miss.
bool ModelNode_RayHitTriangle(const void* face, const ModelRay& ray, int32_t* t);

// The distance along the ray to the nearest face of the node's subtree and
// the node it belongs to; kRayMiss (and null) when none. The node's subtree
// sphere (radius +84) culls first; a mesh without detail levels has no faces.
int32_t ModelNode_RayHitSubtree(const WorldObject* node, const ModelRay& ray, WorldObject** hitNode);

// The nearest model face of an object of `kind` in the world's list (not
// `excluded`, not flagged 0x2000; band masks first) on the ray of `length`
// from (x, y, z) along (elevation, heading); ties go to the later object of
// the list. Its distance (kRayMiss when none) and node; true on a hit.
bool World_RayHit(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                  uint32_t kind, const WorldObject* excluded, WorldContext* world, int32_t* distance,
                  WorldObject** node);

// Test seam: when set, World_RayHit asks it instead (tests that script what
// the line of fire sees). Null in the game.
extern bool (*WorldRayHitHook)(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                               const WorldObject* excluded, int32_t* distance, WorldObject** node);
