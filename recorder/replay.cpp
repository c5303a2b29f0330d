// The replay driver: before each simulation step it plays the recorded
// commands and saves up to the next recorded step, comparing the state hash
// before and after every event; then the reports (the first difference, a
// STOP, COMPLETE), the hand-over to the player or the exit code, and what
// is left of the recording when the session ends.
//
// A recorded context is put in place before each event (the savegame does
// not hold those words), which would hide a step that left one of them
// wrong: the words the simulation itself reproduces are compared with the
// live ones first. Recorded commands run through NetCommand_Execute with the
// in-game table, so a recording is checked like a peer's commands.
#include <cstring>

#include "core/log.h"
#include "net/commands.h"
#include "recorder/recorder.h"
#include "recorder/recorder_support.h"
#include "session/savegame.h"
#include "session/session_state.h"
#include "session/tick.h"

namespace {
constexpr uint32_t kEndingBits = 0x800 | 0x10000 | 0x20000;
constexpr uint32_t kEventsWithoutStep = 65536;

const char* kindName(uint8_t kind) {
    switch (kind) {
        case kRecordingCommand:
            return "command";
        case kRecordingStep:
            return "step";
        case kRecordingSave:
            return "save";
        default:
            return "end";
    }
}

// The words a step reproduces by itself (game speed, the faction-table tail
// words, the secondary generator and the generator slot); the others are
// changed by local actions and only put in place.
struct CheckedWord {
    uint32_t index;
    const char* name;
};
constexpr CheckedWord kCheckedWords[] = {
    {2, "game speed"},
    {3, "faction tail word 16"},
    {4, "computer-player word"},
    {7, "secondary generator"},
    {8, "generator slot"},
};

std::string counts() {
    return Log_Format("%llu steps, %llu commands, %llu saves", static_cast<unsigned long long>(Recorder.steps),
                      static_cast<unsigned long long>(Recorder.commands),
                      static_cast<unsigned long long>(Recorder.saves));
}


// False (after the STOP) when a word the simulation reproduces differs from
// the recorded one.
bool compareReproducedWords(const RecordingEvent& event) {
    RecorderStateWords live;
    Recorder_TakeStateWords(&live);
    for (const CheckedWord& word : kCheckedWords) {
        const uint32_t recorded = event.words[word.index];
        const uint32_t now = live.words[word.index];
        if (recorded == now) continue;
        Replay_LogFirstDifference();
        Replay_FormatStop(Log_Format("the state word %u (%s) differs before %s (recorded 0x%08X, now 0x%08X)",
                                     word.index, word.name, kindName(event.kind), recorded, now)
                              .c_str());
        return false;
    }
    return true;
}
}  // namespace

void Replay_LogFirstDifference() {
    if (RecorderMode != kRecorderReplaying) return;
    Log_Write("replay: first difference at tick %u / step %u (event %llu, %s)", Recorder.compareTick,
              Recorder.compareStep, static_cast<unsigned long long>(Recorder.events), Recorder.compareKind);
}

bool Replay_CompareState(uint64_t recorded, const char* text) {
    const uint64_t now = StateHash_Compute();
    if (now == recorded) {
        Recorder.lastHash = now;
        return true;
    }
    Replay_LogFirstDifference();
    Replay_FormatStop((std::string("the state differs ") + text + " (recorded " + StateHash_FormatHex(recorded) +
                       ", now " + StateHash_FormatHex(now) + ")")
                          .c_str());
    return false;
}

void Replay_FormatStop(const char* text) {
    const std::string report =
        Log_Format("STOP at event %llu: ", static_cast<unsigned long long>(Recorder.events)) + text;
    if (RecorderMode == kRecorderReplaying) Replay_HandOver(3, report.c_str());
}

void Replay_ReportComplete(const RecordingEvent& end) {
    if (Recorder.lastHash == end.hashAfter) {
        Replay_HandOver(0, Log_Format("COMPLETE: all %llu events matched (%s), final state hash %s%s",
                                      static_cast<unsigned long long>(Recorder.events), counts().c_str(),
                                      StateHash_FormatHex(Recorder.lastHash).c_str(),
                                      end.endedEarly == 1 ? " (the recorder had stopped early)" : "")
                               .c_str());
        return;
    }
    Recorder.compareTick = Recorder.reader.previousWords[0];
    Recorder.compareStep = Recorder.reader.previousWords[1];
    Recorder.compareKind = "end";
    Replay_LogFirstDifference();
    Replay_FormatStop(("the final state hash differs (recorded " + StateHash_FormatHex(end.hashAfter) + ", now " +
                       StateHash_FormatHex(Recorder.lastHash) + ")")
                          .c_str());
}

void Replay_HandOver(uint32_t exitCode, const char* text) {
    Log_Write("replay: %s", text);
    const bool wasArmed = Recorder.armed;
    RecorderMode = kRecorderOff;
    Recorder.armed = false;
    Recorder.stepPending = false;
    Recorder.nesting = 0;
    RecorderActiveFlag = 0;
    Recorder.checkpointLoading = false;
    CheckpointLoadingFlag = 0;
    Recorder_UpdateStatusText();
    if (RecorderEnv_IsOn("OPEN_QORVANE_REPLAY_QUIT")) {
        Log_Write("replay: OPEN_QORVANE_REPLAY_QUIT, exit code %u", exitCode);
        Recorder_ExitProcess(exitCode);
    }
    if (wasArmed && InGamePageRoot != nullptr && (GameFlagWord & kEndingBits) == 0) {
        GameFlagWord |= 1;
        Log_Write("replay: the game is paused and yours from here");
    }
}

