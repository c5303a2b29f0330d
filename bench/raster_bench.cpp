// The software rasteriser: flat, shaded, textured, blended and additive
// triangles of about 16, 1,000 and 100,000 pixels at 640 x 480 and
// 1920 x 1080, in triangles and pixels per second, beside memset of the same
// pixel and depth bytes (memcpy of the pixels for textured triangles), the
// ceiling; and a full list of 40,959 packets prepared and drawn. Each run
// builds its own screen, depth buffer and texture in its arena and checks
// that the draws changed the screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/ptr32.h"
#include "platform/display.h"
#include "render/driver.h"
#include "render/raster.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/packet_builder.h"

namespace {

// A screen and depth buffer of one size, a colour ramp and a 256 x 256
// texture, in blocks of the run's arena.
struct RasterScene {
    BenchBlocks blocks;
    uint32_t width, height;
    uint32_t* pixels;
    uint32_t* depth;
    PacketTextureSet texture;
    bool ok = false;

    RasterScene(uint32_t w, uint32_t h) : width(w), height(h) {
        SoftwareRenderer_InitBlendTables();
        pixels = static_cast<uint32_t*>(blocks.Take(size_t{w} * h * 4));
        depth = static_cast<uint32_t*>(blocks.Take(size_t{w} * h * 4));
        ColourRamp = static_cast<uint32_t*>(blocks.TakeCleared(768 * 4));
        std::mt19937 random(5);
        for (size_t i = 0; i < size_t{w} * h; ++i) pixels[i] = random();
        std::vector<uint32_t> texels(256 * 256);
        for (uint32_t& t : texels) t = random() | 0xFF000000u;
        ok = PacketTextureSet_Build(GfxFile_Build({}, {GfxImage_Argb(256, 256, texels)}), &texture);
    }
    ~RasterScene() { PacketTextureSet_Free(&texture); }
    void Install() const {
        ScreenSurface = {width, height, 4, Ptr32_FromPointer(pixels)};
        ScreenWidth = width;
        ScreenHeight = height;
        ScreenPitch = width * 4;
        DepthBuffer = depth;
        DepthBufferEntries = uint64_t{width} * height;
        DepthPitch = width * 4;
        DepthEpoch = 0xFF000000u;
        memset(depth, 0xFF, size_t{width} * height * 4);
    }
    uint64_t PixelSum() const {
        uint64_t sum = 0;
        for (size_t i = 0; i < size_t{width} * height; ++i) sum = sum * 31 + pixels[i];
        return sum;
    }
};

enum Kind { kFlat, kShaded, kTextured, kBlended, kAdditive };
const uint32_t kLegs[3] = {6, 45, 447};  // right triangles of about 16, 1,000 and 100,000 pixels

// A prepared right triangle with legs of `leg` pixels at (x, y).
RenderPacket Triangle(Kind kind, uint32_t leg, int32_t x, int32_t y, const RasterScene& scene) {
    uint32_t flags = kind == kBlended ? 0x1000 : kind == kAdditive ? 0x2000 : kind == kTextured ? 0x10000 : 0;
    bool flat = kind == kFlat;
    PacketVertexSpec a{x << 12, y << 12, 0x400, 0, 0, flat ? 0xFF806040u : 0xFFFF8040u};
    PacketVertexSpec b{(x + static_cast<int32_t>(leg)) << 12, y << 12, 0x800, 0x100000, 0, flat ? 0xFF806040u : 0x80408040u};
    PacketVertexSpec c{x << 12, (y + static_cast<int32_t>(leg)) << 12, 0x600, 0, 0x100000, flat ? 0xFF806040u : 0xC02040FFu};
    RenderPacket p = Packet_Make(flags, a, b, c, kind == kTextured ? scene.texture.Entry(0) : 0);
    SoftwareRenderer_SortTriangleVertices(&p);
    return p;
}

// Pixels the triangle covers (its opaque draw's depth writes); the screen's
// pixels are put back, so that a run can tell its own draws.
uint64_t Coverage(uint32_t leg, RasterScene& scene) {
    scene.Install();
    const std::vector<uint32_t> pixels(scene.pixels, scene.pixels + size_t{scene.width} * scene.height);
    RenderPacket p = Triangle(kFlat, leg, 0, 0, scene);
    RasterScreenHandlers[(p.renderFlags >> 12) & 63](scene.height, scene.width, 0, 0, &p);
    uint64_t n = 0;
    for (size_t i = 0; i < size_t{scene.width} * scene.height; ++i) n += scene.depth[i] != 0xFFFFFFFFu;
    std::copy(pixels.begin(), pixels.end(), scene.pixels);
    return n;
}

void BM_RasterTriangle(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    auto kind = static_cast<Kind>(state.range(0));
    uint32_t leg = kLegs[state.range(1)];
    RasterScene scene(static_cast<uint32_t>(state.range(2)), static_cast<uint32_t>(state.range(3)));
    if (!scene.ok) {
        run.Fail("no texture set");
        return;
    }
    uint64_t pixels = Coverage(leg, scene);
    scene.Install();
    // Triangles spread over the screen, all at one depth (equal depths draw).
    std::vector<RenderPacket> packets;
    for (uint32_t y = 0; y + leg < scene.height && packets.size() < 64; y += leg + 1) {
        for (uint32_t x = 0; x + leg < scene.width && packets.size() < 64; x += leg + 1) {
            packets.push_back(Triangle(kind, leg, static_cast<int32_t>(x), static_cast<int32_t>(y), scene));
        }
    }
    RasterHandlerFn handler = RasterScreenHandlers[(packets[0].renderFlags >> 12) & 63];
    const uint64_t before = scene.PixelSum();
    size_t i = 0;
    for (auto _ : state) {
        handler(static_cast<int32_t>(scene.height), static_cast<int32_t>(scene.width), 0, 0, &packets[i]);
        i = i + 1 == packets.size() ? 0 : i + 1;
    }
    state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * pixels), benchmark::Counter::kIsRate);
    state.counters["pixels"] = static_cast<double>(pixels);
    if (pixels == 0 || scene.PixelSum() == before) run.Fail("the triangles drew nothing");
}

