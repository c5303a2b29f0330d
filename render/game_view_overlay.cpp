// Game-view overlays (see game_view_overlay.h). In this file: the resource
// words and the two drawing routines; element lookup and sizes; the element,
// bar and pip routines; the object frames; the selection and highlighted
// overlays; the dragged rectangle; the cell overlays; the dispatch of a scene
// view node.
//
// Layout files and sprite assets come from the game data: an element that
// does not lie inside the loaded layout is skipped, a missing image has size
// 0 and draws nothing, and every count taken from model data is bounded by
// the room it is drawn in, so no file makes a frame loop long or read past a
// block.
#include "render/game_view_overlay.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "core/text.h"
#include "data/asset_common.h"
#include "render/model_render.h"
#include "render/packets.h"
#include "render/standins_scene.h"
#include "render/terrain_draw.h"
#include "session/session.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/runtime_common.h"
#include "world/selection.h"
#include "world/world_object.h"

// Draws the 2D overlays that lie on top of a scene view. GameViewOverlay_DrawAll reads the flag
// words of a view node, chooses the normal or dimmed image routines, and runs the enabled overlays
// in a fixed order, later ones over earlier ones. Object frames are built from layout records:
// drawing a corner element yields the point where the next piece begins, the frame stores those
// points, and bars, sides and pips are stretched between them, so corners must come first. Sprites
// and layout are taken from one shared current pair, which the info overlays swap for their own
// and put back. Cell overlays use image numbers directly, at projected points or at screen points
// stored in the grid.
void* SelectionOverlaySprites;
void* InfoOverlaySprites;
OverlayLayoutFile SelectionOverlayLayout;
OverlayLayoutFile InfoOverlayLayout;
// Every element lookup, image size and draw below reads this pair. The two must change together,
// because the image numbers in the layout records index into the sprites.
void* OverlayCurrentSprites;
OverlayLayoutFile OverlayCurrentLayout;
OverlayTextSlotTable OverlayTextSlots;

// --- the drawing routines ---------------------------------------------------------

static uint8_t drawImageNormal(int32_t cb, int32_t cr, int32_t ct, int32_t cl, int32_t y, int32_t x, uint32_t image,
                               void* asset, RasterSurface* target) {
    // An empty slot draws nothing and returns 0, so overlays can run before a renderer has filled
    // the table.
    return Draw2dSlots.DrawImage != nullptr ? Draw2dSlots.DrawImage(cb, cr, ct, cl, y, x, image, asset, target) : 0;
}
static uint8_t drawImageDimmed(int32_t cb, int32_t cr, int32_t ct, int32_t cl, int32_t y, int32_t x, uint32_t image,
                               void* asset, RasterSurface* target) {
    return Draw2dSlots.DrawImageHalfRgb != nullptr
               ? Draw2dSlots.DrawImageHalfRgb(cb, cr, ct, cl, y, x, image, asset, target)
               : 0;
}
static void tileImageNormal(int32_t cb, int32_t cr, int32_t ct, int32_t cl, int32_t ab, int32_t ar, int32_t oy,
                            int32_t ox, uint32_t image, void* asset, RasterSurface* target) {
    if (GraphicsAssetSlots.BlitTiled != nullptr) {
        GraphicsAssetSlots.BlitTiled(cb, cr, ct, cl, ab, ar, oy, ox, image, asset, target);
    }
}
static void tileImageDimmed(int32_t cb, int32_t cr, int32_t ct, int32_t cl, int32_t ab, int32_t ar, int32_t oy,
                            int32_t ox, uint32_t image, void* asset, RasterSurface* target) {
    // Clip edges are passed in the order bottom, right, top, left, and y comes before x. All
    // routines here keep that order, so swapped arguments would compile without a warning.
    if (GraphicsAssetSlots.BlitTiledScene != nullptr) {
        GraphicsAssetSlots.BlitTiledScene(cb, cr, ct, cl, ab, ar, oy, ox, image, asset, target);
    }
}

// Both pointers start on the normal variants, so overlays drawn without GameViewOverlay_DrawAll
// still have routines to call.
OverlayDrawImageFn OverlayDrawImage = drawImageNormal;
OverlayTileImageFn OverlayTileImage = tileImageNormal;

// Switches both routines together so that caps and tiled middles of one bar match. The choice is
// global and lasts until the next call, which is why GameViewOverlay_DrawAll ends by selecting the
// normal pair again.
void GameViewOverlay_UseImageSlots(bool dimmed) {
    OverlayDrawImage = dimmed ? drawImageDimmed : drawImageNormal;
    OverlayTileImage = dimmed ? tileImageDimmed : tileImageNormal;
}

// --- elements and images ----------------------------------------------------------

