// The page chain and page stacks.
#include "ui/page.h"

#include "core/diagnostics.h"
#include "core/log.h"
#include "core/service_slots.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/basic_kinds.h"
#include "ui/tooltip.h"

// Keeps the open screens in a chain linked both ways and implements a node that shows one of
// several child chains. Opening places a root, turns its offsets into addresses on the first
// opening, pushes or raises it, lays it out, then hands it the active flag and the focus. Closing
// cuts off the page and whatever lies above it, then wakes the page below. UiTopPage is the shared
// entry to the chain, so membership is tested by walking down from it and not by looking at a
// root's own links. The page stack routines reach hidden pages by pointing the stack's firstChild
// at each head in turn.
uint32_t UiTopPage = kUiNone;
UiNodeClass UiPageStackClass;

// Null becomes 0, the value that handler() reads back as "no routine".
template <class Fn>
static uint32_t codeAddress(Fn routine) {
    return routine == nullptr ? 0 : Ptr32_FromPointer(reinterpret_cast<const void*>(routine));
}

UiPageHandlers UiPageHandlers_Make(UiCloseQueryFn closeQuery, UiPageTickFn pageTick, UiPressOutsideFn pressOutside,
                                   UiKeyFallbackFn keyFallback, UiMoveOutsideFn moveOutside) {
    return {codeAddress(closeQuery), codeAddress(pageTick), codeAddress(pressOutside), codeAddress(keyFallback),
            codeAddress(moveOutside)};
}

// The reverse of codeAddress: a page without a record and a record with a 0 entry both give null,
// so callers need a single test. The cast checks nothing, so Fn has to match the signature noted
// beside the field.
template <class Fn>
static Fn handler(UiNode* root, uint32_t UiPageHandlers::*entry) {
    const UiPageHandlers* handlers = UiPage_Handlers(root);
    if (handlers == nullptr || handlers->*entry == 0) return nullptr;
    return reinterpret_cast<Fn>(static_cast<uintptr_t>(handlers->*entry));
}

// Compares addresses only and does not read through root, so a null or long-closed root simply
// gives false.
bool UiPage_IsOpen(const UiNode* root) {
    for (UiNode* page = UiNode_At(UiTopPage); page != nullptr; page = UiPage_Below(page)) {
        if (page == root) return true;
    }
    return false;
}

void UiPage_PlaceOnScreen(UiNode* root) {
    uint32_t sw = ScreenSurface.width, sh = ScreenSurface.height;
    // Each edge is a fixed offset plus a share of the screen extent. The sum is done unsigned, so
    // a negative offset wraps to the right result: offset -100 with a scaled part of 400 gives
    // 300.
    auto at = [](int32_t offset, uint32_t fraction, uint32_t extent) {
        return static_cast<int32_t>(static_cast<uint32_t>(offset) + UiNode_Scale(fraction, extent));
    };
    root->left = at(root->leftOffset, root->leftFraction, sw);
    root->top = at(root->topOffset, root->topFraction, sh);
    root->right = at(root->rightOffset, root->rightFraction, sw);
    root->bottom = at(root->bottomOffset, root->bottomFraction, sh);
}

