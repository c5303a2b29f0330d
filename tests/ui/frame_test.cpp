// The UI frame: the tick handler and its lock, UI ticks, the action queue,
// the invalidation list, the bottom-up redraw and the message lines.
#include <cstring>

#include "core/spinlock.h"
#include "platform/display.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/primitives.h"
#include "tests/ui/ui_support.h"

namespace {

SpinLockWord lockA, lockB;
std::vector<int32_t> handlerSaw;  // the lock word's value at each handler call
std::vector<int32_t> stepSaw;     // the lock word's value inside the input steps
// Null leaves the samples out, so tests that ignore the lock need no setup. A test points it at
// the word it installed, and pageTick and action then record that word while their step runs.
SpinLockWord* watched;

void recordHandler(void*, SpinLockWord* word) { handlerSaw.push_back(*word); }
void pageTick(UiNode* root) {
    CallLog().push_back("PageTick " + NodeName(root));
    if (watched != nullptr) stepSaw.push_back(*watched);
}
void action(UiNode* node) {
    CallLog().push_back("action " + NodeName(node));
    if (watched != nullptr) stepSaw.push_back(*watched);
}
// Enqueues while the dispatch is running, so a test can see whether the running dispatch picks up
// the new entry and in which place.
void actionQueuingMore(UiNode* node) {
    CallLog().push_back("first " + NodeName(node));
    UiAction_Enqueue(0x3002, node);
}
// Swaps the installed lock word from inside a step, while that step still holds the word it took
// at its start.
void actionSwitchingLock(UiNode*) { Ui_SetTickHandler(recordHandler, &lockB); }
int presents;
void countPresent(RasterSurface*) { ++presents; }

class FrameTest : public UiTest {
protected:
    // An action id splits into a page number and an entry: 0x3003 is page 0x30, entry 0x03, here
    // actionQueuingMore. The entries are function pointers stored as 32-bit words.
    void SetUp() override {
        UiTest::SetUp();
        // The lock words are globals shared by the tests in this file. 0 means free and -1 held,
        // so each test must start from 0.
        lockA = lockB = 0;
        handlerSaw.clear();
        stepSaw.clear();
        watched = nullptr;
        presents = 0;
        // A zero entry means no handler. TheActionQueue counts on that for id 0x30FF, whose page
        // is installed but whose entry stays empty.
        std::memset(page30_, 0, sizeof page30_);
        page30_[0x01] = Ptr32_FromPointer(reinterpret_cast<const void*>(&action));
        page30_[0x02] = Ptr32_FromPointer(reinterpret_cast<const void*>(&action));
        page30_[0x03] = Ptr32_FromPointer(reinterpret_cast<const void*>(&actionQueuingMore));
        page30_[0x04] = Ptr32_FromPointer(reinterpret_cast<const void*>(&actionSwitchingLock));
        UiAction_InstallHandlerPage(0x30, page30_);
    }
    void TearDown() override {
        // The table of handler pages is global, so page 0x30 is taken out before the base fixture
        // tears down the rest.
        UiAction_InstallHandlerPage(0x30, nullptr);
        UiTest::TearDown();
    }
    // Opens a page with a page tick handler and two tab stops. The nodes' class logs their calls,
    // so CallLog shows the ticks and draws of a and b in the order they happen.
    UiNode* OpenTicking() {
        static const UiPageHandlers handlers = UiPageHandlers_Make(nullptr, pageTick, nullptr, nullptr, nullptr);
        return Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480},
                                              {TestNode("a", &LoggedClass, {0, 0, 10, 10}, {}, kUiTabStop),
                                               TestNode("b", &LoggedClass, {20, 0, 30, 10}, {}, kUiTabStop)})),
                    &handlers);
    }
    static inline uint32_t page30_[256];
};

}  // namespace

