// The game view end to end on SDL's offscreen driver: a level started in a
// headless session, its scene view node drawn through SceneView_Draw with
// the real driver slots, read back by Display_Capture. The harness level's
// frame equals a reference frame composed from the same packets (as they
// were handed to the driver, in the order drawn) by the rasteriser's slow
// reference; the sample game directory's level shows its terrain.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/startup.h"
#include "data/asset_services.h"
#include "data/image_assets.h"
#include "data/package.h"
#include "frontend/scene_view.h"
#include "platform/display.h"
#include "platform/present.h"
#include "platform/window.h"
#include "render/camera.h"
#include "render/driver.h"
#include "render/dynamic_lights.h"
#include "render/packets.h"
#include "render/raster.h"
#include "render/shadow_texture.h"
#include "render/standins.h"
#include "render/terrain_resources.h"
#include "session/level_image.h"
#include "session/session.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "tests/fixtures/level_file.h"
#include "tests/render/raster_support.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/faction.h"
#include "world/world_object.h"

namespace {

constexpr int32_t kW = 160, kH = 120;

// Every packet list the driver draws, copied in the order the walk takes it,
// with the depth epoch of its scene.
struct DrawnList {
    uint32_t epoch;
    std::vector<RenderPacket> packets;
};
std::vector<DrawnList>* drawnLists = nullptr;
void (*realDrawPackets)(int32_t, int32_t, int32_t, int32_t, void*) = nullptr;

void RecordingDrawPackets(int32_t bottom, int32_t right, int32_t top, int32_t left, void* packets) {
    auto* list = static_cast<RenderPacketList*>(packets);
    DrawnList drawn{DepthEpoch, {}};
    for (RenderPacket* p = RenderPacketList_First(list); p != nullptr; p = RenderPacketList_Next(list)) {
        drawn.packets.push_back(*p);
    }
    drawnLists->push_back(std::move(drawn));
    RenderPacketList_Sort(0, list);  // the walk above used up the sorted order
    realDrawPackets(bottom, right, top, left, list);
}

class SimViewTest : public SimSessionTest {
protected:
    SimViewTest() : SimSessionTest("view") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
        setenv("OPEN_QORVANE_GPU", "software", 1);
        if (Settings_Block() == nullptr) Settings_Load();
        FixedMath_BuildSineTable();
        DynamicLights_InitFalloffTable();
        Display_ResetForTests();
        savedStartup_ = StartupHooks;
        savedDriver_ = GraphicsDriverSlots;
        savedAssets_ = GraphicsAssetSlots;
        savedAssetServices_ = AssetServiceSlots;
        savedRamp_ = ColourRamp;
        ColourRamp = nullptr;  // the mode set takes one from this test's arena
        StartupHooks.GraphicsDriver_AllocateTables = GraphicsDriver_AllocateTables;
        StartupHooks.GraphicsDriver_SetScreenSurface = GraphicsDriver_SetScreenSurface;
        Render_InstallDefaultSlots();
        GraphicsAssetSlots.LockSurface = GraphicsSurface_LockDefault;
        GraphicsAssetSlots.UnlockSurface = GraphicsSurface_UnlockDefault;
        ASSERT_TRUE(SdlWindow_Start("game view test")) << SDL_GetError();
        windowUp_ = true;
        ASSERT_EQ(Renderers_Select(), 0u);
        uint32_t error = 0;
        ASSERT_EQ(GraphicsDriverSlots.SetMode(0, 32, kH, kW, &error), 1u) << error;
        ASSERT_EQ(SoftwareRenderer_InstallDepthBuffer(), 0u);
        if (RenderPacketPool == nullptr) ASSERT_EQ(RenderPacketPool_Init(kRenderPacketPoolCount), 0u);
        realDrawPackets = GraphicsDriverSlots.DrawPackets;
        GraphicsDriverSlots.DrawPackets = RecordingDrawPackets;
        drawnLists = &lists_;
    }
    void TearDown() override {
        if (started_) {
            GameSession_End();
            if (FactionStatisticsHistory != nullptr) {
                ArenaHooks.Free(FactionStatisticsHistory);
                FactionStatisticsHistory = nullptr;
            }
            Random_UsePrimary();
        }
        Package_FreeEntry(image_);
        Package_FreeEntry(grid_);
        View_SetPacketList(nullptr);
        if (RenderPacketPool != nullptr) ArenaHooks.Free(RenderPacketPool);
        RenderPacketPool = nullptr;
        DynamicLights_Clear();
        if (DepthBuffer != nullptr) ArenaHooks.Free(DepthBuffer);
        SoftwareRenderer_ResetDepthBufferLink();
        if (windowUp_) {
            Display_Shutdown();
            SdlWindow_Quit();
        }
        SDL_ResetHints();
        unsetenv("OPEN_QORVANE_GPU");
        drawnLists = nullptr;
        GraphicsDriver_FreeTables();
        if (ColourRamp != nullptr) ArenaHooks.Free(ColourRamp);
        ColourRamp = savedRamp_;
        GraphicsDriverSlots = savedDriver_;
        GraphicsAssetSlots = savedAssets_;
        AssetServiceSlots = savedAssetServices_;
        StartupHooks = savedStartup_;
        SimSessionTest::TearDown();
    }

