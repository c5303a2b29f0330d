/*
 * Builds the engine state a benchmark body needs around its timed loop, takes it down again, and
 * turns the collected times into counters. The holders fill engine globals (ScreenSurface,
 * DepthBuffer, RenderPacketPool, the settings block) as well as their own members, so what one
 * links must be unlinked by its destructor, by BenchScreen_Free3d or by the closing BenchRun.
 * Engine memory comes from the arena, so the BenchRun that creates it has to be declared before
 * these holders and outlive them. The pack's level and field are specs to be written out for a
 * session; arming its units and aiming its view need that session already started.
 */
#include "bench/bench_support.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/arena.h"
#include "core/settings.h"
#include "core/files.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/image_assets.h"
#include "data/model_asset.h"
#include "data/package.h"
#include "platform/display.h"
#include "platform/display_internal.h"
#include "platform/present.h"
#include "platform/window.h"
#include "data/shot_asset.h"
#include "data/sprite_asset.h"
#include "frontend/scene_view.h"
#include "render/camera.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/dynamic_lights.h"
#include "render/packets.h"
#include "render/raster.h"
#include "session/level_image.h"
#include "session/session.h"
#include "terrain/field_waves.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/level_file.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"

// --- arena blocks and a world ---

BenchBlocks::~BenchBlocks() {
    // Blocks from Take and TakeCleared share this one list, so both kinds go back through
    // ArenaHooks.Free.
    for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) ArenaHooks.Free(*block);
}

void* BenchBlocks::Take(size_t bytes) {
    void* block = nullptr;
    // Zero means success. The size is narrowed to 32 bits, so a request has to stay below 4 GiB.
    if (MemoryArena_Alloc(static_cast<uint32_t>(bytes), &block) != 0) abort();
    blocks_.push_back(block);
    return block;
}

void* BenchBlocks::TakeCleared(size_t bytes) {
    void* block = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(bytes), &block) != 0) abort();
    memset(block, 0, bytes);
    blocks_.push_back(block);
    return block;
}

// The context is taken before the pool, so BenchBlocks gives the pool back first and the context
// last.
BenchWorld::BenchWorld() {
    world = blocks.Cleared<WorldContext>();
    pool = blocks.Cleared<WorldObject>(kWorldObjectPoolCount);
    World_SetObjectPool(kWorldObjectPoolCount, pool, world);
}

// --- the software screen ---

BenchScreen::BenchScreen(uint32_t width, uint32_t height) {
    SoftwareRenderer_InitBlendTables();
    // 3072 bytes are 768 entries of 32 bits; the ramp has its storage before
    // SoftwareRenderer_SetColourRamp is called.
    ColourRamp = static_cast<uint32_t*>(blocks.Take(3072));
    SoftwareRenderer_SetColourRamp(0x10000, 0);
    GraphicsAssets_InstallDefaultSlots();
    DrawDispatch_SelectMode(0);
    // The 16 bytes are the surface header, and surface + 1 is taken as the first pixel, so
    // RasterSurface must stay 16 bytes long. At 640 x 480 the block is 16 + 1,228,800 bytes.
    // Widening width to size_t first keeps the product from wrapping at 32 bits.
    surface = static_cast<RasterSurface*>(blocks.Take(16 + size_t{width} * height * 4));
    *surface = {width, height, 4, Ptr32_FromPointer(surface + 1)};
    ScreenSurface = *surface;
}

// Display_Capture takes the height before the width. On failure `pixels` is left as it was; on
// success the captured block belongs to this function, which copies the pixels from behind the
// header and frees it.
bool BenchFrame_Capture(uint32_t width, uint32_t height, std::vector<uint32_t>* pixels) {
    auto* block = static_cast<uint8_t*>(Display_Capture(height, width, 0, 0));
    if (block == nullptr) return false;
    pixels->resize(size_t{width} * height);
    memcpy(pixels->data(), block + kCaptureHeaderBytes, pixels->size() * 4);
    ArenaHooks.Free(block);
    // Clearing the top byte lets frames be compared as plain 0xRRGGBB: 0xFF123456 becomes
    // 0x123456.
    for (uint32_t& p : *pixels) p &= 0xFFFFFF;  // the capture's alpha is opaque
    return true;
}

