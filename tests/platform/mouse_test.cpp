// Mouse input: the ring's merge and drop rules with their loss report (on a
// clock of the test's own), the clamp and edge overshoot, buttons and wheel,
// focus loss and hiding with buttons held, held-button diagnostics, the latch.
#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/display.h"
#include "platform/window.h"
#include "tests/platform/platform_support.h"

namespace {

uint64_t testNow;
uint64_t testClock() { return testNow; }

std::vector<MouseRingEntry> ringEntries() {
    std::vector<MouseRingEntry> out;
    for (uint32_t i = PointerEventRing.read; i != PointerEventRing.write; i = (i + 1) % 256) {
        out.push_back(PointerEventRing.entries[i]);
    }
    return out;
}

void pushMotionTo(int32_t x, int32_t y, int32_t wheel = 0) {
    MouseState.x = x;
    MouseState.y = y;
    MouseState.wheel = wheel;
    MouseRing_Push(0);
}

SDL_Event buttonEvent(bool down, uint8_t button, float x = 10, float y = 20) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    event.button.button = button;
    event.button.down = down;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event wheelEvent(float y, SDL_MouseWheelDirection direction = SDL_MOUSEWHEEL_NORMAL) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_WHEEL;
    event.wheel.y = y;
    event.wheel.direction = direction;
    return event;
}

class MouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        SdlInput_Reset();
        savedWidth_ = ScreenWidth;
        savedHeight_ = ScreenHeight;
        ScreenWidth = 640;
        ScreenHeight = 480;
        InputHook_NowMs = testClock;
        testNow = 0;
    }
    void TearDown() override {
        SdlInput_Reset();
        ScreenWidth = savedWidth_;
        ScreenHeight = savedHeight_;
    }
    uint32_t savedWidth_ = 0, savedHeight_ = 0;
};

TEST_F(MouseTest, AFullRingMergesMotionsAndReportsAfterItsInterval) {
    ScreenWidth = 1000;
    LogCapture log;
    testNow = 500;
    for (int32_t i = 1; i <= 300; ++i) pushMotionTo(i, 5, i == 1 ? 3 : 0);
    std::vector<MouseRingEntry> entries = ringEntries();
    ASSERT_EQ(entries.size(), 255u);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].x, static_cast<int32_t>(46 + i));
    // The wheel step of the first motion travelled into the motion that absorbed it.
    EXPECT_EQ(entries[0].wheel, 3);
    EXPECT_EQ(MouseRingOverflow.mergedMotions, 45u);

    // Reports come at most every two seconds after the last one (the first at 0).
    const std::string line = "mouse ring full: merged 45 motions, dropped 0 motions and 0 button events";
    testNow = 1999;
    SdlInput_AfterPump();
    EXPECT_FALSE(log.Has(line));
    testNow = 2000;
    SdlInput_AfterPump();
    EXPECT_TRUE(log.Has(line));
    EXPECT_EQ(MouseRingOverflow.mergedMotions, 0u);

    pushMotionTo(999, 5);
    testNow = 3000;
    SdlInput_AfterPump();
    EXPECT_EQ(log.CountStartingWith("mouse ring full"), 1u);
    testNow = 4001;
    SdlInput_AfterPump();
    EXPECT_TRUE(log.Has("mouse ring full: merged 1 motions, dropped 0 motions and 0 button events"));
    testNow = 9000;
    SdlInput_AfterPump();
    EXPECT_EQ(log.CountStartingWith("mouse ring full"), 2u);
}

TEST_F(MouseTest, WithoutMergeableMotionsTheOldestMotionAndThenARepeatedButtonEventGo) {
    // Motions and button events alternate: no two motions are neighbours.
    for (int32_t i = 0; i < 255; ++i) {
        if (i % 2 == 0) {
            pushMotionTo(i, 1);
        } else {
            MouseState.x = i;
            MouseRing_Push(i % 4 == 1 ? 1 : 5);
        }
    }
    pushMotionTo(300, 1);
    EXPECT_EQ(MouseRingOverflow.droppedMotions, 1u);
    std::vector<MouseRingEntry> entries = ringEntries();
    ASSERT_EQ(entries.size(), 255u);
    EXPECT_EQ(entries.front().x, 1);
    EXPECT_EQ(entries.back().x, 300);

    // Only button events: the oldest one whose code comes again later goes.
    SdlInput_Reset();
    const int32_t codes[] = {3, 7, 1, 5};
    for (int32_t i = 0; i < 255; ++i) {
        MouseState.x = i;
        MouseRing_Push(i == 0 ? 2 : codes[i % 4]);  // code 2 occurs only first
    }
    MouseState.x = 999;
    MouseRing_Push(6);
    EXPECT_EQ(MouseRingOverflow.droppedButtons, 1u);
    entries = ringEntries();
    ASSERT_EQ(entries.size(), 255u);
    EXPECT_EQ(entries[0].code, 2);
    EXPECT_EQ(entries[0].x, 0);
    EXPECT_EQ(entries[1].x, 2);  // x 1 (code 7, repeated later) was removed
    EXPECT_EQ(entries.back().code, 6);

    LogCapture log;
    testNow = 5000;
    SdlInput_AfterPump();
    EXPECT_TRUE(log.Has("mouse ring full: merged 0 motions, dropped 0 motions and 1 button events"));
}

