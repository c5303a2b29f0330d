// A spy transport for the packet and lockstep tests: Send records each
// datagram with its address (from any thread), Receive delivers queued
// datagrams and reports their length as the UDP transport does.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "core/service_slots.h"
#include "net/packet.h"
#include "ui/mailbox.h"

// One datagram with its own copy of the bytes. The peer is the receiver in the sent list and the
// sender in the incoming queue.
struct SpyDatagram {
    NetPeerAddress peer;
    std::vector<uint8_t> bytes;
};

// Holds no members: the state lives in function-local statics, so all source files that include
// this header share one lock and one pair of queues.
struct SpyTransport {
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    // Hands out the list without taking the lock, so a test may read it only while no other thread
    // is sending.
    static std::vector<SpyDatagram>& Sent() {
        static std::vector<SpyDatagram> sent;
        return sent;
    }
    static std::deque<SpyDatagram>& Incoming() {
        static std::deque<SpyDatagram> incoming;
        return incoming;
    }
    static uint32_t Send(const NetPeerAddress* peer, uint32_t length, const void* data) {
        std::lock_guard<std::mutex> guard(Lock());
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The bytes are copied during the call, because the caller may use its ring space again
        // afterwards.
        Sent().push_back({*peer, std::vector<uint8_t>(bytes, bytes + length)});
        return 1;
    }
    static bool Receive(NetPeerAddress* peer, uint32_t capacity, void* buffer) {
        std::lock_guard<std::mutex> guard(Lock());
        if (Incoming().empty()) return false;
        SpyDatagram d = Incoming().front();
        Incoming().pop_front();
        // Copies at most the capacity and clears what is left of the buffer, but the length
        // reported below is the datagram's full size. A 300-byte datagram read into 256 bytes is
        // cut, yet reports 300.
        uint32_t n = d.bytes.size() < capacity ? static_cast<uint32_t>(d.bytes.size()) : capacity;
        std::memcpy(buffer, d.bytes.data(), n);
        std::memset(static_cast<uint8_t*>(buffer) + n, 0, capacity - n);
        *peer = d.peer;
        NetTransportReceivedLength.store(static_cast<uint32_t>(d.bytes.size()));
        return true;
    }
    static void Install() {
        std::lock_guard<std::mutex> guard(Lock());
        Sent().clear();
        Incoming().clear();
        // Starts from the stubs, so the slots other than Send and Receive do not keep what an
        // earlier test put there.
        NetTransportSlots = NetTransportStubs;
        NetTransportSlots.Send = Send;
        NetTransportSlots.Receive = Receive;
    }
    static void Deliver(const NetPeerAddress& from, const std::vector<uint8_t>& bytes) {
        std::lock_guard<std::mutex> guard(Lock());
        Incoming().push_back({from, bytes});
    }
};

// Static buffers for the UI mailbox ring and the send ring, as UI start-up
// would allocate them; indexes at 0.
inline void UseStaticMailboxBuffers() {
    // The memory is static and is not cleared by a second call; only the indexes and the lock go
    // back to 0.
    alignas(8) static uint8_t messages[kUiMailboxSlots * kUiMailboxMessageBytes];
    alignas(8) static uint8_t addresses[kUiMailboxSlots * kUiMailboxAddressBytes];
    alignas(8) static uint8_t units[kNetSendRingUnits * kNetPacketUnitBytes];
    static NetPeerAddress slots[kNetSendRingUnits];
    UiMailboxRing.messages = messages;
    UiMailboxRing.addresses = addresses;
    UiMailboxRing.readIndex = 0;
    UiMailboxRing.writeIndex = 0;
    UiMailboxRing.lock = 0;
    UiSendRing.units = units;
    UiSendRing.addressSlots = slots;
    UiSendRing.writeIndex = 0;
}

// Port 929 is 0x03A1 and is stored with its bytes swapped, as 0xA103. The address is a loopback
// one with its first octet in the lowest byte: PeerAt(2) gives 0x0200007F.
inline NetPeerAddress PeerAt(uint32_t lastOctet) {
    return {2, static_cast<uint16_t>((929 >> 8) | ((929 & 0xFF) << 8)), 0x0000007Fu | (lastOctet << 24), {}};
}
