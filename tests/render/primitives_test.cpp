// Golden images of the software 2D primitives on small surfaces; expected
// pixels are literal values worked out from the lane arithmetic.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "tests/render/render_support.h"

namespace {

using PrimitivesTest = RenderTest;

constexpr uint32_t kBlue = 0x000000FFu;
// Red at alphas 0, 1, 0x80, 0xFE, 0xFF, and what each leaves on blue.
const std::vector<uint32_t> kRedAlphas = {0x00FF0000u, 0x01FF0000u, 0x80FF0000u, 0xFEFF0000u, 0xFFFF0000u};
const std::vector<uint32_t> kRedOnBlue = {kBlue, kBlue, 0x00800080u, 0x00FE0001u, 0xFFFF0000u};

TEST_F(PrimitivesTest, DrawImageBlendsEachAlphaOfThirtyTwoBitAndPaletteImages) {
    Bytes indices = {0, 1, 2, 3, 4};
    void* asset = Asset(LoadedGfx_Build({MakeBank(kRedAlphas)},
                                        {GfxImage_Argb(5, 1, kRedAlphas), GfxImage_Indexed(5, 1, 0, indices)}));
    for (uint32_t image : {0u, 1u}) {
        RasterSurface* target = Surface(5, 2, kBlue);
        EXPECT_EQ(SoftwareRenderer_DrawImage(100, 100, -100, -100, 1, 0, image, asset, target), 0);
        std::vector<uint32_t> expected(5, kBlue);
        expected.insert(expected.end(), kRedOnBlue.begin(), kRedOnBlue.end());
        ExpectImage(target, expected);
    }
}

TEST_F(PrimitivesTest, DrawImageUsesTheRampForOpaquePixelsAndTheOriginAndClip) {
    SoftwareRenderer_SetColourRamp(0x10000, 0x1000000);  // every channel saturates
    GfxImageSpec image = GfxImage_Argb(2, 2, {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u});
    image.originX = 1;
    image.originY = -2;
    void* asset = Asset(LoadedGfx_Build({}, {image}));
    RasterSurface* target = Surface(4, 3, 0);
    // Placed at (1, -1) with its top row above the target; the clip cuts column 2.
    SoftwareRenderer_DrawImage(3, 2, 0, 0, 1, 0, 0, asset, target);
    ExpectImage(target, {0, 0xFFFFFFFFu, 0, 0,  //
                         0, 0, 0, 0,            //
                         0, 0, 0, 0});
}

TEST_F(PrimitivesTest, HalfRgbAlwaysBlendsAndHalvesPaletteSources) {
    Bytes indices = {2, 4};
    void* asset = Asset(LoadedGfx_Build({MakeBank(kRedAlphas)}, {GfxImage_Argb(2, 1, {0x80FF0000u, 0xFFFF0000u}),
                                                                 GfxImage_Indexed(2, 1, 0, indices)}));
    RasterSurface* target = Surface(2, 2, kBlue);
    SoftwareRenderer_DrawImageHalfRgb(2, 2, 0, 0, 0, 0, 0, asset, target);
    SoftwareRenderer_DrawImageHalfRgb(2, 2, 0, 0, 1, 0, 1, asset, target);
    // 32-bit alpha 0xFF still blends (weights 0x3FFF and 0x40): alpha lane 0.
    ExpectImage(target, {0x00800080u, 0x00FF0000u,  //
                         0x00400080u, 0x007F0000u});
}

TEST_F(PrimitivesTest, ModulatedGlyphNeverCopies) {
    // Palette entry colours (first word) are what the modulation reads.
    Bytes indices = {1, 2};
    LoadedBank bank = MakeBank({0, 0, 0}, {0, 0xFFFFFFFFu, 0x80FF0000u});
    void* asset =
        Asset(LoadedGfx_Build({bank}, {GfxImage_Argb(1, 1, {0xFFFFFFFFu}), GfxImage_Indexed(2, 1, 0, indices)}));
    RasterSurface* target = Surface(2, 2, kBlue);
    SoftwareRenderer_DrawImageModulated(2, 2, 0, 0, 0, 0, 0xFFFFFFFFu, 0, asset, target);
    SoftwareRenderer_DrawImageModulated(2, 2, 0, 0, 1, 0, 0xFF00FF00u, 1, asset, target);
    // 0xFFFFFFFF x 0xFFFFFFFF is 0xFEFEFEFE: blended with alpha 254. The
    // second row: green colour x white gives 0xFE00FE00 (blend, green 253);
    // green colour x red gives alpha 0x7F, no colour: only blue is dimmed.
    ExpectImage(target, {0x00FDFDFFu, kBlue,  //
                         0x0000FD01u, 0x00000081u});
}

TEST_F(PrimitivesTest, RefusalsDrawNothing) {
    Bytes indices = {0};
    Bytes file = LoadedGfx_Build({MakeBank({0xFFFFFFFFu})}, {GfxImage_Argb(1, 1, {0xFFFFFFFFu}),
                                                             GfxImage_Indexed(1, 1, 1, indices)});
    Bytes badMagic = file;
    badMagic[0] = 'x';
    void* asset = Asset(file);
    void* wrongMagic = Asset(badMagic);
    struct Case {
        std::string name;
        void* asset;
        uint32_t image;
        uint32_t bytesPerPixel;
        int32_t clipRight;
        int32_t x;
        int32_t y = 0, clipTop = 0, clipLeft = 0;
    };
    const Case cases[] = {
        {"magic", wrongMagic, 0, 4, 10, 0}, {"index", asset, 2, 4, 10, 0},  {"bank", asset, 1, 4, 10, 0},
        {"3 bytes per pixel", asset, 0, 3, 10, 0}, {"clip", asset, 0, 4, 0, 0}, {"off the target", asset, 0, 4, 10, 2},
        // A clip reaching past the target's left or top edge is cut at it.
        {"left of the target, negative clip", asset, 0, 4, 10, -1, 0, -5, -5},
        {"above the target, negative clip", asset, 0, 4, 10, 0, -1, -5, -5},
    };
    for (const Case& c : cases) {
        RasterSurface* target = Surface(2, 1, kBlue);
        target->bytesPerPixel = c.bytesPerPixel;
        ImageBlit blit{};
        EXPECT_EQ(SoftwareRenderer_ClipImageBlit(c.asset, c.image, target, c.x, c.y, 10, c.clipRight, c.clipTop,
                                                 c.clipLeft, &blit),
                  0u)
            << c.name;
        SoftwareRenderer_DrawImage(10, c.clipRight, c.clipTop, c.clipLeft, c.y, c.x, c.image, c.asset, target);
        SoftwareRenderer_DrawImageHalfRgb(10, c.clipRight, c.clipTop, c.clipLeft, c.y, c.x, c.image, c.asset, target);
        SoftwareRenderer_DrawImageModulated(10, c.clipRight, c.clipTop, c.clipLeft, c.y, c.x, 0xFFFFFFFFu, c.image,
                                            c.asset, target);
        ExpectImage(target, {kBlue, kBlue});
    }
}

TEST_F(PrimitivesTest, ClipImageBlitDescribesTheVisiblePart) {
    Bytes indices(12, 7);
    void* asset = Asset(LoadedGfx_Build({MakeBank({})}, {GfxImage_Indexed(4, 3, 0, indices)}));
    RasterSurface* target = Surface(10, 10, 0);
    ImageBlit blit{};
    ASSERT_EQ(SoftwareRenderer_ClipImageBlit(asset, 0, target, -1, 8, 100, 100, 0, 0, &blit), 1u);
    EXPECT_EQ(blit.columns, 3u);
    EXPECT_EQ(blit.rows, 2u);
    EXPECT_EQ(blit.sourceBytesPerPixel, 1u);
    EXPECT_EQ(blit.sourceRowBytes, 4u);
    EXPECT_EQ(blit.destinationRowBytes, 40u);
    EXPECT_EQ(blit.destination, Ptr32_ToPointer<uint8_t>(target->pixels) + 8 * 40);
    EXPECT_EQ(blit.source, static_cast<uint8_t*>(asset) + 512 + 2048 + 32 + 1);
    EXPECT_NE(blit.palette, nullptr);
    // A negative clip does not reach past the target's top left corner.
    ASSERT_EQ(SoftwareRenderer_ClipImageBlit(asset, 0, target, -1, -2, 100, 100, -7, -7, &blit), 1u);
    EXPECT_EQ(blit.columns, 3u);
    EXPECT_EQ(blit.rows, 1u);
    EXPECT_EQ(blit.destination, Ptr32_ToPointer<uint8_t>(target->pixels));
    EXPECT_EQ(blit.source, static_cast<uint8_t*>(asset) + 512 + 2048 + 32 + 2 * 4 + 1);
    // Entries at the far ends of the int32 range do not wrap into view.
    EXPECT_EQ(SoftwareRenderer_ClipImageBlit(asset, 0, target, 0x7FFFFFFF, 0, 100, 0x7FFFFFFF, 0, 0, &blit), 0u);
}

TEST_F(PrimitivesTest, FillRectOpaqueBlendedAndClipped) {
    RasterSurface* target = Surface(4, 3, kBlue);
    SoftwareRenderer_FillRect(2, 3, 0, 1, 100, 100, 1, -5, 0xFF000000u, target);  // rows 1, columns 1-2
    SoftwareRenderer_FillRect(100, 100, -100, 3, 100, 100, -100, -100, 0x80FF0000u, target);  // column 3
    SoftwareRenderer_FillRect(100, 100, -100, -100, 100, 100, -100, -100, 0x00FFFFFFu, target);  // alpha 0
    ExpectImage(target, {kBlue, kBlue, kBlue, 0x00800080u,              //
                         kBlue, 0xFF000000u, 0xFF000000u, 0x00800080u,  //
                         kBlue, kBlue, kBlue, 0x00800080u});
    RasterSurface* whole = Surface(3, 2, 0x12345678u);
    SoftwareRenderer_FillRect(2, 3, 0, 0, 2, 3, 0, 0, 0xFF000000u, whole);
    ExpectImage(whole, std::vector<uint32_t>(6, 0xFF000000u));
}

TEST_F(PrimitivesTest, ColumnRunsPaintDownwardAndStayInsideTheTarget) {
    RasterSurface* target = Surface(3, 5, 0);
    const int32_t lengths[] = {2, 0, 2, 9};
    const uint32_t colours[] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    SoftwareRenderer_DrawColumnRuns(-1, 1, 4, lengths, colours, target);
    SoftwareRenderer_DrawColumnRuns(0, 3, 4, lengths, colours, target);   // right of the target
    SoftwareRenderer_DrawColumnRuns(0, -1, 4, lengths, colours, target);  // left of it
    ExpectImage(target, {0, 0x11111111u, 0,  //
                         0, 0x33333333u, 0,  //
                         0, 0x33333333u, 0,  //
                         0, 0x44444444u, 0,  //
                         0, 0x44444444u, 0});
}

TEST_F(PrimitivesTest, ScaledImageFiltersAllFourLanesInEvenColumns) {
    void* asset = Asset(LoadedGfx_Build({}, {GfxImage_Argb(2, 1, {0xFF800000u, 0x00000080u})}));
    RasterSurface* target = Surface(6, 2, kBlue);
    SoftwareRenderer_DrawImageScaled(1, 5, 0, 0, 0, asset, target);  // width 5 writes columns 0..3
    SoftwareRenderer_DrawImageScaled(1, 1, 1, 0, 0, asset, target);  // width 1 draws nothing
    // Steps of a quarter texel (the fifth column, the second texel, is not
    // drawn); 0x80 comes out 0x81 (the complement weight of 0 is 0x4040).
    ExpectImage(target, {0xFF810000u, 0xC1610020u, 0x80400040u, 0x40200061u, kBlue, kBlue,  //
                         kBlue, kBlue, kBlue, kBlue, kBlue, kBlue});
    // Outside the buffer when counted linearly: nothing.
    RasterSurface* small = Surface(2, 1, kBlue);
    SoftwareRenderer_DrawImageScaled(2, 2, 0, 0, 0, asset, small);
    SoftwareRenderer_DrawImageScaled(1, 2, 0, -1, 0, asset, small);
    ExpectImage(small, {kBlue, kBlue});
}

// Literal cases of the stretched draw: the pixel under each destination
// pixel's centre, blended as the plain blit blends it, clipped to the clip
// rectangle and the target.
TEST_F(PrimitivesTest, StretchedImageTakesThePixelUnderEachCentre) {
    const uint32_t a = 0xFF102030u, b = 0xFF405060u, c = 0xFF708090u, d = 0xFFA0B0C0u;
    const uint32_t e = 0xFF112233u, f = 0xFF445566u, g = 0xFF778899u, h = 0xFFAABBCCu;
    const uint32_t o = kBlue;
    Bytes indices = {0, 1, 2, 3, 4};
    void* asset = Asset(LoadedGfx_Build({MakeBank(kRedAlphas)},
                                        {GfxImage_Argb(2, 2, {a, b, c, d}), GfxImage_Argb(4, 2, {a, b, c, d, e, f, g, h}),
                                         GfxImage_Indexed(5, 1, 0, indices)}));
    struct Case {
        const char* name;
        uint32_t image;
        int32_t left, top, right, bottom;
        int32_t clipLeft, clipTop, clipRight, clipBottom;
        std::vector<uint32_t> expected;  // 4 x 3 on blue
    };
    const Case cases[] = {
        {"own size", 0, 1, 1, 3, 3, -9, -9, 99, 99, {o, o, o, o, o, a, b, o, o, c, d, o}},
        {"twice as wide and high, cut by the target", 0, 0, 0, 4, 4, -9, -9, 99, 99, {a, a, b, b, a, a, b, b, c, c, d, d}},
        {"halved: the odd columns of the lower row", 1, 1, 1, 3, 2, -9, -9, 99, 99, {o, o, o, o, o, f, h, o, o, o, o, o}},
        {"four to three columns", 1, 0, 0, 3, 2, -9, -9, 99, 99, {a, c, d, o, e, g, h, o, o, o, o, o}},
        {"clipped on every side", 0, 0, 0, 4, 3, 1, 1, 3, 2, {o, o, o, o, o, c, d, o, o, o, o, o}},
        {"from left of and above the target", 0, -2, -1, 2, 3, -9, -9, 99, 99, {b, b, o, o, d, d, o, o, d, d, o, o}},
        // Palette transparency and blending, five pixels to three (indices
        // 0, 2, 4): alpha 0 leaves the target, half alpha blends, 0xFF copies.
        {"palette alphas", 2, 0, 2, 3, 3, -9, -9, 99, 99,
         {o, o, o, o, o, o, o, o, kRedOnBlue[0], kRedOnBlue[2], kRedOnBlue[4], o}},
        {"empty rectangle", 0, 2, 1, 2, 3, -9, -9, 99, 99, std::vector<uint32_t>(12, o)},
        {"reversed rectangle", 0, 3, 1, 1, 3, -9, -9, 99, 99, std::vector<uint32_t>(12, o)},
        {"no such image", 3, 0, 0, 4, 3, -9, -9, 99, 99, std::vector<uint32_t>(12, o)},
        {"empty clip", 0, 0, 0, 4, 3, 2, 0, 2, 3, std::vector<uint32_t>(12, o)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RasterSurface* target = Surface(4, 3, kBlue);
        SoftwareRenderer_DrawImageStretched(k.clipBottom, k.clipRight, k.clipTop, k.clipLeft, k.bottom, k.right, k.top,
                                            k.left, k.image, asset, target);
        ExpectImage(target, k.expected);
    }
    // Nothing before the ramp exists, nothing into a target of 3 bytes a pixel.
    RasterSurface* target = Surface(4, 3, kBlue);
    ColourRamp = nullptr;
    SoftwareRenderer_DrawImageStretched(3, 4, 0, 0, 3, 4, 0, 0, 0, asset, target);
    ExpectImage(target, std::vector<uint32_t>(12, kBlue));
}

// Seeded stretches up and down, both pixel kinds, against a reference made
// independently: the picture enlarged or shrunk in the test (the source
// pixel under each centre, in floating point) and drawn by the plain blit.
TEST_F(PrimitivesTest, StretchedImageDrawsWhatThePlainBlitDrawsOfTheResizedPicture) {
    std::mt19937 random(104);
    auto colour = [&] {
        const uint32_t pick = random() % 4;
        const uint32_t alpha = pick == 0 ? 0u : pick == 1 ? 0xFFu : random() & 0xFF;
        return alpha << 24 | (random() & 0xFFFFFF);
    };
    LoadedBank bank;
    for (uint32_t i = 0; i < 256; ++i) bank.colours[i] = bank.displayColours[i] = colour();
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(round);
        const int32_t w = 1 + static_cast<int32_t>(random() % 9), h = 1 + static_cast<int32_t>(random() % 7);
        const int32_t dw = 1 + static_cast<int32_t>(random() % 20), dh = 1 + static_cast<int32_t>(random() % 14);
        const bool palette = random() % 2 == 0;
        std::vector<uint32_t> argb(size_t(w) * h);
        Bytes indices(size_t(w) * h);
        for (uint32_t& p : argb) p = colour();
        for (uint8_t& i : indices) i = static_cast<uint8_t>(random());
        std::vector<uint32_t> bigArgb(size_t(dw) * dh);
        Bytes bigIndices(size_t(dw) * dh);
        for (int32_t y = 0; y < dh; ++y) {
            for (int32_t x = 0; x < dw; ++x) {
                const auto sx = static_cast<int32_t>((x + 0.5) * w / dw), sy = static_cast<int32_t>((y + 0.5) * h / dh);
                bigArgb[size_t(y) * dw + x] = argb[size_t(sy) * w + sx];
                bigIndices[size_t(y) * dw + x] = indices[size_t(sy) * w + sx];
            }
        }
        void* asset = Asset(LoadedGfx_Build(
            {bank}, {palette ? GfxImage_Indexed(w, h, 0, indices) : GfxImage_Argb(w, h, argb),
                     palette ? GfxImage_Indexed(dw, dh, 0, bigIndices) : GfxImage_Argb(dw, dh, bigArgb)}));
        const auto x = static_cast<int32_t>(random() % 16) - 6, y = static_cast<int32_t>(random() % 12) - 4;
        const auto clipLeft = static_cast<int32_t>(random() % 6) - 1, clipTop = static_cast<int32_t>(random() % 5) - 1;
        const auto clipRight = 18 - static_cast<int32_t>(random() % 6), clipBottom = 12 - static_cast<int32_t>(random() % 4);
        std::vector<uint32_t> background(16 * 10);
        for (uint32_t& p : background) p = random();
        RasterSurface* stretched = Surface(16, 10, 0);
        RasterSurface* reference = Surface(16, 10, 0);
        memcpy(Ptr32_ToPointer<uint32_t>(stretched->pixels), background.data(), background.size() * 4);
        memcpy(Ptr32_ToPointer<uint32_t>(reference->pixels), background.data(), background.size() * 4);
        SoftwareRenderer_DrawImageStretched(clipBottom, clipRight, clipTop, clipLeft, y + dh, x + dw, y, x, 0, asset,
                                            stretched);
        SoftwareRenderer_DrawImage(clipBottom, clipRight, clipTop, clipLeft, y, x, 1, asset, reference);
        ExpectImage(stretched, Pixels(reference));
        FreeBlock(asset);
    }
}

TEST_F(PrimitivesTest, AffineWalkReadsTransparentBlackOutsideTheImage) {
    void* asset = Asset(LoadedGfx_Build({}, {GfxImage_Argb(1, 1, {0xFF80FF00u})}));
    RasterSurface* target = Surface(3, 2, kBlue);
    // Row 0: u = -1, 0 texels; row 1 starts one texel further down (outside).
    SoftwareRenderer_DrawAffineImage(0, 0, 2, 3, -4096, 0, 4096, 0, 0, 4096, asset, target);
    ExpectImage(target, {0, 0xFF80FF00u, 0,  //
                         0, 0, 0});
    // A walk reaching past the target is clipped to it.
    RasterSurface* clipped = Surface(2, 1, kBlue);
    SoftwareRenderer_DrawAffineImage(-1, 1, 3, 4, 0, 0, 0, 0, 0, 0, asset, clipped);
    ExpectImage(clipped, {kBlue, 0xFF80FF00u});
    // A palette image 0 at the asset's end holds a quarter of the bytes a
    // 32-bit walk would read: it draws nothing and reads nothing past it.
    void* palette = Asset(LoadedGfx_Build({MakeBank({})}, {GfxImage_Indexed(8, 4, 0, Bytes(32, 1))}));
    RasterSurface* untouched = Surface(8, 4, kBlue);
    SoftwareRenderer_DrawAffineImage(0, 0, 4, 8, 0, 0, 4096, 0, 0, 4096, palette, untouched);
    ExpectImage(untouched, std::vector<uint32_t>(32, kBlue));
}

TEST_F(PrimitivesTest, AffineFilterHoldsTheOuterQuartersAndBlendsTheMiddle) {
    void* asset = Asset(LoadedGfx_Build({}, {GfxImage_Argb(2, 1, {0xFF000000u, 0xFFFF0000u})}));
    RasterSurface* target = Surface(4, 1, 0);
    // u fractions 0x30 (hold), 0x80 (half), 0xD0 (next), then the second
    // texel at 0x80, half-way to the transparent black beyond the image.
    SoftwareRenderer_DrawAffineImage(0, 0, 1, 4, 0x300, 0, 0x500, 0, 0, 0, asset, target);
    SoftwareRenderer_DrawAffineImage(0, 3, 1, 1, 0x1800, 0, 0, 0, 0, 0, asset, target);
    ExpectImage(target, {0xFF000000u, 0xFF800000u, 0xFFFF0000u, 0x80800000u});
}

TEST_F(PrimitivesTest, CrossFadeAndGreyScale) {
    Bytes zeros(8, 0), ramp = {0, 1, 2, 100, 128, 200, 254, 255}, full(8, 255);
    void* asset = Asset(LoadedGfx_Build({MakeBank({})}, {GfxImage_Indexed(4, 2, 0, full),
                                                         GfxImage_Indexed(4, 2, 0, ramp),
                                                         GfxImage_Indexed(2, 1, 0, Bytes(2, 9)),
                                                         GfxImage_Argb(4, 2, std::vector<uint32_t>(8, 0))}));
    uint8_t work[8] = {};
    Bytes maskZero(8, 0), maskFull(8, 255);
    ASSERT_TRUE(SoftwareTexture_CrossFade(work, maskZero.data(), 0, 1, asset));
    EXPECT_EQ(Bytes(work, work + 8), ramp);  // mask 0 gives imageB
    ASSERT_TRUE(SoftwareTexture_CrossFade(work, maskFull.data(), 0, 1, asset));
    EXPECT_EQ(Bytes(work, work + 8), full);  // mask 255 gives imageA

    // imageA smaller than imageB: nothing is read or written.
    memset(work, 7, sizeof work);
    EXPECT_FALSE(SoftwareTexture_CrossFade(work, maskZero.data(), 2, 1, asset));
    EXPECT_EQ(Bytes(work, work + 8), Bytes(8, 7));

    // Grey level 0 shows white, 255 black (alpha 0).
    RasterSurface* target = Surface(3, 3, kBlue);
    SoftwareTexture_DrawGreyScaleScaled(2, 2, 0, 0, work, maskZero.data(), 1, 0, asset, target);
    ExpectImage(target, {0u, 0u, kBlue, 0u, 0u, kBlue, kBlue, kBlue, kBlue});
    SoftwareTexture_DrawGreyScaleScaled(1, 1, 2, 2, work, maskZero.data(), 1, 0, asset, target);
    EXPECT_EQ(Pixels(target)[8], 0u);  // level 255 of imageB: black

    // A 32-bit image, a scale outside the buffer, and an imageA (2x1) smaller
    // than imageB (4x2), whose cross-fade leaves the old work bytes, draw nothing.
    RasterSurface* untouched = Surface(2, 2, kBlue);
    SoftwareTexture_DrawGreyScaleScaled(2, 2, 0, 0, work, maskZero.data(), 3, 0, asset, untouched);
    SoftwareTexture_DrawGreyScaleScaled(2, 2, 0, 0, work, maskZero.data(), 2, 1, asset, untouched);
    SoftwareTexture_DrawGreyScaleScaled(2, 2, 1, 1, work, maskZero.data(), 0, 1, asset, untouched);
    SoftwareTexture_DrawGreyScaleScaled(2, 2, -1, 0, work, maskZero.data(), 0, 1, asset, untouched);
    ExpectImage(untouched, std::vector<uint32_t>(4, kBlue));
}

std::vector<std::string> logged;
void captureLine(const char* line) { logged.emplace_back(line); }

TEST_F(PrimitivesTest, GreyScaleMessagesAreLoggedOnce) {
    void* asset = Asset(LoadedGfx_Build({MakeBank({})}, {GfxImage_Indexed(2, 2, 0, Bytes(4, 0)),
                                                         GfxImage_Indexed(8, 1, 0, Bytes(8, 0))}));
    uint8_t work[8] = {};
    Bytes mask(8, 0);
    RasterSurface* target = Surface(4, 4, kBlue);
    logged.clear();
    LogHook_Capture = captureLine;
    for (int i = 0; i < 2; ++i) {
        SoftwareTexture_DrawGreyScaleScaled(2, 2, 0, 0, work, mask.data(), 0, 0, asset, target);  // 4 pixels
        SoftwareTexture_DrawGreyScaleScaled(0, 2, 0, 0, work, mask.data(), 1, 1, asset, target);
        SoftwareTexture_DrawGreyScaleScaled(2, 2, 3, 3, work, mask.data(), 1, 1, asset, target);
    }
    LogHook_Capture = nullptr;
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "SoftwareTexture: skipped the cross-fade of a 2x2 subresource (fewer than 8 pixels)",
                          "SoftwareTexture: skipped a grey-scale scale of 8x1 to 2x0 (empty size)",
                          "SoftwareTexture: skipped a grey-scale scale to 2x2 at 3,3 (outside the 4x4 framebuffer)"}));
}

