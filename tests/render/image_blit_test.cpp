// The renderer stand-ins the image assets rely on: the colour ramp's curve
// and the plain image blit (clipping, transparency, palettes).
#include <gtest/gtest.h>

#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/image_assets.h"
#include "render/standins.h"
#include "tests/fixtures/image_files.h"

namespace {

class RenderStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        savedRamp_ = ColourRamp;
        ASSERT_EQ(ArenaHooks.Alloc(3072, &ramp_), 0u);
        ColourRamp = static_cast<uint32_t*>(ramp_);
        SoftwareRenderer_SetColourRamp(0x10000, 0);
    }
    void TearDown() override {
        SoftwareRenderer_SetColourRamp(0x10000, 0);
        ColourRamp = savedRamp_;
        ArenaHooks.Free(ramp_);
        for (void* block : blocks_) ArenaHooks.Free(block);
    }
    void* InArena(const Bytes& bytes) {
        void* block = nullptr;
        EXPECT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(bytes.size()), &block), 0u);
        memcpy(block, bytes.data(), bytes.size());
        blocks_.push_back(block);
        return block;
    }
    // A 6 x 4 target filled with one colour.
    RasterSurface Target(uint32_t colour) {
        void* block = nullptr;
        EXPECT_EQ(ArenaHooks.Alloc(6 * 4 * 4, &block), 0u);
        blocks_.push_back(block);
        auto* pixels = static_cast<uint32_t*>(block);
        for (int i = 0; i < 24; ++i) pixels[i] = colour;
        return {6, 4, 4, Ptr32_FromPointer(block)};
    }
    static uint32_t At(const RasterSurface& target, int x, int y) {
        return Ptr32_ToPointer<uint32_t>(target.pixels)[y * 6 + x];
    }

private:
    void* ramp_ = nullptr;
    uint32_t* savedRamp_ = nullptr;
    std::vector<void*> blocks_;
};

TEST_F(RenderStandInTest, ColourRampPivotsAtSixtyFour) {
    struct Case {
        int32_t slope, offset;
        uint32_t channel[4];  // values for inputs 0, 64, 128, 255
    };
    const Case cases[] = {
        {0x10000, 0, {0, 64, 128, 255}},
        {0x20000, 0, {0, 64, 192, 255}},
        {0x8000, 0, {32, 64, 96, 159}},
        {0x10000, 0x100000, {16, 80, 144, 255}},
        {0x10000, -0x500000, {0, 0, 48, 175}},
    };
    const uint32_t inputs[4] = {0, 64, 128, 255};
    for (const Case& c : cases) {
        SoftwareRenderer_SetColourRamp(c.slope, c.offset);
        for (int i = 0; i < 4; ++i) {
            uint32_t v = c.channel[i];
            EXPECT_EQ(ColourRamp[inputs[i]], v) << c.slope << " " << inputs[i];
            EXPECT_EQ(ColourRamp[256 + inputs[i]], v << 8);
            EXPECT_EQ(ColourRamp[512 + inputs[i]], v << 16);
        }
        EXPECT_EQ(GraphicsDriverSlots.colourRampSlope, static_cast<uint32_t>(c.slope));
        EXPECT_EQ(ColourRampOffset, c.offset);
    }
}

TEST_F(RenderStandInTest, ImageBlitClipsAndHonoursAlpha) {
    GfxBank bank{};
    bank[1] = 0xFF112233u;  // opaque
    bank[2] = 0x00445566u;  // transparent
    GfxImageSpec paletted = GfxImage_Indexed(3, 2, 0, {1, 2, 1, 1, 1, 2});
    paletted.originX = 1;
    paletted.frameWidth = 4;
    std::vector<uint32_t> argb = {0xFF0000FFu, 0x00FFFFFFu, 0x80FF0000u, 0xFF00FF00u};
    void* asset = InArena(GfxFile_Build({bank}, {paletted, GfxImage_Argb(2, 2, argb)}));
    ASSERT_EQ(GraphicsTextureSource_RemapPalettes(asset), 0u);

    RasterSurface target = Target(0xFF000000u);
    // Paletted image at (x 2, y 1), origin x 1: pixels land at columns 3..5,
    // rows 1..2, and the clip right of 5 cuts column 5.
    SoftwareRenderer_DrawImage(4, 5, 0, 0, 1, 2, 0, asset, &target);
    EXPECT_EQ(At(target, 3, 1), 0xFF112233u);
    EXPECT_EQ(At(target, 4, 1), 0xFF000000u);  // transparent entry
    EXPECT_EQ(At(target, 5, 1), 0xFF000000u);  // clipped
    EXPECT_EQ(At(target, 3, 2), 0xFF112233u);
    EXPECT_EQ(At(target, 2, 1), 0xFF000000u);

    // 32-bit image at (-1, -1): only its last pixel is on the target.
    target = Target(0xFF000000u);
    SoftwareRenderer_DrawImage(4, 6, 0, 0, -1, -1, 1, asset, &target);
    EXPECT_EQ(At(target, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(At(target, 1, 0), 0xFF000000u);
    // Half alpha mixes; alpha 0 leaves the target.
    target = Target(0xFF000000u);
    SoftwareRenderer_DrawImage(4, 6, 0, 0, 0, 0, 1, asset, &target);
    EXPECT_EQ(At(target, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(At(target, 1, 0), 0xFF000000u);
    EXPECT_EQ(At(target, 0, 1), 0xFF800000u);
    // No such image, no target pixels: nothing happens.
    EXPECT_EQ(SoftwareRenderer_DrawImage(4, 6, 0, 0, 0, 0, 2, asset, &target), 0);
    RasterSurface empty{6, 4, 4, 0};
    EXPECT_EQ(SoftwareRenderer_DrawImageHalfRgb(4, 6, 0, 0, 0, 0, 0, asset, &empty), 0);
    // The half form halves a paletted image's colour.
    target = Target(0xFF000000u);
    SoftwareRenderer_DrawImageHalfRgb(4, 6, 0, 0, 0, 0, 0, asset, &target);
    EXPECT_EQ(At(target, 1, 0), 0xFF081119u);
}

}  // namespace
