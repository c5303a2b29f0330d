// End to end on SDL's offscreen driver: events pushed into SDL reach a test
// page through the window's pump and the UI frame; the 20 Hz timer drives
// the page ticks. And the tick counter under a concurrent timer thread (run
// under ThreadSanitizer by tools/tsan.sh).
#include <SDL3/SDL.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/startup.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render/pointer_queue.h"
#include "data/image_assets.h"
#include "data/text_resource.h"
#include "tests/fixtures/window_files.h"
#include "tests/ui/ui_support.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"

namespace {

int pageTicks;
std::vector<std::string> actions;
void countPageTick(UiNode*) { ++pageTicks; }
// The page moves the focus on with Tab when no node takes it.
void tabMovesFocus(uint32_t, uint32_t key, UiNode*) {
    if (key == kUiKeyTab) UiFocus_MoveNext();
}
void recordAction(UiNode* node) { actions.push_back(NodeName(node)); }

class FrameEndToEndTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The real pump, timers and input slots.
        ASSERT_NO_FATAL_FAILURE(StartOnLiveInput());
        pageTicks = 0;
        actions.clear();
        page_[0x10] = Ptr32_FromPointer(reinterpret_cast<const void*>(&recordAction));
        UiAction_InstallHandlerPage(0x31, page_);
    }
    void TearDown() override {
        UiAction_InstallHandlerPage(0x31, nullptr);
        UiTest::TearDown();
        SdlInput_Reset();
    }
    static void Push(SDL_Event event) { ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError(); }
    // A button event at (y, x) of the window.
    static void Button(bool down, int button, float y, float x) {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        event.button.button = static_cast<uint8_t>(button);
        event.button.down = down;
        event.button.x = x;
        event.button.y = y;
        Push(event);
    }
    static void Key(SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = SDL_EVENT_KEY_DOWN;
        event.key.scancode = scancode;
        event.key.down = true;
        Push(event);
        event.type = SDL_EVENT_KEY_UP;
        event.key.down = false;
        Push(event);
    }
    // Pumps and runs frames (a pump inside the frame's tick step reaches the
    // next frame).
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            SdlWindow_PumpEvents();
            UiFrame_Run();
        }
    }
    static inline uint32_t page_[256];
};

}  // namespace

TEST_F(FrameEndToEndTest, EventsFromSdlReachThePage) {
    static const UiPageHandlers handlers = UiPageHandlers_Make(nullptr, countPageTick, nullptr, tabMovesFocus, nullptr);
    UiTemplateNode button = TestNode("button", &LoggedClass, {100, 100, 200, 150}, {}, kUiTabStop);
    button.kindWords[2] = 0x3110;
    UiTemplateNode field = TestNode("field", &LoggedClass, {100, 200, 200, 250}, {}, kUiTabStop);
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {button, field})), &handlers);
    ASSERT_EQ(UiFocusNode, Ptr32_FromPointer(N("button")));

    // A click queues the button's action. Before the first display mode the
    // window maps to no game pixel: the mouse is read in relative mode here,
    // from the warped position.
    int32_t savedWindowMode = DisplayState.windowMode;
    DisplayState.windowMode = kWindowBorderlessFullscreen;
    SdlInput_WarpMouse(120, 150);
    Button(true, SDL_BUTTON_LEFT, 120, 150);
    Button(false, SDL_BUTTON_LEFT, 120, 150);
    Frames(2);
    EXPECT_EQ(actions, (std::vector<std::string>{"button"}));
    EXPECT_EQ(UiCaptureButton, 255);
    EXPECT_EQ(N("button")->state & kUiDoublePress, 0u);

    // A second click at once is a double click.
    Button(true, SDL_BUTTON_LEFT, 120, 150);
    Frames(1);
    EXPECT_NE(N("button")->state & kUiDoublePress, 0u);
    Button(false, SDL_BUTTON_LEFT, 120, 150);
    Frames(1);

    DisplayState.windowMode = savedWindowMode;

    // Tab moves the focus on.
    Key(SDL_SCANCODE_TAB);
    Frames(2);
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("field")));
    CheckChain();

    // The 20 Hz timer drives the page ticks.
    uint64_t start = SDL_GetTicks();
    while (pageTicks < 3 && SDL_GetTicks() - start < 3000) {
        Frames(1);
        SDL_Delay(5);
    }
    EXPECT_GE(pageTicks, 3);
}

TEST_F(FrameEndToEndTest, AWindowClosesOnADoubleClickOfItsControlBoxFromSdl) {
    GraphicsAssetSlotTable savedSlots = GraphicsAssetSlots;
    void* savedGraphics = UiWindowGraphics;
    GraphicsAssets_InstallDefaultSlots();
    // Nothing is drawn: the screen of these tests has no pixels.
    GraphicsAssetSlots.BlitTiled = [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                                      void*, RasterSurface*) {};
    Bytes file = WindowSetFile_Build();
    void* block = nullptr;
    ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(file.size()), &block), 0u);
    std::memcpy(block, file.data(), file.size());
    blocks_.push_back(block);
    UiWindowGraphics = block;

    UiTemplateNode window = TestNode("window", &UiWindowFrameClass, {100, 100, 300, 250});
    window.kindFlags = kUiWindowControlBox | kUiWindowMovable;
    window.kindWords = std::vector<uint32_t>(10, 0);
    window.kindWords[2] = kTextIdNone;
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {window})));

    int32_t savedWindowMode = DisplayState.windowMode;
    DisplayState.windowMode = kWindowBorderlessFullscreen;
    SdlInput_WarpMouse(102, 102);
    // One click shows the box pressed and keeps the window.
    Button(true, SDL_BUTTON_LEFT, 102, 102);
    Button(false, SDL_BUTTON_LEFT, 102, 102);
    Frames(2);
    EXPECT_EQ(Chain(), (std::vector<std::string>{"page"}));
    // The second click at once is a double click: its release closes the page.
    Button(true, SDL_BUTTON_LEFT, 102, 102);
    Button(false, SDL_BUTTON_LEFT, 102, 102);
    Frames(2);
    EXPECT_EQ(Chain(), std::vector<std::string>{});
    DisplayState.windowMode = savedWindowMode;
    UiWindowGraphics = savedGraphics;
    GraphicsAssetSlots = savedSlots;
}

TEST_F(UiTest, TheTickCounterTakesEveryTickOfATimerThread) {
    static const UiPageHandlers handlers = UiPageHandlers_Make(nullptr, countPageTick, nullptr, nullptr, nullptr);
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {})), &handlers);
    pageTicks = 0;
    constexpr int kTicks = 20000;
    std::atomic<bool> done{false};
    std::thread timer([&done] {
        for (int i = 0; i < kTicks; ++i) UiTimer_Tick();
        done = true;
    });
    while (!done) UiTimer_DispatchTicks();
    timer.join();
    UiTimer_DispatchTicks();
    EXPECT_EQ(pageTicks, kTicks);
}
