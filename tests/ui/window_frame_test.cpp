// Window frames and tooltips driven through the UI frame: pointer events and
// keys come from the queues UiFrame_Run reads, ticks from the tick counter.
#include <cstring>

#include "data/image_assets.h"
#include "data/text_resource.h"
#include "tests/fixtures/window_files.h"
#include "tests/ui/ui_support.h"
#include "ui/page.h"
#include "ui/tooltip.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"

namespace {

constexpr uint32_t kAllFrameFlags = kUiWindowBackground | kUiWindowBorder | kUiWindowTitleBar | kUiWindowControlBox |
                                    kUiWindowMaximiseButton | kUiWindowMovable | kUiWindowResizable;

std::vector<uint32_t> cursorShapes;

class WindowFrameTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        savedSlots_ = GraphicsAssetSlots;
        savedGraphics_ = UiWindowGraphics;
        savedCursor_ = CursorHook_SelectShape;
        GraphicsAssets_InstallDefaultSlots();
        // Nothing is drawn: the screen of these tests has no pixels.
        GraphicsAssetSlots.BlitTiled = [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                          uint32_t, void*, RasterSurface*) {};
        Bytes file = WindowSetFile_Build();
        void* block = nullptr;
        ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(file.size()), &block), 0u);
        std::memcpy(block, file.data(), file.size());
        blocks_.push_back(block);
        UiWindowGraphics = block;
        cursorShapes.clear();
        CursorHook_SelectShape = [](uint32_t row) {
            cursorShapes.push_back(row);
            return true;
        };
    }
    void TearDown() override {
        CursorHook_SelectShape = savedCursor_;
        UiWindowGraphics = savedGraphics_;
        GraphicsAssetSlots = savedSlots_;
        UiTest::TearDown();
    }
    // A page holding one window at (100, 100) .. (300, 250).
    UiNode* OpenWindow(uint32_t flags = kAllFrameFlags) {
        UiTemplateNode window = TestNode("window", &UiWindowFrameClass, {100, 100, 300, 250});
        window.kindFlags = flags;
        window.kindWords = std::vector<uint32_t>(10, 0);
        window.kindWords[2] = kTextIdNone;
        Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {window})));
        return N("window");
    }
    static void Press(int32_t x, int32_t y, bool doublePress = false) {
        FakePointerEvents().push_back({1, doublePress ? 0x80000001u : 1u, x, y, 0});
    }
    static void Move(int32_t x, int32_t y) { FakePointerEvents().push_back({0, 1, x, y, 0}); }
    static void Release(int32_t x, int32_t y) { FakePointerEvents().push_back({4, 0, x, y, 0}); }
    static std::vector<int32_t> Rect(const UiNode* node) { return {node->left, node->top, node->right, node->bottom}; }
    static void Frame() { UiFrame_Run(); }

    GraphicsAssetSlotTable savedSlots_{};
    void* savedGraphics_ = nullptr;
    decltype(CursorHook_SelectShape) savedCursor_{};
};

TEST_F(WindowFrameTest, TheControlBoxClosesOnlyOnADoublePressReleasedOnIt) {
    UiNode* window = OpenWindow();
    // A single press shows the box pressed; the release keeps the window.
    Press(102, 102);
    Frame();
    EXPECT_NE(window->kindFlags & kUiWindowControlBoxShownPressed, 0u);
    Release(102, 102);
    Frame();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"page"}));
    EXPECT_EQ(window->kindFlags, kAllFrameFlags);

    // A double press released off the box does nothing.
    Press(102, 102, true);
    Move(150, 150);
    Frame();
    EXPECT_EQ(window->kindFlags & kUiWindowControlBoxShownPressed, 0u);
    Release(150, 150);
    Frame();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"page"}));

    // A double press released on it closes the page.
    Press(102, 102, true);
    Release(102, 102);
    Frame();
    EXPECT_EQ(Chain(), std::vector<std::string>{});
}

