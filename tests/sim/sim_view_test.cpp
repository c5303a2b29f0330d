// The game view end to end on SDL's offscreen driver: a level started in a
// headless session, its scene view node drawn through SceneView_Draw with
// the real driver slots, read back by Display_Capture. The harness level's
// frame equals a reference frame composed from the same packets (as they
// were handed to the driver, in the order drawn) by the rasteriser's slow
// reference; the sample game directory's level shows its terrain. The
// skirmish level seen from beyond its field's corners and edges shows
// nothing beyond the field but the scene's black clear, in every frame, in
// software and on the GPU.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/worker_pool.h"
#include "core/startup.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/asset_services.h"
#include "data/image_assets.h"
#include "data/package.h"
#include "frontend/scene_view.h"
#include "gpu/renderer.h"
#include "ingame/game_view_input.h"
#include "platform/display.h"
#include "platform/display_internal.h"
#include "platform/gpu_slots.h"
#include "platform/input.h"
#include "platform/present.h"
#include "platform/window.h"
#include "render/camera.h"
#include "render/driver.h"
#include "render/dynamic_lights.h"
#include "render/model_render.h"
#include "render/packets.h"
#include "render/raster.h"
#include "render/shadow_texture.h"
#include "render/standins.h"
#include "render/terrain_resources.h"
#include "session/level_image.h"
#include "session/session.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "tests/e2e/x_server.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/results_texts.h"
#include "tests/fixtures/saved_state.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/render/raster_support.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/placement.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr int32_t kW = 320, kH = 240;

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
        if (Settings_Block() == nullptr) Settings_Load();
        FixedMath_BuildSineTable();
        DynamicLights_InitFalloffTable();
        savedAssetServices_ = AssetServiceSlots;
        ASSERT_NO_FATAL_FAILURE(StartDisplay("offscreen", "software"));
        if (RenderPacketPool == nullptr) {
            ASSERT_EQ(RenderPacketPool_Init(kRenderPacketPoolCount), 0u);
        }
        drawnLists = &lists_;
    }
    void TearDown() override {
        if (atlas_) ShadowTexture_FreeAtlas();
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
        StopDisplay();
        if (ownDisplay_) {
            GpuRendererSlots = savedGpuSlots_;
            if (displayBefore_.has_value()) {
                setenv("DISPLAY", displayBefore_->c_str(), 1);
            } else {
                unsetenv("DISPLAY");
            }
        }
        drawnLists = nullptr;
        AssetServiceSlots = savedAssetServices_;
        SimSessionTest::TearDown();
    }

    // The window on SDL's video driver `driver` with the renderer
    // `renderer` (as OPEN_QORVANE_GPU names it), in a kW x kH mode with its
    // depth buffer; the driver's packet lists recorded on their way.
    void StartDisplay(const char* driver, const char* renderer) {
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, driver, SDL_HINT_OVERRIDE);
        setenv("OPEN_QORVANE_GPU", renderer, 1);
        Display_ResetForTests();
        SoftwareRenderer_InitBlendTables();
        // The mode set below points the screen surface at this window's
        // frame (gone with the window) and the renderer's slots install
        // their cursor and pointer hooks: all put back in StopDisplay.
        screen_.Keep(ScreenSurface, ScreenWidth, ScreenHeight, PresentGuard, CursorHook_SelectShape, PointerHook_NextEvent);
        savedStartup_ = StartupHooks;
        savedDriver_ = GraphicsDriverSlots;
        savedAssets_ = GraphicsAssetSlots;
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
        PresentGuard = 0;  // frames are presented (the input layer's start opens the guard)
        realDrawPackets = GraphicsDriverSlots.DrawPackets;
        GraphicsDriverSlots.DrawPackets = RecordingDrawPackets;
    }
    // Shuts the display and window down and puts back what StartDisplay changed.
    void StopDisplay() {
        PresentGuard = -1;
        if (DepthBuffer != nullptr) ArenaHooks.Free(DepthBuffer);
        DepthBuffer = nullptr;
        SoftwareRenderer_ResetDepthBufferLink();
        if (windowUp_) {
            Display_Shutdown();
            SdlWindow_Quit();
        }
        windowUp_ = false;
        SDL_ResetHints();
        unsetenv("OPEN_QORVANE_GPU");
        GraphicsDriver_FreeTables();
        if (ColourRamp != nullptr) ArenaHooks.Free(ColourRamp);
        ColourRamp = savedRamp_;
        GraphicsDriverSlots = savedDriver_;
        GraphicsAssetSlots = savedAssets_;
        StartupHooks = savedStartup_;
        screen_.Restore();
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

    // The sample level started with its own models and army textures (under
    // the harness's daylight; the models' ambient is the level's), and the
    // shadow atlas of a session start (freed in TearDown).
    void StartSampleLevel() {
        ASSERT_TRUE(SimDirectory_WriteFiles(root_.path(), LevelFixture_SampleFiles()));
        ASSERT_NO_FATAL_FAILURE(Start(u"level\\sample.lev", u"level\\sample.fld"));
        ShadowTexture_InitDepthFade();
        ASSERT_EQ(ShadowTexture_AllocateAtlas(16, 32, 64), 0u);
        atlas_ = true;
        Sim_FadeInUnits(Session_World());
    }
    // Every army of the local faction selected: its five units, its depot
    // and its factory.
    void SelectLocalArmies(std::vector<Army*>* armies) {
        WorldContext* world = Session_World();
        PlayerSelectionBlock* block = SelectionBlock_Of(world->localPlayer);
        ASSERT_NE(block, nullptr);
        for (uint32_t slot = 0; slot < kArmyPoolCount && armies->size() < kSelectionSlots; ++slot) {
            Army& army = ArmyPool[slot];
            if (army.node != 0 && army.faction == world->viewFaction) {
                block->selection[armies->size()] = Ptr32_FromPointer(&army);
                armies->push_back(&army);
            }
        }
        ASSERT_EQ(armies->size(), 7u) << "five units, the depot and the factory";
    }
    // Over the faction's row of armies (cell row 8, columns 10 to 30) and
    // its factory behind them, looking south as the faction's start camera
    // does: the units of columns 18 to 26, the depot and the factory in
    // view; with the shadow pass and the selection overlay.
    SceneViewNode* SampleArmiesView() {
        SceneViewNode* v = View(10, 22, 40000);
        const FieldCell* target = FieldGrid_Cell(grid_, 10, 22);
        Camera_SetOrbit(-0x1800, 0xC000, 40000, target->ground, target->y, target->x, v);
        v->node.kindFlags |= kViewShadowPass | kViewSelectionOverlay;
        return v;
    }

    // Points DISPLAY at an X server of the test's own, with the game in a
    // window of its size (no full-screen mode there) without vsync or a
    // frame limit; TearDown puts DISPLAY and the GPU renderer's slots back.
    // False when no X server started.
    bool UseOwnXServer() {
        xServer_ = std::make_unique<XServer>();
        if (xServer_->Display().empty()) return false;
        const char* before = getenv("DISPLAY");
        if (before != nullptr) displayBefore_ = before;
        savedGpuSlots_ = GpuRendererSlots;
        ownDisplay_ = true;
        setenv("DISPLAY", xServer_->Display().c_str(), 1);
        Settings_SetU32(2, kDisplaySettingWindowMode);
        Settings_SetU32(1, kDisplaySettingVsync);  // 1: off
        Settings_SetU32(0, kDisplaySettingFrameLimit);
        return true;
    }

    // The top-left width x height pixels of the frame, as 0x00RRGGBB words.
    std::vector<uint32_t> Capture(int32_t width = kW, int32_t height = kH) {
        void* capture = Display_Capture(height, width, 0, 0);
        EXPECT_NE(capture, nullptr);
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        if (capture == nullptr) return pixels;
        GfxImageEntry row = GfxAsset_Row(capture, 0);
        EXPECT_EQ(row.pixelWidth, width);
        memcpy(pixels.data(), static_cast<uint8_t*>(capture) + row.pixelOffset, pixels.size() * 4);
        ArenaHooks.Free(capture);
        for (uint32_t& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }

    std::vector<DrawnList> lists_;
    SavedState screen_;
    LevelImage* image_ = nullptr;
    FieldGridHeader* grid_ = nullptr;
    bool started_ = false;
    bool windowUp_ = false;
    bool atlas_ = false;
    // The view's record, as large as the world's record the game view is
    // (the placement ghost reads the world's words through its view).
    alignas(8) std::array<uint8_t, std::max(sizeof(SceneViewNode), sizeof(WorldContext))> block_{};
    // An X server of the test's own; it goes after TearDown closed the window.
    std::unique_ptr<XServer> xServer_;

private:
    bool ownDisplay_ = false;
    std::optional<std::string> displayBefore_;
    GpuRendererSlotTable savedGpuSlots_{};
    StartupHookTable savedStartup_{};
    GraphicsDriverSlotTable savedDriver_{};
    GraphicsAssetSlotTable savedAssets_{};
    uint32_t* savedRamp_ = nullptr;
    AssetServiceSlotTable savedAssetServices_{};
};

// The frame as a binary PPM, for a look at a failure.
void WritePpm(const std::string& path, const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (uint32_t p : pixels) {
        const uint8_t rgb[3] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
        fwrite(rgb, 1, 3, file);
    }
    fclose(file);
}

// The channel (0 blue, 1 green, 2 red) that is largest in a colour.
int LargestChannel(uint64_t blue, uint64_t green, uint64_t red) {
    return red > green && red > blue ? 2 : (green > blue ? 1 : 0);
}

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
    ASSERT_TRUE(SimDirectory_WriteFiles(root_.path(), LevelFixture_SampleFiles()));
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

// What a frame of the sample level's armies shows: the frame, the same
// view with the armies' models left out (their tint's alpha cleared for the
// draw and then put back), the screen rectangles of the selected armies'
// models (where the selection overlay draws their frames), and the packets
// of the second model pass.
struct ArmiesFrame {
    std::vector<uint32_t> drawn, bare;
    std::vector<std::array<int32_t, 4>> frames;  // left, top, right, bottom
    size_t modelPackets = 0;
};

// Inside the frame of each army in view (three units, the depot and the
// factory) the models and their shadows cover at least a third of the
// pixels, and those pixels carry the faction's army colour (its largest
// channel).
void ExpectArmiesDrawn(const ArmiesFrame& f, uint32_t armyColour) {
    const int factionChannel = LargestChannel(armyColour & 0xFF, (armyColour >> 8) & 0xFF, (armyColour >> 16) & 0xFF);
    uint32_t inView = 0;
    for (size_t a = 0; a < f.frames.size(); ++a) {
        SCOPED_TRACE(a);
        const std::array<int32_t, 4>& b = f.frames[a];
        if (b[0] >= kW || b[2] <= 0 || b[1] >= kH || b[3] <= 0) continue;  // not in view, or no frame
        ++inView;
        uint32_t inside = 0, covered = 0;
        uint64_t sums[3] = {};
        for (int32_t y = std::max(b[1], 0); y < std::min(b[3], kH); ++y) {
            for (int32_t x = std::max(b[0], 0); x < std::min(b[2], kW); ++x) {
                const size_t i = size_t(y) * kW + x;
                ++inside;
                if (f.drawn[i] == f.bare[i]) continue;
                ++covered;
                for (int k = 0; k < 3; ++k) sums[k] += (f.drawn[i] >> (8 * k)) & 0xFF;
            }
        }
        EXPECT_GE(inside, 16u) << "a frame of at least 4 x 4 pixels on the screen";
        EXPECT_GE(covered * 3, inside) << covered << " of " << inside << " pixels drawn";
        EXPECT_EQ(LargestChannel(sums[0], sums[1], sums[2]), factionChannel)
            << "the army texture's colour " << std::hex << armyColour;
    }
    EXPECT_EQ(inView, 5u) << "three units, the depot and the factory in view";
}

// The most any channel of two colours differs by.
int ChannelDistance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    }
    return most;
}

