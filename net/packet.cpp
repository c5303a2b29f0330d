// The packet writer and its send ring, the session id and packet counter,
// and the validation every received datagram passes.
#include "net/packet.h"

#include <cstring>
#include <mutex>

#include "core/log.h"
#include "core/random.h"
#include "net/session_lobby.h"
#include "os/process.h"
#include "ui/mailbox.h"

std::atomic<uint32_t> NetSessionId{0x12340000u};
std::atomic<uint32_t> NetPacketCounter{0};
std::atomic<uint32_t> NetTransportReceivedLength{0};
NetPacketDropCounts NetPacketDrops;

static std::atomic<bool> badSendLengthLogged{false};
// The main thread and the mailbox timer both send. Once the ring has wrapped,
// both can be handed the same place; their copies into it take turns.
static std::mutex sendRingCopy;

static std::atomic<bool> randomSourceLogged{false};

bool (*NetSession_RandomBytes)(void* out, size_t size) = OsProcess_RandomBytes;

void NetSession_NewSessionId() {
    // The primary generator still gives one draw here, so that its later
    // draws (the seed the host hands out at the start among them) are the
    // same as ever; the id itself comes from the system's random source, so
    // nobody outside the session can predict it.
    const uint32_t drawn = Random_Next();
    const uint32_t old = NetSessionId.load();
    uint16_t low = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!NetSession_RandomBytes(&low, sizeof low)) {
            if (!randomSourceLogged.exchange(true)) {
                Log_Write("network: the system's random source gave nothing; session id from the generator");
            }
            low = static_cast<uint16_t>(old ^ drawn ^ static_cast<uint32_t>(attempt) * 0x9E37u);
        }
        if ((kSessionIdMark | low) != old) break;
    }
    // A source that gave the old half every time still yields a new id: a
    // peer of the last session must not take this one's packets for its own.
    if ((kSessionIdMark | low) == old) low = static_cast<uint16_t>(low + 1);
    NetSessionId.store(kSessionIdMark | low);
}

uint32_t NetPacket_CheckWord(const void* packet, uint32_t units) {
    const auto* bytes = static_cast<const uint8_t*>(packet);
    uint32_t check = 0;
    for (uint32_t i = 0; i < units * 8; ++i) {
        if (i == 3) continue;  // the check word itself counts as 0
        uint32_t word;
        std::memcpy(&word, bytes + i * 4, 4);
        check ^= word;
    }
    return check;
}

// Reserves `units` units of the send ring: the packet's place, as the ring
// wraps (a packet that would reach unit 256 starts again at unit 0).
static uint32_t reserveUnits(uint32_t units) {
    std::atomic_ref<uint32_t> index(UiSendRing.writeIndex);
    uint32_t old = index.load();
    uint32_t place, next;
    do {
        if (old + units < kNetSendRingUnits) {
            place = old;
            next = old + units;
        } else {
            place = 0;
            next = units;
        }
    } while (!index.compare_exchange_weak(old, next));
    return place;
}

uint32_t NetPacket_Send(const NetPeerAddress* peer, void* packet) {
    return NetPacket_SendCounted(peer, packet, NetPacketCounter.load());
}

uint32_t NetPacket_SendCounted(const NetPeerAddress* peer, void* packet, uint32_t counter) {
    auto* bytes = static_cast<uint8_t*>(packet);
    NetPacketHeader header;
    std::memcpy(&header, bytes, sizeof header);
    int32_t units = static_cast<int32_t>(header.typeWord) >> 16;
    if (units < 1 || units > 8) {
        if (!badSendLengthLogged.exchange(true)) {
            Log_Write("NetPacket_Send: type word 0x%08X names no length of 1 to 8 units; packet not sent",
                      header.typeWord);
        }
        return 1;
    }
    const uint32_t length = static_cast<uint32_t>(units) * kNetPacketUnitBytes;
    header.check = 0;
    header.sessionId = NetSessionId.load();
    header.counter = counter;
    std::memcpy(bytes, &header, sizeof header);
    header.check = NetPacket_CheckWord(bytes, static_cast<uint32_t>(units));
    std::memcpy(bytes + 12, &header.check, 4);

    // The transport gets this call's own enciphered copy and address: a ring
    // place can be reused by the other sending thread once the ring has
    // wrapped, but never under a packet on its way out.
    alignas(8) uint8_t cipher[kNetPacketMaxBytes];
    PacketCipher_Encrypt(&PacketCipherKeySchedule, cipher, length, bytes);
    const NetPeerAddress address = *peer;
    if (UiSendRing.units != nullptr && UiSendRing.addressSlots != nullptr) {
        uint32_t place = reserveUnits(static_cast<uint32_t>(units));
        std::lock_guard<std::mutex> copying(sendRingCopy);
        std::memcpy(UiSendRing.units + place * kNetPacketUnitBytes, cipher, length);
        UiSendRing.addressSlots[place] = address;
    }
    return NetTransportSlots.Send(&address, length, cipher) == 1 ? 0 : 1;
}

bool NetPacket_Validate(uint8_t* message, uint32_t length) {
    PacketCipher_Decrypt(&PacketCipherKeySchedule, message, kNetPacketMaxBytes, message);
    uint32_t typeWord;
    std::memcpy(&typeWord, message, 4);
    int32_t units = static_cast<int32_t>(typeWord) >> 16;
    if (units < 1 || units > 8) {
        NetPacketDrops.badUnits.fetch_add(1);
        return false;
    }
    if (length != 0 && length != static_cast<uint32_t>(units) * kNetPacketUnitBytes) {
        NetPacketDrops.badLength.fetch_add(1);
        return false;
    }
    uint32_t check;
    std::memcpy(&check, message + 12, 4);
    const uint32_t zero = 0;
    std::memcpy(message + 12, &zero, 4);
    if (NetPacket_CheckWord(message, static_cast<uint32_t>(units)) != check) {
        NetPacketDrops.badCheck.fetch_add(1);
        return false;
    }
    return true;
}
