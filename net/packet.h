// Packets: the 16-byte header every datagram starts with, the packet types,
// the session id and packet counter, the writer with its send ring, the
// validation of received datagrams, and the 64-bit block cipher.
//
// A packet is 32 to 256 bytes in 32-byte units; its check word is the XOR of
// all its words taken with the check as 0, and the whole packet is
// enciphered. Neither authenticates anything: the check word finds damage and
// the cipher only obscures (its key schedule and tables are protocol
// constants, built in and the same on every peer). Whoever can send to the
// session port and has read one packet can pose as a peer; the handlers only
// compare session ids and sender addresses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/service_slots.h"

struct NetPacketHeader {
    uint32_t typeWord;   // units << 16 | type
    uint32_t sessionId;  // the sender's NetSessionId
    uint32_t counter;    // the sender's NetPacketCounter (the lockstep's tick number)
    uint32_t check;      // XOR of all words of the packet, taken with this word as 0
};
static_assert(sizeof(NetPacketHeader) == 16);

inline constexpr uint32_t kNetPacketUnitBytes = 32;
inline constexpr uint32_t kNetPacketMaxBytes = 256;
inline constexpr uint32_t kNetSendRingUnits = 256;

// The type words (whole words where the length is fixed; the two tick types
// are matched on their low 16 bits).
enum NetPacketType : uint32_t {
    kPacketSessionQuery = 0x00010000,
    kPacketSessionAdvertisement = 0x00050001,
    kPacketJoinRequest = 0x00020002,
    kPacketJoinAcknowledgement = 0x00010003,
    kPacketPlayerRecordRequest = 0x00010004,
    kPacketPlayerRecord = 0x00030005,
    kPacketClientStatus = 0x00010006,
    kPacketPlayerLeft = 0x00010007,
    kPacketSession = 0x00040008,
    kPacketEmblemChunkRequest = 0x00010009,
    kPacketEmblemChunk = 0x0008000A,
    kPacketFrontendTick = 0x10,  // low half; n << 16 with n = 1..8 blocks
    kPacketClientFrontendCommand = 0x00010011,
    kPacketFrontendKeepAlive = 0x00010012,
    kPacketFrontendKeepAliveAnswer = 0x00010013,
    kPacketInGameTick = 0x20,  // low half; n << 16 with n = 1..8 blocks
    kPacketClientInGameCommand = 0x00010021,
    kPacketInGameKeepAlive = 0x00010022,
    kPacketInGameKeepAliveAnswer = 0x00010023,
    kPacketTransferChunk = 0x00080030,
    kPacketTransferChunkRequest = 0x00010031,
    kPacketLatencyProbe = 0x00010032,
    kPacketLatencyAnswer = 0x00010033,
};

// 0x1234xxxx: the high half marks a compatible program. Written by the main
// thread, read by the mailbox timer's senders too.
extern std::atomic<uint32_t> NetSessionId;
// Incremented by the lockstep before it sends a tick or a client command.
extern std::atomic<uint32_t> NetPacketCounter;
// A new session id: the mark in the high half, the low half from the
// system's random source, never the id it replaces. The primary generator
// gives one draw as it always did (the id does not depend on it).
void NetSession_NewSessionId();
// The random source the session id's low half comes from: fills `size`
// bytes, false when it could not. The system's source by default; a test
// installs its own to give chosen halves.
extern bool (*NetSession_RandomBytes)(void* out, size_t size);

// The length of the datagram the transport's Receive delivered last (0: the
// transport did not say). The UDP transport and test transports set it;
// validation drops a packet whose units disagree with it.
extern std::atomic<uint32_t> NetTransportReceivedLength;

// Sends `packet` (plaintext, word 0 filled in) to `peer`: completes the header
// (session id, counter, check word) in the caller's buffer, enciphers it into
// its own place of the send ring and hands that to the transport. 0 when
// sent, 1 when the transport's Send failed or word 0 names no length 1..8
// (logged once). Main thread and mailbox timer: each packet reserves its
// units atomically, and what the transport gets is this call's own copy.
uint32_t NetPacket_Send(const NetPeerAddress* peer, void* packet);
// The same with `counter` in place of NetPacketCounter (a resend of an old packet).
uint32_t NetPacket_SendCounted(const NetPeerAddress* peer, void* packet, uint32_t counter);
// A packet's 32-bit word at byte `offset` (packets hold them unaligned in places).
inline uint32_t NetPacket_Word(const void* packet, uint32_t offset) {
    uint32_t word;
    __builtin_memcpy(&word, static_cast<const uint8_t*>(packet) + offset, 4);
    return word;
}
inline void NetPacket_SetWord(void* packet, uint32_t offset, uint32_t word) {
    __builtin_memcpy(static_cast<uint8_t*>(packet) + offset, &word, 4);
}
// The check word of a plaintext packet of `units` units (its check taken as 0).
uint32_t NetPacket_CheckWord(const void* packet, uint32_t units);

// Why a received datagram was dropped; counted (by the timer thread).
struct NetPacketDropCounts {
    std::atomic<uint32_t> badUnits;   // units outside 1..8
    std::atomic<uint32_t> badLength;  // units x 32 differs from the datagram's length
    std::atomic<uint32_t> badCheck;   // check word wrong
};
extern NetPacketDropCounts NetPacketDrops;

// Validation of one received datagram of `length` bytes (0: unknown) in a
// 256-byte buffer: deciphers all 256 bytes in place and checks units, length
// and check word; the check word reads 0 afterwards. False (counted, no
// message) when the datagram is to be dropped.
bool NetPacket_Validate(uint8_t* message, uint32_t length);

// The protocol's cipher constants.
struct PacketCipherKeys {
    uint32_t roundKeys[16];
};
extern const PacketCipherKeys PacketCipherKeySchedule;
// `length` bytes (a multiple of 8) of source into destination, 64-bit blocks
// chained; destination may equal source.
void PacketCipher_Encrypt(const PacketCipherKeys* keys, void* destination, uint32_t length, const void* source);
void PacketCipher_Decrypt(const PacketCipherKeys* keys, void* destination, uint32_t length, const void* source);
