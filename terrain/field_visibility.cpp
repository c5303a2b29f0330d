// The visibility bytes' clearing, reveal-all, the display fade and its table,
// the queries on the nearest cell, and what the armies reveal: the line of
// sight and the radius marks over the reveal shape (terrain/field_walk.h),
// the area mask and the draw state of shots and effects.
//
// Bit 0x02 and the display byte are one machine's view (they follow the view
// player); no simulation read may depend on them.
#include "terrain/field_visibility.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/log.h"
#include "terrain/field_walk.h"

// A player number outside 0..7 writes nothing; the first one is logged.
static bool playerInRange(uint32_t player, const char* operation) {
    if (player <= 7) return true;
    static bool logged = false;
    if (!logged) {
        logged = true;
        Log_Write("field visibility: %s for player %u outside 0..7, nothing changed", operation, player);
    }
    return false;
}

uint8_t* FieldShadeTable;
static void* shadeTableBlock;

// The next display byte for a visibility byte v and a display byte d.
static uint8_t nextDisplay(uint32_t v, uint32_t d) {
    const bool current = (v & 0x01) != 0 || ((v & 0x80) != 0 && (v & 0x7C) != 0);
    if (current) return static_cast<uint8_t>(std::min<uint32_t>(255, d + kDisplayStep));
    if ((v & 0xFD) == 0x80) {
        if (d < kDisplayExplored) return static_cast<uint8_t>(std::min<uint32_t>(kDisplayExplored, d + kDisplayStep));
        return static_cast<uint8_t>(std::max<int32_t>(kDisplayExplored, static_cast<int32_t>(d) - kDisplayStep));
    }
    return static_cast<uint8_t>(std::max<int32_t>(0, static_cast<int32_t>(d) - kDisplayStep));
}

bool FieldShadeTable_Build(uint32_t* error) {
    if (FieldShadeTable != nullptr) return true;
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(0x20000, &block); result != 0) {
        if (error != nullptr) *error = result;
        return false;
    }
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 0xFFFF) & ~uintptr_t{0xFFFF};
    auto* table = reinterpret_cast<uint8_t*>(aligned);
    for (uint32_t v = 0; v < 256; ++v) {
        for (uint32_t d = 0; d < 256; ++d) table[v * 256 + d] = nextDisplay(v, d);
    }
    shadeTableBlock = block;
    FieldShadeTable = table;
    return true;
}

void FieldShadeTable_Free() {
    if (shadeTableBlock != nullptr) ArenaHooks.Free(shadeTableBlock);
    shadeTableBlock = nullptr;
    FieldShadeTable = nullptr;
}

static size_t cellCount(const FieldGridHeader* grid) { return static_cast<size_t>(grid->width) * grid->height; }

void FieldVisibility_ClearCurrent(FieldGridHeader* grid) {
    if (grid == nullptr) return;
    FieldCell* cells = FieldGrid_Cells(grid);
    for (size_t i = 0, n = cellCount(grid); i < n; ++i) {
        for (uint8_t& byte : cells[i].visibility) byte &= kVisibilityExplored;
    }
}

void FieldVisibility_RevealAll(uint32_t player, FieldGridHeader* grid) {
    if (grid == nullptr || player > 7) return;
    FieldCell* cells = FieldGrid_Cells(grid);
    for (size_t i = 0, n = cellCount(grid); i < n; ++i) cells[i].visibility[player] |= kVisibilityRevealed;
}

void FieldVisibility_HideAll(uint32_t player, FieldGridHeader* grid) {
    if (grid == nullptr || !playerInRange(player, "hide all")) return;
    FieldCell* cells = FieldGrid_Cells(grid);
    for (size_t i = 0, n = cellCount(grid); i < n; ++i) {
        cells[i].visibility[player] &= static_cast<uint8_t>(~kVisibilityRevealed);
    }
}

void FieldVisibility_FadeDisplay(uint32_t player, FieldGridHeader* grid) {
    if (grid == nullptr || player > 7 || FieldShadeTable == nullptr) return;
    const uint8_t* table = FieldShadeTable;
    FieldCell* cells = FieldGrid_Cells(grid);
    for (size_t i = 0, n = cellCount(grid); i < n; ++i) {
        FieldCell& cell = cells[i];
        cell.display = table[(uint32_t{cell.visibility[player]} << 8) | cell.display];
    }
}

