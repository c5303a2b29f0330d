// The objectives overlay in software on a 1920-pixel game view (a 2080 x
// 1080 screen less the side panel): ObjectivesOverlay_Layout of a 127-unit
// objective with the layout cache dropped each time, so the fitting runs
// again, plus one draw of the box, beside one RichText_Measure of the same
// text. Arg 0: an ordinary objective (the fitting stops at the longest start
// that fits); arg 1: a first glyph wider than the box, so that every cut is
// tried and only the ellipsis is left (the worst case). Read the
// frame_fraction_60Hz counter as the share of one 60 Hz frame (16.7 ms).
// Run on one core (taskset -c 7).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/ptr32.h"
#include "data/richtext.h"
#include "ingame/ingame_page.h"
#include "ingame/objectives_overlay.h"
#include "session/session_state.h"
#include "tests/fixtures/font_files.h"
#include "tests/fixtures/window_files.h"
#include "ui/font.h"
#include "ui/node.h"
#include "ui/richtext_layout.h"
#include "ui/window_graphics.h"

namespace {

constexpr uint32_t kScreenWidth = 2080, kHeight = 1080;
constexpr int32_t kGlyphWidth = 8, kGlyphHeight = 12;
constexpr char16_t kWideGlyph = u'W';

// The screen, the font (glyph W 600 pixels wide), the window graphics and a
// relocated in-game page with the overlay attached; the slots go back at the end.
struct OverlayScene {
    BenchScreen screen{kScreenWidth, kHeight};
    BenchBlocks blocks;
    uint8_t* root = nullptr;
    std::u16string text;
    void* savedFonts[2];
    void* savedWindows;
    char16_t* savedBuffer;
    uint8_t* savedRoot;

    explicit OverlayScene(bool worst) {
        savedFonts[0] = FontSlot[0];
        savedFonts[1] = FontSlot[1];
        savedWindows = UiWindowGraphics;
        savedBuffer = RichTextRuntimeBuffer;
        savedRoot = InGamePageRoot;
        std::vector<FontGlyph> glyphs(128);
        for (uint32_t j = 0; j < glyphs.size(); ++j) {
            const int32_t w = j == kWideGlyph ? 600 : kGlyphWidth;
            glyphs[j] = {w, kGlyphHeight, Bytes(static_cast<size_t>(w) * kGlyphHeight, (j & 1) != 0 ? 0xFF : 0x80)};
        }
        Bytes font = FontFile_Build(glyphs, false);
        FontSlot[0] = FontSlot[1] = blocks.Take(font.size());
        memcpy(FontSlot[0], font.data(), font.size());
        Bytes windows = WindowSetFile_Build();
        UiWindowGraphics = blocks.Take(windows.size());
        memcpy(UiWindowGraphics, windows.data(), windows.size());
        RichTextRuntimeBuffer = static_cast<char16_t*>(blocks.Take(kRichTextRuntimeUnits * 2));
        RichTextRuntimeBuffer[0] = 0;
        // The page: a relocated copy of the template laid out on the screen.
        root = static_cast<uint8_t*>(blocks.Take(kInGameTemplateBytes));
        memcpy(root, InGamePageTemplate(), kInGameTemplateBytes);
        auto* rootNode = reinterpret_cast<UiNode*>(root);
        const uint32_t base = Ptr32_FromPointer(root);
        rootNode->width = 0;
        rootNode->firstChild += base;
        UiNode_CallRelocate(base, rootNode);
        rootNode->left = rootNode->top = 0;
        rootNode->right = kScreenWidth;
        rootNode->bottom = kHeight;
        UiNode_CallLayout(rootNode);
        InGamePageRoot = root;
        ObjectivesOverlay_Attach(root);
        // 127 units: words, or the wide glyph first.
        while (text.size() < 127) text += u"Hold the northern pass ";
        text.resize(127);
        if (worst) text[0] = kWideGlyph;
        ObjectivesOverlay_SetTexts(text.c_str(), u"12 of 20 units left");
    }
    ~OverlayScene() {
        ObjectivesOverlay_Detach(root);
        InGamePageRoot = savedRoot;
        FontSlot[0] = savedFonts[0];
        FontSlot[1] = savedFonts[1];
        UiWindowGraphics = savedWindows;
        RichTextRuntimeBuffer = savedBuffer;
    }
    uint32_t Drawn() const {
        uint32_t n = 0;
        for (size_t i = 0; i < size_t{kScreenWidth} * kHeight; ++i) n += screen.pixels()[i] != 0x40404040u;
        return n;
    }
};

void BM_ObjectivesOverlayLayoutAndDraw(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    OverlayScene s(state.range(0) != 0);
    memset(s.screen.pixels(), 0x40, size_t{kScreenWidth} * kHeight * 4);
    int32_t rect[4] = {};
    bool shown = false;
    for (auto _ : state) {
        ObjectivesOverlay.layout.valid = 0;
        shown = ObjectivesOverlay_Layout(rect, nullptr);
        ObjectivesOverlay_Draw(kHeight, kScreenWidth, 0, 0, &ObjectivesOverlay.node);
        benchmark::DoNotOptimize(rect);
    }
    state.counters["frame_fraction_60Hz"] = benchmark::Counter(
        16.6667e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["fitted_units"] = static_cast<double>(std::u16string(ObjectivesOverlay.layout.rows[0][0]).size());
    state.counters["budget_px"] = ObjectivesOverlay.layout.budget;
    if (!shown) run.Fail("the box did not show");
    if (s.Drawn() == 0) run.Fail("the box drew nothing");
}
BENCHMARK(BM_ObjectivesOverlayLayoutAndDraw)->Arg(0)->Arg(1)->ArgName("every_cut")->Unit(benchmark::kMicrosecond);

void BM_ObjectivesOverlayMeasureOnce(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    OverlayScene s(state.range(0) != 0);
    uint64_t size = 0;
    for (auto _ : state) {
        size = RichText_Measure(0, s.text.c_str());
        benchmark::DoNotOptimize(size);
    }
    state.counters["frame_fraction_60Hz"] = benchmark::Counter(
        16.6667e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["width_px"] = static_cast<double>(static_cast<uint32_t>(size));
}
BENCHMARK(BM_ObjectivesOverlayMeasureOnce)->Arg(0)->Arg(1)->ArgName("every_cut")->Unit(benchmark::kMicrosecond);

}  // namespace