TEST_F(WindowFrameTest, MovingKeepsTheGrabbedPointButNotFromRow19) {
    UiNode* window = OpenWindow();
    Press(150, 110);
    Move(170, 135);
    Frame();
    EXPECT_EQ(Rect(window), (std::vector<int32_t>{120, 125, 320, 275}));
    EXPECT_EQ(cursorShapes, (std::vector<uint32_t>{1}));
    Move(100, 40);
    Release(100, 40);
    Frame();
    EXPECT_EQ(Rect(window), (std::vector<int32_t>{50, 30, 250, 180}));
    EXPECT_EQ(cursorShapes, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(window->kindFlags, kAllFrameFlags);

    // Row 19 of the window is below the grab band.
    Press(150, 30 + 19);
    Move(200, 100);
    Release(200, 100);
    Frame();
    EXPECT_EQ(Rect(window), (std::vector<int32_t>{50, 30, 250, 180}));
}

TEST_F(WindowFrameTest, ResizingByEdgesAndCornersLeavesAtLeast64Pixels) {
    struct Case {
        const char* what;
        int32_t pressX, pressY, toX, toY;
        std::vector<int32_t> rect;
    };
    const Case cases[] = {
        {"right edge", 299, 180, 350, 10, {100, 100, 350, 250}},
        {"bottom edge", 200, 249, 10, 260, {100, 100, 300, 260}},
        {"top-left past the opposite corner", 100, 115, 600, 400, {236, 186, 300, 250}},
        {"bottom-right past the opposite corner", 298, 248, 5, 5, {100, 100, 164, 164}},
        {"left edge past the right", 100, 180, 500, 180, {236, 100, 300, 250}},
        {"not resizable: the top edge moves", 120, 101, 130, 106, {100, 100, 300, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool resizable = std::string(c.what).find("not resizable") == std::string::npos;
        UiNode* window = OpenWindow(resizable ? kAllFrameFlags : kAllFrameFlags & ~kUiWindowResizable);
        Press(c.pressX, c.pressY);
        Move(c.toX, c.toY);
        Release(c.toX, c.toY);
        Frame();
        if (resizable) {
            EXPECT_EQ(Rect(window), c.rect);
        } else {
            EXPECT_EQ(Rect(window), (std::vector<int32_t>{110, 105, 310, 255}));
        }
        EXPECT_EQ(window->kindFlags & ~kUiWindowKeptFlags, 0u);
        UiPage_CloseAll();
    }
}

TEST_F(WindowFrameTest, MaximiseAndRestoreByButtonAndAltKeys) {
    UiNode* window = OpenWindow();
    const int32_t maxX = 300 - WindowTile_Width(4) + 1;
    Press(maxX, 101);
    Release(maxX, 101);
    Frame();
    EXPECT_NE(window->kindFlags & kUiWindowMaximised, 0u);
    EXPECT_EQ(Rect(window), (std::vector<int32_t>{0, 0, 640, 480}));
    // The children lie below the title bar.

    // No move and no resize while maximised.
    Press(300, 10);
    Move(350, 60);
    Release(350, 60);
    Press(639, 479);
    Move(400, 300);
    Release(400, 300);
    Frame();
    EXPECT_EQ(Rect(window), (std::vector<int32_t>{0, 0, 640, 480}));
    EXPECT_EQ(UiWindowFrame_CursorForPointer(479, 639, window), 0u);

    // Alt+Z gives back the exact rectangle, either key form acting once.
    for (uint32_t key : {0x3007Au, 0x7Au}) {
        SCOPED_TRACE(key);
        FakeKeys().push_back({key, 0x30});
        Frame();
        EXPECT_EQ(window->kindFlags & kUiWindowMaximised, 0u);
        EXPECT_EQ(Rect(window), (std::vector<int32_t>{100, 100, 300, 250}));
        FakeKeys().push_back({key, 0x30});
        Frame();
        EXPECT_EQ(Rect(window), (std::vector<int32_t>{0, 0, 640, 480}));
    }
    // Without Alt the letter is not the window's.
    FakeKeys().push_back({0x30063, 0});
    Frame();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"page"}));
    FakeKeys().push_back({0x30063, 0x10});
    Frame();
    EXPECT_EQ(Chain(), std::vector<std::string>{});
}

