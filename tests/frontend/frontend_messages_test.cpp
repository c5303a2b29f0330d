// The frontend's message window: the newest five of nine posts, the press
// that leaves at most three lines (through action 0x200E), expiry after 256
// UI ticks, its place beside the page shown, and a posted text with a
// peer's name bound and cleaned.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/arena.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "frontend/frontend_messages.h"
#include "net/commands.h"
#include "tests/fixtures/font_files.h"
#include "tests/frontend/frontend_support.h"
#include "ui/basic_kinds.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/page.h"

namespace {

class FrontendMessagesTest : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        std::memset(UiMessageLineStamps, 0, sizeof UiMessageLineStamps);
        UiMessageClock = 1000;
        Enter(1);
        UiAction_InstallHandlerPage(0x20, FrontendActionPage());
    }
    void TearDown() override {
        UiAction_InstallHandlerPage(0x20, nullptr);
        FrontendTest::TearDown();
    }
    uint32_t* List() { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendMessageList); }
    UiNode* Window() { return reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendMessageWindow); }
    std::vector<std::u16string> Shown() {
        std::vector<std::u16string> lines;
        for (uint32_t i = 0; i < List()[0]; ++i) lines.emplace_back(Ptr32_ToPointer<const char16_t>(List()[1 + i]));
        return lines;
    }
    static std::u16string Line(int n) { return u"line " + std::u16string(1, static_cast<char16_t>(u'0' + n)); }
    void Post(int n) {
        ++UiMessageClock;
        std::u16string text = Line(n);
        FrontendMessages_Post(text.c_str());
    }
};

TEST_F(FrontendMessagesTest, NinePostsShowTheNewestFive) {
    for (int n = 1; n <= 9; ++n) Post(n);
    EXPECT_EQ(Shown(), (std::vector<std::u16string>{Line(9), Line(8), Line(7), Line(6), Line(5)}));
}

