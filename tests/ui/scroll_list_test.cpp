// The scrolling box and the lists driven by direct calls on pages opened from
// templates: bar decisions, offset clamping and thumbs, ScrollToRect and
// ViewSize (other kinds included), and the lists' rows, keys, presses,
// pending action, sorts and relayout. Sizes come from the window-graphics
// fixture: image 90 is 4 x 5 (the horizontal bar is 5 high, its arrows 4
// wide), 94 is 8 x 5 (the vertical bar 8 wide, its arrows 5 high), 192 is
// 6 wide and 194 5 high, the frames' corners 106 and 114 are 5 x 5 and 8 x 5.
#include <cstring>

#include "audio/sound_driver.h"
#include "core/service_slots.h"
#include "data/image_assets.h"
#include "core/text.h"
#include "tests/fixtures/font_files.h"
#include "tests/fixtures/list_rows.h"
#include "tests/fixtures/window_files.h"
#include "tests/ui/list_support.h"
#include "tests/ui/ui_support.h"
#include "ui/button.h"
#include "ui/font.h"
#include "core/text.h"
#include "ui/list_box.h"
#include "ui/scroll_list.h"
#include "ui/window_graphics.h"

namespace {

// Refers to the fixture's own vector instead of a copy, so the clears in SetUp and in the tests
// act on the same strings that the later comparisons read.
std::vector<std::string>& actions = ListActions();
std::vector<uint64_t> clicks;
// Takes the place of the sound driver's Play while a test runs, so a click becomes one entry in
// the vector. The tests compare the number of entries, not the sample values.
bool recordClick(uint32_t, uint32_t, uint64_t sample, uint64_t*) {
    clicks.push_back(sample);
    return true;
}

// The high byte, 0x31, is the number of the handler page that SetUp installs. An id outside that
// page would not reach the recorder, and the tests that expect an action would see none.
constexpr uint32_t kAction = 0x3101;

// Replaces process-wide tables and slots (graphics, window set, font, sound) for the length of one
// test and puts the saved values back afterwards. The openers build a page from templates, and the
// tests then call the list and box functions directly and look nodes up by name.
class ScrollListTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The globals have to be copied before the lines below overwrite them, since TearDown can
        // only restore what is held here.
        savedSlots_ = GraphicsAssetSlots;
        savedGraphics_ = UiWindowGraphics;
        savedFont_ = FontSlot[0];
        savedSound_ = SoundDriverTable;
        GraphicsAssets_InstallDefaultSlots();
        UiWindowGraphics = Low(WindowSetFile_Build());
        FontSlot[0] = Low(FontFile_Build(FontGlyphs_Make(128, 12), false));
        SoundDriverTable.Play = recordClick;
        UiFrame_AllocateBuffers();
        // Every one of the 256 entries gets the same recorder, so whichever id of the page is
        // raised, it ends up in the recorded actions.
        for (uint32_t& entry : page_) entry = Ptr32_FromPointer(reinterpret_cast<const void*>(&ListActions_Record));
        UiAction_InstallHandlerPage(0x31, page_);
        actions.clear();
        clicks.clear();
    }
    void TearDown() override {
        // Takes the page out of the action table before anything else is undone, so no handler of
        // this fixture stays installed for the next test. The base class is torn down last,
        // mirroring SetUp.
        UiAction_InstallHandlerPage(0x31, nullptr);
        UiFrame_FreeBuffers();
        UiWindowGraphics = savedGraphics_;
        GraphicsAssetSlots = savedSlots_;
        FontSlot[0] = savedFont_;
        SoundDriverTable = savedSound_;
        PointerFreeze = 0;
        UiTest::TearDown();
    }
    void* LowBlock(uint32_t bytes) {
        void* block = nullptr;
        // EXPECT is used because ASSERT needs a function returning void. A failed allocation is
        // therefore reported, but the function carries on and returns whatever the block pointer
        // holds.
        EXPECT_EQ(MemoryArena_Alloc(bytes, &block), 0u);
        blocks_.push_back(block);
        return block;
    }
    // A 100 x 80 box at (20, 10) holding a plain content node of w x h.
    UiScrollList* OpenBox(uint32_t flags, int32_t w, int32_t h) {
        // The rectangle is given as left, top, right, bottom. With left and top 0, the right and
        // bottom offsets are the content's width and height, which later tests rely on when they
        // resize it.
        UiTemplateNode content = TestNode("content", &LoggedClass, {0, 0, w, h});
        Open(UiTemplate_Build(TestPage("page", {0, 0, 640, 480},
                                       {UiTemplate_ScrollBox("box", Ptr32_FromPointer(&UiScrollListClass),
                                                             {20, 10, 120, 90}, flags, {content})})));
        return UiScrollList_Of(N("box"));
    }
    // A box of the given height holding a list of the given kind with `count` rows.
    UiListBox* OpenList(bool text, uint32_t count, uint32_t flags = 0, int32_t boxHeight = 80) {
        // The column list's two columns read the texts at record offsets 0 and 32, matching the
        // records built below. The width of -30 counts as 30 in the content width that the SetRows
        // test expects (6 + 40 + 30).
        UiTemplateNode list = text ? UiTemplate_TextList("list", Ptr32_FromPointer(&UiTextListClass), flags, kAction)
                                   : UiTemplate_ColumnList("list", Ptr32_FromPointer(&UiColumnListClass), flags,
                                                           kAction, {{40, 0}, {-30, 32}});
        Open(UiTemplate_Build(TestPage(
            "page", {0, 0, 640, 480},
            {UiTemplate_ScrollBox("box", Ptr32_FromPointer(&UiScrollListClass), {20, 10, 120, 10 + boxHeight}, 0xA0,
                                  {list})})));
        std::vector<std::u16string> texts;
        std::vector<ListRowSpec> records;
        for (uint32_t i = 0; i < count; ++i) {
            // One letter per row, starting again at A after Z: row 3 is "D", row 26 would be "A"
            // again. Row numbers up to 25 can thus be told from the text.
            std::u16string t(1, static_cast<char16_t>(u'A' + i % 26));
            texts.push_back(t);
            // The word at 64 falls while the one at 68 rises: with 20 rows, row 0 holds 20 and 0,
            // and row 19 holds 1 and 19.
            records.push_back({{{0, t}, {32, t}}, {{64, count - i}, {68, i}}});
        }
        if (text) {
            // With a count of 0 there may be nothing to store, so the request is held at 4 bytes
            // or more and the empty list still gets a real block.
            rows_ = TextRows_Build(texts, LowBlock(std::max(4u, TextRows_Bytes(texts))));
            UiListBox_SetTextRows(count, rows_, N("list"));
        } else {
            // A record is 72 bytes: texts at 0 and 32, then the two 4-byte words at 64 and 68.
            rows_ = ListRows_Build(records, 72, LowBlock(std::max(4u, ListRows_Bytes(count, 72))));
            UiListBox_SetRows(count, rows_, N("list"));
        }
        return UiListBox_Of(N("list"));
    }

    // The action table is given this array itself, so it has static storage. SetUp fills it again
    // for each test.
    static inline uint32_t page_[256];
    uint32_t* rows_ = nullptr;
    GraphicsAssetSlotTable savedSlots_{};
    void* savedGraphics_ = nullptr;
    void* savedFont_ = nullptr;
    SoundDriverSlotTable savedSound_{};
};

