#include "render/terrain_resources.h"

#include "core/log.h"
#include "terrain/field_waves.h"

bool TerrainVisualResources_LoadForLevel(WorldContext*, const char16_t*, FieldGridHeader* grid, uint32_t* error) {
    if (grid == nullptr || grid->magic != kFieldGridMagic || grid->converterVersion != kFieldGridConverterVersion) {
        Log_Write("TerrainVisualResources: rejected field grid (magic 0x%08X, converter version 0x%08X)",
                  grid == nullptr ? 0u : grid->magic, grid == nullptr ? 0u : grid->converterVersion);
        if (error != nullptr) *error = kFieldGridRejected;
        return false;
    }
    if (!FieldGrid_ValidateLoadedImage(grid, grid->assetSize)) {
        if (error != nullptr) *error = kFieldGridRejected;
        return false;
    }
    // Stand-in: no soil textures and a table of empty packets; the cells get
    // their level-start values as the renderer will read them.
    TerrainSurfacePacketBits = kTerrainStandInPacketBits;
    FieldGrid_InitCells(grid);
    // The wave oscillators are not seeded yet; they advance once as seeded ones would.
    FieldWaves_Step();
    return true;
}

void TerrainVisualResources_Free() { TerrainSurfacePacketBits = 0; }