void UiPage_Open(const UiPageHandlers* handlers, UiNode* root) {
    UiPageRoot* page = UiPage_Root(root);
    UiPage_PlaceOnScreen(root);
    page->handlers = Ptr32_FromPointer(handlers);
    // An open page pushed again would become its own pageBelow and every
    // chain walk would loop: it is raised instead.
    bool open = UiPage_IsOpen(root);
    // A new page goes on top and has nothing above it. An open page keeps its link, because
    // UiPage_Raise needs it to find the page above.
    if (!open) root->nextSibling = kUiNone;
    uint32_t base = Ptr32_FromPointer(root);
    // Width -1 marks a copy whose links are still offsets. It is overwritten at once, since a
    // second relocation would add the base twice. With base 0x10000, a firstChild of 88 becomes
    // 0x10058.
    if (root->width == -1) {
        root->width = 0;
        // An empty page keeps firstChild -1 (it would otherwise link to base - 1).
        if (root->firstChild != kUiNone) root->firstChild = Ptr32_FromValue(uint64_t{root->firstChild} + base);
        root->state &= ~(kUiFocused | kUiDoublePress);
        UiNode_CallRelocate(base, root);
    }
    if (open) {
        UiPage_Raise(root);
    } else {
        page->pageBelow = UiTopPage;
        // The old top gets its upward link and loses the active flag: value 0 with mask ~kUiActive
        // clears just that bit, while value kUiActive with a full mask, as used below, sets it.
        if (UiNode* below = UiNode_At(UiTopPage)) {
            below->nextSibling = base;
            UiNode_CallSetStateFlags(0, ~kUiActive, below);
        }
        UiTopPage = base;
    }
    UiNode_CallLayout(root);
    UiNode_CallSetStateFlags(kUiActive, 0xFFFFFFFFu, root);
    UiFocus_MoveToFirst(root);
    // A capture or hover from before the opening must not carry over to the page now on top.
    UiPointer_ClearCapture();
    UiTooltip.hoveredNode = 0;
}

// Runs the CloseQuery; true when it keeps the page (the page below is then invalidated).
static bool closeRefused(UiNode* root) {
    // Only the page being closed is asked; pages above it go without their own query. A page with
    // no query counts as agreeing.
    auto query = handler<UiCloseQueryFn>(root, &UiPageHandlers::closeQuery);
    if (query == nullptr || query(root) == 0) return false;
    if (UiNode* below = UiPage_Below(root)) UiNode_Invalidate(below);
    return true;
}

uint8_t UiPage_Close(UiNode* node) {
    UiNode* root = UiNode_Root(node);
    // A page that is not in the chain has a stale pageBelow: closing it would
    // revive closed pages or drop open ones.
    if (!UiPage_IsOpen(root)) return 0;
    if (closeRefused(root)) return 1;
    // Every page from the top down to this one leaves the chain: a hovered
    // node in any of them would be drawn from a freed or reused copy.
    for (UiNode* page = UiNode_At(UiTopPage); page != nullptr; page = UiPage_Below(page)) {
        UiTooltip_ForgetTree(page);
        if (page == root) break;
    }
    // Moving UiTopPage down drops this page and all above it in one step. Their own links are left
    // as they were, which is why chain membership is checked before pageBelow is trusted.
    UiNode* below = UiPage_Below(root);
    UiTopPage = UiNode_Link(below);
    // The flag is cleared while UiFocusNode still names the node; after the reset there would be
    // no way to find it. Both come before the page below picks its own focus.
    if (UiNode* focus = UiNode_At(UiFocusNode)) focus->state &= ~kUiFocused;
    UiFocusNode = kUiNone;
    if (below != nullptr) {
        below->nextSibling = kUiNone;
        UiNode_CallSetStateFlags(kUiActive, 0xFFFFFFFFu, below);
        UiFocus_MoveToFirst(below);
    }
    UiPointer_ClearCapture();
    UiImageButtonPending = nullptr;
    UiRedraw_InvalidateAllPages();
    return 0;
}

// The close action that empties the page chain ends the program's UI loop:
// it is logged with the node that queued it, so that no road ends the
// program unseen.
void UiAction_ClosePage(UiNode* node) {
    UiNode* root = node != nullptr ? UiNode_Root(node) : nullptr;
    // Worked out before closing, because afterwards the page is no longer in the chain and the
    // test would fail. It asks for the bottom page, not a lone one: closing the bottom page takes
    // everything above with it.
    const bool last = root != nullptr && UiPage_IsOpen(root) && UiPage_Below(root) == nullptr;
    const uint32_t classTable = node != nullptr ? node->classTable : 0;
    if (UiPage_Close(node) != 0 || !last || UiTopPage != kUiNone) return;
    const char* kind = Diagnostics_DescribeAddress(Ptr32_ToPointer<const void>(classTable));
    Log_Write("ui: the last page closed by the close action of node %p (kind %s)", static_cast<void*>(node),
              kind != nullptr ? kind : "?");
}

void UiPage_CloseAll() {
    while (UiNode* top = UiNode_At(UiTopPage)) {
        // A refusal must end the loop, as the same page would stay on top and be asked forever.
        if (UiPage_Close(top) != 0) break;
    }
}

void UiPage_CloseToBase() {
    while (UiNode* top = UiNode_At(UiTopPage)) {
        // The test for a page below comes first, so the base page's close query is not run.
        if (UiPage_Below(top) == nullptr || UiPage_Close(top) != 0) break;
    }
}

void UiPage_Raise(UiNode* root) {
    UiNode* oldTop = UiNode_At(UiTopPage);
    if (root == oldTop || !UiPage_IsOpen(root)) return;
    UiPageRoot* page = UiPage_Root(root);
    // Not on top yet open means a page lies above, so upper is not null; it may be oldTop itself.
    // The neighbours are joined before root's links are overwritten. With A, B, C from bottom to
    // top, raising B links A and C together, then puts B over C, giving A, C, B.
    UiNode* upper = UiNode_At(root->nextSibling);
    UiNode* lower = UiNode_At(page->pageBelow);
    UiPage_Root(upper)->pageBelow = page->pageBelow;
    if (lower != nullptr) lower->nextSibling = root->nextSibling;
    page->pageBelow = UiTopPage;
    root->nextSibling = kUiNone;
    oldTop->nextSibling = Ptr32_FromPointer(root);
    UiTopPage = Ptr32_FromPointer(root);
    UiFocus_MoveToFirst(root);
    UiNode_CallSetStateFlags(0, ~kUiActive, oldTop);
    UiNode_CallSetStateFlags(kUiActive, 0xFFFFFFFFu, root);
    UiNode_Invalidate(oldTop);
    UiNode_Invalidate(root);
}

void UiPage_RelayoutAll() {
    for (UiNode* page = UiNode_At(UiTopPage); page != nullptr; page = UiPage_Below(page)) {
        // The root gets its new edges first, so that the layout after it works from them.
        UiPage_PlaceOnScreen(page);
        UiNode_CallLayout(page);
    }
}

// Page stacks -------------------------------------------------------------------

static bool emptyStackLogged;

void UiPageStack_ResetMessages() { emptyStackLogged = false; }

void UiPageStack_Relocate(uint32_t base, UiNode* stack) {
    uint32_t count = UiPageStack_Count(stack);
    if (count == 0) {
        if (!emptyStackLogged) {
            emptyStackLogged = true;
            Log_Write("page stack %p: page count 0, page loops skipped", static_cast<void*>(stack));
        }
        // With no pages, heads[0] is not part of the stack, so it is left unread and the stack
        // simply has no children.
        stack->firstChild = kUiNone;
        return;
    }
    uint32_t* heads = UiPageStack_Heads(stack);
    for (uint32_t i = 0; i < count; ++i) {
        // Heads are offsets until here; with base 0x20000, 96 becomes 0x20060. An empty page keeps
        // -1.
        if (heads[i] != kUiNone) heads[i] = Ptr32_FromValue(uint64_t{heads[i]} + base);
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The child relocation starts from firstChild, so each chain is put there in turn. Page 0
        // is left showing at the end.
        stack->firstChild = heads[i];
        UiNode_RelocateChildren(base, stack);
    }
    stack->firstChild = heads[0];
}

// Runs `visit` once for each page with firstChild set to that page's head,
// then restores firstChild.
template <class Visit>
static void forEachPage(UiNode* stack, Visit visit) {
    // With a count of 0 the visit does not run at all and firstChild keeps its value.
    uint32_t shown = stack->firstChild;
    uint32_t* heads = UiPageStack_Heads(stack);
    for (uint32_t i = 0; i < UiPageStack_Count(stack); ++i) {
        stack->firstChild = heads[i];
        visit();
    }
    stack->firstChild = shown;
}

void UiPageStack_LayoutAllPages(UiNode* stack) {
    // Hidden pages are laid out too, which lets UiPageStack_ShowPage switch pages without a layout
    // of its own.
    forEachPage(stack, [&] { UiNode_LayoutChildren(stack); });
}

UiNode* UiPageStack_HitTest(int32_t y, int32_t x, UiNode* stack) {
    // The search starts at the shown page's head, so hidden pages cannot be hit. The stack itself
    // is no target, and null lets the caller look further.
    UiNode* hit = UiNode_HitTestChildren(y, x, UiNode_At(stack->firstChild));
    return hit == stack ? nullptr : hit;
}

void UiPageStack_SetStateFlags(uint32_t value, uint32_t mask, UiNode* stack) {
    // A stack without pages still takes the flags itself.
    if (UiPageStack_Count(stack) == 0) stack->state = value | (mask & stack->state);
    // Hidden pages receive the flags as well, so a page shown later is already in the right state.
    forEachPage(stack, [&] { UiNode_SetStateFlags(value, mask, stack); });
}

void UiPageStack_DisableById(uint32_t id, UiNode* stack) {
    forEachPage(stack, [&] { UiNode_BroadcastDisableById(id, stack); });
}

void UiPageStack_EnableById(uint32_t id, UiNode* stack) {
    forEachPage(stack, [&] { UiNode_BroadcastEnableById(id, stack); });
}

void UiPageStack_ShowPage(uint32_t index, UiNode* stack) {
    if (index >= UiPageStack_Count(stack)) return;
    uint32_t head = UiPageStack_Heads(stack)[index];
    // Compares heads, not indexes, so switching between two empty pages (both -1) also does
    // nothing.
    if (head == stack->firstChild) return;
    // The old page gives up the focus before the new one is offered it. Each pass handles the
    // top-level node and then its descendants, since the walk itself follows siblings only.
    for (UiNode* node = UiNode_At(stack->firstChild); node != nullptr; node = UiNode_At(node->nextSibling)) {
        UiFocus_Withdraw(node);
        UiFocus_WithdrawFromSubtree(node);
    }
    stack->firstChild = head;
    for (UiNode* node = UiNode_At(stack->firstChild); node != nullptr; node = UiNode_At(node->nextSibling)) {
        UiFocus_Offer(node);
        UiFocus_OfferToSubtree(node);
    }
    UiNode_Invalidate(stack);
}

uint32_t UiPageStack_CurrentPage(UiNode* stack) {
    uint32_t count = UiPageStack_Count(stack);
    const uint32_t* heads = UiPageStack_Heads(stack);
    for (uint32_t i = 0; i < count; ++i) {
        // The first match wins: when several empty pages share -1, the lowest index is returned.
        if (heads[i] == stack->firstChild) return i;
    }
    return count;
}

static void fillPageStackClass() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = UiPageStack_Relocate;
    // Drawing follows firstChild, so only the shown page appears.
    r.draw = UiNode_DrawChildren;
    r.layout = UiPageStack_LayoutAllPages;
    r.hitTest = UiPageStack_HitTest;
    r.setStateFlags = UiPageStack_SetStateFlags;
    r.disableById = UiPageStack_DisableById;
    r.enableById = UiPageStack_EnableById;
    UiNodeClass_Fill(&UiPageStackClass, r);
}
// The comma expression runs the fill during static initialisation and yields true; the variable
// exists only to trigger that.
static const bool pageStackClassReady = (fillPageStackClass(), true);
