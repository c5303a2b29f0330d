// Stand-ins of the replay driver and of the recorder's folder services,
// until they are built: the replay's step plays nothing, a comparison or a
// stop is reported in the log and the replay handed over at once, and the
// recordings folder is neither pruned nor given a temporary folder.
#pragma once

#include <cstdint>

// The replay side of Replay_Step: plays no recorded events; the step runs.
bool Replay_PlayRecordedStep();
// True when the state hash equals the recorded one (the last hash becomes
// it); otherwise the replay stops with the text.
bool Replay_CompareState(uint64_t recorded, const char* text);
// Stops the replay: "STOP at event %llu: " and the text, handed over with 3.
void Replay_FormatStop(const char* text);
// Logs the report and clears the recorder's mode.
void Replay_HandOver(uint32_t exitCode, const char* text);
// The end of a replayed session: handed over with 3.
void Replay_EvaluateEnd();
// Prunes the default recordings folder: nothing yet.
void RecordingFolder_PruneDefault();
// Deletes the replay's temporary folder: nothing yet.
void RecorderTempFolder_Delete();
