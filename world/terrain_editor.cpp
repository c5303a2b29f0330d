// The terrain editor's commands (see terrain_editor.h): plane access and
// allocation, the relight around a changed cell, the two brushes with their
// revert and apply passes, smoothing, paint and the two span fills, the water
// step, the marker and resource bits.
//
// Cells are addressed by storage index (row x width + column, 64-bit). A
// brush centre must be inside the grid by both coordinates, so a column equal
// to the width (which the command check lets through) brushes nothing. Edge
// cells are known by their place as well as by their flags, so a grid whose
// flags lie never makes a relight read outside its block.
#include "world/terrain_editor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/fixedmath.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "terrain/field_shading.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

// Runs the editor's commands on the running world's field grid, changing ground, water and flag
// bits of its cells. Each player's height and material planes hold one 32-bit value per cell,
// either a captured value or a signed difference, depending on the last command. The height
// brushes first undo the displacement left in the plane, then apply the new stroke and leave its
// displacement there, so a dragged brush does not pile up. The planes must have been allocated for
// the grid's cell count before a plane command can work. These flags limit each message to one log
// line until they are reset.
std::atomic<bool> blockLogged, heightPlaneLogged, materialPlaneLogged, resourceIndexLogged, noGridLogged;

// The cell count the planes were sized for (0: none allocated).
uint64_t planeCells;

// Reduces modulo 2^32, so sums done in 64 bits wrap instead of overflowing a signed int: 2^31
// becomes -2^31.
int32_t wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

FieldGridHeader* runningGrid() {
    WorldContext* world = TerrainHook_RunningWorld == nullptr ? nullptr : TerrainHook_RunningWorld();
    FieldGridHeader* grid = world == nullptr ? nullptr : Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    if (grid == nullptr && !noGridLogged.exchange(true)) {
        Log_Write("terrain editor: command without a running field grid, ignored");
    }
    return grid;
}

// Widened before multiplying, since 70000 x 70000 cells would not fit 32 bits.
uint64_t cellCount(const FieldGridHeader* grid) { return uint64_t{grid->width} * grid->height; }

// Inside by both 20.12 coordinates.
bool inside(const FieldGridHeader* grid, int32_t row, int32_t column) {
    // Negative values are refused first; the shift by 12 then drops the fraction, so the row
    // values 20480 to 24575 all mean row 5.
    return row >= 0 && column >= 0 && static_cast<uint32_t>(row >> 12) < grid->height &&
           static_cast<uint32_t>(column >> 12) < grid->width;
}
// Call only after inside() has accepted the pair. Row 0x3000 and column 0x5800 in a grid 64 wide
// give 3 * 64 + 5 = 197.
uint64_t indexOf(const FieldGridHeader* grid, int32_t row, int32_t column) {
    return static_cast<uint64_t>(row >> 12) * grid->width + static_cast<uint64_t>(column >> 12);
}

void setChanged(FieldGridHeader* grid) { grid->runtimeFlags |= kFieldGridChanged; }

int32_t* planeOf(uint32_t player, bool height) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) {
        if (!blockLogged.exchange(true)) {
            Log_Write("terrain editor: command for player %u without a selection block, ignored", player);
        }
        return nullptr;
    }
    const uint32_t link = height ? block->heightPlane : block->materialPlane;
    const WorldContext* world = TerrainHook_RunningWorld == nullptr ? nullptr : TerrainHook_RunningWorld();
    const FieldGridHeader* grid = world == nullptr ? nullptr : Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    // A plane is handed out only while the running grid has the cell count the planes were sized
    // for; otherwise loops over the grid could run past its end. A mismatch is reported like a
    // missing plane.
    if (link != 0 && grid != nullptr && cellCount(grid) == planeCells) return Ptr32_ToPointer<int32_t>(link);
    if (height) {
        if (!heightPlaneLogged.exchange(true)) {
            Log_Write("terrain editor: player %u has no terrain height plane, height edit ignored", player);
        }
    } else if (!materialPlaneLogged.exchange(true)) {
        Log_Write("terrain editor: player %u has no material edit plane, material edit ignored", player);
    }
    return nullptr;
}

