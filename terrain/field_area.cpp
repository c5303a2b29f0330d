// The terrain editor's settle command and the area operations.
#include "terrain/field_area.h"

#include <algorithm>

#include "core/log.h"
#include "core/ptr32.h"
#include "terrain/field_shading.h"
#include "terrain/field_visibility.h"
#include "terrain/field_walk.h"
#include "terrain/field_water.h"
#include "world/world_records.h"

namespace {

// Refusals can repeat with every command a peer sends: a bounded number of
// lines per process.
constexpr uint32_t kRefusalLines = 16;
uint32_t refusalLines;

bool mayLog() {
    if (refusalLines >= kRefusalLines) return false;
    ++refusalLines;
    return true;
}

}  // namespace

void TerrainEditCommand_SettleWater(uint32_t, uint32_t, uint32_t b, uint32_t c) {
    // The command layer refuses other counts already; a count reaching the
    // handler some other way must not run billions of passes.
    if (b < 1 || b > kSettleWaterMaxPairs) {
        if (mayLog()) Log_Write("TerrainEditCommand_SettleWater: pass count %u outside 1..128, command ignored", b);
        return;
    }
    const WorldContext* world = TerrainHook_RunningWorld == nullptr ? nullptr : TerrainHook_RunningWorld();
    FieldGridHeader* grid = world == nullptr ? nullptr : Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    if (grid == nullptr) {
        if (mayLog()) Log_Write("TerrainEditCommand_SettleWater: no field grid, command ignored");
        return;
    }
    const bool relax = (c & 1) != 0;
    for (uint32_t pair = 0; pair < b; ++pair) {
        if (relax) {
            FieldWater_RelaxForward(grid);
            FieldWater_RelaxBackward(grid);
        } else {
            FieldWater_FlowForward(grid);
            FieldWater_FlowBackward(grid);
        }
    }
}

// ---------------------------------------------------------------------------
// Area operations

uint32_t FieldAreaLimit = 1;
int32_t FieldAreaReference;

namespace {

inline uint32_t limitOf(int32_t radius) { return FieldWalk_RadiusLimit(static_cast<uint32_t>(radius)); }

// Cells of the whole shape of limit L around a centre far from any border:
// a walk that visits fewer met an edge cell or the border, which ended a
// branch or a sector there.
uint32_t fullShapeCells(uint32_t limit) {
    static uint32_t counts[256];
    const uint32_t l = limit > 255 ? 255 : limit;
    if (counts[l] == 0) {
        uint32_t n = 0;
        for (uint32_t a = 1; a < 80; ++a) {
            for (uint32_t b = 0; b < 80; ++b) n += FieldWalk_Distance(a, b) - 4 < l ? 1 : 0;
        }
        counts[l] = 6 * n;
    }
    return counts[l];
}

inline int16_t elevationOf(uint32_t normal) { return static_cast<int16_t>(normal >> 16); }
constexpr int16_t kSteepestSite = 0x3000;

// A site test over the centre and the shape: blocked at the centre's or any
// cell's failure, or when an edge cell cut the walk short.
template <class CentreFails, class CellFails>
uint32_t testSite(int32_t radius, int32_t reference, int32_t y, int32_t x, FieldGridHeader* grid,
                  CentreFails centreFails, CellFails cellFails) {
    uint32_t index = 0;
    if (!FieldArea_SiteCentre(radius, reference, y, x, grid, &index)) return 1;
    const FieldCell& centre = FieldGrid_Cells(grid)[index];
    if ((centre.flags & FieldCellEdgeBits) != 0 || centreFails(centre)) return 1;
    uint32_t visited = 0;
    bool failed = false;
    FieldWalk_EachCell(grid, index / grid->width, index % grid->width, FieldAreaLimit, [&](FieldCell& cell, uint32_t) {
        ++visited;
        failed = failed || cellFails(cell);
    });
    return failed || visited < fullShapeCells(FieldAreaLimit) ? 1 : 0;
}

// The centre of a mark or levelling: its cell, or null without one that may
// be changed (outside the grid or an edge cell).
FieldCell* workCentre(int32_t radius, int32_t y, int32_t x, FieldGridHeader* grid) {
    uint32_t index = 0;
    if (!FieldArea_SiteCentre(radius, 0, y, x, grid, &index)) return nullptr;
    FieldCell* centre = FieldGrid_Cells(grid) + index;
    return (centre->flags & FieldCellEdgeBits) != 0 ? nullptr : centre;
}

}  // namespace