TEST_F(FrameTest, TheHandlerRunsAfterEachInputStepWithTheLockFree) {
    OpenTicking();
    Ui_SetTickHandler(recordHandler, &lockA);
    watched = &lockA;
    // Set by hand in place of the timer: exactly one tick is pending, so the page tick runs once.
    UiTickCounter = 1;
    UiAction_Enqueue(0x3001, N("a"));
    UiFrame_Run();
    // Four calls although just two steps had work, the tick and the action: the handler also runs
    // after steps that found nothing to do. Each 0 shows that the step let go of the word before
    // the handler was called.
    EXPECT_EQ(handlerSaw, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(stepSaw, (std::vector<int32_t>{-1, -1}));  // the page tick and the action ran locked
    EXPECT_EQ(lockA, 0);
}

TEST_F(FrameTest, WithoutALockWordNeitherLockNorHandlerRuns) {
    OpenTicking();
    // The lock word decides for both: with a null word the given handler is not called either,
    // although it is not null itself.
    Ui_SetTickHandler(recordHandler, nullptr);
    UiTickCounter = 1;
    UiFrame_Run();
    EXPECT_TRUE(handlerSaw.empty());
    // The frame still draws. b is the page's last child, so its draw is the last log entry.
    EXPECT_EQ(CallLog().back(), "Draw b");
}

TEST_F(FrameTest, TheNestedFrameGivesTheLockUpAndTakesItBack) {
    OpenTicking();
    Ui_SetTickHandler(recordHandler, &lockA);
    watched = &lockA;
    lockA = -1;  // held by the code that runs the nested loop
    UiTickCounter = 1;
    UiFrame_RunNested();
    // The word was -1 on entry, yet each handler call sees 0. The nested frame must release the
    // caller's hold first, or its own steps could not take the lock.
    EXPECT_EQ(handlerSaw, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(stepSaw, (std::vector<int32_t>{-1}));
    EXPECT_EQ(lockA, -1);
    // The second run starts with the word free and must leave it free. The nested frame restores
    // the state it found and does not simply lock at its end.
    lockA = 0;
    UiFrame_RunNested();
    EXPECT_EQ(lockA, 0);
    // Four handler calls from each of the two runs; the second makes its four with no tick or
    // action pending.
    EXPECT_EQ(handlerSaw.size(), 8u);
}

TEST_F(FrameTest, AStepReleasesTheWordItTookWhenAnotherIsInstalled) {
    OpenTicking();
    Ui_SetTickHandler(recordHandler, &lockA);
    // Entry 0x04 is actionSwitchingLock, which installs lockB while the dispatch holds lockA.
    UiAction_Enqueue(0x3004, N("a"));
    UiActionQueue_DispatchPending();
    // The step has to remember the word it locked. Releasing whatever is installed at its end
    // would leave lockA at -1 for good and write to lockB, which it never took.
    EXPECT_EQ(lockA, 0);
    EXPECT_EQ(lockB, 0);
    EXPECT_EQ(handlerSaw, (std::vector<int32_t>{0}));
    // From the next step on the new word is in force: the page tick sees lockB held, and it is
    // free again afterwards.
    watched = &lockB;
    UiTickCounter = 1;
    UiTimer_DispatchTicks();
    EXPECT_EQ(stepSaw, (std::vector<int32_t>{-1}));
    EXPECT_EQ(lockB, 0);
}

TEST_F(FrameTest, TheFramePresentsAlsoWithoutPages) {
    PresentHook = countPresent;
    UiFrame_Run();
    EXPECT_EQ(presents, 1);
    EXPECT_TRUE(CallLog().empty());
}

TEST_F(FrameTest, TicksRunThePageTickAndTheCaptureAndFocusNodes) {
    OpenTicking();
    UiFocus_Set(N("a"));
    // a is now both the capture node and the focus node. It must still get one Tick per round, not
    // two.
    UiCaptureNode = Ptr32_FromPointer(N("a"));
    UiCaptureButton = 0;
    CallLog().clear();
    // Two pending ticks give two complete rounds, page tick first and then the nodes, rather than
    // one round that stands for both.
    UiTickCounter = 2;
    UiTimer_DispatchTicks();
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"PageTick page", "Tick a", "PageTick page", "Tick a"}));
    EXPECT_EQ(UiTickCounter.load(), 0u);
    // With two different nodes both are ticked, the capture node b before the focus node a.
    UiCaptureNode = Ptr32_FromPointer(N("b"));
    CallLog().clear();
    UiTickCounter = 1;
    UiTimer_DispatchTicks();
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"PageTick page", "Tick b", "Tick a"}));
    UiPointer_ClearCapture();
    CallLog().clear();
    UiTickCounter = 1;
    UiTimer_DispatchTicks();
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"PageTick page", "Tick a"}));
    // The timer side just counts. Nothing takes the two ticks off until a dispatch runs, so the
    // counter stands at 2.
    UiTimer_Tick();
    UiTimer_Tick();
    EXPECT_EQ(UiTickCounter.load(), 2u);
}

