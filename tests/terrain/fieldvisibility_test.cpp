// Field visibility: the fade table's rows, the display reset, clearing,
// reveal-all and the hidden and unexplored queries.
#include <gtest/gtest.h>

#include <vector>

#include "core/arena.h"
#include "terrain/field_visibility.h"
#include "tests/terrain/field_support.h"

namespace {

// Checks the field's visibility functions on small in-memory grids whose cells hold one visibility
// byte per player and one display byte. Tests write those bytes directly, call a function with a
// player number and the image's grid, then compare cells, masks or the whole image. The fixture
// readies the shared arena and shade table before its tests; the FieldRevealPieces tests cover hex
// rounding, the radius limit, area masks and draw states without it. The last test takes the
// shared table away and must put it back together with the allocation hook.
class FieldVisibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        uint32_t error = 0;
        // A fatal failure in SetUp makes gtest skip the test body, so no fixture test runs without
        // a table.
        ASSERT_TRUE(FieldShadeTable_Build(&error)) << error;
    }
};

TEST_F(FieldVisibilityTest, ShadeTableIsAlignedAndBuiltOnce) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(FieldShadeTable) & 0xFFFF, 0u);
    // SetUp has already built the table, so the call below is a repeat; it must succeed and keep
    // the same pointer.
    uint8_t* table = FieldShadeTable;
    uint32_t error = 0;
    EXPECT_TRUE(FieldShadeTable_Build(&error));
    EXPECT_EQ(FieldShadeTable, table);
}

// Display bytes after each fade step of one cell with a fixed visibility
// byte, from a start value.
std::vector<int> FadeSteps(uint8_t visibility, uint8_t start, int steps) {
    FieldImage image(FieldFileSpec{.width = 4, .height = 4});
    FieldCell* cell = image.cell(1, 2);
    // The index must match the player passed to FadeDisplay below, since the other seven bytes
    // stay unset.
    cell->visibility[3] = visibility;
    cell->display = start;
    std::vector<int> out;
    for (int i = 0; i < steps; ++i) {
        FieldVisibility_FadeDisplay(3, image.grid());
        out.push_back(cell->display);
    }
    return out;
}

// A fade moves the display by 21 and stops at its target instead of passing it: from 126 toward
// 135 the sum 147 becomes 135, and from 150 the difference 129 becomes 135 too.
TEST_F(FieldVisibilityTest, FadeRows) {
    struct Case {
        uint8_t visibility, start;
        // The length of this list also sets how many fades are run.
        std::vector<int> steps;
        int reset;
    };
    const std::vector<Case> cases = {
        // In sight but not explored: fades out, while the reset shows it.
        {0x08, 255, {234, 213, 192, 171, 150, 129, 108, 87, 66, 45, 24, 3, 0}, 255},
        // Explored and in sight: 0 to 255 in 13 steps.
        {0x88, 0, {21, 42, 63, 84, 105, 126, 147, 168, 189, 210, 231, 252, 255}, 255},
        // Explored and near an army: toward 135 from both sides.
        {0x82, 0, {21, 42, 63, 84, 105, 126, 135, 135}, 135},
        {0x82, 255, {234, 213, 192, 171, 150, 135, 135}, 135},
        {0x80, 140, {135, 135}, 135},
        {0x00, 30, {9, 0, 0}, 0},
        {0x01, 250, {255, 255}, 255},
        // 0x04 counts as current for the fade but not for the reset.
        {0x84, 0, {21}, 135},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.visibility} << " from " << std::dec << int{c.start});
        EXPECT_EQ(FadeSteps(c.visibility, c.start, static_cast<int>(c.steps.size())), c.steps);
        FieldImage image(FieldFileSpec{.width = 4, .height = 4});
        image.cell(2, 2)->visibility[5] = c.visibility;
        // 77 is no case's reset value, so a reset that leaves the cell untouched fails.
        image.cell(2, 2)->display = 77;
        FieldVisibility_ResetDisplay(5, image.grid());
        EXPECT_EQ(image.cell(2, 2)->display, c.reset);
    }
}

