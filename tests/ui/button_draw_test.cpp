// Push buttons, option buttons, labels, text blocks, icon buttons and
// sliders drawn in software over the fixture's window set (solid tiles of
// distinct colours and sizes) with the fixture font, compared pixel by pixel
// with images painted from the tiles' colours and sizes; captions, shadows
// and the focus frame's translucent half go through the same text and image
// routines on the expected image.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "data/text_resource.h"
#include "platform/display.h"
#include "tests/fixtures/font_files.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/window_files.h"
#include "tests/ui/text_support.h"
#include "ui/button.h"
#include "ui/icon_button.h"
#include "ui/input.h"
#include "ui/slider.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"

namespace {

// Draws each control twice on an 80 x 60 screen: once with its real draw routine and once by
// painting the expected picture from the fixture's tile sizes and colours, then compares the two
// pixel by pixel. Make builds a zeroed node record, Render supplies a freshly filled screen and
// copies its pixels out, and ExpectSame reports the differences. The painting helpers write to the
// current ScreenSurface, so they work only inside a Render callback. The window graphics, the
// focus node and childDraws are shared globals that the fixture resets around each test.
constexpr uint32_t kFill = 0xFF000000;
constexpr int32_t W = 80, H = 60;
constexpr uint32_t kChildColour = 0xFF3399CC;
// kNoText is not registered anywhere in these tests. It stands for a control without a caption
// when two drawings are compared.
constexpr TextId kCaption = 0x7E5601, kInsertsText = 0x7E5602, kNoText = 0x7E56FF;

int32_t w(uint32_t image) { return WindowTile_Width(image); }
int32_t h(uint32_t image) { return WindowTile_Height(image); }
// The mark of a check box (images 64..69) or an option (70..73): the largest
// of its states' images, beside which the caption stands in every state.
int32_t markWidth(bool checkBox) {
    int32_t m = 0;
    for (uint32_t i = checkBox ? 64 : 70; i < (checkBox ? 70u : 74u); ++i) m = std::max(m, w(i));
    return m;
}
int32_t markHeight(bool checkBox) {
    int32_t m = 0;
    for (uint32_t i = checkBox ? 64 : 70; i < (checkBox ? 70u : 74u); ++i) m = std::max(m, h(i));
    return m;
}

// A child kind that fills its rectangle and notes whether it held the focus while drawn.
std::vector<std::pair<bool, bool>> childDraws;  // {focus node, Focused flag}
// The clip comes as bottom, right, top, left, the order the draw routines here share, which is why
// callers pass H, W, 0, 0. Both signs of focus are noted, the global focus node and the node's own
// flag, because a label has to lend both to its child.
void fillDraw(int32_t cb, int32_t cr, int32_t ct, int32_t cl, UiNode* node) {
    childDraws.push_back({UiFocusNode == UiNode_Link(node), (node->state & kUiFocused) != 0});
    Draw2dSlots.FillRect(node->bottom, node->right, node->top, node->left, cb, cr, ct, cl, kChildColour,
                         &ScreenSurface);
}
// Starts from the default routines and replaces only draw, so a child answers other calls as a
// default node would.
UiNodeClass makeFillClass() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = fillDraw;
    UiNodeClass table{};
    UiNodeClass_Fill(&table, r);
    return table;
}
// Node records keep a 32-bit pointer to their class table, so the table needs static storage and
// must not move.
UiNodeClass FillClass = makeFillClass();

// Fixture of all drawing tests here. Tests may install another window set in UiWindowGraphics
// without cleaning up, since TearDown puts the saved one back.
class ButtonDrawTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        savedGraphics_ = UiWindowGraphics;
        UiWindowGraphics = Asset(WindowSetFile_Build());
        // Registered when missing: a test that empties the text table takes it.
        static char16_t caption[] = u"Ab";
        char16_t* registered = nullptr;
        if (!TextResource_Lookup(kCaption, &registered)) {
            ASSERT_TRUE(TextResource_Register(kCaption, caption));
        }
        // Cleared here and again in TearDown, because a link left by an earlier test would name a
        // record in a block of that test.
        UiFocusNode = kUiNone;
        childDraws.clear();
    }
    void TearDown() override {
        UiFocusNode = kUiNone;
        UiWindowGraphics = savedGraphics_;
        TextTest::TearDown();
    }

    // A node record of kind T in an arena block, with `before` bytes in front of it.
    template <class T>
    T* Make(int32_t left, int32_t top, int32_t right, int32_t bottom, const UiNodeClass* cls, size_t before = 0) {
        // The record starts `before` bytes into the block, so a test can write words at negative
        // offsets from it, as the mode entry buttons need. The whole block is zeroed first, which
        // leaves every field not set below at 0.
        auto* bytes = static_cast<uint8_t*>(Block(before + sizeof(T)));
        std::memset(bytes, 0, before + sizeof(T));
        T* record = reinterpret_cast<T*>(bytes + before);
        UiNode& n = record->node;
        // The links are set to kUiNone explicitly rather than left at the zero fill, so the record
        // starts with no parent, child or sibling.
        n.nextSibling = n.firstChild = n.parent = kUiNone;
        n.classTable = Ptr32_FromPointer(cls);
        n.left = left, n.top = top, n.right = right, n.bottom = bottom;
        // Width and height are stored beside the rectangle and have to agree with it. A test that
        // changed an edge later would have to change these as well.
        n.width = right - left, n.height = bottom - top;
        return record;
    }
    UiNode* Child(UiNode* parent, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        // A UiLabel record serves only as storage here; the class table makes it a FillClass node.
        // The child becomes the parent's first child with no sibling, so a second call on the same
        // parent would drop the first child from the list.
        UiNode* child = &Make<UiLabel>(left, top, right, bottom, &FillClass)->node;
        child->parent = UiNode_Link(parent);
        parent->firstChild = UiNode_Link(child);
        return child;
    }

    // Draws with `draw` on a fresh screen and answers its pixels.
    std::vector<uint32_t> Render(const std::function<void()>& draw) {
        // Each call starts from a new screen filled with kFill. The pixels are returned as a copy,
        // so the actual picture survives when the expected one is rendered after it.
        Screen(W, H, kFill);
        draw();
        return Pixels(&ScreenSurface);
    }
    // The ASSERT leaves only this helper, not the calling test, so a caller's clean-up after it
    // still runs.
    static void ExpectSame(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        std::ostringstream differences;
        int count = 0;
        for (size_t i = 0; i < actual.size(); ++i) {
            // The counter rises for each differing pixel, but only the first 12 are written out.
            // Index 650 is reported as (10, 8), since 650 = 8 * 80 + 10.
            if (actual[i] != expected[i] && ++count <= 12) {
                differences << "\n  (" << i % W << ", " << i / W << "): got 0x" << std::hex << actual[i]
                            << ", expected 0x" << expected[i] << std::dec;
            }
        }
        EXPECT_EQ(count, 0) << count << " pixels differ:" << differences.str();
    }
    static std::vector<uint32_t> Blank() { return std::vector<uint32_t>(size_t{W} * H, kFill); }

    // Painting the expected image on the current screen ----------------------------------
    static void Paint(uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        auto* pixels = Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels);
        // Right and bottom are exclusive, and the rectangle is cut to the screen. One whose right
        // is not beyond its left paints nothing, so a middle piece squeezed to no length needs no
        // special case.
        for (int32_t y = std::max(top, 0); y < std::min(bottom, H); ++y) {
            for (int32_t x = std::max(left, 0); x < std::min(right, W); ++x) pixels[y * W + x] = colour;
        }
    }
    // The fixture's tiles are of one solid colour, so an image repeated or cut over an area looks
    // the same as a plain fill of that area.
    static void Tile(uint32_t image, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        Paint(WindowTile_Colour(image), left, top, right, bottom);
    }
    static void Own(uint32_t image, int32_t left, int32_t top) {
        Tile(image, left, top, left + w(image), top + h(image));
    }
    // A shadow blends with what lies below it and cannot be painted as a flat colour, so the
    // expected picture uses the same modulated draw. The order of the calls therefore matters:
    // shadows go down before the pieces that cover them.
    static void Shadow(uint32_t image, int32_t left, int32_t top, int32_t clipRight = W) {
        Draw2dSlots.DrawImageModulated(H, clipRight, 0, 0, top, left, 0x7F000000, image, UiWindowGraphics,
                                       &ScreenSurface);
    }
    // 134 at leftX, 136 at rightX, 135 from tileStart cut at rightX.
    static void Span(bool shadow, int32_t y, int32_t leftX, int32_t tileStart, int32_t rightX) {
        if (shadow) {
            Shadow(134, leftX, y);
            Shadow(136, rightX, y);
            // The middle tile is repeated in steps of its width, and the clip ends at rightX.
            // Without that limit the last tile would run under the right end piece and darken
            // those pixels twice.
            for (int32_t x = tileStart; x < std::min(W, rightX); x += w(135)) Shadow(135, x, y, std::min(W, rightX));
        } else {
            Own(134, leftX, y);
            Own(136, rightX, y);
            Tile(135, tileStart, y, rightX, y + h(135));
        }
    }
    // The caption's focus frame around a text at (y, x): shadow moved by s,
    // then plain, both under the caption.
    static void CaptionFrame(int32_t y, int32_t x, int32_t textWidth, int32_t s) {
        // The frame reaches 3 pixels past the text on both sides and starts 1 row above it. For a
        // text at x 20 that is 30 wide, the left piece starts at 17 and the right piece ends at
        // 53. Callers draw the caption after this, or the frame would cover it.
        Span(true, y - 1 + s, x - 3 + s, x - 3 + s + w(134), x + textWidth + 3 + s - w(136));
        Span(false, y - 1, x - 3, x - 3 + w(134), x + textWidth + 3 - w(136));
    }
    // The eight-image border: corners by the size of `base`.
    static void Border(uint32_t base, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        // The corner size also places the right and bottom edges: they start at right - cw and
        // bottom - ch and run inwards from there by their own thickness. From base + 4 the edges
        // are top, left, right and bottom.
        int32_t cw = w(base), ch = h(base);
        Own(base, left, top);
        Own(base + 1, right - cw, top);
        Own(base + 2, left, bottom - ch);
        Own(base + 3, right - cw, bottom - ch);
        Tile(base + 4, left + cw, top, right - cw, top + h(base + 4));
        Tile(base + 7, left + cw, bottom - ch, right - cw, bottom - ch + h(base + 7));
        Tile(base + 5, left, top + ch, left + w(base + 5), bottom - ch);
        Tile(base + 6, right - cw, top + ch, right - cw + w(base + 6), bottom - ch);
    }
    // Takes y before x, like the text routines, while the painting helpers above take left before
    // top.
    static void Text(uint32_t flags, const char16_t* text, int32_t y, int32_t x) {
        RichText_DrawClipped(H, W, 0, 0, flags, text, y, x);
    }
    static int32_t TextWidth(uint32_t flags, const char16_t* text) {
        // RichText_Measure packs two numbers into 64 bits: the width in the low half, taken here,
        // and the height in the high half, taken by TextHeight.
        return static_cast<int32_t>(RichText_Measure(flags, text) & 0xFFFFFFFFu);
    }
    static int32_t TextHeight(uint32_t flags, const char16_t* text) {
        return static_cast<int32_t>(RichText_Measure(flags, text) >> 32);
    }

    void* savedGraphics_ = nullptr;
};

// Covers the choice of frame, text colour and focus frame from the kind and state flags, the place
// of the caption, and what the draw leaves in the stored text flags.
TEST_F(ButtonDrawTest, PushButtonsInEveryLook) {
    struct Case {
        const char* what;
        uint32_t kind;
        uint32_t state;
        int32_t base;         // -1: no frame
        int32_t colourSet;    // -1: nothing drawn at all
        bool focusFrame;
        uint32_t storedFlags = 0;
        uint32_t font = 0;
    };
    // A base is the first of the eight images of a border. Disabled beats On: it picks 140, or 164
    // for a Default button, whether On is set or not. Enabled buttons use 74, 82 when On, 148 for
    // Default and 156 for both. The colour set is 0, 1 when On and 2 when disabled, unless
    // KeepColour keeps the stored one.
    const Case cases[] = {
        {"plain", 0, 0, 74, 0, false},
        {"pressed or On", kUiButtonOn, 0, 82, 1, false},
        {"Default", kUiButtonDefault, 0, 148, 0, false},
        {"Default and On", kUiButtonDefault | kUiButtonOn, 0, 156, 1, false},
        {"disabled", 0, kUiDisabled, 140, 2, false},
        {"disabled On keeps the disabled frame", kUiButtonOn, kUiDisabled, 140, 2, false},
        {"disabled Default", kUiButtonDefault, kUiDisabled, 164, 2, false},
        {"disabled and hidden", kUiButtonHideWhenDisabled, kUiDisabled, -1, -1, false},
        {"disabled without frame", kUiButtonNoFrameWhenDisabled, kUiDisabled, -1, 2, false},
        {"enabled keeps the frame", kUiButtonNoFrameWhenDisabled | kUiButtonHideWhenDisabled, 0, 74, 0, false},
        {"focused", 0, kUiFocused, 74, 0, true},
        {"focused without focus frame", kUiButtonNoFocusFrame, kUiFocused, 74, 0, false},
        {"KeepColour keeps colour set 5", kUiButtonKeepColour | kUiButtonOn, 0, 82, 5, false,
         TextFlags_Make(5, 1, kTextFlagCentre)},
        {"KeepFont keeps font 1", kUiButtonKeepFont, 0, 74, 0, false, TextFlags_Make(5, 1, kTextFlagCentre), 1},
        {"neither keeps anything", 0, 0, 74, 0, false, TextFlags_Make(5, 1, kTextFlagCentre)},
    };
    const int32_t left = 10, top = 8, right = 70, bottom = 44;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiButton* button = Make<UiButton>(left, top, right, bottom, &UiPushButtonClass);
        button->node.kindFlags = c.kind;
        button->node.state = c.state;
        button->text = kCaption;
        button->textFlags = c.storedFlags;
        // The child lies inside the button, so the picture also shows whether children are drawn,
        // and that they come after the caption. A disabled button draws none.
        Child(&button->node, 30, 30, 40, 36);
        std::vector<uint32_t> actual = Render([&] { UiPushButton_Draw(H, W, 0, 0, &button->node); });

        std::vector<uint32_t> expected = Render([&] {
            // A hidden button leaves the screen untouched: no border, no caption and no child.
            if (c.colourSet < 0) return;
            if (c.base >= 0) Border(static_cast<uint32_t>(c.base), left, top, right, bottom);
            uint32_t flags = TextFlags_Make(static_cast<uint32_t>(c.colourSet), c.font);
            const char16_t* text = TextResource_Get(kCaption);
            int32_t tw = TextWidth(flags, text), th = TextHeight(flags, text);
            // In the middle of the border's inside (the disabled look's border
            // also when it is not drawn).
            const uint32_t inset = c.base >= 0 ? static_cast<uint32_t>(c.base) : 140;
            const int32_t insideLeft = left + w(inset + 5), insideRight = right - w(inset + 6);
            // The shift rounds down, so an odd spare pixel goes to the right: with 7 to spare, 3
            // stay on the left and 4 on the right.
            int32_t x = insideLeft + ((insideRight - insideLeft - tw) >> 1);
            int32_t y = RichText_CentredTop(flags, th, top + h(inset + 4), bottom - h(inset + 7));
            if (c.focusFrame) CaptionFrame(y, x, tw, 1);
            Text(flags, text, y, x);
            if ((c.state & kUiDisabled) == 0) Paint(kChildColour, 30, 30, 40, 36);
        });
        ExpectSame(actual, expected);
        // The stored word keeps only what the keep flags keep.
        uint32_t kept = c.storedFlags;
        // The top byte of the word holds the font and the next one the colour set. Each missing
        // keep flag clears its own byte and the low half too. For the stored word of set 5, font 1
        // and centring, KeepFont alone leaves the font byte, KeepColour alone the colour byte, and
        // neither leaves 0.
        if ((c.kind & kUiButtonKeepFont) == 0) kept &= 0x00FF0000u;
        if ((c.kind & kUiButtonKeepColour) == 0) kept &= 0xFF000000u;
        if (c.colourSet >= 0) {
            EXPECT_EQ(button->textFlags, kept);
        }
    }
    // Makes sure that a border changes the picture at all; otherwise the comparisons above could
    // match on two blank screens.
    EXPECT_NE(Render([] {}), Render([&] { Border(74, left, top, right, bottom); }));
}

// A caption wider than the button's inside (between its border's sides and
// two pixels each way) is cut after a whole word with an ellipsis and
// centred; one that fits is drawn whole.
TEST_F(ButtonDrawTest, ACaptionWiderThanItsButtonIsCutAtAWord) {
    static char16_t longCaption[] = u"Ab cd ef";
    ASSERT_TRUE(TextResource_Register(0x7E5603, longCaption));
    const uint32_t flags = TextFlags_Make(0, 0);
    // The two side borders plus two pixels of room on each side. A button of `inside` + `borders`
    // pixels therefore leaves exactly `inside` pixels for the caption.
    const int32_t borders = w(74 + 5) + w(74 + 6) + 4;
    struct Case {
        const char* what;
        int32_t inside;  // the button's width less its borders
        std::u16string drawn;
    };
    // The buttons start at x 2, so the widest one must end within the 80 columns. A wider one
    // would be cut by the screen and not by the rule under test.
    ASSERT_LE(TextWidth(flags, longCaption) + borders + 2, W) << "the button fits the screen";
    // The widths sit right at the limits. At its full width the caption stays whole, and one pixel
    // less costs it the last word. One pixel less than "Ab cd..." needs costs the second word too,
    // because the ellipsis counts towards the width.
    const Case cases[] = {
        {"fits", TextWidth(flags, longCaption), u"Ab cd ef"},
        {"a pixel short", TextWidth(flags, longCaption) - 1, u"Ab cd..."},
        {"not the second word whole", TextWidth(flags, u"Ab cd...") - 1, u"Ab..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t left = 2, top = 8, right = left + c.inside + borders, bottom = 44;
        UiButton* button = Make<UiButton>(left, top, right, bottom, &UiPushButtonClass);
        button->text = 0x7E5603;
        std::vector<uint32_t> actual = Render([&] { UiPushButton_Draw(H, W, 0, 0, &button->node); });
        std::vector<uint32_t> expected = Render([&] {
            Border(74, left, top, right, bottom);
            // Measured on the shortened text, so a cut caption is centred by what is really shown.
            const int32_t tw = TextWidth(flags, c.drawn.c_str()), th = TextHeight(flags, c.drawn.c_str());
            const int32_t insideLeft = left + w(74 + 5), insideRight = right - w(74 + 6);
            Text(flags, c.drawn.c_str(), RichText_CentredTop(flags, th, top + h(74 + 4), bottom - h(74 + 7)),
                 insideLeft + ((insideRight - insideLeft - tw) >> 1));
        });
        ExpectSame(actual, expected);
    }
}

// On the sample's border images and font (whose letters leave the top rows
// of their cell empty), the caption's ink and drop shadow keep the same room
// to the top and bottom border and, within the shadow's offset, to the
// left and right one, in buttons of every height the pages use.
TEST_F(ButtonDrawTest, CaptionsSitInTheMiddleOfTheirBordersInside) {
    UiWindowGraphics = Asset(WindowSetFile_BuildSample());
    FontSlot[0] = Asset(FontFile_Build(FontGlyphs_Legible(12), false));
    static char16_t caption[] = u"Continue";
    ASSERT_TRUE(TextResource_Register(0x7E5604, caption));
    for (const uint32_t look : {0u, kUiButtonDefault}) {
        for (const int32_t height : {20, 22, 24, 30, 36}) {
            SCOPED_TRACE(testing::Message() << "look " << look << ", height " << height);
            const int32_t left = 4, top = 6, right = 124, bottom = top + height;
            UiButton* button = Make<UiButton>(left, top, right, bottom, &UiPushButtonClass);
            button->node.kindFlags = look;
            button->text = 0x7E5604;
            const std::vector<uint32_t> pixels = Render([&] { UiPushButton_Draw(H, W, 0, 0, &button->node); });
            const uint32_t base = look == 0 ? 74 : 148;
            const int32_t insideLeft = left + w(base + 5), insideRight = right - w(base + 6);
            const int32_t insideTop = top + h(base + 4), insideBottom = bottom - h(base + 7);
            // The limits start inside out, so the first caption pixel sets all four. If none is
            // found, inkTop stays above inkBottom and the ASSERT below stops the test.
            int32_t inkTop = INT32_MAX, inkBottom = INT32_MIN, inkLeft = INT32_MAX, inkRight = INT32_MIN;
            for (int32_t y = insideTop; y < insideBottom; ++y) {
                for (int32_t x = insideLeft; x < insideRight; ++x) {
                    if (pixels[static_cast<size_t>(y) * W + x] == kFill) continue;
                    inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y + 1);
                    inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x + 1);
                }
            }
            ASSERT_LT(inkTop, inkBottom) << "the caption is drawn inside the border";
            // One row of difference is allowed because an odd number of spare rows cannot be
            // shared out evenly.
            EXPECT_LE(std::abs((inkTop - insideTop) - (insideBottom - inkBottom)), 1)
                << "rows above " << inkTop - insideTop << ", below " << insideBottom - inkBottom;
            EXPECT_LE(std::abs((inkLeft - insideLeft) - (insideRight - inkRight)), 3)
                << "columns left " << inkLeft - insideLeft << ", right " << insideRight - inkRight;
        }
    }
}

TEST_F(ButtonDrawTest, TheBorderFollowsItsRectangleAndTheClip) {
    const int32_t rect[4] = {5, 6, 50, 40};
    // The rectangle is given as left, top, right, bottom but the clip as bottom, right, top, left.
    // This clip lies inside the rectangle on all four sides, so each edge of the border is cut.
    const int32_t clip[4] = {30, 40, 10, 8};  // bottom, right, top, left
    std::vector<uint32_t> actual = Render([&] { UiBorder_Draw(rect, 148, clip); });
    std::vector<uint32_t> expected = Render([&] { Border(148, 5, 6, 50, 40); });
    // Outside the clip rectangle nothing is drawn.
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            if (y < 10 || y >= 30 || x < 8 || x >= 40) expected[y * W + x] = kFill;
        }
    }
    ExpectSame(actual, expected);
}

// The focus frame never hides a caption: with frame tiles that are solid
// and as high as the control (art that lies across the text line), every
// pixel the caption changes on the unfocused control it changes on the
// focused one too.
TEST_F(ButtonDrawTest, AFocusedControlsCaptionStaysOnTopOfItsFocusFrame) {
    std::vector<GfxImageSpec> images;
    for (uint32_t i = 0; i < 201; ++i) {
        // Only the three focus frame images, 134 to 136, are made as high as the screen. The
        // others keep their usual size, so the controls look the same apart from the frame.
        const int32_t width = w(i), height = i >= 134 && i <= 136 ? H : h(i);
        images.push_back(GfxImage_Argb(width, height, std::vector<uint32_t>(size_t(width) * height, WindowTile_Colour(i))));
    }
    UiWindowGraphics = Asset(GfxFile_Build({}, images));
    struct Case {
        const char* what;
        const UiNodeClass* cls;
        uint32_t kind;
        void (*draw)(int32_t, int32_t, int32_t, int32_t, UiNode*);
    };
    const Case cases[] = {
        {"push button", &UiPushButtonClass, 0, UiPushButton_Draw},
        {"option button", &UiOptionButtonClass, kUiButtonToggles, UiOptionButton_Draw},
        {"check box", &UiOptionButtonClass, kUiButtonToggles | kUiButtonToggleMode, UiOptionButton_Draw},
        {"icon button", &UiIconButtonClass, 0, UiIconButton_Draw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each call builds a new record, so nothing that one draw stores in a control can reach
        // the next of the four pictures.
        auto draw = [&](uint32_t state, TextId caption) {
            UiNode* node;
            // The two record types keep their caption in their own fields, so the caption is set
            // through the concrete type before the common node is used.
            if (c.cls == &UiIconButtonClass) {
                auto* button = Make<UiIconButton>(4, 10, 76, 40, c.cls);
                button->text = caption;
                node = &button->node;
            } else {
                auto* button = Make<UiButton>(4, 10, 76, 40, c.cls);
                button->text = caption;
                node = &button->node;
            }
            node->kindFlags = c.kind;
            node->state = state;
            return Render([&] { c.draw(H, W, 0, 0, node); });
        };
        // Four pictures separate caption from frame. Where plain and bare differ, the caption has
        // painted, and where focused and focusedBare agree at such a pixel, the frame has hidden
        // it.
        const std::vector<uint32_t> plain = draw(0, kCaption), bare = draw(0, kNoText);
        const std::vector<uint32_t> focused = draw(kUiFocused, kCaption), focusedBare = draw(kUiFocused, kNoText);
        // Every pixel the caption (with its shadow) changes on the unfocused
        // control, it changes on the focused one too: no frame tile covers it.
        uint32_t captionPixels = 0, hidden = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            if ((plain[i] & 0xFFFFFF) == (bare[i] & 0xFFFFFF)) continue;  // a blend leaves alpha 0 alone
            ++captionPixels;
            if ((focused[i] & 0xFFFFFF) == (focusedBare[i] & 0xFFFFFF)) ++hidden;
        }
        // Without any caption pixels the count of hidden ones would be 0 and prove nothing.
        EXPECT_GT(captionPixels, 0u);
        EXPECT_EQ(hidden, 0u) << hidden << " of " << captionPixels << " caption pixels hidden";
        EXPECT_NE(bare, focusedBare) << "the focus frame is drawn";
    }
}

TEST_F(ButtonDrawTest, CheckBoxesAndOptionButtonsInEveryState) {
    struct Case {
        const char* what;
        uint32_t kind;
        uint32_t state;
        int32_t image;  // -1: nothing drawn
        bool focusFrame;
    };
    // Both kinds share one class and one draw routine; kUiButtonToggleMode is what turns an option
    // button into a check box.
    const uint32_t box = kUiButtonToggles | kUiButtonToggleMode, option = kUiButtonToggles;
    // The images come in pairs, enabled then disabled. A box starts at 64 and adds 2 when On or 4
    // when mixed, and an option starts at 70 and adds 2 when On. Disabled adds 1, so a disabled
    // box that is On shows 64 + 2 + 1 = 67. Mixed is looked at before On.
    const Case cases[] = {
        {"option off", option, 0, 70, false},
        {"option on", option | kUiButtonOn, 0, 72, false},
        {"option disabled", option, kUiDisabled, 71, false},
        {"option on disabled", option | kUiButtonOn, kUiDisabled, 73, false},
        {"option focused", option, kUiFocused, 70, true},
        {"option focused without frame", option | kUiButtonNoFocusFrame, kUiFocused, 70, false},
        {"option hidden while disabled", option | kUiButtonHideWhenDisabled, kUiDisabled, -1, false},
        {"box off", box, 0, 64, false},
        {"box on", box | kUiButtonOn, 0, 66, false},
        {"box mixed", box | kUiButtonMixed, 0, 68, false},
        {"box mixed wins over on", box | kUiButtonMixed | kUiButtonOn, 0, 68, false},
        {"box disabled", box, kUiDisabled, 65, false},
        {"box on disabled", box | kUiButtonOn, kUiDisabled, 67, false},
        {"box mixed disabled", box | kUiButtonMixed, kUiDisabled, 69, false},
        {"box focused", box | kUiButtonOn, kUiFocused, 66, true},
    };
    const int32_t left = 12, top = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiButton* button = Make<UiButton>(left, top, 70, 34, &UiOptionButtonClass);
        button->node.kindFlags = c.kind;
        button->node.state = c.state;
        button->text = kCaption;
        Child(&button->node, 60, 40, 70, 50);  // option buttons draw no children
        std::vector<uint32_t> actual = Render([&] { UiOptionButton_Draw(H, W, 0, 0, &button->node); });
        std::vector<uint32_t> expected = Render([&] {
            if (c.image < 0) return;
            auto image = static_cast<uint32_t>(c.image);
            Own(image, left, top);
            // Only disabled changes the text colour here. Unlike a push button, an option that is
            // On keeps colour set 0.
            uint32_t flags = TextFlags_Make((c.state & kUiDisabled) != 0 ? 2 : 0, 0);
            const char16_t* text = TextResource_Get(kCaption);
            int32_t tw = TextWidth(flags, text);
            const bool checkBox = (c.kind & kUiButtonToggleMode) != 0;
            // The caption starts 6 pixels after the widest mark of its kind, so it does not shift
            // when the state changes. It is centred on the highest mark, not on the button's
            // rectangle, and the mark itself stays at the top left.
            int32_t x = left + markWidth(checkBox) + 6, y = top + (markHeight(checkBox) - TextHeight(flags, text)) / 2;
            if (c.focusFrame) CaptionFrame(y, x, tw, 1);
            Text(flags, text, y, x);
        });
        ExpectSame(actual, expected);
    }
}

