// Stand-in of the line-of-fire test the movement step calls, until the
// runtime tests are built. It records its call (core/standin_calls.h).
#pragma once

#include <cstdint>

struct ModelRuntime;
struct WorldContext;

// True (blocked) when the runtime's weapon cannot hit the point (x, y, z)
// from its root. Stand-in: records the call and answers
// ArmyLineOfFireBlocked.
bool Army_CheckLineOfFire(int32_t z, int32_t y, int32_t x, WorldContext* world, ModelRuntime* runtime);
extern bool ArmyLineOfFireBlocked;
