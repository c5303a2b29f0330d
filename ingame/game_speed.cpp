// The game speed command (see game_speed.h).
#include "ingame/game_speed.h"

#include <algorithm>

#include "session/session.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

bool inRange(int64_t speed) { return speed >= kGameSpeedSlowest && speed <= kGameSpeedFastest; }

}  // namespace

// Each player keeps a wish of their own, and the game runs at the lowest one: in-range wishes of 5
// and 3 give 3.
void SessionCommand_ChangeSpeed(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    PlayerSelectionBlock* block = SelectionBlock_Of(player);
    if (block == nullptr) return;
    // c is a signed step, so 0xFFFFFFFF lowers the wish by one; 64 bits keep the sum from
    // overflowing before the range check.
    const int64_t wish = static_cast<int64_t>(static_cast<int32_t>(block->speedWish)) + static_cast<int32_t>(c);
    if (!inRange(wish)) return;
    block->speedWish = static_cast<uint32_t>(wish);
    const uint32_t players = LobbyPlayers_Used();
    // Starts out of range, so TickStep stays unchanged when no listed player has a valid wish.
    int64_t lowest = kGameSpeedFastest + 1;
    for (uint32_t i = 0; i < players; ++i) {
        const PlayerSelectionBlock* other = SelectionBlock_Of(LobbyPlayers[i].playerId);
        if (other == nullptr) continue;
        const int64_t speed = static_cast<int32_t>(other->speedWish);
        if (inRange(speed)) lowest = std::min(lowest, speed);
    }
    if (inRange(lowest)) TickStep = static_cast<int32_t>(lowest);
}
