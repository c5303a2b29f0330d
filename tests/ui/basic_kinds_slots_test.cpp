// Slots of the basic kinds called directly on opened pages: the picture's
// keys, the message panel's presses and hits, the in-game buttons' release,
// the image button's right-button tick and its cursor answers.
#include "audio/sound_driver.h"
#include "platform/input.h"
#include "tests/ui/ui_support.h"

namespace {

// Calls the routines of single node kinds directly on an opened page, with no event pump and no
// frame loop in between. Presses and keys queue an action, which reaches recordAction when a test
// calls UiActionQueue_DispatchPending, so the tests dispatch before they look at the recorded
// names. The fixture swaps the sound driver's Play slot for recordClick and saves the mouse latch,
// which the tick test writes by hand. The popup test reads the call log of a logging child instead
// of recorded actions.
std::vector<std::string> actions;
std::vector<uint64_t> clicks;
void recordAction(UiNode* node) { actions.push_back(NodeName(node)); }
bool recordClick(uint32_t, uint32_t, uint64_t sample, uint64_t*) {
    clicks.push_back(sample);
    return true;
}

class KindSlotTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        actions.clear();
        clicks.clear();
        // Fills entries 0 to 15 of page 0x33, enough for the actions 0x3301 to 0x3306 used below.
        // The table is static, so it outlives each fixture object, and TearDown takes the page out
        // again.
        for (uint32_t id = 0; id < 16; ++id) page_[id] = Ptr32_FromPointer(reinterpret_cast<const void*>(&recordAction));
        UiAction_InstallHandlerPage(0x33, page_);
        savedSound_ = SoundDriverTable;
        SoundDriverTable.Play = recordClick;
        savedLatch_ = MouseLatch;
    }
    void TearDown() override {
        MouseLatch = savedLatch_;
        SoundDriverTable = savedSound_;
        UiAction_InstallHandlerPage(0x33, nullptr);
        UiTest::TearDown();
    }
    static inline uint32_t page_[256];
    SoundDriverSlotTable savedSound_{};
    MouseLatchRecord savedLatch_{};
};

TEST_F(KindSlotTest, APictureWithAnyKeyActsOnEveryKeyButTab) {
    UiTemplateNode any = TestNode("any", &UiPictureClass, {0, 0, 10, 10}, {}, kUiTabStop);
    any.kindFlags = kUiPictureAnyKey;
    any.kindWords = {0, 0, 0, 0x3301, 0x3302, 0};
    UiTemplateNode plain = TestNode("plain", &UiPictureClass, {20, 0, 30, 10}, {}, kUiTabStop);
    plain.kindWords = {0, 0, 0, 0x3303, 0x3304, 0};
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {any, plain})));
    struct Case {
        const char* node;
        uint32_t key;
        uint8_t taken;
        size_t actions;
    };
    // A picture with kUiPictureAnyKey queues its action and still answers 0, while the plain one
    // answers 1 to the same key 0x10001 and queues nothing. Tab answers 0 and queues nothing on
    // both.
    const Case cases[] = {
        {"any", 0x10001, 0, 1}, {"any", 0x10000, 0, 1}, {"any", 0x30061, 0, 1}, {"any", kUiKeyTab, 0, 0},
        {"plain", 0x10001, 1, 0}, {"plain", kUiKeyTab, 0, 0},
    };
    for (const Case& c : cases) {
        actions.clear();
        // The focus is set anew for each case because a Tab case moves it away from the node.
        UiFocus_Set(N(c.node));
        EXPECT_EQ(UiNode_CallKey(0, c.key, N(c.node)), c.taken) << c.node << " " << c.key;
        UiActionQueue_DispatchPending();
        EXPECT_EQ(actions.size(), c.actions) << c.node << " " << c.key;
        if (c.key == kUiKeyTab) { EXPECT_NE(UiFocusNode, Ptr32_FromPointer(N(c.node))) << "Tab moves the focus on"; }
    }
    // Presses: left and right queue the two actions.
    actions.clear();
    // Both actions lead to the same recorder, which notes the node's name, so the two presses give
    // "plain" twice.
    UiNode_CallPointer(kUiSlotPrimaryPress, 0, 5, 5, N("plain"));
    UiNode_CallPointer(kUiSlotSecondaryPress, 0, 5, 5, N("plain"));
    UiActionQueue_DispatchPending();
    EXPECT_EQ(actions, (std::vector<std::string>{"plain", "plain"}));
}

TEST_F(KindSlotTest, AMessagePanelWithoutLinesIsNeitherHitNorPressed) {
    UiTemplateNode panel = TestNode("panel", &UiMessageLinesPanelClass, {0, 0, 416, 58});
    panel.kindWords = std::vector<uint32_t>(11, 0);
    panel.kindWords[0] = 5;       // cursor
    panel.kindWords[1] = 0x3305;  // action
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {panel})));
    auto* record = reinterpret_cast<UiMessageLinesPanel*>(N("panel"));
    EXPECT_EQ(UiNode_CallHitTest(10, 10, N("panel")), nullptr);
    UiNode_CallPointer(kUiSlotPrimaryPress, 0, 10, 10, N("panel"));
    UiActionQueue_DispatchPending();
    EXPECT_TRUE(actions.empty());
    // The count is written straight into the live record. The point (10, 10), refused above, now
    // hits the panel, and the cursor answer is the 5 stored in its first kind word.
    record->lineCount = 2;
    EXPECT_EQ(UiNode_CallHitTest(10, 10, N("panel")), N("panel"));
    EXPECT_EQ(UiNode_CallPointerOver(10, 10, N("panel")), 5u);
    UiNode_CallPointer(kUiSlotPrimaryPress, 0, 10, 10, N("panel"));
    UiActionQueue_DispatchPending();
    EXPECT_EQ(actions, std::vector<std::string>{"panel"});
}

