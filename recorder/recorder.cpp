// The recording hooks, in the order a session meets them: arming, the
// command and save wraps, the step hooks, the unrecorded-change check and
// the replay's context restore, closing with the statistics line, the end of
// the session and the reset, the status line and the exit path.
#include "recorder/recorder.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "core/diagnostics.h"
#include "core/log.h"
#include "core/random.h"
#include "recorder/recorder_support.h"
#include "render/camera.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "world/faction.h"
#include "world/selection.h"
#include "world/world_object.h"

// Records a game as a chain of events and guards the same entry points while a recording is
// replayed. An event takes the state words and a hash before the work and a second hash after it,
// and is then appended to the file; lastHash links it to the next one. Commands and saves come in
// through the event slots as begin and finish pairs, and Replay_Step and Recorder_AfterStep
// enclose a simulation step. The fields nesting and stepPending make only the outermost activity
// an event. RecorderMode chooses between recording, replaying and off, and armed switches the
// hooks on.
RecorderState Recorder;

// Unrecorded changes reported in this run of the program (never reset).
static std::atomic<uint32_t> unrecordedChangesReported{0};

// The clock is monotonic but its zero point is arbitrary, so only the difference of two marks has
// a meaning.
uint64_t Recorder_TimeMark() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The command and step hooks time their begin and finish parts separately, so the game's own work
// in between is not counted. The save hooks add nothing.
void Recorder_AddElapsedTime(uint64_t startMark) { Recorder.elapsedNs += Recorder_TimeMark() - startMark; }

bool Recorder_IsRecording() { return RecorderMode == kRecorderRecording; }
bool Recorder_IsReplaying() { return RecorderMode == kRecorderReplaying; }
bool Recorder_AllowsAutosave() { return RecorderMode != kRecorderReplaying; }

// Derives the text from the mode, the writer and the paths, so it has to be called after those
// have changed. A recording counts only while its file is open; in the remaining cases the text is
// removed.
void Recorder_UpdateStatusText() {
    if (RecorderMode == kRecorderRecording && Recorder.writer.file != 0) {
        const std::string text = "recording: " + Recorder.path +
                                 " (a recording of this game up to the crash: please attach it to the bug report)";
        Diagnostics_SetStatusText(text.c_str());
    } else if (RecorderMode == kRecorderReplaying) {
        Diagnostics_SetStatusText(("replay: playing " + Recorder.replayPath).c_str());
    } else {
        Diagnostics_SetStatusText(nullptr);
    }
}

uint32_t Recorder_UnrecordedChangesReported() { return unrecordedChangesReported.load(); }

// Compares the present state with the hash after the last written event. A difference means that
// something changed the game between two events, which a replay could not repeat. It is logged at
// most five times per program run, but the hash is returned in every case and becomes the new
// event's hash before.
uint64_t Recorder_CheckUnrecordedChange() {
    const uint64_t hash = StateHash_Compute();
    if (hash != Recorder.lastHash && unrecordedChangesReported.load() < 5) {
        unrecordedChangesReported.fetch_add(1);
        Log_Write("recorder: the state changed outside the recorded events before event %llu (%s -> %s)",
                  static_cast<unsigned long long>(Recorder.events + 1), StateHash_FormatHex(Recorder.lastHash).c_str(),
                  StateHash_FormatHex(hash).c_str());
    }
    return hash;
}

// The words and the hash before of an event about to be filled.
static void beginEvent(RecordingEvent* event, uint8_t kind) {
    RecorderStateWords words;
    Recorder_TakeStateWords(&words);
    event->kind = kind;
    std::memcpy(event->words, words.words, sizeof event->words);
    event->hashBefore = Recorder_CheckUnrecordedChange();
    // Commands and saves share one event buffer; without the clearing, a save would be written
    // with the arguments of an earlier command.
    std::memset(event->command, 0, sizeof event->command);
}

