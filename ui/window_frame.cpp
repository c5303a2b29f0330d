/*
 * Draws and operates two kinds of UI node: windows and titled boxes. Two routine tables hook the
 * functions into the node classes, starting from the default routines and replacing the ones this
 * code handles. For a window, Press decides what was grabbed and records it as bits in kindFlags
 * and as numbers in dragX and dragY; Drag acts on those bits while the pointer moves; Release
 * carries out the button actions and strips the temporary bits. The draw functions paint from
 * numbered images under the surface lock and then pass on to the children. Points arrive in screen
 * coordinates, y before x, while image positions are relative to the node.
 */
#include "ui/window_frame.h"

#include <algorithm>

#include "core/service_slots.h"
#include "data/text_resource.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/richtext_layout.h"
#include "ui/window_graphics.h"

namespace {

// The cast holds because the node is the first member of UiWindowFrame, so both share one address.
// The caller must know that the node really is a window frame.
UiWindowFrame* frameOf(UiNode* node) { return reinterpret_cast<UiWindowFrame*>(node); }

// A null result means there is no title, and callers test for it before they measure or draw.
const char16_t* textOf(uint32_t id) {
    if (id == kTextIdNone) return nullptr;
    return TextResource_Get(id);
}

// Draws one image with its top-left corner at (top, left) relative to the
// node, cut to a w x h area (corners are placed with a common size).
void place(const int32_t* clip, uint32_t image, int32_t top, int32_t left, int32_t w, int32_t h, const UiNode* node) {
    // The tiler takes far edges instead of sizes: top 0, left 90, w 10 and h 8 become bottom 8 and
    // right 100.
    UiWindowGraphics_TileRect(clip[0], clip[1], clip[2], clip[3], image, top + h, left + w, top, left, node);
}
// Passing the image's own size as the area gives exactly one copy, whereas a larger area would
// repeat the image.
void placeOwn(const int32_t* clip, uint32_t image, int32_t top, int32_t left, const UiNode* node) {
    place(clip, image, top, left, UiWindowImage_Width(image), UiWindowImage_Height(image), node);
}
void row(const int32_t* clip, uint32_t image, int32_t top, int32_t left, int32_t right, const UiNode* node) {
    // In a node narrower than its two corners the span turns negative and is skipped: with width
    // 20 and corners of 12 it would run from 12 to 8.
    if (right > left) UiWindowGraphics_TileRow(clip[0], clip[1], clip[2], clip[3], image, right, top, left, node);
}
void column(const int32_t* clip, uint32_t image, int32_t left, int32_t top, int32_t bottom, const UiNode* node) {
    if (bottom > top) UiWindowGraphics_TileColumn(clip[0], clip[1], clip[2], clip[3], image, bottom, top, left, node);
}

// Four corners (first..first+3) placed with the size of the fourth.
void corners(const int32_t* clip, uint32_t first, const UiNode* node) {
    // One size serves all four corners, so the right and bottom ones are anchored by it, whatever
    // their own images measure.
    int32_t w = UiWindowImage_Width(first + 3), h = UiWindowImage_Height(first + 3);
    place(clip, first, 0, 0, w, h, node);
    place(clip, first + 1, 0, node->width - w, w, h, node);
    place(clip, first + 2, node->height - h, 0, w, h, node);
    place(clip, first + 3, node->height - h, node->width - w, w, h, node);
}

// Tests a screen point against an image placed at the node's top edge, `left` pixels in. Without
// the hit-test slot or the graphics it answers false, so the buttons cannot be pressed.
bool onImage(int32_t y, int32_t x, uint32_t image, int32_t left, const UiNode* node) {
    return GraphicsAssetSlots.HitTestPixel != nullptr && UiWindowGraphics != nullptr &&
           GraphicsAssetSlots.HitTestPixel(y, x, node->top, node->left + left, image, UiWindowGraphics);
}

// The resize zone of a point relative to the window, 0 inside the inner
// rectangle (whose border is image 16's size).
uint32_t resizeZone(int32_t ry, int32_t rx, const UiNode* node) {
    // The border test uses image 16's size, but a border point counts as a corner within 19 pixels
    // of both edges. In a window 200 wide and 100 high with an 8 by 8 image, the point ry 2, rx 10
    // is top left, and ry 2, rx 50 is top. With no graphics both sizes are 0, and a point inside
    // the window gives zone 0.
    int32_t bw = UiWindowImage_Width(16), bh = UiWindowImage_Height(16);
    if (!(rx < bw || ry < bh || rx >= node->width - bw || ry >= node->height - bh)) return 0;
    bool top = ry <= 18, bottom = ry >= node->height - 19;
    if (rx <= 18) return top ? kUiZoneTopLeft : bottom ? kUiZoneBottomLeft : kUiZoneLeft;
    if (rx >= node->width - 19) return top ? kUiZoneTopRight : bottom ? kUiZoneBottomRight : kUiZoneRight;
    return top ? kUiZoneTop : kUiZoneBottom;
}

void setCursor(uint32_t shape) {
    if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(shape);
}

// Used by both the button release and the keyboard. The bit is flipped first, so the test below
// sees the new state and the old rectangle is saved before the screen size overwrites it.
void toggleMaximised(UiNode* node) {
    UiWindowFrame* frame = frameOf(node);
    node->kindFlags ^= kUiWindowMaximised;
    if ((node->kindFlags & kUiWindowMaximised) != 0) {
        frame->savedLeft = node->left;
        frame->savedTop = node->top;
        frame->savedRight = node->right;
        frame->savedBottom = node->bottom;
        node->left = 0;
        node->top = 0;
        node->right = static_cast<int32_t>(ScreenSurface.width);
        node->bottom = static_cast<int32_t>(ScreenSurface.height);
        UiNode_CallLayout(node);
        UiNode_Invalidate(node);
    } else {
        node->left = frame->savedLeft;
        node->top = frame->savedTop;
        node->right = frame->savedRight;
        node->bottom = frame->savedBottom;
        UiNode_CallLayout(node);
        // Restoring usually uncovers screen outside the smaller rectangle, so invalidating the
        // node alone would not be enough. The maximised window covers the whole screen and needs
        // no more than its own area.
        UiRedraw_InvalidateAllPages();
    }
}

// Starting from the defaults matters: a routine that is not replaced here keeps its standard
// behaviour.
UiNodeRoutines windowRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = UiWindowFrame_Relocate;
    r.draw = UiWindowFrame_Draw;
    r.layout = UiNode_LayoutTitleBar;
    r.primaryPress = UiWindowFrame_Press;
    r.primaryRelease = UiWindowFrame_Release;
    r.primaryDrag = UiWindowFrame_Drag;
    r.pointerOver = UiWindowFrame_CursorForPointer;
    r.key = UiWindowFrame_Key;
    return r;
}
UiNodeRoutines groupBoxRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiGroupBox_Draw;
    r.layout = UiGroupBox_Layout;
    return r;
}

}  // namespace

