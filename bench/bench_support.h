// Set-up shared by the benchmark programs: each run's own scope (BenchRun,
// bench/bench_run.h), arena blocks given back together and a world with a
// full object pool, the software screen, a game session started on a level
// written into a fresh data folder (and the packed ground-unit level that
// two of them run), a data folder of model and shot assets, and the median
// and 99th percentile of per-step times. Nothing here runs inside a timed
// region. Everything set up here is torn down by its destructor, so that a
// run ends with the arena as it began.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "core/service_slots.h"
#include "tests/fixtures/data_file.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/temp_data_root.h"
#include "world/world_object.h"

struct LevelImage;
struct FieldGridHeader;

// --- arena blocks and a world ---

// Arena blocks taken for one run and given back together, newest first, when
// the holder goes. Take ends the program when there is no room (a run's
// blocks fit the 96 MiB arena by design).
class BenchBlocks {
public:
    BenchBlocks() = default;
    ~BenchBlocks();
    BenchBlocks(const BenchBlocks&) = delete;
    BenchBlocks& operator=(const BenchBlocks&) = delete;
    // A block through MemoryArena_Alloc, its bytes as the arena left them.
    void* Take(size_t bytes);
    // A zeroed block through ArenaHooks.
    void* TakeCleared(size_t bytes);
    template <typename T>
    T* Cleared(size_t count = 1) {
        return static_cast<T*>(TakeCleared(count * sizeof(T)));
    }

private:
    std::vector<void*> blocks_;
};

// A world context and a full object pool (kWorldObjectPoolCount objects),
// both in cleared blocks, the pool handed to the world.
struct BenchWorld {
    BenchBlocks blocks;
    WorldContext* world;
    WorldObject* pool;
    BenchWorld();
};

// --- the software screen ---

// The software renderer ready to draw into a `width` x `height` screen of
// 32-bit pixels: the blend tables, a colour ramp, the default graphics slots
// and draw mode 0. The screen's surface header and pixels are one arena
// block; the surface becomes ScreenSurface. Its pixels are not cleared. The
// blocks go with the screen (the run puts the slots and ScreenSurface back).
struct BenchScreen {
    BenchBlocks blocks;
    RasterSurface* surface;
    BenchScreen(uint32_t width, uint32_t height);
    uint32_t* pixels() const { return reinterpret_cast<uint32_t*>(surface + 1); }
};

// The 3D side of a software screen: the sine and light falloff tables, the
// render packet pool and a cleared depth buffer of width x height entries in
// `blocks` (epoch 0). False when the pool cannot be had.
// BenchScreen_Free3d empties the light table and frees the pool.
bool BenchScreen_Init3d(BenchBlocks& blocks, uint32_t width, uint32_t height);
void BenchScreen_Free3d();

// The offscreen SDL window of one run, presented in software: the settings
// loaded with vsync and the frame limit off, the window opened and a display
// mode of `width` x `height` set, so that ScreenSurface is the frame buffer
// Display_Present shows. `ok` is false when any step failed. On destruction
// the display and the window are shut down and the settings released.
class BenchWindow {
public:
    BenchWindow(uint32_t width, uint32_t height);
    ~BenchWindow();
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    bool ok = false;

private:
    bool windowStarted_ = false;
};

// The presented frame as the display captures it: the frame buffer on the
// software renderer, the frame target read back on the GPU (whose drawing
// never reaches the frame buffer). Width x height pixels 0xRRGGBB into
// `pixels`; false when it could not be captured.
bool BenchFrame_Capture(uint32_t width, uint32_t height, std::vector<uint32_t>* pixels);
// With QORVANE_BENCH_FRAMES set to a folder, writes the pixels there as
// <name>.ppm to be looked at; nothing otherwise.
void BenchFrame_Keep(const std::string& name, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height);

// The software scenes' depth buffer, taken as the display's start takes it
// and freed (its link reset) on destruction; `ok` is false when it could
// not be taken.
class BenchDepthBuffer {
public:
    BenchDepthBuffer();
    ~BenchDepthBuffer();
    BenchDepthBuffer(const BenchDepthBuffer&) = delete;
    BenchDepthBuffer& operator=(const BenchDepthBuffer&) = delete;

    bool ok = false;
};

// --- a session on a written level ---

