// A whole game-view frame at 1920 x 1080 in software: a session on a
// written level (a 139 x 139 field with a lake and four soil materials,
// 1,024 box-meshed units), 32 of the local player's units selected, 64
// dynamic lights over the pack; the game view node drawn by SceneView_Draw
// (both model passes, the terrain pass, the shadow pass, the overlays) and
// the frame presented to the window. Beside it in the same run the empty
// frame: the scene cleared and the frame presented. The terrain's transform
// path (the camera moved every frame) beside its reshade path (a still
// camera). Median and 99th percentile in ms and as a share of one 60 Hz frame
// (16.7 ms). And the frame of 1,024 armies drawn with the sample level's
// unit model at 640 x 480 and 1920 x 1080, beside the same frame with the
// armies' models left out, timed in the main thread's CPU time
// (BM_GameViewArmies). Offscreen video driver unless SDL_VIDEO_DRIVER names
// another. Run on one core (taskset -c 7).
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/diagnostics.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "frontend/scene_view.h"
#include "platform/display.h"
#include "platform/display_internal.h"
#include "platform/present.h"
#include "platform/window.h"
#include "render/camera.h"
#include "render/driver.h"
#include "render/dynamic_lights.h"
#include "render/game_view_overlay.h"
#include "render/packets.h"
#include "render/raster.h"
#include "render/shadow_texture.h"
#include "render/standins.h"
#include "session/session.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "terrain/field_waves.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/overlay_files.h"
#include "tests/fixtures/sample_level_meshes.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr uint32_t kSelected = 32, kLights = 64;

// The pack's field with a lake beside the pack and four soil materials in
// bands.
FieldFileSpec GameViewField() {
    FieldFileSpec field = BenchPack_Field();
    field.water = [](const FieldCellPlace& p) {
        return p.row >= 55 && p.row < 78 && p.column >= 64 && p.column < 82 ? 600 : -100;
    };
    field.flags = [](const FieldCellPlace& p) { return (p.row / 9 + p.column / 13 + (p.row * p.column) % 2) % 4; };
    return field;
}

// The pack level with every node a box with a shadow mesh.
struct GameViewSession : BenchSession {
    GameViewSession()
        : BenchSession("bench-view", [](const std::string& dir) {
              return SimDirectory_WriteCustom(dir, BenchPack_Level(), SimAssets_GroundUnits(), GameViewField(),
                                              TechFile_Write()) &&
                     SimDirectory_WriteBoxNodes(dir, 250, 300, 0xFFA08060u);
          }) {}
};

// The settings, the window in a 1920 x 1080 software mode with its depth
// buffer, and the default driver slots; all taken down as the program does.
struct GameViewDisplay {
    bool ok = false;
    bool windowStarted = false;
    StartupHookTable startup = StartupHooks;
    GraphicsDriverSlotTable driver = GraphicsDriverSlots;
    GraphicsAssetSlotTable assets = GraphicsAssetSlots;

    explicit GameViewDisplay(uint32_t width = kWidth, uint32_t height = kHeight) {
        setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
        setenv("OPEN_QORVANE_GPU", "software", 1);
        Settings_Load();
        Settings_SetU32(2, kDisplaySettingWindowMode);
        Settings_SetU32(1, kDisplaySettingVsync);  // 1: off
        Settings_SetU32(0, kDisplaySettingFrameLimit);
        Display_ResetForTests();
        StartupHooks.GraphicsDriver_AllocateTables = GraphicsDriver_AllocateTables;
        StartupHooks.GraphicsDriver_SetScreenSurface = GraphicsDriver_SetScreenSurface;
        Render_InstallDefaultSlots();
        GraphicsAssetSlots.LockSurface = GraphicsSurface_LockDefault;
        GraphicsAssetSlots.UnlockSurface = GraphicsSurface_UnlockDefault;
        windowStarted = SdlWindow_Start("game view bench");
        if (!windowStarted || Renderers_Select() != 0) return;
        uint32_t error = 0;
        if (GraphicsDriverSlots.SetMode(0, 32, height, width, &error) == 0) return;
        if (SoftwareRenderer_InstallDepthBuffer() != 0) return;
        if (RenderPacketPool == nullptr && RenderPacketPool_Init(kRenderPacketPoolCount) != 0) return;
        PresentGuard = 0;
        ok = true;
    }
    ~GameViewDisplay() {
        View_SetPacketList(nullptr);
        if (RenderPacketPool != nullptr) ArenaHooks.Free(RenderPacketPool);
        RenderPacketPool = nullptr;
        if (DepthBuffer != nullptr) ArenaHooks.Free(DepthBuffer);
        SoftwareRenderer_ResetDepthBufferLink();
        if (windowStarted) {
            Display_Shutdown();
            SdlWindow_Quit();
        }
        Display_ResetForTests();
        GraphicsDriver_FreeTables();
        if (ColourRamp != nullptr) ArenaHooks.Free(ColourRamp);
        ColourRamp = nullptr;
        if (Settings_Block() != nullptr) ArenaHooks.Free(Settings_Block());
        Settings_Release();
        unsetenv("OPEN_QORVANE_GPU");
        StartupHooks = startup;
        GraphicsDriverSlots = driver;
        GraphicsAssetSlots = assets;
    }
    GameViewDisplay(const GameViewDisplay&) = delete;
    GameViewDisplay& operator=(const GameViewDisplay&) = delete;
};

