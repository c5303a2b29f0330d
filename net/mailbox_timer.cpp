// The 125 Hz mailbox timer (SDL's timer thread): drains the transport,
// deciphers and checks every datagram (NetPacket_Validate) and files the
// valid ones into the UI mailbox ring under the mailbox lock, for the main
// thread's lockstep and lobby steps.
//
// The transfer and latency types are answered by the timer itself; until
// chunked transfers exist they are dropped here. At most
// kMailboxDatagramsPerTick datagrams are read per tick, so a flood cannot
// hold the timer thread (which the UI timer shares); the rest waits in the
// socket for the next tick.
#include <cstring>

#include "net/packet.h"
#include "net/standins.h"
#include "ui/mailbox.h"

inline constexpr uint32_t kMailboxDatagramsPerTick = 512;

static bool handledByTimer(uint32_t typeWord) {
    return typeWord == kPacketTransferChunk || typeWord == kPacketTransferChunkRequest ||
           typeWord == kPacketLatencyProbe || typeWord == kPacketLatencyAnswer;
}

void UiTransferMailbox_ReceiveChunk() {
    if (!UiMailboxWriter_TryLock()) return;  // the main thread holds it: next tick
    for (uint32_t n = 0; n < kMailboxDatagramsPerTick; ++n) {
        uint8_t* message = nullptr;
        uint8_t* address = nullptr;
        UiMailboxWriter_Slot(&message, &address);
        if (message == nullptr || address == nullptr) break;
        NetTransportReceivedLength.store(0);
        if (!NetTransportSlots.Receive(reinterpret_cast<NetPeerAddress*>(address), kNetPacketMaxBytes, message)) {
            break;
        }
        if (!NetPacket_Validate(message, NetTransportReceivedLength.load())) continue;
        uint32_t typeWord;
        std::memcpy(&typeWord, message, 4);
        if (handledByTimer(typeWord)) continue;
        UiMailboxWriter_Advance();
    }
    UiMailboxWriter_Unlock();
}
