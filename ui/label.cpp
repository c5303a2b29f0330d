// Labels and text blocks. A label draws one line of rich text and may carry
// a focus child: a control inside it that takes the label's input. The label
// is then focusable in the child's place and lends it the focus for the
// length of each forwarded slot call and of the children's draw, so the
// child looks and acts focused while the focus stays with the label.
#include "core/log.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/richtext_layout.h"
#include "ui/window_frame.h"

namespace {

// Latch for a message that a focused label could otherwise log on every draw;
// UiLabel_ResetMessages arms it again.
bool focusNotLentLogged;

UiLabel* labelOf(UiNode* node) { return reinterpret_cast<UiLabel*>(node); }

// Both 0 and kUiNone mean that there is no focus child. The link becomes an address only in
// UiLabel_Relocate, so this must not be called on a label before that has run.
UiNode* focusChildOf(UiNode* node) {
    uint32_t link = labelOf(node)->focusChild;
    return link == 0 || link == kUiNone ? nullptr : UiNode_At(link);
}

// The same field holds either a stream pointer or a text number for UiWidget_Text, and
// kUiTextIsStream decides which. A null stream becomes a shared empty string, so the measuring and
// drawing calls get a valid pointer.
char16_t* textOf(uint32_t kindFlags, uint32_t text) {
    if ((kindFlags & kUiTextIsStream) != 0) {
        static char16_t empty[1] = {0};
        return text == 0 ? empty : Ptr32_ToPointer<char16_t>(text);
    }
    return UiWidget_Text(text);
}

// A stream pointer still relative to its template becomes an address.
void relocateStream(uint32_t base, UiNode* node, uint32_t* text) {
    if ((node->kindFlags & kUiTextStreamRelative) == 0) return;
    *text = Ptr32_FromValue(uint64_t{*text} + base);
    // Clearing the flag keeps a second relocation from adding the base to an address.
    node->kindFlags &= ~kUiTextStreamRelative;
}

void logFocusNotLent(UiNode* label, UiNode* child, const char* framebuffer) {
    if (focusNotLentLogged) return;
    focusNotLentLogged = true;
    Log_Write("focused label %p: focus not lent (focus child %p, framebuffer %s)", static_cast<void*>(label),
              static_cast<void*>(child), framebuffer);
}

// The focus lent to the child while one of its slots runs.
struct LentFocus {
    UiNode* label;
    UiNode* child;
    // True when the label held the focus at the moment of lending; giveBack needs it to tell a
    // focus that moved away from one the label never had.
    bool lent;
};

// Moves UiFocusNode to the child only when the label holds it. The label's own kUiFocused bit
// stays set meanwhile, so each call must be paired with giveBack.
LentFocus lend(UiNode* label, UiNode* child) {
    LentFocus l{label, child, UiFocusNode == UiNode_Link(label)};
    if (l.lent) {
        child->state |= kUiFocused;
        UiFocusNode = UiNode_Link(child);
    }
    return l;
}

// Settles the focus by where it is after the call, not by what was lent. If the child holds it,
// even because it took the focus itself during the call, it goes to the label. If the focus is
// already back on the label, nothing changes.
void giveBack(const LentFocus& l) {
    if (UiFocusNode == UiNode_Link(l.child)) {
        l.child->state &= ~kUiFocused;
        UiFocusNode = UiNode_Link(l.label);
        // Needed when nothing was lent and the child took the focus itself: the label's bit was
        // not set then.
        l.label->state |= kUiFocused;
    } else if (l.lent && UiFocusNode != UiNode_Link(l.label)) {
        // The child moved the focus on: the label no longer holds it.
        l.label->state &= ~kUiFocused;
    }
}

// Shared path of the pointer slots other than SecondaryPress and the wheel. The label is
// invalidated after the focus is back, whether or not the child reacted.
void forwardPointer(UiSlot slot, int32_t wheel, int32_t y, int32_t x, UiNode* node) {
    UiNode* child = focusChildOf(node);
    if (child == nullptr) return;
    LentFocus l = lend(node, child);
    UiNode_CallPointer(slot, wheel, y, x, child);
    giveBack(l);
    UiNode_Invalidate(node);
}

void primaryPress(int32_t w, int32_t y, int32_t x, UiNode* n) { forwardPointer(kUiSlotPrimaryPress, w, y, x, n); }
void primaryRelease(int32_t w, int32_t y, int32_t x, UiNode* n) { forwardPointer(kUiSlotPrimaryRelease, w, y, x, n); }
void secondaryRelease(int32_t w, int32_t y, int32_t x, UiNode* n) {
    forwardPointer(kUiSlotSecondaryRelease, w, y, x, n);
}
void primaryDrag(int32_t w, int32_t y, int32_t x, UiNode* n) { forwardPointer(kUiSlotPrimaryDrag, w, y, x, n); }
void secondaryDrag(int32_t w, int32_t y, int32_t x, UiNode* n) { forwardPointer(kUiSlotSecondaryDrag, w, y, x, n); }

// The default SecondaryPress climbs to the parent: a child inside the label
// would hand the press straight back, so then only the focus is lent.
void secondaryPress(int32_t w, int32_t y, int32_t x, UiNode* node) {
    UiNode* child = focusChildOf(node);
    if (child == nullptr) return;
    LentFocus l = lend(node, child);
    if (child->parent != UiNode_Link(node)) UiNode_CallPointer(kUiSlotSecondaryPress, w, y, x, child);
    giveBack(l);
    UiNode_Invalidate(node);
}

// The child chooses the pointer shape while it holds the lent focus; without a child the answer is
// 0.
uint32_t pointerOver(int32_t y, int32_t x, UiNode* node) {
    UiNode* child = focusChildOf(node);
    if (child == nullptr) return 0;
    LentFocus l = lend(node, child);
    uint32_t shape = UiNode_CallPointerOver(y, x, child);
    giveBack(l);
    UiNode_Invalidate(node);
    return shape;
}

// A label with a focus child is invalidated on every tick, even if the child changed nothing.
void tick(UiNode* node) {
    UiNode* child = focusChildOf(node);
    if (child == nullptr) return;
    LentFocus l = lend(node, child);
    UiNode_CallTick(child);
    giveBack(l);
    UiNode_Invalidate(node);
}

// Starts from the defaults, so a slot not set here keeps the standard node behaviour.
UiNodeRoutines labelRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = UiLabel_Relocate;
    r.draw = UiLabel_Draw;
    r.primaryPress = primaryPress;
    r.primaryRelease = primaryRelease;
    r.secondaryPress = secondaryPress;
    r.secondaryRelease = secondaryRelease;
    r.primaryDrag = primaryDrag;
    r.secondaryDrag = secondaryDrag;
    r.pointerOver = pointerOver;
    r.hitTest = UiLabel_HitTest;
    r.key = UiLabel_Key;
    r.tick = tick;
    r.wheel = UiLabel_Wheel;
    return r;
}
UiNodeRoutines textBlockRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = UiTextBlock_Relocate;
    r.draw = UiTextBlock_Draw;
    return r;
}

}  // namespace

UiNodeClass UiLabelClass = UiNodeClass_Make(labelRoutines());
UiNodeClass UiTextBlockClass = UiNodeClass_Make(textBlockRoutines());

void UiLabel_ResetMessages() { focusNotLentLogged = false; }

void UiLabel_Relocate(uint32_t base, UiNode* node) {
    UiLabel* label = labelOf(node);
    UiNode_RelocateChildren(base, node);
    relocateStream(base, node, &label->text);
    // The two "no child" values must be sorted out before the base is added, or they would turn
    // into bogus addresses.
    if (label->focusChild == 0 || label->focusChild == kUiNone) return;
    label->focusChild = Ptr32_FromValue(uint64_t{label->focusChild} + base);
    // The label takes over being focusable from the child, but one already marked as a tab stop or
    // focusable keeps its own setting.
    if ((node->state & (kUiTabStop | kUiFocusable)) == 0) node->state |= kUiFocusable;
    // The child is reached through the label only.
    UiNode_At(label->focusChild)->state &= ~(kUiTabStop | kUiFocusable);
}

void UiLabel_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    UiLabel* label = labelOf(node);
    uint32_t kind = node->kindFlags;
    // Returns before the children are drawn, so a hidden label hides its whole subtree.
    if ((node->state & kUiDisabled) != 0 && (kind & kUiLabelHideWhenDisabled) != 0) return;
    UiNode* child = focusChildOf(node);
    bool focusNode = UiFocusNode == UiNode_Link(node);
    // The text takes the state colour of a disabled focus child; the label's own disabled bit does
    // not count here.
    uint32_t stateColour = child != nullptr && (child->state & kUiDisabled) != 0 ? 2 : 0;
    // The low half is rebuilt for each draw, so no caption flags linger from the last one; the
    // high half is kept.
    label->textFlags &= ~0xFFFFu;
    uint32_t textFlags = UiWidget_CaptionFlags(kind, &label->textFlags, stateColour);
    const char16_t* text = textOf(kind, label->text);
    // Window image 134 sets both the room at each end of the text and the line height used for
    // vertical placement.
    int32_t endWidth = UiWindowImage_Width(134), lineHeight = UiWindowImage_Height(134);
    int32_t w = static_cast<int32_t>(RichText_Measure(textFlags, text) & 0xFFFFFFFFu);
    if (child != nullptr) w += 2 * endWidth;
    // Centre wins over right. With a node 200 wide, text 80 wide and ends of 10, w is 100 and dx
    // is 50, so the text itself starts 60 from the node's left. Text wider than the node gives a
    // negative dx and starts left of it.
    int32_t dx = (kind & kUiLabelCentre) != 0 ? (node->width - w) / 2 : (kind & kUiLabelRight) != 0 ? node->width - w : 0;
    int32_t dy = (kind & kUiLabelMiddle) != 0   ? (node->height - lineHeight) / 2
                 : (kind & kUiLabelBottom) != 0 ? node->height - lineHeight
                                                : 0;
    int32_t x = node->left + dx, y = node->top + dy;
    // Without the surface the label's text and frame are skipped, but the children still get their
    // draw call, with no focus lent.
    if (!UiWidget_LockSurface()) {
        if (focusNode) logFocusNotLent(node, child, "unavailable");
        UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
        return;
    }
    if ((node->state & kUiFocused) != 0) {
        // The frame is drawn twice, first one pixel down and right with a last argument of 1, then
        // in place over it. Both come before the text, which therefore lies on top.
        UiFocusFrame_Draw(clip, y + 1, x + 1, w - 1, endWidth, 1);
        UiFocusFrame_Draw(clip, y, x, w - 1, endWidth, 0);
    }
    if (child != nullptr) {
        RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, textFlags, text, y + 1, x + endWidth);
    } else {
        RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, textFlags, text, y, x);
    }
    // The lock is released before the children draw, so their draw slots run outside it.
    UiWidget_UnlockSurface();
    // Lends the focus for the children's draw. Unlike giveBack, this puts it back on the label
    // without checking where it went.
    if (focusNode && child != nullptr) {
        child->state |= kUiFocused;
        UiFocusNode = UiNode_Link(child);
        UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
        UiFocusNode = UiNode_Link(node);
        child->state &= ~kUiFocused;
        return;
    }
    if (focusNode) logFocusNotLent(node, child, "accessed");
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}

