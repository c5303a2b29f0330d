// The decoration kinds: panel, image, image tile, object portrait, image box
// and cross-fade image (the gauge and the map view have files of their own).
// Positions are worked out in 64 bits and stored back as 32-bit screen
// coordinates, so a page's odd sizes never overflow the arithmetic.
#include "ui/panels.h"

#include <algorithm>

#include "core/ptr32.h"
#include "core/service_slots.h"
#include "render/game_view_overlay.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/kind_support.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"

namespace {

// Draws the decorative nodes of a page and decides which of them a press can land on. Each kind
// has a routine table, the defaults with a few entries replaced, from which its class object is
// built at start-up. A draw routine follows one pattern: check the asset, lock the surface,
// measure and place the images, draw them through the service slots, unlock, then draw the
// children. The children come after the unlock, since nested nodes take the lock themselves. A
// slot that is still null just leaves out its part of the picture.
constexpr uint32_t kShadowColour = 0x7F000000u;
constexpr int32_t kOneTile = INT32_MIN;  // the tiled blit's "one image" extent

bool disabled(const UiNode* node) { return (node->state & kUiDisabled) != 0; }
UiImage* imageOf(UiNode* node) { return reinterpret_cast<UiImage*>(node); }

// The clip cut to the node rectangle: bottom, right, top, left.
void cutToNode(int32_t* out, int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
               const UiNode* node) {
    // The smaller bottom and right and the larger top and left give the overlap: clip right 300
    // with node right 250 gives 250. When the two do not meet, the result has bottom <= top or
    // right <= left; that is not checked here.
    out[0] = std::min(clipBottom, node->bottom);
    out[1] = std::min(clipRight, node->right);
    out[2] = std::max(clipTop, node->top);
    out[3] = std::max(clipLeft, node->left);
}

// Where an image of w x h lies in the node by the alignment bits: x low, y high.
struct Point {
    int32_t y, x;
};
Point aligned(const UiNode* node, uint32_t flags, int32_t w, int32_t h) {
    // The spare room is what the image leaves free in the node. With left 10, width 100 and an
    // image 40 wide it is 60, so right alignment gives x 70 and centring gives 40. For a larger
    // image it is negative and the image hangs over: at width 140, centring gives x -10. Without
    // alignment bits the image sits at the top left.
    int64_t spareX = int64_t{node->width} - w, spareY = int64_t{node->height} - h;
    int64_t x = node->left, y = node->top;
    if ((flags & kUiImageRight) != 0) x += spareX;
    if ((flags & kUiImageCentreX) != 0) x += spareX / 2;
    if ((flags & kUiImageBottom) != 0) y += spareY;
    if ((flags & kUiImageCentreY) != 0) y += spareY / 2;
    return {static_cast<int32_t>(y), static_cast<int32_t>(x)};
}

void drawImage(const int32_t* clip, int32_t y, int32_t x, uint32_t image, void* asset) {
    if (Draw2dSlots.DrawImage != nullptr) {
        Draw2dSlots.DrawImage(clip[0], clip[1], clip[2], clip[3], y, x, image, asset, &ScreenSurface);
    }
}
// The shadow is the same image drawn in the shadow colour at an offset, so callers must draw it
// before the image, which then covers it.
void drawShadow(const int32_t* clip, int32_t y, int32_t x, const UiImage* image, void* asset) {
    if (Draw2dSlots.DrawImageModulated != nullptr) {
        Draw2dSlots.DrawImageModulated(clip[0], clip[1], clip[2], clip[3], y + image->shadowY, x + image->shadowX,
                                       kShadowColour, image->image, asset, &ScreenSurface);
    }
}
void tiled(const int32_t* clip, int32_t bottom, int32_t right, int32_t top, int32_t left, uint32_t image,
           void* asset) {
    if (GraphicsAssetSlots.BlitTiled == nullptr) return;
    // An extent of kOneTile has to be let through before the comparison: as INT32_MIN it would
    // otherwise look like an empty strip. Real extents with nothing between them are dropped, for
    // example right 4 with left 16 when two corners already fill the box.
    if ((right != kOneTile && right <= left) || (bottom != kOneTile && bottom <= top)) return;
    GraphicsAssetSlots.BlitTiled(clip[0], clip[1], clip[2], clip[3], bottom, right, top, left, image, asset,
                                 &ScreenSurface);
}

// Reads the node as a UiCrossFadeImage, so it may be bound to that kind only. The press position
// and button play no part.
void queueAction(int32_t, int32_t, int32_t, UiNode* node) {
    UiAction_Enqueue(reinterpret_cast<UiCrossFadeImage*>(node)->action, node);
}

UiNodeRoutines panelRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiPanel_Draw;
    return r;
}
UiNodeRoutines imageRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiImage_Draw;
    r.hitTest = UiImage_HitTest;
    return r;
}
UiNodeRoutines tileRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiImageTile_Draw;
    // A tile is a backdrop: its children can be hit, but a press on the pattern itself passes
    // through.
    r.hitTest = UiNode_HitTestChildrenOnly;
    return r;
}
UiNodeRoutines portraitRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiObjectPortrait_Draw;
    // The portrait borrows the image's hit test, which reads the node through UiImage; the two
    // records must therefore keep their asset and image fields in the same places.
    r.hitTest = UiImage_HitTest;
    return r;
}
UiNodeRoutines boxRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiImageBox_Draw;
    return r;
}
UiNodeRoutines crossFadeRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiCrossFadeImage_Draw;
    // Both buttons queue the same action.
    r.primaryPress = queueAction;
    r.secondaryPress = queueAction;
    r.key = UiCrossFadeImage_Key;
    return r;
}

}  // namespace

