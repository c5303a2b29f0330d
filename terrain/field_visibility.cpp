// The visibility bytes' clearing, reveal-all, the display fade and its table,
// and the queries on the nearest cell. The reveal shapes (line of sight and
// radius marks) live with the reveal geometry.
#include "terrain/field_visibility.h"

#include <algorithm>

#include "core/arena.h"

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
    if (grid == nullptr || player > 7) return;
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