// How a GPU picture differs from the software one, as the GPU scene tests
// compare pictures: the pixels more than kGpuTolerance levels apart in a
// channel, those of them inside a surface (where neither picture changes
// colour around the pixel), the first 20 of them named.
constexpr int kGpuTolerance = 2;
struct PictureDifference {
    uint32_t beyond = 0, inside = 0;
    std::string listed;
};
PictureDifference GpuPicture_Difference(const std::vector<uint32_t>& software, const std::vector<uint32_t>& gpu,
                                        int32_t width, int32_t height) {
    PictureDifference d;
    std::ostringstream listed;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            if (ChannelDistance(software[i], gpu[i]) <= kGpuTolerance) continue;
            ++d.beyond;
            bool edge = false;
            for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1) && !edge; ++ny) {
                for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1) && !edge; ++nx) {
                    const size_t n = size_t(ny) * width + nx;
                    edge = ChannelDistance(software[n], software[i]) > kGpuTolerance ||
                           ChannelDistance(gpu[n], gpu[i]) > kGpuTolerance;
                }
            }
            d.inside += edge ? 0 : 1;
            if (d.beyond <= 20) {
                listed << "\n  (" << x << ", " << y << ")" << (edge ? "" : " inside") << ": software 0x" << std::hex
                       << software[i] << ", GPU 0x" << gpu[i] << std::dec;
            }
        }
    }
    d.listed = listed.str();
    return d;
}
// Alike: no pixel inside a surface differs, and at most 5 in 1,000 on edges.
bool GpuPicture_Alike(const PictureDifference& d, int32_t width, int32_t height) {
    return d.inside == 0 && d.beyond <= uint32_t(width * height) * 5 / 1000;
}

