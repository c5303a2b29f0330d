// Keyboard focus and the key dispatch.
#include "tests/ui/ui_support.h"

namespace {

int fallbacks;
void countFallback(uint32_t, uint32_t key, UiNode* root) {
    ++fallbacks;
    CallLog().push_back("KeyFallback " + NodeName(root) + " " + std::to_string(key));
}

class FocusTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        fallbacks = 0;
    }
    // page: a (TabStop), b (Focusable, inside box), c (TabStop), d (TabStop, disabled).
    void OpenForm() {
        static const UiPageHandlers handlers = UiPageHandlers_Make(nullptr, nullptr, nullptr, countFallback, nullptr);
        Open(UiTemplate_Build(TestPage(
                 "page", {0, 0, 640, 480},
                 {TestNode("a", &LoggedClass, {0, 0, 10, 10}, {}, kUiTabStop),
                  TestNode("box", &LoggedClass, {0, 20, 100, 100}, {TestNode("b", &LoggedClass, {0, 0, 10, 10}, {}, kUiFocusable)}),
                  TestNode("d", &LoggedClass, {0, 0, 10, 10}, {}, kUiTabStop | kUiDisabled),
                  TestNode("c", &LoggedClass, {0, 0, 10, 10}, {}, kUiTabStop)})),
             &handlers);
        CallLog().clear();
    }
};

}  // namespace

TEST_F(FocusTest, ALaterNodeTakesTheKeyAndGainsTheFocus) {
    OpenForm();
    KindWords(N("c"))->takenKey = 'x';
    UiInput_DispatchKey('x', 0);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"Key a", "Key b", "Key c"}));
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("c")));
    CheckChain();
    // Tab, which no node takes: offered around the tree back to the focus.
    CallLog().clear();
    UiInput_DispatchKey(kUiKeyTab, 0);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"Key c", "Key a", "Key b", "KeyFallback page 65538"}));
    EXPECT_EQ(fallbacks, 1);
}

TEST_F(FocusTest, AKeyNobodyTakesPassesTheRootTwiceThenFallsBack) {
    OpenForm();
    // The focus node no longer counts as focusable: the walk never meets it.
    N("a")->state &= ~kUiTabStop;
    UiInput_DispatchKey('q', 0);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"Key a", "Key b", "Key c", "Key b", "Key c", "KeyFallback page 113"}));
    EXPECT_EQ(fallbacks, 1);
}

TEST_F(FocusTest, KeysWithoutFocusGoToTheFallbackAndKeysInACaptureAreLost) {
    OpenForm();
    UiFocus_Set(nullptr);
    UiInput_DispatchKey('q', 0);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"KeyFallback page 113"}));
    CallLog().clear();
    UiFocus_Set(N("a"));
    UiCaptureNode = Ptr32_FromPointer(N("a"));
    UiCaptureButton = 0;
    FakeKeys() = {{'q', 0}, {'r', 0}};
    UiInput_DispatchKeys();
    EXPECT_TRUE(CallLog().empty());
    EXPECT_TRUE(FakeKeys().empty());
}

