// Two frontend pages and the in-game page drawn and presented at 1024 x 768,
// on the GPU renderer's Vulkan device beside the software renderer in one
// run:
//   SDL_VIDEO_DRIVER=x11 xvfb-run -a -s "-screen 0 1280x1024x24" qorvane_bench --benchmark_filter=PageFrame
// page 0: the faction setup page with seven factions and eight network
// players (a static page); page 1: the scenario selection on the sample
// catalog. Each iteration is one UI frame with every page redrawn and the
// frame presented (on the GPU: the draw list batched, uploaded, drawn and
// presented; the software frontend pages' present has its own benchmark).
// BM_InGamePageFrame: the in-game page over the packed level's 1,024
// box-meshed units (the game view looking at the pack, the side panel with
// its minimap), drawn and presented on both renderers; the run fails when
// the captured frame's game view shows no scene. Median and p99 in ms,
// frames a second from the median, and on the GPU the frame's 2D batches
// and quads. QORVANE_BENCH_FRAMES=<folder> keeps the captured frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "bench/frontend_rig.h"
#include "bench/ingame_page_rig.h"
#include "core/arena.h"
#include "data/text_resource.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "frontend/scene_view.h"
#include "gpu/renderer.h"
#include "ingame/ingame_page.h"
#include "ingame/minimap.h"
#include "ingame/panel_graphics.h"
#include "net/commands.h"
#include "net/net.h"
#include "platform/present.h"
#include "render/driver.h"
#include "render/raster.h"
#include "session/session.h"
#include "session/session_state.h"
#include "tests/fixtures/level_file.h"
#include "ui/frame.h"
#include "ui/page.h"

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;

// The frame's times, frames a second from the median, and on the GPU the
// last frame's 2D batches and quads.
void ReportPageFrame(benchmark::State& state, std::vector<double>& ms, bool vulkan) {
    const BenchPercentiles p = BenchTimes_Percentiles(ms);
    BenchTimes_ReportFrame(state, p);
    state.counters["fps"] = p.median > 0 ? 1000.0 / p.median : 0;
    if (vulkan) {
        state.counters["batches"] = static_cast<double>(GpuFrame.batches.size());
        state.counters["quads"] = static_cast<double>(GpuFrame.vertices.size() / 6);
    }
}

// Args: renderer (0 software, 1 Vulkan), page (0 faction setup, 1 scenario selection).
void BM_PageFrame(benchmark::State& state) {
    const bool vulkan = state.range(0) == 1;
    const int64_t page = state.range(1);
    BenchRun run(state, BenchRun::kProgramArena);
    if (!run.ok()) return;
    {
        FrontendBenchRig rig(kWidth, kHeight, run, vulkan);
        if (!rig.ready) return;
        FramePacing_SetVsync(false);  // the frame's own time, not the display's refresh
        uint32_t error = 0;
        if (!FrontendBench_LoadTexts(true)) {
            run.Fail("the pages' texts");
        } else if (!Frontend_Enter(12, &error)) {
            run.Fail("Frontend_Enter failed: " + std::to_string(error));
        } else {
            if (page == 0) {
                FrontendLevelImage = FrontendBench_FactionSetupLevel();
                FactionSetupPage_Open(FrontendRoot);
            } else {
                ScenarioSelectionPage_Open(FrontendRoot);
            }
            const uint32_t wanted = page == 0 ? 11u : 10u;
            if (UiPageStack_CurrentPage(Frontend_MainStack()) != wanted) run.Fail("the page did not open");
            auto frame = [&] {
                UiRedraw_InvalidateAllPages();
                UiFrame_Run();
            };
            frame();
            frame();
            std::vector<double> ms = BenchTimes_PerIteration(state, frame);
            ReportPageFrame(state, ms, vulkan);
            NetModeFlags = 0;
            NetSessionPlayerCount = 1;
            LobbyPlayers[0] = LobbyPlayerRecord{};
            if (FrontendLevelImage != nullptr) ArenaHooks.Free(FrontendLevelImage);
            FrontendLevelImage = nullptr;
        }
        Frontend_Leave();
    }
}
BENCHMARK(BM_PageFrame)
    ->ArgNames({"vulkan", "page"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// The last frame as the display captures it: the game view's rectangle must
// show the scene (most of its pixels lit, in many colours), else the run
// fails. Counter view_lit_pct: the share of the view's pixels that are not
// black.
void CheckSceneShown(benchmark::State& state, BenchRun& run, uint8_t* root, bool vulkan) {
    std::vector<uint32_t> shown;
    if (!BenchFrame_Capture(kWidth, kHeight, &shown)) {
        run.Fail("the frame could not be captured");
        return;
    }
    BenchFrame_Keep(vulkan ? "ingame_page_vulkan" : "ingame_page_software", shown, kWidth, kHeight);
    const UiNode* view = InGameBench_Node(root, kInGameGameView);
    uint64_t lit = 0, total = 0;
    std::set<uint32_t> colours;
    for (int32_t y = std::max(view->top, 0); y < std::min<int32_t>(view->bottom, kHeight); ++y) {
        for (int32_t x = std::max(view->left, 0); x < std::min<int32_t>(view->right, kWidth); ++x) {
            const uint32_t p = shown[size_t(y) * kWidth + size_t(x)];
            ++total;
            lit += p != 0 ? 1 : 0;
            if (colours.size() < 64) colours.insert(p);
        }
    }
    state.counters["view_lit_pct"] = total != 0 ? 100.0 * double(lit) / double(total) : 0;
    if (total == 0 || lit * 2 < total || colours.size() < 16) {
        run.Fail("the game view shows no scene: " + std::to_string(lit) + " of " + std::to_string(total) +
                 " pixels lit in " + std::to_string(colours.size()) + " colours");
    }
}

// Arg: renderer (0 software, 1 Vulkan).
void BM_InGamePageFrame(benchmark::State& state) {
    const bool vulkan = state.range(0) == 1;
    BenchRun run(state, BenchRun::kProgramArena);
    if (!run.ok()) return;
    FrontendBenchRig rig(kWidth, kHeight, run, vulkan);
    if (!rig.ready) return;
    FramePacing_SetVsync(false);
    // The software scenes' depth buffer, as the display's start takes it.
    std::optional<BenchDepthBuffer> depth;
    if (!vulkan && !depth.emplace().ok) {
        run.Fail("no depth buffer");
        return;
    }
    {
        InGameBenchSession session;
        // Opening the page empties the view's object list, which a game fills
        // only after the page is open: the session's units are kept in it.
        const uint32_t objects = session.ok ? Session_World()->objects : 0;
        if (uint8_t* root = InGameBench_OpenPage(session, run, kWidth, kHeight); root != nullptr) {
            reinterpret_cast<SceneViewNode*>(root + kInGameGameView)->objects = objects;
            auto* v = reinterpret_cast<SceneViewNode*>(InGameBench_AimGameView(root));
            Minimap_BuildHeightImage(root);
            Minimap_Compose(root);
            auto frame = [&] {
                UiNode_CallDraw(kHeight, kWidth, 0, 0, InGameBench_Node(root, 0));
                Display_Present(&ScreenSurface);
            };
            frame();
            frame();
            std::vector<double> ms = BenchTimes_PerIteration(state, frame);
            ReportPageFrame(state, ms, vulkan);
            state.counters["packets"] = v->packetsDrawn;
            CheckSceneShown(state, run, root, vulkan);
        }
        MinimapImage_Free();
    }
    InGamePanels_Release();
}
BENCHMARK(BM_InGamePageFrame)->ArgName("vulkan")->Arg(0)->Arg(1)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