class SimSampleViewTest : public SimViewTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimViewTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(StartSampleLevel());
        ASSERT_NO_FATAL_FAILURE(SelectLocalArmies(&armies_));
        armyColour_ = ResultsFixture_ArmyColour(Factions.records[Session_World()->viewFaction].colour);
    }
    // The sample view drawn, presented and read back, with and without the
    // armies' models; the pictures written to QORVANE_SIM_VIEW_PICTURES
    // (a folder) when it is set.
    ArmiesFrame DrawArmies(const std::string& name) {
        ArmiesFrame f;
        SceneViewNode* v = SampleArmiesView();
        lists_.clear();
        SceneView_Draw(kH, kW, 0, 0, &v->node);
        Display_Present(&ScreenSurface);
        f.drawn = Capture();
        if (lists_.size() == 4) f.modelPackets = lists_[3].packets.size();
        for (Army* army : armies_) {
            std::array<int32_t, 4> b = {0x10000, 0x10000, -0x10000, -0x10000};
            ModelRender_ScreenBounds(b.data(), Ptr32_ToPointer<WorldObject>(army->node));
            f.frames.push_back(b);
        }
        std::vector<std::pair<WorldObject*, uint32_t>> tints;
        for (WorldObject* o = Ptr32_ToPointer<WorldObject>(v->objects); o != nullptr;
             o = Ptr32_ToPointer<WorldObject>(o->next)) {
            tints.emplace_back(o, o->tint);
            o->tint &= 0x00FFFFFFu;
        }
        SceneView_Draw(kH, kW, 0, 0, &v->node);
        Display_Present(&ScreenSurface);
        f.bare = Capture();
        for (auto [o, tint] : tints) o->tint = tint;
        if (const char* folder = getenv("QORVANE_SIM_VIEW_PICTURES")) {
            WritePpm(std::string(folder) + "/sample_" + name + ".ppm", f.drawn, kW, kH);
            WritePpm(std::string(folder) + "/sample_" + name + "_bare.ppm", f.bare, kW, kH);
        }
        return f;
    }
    std::vector<Army*> armies_;
    uint32_t armyColour_ = 0;
};

// The sample level's models in a real session's game view: every army of
// the local faction (its five units, its depot and its factory) selected,
// the view drawn with its model, terrain and shadow passes and the
// selection overlay, and the units and buildings found drawn as
// ExpectArmiesDrawn tells. Near, the first detail level is drawn; with the
// model detail distance below the camera's, the third, of fewer faces, in
// the same frames.
TEST_F(SimSampleViewTest, TheArmiesAreDrawnInsideTheirSelectionFrames) {
    const uint32_t detailBefore = ModelDetailDistance;
    ModelDetailDistance = 65536;
    const ArmiesFrame near = DrawArmies("near");
    {
        SCOPED_TRACE("near");
        ExpectArmiesDrawn(near, armyColour_);
    }
    ModelDetailDistance = 1000;
    const ArmiesFrame far = DrawArmies("far");
    ModelDetailDistance = detailBefore;
    SCOPED_TRACE("far");
    ExpectArmiesDrawn(far, armyColour_);
    EXPECT_GT(near.modelPackets, 0u);
    EXPECT_LT(far.modelPackets * 2, near.modelPackets) << "the far detail level has fewer faces";
}

