// Temporary: the runtime tests the ground units call, until the common
// runtime code lands on this branch.
#pragma once

#include <cstdint>

struct ModelRuntime;
struct WorldContext;

ModelRuntime* ModelCollision_FindBlocker(int32_t y, int32_t x, ModelRuntime* runtime, WorldContext* world);
bool Army_InReach(int32_t range, int32_t y, int32_t x, const ModelRuntime* runtime);
void RuntimeClass_HandleCollision(ModelRuntime* mover, int32_t y, int32_t x, ModelRuntime* other);
void ModelRuntime_EmitDamageSmoke(WorldContext* world, ModelRuntime* runtime);