UiNodeClass UiWindowFrameClass = UiNodeClass_Make(windowRoutines());
UiNodeClass UiGroupBoxClass = UiNodeClass_Make(groupBoxRoutines());

// The entry packs both sizes into 64 bits: 0x0000001400000040 is 64 wide and 20 high. With the
// slot or the graphics missing the size is 0, which leaves layouts without insets.
int32_t UiWindowImage_Width(uint32_t image) {
    if (GraphicsAssetSlots.ImageEntry == nullptr || UiWindowGraphics == nullptr) return 0;
    return static_cast<int32_t>(GraphicsAssetSlots.ImageEntry(image, UiWindowGraphics) & 0xFFFFFFFFu);
}
int32_t UiWindowImage_Height(uint32_t image) {
    if (GraphicsAssetSlots.ImageEntry == nullptr || UiWindowGraphics == nullptr) return 0;
    return static_cast<int32_t>(GraphicsAssetSlots.ImageEntry(image, UiWindowGraphics) >> 32);
}

void UiWindowGraphics_DrawFrame(const int32_t* clip, uint32_t first, const UiNode* node) {
    corners(clip, first, node);
    // The edges begin where the corners end, so they need the size the corners were placed with.
    // For first 16 the corners are 16 to 19 and the edges 20 to 23; a width of 100 and corners of
    // 8 give a top row from 8 to 92.
    int32_t w = UiWindowImage_Width(first + 3), h = UiWindowImage_Height(first + 3);
    int32_t width = node->width, height = node->height;
    row(clip, first + 4, 0, w, width - w, node);
    column(clip, first + 5, 0, h, height - h, node);
    column(clip, first + 6, width - w, h, height - h, node);
    row(clip, first + 7, height - h, w, width - w, node);
}

