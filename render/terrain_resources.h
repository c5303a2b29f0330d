// The terrain's visual resources for a level: the checks of the field grid
// before the renderer prepares it, the surface packet table and the cells'
// level-start set-up.
#pragma once

#include <cstdint>

#include "terrain/field_grid.h"

// Refuses (error 56) a missing grid, one without the "fld" magic or the
// converter version 0x60006, or one that fails the load check against its
// own asset size; otherwise loads the level's terrain resources and runs
// FieldGrid_InitCells. True on success.
bool TerrainVisualResources_LoadForLevel(WorldContext* world, const char16_t* levelPath, FieldGridHeader* grid,
                                         uint32_t* error);
// Frees what the loader loaded.
void TerrainVisualResources_Free();

// Stand-in surface packet table: 16 empty 32-byte packets (index bits 4),
// until the terrain renderer builds the real one. No soil textures load.
inline constexpr uint32_t kTerrainStandInPacketBits = 4;
