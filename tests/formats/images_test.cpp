// TGA, GFX and PAL codecs: malformed input, orientation, runs, conversions
// and round trips through the one in-memory picture.
#include <gtest/gtest.h>

#include <random>

#include "core/lowmemory.h"
#include "formats/file_io.h"
#include "formats/images.h"
#include "tests/formats/format_test_support.h"

namespace {

// Builds the 18 header bytes with width and height in little-endian order: 4097 is 0x1001 and
// becomes 01 10. The pixels or packets are left to the caller.
std::vector<uint8_t> TgaHeader(uint8_t type, uint16_t w, uint16_t h, uint8_t bits, uint8_t descriptor = 0,
                               uint8_t idLength = 0, uint8_t mapType = 0) {
    // GCC 12 reads the standard library's move of the bytes already held into the
    // grown vector as a copy past their end; it copies exactly those.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    std::vector<uint8_t> t(18, 0);
    t[0] = idLength, t[1] = mapType, t[2] = type;
    t[12] = w & 0xFF, t[13] = w >> 8, t[14] = h & 0xFF, t[15] = h >> 8;
    t[16] = bits, t[17] = descriptor;
    // The identification field follows the header and is filled with 0x77, so a decoder that fails
    // to skip it would take these bytes for pixel data.
    t.resize(18 + idLength, 0x77);
#pragma GCC diagnostic pop
    return t;
}

// The first vector is taken by value, so the caller's own header stays as it was.
std::vector<uint8_t> Append(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string TgaError(const std::vector<uint8_t>& bytes) {
    return FormatErrorOf([&] { Tga_Decode(BinaryView_Of(bytes)); });
}

// The bytes the low-memory allocator's large pool held during `run` above
// what it held before (its blocks serve every request above 256 KiB). The
// pool keeps only a peak, so a block brings what it holds up to that peak
// first and is given back afterwards: any block `run` takes raises the peak.
uint64_t LargeBlocksDuring(const std::function<void()>& run) {
    const LowMemoryStats before = LowMemory_Stats();
    // With 10 MiB held and an earlier peak of 64 MiB, the pad takes 54 MiB. Without it, a run that
    // takes 20 MiB would stay below the old peak and be reported as 0.
    void* pad = before.largePeak > before.largeCommitted
                    ? LowMemory_Alloc(before.largePeak - before.largeCommitted, false)
                    : nullptr;
    const LowMemoryStats padded = LowMemory_Stats();
    // If the gap were small enough to be served from elsewhere, the pool would stay below its peak
    // and the result would be too low, so this is reported.
    EXPECT_EQ(padded.largeCommitted, padded.largePeak) << "the pad did not come from the large pool";
    run();
    // The rise of the peak is the most held at one time, not the sum of all blocks taken. It is
    // read before the pad is given back.
    const uint64_t taken = LowMemory_Stats().largePeak - padded.largePeak;
    LowMemory_Free(pad);
    return taken;
}

TEST(TgaTest, RefusesMalformedPictures) {
    // In a packet's first byte the top bit marks a run and the low seven bits hold the pixel count
    // less one. So 0x82 is a run of 3, too long for 2 pixels, and 0xFF is a run of 128, which
    // leaves a row of 129 one pixel short. The raw packet 0x02 needs 9 bytes for its 3 pixels and
    // gets 8. A picture of 4096 x 4096 is exactly at the pixel limit, so it passes the size check
    // and fails only for want of data.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"17 bytes", std::vector<uint8_t>(17, 0), "TGA header is truncated"},
        {"16 bits", TgaHeader(2, 1, 1, 16), "TGA requires a 24-bit or 32-bit true-colour image"},
        {"colour-mapped", TgaHeader(1, 1, 1, 24, 0, 0, 1), "TGA requires a 24-bit or 32-bit true-colour image"},
        {"map type set", TgaHeader(2, 1, 1, 24, 0, 0, 1), "TGA requires a 24-bit or 32-bit true-colour image"},
        {"width 0", TgaHeader(2, 0, 1, 24), "invalid or oversized TGA dimensions"},
        {"above 16M pixels", TgaHeader(2, 4097, 4096, 24), "invalid or oversized TGA dimensions"},
        {"interleaved", TgaHeader(2, 1, 1, 24, 0x40), "interleaved TGA is unsupported"},
        {"identification cut", [] { auto t = TgaHeader(2, 1, 1, 24, 0, 9); t.pop_back(); return t; }(),
         "TGA identification field is truncated"},
        {"1 x 1 without pixels", TgaHeader(2, 1, 1, 24), "TGA pixels are truncated"},
        {"4096 x 4096 in 18 bytes", TgaHeader(2, 4096, 4096, 32), "TGA pixels are truncated"},
        {"4096 x 4096 RLE in 18 bytes", TgaHeader(10, 4096, 4096, 32), "TGA packet is truncated"},
        {"RLE cannot produce", Append(TgaHeader(10, 200, 1, 24), {0xFF, 1, 2, 3}), "TGA packet is truncated"},
        {"packet too long", Append(TgaHeader(10, 2, 1, 24), {0x82, 1, 2, 3, 0, 0, 0, 0}), "TGA packet exceeds image dimensions"},
        {"raw packet cut", Append(TgaHeader(10, 3, 1, 24), {0x02, 1, 2, 3, 4, 5, 6, 7, 8}), "TGA pixels are truncated"},
        {"run packet cut", Append(TgaHeader(10, 2, 1, 24), {0x00, 1, 2, 3, 0x80, 1, 2}), "TGA pixels are truncated"},
        {"packets end early", Append(TgaHeader(10, 129, 1, 24), {0xFF, 1, 2, 3}), "TGA packet is truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The message is carried out of the measured call and compared afterwards, so one decode
        // serves both checks.
        std::string error;
        // Refused before the picture's pixels are allocated (up to 64 MiB).
        EXPECT_EQ(LargeBlocksDuring([&] { error = TgaError(c.bytes); }), 0u);
        EXPECT_EQ(error, c.error);
    }
}

// Returns the four bytes in the order red, green, blue, alpha. The row is widened to size_t before
// the multiplication, so the index is not cut to 32 bits.
std::vector<uint8_t> Pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
    auto at = image.pixels.begin() + (size_t(y) * image.width + x) * 4;
    return std::vector<uint8_t>(at, at + 4);
}

// Each picture is 2 x 2, and where the first stored pixel lands tells the orientation. Stored
// pixels are blue, green, red, so 1, 2, 3 must come out as 3, 2, 1, and 24-bit pixels get alpha
// 255.
TEST(TgaTest, OrientationRunsAndAlpha) {
    std::vector<uint8_t> four = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // BGR pixels 0..3
    RgbaImage bottomUp = Tga_Decode(BinaryView_Of(Append(TgaHeader(2, 2, 2, 24, 0), four)));
    EXPECT_EQ(Pixel(bottomUp, 0, 1), (std::vector<uint8_t>{3, 2, 1, 255}));  // first pixel bottom-left
    EXPECT_EQ(Pixel(bottomUp, 1, 0), (std::vector<uint8_t>{12, 11, 10, 255}));
    // Descriptor bit 0x20 puts the first row at the top. With 0x10 added, below, each row also
    // runs from right to left, so the first pixel moves to (1, 0).
    RgbaImage topDown = Tga_Decode(BinaryView_Of(Append(TgaHeader(2, 2, 2, 24, 0x20), four)));
    EXPECT_EQ(Pixel(topDown, 0, 0), (std::vector<uint8_t>{3, 2, 1, 255}));
    RgbaImage mirrored = Tga_Decode(BinaryView_Of(Append(TgaHeader(2, 2, 2, 24, 0x30), four)));
    EXPECT_EQ(Pixel(mirrored, 1, 0), (std::vector<uint8_t>{3, 2, 1, 255}));

    // A run of 4 in a 3 x 2 top-down picture fills row 0 and the first pixel
    // of row 1; then a raw packet of 2 with alpha; trailing bytes ignored.
    std::vector<uint8_t> rle = Append(TgaHeader(10, 3, 2, 32, 0x28, 2),
                                      {0x83, 10, 20, 30, 40, 0x01, 1, 2, 3, 4, 5, 6, 7, 0, 0xEE, 0xEE});
    // The header announces two identification bytes, so the first packet starts at byte 20. Its
    // run crosses the end of a row, which a decoder working row by row could get wrong.
    RgbaImage runs = Tga_Decode(BinaryView_Of(rle));
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(Pixel(runs, x, 0), (std::vector<uint8_t>{30, 20, 10, 40}));
    EXPECT_EQ(Pixel(runs, 0, 1), (std::vector<uint8_t>{30, 20, 10, 40}));
    EXPECT_EQ(Pixel(runs, 1, 1), (std::vector<uint8_t>{3, 2, 1, 4}));
    // Alpha 0 must be kept, and the colour under it too.
    EXPECT_EQ(Pixel(runs, 2, 1), (std::vector<uint8_t>{7, 6, 5, 0}));
}

// The same seed gives the same bytes on each run, so a failure can be repeated.
RgbaImage SeededPicture(uint32_t w, uint32_t h, uint32_t seed) {
    RgbaImage image{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    std::mt19937 random(seed);
    for (uint8_t& b : image.pixels) b = static_cast<uint8_t>(random());
    // The step of 40 bytes clears the alpha of every tenth pixel and leaves its colour random, so
    // a codec that drops the colour of transparent pixels fails the round trip.
    for (size_t i = 3; i < image.pixels.size(); i += 40) image.pixels[i] = 0;  // some transparent pixels
    return image;
}

TEST(TgaTest, EncodesAndRoundTrips) {
    RgbaImage picture = SeededPicture(5, 3, 1);
    std::vector<uint8_t> tga = Tga_Encode(picture);
    // 5 x 3 pixels of four bytes make the 60 bytes after the header.
    EXPECT_EQ(tga.size(), 18u + 60);
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(tga[16], 32);
    // 0x28 says top row first (0x20) and eight alpha bits (0x08), so the pixel rows need no
    // reordering.
    EXPECT_EQ(tga[17], 0x28);
    RgbaImage back = Tga_Decode(BinaryView_Of(tga));
    EXPECT_EQ(back.width, 5u);
    EXPECT_EQ(back.pixels, picture.pixels);

    TempFolder temp;
    // The folder "a" does not exist yet, so writing has to create it.
    Tga_WriteFile(temp.path() / "a" / "p.tga", picture);
    EXPECT_EQ(Tga_ReadFile(temp.path() / "a" / "p.tga").pixels, picture.pixels);
    std::filesystem::path big = temp.path() / "big.tga";
    File_WriteReplace(big, nullptr, 0);
    // One byte above the limit of 67108864. Growing an empty file spares the test from building
    // that much data in memory.
    std::filesystem::resize_file(big, (64u << 20) + 1);
    EXPECT_EQ(FormatErrorOf([&] { Tga_ReadFile(big); }), "TGA texture exceeds 64 MiB");

    RgbaImage wrong = picture;
    // 59 bytes are left where 5 x 3 pixels need 60.
    wrong.pixels.pop_back();
    EXPECT_EQ(FormatErrorOf([&] { Tga_Encode(wrong); }), "TGA export image RGBA payload size does not match dimensions");
}

TEST(RgbaImageTest, Validates) {
    // GCC 12 reads a vector of this case table, moved into its row, as used
    // before it is set; every row is initialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    struct Case {
        // A side may be 1 to 16384 pixels. Dimensions are checked before the payload: the 1 x
        // 16385 image has no pixels at all, yet it is its size that is reported. The image of
        // width 0 is refused although its empty payload would match. For 2 x 2 the payload is one
        // byte below and one above the 16 needed.
        RgbaImage image;
        std::string error;
    } cases[] = {
        {{1, 1, std::vector<uint8_t>(4)}, "no exception"},
        {{16384, 1, std::vector<uint8_t>(16384 * 4)}, "no exception"},
        {{0, 1, {}}, "pic has invalid dimensions"},
        {{16385, 1, std::vector<uint8_t>(16385 * 4)}, "pic has invalid dimensions"},
        {{1, 16385, {}}, "pic has invalid dimensions"},
        {{2, 2, std::vector<uint8_t>(15)}, "pic RGBA payload size does not match dimensions"},
        {{2, 2, std::vector<uint8_t>(17)}, "pic RGBA payload size does not match dimensions"},
    };
    for (const Case& c : cases) {
        // The name passed in opens the message, which lets a caller say which image was wrong.
        EXPECT_EQ(FormatErrorOf([&] { RgbaImage_Validate(c.image, "pic"); }), c.error);
    }
}
#pragma GCC diagnostic pop

// A hand-built GFX: header, `banks` palette banks, the records at `table`,
// and pixel bytes appended by the caller.
struct RawGfx {
    std::vector<uint8_t> bytes;
    // A table of 0 means right behind the banks, so one bank puts it at 512 + 2048 = 2560. Any
    // other value is used as it is, even one that overlaps the header or the banks.
    RawGfx(uint32_t count, uint32_t banks, uint32_t table = 0) {
        if (table == 0) table = 512 + 2048 * banks;
        // The buffer must reach the end of the banks and the end of the table, whichever is
        // further, because a chosen table may lie before the banks end.
        bytes.assign(std::max<size_t>(512 + 2048 * size_t(banks), table + 32 * size_t(count)), 0);
        PutLe32(bytes, 0, 0x786667);
        PutLe32(bytes, 176, count);
        PutLe32(bytes, 180, banks);
        PutLe32(bytes, 184, table);
        // Each palette entry takes eight bytes, with the colour in the first four. The number k
        // runs on across banks, so entry 1 is 0x80010203 while the same index in bank 1 has
        // another colour, and a wrong bank shows.
        for (uint32_t k = 0; k < 256 * banks; ++k) PutLe32(bytes, 512 + 8 * k, 0x80000000u | (k * 0x010203u));
    }
    // The table's place is read from the header. Fields that are not given keep their value, so a
    // test can change the start of a record alone.
    void Record(uint32_t k, std::vector<uint32_t> fields) {
        uint32_t table = GetLe32(bytes, 184);
        for (size_t i = 0; i < fields.size(); ++i) PutLe32(bytes, table + 32 * k + 4 * i, fields[i]);
    }
    // The offset returned goes into a record's fourth field. It stays valid, since later calls
    // only add at the end.
    uint32_t Append(const std::vector<uint8_t>& pixels) {
        uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
        return at;
    }
};

std::string GfxError(const std::vector<uint8_t>& bytes) {
    return FormatErrorOf([&] { Gfx_Decode(BinaryView_Of(bytes)); });
}

TEST(GfxTest, RefusesMalformedAssets) {
    // Builds an asset with one record. A pixel offset of 0 is replaced by where the pixels were
    // put, and any other value is kept, so a case can give a bad one. The 64 pixel bytes hold
    // exactly 8 x 8 palette indices or 4 x 4 direct pixels, so one more row goes past the end.
    auto one = [](std::vector<uint32_t> record, uint32_t banks = 1, uint32_t pixelBytes = 64) {
        RawGfx g(1, banks);
        uint32_t at = g.Append(std::vector<uint8_t>(pixelBytes, 1));
        if (record.size() > 3 && record[3] == 0) record[3] = at;
        g.Record(0, record);
        return g.bytes;
    };
    RawGfx allocation(1, 0);
    // The size that the header states is one byte more than there is.
    PutLe32(allocation.bytes, 4, static_cast<uint32_t>(allocation.bytes.size() + 1));
    // The allowed counts are 1 to 4096, so these lie just outside on either side.
    RawGfx count0(0, 0), count4097(4097, 0);
    std::vector<uint8_t> shortTable = RawGfx(2, 0).bytes;
    shortTable.resize(shortTable.size() - 1);
    // 511 is the last byte of the header, so the table would begin inside it.
    RawGfx table511(1, 0, 511);
    RawGfx bankPast(1, 1);
    // The bank now ends one byte early. The table is moved to 512 so that it fits, which leaves
    // the bank as the reason for the refusal.
    bankPast.bytes.resize(512 + 2047);
    PutLe32(bankPast.bytes, 184, 512);
    std::vector<uint8_t> bankHuge = RawGfx(1, 0).bytes;
    // That many banks of 2048 bytes would take about 8 TiB, so the count must be measured against
    // the payload before anything is read.
    PutLe32(bankHuge, 180, 0xFFFFFFFF);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"short", std::vector<uint8_t>(511, 0), "invalid GFX magic"},
        {"allocation size", allocation.bytes, "GFX allocation size exceeds payload"},
        {"count 0", count0.bytes, "invalid GFX subresource count"},
        {"count 4097", count4097.bytes, "invalid GFX subresource count"},
        {"table past the end", shortTable, "GFX table exceeds payload"},
        {"table at 511", table511.bytes, "GFX table exceeds payload"},
        {"bank past the end", bankPast.bytes, "GFX table exceeds payload"},
        {"2^32 - 1 banks", bankHuge, "GFX table exceeds payload"},
        {"width 16385", one({1, 1, 0xFFFFFFFF, 0, 0, 0, 16385, 1}), "invalid GFX dimensions"},
        {"height 0", one({1, 1, 0xFFFFFFFF, 0, 0, 0, 1, 0}), "invalid GFX dimensions"},
        {"missing bank", one({8, 8, 1, 0, 0, 0, 8, 8}), "GFX subresource uses missing palette bank"},
        {"palette pixels past the end", one({8, 9, 0, 0, 0, 0, 8, 9}), "GFX pixel payload exceeds bounds"},
        {"direct pixels past the end", one({4, 5, 0xFFFFFFFF, 0, 0, 0, 4, 5}), "GFX pixel payload exceeds bounds"},
        {"pixel offset near 2^32", one({1, 1, 0xFFFFFFFF, 0xFFFFFFFC, 0, 0, 1, 1}), "GFX pixel payload exceeds bounds"},
    };
    // The last case has an offset of 2^32 - 4: adding the pixel's four bytes in 32 bits would give
    // 0 and seem to fit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GfxError(c.bytes), c.error);
    }
}

