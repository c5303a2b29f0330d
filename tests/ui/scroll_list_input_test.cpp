// The scrolling box and the lists driven end to end: SDL events pushed into
// SDL's queue reach a page opened from a template through the window's pump,
// the input layer's queues and UiFrame_Run; UI ticks are added by hand (the
// 20 Hz timer is removed), a handler page records the actions, a recording
// sound slot the clicks, and recording cursor and warp slots the grab.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/sound_driver.h"
#include "data/image_assets.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/window.h"
#include "tests/fixtures/font_files.h"
#include "tests/fixtures/list_rows.h"
#include "tests/fixtures/window_files.h"
#include "tests/ui/list_support.h"
#include "tests/ui/ui_support.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/list_box.h"
#include "ui/scroll_list.h"
#include "ui/window_graphics.h"

namespace {

std::vector<std::string>& actions = ListActions();
std::vector<uint32_t> shapes;
std::vector<std::pair<int32_t, int32_t>> warps;
size_t clickCount;

class ScrollListInputTest : public LivePointerTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LivePointerTest::SetUp());
        savedSlots_ = GraphicsAssetSlots;
        savedGraphics_ = UiWindowGraphics;
        savedFont_ = FontSlot[0];
        savedSound_ = SoundDriverTable;
        savedCursor_ = CursorHook_SelectShape;
        savedWarp_ = InputHook_WarpMouse;
        savedVolume_ = EffectsVolume;
        GraphicsAssets_InstallDefaultSlots();
        GraphicsAssetSlots.LockSurface = [] { return 1u; };  // nothing is drawn
        UiWindowGraphics = Low(WindowSetFile_Build());
        FontSlot[0] = Low(FontFile_Build(FontGlyphs_Make(128, 12), false));
        SoundDriverTable.Play = [](uint32_t, uint32_t, uint64_t, uint64_t*) {
            ++clickCount;
            return true;
        };
        EffectsVolume = 0x6000;
        CursorHook_SelectShape = [](uint32_t row) {
            shapes.push_back(row);
            return true;
        };
        InputHook_WarpMouse = [](int32_t y, int32_t x) {
            warps.push_back({y, x});
            SdlInput_WarpMouse(y, x);
        };
        actions.clear();
        shapes.clear();
        warps.clear();
        clickCount = 0;
        for (uint32_t& entry : page_) entry = Ptr32_FromPointer(reinterpret_cast<const void*>(&ListActions_Record));
        UiAction_InstallHandlerPage(0x31, page_);
    }
    void TearDown() override {
        UiAction_InstallHandlerPage(0x31, nullptr);
        UiWindowGraphics = savedGraphics_;
        GraphicsAssetSlots = savedSlots_;
        FontSlot[0] = savedFont_;
        SoundDriverTable = savedSound_;
        CursorHook_SelectShape = savedCursor_;
        InputHook_WarpMouse = savedWarp_;
        EffectsVolume = savedVolume_;
        PointerFreeze = 0;
        LivePointerTest::TearDown();
    }
    // A 100 x 80 box at (20, 10) (bars at the bottom and right) around `content`.
    void OpenBox(UiTemplateNode content, const UiPageHandlers* handlers = nullptr) {
        Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480},
                                       {UiTemplate_ScrollBox("box", Ptr32_FromPointer(&UiScrollListClass),
                                                             {20, 10, 120, 90}, 0xA0, {std::move(content)})})),
             handlers);
    }
    UiScrollList* Box() { return UiScrollList_Of(N("box")); }

    static void Button(bool down, int button = SDL_BUTTON_LEFT) {
        LiveInput_Button(down, button);
        Frames(1);
    }
    void Click(int32_t y, int32_t x) {
        MoveTo(y, x);
        Button(true);
        Button(false);
    }
    static void Key(SDL_Scancode scancode) {
        LiveInput_Key(scancode, true);
        LiveInput_Key(scancode, false);
        Frames(1);
    }
    void Wheel(int32_t y, int32_t x, float amount) {
        MoveTo(y, x);
        LiveInput_Wheel(amount);
        Frames(1);
    }
    static void Frames(int n) { LiveInput_Frames(n); }
    // n UI ticks, one per frame.
    static void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            UiTickCounter.fetch_add(1);
            Frames(1);
        }
    }

    static inline uint32_t page_[256];
    GraphicsAssetSlotTable savedSlots_{};
    void* savedGraphics_ = nullptr;
    void* savedFont_ = nullptr;
    SoundDriverSlotTable savedSound_{};
    decltype(CursorHook_SelectShape) savedCursor_{};
    decltype(InputHook_WarpMouse) savedWarp_{};
    uint32_t savedVolume_ = 0;
};

