// Stand-in of the shot damage that shots call, until the common runtime
// damage is built.
#pragma once

#include <cstdint>

#include "data/asset_types.h"
#include "world/world_object.h"

struct ModelRuntime;

// Half the amount (arithmetic shift) off the runtime's health, the rest off
// the runtime that carries its root (itself for a root); health stops at 0.
void ModelRuntime_ApplyShotDamageSplit(uint32_t angle, uint32_t attackerFaction, int32_t amount,
                                       ModelRuntime* runtime);