// Bars ------------------------------------------------------------------------------

TEST_F(ScrollListTest, BarsAreShownWhereTheContentDoesNotFit) {
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t w, h;
        // The low four bits of kindFlags tell which bars are up. In these cases they are the
        // permitting flags moved down four bits: 0xA0 allows 0x0A (right and bottom), 0x50 allows
        // 0x05 (left and top).
        uint32_t shown;
        int32_t viewW, viewH, insetX, insetY;
    };
    // Each bar takes room from the other axis. Content of 101 x 76 is wider than 100, so the
    // horizontal bar leaves a height of 75; 76 no longer fits, and the vertical bar leaves a width
    // of 92. With 93 x 81 it goes the other way round. Frames are taken off both sides: 100 - 2 *
    // 5 - 2 * 8 = 74 and 80 - 2 * 5 - 2 * 5 = 60.
    const Case cases[] = {
        {"fits exactly", 0xA0, 100, 80, 0, 100, 80, 0, 0},
        {"wider only", 0xA0, 101, 75, 0x02, 100, 75, 0, 0},
        {"wider, and taller than the view less the bar", 0xA0, 101, 76, 0x0A, 92, 75, 0, 0},
        {"taller only", 0xA0, 92, 81, 0x08, 92, 80, 0, 0},
        {"taller forces the horizontal bar", 0xA0, 93, 81, 0x0A, 92, 75, 0, 0},
        {"bars at the top and the left", 0x50, 101, 76, 0x05, 92, 75, 8, 5},
        {"both frames", 0xCA0, 74, 60, 0, 74, 60, 13, 10},
        {"outer frame and both bars", 0x4A0, 100, 80, 0x0A, 82, 65, 5, 5},
        {"no bar allowed", 0x00, 200, 200, 0, 100, 80, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiScrollList* b = OpenBox(c.flags, c.w, c.h);
        EXPECT_EQ(b->node.kindFlags & 0x0F, c.shown);
        // The view comes back as one 64-bit value, width in the low half and height in the high
        // half. The casts through uint32_t keep the width from spreading into the height's bits.
        EXPECT_EQ(UiScrollList_ViewSize(&b->node), uint64_t{uint32_t(c.viewW)} | uint64_t{uint32_t(c.viewH)} << 32);
        EXPECT_EQ(b->insetX, c.insetX);
        EXPECT_EQ(b->insetY, c.insetY);
        UiNode* content = N("content");
        // Nothing is scrolled yet, so the content begins at the box's corner (20, 10) plus the
        // insets, and it keeps its full size even where the view is smaller.
        EXPECT_EQ(content->left, 20 + c.insetX);
        EXPECT_EQ(content->top, 10 + c.insetY);
        EXPECT_EQ(content->right, 20 + c.insetX + c.w);
        // Each case opens a page of its own, so the previous one is closed first. Any node of the
        // page will do as the argument: here the box, in the list tests the list.
        UiPage_Close(&b->node);
    }
}

