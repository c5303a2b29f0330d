// Pages: opening, raising and closing, close queries, closing down to the
// base page, placement on the screen and page stacks. The chain is checked
// after every operation.
#include "tests/ui/ui_support.h"
#include "ui/button.h"

namespace {

// A nonzero result refuses the close and 0 allows it. Both handlers log the page's name, so a test
// can see which pages were asked and in what order.
uint8_t keepOpen(UiNode* root) {
    CallLog().push_back("CloseQuery " + NodeName(root));
    return 1;
}
uint8_t letClose(UiNode* root) {
    CallLog().push_back("CloseQuery " + NodeName(root));
    return 0;
}

// The single tab stop on each page takes the focus when the page opens, and its state bits show
// whether the page is Active. Tests can therefore follow both through the node "<page>.button".
class PageTest : public UiTest {
protected:
    // A page of one focusable button, at a fixed rectangle.
    UiNode* OpenPage(const std::string& name, const UiPageHandlers* handlers = nullptr,
                     std::vector<int32_t> rect = {0, 0, 640, 480}) {
        return Open(UiTemplate_Build(
                        TestPage(name, rect, {TestNode(name + ".button", &LoggedClass, {10, 10, 50, 30}, {}, kUiTabStop)})),
                    handlers);
    }
};

}  // namespace

TEST_F(PageTest, OpeningStacksPagesAndMovesActiveAndFocus) {
    OpenPage("a");
    EXPECT_EQ(Chain(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("a.button")));
    OpenPage("b");
    OpenPage("c");
    // The chain is listed from the top page down.
    EXPECT_EQ(Chain(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("c.button")));
    // Only the top page's nodes are Active, so opening a page has to clear the bit on the page it
    // covers.
    EXPECT_EQ(N("a.button")->state & kUiActive, 0u);
    EXPECT_NE(N("c.button")->state & kUiActive, 0u);
}

TEST_F(PageTest, OpeningClearsCaptureAndHoveredTooltip) {
    OpenPage("a");
    // The capture and the tooltip are set by hand to a node of the lower page. If they outlived
    // the opening, a covered page would go on receiving pointer input.
    UiCaptureNode = Ptr32_FromPointer(N("a.button"));
    UiCaptureButton = 0;
    UiTooltip.hoveredNode = Ptr32_FromPointer(N("a.button"));
    OpenPage("b");
    EXPECT_EQ(UiCaptureNode, kUiNone);
    EXPECT_EQ(UiCaptureButton, 255);
    EXPECT_EQ(UiTooltip_HoveredNode(), nullptr);
}

TEST_F(PageTest, APageWithoutFocusableNodesKeepsTheFocusBelow) {
    OpenPage("a");
    // The label is neither a tab stop nor focusable, so the new page has nothing to offer and the
    // focus stays where it was.
    Open(UiTemplate_Build(TestPage("plain", {0, 0, 100, 100}, {TestNode("label", &LoggedClass, {0, 0, 5, 5})})));
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("a.button")));
}

TEST_F(PageTest, RaiseAndCloseSequences) {
    OpenPage("a");
    OpenPage("b");
    OpenPage("c");
    // Raising takes the page out of its place and puts it on top; the others keep their order, so
    // c, b, a becomes a, c, b.
    UiPage_Raise(N("a"));
    CheckChain();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("a.button")));
    UiPage_Raise(N("b"));
    CheckChain();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"b", "a", "c"}));
    // The top page, or a page not in the chain: nothing.
    UiPage_Raise(N("b"));
    CheckChain();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"b", "a", "c"}));
    // Close accepts any node of the page and finds the root itself. A result of 0 means that the
    // page did not refuse.
    EXPECT_EQ(UiPage_Close(N("b.button")), 0);
    CheckChain();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("a.button")));
    // Page b is closed by now. Raising it must not bring it back into the chain.
    UiPage_Raise(N("b"));
    CheckChain();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(PageTest, ClosingALowerPageTakesThePagesAboveWithIt) {
    OpenPage("a");
    OpenPage("b");
    OpenPage("c");
    // Pages close from the top down until the given one is gone, so c goes before b.
    EXPECT_EQ(UiPage_Close(N("b")), 0);
    CheckChain();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"a"}));
    // The page that comes to the top gets back both its Active bits and the focus.
    EXPECT_NE(N("a.button")->state & kUiActive, 0u);
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("a.button")));
    // The closed pages are out of the chain: closing them again does nothing
    // (each close on its own: two of them could cancel out).
    EXPECT_EQ(UiPage_Close(N("c")), 0);
    CheckChain();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("a.button")));
    EXPECT_EQ(UiPage_Close(N("b")), 0);
    CheckChain();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(UiPage_Close(N("c.button")), 0);
    CheckChain();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"a"}));
}

