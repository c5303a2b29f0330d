// Operations on whole areas of the field grid: the terrain editor's command
// that settles the water, and (with the reveal walk) the site tests, the site
// marks, levelling and craters.
#pragma once

#include <cstdint>

#include "terrain/field_grid.h"

// Handler of in-game command 0x3200: b pairs of water passes (1..128) over
// the field grid of the running session's world (TerrainHook_RunningWorld),
// whoever sent it; c bit 0
// chooses relaxation passes, else flow passes; each pair runs forward then
// backward. Only water deltas change. A count outside 1..128 or a missing
// grid is logged and the command ignored.
void TerrainEditCommand_SettleWater(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
inline constexpr uint32_t kSettleWaterMaxPairs = 128;