// The running grid and the sender's plane, or false.
bool takePlane(uint32_t player, bool height, FieldGridHeader** grid, int32_t** plane) {
    *grid = runningGrid();
    if (*grid == nullptr) return false;
    *plane = planeOf(player, height);
    return *plane != nullptr;
}

// For interior cells only; the callers here rule out edge cells with TerrainEdit_IsEdgeCell first.
void normalAndLight(FieldGridHeader* grid, uint64_t index) {
    FieldCell* cell = FieldGrid_Cells(grid) + index;
    FieldShading_CellNormal(grid->width * kFieldCellBytes, cell);
    FieldShading_LightCell(cell);
}

// Ground += delta with the water surface kept (water delta -= delta).
void moveGround(FieldCell* cell, int64_t delta) {
    // With ground 1000, water 200 and delta 50 the cell ends at 1050 and 150, and the sum stays
    // 1200.
    cell->water = wrap(int64_t{cell->water} - delta);
    cell->ground = wrap(int64_t{cell->ground} + delta);
}

// Calls `brush(row, column)` at the named cell, or at each of the sender's
// marked cells in list order when the named pair is one of them.
template <typename Brush>
void atNamedOrMarked(uint32_t player, int32_t row, int32_t column, Brush brush) {
    const PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr || Selection_FindMarkedCell(column, row, player)) {
        brush(row, column);
        return;
    }
    // The stored count is capped at the array's capacity. The pairs hold the column first, hence
    // the swapped indices.
    const uint32_t count = std::min(block->markedCount, kMarkedCellCapacity);
    for (uint32_t i = 0; i < count; ++i) brush(block->markedCells[i][1], block->markedCells[i][0]);
}

// The raised-cosine weight w + 2^28 (0 .. 2^29) of a cell at distance from
// the centre's point, or -1 beyond r + 1.
int64_t brushWeight(const FieldCell& centre, const FieldCell& cell, int32_t r) {
    // The extra 1 keeps the division below defined for a radius of 0.
    const int64_t reach = int64_t{r} + 1;
    const int64_t dx = int64_t{cell.x} - centre.x, dy = int64_t{cell.y} - centre.y;
    // This cheap box test also keeps both differences small enough for the 32-bit casts that
    // follow.
    if (dx > reach || dx < -reach || dy > reach || dy < -reach) return -1;
    const auto d = static_cast<int64_t>(FixedMath_Length2(static_cast<int32_t>(dx), static_cast<int32_t>(dy)));
    if (d > reach) return -1;
    // Maps the distance 0..reach to 0..32768: with r = 1023 a distance of 512 gives 16384, the
    // midpoint of the falloff.
    const int64_t k = d * 32768 / reach;
    return int64_t{FixedMath_Cos(static_cast<uint32_t>(k))} + (int64_t{1} << 28);
}

// Runs `apply(cell index, weight)` over the brush box of half-size `span`
// (20.12 units) around the centre, row by row.
template <typename Apply>
void overBox(FieldGridHeader* grid, int32_t row, int32_t column, int32_t r, int64_t span, Apply apply) {
    if (!inside(grid, row, column)) return;
    // The box is clipped to the grid, and its far sides are rounded up by the 4095. Row 40960 with
    // span 6000 covers rows 8 to 12; without the rounding row 12 would be lost. The box only
    // limits the candidates: brushWeight decides by the cells' x and y.
    const int64_t r0 = std::max<int64_t>(0, (int64_t{row} - span) >> 12);
    const int64_t r1 = std::min<int64_t>(int64_t{grid->height} - 1, (int64_t{row} + span + 4095) >> 12);
    const int64_t c0 = std::max<int64_t>(0, (int64_t{column} - span) >> 12);
    const int64_t c1 = std::min<int64_t>(int64_t{grid->width} - 1, (int64_t{column} + span + 4095) >> 12);
    const FieldCell* cells = FieldGrid_Cells(grid);
    // Distances start from the stored point of the centre cell, so the fraction of the brush
    // coordinates has no effect on the weights.
    const FieldCell& centre = cells[indexOf(grid, row, column)];
    for (int64_t y = r0; y <= r1; ++y) {
        for (int64_t x = c0; x <= c1; ++x) {
            const uint64_t i = static_cast<uint64_t>(y) * grid->width + static_cast<uint64_t>(x);
            const int64_t weight = brushWeight(centre, cells[i], r);
            if (weight >= 0) apply(i, weight);
        }
    }
}

