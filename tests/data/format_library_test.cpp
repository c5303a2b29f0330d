// The program's image code and the format library, two readings of the same
// files: a gfx asset from the fixture writer reads alike in both, and a gfx
// asset the format library writes passes the program's checks and encodes
// to the same pixels.
#include "data/pcx.h"
#include "formats/images.h"
#include "tests/data/image_support.h"
#include "tests/fixtures/image_files.h"

namespace {

class FormatLibraryTest : public ImageTest {};

TEST_F(FormatLibraryTest, FixtureGfxReadsAlikeInBoth) {
    GfxBank bank = GfxBank_Ramp(0xFF);
    GfxImageSpec placed = GfxImage_Indexed(3, 2, 0, {1, 2, 3, 4, 5, 6});
    placed.frameWidth = 7;
    placed.originX = 2;
    Bytes file = GfxFile_Build({bank}, {placed, GfxImage_Argb(1, 1, {0x80112233u})});
    void* asset = InArena(file);
    ASSERT_TRUE(GraphicsTextureSource_ValidateLoaded(asset, file.size()));
    GfxImage gfx = Gfx_Decode(BinaryView_Of(file));
    ASSERT_EQ(gfx.images.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        uint64_t entry = GraphicsTextureSource_ImageEntry(i, asset);
        EXPECT_EQ(gfx.images[i].logicalWidth, entry & 0xFFFFFFFFu);
        EXPECT_EQ(gfx.images[i].logicalHeight, entry >> 32);
    }
    RgbaImage rgba = Gfx_SubresourceToRgba(gfx, 0, false);
    ASSERT_EQ(rgba.pixels.size(), 3u * 2 * 4);
    for (uint32_t p = 0; p < 6; ++p) {
        uint32_t colour = bank[p + 1];
        EXPECT_EQ(rgba.pixels[4 * p], (colour >> 16) & 0xFF) << p;
        EXPECT_EQ(rgba.pixels[4 * p + 1], (colour >> 8) & 0xFF) << p;
        EXPECT_EQ(rgba.pixels[4 * p + 2], colour & 0xFF) << p;
    }
    ArenaHooks.Free(asset);
}

TEST_F(FormatLibraryTest, FormatLibraryGfxPassesTheChecksAndEncodes) {
    RgbaImage image{5, 3, {}};
    for (uint32_t p = 0; p < 15; ++p) {
        image.pixels.insert(image.pixels.end(), {static_cast<uint8_t>(p * 9), static_cast<uint8_t>(p * 5),
                                                 static_cast<uint8_t>(p * 3), static_cast<uint8_t>(p == 4 ? 0 : 255)});
    }
    ByteVector bytes = Gfx_Encode(image);
    Bytes file(bytes.begin(), bytes.end());
    void* asset = InArena(file);
    ASSERT_TRUE(GraphicsTextureSource_ValidateLoaded(asset, file.size()));
    EXPECT_EQ(GraphicsTextureSource_ImageEntry(0, asset), 5u | 3ull << 32);
    EXPECT_TRUE(GraphicsTextureSource_HitTestPixel(0, 3, 0, 0, 0, asset));
    EXPECT_FALSE(GraphicsTextureSource_HitTestPixel(0, 4, 0, 0, 0, asset));
    void* data = nullptr;
    uint32_t size = 0, error = 0;
    ASSERT_TRUE(Pcx_EncodeImage(asset, &data, &size, &error)) << error;
    PcxContent content;
    std::string reason;
    ASSERT_TRUE(PcxFile_Read(FromArena(data, size), &content, &reason)) << reason;
    for (uint32_t p = 0; p < 15; ++p) {
        uint32_t expected = (p * 9) << 16 | (p * 5) << 8 | (p * 3);
        EXPECT_EQ(content.pixels[p], expected) << p;
    }
    ArenaHooks.Free(data);
    ArenaHooks.Free(asset);
    ExpectArenaAsAtStart();
}

}  // namespace
