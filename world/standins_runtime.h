// Stand-ins of what the common runtime tick, the damage and the tests call of
// later parts of the world: the ray against model nodes.
// Each records its call (core/standin_calls.h) where a test needs to see it.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

struct ModelRuntime;
struct WorldContext;
struct WorldObject;

// The first object of `kind` (not `excluded`, not flagged 0x2000, band masks
// first) hit by the ray of `length` from (x, y, z) along (elevation,
// heading): the nearest, ties to the later object in the list; its distance
// (0x7FFFFFFF when none) and node. Stand-in: the objects are their bounding
// spheres (node radius +84), or WorldRayHitHook answers when a test sets it.
bool World_RayHit(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                  uint32_t kind, const WorldObject* excluded, WorldContext* world, int32_t* distance,
                  WorldObject** node);
extern bool (*WorldRayHitHook)(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                               const WorldObject* excluded, int32_t* distance, WorldObject** node);