namespace {

// Horizontal bars pass this as the bottom edge and vertical ones as the right edge, in place of a
// coordinate.
constexpr int32_t kOneTile = INT32_MIN;  // 0x80000000: one image high or wide

struct Size {
    int32_t width, height;
};

// The slot returns the width in the low 32 bits and the height in the high 32. Without sprites or
// a slot the size is 0 by 0, which leaves caps without width, so a bar's middle takes the whole
// span.
Size imageSize(uint32_t image) {
    if (OverlayCurrentSprites == nullptr || GraphicsAssetSlots.ImageEntry == nullptr) return {0, 0};
    uint64_t entry = GraphicsAssetSlots.ImageEntry(image, OverlayCurrentSprites);
    return {static_cast<int32_t>(static_cast<uint32_t>(entry)), static_cast<int32_t>(static_cast<uint32_t>(entry >> 32))};
}

// Records follow a 4-byte header at 16-byte steps, so element 3 starts at 4 + 48 = 52. The 64-bit
// offset keeps a huge element number from wrapping round to a valid place. The record is copied
// out, so the layout bytes need no particular alignment. On false, out is untouched.
bool elementAt(uint32_t element, OverlayLayoutRecord* out) {
    const uint64_t offset = 4 + 16ull * element;
    if (OverlayCurrentLayout.bytes == nullptr || offset + sizeof(OverlayLayoutRecord) > OverlayCurrentLayout.size) {
        return false;
    }
    memcpy(out, OverlayCurrentLayout.bytes + offset, sizeof(OverlayLayoutRecord));
    return true;
}

void draw(const OverlayClip& c, int32_t y, int32_t x, uint32_t image) {
    if (OverlayCurrentSprites == nullptr || OverlayDrawImage == nullptr) return;
    OverlayDrawImage(c.bottom, c.right, c.top, c.left, y, x, image, OverlayCurrentSprites, &ScreenSurface);
}

void tile(const OverlayClip& c, int32_t bottom, int32_t right, int32_t originY, int32_t originX, uint32_t image) {
    if (OverlayCurrentSprites == nullptr || OverlayTileImage == nullptr) return;
    OverlayTileImage(c.bottom, c.right, c.top, c.left, bottom, right, originY, originX, image, OverlayCurrentSprites,
                     &ScreenSurface);
}

// The caps of a bar: image i at the start, i + 2 ending at the end; the
// middle's start and end between them.
std::pair<int32_t, int32_t> horizontalCaps(const OverlayClip& c, uint32_t i, int32_t top, int32_t xEnd, int32_t xStart) {
    // The right cap is placed by its own width so that it ends at xEnd. With xStart 10, xEnd 110
    // and caps 8 wide, the caps go to 10 and 102 and the middle returned is 18 to 102.
    const int32_t middleEnd = xEnd - imageSize(i + 2).width;
    draw(c, top, xStart, i);
    draw(c, top, middleEnd, i + 2);
    return {xStart + imageSize(i).width, middleEnd};
}
std::pair<int32_t, int32_t> verticalCaps(const OverlayClip& c, uint32_t i, int32_t yEnd, int32_t yStart, int32_t left) {
    // Same scheme turned on its side: the lower cap is moved up by its height to end at yEnd, and
    // the pair returned holds y values.
    const int32_t columnEnd = yEnd - imageSize(i + 2).height;
    draw(c, yStart, left, i);
    draw(c, columnEnd, left, i + 2);
    return {yStart + imageSize(i).height, columnEnd};
}

// x goes in the low half and y in the high half. Casting through uint32_t first stops a negative x
// from spreading its sign bits over y.
uint64_t pack(int32_t x, int32_t y) {
    return static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32 | static_cast<uint32_t>(x);
}

// Gives the point just past the element, where an adjoining bar starts. At x 100 with dx 2 and a
// 16-wide image it is 118; with the keep-x flag it is 102, since the flag drops only the image
// size and not the offset.
uint64_t advanced(const OverlayLayoutRecord& e, int32_t y, int32_t x) {
    Size s = imageSize(e.image);
    int32_t ax = x + e.dx + ((e.flags & kOverlayElementKeepX) != 0 ? 0 : s.width);
    int32_t ay = y + e.dy + ((e.flags & kOverlayElementKeepY) != 0 ? 0 : s.height);
    return pack(ax, ay);
}

// value limited to 0..scale (signed), as the bars and gauges take it.
int32_t limited(int32_t value, int32_t scale) { return value < 0 ? 0 : std::min(value, scale); }

// numerator / denominator, a remainder of more than half rounding up.
int64_t roundedQuotient(int64_t numerator, int64_t denominator) {
    int64_t q = numerator / denominator, r = numerator % denominator;
    if (r > 0 && 2 * r > denominator) ++q;
    return q;
}

// LockSurface reports success as 0, and a missing slot also counts as locked. Each true result
// must be matched by one unlock(), so callers put this test last in their early-return conditions.
bool lock() { return GraphicsAssetSlots.LockSurface == nullptr || GraphicsAssetSlots.LockSurface() == 0; }
void unlock() {
    if (GraphicsAssetSlots.UnlockSurface != nullptr) GraphicsAssetSlots.UnlockSurface();
}

// Model, node and cell data are read by byte offset through this helper; the offsets used below
// are part of their data layout.
uint32_t word(const void* base, uint32_t offset) { return AssetBytes_Get32(base, offset); }
int32_t signedWord(const void* base, uint32_t offset) { return static_cast<int32_t>(word(base, offset)); }

}  // namespace

// A missing element returns the given point unchanged, so the bars that start from it still reach
// the bare corner position.
uint64_t OverlayElement_Draw(const OverlayClip& clip, int32_t y, int32_t x, uint32_t element) {
    OverlayLayoutRecord e;
    if (!elementAt(element, &e)) return pack(x, y);
    draw(clip, y + e.dy, x + e.dx, e.image);
    return advanced(e, y, x);
}

uint64_t OverlayElement_DrawNumber(const OverlayClip& clip, int32_t y, int32_t x, uint32_t number, uint32_t element) {
    OverlayLayoutRecord e;
    if (!elementAt(element, &e)) return pack(x, y);
    // Zero-filled, so without a formatter the text is an empty string and not stray stack
    // contents.
    char16_t text[32] = {};
    if (TextHook_FormatNumber != nullptr) TextHook_FormatNumber(0x41, 0, 15, 1, number, text);
    constexpr uint32_t kTextFlags = 0x1000000;
    // The measured size is packed like an image size, with the width low and the height high.
    uint64_t measured = OverlayTextSlots.Measure != nullptr ? OverlayTextSlots.Measure(kTextFlags, text) : 0;
    const int32_t textWidth = static_cast<int32_t>(static_cast<uint32_t>(measured));
    const int32_t textHeight = static_cast<int32_t>(static_cast<uint32_t>(measured >> 32));
    // The image goes first so that the digits end up on top of it.
    draw(clip, y + e.dy, x + e.dx, e.image);
    Size s = imageSize(e.image);
    // Centres the text in the image by halving the size difference: a 12-wide text in a 20-wide
    // image starts 4 pixels in. A text larger than the image gives a negative offset and hangs
    // over on both sides.
    if (OverlayTextSlots.DrawClipped != nullptr) {
        OverlayTextSlots.DrawClipped(clip.bottom, clip.right, clip.top, clip.left, kTextFlags, text,
                                     y + e.dy + ((s.height - textHeight) >> 1), x + e.dx + ((s.width - textWidth) >> 1));
    }
    return advanced(e, y, x);
}

