// The transfer mailbox: the 125 Hz timer that drains the session socket, and
// the chunked transfer of one payload of up to 8 MiB from the host to a
// client, pulled by the client one 232-byte chunk at a time.
//
// Threads. The timer (SDL's timer thread) works under the mailbox lock (the
// UI mailbox ring's): it files packets, serves chunk requests from the offer,
// copies arriving chunks into the incoming block and answers latency probes.
// The main thread changes the transfer state only under the same lock, so
// the timer never serves an offer that is being withdrawn, nor writes into a
// block that is being freed. The arena is the main thread's alone: the timer
// only notes the size a valid first chunk announces, and the main thread
// takes the block at its next poll of UiTransferMailbox_TakeReceived and
// hands it over under the lock.
//
// Bounds kept against any peer: one incoming block at a time, of at most
// kTransferMaxBytes; a chunk is copied only at the next missing offset of
// this very transfer and never past its end; a served chunk lies inside the
// offer. Each rejection is logged once per run.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/service_slots.h"

inline constexpr uint32_t kTransferMaxBytes = 0x800000;
inline constexpr uint32_t kTransferChunkBytes = 232;
// Timer ticks without a chunk before the client asks again (32 ms).
inline constexpr uint32_t kTransferIdleTicks = 4;
// The incoming buffer word while a payload is awaited without a block.
inline constexpr uint32_t kTransferAwaited = 0xFFFFFFFFu;

// Incremented at the start of every timer call (also when the lock is busy);
// latency probes carry it.
extern std::atomic<uint32_t> UiTransferMailboxTicks;

// What the lobby's transfer gauge reads; the timer writes the counts.
extern std::atomic<uint32_t> UiTransferIncomingTotal;      // client: the awaited payload's size
extern std::atomic<uint32_t> UiTransferIncomingRemaining;  // client: bytes still missing
extern std::atomic<uint32_t> UiTransferOutgoingSize;       // host: the offer's size, 0 none
// Host: the transfer offset session player i last asked for (+ 232).
extern std::atomic<uint32_t> NetSessionPlayerReceivedBytes[8];

// The transfer state. Main thread and timer change it only under the mailbox
// lock; tests read it between calls.
struct UiTransferState {
    // Host: the offered payload and its size; null: nothing offered.
    const uint8_t* offer;
    uint32_t offerSize;
    // Client: 0 none, kTransferAwaited awaited without a block, else the
    // 32-bit address of the arena block receiving the payload.
    uint32_t buffer;
    uint32_t total;      // the payload's size (1 while awaited without a block)
    uint32_t remaining;  // bytes still missing (1 while awaited without a block)
    uint32_t idle;       // timer ticks without a chunk before the next request; 0 none
    // The size a valid first chunk announced while no block was taken; the
    // main thread takes a block of it. 0: none noted.
    uint32_t announced;
};
extern UiTransferState UiTransfer;

// The timer callback (every 8 ms): drains the transport into the UI mailbox
// ring, keeping every valid packet except the four transfer types, which it
// handles itself: a chunk from the host, a chunk request from a session
// player, a latency probe (answered to its sender) and a latency answer from
// a session player (its record's latency and text). When the socket is
// drained, an idle countdown run out while bytes remain asks the host again.
void UiTransferMailbox_ReceiveChunk();

// Host, main thread: offers `payload` of `size` bytes (null withdraws the
// offer) and returns the offer it replaced or withdrew (null: none). Once it
// returns, the timer serves no byte of the old offer any more: its owner may
// free it then, and only then.
const void* UiTransferMailbox_SetOutgoing(uint32_t size, const void* payload);

// Host, main thread: the one buffer of kTransferMaxBytes in which a payload
// is built and encoded before it is copied into the block it offers. Taken
// at the first call and kept for the run, so an offer allocates and clears
// nothing of that size; no builder reads what an earlier one left in it.
uint8_t* UiTransferMailbox_EncodeBuffer();

// Client, main thread: a payload from the host is awaited; the next idle
// timer tick asks for offset 0. A block still held (whole or half filled)
// is freed first. Nothing on the host or in a local game.
void UiTransferMailbox_AwaitPayload();

// Main thread: takes the block a noted first chunk asked for (a failed
// allocation is logged once and tried again at the next call), then answers
// the complete payload and its size, or null while none is complete. The
// block stays the mailbox's until UiTransferMailbox_ClearReceived.
void* UiTransferMailbox_TakeReceived(uint32_t* size);

// Main thread: frees the incoming block (whole or half filled) and forgets
// the transfer; a block answered by TakeReceived is invalid afterwards.
void UiTransferMailbox_ClearReceived();

// Host, main thread: sends `peer` a latency probe carrying the tick count;
// its answer sets the peer's record's latency and text.
void UiTransferMailbox_SendLatencyProbe(const NetPeerAddress* peer);

// Main thread (tests and shutdown): withdraws the offer and frees the
// incoming block, as if no transfer had ever run; the offer is not freed.
void UiTransferMailbox_Reset();

// Test hook: every once-per-run line of the mailbox may be written again.
void UiTransferMailbox_ResetMessages();
