// The software 2D primitives (the stretched draw among them) at 640 x 480
// and 1920 x 1080, in pixels per second, beside memcpy (for the blits) and
// memset (for the fills) of the same bytes; recording draw commands;
// sorting a full render packet list. Each run builds its scene in its own
// arena and checks that the draws changed the target, the recording
// recorded and the sort kept every packet.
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

// A screen-sized surface of one size, and one asset holding the source
// images, in blocks of the run's arena.
struct Scene {
    // Holds the colour ramp, the target and the asset, so all three pointers are good only while
    // the scene lives.
    BenchBlocks blocks;
    // Header and pixels share one block: the pixels start right behind the header, at target + 1.
    RasterSurface* target = nullptr;
    // One file image with seven pictures, which the draws pick by position: 0 the mixed-alpha
    // texture, 1 opaque, 2 blended, 3 indexed (1 to 3 are screen-sized), 4 the glyph, 5 and 6 the
    // 320 x 240 grey ones.
    void* asset = nullptr;
    std::vector<uint8_t> work, mask;
    uint32_t width = 0, height = 0;

    // The benchmark's argument is the width alone; the height follows from it, 480 for 640 and
    // 1080 for anything else.
    explicit Scene(const benchmark::State& state)
        : width(static_cast<uint32_t>(state.range(0))), height(state.range(0) == 640 ? 480 : 1080) {
        const uint32_t w = width, h = height;
        // Tables and ramp are set up here, outside the timed loop, so no draw's figure includes
        // them.
        SoftwareRenderer_InitBlendTables();
        SoftwareRenderer_InitAffineWeightTables();
        // 3,072 bytes are 768 entries of four bytes. Each scene points the global at its own block
        // before the ramp is set.
        ColourRamp = static_cast<uint32_t*>(blocks.Take(3072));
        SoftwareRenderer_SetColourRamp(0x10000, 0);
        // The 16 bytes are the header's, four 32-bit fields; at 640 x 480 the block is 16 +
        // 1,228,800 bytes.
        target = static_cast<RasterSurface*>(blocks.Take(16 + size_t{w} * h * 4));
        *target = {w, h, 4, Ptr32_FromPointer(target + 1)};
        // Every pixel starts as 0x40404040, a known value that the draws have to change for the
        // closing check to pass.
        memset(target + 1, 0x40, size_t{w} * h * 4);
        // The fixed seed gives every run the same pictures. All of them draw from this one
        // generator in turn, so a new or moved fill changes the data of those after it.
        std::mt19937 random(7);
        std::vector<uint32_t> opaque(size_t{w} * h), blended(size_t{w} * h), glyph(8 * 12), texture(256 * 256);
        for (uint32_t& p : opaque) p = 0xFF000000u | (random() & 0xFFFFFF);
        // Alpha runs from 0x40 to 0xBF (0x7F + 0x40 at most, so nothing carries out), hence no
        // pixel is fully clear or fully opaque.
        for (uint32_t& p : blended) p = ((random() & 0x7F000000u) + 0x40000000u) | (random() & 0xFFFFFF);
        // About a third of the glyph's pixels are clear, the rest solid white.
        for (uint32_t& p : glyph) p = random() % 3 == 0 ? 0 : 0xFFFFFFFFu;
        for (uint32_t& p : texture) p = random();
        Bytes indices(size_t{w} * h), grey(320 * 240);
        for (uint8_t& b : indices) b = static_cast<uint8_t>(random());
        for (uint8_t& b : grey) b = static_cast<uint8_t>(random());
        // Colours and display colours of the palette bank, as a loaded asset holds them.
        GfxBank colours{}, displayColours{};
        for (uint32_t i = 0; i < 256; ++i) {
            colours[i] = 0xFF000000u | i * 0x010101u;
            // The lower half of the bank is opaque and the upper half about half transparent, so
            // random indices mix both cases.
            displayColours[i] = (i < 128 ? 0xFF000000u : 0x80000000u) | i * 0x010203u;
        }
        auto sw = static_cast<int32_t>(w), sh = static_cast<int32_t>(h);
        // The order of this list sets the numbers the benchmarks pass; insert a picture only at
        // the end, or change those numbers too.
        Bytes file = GfxFile_Build({colours},
                                   {GfxImage_Argb(256, 256, texture), GfxImage_Argb(sw, sh, opaque),
                                    GfxImage_Argb(sw, sh, blended), GfxImage_Indexed(sw, sh, 0, indices),
                                    GfxImage_Argb(8, 12, glyph), GfxImage_Indexed(320, 240, 0, grey),
                                    GfxImage_Indexed(320, 240, 0, grey)},
                                   {displayColours});
        // The built file is a local that goes with the constructor, so the draws get a copy that
        // lasts as long as the scene.
        asset = blocks.Take(file.size());
        memcpy(asset, file.data(), file.size());
        // One byte for each pixel of the 320 x 240 grey pictures; both buffers must keep that
        // size.
        work.assign(320 * 240, 0);
        mask.assign(320 * 240, 0x60);
    }
    // Multiplying by 31 at each step makes the sum depend on position as well as value: pixels 0,
    // 1 give 1, but 1, 0 give 31. It wraps at 64 bits, which is harmless for a comparison.
    uint64_t PixelSum() const {
        const auto* p = reinterpret_cast<const uint32_t*>(target + 1);
        uint64_t sum = 0;
        for (size_t i = 0; i < size_t{width} * height; ++i) sum = sum * 31 + p[i];
        return sum;
    }
};

