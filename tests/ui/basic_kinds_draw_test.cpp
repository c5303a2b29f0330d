// The basic node kinds drawn in software: message panels (the 416 x 58 strip
// and the framed form), pictures (plain, stretched, letterbox), sprite
// buttons (shadows, On images, UnderDraw, frames) and the transfer gauge,
// compared pixel by pixel with images painted from the fixture's solid tiles
// or drawn with the same primitives at the places the kinds must use; the
// text lines are compared as glyph draws.
#include <algorithm>

#include "data/image_assets.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/window_files.h"
#include "tests/ui/draw_support.h"
#include "tests/ui/text_support.h"
#include "ui/basic_kinds.h"
#include "ui/neighbours.h"
#include "ui/window_graphics.h"

namespace {

// Targets start filled with this value and a fresh Expected holds the same fill, so a pixel that a
// draw leaves alone compares equal and a stray pixel outside a node fails the test.
constexpr uint32_t kFill = kPaintedFill;
using Expected = PaintedImage;

// Takes left, top, right, bottom, while the draw calls below take their clip as bottom, right,
// top, left and positions as y before x. Keep the two orders apart when adding a case.
UiNode Node(int32_t left, int32_t top, int32_t right, int32_t bottom) { return PlacedNode(left, top, right, bottom); }

// Swaps two globals that the kinds read, the window graphics and the neighbour table, for the
// length of one test, so a test may replace either without putting it back itself.
class KindDrawTest : public TextTest {
protected:
    // The base fixture comes up first, and both globals are saved before the graphics are
    // replaced, or TearDown would restore the test's own set. Resetting the gauge's messages keeps
    // the once-only log count independent of earlier tests.
    void SetUp() override {
        TextTest::SetUp();
        savedGraphics_ = UiWindowGraphics;
        savedNeighbours_ = UiNeighbourSlots;
        UiWindowGraphics = Asset(WindowSetFile_Build());
        UiTransferGauge_ResetMessages();
    }
    // Undoes SetUp in reverse: the globals get their old values back before the base fixture is
    // torn down.
    void TearDown() override {
        UiWindowGraphics = savedGraphics_;
        UiNeighbourSlots = savedNeighbours_;
        TextTest::TearDown();
    }
    // The glyph draws of the font (shadows and tiles left out).
    std::vector<RecordedDraw> Glyphs() const {
        std::vector<RecordedDraw> out;
        for (const RecordedDraw& d : draws()) {
            // A glyph and its shadow come from the same font asset, so the asset alone rules out
            // only the tiles; the shadow is told apart by its colour, 0x7F000000.
            if (d.asset == FontSlot[0] && d.colour != 0x7F000000u) out.push_back(d);
        }
        return out;
    }
    void* savedGraphics_ = nullptr;
    // A copy of the whole table, not a pointer to it, since InstallGaugeSource writes into the
    // global table in place.
    UiNeighbourSlotTable savedNeighbours_{};
};

// Message panels ---------------------------------------------------------------------

TEST_F(KindDrawTest, TheStripTilesImage200AndShowsTheFourNewestLinesNewestAtTheBottom) {
    // The node is 418 - 2 = 416 wide and 61 - 3 = 58 high, and the surface leaves a margin around
    // it in which nothing may be painted.
    const int32_t W = 420, H = 64;
    RasterSurface* screen = Screen(W, H, kFill);
    alignas(UiMessageLinesPanel) UiMessageLinesPanel panel{};
    panel.node = Node(2, 3, 418, 61);
    char16_t* empty = Low(u"");
    // The count has to be above zero, because a panel without lines draws no background either.
    // Six empty lines let the tile be compared without any text on it.
    panel.lineCount = 6;
    for (uint32_t& line : panel.lines) line = Ptr32_FromPointer(empty);
    UiMessageLinesPanel_Draw(H, W, 0, 0, &panel.node);
    Expected e(W, H);
    e.Tile(200, 2, 3, 418, 61);
    ExpectImage(screen, e.pixels);

    // Lines A (newest) .. F: D, C, B, A from the top down.
    for (uint32_t i = 0; i < 6; ++i) panel.lines[i] = Ptr32_FromPointer(Low(std::u16string(1, char16_t(u'A' + i))));
    // The strip paints no frame, yet its text is still inset by the size of corner image 114, on
    // all four sides.
    int32_t w = WindowTile_Width(114), h = WindowTile_Height(114);
    // The measurement packs two values into 64 bits; the upper half is the row height used here.
    int32_t lineHeight = static_cast<int32_t>(RichText_Measure(0, Ptr32_ToPointer<char16_t>(panel.lines[0])) >> 32);
    Record();
    // Row 0 takes lines[3] and row 3 takes lines[0], so the last two of the six lines, E and F,
    // must not appear. Text begins 3 pixels inside the clip's left edge.
    for (int i = 0; i < 4; ++i) {
        RichText_DrawClipped(61 - h, 418 - w, 3 + h, 2 + w, 0, Ptr32_ToPointer<char16_t>(panel.lines[3 - i]),
                             3 + h + i * lineHeight, 2 + w + 3);
    }
    std::vector<RecordedDraw> expected = Glyphs();
    // One glyph per one-letter line. Without this check two empty lists would compare equal and
    // the test would prove nothing.
    ASSERT_EQ(expected.size(), 4u);
    // The expected glyphs went into the same record, so it is emptied before the panel itself
    // draws.
    draws().clear();
    UiMessageLinesPanel_Draw(H, W, 0, 0, &panel.node);
    EXPECT_EQ(Glyphs(), expected);
    EXPECT_EQ(Glyphs()[0].image, uint32_t{u'D'});
    EXPECT_EQ(Glyphs()[3].image, uint32_t{u'A'});

    // No lines: nothing is drawn and nothing is hit.
    draws().clear();
    panel.lineCount = 0;
    // The whole record is checked here rather than Glyphs(), so a background tile would fail the
    // test too.
    UiMessageLinesPanel_Draw(H, W, 0, 0, &panel.node);
    EXPECT_TRUE(draws().empty());
}

// A line wider than the strip wraps at words onto further rows (at most
// three, the third cut with an ellipsis); the strip shows the newest rows
// that fit, so the older line keeps the top row.
TEST_F(KindDrawTest, TheStripWrapsALongLineAtWordsAndKeepsTheNewestRows) {
    const int32_t W = 420, H = 64;
    Screen(W, H, kFill);
    alignas(UiMessageLinesPanel) UiMessageLinesPanel panel{};
    panel.node = Node(2, 3, 418, 61);
    std::u16string words;
    // The 400 characters are meant to need more than three rows, which forces both the wrapping
    // and the ellipsis.
    for (int i = 0; i < 80; ++i) words += u"ABCD ";
    panel.lineCount = 2;
    panel.lines[0] = Ptr32_FromPointer(Low(words));  // the newest
    panel.lines[1] = Ptr32_FromPointer(Low(u"OLD"));
    const int32_t w = WindowTile_Width(114), h = WindowTile_Height(114);
    const int32_t lineHeight = static_cast<int32_t>(RichText_Measure(0, u"A") >> 32);
    // The long line takes three rows and OLD one. With room for fewer than four, the older line
    // would be pushed out and the row checks below would not apply.
    ASSERT_GE((58 - 2 * h) / lineHeight, 4) << "the strip holds four rows";
    Record();
    UiMessageLinesPanel_Draw(H, W, 0, 0, &panel.node);
    // The glyphs by row (a row starts where the pen goes back left), each
    // row's lowest glyph bottom and text.
    std::vector<std::pair<int32_t, std::u16string>> rows;
    int32_t pen = -1;
    for (const RecordedDraw& d : Glyphs()) {
        // Within a row x strictly grows, so a glyph at or left of the previous one opens a new
        // row. The record keeps drawing order, which makes the rows come out top to bottom.
        if (rows.empty() || d.x <= pen) rows.push_back({0, u""});
        pen = d.x;
        // Glyphs differ in height, so a single glyph's y says little about its row; the lowest
        // bottom edge in each row gives a level that can be compared between rows.
        rows.back().first = std::max(rows.back().first, d.y + Height(static_cast<char16_t>(d.image)));
        rows.back().second.push_back(static_cast<char16_t>(d.image));
        // The advance is added so that the whole glyph, not just its left edge, has to fit before
        // the right inset.
        EXPECT_LE(d.x + Advance(static_cast<char16_t>(d.image)), 418 - w) << "inside the strip's text area";
        EXPECT_GE(d.x, 2 + w);
    }
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].second, u"OLD");
    for (size_t r = 1; r < 4; ++r) {
        // The first step, from OLD to the wrapped line, is held to the same distance as the steps
        // inside that line: a new message adds no extra gap.
        EXPECT_EQ(rows[r].first - rows[r - 1].first, lineHeight) << r;
        EXPECT_EQ(rows[r].second.substr(0, 4), u"ABCD") << "a row starts with a word: " << r;
    }
    EXPECT_EQ(rows[1].second.back(), u'D') << "a wrapped row ends with its last whole word";
    EXPECT_EQ(rows[3].second.substr(rows[3].second.size() - 7), u"ABCD...") << "the last row ends at a word";
}

