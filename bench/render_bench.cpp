// The software 2D primitives at 640 x 480 and 1920 x 1080, in pixels per
// second, beside memcpy (for the blits) and memset (for the fills) of the
// same bytes; recording draw commands; sorting a full render packet list.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/ptr32.h"
#include "platform/display.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/packets.h"
#include "render/primitives.h"
#include "tests/fixtures/image_files.h"

namespace {

// One screen-sized surface per size, and one asset holding the source images.
struct Scene {
    RasterSurface* target = nullptr;
    void* asset = nullptr;
    uint32_t* ramp = nullptr;
    std::vector<uint8_t> work, mask;
    uint32_t width = 0, height = 0;

    Scene(uint32_t w, uint32_t h) : width(w), height(h) {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        SoftwareRenderer_InitBlendTables();
        SoftwareRenderer_InitAffineWeightTables();
        if (ColourRamp == nullptr) ColourRamp = static_cast<uint32_t*>(BenchArena_Block(3072));
        SoftwareRenderer_SetColourRamp(0x10000, 0);
        target = static_cast<RasterSurface*>(BenchArena_Block(16 + size_t{w} * h * 4));
        *target = {w, h, 4, Ptr32_FromPointer(target + 1)};
        memset(target + 1, 0x40, size_t{w} * h * 4);
        std::mt19937 random(7);
        std::vector<uint32_t> opaque(size_t{w} * h), blended(size_t{w} * h), glyph(8 * 12), texture(256 * 256);
        for (uint32_t& p : opaque) p = 0xFF000000u | (random() & 0xFFFFFF);
        for (uint32_t& p : blended) p = ((random() & 0x7F000000u) + 0x40000000u) | (random() & 0xFFFFFF);
        for (uint32_t& p : glyph) p = random() % 3 == 0 ? 0 : 0xFFFFFFFFu;
        for (uint32_t& p : texture) p = random();
        Bytes indices(size_t{w} * h), grey(320 * 240);
        for (uint8_t& b : indices) b = static_cast<uint8_t>(random());
        for (uint8_t& b : grey) b = static_cast<uint8_t>(random());
        // Colours and display colours of the palette bank, as a loaded asset holds them.
        GfxBank colours{}, displayColours{};
        for (uint32_t i = 0; i < 256; ++i) {
            colours[i] = 0xFF000000u | i * 0x010101u;
            displayColours[i] = (i < 128 ? 0xFF000000u : 0x80000000u) | i * 0x010203u;
        }
        auto sw = static_cast<int32_t>(w), sh = static_cast<int32_t>(h);
        Bytes file = GfxFile_Build({colours},
                                   {GfxImage_Argb(256, 256, texture), GfxImage_Argb(sw, sh, opaque),
                                    GfxImage_Argb(sw, sh, blended), GfxImage_Indexed(sw, sh, 0, indices),
                                    GfxImage_Argb(8, 12, glyph), GfxImage_Indexed(320, 240, 0, grey),
                                    GfxImage_Indexed(320, 240, 0, grey)},
                                   {displayColours});
        asset = BenchArena_Block(file.size());
        memcpy(asset, file.data(), file.size());
        work.assign(320 * 240, 0);
        mask.assign(320 * 240, 0x60);
    }
};

Scene& scene(const benchmark::State& state) {
    static Scene small(640, 480), large(1920, 1080);
    return state.range(0) == 640 ? small : large;
}

void pixels(benchmark::State& state, const Scene& s) {
    state.SetItemsProcessed(state.iterations() * int64_t{s.width} * s.height);
    state.SetBytesProcessed(state.iterations() * int64_t{s.width} * s.height * 4);
}

void BM_Memcpy(benchmark::State& state) {
    Scene& s = scene(state);
    std::vector<uint8_t> source(size_t{s.width} * s.height * 4, 1);
    for (auto _ : state) {
        memcpy(Ptr32_ToPointer<void>(s.target->pixels), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    pixels(state, s);
}
void BM_Memset(benchmark::State& state) {
    Scene& s = scene(state);
    for (auto _ : state) {
        memset(Ptr32_ToPointer<void>(s.target->pixels), 0x33, size_t{s.width} * s.height * 4);
        benchmark::ClobberMemory();
    }
    pixels(state, s);
}

template <uint32_t image>
void BM_DrawImage(benchmark::State& state) {
    Scene& s = scene(state);
    for (auto _ : state) SoftwareRenderer_DrawImage(s.height, s.width, 0, 0, 0, 0, image, s.asset, s.target);
    pixels(state, s);
}
void BM_DrawImageHalfRgb(benchmark::State& state) {
    Scene& s = scene(state);
    for (auto _ : state) SoftwareRenderer_DrawImageHalfRgb(s.height, s.width, 0, 0, 0, 0, 3, s.asset, s.target);
    pixels(state, s);
}
void BM_DrawImageModulated(benchmark::State& state) {
    Scene& s = scene(state);
    for (auto _ : state) SoftwareRenderer_DrawImageModulated(s.height, s.width, 0, 0, 0, 0, 0xFFC08040u, 2, s.asset, s.target);
    pixels(state, s);
}
// 8 x 12 glyphs, modulated, over the whole screen.
void BM_GlyphBlits(benchmark::State& state) {
    Scene& s = scene(state);
    for (auto _ : state) {
        for (uint32_t y = 0; y + 12 <= s.height; y += 12) {
            for (uint32_t x = 0; x + 8 <= s.width; x += 8) {
                SoftwareRenderer_DrawImageModulated(s.height, s.width, 0, 0, static_cast<int32_t>(y),
                                                    static_cast<int32_t>(x), 0xFFFFFF00u, 4, s.asset, s.target);
            }
        }
    }
    pixels(state, s);
}
void BM_FillOpaque(benchmark::State& state) {
    Scene& s = scene(state);
    int32_t w = static_cast<int32_t>(s.width), h = static_cast<int32_t>(s.height);
    for (auto _ : state) SoftwareRenderer_FillRect(h, w, 0, 0, h, w, 0, 0, 0xFF102030u, s.target);
    pixels(state, s);
}
void BM_FillBlended(benchmark::State& state) {
    Scene& s = scene(state);
    int32_t w = static_cast<int32_t>(s.width), h = static_cast<int32_t>(s.height);
    for (auto _ : state) SoftwareRenderer_FillRect(h, w, 0, 0, h, w, 0, 0, 0x80102030u, s.target);
    pixels(state, s);
}
void BM_DrawImageScaled(benchmark::State& state) {
    Scene& s = scene(state);
    for (auto _ : state) {
        SoftwareRenderer_DrawImageScaled(static_cast<int32_t>(s.height), static_cast<int32_t>(s.width), 0, 0, 0,
                                         s.asset, s.target);
    }
    pixels(state, s);
}
void BM_DrawAffineImage(benchmark::State& state) {
    Scene& s = scene(state);
    for (auto _ : state) {
        SoftwareRenderer_DrawAffineImage(0, 0, static_cast<int32_t>(s.height), static_cast<int32_t>(s.width), 0, 0,
                                         300, 120, -120, 300, s.asset, s.target);
    }
    pixels(state, s);
}
void BM_DrawGreyScaleScaled(benchmark::State& state) {
    Scene& s = scene(state);
    for (auto _ : state) {
        SoftwareTexture_DrawGreyScaleScaled(static_cast<int32_t>(s.height), static_cast<int32_t>(s.width), 0, 0,
                                            s.work.data(), s.mask.data(), 5, 6, s.asset, s.target);
    }
    pixels(state, s);
}

// Recording: one fill and one image command per pair, the list emptied per
// frame of 1,000 commands.
void BM_RecordCommands(benchmark::State& state) {
    Scene& s = scene(state);
    RasterSurface savedScreen = ScreenSurface;
    ScreenSurface = *s.target;
    DrawDispatch_SelectMode(1);
    int64_t commands = 0;
    for (auto _ : state) {
        for (int i = 0; i < 500; ++i) {
            Draw2dSlots.FillRect(40 + i % 100, 60, i % 100, 10, 480, 640, 0, 0, 0xFF000000u | i, &ScreenSurface);
            Draw2dSlots.DrawImageModulated(480, 640, 0, 0, i % 400, i % 600, 0xFFFFFFFFu, 4, s.asset, &ScreenSurface);
        }
        commands += 1000;
        DrawCommandList_Clear();
    }
    DrawDispatch_SelectMode(0);
    ScreenSurface = savedScreen;
    state.SetItemsProcessed(commands);
}

void BM_SortPackets(benchmark::State& state) {
    scene(state);
    FixedMath_BuildSineTable();
    if (RenderPacketPool == nullptr && RenderPacketPool_Init(kRenderPacketPoolCount) != 0) abort();
    std::mt19937 random(3);
    RenderPacketList* list = RenderPacketList_Begin();
    SpriteFace face{};
    for (uint32_t i = 0; i + 1 < kRenderPacketPoolCount; ++i) {
        SpriteVertex v{};
        v.viewZ = static_cast<int32_t>(random() & 0xFFFFFF);
        RenderPacketList_AddTriangle(random() % 4 == 0 ? 0x1000 : 0, &face, &v, &v, &v, list);
        RenderPacketList_SetTexture(0, nullptr, list);
        Ptr32_ToPointer<RenderPacket>(list->packets)[i].textureEntry = (random() % 64) * 32;
    }
    for (auto _ : state) RenderPacketList_Sort(0, list);
    state.SetItemsProcessed(state.iterations() * int64_t{list->count});
}

#define SIZES ->Arg(640)->Arg(1920)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Memcpy) SIZES;
BENCHMARK(BM_DrawImage<1>)->Name("BM_DrawImage32Opaque") SIZES;
BENCHMARK(BM_DrawImage<2>)->Name("BM_DrawImage32Blended") SIZES;
BENCHMARK(BM_DrawImage<3>)->Name("BM_DrawImagePalette") SIZES;
BENCHMARK(BM_DrawImageHalfRgb) SIZES;
BENCHMARK(BM_DrawImageModulated) SIZES;
BENCHMARK(BM_GlyphBlits) SIZES;
BENCHMARK(BM_Memset) SIZES;
BENCHMARK(BM_FillOpaque) SIZES;
BENCHMARK(BM_FillBlended) SIZES;
BENCHMARK(BM_DrawImageScaled) SIZES;
BENCHMARK(BM_DrawAffineImage) SIZES;
BENCHMARK(BM_DrawGreyScaleScaled) SIZES;
BENCHMARK(BM_RecordCommands) SIZES;
BENCHMARK(BM_SortPackets)->Arg(640)->Unit(benchmark::kMicrosecond);

}  // namespace
