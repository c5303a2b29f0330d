// A screenshot of the running display under the offscreen driver: the window,
// the renderer choice and the set-mode chain with the software renderer's
// bottom link, a frame drawn into the screen surface and presented, then
// Screenshot_Save through the display's capture hook. The frame lands as the
// next screenNN.pcx, written whole under its final name.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "data/screenshot.h"
#include "platform/display.h"
#include "platform/present.h"
#include "platform/window.h"
#include "render/driver.h"
#include "render/standins.h"
#include "tests/fixtures/image_files.h"

namespace {

namespace fs = std::filesystem;

// The test takes painted pixels all the way to a file: it fills the screen surface with a pattern,
// presents it, saves a shot in a temporary working directory, then reads the PCX back and compares
// it pixel by pixel. The hook and slot tables are copied first and put back at the end, since
// other tests share them. Pattern uses a different formula for each channel, so swapped channels
// or axes show up: Pattern(100, 50) is 0xF49656, from 500 & 0xFF, 150 and 100 ^ 50.
uint32_t Pattern(uint32_t x, uint32_t y) { return ((x * 5) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 | ((x ^ y) & 0xFF); }

TEST(ScreenshotDisplayTest, RunningDisplayLandsAsTheNextScreenshot) {
    char pattern[] = "/tmp/qorvane-shot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Screenshot_Save takes no path, so the working directory decides where the shot lands.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    if (!MemoryArena_Exists()) MemoryArena_Create();
    FileSystem_InstallSlots();
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);

    StartupHookTable savedHooks = StartupHooks;
    GraphicsDriverSlotTable savedDriver = GraphicsDriverSlots;
    Draw2dSlotTable savedDraw = Draw2dSlots;
    Display_ResetForTests();
    StartupHooks.GraphicsDriver_AllocateTables = GraphicsDriver_AllocateTables;
    StartupHooks.GraphicsDriver_SetScreenSurface = GraphicsDriver_SetScreenSurface;
    Render_InstallDefaultSlots();
    ASSERT_TRUE(SdlWindow_Start("screenshot test")) << SDL_GetError();
    ASSERT_EQ(Renderers_Select(), 0u);
    uint32_t error = 0;
    // The height goes before the width, and success is 1 here, whereas Renderers_Select reports it
    // with 0.
    ASSERT_EQ(GraphicsDriverSlots.SetMode(0, 32, 480, 640, &error), 1u) << error;
    ASSERT_EQ(ScreenWidth, 640u);
    ASSERT_NE(ScreenSurface.pixels, 0u);
    auto* pixels = Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels);
    for (uint32_t y = 0; y < 480; ++y) {
        // ScreenPitch counts bytes, so one row down is ScreenPitch / 4 pixels, which need not be
        // 640.
        for (uint32_t x = 0; x < 640; ++x) pixels[y * (ScreenPitch / 4) + x] = 0xFF000000u | Pattern(x, y);
    }
    if (PresentHook != nullptr) PresentHook(&ScreenSurface);

    // screen00 and screen01 exist already: the shot is screen02.pcx.
    ASSERT_TRUE(Bytes_WriteFile(dir + "/screen00.pcx", {1}));
    ASSERT_TRUE(Bytes_WriteFile(dir + "/screen01.pcx", {2}));
    // Characters 6 and 7 are the two digits after "screen". Starting at 00 makes the save step
    // over both existing files; afterwards the name holds the number after the one used.
    ScreenshotName[6] = ScreenshotName[7] = u'0';
    Screenshot_Save();
    EXPECT_EQ(ScreenshotName[7], u'3');

    PcxContent content;
    std::string reason;
    ASSERT_TRUE(PcxFile_Read(Bytes_ReadFile(dir + "/screen02.pcx"), &content, &reason)) << reason;
    EXPECT_EQ(content.width, 640u);
    EXPECT_EQ(content.height, 480u);
    EXPECT_EQ(content.planes, 3u);
    size_t wrong = 0;
    for (uint32_t y = 0; y < 480; ++y) {
        // The pixels read back carry no 0xFF top byte, so they are compared with the bare pattern.
        for (uint32_t x = 0; x < 640; ++x) wrong += content.pixels[y * 640 + x] != Pattern(x, y);
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(fs::exists(dir + "/screen02.pcx.tmp"));
    EXPECT_EQ(Bytes_ReadFile(dir + "/screen00.pcx"), Bytes{1});

    Display_Shutdown();
    SdlWindow_Quit();
    SDL_ResetHints();
    StartupHooks = savedHooks;
    GraphicsDriverSlots = savedDriver;
    Draw2dSlots = savedDraw;
    PresentHook = nullptr;
    CaptureHook = nullptr;
    ScreenshotName[6] = ScreenshotName[7] = u'0';
    // Leave the temporary directory before it is deleted.
    EXPECT_EQ(chdir(cwd), 0);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