TEST_F(WindowFrameTest, CursorShapesByZone) {
    UiNode* window = OpenWindow();
    struct Case {
        int32_t x, y;
        uint32_t shape;
    };
    const Case cases[] = {
        {100, 100, 2}, {299, 249, 2}, {299, 100, 3}, {100, 249, 3}, {200, 100, 4}, {200, 249, 4},
        {100, 180, 5}, {299, 180, 5}, {200, 180, 0}, {118, 110, 0}, {99, 180, 0},  {300, 180, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UiWindowFrame_CursorForPointer(c.y, c.x, window), c.shape) << c.x << ", " << c.y;
    }
    window->kindFlags &= ~kUiWindowResizable;
    EXPECT_EQ(UiWindowFrame_CursorForPointer(100, 100, window), 0u);
}

TEST_F(WindowFrameTest, TheTitleBarLowersTheChildrenAndRelocationMakesTheWindowFocusable) {
    UiTemplateNode child = TestNode("child", &LoggedClass, {0, 0, 0, 0}, {}, 0, {0, 0, 0x40000000u, 0x40000000u});
    UiTemplateNode window = TestNode("window", &UiWindowFrameClass, {100, 100, 300, 250}, {child});
    window.kindFlags = kUiWindowTitleBar;
    window.kindWords = std::vector<uint32_t>(10, 0);
    UiTemplateNode plain = TestNode("plain", &UiWindowFrameClass, {0, 0, 50, 50});
    plain.kindWords = std::vector<uint32_t>(10, 0);
    plain.state = kUiTabStop | kUiFocusable;
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {window, plain})));
    int32_t bar = WindowTile_Height(12);
    EXPECT_EQ(Rect(N("child")), (std::vector<int32_t>{100, 100 + bar, 200, 100 + bar + (150 - bar) / 2}));
    EXPECT_EQ(Rect(N("window")), (std::vector<int32_t>{100, 100, 300, 250}));
    EXPECT_EQ(N("window")->height, 150);
    EXPECT_EQ(N("plain")->state & (kUiTabStop | kUiFocusable), 0u);
}

// Tooltips -----------------------------------------------------------------------

class TooltipTest : public WindowFrameTest {
protected:
    // A page with a node carrying a tooltip (its text word is the last word
    // of the node before it) and a plain node.
    void OpenTooltipPage(uint32_t extraState = 0) {
        UiTemplateNode pad = TestNode("pad", &LoggedClass, {0, 0, 10, 10});
        pad.kindWords = {0, 0, 0xFFFFFFFFu, kTextIdNone};
        UiTemplateNode tip = TestNode("tip", &LoggedClass, {100, 100, 200, 150}, {}, kUiHasTooltip | extraState);
        UiTemplateNode plain = TestNode("plain", &LoggedClass, {300, 100, 400, 150});
        Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {pad, tip, plain})));
    }
    static void Ticks(uint32_t n) {
        UiTickCounter += n;
        UiFrame_Run();
    }
    static uint32_t DirtyCount() {
        uint32_t count = 0;
        UiDirtyRects(&count);
        return count;
    }
};

TEST_F(TooltipTest, ShowsTwelveTicksAfterThePointerRestsAndGoesWhenItLeaves) {
    OpenTooltipPage();
    Move(150, 120);
    UiFrame_Run();
    EXPECT_EQ(UiTooltip_HoveredNode(), N("tip"));
    EXPECT_EQ(UiTooltip.countdown, kUiTooltipDelayTicks);
    // Moves on the same node keep the countdown.
    Ticks(5);
    Move(160, 125);
    UiFrame_Run();
    EXPECT_EQ(UiTooltip.countdown, kUiTooltipDelayTicks - 5);
    Ticks(6);
    EXPECT_EQ(UiTooltip.countdown, 1u);
    EXPECT_EQ(DirtyCount(), 0u);
    // The twelfth tick redraws every page, which draws the bubble.
    UiTickCounter += 1;
    UiTimer_DispatchTicks();
    EXPECT_EQ(UiTooltip.countdown, 0u);
    EXPECT_EQ(DirtyCount(), 1u);
    UiFrame_Run();

    // Leaving the node forgets it and redraws the pages.
    Move(350, 120);
    UiInput_DispatchPointer();
    EXPECT_EQ(UiTooltip_HoveredNode(), nullptr);
    EXPECT_EQ(DirtyCount(), 1u);
}

