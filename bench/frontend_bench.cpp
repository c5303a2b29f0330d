// One frame of the main menu: the frontend entered on the sample menu data
// (loose files in a temporary folder), and each iteration one UI frame as the
// menu loop runs it (every page invalidated, UiFrame_Run: pump, rings, ticks,
// the scene view, the title line and the pages drawn), at 640 x 480 and
// 1920 x 1080 in software, beside an empty frame (the screen filled black and
// the same UI frame with no page open). The present is left out (it has its own benchmark). Each frame
// is timed: median and p99 in microseconds and as a share of a 60 Hz frame.
//
// The credits' frame beside the main menu's in one run: the sample's credits
// open over the menu (the fourteen pictures and the roll in English), each
// iteration the same UI frame with the clock of the roll moved 1/60 s on,
// so every frame draws the pictures' blend scaled to the screen and the
// roll at a new position, at 640 x 480 and 1920 x 1080.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/frontend_rig.h"
#include "core/service_slots.h"
#include "data/text_resource.h"
#include "frontend/credits.h"
#include "frontend/frontend.h"
#include "platform/display.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "ui/frame.h"

namespace {

constexpr double kFrameMicros = 1e6 / 60.0;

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
    FrontendBenchRig rig(width, height, run);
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

uint64_t benchRollNow;

// Arg 2: 1 the credits, 0 the main menu (the same run's reference).
void BM_CreditsRollFrame(benchmark::State& state) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    const bool credits = state.range(2) != 0;
    BenchRun run(state, BenchRun::kProgramArena);
    if (!run.ok()) return;
    FrontendBenchRig rig(width, height, run);
    if (!rig.ready) return;
    uintptr_t page = 0;
    if (!TextPage_Load(32, u"texte\\hilfe.str", &page) || !FrontendBench_LoadTexts(false)) {
        run.Fail("the texts did not load");
        return;
    }
    uint32_t error = 0;
    if (!Frontend_Enter(1, &error)) {
        run.Fail("Frontend_Enter failed: " + std::to_string(error));
        return;
    }
    uint64_t (*savedClock)() = Credits_Clock;
    benchRollNow = 0;
    Credits_Clock = [] { return benchRollNow; };
    if (credits) {
        Credits_Open(FrontendRoot);
        if (CreditsRoll.running == false) {
            Credits_Clock = savedClock;
            run.Fail("the credits did not open");
            return;
        }
    }
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        benchRollNow += 16666667;
        auto start = std::chrono::steady_clock::now();
        UiRedraw_InvalidateAllPages();
        UiFrame_Run();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (credits) {
        state.counters["roll_lines"] = CreditsRoll.drawnLines;
        if (CreditsRoll.drawnLines == 0) run.Fail("the roll drew no line");
        Credits_Release(reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendCreditsView));
    }
    Credits_Clock = savedClock;
    report(state, micros);
}
BENCHMARK(BM_CreditsRollFrame)
    ->ArgNames({"w", "h", "credits"})
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