// The whole game-view frame (the clear, the terrain's rows transformed and
// shaded, the packets prepared and drawn in bands, both model passes, the
// shadows and the selection overlay) drawn on several threads holds the
// bytes of the one-thread frame, pixels and depths, at every screen size
// the game offers.
TEST_F(SimSampleViewTest, TheFrameDrawnOnEveryCoreEqualsTheOneThreadFrameAtEveryScreenSize) {
    const std::vector<DisplayModeRecord> offered = RasterTest_OfferedScreenSizes();
    ASSERT_GE(offered.size(), 12u);
    const uint32_t savedThreads = RasterDrawThreadsForced, savedRows = RasterBandRows;
    struct Restore {
        uint32_t threads, rows;
        ~Restore() {
            RasterDrawThreadsForced = threads;
            RasterBandRows = rows;
            WorkerPool_Stop();
        }
    } restore{savedThreads, savedRows};
    Settings_SetU32(2, kDisplaySettingWindowMode);
    struct Frame {
        std::vector<uint32_t> pixels, depths;
        size_t packets = 0;
    };
    // The view over the armies at the screen's size, drawn afresh (its first
    // frame transforms the terrain) with `threads` threads and bands of
    // `rows` rows; its depth buffer cleared whole, as the epoch's wrap does.
    auto draw = [&](uint32_t width, uint32_t height, uint32_t threads, uint32_t rows) {
        DepthEpoch = 0;
        RasterDrawThreadsForced = threads;
        RasterBandRows = rows;
        SceneViewNode* v = SampleArmiesView();
        v->node.right = v->node.width = static_cast<int32_t>(width);
        v->node.bottom = v->node.height = static_cast<int32_t>(height);
        lists_.clear();
        SceneView_Draw(static_cast<int32_t>(height), static_cast<int32_t>(width), 0, 0, &v->node);
        Frame f;
        f.packets = v->packetsDrawn;
        f.pixels.resize(size_t{width} * height);
        f.depths.resize(f.pixels.size());
        const auto* pixels = Ptr32_ToPointer<const uint8_t>(ScreenSurface.pixels);
        const auto* depths = reinterpret_cast<const uint8_t*>(DepthBuffer);
        for (uint32_t y = 0; y < height; ++y) {
            memcpy(f.pixels.data() + size_t{y} * width, pixels + size_t{y} * ScreenPitch, size_t{width} * 4);
            memcpy(f.depths.data() + size_t{y} * width, depths + size_t{y} * DepthPitch, size_t{width} * 4);
        }
        return f;
    };
    // The machine's own threads and bands, many threads with thin bands, a
    // count that leaves the last band short.
    const uint32_t splits[][2] = {{0, kRasterBandRowsDefault}, {8, 5}, {3, 77}};
    for (const DisplayModeRecord& size : offered) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        uint32_t error = 0;
        ASSERT_EQ(GraphicsDriverSlots.SetMode(0, 32, size.height, size.width, &error), 1u) << error;
        ASSERT_EQ(ScreenSurface.width, size.width);
        ASSERT_EQ(ScreenSurface.height, size.height);
        const Frame one = draw(size.width, size.height, 1, size.height);
        ASSERT_EQ(lists_.size(), 4u) << "both model passes, the terrain and the shadows";
        EXPECT_GT(lists_[2].packets.size(), 0u) << "the units cast shadows";
        EXPECT_GT(CountNot(one.pixels, one.pixels[0]), one.pixels.size() / 2) << "the field fills the view";
        for (const auto& split : splits) {
            SCOPED_TRACE(testing::Message() << split[0] << " threads, bands of " << split[1] << " rows");
            const Frame banded = draw(size.width, size.height, split[0], split[1]);
            EXPECT_EQ(banded.packets, one.packets);
            if (banded.pixels != one.pixels) ExpectSameFrame(banded.pixels, one.pixels, size.width, "pixels");
            if (banded.depths != one.depths) ExpectSameFrame(banded.depths, one.depths, size.width, "depths");
            if (HasFailure()) return;
        }
    }
}

// The same frame on the GPU renderer (Vulkan on the machine's device,
// Mesa's software one here, in an X server of the test's own): in the
// software-exact rasterization, read back and compared with the software
// renderer's frame as the GPU scene tests compare pictures (within two
// levels a channel everywhere, and beyond that only on edges, where either
// picture changes colour, at most 5 pixels in 1,000); in the smooth one the
// armies are drawn as in software. Skipped without a Vulkan device unless
// QORVANE_REQUIRE_GPU is 1.
TEST_F(SimSampleViewTest, TheFrameOnTheGpuMatchesTheSoftwareFrame) {
    const char* required = getenv("QORVANE_REQUIRE_GPU");
    const bool gpuRequired = required != nullptr && required[0] == '1';
    if (!UseOwnXServer()) {
        if (gpuRequired) GTEST_FAIL() << "no X server (Xvfb) for the GPU renderer";
        GTEST_SKIP() << "no X server (Xvfb) for the GPU renderer";
    }

    StopDisplay();
    ASSERT_NO_FATAL_FAILURE(StartDisplay("x11", "software"));
    ASSERT_EQ(RendererInUse, kRendererSoftware);
    const ArmiesFrame software = DrawArmies("software");
    ExpectArmiesDrawn(software, armyColour_);

    GpuRenderer_InstallSlots();
    StopDisplay();
    ASSERT_NO_FATAL_FAILURE(StartDisplay("x11", "vulkan"));
    if (RendererInUse != kRendererVulkan) {
        const std::string why = std::string("no Vulkan device (") + SDL_GetError() + ")";
        if (gpuRequired) GTEST_FAIL() << why;
        GTEST_SKIP() << why;
    }
    GpuRenderer_SetExactRaster(false);
    {
        SCOPED_TRACE("smooth");
        ExpectArmiesDrawn(DrawArmies("gpu_smooth"), armyColour_);
    }
    GpuRenderer_SetExactRaster(true);
    const ArmiesFrame gpu = DrawArmies("gpu_exact");
    const PictureDifference d = GpuPicture_Difference(software.drawn, gpu.drawn, kW, kH);
    const bool alike = GpuPicture_Alike(d, kW, kH);
    const std::string base = (std::filesystem::temp_directory_path() / "sample_level_frame_").string();
    if (!alike) {
        WritePpm(base + "software.ppm", software.drawn, kW, kH);
        WritePpm(base + "gpu.ppm", gpu.drawn, kW, kH);
    }
    EXPECT_TRUE(alike) << d.beyond << " pixels beyond " << kGpuTolerance << " levels (" << d.inside
                       << " inside a surface); pictures in " << base << "*.ppm" << d.listed;
}

