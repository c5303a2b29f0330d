// Stand-ins of the recorder's command hooks: the recorder does not run yet, so
// every command runs and no event is pending, except that while a replay
// plays only leaving the game runs. The calls are recorded.
#pragma once
#include <cstdint>

// Byte 0: the command is to run now; byte 1: an event is pending.
struct CommandRecordToken {
    uint8_t run;
    uint8_t eventPending;
};
static_assert(sizeof(CommandRecordToken) == 2);

// True while the recorder records the running session.
extern bool RecorderSessionActive;
// True while a recording is replayed.
extern bool ReplayPlaying;

void Recorder_BeginCommand(CommandRecordToken* token, uint32_t code, uint32_t player, uint32_t a, uint32_t b,
                           uint32_t c);
void Recorder_FinishCommand(CommandRecordToken* token);

// A savegame write: token {run, no event} (nothing is recorded yet).
void Recorder_BeginSave(CommandRecordToken* token, uint32_t autosave);
void Recorder_FinishSave(CommandRecordToken* token);
