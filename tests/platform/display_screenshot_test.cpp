// A screenshot of the program's window under Xvfb, taken with xwd, shows the
// frame the display presented: the screen surface is filled with a known
// pattern, presented through the software renderer, and the window's pixels
// as the X server holds them are compared with it. The bars beside a
// picture narrower than the window are black, also where an earlier frame
// that filled the window (and so cleared nothing) left its pixels.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/fixtures/wait_limit.h"
#include "tests/platform/display_support.h"

namespace {

class DisplayScreenshotTest : public DisplayTest {};

uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
           static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The pixels of an XWD file (ZPixmap, 32 bits per pixel) as 0x00RRGGBB.
bool ReadXwd(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint32_t>* pixels,
             std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 100) {
        *error = "short file";
        return false;
    }
    uint32_t headerSize = BigEndian32(bytes, 0);
    uint32_t format = BigEndian32(bytes, 8);
    *width = BigEndian32(bytes, 16);
    *height = BigEndian32(bytes, 20);
    uint32_t byteOrder = BigEndian32(bytes, 28);
    uint32_t bitsPerPixel = BigEndian32(bytes, 44);
    uint32_t bytesPerLine = BigEndian32(bytes, 48);
    uint32_t redMask = BigEndian32(bytes, 56), greenMask = BigEndian32(bytes, 60), blueMask = BigEndian32(bytes, 64);
    uint32_t colours = BigEndian32(bytes, 76);
    if (format != 2 || bitsPerPixel != 32) {
        *error = "format " + std::to_string(format) + ", " + std::to_string(bitsPerPixel) + " bits";
        return false;
    }
    size_t data = headerSize + static_cast<size_t>(colours) * 12;
    if (data + static_cast<size_t>(bytesPerLine) * *height > bytes.size()) {
        *error = "short image data";
        return false;
    }
    auto channel = [](uint32_t value, uint32_t mask) {
        return mask == 0 ? 0u : (value & mask) >> __builtin_ctz(mask);
    };
    pixels->resize(static_cast<size_t>(*width) * *height);
    for (uint32_t y = 0; y < *height; ++y) {
        for (uint32_t x = 0; x < *width; ++x) {
            const uint8_t* p = &bytes[data + static_cast<size_t>(y) * bytesPerLine + x * 4];
            uint32_t value = byteOrder == 0 ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
                                            : (static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
            (*pixels)[static_cast<size_t>(y) * *width + x] =
                channel(value, redMask) << 16 | channel(value, greenMask) << 8 | channel(value, blueMask);
        }
    }
    return true;
}

// The window's pixels as the X server holds them, through xwd.
bool GrabWindow(SDL_Window* window, uint32_t* width, uint32_t* height, std::vector<uint32_t>* pixels,
                std::string* error) {
    auto id = SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    if (id == 0) {
        *error = "no X window";
        return false;
    }
    char pattern[] = "/tmp/qorvane-xwd-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) {
        *error = "no temporary file";
        return false;
    }
    close(fd);
    std::string command = "/usr/bin/xwd -silent -display " + TestXServer().Display() + " -id " + std::to_string(id) +
                          " -out " + pattern;
    if (system(command.c_str()) != 0) {
        unlink(pattern);
        *error = command + " failed";
        return false;
    }
    bool read = ReadXwd(pattern, width, height, pixels, error);
    unlink(pattern);
    return read;
}