    // Starts the level `stem` of the data root with the harness's hooks.
    void Start(const char16_t* levelPath, const char16_t* fieldPath) {
        Sim_InstallHooks();
        AssetServiceSlots.TerrainTextureSets = TerrainVisualResources_SoilTextureSets;
        Random_Seed(7);
        Random_UseSecondary();
        uint32_t size = 0, error = 0;
        image_ = static_cast<LevelImage*>(Package_LoadEntry(levelPath, &size, &error));
        grid_ = FieldGrid_LoadValidated(fieldPath, &error);
        ASSERT_NE(image_, nullptr) << error;
        ASSERT_NE(grid_, nullptr) << error;
        LevelStartGrid = grid_;
        // The fixture levels are unlit (every light colour 0): a daylight,
        // a dim ambient and a blue-grey water colour.
        image_->lightColour0 = 0xFFC0B0A0u;
        image_->lightColour1 = 0xFF404040u;
        image_->lightColour3 = 0xC0507090u;
        NetSessionPlayerCount = 1;
        LobbyPlayers[0] = LobbyPlayerRecord{};
        LobbyPlayers[0].faction = 1;
        memset(Factions.playState, 0, sizeof Factions.playState);
        Factions.playState[0] = Factions.playState[1] = Factions.playState[2] = 1;
        started_ = true;
        ASSERT_TRUE(Session_StartNew(image_, size, levelPath, &error)) << error;
    }

    // A full-screen game view over the started level's field, looking down
    // at cell (row, column) from `distance` away, with its objects; the
    // whole map revealed to the view faction, as the map-revealed flag does.
    SceneViewNode* View(uint32_t row, uint32_t column, int32_t distance) {
        auto* v = static_cast<SceneViewNode*>(memset(block_.data(), 0, sizeof(SceneViewNode)));
        v->node.nextSibling = v->node.firstChild = v->node.parent = kUiNone;
        v->node.right = v->node.width = kW;
        v->node.bottom = v->node.height = kH;
        v->node.kindFlags = kViewTerrainPass;
        v->terrain = Ptr32_FromPointer(grid_);
        const FieldCell* cell = FieldGrid_Cell(grid_, row, column);
        v->focalLength = 2048;
        v->projectionShift = 2;
        Camera_SetOrbit(-0x1800, 0, distance, cell->ground, cell->y, cell->x, v);
        if (WorldContext* world = Session_World()) {
            v->objects = world->objects;
            // The world's light colours and second light, as the game view shows them.
            memcpy(v->lightWords, reinterpret_cast<const uint8_t*>(world) + 288, sizeof v->lightWords);
            memcpy(v->lightAngles, reinterpret_cast<const uint8_t*>(world) + 184, sizeof v->lightAngles);
            FieldVisibility_RevealAll(world->viewFaction % 8, grid_);
            FieldVisibility_ResetDisplay(world->viewFaction % 8, grid_);
        }
        return v;
    }

    std::vector<uint32_t> Capture() {
        void* capture = Display_Capture(kH, kW, 0, 0);
        EXPECT_NE(capture, nullptr);
        std::vector<uint32_t> pixels(size_t{kW} * kH);
        if (capture == nullptr) return pixels;
        GfxImageEntry row = GfxAsset_Row(capture, 0);
        EXPECT_EQ(row.pixelWidth, kW);
        memcpy(pixels.data(), static_cast<uint8_t*>(capture) + row.pixelOffset, pixels.size() * 4);
        ArenaHooks.Free(capture);
        for (uint32_t& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }

    std::vector<DrawnList> lists_;
    LevelImage* image_ = nullptr;
    FieldGridHeader* grid_ = nullptr;
    bool started_ = false;
    bool windowUp_ = false;
    alignas(8) std::array<uint8_t, sizeof(SceneViewNode)> block_{};

private:
    StartupHookTable savedStartup_{};
    GraphicsDriverSlotTable savedDriver_{};
    GraphicsAssetSlotTable savedAssets_{};
    uint32_t* savedRamp_ = nullptr;
    AssetServiceSlotTable savedAssetServices_{};
};

size_t CountNot(const std::vector<uint32_t>& pixels, uint32_t colour) {
    return size_t(std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return p != colour; }));
}

