// The image button: an image whose press opens its children as a popup.
// The popup stays open (pending) after the first release and takes the next
// left or middle press first; dragging into it presses the child under the
// pointer with a synthetic press far outside (so it shows pressed without
// acting) and releases the previous one far away, so only the child under
// the pointer at the release acts. A held right button clicks the child
// under the pointer once per hold.
#include "platform/input.h"
#include "ui/basic_kinds.h"
#include "ui/frame.h"
#include "ui/kind_support.h"
#include "ui/button.h"

// Popup state lives in the node's kindFlags, the child under a press in pressedChild, and the
// button whose popup waits for a press in UiImageButtonPending. A press on the closed button sets
// Open, On, Armed and FirstRelease; a release while still Armed trades Armed for Pending and the
// popup stays. Once the pointer has left the image Armed is gone, and a release goes to the
// pressed child or closes the popup. A press on the image while On clears the popup flags, and the
// release after it finishes the closing. UiImageButton_HitTest also changes flags.
UiNode* UiImageButtonPending;

namespace {

constexpr int32_t kFar = 0x70000000;
constexpr uint32_t kRightButton = 4;

UiImageButton* buttonOf(UiNode* node) { return reinterpret_cast<UiImageButton*>(node); }
// True when all of the given flags are set, not just one of them.
bool has(const UiNode* node, uint32_t flags) { return (node->kindFlags & flags) == flags; }
bool disabled(const UiNode* node) { return (node->state & kUiDisabled) != 0; }

// The pixel test of the button's own image at its corner.
bool onOwnImage(int32_t y, int32_t x, UiNode* node) {
    // With kUiImageUseOnImage the on image gives the clickable shape even while the button is off
    // and draws no image of its own.
    UiImageButton* button = buttonOf(node);
    uint32_t image = has(node, kUiImageUseOnImage) ? button->onImage : button->image;
    return UiKind_HitPixel(y, x, node->top, node->left, image, Ptr32_ToPointer<void>(button->asset));
}

// Open and On are left set, so the popup goes on being drawn.
void becomePending(UiNode* node) {
    node->kindFlags = (node->kindFlags & ~kUiImageArmed) | kUiImagePending;
    UiImageButtonPending = node;
}

// This also runs on the release after a press that already cleared Open and On. The sound is then
// the closing click, which the press left out because Pending was set.
void closePopup(UiNode* node) {
    UiImageButtonPending = nullptr;
    bool sound = has(node, kUiImagePressSound);
    node->kindFlags &= ~(kUiImageOpen | kUiImageOn | kUiImageArmed | kUiImagePending);
    if (sound) UiKind_PlayClick(buttonOf(node)->sample);
}

void releaseFar(UiNode* child) {
    UiNode_CallPointer(kUiSlotPrimaryDrag, 0, kFar, kFar, child);
    UiNode_CallPointer(kUiSlotPrimaryRelease, 0, kFar, kFar, child);
}

bool isChild(const UiNode* hit, const UiNode* node) { return hit != nullptr && hit != node; }

UiNodeRoutines routines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiImageButton_Draw;
    r.layout = UiNode_LayoutInParent;
    r.primaryPress = UiImageButton_Press;
    r.primaryRelease = UiImageButton_Release;
    r.primaryDrag = UiImageButton_Drag;
    r.pointerOver = UiImageButton_PointerOver;
    r.hitTest = UiImageButton_HitTest;
    r.key = UiButton_Key;
    r.disableById = UiNode_DisableIfId;
    r.enableById = UiNode_EnableIfId;
    r.tick = UiImageButton_Tick;
    return r;
}

}  // namespace

UiNodeClass UiImageButtonClass = UiKind_Class(routines());

void UiImageButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    // Children are drawn first and outside this lock, so the button's own image lies over its
    // popup.
    if (has(node, kUiImageOpen)) UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
    bool on = has(node, kUiImageOn);
    if (has(node, kUiImageUseOnImage) && !on) return;
    UiImageButton* button = buttonOf(node);
    void* asset = Ptr32_ToPointer<void>(button->asset);
    if (asset == nullptr || Draw2dSlots.DrawImage == nullptr || !UiKind_LockSurface()) return;
    Draw2dSlots.DrawImage(clipBottom, clipRight, clipTop, clipLeft, node->top, node->left,
                          on ? button->onImage : button->image, asset, &ScreenSurface);
    UiKind_UnlockSurface();
}

UiNode* UiImageButton_HitTest(int32_t y, int32_t x, UiNode* node) {
    if (disabled(node)) return nullptr;
    if (onOwnImage(y, x, node)) return node;
    // Asking about a point off the image disarms the button, so a later release no longer leaves
    // the popup pending by way of Armed.
    node->kindFlags &= ~kUiImageArmed;
    if (!has(node, kUiImageOpen)) return nullptr;
    if (UiNode* child = UiNode_HitTestChildren(y, x, UiNode_At(node->firstChild))) return child;
    // Between press and release UiImageButtonPending is null, and a point that hits nothing still
    // belongs to the button. While a popup is pending, such a point is answered with null.
    return UiImageButtonPending == nullptr ? node : nullptr;
}

void UiImageButton_Press(int32_t, int32_t y, int32_t x, UiNode* node) {
    if (disabled(node)) return;
    UiImageButton* button = buttonOf(node);
    if (has(node, kUiImagePressSound) && !has(node, kUiImagePending)) UiKind_PlayClick(button->sample);
    button->pressedChild = 0;
    UiImageButtonPending = nullptr;
    constexpr uint32_t kPopupFlags = kUiImageOpen | kUiImageOn | kUiImageArmed | kUiImageFirstRelease;
    // A press off the image while the popup is open sets the same flags again, which arms the
    // button until a hit test lands off the image.
    if (has(node, kUiImageOn) && onOwnImage(y, x, node)) {
        node->kindFlags &= ~kPopupFlags;
    } else {
        node->kindFlags |= kPopupFlags;
    }
    UiNode_Invalidate(node);
}

void UiImageButton_Drag(int32_t wheel, int32_t y, int32_t x, UiNode* node) {
    if (disabled(node) || !has(node, kUiImageOpen)) return;
    UiImageButton* button = buttonOf(node);
    UiNode* hit = UiImageButton_HitTest(y, x, node);
    if (hit != node) node->kindFlags &= ~kUiImageArmed;
    UiNode* pressed = Ptr32_ToPointer<UiNode>(button->pressedChild);
    if (isChild(hit, node) && hit != pressed) {
        UiNode_CallPointer(kUiSlotPrimaryPress, 0, kFar, kFar, hit);
        UiNode_CallPointer(kUiSlotPrimaryDrag, wheel, y, x, hit);
        // The new child is recorded before the old one is released, so handlers run by that
        // release already find the new state.
        button->pressedChild = Ptr32_FromPointer(hit);
        if (pressed != nullptr) releaseFar(pressed);
    } else if (isChild(hit, node)) {
        UiNode_CallPointer(kUiSlotPrimaryDrag, wheel, y, x, hit);
    } else if (pressed != nullptr) {
        releaseFar(pressed);
    }
    UiRedraw_InvalidateAllPages();
}

void UiImageButton_Release(int32_t wheel, int32_t y, int32_t x, UiNode* node) {
    if (disabled(node)) return;
    UiImageButton* button = buttonOf(node);
    if (has(node, kUiImageArmed)) {
        becomePending(node);
    } else if (button->pressedChild != 0) {
        UiNode* child = Ptr32_ToPointer<UiNode>(button->pressedChild);
        button->pressedChild = 0;
        UiNode_CallPointer(kUiSlotPrimaryRelease, wheel, y, x, child);
        // The press sets FirstRelease, so a release on a child normally leaves the popup pending.
        // It closes here when Pending is set and UiImageButton_Tick has cleared FirstRelease since
        // the press.
        if (has(node, kUiImagePending) && !has(node, kUiImageFirstRelease)) {
            closePopup(node);
        } else {
            becomePending(node);
        }
    } else {
        closePopup(node);
    }
    UiNode_Invalidate(node);
}

uint32_t UiImageButton_PointerOver(int32_t y, int32_t x, UiNode* node) {
    if (!has(node, kUiImageOpen) || onOwnImage(y, x, node)) return 0;
    if (UiNode* child = UiNode_HitTestChildren(y, x, UiNode_At(node->firstChild))) {
        return UiNode_CallPointerOver(y, x, child);
    }
    // Inside the node's area, off the image and the children, the answer is 8 while no popup is
    // pending, else 0.
    if (UiKind_Contains(node, y, x)) return UiImageButtonPending == nullptr ? 8 : 0;
    return 0;
}

void UiImageButton_Tick(UiNode* node) {
    const MouseLatchRecord& last = MouseLatch;
    bool rightHeld = (last.buttons & kRightButton) != 0;
    if (has(node, kUiImageRightHeld)) {
        if (!rightHeld) node->kindFlags &= ~kUiImageRightHeld;
        return;
    }
    if (!rightHeld) return;
    UiNode* hit = UiImageButton_HitTest(last.y, last.x, node);
    // Set before the child test, so a hold that begins off the children is used up as well:
    // sliding onto a child afterwards does not click it until the button has been let go.
    node->kindFlags |= kUiImageRightHeld;
    if (!isChild(hit, node)) return;
    node->kindFlags &= ~kUiImageFirstRelease;
    UiNode_CallPointer(kUiSlotPrimaryRelease, last.wheel, last.y, last.x, hit);
    UiNode_CallPointer(kUiSlotPrimaryPress, last.wheel, last.y, last.x, hit);
    UiNode_CallPointer(kUiSlotPrimaryDrag, last.wheel, last.y, last.x, hit);
}
