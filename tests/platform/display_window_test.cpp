// The display on a real window, under the offscreen driver and under Xvfb:
// mode changes (frame buffer, screen surface, masks, window, log line),
// renderer fallbacks with a fake GPU renderer, the start marker, window
// modes, presents with the cursor, captures, device recovery and the GPU
// restart rules.
#include "tests/platform/display_support.h"

#include "core/ptr32.h"
#include "os/diagnostics.h"
#include "platform/input.h"

namespace {

TEST_P(DisplayTest, SetModeAt640x480SetsUpTheSoftwareFrame) {
    Select();
    LogLines log;
    // Width comes before height here, the reverse of the order in which the driver slot below
    // receives them.
    ASSERT_EQ(SetMode(0, 640, 480), 1u);

    EXPECT_EQ(RendererInUse, kRendererSoftware);
    ASSERT_NE(SoftwareSdlRenderer, nullptr);
    // Shown through the window system's own buffer, not uploaded to a GPU.
    EXPECT_STREQ(SDL_GetRendererName(SoftwareSdlRenderer), "software");
    EXPECT_NE(FrameTexture, nullptr);
    EXPECT_EQ(FrameBuffer.width, 640u);
    EXPECT_EQ(FrameBuffer.height, 480u);
    // 640 pixels of 4 bytes each; the rows have no padding.
    EXPECT_EQ(FrameBuffer.pitch, 2560u);
    EXPECT_EQ(ScreenSurface.width, 640u);
    EXPECT_EQ(ScreenSurface.height, 480u);
    EXPECT_EQ(ScreenSurface.bytesPerPixel, 4u);
    // The surface holds its pixel address in a 32-bit form. Turned back into a pointer it must be
    // the frame buffer itself, so what the game draws is what gets presented, without a copy.
    EXPECT_EQ(Ptr32_ToPointer<uint8_t>(ScreenSurface.pixels), FrameBuffer.bytes);
    EXPECT_EQ(ScreenPitch, 2560u);
    // ASSERT stops at the first wrong pixel; EXPECT could print 307200 failures.
    for (uint32_t i = 0; i < 640u * 480u; ++i) ASSERT_EQ(Frame()[i], 0u);

    EXPECT_EQ(ScreenPixelFormat.redMask, 0xFF0000u);
    EXPECT_EQ(ScreenPixelFormat.greenMask, 0xFF00u);
    EXPECT_EQ(ScreenPixelFormat.blueMask, 0xFFu);
    EXPECT_EQ(ScreenPixelFormat.redShift, 16u);
    EXPECT_EQ(ScreenPixelFormat.greenShift, 8u);
    EXPECT_EQ(ScreenPixelFormat.blueShift, 0u);
    EXPECT_EQ(ScreenPixelFormat.redBits, 8u);
    EXPECT_EQ(ScreenPixelFormat.greenBits, 8u);
    EXPECT_EQ(ScreenPixelFormat.blueBits, 8u);

    // The window is still hidden until the first mode is ready, so it is not seen at a wrong size.
    EXPECT_EQ(SDL_GetWindowFlags(SdlWindow_Get()) & SDL_WINDOW_HIDDEN, 0u);
    EXPECT_EQ(DisplayState.windowShown, 1);
    int w = 0, h = 0;
    SDL_GetWindowSize(SdlWindow_Get(), &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_TRUE(LogLines::HasPrefix(
        "display mode 640x480x32, window, renderer Software, UI scale 1 (auto): UI 640x480, window "));

    EXPECT_EQ(PresentHook, Display_Present);
    EXPECT_EQ(CaptureHook, Display_Capture);
    // The layer below is told once, after which the present guard must be back at 0 or no frame
    // would be shown.
    ASSERT_EQ(BottomCalls.size(), 1u);
    EXPECT_EQ(BottomCalls[0].modeIndex, 0u);
    EXPECT_EQ(BottomCalls[0].bits, 32u);
    EXPECT_EQ(BottomCalls[0].width, 640u);
    EXPECT_EQ(BottomCalls[0].height, 480u);
    EXPECT_EQ(PresentGuard, 0);
    EXPECT_NE(CursorSaveUnderImages[0], nullptr);

    // A second change keeps the running renderer and shows nothing again.
    SDL_Renderer* renderer = SoftwareSdlRenderer;
    // The renderer pointer is compared to prove that a new size replaces the buffers but does not
    // start the renderer again.
    ASSERT_EQ(SetMode(0, 800, 600), 1u);
    EXPECT_EQ(SoftwareSdlRenderer, renderer);
    EXPECT_EQ(FrameBuffer.width, 800u);
    EXPECT_EQ(ScreenSurface.height, 600u);

    // Sides the frame cannot have are refused with error 27.
    for (auto [w, h] : {std::pair{0u, 480u}, std::pair{640u, 0u}, std::pair{16385u, 480u}, std::pair{640u, 0x40000000u}}) {
        // The last pair guards the size arithmetic: 0x40000000 rows of 4-byte pixels wrap a 32-bit
        // byte count to 0, so the sides have to be checked before they are multiplied.
        uint32_t error = 0;
        EXPECT_EQ(SetMode(0, w, h, &error), 0u) << w << "x" << h;
        EXPECT_EQ(error, kErrorNoRenderer);
        EXPECT_TRUE(LogLines::Has("display mode " + std::to_string(w) + "x" + std::to_string(h) +
                                    " rejected: each side must be 1..16384"));
    }
}

TEST_P(DisplayTest, LargerModeWithUiScale2OnTheGpu) {
    // The fake GPU is indexed by renderer number, 1 being DirectX 12. The first flag puts it in
    // the list, the second lets its start succeed; the tests below set them apart to make an
    // offered renderer fail.
    Gpu.supported[1] = true;
    Gpu.starts[1] = true;
    setenv("OPEN_QORVANE_UI_SCALE", "2", 1);
    {
        // The inner scope ends this capture before the one for the mode change begins.
        LogLines selectLog;
        Select();
        EXPECT_TRUE(LogLines::Has("renderers: Vulkan not available, DirectX 12 available, Software available"));
    }
    ASSERT_EQ(DisplayState.rendererCount, 2u);
    // Vulkan is left out, so DirectX 12, number 1, sits at position 0. Positions and renderer
    // numbers must not be mixed: the mode records and SetMode use positions, RendererInUse holds a
    // number.
    EXPECT_EQ(DisplayState.rendererList[0], kRendererDirectX12);
    EXPECT_EQ(DisplayState.rendererList[1], kRendererSoftware);
    EXPECT_EQ(RendererNameCount, 2u);
    EXPECT_EQ(std::u16string(RendererNameTable[0].name), u"DirectX 12");
    EXPECT_EQ(std::u16string(RendererNameTable[1].name), u"Software");
    ASSERT_GE(DisplayModeCount, 2u);
    EXPECT_EQ(DisplayModeList[0].width, 640u);
    EXPECT_EQ(DisplayModeList[0].height, 480u);
    EXPECT_FALSE(DisplayModeList_Lacks(0, 32, 480, 640));
    EXPECT_FALSE(DisplayModeList_Lacks(1, 32, 480, 640));
    // Two renderers are listed, so position 2 has no records.
    EXPECT_TRUE(DisplayModeList_Lacks(2, 32, 480, 640));
    EXPECT_EQ(DisplayModeCount % 2, 0u);  // the same sizes for each renderer
    LogLines log;
    ASSERT_EQ(SetMode(0, 1920, 1080), 1u);
    EXPECT_EQ(RendererInUse, kRendererDirectX12);
    // The frame is the mode divided by the scale: 1920x1080 / 2 = 960x540, with a pitch of 960 * 4
    // = 3840. The layer below is given this smaller size, while the options go on reporting the
    // 1920 of the mode.
    EXPECT_EQ(Gpu.uiScale, 2);
    // The frame texture belongs to the software renderer's path; the GPU renderer takes the frame
    // itself.
    EXPECT_EQ(FrameTexture, nullptr);
    EXPECT_EQ(FrameBuffer.width, 960u);
    EXPECT_EQ(FrameBuffer.height, 540u);
    EXPECT_EQ(ScreenSurface.width, 960u);
    EXPECT_EQ(ScreenSurface.height, 540u);
    EXPECT_EQ(ScreenPitch, 3840u);
    EXPECT_EQ(BottomCalls.back().width, 960u);
    EXPECT_EQ(BottomCalls.back().height, 540u);
    EXPECT_TRUE(LogLines::HasPrefix(
        "display mode 1920x1080x32, window, renderer DirectX 12, UI scale 2 (fixed): UI 960x540, window "));
    EXPECT_TRUE(DisplayOptions_IsGpuActive());
    EXPECT_EQ(DisplayOptions_ModeWidth(), 1920u);
    EXPECT_EQ(DisplayOptions_CurrentUiScale(), 2);

    // The mouse maps through the scaled rectangle.
    float gx = 0, gy = 0;
    // At scale 2 and without bars, window point 100,50 is game point 50,25. The way back must give
    // the same point, or the drawn cursor and the clicks would drift apart.
    Display_WindowToGame(100.0f, 50.0f, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 50.0f);
    EXPECT_FLOAT_EQ(gy, 25.0f);
    float wx = 0, wy = 0;
    Display_GameToWindow(50.0f, 25.0f, &wx, &wy);
    EXPECT_FLOAT_EQ(wx, 100.0f);
    EXPECT_FLOAT_EQ(wy, 50.0f);

    // A fixed scale 3 that would leave less than 640 x 480 becomes 2, and says so.
    setenv("OPEN_QORVANE_UI_SCALE", "3", 1);
    // 1080 / 3 = 360 rows are fewer than 480, while 1080 / 2 = 540 are enough, so the scale steps
    // down to 2.
    ASSERT_EQ(SetMode(0, 1920, 1080), 1u);
    EXPECT_TRUE(LogLines::Has("UI scale 3 would make 640x360 smaller than 640x480, scale 2 instead"));
    EXPECT_EQ(FrameBuffer.width, 960u);
    // The comparison uses the scale that would result and not the one asked for: 3 still ends at
    // 2, the running scale, so nothing differs. With 1 the result would change, and the difference
    // lasts until a mode change applies it.
    EXPECT_FALSE(DisplayOptions_UiScaleDiffers());
    setenv("OPEN_QORVANE_UI_SCALE", "1", 1);
    EXPECT_TRUE(DisplayOptions_UiScaleDiffers());
}

TEST_P(DisplayTest, ShutdownReleasesTheFrameAndTheWindow) {
    Select();
    ASSERT_EQ(SetMode(0, 640, 480), 1u);
    LogLines log;
    Display_Shutdown();
    EXPECT_TRUE(LogLines::HasPrefix("low memory at shutdown"));
    // A guard of -1 closes presenting for good. The surface has no pixels and the renderer is gone
    // by then, so the guard is what keeps the present below from using them.
    EXPECT_EQ(PresentGuard, -1);
    EXPECT_EQ(ScreenSurface.pixels, 0u);
    EXPECT_EQ(FrameBuffer.bytes, nullptr);
    EXPECT_EQ(FrameTexture, nullptr);
    EXPECT_EQ(SoftwareSdlRenderer, nullptr);
    EXPECT_EQ(RendererInUse, kRendererNone);
    EXPECT_EQ(SdlWindow_Get(), nullptr);
    // A present after shutdown does nothing.
    Display_Present(&ScreenSurface);
    EXPECT_EQ(PresentGuard, -1);
}

TEST_P(DisplayTest, NoRendererStartsGivesError27) {
    Gpu.supported[1] = true;  // offered, but its start fails
    Select();
    // The order matters: the renderers are selected first, then the window is taken away, so the
    // failure falls into the start and not into the selection.
    SdlWindow_Destroy();  // no SDL_Renderer can be made without the window
    LogLines log;
    uint32_t error = 0;
    EXPECT_EQ(SetMode(0, 640, 480, &error), 0u);
    EXPECT_EQ(error, kErrorNoRenderer);
    EXPECT_STREQ(ErrorDetail_Narrow(0), "0");
    EXPECT_EQ(RendererInUse, kRendererNone);
    // Vulkan is not offered and so not tried; DirectX 12 is tried once before Software.
    EXPECT_EQ(Gpu.startCalls, std::vector<int32_t>{kRendererDirectX12});
    EXPECT_TRUE(LogLines::HasPrefix("SDL_CreateRenderer (default) failed: "));
    // The emptiness check comes first because back() on an empty vector is undefined.
    ASSERT_FALSE(CapturedLines.empty());
    EXPECT_EQ(CapturedLines.back(), "no renderer could start");
    // A failed change must end before the layer below hears of it; otherwise that layer would work
    // with a frame that does not exist.
    EXPECT_TRUE(BottomCalls.empty());
}

TEST_P(DisplayTest, ForcedGpuThatFailsRunsSoftwareAtAValidIndex) {
    Gpu.supported[1] = true;
    setenv("OPEN_QORVANE_GPU", "DX12", 1);
    LogLines log;
    Select();
    EXPECT_TRUE(LogLines::Has("renderer forced to DirectX 12 (OPEN_QORVANE_GPU / command line)"));
    // A forced renderer stands alone in the list, so Software has no position yet when it has to
    // step in.
    ASSERT_EQ(DisplayState.rendererCount, 1u);
    ASSERT_EQ(SetMode(DisplayOptions_RendererIndex(), 640, 480), 1u);
    EXPECT_TRUE(LogLines::Has("renderer DirectX 12 could not start, Software runs instead"));
    EXPECT_EQ(RendererInUse, kRendererSoftware);
    ASSERT_EQ(DisplayState.rendererCount, 2u);
    EXPECT_EQ(DisplayState.rendererList[1], kRendererSoftware);
    // SetMode was asked for position 0, but the layer below gets 1, where Software was added. The
    // list, the names and the mode records must all grow together, or a lookup with this index
    // would find nothing.
    EXPECT_EQ(BottomCalls.back().modeIndex, 1u);
    EXPECT_EQ(RendererNameCount, 2u);
    EXPECT_EQ(RendererNameTable[1].name[0], u'S');
    EXPECT_FALSE(DisplayModeList_Lacks(1, 32, 480, 640));

    // The stored 1 is a renderer number, DirectX 12. Choosing position 1 must replace it with 2,
    // the number of Software; storing the position itself would leave the setting unchanged and go
    // unnoticed by the player.
    Settings_SetU32(1, kDisplaySettingRenderer);
    DisplayOptions_SetRenderer(static_cast<uint32_t>(BottomCalls.back().modeIndex));
    EXPECT_EQ(Settings_GetU32(99, kDisplaySettingRenderer), static_cast<uint32_t>(kRendererSoftware));
    EXPECT_EQ(DisplayOptions_RendererIndex(), 1u);
    EXPECT_EQ(std::u16string(DisplayOptions_RendererKind(0)), u"GPU");
    EXPECT_EQ(std::u16string(DisplayOptions_RendererKind(1)), u"CPU");
}

TEST_P(DisplayTest, StartMarkerOfAnUnfinishedGpuStart) {
    struct Case {
        const char* name;
        const char* forced;  // OPEN_QORVANE_GPU, null for none
        const char* line;
        int32_t running;
        uint32_t storedRenderer;  // 99: nothing stored
    } cases[] = {
        {"automatic: falls back", nullptr, "previous start with DirectX 12 did not finish, falling back to Software",
         kRendererSoftware, 2},
        {"forced: no fallback", "dx12", "previous start with DirectX 12 did not finish; DirectX 12 requested now, no fallback",
         kRendererDirectX12, 99},
    };
    for (const Case& c : cases) {
        // The marker is looked at once after a reset, so each case starts the display over and
        // installs the fake GPU and the driver slot again.
        Display_ResetForTests();
        InstallFakeGpu();
        Gpu.supported[1] = true;
        Gpu.starts[1] = true;
        // DirectX 12 could start in both cases. Software running in the first is therefore the
        // marker's doing and not the result of a failed start.
        Gpu.markerPresent = true;
        Gpu.markerRenderer = kRendererDirectX12;
        GraphicsDriverSlots.SetMode = [](uint32_t index, uint32_t bits, uint32_t height, uint32_t width, uint32_t*) {
            BottomCalls.push_back({index, bits, height, width});
            return 1u;
        };
        if (c.forced != nullptr) {
            setenv("OPEN_QORVANE_GPU", c.forced, 1);
        } else {
            unsetenv("OPEN_QORVANE_GPU");
        }
        // 99 is no renderer number, so it forces no choice and shows afterwards whether something
        // was stored. The fallback stores Software, so later starts keep it; the forced start
        // leaves the setting alone.
        Settings_SetU32(99, kDisplaySettingRenderer);
        ASSERT_EQ(Renderers_Select(), 0u);
        LogLines log;
        ASSERT_EQ(SetMode(0, 640, 480), 1u) << c.name;
        EXPECT_TRUE(LogLines::Has(c.line)) << c.name;
        EXPECT_EQ(RendererInUse, c.running) << c.name;
        EXPECT_EQ(Settings_GetU32(0, kDisplaySettingRenderer), c.storedRenderer) << c.name;
        // Only the first mode change looks at the marker.
        Gpu.markerPresent = true;
        CapturedLines.clear();
        // The marker was put back just before, so silence here proves that this change skips the
        // check, and not merely that the marker had been cleared.
        ASSERT_EQ(SetMode(0, 640, 480), 1u);
        EXPECT_FALSE(LogLines::HasPrefix("previous start")) << c.name;
    }
}

TEST_P(DisplayTest, WindowModeResizesAndCentresOnlyWhenTheSizeChanges) {
    Select();
    ASSERT_EQ(SetMode(0, 800, 600), 1u);
    SDL_Window* window = SdlWindow_Get();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // In a window the pointer follows the system's absolute position; in fullscreen, as the movie
    // test shows, it does not.
    EXPECT_TRUE(Display_UsesAbsoluteMouse());

    SDL_SetWindowPosition(window, 40, 30);
    // Window systems may apply a move later, so wait for it before reading the position.
    SDL_SyncWindow(window);
    int x0 = 0, y0 = 0;
    // The position is read back instead of taken as 40,30, since a window manager may place the
    // window elsewhere. The rule tested is that a mode of the same size leaves the window where
    // the player put it.
    SDL_GetWindowPosition(window, &x0, &y0);
    ASSERT_EQ(SetMode(0, 800, 600), 1u);
    int x1 = 0, y1 = 0;
    SDL_GetWindowPosition(window, &x1, &y1);
    EXPECT_EQ(x1, x0);
    EXPECT_EQ(y1, y0);

    ASSERT_EQ(SetMode(0, 1024, 768), 1u);
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(DisplayState.lastWindowWidth, 1024);
}

// The picture shown larger than the frame (a 640 x 480 mode in a 1280 x 720
// window): the pointer goes through the scale it is shown at, 1.5 with bars
// of 160 pixels; absolute positions through the picture's rectangle,
// relative moves divided by the scale.
TEST_P(DisplayTest, ThePointerIsMappedThroughTheScaleThePictureIsShownAt) {
    Select();
    ASSERT_EQ(SetMode(0, 640, 480), 1u);
    SDL_Window* window = SdlWindow_Get();
    SDL_SetWindowSize(window, 1280, 720);
    SDL_SyncWindow(window);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // The numbers below hold for exactly this window size, and a window system may refuse it.
    if (w != 1280 || h != 720) GTEST_SKIP() << "the window system keeps the window at " << w << "x" << h;
    // 1280 / 640 = 2 and 720 / 480 = 1.5; the smaller one fits. The picture is then 960 wide, and
    // (1280 - 960) / 2 gives the bars of 160.
    EXPECT_FLOAT_EQ(Display_WindowPixelsPerGamePixel(), 1.5f);
    float x = 0, y = 0;
    Display_WindowToGame(160 + 1.5f * 200, 1.5f * 100, &x, &y);
    EXPECT_FLOAT_EQ(x, 200);
    EXPECT_FLOAT_EQ(y, 100);
    const int32_t savedMode = DisplayState.windowMode;
    // Set straight in the state, without a real fullscreen switch: the input code then takes
    // relative moves, and the window keeps its 1280x720.
    DisplayState.windowMode = kWindowBorderlessFullscreen;
    SdlInput_Reset();
    MouseState.x = 100;
    MouseState.y = 100;
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_MOTION;
    // 150 / 1.5 moves x from 100 to 200, and -75 / 1.5 moves y from 100 to 50. Undivided moves
    // would make the pointer faster the larger the picture is shown.
    event.motion.xrel = 150;
    event.motion.yrel = -75;
    SdlInput_MouseEvent(event);
    EXPECT_EQ(MouseState.x, 200) << "150 screen pixels are 100 of the picture";
    EXPECT_EQ(MouseState.y, 50);
    DisplayState.windowMode = savedMode;
    SdlInput_Reset();
}

TEST_P(DisplayTest, ExclusiveFullscreenShowsAsBorderlessDuringMovies) {
    Select();
    DisplayOptions_RequestWindowMode(0);
    LogLines log;
    // Playback has to begin before the mode change, because that change picks how the requested
    // exclusive mode is shown.
    Display_EnterMoviePlayback();
    ASSERT_EQ(SetMode(0, 640, 480), 1u);
    EXPECT_TRUE(LogLines::Has("movie playback: exclusive fullscreen shown as borderless fullscreen until the movies end"));
    // The mode the player chose is still reported; borderless is just how it is shown for now.
    // Storing borderless as the current mode would lose the way back.
    EXPECT_EQ(DisplayOptions_CurrentWindowMode(), kWindowExclusiveFullscreen);
    EXPECT_FALSE(Display_UsesAbsoluteMouse());
    Display_LeaveMoviePlayback(1);
    EXPECT_TRUE(LogLines::Has("movie playback ended: back to exclusive fullscreen"));
    EXPECT_EQ(DisplayState.moviePlayback, 0);
    // Leaving again does nothing.
    size_t lines = CapturedLines.size();
    Display_LeaveMoviePlayback(1);
    EXPECT_EQ(CapturedLines.size(), lines);
}

// While the display switches its mode no frame is presented: the window
// system's answers (a fullscreen switch), the renderer's start and the links
// below wait. The whole switch is a marked wait for the hang watchdog, with a
// limit (a switch stuck for good is still a hang), and the mark is gone
// after it, whichever way the switch goes.
TEST_P(DisplayTest, ModeSwitchesAreMarkedWaitsForTheHangWatchdog) {
    // The slot and the event watch are plain function pointers, so their lambdas cannot capture;
    // static vectors can be reached without it. They survive from one driver's run to the next and
    // are cleared first.
    static std::vector<uint32_t> marks;
    marks.clear();
    GraphicsDriverSlots.SetMode = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) {
        marks.push_back(OsMainWait_Limit());
        return 1u;
    };
    Select();
    static std::vector<uint32_t> windowMarks;
    windowMarks.clear();
    // SDL calls a watch as an event is added, without waiting for the game to read its queue, so
    // the sample falls into the middle of the switch. The return value of a watch is ignored.
    const SDL_EventFilter watch = [](void*, SDL_Event* event) {
        if (event->type >= SDL_EVENT_WINDOW_FIRST && event->type <= SDL_EVENT_WINDOW_LAST) {
            windowMarks.push_back(OsMainWait_Limit());
        }
        return true;
    };
    ASSERT_TRUE(SDL_AddEventWatch(watch, nullptr));
    // A window, then exclusive fullscreen (which without a window manager
    // waits until SDL gives the switch up).
    for (uint32_t mode : {2u, 0u}) {
        SCOPED_TRACE(mode);
        DisplayOptions_RequestWindowMode(mode);
        ASSERT_EQ(SetMode(0, 640, 480), 1u);
        // A limit of 0 means no wait is marked. A mark left here would hide a real hang in the
        // game.
        EXPECT_EQ(OsMainWait_Limit(), 0u);
    }
    // The window mode applied alone (as the movies do).
    DisplayOptions_RequestWindowMode(2);
    ASSERT_EQ(SetMode(0, 640, 480), 1u);
    // The count before the call is kept, so the check proves that this resize sent events of its
    // own and the samples are not just those of the mode changes.
    const size_t windowEvents = windowMarks.size();
    Display_ApplyWindowMode(kWindowWindowed, 800, 600);
    EXPECT_GT(windowMarks.size(), windowEvents) << "the window's new size sent no window event";
    EXPECT_EQ(OsMainWait_Limit(), 0u);
    // The watch is removed before the checks that may end the test, as SDL would go on calling it
    // otherwise.
    SDL_RemoveEventWatch(watch, nullptr);
    // Two changes in the loop and one after it reach the layer below; applying a window mode alone
    // does not.
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_FALSE(windowMarks.empty()) << "the switches sent no window event";
    for (const std::vector<uint32_t>* seen : {&marks, &windowMarks}) {
        // Both extremes are wrong during a switch: 0 would let the watchdog report a slow switch
        // as a hang, and an unbounded wait would hide a switch that is stuck.
        for (uint32_t mark : *seen) {
            EXPECT_NE(mark, 0u);
            EXPECT_NE(mark, kOsWaitUnbounded);
        }
    }
    // A refused mode leaves no mark behind either.
    uint32_t error = 0;
    // The early return for a width of 0 must clear the mark as well, or must not have set it.
    EXPECT_EQ(SetMode(0, 0, 480, &error), 0u);
    EXPECT_EQ(OsMainWait_Limit(), 0u);
}

// The cursor row and image the tests draw: a 6 x 4 block of one colour.
uint32_t cursorDraws;
// DrawCursorBlock notes its last call in these variables for the tests to check. They are not
// cleared by it, so a test sets the draw count to 0 before each present it measures.
uint32_t cursorDrawnImage;
int32_t cursorClip[4];
RasterSurface* cursorTarget;
constexpr uint32_t kCursorColour = 0x00FF00FF;

// Goes into the draw slot as the image drawer. The clip edges come as bottom, right, top, left and
// the position as y before x, so the names here must keep that order. The width of the target
// serves as the row step, which needs rows without padding.
uint8_t DrawCursorBlock(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y, int32_t x,
                        uint32_t image, void*, RasterSurface* target) {
    ++cursorDraws;
    cursorDrawnImage = image;
    cursorClip[0] = clipBottom;
    cursorClip[1] = clipRight;
    cursorClip[2] = clipTop;
    cursorClip[3] = clipLeft;
    cursorTarget = target;
    auto* pixels = Ptr32_ToPointer<uint32_t>(target->pixels);
    for (int32_t row = y; row < y + 4 && row < static_cast<int32_t>(target->height); ++row) {
        for (int32_t col = x; col < x + 6 && col < static_cast<int32_t>(target->width); ++col) {
            pixels[row * target->width + col] = kCursorColour;
        }
    }
    return 1;
}

TEST_P(DisplayTest, PresentComposesTheCursorAndLeavesNoCursorPixels) {
    Gpu.supported[1] = true;
    Gpu.starts[1] = true;  // the software frame goes up through the fake GPU, where the test can see it
    Select();
    // The first two numbers are the hot spot, 2 and 3, which is taken from the pointer position to
    // get the corner of the image. Static, because the display keeps a pointer to the row in a
    // global.
    static CursorFrame row{2, 3, 5, 6, 7, 8, 5, 7};
    static int asset;
    CursorFrames = &row;
    CursorFrameCount = 1;
    CursorGfxAsset = &asset;
    CursorShowCount = 0;
    Draw2dSlots.DrawImage = DrawCursorBlock;
    ASSERT_EQ(SetMode(0, 640, 480), 1u);
    ASSERT_EQ(RendererInUse, kRendererDirectX12);

    // The positions are the middle, two corners and one more. At 1,1 the block starts at -1,-2, so
    // 5x2 of its pixels are visible; at 639,479 it starts at 637,476 and 3x4 are left. The three
    // button values each pick the pressed image, 7 instead of 5.
    struct Case {
        int32_t x, y;
        uint32_t buttons;
        uint32_t image;
    } cases[] = {{320, 240, 0, 5}, {1, 1, 1, 7}, {639, 479, 4, 7}, {100, 50, 2, 7}};
    for (const Case& c : cases) {
        FillPattern();
        // A copy from before the present, to prove later that the frame comes back bit for bit.
        std::vector<uint32_t> before(Frame(), Frame() + 640 * 480);
        MouseState.x = c.x;
        MouseState.y = c.y;
        MouseLatch.buttons = c.buttons;
        cursorDraws = 0;
        int uploads = Gpu.uploads;
        Display_Present(&ScreenSurface);
        ASSERT_EQ(Gpu.uploads, uploads + 1);
        EXPECT_EQ(cursorDraws, 1u);
        EXPECT_EQ(cursorDrawnImage, c.image);
        // The cursor is composed in a save-under image and not drawn straight into the game's
        // frame.
        EXPECT_EQ(cursorTarget, CursorSaveUnderImages[1]);
        EXPECT_EQ(cursorClip[0], 480);
        EXPECT_EQ(cursorClip[1], 640);
        EXPECT_EQ(PresentCursorState, 0);
        EXPECT_EQ(PresentCursorX, c.x - 2);
        EXPECT_EQ(PresentCursorY, c.y - 3);
        // The frame shown holds the cursor block at the corner, the game's picture elsewhere.
        for (int32_t y = 0; y < 480; ++y) {
            for (int32_t x = 0; x < 640; ++x) {
                // The 6x4 block, shifted by the hot spot. Near an edge the part outside simply
                // meets no x or y of the loops, so the same expression serves each position.
                bool cursor = x >= c.x - 2 && x < c.x + 4 && y >= c.y - 3 && y < c.y + 1;
                uint32_t expected = cursor ? kCursorColour : Pattern(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                ASSERT_EQ(Gpu.uploaded[static_cast<size_t>(y) * 640 + x], expected) << x << "," << y;
            }
        }
        // The frame buffer holds no cursor pixels afterwards.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), Frame()));
        EXPECT_EQ(PresentGuard, 0);
    }

    // A hidden cursor is not drawn.
    CursorShowCount = -1;
    cursorDraws = 0;
    Display_Present(&ScreenSurface);
    EXPECT_EQ(cursorDraws, 0u);
    EXPECT_EQ(PresentCursorState, -1);
}

TEST_P(DisplayTest, SoftwarePresentShowsTheFrameAndRestoresIt) {
    static CursorFrame row{0, 0, 1, 1, 1, 1, 1, 1};
    static int asset;
    Select();
    CursorFrames = &row;
    CursorFrameCount = 1;
    CursorGfxAsset = &asset;
    CursorShowCount = 0;
    Draw2dSlots.DrawImage = DrawCursorBlock;
    ASSERT_EQ(SetMode(0, 640, 480), 1u);
    FillPattern();
    std::vector<uint32_t> before(Frame(), Frame() + 640 * 480);
    MouseState.x = 10;
    MouseState.y = 10;
    cursorDraws = 0;
    Display_Present(&ScreenSurface);
    // The software path uploads nothing the test could inspect, so the draw count shows that the
    // cursor was composed, and the comparison that its pixels were taken out again.
    EXPECT_EQ(cursorDraws, 1u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Frame()));
}

TEST_P(DisplayTest, PresentGuardRules) {
    Gpu.supported[1] = true;
    Gpu.starts[1] = true;
    Select();
    ASSERT_EQ(SetMode(0, 640, 480), 1u);
    // A surface that is not the screen: presenting it must do nothing, whatever the guard says.
    RasterSurface other{4, 4, 4, 0};
    // Only guard 0 together with the screen surface presents. 1 stands for a present that is
    // already running and -1 for a display that is shut down. A refused present must leave the
    // guard as it was; resetting it to 0 would open the display in the middle of someone else's
    // work.
    struct Case {
        int32_t guard;
        bool screen;
        int32_t after;
        bool presented;
    } cases[] = {
        {0, true, 0, true},     {1, true, 1, false},    {-1, true, -1, false},
        {0, false, 0, false},   {1, false, 1, false},   {-1, false, -1, false},
    };
    for (const Case& c : cases) {
        PresentGuard = c.guard;
        int uploads = Gpu.uploads;
        Display_Present(c.screen ? &ScreenSurface : &other);
        EXPECT_EQ(PresentGuard, c.after) << c.guard << (c.screen ? " screen" : " other");
        // The uploads are compared with the count before the call, since earlier rows may have
        // raised it.
        EXPECT_EQ(Gpu.uploads != uploads, c.presented) << c.guard << (c.screen ? " screen" : " other");
    }
    PresentGuard = 0;
}

TEST_P(DisplayTest, CaptureClipsAndMakesPixelsOpaque) {
    Select();
    ASSERT_EQ(SetMode(0, 640, 480), 1u);
    FillPattern();
    // A capture that reaches outside the frame keeps its size; the part outside becomes opaque
    // black. At -5,5 the first five columns are black and column 5 holds frame column 0.
    struct Case {
        uint32_t w, h;
        int32_t x, y;
        const char* line;  // null: no clipping line
    } cases[] = {
        {20, 10, 7, 5, nullptr},
        {20, 10, -5, 5, "capture 20x10 at (-5,5) outside the 640x480 framebuffer, clipped"},
        {8, 8, 636, 476, "capture 8x8 at (636,476) outside the 640x480 framebuffer, clipped"},
        {4, 4, 0, -10, "capture 4x4 at (0,-10) outside the 640x480 framebuffer, clipped"},
        {640, 480, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        LogLines log;
        // Height comes before width and y before x, the reverse of the table's fields. The 20x10
        // rows would expose a swap.
        auto* block = static_cast<uint8_t*>(Display_Capture(c.h, c.w, c.y, c.x));
        ASSERT_NE(block, nullptr);
        // Four bytes, so the zero after the letters is part of the check.
        EXPECT_EQ(memcmp(block, "gfx", 4), 0);
        uint32_t words[8];
        // The image record starts at byte 512: width, height, a word of all ones, and the offset
        // of the pixels, 544. For 20x10 the size word at byte 4 is 20 * 10 * 4 + 544 = 1344.
        memcpy(words, block + 512, sizeof words);
        EXPECT_EQ(words[0], c.w);
        EXPECT_EQ(words[1], c.h);
        EXPECT_EQ(words[2], 0xFFFFFFFFu);
        EXPECT_EQ(words[3], 544u);
        uint32_t size;
        memcpy(&size, block + 4, 4);
        EXPECT_EQ(size, c.w * c.h * 4 + 544);
        auto* pixels = reinterpret_cast<uint32_t*>(block + 544);
        for (uint32_t r = 0; r < c.h; ++r) {
            for (uint32_t col = 0; col < c.w; ++col) {
                // Signed 64-bit sums, so a negative start stays negative and fails the inside
                // test; unsigned ones would wrap to large numbers.
                int64_t sx = c.x + static_cast<int64_t>(col), sy = c.y + static_cast<int64_t>(r);
                bool inside = sx >= 0 && sy >= 0 && sx < 640 && sy < 480;
                uint32_t expected = inside ? (Pattern(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy)) | 0xFF000000u)
                                           : 0xFF000000u;
                ASSERT_EQ(pixels[r * c.w + col], expected) << c.x << "," << c.y << " at " << col << "," << r;
            }
        }
        if (c.line != nullptr) {
            EXPECT_TRUE(LogLines::Has(c.line));
        } else {
            EXPECT_FALSE(LogLines::HasPrefix("capture "));
        }
        // The block belongs to the caller, who gives it back through the arena's hook.
        ArenaHooks.Free(block);
    }

    // Width 0: the header alone; too large: rejected.
    void* empty = Display_Capture(7, 0, 0, 0);
    // An empty capture is still a block and not null, and it keeps the height of 7 that was asked
    // for.
    ASSERT_NE(empty, nullptr);
    uint32_t row[2];
    memcpy(row, static_cast<uint8_t*>(empty) + 512, sizeof row);
    EXPECT_EQ(row[0], 0u);
    EXPECT_EQ(row[1], 7u);
    ArenaHooks.Free(empty);
    LogLines log;
    // 1073741687 pixels of 4 bytes plus 544 make 4294967292, the last such size that fits 32 bits.
    // The division and the + 1 give 1073742 rows of 1000, just beyond it. Without the refusal the
    // size would wrap to a small block.
    EXPECT_EQ(Display_Capture(1073741687u / 1000 + 1, 1000, 0, 0), nullptr);
    EXPECT_TRUE(LogLines::Has("capture 1000x1073742 rejected: too large"));
}

TEST_P(DisplayTest, RenderDeviceResetAndLossMakeTheRendererAgain) {
    Select();
    ASSERT_EQ(SetMode(0, 640, 480), 1u);
    LogLines log;
    // The event is merely noted here; the renderer is repaired by the next present. False stands
    // for a reset, which costs the texture, and true for a loss, which costs the renderer too.
    Display_NoteRenderDeviceEvent(false);
    Display_Present(&ScreenSurface);
    EXPECT_TRUE(LogLines::Has("software renderer: SDL_Renderer device reset, frame texture made again"));
    EXPECT_NE(FrameTexture, nullptr);
    // Both events before one present: the loss must win, because a new texture alone would be made
    // on a dead device.
    Display_NoteRenderDeviceEvent(false);
    Display_NoteRenderDeviceEvent(true);
    Display_Present(&ScreenSurface);
    EXPECT_TRUE(LogLines::Has("software renderer: SDL_Renderer device lost, renderer and frame texture made again"));
    EXPECT_EQ(RendererInUse, kRendererSoftware);
    EXPECT_NE(SoftwareSdlRenderer, nullptr);
    EXPECT_NE(FrameTexture, nullptr);
    // Handled once.
    CapturedLines.clear();
    // The note is cleared once handled; otherwise each present would build the renderer again.
    Display_Present(&ScreenSurface);
    EXPECT_FALSE(LogLines::HasPrefix("software renderer:"));
}

TEST_P(DisplayTest, GpuThatKeepsFailingIsRestartedThenReplaced) {
    struct Case {
        const char* name;
        int32_t uiScale;
        std::vector<int32_t> starts;
        int32_t finallyRunning;
        const char* lastLine;
    } cases[] = {
        {"UI scale 2: Software is not tried", 2, {0, 0, 0, 1}, kRendererNone,
         "no renderer could start after the GPU device failure: frames are not shown"},
        {"UI scale 1: Software runs", 1, {0, 0, 0, 1}, kRendererSoftware,
         "renderer Software runs after the GPU device failure"},
    };
    for (const Case& c : cases) {
        Display_ResetForTests();
        InstallFakeGpu();
        Gpu.supported[1] = true;
        Gpu.starts[0] = true;
        Gpu.starts[1] = true;
        GraphicsDriverSlots.SetMode = [](uint32_t index, uint32_t bits, uint32_t height, uint32_t width, uint32_t*) {
            BottomCalls.push_back({index, bits, height, width});
            return 1u;
        };
        ASSERT_EQ(Renderers_Select(), 0u);
        ASSERT_EQ(SetMode(0, 640, 480), 1u);
        // DirectX 12 ran after the mode change. Vulkan is started directly, so that a failing
        // renderer has another GPU renderer after it to move on to.
        ASSERT_TRUE(Renderer_Start(kRendererVulkan));
        // DirectX 12 refuses from here on, so the step after Vulkan fails and the choice falls to
        // Software or to nothing.
        Gpu.starts[1] = false;
        Gpu.startCalls.clear();
        // The failure stays on, so a restart succeeds but the next present meets it again: three
        // restarts of Vulkan (0, 0, 0), then the fourth failure goes on to DirectX 12 (1).
        Gpu.failing = true;
        // Set without a mode change, so the frame is not rebuilt. Software works at scale 1, so
        // with 2 it cannot take over in the middle of a mode and no renderer is left.
        DisplayState.uiScale = c.uiScale;
        DisplayState.gpuRestartCount = 0;
        PresentGuard = 0;
        LogLines log;
        for (int i = 0; i < 4; ++i) Display_Present(&ScreenSurface);
        EXPECT_EQ(Gpu.startCalls, c.starts) << c.name;
        EXPECT_TRUE(LogLines::Has(
            "renderer Vulkan: the GPU device keeps failing (lost?), starting it again (restart 1)"))
            << c.name;
        EXPECT_TRUE(LogLines::Has(
            "renderer Vulkan: the GPU device keeps failing (lost?), starting the next renderer (restart 4)"))
            << c.name;
        // Three restarts report success; the fourth failure ends with one of the two closing lines
        // instead.
        EXPECT_EQ(LogLines::Count("renderer Vulkan runs after the GPU device failure"), 3u) << c.name;
        EXPECT_EQ(RendererInUse, c.finallyRunning) << c.name;
        ASSERT_FALSE(CapturedLines.empty());
        EXPECT_EQ(CapturedLines.back(), c.lastLine) << c.name;
        // The guard must be free again even when no renderer is left, or a later mode change could
        // not bring the picture back.
        EXPECT_EQ(PresentGuard, 0) << c.name;
    }
}

TEST_P(DisplayTest, GpuDrawingScenesGetsTheCursorRecord) {
    // A fatal failure inside a helper only leaves the helper; this wrapper stops the test as well.
    ASSERT_NO_FATAL_FAILURE(StartGpuWithCursor());
    MouseState.x = 10;
    MouseState.y = 20;
    MouseLatch.x = 30;
    MouseLatch.y = 40;
    MouseLatch.buttons = 1;
    // The latched position 30,40 is used and not the live 10,20. The hot spot of 4,5 is taken off,
    // which gives 26,35.
    CursorAtLatchedPosition = 1;
    Display_Present(&ScreenSurface);
    ASSERT_EQ(Gpu.frames.size(), 1u);
    EXPECT_EQ(Gpu.frames[0].asset, &CursorAsset);
    EXPECT_EQ(Gpu.frames[0].image, 4u);
    EXPECT_EQ(Gpu.frames[0].x, 26);
    EXPECT_EQ(Gpu.frames[0].y, 35);
    CursorShowCount = -1;
    Display_Present(&ScreenSurface);
    ASSERT_EQ(Gpu.frames.size(), 2u);
    // A hidden cursor still gives a frame record, but with a null asset, so the GPU renderer knows
    // to draw none.
    EXPECT_EQ(Gpu.frames[1].asset, nullptr);
}

// A raised PointerFreeze keeps the cursor where the first present under it
// found the pointer, however the live position moves; at 0 it follows again.
TEST_P(DisplayTest, FrozenPointerIsDrawnAtItsKeptPosition) {
    ASSERT_NO_FATAL_FAILURE(StartGpuWithCursor());
    CursorAtLatchedPosition = 0;
    struct Step {
        uint32_t freeze;
        int32_t x, y;
        int32_t drawnX, drawnY;
    };
    // With the hot spot 4,5 the pointer 10,20 is drawn at 6,15. It stays there through 50,60 and
    // through freeze 2, since a value other than 0 freezes, and a change from 1 to 2 takes no new
    // position. After the 0 the next freeze keeps 90,95, drawn at 86,90, and not the position of
    // the first freeze.
    const Step steps[] = {
        {0, 10, 20, 6, 15}, {1, 10, 20, 6, 15}, {1, 50, 60, 6, 15}, {2, 70, 80, 6, 15},
        {0, 70, 80, 66, 75}, {1, 90, 95, 86, 90}, {1, 12, 13, 86, 90}, {0, 12, 13, 8, 8},
    };
    for (const Step& s : steps) {
        PointerFreeze = s.freeze;
        MouseState.x = s.x;
        MouseState.y = s.y;
        Display_Present(&ScreenSurface);
        ASSERT_FALSE(Gpu.frames.empty());
        EXPECT_EQ(Gpu.frames.back().x, s.drawnX) << s.freeze << " at " << s.x;
        EXPECT_EQ(Gpu.frames.back().y, s.drawnY) << s.freeze << " at " << s.x;
    }
    // Both globals go back, or the next test would start with a frozen pointer.
    PointerFreeze = 0;
    CursorShowCount = -1;
}

// The driver name becomes part of the test name, so it may hold only letters, digits and
// underscores and must not occur twice.
INSTANTIATE_TEST_SUITE_P(Drivers, DisplayTest, ::testing::Values("offscreen", "x11"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