uint64_t OverlayElement_DrawGauge(const OverlayClip& clip, int32_t y, int32_t x, int32_t scale, int32_t value,
                                  uint32_t element) {
    OverlayLayoutRecord e;
    if (!elementAt(element, &e)) return pack(x, y);
    // A scale of 0 has no ratio to show, so it keeps this value, the same image that a full gauge
    // gets.
    uint32_t m = 17;
    if (scale != 0) {
        // Unsigned, as the gauge has always counted: the result stays 1..17.
        const uint32_t v = static_cast<uint32_t>(limited(value, scale)), s = static_cast<uint32_t>(scale);
        // Rounds value / scale to the nearest sixteenth, then adds 1 because the level images
        // start right after the base image. With scale 100, value 50 gives 1700 / 100 = 17, 17 / 2
        // = 8, so 9; value 0 gives 1 and value 100 gives 17.
        m = ((32 * v + s) / s) / 2 + 1;
    }
    // The base image is drawn first and the level image over it at the same position.
    draw(clip, y + e.dy, x + e.dx, e.image);
    draw(clip, y + e.dy, x + e.dx, e.image + m);
    return advanced(e, y, x);
}

// The record's image starts a run of ten: left cap, empty middle, right cap, then seven filled
// middles for levels 0 to 6. Only the vertical offset of the record applies, as the ends come from
// the caller, normally from the stored corner points.
void OverlayBar_Draw(const OverlayClip& clip, int32_t y, int32_t xEnd, int32_t xStart, int32_t scale, int32_t value,
                     uint32_t element) {
    OverlayLayoutRecord e;
    if (!elementAt(element, &e)) return;
    const uint32_t i = e.image;
    const int32_t top = y + e.dy;
    const auto [middleStart, middleEnd] = horizontalCaps(clip, i, top, xEnd, xStart);
    // These defaults serve a scale of 0: the filled part reaches the right cap at the top level,
    // so the bar looks full.
    int32_t split = middleEnd;
    int32_t level = 6;
    if (scale != 0) {
        const int64_t v = limited(value, scale);
        // Turns the value into a pixel position. For a middle of 18 to 102, value 2048 of 4096
        // gives 18 + 42 = 60. The product is 64-bit because value times width can exceed 32 bits.
        split = static_cast<int32_t>(middleStart + roundedQuotient(v * (int64_t{middleEnd} - middleStart), scale));
        // Picks the filled image by the same ratio in sixths: 2048 of 4096 gives level 3, so image
        // i + 6.
        level = static_cast<int32_t>(roundedQuotient(v * 6, scale));
    }
    // The filled tile ends exactly where the empty one starts, so together they cover the middle
    // without a gap or overlap.
    tile(clip, kOneTile, split, top, middleStart, i + 3 + static_cast<uint32_t>(level));
    tile(clip, kOneTile, middleEnd, top, split, i + 1);
}

// Uses only the first three images of a bar's run: the caps and the empty middle between them.
void OverlayBar_DrawPlain(const OverlayClip& clip, int32_t y, int32_t xEnd, int32_t xStart, uint32_t element) {
    OverlayLayoutRecord e;
    if (!elementAt(element, &e)) return;
    const auto [middleStart, middleEnd] = horizontalCaps(clip, e.image, y + e.dy, xEnd, xStart);
    tile(clip, kOneTile, middleEnd, y + e.dy, middleStart, e.image + 1);
}

// Mirrors the horizontal plain bar, but applies the record's dx and ignores its dy, because the y
// ends are given by the caller.
void OverlayBar_DrawVertical(const OverlayClip& clip, int32_t yEnd, int32_t yStart, int32_t x, uint32_t element) {
    OverlayLayoutRecord e;
    if (!elementAt(element, &e)) return;
    const auto [columnStart, columnEnd] = verticalCaps(clip, e.image, yEnd, yStart, x + e.dx);
    tile(clip, columnEnd, kOneTile, columnStart, x + e.dx, e.image + 1);
}