// The ceiling: memset of the same pixel and depth bytes; textured copies its pixels.
void BM_RasterCeiling(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    bool textured = state.range(0) == kTextured;
    uint32_t leg = kLegs[state.range(1)];
    RasterScene scene(static_cast<uint32_t>(state.range(2)), static_cast<uint32_t>(state.range(3)));
    uint64_t pixels = Coverage(leg, scene);
    // Row by row, like the spans: leg rows of falling length.
    std::vector<uint32_t> source(size_t{leg} + 1, 0x12345678u);
    for (auto _ : state) {
        uint64_t done = 0;
        for (uint32_t row = 0; row < leg && done < pixels; ++row) {
            size_t n = std::min<uint64_t>(leg - row, pixels - done);
            uint32_t* p = scene.pixels + size_t{row} * scene.width;
            if (textured) {
                memcpy(p, source.data(), n * 4);
            } else {
                memset(p, 0x5A, n * 4);
            }
            memset(scene.depth + size_t{row} * scene.width, 0x40, n * 4);
            done += n;
        }
        benchmark::ClobberMemory();
    }
    state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * pixels), benchmark::Counter::kIsRate);
}

void RasterArguments(benchmark::internal::Benchmark* b) {
    for (int64_t w : {640, 1920}) {
        for (int64_t size = 0; size < 3; ++size) {
            for (int64_t kind = kFlat; kind <= kAdditive; ++kind) b->Args({kind, size, w, w == 640 ? 480 : 1080});
        }
    }
    b->ArgNames({"kind", "size", "w", "h"});
}
void CeilingArguments(benchmark::internal::Benchmark* b) {
    for (int64_t w : {640, 1920}) {
        for (int64_t size = 0; size < 3; ++size) {
            for (int64_t kind : {int64_t{kFlat}, int64_t{kTextured}}) b->Args({kind, size, w, w == 640 ? 480 : 1080});
        }
    }
    b->ArgNames({"kind", "size", "w", "h"});
}
BENCHMARK(BM_RasterTriangle)->Apply(RasterArguments);
BENCHMARK(BM_RasterCeiling)->Apply(CeilingArguments);

// A full list: 40,959 random packets of every kind over 640 x 480, copied
// in (outside the timing), prepared and drawn.
void BM_RasterPacketList(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    RasterScene scene(640, 480);
    if (!scene.ok) {
        run.Fail("no texture set");
        return;
    }
    scene.Install();
    std::mt19937 random(11);
    const uint32_t kinds[5] = {0, 0x1000, 0x2000, 0x10000, 0x6000};
    std::vector<RenderPacket> packets = Packet_RandomList(random, 40959, kinds, 5, scene.texture.Entry(0));
    RenderPacketList* list = PacketList_Build(packets);
    if (list == nullptr) {
        run.Fail("no room for the packet list");
        return;
    }
    RenderPacket* stored = Ptr32_ToPointer<RenderPacket>(list->packets);
    const uint64_t before = scene.PixelSum();
    for (auto _ : state) {
        state.PauseTiming();
        memcpy(stored, packets.data(), packets.size() * sizeof(RenderPacket));
        list->cursor = Ptr32_FromPointer(&list->cells[0]);
        SoftwareRenderer_AdvanceDepthEpoch();
        state.ResumeTiming();
        SoftwareRenderer_DrawPacketsClipped(480, 640, 0, 0, list);
    }
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * packets.size()), benchmark::Counter::kIsRate);
    if (scene.PixelSum() == before) run.Fail("the list drew nothing");
    PacketList_Free(list);
}
BENCHMARK(BM_RasterPacketList)->Unit(benchmark::kMillisecond);

}  // namespace