// Hits on the label or its focus child both answer the label, so that input passes through the
// forwarding slots; a disabled child makes them miss. Hits on other children stand.
UiNode* UiLabel_HitTest(int32_t y, int32_t x, UiNode* node) {
    UiNode* hit = UiNode_HitTest(y, x, node);
    UiNode* child = focusChildOf(node);
    if (child == nullptr || (hit != node && hit != child)) return hit;
    return (child->state & kUiDisabled) != 0 ? nullptr : node;
}

uint8_t UiLabel_Key(uint32_t modifiers, uint32_t key, UiNode* node) {
    // Tab is answered as not taken before the child sees it, so the child cannot hold on to it.
    if (key == kUiKeyTab) return 1;
    // A test of two bits, not of a character class: 0x31 is swallowed, 0x41 goes on to the child.
    if ((node->kindFlags & kUiLabelSwallowPunctuation) != 0 && key <= 0xFFFF && (key & 0x30) != 0) return 0;
    UiNode* child = focusChildOf(node);
    if (child == nullptr) return 1;
    uint8_t result = UiNode_CallKey(modifiers, key, child);
    if (result == 0) UiNode_Invalidate(node);
    return result;
}

void UiLabel_Wheel(int32_t wheel, int32_t y, int32_t x, UiNode* node) {
    UiNode* child = focusChildOf(node);
    // A child that does not use the wheel may forward it up to its parent, which can be this
    // label. The flag marks that second arrival and sends it on upwards instead of back to the
    // child, which would never end.
    if ((node->kindFlags & kUiLabelForwardingWheel) != 0 || child == nullptr) {
        UiNode_ForwardWheel(wheel, y, x, node);
        return;
    }
    node->kindFlags |= kUiLabelForwardingWheel;
    LentFocus l = lend(node, child);
    UiNode_CallPointer(kUiSlotWheel, wheel, y, x, child);
    giveBack(l);
    UiNode_Invalidate(node);
    node->kindFlags &= ~kUiLabelForwardingWheel;
}

void UiTextBlock_Relocate(uint32_t base, UiNode* node) {
    UiNode_RelocateChildren(base, node);
    relocateStream(base, node, &reinterpret_cast<UiTextBlock*>(node)->text);
}

void UiTextBlock_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    auto* block = reinterpret_cast<UiTextBlock*>(node);
    uint32_t kind = node->kindFlags;
    // The wrap width follows the node's current width on each draw unless the block keeps its own.
    if ((kind & kUiTextBlockKeepWrap) == 0) block->wrapWidth = node->width;
    block->textFlags &= ~0xFFFFu;
    uint32_t textFlags = UiWidget_CaptionFlags(kind, &block->textFlags, 0);
    // If the lock fails only the text is left out; the children are drawn either way.
    if (UiWidget_LockSurface()) {
        RichText_DrawStream(clipBottom, clipRight, clipTop, clipLeft, textFlags, textOf(kind, block->text),
                            block->wrapWidth, node->top, node->left);
        UiWidget_UnlockSurface();
    }
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}
