// A slow, obvious form of the water passes for tests: plain arrays of a
// field grid's ground, water and flags, visited by row and column index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "terrain/field_grid.h"

// Holds a copy of a field grid's ground, water and flags in three parallel arrays and runs the
// water passes on that copy, so the grid itself stays as it was. take fills the arrays in row
// order, pass chooses the cells and their direction, and visit changes the neighbours in place. A
// later visit therefore sees what the earlier ones left, which makes the direction of a pass part
// of its result.
struct WaterReference {
    uint32_t width = 0, height = 0;
    std::vector<int32_t> ground, water;
    std::vector<uint32_t> flags;

    WaterReference() = default;
    explicit WaterReference(FieldGridHeader* grid) { take(grid); }

    void take(FieldGridHeader* grid) {
        width = grid->width;
        height = grid->height;
        ground.clear();
        water.clear();
        flags.clear();
        for (uint32_t r = 0; r < height; ++r) {
            for (uint32_t c = 0; c < width; ++c) {
                const FieldCell* cell = FieldGrid_Cell(grid, r, c);
                ground.push_back(cell->ground);
                water.push_back(cell->water);
                flags.push_back(cell->flags);
            }
        }
    }
    size_t at(uint32_t r, uint32_t c) const { return size_t{r} * width + c; }

    // The visited cell keeps its own water and its neighbours move an eighth of the way toward its
    // level. At level 100, a neighbour with ground 50 and water 66 differs by 16 and drops to
    // water 64; one that lies 1 below the level rises by 1.
    void visit(uint32_t r, uint32_t c, bool flowOnly) {
        if ((flags[at(r, c)] & kFieldCellSourceStop) != 0) return;
        if (flowOnly && water[at(r, c)] < 0) return;
        const int64_t level = int64_t{ground[at(r, c)]} + water[at(r, c)];
        // Left, right, up, up-right, down-left, down.
        const int dr[6] = {0, 0, -1, -1, 1, 1};
        const int dc[6] = {-1, 1, 0, 1, -1, 0};
        for (int k = 0; k < 6; ++k) {
            const size_t n = at(r + dr[k], c + dc[k]);
            if ((flags[n] & kFieldCellWaterBarrier) != 0) continue;
            const int64_t difference = int64_t{water[n]} + ground[n] - level;
            // An eighth, rounded toward minus infinity.
            const int64_t eighth = difference >= 0 ? difference / 8 : -((-difference + 7) / 8);
            water[n] = static_cast<int32_t>(water[n] - eighth);
        }
    }
    void pass(bool forward, bool flowOnly) {
        if (forward) {
            for (uint32_t r = 1; r + 1 < height; ++r) {
                for (uint32_t c = 1; c + 1 < width; ++c) visit(r, c, flowOnly);
            }
        } else {
            // The border is left out because visit reads six neighbours without a range check. The
            // indices are unsigned, so height - 2 needs a height of at least 2.
            for (uint32_t r = height - 2; r >= 1; --r) {
                for (uint32_t c = width - 2; c >= 1; --c) visit(r, c, flowOnly);
            }
        }
    }
};

// The grid's water deltas and ground heights in cell order.
inline std::vector<int32_t> WaterDeltasOf(FieldGridHeader* grid) {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < grid->width * grid->height; ++i) out.push_back(FieldGrid_Cells(grid)[i].water);
    return out;
}
inline std::vector<int32_t> GroundOf(FieldGridHeader* grid) {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < grid->width * grid->height; ++i) out.push_back(FieldGrid_Cells(grid)[i].ground);
    return out;
}
