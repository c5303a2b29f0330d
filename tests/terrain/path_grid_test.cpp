// The path grid: geometry, allocation, terrain classes at their thresholds,
// field footprints of inner and border cells, widening of class 0, ring bits
// against the squared distances, region fills, and objects
// on every cell of small grids (also with wrong edge bits) under ASan.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "terrain/path_grid.h"
#include "tests/terrain/path_support.h"

namespace {

PathTestWorld testWorld;

class PathGridTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureArena(); }
    void TearDown() override { PathGrid_Release(); }
    void Build(PathField& field, bool withWorld = false) {
        uint32_t error = 0;
        ASSERT_TRUE(PathGrid_Create(field.grid(), &error));
        if (!withWorld) testWorld.Reset(field.grid());
        PathGrid_RefreshRegions(&testWorld.world);
    }
    static uint32_t Word(int32_t r, int32_t c) { return PathGrid_Cell(r, c)->word; }
};

TEST_F(PathGridTest, CentresLieInTheirOwnCellsAndNeighboursAreSpacedAsTheLattice) {
    PathField field(12, 12);
    Build(field);
    EXPECT_EQ(ActivePathGrid.width, 48);
    EXPECT_EQ(ActivePathGrid.height, 48);
    for (int32_t r = 0; r < 48; ++r) {
        for (int32_t c = 0; c < 48; ++c) {
            int32_t row, column;
            PathGrid_CellOfPoint(PathGrid_CentreY(r), PathGrid_CentreX(r, c), &row, &column);
            ASSERT_EQ(row, r);
            ASSERT_EQ(column, c);
        }
    }
    // Two rows down and one column left lies straight below.
    EXPECT_EQ(PathGrid_CentreX(10, 10), PathGrid_CentreX(12, 9));
    EXPECT_NEAR(PathGrid_CentreY(10) - PathGrid_CentreY(12), 999, 1);
    EXPECT_NEAR(PathGrid_CentreX(10, 11) - PathGrid_CentreX(10, 10), 576, 1);
}

TEST_F(PathGridTest, CreateRefusesAGridTooLargeAndReleaseForgets) {
    FieldGridHeader huge{};
    huge.width = 0x40000000;
    huge.height = 4;
    uint32_t error = 0;
    EXPECT_FALSE(PathGrid_Create(&huge, &error));
    EXPECT_EQ(error, 20u);
    EXPECT_FALSE(PathGrid_Exists());
    EXPECT_TRUE(PathGrid_IsPointBlocked(0, 0, 0, 0));  // no grid: blocked
    PathField field(8, 8);
    Build(field);
    EXPECT_TRUE(PathGrid_Exists());
    // A second grid replaces the first.
    PathField bigger(10, 9);
    ASSERT_TRUE(PathGrid_Create(bigger.grid(), &error));
    EXPECT_EQ(ActivePathGrid.width, 40);
    EXPECT_EQ(ActivePathGrid.height, 36);
    // A failing allocation gives its error and leaves the old grid whole.
    static int calls;
    const auto saved = ArenaHooks.Alloc;
    for (int failing = 1; failing <= 3; ++failing) {
        calls = failing;
        ArenaHooks.Alloc = [](uint32_t size, void** out) -> uint32_t {
            return --calls == 0 ? 18u : MemoryArena_Alloc(size, out);
        };
        PathField other(20, 20);
        EXPECT_FALSE(PathGrid_Create(other.grid(), &error));
        ArenaHooks.Alloc = saved;
        EXPECT_EQ(error, 18u);
        EXPECT_EQ(ActivePathGrid.width, 40);
        EXPECT_EQ(ActivePathGrid.height, 36);
        EXPECT_NE(PathGrid_Cell(35, 39)->word & kPathOutside, 0u);
    }
    PathGrid_Release();
    EXPECT_FALSE(PathGrid_Exists());
}

