// The slow reference of the reveal shape, shared by the terrain tests and
// the simulation scenarios: is a cell a taken cell of the shape of limit L
// around a centre? Solves offset = a A + b B for each sector.
#pragma once

#include <algorithm>
#include <cstdint>

#include "terrain/field_walk.h"

inline bool RevealReference_Taken(int64_t row, int64_t column, int64_t centreRow, int64_t centreColumn,
                                  uint32_t limit) {
    const int64_t dr = row - centreRow, dc = column - centreColumn;
    if (dr == 0 && dc == 0) return true;
    for (int s = 0; s < 6; ++s) {
        const int64_t ar = kFieldDirectionRow[s], ac = kFieldDirectionColumn[s];
        const int64_t br = kFieldDirectionRow[(s + 1) % 6], bc = kFieldDirectionColumn[(s + 1) % 6];
        const int64_t det = ar * bc - br * ac;
        const int64_t an = dr * bc - br * dc, bn = ar * dc - dr * ac;
        if (an % det != 0 || bn % det != 0) continue;
        const int64_t a = an / det, b = bn / det;
        if (a < 1 || b < 0) continue;
        const int64_t d = a == b ? 7 * a + 1 : 4 * std::max(a, b) + 3 * std::min(a, b);
        return d - 4 < limit;
    }
    return false;
}
