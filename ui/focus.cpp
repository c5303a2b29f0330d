// Keyboard focus and the key dispatch.
//
// Walks follow tree order (pre-order): a node's first child, else its next
// sibling, else the next sibling of the nearest ancestor that has one. A root
// (parent -1) never follows its nextSibling, which links the page chain;
// walks that wrap take the root as the node after the last one.
#include <cstring>

#include "core/diagnostics.h"
#include "core/log.h"
#include "core/service_slots.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/page.h"

uint32_t UiFocusNode = kUiNone;

static uint32_t badLinkLines;

void UiFocus_ResetMessages() { badLinkLines = 0; }

static bool canFocus(const UiNode* node) { return (node->state & (kUiTabStop | kUiFocusable)) != 0; }
static bool isRootLink(uint32_t parent) { return parent == kUiNone || parent == 0; }

// The class description of a node for the bad-link line, at most 127 characters.
static void describeClass(char (&text)[128], const UiNode* node) {
    if (node == nullptr) {
        std::strcpy(text, "-");
        return;
    }
    const char* description = Diagnostics_DescribeAddress(Ptr32_ToPointer<const void>(node->classTable));
    std::strncpy(text, description != nullptr ? description : "?", sizeof text - 1);
    text[sizeof text - 1] = '\0';
}

uint32_t UiFocus_CheckLink(UiNode* node, const char* linkName, uint32_t link) {
    if (link == kUiNone) return kUiNone;
    if (link != 0 && Diagnostics_IsMemoryCommitted(Ptr32_ToPointer<const void>(link), 76)) return link;
    if (badLinkLines < 20) {
        ++badLinkLines;
        char nodeClass[128], focusClass[128];
        describeClass(nodeClass, node);
        UiNode* focus = UiNode_At(UiFocusNode);
        describeClass(focusClass, focus);
        Log_Write("ui focus walk: node %p (vtable %s flags %08x) has bad %s link %p; focus %p (vtable %s)",
                  static_cast<void*>(node), nodeClass, node->state, linkName, Ptr32_ToPointer<void>(link),
                  static_cast<void*>(focus), focusClass);
    }
    return kUiNone;
}

struct WalkStep {
    UiNode* node;
    bool wrapped;  // the walk ran past the root; node is the root
};

// The next node in tree order; with `checked` every link is checked first.
static WalkStep treeNext(UiNode* node, bool checked) {
    auto follow = [checked](UiNode* from, const char* name, uint32_t link) {
        return checked ? UiFocus_CheckLink(from, name, link) : link;
    };
    uint32_t child = follow(node, "firstChild", node->firstChild);
    if (child != kUiNone) return {UiNode_At(child), false};
    UiNode* current = node;
    for (;;) {
        if (isRootLink(current->parent)) return {current, true};
        uint32_t sibling = follow(current, "nextSibling", current->nextSibling);
        if (sibling != kUiNone) return {UiNode_At(sibling), false};
        uint32_t parent = follow(current, "parent", current->parent);
        if (parent == kUiNone) return {current, true};
        current = UiNode_At(parent);
    }
}

// The next node of root's subtree in tree order, null after its last node.
static UiNode* subtreeNext(UiNode* node, const UiNode* root) {
    if (node->firstChild != kUiNone) return UiNode_At(node->firstChild);
    for (UiNode* current = node; current != root && !isRootLink(current->parent);
         current = UiNode_At(current->parent)) {
        if (current->nextSibling != kUiNone) return UiNode_At(current->nextSibling);
    }
    return nullptr;
}

void UiFocus_Set(UiNode* node) {
    if (UiNode* old = UiNode_At(UiFocusNode)) old->state &= ~kUiFocused;
    UiFocusNode = UiNode_Link(node);
    if (node != nullptr) node->state |= kUiFocused;
    UiRedraw_InvalidateAllPages();
}

void UiFocus_Offer(UiNode* node) {
    if (UiFocusNode == kUiNone && canFocus(node)) UiFocus_Set(node);
}

void UiFocus_Withdraw(UiNode* node) {
    if (UiNode_At(UiFocusNode) != node) return;
    UiFocus_MoveNext();
    if (UiNode_At(UiFocusNode) == node) UiFocus_Set(nullptr);
}

void UiFocus_MoveNext() {
    UiNode* focus = UiNode_At(UiFocusNode);
    if (focus == nullptr) return;
    for (UiNode* node = treeNext(focus, false).node; node != focus; node = treeNext(node, false).node) {
        if (canFocus(node) && (node->state & kUiDisabled) == 0) {
            UiFocus_Set(node);
            return;
        }
    }
}

