// Pointer routing: event types, presses and the capture, the ignored-press
// line, the input flush, press and move routing across pages.
#include "core/random.h"
#include "platform/input.h"
#include "tests/ui/ui_support.h"
#include "ui/neighbours.h"

namespace {

// Counts HUD refreshes made through the neighbour slot; SetUp zeroes it, so a test can compare it
// with an absolute number.
int hudRefreshes;
void countHudRefresh() { ++hudRefreshes; }
// Serves for both link slots. Returning 1 takes the press, so the node under the pointer gets
// none. Coordinates are logged y first, as in the whole pointer interface.
uint8_t linkTakes(int32_t y, int32_t x) {
    CallLog().push_back("link " + std::to_string(y) + "," + std::to_string(x));
    return 1;
}
// The argument is the page below the dialog, not the dialog itself. Returning 1 drops the press
// before that page sees it.
uint8_t modal(UiNode* below) {
    CallLog().push_back("PressOutside " + NodeName(below));
    return 1;
}
// Returning 0 lets the press go on to the page below, which then takes it and is raised.
uint8_t notModal(UiNode* below) {
    CallLog().push_back("PressOutside " + NodeName(below));
    return 0;
}
// Unlike the press handlers, this one is given the page that the pointer missed. A result of -1
// passes the move on to the page below.
int32_t passMove(UiNode* page) {
    CallLog().push_back("MoveOutside " + NodeName(page));
    return -1;
}
// A result of 0 ends the move here, so the page below gets no PointerOver.
int32_t endMove(UiNode* page) {
    CallLog().push_back("MoveOutside " + NodeName(page));
    return 0;
}

// Isolates the neighbour slots, which are global: they start empty in each test, which then
// installs just the handlers it needs, and TearDown puts the saved table back.
class PointerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        savedNeighbours_ = UiNeighbourSlots;
        UiNeighbourSlots = {};
        hudRefreshes = 0;
    }
    void TearDown() override {
        UiNeighbourSlots = savedNeighbours_;
        UiTest::TearDown();
    }
    // A full-screen page holding one TabStop node n over (0,0)-(100,100).
    void OpenOneNode() {
        Open(UiTemplate_Build(
            TestPage("page", {0, 0, 640, 480}, {TestNode("n", &LoggedClass, {0, 0, 100, 100}, {}, kUiTabStop)})));
        // Opening a page can log calls of its own; dropping them lets tests read CallLog()[0] as
        // the first result of their event.
        CallLog().clear();
    }
    UiNeighbourSlotTable savedNeighbours_{};
};

// The number of values drawn from the generator since it was seeded with seed.
int drawsSince(uint32_t seed) {
    // Takes the generator's next value, then replays the sequence from the seed until that value
    // turns up; its index is the number of draws made before. After one draw the next value is the
    // sequence's second, found at n = 1. The result is -1 if it is not among the first eight. The
    // replay moves the generator, so seed again before another measurement.
    uint32_t next = Random_Next();
    Random_Seed(seed);
    for (int n = 0; n < 8; ++n) {
        if (Random_Next() == next) return n;
    }
    return -1;
}

}  // namespace

