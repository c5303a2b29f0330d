// Two frontend pages drawn and presented at 1024 x 768, on the GPU
// renderer's Vulkan device beside the software renderer in one run:
//   SDL_VIDEO_DRIVER=x11 xvfb-run -a -s "-screen 0 1280x1024x24" qorvane_bench --benchmark_filter=PageFrame
// page 0: the faction setup page with seven factions and eight network
// players (a static page); page 1: the scenario selection on the sample
// catalog. Each iteration is one UI frame with every page redrawn and the
// frame presented (on the GPU: the draw list batched, uploaded, drawn and
// presented). Median and p99 in ms, frames a second from the median, and on
// the GPU the frame's 2D batches and draw calls.
#include <benchmark/benchmark.h>

#include <cstring>

#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "bench/frontend_rig.h"
#include "core/arena.h"
#include "data/text_resource.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "gpu/renderer.h"
#include "net/commands.h"
#include "net/net.h"
#include "platform/present.h"
#include "tests/fixtures/level_file.h"
#include "ui/frame.h"
#include "ui/page.h"

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;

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
            const BenchPercentiles p = BenchTimes_Percentiles(ms);
            BenchTimes_ReportFrame(state, p);
            state.counters["fps"] = p.median > 0 ? 1000.0 / p.median : 0;
            if (vulkan) {
                state.counters["batches"] = static_cast<double>(GpuFrame.batches.size());
                state.counters["quads"] = static_cast<double>(GpuFrame.vertices.size() / 6);
            }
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

}  // namespace