// Takes the hash after and writes the event; counts it in `counter`. A
// failure ends the recording early.
static void writeEvent(RecordingEvent* event, uint64_t* counter) {
    event->hashAfter = StateHash_Compute();
    std::string error;
    if (RecordingFile_AppendEvent(&Recorder.writer, *event, &error)) {
        *counter += 1;
        // Moves on only after a successful append, so that on a failure the End is written with
        // the hash and the counts of the last complete event.
        Recorder.lastHash = event->hashAfter;
        Recorder.events += 1;
        return;
    }
    Log_Write("recorder: stopped at event %llu: %s", static_cast<unsigned long long>(Recorder.events), error.c_str());
    Recorder_Close(1, "recording ended early");
}

bool Recorder_ArmRecording(const char* path, const RecordingHeader& header, const uint8_t* checkpoint,
                           size_t checkpointBytes, std::string* error) {
    // The file is created first: a failure returns with the counters, the mode and the flags
    // untouched.
    if (!RecordingFile_Create(&Recorder.writer, path, header, checkpoint, checkpointBytes, error)) return false;
    Recorder.path = path;
    // The first event is compared with the state the header describes, so a change between the
    // checkpoint and that event is noticed too.
    Recorder.lastHash = header.stateHash;
    Recorder.events = Recorder.commands = Recorder.steps = Recorder.saves = 0;
    Recorder.elapsedNs = 0;
    Recorder.nesting = 0;
    Recorder.stepPending = false;
    RecorderMode = kRecorderRecording;
    RecorderActiveFlag = 1;
    Recorder.armed = true;
    Recorder_UpdateStatusText();
    return true;
}

// Decides whether a command runs and whether it becomes an event of its own. The token carries the
// answer to Recorder_FinishCommand; the default set here lets the command run and gives the finish
// nothing to do.
void Recorder_BeginCommand(CommandRecordToken* token, uint32_t code, uint32_t player, uint32_t a, uint32_t b,
                           uint32_t c) {
    *token = {1, 0};
    // A command of the step itself belongs to the step event.
    if (!Recorder.armed || Recorder.stepPending) return;
    // A command sent by another command or during a save is part of the outer event and is only
    // counted. If A sends B, nesting goes 1, 2, 1, 0 and A alone is written. This comes before the
    // replay test, so nested commands still run in a replay.
    if (Recorder.nesting > 0) {
        token->eventPending = 1;
        Recorder.nesting += 1;
        return;
    }
    if (RecorderMode == kRecorderReplaying) {
        // The player's own leave command ends the replay and still runs. Other commands sent from
        // outside are refused below, since they would make the game depart from the recording.
        if (code == kRecorderLeaveGameCode && (c & 2) != 0) {
            Log_Write("replay: left by the player at event %llu", static_cast<unsigned long long>(Recorder.events));
            Replay_HandOver(3, "cancelled by the player");
            return;
        }
        token->run = 0;
        return;
    }
    // Code and player share one 32-bit word, 24 bits and 8 bits: code 0x12 of player 3 is stored
    // as 0x1203. Larger values would overlap, so the recording ends, while the command itself
    // still runs.
    if (code > 0xFFFFFF || player > 255) {
        Log_Write("recorder: stopped at event %llu: a command without a command table entry (code 0x%X) cannot be "
                  "recorded",
                  static_cast<unsigned long long>(Recorder.events), code);
        Recorder_Close(1, "recording ended early");
        return;
    }
    const uint64_t mark = Recorder_TimeMark();
    beginEvent(&Recorder.commandEvent, kRecordingCommand);
    Recorder.commandEvent.command[0] = code << 8 | player;
    Recorder.commandEvent.command[1] = a;
    Recorder.commandEvent.command[2] = b;
    Recorder.commandEvent.command[3] = c;
    Recorder.nesting = 1;
    token->eventPending = 1;
    Recorder_AddElapsedTime(mark);
}

