// The region fill (see field_region.h). The fill is the depth-first span fill
// of the terrain: a span's rows above and below are scanned cell by cell, and
// a qualifying cell starts the fill of its own span before the scan goes on.
// An explicit stack of the suspended scans keeps that visit order without
// recursion, whatever the region's shape.
#include "terrain/field_region.h"

#include <vector>

FieldRegionClaimListRecord FieldRegionClaimList;

void FieldRegion_VisitCell(uint32_t mask, FieldCell* cell) {
    FieldRegionClaimListRecord& list = FieldRegionClaimList;
    ++list.visited;
    cell->flags |= kFieldCellVisited;
    if ((cell->claim & mask) == 0) return;
    if (list.count < kFieldRegionClaimCapacity) list.entries[list.count++] = {cell->claim, cell->claimingRuntime};
    cell->claim = 0;
    cell->claimingRuntime = 0;
}

void FieldRegion_FloodFill(uint32_t mask, FieldGridHeader* grid, FieldCell* start, FieldRegionFillStack* scratch) {
    FieldCell* cells = FieldGrid_Cells(grid);
    const int64_t count = static_cast<int64_t>(grid->width) * grid->height;
    const int64_t stride = grid->width;
    auto qualifies = [&](int64_t i) { return i >= 0 && i < count && FieldRegion_Qualifies(&cells[i], mask); };

    std::vector<FieldRegionSpanScan>& stack = scratch->scans;
    stack.clear();
    // Visits the span around cell i and pushes the scan of its neighbour rows.
    auto fillSpan = [&](int64_t i) {
        FieldRegion_VisitCell(mask, &cells[i]);
        int64_t p = i;
        while (qualifies(p - 1)) {
            --p;
            FieldRegion_VisitCell(mask, &cells[p]);
        }
        int64_t q = i + 1;
        while (qualifies(q)) {
            FieldRegion_VisitCell(mask, &cells[q]);
            ++q;
        }
        stack.push_back({p - stride, q - stride, p + stride - 1, q + stride - 1, false});
    };

    const int64_t first = start - cells;
    if (!qualifies(first)) return;
    fillSpan(first);
    while (!stack.empty()) {
        FieldRegionSpanScan& scan = stack.back();
        if (!scan.below && scan.next > scan.aboveEnd) {
            scan.below = true;
            scan.next = scan.belowStart;
        }
        if (scan.below && scan.next > scan.belowEnd) {
            stack.pop_back();
            continue;
        }
        const int64_t i = scan.next++;
        if (qualifies(i)) fillSpan(i);  // may move the stack: `scan` is not used after this
    }
}
