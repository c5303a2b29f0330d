// The objectives overlay on a relocated copy of the in-game page with the
// fixture fonts and window graphics: the text copy, the width budget, the
// fitting with its ellipsis, what hides the box, where it goes, the toggle,
// the notice's fade and its halo, the drawing of the box, and a click on it
// that opens the objectives window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/settings.h"
#include "data/pcx.h"
#include "data/text_resource.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_windows.h"
#include "ingame/ingame_windows_dispatch.h"
#include "ingame/objectives_overlay.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/window_files.h"
#include "tests/ingame/expected_frame.h"
#include "tests/ingame/panels_support.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "ui/window_graphics.h"

namespace {

uint64_t clockNow = 0;
uint64_t testClock() { return clockNow; }
constexpr uint64_t kMs = 1000000;

struct FilledRect {
    int32_t bottom, right, top, left;
    uint32_t colour;
};
std::vector<FilledRect> fills;

class ObjectivesOverlayTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        if (Settings_Block() == nullptr) Settings_Load();
        savedSettings_ = Settings_TakeSnapshot();
        Settings_SetOriginalMode(false);
        Settings_SetObjectiveOverlay(true);
        savedWindows_ = UiWindowGraphics;
        UiWindowGraphics = Asset(WindowSetFile_Build());
        savedClock_ = ObjectivesOverlay_Clock;
        ObjectivesOverlay_Clock = testClock;
        clockNow = 1000 * kMs;
        fw_ = WindowTile_Width(74);
        fh_ = WindowTile_Height(74);
        ObjectivesOverlay_Attach(root_);
        fills.clear();
    }
    void TearDown() override {
        ObjectivesOverlay_Detach(root_);
        ObjectivesOverlay_Clock = savedClock_;
        UiWindowGraphics = savedWindows_;
        Settings_RestoreSnapshot(savedSettings_);
        PanelTest::TearDown();
    }
    bool Box(int32_t* rect) { return ObjectivesOverlay_Layout(rect, nullptr); }
    int32_t Width(const std::u16string& text, uint32_t flags = 0) {
        return static_cast<int32_t>(static_cast<uint32_t>(RichText_Measure(flags, Low(text))));
    }
    std::u16string Text(uint32_t k) const { return std::u16string(ObjectivesOverlay.text[k]); }
    static void RecordFills() {
        Draw2dSlots.FillRect = [](int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t, int32_t, int32_t,
                                  int32_t, uint32_t colour, RasterSurface*) {
            fills.push_back({bottom, right, top, left, colour});
        };
    }

    SettingsSnapshot savedSettings_{};
    void* savedWindows_ = nullptr;
    uint64_t (*savedClock_)() = nullptr;
    int32_t fw_ = 0, fh_ = 0;
};

TEST_F(ObjectivesOverlayTest, TextsAreCopiedWithBlanksForBreaksAndMarksForCommands) {
    struct Case {
        std::u16string in, out;
    };
    const Case cases[] = {
        {u"Hold the pass", u"Hold the pass"},
        {u"line\nbreak\ttab", u"line break tab"},
        {std::u16string(u"a") + char16_t(0x8006) + u"b", u"a?b"},
        {std::u16string(200, u'x'), std::u16string(127, u'x')},
        {u"", u""},
    };
    for (const Case& c : cases) {
        ObjectivesOverlay_SetTexts(c.in.c_str(), c.in.c_str());
        EXPECT_EQ(Text(0), c.out);
        EXPECT_EQ(Text(1), c.out);
        EXPECT_EQ(ObjectivesOverlay.text[0][127], 0);
    }
    // The same texts again keep the layout; new ones drop it.
    ObjectivesOverlay_SetTexts(u"Win", u"3 of 4");
    int32_t rect[4];
    ASSERT_TRUE(Box(rect));
    ObjectivesOverlay_SetTexts(u"Win", u"3 of 4");
    EXPECT_EQ(ObjectivesOverlay.layout.valid, 1u);
    ObjectivesOverlay_SetTexts(u"Win", u"4 of 4");
    EXPECT_EQ(ObjectivesOverlay.layout.valid, 0u);
    ObjectivesOverlay_SetTexts(nullptr, nullptr);
    EXPECT_EQ(Text(0), u"");
}

