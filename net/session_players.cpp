// The session player list and its look-ups.
#include "net/session_players.h"

#include <cstring>

NetSessionPlayerRecord NetSessionPlayers[kNetSessionPlayers];
std::atomic<uint32_t> NetSessionPlayerCount{0};

static uint32_t usedRecords() {
    uint32_t count = NetSessionPlayerCount.load();
    return count < kNetSessionPlayers ? count : kNetSessionPlayers;
}

int NetSessionPlayers_FindSender(const NetPeerAddress* sender, uint32_t sessionId) {
    const uint32_t count = usedRecords();
    for (uint32_t i = 0; i < count; ++i) {
        const NetSessionPlayerRecord& record = NetSessionPlayers[i];
        if (record.sessionId == sessionId && record.address.address == sender->address) return static_cast<int>(i);
    }
    return -1;
}

int NetSessionPlayers_FindId(int32_t playerId) {
    const uint32_t count = usedRecords();
    for (uint32_t i = 0; i < count; ++i) {
        if (NetSessionPlayers[i].playerId == playerId) return static_cast<int>(i);
    }
    return -1;
}

void NetSessionPlayers_Remove(uint32_t index) {
    const uint32_t count = usedRecords();
    if (index >= count) return;
    std::memmove(&NetSessionPlayers[index], &NetSessionPlayers[index + 1],
                 (count - index - 1) * sizeof(NetSessionPlayerRecord));
    std::memset(&NetSessionPlayers[count - 1], 0, sizeof(NetSessionPlayerRecord));
    NetSessionPlayerCount.store(count - 1);
}