bool FieldArea_SiteCentre(int32_t radius, int32_t reference, int32_t y, int32_t x, const FieldGridHeader* grid,
                          uint32_t* index) {
    FieldAreaLimit = limitOf(radius);
    FieldAreaReference = reference;
    if (grid == nullptr) return false;
    int32_t row = 0, column = 0;
    FieldGrid_NearestHexCell(FieldGrid_WorldToCell(y, x), &row, &column);
    if (row < 0 || column < 0 || static_cast<uint32_t>(row) >= grid->height ||
        static_cast<uint32_t>(column) >= grid->width) {
        return false;
    }
    *index = static_cast<uint32_t>(row) * grid->width + static_cast<uint32_t>(column);
    return true;
}

uint32_t FieldArea_TestDrySite(int32_t radius, int32_t referenceHeight, int32_t y, int32_t x, FieldGridHeader* grid) {
    // Within reference -1024 .. +1024, both bounds allowed, as one unsigned
    // comparison.
    const uint32_t shift = 1024u - static_cast<uint32_t>(referenceHeight);
    const auto fails = [shift](const FieldCell& cell) {
        return cell.water > 0 || static_cast<uint32_t>(cell.ground) + shift > 2048u;
    };
    return testSite(radius, referenceHeight, y, x, grid, fails, fails);
}

uint32_t FieldArea_TestWetSite(int32_t radius, int32_t referenceHeight, int32_t y, int32_t x, FieldGridHeader* grid) {
    return testSite(
        radius, referenceHeight, y, x, grid,
        [](const FieldCell& centre) { return centre.water < 0 || elevationOf(centre.groundNormal) < kSteepestSite; },
        [](const FieldCell& cell) { return cell.water < 0 || elevationOf(cell.surfaceNormal) < kSteepestSite; });
}

uint32_t FieldArea_SetValueOnDryCells(uint32_t mask, uint32_t value, int32_t radius, int32_t y, int32_t x,
                                      FieldGridHeader* grid) {
    if (grid == nullptr) return 1;
    FieldAreaLimit = limitOf(radius);
    grid->runtimeFlags |= kFieldGridChanged;
    FieldCell* centre = workCentre(radius, y, x, grid);
    if (centre == nullptr) return 1;
    const auto mark = [mask, value](FieldCell& cell, uint32_t) {
        if ((cell.flags & mask) != 0 && cell.water < 0) cell.tint = value;
    };
    mark(*centre, 0);
    const uint32_t index = static_cast<uint32_t>(centre - FieldGrid_Cells(grid));
    FieldWalk_EachCell(grid, index / grid->width, index % grid->width, FieldAreaLimit, mark);
    return 0;
}

uint32_t FieldArea_SetValueOnWetCells(uint32_t mask, uint32_t value, int32_t radius, int32_t y, int32_t x,
                                      FieldGridHeader* grid) {
    if (grid == nullptr) return 1;
    FieldAreaLimit = limitOf(radius);
    grid->runtimeFlags |= kFieldGridChanged;
    FieldCell* centre = workCentre(radius, y, x, grid);
    if (centre == nullptr) return 1;
    if ((centre->flags & mask) != 0 && centre->water > 0) centre->tint = value;
    const uint32_t index = static_cast<uint32_t>(centre - FieldGrid_Cells(grid));
    FieldWalk_EachCell(grid, index / grid->width, index % grid->width, FieldAreaLimit, [value](FieldCell& cell, uint32_t) {
        if (cell.water > 0) cell.tint = value;
    });
    return 0;
}

void FieldHeight_SetInRadius(int32_t radius, int32_t height, int32_t y, int32_t x, FieldGridHeader* grid) {
    if (grid == nullptr) return;
    FieldAreaLimit = limitOf(radius);
    FieldAreaReference = height;
    grid->runtimeFlags |= kFieldGridChanged;
    FieldCell* centre = workCentre(radius, y, x, grid);
    if (centre == nullptr || centre->water > 0) return;
    // The water surface (ground + water) stays where it was.
    const auto level = [height](FieldCell& cell, uint32_t) {
        cell.water = static_cast<int32_t>(static_cast<uint32_t>(cell.ground) + static_cast<uint32_t>(cell.water) -
                                          static_cast<uint32_t>(height));
        cell.ground = height;
    };
    level(*centre, 0);
    const uint32_t index = static_cast<uint32_t>(centre - FieldGrid_Cells(grid));
    FieldWalk_EachCell(grid, index / grid->width, index % grid->width, FieldAreaLimit, level);
}

