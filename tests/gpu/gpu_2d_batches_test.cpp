// The 2D batches without a device: batch breaks by texture, pipeline and
// scene marker, clipping, texture coordinates of plain, scaled and rotated
// images, the scaled image's 8.8 step, and grids of tiles drawn as few quads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "gpu/draw2d_gpu.h"
#include "gpu/ui_texture_pages.h"
#include "render/draw2d.h"
#include "tests/fixtures/image_files.h"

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

// --- grids of tiles ------------------------------------------------------------------------

namespace {

uintptr_t nextFakePage = 0x7000;
SDL_GPUTexture* fakePage(SDL_GPUDevice*, uint32_t, uint32_t) {
    nextFakePage += 0x10;
    return reinterpret_cast<SDL_GPUTexture*>(nextFakePage);
}
void keepPage(SDL_GPUDevice*, SDL_GPUTexture*) {}
SDL_GPUDevice* const kFakeDevice = reinterpret_cast<SDL_GPUDevice*>(uintptr_t{0x900});

// The tiled blit's records of one image: tiles of w x h from (x, y), `columns`
// across and `rows` down, each clipped by `clip` (its draw clip narrowed to
// the tile, as the recorder does); tiles the clip hides are not recorded.
void recordTiles(std::vector<DrawCommand>* commands, std::vector<UiTextureRef>* refs, const void* asset,
                 int32_t bank, const UiTextureRef& tile, int32_t x, int32_t y, int32_t w, int32_t h, int32_t columns,
                 int32_t rows, const int32_t clip[4]) {
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            DrawCommand command = image(x + c * w, y + r * h, w, h);
            command.asset = asset;
            command.paletteBank = bank;
            int32_t shown[4];
            const int32_t dest[4] = {command.dest[0], command.dest[1], command.dest[2], command.dest[3]};
            shown[0] = std::max(dest[0], clip[0]);
            shown[1] = std::max(dest[1], clip[1]);
            shown[2] = std::min(dest[2], clip[2]);
            shown[3] = std::min(dest[3], clip[3]);
            if (shown[0] >= shown[2] || shown[1] >= shown[3]) continue;
            for (int i = 0; i < 4; ++i) command.clip[i] = shown[i];
            commands->push_back(command);
            refs->push_back(tile);
        }
    }
}

// What each pixel shows, as the texel (x, y) of the tile image, from the
// frame's quads: each pixel centre's texture coordinate looked up in the
// cached image it falls in (a repeated image's texel taken modulo the tile).
std::map<std::pair<int32_t, int32_t>, std::pair<uint32_t, uint32_t>> shownTexels(uint32_t tileW, uint32_t tileH) {
    std::map<std::pair<int32_t, int32_t>, std::pair<uint32_t, uint32_t>> shown;
    for (const UiDrawItem& batch : GpuFrame.batches) {
        const UiTexturePage* page = nullptr;
        uint32_t pageIndex = 0;
        for (uint32_t p = 0; p < UiTextures.mainPages.size(); ++p) {
            if (UiTextures.mainPages[p].texture == batch.texture) page = &UiTextures.mainPages[pageIndex = p];
        }
        if (page == nullptr) continue;
        for (uint32_t q = batch.firstVertex; q + 5 < batch.firstVertex + batch.vertexCount; q += 6) {
            const Gpu2dVertex& a = GpuFrame.vertices[q];
            const Gpu2dVertex& b = GpuFrame.vertices[q + 4];
            for (int32_t y = static_cast<int32_t>(a.position[1]); y < static_cast<int32_t>(b.position[1]); ++y) {
                for (int32_t x = static_cast<int32_t>(a.position[0]); x < static_cast<int32_t>(b.position[0]); ++x) {
                    double fx = (x + 0.5 - a.position[0]) / (b.position[0] - a.position[0]);
                    double fy = (y + 0.5 - a.position[1]) / (b.position[1] - a.position[1]);
                    auto tx = static_cast<uint32_t>(std::floor((a.texCoord[0] + fx * (b.texCoord[0] - a.texCoord[0])) * page->width));
                    auto ty = static_cast<uint32_t>(std::floor((a.texCoord[1] + fy * (b.texCoord[1] - a.texCoord[1])) * page->height));
                    for (const auto& [key, entry] : UiTextures.index) {
                        if (entry.page != pageIndex || tx < entry.x + 1 || tx >= entry.x + 1 + entry.imageWidth ||
                            ty < entry.y + 1 || ty >= entry.y + 1 + entry.imageHeight) {
                            continue;
                        }
                        shown[{x, y}] = {(tx - entry.x - 1) % tileW, (ty - entry.y - 1) % tileH};
                    }
                }
            }
        }
    }
    return shown;
}

}  // namespace