// --- the view beyond the field's edges ------------------------------------------------

// The pixels of a width x height view (from its top-left) that the field's
// triangles cover, projected exactly (in doubles) with the view the scene
// was drawn with and widened by `grow` pixels: only triangles with all three
// points beyond the focal length count, as only those are drawn.
std::vector<uint8_t> FieldCoverOnScreen(FieldGridHeader* grid, int32_t width, int32_t height, double grow) {
    struct Point {
        double x, y;
        bool front;
    };
    const uint32_t columns = grid->width, rows = grid->height;
    std::vector<Point> points(size_t{columns} * rows);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            const FieldCell* cell = FieldGrid_Cell(grid, r, c);
            const FixedVector world = {cell->x, cell->y, cell->ground};
            FixedVector view;
            FixedMath_TransformPoint(&view, &world, &ViewState.viewMatrix);
            Point& p = points[size_t{r} * columns + c];
            p = {0, 0, view.z > ViewState.focal};
            if (!p.front) continue;
            const double q = double(ViewState.scale) / view.z;
            p.x = (q * view.x / 4096 + ViewState.centreX) / 4096;
            p.y = (q * view.y / 4096 + ViewState.centreY) / 4096;
        }
    }
    std::vector<uint8_t> cover(size_t(width) * size_t(height), 0);
    auto triangle = [&](const Point& a, const Point& b, const Point& c) {
        if (!a.front || !b.front || !c.front) return;
        const int32_t x0 = int32_t(std::max(0.0, std::floor(std::min({a.x, b.x, c.x}) - grow)));
        const int32_t x1 = int32_t(std::min(double(width - 1), std::ceil(std::max({a.x, b.x, c.x}) + grow)));
        const int32_t y0 = int32_t(std::max(0.0, std::floor(std::min({a.y, b.y, c.y}) - grow)));
        const int32_t y1 = int32_t(std::min(double(height - 1), std::ceil(std::max({a.y, b.y, c.y}) + grow)));
        // The pixel centre's distance from each edge's line, signed by side.
        auto side = [&](const Point& p, const Point& q, double x, double y) {
            const double ex = q.x - p.x, ey = q.y - p.y, length = std::hypot(ex, ey);
            return length == 0 ? 0.0 : ((x - p.x) * ey - (y - p.y) * ex) / length;
        };
        for (int32_t y = y0; y <= y1; ++y) {
            for (int32_t x = x0; x <= x1; ++x) {
                const double d1 = side(a, b, x + 0.5, y + 0.5), d2 = side(b, c, x + 0.5, y + 0.5),
                             d3 = side(c, a, x + 0.5, y + 0.5);
                if ((d1 <= grow && d2 <= grow && d3 <= grow) || (d1 >= -grow && d2 >= -grow && d3 >= -grow)) {
                    cover[size_t(y) * width + x] = 1;
                }
            }
        }
    };
    for (uint32_t r = 0; r + 1 < rows; ++r) {
        for (uint32_t c = 0; c + 1 < columns; ++c) {
            const Point& a = points[size_t{r} * columns + c];
            const Point& b = points[size_t{r} * columns + c + 1];
            const Point& d = points[size_t{r + 1} * columns + c];
            const Point& e = points[size_t{r + 1} * columns + c + 1];
            triangle(b, d, a);
            triangle(b, e, d);
        }
    }
    return cover;
}

// A camera place of the game view: its target on the field's plane at a
// cell's lattice point (the cell may lie outside the field), the yaw, the
// pitch and the distance, within what the in-game camera allows.
struct EdgePlace {
    const char* name;
    int32_t row, column;
    uint32_t yaw;
    int32_t pitch, distance;
};

// The skirmish field is 44 x 44 cells: the player's base lies in its north
// west corner (row 8, column 9), the computer's in its south east one (row
// 35, column 34). A yaw of 0 looks east, 0x4000 north, 0xC000 south.
const EdgePlace kEdgePlaces[] = {
    {"computer corner, from above", 44, 42, 0xE000, -15360, 0x20000},
    {"computer corner, looking back", 48, 48, 0x6000, -6144, 0x10000},
    {"computer corner, start camera", 46, 36, 0xC000, -0x1800, 0x10000},
    {"player corner", -4, -4, 0x6000, -15360, 0x20000},
    {"north east corner", -4, 47, 0x2000, -0x1800, 0x10000},
    {"south west corner", 47, -4, 0xA000, -2560, 0x8000},
    {"north edge", -6, 22, 0x4000, -2560, 0x20000},
    {"east edge", 22, 49, 0x0000, -0x1800, 0x8000},
    {"south edge, along it", 45, 22, 0x0000, -6144, 0x10000},
    {"west edge", 22, -6, 0x8000, -15360, 0x8000},
    // As near as the camera keys bring the camera (distance 0x6000, the
    // flattest pitch they allow), amid the computer's buildings.
    {"computer corner, nearest, from outside", 46, 46, 0x6000, -6144, 0x6000},
    {"computer corner, nearest, over the base", 38, 38, 0xE000, -6144, 0x6000},
};

