// The window and the pump on SDL's offscreen (or dummy) video driver: start-up
// with its log lines, the Vulkan retry, the dispatch of every event type, and
// the quit path, which ends the program through the fatal path without a
// message and leaves the events behind the quit event unhandled.
#include <SDL3/SDL.h>

#include <cstdio>

#include "core/startup.h"
#include "platform/display.h"
#include "platform/gpu_slots.h"
#include "platform/input.h"
#include "platform/present.h"
#include "platform/window.h"
#include "tests/platform/platform_support.h"

namespace {

// Counts calls made through the NoteWindowChanged slot. The slot is called without arguments, so
// the count has to live outside the fixture, and SetUp sets it back to 0 for each test.
int windowChanges;
void countWindowChange() { ++windowChanges; }

// Only for window event types, since it fills the window member of the SDL_Event union. The ID is
// that of the running window, or 0 when none exists.
SDL_Event windowEvent(SDL_EventType type) {
    SDL_Event event{};
    event.type = type;
    event.window.windowID = SdlWindow_Get() != nullptr ? SDL_GetWindowID(SdlWindow_Get()) : 0;
    return event;
}

SDL_Event keyEvent(SDL_Scancode scancode, SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.scancode = scancode;
    event.key.key = key;
    event.key.down = true;
    return event;
}

// SDL copies the event into its queue, so the by-value parameter may go away on return. A failed
// ASSERT leaves only this helper; the calling test carries on.
void pushEvent(SDL_Event event) { ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError(); }

// At the end of the orderly shutdown: what reached the key ring, and no message.
void reportKeysAtQuit() {
    // Empties the ring and prints each code to stderr, the stream whose text EXPECT_EXIT matches.
    // The closing " end" makes a surplus key visible: it would stand between the expected code and
    // that word.
    uint32_t code = 0, modifiers = 0;
    fprintf(stderr, "shutdown with keys:");
    while (KeyQueue_Pop(&code, &modifiers)) fprintf(stderr, " %X", code);
    fprintf(stderr, " end\n");
    fflush(stderr);
}

// All tests of the suite share one window, while input state, hooks and the event queue are set
// anew around each test. Tests that stop SDL, change the window or end the program do so in a
// death-test child, which leaves the shared window as it was.
class PumpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // In this style the child runs the test program again up to the death test instead of
        // continuing from a bare fork, which would carry over only the calling thread. So each
        // child passes through this function and starts a hidden window of its own.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (SdlWindow_Get() == nullptr) {
            LogCapture log;
            ASSERT_TRUE(SdlWindow_Start(kMainWindowTitle));
            startLines_ = log.Lines();
            startedHere_ = true;
        }
    }
    // SDL stays started with the driver it chose: later tests that pick a
    // driver of their own, or expect no window, need it stopped again.
    static void TearDownTestSuite() {
        if (startedHere_) SdlWindow_Quit();
        startedHere_ = false;
    }
    void SetUp() override {
        SdlInput_Reset();
        savedKeyFor_ = KeyboardLayoutHook_KeyFor;
        // Answers every layout query with "unknown", so the key codes the tests expect come from
        // the event's own key and not from the keyboard layout of the machine.
        KeyboardLayoutHook_KeyFor = [](SDL_Scancode, SDL_Keymod) { return SDLK_UNKNOWN; };
        // Pumping comes first: it moves what the video driver still holds into the queue, where
        // the flush can drop it. With the flush alone, such events would turn up in the middle of
        // a test and disturb the counts.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        windowChanges = 0;
        GpuRendererSlots.NoteWindowChanged = countWindowChange;
        // Called for its side effect; the result is dropped. A device event left by an earlier
        // test would otherwise add to the exact values checked in EventsReachTheirHandlers.
        Display_TakeRenderDeviceEvents();
    }
    void TearDown() override {
        GpuRendererSlots.NoteWindowChanged = nullptr;
        KeyboardLayoutHook_KeyFor = savedKeyFor_;
        SdlInput_Reset();
    }
    static inline std::vector<std::string> startLines_;
    static inline bool startedHere_ = false;
    // Holds the hook found by SetUp, so TearDown can put back whatever was installed and not just
    // a null pointer.
    decltype(KeyboardLayoutHook_KeyFor) savedKeyFor_ = nullptr;
};

