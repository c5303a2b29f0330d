// Stand-ins of the unit code the locomotion callbacks call, until the walker
// tick is built. Each records its call (core/standin_calls.h).
#pragma once

#include <cstdint>

struct ModelRuntime;
struct WorldContext;

// Both walker feet put on the ground under the runtime's root node, and the
// legs posed from the feet. Stand-ins: record the call, change nothing.
void Walker_PlaceFeetUnder(WorldContext* world, ModelRuntime* runtime);
void Walker_PoseLegs(WorldContext* world, ModelRuntime* runtime);