void UiNode_LayoutTitleBar(UiNode* node) {
    if ((node->kindFlags & kUiWindowTitleBar) == 0) {
        UiNode_LayoutChildren(node);
        return;
    }
    int32_t top = node->top;
    int32_t bar = UiWindowImage_Height(12);
    // The top edge is lowered only for the call, so the children start below the bar.
    // UiNode_LayoutChildren then leaves a height short by the bar, which is added back: with top
    // 100, bottom 300 and bar 20 it works on 120 to 300, and 180 becomes 200 again.
    node->top = top + bar;
    UiNode_LayoutChildren(node);
    node->top = top;
    node->height += bar;
}

void UiWindowFrame_Relocate(uint32_t base, UiNode* node) {
    UiNode_RelocateChildren(base, node);
    // The window's own keys work only the control box and the maximise button, so a window with
    // neither has no use for the focus and loses its tab stop too.
    if ((node->kindFlags & (kUiWindowControlBox | kUiWindowMaximiseButton)) != 0) {
        node->state |= kUiFocusable;
    } else {
        node->state &= ~(kUiFocusable | kUiTabStop);
    }
}

void UiWindowFrame_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    uint32_t flags = node->kindFlags;
    // A lock result of 0 is success, and a missing slot counts as ready. If the lock fails, the
    // window's own images are skipped but the children are still drawn.
    bool ready = GraphicsAssetSlots.LockSurface == nullptr || GraphicsAssetSlots.LockSurface() == 0;
    if (ready) {
        int32_t width = node->width, height = node->height;
        if ((flags & kUiWindowBackground) != 0) {
            // Image 0 fills the whole node first, because the border, bar and buttons are painted
            // over it.
            UiWindowGraphics_TileRect(clipBottom, clipRight, clipTop, clipLeft, 0, height, width, 0, 0, node);
        }
        if ((flags & kUiWindowBorder) != 0) UiWindowGraphics_DrawFrame(clip, 16, node);
        bool active = (node->state & kUiActive) != 0;
        if ((flags & kUiWindowTitleBar) != 0) {
            uint32_t leftEnd = active ? 10 : 11, middle = active ? 12 : 13, rightEnd = active ? 14 : 15;
            // The right end is anchored by its own width, and the middle image fills what is left
            // between the two ends.
            int32_t rightX = width - UiWindowImage_Width(rightEnd);
            placeOwn(clip, leftEnd, 0, 0, node);
            placeOwn(clip, rightEnd, 0, rightX, node);
            row(clip, middle, 0, UiWindowImage_Width(leftEnd), rightX, node);
            if (const char16_t* title = textOf(frameOf(node)->title)) {
                RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, kTextFlagCentre, title, node->top + 5,
                                     node->left + (width >> 1));
            }
        }
        if ((flags & kUiWindowControlBox) != 0) {
            uint32_t image = !active ? 2 : (flags & kUiWindowControlBoxShownPressed) != 0 ? 3 : 1;
            placeOwn(clip, image, 0, 0, node);
        }
        if ((flags & kUiWindowMaximiseButton) != 0) {
            uint32_t image = !active ? 5 : (flags & kUiWindowMaximiseShownPressed) != 0 ? 6 : 4;
            // Images 4 to 6 are the normal, inactive and pressed looks, and 7 to 9 the same for a
            // maximised window. An active maximised window with the button held shows 6 + 3 = 9.
            if ((flags & kUiWindowMaximised) != 0) image += 3;
            placeOwn(clip, image, 0, width - UiWindowImage_Width(image), node);
        }
        if (GraphicsAssetSlots.UnlockSurface != nullptr) GraphicsAssetSlots.UnlockSurface();
    }
    // The children come after the unlock, since a nested window or group box takes the surface
    // lock in its own draw.
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}