// Content 300 x 400: both bars, view 92 x 75. The down arrow is the last 5
// rows of the vertical bar's column (x 112..119), above the horizontal bar.
// Its press scrolls one step; held, it repeats the step per tick after six
// ticks.
TEST_F(ScrollListInputTest, TheHeldArrowRepeatsPerTickAndPausesOffTheArrow) {
    OpenBox(TestNode("content", &LoggedClass, {0, 0, 300, 400}));
    ASSERT_EQ(Box()->node.kindFlags & 0x0F, 0x0Au);
    const int32_t arrowY = 10 + 80 - 5 - 2, arrowX = 20 + 100 - 4;
    MoveTo(arrowY, arrowX);
    Button(true);
    EXPECT_EQ(Box()->scrollY, -15) << "the press scrolls one step at once";
    Ticks(6);
    EXPECT_EQ(Box()->scrollY, -15) << "the repeat waits six ticks";
    Ticks(2);
    EXPECT_EQ(Box()->scrollY, -45);
    MoveTo(arrowY - 30, arrowX);  // off the arrow: paused
    Frames(1);
    Ticks(2);
    EXPECT_EQ(Box()->scrollY, -45);
    MoveTo(arrowY, arrowX);
    Frames(1);
    Ticks(30);
    EXPECT_EQ(Box()->scrollY, 75 - 400) << "stops at the end";
    Button(false);
    Ticks(2);
    EXPECT_EQ(Box()->node.kindFlags & 0x3FFF0000u, 0u);
    EXPECT_EQ(N("content")->top, 10 + 75 - 400);
}

TEST_F(ScrollListInputTest, TrackClicksMoveHalfAtThePressAndHalfAtTheRelease) {
    OpenBox(TestNode("content", &LoggedClass, {0, 0, 300, 400}));
    // The vertical thumb starts at y 5; the track below it.
    MoveTo(10 + 60, 20 + 96);
    Button(true);
    EXPECT_EQ(Box()->scrollY, -37);
    Button(false);
    EXPECT_EQ(Box()->scrollY, -74);
    // The horizontal track right of the thumb.
    MoveTo(10 + 77, 20 + 80);
    Button(true);
    EXPECT_EQ(Box()->scrollX, -46);
    Button(false);
    EXPECT_EQ(Box()->scrollX, -92);
}

TEST_F(ScrollListInputTest, ThumbDragsStopAtBothEnds) {
    OpenBox(TestNode("content", &LoggedClass, {0, 0, 300, 400}));
    UiScrollList* b = Box();
    const int32_t x = 20 + 96, y = 10 + b->thumbStartY + 2;
    MoveTo(y, x);
    Button(true);
    EXPECT_NE(b->node.kindFlags & kUiScrollThumbY, 0u);
    MoveTo(y + 500, x);
    Frames(1);
    EXPECT_EQ(b->scrollY, 75 - 400);
    EXPECT_EQ(b->thumbEndY, 5 + 65);
    MoveTo(y - 500, x);
    Frames(1);
    EXPECT_EQ(b->scrollY, 0);
    Button(false);
    EXPECT_EQ(b->node.kindFlags & kUiScrollThumbY, 0u);
}