// A uniform field gives every inner path cell the same class word.
TEST_F(PathGridTest, TerrainClassesAtTheirThresholds) {
    struct Case {
        int32_t water;
        uint16_t ground, surface;
        uint32_t classes;
    };
    const Case cases[] = {
        {-1, 10500, 0x4000, 0x7F000000},  // dry steep
        {-1, 10501, 0x4000, 0x01000000},  // dry
        {0, 0x4000, 10500, 0x0F000000},   // at level, steep surface
        {0, 0x4000, 10501, 0x01000000},   // at level
        {0, 10500, 10501, 0x71000000},    // at level over steep ground
        {1, 10501, 11501, 0x00000000},    // shallow level water over gentle ground: nothing
        {499, 0x4000, 11500, 0x01000000}, // shallow, surface not quite level
        {499, 0x4000, 10501, 0x01000000},
        {499, 0x4000, 10500, 0x0F000000}, // steep surface
        {500, 0x4000, 0x4000, 0x70000000},  // deep
        {1, 10500, 0x4000, 0x70000000},   // over steep ground
        {500, 0x4000, 10500, 0x7F000000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.water << " " << k.ground << " " << k.surface);
        PathField field(8, 8);
        for (uint32_t r = 0; r < 8; ++r) {
            for (uint32_t c = 0; c < 8; ++c) field.Set(r, c, k.water, k.ground, k.surface);
        }
        field.Explore(3, 3, 2);
        Build(field);
        EXPECT_EQ(Word(12, 12) & 0xFF000000u, k.classes);
        EXPECT_EQ(Word(12, 12) & kPathExploredBits, 0x4u);  // player 2
        EXPECT_EQ(Word(20, 20) & kPathExploredBits, 0u);
        // The outer four rows and columns are outside; the border cells'
        // footprints reach a little further.
        EXPECT_NE(Word(3, 12) & kPathOutside, 0u);
        EXPECT_NE(Word(12, 28) & kPathOutside, 0u);
        EXPECT_EQ(Word(6, 12) & kPathOutside, 0u);
        EXPECT_EQ(Word(12, 12) & kPathOutside, 0u);
        EXPECT_EQ(Word(12, 23) & kPathOutside, 0u);
        PathGrid_Release();
    }
}

// The cells that carry a bit ORed into field cell (r, c)'s footprint.
std::set<std::pair<int32_t, int32_t>> ExpectedFootprint(int32_t r, int32_t c, int32_t rows, int32_t columns) {
    static const int32_t table[8][3] = {{-2, 2, 4}, {-1, 1, 5}, {0, 0, 5},  {1, -1, 5},
                                        {2, -2, 4}, {3, -2, 3}, {4, -2, 2}, {5, -1, 1}};
    std::set<std::pair<int32_t, int32_t>> cells;
    for (const auto& row : table) {
        for (int32_t j = row[1]; j <= row[2]; ++j) {
            const int32_t pr = 4 * r + row[0], pc = 4 * c + j;
            if (pr >= 0 && pc >= 0 && pr < rows && pc < columns) cells.insert({pr, pc});
        }
    }
    return cells;
}

TEST_F(PathGridTest, FootprintsOfAnInnerCellAndEveryBorderCase) {
    // (row, column) of a 7 x 6 field: inner, the four sides, the four corners.
    const std::pair<int32_t, int32_t> places[] = {{3, 2}, {0, 3}, {6, 2}, {3, 0}, {2, 5},
                                                  {0, 0}, {0, 5}, {6, 0}, {6, 5}};
    for (FieldEdges edges : {FieldEdges::Border, FieldEdges::None, FieldEdges::Scattered}) {
        for (const auto& [r, c] : places) {
            SCOPED_TRACE(testing::Message() << r << "," << c << " edges " << static_cast<int>(edges));
            PathField field(6, 7, edges);
            field.Explore(r, c, 5);
            Build(field);
            EXPECT_EQ(CellsWith(0x20), ExpectedFootprint(r, c, 28, 24));
            // Only inner cells pass their explored bits on afterwards.
            for (int32_t i = 0; i < 28 * 24; ++i) ActivePathGrid.cells[i].word &= ~0x20u;
            PathGrid_BuildFromField(field.grid());
            const bool inner = r > 0 && c > 0 && r < 6 && c < 5;
            if (inner) {
                EXPECT_EQ(CellsWith(0x20), ExpectedFootprint(r, c, 28, 24));
            } else {
                EXPECT_TRUE(CellsWith(0x20).empty());
            }
            PathGrid_Release();
        }
    }
}