TEST_F(ObjectivesOverlayTest, TheBudgetIsHalfTheViewUpTo480LessTheFrame) {
    ObjectivesOverlay_SetTexts(u"Win", u"");
    struct Case {
        int32_t screen;  // the view is 160 pixels narrower (the side panel)
        int32_t budget;
    };
    for (Case c : {Case{800, 320}, Case{2080, 480}, Case{1200, 480}, Case{481, 160}, Case{483, 161}}) {
        Layout(c.screen, 600);
        int32_t rect[4];
        ASSERT_TRUE(Box(rect)) << c.screen;
        EXPECT_EQ(ObjectivesOverlay.layout.budget, c.budget - 2 * fw_) << c.screen;
        const int32_t prefix = Width(u"Objective: ", 0x10000);
        EXPECT_EQ(ObjectivesOverlay.layout.prefixWidth, prefix);
        EXPECT_EQ(rect[0], 6);
        EXPECT_EQ(rect[2], 6 + prefix + Width(u"Win") + 2 * fw_ + 12);
        EXPECT_EQ(rect[1], 6);
        EXPECT_EQ(rect[3], 6 + ObjectivesOverlay.layout.prefixHeight + 2 * (fh_ + 3));
    }
    // Two lines are one prefix height and two pixels taller.
    ObjectivesOverlay_SetTexts(u"Win", u"1 of 2");
    int32_t rect[4];
    ASSERT_TRUE(Box(rect));
    EXPECT_EQ(rect[3], 6 + 2 * ObjectivesOverlay.layout.prefixHeight + 2 * (fh_ + 4));
}

TEST_F(ObjectivesOverlayTest, ALongTextEndsInAnEllipsisAtAWordsEnd) {
    // The fixture font has no ellipsis glyph: three full stops stand for it.
    const std::u16string text = u"ab cd ef";
    char16_t out[kObjectivesOverlayUnits];
    struct Case {
        int32_t width;
        std::u16string fitted;
    };
    const Case cases[] = {
        {Width(text), text},
        {Width(text) - 1, u"ab cd..."},  // "ab cd e..." would cut a word
        {Width(u"ab c..."), u"ab..."},   // so would "ab c..."
        {Width(u"ab...") - 1, u"..."},   // "ab ..." would end in a blank
        {Width(u"a..."), u"..."},
        {0, u"..."},
    };
    for (const Case& c : cases) {
        const int32_t w = ObjectivesOverlay_FitText(text.c_str(), c.width, 0, out);
        EXPECT_EQ(std::u16string(out), c.fitted) << c.width;
        EXPECT_EQ(w, Width(c.fitted));
    }
}

// A text wider than the box's room wraps at words onto further lines, each
// within the room, the box growing by a line each; only a text that needs
// more than three lines ends its third in an ellipsis at a word's end.
TEST_F(ObjectivesOverlayTest, ALongObjectiveWrapsOntoLinesAndOnlyAnOverlongOneIsCut) {
    Layout(400, 600);
    ObjectivesOverlay_SetTexts(u"Win", u"");
    int32_t rect[4];
    ASSERT_TRUE(Box(rect));
    const ObjectivesOverlayLayoutCache& c = ObjectivesOverlay.layout;
    const int32_t room = std::max(0, c.budget - c.prefixWidth - 12);
    const int32_t oneLine = rect[3] - rect[1];
    auto words = [](int n) {
        std::u16string text;
        for (int i = 0; i < n; ++i) text += i == 0 ? u"word" : u" word";
        return text;
    };
    const int32_t perLine = (room + Width(u" ")) / Width(u"word ");  // words that fit a line
    ASSERT_GE(perLine, 2);
    struct Case {
        int words;
        uint32_t lines;
        bool cut;
    };
    for (Case k : {Case{perLine, 1, false}, Case{perLine + 1, 2, false}, Case{3 * perLine, 3, false},
                   Case{3 * perLine + 1, 3, true}}) {
        SCOPED_TRACE(k.words);
        const std::u16string text = words(k.words);
        ObjectivesOverlay_SetTexts(text.c_str(), u"");
        ASSERT_TRUE(Box(rect));
        ASSERT_EQ(c.rowCount[0], k.lines);
        std::u16string shown;
        for (uint32_t r = 0; r < c.rowCount[0]; ++r) {
            EXPECT_LE(c.rowWidth[0][r], room) << r;
            EXPECT_NE(c.rows[0][r][0], u' ') << "a line starts with its word";
            // GCC 12 reads the standard library's insertion of a literal in front of a
            // temporary string as a copy past its end or onto itself; the string grows to
            // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
            shown += (r == 0 ? u"" : u" ") + std::u16string(c.rows[0][r]);
#pragma GCC diagnostic pop
        }
        if (k.cut) {
            EXPECT_EQ(shown.substr(shown.size() - 3), u"...");
            EXPECT_NE(shown[shown.size() - 4], u' ');
        } else {
            EXPECT_EQ(shown, text) << "the whole text in its lines";
        }
        // Each line a prefix height and two pixels more.
        EXPECT_EQ(rect[3] - rect[1], oneLine + static_cast<int32_t>(k.lines - 1) * (c.prefixHeight + 2));
    }
    // A status line below the objective's lines.
    ObjectivesOverlay_SetTexts(words(perLine + 1).c_str(), u"1 of 2");
    ASSERT_TRUE(Box(rect));
    EXPECT_EQ(c.rowCount[1], 1u);
    EXPECT_EQ(rect[3] - rect[1], oneLine + 2 * (c.prefixHeight + 2));
}

