// The real set-mode chain on SDL's offscreen driver: the display link, then
// the software renderer's default; pixels drawn through the 2D slots reach
// the frame capture.
#include <SDL3/SDL.h>

#include "core/settings.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "platform/display.h"
#include "platform/present.h"
#include "platform/window.h"
#include "render/standins.h"
#include "tests/render/render_support.h"

namespace {

// Each mode is set through the installed slots, then one filled rectangle is read back from a
// capture, so the pixels have to travel from the draw call to the captured image. The second mode
// is set without a shutdown in between, so whatever depends on the screen size has to follow the
// change.
TEST(DisplayChainTest, ModesAt640x480Then800x600DrawIntoTheCapturedFrame) {
    // Override priority lets this hint win over a video driver named in the environment. It has to
    // be set before SDL's video starts.
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
    setenv("OPEN_QORVANE_GPU", "software", 1);
    if (!MemoryArena_Exists()) MemoryArena_Create();
    if (Settings_Block() == nullptr) Settings_Load();
    Display_ResetForTests();
    StartupHookTable savedStartup = StartupHooks;
    GraphicsDriverSlotTable savedDriver = GraphicsDriverSlots;
    StartupHooks.GraphicsDriver_AllocateTables = GraphicsDriver_AllocateTables;
    StartupHooks.GraphicsDriver_SetScreenSurface = GraphicsDriver_SetScreenSurface;
    Render_InstallDefaultSlots();
    SoftwareRenderer_InitBlendTables();
    ASSERT_TRUE(SdlWindow_Start("render chain test")) << SDL_GetError();
    ASSERT_EQ(Renderers_Select(), 0u);
    EXPECT_GT(RendererNameCount, 0u);

    for (auto [width, height] : {std::pair<uint32_t, uint32_t>{640, 480}, {800, 600}}) {
        uint32_t error = 0;
        ASSERT_EQ(GraphicsDriverSlots.SetMode(0, 32, height, width, &error), 1u) << error;
        ASSERT_EQ(ScreenSurface.width, width);
        ASSERT_EQ(ScreenSurface.height, height);
        ASSERT_NE(ScreenSurface.pixels, 0u);
        ASSERT_NE(ColourRamp, nullptr);
        EXPECT_EQ(ScreenPitch, width * 4);
        EXPECT_EQ(ColourRamp_Opaque(0x00336699u) & 0xFFFFFFu,
                  (0x33u << ScreenPixelFormat.redShift) | (0x66u << ScreenPixelFormat.greenShift) |
                      (0x99u << ScreenPixelFormat.blueShift));
        // Edges come as bottom, right, top, left, and the far ones are exclusive: this covers
        // columns 5 to 29 and rows 10 to 19.
        Draw2dSlots.FillRect(20, 30, 10, 5, 1000, 1000, 0, 0, 0xFF336699u, &ScreenSurface);
        ASSERT_NE(CaptureHook, nullptr);
        // Height 12 and width 40 from row 9, column 0, so captured row r is screen row r + 9.
        void* capture = CaptureHook(12, 40, 9, 0);
        ASSERT_NE(capture, nullptr);
        GfxImageEntry row = GfxAsset_Row(capture, 0);
        ASSERT_EQ(row.pixelWidth, 40);
        const uint8_t* pixels = GfxAsset_Pixels(capture, row);
        // Four bytes a pixel in rows of 40; the mask drops the top byte, so the checks do not
        // depend on alpha.
        auto at = [&](int x, int y) { return ImageAsset_Word(pixels, (uint64_t(y) * 40 + x) * 4) & 0xFFFFFFu; };
        EXPECT_EQ(at(5, 1), 0x336699u);    // (5, 10)
        EXPECT_EQ(at(29, 10), 0x336699u);  // (29, 19)
        EXPECT_EQ(at(4, 1), 0u);
        EXPECT_EQ(at(30, 1), 0u);
        EXPECT_EQ(at(5, 0), 0u);  // row 9
        ArenaHooks.Free(capture);
    }
    Display_Shutdown();
    SdlWindow_Quit();
    SDL_ResetHints();
    unsetenv("OPEN_QORVANE_GPU");
    StartupHooks = savedStartup;
    GraphicsDriverSlots = savedDriver;
}

}  // namespace