void Recorder_FinishCommand(CommandRecordToken* token) noexcept {
    // Closing or resetting the recorder inside a command sets nesting to 0; without the second
    // test the unsigned count would wrap around on the way out.
    if (token->eventPending == 0 || Recorder.nesting == 0) return;
    Recorder.nesting -= 1;
    // In a replay the nesting is counted in the same way, but nothing is written.
    if (Recorder.nesting != 0 || RecorderMode != kRecorderRecording || !Recorder.armed) return;
    const uint64_t mark = Recorder_TimeMark();
    // An allocation failure inside the append must not leave through the
    // sender's way out: the recording ends instead.
    try {
        writeEvent(&Recorder.commandEvent, &Recorder.commands);
    } catch (...) {
        Log_Write("recorder: stopped at event %llu: %s", static_cast<unsigned long long>(Recorder.events),
                  "no memory for the recording");
        Recorder_Close(1, "recording ended early");
    }
    Recorder_AddElapsedTime(mark);
}

// True when a session player holds an army taken for placement, which a
// save gives back to its faction's ready list.
static bool placementPending() {
    for (uint32_t player = 0; player < kPlayerSelectionBlocks; ++player) {
        // The table may hold null for a player, which counts as no placement.
        const auto* block = static_cast<const PlayerSelectionBlock*>(PlayerSelectionBlockTable[player]);
        if (block != nullptr && block->pendingPlacement != 0) return true;
    }
    return false;
}

// For a save, run means that an event was begun and is waiting for Recorder_FinishSave; it does
// not tell whether the save may go ahead. A save inside a step or a command gets no event, because
// the hash after of the outer event already covers its effect.
void Recorder_BeginSave(CommandRecordToken* token, uint32_t autosave) {
    token->run = 0;
    token->eventPending = 0;
    if (RecorderMode != kRecorderRecording || !Recorder.armed || Recorder.stepPending || Recorder.nesting > 0) return;
    // An autosave changes the game only when it gives a placement back; that
    // one is recorded as a save, which the replay repeats.
    if (autosave != 0 && !placementPending()) return;
    beginEvent(&Recorder.commandEvent, kRecordingSave);
    // Commands sent during the save now count as nested, and Replay_Step holds back the next step.
    Recorder.nesting = 1;
    token->run = 1;
}

void Recorder_FinishSave(CommandRecordToken* token) {
    if (token->run == 0) return;
    // Cleared even if the recording has ended in the meantime; otherwise later commands would be
    // taken for nested ones.
    Recorder.nesting = 0;
    if (RecorderMode == kRecorderRecording && Recorder.armed) writeEvent(&Recorder.commandEvent, &Recorder.saves);
}

void Recorder_InstallEventSlots() {
    // The values are assigned by position, so their order must follow the members of the slot
    // structure.
    RecorderEventSlots = {Recorder_BeginCommand, Recorder_FinishCommand, Recorder_BeginSave, Recorder_FinishSave};
}

// Returns whether the simulation may run its step now; false asks the caller to wait. When
// recording, it opens the step event, and Recorder_AfterStep must follow the step to write it.
bool Replay_Step() {
    if (!Recorder.armed) return true;
    // Driven from inside a command or a save: the step waits.
    if (Recorder.nesting > 0 || Recorder.stepPending) return false;
    if (RecorderMode == kRecorderReplaying) return Replay_PlayRecordedStep();
    const uint64_t mark = Recorder_TimeMark();
    beginEvent(&Recorder.stepEvent, kRecordingStep);
    Recorder.stepPending = true;
    Recorder_AddElapsedTime(mark);
    return true;
}

void Recorder_AfterStep() {
    if (!Recorder.armed || !Recorder.stepPending) return;
    // Cleared before anything else happens, so that commands sent from here on are no longer taken
    // as part of the step.
    Recorder.stepPending = false;
    if (RecorderMode == kRecorderReplaying) {
        // A step that ended the recorded game (its level script) ends the
        // replay: the session runs no further steps, and the end sequence's
        // pages belong to the live player.
        if (Replay_CompareState(Recorder.stepEvent.hashAfter, "after step")) Replay_GameEnded();
        return;
    }
    const uint64_t mark = Recorder_TimeMark();
    writeEvent(&Recorder.stepEvent, &Recorder.steps);
    Recorder_AddElapsedTime(mark);
}