TEST_F(PointerTest, EveryEventTypeIsRouted) {
    for (uint32_t type = 0; type < 256; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        OpenOneNode();
        // Types 4 and 5 release button 0, type 6 button 1, and types 7 to 127 button 2. Moves and
        // presses get -1, since they need no capture to be delivered.
        int button = type == 4 || type == 5 ? 0 : type == 6 ? 1 : type >= 7 && type < 128 ? 2 : -1;
        if (button >= 0) {
            // A release reaches a node only through a capture of the same button. Setting it by
            // hand avoids a real press, whose log lines would come before the release.
            UiCaptureNode = Ptr32_FromPointer(N("n"));
            UiCaptureButton = static_cast<uint8_t>(button);
        }
        // Seeded after the page is open, so that only draws made by the routing are counted.
        Random_Seed(1234);
        UiInput_RoutePointerEvent(type, 0, 0, 10, 20);
        std::string first = CallLog().empty() ? "" : CallLog()[0];
        // Types from 128 up are routed as moves, like type 0. The middle button shares the primary
        // calls on press and release; only the right button has secondary ones.
        std::string expected = type == 0 || type >= 128 ? "PointerOver n 0,10,20"
                               : type == 1 || type == 2 ? "PrimaryPress n 0,10,20"
                               : type == 3             ? "SecondaryPress n 0,10,20"
                               : button == 2           ? "SecondaryRelease n 0,10,20"
                                                       : "PrimaryRelease n 0,10,20";
        EXPECT_EQ(first, expected);
        // A delivered middle release draws one random value (kept for peers and recordings).
        EXPECT_EQ(drawsSince(1234), type == 6 ? 1 : 0);
        if (button >= 0) { EXPECT_EQ(UiCaptureButton, 255); }
        // Presses leave a capture behind, and the press of the next round would be ignored while
        // it lasts. Page chain and focus are reset as well, so each round starts with its own page
        // alone.
        UiTopPage = kUiNone;
        UiFocusNode = kUiNone;
        UiPointer_ClearCapture();
    }
}

TEST_F(PointerTest, AReleaseWithoutTheCaptureIsIgnoredAndDrawsNothing) {
    OpenOneNode();
    Random_Seed(99);
    // The same middle release that draws a value when delivered; without a capture it must leave
    // the random sequence untouched.
    UiInput_RoutePointerEvent(6, 0, 0, 10, 10);
    EXPECT_EQ(drawsSince(99), 0);
    EXPECT_TRUE(CallLog().empty());
    // With button 0 captured by n, a release is refused both for another button on the right node
    // and for the right button without a node.
    UiCaptureNode = Ptr32_FromPointer(N("n"));
    UiCaptureButton = 0;
    EXPECT_EQ(UiPointer_Release(N("n"), 2, 0, 10, 10), 0);
    EXPECT_EQ(UiPointer_Release(nullptr, 0, 0, 10, 10), 0);
    EXPECT_TRUE(CallLog().empty());
}

TEST_F(PointerTest, APressCapturesAndTheReleaseRerunsTheMove) {
    OpenOneNode();
    // The arguments are type, held buttons, wheel, y and x.
    UiInput_RoutePointerEvent(1, 1, 0, 10, 20);
    EXPECT_EQ(UiCaptureNode, Ptr32_FromPointer(N("n")));
    EXPECT_EQ(UiCaptureButton, 0);
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("n")));
    UiInput_RoutePointerEvent(0, 1, 0, 300, 400);   // outside n: still its drag
    UiInput_RoutePointerEvent(0, 1, -2, 300, 400);  // a wheel turn reaches only the drag
    UiInput_RoutePointerEvent(5, 0, 0, 50, 60);
    // The press logs two lines, since a drag at the same point follows it at once. The release
    // likewise runs a move at its own position, which is now a plain PointerOver because the
    // capture is gone.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"PrimaryPress n 0,10,20", "PrimaryDrag n 0,10,20",
                                                   "PrimaryDrag n 0,300,400", "PrimaryDrag n -2,300,400",
                                                   "PrimaryRelease n 0,50,60", "PointerOver n 0,50,60"}));
    EXPECT_EQ(UiCaptureNode, kUiNone);
    CheckChain();
}

