// The node tree: layout, hit tests, relocation, and the default slots that
// climb to the parent.
#include <cstring>

#include "tests/ui/ui_support.h"

using NodeTest = UiTest;

TEST_F(NodeTest, LayoutPlacesChildrenFromOffsetsAndFractions) {
    // Fractions are in units of 2^31, so 0x80000000 takes the parent's whole extent and 0x40000000
    // half of it. Each edge is the parent's left or top, plus the fraction of its width or height,
    // plus the offset. For "centred" in the 300 by 200 parent at (100, 50) the left edge is 100 +
    // 150 - 50 = 200 and the top edge 50 + 100 - 25 = 125.
    constexpr uint32_t kAll = 0x80000000u, kHalf = 0x40000000u;
    struct Case {
        const char* what;
        // Offsets and fractions both run left, top, right, bottom. Right and bottom are placed on
        // their own and not as a size, so an inset from the far edge is negative: 100 + 300 - 7 =
        // 393.
        std::vector<int32_t> offsets;
        std::vector<uint32_t> fractions;
        int32_t left, top, right, bottom;
    } cases[] = {
        {"fixed offsets", {10, 20, 110, 70}, {0, 0, 0, 0}, 110, 70, 210, 120},
        {"right and bottom edges", {0, 0, 0, 0}, {0, 0, kAll, kAll}, 100, 50, 400, 250},
        {"whole parent", {0, 0, 0, 0}, {0, 0, kAll, kAll}, 100, 50, 400, 250},
        {"centred", {-50, -25, 50, 25}, {kHalf, kHalf, kHalf, kHalf}, 200, 125, 300, 175},
        {"inset from the edges", {5, 6, -7, -8}, {0, 0, kAll, kAll}, 105, 56, 393, 242},
        {"outside the parent", {-20, -30, -10, -5}, {0, 0, 0, 0}, 80, 20, 90, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiNode* root = Open(UiTemplate_Build(
            TestPage("page", {100, 50, 400, 250}, {TestNode("child", &LoggedClass, c.offsets, {}, 0, c.fractions)})));
        // The size comes from the root's own rectangle (400 - 100 and 250 - 50) and has to be in
        // place before the children, whose fractions scale it.
        EXPECT_EQ(root->width, 300);
        EXPECT_EQ(root->height, 200);
        UiNode* child = N("child");
        EXPECT_EQ(child->left, c.left);
        EXPECT_EQ(child->top, c.top);
        EXPECT_EQ(child->right, c.right);
        EXPECT_EQ(child->bottom, c.bottom);
        EXPECT_EQ(child->width, c.right - c.left);
        EXPECT_EQ(child->height, c.bottom - c.top);
        // Each case builds its own page, so the chain is emptied before the next one opens.
        UiPage_CloseAll();
    }
}

TEST_F(NodeTest, HitTestOfASiblingChain) {
    struct Case {
        const char* what;
        UiNodeClass* firstClass;
        uint32_t firstState;
        // The point is given as y before x, the order the hit test takes. "Right edge" is
        // therefore 10, 100: row 10, column 100.
        int32_t y, x;
        const char* expected;
    } cases[] = {
        {"earlier sibling wins the overlap", &LoggedClass, 0, 60, 60, "a"},
        {"only the later sibling", &LoggedClass, 0, 120, 120, "b"},
        {"disabled sibling passed over", &LoggedClass, kUiDisabled, 60, 60, "b"},
        {"-1 hides later siblings", &BlindClass, 0, 60, 60, "-"},
        {"-1 only where it is a candidate", &BlindClass, 0, 120, 120, "b"},
        {"left and top edges belong to the node", &LoggedClass, 0, 0, 0, "a"},
        {"right edge does not (the HitAll node takes it)", &LoggedClass, 0, 10, 100, "c"},
        {"bottom edge does not", &LoggedClass, 0, 100, 10, "c"},
        {"child of the candidate takes it", &LoggedClass, 0, 12, 12, "a1"},
        {"HitAll outside every rectangle", &LoggedClass, 0, 300, 300, "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Node a covers 0 to 100 and b 50 to 150, so (60, 60) lies in both and (120, 120) in b
        // alone. Node c sits far away at x 600 but carries kUiHitAll, so it catches the points
        // that neither a nor b takes.
        UiTemplateNode a = TestNode("a", c.firstClass, {0, 0, 100, 100}, {TestNode("a1", &LoggedClass, {10, 10, 20, 20})},
                                    c.firstState);
        Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480},
                                       {a, TestNode("b", &LoggedClass, {50, 50, 150, 150}),
                                        TestNode("c", &LoggedClass, {600, 0, 610, 10}, {}, kUiHitAll)})));
        // The walk starts at a and goes on through its later siblings. A -1 from a ends it at
        // once: at (60, 60) the result is no node at all, neither b nor the HitAll node c.
        UiNode* hit = UiNode_HitTestChildren(c.y, c.x, N("a"));
        EXPECT_EQ(NodeName(hit), c.expected);
        UiPage_CloseAll();
    }
}

