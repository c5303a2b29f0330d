// The cursor: loading "engine\mouse.gfx" and "engine\mouse.dat" (written by
// the fixture writers into the test folder), the animation sequence, the
// save-under images of the set-mode link, and input start-up on a real
// 20 Hz SDL timer.
#include <SDL3/SDL.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "platform/input.h"
#include "platform/window.h"
#include "tests/fixtures/cursor_files.h"
#include "tests/fixtures/saved_state.h"
#include "tests/platform/platform_support.h"

namespace {

using namespace std::chrono_literals;

// The image-asset slot as the stand-in loader fills it: the whole file.
void* loadWholeFile(const char16_t* path, uint32_t* error) {
    // A failed load gives nullptr, with the reason left in `error`, so the load that calls this
    // slot can report it.
    void* asset = nullptr;
    uint32_t size = 0;
    return FileSystem_LoadFile(path, &asset, &size, error) ? asset : nullptr;
}

// Both paths are relative to the working directory. ASSERT_TRUE here returns from this helper
// only; the calling test is marked failed but runs on.
void writeCursorFiles(const std::vector<GfxFixtureImage>& images, const Bytes& frames) {
    ASSERT_TRUE(Bytes_WriteFile("engine/mouse.gfx", GfxFixture_Build(images)));
    ASSERT_TRUE(Bytes_WriteFile("engine/mouse.dat", frames));
}

// The pictures are all alike, since the tests that use them need only their number: it sets which
// image indices in mouse.dat are in range.
std::vector<GfxFixtureImage> images(int count) {
    std::vector<GfxFixtureImage> out;
    for (int i = 0; i < count; ++i) out.push_back(GfxFixture_SolidImage(4, 4, 0xFF00FF00u));
    return out;
}

// The field is a plain integer that a tick may change from SDL's timer thread, so it is read
// through atomic_ref. The row is not checked here: rows must be loaded and `row` must be below
// CursorFrameCount.
uint32_t currentIdle(uint32_t row) {
    return std::atomic_ref<uint32_t>(CursorFrames.load()[row].currentIdleImage).load();
}
uint32_t currentHeld(uint32_t row) {
    return std::atomic_ref<uint32_t>(CursorFrames.load()[row].currentHeldImage).load();
}

// Copies the two slot tables whole, so a test may replace any entry in them and leave the clean-up
// to TearDown. StartupHooks, the timer and window hooks and the screen globals are not covered; a
// test that changes those puts them back itself.
class CursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedAssets_ = GraphicsAssetSlots;
        savedDriver_ = GraphicsDriverSlots;
        // The shape, its size and the tick count the loads and ticks change.
        kept_.Keep(CurrentCursorShape, CursorWidth, CursorHeight, CursorTickCount);
        GraphicsAssetSlots.LoadTextureSource = loadWholeFile;
        // -1 is the hidden state, in which ticks do nothing; the tests store 0 to show the cursor.
        CursorShowCount.store(-1);
        CurrentCursorShape.store(0);
        CursorFrameCount.store(0);
        SdlInput_Reset();
    }
    void TearDown() override {
        GraphicsAssetSlots = savedAssets_;
        GraphicsDriverSlots = savedDriver_;
        // Hidden and with no rows, the cursor gives a tick nothing to work on while the images are
        // released. The kept globals are restored last, so that nothing done here overwrites them.
        CursorShowCount.store(-1);
        CursorFrameCount.store(0);
        Cursor_ReleaseImagesAtShutdown();
        kept_.Restore();
    }
    SavedState kept_;
    GraphicsAssetSlotTable savedAssets_{};
    GraphicsDriverSlotTable savedDriver_{};
};

