// Field light: the light table, the light index of a cell, relighting (edge
// cells untouched), the day cycle against the formulas, the terrain editor's
// light commands and the wave oscillators.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "terrain/field_shading.h"
#include "terrain/field_waves.h"
#include "tests/terrain/field_support.h"
#include "world/world_object.h"

namespace {

// A field image copied into an arena block, which the world context's
// 32-bit field can hold.
class ArenaField {
public:
    explicit ArenaField(const Bytes& bytes) {
        EXPECT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(bytes.size()), &block_), 0u);
        memcpy(block_, bytes.data(), bytes.size());
    }
    ~ArenaField() { ArenaHooks.Free(block_); }
    FieldGridHeader* grid() const { return static_cast<FieldGridHeader*>(block_); }
    FieldCell* cell(uint32_t r, uint32_t c) const { return FieldGrid_Cell(grid(), r, c); }

private:
    void* block_ = nullptr;
};

class FieldLightTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        FixedMath_BuildSineTable();
        memset(&world_, 0, sizeof world_);
    }
    WorldContext world_;
};

TEST_F(FieldLightTest, LightRampEntries) {
    FieldShading_BuildLightRamp(0x11223344, 0x80102030, 0x00FF8040);
    EXPECT_EQ(FieldLight.tag, 0x11223344u);
    const std::pair<uint32_t, uint32_t> entries[] = {
        {0, 0x80FFA070},    // ambient + light, clamped per byte; the ambient's top byte
        {128, 0x808F6050},  // ambient + half the light
        {255, 0x80102030},  // (1 x light) >> 8 adds nothing below 256
        {256, 0x80102030},  // the ambient colour
        {512, 0x80102030},
    };
    for (const auto& [j, colour] : entries) EXPECT_EQ(FieldLight.table[j], colour) << j;
}

// The table index of a cell's ground normal: a plane facing the light takes
// the bright entries, one facing away the ambient; an exactly opposite light
// would reach entry -1 through the floors of the products and is clamped.
TEST_F(FieldLightTest, LightIndexOfPlanes) {
    for (uint32_t j = 0; j < kFieldLightEntries; ++j) FieldLight.table[j] = j;
    FieldLight.tag = 0xABCD;
    FieldCell cell{};
    struct Case {
        uint32_t normalElevation, normalAzimuth, lightElevation, lightAzimuth;
        uint32_t index;
    };
    const Case cases[] = {
        {0x4000, 0, 0xC000, 0, 0},          // ground up, light straight down: brightest
        {0x4000, 0, 0x4000, 0, 512},        // light from below: ambient
        {0x4000, 0, 0x0000, 0x1234, 256},   // grazing light
        {0x3000, 0x2000, 0xD000, 0xA000, 0},  // exactly opposite: clamped from -1 or less
        {0x2000, 0x1000, 0xE000, 0x9000, 0},
        {0x4000, 0, 0xE000, 0, 74},         // 45 degrees down: 256 + floor(-181.02)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.normalElevation << " " << c.lightElevation);
        cell.groundNormal = (c.normalElevation << 16) | c.normalAzimuth;
        FieldShading_RelightAll(c.lightElevation, c.lightAzimuth, nullptr);
        FieldShading_LightCell(&cell);
        EXPECT_EQ(cell.lightColour, c.index);
        EXPECT_EQ(cell.lightTag, 0xABCDu);
    }
    // The unclamped index of the opposite cases lies below 0.
    bool below = false;
    for (uint32_t e = 0x1000; e <= 0x4000; e += 0x400) {
        for (uint32_t a = 0; a < 0x10000; a += 0x1111) {
            FixedVector n, l;
            FixedMath_UnitVectorFromAngles(&n, e, a);
            FixedMath_DirectionFromAngles(&l, 0x10000 - e, a + 0x8000);
            auto high = [](int32_t x, int32_t y) { return (int64_t{x} * y) >> 32; };
            below |= ((high(n.x, l.x) + high(n.y, l.y) + high(n.z, l.z)) >> 16) + 256 < 0;
        }
    }
    EXPECT_TRUE(below);
}

