// Pointer capture and keyboard focus: routing of pointer events and keys into
// the node tree.
//
// Presses are hit-tested page by page from the top page down; the node that
// takes one holds the capture until the same button is released, and gets
// every move as a drag meanwhile. Keys go to the focus node, then in tree
// order to the other focusable nodes of its tree, then to the top page's
// KeyFallback. Main thread only; the two dispatchers hold the tick lock.
#pragma once

#include <cstdint>

#include "ui/node.h"

// The focus node (-1 none): it and no other node has Focused.
extern uint32_t UiFocusNode;
// The node holding the pointer capture, -1 none.
extern uint32_t UiCaptureNode;
// The button holding the capture: 0 left, 1 middle, 2 right, 255 none.
extern uint8_t UiCaptureButton;

// The KeyCode of Tab.
inline constexpr uint32_t kUiKeyTab = 0x10002;
// Bit of a pointer event's held word that marks a double press.
inline constexpr uint32_t kUiDoublePressBit = 0x80000000u;

// Dispatchers of the UI frame: each holds the tick lock while it routes,
// then releases it and runs the tick handler.
void UiInput_DispatchPointer();
void UiInput_DispatchKeys();
// Routes one pointer event (type, held, y, x, wheel) as the dispatcher does.
void UiInput_RoutePointerEvent(uint32_t type, uint32_t held, int32_t wheel, int32_t y, int32_t x);
// Routes one key as the dispatcher does.
void UiInput_DispatchKey(uint32_t key, uint32_t modifiers);

void UiPointer_LeftPress(uint32_t held, int32_t wheel, int32_t y, int32_t x);
void UiPointer_MiddlePress(uint32_t held, int32_t wheel, int32_t y, int32_t x);
void UiPointer_RightPress(uint32_t held, int32_t wheel, int32_t y, int32_t x);
void UiPointer_Press(UiNode* node, uint8_t button, uint8_t doublePress, int32_t wheel, int32_t y, int32_t x);
// 1 when delivered; 0 when node is null or button does not hold the capture.
uint8_t UiPointer_Release(UiNode* node, uint8_t button, int32_t wheel, int32_t y, int32_t x);
void UiPointer_Move(int32_t wheel, int32_t y, int32_t x);
// The node a press at (y, x) goes to, or null; may raise the page it lands on.
UiNode* UiPages_HitTestPress(UiNode* top, int32_t y, int32_t x);
void UiPointer_LogIgnoredPress(const char* buttonName);
// Discards pending keys, refreshes the mouse state, clears a capture whose
// button is no longer held and discards the pending UI ticks; answers their number.
uint32_t UiPointer_FlushCapture();
// Capture node -1, capture button 255.
void UiPointer_ClearCapture();
// Test hook: the rate limit of the ignored-press line and the bad-link count start afresh.
void UiPointer_ResetMessages();
void UiFocus_ResetMessages();

void UiFocus_Set(UiNode* node);
void UiFocus_Offer(UiNode* node);
void UiFocus_Withdraw(UiNode* node);
void UiFocus_MoveNext();
// The way back: the focus moves to the last tab stop or focusable node that
// is not disabled before the focus node in tree order, wrapping around its
// tree; nothing changes when no other node qualifies or there is no focus.
void UiFocus_MovePrevious();
void UiFocus_MoveToFirst(UiNode* root);
// True when every node from `node` up to its root hangs in its parent's
// child chain: a page stack chains only the page it shows, so a node of a
// page it does not show is not in the drawn tree.
bool UiNode_IsShown(const UiNode* node);
void UiFocus_OfferToSubtree(UiNode* node);
void UiFocus_WithdrawFromSubtree(UiNode* node);
// Offers a key to the enabled controls (tab stops and focusable nodes) of
// root's subtree, root first, in tree order, as the focus walk does; true
// when one took it. The focus stays where it is.
bool UiInput_OfferKeyToSubtree(UiNode* root, uint32_t modifiers, uint32_t key);
// The link when it names committed memory of at least a node head, else -1
// (a bad link is logged, at most 20 lines a run).
uint32_t UiFocus_CheckLink(UiNode* node, const char* linkName, uint32_t link);