TEST_F(KindSlotTest, TheInGameReleaseStoresTheModifiersClicksAndActsOnlyWhenOn) {
    UiTemplateNode button = TestNode("button", &UiSpriteButtonClass, {0, 0, 10, 10});
    button.kindWords = std::vector<uint32_t>(11, 0);
    button.kindWords[0] = 0x3306;
    button.kindWords[8] = 0xFFFFFF80u;  // a handle that needs the sign extension back
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {button})));
    auto* record = reinterpret_cast<UiInGameButton*>(N("button"));
    // The fixture does not save the modifier state, so this test puts it back itself at its end.
    uint32_t savedModifiers = KeyModifierState;
    KeyModifierState = kModCtrl;
    struct Case {
        uint32_t kindFlags, state;
        bool acts;
        size_t clicks;
    };
    // The release acts only when the button is On and not disabled, and kUiSpriteSound decides
    // just whether an acting release also clicks. The last row has both flags and still does
    // nothing, because it is disabled.
    const Case cases[] = {
        {kUiSpriteOn | kUiSpriteSound, 0, true, 1},
        {kUiSpriteOn, 0, true, 0},
        {kUiSpriteSound, 0, false, 0},
        {kUiSpriteOn | kUiSpriteSound, kUiDisabled, false, 0},
    };
    for (const Case& c : cases) {
        actions.clear();
        clicks.clear();
        // Cleared before each release, so a refused release shows as 0 and an acting one as
        // kModCtrl.
        record->modifiers = 0;
        N("button")->kindFlags = c.kindFlags;
        N("button")->state = c.state;
        UiInGameButton_Release(0, 5, 5, N("button"));
        UiActionQueue_DispatchPending();
        EXPECT_EQ(actions.size(), c.acts ? 1u : 0u) << c.kindFlags;
        EXPECT_EQ(clicks.size(), c.clicks) << c.kindFlags;
        // The 32-bit word 0xFFFFFF80 is -128 and must reach the driver as the 64-bit -128. Widened
        // without its sign it would arrive as 0xFFFFFF80 and name another sample.
        if (!clicks.empty()) { EXPECT_EQ(clicks[0], 0xFFFFFFFFFFFFFF80ull); }
        EXPECT_EQ(record->modifiers, c.acts ? kModCtrl : 0u);
        if (c.acts) { EXPECT_EQ(N("button")->kindFlags & kUiSpriteOn, 0u); }
    }
    KeyModifierState = savedModifiers;
}

// A held right button clicks the popup child under the pointer once per
// hold: release, press and drag, in this order, with the last event's values.
TEST_F(KindSlotTest, AHeldRightButtonClicksThePopupChildOncePerHold) {
    UiTemplateNode popup = TestNode("popup", &UiImageButtonClass, {100, 100, 120, 120},
                                    {TestNode("child", &LoggedClass, {130, 100, 150, 120})});
    popup.kindFlags = kUiImageOpen | kUiImageOn | kUiImageFirstRelease;
    popup.kindWords = std::vector<uint32_t>(7, 0);
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {popup})));
    UiNode* button = N("popup");
    // Right button down at x 140, y 110, inside the child's rectangle. The log prints the last
    // value first, then y and x: 3,110,140.
    MouseLatch = {4, 140, 110, 3};
    CallLog().clear();
    UiNode_CallTick(button);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"PrimaryRelease child 3,110,140", "PrimaryPress child 3,110,140",
                                                   "PrimaryDrag child 3,110,140"}));
    EXPECT_NE(button->kindFlags & kUiImageRightHeld, 0u);
    EXPECT_EQ(button->kindFlags & kUiImageFirstRelease, 0u);
    CallLog().clear();
    // kUiImageRightHeld is set by now, so a second tick of the same hold clicks nothing. The flag
    // falls on a tick that finds the button up, which arms the next hold.
    UiNode_CallTick(button);
    EXPECT_TRUE(CallLog().empty());
    MouseLatch.buttons = 0;
    UiNode_CallTick(button);
    EXPECT_EQ(button->kindFlags & kUiImageRightHeld, 0u);
    // Held over nothing of the popup: the hold is noted, nothing is clicked.
    MouseLatch = {4, 400, 400, 0};
    UiNode_CallTick(button);
    EXPECT_TRUE(CallLog().empty());
    EXPECT_NE(button->kindFlags & kUiImageRightHeld, 0u);

    // Cursor answers: the child's over the popup, 8 over the button's own
    // rectangle (off its image: there is none) while no popup is pending.
    EXPECT_EQ(UiNode_CallPointerOver(110, 110, button), 8u);
    UiImageButtonPending = button;
    EXPECT_EQ(UiNode_CallPointerOver(110, 110, button), 0u);
    UiImageButtonPending = nullptr;
    // With the popup closed the answer is 0 again, although none is pending: the 8 needs an open
    // popup too.
    button->kindFlags &= ~kUiImageOpen;
    EXPECT_EQ(UiNode_CallPointerOver(110, 110, button), 0u);
}

}  // namespace