// Offsets stay in [view - content, 0]; thumbs follow. Horizontal track 100 -
// 8 - 8 = 84 from x 4, vertical 80 - 10 - 5 = 65 from y 5 (both bars shown).
TEST_F(ScrollListTest, OffsetsAreClampedAndThumbsFollow) {
    struct Case {
        const char* what;
        int32_t contentW, contentH;  // the content's size when ApplyScroll runs
        int32_t scrollX, scrollY;
        int32_t wantX, wantY;
        int32_t thumbX[2], thumbY[2];
    };
    // A thumb is track * view / content, rounded down: 84 * 92 / 300 = 25 and 65 * 75 / 200 = 24.
    // It starts at the track's start plus free track * offset / largest offset: for -104 of -208
    // that is 4 + 59 * 104 / 208 = 33, for -60 of -125 it is 5 + 41 * 60 / 125 = 24.
    const Case cases[] = {
        {"positive offsets become 0", 300, 200, 10, 10, 0, 0, {4, 29}, {5, 29}},
        {"past the end stops at view - content", 300, 200, -500, -500, -208, -125, {63, 88}, {46, 70}},
        {"inside", 300, 200, -104, -60, -104, -60, {33, 58}, {24, 48}},
        // The content shrank without a Layout: the bars stay, the thumbs fill
        // their tracks and the offsets are 0 (no division by a size difference of 0 or less).
        {"content no larger than the view", 92, 75, -30, -30, 0, 0, {4, 88}, {5, 70}},
        {"content of size 0", 0, 0, -30, -30, 0, 0, {4, 88}, {5, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiScrollList* b = OpenBox(0xA0, 300, 200);
        // The expected thumbs are worked out for a view of 92 x 75, which holds only with both
        // bars up, so the case stops here if either is absent.
        ASSERT_EQ(b->node.kindFlags & 0x0F, 0x0Au);
        // Writing the offsets directly changes the content's size without a layout pass.
        // ApplyScroll must then work with bars chosen for the old size of 300 x 200.
        N("content")->rightOffset = c.contentW;
        N("content")->bottomOffset = c.contentH;
        b->scrollX = c.scrollX;
        b->scrollY = c.scrollY;
        UiScrollList_ApplyScroll(&b->node);
        EXPECT_EQ(b->scrollX, c.wantX);
        EXPECT_EQ(b->scrollY, c.wantY);
        EXPECT_EQ(N("content")->left, 20 + c.wantX);
        EXPECT_EQ(N("content")->top, 10 + c.wantY);
        EXPECT_EQ(b->thumbStartX, c.thumbX[0]);
        EXPECT_EQ(b->thumbEndX, c.thumbX[1]);
        EXPECT_EQ(b->thumbStartY, c.thumbY[0]);
        EXPECT_EQ(b->thumbEndY, c.thumbY[1]);
        UiPage_Close(&b->node);
    }
}

// By proportion both thumbs would round down to 0 (84 * 92 / 100000 and 65 * 75 / 100000). The
// lower limit is two end pieces: 12 wide for image 192 and 10 high for image 194.
TEST_F(ScrollListTest, TheThumbIsNeverShorterThanItsTwoEnds) {
    UiScrollList* b = OpenBox(0xA0, 100000, 100000);
    EXPECT_EQ(b->thumbEndX - b->thumbStartX, 2 * WindowTile_Width(192));
    EXPECT_EQ(b->thumbEndY - b->thumbStartY, 2 * WindowTile_Height(194));
}

// The content shrank without a Layout: the horizontal thumb fills its track
// (4 to 88) and a drag of it moves nothing (it would divide by a thumb
// length less the track length of 0).
TEST_F(ScrollListTest, AThumbAsLongAsItsTrackDoesNotDrag) {
    UiScrollList* b = OpenBox(0xA0, 300, 200);
    N("content")->rightOffset = 50;
    UiScrollList_ApplyScroll(&b->node);
    ASSERT_EQ(b->thumbStartX, 4);
    ASSERT_EQ(b->thumbEndX, 88);
    // 77 below the box's top lies in the horizontal bar, which takes the rows from 75 to 80. 40
    // from its left edge lies within the thumb, which runs from 4 to 88.
    const int32_t y = 10 + 77, x = 20 + 40;
    // The pointer calls take y before x. The press still takes hold of the thumb, as the flag
    // shows; only the drag that follows has no effect.
    UiNode_CallPointer(kUiSlotPrimaryPress, 0, y, x, &b->node);
    EXPECT_NE(b->node.kindFlags & kUiScrollThumbX, 0u);
    // Tries both directions and one position well outside the box, since each could turn into a
    // different offset if the full-length thumb were not handled.
    for (int32_t dx : {30, -30, 200}) {
        UiNode_CallPointer(kUiSlotPrimaryDrag, 0, y, x + dx, &b->node);
        EXPECT_EQ(b->scrollX, 0);
    }
    UiNode_CallPointer(kUiSlotPrimaryRelease, 0, y, x, &b->node);
    EXPECT_EQ(b->node.kindFlags & kUiScrollThumbX, 0u);
}

// Content 300 x 200 in a view of 92 x 75.
TEST_F(ScrollListTest, ScrollToRectBringsTheRectangleIntoView) {
    struct Case {
        const char* what;
        int32_t contentH;
        int32_t startX, startY;
        // Kept in the order of ScrollToRect's parameters, bottom and right before top and left, so
        // a row reads like the call.
        int32_t bottom, right, top, left;
        int32_t wantX, wantY;
    };
    // The offset changes only as far as needed. A rectangle below the view lines up its bottom
    // edge (75 - 120 = -45), one above lines up its top (-20), and the same goes for right (92 -
    // 160 = -68) and left. If it is larger than the view, its top or left edge wins. The result is
    // then clamped: 75 - 400 = -325 becomes -125.
    const Case cases[] = {
        {"below the view", 200, 0, 0, 120, 10, 100, 0, 0, -45},
        {"above the view", 200, 0, -100, 30, 10, 20, 0, 0, -20},
        {"inside the view", 200, 0, -10, 40, 10, 20, 0, 0, -10},
        {"taller than the view: its top", 200, 0, 0, 150, 10, 50, 0, 0, -50},
        {"right of the view", 200, 0, 0, 10, 160, 0, 150, -68, 0},
        {"left of the view", 200, -100, 0, 10, 20, 0, 10, -10, 0},
        {"wider than the view: its left", 200, 0, 0, 10, 250, 0, 100, -100, 0},
        {"past the content: clamped", 200, 0, 0, 400, 10, 390, 0, 0, -125},
        {"an axis without a bar does not scroll", 50, 0, 0, 200, 10, 60, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiScrollList* b = OpenBox(0xA0, 300, c.contentH);
        b->scrollX = c.startX;
        b->scrollY = c.startY;
        // Brings the nodes in line with the offsets just written, so ScrollToRect starts from a
        // consistent position. The starting offsets lie within the limits and are not changed by
        // the clamping.
        UiScrollList_ApplyScroll(&b->node);
        UiScrollList_ScrollToRect(c.bottom, c.right, c.top, c.left, &b->node);
        EXPECT_EQ(b->scrollX, c.wantX);
        EXPECT_EQ(b->scrollY, c.wantY);
        EXPECT_EQ(N("content")->top, 10 + c.wantY);
        UiPage_Close(&b->node);
    }
}

TEST_F(ScrollListTest, OtherKindsHaveNoViewAndDoNotScroll) {
    UiScrollList* b = OpenBox(0xA0, 300, 200);
    UiNode* content = N("content");
    const int32_t top = content->top;
    // Covers a plain node inside a box, the page that holds the box, and null. For each the size
    // is 0, and the enclosing box is not scrolled on the node's behalf.
    for (UiNode* node : {content, N("page"), static_cast<UiNode*>(nullptr)}) {
        EXPECT_EQ(UiScrollList_ViewSize(node), 0u);
        UiScrollList_ScrollToRect(400, 400, 300, 300, node);
    }
    EXPECT_EQ(content->top, top);
    EXPECT_EQ(b->scrollY, 0);
    EXPECT_EQ(UiScrollList_ViewSize(&b->node), 92u | uint64_t{75} << 32);
}

// Lists -----------------------------------------------------------------------------

// Row height: font height 12 + 1 = 13; the box's view is 92 x 80 (a page of 6 rows).
TEST_F(ScrollListTest, SetRowsSizesTheContentAndSelectsTheFirstRow) {
    // 20 rows need 261 units against a box of 80, so the vertical bar appears and takes 8 of the
    // width. Both content widths, 13 and 76, still fit into the remaining 92, so there is no
    // horizontal bar.
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text list" : "column list");
        UiListBox* l = OpenList(text, 20);
        EXPECT_EQ(l->rowHeight, 13);
        EXPECT_EQ(l->node.bottomOffset, 20 * 13 + 1);
        EXPECT_EQ(l->node.rightOffset, text ? 7 + 6 : 6 + 40 + 30);  // the widest of A..T is 7
        // Starts at a value other than 0, so the check below proves that SelectedRow wrote to it.
        uint32_t confirmed = 7;
        EXPECT_EQ(UiListBox_SelectedRow(&l->node, &confirmed), 0u);
        EXPECT_EQ(confirmed, 0u);
        EXPECT_EQ(N("box")->kindFlags & 0x0F, 0x08u);  // the parent was laid out: a vertical bar
        UiListBox_SelectRow(19, &l->node);
        EXPECT_EQ(UiListBox_SelectedRow(&l->node, nullptr), 19u);
        // Selecting the last row scrolls to the end: 80 - 261 = -181.
        EXPECT_EQ(UiScrollList_Of(N("box"))->scrollY, 80 - (20 * 13 + 1));
        // 20 is the first index past the end. The call is ignored, not clamped, and row 19 stays
        // selected.
        UiListBox_SelectRow(20, &l->node);
        EXPECT_EQ(UiListBox_SelectedRow(&l->node, nullptr), 19u);
        EXPECT_TRUE(actions.empty());
        UiPage_Close(&l->node);
    }
}

// A node of another kind (the frontend's template before it holds its
// session list) is left alone.
TEST_F(ScrollListTest, SetRowsLeavesOtherKindsAlone) {
    OpenBox(0xA0, 300, 200);
    UiNode* content = N("content");
    uint32_t rows[2] = {};
    // A copy of the node's bytes, so that a write to any of its fields by the two calls below
    // shows up in the comparison.
    UiNode before = *content;
    UiListBox_SetTextRows(2, rows, content);
    UiListBox_SetRows(2, rows, content);
    EXPECT_EQ(std::memcmp(&before, content, sizeof before), 0);
    alignas(UiListBox) uint8_t zeroed[128] = {};  // a zeroed template node: links 0
    // No result is checked here: the call has to return without following the zero links of this
    // node.
    UiListBox_SetTextRows(2, rows, reinterpret_cast<UiNode*>(zeroed));
}

struct KeyCase {
    const char* what;
    uint32_t count;
    uint32_t start;  // the selected index before the key
    uint32_t key, modifiers;
    // What the key call returns: 0 if the list took the key, 1 if it did not. An empty list still
    // takes its movement keys, so those cases expect 0 although nothing moves.
    uint8_t taken;
    uint32_t want;
    bool moved;  // pending set, a click
};

TEST_F(ScrollListTest, KeysMoveTheSelectionAndTheActionFollowsEightTicksLater) {
    // A page moves by its row count less one, so one row stays in sight: 80 / 13 gives 6 rows, and
    // PageDown goes from 3 to 8. Near an end the move stops at the last or first row. From an
    // index past the end, moves upward land on the last row, while Down changes nothing.
    const KeyCase cases[] = {
        {"empty: Home", 0, 0, kUiKeyHome, 0, 0, 0, false},
        {"empty: End", 0, 0, kUiKeyEnd, 0, 0, 0, false},
        {"empty: Up", 0, 0, kUiKeyUp, 0, 0, 0, false},
        {"empty: Down", 0, 0, kUiKeyDown, 0, 0, 0, false},
        {"empty: PageUp", 0, 0, kUiKeyPageUp, 0, 0, 0, false},
        {"empty: PageDown", 0, 0, kUiKeyPageDown, 0, 0, 0, false},
        {"Down", 20, 3, kUiKeyDown, 0, 0, 4, true},
        {"Down at the last row", 20, 19, kUiKeyDown, 0, 0, 19, false},
        {"Up", 20, 3, kUiKeyUp, 0, 0, 2, true},
        {"Up at the first row", 20, 0, kUiKeyUp, 0, 0, 0, false},
        {"Home", 20, 7, kUiKeyHome, 0, 0, 0, true},
        {"End", 20, 7, kUiKeyEnd, 0, 0, 19, true},
        {"PageDown: 6 rows a page", 20, 3, kUiKeyPageDown, 0, 0, 8, true},
        {"PageDown stops at the last row", 20, 17, kUiKeyPageDown, 0, 0, 19, true},
        {"PageUp", 20, 10, kUiKeyPageUp, 0, 0, 5, true},
        {"PageUp stops at the first row", 20, 2, kUiKeyPageUp, 0, 0, 0, true},
        {"past the end: Up lands on the last row", 5, 9, kUiKeyUp, 0, 0, 4, true},
        {"past the end: PageUp lands on the last row", 5, 9, kUiKeyPageUp, 0, 0, 4, true},
        {"past the end: Down does nothing", 5, 9, kUiKeyDown, 0, 0, 9, false},
        {"another key is not taken", 20, 3, kUiKeyLeft, 0, 1, 3, false},
    };
    for (bool text : {true, false}) {
        for (const KeyCase& c : cases) {
            SCOPED_TRACE(std::string(text ? "text list: " : "column list: ") + c.what);
            // Builds enough rows for the starting index to have a cell of its own, then lowers the
            // count by hand. For 5 rows and start 9, ten rows are built and rowCount becomes 5.
            UiListBox* l = OpenList(text, std::max(c.count, c.start + 1), kUiListSound);
            (text ? l->word100 : l->word104) = 0x80001234u;
            l->rowCount = c.count;
            // The selection is kept as the place of a 4-byte cell in the row table, not as an
            // index: row 9 is rows + 36. Writing it directly allows indexes that SelectRow would
            // refuse.
            l->selected = l->rows + 4 * c.start;
            clicks.clear();
            actions.clear();
            EXPECT_EQ(UiNode_CallKey(c.modifiers, c.key, &l->node), c.taken);
            EXPECT_EQ(UiListBox_SelectedRow(&l->node, nullptr), c.want);
            EXPECT_EQ((l->node.kindFlags & kUiListPending) != 0, c.moved);
            EXPECT_EQ(clicks.size(), c.moved ? 1u : 0u);
            // Checking after every tick proves that the action comes on the eighth and not sooner,
            // and that a key which moved nothing brings none at all. Tick only queues the action;
            // the dispatch is what runs the recorder.
            for (int tick = 1; tick <= 8; ++tick) {
                UiListBox_Tick(&l->node);
                UiActionQueue_DispatchPending();
                EXPECT_EQ(actions.size(), c.moved && tick == 8 ? 1u : 0u) << "tick " << tick;
            }
            UiPage_Close(&l->node);
        }
    }
}

// A view lower than a row still pages by one row: PageDown does not move up.
TEST_F(ScrollListTest, APageIsAtLeastOneRow) {
    // 10 / 13 gives 0 rows, which is raised to 1. As a page moves by its rows less one, the step
    // is then 0 and row 3 stays selected with nothing pending; with a page of 0 rows the step
    // would be -1.
    for (uint32_t key : {kUiKeyPageDown, kUiKeyPageUp}) {
        UiListBox* l = OpenList(false, 20, 0, 10);
        ASSERT_EQ(UiScrollList_ViewSize(N("box")) >> 32, 10u);
        UiListBox_SelectRow(3, &l->node);
        EXPECT_EQ(UiNode_CallKey(0, key, &l->node), 0);
        EXPECT_EQ(UiListBox_SelectedRow(&l->node, nullptr), 3u);
        EXPECT_EQ(l->node.kindFlags & kUiListPending, 0u);
        UiPage_Close(&l->node);
    }
}

TEST_F(ScrollListTest, EnterConfirmsAtOnceAlsoOnAnEmptyList) {
    UiListBox* l = OpenList(false, 0);
    // No Tick is called before the dispatch, so the confirmation is seen to bypass the countdown
    // that the movement keys use.
    EXPECT_EQ(UiNode_CallKey(0, kUiKeyEnter, &l->node), 0);
    UiActionQueue_DispatchPending();
    EXPECT_EQ(actions, std::vector<std::string>{"list confirmed"});
}

TEST_F(ScrollListTest, TypeAheadSelectsTheFirstRowNotBelowTheCharacter) {
    const struct {
        const char* what;
        uint32_t key, modifiers;
        uint8_t taken;
        uint32_t want;
    } cases[] = {
        {"c finds C", u'c', 0, 0, 2},
        {"C finds C", u'C', 0, 0, 2},
        {"a letter past every row: the last row", u'z', 0, 0, 5},
        {"with Ctrl not taken", u'c', kUiModifierCtrl, 1, 0},
        {"with Alt not taken", u'c', 0x30, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With rows A to F, "c" stops at index 2. "z" finds no row at or after it and falls back
        // to the last, index 5. With Ctrl or Alt held the key is left to others and row 0 stays
        // selected.
        UiListBox* l = OpenList(true, 6, kUiListTypeAhead);  // rows A..F
        EXPECT_EQ(UiNode_CallKey(c.modifiers, c.key, &l->node), c.taken);
        EXPECT_EQ(UiListBox_SelectedRow(&l->node, nullptr), c.want);
        UiPage_Close(&l->node);
    }
    // An empty list with type-ahead still takes the character, although there is no row to select.
    UiListBox* l = OpenList(true, 0, kUiListTypeAhead);
    EXPECT_EQ(UiNode_CallKey(0, u'c', &l->node), 0);
    UiPage_Close(&l->node);
    l = OpenList(false, 6, kUiListTypeAhead);
    EXPECT_EQ(UiNode_CallKey(0, u'c', &l->node), 1) << "the column list takes no characters";
}

TEST_F(ScrollListTest, APendingCountdownOfZeroWrapsTo255Ticks) {
    UiListBox* l = OpenList(false, 3);
    // The flag is set by hand, not by a key, so the countdown never receives its usual 8 and
    // starts from 0.
    l->node.kindFlags |= kUiListPending;
    // The first tick wraps it to 255; the action comes 255 ticks after that.
    for (int tick = 1; tick <= 256; ++tick) {
        UiListBox_Tick(&l->node);
        UiActionQueue_DispatchPending();
        ASSERT_EQ(actions.size(), tick == 256 ? 1u : 0u) << tick;
    }
}

// A list without rows, or with rows of height 0, takes no press and no page move.
TEST_F(ScrollListTest, PressesAndPagesNeedRowsOfAHeight) {
    UiListBox* l = OpenList(false, 5);
    // The row under a press and the rows in a page both come from dividing by the row height, so a
    // height of 0 has to be turned away first. PageDown still counts as taken.
    l->rowHeight = 0;
    UiNode_CallPointer(kUiSlotPrimaryPress, 0, l->node.top + 1, l->node.left + 1, &l->node);
    EXPECT_EQ(UiNode_CallKey(0, kUiKeyPageDown, &l->node), 0);
    EXPECT_EQ(UiListBox_SelectedRow(&l->node, nullptr), 0u);
    l->rowHeight = 13;
    // The height is valid again, so now only the missing rows can stop the press. The single
    // dispatch below covers both presses.
    l->rowCount = 0;
    UiNode_CallPointer(kUiSlotPrimaryPress, 0, l->node.top + 1, l->node.left + 1, &l->node);
    UiActionQueue_DispatchPending();
    EXPECT_TRUE(actions.empty());
}

TEST_F(ScrollListTest, PressesSelectRowsAndDoubleClicksConfirm) {
    UiListBox* l = OpenList(true, 8, kUiListSound);
    l->word100 = 0x80001234u;
    // Read once for all steps. Rows 2 and 3 lie within the first 53 units of a view 80 high, so
    // selecting them gives no cause to scroll and these stay valid.
    const int32_t top = l->node.top, left = l->node.left;
    // The width of a glyph in the test font: "D" is 68, 68 % 5 = 3, so the text is 6 wide. The row
    // accepts presses up to 6 units beyond that, with x = 11 inside and x = 12 outside.
    const int32_t textW = 3 + int32_t(u'D' % 5);  // row 3 holds "D"
    struct Step {
        const char* what;
        int32_t dy, dx;
        bool doublePress;
        uint32_t want;
        std::vector<std::string> actions;
        size_t clicks;
    };
    // The steps share one list and must run in this order, as each starts from the selection the
    // one before left. The y offsets fall in a row by division: 27 / 13 is row 2, 40 / 13 is row
    // 3, and 105 / 13 is 8, one past the last row.
    const Step steps[] = {
        {"a single click on a new row", 2 * 13 + 1, 1, false, 2, {"list"}, 1},
        {"a single click on the selected row does nothing", 2 * 13 + 5, 2, false, 2, {}, 0},
        {"a double click on it confirms", 2 * 13 + 5, 2, true, 2, {"list confirmed"}, 1},
        {"right of the row's text", 3 * 13 + 1, textW + 6, false, 2, {}, 0},
        {"just inside the text's end", 3 * 13 + 1, textW + 5, false, 3, {"list"}, 1},
        {"below the last row", 8 * 13 + 1, 1, false, 3, {}, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        actions.clear();
        clicks.clear();
        // The double-press bit is set by hand in place of real click timing, and cleared for the
        // single clicks so that it does not carry over from the step before.
        l->node.state = (l->node.state & ~kUiDoublePress) | (s.doublePress ? kUiDoublePress : 0);
        UiNode_CallPointer(kUiSlotPrimaryPress, 0, top + s.dy, left + s.dx, &l->node);
        UiActionQueue_DispatchPending();
        EXPECT_EQ(UiListBox_SelectedRow(&l->node, nullptr), s.want);
        EXPECT_EQ(actions, s.actions);
        EXPECT_EQ(clicks.size(), s.clicks);
    }
}

// Records: text at 0 and 32, key words at 64 and 68.
TEST_F(ScrollListTest, SortsOrderTheRowsAndKeepTheSelectedRecord) {
    UiListBox* l = OpenList(false, 0);
    // Two records share the key 7 but differ at 68 (1 and 0), which makes the order of ties
    // visible. 0xFFFFFFFF tells an unsigned comparison from a signed one, and "Al" is a prefix of
    // "Alpha".
    std::vector<ListRowSpec> specs = {
        {{{0, u"delta"}}, {{64, 7}, {68, 1}}}, {{{0, u"Alpha"}}, {{64, 3}, {68, 9}}},
        {{{0, u"charlie"}}, {{64, 7}, {68, 0}}}, {{{0, u"Al"}}, {{64, 0xFFFFFFFF}, {68, 5}}},
        {{{0, u"bravo"}}, {{64, 1}, {68, 2}}},
    };
    uint32_t* rows = ListRows_Build(specs, 72, LowBlock(ListRows_Bytes(5, 72)));
    // The list sorts this table in place. The test can therefore keep reading the order through
    // rows after each sort.
    UiListBox_SetRows(5, rows, &l->node);
    auto order = [&](uint32_t offset) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < 5; ++i) {
            uint32_t v;
            std::memcpy(&v, ListRows_Record(rows[i]) + offset, 4);
            out.push_back(v);
        }
        return out;
    };
    // Holds the cell's value, the record's address, and not its index, so the same record can be
    // recognised wherever a sort puts it.
    const uint32_t charlie = rows[2];
    UiListBox_SelectRow(2, &l->node);
    UiListBox_SortByInt(64, &l->node);
    // Ascending and unsigned: 0xFFFFFFFF comes last, where a signed comparison would put it first
    // as -1.
    EXPECT_EQ(order(64), (std::vector<uint32_t>{1, 3, 7, 7, 0xFFFFFFFF}));
    EXPECT_EQ(rows[UiListBox_SelectedRow(&l->node, nullptr)], charlie);
    UiListBox_SortByKey(64, &l->node);
    EXPECT_EQ(order(64), (std::vector<uint32_t>{0xFFFFFFFF, 7, 7, 3, 1}));
    // The key sort runs downward on both words. The two records with 7 at 64 come out with 1
    // before 0 at 68.
    EXPECT_EQ(order(68), (std::vector<uint32_t>{5, 1, 0, 9, 2}));
    EXPECT_EQ(rows[UiListBox_SelectedRow(&l->node, nullptr)], charlie);
    UiListBox_SortByText(0, &l->node);
    std::vector<std::u16string> texts;
    for (uint32_t i = 0; i < 5; ++i) texts.push_back(reinterpret_cast<const char16_t*>(ListRows_Record(rows[i])));
    // A prefix is exchanged whichever side it is on: "Al" ends after "Alpha".
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Alpha", u"Al", u"bravo", u"charlie", u"delta"}));
    EXPECT_EQ(rows[UiListBox_SelectedRow(&l->node, nullptr)], charlie);
    // Sorting again exchanges the prefix pair back: each text moves with its row.
    UiListBox_SortByText(0, &l->node);
    texts.clear();
    for (uint32_t i = 0; i < 5; ++i) texts.push_back(reinterpret_cast<const char16_t*>(ListRows_Record(rows[i])));
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Al", u"Alpha", u"bravo", u"charlie", u"delta"}));
    EXPECT_TRUE(actions.empty());

    // Equal keys are exchanged whenever compared: 7/1 and 7/0 swap places on every int sort.
    UiListBox_SortByInt(64, &l->node);
    // The text order brings 7/0 in ahead of 7/1. While the third place is filled, 7/0 moves into
    // it and is then exchanged with the equal 7/1, which gives 1, 0. The next sort starts from
    // that order and needs one exchange of the pair, which gives 0, 1.
    EXPECT_EQ(order(68), (std::vector<uint32_t>{2, 9, 1, 0, 5}));
    UiListBox_SortByInt(64, &l->node);
    EXPECT_EQ(order(68), (std::vector<uint32_t>{2, 9, 0, 1, 5}));

    // A selection past the end keeps its index and no cell past the end is read.
    l->rowCount = 3;
    l->selected = l->rows + 4 * 4;
    UiListBox_SortByInt(64, &l->node);
    EXPECT_EQ(UiListBox_SelectedRow(&l->node, nullptr), 4u);
}

// The boundaries of the text and key sorts: equal texts (also equal but for
// case) are exchanged whenever compared, as the exchange sort does, so two
// equal rows change places on every sort; saves of one date are ordered by
// their time word, the newest first, whichever comes first.
TEST_F(ScrollListTest, EqualTextsAndSavesOfOneDate) {
    UiListBox* l = OpenList(false, 0);
    const struct {
        const char* what;
        std::vector<std::pair<std::u16string, uint32_t>> rows;  // text at 0, tag at 68
        bool text;                                              // the text sort, else the key sort
        std::vector<uint32_t> once, twice;                      // the tags after one and two sorts
    } cases[] = {
        {"two equal texts", {{u"echo", 1}, {u"echo", 2}}, true, {2, 1}, {1, 2}},
        {"equal but for case", {{u"Echo", 1}, {u"echo", 2}, {u"delta", 3}}, true, {3, 2, 1}, {3, 1, 2}},
        {"equal texts among others", {{u"b", 1}, {u"a", 2}, {u"b", 3}}, true, {2, 3, 1}, {2, 1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ListRowSpec> specs;
        for (const auto& [text, tag] : c.rows) specs.push_back({{{0, text}}, {{64, 0}, {68, tag}}});
        const uint32_t n = static_cast<uint32_t>(specs.size());
        uint32_t* rows = ListRows_Build(specs, 72, LowBlock(ListRows_Bytes(n, 72)));
        UiListBox_SetRows(n, rows, &l->node);
        auto tags = [&] {
            std::vector<uint32_t> out;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t v;
                std::memcpy(&v, ListRows_Record(rows[i]) + 68, 4);
                out.push_back(v);
            }
            return out;
        };
        UiListBox_SortByText(0, &l->node);
        EXPECT_EQ(tags(), c.once);
        UiListBox_SortByText(0, &l->node);
        EXPECT_EQ(tags(), c.twice);
    }
    // Saves: date word at 64, time word at 68.
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> rows;
        // The date outranks the time: in the last case the record of the highest date comes first
        // although its time is 0, and the one of the lowest date comes last although its time is
        // the largest.
        std::vector<uint32_t> times;  // after the sort
    } saves[] = {
        {"one date, the newer first", {{0x07EA0C10, 0x0A0000}, {0x07EA0C10, 0x090000}}, {0x0A0000, 0x090000}},
        {"one date, the older first", {{0x07EA0C10, 0x090000}, {0x07EA0C10, 0x0A0000}}, {0x0A0000, 0x090000}},
        {"three of one date between others",
         {{0x07EA0C0F, 0x170000}, {0x07EA0C10, 0x010000}, {0x07EA0C10, 0x0C0000}, {0x07EA0C11, 0},
          {0x07EA0C10, 0x063B00}},
         {0, 0x0C0000, 0x063B00, 0x010000, 0x170000}},
    };
    for (const auto& c : saves) {
        SCOPED_TRACE(c.what);
        std::vector<ListRowSpec> specs;
        for (const auto& [date, time] : c.rows) specs.push_back({{{0, u"save"}}, {{64, date}, {68, time}}});
        const uint32_t n = static_cast<uint32_t>(specs.size());
        uint32_t* rows = ListRows_Build(specs, 72, LowBlock(ListRows_Bytes(n, 72)));
        UiListBox_SetRows(n, rows, &l->node);
        UiListBox_SortByKey(64, &l->node);
        std::vector<uint32_t> times;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t v;
            std::memcpy(&v, ListRows_Record(rows[i]) + 68, 4);
            times.push_back(v);
        }
        EXPECT_EQ(times, c.times);
    }
}

// The text sort against the plain exchange sort with Text_CompareNoCase, on
// seeded texts of letters of both cases, the units between the upper- and
// lower-case letters, others below and above them, prefixes and equal texts.
TEST_F(ScrollListTest, TheTextSortIsThePlainExchangeSort) {
    // Where equal texts end up depends on the exact sequence of exchanges. The list's sort must
    // therefore match the reference index by index; a correct alphabetical order alone is not
    // enough.
    UiListBox* l = OpenList(false, 0);
    const std::u16string alphabet = u"AaBbYyZz[\\]^_`{|~ 0@\u00e4\u00c4";
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        uint32_t state = seed;
        // A small generator with fixed seeds, so each run produces the same texts and a failure
        // can be repeated from the seed in the trace.
        auto next = [&state] {
            state = state * 1103515245u + 12345u;
            return state >> 16;
        };
        std::vector<std::u16string> texts;
        for (uint32_t i = 0; i < 300; ++i) {
            std::u16string t;
            if (!texts.empty() && next() % 8 == 0) t = texts[next() % texts.size()];  // an equal text or its prefix
            // Only a copied text can be non-empty at this point, so the modulus is never 0. About
            // half the copies are cut to a shorter length, possibly to nothing.
            if (!t.empty() && next() % 2 == 0) t.resize(next() % t.size());
            // A length of 0 to 8. A text already that long is left as it is; a shorter one is
            // filled up, so a cut copy may become a text that shares only its beginning with
            // another.
            const uint32_t length = next() % 9;
            while (t.size() < length) t += alphabet[next() % alphabet.size()];
            texts.push_back(t);
        }
        std::vector<ListRowSpec> specs;
        // The word at 64 holds the index the text was made with. After a sort these words give the
        // new order, which is directly comparable with the reference's indexes.
        for (uint32_t i = 0; i < texts.size(); ++i) specs.push_back({{{0, texts[i]}}, {{64, i}}});
        const uint32_t n = static_cast<uint32_t>(specs.size());
        uint32_t* rows = ListRows_Build(specs, 68, LowBlock(ListRows_Bytes(n, 68)));
        UiListBox_SetRows(n, rows, &l->node);
        // The reference: the exchange sort of the indexes, unit by unit.
        std::vector<uint32_t> reference(n);
        for (uint32_t i = 0; i < n; ++i) reference[i] = i;
        for (uint32_t p = 0; p + 1 < n; ++p) {
            for (uint32_t q = p + 1; q < n; ++q) {
                // Any result other than -1 exchanges the pair, and that includes equal texts.
                // Exchanging on one particular result instead would leave ties in place and give a
                // different order.
                if (Text_CompareNoCase(texts[reference[q]].c_str(), texts[reference[p]].c_str()) != -1) {
                    std::swap(reference[p], reference[q]);
                }
            }
        }
        for (int round = 0; round < 2; ++round) {
            UiListBox_SortByText(0, &l->node);
            std::vector<uint32_t> order;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t v;
                std::memcpy(&v, ListRows_Record(rows[i]) + 64, 4);
                order.push_back(v);
            }
            // ASSERT, because the second round starts from the order the first one left, and a
            // mismatch here would make its result meaningless.
            ASSERT_EQ(order, reference) << "round " << round;
            // The second round sorts the sorted rows again, as the reference does.
            std::vector<uint32_t> again = reference;
            // Works out what the next round must give by running the same exchanges over the order
            // just confirmed.
            for (uint32_t p = 0; p + 1 < n; ++p) {
                for (uint32_t q = p + 1; q < n; ++q) {
                    if (Text_CompareNoCase(texts[again[q]].c_str(), texts[again[p]].c_str()) != -1) {
                        std::swap(again[p], again[q]);
                    }
                }
            }
            reference = again;
        }
    }
}

