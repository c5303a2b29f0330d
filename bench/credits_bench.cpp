// The credits: one Credits_Tick on a 640 x 360 and on a 1,920 x 1,080 mask,
// stepping once through every phase (1,500 ticks),
// beside its ceiling, a memset of the same bytes (what one pass over the
// mask costs at memory speed); and one credits frame drawn by the cross-fade
// kind's primitive (DrawGreyScaleScaled: the blend of two pictures under the
// mask and its scaled grey picture) onto a 640 x 480 and a 1,920 x 1,080
// screen. Each iteration times one of each; median and p99 in milliseconds,
// as a share of a 60 Hz frame (16.7 ms), and the tick's ratio to memset.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/bench_support.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "frontend/credits.h"
#include "tests/fixtures/credits_files.h"

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, const char* name, std::vector<double>& times) {
    const BenchPercentiles p = BenchTimes_Percentiles(times);
    const std::string prefix(name);
    state.counters[prefix + "_median_ms"] = p.median;
    state.counters[prefix + "_p99_ms"] = p.p99;
    state.counters[prefix + "_median_frame_pct"] = 100 * p.median / 16.7;
    state.counters[prefix + "_p99_frame_pct"] = 100 * p.p99 / 16.7;
}

void BM_CreditsTick(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    const auto width = static_cast<uint32_t>(state.range(0)), height = static_cast<uint32_t>(state.range(1));
    const uint32_t screenHeight = width == 640 ? 480 : height;
    BenchScreen screen(width, screenHeight);
    BenchBlocks blocks;
    FileSystem_InstallSlots();
    GraphicsAssets_InstallDefaultSlots();
    TempDataRoot root;
    if (!root.Enter("credits-bench")) {
        run.Fail("no data folder");
        return;
    }
    std::filesystem::create_directories(root.path() + "/gfx/panel");
    // Two pictures: the tick reads only the sizes, the frame blends two.
    Bytes_WriteFile(root.path() + "/gfx/panel/credits.gfx", CreditsFixture_File(2, static_cast<int32_t>(width),
                                                                                 static_cast<int32_t>(height)));
    uint32_t error = 0;
    void* asset = GraphicsAssetSlots.LoadTextureSource(u"gfx\\panel\\credits.gfx", &error);
    if (asset == nullptr) {
        run.Fail("credits.gfx did not load");
        return;
    }
    const size_t size = size_t{width} * height;
    auto* node = blocks.Cleared<CreditsNode>();
    auto* mask = static_cast<uint8_t*>(blocks.TakeCleared(size));
    auto* work = static_cast<uint8_t*>(blocks.TakeCleared(size));
    auto* ceilingBytes = static_cast<uint8_t*>(blocks.TakeCleared(size));
    node->view.asset = Ptr32_FromPointer(asset);
    node->view.mask = Ptr32_FromPointer(mask);
    node->view.workBuffer = Ptr32_FromPointer(work);
    UiNode* view = &node->view.node;

    std::vector<double> tickMs, memsetMs, frameMs;
    uint64_t touched = 0;
    for (auto _ : state) {
        if (node->ticks == 1500) {
            node->ticks = 0;
            node->view.imageA = node->view.imageB = 0;
        }
        auto start = std::chrono::steady_clock::now();
        Credits_Tick(view);
        tickMs.push_back(msSince(start));
        start = std::chrono::steady_clock::now();
        std::memset(ceilingBytes, static_cast<int>(node->ticks & 0xFF), size);
        benchmark::ClobberMemory();
        memsetMs.push_back(msSince(start));
        start = std::chrono::steady_clock::now();
        Draw2dSlots.DrawGreyScaleScaled(static_cast<int32_t>(screenHeight), static_cast<int32_t>(width), 0, 0, work,
                                        mask, 1, 0, asset, &ScreenSurface);
        frameMs.push_back(msSince(start));
        touched += mask[size / 2] + ceilingBytes[size - 1] + screen.pixels()[0];
    }
    benchmark::DoNotOptimize(touched);
    GraphicsTextureSource_Release(asset);

    const BenchPercentiles tick = BenchTimes_Percentiles(tickMs);
    const BenchPercentiles ceiling = BenchTimes_Percentiles(memsetMs);
    report(state, "tick", tickMs);
    report(state, "memset", memsetMs);
    report(state, "frame", frameMs);
    state.counters["tick_over_memset"] = tick.median / ceiling.median;
}
BENCHMARK(BM_CreditsTick)->Args({640, 360})->Args({1920, 1080})->Iterations(1500)->Unit(benchmark::kMillisecond);

}  // namespace
