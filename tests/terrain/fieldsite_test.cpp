// Site tests, site marks, levelling and craters around a lattice cell of a
// small flat field, and the movement kinds' function tables.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "terrain/field_area.h"
#include "terrain/field_shading.h"
#include "tests/terrain/field_support.h"

namespace {

// The value has to be nonzero because the dry marks skip a cell whose flag word is 0. The crater
// test also reads it back as the material, which is the low byte of the flags.
constexpr uint32_t kPlain = 3;  // flag bits of an ordinary cell

// Water is a height relative to the cell's ground, so 500 puts the surface at 1500 and -10 leaves
// the cell dry. Width and height stay at the spec's defaults, which the tests below take to be 15
// by 15.
FieldFileSpec FlatSpec(int32_t water) {
    FieldFileSpec spec;
    spec.ground = [](const FieldCellPlace&) { return 1000; };
    spec.water = [water](const FieldCellPlace&) { return water; };
    spec.flags = [](const FieldCellPlace&) { return kPlain; };
    return spec;
}

// The normals are computed once, here, while the field is still flat. A test that changes ground
// or water afterwards keeps these flat normals unless it writes the normal fields itself, so a
// height case never turns into a slope case by accident. The tints get a known value so that a
// mark, or its absence, shows.
struct Field : FieldImage {
    explicit Field(int32_t water) : FieldImage(FlatSpec(water)) {
        FixedMath_BuildSineTable();
        FieldShading_ComputeAllNormals(grid());
        for (uint32_t i = 0; i < 15 * 15; ++i) FieldGrid_Cells(grid())[i].tint = 0xFFFFFFFF;
    }
};

class FieldSite : public ::testing::Test {
protected:
    void SetUp() override { FixedMath_BuildSineTable(); }
};

// Both site tests run on the same changed field, so each row also shows where they differ. Water
// of exactly 0 passes both: the dry test refuses water above 0, the wet test water below 0.
TEST_F(FieldSite, DryAndWetSiteTests) {
    struct Case {
        const char* what;
        int32_t water;                       // of every cell
        std::function<void(Field&)> change;  // applied to the field
        int32_t radius;
        uint32_t row, column;  // the centre
        uint32_t dry, wet;     // 1 blocked
    };
    // The returned lambdas capture by value because they are stored in the case table and run long
    // after the helper's parameters are gone.
    const auto ground = [](uint32_t r, uint32_t c, int32_t h) { return [=](Field& f) { f.cell(r, c)->ground = h; }; };
    const auto water = [](uint32_t r, uint32_t c, int32_t w) { return [=](Field& f) { f.cell(r, c)->water = w; }; };
    const auto none = [](Field&) {};
    // The reference height h is 1000, so grounds of 2024 and -24 lie exactly 1024 away and pass,
    // while 2025 and -25 block. For the wet test the high half of a normal decides: 0x2FFF blocks
    // and 0x3000 passes. It reads the ground normal at the centre but the surface normal at the
    // neighbours.
    const Case cases[] = {
        {"flat dry", -10, none, 575, 7, 7, 0, 1},
        {"flat wet", 500, none, 575, 7, 7, 1, 0},
        {"neighbour at h + 1024", -10, ground(7, 8, 2024), 575, 7, 7, 0, 1},
        {"neighbour at h + 1025", -10, ground(7, 8, 2025), 575, 7, 7, 1, 1},
        {"neighbour at h - 1024", -10, ground(6, 7, -24), 575, 7, 7, 0, 1},
        {"neighbour at h - 1025", -10, ground(6, 7, -25), 575, 7, 7, 1, 1},
        {"neighbour's water exactly 0, dry field", -10, water(8, 6, 0), 575, 7, 7, 0, 1},
        {"neighbour's water exactly 0, wet field", 500, water(8, 6, 0), 575, 7, 7, 1, 0},
        {"neighbour dry in a wet field", 500, water(8, 6, -1), 575, 7, 7, 1, 1},
        {"centre's water 0 in a wet field", 500, water(7, 7, 0), 575, 7, 7, 1, 0},
        {"two cells out, radius 575: not tested", -10, ground(7, 9, 9000), 575, 7, 7, 0, 1},
        {"two cells out, radius 2880: tested", -10, ground(7, 9, 9000), 2880, 7, 7, 1, 1},
        {"the shape reaches the edge row", -10, none, 575, 1, 7, 1, 1},
        {"the shape reaches the edge column", 500, none, 575, 7, 13, 1, 1},
        {"an edge bit on a neighbour", 500, [](Field& f) { f.cell(6, 8)->flags |= kFieldCellEdgeLeft; }, 575, 7, 7,
         1, 1},
        {"the centre on the edge", -10, none, 575, 0, 7, 1, 1},
        {"wet: the centre's ground tilted 0x2FFF",
         500, [](Field& f) { f.cell(7, 7)->groundNormal = 0x2FFF0000; }, 575, 7, 7, 1, 1},
        {"wet: the centre's ground tilted 0x3000",
         500, [](Field& f) { f.cell(7, 7)->groundNormal = 0x30001234; }, 575, 7, 7, 1, 0},
        {"wet: the centre's surface is not asked",
         500, [](Field& f) { f.cell(7, 7)->surfaceNormal = 0; }, 575, 7, 7, 1, 0},
        {"wet: a neighbour's surface tilted 0x2FFF",
         500, [](Field& f) { f.cell(7, 6)->surfaceNormal = 0x2FFF0000; }, 575, 7, 7, 1, 1},
        {"wet: a neighbour's ground is not asked",
         500, [](Field& f) { f.cell(7, 6)->groundNormal = 0; }, 575, 7, 7, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh field for each case keeps one case's change out of the next.
        Field field(k.water);
        k.change(field);
        const WorldPoint p = LatticePoint(k.row, k.column);
        EXPECT_EQ(FieldArea_TestDrySite(k.radius, 1000, p.y, p.x, field.grid()), k.dry);
        EXPECT_EQ(FieldArea_TestWetSite(k.radius, 1000, p.y, p.x, field.grid()), k.wet);
    }
    // No grid, and a centre outside the grid.
    const WorldPoint p = LatticePoint(7, 7);
    Field field(-10);
    const WorldPoint far = LatticePoint(40, 3);
    // Both tests answer 1, blocked, when there is no centre cell to start from; row 40 lies beyond
    // the 15 rows.
    for (FieldSiteTestFn test : {FieldArea_TestDrySite, FieldArea_TestWetSite}) {
        EXPECT_EQ(test(575, 1000, p.y, p.x, nullptr), 1u);
        EXPECT_EQ(test(575, 1000, far.y, far.x, field.grid()), 1u);
    }
    uint32_t index = 0;
    // Besides the index, the call leaves its limit and reference height in the globals
    // FieldAreaLimit and FieldAreaReference. The limit is the radius divided by 576, here 4032 /
    // 576 = 7.
    EXPECT_TRUE(FieldArea_SiteCentre(576 * 7, 55, p.y, p.x, field.grid(), &index));
    // Cells are stored row by row, so (7, 7) is cell 112.
    EXPECT_EQ(index, 7u * 15 + 7);
    EXPECT_EQ(FieldAreaLimit, 7u);
    EXPECT_EQ(FieldAreaReference, 55);
    // Negative radii compare unsigned: the largest shape, which reaches the edge.
    EXPECT_EQ(FieldArea_TestDrySite(-1, 1000, p.y, p.x, field.grid()), 1u);
    // Read as unsigned, -1 is 4294967295, and the limit stops at 255. The site test has
    // overwritten the 7 left by the call above, so these globals hold only the latest call's
    // values.
    EXPECT_EQ(FieldAreaLimit, 255u);
}

TEST_F(FieldSite, SiteMarks) {
    constexpr uint32_t kTint = 0xFFFFFFFF;
    constexpr uint32_t kValue = 0x12345678;
    // The centre (7, 7) and its six neighbours for radius 575.
    const std::pair<uint32_t, uint32_t> area[] = {{7, 7}, {7, 8}, {7, 6}, {6, 7}, {6, 8}, {8, 6}, {8, 7}};
    // A cell is marked when its flags share any bit with the mask and its water is strictly on the
    // right side of 0: below for dry marks, above for wet ones. This is narrower than the site
    // tests, which accept 0 on either side.
    struct Case {
        const char* what;
        bool wetMark;
        int32_t water;
        uint32_t mask;
        std::function<void(Field&)> change;
        std::vector<std::pair<uint32_t, uint32_t>> unmarked;  // cells of the area left alone
    };
    const Case cases[] = {
        {"dry, all bits", false, -10, 0xFFFFFFFF, [](Field&) {}, {}},
        {"dry, flag word 0 unmarked", false, -10, 0xFFFFFFFF, [](Field& f) { f.cell(6, 8)->flags = 0; }, {{6, 8}}},
        {"dry, water exactly 0 unmarked", false, -10, 0xFFFFFFFF, [](Field& f) { f.cell(8, 6)->water = 0; }, {{8, 6}}},
        {"dry, one resource bit", false, -10, kFieldCellResource0,
         [](Field& f) {
             f.cell(7, 7)->flags |= kFieldCellResource0;
             f.cell(6, 7)->flags |= kFieldCellResource0;
         },
         {{7, 8}, {7, 6}, {6, 8}, {8, 6}, {8, 7}}},
        {"wet, all bits", true, 500, 0xFFFFFFFF, [](Field&) {}, {}},
        {"wet, flag word 0: only the centre asks", true, 500, 0xFFFFFFFF,
         [](Field& f) {
             f.cell(7, 7)->flags = 0;
             f.cell(7, 8)->flags = 0;
         },
         {{7, 7}}},
        {"wet, water exactly 0 unmarked", true, 500, 0xFFFFFFFF, [](Field& f) { f.cell(8, 7)->water = 0; }, {{8, 7}}},
    };
    const WorldPoint p = LatticePoint(7, 7);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Field field(k.water);
        k.change(field);
        const FieldSiteMarkFn mark = k.wetMark ? FieldArea_SetValueOnWetCells : FieldArea_SetValueOnDryCells;
        // The return value 0 means the walk took place, even if some cells of the area were left
        // alone.
        EXPECT_EQ(mark(k.mask, kValue, 575, p.y, p.x, field.grid()), 0u);
        EXPECT_NE(field.grid()->runtimeFlags & kFieldGridChanged, 0u);
        for (const auto& [r, c] : area) {
            bool left = false;
            for (const auto& u : k.unmarked) left |= u == std::pair{r, c};
            EXPECT_EQ(field.cell(r, c)->tint, left ? kTint : kValue) << r << "," << c;
        }
        EXPECT_EQ(field.cell(7, 9)->tint, kTint);  // outside the shape
    }
    // Nothing written: no grid, a centre outside, an edge centre.
    Field field(-10);
    const WorldPoint far = LatticePoint(40, 3), edge = LatticePoint(0, 7);
    // A refused mark returns 1. The loop over every tint afterwards covers the calls of both
    // functions at once.
    for (FieldSiteMarkFn mark : {FieldArea_SetValueOnDryCells, FieldArea_SetValueOnWetCells}) {
        EXPECT_EQ(mark(0xFFFFFFFF, kValue, 575, p.y, p.x, nullptr), 1u);
        EXPECT_EQ(mark(0xFFFFFFFF, kValue, 575, far.y, far.x, field.grid()), 1u);
        EXPECT_EQ(mark(0xFFFFFFFF, kValue, 575, edge.y, edge.x, field.grid()), 1u);
    }
    for (uint32_t i = 0; i < 15 * 15; ++i) EXPECT_EQ(FieldGrid_Cells(field.grid())[i].tint, kTint);
}

// Levelling moves the ground and corrects the water by the opposite amount, so ground plus water
// stays constant for dry cells too. Plain cells go from 1000 - 10 to 1300 - 310, the pond from
// 1500 + 200 to 1300 + 400. Only the centre's water can refuse the site: the wet neighbour (7, 8)
// is levelled like the others.
TEST_F(FieldSite, LevellingKeepsWaterSurfaces) {
    Field field(-10);
    field.cell(7, 8)->ground = 1500;
    field.cell(7, 8)->water = 200;  // a pond: its surface stays at 1700
    const WorldPoint p = LatticePoint(7, 7);
    // Kept to show that levelling leaves the stored normals as they were although the ground has
    // moved.
    const uint32_t normal = field.cell(7, 7)->groundNormal;
    FieldHeight_SetInRadius(575, 1300, p.y, p.x, field.grid());
    EXPECT_NE(field.grid()->runtimeFlags & kFieldGridChanged, 0u);
    for (const auto& [r, c] : {std::pair{7u, 7u}, {7u, 6u}, {6u, 7u}, {6u, 8u}, {8u, 6u}, {8u, 7u}}) {
        EXPECT_EQ(field.cell(r, c)->ground, 1300);
        EXPECT_EQ(field.cell(r, c)->water, 1000 - 10 - 1300);
    }
    EXPECT_EQ(field.cell(7, 8)->ground, 1300);
    EXPECT_EQ(field.cell(7, 8)->water, 400);
    EXPECT_EQ(field.cell(7, 9)->ground, 1000);          // outside the shape
    EXPECT_EQ(field.cell(7, 7)->groundNormal, normal);  // no normals computed
    // A wet centre keeps the site as it is.
    Field wet(-10);
    wet.cell(7, 7)->water = 1;
    // Cleared before the snapshot, and the changed bit is cleared again after the call, so the
    // comparison holds whether or not the call raised that bit.
    wet.grid()->runtimeFlags = 0;
    const Bytes before = wet.bytes;
    FieldHeight_SetInRadius(575, 1300, p.y, p.x, wet.grid());
    wet.grid()->runtimeFlags &= ~kFieldGridChanged;
    EXPECT_EQ(wet.bytes, before);
    FieldHeight_SetInRadius(575, 1300, p.y, p.x, nullptr);
}

// A positive depth lowers the ground and a negative one raises it. Unlike levelling, a crater
// leaves the relative water of a dry cell alone: -10 stays -10 while the ground drops by 500. A
// wet cell keeps its surface, so 1000 + 100 becomes 500 + 600.
TEST_F(FieldSite, Craters) {
    const WorldPoint p = LatticePoint(7, 7);
    struct Case {
        const char* what;
        int32_t material, radius, depth, water;
        int32_t centreGround, centreWater;
        uint32_t centreMaterial;
    };
    const Case cases[] = {
        {"a crater with material 9", 9, 3000, 500, -10, 500, -10, 9},
        {"a mound, material kept", -1, 3000, -400, -10, 1400, -10, kPlain},
        {"material 0x1FF writes only its byte", 0x1FF, 3000, 500, -10, 500, -10, 0xFF},
        {"in water: the surface stays", 4, 3000, 500, 100, 500, 600, 4},
        {"water 0 counts as wet: the surface stays", 4, 3000, 500, 0, 500, 500, 4},
        {"radius 63: no height or material change", 9, 63, 500, -10, 1000, -10, kPlain},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Field field(k.water);
        // This bit lies above the material byte and has to survive the material write, also for
        // 0x1FF, of which only 0xFF is stored.
        field.cell(7, 7)->flags |= kFieldCellResource1;
        // A marker colour shows which cells are lit again. Even radius 63, which changes no
        // height, relights the centre.
        for (uint32_t i = 0; i < 15 * 15; ++i) FieldGrid_Cells(field.grid())[i].lightColour = 0xDEADBEEF;
        Terrain_DeformCrater(k.material, k.radius, k.depth, p.y, p.x, field.grid());
        EXPECT_EQ(field.cell(7, 7)->ground, k.centreGround);
        EXPECT_EQ(field.cell(7, 7)->water, k.centreWater);
        EXPECT_EQ(field.cell(7, 7)->flags & 0xFF, k.centreMaterial);
        EXPECT_NE(field.cell(7, 7)->flags & kFieldCellResource1, 0u);
        EXPECT_NE(field.grid()->runtimeFlags & kFieldGridChanged, 0u);
        // The box's cells are lit again, the far cells not.
        EXPECT_NE(field.cell(7, 7)->lightColour, 0xDEADBEEFu);
        EXPECT_EQ(field.cell(1, 13)->lightColour, 0xDEADBEEFu);
        EXPECT_EQ(field.cell(1, 13)->ground, 1000);
        // A bowl: a neighbour changes less than the centre, a cell beyond
        // the radius not at all.
        if (k.radius > 63) {
            // Changes are compared by size, so the same check serves craters and mounds.
            const int32_t centreChange = k.centreGround - 1000;
            const int32_t neighbourChange = field.cell(7, 8)->ground - 1000;
            EXPECT_LT(std::abs(neighbourChange), std::abs(centreChange));
            EXPECT_EQ(neighbourChange != 0, true);
        }
    }
    // Nothing at all: radius 0 or below, no grid.
    Field field(-10);
    const Bytes before = field.bytes;
    Terrain_DeformCrater(9, 0, 500, p.y, p.x, field.grid());
    Terrain_DeformCrater(9, -5, 500, p.y, p.x, field.grid());
    Terrain_DeformCrater(9, 3000, 500, p.y, p.x, nullptr);
    EXPECT_EQ(field.bytes, before);
    // A cell exactly on the rim lies outside: not even its material changes
    // (one unit inside, it takes it).
    FieldCell rim = *field.cell(7, 7);
    // The crater's centre is placed 3000 units to the side of the cell, so the distance equals the
    // radius exactly. Working on a copy leaves the grid untouched.
    Terrain_CraterCell(9, 3000, 500, rim.y, rim.x - 3000, &rim);
    EXPECT_EQ(rim.ground, 1000);
    EXPECT_EQ(rim.flags & 0xFF, kPlain);
    FieldCell inside = *field.cell(7, 7);
    Terrain_CraterCell(9, 3000, 500, inside.y, inside.x - 2999, &inside);
    EXPECT_EQ(inside.flags & 0xFF, 9u);
    // Extremes stay defined.
    const int32_t values[] = {INT32_MIN, -1, 0, 1, 64, 4096, INT32_MAX};
    // Nothing is asserted in these 343 combinations; the calls only have to finish. The field is
    // not reset in between, so later calls start from ground already deformed. ~at pairs each
    // extreme with its opposite, INT32_MIN with INT32_MAX.
    for (int32_t radius : values) {
        for (int32_t depth : values) {
            for (int32_t at : values) {
                Terrain_DeformCrater(INT32_MAX, radius, depth, at, at, field.grid());
                FieldCell cell = *field.cell(7, 7);
                Terrain_CraterCell(INT32_MIN, radius, depth, at, ~at, &cell);
            }
        }
    }
}

// Kind 1 alone uses the wet functions and every other kind the dry ones. The tables hold 32-bit
// pointers, so the expected function address is converted the same way before comparing.
TEST_F(FieldSite, FunctionTablesByMovementKind) {
    for (uint32_t kind = 0; kind < kFieldSiteFunctionCount; ++kind) {
        SCOPED_TRACE(kind);
        const FieldSiteTestFn test = kind == 1 ? FieldArea_TestWetSite : FieldArea_TestDrySite;
        const FieldSiteMarkFn mark = kind == 1 ? FieldArea_SetValueOnWetCells : FieldArea_SetValueOnDryCells;
        EXPECT_EQ(FieldArea_SiteTestTable[kind], Ptr32_FromPointer(reinterpret_cast<const void*>(test)));
        EXPECT_EQ(FieldArea_SiteMarkTable[kind], Ptr32_FromPointer(reinterpret_cast<const void*>(mark)));
    }
}

}  // namespace