TEST_F(FieldVisibilityTest, ClearKeepsExploredRevealAllAndHideAll) {
    FieldImage image(FieldFileSpec{.width = 5, .height = 4});
    // The bytes run 0xFF, 0xEE, 0xDD down to 0x88. All have 0x80 set, so each player must end at
    // exactly 0x80, while the 0x7F cell below has every other bit and must end at 0.
    for (uint32_t p = 0; p < 8; ++p) image.cell(1, 1)->visibility[p] = static_cast<uint8_t>(0xFF - p * 0x11);
    image.cell(2, 3)->visibility[0] = 0x7F;
    FieldVisibility_ClearCurrent(image.grid());
    for (uint32_t p = 0; p < 8; ++p) EXPECT_EQ(image.cell(1, 1)->visibility[p], (0xFF - p * 0x11) & 0x80) << p;
    EXPECT_EQ(image.cell(2, 3)->visibility[0], 0);

    FieldVisibility_RevealAll(6, image.grid());
    // 20 is 5 x 4, so border cells are included.
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(FieldGrid_Cells(image.grid())[i].visibility[6] & 1, 1);
    FieldVisibility_HideAll(6, image.grid());
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(FieldGrid_Cells(image.grid())[i].visibility[6] & 1, 0);
    // Player numbers outside 0..7 and a missing grid change nothing.
    const Bytes before = image.bytes;
    // 8 is the first number past the eight player bytes. Comparing the whole image also catches a
    // write that lands in a neighbouring field or cell.
    FieldVisibility_RevealAll(8, image.grid());
    FieldVisibility_ResetDisplay(9, image.grid());
    FieldVisibility_FadeDisplay(255, image.grid());
    EXPECT_EQ(image.bytes, before);
    // Nothing is asserted here: the calls pass by returning.
    FieldVisibility_RevealAll(0, nullptr);
    FieldVisibility_ClearCurrent(nullptr);
}

TEST_F(FieldVisibilityTest, HiddenAndUnexploredQueries) {
    FieldImage image(FieldFileSpec{.width = 6, .height = 5});
    const WorldPoint p = LatticePoint(2, 3);
    struct Case {
        uint8_t visibility;
        bool hidden, unexplored;
    };
    // The two queries read different bits. Either 0x01 or 0x02 makes a cell not hidden, while
    // 0x01, 0x08 or 0x80 makes it count as explored; so 0x02 is visible yet unexplored, and 0x08
    // the reverse.
    const Case cases[] = {{0x00, true, true},  {0x01, false, false}, {0x02, false, true}, {0x80, true, false},
                          {0x08, true, false}, {0x04, true, true},   {0x83, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.visibility});
        image.cell(2, 3)->visibility[4] = c.visibility;
        EXPECT_EQ(FieldVisibility_IsHiddenOnGrid(4, p.y, p.x, image.grid()), c.hidden);
        EXPECT_EQ(FieldVisibility_IsUnexplored(4, p.y, p.x, image.grid()), c.unexplored);
        // Player 3's byte is never set, so its answer must not follow player 4's.
        EXPECT_TRUE(FieldVisibility_IsHiddenOnGrid(3, p.y, p.x, image.grid()));
    }
    // With every bit set for player 4, a hidden answer below can only come from the range checks.
    // Player 12 would wrap to 4 under modulo 8 and wrongly read this byte.
    image.cell(2, 3)->visibility[4] = 0xFF;
    // Outside the grid, without a grid, or for a player above 7: hidden.
    const WorldPoint outside = LatticePoint(5, 3);
    EXPECT_TRUE(FieldVisibility_IsHiddenOnGrid(4, outside.y, outside.x, image.grid()));
    EXPECT_TRUE(FieldVisibility_IsUnexplored(4, outside.y, outside.x, image.grid()));
    EXPECT_TRUE(FieldVisibility_IsHiddenOnGrid(4, p.y, p.x, nullptr));
    EXPECT_TRUE(FieldVisibility_IsHiddenOnGrid(12, p.y, p.x, image.grid()));
}

}  // namespace