TEST_F(PageTest, ClosingInvalidatesEveryOpenPage) {
    OpenPage("a");
    OpenPage("b", nullptr, {10, 20, 30, 40});
    OpenPage("c");
    // Closing leaves b and a open, and both are queued for redrawing with their whole rectangles,
    // from the top page down. The closed page c has no entry.
    UiPage_Close(N("c"));
    uint32_t count = 0;
    const UiDirtyRect* rects = UiDirtyRects(&count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(rects[0].root, Ptr32_FromPointer(N("b")));
    EXPECT_EQ(rects[0].rootAgain, rects[0].root);
    EXPECT_EQ(rects[0].left, 10);
    EXPECT_EQ(rects[0].top, 20);
    EXPECT_EQ(rects[0].right, 30);
    EXPECT_EQ(rects[0].bottom, 40);
    EXPECT_EQ(rects[1].root, Ptr32_FromPointer(N("a")));
}

TEST_F(PageTest, CloseQueryRefusalKeepsThePage) {
    static const UiPageHandlers refuses = UiPageHandlers_Make(keepOpen, nullptr, nullptr, nullptr, nullptr);
    static const UiPageHandlers agrees = UiPageHandlers_Make(letClose, nullptr, nullptr, nullptr, nullptr);
    OpenPage("a", &agrees);
    OpenPage("b", &refuses);
    OpenPage("c", &agrees);
    CallLog().clear();
    // Page c agrees and closes, b refuses, and the loop ends there: page a is never asked, as the
    // log shows. Going on after a refusal would ask the same top page forever.
    UiPage_CloseAll();
    CheckChain();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"CloseQuery c", "CloseQuery b"}));
    // A result of 1 reports the refusal to the caller, also when the close was asked for through a
    // child node.
    EXPECT_EQ(UiPage_Close(N("b.button")), 1);
    // A refusal invalidates the page below.
    uint32_t count = 0;
    const UiDirtyRect* rects = UiDirtyRects(&count);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(rects[count - 1].root, Ptr32_FromPointer(N("a")));
}

