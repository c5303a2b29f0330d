// A slow, obvious reference for the terrain rays, shared by the tests and the
// benchmark: every cell of the segment's bounding box, both triangles, the
// plane crossing as an exact fraction and the inside test in the ground
// projection, all in 128-bit integers. The nearest crossing wins. It walks no
// cells and has no cap, so callers keep their segments short enough for the
// walk's 1,023 cells. Exact while offsets stay below 2^24 cells' units,
// heights and z below 2^24 and deltas below 2^26.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/fixedmath.h"
#include "terrain/field_grid.h"

namespace ray_reference {

using Wide = __int128;

enum class Kind { Ground, Surface, Clamped };

struct P3 {
    Wide column, row, height;
};

// A crossing parameter num / den with den > 0.
struct Fraction {
    Wide num, den;
};
inline bool Less(const Fraction& a, const Fraction& b) { return a.num * b.den < b.num * a.den; }
inline bool Equal(const Fraction& a, const Fraction& b) { return a.num * b.den == b.num * a.den; }

// 2D: is the point (n x d) / m inside the projected triangle (inclusive)?
inline bool InsideAt(const P3 t[3], const P3& d, const Fraction& at) {
    const Wide orient = (t[1].column - t[0].column) * (t[2].row - t[0].row) -
                        (t[1].row - t[0].row) * (t[2].column - t[0].column);
    for (int i = 0; i < 3; ++i) {
        const P3& a = t[i];
        const P3& b = t[(i + 1) % 3];
        // cross(b - a, p - a) x m, with p = at.num x d / at.den
        const Wide pc = at.num * d.column - at.den * a.column;
        const Wide pr = at.num * d.row - at.den * a.row;
        const Wide c = (b.column - a.column) * pr - (b.row - a.row) * pc;
        if ((orient > 0 && c < 0) || (orient < 0 && c > 0)) return false;
    }
    return true;
}

// The earliest crossing of the segment (origin to d) with the triangle.
inline std::optional<Fraction> Triangle(const P3 t[3], const P3& d) {
    const P3 e1{t[1].column - t[0].column, t[1].row - t[0].row, t[1].height - t[0].height};
    const P3 e2{t[2].column - t[0].column, t[2].row - t[0].row, t[2].height - t[0].height};
    const P3 n{e1.row * e2.height - e1.height * e2.row, e1.height * e2.column - e1.column * e2.height,
               e1.column * e2.row - e1.row * e2.column};
    const Wide s0 = -(n.column * t[0].column + n.row * t[0].row + n.height * t[0].height);
    const Wide s1 = s0 + n.column * d.column + n.row * d.row + n.height * d.height;
    if ((s0 > 0 && s1 > 0) || (s0 < 0 && s1 < 0)) return std::nullopt;
    if (s0 != s1) {
        Fraction f{s0, s0 - s1};
        if (f.den < 0) f = {-f.num, -f.den};
        if (InsideAt(t, d, f)) return f;
        return std::nullopt;
    }
    // In the plane: the start, or where the projection meets an edge line.
    std::optional<Fraction> best;
    auto consider = [&](Fraction f) {
        if (f.den < 0) f = {-f.num, -f.den};
        if (f.num < 0 || f.num > f.den) return;
        if (!InsideAt(t, d, f)) return;
        if (!best || Less(f, *best)) best = f;
    };
    consider({0, 1});
    for (int i = 0; i < 3; ++i) {
        const P3& a = t[i];
        const P3& b = t[(i + 1) % 3];
        const Wide ec = b.column - a.column, er = b.row - a.row;
        const Wide den = ec * d.row - er * d.column;
        if (den != 0) consider({ec * a.row - er * a.column, den});
    }
    return best;
}

struct Hit {
    bool hit = false;
    Fraction t{0, 1};
    std::vector<std::pair<int64_t, int64_t>> cells;  // (row, column) of every cell with the earliest crossing
    double distance = 0;
};

inline int32_t HeightOf(const FieldCell& c, Kind kind) {
    return kind == Kind::Surface ? static_cast<int32_t>(static_cast<uint32_t>(c.ground) + static_cast<uint32_t>(c.water))
                                 : c.ground;
}

// Corner heights A, B, C, D of cell (ri, ci), or false when the variant
// passes the cell over. The clamped variant extends the border outward.
inline bool Corners(const FieldGridHeader* grid, Kind kind, int64_t ri, int64_t ci, int32_t h[4]) {
    const int64_t w = grid->width, hh = grid->height;
    auto at = [&](int64_t r, int64_t c) { return HeightOf(FieldGrid_Cells(grid)[r * w + c], kind); };
    if (kind != Kind::Clamped) {
        if (ri < 0 || ci < 0 || ri > hh - 2 || ci > w - 2) return false;
        h[0] = at(ri, ci), h[1] = at(ri, ci + 1), h[2] = at(ri + 1, ci), h[3] = at(ri + 1, ci + 1);
        return true;
    }
    // Clamp each corner's row and column separately: outside the grid every
    // point takes the height of the nearest border point.
    auto clampedAt = [&](int64_t r, int64_t c) {
        return at(std::min(std::max<int64_t>(r, 0), hh - 1), std::min(std::max<int64_t>(c, 0), w - 1));
    };
    const bool rowInside = ri >= 0 && ri <= hh - 2, columnInside = ci >= 0 && ci <= w - 2;
    if (rowInside && columnInside) {
        h[0] = at(ri, ci), h[1] = at(ri, ci + 1), h[2] = at(ri + 1, ci), h[3] = at(ri + 1, ci + 1);
    } else if (columnInside) {
        h[0] = h[2] = clampedAt(ri, ci), h[1] = h[3] = clampedAt(ri, ci + 1);
    } else if (rowInside) {
        h[0] = h[1] = clampedAt(ri, ci), h[2] = h[3] = clampedAt(ri + 1, ci);
    } else {
        h[0] = h[1] = h[2] = h[3] = clampedAt(ri, ci);
    }
    return true;
}

inline int64_t FloorCell(int64_t v) { return v >= 0 ? v / 4096 : -((-v + 4095) / 4096); }

inline Hit Ray(Kind kind, uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
               const FieldGridHeader* grid) {
    Hit result;
    if (grid == nullptr) return result;
    FixedVector v;
    FixedMath_VectorFromAngles(&v, elevation, heading, length);
    const uint64_t s = FieldGrid_WorldToCell(y, x);
    const uint64_t e = FieldGrid_WorldToCell(static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(v.y)),
                                             static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(v.x)));
    const int64_t r0 = FieldGrid_RowOf(s), c0 = FieldGrid_ColumnOf(s);
    const int64_t r1 = FieldGrid_RowOf(e), c1 = FieldGrid_ColumnOf(e);
    const P3 d{c1 - c0, r1 - r0, v.z};
    for (int64_t ri = FloorCell(std::min(r0, r1)); ri <= FloorCell(std::max(r0, r1)); ++ri) {
        for (int64_t ci = FloorCell(std::min(c0, c1)); ci <= FloorCell(std::max(c0, c1)); ++ci) {
            int32_t h[4];
            if (!Corners(grid, kind, ri, ci, h)) continue;
            // Touching from above does not count: a cell whose corners all
            // lie at or below the segment's lowest point is never hit.
            if (int64_t{z} + std::min(v.z, 0) >= std::max({h[0], h[1], h[2], h[3]})) continue;
            const Wide br = ri * 4096 - r0, bc = ci * 4096 - c0;
            const P3 a{bc, br, Wide{h[0]} - z}, b{bc + 4096, br, Wide{h[1]} - z};
            const P3 c{bc, br + 4096, Wide{h[2]} - z}, dd{bc + 4096, br + 4096, Wide{h[3]} - z};
            const P3 first[3] = {a, b, c}, second[3] = {b, dd, c};
            for (const P3* t : {first, second}) {
                const std::optional<Fraction> f = Triangle(t, d);
                if (!f) continue;
                if (!result.hit || Less(*f, result.t)) {
                    result.hit = true;
                    result.t = *f;
                    result.cells.clear();
                }
                if (Equal(*f, result.t)) result.cells.emplace_back(ri, ci);
            }
        }
    }
    if (result.hit) {
        const double t = static_cast<double>(result.t.num) / static_cast<double>(result.t.den);
        const double row = t * static_cast<double>(d.row), column = t * static_cast<double>(d.column);
        const double dz = t * static_cast<double>(d.height);
        const double dy = row * -1999 / 4096, dx = (2 * column + row) * 2305 / 8192;
        result.distance = std::sqrt(dz * dz + dy * dy + dx * dx);
    }
    return result;
}

}  // namespace ray_reference