// A folder that is unset or empty, or a file that cannot be opened, ends the call silently, so
// keeping frames cannot fail a benchmark. The folder is not created here.
void BenchFrame_Keep(const std::string& name, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height) {
    const char* folder = getenv("QORVANE_BENCH_FRAMES");
    if (folder == nullptr || folder[0] == 0) return;
    FILE* file = fopen((std::string(folder) + "/" + name + ".ppm").c_str(), "wb");
    if (file == nullptr) return;
    fprintf(file, "P6\n%u %u\n255\n", width, height);
    for (uint32_t p : pixels) {
        // Binary PPM wants red, green, blue; each cast keeps the low 8 bits, so 0x123456 is
        // written as 0x12, 0x34, 0x56.
        const uint8_t rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        fwrite(rgb, 1, 3, file);
    }
    fclose(file);
}

BenchDepthBuffer::BenchDepthBuffer() : ok(SoftwareRenderer_InstallDepthBuffer() == 0) {}

// The buffer is freed while DepthBuffer still holds its address, and the link is reset afterwards.
// When the install failed there is nothing to give back.
BenchDepthBuffer::~BenchDepthBuffer() {
    if (!ok) return;
    if (DepthBuffer != nullptr) ArenaHooks.Free(DepthBuffer);
    SoftwareRenderer_ResetDepthBufferLink();
}

BenchWindow::BenchWindow(uint32_t width, uint32_t height) {
    // The last argument 0 keeps a video driver already chosen in the environment.
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    Settings_Load();
    Settings_SetU32(2, kDisplaySettingWindowMode);
    Settings_SetU32(1, kDisplaySettingVsync);  // 1: off
    Settings_SetU32(0, kDisplaySettingFrameLimit);
    Display_ResetForTests();
    windowStarted_ = SdlWindow_Start("bench");
    // The started flag is stored before the renderer is chosen, so a failure from here on still
    // gets the window closed by the destructor.
    if (!windowStarted_ || Renderers_Select() != 0) return;
    uint32_t error = 0;
    // Here 0 means failure, the opposite of Renderers_Select above, and the height again comes
    // before the width.
    if (GraphicsDriverSlots.SetMode(0, 32, height, width, &error) == 0) return;
    PresentGuard = 0;
    ok = true;
}

// The display goes before the window it presents to. The settings were loaded before the window
// was tried, so they are released even when it never started; a block left behind would make
// BenchRun report it as still running.
BenchWindow::~BenchWindow() {
    if (windowStarted_) {
        Display_Shutdown();
        SdlWindow_Quit();
    }
    Display_ResetForTests();
    if (Settings_Block() != nullptr) ArenaHooks.Free(Settings_Block());
    Settings_Release();
}

// The two allocations have different owners: the depth buffer goes with `blocks`, the packet pool
// with BenchScreen_Free3d. If the pool fails, the depth globals are left untouched. The pitch is
// in bytes, so 640 pixels give 2560.
bool BenchScreen_Init3d(BenchBlocks& blocks, uint32_t width, uint32_t height) {
    FixedMath_BuildSineTable();
    DynamicLights_InitFalloffTable();
    if (RenderPacketPool_Init(kRenderPacketPoolCount) != 0) return false;
    DepthBuffer = blocks.Cleared<uint32_t>(size_t{width} * height);
    DepthBufferEntries = uint64_t{width} * height;
    DepthPitch = width * 4;
    DepthEpoch = 0;
    return true;
}

// The view's packet list is dropped before the pool is freed, so no view keeps a link into it.
// Clearing RenderPacketPool makes a second call free nothing, and BenchRun checks that it is null.
void BenchScreen_Free3d() {
    DynamicLights_Clear();
    DynamicLightViewCount = DynamicLightNearCount = 0;
    View_SetPacketList(nullptr);
    if (RenderPacketPool != nullptr) ArenaHooks.Free(RenderPacketPool);
    RenderPacketPool = nullptr;
}