// The tests run in order of priority, and the first match wins: the buttons lie in the same top
// rows that resize and move the window, so they must be asked first.
void UiWindowFrame_Press(int32_t, int32_t y, int32_t x, UiNode* node) {
    UiWindowFrame* frame = frameOf(node);
    uint32_t flags = node->kindFlags;
    int32_t rx = x - node->left, ry = y - node->top;
    if ((flags & kUiWindowControlBox) != 0 && onImage(y, x, 1, 0, node)) {
        // Only the pressed bit is set here. Drag sets the shown-pressed bit while the pointer is
        // on the image, and Release acts on that second bit.
        node->kindFlags |= kUiWindowControlBoxPressed;
        return;
    }
    // The hit shape is that of image 4, whichever of images 4 to 9 is on show; Drag uses the same
    // one, so the two agree.
    if ((flags & kUiWindowMaximiseButton) != 0 && onImage(y, x, 4, node->width - UiWindowImage_Width(4), node)) {
        node->kindFlags |= kUiWindowMaximisePressed;
        return;
    }
    if ((flags & kUiWindowMaximised) != 0) return;
    if ((flags & kUiWindowResizable) != 0) {
        if (uint32_t zone = resizeZone(ry, rx, node)) {
            // The old zone byte is cleared before the new zone goes in. Zone 0x04 becomes
            // 0x04000000, which Drag reads back with a shift by 24.
            node->kindFlags = (node->kindFlags & 0x00FFFFFFu) | zone << 24 | kUiWindowResizing;
            frame->dragX = node->right;
            frame->dragY = node->bottom;
            return;
        }
    }
    if ((flags & kUiWindowMovable) != 0 && ry <= 18) {
        node->kindFlags |= kUiWindowMoving;
        // The grab point is kept relative to the window, so Drag can hold the same spot of the
        // title area under the pointer.
        frame->dragX = rx;
        frame->dragY = ry;
        setCursor(1);
    }
}

