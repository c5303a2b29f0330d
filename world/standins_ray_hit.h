// Stand-in of the world's ray test against models until the triangle test
// of the model meshes is built: each object is its bounding sphere.
#pragma once

#include <cstdint>

#include "world/world_object.h"

// The ray starts at (x, y, z), runs `length` units along (elevation,
// heading) and is tested against every object of the world's list of the
// given kind, other than `excluded`, without flag 0x2000, whose band masks
// overlap the ray's. Each candidate is the sphere of its subtree radius
// around its position; the distance is where the ray enters it (0 when the
// ray starts inside). The smallest distance wins, ties going to the later
// object in the list. True with the distance and node; else *distance =
// 0x7FFFFFFF and *node = null.
bool World_RayHit(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                  uint32_t kind, const WorldObject* excluded, WorldContext* world, int32_t* distance,
                  WorldObject** node);