void FieldVisibility_ResetDisplay(uint32_t player, FieldGridHeader* grid) {
    if (grid == nullptr || player > 7) return;
    FieldCell* cells = FieldGrid_Cells(grid);
    for (size_t i = 0, n = cellCount(grid); i < n; ++i) {
        const uint8_t v = cells[i].visibility[player];
        cells[i].display = (v & 0x79) != 0 ? kDisplayVisible : (v & kVisibilityExplored) != 0 ? kDisplayExplored : 0;
    }
}

bool FieldVisibility_IsHiddenOnGrid(uint32_t viewPlayer, int32_t y, int32_t x, const FieldGridHeader* grid) {
    if (grid == nullptr || viewPlayer > 7) return true;
    const FieldCell* cell = FieldGrid_NearestCellAt(y, x, grid);
    return cell == nullptr || (cell->visibility[viewPlayer] & (kVisibilityRevealed | kVisibilityNear)) == 0;
}

bool FieldVisibility_IsUnexplored(uint32_t player, int32_t y, int32_t x, const FieldGridHeader* grid) {
    if (grid == nullptr || player > 7) return true;
    const FieldCell* cell = FieldGrid_NearestCellAt(y, x, grid);
    return cell == nullptr || (cell->visibility[player] & 0xF9) == 0;
}

void FieldGrid_NearestHexCell(uint64_t cellPair, int32_t* row, int32_t* column) {
    const int32_t c = FieldGrid_ColumnOf(cellPair) >> 12;
    const int32_t r = FieldGrid_RowOf(cellPair) >> 12;
    const uint32_t u = static_cast<uint32_t>(cellPair) & 0xFFF;
    const uint32_t v = static_cast<uint32_t>(cellPair >> 32) & 0xFFF;
    const uint32_t d = 2 * u + v;
    const uint32_t g = u + 2 * v;
    if (d <= 4095) {
        *row = r + (g > 4095 ? 1 : 0);
        *column = c;
    } else if (d <= 8192) {
        *row = u < v ? r + 1 : r;
        *column = u < v ? c : c + 1;
    } else {
        *row = r + (g > 8191 ? 1 : 0);
        *column = c + 1;
    }
}

uint32_t FieldRevealRadiusLimit = 1;

void FieldVisibility_SetRadiusLimit(uint32_t radius) { FieldRevealRadiusLimit = FieldWalk_RadiusLimit(radius); }

uint16_t FieldVisibility_AreaMask(int32_t radius, int32_t y, int32_t x, const FieldGridHeader* grid) {
    if (grid == nullptr) return 0;
    const uint64_t pair = FieldGrid_WorldToCell(y, x);
    const int32_t column = ((FieldGrid_ColumnOf(pair) >> 11) + 1) >> 1;
    const int32_t row = ((FieldGrid_RowOf(pair) >> 11) + 1) >> 1;
    const int64_t width = grid->width;
    const int64_t height = grid->height;
    if (column < 0 || row < 0 || column >= width || row >= height) return 0;
    const FieldCell* cells = FieldGrid_Cells(grid);
    const FieldCell* centre = cells + (row * width + column);
    if ((centre->flags & FieldCellEdgeBits) != 0) return 0;
    // Unsigned, as every peer computes it, and in 64 bits: a radius near the
    // top of the range (a negative one from data) takes the largest star
    // instead of wrapping to the smallest.
    const uint64_t reach = uint64_t{static_cast<uint32_t>(radius)} + 2047;
    const uint32_t n = reach <= 2304 ? 2 : reach > 590079 ? 256 : static_cast<uint32_t>(reach / 2305) + 1;
    uint8_t seen[8];
    memcpy(seen, centre->visibility, 8);
    static const int32_t kSteps[6][2] = {{0, 1}, {-1, 1}, {-1, 0}, {0, -1}, {1, -1}, {1, 0}};
    for (const auto& step : kSteps) {
        int64_t r = row, c = column;
        for (uint32_t k = 1; k < n; ++k) {
            r += step[0];
            c += step[1];
            // The border's edge bits end a direction; a file whose bits lie
            // must not lead the walk out of the grid either.
            if (r < 0 || c < 0 || r >= height || c >= width) break;
            const FieldCell* cell = cells + (r * width + c);
            for (int p = 0; p < 8; ++p) seen[p] |= cell->visibility[p];
            if ((cell->flags & FieldCellEdgeBits) != 0) break;
        }
    }
    uint16_t mask = 0;
    for (int p = 0; p < 8; ++p) {
        const uint32_t m = seen[p] & 0xF9u;
        if (m == 0x80) mask |= static_cast<uint16_t>(1u << (2 * p));
        else if (m != 0) mask |= static_cast<uint16_t>(1u << (2 * p + 1));
    }
    return mask;
}