void Terrain_CraterCell(int32_t material, int32_t radius, int32_t depth, int32_t y, int32_t x, FieldCell* cell) {
    // Far cells stay outside: the squares are summed in 128 bits.
    const int64_t dy = int64_t{cell->y} - y;
    const int64_t dx = int64_t{cell->x} - x;
    const uint64_t ay = static_cast<uint64_t>(dy < 0 ? -dy : dy);
    const uint64_t ax = static_cast<uint64_t>(dx < 0 ? -dx : dx);
    const unsigned __int128 dist2 = static_cast<unsigned __int128>(ay * ay) + ax * ax;
    const uint64_t radius2 = static_cast<uint64_t>(int64_t{radius} * radius);
    if (dist2 >= radius2) return;
    const uint32_t s = static_cast<uint32_t>(radius2 >> 12);
    if (s == 0) return;  // radius below 64: no height changes
    // -4096 at the centre, rising toward 0 at the rim.
    const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(dist2) / s) - 4096u);
    const int32_t change = static_cast<int32_t>((int64_t{depth} * t) >> 12);
    cell->ground = static_cast<int32_t>(static_cast<uint32_t>(cell->ground) + static_cast<uint32_t>(change));
    if (cell->water >= 0) {
        // A wet cell keeps its water surface.
        cell->water = static_cast<int32_t>(static_cast<uint32_t>(cell->water) - static_cast<uint32_t>(change));
    }
    // Only the material byte: a value above 255 from data leaves the other
    // flag bits alone.
    if (material >= 0) {
        cell->flags = (cell->flags & ~kFieldCellMaterialMask) | (static_cast<uint32_t>(material) & kFieldCellMaterialMask);
    }
}

void Terrain_DeformCrater(int32_t material, int32_t radius, int32_t depth, int32_t y, int32_t x,
                          FieldGridHeader* grid) {
    if (radius <= 0 || grid == nullptr) return;
    const int32_t f = static_cast<int32_t>((int64_t{radius} * 7094) >> 12);  // about radius x 1.732
    const auto wrap = [](int32_t a, int32_t b, bool add) {
        return static_cast<int32_t>(add ? static_cast<uint32_t>(a) + static_cast<uint32_t>(b)
                                        : static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    };
    const uint64_t p = FieldGrid_WorldToCell(wrap(y, radius, true), wrap(x, f, false));
    const uint64_t q = FieldGrid_WorldToCell(wrap(y, radius, false), wrap(x, f, true));
    const int64_t width = grid->width, height = grid->height;
    const int64_t firstColumn = std::max<int64_t>(1, FieldGrid_ColumnOf(p) >> 12);
    const int64_t endColumn = std::min<int64_t>(width - 1, int64_t{FieldGrid_ColumnOf(q) >> 12} + 1);
    const int64_t pRow = FieldGrid_RowOf(p) >> 12;
    const int64_t firstRow = pRow <= 0 ? 1 : pRow;
    const int64_t endRow = std::min<int64_t>(height - 1, int64_t{FieldGrid_RowOf(q) >> 12} + 1);
    if (firstColumn >= endColumn || firstRow >= endRow) return;
    grid->runtimeFlags |= kFieldGridChanged;
    FieldCell* cells = FieldGrid_Cells(grid);
    const auto each = [&](auto fn) {
        for (int64_t r = firstRow; r < endRow; ++r) {
            for (int64_t c = firstColumn; c < endColumn; ++c) fn(cells + (r * width + c));
        }
    };
    each([&](FieldCell* cell) { Terrain_CraterCell(material, radius, depth, y, x, cell); });
    each([&](FieldCell* cell) { FieldShading_CellNormal(static_cast<uint32_t>(width) * kFieldCellBytes, cell); });
    each([](FieldCell* cell) { FieldShading_LightCell(cell); });
}

// ---------------------------------------------------------------------------
// The movement kinds' site functions

uint32_t FieldArea_SiteTestTable[kFieldSiteFunctionCount];
uint32_t FieldArea_SiteMarkTable[kFieldSiteFunctionCount];

void FieldArea_InitSiteFunctionTables() {
    for (uint32_t kind = 0; kind < kFieldSiteFunctionCount; ++kind) {
        const bool wet = kind == 1;
        const FieldSiteTestFn test = wet ? FieldArea_TestWetSite : FieldArea_TestDrySite;
        const FieldSiteMarkFn mark = wet ? FieldArea_SetValueOnWetCells : FieldArea_SetValueOnDryCells;
        FieldArea_SiteTestTable[kind] = Ptr32_FromPointer(reinterpret_cast<const void*>(test));
        FieldArea_SiteMarkTable[kind] = Ptr32_FromPointer(reinterpret_cast<const void*>(mark));
    }
}

// Runs before main, like the other tables that keep code addresses.
[[maybe_unused]] static const bool siteFunctionsReady = (FieldArea_InitSiteFunctionTables(), true);