// --- a session on a written level ---

BenchSession::BenchSession(const char* tag, const std::function<bool(const std::string& dir)>& write,
                           bool improvedPathing, uint32_t playMask) {
    // The file slots go in before the folder is entered and the level is read. The level starts
    // only after `write` has succeeded; each earlier return leaves `ok` false.
    FileSystem_InstallSlots();
    if (!root_.Enter(tag)) return;
    if (!write(root_.path())) return;
    ok = Sim_StartBenchLevel(&image_, &grid_, improvedPathing, playMask);
}

BenchSession::~BenchSession() {
    // The session ends first, while the image and grid it was started with still exist. The data
    // folder goes last, since root_ is destroyed after this body.
    GameSession_End();
    // The statistics stay for a results page after a game; a benchmark has
    // none and gives them back.
    if (FactionStatisticsHistory != nullptr) {
        ArenaHooks.Free(FactionStatisticsHistory);
        FactionStatisticsHistory = nullptr;
    }
    Package_FreeEntry(image_);
    Package_FreeEntry(grid_);
    // The level start's grid link goes with the grid.
    LevelStartGrid = nullptr;
    Random_UsePrimary();
    // The wave table the level start drew stays behind the session; its
    // random words would read as links into the arena the run gives back.
    memset(FieldWaves, 0, sizeof FieldWaves);
}

// Units fill the square row by row: unit 33 is column 1, row 1, so it stands 700 from unit 0 on
// both axes, while unit 31 ends the first row at 21,700.
int32_t BenchPack_X(uint32_t i) { return FieldLattice_X(70, 50) + static_cast<int32_t>(i % kPackPerSide) * kPackSpacing; }
int32_t BenchPack_Y(uint32_t i) { return FieldLattice_Y(70) + static_cast<int32_t>(i / kPackPerSide) * kPackSpacing; }

LevelFileSpec BenchPack_Level() {
    LevelFileSpec level;
    level.activeFactionCount = 2;
    level.levelNumber = 1;
    const uint32_t designs[] = {1, 2, 17, 19};
    for (uint32_t i = 0; i < kPackPerSide * kPackPerSide; ++i) {
        LevelPlacementSpec placement;
        // Units 0 and 1 get design 1, 2 and 3 get design 2, 4 and 5 get 17, 6 and 7 get 19, and
        // unit 8 starts over. Each pair has one unit of each faction. The pattern repeats every 8
        // units and a row holds 32, so each column has a single design and faction.
        placement.assetId = designs[(i / 2) % 4];
        placement.faction = 1 + (i & 1);
        placement.x = BenchPack_X(i);
        placement.y = BenchPack_Y(i);
        // The mask wraps the angle to 16 bits; unit 15 is the first to wrap, from 0x1110C to
        // 0x110C.
        placement.angle = (i * 0x1234) & 0xFFFF;
        level.placements.push_back(placement);
    }
    // Lit as the sample levels are: without a light every view of the pack
    // shades its ground and models black.
    LevelFixture_SampleLight(&level);
    return level;
}

FieldFileSpec BenchPack_Field() {
    FieldFileSpec field;
    field.width = kPackFieldSide;
    field.height = kPackFieldSide;
    // Heights run from 0 to 399, rising 37 a row and 11 a column until they wrap; row 70, column
    // 50 gives 3140 % 400 = 340.
    field.ground = [](const FieldCellPlace& p) { return static_cast<int32_t>((p.row * 37 + p.column * 11) % 400); };
    return field;
}

// ArmyPool must already be allocated. Slots without a node hold no unit to arm and are passed
// over.
void BenchPack_ArmEveryUnit() {
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        Army& army = ArmyPool[slot];
        if (army.node == 0) continue;
        army.partMaxima[2] = 30000;
        army.classDamage[0] = army.classDamage[1] = 40;
    }
}

