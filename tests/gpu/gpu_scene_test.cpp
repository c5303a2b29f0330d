// The 3D scene collection without a device: render kinds, software-exact
// and smooth vertices against values worked out by hand, draw runs with
// kind-3 boxes, the atlas's shelves, staging, index and checks, the content
// hash, the sizes of the scene upload, and the statistics line.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <cstring>
#include <random>

#include "core/arena.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "gpu/atlas.h"
#include "gpu/scene.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/raster.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/packet_builder.h"

namespace {

constexpr uint16_t kNoTexture[4] = {0, 0, 0xFFFF, 0xFFFF};

int32_t px(int32_t pixels) { return pixels * 4096; }

class GpuSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        savedCount_ = RasterPacketCount;
        savedEpoch_ = DepthEpoch;
        savedRaster_ = GpuRenderer.raster;
        savedScreen_ = ScreenSurface;
        GpuRenderer_ReleaseSceneResources();
        DepthEpoch = 0x01000000u;
    }
    void TearDown() override {
        GpuRenderer_RecycleScenes();
        for (GpuSceneRecord* spare : GpuFrame.spares) delete spare;
        GpuFrame.spares.clear();
        GpuRenderer_ReleaseSceneResources();
        for (PacketTextureSet& set : textures_) PacketTextureSet_Free(&set);
        for (RenderPacketList* list : lists_) PacketList_Free(list);
        RasterPacketCount = savedCount_;
        DepthEpoch = savedEpoch_;
        GpuRenderer.raster = savedRaster_;
        ScreenSurface = savedScreen_;
    }
    void Open(uint32_t width = 64, uint32_t height = 48, int32_t scale = 1) {
        int32_t rect[4] = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        GpuSceneTest_Open(width, height, scale, rect);
    }
    RenderPacketList* List(const std::vector<RenderPacket>& packets) {
        RenderPacketList* list = PacketList_Build(packets);
        EXPECT_NE(list, nullptr);
        lists_.push_back(list);
        return list;
    }
    void Collect(const std::vector<RenderPacket>& packets, int32_t bottom = 48, int32_t right = 64) {
        GpuRenderer_CollectScene(bottom, right, 0, 0, List(packets));
    }
    const PacketTextureSet& Textures(const std::vector<GfxBank>& banks, const std::vector<GfxImageSpec>& images) {
        PacketTextureSet set;
        EXPECT_TRUE(PacketTextureSet_Build(GfxFile_Build(banks, images), &set));
        textures_.push_back(set);
        return textures_.back();
    }
    static GraphicsTextureSetImage* Entry(const PacketTextureSet& set, uint32_t image) {
        return Ptr32_ToPointer<GraphicsTextureSetImage>(set.Entry(image));
    }
    static Bytes Indices(uint32_t count, uint8_t seed) {
        Bytes bytes(count);
        for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
        return bytes;
    }

    std::vector<PacketTextureSet> textures_;
    std::vector<RenderPacketList*> lists_;
    uint32_t savedCount_ = 0, savedEpoch_ = 0, savedRaster_ = 0;
    RasterSurface savedScreen_{};
};

}  // namespace

TEST(GpuSceneKindTest, VariantsAndBit17GiveTheKinds) {
    const int32_t clear[8] = {0, 1, 2, -1, 3, -1, 3, -1};
    const int32_t set[8] = {1, 1, 2, -1, 1, -1, 1, -1};
    for (uint32_t variant = 0; variant < 8; ++variant) {
        // The flat, textured and producer bits beside the variant do not count.
        for (uint32_t extra : {0u, 0x8000u, 0x10000u, 0x30000600u}) {
            EXPECT_EQ(GpuScene_Classify(variant << 12 | extra), clear[variant]) << variant << " " << extra;
            EXPECT_EQ(GpuScene_Classify(variant << 12 | extra | 0x20000u), set[variant]) << variant << " " << extra;
        }
    }
}

