// The recording hooks: the entry points that the command senders, the
// session tick and the savegame writer call while a local game is recorded
// or replayed, the events they make (one around every local command, step
// and player save), the closing of a recording with its statistics line,
// and what is reset at the end of a session.
//
// Everything here runs on the main thread and takes no lock. While a
// recording or a replay runs, session/tick.h's RecorderActiveFlag is set;
// every hook does nothing until the recorder is armed (the file is open, or
// the replay's starting point is confirmed).
#pragma once

#include <cstdint>
#include <string>

#include "recorder/recording_file.h"
#include "recorder/state_hash.h"
// RecorderMode, CommandRecordToken and the slots the senders and the
// savegame writer reach the wraps below through.
#include "session/recorder_slots.h"

// The code of the leave command; with c bit 1 the player leaves the game.
inline constexpr uint32_t kRecorderLeaveGameCode = 0x150;

// The recorder's state for the running session (one instance).
struct RecorderState {
    bool armed = false;
    bool stepPending = false;
    uint32_t nesting = 0;          // command calls inside a pending command or save event
    RecordingEvent stepEvent;      // kind 2
    RecordingEvent commandEvent;   // kinds 1 and 3
    uint64_t lastHash = 0;
    uint64_t events = 0;           // written or compared
    uint64_t commands = 0;
    uint64_t steps = 0;
    uint64_t saves = 0;
    uint64_t elapsedNs = 0;        // time spent inside the hooks
    RecordingWriter writer;
    std::string path;              // UTF-8
    bool defaultFolder = false;    // made in the default folder: pruned at the end
    // The replay's side.
    RecordingReader reader;
    std::string replayPath;
    std::vector<uint8_t> checkpoint;
    // The generator slot the checkpoint load replaced, put back at the reset.
    bool generatorReplaced = false;
    uint32_t (*savedGenerator)() = nullptr;  // RandomFn
    // The session's set-up: the header built (recording) or read (replay),
    // the temporary folder with the checkpoint in it, the generators' seed
    // for the checkpoint load and the start-messages flag.
    RecordingHeader header;
    std::string tempFolder;                 // with its trailing '/'; "" when none
    std::string checkpointPath;             // native
    char16_t checkpointPath16[1024] = {};   // the same for the savegame code
    uint32_t checkpointSeed = 0;
    uint32_t startMessages = 0;
    bool checkpointLoading = false;         // inside Before/AfterCheckpointLoad
    // A replayed step or command ended or left the recorded game.
    bool left = false;
    // The game's ending bits (level end, leave requested, left) before the
    // replayed event: only bits the event itself set end the replay.
    uint32_t endingBefore = 0;
    // The event being compared: its recorded tick and step, number and kind
    // (for the line before a STOP).
    uint32_t compareTick = 0;
    uint32_t compareStep = 0;
    const char* compareKind = "";
};
extern RecorderState Recorder;

// The senders' wrap of one local command (only while RecorderActiveFlag is
// set, in a local game): Begin fills the token; the sender runs the handler
// when byte 0 is set and calls Finish on every way out.
void Recorder_BeginCommand(CommandRecordToken* token, uint32_t code, uint32_t player, uint32_t a, uint32_t b,
                           uint32_t c);
void Recorder_FinishCommand(CommandRecordToken* token) noexcept;
// Savegame_Save's wrap of one write: player saves (autosave 0) are recorded,
// and autosaves that give a pending placement back to its ready list.
void Recorder_BeginSave(CommandRecordToken* token, uint32_t autosave);
void Recorder_FinishSave(CommandRecordToken* token);
// Puts the four wraps above into RecorderEventSlots (the program's wiring,
// and the test programs before main, before the first command).
void Recorder_InstallEventSlots();

// The session tick's hooks: before each step (false: the step waits) and
// after it.
bool Replay_Step();
void Recorder_AfterStep();
// The session's hooks: GameSession_End, and every way out of GameSession_Play.
void Recorder_EndSession();
void Recorder_Reset();

bool Recorder_IsRecording();
bool Recorder_IsReplaying();
// False while a replay plays.
bool Recorder_AllowsAutosave();