TEST_F(ObjectivesOverlayTest, WhatHidesTheBox) {
    ObjectivesOverlay_SetTexts(u"Win", u"");
    int32_t rect[4];
    ASSERT_TRUE(Box(rect));
    struct Case {
        const char* name;
        std::function<void()> set, reset;
    };
    UiNode* windows = Node(kInGameWindowStack);
    const Case cases[] = {
        {"labels off", [] { GameFlagWord = 0x200; }, [] { GameFlagWord = 0; }},
        {"end movie frame", [this] { Word(556) = 1; }, [this] { Word(556) = 0; }},
        {"options window", [windows] { UiPageStack_ShowPage(3, windows); }, [windows] { UiPageStack_ShowPage(0, windows); }},
        {"objectives window", [windows] { UiPageStack_ShowPage(8, windows); }, [windows] { UiPageStack_ShowPage(0, windows); }},
        {"original mode", [] { Settings_SetOriginalMode(true); }, [] { Settings_SetOriginalMode(false); }},
        {"setting off", [] { Settings_SetObjectiveOverlay(false); }, [] { Settings_SetObjectiveOverlay(true); }},
        // The tick also takes the level's goal texts (none here): the test's come back.
        {"editor", [this] { Node(kInGameGameView)->kindFlags |= 0x400000; ObjectivesOverlay_Tick(); },
         [this] {
             Node(kInGameGameView)->kindFlags &= ~0x400000u;
             ObjectivesOverlay_Tick();
             EXPECT_EQ(ObjectivesOverlay.text[0][0], 0) << "the level has no objective";
             ObjectivesOverlay_SetTexts(u"Win", u"");
         }},
        {"another page", [] { InGamePageRoot = nullptr; }, [this] { InGamePageRoot = root_; }},
        {"a view too small", [this] { Layout(200, 40); }, [this] { Layout(800, 600); }},
    };
    for (const Case& c : cases) {
        c.set();
        EXPECT_FALSE(Box(rect)) << c.name;
        EXPECT_EQ(ObjectivesOverlay_HitTest(10, 10, &ObjectivesOverlay.node), nullptr) << c.name;
        c.reset();
        EXPECT_TRUE(Box(rect)) << c.name;
    }
    // The chat window (page 1) and the upgrade page (2) leave the box.
    UiPageStack_ShowPage(1, windows);
    EXPECT_TRUE(Box(rect));
    ObjectivesOverlay_SetTexts(u"", u"status");
    EXPECT_FALSE(Box(rect)) << "no objective, no box";
}

