// The program's image code and the format library, two readings of the same
// files: a gfx asset from the fixture writer reads alike in both, and a gfx
// asset the format library writes passes the program's checks and encodes
// to the same pixels. Over seeded sizes: 32-bit images of Gfx_Encode loaded
// from loose files by the engine with every pixel as written; palette and
// 32-bit images and pal files of the fixture writers decoded by the library
// with the colours the engine's checked asset holds.
#include <random>

#include "data/pcx.h"
#include "formats/images.h"
#include "tests/data/image_support.h"
#include "tests/fixtures/image_files.h"

namespace {

// Sets two independent readings of the same bytes side by side, so a shared layout mistake in one
// of them shows up as a difference. Each test builds a file, hands it to the engine through the
// arena or a loose game file and, where the library reads it too, to Gfx_Decode or Pal_Decode,
// then compares fields and colours. The engine keeps a 32-bit pixel as one 0xAARRGGBB word, while
// the library's images are bytes in R, G, B, A order, so comparisons convert between the two.
// Seeds are fixed, so a failing size fails again with the same content.
class FormatLibraryTest : public ImageTest {};

TEST_F(FormatLibraryTest, FixtureGfxReadsAlikeInBoth) {
    GfxBank bank = GfxBank_Ramp(0xFF);
    // Index p + 1 at pixel p gives six different bank entries, so a shifted or swapped pixel
    // cannot match by accident.
    GfxImageSpec placed = GfxImage_Indexed(3, 2, 0, {1, 2, 3, 4, 5, 6});
    // A frame wider than the 3 stored pixels makes the two sizes distinguishable: the image entry
    // must report the frame, the decoded pixels the stored size.
    placed.frameWidth = 7;
    placed.originX = 2;
    Bytes file = GfxFile_Build({bank}, {placed, GfxImage_Argb(1, 1, {0x80112233u})});
    void* asset = InArena(file);
    ASSERT_TRUE(GraphicsTextureSource_ValidateLoaded(asset, file.size()));
    GfxImage gfx = Gfx_Decode(BinaryView_Of(file));
    ASSERT_EQ(gfx.images.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        // The entry packs the width in the low 32 bits and the height in the high 32, so this
        // frame of width 7 has 7 in its low half.
        uint64_t entry = GraphicsTextureSource_ImageEntry(i, asset);
        EXPECT_EQ(gfx.images[i].logicalWidth, entry & 0xFFFFFFFFu);
        EXPECT_EQ(gfx.images[i].logicalHeight, entry >> 32);
    }
    RgbaImage rgba = Gfx_SubresourceToRgba(gfx, 0, false);
    // 24 bytes means the stored 3 x 2 pixels come back, not the 7-wide frame. The loop below
    // indexes up to byte 22 and relies on this.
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
        // The largest product is 14 * 9 = 126, so no channel wraps. Pixel 4, the last of row 0, is
        // the one with alpha 0, which the hit tests below look for.
        image.pixels.insert(image.pixels.end(), {static_cast<uint8_t>(p * 9), static_cast<uint8_t>(p * 5),
                                                 static_cast<uint8_t>(p * 3), static_cast<uint8_t>(p == 4 ? 0 : 255)});
    }
    ByteVector bytes = Gfx_Encode(image);
    Bytes file(bytes.begin(), bytes.end());
    void* asset = InArena(file);
    ASSERT_TRUE(GraphicsTextureSource_ValidateLoaded(asset, file.size()));
    EXPECT_EQ(GraphicsTextureSource_ImageEntry(0, asset), 5u | 3ull << 32);
    // The arguments run y, x, top, left, image, asset, so this asks for column 3 of row 0; the
    // next line asks for the transparent column 4.
    EXPECT_TRUE(GraphicsTextureSource_HitTestPixel(0, 3, 0, 0, 0, asset));
    EXPECT_FALSE(GraphicsTextureSource_HitTestPixel(0, 4, 0, 0, 0, asset));
    void* data = nullptr;
    uint32_t size = 0, error = 0;
    ASSERT_TRUE(Pcx_EncodeImage(asset, &data, &size, &error)) << error;
    PcxContent content;
    std::string reason;
    ASSERT_TRUE(PcxFile_Read(FromArena(data, size), &content, &reason)) << reason;
    for (uint32_t p = 0; p < 15; ++p) {
        // Pixel 4 is expected as 0x24140C (36, 20, 12) although its alpha is 0: the PCX keeps the
        // colour and has no part for transparency.
        uint32_t expected = (p * 9) << 16 | (p * 5) << 8 | (p * 3);
        EXPECT_EQ(content.pixels[p], expected) << p;
    }
    // The encoded data is a separate arena block owned by the caller, so both blocks must go back
    // before the arena check.
    ArenaHooks.Free(data);
    ArenaHooks.Free(asset);
    ExpectArenaAsAtStart();
}

// The sizes of the seeded tables: 1 x 1, odd, wide and tall.
struct SeededSize {
    uint32_t seed, width, height;
};
// A row reads seed, width, height: {5, 2, 130} is 260 pixels drawn from seed 5.
constexpr SeededSize kSeededSizes[] = {{1, 1, 1}, {2, 3, 5}, {3, 17, 2}, {4, 64, 64}, {5, 2, 130}, {6, 255, 3}};

// The engine's 32-bit pixel p of image `index` of a checked asset.
uint32_t EnginePixel(const void* asset, uint32_t index, uint32_t p) {
    // Pixels are packed row after row without padding, so p is y * width + x. Nothing here checks
    // p against the image, so callers keep it below width * height. The copy through memcpy avoids
    // assuming that the offset is aligned.
    GfxImageEntry row = GfxAsset_Row(asset, index);
    uint32_t value = 0;
    memcpy(&value, static_cast<const uint8_t*>(asset) + row.pixelOffset + 4 * p, 4);
    return value;
}

TEST_F(FormatLibraryTest, LibraryGfxLoadsInTheEngineWithEveryPixel) {
    for (const SeededSize& size : kSeededSizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        std::mt19937 random(size.seed);
        RgbaImage image{size.width, size.height, {}};
        for (uint32_t p = 0; p < size.width * size.height; ++p) {
            // Each channel takes the low byte of its own draw, alpha included, so partly
            // transparent pixels must survive the trip unchanged as well.
            for (int k = 0; k < 4; ++k) image.pixels.push_back(static_cast<uint8_t>(random()));
        }
        ByteVector bytes = Gfx_Encode(image);
        // Every size reuses this path, so the file has to be written before the load of the same
        // round.
        WriteGameFile("gfx\\cross.gfx", Bytes(bytes.begin(), bytes.end()));
        uint32_t error = 0;
        void* source = GraphicsTextureSource_Load(u"gfx\\cross.gfx", &error);
        ASSERT_NE(source, nullptr) << error;
        const void* asset = GraphicsTextureSource_AssetOf(source);
        EXPECT_EQ(GraphicsTextureSource_ImageEntry(0, asset), size.width | uint64_t{size.height} << 32);
        GfxImageEntry row = GfxAsset_Row(asset, 0);
        // Bank -1 marks an image of 32-bit pixels without a palette.
        EXPECT_EQ(row.bank, -1);
        // The size checks stop the test on failure, because the pixel loop would otherwise read
        // past what the asset holds.
        ASSERT_EQ(row.pixelWidth, static_cast<int32_t>(size.width));
        ASSERT_EQ(row.pixelHeight, static_cast<int32_t>(size.height));
        uint32_t mismatches = 0;
        for (uint32_t p = 0; p < size.width * size.height; ++p) {
            const uint8_t* rgba = &image.pixels[4 * p];
            // The bytes 11 22 33 80 in R, G, B, A order become the word 0x80112233.
            uint32_t expected = uint32_t{rgba[3]} << 24 | uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
            // The counter moves on every mismatch but a message is added for the first five, so a
            // wholly wrong image stays readable and the total is still checked after the loop.
            if (EnginePixel(asset, 0, p) != expected && mismatches++ < 5) {
                ADD_FAILURE() << "pixel " << p << ": " << std::hex << EnginePixel(asset, 0, p) << " != " << expected;
            }
        }
        EXPECT_EQ(mismatches, 0u);
        GraphicsTextureSource_Release(source);
        ExpectArenaAsAtStart();
    }
}

TEST_F(FormatLibraryTest, FixtureGfxDecodesInTheLibraryWithTheEnginesColours) {
    for (const SeededSize& size : kSeededSizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        std::mt19937 random(size.seed);
        std::vector<GfxBank> banks = {GfxBank_Ramp(0xFF), GfxBank_Ramp(0x40)};
        // Bank 1 is overwritten with random colours, alpha included, so it shares no pattern with
        // the ramp in bank 0.
        for (uint32_t& colour : banks[1]) colour = static_cast<uint32_t>(random());
        uint32_t n = size.width * size.height;
        Bytes indices(n);
        std::vector<uint32_t> argb(n);
        for (uint32_t p = 0; p < n; ++p) {
            // Any byte is a valid index, since a bank has 256 entries.
            indices[p] = static_cast<uint8_t>(random());
            argb[p] = static_cast<uint32_t>(random());
        }
        int32_t w = static_cast<int32_t>(size.width), h = static_cast<int32_t>(size.height);
        // Images 0 and 2 share their indices but name banks 1 and 0, so a reader that ignores the
        // bank number gets one of them wrong. The 32-bit image between them checks that pixel
        // offsets are taken from each row.
        Bytes file = GfxFile_Build(banks, {GfxImage_Indexed(w, h, 1, indices), GfxImage_Argb(w, h, argb),
                                           GfxImage_Indexed(w, h, 0, indices)});
        void* asset = InArena(file);
        ASSERT_TRUE(GraphicsTextureSource_ValidateLoaded(asset, file.size()));
        GfxImage gfx = Gfx_Decode(BinaryView_Of(file));
        ASSERT_EQ(gfx.images.size(), 3u);
        for (uint32_t index = 0; index < 3; ++index) {
            SCOPED_TRACE("image " + std::to_string(index));
            GfxImageRecord record = gfx.images[index];
            GfxImageEntry row = GfxAsset_Row(asset, index);
            EXPECT_EQ(record.bank, row.bank);
            EXPECT_EQ(record.pixelOffset, static_cast<uint32_t>(row.pixelOffset));
            EXPECT_EQ(record.storedWidth, static_cast<uint32_t>(row.pixelWidth));
            EXPECT_EQ(record.storedHeight, static_cast<uint32_t>(row.pixelHeight));
            RgbaImage rgba = Gfx_SubresourceToRgba(gfx, index, false);
            ASSERT_EQ(rgba.width, size.width);
            ASSERT_EQ(rgba.height, size.height);
            ASSERT_EQ(rgba.pixels.size(), 4u * n);
            uint32_t mismatches = 0;
            for (uint32_t p = 0; p < n; ++p) {
                // The colour the engine's asset holds for this pixel: the bank
                // entry of its index, or the 32-bit value itself.
                uint32_t colour = 0;
                const uint8_t* base = static_cast<const uint8_t*>(asset);
                if (row.bank < 0) {
                    memcpy(&colour, base + row.pixelOffset + 4 * p, 4);
                } else {
                    uint8_t entry = base[row.pixelOffset + p];
                    // A bank entry takes 8 bytes and its colour is the first 4, so index 3 lies 24
                    // bytes into its bank.
                    memcpy(&colour, base + kImageAssetHeaderBytes + kGfxBankBytes * row.bank + 8 * entry, 4);
                }
                const uint8_t* got = &rgba.pixels[4 * p];
                uint32_t value = uint32_t{got[3]} << 24 | uint32_t{got[0]} << 16 | uint32_t{got[1]} << 8 | got[2];
                if (value != colour && mismatches++ < 5) {
                    ADD_FAILURE() << "pixel " << p << ": " << std::hex << value << " != " << colour;
                }
            }
            EXPECT_EQ(mismatches, 0u);
        }
        ArenaHooks.Free(asset);
        ExpectArenaAsAtStart();
    }
}

TEST_F(FormatLibraryTest, FixturePalettesDecodeAlikeInBoth) {
    // The counts include the edges of a byte-sized index and 1000, which shows that a pal file is
    // not limited to the 256 colours of a gfx bank.
    for (uint32_t count : {1u, 2u, 16u, 255u, 256u, 1000u}) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        std::mt19937 random(count);
        std::vector<std::array<uint32_t, 2>> entries(count);
        for (auto& entry : entries) entry = {static_cast<uint32_t>(random()), 0};
        Bytes pal = PalFile_Build(entries);
        std::vector<uint32_t> colours = Pal_Decode(BinaryView_Of(pal));
        ASSERT_EQ(colours.size(), count);
        WriteGameFile("pal\\cross.pal", pal);
        uint32_t error = 0;
        void* palette = GraphicsPaletteAsset_Load(u"pal\\cross.pal", &error);
        ASSERT_NE(palette, nullptr) << error;
        const uint8_t* asset = static_cast<const uint8_t*>(GraphicsPaletteAsset_AssetOf(palette));
        uint32_t engineCount = 0;
        memcpy(&engineCount, asset + kPalEntryCountOffset, 4);
        EXPECT_EQ(engineCount, count);
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t engineColour = 0;
            memcpy(&engineColour, asset + kImageAssetHeaderBytes + kPalEntryBytes * k, 4);
            // Comparing with the written value as well as with the engine's catches the case where
            // both readers agree on a wrong colour.
            EXPECT_EQ(colours[k], entries[k][0]) << k;
            EXPECT_EQ(colours[k], engineColour) << k;
        }
        GraphicsPaletteAsset_Release(palette);
        ExpectArenaAsAtStart();
    }
}

}  // namespace
