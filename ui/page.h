// Pages and page stacks.
//
// A screen is a page template: one block of node records with links as byte
// offsets from the root record (at offset 0). Its owner copies the template
// into memory whose addresses fit 32 bits and opens the copy as a page:
// opening relocates the links (once per copy), places the root from its
// anchors and the screen size, pushes it on the page chain, lays it out and
// gives it the focus. The top page takes the input; every page is drawn,
// bottom first. A page stack is a node holding several alternative child
// chains of which one is shown.
//
// The page chain: UiTopPage is the top root; a root's pageBelow (+84) leads
// down, its nextSibling (+0) leads to the page above (-1 on the top page).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/node.h"

// Kind flag of a page root: presses never land on the page itself.
inline constexpr uint32_t kUiPagePassPresses = 0x100;

// The five routines of a page, 32-bit code addresses, 0 for none.
struct UiPageHandlers {
    uint32_t closeQuery;    // uint8_t (UiNode* root): non-zero keeps the page open
    uint32_t pageTick;      // void (UiNode* root): once per UI tick while on top
    uint32_t pressOutside;  // uint8_t (UiNode* pageBelow, null for none): non-zero drops a press outside
    uint32_t keyFallback;   // void (uint32_t modifiers, uint32_t key, UiNode* root): keys no node took
    uint32_t moveOutside;   // int32_t (UiNode* page): negative passes a move outside on to the page below
};
static_assert(sizeof(UiPageHandlers) == 20);

using UiCloseQueryFn = uint8_t (*)(UiNode* root);
using UiPageTickFn = void (*)(UiNode* root);
using UiPressOutsideFn = uint8_t (*)(UiNode* pageBelow);
using UiKeyFallbackFn = void (*)(uint32_t modifiers, uint32_t key, UiNode* root);
using UiMoveOutsideFn = int32_t (*)(UiNode* page);

// A handler record from typed routines (each through Ptr32; null stores 0).
UiPageHandlers UiPageHandlers_Make(UiCloseQueryFn closeQuery, UiPageTickFn pageTick, UiPressOutsideFn pressOutside,
                                   UiKeyFallbackFn keyFallback, UiMoveOutsideFn moveOutside);

// A page root: the node head and the two words of the page chain.
struct UiPageRoot {
    UiNode node;
    uint32_t handlers;   // address of the page's UiPageHandlers
    uint32_t pageBelow;  // -1 on the bottom page
};
static_assert(sizeof(UiPageRoot) == 88);
static_assert(offsetof(UiPageRoot, handlers) == 80);
static_assert(offsetof(UiPageRoot, pageBelow) == 84);

inline UiPageRoot* UiPage_Root(UiNode* node) { return reinterpret_cast<UiPageRoot*>(node); }
inline const UiPageHandlers* UiPage_Handlers(UiNode* root) {
    return Ptr32_ToPointer<const UiPageHandlers>(UiPage_Root(root)->handlers);
}
inline UiNode* UiPage_Below(UiNode* root) { return UiNode_At(UiPage_Root(root)->pageBelow); }

// The top page's root, -1 when no page is open.
extern uint32_t UiTopPage;

// Opens a copied template; opening an open page again stores the handlers and
// raises it instead of pushing it a second time.
void UiPage_Open(const UiPageHandlers* handlers, UiNode* root);
// Closes the page holding node and every page above it: 1 when its CloseQuery
// kept it open, 0 otherwise (also when the page is not open: nothing happens).
uint8_t UiPage_Close(UiNode* node);
// The action handler of id 0: closes the node's page.
void UiAction_ClosePage(UiNode* node);
// Closes the top page until none is open or a CloseQuery keeps one.
void UiPage_CloseAll();
// The same, stopping at the bottom page of the chain (the base page).
void UiPage_CloseToBase();
// Makes an open page that is not on top the top page; nothing otherwise.
void UiPage_Raise(UiNode* root);
// Places every open page from the screen size again and lays it out.
void UiPage_RelayoutAll();
// True when root is a page of the chain.
bool UiPage_IsOpen(const UiNode* root);
// Sets a page root's rectangle from its anchors and the screen size.
void UiPage_PlaceOnScreen(UiNode* root);

// A page stack: kindFlags holds the page count, +80 the page heads.
struct UiPageStack {
    UiNode node;
    uint32_t pageHeads[1];  // pageCount entries
};
static_assert(offsetof(UiPageStack, pageHeads) == 80);
inline uint32_t UiPageStack_Count(const UiNode* stack) { return stack->kindFlags; }
inline uint32_t* UiPageStack_Heads(UiNode* stack) { return reinterpret_cast<UiPageStack*>(stack)->pageHeads; }

extern UiNodeClass UiPageStackClass;

void UiPageStack_Relocate(uint32_t base, UiNode* stack);
void UiPageStack_LayoutAllPages(UiNode* stack);
UiNode* UiPageStack_HitTest(int32_t y, int32_t x, UiNode* stack);
void UiPageStack_SetStateFlags(uint32_t value, uint32_t mask, UiNode* stack);
void UiPageStack_DisableById(uint32_t id, UiNode* stack);
void UiPageStack_EnableById(uint32_t id, UiNode* stack);
// Shows page index (nothing when it is shown already or index >= count).
void UiPageStack_ShowPage(uint32_t index, UiNode* stack);
// The index of the page shown; the page count when no head matches.
uint32_t UiPageStack_CurrentPage(UiNode* stack);
// Test hook: the once-per-run line of a stack without pages may be written again.
void UiPageStack_ResetMessages();