TEST_F(PointerTest, DoublePressFlags) {
    struct Case {
        const char* what;
        // Bit 31 of held marks a double press; the low bits are the buttons, 1 left, 2 middle and
        // 4 right. The middle button sets the flag even without bit 31.
        uint32_t type, held;
        bool expected;
    } cases[] = {
        {"left single", 1, 1, false},
        {"left double", 1, 0x80000001u, true},
        {"right double", 3, 0x80000004u, true},
        {"middle single counts as double", 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenOneNode();
        // Where the flag should end up clear it is set first, so the left single case shows that a
        // press clears an old flag instead of leaving it.
        N("n")->state |= c.expected ? 0 : kUiDoublePress;
        UiInput_RoutePointerEvent(c.type, c.held, 0, 10, 10);
        EXPECT_EQ((N("n")->state & kUiDoublePress) != 0, c.expected);
        UiTopPage = kUiNone;
        UiFocusNode = kUiNone;
        UiPointer_ClearCapture();
    }
}

TEST_F(PointerTest, PressesDuringACaptureAreIgnoredAndLoggedAtTheRateLimit) {
    LogCapture log;
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {TestNode("n", &HandlerClass, {0, 0, 100, 100})})));
    // The right press gives n the capture with button 2, which is what both log lines report.
    UiInput_RoutePointerEvent(3, 4, 0, 10, 10);
    CallLog().clear();
    // The loop presses at ticks 1000, 1010 and so on to 1090. The first is logged with a count of
    // 1, the other nine are only counted, and the middle press at 1100 makes ten for the second
    // line.
    CursorTickCount = 1000;
    for (int i = 0; i < 10; ++i) {
        UiInput_RoutePointerEvent(1, 5, 0, 10, 10);
        CursorTickCount += 10;  // ten presses within 5 seconds
    }
    UiInput_RoutePointerEvent(2, 6, 0, 10, 10);  // tick 1100: the next line is due
    EXPECT_TRUE(CallLog().empty());
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The text of %p differs between platforms, so the expected pointer is formatted at run time.
    std::string node = Log_Format("%p", static_cast<void*>(N("n")));
    EXPECT_EQ(lines[0], "ui pointer: left press ignored (1 since last line), capture button 2 node " + node);
    EXPECT_EQ(lines[1], "ui pointer: middle press ignored (10 since last line), capture button 2 node " + node);
    EXPECT_EQ(UiCaptureButton, 2);
}

TEST_F(PointerTest, AFlushClearsACaptureWhoseReleaseWasStillQueued) {
    LogCapture log;
    auto savedFlush = InputHook_FlushKeys;
    auto savedState = InputHook_MouseState;
    // The flush works through these hooks, so they are pointed at the key flush and mouse latch
    // that act on the globals set below. Both are restored at the end of the test.
    InputHook_FlushKeys = KeyQueue_Flush;
    InputHook_MouseState = SdlInput_LatchMouseState;
    OpenOneNode();
    // The press was taken (latch: left held); the release is still in the ring.
    UiInput_RoutePointerEvent(1, 1, 0, 10, 10);
    MouseLatch.buttons = 1;
    // The latch still says held while the live state says released. The flush goes by the live
    // state: the queued release is about to be discarded and could no longer end the capture.
    MouseState.buttons = 0;
    PointerEventRing = {};
    PointerEventRing.entries[0] = {5, 0, 10, 10, 0, 0};
    PointerEventRing.write = 1;
    UiTickCounter = 7;
    // The flush hands back the ticks that had piled up and resets the counter: 7 comes out and 0
    // stays, so the second flush below returns 0.
    EXPECT_EQ(UiPointer_FlushCapture(), 7u);
    EXPECT_EQ(UiTickCounter.load(), 0u);
    EXPECT_EQ(UiCaptureButton, 255);
    EXPECT_EQ(UiCaptureNode, kUiNone);
    EXPECT_EQ(PointerEventRing.read, PointerEventRing.write);
    EXPECT_TRUE(log.Has("ui pointer: capture of button 0 cleared by input flush"));
    // The next press of another button is taken.
    CallLog().clear();
    UiInput_RoutePointerEvent(3, 4, 0, 10, 10);
    EXPECT_EQ(CallLog()[0], "SecondaryPress n 0,10,10");

    // A capture whose button is still held stays.
    UiPointer_ClearCapture();
    UiInput_RoutePointerEvent(1, 1, 0, 10, 10);
    MouseState.buttons = 1;
    EXPECT_EQ(UiPointer_FlushCapture(), 0u);
    EXPECT_EQ(UiCaptureButton, 0);
    // Still the one line from the first flush: keeping a capture logs nothing.
    EXPECT_EQ(log.CountStartingWith("ui pointer: capture"), 1u);
    MouseState.buttons = 0;
    InputHook_FlushKeys = savedFlush;
    InputHook_MouseState = savedState;
}

