// Stand-in of the class-18 conversion that effects call, until the
// ground-unit classes are built. It records its call and changes nothing.
#pragma once

#include <cstdint>

#include "data/asset_types.h"
#include "world/world_object.h"

struct Army;
struct ModelRuntime;
// Records "RuntimeClass18_ConvertToAsset" with the army's address.
void RuntimeClass18_ConvertToAsset(WorldContext* world, Army* army);
