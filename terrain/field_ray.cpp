// Rays against the terrain. The walk steps through the cells under the
// segment's ground projection in the order the segment crosses them, so the
// first cell with a hit holds the nearest hit. Each cell is tested exactly:
// signed volumes in 128-bit integers decide whether the segment meets a
// triangle, and the hit point follows from the exact crossing parameter.
#include "terrain/field_ray.h"

#include <algorithm>

#include "core/fixedmath.h"

namespace {

using Wide = __int128;

constexpr int64_t kCellUnit = 4096;
// Hit distances stay below the miss value.
constexpr uint64_t kMaxHitDistance = 0x7FFFFFFE;
// The walk's row and column spans stay far below this; larger deltas given
// to the one-cell test are refused so that no product can overflow.
constexpr int64_t kMaxDelta = int64_t{1} << 40;

struct Vec3 {
    int64_t column, row, height;
};

// Cross product in 128 bits; every component of the inputs stays below 2^41.
struct Wide3 {
    Wide column, row, height;
};
inline Wide3 cross(const Vec3& a, const Vec3& b) {
    return {Wide{a.row} * b.height - Wide{a.height} * b.row, Wide{a.height} * b.column - Wide{a.column} * b.height,
            Wide{a.column} * b.row - Wide{a.row} * b.column};
}
inline Wide dot(const Vec3& a, const Wide3& b) { return a.column * b.column + a.row * b.row + a.height * b.height; }
inline Vec3 minus(const Vec3& a, const Vec3& b) {
    return {a.column - b.column, a.row - b.row, a.height - b.height};
}
inline int sign(Wide v) { return (v > 0) - (v < 0); }

// A crossing parameter t = num / den along the segment, 0 <= t <= 1, den > 0.
struct Crossing {
    Wide num, den;
};

// t scaled to 2^32 for comparing two crossings without 176-bit products.
inline Wide scaledParameter(const Crossing& t) { return (t.num << 32) / t.den; }

// The ground projection of a segment lying in a triangle's plane: where it
// enters the triangle (t = 0 when it starts inside). Vertices relative to the
// start. False when the projection passes beside the triangle.
bool enterTriangle(const Vec3& x, const Vec3& y, const Vec3& w, const Vec3& d, Crossing* out) {
    const Vec3* corners[3] = {&x, &y, &w};
    const Wide orient = Wide{y.column - x.column} * (w.row - x.row) - Wide{y.row - x.row} * (w.column - x.column);
    const int s = sign(orient);
    if (s == 0) return false;
    // Lower and upper bounds of t as fractions with positive denominators.
    Wide loNum = 0, loDen = 1, hiNum = 1, hiDen = 1;
    for (int i = 0; i < 3; ++i) {
        const Vec3& e1 = *corners[i];
        const Vec3& e2 = *corners[(i + 1) % 3];
        const int64_t ec = e2.column - e1.column;
        const int64_t er = e2.row - e1.row;
        // Inside when s x cross(e2 - e1, p - e1) >= 0, with p = t x d:
        // f(t) = f0 + t g.
        const Wide f0 = s * (Wide{ec} * (-e1.row) - Wide{er} * (-e1.column));
        const Wide g = s * (Wide{ec} * d.row - Wide{er} * d.column);
        if (g == 0) {
            if (f0 < 0) return false;
        } else if (g > 0) {
            // t >= -f0 / g
            if ((-f0) * loDen > loNum * g) {
                loNum = -f0;
                loDen = g;
            }
        } else {
            // t <= f0 / -g
            if (f0 * hiDen < hiNum * (-g)) {
                hiNum = f0;
                hiDen = -g;
            }
        }
    }
    if (loNum * hiDen > hiNum * loDen) return false;
    *out = {loNum, loDen};
    return true;
}

// The segment from the start (origin) along d against triangle (x, y, w),
// vertices relative to the start. The crossing parameter on a hit.
bool hitTriangle(const Vec3& x, const Vec3& y, const Vec3& w, const Vec3& d, bool narrow, Crossing* out) {
    // The plane's normal fits 64 bits: two of its edges' horizontal
    // components are 0 or 4096 and their height differences below 2^33.
    const Vec3 e1 = minus(y, x), e2 = minus(w, x);
    const Vec3 n{e1.row * e2.height - e1.height * e2.row, e1.height * e2.column - e1.column * e2.height,
                 e1.column * e2.row - e1.row * e2.column};
    // Signed volumes of the start and the end against the plane; in 64 bits
    // when the caller found every term small enough, else in 128.
    Wide s0, nd;
    if (narrow) {
        s0 = -(x.column * n.column + x.row * n.row + x.height * n.height);
        nd = d.column * n.column + d.row * n.row + d.height * n.height;
    } else {
        s0 = -(Wide{x.column} * n.column + Wide{x.row} * n.row + Wide{x.height} * n.height);
        nd = Wide{d.column} * n.column + Wide{d.row} * n.row + Wide{d.height} * n.height;
    }
    const Wide s1 = s0 + nd;
    const int side0 = sign(s0);
    const int side1 = sign(s1);
    if (side0 != 0 && side0 == side1) return false;
    // Volumes of the segment with the three edges: one sign, zeros allowed.
    const int v0 = sign(dot(d, cross(x, y)));
    const int v1 = sign(dot(d, cross(y, w)));
    const int v2 = sign(dot(d, cross(w, x)));
    if ((v0 < 0 || v1 < 0 || v2 < 0) && (v0 > 0 || v1 > 0 || v2 > 0)) return false;
    if (nd == 0) return enterTriangle(x, y, w, d, out);  // the segment lies in the plane
    Crossing t{-s0, nd};
    if (t.den < 0) {
        t.num = -t.num;
        t.den = -t.den;
    }
    *out = t;
    return true;
}

inline int32_t clampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// World distance of the offsets (20.12 rows and columns, world height) from
// the start to the hit point.
int32_t hitDistance(int64_t row, int64_t column, int64_t dz) {
    const int64_t dy = (row * -1999) >> 12;
    const int64_t dx = ((2 * column + row) * 2305) >> 13;
    const uint64_t length = FixedMath_Length3(clampToInt32(dz), clampToInt32(dy), clampToInt32(dx));
    return static_cast<int32_t>(std::min(length, kMaxHitDistance));
}

enum class Heights { Ground, Surface, Clamped };

inline int32_t groundOf(const FieldCell& cell) { return cell.ground; }
inline int32_t surfaceOf(const FieldCell& cell) {
    return static_cast<int32_t>(static_cast<uint32_t>(cell.ground) + static_cast<uint32_t>(cell.water));
}

// Corner heights of the walk's cell (row index ri, column index ci) for the
// clamped variant; every index is clamped into the grid.
void clampedCorners(const FieldGridHeader* grid, int64_t ri, int64_t ci, int32_t h[4]) {
    const int64_t lastRow = grid->height - 1;
    const int64_t lastColumn = grid->width - 1;
    const bool rowInside = ri >= 0 && ri < lastRow;
    const bool columnInside = ci >= 0 && ci < lastColumn;
    const FieldCell* cells = FieldGrid_Cells(grid);
    const auto at = [&](int64_t r, int64_t c) { return cells[static_cast<size_t>(r * grid->width + c)].ground; };
    const int64_t borderRow = ri < 0 ? 0 : lastRow;
    const int64_t borderColumn = ci < 0 ? 0 : lastColumn;
    if (rowInside && columnInside) {
        h[0] = at(ri, ci);
        h[1] = at(ri, ci + 1);
        h[2] = at(ri + 1, ci);
        h[3] = at(ri + 1, ci + 1);
    } else if (columnInside) {
        // Each column keeps the border row's height.
        h[0] = h[2] = at(borderRow, ci);
        h[1] = h[3] = at(borderRow, ci + 1);
    } else if (rowInside) {
        // Each row keeps the border column's height: the corners of one row
        // share it, so neighbouring outside cells meet without a step.
        h[0] = h[1] = at(ri, borderColumn);
        h[2] = h[3] = at(ri + 1, borderColumn);
    } else {
        h[0] = h[1] = h[2] = h[3] = at(borderRow, borderColumn);
    }
}

bool walk(Heights kind, uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
          const FieldGridHeader* grid, int32_t* distance, uint32_t* material) {
    *distance = kFieldRayMiss;
    if (grid == nullptr || grid->width < 2 || grid->height < 2) return false;
    FixedVector v;
    FixedMath_VectorFromAngles(&v, elevation, heading, length);
    const uint64_t start = FieldGrid_WorldToCell(y, x);
    const uint64_t end = FieldGrid_WorldToCell(static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(v.y)),
                                               static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(v.x)));
    const int32_t r0 = FieldGrid_RowOf(start);
    const int32_t c0 = FieldGrid_ColumnOf(start);
    const int32_t r1 = FieldGrid_RowOf(end);
    const int32_t c1 = FieldGrid_ColumnOf(end);
    const int64_t dr = int64_t{r1} - r0;
    const int64_t dc = int64_t{c1} - c0;
    const int64_t width = grid->width;
    const int64_t rowLimit = (int64_t{grid->height} - 1) * kCellUnit;
    const int64_t columnLimit = (width - 1) * kCellUnit;
    const FieldCell* cells = FieldGrid_Cells(grid);

    int64_t cellRow = int64_t{r0 >> 12} * kCellUnit;
    int64_t cellColumn = int64_t{c0 >> 12} * kCellUnit;
    int64_t cell = int64_t{r0 >> 12} * width + (c0 >> 12);
    for (uint32_t visited = 0; visited < kFieldRayMaxCells; ++visited) {
        int32_t h[4];
        const bool inside = cellRow >= 0 && cellRow < rowLimit && cellColumn >= 0 && cellColumn < columnLimit;
        bool testable = true;
        if (kind == Heights::Clamped) {
            clampedCorners(grid, cellRow >> 12, cellColumn >> 12, h);
        } else if (inside) {
            // The four corners read inline: their loads go out together.
            const FieldCell* a = cells + cell;
            if (kind == Heights::Ground) {
                h[0] = groundOf(a[0]);
                h[1] = groundOf(a[1]);
                h[2] = groundOf(a[width]);
                h[3] = groundOf(a[width + 1]);
            } else {
                h[0] = surfaceOf(a[0]);
                h[1] = surfaceOf(a[1]);
                h[2] = surfaceOf(a[width]);
                h[3] = surfaceOf(a[width + 1]);
            }
        } else {
            testable = false;
        }
        int32_t found = 0;
        if (testable && FieldGrid_RayHitCell(v.z, dr, dc, z, h[3], h[2], h[1], h[0], static_cast<int32_t>(r0 - cellRow),
                                             static_cast<int32_t>(c0 - cellColumn), &found)) {
            *distance = found;
            if (material != nullptr && inside) *material = cells[cell].flags & kFieldCellMaterialMask;
            return true;
        }
        if (FieldGrid_RayNextCell(r1, c1, r0, c0, width, &cell, &cellRow, &cellColumn)) break;
    }
    return false;
}

}  // namespace

