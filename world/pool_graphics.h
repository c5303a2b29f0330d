// The texture set and palette a whole pool shares (the shots' and the
// effects'), named after the level, and the pool's zeroed block of slots.
#pragma once

#include <cstdint>

// The longest name buffer a pool's graphics may use, in UTF-16 units.
inline constexpr uint32_t kPoolGraphicsMaxUnits = 512;

// Loads "<name>.gfx" and "<name>.pal", where name is the first `length`
// units of `path` with its extension replaced, built in a buffer of `units`
// (at most kPoolGraphicsMaxUnits) of our own: the caller's path is never
// written. Then takes a zeroed block of `bytes` from the arena. Sets the
// texture and palette words and *block; on any failure gives back what was
// loaded, leaves the words 0, stores the reason in *error and returns false.
bool PoolGraphics_Load(const char16_t* path, uint32_t length, uint32_t units, uint32_t bytes, uint32_t* texture,
                       uint32_t* palette, void** block, uint32_t* error);
// Gives back the texture set and palette and sets both words to 0.
void PoolGraphics_Release(uint32_t* texture, uint32_t* palette);