// The framed panel draws its lines newest on top, as many whole rows as its
// inside holds: a row that would be cut by the frame is left out.
TEST_F(KindDrawTest, AFramedPanelShowsItsLinesNewestOnTopInWholeRows) {
    const int32_t W = 80, H = 60;
    RasterSurface* screen = Screen(W, H, kFill);
    alignas(UiMessageLinesPanel) UiMessageLinesPanel panel{};
    panel.node = Node(10, 8, 70, 52);
    char16_t* empty = Low(u"");
    panel.lineCount = 3;
    for (uint32_t& line : panel.lines) line = Ptr32_FromPointer(empty);
    UiMessageLinesPanel_Draw(H, W, 0, 0, &panel.node);
    int32_t w = WindowTile_Width(114), h = WindowTile_Height(114);
    int32_t l = 10, t = 8, r = 70, b = 52;
    Expected e(W, H);
    // Corners 114 to 117 run top left, top right, bottom left, bottom right; edges 118 to 121 run
    // top, left, right, bottom; 123 fills the inside. Every border piece takes its thickness from
    // corner 114.
    e.Tile(114, l, t, l + w, t + h);
    e.Tile(115, r - w, t, r, t + h);
    e.Tile(116, l, b - h, l + w, b);
    e.Tile(117, r - w, b - h, r, b);
    e.Tile(118, l + w, t, r - w, t + h);
    e.Tile(119, l, t + h, l + w, b - h);
    e.Tile(120, r - w, t + h, r, b - h);
    e.Tile(121, l + w, b - h, r - w, b);
    e.Tile(123, l + w, t + h, r - w, b - h);
    ExpectImage(screen, e.pixels);

    for (uint32_t i = 0; i < 3; ++i) panel.lines[i] = Ptr32_FromPointer(Low(std::u16string(1, char16_t(u'A' + i))));
    int32_t lineHeight = static_cast<int32_t>(RichText_Measure(0, Ptr32_ToPointer<char16_t>(panel.lines[0])) >> 32);
    Record();
    // The integer division drops a partial row, which is the rule under test: the inside has room
    // for two rows and part of a third.
    const int32_t wholeRows = (b - h - (t + h)) / lineHeight;
    ASSERT_EQ(wholeRows, 2) << "the third line would be cut";
    for (int i = 0; i < wholeRows; ++i) {
        // The index runs forward, unlike in the strip: lines[0], the newest, takes the top row.
        RichText_DrawClipped(b - h, r - w, t + h, l + w, 0, Ptr32_ToPointer<char16_t>(panel.lines[i]),
                             t + h + i * lineHeight, l + w + 3);
    }
    std::vector<RecordedDraw> expected = Glyphs();
    draws().clear();
    UiMessageLinesPanel_Draw(H, W, 0, 0, &panel.node);
    EXPECT_EQ(Glyphs(), expected);
    EXPECT_EQ(Glyphs().front().image, uint32_t{u'A'});

    // Too low for one row: nothing is drawn, not even the frame.
    panel.node = Node(10, 8, 70, 8 + 2 * h + lineHeight - 1);
    // A fresh surface is needed because the last one still holds the frame. The node's inside is
    // now one pixel lower than a row while lineCount is still 3, so only the height can stop the
    // drawing.
    screen = Screen(W, H, kFill);
    draws().clear();
    UiMessageLinesPanel_Draw(H, W, 0, 0, &panel.node);
    EXPECT_TRUE(Glyphs().empty());
    ExpectImage(screen, Expected(W, H).pixels);
}

