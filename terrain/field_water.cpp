// Water passes over the inner cells. Each visit pulls the six neighbours'
// surfaces one eighth toward the visited cell's level (rounded toward minus
// infinity); all sums wrap in 32 bits and shift arithmetically, so peers agree
// on any input.
#include "terrain/field_water.h"

namespace {

// The signed cast makes the shift floor: a difference of 7 gives 0, but -1 gives -1, so slightly
// lower neighbours still rise.
inline int32_t asr3(uint32_t value) { return static_cast<int32_t>(value) >> 3; }

// Changes only the neighbour's water, so a pass does not conserve the total. With level 104,
// ground 100 and water 20, the difference is 16 and water becomes 18.
inline void pull(FieldCell* neighbour, uint32_t level) {
    if ((neighbour->flags & kFieldCellWaterBarrier) != 0) return;
    const uint32_t water = static_cast<uint32_t>(neighbour->water);
    const uint32_t difference = water + static_cast<uint32_t>(neighbour->ground) - level;
    neighbour->water = static_cast<int32_t>(water - static_cast<uint32_t>(asr3(difference)));
}

inline void visit(FieldCell* cell, size_t width, bool flowOnly) {
    if ((cell->flags & kFieldCellSourceStop) != 0) return;
    // Water can be negative, a surface below the ground; flow passes let such cells be pulled but
    // not pull others.
    if (flowOnly && cell->water < 0) return;
    const uint32_t level = static_cast<uint32_t>(cell->ground) + static_cast<uint32_t>(cell->water);
    pull(cell - 1, level);
    pull(cell + 1, level);
    pull(cell - width, level);
    // The lattice's diagonals are up-right and down-left only.
    pull(cell - width + 1, level);
    pull(cell + width - 1, level);
    pull(cell + width, level);
}

// Cells are updated in place, so later visits see earlier pulls and the direction changes the
// result. Edge cells are pulled but not visited, which keeps every neighbour pointer inside the
// grid.
void pass(FieldGridHeader* grid, bool forward, bool flowOnly) {
    if (grid == nullptr) return;
    const size_t width = grid->width;
    const size_t height = grid->height;
    // Besides having no inner cells, smaller grids would wrap the unsigned height - 2 below.
    if (width < 3 || height < 3) return;
    FieldCell* cells = FieldGrid_Cells(grid);
    if (forward) {
        for (size_t r = 1; r + 1 < height; ++r) {
            FieldCell* row = cells + r * width;
            for (size_t c = 1; c + 1 < width; ++c) visit(row + c, width, flowOnly);
        }
    } else {
        for (size_t r = height - 2; r >= 1; --r) {
            FieldCell* row = cells + r * width;
            for (size_t c = width - 2; c >= 1; --c) visit(row + c, width, flowOnly);
        }
    }
}

}  // namespace

void FieldWater_RelaxForward(FieldGridHeader* grid) { pass(grid, true, false); }
void FieldWater_RelaxBackward(FieldGridHeader* grid) { pass(grid, false, false); }
void FieldWater_FlowForward(FieldGridHeader* grid) { pass(grid, true, true); }
void FieldWater_FlowBackward(FieldGridHeader* grid) { pass(grid, false, true); }
void FieldWater_TickForward(FieldGridHeader* grid) { FieldWater_FlowForward(grid); }
void FieldWater_TickBackward(FieldGridHeader* grid) { FieldWater_FlowBackward(grid); }