TEST_F(ObjectivesOverlayTest, TheBoxGoesBelowTheMessageWindowAndTheHudTexts) {
    ObjectivesOverlay_SetTexts(u"Win", u"");
    int32_t rect[4];
    ASSERT_TRUE(Box(rect));
    EXPECT_EQ(rect[1], 6);
    // The message window (top left, 58 high) while it lists lines.
    auto* messages = reinterpret_cast<UiMessageLinesPanel*>(Node(kInGameMessageWindow));
    messages->lineCount = 2;
    ASSERT_TRUE(Box(rect));
    EXPECT_EQ(rect[1], Node(kInGameMessageWindow)->bottom + 6);
    messages->lineCount = 0;
    // A HUD label placed below it, in the box's columns; one elsewhere is passed over.
    Word(9184 + 84) = 1234;
    Word(9276 + 84) = 1235;
    UiNode* label = Node(9184);
    label->left = 100, label->right = 200, label->top = 30, label->bottom = 70;
    UiNode* other = Node(9276);
    other->left = 500, other->right = 600, other->top = 0, other->bottom = 300;
    ASSERT_TRUE(Box(rect));
    EXPECT_EQ(rect[1], 76);
    label->kindFlags |= 0x800;  // shown only while paused
    ASSERT_TRUE(Box(rect));
    EXPECT_EQ(rect[1], 6);
    GameFlagWord = 0x1;
    ASSERT_TRUE(Box(rect));
    EXPECT_EQ(rect[1], 76);
    GameFlagWord = 0;
    label->kindFlags &= ~0x800u;
    // The text block, only while enabled.
    Word(9368 + 84) = 1236;
    UiNode* block = Node(9368);
    block->left = 0, block->right = 50, block->top = 80, block->bottom = 90;
    ASSERT_TRUE(Box(rect));
    EXPECT_EQ(rect[1], 96);
    block->state |= kUiDisabled;
    ASSERT_TRUE(Box(rect));
    EXPECT_EQ(rect[1], 76);
}

TEST_F(ObjectivesOverlayTest, TheToggleFlipsTheSettingOnlyOutsideTheOriginalMode) {
    EXPECT_TRUE(ObjectivesOverlay_IsEnabled());
    EXPECT_FALSE(ObjectivesOverlay_Toggle());
    EXPECT_FALSE(ObjectivesOverlay_IsEnabled());
    EXPECT_EQ(Settings_GetU32(0, kSettingsObjectiveOverlay), 1u);
    EXPECT_TRUE(ObjectivesOverlay_Toggle());
    EXPECT_TRUE(ObjectivesOverlay_IsEnabled());
    Settings_SetOriginalMode(true);
    EXPECT_FALSE(ObjectivesOverlay_Toggle());
    EXPECT_TRUE(ObjectivesOverlay_IsEnabled()) << "the original mode changes nothing";
}

TEST_F(ObjectivesOverlayTest, TheNoticeShowsThreeSecondsAndFadesOutBy3Point7) {
    struct Case {
        uint64_t ms;
        uint32_t alpha;
    };
    for (Case c : {Case{0, 255}, Case{2900, 255}, Case{3000, 255}, Case{3350, 127}, Case{3699, 0}, Case{3700, 0},
                   Case{60000, 0}}) {
        EXPECT_EQ(ObjectivesOverlay_NoticeAlpha(c.ms * kMs), c.alpha) << c.ms;
    }
    ObjectivesOverlay_ShowAutosaveNotice(0x7F007A);
    EXPECT_EQ(ObjectivesOverlay.noticeOn, 1u);
    EXPECT_EQ(ObjectivesOverlay.noticeText, 0x7F007Au);
    clockNow += 3350 * kMs;
    ObjectivesOverlay_Tick();
    EXPECT_EQ(ObjectivesOverlay.noticeOn, 1u);
    clockNow += 350 * kMs;
    ObjectivesOverlay_Tick();
    EXPECT_EQ(ObjectivesOverlay.noticeOn, 0u);
}

