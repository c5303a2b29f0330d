// The computer-player service the start-up chain needs, the running level's
// field grid as the command checks see it, and the terrain editor's handlers.
#pragma once
#include <cstdint>

#include "terrain/field_grid.h"

bool Ai_Load(uint32_t* error);

// The computer player's direction of one of its builders (army flag 0x100),
// called before the builder's class tick. Stand-in: records its call.
struct Army;
struct WorldContext;
void Ai_DirectBuilder(Army* army, uint32_t faction, WorldContext* world);

// Stand-ins of the terrain editor's command handlers; each records its call.
#define QORVANE_TERRAIN_HANDLERS(X)                                                                                 \
    X(TerrainEditCommand_ClearHeightPlane) X(TerrainEditCommand_FlattenHeight) X(TerrainEditCommand_ShiftHeight)    \
    X(TerrainEditCommand_ApplyHeightPlane) X(TerrainEditCommand_CaptureMaterial) X(TerrainEditCommand_PaintMaterial) \
    X(TerrainEditCommand_DiffMaterial) X(TerrainEditCommand_ApplyMaterialPlane)                                     \
    X(TerrainEditCommand_FloodFillMaterial) X(TerrainEditCommand_BoundaryFillMaterial)                              \
    X(TerrainEditCommand_CaptureHeight) X(TerrainEditCommand_SmoothCell) X(TerrainEditCommand_DiffHeight)           \
    X(TerrainEditCommand_AdjustCellWater) X(TerrainEditCommand_SetMarkerFlag1) X(TerrainEditCommand_SetMarkerFlag2) \
    X(TerrainEditCommand_SetResourceFlag)
#define QORVANE_DECLARE_TERRAIN_HANDLER(Name) void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
QORVANE_TERRAIN_HANDLERS(QORVANE_DECLARE_TERRAIN_HANDLER)
