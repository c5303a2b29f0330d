// Rays against the terrain: where a straight segment first meets the field.
// Shots and lines of fire ask against the ground or the water surface; the
// camera and the shadow builder ask against the ground extended outward from
// the grid's border.
//
// A segment starts at (x, y, z) and runs along FixedMath_VectorFromAngles(
// elevation, heading, length). Its ends are taken into 20.12 cell coordinates
// (FieldGrid_WorldToCell, no rounding); the walk visits the cells under its
// ground projection in order, at most 1,023 of them, and tests the segment
// exactly against the two triangles of each. The end point is start + vector
// in unsigned 32-bit arithmetic, so far points wrap as every peer computes
// them. All arithmetic is integer and exact (128-bit where 64 bits could
// overflow), so every machine finds the same hit.
//
// Distances are world units from the start to the hit point; a miss reports
// 0x7FFFFFFF and false. Without a grid every ray misses. Main thread only; no
// call allocates.
#pragma once

#include <cstdint>

#include "terrain/field_grid.h"

inline constexpr int32_t kFieldRayMiss = 0x7FFFFFFF;
// Cells one walk visits at most.
inline constexpr uint32_t kFieldRayMaxCells = 1023;

// Against the ground heights of the cells inside the grid (cells whose
// parallelogram leaves the grid are passed over). On a hit *material, when
// given, receives the material byte of the hit cell's first corner; on a miss
// it is left as it was.
bool FieldGrid_RayHitGround(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                            const FieldGridHeader* grid, int32_t* distance, uint32_t* material);
// Asks the cache for the heights of the cell a ray from (y, x) starts in (a
// hint only: it changes no state), so that a caller with other work before
// its ground test finds them there.
void FieldGrid_PrefetchRayStart(int32_t y, int32_t x, const FieldGridHeader* grid);
// Against ground plus water delta (the raw delta, also where it is negative).
bool FieldGrid_RayHitSurface(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                             const FieldGridHeader* grid, int32_t* distance);
// Against the ground with the border heights extended outward: every cell of
// the walk is tested. Beyond the first or last row each column keeps the
// border row's height, beyond the first or last column each row keeps the
// border column's height, and the four corner regions the corner cell's.
bool FieldGrid_RayHitGroundClamped(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y,
                                   int32_t x, const FieldGridHeader* grid, int32_t* distance);

// One cell. The start point lies at (rowOffset, columnOffset) from the cell's
// first corner A in 20.12 units and at height z; the segment runs dRow,
// dColumn (magnitudes below 2^40; a walk's are below 2^33) and dz. Corner
// heights: A (row, column), B (row, column + 1), C (row + 1, column), D (row +
// 1, column + 1). Tests the triangles (A, B, C) and (B, D, C) and reports the
// nearer hit; a segment lying in a triangle's plane hits where its ground
// projection enters the triangle. Exact for every input in range.
bool FieldGrid_RayHitCell(int32_t dz, int64_t dRow, int64_t dColumn, int32_t z, int32_t hD, int32_t hC, int32_t hB,
                          int32_t hA, int32_t rowOffset, int32_t columnOffset, int32_t* distance);

// The walk's step from the cell whose first corner is (*cellRow,
// *cellColumn) in 20.12 units, with index *cell (row x rowStride + column; it
// may name a cell outside the grid, which the walk never reads). Moves one
// row when the segment leaves through the lower or upper boundary, else one
// column. True when the walk is over: the end point lies in the current cell,
// or the segment has no horizontal extent left to follow.
bool FieldGrid_RayNextCell(int32_t endRow, int32_t endColumn, int32_t startRow, int32_t startColumn, int64_t rowStride,
                           int64_t* cell, int64_t* cellRow, int64_t* cellColumn);