TEST_F(ObjectivesOverlayTest, TheNoticeDrawsEachGlyphWithAHaloAboveTheViewsLowerEdge) {
    Record();
    ObjectivesOverlay_ShowAutosaveNotice(0x7F007A);
    char16_t* text = nullptr;
    ASSERT_TRUE(TextResource_Lookup(0x7F007A, &text));
    std::u16string glyphs;
    for (const char16_t* p = text; *p != 0; ++p) {
        if ((*p & 0x8000) == 0 && *p >= 32) glyphs += *p;
    }
    ASSERT_FALSE(glyphs.empty());
    const UiNode* view = Node(kInGameGameViewStack);
    // The info label (showing its info line) at the lower right, clear of the notice.
    UiNode* info = Node(kInGameInfoLabel);
    info->left = 400, info->right = 640, info->top = 560, info->bottom = 580;
    struct Case {
        uint64_t ms;
        uint32_t alpha;
    };
    for (Case c : {Case{0, 255}, Case{3350, 127}}) {
        draws().clear();
        clockNow = ObjectivesOverlay.noticeStart + c.ms * kMs;
        ObjectivesOverlay_Draw(600, 800, 0, 0, &ObjectivesOverlay.node);
        ASSERT_EQ(draws().size(), 9 * glyphs.size()) << c.ms;
        int32_t x = view->left + 6;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const int32_t top = view->bottom - 6 - Height(glyphs[i]);
            size_t k = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0) continue;
                    const RecordedDraw& d = draws()[9 * i + k++];
                    EXPECT_EQ(d.colour, (c.alpha * 192 / 255) << 24);
                    EXPECT_EQ(d.x, x + dx);
                    EXPECT_EQ(d.y, top + dy);
                }
            }
            const RecordedDraw& plain = draws()[9 * i + 8];
            EXPECT_EQ(plain.colour, (c.alpha << 24) | (TextColourSets[0] & 0xFFFFFF));
            EXPECT_EQ(plain.x, x);
            EXPECT_EQ(plain.y, top);
            x += Advance(glyphs[i]);
        }
    }
    // Raised above the info label and the chat line where they share its
    // columns; nothing outside the clip.
    info->left = 100;
    draws().clear();
    ObjectivesOverlay_Draw(600, 800, 0, 0, &ObjectivesOverlay.node);
    ASSERT_FALSE(draws().empty());
    EXPECT_EQ(draws()[8].y, 560 - 6 - Height(glyphs[0]));
    info->left = 400;
    UiPageStack_ShowPage(1, Node(kInGameChatLineStack));
    draws().clear();
    ObjectivesOverlay_Draw(600, 800, 0, 0, &ObjectivesOverlay.node);
    ASSERT_FALSE(draws().empty());
    EXPECT_EQ(draws()[8].y, Node(kInGameChatInput)->top - 6 - Height(glyphs[0]));
    draws().clear();
    ObjectivesOverlay_Draw(600, 20, 0, 0, &ObjectivesOverlay.node);
    EXPECT_TRUE(draws().empty());
    GameFlagWord = 0x200;
    ObjectivesOverlay_Draw(600, 800, 0, 0, &ObjectivesOverlay.node);
    EXPECT_TRUE(draws().empty()) << "labels off";
}

TEST_F(ObjectivesOverlayTest, TheBoxDrawsItsFillFrameAndTexts) {
    Record();
    RecordFills();
    ObjectivesOverlay_SetTexts(u"Win", u"2 of 3");
    int32_t rect[4];
    ASSERT_TRUE(Box(rect));
    ObjectivesOverlay_Draw(600, 800, 0, 0, &ObjectivesOverlay.node);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].colour, kObjectivesOverlayFill);
    EXPECT_EQ(fills[0].left, rect[0] + 1);
    EXPECT_EQ(fills[0].top, rect[1] + 1);
    EXPECT_EQ(fills[0].right, rect[2] - 1);
    EXPECT_EQ(fills[0].bottom, rect[3] - 1);
    auto frameImages = [] {
        std::vector<uint32_t> images;
        for (const RecordedDraw& d : draws()) {
            if (!d.modulated) images.push_back(d.image);
        }
        return images;
    };
    EXPECT_EQ(frameImages(), (std::vector<uint32_t>{74, 75, 76, 77}));
    // The texts: prefix, objective after it, status below the objective.
    const std::vector<std::pair<int32_t, int32_t>> glyphs = GlyphPositions(0x7F000000);
    const int32_t x = rect[0] + fw_ + 6;
    ASSERT_FALSE(glyphs.empty());
    EXPECT_EQ(glyphs.front().first, x);
    bool objective = false, status = false;
    for (auto [gx, gy] : glyphs) {
        objective = objective || gx == x + ObjectivesOverlay.layout.prefixWidth;
        status = status || (gx == x + ObjectivesOverlay.layout.prefixWidth && gy > rect[1] + fh_ + 3 +
                                                                                     ObjectivesOverlay.layout.prefixHeight);
    }
    EXPECT_TRUE(objective);
    EXPECT_TRUE(status);
    // Pressed: the other frame.
    draws().clear();
    ObjectivesOverlay_Press(0, rect[1] + 1, rect[0] + 1, &ObjectivesOverlay.node);
    ObjectivesOverlay_Draw(600, 800, 0, 0, &ObjectivesOverlay.node);
    EXPECT_EQ(frameImages(), (std::vector<uint32_t>{82, 83, 84, 85}));
}

