// The sprite button of the in-game panels: an image of a gfx asset with a
// translucent shadow, a pressed or On image, optional animation (one frame a
// UI tick, or one run started by a press that acts at its last frame), and
// hits on opaque pixels or the whole rectangle.
#include "core/random.h"
#include "platform/input.h"
#include "ui/basic_kinds.h"
#include "ui/frame.h"
#include "ui/kind_support.h"
#include "ui/button.h"

namespace {

constexpr uint32_t kShadowColour = 0x7F000000u;

UiSpriteButton* spriteOf(UiNode* node) { return reinterpret_cast<UiSpriteButton*>(node); }
// True only when every bit in flags is set, so a call with two flags asks for both together.
// UiSpriteButton_Drag needs either of two and therefore tests its mask by hand.
bool has(const UiNode* node, uint32_t flags) { return (node->kindFlags & flags) == flags; }
bool disabled(const UiNode* node) { return (node->state & kUiDisabled) != 0; }

// The clip array keeps the order bottom, right, top, left that the draw slots take, and y comes
// before x. While the slot is empty nothing is drawn.
void drawImage(const int32_t* clip, int32_t y, int32_t x, uint32_t image, void* asset) {
    if (Draw2dSlots.DrawImage != nullptr) {
        Draw2dSlots.DrawImage(clip[0], clip[1], clip[2], clip[3], y, x, image, asset, &ScreenSurface);
    }
}
void drawShadow(const int32_t* clip, int32_t y, int32_t x, uint32_t image, void* asset) {
    if (Draw2dSlots.DrawImageModulated != nullptr) {
        Draw2dSlots.DrawImageModulated(clip[0], clip[1], clip[2], clip[3], y, x, kShadowColour, image, asset,
                                       &ScreenSurface);
    }
}

// Whether the point hits the button as its hit test decides (Disabled aside).
bool hits(int32_t y, int32_t x, UiNode* node) {
    UiSpriteButton* button = spriteOf(node);
    if (has(node, kUiSpriteRectHit)) return UiKind_Contains(node, y, x);
    // The frame is not added: an animated button is hit-tested against the first image of its
    // range, so its clickable shape stays the same while the frames change.
    uint32_t image = has(node, kUiSpriteHitOnImage) ? button->onImage : button->image;
    return UiKind_HitPixel(y, x, node->top, node->left, image, Ptr32_ToPointer<void>(button->asset));
}

// Back to frame 0 when the On frames have run out.
void restartOnFramesIfDone(UiSpriteButton* button) {
    // One frame counter serves both the normal and the On range, so it can lie past the end of the
    // On images. With onImage 40 and onImageEnd 44, frame 4 gives 44 and goes back to 0, while
    // frame 3 stays.
    if (button->onImage + button->frame >= button->onImageEnd) button->frame = 0;
}

// The Toggles forms of a press: click, set or flip On, then act now or, with
// ActOnEnd on an animated button, when the animation reaches its end.
void togglePress(UiNode* node, bool flip) {
    UiSpriteButton* button = spriteOf(node);
    if (has(node, kUiSpriteSound)) UiKind_PlayClick(button->sample);
    node->kindFlags = flip ? node->kindFlags ^ kUiSpriteOn : node->kindFlags | kUiSpriteOn;
    if (!has(node, kUiSpriteAnimated)) {
        UiAction_Enqueue(button->action, node);
        return;
    }
    // Running marks a run that has not reached its last frame yet; UiSpriteButton_AnimationStep
    // clears it there.
    node->kindFlags |= kUiSpriteRunning;
    // Nothing is queued here. The run starts from frame 0 and UiSpriteButton_AnimationStep queues
    // the action at its last frame.
    if (has(node, kUiSpriteActOnEnd)) {
        button->frame = 0;
        return;
    }
    restartOnFramesIfDone(button);
    UiAction_Enqueue(button->action, node);
}

}  // namespace

UiNodeRoutines UiSpriteButton_Routines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = UiSpriteButton_Relocate;
    r.draw = UiSpriteButton_Draw;
    r.primaryPress = UiSpriteButton_Press;
    r.primaryRelease = UiSpriteButton_Release;
    r.primaryDrag = UiSpriteButton_Drag;
    r.hitTest = UiSpriteButton_HitTest;
    r.key = UiButton_Key;
    r.disableById = UiNode_DisableIfId;
    r.enableById = UiNode_EnableIfId;
    return r;
}

