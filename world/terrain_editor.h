// The terrain editor's commands on the running game's field grid: height
// brushes that flatten or shift the ground, smoothing, material painting and
// fills, the per-cell water step, the marker and resource bits; and the two
// edit planes of each player (one int32 per cell) that record a stroke so
// that applying a plane undoes it and applying it again redoes it.
//
// Every handler runs on every peer in the same tick (or at once in a local
// game) and depends only on the grid, the sender's block and its arguments.
// Values are 32-bit wraps; differences, products and sums are formed in 64
// bits, so any argument or height a peer or a savegame brings gives the same
// cells everywhere and no overflow. Coordinates are 20.12 (index = value >> 12).
#pragma once

#include <cstdint>

#include "terrain/field_grid.h"

struct PlayerSelectionBlock;

// Rows 52-64 and 76-79 of the in-game command table, each called as
// (sending player, a, b, c).
#define QORVANE_TERRAIN_EDIT_HANDLERS(X)                                                                           \
    X(TerrainEditCommand_ClearHeightPlane) X(TerrainEditCommand_FlattenHeight) X(TerrainEditCommand_ShiftHeight)    \
    X(TerrainEditCommand_ApplyHeightPlane) X(TerrainEditCommand_CaptureMaterial) X(TerrainEditCommand_PaintMaterial) \
    X(TerrainEditCommand_DiffMaterial) X(TerrainEditCommand_ApplyMaterialPlane)                                     \
    X(TerrainEditCommand_FloodFillMaterial) X(TerrainEditCommand_BoundaryFillMaterial)                              \
    X(TerrainEditCommand_CaptureHeight) X(TerrainEditCommand_SmoothCell) X(TerrainEditCommand_DiffHeight)           \
    X(TerrainEditCommand_AdjustCellWater) X(TerrainEditCommand_SetMarkerFlag1) X(TerrainEditCommand_SetMarkerFlag2) \
    X(TerrainEditCommand_SetResourceFlag)
#define QORVANE_DECLARE_TERRAIN_EDIT_HANDLER(Name) void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
QORVANE_TERRAIN_EDIT_HANDLERS(QORVANE_DECLARE_TERRAIN_EDIT_HANDLER)
#undef QORVANE_DECLARE_TERRAIN_EDIT_HANDLER

// --- planes ---
// Gives every block of PlayerSelectionBlockTable that has none a height and a
// material plane of width x height zeroed int32 from the arena. 0, or the
// arena's error (18 when the planes cannot be sized), logged; the planes taken
// before a failure stay in their blocks for TerrainEditor_FreePlanes.
uint32_t TerrainEditor_AllocatePlanes(const FieldGridHeader* grid);
// Frees both planes of each of `count` blocks and clears their references.
void TerrainEditor_FreePlanes(PlayerSelectionBlock* blocks, uint32_t count);
// The sender's plane on the running grid, or null: a player of 256 or more
// or without a block logs the block message, a block without the plane (or
// with one sized for another grid) the plane message, each once per run.
int32_t* TerrainEditor_SelectionHeightPlane(uint32_t player);
int32_t* TerrainEditor_SelectionMaterialPlane(uint32_t player);

// --- shared steps (cells named by their storage index) ---
// True for a cell of the first or last row or column, or one whose flags
// carry an edge bit: such cells keep their normals and light.
bool TerrainEdit_IsEdgeCell(const FieldGridHeader* grid, uint64_t index);
// Normals and light of the inner cell `index`, then of its left and right
// neighbours when they are inner cells with plane value 0, then of its up,
// up-right, down-left and down neighbours that are inner cells. The plane is
// read as it stands.
void FieldShading_RelightAround(FieldGridHeader* grid, uint64_t index, const int32_t* plane);
// The flatten brush at centre (row, column) with radius r (0..20480) toward
// target t: each cell of the box within r + 1 moves its plane value toward t
// by the raised-cosine weight. Nothing when the centre is outside the grid.
void TerrainBrush_Flatten(FieldGridHeader* grid, int32_t* plane, int32_t row, int32_t column, int32_t r, int32_t t);
// The shift brush: plane values move by the weighted d, never beyond d.
void TerrainBrush_Shift(FieldGridHeader* grid, int32_t* plane, int32_t row, int32_t column, int32_t r, int32_t d);
// Ground := the mean of the six neighbours (water surface kept) for a cell
// of row index 2 .. height - 2 and column index 2 .. width - 2; else nothing.
void TerrainEdit_SmoothOneCell(FieldGridHeader* grid, int32_t row, int32_t column);
// Water delta -= 64 x step at an inside cell; an inner cell and its inner
// neighbours get normals and light.
void TerrainEdit_AdjustWaterAt(FieldGridHeader* grid, int32_t row, int32_t column, int32_t step);

// Brush radius in world units from a command's c: 64 x |signed low 16 bits|,
// at most 20480.
inline constexpr int32_t kTerrainBrushMaxRadius = 20480;
int32_t TerrainBrush_Radius(uint32_t c);

// Test hook: clears the once-only message flags of the editor.
void TerrainEditor_ResetMessageFlags();
