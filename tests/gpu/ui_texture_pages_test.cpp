// The UI texture pages without a device: page allocation by free rectangles
// and shelves, page sizes, the index with its hashes and re-conversion,
// conversion with borders, scratch pages and own textures across frames,
// the reset of too many pages, forgetting an asset and invalidation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/ui_texture_pages.h"
#include "render/draw2d.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/log_capture.h"

namespace {

// Texture calls that hand out distinct fake textures and count releases, so
// that the rules that need "a device" run without one.
uintptr_t nextFake = 0x1000;
std::vector<SDL_GPUTexture*> releasedFakes;
SDL_GPUTexture* fakeCreate(SDL_GPUDevice*, uint32_t, uint32_t) {
    nextFake += 0x10;
    return reinterpret_cast<SDL_GPUTexture*>(nextFake);
}
void fakeRelease(SDL_GPUDevice*, SDL_GPUTexture* texture) {
    if (texture != nullptr) releasedFakes.push_back(texture);
}
SDL_GPUDevice* const kFakeDevice = reinterpret_cast<SDL_GPUDevice*>(uintptr_t{0x800});

class UiTexturePagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = UiTexturePagesCalls;
        UiTexturePagesCalls = {fakeCreate, fakeRelease};
        releasedFakes.clear();
    }
    void TearDown() override {
        UiTexturePages_Stop(UiTextures.device);
        UiTexturePagesCalls = saved_;
        GpuFrame.references.clear();
    }
    static UiTexturePage Page(uint32_t width, uint32_t height) {
        UiTexturePage page{};
        page.width = width;
        page.height = height;
        return page;
    }
    UiTexturePagesCallTable saved_{};
};

// A 32-bit image whose texel at (x, y) is 0xFF000000 | y << 8 | x.
GfxImageSpec coordinateImage(int32_t width, int32_t height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | y << 8 | x;
    }
    return GfxImage_Argb(width, height, pixels);
}

// The staged texel at (x, y) of pending upload `n`, border included.
uint32_t stagedTexel(size_t n, uint32_t x, uint32_t y) {
    const UiPendingUpload& u = UiTextures.pending.at(n);
    return UiTextures.staging.at(u.texelOffset + static_cast<uint64_t>(y) * u.rowPitch + x);
}

}  // namespace