// Relighting and a new light direction compute inner cells only; the light
// direction is set even without a grid.
TEST_F(FieldLightTest, EdgeCellsKeepNormalsAndLight) {
    FieldFileSpec spec = PlaneSpec(7, 6);
    spec.ground = [](const FieldCellPlace& p) { return SteepHeight(p.x, p.y); };
    ArenaField field(FieldFile_Build(spec));
    for (uint32_t i = 0; i < 42; ++i) {
        FieldCell& cell = FieldGrid_Cells(field.grid())[i];
        cell.groundNormal = cell.surfaceNormal = 0x5EED;
        cell.lightColour = cell.lightTag = 0x5EED;
    }
    world_.fieldGrid = Ptr32_FromPointer(field.grid());
    FieldShading_SetLevelLight(0, 0, 0, 0, 0x77, 0xFF101010, 0, 0x00FFFFFF, &world_);
    FieldShading_SetLightDirection(0xE000, 0x1234, 0xD000, 0x8000, &world_);
    EXPECT_EQ(world_.lightDirection[0], 0x8000u);
    EXPECT_EQ(world_.lightDirection[1], 0xD000u);
    EXPECT_EQ(world_.secondLight[0], 0x1234u);
    EXPECT_EQ(world_.secondLight[1], 0xE000u);
    EXPECT_EQ(world_.lightColours[3], 0x77u);
    EXPECT_NE(field.grid()->runtimeFlags & kFieldGridChanged, 0u);
    for (uint32_t r = 0; r < 6; ++r) {
        for (uint32_t c = 0; c < 7; ++c) {
            const FieldCell* cell = field.cell(r, c);
            const bool edge = r == 0 || c == 0 || r == 5 || c == 6;
            EXPECT_EQ(cell->groundNormal == 0x5EED, edge) << r << "," << c;
            EXPECT_EQ(cell->lightColour == 0x5EED, edge) << r << "," << c;
            if (!edge) { EXPECT_EQ(cell->lightTag, 0x77u); }
        }
    }
}

// A level's two light sets. The second azimuths lie below the first ones, so
// the first half of the cycle turns across 0.
LevelLightWords TwoSets(uint32_t length) {
    LevelLightWords level{};
    level.cycleLength = length;
    level.azimuth = 0xF000;
    level.elevation = 0xC800;
    level.azimuth2 = 0x9000;
    level.elevation2 = 0xE000;
    level.colour0 = 0x11F08040;
    level.colour1 = 0x22102030;
    level.colour2 = 0x33000000;
    level.colour3 = 0x80405060;
    level.colour4 = 0x44FFFFFF;
    level.colour5 = 0x55123456;
    level.colour6 = 0x66654321;
    level.colour7 = 0x77ABCDEF;
    level.nightAzimuth = 0x1000;
    level.nightElevation = 0xF000;
    level.nightAzimuth2 = 0x2000;
    level.nightElevation2 = 0xD000;
    const uint32_t night[8] = {0x01102030, 0x02000040, 0x03FFFFFF, 0x04808080, 0x05000000,
                               0x06010203, 0x07FEFDFC, 0x087F7F7F};
    memcpy(level.nightColours, night, sizeof night);
    return level;
}

// The blend of two colour words at weight k (0..256), written out byte by
// byte: each byte widened to 14 bits (c * 0x101 >> 6), the first weighted
// 16448 * k / 256 (16384 at k = 256), the second 16448 * (256 - k) / 256,
// each product shifted right by 16 and their sum clamped to 0..255.
uint32_t ReferenceBlend(uint32_t first, uint32_t second, uint32_t k) {
    const int32_t a = k == 256 ? 16384 : static_cast<int32_t>(16448 * k / 256);
    const int32_t b = k == 0 ? 16448 : k == 256 ? 0 : static_cast<int32_t>((0x3FFFC0 - 16448 * (k - 1)) / 256);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t f = static_cast<int32_t>(((first >> shift) & 0xFF) * 0x101 >> 6);
        const int32_t g = static_cast<int32_t>(((second >> shift) & 0xFF) * 0x101 >> 6);
        out |= static_cast<uint32_t>(std::clamp(((f * a) >> 16) + ((g * b) >> 16), 0, 255)) << shift;
    }
    return out;
}

TEST_F(FieldLightTest, DayCycleQuarters) {
    // The engine default's weights, which the renderer's rows equal
    // (tests/render/field_blend_weights_test.cpp).
    BlendWeightHook_Pair = BlendWeights_FromFormula;
    ArenaField field(FieldFile_Build(PlaneSpec(6, 6)));
    world_.fieldGrid = Ptr32_FromPointer(field.grid());
    const LevelLightWords level = TwoSets(400);
    const uint32_t day[8] = {level.colour0, level.colour1, level.colour2, level.colour3,
                             level.colour4, level.colour5, level.colour6, level.colour7};
    struct Case {
        uint32_t tick, k;
        uint32_t azimuth, elevation, azimuth2, elevation2;
    };
    const Case cases[] = {
        {0, 128, 0xF000, (0xF000 + 0xC800) / 2, 0x9000, (0xD000 + 0xE000) / 2},
        {100, 0, 0x0000, 0xF000, 0xD800, 0xD000},     // a quarter: the second set's elevations
        {200, 128, 0x1000, (0xF000 + 0xC800) / 2, 0x2000, (0xD000 + 0xE000) / 2},  // half: second azimuths
        {300, 256, 0x8000, 0xC800, 0x5800, 0xE000},   // three quarters: the first set's elevations
        {400, 128, 0xF000, (0xF000 + 0xC800) / 2, 0x9000, (0xD000 + 0xE000) / 2},  // a whole cycle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        EXPECT_EQ(DayCycle_SunWeight(DayCycle_Phase(c.tick, 400)), c.k);
        FieldShading_UpdateDayCycle(&level, c.tick, &world_);
        EXPECT_EQ(world_.lightDirection[0], c.azimuth);
        EXPECT_EQ(world_.lightDirection[1], c.elevation);
        EXPECT_EQ(world_.secondLight[0], c.azimuth2);
        EXPECT_EQ(world_.secondLight[1], c.elevation2);
        for (uint32_t i = 0; i < 8; ++i) {
            uint32_t want = ReferenceBlend(day[i], level.nightColours[i], c.k) & 0x00FFFFFF;
            const uint32_t top = ReferenceBlend(day[i], level.nightColours[i], c.k) & 0xFF000000;
            want |= i == 3 ? top | (day[3] & 0xFF000000) : (i == 1 || i == 5 || i == 7) ? 0xFF000000 : 0;
            EXPECT_EQ(world_.lightColours[i], want) << i;
            // At three quarters the first set's colours come back exactly.
            if (c.k == 256) { EXPECT_EQ(world_.lightColours[i] & 0xFFFFFF, day[i] & 0xFFFFFF) << i; }
        }
        EXPECT_EQ(FieldLight.tag, world_.lightColours[3]);
        EXPECT_EQ(FieldLight.table[256], world_.lightColours[1] | 0xFF000000);
        EXPECT_EQ(field.cell(2, 2)->lightTag, world_.lightColours[3]);
    }
}

TEST_F(FieldLightTest, DayCycleLengthsAndPhase) {
    // Length 0: nothing ever changes.
    LevelLightWords level = TwoSets(0);
    world_.lightColours[2] = 0x1234;
    world_.lightDirection[0] = 0x4321;
    for (uint32_t tick : {0u, 8u, 65536u, 0xFFFFFFF8u}) FieldShading_UpdateDayCycle(&level, tick, &world_);
    EXPECT_EQ(world_.lightColours[2], 0x1234u);
    EXPECT_EQ(world_.lightDirection[0], 0x4321u);
    FieldShading_UpdateDayCycle(nullptr, 8, &world_);
    EXPECT_EQ(world_.lightColours[2], 0x1234u);

    // A cycle longer than 65,536 ticks rises smoothly through the whole cycle.
    uint32_t previous = 0;
    for (uint32_t tick = 0; tick < 100000; ++tick) {
        const uint32_t t = DayCycle_Phase(tick, 100000);
        ASSERT_GE(t, previous) << tick;
        ASSERT_LE(t - previous, 1u) << tick;
        previous = t;
    }
    EXPECT_EQ(previous, 65535u);
    EXPECT_EQ(DayCycle_Phase(100000, 100000), 0u);
    EXPECT_EQ(DayCycle_Phase(0xFFFFFFFF, 7), ((0xFFFFFFFFull % 7) << 16) / 7);
}

