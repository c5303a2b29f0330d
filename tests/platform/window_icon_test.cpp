// The icon file parser on built icons: each bit depth, the mask, PNG entries,
// damaged directories and entries (offsets and sizes that reach outside the
// file or wrap in 32 bits), the choice of the main and alternate images, and
// the whole WindowIcon_Apply on a window of the offscreen driver.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/files.h"
#include "platform/window_icon.h"
#include "tests/fixtures/icon_file.h"
#include "tests/fixtures/saved_state.h"
#include "tests/platform/log_lines.h"
#include "tests/platform/xvfb_support.h"

namespace {

// Builds an image of one colour. Up to 8 bits the palette has 2^bits entries, all alike, so the
// decoded colour does not depend on a pixel's index. At 32 bits the alpha is 0xFF; an alpha of 0
// throughout would bring in the mask.
IconEntrySpec Bitmap(int32_t w, int32_t h, uint16_t bits) {
    IconBitmapSpec spec;
    spec.width = w;
    spec.height = h;
    spec.bitsPerPixel = bits;
    if (bits <= 8) spec.palette.assign(1u << bits, 0x00102030);
    spec.pixels.assign(static_cast<size_t>(w) * h, bits == 32 ? 0xFF405060u : 0x405060u);
    return {IconFile_BitmapEntry(spec)};
}

IconEntrySpec Png() { return {IconFile_PngEntry()}; }

struct ParseResult {
    bool ok;
    std::vector<IconImage> images;
    IconParseCounters counters;
};

// The braces set the counters to 0 before the parser gets them, so the tests can compare them with
// exact numbers.
ParseResult Parse(const std::vector<uint8_t>& bytes) {
    ParseResult result{};
    result.ok = IconFile_Parse(bytes, &result.images, &result.counters);
    return result;
}

// Each case spoils one thing about the file header or directory. The intact file at the end keeps
// the test from passing with a parser that refuses everything.
TEST(IconFileParse, RejectsWhatIsNoIconFile) {
    std::vector<uint8_t> good = IconFile_Build({Bitmap(16, 16, 32)});
    std::vector<uint8_t> shortDirectory = IconFile_Build({Bitmap(16, 16, 32), Bitmap(32, 32, 32)});
    shortDirectory.resize(6 + 16);  // two entries announced, one directory entry present
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"five bytes", {0, 0, 1, 0, 1}},
        {"reserved not 0", IconFile_Build({Bitmap(16, 16, 32)}, 1, 1)},
        {"type 2 (cursor)", IconFile_Build({Bitmap(16, 16, 32)}, 0, 2)},
        {"image count 0", IconFile_Build({})},
        {"shorter than its directory", shortDirectory},
    };
    for (const Case& c : cases) EXPECT_FALSE(Parse(c.bytes).ok) << c.name;
    EXPECT_TRUE(Parse(good).ok);
}

