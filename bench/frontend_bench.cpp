// One frame of the main menu: the frontend entered on the sample menu data
// (loose files in a temporary folder), and each iteration one UI frame as the
// menu loop runs it (every page invalidated, UiFrame_Run: pump, rings, ticks,
// the scene view, the title line and the pages drawn), at 640 x 480 and
// 1920 x 1080 in software, beside an empty frame (the screen filled black and
// the same UI frame with no page open). The present is left out (it has its own benchmark). Each frame
// is timed: median and p99 in microseconds and as a share of a 60 Hz frame.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "core/files.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "data/rom_asset.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "platform/display.h"
#include "platform/display_internal.h"
#include "platform/input.h"
#include "platform/present.h"
#include "platform/window.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/packets.h"
#include "render/standins.h"
#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/temp_data_root.h"
#include "ui/frame.h"
#include "ui/neighbours.h"
#include "ui/page.h"

namespace {

constexpr double kFrameMicros = 1e6 / 60.0;

// The program's display, UI and frontend for one run, taken down again as
// the program's shutdown does: the frontend left, the UI, the display and
// SDL shut down, and every table the start-up took from the arena forgotten
// as the arena goes (the run's arena is the program's: blocks the engine
// keeps for the program's life go with it).
struct MenuRig {
    TempDataRoot root;
    bool ready = false;
    bool windowStarted = false;

    MenuRig(uint32_t width, uint32_t height, BenchRun& run) {
        setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
        FileSystem_InstallSlots();
        if (!root.Enter("menu-bench")) {
            run.Fail("no temporary folder");
            return;
        }
        std::string error;
        GameDirectoryOptions options;
        options.packed = false;
        if (!GameDirectory_Create(root.path(), &error, options)) {
            run.Fail(error);
            return;
        }
        Settings_Load();
        Settings_SetU32(2, kDisplaySettingWindowMode);
        Settings_SetU32(0, kDisplaySettingVsync);
        Settings_SetU32(0, kDisplaySettingFrameLimit);
        Display_ResetForTests();
        // The renderer tables and slots as start-up fills them.
        SoftwareRenderer_InitBlendTables();
        SoftwareRenderer_InitAffineWeightTables();
        StartupHooks.GraphicsDriver_SetScreenSurface = GraphicsDriver_SetScreenSurface;
        if (GraphicsDriver_AllocateTables() != 0) {
            run.Fail("no driver tables");
            return;
        }
        Render_InstallDefaultSlots();
        GraphicsAssets_InstallDefaultSlots();
        windowStarted = SdlWindow_Start("menu bench");
        if (!windowStarted || Renderers_Select() != 0) {
            run.Fail("no window");
            return;
        }
        GraphicsAssets_InstallRendererChoiceSlots();
        uint32_t modeError = 0;
        if (GraphicsDriverSlots.SetMode == nullptr || GraphicsDriverSlots.SetMode(0, 32, height, width, &modeError) == 0) {
            run.Fail("no display mode");
            return;
        }
        if (RenderPacketPool_Init(40960) != 0) {
            run.Fail("no packet pool");
            return;
        }
        PresentHook = nullptr;  // the present has its own benchmark
        WindowHook_PumpEvents = nullptr;
        TimerHook_Add = nullptr;
        TimerHook_Remove = nullptr;
        UiNeighbourSlots.MainMenu_TrackPointer = MainMenu_TrackPointer;
        UiNeighbourSlots.MainMenu_TitleLinkClick = MainMenu_TitleLinkClick;
        UiNeighbourSlots.MainMenu_DrawTitle = MainMenu_DrawTitle;
        // No message box: nothing in a frame reports, and its block would
        // stay linked from the box's own static after the arena went.
        Ui_Init();
        static char16_t caption[] = u"zovu-qorvane.org";
        TextResource_Register(0x7F0031, caption);
        if (RomAssetTable_Allocate() != 0) {
            run.Fail("no ROM table");
            return;
        }
        MouseState.x = static_cast<int32_t>(width / 2);
        MouseState.y = static_cast<int32_t>(height / 2);
        ready = true;
    }

    ~MenuRig() {
        Frontend_Leave();
        Ui_Shutdown();
        UiTopPage = kUiNone;
        if (windowStarted) {
            Display_Shutdown();
            SdlWindow_Quit();
        }
        Display_ResetForTests();
        TextResource_ResetForTests();
        Settings_Release();
        // Start-up tables that live as long as the program.
        RenderPacketPool = nullptr;
        RomAssetTable = nullptr;
        TrackedTextureTable = nullptr;
        RendererNameTable = nullptr;
        DisplayModeList = nullptr;
    }
};

void report(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    double median = micros[micros.size() / 2];
    double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    state.counters["median_of_60Hz"] = median / kFrameMicros;
    state.counters["p99_of_60Hz"] = p99 / kFrameMicros;
}

// Arg 2: 1 the main menu, 0 the empty frame.
void BM_MainMenuFrame(benchmark::State& state) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    const bool menu = state.range(2) != 0;
    BenchRun run(state, BenchRun::kProgramArena);
    if (!run.ok()) return;
    MenuRig rig(width, height, run);
    if (!rig.ready) return;
    if (menu) {
        uint32_t error = 0;
        if (!Frontend_Enter(1, &error)) {
            run.Fail("Frontend_Enter failed: " + std::to_string(error));
            return;
        }
    }
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!menu && Draw2dSlots.FillRect != nullptr) {
            auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
            Draw2dSlots.FillRect(h, w, 0, 0, h, w, 0, 0, 0xFF000000u, &ScreenSurface);
        }
        UiRedraw_InvalidateAllPages();
        UiFrame_Run();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // What the frame drew: the pixels that are not black (the title line).
    const auto* pixels = reinterpret_cast<const uint32_t*>(FrameBuffer.bytes);
    size_t lit = 0;
    for (size_t i = 0; pixels != nullptr && i < size_t{width} * height; ++i) lit += (pixels[i] & 0xFFFFFF) != 0;
    state.counters["lit_pixels"] = static_cast<double>(lit);
    report(state, micros);
    // The menu draws its title line; the empty frame draws nothing.
    if (menu ? lit == 0 : lit != 0) run.Fail(menu ? "the menu drew nothing" : "the empty frame drew something");
}
BENCHMARK(BM_MainMenuFrame)
    ->ArgNames({"w", "h", "menu"})
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