TEST(GpuSceneKindTest, HashWordsOfAKnownInputAndItsIgnoredTail) {
    uint8_t data[37];
    for (int i = 0; i < 37; ++i) data[i] = static_cast<uint8_t>(i + 1);
    // Values from a separate implementation of the rule (lanes, merge, word tail, XORed count, avalanche).
    EXPECT_EQ(GpuRenderer_HashWords(data, 37, 0), 0xE69D1BF8u);
    EXPECT_EQ(GpuRenderer_HashWords(data, 20, 7), 0x400FBDCCu);
    EXPECT_EQ(GpuRenderer_HashWords(data, 0, 0), 0xC4779047u);
    // Three bytes: only the count enters.
    EXPECT_EQ(GpuRenderer_HashWords(data, 3, 0), 0x1A0AEA59u);
    uint8_t other[3] = {0xFF, 0x00, 0x7E};
    EXPECT_EQ(GpuRenderer_HashWords(other, 3, 0), 0x1A0AEA59u);
    // The last whole word does enter.
    uint8_t a[20] = {}, b[20] = {};
    b[16] = 1;
    EXPECT_NE(GpuRenderer_HashWords(a, 20, 0), GpuRenderer_HashWords(b, 20, 0));
}

TEST(GpuSceneKindTest, TheIndexBucketFollowsTheRule) {
    GpuAtlasKey key{0x12345678, 0x9ABC0, 6, 5};
    uint64_t a = 0x12345678ull * 0x9E3779B1ull;
    uint64_t expected = 5 ^ a ^ (6 * 256) ^ (0x9ABC0ull + a * 64 + a / 4 + 0x7F4A7C15ull);
    EXPECT_EQ(GpuAtlasKeyHash{}(key), expected);
    GpuAtlasIndex index;
    EXPECT_EQ(index.max_load_factor(), 1.0f);
    index.emplace(key, GpuAtlasEntry{1, 2, 3, 4});
    EXPECT_EQ(index.bucket(key), expected % index.bucket_count());
}

// The software-exact rebuild: vertex counts by shape, and one triangle's
// set-up worked out by hand.
TEST(GpuSceneExactTest, CountsByShape) {
    struct Row {
        const char* what;
        int32_t x0, y0, x1, y1, x2, y2;
        uint32_t count;
    } rows[] = {
        {"one row after cutting", px(0), px(5) + 100, px(9), px(5) + 4000, px(3), px(5), 0},
        {"collinear", px(0), px(0), px(2), px(2), px(4), px(4), 0},
        {"flat top: lower quad only", px(0), px(2), px(8), px(2), px(4), px(9), 6},
        {"flat bottom: upper triangle only", px(4), px(2), px(0), px(9), px(8), px(9), 3},
        {"general", px(0), px(0), px(8), px(4), px(2), px(9), 9},
        // The short edge steps 8190 4096ths a row for 2 pixels: from its
        // second row on it runs just short of whole pixels, a band of its own.
        {"an edge just short of whole pixels", px(1), px(2), px(7), px(5), px(3), px(9), 15},
    };
    for (const Row& row : rows) {
        RenderPacket p = Packet_Make(0, {row.x0, row.y0, 0x100}, {row.x1, row.y1, 0x100}, {row.x2, row.y2, 0x100});
        SoftwareRenderer_SortTriangleVertices(&p);
        std::vector<GpuSceneVertex> out;
        EXPECT_EQ(GpuScene_ExactVertices(p, DepthEpoch, 64, 48, kNoTexture, &out), row.count) << row.what;
        EXPECT_EQ(out.size(), row.count) << row.what;
    }
}

TEST(GpuSceneExactTest, OneTrianglesGradientsByHand) {
    // (0, 0), (8, 4), (0, 8) in pixels: H = 2^15, A = -2^18, invH = 512, invA = -2^18.
    // u: 0, 8, 0 texels gives 4096 (one texel) per pixel; blue 0, 128, 0 gives
    // 1024 (16 levels) per pixel; depth 0x100 .. 0x900 steps 0x100 a row.
    PacketVertexSpec a{px(0), px(0), 0x100, 0, 0, 0xFF000000u};
    PacketVertexSpec b{px(8), px(4), 0x500, 8 << 12, 0, 0xFF000080u};
    PacketVertexSpec c{px(0), px(8), 0x900, 0, 0, 0xFF000000u};
    RenderPacket p = Packet_Make(0, a, b, c);
    // Prepared by hand as the software preparation leaves a 256-texel-wide
    // texture's coordinates (unchanged), with the epoch added to the depth.
    for (RenderPacketVertex& v : p.vertex) v.depth += DepthEpoch;
    std::vector<GpuSceneVertex> out;
    ASSERT_EQ(GpuScene_ExactVertices(p, DepthEpoch, 64, 48, kNoTexture, &out), 9u);
    // Corners: upper (0, 0) (0, 4) (8px, 4); lower (0, 4) (8px, 4) (0, 8) and (0, 4) (0, 8) (0, 8).
    const double xs[9] = {0, 0, 8, 0, 8, 0, 0, 0, 0};
    const int rowsOf[9] = {0, 4, 4, 4, 4, 8, 4, 8, 8};
    for (int i = 0; i < 9; ++i) {
        const GpuSceneVertex& v = out[i];
        EXPECT_FLOAT_EQ(v.position[0], static_cast<float>((xs[i] - 0.5 + 1.0 / 256) * 2 / 64 - 1)) << i;
        EXPECT_FLOAT_EQ(v.position[1], static_cast<float>(1 - (rowsOf[i] + 0.5) * 2 / 48)) << i;
        EXPECT_EQ(v.position[3], 1.0f);
        // Attributes are taken where the GPU samples the corner, 1/256 pixel right of it.
        EXPECT_FLOAT_EQ(v.texCoord[0], static_cast<float>(xs[i] + 1.0 / 256)) << i;
        EXPECT_FLOAT_EQ(v.position[2], static_cast<float>((0x100 + 0x100 * rowsOf[i]) / 4294967296.0)) << i;
        uint32_t blue = static_cast<uint32_t>(xs[i] * 16);
        EXPECT_EQ(v.colour, 0xFF000000u | std::min(blue, 255u)) << i;
        EXPECT_EQ(memcmp(v.region, kNoTexture, sizeof kNoTexture), 0);
    }
}