// Draws a column with caps whose inside holds a stack of pips. Images run from the record's image:
// upper cap, plain column, lower cap, empty pip, full pip. Full pips are drawn first, so they sit
// at the top of a stack built downwards and at the bottom of one built upwards.
void OverlayPips_Draw(const OverlayClip& clip, int32_t yEnd, int32_t yStart, int32_t x, int32_t count, int32_t filled,
                      uint32_t element) {
    OverlayLayoutRecord e;
    if (!elementAt(element, &e)) return;
    const uint32_t i = e.image;
    const int32_t left = x + e.dx;
    auto [t, b] = verticalCaps(clip, i, yEnd, yStart, left);
    const int32_t emptyHeight = imageSize(i + 3).height, fullHeight = imageSize(i + 4).height;
    const bool withEmpty = (e.flags & kOverlayPipsWithEmpty) != 0;
    // A y position, not a height: where a stack begun at t would end, measured in empty-pip
    // heights. From t = 20, five pips of height 6 give 50. Without the empty-pip flag only the
    // filled ones take room.
    const int64_t needed = int64_t{t} + int64_t{emptyHeight} * (withEmpty ? count : filled);
    // A pip lower than a pixel would let any count pass the room test.
    if (b < needed || emptyHeight < 1 || fullHeight < 1) {
        // When the pips do not fit, the column is drawn plain. This test also bounds the loops
        // below: pips at least a pixel high cannot outnumber the pixels between the caps.
        tile(clip, b, kOneTile, t, left, i + 1);
        return;
    }
    // More filled than counted pips: the full ones up to the count, no empty ones.
    const int32_t full = withEmpty ? std::clamp(filled, 0, std::max(count, 0)) : std::max(filled, 0);
    // The empty pips make up the rest of the count, and a negative count gives none of either
    // kind.
    const int32_t empty = withEmpty ? std::max(count - full, 0) : 0;
    if ((e.flags & kOverlayPipsFromTop) != 0) {
        // t moves down with each pip, so after the loops it marks where the plain column has to
        // resume.
        for (int32_t k = 0; k < full; ++k, t += fullHeight) draw(clip, t, left, i + 4);
        for (int32_t k = 0; k < empty; ++k, t += emptyHeight) draw(clip, t, left, i + 3);
    } else {
        if ((e.flags & kOverlayPipsFromBottom) == 0) {
            // With neither direction flag the stack is centred by leaving half the spare room
            // below it. For b = 70 and needed = 50, start is 60: plain column fills 60 to 70, five
            // pips of height 6 climb to 30, and the final tile fills 20 to 30.
            const int32_t start = b - static_cast<int32_t>((int64_t{b} - needed) >> 1);
            tile(clip, b, kOneTile, start, left, i + 1);
            b = start;
        }
        // b is lowered before each draw because the image position is its top edge, while the
        // stack grows upwards from b.
        for (int32_t k = 0; k < full; ++k) draw(clip, b -= fullHeight, left, i + 4);
        for (int32_t k = 0; k < empty; ++k) draw(clip, b -= emptyHeight, left, i + 3);
    }
    // Fills whatever the pips left between t and b, above or below them depending on the
    // direction.
    tile(clip, b, kOneTile, t, left, i + 1);
}

// --- frames -----------------------------------------------------------------------

static void storePoint(OverlayFrame* frame, int index, uint64_t point) {
    // Undoes pack(): column 0 holds x and column 1 holds y. The indexes are 0 top left, 1 top
    // right, 2 bottom left and 3 bottom right.
    frame->p[index][0] = static_cast<int32_t>(static_cast<uint32_t>(point));
    frame->p[index][1] = static_cast<int32_t>(static_cast<uint32_t>(point >> 32));
}

// Fills all four points of the frame, which the health bar, sides, top bar and pips read, so it
// must run before them. With forceGauge the top left shows a gauge even for a scale of 0, and that
// gauge appears full.
void OverlayFrame_DrawCorners(OverlayFrame* frame, const Army* army, bool forceGauge) {
    const OverlayClip& c = frame->clip;
    // The high half is the gauge's scale and the low half its value.
    const uint64_t energy = Army_EnergyUseTotals(army);
    const auto scale = static_cast<int32_t>(static_cast<uint32_t>(energy >> 32));
    const auto value = static_cast<int32_t>(static_cast<uint32_t>(energy));
    storePoint(frame, 0,
               scale != 0 || forceGauge
                   ? OverlayElement_DrawGauge(c, frame->top, frame->left, scale, value, kOverlayCornerGauge)
                   : OverlayElement_Draw(c, frame->top, frame->left, kOverlayCornerTopLeft));
    // 0 means the army is in no group; the plain corner is then drawn in place of the numbered
    // one.
    const uint32_t group = FactionGroups_FindArmy(army);
    storePoint(frame, 1,
               group != 0 ? OverlayElement_DrawNumber(c, frame->top, frame->right, group, kOverlayCornerGroup)
                          : OverlayElement_Draw(c, frame->top, frame->right, kOverlayCornerTopRight));
    storePoint(frame, 2, OverlayElement_Draw(c, frame->bottom, frame->left, kOverlayCornerBottomLeft));
    storePoint(frame, 3, OverlayElement_Draw(c, frame->bottom, frame->right, kOverlayCornerBottomRight));
}

// Spans the bottom edge between the x values of the two lower corners. The scale is fixed at 4096,
// so a fraction of 4096 fills the bar.
void OverlayFrame_DrawHealth(const OverlayFrame* frame, const Army* army) {
    OverlayBar_Draw(frame->clip, frame->bottom, frame->p[3][0], frame->p[2][0], 4096,
                    static_cast<int32_t>(Army_HealthFraction(army)), kOverlayHealthBar);
}

// Runs each side from the y stored for its upper corner to the y stored for its lower one. Frames
// with pips leave this out, as the pip columns take the same place.
void OverlayFrame_DrawSides(const OverlayFrame* frame) {
    OverlayBar_DrawVertical(frame->clip, frame->p[2][1], frame->p[0][1], frame->left, kOverlaySideLeft);
    OverlayBar_DrawVertical(frame->clip, frame->p[3][1], frame->p[1][1], frame->right, kOverlaySideRight);
}

// Covers the same span as the plain top bar, so a frame draws one or the other.
static void progressBar(const OverlayFrame* frame, int32_t scale, int32_t value) {
    OverlayBar_Draw(frame->clip, frame->top, frame->p[1][0], frame->p[0][0], scale, value, kOverlayProgressBar);
}

