// Stand-ins of the replay driver and the recorder's folder services.
#include "recorder/standins.h"

#include <string>

#include "core/log.h"
#include "recorder/recorder.h"
#include "session/tick.h"

// Compares state hashes during a replay and ends it at a mismatch: the failed comparison becomes a
// STOP report, which hands over with exit code 3 and turns the recorder off. No recorded event is
// read, so each step may run at once.
bool Replay_PlayRecordedStep() { return true; }

bool Replay_CompareState(uint64_t recorded, const char* text) {
    const uint64_t now = StateHash_Compute();
    if (now == recorded) {
        // Moves on a match only; after a mismatch it keeps its earlier value.
        Recorder.lastHash = now;
        return true;
    }
    const std::string stop = std::string("the state differs ") + text + " (recorded " + StateHash_FormatHex(recorded) +
                             ", now " + StateHash_FormatHex(now) + ")";
    Replay_FormatStop(stop.c_str());
    return false;
}

void Replay_FormatStop(const char* text) {
    const std::string report =
        Log_Format("STOP at event %llu: ", static_cast<unsigned long long>(Recorder.events)) + text;
    // The hand-over switches the mode off, so a second stop reports nothing.
    if (RecorderMode == kRecorderReplaying) Replay_HandOver(3, report.c_str());
}

// The exit code is only logged here, not acted on.
void Replay_HandOver(uint32_t exitCode, const char* text) {
    Log_Write("replay: %s (exit code %u)", text, exitCode);
    RecorderMode = kRecorderOff;
    RecorderActiveFlag = 0;
    Recorder.armed = false;
    Recorder.stepPending = false;
    Recorder.nesting = 0;
    Recorder_UpdateStatusText();
}

// Hands over with code 3 whatever the mode or the events left.
void Replay_EvaluateEnd() { Replay_HandOver(3, "the session ended before the end of the recording"); }

void RecordingFolder_PruneDefault() {}

void RecorderTempFolder_Delete() {}