// The skirmish level of the sample game directory in a session (its bases
// with their buildings, shadows on, the map revealed), viewed full screen at
// 1024 x 768 from camera places beyond the field's corners and edges.
class SimFieldEdgeViewTest : public SimViewTest {
protected:
    static constexpr int32_t kEdgeW = 1024, kEdgeH = 768;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimViewTest::SetUp());
        std::vector<std::pair<std::string, Bytes>> files = LevelFixture_SampleFiles();
        for (auto* more : {Skirmish_SampleFiles, Skirmish_AssetFiles}) {
            for (auto& file : more()) files.push_back(std::move(file));
        }
        ASSERT_TRUE(SimDirectory_WriteFiles(root_.path(), files));
        ASSERT_TRUE(SimDirectory_WriteArmyGraphics(root_.path()));
        ASSERT_NO_FATAL_FAILURE(Start(u"level\\skirmish.lev", u"level\\skirmish.fld"));
        ShadowTexture_InitDepthFade();
        ASSERT_EQ(ShadowTexture_AllocateAtlas(16, 32, 64), 0u);
        atlas_ = true;
        // The map revealed first, so that the computer's base fades in too.
        const uint32_t viewer = Session_World()->viewFaction % 8;
        FieldVisibility_RevealAll(viewer, grid_);
        FieldVisibility_ResetDisplay(viewer, grid_);
        Sim_FadeInUnits(Session_World());
    }
    void SetScreen() {
        uint32_t error = 0;
        ASSERT_EQ(GraphicsDriverSlots.SetMode(0, 32, kEdgeH, kEdgeW, &error), 1u) << error;
    }

    // The frame drawn, presented and read back.
    std::vector<uint32_t> DrawAt(SceneViewNode* v) {
        SceneView_Draw(kEdgeH, kEdgeW, 0, 0, &v->node);
        Display_Present(&ScreenSurface);
        return Capture(kEdgeW, kEdgeH);
    }
    // Where the field and the models the last frame drew may colour pixels.
    std::vector<uint8_t> Allowed(const SceneViewNode* v) {
        std::vector<uint8_t> allowed = FieldCoverOnScreen(grid_, kEdgeW, kEdgeH, 2.0);
        for (WorldObject* o = Ptr32_ToPointer<WorldObject>(v->objects); o != nullptr;
             o = Ptr32_ToPointer<WorldObject>(o->next)) {
            if ((o->flags & kObjectDrawn) == 0) continue;
            std::array<int32_t, 4> b = {0x10000, 0x10000, -0x10000, -0x10000};  // left, top, right, bottom
            ModelRender_ScreenBounds(b.data(), o);
            for (int32_t y = std::max(b[1] - 2, 0); y < std::min(b[3] + 3, kEdgeH); ++y) {
                for (int32_t x = std::max(b[0] - 2, 0); x < std::min(b[2] + 3, kEdgeW); ++x) {
                    allowed[size_t(y) * kEdgeW + x] = 1;
                }
            }
        }
        return allowed;
    }
    // The game view at the place, drawn `count` times (at most three): as
    // the first frame after the camera moved (the terrain transformed with
    // new row spans), as a frame of a still camera (the terrain reshaded)
    // and as one after the terrain changed (transformed with the row spans
    // kept); with where the field and the models may colour pixels (unless
    // not wanted).
    struct EdgeFrames {
        std::vector<std::vector<uint32_t>> pixels;
        std::vector<uint8_t> allowed;
    };
    EdgeFrames Draw(const EdgePlace& place, int count, bool withAllowed = true) {
        SceneViewNode* v = View(22, 22, place.distance);
        v->node.right = v->node.width = kEdgeW;
        v->node.bottom = v->node.height = kEdgeH;
        v->node.kindFlags |= kViewShadowPass;
        const int32_t x = 2305 * place.column + 1152 * place.row, y = -1999 * place.row;
        Camera_SetOrbit(place.pitch, place.yaw, place.distance, FieldGrid_Cell(grid_, 0, 0)->ground, y, x, v);
        EdgeFrames f;
        f.pixels.push_back(DrawAt(v));
        if (withAllowed) f.allowed = Allowed(v);
        if (count > 1) f.pixels.push_back(DrawAt(v));
        if (count > 2) {
            grid_->runtimeFlags |= kFieldGridChanged;
            f.pixels.push_back(DrawAt(v));
        }
        if (const char* folder = getenv("QORVANE_SIM_VIEW_PICTURES")) {
            std::string name = std::string(folder) + "/edge_" + std::to_string(RendererInUse) + "_" + place.name;
            std::replace(name.begin(), name.end(), ' ', '_');
            std::replace(name.begin(), name.end(), ',', '_');
            WritePpm(name + ".ppm", f.pixels[0], kEdgeW, kEdgeH);
        }
        return f;
    }
};

// Counts the pixels of a frame drawn where neither the field nor a model
// lies (beyond the field's edge, clear of the models), and how many of the
// field's own pixels it shows; writes the frame and a map of the counted
// pixels (red) over the allowed area (grey) when any is drawn.
struct BeyondCount {
    size_t drawn = 0, field = 0;
    std::string pictures;
};
BeyondCount CountBeyond(const std::vector<uint32_t>& pixels, const std::vector<uint8_t>& allowed, int32_t width,
                        int32_t height, const std::string& name) {
    BeyondCount c;
    std::vector<uint32_t> map(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const bool beyond = allowed[i] == 0 && pixels[i] != 0;
        c.drawn += beyond ? 1 : 0;
        c.field += allowed[i] != 0 && pixels[i] != 0 ? 1 : 0;
        map[i] = beyond ? 0xFF0000u : (allowed[i] != 0 ? 0x404040u : 0);
    }
    if (c.drawn != 0) {
        std::string base = (std::filesystem::temp_directory_path() / ("field_edge_" + name)).string();
        std::replace(base.begin(), base.end(), ' ', '_');
        std::replace(base.begin(), base.end(), ',', '_');
        WritePpm(base + ".ppm", pixels, width, height);
        WritePpm(base + "_beyond.ppm", map, width, height);
        c.pictures = base + ".ppm and " + base + "_beyond.ppm";
    }
    return c;
}