void OverlayFrame_DrawDefault(OverlayFrame* frame, const Army* army, const void* runtime) {
    OverlayFrame_DrawCorners(frame, army, false);
    // Either research bit is enough to replace the plain top bar with progress, word 264 measured
    // against word 260. A null runtime falls through to the plain bar.
    if (runtime != nullptr && (word(runtime, 236) & (kRuntimeResearching | kRuntimeResearchRequested)) != 0) {
        progressBar(frame, signedWord(runtime, 260), signedWord(runtime, 264));
    } else {
        OverlayBar_DrawPlain(frame->clip, frame->top, frame->p[1][0], frame->p[0][0], kOverlayTopBar);
    }
    OverlayFrame_DrawHealth(frame, army);
}

// Returns -1 for a missing runtime or definition, a value that none of the class tests below
// accepts.
static int32_t runtimeClass(const ModelRuntime* runtime) {
    const ModelDefinition* definition = runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
    return definition != nullptr ? signedWord(definition, 76) : -1;
}

// The first attachment's runtime when the runtime has attachments.
static const ModelRuntime* firstAttachment(const ModelRuntime* runtime) {
    // The count is tested before entry 0 is read. A child without a definition is treated as no
    // attachment, so a caller holding a non-null result can read definition words directly.
    if (runtime->attachmentCount == 0) return nullptr;
    const ModelRuntime* child = Ptr32_ToPointer<const ModelRuntime>(runtime->attachments[0].child);
    return child != nullptr && ModelRuntime_Definition(child) != nullptr ? child : nullptr;
}

void GameViewOverlay_DrawObject(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t bottom,
                                int32_t right, int32_t top, int32_t left, Army* army) {
    if (army == nullptr) return;
    OverlayFrame frame{{clipBottom, clipRight, clipTop, clipLeft}, bottom, right, top, left, {}};
    const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(army->runtime);
    const WorldContext* world = Session_World();
    // Without a world this is false, so the object gets the reduced frame below.
    const bool viewPlayers = world != nullptr && army->faction == world->viewFaction;
    if (!viewPlayers) {
        // Objects of other factions show only plain corners, a plain top bar, health and sides.
        // Energy, group number, progress and pips are left to the viewing faction.
        storePoint(&frame, 0, OverlayElement_Draw(frame.clip, top, left, kOverlayCornerTopLeft));
        storePoint(&frame, 1, OverlayElement_Draw(frame.clip, top, right, kOverlayCornerTopRight));
        storePoint(&frame, 2, OverlayElement_Draw(frame.clip, bottom, left, kOverlayCornerBottomLeft));
        storePoint(&frame, 3, OverlayElement_Draw(frame.clip, bottom, right, kOverlayCornerBottomRight));
        OverlayBar_DrawPlain(frame.clip, top, frame.p[1][0], frame.p[0][0], kOverlayTopBar);
        OverlayFrame_DrawHealth(&frame, army);
        OverlayFrame_DrawSides(&frame);
        return;
    }
    const uint32_t kind = army->assetWord;
    const int32_t cls = runtimeClass(runtime);
    const ModelRuntime* attachment = runtime != nullptr ? firstAttachment(runtime) : nullptr;
    const int32_t attachmentClass = runtimeClass(attachment);
    auto* rw = reinterpret_cast<const uint8_t*>(runtime);
    // The runtime is tested before word 184 is read through rw. Here word 104 is the progress
    // scale and word 100 the value.
    if (kind == 1 && runtime != nullptr && signedWord(rw, 184) == 1 && (cls == 11 || cls == 13)) {
        OverlayFrame_DrawCorners(&frame, army, true);
        progressBar(&frame, signedWord(rw, 104), signedWord(rw, 100));
        OverlayFrame_DrawHealth(&frame, army);
        OverlayFrame_DrawSides(&frame);
    } else if (kind == 2 && attachmentClass >= 5 && attachmentClass <= 8) {
        const int32_t scale = signedWord(ModelRuntime_Definition(attachment), 48);
        OverlayFrame_DrawCorners(&frame, army, false);
        // The attachment's word counts down, so the bar shows scale minus that word: 30 left of
        // 100 draws 70. The subtraction is unsigned to avoid signed overflow, and a word above the
        // scale turns negative, which the bar limits to 0.
        progressBar(&frame, scale, static_cast<int32_t>(static_cast<uint32_t>(scale) - word(attachment, 36)));
        OverlayFrame_DrawHealth(&frame, army);
        OverlayFrame_DrawSides(&frame);
    } else if (kind == 3 && attachmentClass == 9) {
        const int32_t scale = signedWord(ModelRuntime_Definition(attachment), 48);
        uint32_t smallest = word(attachment, 96);
        // Takes the least of eight words, offsets 96 to 124. The comparison is unsigned, so a word
        // that is negative when read as signed counts as very large and wins only if all eight are
        // such.
        for (uint32_t offset = 100; offset <= 124; offset += 4) smallest = std::min(smallest, word(attachment, offset));
        // The word at 128 can hold progress back further. With a smallest of 40 and 20 at offset
        // 128, the result is 40 and a scale of 100 shows 60; with 70 at offset 128 it shows 30.
        const int32_t largest = std::max(signedWord(attachment, 128), static_cast<int32_t>(smallest));
        OverlayFrame_DrawCorners(&frame, army, false);
        // Nothing left to wait for draws a full bar.
        progressBar(&frame, scale,
                    largest <= 0 ? scale : static_cast<int32_t>(static_cast<uint32_t>(scale) - static_cast<uint32_t>(largest)));
        OverlayFrame_DrawHealth(&frame, army);
        OverlayFrame_DrawSides(&frame);
    } else if (kind >= 4 && cls == 22) {
        if (signedWord(rw, 172) == 1) {
            OverlayFrame_DrawCorners(&frame, army, true);
            progressBar(&frame, signedWord(rw, 104), signedWord(rw, 100));
            OverlayFrame_DrawHealth(&frame, army);
        } else {
            OverlayFrame_DrawDefault(&frame, army, runtime);
        }
        // Packed as capacity high and filled number low. Both branches above have stored the
        // corner points by now, and the two pip columns need them.
        const uint64_t pips = ModelRuntime_OverlayFlags(runtime);
        const auto capacity = static_cast<int32_t>(static_cast<uint32_t>(pips >> 32));
        const auto number = static_cast<int32_t>(static_cast<uint32_t>(pips));
        // The left column takes the odd one of each total: capacity 5 with 3 filled gives 3 pips
        // with 2 filled on the left, and 2 pips with 1 filled on the right.
        OverlayPips_Draw(frame.clip, frame.p[2][1], frame.p[0][1], left, capacity - capacity / 2, number - number / 2,
                         kOverlayPipsLeft);
        OverlayPips_Draw(frame.clip, frame.p[3][1], frame.p[1][1], right, capacity / 2, number / 2, kOverlayPipsRight);
    } else {
        OverlayFrame_DrawDefault(&frame, army, runtime);
        OverlayFrame_DrawSides(&frame);
    }
}