TEST(GpuSceneExactTest, SliversAndFarCornersStayDefined) {
    // Under the sanitizers an overflowing signed product would stop here.
    std::mt19937 random(73);
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, -(1 << 30), 1 << 30, px((1 << 19) - 1), px(-(1 << 19)), 0, 4096};
    std::vector<GpuSceneVertex> out;
    uint32_t produced = 0;
    for (int i = 0; i < 4000; ++i) {
        auto pick = [&] {
            return (random() & 1) != 0 ? extremes[random() % 8] : static_cast<int32_t>(random());
        };
        auto word = [&] { return static_cast<uint32_t>(random()); };
        RenderPacket p = Packet_Make(0, {pick(), pick(), word(), pick(), pick(), word()},
                                     {pick(), pick(), word(), pick(), pick(), word()},
                                     {pick(), pick(), word(), pick(), pick(), word()});
        SoftwareRenderer_SortTriangleVertices(&p);
        out.clear();
        produced += GpuScene_ExactVertices(p, DepthEpoch, 640, 480, kNoTexture, &out);
        for (const GpuSceneVertex& v : out) {
            for (float f : v.position) ASSERT_TRUE(std::isfinite(f));
        }
    }
    // A sliver: area 1 makes invA 2^36.
    RenderPacket sliver = Packet_Make(0, {0, 0, 0, 0, 0, 0xFF00FF00u}, {px(1), px(1), 0xFFFFFF, INT32_MAX, INT32_MIN, 0},
                                      {px(1) + 0, px(2), 0, 0, 0, 0xFFFFFFFFu});
    sliver.vertex[2].screenX = 4096;
    sliver.vertex[1].screenX = 4096 + 4096;
    SoftwareRenderer_SortTriangleVertices(&sliver);
    out.clear();
    GpuScene_ExactVertices(sliver, DepthEpoch, 640, 480, kNoTexture, &out);
    EXPECT_GT(produced, 0u);
}

// The scene pass's viewport: the largest factor of 4, 2 and 1 that keeps it
// within 8192 pixels a side (a larger one is past what devices must take),
// centred on the target (every vertex keeps its pixel) with its corner on a
// whole pixel (1 for an odd side), and the vertex stage's clip-space scale
// its inverse.
TEST(GpuSceneViewportTest, GuardFactorByTargetSize) {
    struct Case {
        uint32_t width, height, factor;
    } cases[] = {
        {1024, 768, 4}, {2048, 1536, 4}, {2050, 100, 2}, {100, 3000, 2}, {4096, 4096, 2}, {4098, 10, 1}, {16384, 16384, 1}, {1023, 768, 1}, {1024, 767, 1},
    };
    for (const Case& c : cases) {
        GpuSceneViewport v = GpuScene_GuardedViewport(c.width, c.height);
        float k = static_cast<float>(c.factor);
        EXPECT_EQ(v.width, k * static_cast<float>(c.width)) << c.width << "x" << c.height;
        EXPECT_EQ(v.height, k * static_cast<float>(c.height)) << c.width << "x" << c.height;
        EXPECT_EQ(v.clipScale, 1.0f / k) << c.width << "x" << c.height;
        EXPECT_EQ(v.x + v.width / 2, static_cast<float>(c.width) / 2) << c.width << "x" << c.height;
        EXPECT_EQ(v.y + v.height / 2, static_cast<float>(c.height) / 2) << c.width << "x" << c.height;
        EXPECT_EQ(v.x, std::floor(v.x)) << c.width << "x" << c.height;
        EXPECT_EQ(v.y, std::floor(v.y)) << c.width << "x" << c.height;
        if (c.factor > 1) {
            EXPECT_LE(v.width, 8192.0f);
            EXPECT_LE(v.height, 8192.0f);
        }
    }
}