TEST_F(PathGridTest, ClassZeroWidensByOneFieldCell) {
    // A lake of level shallow water (no class bit) with one dry cell.
    PathField field(10, 10);
    for (uint32_t r = 0; r < 10; ++r) {
        for (uint32_t c = 0; c < 10; ++c) field.Set(r, c, 100, 0x4000, 0x4000);
    }
    field.Set(4, 4, -100, 0x4000, 0x4000);
    Build(field);
    // Footprint row 0 spans columns 16..21 of path row 16.
    EXPECT_NE(Word(16, 21) & kPathClass0, 0u);
    EXPECT_NE(Word(16, 25) & kPathClass0, 0u);   // four to the right
    EXPECT_EQ(Word(16, 26) & kPathClass0, 0u);
    EXPECT_NE(Word(12, 16) & kPathClass0, 0u);   // four rows above (row -4 of the footprint)
    EXPECT_EQ(Word(11, 16) & kPathClass0, 0u);
    EXPECT_EQ(Word(16, 16) & kPathMark, 0u);     // the work bit is traded away
}

TEST_F(PathGridTest, RingBitsFollowTheSquaredDistances) {
    PathField field(24, 24);
    Build(field);
    const int32_t radius = 700;
    const PathPoint centre = CentreOf(48, 40);
    const int32_t y = centre.y + 37, x = centre.x - 101;
    PathRings_MarkStaticAt(radius, y, x);
    // Each ring k: d² = (radius + distance k)² is in, one above is not.
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t edge = (radius + PathRingRadii[k]) * (radius + PathRingRadii[k]);
        EXPECT_NE(PathRings_BitsForDistance(edge) & (1u << k), 0u) << k;
        EXPECT_EQ(PathRings_BitsForDistance(edge + 1) & (1u << k), 0u) << k;
    }
    // Every cell carries the bits of its distance as the column walks measure
    // it: rows two apart share x and lie 999 apart; odd rows start at the
    // centre's y + 499 (above) or - 500 (below).
    const PathPoint c0 = CentreOf(48, 40);
    for (int32_t r = 0; r < 96; ++r) {
        for (int32_t c = 0; c < 96; ++c) {
            const int32_t i = r - 48;
            int64_t cellY, cellX;
            if (i % 2 == 0) {
                const int32_t m = i / 2;  // negative: above
                cellY = c0.y - int64_t{999} * m;
                cellX = c0.x + int64_t{576} * (c - 40 + m);
            } else if (i < 0) {
                const int32_t m = (-i - 1) / 2;
                cellY = c0.y + 499 + int64_t{999} * m;
                cellX = c0.x - 288 + int64_t{576} * (c - 40 - m);
            } else {
                const int32_t m = (i - 1) / 2;
                cellY = c0.y - 500 - int64_t{999} * m;
                cellX = c0.x + 288 + int64_t{576} * (c - 40 + m);
            }
            const uint32_t dx = static_cast<uint32_t>(cellX - x), dy = static_cast<uint32_t>(cellY - y);
            const uint32_t expected = PathRings_BitsForDistance(dx * dx + dy * dy);
            ASSERT_EQ((Word(r, c) >> 8) & 0xFF, expected) << r << "," << c;
            ASSERT_EQ(Word(r, c) & kPathArmyRings, 0u);
        }
    }
    // Nested: wherever ring k is set, every ring above it is too.
    for (int32_t i = 0; i < 96 * 96; ++i) {
        const uint32_t bits = (ActivePathGrid.cells[i].word >> 8) & 0xFF;
        if (bits != 0) { ASSERT_EQ(bits, (0xFFu << __builtin_ctz(bits)) & 0xFF); }
    }
    PathRings_UnmarkStaticAt(radius, y, x);
    EXPECT_TRUE(CellsWith(kPathStaticRings).empty());
}