TEST_F(UiTexturePagesTest, AllocationTakesFreeRectanglesByWasteAndShelvesByHeight) {
    // Shelves: from 16 on at most a quarter higher, below 16 at most 4 higher.
    struct ShelfRow {
        uint32_t shelf, asked;
        bool taken;
    } shelves[] = {{32, 32, true}, {40, 32, true}, {41, 32, false}, {10, 10, true},
                   {14, 10, true}, {15, 10, false}, {12, 16, false}, {20, 16, true}};
    for (const ShelfRow& row : shelves) {
        UiTexturePage page = Page(2048, 2048);
        UiTextureRect first{};
        ASSERT_TRUE(UiTexturePage_Allocate(&page, 50, row.shelf, &first));
        UiTextureRect second{};
        ASSERT_TRUE(UiTexturePage_Allocate(&page, 20, row.asked, &second));
        EXPECT_EQ(second.y == 0, row.taken) << row.shelf << " for " << row.asked;
        if (row.taken) {
            EXPECT_EQ(second.x, 50u);
            EXPECT_EQ(second.height, row.shelf);  // the shelf's height is handed out
        } else {
            EXPECT_EQ(second.y, row.shelf);  // a new shelf below
        }
    }
    // The lowest fitting shelf wins: a 40-high shelf too full for a wide
    // request makes a 34-high one below it, and a narrow 33-high request then
    // takes the 34-high shelf.
    UiTexturePage page = Page(2048, 2048);
    UiTextureRect r{};
    ASSERT_TRUE(UiTexturePage_Allocate(&page, 2000, 40, &r));
    ASSERT_TRUE(UiTexturePage_Allocate(&page, 100, 34, &r));
    ASSERT_EQ(r.y, 40u);
    ASSERT_TRUE(UiTexturePage_Allocate(&page, 10, 33, &r));
    EXPECT_EQ(r.y, 40u);
    EXPECT_EQ(r.x, 100u);

    // Given-back rectangles: the least waste, only when the waste is at most the asked area.
    struct FreeRow {
        uint32_t asked;
        bool reused;
    } frees[] = {{62, true}, {22, false}, {64, true}, {65, false}};
    for (const FreeRow& row : frees) {
        UiTexturePage p = Page(2048, 2048);
        p.nextRow = 2048;  // no room for shelves
        p.freeRects = {{100, 200, 64, 64}};
        UiTextureRect got{};
        EXPECT_EQ(UiTexturePage_Allocate(&p, row.asked, row.asked, &got), row.reused) << row.asked;
        if (row.reused) {
            EXPECT_EQ(got.x, 100u);
            EXPECT_EQ(got.width, 64u);  // the whole rectangle
            EXPECT_TRUE(p.freeRects.empty());
        }
    }
    UiTexturePage p = Page(2048, 2048);
    p.freeRects = {{0, 0, 80, 80}, {0, 100, 70, 70}, {0, 200, 70, 70}};
    ASSERT_TRUE(UiTexturePage_Allocate(&p, 62, 62, &r));
    EXPECT_EQ(r.y, 100u);  // least waste, first of the two equal ones
    ASSERT_EQ(p.freeRects.size(), 2u);

    // A new shelf needs the page's width and the rows left.
    UiTexturePage narrow = Page(2048, 2048);
    EXPECT_FALSE(UiTexturePage_Allocate(&narrow, 2049, 10, &r));
    ASSERT_TRUE(UiTexturePage_Allocate(&narrow, 10, 2040, &r));
    EXPECT_FALSE(UiTexturePage_Allocate(&narrow, 10, 9, &r));
    EXPECT_TRUE(UiTexturePage_Allocate(&narrow, 10, 8, &r));
}

TEST_F(UiTexturePagesTest, PageSidesAreMultiplesOf256AndAtLeast2048) {
    struct Row {
        uint32_t side, page;
    } rows[] = {{1, 2048}, {2048, 2048}, {2049, 2304}, {2102, 2304}, {2304, 2304}, {4097, 4352}};
    for (const Row& row : rows) EXPECT_EQ(UiTexturePages_PageSide(row.side), row.page) << row.side;
}

TEST_F(UiTexturePagesTest, ImagesAreCachedWithTheirBorderAndReferencedInsideIt) {
    UiTexturePages_Start(nullptr);
    Bytes asset = GfxFile_Build({}, {coordinateImage(100, 30), coordinateImage(2100, 10), coordinateImage(3, 2)});
    UiTextureRef ref{};
    ASSERT_TRUE(UiTexturePages_CacheImage(asset.data(), 0, -1, &ref));
    ASSERT_EQ(UiTextures.mainPages.size(), 1u);
    EXPECT_EQ(UiTextures.mainPages[0].width, 2048u);
    EXPECT_FLOAT_EQ(ref.left, 1.0f / 2048);
    EXPECT_FLOAT_EQ(ref.top, 1.0f / 2048);
    EXPECT_FLOAT_EQ(ref.right, 101.0f / 2048);
    EXPECT_FLOAT_EQ(ref.bottom, 31.0f / 2048);
    EXPECT_EQ(ref.width, 100u);
    EXPECT_EQ(ref.height, 30u);
    const UiCachedImage& entry = UiTextures.index.begin()->second;
    EXPECT_EQ(entry.x, 0u);
    EXPECT_EQ(entry.y, 0u);
    EXPECT_EQ(entry.width, 102u);
    EXPECT_EQ(entry.height, 32u);

    // The wide image fits no 2048 page: a new one of 2304 x 2048.
    ASSERT_TRUE(UiTexturePages_CacheImage(asset.data(), 1, -1, &ref));
    ASSERT_EQ(UiTextures.mainPages.size(), 2u);
    EXPECT_EQ(UiTextures.mainPages[1].width, 2304u);
    EXPECT_EQ(UiTextures.mainPages[1].height, 2048u);

    // Conversion with the border: each border texel copies its nearest image texel.
    ASSERT_TRUE(UiTexturePages_CacheImage(asset.data(), 2, -1, &ref));
    size_t n = UiTextures.pending.size() - 1;
    EXPECT_EQ(UiTextures.pending[n].width, 5u);
    EXPECT_EQ(UiTextures.pending[n].height, 4u);
    EXPECT_EQ(UiTextures.pending[n].rowPitch, 64u);
    EXPECT_EQ(UiTextures.pending[n].texelOffset % 128, 0u);
    uint32_t expected[4][5];
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            uint32_t ix = x == 0 ? 0 : x > 3 ? 2 : x - 1;
            uint32_t iy = y == 0 ? 0 : y > 2 ? 1 : y - 1;
            expected[y][x] = 0xFF000000u | iy << 8 | ix;
            EXPECT_EQ(stagedTexel(n, x, y), expected[y][x]) << x << "," << y;
        }
    }
}