UiNodeClass UiPanelClass = UiKind_Class(panelRoutines());
UiNodeClass UiImageClass = UiKind_Class(imageRoutines());
UiNodeClass UiImageTileClass = UiKind_Class(tileRoutines());
UiNodeClass UiObjectPortraitClass = UiKind_Class(portraitRoutines());
UiNodeClass UiImageBoxClass = UiKind_Class(boxRoutines());
UiNodeClass UiCrossFadeImageClass = UiKind_Class(crossFadeRoutines());

// Panel ------------------------------------------------------------------------------

void UiPanel_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    uint32_t flags = node->kindFlags;
    // The background or first-frame flag is needed to get in here; the second-frame flag alone
    // draws nothing. If the lock fails, the children are still drawn.
    if ((flags & (kUiPanelBackground | kUiPanelFrame)) != 0 && UiKind_LockSurface()) {
        const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
        bool second = (flags & kUiPanelSecondFrame) != 0;
        if ((flags & kUiPanelBackground) != 0) {
            // The second-frame flag also changes the background, from image 0 to image 44.
            UiWindowGraphics_TileRect(clipBottom, clipRight, clipTop, clipLeft, second ? 44 : 0, node->height,
                                      node->width, 0, 0, node);
        }
        if ((flags & kUiPanelFrame) != 0) UiWindowGraphics_DrawFrame(clip, 16, node);
        // Drawn last, so the second frame lies over the first where both are set.
        if (second) UiWindowGraphics_DrawFrame(clip, 36, node);
        UiKind_UnlockSurface();
    }
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}

// Image ------------------------------------------------------------------------------

void UiImage_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    UiImage* image = imageOf(node);
    void* asset = Ptr32_ToPointer<void>(image->asset);
    // Returning here skips the children too, so disabling an image hides everything inside it. The
    // image box and the cross-fade image differ: they leave out their own picture but still draw
    // their children.
    if (disabled(node) || asset == nullptr) return;
    if (UiKind_LockSurface()) {
        uint64_t size = UiKind_ImageSize(image->image, asset);
        Point at = aligned(node, node->kindFlags, UiKind_Width(size), UiKind_Height(size));
        int32_t clip[4];
        // Cutting the clip to the node keeps an image larger than its node, or a shifted shadow,
        // from spilling over the neighbours.
        cutToNode(clip, clipBottom, clipRight, clipTop, clipLeft, node);
        if ((node->kindFlags & kUiImageShadow) != 0) drawShadow(clip, at.y, at.x, image, asset);
        if ((node->kindFlags & kUiImageScaled) != 0) {
            if (Draw2dSlots.DrawImageScaled != nullptr) {
                // The scaled call takes the node's size and top left corner, so the aligned point
                // and the clip are not used for it.
                Draw2dSlots.DrawImageScaled(node->height, node->width, node->top, node->left, image->image, asset,
                                            &ScreenSurface);
            }
        } else {
            drawImage(clip, at.y, at.x, image->image, asset);
        }
        UiKind_UnlockSurface();
    }
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}