TEST_F(PageTest, CloseToBaseStopsAtTheBottomPage) {
    static const UiPageHandlers refuses = UiPageHandlers_Make(keepOpen, nullptr, nullptr, nullptr, nullptr);
    struct Case {
        const char* what;
        int pages;
        // Pages are numbered in opening order, so p0 is the base. With four pages and index 2
        // refusing, p3 closes, p2 stays, and p2, p1, p0 are left.
        int refusing;  // index of the page that refuses (-1 none)
        std::vector<std::string> left;
    } cases[] = {
        {"three pages leave the base", 3, -1, {"p0"}},
        {"a refusal stops it", 4, 2, {"p2", "p1", "p0"}},
        {"one page: nothing", 1, -1, {"p0"}},
        {"no page: nothing", 0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // GCC 12 reads the standard library's insertion of a literal in front of a
        // temporary string as a copy past its end or onto itself; the string grows to
        // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
        for (int i = 0; i < c.pages; ++i) OpenPage("p" + std::to_string(i), i == c.refusing ? &refuses : nullptr);
#pragma GCC diagnostic pop
        // The base page is kept without any refusal on its part, and an empty chain is accepted.
        UiPage_CloseToBase();
        CheckChain();
        EXPECT_EQ(Chain(), c.left);
        // The chain is reset by hand, because the refusing page would also stop UiPage_CloseAll
        // and so leak into the next case.
        UiTopPage = kUiNone;
        UiFocusNode = kUiNone;
    }
}

TEST_F(PageTest, CloseAllEmptiesTheChain) {
    OpenPage("a");
    OpenPage("b");
    // Unlike UiPage_CloseToBase, this closes the bottom page as well.
    UiPage_CloseAll();
    EXPECT_EQ(UiTopPage, kUiNone);
    EXPECT_EQ(UiFocusNode, kUiNone);
    // The focus is recorded twice, in UiFocusNode and as a bit in the node. Both have to be
    // cleared, or the page would show a stale focus when opened again.
    EXPECT_EQ(N("a.button")->state & kUiFocused, 0u);
}

TEST_F(PageTest, OpeningAnOpenPageRaisesItInsteadOfPushingIt) {
    static const UiPageHandlers other = UiPageHandlers_Make(letClose, nullptr, nullptr, nullptr, nullptr);
    UiNode* a = OpenPage("a");
    OpenPage("b");
    CallLog().clear();
    // Page a lies below b here. A second push would link it into the chain twice and make the
    // chain a loop, so the open only raises it.
    UiPage_Open(&other, a);
    CheckChain();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"a", "b"}));
    // The handlers of the latest open replace those given before, even though the page was already
    // in the chain.
    EXPECT_EQ(UiPage_Root(a)->handlers, Ptr32_FromPointer(&other));
    // Opened again while on top: still one entry, not relocated again.
    UiPage_Open(&other, a);
    CheckChain();
    EXPECT_EQ(Chain(), (std::vector<std::string>{"a", "b"}));
    // A search limited to position 0 tests for the prefix. Other calls may be logged while a page
    // is raised; only a relocation would be wrong, since the links are addresses already.
    for (const std::string& line : CallLog()) EXPECT_NE(line.rfind("Relocate", 0), 0u) << line;
    UiPage_CloseAll();
    EXPECT_EQ(UiTopPage, kUiNone);
}

TEST_F(PageTest, ACopyOpenedAgainIsNotRelocatedAgain) {
    UiNode* a = OpenPage("a");
    UiPage_Close(a);
    CallLog().clear();
    // A closed copy keeps its relocated links, so opening it again must put it back into the chain
    // without adding the base a second time.
    UiPage_Open(UiPage_Handlers(a), a);
    CheckChain();
    for (const std::string& line : CallLog()) EXPECT_NE(line.rfind("Relocate", 0), 0u) << line;
    EXPECT_EQ(N("a.button")->parent, Ptr32_FromPointer(a));
}

TEST_F(PageTest, AnEmptyPageKeepsItsChildLinkEmpty) {
    UiNode* root = Open(UiTemplate_Build(TestPage("empty", {0, 0, 10, 10}, {})));
    // kUiNone marks the missing child and must pass through the opening unchanged; with the base
    // added it would look like a real address.
    EXPECT_EQ(root->firstChild, kUiNone);
    EXPECT_EQ(Chain(), (std::vector<std::string>{"empty"}));
}

TEST_F(PageTest, PagesArePlacedFromTheScreenSize) {
    constexpr uint32_t kHalf = 0x40000000u, kAll = 0x80000000u;
    // All four edges hang on the middle of the screen, which keeps the dialog centred at 432 by
    // 288. On 640 by 480 the left edge is 320 - 216 = 104 and the top edge 240 - 144 = 96.
    UiTemplateNode dialog = TestNode("dialog", &LoggedClass, {-216, -144, 216, 144}, {}, 0, {kHalf, kHalf, kHalf, kHalf});
    dialog.kindWords = {0, 0, kUiNone};
    // The page spans the whole screen and its child hangs on the far corner, so the child's left
    // edge is 640 - 10 = 630. It moves only if a new layout reaches the children as well as the
    // roots.
    UiTemplateNode full = TestNode("full", &LoggedClass, {0, 0, 0, 0}, {TestNode("corner", &LoggedClass, {-10, -10, 0, 0}, {}, 0, {kAll, kAll, kAll, kAll})},
                                   0, {0, 0, kAll, kAll});
    Open(UiTemplate_Build(full));
    UiNode* d = Open(UiTemplate_Build(dialog));
    EXPECT_EQ(d->left, 104);
    EXPECT_EQ(d->top, 96);
    EXPECT_EQ(d->right, 536);
    EXPECT_EQ(d->bottom, 384);
    EXPECT_EQ(N("corner")->left, 630);
    ScreenSurface.width = 800;
    ScreenSurface.height = 600;
    // Changing the surface size moves nothing by itself. The relayout covers every open page, also
    // the one below the dialog, whose left edge becomes 400 - 216 = 184.
    UiPage_RelayoutAll();
    CheckChain();
    EXPECT_EQ(N("full")->right, 800);
    EXPECT_EQ(N("full")->bottom, 600);
    EXPECT_EQ(N("corner")->left, 790);
    EXPECT_EQ(N("corner")->top, 590);
    EXPECT_EQ(d->left, 184);
    EXPECT_EQ(d->top, 156);
}