UiNodeClass UiSpriteButtonClass = UiKind_Class(UiSpriteButton_Routines());

// An animated button draws one number from the generator, whatever its
// range: peers relocate the same pages and must stay in step.
void UiSpriteButton_Relocate(uint32_t base, UiNode* node) {
    UiSpriteButton* button = spriteOf(node);
    if (has(node, kUiSpriteAnimated)) {
        button->frame = 0;
        // With this flag set, image holds a 32-bit pointer to a description instead of an image
        // number. The description's offsets and ranges replace the node's own.
        if (has(node, kUiSpriteAnimationTable)) {
            const auto* description = Ptr32_ToPointer<const UiSpriteAnimation>(button->image);
            if (description != nullptr) {
                node->leftOffset = description->leftOffset;
                node->topOffset = description->topOffset;
                node->rightOffset = description->rightOffset;
                node->bottomOffset = description->bottomOffset;
                button->image = description->image;
                button->imageEnd = description->imageEnd;
                button->onImage = description->onImage;
                button->onImageEnd = description->onImageEnd;
            }
            // Cleared even for a null description, so that a second relocation does not take the
            // image number now stored in image for a pointer.
            node->kindFlags &= ~kUiSpriteAnimationTable;
        }
        // Drawn before the range is checked, so an empty range uses up a number too. For images 10
        // up to 14 (exclusive), a value of 7 gives 7 % 4 = frame 3, image 13.
        uint32_t value = Random_Next();
        // A range that is empty or reversed starts at frame 0.
        if (button->imageEnd > button->image) button->frame = value % (button->imageEnd - button->image);
    }
    UiNode_RelocateChildren(base, node);
}

void UiSpriteButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    UiSpriteButton* button = spriteOf(node);
    void* asset = Ptr32_ToPointer<void>(button->asset);
    bool on = has(node, kUiSpriteOn);
    // With HitOnImage the button stays invisible until it is On. These returns come before the
    // lock, so each successful lock is matched by the one unlock at the end.
    if (disabled(node) || asset == nullptr || (has(node, kUiSpriteHitOnImage) && !on)) return;
    if (!UiKind_LockSurface()) return;
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    bool animated = has(node, kUiSpriteAnimated);
    // The frame field counts only for animated buttons; the others show the first image of the
    // range.
    uint32_t frame = animated ? button->frame : 0;
    if (!on) {
        uint32_t image = button->image + frame;
        drawShadow(clip, node->top + button->shadowY, node->left + button->shadowX, image, asset);
        drawImage(clip, node->top, node->left, image, asset);
    } else {
        void* onAsset = asset;
        if (has(node, kUiSpriteOnAsset) && !animated) onAsset = Ptr32_ToPointer<void>(button->onAsset);
        uint32_t onImage = button->onImage + frame;
        drawShadow(clip, node->top + button->onShadowY, node->left + button->onShadowX, onImage, onAsset);
        // Order matters: the shadow lies lowest, then the normal image, then the On image over
        // both.
        if (has(node, kUiSpriteUnderDraw)) drawImage(clip, node->top, node->left, button->image + frame, asset);
        drawImage(clip, node->top, node->left, onImage, onAsset);
    }
    UiKind_UnlockSurface();
}

UiNode* UiSpriteButton_HitTest(int32_t y, int32_t x, UiNode* node) {
    if (disabled(node)) return nullptr;
    return hits(y, x, node) ? node : nullptr;
}

void UiSpriteButton_Press(int32_t, int32_t, int32_t, UiNode* node) {
    if (disabled(node)) return;
    UiSpriteButton* button = spriteOf(node);
    // Without Toggles a press only shows the On image; the click and the action wait for the
    // release.
    if (!has(node, kUiSpriteToggles)) {
        node->kindFlags |= kUiSpriteOn;
        if (has(node, kUiSpriteAnimated)) {
            if (has(node, kUiSpriteActOnEnd)) {
                button->frame = 0;
            } else {
                restartOnFramesIfDone(button);
            }
        }
    } else if (has(node, kUiSpriteToggleMode)) {
        // In ToggleMode each press flips On and acts. Without it a press only sets On, and one on
        // a button already On does nothing but redraw.
        togglePress(node, true);
    } else if (!has(node, kUiSpriteOn)) {
        togglePress(node, false);
    }
    UiNode_Invalidate(node);
}

