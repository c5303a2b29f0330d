// The session player list's storage and count.
#include "core/lobby_players.h"

// Keeps the session's player records reachable through one pointer, aimed at a static array until
// a block replaces it, beside an atomic count clamped for readers.
static LobbyPlayerRecord staticList[kLobbyPlayerRecords];

LobbyPlayerRecord* LobbyPlayers = staticList;
std::atomic<uint32_t> NetSessionPlayerCount{1};

uint32_t LobbyPlayers_Used() {
    const uint32_t count = NetSessionPlayerCount.load();
    return count < kLobbyPlayerRecords ? count : kLobbyPlayerRecords;
}

void LobbyPlayers_UseBlock(void* block) {
    LobbyPlayers = static_cast<LobbyPlayerRecord*>(block);
    NetSessionPlayerCount.store(1);
}
