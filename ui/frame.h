// The UI frame (one turn of any main loop), the tick handler and its lock
// word, the UI tick counter, the action queue, the invalidation list, the
// redraw of the page chain and the eight timed message lines; and the UI's
// start and end.
//
// Each of the frame's four input steps takes the installed lock word, works,
// releases it and then runs the installed tick handler, which try-locks the
// word itself: the handler runs up to four times a frame and never while input
// is routed. Everything runs on the main thread except UiTimer_Tick (SDL's
// timer thread), which only adds to the atomic tick counter.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/spinlock.h"
#include "ui/node.h"

// The tick handler, called as handler(handler, lockWord); null for none.
extern SpinLockCallback UiTickHandler;
// The lock word the input steps hold; null for none.
extern SpinLockWord* UiTickLockWord;
// UI ticks not run yet: the 20 Hz timer adds 1, the frame takes them all.
extern std::atomic<uint32_t> UiTickCounter;

// The lock discipline of the input steps: Take locks the installed word and
// answers it (null: none installed, nothing taken); ReleaseAndRun releases
// exactly the word taken and then runs the installed tick handler when a lock
// word is installed.
SpinLockWord* UiFrameLock_Take();
void UiFrameLock_ReleaseAndRun(SpinLockWord* taken);

// One frame: keys, pointer, ticks, actions, redraw, present.
void UiFrame_Run();
// The same frame for a loop inside code that may hold the tick lock: the lock
// is given up for the frame and taken again when it was held.
void UiFrame_RunNested();
// Installs both; (null, null) removes them.
void Ui_SetTickHandler(SpinLockCallback handler, SpinLockWord* lockWord);
// Runs the UI ticks that came due (page tick, capture and focus node ticks).
void UiTimer_DispatchTicks();
// The 20 Hz timer callback.
void UiTimer_Tick();

// Action queue: 16 entries of {id, node}.
struct UiActionEntry {
    uint32_t id;
    uint32_t node;
};
static_assert(sizeof(UiActionEntry) == 8);
using UiActionHandlerFn = void (*)(UiNode* node);
// Queues an action; nothing for id -1 or a full queue.
void UiAction_Enqueue(uint32_t id, UiNode* node);
// Dispatches every queued action (also those queued meanwhile) through the
// handler pages.
void UiActionQueue_DispatchPending();
// Installs the 256-entry handler page (32-bit routine addresses) for the ids
// whose high byte is highByte; highByte >= 256 is ignored.
void UiAction_InstallHandlerPage(uint32_t highByte, const uint32_t* page);
// The installed page of a high byte (null when none).
const uint32_t* UiAction_InstalledPage(uint32_t highByte);
// The number of queued actions.
uint32_t UiActionQueue_Count();
// Drops every queued action without running it: for whoever frees the nodes
// the queue may still name (a test that tears its pages down).
void UiActionQueue_Clear();

// Invalidation list: 64 entries of {root, root, left, top, right, bottom}.
struct UiDirtyRect {
    uint32_t root;
    uint32_t rootAgain;
    int32_t left, top, right, bottom;
};
static_assert(sizeof(UiDirtyRect) == 24);
// Appends the rectangle of the node's root; nothing when the list is full.
void UiNode_Invalidate(UiNode* node);
// Empties the list, then invalidates every open page from the top down.
void UiRedraw_InvalidateAllPages();
// Draws every open page bottom-up (at most the 64 top ones), then the
// frontend's texts and the tooltip.
void UiRedraw_DrawPages();
// The list as it stands (entries, count).
const UiDirtyRect* UiDirtyRects(uint32_t* count);

// Message lines: eight 256-byte UTF-16 lines in the core block, stamps and
// the message clock (starting at 1).
extern uint32_t UiMessageLineStamps[8];
extern uint32_t UiMessageClock;
// The line buffer (2,048 bytes), null until the core assets are loaded.
char16_t* UiMessageLines_Buffer();
void UiMessageLines_Add(const char16_t* richText);
void UiMessageLines_DropOldest();
// out: a count word followed by n line addresses.
void UiMessageLines_Collect(uint32_t n, uint32_t* out);

// UI start and end (ui/startup.cpp); Ui_Shutdown does nothing unless
// Ui_Init ran, so a second call frees nothing twice.
void Ui_Init();
void Ui_Shutdown();
// 1 after Ui_Init, 0 after Ui_Shutdown.
extern uint32_t UiStartCount;
// The invalidation list (1,536 bytes) and the action queue (128 bytes), taken
// from the arena by Ui_Init (a failure is fatal) and freed by Ui_Shutdown.
void UiFrame_AllocateBuffers();
void UiFrame_FreeBuffers();
// Installs handler page 0 (close page, message box button) and empties the
// page chain.
void UiWindowClass_LoadGraphics();