// Links in a template copy are offsets from its start, and relocation turns them into addresses by
// adding the base. That may happen only once per copy, since a second addition would make every
// link point elsewhere.
TEST_F(NodeTest, RelocationHappensOncePerCopy) {
    UiTemplate t = UiTemplate_Build(TestPage(
        "page", {0, 0, 640, 480},
        {TestNode("a", &LoggedClass, {0, 0, 10, 10}, {TestNode("a1", &LoggedClass, {0, 0, 5, 5})}),
         TestNode("b", &LoggedClass, {0, 0, 10, 10})}));
    UiNode* first = Copy(t);
    uint32_t base = Ptr32_FromPointer(first);
    first->width = 0;
    // RelocateChildren fixes the nodes below the root, not the root's own child link, so the
    // caller converts that link first. Otherwise the walk would start at a bare offset.
    first->firstChild += base;
    UiNode_RelocateChildren(base, first);
    // The order is depth first: a, then its child a1, then the sibling b.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"Relocate a", "Relocate a1", "Relocate b"}));
    UiNode* a = N("a");
    EXPECT_EQ(a->nextSibling, Ptr32_FromPointer(N("b")));
    EXPECT_EQ(a->firstChild, Ptr32_FromPointer(N("a1")));
    EXPECT_EQ(a->parent, base);
    // An end marker stays kUiNone. Adding the base to it would turn the end of a chain into a wild
    // address.
    EXPECT_EQ(N("b")->nextSibling, kUiNone);
    EXPECT_EQ(N("a1")->firstChild, kUiNone);
    // The width is still 0 although the offsets span 10 units: relocation sets links only, and
    // sizes come with the layout.
    EXPECT_EQ(a->width, 0);

    // Again: the walk stops at the first relocated child; nothing changes.
    std::vector<uint8_t> before(t.bytes.size());
    // The whole copy is compared byte by byte, so a change to any field of any node would show,
    // not just one to the links tested above.
    std::memcpy(before.data(), first, before.size());
    CallLog().clear();
    UiNode_RelocateChildren(base, first);
    EXPECT_TRUE(CallLog().empty());
    EXPECT_EQ(std::memcmp(before.data(), first, before.size()), 0);

    // A fresh copy of the same template is relocated to its own addresses.
    UiNode* second = Copy(t);
    uint32_t secondBase = Ptr32_FromPointer(second);
    second->width = 0;
    second->firstChild += secondBase;
    UiNode_RelocateChildren(secondBase, second);
    // N now finds the nodes of the second copy, so the first copy can be checked only through the
    // pointer kept in a.
    EXPECT_EQ(N("a")->parent, secondBase);
    EXPECT_EQ(N("a")->nextSibling, Ptr32_FromPointer(N("b")));
    EXPECT_EQ(a->parent, base);  // the first copy keeps its links
}