// Undoes the plane's displacement cell by cell in storage order; `after`
// then sets the cell's plane value.
template <typename After>
void revertStroke(FieldGridHeader* grid, int32_t* plane, After after) {
    FieldCell* cells = FieldGrid_Cells(grid);
    const uint64_t count = cellCount(grid);
    for (uint64_t i = 0; i < count; ++i) {
        // The plane must hold displacements (new minus old) here, not captured heights, or the
        // ground would be moved by its own height.
        const int32_t e = plane[i];
        if (e != 0) {
            moveGround(&cells[i], -int64_t{e});
            if (!TerrainEdit_IsEdgeCell(grid, i)) FieldShading_RelightAround(grid, i, plane);
        }
        // Set after the relight, which still needs to see the old value. It also runs for cells
        // that were not displaced, so the whole plane is rewritten.
        plane[i] = after(cells[i]);
    }
}

}  // namespace

// --- planes ---

uint32_t TerrainEditor_AllocatePlanes(const FieldGridHeader* grid) {
    if (grid == nullptr) return 0;
    const uint64_t cells = cellCount(grid);
    // The arena takes a 32-bit byte count, so the size is checked in 64 bits before the cast
    // below. A grid without cells is refused as well.
    if (cells == 0 || cells * 4 > 0xFFFF0000u) {
        Log_Write("terrain editor: edit planes for %u x %u cells cannot be sized; the session does not start",
                  grid->width, grid->height);
        return kErrorArenaFull;
    }
    const auto bytes = static_cast<uint32_t>(cells * 4);
    for (void* entry : PlayerSelectionBlockTable) {
        auto* block = static_cast<PlayerSelectionBlock*>(entry);
        if (block == nullptr) continue;
        for (uint32_t* link : {&block->heightPlane, &block->materialPlane}) {
            // A plane that is already linked is kept with its contents; only gaps are filled.
            if (*link != 0) continue;
            void* plane = nullptr;
            if (uint32_t result = ArenaHooks.Alloc(bytes, &plane); result != 0) {
                Log_Write("terrain editor: no room for an edit plane of %u bytes (error %u); the session does not "
                          "start",
                          bytes, result);
                // Planes linked before the failure stay linked, and planeCells is not updated;
                // TerrainEditor_FreePlanes can release them.
                return result;
            }
            // Zero means "no displacement". Leftover values would be undone as a stroke by the
            // first brush command.
            std::memset(plane, 0, bytes);
            *link = Ptr32_FromPointer(plane);
        }
    }
    // Set last, when no allocation has failed, because planeOf compares it with the running grid.
    planeCells = cells;
    return 0;
}

// Clearing the links makes a second call harmless, and null blocks are accepted. With planeCells
// at 0, planeOf no longer matches a grid that has cells.
void TerrainEditor_FreePlanes(PlayerSelectionBlock* blocks, uint32_t count) {
    for (uint32_t i = 0; blocks != nullptr && i < count; ++i) {
        for (uint32_t* link : {&blocks[i].heightPlane, &blocks[i].materialPlane}) {
            if (*link != 0) ArenaHooks.Free(Ptr32_ToPointer<void>(*link));
            *link = 0;
        }
    }
    planeCells = 0;
}

int32_t* TerrainEditor_SelectionHeightPlane(uint32_t player) { return planeOf(player, true); }
int32_t* TerrainEditor_SelectionMaterialPlane(uint32_t player) { return planeOf(player, false); }

void TerrainEditor_ResetMessageFlags() {
    for (auto* flag : {&blockLogged, &heightPlaneLogged, &materialPlaneLogged, &resourceIndexLogged, &noGridLogged}) {
        *flag = false;
    }
}

// --- shared steps ---

bool TerrainEdit_IsEdgeCell(const FieldGridHeader* grid, uint64_t index) {
    const uint64_t row = index / grid->width, column = index % grid->width;
    // The place is tested before the flags are read, so an index past the last row returns here
    // without touching the cell array. In a grid 5 wide, columns 0 and 4 are edges.
    if (row == 0 || column == 0 || row + 1 >= grid->height || column + 1 >= grid->width) return true;
    return (FieldGrid_Cells(grid)[index].flags & FieldCellEdgeBits) != 0;
}

