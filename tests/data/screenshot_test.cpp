// Screenshots through a capture hook that hands out a known frame: the
// single-image header, the next free name, the wrap after 99, the refusal
// when all hundred names are taken, and nothing written when the capture or
// the encoding fails.
#include <algorithm>
#include <filesystem>

#include "core/startup.h"
#include "data/pcx.h"
#include "data/screenshot.h"
#include "platform/present.h"
#include "tests/data/image_support.h"
#include "tests/fixtures/image_files.h"

namespace {

namespace fs = std::filesystem;

// Gives each position its own colour. In a 7 x 3 frame no channel overflows its byte: (6, 2) comes
// to 0xFF361A08. Red follows x and green follows y, so exchanged axes or channels show up in the
// comparison.
uint32_t FramePixel(uint32_t x, uint32_t y) { return 0xFF000000u | (x * 9) << 16 | (y * 13) << 8 | ((x + y) & 0xFF); }

// Lets a test tell a refusal that asked for no frame (0 calls) from a capture that was asked for
// and failed (1 call).
uint32_t CaptureCalls;
bool CaptureFails;

// A frame of ScreenWidth x ScreenHeight pixels with a known pattern.
void* CaptureFrame(uint32_t height, uint32_t width, int32_t y, int32_t x) {
    ++CaptureCalls;
    // The hook takes height before width and y before x. A save has to ask for the screen from its
    // origin.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    if (CaptureFails) return nullptr;
    uint32_t size = kSingleImageHeaderBytes + width * height * 4;
    void* block = nullptr;
    // The caller of the hook has to give the block back; the arena checks at the end of the tests
    // hold only if it does.
    if (ArenaHooks.Alloc(size, &block) != 0) return nullptr;
    GfxImage_InitSingleImageHeader(block, size, width, height);
    auto* pixels = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(block) + kSingleImageHeaderBytes);
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) pixels[row * width + column] = FramePixel(column, row);
    }
    return block;
}

// Replaces the capture and fixes the screen size around each test. The hook, the screen size and
// ScreenshotName are globals, so SetUp sets them all, and TearDown puts back the hook and the name
// before the base class takes its own setup down.
class ScreenshotTest : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        savedCapture_ = CaptureHook;
        CaptureHook = CaptureFrame;
        CaptureCalls = 0;
        CaptureFails = false;
        ScreenWidth = 7;
        ScreenHeight = 3;
        SetName(0);
    }
    void TearDown() override {
        CaptureHook = savedCapture_;
        SetName(0);
        ImageTest::TearDown();
    }

    static void SetName(int number) {
        // Units 6 and 7 are the two digits after "screen": 42 is written as '4' and '2'. The
        // number must lie in 0 to 99, since 100 would put ':' in the tens place.
        ScreenshotName[6] = static_cast<char16_t>(u'0' + number / 10);
        ScreenshotName[7] = static_cast<char16_t>(u'0' + number % 10);
    }
    static std::string Name(int number) {
        char name[16];
        snprintf(name, sizeof name, "screen%02d.pcx", number);
        return name;
    }
    std::string Path(int number) const { return dir_ + "/" + Name(number); }
    static int NameNumber() { return (ScreenshotName[6] - u'0') * 10 + (ScreenshotName[7] - u'0'); }

    void ExpectFrameIn(int number) const {
        PcxContent content;
        std::string error;
        ASSERT_TRUE(PcxFile_Read(Bytes_ReadFile(Path(number)), &content, &error)) << error;
        ASSERT_EQ(content.width, 7u);
        ASSERT_EQ(content.height, 3u);
        EXPECT_EQ(content.planes, 3u);
        for (uint32_t y = 0; y < 3; ++y) {
            // Three planes carry no alpha, so 0xFF361A08 is expected back as 0x361A08.
            for (uint32_t x = 0; x < 7; ++x) EXPECT_EQ(content.pixels[y * 7 + x], FramePixel(x, y) & 0xFFFFFF);
        }
    }

    // The folder holds exactly these screenshot files and nothing temporary.
    void ExpectFiles(const std::vector<int>& numbers) const {
        std::vector<std::string> found, expected;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            std::string name = entry.path().filename().string();
            // This is a prefix test, so a leftover such as "screen00.pcx.tmp" would count as found
            // too.
            if (name.rfind("screen", 0) == 0) found.push_back(name);
        }
        for (int n : numbers) expected.push_back(Name(n));
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }

private:
    CaptureHookFn savedCapture_ = nullptr;
};

TEST_F(ScreenshotTest, SingleImageHeaderDescribesOneThirtyTwoBitImage) {
    // The 0xEE fill makes bytes that the header writer must leave alone recognisable; 6 x 2 pixels
    // take 48 bytes after the header.
    std::vector<uint8_t> buffer(kSingleImageHeaderBytes + 4 * 6 * 2, 0xEE);
    GfxImage_InitSingleImageHeader(buffer.data(), static_cast<uint32_t>(buffer.size()), 6, 2);
    Bytes header(buffer.begin(), buffer.begin() + kSingleImageHeaderBytes);
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), (Bytes{'g', 'f', 'x', 0}));
    EXPECT_EQ(Bytes_GetU32(header, 4), buffer.size());
    EXPECT_EQ(Bytes_GetU32(header, 8), 1u);
    EXPECT_EQ(Bytes_GetU32(header, 12), 0u);
    // The packed time has the hour in its upper half and the minute in the next byte; the date
    // holds year and month the same way.
    uint32_t time = Bytes_GetU32(header, 16), date = Bytes_GetU32(header, 20);
    EXPECT_LT(time >> 16, 24u);
    EXPECT_LT((time >> 8) & 0xFF, 60u);
    EXPECT_GE(date >> 16, 2024u);
    EXPECT_GE((date >> 8) & 0xFF, 1u);
    EXPECT_LE((date >> 8) & 0xFF, 12u);
    for (uint32_t at : {24u, 32u}) EXPECT_EQ(Bytes_GetU32(header, at), time);
    for (uint32_t at : {28u, 36u}) EXPECT_EQ(Bytes_GetU32(header, at), date);
    EXPECT_EQ(memcmp(&header[48], ComputerNameText, 64), 0);
    EXPECT_EQ(memcmp(&header[112], ComputerNameText, 64), 0);
    EXPECT_EQ(Bytes_GetU32(header, 176), 1u);
    EXPECT_EQ(Bytes_GetU32(header, 180), 0u);
    EXPECT_EQ(Bytes_GetU32(header, 184), 512u);
    // The row takes 32 bytes at 512, so the pixels follow at 512 + 32 = 544, which is the row's
    // fourth word.
    const uint32_t row[8] = {6, 2, 0xFFFFFFFFu, 544, 0, 0, 6, 2};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Bytes_GetU32(header, 512 + 4 * i), row[i]) << i;
    EXPECT_EQ(buffer[kSingleImageHeaderBytes], 0xEE);  // the pixels are left alone
    void* asset = InArena(Bytes(buffer.begin(), buffer.end()));
    EXPECT_TRUE(GraphicsTextureSource_ValidateAsset(asset));
    ArenaHooks.Free(asset);
}

TEST_F(ScreenshotTest, SavesTheFrameUnderTheNextFreeName) {
    Screenshot_Save();
    ExpectFrameIn(0);
    EXPECT_EQ(NameNumber(), 1);
    EXPECT_TRUE(LogHas("Screenshot_Save: \"screen00.pcx\" saved"));
    // Files that appeared since are stepped over.
    Bytes_WriteFile(Path(1), {'x'});
    Bytes_WriteFile(Path(2), {'y'});
    Screenshot_Save();
    // The name stood at 01; 01 and 02 are taken, so 03 is used and the number moves on to 4.
    ExpectFrameIn(3);
    EXPECT_EQ(Bytes_ReadFile(Path(1)), Bytes{'x'});
    EXPECT_EQ(NameNumber(), 4);
    ExpectFiles({0, 1, 2, 3});
    ExpectArenaAsAtStart();
}

TEST_F(ScreenshotTest, WrapsAfterNinetyNineWithoutOverwriting) {
    SetName(99);
    Bytes_WriteFile(Path(0), {'k'});
    Screenshot_Save();
    ExpectFrameIn(99);
    // After 99 the number returns to 0 although screen00.pcx exists; stepping over it is left to
    // the next save.
    EXPECT_EQ(NameNumber(), 0);
    // screen00.pcx exists: the next one goes to screen01.pcx.
    Screenshot_Save();
    ExpectFrameIn(1);
    EXPECT_EQ(Bytes_ReadFile(Path(0)), Bytes{'k'});
    EXPECT_EQ(NameNumber(), 2);
    ExpectFiles({0, 1, 99});
}

TEST_F(ScreenshotTest, RefusedWhenAllHundredNamesExist) {
    std::vector<int> all;
    for (int n = 0; n < 100; ++n) {
        Bytes_WriteFile(Path(n), {static_cast<uint8_t>(n)});
        all.push_back(n);
    }
    // Starting in the middle makes the search wrap past 99 to reach 0 to 41 before it may give up.
    SetName(42);
    Screenshot_Save();
    // The free name is looked for before the frame is read back, so a refusal costs no capture.
    EXPECT_EQ(CaptureCalls, 0u);
    EXPECT_TRUE(LogHas("Screenshot_Save: screen00.pcx to screen99.pcx all exist, screenshot not saved"));
    for (int n = 0; n < 100; ++n) EXPECT_EQ(Bytes_ReadFile(Path(n)), Bytes{static_cast<uint8_t>(n)}) << n;
    ExpectFiles(all);
    ExpectArenaAsAtStart();
}

TEST_F(ScreenshotTest, FailedCaptureOrEncodingWritesNothing) {
    CaptureFails = true;
    Screenshot_Save();
    EXPECT_EQ(CaptureCalls, 1u);
    // A failed save does not use up its number.
    EXPECT_EQ(NameNumber(), 0);
    EXPECT_TRUE(LogHas("Screenshot_Save: the frame could not be read back, screenshot not saved"));
    // A frame of width 0 cannot be encoded.
    CaptureFails = false;
    // The hook still succeeds here, with a block that is all header and no pixels, so the failure
    // comes from the encoder and the captured block has to be freed on that path too.
    ScreenWidth = 0;
    Screenshot_Save();
    EXPECT_EQ(NameNumber(), 0);
    EXPECT_TRUE(LogHas("Screenshot_Save: encoding failed (error 20), screenshot not saved"));
    ExpectFiles({});
    ExpectArenaAsAtStart();
}

}  // namespace