// Focused and DoublePress describe a running page, so values left in a template must not survive
// into a copy. TabStop and HitAll are properties of the node and stay.
TEST_F(NodeTest, RelocationClearsFocusedAndDoublePress) {
    UiNode* root = Copy(UiTemplate_Build(TestPage(
        "page", {0, 0, 640, 480},
        {TestNode("a", &LoggedClass, {0, 0, 10, 10}, {}, kUiFocused | kUiDoublePress | kUiTabStop | kUiHitAll)})));
    uint32_t base = Ptr32_FromPointer(root);
    root->firstChild += base;
    UiNode_RelocateChildren(base, root);
    EXPECT_EQ(N("a")->state, kUiTabStop | kUiHitAll);
}

TEST_F(NodeTest, SecondaryPressClimbsWithTheCapture) {
    Open(UiTemplate_Build(TestPage(
        "page", {0, 0, 640, 480},
        {TestNode("handler", &HandlerClass, {0, 0, 100, 100},
                  {TestNode("mid", &LoggedClass, {0, 0, 50, 50}, {TestNode("leaf", &LoggedClass, {0, 0, 20, 20})})})})));
    // Opening the page logs calls too, so the log is emptied to leave only those of the press.
    CallLog().clear();
    UiPointer_Press(N("leaf"), 2, 0, 0, 5, 6);
    // Leaf and mid pass the press to their parents. The handler takes it and at once receives a
    // first drag with the same coordinates.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"SecondaryPress leaf 0,5,6", "SecondaryPress mid 0,5,6",
                                                   "SecondaryPress handler 0,5,6", "SecondaryDrag handler 0,5,6"}));
    // The capture ends at the node that took the press, not at the leaf under the pointer, so
    // later drags go straight to the handler.
    EXPECT_EQ(UiCaptureNode, Ptr32_FromPointer(N("handler")));
    EXPECT_EQ(UiCaptureButton, 2);
}

TEST_F(NodeTest, SecondaryPressAtARootClearsTheCapture) {
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {TestNode("leaf", &LoggedClass, {0, 0, 20, 20})})));
    CallLog().clear();
    UiPointer_Press(N("leaf"), 2, 0, 0, 5, 6);
    // The page has no parent to pass the press to, so the climb ends there, and no drag follows
    // because nobody took it.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"SecondaryPress leaf 0,5,6", "SecondaryPress page 0,5,6"}));
    EXPECT_EQ(UiCaptureNode, kUiNone);
    // 255 means that no button is held; it goes together with a capture node of kUiNone.
    EXPECT_EQ(UiCaptureButton, 255);
}

TEST_F(NodeTest, WheelClimbsToTheFirstHandlerOrTheRoot) {
    Open(UiTemplate_Build(TestPage(
        "page", {0, 0, 640, 480},
        {TestNode("mid", &LoggedClass, {0, 0, 50, 50}, {TestNode("leaf", &LoggedClass, {0, 0, 20, 20})}),
         TestNode("handler", &HandlerClass, {100, 100, 200, 200},
                  {TestNode("inner", &LoggedClass, {40, 40, 60, 60})})})));
    CallLog().clear();
    // The node under the pointer first gets PointerOver, then the wheel step, which climbs until a
    // class handles it. On this branch none does, so the root is the last to be called.
    UiPointer_Move(-2, 5, 5);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"PointerOver leaf 0,5,5", "Wheel leaf -2,5,5", "Wheel mid -2,5,5",
                                                   "Wheel page -2,5,5"}));
    CallLog().clear();
    // The inner node is placed from its parent at (100, 100) and so covers 140 to 160, which
    // contains (150, 150). The handler stops the climb and the page gets no Wheel call.
    UiPointer_Move(3, 150, 150);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"PointerOver inner 0,150,150", "Wheel inner 3,150,150",
                                                   "Wheel handler 3,150,150"}));
    CallLog().clear();
    // A step of 0 is plain movement: PointerOver is sent, but no Wheel call.
    UiPointer_Move(0, 150, 150);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"PointerOver inner 0,150,150"}));
}

