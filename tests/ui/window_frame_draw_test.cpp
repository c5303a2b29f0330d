// Window frames, group boxes and tooltip bubbles drawn in software over the
// fixture's window set (solid tiles of distinct colours), compared pixel by
// pixel with images painted from the tiles' colours and sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

#include "data/text_resource.h"
#include "tests/fixtures/font_files.h"
#include "tests/fixtures/window_files.h"
#include "ui/font.h"
#include "ui/richtext_layout.h"
#include "tests/render/render_support.h"
#include "tests/ui/draw_support.h"
#include "ui/neighbours.h"
#include "ui/page.h"
#include "ui/tooltip.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"

namespace {

// Each screen here starts in this colour, so a pixel that still has it was not drawn on.
constexpr uint32_t kFill = 0xFF000000;
// The draw calls take H, W, 0, 0 as the clip's bottom, right, top and left, which is the whole
// screen.
constexpr int32_t W = 80, H = 60;

int32_t w(uint32_t image) { return WindowTile_Width(image); }
int32_t h(uint32_t image) { return WindowTile_Height(image); }

// An expected image: paints areas in screen coordinates, cut to the screen.
struct Expected {
    // A fresh Expected is the untouched screen, which is how tests state that nothing was drawn.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t{W} * H, kFill);
    // Right and bottom are exclusive. Later calls cover earlier ones, so the order of calls is the
    // stacking order, and an area whose right is not beyond its left paints nothing.
    void Paint(uint32_t image, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        for (int32_t y = std::max(top, 0); y < std::min(bottom, H); ++y) {
            for (int32_t x = std::max(left, 0); x < std::min(right, W); ++x) pixels[y * W + x] = WindowTile_Colour(image);
        }
    }
    // Paints the tile once at its own size, where Paint fills whatever area it is given.
    void Own(uint32_t image, int32_t left, int32_t top) { Paint(image, left, top, left + w(image), top + h(image)); }
};

class WindowFrameDrawTest : public RenderTest {
protected:
    // Saves the slots that the tests replace and starts without an in-game tooltip place, so a
    // test sees that slot at work only if it installs one.
    void SetUp() override {
        RenderTest::SetUp();
        savedSlots_ = GraphicsAssetSlots;
        savedGraphics_ = UiWindowGraphics;
        savedTop_ = UiTopPage;
        savedTooltipSlot_ = UiNeighbourSlots.BuildLists_Tooltip;
        savedPlaceSlot_ = UiNeighbourSlots.InGame_TooltipPlace;
        UiNeighbourSlots.InGame_TooltipPlace = nullptr;
        GraphicsAssets_InstallDefaultSlots();
        UiWindowGraphics = Asset(WindowSetFile_Build());
    }
    void TearDown() override {
        // UiTooltip and UiTopPage can link to nodes in this test's blocks, so neither may keep its
        // value past the test.
        UiTooltip = {};
        UiNeighbourSlots.BuildLists_Tooltip = savedTooltipSlot_;
        UiNeighbourSlots.InGame_TooltipPlace = savedPlaceSlot_;
        UiTopPage = savedTop_;
        UiWindowGraphics = savedGraphics_;
        GraphicsAssetSlots = savedSlots_;
        RenderTest::TearDown();
    }
    static UiNode Node(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        return PlacedNode(left, top, right, bottom);
    }
    GraphicsAssetSlotTable savedSlots_{};
    void* savedGraphics_ = nullptr;
    uint32_t savedTop_ = kUiNone;
    decltype(UiNeighbourSlots.BuildLists_Tooltip) savedTooltipSlot_ = nullptr;
    decltype(UiNeighbourSlots.InGame_TooltipPlace) savedPlaceSlot_ = nullptr;
};

// Draws one frame in six states. The place of each piece stays the same; only the images of the
// control box, the maximise button and the title bar change with the state.
TEST_F(WindowFrameDrawTest, WindowFramesInEveryLook) {
    struct Case {
        const char* what;
        bool active;
        uint32_t extraFlags;
        uint32_t controlImage, maximiseImage, barFirst;
    };
    // The control box uses image 1 when active, 2 when inactive and 3 when pressed. The maximise
    // button uses 4, 5 and 6 in the same order, and 7, 8 and 9 once the window is maximised. The
    // bar starts at 10 when active and 11 when inactive.
    const Case cases[] = {
        {"active", true, 0, 1, 4, 10},
        {"inactive", false, 0, 2, 5, 11},
        {"shown pressed", true, kUiWindowControlBoxShownPressed | kUiWindowMaximiseShownPressed, 3, 6, 10},
        {"maximised", true, kUiWindowMaximised, 1, 7, 10},
        {"maximised inactive", false, kUiWindowMaximised, 2, 8, 10 + 1},
        {"maximised pressed", true, kUiWindowMaximised | kUiWindowMaximiseShownPressed, 1, 9, 10},
    };
    const int32_t left = 10, top = 8, right = 70, bottom = 48;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RasterSurface* screen = Screen(W, H, kFill);
        alignas(UiWindowFrame) UiWindowFrame frame{};
        frame.node = Node(left, top, right, bottom);
        // The low seven bits stay set in each case; the next test shows that a frame without flags
        // draws nothing.
        frame.node.kindFlags = 0x7F | c.extraFlags;
        frame.node.state = c.active ? kUiActive : 0;
        frame.title = kTextIdNone;
        UiWindowFrame_Draw(H, W, 0, 0, &frame.node);

        Expected e;
        // The expected image is built from the back forwards: the background over the whole frame,
        // then corners and edges, then the title bar, and the two buttons last, since they lie on
        // the bar's ends.
        e.Paint(0, left, top, right, bottom);
        // All four corners take the size of image 19, whatever the sizes of the other three
        // images.
        int32_t cw = w(19), ch = h(19), fw = right - left, fh = bottom - top;
        e.Paint(16, left, top, left + cw, top + ch);
        e.Paint(17, right - cw, top, right, top + ch);
        e.Paint(18, left, bottom - ch, left + cw, bottom);
        e.Paint(19, right - cw, bottom - ch, right, bottom);
        // Each edge runs between two corners and is as thick as its own image.
        e.Paint(20, left + cw, top, right - cw, top + h(20));
        e.Paint(21, left, top + ch, left + w(21), bottom - ch);
        // The right edge starts at the inner side of the corner column, right - cw, and not flush
        // with the frame's right side. The bottom edge below likewise starts at bottom - ch.
        e.Paint(22, right - cw, top + ch, right - cw + w(22), bottom - ch);
        e.Paint(23, left + cw, bottom - ch, right - cw, bottom - ch + h(23));
        // The bar's images for the two states alternate, so its pieces are two apart: 10, 12 and
        // 14 when active, 11, 13 and 15 when inactive.
        uint32_t leftEnd = c.barFirst, middle = c.barFirst + 2, rightEnd = c.barFirst + 4;
        e.Own(leftEnd, left, top);
        e.Own(rightEnd, right - w(rightEnd), top);
        e.Paint(middle, left + w(leftEnd), top, right - w(rightEnd), top + h(middle));
        e.Own(c.controlImage, left, top);
        // left + fw is the frame's right side, so the button ends flush with it.
        e.Own(c.maximiseImage, left + fw - w(c.maximiseImage), top);
        (void)fh;
        ExpectImage(screen, e.pixels);
    }
}

