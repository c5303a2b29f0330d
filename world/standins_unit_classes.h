// Stand-ins of what the unit class ticks call from the common runtime tick,
// until it is built: the turning, reach, collision and smoke operations do
// the least their callers need.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

struct Army;
struct ModelRuntime;
struct WorldContext;
struct WorldObject;

// --- the common runtime tick ---
// The damaged-model smoke step. Stand-in: nothing.
void ModelRuntime_EmitDamageSmoke(WorldContext* world, ModelRuntime* runtime);
// Turns the node's local heading towards `angle` with the runtime's turning
// speed (+20): true while 1024 or more remain.
bool ModelNode_TurnHeadingTowards(WorldObject* node, ModelRuntime* runtime, uint32_t angle);
// Turns the node's local pitch towards `pitch` clamped to the definition's
// limits with the runtime's raise speed (+24); the clamped pitch once there,
// else the remaining difference (16 bits).
int32_t ModelNode_TurnPitchTowards(WorldObject* node, ModelRuntime* runtime, int32_t pitch);
// True when range and the runtime's radius are nonzero and its root lies
// within range + radius of (x, y).
bool Army_InReach(int32_t range, int32_t y, int32_t x, const ModelRuntime* runtime);
// The first other model whose circle overlaps the runtime's circle moved to
// (x, y). Stand-in: none.
ModelRuntime* ModelCollision_FindBlocker(int32_t y, int32_t x, ModelRuntime* runtime, WorldContext* world);
// What a moving unit does to a model it runs into. Stand-in: records its call.
void RuntimeClass_HandleCollision(ModelRuntime* mover, int32_t y, int32_t x, ModelRuntime* other);