bool FieldGrid_RayHitCell(int32_t dz, int64_t dRow, int64_t dColumn, int32_t z, int32_t hD, int32_t hC, int32_t hB,
                          int32_t hA, int32_t rowOffset, int32_t columnOffset, int32_t* distance) {
    *distance = kFieldRayMiss;
    // Quick reject: the segment's lowest point at or above every corner.
    const int64_t lowest = int64_t{z} + std::min(dz, 0);
    if (lowest >= std::max({hA, hB, hC, hD})) return false;
    if (dRow <= -kMaxDelta || dRow >= kMaxDelta || dColumn <= -kMaxDelta || dColumn >= kMaxDelta) return false;
    // Corners relative to the start: (column, row, height).
    const int64_t u = columnOffset;
    const int64_t r = rowOffset;
    const Vec3 a{-u, -r, int64_t{hA} - z};
    const Vec3 b{kCellUnit - u, -r, int64_t{hB} - z};
    const Vec3 c{-u, kCellUnit - r, int64_t{hC} - z};
    const Vec3 d4{kCellUnit - u, kCellUnit - r, int64_t{hD} - z};
    const Vec3 d{dColumn, dRow, dz};
    // The plane tests fit 64 bits when offsets and deltas stay below 2^23
    // and every corner lies within 2^21 of the start's height: normal terms
    // below 2^36, each product below 2^60. The walk's rays nearly always do.
    constexpr int64_t kNarrow = int64_t{1} << 23;
    constexpr int64_t kNarrowHeight = int64_t{1} << 21;
    const auto small = [](int64_t v, int64_t bound) { return v > -bound && v < bound; };
    const bool narrow = small(u, kNarrow) && small(r, kNarrow) && small(dRow, kNarrow) && small(dColumn, kNarrow) &&
                        small(dz, kNarrow) && small(a.height, kNarrowHeight) && small(b.height, kNarrowHeight) &&
                        small(c.height, kNarrowHeight) && small(d4.height, kNarrowHeight);
    Crossing first, second;
    const bool hitFirst = hitTriangle(a, b, c, d, narrow, &first);
    const bool hitSecond = hitTriangle(b, d4, c, d, narrow, &second);
    if (!hitFirst && !hitSecond) return false;
    // A segment through the ridge between the two triangles meets both: the
    // nearer crossing is where it first meets the ground.
    const Crossing t = !hitSecond || (hitFirst && scaledParameter(first) <= scaledParameter(second)) ? first : second;
    const int64_t row = static_cast<int64_t>(Wide{dRow} * t.num / t.den);
    const int64_t column = static_cast<int64_t>(Wide{dColumn} * t.num / t.den);
    const int64_t height = static_cast<int64_t>(Wide{dz} * t.num / t.den);
    *distance = hitDistance(row, column, height);
    return true;
}

