// The session player list: up to eight records, index 0 always the host (on
// a client too: the host's record), the others in joining order. A record
// keeps its fields at fixed byte positions: its first 96 bytes travel as the
// body of the player record packet and a join request is copied into its
// first 64 bytes. Removing a record moves the following ones down.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/service_slots.h"

inline constexpr uint32_t kNetSessionPlayers = 8;
inline constexpr uint32_t kPlayerEmblemBytes = 4864;

struct NetSessionPlayerRecord {
    uint32_t copiedTypeWord;    // unused
    uint32_t sessionId;         // every packet of the player carries it
    uint32_t copiedCounter;     // unused
    uint32_t copiedCheck;       // unused
    int32_t timeout;            // frames left; 256 after each lockstep packet, 64 after status packets; 0: drop
    int32_t playerId;           // assigned by the host (0 = host); -1: none
    char16_t name[20];          // at most 19 units and a terminator
    NetPeerAddress address;     // IPv4 word at 68
    uint32_t reported;          // 1: the command packet of the current lockstep tick is in
    uint32_t syncArrivals;      // arrivals at the current sync barrier (lobby: pressed start)
    uint32_t assignedFaction;   // 1-based
    uint32_t ready;             // 2 ticked, 0 not
    uint32_t progress;          // 1 info, 2 level, 4 bundle, 8 field grid
    uint32_t playerFlags;
    uint32_t dataFlags;         // 1 emblem, 2 emblem complete on the host, 4 data confirmed
    uint32_t emblemOffset;      // 0..4864
    uint32_t transferOffset;
    uint32_t statusFlags;       // bit 16: sent a pathing capability
    uint32_t reserved[2];
    uint32_t pathingCapability; // modes << 16 | protocol, or 0
    uint32_t levelSet[3];       // rows 0..31 first
    uint32_t latency;           // round trip in mailbox ticks
    char16_t latencyText[14];
    uint8_t emblem[kPlayerEmblemBytes];  // 768-byte palette, 64 x 64 pixels
};
static_assert(sizeof(NetSessionPlayerRecord) == 5040);
static_assert(offsetof(NetSessionPlayerRecord, sessionId) == 4);
static_assert(offsetof(NetSessionPlayerRecord, timeout) == 16);
static_assert(offsetof(NetSessionPlayerRecord, playerId) == 20);
static_assert(offsetof(NetSessionPlayerRecord, name) == 24);
static_assert(offsetof(NetSessionPlayerRecord, address) == 64);
static_assert(offsetof(NetSessionPlayerRecord, reported) == 80);
static_assert(offsetof(NetSessionPlayerRecord, syncArrivals) == 84);
static_assert(offsetof(NetSessionPlayerRecord, assignedFaction) == 88);
static_assert(offsetof(NetSessionPlayerRecord, ready) == 92);
static_assert(offsetof(NetSessionPlayerRecord, progress) == 96);
static_assert(offsetof(NetSessionPlayerRecord, playerFlags) == 100);
static_assert(offsetof(NetSessionPlayerRecord, dataFlags) == 104);
static_assert(offsetof(NetSessionPlayerRecord, emblemOffset) == 108);
static_assert(offsetof(NetSessionPlayerRecord, transferOffset) == 112);
static_assert(offsetof(NetSessionPlayerRecord, statusFlags) == 116);
static_assert(offsetof(NetSessionPlayerRecord, pathingCapability) == 128);
static_assert(offsetof(NetSessionPlayerRecord, levelSet) == 132);
static_assert(offsetof(NetSessionPlayerRecord, latency) == 144);
static_assert(offsetof(NetSessionPlayerRecord, latencyText) == 148);
static_assert(offsetof(NetSessionPlayerRecord, emblem) == 176);

extern NetSessionPlayerRecord NetSessionPlayers[kNetSessionPlayers];
// The number of records in use (read by the transfer gauge too).
extern std::atomic<uint32_t> NetSessionPlayerCount;

// The index of the record whose session id and IPv4 word match, from index
// 0; -1 when none does.
int NetSessionPlayers_FindSender(const NetPeerAddress* sender, uint32_t sessionId);
// The index of the record with that player id; -1 when none.
int NetSessionPlayers_FindId(int32_t playerId);
// Removes record `index` (moving the rest down); nothing for an index out of range.
void NetSessionPlayers_Remove(uint32_t index);