// Both draws go to the same screen, which must still be blank at the end, so one comparison covers
// both.
TEST_F(WindowFrameDrawTest, AFrameWithoutFlagsDrawsNothingAndTheSurfaceNotReadySkipsTheFrame) {
    RasterSurface* screen = Screen(W, H, kFill);
    UiWindowFrame frame{};
    frame.node = Node(10, 8, 70, 48);
    frame.title = kTextIdNone;
    UiWindowFrame_Draw(H, W, 0, 0, &frame.node);
    frame.node.kindFlags = 0x7F;
    // A lock that answers 1 stands for a surface that is not ready. The flags are set by now, so
    // only the lock can keep this second draw from painting.
    GraphicsAssetSlots.LockSurface = [] { return 1u; };
    UiWindowFrame_Draw(H, W, 0, 0, &frame.node);
    ExpectImage(screen, Expected{}.pixels);
}

// Without a text the two title ends touch, which shows where the title begins in each of the two
// layouts.
TEST_F(WindowFrameDrawTest, GroupBoxesWithTheTitleAtTheCornerOrCentred) {
    for (bool centred : {false, true}) {
        SCOPED_TRACE(centred ? "centred" : "left");
        RasterSurface* screen = Screen(W, H, kFill);
        UiGroupBox box{};
        box.node = Node(12, 6, 72, 50);
        box.node.kindFlags = centred ? kUiGroupBoxCentredTitle : 0;
        box.title = kTextIdNone;
        UiGroupBox_Draw(H, W, 0, 0, &box.node);

        Expected e;
        const int32_t left = 12, top = 6, right = 72, bottom = 50, width = right - left;
        // Image 57 gives the size of all four corners.
        int32_t cw = w(57), ch = h(57);
        e.Paint(54, left, top, left + cw, top + ch);
        e.Paint(55, right - cw, top, right, top + ch);
        e.Paint(56, left, bottom - ch, left + cw, bottom);
        e.Paint(57, right - cw, bottom - ch, right, bottom);
        // The sides start below the height of image 54, the top left corner, and stop above the
        // bottom corners.
        e.Paint(59, left, top + h(54), left + w(59), bottom - ch);
        e.Paint(60, right - cw, top + h(54), right - cw + w(60), bottom - ch);
        e.Paint(61, left + cw, bottom - ch, right - cw, bottom - ch + h(61));
        // Distance from the box's left to the left title end. For the centred title the width of
        // 60 gives 30 - w(62), so the ends meet at the box's middle, x 42; otherwise the title
        // follows the corner directly.
        int32_t start = centred ? (width >> 1) - w(62) : cw;
        // Only the centred title leaves a stretch of top edge between the corner and the left end.
        if (centred) e.Paint(58, left + cw, top, left + start, top + h(58));
        e.Own(62, left + start, top);
        e.Own(63, left + start + w(62), top);
        e.Paint(58, left + start + w(62) + w(63), top, right - cw, top + h(58));
        ExpectImage(screen, e.pixels);
    }
}