// A draw benchmark: the run and its scene, and the target's pixels before
// the loop, so that the end can tell whether the draws changed them.
struct DrawRun {
    // The order of the members matters: the run comes first, then the scene, then the sum that
    // reads the scene's pixels. They are taken down in reverse, the scene before its run.
    BenchRun run;
    Scene s;
    uint64_t before;
    explicit DrawRun(benchmark::State& state) : run(state), s(state), before(s.PixelSum()) {}
    // Compares with the state before the first iteration, so a draw that repeats the same picture
    // passes. It shows that something was drawn, not that every iteration drew.
    void CheckDrawn() {
        if (s.PixelSum() == before) run.Fail("the target did not change");
    }
};

// Counts one whole screen per iteration, 307,200 pixels at 640 x 480, so a draw that covers less
// would report too high a rate. Call it after the loop, when the iteration count is final.
void pixels(benchmark::State& state, const Scene& s) {
    state.SetItemsProcessed(state.iterations() * int64_t{s.width} * s.height);
    state.SetBytesProcessed(state.iterations() * int64_t{s.width} * s.height * 4);
}

void BM_Memcpy(benchmark::State& state) {
    DrawRun r(state);
    if (!r.run.ok()) return;
    Scene& s = r.s;
    std::vector<uint8_t> source(size_t{s.width} * s.height * 4, 1);
    for (auto _ : state) {
        memcpy(Ptr32_ToPointer<void>(s.target->pixels), source.data(), source.size());
        // Makes the compiler treat the copied bytes as read, so it can't drop the copy.
        benchmark::ClobberMemory();
    }
    pixels(state, s);
    r.CheckDrawn();
}
void BM_Memset(benchmark::State& state) {
    DrawRun r(state);
    if (!r.run.ok()) return;
    Scene& s = r.s;
    for (auto _ : state) {
        // The fill byte must differ from the scene's 0x40, or the closing check would see no
        // change.
        memset(Ptr32_ToPointer<void>(s.target->pixels), 0x33, size_t{s.width} * s.height * 4);
        benchmark::ClobberMemory();
    }
    pixels(state, s);
    r.CheckDrawn();
}

// One draw over the screen an iteration: `draw(scene)` makes it.
template <typename Draw>
void RunDraws(benchmark::State& state, Draw draw) {
    DrawRun r(state);
    if (!r.run.ok()) return;
    // The target isn't reset between iterations, so blended draws work on what the earlier ones
    // left.
    for (auto _ : state) draw(r.s);
    pixels(state, r.s);
    r.CheckDrawn();
}