TEST_F(SimViewTest, TheHarnessLevelDrawnThroughTheSceneViewEqualsTheReference) {
    ASSERT_TRUE(SimDirectory_Write(root_.path(), 6, 31));
    ASSERT_TRUE(SimDirectory_WriteBoxNodes(root_.path(), 600, 700, 0xFFA08060u));
    ASSERT_NO_FATAL_FAILURE(Start(u"level\\sim.lev", u"level\\sim.fld"));
    // The shadow atlas of a session start at the settings' defaults.
    ShadowTexture_InitDepthFade();
    ASSERT_EQ(ShadowTexture_AllocateAtlas(16, 32, 64), 0u);
    struct AtlasGuard {
        ~AtlasGuard() { ShadowTexture_FreeAtlas(); }
    } atlasGuard;
    SceneViewNode* v = View(15, 15, 9000);
    v->node.kindFlags |= kViewShadowPass;
    Sim_FadeInUnits(Session_World());
    SceneView_Draw(kH, kW, 0, 0, &v->node);
    const std::vector<uint32_t> actual = Capture();
    // The lists in drawing order: models of the first pass, the terrain, the
    // shadows, the models of the second pass.
    ASSERT_EQ(lists_.size(), 4u);
    EXPECT_GT(lists_[2].packets.size(), 0u) << "the units cast shadows";
    EXPECT_GT(lists_[3].packets.size(), 0u) << "the units' boxes are queued";

    // The scene rectangle black, depths cleared, then every list drawn.
    std::vector<uint32_t> expected(size_t{kW} * kH, 0xFF000000u), depths(size_t{kW} * kH, 0xFFFFFFFFu);
    rasterref::Frame frame{reinterpret_cast<uint8_t*>(expected.data()), kW * 4, depths.data(), kW * 4};
    uint32_t packets = 0;
    for (const DrawnList& list : lists_) {
        for (const RenderPacket& original : list.packets) {
            RenderPacket p = rasterref::Prepare(original, list.epoch);
            rasterref::Cell cell = rasterref::TableCell(0, (p.renderFlags >> 12) & 63);
            if (cell.exists) rasterref::Draw(p, cell, kH, kW, 0, 0, frame);
            ++packets;
        }
    }
    for (uint32_t& p : expected) p &= 0xFFFFFF;
    EXPECT_EQ(packets, v->packetsDrawn);
    EXPECT_GT(packets, 100u) << "the field's packets are queued";
    ExpectSameFrame(actual, expected, kW, "captured pixels");
    EXPECT_GT(CountNot(actual, 0), size_t{kW} * kH / 2) << "terrain over most of the view";
    EXPECT_NE(v->node.kindFlags & kViewValid, 0u);
}

TEST_F(SimViewTest, TheSampleLevelShowsItsTerrain) {
    for (auto [path, bytes] : LevelFixture_SampleFiles()) {
        for (char& c : path) c = c == '\\' ? '/' : c;
        ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/" + path, bytes)) << path;
    }
    ASSERT_TRUE(SimDirectory_WriteArmyGraphics(root_.path()));
    ASSERT_NO_FATAL_FAILURE(Start(u"level\\sample.lev", u"level\\sample.fld"));
    SceneViewNode* v = View(grid_->height / 2, grid_->width / 2, 9000);
    SceneView_Draw(kH, kW, 0, 0, &v->node);
    const std::vector<uint32_t> actual = Capture();
    ASSERT_FALSE(lists_.empty());
    size_t terrain = 0;
    for (const DrawnList& list : lists_) terrain += list.packets.size();
    EXPECT_GT(terrain, 100u) << "the field's packets are queued";
    // The field fills the view below the horizon: the bottom rows are drawn.
    size_t bottomRows = 0;
    for (int32_t y = kH * 3 / 4; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) bottomRows += actual[size_t(y) * kW + x] != 0 ? 1 : 0;
    }
    EXPECT_GT(bottomRows, size_t{kW} * (kH / 4) * 9 / 10);
}

}  // namespace
