// One software present: the frame buffer copied into the streaming texture,
// drawn letterboxed and presented to the window, at 640 x 480 and 1920 x 1080.
// Vsync and the frame limit are off, no cursor is drawn. The video driver is
// offscreen unless SDL_VIDEO_DRIVER names another (x11 under Xvfb, say).
// Each run loads the settings, opens the window and takes it all down again,
// and checks that every present reached the window.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_run.h"
#include "core/arena.h"
#include "core/diagnostics.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "platform/display.h"
#include "platform/display_internal.h"
#include "platform/present.h"
#include "platform/window.h"

namespace {

// The settings block and the window for one run, shut down as the program does.
struct PresentRig {
    bool windowStarted = false;
    ~PresentRig() {
        if (windowStarted) {
            Display_Shutdown();
            SdlWindow_Quit();
        }
        Display_ResetForTests();
        if (Settings_Block() != nullptr) ArenaHooks.Free(Settings_Block());
        Settings_Release();
    }
};

void BM_SoftwarePresent(benchmark::State& state) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    BenchRun run(state);
    if (!run.ok()) return;
    PresentRig rig;
    Settings_Load();
    Settings_SetU32(2, kDisplaySettingWindowMode);
    Settings_SetU32(1, kDisplaySettingVsync);  // 1: off
    Settings_SetU32(0, kDisplaySettingFrameLimit);
    Display_ResetForTests();
    rig.windowStarted = SdlWindow_Start("present bench");
    if (!rig.windowStarted || Renderers_Select() != 0) {
        run.Fail("no window");
        return;
    }
    uint32_t error = 0;
    if (GraphicsDriverSlots.SetMode(0, 32, height, width, &error) == 0) {
        run.Fail("no display mode");
        return;
    }
    PresentGuard = 0;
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