template <uint32_t image>
void BM_DrawImage(benchmark::State& state) {
    RunDraws(state, [](Scene& s) { SoftwareRenderer_DrawImage(s.height, s.width, 0, 0, 0, 0, image, s.asset, s.target); });
}
void BM_DrawImageHalfRgb(benchmark::State& state) {
    RunDraws(state, [](Scene& s) { SoftwareRenderer_DrawImageHalfRgb(s.height, s.width, 0, 0, 0, 0, 3, s.asset, s.target); });
}
void BM_DrawImageModulated(benchmark::State& state) {
    RunDraws(state, [](Scene& s) {
        SoftwareRenderer_DrawImageModulated(s.height, s.width, 0, 0, 0, 0, 0xFFC08040u, 2, s.asset, s.target);
    });
}
// 8 x 12 glyphs, modulated, over the whole screen.
void BM_GlyphBlits(benchmark::State& state) {
    RunDraws(state, [](Scene& s) {
        // Both sizes divide evenly by 8 and 12, so the glyphs cover the screen exactly: 80 x 40 =
        // 3,200 calls at 640 x 480 and 240 x 90 = 21,600 at 1920 x 1080.
        for (uint32_t y = 0; y + 12 <= s.height; y += 12) {
            for (uint32_t x = 0; x + 8 <= s.width; x += 8) {
                SoftwareRenderer_DrawImageModulated(s.height, s.width, 0, 0, static_cast<int32_t>(y),
                                                    static_cast<int32_t>(x), 0xFFFFFF00u, 4, s.asset, s.target);
            }
        }
    });
}
void BM_FillOpaque(benchmark::State& state) {
    RunDraws(state, [](Scene& s) {
        int32_t w = static_cast<int32_t>(s.width), h = static_cast<int32_t>(s.height);
        SoftwareRenderer_FillRect(h, w, 0, 0, h, w, 0, 0, 0xFF102030u, s.target);
    });
}
void BM_FillBlended(benchmark::State& state) {
    RunDraws(state, [](Scene& s) {
        int32_t w = static_cast<int32_t>(s.width), h = static_cast<int32_t>(s.height);
        // The same call as the opaque fill but for the alpha, 0x80 in place of 0xFF, so the two
        // figures differ by the cost of blending.
        SoftwareRenderer_FillRect(h, w, 0, 0, h, w, 0, 0, 0x80102030u, s.target);
    });
}
void BM_DrawImageScaled(benchmark::State& state) {
    RunDraws(state, [](Scene& s) {
        SoftwareRenderer_DrawImageScaled(static_cast<int32_t>(s.height), static_cast<int32_t>(s.width), 0, 0, 0,
                                         s.asset, s.target);
    });
}
// The stretched draw over the whole screen: the opaque screen-sized image at
// its own size (beside BM_DrawImage32Opaque: the cost of the nearest walk),
// and the 256 x 256 texture of mixed alphas enlarged to the screen.
template <uint32_t image>
void BM_DrawImageStretched(benchmark::State& state) {
    RunDraws(state, [](Scene& s) {
        const auto w = static_cast<int32_t>(s.width), h = static_cast<int32_t>(s.height);
        SoftwareRenderer_DrawImageStretched(h, w, 0, 0, h, w, 0, 0, image, s.asset, s.target);
    });
}
void BM_DrawAffineImage(benchmark::State& state) {
    RunDraws(state, [](Scene& s) {
        SoftwareRenderer_DrawAffineImage(0, 0, static_cast<int32_t>(s.height), static_cast<int32_t>(s.width), 0, 0,
                                         300, 120, -120, 300, s.asset, s.target);
    });
}
void BM_DrawGreyScaleScaled(benchmark::State& state) {
    RunDraws(state, [](Scene& s) {
        // 5 and 6 are the grey pictures that the work and mask buffers are sized for; the buffers
        // carry over from one iteration to the next.
        SoftwareTexture_DrawGreyScaleScaled(static_cast<int32_t>(s.height), static_cast<int32_t>(s.width), 0, 0,
                                            s.work.data(), s.mask.data(), 5, 6, s.asset, s.target);
    });
}