TEST_F(CursorTest, RowsLoadAndAnimateEvery100Milliseconds) {
    std::vector<GfxFixtureImage> set = images(8);
    set[2] = GfxFixture_SolidImage(16, 8, 0xFFFFFFFFu);
    set[6] = GfxFixture_SolidImage(10, 20, 0xFFFFFFFFu);
    // A row is the hot spot's x and y, then the first and last idle image, then the first and last
    // held image. Row 1 thus has its hot spot at (-3, 4), idles through images 3 to 5 and shows 6
    // and 7 while held.
    writeCursorFiles(set, CursorFixture_BuildFrames({{1, 2, 0, 0, 0, 0}, {-3, 4, 3, 5, 6, 7}}));
    uint32_t error = 0;
    ASSERT_TRUE(GraphicsCursor_LoadAssets(&error));
    EXPECT_EQ(CursorFrameCount.load(), 2u);
    // Width and height are each the largest over all images, not the size of one image: 16 comes
    // from image 2 (16x8) and 20 from image 6 (10x20).
    EXPECT_EQ(CursorWidth, 16u);
    EXPECT_EQ(CursorHeight, 20u);
    EXPECT_NE(Cursor_ImageSet(), nullptr);
    EXPECT_EQ(CursorFrames.load()[1].hotSpotX, -3);

    // Hidden: neither counted nor animated.
    CurrentCursorShape.store(1);
    uint32_t ticksBefore = CursorTickCount.load();
    for (int i = 0; i < 5; ++i) Cursor_AnimateTick();
    EXPECT_EQ(CursorTickCount.load(), ticksBefore);
    EXPECT_EQ(currentIdle(1), 3u);

    // Shown: 20 ticks a second, a new image every second tick.
    CursorShowCount.store(0);
    std::vector<uint32_t> idle, held;
    for (int i = 0; i < 12; ++i) {
        Cursor_AnimateTick();
        idle.push_back(currentIdle(1));
        held.push_back(currentHeld(1));
    }
    EXPECT_EQ(CursorTickCount.load(), ticksBefore + 12);
    // If the first tick left image 3 in place, the steps after ticks 1, 2, 3 are 0, 1, 1. If it
    // already moved on to image 4, they are 1, 1, 2, which the added 1 gives.
    uint32_t first = idle[0] == 3 ? 0 : 1;  // the divider may stand at either tick
    std::vector<uint32_t> expectedIdle, expectedHeld;
    const uint32_t idleCycle[] = {3, 4, 5}, heldCycle[] = {6, 7};
    for (uint32_t i = 0; i < 12; ++i) {
        // Both cycles advance on the same step but wrap on their own lengths: step 2 is idle image
        // 5 with held image 6, step 3 is idle 3 with held 7. Twelve ticks make six steps, after
        // which both are back at their start together.
        uint32_t steps = (i + 1 + first) / 2;
        expectedIdle.push_back(idleCycle[steps % 3]);
        expectedHeld.push_back(heldCycle[steps % 2]);
    }
    EXPECT_EQ(idle, expectedIdle);
    EXPECT_EQ(held, expectedHeld);
    // Rows that are not current stay as they are.
    EXPECT_EQ(currentIdle(0), 0u);
}