TEST_F(PumpTest, StartCreatesAHiddenWindowAndLogsTheVersions) {
    SDL_Window* window = SdlWindow_Get();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN, 0u);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_STREQ(SDL_GetWindowTitle(window), kMainWindowTitle);
    // SDL 3 delivers text input events only after text input was started for the window, so
    // start-up has to switch it on.
    EXPECT_TRUE(SDL_TextInputActive(window));
    std::string version = "SDL " + std::to_string(SDL_MAJOR_VERSION) + "." + std::to_string(SDL_MINOR_VERSION) +
                          "." + std::to_string(SDL_MICRO_VERSION);
    std::vector<std::string> expected;
    // This line is present only when the window came up without Vulkan, and it then precedes the
    // other three. The expected count is therefore 4 or 3, depending on the machine.
    if (SdlWindow_HasVulkan() == 0) expected.push_back("no Vulkan window");
    expected.push_back("Zovu Qorvane 1.0.8");
    expected.push_back(version);
    expected.push_back("window icon: ");
    ASSERT_EQ(startLines_.size(), expected.size());
    // rfind with position 0 tests for a prefix. The rest of a line may vary, such as the outcome
    // behind "window icon: ".
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(startLines_[i].rfind(expected[i], 0), 0u) << startLines_[i];
    EXPECT_EQ(SdlWindow_HasVulkan() != 0, (SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN) != 0);
}

