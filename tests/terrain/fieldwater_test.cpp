// Water passes: level lakes stay, barriers keep their water, source stops
// spread nothing, pass pairs fill a basin, and a pinned result of 100 pairs
// on the sample field that any change of order or rounding would move.
#include <gtest/gtest.h>

#include "core/fixedmath.h"
#include "terrain/field_shading.h"
#include "terrain/field_water.h"
#include "tests/terrain/field_support.h"

namespace {

using PassFn = void (*)(FieldGridHeader*);
struct PassPair {
    const char* name;
    PassFn forward, backward;
};
const PassPair kPairs[] = {{"relax", FieldWater_RelaxForward, FieldWater_RelaxBackward},
                           {"flow", FieldWater_FlowForward, FieldWater_FlowBackward},
                           {"tick", FieldWater_TickForward, FieldWater_TickBackward}};

TEST(FieldWater, LevelLakeIsUnchanged) {
    FieldFileSpec spec;
    spec.width = 12;
    spec.height = 9;
    // Uneven ground under one level surface at 5000.
    spec.ground = [](const FieldCellPlace& p) { return static_cast<int32_t>((p.row * 37 + p.column * 91) % 800); };
    spec.water = [](const FieldCellPlace& p) { return 5000 - static_cast<int32_t>((p.row * 37 + p.column * 91) % 800); };
    for (const PassPair& pair : kPairs) {
        SCOPED_TRACE(pair.name);
        FieldImage image(spec);
        const Bytes before = image.bytes;
        for (int i = 0; i < 5; ++i) {
            pair.forward(image.grid());
            pair.backward(image.grid());
        }
        EXPECT_EQ(image.bytes, before);
    }
}

TEST(FieldWater, BarrierNeverChangesAndSourceStopNeverSpreads) {
    FieldFileSpec spec;
    spec.width = 9;
    spec.height = 9;
    spec.ground = [](const FieldCellPlace&) { return 0; };
    // A deep pool at (4, 4) that stops its own spreading; a barrier at (2, 2)
    // with its own water, and a second pool at (6, 2) that can spread.
    spec.water = [](const FieldCellPlace& p) {
        if (p.row == 4 && p.column == 4) return 9000;
        if (p.row == 2 && p.column == 2) return 777;
        if (p.row == 6 && p.column == 2) return 4000;
        return -100;
    };
    spec.flags = [](const FieldCellPlace& p) -> uint32_t {
        if (p.row == 4 && p.column == 4) return kFieldCellSourceStop;
        if (p.row == 2 && p.column == 2) return kFieldCellWaterBarrier;
        return 0;
    };
    for (const PassPair& pair : kPairs) {
        SCOPED_TRACE(pair.name);
        FieldImage image(spec);
        for (int i = 0; i < 40; ++i) {
            pair.forward(image.grid());
            pair.backward(image.grid());
            ASSERT_EQ(image.cell(2, 2)->water, 777) << "barrier after " << i + 1 << " pairs";
        }
        if (pair.forward != FieldWater_RelaxForward) {
            // Flow passes: the stopped pool's neighbours only get what the
            // other pool sends; the cells next to it on the far side stay dry.
            EXPECT_EQ(image.cell(4, 5)->water < image.cell(5, 2)->water, true);
            EXPECT_GT(image.cell(5, 2)->water, 0);
        }
        // The stopped pool never pulled its neighbours up to its own level.
        EXPECT_LT(image.cell(4, 5)->water, 4000);
    }
    // A single stopped pool in a dry field: a flow pass changes nothing.
    FieldFileSpec lone = spec;
    lone.water = [](const FieldCellPlace& p) { return p.row == 4 && p.column == 4 ? 9000 : -100; };
    FieldImage image(lone);
    const Bytes before = image.bytes;
    for (int i = 0; i < 10; ++i) {
        FieldWater_FlowForward(image.grid());
        FieldWater_FlowBackward(image.grid());
    }
    EXPECT_EQ(image.bytes, before);
}

TEST(FieldWater, PassPairsFillADryBasin) {
    FieldFileSpec spec;
    spec.width = 14;
    spec.height = 8;
    // A lake on high ground (columns 1..4, level 3000) beside a dry basin at
    // ground 0 (columns 5..12).
    spec.ground = [](const FieldCellPlace& p) { return p.column <= 4 ? 1000 : 0; };
    spec.water = [](const FieldCellPlace& p) { return p.column <= 4 ? 2000 : -64; };
    FieldImage image(spec);
    for (int i = 0; i < 400; ++i) {
        FieldWater_FlowForward(image.grid());
        FieldWater_FlowBackward(image.grid());
    }
    for (uint32_t r = 1; r < 7; ++r) {
        for (uint32_t c = 5; c < 13; ++c) EXPECT_GT(image.cell(r, c)->water, 0) << r << ", " << c;
    }
    // The ground never moves.
    EXPECT_EQ(image.cell(3, 7)->ground, 0);
    EXPECT_EQ(image.cell(3, 2)->ground, 1000);
}

// A flow pass leaves dry cells alone unless a wet cell is their neighbour;
// a relax pass drains toward dry cells too.
TEST(FieldWater, FlowStartsOnlyFromWetCells) {
    FieldFileSpec spec;
    spec.width = 7;
    spec.height = 7;
    spec.ground = [](const FieldCellPlace& p) { return static_cast<int32_t>(p.column) * 300; };
    spec.water = [](const FieldCellPlace&) { return -10; };
    FieldImage flow(spec), relax(spec);
    const Bytes before = flow.bytes;
    FieldWater_FlowForward(flow.grid());
    EXPECT_EQ(flow.bytes, before);
    FieldWater_RelaxForward(relax.grid());
    EXPECT_NE(relax.bytes, before);
}

uint64_t WaterHash(FieldImage& image) {
    uint64_t hash = 1469598103934665603ull;
    const FieldGridHeader* grid = image.grid();
    for (uint32_t i = 0; i < grid->width * grid->height; ++i) {
        hash = (hash ^ static_cast<uint32_t>(FieldGrid_Cells(grid)[i].water)) * 1099511628211ull;
    }
    return hash;
}

TEST(FieldWater, GoldenHashAfterHundredPairs) {
    FieldImage flow(FieldFileSpec{});
    flow.bytes = FieldFile_Sample();
    FieldImage relax(FieldFileSpec{});
    relax.bytes = flow.bytes;
    for (int i = 0; i < 100; ++i) {
        FieldWater_TickForward(flow.grid());
        FieldWater_TickBackward(flow.grid());
        FieldWater_RelaxForward(relax.grid());
        FieldWater_RelaxBackward(relax.grid());
    }
    EXPECT_EQ(WaterHash(flow), 0x6443ED317D1427D1ull);
    EXPECT_EQ(WaterHash(relax), 0xAFE792B13D1BFE58ull);
}

}  // namespace

