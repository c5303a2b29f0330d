// The 2D batches without a device: batch breaks by texture, pipeline and
// scene marker, clipping, texture coordinates of plain, scaled and rotated
// images, and the scaled image's 8.8 step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "gpu/draw2d_gpu.h"
#include "render/draw2d.h"

namespace {

SDL_GPUTexture* fakeTexture(uintptr_t n) { return reinterpret_cast<SDL_GPUTexture*>(n * 0x100); }

DrawCommand image(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t variant = 0) {
    DrawCommand c{};
    c.kind = 0;
    c.variant = variant;
    c.paletteBank = -1;
    c.dest[0] = x;
    c.dest[1] = y;
    c.dest[2] = x + width;
    c.dest[3] = y + height;
    c.clip[0] = 0;
    c.clip[1] = 0;
    c.clip[2] = 640;
    c.clip[3] = 480;
    c.colour = 0xFFFFFFFFu;
    return c;
}
DrawCommand fill(int32_t x, int32_t y, int32_t width, int32_t height) {
    DrawCommand c = image(x, y, width, height);
    c.kind = 1;
    c.variant = 3;
    c.colour = 0xFF102030u;
    for (int i = 0; i < 4; ++i) c.clip[i] = c.dest[i];
    return c;
}
DrawCommand marker(int32_t x, int32_t y, int32_t width, int32_t height) {
    DrawCommand c = fill(x, y, width, height);
    c.kind = 3;
    c.colour = 0;
    return c;
}
UiTextureRef page(uintptr_t n, uint32_t width = 10, uint32_t height = 10) {
    return {fakeTexture(n), 0.25f, 0.5f, 0.75f, 1.0f, width, height};
}

struct BatchShape {
    uint8_t pipeline;
    uint8_t marker;
    uint32_t first, count;
    bool operator==(const BatchShape&) const = default;
};
std::vector<BatchShape> shapes() {
    std::vector<BatchShape> out;
    for (const UiDrawItem& b : GpuFrame.batches) out.push_back({b.pipeline, b.sceneMarker, b.firstVertex, b.vertexCount});
    return out;
}

class Gpu2dBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        GpuFrame.vertices.clear();
        GpuFrame.batches.clear();
        GpuRenderer.targetScale = 1;
    }
    void TearDown() override {
        GpuFrame.vertices.clear();
        GpuFrame.batches.clear();
        GpuRenderer.targetScale = 1;
    }
    static void Build(const std::vector<DrawCommand>& commands, const std::vector<UiTextureRef>& refs) {
        GpuFrame.vertices.clear();
        GpuFrame.batches.clear();
        Gpu2d_BuildBatches(commands.data(), static_cast<uint32_t>(commands.size()), refs.data(),
                           static_cast<uint32_t>(refs.size()));
    }
};

}  // namespace