// --- selection and highlighted ----------------------------------------------------

// An army's root object is shown: bit 0x4, or bits 0x18 equal to 0x8.
static void drawIfShown(const OverlayClip& c, Army* army) {
    WorldObject* root = army != nullptr ? Ptr32_ToPointer<WorldObject>(army->node) : nullptr;
    // Flags with 0x8 set and 0x10 clear pass, while 0x18 with both set does not, unless bit 0x4 is
    // also set.
    if (root == nullptr || ((root->flags & 0x4) == 0 && (root->flags & 0x18) != 0x8)) return;
    // Starts inside out, left beyond right and top beyond bottom, so if no bounds are written the
    // test below fails and nothing is drawn.
    int32_t bounds[4] = {0x10000, 0x10000, -0x10000, -0x10000};  // left, top, right, bottom
    ModelRender_ScreenBounds(bounds, root);
    if (bounds[0] < bounds[2] && bounds[1] < bounds[3]) {
        GameViewOverlay_DrawObject(c.bottom, c.right, c.top, c.left, bounds[3], bounds[2], bounds[1], bounds[0], army);
    }
}

// Draws the frames of the local player's selection with whatever sprite and layout pair is
// current. The lock is held once around the whole loop, and slots that yield no army are skipped
// by drawIfShown.
void GameViewOverlay_DrawSelection(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft) {
    const WorldContext* world = Session_World();
    const PlayerSelectionBlock* block = world != nullptr ? SelectionBlock_Of(world->localPlayer) : nullptr;
    if (block == nullptr || !lock()) return;
    const OverlayClip c{clipBottom, clipRight, clipTop, clipLeft};
    for (uint32_t slot : block->selection) drawIfShown(c, SelectionLink_Army(slot));
    unlock();
}

// Runs draw() under the graphics lock with the info pair current, and puts
// the pair that was current back after it.
template <class Draw>
static void withInfoPair(Draw draw) {
    // Leaves before anything is swapped, so a failed lock cannot leave the info pair current.
    if (!lock()) return;
    void* sprites = OverlayCurrentSprites;
    OverlayLayoutFile layout = OverlayCurrentLayout;
    OverlayCurrentSprites = InfoOverlaySprites;
    OverlayCurrentLayout = InfoOverlayLayout;
    // The callback runs with the lock already held. It must return normally, because the pair is
    // put back and the lock released only after it.
    draw();
    OverlayCurrentSprites = sprites;
    OverlayCurrentLayout = layout;
    unlock();
}

void GameViewOverlay_DrawHighlighted(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                     Army* army) {
    withInfoPair([&] { drawIfShown({clipBottom, clipRight, clipTop, clipLeft}, army); });
}

// Uses the rectangle from the caller in place of projected bounds, and so also skips the
// shown-flag test that drawIfShown makes.
void GameViewOverlay_DrawHighlightedInRect(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                           int32_t bottom, int32_t right, int32_t top, int32_t left, Army* army) {
    withInfoPair([&] { GameViewOverlay_DrawObject(clipBottom, clipRight, clipTop, clipLeft, bottom, right, top, left, army); });
}

// --- the dragged rectangle --------------------------------------------------------

void GameViewOverlay_DrawRectCorners(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y2,
                                     int32_t x2, int32_t y1, int32_t x1) {
    // A rectangle without width or height, such as a click without a drag, draws nothing and takes
    // no lock.
    if (x1 == x2 || y1 == y2 || !lock()) return;
    const OverlayClip c{clipBottom, clipRight, clipTop, clipLeft};
    // The drag may run in any direction, so the corners are sorted first: (50, 40) to (10, 20)
    // becomes x 10 to 50 and y 20 to 40.
    const int32_t minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    // Every piece is taken to be the size of the top-left corner.
    const Size s = imageSize(kOverlayRectTopLeft);
    // The border lies outside the dragged area. For x 10 to 50, y 20 to 40 and 8 by 8 corners, the
    // top-left piece goes to (2, 12) and the bottom-right one to (50, 40).
    draw(c, minY - s.height, minX - s.width, kOverlayRectTopLeft);
    draw(c, minY - s.height, maxX, kOverlayRectTopRight);
    draw(c, maxY, minX - s.width, kOverlayRectBottomLeft);
    draw(c, maxY, maxX, kOverlayRectBottomRight);
    // The edges are tiled only between the corners, one image thick, so they meet the corner
    // pieces without covering them.
    tile(c, kOneTile, maxX, minY - s.height, minX, kOverlayRectTop);
    tile(c, kOneTile, maxX, maxY, minX, kOverlayRectBottom);
    tile(c, maxY, kOneTile, minY, minX - s.width, kOverlayRectLeft);
    tile(c, maxY, kOneTile, minY, maxX, kOverlayRectRight);
    unlock();
}

// --- cell overlays ----------------------------------------------------------------