// The index must be an interior cell, otherwise the neighbour indices could leave the grid. The
// rows are staggered: the neighbours above are at the same column and one to the right, those
// below at one to the left and the same. For index 54 in a grid 10 wide these are 44, 45, 63 and
// 64.
void FieldShading_RelightAround(FieldGridHeader* grid, uint64_t index, const int32_t* plane) {
    const uint64_t width = grid->width;
    normalAndLight(grid, index);
    for (const uint64_t side : {index - 1, index + 1}) {
        // The plane value matters only for the left and right neighbours: a non-zero one is
        // skipped. The four in the adjacent rows are relit whatever their value.
        if (!TerrainEdit_IsEdgeCell(grid, side) && plane[side] == 0) normalAndLight(grid, side);
    }
    for (const uint64_t other : {index - width, index - width + 1, index + width - 1, index + width}) {
        if (!TerrainEdit_IsEdgeCell(grid, other)) normalAndLight(grid, other);
    }
}

// The low half of the command word is a signed size whose sign is dropped: 0xFFF0 is -16 and gives
// 1024. The magnitude is taken in 64 bits, so -32768 is handled too.
int32_t TerrainBrush_Radius(uint32_t c) {
    const int32_t s = static_cast<int16_t>(c & 0xFFFF);
    return static_cast<int32_t>(std::min<int64_t>(64 * std::abs(int64_t{s}), kTerrainBrushMaxRadius));
}

// Works on absolute heights in the plane, not on the ground; the calling command transfers the
// result. A value moves towards t by weight / 2^29: 100 with t = 300 and half weight becomes 200.
// Overlapping brushes move it further but not past t.
void TerrainBrush_Flatten(FieldGridHeader* grid, int32_t* plane, int32_t row, int32_t column, int32_t r, int32_t t) {
    overBox(grid, row, column, r, 4 * int64_t{r}, [&](uint64_t i, int64_t weight) {
        const int32_t value = wrap(plane[i] + (((int64_t{t} - plane[i]) * weight) >> 29));
        if (value != plane[i]) plane[i] = value;
    });
}

// Adds weighted displacements to the plane and limits the sum to d, so overlapping marked cells
// can't exceed one full shift. With d = -640, two half weights give -320 and -640, and a third
// leaves -640.
void TerrainBrush_Shift(FieldGridHeader* grid, int32_t* plane, int32_t row, int32_t column, int32_t r, int32_t d) {
    overBox(grid, row, column, r, 2 * int64_t{r}, [&](uint64_t i, int64_t weight) {
        const int64_t v = plane[i] + ((int64_t{d} * weight) >> 29);
        plane[i] = wrap(d >= 0 ? std::min<int64_t>(v, d) : std::max<int64_t>(v, d));
    });
}

void TerrainEdit_SmoothOneCell(FieldGridHeader* grid, int32_t row, int32_t column) {
    const int64_t r = row >> 12, c = column >> 12;
    // Stays clear of the border, so the six neighbours read below lie inside the grid.
    if (r < 2 || r > int64_t{grid->height} - 2 || c < 2 || c > int64_t{grid->width} - 2) return;
    const int64_t w = grid->width;
    const int64_t i = r * w + c;
    FieldCell* cells = FieldGrid_Cells(grid);
    int64_t sum = 0;
    for (const int64_t n : {i - w, i - w + 1, i - 1, i + 1, i + w - 1, i + w}) sum += cells[n].ground;
    // Takes the mean of the neighbours without the cell itself: five at 100 and one at 160 give
    // 110, so a ground of 130 drops by 20 and its water grows by 20. The result is written at
    // once, so a marked cell smoothed later already reads it.
    moveGround(&cells[i], sum / 6 - cells[i].ground);
}

// A positive step lowers the water by 64 units per step: step 3 subtracts 192. An edge cell gets
// the new water but no relight. Unlike FieldShading_RelightAround, no plane is consulted for the
// neighbours.
void TerrainEdit_AdjustWaterAt(FieldGridHeader* grid, int32_t row, int32_t column, int32_t step) {
    if (!inside(grid, row, column)) return;
    const uint64_t i = indexOf(grid, row, column);
    FieldCell& cell = FieldGrid_Cells(grid)[i];
    cell.water = wrap(int64_t{cell.water} - 64 * int64_t{step});
    if (TerrainEdit_IsEdgeCell(grid, i)) return;
    const uint64_t w = grid->width;
    normalAndLight(grid, i);
    for (const uint64_t n : {i - 1, i + 1, i - w, i - w + 1, i + w - 1, i + w}) {
        if (!TerrainEdit_IsEdgeCell(grid, n)) normalAndLight(grid, n);
    }
}

// --- plane commands ---

void TerrainEditCommand_ClearHeightPlane(uint32_t player, uint32_t, uint32_t, uint32_t) {
    FieldGridHeader* grid;
    int32_t* plane;
    if (!takePlane(player, true, &grid, &plane)) return;
    // Makes the last stroke permanent: the terrain stays, and the next brush finds no displacement
    // to undo.
    std::fill(plane, plane + cellCount(grid), 0);
}

// Leaves absolute heights in the plane. TerrainEditCommand_DiffHeight has to turn them into
// differences before TerrainEditCommand_ApplyHeightPlane can use them.
void TerrainEditCommand_CaptureHeight(uint32_t player, uint32_t, uint32_t, uint32_t) {
    FieldGridHeader* grid;
    int32_t* plane;
    if (!takePlane(player, true, &grid, &plane)) return;
    const FieldCell* cells = FieldGrid_Cells(grid);
    for (uint64_t i = 0, n = cellCount(grid); i < n; ++i) plane[i] = cells[i].ground;
}

// Stores current minus captured: a cell captured at 100 and now at 130 gets 30.
void TerrainEditCommand_DiffHeight(uint32_t player, uint32_t, uint32_t, uint32_t) {
    FieldGridHeader* grid;
    int32_t* plane;
    if (!takePlane(player, true, &grid, &plane)) return;
    const FieldCell* cells = FieldGrid_Cells(grid);
    for (uint64_t i = 0, n = cellCount(grid); i < n; ++i) plane[i] = wrap(int64_t{cells[i].ground} - plane[i]);
}

void TerrainEditCommand_CaptureMaterial(uint32_t player, uint32_t, uint32_t, uint32_t) {
    FieldGridHeader* grid;
    int32_t* plane;
    if (!takePlane(player, false, &grid, &plane)) return;
    const FieldCell* cells = FieldGrid_Cells(grid);
    for (uint64_t i = 0, n = cellCount(grid); i < n; ++i) plane[i] = static_cast<int32_t>(cells[i].flags & 0xFF);
}

// The sign is the reverse of the height difference, captured minus current, because the material
// apply step adds the plane. Captured 5 and now 9 gives -4.
void TerrainEditCommand_DiffMaterial(uint32_t player, uint32_t, uint32_t, uint32_t) {
    FieldGridHeader* grid;
    int32_t* plane;
    if (!takePlane(player, false, &grid, &plane)) return;
    const FieldCell* cells = FieldGrid_Cells(grid);
    for (uint64_t i = 0, n = cellCount(grid); i < n; ++i) plane[i] = wrap(int64_t{plane[i]} - (cells[i].flags & 0xFF));
}

// Subtracts the difference and then negates it, so the same command alternates between undo and
// redo: 30 takes the ground from 130 to 100 and leaves -30, and the next run brings it back to
// 130.
void TerrainEditCommand_ApplyHeightPlane(uint32_t player, uint32_t, uint32_t, uint32_t) {
    FieldGridHeader* grid;
    int32_t* plane;
    if (!takePlane(player, true, &grid, &plane)) return;
    setChanged(grid);
    FieldCell* cells = FieldGrid_Cells(grid);
    for (uint64_t i = 0, n = cellCount(grid); i < n; ++i) {
        const int32_t f = plane[i];
        if (f == 0) continue;
        moveGround(&cells[i], -int64_t{f});
        plane[i] = wrap(-int64_t{f});
        if (!TerrainEdit_IsEdgeCell(grid, i)) FieldShading_RelightAround(grid, i, plane);
    }
}

// The material byte moves by the plane value modulo 256; the rest of the
// flag word stays, so a carry can never reach the variant, resource or
// marker bits when the material changed since the capture.
void TerrainEditCommand_ApplyMaterialPlane(uint32_t player, uint32_t, uint32_t, uint32_t) {
    FieldGridHeader* grid;
    int32_t* plane;
    if (!takePlane(player, false, &grid, &plane)) return;
    FieldCell* cells = FieldGrid_Cells(grid);
    for (uint64_t i = 0, n = cellCount(grid); i < n; ++i) {
        const uint32_t flags = cells[i].flags;
        // The sum is cut to the low byte before it is merged. Material 9 with plane value -4
        // becomes 5, and the negated 4 restores 9 on the next run.
        cells[i].flags = (flags & ~kFieldCellMaterialMask) | ((flags + static_cast<uint32_t>(plane[i])) & 0xFF);
        plane[i] = wrap(-int64_t{plane[i]});
    }
}

// --- brushes ---

void TerrainEditCommand_FlattenHeight(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    FieldGridHeader* grid;
    int32_t* plane;
    if (!takePlane(player, true, &grid, &plane)) return;
    // Undoes the previous stroke and fills the plane with the restored ground, which is the
    // absolute form that TerrainBrush_Flatten works on.
    revertStroke(grid, plane, [](const FieldCell& cell) { return cell.ground; });
    const auto row = static_cast<int32_t>(a), column = static_cast<int32_t>(b);
    if (inside(grid, row, column)) {
        // Read after the undo, so the target comes from the terrain without the previous stroke.
        // The high half of c is a signed offset in steps of 64: c = 0xFFFE0010 holds -2 and 16, so
        // the target is the ground plus 128 and the radius 1024.
        const int32_t target =
            wrap(int64_t{FieldGrid_Cells(grid)[indexOf(grid, row, column)].ground} - 64 * int64_t{static_cast<int32_t>(c) >> 16});
        const int32_t r = TerrainBrush_Radius(c);
        atNamedOrMarked(player, row, column,
                        [&](int32_t y, int32_t x) { TerrainBrush_Flatten(grid, plane, y, x, r, target); });
    }
    setChanged(grid);
    FieldCell* cells = FieldGrid_Cells(grid);
    for (uint64_t i = 0, n = cellCount(grid); i < n; ++i) {
        const int32_t f = plane[i], g = cells[i].ground;
        // Turns the plane back from absolute heights into displacements while the ground is moved.
        // Cells whose height did not change end at 0, and the next revert skips them.
        plane[i] = 0;
        if (f == g) continue;
        moveGround(&cells[i], int64_t{f} - g);
        plane[i] = wrap(int64_t{f} - g);
        if (!TerrainEdit_IsEdgeCell(grid, i)) FieldShading_RelightAround(grid, i, plane);
    }
}

// The undo leaves a plane of zeros, in which the brush collects displacements. They stay there
// after being applied, so the next brush command can take this stroke back.
void TerrainEditCommand_ShiftHeight(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    FieldGridHeader* grid;
    int32_t* plane;
    if (!takePlane(player, true, &grid, &plane)) return;
    revertStroke(grid, plane, [](const FieldCell&) { return 0; });
    // The high half of c is signed and positive values lower the ground: 3 gives -192.
    const int32_t d = -64 * (static_cast<int32_t>(c) >> 16);
    const int32_t r = TerrainBrush_Radius(c);
    atNamedOrMarked(player, static_cast<int32_t>(a), static_cast<int32_t>(b),
                    [&](int32_t y, int32_t x) { TerrainBrush_Shift(grid, plane, y, x, r, d); });
    setChanged(grid);
    FieldCell* cells = FieldGrid_Cells(grid);
    for (uint64_t i = 0, n = cellCount(grid); i < n; ++i) {
        if (plane[i] == 0) continue;
        moveGround(&cells[i], plane[i]);
        if (!TerrainEdit_IsEdgeCell(grid, i)) FieldShading_RelightAround(grid, i, plane);
    }
}