// Compact, the same panel draws no frame: its inside's tile to its edges and
// its lines kUiMessageLinesCompactPad pixels in, so that the rows of the
// framed panel that showed two lines show all three.
TEST_F(KindDrawTest, ACompactPanelDrawsNoFrameAndShowsMoreRows) {
    const int32_t W = 80, H = 60;
    RasterSurface* screen = Screen(W, H, kFill);
    alignas(UiMessageLinesPanel) UiMessageLinesPanel panel{};
    // Same rectangle as in the framed test, so the flag alone accounts for the different look and
    // the extra row.
    panel.node = PlacedNode(10, 8, 70, 52, kUiMessageLinesCompact);
    char16_t* empty = Low(u"");
    panel.lineCount = 3;
    for (uint32_t& line : panel.lines) line = Ptr32_FromPointer(empty);
    UiMessageLinesPanel_Draw(H, W, 0, 0, &panel.node);
    Expected e(W, H);
    e.Tile(123, 10, 8, 70, 52);
    ExpectImage(screen, e.pixels);

    for (uint32_t i = 0; i < 3; ++i) panel.lines[i] = Ptr32_FromPointer(Low(std::u16string(1, char16_t(u'A' + i))));
    const int32_t lineHeight = static_cast<int32_t>(RichText_Measure(0, Ptr32_ToPointer<char16_t>(panel.lines[0])) >> 32);
    // Only the top and bottom insets shrink to the pad; left and right still use the width of
    // corner 114 although no corner is drawn.
    const int32_t pad = kUiMessageLinesCompactPad, w = WindowTile_Width(114);
    // Guards the point of the comparison: the same 44 pixel high node must have room for one row
    // more than the framed panel.
    ASSERT_EQ((52 - pad - (8 + pad)) / lineHeight, 3) << "three whole rows";
    Record();
    for (int i = 0; i < 3; ++i) {
        RichText_DrawClipped(52 - pad, 70 - w, 8 + pad, 10 + w, 0, Ptr32_ToPointer<char16_t>(panel.lines[i]),
                             8 + pad + i * lineHeight, 10 + w + 3);
    }
    std::vector<RecordedDraw> expected = Glyphs();
    draws().clear();
    UiMessageLinesPanel_Draw(H, W, 0, 0, &panel.node);
    EXPECT_EQ(Glyphs(), expected);
}

