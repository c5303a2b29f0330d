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
// (the network game's scenario selection at 640 x 480, rows 30 to 450): with
// three lines listed the window takes every row above the page's window,
// drawn compact, and where those hold fewer than three lines the page's
// window stands lower, into the rows free below it (to the chat line or 8
// rows above the screen's bottom), as far as the lines need; the window
// never lies over the page's window, its frame included. With one line
// listed it keeps above the page as it is; a page with room above it for
// three compact lines (the faction setup, from row 40) stays where it is.
// Leaving the page puts its window back.
TEST_F(FrontendMessagesTest, ThreeLinesTakeTheRowsAboveThePageWhichStandsLowerForThem) {
    UiNode* stack = Frontend_MainStack();
    ASSERT_NE(stack, nullptr);
    UiNode* chat = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendChatStack);
    UiNode* hub = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendMainPageHeads[5]);
    const UiNode saved = *hub;
    const UiNode savedChat = *chat;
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
        UiNode *hub, *chat;
        UiNode saved, savedChat;
        ~Restore() {
            FontSlot[0] = font;
            MemoryArena_Free(block);
            *hub = saved;
            *chat = savedChat;
        }
    } restore{savedFont, fontBlock, hub, chat, saved, savedChat};
    uint32_t line = 0;
    Font_GlyphMetricsForFlags(0, u'A', &line);
    ASSERT_EQ(line, 12u);
    const int32_t three = 3 * static_cast<int32_t>(line) + 2 * kUiMessageLinesCompactPad;
    struct Case {
        const char* what;
        int lines;
        int32_t pageTop, pageBottom;
        int32_t chatTop;  // 0: no chat line
        int32_t top, bottom;  // the window's
        bool compact;
        int32_t moved;  // the page's window's rows down
    };
    const Case cases[] = {
        {"one line: above the page", 1, 30, 450, 0, 8, 30, false, 0},
        {"three lines: the page lower by what the lines need", 3, 30, 450, 0, 0, three, true, three - 30},
        {"three lines down to the chat line", 3, 30, 450, 460, 0, three, true, three - 30},
        {"too little room below: as far as it goes", 3, 30, 466, 0, 0, 36, true, 6},
        {"room above for three: the page stays", 3, 40, 440, 460, 0, 40, true, 0},
    };
    UiPageStack_ShowPage(5, stack);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(UiMessageLineStamps, 0, sizeof UiMessageLineStamps);
        for (int n = 1; n <= c.lines; ++n) Post(n);
        UiPageStack_ShowPage(c.chatTop != 0 ? 1 : 0, chat);
        chat->topFraction = chat->bottomFraction = 0;
        chat->topOffset = c.chatTop != 0 ? c.chatTop : 460;
        chat->bottomOffset = 480;
        hub->topFraction = hub->bottomFraction = 0;
        hub->topOffset = c.pageTop;
        hub->bottomOffset = c.pageBottom;
        UiNode_CallLayout(FrontendRoot);
        FrontendMessages_FitToPage(FrontendRoot, 5);
        EXPECT_EQ(Window()->top, c.top);
        EXPECT_EQ(Window()->bottom, c.bottom);
        EXPECT_EQ((Window()->kindFlags & kUiMessageLinesCompact) != 0, c.compact);
        EXPECT_EQ(hub->top, c.pageTop + c.moved);
        EXPECT_EQ(hub->bottom, c.pageBottom + c.moved);
        EXPECT_LE(Window()->bottom, hub->top) << "the window lies over the page's window";
        if (c.compact && c.moved == three - 30) {
            EXPECT_EQ((Window()->bottom - Window()->top - 2 * kUiMessageLinesCompactPad) / static_cast<int32_t>(line), 3)
                << "three lines' rows";
        }
        // A second fitting changes nothing.
        FrontendMessages_FitToPage(FrontendRoot, 5);
        EXPECT_EQ(hub->top, c.pageTop + c.moved);
        EXPECT_EQ(Window()->bottom, c.bottom);
        // Another page shown: the page's window back where it was.
        UiPageStack_ShowPage(0, stack);
        FrontendMessages_FitToPage(FrontendRoot, 0);
        UiNode_CallLayout(FrontendRoot);
        EXPECT_EQ(hub->topOffset, c.pageTop);
        EXPECT_EQ(hub->bottomOffset, c.pageBottom);
        UiPageStack_ShowPage(5, stack);
    }
    // A page whose window was moved, then copied anew where it lay (the
    // frontend left and entered again): the new copy's window keeps the
    // template's place when another page shows.
    std::memset(UiMessageLineStamps, 0, sizeof UiMessageLineStamps);
    for (int n = 1; n <= 3; ++n) Post(n);
    UiPageStack_ShowPage(0, chat);
    hub->topFraction = hub->bottomFraction = 0;
    hub->topOffset = 30;
    hub->bottomOffset = 450;
    UiNode_CallLayout(FrontendRoot);
    FrontendMessages_FitToPage(FrontendRoot, 5);
    ASSERT_EQ(hub->topOffset, three);
    hub->topOffset = 30;
    hub->bottomOffset = 450;
    UiPageStack_ShowPage(0, stack);
    FrontendMessages_FitToPage(FrontendRoot, 0);
    EXPECT_EQ(hub->topOffset, 30) << "a new copy's window is not moved back";
    EXPECT_EQ(hub->bottomOffset, 450);
    // No page: the framed window's five lines at the top again.
    UiPageStack_ShowPage(0, chat);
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