// --- a data folder of model and shot assets ---

BenchModelFolder::BenchModelFolder(const char* tag) {
    FixedMath_BuildSineTable();
    FileSystem_InstallSlots();
    if (!root_.Enter(tag)) abort();
    std::filesystem::create_directories(dir() + "/meshes");
    std::filesystem::create_directories(dir() + "/sprites");
}

void BenchModelFolder::PrepareAssets(const Bytes& models) {
    Bytes_WriteFile(dir() + "/sprites/shot.spr", SpriteFile_Write({.id = 11}));
    // The tables take the buffers over and free them when released.
    Bytes shots = ShotFile_Write({.shots = {{.id = 1}}});
    // Taken straight from ArenaHooks, not through a BenchBlocks, which would free the buffer a
    // second time after the table has released it.
    void* shotBuffer = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(shots.size()), &shotBuffer) != 0) abort();
    memcpy(shotBuffer, shots.data(), shots.size());
    if (ShotAsset_PrepareRecords(shotBuffer, static_cast<uint32_t>(shots.size())) != 0) abort();
    void* modelBuffer = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(models.size()), &modelBuffer) != 0) abort();
    memcpy(modelBuffer, models.data(), models.size());
    uint32_t error = 0;
    // This call returns true on success, whereas the shot records and the runtime pool return 0.
    if (!ModelAsset_PrepareRecords(modelBuffer, static_cast<uint32_t>(models.size()), &error)) abort();
    if (ModelRuntimePool_Allocate() != 0) abort();
}

// The runtime pool is freed before the model assets it was allocated after; root_ removes the
// folder once this body is done.
BenchModelFolder::~BenchModelFolder() {
    ModelRuntimePool_Free();
    ModelAsset_ReleaseAll();
    ShotAsset_ReleaseAll();
    SpriteAsset_ClearList();
}

// --- per-step times ---

BenchPercentiles BenchTimes_Percentiles(std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    // With an even count the median is the upper of the two middle times. Up to 100 samples the
    // 99th percentile is simply the largest: 100 samples read index 99, 200 read index 198.
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)]};
}

// A 12.5 ms median reports 25 percent of the step. Different prefixes let one benchmark report
// several steps without overwriting counters.
void BenchTimes_ReportStep(benchmark::State& state, const BenchPercentiles& ms, const std::string& prefix) {
    state.counters[prefix + "median_ms"] = ms.median;
    state.counters[prefix + "p99_ms"] = ms.p99;
    state.counters[prefix + "median_budget_pct"] = ms.median / 50.0 * 100.0;
    state.counters[prefix + "p99_budget_pct"] = ms.p99 / 50.0 * 100.0;
}

void BenchTimes_ReportFrame(benchmark::State& state, const BenchPercentiles& ms) {
    state.counters["median_ms"] = ms.median;
    state.counters["p99_ms"] = ms.p99;
    state.counters["median_frame_pct"] = 100 * ms.median / 16.7;
    state.counters["p99_frame_pct"] = 100 * ms.p99 / 16.7;
}

void BenchPack_AimView(WorldContext* world, SceneViewNode* view) {
    view->lockWord = view->stepHook = view->modelPassHook = 0;
    view->focalLength = 2048;
    view->projectionShift = 2;
    // Halfway between the first and last unit, which is 10,850 beyond unit 0 on each axis.
    const int32_t x = (BenchPack_X(0) + BenchPack_X(kPackPerSide * kPackPerSide - 1)) / 2;
    const int32_t y = (BenchPack_Y(0) + BenchPack_Y(kPackPerSide * kPackPerSide - 1)) / 2;
    Camera_SetOrbit(-0x1800, 0xC000, 0x20000, 200, y, x, view);
    auto* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    // The remainder keeps the faction index below 8. The world must already have its field grid,
    // which both calls work on.
    FieldVisibility_RevealAll(world->viewFaction % 8, grid);
    FieldVisibility_ResetDisplay(world->viewFaction % 8, grid);
    Sim_FadeInUnits(world);
}