// The coordinates come in b and c here, not in a and b as for the other two height brushes. The
// plane is neither undone nor rewritten.
void TerrainEditCommand_SmoothCell(uint32_t player, uint32_t, uint32_t b, uint32_t c) {
    FieldGridHeader* grid;
    int32_t* plane;
    if (!takePlane(player, true, &grid, &plane)) return;
    atNamedOrMarked(player, static_cast<int32_t>(b), static_cast<int32_t>(c),
                    [&](int32_t y, int32_t x) { TerrainEdit_SmoothOneCell(grid, y, x); });
    setChanged(grid);
    const FieldCell* cells = FieldGrid_Cells(grid);
    for (uint64_t i = 0, n = cellCount(grid); i < n; ++i) {
        // Compares with absolute heights, so the plane is expected to come from
        // TerrainEditCommand_CaptureHeight; only cells that differ from the capture are relit.
        if (cells[i].ground != plane[i] && !TerrainEdit_IsEdgeCell(grid, i)) FieldShading_RelightAround(grid, i, plane);
    }
}

// --- material ---

void TerrainEditCommand_PaintMaterial(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    // Needs a selection block but no material plane, and records nothing for undo; the capture and
    // difference commands serve that purpose.
    FieldGridHeader* grid = runningGrid();
    if (grid == nullptr) return;
    if (SelectionBlock_Of(player) == nullptr) {
        if (!blockLogged.exchange(true)) {
            Log_Write("terrain editor: command for player %u without a selection block, ignored", player);
        }
        return;
    }
    atNamedOrMarked(player, static_cast<int32_t>(b), static_cast<int32_t>(c), [&](int32_t y, int32_t x) {
        // Tested per brushed cell, because marked cells are passed on unchecked.
        if (!inside(grid, y, x)) return;
        FieldCell& cell = FieldGrid_Cells(grid)[indexOf(grid, y, x)];
        cell.flags = (cell.flags & ~kFieldCellMaterialMask) | (a & 0xFF);
    });
    setChanged(grid);
}

namespace {

// One span of a material fill whose neighbour rows are being filled: the
// row above from column L to E, then the row below from L - 1 to E - 1.
struct FillSpan {
    // The end column is exclusive. A span over columns 3 to 5 has left 3 and end 6, so it tests
    // columns 3 to 6 above and 2 to 5 below, which matches the staggered neighbours used for
    // relighting.
    int64_t row, left, end, next;
    bool below;
};

// The span fill of both material commands, in the order of its recursive
// form (each qualifying neighbour's whole fill before the next neighbour),
// with an explicit stack.
void fillMaterial(FieldGridHeader* grid, int32_t* plane, int64_t row, int64_t column, uint32_t material, bool flood) {
    FieldCell* cells = FieldGrid_Cells(grid);
    const int64_t width = grid->width, height = grid->height;
    // Read before the first change, since the start cell itself is overwritten.
    const uint32_t old = cells[row * width + column].flags & 0xFF;
    auto qualifies = [&](int64_t y, int64_t x) {
        if (y < 0 || y >= height || x < 0 || x >= width) return false;
        const uint32_t m = cells[y * width + x].flags & 0xFF;
        // A flood follows cells of the start's old material; a boundary fill crosses other
        // materials and stops at cells that already have the new one. In both forms a changed cell
        // must stop qualifying, or the fill would not end; for the flood this needs old and new to
        // differ.
        return flood ? m == old : m != material;
    };
    auto change = [&](int64_t y, int64_t x) {
        const int64_t i = y * width + x;
        const uint32_t before = cells[i].flags & 0xFF;
        cells[i].flags = (cells[i].flags & ~kFieldCellMaterialMask) | material;
        // Adds old minus new, the sign TerrainEditCommand_ApplyMaterialPlane expects: 7 painted to
        // 2 records 5, and 2 + 5 restores 7.
        plane[i] = wrap(int64_t{plane[i]} + before - material);
    };
    // Static, so its capacity is reused by later fills; two fills must therefore not run at the
    // same time.
    static std::vector<FillSpan> stack;
    stack.clear();
    auto fillSpan = [&](int64_t y, int64_t x) {
        change(y, x);
        int64_t left = x;
        while (left > 0 && qualifies(y, left - 1)) change(y, --left);
        int64_t end = x + 1;
        while (qualifies(y, end)) change(y, end++);
        // The span is widened to both sides before it is pushed, so its own row is finished when
        // the rows above and below are searched.
        stack.push_back({y, left, end, left, false});
    };
    if (!qualifies(row, column)) return;
    fillSpan(row, column);
    while (!stack.empty()) {
        FillSpan& span = stack.back();
        // The column at end is still tested, because the cell above and to the right of the last
        // one is a neighbour too.
        if (!span.below && span.next > span.end) {
            span.below = true;
            span.next = span.left - 1;
        }
        if (span.below && span.next > span.end - 1) {
            stack.pop_back();
            continue;
        }
        const int64_t y = span.below ? span.row + 1 : span.row - 1;
        // Advanced before the nested fill, so the search resumes at the next column once the
        // pushed spans are done.
        const int64_t x = span.next++;
        if (qualifies(y, x)) fillSpan(y, x);  // may move the stack: `span` is not used after this
    }
}

void materialFill(uint32_t player, uint32_t a, uint32_t b, uint32_t c, bool flood) {
    FieldGridHeader* grid;
    int32_t* plane;
    if (!takePlane(player, false, &grid, &plane)) return;
    // Cleared even if the command then changes nothing, so the plane describes this fill alone and
    // older differences are lost.
    std::fill(plane, plane + cellCount(grid), 0);
    const auto row = static_cast<int32_t>(b), column = static_cast<int32_t>(c);
    const uint32_t material = a & 0xFF;
    if (!inside(grid, row, column)) return;
    // Needed for the flood to end: with equal materials a changed cell would still match the old
    // one.
    if ((FieldGrid_Cells(grid)[indexOf(grid, row, column)].flags & 0xFF) == material) return;
    setChanged(grid);
    fillMaterial(grid, plane, row >> 12, column >> 12, material, flood);
}

}  // namespace