namespace {

// Coordinates are fixed point with 12 fraction bits, so 4096 is one cell; u is the fraction along
// the columns and v along the rows. At 2048, 2048 the next column and the next row are equally
// near, and the column wins.
TEST(FieldRevealPieces, NearestHexCell) {
    struct Case {
        uint32_t u, v;
        int32_t dr, dc;
    };
    const Case cases[] = {
        {0, 0, 0, 0},       {1000, 1000, 0, 0}, {0, 4000, 1, 0},    {4000, 0, 0, 1},    {2500, 1000, 0, 1},
        {1000, 2500, 1, 0}, {3000, 3000, 1, 1}, {4095, 100, 0, 1},  {100, 4095, 1, 0},  {2048, 2048, 0, 1},
    };
    // Row -1 checks that the upper half is read as signed: -4096 + 4000 is -96, which must round
    // to row 0.
    for (int32_t r : {3, -1}) {
        for (const Case& c : cases) {
            const uint32_t column = static_cast<uint32_t>(5 << 12) + c.u;
            const uint32_t rowValue = static_cast<uint32_t>(r * 4096) + c.v;
            int32_t row = -99, col = -99;
            // The row goes in the upper 32 bits and the column in the lower 32.
            FieldGrid_NearestHexCell((uint64_t{rowValue} << 32) | column, &row, &col);
            EXPECT_EQ(row, r + c.dr) << c.u << ", " << c.v;
            EXPECT_EQ(col, 5 + c.dc) << c.u << ", " << c.v;
        }
    }
}

TEST(FieldRevealPieces, RadiusLimit) {
    // The limit is the radius divided by 576, rounded down and kept within 1 to 255: 5000 gives 8,
    // and 0x24000 would give 256 but stays at 255.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1},       {575, 1},     {576, 1},   {1152, 2}, {5000, 8},
                                                   {0x23FFF, 255}, {0x24000, 255}, {0xFFFFFFFF, 255}};
    for (const auto& [radius, limit] : cases) {
        FieldVisibility_SetRadiusLimit(radius);
        EXPECT_EQ(FieldRevealRadiusLimit, limit) << radius;
    }
}