bool FieldGrid_RayNextCell(int32_t endRow, int32_t endColumn, int32_t startRow, int32_t startColumn, int64_t rowStride,
                           int64_t* cell, int64_t* cellRow, int64_t* cellColumn) {
    const int64_t R = *cellRow;
    const int64_t K = *cellColumn;
    const int64_t toEndRow = endRow - R;
    const int64_t toEndColumn = endColumn - K;
    if (toEndColumn >= 0 && toEndColumn <= kCellUnit && toEndRow >= 0 && toEndRow <= kCellUnit) return true;
    const int64_t dr = int64_t{endRow} - startRow;
    const int64_t dc = int64_t{endColumn} - startColumn;
    if (dr > 0) {
        // Where the segment crosses the lower boundary, relative to K, times dr.
        const Wide s = Wide{R - startRow + kCellUnit} * dc + Wide{startColumn - K} * dr;
        if (s >= 0 && s <= Wide{dr} * kCellUnit) {
            *cellRow = R + kCellUnit;
            *cell += rowStride;
            return false;
        }
    } else if (dr < 0) {
        // A crossing exactly at the cell's first corner (s = 0) moves up too:
        // otherwise a segment running up along a column line would end here.
        const Wide s = Wide{R - startRow} * dc + Wide{startColumn - K} * dr;
        if (s > Wide{dr} * kCellUnit && s <= 0) {
            *cellRow = R - kCellUnit;
            *cell -= rowStride;
            return false;
        }
    }
    if (dc < 0) {
        *cellColumn = K - kCellUnit;
        *cell -= 1;
    } else if (dc > 0) {
        *cellColumn = K + kCellUnit;
        *cell += 1;
    } else {
        return true;
    }
    return false;
}