TEST_F(ScrollListInputTest, TheWheelScrollsOnlyWithAVerticalBar) {
    struct Case {
        const char* what;
        int32_t h;
        bool list;
        int32_t want;
    };
    const Case cases[] = {
        {"plain content: 14 a step", 400, false, -28},
        {"no vertical bar: nothing", 60, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenBox(TestNode("content", &LoggedClass, {0, 0, 300, c.h}));
        Wheel(10 + 40, 20 + 40, -2.0f);
        EXPECT_EQ(Box()->scrollY, c.want);
        Wheel(10 + 40, 20 + 40, 1.0f);
        EXPECT_EQ(Box()->scrollY, c.want == 0 ? 0 : c.want + 14);
        UiPage_Close(N("page"));
    }
}

// A box of whole rows (23 pixels, its vertical step) around content of 17
// rows: its view (80 high) shows three whole rows (69), and every way of
// scrolling leaves the offset on a row: the wheel and the arrow a row at a
// time, the track whole rows of half the view, the thumb the nearest row,
// the secondary drag whole rows of its motion (a motion shorter than a row
// keeps the pointer off the grab point until it adds up to one),
// ScrollToRect a row's edge.
TEST_F(ScrollListInputTest, AWholeRowsBoxScrollsByWholeRowsOnly) {
    constexpr int32_t kRow = 23, kContent = 17 * kRow;
    OpenBox(TestNode("content", &LoggedClass, {0, 0, 90, kContent}));
    UiScrollList* b = Box();
    b->node.kindFlags |= kUiScrollWholeRows;
    b->stepY = kRow;
    UiScrollList_Layout(&b->node);
    ASSERT_EQ(b->node.kindFlags & 0x0F, kUiScrollBarRight);
    EXPECT_EQ(b->viewHeight, 3 * kRow) << "the view ends at a row's end";
    const int32_t end = 3 * kRow - kContent, x = 20 + 96;
    ASSERT_EQ(b->scrollY, 0);
    const int32_t thumbAtTop = b->thumbStartY;
    auto expectOnRow = [&](const char* what) {
        EXPECT_EQ(b->scrollY % kRow, 0) << what << ": " << b->scrollY;
        EXPECT_GE(b->scrollY, end) << what;
        EXPECT_LE(b->scrollY, 0) << what;
    };
    Wheel(10 + 40, 20 + 40, -1.0f);
    EXPECT_EQ(b->scrollY, -kRow) << "a notch scrolls a row";
    Wheel(10 + 40, 20 + 40, -2.0f);
    EXPECT_EQ(b->scrollY, -3 * kRow);
    MoveTo(10 + 80 - 3, x);  // the down arrow
    Button(true);
    EXPECT_EQ(b->scrollY, -4 * kRow) << "the arrow's press scrolls a row";
    Ticks(8);
    expectOnRow("the held arrow");
    Button(false);
    const int32_t beforeTrack = b->scrollY;
    MoveTo(10 + b->thumbStartY - 1, x);  // the track above the thumb
    Button(true);
    EXPECT_EQ(b->scrollY, beforeTrack + kRow) << "half the view is one whole row";
    Button(false);
    EXPECT_EQ(b->scrollY, beforeTrack + 2 * kRow);
    // The thumb dragged a few pixels at a time, then to the end.
    const int32_t grip = 10 + b->thumbStartY + 2;
    MoveTo(grip, x);
    Button(true);
    for (int32_t dy = 1; dy <= 12; ++dy) {
        MoveTo(grip + dy, x);
        Frames(1);
        expectOnRow("the dragged thumb");
    }
    MoveTo(10 + 500, x);
    Frames(1);
    EXPECT_EQ(b->scrollY, end);
    // Back up a pixel at a time from the end: the thumb's travel along its
    // track spans the offsets, and each offset is the row nearest to the one
    // the pointer's place on that travel gives (to the pixel).
    const int32_t travel = b->thumbStartY - thumbAtTop;
    ASSERT_GT(travel, 0);
    for (int32_t dy = 0; dy <= 12; ++dy) {
        MoveTo(10 + thumbAtTop + 2 + travel - dy, x);
        Frames(1);
        const double pointed = -static_cast<double>(travel - dy) * (kContent - 3 * kRow) / travel;
        EXPECT_LE(std::abs(b->scrollY - pointed), kRow / 2.0 + 1) << dy << " pixels back: " << b->scrollY << " for " << pointed;
    }
    MoveTo(10 + 500, x);
    Frames(1);
    Button(false);
    // The secondary drag: 10 pixels up move nothing, 16 more one row.
    const int32_t y = 10 + 50;
    MoveTo(y, 20 + 30);
    Button(true, SDL_BUTTON_RIGHT);
    MoveTo(y - 10, 20 + 30);
    Frames(1);
    EXPECT_EQ(b->scrollY, end);
    ASSERT_FALSE(warps.empty());
    EXPECT_EQ(warps.back(), (std::pair<int32_t, int32_t>{y - 10, 20 + 30})) << "the rest stays in the pointer";
    pointerY_ = y - 10;
    pointerX_ = 20 + 30;
    MoveTo(y - 26, 20 + 30);
    Frames(1);
    EXPECT_EQ(b->scrollY, end + kRow);
    EXPECT_EQ(warps.back(), (std::pair<int32_t, int32_t>{y - 3, 20 + 30}));
    Button(false, SDL_BUTTON_RIGHT);
    // A row brought into view lies whole in it.
    UiScrollList_ScrollToRect(6 * kRow, 90, 5 * kRow, 0, &b->node);
    EXPECT_EQ(b->scrollY, -5 * kRow);
    UiPage_Close(N("page"));
}

// The secondary button drags the content: the pointer goes back to the press
// point after every move, the presentation keeps it there, the cursor shows
// which bars move.
TEST_F(ScrollListInputTest, TheSecondaryDragMovesTheContentAndWarpsBack) {
    struct Case {
        const char* what;
        int32_t w, h;
        uint32_t shape;
        int32_t wantX, wantY;
    };
    const Case cases[] = {
        {"both bars", 300, 400, 1, -10, -6},
        {"vertical bar only", 90, 400, 4, 0, -6},
        {"horizontal bar only", 300, 60, 5, -10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shapes.clear();
        warps.clear();
        OpenBox(TestNode("content", &LoggedClass, {0, 0, c.w, c.h}));
        const int32_t y = 10 + 30, x = 20 + 30;
        MoveTo(y, x);
        Button(true, SDL_BUTTON_RIGHT);
        EXPECT_EQ(PointerFreeze, 1u);
        EXPECT_NE(Box()->node.kindFlags & kUiScrollGrabbed, 0u);
        MoveTo(y + 6, x + 10);
        Frames(1);
        pointerY_ = y;  // warped back
        pointerX_ = x;
        EXPECT_EQ(Box()->scrollX, c.wantX);
        EXPECT_EQ(Box()->scrollY, c.wantY);
        ASSERT_FALSE(warps.empty());
        EXPECT_EQ(warps.back(), (std::pair<int32_t, int32_t>{y, x}));
        EXPECT_EQ(UiScrollList_PointerOver(y, x, N("box")), c.shape);
        Button(false, SDL_BUTTON_RIGHT);
        EXPECT_EQ(PointerFreeze, 0u);
        EXPECT_EQ(Box()->node.kindFlags & kUiScrollGrabbed, 0u);
        EXPECT_EQ(shapes, (std::vector<uint32_t>{c.shape, 0}));
        UiPage_Close(N("page"));
    }
}

// A grab whose release never comes (the capture flushed, another page opened
// over it, the page closed) puts the freeze, the shape and the grab bit back.
TEST_F(ScrollListInputTest, AGrabEndedWithoutItsReleasePutsTheFreezeBack) {
    OpenBox(TestNode("content", &LoggedClass, {0, 0, 300, 400}));
    MoveTo(40, 50);
    Button(true, SDL_BUTTON_RIGHT);
    ASSERT_EQ(PointerFreeze, 1u);
    UiScrollList* box = Box();
    // The button is let go while nothing reads the pointer queue: the flush
    // drops the release and clears the capture.
    auto savedState = InputHook_MouseState;
    InputHook_MouseState = SdlInput_LatchMouseState;
    LiveInput_Button(false, SDL_BUTTON_RIGHT);
    SdlWindow_PumpEvents();
    UiPointer_FlushCapture();
    InputHook_MouseState = savedState;
    EXPECT_EQ(UiCaptureNode, kUiNone);
    EXPECT_EQ(PointerFreeze, 0u);
    EXPECT_EQ(box->node.kindFlags & kUiScrollGrabbed, 0u);
    EXPECT_EQ(shapes, (std::vector<uint32_t>{1, 0}));
    MoveTo(41, 50);
    Button(true, SDL_BUTTON_RIGHT);
    ASSERT_EQ(PointerFreeze, 1u);
    Open(UiTemplate_Build(TestPage("above", {300, 300, 400, 400}, {})));
    EXPECT_EQ(PointerFreeze, 0u);
    EXPECT_EQ(box->node.kindFlags & kUiScrollGrabbed, 0u);
    EXPECT_EQ(shapes, (std::vector<uint32_t>{1, 0, 1, 0}));
    UiPage_Close(N("above"));
    Button(false, SDL_BUTTON_RIGHT);
    MoveTo(42, 50);
    Button(true, SDL_BUTTON_RIGHT);
    ASSERT_EQ(PointerFreeze, 1u);
    UiPage_Close(N("page"));
    EXPECT_EQ(PointerFreeze, 0u);
    EXPECT_EQ(shapes, (std::vector<uint32_t>{1, 0, 1, 0, 1, 0}));
}

// Lists in the box: 20 rows of 13 pixels, a page of 6 rows. Row i holds the
// letter 'A' + i (a text list: the letter alone) and, in a column list's
// record, the key (i * 7) % count at +4. The page's key fallback runs what
// page code would: 's' sorts the column list by its key, 'r' shrinks it to
// 6 rows and lays it out again.
class ListInputTest : public ScrollListInputTest {
protected:
    UiListBox* OpenList(uint32_t count, bool text = false, uint32_t flags = kUiListSound) {
        UiTemplateNode list = text ? UiTemplate_TextList("list", Ptr32_FromPointer(&UiTextListClass), flags, 0x3101,
                                                         0x80001234u)
                                   : UiTemplate_ColumnList("list", Ptr32_FromPointer(&UiColumnListClass), flags,
                                                           0x3101, {{40, 0}}, 0x80001234u);
        list.state = kUiTabStop;
        static const UiPageHandlers handlers = UiPageHandlers_Make(nullptr, nullptr, nullptr, pageKey, nullptr);
        OpenBox(list, &handlers);
        std::vector<std::u16string> texts;
        std::vector<ListRowSpec> records;
        for (uint32_t i = 0; i < count; ++i) {
            texts.push_back(std::u16string(1, char16_t(u'A' + i)));
            records.push_back({{{0, texts.back()}}, {{4, (i * 7) % count}}});
        }
        void* block = nullptr;
        const uint32_t bytes = text ? TextRows_Bytes(texts) : ListRows_Bytes(count, 8);
        EXPECT_EQ(MemoryArena_Alloc(std::max(4u, bytes), &block), 0u);
        blocks_.push_back(block);
        rows_ = text ? TextRows_Build(texts, block) : ListRows_Build(records, 8, block);
        if (text) {
            UiListBox_SetTextRows(count, rows_, N("list"));
        } else {
            UiListBox_SetRows(count, rows_, N("list"));
        }
        pageList = N("list");
        return UiListBox_Of(N("list"));
    }
    uint32_t Selected() { return UiListBox_SelectedRow(N("list"), nullptr); }
    // A press on row 0, which is selected: focus and capture, no action.
    // Presses of consecutive calls lie `dy` 2 and 8 apart, so that the
    // second does not count as a double click.
    void Focus(int32_t dy = 2) {
        Click(N("list")->top + dy, N("list")->left + 1);
        ASSERT_NE(N("list")->state & kUiFocused, 0u);
        ASSERT_TRUE(actions.empty());
    }

    static void pageKey(uint32_t, uint32_t key, UiNode*) {
        if (key == u's') UiListBox_SortByInt(4, pageList);
        if (key == u'r') {
            UiListBox_Of(pageList)->rowCount = 6;
            UiListBox_Relayout(pageList);
        }
    }
    static inline UiNode* pageList = nullptr;
    uint32_t* rows_ = nullptr;
};

TEST_F(ListInputTest, FiveQuickDownsQueueOneActionEightTicksAfterTheLast) {
    UiListBox* l = OpenList(20);
    Click(10 + 2, 20 + 5);  // focus and capture pass through the list
    EXPECT_TRUE(actions.empty()) << "a press on the selected row does nothing";
    for (int i = 0; i < 5; ++i) {
        Key(SDL_SCANCODE_DOWN);
        Ticks(2);
    }
    EXPECT_EQ(UiListBox_SelectedRow(&l->node, nullptr), 5u);
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(clickCount, 5u);
    Ticks(5);
    EXPECT_TRUE(actions.empty());
    Ticks(1);
    EXPECT_EQ(actions, std::vector<std::string>{"list"});
    Ticks(20);
    EXPECT_EQ(actions.size(), 1u);
}

// A click on an arrow cap of a list's bar (press and release within one
// frame, no tick between) scrolls the list by one row, either way, and
// nothing at the end the arrow points to.
TEST_F(ListInputTest, AClickOnAnArrowCapScrollsOneRow) {
    OpenList(20);
    ASSERT_NE(Box()->node.kindFlags & kUiScrollBarRight, 0u);
    // The down arrow ends above the horizontal bar where one shows.
    const int32_t bottom = 10 + 80 - ((Box()->node.kindFlags & kUiScrollBarBottom) != 0 ? 5 : 0);
    const int32_t x = 20 + 100 - 4, upY = 10 + 2, downY = bottom - 2;
    const struct {
        const char* what;
        int32_t y;
        int32_t from, to;
    } clicks[] = {
        {"down from the top", downY, 0, -13},
        {"down again", downY, -13, -26},
        {"up", upY, -26, -13},
        {"up to the top", upY, -13, 0},
        {"up at the top", upY, 0, 0},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Box()->scrollY, c.from);
        Click(c.y, x);
        EXPECT_EQ(Box()->scrollY, c.to);
        Ticks(8);
        EXPECT_EQ(Box()->scrollY, c.to) << "the released arrow repeats nothing";
    }
}

TEST_F(ListInputTest, TheWheelStepsFifteenAndADoubleClickConfirms) {
    UiListBox* l = OpenList(20);
    Wheel(10 + 40, 20 + 20, -1.0f);
    EXPECT_EQ(Box()->scrollY, -15);
    Wheel(10 + 40, 20 + 20, 1.0f);
    Click(10 + 13 * 2 + 3, 20 + 5);
    EXPECT_EQ(UiListBox_SelectedRow(&l->node, nullptr), 2u);
    Click(10 + 13 * 2 + 3, 20 + 5);
    EXPECT_EQ(actions, (std::vector<std::string>{"list", "list confirmed"}));
    uint32_t confirmed = 0;
    UiListBox_SelectedRow(&l->node, &confirmed);
    EXPECT_EQ(confirmed, 1u);
}

// Type-ahead: a typed character selects the first row not below it (the
// letter in either case); the action follows 8 ticks later like a key move.
TEST_F(ListInputTest, TypedCharactersSelectRowsOnAFullTextList) {
    struct Case {
        const char* what;
        bool text;
        uint32_t count, flags;
        const char* typed;
        uint32_t want;
        size_t actions;
    };
    const Case cases[] = {
        {"c finds C", true, 6, kUiListTypeAhead, "c", 2, 1},
        {"C finds C", true, 6, kUiListTypeAhead, "C", 2, 1},
        {"a letter past every row: the last row", true, 6, kUiListTypeAhead, "z", 5, 1},
        {"the row already selected: no action", true, 6, kUiListTypeAhead, "a", 0, 0},
        {"a full list past the view", true, 20, kUiListTypeAhead, "q", 16, 1},
        {"without type-ahead", true, 6, 0, "c", 0, 0},
        {"a column list takes no characters", false, 6, kUiListTypeAhead, "c", 0, 0},
    };
    int32_t dy = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        actions.clear();
        OpenList(c.count, c.text, c.flags | kUiListSound);
        dy = 10 - dy;
        ASSERT_NO_FATAL_FAILURE(Focus(dy));
        LiveInput_Text(c.typed);
        Frames(1);
        EXPECT_EQ(Selected(), c.want);
        Ticks(9);
        EXPECT_EQ(actions.size(), c.actions);
        const int32_t rowTop = N("list")->top + int32_t(c.want) * 13;
        EXPECT_TRUE(rowTop >= 10 && rowTop + 13 <= 90) << "the selected row is in view at " << rowTop;
        UiPage_Close(N("page"));
    }
    // An empty list takes the character and does nothing.
    OpenList(0, true, kUiListTypeAhead);
    Click(N("list")->top + 10 - dy, N("list")->left + 1);
    LiveInput_Text("c");
    Frames(1);
    Ticks(9);
    EXPECT_TRUE(actions.empty());
}