void UiFocus_MovePrevious() {
    UiNode* focus = UiNode_At(UiFocusNode);
    if (focus == nullptr) return;
    // Every candidate after the focus, round to it: the last one comes
    // before it. A focus outside the drawn tree is never met again: the
    // walk ends at its second wrap.
    UiNode* previous = nullptr;
    int wraps = 0;
    for (WalkStep step = treeNext(focus, false); step.node != focus; step = treeNext(step.node, false)) {
        if (step.wrapped && ++wraps == 2) return;
        if (canFocus(step.node) && (step.node->state & kUiDisabled) == 0) previous = step.node;
    }
    if (previous != nullptr) UiFocus_Set(previous);
}

void UiFocus_MoveToFirst(UiNode* root) {
    UiNode* chosen = nullptr;
    UiNode* lastFocusable = nullptr;
    for (UiNode* node = root; node != nullptr; node = subtreeNext(node, root)) {
        if ((node->state & kUiDisabled) != 0) continue;
        if ((node->state & kUiTabStop) != 0) {
            chosen = node;
            break;
        }
        if ((node->state & kUiFocusable) != 0) lastFocusable = node;
    }
    if (chosen == nullptr) chosen = lastFocusable;
    if (chosen != nullptr && chosen != UiNode_At(UiFocusNode)) UiFocus_Set(chosen);
}

void UiFocus_OfferToSubtree(UiNode* node) {
    for (UiNode* below = subtreeNext(node, node); below != nullptr; below = subtreeNext(below, node)) {
        UiFocus_Offer(below);
    }
}

bool UiInput_OfferKeyToSubtree(UiNode* root, uint32_t modifiers, uint32_t key) {
    for (UiNode* node = root; node != nullptr; node = subtreeNext(node, root)) {
        if (canFocus(node) && (node->state & kUiDisabled) == 0 && UiNode_CallKey(modifiers, key, node) == 0) return true;
    }
    return false;
}

void UiFocus_WithdrawFromSubtree(UiNode* node) {
    for (UiNode* below = subtreeNext(node, node); below != nullptr; below = subtreeNext(below, node)) {
        UiFocus_Withdraw(below);
    }
}

// Key dispatch --------------------------------------------------------------------

static void keyFallback(uint32_t key, uint32_t modifiers) {
    UiNode* top = UiNode_At(UiTopPage);
    if (top == nullptr) return;
    const UiPageHandlers* handlers = UiPage_Handlers(top);
    if (handlers == nullptr || handlers->keyFallback == 0) return;
    reinterpret_cast<UiKeyFallbackFn>(static_cast<uintptr_t>(handlers->keyFallback))(modifiers, key, top);
}

bool UiNode_IsShown(const UiNode* node) {
    for (int depth = 0; depth < 256 && !isRootLink(node->parent); ++depth) {
        const UiNode* parent = UiNode_At(node->parent);
        bool chained = false;
        int count = 0;
        for (const UiNode* child = UiNode_At(parent->firstChild); child != nullptr && count < 4096;
             child = UiNode_At(child->nextSibling), ++count) {
            if (child == node) {
                chained = true;
                break;
            }
        }
        if (!chained) return false;
        node = parent;
    }
    return true;
}

void UiInput_DispatchKey(uint32_t key, uint32_t modifiers) {
    // Keys typed while a button holds the capture are lost.
    if (UiCaptureNode != kUiNone) return;
    UiNode* focus = UiNode_At(UiFocusNode);
    // A focus left on a page its stack no longer shows takes no key: the walk
    // from it would reach that page's controls (Esc its Back button). The key
    // goes to the page's fallback as without a focus.
    if (focus != nullptr && !UiNode_IsShown(focus)) focus = nullptr;
    if (focus != nullptr) {
        if (UiNode_CallKey(modifiers, key, focus) == 0) return;
        int wraps = 0;
        for (UiNode* node = focus;;) {
            WalkStep step = treeNext(node, true);
            if (step.wrapped && ++wraps == 2) break;
            node = step.node;
            if (!canFocus(node)) continue;
            if (node == focus) break;
            if ((node->state & kUiDisabled) == 0 && UiNode_CallKey(modifiers, key, node) == 0) {
                UiFocus_Set(node);
                return;
            }
        }
    }
    keyFallback(key, modifiers);
}

void UiInput_DispatchKeys() {
    SpinLockWord* taken = UiFrameLock_Take();
    uint32_t key = 0, modifiers = 0;
    while (InputHook_ReadKey != nullptr && InputHook_ReadKey(&key, &modifiers)) UiInput_DispatchKey(key, modifiers);
    UiFrameLock_ReleaseAndRun(taken);
}