// At every camera place the software frame leaves the view beyond the
// field's edges as the scene's clear leaves it, opaque black, in every
// frame: the first after the camera moved, the still camera's and the one
// after a terrain change are the same picture, and no pixel outside the
// field and the models' screen rectangles is drawn.
TEST_F(SimFieldEdgeViewTest, TheViewBeyondTheFieldIsBlackAndTheSameInEveryFrame) {
    ASSERT_NO_FATAL_FAILURE(SetScreen());
    for (const EdgePlace& place : kEdgePlaces) {
        SCOPED_TRACE(place.name);
        const EdgeFrames frames = Draw(place, 3);
        const BeyondCount c = CountBeyond(frames.pixels[0], frames.allowed, kEdgeW, kEdgeH, place.name);
        EXPECT_EQ(c.drawn, 0u) << "pixels drawn beyond the field; pictures in " << c.pictures;
        EXPECT_GT(c.field, size_t{kEdgeW} * kEdgeH / 50) << "the place shows a part of the field";
        for (size_t f = 1; f < frames.pixels.size(); ++f) {
            SCOPED_TRACE(testing::Message() << "frame " << f);
            if (frames.pixels[f] != frames.pixels[0]) {
                ExpectSameFrame(frames.pixels[f], frames.pixels[0], kEdgeW, "pixels");
            }
        }
    }
}

// A building being placed with the camera at a corner of the field and
// the pointer resting beyond it, where the draw finds no ground under it:
// the ghost stands on the ground point the cursor query kept (the draw's
// before the pointer left the field), or is not drawn when that query found
// none either; what lies beyond the field stays black, the same in two
// frames.
TEST_F(SimFieldEdgeViewTest, APlacementWithThePointerBeyondTheFieldLeavesItBlack) {
    ASSERT_NO_FATAL_FAILURE(SetScreen());
    WorldContext* world = Session_World();
    const uint32_t faction = world->viewFaction & 7;
    uint32_t design = 0;
    for (ArmyAssetRecord* record : ArmyAssetTable) {
        if (record != nullptr && (AssetBytes_Get32(record, 20) & 0x11) == 0x11) {
            design = AssetBytes_Get32(record, 8);
            break;
        }
    }
    ASSERT_NE(design, 0u) << "the skirmish offers a building";
    // A point near the player's corner where the building may stand.
    const FieldCell* free = nullptr;
    for (uint32_t r = 1; r < 20 && free == nullptr; ++r) {
        for (uint32_t c = 1; c < 20 && free == nullptr; ++c) {
            const FieldCell* cell = FieldGrid_Cell(grid_, r, c);
            if (!ArmyPlacement_CheckWithNeighbours(0, 0, cell->y, cell->x, design, faction, world)) free = cell;
        }
    }
    ASSERT_NE(free, nullptr) << "a free point near the player's corner";
    PlayerSelectionBlock* block = SelectionBlock_Of(world->localPlayer);
    ASSERT_NE(block, nullptr);
    const MouseStateRecord savedMouse = MouseState;
    const GameViewInputState savedInput = GameViewInput;
    block->pendingPlacement = Ptr32_FromPointer(ArmyAsset_Find(design));
    PlacementMode_Begin(design);
    const struct {
        const EdgePlace& place;
        int32_t keptDepth;
        bool ghost;
    } cases[] = {{kEdgePlaces[2], kNoGround, false},  // the computer's corner, the start camera
                 {kEdgePlaces[0], kNoGround, false},  // the computer's corner from above
                 {kEdgePlaces[3], 5000, true}};       // the player's corner, the point kept
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.place.name << (c.ghost ? ", the ground point kept" : ", no ground kept"));
        GameFlagWord &= ~kGameFlagPlacementPending;
        const EdgeFrames still = Draw(c.place, 1);
        GameFlagWord |= kGameFlagPlacementPending;
        // The pointer on a pixel beyond the field on the centre column.
        int32_t pointerY = -1;
        for (int32_t y = kEdgeH - 40; y > 40 && pointerY < 0; --y) {
            if (still.allowed[size_t(y) * kEdgeW + kEdgeW / 2] == 0) pointerY = y;
        }
        for (int32_t y = 40; y < kEdgeH - 40 && pointerY < 0; ++y) {
            if (still.allowed[size_t(y) * kEdgeW + kEdgeW / 2] == 0) pointerY = y;
        }
        if (pointerY < 0) {
            ADD_FAILURE() << "the place shows no area beyond the field on the centre column";
            continue;
        }
        MouseState.x = kEdgeW / 2;
        MouseState.y = pointerY;
        auto* v = reinterpret_cast<SceneViewNode*>(block_.data());
        // The world's words the ghost reads through its view.
        auto* words = reinterpret_cast<uint32_t*>(block_.data());
        const auto* worldWords = reinterpret_cast<const uint32_t*>(world);
        for (size_t at : {80u, 88u, 172u, 220u}) words[at / 4] = worldWords[at / 4];
        for (size_t at = 376; at < sizeof(WorldContext); at += 4) words[at / 4] = worldWords[at / 4];
        GameViewInput.placementDepth = c.keptDepth;
        GameViewInput.placementY = free->y;
        GameViewInput.placementX = free->x;
        v->groundDepth = kNoGround;  // the pointer has rested beyond the field
        std::vector<std::vector<uint32_t>> frames;
        std::vector<uint8_t> allowed;
        for (int f = 0; f < 2; ++f) {
            GameViewInput_DrawPreviewMarkersOn(0, &v->node);
            EXPECT_EQ(PreviewMarkers_HasGhost(), c.ghost) << "frame " << f;
            frames.push_back(DrawAt(v));
            EXPECT_EQ(v->groundDepth, kNoGround) << "no ground under the pointer";
            if (f == 0) {
                allowed = Allowed(v);
                if (WorldObject* ghost = const_cast<WorldObject*>(PreviewMarkers_Ghost())) {
                    std::array<int32_t, 4> b = {0x10000, 0x10000, -0x10000, -0x10000};
                    ModelRender_ScreenBounds(b.data(), ghost);
                    for (int32_t y = std::max(b[1] - 2, 0); y < std::min(b[3] + 3, kEdgeH); ++y) {
                        for (int32_t x = std::max(b[0] - 2, 0); x < std::min(b[2] + 3, kEdgeW); ++x) {
                            allowed[size_t(y) * kEdgeW + x] = 1;
                        }
                    }
                }
            }
            GameViewInput_DrawPreviewMarkersOn(1, &v->node);
        }
        if (const char* folder = getenv("QORVANE_SIM_VIEW_PICTURES")) {
            std::string name = std::string(folder) + "/placement_" + c.place.name;
            std::replace(name.begin(), name.end(), ' ', '_');
            std::replace(name.begin(), name.end(), ',', '_');
            WritePpm(name + ".ppm", frames[0], kEdgeW, kEdgeH);
        }
        const BeyondCount count =
            CountBeyond(frames[0], allowed, kEdgeW, kEdgeH, std::string("placement ") + c.place.name);
        EXPECT_EQ(count.drawn, 0u) << "pixels drawn beyond the field; pictures in " << count.pictures;
        if (frames[1] != frames[0]) ExpectSameFrame(frames[1], frames[0], kEdgeW, "pixels");
        if (!c.ghost && frames[0] != still.pixels[0]) {
            ADD_FAILURE() << "the frame differs from the one without a placement";
        }
    }
    PlacementMode_End();
    block->pendingPlacement = 0;
    GameViewInput = savedInput;
    MouseState = savedMouse;
}

