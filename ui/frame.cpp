// The UI frame, ticks, the action queue, the invalidation list and the redraw.
#include "ui/frame.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "data/richtext.h"
#include "ui/font.h"
#include "ui/window_graphics.h"
#include "data/text_resource.h"
#include "platform/input.h"
#include "ui/input.h"
#include "ui/neighbours.h"
#include "ui/page.h"
#include "ui/basic_kinds.h"
#include "ui/tooltip.h"

// The handler and its lock word are set as a pair by Ui_SetTickHandler. The input steps read the
// word anew at their start and at their end, because code run in between may install another pair.
SpinLockCallback UiTickHandler;
SpinLockWord* UiTickLockWord;
std::atomic<uint32_t> UiTickCounter{0};

// First in, first out: the oldest entry sits at index 0 and the rest follow without gaps. The fill
// level is kept in bytes, a multiple of 8 from 0 to 128.
static UiActionEntry* actionQueue;  // 128-byte arena block, 16 entries
static uint32_t actionQueueBytes;
// Indexed by the high byte of a 16-bit action id. The pages are borrowed, not copied, so an
// installed page has to stay in place as long as its ids can be dispatched.
static const uint32_t* actionPages[256];
static UiDirtyRect* dirtyRects;  // 1,536-byte arena block, 64 entries
static uint32_t dirtyRectCount;

// Lock discipline ---------------------------------------------------------------

SpinLockWord* UiFrameLock_Take() {
    SpinLockWord* word = UiTickLockWord;
    if (word != nullptr) SpinLockTable.Lock(word);
    return word;
}

// The word taken is the one released, even when a handler installed another
// meanwhile: releasing the new one would leave the old one held for good.
void UiFrameLock_ReleaseAndRun(SpinLockWord* taken) {
    SpinLockWord* current = UiTickLockWord;
    // If the word is unchanged, release and handler run are left to one call of the lock table.
    // Otherwise the old word is unlocked first and the handler then gets the new one: a step that
    // took A while B was installed frees A and runs the handler with B. After a removal, A is
    // freed and nothing runs.
    if (taken != nullptr && taken == current) {
        SpinLockTable.InitAndRun(UiTickHandler, current);
        return;
    }
    if (taken != nullptr) SpinLockTable.Unlock(taken);
    if (current != nullptr && UiTickHandler != nullptr) UiTickHandler(reinterpret_cast<void*>(UiTickHandler), current);
}

void Ui_SetTickHandler(SpinLockCallback handler, SpinLockWord* lockWord) {
    UiTickHandler = handler;
    UiTickLockWord = lockWord;
}

// The frame -----------------------------------------------------------------------

void UiFrame_Run() {
    // The order matters: actions queued by keys, pointer or ticks run before the redraw, so their
    // effects show in the same frame.
    UiInput_DispatchKeys();
    UiInput_DispatchPointer();
    UiTimer_DispatchTicks();
    UiActionQueue_DispatchPending();
    UiRedraw_DrawPages();
    if (PresentHook != nullptr) PresentHook(&ScreenSurface);
}

void UiFrame_RunNested() {
    SpinLockWord* word = UiTickLockWord;
    bool wasHeld = false;
    if (word != nullptr) {
        // TryLock answers whether the word was already held. Either way it is held afterwards, so
        // the one Unlock fits both cases; without it the nested frame's UiFrameLock_Take would
        // wait for a lock its own caller holds.
        wasHeld = SpinLockTable.TryLock(word);
        SpinLockTable.Unlock(word);
    }
    UiFrame_Run();
    // Locks the word read at the start, even if the frame installed another, since that is the one
    // the caller will release.
    if (wasHeld) SpinLockTable.Lock(word);
}

void UiTimer_Tick() { UiTickCounter.fetch_add(1); }

void UiTimer_DispatchTicks() {
    SpinLockWord* taken = UiFrameLock_Take();
    if (WindowHook_PumpEvents != nullptr) WindowHook_PumpEvents();
    // Reading and zeroing in one atomic step loses no tick added by the timer thread meanwhile.
    // Ticks that arrive during the loop wait for the next frame; with 3 due, the body runs three
    // times.
    uint32_t due = UiTickCounter.exchange(0);
    for (uint32_t i = 0; i < due; ++i) {
        // Top page, capture and focus are looked up again in each round and after each call,
        // because a tick may close a page or move the focus.
        if (UiNode* top = UiNode_At(UiTopPage)) {
            UiSpriteButton_AnimateTree(top);
            const UiPageHandlers* handlers = UiPage_Handlers(top);
            if (handlers != nullptr && handlers->pageTick != 0) {
                reinterpret_cast<UiPageTickFn>(static_cast<uintptr_t>(handlers->pageTick))(top);
            }
        }
        UiNode* capture = UiNode_At(UiCaptureNode);
        if (capture != nullptr) UiNode_CallTick(capture);
        UiNode* focus = UiNode_At(UiFocusNode);
        // A node that has both capture and focus is ticked once.
        if (focus != nullptr && focus != capture) UiNode_CallTick(focus);
        UiTooltip_Tick();
    }
    UiFrameLock_ReleaseAndRun(taken);
}

// Action queue ------------------------------------------------------------------

void UiAction_Enqueue(uint32_t id, UiNode* node) {
    // The node is kept as a bare address until dispatch, so it must outlive its entry or the queue
    // must be cleared first.
    if (id == 0xFFFFFFFFu || actionQueue == nullptr || actionQueueBytes >= 128) return;
    actionQueue[actionQueueBytes / 8] = {id, Ptr32_FromPointer(node)};
    actionQueueBytes += 8;
}

uint32_t UiActionQueue_Count() { return actionQueueBytes / 8; }

void UiActionQueue_Clear() { actionQueueBytes = 0; }

void UiActionQueue_DispatchPending() {
    SpinLockWord* taken = UiFrameLock_Take();
    while (actionQueue != nullptr && actionQueueBytes != 0) {
        // The entry is copied out and removed before its handler runs. The handler may therefore
        // queue further actions, which go behind the waiting ones, or run a nested frame without
        // this action being dispatched again.
        UiActionEntry entry = actionQueue[0];
        actionQueueBytes -= 8;
        std::memmove(actionQueue, actionQueue + 1, actionQueueBytes);
        // Id 0x0102 is entry 2 of page 1. The range check keeps larger ids from indexing past the
        // 256 pages.
        const uint32_t* page = entry.id < 0x10000 ? actionPages[entry.id >> 8] : nullptr;
        uint32_t address = page != nullptr ? page[entry.id & 0xFF] : 0;
        if (address != 0) {
            reinterpret_cast<UiActionHandlerFn>(static_cast<uintptr_t>(address))(Ptr32_ToPointer<UiNode>(entry.node));
        } else {
            Log_Write("UiActionQueue_DispatchPending: no handler installed for action id 0x%X, skipped", entry.id);
        }
    }
    UiFrameLock_ReleaseAndRun(taken);
}

// Pages hold 256 entries (one per low byte); ids past a page's owner's ids are
// 0 and reach the "no handler" line.
void UiAction_InstallHandlerPage(uint32_t highByte, const uint32_t* page) {
    if (highByte < 256) actionPages[highByte] = page;
}

const uint32_t* UiAction_InstalledPage(uint32_t highByte) { return highByte < 256 ? actionPages[highByte] : nullptr; }

// Invalidation and redraw -------------------------------------------------------

void UiNode_Invalidate(UiNode* node) {
    // The whole root rectangle is listed, whichever node changed. Entries are not merged:
    // invalidating two nodes of one page takes two of the 64 places.
    if (dirtyRects == nullptr || dirtyRectCount >= 64 || node == nullptr) return;
    UiNode* root = UiNode_Root(node);
    uint32_t link = Ptr32_FromPointer(root);
    dirtyRects[dirtyRectCount++] = {link, link, root->left, root->top, root->right, root->bottom};
}

void UiRedraw_InvalidateAllPages() {
    dirtyRectCount = 0;
    for (UiNode* page = UiNode_At(UiTopPage); page != nullptr; page = UiPage_Below(page)) UiNode_Invalidate(page);
}

const UiDirtyRect* UiDirtyRects(uint32_t* count) {
    *count = dirtyRectCount;
    return dirtyRects;
}

void UiRedraw_DrawPages() {
    UiNode* pages[64];
    int count = 0;
    // The chain can only be followed downwards, so the pages are collected first and then drawn in
    // reverse, which puts the top page over the others.
    for (UiNode* page = UiNode_At(UiTopPage); page != nullptr && count < 64; page = UiPage_Below(page)) {
        pages[count++] = page;
    }
    // With no page open, the title, the texts and the tooltip are not drawn either.
    if (count == 0) return;
    int32_t screenWidth = static_cast<int32_t>(ScreenSurface.width);
    int32_t screenHeight = static_cast<int32_t>(ScreenSurface.height);
    for (int i = count - 1; i >= 0; --i) {
        UiNode* root = pages[i];
        // The clip box is the page cut to the screen: a page from -20 to 300 is drawn from 0 to
        // 300, and one wholly outside is skipped.
        int32_t left = std::max(root->left, 0), top = std::max(root->top, 0);
        int32_t right = std::min(root->right, screenWidth), bottom = std::min(root->bottom, screenHeight);
        if (left < right && top < bottom) UiNode_CallDraw(bottom, right, top, left, root);
    }
    if (UiNeighbourSlots.MainMenu_DrawTitle != nullptr) UiNeighbourSlots.MainMenu_DrawTitle();
    if (UiNeighbourSlots.CustomMapsPage_DrawText != nullptr) UiNeighbourSlots.CustomMapsPage_DrawText();
    UiTooltip_Draw(screenHeight, screenWidth, 0, 0);
}

// Message lines -----------------------------------------------------------------

uint32_t UiMessageLineStamps[8];
// Starts at 1 because stamp 0 marks an empty line.
uint32_t UiMessageClock = 1;

char16_t* UiMessageLines_Buffer() { return static_cast<char16_t*>(CoreBlocks.uiMessageLines); }

static char16_t* messageLine(int i) { return UiMessageLines_Buffer() + 128 * i; }

// Takes the line with the lowest stamp, so empty lines go first and then the oldest message is
// overwritten. On equal stamps the higher index wins: eight empty lines fill from 7 down to 0.
void UiMessageLines_Add(const char16_t* richText) {
    if (UiMessageLines_Buffer() == nullptr) return;
    int chosen = 0;
    for (int i = 1; i < 8; ++i) {
        if (UiMessageLineStamps[i] <= UiMessageLineStamps[chosen]) chosen = i;
    }
    UiMessageLineStamps[chosen] = UiMessageClock;
    // A line holds 127 units and its NUL. The flattener gives up the last
    // item that fits to make room for its NUL, so it writes into a longer
    // scratch line; the cut then falls after the last whole item within 127
    // units (a command is never left without its data).
    char16_t scratch[256];
    uint32_t bytes = 0;
    RichText_FlattenToUtf16(sizeof scratch, scratch, richText, &bytes);
    uint32_t units = bytes / 2, end = 0;
    for (uint32_t i = 0; i < units;) {
        uint32_t item = RichText_IsCommand(scratch[i]) ? 1 + RichText_DataUnits(scratch[i]) : 1;
        // With 126 units kept, a command with one data unit would need 128, so the line ends at
        // 126 and the command is dropped whole.
        if (i + item > 127) break;
        i += item;
        end = i;
    }
    std::memcpy(messageLine(chosen), scratch, end * sizeof(char16_t));
    messageLine(chosen)[end] = 0;
}

// Clears only the stamp; the text stays in the buffer until the line is reused. Empty lines are
// passed over, and with none in use nothing happens.
void UiMessageLines_DropOldest() {
    int chosen = -1;
    for (int i = 0; i < 8; ++i) {
        if (UiMessageLineStamps[i] != 0 &&
            (chosen < 0 || UiMessageLineStamps[i] <= UiMessageLineStamps[chosen])) {
            chosen = i;
        }
    }
    if (chosen >= 0) UiMessageLineStamps[chosen] = 0;
}

// Only the eight lines are walked, whatever n: a larger n would otherwise read
// stamps and write addresses past the lines.
void UiMessageLines_Collect(uint32_t n, uint32_t* out) {
    if (UiMessageLines_Buffer() == nullptr) return;
    char16_t swap[128];
    // Sorts by stamp, newest first, moving each text with its stamp; empty lines end up last, so
    // the first zero stamp ends the walk below. Addresses handed out earlier may then point at
    // other messages.
    for (int i = 0; i < 7; ++i) {
        for (int j = i + 1; j < 8; ++j) {
            if (UiMessageLineStamps[i] < UiMessageLineStamps[j]) {
                std::swap(UiMessageLineStamps[i], UiMessageLineStamps[j]);
                std::memcpy(swap, messageLine(i), sizeof swap);
                std::memcpy(messageLine(i), messageLine(j), sizeof swap);
                std::memcpy(messageLine(j), swap, sizeof swap);
            }
        }
    }
    uint32_t count = 0;
    auto emptyFrom = [](int first) {
        for (int k = first; k < 8; ++k) UiMessageLineStamps[k] = 0;
    };
    // Age is counted in calls of this function, not in time. At clock 300 the limit is 44: stamp
    // 44 is still shown, 43 has expired. The signed comparison keeps early clocks right, where the
    // limit is negative (-255 at clock 1).
    int32_t oldest = static_cast<int32_t>(UiMessageClock - 256);
    for (int i = 0; i < 8; ++i) {
        if (UiMessageLineStamps[i] == 0) break;
        // As the lines are sorted, all those after the first expired or surplus one go too. A
        // small n thus discards messages for good: n = 3 empties the fourth line onwards.
        if (static_cast<int32_t>(UiMessageLineStamps[i]) < oldest || count >= n) {
            emptyFrom(i);
            break;
        }
        // Word 0 is kept for the count, so out needs room for one word more than the lines
        // collected.
        out[1 + count++] = Ptr32_FromPointer(messageLine(i));
    }
    out[0] = count;
    ++UiMessageClock;
}

// Start and end -------------------------------------------------------------------

static void messageBoxButton(UiNode* node) {
    if (UiNeighbourSlots.MessageBox_ButtonPressed != nullptr) UiNeighbourSlots.MessageBox_ButtonPressed(node);
}

static uint32_t handlerPage0[256];

static void fillHandlerPage0() {
    handlerPage0[0] = Ptr32_FromPointer(reinterpret_cast<const void*>(&UiAction_ClosePage));
    handlerPage0[1] = Ptr32_FromPointer(reinterpret_cast<const void*>(&messageBoxButton));
}
// Fills the page during static initialisation, before main. The other 254 entries stay 0, which
// dispatch treats as no handler.
static const bool handlerPage0Ready = (fillHandlerPage0(), true);

// The window graphics and the window-class texts (page 1) are loaded (a
// failure is fatal); handler page 0 is installed and the chain emptied.
void UiWindowClass_LoadGraphics() {
    UiWindowGraphics_Load();
    uintptr_t result = 0;
    if (!TextPage_Load(1, u"texte\\winclass.str", &result) && ErrorHook_Fatal != nullptr) ErrorHook_Fatal(result, 1);
    UiAction_InstallHandlerPage(0, handlerPage0);
    UiTopPage = kUiNone;
}

static void takeBlock(uint32_t size, void** block) {
    uint32_t error = ArenaHooks.Alloc(size, block);
    if (error != 0 && ErrorHook_Fatal != nullptr) ErrorHook_Fatal(error, 1);
    // Should the fatal hook be unset or return, the block is null, and the queue and list
    // functions then do nothing.
    if (error != 0) *block = nullptr;
}

void UiFrame_AllocateBuffers() {
    void* block = nullptr;
    takeBlock(1536, &block);
    dirtyRects = static_cast<UiDirtyRect*>(block);
    dirtyRectCount = 0;
    takeBlock(128, &block);
    actionQueue = static_cast<UiActionEntry*>(block);
    actionQueueBytes = 0;
}

// Actions still queued are dropped without running. With the pointers nulled, later enqueues and
// invalidations are ignored.
void UiFrame_FreeBuffers() {
    ArenaHooks.Free(dirtyRects);
    dirtyRects = nullptr;
    dirtyRectCount = 0;
    ArenaHooks.Free(actionQueue);
    actionQueue = nullptr;
    actionQueueBytes = 0;
}