TEST_F(TooltipTest, NoneOverADisabledNodeOrWithAButtonHeld) {
    OpenTooltipPage(kUiDisabled);
    Move(150, 120);
    Ticks(20);
    EXPECT_EQ(UiTooltip_HoveredNode(), nullptr);
    UiPage_CloseAll();

    OpenTooltipPage();
    Press(150, 120);
    Move(151, 121);
    Ticks(20);
    EXPECT_EQ(UiTooltip_HoveredNode(), nullptr);
    Release(151, 121);
    UiFrame_Run();
    // The release's move finds the node again and the delay starts afresh.
    EXPECT_EQ(UiTooltip_HoveredNode(), N("tip"));
    EXPECT_EQ(UiTooltip.countdown, kUiTooltipDelayTicks);
    // Disabled while the delay runs: the next tick forgets it, and no bubble
    // comes however long the pointer rests.
    Ticks(5);
    N("tip")->state |= kUiDisabled;
    Ticks(1);
    EXPECT_EQ(UiTooltip_HoveredNode(), nullptr);
    Ticks(20);
    EXPECT_EQ(UiTooltip_HoveredNode(), nullptr);
}

TEST_F(TooltipTest, ABubbleGoesWhenItsNodeTurnsAwayUnderTheRestingPointer) {
    // A page stack whose first page holds the node and whose second covers
    // it, as a game's view gives way to its results under a resting pointer.
    UiTemplateNode stack = TestNode("stack", &UiPageStackClass, {0, 0, 640, 480});
    stack.kindWords.clear();
    stack.pages = {{TestNode("tip", &LoggedClass, {100, 100, 200, 150}, {}, kUiHasTooltip)},
                   {TestNode("results", &LoggedClass, {0, 0, 640, 480})}};
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {stack})));
    Move(150, 120);
    UiFrame_Run();
    ASSERT_EQ(UiTooltip_HoveredNode(), N("tip"));
    Ticks(kUiTooltipDelayTicks);
    ASSERT_EQ(UiTooltip.countdown, 0u);
    // The next tick forgets it and redraws the pages, taking the bubble away.
    UiPageStack_ShowPage(1, N("stack"));
    UiFrame_Run();
    Ticks(1);
    EXPECT_EQ(UiTooltip_HoveredNode(), nullptr);
    // Turned back, the next move over it finds it again, its delay afresh.
    UiPageStack_ShowPage(0, N("stack"));
    Move(151, 121);
    UiFrame_Run();
    EXPECT_EQ(UiTooltip_HoveredNode(), N("tip"));
    EXPECT_EQ(UiTooltip.countdown, kUiTooltipDelayTicks);
}

TEST_F(TooltipTest, ClosingForgetsAHoveredNodeOfEveryPageLeavingTheChain) {
    OpenTooltipPage();
    UiNode* tip = N("tip");
    Open(UiTemplate_Build(TestPage("upper", {0, 0, 640, 480}, {})));
    UiTooltip.hoveredNode = UiNode_Link(tip);
    // Closing the upper page keeps the hovered node of the page below.
    UiPage_Close(N("upper"));
    EXPECT_EQ(UiTooltip_HoveredNode(), tip);
    Open(UiTemplate_Build(TestPage("upper2", {0, 0, 640, 480}, {})));
    UiTooltip.hoveredNode = UiNode_Link(tip);
    // Closing the lower page takes the upper one with it.
    UiPage_Close(tip);
    EXPECT_EQ(UiTooltip_HoveredNode(), nullptr);
}

}  // namespace
