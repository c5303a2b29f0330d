// The node tree's default routines and tree operations.
#include "ui/node.h"

#include "ui/scroll_list.h"

#include "ui/input.h"

// Starting point for a kind's table: a kind changes the routines it needs and UiNodeClass_Fill
// stores the result. With these defaults layout, state flags and by-id calls travel down to the
// children, secondary presses and wheel steps climb to the parent, and primary presses and keys
// are ignored.
UiNodeRoutines UiNodeRoutines_Defaults() {
    UiNodeRoutines r{};
    r.relocate = UiNode_RelocateChildren;
    // UiNode_Nop is overloaded; the type of the field assigned picks the overload, here the one
    // without arguments.
    r.reserved = UiNode_Nop;
    r.draw = nullptr;
    r.layout = UiNode_LayoutChildren;
    r.primaryPress = UiNode_Nop;
    r.primaryRelease = UiNode_Nop;
    r.secondaryPress = UiNode_ForwardSecondaryPress;
    r.secondaryRelease = UiNode_Nop;
    r.primaryDrag = UiNode_Nop;
    r.secondaryDrag = UiNode_Nop;
    r.pointerOver = UiNode_IgnorePointerOver;
    r.hitTest = UiNode_HitTest;
    r.key = UiNode_IgnoreKey;
    r.setStateFlags = UiNode_SetStateFlags;
    r.disableById = UiNode_BroadcastDisableById;
    r.enableById = UiNode_BroadcastEnableById;
    r.tick = UiNode_Nop;
    r.wheel = UiNode_ForwardWheel;
    return r;
}

// Null must become 0, because UiNode_Slot tests for 0 to find an empty slot. It widens the stored
// 32 bits back into a pointer, so routines must lie at addresses that fit 32 bits.
template <class Fn>
static uint32_t codeAddress(Fn routine) {
    return routine == nullptr ? 0 : Ptr32_FromPointer(reinterpret_cast<const void*>(routine));
}

// The table keeps bare addresses and loses the signatures. Each UiNode_Call wrapper casts back to
// a function type, so a signature changed in UiNodeRoutines must be changed in its wrapper as
// well.
void UiNodeClass_Fill(UiNodeClass* table, const UiNodeRoutines& r) {
    uint32_t* s = table->slots;
    s[kUiSlotRelocate] = codeAddress(r.relocate);
    s[kUiSlotReserved] = codeAddress(r.reserved);
    s[kUiSlotDraw] = codeAddress(r.draw);
    s[kUiSlotLayout] = codeAddress(r.layout);
    s[kUiSlotPrimaryPress] = codeAddress(r.primaryPress);
    s[kUiSlotPrimaryRelease] = codeAddress(r.primaryRelease);
    s[kUiSlotSecondaryPress] = codeAddress(r.secondaryPress);
    s[kUiSlotSecondaryRelease] = codeAddress(r.secondaryRelease);
    s[kUiSlotPrimaryDrag] = codeAddress(r.primaryDrag);
    s[kUiSlotSecondaryDrag] = codeAddress(r.secondaryDrag);
    s[kUiSlotPointerOver] = codeAddress(r.pointerOver);
    s[kUiSlotHitTest] = codeAddress(r.hitTest);
    s[kUiSlotKey] = codeAddress(r.key);
    s[kUiSlotSetStateFlags] = codeAddress(r.setStateFlags);
    s[kUiSlotDisableById] = codeAddress(r.disableById);
    s[kUiSlotEnableById] = codeAddress(r.enableById);
    s[kUiSlotTick] = codeAddress(r.tick);
    s[kUiSlotWheel] = codeAddress(r.wheel);
}

// Slot calls --------------------------------------------------------------------