void UiWindowFrame_Drag(int32_t, int32_t y, int32_t x, UiNode* node) {
    UiWindowFrame* frame = frameOf(node);
    uint32_t flags = node->kindFlags;
    if ((flags & kUiWindowMoving) != 0) {
        // With the grab point at 30, the left edge at 100 and the pointer at 145, dx is 145 - 30 -
        // 100 = 15. Moving both edges by it keeps the size.
        int32_t dx = x - frame->dragX - node->left, dy = y - frame->dragY - node->top;
        if (dx != 0 || dy != 0) {
            UiRedraw_InvalidateAllPages();
            node->left += dx;
            node->right += dx;
            node->top += dy;
            node->bottom += dy;
            UiNode_CallLayout(node);
            UiNode_Invalidate(node);
        }
    }
    if ((flags & kUiWindowControlBoxPressed) != 0) {
        // The pressed look follows the pointer: sliding off the image lifts the button, and
        // letting go there does nothing. A redraw is asked for only when the look changes.
        uint32_t shown = onImage(y, x, 1, 0, node) ? kUiWindowControlBoxShownPressed : 0;
        if ((flags & kUiWindowControlBoxShownPressed) != shown) {
            node->kindFlags ^= kUiWindowControlBoxShownPressed;
            UiNode_Invalidate(node);
        }
    }
    if ((flags & kUiWindowMaximisePressed) != 0) {
        uint32_t shown = onImage(y, x, 4, node->width - UiWindowImage_Width(4), node) ? kUiWindowMaximiseShownPressed : 0;
        if ((flags & kUiWindowMaximiseShownPressed) != shown) {
            node->kindFlags ^= kUiWindowMaximiseShownPressed;
            UiNode_Invalidate(node);
        }
    }
    if ((flags & kUiWindowResizing) != 0) {
        uint32_t zone = flags >> 24;
        int32_t left = node->left, top = node->top, right = node->right, bottom = node->bottom;
        // The dragged edge stops 64 pixels short of the opposite one, which stays put. With right
        // at 300 and the pointer at 280, left becomes 236, not 280. A zone is a single bit, so at
        // most one edge per axis moves.
        if ((zone & (kUiZoneTopLeft | kUiZoneLeft | kUiZoneBottomLeft)) != 0) left = std::min(x, right - 64);
        if ((zone & (kUiZoneTopRight | kUiZoneRight | kUiZoneBottomRight)) != 0) right = std::max(x, left + 64);
        if ((zone & (kUiZoneTopLeft | kUiZoneTop | kUiZoneTopRight)) != 0) top = std::min(y, bottom - 64);
        if ((zone & (kUiZoneBottomLeft | kUiZoneBottom | kUiZoneBottomRight)) != 0) bottom = std::max(y, top + 64);
        frame->dragX = right;
        frame->dragY = bottom;
        if (left != node->left || top != node->top || right != node->right || bottom != node->bottom) {
            node->left = left;
            node->top = top;
            node->right = right;
            node->bottom = bottom;
            UiRedraw_InvalidateAllPages();
            UiNode_CallLayout(node);
            UiNode_Invalidate(node);
        }
    }
}

void UiWindowFrame_Release(int32_t, int32_t, int32_t, UiNode* node) {
    uint32_t flags = node->kindFlags;
    if ((flags & kUiWindowMoving) != 0) setCursor(0);
    // The control box acts only if the pointer is still on it and the press was a double one.
    if ((flags & kUiWindowControlBoxShownPressed) != 0 && (node->state & kUiDoublePress) != 0) {
        UiAction_Enqueue(0, node);
    }
    if ((flags & kUiWindowMaximiseShownPressed) != 0) {
        toggleMaximised(node);
    } else {
        UiNode_Invalidate(node);
    }
    // The mask must be applied to the current kindFlags and not to the copy taken at the top, or
    // the maximised bit just changed by toggleMaximised would be lost.
    node->kindFlags &= kUiWindowKeptFlags;
}

uint8_t UiWindowFrame_Key(uint32_t modifiers, uint32_t key, UiNode* node) {
    if ((modifiers & 0x30) != 0) {
        // Letters come as the character or as a key of kind 3.
        uint32_t letter = (key & 0xFFFF0000u) == 0 || (key & 0xFFFF0000u) == 0x30000 ? key & 0xFFFF : 0;
        // Only lower-case letters match: 0x63 and 0x30063 both give 'c'. A handled key returns 0,
        // and everything else goes on to UiNode_IgnoreKey.
        if (letter == 'c' && (node->kindFlags & kUiWindowControlBox) != 0) {
            UiAction_Enqueue(0, node);
            return 0;
        }
        if (letter == 'z' && (node->kindFlags & kUiWindowMaximiseButton) != 0) {
            toggleMaximised(node);
            return 0;
        }
    }
    return UiNode_IgnoreKey(modifiers, key, node);
}