// The overlays' sprites and layouts (the sample ones) as the in-game panel
// loads them.
struct GameViewOverlays {
    BenchBlocks blocks;
    GameViewOverlays() {
        SelectionOverlaySprites = Copy(OverlaySprites_Build(0, OverlaySprites_SampleSizes()));
        InfoOverlaySprites = Copy(OverlaySprites_Build(1, OverlaySprites_SampleSizes()));
        SelectionOverlayLayout = Layout(OverlayLayoutFile_Build(OverlayLayout_Sample(0)));
        InfoOverlayLayout = Layout(OverlayLayoutFile_Build(OverlayLayout_Sample(1)));
        OverlayCurrentSprites = SelectionOverlaySprites;
        OverlayCurrentLayout = SelectionOverlayLayout;
    }
    ~GameViewOverlays() {
        SelectionOverlaySprites = InfoOverlaySprites = OverlayCurrentSprites = nullptr;
        SelectionOverlayLayout = InfoOverlayLayout = OverlayCurrentLayout = {};
    }
    void* Copy(const Bytes& bytes) {
        void* block = blocks.Take(bytes.size());
        memcpy(block, bytes.data(), bytes.size());
        return block;
    }
    OverlayLayoutFile Layout(const Bytes& bytes) {
        return {static_cast<const uint8_t*>(Copy(bytes)), static_cast<uint32_t>(bytes.size())};
    }
};

// The session's world record is the game view node: placed over the whole
// screen, looking at the middle of the pack from the game view's largest
// distance, every cell revealed.
SceneViewNode* GameView_Place(WorldContext* world, uint32_t width = kWidth, uint32_t height = kHeight) {
    auto* v = reinterpret_cast<SceneViewNode*>(world);
    v->node.nextSibling = v->node.firstChild = v->node.parent = kUiNone;
    v->node.left = v->node.top = 0;
    v->node.right = v->node.width = static_cast<int32_t>(width);
    v->node.bottom = v->node.height = static_cast<int32_t>(height);
    // Shadows: the shadow pass flag is set; it queues shadows once the
    // shadow texture is built.
    v->node.kindFlags = kViewTerrainPass | kViewShadowPass | kViewSelectionOverlay;
    BenchPack_AimView(world, v);
    return v;
}

// 32 of the local player's units selected; the first other unit highlighted.
bool GameView_Select(WorldContext* world, SceneViewNode* v) {
    PlayerSelectionBlock* block = SelectionBlock_Of(world->localPlayer);
    if (block == nullptr) return false;
    uint32_t taken = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount && taken < kSelected; ++slot) {
        Army& army = ArmyPool[slot];
        if (army.node != 0 && army.faction == world->viewFaction) block->selection[taken++] = Ptr32_FromPointer(&army);
    }
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        if (ArmyPool[slot].node != 0 && ArmyPool[slot].faction != world->viewFaction) {
            v->highlighted = Ptr32_FromPointer(&ArmyPool[slot]);
            break;
        }
    }
    return taken == kSelected;
}

void GameView_PlaceLights() {
    DynamicLights_Clear();
    for (uint32_t i = 0; i < kLights; ++i) {
        const uint32_t unit = (i * 16 + 7) % (kPackPerSide * kPackPerSide);
        DynamicLights_Add(0, 3000, 0x204080u + 0x101010u * (i % 8), 600, BenchPack_Y(unit), BenchPack_X(unit));
    }
}

