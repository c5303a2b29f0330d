// Stand-ins of the recorder's command hooks: token {run, no event}, except
// while a replay plays, where a live command does not run (leaving the game,
// 0x150, still does).
#include "recorder/standins.h"

#include "core/standin_calls.h"

bool RecorderSessionActive;
bool ReplayPlaying;

void Recorder_BeginCommand(CommandRecordToken* token, uint32_t code, uint32_t player, uint32_t a, uint32_t b,
                           uint32_t c) {
    *token = {static_cast<uint8_t>(!ReplayPlaying || code == 0x150), 0};
    StandInCall_Record("Recorder_BeginCommand", player, a, b, c);
    StandInCall_Record("Recorder_BeginCommand code", code, 0, 0, 0);
}

void Recorder_FinishCommand(CommandRecordToken* token) {
    StandInCall_Record("Recorder_FinishCommand", token->run, token->eventPending, 0, 0);
}

void Recorder_BeginSave(CommandRecordToken* token, uint32_t autosave) {
    *token = {1, 0};
    StandInCall_Record("Recorder_BeginSave", autosave, 0, 0, 0);
}

void Recorder_FinishSave(CommandRecordToken* token) {
    StandInCall_Record("Recorder_FinishSave", token->run, token->eventPending, 0, 0);
}