TEST_F(NodeTest, SetStateFlagsClearsActiveOnTheWholeTreeOnly) {
    UiNode* root = Open(UiTemplate_Build(TestPage(
        "page", {0, 0, 640, 480},
        {TestNode("a", &LoggedClass, {0, 0, 10, 10}, {TestNode("a1", &LoggedClass, {0, 0, 5, 5}, {}, kUiDisabled)},
                  kUiTabStop | kUiHitAll)})));
    // The first argument holds the bits to set, the second the bits to keep. 0xFFFFFFFE drops bit
    // 0 alone, in the root and all its descendants.
    UiNode_CallSetStateFlags(0, 0xFFFFFFFEu, root);
    EXPECT_EQ(root->state, 0u);
    // The template did not ask for Focused: opening the page gave the focus to its tab stop, and
    // clearing Active leaves that bit alone.
    EXPECT_EQ(N("a")->state, kUiTabStop | kUiHitAll | kUiFocused);
    EXPECT_EQ(N("a1")->state, kUiDisabled);
}

TEST_F(NodeTest, DrawChildrenDrawsWhatMeetsTheClip) {
    UiNode* root = Open(UiTemplate_Build(TestPage(
        "page", {0, 0, 640, 480},
        {TestNode("inside", &LoggedClass, {10, 10, 20, 20}), TestNode("atRightEdge", &LoggedClass, {100, 10, 120, 20}),
         TestNode("pastRight", &LoggedClass, {101, 10, 120, 20}), TestNode("endsAtLeft", &LoggedClass, {0, 10, 5, 20}),
         TestNode("atBottomEdge", &LoggedClass, {10, 50, 20, 60})})));
    CallLog().clear();
    // The clip is passed as bottom, right, top, left: 50, 100, 0, 5. A node that starts exactly at
    // the right or bottom limit (x 100, y 50) is still drawn, one that starts at x 101 is not, and
    // neither is one that ends exactly at the left limit 5.
    UiNode_DrawChildren(50, 100, 0, 5, root);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"Draw inside", "Draw atRightEdge", "Draw atBottomEdge"}));
}

TEST_F(NodeTest, RootFollowsParentsToMinusOneOrZero) {
    Open(UiTemplate_Build(TestPage(
        "page", {0, 0, 640, 480},
        {TestNode("a", &LoggedClass, {0, 0, 10, 10}, {TestNode("a1", &LoggedClass, {0, 0, 5, 5})})})));
    EXPECT_EQ(NodeName(UiNode_Root(N("a1"))), "page");
    // A parent of 0 ends the climb just as kUiNone does, so a becomes the root for everything
    // below it.
    N("a")->parent = 0;
    EXPECT_EQ(NodeName(UiNode_Root(N("a1"))), "a");
}

TEST(NodeClassTest, TablesHoldTheRoutinesAddresses) {
    UiNodeRoutines defaults = UiNodeRoutines_Defaults();
    UiNodeClass table{};
    UiNodeClass_Fill(&table, defaults);
    // The defaults leave the draw slot at 0, so a class that is to be drawn has to supply its own
    // routine; hit tests and keys have working defaults.
    EXPECT_EQ(table.slots[kUiSlotDraw], 0u);
    EXPECT_EQ(table.slots[kUiSlotHitTest], Ptr32_FromPointer(reinterpret_cast<const void*>(&UiNode_HitTest)));
    EXPECT_EQ(table.slots[kUiSlotKey], Ptr32_FromPointer(reinterpret_cast<const void*>(&UiNode_IgnoreKey)));
    EXPECT_EQ(UiPageStackClass.slots[kUiSlotDraw],
              Ptr32_FromPointer(reinterpret_cast<const void*>(&UiNode_DrawChildren)));
    EXPECT_EQ(UiPageStackClass.slots[kUiSlotRelocate],
              Ptr32_FromPointer(reinterpret_cast<const void*>(&UiPageStack_Relocate)));
    // A page stack fills every slot, including the draw slot that the defaults leave empty.
    for (uint32_t slot : UiPageStackClass.slots) EXPECT_NE(slot, 0u);
}