// Entries that are broken are counted and skipped; the others still decode.
TEST(IconFileParse, CountsBrokenEntriesWithoutReadingOutsideTheFile) {
    // Starts from 256 opaque black pixels, enough for 16 x 16, and lets the caller change single
    // header fields before the entry is written. This gives entries whose directory data is sound
    // and whose fault lies in the bitmap itself.
    auto withHeader = [](auto change) {
        IconBitmapSpec spec;
        spec.pixels.assign(256, 0xFF000000u);
        change(spec);
        return IconEntrySpec{IconFile_BitmapEntry(spec)};
    };
    IconEntrySpec pastEnd = Bitmap(16, 16, 32);
    pastEnd.overrideOffset = true;
    pastEnd.offset = 0x7FFFFFF0;
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, well inside the file. A bounds check on such a sum
    // would let the entry through, so the sum must be formed in a wider type or avoided.
    IconEntrySpec wraps = Bitmap(16, 16, 32);  // offset + size wraps to a small number in 32 bits
    wraps.overrideOffset = true;
    wraps.offset = 0xFFFFFFF0u;
    wraps.overrideSize = true;
    wraps.size = 0x20;
    IconEntrySpec tooLong = Bitmap(16, 16, 32);
    tooLong.overrideSize = true;
    // 65536 bytes, while the two images in the built file need little more than 5000 together: the
    // start is valid, but the end is not.
    tooLong.size = 0x10000;
    IconEntrySpec tiny = Bitmap(16, 16, 32);
    tiny.overrideSize = true;
    // One byte less than the 8-byte PNG signature, so even the test for a PNG must check the size
    // first.
    tiny.size = 7;
    IconEntrySpec shortHeader = Bitmap(16, 16, 32);
    shortHeader.overrideSize = true;
    // One byte less than the 40-byte bitmap header, which must be there in full before its fields
    // are read.
    shortHeader.size = 39;
    IconEntrySpec truncatedRows = Bitmap(16, 16, 32);
    // Keeps the header and 8 of the 16 rows of 64 bytes, so the pixel data ends halfway through
    // the image.
    truncatedRows.data.resize(40 + 16 * 4 * 8);
    IconEntrySpec headerAboveData = Bitmap(16, 16, 32);
    // The header size is the first field, stored low byte first: A0 86 01 00 is 0x000186A0, or
    // 100000. Starting to read pixels at that distance would land far outside the entry.
    headerAboveData.data[0] = 0xA0;  // header size 100,000
    headerAboveData.data[1] = 0x86;
    headerAboveData.data[2] = 0x01;
    IconEntrySpec paletteOutside = Bitmap(16, 16, 8);
    // An 8-bit image without a smaller colour count has 256 palette entries of 4 bytes, 1024 in
    // all, but only 100 bytes follow the header.
    paletteOutside.data.resize(40 + 100);

    // Heights in an icon's bitmap header cover the colour rows and the mask rows together, so a
    // height of 1025 is stored as 2050, above the limit of 2048. Width 1025 is one above its own
    // limit of 1024.
    struct Case {
        const char* name;
        IconEntrySpec entry;
    } cases[] = {
        {"offset past the end", pastEnd},
        {"offset + size wraps in 32 bits", wraps},
        {"size past the end", tooLong},
        {"7 bytes", tiny},
        {"39 bytes", shortHeader},
        {"colour rows cut short", truncatedRows},
        {"palette outside the entry", paletteOutside},
        {"header size 39", withHeader([](IconBitmapSpec& s) { s.headerSize = 39; })},
        {"header size above the data", headerAboveData},
        {"width 0", withHeader([](IconBitmapSpec& s) { s.width = 0; })},
        {"width 1025", withHeader([](IconBitmapSpec& s) { s.width = 1025; s.height = 1; })},
        {"stored height 0", withHeader([](IconBitmapSpec& s) { s.height = 0; })},
        {"stored height above 2048", withHeader([](IconBitmapSpec& s) { s.width = 1; s.height = 1025; })},
        {"compressed", withHeader([](IconBitmapSpec& s) { s.compression = 3; })},
        {"16 bits per pixel", withHeader([](IconBitmapSpec& s) { s.bitsPerPixel = 16; })},
        {"300 palette colours", withHeader([](IconBitmapSpec& s) { s.bitsPerPixel = 8; s.coloursUsed = 300; })},
        {"300 palette colours, all of them written", withHeader([](IconBitmapSpec& s) {
             // Here the data for all 300 colours is present, so no bounds check can catch it. The
             // entry must be refused for the count itself, since 8 bits can address only 256.
             s.bitsPerPixel = 8;
             s.coloursUsed = 300;
             s.palette.assign(300, 0x123456);
         })},
    };
    for (const Case& c : cases) {
        // The broken entry stands before a good 32 x 32 one. A parser that gave up at the first
        // fault would return no image, and the width shows that the survivor is the right one.
        ParseResult r = Parse(IconFile_Build({c.entry, Bitmap(32, 32, 32)}));
        EXPECT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.counters.broken, 1) << c.name;
        EXPECT_EQ(r.counters.png, 0) << c.name;
        ASSERT_EQ(r.images.size(), 1u) << c.name;
        EXPECT_EQ(r.images[0].width, 32) << c.name;
    }
}

