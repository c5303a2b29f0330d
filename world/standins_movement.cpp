// Stand-in of the line-of-fire test (see the header).
#include "world/standins_movement.h"

#include "core/standin_calls.h"

// Logs each line-of-fire query with its arguments and answers from one shared flag, so a shot
// counts as clear until the flag is set.
bool ArmyLineOfFireBlocked = false;

static int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

bool Army_CheckLineOfFire(int32_t z, int32_t y, int32_t x, WorldContext* world, ModelRuntime* runtime) {
    StandInService_Record("Army_CheckLineOfFire", {z, y, x, Address(world), Address(runtime)});
    return ArmyLineOfFireBlocked;
}
