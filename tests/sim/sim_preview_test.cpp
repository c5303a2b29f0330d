// Design previews in the middle of a headless game: the temporary army lives
// in the live pools while it is drawn, yet the wider hash is the same right
// before and right after, and the game goes on exactly as the same game
// without previews (a generator, a unit that leaves remains, a driving unit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "data/screenshot.h"
#include "render/packets.h"
#include "session/session.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/army_preview.h"
#include "world/faction.h"

namespace {

// Designs: 1 a driving unit (class 1), 16 a generator (class 16, capacity
// 400), 30 a driving unit that leaves design 1 behind as its remains.
constexpr uint32_t kUnit = 1, kGenerator = 16, kWithRemains = 30;

LevelAssetSet PreviewAssets() {
    struct Unit {
        uint32_t id, runtimeClass, remains;
    };
    const Unit units[] = {{kUnit, 1, 0xFFFFFFFFu}, {kGenerator, 16, 0xFFFFFFFFu}, {kWithRemains, 1, kUnit}};
    ModelFileSpec models;
    for (const Unit& u : units) models.models.push_back(ModelSpec_Of(u.id, u.runtimeClass, 1000));
    Bytes modelBytes = ModelFile_Write(models);
    for (size_t m = 0; m < std::size(units); ++m) {
        const size_t record = ModelFile_RecordOffset(models, m);
        const bool mobile = units[m].runtimeClass == 1;
        const std::pair<uint32_t, uint32_t> words[] = {
            {12, mobile ? 240u : 0u}, {16, 0x300}, {24, mobile ? 40u : 0u}, {28, 0x80}, {36, 0x3000},
            {192, mobile ? 8192u : 400u},  // the generator's capacity
            {196, 0x1000}, {200, 0x3000}, {220, 300}, {612, 4}, {616, 0x3D00},
            {116, units[m].remains},
        };
        for (auto [offset, value] : words) Bytes_PutU32(modelBytes, record + offset, value);
    }
    return LevelFixture_AssetsWithOneShot(std::move(modelBytes), ArmyFile_OneNodeDesigns(models));
}

bool WriteDirectory(const std::string& root) {
    LevelFileSpec level;
    level.activeFactionCount = 2;
    level.levelNumber = 1;
    level.factions[0].stockA = 16 * 500;
    level.factions[1].stockA = 16 * 500;
    const uint32_t designs[] = {kUnit, kWithRemains, kGenerator, kWithRemains, kUnit, kWithRemains};
    for (uint32_t f = 1; f <= 2; ++f) {
        for (uint32_t i = 0; i < 6; ++i) {
            // The two factions face each other across four rows.
            level.placements.push_back(
                SimPlacement_AtCell(designs[i], f, f == 1 ? 10 : 14, 4 + 3 * i, (i * 0x2345) & 0xFFFF));
        }
    }
    FieldFileSpec field;
    field.width = 30;
    field.height = 30;
    field.ground = [](const FieldCellPlace& p) { return static_cast<int32_t>((p.row * 37 + p.column * 11) % 400); };
    field.water = [](const FieldCellPlace&) { return -100; };
    return SimDirectory_WriteCustom(root, level, PreviewAssets(), field, TechFile_Write());
}

uint32_t renderCount;

void* FakeRenderToImage(uint32_t, uint32_t, const FixedVector*, const void*, int32_t width, int32_t height, uint32_t,
                        const void*) {
    ++renderCount;
    const uint32_t size = kPreviewImageHeaderBytes + static_cast<uint32_t>(width * height * 4);
    void* image = nullptr;
    if (ArenaHooks.Alloc(size, &image) != 0) return nullptr;
    GfxImage_InitSingleImageHeader(image, size, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    memset(static_cast<uint8_t*>(image) + kPreviewImageHeaderBytes, 0x80, size - kPreviewImageHeaderBytes);
    return image;
}

class SimPreviewTest : public SimSessionTest {
protected:
    SimPreviewTest() : SimSessionTest("simpreview") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        ASSERT_TRUE(WriteDirectory(root_.path()));
        saved_ = ModelRenderSlots;
        ModelRenderSlots.RenderToImage = FakeRenderToImage;
    }
    void TearDown() override {
        ModelRenderSlots = saved_;
        SimSessionTest::TearDown();
    }
    static SimOptions Options() {
        SimOptions options;
        options.seed = 5;
        options.ticks = 600;
        options.every = 50;
        // Damage that destroys units with remains on both sides, before and after the previews.
        for (uint32_t slot : {1u, 7u}) options.inputs.push_back({SimInput::Damage, 120, slot, 100000});
        for (uint32_t slot : {3u, 9u}) options.inputs.push_back({SimInput::Damage, 320, slot, 100000});
        options.inputs.push_back({SimInput::Damage, 200, 0, 400});
        return options;
    }
    ModelRenderSlotTable saved_{};
};

TEST_F(SimPreviewTest, PreviewsInTheMiddleOfAGameChangeNothingItComputes) {
    const SimResult plain = Sim_Run(Options());
    ASSERT_TRUE(plain.started) << plain.error;

    SimOptions options = Options();
    std::vector<std::pair<uint64_t, uint64_t>> around;
    uint32_t liveBefore = 0;
    options.beforeTick = [&](uint32_t tick) {
        if (tick != 250 && tick != 330) return;
        const uint64_t before = Sim_WideHash();
        const uint64_t armies = Sim_ArmyPoolHash();
        liveBefore = 0;
        for (uint32_t s = 0; s < kArmyPoolCount; ++s) liveBefore += ArmyPool[s].node != 0;
        for (uint32_t design : {kGenerator, kWithRemains, kUnit}) {
            const uint32_t image = ArmyAsset_RenderPreview(24, 16, 2, design, Session_World());
            ASSERT_NE(image, 0u) << design;
            ArenaHooks.Free(Ptr32_ToPointer<void>(image));
        }
        EXPECT_EQ(Sim_ArmyPoolHash(), armies) << tick;
        around.emplace_back(before, Sim_WideHash());
    };
    renderCount = 0;
    const SimResult previewed = Sim_Run(options);
    ASSERT_TRUE(previewed.started) << previewed.error;
    EXPECT_EQ(renderCount, 6u);
    EXPECT_GT(liveBefore, 0u);
    ASSERT_EQ(around.size(), 2u);
    for (const auto& [before, after] : around) EXPECT_EQ(before, after);
    // The whole game afterwards is the game without previews.
    ASSERT_EQ(previewed.checkpoints.size(), plain.checkpoints.size());
    for (size_t i = 0; i < plain.checkpoints.size(); ++i) {
        EXPECT_EQ(previewed.checkpoints[i].wideHash, plain.checkpoints[i].wideHash) << plain.checkpoints[i].tick;
        EXPECT_EQ(previewed.checkpoints[i].stateHash, plain.checkpoints[i].stateHash) << plain.checkpoints[i].tick;
    }
    EXPECT_EQ(previewed.liveArmies, plain.liveArmies);
    // The game moved on meanwhile: units destroyed into their remains.
    EXPECT_NE(plain.checkpoints.front().armyHash, plain.checkpoints.back().armyHash);
    EXPECT_EQ(previewed.freeAfter, plain.freeAfter);
}

}  // namespace