void TerrainEditCommand_FloodFillMaterial(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    materialFill(player, a, b, c, true);
}

void TerrainEditCommand_BoundaryFillMaterial(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    materialFill(player, a, b, c, false);
}

// --- water, markers, resources ---

void TerrainEditCommand_AdjustCellWater(uint32_t, uint32_t a, uint32_t b, uint32_t c) {
    FieldGridHeader* grid = runningGrid();
    if (grid == nullptr) return;
    setChanged(grid);
    // The step is the signed high half of c; the low half is ignored.
    TerrainEdit_AdjustWaterAt(grid, static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c) >> 16);
}

// Takes the bit from the same position in a, so the caller passes a mask in place and not a 0 or
// 1. The grid is marked as changed even when the coordinates lie outside and no cell is touched.
static void copyFlagBit(uint32_t bit, uint32_t a, uint32_t b, uint32_t c) {
    FieldGridHeader* grid = runningGrid();
    if (grid == nullptr) return;
    const auto row = static_cast<int32_t>(b), column = static_cast<int32_t>(c);
    if (inside(grid, row, column)) {
        FieldCell& cell = FieldGrid_Cells(grid)[indexOf(grid, row, column)];
        cell.flags = (cell.flags & ~bit) | (a & bit);
    }
    setChanged(grid);
}

void TerrainEditCommand_SetMarkerFlag1(uint32_t, uint32_t a, uint32_t b, uint32_t c) {
    copyFlagBit(kFieldCellWaterBarrier, a, b, c);
}

void TerrainEditCommand_SetMarkerFlag2(uint32_t, uint32_t a, uint32_t b, uint32_t c) {
    copyFlagBit(kFieldCellSourceStop, a, b, c);
}

// The low five bits of a choose the resource bit and its sign chooses the action: 1 sets the
// second bit, 0x80000001 clears it. An index above 1 is refused, as the shifted mask would hit
// other flag bits.
void TerrainEditCommand_SetResourceFlag(uint32_t, uint32_t a, uint32_t b, uint32_t c) {
    FieldGridHeader* grid = runningGrid();
    if (grid == nullptr) return;
    const uint32_t index = a & 31;
    if (index > 1) {
        if (!resourceIndexLogged.exchange(true)) {
            Log_Write("terrain editor: resource flag bit index %d outside 0..1, ignored", static_cast<int32_t>(a));
        }
        return;
    }
    copyFlagBit(kFieldCellResource0 << index, static_cast<int32_t>(a) >= 0 ? 0xFFFFFFFFu : 0u, b, c);
}