TEST_F(PathGridTest, RingsStopAtOutsideCellsAndWrappingRadiiStayOnTheGrid) {
    PathField field(8, 8);
    Build(field);
    // Next to the border: rings up to the outside cells and no further.
    const PathPoint near = CentreOf(7, 7);
    ASSERT_EQ(Word(7, 7) & kPathOutside, 0u);
    PathRings_MarkArmyAt(900, near.y, near.x);
    EXPECT_EQ(Word(7, 7) & kPathArmyRings, kPathArmyRings);
    bool reachesOutside = false;
    for (int32_t r = 1; r < 31; ++r) {
        for (int32_t c = 1; c < 31; ++c) {
            if ((Word(r, c) & kPathArmyRings) != 0 && (Word(r - 1, c) & kPathOutside) != 0) reachesOutside = true;
        }
    }
    EXPECT_TRUE(reachesOutside);
    for (int32_t r = 0; r < 32; ++r) {
        for (int32_t c = 0; c < 32; ++c) {
            if ((Word(r, c) & kPathOutside) != 0) { ASSERT_EQ(Word(r, c) & kPathArmyRings, 0u) << r << "," << c; }
        }
    }
    // On an outside cell nothing is marked.
    const PathPoint outside = CentreOf(2, 10);
    PathRings_MarkStaticAt(900, outside.y, outside.x);
    PathRings_MarkStaticAt(900, -100000000, 100000000);
    EXPECT_TRUE(CellsWith(kPathStaticRings).empty());
    // Radii whose squares wrap: the walks still end at the outside cells.
    for (int32_t radius : {61000, 70000, 1000000, -1, INT32_MIN, INT32_MAX}) {
        const PathPoint centre = CentreOf(16, 16);
        PathRings_MarkStaticAt(radius, centre.y, centre.x);
        PathRings_UnmarkStaticAt(radius, centre.y, centre.x);
    }
    for (int32_t r = 0; r < 32; ++r) {
        for (int32_t c = 0; c < 32; ++c) {
            if ((Word(r, c) & kPathOutside) != 0) { ASSERT_EQ(Word(r, c) & kPathStaticRings, 0u); }
        }
    }
}

TEST_F(PathGridTest, AnObjectOnEveryCellOfASmallGridStaysInside) {
    for (FieldEdges edges : {FieldEdges::Border, FieldEdges::None, FieldEdges::Scattered}) {
        PathField field(4, 5, edges);
        Build(field);
        for (int32_t r = -1; r <= ActivePathGrid.height; ++r) {
            for (int32_t c = -1; c <= ActivePathGrid.width; ++c) {
                const PathPoint p = CentreOf(r, c);
                for (int32_t radius : {0, 3000, 70000}) {
                    PathRings_MarkStaticAt(radius, p.y, p.x);
                    PathRings_MarkArmyAt(radius, p.y, p.x);
                    PathRings_UnmarkArmyAt(radius, p.y, p.x);
                }
            }
        }
        EXPECT_TRUE(CellsWith(kPathArmyRings).empty());
        EXPECT_FALSE(CellsWith(kPathStaticRings).empty());
        PathGrid_Release();
    }
}