TEST_F(ObjectivesOverlayTest, AClickOnTheBoxOpensTheObjectivesWindow) {
    ObjectivesOverlay_SetTexts(u"Win", u"");
    int32_t rect[4];
    ASSERT_TRUE(Box(rect));
    // The root's hit test finds the box over the game view.
    UiNode* root = Node(0);
    EXPECT_EQ(UiNode_CallHitTest(rect[1] + 2, rect[0] + 2, root), &ObjectivesOverlay.node);
    EXPECT_EQ(UiNode_CallHitTest(rect[3] + 2, rect[0] + 2, root), Node(kInGameGameView));
    UiFrame_AllocateBuffers();
    // A release outside the box after a press does nothing.
    ObjectivesOverlay_Press(0, rect[1] + 2, rect[0] + 2, &ObjectivesOverlay.node);
    ObjectivesOverlay_Release(0, rect[3] + 2, rect[0] + 2, &ObjectivesOverlay.node);
    EXPECT_EQ(UiActionQueue_Count(), 0u);
    EXPECT_EQ(ObjectivesOverlay.pressed, 0u);
    // A release without a press does nothing either.
    ObjectivesOverlay_Release(0, rect[1] + 2, rect[0] + 2, &ObjectivesOverlay.node);
    EXPECT_EQ(UiActionQueue_Count(), 0u);
    // Press and release in the box: the objectives button checked, its action queued.
    ObjectivesOverlay_Press(0, rect[1] + 2, rect[0] + 2, &ObjectivesOverlay.node);
    ObjectivesOverlay_Release(0, rect[1] + 2, rect[0] + 2, &ObjectivesOverlay.node);
    EXPECT_EQ(UiButton_IsChecked(Node(17408)), 1u);
    ASSERT_EQ(UiActionQueue_Count(), 1u);
    // The in-game action page hands the id on: the window opens.
    EXPECT_TRUE(InGameWindows_Handle(0x101F, Node(17408)));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(kInGameWindowStack)), kWindowObjectives);
    UiFrame_FreeBuffers();
}

TEST_F(ObjectivesOverlayTest, AttachAndDetachLinkTheNodeBesideTheGameView) {
    UiNode* view = Node(kInGameGameView);
    EXPECT_EQ(view->nextSibling, UiNode_Link(&ObjectivesOverlay.node));
    EXPECT_EQ(ObjectivesOverlay.node.parent, UiNode_Link(Node(kInGameGameViewStack)));
    EXPECT_EQ(ObjectivesOverlay.node.right - ObjectivesOverlay.node.left, 640);
    const uint32_t count = ObjectivesOverlay.attachCount;
    ObjectivesOverlay_SetTexts(u"Win", u"");
    ObjectivesOverlay_ShowAutosaveNotice(0x7F007A);
    // Detaching from another page does nothing.
    ObjectivesOverlay_Detach(root_ + 8);
    EXPECT_EQ(view->nextSibling, UiNode_Link(&ObjectivesOverlay.node));
    ObjectivesOverlay_Detach(root_);
    EXPECT_EQ(view->nextSibling, kUiNone);
    EXPECT_EQ(ObjectivesOverlay.node.parent, kUiNone);
    EXPECT_EQ(ObjectivesOverlay.page, nullptr);
    EXPECT_EQ(Text(0), u"");
    EXPECT_EQ(ObjectivesOverlay.noticeOn, 0u);
    // A tick while detached changes nothing; attaching again counts.
    ObjectivesOverlay_Tick();
    // A page that was never opened (links still offsets) or left as zeros is
    // not joined.
    auto* copy = static_cast<uint8_t*>(Block(kInGameTemplateBytes));
    std::memcpy(copy, InGamePageTemplate(), kInGameTemplateBytes);
    ObjectivesOverlay_Attach(copy);
    std::memset(copy, 0, kInGameTemplateBytes);
    ObjectivesOverlay_Attach(copy);
    EXPECT_EQ(ObjectivesOverlay.page, nullptr);
    ObjectivesOverlay_Attach(root_);
    EXPECT_EQ(ObjectivesOverlay.attachCount, count + 1);
    EXPECT_EQ(ObjectivesOverlay.shown, 1u);
    EXPECT_EQ(ObjectivesOverlay.layout.valid, 0u);
}