TEST_F(FrameTest, TheActionQueue) {
    LogCapture log;
    OpenTicking();
    CallLog().clear();
    // The queue holds 16 entries. The 17th call is dropped, and the 16 already queued stay and run
    // once each.
    for (int i = 0; i < 17; ++i) UiAction_Enqueue(0x3001, N("a"));
    EXPECT_EQ(UiActionQueue_Count(), 16u);
    UiActionQueue_DispatchPending();
    EXPECT_EQ(CallLog().size(), 16u);
    CallLog().clear();

    // This id stands for no action: it is turned away at the enqueue and takes no place in the
    // queue, unlike an id that merely lacks a handler.
    UiAction_Enqueue(0xFFFFFFFFu, N("a"));
    EXPECT_EQ(UiActionQueue_Count(), 0u);

    // Queued during the dispatch: runs in it, after the older ones.
    UiAction_Enqueue(0x3003, N("a"));
    // The handler of 0x3003 appends 0x3002 for a behind this entry, so b's action runs second and
    // the appended one last.
    UiAction_Enqueue(0x3001, N("b"));
    UiActionQueue_DispatchPending();
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"first a", "action b", "action a"}));

    // Ids without a handler: past the page's ids, a page not installed, above 16 bits.
    for (uint32_t id : {0x30FFu, 0x7701u, 0x13001u}) UiAction_Enqueue(id, N("a"));
    UiActionQueue_DispatchPending();
    EXPECT_TRUE(log.Has("UiActionQueue_DispatchPending: no handler installed for action id 0x30FF, skipped"));
    EXPECT_TRUE(log.Has("UiActionQueue_DispatchPending: no handler installed for action id 0x7701, skipped"));
    // The low 16 bits of 0x13001 are 0x3001, which has a handler. The whole id must be checked,
    // since cutting it to 16 bits would run that action by mistake.
    EXPECT_TRUE(log.Has("UiActionQueue_DispatchPending: no handler installed for action id 0x13001, skipped"));
    EXPECT_EQ(UiActionQueue_Count(), 0u);

    // Cleared: nothing queued runs, and the queue takes 16 again.
    CallLog().clear();
    UiAction_Enqueue(0x3001, N("a"));
    UiAction_Enqueue(0x3002, N("b"));
    UiActionQueue_Clear();
    EXPECT_EQ(UiActionQueue_Count(), 0u);
    UiActionQueue_DispatchPending();
    EXPECT_TRUE(CallLog().empty());
    for (int i = 0; i < 16; ++i) UiAction_Enqueue(0x3001, N("a"));
    EXPECT_EQ(UiActionQueue_Count(), 16u);
    UiActionQueue_Clear();
}

TEST_F(FrameTest, ActionIdZeroClosesTheNodesPage) {
    OpenTicking();
    Open(UiTemplate_Build(TestPage("dialog", {0, 0, 100, 100}, {TestNode("ok", &LoggedClass, {0, 0, 10, 10})})));
    // Id 0 is page 0, entry 0, the built-in close action. It closes the page that the node belongs
    // to, here the dialog, and leaves the page below open.
    UiAction_Enqueue(0, N("ok"));
    UiActionQueue_DispatchPending();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"page"}));
    CheckChain();
}