// Compares a whole group box with tiles painted by hand around the same title drawn on its own,
// once with room to spare and once in a box narrower than its text.
TEST_F(WindowFrameDrawTest, GroupBoxTitlesAreDrawnBetweenTheirEndsEvenWhenWiderThanTheBox) {
    void* savedFont = FontSlot[0];
    FontSlot[0] = Asset(FontFile_Build(FontGlyphs_Make(128), false));
    // Static, so the registered text stays valid after the test returns.
    static char16_t title[] = u"ABCDEFG";
    ASSERT_TRUE(TextResource_Register(0x7E5501, title));
    // The low 32 bits of the measure hold the text's width.
    const int32_t textWidth = static_cast<int32_t>(RichText_Measure(0, title) & 0xFFFFFFFFu);
    struct Case {
        const char* what;
        int32_t left, right;
    };
    // The title is wider than the second box.
    const Case cases[] = {{"wide box", 4, 76}, {"narrow box", 30, 30 + textWidth - 10}};
    // The first box is 72 wide and must hold the text, both title ends and both corners with some
    // top edge left over. The second is textWidth - 10 wide, so its text cannot fit.
    ASSERT_GT(76 - 4, textWidth + w(62) + w(63) + 2 * w(57));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RasterSurface* screen = Screen(W, H, kFill);
        UiGroupBox box{};
        box.node = Node(c.left, 10, c.right, 50);
        box.node.kindFlags = kUiGroupBoxCentredTitle;
        box.title = 0x7E5501;
        UiGroupBox_Draw(H, W, 0, 0, &box.node);
        // Copied out now, because the expected image below is drawn on a screen of its own through
        // another call of Screen.
        std::vector<uint32_t> actual = Pixels(screen);

        // The expected image: the frame's tiles, the text drawn by itself, then the right end and edge.
        const int32_t top = 10, bottom = 50, width = c.right - c.left, cw = w(57), ch = h(57);
        Expected e;
        e.Paint(54, c.left, top, c.left + cw, top + ch);
        e.Paint(55, c.right - cw, top, c.right, top + ch);
        e.Paint(56, c.left, bottom - ch, c.left + cw, bottom);
        e.Paint(57, c.right - cw, bottom - ch, c.right, bottom);
        e.Paint(59, c.left, top + h(54), c.left + w(59), bottom - ch);
        e.Paint(60, c.right - cw, top + h(54), c.right - cw + w(60), bottom - ch);
        e.Paint(61, c.left + cw, bottom - ch, c.right - cw, bottom - ch + h(61));
        // In the narrow box width - textWidth is -10, which shifts to -5, so the text starts five
        // pixels left of the box and the left end lies further left still.
        int32_t start = ((width - textWidth) >> 1) - w(62);
        // In the narrow box this area ends before it begins and paints nothing; the last stretch
        // of top edge below behaves the same way.
        e.Paint(58, c.left + cw, top, c.left + start, top + h(58));
        e.Own(62, c.left + start, top);
        RasterSurface* expected = Screen(W, H, kFill);
        // The tiles painted so far go onto a real surface so that the text is drawn over them, as
        // in the box itself. The result is read back before the right end is added, which
        // therefore covers any text beneath it.
        std::copy(e.pixels.begin(), e.pixels.end(), Ptr32_ToPointer<uint32_t>(expected->pixels));
        RichText_DrawClipped(H, W, 0, 0, 0, title, top, c.left + start + w(62));
        e.pixels = Pixels(expected);
        e.Own(63, c.left + start + w(62) + textWidth, top);
        e.Paint(58, c.left + start + w(62) + textWidth + w(63), top, c.right - cw, top + h(58));
        EXPECT_EQ(actual, e.pixels);
        // Two blank images would also be equal, so this makes sure that something was drawn.
        EXPECT_NE(e.pixels, Expected{}.pixels);
    }
    // The fixture does not save the font slots, so the test puts this one back itself.
    FontSlot[0] = savedFont;
}