// The lane form of the blended blits and fills gives the scalar form's
// pixels, on seeded images, destinations, alphas, colours and clips.
TEST_F(PrimitivesTest, SimdFormsDrawWhatTheScalarFormsDraw) {
    std::mt19937 random(16);
    auto alpha = [&] {
        uint32_t pick = random() % 10;
        return pick == 0 ? 0u : pick == 1 ? 0xFFu : pick == 2 ? 1u : pick == 3 ? 0xFEu : 1 + random() % 254;
    };
    auto colour = [&] { return alpha() << 24 | (random() & 0xFFFFFF); };
    LoadedBank bank;
    for (uint32_t i = 0; i < 256; ++i) {
        bank.colours[i] = colour();
        bank.displayColours[i] = colour();
    }
    std::vector<uint32_t> argb(13 * 7);
    Bytes indices(13 * 7);
    for (uint32_t& pixel : argb) pixel = colour();
    for (uint8_t& index : indices) index = static_cast<uint8_t>(random());
    void* asset = Asset(LoadedGfx_Build({bank}, {GfxImage_Argb(13, 7, argb), GfxImage_Indexed(13, 7, 0, indices)}));
    SoftwareRenderer_SetColourRamp(0x14000, -0x30000);  // not the identity: opaque pixels go through it

    std::vector<uint32_t> background(16 * 10);
    for (uint32_t& pixel : background) pixel = random();
    auto drawBoth = [&](const std::function<void(RasterSurface*)>& draw) {
        RasterSurface* scalar = Surface(16, 10, 0);
        RasterSurface* lanes = Surface(16, 10, 0);
        memcpy(Ptr32_ToPointer<uint32_t>(scalar->pixels), background.data(), background.size() * 4);
        memcpy(Ptr32_ToPointer<uint32_t>(lanes->pixels), background.data(), background.size() * 4);
        PrimitiveSimdEnabled = false;
        draw(scalar);
        PrimitiveSimdEnabled = true;
        draw(lanes);
        ExpectImage(lanes, Pixels(scalar));
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        auto x = static_cast<int32_t>(random() % 9) - 3, y = static_cast<int32_t>(random() % 7) - 2;
        auto clipLeft = static_cast<int32_t>(random() % 5), clipRight = 16 - static_cast<int32_t>(random() % 5);
        uint32_t image = random() % 2, modulation = colour() | 0xFF000000u;
        drawBoth([&](RasterSurface* target) {
            SoftwareRenderer_DrawImage(10, clipRight, 0, clipLeft, y, x, image, asset, target);
            SoftwareRenderer_DrawImageHalfRgb(10, clipRight, 0, clipLeft, y + 2, x + 1, image, asset, target);
            SoftwareRenderer_DrawImageModulated(10, clipRight, 0, clipLeft, y + 3, x + 2, modulation, image, asset,
                                                target);
        });
        uint32_t fill = (random() % 256) << 24 | (random() & 0xFFFFFF);
        auto left = static_cast<int32_t>(random() % 16), width = static_cast<int32_t>(random() % 12);
        auto top = static_cast<int32_t>(random() % 10);
        drawBoth([&](RasterSurface* target) {
            SoftwareRenderer_FillRect(10, left + width, top, left, 100, 100, -100, -100, fill, target);
        });
    }
}

TEST_F(PrimitivesTest, NothingDrawsBeforeTheRampExists) {
    void* asset = Asset(LoadedGfx_Build({}, {GfxImage_Argb(1, 1, {0xFFFFFFFFu})}));
    RasterSurface* target = Surface(1, 1, kBlue);
    ColourRamp = nullptr;
    Draw2dSlots.DrawImage(1, 1, 0, 0, 0, 0, 0, asset, target);
    Draw2dSlots.FillRect(1, 1, 0, 0, 1, 1, 0, 0, 0xFFFFFFFFu, target);
    Draw2dSlots.DrawImageStretched(1, 1, 0, 0, 1, 1, 0, 0, 0, asset, target);
    ExpectImage(target, {kBlue});
}

}  // namespace
