// Stand-ins of the shot creation and the class-18 conversion that effects
// call, until the shots and the ground-unit classes are built. Each records
// its call and changes nothing.
#pragma once

#include <cstdint>

#include "data/asset_types.h"
#include "world/world_object.h"

struct Army;
struct ModelRuntime;
struct ShotSlot;

// Records "Shot_Create" with the target and owner addresses, the target and
// start points (z, y, x each) and the definition's address; null.
ShotSlot* Shot_Create(ModelRuntime* target, Army* owner, int32_t targetZ, int32_t targetY, int32_t targetX,
                      int32_t fromZ, int32_t fromY, int32_t fromX, ShotDefinition* definition, WorldContext* world);
// Records "RuntimeClass18_ConvertToAsset" with the army's address.
void RuntimeClass18_ConvertToAsset(WorldContext* world, Army* army);
