// Stand-ins of later parts of the world: the class ticks of buildings,
// factories and aircraft.
#include "world/standins.h"

#include "core/standin_calls.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"

// The class ticks not built yet: each does nothing.

#define QORVANE_EMPTY_TICK_HOOKS(X)                                                                                \
    X(ResearchBuildingClass_Tick) X(LauncherClass_Tick) X(AnimatedBuildingClass_Tick) X(RuntimeClass11_Tick)       \
    X(SinkingClass_Tick) X(FactoryClass_Tick) X(ExtractorClass_Tick) X(StoreClass_Tick) X(Aircraft_Tick)           \
    X(AircraftPad_Tick) X(GateClass_Tick)
#define QORVANE_DEFINE_EMPTY_TICK_HOOK(Name) \
    void Name(WorldContext*, ModelRuntime*) {}
QORVANE_EMPTY_TICK_HOOKS(QORVANE_DEFINE_EMPTY_TICK_HOOK)
