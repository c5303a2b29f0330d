// The 125 Hz mailbox timer and the chunked transfers (see transfer_mailbox.h):
// the drain into the UI mailbox ring, the four packet types the timer answers
// itself, the idle re-request, and the main thread's side of the transfer
// state (offer, await, take, clear).
//
// At most kMailboxDatagramsPerTick datagrams are read per tick, so a flood
// cannot hold the timer thread (which the UI timer shares); the rest waits in
// the socket for the next tick. Time-outs a chunk or a chunk request refresh
// grow by 64 frames but never past the lockstep's 256, so a stream of chunks
// can neither keep a silent peer alive for hours nor wrap the counter. Of the
// lobby's own kinds (joins, status packets, queries) one per sending address,
// session id and kind, and four per address, wait in the ring at most, and a
// sender outside the session (neither the host this program joined nor a
// record of the player list) holds at most kStrangerPendingMessages messages
// there: one address that floods the port cannot fill the ring and lose the
// players' own packets.
#include "net/transfer_mailbox.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/arena.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/spinlock.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "net/packet.h"
#include "net/session_players.h"
#include "net/net.h"
#include "ui/mailbox.h"

inline constexpr uint32_t kMailboxDatagramsPerTick = 512;
inline constexpr int32_t kTransferTimeoutGain = 64;
inline constexpr uint32_t kStrangerPendingMessages = 16;
inline constexpr uint32_t kLobbyKindsPending = 4;

std::atomic<uint32_t> UiTransferMailboxTicks{0};
UiTransferState UiTransfer = {};

std::atomic<uint32_t> UiTransferIncomingTotal{0};
std::atomic<uint32_t> UiTransferIncomingRemaining{0};
std::atomic<uint32_t> UiTransferOutgoingSize{0};
std::atomic<uint32_t> NetSessionPlayerReceivedBytes[8];