// A grid of one image's tiles becomes a few quads over the image repeated in
// one cached texture, and every pixel shows the texel its own tile showed;
// tiles that are few, clipped apart from the rest or out of line are not
// merged with the others.
TEST_F(Gpu2dBatchTest, AGridOfTilesIsDrawnAsFewQuadsShowingTheTilesTexels) {
    const UiTexturePagesCallTable savedCalls = UiTexturePagesCalls;
    UiTexturePagesCalls = {fakePage, keepPage};
    GfxBank bank{};
    for (uint32_t i = 0; i < 256; ++i) bank[i] = 0xFF000000u | i * 0x010203u;
    Bytes indices(4 * 3);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 17);
    std::vector<uint32_t> texels(4 * 3);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x111111u);
    Bytes asset = GfxFile_Build({bank}, {GfxImage_Argb(4, 3, texels), GfxImage_Indexed(4, 3, 0, indices)});
    const int32_t whole[4] = {0, 0, 1000, 600};
    const int32_t inside[4] = {6, 4, 30, 17};
    struct Case {
        const char* name;
        uint32_t image;
        int32_t x, y, columns, rows;
        const int32_t* clip;
        int32_t skip;   // a tile of the second row left out (-1: none)
        int32_t oddClip;  // a tile whose clip is narrowed on its own (-1: none)
        size_t quads;
    } cases[] = {
        {"a grid of 9 x 7", 0, 2, 1, 9, 7, whole, -1, -1, 1},
        {"a palette grid", 1, 2, 1, 9, 7, whole, -1, -1, 1},
        {"clipped by one rectangle", 0, 2, 1, 9, 7, inside, -1, -1, 1},
        {"wider than a block", 0, 0, 0, 200, 3, whole, -1, -1, 2},
        {"three tiles", 0, 0, 0, 3, 1, whole, -1, -1, 3},
        {"a tile out of the second row", 0, 2, 1, 9, 7, whole, 4, -1, 4},
        // Tile 20 (row 2) and the runs holding it stay apart: 9 quads.
        {"a clip of its own", 0, 2, 1, 9, 7, whole, -1, 20, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(UiTexturePages_Start(kFakeDevice));
        UiTextureRef tile{};
        ASSERT_TRUE(UiTexturePages_CacheImage(asset.data(), c.image, -1, &tile));
        std::vector<DrawCommand> commands;
        std::vector<UiTextureRef> refs;
        recordTiles(&commands, &refs, asset.data(), -1, tile, c.x, c.y, 4, 3, c.columns, c.rows, c.clip);
        if (c.skip >= 0) {
            commands.erase(commands.begin() + c.columns + c.skip);
            refs.erase(refs.begin() + c.columns + c.skip);
        }
        if (c.oddClip >= 0) commands[c.oddClip].clip[2] -= 1;
        // What the tiles show one by one: each pixel of a tile's clipped
        // destination shows the tile's texel under it.
        std::map<std::pair<int32_t, int32_t>, std::pair<uint32_t, uint32_t>> expected;
        for (const DrawCommand& d : commands) {
            for (int32_t y = std::max(d.dest[1], d.clip[1]); y < std::min(d.dest[3], d.clip[3]); ++y) {
                for (int32_t x = std::max(d.dest[0], d.clip[0]); x < std::min(d.dest[2], d.clip[2]); ++x) {
                    expected[{x, y}] = {static_cast<uint32_t>(x - d.dest[0]), static_cast<uint32_t>(y - d.dest[1])};
                }
            }
        }
        Build(commands, refs);
        EXPECT_EQ(GpuFrame.vertices.size() / 6, c.quads);
        EXPECT_EQ(shownTexels(4, 3), expected);
        for (const Gpu2dVertex& v : GpuFrame.vertices) EXPECT_EQ(v.flags, 0u);
        UiTexturePages_Stop(kFakeDevice);
    }
    UiTexturePagesCalls = savedCalls;
}