TEST_F(GpuSceneTest, SmoothDepthZeroGivesWOneAndATextureSpansItsTexels) {
    const PacketTextureSet& set = Textures({}, {GfxImage_Argb(64, 32, std::vector<uint32_t>(64 * 32, 0xFF102030u))});
    GraphicsTextureSetImage* entry = Entry(set, 0);
    ASSERT_EQ(entry->log2Width, 6u);
    RenderPacket p = Packet_Make(0x10000, {px(2), px(3), 0, 0, 0, 0x80FF0000u},
                                 {px(10), px(3), 0x400, 0x100000, 0, 0xFF00FF00u},
                                 {px(2), px(9), 0x800, 0, 0x100000, 0xFF0000FFu}, set.Entry(0));
    std::vector<GpuSceneVertex> smooth;
    uint16_t region[4] = {0, 0, 63, 31};
    GpuScene_SmoothVertices(p, 6, 5, true, 64, 48, region, &smooth);
    ASSERT_EQ(smooth.size(), 3u);
    EXPECT_EQ(smooth[0].position[3], 1.0f);
    EXPECT_EQ(smooth[0].position[2], 0.0f);
    EXPECT_FLOAT_EQ(smooth[0].position[0], static_cast<float>((2 - 0.5) * 2 / 64 - 1));
    EXPECT_FLOAT_EQ(smooth[0].position[1], static_cast<float>(1 - (3 + 0.5) * 2 / 48));
    EXPECT_EQ(smooth[1].position[3], 1024.0f);
    EXPECT_FLOAT_EQ(smooth[1].position[2] / smooth[1].position[3], 0x400 / 4294967296.0f);
    EXPECT_EQ(smooth[1].texCoord[0], 64.0f);
    EXPECT_EQ(smooth[2].texCoord[1], 32.0f);
    EXPECT_EQ(smooth[0].colour, 0x80FF0000u);

    // The software-exact form reaches the same 64 texels at the far end.
    RenderPacket prepared = p;
    SoftwareRenderer_SortTriangleVertices(&prepared);
    std::vector<GpuSceneVertex> exact;
    ASSERT_EQ(GpuScene_ExactVertices(prepared, DepthEpoch, 64, 48, region, &exact), 6u);  // flat top
    EXPECT_NEAR(exact[1].texCoord[0], 64.0f, 0.05f);  // the top row's right end (the gradient truncates)
}