TEST_F(PointerTest, PressesGoToTheFirstPageThatTakesThem) {
    // The third argument is the handler for presses outside the page; the fifth, used in the next
    // test, is the one for moves outside it.
    static const UiPageHandlers modalDialog = UiPageHandlers_Make(nullptr, nullptr, modal, nullptr, nullptr);
    static const UiPageHandlers plainDialog = UiPageHandlers_Make(nullptr, nullptr, notModal, nullptr, nullptr);
    struct Case {
        const char* what;
        const UiPageHandlers* dialog;
        uint32_t dialogKindFlags;
        int32_t y, x;
        std::vector<std::string> log;
        std::vector<std::string> chain;
    } cases[] = {
        {"press inside the dialog", &modalDialog, 0, 210, 210, {"PrimaryPress d 0,210,210", "PrimaryDrag d 0,210,210"},
         {"dialog", "base"}},
        {"outside a modal dialog: dropped", &modalDialog, 0, 10, 10, {"PressOutside base"}, {"dialog", "base"}},
        {"outside a plain dialog: the page below",
         &plainDialog,
         0,
         10,
         10,
         {"PressOutside base", "PrimaryPress b 0,10,10", "PrimaryDrag b 0,10,10"},
         {"base", "dialog"}},
        {"a page that passes presses",
         nullptr,
         kUiPagePassPresses,
         210,
         210,
         {"PrimaryPress b2 0,210,210", "PrimaryDrag b2 0,210,210"},
         {"base", "dialog"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The base is opened first and lies below the dialog, so the chain starts as dialog, base.
        // It changes only when the base takes the press.
        Open(UiTemplate_Build(TestPage("base", {0, 0, 640, 480},
                                       {TestNode("b", &LoggedClass, {0, 0, 100, 100}),
                                        TestNode("b2", &LoggedClass, {200, 200, 300, 300})})));
        // Child rectangles are relative to their page: d covers 200 to 300 on the screen, the same
        // area as b2 in the base, so the log shows which page got a press at 210,210.
        UiTemplateNode dialog = TestPage("dialog", {200, 200, 300, 300}, {TestNode("d", &LoggedClass, {0, 0, 100, 100})});
        dialog.kindFlags = c.dialogKindFlags;
        Open(UiTemplate_Build(dialog), c.dialog);
        CallLog().clear();
        UiInput_RoutePointerEvent(1, 1, 0, c.y, c.x);
        EXPECT_EQ(CallLog(), c.log);
        EXPECT_EQ(Chain(), c.chain);
        CheckChain();
        UiTopPage = kUiNone;
        UiFocusNode = kUiNone;
        UiPointer_ClearCapture();
    }
}

TEST_F(PointerTest, MovesOutsideAPageAskItsHandler) {
    static const UiPageHandlers passes = UiPageHandlers_Make(nullptr, nullptr, nullptr, nullptr, passMove);
    static const UiPageHandlers ends = UiPageHandlers_Make(nullptr, nullptr, nullptr, nullptr, endMove);
    // The point 10,10 lies outside the dialog but on b. A dialog without handlers stops the move
    // just as endMove does, only without a log line.
    for (const UiPageHandlers* handlers : {&passes, &ends, static_cast<const UiPageHandlers*>(nullptr)}) {
        Open(UiTemplate_Build(TestPage("base", {0, 0, 640, 480}, {TestNode("b", &LoggedClass, {0, 0, 100, 100})})));
        Open(UiTemplate_Build(TestPage("dialog", {200, 200, 300, 300}, {})), handlers);
        CallLog().clear();
        UiPointer_Move(0, 10, 10);
        std::vector<std::string> expected;
        if (handlers != nullptr) expected.push_back("MoveOutside dialog");
        if (handlers == &passes) expected.push_back("PointerOver b 0,10,10");
        EXPECT_EQ(CallLog(), expected);
        UiTopPage = kUiNone;
        UiFocusNode = kUiNone;
    }
}

TEST_F(PointerTest, APressOnALowerPageRaisesItFirst) {
    Open(UiTemplate_Build(TestPage("a", {0, 0, 100, 100}, {TestNode("an", &LoggedClass, {0, 0, 100, 100}, {}, kUiTabStop)})));
    Open(UiTemplate_Build(TestPage("b", {200, 200, 300, 300}, {TestNode("bn", &LoggedClass, {0, 0, 100, 100}, {}, kUiTabStop)})));
    // Page b was opened last and is on top, but the point lies outside it and it has no handler to
    // stop the press. Page a is raised and its node gets both capture and focus.
    UiInput_RoutePointerEvent(1, 1, 0, 50, 50);
    EXPECT_EQ(Chain(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(UiCaptureNode, Ptr32_FromPointer(N("an")));
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("an")));
    CheckChain();
}

TEST_F(PointerTest, NeighboursAreAskedFirst) {
    // Any value other than 0 stands for a hover that is set. The first move zeroes it and
    // refreshes the HUD; the second finds it 0 already, so the count stays at 1.
    uint64_t hover = 77;
    UiNeighbourSlots.HoverInfoDefinition = &hover;
    UiNeighbourSlots.Hud_Refresh = countHudRefresh;
    OpenOneNode();
    UiPointer_Move(0, 5, 5);
    UiPointer_Move(0, 5, 5);
    EXPECT_EQ(hover, 0u);
    EXPECT_EQ(hudRefreshes, 1);

    UiNeighbourSlots.MainMenu_TitleLinkClick = linkTakes;
    CallLog().clear();
    // A press taken by a link makes no capture, so the presses below need no release between them.
    UiInput_RoutePointerEvent(1, 1, 0, 5, 6);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"link 5,6"}));
    // Emptied so that the next link line can come only from the editor slot.
    UiNeighbourSlots.MainMenu_TitleLinkClick = nullptr;
    UiNeighbourSlots.CustomMapsPage_EditorLinkClick = linkTakes;
    CallLog().clear();
    UiInput_RoutePointerEvent(1, 1, 0, 7, 8);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"link 7,8"}));
    // The middle button has no editor link.
    CallLog().clear();
    UiInput_RoutePointerEvent(2, 2, 0, 7, 8);
    EXPECT_EQ(CallLog()[0], "PrimaryPress n 0,7,8");
}