UiNode* UiImage_HitTest(int32_t y, int32_t x, UiNode* node) {
    uint32_t flags = node->kindFlags;
    // Comes before the search of the children, so this flag hides the whole subtree from presses.
    if ((flags & kUiImageNeverHit) != 0) return nullptr;
    bool hitAll = (node->state & kUiHitAll) != 0;
    if (hitAll) {
        // Children go first. Any result other than the node itself is final, including null for a
        // point that hits nothing; only a hit on the node goes on to the pixel test.
        UiNode* found = UiNode_HitTest(y, x, node);
        if (found != node) return found;
    }
    if ((flags & kUiImageHitWhole) == 0) {
        const UiImage* image = imageOf(node);
        const void* asset = Ptr32_ToPointer<const void>(image->asset);
        // There are no pixels to test without an asset. With kUiHitAll the search above has
        // already landed on this node, so it counts as hit; otherwise the node lets the press
        // through.
        if (asset == nullptr) return hitAll ? node : nullptr;
        uint64_t size = UiKind_ImageSize(image->image, asset);
        // The same placement as in UiImage_Draw, so that the pixel tested is the one an unscaled
        // image shows at that point.
        Point at = aligned(node, flags, UiKind_Width(size), UiKind_Height(size));
        if (!UiKind_HitPixel(y, x, at.y, at.x, image->image, asset)) return nullptr;
    }
    return UiNode_HitTest(y, x, node);
}

// Image tile -------------------------------------------------------------------------

// Copies repeat while the next one starts left of (above) both the node's
// and the clip's edge; a copy narrower or lower than one pixel (a missing
// image has size 0) ends the repeat, which would otherwise never end.
void UiImageTile_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    UiImage* tile = imageOf(node);
    void* asset = Ptr32_ToPointer<void>(tile->asset);
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    // Without an asset the image field is not an image number but the colour that fills the node's
    // rectangle.
    if (asset == nullptr) {
        if (UiKind_LockSurface()) {
            if (Draw2dSlots.FillRect != nullptr) {
                Draw2dSlots.FillRect(node->bottom, node->right, node->top, node->left, clipBottom, clipRight, clipTop,
                                     clipLeft, tile->image, &ScreenSurface);
            }
            UiKind_UnlockSurface();
        }
        UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
        return;
    }
    if (UiKind_LockSurface()) {
        uint64_t size = UiKind_ImageSize(tile->image, asset);
        int64_t w = UiKind_Width(size), h = UiKind_Height(size);
        // Working in 64 bits keeps x + w and y + h from overflowing near the edge of the 32-bit
        // range.
        int64_t rightEnd = std::min(node->right, clipRight), bottomEnd = std::min(node->bottom, clipBottom);
        bool across = (node->kindFlags & kUiTileRight) != 0 && w >= 1;
        bool down = (node->kindFlags & kUiTileDown) != 0 && h >= 1;
        // The end test follows the drawing, so at least one copy is drawn even without repeat
        // flags. With left 0, right 100, clip right 80 and copies 32 wide, they start at 0, 32 and
        // 64; the next would start at 96, past 80, and the row ends.
        for (int64_t y = node->top;; y += h) {
            for (int64_t x = node->left;; x += w) {
                if ((node->kindFlags & kUiImageShadow) != 0) {
                    // Each copy's shadow is drawn just before the copy itself, so it can fall on
                    // the copies drawn earlier.
                    drawShadow(clip, static_cast<int32_t>(y), static_cast<int32_t>(x), tile, asset);
                }
                drawImage(clip, static_cast<int32_t>(y), static_cast<int32_t>(x), tile->image, asset);
                if (!across || x + w >= rightEnd) break;
            }
            if (!down || y + h >= bottomEnd) break;
        }
        UiKind_UnlockSurface();
    }
    // Children are cut at the node's bottom and right edges, while the top and left clip pass
    // through unchanged.
    UiNode_DrawChildren(std::min(clipBottom, node->bottom), std::min(clipRight, node->right), clipTop, clipLeft, node);
}

UiNode* UiNode_HitTestChildrenOnly(int32_t y, int32_t x, UiNode* node) {
    // The full test runs first, so a child under the point still wins; only a hit on the node
    // itself is turned into a miss.
    UiNode* found = UiNode_HitTest(y, x, node);
    return found == node ? nullptr : found;
}

// Object portrait --------------------------------------------------------------------