TEST_F(MouseTest, PositionsAreClampedWithTheirEdgeOvershoot) {
    struct Case {
        int32_t x, y;
        int32_t clampedX, clampedY;
        int32_t left, top, right, bottom;
    };
    const Case cases[] = {
        {320, 240, 320, 240, 0, 0, 0, 0},   {-5, 100, 0, 100, 6, 0, 0, 0},     {0, 100, 0, 100, 1, 0, 0, 0},
        {1, 1, 1, 1, 0, 0, 0, 0},           {639, 100, 639, 100, 0, 0, 1, 0},  {638, 100, 638, 100, 0, 0, 0, 0},
        {700, 100, 639, 100, 0, 0, 62, 0},  {100, 479, 100, 479, 0, 0, 0, 1},  {100, -30, 100, 0, 0, 31, 0, 0},
        {100, 500, 100, 479, 0, 0, 0, 22},  {-1, -1, 0, 0, 2, 2, 0, 0},        {5000, 5000, 639, 479, 0, 0, 4362, 4522},
        // Overshoots beyond the 32-bit range are kept at its limit.
        {INT32_MAX, INT32_MIN, 639, 0, 0, INT32_MAX, INT32_MAX - 638, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        pushMotionTo(c.x, c.y);
        EXPECT_EQ(MouseState.x, c.clampedX);
        EXPECT_EQ(MouseState.y, c.clampedY);
        const int32_t overshoot[4] = {c.left, c.top, c.right, c.bottom};
        for (int e = 0; e < 4; ++e) EXPECT_EQ(MouseState.overshoot[e], overshoot[e]) << e;
        const MouseRingEntry& entry = PointerEventRing.entries[(PointerEventRing.write + 255) % 256];
        EXPECT_EQ(entry.x, c.clampedX);
        EXPECT_EQ(entry.y, c.clampedY);
    }
}

TEST_F(MouseTest, ButtonsAndWheelBecomeRingEvents) {
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::vector<int32_t> codes;
        uint32_t buttons;
        std::vector<int32_t> wheels;
    };
    const Case cases[] = {
        {"left", {buttonEvent(true, 1), buttonEvent(false, 1)}, {1, 5}, 0, {0, 0}},
        {"middle", {buttonEvent(true, 2)}, {2}, kMouseMiddle, {0}},
        {"first extra button is middle too", {buttonEvent(true, 4), buttonEvent(false, 4)}, {2, 6}, 0, {0, 0}},
        {"right", {buttonEvent(true, 3)}, {3}, kMouseRight, {0}},
        {"other buttons are ignored", {buttonEvent(true, 5), buttonEvent(false, 5)}, {}, 0, {}},
        {"left and right", {buttonEvent(true, 1), buttonEvent(true, 3), buttonEvent(false, 1)}, {1, 3, 5}, kMouseRight,
         {0, 0, 0}},
        {"wheel steps", {wheelEvent(1), wheelEvent(-2)}, {0, 0}, 0, {1, -2}},
        {"flipped wheel", {wheelEvent(1, SDL_MOUSEWHEEL_FLIPPED)}, {0}, 0, {-1}},
        {"half steps add up", {wheelEvent(0.5f), wheelEvent(0.5f)}, {0}, 0, {1}},
        {"a turn of direction drops the carried part", {wheelEvent(0.75f), wheelEvent(-0.5f), wheelEvent(-0.5f)},
         {0}, 0, {-1}},
        {"zero step ignored", {wheelEvent(0)}, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdlInput_Reset();
        for (const SDL_Event& event : c.events) SdlInput_MouseEvent(event);
        std::vector<MouseRingEntry> entries = ringEntries();
        ASSERT_EQ(entries.size(), c.codes.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].code, c.codes[i]) << i;
            EXPECT_EQ(entries[i].wheel, c.wheels[i]) << i;
        }
        EXPECT_EQ(MouseState.buttons, c.buttons);
    }
    // Button events take the event's position (without a window: unscaled).
    ASSERT_EQ(SdlWindow_Get(), nullptr) << "an earlier test left the main window open";
    SdlInput_Reset();
    SdlInput_MouseEvent(buttonEvent(true, 1, 12.7f, 33.2f));
    EXPECT_EQ(ringEntries().at(0).x, 12);
    EXPECT_EQ(ringEntries().at(0).y, 33);
    EXPECT_EQ(ringEntries().at(0).buttons, kMouseLeft);
}

