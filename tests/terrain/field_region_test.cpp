// The region fill: which cells join (the hexagonal neighbours above-right and
// below-left, the stop bits), the order of the visits that the claim list
// records, the claims taken off the cells, and fills at the grid's ends.
#include <gtest/gtest.h>

#include <vector>

#include "terrain/field_region.h"

namespace {

constexpr uint32_t kMask = kFieldCellResource0;

// An exactly sized grid image, so that AddressSanitizer sees a read past it.
struct RegionGrid {
    std::vector<uint8_t> bytes;
    FieldRegionFillStack stack;  // kept from fill to fill, as the extraction keeps it
    RegionGrid(uint32_t width, uint32_t height) : bytes(sizeof(FieldGridHeader) + size_t{width} * height * 128) {
        grid()->width = width;
        grid()->height = height;
    }
    FieldGridHeader* grid() { return reinterpret_cast<FieldGridHeader*>(bytes.data()); }
    FieldCell* cell(uint32_t row, uint32_t column) { return FieldGrid_Cell(grid(), row, column); }
    // Marks the cells with the resource and a claim naming the cell's index.
    void Mark(std::initializer_list<std::pair<uint32_t, uint32_t>> cells) {
        for (auto [row, column] : cells) {
            cell(row, column)->flags |= kMask;
            cell(row, column)->claim = kMask | (row * grid()->width + column) << 16;
            cell(row, column)->claimingRuntime = 0x1000 + row;
        }
    }
    std::vector<uint32_t> Fill(uint32_t row, uint32_t column) {
        FieldRegionClaimList.count = 0;
        FieldRegionClaimList.visited = 0;
        FieldRegion_FloodFill(kMask, grid(), cell(row, column), &stack);
        std::vector<uint32_t> order;
        for (uint32_t i = 0; i < FieldRegionClaimList.count; ++i) order.push_back(FieldRegionClaimList.entries[i].claim >> 16);
        return order;
    }
};

TEST(FieldRegion, VisitsSpansDepthFirstInTheScanOrder) {
    RegionGrid g(8, 6);
    g.Mark({{1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 4}, {2, 5}, {3, 1}, {3, 2}});
    EXPECT_EQ(g.Fill(1, 2), (std::vector<uint32_t>{10, 11, 12, 17, 25, 26, 20, 21}));
    EXPECT_EQ(FieldRegionClaimList.visited, 8u);
    EXPECT_EQ(FieldRegionClaimList.entries[0].runtime, 0x1001u);
    for (uint32_t i = 0; i < 48; ++i) {
        const FieldCell& c = FieldGrid_Cells(g.grid())[i];
        EXPECT_EQ((c.flags & kFieldCellVisited) != 0, (c.flags & kMask) != 0) << i;
        EXPECT_EQ(c.claim, 0u);
        EXPECT_EQ(c.claimingRuntime, 0u);
    }
}

TEST(FieldRegion, NeighboursAreAboveRightAndBelowLeft) {
    struct Case {
        uint32_t row, column;
        bool joins;
    } cases[] = {{2, 3, true},  {2, 4, true},  {4, 2, true},  {4, 3, true},
                 {2, 2, false}, {4, 4, false}, {3, 5, false}, {5, 3, false}};
    for (const Case& c : cases) {
        RegionGrid g(8, 8);
        g.Mark({{3, 3}, {c.row, c.column}});
        EXPECT_EQ(g.Fill(3, 3).size(), c.joins ? 2u : 1u) << c.row << "," << c.column;
    }
}

TEST(FieldRegion, StopBitsAndOtherMasksEndTheRegion) {
    for (uint32_t stop : {kFieldCellEdgeLeft, kFieldCellEdgeTop, kFieldCellEdgeRight, kFieldCellEdgeBottom,
                          kFieldCellVisited, kFieldCellResource1}) {
        RegionGrid g(8, 4);
        g.Mark({{1, 1}, {1, 2}, {1, 3}});
        if (stop == kFieldCellResource1) {
            g.cell(1, 2)->flags = stop;
        } else {
            g.cell(1, 2)->flags |= stop;
        }
        EXPECT_EQ(g.Fill(1, 1), (std::vector<uint32_t>{9})) << std::hex << stop;
        EXPECT_NE(g.cell(1, 3)->claim, 0u);
    }
}

TEST(FieldRegion, AFillNeverLeavesTheGridsCells) {
    RegionGrid g(4, 3);
    g.Mark({{0, 0}, {0, 1}, {2, 2}, {2, 3}});
    EXPECT_EQ(g.Fill(0, 0), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(g.Fill(2, 3), (std::vector<uint32_t>{11, 10}));
    // Without edge bits a run wraps into the neighbouring row, as the walk
    // goes by cell index; it stays inside the grid.
    RegionGrid w(4, 3);
    w.Mark({{1, 0}, {0, 3}});
    EXPECT_EQ(w.Fill(1, 0), (std::vector<uint32_t>{4, 3}));
}

TEST(FieldRegion, AFullListKeepsCountingAndClearing) {
    RegionGrid g(70, 40);
    for (uint32_t row = 1; row < 39; ++row) {
        for (uint32_t column = 1; column < 69; ++column) g.Mark({{row, column}});
    }
    g.Fill(1, 1);
    EXPECT_EQ(FieldRegionClaimList.count, kFieldRegionClaimCapacity);
    EXPECT_EQ(FieldRegionClaimList.visited, 38u * 68);
    for (uint32_t row = 1; row < 39; ++row) {
        for (uint32_t column = 1; column < 69; ++column) ASSERT_EQ(g.cell(row, column)->claim, 0u);
    }
}

}  // namespace