// The editor's light commands on the running session's world: elevations
// clamped to -0x4000 .. -4096 (sums in 64 bits), azimuths wrapping at 16 bits;
// TurnLight keeps the second light, StoreLight moves it and keeps the current.
TEST_F(FieldLightTest, LightCommands) {
    ArenaField field(FieldFile_Build(PlaneSpec(6, 6)));
    world_.fieldGrid = Ptr32_FromPointer(field.grid());
    static WorldContext* running;
    running = &world_;
    TerrainHook_RunningWorld = [] { return running; };
    struct Case {
        bool turn;
        int32_t b, c;
        uint32_t azimuth, elevation, azimuth2, elevation2;
    };
    const Case cases[] = {
        {true, 0x100, 0x20, 0x8020, static_cast<uint32_t>(-0x2F00), 0x1234, 0xE000},
        {true, -0x2000, 0x8000, 0x0000, static_cast<uint32_t>(-0x4000), 0x1234, 0xE000},
        {true, 0x3000, -1, 0x7FFF, static_cast<uint32_t>(-4096), 0x1234, 0xE000},
        {true, INT32_MIN, INT32_MAX, 0x7FFF, static_cast<uint32_t>(-0x4000), 0x1234, 0xE000},
        {true, INT32_MAX, INT32_MIN, 0x8000, static_cast<uint32_t>(-4096), 0x1234, 0xE000},
        {false, -0x100, 0x10, 0x8000, 0xD000, 0x1244, static_cast<uint32_t>(-0x2100)},
        {false, INT32_MIN, INT32_MIN, 0x8000, 0xD000, 0x1234, static_cast<uint32_t>(-0x4000)},
        {false, INT32_MAX, 0xFFFF, 0x8000, 0xD000, 0x1233, static_cast<uint32_t>(-4096)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.turn << " " << c.b << " " << c.c);
        FieldShading_SetLightDirection(0xE000, 0x1234, 0xD000, 0x8000, &world_);
        field.cell(2, 2)->groundNormal = 0;
        field.grid()->runtimeFlags = 0;
        if (c.turn) {
            TerrainEditCommand_TurnLight(3, 99, static_cast<uint32_t>(c.b), static_cast<uint32_t>(c.c));
        } else {
            TerrainEditCommand_StoreLight(3, 99, static_cast<uint32_t>(c.b), static_cast<uint32_t>(c.c));
        }
        EXPECT_EQ(world_.lightDirection[0], c.azimuth);
        EXPECT_EQ(world_.lightDirection[1], c.elevation);
        EXPECT_EQ(world_.secondLight[0], c.azimuth2);
        EXPECT_EQ(world_.secondLight[1], c.elevation2);
        EXPECT_NE(field.cell(2, 2)->groundNormal, 0u);  // normals computed again
        EXPECT_NE(field.grid()->runtimeFlags & kFieldGridChanged, 0u);
    }
    // Without a running session the commands change nothing.
    running = nullptr;
    const uint32_t before = world_.lightDirection[1];
    TerrainEditCommand_TurnLight(0, 0, 0x100, 0x100);
    EXPECT_EQ(world_.lightDirection[1], before);
    TerrainHook_RunningWorld = nullptr;
    TerrainEditCommand_StoreLight(0, 0, 0x100, 0x100);
}

// The phase advances by the speed, wrapping in 32 bits, with a carry out of
// the low angle moving the high one; the outputs come from the phase before
// the step.
TEST_F(FieldLightTest, WavesCarryIntoTheHighAngle) {
    memset(FieldWaves, 0, sizeof FieldWaves);
    FieldWave& wave = FieldWaves[7];
    wave.phase = 0x3FFFFFF0;
    wave.speed = 0x20;
    wave.amplitude1 = 1000;
    wave.amplitude2 = 500;
    FieldWaves[255].phase = 0xFFFFFFF0;
    FieldWaves[255].speed = 0x20;
    FieldWaves_Step();
    EXPECT_EQ(wave.phase, 0x40000010u);
    EXPECT_EQ(FieldWaves[255].phase, 0x10u);
    const uint64_t low = FixedMath_PolarToXY(0xFFF0, 1000);
    EXPECT_EQ(wave.offsetX, static_cast<int32_t>(static_cast<uint32_t>(low)));
    EXPECT_EQ(wave.offsetY, static_cast<int32_t>(low >> 32));
    EXPECT_EQ(wave.height, static_cast<int32_t>(static_cast<uint32_t>(FixedMath_PolarToXY(0x3FFF, 500))));
    FieldWaves_Step();
    EXPECT_EQ(wave.height, static_cast<int32_t>(static_cast<uint32_t>(FixedMath_PolarToXY(0x4000, 500))));
    EXPECT_LE(std::abs(wave.height), 1);  // a quarter turn: the x part vanishes
    EXPECT_EQ(wave.offsetX, static_cast<int32_t>(static_cast<uint32_t>(FixedMath_PolarToXY(0x10, 1000))));
}

}  // namespace