static void drawCentred(const OverlayClip& c, int32_t y, int32_t x, uint32_t image) {
    // Half the size is taken off each coordinate, so a 16-wide image at x 100 starts at 92.
    const Size s = imageSize(image);
    draw(c, y - (s.height >> 1), x - (s.width >> 1), image);
}

// A view-space point projected and the sprite centred there.
static void drawAtViewPoint(const OverlayClip& c, const FixedVector& view, uint32_t image) {
    // The projection packs x low and y high in 20.12 fixed point; the shift by 12 leaves whole
    // pixels.
    const uint64_t screen = View_ProjectPoint(&view);
    drawCentred(c, static_cast<int32_t>(static_cast<uint32_t>(screen >> 32)) >> 12,
                static_cast<int32_t>(static_cast<uint32_t>(screen)) >> 12, image);
}

void GameViewOverlay_DrawCellMarkers(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                     uint32_t count, const int32_t* cells, const FieldGridHeader* grid) {
    if (count == 0 || cells == nullptr || grid == nullptr || !lock()) return;
    const OverlayClip c{clipBottom, clipRight, clipTop, clipLeft};
    for (uint32_t k = 0; k < count; ++k) {
        // The list holds count pairs of column and row, so cells must have room for 2 * count
        // values.
        const int64_t column = cells[2 * k], row = cells[2 * k + 1];
        // 64-bit products: a 20.12 row times the lattice step leaves 32 bits.
        const auto y = static_cast<int32_t>((row * -1999) >> 12);
        // Each row shifts x by half a column step, hence row + 2 * column over a divisor twice as
        // large. Row 4096 and column 4096, one whole step each, give y = -1999 and x = 12288 *
        // 2305 / 8192 = 3457.
        const auto x = static_cast<int32_t>(((row + 2 * column) * 2305) >> 13);
        FixedVector point, view;
        // A position outside the grid skips just this marker; the rest of the list is still drawn.
        if (!FieldGrid_CellPointAt(y, x, grid, &point)) continue;
        FixedMath_TransformPoint(&view, &point, &ViewState.viewMatrix);
        // Points behind the view or almost at its origin are dropped before projection, where such
        // a small depth gives no useful screen position.
        if (view.z <= 16) continue;
        drawAtViewPoint(c, view, kOverlayCellMarker);
    }
    unlock();
}

void GameViewOverlay_DrawGroundMarker(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                      uint32_t surface, int32_t y, int32_t x, const FieldGridHeader* grid) {
    if (grid == nullptr) return;
    FixedVector point, view;
    // Surface selects the point on the cell's surface, 0 the point on the ground. The lock is
    // taken only once a point has been found.
    const bool inside = surface != 0 ? FieldGrid_CellSurfacePointAt(y, x, grid, &point)
                                     : FieldGrid_CellPointAt(y, x, grid, &point);
    if (!inside || !lock()) return;
    FixedMath_TransformPoint(&view, &point, &ViewState.viewMatrix);
    drawAtViewPoint({clipBottom, clipRight, clipTop, clipLeft}, view, kOverlayGroundMarker);
    unlock();
}

namespace {
// The screen points the last terrain transform left in a cell (20.12).
constexpr uint32_t kCellGroundScreen = 12;
constexpr uint32_t kCellSurfaceScreen = 44;
// A set bit makes the loops below skip the cell before its stored screen point is read.
constexpr uint32_t kCellGroundBehind = 0x200000;
constexpr uint32_t kCellSurfaceBehind = 0x4000000;

// x is at the given offset and y 4 bytes later. Nothing is projected here, so the marks follow the
// view only if the terrain was transformed for it beforehand.
void drawAtCellPoint(const OverlayClip& c, const FieldCell& cell, uint32_t offset, uint32_t image) {
    const int32_t x = signedWord(&cell, offset), y = signedWord(&cell, offset + 4);
    drawCentred(c, y >> 12, x >> 12, image);
}

// Every cell of the grid, row after row, under the graphics lock.
template <class F>
void forEachCellLocked(const FieldGridHeader* grid, F&& f) {
    if (grid == nullptr || !lock()) return;
    const FieldCell* cells = FieldGrid_Cells(grid);
    // The width is widened before the multiplication so the cell count cannot wrap at 32 bits. A
    // return inside the callback ends only that cell, not the walk.
    const uint64_t n = uint64_t{grid->width} * grid->height;
    for (uint64_t k = 0; k < n; ++k) f(cells[k]);
    unlock();
}
}  // namespace

void GameViewOverlay_DrawFieldCellMarks(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                        const FieldGridHeader* grid) {
    if (grid == nullptr || !lock()) return;
    const OverlayClip c{clipBottom, clipRight, clipTop, clipLeft};
    // A mask with its top byte non-zero selects the surface points, otherwise the ground points;
    // GameViewOverlay_DrawAll makes the same test for the ground marker.
    const uint32_t offset = TerrainSurfaceDryMask > 0xFFFFFF ? kCellSurfaceScreen : kCellGroundScreen;
    const FieldCell* cells = FieldGrid_Cells(grid);
    // Marks every fourth cell both ways, starting at 1: a 10 by 10 grid uses rows and columns 1, 5
    // and 9, giving at most nine marks.
    for (uint32_t row = 1; row < grid->height; row += 4) {
        for (uint32_t column = 1; column < grid->width; column += 4) {
            const FieldCell& cell = cells[uint64_t{row} * grid->width + column];
            if ((cell.flags & kCellGroundBehind) == 0) drawAtCellPoint(c, cell, offset, kOverlayFieldCellMark);
        }
    }
    unlock();
}

