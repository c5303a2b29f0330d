// The GPU renderer's scene collection beside the software rasteriser, in one
// run, on the same list of 40,959 seeded packets of every kind over 640 x 480:
//   qorvane_bench --benchmark_filter='SceneList'
// BM_GpuCollectSceneList/0 smooth, /1 software-exact: one scene opened and
// the whole list collected into vertices, runs and atlas staging (no device:
// collection never needs one; the texture is hashed once per scene).
// BM_SoftwareSceneList: the same list prepared and drawn by
// SoftwareRenderer_DrawPacketList (the packets copied back outside the timing).
// BM_GpuSceneFrame/exact/opaque: the list (or one of opaque packets only) as
// one scene through the scene slots and a
// whole GpuRenderer_Frame on the Vulkan device, waited for until the device is
// idle, with its share of a 16.7 ms frame; needs a Vulkan window:
//   SDL_VIDEO_DRIVER=x11 xvfb-run -a qorvane_bench --benchmark_filter='SceneList|SceneFrame'
// Without a Vulkan device the frame runs fail.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/ptr32.h"
#include "gpu/atlas.h"
#include "gpu/scene.h"
#include "render/draw2d.h"
#include "platform/display.h"
#include "render/driver.h"
#include "render/raster.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/packet_builder.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

// A screen, depth buffer, colour ramp and a 256 x 256 texture in the run's
// arena, and the seeded list.
struct SceneListSetup {
    BenchBlocks blocks;
    uint32_t* pixels = nullptr;
    uint32_t* depth = nullptr;
    PacketTextureSet texture;
    std::vector<RenderPacket> packets;
    RenderPacketList* list = nullptr;
    bool ok = false;

    // opaqueOnly: flat, shaded and textured opaque packets only, as most of a
    // model scene is (a few runs); otherwise every kind in turn.
    explicit SceneListSetup(bool opaqueOnly = false) {
        SoftwareRenderer_InitBlendTables();
        pixels = static_cast<uint32_t*>(blocks.TakeCleared(size_t{kWidth} * kHeight * 4));
        depth = static_cast<uint32_t*>(blocks.Take(size_t{kWidth} * kHeight * 4));
        ColourRamp = static_cast<uint32_t*>(blocks.TakeCleared(768 * 4));
        std::mt19937 random(11);
        std::vector<uint32_t> texels(256 * 256);
        for (uint32_t& t : texels) t = random() | 0xFF000000u;
        if (!PacketTextureSet_Build(GfxFile_Build({}, {GfxImage_Argb(256, 256, texels)}), &texture)) return;
        const uint32_t mixed[6] = {0, 0x1000, 0x2000, 0x10000, 0x6000, 0x21000};
        const uint32_t opaque[3] = {0x10000, 0, 0};
        packets = opaqueOnly ? Packet_RandomList(random, 40959, opaque, 3, texture.Entry(0))
                             : Packet_RandomList(random, 40959, mixed, 6, texture.Entry(0));
        // Sorted as the scene draw sorts it: opaque packets by texture, then blended ones far to near.
        list = PacketList_Build(packets);
        ok = list != nullptr;
        if (ok) RenderPacketList_Sort(0, list);
    }
    ~SceneListSetup() {
        PacketList_Free(list);
        PacketTextureSet_Free(&texture);
    }
    void Install() const {
        ScreenSurface = {kWidth, kHeight, 4, Ptr32_FromPointer(pixels)};
        ScreenWidth = kWidth;
        ScreenHeight = kHeight;
        ScreenPitch = kWidth * 4;
        DepthBuffer = depth;
        DepthBufferEntries = uint64_t{kWidth} * kHeight;
        DepthPitch = kWidth * 4;
        DepthEpoch = 0xFF000000u;
        memset(depth, 0xFF, size_t{kWidth} * kHeight * 4);
        GraphicsAssetSlots.LockSurface = nullptr;
        GraphicsAssetSlots.UnlockSurface = nullptr;
    }
    void Rewind() const {
        memcpy(Ptr32_ToPointer<RenderPacket>(list->packets), packets.data(), packets.size() * sizeof(RenderPacket));
        RenderPacketList_Sort(0, list);
    }
};

// The list is there (and installed); otherwise the run fails.
bool ready(BenchRun& run, SceneListSetup& setup) {
    if (!setup.ok) {
        run.Fail("no texture set or packet list");
        return false;
    }
    setup.Install();
    return true;
}