// Puts the recorded surroundings of an event back before it is replayed. Both checks come before
// the first assignment, so a refused context leaves the game as it was.
bool Replay_RestoreContext(const RecorderStateWords& recorded) {
    const uint32_t* w = recorded.words;
    // The tick and step numbers are compared and not restored: a difference means that the
    // simulation itself has drifted from the recording.
    if (w[0] != Tick_Number() || w[1] != SessionStepCounter) {
        Replay_LogFirstDifference();
        Replay_FormatStop(Log_Format("the simulation is at tick %u / step %u, the recording at %u / %u", Tick_Number(),
                                     SessionStepCounter, w[0], w[1])
                              .c_str());
        return false;
    }
    // The words come from a file. The tick step must be 1 to 5, the generator choice 0 or 1, and
    // the player and faction numbers 0 to 7.
    if (w[2] < 1 || w[2] > 5 || w[8] > 1 || w[9] > 7 || w[10] > 7) {
        Replay_FormatStop("the recorded context is invalid");
        return false;
    }
    TickStep = static_cast<int32_t>(w[2]);
    Factions.word3A10 = w[3];
    Factions.word3A18 = w[4];
    // The running game's level end, leave request and left bits stay.
    constexpr uint32_t kKept = 0x800 | 0x10000 | 0x20000;
    // With a running word of 0x10005 and a recorded one of 0x802, bit 0x10000 stays, the recorded
    // 0x800 is dropped and 0x2 is taken over, giving 0x10002.
    GameFlagWord = (GameFlagWord & kKept) | (w[5] & ~kKept);
    RandomPrimaryState = w[6];
    RandomSecondaryState = w[7];
    // Both generator states are restored, and this word tells which of the two was in use.
    if (w[8] == 1) {
        Random_UseSecondary();
    } else {
        Random_UsePrimary();
    }
    LocalPlayerNumber = w[9];
    WorldContext* world = Session_World();
    if (world != nullptr) {
        world->localPlayer = w[9];
        world->viewFaction = w[10];
        // Copies the camera words in one piece starting at eyeX, so the camera's fields must stay
        // adjacent and in the recorded order.
        std::memcpy(&Camera_Of(world)->eyeX, &w[kStateWordCameraFirst], 4 * kStateWordCameraCount);
    }
    return true;
}

// Writes the End and turns the recorder off. A second call returns at once because the mode is
// then off, so an early end followed by the normal one does no harm. The path and the counts stay
// readable afterwards, which Recorder_EndSession needs for its pruning.
void Recorder_Close(uint32_t endedEarly, const char* message) {
    if (RecorderMode != kRecorderRecording) return;
    if (Recorder.writer.file != 0) {
        std::string error;
        if (RecordingFile_Finish(&Recorder.writer, Recorder.lastHash, endedEarly, &error)) {
            const std::string counts = Log_Format("%llu steps, %llu commands, %llu saves",
                                                  static_cast<unsigned long long>(Recorder.steps),
                                                  static_cast<unsigned long long>(Recorder.commands),
                                                  static_cast<unsigned long long>(Recorder.saves));
            const double ms = static_cast<double>(Recorder.elapsedNs) / 1e6;
            // All recorder time, that of commands included, is divided by the steps: 3,000,000 ns
            // over 200 steps show as 3.0 ms and 15.0 us per step. Without steps the value is 0 to
            // avoid the division.
            const double perStep =
                Recorder.steps == 0 ? 0.0 : static_cast<double>(Recorder.elapsedNs) / 1e3 / static_cast<double>(Recorder.steps);
            Log_Write("recorder: %s: %s, %llu events (%s), %llu bytes; recorder time %.1f ms, %.1f us per step", message,
                      Recorder.path.c_str(), static_cast<unsigned long long>(Recorder.events), counts.c_str(),
                      static_cast<unsigned long long>(Recorder.writer.bytesWritten), ms, perStep);
        } else {
            Log_Write("recorder: closing %s failed: %s", Recorder.path.c_str(), error.c_str());
        }
    }
    RecorderActiveFlag = 0;
    Recorder.armed = false;
    Recorder.stepPending = false;
    Recorder.nesting = 0;
    CheckpointLoadingFlag = 0;
    RecorderMode = kRecorderOff;
    Recorder_UpdateStatusText();
}