void UiSpriteButton_Drag(int32_t, int32_t y, int32_t x, UiNode* node) {
    // Either flag is enough to leave On alone. An animated button thus stays On when the pointer
    // leaves it, and its release acts wherever it happens.
    if (disabled(node) || (node->kindFlags & (kUiSpriteToggles | kUiSpriteAnimated)) != 0) return;
    bool inside = hits(y, x, node);
    if (inside == has(node, kUiSpriteOn)) return;
    // On differs from inside here, so the flip makes them equal. Dragging off clears On, which
    // cancels the action at release; dragging back restores it.
    node->kindFlags ^= kUiSpriteOn;
    UiNode_Invalidate(node);
}

void UiSpriteButton_Release(int32_t, int32_t, int32_t, UiNode* node) {
    if (disabled(node) || has(node, kUiSpriteToggles)) return;
    UiSpriteButton* button = spriteOf(node);
    // The frame may have been counted in the On range. With image 10 and imageEnd 14, frame 5
    // would show image 15, so it restarts at 0 for the normal images.
    if (has(node, kUiSpriteAnimated) &&
        (has(node, kUiSpriteActOnEnd) || button->image + button->frame >= button->imageEnd)) {
        button->frame = 0;
    }
    // On is clear when the pointer was dragged off: no click and no action.
    if (!has(node, kUiSpriteOn)) return;
    if (has(node, kUiSpriteSound)) UiKind_PlayClick(button->sample);
    node->kindFlags &= ~kUiSpriteOn;
    UiAction_Enqueue(button->action, node);
    UiNode_Invalidate(node);
}

// Disabled is not checked, so the frames of a disabled button advance and a pending run still
// queues its action.
void UiSpriteButton_AnimationStep(UiNode* node) {
    if (!has(node, kUiSpriteAnimated)) return;
    UiSpriteButton* button = spriteOf(node);
    bool on = has(node, kUiSpriteOn);
    uint32_t first = on ? button->onImage : button->image;
    uint32_t end = on ? button->onImageEnd : button->imageEnd;
    button->frame += 1;
    if (first + button->frame >= end) button->frame = 0;
    // Tested after the wrap. For images 10 up to 14, frame 2 becomes 3, image 13, and a pending
    // run acts; the next step wraps to 0. In a range of one image each step is the last frame.
    if (first + button->frame >= end - 1) {
        // Both flags are needed, and Running is cleared right after, so a press acts once although
        // the animation keeps looping.
        if (has(node, kUiSpriteActOnEnd | kUiSpriteRunning)) UiAction_Enqueue(button->action, node);
        node->kindFlags &= ~kUiSpriteRunning;
    }
    UiNode_Invalidate(node);
}

// Steps the descendants, depth first, but not root itself.
void UiSpriteButton_AnimateTree(UiNode* root) {
    if (root == nullptr) return;
    // The draw routine identifies the buttons, so a class of another kind that shares it is
    // stepped too. The slot is read once, at the first call, when UiSpriteButtonClass must already
    // be filled.
    static const uint32_t draw = UiSpriteButtonClass.slots[kUiSlotDraw];
    for (UiNode* child = UiNode_At(root->firstChild); child != nullptr; child = UiNode_At(child->nextSibling)) {
        if (UiNode_Class(child)->slots[kUiSlotDraw] == draw) UiSpriteButton_AnimationStep(child);
        UiSpriteButton_AnimateTree(child);
    }
}

// Unlike UiSpriteButton_Release it neither exempts Toggles buttons nor resets the frame.
void UiInGameButton_Release(int32_t, int32_t, int32_t, UiNode* node) {
    if (disabled(node) || !has(node, kUiSpriteOn)) return;
    UiInGameButton* button = reinterpret_cast<UiInGameButton*>(node);
    node->kindFlags &= ~kUiSpriteOn;
    // Stored before the action is queued, so the record already holds the modifier keys as they
    // were at the release.
    button->modifiers = KeyModifierState;
    if (has(node, kUiSpriteSound) && button->sprite.sample != 0) UiKind_PlayClick(button->sprite.sample);
    UiAction_Enqueue(button->sprite.action, node);
    UiNode_Invalidate(node);
}