TEST_F(FrontendMessagesTest, APressLeavesAtMostThreeLines) {
    struct Case {
        int lines;
        uint32_t left;
    };
    for (Case c : {Case{8, 3}, Case{5, 3}, Case{4, 3}, Case{1, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.lines);
        std::memset(UiMessageLineStamps, 0, sizeof UiMessageLineStamps);
        // Eight live lines exist only in the shared lines until a collect.
        for (int n = 1; n <= c.lines; ++n) {
            ++UiMessageClock;
            UiMessageLines_Add(Line(n).c_str());
        }
        UiAction_Enqueue(kFrontendMessagesAction, Window());
        UiActionQueue_DispatchPending();
        EXPECT_EQ(List()[0], c.left);
        if (c.left == 3) {
            EXPECT_EQ(Shown(), (std::vector<std::u16string>{Line(c.lines), Line(c.lines - 1), Line(c.lines - 2)}));
        }
    }
}

TEST_F(FrontendMessagesTest, LinesOlderThan256TicksDisappear) {
    // Every collect (one a page tick) is a UI tick of the message clock.
    const uint32_t stamp = UiMessageClock;
    Post(1);
    UiMessageClock = stamp + 1 + 255;
    Frontend_PageTick(FrontendRoot);
    Frontend_PageTick(FrontendRoot);
    EXPECT_EQ(Shown(), std::vector<std::u16string>{Line(1)}) << "256 ticks old";
    Frontend_PageTick(FrontendRoot);
    EXPECT_TRUE(Shown().empty()) << "257 ticks old";
}

// A page's lines (a player left, the host lost) belong to the page they
// were posted on: leaving that page takes them, while a session goes on
// only once they have shown long enough to be read (a line shown for less
// goes on with the next page, and goes when that page is left, however
// soon); a line posted as the page changed stays on the new one, other
// lines stay, and every line of a game ends with it.
TEST_F(FrontendMessagesTest, APagesLinesGoWithThePageOnceRead) {
    UiNode* stack = Frontend_MainStack();
    ASSERT_NE(stack, nullptr);
    static uint64_t now;
    now = 50000;
    uint64_t (*savedClock)() = FrontendMessagesClock;
    FrontendMessagesClock = [] { return now; };
    auto postForPage = [](const std::u16string& text) {
        ++UiMessageClock;
        char16_t name[kFrontendMessagesNameUnits] = {};  // a record's whole name field
        text.copy(name, kFrontendMessagesNameUnits - 1);
        FrontendMessages_PostForPage(0xFF00, name);
    };
    auto show = [stack](uint32_t page, uint64_t after) {
        now += after;
        UiPageStack_ShowPage(page, stack);
        Frontend_PageTick(FrontendRoot);
    };
    show(12, 0);
    Post(1);
    postForPage(u"Ann");
    Frontend_PageTick(FrontendRoot);
    ASSERT_EQ(Shown().size(), 2u) << "the page stays: so do its lines";
    show(10, kFrontendMessagesReadableMs);
    EXPECT_EQ(Shown(), std::vector<std::u16string>{Line(1)}) << "the page was left, its line read: it went, the other stays";
    // A line posted as the page changes (a leave shows the menu, then its line).
    UiPageStack_ShowPage(0, stack);
    postForPage(u"Bo");
    Frontend_PageTick(FrontendRoot);
    EXPECT_EQ(Shown().size(), 2u) << "posted on the page shown";
    show(1, kFrontendMessagesReadableMs + 1);
    EXPECT_EQ(Shown(), std::vector<std::u16string>{Line(1)});
    // In a session, a line the page leaves before it could be read (a
    // player left as the session started and moved the pages on) shows on
    // the next page, and goes with that one; without a session the player
    // moved the page on, and the line goes with it however young.
    for (const uint32_t mode : {kNetModeClient, 0u}) {
        SCOPED_TRACE(mode != 0 ? "in a session" : "no session");
        NetModeFlags = mode;
        show(4, 0);
        postForPage(u"Cy");
        Frontend_PageTick(FrontendRoot);
        show(0, kFrontendMessagesReadableMs - 1);
        if (mode != 0) {
            EXPECT_EQ(Shown().size(), 2u) << "not read yet: it stays as the page changes";
            Frontend_PageTick(FrontendRoot);
            EXPECT_EQ(Shown().size(), 2u) << "on the page that followed";
            show(10, 0);
        }
        EXPECT_EQ(Shown(), std::vector<std::u16string>{Line(1)}) << "it went with the page";
    }
    NetModeFlags = 0;
    FrontendMessages_Clear();
    Frontend_PageTick(FrontendRoot);
    EXPECT_TRUE(Shown().empty()) << "a game's lines end with it";
    FrontendMessagesClock = savedClock;
}

// The window keeps beside the shown page's window on a 640 x 480 screen:
// above it (at most five lines' rows) while that holds as many rows as
// below, else below it, down to the network chat line or 8 rows above the
// screen's bottom; with no room on either side it has no rows at all.
TEST_F(FrontendMessagesTest, TheWindowKeepsBesideThePagesWindow) {
    struct Case {
        const char* what;
        int32_t pageTop, pageBottom;
        int32_t chatTop;  // 0: no chat line
        int32_t top, bottom;
    };
    const Case cases[] = {
        {"room above", 60, 420, 0, 8, 60},
        {"five lines above at most", 200, 420, 0, 8, 100},
        {"the same room on both sides", 40, 440, 0, 8, 40},
        {"more room below", 10, 300, 0, 300, 392},
        {"below ends at the chat line", 10, 400, 440, 400, 440},
        {"below ends 8 rows above the bottom", 10, 440, 0, 440, 472},
        {"no room on either side", 4, 476, 0, 8, 8},
    };
    UiNode* stack = Frontend_MainStack();
    ASSERT_NE(stack, nullptr);
    UiNode* chat = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendChatStack);
    UiNode* hub = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendMainPageHeads[5]);
    UiPageStack_ShowPage(5, stack);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiPageStack_ShowPage(c.chatTop != 0 ? 1 : 0, chat);
        chat->top = c.chatTop != 0 ? c.chatTop : 460;
        hub->top = c.pageTop;
        hub->bottom = c.pageBottom;
        FrontendMessages_FitToPage(FrontendRoot, 5);
        EXPECT_EQ(Window()->top, c.top);
        EXPECT_EQ(Window()->bottom, c.bottom);
    }
    UiPageStack_ShowPage(0, chat);
    UiPageStack_ShowPage(0, stack);
    FrontendMessages_FitToPage(FrontendRoot, 0);
    EXPECT_EQ(Window()->top, 8);
    EXPECT_EQ(Window()->bottom, 100) << "no page: the window's five lines at the top";
}