// Presses on a text list of 8 rows (row 2 holds "C", row 3 "D"; a letter's
// text is 3 + (letter % 5) wide and a press counts up to 5 pixels beyond
// it). Consecutive presses lie more than 4 pixels apart unless they are
// meant as a double click.
TEST_F(ListInputTest, PressesSelectOnlyNewRowsWithinTheirText) {
    OpenList(8, true);
    const int32_t top = N("list")->top, left = N("list")->left;
    const int32_t textD = 3 + int32_t(u'D' % 5);
    struct Step {
        const char* what;
        int32_t dy, dx;
        uint32_t want;
        std::vector<std::string> actions;
        size_t clicks;
    };
    const Step steps[] = {
        {"a single click on a new row", 2 * 13 + 1, 1, 2, {"list"}, 1},
        {"a single click on the selected row does nothing", 2 * 13 + 6, 7, 2, {}, 0},
        {"a double click on it confirms", 2 * 13 + 6, 7, 2, {"list confirmed"}, 1},
        {"right of the row's text", 3 * 13 + 1, textD + 6, 2, {}, 0},
        {"just inside the text's end", 3 * 13 + 7, textD + 5, 3, {"list"}, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        actions.clear();
        clickCount = 0;
        Click(top + s.dy, left + s.dx);
        EXPECT_EQ(Selected(), s.want);
        EXPECT_EQ(actions, s.actions);
        EXPECT_EQ(clickCount, s.clicks);
    }
}

// A sort run by page code while the page is live keeps the selected record
// and queues nothing; the keys then move from the record's new place.
TEST_F(ListInputTest, ASortFromAHandlerKeepsTheRecordTheKeysMoveFrom) {
    OpenList(20);
    ASSERT_NO_FATAL_FAILURE(Focus());
    Click(N("list")->top + 3 * 13 + 2, N("list")->left + 1);  // row 3, key 1
    ASSERT_EQ(Selected(), 3u);
    const uint32_t kept = rows_[3];
    actions.clear();
    clickCount = 0;
    LiveInput_Text("s");
    Frames(2);
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 20; ++i) keys.push_back(ListRows_Record(rows_[i])[4]);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(Selected(), 1u);
    EXPECT_EQ(rows_[Selected()], kept);
    Ticks(10);
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(clickCount, 0u);
    Key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(Selected(), 2u);
    Key(SDL_SCANCODE_UP);
    Key(SDL_SCANCODE_UP);
    EXPECT_EQ(Selected(), 0u);
    EXPECT_EQ(ListRows_Record(rows_[0])[4], 0u);
    Ticks(9);
    EXPECT_EQ(actions, std::vector<std::string>{"list"});
}