namespace {

// Each inner vector is the sibling chain of one page. An empty inner vector makes a page without
// nodes, an empty outer one a stack without pages.
UiTemplateNode StackNode(std::vector<std::vector<UiTemplateNode>> pages) {
    UiTemplateNode stack = TestNode("stack", &UiPageStackClass, {0, 0, 200, 200});
    stack.kindWords.clear();
    stack.pages = std::move(pages);
    return stack;
}

}  // namespace

TEST_F(PageTest, PageStacksShowOnePageAtATime) {
    UiTemplateNode stack = StackNode({
        {TestNode("p0.a", &LoggedClass, {0, 0, 100, 100}, {}, kUiTabStop), TestNode("p0.b", &LoggedClass, {0, 0, 10, 10})},
        {TestNode("p1.a", &LoggedClass, {0, 0, 100, 100}, {TestNode("p1.inner", &LoggedClass, {5, 5, 50, 50}, {}, kUiFocusable)})},
        {},
    });
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {stack})));
    UiNode* s = N("stack");
    EXPECT_EQ(UiPageStack_CurrentPage(s), 0u);
    // Every page was relocated and laid out, and is Active.
    EXPECT_EQ(N("p1.inner")->parent, Ptr32_FromPointer(N("p1.a")));
    EXPECT_EQ(N("p1.a")->parent, Ptr32_FromPointer(s));
    EXPECT_EQ(N("p1.inner")->left, 5);
    EXPECT_NE(N("p1.inner")->state & kUiActive, 0u);
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("p0.a")));
    // Hit tests reach the shown page only, never the stack itself.
    EXPECT_EQ(NodeName(UiNode_HitTestChildren(20, 20, s)), "p0.a");
    // The point lies inside the stack's 200 by 200 rectangle but outside the 100 by 100 node of
    // the page, so nothing is hit.
    EXPECT_EQ(NodeName(UiNode_HitTestChildren(150, 150, s)), "-");

    UiPageStack_ShowPage(1, s);
    CheckChain();
    EXPECT_EQ(UiPageStack_CurrentPage(s), 1u);
    // The search for a new focus goes down into children and also accepts a node that is focusable
    // without being a tab stop.
    EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(N("p1.inner")));
    EXPECT_EQ(NodeName(UiNode_HitTestChildren(20, 20, s)), "p1.inner");

    // The page shown, or an index past the pages: nothing, no invalidation.
    UiRedraw_InvalidateAllPages();
    uint32_t before = 0, after = 0;
    UiDirtyRects(&before);
    UiPageStack_ShowPage(1, s);
    // The stack has three pages, so 3 is the first index out of range.
    UiPageStack_ShowPage(3, s);
    UiDirtyRects(&after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(UiPageStack_CurrentPage(s), 1u);

    // An empty page: the focus is withdrawn and nothing takes it.
    UiPageStack_ShowPage(2, s);
    EXPECT_EQ(UiPageStack_CurrentPage(s), 2u);
    EXPECT_EQ(UiFocusNode, kUiNone);
    // The current page is found by comparing firstChild with the heads of the pages. A nested node
    // is no head, so the result is the page count, 3, which callers must not use as an index.
    s->firstChild = Ptr32_FromPointer(N("p1.inner"));
    EXPECT_EQ(UiPageStack_CurrentPage(s), 3u);
}