TEST(GfxTest, ConvertsPaletteAndDirectImages) {
    RawGfx g(2, 2);
    uint32_t palettePixels = g.Append({0, 1, 2, 3, 4, 5});  // 3 x 2 in bank 1
    uint32_t directPixels = g.Append({0x10, 0x20, 0x30, 0x00, 0x11, 0x21, 0x31, 0xFF});  // 2 x 1, ARGB words
    // The fields are logical width and height, palette bank, pixel offset, x, y, and stored width
    // and height. Bank 0xFFFFFFFF in the next record means direct colour without a palette.
    g.Record(0, {4, 4, 1, palettePixels, 2, 3, 3, 2});  // logical 4 x 4, placed at (2, 3)
    g.Record(1, {3, 1, 0xFFFFFFFF, directPixels, static_cast<uint32_t>(-1), 0, 2, 1});
    GfxImage gfx = Gfx_Decode(BinaryView_Of(g.bytes));
    // The test stops here on a wrong count, since the lines below index into the images.
    ASSERT_EQ(gfx.images.size(), 2u);
    EXPECT_EQ(gfx.palette.size(), 512u);
    EXPECT_EQ(gfx.images[1].x, -1);

    RgbaImage stored = Gfx_SubresourceToRgba(gfx, 0, false);
    EXPECT_EQ(stored.width, 3u);
    // Bank 1 starts at entry 256, so index 1 there is entry 257. Its colour is 0x81030503, which
    // comes out as red 03, green 05, blue 03, alpha 81.
    uint32_t colour = 0x80000000u | (257 * 0x010203u);  // bank 1, index 1
    EXPECT_EQ(Pixel(stored, 1, 0), (std::vector<uint8_t>{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), uint8_t(colour >> 24)}));

    RgbaImage logical = Gfx_SubresourceToLogicalImage(gfx, 0, false);
    EXPECT_EQ(logical.width, 4u);
    // Placed at (2, 3) in a frame of 4 x 4, the 3 x 2 image has only its first two pixels inside.
    // The rest is cut off.
    EXPECT_EQ(Pixel(logical, 2, 3), Pixel(stored, 0, 0));
    EXPECT_EQ(Pixel(logical, 3, 3), Pixel(stored, 1, 0));
    EXPECT_EQ(Pixel(logical, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));  // outside: transparent black

    RgbaImage direct = Gfx_SubresourceToRgba(gfx, 1, false);
    EXPECT_EQ(Pixel(direct, 0, 0), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x00}));
    // With the last argument true, the stored alpha of 0 is replaced by 255 and the colour stays.
    EXPECT_EQ(Pixel(Gfx_SubresourceToRgba(gfx, 1, true), 0, 0), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0xFF}));
    RgbaImage shifted = Gfx_SubresourceToLogicalImage(gfx, 1, false);  // x = -1: first pixel dropped
    // The frame is 3 pixels wide. The second stored pixel moves to column 0, and the columns
    // behind it stay empty.
    EXPECT_EQ(Pixel(shifted, 0, 0), (std::vector<uint8_t>{0x31, 0x21, 0x11, 0xFF}));
    EXPECT_EQ(Pixel(shifted, 1, 0), (std::vector<uint8_t>{0, 0, 0, 0}));

    try {
        // There are two images, so 2 is the first index out of range. This is a caller's mistake
        // and not a FormatError.
        Gfx_SubresourceToRgba(gfx, 2, false);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(std::string(e.what()), "GFX subresource index");
    }
    EXPECT_THROW(Gfx_SubresourceToLogicalImage(gfx, 7, false), std::out_of_range);
    // Only the logical width and height change, to 0 and 1. Decoding still accepts the record, and
    // the image is refused only when a logical picture is asked for.
    g.Record(1, {0, 1});
    GfxImage noLogical = Gfx_Decode(BinaryView_Of(g.bytes));
    EXPECT_EQ(FormatErrorOf([&] { Gfx_SubresourceToLogicalImage(noLogical, 1, false); }), "invalid GFX logical dimensions");
    // Placement far outside the frame: every pixel is dropped, nothing wraps.
    g.Record(1, {3, 1, 0xFFFFFFFF, directPixels, 0x7FFFFFFF, 0x7FFFFFFF, 2, 1});
    GfxImage far = Gfx_Decode(BinaryView_Of(g.bytes));
    // A sum of x and a column would overflow a signed 32-bit value here. The frame of 3 x 1 pixels
    // stays at its 12 zero bytes.
    EXPECT_EQ(Gfx_SubresourceToLogicalImage(far, 1, false).pixels, std::vector<uint8_t>(12, 0));
}