// A game session on a level written into a fresh data folder
// "/tmp/qorvane-<tag>-XXXXXX" (in the run's arena): installs the file slots,
// makes the folder and points the data root at it, lets `write` write the
// game's files into it, then starts the level as the benchmarks run it
// (Sim_StartBenchLevel). `ok` is false when any step failed. On destruction
// the session ends, the statistics history it leaves for a results page, the
// level image and field grid are freed, the primary generator is put back
// and the data folder removed.
class BenchSession {
public:
    // `improvedPathing` and `playMask` as Sim_StartBenchLevel takes them.
    BenchSession(const char* tag, const std::function<bool(const std::string& dir)>& write,
                 bool improvedPathing = false, uint32_t playMask = 0b111);
    ~BenchSession();
    BenchSession(const BenchSession&) = delete;
    BenchSession& operator=(const BenchSession&) = delete;

    bool ok = false;

private:
    TempDataRoot root_;
    LevelImage* image_ = nullptr;
    FieldGridHeader* grid_ = nullptr;
};

// The packed ground-unit level: 1,024 units (32 x 32, 700 apart, from cell
// row 70, column 50) of designs 1, 2, 17 and 19 in turn by pairs, factions 1
// and 2 alternating, on a 139 x 139 field of gentle ground.
constexpr uint32_t kPackFieldSide = 139;
constexpr uint32_t kPackPerSide = 32;
constexpr int32_t kPackSpacing = 700;
// Where unit `i` of the pack stands.
int32_t BenchPack_X(uint32_t i);
int32_t BenchPack_Y(uint32_t i);
// The level (two active factions, level number 1, the sample levels' light)
// with the pack's placements.
LevelFileSpec BenchPack_Level();
// The field the pack stands on.
FieldFileSpec BenchPack_Field();
// Every army of the pool armed with the same reach (30,000) and hurting both
// kinds of unit (40).
void BenchPack_ArmEveryUnit();
// Points the game view (the session's world record) at the middle of the
// pack from its largest distance with no hooks of its own, every cell
// revealed to the viewing faction and every unit faded in.
struct SceneViewNode;
struct WorldContext;
void BenchPack_AimView(WorldContext* world, SceneViewNode* view);

// --- a data folder of model and shot assets ---

// A data folder for the model benchmarks (in the run's arena): builds the
// sine table and installs the file slots, makes
// "/tmp/qorvane-<tag>-XXXXXX" with meshes/ and sprites/ folders and points
// the data root at it (ends the program when it cannot). The caller writes
// its meshes into dir(), then PrepareAssets writes the shot sprite (id 11),
// prepares one shot record (id 1) and the caller's model file in arena
// buffers, and allocates the model-runtime pool (ends the program on any
// failure). On destruction the pool and the assets (with the buffers the
// tables took over) are released, the data root put back and the folder
// removed.
class BenchModelFolder {
public:
    explicit BenchModelFolder(const char* tag);
    ~BenchModelFolder();
    BenchModelFolder(const BenchModelFolder&) = delete;
    BenchModelFolder& operator=(const BenchModelFolder&) = delete;

    const std::string& dir() const { return root_.path(); }
    void PrepareAssets(const Bytes& models);

private:
    TempDataRoot root_;
};

// --- per-step times ---

struct BenchPercentiles {
    double median, p99;
};
// Sorts `times` (not empty) and returns their median and 99th percentile.
BenchPercentiles BenchTimes_Percentiles(std::vector<double>& times);
// The counters of a step timed in milliseconds against the 50 ms step:
// "<prefix>median_ms", "<prefix>p99_ms", "<prefix>median_budget_pct" and
// "<prefix>p99_budget_pct".
void BenchTimes_ReportStep(benchmark::State& state, const BenchPercentiles& ms, const std::string& prefix = "");
// The counters of a frame timed in milliseconds against one 60 Hz frame
// (16.7 ms): "median_ms", "p99_ms", "median_frame_pct" and "p99_frame_pct".
void BenchTimes_ReportFrame(benchmark::State& state, const BenchPercentiles& ms);
// Runs `frame` once per iteration of the benchmark loop; the times in ms.
template <typename Frame>
std::vector<double> BenchTimes_PerIteration(benchmark::State& state, Frame&& frame) {
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return ms;
}
