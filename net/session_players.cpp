// Look-ups and removal over the session player list.
#include "net/session_players.h"

#include <atomic>
#include <cstring>

#include "core/log.h"
#include "net/commands.h"

int NetSessionPlayers_FindSender(const NetPeerAddress* sender, uint32_t sessionId) {
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t i = 0; i < count; ++i) {
        const LobbyPlayerRecord& record = LobbyPlayers[i];
        if (record.sessionId == sessionId && record.address.address == sender->address) return static_cast<int>(i);
    }
    return -1;
}

int NetSessionPlayers_FindAddress(const NetPeerAddress* sender) {
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t i = 0; i < count; ++i) {
        if (LobbyPlayers[i].address.address == sender->address) return static_cast<int>(i);
    }
    return -1;
}

bool NetSessionPlayers_IsHostCommand(uint32_t player, const char* what) {
    static std::atomic<bool> logged{false};
    if ((NetModeFlags & 3) == 0 || LobbyPlayers_Used() == 0) return true;
    if ((player & 0xFF) == (LobbyPlayers[0].playerId & 0xFF)) return true;
    if (!logged.exchange(true)) {
        Log_Write("network: %s issued by player %u, not the host: dropped (only the host offers payloads)", what,
                  player & 0xFF);
    }
    return false;
}

int NetSessionPlayers_FindId(uint32_t playerId) {
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t i = 0; i < count; ++i) {
        if (LobbyPlayers[i].playerId == playerId) return static_cast<int>(i);
    }
    return -1;
}

void NetSessionPlayers_Remove(uint32_t index) {
    const uint32_t count = LobbyPlayers_Used();
    if (index >= count) return;
    std::memmove(&LobbyPlayers[index], &LobbyPlayers[index + 1], (count - index - 1) * sizeof(LobbyPlayerRecord));
    std::memset(&LobbyPlayers[count - 1], 0, sizeof(LobbyPlayerRecord));
    NetSessionPlayerCount.store(count - 1);
}