// The bubble's place: above its node (below it near the root's top), and,
// where the node's owner gives a rectangle to stand beside, left of it and
// its gap apart (right of it, or at the root's left, where the root has no
// room for the bubble and the gap), level with the node and kept inside the
// root, right above a rectangle to keep clear where level with the node it
// would cover that (right below it without room above); always inside the
// root sideways.
TEST_F(WindowFrameDrawTest, TooltipBubblesStayInsideTheirRoot) {
    // The field given says whether the owner's slot answers; without it beside is not used. The
    // last two numbers before clear are the bubble's expected left and top.
    struct Case {
        const char* what;
        int32_t root[4];  // left, top, right, bottom
        int32_t node[4];
        bool given;
        int32_t beside[4];
        int32_t bubbleLeft, bubbleTop;
        int32_t clear[4] = {};  // none where empty
    };
    const int32_t bubble = 2 * w(188);  // an empty text between the ends
    const int32_t gap = kUiTooltipBesideGap;
    // For the first row the node's centre is x 40, so the bubble starts at 40 - bubble / 2 and
    // ends on the node's top, 30. In the row about the gap, the rectangle starts at bubble + gap -
    // 1, one pixel short of the room needed, so the bubble goes to its right side plus the gap:
    // bubble + 2 * gap + 3.
    const Case cases[] = {
        {"centred above", {0, 0, 80, 60}, {30, 30, 50, 40}, false, {}, 40 - bubble / 2, 30 - h(188)},
        {"at the right edge", {0, 0, 80, 60}, {70, 30, 78, 40}, false, {}, 80 - bubble, 30 - h(188)},
        {"near the top: below the node", {0, 0, 80, 60}, {20, 1, 30, 10}, false, {}, 25 - bubble / 2, 10},
        {"wider than its root", {0, 0, 10, 60}, {2, 30, 8, 40}, false, {}, 0, 30 - h(188)},
        {"beside: left of the rectangle", {0, 0, 80, 60}, {60, 30, 70, 40}, true, {56, 10, 78, 50},
         56 - gap - bubble, 35 - h(188) / 2},
        {"beside: right of it without room on the left", {0, 0, 80, 60}, {4, 20, 10, 30}, true, {2, 10, 30, 50},
         30 + gap, 25 - h(188) / 2},
        {"beside: right of it with room on the left for the bubble but not its gap", {0, 0, 80, 60},
         {bubble + gap, 20, bubble + gap + 2, 30}, true, {bubble + gap - 1, 10, bubble + gap + 3, 50},
         bubble + 2 * gap + 3, 25 - h(188) / 2},
        {"beside: at the root's left without room on either side", {0, 0, 80, 60}, {30, 20, 40, 30}, true,
         {2, 10, 78, 50}, 0, 25 - h(188) / 2},
        {"beside: kept under the root's top", {0, 0, 80, 60}, {60, 0, 70, 2}, true, {56, 0, 78, 50},
         56 - gap - bubble, 0},
        {"beside: kept over the root's bottom", {0, 0, 80, 60}, {60, 58, 70, 60}, true, {56, 10, 78, 60},
         56 - gap - bubble, 60 - h(188)},
        {"beside: above the window it keeps clear of", {0, 0, 80, 60}, {60, 30, 70, 40}, true, {56, 10, 78, 50},
         56 - gap - bubble, 25 - gap - h(188), {10, 25, 50, 45}},
        {"beside: below it without room above", {0, 0, 80, 60}, {60, 30, 70, 40}, true, {56, 10, 78, 50},
         56 - gap - bubble, 45 + gap, {10, 2, 50, 45}},
        {"beside: level with its node beside a window it does not reach", {0, 0, 80, 60}, {60, 30, 70, 40}, true,
         {56, 10, 78, 50}, 56 - gap - bubble, 35 - h(188) / 2, {10, 2, 50 - bubble, 45}},
    };
    // Static, because a lambda used as a plain function pointer cannot capture a local.
    static UiTooltipGiven given;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RasterSurface* screen = Screen(W, H, kFill);
        auto* root = static_cast<UiNode*>(Block(sizeof(UiNode)));
        *root = Node(c.root[0], c.root[1], c.root[2], c.root[3]);
        // The tooltip's text word lies just before the node (an owner's text
        // is another empty one).
        auto* words = static_cast<uint32_t*>(Block(4 + sizeof(UiNode)));
        auto* text = static_cast<char16_t*>(Block(2));
        *text = 0;
        // The word holds a 32-bit address, which is why the text lies in a block of its own and
        // not in a local.
        words[0] = Ptr32_FromPointer(text);
        // The node follows the one word directly, which puts the text word at the four bytes in
        // front of it.
        auto* node = reinterpret_cast<UiNode*>(words + 1);
        *node = Node(c.node[0], c.node[1], c.node[2], c.node[3]);
        node->parent = UiNode_Link(root);
        node->state = kUiHasTooltip | kUiTooltipIsStream;
        // A rectangle with no width counts as none, which is what the rows that leave clear out
        // get.
        const bool clear = c.clear[2] > c.clear[0];
        // The 1 after the text marks that a place is given as well; the four numbers of the
        // rectangle to stand beside follow it.
        given = {text, 1, c.beside[0], c.beside[1], c.beside[2], c.beside[3], clear, c.clear[0], c.clear[1], c.clear[2],
                 c.clear[3]};
        // Emptied in each round, or the function from an earlier row would still answer for a row
        // without a given place.
        UiNeighbourSlots.BuildLists_Tooltip = nullptr;
        if (c.given) {
            UiNeighbourSlots.BuildLists_Tooltip = [](const UiNode*, UiTooltipGiven* out) -> uint8_t {
                *out = given;
                return 1;
            };
        }
        UiTopPage = UiNode_Link(root);
        // The zeros leave no countdown running, so the bubble is due at once.
        UiTooltip = {UiNode_Link(node), 0, 0, 0};
        UiTooltip_Draw(H, W, 0, 0);

        Expected e;
        int32_t l = c.bubbleLeft, t = c.bubbleTop, r = l + bubble;
        e.Own(188, l, t);
        e.Own(190, r - w(190), t);
        e.Paint(189, l + w(188), t, r - w(190), t + h(189));
        ExpectImage(screen, e.pixels);
        const char16_t* shown = nullptr;
        UiTooltipBox box{};
        // Shown must report the same text and box that Draw has just painted, so callers can rely
        // on it for where the bubble is.
        ASSERT_TRUE(UiTooltip_Shown(&shown, &box));
        EXPECT_EQ(shown, text);
        EXPECT_EQ(box.left, l);
        EXPECT_EQ(box.top, t);
        EXPECT_EQ(box.right, r);
        EXPECT_EQ(box.bottom, t + h(188));

        // While the countdown runs nothing is drawn.
        Screen(W, H, kFill);
        // Nothing but the countdown changes, so it alone must silence both Draw and Shown.
        UiTooltip.countdown = 3;
        UiTooltip_Draw(H, W, 0, 0);
        ExpectImage(&ScreenSurface, Expected{}.pixels);
        EXPECT_FALSE(UiTooltip_Shown(&shown, &box));
    }
}