TEST_F(FrameTest, HandlerPagesOutOfRangeAreIgnored) {
    // Page numbers run from 0 to 255, so 256 is the first one outside: the install does nothing
    // and the lookup answers null. Page 0 is present without any install by the test.
    UiAction_InstallHandlerPage(256, page30_);
    EXPECT_EQ(UiAction_InstalledPage(256), nullptr);
    EXPECT_EQ(UiAction_InstalledPage(0x30), page30_);
    EXPECT_NE(UiAction_InstalledPage(0), nullptr);
}

TEST_F(FrameTest, TheInvalidationListHoldsAtMost64Entries) {
    OpenTicking();
    // Replaces what opening the page may have queued with one entry for the one open page. The
    // list has 64 places, so 63 of the 70 calls below can still add to it.
    UiRedraw_InvalidateAllPages();
    for (int i = 0; i < 70; ++i) UiNode_Invalidate(N("b"));
    uint32_t count = 0;
    const UiDirtyRect* rects = UiDirtyRects(&count);
    EXPECT_EQ(count, 64u);
    EXPECT_EQ(rects[63].root, Ptr32_FromPointer(N("page")));
    // 640 is the page's right edge, while b ends at 30: the last entry covers the page's full
    // width.
    EXPECT_EQ(rects[63].right, 640);
    UiRedraw_InvalidateAllPages();
    UiDirtyRects(&count);
    EXPECT_EQ(count, 1u);
}

TEST_F(FrameTest, PagesAreDrawnBottomUpWithinTheScreen) {
    // The pixel format and the ramp are globals used by the drawing code. Both are put back at the
    // end, and the static ramp array stays valid in between.
    ScreenPixelFormatRecord savedFormat = ScreenPixelFormat;
    uint32_t* savedRamp = ColourRamp;
    static uint32_t ramp[768];
    // Eight bits per channel with red at bit 16, green at 8 and blue at 0, so a stored pixel reads
    // as 0xRRGGBB.
    ScreenPixelFormat = {8, 8, 8, 16, 8, 0, 0xFF0000, 0xFF00, 0xFF};
    ColourRamp = ramp;
    SoftwareRenderer_SetColourRamp(0x10000, 0);
    DrawDispatch_SelectMode(0);
    void* pixels = nullptr;
    ASSERT_EQ(MemoryArena_Alloc(16 * 12 * 4, &pixels), 0u);
    blocks_.push_back(pixels);
    std::memset(pixels, 0, 16 * 12 * 4);
    // 16 pixels wide, 12 high and 4 bytes each, matching the block of 768 bytes. The at helper
    // below finds a pixel at y * 16 + x.
    ScreenSurface = {16, 12, 4, Ptr32_FromPointer(pixels)};

    // A page root's kind words belong to the chain: pages are coloured by a child.
    UiTemplateNode base = TestPage("base", {0, 0, 16, 12},
                                   {TestNode("fill", &LoggedClass, {0, 0, 16, 12}),
                                    TestNode("stripe", &LoggedClass, {0, 0, 2, 12})});
    base.children[0].kindWords[0] = 0xFFFF0000u;
    base.children[1].kindWords[0] = 0xFF0000FFu;
    // The dialog starts at (8, 4) and its child is 32 by 36, so it would end at (40, 40). The
    // drawing must stop at 16 by 12, or it would write past the pixel block.
    UiTemplateNode dialog = TestPage("dialog", {8, 4, 40, 40}, {TestNode("fill", &LoggedClass, {0, 0, 32, 36})});
    dialog.children[0].kindWords[0] = 0xFF00FF00u;  // reaches past the screen
    Open(UiTemplate_Build(base));
    // Opened second, so it lies on top, and the bottom-up redraw has to paint it after the base
    // page.
    Open(UiTemplate_Build(dialog));
    UiRedraw_DrawPages();
    auto at = [&](int x, int y) { return static_cast<uint32_t*>(pixels)[y * 16 + x] & 0xFFFFFF; };
    // The fill and the stripe both cover x 0 and 1. The stripe is the later child and wins.
    EXPECT_EQ(at(0, 0), 0x0000FFu);   // the base page's child over the base page
    EXPECT_EQ(at(5, 2), 0xFF0000u);   // the base page
    EXPECT_EQ(at(8, 4), 0x00FF00u);   // the dialog over the base page
    // The last pixel of the screen still belongs to the dialog: a node reaching past the edge is
    // cut, not left out.
    EXPECT_EQ(at(15, 11), 0x00FF00u);
    // x 7 is the column just left of the dialog, so the base page shows through there.
    EXPECT_EQ(at(7, 11), 0xFF0000u);
    ScreenPixelFormat = savedFormat;
    ColourRamp = savedRamp;
}

