// The terrain and computer-player services the start-up chain needs.
#pragma once
#include <cstdint>
uint32_t FieldShadeTable_Build();
bool Ai_Load(uint32_t* error);

// The loaded level's field grid header (only the width and height are read
// here); null while no field grid is loaded. The terrain code replaces it.
struct FieldGridHeader {
    uint8_t reserved[184];
    uint32_t width;   // cells per row
    uint32_t height;  // rows
    uint8_t rest[512 - 192];
};
static_assert(sizeof(FieldGridHeader) == 512);
extern FieldGridHeader* LevelFieldGrid;

// Stand-ins of the terrain editor's command handlers; each records its call.
#define QORVANE_TERRAIN_HANDLERS(X)                                                                                 \
    X(TerrainEditCommand_ClearHeightPlane) X(TerrainEditCommand_FlattenHeight) X(TerrainEditCommand_ShiftHeight)    \
    X(TerrainEditCommand_ApplyHeightPlane) X(TerrainEditCommand_CaptureMaterial) X(TerrainEditCommand_PaintMaterial) \
    X(TerrainEditCommand_DiffMaterial) X(TerrainEditCommand_ApplyMaterialPlane)                                     \
    X(TerrainEditCommand_FloodFillMaterial) X(TerrainEditCommand_BoundaryFillMaterial)                              \
    X(TerrainEditCommand_CaptureHeight) X(TerrainEditCommand_SmoothCell) X(TerrainEditCommand_DiffHeight)           \
    X(TerrainEditCommand_StoreLight) X(TerrainEditCommand_TurnLight) X(TerrainEditCommand_SettleWater)              \
    X(TerrainEditCommand_AdjustCellWater) X(TerrainEditCommand_SetMarkerFlag1) X(TerrainEditCommand_SetMarkerFlag2) \
    X(TerrainEditCommand_SetResourceFlag)
#define QORVANE_DECLARE_TERRAIN_HANDLER(Name) void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
QORVANE_TERRAIN_HANDLERS(QORVANE_DECLARE_TERRAIN_HANDLER)
