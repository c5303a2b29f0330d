// The session player list: up to eight LobbyPlayerRecords and their count.
// Index 0 is always the host (on a client too: the host's record), the others
// in joining order; removing a record moves the following ones down. The
// records live in the block Game_LoadCoreAssets takes for them (the network
// page's row table points into it); before that (tests, tools) in a static
// list of the same size. A local game has one record.
//
// A record keeps its fields at fixed byte positions: its first 96 bytes
// travel as the body of the player record packet and a join request is
// copied into its first 64 bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/service_slots.h"

inline constexpr uint32_t kLobbyPlayerRecords = 8;
// A name, a player's or a hosted game's, holds at most kNetNameCharacters
// characters: a join request carries 19 units of it, a session packet and a
// record 19 and a terminator (kNetNameUnits); the network page's fields and
// the settings' player_name and game_name stop there. The command line's
// NAME=" and SPIEL=" take one character fewer (18).
inline constexpr uint32_t kNetNameCharacters = 19;
inline constexpr uint32_t kNetNameUnits = kNetNameCharacters + 1;
inline constexpr uint32_t kPlayerEmblemBytes = 4864;
inline constexpr uint32_t kLobbyPlayerRecordBytes = 5040;

struct LobbyPlayerRecord {
    uint32_t copiedTypeWord;    // unused
    uint32_t sessionId;         // every packet of the player carries it
    uint32_t copiedCounter;     // unused
    uint32_t copiedCheck;       // unused
    int32_t timeout;            // frames left; 256 after each lockstep packet, 64 after status packets; 0: drop
    uint32_t playerId;          // assigned by the host (0 = host), the low byte of its commands; 0xFFFFFFFF: none
    char16_t name[kNetNameUnits];  // at most 19 units and a terminator
    NetPeerAddress address;     // IPv4 word at 68
    uint32_t reported;          // 1: the command packet of the current lockstep tick is in
    uint32_t syncArrivals;      // arrivals at the current sync barrier (lobby: pressed start; ready report)
    uint32_t faction;           // the faction the player controls, 1-based (the faction assignment)
    uint32_t ready;             // 2 ticked, 0 not
    uint32_t progress;          // 1 info, 2 level, 4 bundle, 8 field grid
    uint32_t playerFlags;
    uint32_t dataFlags;         // 1 emblem, 2 emblem complete on the host, 4 data confirmed
    uint32_t emblemOffset;      // 0..4864
    uint32_t transferOffset;
    uint32_t statusFlags;       // bit 16: sent a pathing capability
    uint32_t reserved[2];
    uint32_t pathingCapability; // modes << 16 | protocol, or 0
    uint32_t levelSet[3];       // the host's catalog levels the player holds, rows 0..31 first
    uint32_t latency;           // round trip in mailbox ticks
    char16_t latencyText[14];
    uint8_t emblem[kPlayerEmblemBytes];  // 768-byte palette, 64 x 64 pixels
};
static_assert(sizeof(LobbyPlayerRecord) == kLobbyPlayerRecordBytes);
static_assert(offsetof(LobbyPlayerRecord, sessionId) == 4);
static_assert(offsetof(LobbyPlayerRecord, timeout) == 16);
static_assert(offsetof(LobbyPlayerRecord, playerId) == 20);
static_assert(offsetof(LobbyPlayerRecord, name) == 24);
static_assert(offsetof(LobbyPlayerRecord, address) == 64);
static_assert(offsetof(LobbyPlayerRecord, reported) == 80);
static_assert(offsetof(LobbyPlayerRecord, syncArrivals) == 84);
static_assert(offsetof(LobbyPlayerRecord, faction) == 88);
static_assert(offsetof(LobbyPlayerRecord, ready) == 92);
static_assert(offsetof(LobbyPlayerRecord, progress) == 96);
static_assert(offsetof(LobbyPlayerRecord, playerFlags) == 100);
static_assert(offsetof(LobbyPlayerRecord, dataFlags) == 104);
static_assert(offsetof(LobbyPlayerRecord, emblemOffset) == 108);
static_assert(offsetof(LobbyPlayerRecord, transferOffset) == 112);
static_assert(offsetof(LobbyPlayerRecord, statusFlags) == 116);
static_assert(offsetof(LobbyPlayerRecord, pathingCapability) == 128);
static_assert(offsetof(LobbyPlayerRecord, levelSet) == 132);
static_assert(offsetof(LobbyPlayerRecord, latency) == 144);
static_assert(offsetof(LobbyPlayerRecord, latencyText) == 148);
static_assert(offsetof(LobbyPlayerRecord, emblem) == 176);

// The eight records.
extern LobbyPlayerRecord* LobbyPlayers;
// The number of records in use (read by the mailbox timer's transfer gauge too).
extern std::atomic<uint32_t> NetSessionPlayerCount;
// The count bounded to the eight records: what a loop over the list may read.
uint32_t LobbyPlayers_Used();
// Game_LoadCoreAssets: the list moves into its block (40,320 bytes); one record.
void LobbyPlayers_UseBlock(void* block);