TEST_F(ScrollListTest, AShrinkingRelayoutKeepsTheOldIndex) {
    UiListBox* l = OpenList(false, 20);
    UiListBox_SelectRow(15, &l->node);
    l->rowCount = 6;
    UiListBox_Relayout(&l->node);
    UiActionQueue_DispatchPending();
    // 6 * 13 + 1 = 79 fits into the box's height of 80, so the offset goes back to 0, although the
    // index kept, 15, no longer has a row within the count.
    EXPECT_EQ(l->node.bottomOffset, 6 * 13 + 1);
    EXPECT_EQ(UiListBox_SelectedRow(&l->node, nullptr), 15u);
    // A single action is dispatched although no Tick was called, so it does not wait for the
    // countdown.
    EXPECT_EQ(actions, std::vector<std::string>{"list"});
    EXPECT_EQ(UiScrollList_Of(N("box"))->scrollY, 0);
    // The index past the end behaves as in the key cases: Down leaves it alone, Up brings it back
    // to the last row, 5.
    EXPECT_EQ(UiNode_CallKey(0, kUiKeyDown, &l->node), 0);
    EXPECT_EQ(UiListBox_SelectedRow(&l->node, nullptr), 15u);
    EXPECT_EQ(UiNode_CallKey(0, kUiKeyUp, &l->node), 0);
    EXPECT_EQ(UiListBox_SelectedRow(&l->node, nullptr), 5u);
}

TEST_F(ScrollListTest, DisableAndEnableByTheActionId) {
    UiListBox* l = OpenList(false, 2);
    // An id that is not the list's own must leave it enabled. Only a call with the matching id
    // sets or clears the disabled bit.
    UiNode_CallById(kUiSlotDisableById, kAction + 1, &l->node);
    EXPECT_EQ(l->node.state & kUiDisabled, 0u);
    UiNode_CallById(kUiSlotDisableById, kAction, &l->node);
    EXPECT_NE(l->node.state & kUiDisabled, 0u);
    UiNode_CallById(kUiSlotEnableById, kAction, &l->node);
    EXPECT_EQ(l->node.state & kUiDisabled, 0u);
}

}  // namespace