namespace {

std::atomic<bool> oversizeLogged{false};
std::atomic<bool> badFirstChunkLogged{false};
std::atomic<bool> badRequestLogged{false};
bool allocationLogged = false;

uint32_t word(const uint8_t* bytes, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}
void put(uint8_t* bytes, uint32_t offset, uint32_t value) { std::memcpy(bytes + offset, &value, 4); }

void lockMailbox() { SpinLockTable.Lock(&UiMailboxRing.lock); }
void unlockMailbox() { SpinLockTable.Unlock(&UiMailboxRing.lock); }

// The gauge's copies of the incoming counts (under the lock).
void publishIncoming() {
    UiTransferIncomingTotal.store(UiTransfer.buffer == 0 ? 0 : UiTransfer.total);
    UiTransferIncomingRemaining.store(UiTransfer.buffer == 0 ? 0 : UiTransfer.remaining);
}

// The incoming block, when there is a real one (under the lock).
void* incomingBlock() {
    const uint32_t buffer = UiTransfer.buffer;
    return buffer == 0 || buffer == kTransferAwaited ? nullptr : Ptr32_ToPointer<void>(buffer);
}

// Adds 64 frames to a time-out, never above the lockstep's 256.
template <typename Atomic>
void refreshTimeout(Atomic&& timeout) {
    int32_t value = timeout.load();
    while (value < kNetLockstepTimeout &&
           !timeout.compare_exchange_weak(value, std::min(kNetLockstepTimeout, value + kTransferTimeoutGain))) {
    }
}

void sendSmall(const NetPeerAddress* peer, uint32_t typeWord, uint32_t body) {
    alignas(8) uint8_t packet[32] = {};
    put(packet, 0, typeWord);
    put(packet, 16, body);
    NetPacket_Send(peer, packet);
}

// A request for `offset` to the host (record 0).
void requestChunk(uint32_t offset) {
    if (LobbyPlayers_Used() == 0) return;
    const NetPeerAddress host = LobbyPlayers[0].address;
    sendSmall(&host, kPacketTransferChunkRequest, offset);
}

// A transfer chunk, taken only from the host and only while a payload is
// awaited. The first chunk of a transfer starts at offset 0 and announces 1
// to 8 MiB: its size is noted for the main thread and the chunk is dropped
// (chunk 0 is asked again once the block is there). Later chunks are taken
// only at the next missing offset of this very transfer.
void takeChunk(const uint8_t* message, const NetPeerAddress* sender) {
    if (NetSessionPlayers_FindSender(sender, word(message, 4)) != 0) return;
    refreshTimeout(NetHostTimeout);
    UiTransferState& t = UiTransfer;
    if (t.buffer == 0) return;
    const uint32_t offset = word(message, 16);
    const uint32_t total = word(message, 20);
    if (t.buffer == kTransferAwaited) {
        if (total > kTransferMaxBytes) {
            if (!oversizeLogged.exchange(true)) {
                Log_Write("UiTransferMailbox_ReceiveChunk: rejected transfer of %u bytes (maximum %u)", total,
                          kTransferMaxBytes);
            }
            return;
        }
        if (offset != 0 || total == 0) {
            if (!badFirstChunkLogged.exchange(true)) {
                Log_Write("UiTransferMailbox_ReceiveChunk: dropped a first chunk at offset %u of a %u-byte transfer "
                          "(a transfer starts at offset 0 with 1 to %u bytes)",
                          offset, total, kTransferMaxBytes);
            }
            return;
        }
        t.announced = total;
        t.idle = kTransferIdleTicks;
        return;
    }
    if (total != t.total || t.remaining == 0 || offset != t.total - t.remaining) return;
    const uint32_t length = std::min(kTransferChunkBytes, t.remaining);
    std::memcpy(Ptr32_ToPointer<uint8_t>(t.buffer) + offset, message + 24, length);
    t.remaining -= length;
    publishIncoming();
    if (t.remaining == 0) {
        t.idle = 0;
        return;
    }
    t.idle = kTransferIdleTicks;
    requestChunk(t.total - t.remaining);
}

// A chunk request from a session player while a payload is offered: the
// chunk at that offset (empty at the payload's end) goes back to the sender.
void serveChunkRequest(const uint8_t* message, const NetPeerAddress* sender) {
    const UiTransferState& t = UiTransfer;
    if (t.offer == nullptr) return;
    const int index = NetSessionPlayers_FindSender(sender, word(message, 4));
    if (index < 0) return;
    const uint32_t offset = word(message, 16);
    if (uint64_t{offset} > uint64_t{t.offerSize}) {
        if (!badRequestLogged.exchange(true)) {
            Log_Write("UiTransferMailbox_ServeChunkRequest: rejected chunk request at offset %u (transfer %u bytes)",
                      offset, t.offerSize);
        }
        return;
    }
    LobbyPlayerRecord& record = LobbyPlayers[index];
    refreshTimeout(std::atomic_ref<int32_t>(record.timeout));
    const uint32_t reached = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{offset} + kTransferChunkBytes, 0xFFFFFFFFu));
    std::atomic_ref<uint32_t>(record.transferOffset).store(reached);
    NetSessionPlayerReceivedBytes[index].store(reached);
    alignas(8) uint8_t packet[256] = {};
    put(packet, 0, kPacketTransferChunk);
    put(packet, 16, offset);
    put(packet, 20, t.offerSize);
    std::memcpy(packet + 24, t.offer + offset, std::min(kTransferChunkBytes, t.offerSize - offset));
    NetPacket_Send(sender, packet);
}

// A latency answer from a session player: the round trip in ticks and its
// text, the ticks x 4 in milliseconds.
void takeLatency(const uint8_t* message, const NetPeerAddress* sender) {
    const int index = NetSessionPlayers_FindSender(sender, word(message, 4));
    if (index < 0) return;
    LobbyPlayerRecord& record = LobbyPlayers[index];
    const uint32_t latency = UiTransferMailboxTicks.load() - word(message, 16);
    std::atomic_ref<uint32_t>(record.latency).store(latency);
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%ums", latency * 4);
    char16_t text[14] = {};
    for (int i = 0; i < length && i < 13; ++i) text[i] = static_cast<char16_t>(digits[i]);
    std::memcpy(record.latencyText, text, sizeof text);
}

