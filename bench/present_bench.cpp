// One software present: the frame buffer copied into the streaming texture,
// drawn letterboxed and presented to the window, at 640 x 480 and 1920 x 1080.
// Vsync and the frame limit are off, no cursor is drawn. The video driver is
// offscreen unless SDL_VIDEO_DRIVER names another (x11 under Xvfb, say).
// Each run loads the settings, opens the window and takes it all down again,
// and checks that every present reached the window.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/diagnostics.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "platform/display.h"
#include "platform/display_internal.h"
#include "platform/present.h"
#include "platform/window.h"

namespace {

void BM_SoftwarePresent(benchmark::State& state) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    BenchRun run(state);
    if (!run.ok()) return;
    // The software renderer's present, whatever renderer the machine would
    // choose first (a Vulkan device under an X server).
    setenv("OPEN_QORVANE_GPU", "software", 1);
    BenchWindow window(width, height);
    unsetenv("OPEN_QORVANE_GPU");
    if (!window.ok || SoftwareSdlRenderer == nullptr) {
        run.Fail("no window, display mode or software renderer");
        return;
    }
    auto* pixels = reinterpret_cast<uint32_t*>(FrameBuffer.bytes);
    for (uint32_t i = 0; i < width * height; ++i) pixels[i] = i * 2654435761u;
    const uint32_t presentedBefore = PresentedFrameCount.load();
    for (auto _ : state) {
        Display_Present(&ScreenSurface);
        pixels[0] += 1;  // a changed frame each time
    }
    state.SetLabel(SDL_GetRendererName(SoftwareSdlRenderer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 4);
    if (PresentedFrameCount.load() - presentedBefore != state.iterations()) run.Fail("not every frame was presented");
}
BENCHMARK(BM_SoftwarePresent)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace
