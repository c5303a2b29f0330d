// Damaged files: thousands of seeded mutations of valid gfx, pal and PCX
// files. Inputs live in heap buffers of exactly their length, so that the
// sanitizer catches any read past them: whatever the checks accept must be
// safe to hit-test, tile, remap and encode, and the decoder must never read
// outside the file or leave an arena block behind.
#include <random>

#include "data/pcx.h"
#include "tests/data/image_support.h"
#include "tests/fixtures/image_files.h"

namespace {

class ImageMutationTest : public ImageTest {};

uint8_t NoDraw(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, void*, RasterSurface*) { return 0; }

// Changes a few bytes or words of `bytes`, preferring the fields the readers
// use (`fields`), and sometimes cuts the file short.
void Mutate(std::mt19937& random, Bytes& bytes, const std::vector<size_t>& fields) {
    int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
        switch (random() % 4) {
        case 0:
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
            break;
        case 1: {
            size_t at = fields[random() % fields.size()];
            const uint32_t values[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, static_cast<uint32_t>(bytes.size()),
                                       static_cast<uint32_t>(random())};
            if (at + 4 <= bytes.size()) Bytes_PutU32(bytes, at, values[random() % 7]);
            break;
        }
        case 2:
            if (size_t at = fields[random() % fields.size()]; at < bytes.size()) {
                bytes[at] = static_cast<uint8_t>(bytes[at] + 1 - 2 * static_cast<int>(random() % 2));
            }
            break;
        default:
            bytes.resize(bytes.size() - random() % std::min<size_t>(bytes.size(), 64));
            break;
        }
        if (bytes.empty()) bytes.push_back(0);
    }
}

TEST_F(ImageMutationTest, GfxAcceptedAfterDamageIsSafeToUse) {
    Draw2dSlots.DrawImage = NoDraw;
    std::vector<uint32_t> argb(6 * 5);
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = static_cast<uint32_t>(i * 0x09070503u);
    GfxImageSpec placed = GfxImage_Indexed(5, 3, 1, Bytes(15, 7));
    placed.frameWidth = 9;
    placed.originX = 2;
    placed.originY = 1;
    const Bytes original = GfxFile_Build({GfxBank_Ramp(0xFF), GfxBank_Ramp(0x40)},
                                         {placed, GfxImage_Argb(6, 5, argb), GfxImage_Indexed(2, 2, 0, {1, 2, 3, 4})});
    std::vector<size_t> fields = {4, 176, 180, 184};
    uint32_t table = Bytes_GetU32(original, 184);
    for (size_t f = 0; f < 3 * 8; ++f) fields.push_back(table + 4 * f);
    std::mt19937 random(20261214);
    RasterSurface surface{64, 64, 4, 0};
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes bytes = original;
        Mutate(random, bytes, fields);
        // Exactly the file's length on the heap: a read past it is reported.
        std::vector<uint8_t> buffer(bytes.begin(), bytes.end());
        if (buffer.size() < 512 || !GraphicsTextureSource_ValidateLoaded(buffer.data(), buffer.size())) continue;
        ++accepted;
        ASSERT_EQ(GraphicsTextureSource_RemapPalettes(buffer.data()), 0u);
        uint32_t images = std::min<uint32_t>(ImageAsset_Word(buffer.data(), 176), 8);
        for (uint32_t i = 0; i < images; ++i) {
            GraphicsTextureSource_ImageEntry(i, buffer.data());
            for (int32_t y = -1; y < 12; ++y) {
                for (int32_t x = -1; x < 12; ++x) GraphicsTextureSource_HitTestPixel(y, x, 0, 0, i, buffer.data());
            }
            GraphicsTextureSource_BlitTiled(64, 64, 0, 0, 64, 64, 0, 0, i, buffer.data(), &surface);
        }
        void* data = nullptr;
        uint32_t size = 0, error = 0;
        if (Pcx_EncodeImage(buffer.data(), &data, &size, &error)) ArenaHooks.Free(data);
    }
    // Most mutations leave a file the checks still accept (a changed pixel,
    // a smaller size word); the rest are refused.
    EXPECT_GT(accepted, 200);
    EXPECT_LT(accepted, 4000);
    ExpectArenaAsAtStart();
}

TEST_F(ImageMutationTest, PalAcceptedAfterDamageLiesInsideTheFile) {
    std::vector<std::array<uint32_t, 2>> entries(20, {0xFF102030u, 0});
    const Bytes original = PalFile_Build(entries);
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        Bytes bytes = original;
        Mutate(random, bytes, {0, 4, 176});
        WriteGameFile("pal\\m.pal", bytes);
        uint32_t error = 0;
        void* palette = GraphicsPaletteAsset_Load(u"pal\\m.pal", &error);
        if (palette == nullptr) {
            ASSERT_EQ(error, kErrorBadPalette);
            continue;
        }
        uint32_t size = ImageAsset_Word(palette, 4);
        ASSERT_LE(size, bytes.size());
        ASSERT_LE(512 + 8ull * ImageAsset_Word(palette, 176), size);
        GraphicsPaletteAsset_Release(palette);
    }
    ExpectArenaAsAtStart();
}

TEST_F(ImageMutationTest, PcxDecoderReadsNothingOutsideTheFile) {
    PcxImage image;
    image.width = 13;
    image.height = 6;
    for (uint32_t i = 0; i < 13 * 6; ++i) image.indices.push_back(static_cast<uint8_t>(i < 40 ? 200 : i * 29));
    const Bytes original = PcxFile_Build(image);
    std::vector<size_t> fields = {0, 2, 3, 4, 6, 8, 10, 65, 66, original.size() - 769};
    for (size_t at = 128; at < 160; ++at) fields.push_back(at);
    std::mt19937 random(99);
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes bytes = original;
        Mutate(random, bytes, fields);
        std::vector<uint8_t> buffer(bytes.begin(), bytes.end());
        PcxPicture picture{};
        if (Pcx_DecodeIndexed8(buffer.data(), static_cast<uint32_t>(buffer.size()), &picture)) {
            ++decoded;
            ASSERT_NE(picture.pixels, nullptr);
            ASSERT_LE(uint64_t{picture.width} * picture.height, 1u << 26);
            PcxPicture_ReleasePixels(&picture);
        } else {
            ASSERT_EQ(picture.pixels, nullptr);
        }
    }
    EXPECT_GT(decoded, 100);
    ExpectArenaAsAtStart();
}

}  // namespace