TEST_F(GpuSceneTest, KindThreeRunsSplitOnlyWhereBoxesOverlap) {
    Open();
    RenderPacket left = Packet_MakePixels(0x4000, 0, 0, 10, 0, 0, 10, 0x80FFFFFFu);
    RenderPacket right = Packet_MakePixels(0x4000, 20, 0, 30, 0, 20, 10, 0x80FFFFFFu);
    RenderPacket overlapping = Packet_MakePixels(0x4000, 5, 5, 15, 5, 5, 15, 0x80FFFFFFu);
    Collect({left, right});
    ASSERT_EQ(GpuScene.runs.size(), 1u);
    EXPECT_EQ(GpuScene.runs[0].kind, 3u);
    EXPECT_EQ(GpuScene.runs[0].vertexCount, 6u);
    Collect({overlapping});
    ASSERT_EQ(GpuScene.runs.size(), 2u);
    EXPECT_EQ(GpuScene.runs[1].firstVertex, 6u);
    // Kinds 0 to 2 in sequence merge whatever they cover; a kind or scissor change starts a run.
    Collect({Packet_MakePixels(0, 0, 0, 10, 0, 0, 10, 0xFFFFFFFFu), Packet_MakePixels(0, 0, 0, 10, 0, 0, 10, 0xFFFFFFFFu)});
    Collect({Packet_MakePixels(0x2000, 0, 0, 10, 0, 0, 10, 0xFFFFFFFFu)});
    Collect({Packet_MakePixels(0x2000, 0, 0, 10, 0, 0, 10, 0xFFFFFFFFu)}, 20, 30);
    ASSERT_EQ(GpuScene.runs.size(), 5u);
    EXPECT_EQ(GpuScene.runs[2].kind, 0u);
    EXPECT_EQ(GpuScene.runs[2].vertexCount, 6u);
    EXPECT_EQ(GpuScene.runs[3].kind, 2u);
    EXPECT_EQ(GpuScene.runs[4].scissor[2], 30);
    EXPECT_EQ(GpuScene.runs[4].scissor[3], 20);
    EXPECT_EQ(GpuScene.runs[0].scissor[2], 64);
    // Skipped variants add nothing, but every packet of a list is counted.
    uint32_t counted = RasterPacketCount;
    Collect({Packet_MakePixels(0x3000, 0, 0, 10, 0, 0, 10, 0xFFFFFFFFu),
             Packet_MakePixels(0x27000, 0, 0, 10, 0, 0, 10, 0xFFFFFFFFu)});
    EXPECT_EQ(GpuScene.runs.size(), 5u);
    EXPECT_EQ(RasterPacketCount, counted + 2);

    // The scissor is the rectangle clamped to the game and scaled to target pixels.
    Open(64, 48, 2);
    GpuRenderer_CollectScene(100, 30, -5, 10, List({Packet_MakePixels(0, 0, 0, 10, 0, 0, 10, 0xFFFFFFFFu)}));
    ASSERT_EQ(GpuScene.runs.size(), 1u);
    EXPECT_EQ(std::vector<int32_t>(GpuScene.runs[0].scissor, GpuScene.runs[0].scissor + 4),
              (std::vector<int32_t>{20, 0, 40, 96}));
    // An empty one collects nothing.
    GpuRenderer_CollectScene(10, 30, 10, 10, List({Packet_MakePixels(0, 0, 0, 10, 0, 0, 10, 0xFFFFFFFFu)}));
    EXPECT_EQ(GpuScene.runs.size(), 1u);
}

TEST_F(GpuSceneTest, CollectionLeavesTheListsPacketsAndCursorAsTheyWere) {
    GpuRenderer.raster = 1;
    Open();
    std::vector<RenderPacket> packets = {Packet_MakePixels(0, 3, 9, 1, 2, 7, 5, 0xFF102030u, 0x20),
                                         Packet_MakePixels(0x10000, 3, 9, 1, 2, 7, 5, 0xFF102030u, 0x20)};
    RenderPacketList* list = List(packets);
    uint32_t cursor = list->cursor;
    GpuRenderer_CollectScene(48, 64, 0, 0, list);
    EXPECT_EQ(list->cursor, cursor);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(memcmp(PacketList_Packet(list, i), &packets[i], sizeof(RenderPacket)), 0) << i;
    }
    // The textured flag without a texture draws untextured: both packets give
    // 15 vertices (the apex row, the upper rows whose short edge runs just
    // short of whole pixels as a band of their own, the lower half).
    EXPECT_EQ(GpuScene.vertices.size(), 30u);

    // No scene open: the list reaches the software walk unprepared, and the
    // walk prepares each packet once (its depth carries one epoch).
    GpuRenderer_EndScene();
    GraphicsAssetSlotTable savedAssets = GraphicsAssetSlots;
    GraphicsAssetSlots.LockSurface = nullptr;
    GraphicsAssetSlots.UnlockSurface = nullptr;
    ScreenSurface.pixels = 0;  // nothing drawn, every packet still prepared
    list->cursor = cursor;
    GpuRenderer_CollectScene(48, 64, 0, 0, list);
    GraphicsAssetSlots = savedAssets;
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(PacketList_Packet(list, i)->vertex[0].depth, 0x20 + DepthEpoch) << i;
    }
}