TEST_F(PointerTest, APendingImageButtonTakesTheNextPress) {
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480},
                                   {TestNode("popup", &LoggedClass, {0, 0, 50, 50}),
                                    TestNode("other", &LoggedClass, {100, 100, 200, 200}),
                                    TestNode("blind", &BlindClass, {300, 300, 400, 400})})));
    // A hit presses the button itself (its hit test decides, not the page).
    UiImageButtonPending = N("popup");
    // The point is on other and outside popup's rectangle, yet popup gets the press, because
    // LoggedClass accepts the hit there.
    CallLog().clear();
    UiInput_RoutePointerEvent(1, 1, 0, 150, 150);
    EXPECT_EQ(CallLog()[0], "PrimaryPress popup 0,150,150");
    EXPECT_EQ(UiImageButtonPending, nullptr);
    // Ends the capture made by the press; otherwise the next press would be ignored.
    UiInput_RoutePointerEvent(5, 0, 0, 150, 150);
    // A miss closes the popup and the press goes on.
    UiImageButtonPending = N("blind");
    // All 16 low bits are set to show that closing clears just the bits of 0x603 and keeps the
    // rest: 0xFFFF becomes 0xF9FC.
    N("blind")->kindFlags = 0xFFFF;
    CallLog().clear();
    UiInput_RoutePointerEvent(1, 1, 0, 150, 150);
    EXPECT_EQ(N("blind")->kindFlags, 0xFFFFu & ~0x603u);
    EXPECT_EQ(CallLog()[0], "PrimaryPress other 0,150,150");
    UiInput_RoutePointerEvent(5, 0, 0, 150, 150);
    // A right press keeps it pending with its flags cleared.
    UiImageButtonPending = N("popup");
    N("popup")->kindFlags = 0x603;
    // Unlike a left press, which empties the pending slot on a hit, a right press clears the same
    // flag bits but leaves the button pending, so 0x603 becomes 0.
    UiInput_RoutePointerEvent(3, 4, 0, 150, 150);
    EXPECT_EQ(UiImageButtonPending, N("popup"));
    EXPECT_EQ(N("popup")->kindFlags, 0u);
}
