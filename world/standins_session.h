// Stand-ins of the world services the level build, the level script and the
// simulation tick call, until shots and effects are built.
#pragma once
#include <cstdint>

struct WorldContext;
// The effect pool: nothing loads yet (0).
uint32_t EffectPool_Load(const char16_t* path);
void EffectPool_Free();
