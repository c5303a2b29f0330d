// The reveal shape: the walk over the lattice cells around a centre cell that
// the line of sight, the radius marks and the area operations share.
//
// The six lattice directions in order: right (row 0, column +1), up-right
// (-1, +1), up (-1, 0), left (0, -1), down-left (+1, -1), down (+1, 0).
// Sector s lies between direction A = s and B = s + 1 (mod 6) and holds the
// cells centre + a A + b B with a >= 1, b >= 0, so every cell but the centre
// lies in exactly one sector. Its distance in quarter cells is 7a + 1 when
// a = b, else 4 max(a, b) + 3 min(a, b); a cell is taken when d - 4 < L.
//
// Each sector is walked along rays: the spine S0, Q0, S1, Q1, ... with
// Sk = (k + 1) A + k B and Qk = (k + 1)(A + B); branch A(k) = Sk + m A and
// branch B(k) = Qk + m B for m = 1, 2, ...; in the order S0, A(0), Q0, B(0),
// S1, A(1), ... and sectors 0 to 5. A branch ends before its first edge cell
// or its first cell beyond the limit; a spine cell that is an edge cell or
// beyond the limit ends the sector. A cell outside the grid counts as an
// edge cell, so a grid whose edge bits lie (or are not set yet) is never
// read or written outside its block. Every cell is visited at most once.
#pragma once

#include <array>
#include <cstdint>

#include "terrain/field_grid.h"

// Row and column steps of the six directions.
inline constexpr int32_t kFieldDirectionRow[6] = {0, -1, -1, 0, 1, 1};
inline constexpr int32_t kFieldDirectionColumn[6] = {1, 1, 0, -1, -1, 0};

// The reveal's reciprocal table: R(d) = round(16384 / d) for d = 4..259
// (0 below 4).
inline constexpr uint32_t kFieldRevealDistances = 260;
extern const std::array<uint16_t, kFieldRevealDistances> FieldRevealReciprocal;

// The limit L in quarter cells for a radius in world units, compared as an
// unsigned value (a negative radius from data takes the largest shape):
// 1 below 576, radius / 576 below 0x24000, else 255.
inline uint32_t FieldWalk_RadiusLimit(uint32_t radius) {
    return radius < 576 ? 1 : radius < 0x24000 ? radius / 576 : 255;
}

// Distance in quarter cells of the sector cell (a, b).
inline uint32_t FieldWalk_Distance(uint32_t a, uint32_t b) {
    if (a == b) return 7 * a + 1;
    return a > b ? 4 * a + 3 * b : 4 * b + 3 * a;
}

// The cell at (row, column) when it lies inside the grid and is no edge
// cell, else null. Indices in 64 bits.
inline FieldCell* FieldWalk_InnerCell(FieldGridHeader* grid, int64_t row, int64_t column) {
    if (row < 0 || column < 0 || row >= int64_t{grid->height} || column >= int64_t{grid->width}) return nullptr;
    FieldCell* cell = FieldGrid_Cells(grid) + (row * int64_t{grid->width} + column);
    return (cell->flags & FieldCellEdgeBits) != 0 ? nullptr : cell;
}

// Walks the taken cells of the shape of limit L around (row, column) (the
// centre itself is not visited). The visitor has:
//   void BeginSector();                       before each sector's spine
//   void Spine(FieldCell& cell, uint32_t d);  each spine cell, Sk and Qk
//   void BeginBranch();                       after each spine cell, before its branch
//   void Branch(FieldCell& cell, uint32_t d); each cell of that branch
template <class Visitor>
void FieldWalk_Shape(FieldGridHeader* grid, int64_t row, int64_t column, uint32_t limit, Visitor& visitor) {
    for (uint32_t s = 0; s < 6; ++s) {
        const int64_t ar = kFieldDirectionRow[s], ac = kFieldDirectionColumn[s];
        const int64_t br = kFieldDirectionRow[(s + 1) % 6], bc = kFieldDirectionColumn[(s + 1) % 6];
        visitor.BeginSector();
        for (uint32_t k = 0;; ++k) {
            // Sk = (k + 1) A + k B, then its branch along A.
            uint32_t d = FieldWalk_Distance(k + 1, k);
            if (d - 4 >= limit) break;
            int64_t r = row + (k + 1) * ar + k * br;
            int64_t c = column + (k + 1) * ac + k * bc;
            FieldCell* cell = FieldWalk_InnerCell(grid, r, c);
            if (cell == nullptr) break;
            visitor.Spine(*cell, d);
            visitor.BeginBranch();
            for (uint32_t m = 1;; ++m) {
                const uint32_t bd = FieldWalk_Distance(k + 1 + m, k);
                if (bd - 4 >= limit) break;
                FieldCell* branch = FieldWalk_InnerCell(grid, r + m * ar, c + m * ac);
                if (branch == nullptr) break;
                visitor.Branch(*branch, bd);
            }
            // Qk = (k + 1)(A + B), then its branch along B.
            d = FieldWalk_Distance(k + 1, k + 1);
            if (d - 4 >= limit) break;
            r += br;
            c += bc;
            cell = FieldWalk_InnerCell(grid, r, c);
            if (cell == nullptr) break;
            visitor.Spine(*cell, d);
            visitor.BeginBranch();
            for (uint32_t m = 1;; ++m) {
                const uint32_t bd = FieldWalk_Distance(k + 1, k + 1 + m);
                if (bd - 4 >= limit) break;
                FieldCell* branch = FieldWalk_InnerCell(grid, r + m * br, c + m * bc);
                if (branch == nullptr) break;
                visitor.Branch(*branch, bd);
            }
        }
    }
}

// A visitor that calls one function on every taken cell, for the walks that
// need no horizon (radius marks, area operations).
template <class Fn>
struct FieldWalkEach {
    Fn fn;
    void BeginSector() {}
    void Spine(FieldCell& cell, uint32_t d) { fn(cell, d); }
    void BeginBranch() {}
    void Branch(FieldCell& cell, uint32_t d) { fn(cell, d); }
};
template <class Fn>
void FieldWalk_EachCell(FieldGridHeader* grid, int64_t row, int64_t column, uint32_t limit, Fn fn) {
    FieldWalkEach<Fn> visitor{fn};
    FieldWalk_Shape(grid, row, column, limit, visitor);
}
