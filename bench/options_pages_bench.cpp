// The options pages at 640 x 480 in software on the sample game directory,
// with a display mode list of 256 distinct 32-bit modes (the 64 largest are
// listed: the ten template buttons and 54 copies). In one run, beside the
// empty frame (the screen filled black and the UI frame with no page):
//   list:     DisplaySettings_Open alone (renderer buttons, listing, refresh
//             and the scroll to the checked resolution);
//   hub, graphics, sound, display, advanced: the page's open up to its
//             first drawn frame.
// Each iteration is timed: median and p99 in ms and as a share of a 60 Hz
// frame (16.7 ms). The present is left out (it has its own benchmark).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "bench/frontend_rig.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "frontend/options_pages.h"
#include "platform/display.h"
#include "render/draw2d.h"
#include "ui/frame.h"
#include "ui/page.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

enum Kind : int64_t { kEmpty, kList, kHub, kGraphics, kSound, kDisplay, kAdvanced };

// 256 distinct sizes for the renderer in use; the 640 x 480 in use among them.
void fillModes(DisplayModeRecord* saved, uint32_t* savedCount) {
    std::memcpy(saved, DisplayModeList, sizeof(DisplayModeRecord) * kDisplayModeListCapacity);
    *savedCount = DisplayModeCount;
    for (uint32_t i = 0; i < kDisplayModeListCapacity; ++i) {
        DisplayModeList[i] = {640 + 8 * (i % 64), 480 + 8 * (i / 64), 32, 0};
    }
    DisplayModeCount = kDisplayModeListCapacity;
}

void open(Kind kind) {
    UiNode* root = FrontendRoot;
    UiNode* hub = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + kOptionsHubBack);
    switch (kind) {
    case kHub: OptionsPage_Open(root); break;
    case kGraphics: OptionsPage_OpenGraphics(hub); break;
    case kSound: OptionsPage_OpenSound(hub); break;
    case kList:
    case kDisplay: DisplaySettings_Open(hub); break;
    case kAdvanced: DisplaySettings_OpenOptions(hub); break;
    case kEmpty: break;
    }
}

uint32_t expectedPage(Kind kind) {
    switch (kind) {
    case kGraphics: return 7;
    case kSound: return 8;
    case kList:
    case kDisplay:
    case kAdvanced: return 6;
    default: return 5;
    }
}

void BM_OptionsPagesFrame(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    BenchRun run(state, BenchRun::kProgramArena);
    if (!run.ok()) return;
    {
        FrontendBenchRig rig(kWidth, kHeight, run);
        if (!rig.ready) return;
        uint32_t error = 0;
        uintptr_t out = 0;
        static DisplayModeRecord saved[kDisplayModeListCapacity];
        uint32_t savedCount = 0;
        if (!TextPage_Load(33, u"texte\\menue.str", &out)) {
            run.Fail("the menu texts");
        } else if (DisplayModeList == nullptr) {
            run.Fail("no display mode list");
        } else if (kind != kEmpty && !Frontend_Enter(12, &error)) {
            run.Fail("Frontend_Enter failed: " + std::to_string(error));
        } else {
            TextLanguage_Select(44);
            fillModes(saved, &savedCount);
            if (kind != kEmpty) OptionsPage_Open(FrontendRoot);
            std::vector<double> ms = BenchTimes_PerIteration(state, [&] {
                if (kind == kEmpty && Draw2dSlots.FillRect != nullptr) {
                    const auto w = static_cast<int32_t>(kWidth), h = static_cast<int32_t>(kHeight);
                    Draw2dSlots.FillRect(h, w, 0, 0, h, w, 0, 0, 0xFF000000u, &ScreenSurface);
                }
                open(kind);
                if (kind == kList) return;
                UiRedraw_InvalidateAllPages();
                UiFrame_Run();
            });
            BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
            if (kind != kEmpty && UiPageStack_CurrentPage(Frontend_MainStack()) != expectedPage(kind)) {
                run.Fail("the page is not shown");
            }
            if ((kind == kList || kind == kDisplay) && DisplaySettingsChosen.listed != kOptionsMaxResolutions) {
                run.Fail("not 64 resolutions listed");
            }
            std::memcpy(DisplayModeList, saved, sizeof saved);
            DisplayModeCount = savedCount;
        }
        Frontend_Leave();
    }
}
BENCHMARK(BM_OptionsPagesFrame)
    ->ArgNames({"kind"})
    ->DenseRange(kEmpty, kAdvanced)
    ->Unit(benchmark::kMillisecond);

}  // namespace