TEST_F(ButtonDrawTest, OptionButtonVariantsBindTheirInsertsAndDrawNothingWhileDisabled) {
    // "[insert 0]/[insert 1]", registered once per process: the text table
    // keeps the first registration of an id, so the text lives as long.
    static char16_t withInserts[16];
    const std::u16string inserts = WithWord(WithWord(u"", 24, 0, 0) + u"/", 24, 0, 1);
    // Strictly less, so at least one zero of the static array remains behind the copied text and
    // ends it.
    ASSERT_LT(inserts.size(), std::size(withInserts));
    std::copy(inserts.begin(), inserts.end(), withInserts);
    char16_t* registered = nullptr;
    if (!TextResource_Lookup(kInsertsText, &registered)) {
        ASSERT_TRUE(TextResource_Register(kInsertsText, withInserts));
    }
    static const char16_t name0[] = u"Soft", name1[] = u"Vk";
    auto* renderers = static_cast<RendererNameRecord*>(Block(2 * sizeof(RendererNameRecord)));
    std::memset(renderers, 0, 2 * sizeof(RendererNameRecord));
    // The copies of 5 and 3 characters include the terminating zero of "Soft" and "Vk".
    std::copy(name0, name0 + 5, renderers[0].name);
    std::copy(name1, name1 + 3, renderers[1].name);
    // The renderer table is a global that is about to point into a block of this test, so both it
    // and its count are put back at the end.
    RendererNameRecord* savedTable = RendererNameTable;
    uint32_t savedCount = RendererNameCount;
    RendererNameTable = renderers;
    RendererNameCount = 2;
    const std::u16string suffix = TextResource_Get(273);
    const char16_t* streamA = Low(u"A1");
    const char16_t* streamB = Low(u"b2");

    struct Case {
        const char* what;
        const UiNodeClass* cls;
        uint32_t kind;
        int32_t inserts[2];
        int32_t before[2];  // mode entry: first (8 bytes before), second (12 bytes before)
        std::u16string shown;
    };
    // In the mode entry class the kind flags choose what is shown: kUiButtonSound only the first
    // value, kUiButtonNoFrameWhenDisabled the first value as an index into the renderer names,
    // followed by text 273. With two names, index 1 gives "Vk", while 2 and -1 are out of range
    // and leave the name empty. The 7 in those rows must not appear.
    const Case cases[] = {
        {"streams", &UiOptionButtonInsertsClass, 0, {0, 0}, {0, 0}, u"A1/b2"},
        {"numbers", &UiOptionButtonNumbersClass, 0, {-12, 345}, {0, 0}, u"-12/345"},
        {"numbers at the ends of the range", &UiOptionButtonNumbersClass, 0, {INT32_MIN, INT32_MAX}, {0, 0},
         u"-2147483648/2147483647"},
        {"mode entry: both values", &UiOptionButtonModeEntryClass, 0, {0, 0}, {640, 480}, u"640/480"},
        {"mode entry: the first value", &UiOptionButtonModeEntryClass, kUiButtonSound, {0, 0}, {32, 480}, u"32/"},
        {"mode entry: a renderer", &UiOptionButtonModeEntryClass, kUiButtonNoFrameWhenDisabled, {0, 0}, {1, 7},
         u"Vk/" + suffix},
        {"mode entry: a renderer past the list", &UiOptionButtonModeEntryClass, kUiButtonNoFrameWhenDisabled, {0, 0},
         {2, 7}, u"/" + suffix},
        {"mode entry: a negative renderer index", &UiOptionButtonModeEntryClass, kUiButtonNoFrameWhenDisabled, {0, 0},
         {-1, 7}, u"/" + suffix},
    };
    for (const Case& c : cases) {
        for (bool off : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (off ? ", disabled" : ""));
            // The 16 bytes in front hold the two words that the mode entry class reads there. The
            // other classes get them too, filled with zeros.
            UiButton* button = Make<UiButton>(10, 20, 78, 34, c.cls, 16);
            button->node.kindFlags = kUiButtonToggles | c.kind;
            button->node.state = off ? kUiDisabled : 0;
            button->text = kInsertsText;
            if (c.cls == &UiOptionButtonInsertsClass) {
                // For this class the insert words are 32-bit pointers to texts; for the others
                // they are plain values. A negative number keeps its bits, so -12 is stored as
                // 0xFFFFFFF4.
                button->inserts[0] = Ptr32_FromPointer(streamA);
                button->inserts[1] = Ptr32_FromPointer(streamB);
            } else {
                button->inserts[0] = static_cast<uint32_t>(c.inserts[0]);
                button->inserts[1] = static_cast<uint32_t>(c.inserts[1]);
            }
            auto* words = reinterpret_cast<int32_t*>(button);
            // Counted in 32-bit words back from the record: -2 is 8 bytes before it and -3 is 12
            // bytes before it.
            words[-2] = c.before[0];
            words[-3] = c.before[1];
            // Stale bindings of the previous case must not show.
            RichText_BindPlaceholder(0, nullptr, withInserts);
            RichText_BindPlaceholder(1, nullptr, withInserts);
            std::vector<uint32_t> actual = Render([&] { UiNode_CallDraw(H, W, 0, 0, &button->node); });
            // None of these kinds sets kUiButtonHideWhenDisabled, and yet nothing is drawn. A
            // plain option button would show its disabled mark and caption here.
            if (off) {
                ExpectSame(actual, Blank());
                continue;
            }
            std::vector<uint32_t> expected = Render([&] {
                Own(70, 10, 20);
                // The expected caption is drawn as finished text without inserts, so it does not
                // depend on the bindings under test.
                const char16_t* shown = Low(c.shown);
                Text(0, shown, 20 + (markHeight(false) - TextHeight(0, shown)) / 2, 10 + markWidth(false) + 6);
            });
            ExpectSame(actual, expected);
            // The smallest number needs eleven characters and a terminating zero, the longest a
            // 32-bit value can take. The disabled pass has left the loop body before this point.
            if (c.inserts[0] == INT32_MIN) {
                EXPECT_EQ(std::u16string(UiOptionButtonNumberBuffers[0]), u"-2147483648");
                EXPECT_EQ(std::u16string(UiOptionButtonNumberBuffers[1]), u"2147483647");
            }
        }
    }
    RendererNameTable = savedTable;
    RendererNameCount = savedCount;
}