TEST_F(GpuSceneTest, StagingAlignsTheStartAndPadsRowsTo64Texels) {
    Open();
    const PacketTextureSet& set =
        Textures({GfxBank_Ramp(0xFF)}, {GfxImage_Indexed(64, 64, 0, Indices(64 * 64, 1)),
                                        GfxImage_Indexed(16, 16, 0, Indices(16 * 16, 2))});
    GpuScene.texels.assign(100, 0);
    GpuAtlas_StageTexture(Entry(set, 0), 0, 0);
    GpuAtlas_StageTexture(Entry(set, 1), 64, 0);
    ASSERT_EQ(GpuScene.uploads.size(), 2u);
    EXPECT_EQ(GpuScene.uploads[0].texelOffset, 128u);
    EXPECT_EQ(GpuScene.uploads[0].rowPitch, 64u);
    EXPECT_EQ(GpuScene.uploads[1].texelOffset, 128u + 64 * 64);
    EXPECT_EQ(GpuScene.uploads[1].rowPitch, 64u);
    EXPECT_EQ(GpuScene.texels.size(), 128u + 64 * 64 + 64 * 16);
    // The texels are the palette's colours (first words), not its display colours.
    GfxBank bank = GfxBank_Ramp(0xFF);
    Bytes indices = Indices(16 * 16, 2);
    EXPECT_EQ(GpuScene.texels[128 + 64 * 64 + 64 * 3 + 5], bank[indices[16 * 3 + 5]]);
    EXPECT_EQ(GpuScene.stats.texelsConverted, 64u * 64 + 16 * 16);
}

TEST_F(GpuSceneTest, ShelvesMatchHeightsExactly) {
    struct Step {
        uint32_t width, height, x, y;
    } steps[] = {{64, 64, 0, 0}, {32, 32, 0, 64}, {64, 64, 64, 0}, {32, 32, 32, 64}, {4040, 32, 0, 96},
                 {4096, 64, 0, 128}};
    for (const Step& step : steps) {
        uint32_t x = 99, y = 99;
        ASSERT_TRUE(GpuAtlas_Allocate(step.width, step.height, &x, &y)) << step.width << "x" << step.height;
        EXPECT_EQ(x, step.x) << step.width << "x" << step.height;
        EXPECT_EQ(y, step.y) << step.width << "x" << step.height;
    }
    EXPECT_EQ(GpuAtlas.nextFreeRow, 192u);
    uint32_t x = 0, y = 0;
    EXPECT_FALSE(GpuAtlas_Allocate(16, 4096 - 192 + 1, &x, &y));
    EXPECT_TRUE(GpuAtlas_Allocate(16, 4096 - 192, &x, &y));
}

TEST_F(GpuSceneTest, TheIndexHashesOncePerSceneAndRestagesOnlyChangedContent) {
    const PacketTextureSet& set = Textures({GfxBank_Ramp(0xFF)}, {GfxImage_Indexed(32, 32, 0, Indices(32 * 32, 3))});
    GraphicsTextureSetImage* entry = Entry(set, 0);
    uint16_t region[4] = {};
    Open();
    ASSERT_TRUE(GpuAtlas_Lookup(entry, GpuScene.sceneNumber, region));
    EXPECT_EQ(region[2], 31);
    EXPECT_EQ(GpuScene.uploads.size(), 1u);
    ASSERT_TRUE(GpuAtlas_Lookup(entry, GpuScene.sceneNumber, region));
    EXPECT_EQ(GpuScene.uploads.size(), 1u);
    // A later scene with the same content stages nothing; a changed palette
    // entry is staged again at the same place.
    GpuScene.uploads.clear();
    Open();
    ASSERT_TRUE(GpuAtlas_Lookup(entry, GpuScene.sceneNumber, region));
    EXPECT_TRUE(GpuScene.uploads.empty());
    auto* asset = static_cast<uint8_t*>(set.asset);
    asset[kImageAssetHeaderBytes + 8 * 200] ^= 0x11;
    // Within the same scene the content is not hashed again.
    ASSERT_TRUE(GpuAtlas_Lookup(entry, GpuScene.sceneNumber, region));
    EXPECT_TRUE(GpuScene.uploads.empty());
    Open();
    ASSERT_TRUE(GpuAtlas_Lookup(entry, GpuScene.sceneNumber, region));
    ASSERT_EQ(GpuScene.uploads.size(), 1u);
    EXPECT_EQ(GpuScene.uploads[0].x, region[0]);
    EXPECT_EQ(GpuScene.uploads[0].y, region[1]);
    EXPECT_EQ(GpuAtlas.index.size(), 1u);
}

