// Shared pieces of the recorder tests: a private folder for recordings and
// whole-file reads and writes.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A fresh folder under /tmp, removed with everything in it.
class RecorderTempDir {
public:
    ~RecorderTempDir() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    bool Make(const char* tag) {
        std::string pattern = std::string("/tmp/qorvane-") + tag + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return false;
        path_ = pattern;
        return true;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::vector<uint8_t> Recorder_ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Recorder_WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

#include <functional>

#include "core/arena.h"
#include "core/lobby_players.h"
#include "core/ptr32.h"
#include "data/package.h"
#include "net/commands.h"
#include "recorder/recorder.h"
#include "session/level_image.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "world/faction.h"

// The harness's level (level\sim.lev on level\sim.fld of the data root) as
// the frontend hands it to GameSession_Play, with one local player of
// faction 1 and the factions of `playMask` in play in a local game. False
// when a file did not load; Recorder_FreeHarnessLevel gives back what did.
struct RecorderHarnessLevel {
    LevelImage* image = nullptr;
    FieldGridHeader* grid = nullptr;
    uint32_t size = 0;
};
inline bool Recorder_LoadHarnessLevel(RecorderHarnessLevel* level, uint32_t playMask) {
    uint32_t error = 0;
    level->image = static_cast<LevelImage*>(Package_LoadEntry(u"level\\sim.lev", &level->size, &error));
    level->grid = FieldGrid_LoadValidated(u"level\\sim.fld", &error);
    if (level->image == nullptr || level->grid == nullptr) return false;
    LevelStartGrid = level->grid;
    NetModeFlags = 0;
    NetSessionPlayerCount = 1;
    LobbyPlayers[0] = LobbyPlayerRecord{};
    LobbyPlayers[0].faction = 1;
    LocalPlayerNumber = 0;
    for (uint32_t f = 0; f < 8; ++f) Factions.playState[f] = (playMask >> f) & 1;
    return true;
}
inline void Recorder_FreeHarnessLevel(RecorderHarnessLevel* level) {
    // The statistics stay for a results page after a game; the harness has none.
    if (FactionStatisticsHistory != nullptr) {
        ArenaHooks.Free(FactionStatisticsHistory);
        FactionStatisticsHistory = nullptr;
    }
    Package_FreeEntry(level->image);
    Package_FreeEntry(level->grid);
    // The level start's grid link goes with the grid.
    if (LevelStartGrid == level->grid) LevelStartGrid = nullptr;
    *level = RecorderHarnessLevel{};
}

// The recorder's session hooks as the program wires them.
inline void Recorder_InstallSessionHooks() {
    SessionHooks.Replay_Step = Replay_Step;
    SessionHooks.Recorder_AfterStep = Recorder_AfterStep;
    SessionHooks.Recorder_EndSession = Recorder_EndSession;
    SessionHooks.Recorder_Reset = Recorder_Reset;
    SessionHooks.Recorder_IsRecording = Recorder_IsRecording;
    SessionHooks.Recorder_AllowsAutosave = Recorder_AllowsAutosave;
    SessionHooks.Recorder_ConfigureSession = Recorder_ConfigureSession;
    SessionHooks.Recorder_IsReplaying = Recorder_IsReplaying;
    SessionHooks.Recorder_GetCheckpointPath = Recorder_GetCheckpointPath;
    SessionHooks.Recorder_SaveCheckpoint = Recorder_SaveCheckpoint;
    SessionHooks.Recorder_BeforeCheckpointLoad = Recorder_BeforeCheckpointLoad;
    SessionHooks.Recorder_AfterCheckpointLoad = Recorder_AfterCheckpointLoad;
    SessionHooks.Recorder_StartSession = Recorder_StartSession;
    SessionHooks.Replay_IsUnpaced = Replay_IsUnpaced;
}

// The test's arming call: opens a recording at `path` with a header taken
// from the live state (its words and hash) and a small checkpoint, and arms
// the recorder for the running session. False with the writer's text.
inline bool Recorder_ArmForTest(const std::string& path, std::string* error) {
    RecordingHeader header;
    header.levelName = "test";
    RecorderStateWords words;
    Recorder_TakeStateWords(&words);
    std::copy(std::begin(words.words), std::end(words.words), header.words);
    header.stateHash = StateHash_Compute();
    const uint8_t checkpoint[4] = {'p', 'c', 'k', 0};
    return Recorder_ArmRecording(path.c_str(), header, checkpoint, sizeof checkpoint, error);
}

// Arms a recording of the live state into `path`, runs `play`, closes the
// recording as at the end of a session and reads its events back (the End
// event not included). `closing` receives the reader's last result.
inline std::vector<RecordingEvent> Recorder_RecordAndRead(const std::string& path, const std::function<void()>& play,
                                                          int* closing = nullptr) {
    std::string error;
    std::vector<RecordingEvent> events;
    if (!Recorder_ArmForTest(path, &error)) return events;
    play();
    Recorder_Close(0, "recording finished");
    Recorder_Reset();
    RecordingReader reader;
    RecordingHeader back;
    std::vector<uint8_t> bytes;
    if (!RecordingFile_Open(&reader, path.c_str(), &back, &bytes, &error)) return events;
    RecordingEvent event;
    int result = kRecordingReadEvent;
    while ((result = RecordingFile_ReadEvent(&reader, &event, &error)) == kRecordingReadEvent) events.push_back(event);
    if (closing != nullptr) *closing = result;
    return events;
}
