// The level end sequence's results loop and the mission briefing's open, in
// software on the sample game directory. In one run, beside the empty frame
// (the screen filled black and the UI frame with no page):
//   results:  one frame of the results loop (UiRedraw_InvalidateAllPages,
//             UiFrame_Run) on the in-game page's results page: the movie
//             page's black, the title, tabs, options and continue, and the
//             first graph's table of four factions; at 640 x 480 and
//             1920 x 1080;
//   briefing: FrontendMissionBriefingPage_Initialize (the briefing movie
//             "flm\lev0001.flm" opened with its first frame, the text laid
//             out) up to its first drawn frame, at 640 x 480.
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
#include "frontend/briefing.h"
#include "frontend/frontend.h"
#include "frontend/movie_slots.h"
#include "frontend/results_graph.h"
#include "ingame/ingame_page.h"
#include "net/commands.h"
#include "render/draw2d.h"
#include "session/session.h"
#include "session/session_state.h"
#include "tests/fixtures/level_file.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "world/faction.h"

namespace {

bool loadTexts() {
    for (const auto& [page, path] : {std::pair<uint32_t, const char16_t*>{33, u"texte\\menue.str"},
                                     {34, u"texte\\level.str"},
                                     {35, u"texte\\inhalt.str"}}) {
        uintptr_t out = 0;
        if (!TextPage_Load(page, path, &out)) return false;
    }
    TextLanguage_Select(44);
    return true;
}

std::vector<FactionStatisticsRow> history;

// Four factions in play over a game of 1,000 samples.
void fourFactions() {
    std::memset(Factions.playState, 0, sizeof Factions.playState);
    for (uint32_t f = 1; f <= 4; ++f) {
        Factions.playState[f] = 1;
        Factions.records[f].colour = f - 1;
        Factions.records[f].economyScore = 1000 * f;
        Factions.records[f].unitsBuilt = 40 + f;
    }
    Factions.tickNumber = 1000 * 128;
    history.assign(kFactionStatisticsRows, FactionStatisticsRow{});
    for (uint32_t r = 0; r < 1000; ++r) {
        for (uint32_t k = 0; k < 4; ++k) {
            history[r].pairs[k][0] = static_cast<int32_t>(100 + (r * (k + 3)) % 700);
            history[r].pairs[k][1] = static_cast<int32_t>(50 + (r * (k + 5)) % 400);
        }
    }
    FactionServiceSlots.StatisticsHistory = [] { return history.data(); };
}

void emptyFrame(uint32_t width, uint32_t height) {
    if (Draw2dSlots.FillRect != nullptr) {
        const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
        Draw2dSlots.FillRect(h, w, 0, 0, h, w, 0, 0, 0xFF000000u, &ScreenSurface);
    }
    UiRedraw_InvalidateAllPages();
    UiFrame_Run();
}

// Args: kind (0 the empty frame, 1 the results loop's frame, 2 the
// briefing's open with its first frame), width, height.
void BM_EndSequenceFrame(benchmark::State& state) {
    const int64_t kind = state.range(0);
    const auto width = static_cast<uint32_t>(state.range(1)), height = static_cast<uint32_t>(state.range(2));
    BenchRun run(state, BenchRun::kProgramArena);
    if (!run.ok()) return;
    FrontendBenchRig rig(width, height, run);
    if (!rig.ready) return;
    if (!loadTexts()) {
        run.Fail("the pages' texts");
        return;
    }
    const FactionServiceSlotTable savedSlots = FactionServiceSlots;
    if (kind == 0) {
        std::vector<double> ms = BenchTimes_PerIteration(state, [&] { emptyFrame(width, height); });
        BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
    } else if (kind == 1) {
        fourFactions();
        FrontendResultsGraph_InstallInTemplate(InGamePageTemplate());
        void* root = nullptr;
        if (ArenaHooks.Alloc(kInGameTemplateBytes, &root) != 0) {
            run.Fail("the in-game root");
            return;
        }
        std::memcpy(root, InGamePageTemplate(), kInGameTemplateBytes);
        static const UiPageHandlers handlers{};
        auto* page = static_cast<UiNode*>(root);
        UiPage_Open(&handlers, page);
        uint8_t* bytes = static_cast<uint8_t*>(root);
        UiPageStack_ShowPage(1, reinterpret_cast<UiNode*>(bytes + kInGameTopStack));
        UiPageStack_ShowPage(1, reinterpret_cast<UiNode*>(bytes + 760));
        std::vector<double> ms = BenchTimes_PerIteration(state, [&] {
            UiRedraw_InvalidateAllPages();
            UiFrame_Run();
        });
        BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
        UiPage_Close(page);
        ArenaHooks.Free(root);
    } else {
        uint32_t error = 0;
        if (!Frontend_Enter(12, &error)) {
            run.Fail("Frontend_Enter failed: " + std::to_string(error));
            return;
        }
        LevelFileSpec spec;
        spec.levelNumber = 1;
        Bytes level = LevelFile_Write(spec);
        void* block = nullptr;
        if (ArenaHooks.Alloc(static_cast<uint32_t>(level.size()), &block) == 0) {
            std::memcpy(block, level.data(), level.size());
            FrontendLevelImage = block;
            std::vector<double> ms = BenchTimes_PerIteration(state, [&] {
                FrontendMissionBriefingPage_Initialize(FrontendRoot);
                UiRedraw_InvalidateAllPages();
                UiFrame_Run();
            });
            BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
            const uint32_t movieWord =
                *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendMovieWord);
            // Whether the briefing movie was open with its frame (1) or the
            // page ran without it (0).
            state.counters["movie"] = movieWord != 0 ? 1 : 0;
            if (UiPageStack_CurrentPage(Frontend_MainStack()) != 12) run.Fail("the briefing page is not shown");
            FrontendMovieSlots.Close();
            ArenaHooks.Free(block);
            FrontendLevelImage = nullptr;
        }
        Frontend_Leave();
    }
    FactionServiceSlots = savedSlots;
}
BENCHMARK(BM_EndSequenceFrame)
    ->ArgNames({"kind", "w", "h"})
    ->Args({0, 640, 480})
    ->Args({1, 640, 480})
    ->Args({0, 1920, 1080})
    ->Args({1, 1920, 1080})
    ->Args({2, 640, 480})
    ->Unit(benchmark::kMillisecond);

}  // namespace