// Four of the places on the GPU renderer (Vulkan on the machine's device,
// Mesa's software one here, in an X server of the test's own): in its
// software-exact form the frame is the software renderer's picture as the
// GPU scene tests compare them, black beyond the field (the scene's clear,
// which it records as the software one makes it) and the same in the next
// frame; in its smooth form it is black beyond the field as well. Skipped
// without a Vulkan device unless QORVANE_REQUIRE_GPU is 1.
TEST_F(SimFieldEdgeViewTest, TheGpuDrawsTheViewBeyondTheFieldAsTheSoftwareDoes) {
    const char* required = getenv("QORVANE_REQUIRE_GPU");
    const bool gpuRequired = required != nullptr && required[0] == '1';
    if (!UseOwnXServer()) {
        if (gpuRequired) GTEST_FAIL() << "no X server (Xvfb) for the GPU renderer";
        GTEST_SKIP() << "no X server (Xvfb) for the GPU renderer";
    }
    StopDisplay();
    ASSERT_NO_FATAL_FAILURE(StartDisplay("x11", "software"));
    ASSERT_EQ(RendererInUse, kRendererSoftware);
    ASSERT_NO_FATAL_FAILURE(SetScreen());
    // Two places at the computer's corner, the player's and one edge.
    const EdgePlace* places[] = {&kEdgePlaces[0], &kEdgePlaces[2], &kEdgePlaces[3], &kEdgePlaces[7]};
    std::vector<std::vector<uint32_t>> software;
    for (const EdgePlace* place : places) software.push_back(Draw(*place, 1, false).pixels[0]);

    GpuRenderer_InstallSlots();
    StopDisplay();
    ASSERT_NO_FATAL_FAILURE(StartDisplay("x11", "vulkan"));
    if (RendererInUse != kRendererVulkan) {
        const std::string why = std::string("no Vulkan device (") + SDL_GetError() + ")";
        if (gpuRequired) GTEST_FAIL() << why;
        GTEST_SKIP() << why;
    }
    ASSERT_NO_FATAL_FAILURE(SetScreen());
    for (const bool exact : {true, false}) {
        SCOPED_TRACE(exact ? "software-exact" : "smooth");
        GpuRenderer_SetExactRaster(exact);
        for (size_t p = 0; p < std::size(places); ++p) {
            const EdgePlace& place = *places[p];
            SCOPED_TRACE(place.name);
            const EdgeFrames frames = Draw(place, exact ? 2 : 1);
            const BeyondCount c =
                CountBeyond(frames.pixels[0], frames.allowed, kEdgeW, kEdgeH, std::string("gpu_") + place.name);
            EXPECT_EQ(c.drawn, 0u) << "pixels drawn beyond the field; pictures in " << c.pictures;
            if (!exact) continue;
            if (frames.pixels[1] != frames.pixels[0]) {
                ExpectSameFrame(frames.pixels[1], frames.pixels[0], kEdgeW, "pixels");
            }
            const PictureDifference d = GpuPicture_Difference(software[p], frames.pixels[0], kEdgeW, kEdgeH);
            EXPECT_TRUE(GpuPicture_Alike(d, kEdgeW, kEdgeH))
                << d.beyond << " pixels beyond " << kGpuTolerance << " levels (" << d.inside << " inside a surface)"
                << d.listed;
        }
    }
}

}  // namespace
