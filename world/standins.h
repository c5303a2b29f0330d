// Stand-ins of the world's services that the asset tables and the model
// runtimes call, until the technology and the model hit test come.
#pragma once
#include <cstdint>

#include "data/asset_types.h"


// The pointer test of a drawn model node: true with the depth when (y, x)
// lies on it. Stand-in: the model hit test is not built, so it asks
// ModelHitTestHook (tests install one) and otherwise hits nothing.
struct WorldObject;
extern bool (*ModelHitTestHook)(int32_t y, int32_t x, const WorldObject* object, const void* view, int32_t* depth);
bool ModelNode_HitTestPointer(int32_t y, int32_t x, const WorldObject* object, const void* view, int32_t* depth);