void UiObjectPortrait_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    auto* portrait = reinterpret_cast<UiObjectPortrait*>(node);
    void* asset = Ptr32_ToPointer<void>(portrait->asset);
    // As with the image, a disabled portrait or one without an asset hides its children as well.
    if (disabled(node) || asset == nullptr) return;
    if (UiKind_LockSurface()) {
        uint64_t size = UiKind_ImageSize(portrait->image, asset);
        Point at = aligned(node, node->kindFlags, UiKind_Width(size), UiKind_Height(size));
        int32_t clip[4];
        cutToNode(clip, clipBottom, clipRight, clipTop, clipLeft, node);
        drawImage(clip, at.y, at.x, portrait->image, asset);
        UiKind_UnlockSurface();
        // Stays inside the locked branch because clip is filled only there, though the surface is
        // released before the call. An army of 0 means there is none to draw over the portrait.
        if (portrait->army != 0) {
            GameViewOverlay_DrawHighlightedInRect(clip[0], clip[1], clip[2], clip[3], node->bottom, node->right,
                                                  node->top, node->left, Ptr32_ToPointer<Army>(portrait->army));
        }
    }
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}

// Image box --------------------------------------------------------------------------

void UiImageBox_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    auto* box = reinterpret_cast<UiImageBox*>(node);
    void* asset = Ptr32_ToPointer<void>(box->asset);
    if (!disabled(node) && asset != nullptr && UiKind_LockSurface()) {
        const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
        // Pieces count from the base image: 0 and 1 are the top corners, 5 and 6 the bottom
        // corners, 2 the top edge, 3 the left, 4 the right and 7 the bottom. The centre has a
        // number of its own.
        uint32_t p = box->baseImage;
        auto width = [&](uint32_t i) { return UiKind_Width(UiKind_ImageSize(p + i, asset)); };
        auto height = [&](uint32_t i) { return UiKind_Height(UiKind_ImageSize(p + i, asset)); };
        const int32_t l = node->left, t = node->top, r = node->right, b = node->bottom;
        // Corners are drawn once at their own size, the right and bottom ones moved in by their
        // width or height so that they end on the node's edge.
        drawImage(clip, t, l, p, asset);
        drawImage(clip, t, r - width(1), p + 1, asset);
        drawImage(clip, b - height(5), l, p + 5, asset);
        drawImage(clip, b - height(6), r - width(6), p + 6, asset);
        // Each edge runs between its two corners and is one image thick, which kOneTile stands
        // for. With the node from 0 to 200 and corners 16 wide, the top edge covers 16 to 184. In
        // a box too small for that, tiled() drops the strip.
        tiled(clip, kOneTile, r - width(1), t, l + width(0), p + 2, asset);
        tiled(clip, b - height(5), kOneTile, t + height(0), l, p + 3, asset);
        tiled(clip, b - height(6), kOneTile, t + height(1), r - width(4), p + 4, asset);
        tiled(clip, kOneTile, r - width(6), b - height(7), l + width(5), p + 7, asset);
        // The centre is bounded by the thickness of the four edges, not by the corners, so corners
        // larger than the edges are partly painted over where they reach inside.
        tiled(clip, b - height(7), r - width(4), t + height(2), l + width(3), box->centreImage, asset);
        UiKind_UnlockSurface();
    }
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}

// Cross-fade image -------------------------------------------------------------------

// Without its mask or work buffer (the page has not set them) nothing is
// drawn: the primitive would read and write through null.
void UiCrossFadeImage_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    auto* fade = reinterpret_cast<UiCrossFadeImage*>(node);
    void* asset = Ptr32_ToPointer<void>(fade->asset);
    if (!disabled(node) && asset != nullptr && fade->mask != 0 && fade->workBuffer != 0 && UiKind_LockSurface()) {
        if (Draw2dSlots.DrawGreyScaleScaled != nullptr) {
            // Takes the node's rectangle for the size and place of the picture; the clip goes to
            // the children only.
            Draw2dSlots.DrawGreyScaleScaled(node->height, node->width, node->top, node->left,
                                            Ptr32_ToPointer<uint8_t>(fade->workBuffer),
                                            Ptr32_ToPointer<const uint8_t>(fade->mask), fade->imageA, fade->imageB,
                                            asset, &ScreenSurface);
        }
        UiKind_UnlockSurface();
    }
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}

uint8_t UiCrossFadeImage_Key(uint32_t, uint32_t key, UiNode* node) {
    // Tab has to be handled here to move the focus on, since every other key queues the action.
    // The result is 0 either way, the value UiOptionButton_Key gives for a key it has acted on.
    if (key == kUiKeyTab) {
        UiFocus_MoveNext();
    } else {
        UiAction_Enqueue(reinterpret_cast<UiCrossFadeImage*>(node)->action, node);
    }
    return 0;
}