// Arg 0: the empty frame; 1: the transform path (the camera moved each
// frame); 2: the reshade path (a still camera).
void BM_GameViewFrame(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    GameViewDisplay display;
    if (!display.ok) {
        run.Fail("no window or display mode");
        return;
    }
    GameViewSession session;
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    // The shadow atlas as a session start allocates it from the settings.
    ShadowTexture_InitDepthFade();
    if (ShadowTexture_AllocateAtlas(Settings_GetU32(16, kSettingsShadingDepth),
                                    Settings_GetU32(32, kSettingsShadingGridHalfSize),
                                    Settings_GetU32(64, kSettingsShadingTextureSize)) != 0) {
        run.Fail("no shadow atlas");
        return;
    }
    struct AtlasGuard {
        ~AtlasGuard() { ShadowTexture_FreeAtlas(); }
    } atlasGuard;
    GameViewOverlays overlays;
    WorldContext* world = Session_World();
    SceneViewNode* v = GameView_Place(world);
    if (!GameView_Select(world, v)) {
        run.Fail("fewer than 32 units to select");
        return;
    }
    GameView_PlaceLights();
    const int64_t mode = state.range(0);
    auto frame = [&] {
        if (mode == 0) {
            GraphicsDriverSlots.BeginScene(kHeight, kWidth, 0, 0);
            GraphicsDriverSlots.EndScene();
        } else {
            if (mode == 1) Camera_Invalidate(&v->node);
            SceneView_Draw(kHeight, kWidth, 0, 0, &v->node);
        }
        Display_Present(&ScreenSurface);
    };
    frame();  // the first frame always transforms
    const uint32_t presentedBefore = PresentedFrameCount.load();
    std::vector<double> ms = BenchTimes_PerIteration(state, frame);
    BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
    const uint32_t packets = v->packetsDrawn;
    state.counters["packets"] = packets;
    state.SetLabel(SDL_GetRendererName(SoftwareSdlRenderer));
    if (PresentedFrameCount.load() - presentedBefore != state.iterations()) run.Fail("not every frame was presented");
    if (mode != 0) {
        // What the frame held: the model passes alone, and the whole frame
        // without the shadow pass; the shadows are the difference.
        const uint32_t flags = v->node.kindFlags;
        v->node.kindFlags = 0;
        SceneView_Draw(kHeight, kWidth, 0, 0, &v->node);
        const uint32_t models = v->packetsDrawn;
        v->node.kindFlags = flags & ~kViewShadowPass;
        SceneView_Draw(kHeight, kWidth, 0, 0, &v->node);
        const uint32_t shadows = packets - v->packetsDrawn;
        v->node.kindFlags = flags;
        state.counters["model_packets"] = models;
        state.counters["shadow_packets"] = shadows;
        const PlayerSelectionBlock* block = SelectionBlock_Of(world->localPlayer);
        uint32_t selected = 0;
        for (uint32_t s = 0; block != nullptr && s < std::size(block->selection); ++s) selected += block->selection[s] != 0;
        if (packets < 20000) run.Fail(std::to_string(packets) + " packets drawn");
        if (models < 1000) run.Fail(std::to_string(models) + " model packets");
        if (shadows < 100) run.Fail(std::to_string(shadows) + " shadow packets");
        if (selected != kSelected) run.Fail(std::to_string(selected) + " units selected");
    }
    DynamicLights_Clear();
    DynamicLightViewCount = DynamicLightNearCount = 0;
}
BENCHMARK(BM_GameViewFrame)->Arg(0)->Arg(1)->Arg(2)->Iterations(100)->Unit(benchmark::kMillisecond);

// The pack level with every node the sample level's unit mesh (its three
// detail levels, its shadow mesh, textured with the army textures of the
// sample level).
struct ArmiesSession : BenchSession {
    ArmiesSession()
        : BenchSession("bench-armies", [](const std::string& dir) {
              if (!SimDirectory_WriteCustom(dir, BenchPack_Level(), SimAssets_GroundUnits(), GameViewField(),
                                            TechFile_Write()) ||
                  !Bytes_WriteFile(dir + "/sprites/node.spr", SampleLevelMesh_Unit())) {
                  return false;
              }
              for (auto [path, bytes] : SampleLevelMesh_ArmyGraphicsFiles()) {
                  for (char& c : path) c = c == '\\' ? '/' : c;
                  if (!Bytes_WriteFile(dir + "/" + path, bytes)) return false;
              }
              return true;
          }) {}
};

