// The picture: one image of a gfx asset, drawn plain at the node's corner or
// stretched to the node, optionally kept at a fixed width with black bars
// (letterbox); presses and, with AnyKey, keys queue its actions.
#include "ui/basic_kinds.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/kind_support.h"

namespace {

UiPicture* pictureOf(UiNode* node) { return reinterpret_cast<UiPicture*>(node); }

void primaryPress(int32_t, int32_t, int32_t, UiNode* node) { UiAction_Enqueue(pictureOf(node)->primaryAction, node); }
void secondaryPress(int32_t, int32_t, int32_t, UiNode* node) {
    UiAction_Enqueue(pictureOf(node)->secondaryAction, node);
}
uint32_t pointerOver(int32_t, int32_t, UiNode* node) { return pictureOf(node)->cursor; }

// Answers 0 when the key was used and 1 when it was not. Tab is tested before the AnyKey flag, so
// it moves the focus and does not fire the action even on a picture that takes any key.
uint8_t key(uint32_t, uint32_t key, UiNode* node) {
    if (key == kUiKeyTab) {
        UiFocus_MoveNext();
        return 0;
    }
    if ((node->kindFlags & kUiPictureAnyKey) != 0) {
        UiAction_Enqueue(pictureOf(node)->primaryAction, node);
        return 0;
    }
    return 1;
}

// The clip array holds bottom, right, top, left, in the order of the Draw parameters. An empty or
// reversed rectangle is skipped, so the letterbox code may pass bars of no size.
void fillBlack(const int32_t* clip, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (Draw2dSlots.FillRect == nullptr || right <= left || bottom <= top) return;
    Draw2dSlots.FillRect(bottom, right, top, left, clip[0], clip[1], clip[2], clip[3], 0xFF000000u, &ScreenSurface);
}

UiNodeRoutines routines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiPicture_Draw;
    r.primaryPress = primaryPress;
    r.secondaryPress = secondaryPress;
    r.pointerOver = pointerOver;
    r.key = key;
    return r;
}

}  // namespace

UiNodeClass UiPictureClass = UiKind_Class(routines());

void UiPicture_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    UiPicture* picture = pictureOf(node);
    void* asset = Ptr32_ToPointer<void>(picture->asset);
    // The lock is asked last, so it is taken only when there is something to draw, and each
    // successful lock meets the one unlock below.
    if ((node->state & kUiDisabled) == 0 && asset != nullptr && UiKind_LockSurface()) {
        const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
        int32_t width = node->width, height = node->height;
        if ((node->kindFlags & kUiPictureScaled) == 0) {
            if (Draw2dSlots.DrawImage != nullptr) {
                Draw2dSlots.DrawImage(clipBottom, clipRight, clipTop, clipLeft, node->top, node->left, picture->image,
                                      asset, &ScreenSurface);
            }
        } else if ((node->kindFlags & kUiPictureLetterbox) != 0 && width > picture->pictureWidth &&
                   picture->pictureWidth >= 0) {
            // The node is wider than the picture here, so width is above zero and the division
            // holds. The height shrinks in proportion: a width of 800 in a node of 1200 by 900
            // gives 800 * 900 / 1200 = 600, placed 200 in and 150 down. The 64-bit product cannot
            // overflow.
            int32_t pw = picture->pictureWidth;
            int32_t ph = static_cast<int32_t>(int64_t{pw} * height / width);
            int32_t x = node->left + (width - pw) / 2, y = node->top + (height - ph) / 2;
            if (Draw2dSlots.DrawImageScaled != nullptr) {
                Draw2dSlots.DrawImageScaled(ph, pw, y, x, picture->image, asset, &ScreenSurface);
            }
            // The top and bottom bars span the full node width; the side bars fill just the rows
            // between them, so no pixel is filled twice.
            fillBlack(clip, node->left, node->top, node->right, y);
            fillBlack(clip, node->left, y + ph, node->right, node->bottom);
            fillBlack(clip, node->left, y, x, y + ph);
            fillBlack(clip, x + pw, y, node->right, y + ph);
        } else if (Draw2dSlots.DrawImageScaled != nullptr) {
            Draw2dSlots.DrawImageScaled(height, width, node->top, node->left, picture->image, asset, &ScreenSurface);
        }
        UiKind_UnlockSurface();
    }
    // Children are drawn even when the picture is disabled, has no asset or could not lock the
    // surface.
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}
