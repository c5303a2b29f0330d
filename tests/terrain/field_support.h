// Shared helpers of the terrain tests: a field grid image held in memory and
// the world points of the lattice.
#pragma once

#include <cstdint>
#include <cstring>

#include "terrain/field_grid.h"
#include "tests/fixtures/field_file.h"

// A field image in an exactly sized heap block, so that AddressSanitizer
// reports any read past its last cell.
struct FieldImage {
    Bytes bytes;
    explicit FieldImage(const FieldFileSpec& spec) : bytes(FieldFile_Build(spec)) {}
    FieldGridHeader* grid() { return reinterpret_cast<FieldGridHeader*>(bytes.data()); }
    FieldCell* cell(uint32_t row, uint32_t column) { return FieldGrid_Cell(grid(), row, column); }
};

// A world point inside the parallelogram of cell (row, column) at fractions
// (fu, fv) of a column and a row.
struct WorldPoint {
    int32_t y, x;
};
inline WorldPoint PointIn(uint32_t row, uint32_t column, double fu = 0.3, double fv = 0.3) {
    return {static_cast<int32_t>(FieldLattice_Y(row) - fv * 1999),
            static_cast<int32_t>(FieldLattice_X(row, column) + fu * 2305 + fv * 1152)};
}
inline WorldPoint LatticePoint(uint32_t row, uint32_t column) { return {FieldLattice_Y(row), FieldLattice_X(row, column)}; }

// The ground plane of the planar fixtures: h = 1000 + x / 64 - y / 32 (y is
// never positive on the grid). Gentle, since the conversion places the
// lattice point of cell (r, c) about 0.92 r + 0.02 c units of 1/4096 column
// short of its column (and 2 units of 1/4096 row short of its row): on a
// steep plane the height there would differ by more than rounding.
inline int32_t PlaneHeight(int64_t x, int64_t y) { return static_cast<int32_t>(1000 + x / 64 - y / 32); }
// A steep plane, for the normals: h = 1000 + x + y.
inline int32_t SteepHeight(int64_t x, int64_t y) { return static_cast<int32_t>(1000 + x + y); }
inline FieldFileSpec PlaneSpec(uint32_t width = 15, uint32_t height = 15) {
    FieldFileSpec spec;
    spec.width = width;
    spec.height = height;
    spec.ground = [](const FieldCellPlace& p) { return PlaneHeight(p.x, p.y); };
    return spec;
}
