// The simulation tick: an 80 Hz pulse timer on SDL's timer thread counts
// pulses; the UI frame calls GameSession_Tick on the main thread, which runs
// at most one step per four pulses. A step walks the world objects' Tick
// hooks, runs the level script every 20 ticks and one of eight sub-steps
// chosen by the tick number.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/spinlock.h"

inline constexpr uint32_t kTickPulseRate = 80;
inline constexpr int32_t kPulsesPerStep = 4;

// Taken by try-lock at the start of every tick; held by the UI frame while
// it dispatches UI ticks and by the session start from the end of the build
// to the start wait.
extern SpinLockWord TickLock;
// Pulses still to wait before the next local step (timer thread and main thread).
extern std::atomic<int32_t> TickPulseCountdown;
// Every pass of the tick that reached the step (also while paused); starts at 1.
extern uint32_t SessionStepCounter;
// Steps run outside the session's own frame loop are limited by it.
extern int32_t FrameTickBudget;
// Host: the lockstep tick packet of this interval was broadcast.
extern uint32_t HostTickSent;
// Set by the recorder while a checkpoint savegame loads.
extern uint8_t CheckpointLoadingFlag;
// Set while the recorder records or replays this session.
extern uint8_t RecorderActiveFlag;
// Nonzero while a savegame is written: pulses count no game time.
extern std::atomic<uint32_t> SaveCounter;
// The network tick interval in simulation steps: 2 at start, even 2..14 as
// the host sets it (0 counts as 1).
extern uint32_t NetTickInterval;

// The simulation tick number and the pulse count, words of the faction
// table's trailer (offsets 12 and 20), saved with it.
uint32_t& Tick_Number();
uint32_t& Tick_PulseCountWord();
// PulseCount is written by the timer thread: every access is atomic.
uint32_t Tick_PulseCount();
void Tick_SetPulseCount(uint32_t value);

// The work of a step, by part; the defaults are the world's own. Tests put
// recorders here to see the schedule.
struct TickStepTable {
    void (*WorldObjectsTick)();         // Tick hook of every object in list order
    void (*LevelScript)();              // every 20 ticks
    void (*SubStep[8])();               // by tick number & 7
    void (*EditorStep)();               // terrain editor, even ticks
};
extern TickStepTable TickSteps;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_TICK_STEPS(SLOT, KEPT)                                                                                \
    SLOT(WorldObjectsTick) SLOT(LevelScript) SLOT(SubStep[0]) SLOT(SubStep[1]) SLOT(SubStep[2]) SLOT(SubStep[3])      \
    SLOT(SubStep[4]) SLOT(SubStep[5]) SLOT(SubStep[6]) SLOT(SubStep[7]) SLOT(EditorStep)

// Puts the world's own step parts into TickSteps.
void TickSteps_InstallDefaults();

// Arms the countdown and the lock, adds the 80 Hz pulse timer and installs
// GameSession_Tick as the UI's tick handler.
void GameSession_StartTickTimer();
// Removes the pulse timer and the tick handler.
void GameSession_StopTickTimer();
// The timer callback (SDL's timer thread).
void GameSession_TimerPulse();
// The installed tick function (self and lock word as the UI passes them).
void GameSession_Tick(void* self = nullptr, SpinLockWord* lock = nullptr);
// Step 7 of the tick: one world step by GameFlagWord.
void GameSession_RunStep();
