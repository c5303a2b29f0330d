// The push button: a bordered caption that acts on release (or on press when
// it toggles), with the heavy Default frame that Enter presses and the
// Cancel flag that Escape presses.
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/richtext_layout.h"
#include "ui/window_frame.h"

UiNodeRoutines UiPushButton_Routines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = UiPushButton_Relocate;
    r.draw = UiPushButton_Draw;
    r.primaryPress = UiPushButton_PressIfEnabled;
    r.primaryRelease = UiPushButton_Release;
    r.primaryDrag = UiPushButton_TrackPointer;
    r.hitTest = UiPushButton_HitTest;
    r.key = UiButton_Key;
    r.disableById = UiNode_DisableIfId;
    r.enableById = UiNode_EnableIfId;
    return r;
}

namespace {

bool disabled(const UiNode* node) { return (node->state & kUiDisabled) != 0; }

void act(UiNode* node) {
    UiAction_Enqueue(UiButton_Of(node)->actionId, node);
    UiNode_Invalidate(node);
}

}  // namespace

UiNodeClass UiPushButtonClass = UiNodeClass_Make(UiPushButton_Routines());

void UiPushButton_Relocate(uint32_t base, UiNode* node) {
    if ((node->kindFlags & kUiButtonDefault) != 0) {
        node->leftOffset -= 2;
        node->topOffset -= 2;
        node->rightOffset += 2;
        node->bottomOffset += 2;
    }
    UiNode_RelocateChildren(base, node);
}

void UiPushButton_PressIfEnabled(int32_t, int32_t, int32_t, UiNode* node) {
    if (disabled(node)) return;
    uint32_t flags = node->kindFlags;
    if ((flags & kUiButtonToggles) == 0) {
        // The pressed look; the button acts on release.
        node->kindFlags |= kUiButtonOn;
        UiNode_Invalidate(node);
        return;
    }
    if ((flags & kUiButtonToggleMode) != 0) {
        UiButton_Click(node);
        node->kindFlags ^= kUiButtonOn;
    } else {
        if ((flags & kUiButtonOn) != 0) return;
        UiButton_Click(node);
        node->kindFlags |= kUiButtonOn;
    }
    act(node);
}

// The drag slot runs only for the node holding the capture (or for a label's
// focus child the label forwards to): the pressed look follows the pointer.
void UiPushButton_TrackPointer(int32_t, int32_t y, int32_t x, UiNode* node) {
    if (disabled(node) || (node->kindFlags & kUiButtonToggles) != 0) return;
    uint32_t on = UiPushButton_HitInside(y, x, node) ? kUiButtonOn : 0;
    if ((node->kindFlags & kUiButtonOn) == on) return;
    node->kindFlags ^= kUiButtonOn;
    UiNode_Invalidate(node);
}

void UiPushButton_Release(int32_t, int32_t, int32_t, UiNode* node) {
    if (disabled(node)) return;
    uint32_t flags = node->kindFlags;
    if ((flags & kUiButtonToggles) != 0 || (flags & kUiButtonOn) == 0) return;
    UiButton_Click(node);
    node->kindFlags &= ~kUiButtonOn;
    act(node);
}

UiNode* UiPushButton_HitTest(int32_t y, int32_t x, UiNode* node) {
    if (disabled(node) || !UiPushButton_HitInside(y, x, node)) return nullptr;
    return node;
}

void UiPushButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    UiButton* button = UiButton_Of(node);
    uint32_t flags = node->kindFlags;
    bool off = disabled(node);
    if (off && (flags & kUiButtonHideWhenDisabled) != 0) return;
    if (UiWidget_LockSurface()) {
        bool isDefault = (flags & kUiButtonDefault) != 0;
        uint32_t base = off ? (isDefault ? 164 : 140) : (isDefault ? 148 : 74);
        if (!off && (flags & kUiButtonOn) != 0) base += 8;
        if (!(off && (flags & kUiButtonNoFrameWhenDisabled) != 0)) {
            const int32_t rect[4] = {node->left, node->top, node->right, node->bottom};
            UiBorder_Draw(rect, base, clip);
        }
        uint32_t stateColour = off ? 2 : (flags & kUiButtonOn) != 0 ? 1 : 0;
        uint32_t textFlags = UiWidget_CaptionFlags(flags, &button->textFlags, stateColour);
        const char16_t* text = UiWidget_Text(button->text);
        uint64_t size = RichText_Measure(textFlags, text);
        int32_t textWidth = static_cast<int32_t>(size & 0xFFFFFFFFu), textHeight = static_cast<int32_t>(size >> 32);
        // The caption sits in the middle of the border's inside (its edge
        // images differ in size), cut after a whole word with an ellipsis
        // when it is wider than the inside rather than drawn over the border.
        const int32_t insideLeft = node->left + UiWindowImage_Width(base + 5);
        const int32_t insideRight = node->right - UiWindowImage_Width(base + 6);
        const int32_t insideTop = node->top + UiWindowImage_Height(base + 4);
        const int32_t insideBottom = node->bottom - UiWindowImage_Height(base + 7);
        const int32_t inside = insideRight - insideLeft - 4;
        char16_t fitted[256];
        if (textWidth > inside) {
            textWidth = RichText_FitLine(textFlags, text, inside, fitted, sizeof fitted / sizeof fitted[0]);
            text = fitted;
        }
        int32_t x = insideLeft + ((insideRight - insideLeft - textWidth) >> 1);
        int32_t y = RichText_CentredTop(textFlags, textHeight, insideTop, insideBottom);
        bool frame = (node->state & kUiFocused) != 0 && (flags & kUiButtonNoFocusFrame) == 0;
        // The focus frame goes under the caption: a frame whose art is
        // drawn across the text line never hides the caption.
        if (frame) UiWidget_CaptionFocusFrame(clip, y, x, textWidth, 1);
        RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, textFlags, text, y, x);
        UiWidget_UnlockSurface();
    }
    if (!off) UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}