// Checks the place of the text for each alignment flag, and that a focused label hands the focus
// to its focus child only while that child is drawn.
TEST_F(ButtonDrawTest, LabelsAlignTheirTextAndLendTheFocusToTheirChild) {
    struct Case {
        const char* what;
        uint32_t kind;
        bool withChild;
        bool focusNode;
        bool childDisabled;
    };
    const Case cases[] = {
        {"top left", 0, false, false, false},
        {"centred", kUiLabelCentre, false, false, false},
        {"right", kUiLabelRight, false, false, false},
        {"centre wins over right", kUiLabelCentre | kUiLabelRight, false, false, false},
        {"middle", kUiLabelMiddle, false, false, false},
        {"bottom", kUiLabelBottom, false, false, false},
        {"middle wins over bottom", kUiLabelMiddle | kUiLabelBottom | kUiLabelRight, false, false, false},
        {"focused without child", kUiLabelCentre, false, true, false},
        {"with a child", kUiLabelRight | kUiLabelBottom, true, false, false},
        {"focused with a child", kUiLabelCentre | kUiLabelMiddle, true, true, false},
        {"with a disabled child", 0, true, false, true},
    };
    const int32_t left = 6, top = 4, right = 74, bottom = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        childDraws.clear();
        UiFocusNode = kUiNone;
        UiLabel* label = Make<UiLabel>(left, top, right, bottom, &UiLabelClass);
        label->node.kindFlags = c.kind;
        label->text = kCaption;
        label->textFlags = 0xFFFF;  // the low half is cleared
        // Each label has this child and draws it. withChild only decides whether it is also the
        // focus child, which changes the room around the text and who gets the focus. It lies
        // below the label's rectangle, so it cannot cover the text.
        UiNode* child = Child(&label->node, 50, 44, 60, 50);
        if (c.withChild) label->focusChild = UiNode_Link(child);
        if (c.childDisabled) child->state |= kUiDisabled;
        if (c.focusNode) {
            // A focused control has both the global link and its own flag set; the draw is
            // expected to leave the link as it found it.
            UiFocusNode = UiNode_Link(&label->node);
            label->node.state |= kUiFocused;
        }
        std::vector<uint32_t> actual = Render([&] { UiLabel_Draw(H, W, 0, 0, &label->node); });
        EXPECT_EQ(label->textFlags, 0u);
        EXPECT_EQ(UiFocusNode, c.focusNode ? UiNode_Link(&label->node) : kUiNone);
        // After the draw the child must not keep the flag that it was lent.
        EXPECT_EQ(child->state & kUiFocused, 0u);
        ASSERT_EQ(childDraws.size(), 1u);
        bool lent = c.focusNode && c.withChild;
        // Both signs agree in each case: the child holds the focus while drawn only if the label
        // has it and names the child as its focus child.
        EXPECT_EQ(childDraws[0], std::make_pair(lent, lent));

        std::vector<uint32_t> expected = Render([&] {
            // The colour follows the focus child's state, so a disabled child greys the text of a
            // label that is itself enabled.
            uint32_t flags = TextFlags_Make(c.childDisabled ? 2 : 0, 0);
            const char16_t* text = TextResource_Get(kCaption);
            // With a focus child there is room for one frame end on each side, focused or not, so
            // the text does not jump when the focus arrives.
            int32_t tw = TextWidth(flags, text) + (c.withChild ? 2 * w(134) : 0);
            int32_t width = right - left, height = bottom - top;
            int32_t dx = (c.kind & kUiLabelCentre) != 0 ? (width - tw) / 2 : (c.kind & kUiLabelRight) != 0 ? width - tw : 0;
            // The vertical place comes from the height of frame image 134 and not from the text's
            // own height.
            int32_t dy = (c.kind & kUiLabelMiddle) != 0   ? (height - h(134)) / 2
                         : (c.kind & kUiLabelBottom) != 0 ? height - h(134)
                                                          : 0;
            int32_t x = left + dx, y = top + dy;
            if (c.focusNode) {
                // The shadow is moved by 1 both ways and drawn first. The right piece starts one
                // pixel before the place where it would end flush with the text area.
                Span(true, y + 1, x + 1, x + 1 + w(134), x + 1 + tw - 1 - w(134));
                Span(false, y, x, x + w(134), x + tw - 1 - w(134));
            }
            if (c.withChild) {
                Text(flags, text, y + 1, x + w(134));
            } else {
                Text(flags, text, y, x);
            }
            Paint(kChildColour, 50, 44, 60, 50);
        });
        ExpectSame(actual, expected);
    }
}

TEST_F(ButtonDrawTest, HiddenLabelsAndTheSurfaceNotReady) {
    LogCapture log;
    // The message about a focused label comes once until this reset, so without it an earlier test
    // could have used up the line counted below.
    UiLabel_ResetMessages();
    UiLabel* label = Make<UiLabel>(6, 4, 74, 40, &UiLabelClass);
    label->node.kindFlags = kUiLabelHideWhenDisabled;
    label->node.state = kUiDisabled;
    label->text = kCaption;
    Child(&label->node, 50, 44, 60, 50);
    // The child stays undrawn as well, which the empty childDraws confirms.
    ExpectSame(Render([&] { UiLabel_Draw(H, W, 0, 0, &label->node); }), Blank());
    EXPECT_TRUE(childDraws.empty());

    // Not ready: only the children, and one line for a focused label.
    label->node.state = kUiFocused;
    UiFocusNode = UiNode_Link(&label->node);
    GraphicsAssetSlots.LockSurface = [] { return 1u; };
    // Paint writes to the pixels directly, so the expected picture can still be made although
    // locking the surface now fails.
    std::vector<uint32_t> children = Render([&] { Paint(kChildColour, 50, 44, 60, 50); });
    // The label is drawn twice, and still only one line may be in the log.
    for (int i = 0; i < 2; ++i) ExpectSame(Render([&] { UiLabel_Draw(H, W, 0, 0, &label->node); }), children);
    EXPECT_EQ(log.CountStartingWith("focused label "), 1u);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("focus not lent (focus child "), std::string::npos);
    EXPECT_NE(log.Lines()[0].find("framebuffer unavailable)"), std::string::npos);
}

TEST_F(ButtonDrawTest, ATextBlockWrapsAtItsWidthUnlessItKeepsItsOwn) {
    const char16_t* text = Low(u"Ab Ab Ab Ab Ab");
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept wrap width" : "node width");
        auto* block = Make<UiTextBlock>(4, 6, 40, 58, &UiTextBlockClass);
        // kUiTextIsStream makes the text field a pointer to the characters instead of a text id.
        block->node.kindFlags = kUiTextIsStream | (keep ? kUiTextBlockKeepWrap : 0) | kUiButtonKeepFont;
        block->wrapWidth = 24;
        block->text = Ptr32_FromPointer(text);
        block->textFlags = TextFlags_Make(4, 1, kTextFlagRight);
        std::vector<uint32_t> actual = Render([&] { UiTextBlock_Draw(H, W, 0, 0, &block->node); });
        // Without the keep flag the draw stores the node's width, 40 - 4 = 36, over the 24 set
        // above.
        EXPECT_EQ(block->wrapWidth, keep ? 24 : 36);
        // Only KeepFont is set, so of the stored flags just font 1 remains: colour set 4 and the
        // right alignment are dropped. The last two arguments are y 6 and x 4.
        std::vector<uint32_t> expected =
            Render([&] { RichText_DrawStream(H, W, 0, 0, TextFlags_Make(0, 1), text, keep ? 24 : 36, 6, 4); });
        ExpectSame(actual, expected);
        // More than one line: the wrap is real.
        EXPECT_GT(static_cast<uint32_t>(RichText_BeginStream(0, text, 36) >> 32),
                  static_cast<uint32_t>(RichText_Measure(0, text) >> 32));
    }
}

