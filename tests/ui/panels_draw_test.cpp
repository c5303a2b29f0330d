// Panels, images, tiles, image boxes, portraits, gauges, the map view and the
// edit field drawn in software into small frames, compared pixel by pixel
// with images that the tests paint from the fixtures' solid tiles at the
// places the kinds must use (or draw with the same primitives there, for
// shadows, scaling and text); the map view against a reference that samples
// the map image per pixel.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/fixedmath.h"
#include "core/standin_calls.h"
#include "data/asset_common.h"
#include "data/image_assets.h"
#include "render/game_view_overlay.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/overlay_files.h"
#include "tests/fixtures/ui_panel_nodes.h"
#include "tests/fixtures/window_files.h"
#include "tests/ui/draw_support.h"
#include "tests/ui/text_support.h"
#include "ui/edit_field.h"
#include "ui/neighbours.h"
#include "ui/panels.h"
#include "ui/window_graphics.h"
#include "world/army.h"
#include "world/model_runtime.h"

namespace {

// The screens and the painted references start from this same colour, so a pixel that neither side
// touches compares equal and a stray draw outside the expected area shows up as a difference.
constexpr uint32_t kFill = kPaintedFill;
using Expected = PaintedImage;

// A solid image asset: image i of w[i] x h[i] in colour c[i]; optionally a
// transparent top-left pixel.
struct SolidImage {
    int32_t w, h;
    uint32_t colour;
    bool hole = false;
};
// Builds the file bytes for a list of one-coloured images, keeping their order, so the index in
// the list is the image number a node refers to. No palette banks are passed; the pixels are
// stored directly as colours.
Bytes SolidFile(const std::vector<SolidImage>& images) {
    std::vector<GfxImageSpec> specs;
    for (const SolidImage& s : images) {
        std::vector<uint32_t> pixels(size_t(s.w) * s.h, s.colour);
        // An image of size 0 x 0 has an empty pixel vector, so the first pixel may be cleared only
        // after this check.
        if (s.hole && !pixels.empty()) pixels[0] = 0;
        specs.push_back(GfxImage_Argb(s.w, s.h, pixels));
    }
    return GfxFile_Build({}, specs);
}

// Puts a freshly built window graphics file behind the global UiWindowGraphics for the length of
// one test. The draw code reads that global, and the expected images are painted with the colours
// and sizes of the same fixture tiles.
class PanelsDrawTest : public TextTest {
protected:
    // The base set-up runs first, and the old pointer is saved before the global is overwritten.
    // The gauge messages are reset because a gauge writes its line once; without the reset, an
    // earlier test could use up a line that a later one waits for.
    void SetUp() override {
        TextTest::SetUp();
        savedGraphics_ = UiWindowGraphics;
        UiWindowGraphics = Asset(WindowSetFile_Build());
        UiGauge_ResetMessages();
        StandInServiceCalls_Take();
    }
    // Undoes SetUp in reverse order: the global gets its old pointer back before the base class
    // tears down.
    void TearDown() override {
        UiWindowGraphics = savedGraphics_;
        TextTest::TearDown();
    }
    void* savedGraphics_ = nullptr;
};

// Panels -------------------------------------------------------------------------------

TEST_F(PanelsDrawTest, PanelsDrawTheirBackgroundAndFrames) {
    // The node is 60 x 44 and leaves a margin of 10 pixels at the sides and 8 above and below, so
    // a background or frame that spills over the node would be seen.
    const int32_t W = 80, H = 60, l = 10, t = 8, r = 70, b = 52;
    struct Case {
        uint32_t flags;
        int background;  // -1 none, else the image
        std::vector<uint32_t> frames;
    };
    // Bit 0x01 asks for the background and 0x02 for the first frame. Bit 0x200 draws nothing
    // alone; beside either of the others it adds frame 36, and it turns background 0 into 44 where
    // 0x01 is set.
    const Case cases[] = {
        {0x00, -1, {}},
        {0x01, 0, {}},
        {0x02, -1, {16}},
        {0x03, 0, {16}},
        {0x200, -1, {}},  // the second frame only with one of the others
        {0x201, 44, {36}},
        {0x202, -1, {16, 36}},
        {0x203, 44, {16, 36}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        RasterSurface* screen = Screen(W, H, kFill);
        UiNode panel = PlacedNode(l, t, r, b, c.flags);
        // The draw below goes through UiNode_CallDraw, which needs the class table to find the
        // panel's own draw method. The check by hand further down calls UiPanel_Draw directly and
        // sets no table.
        panel.classTable = Ptr32_FromPointer(&UiPanelClass);
        // The clip rectangle is passed as bottom, right, top, left, which is why the height comes
        // before the width in the draw calls of these tests.
        UiNode_CallDraw(H, W, 0, 0, &panel);
        Expected e(W, H);
        if (c.background >= 0) e.Tile(static_cast<uint32_t>(c.background), l, t, r, b);
        // The order in the list matters where both frames are present: 36 is painted after 16 and
        // covers it where they meet.
        for (uint32_t first : c.frames) e.Frame(first, l, t, r, b);
        ExpectImage(screen, e.pixels);
    }
    // By hand: the top-left corner and the middle of the top edge of 0x03.
    RasterSurface* screen = Screen(W, H, kFill);
    UiNode panel = PlacedNode(l, t, r, b, 0x03);
    UiPanel_Draw(H, W, 0, 0, &panel);
    const uint32_t* pixels = Ptr32_ToPointer<uint32_t>(screen->pixels);
    // These three checks do not depend on the reference painter, so a mistake shared by painter
    // and panel would still be caught. With W = 80 the corner is pixel 8 * 80 + 10 = 650, and x =
    // 40 is the middle of the node's 10..70.
    EXPECT_EQ(pixels[t * W + l], WindowTile_Colour(16));
    EXPECT_EQ(pixels[t * W + 40], WindowTile_Colour(20));
    EXPECT_EQ(pixels[30 * W + 40], WindowTile_Colour(0));
}

// Images ------------------------------------------------------------------------------

TEST_F(PanelsDrawTest, ImagesAlignShadowAndScale) {
    const int32_t W = 60, H = 40;
    void* asset = Asset(SolidFile({{10, 6, 0xFF3366CC}}));
    const int32_t l = 10, t = 8, r = 50, b = 32;  // 40 x 24; spare 30 x 18
    struct Case {
        uint32_t flags;
        int32_t x, y;  // where the image goes
    };
    // The spare space is 40 - 10 = 30 across and 24 - 6 = 18 down. Bit 0x01 adds half the spare
    // width and 0x02 the whole, 0x04 and 0x08 do the same for the height. Both width bits give x =
    // 10 + 45 = 55, beyond the node's right edge at 50, so that case expects an untouched frame.
    // Bit 0x10 adds the shadow and 0x80 scales.
    const Case cases[] = {
        {0x00, l, t},
        {0x01, l + 15, t},
        {0x02, l + 30, t},
        {0x03, l + 45, t},  // both: right plus half
        {0x04, l, t + 9},
        {0x08, l, t + 18},
        {0x05, l + 15, t + 9},
        {0x0A, l + 30, t + 18},
        {0x10, l, t},
        {0x12 | 0x08, l + 30, t + 18},
        {0x80, l, t},
        {0x90 | 0x05, l + 15, t + 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        RasterSurface* screen = Screen(W, H, kFill);
        alignas(UiImage) UiImage image{};
        image.node = PlacedNode(l, t, r, b, c.flags);
        // The two offsets differ in size and sign, so swapping them or dropping the minus would
        // move the shadow to a visibly wrong place.
        image.shadowX = 3;
        image.shadowY = -2;
        image.asset = Ptr32_FromPointer(asset);
        UiImage_Draw(H, W, 0, 0, &image.node);
        RasterSurface* expected = Surface(W, H, kFill);
        if ((c.flags & 0x10) != 0) {
            // The shadow comes before the image and is clipped to the node, not to the screen. For
            // 0x12 | 0x08 the image is at (40, 26), so its shadow starts at (43, 24) and loses the
            // columns from 50 on.
            Draw2dSlots.DrawImageModulated(b, r, t, l, c.y - 2, c.x + 3, 0x7F000000u, 0, asset, expected);
        }
        if ((c.flags & 0x80) != 0) {
            // Scaling stretches the image to the node's full 24 x 40 (height first), so alignment
            // no longer moves the image itself. The shadow still uses the aligned place: for 0x90
            // | 0x05 it is drawn at (25 + 3, 17 - 2) = (28, 15).
            Draw2dSlots.DrawImageScaled(24, 40, t, l, 0, asset, expected);
        } else {
            auto* p = Ptr32_ToPointer<uint32_t>(expected->pixels);
            for (int32_t y = c.y; y < c.y + 6; ++y) {
                for (int32_t x = c.x; x < c.x + 10; ++x) {
                    if (x < r && y < b) p[y * W + x] = 0xFF3366CC;  // cut to the node
                }
            }
        }
        ExpectImage(screen, Pixels(expected));
    }
    // Disabled or without an asset: nothing, children included.
    RasterSurface* screen = Screen(W, H, kFill);
    alignas(UiImage) UiImage image{};
    image.node = PlacedNode(l, t, r, b, 0, kUiDisabled);
    image.asset = Ptr32_FromPointer(asset);
    UiImage_Draw(H, W, 0, 0, &image.node);
    // Clearing the state leaves the missing asset as the sole reason to draw nothing. Both draws
    // go to the same frame, so the one comparison below covers both.
    image.node.state = 0;
    image.asset = 0;
    UiImage_Draw(H, W, 0, 0, &image.node);
    ExpectImage(screen, std::vector<uint32_t>(size_t(W) * H, kFill));
}

TEST_F(PanelsDrawTest, ImageHitTestsFollowTheOpaquePixelsAtTheAlignedPlace) {
    void* asset = Asset(SolidFile({{10, 6, 0xFF3366CC, true}}));
    struct Case {
        const char* what;
        uint32_t flags, state;
        bool withAsset;
        int32_t y, x;
        const char* answer;  // "node", "none"
    };
    // The right-aligned 10 x 6 image covers x 40..49 and y 8..13 of a node that starts at x 10. So
    // (45, 9) meets an opaque pixel, (40, 8) the transparent corner, and (20, 9) lies in the node
    // but beside the image. Bit 0x20 turns hits off, and bit 0x40 accepts the transparent corner
    // too.
    const Case cases[] = {
        {"on the image at the right", 0x02, 0, true, 9, 45, "node"},
        {"its transparent corner", 0x02, 0, true, 8, 40, "none"},
        {"left of the right-aligned image", 0x02, 0, true, 9, 20, "none"},
        {"never hit", 0x22, 0, true, 9, 45, "none"},
        {"hit without the pixel test", 0x42, 0, true, 8, 40, "node"},
        {"no asset", 0, 0, false, 9, 12, "none"},
        {"no asset with HitAll", 0, kUiHitAll, false, 9, 12, "node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alignas(UiImage) UiImage image{};
        image.node = PlacedNode(10, 8, 50, 32, c.flags, c.state);
        image.asset = c.withAsset ? Ptr32_FromPointer(asset) : 0;
        // The hit test takes y before x, like the order of the clip arguments.
        UiNode* hit = UiImage_HitTest(c.y, c.x, &image.node);
        // Wrapping the answer in a std::string makes this a comparison of text; two plain
        // character pointers would be compared by address.
        EXPECT_EQ(hit == nullptr ? "none" : "node", std::string(c.answer));
    }
}

// Tiles --------------------------------------------------------------------------------

TEST_F(PanelsDrawTest, TilesRepeatEitherWayOrFillAColour) {
    const int32_t W = 48, H = 36, l = 5, t = 4, r = 40, b = 30;  // 35 x 26
    // Image 1 has size 0 x 0. A repeat that steps by the image size would never move forward with
    // it, and the last case of the table checks that the draw ends.
    void* asset = Asset(SolidFile({{8, 7, 0xFFC08040}, {0, 0, 0}}));
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t image;
        int32_t clipRight;
        std::vector<std::array<int32_t, 2>> copies;  // top-left corners (x, y)
    };
    // Copies step by the image size, 8 across and 7 down, as long as their start lies before the
    // node's edge and the clip. Across, 37 is the last start below 40; down, 25 is the last below
    // 30. The last copy is not cut at the node: it reaches x = 45 and y = 32. With the clip at 20
    // the next start, 21, is already outside.
    const Case cases[] = {
        {"one copy", 0, 0, W, {{l, t}}},
        {"to the right", 0x01, 0, W, {{5, 4}, {13, 4}, {21, 4}, {29, 4}, {37, 4}}},
        {"downward", 0x02, 0, W, {{5, 4}, {5, 11}, {5, 18}, {5, 25}}},
        {"both", 0x03, 0, W, {{5, 4}, {13, 4}, {21, 4}, {29, 4}, {37, 4}, {5, 11}, {13, 11}, {21, 11}, {29, 11},
                              {37, 11}, {5, 18}, {13, 18}, {21, 18}, {29, 18}, {37, 18}, {5, 25}, {13, 25}, {21, 25},
                              {29, 25}, {37, 25}}},
        {"to the right, the clip ends earlier", 0x01, 0, 20, {{5, 4}, {13, 4}}},
        {"an image of size 0 ends the repeat", 0x03, 1, W, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RasterSurface* screen = Screen(W, H, kFill);
        alignas(UiImage) UiImage tile{};
        tile.node = PlacedNode(l, t, r, b, c.flags);
        tile.asset = Ptr32_FromPointer(asset);
        tile.image = c.image;
        // The clip's right edge varies by case, since it both ends the repeat and cuts the last
        // copy.
        UiImageTile_Draw(H, c.clipRight, 0, 0, &tile.node);
        Expected e(W, H);
        // The cut is at the clip and not at the node's right edge: with the clip at 20 the copy at
        // 13 keeps 7 of its 8 columns.
        for (const auto& copy : c.copies) e.Fill(0xFFC08040, copy[0], copy[1], std::min(copy[0] + 8, c.clipRight), copy[1] + 7);
        ExpectImage(screen, e.pixels);
    }
    // A shadowed row: each copy gets its shadow first.
    RasterSurface* screen = Screen(W, H, kFill);
    alignas(UiImage) UiImage tile{};
    // Flags 0x11 join the repeat to the right with the shadow. The right edge 21 allows exactly
    // the starts 5 and 13, as the next would be 21 itself.
    tile.node = PlacedNode(l, t, 21, b, 0x11);
    tile.asset = Ptr32_FromPointer(asset);
    tile.shadowX = 2;
    tile.shadowY = 3;
    UiImageTile_Draw(H, W, 0, 0, &tile.node);
    RasterSurface* expected = Surface(W, H, kFill);
    for (int32_t x : {5, 13}) {
        // The order shows in the pixels: the first copy's shadow covers x 7..14 and y 7..13, and
        // the second copy, drawn later at x = 13, hides the shadow's columns 13 and 14 down to y =
        // 10.
        Draw2dSlots.DrawImageModulated(H, W, 0, 0, t + 3, x + 2, 0x7F000000u, 0, asset, expected);
        Draw2dSlots.DrawImage(H, W, 0, 0, t, x, 0, asset, expected);
    }
    ExpectImage(screen, Pixels(expected));
    // Without an asset: the colour fills the node; black by hand.
    screen = Screen(W, H, kFill);
    tile.asset = 0;
    // Without an asset the image field is no longer an image number but the fill colour. The flags
    // are still 0x11, so neither repeat nor shadow may affect the fill.
    tile.image = 0xFF000000u;
    UiImageTile_Draw(H, W, 0, 0, &tile.node);
    Expected fill(W, H);
    fill.Fill(0xFF000000u, l, t, 21, b);
    ExpectImage(screen, fill.pixels);
    EXPECT_EQ(Ptr32_ToPointer<uint32_t>(screen->pixels)[t * W + l], 0xFF000000u);
}

// Image box ------------------------------------------------------------------------------

TEST_F(PanelsDrawTest, AnImageBoxFramesItsCentreWithEightPieces) {
    const int32_t W = 64, H = 48, l = 6, t = 5, r = 58, b = 43;
    // Pieces 2..9 (base 2) of their own sizes and colours, centre image 10.
    std::vector<SolidImage> images = {{1, 1, 0xFF000001}, {1, 1, 0xFF000002}};
    // Width and height per piece, chosen so that no two pieces share the same pair; a swapped
    // piece or a border measured from the wrong one moves an edge.
    const int32_t sizes[8][2] = {{6, 5}, {7, 4}, {3, 2}, {2, 3}, {4, 3}, {5, 6}, {8, 7}, {3, 4}};
    // The product may overflow 32 bits and spoil the top byte, so the OR sets it again: i = 1
    // gives 0xFE202020 and then 0xFF202020. The pieces keep different greys up to 0xFF808080 for i
    // = 7.
    for (int i = 0; i < 8; ++i) images.push_back({sizes[i][0], sizes[i][1], 0xFF101010u * uint32_t(i + 1) | 0xFF000000u});
    images.push_back({5, 5, 0xFF33AA55});
    void* asset = Asset(SolidFile(images));
    RasterSurface* screen = Screen(W, H, kFill);
    alignas(UiImageBox) UiImageBox box{};
    box.node = PlacedNode(l, t, r, b);
    box.asset = Ptr32_FromPointer(asset);
    // The pieces are counted from the base image, so piece i is image 2 + i, while the centre is
    // given as an image number of its own. Images 0 and 1 are fillers that would show if the base
    // were ignored.
    box.baseImage = 2;
    box.centreImage = 10;
    UiImageBox_Draw(H, W, 0, 0, &box.node);
    auto colour = [&](int piece) { return images[2 + piece].colour; };
    auto pw = [&](int piece) { return sizes[piece][0]; };
    auto ph = [&](int piece) { return sizes[piece][1]; };
    Expected e(W, H);
    // The corners keep their own size and sit in the node's corners: piece 0 top left, 1 top
    // right, 5 bottom left, 6 bottom right.
    e.Fill(colour(0), l, t, l + pw(0), t + ph(0));
    e.Fill(colour(1), r - pw(1), t, r, t + ph(1));
    e.Fill(colour(5), l, b - ph(5), l + pw(5), b);
    e.Fill(colour(6), r - pw(6), b - ph(6), r, b);
    // The edges fill the gap between their two corners and keep their own thickness. The top edge
    // runs from 6 + 6 = 12 to 58 - 7 = 51 and is 2 high; the left edge runs from y = 5 + 5 = 10 to
    // 43 - 6 = 37.
    e.Fill(colour(2), l + pw(0), t, r - pw(1), t + ph(2));
    e.Fill(colour(3), l, t + ph(0), l + pw(3), b - ph(5));
    e.Fill(colour(4), r - pw(4), t + ph(1), r, b - ph(6));
    e.Fill(colour(7), l + pw(5), b - ph(7), r - pw(6), b);
    // The centre is bounded by the thickness of the edges, not by the corners: x 6 + 2 = 8 to 58 -
    // 4 = 54, y 5 + 2 = 7 to 43 - 4 = 39. It is painted last and covers the inner part of the
    // corners, for example x 8..11, y 7..9 of the top-left one.
    e.Fill(0xFF33AA55, l + pw(3), t + ph(2), r - pw(4), b - ph(7));
    ExpectImage(screen, e.pixels);
    EXPECT_EQ(Ptr32_ToPointer<uint32_t>(screen->pixels)[20 * W + 30], 0xFF33AA55u);
}

// Portrait ----------------------------------------------------------------------------------

// The portrait's frame is the army's object frame in the node, drawn with the
// info sprites and layout (fixture sprites: solid, each image in a colour of
// its own). This layout puts the frame inside the node; the top-right corner
// pokes out and is cut at the node's right edge. The army is another
// faction's (no world is open), so the frame is the plain one with the
// health bar: 2048 of 4096 fills half the middle with level 3.
TEST_F(PanelsDrawTest, APortraitDrawsItsImageAndTheArmysFrameInTheNode) {
    const int32_t W = 50, H = 40, l = 10, t = 6, r = 40, b = 36;
    // Copies the four overlay globals when it is created and writes them back when it goes out of
    // scope, however the test is left. It must therefore be declared before the globals are
    // changed below.
    struct Restore {
        void* info = InfoOverlaySprites;
        OverlayLayoutFile infoLayout = InfoOverlayLayout;
        void* current = OverlayCurrentSprites;
        OverlayLayoutFile currentLayout = OverlayCurrentLayout;
        ~Restore() {
            InfoOverlaySprites = info;
            InfoOverlayLayout = infoLayout;
            OverlayCurrentSprites = current;
            OverlayCurrentLayout = currentLayout;
        }
    } restore;
    InfoOverlaySprites = Asset(OverlaySprites_Build(1, OverlaySprites_SampleSizes()));
    // The list needs 26 entries because element 25, the health bar, is the highest one used here;
    // those between 6 and 25 stay at their defaults.
    std::vector<OverlayLayoutElement> elements(26);
    elements[0] = {0, 0, 0, 0};
    // An element holds anchor bits, its first image and an x and y offset. Bit 0x4 measures from
    // the node's right edge and 0x8 from the bottom, so this one puts image 1 at x = 40 - 3 = 37,
    // and the next puts image 2 at y = 36 - 4 = 32.
    elements[1] = {0x4, 1, -3, 0};
    elements[2] = {0x8, 2, 0, -4};
    elements[3] = {0xC, 3, -5, -4};
    elements[4] = {0, 10, 0, 0};
    elements[5] = {0, 20, 0, 0};
    elements[6] = {0, 30, -3, 0};
    elements[25] = {0, 100, 0, -2};
    Bytes layoutFile = OverlayLayoutFile_Build(elements);
    InfoOverlayLayout = {static_cast<const uint8_t*>(Asset(layoutFile)), uint32_t(layoutFile.size())};
    // Its address serves merely as a recognisable pointer; what it points to is not a sprite file.
    // The check after the draw can then tell that exactly this pointer came back.
    int select = 0;
    OverlayCurrentSprites = &select;  // the pair current before: put back after
    OverlayCurrentLayout = {};

    void* asset = Asset(SolidFile({{12, 10, 0xFF8040C0}}));
    auto* army = static_cast<Army*>(Block(sizeof(Army)));
    auto* runtime = static_cast<ModelRuntime*>(Block(sizeof(ModelRuntime)));
    // The definition is handled as raw bytes, since the test needs one field of it: the full
    // health at byte 96, written below.
    auto* definition = static_cast<uint8_t*>(Block(640));
    memset(army, 0, sizeof *army);
    memset(runtime, 0, sizeof *runtime);
    memset(definition, 0, 640);
    army->faction = 5;
    army->runtime = Ptr32_FromPointer(runtime);
    runtime->definition = Ptr32_FromPointer(definition);
    runtime->health = 2048;
    // The runtime's health of 2048 is measured against this value, which gives the half-filled
    // bar.
    AssetBytes_Put32(definition, 96, 4096);
    RasterSurface* screen = Screen(W, H, kFill);
    alignas(UiObjectPortrait) UiObjectPortrait portrait{};
    portrait.node = PlacedNode(l, t, r, b, 0x05 | 0x10 | 0x80);  // centred; shadow and scaling are not the portrait's
    portrait.asset = Ptr32_FromPointer(asset);
    portrait.army = Ptr32_FromPointer(army);
    // The clip ends at x = 45 and y = 38, both beyond the node. The top-right corner would reach x
    // = 42, inside the clip, so its cut at 40 can only come from the node.
    UiObjectPortrait_Draw(H - 2, W - 5, 0, 0, &portrait.node);

    Expected e(W, H);
    // Centred by hand: (30 - 12) / 2 = 9 gives x = 10 + 9 = 19, and (30 - 10) / 2 = 10 gives y = 6
    // + 10 = 16.
    e.Fill(0xFF8040C0, 19, 16, 31, 26);
    // Paints one frame sprite over the image in that sprite's own colour and cuts it at the node's
    // right edge, which matters for the top-right corner alone.
    auto sprite = [&](uint32_t image, int64_t left, int64_t top, int64_t right, int64_t bottom) {
        e.Fill(OverlaySprite_Colour(1, image), left, top, std::min<int64_t>(right, r), bottom);
    };
    sprite(0, l, t, l + 5, t + 4);          // corners: P0 (15, 10), P1 (37, 10), P2 (15, 32), P3 (35, 32)
    sprite(1, r - 3, t, r + 2, t + 4);      // cut at the node's right edge
    sprite(2, l, b - 4, l + 5, b);
    sprite(3, r - 5, b - 4, r, b);
    sprite(10, 15, t, 17, t + 3);           // top bar from P0 to P1
    sprite(11, 17, t, 35, t + 3);
    sprite(12, 35, t, 37, t + 3);
    sprite(100, 15, b - 2, 17, b);          // health bar from P2 to P3: middle 17..33, half filled
    // The middle of the bar is 33 - 17 = 16 pixels wide, so half health fills 8 of them, x 17 to
    // 25; the empty picture 101 takes the rest.
    sprite(106, 17, b - 2, 25, b);
    sprite(101, 25, b - 2, 33, b);
    sprite(102, 33, b - 2, 35, b);
    sprite(20, l, 10, l + 3, 12);           // sides from P0/P1 down to P2/P3
    sprite(21, l, 12, l + 3, 30);
    sprite(22, l, 30, l + 3, 32);
    sprite(30, 37, 10, 40, 12);
    sprite(31, 37, 12, 40, 30);
    sprite(32, 37, 30, 40, 32);
    ExpectImage(screen, e.pixels);
    EXPECT_EQ(Ptr32_ToPointer<uint32_t>(screen->pixels)[(b - 1) * W + 20], OverlaySprite_Colour(1, 106));
    EXPECT_EQ(OverlayCurrentSprites, &select) << "the pair current before is put back";
    EXPECT_EQ(OverlayCurrentLayout.bytes, nullptr);

    // Without an army the image alone; disabled nothing at all.
    portrait.army = 0;
    screen = Screen(W, H, kFill);
    UiObjectPortrait_Draw(H, W, 0, 0, &portrait.node);
    Expected imageOnly(W, H);
    imageOnly.Fill(0xFF8040C0, 19, 16, 31, 26);
    ExpectImage(screen, imageOnly.pixels);
    portrait.army = Ptr32_FromPointer(army);
    // The army is set again first, so the empty frame is due to the disabled state and not to a
    // missing army.
    portrait.node.state = kUiDisabled;
    screen = Screen(W, H, kFill);
    UiObjectPortrait_Draw(H, W, 0, 0, &portrait.node);
    ExpectImage(screen, std::vector<uint32_t>(size_t(W) * H, kFill));
}

// Gauges ------------------------------------------------------------------------------------

TEST_F(PanelsDrawTest, GaugesFillByColourStepAgainstAGrowingScale) {
    const int32_t W = 120, H = 10, l = 4, t = 2, r = 112;
    // Images 0..21 of the gauge asset: widths 2 + i % 3, height 5, colour by i.
    std::vector<SolidImage> images;
    auto gaugeColour = [](uint32_t i) { return 0xFF000000u | (i * 11 + 30) << 16 | (200 - i * 7) << 8 | (i * 5); };
    for (uint32_t i = 0; i < 22; ++i) images.push_back({int32_t(2 + i % 3), 5, gaugeColour(i)});
    void* asset = Asset(SolidFile(images));
    // Must give the same widths as the images built above, since the caps and ticks below are
    // placed with it.
    auto width = [](uint32_t i) { return int64_t(2 + i % 3); };
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t value, maximum, initialScale, marker;
        uint32_t step;  // expected colour step (0: no fill)
        int64_t scale;  // expected scale
        const char* log;
        const char* valueText;
    };
    // The scales fit a start value multiplied by 4 until it covers the maximum, and the marker
    // where there is one: 4, 16, 64, 256 for 100, and on to 1024 for 300. A start of 128 already
    // covers 100 and stays. The colour step follows the fill percentage: a marker of 60 makes 30
    // count as 50 percent, and a marker of 0 is replaced by 1, so 10 lands in the top step.
    const Case cases[] = {
        {"value 0: track and tick, no fill", 0, 0, 100, 1, 0, 0, 256, nullptr, "0"},
        {"two-sided at 50 percent", 0x01, 50, 100, 4, 0, 3, 256, nullptr, "50"},
        {"two-sided at 88 percent", 0x01, 88, 100, 4, 0, 9, 256, nullptr, "88"},
        {"two-sided at 95 percent", 0x01, 95, 100, 4, 0, 18, 256, nullptr, "95"},
        {"two-sided at 5 percent", 0x01, 5, 100, 4, 0, 18, 256, nullptr, "5"},
        {"one-sided at the maximum", 0, 100, 100, 4, 0, 18, 256, nullptr, "100"},
        {"one-sided at 80 percent", 0, 80, 100, 128, 0, 6, 128, nullptr, "80"},
        {"a marker below the maximum is the reference", 0x02, 30, 100, 4, 60, 3, 256, nullptr, "30"},
        {"a marker beyond the maximum grows the scale", 0x02, 30, 100, 4, 300, 3, 1024, nullptr, "30"},
        {"scale range 0: 100 of 100 gives scale 256", 0, 100, 100, 0, 0, 18, 256,
         ": initial scale range 0, started at 1", "100"},
        {"marker 0", 0x02, 10, 100, 4, 0, 18, 256, ": marker value 0, fill percentage taken against 1", "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases may share a message or a gauge address, so what has been reported is forgotten
        // before each case.
        UiGauge_ResetMessages();
        RasterSurface* screen = Screen(W, H, kFill);
        alignas(UiGauge) UiGauge gauge{};
        gauge.node = PlacedNode(l, t, r, t + 5, c.flags);
        gauge.value = c.value;
        gauge.maximum = c.maximum;
        gauge.asset = Ptr32_FromPointer(asset);
        gauge.baseImage = 0;
        gauge.initialScale = c.initialScale;
        gauge.marker = c.marker;
        LogCapture log;
        UiGauge_Draw(H, W, 0, 0, &gauge.node);
        UiGauge_Draw(H, W, 0, 0, &gauge.node);  // the line is written once
        Expected e(W, H);
        // Two ways to paint a gauge image: own places it at its natural width, run spreads it
        // between two x positions. Both use the full height of 5.
        auto own = [&](uint32_t i, int64_t x) { e.Fill(gaugeColour(i), x, t, x + width(i), t + 5); };
        auto run = [&](uint32_t i, int64_t from, int64_t to) { e.Fill(gaugeColour(i), from, t, to, t + 5); };
        own(0, l);
        own(2, r - width(2));
        // The inner track runs between the two end caps: eX = 4 + 2 = 6 and g = 112 - 4 = 108, so
        // lengths are taken from 102 pixels.
        int64_t eX = l + width(0), g = r - width(2);
        run(1, eX, g);
        if (c.step != 0) {
            // Multiplying before dividing keeps the precision: 102 * 50 / 256 is 19, so the fill
            // ends at x = 25. Dividing first would give 0.
            int64_t f = eX + (g - eX) * c.value / c.scale;
            // A step is three images in a row: a left cap that ends where the track begins, the
            // stretched middle, and a right cap that starts at the end of the fill.
            own(c.step, eX - width(c.step));
            run(c.step + 1, eX, f);
            own(c.step + 2, f);
        }
        // The tick is centred on its place by half its width and painted after the fill, so it
        // stays visible on top. For 100 at scale 256 it starts at 6 + 39 - 1 = 44.
        own(21, eX + (g - eX) * c.maximum / c.scale - width(21) / 2);
        // The marker uses the same tick picture and the same scale: 300 at scale 1024 starts at 6
        // + 29 - 1 = 34, while the tick of the maximum moves back to 6 + 9 - 1 = 14.
        if ((c.flags & 0x02) != 0) own(21, eX + (g - eX) * c.marker / c.scale - width(21) / 2);
        ExpectImage(screen, e.pixels);
        EXPECT_EQ(std::u16string(gauge.valueText), std::u16string(c.valueText, c.valueText + strlen(c.valueText)));
        EXPECT_EQ(std::u16string(gauge.maximumText), u"100");
        char address[32];
        // The message names the gauge by the address of its node in 16 upper-case hexadecimal
        // digits, so the expected text has to be made at run time.
        snprintf(address, sizeof address, "gauge %016llX", static_cast<unsigned long long>(
                                                               reinterpret_cast<uintptr_t>(&gauge.node)));
        // Two draws went before, so a count of 1 proves that the second stayed silent; cases
        // without a message must log no gauge line at all.
        EXPECT_EQ(log.CountStartingWith("gauge "), c.log != nullptr ? 1u : 0u);
        if (c.log != nullptr) { EXPECT_TRUE(log.Has(std::string(address) + c.log)); }
    }
    // A maximum of 0 draws nothing and still writes the texts.
    RasterSurface* screen = Screen(W, H, kFill);
    alignas(UiGauge) UiGauge gauge{};
    // The marker flag is set so that the marker text can be checked as well. The maximum keeps its
    // zero from the initialiser, and the negative value shows that the sign is written.
    gauge.node = PlacedNode(l, t, r, t + 5, 0x02);
    gauge.value = -7;
    gauge.marker = 12;
    gauge.asset = Ptr32_FromPointer(asset);
    UiGauge_Draw(H, W, 0, 0, &gauge.node);
    ExpectImage(screen, std::vector<uint32_t>(size_t(W) * H, kFill));
    EXPECT_EQ(std::u16string(gauge.valueText), u"-7");
    EXPECT_EQ(std::u16string(gauge.maximumText), u"0");
    EXPECT_EQ(std::u16string(gauge.markerText), u"12");
}

TEST_F(PanelsDrawTest, AGaugeBindsItsNumberTextsIntoItsTooltipAtRelocation) {
    // The tooltip stream (the word before the node) inserts placeholders 0, 1 and 2.
    char16_t* tooltip =
        Low(WithPointer(WithPointer(WithPointer(u"v", kRichTextInsert, nullptr, 0), kRichTextInsert, nullptr, 1),
                        kRichTextInsert, nullptr, 2));
    for (uint32_t flags : {0u, uint32_t{kUiGaugeMarker}}) {
        SCOPED_TRACE(flags);
        // One word more than the gauge is reserved, because the tooltip's address is looked up
        // directly in front of the node.
        auto* words = static_cast<uint32_t*>(Block(4 + sizeof(UiGauge)));
        words[0] = Ptr32_FromPointer(tooltip);
        auto* gauge = reinterpret_cast<UiGauge*>(words + 1);
        *gauge = {};
        gauge->node = PlacedNode(0, 0, 10, 10, flags, kUiHasTooltip | kUiTooltipIsStream);
        gauge->node.firstChild = kUiNone;
        // The first two units are filled with a visible character, so the test can tell a text
        // that was cleared from one that was left alone.
        for (char16_t* text : {gauge->valueText, gauge->maximumText, gauge->markerText}) text[0] = text[1] = u'9';
        UiGauge_Relocate(0, &gauge->node);
        // Each insert's stream address (data units 1-2 after its command unit).
        auto boundTo = [&](int insert) { return RichText_DataWord(tooltip + 1 + insert * 5 + 1); };
        EXPECT_EQ(boundTo(0), Ptr32_FromPointer(gauge->valueText));
        EXPECT_EQ(boundTo(1), Ptr32_FromPointer(gauge->maximumText));
        // The OR is zero only if all four units are zero, so one check covers both texts.
        EXPECT_EQ(gauge->valueText[0] | gauge->valueText[1] | gauge->maximumText[0] | gauge->maximumText[1], 0);
        if (flags != 0) {
            EXPECT_EQ(boundTo(2), Ptr32_FromPointer(gauge->markerText));
            EXPECT_EQ(gauge->markerText[0] | gauge->markerText[1], 0);
        } else {
            // Without the marker flag the third text must not be touched, so the filler is still
            // there.
            EXPECT_EQ(gauge->markerText[0], u'9');
        }
    }
}

// Map view -----------------------------------------------------------------------------------

// The blend of four equal texels may move a channel by a few steps in rounding
// (neighbouring blocks of the map differ by far more).
bool SameColour(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        int32_t d = int32_t(a >> shift & 0xFF) - int32_t(b >> shift & 0xFF);
        if (d < -3 || d > 3) return false;
    }
    return true;
}

TEST_F(PanelsDrawTest, TheMapViewWalksTheMapTurnedAndScaled) {
    FixedMath_BuildSineTable();
    // The walks below are worked out from these two table entries. If the table does not hold
    // them, the later comparisons mean nothing, so the test stops here.
    ASSERT_EQ(SineTable[0x4000], 0);
    ASSERT_EQ(SineTable[0x8000], 0x10000000);
    const int32_t W = 60, H = 50, M = 96;
    void* asset = Asset(MapImageFile_Build(M, M));
    struct Case {
        const char* what;
        uint32_t angle;
        int32_t zoom;
        UiMapWalk walk;  // worked out by hand from the table constants
        int32_t clip[4];
    };
    // A quarter turn makes the two pairs of steps trade places, one of them with its sign
    // reversed. The pair -7279 and 7278 is no slip: it fits a fraction rounded down, which moves a
    // negative number away from zero. The clipped case repeats the same walk, since clipping must
    // hide pixels without shifting the map.
    const Case cases[] = {
        {"angle 0, zoom 4096", 0, 4096, {-4196, 8392, -7279, 0}, {H, W, 0, 0}},
        {"a quarter turn", 0x4000, 4096, {7278, 0, -4196, 8392}, {H, W, 0, 0}},
        {"a quarter turn, clipped", 0x4000, 4096, {7278, 0, -4196, 8392}, {40, 45, 12, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RasterSurface* screen = Screen(W, H, kFill);
        alignas(UiMapView) UiMapView view{};
        view.node = PlacedNode(8, 6, 52, 44);  // centre (30, 25)
        // Map positions carry 12 fraction bits, so this is the left edge of texel 48.
        view.mapX = 48 << 12;
        view.mapY = 40 << 12;
        view.zoom = c.zoom;
        view.angle = c.angle;
        view.asset = Ptr32_FromPointer(asset);
        // The steps are checked apart from the drawing, so a failure tells whether the walk or the
        // sampling is wrong.
        UiMapWalk walk = UiMapView_Walk(&view);
        EXPECT_EQ(walk.duPerColumn, c.walk.duPerColumn);
        EXPECT_EQ(walk.dvPerColumn, c.walk.dvPerColumn);
        EXPECT_EQ(walk.duPerRow, c.walk.duPerRow);
        EXPECT_EQ(walk.dvPerRow, c.walk.dvPerRow);
        UiMapView_Draw(c.clip[0], c.clip[1], c.clip[2], c.clip[3], &view.node);
        // The reference: pixel (x, y) of the visible rectangle shows the map at
        // the centre's position plus the walk times the offset from the centre.
        // Pixels whose 2 x 2 source texels are one colour must show exactly it;
        // outside the visible rectangle nothing changes.
        const uint32_t* pixels = Ptr32_ToPointer<uint32_t>(screen->pixels);
        int32_t checked = 0;
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                // The visible part is the overlap of node and clip; in the clipped case x 15..44
                // and y 12..39.
                bool visible = x >= std::max(8, c.clip[3]) && x < std::min(52, c.clip[1]) && y >= std::max(6, c.clip[2]) &&
                               y < std::min(44, c.clip[0]);
                uint32_t actual = pixels[y * W + x];
                if (!visible) {
                    // ASSERT leaves the test at the first wrong pixel, which keeps one fault from
                    // being reported for thousands of them.
                    ASSERT_EQ(actual, kFill) << x << "," << y;
                    continue;
                }
                // The reference uses the table's walk and not the one returned by the code under
                // test, and 64-bit products so that the sums cannot overflow.
                int64_t u = view.mapX + int64_t{c.walk.duPerColumn} * (x - 30) + int64_t{c.walk.duPerRow} * (y - 25);
                int64_t v = view.mapY + int64_t{c.walk.dvPerColumn} * (x - 30) + int64_t{c.walk.dvPerRow} * (y - 25);
                // The shift rounds down, so a position just left of the map becomes texel -1 and
                // is skipped below; a division would turn it into texel 0.
                int64_t tu = u >> 12, tv = v >> 12;
                // The right and lower neighbours are read as well, so the last row and column of
                // the map are left out along with everything outside it.
                if (tu < 0 || tv < 0 || tu + 1 >= M || tv + 1 >= M) continue;
                uint32_t colour = MapImage_Colour(int32_t(tu), int32_t(tv));
                // Where the four texels differ, the result depends on blend weights that this
                // reference does not model, so such pixels are not compared.
                if (MapImage_Colour(int32_t(tu + 1), int32_t(tv)) != colour ||
                    MapImage_Colour(int32_t(tu), int32_t(tv + 1)) != colour ||
                    MapImage_Colour(int32_t(tu + 1), int32_t(tv + 1)) != colour) {
                    continue;
                }
                ASSERT_TRUE(SameColour(actual, colour)) << x << "," << y << ": " << actual << " " << colour;
                ++checked;
            }
        }
        // Keeps the loop from passing on nothing, for example if a wrong walk left almost no
        // comparable pixels.
        EXPECT_GT(checked, 100);
    }
    // The centre pixel by hand: texel (48, 40) at angle 0.
    RasterSurface* screen = Screen(W, H, kFill);
    alignas(UiMapView) UiMapView view{};
    view.node = PlacedNode(8, 6, 52, 44);
    // Adding 2048, half of 4096, aims at the middle of a texel: the code places the view on texel
    // (52, 44), and the check below reads that one at the node's centre (30, 25).
    view.mapX = (52 << 12) + 2048;
    view.mapY = (44 << 12) + 2048;
    view.zoom = 4096;
    view.asset = Ptr32_FromPointer(asset);
    UiMapView_Draw(H, W, 0, 0, &view.node);
    EXPECT_TRUE(SameColour(Ptr32_ToPointer<uint32_t>(screen->pixels)[25 * W + 30], MapImage_Colour(52, 44)));
    // A palette image 0 and an asset without images draw nothing.
    for (const Bytes& file : {GfxFile_Build({GfxBank_Ramp(0xFF)}, {GfxImage_Indexed(4, 4, 0, Bytes(16, 1))}),
                              GfxFile_Build({}, {})}) {
        screen = Screen(W, H, kFill);
        // Only the asset changes; the same view has just drawn a map, so an untouched frame is due
        // to the file.
        view.asset = Ptr32_FromPointer(Asset(file));
        UiMapView_Draw(H, W, 0, 0, &view.node);
        ExpectImage(screen, std::vector<uint32_t>(size_t(W) * H, kFill));
    }
}

// Edit field -----------------------------------------------------------------------------------

struct alignas(8) FieldRecord {
    UiEditField field;
    // The text units lie directly behind the field, where the draw code looks for them, and their
    // number must match the capacity of 32 set in the test.
    char16_t text[32];
};

TEST_F(PanelsDrawTest, EditFieldsDrawFrameSelectionCaretAndScrolledText) {
    const int32_t W = 120, H = 30, l = 10, t = 4, r = 110, b = 26;
    int32_t fontHeight = Height(u' ');
    struct Case {
        const char* what;
        uint32_t flags;
        bool focused;
        int32_t scroll;
        uint32_t caret, start, end;
    };
    // Together the cases cover frame, background, selection, both carets and scrolling. The
    // read-only case is focused, has a selection and asks for a caret, and still neither may
    // appear.
    const Case cases[] = {
        {"framed with background, unfocused", kUiEditFramed | kUiEditBackground, false, 0, 2, 2, 2},
        {"framed, a selection", kUiEditFramed, false, 0, 1, 1, 4},
        {"a selection from the start", 0, false, 0, 0, 0, 3},
        {"insert caret", kUiEditCaretShown, true, 0, 3, 3, 3},
        {"overwrite caret", kUiEditCaretShown | kUiEditOverwrite, true, 0, 2, 2, 2},
        {"caret hidden", 0, true, 0, 3, 3, 3},
        {"scrolled", kUiEditFramed | kUiEditCaretShown, true, 9, 5, 5, 5},
        {"read-only", kUiEditReadOnly | kUiEditCaretShown, true, 0, 1, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RasterSurface* screen = Screen(W, H, kFill);
        FieldRecord record{};
        UiEditField& f = record.field;
        f.node = PlacedNode(l, t, r, b, c.flags, c.focused ? kUiFocused : 0);
        f.capacity = 32;
        f.scroll = c.scroll;
        f.caret = c.caret;
        f.selectionStart = c.start;
        f.selectionEnd = c.end;
        std::u16string text = u"abcdefg";
        std::copy(text.begin(), text.end(), record.text);
        UiEditField_Draw(H, W, 0, 0, &f.node);

        RasterSurface* expected = Surface(W, H, kFill);
        Expected frame(W, H);
        bool framed = (c.flags & kUiEditFramed) != 0;
        // The frame's thickness is taken from tile 109 and moves the text area inward; an unframed
        // field uses the whole node.
        int32_t w = framed ? WindowTile_Width(109) : 0, h = framed ? WindowTile_Height(109) : 0;
        if (framed) {
            if ((c.flags & kUiEditBackground) != 0) frame.Tile(122, l + w, t + h, r - w, b - h);
            frame.Frame(106, l, t, r, b);
        }
        // The frame was painted into a plain pixel vector, but the text needs a surface to be
        // drawn on, so the pixels are copied over, 4 bytes each.
        std::memcpy(Ptr32_ToPointer<uint32_t>(expected->pixels), frame.pixels.data(), frame.pixels.size() * 4);
        // Bottom, right, top, left of the area inside the frame. Selection, caret and text are cut
        // to it, so scrolled text cannot run over the border.
        const int32_t clip[4] = {b - h, r - w, t + h, l + w};
        // The text starts 2 pixels inside the area, less the scroll: a scroll of 9 puts it 7
        // pixels left of the edge. Its height is centred in the node, frame included.
        int32_t x = l + w - c.scroll + 2, y = t + (b - t - fontHeight) / 2;
        // Width of the first n characters, which turns a caret or selection index into a distance
        // from the start of the text.
        auto widthTo = [&](uint32_t n) {
            int32_t sum = 0;
            for (uint32_t i = 0; i < n; ++i) sum += Advance(text[i]);
            return sum;
        };
        auto paint = [&](uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom) {
            auto* p = Ptr32_ToPointer<uint32_t>(expected->pixels);
            for (int32_t yy = std::max(top, clip[2]); yy < std::min(bottom, clip[0]); ++yy) {
                for (int32_t xx = std::max(left, clip[3]); xx < std::min(right, clip[1]); ++xx) p[yy * W + xx] = colour;
            }
        };
        // RichText_DrawClipped takes no surface and draws to the global one, so the expected
        // surface stands in for it until the text is painted; the real screen is put back before
        // the comparison.
        ScreenSurface = *expected;
        bool readOnly = (c.flags & kUiEditReadOnly) != 0;
        if (!readOnly && c.start != c.end) {
            // A selection from the first character also covers the 2 pixels in front of the text;
            // one that starts later begins exactly at its character.
            int32_t from = widthTo(c.start) == 0 ? x - 2 : x + widthTo(c.start);
            paint(WindowTile_Colour(139), from, y - 1, x + widthTo(c.end), y - 1 + WindowTile_Height(139));
        }
        bool caret = !readOnly && c.focused && (c.flags & kUiEditCaretShown) != 0;
        bool overwrite = (c.flags & kUiEditOverwrite) != 0;
        int32_t caretX = x - 2 + widthTo(c.caret);
        if (caret) {
            // The caret's shadow lies beneath the text and the caret itself above it, hence the
            // two separate steps. The shadow uses image 137 for both carets, but starts one pixel
            // lower when overwriting.
            Draw2dSlots.DrawImageModulated(clip[0], clip[1], clip[2], clip[3], overwrite ? y : y - 1, caretX,
                                           0x7F000000u, 137, UiWindowGraphics, expected);
        }
        RichText_DrawClipped(clip[0], clip[1], clip[2], clip[3], 0, u"abcdefg", y, x);
        if (caret) {
            uint32_t image = overwrite ? 138 : 137;
            paint(WindowTile_Colour(image), caretX, y - 1, caretX + WindowTile_Width(image),
                  y - 1 + WindowTile_Height(image));
        }
        ScreenSurface = *screen;
        ExpectImage(screen, Pixels(expected));
        // Drawing also updates the flag: the read-only field went in with the caret shown and must
        // come out with the flag cleared, because no caret was drawn.
        EXPECT_EQ((f.node.kindFlags & kUiEditCaretShown) != 0, caret);
    }
}

TEST_F(PanelsDrawTest, AnEditFieldShowsNoCommandUnitsAndNothingPastItsCapacity) {
    const int32_t W = 120, H = 30;
    // Unterminated: eight units in a buffer of 8, an insert command among
    // them; what is drawn is the first seven units without the command.
    for (bool withCommand : {false, true}) {
        SCOPED_TRACE(withCommand);
        RasterSurface* screen = Screen(W, H, kFill);
        // The block has room for the field and exactly 8 units of 2 bytes, so a read past the
        // capacity would leave the memory given to the field.
        auto* record = static_cast<UiEditField*>(Block(sizeof(UiEditField) + 16));
        *record = {};
        record->node = PlacedNode(10, 4, 110, 26);
        record->capacity = 8;
        char16_t units[8] = {u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h'};
        if (withCommand) units[2] = 0x8018;
        // Copies 16 bytes, the whole buffer, so no zero unit ends the text and the capacity alone
        // has to stop the drawing.
        std::memcpy(UiEditField_Text(record), units, 16);
        Record();
        UiEditField_Draw(H, W, 0, 0, &record->node);
        std::vector<uint32_t> glyphs;
        for (const RecordedDraw& d : draws()) {
            // Keeps the draws that come from the font and are not in the shadow colour, so a
            // character with a shadow is counted once. A glyph's image number equals its character
            // code.
            if (d.asset == FontSlot[0] && d.colour != 0x7F000000u) glyphs.push_back(d.image);
        }
        std::vector<uint32_t> want = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
        // The command took the place of the third character, so that glyph is missing while those
        // after it are still drawn.
        if (withCommand) want.erase(want.begin() + 2);
        EXPECT_EQ(glyphs, want);
        // The recorded draws would otherwise carry over into the second round and be counted there
        // again.
        draws().clear();
        (void)screen;
    }
}

}  // namespace