TEST_F(FocusTest, MoveToFirstChoosesTheFirstTabStopOrTheLastFocusable) {
    struct Case {
        const char* what;
        uint32_t states[3];  // x, y (child of x), z
        const char* expected;
    } cases[] = {
        {"first TabStop", {kUiFocusable, kUiTabStop, kUiTabStop}, "y"},
        {"only Focusable: the last", {kUiFocusable, kUiFocusable, 0}, "y"},
        {"Focusable before and after a TabStop", {kUiFocusable, 0, kUiTabStop}, "z"},
        {"disabled parent: children still walked", {kUiTabStop | kUiDisabled, kUiTabStop, 0}, "y"},
        {"nothing focusable: the focus stays", {0, 0, 0}, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(UiTemplate_Build(TestPage("base", {0, 0, 10, 10}, {TestNode("before", &LoggedClass, {0, 0, 1, 1}, {}, kUiTabStop)})));
        Open(UiTemplate_Build(TestPage(
            "page", {0, 0, 640, 480},
            {TestNode("x", &LoggedClass, {0, 0, 10, 10}, {TestNode("y", &LoggedClass, {0, 0, 5, 5}, {}, c.states[1])},
                      c.states[0]),
             TestNode("z", &LoggedClass, {0, 0, 10, 10}, {}, c.states[2])})));
        EXPECT_EQ(NodeName(UiNode_At(UiFocusNode)), c.expected);
        UiTopPage = kUiNone;
        UiFocus_Set(nullptr);
    }
}

TEST_F(FocusTest, MoveNextWrapsAndSkipsDisabledNodes) {
    OpenForm();
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        UiFocus_MoveNext();
        order.push_back(NodeName(UiNode_At(UiFocusNode)));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a", "b"}));
    CheckChain();
}

// The way back goes the same ring the other way round; without a focus
// nothing changes.
TEST_F(FocusTest, MovePreviousWrapsTheOtherWayAndSkipsDisabledNodes) {
    OpenForm();
    ASSERT_EQ(NodeName(UiNode_At(UiFocusNode)), "a");
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        UiFocus_MovePrevious();
        order.push_back(NodeName(UiNode_At(UiFocusNode)));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a", "c"}));
    UiFocus_Set(nullptr);
    UiFocus_MovePrevious();
    EXPECT_EQ(UiNode_At(UiFocusNode), nullptr);
    CheckChain();
}

TEST_F(FocusTest, WithdrawMovesTheFocusOrClearsIt) {
    OpenForm();
    UiFocus_Withdraw(N("c"));  // not the focus node: nothing
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("a")));
    UiFocus_Withdraw(N("a"));
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("b")));
    UiTopPage = kUiNone;
    UiFocus_Set(nullptr);
    Open(UiTemplate_Build(TestPage("single", {0, 0, 640, 480}, {TestNode("only", &LoggedClass, {0, 0, 5, 5}, {}, kUiTabStop)})));
    UiFocus_Withdraw(N("only"));
    EXPECT_EQ(UiFocusNode, kUiNone);
    EXPECT_EQ(N("only")->state & kUiFocused, 0u);
}

TEST_F(FocusTest, OfferAndWithdrawOverASubtree) {
    OpenForm();
    UiFocus_WithdrawFromSubtree(N("page"));
    // a moved on to b, b on to c, c (the last) back to a... until one stays.
    EXPECT_NE(UiFocusNode, kUiNone);
    UiFocus_Set(nullptr);
    UiFocus_OfferToSubtree(N("box"));
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("b")));
    UiFocus_OfferToSubtree(N("page"));  // a focus exists: nothing changes
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("b")));
    UiFocus_Set(nullptr);
    UiFocus_Offer(N("d"));  // Disabled is not looked at
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("d")));
}

TEST_F(FocusTest, AKeyOfferedToASubtreeGoesToItsEnabledControlsInTreeOrderAndLeavesTheFocus) {
    OpenForm();
    UiFocus_Set(N("a"));
    CallLog().clear();
    // Nobody takes it: every enabled control is asked once (d, disabled,
    // never), and no fallback follows.
    EXPECT_FALSE(UiInput_OfferKeyToSubtree(N("page"), 0, 'q'));
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"Key a", "Key b", "Key c"}));
    EXPECT_EQ(fallbacks, 0);
    // c takes it: the walk stops there and the focus stays on a.
    CallLog().clear();
    KindWords(N("c"))->takenKey = 'x';
    EXPECT_TRUE(UiInput_OfferKeyToSubtree(N("page"), 0, 'x'));
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"Key a", "Key b", "Key c"}));
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("a")));
    // Only the subtree is walked.
    CallLog().clear();
    EXPECT_FALSE(UiInput_OfferKeyToSubtree(N("box"), 0, 'x'));
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"Key b"}));
}

TEST_F(FocusTest, ABadLinkIsTreatedAsNoneAndLoggedAtMost20Times) {
    LogCapture log;
    OpenForm();
    N("b")->nextSibling = 0x1000;  // nothing is mapped there
    for (int i = 0; i < 25; ++i) UiInput_DispatchKey('q', 0);
    EXPECT_EQ(fallbacks, 25);
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 20u);
    std::string expected = Log_Format("ui focus walk: node %p (vtable ", static_cast<void*>(N("b")));
    EXPECT_EQ(lines[0].rfind(expected, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" flags 00000021) has bad nextSibling link 0000000000001000; focus " +
                            Log_Format("%p", static_cast<void*>(N("a"))) + " (vtable "),
              std::string::npos)
        << lines[0];
}
