// Stand-ins of later parts of the world: the class ticks of aircraft and
// pads.
#include "world/standins.h"

#include "core/standin_calls.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"

// The class ticks not built yet: each does nothing.

#define QORVANE_EMPTY_TICK_HOOKS(X) X(Aircraft_Tick) X(AircraftPad_Tick)
#define QORVANE_DEFINE_EMPTY_TICK_HOOK(Name) \
    void Name(WorldContext*, ModelRuntime*) {}
QORVANE_EMPTY_TICK_HOOKS(QORVANE_DEFINE_EMPTY_TICK_HOOK)
