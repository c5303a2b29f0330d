// The field grid: the level's terrain as one arena block that keeps the
// layout of its .fld file at run time. A 512-byte header is followed by
// width x height cells of 128 bytes, row after row; cell (row, column) lies at
// 512 + (row x width + column) x 128, so a grid is (w x h + 4) x 128 bytes.
//
// World lattice: the point of cell (r, c) lies at x = 2305 c + 1152 r,
// y = -1999 r. Cells (r, c), (r, c+1), (r+1, c), (r+1, c+1) form a
// parallelogram that the diagonal (r, c+1)-(r+1, c) splits into two triangles.
//
// Every cell of the first and last row and column carries its edge bits and
// no other cell does; the interpolating queries refuse edge cells, which
// spares them bounds checks on the neighbours. Because a file's edge bits may
// lie until FieldGrid_InitCells rewrites them, those queries also refuse a
// parallelogram whose far corner lies outside the grid, so no read leaves the
// block whatever the flags say.
//
// All point queries take the world point as (y, x), y first; none changes
// the grid. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fixedmath.h"

struct WorldContext;

inline constexpr uint32_t kFieldGridMagic = 0x00646C66;  // "fld" and NUL
inline constexpr uint32_t kFieldGridFormatVersion = 1;
inline constexpr uint32_t kFieldGridConverterVersion = 0x60006;
inline constexpr uint32_t kFieldCellBytes = 128;
inline constexpr uint32_t kFieldGridHeaderBytes = 512;
// Error number of a rejected field grid image.
inline constexpr uint32_t kFieldGridRejected = 56;

// Lattice steps in world units.
inline constexpr int32_t kFieldColumnStepX = 2305;
inline constexpr int32_t kFieldRowStepX = 1152;
inline constexpr int32_t kFieldRowStepY = -1999;

// The 512-byte header: the data files' common header with the fields the
// terrain uses.
struct FieldGridHeader {
    uint32_t magic;             // kFieldGridMagic
    uint32_t assetSize;         // bytes of the image; (w x h + 4) x 128 in a file
    uint32_t formatVersion;     // 1
    uint32_t converterVersion;  // 0x60006
    uint8_t common[160];        // times, computer names (the common header)
    uint32_t materialFlags;     // bit k: some cell has material k (0..25)
    uint32_t runtimeFlags;      // bit 0: cell contents rewritten (kFieldGridChanged)
    uint32_t width;             // cells per row
    uint32_t height;            // rows
    uint8_t reserved[320];
};
static_assert(sizeof(FieldGridHeader) == 512);
static_assert(offsetof(FieldGridHeader, assetSize) == 4);
static_assert(offsetof(FieldGridHeader, formatVersion) == 8);
static_assert(offsetof(FieldGridHeader, converterVersion) == 12);
static_assert(offsetof(FieldGridHeader, materialFlags) == 176);
static_assert(offsetof(FieldGridHeader, runtimeFlags) == 180);
static_assert(offsetof(FieldGridHeader, width) == 184);
static_assert(offsetof(FieldGridHeader, height) == 188);

inline constexpr uint32_t kFieldGridChanged = 1;  // runtimeFlags bit 0

