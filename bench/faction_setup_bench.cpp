// The faction setup page at 640 x 480 in software on the sample game
// directory, with a level of seven factions (four for players) and eight
// network players with names of 19 units on them. In one run, beside the
// empty frame (the screen filled black and the UI frame with no page):
//   refresh: FactionSetupPage_Refresh alone (the rows, the players' labels,
//            the eight names built into their buffers);
//   open:    FactionSetupPage_Open up to its first drawn frame.
// Each iteration is timed: median and p99 in ms and as a share of a 60 Hz
// frame (16.7 ms). The present is left out (it has its own benchmark).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "bench/frontend_rig.h"
#include "core/arena.h"
#include "core/service_slots.h"
#include "data/text_resource.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "net/commands.h"
#include "net/net.h"
#include "render/draw2d.h"
#include "session/session.h"
#include "tests/fixtures/level_file.h"
#include "ui/frame.h"
#include "ui/page.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

// Arg: 0 the empty frame, 1 the refresh, 2 Open with its first frame.
void BM_FactionSetupFrame(benchmark::State& state) {
    const int64_t kind = state.range(0);
    BenchRun run(state, BenchRun::kProgramArena);
    if (!run.ok()) return;
    {
        FrontendBenchRig rig(kWidth, kHeight, run);
        if (!rig.ready) return;
        uint32_t error = 0;
        if (!FrontendBench_LoadTexts(false)) {
            run.Fail("the page's texts");
        } else if (kind != 0 && !Frontend_Enter(12, &error)) {
            run.Fail("Frontend_Enter failed: " + std::to_string(error));
        } else {
            FrontendLevelImage = FrontendBench_FactionSetupLevel();
            if (kind != 0) FactionSetupPage_Open(FrontendRoot);
            std::vector<double> ms = BenchTimes_PerIteration(state, [&] {
                if (kind == 0 && Draw2dSlots.FillRect != nullptr) {
                    const auto w = static_cast<int32_t>(kWidth), ht = static_cast<int32_t>(kHeight);
                    Draw2dSlots.FillRect(ht, w, 0, 0, ht, w, 0, 0, 0xFF000000u, &ScreenSurface);
                }
                if (kind == 1) {
                    FactionSetupPage_Refresh(FrontendRoot);
                    return;
                }
                if (kind == 2) FactionSetupPage_Open(FrontendRoot);
                UiRedraw_InvalidateAllPages();
                UiFrame_Run();
            });
            BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
            if (kind != 0 && (UiPageStack_CurrentPage(Frontend_MainStack()) != 11 || FactionSetupNames[1][0] == 0)) {
                run.Fail("the page does not show the players");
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
BENCHMARK(BM_FactionSetupFrame)->ArgNames({"kind"})->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