TEST_F(UiTexturePagesTest, PaletteImagesHashOncePerFrameAndReconvertInPlace) {
    UiTexturePages_Start(nullptr);
    GfxBank bank = GfxBank_Ramp(0xFF);
    Bytes indices = {0, 1, 2, 3, 4, 5};
    Bytes asset = GfxFile_Build({bank, bank}, {GfxImage_Indexed(3, 2, 0, indices)});
    UiTextureRef first{}, again{};
    ASSERT_TRUE(UiTexturePages_CacheImage(asset.data(), 0, -1, &first));
    ASSERT_TRUE(UiTexturePages_CacheImage(asset.data(), 0, -1, &again));
    EXPECT_EQ(UiTextures.hashes, 1u);  // the same glyph twice in a frame: one hash
    ASSERT_EQ(UiTextures.pending.size(), 1u);
    EXPECT_EQ(stagedTexel(0, 1, 1), bank[0]);
    EXPECT_EQ(stagedTexel(0, 3, 2), bank[5]);
    UiTexturePages_EndFrame();

    // Unchanged in a later frame: hashed, not converted.
    ASSERT_TRUE(UiTexturePages_CacheImage(asset.data(), 0, -1, &again));
    EXPECT_EQ(UiTextures.hashes, 2u);
    EXPECT_TRUE(UiTextures.pending.empty());
    UiTexturePages_EndFrame();

    // One palette entry changed: converted again into the same rectangle.
    uint32_t changed = 0xFF112233u;
    memcpy(asset.data() + 512 + 4 * 8, &changed, 4);
    ASSERT_TRUE(UiTexturePages_CacheImage(asset.data(), 0, -1, &again));
    EXPECT_EQ(UiTextures.reconverted, 1u);
    ASSERT_EQ(UiTextures.pending.size(), 1u);
    EXPECT_EQ(stagedTexel(0, 2, 2), changed);
    EXPECT_EQ(again.left, first.left);
    EXPECT_EQ(again.top, first.top);
    EXPECT_EQ(UiTextures.index.size(), 1u);

    // Another bank is another entry; a bank past the asset's gives nothing.
    ASSERT_TRUE(UiTexturePages_CacheImage(asset.data(), 0, 1, &again));
    EXPECT_EQ(UiTextures.index.size(), 2u);
    EXPECT_FALSE(UiTexturePages_CacheImage(asset.data(), 0, 2, &again));
    EXPECT_FALSE(UiTexturePages_CacheImage(asset.data(), 1, -1, &again));

    // A dropped frame: the staged texels never arrived, so the next use converts again.
    UiTexturePages_SkipUpload();
    ASSERT_TRUE(UiTexturePages_CacheImage(asset.data(), 0, -1, &again));
    EXPECT_EQ(UiTextures.pending.size(), 1u);
    EXPECT_EQ(UiTextures.reconverted, 2u);
}

TEST_F(UiTexturePagesTest, ForgettingAnAssetGivesItsRectanglesBackForReuse) {
    UiTexturePages_Start(nullptr);
    EXPECT_EQ(TextureSourceReleaseHook, UiTexturePages_ForgetAsset);
    Bytes a = GfxFile_Build({}, {coordinateImage(62, 62), coordinateImage(10, 10)});
    Bytes b = GfxFile_Build({}, {coordinateImage(60, 60)});
    UiTextureRef ref{};
    ASSERT_TRUE(UiTexturePages_CacheImage(a.data(), 0, -1, &ref));
    ASSERT_TRUE(UiTexturePages_CacheImage(a.data(), 1, -1, &ref));
    TextureSourceReleaseHook(a.data());
    EXPECT_TRUE(UiTextures.index.empty());
    EXPECT_EQ(UiTextures.dropped, 2u);
    UiTexturePages_EndFrame();
    ASSERT_EQ(UiTextures.mainPages[0].freeRects.size(), 2u);
    // A 60 x 60 image (62 x 62 with its border) takes the freed 64 x 64 rectangle.
    ASSERT_TRUE(UiTexturePages_CacheImage(b.data(), 0, -1, &ref));
    EXPECT_EQ(UiTextures.index.begin()->second.x, 0u);
    EXPECT_EQ(UiTextures.index.begin()->second.width, 64u);
    EXPECT_EQ(UiTextures.mainPages[0].freeRects.size(), 1u);
    UiTexturePages_Stop(nullptr);
    EXPECT_EQ(TextureSourceReleaseHook, nullptr);
}

TEST_F(UiTexturePagesTest, FivePagesInAFrameStartOverWithFourAndSixteenAreTheLimit) {
    UiTexturePages_Start(kFakeDevice);
    Bytes asset = GfxFile_Build({}, {coordinateImage(10, 10), coordinateImage(10, 10)});
    // Four pages with no room left: the image opens a fifth.
    auto fillPages = [](size_t count) {
        while (UiTextures.mainPages.size() < count) ASSERT_TRUE(UiTexturePages_AddPage(&UiTextures.mainPages, 1, 1));
        for (UiTexturePage& page : UiTextures.mainPages) page.nextRow = page.height;
    };
    fillPages(4);
    LogCapture log;
    UiTextureRef ref{};
    ASSERT_TRUE(UiTexturePages_CacheImage(asset.data(), 0, -1, &ref));
    ASSERT_EQ(UiTextures.mainPages.size(), 5u);
    SDL_GPUTexture* fifth = UiTextures.mainPages[4].texture;
    EXPECT_EQ(ref.texture, fifth);
    UiTexturePages_EndFrame();
    EXPECT_TRUE(log.Has("GPU UI textures: more than 4 pages in use, starting over"));
    EXPECT_EQ(UiTextures.resets, 1u);
    EXPECT_EQ(UiTextures.mainPages.size(), 4u);
    EXPECT_TRUE(UiTextures.index.empty());
    for (const UiTexturePage& page : UiTextures.mainPages) EXPECT_EQ(page.nextRow, 0u);
    EXPECT_EQ(UiTextures.retired, std::vector<SDL_GPUTexture*>{fifth});
    EXPECT_TRUE(releasedFakes.empty());  // retired until the frame's submission
    UiTexturePages_ReleaseRetired();
    EXPECT_EQ(releasedFakes, std::vector<SDL_GPUTexture*>{fifth});

    // Sixteen full pages: the image is not cached, said once per start.
    fillPages(16);
    EXPECT_FALSE(UiTexturePages_CacheImage(asset.data(), 0, -1, &ref));
    EXPECT_FALSE(UiTexturePages_CacheImage(asset.data(), 1, -1, &ref));
    EXPECT_EQ(log.CountStartingWith("GPU UI textures: 16 pages full, image 12x12 not cached"), 1u);
}