// One 128-byte terrain cell. The fields from x to flags are what a .fld file
// carries; the rest is run-time state (zero in a file where noted).
struct FieldCell {
    uint32_t surfacePacket;   // which surface packet draws the cell; random at level start
    uint32_t tint;            // colour the view tints the cell with; 0xFFFFFFFF none
    uint32_t groundNormal;    // azimuth low 16 bits, elevation high 16 bits (0x4000 up)
    // 12..63: the terrain drawing's last transform of the cell (view state,
    // read by no simulation code): ground and water-surface point on the
    // screen (20.12) and in view space (z = depth).
    int32_t groundScreenX, groundScreenY;             // 12, 16
    int32_t groundViewX, groundViewY, groundViewZ;    // 20, 24, 28
    uint32_t work32[3];                               // 32..43: not used
    int32_t surfaceScreenX, surfaceScreenY;           // 44, 48
    int32_t surfaceViewX, surfaceViewY, surfaceViewZ; // 52, 56, 60
    int32_t x;                // file: the cell point, on the lattice
    int32_t y;                // file
    int32_t ground;           // file: ground height
    int32_t water;            // file: water surface minus ground; above 0 = water of that depth
    uint32_t flags;           // file: FieldCellFlag bits
    uint32_t pattern;         // ((x & 15) << 4) | (y & 15), recomputed at level start
    uint32_t lightColour;     // light table entry for the ground normal: the lit ground colour
    uint32_t lightTag;        // tag of the light ramp: the water-surface colour
    uint32_t shadedGroundColour;   // 96: the drawing's ground colour after tint and lights (view state)
    uint32_t shadedSurfaceColour;  // 100: the same for the water surface (view state)
    uint8_t display;          // displayed visibility: 255 seen, 135 explored, 0 unseen
    uint8_t displayPad[3];    // zero in a file
    uint32_t claimingRuntime; // model runtime claiming the cell's resource (run-time pointer)
    uint8_t visibility[8];    // one byte per player 0..7
    uint32_t surfaceNormal;   // like groundNormal, from ground plus water delta
    uint32_t claim;           // resource claim of an extractor; zero in a file
};
static_assert(sizeof(FieldCell) == 128);
static_assert(offsetof(FieldCell, tint) == 4);
static_assert(offsetof(FieldCell, groundNormal) == 8);
static_assert(offsetof(FieldCell, groundScreenX) == 12 && offsetof(FieldCell, groundViewZ) == 28);
static_assert(offsetof(FieldCell, surfaceScreenX) == 44 && offsetof(FieldCell, surfaceViewZ) == 60);
static_assert(offsetof(FieldCell, shadedGroundColour) == 96 && offsetof(FieldCell, shadedSurfaceColour) == 100);
static_assert(offsetof(FieldCell, x) == 64);
static_assert(offsetof(FieldCell, y) == 68);
static_assert(offsetof(FieldCell, ground) == 72);
static_assert(offsetof(FieldCell, water) == 76);
static_assert(offsetof(FieldCell, flags) == 80);
static_assert(offsetof(FieldCell, pattern) == 84);
static_assert(offsetof(FieldCell, lightColour) == 88);
static_assert(offsetof(FieldCell, lightTag) == 92);
static_assert(offsetof(FieldCell, display) == 104);
static_assert(offsetof(FieldCell, claimingRuntime) == 108);
static_assert(offsetof(FieldCell, visibility) == 112);
static_assert(offsetof(FieldCell, surfaceNormal) == 120);
static_assert(offsetof(FieldCell, claim) == 124);

// Flag word bits.
inline constexpr uint32_t kFieldCellMaterialMask = 0xFF;
inline constexpr uint32_t kFieldCellVariantMask = 0x700;
inline constexpr uint32_t kFieldCellResource0 = 0x800;
inline constexpr uint32_t kFieldCellResource1 = 0x1000;
inline constexpr uint32_t kFieldCellEdgeLeft = 0x2000;
inline constexpr uint32_t kFieldCellEdgeTop = 0x4000;
inline constexpr uint32_t kFieldCellRunMark = 0x8000;
inline constexpr uint32_t kFieldCellVisited = 0x10000;
inline constexpr uint32_t kFieldCellRendererBits = 0x7FF0000;
inline constexpr uint32_t kFieldCellEdgeRight = 0x08000000;
inline constexpr uint32_t kFieldCellSavedMark = 0x10000000;   // the drawing queued the cell's water surface
// The bits the terrain drawing writes (projection bits 17-26 and the
// surface mark): view state, read by no simulation code.
inline constexpr uint32_t kFieldCellDrawBits = 0x17FE0000;
inline constexpr uint32_t kFieldCellWaterBarrier = 0x20000000;  // editor marker 1
inline constexpr uint32_t kFieldCellSourceStop = 0x40000000;    // editor marker 2
inline constexpr uint32_t kFieldCellEdgeBottom = 0x80000000;
inline constexpr uint32_t FieldCellEdgeBits = 0x88006000;

// Cell accessors (no checks).
inline FieldCell* FieldGrid_Cells(FieldGridHeader* grid) { return reinterpret_cast<FieldCell*>(grid + 1); }
inline const FieldCell* FieldGrid_Cells(const FieldGridHeader* grid) {
    return reinterpret_cast<const FieldCell*>(grid + 1);
}
inline FieldCell* FieldGrid_Cell(FieldGridHeader* grid, uint32_t row, uint32_t column) {
    return FieldGrid_Cells(grid) + (static_cast<size_t>(row) * grid->width + column);
}

// The load check, all comparisons unsigned: at least 512 bytes; width and
// height above 3; loadedSize >= asset size >= (w x h + 4) x 128 in 64 bits.
// Logs its own line on rejection.
bool FieldGrid_ValidateLoadedImage(const FieldGridHeader* grid, uint32_t loadedSize);

// Loads a .fld (or field.hex) image through the package loader and checks it.
// Null on failure with *error (may be null) set: 56 for a rejected image (the
// block is freed), else the loader's error, logged with the path.
FieldGridHeader* FieldGrid_LoadValidated(const char16_t* path, uint32_t* error);

// Stores the grid into the world context (nothing unless the block starts
// with the "fld" magic), computes every cell's normals and invalidates the
// camera through CameraHook_Invalidate.
void World_AttachFieldGrid(FieldGridHeader* grid, WorldContext* world);