void GameViewOverlay_DrawCellFlagMarks(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                       const FieldGridHeader* grid) {
    const OverlayClip c{clipBottom, clipRight, clipTop, clipLeft};
    forEachCellLocked(grid, [&](const FieldCell& cell) {
        if ((cell.flags & kCellSurfaceBehind) != 0) return;
        // The two tests are independent, so a cell with both flags gets both marks at one point,
        // the second over the first.
        if ((cell.flags & kFieldCellWaterBarrier) != 0) drawAtCellPoint(c, cell, kCellSurfaceScreen, kOverlayFlagMark1);
        if ((cell.flags & kFieldCellSourceStop) != 0) drawAtCellPoint(c, cell, kCellSurfaceScreen, kOverlayFlagMark2);
    });
}

void GameViewOverlay_DrawPlayerCellMarks(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                         uint32_t kind, const FieldGridHeader* grid) {
    const OverlayClip c{clipBottom, clipRight, clipTop, clipLeft};
    // 0x800 << kind kept to 32 bits (bits shifted past bit 31 are gone).
    const uint32_t m1 = kind < 32 ? static_cast<uint32_t>(uint64_t{0x800} << kind) : 0;
    // For kinds 0 and 1 this is the other of the two bits: kind 0 gives m1 0x800 and m2 0x1000,
    // kind 1 the reverse. From kind 21 on, m1 is 0 and m2 is 0x1800, so all marked cells get the
    // second image.
    const uint32_t m2 = m1 ^ 0x1800;
    forEachCellLocked(grid, [&](const FieldCell& cell) {
        // Cells with neither of the bits 0x800 and 0x1000 are passed over, whatever the kind.
        if ((cell.flags & kCellGroundBehind) != 0 || (cell.flags & 0x1800) == 0) return;
        if ((cell.flags & m1) != 0) drawAtCellPoint(c, cell, kCellGroundScreen, kOverlayResourceMark1);
        if ((cell.flags & m2) != 0) drawAtCellPoint(c, cell, kCellGroundScreen, kOverlayResourceMark2);
    });
}

void GameViewOverlay_DrawMarkedCells(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                     const FieldGridHeader* grid) {
    const OverlayClip c{clipBottom, clipRight, clipTop, clipLeft};
    forEachCellLocked(grid, [&](const FieldCell& cell) {
        // One comparison makes two tests: bit 0x8000 must be set and 0x200000, the behind bit of
        // the ground point, must be clear.
        if ((cell.flags & 0x208000) == 0x8000) drawAtCellPoint(c, cell, kCellGroundScreen, kOverlayFlagMark1);
    });
}

// --- the dispatch of a scene view -------------------------------------------------

void GameViewOverlay_DrawAll(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, void* node) {
    // Leaves before the image routines are switched, so the reset at the end is not needed on this
    // path.
    if (node == nullptr || (GameFlagWord & 0x8000) != 0) return;
    const uint32_t flags = word(node, 76);
    const auto* grid = Ptr32_ToPointer<const FieldGridHeader>(word(node, 84));
    // Bit 0x08 of word 72 dims every overlay of this node.
    GameViewOverlay_UseImageSlots((word(node, 72) & 0x08) != 0);
    const int32_t cb = clipBottom, cr = clipRight, ct = clipTop, cl = clipLeft;
    if ((flags & 0x400) != 0) {
        GameViewOverlay_DrawSelection(cb, cr, ct, cl);
        Army* highlighted = SelectionLink_Army(word(node, 252));
        // An army that is already selected had its frame drawn just above, so it is not framed a
        // second time from the info pair.
        if (highlighted != nullptr && Selection_Lacks(highlighted)) {
            GameViewOverlay_DrawHighlighted(cb, cr, ct, cl, highlighted);
        }
    }
    if ((flags & 0x80) != 0) {
        // Words 352 and 356 hold x and y of one drag point, 360 and 364 those of the other; either
        // may be the larger.
        GameViewOverlay_DrawRectCorners(cb, cr, ct, cl, signedWord(node, 364), signedWord(node, 360),
                                        signedWord(node, 356), signedWord(node, 352));
    }
    if ((flags & 0x200000) != 0) {
        // The node stores a pointer to the count, not the count itself. A null pointer becomes 0,
        // which makes the marker routine return at once.
        const auto* count = Ptr32_ToPointer<const uint32_t>(word(node, 372));
        GameViewOverlay_DrawCellMarkers(cb, cr, ct, cl, count != nullptr ? *count : 0,
                                        Ptr32_ToPointer<const int32_t>(word(node, 368)), grid);
    }
    // The value 0x7FFFFFFF in word 240 means there is no ground position to mark, so words 232 and
    // 236 are not used.
    if ((flags & 0x100000) != 0 && word(node, 240) != 0x7FFFFFFF) {
        GameViewOverlay_DrawGroundMarker(cb, cr, ct, cl, TerrainSurfaceDryMask > 0xFFFFFF ? 1 : 0,
                                         signedWord(node, 236), signedWord(node, 232), grid);
    }
    if ((flags & 0x800000) != 0) GameViewOverlay_DrawFieldCellMarks(cb, cr, ct, cl, grid);
    if ((flags & 0x1000000) != 0) GameViewOverlay_DrawCellFlagMarks(cb, cr, ct, cl, grid);
    if ((flags & 0x2000000) != 0) {
        GameViewOverlay_DrawPlayerCellMarks(cb, cr, ct, cl, static_cast<const uint8_t*>(node)[180], grid);
    }
    // Needs the game-wide bit 0x40 as well as the node's own flag.
    if ((flags & 0x4000) != 0 && grid != nullptr && (GameFlagWord & 0x40) != 0) {
        GameViewOverlay_DrawMarkedCells(cb, cr, ct, cl, grid);
    }
    // Puts the normal routines back so that a dimmed node does not affect later overlay drawing.
    GameViewOverlay_UseImageSlots(false);
}