// Runs in a child because showing the window cannot be left to affect the shared one, which
// another test expects to be hidden. The three printed values prove the order: hidden before, mode
// set, shown after.
TEST_F(PumpTest, TheFirstDisplayModeShowsTheHiddenWindow) {
    EXPECT_EXIT(
        {
            SDL_Window* window = SdlWindow_Get();
            bool hiddenBefore = (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) != 0;
            uint32_t error = 0;
            uint32_t done = Display_SetMode(0, 32, 480, 640, &error);
            bool hiddenAfter = (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) != 0;
            fprintf(stderr, "hidden %d mode %u hidden %d\n", hiddenBefore, done, hiddenAfter);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "hidden 1 mode 1 hidden 0");
}

// The child first stops the window its suite set-up started, then points SDL at a Vulkan library
// that does not exist. The override priority beats an environment variable. "vulkan 0" together
// with "window 1" shows that a window was made all the same, and "named 1" that the log says why.
TEST_F(PumpTest, WithoutVulkanTheWindowIsStillCreated) {
    EXPECT_EXIT(
        {
            SdlWindow_Quit();
            SDL_SetHintWithPriority(SDL_HINT_VULKAN_LIBRARY, "/nonexistent/libvulkan.so.1", SDL_HINT_OVERRIDE);
            LogCapture log;
            bool started = SdlWindow_Start(kMainWindowTitle);
            bool named = false;
            for (const std::string& line : log.Lines()) named |= line.rfind("no Vulkan window (", 0) == 0;
            fprintf(stderr, "started %d vulkan %d named %d window %d\n", started, SdlWindow_HasVulkan(), named,
                    SdlWindow_Get() != nullptr);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "started 1 vulkan 0 named 1 window 1");
}

// An unknown driver name makes SDL's own start fail. The failure must be the first line logged,
// and SdlWindow_Start must return false rather than end the program.
TEST_F(PumpTest, AFailedSdlStartIsLoggedAndReportsFalse) {
    EXPECT_EXIT(
        {
            SdlWindow_Quit();
            SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "no-such-driver", SDL_HINT_OVERRIDE);
            LogCapture log;
            bool started = SdlWindow_Start(kMainWindowTitle);
            bool logged = !log.Lines().empty() && log.Lines()[0].rfind("SDL_Init failed: ", 0) == 0;
            fprintf(stderr, "started %d logged %d\n", started, logged);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "started 0 logged 1");
}

TEST_F(PumpTest, EventsReachTheirHandlers) {
    // Window changes for the GPU renderer; hiding, minimizing and focus loss
    // release held buttons; render-device events for the display; the rest
    // is ignored.
    const SDL_EventType changes[] = {SDL_EVENT_WINDOW_SHOWN, SDL_EVENT_WINDOW_RESIZED,
                                     SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, SDL_EVENT_WINDOW_MAXIMIZED,
                                     SDL_EVENT_WINDOW_RESTORED};
    // Seven events go through one pump: these five count as changes, the exposed and moved events
    // after them do not, hence exactly 5.
    for (SDL_EventType type : changes) pushEvent(windowEvent(type));
    pushEvent(windowEvent(SDL_EVENT_WINDOW_EXPOSED));
    pushEvent(windowEvent(SDL_EVENT_WINDOW_MOVED));
    SdlWindow_PumpEvents();
    EXPECT_EQ(windowChanges, 5);

    const SDL_EventType releases[] = {SDL_EVENT_WINDOW_HIDDEN, SDL_EVENT_WINDOW_MINIMIZED,
                                      SDL_EVENT_WINDOW_FOCUS_LOST};
    // One pump per type, with the left button set again each time; in a common pump the first
    // event would clear it and hide a missing handler for the others.
    for (SDL_EventType type : releases) {
        SCOPED_TRACE(type);
        SdlInput_Reset();
        MouseState.buttons = kMouseLeft;
        pushEvent(windowEvent(type));
        SdlWindow_PumpEvents();
        EXPECT_EQ(MouseState.buttons, 0u);
    }

    SDL_Event reset{};
    reset.type = SDL_EVENT_RENDER_DEVICE_RESET;
    pushEvent(reset);
    SdlWindow_PumpEvents();
    // Reading also clears: the reset gives 1, and the loss pumped afterwards gives 2 with nothing
    // left over from the reset.
    EXPECT_EQ(Display_TakeRenderDeviceEvents(), 1u);
    SDL_Event lost{};
    lost.type = SDL_EVENT_RENDER_DEVICE_LOST;
    pushEvent(lost);
    SdlWindow_PumpEvents();
    EXPECT_EQ(Display_TakeRenderDeviceEvents(), 2u);

    // Keys, text and mouse.
    SdlInput_Reset();
    // The key and the text both land in the key ring in the order pushed: first 0x30062, whose low
    // byte is the 0x62 of 'b', then the plain character. The mouse button, 3 being SDL's number
    // for the right one, goes to MouseState instead.
    pushEvent(keyEvent(SDL_SCANCODE_B, 'b'));
    SDL_Event text{};
    text.type = SDL_EVENT_TEXT_INPUT;
    text.text.text = SDL_strdup("b");  // SDL frees the text of a queued event
    pushEvent(text);
    SDL_Event button{};
    button.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    button.button.button = 3;
    button.button.down = true;
    pushEvent(button);
    SdlWindow_PumpEvents();
    uint32_t code = 0, modifiers = 0;
    ASSERT_TRUE(KeyQueue_Pop(&code, &modifiers));
    EXPECT_EQ(code, 0x30062u);
    ASSERT_TRUE(KeyQueue_Pop(&code, &modifiers));
    EXPECT_EQ(code, static_cast<uint32_t>('b'));
    EXPECT_EQ(MouseState.buttons, kMouseRight);
    EXPECT_EQ(SdlWindow_QuitRequested(), 0u);
}

// The child queues A, the quit event and C. The pump handles A, meets the quit and never returns,
// so the shutdown hook finds only 30061 in the ring. Should the pump return, exit code 4 and the
// missing shutdown line both fail the test. The replaced hook needs no restoring, as it lives only
// in the child.
TEST_F(PumpTest, QuitEndsTheProgramAndLeavesLaterEventsUnhandled) {
    const SDL_EventType quits[] = {SDL_EVENT_QUIT, SDL_EVENT_WINDOW_CLOSE_REQUESTED};
    for (SDL_EventType type : quits) {
        SCOPED_TRACE(type);
        EXPECT_EXIT(
            {
                StartupHooks.SdlWindow_Quit = reportKeysAtQuit;
                pushEvent(keyEvent(SDL_SCANCODE_A, 'a'));
                pushEvent(windowEvent(type));
                pushEvent(keyEvent(SDL_SCANCODE_C, 'c'));
                SdlWindow_PumpEvents();
                fprintf(stderr, "the pump returned\n");
                _exit(4);
            },
            ::testing::ExitedWithCode(0), "shutdown with keys: 30061 end");
    }
}

}  // namespace