void BM_GpuCollectSceneList(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    SceneListSetup setup;
    if (!ready(run, setup)) return;
    const uint32_t savedRaster = GpuRenderer.raster;
    GpuRenderer.raster = static_cast<uint32_t>(state.range(0));
    const int32_t rect[4] = {0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
    size_t vertices = 0, runs = 0;
    // One scene first: the lists reach their size and the texture its atlas place, as after the first frame.
    auto first = std::chrono::steady_clock::now();
    GpuSceneTest_Open(kWidth, kHeight, 1, rect);
    GpuRenderer_CollectScene(kHeight, kWidth, 0, 0, setup.list);
    state.counters["first ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
    for (auto _ : state) {
        GpuSceneTest_Open(kWidth, kHeight, 1, rect);
        GpuRenderer_CollectScene(kHeight, kWidth, 0, 0, setup.list);
        vertices = GpuScene.vertices.size();
        runs = GpuScene.runs.size();
        benchmark::DoNotOptimize(GpuScene.vertices.data());
    }
    state.counters["packets/s"] = benchmark::Counter(static_cast<double>(state.iterations() * setup.packets.size()),
                                                     benchmark::Counter::kIsRate);
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["runs"] = static_cast<double>(runs);
    if (vertices == 0) run.Fail("nothing collected");
    GpuRenderer_ReleaseSceneResources();
    GpuRenderer.raster = savedRaster;
}
BENCHMARK(BM_GpuCollectSceneList)->Arg(0)->Arg(1)->ArgName("exact")->Unit(benchmark::kMillisecond);

void BM_SoftwareSceneList(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    SceneListSetup setup;
    if (!ready(run, setup)) return;
    for (auto _ : state) {
        state.PauseTiming();
        setup.Rewind();
        SoftwareRenderer_AdvanceDepthEpoch();
        state.ResumeTiming();
        SoftwareRenderer_DrawPacketList(kHeight, kWidth, 0, 0, setup.list);
    }
    state.counters["packets/s"] = benchmark::Counter(static_cast<double>(state.iterations() * setup.packets.size()),
                                                     benchmark::Counter::kIsRate);
    uint64_t sum = 0;
    for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) sum += setup.pixels[i];
    if (sum == 0) run.Fail("the list drew nothing");
}
BENCHMARK(BM_SoftwareSceneList)->Unit(benchmark::kMillisecond);

void BM_GpuSceneFrame(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    SceneListSetup setup(state.range(1) != 0);
    if (!setup.ok || !SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        run.Fail("no packet list or no video");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("qorvane scene bench", kWidth, kHeight, SDL_WINDOW_VULKAN);
    if (window == nullptr || !GpuRenderer_IsSupported(0) || !GpuRenderer_Start(0, window, false)) {
        run.Fail("no Vulkan window");
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    setup.Install();
    GpuRenderer.vsync = false;
    GpuRenderer_SetUiScale(1);
    GpuRenderer.mode = 1;
    GpuRenderer.raster = static_cast<uint32_t>(state.range(0));
    GpuRenderer_InstallSceneSlots();
    DrawDispatch_SelectMode(1);
    uint32_t failures = GpuRenderer.failures;
    double milliseconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        GpuRenderer_BeginScene(kHeight, kWidth, 0, 0);
        GpuRenderer_CollectScene(kHeight, kWidth, 0, 0, setup.list);
        GpuRenderer_EndScene();
        DrawCommandList_RecordSceneRect(kHeight, kWidth, 0, 0);
        if (!GpuRenderer_Frame(nullptr)) run.Fail("a frame was not submitted");
        SDL_WaitForGPUIdle(GpuRenderer.device);
        milliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    if (GpuRenderer.failures != failures) run.Fail("a frame failed");
    state.counters["share of 16.7 ms"] = milliseconds / static_cast<double>(state.iterations()) / 16.7;
    state.counters["runs"] = static_cast<double>(GpuScene.stats.runs) / std::max(1u, GpuScene.stats.scenes);
    state.SetLabel(SDL_GetGPUDeviceDriver(GpuRenderer.device));
    GpuRenderer_Stop();
    DrawDispatch_SelectMode(0);
    for (GpuSceneRecord* spare : GpuFrame.spares) delete spare;
    GpuFrame.spares.clear();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_GpuSceneFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"exact", "opaque"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