namespace {

// Heights and water far beyond a file's limits (a damaged or edited grid):
// the water updates, the normal sums and the queries wrap in 32 bits instead
// of overflowing (UndefinedBehaviorSanitizer stops on signed overflow), and
// two runs agree.
TEST(FieldWater, ExtremeValuesWrapAlike) {
    FieldFileSpec spec;
    spec.width = 8;
    spec.height = 7;
    spec.ground = [](const FieldCellPlace& p) { return (p.row + p.column) % 2 ? INT32_MAX : INT32_MIN; };
    spec.water = [](const FieldCellPlace& p) { return (p.row * 3 + p.column) % 3 ? INT32_MAX - 5 : INT32_MIN + 7; };
    FieldImage first(spec), second(spec);
    for (FieldImage* image : {&first, &second}) {
        for (int i = 0; i < 3; ++i) {
            FieldWater_RelaxForward(image->grid());
            FieldWater_RelaxBackward(image->grid());
            FieldWater_FlowForward(image->grid());
            FieldWater_FlowBackward(image->grid());
        }
        FieldShading_ComputeAllNormals(image->grid());
        for (uint32_t r = 1; r < 6; ++r) {
            const WorldPoint p = PointIn(r, 3, 0.7, 0.6);
            int32_t out = 0;
            uint32_t tilt = 0;
            FieldGrid_HeightAt(p.y, p.x, image->grid(), &out);
            FieldGrid_WaterLevelAt(p.y, p.x, image->grid(), &out);
            FieldGrid_HeightAndTiltAt(p.y, p.x, image->grid(), &out, &tilt);
            FixedVector point;
            FieldGrid_CellSurfacePointAt(p.y, p.x, image->grid(), &point);
        }
    }
    EXPECT_EQ(first.bytes, second.bytes);
}

}  // namespace