TEST_F(Gpu2dBatchTest, BatchesBreakAtTextureAndPipelineChangesAndAtMarkers) {
    struct Case {
        const char* name;
        std::vector<DrawCommand> commands;
        std::vector<UiTextureRef> refs;
        std::vector<BatchShape> batches;
    } cases[] = {
        {"two images of one page", {image(0, 0, 4, 4), image(8, 0, 4, 4)}, {page(1), page(1)}, {{0, 0, 0, 12}}},
        {"a fill between them",
         {image(0, 0, 4, 4), fill(0, 0, 2, 2), image(8, 0, 4, 4)},
         {page(1), {}, page(1)},
         {{0, 0, 0, 6}, {4, 0, 6, 6}, {0, 0, 12, 6}}},
        {"another page", {image(0, 0, 4, 4), image(8, 0, 4, 4)}, {page(1), page(2)}, {{0, 0, 0, 6}, {0, 0, 6, 6}}},
        {"another variant", {image(0, 0, 4, 4), image(8, 0, 4, 4, 2)}, {page(1), page(1)},
         {{0, 0, 0, 6}, {2, 0, 6, 6}}},
        {"a marker splits",
         {image(0, 0, 4, 4), marker(0, 0, 32, 24), image(8, 0, 4, 4)},
         {page(1), {}, page(1)},
         {{0, 0, 0, 6}, {0, 1, 6, 0}, {0, 0, 6, 6}}},
        {"an image outside its clip keeps the batch",
         {image(0, 0, 4, 4), image(700, 0, 4, 4), image(8, 0, 4, 4)},
         {page(1), page(2), page(1)},
         {{0, 0, 0, 12}}},
        {"no texture, no quad", {image(0, 0, 4, 4), image(8, 0, 4, 4)}, {page(1)}, {{0, 0, 0, 6}}},
        {"variant above 3 draws nothing", {image(0, 0, 4, 4, 4)}, {page(1)}, {}},
        {"fills share one batch", {fill(0, 0, 2, 2), fill(5, 5, 2, 2)}, {}, {{4, 0, 0, 12}}},
    };
    for (const Case& c : cases) {
        Build(c.commands, c.refs);
        EXPECT_EQ(shapes(), c.batches) << c.name;
    }
    // The marker carries the command's clip rectangle as x, y, width, height.
    Build({marker(3, 4, 30, 20)}, {});
    ASSERT_EQ(GpuFrame.batches.size(), 1u);
    const UiDrawItem& m = GpuFrame.batches[0];
    EXPECT_EQ(m.sceneX, 3);
    EXPECT_EQ(m.sceneY, 4);
    EXPECT_EQ(m.sceneWidth, 30);
    EXPECT_EQ(m.sceneHeight, 20);
}

TEST_F(Gpu2dBatchTest, AClippedQuadKeepsItsTextureCoordinatesAndScales) {
    // Destination 10..20 x 0..10 clipped at x 15 and y 5: half the texture in each direction.
    int32_t destination[4] = {10, 0, 20, 10};
    int32_t clip[4] = {15, 5, 30, 30};
    UiTextureRef ref = page(1);
    GpuRenderer.targetScale = 2;
    Gpu2d_AppendQuad(destination, clip, &ref, 0x80FFFFFFu, 1, 2);
    ASSERT_EQ(GpuFrame.vertices.size(), 6u);
    const float expected[6][4] = {{30, 10, 0.5f, 0.75f}, {40, 10, 0.75f, 0.75f}, {30, 20, 0.5f, 1.0f},
                                  {40, 10, 0.75f, 0.75f}, {40, 20, 0.75f, 1.0f}, {30, 20, 0.5f, 1.0f}};
    for (int i = 0; i < 6; ++i) {
        const Gpu2dVertex& v = GpuFrame.vertices[i];
        EXPECT_FLOAT_EQ(v.position[0], expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v.position[1], expected[i][1]) << i;
        EXPECT_FLOAT_EQ(v.texCoord[0], expected[i][2]) << i;
        EXPECT_FLOAT_EQ(v.texCoord[1], expected[i][3]) << i;
        EXPECT_EQ(v.colour, 0x80FFFFFFu);
        EXPECT_EQ(v.flags, 1u);
    }
    // An empty intersection appends nothing.
    int32_t away[4] = {20, 0, 30, 10};
    Gpu2d_AppendQuad(destination, away, &ref, 0, 0, 2);
    EXPECT_EQ(GpuFrame.vertices.size(), 6u);
}