void FieldGrid_PrefetchRayStart(int32_t y, int32_t x, const FieldGridHeader* grid) {
    if (grid == nullptr || grid->width < 2 || grid->height < 2) return;
    const uint64_t start = FieldGrid_WorldToCell(y, x);
    const int64_t row = FieldGrid_RowOf(start) >> 12;
    const int64_t column = FieldGrid_ColumnOf(start) >> 12;
    if (row < 0 || row >= int64_t{grid->height} - 1 || column < 0 || column >= int64_t{grid->width} - 1) return;
    const FieldCell* a = FieldGrid_Cells(grid) + (row * grid->width + column);
    __builtin_prefetch(&a[0].ground);
    __builtin_prefetch(&a[1].ground);
    __builtin_prefetch(&a[grid->width].ground);
    __builtin_prefetch(&a[grid->width + 1].ground);
}

bool FieldGrid_RayHitGround(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                            const FieldGridHeader* grid, int32_t* distance, uint32_t* material) {
    return walk(Heights::Ground, elevation, heading, length, z, y, x, grid, distance, material);
}

bool FieldGrid_RayHitSurface(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                             const FieldGridHeader* grid, int32_t* distance) {
    return walk(Heights::Surface, elevation, heading, length, z, y, x, grid, distance, nullptr);
}

bool FieldGrid_RayHitGroundClamped(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y,
                                   int32_t x, const FieldGridHeader* grid, int32_t* distance) {
    return walk(Heights::Clamped, elevation, heading, length, z, y, x, grid, distance, nullptr);
}
