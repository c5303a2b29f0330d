// The UI mailbox ring and the send ring's buffers.
#include "ui/mailbox.h"

#include <atomic>
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"

// Passes received messages from a timer thread to the main thread through a ring, and owns the
// memory of that ring and of the send ring. The writer locks, fills the slot at the write index,
// advances to publish it and unlocks; the reader copies the slot at the read index out under the
// same lock.
UiMailboxRingRecord UiMailboxRing;
UiSendRingRecord UiSendRing;

// Atomic because UiMailbox_ResetMessages clears it without holding the mailbox lock.
static std::atomic<bool> fullRingLogged{false};

// Per thread, so that the slot can be refilled as soon as the lock is free.
alignas(16) static thread_local uint8_t takenMessage[kUiMailboxMessageBytes];
alignas(16) static thread_local uint8_t takenAddress[kUiMailboxAddressBytes];

// A nonzero error goes to the fatal hook when one is set; if that returns, the caller stores null.
static void* takeBlock(uint32_t size) {
    void* block = nullptr;
    uint32_t error = ArenaHooks.Alloc(size, &block);
    if (error != 0) {
        if (ErrorHook_Fatal != nullptr) ErrorHook_Fatal(error, 1);
        return nullptr;
    }
    return block;
}

static void freeBlock(void* block) {
    if (block != nullptr) ArenaHooks.Free(block);
}

void UiMailbox_AllocateBuffers() {
    UiMailboxRing.addresses = static_cast<uint8_t*>(takeBlock(kUiMailboxSlots * kUiMailboxAddressBytes));
    UiMailboxRing.messages = static_cast<uint8_t*>(takeBlock(kUiMailboxSlots * kUiMailboxMessageBytes));
    UiSendRing.addressSlots = static_cast<NetPeerAddress*>(takeBlock(256 * sizeof(NetPeerAddress)));
    UiSendRing.units = static_cast<uint8_t*>(takeBlock(256 * 32));
    SpinLockTable.Lock(&UiMailboxRing.lock);
    UiMailboxRing.readIndex = 0;
    UiMailboxRing.writeIndex = 0;
    SpinLockTable.Unlock(&UiMailboxRing.lock);
    UiSendRing.writeIndex = 0;
}

void UiMailbox_FreeBuffers() {
    // The pointers are detached under the lock and freed after it, so a copy in progress finishes
    // first and later lock holders find null.
    SpinLockTable.Lock(&UiMailboxRing.lock);
    uint8_t* messages = UiMailboxRing.messages;
    uint8_t* addresses = UiMailboxRing.addresses;
    UiMailboxRing.messages = nullptr;
    UiMailboxRing.addresses = nullptr;
    SpinLockTable.Unlock(&UiMailboxRing.lock);
    freeBlock(messages);
    freeBlock(addresses);
    freeBlock(UiSendRing.units);
    freeBlock(UiSendRing.addressSlots);
    UiSendRing.units = nullptr;
    UiSendRing.addressSlots = nullptr;
}

uint8_t UiMailbox_Take(const uint8_t** message, const uint8_t** address) {
    UiMailboxRingRecord& ring = UiMailboxRing;
    SpinLockTable.Lock(&ring.lock);
    // The null test matters because UiMailbox_FreeBuffers keeps the indexes, so a ring without
    // buffers can still look filled.
    if (ring.readIndex == ring.writeIndex || ring.messages == nullptr) {
        SpinLockTable.Unlock(&ring.lock);
        return 0;
    }
    uint32_t slot = ring.readIndex;
    // Copied before the read index moves, since a freed slot may be refilled once the lock is
    // released.
    std::memcpy(takenMessage, ring.messages + slot * kUiMailboxMessageBytes, kUiMailboxMessageBytes);
    std::memcpy(takenAddress, ring.addresses + slot * kUiMailboxAddressBytes, kUiMailboxAddressBytes);
    ring.readIndex = (slot + 1) % kUiMailboxSlots;
    SpinLockTable.Unlock(&ring.lock);
    if (message != nullptr) *message = takenMessage;
    if (address != nullptr) *address = takenAddress;
    return 1;
}

uint8_t UiMailbox_Contains(uint32_t sessionId) {
    UiMailboxRingRecord& ring = UiMailboxRing;
    // TryLock returns nonzero when the lock is busy, so 0 here can also mean that nothing was
    // searched.
    if (SpinLockTable.TryLock(&ring.lock)) return 0;
    bool found = false;
    if (ring.messages != nullptr) {
        uint32_t end = ring.writeIndex;
        // Wraps at the end: with read index 254 and write index 1 it visits slots 254, 255 and 0.
        for (uint32_t slot = ring.readIndex; slot != end && !found; slot = (slot + 1) % kUiMailboxSlots) {
            uint32_t word;
            std::memcpy(&word, ring.messages + slot * kUiMailboxMessageBytes + 4, sizeof word);
            found = word == sessionId;
        }
    }
    SpinLockTable.Unlock(&ring.lock);
    return found ? 1 : 0;
}

// Under the lock: a message the timer files meanwhile lands either before the
// clear (dropped) or after it (kept), never half of each.
void UiMailbox_Clear() {
    SpinLockTable.Lock(&UiMailboxRing.lock);
    // Moving the read index up to the write index empties the ring without changing the slot the
    // writer fills next.
    UiMailboxRing.readIndex = UiMailboxRing.writeIndex;
    SpinLockTable.Unlock(&UiMailboxRing.lock);
}

bool UiMailboxWriter_TryLock() { return !SpinLockTable.TryLock(&UiMailboxRing.lock); }

void UiMailboxWriter_Unlock() { SpinLockTable.Unlock(&UiMailboxRing.lock); }

// Call with the lock held and drop the pointers before unlocking; until Advance succeeds, each
// call yields the same slot.
void UiMailboxWriter_Slot(uint8_t** message, uint8_t** address) {
    const UiMailboxRingRecord& ring = UiMailboxRing;
    uint32_t slot = ring.writeIndex;
    *message = ring.messages != nullptr ? ring.messages + slot * kUiMailboxMessageBytes : nullptr;
    *address = ring.addresses != nullptr ? ring.addresses + slot * kUiMailboxAddressBytes : nullptr;
}

bool UiMailboxWriter_Advance() {
    UiMailboxRingRecord& ring = UiMailboxRing;
    uint32_t next = (ring.writeIndex + 1) % kUiMailboxSlots;
    // With read index 0 and write index 255, next is 0, so the write index stays put and pending
    // messages survive.
    if (next == ring.readIndex) {
        ++ring.dropped;
        // The exchange returns the former value, so only the first refusal since a reset logs.
        if (!fullRingLogged.exchange(true)) {
            Log_Write("UiMailboxWriter_Advance: ring full (%u messages pending), received packet dropped", kUiMailboxCapacity);
        }
        return false;
    }
    ring.writeIndex = next;
    return true;
}

void UiMailbox_ResetMessages() {
    fullRingLogged = false;
    // UiMailboxWriter_Advance increments the count under this lock, so the reset takes it too.
    SpinLockTable.Lock(&UiMailboxRing.lock);
    UiMailboxRing.dropped = 0;
    SpinLockTable.Unlock(&UiMailboxRing.lock);
}