TEST_F(UiTexturePagesTest, ScratchPagesAreEmptiedEachFrameAndDroppedAfter300IdleFrames) {
    UiTexturePages_Start(kFakeDevice);
    std::vector<uint32_t> picture(1500 * 1500, 0xFF445566u);
    UiTextureRef a = UiTexturePages_StageTransientImage(picture.data(), 1500, 1500, 1500 * 4);
    UiTextureRef b = UiTexturePages_StageTransientImage(picture.data(), 1500, 1500, 1500 * 4);
    ASSERT_NE(a.texture, nullptr);
    ASSERT_NE(b.texture, nullptr);
    EXPECT_NE(a.texture, b.texture);
    ASSERT_EQ(UiTextures.scratchPages.size(), 2u);
    EXPECT_EQ(UiTextures.pending.size(), 2u);
    EXPECT_EQ(UiTextures.pending[0].scratch, 1);
    EXPECT_EQ(stagedTexel(0, 0, 0), 0xFF445566u);
    // Bad arguments give an empty reference.
    EXPECT_EQ(UiTexturePages_StageTransientImage(picture.data(), 10, 10, 39).texture, nullptr);
    EXPECT_EQ(UiTexturePages_StageTransientImage(nullptr, 10, 10, 40).texture, nullptr);
    EXPECT_EQ(UiTexturePages_StageTransientImage(picture.data(), 16385, 1, 65540 * 4).texture, nullptr);
    UiTexturePages_EndFrame();
    EXPECT_TRUE(UiTextures.scratchPages[0].shelves.empty());
    EXPECT_TRUE(UiTextures.scratchPages[1].shelves.empty());
    for (int frame = 0; frame < 300; ++frame) UiTexturePages_EndFrame();
    EXPECT_EQ(UiTextures.scratchPages.size(), 2u);
    UiTexturePages_EndFrame();
    ASSERT_EQ(UiTextures.scratchPages.size(), 1u);  // the first stays
    EXPECT_EQ(releasedFakes, std::vector<SDL_GPUTexture*>{b.texture});
}