// The mask holds two bits per player, at twice the player number: 01 for explored only, 10 for
// seen now. Seen replaces explored, so 0x88 gives 10 and not 11.
TEST(FieldRevealPieces, AreaMaskOverTheStar) {
    FieldImage image(FieldFileSpec{.width = 9, .height = 9});
    image.cell(4, 4)->visibility[0] = 0x80;  // explored only
    image.cell(4, 5)->visibility[1] = 0x88;  // one step right, seen now
    image.cell(4, 6)->visibility[2] = 0x08;  // two steps right
    image.cell(3, 4)->visibility[3] = 0x06;  // near and the fade's bit: neither counts
    image.cell(4, 0)->visibility[4] = 0x01;  // the left edge cell, four steps away
    image.cell(3, 3)->visibility[5] = 0x80;  // off the six directions
    const WorldPoint p = LatticePoint(4, 4);
    // Radius 0 still takes in the adjacent cells: player 0 gives 01 and player 1, one step away,
    // gives 10 in bits 2 and 3.
    EXPECT_EQ(FieldVisibility_AreaMask(0, p.y, p.x, image.grid()), 0b1001);
    EXPECT_EQ(FieldVisibility_AreaMask(2 * 2305, p.y, p.x, image.grid()), 0b10'1001);
    EXPECT_EQ(FieldVisibility_AreaMask(100000, p.y, p.x, image.grid()), 0b10'0010'1001);
    const WorldPoint edge = LatticePoint(0, 4);
    // The explored cell (4, 4) lies straight down this column, yet a point on a border cell yields
    // an empty mask whatever the radius.
    EXPECT_EQ(FieldVisibility_AreaMask(100000, edge.y, edge.x, image.grid()), 0);
    const WorldPoint outside = LatticePoint(9, 4);
    EXPECT_EQ(FieldVisibility_AreaMask(0, outside.y, outside.x, image.grid()), 0);
    EXPECT_EQ(FieldVisibility_AreaMask(0, p.y, p.x, nullptr), 0);
    // Edge bits that lie do not lead the walk out of the grid.
    FieldImage lying(FieldFileSpec{.width = 9, .height = 9, .edges = FieldEdges::None});
    lying.cell(4, 8)->visibility[6] = 0x08;
    EXPECT_EQ(FieldVisibility_AreaMask(1 << 30, p.y, p.x, lying.grid()), 0b10 << 12);
}

// The first word is the object mask plus both bits of each player who sees the area now: 0xF0 with
// 0b1000 gives 0xFC. The second keeps seen players as 10, and turns explored ones found in the
// object mask into 11, or 01 under draw flag 0x10. The third concerns the viewing player alone: 4
// when seen now, 8 when explored and in the object mask, otherwise 0.
TEST(FieldRevealPieces, DrawState) {
    struct Case {
        uint32_t drawFlags, objectMask, areaMask, viewPlayer;
        uint32_t words[3];
    };
    const Case cases[] = {
        {0, 0, 0b10, 0, {0b11, 0b10, 4}},
        {0, 0, 0b01, 0, {0, 0, 0}},
        {0, 0b01, 0b01, 0, {0b01, 0b11, 8}},
        {0x10, 0b01, 0b01, 0, {0b01, 0b01, 8}},
        {0, 0xF0, 0b1000, 1, {0xFC, 0b1000, 4}},
        {0, 0xF0, 0b1000, 0, {0xFC, 0b1000, 0}},
        {0, 0, 0b10 << 14, 7, {0b11 << 14, 0b10 << 14, 4}},
        {0, 0b01 << 14, 0b01 << 14, 7, {0b01 << 14, 0b11 << 14, 8}},
        {0x10, 0b01 << 14, 0b01 << 14, 7, {0b01 << 14, 0b01 << 14, 8}},
        {0, 0, 0b10 << 14, 0, {0b11 << 14, 0b10 << 14, 0}},
        {0, 0, 0b10, 40, {0b11, 0b10, 4}},  // the view word is taken modulo 8: player 0
    };
    for (const Case& c : cases) {
        // No expected word is 9, so all three must be written, zeros included.
        uint32_t state[3] = {9, 9, 9};
        FieldVisibility_MakeDrawState(state, c.drawFlags, c.objectMask, c.areaMask, c.viewPlayer);
        EXPECT_EQ(state[0], c.words[0]);
        EXPECT_EQ(state[1], c.words[1]);
        EXPECT_EQ(state[2], c.words[2]);
    }
}

}  // namespace

namespace {

uint32_t RefuseAlloc(uint32_t, void** out) {
    *out = nullptr;
    return 18;
}

TEST(FieldShadeTableBuild, AllocationFailureGivesTheArenasError) {
    if (!MemoryArena_Exists()) MemoryArena_Create();
    // Build keeps an existing table, so without this it would succeed without allocating.
    FieldShadeTable_Free();
    const auto alloc = ArenaHooks.Alloc;
    ArenaHooks.Alloc = RefuseAlloc;
    uint32_t error = 0;
    EXPECT_FALSE(FieldShadeTable_Build(&error));
    EXPECT_EQ(error, 18u);
    EXPECT_EQ(FieldShadeTable, nullptr);
    // The clean copy reports the same error and writes nothing.
    FieldImage image(FieldFileSpec{.width = 4, .height = 4});
    // Cleared so that the 18 checked next comes from the second call.
    error = 0;
    EXPECT_FALSE(FieldGrid_MakeCleanCopy(image.grid(), &error, u"never-written.fld"));
    EXPECT_EQ(error, 18u);
    // The checks above are non-fatal, so a failure still reaches this restore and the rebuild that
    // later tests share.
    ArenaHooks.Alloc = alloc;
    EXPECT_TRUE(FieldShadeTable_Build(&error));
    EXPECT_NE(FieldShadeTable, nullptr);
}

}  // namespace