// Showing a page can leave the focus on the page it hides (the withdrawal
// walks that page while it is still shown, and the hidden page is all the
// walk finds): a key then reaches none of the hidden page's nodes, but the
// page's fallback, as without a focus.
TEST_F(PageTest, AKeyWithTheFocusOnAHiddenPageGoesToTheFallback) {
    // The handler is a lambda without captures, so it can reach the list only because the list is
    // static. It is cleared first because it would keep its content if the test ran again.
    static std::vector<std::string> fallbackKeys;
    fallbackKeys.clear();
    static const UiPageHandlers handlers = UiPageHandlers_Make(
        nullptr, nullptr, nullptr,
        [](uint32_t, uint32_t key, UiNode*) { fallbackKeys.push_back(std::to_string(key)); }, nullptr);
    UiTemplateNode stack = StackNode({
        {TestNode("p0.a", &LoggedClass, {0, 0, 100, 100}, {}, kUiTabStop),
         TestNode("p0.back", &LoggedClass, {0, 0, 10, 10}, {}, kUiTabStop)},
        {TestNode("p1.a", &LoggedClass, {0, 0, 100, 100})},
    });
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480}, {stack})), &handlers);
    // This node would take Escape if the dispatch reached it, so a silent log proves that the
    // hidden page was left out.
    KindWords(N("p0.back"))->takenKey = kUiKeyEscape;
    UiPageStack_ShowPage(1, N("stack"));
    ASSERT_EQ(UiFocusNode, Ptr32_FromPointer(N("p0.a"))) << "the focus stays on the hidden page";
    CallLog().clear();
    UiInput_DispatchKey(kUiKeyEscape, 0);
    EXPECT_TRUE(CallLog().empty()) << "no node of the hidden page saw the key";
    EXPECT_EQ(fallbackKeys, std::vector<std::string>{std::to_string(kUiKeyEscape)});
    // Shown again, the page takes its keys as before.
    UiPageStack_ShowPage(0, N("stack"));
    // Setting the focus gives the dispatch a known starting node, whatever showing the page did
    // with it.
    UiFocus_Set(N("p0.a"));
    CallLog().clear();
    UiInput_DispatchKey(kUiKeyEscape, 0);
    // The focused node is asked first and passes the key on; its sibling takes it. The fallback is
    // not called again, so its list still holds one entry.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"Key p0.a", "Key p0.back"}));
    EXPECT_EQ(fallbackKeys.size(), 1u);
}

TEST_F(PageTest, PageStacksDisableAndFlagEveryPage) {
    Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480},
                                   {StackNode({{TestNode("p0.a", &LoggedClass, {0, 0, 10, 10})},
                                               {TestNode("p1.a", &LoggedClass, {0, 0, 10, 10})}})})));
    // The flags must reach page 1 although page 0 is the one shown; a walk along firstChild alone
    // would miss it.
    UiNode_CallSetStateFlags(0, ~kUiActive, N("page"));
    EXPECT_EQ(N("p1.a")->state & kUiActive, 0u);
    EXPECT_EQ(N("stack")->state & kUiActive, 0u);
    UiNode_CallSetStateFlags(kUiActive, 0xFFFFFFFFu, N("page"));
    EXPECT_NE(N("p1.a")->state & kUiActive, 0u);
    // Visiting every page must leave the shown page as it was.
    EXPECT_EQ(N("stack")->firstChild, Ptr32_FromPointer(N("p0.a")));
}

TEST_F(PageTest, AStackWithoutPagesIsLoggedOncePerRun) {
    // The capture starts before the first page opens, since only the first of the three empty
    // stacks writes the line.
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        Open(UiTemplate_Build(TestPage("page" + std::to_string(i), {0, 0, 640, 480}, {StackNode({})})));
        // Without pages there is no head to show, so the child link stays empty and later walks
        // find no children.
        EXPECT_EQ(N("stack")->firstChild, kUiNone);
    }
    EXPECT_EQ(log.CountStartingWith("page stack "), 1u);
    EXPECT_NE(log.Lines()[0].find(": page count 0, page loops skipped"), std::string::npos);
}