uint32_t UiWindowFrame_CursorForPointer(int32_t y, int32_t x, UiNode* node) {
    uint32_t flags = node->kindFlags;
    if ((flags & kUiWindowResizable) == 0 || (flags & kUiWindowMaximised) != 0) return 0;
    // resizeZone counts a point left of or above the window as border, so points outside have to
    // be turned away first.
    if (x < node->left || x >= node->right || y < node->top || y >= node->bottom) return 0;
    // Opposite zones share a shape because they resize along the same line. Shape 1 is the one
    // Press selects for moving, and 0 is the one Release goes back to.
    switch (resizeZone(y - node->top, x - node->left, node)) {
        case kUiZoneTopLeft:
        case kUiZoneBottomRight: return 2;
        case kUiZoneTopRight:
        case kUiZoneBottomLeft: return 3;
        case kUiZoneTop:
        case kUiZoneBottom: return 4;
        case kUiZoneLeft:
        case kUiZoneRight: return 5;
        default: return 0;
    }
}

void UiGroupBox_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    bool ready = GraphicsAssetSlots.LockSurface == nullptr || GraphicsAssetSlots.LockSurface() == 0;
    if (ready) {
        int32_t width = node->width, height = node->height;
        int32_t w57 = UiWindowImage_Width(57), h57 = UiWindowImage_Height(57);
        corners(clip, 54, node);
        // The sides run from below the top corners to above the bottom ones; the top edge is drawn
        // last, in pieces around the title.
        column(clip, 59, 0, UiWindowImage_Height(54), height - h57, node);
        column(clip, 60, width - w57, UiWindowImage_Height(54), height - h57, node);
        row(clip, 61, height - h57, w57, width - w57, node);
        const char16_t* title = textOf(reinterpret_cast<UiGroupBox*>(node)->title);
        int32_t textWidth = title != nullptr ? static_cast<int32_t>(RichText_Measure(0, title) & 0xFFFFFFFFu) : 0;
        int32_t start = w57;
        if ((node->kindFlags & kUiGroupBoxCentredTitle) != 0) {
            // The left cap stands before the text, so its width is taken off to keep the text
            // itself centred. Width 200, text 60 and cap 10 give start 60, text from 70 to 130,
            // and the right cap at 130.
            start = ((width - textWidth) >> 1) - UiWindowImage_Width(62);
            row(clip, 58, 0, w57, start, node);
        }
        placeOwn(clip, 62, 0, start, node);
        int32_t textX = start + UiWindowImage_Width(62);
        if (title != nullptr) {
            RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, 0, title, node->top, node->left + textX);
        }
        // Without a title the text width is 0 and the two caps stand side by side.
        placeOwn(clip, 63, 0, textX + textWidth, node);
        row(clip, 58, 0, textX + textWidth + UiWindowImage_Width(63), width - w57, node);
        if (GraphicsAssetSlots.UnlockSurface != nullptr) GraphicsAssetSlots.UnlockSurface();
    }
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}

void UiGroupBox_Layout(UiNode* node) {
    int32_t left = node->left, top = node->top, right = node->right, bottom = node->bottom;
    const char16_t* title = textOf(reinterpret_cast<UiGroupBox*>(node)->title);
    int32_t textHeight = title != nullptr ? static_cast<int32_t>(RichText_Measure(0, title) >> 32) : 0;
    // The node's rectangle is shrunk to the inner area for the child layout only. The top inset is
    // the larger of title and corner height: a title 16 high over a corner of 10 moves the
    // children down by 16.
    node->left = left + UiWindowImage_Width(54);
    node->top = top + std::max(textHeight, UiWindowImage_Height(54));
    node->right = right - UiWindowImage_Width(57);
    node->bottom = bottom - UiWindowImage_Height(57);
    UiNode_LayoutChildren(node);
    node->left = left;
    node->top = top;
    node->right = right;
    node->bottom = bottom;
    // Width and height are computed again from the outer edges, because the child layout worked on
    // the shrunk rectangle.
    node->width = right - left;
    node->height = bottom - top;
}
