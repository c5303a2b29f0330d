// Stand-ins of the world services the level build, the level script and the
// simulation tick call, until shots are built.
#pragma once
#include <cstdint>

struct WorldContext;
// Shot graphics: nothing loads yet (0).
uint32_t ShotGraphics_Load(const char16_t* path);
void ShotGraphics_Free();
