// What the layers below the recorder see of it: its mode, and the slots
// through which the command senders (net/commands.cpp) and Savegame_Save
// wrap their work in the recorder's events. The recorder sits above them
// (it links the frontend), so they reach it only through these slots, which
// Recorder_InstallEventSlots fills (the program's wiring, before the first
// command). An empty slot records nothing: the command runs, the save is no
// event, as while the recorder is not armed.
#pragma once

#include <cstdint>

// RecorderMode: 0 off, 1 recording, 2 replaying. Set by the recorder alone;
// session/tick.h's RecorderActiveFlag tells whether it runs at all.
inline constexpr uint32_t kRecorderOff = 0;
inline constexpr uint32_t kRecorderRecording = 1;
inline constexpr uint32_t kRecorderReplaying = 2;
extern uint32_t RecorderMode;

// Byte 0: the command is to run now (for a save: a save event is pending);
// byte 1: this call opened or joined a pending event, which the finishing
// slot closes.
struct CommandRecordToken {
    uint8_t run;
    uint8_t eventPending;
};
static_assert(sizeof(CommandRecordToken) == 2);

struct RecorderEventSlotTable {
    // One local command (only while RecorderActiveFlag is set, in a local
    // game): Begin fills the token; the sender runs the handler when byte 0
    // is set and calls Finish on every way out.
    void (*Recorder_BeginCommand)(CommandRecordToken* token, uint32_t code, uint32_t player, uint32_t a, uint32_t b,
                                  uint32_t c);
    void (*Recorder_FinishCommand)(CommandRecordToken* token) noexcept;
    // One savegame write (autosave 0: a player's save).
    void (*Recorder_BeginSave)(CommandRecordToken* token, uint32_t autosave);
    void (*Recorder_FinishSave)(CommandRecordToken* token);
};
// Empty until the recorder installs its functions; constant-initialised, so
// an installer may run from any static initializer.
extern RecorderEventSlotTable RecorderEventSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_RECORDER_EVENT_SLOTS(SLOT, KEPT)                                                                      \
    SLOT(Recorder_BeginCommand) SLOT(Recorder_FinishCommand) SLOT(Recorder_BeginSave) SLOT(Recorder_FinishSave)