TEST_F(PathGridTest, IsPointBlockedByOutsideRingsAndClasses) {
    PathField field(16, 16);
    Build(field);
    const PathPoint p = CentreOf(30, 30);
    EXPECT_TRUE(PathGrid_IsPointBlocked(p.y, p.x, 0, 0));   // dry land blocks class 0
    EXPECT_FALSE(PathGrid_IsPointBlocked(p.y, p.x, 0, 4));
    EXPECT_FALSE(PathGrid_IsPointBlocked(p.y, p.x, 0, 0xFFFFFFFFu));  // -1: no class bit
    PathRings_MarkStaticAt(100, p.y, p.x);
    EXPECT_TRUE(PathGrid_IsPointBlocked(p.y, p.x, 3, 4));
    EXPECT_FALSE(PathGrid_IsPointBlocked(p.y, p.x, 0xFFFFFFFFu, 4));
    const PathPoint edge = CentreOf(2, 30);
    EXPECT_TRUE(PathGrid_IsPointBlocked(edge.y, edge.x, 0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_TRUE(PathGrid_IsPointBlocked(-50000000, 50000000, 0xFFFFFFFFu, 0xFFFFFFFFu));
}

TEST_F(PathGridTest, RegionFillsBlockWhatNoArmyReaches) {
    PathField field(16, 16);
    BuildPocket(field);
    // An army outside the pocket, one of faction 0 inside it, one that floats
    // (movement kind 1) inside it, and one off the grid.
    testWorld.Reset(field.grid());
    const PathPoint outsidePocket = CentreOf(12, 12), inPocket = CentreOf(30, 30);
    testWorld.Add(outsidePocket.y, outsidePocket.x, {.faction = 2});
    testWorld.Add(inPocket.y, inPocket.x, {.faction = 0});
    testWorld.Add(inPocket.y, inPocket.x, {.faction = 3, .movement = 1});
    testWorld.Add(-90000000, 90000000, {.faction = 3});
    Build(field, true);
    EXPECT_EQ(Word(30, 30) & 0x7E000000u, 0x7E000000u);  // unreachable: classes 1..6
    EXPECT_EQ(Word(12, 12) & 0x7E000000u, 0u);
    EXPECT_NE(Word(12, 12) & kPathMark, 0u);             // the second fill's marks stay
    EXPECT_EQ(Word(30, 30) & kPathMark, 0u);

    // An army inside: its region is open too.
    testWorld.Add(inPocket.y, inPocket.x, {.faction = 3});
    PathGrid_RefreshRegions(&testWorld.world);
    EXPECT_EQ(Word(30, 30) & 0x7E000000u, 0u);

    // An empty world list adds no region bits.
    testWorld.Reset(field.grid());
    PathGrid_RefreshRegions(&testWorld.world);
    EXPECT_EQ(Word(30, 30) & 0x7E000000u, 0u);
    EXPECT_EQ(Word(12, 12) & kPathMark, 0u);
}

TEST_F(PathGridTest, FloodFromStartsOnlyInsideAndTakesAClosedPocketWhole) {
    PathField field(16, 16);
    BuildPocket(field);
    Build(field);
    PathRegion_FloodFrom(30, 30, 0xF0000001);
    const auto marked = CellsWith(kPathMark);
    // Everything marked lies between the walls, and the pocket's middle is in.
    EXPECT_TRUE(marked.count({30, 30}));
    for (const auto& [r, c] : marked) {
        ASSERT_EQ(Word(r, c) & 0x70000000u, 0u);
        ASSERT_GT(r, 20);
        ASSERT_LT(r, 40);
    }
    // The fill and a plain breadth-first walk over the same cells agree.
    std::set<std::pair<int32_t, int32_t>> reached{{30, 30}}, open{{30, 30}};
    while (!open.empty()) {
        const auto [r, c] = *open.begin();
        open.erase(open.begin());
        const int32_t steps[6][2] = {{-1, 0}, {-1, 1}, {0, 1}, {0, -1}, {1, -1}, {1, 0}};
        for (const auto& s : steps) {
            const std::pair<int32_t, int32_t> n{r + s[0], c + s[1]};
            if ((Word(n.first, n.second) & 0xF0000000u) == 0 && reached.insert(n).second) open.insert(n);
        }
    }
    EXPECT_EQ(marked, reached);
    for (int32_t i = 0; i < 64 * 64; ++i) ActivePathGrid.cells[i].word &= ~kPathMark;
    PathRegion_FloodFrom(-1, 30, 0xF0000001);
    PathRegion_FloodFrom(30, 64, 0xF0000001);
    PathRegion_FloodFrom(2, 2, 0xF0000001);  // an outside cell is refused
    EXPECT_TRUE(CellsWith(kPathMark).empty());
}

}  // namespace

#include "terrain/standins_session.h"

namespace {

// The session's forms: the regions asked for before the grid's world is known
// are built by the first re-marking, as if refreshed with that world.

}  // namespace