// True for the host this program joined and the addresses of the player list.
bool knownSender(const NetPeerAddress* sender) {
    if (sender->address == NetGamePage.hostAddress.address && NetGamePage.hostAddress.address != 0) return true;
    return NetSessionPlayers_FindAddress(sender) >= 0;
}

// The messages from `sender`'s address waiting in the ring; of type word
// `typeWord` only when it is nonzero, of session `sessionId` only when that
// is nonzero (under the lock).
uint32_t pendingFrom(const NetPeerAddress* sender, uint32_t typeWord, uint32_t sessionId) {
    const UiMailboxRingRecord& ring = UiMailboxRing;
    uint32_t count = 0;
    for (uint32_t slot = ring.readIndex; slot != ring.writeIndex; slot = (slot + 1) % kUiMailboxSlots) {
        const auto* from = reinterpret_cast<const NetPeerAddress*>(ring.addresses + slot * kUiMailboxAddressBytes);
        if (from->address != sender->address) continue;
        const uint8_t* message = ring.messages + slot * kUiMailboxMessageBytes;
        if (typeWord != 0 && word(message, 0) != typeWord) continue;
        if (sessionId != 0 && word(message, 4) != sessionId) continue;
        ++count;
    }
    return count;
}

bool lobbyKind(uint32_t typeWord) {
    return typeWord == kPacketJoinRequest || typeWord == kPacketClientStatus || typeWord == kPacketSessionQuery;
}

enum Filing { kFiled, kRepeatDropped, kStrangerDropped };

// Whether a message from `sender` may wait in the ring: of the lobby's kinds
// one per address, session and kind, and kLobbyKindsPending per address; of
// a sender outside the session kStrangerPendingMessages in all.
Filing fileable(const uint8_t* message, const NetPeerAddress* sender) {
    const uint32_t typeWord = word(message, 0);
    if (lobbyKind(typeWord)) {
        if (pendingFrom(sender, typeWord, word(message, 4)) > 0) return kRepeatDropped;
        uint32_t lobbyPending = 0;
        for (uint32_t kind : {kPacketJoinRequest, kPacketClientStatus, kPacketSessionQuery}) {
            lobbyPending += pendingFrom(sender, kind, 0);
        }
        if (lobbyPending >= kLobbyKindsPending) return kRepeatDropped;
    }
    return knownSender(sender) || pendingFrom(sender, 0, 0) < kStrangerPendingMessages ? kFiled : kStrangerDropped;
}

std::atomic<bool> strangerLogged{false};

// What the timer does with one valid packet: true when it stays in the ring.
bool handle(const uint8_t* message, const NetPeerAddress* sender) {
    switch (word(message, 0)) {
    case kPacketTransferChunk: takeChunk(message, sender); return false;
    case kPacketTransferChunkRequest: serveChunkRequest(message, sender); return false;
    case kPacketLatencyProbe: sendSmall(sender, kPacketLatencyAnswer, word(message, 16)); return false;
    case kPacketLatencyAnswer: takeLatency(message, sender); return false;
    default:
        switch (fileable(message, sender)) {
        case kFiled: return true;
        case kRepeatDropped:
            // Joins, status packets and queries go out many times a second,
            // faster than a busy main thread takes them: a repeat of one that
            // waits says nothing new, and the next one follows soon.
            return false;
        case kStrangerDropped:
            if (!strangerLogged.exchange(true)) {
                Log_Write("UiTransferMailbox_ReceiveChunk: %u messages of a sender outside the session wait already; "
                          "further ones are dropped until they are taken",
                          kStrangerPendingMessages);
            }
            return false;
        }
        return false;
    }
}

// The socket is drained: a countdown that runs out while bytes remain asks
// the host again for the first missing offset.
void idleTick() {
    UiTransferState& t = UiTransfer;
    if (t.idle == 0) return;
    if (--t.idle != 0) return;
    if (t.buffer == 0 || t.remaining == 0) return;
    t.idle = kTransferIdleTicks;
    requestChunk(t.total - t.remaining);
}

// Main thread: a new incoming state (none, or awaited with total and
// remaining 1 and the first request at the next idle tick); the block held
// so far is freed once the timer can no longer reach it.
void replaceIncoming(uint32_t buffer, uint32_t counts) {
    lockMailbox();
    void* old = incomingBlock();
    UiTransfer.buffer = buffer;
    UiTransfer.total = counts;
    UiTransfer.remaining = counts;
    UiTransfer.idle = counts;
    UiTransfer.announced = 0;
    publishIncoming();
    unlockMailbox();
    if (old != nullptr) ArenaHooks.Free(old);
}

}  // namespace

void UiTransferMailbox_ReceiveChunk() {
    UiTransferMailboxTicks.fetch_add(1);
    if (!UiMailboxWriter_TryLock()) return;  // the main thread holds it: next tick
    bool drained = true;
    for (uint32_t n = 0; n < kMailboxDatagramsPerTick; ++n) {
        uint8_t* message = nullptr;
        uint8_t* address = nullptr;
        UiMailboxWriter_Slot(&message, &address);
        if (message == nullptr || address == nullptr) break;
        NetTransportReceivedLength.store(0);
        if (!NetTransportSlots.Receive(reinterpret_cast<NetPeerAddress*>(address), kNetPacketMaxBytes, message)) {
            break;
        }
        if (n + 1 == kMailboxDatagramsPerTick) drained = false;
        if (!NetPacket_Validate(message, NetTransportReceivedLength.load())) continue;
        if (handle(message, reinterpret_cast<const NetPeerAddress*>(address))) UiMailboxWriter_Advance();
    }
    if (drained) idleTick();
    UiMailboxWriter_Unlock();
}

uint8_t* UiTransferMailbox_EncodeBuffer() {
    static std::vector<uint8_t> buffer(kTransferMaxBytes);
    return buffer.data();
}

const void* UiTransferMailbox_SetOutgoing(uint32_t size, const void* payload) {
    lockMailbox();
    const void* old = UiTransfer.offer;
    UiTransfer.offer = static_cast<const uint8_t*>(payload);
    UiTransfer.offerSize = payload != nullptr ? size : 0;
    UiTransferOutgoingSize.store(UiTransfer.offerSize);
    if (payload != old) {
        for (std::atomic<uint32_t>& bytes : NetSessionPlayerReceivedBytes) bytes.store(0);
    }
    unlockMailbox();
    return old;
}

void UiTransferMailbox_AwaitPayload() {
    if (!NetMode_IsClient()) return;
    replaceIncoming(kTransferAwaited, 1);
}

void* UiTransferMailbox_TakeReceived(uint32_t* size) {
    *size = 0;
    lockMailbox();
    UiTransferState& t = UiTransfer;
    if (t.buffer == kTransferAwaited && t.announced != 0) {
        void* block = nullptr;
        const uint32_t error = ArenaHooks.Alloc != nullptr ? ArenaHooks.Alloc(t.announced, &block) : 18;
        if (error == 0 && block != nullptr) {
            t.buffer = Ptr32_FromPointer(block);
            t.total = t.announced;
            t.remaining = t.announced;
            t.announced = 0;
            allocationLogged = false;
            publishIncoming();
        } else if (!allocationLogged) {
            allocationLogged = true;
            Log_Write("UiTransferMailbox_TakeReceived: no arena block of %u bytes for the transfer (error %u); tried "
                      "again",
                      t.announced, error);
        }
    }
    void* complete = nullptr;
    if (t.remaining == 0 && incomingBlock() != nullptr) {
        complete = incomingBlock();
        *size = t.total;
    }
    unlockMailbox();
    return complete;
}

void UiTransferMailbox_ClearReceived() { replaceIncoming(0, 0); }

void UiTransferMailbox_SendLatencyProbe(const NetPeerAddress* peer) {
    sendSmall(peer, kPacketLatencyProbe, UiTransferMailboxTicks.load());
}

void UiTransferMailbox_Reset() {
    UiTransferMailbox_SetOutgoing(0, nullptr);
    UiTransferMailbox_ClearReceived();
}

void UiTransferMailbox_ResetMessages() {
    oversizeLogged = false;
    badFirstChunkLogged = false;
    badRequestLogged = false;
    allocationLogged = false;
    strangerLogged = false;
}