// Where the in-game panels give only a place (InGame_TooltipPlace), the
// node's own text stands there; a node they leave keeps the toolkit's place,
// and a text and place given by the build lists' slot win over both.
TEST_F(WindowFrameDrawTest, AGivenPlaceKeepsTheNodesOwnText) {
    Screen(W, H, kFill);
    auto* root = static_cast<UiNode*>(Block(sizeof(UiNode)));
    *root = Node(0, 0, 80, 60);
    auto* words = static_cast<uint32_t*>(Block(4 + sizeof(UiNode)));
    auto* own = static_cast<char16_t*>(Block(2));
    *own = 0;
    words[0] = Ptr32_FromPointer(own);
    auto* node = reinterpret_cast<UiNode*>(words + 1);
    *node = Node(60, 30, 70, 40);
    node->parent = UiNode_Link(root);
    node->state = kUiHasTooltip | kUiTooltipIsStream;
    UiTopPage = UiNode_Link(root);
    UiTooltip = {UiNode_Link(node), 0, 0, 0};
    // Static, so that the capture-free function below can read it, and the test can switch its
    // answer without installing another.
    static bool placed;
    UiNeighbourSlots.InGame_TooltipPlace = [](const UiNode*, UiTooltipGiven* out) -> uint8_t {
        // Answering 0 leaves the place to the toolkit. Otherwise the null text keeps the node's
        // own, and the 1 brings in the rectangle to stand beside, 56, 10 to 78, 50.
        if (!placed) return 0;
        *out = {nullptr, 1, 56, 10, 78, 50};
        return 1;
    };
    const int32_t bubble = 2 * w(188);
    const char16_t* shown = nullptr;
    UiTooltipBox box{};
    placed = false;
    ASSERT_TRUE(UiTooltip_Shown(&shown, &box));
    // Compares addresses, not characters: this text and the list's text below are both empty and
    // could not be told apart by content.
    EXPECT_EQ(shown, own);
    EXPECT_EQ(box.top, 30 - h(188)) << "the toolkit's place: above the node";
    placed = true;
    ASSERT_TRUE(UiTooltip_Shown(&shown, &box));
    EXPECT_EQ(shown, own) << "its own text";
    EXPECT_EQ(box.left, 56 - kUiTooltipBesideGap - bubble) << "in the place given";
    // The node spans y 30 to 40, so its middle is 35 and the bubble is centred on that.
    EXPECT_EQ(box.top, 35 - h(188) / 2);
    static char16_t listText[] = u"";
    // The in-game slot still answers with a place at this point, so the result shows which of the
    // two wins. The 0 gives a text without a place.
    UiNeighbourSlots.BuildLists_Tooltip = [](const UiNode*, UiTooltipGiven* out) -> uint8_t {
        *out = {listText, 0};
        return 1;
    };
    ASSERT_TRUE(UiTooltip_Shown(&shown, &box));
    EXPECT_EQ(shown, listText);
    // Back above the node: the in-game place must not be mixed with the list's text.
    EXPECT_EQ(box.top, 30 - h(188)) << "the build lists' slot gave no place beside";
}