namespace {

class MessageLinesTest : public UiTest {
protected:
    static std::u16string Text(const char16_t* line) { return line; }
    // Collects up to n lines, newest first. The output is a count followed by that many 32-bit
    // pointers. The buffer is filled with a pattern beforehand, and each word after the last
    // pointer must still hold it. It has room for an n of 20.
    std::vector<std::u16string> Collect(uint32_t n) {
        std::vector<uint32_t> out(1 + 20, 0xAAAAAAAAu);
        UiMessageLines_Collect(n, out.data());
        std::vector<std::u16string> lines;
        for (uint32_t i = 0; i < out[0]; ++i) lines.push_back(Ptr32_ToPointer<const char16_t>(out[1 + i]));
        for (size_t i = 1 + out[0]; i < out.size(); ++i) EXPECT_EQ(out[i], 0xAAAAAAAAu) << "word " << i;
        return lines;
    }
    // Takes a single digit, as the number is added to the character 0.
    void Add(int number) {
        std::u16string text = u"line " + std::u16string(1, static_cast<char16_t>(u'0' + number));
        UiMessageLines_Add(text.c_str());
    }
};

}  // namespace

TEST_F(MessageLinesTest, NineAddsKeepTheEightNewest) {
    for (int i = 1; i <= 9; ++i) {
        Add(i);
        ++UiMessageClock;
    }
    EXPECT_EQ(Collect(8), (std::vector<std::u16string>{u"line 9", u"line 8", u"line 7", u"line 6", u"line 5",
                                                      u"line 4", u"line 3", u"line 2"}));
}

TEST_F(MessageLinesTest, CollectReportsTheNewestAndEmptiesTheRest) {
    for (int i = 1; i <= 8; ++i) {
        Add(i);
        ++UiMessageClock;
    }
    EXPECT_EQ(Collect(5), (std::vector<std::u16string>{u"line 8", u"line 7", u"line 6", u"line 5", u"line 4"}));
    // The call before returned five of eight lines and emptied the other three, so asking for
    // eight now gives five.
    EXPECT_EQ(Collect(8).size(), 5u);
    // A larger n walks the eight lines only.
    EXPECT_EQ(Collect(20).size(), 5u);
    UiMessageLines_DropOldest();
    EXPECT_EQ(Collect(8), (std::vector<std::u16string>{u"line 8", u"line 7", u"line 6", u"line 5"}));
}

TEST_F(MessageLinesTest, ALineExpiresAtTheCollection257AfterIt) {
    UiMessageClock = 1000;
    Add(1);
    // Each collection moves the clock on by one, so c follows it without being set. The line
    // stamped 1000 is seen at clocks 1000 to 1256, which are 257 collections, and is gone at 1257,
    // when its age reaches 257.
    for (uint32_t c = 1000; c <= 1256; ++c) ASSERT_EQ(Collect(8).size(), 1u) << "clock " << c;
    EXPECT_EQ(UiMessageClock, 1257u);
    EXPECT_TRUE(Collect(8).empty());
    // A stamp of 0 marks the slot as empty.
    EXPECT_EQ(UiMessageLineStamps[0], 0u);
}