// Pictures ---------------------------------------------------------------------------

TEST_F(KindDrawTest, PicturesPlainStretchedAndLetterboxed) {
    void* asset = Asset(GfxFile_Build({}, {GfxImage_Argb(8, 8, std::vector<uint32_t>(64, 0xFF336699))}));
    // Areas: {0 the image at (left, top), 1 opaque black, 2 the image scaled to the area}.
    enum { kPlain, kBlack, kScaled };
    // Each area reads {kind, left, top, right, bottom}. For kPlain only left and top are used,
    // since the image keeps its own size.
    struct Case {
        const char* what;
        uint32_t kindFlags, state;
        int32_t pictureWidth;
        std::vector<std::array<int32_t, 5>> areas;
    };
    // In the letterbox case 320 is half of the node's 640, so the height is halved as well, to
    // 240. The bars are (640 - 320) / 2 = 160 wide at the sides and (480 - 240) / 2 = 120 high
    // above and below. An empty area list means that the surface must stay untouched.
    const Case cases[] = {
        {"plain at the corner", 0, 0, 0, {{kPlain, 0, 0, 8, 8}}},
        {"stretched", kUiPictureScaled, 0, 0, {{kScaled, 0, 0, 640, 480}}},
        {"letterbox 320 in 640 x 480: 320 x 240 at (160, 120)",
         kUiPictureScaled | kUiPictureLetterbox,
         0,
         320,
         {{kScaled, 160, 120, 480, 360}, {kBlack, 0, 0, 640, 120}, {kBlack, 0, 360, 640, 480},
          {kBlack, 0, 120, 160, 360}, {kBlack, 480, 120, 640, 360}}},
        {"letterbox no narrower than the node stretches", kUiPictureScaled | kUiPictureLetterbox, 0, 640,
         {{kScaled, 0, 0, 640, 480}}},
        {"disabled draws nothing", kUiPictureScaled, kUiDisabled, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RasterSurface* screen = Screen(640, 480, kFill);
        alignas(UiPicture) UiPicture picture{};
        picture.node = Node(0, 0, 640, 480);
        picture.node.kindFlags = c.kindFlags;
        picture.node.state = c.state;
        picture.asset = Ptr32_FromPointer(asset);
        picture.pictureWidth = c.pictureWidth;
        UiPicture_Draw(480, 640, 0, 0, &picture.node);
        // The expected picture is built on a second surface with the same image primitives, so the
        // test checks which area is covered and how, not the scaling itself.
        RasterSurface* expected = Surface(640, 480, kFill);
        auto* pixels = Ptr32_ToPointer<uint32_t>(expected->pixels);
        for (const auto& a : c.areas) {
            if (a[0] == kPlain) Draw2dSlots.DrawImage(480, 640, 0, 0, a[2], a[1], 0, asset, expected);
            // The size is passed as height, then width, followed by top and left.
            if (a[0] == kScaled) Draw2dSlots.DrawImageScaled(a[4] - a[2], a[3] - a[1], a[2], a[1], 0, asset, expected);
            if (a[0] == kBlack) {
                for (int32_t y = a[2]; y < a[4]; ++y) {
                    for (int32_t x = a[1]; x < a[3]; ++x) pixels[y * 640 + x] = 0xFF000000u;
                }
            }
        }
        ExpectImage(screen, Pixels(expected));
    }
}

// Sprite buttons ------------------------------------------------------------------------

TEST_F(KindDrawTest, SpriteButtonsDrawShadowsOnImagesAndUnderDraw) {
    const int32_t W = 40, H = 30;
    // Images 0..3 of the button's asset (6 x 5, one transparent corner each),
    // image 0 of the On asset.
    auto image = [](uint32_t colour) {
        // Pixel 0 is the transparent top left corner. It shows that a shadow follows the image's
        // shape: with the On offsets (-1, 4) the shadow's missing corner falls at (9, 12), just
        // left of the button, where the fill must remain.
        std::vector<uint32_t> pixels(30, colour);
        pixels[0] = 0;
        return GfxImage_Argb(6, 5, pixels);
    };
    void* asset = Asset(GfxFile_Build({}, {image(0xFF0000C0), image(0xFF00C000), image(0xFFC00000), image(0xFFC0C000)}));
    void* onAsset = Asset(GfxFile_Build({}, {image(0xFF40E0E0)}));
    struct Case {
        const char* what;
        uint32_t kindFlags, state, frame;
        // The expected draws in order: shadow?, image, asset 0 own / 1 On asset, offset pair index.
        std::vector<std::array<uint32_t, 3>> draws;  // {shadow, image, asset}
    };
    // A plain button uses image 0 and an On button image 2; animation adds the frame, giving 0 + 1
    // = 1 and 2 + 1 = 3. UnderDraw puts the normal image between the shadow and the On image. When
    // animated, the On image comes from the button's own asset even with the On asset flag set.
    const Case cases[] = {
        {"normal", 0, 0, 0, {{1, 0, 0}, {0, 0, 0}}},
        {"On", kUiSpriteOn, 0, 0, {{1, 2, 0}, {0, 2, 0}}},
        {"On with UnderDraw", kUiSpriteOn | kUiSpriteUnderDraw, 0, 0, {{1, 2, 0}, {0, 0, 0}, {0, 2, 0}}},
        {"On from the On asset", kUiSpriteOn | kUiSpriteOnAsset, 0, 0, {{1, 0, 1}, {0, 0, 1}}},
        {"animated frame 1", kUiSpriteAnimated, 0, 1, {{1, 1, 0}, {0, 1, 0}}},
        {"animated On with UnderDraw", kUiSpriteAnimated | kUiSpriteOn | kUiSpriteUnderDraw | kUiSpriteOnAsset, 0, 1,
         {{1, 3, 0}, {0, 1, 0}, {0, 3, 0}}},
        {"HitOnImage shows only while On", kUiSpriteHitOnImage, 0, 0, {}},
        {"disabled", 0, kUiDisabled, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RasterSurface* screen = Screen(W, H, kFill);
        alignas(UiSpriteButton) UiSpriteButton button{};
        button.node = Node(10, 8, 16, 13);
        button.node.kindFlags = c.kindFlags;
        button.node.state = c.state;
        button.asset = Ptr32_FromPointer(asset);
        button.onAsset = (c.kindFlags & kUiSpriteOnAsset) != 0 ? Ptr32_FromPointer(onAsset) : 0;
        button.image = 0;
        // The On asset has a single image, so a still button must point at index 0 there. The
        // animated case keeps 2, because its On image is image 3 of the own asset.
        button.onImage = (c.kindFlags & kUiSpriteOnAsset) != 0 && (c.kindFlags & kUiSpriteAnimated) == 0 ? 0 : 2;
        button.frame = c.frame;
        // The two offset pairs differ in both axes and in sign, so using the wrong pair or
        // swapping x and y moves the shadow visibly.
        button.shadowX = 3;
        button.shadowY = 2;
        button.onShadowX = -1;
        button.onShadowY = 4;
        UiSpriteButton_Draw(H, W, 0, 0, &button.node);

        RasterSurface* expected = Surface(W, H, kFill);
        bool on = (c.kindFlags & kUiSpriteOn) != 0;
        for (const auto& d : c.draws) {
            void* from = d[2] == 1 ? onAsset : asset;
            if (d[0] != 0) {
                // The On state selects the offset pair, whichever asset or frame the image comes
                // from.
                int32_t dx = on ? button.onShadowX : button.shadowX, dy = on ? button.onShadowY : button.shadowY;
                Draw2dSlots.DrawImageModulated(H, W, 0, 0, 8 + dy, 10 + dx, 0x7F000000u, d[1], from, expected);
            } else {
                Draw2dSlots.DrawImage(H, W, 0, 0, 8, 10, d[1], from, expected);
            }
        }
        ExpectImage(screen, Pixels(expected));
    }
}

// Transfer gauge ------------------------------------------------------------------------

struct GaugeState {
    // In the cases below mode 1 is a client, 2 a host and 0 neither. The default of 1 means that a
    // cleared state describes a client.
    uint32_t mode = 1, players = 0, total = 0, remaining = 0, outgoing = 0;
    uint32_t received[8] = {};
};
// The installed callbacks capture nothing and read this object at each call, so a test changes the
// gauge's input by assigning to it, without installing again.
GaugeState gaugeState;

// Writes into the global neighbour table; the fixture's TearDown takes the callbacks out again.
void InstallGaugeSource() {
    UiTransferGaugeSource& s = UiNeighbourSlots.TransferGauge;
    s.NetModeFlags = [] { return gaugeState.mode; };
    s.SessionPlayerCount = [] { return gaugeState.players; };
    s.IncomingTotal = [] { return gaugeState.total; };
    s.IncomingRemaining = [] { return gaugeState.remaining; };
    s.OutgoingSize = [] { return gaugeState.outgoing; };
    // A player index past the array yields 0 instead of reading beyond it. In the nine player
    // check that 0 would become the lowest count, so scanning too far would show in the gauge's
    // value.
    s.PlayerReceivedBytes = [](uint32_t player) { return player < 8 ? gaugeState.received[player] : 0u; };
}

TEST_F(KindDrawTest, AHalfGaugeShowsItsBarEndAndFiftyPercent) {
    // A window set whose gauge images 124..129 are 16 pixels wide.
    std::vector<GfxImageSpec> images;
    // The loop makes images 0 to 200; outside the gauge range they keep the widths of the usual
    // set. Each is one solid colour, so the colour tells which image was drawn.
    for (uint32_t i = 0; i < 201; ++i) {
        int32_t w = i >= 124 && i <= 129 ? 16 : WindowTile_Width(i), h = 10;
        images.push_back(GfxImage_Argb(w, h, std::vector<uint32_t>(size_t(w) * h, WindowTile_Colour(i))));
    }
    UiWindowGraphics = Asset(GfxFile_Build({}, images));
    InstallGaugeSource();
    // Clearing leaves mode at 1, so this is a client: its value is total minus remaining, 1000 -
    // 500 = 500.
    gaugeState = {};
    gaugeState.total = 1000;
    gaugeState.remaining = 500;
    const int32_t W = 210, H = 20;
    RasterSurface* screen = Screen(W, H, kFill);
    alignas(UiTransferGauge) UiTransferGauge gauge{};
    gauge.node = Node(4, 5, 204, 15);
    UiTransferGauge_Draw(H, W, 0, 0, &gauge.node);
    EXPECT_EQ(gauge.maximum, 1000u);
    EXPECT_EQ(gauge.value, 500u);
    // g = c = 16: the bar ends at g + 84 - c = 84.
    const int32_t l = 4, t = 5, g = 16, end = 16 + 84 - 16;
    // Between the two 16 pixel ends lie 200 - 32 = 168 pixels, and 500 of 1000 fills 84 of them.
    // The filled part runs from 16 to 100, with its last 16 pixels, from 84 on, taken by end image
    // 129.
    Expected e(W, H);
    // The empty gauge, images 124 to 126, is painted first over the full width; the bar's pieces
    // then cover part of the middle, so this order matters.
    e.Fill(WindowTile_Colour(124), l, t, l + g, t + 10);
    e.Fill(WindowTile_Colour(125), l + g, t, l + 200 - g, t + 10);
    e.Fill(WindowTile_Colour(126), l + 200 - g, t, l + 200, t + 10);
    e.Fill(WindowTile_Colour(128), l + g + 16, t, l + end, t + 10);
    e.Fill(WindowTile_Colour(127), l + g, t, l + g + 16, t + 10);
    e.Fill(WindowTile_Colour(129), l + end, t, l + end + 16, t + 10);
    ExpectImage(screen, e.pixels);

    // The percentage: 5, 0 and the sign from the middle, 4 below the top.
    gauge.node.kindFlags = kUiGaugeShowPercent;
    Record();
    UiTransferGauge_Draw(H, W, 0, 0, &gauge.node);
    std::vector<RecordedDraw> glyphs = Glyphs();
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0].image, uint32_t{u'5'});
    EXPECT_EQ(glyphs[1].image, uint32_t{u'0'});
    EXPECT_EQ(glyphs[2].image, uint32_t{u'%'});
    // The first digit starts at the node's middle, 4 + 100 = 104; the text is not centred around
    // that point.
    EXPECT_EQ(glyphs[0].x, l + 100);
}

