// Stand-ins of the model tests the placement checks call, until the common
// runtime code with the real ones is built: the overlap, occupancy and
// collision tests and the factory's exit point, each with the behaviour its
// callers rely on (kind-0 objects of the world list, band masks first,
// squared distances in 128 bits, touching circles overlap, a radius of 0
// overlaps nothing). PlacementCheck_Building stays the empty stand-in of
// world/standins.cpp (never blocked).
#pragma once

#include <cstdint>

#include "data/asset_types.h"

struct ModelRuntime;
struct WorldContext;
struct WorldObject;

// Some model's circle overlaps the circle of the definition's radius at (x, y).
bool ModelOccupancy_CircleOverlaps(int32_t y, int32_t x, const ModelDefinition* definition, WorldContext* world);
// The first other model whose circle overlaps the runtime's circle moved to
// (x, y); its own node, its partner and a model partnered with it do not count.
ModelRuntime* ModelCollision_FindBlocker(int32_t y, int32_t x, ModelRuntime* runtime, WorldContext* world);
// A model of a class other than 0 and 12 overlaps the circle of `radius` at
// (x, y), or a factory's exit point lies within radius + 3072. Flags bit 2:
// only classes whose army class value is 144 count.
bool ModelOverlap_Test(uint32_t flags, int32_t radius, int32_t y, int32_t x, WorldContext* world);
// The same for an existing runtime, or with no runtime for radius + 1
// against every object; the excluded node never counts.
bool ModelOverlap_TestExcept(const WorldObject* excludedNode, int32_t y, int32_t x, ModelRuntime* runtime,
                             int32_t radius, WorldContext* world);
// The factory's exit point (root mesh point of index 1, kind 5) in world
// coordinates; false when the mesh has none.
bool Factory_ExitPoint(const ModelRuntime* factory, int32_t* x, int32_t* y, int32_t* z);