TEST(IconFileParse, DecodesEachBitDepthTopRowFirst) {
    // 4 x 2 images whose pixels differ per position; row 0 is the top row.
    struct Case {
        // Up to 8 bits, stored holds palette indices; above that it holds colours. The expected
        // values are ARGB: index 1 of the first case becomes 0xFFFFFFFF, and a 24-bit 0x010203
        // gets the opaque alpha 0xFF. The 32-bit case keeps its own alpha values, even the 0x00,
        // because other pixels have some.
        uint16_t bits;
        std::vector<uint32_t> palette;
        std::vector<uint32_t> stored;
        std::vector<uint32_t> expected;
    } cases[] = {
        {1, {0x000000, 0xFFFFFF}, {1, 0, 1, 0, 0, 1, 0, 1},
         {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
        {4, {0x110000, 0x002200, 0x000033, 0x444444}, {0, 1, 2, 3, 3, 2, 1, 0},
         {0xFF110000, 0xFF002200, 0xFF000033, 0xFF444444, 0xFF444444, 0xFF000033, 0xFF002200, 0xFF110000}},
        {8, {0x0A0B0C, 0x0D0E0F, 0x102030}, {2, 1, 0, 2, 0, 0, 1, 1},
         {0xFF102030, 0xFF0D0E0F, 0xFF0A0B0C, 0xFF102030, 0xFF0A0B0C, 0xFF0A0B0C, 0xFF0D0E0F, 0xFF0D0E0F}},
        {24, {}, {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112, 0x131415, 0x161718},
         {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C, 0xFF0D0E0F, 0xFF101112, 0xFF131415, 0xFF161718}},
        {32, {}, {0x80010203, 0xFF040506, 0x00070809, 0x400A0B0C, 0xFF0D0E0F, 0xFF101112, 0xFF131415, 0xFF161718},
         {0x80010203, 0xFF040506, 0x00070809, 0x400A0B0C, 0xFF0D0E0F, 0xFF101112, 0xFF131415, 0xFF161718}},
    };
    for (const Case& c : cases) {
        // The file format stores rows from the bottom up and pads them to 4 bytes. Two rows that
        // differ reveal a swapped order, and the 1-bit row, half a byte of pixels in 4 bytes,
        // reveals a missing padding step.
        IconBitmapSpec spec;
        spec.width = 4;
        spec.height = 2;
        spec.bitsPerPixel = c.bits;
        spec.palette = c.palette;
        // Declares just the colours given, so the 8-bit case has a palette of 3 and not 256; a
        // parser that assumed the full size would start the pixels at the wrong place. It is 0 for
        // 24 and 32 bits, which have no palette.
        spec.coloursUsed = static_cast<uint32_t>(c.palette.size());
        spec.pixels = c.stored;
        ParseResult r = Parse(IconFile_Build({{IconFile_BitmapEntry(spec)}}));
        ASSERT_EQ(r.images.size(), 1u) << c.bits;
        EXPECT_EQ(r.images[0].bitsPerPixel, c.bits);
        EXPECT_EQ(r.images[0].width, 4);
        EXPECT_EQ(r.images[0].height, 2);
        EXPECT_EQ(r.images[0].pixels, c.expected) << c.bits << "-bit";
    }
}

TEST(IconFileParse, AppliesTheMaskAsTheAlphaRuleSays) {
    // A 1 makes the pixel transparent. It hits the first and the last pixel, so a mask read with
    // its rows or columns swapped gives a different picture.
    std::vector<uint8_t> mask = {1, 0, 0, 1};
    // 4-bit with 8 colours declared: index 15 lies outside the palette.
    IconBitmapSpec fourBit;
    fourBit.width = 2;
    fourBit.height = 2;
    fourBit.bitsPerPixel = 4;
    fourBit.coloursUsed = 8;
    fourBit.palette.assign(8, 0x123456);
    // An index outside the palette reads as black and does not break the entry: pixel 0 is black
    // and masked, 0x00000000, and pixel 2 black and opaque, 0xFF000000. Pixel 3 is masked but
    // keeps its colour, 0x00123456.
    fourBit.pixels = {15, 1, 15, 1};
    fourBit.maskBits = mask;
    // 32-bit without any alpha: the mask decides.
    IconBitmapSpec noAlpha;
    noAlpha.width = 2;
    noAlpha.height = 2;
    // With every alpha at 0 the image would be invisible if taken literally, so alpha comes from
    // the mask: 0xFF where the bit is 0, and 0 where it is 1.
    noAlpha.pixels = {0x00AABBCC, 0x00AABBCC, 0x00AABBCC, 0x00AABBCC};
    noAlpha.maskBits = mask;
    // 32-bit with alpha: the mask is ignored.
    IconBitmapSpec withAlpha = noAlpha;
    // A single alpha other than 0 is enough to switch the mask off. Pixel 0 keeps 0x10 although
    // its mask bit is set, and pixel 1 stays at 0 although the mask would make it opaque.
    withAlpha.pixels = {0x10AABBCC, 0x00AABBCC, 0x00AABBCC, 0x00AABBCC};
    // 24-bit whose mask rows are missing: every pixel opaque.
    IconBitmapSpec noMask;
    noMask.width = 2;
    noMask.height = 2;
    noMask.bitsPerPixel = 24;
    noMask.pixels = {0xAABBCC, 0xAABBCC, 0xAABBCC, 0xAABBCC};
    noMask.maskBits = mask;
    // The mask bits are set but not written, so the entry ends after the colour rows. Unlike cut
    // colour rows, this does not count as broken.
    noMask.writeMask = false;

    struct Case {
        const char* name;
        IconBitmapSpec spec;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"4-bit, index 15 of 8 colours", fourBit, {0x00000000, 0xFF123456, 0xFF000000, 0x00123456}},
        {"32-bit, alpha all 0", noAlpha, {0x00AABBCC, 0xFFAABBCC, 0xFFAABBCC, 0x00AABBCC}},
        {"32-bit with alpha", withAlpha, {0x10AABBCC, 0x00AABBCC, 0x00AABBCC, 0x00AABBCC}},
        {"mask missing", noMask, {0xFFAABBCC, 0xFFAABBCC, 0xFFAABBCC, 0xFFAABBCC}},
    };
    for (const Case& c : cases) {
        ParseResult r = Parse(IconFile_Build({{IconFile_BitmapEntry(c.spec)}}));
        ASSERT_EQ(r.images.size(), 1u) << c.name;
        EXPECT_EQ(r.images[0].pixels, c.expected) << c.name;
    }
}

// The parser reports true because the directory is sound, even with no image to use. Callers must
// therefore check the image list as well; the PNG count allows a log line that tells this case
// from damaged entries.
TEST(IconFileParse, PngEntriesAreCountedAndSkipped) {
    ParseResult onlyPng = Parse(IconFile_Build({Png(), Png(), Png()}));
    EXPECT_TRUE(onlyPng.ok);
    EXPECT_TRUE(onlyPng.images.empty());
    EXPECT_EQ(onlyPng.counters.png, 3);
    EXPECT_EQ(onlyPng.counters.broken, 0);
}

TEST(IconImages, PickThePrimaryAndTheAlternates) {
    struct Size {
        int32_t w, h, bits;
    };
    struct Case {
        const char* name;
        std::vector<Size> images;
        // Both this and the alternates are positions in the images list, not sizes.
        size_t primary;
        std::vector<size_t> alternates;
    } cases[] = {
        {"16, 32, 48: the 32", {{16, 16, 32}, {32, 32, 32}, {48, 48, 32}}, 1, {0, 2}},
        {"16 and 24: the larger", {{16, 16, 32}, {24, 24, 32}}, 1, {0}},
        {"two 32s: more bits", {{32, 32, 8}, {32, 32, 32}}, 1, {}},
        {"two 32s of equal bits: the earlier", {{32, 32, 32}, {32, 32, 32}}, 0, {}},
        {"256 before 64: the smaller at 32 or more", {{256, 256, 32}, {64, 64, 32}, {8, 8, 32}}, 1, {2, 0}},
        {"same-size alternates: most bits, sorted by area",
         {{32, 32, 32}, {48, 48, 8}, {16, 16, 4}, {48, 48, 32}, {16, 16, 8}},
         0,
         {4, 3}},
    };
    for (const Case& c : cases) {
        std::vector<IconImage> images;
        // The pixels stay empty, as the choice rests on width, height and bits alone.
        for (const Size& s : c.images) images.push_back({s.w, s.h, s.bits, {}});
        size_t primary = IconImages_PickPrimary(images);
        EXPECT_EQ(primary, c.primary) << c.name;
        EXPECT_EQ(IconImages_Alternates(images, primary), c.alternates) << c.name;
    }
}

TEST(IconImages, SurfaceHoldsThePixelsRowByRow) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
    IconImage image{3, 2, 32, {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00, 0x01020304, 0x05060708}};
    SDL_Surface* surface = IconImage_ToSurface(image);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->format, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            uint32_t pixel;
            // Rows are found through the pitch, which SDL may make larger than the 12 bytes of
            // three pixels. Copying the bytes avoids reading them through a pointer of another
            // type. The pixel at x 2, y 1 is index 5, 0x05060708.
            memcpy(&pixel, static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 4, 4);
            EXPECT_EQ(pixel, image.pixels[y * 3 + x]);
        }
    }
    SDL_DestroySurface(surface);
    // One pixel for a 2 x 2 image: the count is checked against the size, and null comes back
    // before anything is read past the list.
    EXPECT_EQ(IconImage_ToSurface(IconImage{2, 2, 32, {1}}), nullptr);
    // Needed by WindowIconTest, which insists that SDL's video is not running when it picks its
    // driver.
    SDL_Quit();
}

