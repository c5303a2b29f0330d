// The in-game page at 1920 x 1080 in software with the windows over the
// game view: arg 0 none open, arg 1 every window open, the eight pages of
// the window stack (chat, upgrade, options, quit, save, graphics, sound,
// objectives) drawn over the page in the same frame, each laid out as
// opening it lays it out. The page is the packed level's 1,024 box-meshed
// units with the side panel and its minimap; each iteration draws the page
// (and the windows) and presents the frame. Median and 99th percentile in ms
// and as a share of one 60 Hz frame (16.7 ms).
// Run on one core (taskset -c 7).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "bench/frontend_rig.h"
#include "bench/ingame_page_rig.h"
#include "frontend/scene_view.h"
#include "ingame/ingame_page.h"
#include "ingame/minimap.h"
#include "ingame/panel_graphics.h"
#include "platform/present.h"
#include "session/session_state.h"
#include "ui/frame.h"
#include "ui/page.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr uint32_t kWindowPages = 8;  // pages 1..8 of the window stack

void BM_InGameWindowsFrame(benchmark::State& state) {
    const bool every = state.range(0) == 1;
    BenchRun run(state, BenchRun::kProgramArena);
    if (!run.ok()) return;
    FrontendBenchRig rig(kWidth, kHeight, run);
    if (!rig.ready) return;
    FramePacing_SetVsync(false);
    BenchDepthBuffer depth;
    if (!depth.ok) {
        run.Fail("no depth buffer");
        return;
    }
    if (!FrontendBench_LoadTexts(false)) {
        run.Fail("the pages' texts");
        return;
    }
    {
        InGameBenchSession session;
        if (uint8_t* root = InGameBench_OpenPage(session, run, kWidth, kHeight); root != nullptr) {
            InGameBench_AimGameView(root);
            Minimap_BuildHeightImage(root);
            Minimap_Compose(root);
            // Each window laid out as showing it does; the stack ends on no window.
            UiNode* stack = InGameBench_Node(root, kInGameWindowStack);
            const uint32_t* heads = UiPageStack_Heads(stack);
            for (uint32_t p = 1; p <= kWindowPages; ++p) {
                stack->firstChild = heads[p];
                UiNode_CallLayout(stack);
            }
            stack->firstChild = heads[0];
            auto frame = [&] {
                UiNode_CallDraw(kHeight, kWidth, 0, 0, InGameBench_Node(root, 0));
                if (every) {
                    for (uint32_t p = 1; p <= kWindowPages; ++p) {
                        if (UiNode* window = UiNode_At(heads[p]); window != nullptr) {
                            UiNode_CallDraw(kHeight, kWidth, 0, 0, window);
                        }
                    }
                }
                Display_Present(&ScreenSurface);
            };
            frame();
            frame();
            std::vector<double> ms = BenchTimes_PerIteration(state, frame);
            BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
        }
        MinimapImage_Free();
    }
    InGamePanels_Release();
}
BENCHMARK(BM_InGameWindowsFrame)->ArgName("windows")->Arg(0)->Arg(1)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
