// Stand-ins of the effect creation and the shot damage that shots call,
// until the effects and the common runtime damage are built.
#pragma once

#include <cstdint>

#include "data/asset_types.h"
#include "world/world_object.h"

struct ModelRuntime;

// Records its call ("Effect_Create" with the owner kind, owner, the three
// angle words, z, y, x and the definition's address) and creates nothing
// (null); without a definition it records nothing.
void* Effect_Create(uint32_t ownerKind, uint32_t owner, uint32_t angle20, uint32_t angle16, uint32_t angle12,
                    int32_t z, int32_t y, int32_t x, EffectDefinition* definition, WorldContext* world);
// Half the amount (arithmetic shift) off the runtime's health, the rest off
// the runtime that carries its root (itself for a root); health stops at 0.
void ModelRuntime_ApplyShotDamageSplit(uint32_t angle, uint32_t attackerFaction, int32_t amount,
                                       ModelRuntime* runtime);