TEST_F(MouseTest, LosingFocusOrHidingReleasesHeldButtons) {
    LogCapture log;
    SdlInput_MouseEvent(buttonEvent(true, 3));
    MouseState.wheel = 4;
    SdlInput_FocusLost();
    std::vector<MouseRingEntry> entries = ringEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].code, 7);
    EXPECT_EQ(entries[1].buttons, 0u);
    EXPECT_EQ(entries[1].wheel, 0);
    EXPECT_EQ(MouseState.buttons, 0u);
    EXPECT_EQ(log.CountStartingWith("mouse focus lost: game 4 cursor 0 capture 255 "), 1u);

    // A pointer left on the window's top edge scrolls the view until the
    // window loses the focus or is hidden.
    for (auto lose : {SdlInput_FocusLost, SdlInput_WindowHidden}) {
        SdlInput_Reset();
        ScreenWidth = 640;
        ScreenHeight = 480;
        MouseState.y = -3;
        MouseRing_Push(0);
        EXPECT_EQ(MouseState.overshoot[1], 4);
        SdlInput_MouseEvent(buttonEvent(true, 1, 5, 0));
        lose();
        for (int32_t o : MouseState.overshoot) EXPECT_EQ(o, 0);
    }

    SdlInput_Reset();
    SdlInput_MouseEvent(buttonEvent(true, 3));
    SdlInput_MouseEvent(buttonEvent(true, 1));
    SdlInput_WindowHidden();
    entries = ringEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[2].code, 5);
    EXPECT_EQ(entries[3].code, 7);
    EXPECT_TRUE(log.Has("window minimized or hidden"));

    // Hiding without a held button logs nothing.
    size_t before = log.Lines().size();
    SdlInput_WindowHidden();
    EXPECT_EQ(log.Lines().size(), before);
}

TEST_F(MouseTest, FocusChangesAreLoggedWhileFewThenEvery256th) {
    LogCapture log;
    for (int i = 0; i < 600; ++i) (i % 2 == 0 ? SdlInput_FocusLost : SdlInput_FocusGained)();
    // Changes 1..200, 256 and 512.
    EXPECT_EQ(log.CountStartingWith("mouse focus"), 202u);
    MouseState.buttons = kMouseLeft;
    SdlInput_FocusGained();  // change 601, logged because a button is held
    EXPECT_EQ(log.CountStartingWith("mouse focus gained: game 1 "), 1u);
}

TEST_F(MouseTest, ButtonsHeldLongAreReportedOnceAndOnRelease) {
    LogCapture log;
    testNow = 1000;
    SdlInput_MouseEvent(buttonEvent(true, 2));
    SdlInput_AfterPump();
    testNow = 31000;
    SdlInput_AfterPump();
    EXPECT_EQ(log.CountStartingWith("middle held"), 0u);
    testNow = 31001;
    SdlInput_AfterPump();
    testNow = 35000;
    SdlInput_AfterPump();
    EXPECT_EQ(log.CountStartingWith("middle held over 30 s"), 1u);
    SdlInput_MouseEvent(buttonEvent(false, 2));
    testNow = 40500;
    SdlInput_AfterPump();
    EXPECT_TRUE(log.Has("middle released after 39 s"));

    // A short press is not reported.
    SdlInput_MouseEvent(buttonEvent(true, 1));
    SdlInput_AfterPump();
    SdlInput_MouseEvent(buttonEvent(false, 1));
    testNow = 90000;
    SdlInput_AfterPump();
    EXPECT_EQ(log.CountStartingWith("left"), 0u);
}

