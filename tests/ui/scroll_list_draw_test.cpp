// The scrolling box and the lists drawn in software, compared pixel by pixel
// with images painted from the fixture's solid window tiles at the places the
// kinds must use (each image at its own size, in the order they are drawn);
// the lists' texts are drawn into the expected image with the same text call
// at the rows' places.
#include <algorithm>
#include <cstring>

#include "tests/fixtures/list_rows.h"
#include "tests/fixtures/window_files.h"
#include "tests/ui/text_support.h"
#include "ui/list_box.h"
#include "ui/scroll_list.h"
#include "ui/window_graphics.h"

namespace {

constexpr uint32_t kFill = 0xFF202020;
constexpr uint32_t kContentColour = 0xFF0A0B0C;

struct Expected {
    int32_t w, h;
    int32_t originX = 0, originY = 0;  // the node's corner: images go relative to it
    std::vector<uint32_t> pixels;
    Expected(int32_t width, int32_t height) : w(width), h(height), pixels(size_t(width) * height, kFill) {}
    void Fill(uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        for (int32_t y = std::max(top, 0); y < std::min(bottom, h); ++y) {
            for (int32_t x = std::max(left, 0); x < std::min(right, w); ++x) pixels[size_t(y) * w + x] = colour;
        }
    }
    // An image at its own size, relative to the origin.
    void Own(uint32_t image, int32_t x, int32_t y) {
        Fill(WindowTile_Colour(image), originX + x, originY + y, originX + x + WindowTile_Width(image),
             originY + y + WindowTile_Height(image));
    }
    // Solid tiles: one tile high from x0 to x1, one tile wide from y0 to y1, or a rectangle.
    void Row(uint32_t image, int32_t x0, int32_t x1, int32_t y) {
        if (x0 < x1) Fill(WindowTile_Colour(image), originX + x0, originY + y, originX + x1, originY + y + WindowTile_Height(image));
    }
    void Column(uint32_t image, int32_t y0, int32_t y1, int32_t x) {
        if (y0 < y1) Fill(WindowTile_Colour(image), originX + x, originY + y0, originX + x + WindowTile_Width(image), originY + y1);
    }
    void Rect(uint32_t image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        Fill(WindowTile_Colour(image), originX + x0, originY + y0, originX + x1, originY + y1);
    }
    // The eight-piece box of `base` inside the rectangle, which shrinks by the corner size.
    void Box(uint32_t base, int32_t* r) {
        int32_t cw = WindowTile_Width(base), ch = WindowTile_Height(base);
        Rect(base, r[0], r[1], r[0] + cw, r[1] + ch);
        Rect(base + 1, r[2] - cw, r[1], r[2], r[1] + ch);
        Rect(base + 2, r[0], r[3] - ch, r[0] + cw, r[3]);
        Rect(base + 3, r[2] - cw, r[3] - ch, r[2], r[3]);
        if (r[2] - cw > r[0] + cw) {
            Row(base + 4, r[0] + cw, r[2] - cw, r[1]);
            Row(base + 7, r[0] + cw, r[2] - cw, r[3] - ch);
        }
        if (r[3] - ch > r[1] + ch) {
            Column(base + 5, r[1] + ch, r[3] - ch, r[0]);
            Column(base + 6, r[1] + ch, r[3] - ch, r[2] - cw);
        }
        r[0] += cw;
        r[1] += ch;
        r[2] -= cw;
        r[3] -= ch;
    }
};

// The content of the box tests: a plain colour over its rectangle, within the clip.
UiNodeClass makeContentClass() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = [](int32_t cb, int32_t cr, int32_t ct, int32_t cl, UiNode* node) {
        Draw2dSlots.FillRect(node->bottom, node->right, node->top, node->left, cb, cr, ct, cl, kContentColour,
                             &ScreenSurface);
    };
    UiNodeClass table{};
    UiNodeClass_Fill(&table, r);
    return table;
}
UiNodeClass ContentClass = makeContentClass();

class ScrollListDrawTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        savedGraphics_ = UiWindowGraphics;
        UiWindowGraphics = Asset(WindowSetFile_Build());
    }
    void TearDown() override {
        UiWindowGraphics = savedGraphics_;
        TextTest::TearDown();
    }
    // A box of w x h at (left, top) in an arena block, with a content node of cw x ch.
    UiScrollList* Box(int32_t left, int32_t top, int32_t w, int32_t h, uint32_t flags, int32_t cw, int32_t ch,
                      UiNodeClass* contentClass = &ContentClass, size_t contentBytes = sizeof(UiNode)) {
        auto* block = static_cast<uint8_t*>(Block(sizeof(UiScrollList) + contentBytes));
        std::memset(block, 0, sizeof(UiScrollList) + contentBytes);
        auto* b = reinterpret_cast<UiScrollList*>(block);
        auto* content = reinterpret_cast<UiNode*>(block + sizeof(UiScrollList));
        b->node = {kUiNone, Ptr32_FromPointer(content), kUiNone, Ptr32_FromPointer(&UiScrollListClass)};
        b->node.left = left;
        b->node.top = top;
        b->node.right = left + w;
        b->node.bottom = top + h;
        b->node.kindFlags = flags;
        b->stepX = b->stepY = 15;
        *content = {kUiNone, kUiNone, Ptr32_FromPointer(b), Ptr32_FromPointer(contentClass)};
        content->rightOffset = cw;
        content->bottomOffset = ch;
        UiScrollList_Layout(&b->node);
        return b;
    }
    void* savedGraphics_ = nullptr;
};

TEST_F(ScrollListDrawTest, ABoxWithoutBarsTilesItsBackgroundAndClipsTheContent) {
    const int32_t W = 80, H = 64;
    for (uint32_t tile : {0x100u, 0x200u}) {
        RasterSurface* screen = Screen(W, H, kFill);
        UiScrollList* b = Box(10, 6, 60, 50, 0xA0 | tile, 40, 30);
        ASSERT_EQ(b->node.kindFlags & 0x0F, 0u);
        UiNode_CallDraw(H, W, 0, 0, &b->node);
        Expected e(W, H);
        e.originX = 10;
        e.originY = 6;
        e.Rect(tile == 0x100 ? 122 : 0, 0, 0, 60, 50);
        e.Fill(kContentColour, 10, 6, 50, 36);
        ExpectImage(screen, e.pixels);
    }
}

