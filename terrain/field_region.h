// The region fill over the cells' flag words that the resource extraction
// runs: it marks a connected region of cells carrying a resource bit, counts
// them, and takes the extractors' claims off its cells into a list.
#pragma once

#include <cstdint>
#include <vector>

#include "terrain/field_grid.h"

// Cells that never join a region: the four edge bits and the visited mark.
inline constexpr uint32_t kFieldRegionStopBits = 0x88016000;
inline constexpr uint32_t kFieldRegionClaimCapacity = 2048;

struct FieldRegionClaim {
    uint32_t claim;    // the cell's claim word
    uint32_t runtime;  // the claiming runtime (cell +108)
};
static_assert(sizeof(FieldRegionClaim) == 8);

// The claims of the region filled last, and the cells it visited. The
// extraction resets both counters before each region.
struct FieldRegionClaimListRecord {
    uint32_t count;    // entries in use, at most 2,048
    uint32_t visited;  // cells visited
    FieldRegionClaim entries[kFieldRegionClaimCapacity];
};
extern FieldRegionClaimListRecord FieldRegionClaimList;

// A cell joins the region when its flags share a bit with the mask and
// carry none of the stop bits.
inline bool FieldRegion_Qualifies(const FieldCell* cell, uint32_t mask) {
    return (cell->flags & mask) != 0 && (cell->flags & kFieldRegionStopBits) == 0;
}
// Counts the cell, marks it visited and takes its claim when the claim word
// shares a bit with the mask (kept while the list has room, cleared always).
void FieldRegion_VisitCell(uint32_t mask, FieldCell* cell);
// Fills the region around `start` (a qualifying cell of the grid): the start
// cell's run left and right, then each qualifying cell of the row above the
// run (from above its first cell to above the cell after it) and of the row
// below (from below-left of its first cell to below-left of the cell after
// it), each filled in turn. The walk never leaves the grid's cells.
// The fill's stack lives in `scratch`, which the caller keeps (and may use
// for fill after fill).
struct FieldRegionSpanScan {
    int64_t next;       // the next cell index to look at
    int64_t aboveEnd;   // the ends of the two ranges (inclusive), the row above first
    int64_t belowStart;
    int64_t belowEnd;
    bool below;
};
struct FieldRegionFillStack {
    std::vector<FieldRegionSpanScan> scans;
};
void FieldRegion_FloodFill(uint32_t mask, FieldGridHeader* grid, FieldCell* start, FieldRegionFillStack* scratch);