TEST_F(CursorTest, BadRowsDisableTheCursorFrames) {
    // `images` is how many pictures go into mouse.gfx, `frames` the raw bytes of mouse.dat, and
    // `line` the log line the load must write.
    struct Case {
        const char* name;
        int images;
        std::vector<uint8_t> frames;
        const char* line;
    };
    // With 8 images the valid indices are 0 to 7, so the 8 in the first case is the smallest bad
    // one. It stands in the last field of the second row, which shows that later rows and the held
    // range are checked too.
    const Case cases[] = {
        {"an image index past the images", 8,
         CursorFixture_BuildFrames({{0, 0, 0, 1, 0, 1}, {0, 0, 2, 3, 4, 8}}),
         "GraphicsCursor_LoadAssets: engine\\mouse.dat frame 1 uses a subresource index past the 8 images of "
         "engine\\mouse.gfx; cursor frames disabled"},
        {"a huge image index", 8, CursorFixture_BuildFrames({{0, 0, 0xFFFFFFFFu, 1, 0, 1}}),
         "GraphicsCursor_LoadAssets: engine\\mouse.dat frame 0 uses a subresource index past the 8 images of "
         "engine\\mouse.gfx; cursor frames disabled"},
        {"no images at all", 0, CursorFixture_BuildFrames({{0, 0, 0, 0, 0, 0}}),
         "GraphicsCursor_LoadAssets: engine\\mouse.gfx holds no cursor image"},
        {"less than one row", 8, std::vector<uint8_t>(20, 0),
         "GraphicsCursor_LoadAssets: engine\\mouse.dat holds no cursor frame (20 bytes)"},
        {"an empty file", 8, {}, "GraphicsCursor_LoadAssets: engine\\mouse.dat holds no cursor frame (0 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeCursorFiles(images(c.images), c.frames);
        LogCapture log;
        // A count left from an earlier load must be cleared, so it starts at a value other than 0.
        CursorFrameCount.store(5);
        uint32_t error = 0;
        // Unusable contents are not a load failure: the call succeeds, logs the reason and leaves
        // no rows. Only a file that cannot be opened makes it return false, as the next test
        // shows.
        EXPECT_TRUE(GraphicsCursor_LoadAssets(&error));
        EXPECT_EQ(CursorFrameCount.load(), 0u);
        EXPECT_TRUE(log.Has(c.line));
        // The animation has no row to touch.
        CursorShowCount.store(0);
        // Images change on every second tick, so two ticks reach a change wherever the divider
        // stands.
        Cursor_AnimateTick();
        Cursor_AnimateTick();
        CursorShowCount.store(-1);
    }
    // A trailing part of a row is ignored.
    std::vector<uint8_t> frames = CursorFixture_BuildFrames({{0, 0, 0, 1, 0, 1}});
    // 31 extra bytes are still short of a whole row, so the count stays at 1.
    frames.resize(frames.size() + 31, 0xEE);
    writeCursorFiles(images(2), frames);
    uint32_t error = 0;
    EXPECT_TRUE(GraphicsCursor_LoadAssets(&error));
    EXPECT_EQ(CursorFrameCount.load(), 1u);
}

TEST_F(CursorTest, MissingFilesFailWithTheirError) {
    std::error_code ignored;
    writeCursorFiles(images(2), CursorFixture_BuildFrames({{0, 0, 0, 1, 0, 1}}));
    // First only the rows are missing, then both files, so each of the two loads is seen to fail.
    // The error_code overload keeps remove from throwing.
    std::filesystem::remove("engine/mouse.dat", ignored);
    uint32_t error = 0;
    EXPECT_FALSE(GraphicsCursor_LoadAssets(&error));
    EXPECT_EQ(error, static_cast<uint32_t>(kErrorFileOpen));

    std::filesystem::remove("engine/mouse.gfx", ignored);
    // Cleared so that the code checked below can only come from the second load.
    error = 0;
    EXPECT_FALSE(GraphicsCursor_LoadAssets(&error));
    EXPECT_EQ(error, static_cast<uint32_t>(kErrorFileOpen));
}

// A game directory whose engine files lie only in engine.pck: the rows come
// through the start-up's package loader as the images do.
TEST_F(CursorTest, TheRowsComeThroughThePackageLoader) {
    std::error_code ignored;
    // The helper writes both files; mouse.dat is removed again so that only the images are on
    // disk.
    writeCursorFiles(images(2), {});
    std::filesystem::remove("engine/mouse.dat", ignored);
    // The hook is a plain function pointer, so its lambda cannot capture; a static is reachable
    // without that. It outlives the test and is therefore cleared first.
    static std::vector<std::u16string> asked;
    asked.clear();
    auto saved = StartupHooks.Package_TryLoadEntry;
    StartupHooks.Package_TryLoadEntry = [](const char16_t* path, void** buffer, uint32_t* size, uint32_t* error) {
        asked.push_back(path);
        const Bytes rows = CursorFixture_BuildFrames({{0, 0, 0, 1, 0, 1}, {4, 4, 1, 1, 1, 1}});
        // The path is compared first, so no arena block is taken for a file this package does not
        // hold.
        if (std::u16string(path) != u"engine\\mouse.dat" ||
            ArenaHooks.Alloc(static_cast<uint32_t>(rows.size()), buffer) != 0) {
            *error = kErrorFileOpen;
            return false;
        }
        memcpy(*buffer, rows.data(), rows.size());
        *size = static_cast<uint32_t>(rows.size());
        return true;
    };
    uint32_t error = 0;
    EXPECT_TRUE(GraphicsCursor_LoadAssets(&error)) << "error " << error;
    // Put back before the checks, as the fixture does not save StartupHooks.
    StartupHooks.Package_TryLoadEntry = saved;
    // One request only: the image file is on disk and comes through loadWholeFile, so the package
    // is not asked for it.
    EXPECT_EQ(asked, std::vector<std::u16string>{u"engine\\mouse.dat"});
    EXPECT_EQ(CursorFrameCount.load(), 2u);
    std::filesystem::remove("engine/mouse.gfx", ignored);
}

std::vector<std::string> linkCalls;
uint32_t nextLinkResult = 1;
// Stands in for the link below the input layer's. It notes the guard and the save-under images as
// they are at the moment of the call, then sets the new screen size, which the link above needs
// when it places the pointer. The height comes before the width.
uint32_t fakeNextLink(uint32_t modeIndex, uint32_t, uint32_t height, uint32_t width, uint32_t* error) {
    linkCalls.push_back("next " + std::to_string(modeIndex) + " " + std::to_string(width) + "x" +
                        std::to_string(height) + " guard " + std::to_string(PresentGuard) + " images " +
                        (CursorSaveUnderImages[0] == nullptr ? "none" : "some"));
    ScreenWidth = width;
    ScreenHeight = height;
    ScreenSurface = {width, height, 4, 0};
    if (nextLinkResult == 0) *error = 27;
    return nextLinkResult;
}
RasterSurface* createImage(uint32_t bytesPerPixel, uint32_t height, uint32_t width, uint32_t* error) {
    linkCalls.push_back("image " + std::to_string(bytesPerPixel) + " " + std::to_string(width) + "x" +
                        std::to_string(height));
    void* block = nullptr;
    // Only the 16-byte record is allocated, and its last field stays 0: these images have a size
    // but no pixels.
    if (uint32_t result = ArenaHooks.Alloc(16, &block); result != 0) {
        *error = result;
        return nullptr;
    }
    auto* image = static_cast<RasterSurface*>(block);
    *image = {width, height, bytesPerPixel, 0};
    return image;
}
uint32_t remap(void*) {
    linkCalls.push_back("remap");
    return 0;
}

TEST_F(CursorTest, TheSetModeLinkRebuildsTheSaveUnderImages) {
    writeCursorFiles({GfxFixture_SolidImage(24, 32, 0xFF000000u)}, CursorFixture_BuildFrames({{0, 0, 0, 0, 0, 0}}));
    uint32_t error = 0;
    ASSERT_TRUE(GraphicsCursor_LoadAssets(&error));
    uint32_t savedWidth = ScreenWidth, savedHeight = ScreenHeight;
    RasterSurface savedSurface = ScreenSurface;
    // The slot must be filled before SdlInput_Start, which puts its own hook there and passes mode
    // changes on to the link it found.
    GraphicsDriverSlots.SetMode = fakeNextLink;
    GraphicsDriverSlots.CreateImage = createImage;
    GraphicsAssetSlots.RemapPalettes = remap;
    SDL_Init(SDL_INIT_VIDEO);
    ASSERT_TRUE(SdlInput_Start(&error));
    EXPECT_EQ(GraphicsDriverSlots.SetMode, SdlInput_SetModeHook);
    EXPECT_EQ(InputHook_ReadKey, KeyQueue_Pop);
    EXPECT_EQ(InputHook_MouseState, SdlInput_LatchMouseState);

    linkCalls.clear();
    PresentGuard = 0;
    // The first screen: the pointer starts in its centre.
    ScreenWidth = ScreenHeight = 0;
    MouseState.x = 5;
    ASSERT_EQ(GraphicsDriverSlots.SetMode(1, 32, 600, 800, &error), 1u);
    // The order matters: presents are blocked and the old images gone before the mode changes, the
    // two new ones are made at the cursor's size (24x32) afterwards, and the palettes are remapped
    // last.
    EXPECT_EQ(linkCalls, (std::vector<std::string>{"next 1 800x600 guard -1 images none", "image 4 24x32",
                                                   "image 4 24x32", "remap"}));
    EXPECT_EQ(PresentGuard, 0);
    ASSERT_NE(CursorSaveUnderImages[1], nullptr);
    EXPECT_EQ(MouseState.x, 400);
    EXPECT_EQ(MouseState.y, 300);
    EXPECT_EQ(MouseLatch.x, 400);
    EXPECT_EQ(MouseLatch.y, 300);
    // A later mode change (a new size, a renderer switch) keeps the pointer
    // where it stands on the picture, not in the new screen's centre.
    MouseState.x = 200;
    MouseState.y = 599;
    ASSERT_EQ(GraphicsDriverSlots.SetMode(1, 32, 480, 640, &error), 1u);
    // The position is scaled by new over old size: 200 * 640 / 800 = 160, and 599 * 480 / 600 =
    // 479.2, cut to 479.
    EXPECT_EQ(MouseState.x, 160);
    EXPECT_EQ(MouseState.y, 479);
    EXPECT_EQ(MouseLatch.x, 160);
    EXPECT_EQ(MouseLatch.y, 479);
    MouseState.x = 700;
    ASSERT_EQ(GraphicsDriverSlots.SetMode(1, 32, 480, 640, &error), 1u);
    // The size is unchanged, so 700 scales to itself and is then limited to the last column, 639.
    EXPECT_EQ(MouseState.x, 639) << "a position beyond the old screen stays on the new one";

    // A failing mode change leaves no save-under images and no frames.
    linkCalls.clear();
    nextLinkResult = 0;
    error = 0;
    EXPECT_EQ(GraphicsDriverSlots.SetMode(1, 32, 480, 640, &error), 0u);
    EXPECT_EQ(error, 27u);
    // Only the link below was called: after its failure no image is made and no palette remapped.
    // Its error code reaches the caller unchanged, and the guard stays at -1, so presents remain
    // blocked.
    EXPECT_EQ(linkCalls.size(), 1u);
    EXPECT_EQ(CursorSaveUnderImages[0], nullptr);
    EXPECT_EQ(PresentGuard, -1);
    nextLinkResult = 1;

    SdlInput_Shutdown();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ScreenWidth = savedWidth;
    ScreenHeight = savedHeight;
    ScreenSurface = savedSurface;
}

TEST_F(CursorTest, InputStartRunsTheCursorTimerUntilShutdown) {
    writeCursorFiles(images(3), CursorFixture_BuildFrames({{0, 0, 0, 2, 0, 0}}));
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS));
    const auto savedAdd = TimerHook_Add;
    const auto savedRemove = TimerHook_Remove;
    const auto savedPump = WindowHook_PumpEvents;
    SdlWindow_InstallHooks();
    // No mode is set in this test, so the input layer needs no link below its own.
    GraphicsDriverSlots.SetMode = nullptr;
    uint32_t error = 0;
    ASSERT_TRUE(SdlInput_Start(&error));
    uint32_t start = CursorTickCount.load();
    // Ticks are counted only while the cursor is shown, so it is shown before the wait.
    CursorShowCount.store(0);
    // Six ticks at 20 Hz take about 300 ms; the 3 s limit only ends the wait if the timer does not
    // run.
    auto end = std::chrono::steady_clock::now() + 3s;
    while (CursorTickCount.load() < start + 6 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(CursorTickCount.load(), start + 6);
    SdlInput_Shutdown();
    uint32_t stopped = CursorTickCount.load();
    // 120 ms covers two periods of 50 ms, so a timer still running would have moved the count.
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(CursorTickCount.load(), stopped);
    SdlTimer_RemoveAll();
    TimerHook_Add = savedAdd;
    TimerHook_Remove = savedRemove;
    WindowHook_PumpEvents = savedPump;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

}  // namespace
