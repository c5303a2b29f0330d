// Stand-ins of the session's later parts.
#include "session/standins.h"

#include "core/log.h"
#include "core/standin_calls.h"
#include "session/session.h"
#include "session/savegame.h"
#include "session/session_state.h"

// Records and counts each sync-point call, then clears both flags that hold GameSession_RunStep
// back, so the tick number can move again from the next step on.
uint32_t SessionCommand_ReachSyncPointCalls = 0;

void SessionCommand_ReachSyncPoint(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    StandInCall_Record("SessionCommand_ReachSyncPoint", player, a, b, c);
    ++SessionCommand_ReachSyncPointCalls;
    GameFlagWord &= ~(kGameFlagWaitingAtStart | kGameFlagNoInput);
}
