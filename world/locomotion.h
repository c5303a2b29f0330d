// Locomotion: putting a model's root node on the ground by the movement kind
// of its definition (+632). LocomotionTable (world/hook_tables.h) holds the
// five callbacks; every caller goes through Locomotion_Call, which never
// indexes the table with a kind outside 0..4.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

struct WorldContext;
struct WorldObject;

// The callback of `kind` with (height offset, y, x, node, world); its answer,
// or false (the node unchanged, one log line per process) for a kind outside
// 0..4. A callback answers false where the field grid gives no height.
bool Locomotion_Call(uint32_t kind, int32_t heightOffset, int32_t y, int32_t x, WorldObject* node,
                     WorldContext* world);
// The same with the kind (+632) and the height offset (+84) of a definition;
// false for none.
bool Locomotion_PlaceModel(const ModelDefinition* definition, int32_t y, int32_t x, WorldObject* node,
                           WorldContext* world);