// A frame that fills the whole window leaves no bars to clear; a later
// picture with bars (a 16:9 mode on the 4:3 display, borderless) must show
// them black, not what the earlier frame left in the window's buffer.
TEST_P(DisplayScreenshotTest, BarsAreBlackAfterAFrameThatFilledTheWindow) {
    if (access("/usr/bin/xwd", X_OK) != 0) GTEST_SKIP() << "no xwd here";
    Select();
    DisplayOptions_RequestWindowMode(kWindowBorderlessFullscreen);
    SDL_Window* window = SdlWindow_Get();
    SDL_Rect bounds{};
    ASSERT_TRUE(SDL_GetDisplayBounds(SDL_GetDisplayForWindow(window), &bounds)) << SDL_GetError();
    ASSERT_EQ(bounds.w * 3, bounds.h * 4) << "the test's X screen is 4:3";
    const auto displayW = static_cast<uint32_t>(bounds.w), displayH = static_cast<uint32_t>(bounds.h);
    // White frames are presented until the window shows `row` of the
    // window all white: the window system hands a new window size to the
    // renderer through events that may come a frame late.
    std::vector<uint32_t> shot;
    auto presentUntilRowIsWhite = [&](uint32_t row) {
        std::string error;
        bool grabbed = true;
        EXPECT_TRUE(TestWait_Until(
            [&] {
                for (uint32_t i = 0; i < FrameBuffer.width * FrameBuffer.height; ++i) Frame()[i] = 0xFFFFFFu;
                SDL_PumpEvents();
                Display_Present(&ScreenSurface);
                uint32_t w = 0, h = 0;
                grabbed = GrabWindow(window, &w, &h, &shot, &error) && w == displayW && h == displayH;
                if (!grabbed) return true;
                const auto first = shot.begin() + static_cast<ptrdiff_t>(row) * displayW;
                return std::all_of(first, first + displayW, [](uint32_t p) { return p == 0xFFFFFFu; });
            },
            std::chrono::milliseconds(50)));
        EXPECT_TRUE(grabbed) << error;
    };

    ASSERT_EQ(SetMode(0, displayW, displayH), 1u);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w != bounds.w || h != bounds.h) GTEST_SKIP() << "the window system keeps the window at " << w << "x" << h;
    presentUntilRowIsWhite(0);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(std::count(shot.begin(), shot.end(), 0xFFFFFFu), static_cast<ptrdiff_t>(shot.size()))
        << "the first frame fills the window";

    const uint32_t wideW = displayW / 2, wideH = wideW * 9 / 16;
    ASSERT_EQ(SetMode(0, wideW, wideH), 1u);
    const DisplayRect r = Display_GameRectInWindow();
    ASSERT_GT(r.y, 1.0f) << "bars above and below the picture";
    presentUntilRowIsWhite(displayH / 2);
    ASSERT_FALSE(HasFailure());
    const auto barRows = static_cast<uint32_t>(r.y) - 1;  // clear of the filtered edge
    size_t barPixels = 0, blackBarPixels = 0;
    for (uint32_t y = 0; y < displayH; ++y) {
        if (y >= barRows && y < displayH - barRows) continue;
        for (uint32_t x = 0; x < displayW; ++x) {
            ++barPixels;
            blackBarPixels += shot[static_cast<size_t>(y) * displayW + x] == 0;
        }
    }
    EXPECT_EQ(blackBarPixels, barPixels);
}

TEST_P(DisplayScreenshotTest, XwdShowsThePresentedFrame) {
    if (access("/usr/bin/xwd", X_OK) != 0) GTEST_SKIP() << "no xwd here";
    Select();
    ASSERT_EQ(SetMode(0, 640, 480), 1u);
    SDL_Window* window = SdlWindow_Get();
    SDL_SyncWindow(window);
    FillPattern();
    for (int i = 0; i < 5; ++i) {
        SDL_PumpEvents();
        Display_Present(&ScreenSurface);
        SDL_Delay(20);
    }
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> shot;
    std::string error;
    ASSERT_TRUE(GrabWindow(window, &width, &height, &shot, &error)) << error;
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    size_t mismatches = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            if (shot[static_cast<size_t>(y) * width + x] != Pattern(x, y)) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0u) << std::hex << "pixel (100,100) " << shot[100 * width + 100] << ", drawn "
                              << Pattern(100, 100) << "; pixel (1,0) " << shot[1] << ", drawn " << Pattern(1, 0);
}

INSTANTIATE_TEST_SUITE_P(Xvfb, DisplayScreenshotTest, ::testing::Values("x11"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
