// Stand-ins of the session's later parts until they are built: the
// sync-point command.
#pragma once
#include <cstdint>

#include "session/level_image.h"

struct WorldContext;

// The sync-point command (player, 0, 0, 0): the stand-in is the local
// game's, every player has reached the start, so the wait ends (GameFlagWord
// 0x10 and 0x1 cleared). Counts its calls.
void SessionCommand_ReachSyncPoint(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
extern uint32_t SessionCommand_ReachSyncPointCalls;