// Recording: one fill and one image command per pair, the list emptied per
// frame of 1,000 commands.
void BM_RecordCommands(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    Scene s(state);
    // Copies the header only; its pixel address still leads to the scene's block.
    ScreenSurface = *s.target;
    // The commands below go through Draw2dSlots, not straight to the software functions, so this
    // mode decides that they are recorded. It is global and has to be set back to 0 before
    // returning.
    DrawDispatch_SelectMode(1);
    int64_t commands = 0;
    auto frame = [&s] {
        for (int i = 0; i < 500; ++i) {
            Draw2dSlots.FillRect(40 + i % 100, 60, i % 100, 10, 480, 640, 0, 0, 0xFF000000u | i, &ScreenSurface);
            Draw2dSlots.DrawImageModulated(480, 640, 0, 0, i % 400, i % 600, 0xFFFFFFFFu, 4, s.asset, &ScreenSurface);
        }
    };
    for (auto _ : state) {
        frame();
        commands += 1000;
        // Emptying the list is part of the timed work and keeps it from growing past one frame.
        DrawCommandList_Clear();
    }
    state.SetItemsProcessed(commands);
    // The loop leaves the list empty, so one more frame is recorded outside the timing to be
    // counted. The count has to be read before the list is cleared.
    frame();
    uint32_t recorded = 0;
    DrawCommandList_Get(&recorded);
    DrawCommandList_Clear();
    DrawDispatch_SelectMode(0);
    if (recorded != 1000) run.Fail(std::to_string(recorded) + " commands recorded of a frame's 1,000");
}

void BM_SortPackets(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    Scene s(state);
    FixedMath_BuildSineTable();
    if (RenderPacketPool_Init(kRenderPacketPoolCount) != 0) {
        run.Fail("no packet pool");
        return;
    }
    std::mt19937 random(3);
    RenderPacketList* list = RenderPacketList_Begin();
    SpriteFace face{};
    // Fills all but one of the pool's packets, the count the check at the end expects.
    for (uint32_t i = 0; i + 1 < kRenderPacketPoolCount; ++i) {
        SpriteVertex v{};
        v.viewZ = static_cast<int32_t>(random() & 0xFFFFFF);
        // One vertex serves as all three corners, so each triangle lies at a single random depth.
        // About a quarter of them carry the blended flag.
        RenderPacketList_AddTriangle(random() % 4 == 0 ? 0x1000 : 0, &face, &v, &v, &v, list);
        RenderPacketList_SetTexture(0, nullptr, list);
        // Written straight into the packet: 64 different values, multiples of 32 up to 2,016, that
        // only give the sort something to work on. These packets are never drawn.
        Ptr32_ToPointer<RenderPacket>(list->packets)[i].textureEntry = (random() % 64) * 32;
    }
    // The list isn't rebuilt between iterations, so each sort after the first starts from what the
    // last one left.
    for (auto _ : state) RenderPacketList_Sort(0, list);
    state.SetItemsProcessed(state.iterations() * int64_t{list->count});
    // The sorted chain holds every packet once, its keys descending.
    uint32_t walked = 0;
    // The bound ends the walk if the chain loops: it stops at count + 1, which then fails the
    // comparison below.
    for (RenderPacket* p = RenderPacketList_First(list); p != nullptr && walked <= list->count; p = RenderPacketList_Next(list)) {
        ++walked;
    }
    bool descending = true;
    // Equal keys may stand side by side; only a rising key counts as out of order.
    for (uint32_t i = 1; i < list->count; ++i) descending = descending && list->cells[i - 1].key >= list->cells[i].key;
    if (list->count != kRenderPacketPoolCount - 1 || walked != list->count || !descending) {
        run.Fail("the sorted list lost packets or is out of order");
    }
    // Freed only after the checks, which still walk the packets; the global is cleared so that it
    // doesn't keep a stale address.
    ArenaHooks.Free(RenderPacketPool);
    RenderPacketPool = nullptr;
}

// The argument is the screen width, from which the scene takes its height.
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
BENCHMARK(BM_DrawImageStretched<1>)->Name("BM_DrawImageStretchedOwnSize") SIZES;
BENCHMARK(BM_DrawImageStretched<0>)->Name("BM_DrawImageStretchedUp") SIZES;
BENCHMARK(BM_DrawAffineImage) SIZES;
BENCHMARK(BM_DrawGreyScaleScaled) SIZES;
BENCHMARK(BM_RecordCommands) SIZES;
// One size is enough, as the number of packets doesn't depend on the screen.
BENCHMARK(BM_SortPackets)->Arg(640)->Unit(benchmark::kMicrosecond);

}  // namespace