// A 60 x 50 box at (10, 6) with both frames and both bars over 200 x 150 of
// content scrolled to x -87 and y -125 (the end). View 26 x 25. Horizontal
// track 60 - 8 - 8 = 44, thumb max(12, 26 * 44 / 200) = 12 long at 4 + 87 *
// 32 / 174 = 20; vertical track 50 - 10 - 5 = 35, thumb 10 long at 5 + 25 = 30.
TEST_F(ScrollListDrawTest, BarsFramesAndThumbsPlainPressedAndDragged) {
    const int32_t W = 80, H = 64;
    struct Case {
        const char* what;
        uint32_t pressBits;
        uint32_t leftArrow, rightArrow, trackLeft, trackRight, thumbX[3];
        uint32_t upArrow, downArrow, trackUp, trackDown, thumbY[3];
    };
    const Case cases[] = {
        {"plain", 0, 90, 91, 93, 93, {192, 193, 92}, 94, 95, 97, 97, {194, 195, 96}},
        {"left and up arrows held, right and down pages pending, thumbs dragged",
         0x2000 | 0x10000 | 0x1000000 | 0x80000 | 0x8000000 | 0x40000 | 0x4000000, 98, 91, 93, 101,
         {196, 197, 100}, 102, 95, 97, 105, {198, 199, 104}},
        {"arrows held but the repeat paused, pages left and up pending", 0x100000 | 0x10000000 | 0x20000 | 0x2000000, 90,
         91, 101, 93, {192, 193, 92}, 94, 95, 105, 97, {194, 195, 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RasterSurface* screen = Screen(W, H, kFill);
        UiScrollList* b = Box(10, 6, 60, 50, 0xCA0 | 0x100, 200, 150);
        ASSERT_EQ(b->node.kindFlags & 0x0F, 0x0Au);
        ASSERT_EQ(UiScrollList_ViewSize(&b->node), 26u | uint64_t{25} << 32);
        b->scrollX = -87;
        b->scrollY = -500;
        UiScrollList_ApplyScroll(&b->node);
        ASSERT_EQ(b->scrollY, -125);
        b->node.kindFlags |= c.pressBits;
        UiNode_CallDraw(H, W, 0, 0, &b->node);

        Expected e(W, H);
        e.originX = 10;
        e.originY = 6;
        // The horizontal bar in the last 5 rows, from 0 to 52 (the vertical bar's column).
        e.Own(c.leftArrow, 0, 45);
        e.Own(c.rightArrow, 48, 45);
        e.Row(c.trackLeft, 4, 20, 45);
        e.Row(c.trackRight, 32, 48, 45);
        e.Own(c.thumbX[0], 20, 45);
        e.Own(c.thumbX[1], 26, 45);
        e.Row(c.thumbX[2], 26, 26, 45);
        // The vertical bar in the last 8 columns, from 0 to 45.
        e.Own(c.upArrow, 52, 0);
        e.Own(c.downArrow, 52, 40);
        e.Column(c.trackUp, 5, 30, 52);
        e.Column(c.trackDown, 40, 40, 52);
        e.Own(c.thumbY[0], 52, 30);
        e.Own(c.thumbY[1], 52, 35);
        e.Column(c.thumbY[2], 35, 35, 52);
        int32_t rect[4] = {0, 0, 52, 45};
        e.Box(106, rect);
        e.Box(114, rect);
        e.Rect(122, rect[0], rect[1], rect[2], rect[3]);
        ASSERT_EQ(rect[0], 13);
        ASSERT_EQ(rect[3], 35);
        // The content lies at (13 - 87, 10 - 125) and is seen only through the view.
        e.Fill(kContentColour, 10 + 13, 6 + 10, 10 + 39, 6 + 35);
        ExpectImage(screen, e.pixels);
        // A few pixels by hand: the left arrow's corner, the thumb's first end, the view's corner.
        const uint32_t* px = Ptr32_ToPointer<uint32_t>(screen->pixels);
        EXPECT_EQ(px[(6 + 45) * W + 10], WindowTile_Colour(c.leftArrow));
        EXPECT_EQ(px[(6 + 45) * W + 10 + 20], WindowTile_Colour(c.thumbX[0]));
        EXPECT_EQ(px[(6 + 10) * W + 10 + 13], kContentColour);
    }
}

TEST_F(ScrollListDrawTest, TheShortestThumbIsItsTwoEnds) {
    const int32_t W = 80, H = 64;
    RasterSurface* screen = Screen(W, H, kFill);
    UiScrollList* b = Box(10, 6, 60, 50, 0x20, 100000, 10);
    ASSERT_EQ(b->node.kindFlags & 0x0F, 0x02u);
    UiNode_CallDraw(H, W, 0, 0, &b->node);
    Expected e(W, H);
    e.originX = 10;
    e.originY = 6;
    e.Own(90, 0, 45);
    e.Own(91, 56, 45);
    e.Row(93, 4, 4, 45);
    e.Row(93, 16, 56, 45);
    e.Own(192, 4, 45);
    e.Own(193, 10, 45);
    e.Fill(kContentColour, 10, 6, 70, 16);
    ExpectImage(screen, e.pixels);
}

// Lists: rows of font 0 (12 + 1 = 13 high) in a 92 x 40 view; the column list
// has a left column of 40 and a right-aligned one of 30.
class ListDrawTest : public ScrollListDrawTest {
protected:
    UiListBox* List(bool text, uint32_t count, int32_t top) {
        const size_t bytes = 108 + 2 * 8;
        UiScrollList* b = Box(10, top, 100, 40, 0x80, 10, 10, text ? &UiTextListClass : &UiColumnListClass, bytes);
        auto* l = UiListBox_Of(UiNode_At(b->node.firstChild));
        if (!text) {
            l->word100 = 2;
            l->columns[0] = {40, 0};
            reinterpret_cast<UiListColumn*>(&l->columns[0])[1] = {-30, 32};
        }
        std::vector<std::u16string> texts;
        std::vector<ListRowSpec> records;
        for (uint32_t i = 0; i < count; ++i) {
            std::u16string t = i % 2 == 0 ? u"AB" : u"C";
            texts.push_back(t);
            records.push_back({{{0, t}, {32, u"xy"}}, {}});
        }
        if (text) {
            UiListBox_SetTextRows(count, TextRows_Build(texts, Block(TextRows_Bytes(texts))), &l->node);
        } else {
            UiListBox_SetRows(count, ListRows_Build(records, 40, Block(ListRows_Bytes(count, 40))), &l->node);
        }
        return l;
    }
    int32_t Width(const std::u16string& t) const {
        int32_t w = 0;
        for (char16_t c : t) w += Advance(c);
        return w;
    }
    // The expected screen: rows first..last one after another, the selected
    // row's bar painted by hand (within the clip) before its text.
    RasterSurface* Reference(UiListBox* l, bool focused, uint32_t first, uint32_t last, uint32_t selected, int32_t W,
                             int32_t H, const int32_t* clip) {
        RasterSurface* screen = Screen(W, H, kFill);
        auto* px = Ptr32_ToPointer<uint32_t>(screen->pixels);
        auto fill = [&](uint32_t image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
            for (int32_t y = std::max(y0, clip[2]); y < std::min(y1, clip[0]); ++y) {
                for (int32_t x = std::max(x0, clip[3]); x < std::min(x1, clip[1]); ++x) {
                    px[size_t(y) * W + x] = WindowTile_Colour(image);
                }
            }
        };
        const UiNode* n = &l->node;
        const bool text = n->classTable == Ptr32_FromPointer(&UiTextListClass);
        auto rowText = [&](uint32_t i, uint32_t offset) {
            return Ptr32_ToPointer<const char16_t>(Ptr32_ToPointer<uint32_t>(l->rows)[i] + offset);
        };
        for (uint32_t i = first; i <= last; ++i) {
            const int32_t y0 = n->top + int32_t(i) * 13;
            if (i == selected) {
                int32_t barW = text ? Width(rowText(i, 0)) + 6 : n->width;
                int32_t cw = WindowTile_Width(131);
                // The bar's images tiled down the whole row.
                if (focused) {
                    fill(132, n->left + cw, y0, n->left + barW - cw, y0 + 13);
                    fill(131, n->left, y0, n->left + cw, y0 + 13);
                    fill(133, n->left + barW - cw, y0, n->left + barW - cw + WindowTile_Width(133), y0 + 13);
                } else {
                    fill(130, n->left, y0, n->left + barW, y0 + 13);
                }
            }
            RichText_DrawClipped(clip[0], clip[1], clip[2], clip[3], 0, rowText(i, 0), y0 + 1, n->left + 3);
            if (!text) {
                RichText_DrawClipped(clip[0], clip[1], clip[2], clip[3], 0, rowText(i, 32), y0 + 1,
                                     n->left + 3 + 40 + 30 - Width(rowText(i, 32)) - 6);
            }
        }
        return screen;
    }
};

TEST_F(ListDrawTest, OnlyTheVisibleRowsAreDrawnWithTheSelectionBar) {
    const int32_t W = 120, H = 80;
    struct Case {
        const char* what;
        bool text, focused;
        uint32_t select;
        int32_t scrollY;
        uint32_t first, last;  // the rows the clip (the view, y 4..44) shows
    };
    const Case cases[] = {
        {"text list, unfocused bar", true, false, 1, 0, 0, 3},
        {"text list, focused bar", true, true, 2, 0, 0, 3},
        {"column list, focused bar over the node's width", false, true, 1, 0, 0, 3},
        {"column list scrolled: rows 3 to 6, bar on 4", false, false, 4, -40, 3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen(W, H, kFill);
        UiListBox* l = List(c.text, 10, 4);
        UiScrollList* b = UiScrollList_Of(UiNode_At(l->node.parent));
        UiListBox_SelectRow(c.select, &l->node);
        b->scrollY = c.scrollY;
        UiScrollList_ApplyScroll(&b->node);
        if (c.focused) l->node.state |= kUiFocused;
        const int32_t clip[4] = {44, 102, 4, 10};  // the view: right of it lies the vertical bar
        RasterSurface* actual = Screen(W, H, kFill);
        UiNode_CallDraw(clip[0], clip[1], clip[2], clip[3], &l->node);
        std::vector<uint32_t> got = Pixels(actual);
        RasterSurface* expected = Reference(l, c.focused, c.first, c.last, c.select, W, H, clip);
        ExpectImage(expected, got);
        // By hand: the bar covers the selected row from its first to its
        // last pixel row (the images are lower than the row), and nothing
        // of the row above.
        int32_t barTop = l->node.top + int32_t(c.select) * 13;
        const uint32_t bar = WindowTile_Colour(c.focused ? 131 : 130);
        ASSERT_LT(WindowTile_Height(c.focused ? 131 : 130), 13);
        EXPECT_EQ(got[size_t(barTop) * W + 10], bar);
        EXPECT_EQ(got[size_t(barTop + 12) * W + 10], bar);
        if (barTop - 1 >= clip[2]) { EXPECT_NE(got[size_t(barTop - 1) * W + 10], bar); }
    }
}

// A column list placed straight in a window (its rectangle shorter than its
// rows, no scrolling box to clip it) draws no row below its own bottom, even
// under a clip that reaches further down.
TEST_F(ListDrawTest, AColumnListDrawsNoRowBelowItsBottom) {
    const int32_t W = 120, H = 80;
    Screen(W, H, kFill);
    UiListBox* l = List(false, 10, 4);
    UiListBox_SelectRow(2, &l->node);
    l->node.bottom = l->node.top + 30;
    const int32_t screenClip[4] = {H, W, 0, 0};
    RasterSurface* actual = Screen(W, H, kFill);
    UiNode_CallDraw(screenClip[0], screenClip[1], screenClip[2], screenClip[3], &l->node);
    std::vector<uint32_t> got = Pixels(actual);
    const int32_t listClip[4] = {l->node.bottom, W, 0, 0};
    ExpectImage(Reference(l, false, 0, 2, 2, W, H, listClip), got);
    for (int32_t y = l->node.bottom; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) ASSERT_EQ(got[size_t(y) * W + x], kFill) << x << "," << y;
    }
}

}  // namespace