TEST_F(UiTexturePagesTest, OwnTexturesAreStagedOnlyForANewVersionOrSize) {
    UiTexturePages_Start(kFakeDevice);
    int anchor = 0;
    const void* asset = &anchor;
    std::vector<uint32_t> pixels(4 * 3, 0xFF0000FFu);
    UiTextureRef ref{};
    ASSERT_TRUE(UiTexturePages_CacheOwnTexture(asset, 7, pixels.data(), 4, 3, 16, &ref));
    EXPECT_FLOAT_EQ(ref.left, 1.0f / 6);
    EXPECT_FLOAT_EQ(ref.right, 5.0f / 6);
    EXPECT_FLOAT_EQ(ref.bottom, 4.0f / 5);
    ASSERT_EQ(UiTextures.pending.size(), 1u);
    EXPECT_EQ(UiTextures.pending[0].ownTexture, ref.texture);
    EXPECT_EQ(stagedTexel(0, 0, 0), 0u);  // the border stays transparent black
    EXPECT_EQ(stagedTexel(0, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(stagedTexel(0, 5, 2), 0u);
    SDL_GPUTexture* texture = ref.texture;
    UiTexturePages_EndFrame();

    ASSERT_TRUE(UiTexturePages_CacheOwnTexture(asset, 7, pixels.data(), 4, 3, 16, &ref));
    EXPECT_TRUE(UiTextures.pending.empty());
    ASSERT_TRUE(UiTexturePages_CacheOwnTexture(asset, 8, pixels.data(), 4, 3, 16, &ref));
    EXPECT_EQ(UiTextures.pending.size(), 1u);
    EXPECT_EQ(ref.texture, texture);  // the same texture, staged again
    // A failed upload (a dropped frame): staged again at the next use.
    UiTexturePages_SkipUpload();
    ASSERT_TRUE(UiTexturePages_CacheOwnTexture(asset, 8, pixels.data(), 4, 3, 16, &ref));
    EXPECT_EQ(UiTextures.pending.size(), 1u);
    UiTexturePages_EndFrame();

    // A new size: a new texture; the old one waits for the frame's submission.
    std::vector<uint32_t> larger(5 * 3, 0xFF00FF00u);
    ASSERT_TRUE(UiTexturePages_CacheOwnTexture(asset, 8, larger.data(), 5, 3, 20, &ref));
    EXPECT_NE(ref.texture, texture);
    EXPECT_EQ(UiTextures.retired, std::vector<SDL_GPUTexture*>{texture});
    UiTexturePages_EndFrame();
    for (int frame = 0; frame < 301; ++frame) UiTexturePages_EndFrame();
    EXPECT_TRUE(UiTextures.ownTextures.empty());  // unused for more than 300 frames
}

TEST_F(UiTexturePagesTest, DrawCommandsResolveToTheirIndexInTheFrame) {
    UiTexturePages_Start(nullptr);
    Bytes asset = GfxFile_Build({}, {coordinateImage(8, 4)});
    DrawCommand image{};
    image.kind = 0;
    image.asset = asset.data();
    image.paletteBank = -1;
    std::vector<uint32_t> picture(6 * 2, 0xFF808080u);
    DrawCommand scaled{};
    scaled.kind = 5;
    scaled.variant = 3;
    scaled.pixels = picture.data();
    scaled.srcSize[0] = 6;
    scaled.srcSize[1] = 2;
    scaled.pitch = 24;
    DrawCommand affine{};
    affine.kind = 4;
    affine.variant = 3;
    affine.asset = asset.data();
    affine.revision = 3;
    UiTexturePages_ResolveDrawCommand(4, &image);
    ASSERT_EQ(GpuFrame.references.size(), 5u);
    EXPECT_EQ(GpuFrame.references[4].width, 8u);
    UiTexturePages_ResolveDrawCommand(6, &scaled);
    EXPECT_EQ(GpuFrame.references[6].width, 6u);
    UiTexturePages_ResolveDrawCommand(7, &affine);
    EXPECT_EQ(GpuFrame.references[7].height, 4u);
    EXPECT_EQ(UiTextures.ownTextures.size(), 1u);
    EXPECT_EQ(UiTextures.scratchPages.size(), 1u);
    image.image = 3;
    UiTexturePages_ResolveDrawCommand(5, &image);
    EXPECT_EQ(GpuFrame.references[5].width, 0u);  // no such image: an empty reference

    // The rotated image is read as 32-bit texels: a palette image 0, whose
    // bytes are a quarter of those, gives nothing rather than a read past the asset.
    Bytes palette = GfxFile_Build({GfxBank_Ramp(0xFF)}, {GfxImage_Indexed(8, 4, 0, Bytes(32, 1))});
    affine.asset = palette.data();
    UiTexturePages_ResolveDrawCommand(8, &affine);
    EXPECT_EQ(GpuFrame.references[8].width, 0u);
    EXPECT_EQ(UiTextures.ownTextures.size(), 1u);
}

TEST(UiTexturePagesHashTest, TrailingBytesCountAndTheLanesAlwaysMerge) {
    const uint8_t a[7] = {1, 2, 3, 4, 5, 6, 7};
    const uint8_t b[7] = {1, 2, 3, 4, 5, 6, 8};
    EXPECT_NE(UiTexturePages_Hash(a, 7, 0), UiTexturePages_Hash(b, 7, 0));
    EXPECT_NE(UiTexturePages_Hash(a, 6, 0), UiTexturePages_Hash(a, 7, 0));
    EXPECT_NE(UiTexturePages_Hash(a, 7, 0), UiTexturePages_Hash(a, 7, 1));
    // By hand: no block, so h = rotl(seed + 0x24234428, 1) + rotl(seed + 0x85EBCA77, 7) +
    // rotl(seed, 12) + rotl(seed + 0x61C8864F, 18); one byte; count; final mix.
    auto rotl = [](uint32_t v, int n) { return v << n | v >> (32 - n); };
    uint32_t h = rotl(0x24234428u, 1) + rotl(0x85EBCA77u, 7) + rotl(0u, 12) + rotl(0x61C8864Fu, 18);
    h = rotl(h + 9u * 0x165667B1u, 11) * 0x9E3779B1u;
    h ^= 1;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    h *= 0xC2B2AE3Du;
    h ^= h >> 16;
    const uint8_t nine = 9;
    EXPECT_EQ(UiTexturePages_Hash(&nine, 1, 0), h);
}