// A page that fills the small screen leaves rows for one line above it
// (the network game's scenario selection at 640 x 480): with three lines
// listed the window takes the rows from the screen's top down to 2 pixels
// above the page's first control, drawn compact, over the page's frame and
// margin but over none of its controls; with one line listed, or a page
// whose first control starts at its top, it keeps above the page.
TEST_F(FrontendMessagesTest, ThreeLinesTakeThePagesMarginWhereThePageFillsTheScreen) {
    UiNode* stack = Frontend_MainStack();
    ASSERT_NE(stack, nullptr);
    UiNode* hub = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendMainPageHeads[5]);
    UiPageStack_ShowPage(5, stack);
    // A 12-pixel font for the lines' rows.
    const Bytes font = FontFile_Build(FontGlyphs_Legible(12), false);
    void* fontBlock = nullptr;
    ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(font.size()), &fontBlock), 0u);
    std::memcpy(fontBlock, font.data(), font.size());
    void* savedFont = FontSlot[0];
    FontSlot[0] = fontBlock;
    struct Restore {
        void* font;
        void* block;
        ~Restore() {
            FontSlot[0] = font;
            MemoryArena_Free(block);
        }
    } restore{savedFont, fontBlock};
    uint32_t line = 0;
    Font_GlyphMetricsForFlags(0, u'A', &line);
    ASSERT_EQ(line, 12u);
    // The page's window from row 30; everything it holds from `first` down.
    std::vector<UiNode*> held;
    for (UiNode* n = UiNode_At(hub->firstChild); n != nullptr;) {
        held.push_back(n);
        if (UiNode* child = UiNode_At(n->firstChild)) {
            n = child;
            continue;
        }
        while (n != nullptr && n != hub && UiNode_At(n->nextSibling) == nullptr) n = UiNode_At(n->parent);
        n = n == nullptr || n == hub ? nullptr : UiNode_At(n->nextSibling);
    }
    ASSERT_FALSE(held.empty());
    auto placeFirstControlAt = [&](int32_t first) {
        int32_t top = INT32_MAX;
        for (UiNode* n : held) top = std::min(top, n->top);
        for (UiNode* n : held) n->top += first - top, n->bottom += first - top;
    };
    const int32_t first = 2 + 3 * static_cast<int32_t>(line) + 2 * kUiMessageLinesCompactPad + 2;
    struct Case {
        const char* what;
        int lines;
        int32_t firstControl;
        int32_t top, bottom;
        bool compact;
    };
    const Case cases[] = {
        {"one line: above the page", 1, first, 8, 30, false},
        {"three lines: down to the first control", 3, first, 2, first - 2, true},
        {"a control at the page's top: above the page", 3, 30, 8, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(UiMessageLineStamps, 0, sizeof UiMessageLineStamps);
        for (int n = 1; n <= c.lines; ++n) Post(n);
        // (A fit that moves the window lays the page out again.)
        hub->top = 30;
        hub->bottom = 450;
        placeFirstControlAt(c.firstControl);
        std::vector<UiNode> controls;
        for (const UiNode* n : held) controls.push_back(*n);
        FrontendMessages_FitToPage(FrontendRoot, 5);
        EXPECT_EQ(Window()->top, c.top);
        EXPECT_EQ(Window()->bottom, c.bottom);
        EXPECT_EQ((Window()->kindFlags & kUiMessageLinesCompact) != 0, c.compact);
        for (const UiNode& n : controls) {
            if (n.bottom > n.top && n.right > n.left && n.left < Window()->right && Window()->left < n.right) {
                EXPECT_GE(n.top, Window()->bottom) << "the window lies over a control of the page";
            }
        }
        if (c.compact) {
            EXPECT_GE((Window()->bottom - Window()->top - 2 * kUiMessageLinesCompactPad) / static_cast<int32_t>(line), 3)
                << "three lines' rows";
        }
    }
    // No page: the framed window's five lines at the top again.
    UiPageStack_ShowPage(0, stack);
    FrontendMessages_FitToPage(FrontendRoot, 0);
    EXPECT_EQ(Window()->top, 8);
    EXPECT_EQ(Window()->kindFlags & kUiMessageLinesCompact, 0u);
}

TEST_F(FrontendMessagesTest, ANameIsBoundCleanedOfCommands) {
    // "Left: " and an insert of placeholder 0 (its address bound later).
    const char16_t text[] = {u'L', u'e', u'f', u't', u':', u' ', 0x8018, 1, 0, 0, 0, u'.', 0};
    const TextId id = TextResource_SetSlotText(text);
    // A peer's name with an insert command of its own in it.
    const char16_t name[20] = {u'B', u'o', 0x8018, 0x1234, 0, 0, 0, u'b', 0};
    FrontendMessages_PostWithName(id, name);
    EXPECT_EQ(Shown(), std::vector<std::u16string>{u"Left: Bob."});
}

}  // namespace