TEST_F(MessageLinesTest, ALongTextIsCutTo127Units) {
    std::u16string longText(300, u'x');
    UiMessageLines_Add(longText.c_str());
    std::vector<std::u16string> lines = Collect(8);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::u16string(127, u'x'));
    // Exactly 127 units fit whole; a colour command is never cut from its data.
    UiMessageLines_Add(std::u16string(127, u'y').c_str());
    EXPECT_EQ(Collect(1)[0], std::u16string(127, u'y'));
    // The command unit would be the 127th and its two data units the 128th and 129th. The cut
    // falls inside the sequence, so the whole command goes and 126 units remain.
    std::u16string coloured = std::u16string(126, u'z') + u'\x8014' + u'\x0003' + u'\x0004' + u"tail";
    UiMessageLines_Add(coloured.c_str());
    EXPECT_EQ(Collect(1)[0], std::u16string(126, u'z'));
}

namespace {

std::vector<std::string> timerCalls;
// Logs the rate and whether the callback is UiTimer_Tick, so the test can compare the timer calls
// as plain text.
void fakeTimerAdd(uint32_t rate, EngineTimerFn callback) {
    timerCalls.push_back("add " + std::to_string(rate) + (callback == UiTimer_Tick ? " UiTimer_Tick" : " other"));
}
void fakeTimerRemove(EngineTimerFn callback) {
    timerCalls.push_back(std::string("remove") + (callback == UiTimer_Tick ? " UiTimer_Tick" : " other"));
}
// Hands the value back and lets the caller go on. The tests put it in place around Ui_Init alone
// and then restore the fixture's hook.
uintptr_t ignoreFatal(uintptr_t value, uint32_t) { return value; }

}  // namespace

TEST_F(UiTest, StartAndEndOfTheUi) {
    // The fixture has already started the UI. One end brings the count to 0, so the test can watch
    // a start from nothing.
    Ui_Shutdown();
    EXPECT_EQ(UiStartCount, 0u);
    timerCalls.clear();
    TimerHook_Add = fakeTimerAdd;
    TimerHook_Remove = fakeTimerRemove;
    // Without a start the end does nothing; a second end frees nothing twice.
    Ui_Shutdown();
    EXPECT_TRUE(timerCalls.empty());
    ErrorHook_Fatal = ignoreFatal;
    // Opened while the UI is not started, so the chain is not empty when Ui_Init runs. The start
    // must drop it.
    Open(UiTemplate_Build(TestPage("stale", {0, 0, 10, 10}, {})));
    Ui_Init();
    ErrorHook_Fatal = savedFatal_;
    EXPECT_EQ(UiStartCount, 1u);
    EXPECT_EQ(UiTopPage, kUiNone);  // the chain starts empty
    const uint32_t* page0 = UiAction_InstalledPage(0);
    ASSERT_NE(page0, nullptr);
    EXPECT_EQ(page0[0], Ptr32_FromPointer(reinterpret_cast<const void*>(&UiAction_ClosePage)));
    EXPECT_NE(page0[1], 0u);
    EXPECT_EQ(page0[2], 0u);
    // This fixture installs no page 0x30. An id is queued without looking for its handler, which
    // is first looked up at the dispatch.
    UiAction_Enqueue(0x3001, N("stale"));
    EXPECT_EQ(UiActionQueue_Count(), 1u);
    Ui_Shutdown();
    Ui_Shutdown();
    EXPECT_EQ(UiStartCount, 0u);
    // One start and three ends in all give one add and one remove: an end at count 0 does not
    // touch the timer.
    EXPECT_EQ(timerCalls, (std::vector<std::string>{"add 20 UiTimer_Tick", "remove UiTimer_Tick"}));
    // Without the queue nothing is queued.
    UiAction_Enqueue(0x3001, N("stale"));
    EXPECT_EQ(UiActionQueue_Count(), 0u);
    TimerHook_Add = nullptr;
    TimerHook_Remove = nullptr;
    ErrorHook_Fatal = ignoreFatal;
    // Leaves the UI started, as the test found it, with the fake timer hooks already taken out.
    Ui_Init();
    ErrorHook_Fatal = savedFatal_;
}