TEST_F(Gpu2dBatchTest, ScaledImagesStepBy8Point8TexelsFromTheFirstTexelCentre) {
    struct Case {
        int32_t source, destination;
        double step;
    } cases[] = {{100, 200, 127.0 / 256}, {100, 100, 1.0}, {3, 7, 85.0 / 256}, {64, 2, 63.0}};
    for (const Case& c : cases) {
        DrawCommand command = image(0, 0, c.destination, 1);
        command.kind = 5;
        command.variant = 3;
        command.srcSize[0] = c.source;
        command.srcSize[1] = 1;
        command.clip[2] = c.destination;
        command.clip[3] = 1;
        UiTextureRef ref{fakeTexture(1), 0.0f, 0.0f, 1.0f, 1.0f, static_cast<uint32_t>(c.source), 1};
        Build({command}, {ref});
        ASSERT_EQ(GpuFrame.vertices.size(), 6u) << c.source;
        float u0 = GpuFrame.vertices[0].texCoord[0], u1 = GpuFrame.vertices[1].texCoord[0];
        // Destination pixel i's centre samples texel i x step (its centre).
        for (int32_t i : {0, c.destination / 2, c.destination - 1}) {
            double u = u0 + (u1 - u0) * (i + 0.5) / c.destination;
            EXPECT_NEAR(u * c.source - 0.5, i * c.step, 1e-4) << c.source << " to " << c.destination << " at " << i;
        }
        EXPECT_EQ(GpuFrame.batches[0].pipeline, kGpu2dScaled);
    }
    // A reference of another size, or a destination 1 wide, draws nothing.
    DrawCommand command = image(0, 0, 1, 1);
    command.kind = 5;
    command.srcSize[0] = 4;
    command.srcSize[1] = 1;
    Build({command}, {{fakeTexture(1), 0, 0, 1, 1, 4, 1}});
    EXPECT_TRUE(GpuFrame.vertices.empty());
    command = image(0, 0, 8, 1);
    command.kind = 5;
    command.srcSize[0] = 4;
    command.srcSize[1] = 1;
    Build({command}, {{fakeTexture(1), 0, 0, 1, 1, 5, 1}});
    EXPECT_TRUE(GpuFrame.vertices.empty());
}

TEST_F(Gpu2dBatchTest, TheRotatedImageSamplesTheWalksTexelUnderEachPixelCentre) {
    // A 16 x 8 image in an own texture of 18 x 10 texels.
    UiTextureRef ref{fakeTexture(3), 1.0f / 18, 1.0f / 10, 17.0f / 18, 9.0f / 10, 16, 8};
    DrawCommand c{};
    c.kind = 4;
    c.variant = 3;
    c.dest[0] = 5;
    c.dest[1] = 6;
    c.dest[2] = 25;
    c.dest[3] = 26;
    c.clip[0] = 7;
    c.clip[1] = 6;
    c.clip[2] = 25;
    c.clip[3] = 20;
    // u starts at texel 2.5 and turns: +0.75 per column, +0.25 per row; v +0.5 per column, -0.125 per row.
    int32_t affine[6] = {10240, 16384, 3072, 2048, 1024, -512};
    for (int i = 0; i < 6; ++i) c.affine[i] = affine[i];
    Build({c, c}, {ref, ref});
    ASSERT_EQ(GpuFrame.batches.size(), 1u);
    EXPECT_EQ(GpuFrame.batches[0].pipeline, kGpu2dMinimap);
    ASSERT_EQ(GpuFrame.vertices.size(), 12u);
    // At every corner (X, Y) the coordinates are the walk's at the pixel-centre
    // offsets (X - 5 - 0.5, Y - 6 - 0.5), shifted half a texel, in texture units.
    for (const Gpu2dVertex& v : GpuFrame.vertices) {
        double dx = v.position[0] - 5 - 0.5, dy = v.position[1] - 6 - 0.5;
        double u = (affine[0] + affine[2] * dx + affine[4] * dy) / 4096.0 + 0.5;
        double w = (affine[1] + affine[3] * dx + affine[5] * dy) / 4096.0 + 0.5;
        EXPECT_NEAR(v.texCoord[0], (u + 1) / 18, 1e-6);
        EXPECT_NEAR(v.texCoord[1], (w + 1) / 10, 1e-6);
        EXPECT_EQ(v.colour, 0xFFFFFFFFu);
        EXPECT_EQ(v.flags, 0xFFFFFFFFu);
        EXPECT_TRUE(v.position[0] == 7 || v.position[0] == 25);
        EXPECT_TRUE(v.position[1] == 6 || v.position[1] == 20);
    }
}