TEST_F(GpuSceneTest, AFullAtlasStartsOverOnceLoggedAndDropsTheStagedTexels) {
    const PacketTextureSet& set = Textures({}, {GfxImage_Argb(16, 16, std::vector<uint32_t>(256, 0xFF0000FFu)),
                                                GfxImage_Argb(32, 32, std::vector<uint32_t>(1024, 0xFF00FF00u))});
    LogCapture log;
    Open();
    uint16_t region[4] = {};
    ASSERT_TRUE(GpuAtlas_Lookup(Entry(set, 0), GpuScene.sceneNumber, region));
    uint32_t x = 0, y = 0;
    ASSERT_TRUE(GpuAtlas_Allocate(4096, 4096 - 16, &x, &y));  // every row taken
    ASSERT_TRUE(GpuAtlas_Lookup(Entry(set, 1), GpuScene.sceneNumber, region));
    EXPECT_EQ(region[0], 0);
    EXPECT_EQ(region[1], 0);
    EXPECT_EQ(log.CountStartingWith("SDL_GPU renderer: texture atlas (nearly) full, starting over"), 1u);
    ASSERT_EQ(GpuScene.uploads.size(), 1u);  // the 16 x 16 one was dropped with the reset
    EXPECT_EQ(GpuScene.uploads[0].width, 32u);
    EXPECT_EQ(GpuScene.uploads[0].texelOffset, 0u);
    ASSERT_TRUE(GpuAtlas_Allocate(4096, 4096 - 32, &x, &y));
    ASSERT_TRUE(GpuAtlas_Lookup(Entry(set, 0), GpuScene.sceneNumber, region));
    EXPECT_EQ(log.CountStartingWith("SDL_GPU renderer: texture atlas (nearly) full, starting over"), 1u);
    // A scene that begins above row 3072 starts over too, silently after the first time.
    GpuAtlas_Forget();
    GpuAtlas.nextFreeRow = 3073;
    ScreenSurface.width = 0;  // no depth target: the scene stays closed
    ScreenSurface.height = 0;
    Draw2dSlotTable saved = Draw2dSlots;
    Draw2dSlots.FillRect = nullptr;
    GpuRenderer_BeginScene(10, 10, 0, 0);
    Draw2dSlots = saved;
    EXPECT_EQ(GpuAtlas.nextFreeRow, 0u);
    EXPECT_FALSE(GpuScene.open);
    EXPECT_EQ(log.CountStartingWith("SDL_GPU renderer: texture atlas"), 1u);
}

TEST_F(GpuSceneTest, ADroppedFrameWithStagedTexturesForgetsTheAtlasSilently) {
    const PacketTextureSet& set = Textures({}, {GfxImage_Argb(16, 16, std::vector<uint32_t>(256, 0xFF0000FFu))});
    LogCapture log;
    Open();
    Collect({Packet_Make(0x10000, {px(1), px(1), 0x10, 0, 0}, {px(20), px(2), 0x10, 0x100000, 0},
                         {px(3), px(30), 0x10, 0, 0x100000}, set.Entry(0))});
    GpuRenderer_EndScene();
    ASSERT_EQ(GpuFrame.scenes.size(), 1u);
    ASSERT_EQ(GpuFrame.scenes[0]->uploads.size(), 1u);
    ASSERT_EQ(GpuAtlas.index.size(), 1u);
    // The uploads never happen: the index would name texels the atlas lacks.
    GpuRenderer_DropFrame();
    EXPECT_TRUE(GpuAtlas.index.empty());
    EXPECT_EQ(GpuAtlas.nextFreeRow, 0u);
    EXPECT_TRUE(GpuFrame.scenes.empty());
    EXPECT_EQ(log.CountStartingWith("SDL_GPU renderer: texture atlas"), 0u);
    // The next scene stages the texture again.
    Open();
    Collect({Packet_Make(0x10000, {px(1), px(1), 0x10, 0, 0}, {px(20), px(2), 0x10, 0x100000, 0},
                         {px(3), px(30), 0x10, 0, 0x100000}, set.Entry(0))});
    EXPECT_EQ(GpuScene.uploads.size(), 1u);
}

