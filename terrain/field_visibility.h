// Field visibility: one byte per player in every cell (fog of war) and the
// display byte the view draws, which fades toward what the view player knows
// through the shade table; and what the armies reveal.
//
// Visibility byte bits: 0x01 revealed everywhere, 0x02 near an army of the
// player's faction, 0x04 counts as current, 0x08..0x40 in line of sight,
// 0x80 explored (survives the clearing). Player numbers above 7 change and
// reveal nothing; HideAll and the radius mark log the first such call.
#pragma once

#include <cstdint>

#include "terrain/field_grid.h"
#include "world/world_records.h"

inline constexpr uint8_t kVisibilityRevealed = 0x01;
inline constexpr uint8_t kVisibilityNear = 0x02;
inline constexpr uint8_t kVisibilityExplored = 0x80;
inline constexpr uint8_t kDisplayVisible = 255;
inline constexpr uint8_t kDisplayExplored = 135;
inline constexpr uint8_t kDisplayStep = 21;

// The fade table: 65,536 bytes on a 64 KiB boundary inside a 0x20000-byte
// arena block, indexed by visibility byte x 256 + display byte; gives the
// next display byte. Null until FieldShadeTable_Build ran.
extern uint8_t* FieldShadeTable;
// Builds the table once at start-up; false with the arena's error.
bool FieldShadeTable_Build(uint32_t* error);
// Gives the table's block back (shutdown and tests).
void FieldShadeTable_Free();

// Every visibility byte &= 0x80.
void FieldVisibility_ClearCurrent(FieldGridHeader* grid);
// Sets or clears bit 0x01 of the player's byte in every cell.
void FieldVisibility_RevealAll(uint32_t player, FieldGridHeader* grid);
void FieldVisibility_HideAll(uint32_t player, FieldGridHeader* grid);
// One fade step of every cell's display byte toward the player's byte.
void FieldVisibility_FadeDisplay(uint32_t player, FieldGridHeader* grid);
// Display := 255 when the player's byte has any of 0x79, else 135 when
// explored, else 0.
void FieldVisibility_ResetDisplay(uint32_t player, FieldGridHeader* grid);
// True without a grid, when the nearest cell lies outside, or when the view
// player's byte there has neither 0x01 nor 0x02.
bool FieldVisibility_IsHidden(int32_t y, int32_t x, const WorldContext* world);
// The same for a given view player and grid (the world's view faction and
// field grid).
bool FieldVisibility_IsHiddenOnGrid(uint32_t viewPlayer, int32_t y, int32_t x, const FieldGridHeader* grid);
// True outside the grid or when the player's byte at the nearest cell has
// none of 0xF9.
bool FieldVisibility_IsUnexplored(uint32_t player, int32_t y, int32_t x, const FieldGridHeader* grid);

// The nearest lattice cell of a 20.12 column (low 32 bits) and row (high 32
// bits) pair, as the reveal centre and the area operations take it.
void FieldGrid_NearestHexCell(uint64_t cellPair, int32_t* row, int32_t* column);

// The reveal shape's limit L in quarter cells for a radius (compared as
// unsigned): 1 below 576, radius / 576 below 0x24000, else 255. Kept for the
// site marks; the walks take their limit from their own radius and never
// read this word.
extern uint32_t FieldRevealRadiusLimit;
void FieldVisibility_SetRadiusLimit(uint32_t radius);

// Two bits per player over the centre (row and column rounded separately)
// and up to n - 1 cells in each of the six directions: bit 2p when player p
// has only explored them, bit 2p + 1 when it sees something now. 0 outside
// the grid or on an edge centre. A negative radius takes the largest star.
uint16_t FieldVisibility_AreaMask(int32_t radius, int32_t y, int32_t x, const FieldGridHeader* grid);
// The three visibility words a shot or effect draws with; word 2 (view
// state) follows the view player taken modulo 8.
void FieldVisibility_MakeDrawState(uint32_t state[3], uint32_t drawFlags, uint32_t objectMask, uint32_t areaMask,
                                   uint32_t viewPlayer);

// ORs `bits` (one byte per player) into the visibility bytes of the centre
// (the nearest lattice cell of the point) and of the cells of the reveal
// shape of `radius` that a horizon walk from `eyeHeight` sees. Nothing when
// the centre lies outside or is an edge cell.
void FieldVisibility_Reveal(uint64_t bits, int32_t radius, int32_t eyeHeight, int32_t y, int32_t x,
                            FieldGridHeader* grid);
// Sets bit 0x02 of the player's byte in the centre (the cell whose
// parallelogram holds the point) and every cell of the reveal shape of
// `radius`. Nothing when the centre lies outside or is an edge cell, or for a
// player outside 0..7 (logged once).
void FieldVisibility_MarkPlayerRadius(int32_t radius, int32_t y, int32_t x, uint32_t player, FieldGridHeader* grid);