TEST_F(MouseTest, RelativeMotionIsScaledAndKeepsItsRemainder) {
    struct Case {
        int32_t scale;
        std::vector<float> moves;  // x and y move alike
        std::vector<int32_t> positions;
        uint32_t screen = 640;     // 0: before the first display mode, no right or bottom edge
        uint32_t repeats = 1;      // each move sent this often; the position after the last
    };
    const Case cases[] = {
        {1, {3, -2, 0.5f, 0.5f}, {103, 101, 101, 102}},
        {2, {3, 1, -1, -1, -0.5f}, {101, 102, 102, 101, 101}},
        {3, {1, 1, 1, -4}, {100, 100, 101, 100}},
        {0, {2}, {102}},   // a scale that is not positive counts as 1
        {-2, {2}, {102}},
        // Before the first display mode: 2,200 moves of 10^6 pixels pass 2^31.
        {1, {1e6f, -1e6f}, {INT32_MAX, 0}, 0, 2200},
    };
    DisplayState.windowMode = kWindowBorderlessFullscreen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        SdlInput_Reset();
        ScreenWidth = ScreenHeight = c.screen;
        DisplayState.uiScale = c.scale;
        MouseState.x = 100;
        MouseState.y = 100;
        for (size_t i = 0; i < c.moves.size(); ++i) {
            SDL_Event event{};
            event.type = SDL_EVENT_MOUSE_MOTION;
            event.motion.xrel = c.moves[i];
            event.motion.yrel = c.moves[i];
            event.motion.x = 5;  // the window position is not used in relative mode
            for (uint32_t r = 0; r < c.repeats; ++r) SdlInput_MouseEvent(event);
            EXPECT_EQ(MouseState.x, c.positions[i]) << i;
            EXPECT_EQ(MouseState.y, c.positions[i]) << i;
        }
        if (c.repeats == 1) {
            EXPECT_EQ(ringEntries().size(), c.moves.size());
        }
    }
    // A warp (the camera drag puts the pointer back at its press point)
    // places the pointer exactly: the half pixel carried before it is gone,
    // so that the same motions after it reach the same points.
    SdlInput_Reset();
    ScreenWidth = ScreenHeight = 640;
    DisplayState.uiScale = 2;
    for (bool warped : {false, true}) {
        SCOPED_TRACE(warped);
        MouseState.x = MouseState.y = 100;
        SDL_Event event{};
        event.type = SDL_EVENT_MOUSE_MOTION;
        event.motion.xrel = event.motion.yrel = 1;
        SdlInput_MouseEvent(event);
        EXPECT_EQ(MouseState.x, 100) << "half a pixel carried";
        if (warped) SdlInput_WarpMouse(200, 200);
        SdlInput_MouseEvent(event);
        EXPECT_EQ(MouseState.x, warped ? 200 : 101);
        SdlInput_Reset();
    }
    DisplayState.uiScale = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    // Button events keep the position in relative mode.
    SdlInput_Reset();
    MouseState.x = 50;
    SdlInput_MouseEvent(buttonEvent(true, 1, 300, 300));
    EXPECT_EQ(ringEntries().at(0).x, 50);
    DisplayState.windowMode = kWindowWindowed;
    DisplayState.uiScale = 1;
}

TEST_F(MouseTest, TheLatchTakesThePositionAndButtonsAndDropsUnreadEvents) {
    pushMotionTo(100, 200, 2);
    pushMotionTo(110, 210);
    MouseState.wheel = 3;
    // The buttons come from the live state, not from the last event taken.
    MouseLatch.buttons = 1;
    MouseState.buttons = 4;
    MouseLatchRecord* latch = SdlInput_LatchMouseState();
    EXPECT_EQ(latch, &MouseLatch);
    EXPECT_EQ(latch->buttons, 4u);
    EXPECT_EQ(latch->x, 110);
    EXPECT_EQ(latch->y, 210);
    EXPECT_EQ(latch->wheel, 3);
    EXPECT_TRUE(ringEntries().empty());

    SdlInput_WarpMouse(50, 60);
    EXPECT_EQ(MouseState.x, 60);
    EXPECT_EQ(MouseState.y, 50);
    EXPECT_EQ(MouseLatch.x, 60);
    EXPECT_EQ(MouseLatch.y, 50);
    EXPECT_EQ(MouseLatch.wheel, 0);
}

}  // namespace