// The top surface at a point of the world's grid: 0x7FFFF000 without a grid,
// else FieldGrid_HeightAt's result (0 where that fails).
inline constexpr int32_t kWorldNoSurfaceHeight = 0x7FFFF000;
int32_t World_SurfaceHeightAt(int32_t y, int32_t x, const WorldContext* world);

// Column (low 32 bits) and row (high 32 bits) of a world point in 20.12
// fixed point: index = value >> 12, fraction = value & 0xFFF. Far points wrap.
uint64_t FieldGrid_WorldToCell(int32_t y, int32_t x);
inline int32_t FieldGrid_ColumnOf(uint64_t cell) { return static_cast<int32_t>(static_cast<uint32_t>(cell)); }
inline int32_t FieldGrid_RowOf(uint64_t cell) { return static_cast<int32_t>(static_cast<uint32_t>(cell >> 32)); }

// Interpolating queries over the parallelogram that holds the point. False
// and *out = 0 outside, on an edge cell at its first or far corner, or when
// the far corner lies outside the grid.
bool FieldGrid_GroundHeightAt(int32_t y, int32_t x, const FieldGridHeader* grid, int32_t* out);
// Ground plus water delta: the water surface (below the ground on dry cells).
bool FieldGrid_WaterLevelAt(int32_t y, int32_t x, const FieldGridHeader* grid, int32_t* out);
// Ground plus the interpolated water delta where that is not negative.
bool FieldGrid_HeightAt(int32_t y, int32_t x, const FieldGridHeader* grid, int32_t* out);
// The interpolated water delta; 0 where the height queries fail.
int32_t FieldGrid_WaterDeltaAt(int32_t y, int32_t x, const FieldGridHeader* grid);
// Ground height and the orientation of the ground (azimuth low 16 bits,
// elevation high 16 bits) from the corners' ground normals. On failure both
// outputs are left as they were.
bool FieldGrid_HeightAndTiltAt(int32_t y, int32_t x, const FieldGridHeader* grid, int32_t* height, uint32_t* tilt);

// Nearest-cell queries (2048 added to column and row before the index):
// the cell point (x, y, ground height) of the nearest cell, edge cells
// included; outside the grid false and (x, y, 0) of the query.
bool FieldGrid_CellPointAt(int32_t y, int32_t x, const FieldGridHeader* grid, FixedVector* point);
// The same with ground plus water delta as the third component.
bool FieldGrid_CellSurfacePointAt(int32_t y, int32_t x, const FieldGridHeader* grid, FixedVector* point);
// The nearest cell itself, or null outside the grid (or without one).
const FieldCell* FieldGrid_NearestCellAt(int32_t y, int32_t x, const FieldGridHeader* grid);
// The nearest cell's water delta; 0 outside the grid.
int32_t FieldGrid_CellWaterDeltaAt(int32_t y, int32_t x, const FieldGridHeader* grid);

// Level start: keeps the simulation's random sequence (two Random_Next draws
// per cell), sets surface packets, variants, patterns, tints and the edge
// bits, and the changed bit. Reads TerrainSurfacePacketBits.
void FieldGrid_InitCells(FieldGridHeader* grid);
// Saved fields: the changed bit and every pattern byte.
void FieldGrid_RefreshCellPattern(FieldGridHeader* grid);
// Sets the tint of every cell.
void FieldGrid_FillCellValue(uint32_t value, FieldGridHeader* grid);
// The terrain editor's level save: a copy with run-time state cleared,
// written atomically to `path`. False with *error on failure.
bool FieldGrid_MakeCleanCopy(const FieldGridHeader* grid, uint32_t* error, const char16_t* path);

// Index bit count k of the loaded terrain surface packet table (0 while none
// is loaded); FieldGrid_InitCells masks each cell's draw to its low k & 31
// bits. Set by the terrain visual resources.
extern uint32_t TerrainSurfacePacketBits;

// The camera's invalidation after a grid is attached (the renderer's
// Camera_Invalidate, installed by the renderer); empty by default.
using CameraInvalidateFn = void (*)(WorldContext* world);
extern CameraInvalidateFn CameraHook_Invalidate;

// Height function of a movement kind (ModelDefinition offset 632):
// 0 ground, 1 water level, 2 and 3 ground, 4 top surface.
using FieldHeightFn = bool (*)(int32_t y, int32_t x, const FieldGridHeader* grid, int32_t* out);
inline constexpr uint32_t kFieldHeightFunctionCount = 5;
// Five 32-bit code addresses, filled before main by
// FieldGrid_InitHeightFunctionTable with Ptr32 checks.
extern uint32_t FieldHeightFunctionTable[kFieldHeightFunctionCount];
void FieldGrid_InitHeightFunctionTable();
// The function of a movement kind (null for kinds above 4).
FieldHeightFn FieldHeightFunction_ForKind(uint32_t kind);