// Ends the recording: the End event with the flag, the closing line, the
// recorder cleared (only while recording).
void Recorder_Close(uint32_t endedEarly, const char* message);
// The status line of crash and hang reports, by the mode.
void Recorder_UpdateStatusText();
// A monotonic time mark, and the time since one added to the recorder time.
uint64_t Recorder_TimeMark();
void Recorder_AddElapsedTime(uint64_t startMark);
// The state hash as an event's hash before; logs (five times a run at most)
// when it differs from the last hash.
uint64_t Recorder_CheckUnrecordedChange();
// How many unrecorded changes this run of the program has reported.
uint32_t Recorder_UnrecordedChangesReported();
// The replay's check and restore of a recorded context; false after it
// stopped the replay.
bool Replay_RestoreContext(const RecorderStateWords& words);

// Opens the recording at `path` with `header` and `checkpoint` and arms the
// recorder for the running session (mode 1, active, armed, the header's
// hash as the last hash); false with the writer's text.
bool Recorder_ArmRecording(const char* path, const RecordingHeader& header, const uint8_t* checkpoint,
                           size_t checkpointBytes, std::string* error);
// The session's set-up and start (GameSession_Play calls them in this order):
// decides between recording, replay and nothing; saves and loads the
// checkpoint around the generators' seeding; arms the recorder.
void Recorder_ConfigureSession(uint32_t savegame);
const char16_t* Recorder_GetCheckpointPath();
bool Recorder_SaveCheckpoint();
void Recorder_BeforeCheckpointLoad();
void Recorder_AfterCheckpointLoad();
void Recorder_StartSession();
// True while a replay plays armed and OPEN_QORVANE_REPLAY_FAST is on (read
// once a run): the tick then runs a step every frame.
bool Replay_IsUnpaced();
// The checkpoint path in the temporary folder; false when it is too long.
bool Recorder_SetCheckpointPath();
// The level file stem of a level path as recordings name it: the last
// component up to its first '.', ASCII letters, digits, '-' and '_' kept,
// every other unit '_'; "level" when empty.
std::string Recorder_LevelStem(const char16_t* path, size_t units);
// The name of an explicit recording path: its full path with the extension
// replaced by ".oqr", "-N" before it for every recording after the first of
// the run or when the name is taken.
std::string Recorder_RecordingPathFor(const std::string& given, uint32_t startedInRun);
// This program's build id ("<version> <revision>[-dirty]") and its compiler
// and build configuration text.
const char* Recorder_BuildId();
const char* Recorder_BuildConfig();
// What the run has spent: recordings started, the replay variables used.
uint32_t Recorder_RecordingsStarted();
// Forgets the run's use of the replay variables and the recordings count and
// the fast flag read (tests).
void Recorder_ResetRunForTest();

// The replay driver: plays the recorded events up to the next step (false:
// the step waits), compares a recorded hash, stops with a report, reports
// the End, hands over and evaluates the end of a session.
bool Replay_PlayRecordedStep();
bool Replay_CompareState(uint64_t recorded, const char* text);
// The line before every STOP of a comparison, logged while the replay still
// runs (so that an exit at the STOP cannot cut it off): the compared event's
// recorded tick and step, its number and kind.
void Replay_LogFirstDifference();
void Replay_FormatStop(const char* text);
void Replay_ReportComplete(const RecordingEvent& end);
void Replay_HandOver(uint32_t exitCode, const char* text);
// When the replayed event set one of the game's ending bits (level end,
// leave requested or left; those a live action set do not count): evaluates
// what the recording holds after it and hands over; true then. Steps,
// commands and saves the recorded game ran after that point are counted,
// not played.
bool Replay_GameEnded();
void Replay_EvaluateEnd();

// The program's orderly end (the shutdown, also on the fatal path and after
// SIGTERM or SIGINT): a recording still open is written and closed without
// its End event, so that it reads as a recording without a clean end; a
// replay still playing reports that the program ended before its end (exit
// code 3 under OPEN_QORVANE_REPLAY_QUIT).
void Recorder_CloseAtExit();
