// Routing of pointer events and keys into the node tree, and the capture.
#include <cstdlib>

#include "core/log.h"
#include "core/random.h"
#include "core/service_slots.h"
#include "platform/input.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/neighbours.h"
#include "ui/page.h"
#include "ui/scroll_list.h"
#include "ui/basic_kinds.h"
#include "ui/tooltip.h"

// Node and button form one state: UiPointer_Press sets both and UiPointer_ClearCapture resets
// both. Button 0 is left, 1 middle, 2 right, and 255 means no capture, which the three press
// routines test before they do anything else.
uint32_t UiCaptureNode = kUiNone;
uint8_t UiCaptureButton = 255;

// Limits the log lines about ignored presses. The count restarts with each line written, and
// lineWritten lets the first line through whatever the tick counter holds.
struct IgnoredPressLimit {
    uint32_t count;
    uint32_t lastLineTick;
    bool lineWritten;
};
static IgnoredPressLimit ignoredPresses;

void UiPointer_ClearCapture() {
    UiCaptureNode = kUiNone;
    UiCaptureButton = 255;
    UiScrollList_EndGrab();
}

void UiPointer_LogIgnoredPress(const char* buttonName) {
    ++ignoredPresses.count;
    uint32_t now = CursorTickCount.load();
    // The unsigned difference stays right when the tick counter wraps: a last line at 0xFFFFFFF0
    // and a press at 0x10 are 32 ticks apart, so the press is counted but not logged.
    if (ignoredPresses.lineWritten && now - ignoredPresses.lastLineTick < 100) return;
    Log_Write("ui pointer: %s press ignored (%u since last line), capture button %d node %p", buttonName,
              ignoredPresses.count, static_cast<int>(UiCaptureButton), Ptr32_ToPointer<void>(UiCaptureNode));
    ignoredPresses.lastLineTick = now;
    ignoredPresses.lineWritten = true;
    ignoredPresses.count = 0;
}

// Walks the pages from the top down and stops at the first one that holds the point and does not
// pass presses. That page ends the search even when its hit test finds no node. Right and bottom
// edges lie outside, so two pages that touch never both hold a point.
UiNode* UiPages_HitTestPress(UiNode* top, int32_t y, int32_t x) {
    for (UiNode* page = top; page != nullptr; page = UiPage_Below(page)) {
        if ((page->kindFlags & kUiPagePassPresses) == 0 && page->left <= x && x < page->right && page->top <= y &&
            y < page->bottom) {
            UiNode* hit = UiNode_CallHitTest(y, x, page);
            if (Ptr32_FromPointer(page) != UiTopPage) UiPage_Raise(page);
            return hit;
        }
        const UiPageHandlers* handlers = UiPage_Handlers(page);
        // A page that was missed, or that passes presses, may still stop the walk: a non-zero
        // answer from its handler swallows the press. Without a handler the press falls to the
        // page below, whereas UiPointer_Move stops at such a page.
        if (handlers != nullptr && handlers->pressOutside != 0) {
            auto pressOutside = reinterpret_cast<UiPressOutsideFn>(static_cast<uintptr_t>(handlers->pressOutside));
            if (pressOutside(UiPage_Below(page)) != 0) return nullptr;
        }
    }
    return nullptr;
}

// The capture is set before the press slot runs, so that slot may already release it or hand it to
// another node.
void UiPointer_Press(UiNode* node, uint8_t button, uint8_t doublePress, int32_t wheel, int32_t y, int32_t x) {
    UiCaptureButton = button;
    UiCaptureNode = Ptr32_FromPointer(node);
    node->state = (node->state & ~kUiDoublePress) | (doublePress != 0 ? kUiDoublePress : 0);
    // The old node loses its focus flag before the new one gains it; in the other order a press on
    // the node that already has the focus would leave it without the flag.
    if ((node->state & (kUiTabStop | kUiFocusable)) != 0) {
        if (UiNode* old = UiNode_At(UiFocusNode)) old->state &= ~kUiFocused;
        UiFocusNode = Ptr32_FromPointer(node);
        node->state |= kUiFocused;
        UiRedraw_InvalidateAllPages();
    }
    UiNode_CallPointer(button == 2 ? kUiSlotSecondaryPress : kUiSlotPrimaryPress, wheel, y, x, node);
    // The capture is read again after the press slot. Whichever node holds it now gets a drag at
    // the press position at once, without waiting for a move; if the slot cleared the capture, no
    // drag is sent.
    if (UiNode* capture = UiNode_At(UiCaptureNode)) {
        UiNode_CallPointer(button == 2 ? kUiSlotSecondaryDrag : kUiSlotPrimaryDrag, wheel, y, x, capture);
    }
}

// Answers 1 when the release was delivered. A button other than the captured one changes nothing,
// so letting go of a second button does not end the first one's drag.
uint8_t UiPointer_Release(UiNode* node, uint8_t button, int32_t wheel, int32_t y, int32_t x) {
    if (node == nullptr || button != UiCaptureButton) return 0;
    UiNode_CallPointer(button == 2 ? kUiSlotSecondaryRelease : kUiSlotPrimaryRelease, wheel, y, x, node);
    // The release slot above still sees the capture. It must be cleared before the move below,
    // which would otherwise send one more drag instead of updating the node under the pointer.
    UiPointer_ClearCapture();
    UiPointer_Move(wheel, y, x);
    return 1;
}

// A pending image-button popup takes the next left or middle press first: a
// hit presses the button itself, a miss closes the popup and the press goes on.
static bool pendingPopupTakesPress(uint8_t button, uint8_t doublePress, int32_t wheel, int32_t y, int32_t x) {
    UiNode* pending = UiImageButtonPending;
    if (pending == nullptr) return false;
    UiNode* hit = UiNode_CallHitTest(y, x, pending);
    // Cleared before the press is delivered, so a popup that the press slot makes pending is not
    // wiped afterwards.
    UiImageButtonPending = nullptr;
    if (hit != nullptr) {
        UiPointer_Press(pending, button, doublePress, wheel, y, x);
        return true;
    }
    pending->kindFlags &= ~0x603u;
    return false;
}

static void pressAt(uint8_t button, uint8_t doublePress, int32_t wheel, int32_t y, int32_t x) {
    if (UiNode* node = UiPages_HitTestPress(UiNode_At(UiTopPage), y, x)) {
        UiPointer_Press(node, button, doublePress, wheel, y, x);
    }
}

// The order decides who gets the press: a held capture blocks it, then the editor link, then a
// pending popup, and last the pages.
void UiPointer_LeftPress(uint32_t held, int32_t wheel, int32_t y, int32_t x) {
    if (UiCaptureButton != 255) {
        UiPointer_LogIgnoredPress("left");
        return;
    }
    if (UiNeighbourSlots.CustomMapsPage_EditorLinkClick != nullptr &&
        UiNeighbourSlots.CustomMapsPage_EditorLinkClick(y, x) != 0) {
        return;
    }
    uint8_t doublePress = (held & kUiDoublePressBit) != 0 ? 1 : 0;
    if (pendingPopupTakesPress(0, doublePress, wheel, y, x)) return;
    pressAt(0, doublePress, wheel, y, x);
}

void UiPointer_MiddlePress(uint32_t, int32_t wheel, int32_t y, int32_t x) {
    if (UiCaptureButton != 255) {
        UiPointer_LogIgnoredPress("middle");
        return;
    }
    // A middle press counts as a double press.
    if (pendingPopupTakesPress(1, 1, wheel, y, x)) return;
    pressAt(1, 1, wheel, y, x);
}

void UiPointer_RightPress(uint32_t held, int32_t wheel, int32_t y, int32_t x) {
    if (UiCaptureButton != 255) {
        UiPointer_LogIgnoredPress("right");
        return;
    }
    if (UiImageButtonPending != nullptr) UiImageButtonPending->kindFlags &= ~0x603u;
    pressAt(2, (held & kUiDoublePressBit) != 0 ? 1 : 0, wheel, y, x);
}

void UiPointer_Move(int32_t wheel, int32_t y, int32_t x) {
    uint64_t* hover = UiNeighbourSlots.HoverInfoDefinition;
    if (hover != nullptr && *hover != 0) {
        *hover = 0;
        if (UiNeighbourSlots.Hud_Refresh != nullptr) UiNeighbourSlots.Hud_Refresh();
    }
    UiTooltip_PointerMoved(y, x);
    // While a capture is held its node gets every move as a drag, wherever the pointer is, and the
    // pages see nothing. The middle button shares the primary slot with the left one.
    if (UiNode* capture = UiNode_At(UiCaptureNode)) {
        UiNode_CallPointer(UiCaptureButton == 2 ? kUiSlotSecondaryDrag : kUiSlotPrimaryDrag, wheel, y, x, capture);
        return;
    }
    for (UiNode* page = UiNode_At(UiTopPage); page != nullptr; page = UiPage_Below(page)) {
        if (page->left <= x && x < page->right && page->top <= y && y < page->bottom) {
            UiNode* hit = UiNode_CallHitTest(y, x, page);
            if (hit == nullptr) return;
            UiNode_CallPointerOver(y, x, hit);
            if (wheel != 0) UiNode_CallPointer(kUiSlotWheel, wheel, y, x, hit);
            return;
        }
        const UiPageHandlers* handlers = UiPage_Handlers(page);
        // Moves go further down only when the missed page has a handler and it answers a negative
        // number; a page without one hides those below it. The pass-presses flag is not looked at
        // here.
        if (handlers == nullptr || handlers->moveOutside == 0) return;
        auto moveOutside = reinterpret_cast<UiMoveOutsideFn>(static_cast<uintptr_t>(handlers->moveOutside));
        if (moveOutside(page) >= 0) return;
    }
}

void UiInput_RoutePointerEvent(uint32_t type, uint32_t held, int32_t wheel, int32_t y, int32_t x) {
    // Just the low byte counts, so 0x104 is handled as 4. Codes 1 to 3 are presses, 4 and 5
    // release the left button, 6 the middle one, 7 to 127 the right one, and 128 and above act as
    // moves.
    type &= 0xFF;
    switch (type) {
        case 0:
            if (UiNeighbourSlots.MainMenu_TrackPointer != nullptr) UiNeighbourSlots.MainMenu_TrackPointer(y, x);
            UiPointer_Move(wheel, y, x);
            return;
        case 1:
            if (UiCaptureButton == 255 && UiNeighbourSlots.MainMenu_TitleLinkClick != nullptr &&
                UiNeighbourSlots.MainMenu_TitleLinkClick(y, x) != 0) {
                return;
            }
            UiPointer_LeftPress(held, wheel, y, x);
            return;
        case 2:
            UiPointer_MiddlePress(held, wheel, y, x);
            return;
        case 3:
            UiPointer_RightPress(held, wheel, y, x);
            return;
        case 4:
        case 5:
            UiPointer_Release(UiNode_At(UiCaptureNode), 0, wheel, y, x);
            return;
        case 6:
            // The draw keeps the generator's sequence as peers and recordings expect it.
            if (UiPointer_Release(UiNode_At(UiCaptureNode), 1, wheel, y, x) != 0) (void)Random_Next();
            return;
        default:
            if (type < 128) {
                UiPointer_Release(UiNode_At(UiCaptureNode), 2, wheel, y, x);
            } else {
                UiPointer_Move(wheel, y, x);
            }
            return;
    }
}

void UiInput_DispatchPointer() {
    // The frame lock is held while the whole queue is drained, so the waiting events are routed in
    // order under one lock.
    SpinLockWord* taken = UiFrameLock_Take();
    PointerEvent event{};
    while (PointerHook_NextEvent != nullptr && PointerHook_NextEvent(&event)) {
        UiInput_RoutePointerEvent(event.code, event.buttons, event.wheel, event.y, event.x);
    }
    UiFrameLock_ReleaseAndRun(taken);
}

uint32_t UiPointer_FlushCapture() {
    if (InputHook_FlushKeys != nullptr) InputHook_FlushKeys();
    MouseLatchRecord* mouse = InputHook_MouseState != nullptr ? InputHook_MouseState() : nullptr;
    // The capture is dropped when the mouse record shows its button up; button 2 tests bit value
    // 4. Without a record it stays. The test against 255 comes first because a shift by 255 would
    // be undefined. The result is the tick count gathered so far, read and zeroed in one atomic
    // step.
    if (UiCaptureButton != 255 && mouse != nullptr && (mouse->buttons & (1u << UiCaptureButton)) == 0) {
        Log_Write("ui pointer: capture of button %d cleared by input flush", static_cast<int>(UiCaptureButton));
        UiPointer_ClearCapture();
    }
    return UiTickCounter.exchange(0);
}

void UiPointer_ResetMessages() {
    ignoredPresses = {};
    UiFocus_ResetMessages();
}
