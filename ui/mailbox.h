// The UI mailbox ring: 256 received messages of 256 bytes, each with the
// 128-byte address record the transport filled, passed from the network's
// 125 Hz mailbox timer (SDL's timer thread) to the main thread. And the
// buffers of the packet writer's send ring.
//
// The mailbox lock guards both indexes and the slots between them: the timer
// files under a try-lock (it gives up the tick when the lock is busy), the
// main thread takes, scans and clears under the same lock. Slots read index
// .. write index - 1 (modulo 256) are pending; equal indexes mean empty, so
// the ring holds at most 255 messages and refuses the 256th instead of
// lapping itself (which would make every pending message read as gone).
#pragma once

#include <cstdint>

#include "core/service_slots.h"
#include "core/spinlock.h"

inline constexpr uint32_t kUiMailboxSlots = 256;
inline constexpr uint32_t kUiMailboxMessageBytes = 256;
inline constexpr uint32_t kUiMailboxAddressBytes = 128;
// The most messages the ring holds at once.
inline constexpr uint32_t kUiMailboxCapacity = kUiMailboxSlots - 1;

struct UiMailboxRingRecord {
    uint8_t* messages;   // 256 x 256 bytes (arena), null outside Ui_Init .. Ui_Shutdown
    uint8_t* addresses;  // 256 x 128 bytes (arena); the first 16 bytes of each are the sender
    uint32_t readIndex;   // next slot the main thread takes
    uint32_t writeIndex;  // next slot the timer fills
    SpinLockWord lock;    // the mailbox lock: -1 held, 0 free
    uint32_t dropped;     // messages refused because the ring was full
};
extern UiMailboxRingRecord UiMailboxRing;

// The packet writer's send ring: 256 units of 32 bytes and one 16-byte
// address slot per unit, and its write index in units.
struct UiSendRingRecord {
    uint8_t* units;                 // 8,192 bytes (arena)
    NetPeerAddress* addressSlots;   // 4,096 bytes (arena)
    uint32_t writeIndex;
};
extern UiSendRingRecord UiSendRing;

// Takes the ring's and the send ring's blocks through the arena's Alloc slot
// (address array, message array, send addresses, send units, in this order)
// and sets every index to 0; a failed allocation goes to the fatal error slot.
void UiMailbox_AllocateBuffers();
// Frees the four blocks and sets their pointers to null; indexes are kept.
void UiMailbox_FreeBuffers();

// Main thread. True with pointers to this thread's copies of the next pending
// message (256 bytes) and its address record (128 bytes), valid until the
// same thread takes again; false when the ring is empty. Spins on the lock.
uint8_t UiMailbox_Take(const uint8_t** message, const uint8_t** address);
// True when a pending message carries sessionId in its header's session id
// word (byte 4); false when none does or the lock is busy.
uint8_t UiMailbox_Contains(uint32_t sessionId);
// Drops every pending message (under the lock).
void UiMailbox_Clear();

// The writer's side, for the mailbox timer. TryLock answers true when the
// lock was taken (false: busy, skip this tick). While it holds the lock, the
// writer receives into the write slot and keeps a packet with Advance, which
// answers false (and drops the packet, counting it and logging once per run)
// when 255 messages are already pending; a packet not kept is simply
// overwritten by the next receive.
bool UiMailboxWriter_TryLock();
void UiMailboxWriter_Unlock();
// The write slot: its 256-byte message buffer and 128-byte address record
// (null before the buffers exist).
void UiMailboxWriter_Slot(uint8_t** message, uint8_t** address);
bool UiMailboxWriter_Advance();

// Test hook: the full-ring line may be written again and the count restarts.
void UiMailbox_ResetMessages();