void UiNode_CallRelocate(uint32_t base, UiNode* node) {
    if (auto fn = UiNode_Slot<void (*)(uint32_t, UiNode*)>(node, kUiSlotRelocate)) fn(base, node);
}
void UiNode_CallDraw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    if (auto fn = UiNode_Slot<decltype(UiNodeRoutines::draw)>(node, kUiSlotDraw)) {
        fn(clipBottom, clipRight, clipTop, clipLeft, node);
    }
}
void UiNode_CallLayout(UiNode* node) {
    if (auto fn = UiNode_Slot<void (*)(UiNode*)>(node, kUiSlotLayout)) fn(node);
}
// Fits the slots of type UiPointerRoutine: press, release, drag and wheel. Any other slot number
// would call a routine through the wrong signature.
void UiNode_CallPointer(UiSlot slot, int32_t wheel, int32_t y, int32_t x, UiNode* node) {
    if (auto fn = UiNode_Slot<UiPointerRoutine>(node, slot)) fn(wheel, y, x, node);
}
uint32_t UiNode_CallPointerOver(int32_t y, int32_t x, UiNode* node) {
    auto fn = UiNode_Slot<decltype(UiNodeRoutines::pointerOver)>(node, kUiSlotPointerOver);
    return fn != nullptr ? fn(y, x, node) : 0;
}
UiNode* UiNode_CallHitTest(int32_t y, int32_t x, UiNode* node) {
    auto fn = UiNode_Slot<decltype(UiNodeRoutines::hitTest)>(node, kUiSlotHitTest);
    return fn != nullptr ? fn(y, x, node) : node;
}
uint8_t UiNode_CallKey(uint32_t modifiers, uint32_t key, UiNode* node) {
    auto fn = UiNode_Slot<decltype(UiNodeRoutines::key)>(node, kUiSlotKey);
    return fn != nullptr ? fn(modifiers, key, node) : 1;
}
void UiNode_CallSetStateFlags(uint32_t value, uint32_t mask, UiNode* node) {
    if (auto fn = UiNode_Slot<decltype(UiNodeRoutines::setStateFlags)>(node, kUiSlotSetStateFlags)) {
        fn(value, mask, node);
    }
}
// Meant for kUiSlotDisableById and kUiSlotEnableById, whose routines share this signature.
void UiNode_CallById(UiSlot slot, uint32_t id, UiNode* node) {
    if (auto fn = UiNode_Slot<void (*)(uint32_t, UiNode*)>(node, slot)) fn(id, node);
}
void UiNode_CallTick(UiNode* node) {
    if (auto fn = UiNode_Slot<void (*)(UiNode*)>(node, kUiSlotTick)) fn(node);
}

// Default routines -------------------------------------------------------------

static uint32_t relocatedLink(uint32_t link, uint32_t base) {
    // A template link is an offset from the base: link 0x50 with base 0x10000000 becomes
    // 0x10000050. The none mark must stay as it is, or the end of a chain would turn into an
    // address. The sum is formed in 64 bits, so a carry reaches Ptr32_FromValue.
    return link == kUiNone ? kUiNone : Ptr32_FromValue(static_cast<uint64_t>(link) + base);
}

// Children whose width is no longer -1 were relocated before: the walk stops
// at the first of them, so a copy is never relocated twice.
void UiNode_RelocateChildren(uint32_t base, UiNode* node) {
    // The node's own firstChild must already be an address; this routine rewrites the children's
    // links and leaves those of the node alone.
    for (UiNode* child = UiNode_At(node->firstChild); child != nullptr; child = UiNode_At(child->nextSibling)) {
        if (child->width != -1) break;
        // Any value but -1 marks the child as relocated; the real width comes with the layout.
        child->width = 0;
        // Rewritten before the loop steps on, since the step follows nextSibling as an address. In
        // the same way firstChild must be ready before the child's own relocate routine walks it.
        child->nextSibling = relocatedLink(child->nextSibling, base);
        child->firstChild = relocatedLink(child->firstChild, base);
        child->parent = relocatedLink(child->parent, base);
        // A copy starts without focus or double press, whatever the template's state holds.
        child->state &= ~(kUiFocused | kUiDoublePress);
        UiNode_CallRelocate(base, child);
    }
}

void UiNode_Nop() {}
void UiNode_Nop(UiNode*) {}
void UiNode_Nop(int32_t, int32_t, int32_t, UiNode*) {}

void UiNode_DrawChildren(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    for (UiNode* child = UiNode_At(node->firstChild); child != nullptr; child = UiNode_At(child->nextSibling)) {
        // The clip's right and bottom count as inside, while a child's right and bottom are
        // exclusive. With a clip from 100 to 199, a child starting at 199 is drawn and one ending
        // at 100 is skipped. The clip is handed on unchanged, not narrowed to this node.
        if (child->left <= clipRight && child->top <= clipBottom && child->right > clipLeft &&
            child->bottom > clipTop) {
            UiNode_CallDraw(clipBottom, clipRight, clipTop, clipLeft, child);
        }
    }
}

// Anchors are summed in 32-bit wrap-around arithmetic, as the fields hold them.
static int32_t anchor(int32_t origin, int32_t offset, uint32_t fraction, uint32_t extent) {
    // With origin 100, offset -20, fraction 0x40000000 (one half) and extent 400 the edge lies at
    // 100 - 20 + 200 = 280.
    return static_cast<int32_t>(static_cast<uint32_t>(origin) + static_cast<uint32_t>(offset) +
                                UiNode_Scale(fraction, extent));
}

// The node's own rectangle must be set before the call: its size is derived from it here, and the
// children's edges from both.
void UiNode_LayoutChildren(UiNode* node) {
    node->width = static_cast<int32_t>(static_cast<uint32_t>(node->right) - static_cast<uint32_t>(node->left));
    node->height = static_cast<int32_t>(static_cast<uint32_t>(node->bottom) - static_cast<uint32_t>(node->top));
    for (UiNode* child = UiNode_At(node->firstChild); child != nullptr; child = UiNode_At(child->nextSibling)) {
        uint32_t w = static_cast<uint32_t>(node->width), h = static_cast<uint32_t>(node->height);
        child->right = anchor(node->left, child->rightOffset, child->rightFraction, w);
        child->bottom = anchor(node->top, child->bottomOffset, child->bottomFraction, h);
        child->left = anchor(node->left, child->leftOffset, child->leftFraction, w);
        child->width = static_cast<int32_t>(static_cast<uint32_t>(child->right) - static_cast<uint32_t>(child->left));
        child->top = anchor(node->top, child->topOffset, child->topFraction, h);
        child->height = static_cast<int32_t>(static_cast<uint32_t>(child->bottom) - static_cast<uint32_t>(child->top));
        // Comes last, because the child's layout places its own children from the rectangle just
        // stored.
        UiNode_CallLayout(child);
    }
}