TEST(GfxTest, EncodesTexturesThatRoundTrip) {
    RgbaImage picture = SeededPicture(256, 256, 3);
    std::vector<uint8_t> gfx = Gfx_Encode(picture);
    // A header of 512 bytes and one record of 32 come before the 256 x 256 x 4 pixel bytes. No
    // bank is written, so the table starts at 512.
    ASSERT_EQ(gfx.size(), 544u + 262144);
    EXPECT_EQ(GetLe32(gfx, 4), gfx.size());
    EXPECT_EQ(GetLe32(gfx, 176), 1u);
    EXPECT_EQ(GetLe32(gfx, 184), 512u);
    // The record starts at 512, so its third field, the bank, is at 520, and -1 marks direct
    // colour. Its fourth, the pixel offset, is at 524.
    EXPECT_EQ(static_cast<int32_t>(GetLe32(gfx, 520)), -1);
    EXPECT_EQ(GetLe32(gfx, 524), 544u);
    GfxImage decoded = Gfx_Decode(BinaryView_Of(gfx));
    EXPECT_EQ(Gfx_SubresourceToRgba(decoded, 0, false).pixels, picture.pixels);
    EXPECT_EQ(Gfx_SubresourceToLogicalImage(decoded, 0, false).pixels, picture.pixels);
    // TGA to GFX and back to TGA, unchanged.
    std::vector<uint8_t> tga = Tga_Encode(picture);
    // Whole files are compared, so the header has to match as well as the pixels.
    std::vector<uint8_t> again = Tga_Encode(Gfx_SubresourceToRgba(Gfx_Decode(BinaryView_Of(Gfx_Encode(Tga_Decode(BinaryView_Of(tga))))), 0, false));
    EXPECT_EQ(again, tga);

    RgbaImage shortPicture = picture;
    shortPicture.pixels.pop_back();
    EXPECT_EQ(FormatErrorOf([&] { Gfx_Encode(shortPicture); }), "GFX source image RGBA payload size does not match dimensions");
    // The payload matches the width, so only the dimensions can be the reason for the refusal.
    RgbaImage wide{16385, 1, std::vector<uint8_t>(16385 * 4)};
    EXPECT_EQ(FormatErrorOf([&] { Gfx_Encode(wide); }), "GFX source image has invalid dimensions");
}

