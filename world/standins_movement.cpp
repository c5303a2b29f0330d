// Stand-ins of the walker's feet (see the header).
#include "world/standins_movement.h"

#include "core/standin_calls.h"

static int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

void Walker_PlaceFeetUnder(WorldContext* world, ModelRuntime* runtime) {
    StandInService_Record("Walker_PlaceFeetUnder", {Address(world), Address(runtime)});
}

void Walker_PoseLegs(WorldContext* world, ModelRuntime* runtime) {
    StandInService_Record("Walker_PoseLegs", {Address(world), Address(runtime)});
}