TEST_F(GpuSceneTest, TexturesOutsideTheirAssetAreSkippedAndLoggedOncePerStart) {
    const PacketTextureSet& set = Textures({GfxBank_Ramp(0xFF)}, {GfxImage_Indexed(16, 16, 0, Indices(256, 4)),
                                                                   GfxImage_Indexed(16, 16, 0, Indices(256, 5))});
    auto* rows = reinterpret_cast<GfxImageEntry*>(static_cast<uint8_t*>(set.asset) +
                                                  ImageAsset_Word(set.asset, kGfxTableOffsetOffset));
    rows[0].bank = 1;  // the asset has one bank
    rows[1].pixelOffset += 1;  // the last texel lies past the asset's size word
    LogCapture log;
    Open();
    uint16_t region[4] = {};
    EXPECT_FALSE(GpuAtlas_Lookup(Entry(set, 0), GpuScene.sceneNumber, region));
    EXPECT_FALSE(GpuAtlas_Lookup(Entry(set, 1), GpuScene.sceneNumber, region));
    EXPECT_EQ(log.CountStartingWith("SDL_GPU renderer: skipped a 16x16 texture outside its gfx asset"), 1u);
    EXPECT_TRUE(log.Has("SDL_GPU renderer: skipped a 16x16 texture outside its gfx asset (bank 1, " +
                        std::to_string(rows[0].pixelOffset + 256) + " of " +
                        std::to_string(ImageAsset_Word(set.asset, kGfxSizeOffset)) + " bytes)"));
    EXPECT_TRUE(GpuScene.uploads.empty());
    // Sides above 4096 and zero pointers skip silently.
    GraphicsTextureSetImage wide = *Entry(set, 0);
    rows[0].bank = 0;
    wide.log2Width = 13;
    EXPECT_FALSE(GpuAtlas_Lookup(&wide, GpuScene.sceneNumber, region));
    wide = *Entry(set, 0);
    wide.asset = 0;
    EXPECT_FALSE(GpuAtlas_Lookup(&wide, GpuScene.sceneNumber, region));
    EXPECT_TRUE(GpuAtlas_Lookup(Entry(set, 0), GpuScene.sceneNumber, region));
    // A new start logs again.
    GpuRenderer_ReleaseSceneResources();
    Open();
    EXPECT_FALSE(GpuAtlas_Lookup(Entry(set, 1), GpuScene.sceneNumber, region));
    EXPECT_EQ(log.CountStartingWith("SDL_GPU renderer: skipped a 16x16 texture outside its gfx asset"), 2u);
}

TEST_F(GpuSceneTest, EndSceneHandsTheListsOverAndTheStatisticsLineFollowsTenSeconds) {
    GpuRenderer.raster = 1;
    LogCapture log;
    Open();
    Collect({Packet_MakePixels(0, 0, 0, 10, 0, 0, 10, 0xFFFFFFFFu)});
    GpuRenderer_EndScene();
    ASSERT_EQ(GpuFrame.scenes.size(), 1u);
    EXPECT_EQ(GpuFrame.scenes[0]->vertices.size(), 6u);  // a flat top: the lower quad
    EXPECT_EQ(GpuFrame.scenes[0]->width, 64);
    EXPECT_TRUE(GpuScene.vertices.empty());
    EXPECT_EQ(log.CountStartingWith("SDL_GPU renderer ("), 0u);
    // Ten seconds later the next closed scene writes the line.
    GpuScene.stats.lastLineTicks -= SDL_GetPerformanceFrequency() * 11;
    Open();
    Collect({Packet_MakePixels(0x1000, 0, 0, 10, 0, 0, 10, 0x80FFFFFFu)});
    GpuRenderer_EndScene();
    ASSERT_EQ(log.CountStartingWith("SDL_GPU renderer (, software-exact): 2 scenes in 11.0 s, per scene: collect "), 1u)
        << (log.Lines().empty() ? "" : log.Lines().back());
    std::string line = log.Lines().back();
    EXPECT_NE(line.find(" ms, 2 GPU triangles, 1 runs, 0 texels converted"), std::string::npos) << line;
    EXPECT_EQ(GpuScene.stats.scenes, 0u);
    // Without a counted scene nothing is written.
    GpuScene_LogStatistics(12.0, "vulkan");
    EXPECT_EQ(log.CountStartingWith("SDL_GPU renderer ("), 1u);
}

TEST(GpuSceneSizeTest, UploadAndVertexBufferSizesStayIn32Bits) {
    uint64_t need = 0;
    EXPECT_TRUE(GpuScene_UploadBytes(100, 3, &need));
    EXPECT_EQ(need, 400u + 4 + 3 * 36);
    // 2^30 texels and 2^26 vertices pass 32 bits: refused, not wrapped.
    EXPECT_FALSE(GpuScene_UploadBytes(uint64_t{1} << 30, uint64_t{1} << 26, &need));
    EXPECT_EQ(GpuScene_VertexBufferSize(0, 36), 0x100000u);
    EXPECT_EQ(GpuScene_VertexBufferSize(0x100000, 0x100001), 0x200000u);
    EXPECT_EQ(GpuScene_VertexBufferSize(0x200000, 0x900000), 0x1000000u);
    EXPECT_EQ(GpuScene_VertexBufferSize(0x80000000u, 0x80000001u), 0u);  // would need 2^32
    EXPECT_EQ(GpuScene_VertexBufferSize(0, 0x1FFFFFFFFull), 0u);
}
