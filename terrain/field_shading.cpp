// Normals of the field's inner cells. The light words of a level are kept in
// the world context for the renderer; nothing here lights cells yet.
#include "terrain/field_shading.h"

#include "core/fixedmath.h"

// Neighbour offsets in cells: (row - 1, column), (row - 1, column + 1),
// (row, column - 1), (row, column + 1), (row + 1, column - 1), (row + 1, column).
static void neighbours(uint32_t rowStride, FieldCell* cell, FieldCell* out[6]) {
    auto* bytes = reinterpret_cast<uint8_t*>(cell);
    out[0] = reinterpret_cast<FieldCell*>(bytes - rowStride);
    out[1] = reinterpret_cast<FieldCell*>(bytes - rowStride + kFieldCellBytes);
    out[2] = cell - 1;
    out[3] = cell + 1;
    out[4] = reinterpret_cast<FieldCell*>(bytes + rowStride - kFieldCellBytes);
    out[5] = reinterpret_cast<FieldCell*>(bytes + rowStride);
}

// (elevation << 16) | azimuth of the gradient sums; the sums wrap in 32 bits
// (steep cells pass 2^31), as every peer computes them.
static uint32_t normalOf(uint32_t gx, uint32_t gy) {
    const uint64_t angles = FixedMath_AnglesOfComponents(0xC00000, static_cast<int32_t>(gy), static_cast<int32_t>(gx));
    return (static_cast<uint32_t>(angles >> 32) << 16) | (static_cast<uint32_t>(angles) & 0xFFFF);
}

void FieldShading_CellNormal(uint32_t rowStride, FieldCell* cell) {
    FieldCell* n[6];
    neighbours(rowStride, cell, n);
    const uint32_t x0 = static_cast<uint32_t>(cell->x);
    const uint32_t y0 = static_cast<uint32_t>(cell->y);
    const uint32_t h0 = static_cast<uint32_t>(cell->ground);
    const uint32_t s0 = h0 + static_cast<uint32_t>(cell->water);
    uint32_t gx = 0, gy = 0, sx = 0, sy = 0;
    for (FieldCell* other : n) {
        const uint32_t dx = x0 - static_cast<uint32_t>(other->x);
        const uint32_t dy = y0 - static_cast<uint32_t>(other->y);
        const uint32_t dh = static_cast<uint32_t>(other->ground) - h0;
        const uint32_t ds = static_cast<uint32_t>(other->ground) + static_cast<uint32_t>(other->water) - s0;
        gx += dh * dx;
        gy += dh * dy;
        sx += ds * dx;
        sy += ds * dy;
    }
    cell->groundNormal = normalOf(gx, gy);
    cell->surfaceNormal = normalOf(sx, sy);
}

void FieldShading_ComputeAllNormals(FieldGridHeader* grid) {
    if (grid == nullptr) return;
    grid->runtimeFlags |= kFieldGridChanged;
    const uint32_t width = grid->width;
    const uint32_t height = grid->height;
    if (width < 3 || height < 3) return;
    const uint32_t stride = width * kFieldCellBytes;
    for (uint32_t r = 1; r + 1 < height; ++r) {
        FieldCell* cell = FieldGrid_Cell(grid, r, 1);
        for (uint32_t c = 1; c + 1 < width; ++c, ++cell) FieldShading_CellNormal(stride, cell);
    }
}