TEST_F(ButtonDrawTest, IconButtonsInEveryLook) {
    constexpr uint32_t kIconColour = 0xFF20C040;
    // Image 0 is one transparent pixel and image 1 the 6 x 5 icon, so a draw that ignored
    // iconImage would show no icon.
    void* icon = Asset(GfxFile_Build({}, {GfxImage_Argb(1, 1, {0}), GfxImage_Argb(6, 5, std::vector<uint32_t>(30, kIconColour))}));
    struct Case {
        const char* what;
        uint32_t kind;
        uint32_t state;
        int32_t base;  // -1 nothing
        uint32_t colourSet;
        int32_t shadowX, shadowY;
    };
    // The shadow offsets come in pairs of x and y: 2, 1 for the normal look and -1, 3 for On. A
    // disabled button uses 0, 0 even when On is set, which puts the shadow right under the icon.
    const Case cases[] = {
        {"normal", 0, 0, 74, 0, 2, 1},
        {"on", kUiButtonOn, 0, 82, 1, -1, 3},
        {"default", kUiButtonDefault, 0, 148, 0, 2, 1},
        {"default on", kUiButtonDefault | kUiButtonOn, 0, 156, 1, -1, 3},
        {"disabled", kUiButtonOn, kUiDisabled, 140, 2, 0, 0},
        {"disabled default", kUiButtonDefault, kUiDisabled, 164, 2, 0, 0},
        {"hidden", kUiButtonHideWhenDisabled, kUiDisabled, -1, 0, 0, 0},
        {"focused", 0, kUiFocused, 74, 0, 2, 1},
    };
    const int32_t left = 4, top = 10, right = 76, bottom = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* button = Make<UiIconButton>(left, top, right, bottom, &UiIconButtonClass);
        button->node.kindFlags = c.kind;
        button->node.state = c.state;
        button->iconAsset = Ptr32_FromPointer(icon);
        button->iconImage = 1;
        button->shadowOffsets[0] = 2, button->shadowOffsets[1] = 1;
        button->shadowOffsets[2] = -1, button->shadowOffsets[3] = 3;
        button->text = kCaption;
        // KeepFont and a shadow offset of 2 in the caption's second byte.
        button->node.kindFlags |= kUiButtonKeepFont;
        button->textFlags = 0x0200 | TextFlags_Make(0, 0);
        std::vector<uint32_t> actual = Render([&] { UiIconButton_Draw(H, W, 0, 0, &button->node); });
        std::vector<uint32_t> expected = Render([&] {
            if (c.base < 0) return;
            auto base = static_cast<uint32_t>(c.base);
            // All four corners take the size of the last corner image, base + 3, where a push
            // button's border takes that of the first.
            int32_t cw = w(base + 3), ch = h(base + 3);
            Tile(base, left, top, left + cw, top + ch);
            Tile(base + 1, right - cw, top, right, top + ch);
            Tile(base + 2, left, bottom - ch, left + cw, bottom);
            Tile(base + 3, right - cw, bottom - ch, right, bottom);
            Tile(base + 4, left + cw, top, right - cw, top + h(base + 4));
            Tile(base + 7, left + cw, bottom - ch, right - cw, bottom - ch + h(base + 7));
            Tile(base + 5, left, top + ch, left + w(base + 5), bottom - ch);
            Tile(base + 6, right - cw, top + ch, right - cw + w(base + 6), bottom - ch);
            // Without KeepColour only the font bits stay: no second byte, no shadow offset.
            uint32_t flags = TextFlags_Make(c.colourSet, 0);
            const char16_t* text = TextResource_Get(kCaption);
            int32_t width = right - left, height = bottom - top;
            int32_t tw = TextWidth(flags, text), th = TextHeight(flags, text);
            // The left quarter belongs to the icon and the caption is centred in the rest. The
            // button is 72 wide, so that is 18 and 54 pixels: the caption starts at 4 + 18 + half
            // of what 54 leaves over.
            int32_t x = left + width / 4 + ((3 * width / 4 - tw) >> 1), y = top + ((height - th) >> 1);
            bool focused = (c.state & kUiFocused) != 0;
            // The second byte of the flags is gone, so the frame's shadow has offset 0 and lies
            // exactly under the frame.
            if (focused) CaptionFrame(y, x, tw, 0);
            Text(flags, text, y, x);
            // The icon ends where its quarter ends, at x 4 + 18 - 6 = 16, and is centred in height
            // at y 10 + (25 >> 1) = 22.
            int32_t iconX = left + width / 4 - 6, iconY = top + ((height - 5) >> 1);
            Draw2dSlots.DrawImageModulated(H, W, 0, 0, iconY + c.shadowY, iconX + c.shadowX, 0x7F000000, 1, icon,
                                           &ScreenSurface);
            Paint(kIconColour, iconX, iconY, iconX + 6, iconY + 5);
        });
        ExpectSame(actual, expected);
    }
}

TEST_F(ButtonDrawTest, TheIconButtonsCaptionShadowMovesByTheSecondByteOfItsFlags) {
    auto* button = Make<UiIconButton>(4, 10, 76, 40, &UiIconButtonClass);
    button->node.kindFlags = kUiButtonKeepFont | kUiButtonKeepColour;
    button->node.state = kUiFocused;
    button->text = kCaption;
    // The second byte is signed: 0xFE is -2, which moves the frame's shadow up and to the left.
    // Both keep flags are set, so the whole word lasts through the draw.
    button->textFlags = 0xFE00 | TextFlags_Make(3, 0);  // shadow offset -2
    std::vector<uint32_t> actual = Render([&] { UiIconButton_Draw(H, W, 0, 0, &button->node); });
    std::vector<uint32_t> expected = Render([&] {
        const int32_t left = 4, top = 10, right = 76, bottom = 40;
        // Image 77 is the last corner of the normal border, 74 + 3, and gives all corners their
        // size.
        int32_t cw = w(77), ch = h(77);
        Tile(74, left, top, left + cw, top + ch);
        Tile(75, right - cw, top, right, top + ch);
        Tile(76, left, bottom - ch, left + cw, bottom);
        Tile(77, right - cw, bottom - ch, right, bottom);
        Tile(78, left + cw, top, right - cw, top + h(78));
        Tile(81, left + cw, bottom - ch, right - cw, bottom - ch + h(81));
        Tile(79, left, top + ch, left + w(79), bottom - ch);
        Tile(80, right - cw, top + ch, right - cw + w(80), bottom - ch);
        uint32_t flags = 0xFE00 | TextFlags_Make(3, 0);
        const char16_t* text = TextResource_Get(kCaption);
        int32_t tw = TextWidth(flags, text), th = TextHeight(flags, text);
        // 18 is a quarter of the 72 pixel width, 54 the rest and 30 the height.
        int32_t x = left + 18 + ((54 - tw) >> 1), y = top + ((30 - th) >> 1);
        CaptionFrame(y, x, tw, -2);
        Text(flags, text, y, x);
    });
    ExpectSame(actual, expected);
}

