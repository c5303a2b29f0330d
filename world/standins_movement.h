// Stand-ins of the unit code the movement step and the locomotion callbacks
// call, until the runtime tests and the walker tick are built. Each records
// its call (core/standin_calls.h).
#pragma once

#include <cstdint>

struct ModelRuntime;
struct WorldContext;

// True (blocked) when the runtime's weapon cannot hit the point (x, y, z)
// from its root. Stand-in: records the call and answers
// ArmyLineOfFireBlocked.
bool Army_CheckLineOfFire(int32_t z, int32_t y, int32_t x, WorldContext* world, ModelRuntime* runtime);
extern bool ArmyLineOfFireBlocked;

// Both walker feet put on the ground under the runtime's root node, and the
// legs posed from the feet. Stand-ins: record the call, change nothing.
void Walker_PlaceFeetUnder(WorldContext* world, ModelRuntime* runtime);
void Walker_PoseLegs(WorldContext* world, ModelRuntime* runtime);