TEST(PalTest, DecodesPalettes) {
    // Two entries of eight bytes follow the 512-byte header. The colour is the first word of each
    // and is returned unchanged, even with alpha 0.
    std::vector<uint8_t> pal(512 + 16, 0);
    PutLe32(pal, 0, 0x6C6170);
    PutLe32(pal, 176, 2);
    PutLe32(pal, 512, 0xFF112233);
    PutLe32(pal, 520, 0x00445566);
    EXPECT_EQ(Pal_Decode(BinaryView_Of(pal)), (std::vector<uint32_t>{0xFF112233, 0x00445566}));
    std::vector<uint8_t> count0 = pal, past = pal, huge = pal, allocation = pal, magic = pal;
    PutLe32(count0, 176, 0);
    // Three entries would end at 536, past the 528 bytes there are.
    PutLe32(past, 176, 3);
    // In 32 bits, eight times this count plus 512 wraps to 504, which would seem to fit.
    PutLe32(huge, 176, 0xFFFFFFFF);
    // One more than the 528 bytes present.
    PutLe32(allocation, 4, 529);
    magic[2] = 'x';
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"short", std::vector<uint8_t>(100, 0), "invalid PAL magic"},
        {"magic", magic, "invalid PAL magic"},
        {"allocation", allocation, "PAL allocation size exceeds payload"},
        {"count 0", count0, "PAL entry count exceeds payload"},
        {"entries past the end", past, "PAL entry count exceeds payload"},
        {"count 2^32 - 1", huge, "PAL entry count exceeds payload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FormatErrorOf([&] { Pal_Decode(BinaryView_Of(c.bytes)); }), c.error);
    }
}

}  // namespace
