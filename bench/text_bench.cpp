// Text drawing in software at 640 x 480: glyphs per second through
// Font_DrawGlyph (8 x 12 pixel glyphs, without and with the drop shadow)
// beside memcpy of the same pixel bytes row by row, and RichText_DrawStream
// of a full run-time buffer (8,191 units of words in lines of 600 pixels),
// whose time is to be read against a 60 Hz frame of 16.7 ms. Each run builds
// its screen, font and buffer in its own arena and checks that the draws
// reached the screen.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "data/richtext.h"
#include "platform/display.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/primitives.h"
#include "tests/fixtures/font_files.h"
#include "ui/font.h"
#include "ui/richtext_layout.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr int32_t kGlyphWidth = 8, kGlyphHeight = 12;

// The screen, the font in both slots and the rich-text run-time buffer of
// one run (the run puts the slots back).
struct TextScene {
    BenchScreen screen{kWidth, kHeight};
    BenchBlocks blocks;
    RasterSurface* target = screen.surface;
    std::u16string stream;
    std::vector<uint8_t> glyphPixels;

    TextScene() {
        memset(target + 1, 0x40, size_t{kWidth} * kHeight * 4);
        // 128 glyphs of 8 x 12 pixels: opaque, half-covered and empty pixels.
        std::vector<FontGlyph> glyphs(128);
        for (uint32_t j = 0; j < glyphs.size(); ++j) {
            glyphs[j] = {kGlyphWidth, kGlyphHeight, Bytes(kGlyphWidth * kGlyphHeight)};
            for (size_t p = 0; p < glyphs[j].alpha.size(); ++p) {
                glyphs[j].alpha[p] = (p + j) % 3 == 0 ? 0 : ((p + j) % 3 == 1 ? 0xFF : 0x80);
            }
        }
        Bytes font = FontFile_Build(glyphs, false);
        FontSlot[0] = FontSlot[1] = blocks.Take(font.size());
        memcpy(FontSlot[0], font.data(), font.size());
        RichTextRuntimeBuffer = static_cast<char16_t*>(blocks.Take(kRichTextRuntimeUnits * 2));
        while (stream.size() < kRichTextRuntimeUnits + 100) stream += u"Lorem ipsum dolor sit amet ";
        glyphPixels.assign(kGlyphWidth * kGlyphHeight * 4, 0x5A);
    }
    // Screen pixels no longer of the background.
    uint32_t Drawn() const {
        uint32_t n = 0;
        for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) n += screen.pixels()[i] != 0x40404040u;
        return n;
    }
};

void BM_FontDrawGlyph(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    TextScene s;
    TextDrawState = {0, 0xFFE0E0E0, static_cast<int32_t>(state.range(0)), 0xFFE0E0E0, 0};
    int32_t x = 0, baseline = kGlyphHeight;
    char16_t c = 33;
    for (auto _ : state) {
        x += static_cast<int32_t>(Font_DrawGlyph(kHeight, kWidth, 0, 0, c, baseline, x));
        if (x > static_cast<int32_t>(kWidth) - 2 * kGlyphWidth) {
            x = 0;
            baseline = baseline + 2 * kGlyphHeight > static_cast<int32_t>(kHeight) ? kGlyphHeight : baseline + kGlyphHeight;
        }
        c = c == 126 ? 33 : c + 1;
    }
    benchmark::DoNotOptimize(s.target);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kGlyphWidth * kGlyphHeight * 4);
    if (s.Drawn() == 0) run.Fail("no glyph reached the screen");
}
BENCHMARK(BM_FontDrawGlyph)->Arg(0)->Arg(2)->ArgName("shadow");

void BM_GlyphBytesMemcpy(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    TextScene s;
    auto* screen = reinterpret_cast<uint8_t*>(s.target + 1);
    int32_t x = 0, top = 0;
    for (auto _ : state) {
        for (int32_t r = 0; r < kGlyphHeight; ++r) {
            memcpy(screen + (size_t{static_cast<uint32_t>(top + r)} * kWidth + x) * 4,
                   s.glyphPixels.data() + r * kGlyphWidth * 4, kGlyphWidth * 4);
        }
        benchmark::ClobberMemory();
        x += kGlyphWidth;
        if (x > static_cast<int32_t>(kWidth) - kGlyphWidth) {
            x = 0;
            top = top + 2 * kGlyphHeight > static_cast<int32_t>(kHeight) ? 0 : top + kGlyphHeight;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kGlyphWidth * kGlyphHeight * 4);
}
BENCHMARK(BM_GlyphBytesMemcpy);

void BM_RichTextDrawStreamFullBuffer(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    TextScene s;
    for (auto _ : state) {
        RichText_DrawStream(kHeight, kWidth, 0, 0, TextFlags_Make(1, 0), s.stream.c_str(), 600, 0, 20);
    }
    state.counters["frame_fraction_60Hz"] = benchmark::Counter(
        16.6667e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (s.Drawn() == 0) run.Fail("the stream drew nothing");
}
BENCHMARK(BM_RichTextDrawStreamFullBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace
