// The UI's start and end: the two timers, the fonts and window graphics, the
// frame's buffers, the message box service, the mailbox ring and the send
// ring. Everything lives from Ui_Init to Ui_Shutdown.
#include "core/service_slots.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/mailbox.h"
#include "ui/neighbours.h"
#include "platform/input.h"

uint32_t UiStartCount;
// The mailbox timer as added, so that the same callback is removed.
static void (*addedMailboxTimer)();

// The mailbox timer is added last, once the ring's blocks exist and both
// indexes are 0: a timer call before that would file into no buffer. The
// arena blocks are taken in the same order as ever (list, queue, message box,
// then the rings).
void Ui_Init() {
    if (TimerHook_Add != nullptr) TimerHook_Add(20, UiTimer_Tick);
    ++UiStartCount;
    UiPointerCaptureByte = &UiCaptureButton;
    Font_LoadAll();
    UiWindowClass_LoadGraphics();
    UiFrame_AllocateBuffers();
    if (UiNeighbourSlots.MessageBox_Install != nullptr) UiNeighbourSlots.MessageBox_Install();
    UiMailbox_AllocateBuffers();
    if (TimerHook_Add != nullptr && UiNeighbourSlots.UiTransferMailbox_ReceiveChunk != nullptr) {
        addedMailboxTimer = UiNeighbourSlots.UiTransferMailbox_ReceiveChunk;
        TimerHook_Add(125, addedMailboxTimer);
    }
}

// Removing the mailbox timer waits for a call that is running, so no call
// can touch the ring once its blocks are freed.
void Ui_Shutdown() {
    if (UiStartCount == 0) return;
    if (addedMailboxTimer != nullptr) {
        if (TimerHook_Remove != nullptr) TimerHook_Remove(addedMailboxTimer);
        addedMailboxTimer = nullptr;
    }
    UiMailbox_FreeBuffers();
    UiFrame_FreeBuffers();
    if (TimerHook_Remove != nullptr) TimerHook_Remove(UiTimer_Tick);
    --UiStartCount;
}