// The whole path on a window, with the file in the current directory (the
// test program's folder holds no icon). The offscreen driver has no window
// icons, so there SDL's refusal is the last step; Xvfb takes the icon.
class WindowIconTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowIconTest, AppliesTheFileOrLogsWhyNot) {
    namespace fs = std::filesystem;
    bool x11 = std::string(GetParam()) == "x11";
    SavedEnvironment display{"DISPLAY"};
    if (x11) {
        // Skips before the folder, the hint and SDL are touched, so there is nothing to undo on
        // this way out.
        if (!TestXServer().Start()) GTEST_SKIP() << "no Xvfb here";
        setenv("DISPLAY", TestXServer().Display().c_str(), 1);
    }
    // SDL picks its video driver when the video part first starts. If it were already running, the
    // hint below would have no effect and the test would run on the wrong driver.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "an earlier test left SDL's video started";
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, GetParam(), SDL_HINT_OVERRIDE);
    char pattern[] = "/tmp/qorvane-icon-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    // Kept because the icon is looked up in the current directory, which moves to the new folder
    // for the test and has to move back for the tests that follow.
    fs::path before = fs::current_path();
    fs::current_path(dir);
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
    SDL_Window* window = SDL_CreateWindow("icon", 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);

    // The line is the one expected when SDL takes the icon or is never asked. reachesSdl marks the
    // cases with a usable image, for which the offscreen driver logs its refusal instead.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // empty: no file
        std::string line;
        bool reachesSdl;
    } cases[] = {
        {"missing", {}, "window icon: no qorvane.ico in the game directory, default icon", false},
        {"no icon file", {'M', 'Z', 0, 0, 0, 0, 0, 0}, "window icon: qorvane.ico is no icon file, default icon", false},
        {"PNG only", IconFile_Build({Png(), Png(), Png()}),
         "window icon: qorvane.ico has no usable image (3 PNG, 0 broken), default icon", false},
        {"PNG and three bitmaps", IconFile_Build({Png(), Bitmap(16, 16, 32), Bitmap(32, 32, 8), Bitmap(48, 48, 24)}),
         "window icon: qorvane.ico, 32x32 8-bit, alternate sizes: 16x16 48x48 (some images skipped)", true},
        {"one bitmap, upper-case name", IconFile_Build({Bitmap(24, 24, 32)}),
         "window icon: qorvane.ico, 24x24 32-bit, alternate sizes: none", true},
    };
    // Through the file slots, and through SDL as before the file services start.
    auto savedOpen = FileHook_Open;
    for (bool slots : {true, false}) {
        // A null hook sends the lookup through SDL. Both ways must give the same lines, including
        // for the upper-case name.
        FileHook_Open = slots ? savedOpen : nullptr;
        for (const Case& c : cases) {
            std::string name = std::string(slots ? "slots, " : "SDL, ") + c.name;
            // Both spellings are removed, because on a file system that tells case apart they are
            // two files and one left by an earlier case would be found by the next.
            fs::remove(dir / "qorvane.ico");
            fs::remove(dir / "QORVANE.ICO");
            // The case's name decides the file's spelling, so renaming that case without
            // "upper-case" in it would silently stop it from testing the lookup.
            bool upper = name.find("upper-case") != std::string::npos;
            if (!c.bytes.empty()) {
                EXPECT_TRUE(IconFile_Write((dir / (upper ? "QORVANE.ICO" : "qorvane.ico")).string(), c.bytes));
            }
            LogLines log;
            WindowIcon_Apply(window);
            std::string last = CapturedLines.empty() ? "" : CapturedLines.back();
            // Only the prefix is compared, since the text in brackets comes from SDL.
            if (c.reachesSdl && !x11) {
                EXPECT_TRUE(LogLines::HasPrefix("window icon: SDL_SetWindowIcon failed (")) << name << ": " << last;
            } else {
                EXPECT_TRUE(LogLines::Has(c.line)) << name << ": " << last;
            }
        }
    }
    // The hook is global and null after the second pass; later tests in this process need the
    // saved one back.
    FileHook_Open = savedOpen;
    SDL_DestroyWindow(window);
    SDL_Quit();
    // The old directory is restored before the folder is deleted, so the process is never left in
    // a directory that no longer exists.
    fs::current_path(before);
    fs::remove_all(dir);
}

// The name generator makes the driver part of the test's name, so one driver can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Drivers, WindowIconTest, ::testing::Values("offscreen", "x11"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