TEST_F(ObjectivesOverlayTest, TheTickRefreshesTheGoalTextsEveryHalfSecond) {
    ObjectivesOverlay_Tick();
    const uint64_t first = ObjectivesOverlay.nextRefresh;
    EXPECT_EQ(first, clockNow + 500 * kMs);
    EXPECT_EQ(ObjectivesOverlay.goalValid, 1u);
    clockNow += 100 * kMs;
    ObjectivesOverlay_Tick();
    EXPECT_EQ(ObjectivesOverlay.nextRefresh, first) << "not due yet";
    clockNow += 400 * kMs;
    ObjectivesOverlay_Tick();
    EXPECT_EQ(ObjectivesOverlay.nextRefresh, clockNow + 500 * kMs);
    // A new faction builds the record again at once.
    View()->viewFaction = 2;
    clockNow += 1 * kMs;
    ObjectivesOverlay_Tick();
    EXPECT_EQ(ObjectivesOverlay.goalFaction, 2u);
    EXPECT_EQ(ObjectivesOverlay.nextRefresh, clockNow + 500 * kMs);
    // Not allowed: nothing is refreshed.
    Settings_SetObjectiveOverlay(false);
    clockNow += 600 * kMs;
    const uint64_t before = ObjectivesOverlay.nextRefresh;
    ObjectivesOverlay_Tick();
    EXPECT_EQ(ObjectivesOverlay.nextRefresh, before);
    EXPECT_EQ(ObjectivesOverlay.lastShown, 0u);
}

}  // namespace

namespace {

// The frames of the box and the notice against expected images beside this
// file (PCX, three planes). QORVANE_OVERLAY_WRITE_EXPECTED=1 writes them
// anew instead (look at them before committing them).
class ObjectivesOverlayFrameTest : public ObjectivesOverlayTest {
protected:
    static constexpr uint32_t kW = 400, kH = 160;
    void SetUp() override {
        ObjectivesOverlayTest::SetUp();
        Layout(kW + 160, kH);
        // The info label where the HUD puts its line, clear of the notice.
        UiNode* info = Node(kInGameInfoLabel);
        info->left = 240, info->right = 400, info->top = 140, info->bottom = 156;
    }
    void ExpectFrame(const std::string& name) {
        Screen(kW, kH, 0xFF203040);
        ObjectivesOverlay_Draw(kH, kW, 0, 0, &ObjectivesOverlay.node);
        const std::vector<uint32_t> pixels = Pixels(&ScreenSurface);
        const std::string path = std::string(QORVANE_INGAME_TEST_DATA) + "/" + name + "_expected.pcx";
        const char* write = std::getenv("QORVANE_OVERLAY_WRITE_EXPECTED");
        if (write != nullptr && write[0] != 0) {
            void* asset = Asset(GfxFile_Build({}, {GfxImage_Argb(kW, kH, pixels)}));
            void* data = nullptr;
            uint32_t size = 0, error = 0;
            ASSERT_TRUE(Pcx_EncodeImage(asset, &data, &size, &error)) << error;
            std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), size);
            ArenaHooks.Free(data);
            std::ofstream raw(path + ".rgb", std::ios::binary);
            raw.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 4));
            FAIL() << "expected image written to " << path;
        }
        ExpectedFrame_Compare(pixels, kW, kH, path);
    }
};

TEST_F(ObjectivesOverlayFrameTest, TheBoxWithAShortAndACutObjective) {
    ObjectivesOverlay_SetTexts(u"Hold the pass", u"2 of 3");
    ExpectFrame("objectives_box_short");
    std::u16string longText;
    for (int i = 0; i < 12; ++i) longText += u"Destroy every tower ";
    ObjectivesOverlay_SetTexts(longText.c_str(), u"");
    ExpectFrame("objectives_box_cut");
}

TEST_F(ObjectivesOverlayFrameTest, TheNoticeWithItsHalo) {
    ObjectivesOverlay_ShowAutosaveNotice(0x7F007A);
    ExpectFrame("autosave_notice");
    clockNow += 3350 * kMs;
    ExpectFrame("autosave_notice_fading");
}

}  // namespace
