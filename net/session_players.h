// Look-ups and removal over the session player list (core/lobby_players.h).
#pragma once

#include <cstdint>

#include "core/lobby_players.h"

// The index of the record whose session id and IPv4 word match, from index
// 0; -1 when none does.
int NetSessionPlayers_FindSender(const NetPeerAddress* sender, uint32_t sessionId);
// The index of the record whose IPv4 word matches, whatever its session id,
// from index 0; -1 when none does.
int NetSessionPlayers_FindAddress(const NetPeerAddress* sender);
// True when a frontend command of `player` may make the peers load, offer or
// await a scenario payload: outside a network game always, in one only when
// the host (record 0) issued it. Otherwise false, with a line logged once per
// run; every peer runs the same bundle, so all drop it alike.
bool NetSessionPlayers_IsHostCommand(uint32_t player, const char* what);
// The index of the record with that player id; -1 when none.
int NetSessionPlayers_FindId(uint32_t playerId);
// Removes record `index` (moving the rest down); nothing for an index out of range.
void NetSessionPlayers_Remove(uint32_t index);