void Recorder_EndSession() {
    if (!Recorder.armed) return;
    if (RecorderMode == kRecorderRecording) {
        const bool prune = Recorder.defaultFolder;
        Recorder_Close(0, "recording finished");
        if (prune) {
            // Keeps the path up to and including its last slash, so "rec/a.bin" gives "rec/". The
            // pruning waits until Recorder_Close has finished writing.
            const std::string folder = Recorder.path.substr(0, Recorder.path.rfind('/') + 1);
            Recorder_PruneRecordings(folder, kRecorderPruneFiles, 0, kRecorderPruneBytes);
        }
    } else if (RecorderMode == kRecorderReplaying) {
        Replay_EvaluateEnd();
    }
}

// Brings the recorder back to its idle state from any mode. A running recording or replay is ended
// first, while its mode and data are still in place, because the ending functions read them.
void Recorder_Reset() {
    if (RecorderMode == kRecorderRecording && Recorder.armed) {
        Recorder_Close(0, "recording finished");
    } else if (RecorderMode == kRecorderReplaying && Recorder.armed) {
        Replay_HandOver(3, "the session ended before the end of the recording");
    }
    // A recording that was never armed, or whose End could not be written.
    RecordingFile_Close(&Recorder.writer);
    RecorderMode = kRecorderOff;
    RecorderActiveFlag = 0;
    CheckpointLoadingFlag = 0;
    Recorder.armed = false;
    Recorder.stepPending = false;
    Recorder.nesting = 0;
    Recorder.stepEvent = RecordingEvent{};
    Recorder.commandEvent = RecordingEvent{};
    RecordingReader_Clear(&Recorder.reader);
    Recorder.replayPath.clear();
    // The swap gives the checkpoint's memory back; clear() would keep the capacity allocated.
    std::vector<uint8_t>().swap(Recorder.checkpoint);
    // The folder must be removed before its name is cleared on the next line.
    Recorder_RemoveTempDir(Recorder.tempFolder);
    Recorder.tempFolder.clear();
    Recorder.checkpointPath.clear();
    Recorder.checkpointPath16[0] = 0;
    Recorder.checkpointLoading = false;
    // The saved generator is valid only if a replacement took place; without the flag a stale
    // pointer could be installed.
    if (Recorder.generatorReplaced) {
        RandomHook_Next = Recorder.savedGenerator;
        Recorder.generatorReplaced = false;
    }
    Recorder_UpdateStatusText();
}

void Recorder_CloseAtExit() {
    // A replay the program leaves (its window closed, say) still reports,
    // once; there is no game left to hand over.
    if (RecorderMode == kRecorderReplaying && Recorder.armed) {
        // Cleared before the hand-over, so a later Recorder_Reset does not report this replay a
        // second time.
        Recorder.armed = false;
        Replay_HandOver(3, "the program ended before the end of the recording");
    }
    if (Recorder.writer.file == 0) return;
    // Closes the file directly and not through Recorder_Close, which would write an End and mark
    // the game as properly finished.
    RecordingFile_Close(&Recorder.writer);
    Log_Write("recorder: the program ends; %s is closed without its End event after %llu events",
              Recorder.path.c_str(), static_cast<unsigned long long>(Recorder.events));
}