// The main thread's CPU time in ms (the machine the benchmarks run on is
// shared: wall time counts the other programs' turns too).
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One in-game frame with the 1,024 armies of the pack in view: the game
// view drawn (both model passes, the terrain, the shadows, the selection
// overlay of 32 units) and presented, at 640 x 480 (arg 0: 0) or 1920 x
// 1080 (1), with the armies' models drawn (arg 1: 1) or left out (0: their
// tint's alpha cleared, which leaves out their shadows too). Median and
// 99th percentile of the main thread's CPU time per frame, in ms and as a
// share of 16.7 ms; the wall time's median beside them.
void BM_GameViewArmies(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    const bool wide = state.range(0) != 0, models = state.range(1) != 0;
    const uint32_t width = wide ? 1920 : 640, height = wide ? 1080 : 480;
    GameViewDisplay display(width, height);
    if (!display.ok) {
        run.Fail("no window or display mode");
        return;
    }
    ArmiesSession session;
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    ShadowTexture_InitDepthFade();
    if (ShadowTexture_AllocateAtlas(Settings_GetU32(16, kSettingsShadingDepth),
                                    Settings_GetU32(32, kSettingsShadingGridHalfSize),
                                    Settings_GetU32(64, kSettingsShadingTextureSize)) != 0) {
        run.Fail("no shadow atlas");
        return;
    }
    struct AtlasGuard {
        ~AtlasGuard() { ShadowTexture_FreeAtlas(); }
    } atlasGuard;
    GameViewOverlays overlays;
    WorldContext* world = Session_World();
    SceneViewNode* v = GameView_Place(world, width, height);
    if (!GameView_Select(world, v)) {
        run.Fail("fewer than 32 units to select");
        return;
    }
    uint32_t armies = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) armies += ArmyPool[slot].node != 0 ? 1 : 0;
    // Left out: every object's tint alpha cleared for the run, then put back.
    std::vector<std::pair<WorldObject*, uint32_t>> tints;
    if (!models) {
        for (WorldObject* o = Ptr32_ToPointer<WorldObject>(v->objects); o != nullptr;
             o = Ptr32_ToPointer<WorldObject>(o->next)) {
            tints.emplace_back(o, o->tint);
            o->tint &= 0x00FFFFFFu;
        }
    }
    auto frame = [&] {
        SceneView_Draw(static_cast<int32_t>(height), static_cast<int32_t>(width), 0, 0, &v->node);
        Display_Present(&ScreenSurface);
    };
    frame();
    std::vector<double> cpu, wall;
    for (auto _ : state) {
        const double c0 = ThreadCpuMs();
        const auto w0 = std::chrono::steady_clock::now();
        frame();
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count());
        cpu.push_back(ThreadCpuMs() - c0);
    }
    BenchTimes_ReportFrame(state, BenchTimes_Percentiles(cpu));
    state.counters["wall_median_ms"] = BenchTimes_Percentiles(wall).median;
    state.counters["armies"] = armies;
    state.counters["packets"] = v->packetsDrawn;
    for (auto [o, tint] : tints) o->tint = tint;
    if (armies != kPackPerSide * kPackPerSide) run.Fail(std::to_string(armies) + " armies");
    // The model packets the frame held (none when the models are left out).
    const uint32_t flags = v->node.kindFlags;
    v->node.kindFlags = 0;
    if (!models) {
        for (auto& [o, tint] : tints) o->tint &= 0x00FFFFFFu;
    }
    SceneView_Draw(static_cast<int32_t>(height), static_cast<int32_t>(width), 0, 0, &v->node);
    state.counters["model_packets"] = v->packetsDrawn;
    if (models && v->packetsDrawn < 10000) run.Fail(std::to_string(v->packetsDrawn) + " model packets");
    if (!models && v->packetsDrawn != 0) run.Fail("models drawn while left out");
    for (auto [o, tint] : tints) o->tint = tint;
    v->node.kindFlags = flags;
    DynamicLights_Clear();
    DynamicLightViewCount = DynamicLightNearCount = 0;
}
BENCHMARK(BM_GameViewArmies)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace
