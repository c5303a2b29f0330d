// Stand-ins of the session's later parts.
#include "session/standins.h"

#include "core/log.h"
#include "core/standin_calls.h"
#include "session/session.h"
#include "session/autosave.h"
#include "session/carry_over.h"
#include "session/savegame.h"
#include "session/session_state.h"

uint32_t SessionCommand_ReachSyncPointCalls = 0;

void SessionCommand_ReachSyncPoint(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    StandInCall_Record("SessionCommand_ReachSyncPoint", player, a, b, c);
    ++SessionCommand_ReachSyncPointCalls;
    GameFlagWord &= ~(kGameFlagWaitingAtStart | kGameFlagNoInput);
}

// Carry-over units: nothing is carried yet.
void CarryOver_Restore() {}
void CarryOver_Clear() {}
void CarryOver_Capture() {}
void CarryOver_LoadFromSave() {}
bool CarryOver_IsEmpty() { return true; }
bool CarryOver_WriteEntry(FileHandle) { return false; }
void CampaignProgress_LevelStarted(void*) {}
void CampaignProgress_LevelWon(void*, int32_t, uint32_t) {}
bool CampaignFile_HasLevel(const void*, uint32_t) { return true; }
// Autosave: never saves yet.
void Autosave_Tick() {}
void Autosave_Reset() {}
bool Autosave_IsEnabled() { return false; }
void Autosave_FormatTitle(uint8_t*) {}
const char16_t* SaveHeader_FileTitle(const uint8_t* row) { return reinterpret_cast<const char16_t*>(row); }