bool Replay_PlayRecordedStep() {
    for (uint32_t inRow = 0;;) {
        RecordingEvent event;
        std::string error;
        const int result = RecordingFile_ReadEvent(&Recorder.reader, &event, &error);
        if (result == kRecordingReadDamaged) {
            Replay_FormatStop(error.c_str());
            return false;
        }
        if (result == kRecordingReadEnd) {
            Replay_ReportComplete(event);
            return false;
        }
        if (result != kRecordingReadEvent) {
            Replay_HandOver(2, (error + ": every event up to there matched (" + counts() + "), final state hash " +
                                StateHash_FormatHex(Recorder.lastHash))
                                   .c_str());
            return false;
        }
        Recorder.events += 1;
        if (event.kind == kRecordingCommand) Recorder.commands += 1;
        if (event.kind == kRecordingStep) Recorder.steps += 1;
        if (event.kind == kRecordingSave) Recorder.saves += 1;
        Recorder.compareTick = event.words[0];
        Recorder.compareStep = event.words[1];
        Recorder.compareKind = kindName(event.kind);
        // An event whose hash before differs from the previous hash after
        // follows a change the recorder logged outside its events: its words
        // are only put in place, as the state was.
        if (event.hashBefore == Recorder.lastHash && !compareReproducedWords(event)) return false;
        RecorderStateWords words;
        std::memcpy(words.words, event.words, sizeof words.words);
        if (!Replay_RestoreContext(words)) return false;
        if (!Replay_CompareState(event.hashBefore, (std::string("before ") + kindName(event.kind)).c_str())) {
            return false;
        }
        Recorder.endingBefore = GameFlagWord & kEndingBits;
        if (event.kind == kRecordingStep) {
            Recorder.stepEvent = event;
            Recorder.stepPending = true;
            return true;
        }
        Recorder.nesting += 1;
        if (event.kind == kRecordingCommand) {
            const CommandRecord record{event.command[0], event.command[3], event.command[2], event.command[1]};
            NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &record);
        } else {
            const std::u16string path = RecorderText_ToUtf16(Recorder.tempFolder + "replayed_save.sve");
            const uint32_t saveError = Savegame_Save(path.c_str(), 0);
            if (saveError != 0) Log_Write("replay: the replayed save failed (error 0x%X)", saveError);
        }
        if (Recorder.nesting > 0) Recorder.nesting -= 1;
        // The command may have handed the replay over (the player left).
        if (RecorderMode != kRecorderReplaying) return false;
        if (!Replay_CompareState(event.hashAfter, (std::string("after ") + kindName(event.kind)).c_str())) {
            return false;
        }
        // The command ended or left the recorded game: what the recording
        // holds after it is evaluated now, while the session still runs.
        if (Replay_GameEnded()) return false;
        if (++inRow == kEventsWithoutStep) {
            Replay_FormatStop("too many events without a simulation step");
            return false;
        }
    }
}

bool Replay_GameEnded() {
    if (RecorderMode != kRecorderReplaying || !Recorder.armed) return false;
    if ((GameFlagWord & kEndingBits & ~Recorder.endingBefore) == 0) return false;
    Recorder.left = true;
    Replay_EvaluateEnd();
    return true;
}

void Replay_EvaluateEnd() {
    // What the recorded game ran after it was left or had ended: steps, and
    // the commands and saves of its end (the results page's continue, say),
    // which the live player gives himself once the game is his.
    uint32_t skippedSteps = 0, skippedOthers = 0;
    for (;;) {
        RecordingEvent event;
        std::string error;
        const int result = RecordingFile_ReadEvent(&Recorder.reader, &event, &error);
        if (result == kRecordingReadEvent && Recorder.left) {
            if (event.kind == kRecordingStep) {
                Recorder.steps += 1;
                skippedSteps += 1;
            } else {
                if (event.kind == kRecordingCommand) Recorder.commands += 1;
                if (event.kind == kRecordingSave) Recorder.saves += 1;
                skippedOthers += 1;
            }
            Recorder.lastHash = event.hashAfter;
            Recorder.events += 1;
            continue;
        }
        if (result == kRecordingReadEnd) {
            if (skippedSteps > 0) {
                Log_Write("replay: %u steps the recorded game ran after it was left are not played", skippedSteps);
            }
            if (skippedOthers > 0) {
                Log_Write("replay: %u commands and saves the recorded player gave after the game's end are not "
                          "played",
                          skippedOthers);
            }
            if (skippedSteps + skippedOthers > 0) Recorder.lastHash = event.hashAfter;
            Replay_ReportComplete(event);
            return;
        }
        if (result == kRecordingReadNoEnd) {
            Replay_HandOver(2, (error + "; the session ended there").c_str());
        } else if (result == kRecordingReadDamaged) {
            Replay_FormatStop(error.c_str());
        } else {
            Replay_HandOver(3, Log_Format("the session ended at event %llu, before the end of the recording (left by "
                                          "the player?)",
                                          static_cast<unsigned long long>(Recorder.events))
                                   .c_str());
        }
        return;
    }
}