TEST_F(KindDrawTest, GaugeValuesByModeAndNothingAtCompletion) {
    InstallGaugeSource();
    struct Case {
        const char* what;
        GaugeState state;
        bool drawn;
        uint32_t maximum, value;
    };
    // States list mode, players, total, remaining, outgoing, received. A host's value is the
    // lowest count among players 1 to players - 1: with three players, 800 and 300 give 300, while
    // entry 0 and the 50 of entry 3 are ignored. A value equal to the maximum draws nothing. For
    // the large client, 0x800000 x 100 = 838860800 still fits 32 bits.
    const Case cases[] = {
        {"client, nothing awaited", {1, 0, 0, 0, 0, {}}, false, 0, 0},
        {"client, complete", {1, 0, 900, 0, 0, {}}, false, 0, 0},
        {"client, 0x800000 x width fits", {1, 0, 0x800000, 1, 0, {}}, true, 0x800000, 0x7FFFFF},
        {"neither client nor host", {0, 0, 900, 100, 900, {}}, false, 0, 0},
        {"host alone", {2, 1, 0, 0, 900, {}}, false, 0, 0},
        {"host, the slowest of three", {2, 3, 0, 0, 900, {0, 800, 300, 50}}, true, 900, 300},
        {"host, all through", {2, 2, 0, 0, 900, {0, 900}}, false, 0, 0},
        {"host, nothing offered", {2, 3, 0, 0, 0, {0, 1, 1}}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gaugeState = c.state;
        RasterSurface* screen = Screen(120, 20, kFill);
        alignas(UiTransferGauge) UiTransferGauge gauge{};
        gauge.node = Node(0, 0, 100, 10);
        // Starts at a value other than 0 so that the draw can be seen to reset it.
        gauge.minimum = 7;
        UiTransferGauge_Draw(20, 120, 0, 0, &gauge.node);
        bool drawn = Pixels(screen) != std::vector<uint32_t>(120 * 20, kFill);
        EXPECT_EQ(drawn, c.drawn);
        // Range and value are checked only for a gauge that appears; the table's zeros in the
        // other rows are placeholders, not expected results.
        if (c.drawn) {
            EXPECT_EQ(gauge.minimum, 0u);
            EXPECT_EQ(gauge.maximum, c.maximum);
            EXPECT_EQ(gauge.value, c.value);
        }
    }
    // Nine players: seven peers are scanned and the line is written once.
    LogCapture log;
    // Players 1 to 7 all have 800, so that is the lowest count as long as neither entry 0 nor a
    // ninth player is included.
    gaugeState = {2, 9, 0, 0, 900, {0, 800, 800, 800, 800, 800, 800, 800}};
    Screen(120, 20, kFill);
    alignas(UiTransferGauge) UiTransferGauge gauge{};
    gauge.node = Node(0, 0, 100, 10);
    UiTransferGauge_Draw(20, 120, 0, 0, &gauge.node);
    // The second draw meets the same excessive count and must not add a second log line.
    UiTransferGauge_Draw(20, 120, 0, 0, &gauge.node);
    EXPECT_EQ(gauge.value, 800u);
    EXPECT_EQ(log.CountStartingWith("transfer gauge: block count 9 out of range, scan bounded"), 1u);
}

// A box of eight window images around a rectangle, which becomes the inside.
TEST_F(KindDrawTest, DrawBoxFramesTheRectangleAndShrinksIt) {
    const int32_t W = 80, H = 60;
    RasterSurface* screen = Screen(W, H, kFill);
    UiNode node = Node(10, 8, 70, 52);
    // Left, top, right, bottom relative to the node. With the node at (10, 8) the box on the
    // surface is 10 + 2 = 12, 8 + 3 = 11, 10 + 50 = 60, 8 + 40 = 48.
    int32_t rect[4] = {2, 3, 50, 40};
    // 140 is the first of eight consecutive images. The rectangle is both input and output, so a
    // caller that still needs the outer box must keep a copy.
    UiWindowGraphics_DrawBox(H, W, 0, 0, &node, 140, rect);
    int32_t w = WindowTile_Width(140), h = WindowTile_Height(140);
    int32_t l = 12, t = 11, r = 60, b = 48;
    Expected e(W, H);
    e.Tile(140, l, t, l + w, t + h);
    e.Tile(141, r - w, t, r, t + h);
    e.Tile(142, l, b - h, l + w, b);
    e.Tile(143, r - w, b - h, r, b);
    // Edges keep their own thickness but start where the corners do: the bottom one at b - h and
    // the right one at r - w. Nothing is painted inside the box.
    e.Tile(144, l + w, t, r - w, t + WindowTile_Height(144));
    e.Tile(147, l + w, b - h, r - w, b - h + WindowTile_Height(147));
    e.Tile(145, l, t + h, l + WindowTile_Width(145), b - h);
    e.Tile(146, r - w, t + h, r - w + WindowTile_Width(146), b - h);
    ExpectImage(screen, e.pixels);
    // The result stays relative to the node, and each side moves inward by the size of corner 140,
    // whatever the thickness of the edge images.
    EXPECT_EQ(rect[0], 2 + w);
    EXPECT_EQ(rect[1], 3 + h);
    EXPECT_EQ(rect[2], 50 - w);
    EXPECT_EQ(rect[3], 40 - h);
}

}  // namespace