// The sample game's slider: its thumb is drawn 10 pixels wide and as high
// as the slider where the value puts it, and a press anywhere in the
// slider's height on it starts a drag.
TEST_F(ButtonDrawTest, TheSampleSlidersThumbIsWideAndAsHighAsTheSlider) {
    UiWindowGraphics = Asset(WindowSetFile_BuildSample());
    const int32_t left = 5, top = 20, right = 75, bottom = top + kWindowSampleSliderSize;
    for (const int32_t value : {0, 25, 100}) {
        SCOPED_TRACE(value);
        auto* slider = Make<UiSlider>(left, top, right, bottom, &UiSliderClass);
        slider->minimum = 0, slider->maximum = 100, slider->value = value;
        const std::vector<uint32_t> actual = Render([&] { UiSlider_Draw(H, W, 0, 0, &slider->node); });
        // The thumb's left edge can travel over the width less the thumb's own length: 70 - 10 =
        // 60 pixels.
        const int32_t track = right - left - kWindowSampleThumbLength;
        // Adding 50 before dividing by 100 rounds to the nearest pixel. Value 25 gives (1500 + 50)
        // / 100 = 15, so the thumb starts at x 20; value 100 gives 60, so it ends at the slider's
        // right edge, 75.
        const int32_t x0 = left + (value * track + 50) / 100;
        // Collects the smallest box around all pixels of the thumb's colour. The largest x and y
        // are inclusive, so 1 is added before they are compared with the exclusive edges.
        int32_t l = W, r = -1, t = H, b = -1;
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                if (actual[size_t(y) * W + x] != kWindowSampleThumbColour) continue;
                l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
            }
        }
        EXPECT_EQ(std::vector<int32_t>({l, t, r + 1, b + 1}),
                  std::vector<int32_t>({x0, top, x0 + kWindowSampleThumbLength, bottom}));
        // Takes y before x: the last row of the slider, one pixel inside the thumb's left edge.
        UiSlider_Press(0, bottom - 1, x0 + 1, &slider->node);
        EXPECT_NE(slider->node.kindFlags & kUiSliderDragging, 0u) << "a press on the thumb's lowest row";
    }
}

TEST_F(ButtonDrawTest, SlidersHorizontalVerticalReversedAndEmpty) {
    // The offsets are worked out by hand. On a track of 56, value 33 of 100 gives 18.48, so 18,
    // and 66 gives 36.96, so 37. Reversed, 25 gives 56 - 14 = 42; vertical, 44 - 11 = 33. A range
    // that is empty or backwards counts as the minimum. The full 32-bit range spans 2^32 - 1, more
    // than 32-bit signed arithmetic can hold, and 0 lies in its middle, at 28.
    struct Case {
        const char* what;
        uint32_t kind;
        uint32_t state;
        int32_t minimum, maximum, value;
        int32_t thumb;  // offset of the thumb from the left or top
    };
    // Horizontal: 60 wide, thumb 175 is 4 wide: a track of 56. Vertical: 50
    // high, thumb 183 is 6 high: a track of 44. Disabled thumb 179 is 8 wide.
    const Case cases[] = {
        {"at the minimum", 0, 0, 0, 100, 0, 0},
        {"a quarter", 0, 0, 0, 100, 25, 14},
        {"a third rounds down", 0, 0, 0, 100, 33, 18},
        {"two thirds rounds up", 0, 0, 0, 100, 66, 37},
        {"at the maximum", 0, 0, 0, 100, 100, 56},
        {"beyond the maximum", 0, 0, 0, 100, 250, 56},
        {"below the minimum", 0, 0, 0, 100, -5, 0},
        {"reversed: the maximum at the left", kUiSliderReversed, 0, 0, 100, 25, 42},
        {"minimum equals maximum", 0, 0, 7, 7, 7, 0},
        {"minimum equals maximum reversed", kUiSliderReversed, 0, 7, 7, 7, 56},
        {"maximum below minimum", 0, 0, 7, 3, 5, 0},
        {"the whole 32-bit range", 0, 0, INT32_MIN, INT32_MAX, 0, 28},
        {"disabled", 0, kUiDisabled, 0, 100, 50, 26},
        {"vertical: the maximum at the top", kUiSliderVertical, 0, 0, 100, 25, 33},
        {"vertical at the maximum", kUiSliderVertical, 0, 0, 100, 100, 0},
        {"vertical reversed", kUiSliderVertical | kUiSliderReversed, 0, 0, 100, 25, 11},
        {"vertical empty: the bottom", kUiSliderVertical, 0, 5, 5, 5, 44},
        {"vertical disabled", kUiSliderVertical, kUiDisabled, 0, 100, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool vertical = (c.kind & kUiSliderVertical) != 0;
        // The horizontal slider is 60 x 10 and the vertical one 10 x 50; the thumb offsets in the
        // table hold for these sizes only.
        const int32_t left = 10, top = 5, right = vertical ? 20 : 70, bottom = vertical ? 55 : 15;
        auto* slider = Make<UiSlider>(left, top, right, bottom, &UiSliderClass);
        slider->node.kindFlags = c.kind;
        slider->node.state = c.state;
        slider->minimum = c.minimum, slider->maximum = c.maximum, slider->value = c.value;
        Child(&slider->node, 30, 40, 40, 50);  // sliders draw no children
        std::vector<uint32_t> actual = Render([&] { UiSlider_Draw(H, W, 0, 0, &slider->node); });
        EXPECT_EQ(slider->value, c.value);  // drawing changes nothing
        std::vector<uint32_t> expected = Render([&] {
            // Four images in a row make one look: first end, middle, second end and thumb.
            // Disabled starts 4 later and vertical 8 later, so a disabled vertical slider uses 184
            // to 187.
            uint32_t base = (c.state & kUiDisabled) != 0 ? 176 : 172;
            if (!vertical) {
                Own(base, left, top);
                // The first end's width is used on both sides, so the second end is placed by that
                // width as well.
                Tile(base + 1, left + w(base), top, right - w(base), top + h(base + 1));
                Own(base + 2, right - w(base), top);
                Own(base + 3, left + c.thumb, top);
            } else {
                base += 8;
                Own(base, left, top);
                Tile(base + 1, left, top + h(base), left + w(base + 1), bottom - h(base));
                Own(base + 2, left, bottom - h(base));
                Own(base + 3, left, top + c.thumb);
            }
        });
        ExpectSame(actual, expected);
    }
}

TEST_F(ButtonDrawTest, AFocusFrameWhoseMiddleTileHasNoWidthTilesNothing) {
    std::vector<GfxImageSpec> images;
    for (uint32_t i = 0; i < 191; ++i) {
        // Only the middle tile of the focus frame loses its width. A loop that moved on by the
        // tile's width would then never get to the right end.
        int32_t width = i == 135 ? 0 : w(i), height = h(i);
        images.push_back(GfxImage_Argb(width, height, std::vector<uint32_t>(size_t(width) * height, WindowTile_Colour(i))));
    }
    UiWindowGraphics = Asset(GfxFile_Build({}, images));
    // Makes sure the installed set really reports no width, so the draw below meets the case it is
    // meant for.
    ASSERT_EQ(UiWindowImage_Width(135), 0);
    const int32_t clip[4] = {H, W, 0, 0};
    // The arguments after the clip are y 10, x 5 and the width 60, followed by the width of an end
    // piece.
    std::vector<uint32_t> actual = Render([&] { UiFocusFrame_Draw(clip, 10, 5, 60, w(134), 0); });
    std::vector<uint32_t> expected = Render([&] {
        // Only the two end pieces are expected. They are painted one by one because Span would
        // fill the middle as well.
        Own(134, 5, 10);
        Own(136, 5 + 60 - w(134), 10);
    });
    ExpectSame(actual, expected);
}

}  // namespace
