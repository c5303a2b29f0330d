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

// ---------------------------------------------------------------------------
// Area operations on the cells around a world point (y, x): the centre, the
// nearest lattice cell (FieldGrid_NearestHexCell), and the reveal shape
// around it (terrain/field_walk.h) with the limit L of the radius, compared
// unsigned. Each call sets L and its working values when it starts.

// The values the last area operation started with.
extern uint32_t FieldAreaLimit;
extern int32_t FieldAreaReference;

// Sets L and the reference; the centre's index (row x width + column), or
// false without a grid or when the centre lies outside it (edge cells count
// as inside).
bool FieldArea_SiteCentre(int32_t radius, int32_t reference, int32_t y, int32_t x, const FieldGridHeader* grid,
                          uint32_t* index);

// Site tests: 1 when a building of the radius may not stand there, 0 when it
// may. No grid, a centre outside, or an edge cell (or the grid's border)
// anywhere in the shape blocks. Dry: every cell dry (water delta 0 or below)
// with its ground within reference -1024 .. +1024. Wet: the centre's water
// delta 0 or above and its ground tilted at most 22.5 degrees, every other
// cell's water delta 0 or above and its water surface so tilted; the
// reference height is not used.
uint32_t FieldArea_TestDrySite(int32_t radius, int32_t referenceHeight, int32_t y, int32_t x, FieldGridHeader* grid);
uint32_t FieldArea_TestWetSite(int32_t radius, int32_t referenceHeight, int32_t y, int32_t x, FieldGridHeader* grid);

// Site marks of the placement preview: cell tint := value on the area's dry
// cells (water delta below 0) whose flag word shares a bit with the mask, or
// on its wet cells (above 0; the centre also needs a shared bit). An edge
// cell ends its branch or sector. Sets the header's changed bit. 1 when
// nothing was written (no grid, centre outside or an edge cell), else 0.
// View state only: the tint and the changed bit are no simulation input.
uint32_t FieldArea_SetValueOnDryCells(uint32_t mask, uint32_t value, int32_t radius, int32_t y, int32_t x,
                                      FieldGridHeader* grid);
uint32_t FieldArea_SetValueOnWetCells(uint32_t mask, uint32_t value, int32_t radius, int32_t y, int32_t x,
                                      FieldGridHeader* grid);

// Levels a building site: unless the centre is outside, an edge cell or wet
// (water delta above 0), the centre and the shape's cells get ground :=
// height with their water surface kept. Normals and light stay as they are.
void FieldHeight_SetInRadius(int32_t radius, int32_t height, int32_t y, int32_t x, FieldGridHeader* grid);

// Digs a crater (a mound with a negative depth) of the radius around the
// point over the inner cells of its bounding box, then recomputes their
// normals and light. Nothing for a radius of 0 or below or without a grid.
// A material of 0 or above overwrites the material byte (its low 8 bits).
void Terrain_DeformCrater(int32_t material, int32_t radius, int32_t depth, int32_t y, int32_t x,
                          FieldGridHeader* grid);
// One cell of the crater: a parabolic bowl, -depth at the centre; a wet cell
// keeps its water surface.
void Terrain_CraterCell(int32_t material, int32_t radius, int32_t depth, int32_t y, int32_t x, FieldCell* cell);

// Site test and site mark of each movement kind (ModelDefinition offset
// 632): five 32-bit code addresses each, filled before main with Ptr32
// checks. Kind 1 (water) takes the wet functions, the others the dry ones.
using FieldSiteTestFn = uint32_t (*)(int32_t radius, int32_t referenceHeight, int32_t y, int32_t x,
                                     FieldGridHeader* grid);
using FieldSiteMarkFn = uint32_t (*)(uint32_t mask, uint32_t value, int32_t radius, int32_t y, int32_t x,
                                     FieldGridHeader* grid);
inline constexpr uint32_t kFieldSiteFunctionCount = 5;
extern uint32_t FieldArea_SiteTestTable[kFieldSiteFunctionCount];
extern uint32_t FieldArea_SiteMarkTable[kFieldSiteFunctionCount];
void FieldArea_InitSiteFunctionTables();