// On the sample's bubble images and font, a tooltip's text (its ink and
// shadow) keeps equal room to the bubble's top and bottom.
TEST_F(WindowFrameDrawTest, TooltipTextSitsInTheMiddleOfTheSampleBubble) {
    // TearDown puts back the window set saved in SetUp, so it can be replaced freely here.
    UiWindowGraphics = Asset(WindowSetFile_BuildSample());
    void* savedFont = FontSlot[0];
    FontSlot[0] = Asset(FontFile_Build(FontGlyphs_Legible(12), false));
    RasterSurface* screen = Screen(W, H, kFill);
    auto* root = static_cast<UiNode*>(Block(sizeof(UiNode)));
    *root = Node(0, 0, W, H);
    auto* words = static_cast<uint32_t*>(Block(4 + sizeof(UiNode)));
    static const char16_t tip[] = u"Tip";
    // The size covers the closing zero as well: four units, eight bytes.
    auto* text = static_cast<char16_t*>(Block(sizeof tip));
    std::copy(std::begin(tip), std::end(tip), text);
    words[0] = Ptr32_FromPointer(text);
    auto* node = reinterpret_cast<UiNode*>(words + 1);
    *node = Node(20, 40, 60, 50);
    node->parent = UiNode_Link(root);
    node->state = kUiHasTooltip | kUiTooltipIsStream;
    UiTopPage = UiNode_Link(root);
    UiTooltip = {UiNode_Link(node), 0, 0, 0};
    UiTooltip_Draw(H, W, 0, 0);
    const auto* pixels = Ptr32_ToPointer<const uint32_t>(screen->pixels);
    // The node's top is 40 and the bubble stands right above it, so these are the bubble's rows,
    // bottom excluded.
    const int32_t top = 40 - kWindowSampleBubbleHeight, bottom = 40;
    // Starting values that any inked row replaces. If no ink is found they stay as they are, and
    // the check that top is less than bottom fails.
    int32_t inkTop = INT32_MAX, inkBottom = INT32_MIN;
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * W + x];
            // Whatever is neither background nor bubble colour counts as ink, so the shadow is
            // measured along with the letters.
            if (p == kFill || p == kWindowSampleMessageColour) continue;
            // The bottom is kept one past the last inked row, to match the exclusive bottom of the
            // bubble.
            inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y + 1);
        }
    }
    ASSERT_LT(inkTop, inkBottom) << "the text is drawn in the bubble";
    // One row of difference is allowed because an odd number of spare rows cannot be halved: 7
    // spare rows split into 3 and 4.
    EXPECT_LE(std::abs((inkTop - top) - (bottom - inkBottom)), 1)
        << "rows above " << inkTop - top << ", below " << bottom - inkBottom;
    // Put back by hand, as the fixture leaves the font slots alone.
    FontSlot[0] = savedFont;
}

}  // namespace
