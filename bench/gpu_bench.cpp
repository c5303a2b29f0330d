// The GPU renderer's software-frame present and its capture, to set beside
// BM_SoftwarePresent (SDL_Renderer) of the same frame in one run:
//   SDL_VIDEO_DRIVER=x11 xvfb-run -a qorvane_bench --benchmark_filter='Present|Capture'
// BM_GpuUploadSoftwareFrame: one Display_Present through the Vulkan device
// (mode word 0: the frame uploaded and blitted into the swapchain), vsync and
// the frame limit off, no cursor. BM_GpuCaptureFrame: the whole frame target
// read back (mode word set to 1 for it); BM_CaptureMemcpy: the same bytes
// copied in memory, the ceiling. Without a Vulkan device the runs fail.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "core/service_slots.h"
#include "gpu/renderer.h"
#include "platform/display.h"
#include "platform/display_internal.h"
#include "platform/gpu_slots.h"
#include "platform/present.h"

namespace {

bool installGpuSlots() {
    GpuRenderer_InstallSlots();
    return true;
}

// A Vulkan window of width x height through the display layer (the GPU
// renderer's slots installed before the window's renderer choice).
struct GpuBenchWindow {
    bool installed = installGpuSlots();
    BenchWindow window;
    bool ok;
    GpuBenchWindow(uint32_t width, uint32_t height) : window(width, height), ok(window.ok && GpuRenderer_IsActive()) {}
    ~GpuBenchWindow() { GpuRenderer.mode = 0; }
};

void fillFrame(uint32_t width, uint32_t height) {
    auto* pixels = reinterpret_cast<uint32_t*>(FrameBuffer.bytes);
    for (uint32_t i = 0; i < width * height; ++i) pixels[i] = i * 2654435761u;
}

// Runs `body(run, width, height)` on a Vulkan window of the state's size.
template <typename Body>
void onVulkanWindow(benchmark::State& state, Body body) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    BenchRun run(state);
    if (!run.ok()) return;
    {
        GpuBenchWindow gpu(width, height);
        if (gpu.ok) {
            body(run, width, height);
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 4);
        } else {
            run.Fail("no Vulkan window or display mode");
        }
    }
    GpuRendererSlots = {};
}

void BM_GpuUploadSoftwareFrame(benchmark::State& state) {
    onVulkanWindow(state, [&](BenchRun& run, uint32_t width, uint32_t height) {
        // The start draws the frame on the device (mode word 1); this measures the software frame's way.
        GpuRenderer.mode = 0;
        fillFrame(width, height);
        auto* pixels = reinterpret_cast<uint32_t*>(FrameBuffer.bytes);
        uint32_t failuresBefore = GpuRenderer.failures;
        for (auto _ : state) {
            Display_Present(&ScreenSurface);
            pixels[0] += 1;
        }
        SDL_WaitForGPUIdle(GpuRenderer.device);
        state.SetLabel(SDL_GetGPUDeviceDriver(GpuRenderer.device));
        if (GpuRenderer.failures != failuresBefore) run.Fail("a frame failed");
    });
}
BENCHMARK(BM_GpuUploadSoftwareFrame)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

void BM_GpuCaptureFrame(benchmark::State& state) {
    onVulkanWindow(state, [&](BenchRun& run, uint32_t width, uint32_t height) {
        GpuRenderer.mode = 1;
        std::vector<uint32_t> out(static_cast<size_t>(width) * height);
        if (!GpuRenderer_Frame(nullptr)) run.Fail("no frame target");
        for (auto _ : state) {
            if (!GpuRenderer_CaptureFrame(0, 0, width, height, out.data())) run.Fail("capture failed");
        }
    });
}
BENCHMARK(BM_GpuCaptureFrame)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

void BM_CaptureMemcpy(benchmark::State& state) {
    const auto bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 4;
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CaptureMemcpy)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace
