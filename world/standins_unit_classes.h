// Stand-ins of what the unit class ticks call from the shots, the effects
// and the common runtime tick, until those are built: shot and effect
// creation record their calls; the ballistics answer the straight line; the
// turning, reach, collision and smoke operations do the least their callers
// need.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

struct Army;
struct ModelRuntime;
struct WorldContext;
struct WorldObject;
struct EffectSlot;
struct ShotSlot;

// --- shots ---
// Starts a shot from (fromX, fromY, fromZ) towards (x, y, z). Stand-in:
// records its call and answers none.
ShotSlot* Shot_Create(ModelRuntime* target, Army* owner, int32_t z, int32_t y, int32_t x, int32_t fromZ, int32_t fromY,
                      int32_t fromX, ShotDefinition* definition, WorldContext* world);
// Launch pitch in the high and heading in the low 16 bits. Stand-in: the
// straight line to the target for every kind, at most 0x4000.
uint32_t ShotBallistics_Solve(int32_t z, int32_t y, int32_t x, int32_t fromZ, int32_t fromY, int32_t fromX,
                              const ShotDefinition* definition);
// The shot's speed for leading a target (stand-in: its speed word, +12) and
// its fixed flight time (stand-in: 0).
int32_t ShotBallistics_AimSpeed(const ShotDefinition* definition);
int32_t ShotBallistics_FixedTime(const ShotDefinition* definition);

// --- effects ---
// Starts an effect at (x, y, z); none without a definition. Stand-in:
// records its call and answers none.
EffectSlot* Effect_Create(uint32_t ownerKind, uint32_t owner, uint32_t angle20, uint32_t angle16, uint32_t angle12,
                          int32_t z, int32_t y, int32_t x, EffectDefinition* definition, WorldContext* world);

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