void UiNode_ForwardSecondaryPress(int32_t wheel, int32_t y, int32_t x, UiNode* node) {
    UiNode* parent = UiNode_At(node->parent);
    if (parent == nullptr) {
        UiCaptureNode = kUiNone;
        UiCaptureButton = 255;
        return;
    }
    // The capture moves before the call, since the parent's routine may forward the press again or
    // clear the capture; setting it afterwards would overwrite that result.
    UiCaptureNode = node->parent;
    UiNode_CallPointer(kUiSlotSecondaryPress, wheel, y, x, parent);
}

uint32_t UiNode_IgnorePointerOver(int32_t, int32_t, UiNode*) { return 0; }

// Does not test the point against the node's own rectangle; UiNode_HitTestChildren has done so
// before it asks. The node itself answers when no child takes the point, so the result is not null
// for a valid node.
UiNode* UiNode_HitTest(int32_t y, int32_t x, UiNode* node) {
    UiNode* hit = UiNode_HitTestChildren(y, x, UiNode_At(node->firstChild));
    return hit != nullptr ? hit : node;
}

uint8_t UiNode_IgnoreKey(uint32_t, uint32_t, UiNode*) { return 1; }

void UiNode_SetStateFlags(uint32_t value, uint32_t mask, UiNode* node) {
    // The mask names the bits to keep. Value 0x08 with mask 0xFFFFFFFF turns state 0x23 into 0x2B
    // (disabled); value 0 with mask 0xFFFFFFF7 turns it back into 0x23.
    node->state = value | (mask & node->state);
    for (UiNode* child = UiNode_At(node->firstChild); child != nullptr; child = UiNode_At(child->nextSibling)) {
        UiNode_CallSetStateFlags(value, mask, child);
    }
}

// Compares no id and leaves the node's own state alone; a kind that answers to an id needs its own
// routine in this slot.
void UiNode_BroadcastDisableById(uint32_t id, UiNode* node) {
    for (UiNode* child = UiNode_At(node->firstChild); child != nullptr; child = UiNode_At(child->nextSibling)) {
        UiNode_CallById(kUiSlotDisableById, id, child);
    }
}

void UiNode_BroadcastEnableById(uint32_t id, UiNode* node) {
    for (UiNode* child = UiNode_At(node->firstChild); child != nullptr; child = UiNode_At(child->nextSibling)) {
        UiNode_CallById(kUiSlotEnableById, id, child);
    }
}

// Climbs until a kind's own wheel routine takes the step; at a root the step is dropped. Unlike
// the secondary press, it leaves the capture alone.
void UiNode_ForwardWheel(int32_t wheel, int32_t y, int32_t x, UiNode* node) {
    if (UiNode* parent = UiNode_At(node->parent)) UiNode_CallPointer(kUiSlotWheel, wheel, y, x, parent);
}

// Tree operations --------------------------------------------------------------

UiNode* UiNode_HitTestChildren(int32_t y, int32_t x, UiNode* first) {
    for (UiNode* node = first; node != nullptr; node = UiNode_At(node->nextSibling)) {
        // The rectangle is half open: with left 10 and right 20, x = 10 hits and x = 20 does not,
        // so siblings that share an edge never both claim a point.
        bool candidate = (node->state & kUiHitAll) != 0 ||
                         (node->left <= x && x < node->right && node->top <= y && y < node->bottom);
        // Skipping a disabled node skips its whole subtree, and the search goes on with the next
        // sibling.
        if (!candidate || (node->state & kUiDisabled) != 0) continue;
        // A scrolling box shows its content only through its view and hands
        // points in the view on to it itself: a content larger than the view
        // lies under the bars and frames, which would otherwise never be hit.
        if (node->classTable == Ptr32_FromPointer(&UiScrollListClass)) return UiNode_CallHitTest(y, x, node);
        // Descendants are searched first, so a node's own hitTest routine runs when none of them
        // took the point.
        if (UiNode* hit = UiNode_HitTestChildren(y, x, UiNode_At(node->firstChild))) return hit;
        // Returned even when null: siblings after the deciding node are not asked.
        return UiNode_CallHitTest(y, x, node);
    }
    return nullptr;
}

// The node must not be null; one without a parent is its own root.
UiNode* UiNode_Root(UiNode* node) {
    while (node->parent != kUiNone && node->parent != 0) node = Ptr32_ToPointer<UiNode>(node->parent);
    return node;
}