// Page code shrinks the list to 6 rows under a selection at row 15: the
// selection is reported as before; Down does nothing and Up lands on the
// last row, reading no cell past the end (ASan watches the rows block).
TEST_F(ListInputTest, KeysAfterAShrinkingRelayoutStayInsideTheRows) {
    UiListBox* l = OpenList(20);
    ASSERT_NO_FATAL_FAILURE(Focus());
    for (int i = 0; i < 15; ++i) Key(SDL_SCANCODE_DOWN);
    ASSERT_EQ(Selected(), 15u);
    Ticks(9);
    actions.clear();
    LiveInput_Text("r");
    Frames(2);
    EXPECT_EQ(l->node.bottomOffset, 6 * 13 + 1);
    EXPECT_EQ(Selected(), 15u);
    EXPECT_EQ(actions, std::vector<std::string>{"list"});
    EXPECT_EQ(Box()->scrollY, 0);
    actions.clear();
    clickCount = 0;
    Key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(Selected(), 15u);
    Key(SDL_SCANCODE_UP);
    EXPECT_EQ(Selected(), 5u);
    Key(SDL_SCANCODE_UP);
    EXPECT_EQ(Selected(), 4u);
    Ticks(9);
    EXPECT_EQ(actions, std::vector<std::string>{"list"});
}

}  // namespace