void FieldVisibility_MakeDrawState(uint32_t state[3], uint32_t drawFlags, uint32_t objectMask, uint32_t areaMask,
                                   uint32_t viewPlayer) {
    const uint32_t word0 = objectMask | (((areaMask >> 1) & 0x55555555u) * 3);
    uint32_t word1 = areaMask & word0;
    if ((drawFlags & 0x10) == 0) word1 |= (word1 & 0x55555555u) << 1;
    // The view player is taken modulo 8, as the world's view word is read
    // everywhere, so no shift reaches 32.
    const uint32_t view = viewPlayer % 8;
    uint32_t word2 = 0;
    if ((areaMask >> (2 * view + 1)) & 1) {
        word2 = 4;
    } else if ((word1 >> (2 * view)) & 1) {
        word2 = 8;
    }
    state[0] = word0;
    state[1] = word1;
    state[2] = word2;
}

// The line of sight: one horizon per spine and one per branch, started from
// the spine's horizon just after the branch's spine cell. A cell is marked
// when its slope is at least the horizon, which then becomes that slope.
namespace {
struct SightVisitor {
    uint64_t bits;
    uint32_t eye;
    int32_t spineHorizon = 0;
    int32_t branchHorizon = 0;
    bool first = true;

    // ((ground + max(0, water)) - eye) x R(d) >> 12: the terms wrap as
    // unsigned 32-bit values, the product is 64-bit.
    int32_t Slope(const FieldCell& cell, uint32_t d) const {
        const uint32_t top = static_cast<uint32_t>(cell.ground) + static_cast<uint32_t>(std::max(0, cell.water)) - eye;
        return static_cast<int32_t>((int64_t{static_cast<int32_t>(top)} * FieldRevealReciprocal[d]) >> 12);
    }
    void Mark(FieldCell& cell) const {
        uint64_t value;
        memcpy(&value, cell.visibility, 8);
        value |= bits;
        memcpy(cell.visibility, &value, 8);
    }
    void BeginSector() { first = true; }
    void Spine(FieldCell& cell, uint32_t d) {
        const int32_t slope = Slope(cell, d);
        if (first || slope >= spineHorizon) {
            Mark(cell);
            spineHorizon = slope;
        }
        first = false;
    }
    void BeginBranch() { branchHorizon = spineHorizon; }
    void Branch(FieldCell& cell, uint32_t d) {
        const int32_t slope = Slope(cell, d);
        if (slope >= branchHorizon) {
            Mark(cell);
            branchHorizon = slope;
        }
    }
};
}  // namespace

void FieldVisibility_Reveal(uint64_t bits, int32_t radius, int32_t eyeHeight, int32_t y, int32_t x,
                            FieldGridHeader* grid) {
    if (grid == nullptr) return;
    int32_t row = 0, column = 0;
    FieldGrid_NearestHexCell(FieldGrid_WorldToCell(y, x), &row, &column);
    FieldCell* centre = FieldWalk_InnerCell(grid, row, column);
    if (centre == nullptr) return;
    SightVisitor sight{bits, static_cast<uint32_t>(eyeHeight)};
    sight.Mark(*centre);
    FieldWalk_Shape(grid, row, column, FieldWalk_RadiusLimit(static_cast<uint32_t>(radius)), sight);
}

void FieldVisibility_MarkPlayerRadius(int32_t radius, int32_t y, int32_t x, uint32_t player, FieldGridHeader* grid) {
    if (grid == nullptr || !playerInRange(player, "radius mark")) return;
    const uint64_t pair = FieldGrid_WorldToCell(y, x);
    const int64_t row = FieldGrid_RowOf(pair) >> 12;
    const int64_t column = FieldGrid_ColumnOf(pair) >> 12;
    FieldCell* centre = FieldWalk_InnerCell(grid, row, column);
    if (centre == nullptr) return;
    centre->visibility[player] |= kVisibilityNear;
    FieldWalk_EachCell(grid, row, column, FieldWalk_RadiusLimit(static_cast<uint32_t>(radius)),
                       [player](FieldCell& cell, uint32_t) { cell.visibility[player] |= kVisibilityNear; });
}
