// The recorder's part of a session's set-up, in the order GameSession_Play
// meets it: the decision between recording, replay and nothing (environment,
// command line, setting, network mode, the variables that change the game
// outside its commands), the replay's checks before it plays (build id, game
// files) and the recording's name, the checkpoint save and load with the
// generators' seeding around it, the start with the recording's header, and
// the queries the session and the tick use. The build id and compiler text
// close the file.
#include <cstring>

#include "core/lobby_players.h"
#include "core/log.h"
#include "core/random.h"
#include "core/settings.h"
#include "net/commands.h"
#include "recorder/build_revision.h"
#include "recorder/recorder.h"
#include "recorder/recorder_support.h"
#include "session/level_image.h"
#include "session/savegame.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/path_reservation.h"

namespace {
// Process-wide: recordings started in this run, whether the replay variables
// have been used (a run replays at most once), and OPEN_QORVANE_REPLAY_FAST
// read once.
uint32_t recordingsStarted = 0;
bool replayVariablesUsed = false;
// -1 means not read yet. Replay_IsUnpaced turns it into 0 or 1 on its first call and keeps that
// answer for the run.
int replayFast = -1;
}  // namespace

uint32_t Recorder_RecordingsStarted() { return recordingsStarted; }

void Recorder_ResetRunForTest() {
    recordingsStarted = 0;
    replayVariablesUsed = false;
    replayFast = -1;
}

const char16_t* Recorder_GetCheckpointPath() { return Recorder.checkpointPath16; }

// Needs Recorder.tempFolder set with its trailing '/', because the file name is simply appended.
// The path is kept in two forms: UTF-8 for the recorder's own file calls and a fixed UTF-16 buffer
// for the savegame code. On failure checkpointPath stays filled, and setUpReplay names it in its
// log line.
bool Recorder_SetCheckpointPath() {
    Recorder.checkpointPath = Recorder.tempFolder + "checkpoint.sve";
    const std::u16string wide = RecorderText_ToUtf16(Recorder.checkpointPath);
    // An empty result means that the path is not valid UTF-8. The longest path accepted has 1022
    // units, which with the final zero take 1023 of the buffer's 1024 places.
    if (wide.empty() || wide.size() + 1 > 1023) {
        Recorder.checkpointPath16[0] = 0;
        return false;
    }
    std::memcpy(Recorder.checkpointPath16, wide.data(), wide.size() * sizeof(char16_t));
    Recorder.checkpointPath16[wide.size()] = 0;
    return true;
}

bool Replay_IsUnpaced() {
    if (replayFast < 0) replayFast = RecorderEnv_IsOn("OPEN_QORVANE_REPLAY_FAST") ? 1 : 0;
    // The variable is read once, but mode and arming are looked at on every call, so the answer
    // can change during a session.
    return replayFast == 1 && RecorderMode == kRecorderReplaying && Recorder.armed;
}

// Collects characters up to the first '.', a zero or `units`, whichever comes first; a separator
// throws away what was collected so far. With "maps\Ice Pass.lvl" the backslash drops "maps", the
// blank becomes '_' and the dot ends the loop, which gives "Ice_Pass".
std::string Recorder_LevelStem(const char16_t* path, size_t units) {
    std::string stem;
    for (size_t i = 0; i < units && path[i] != 0; ++i) {
        const char16_t c = path[i];
        if (c == u'\\' || c == u'/') {
            stem.clear();
            continue;
        }
        if (c == u'.') break;
        // The kept characters are all ASCII, so the cast to char below loses nothing. Replacement
        // goes by UTF-16 unit: a character stored as a surrogate pair gives two '_'.
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'-' || c == u'_';
        stem.push_back(kept ? static_cast<char>(c) : '_');
    }
    return stem.empty() ? std::string("level") : stem;
}

std::string Recorder_RecordingPathFor(const std::string& given, uint32_t startedInRun) {
    std::string base = RecorderFile_FullPath(given);
    const size_t dot = base.rfind('.');
    const size_t slash = base.rfind('/');
    // A dot starts an extension if it comes after the last slash: "/a.b/game" stays whole, while
    // "/a.b/game.rec" becomes "/a.b/game".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
    if (startedInRun == 0 && !RecorderFile_Exists(base + ".oqr")) return base + ".oqr";
    // Numbers start at 2: with 0 or 1 recordings started the first try is "-2", with 2 it is "-3".
    // The loop then counts on past names that are taken.
    for (uint32_t n = startedInRun + 1 > 2 ? startedInRun + 1 : 2;; ++n) {
        const std::string path = base + "-" + std::to_string(n) + ".oqr";
        if (!RecorderFile_Exists(path)) return path;
    }
}

// The failure of a replay's set-up: the folder goes; the process ends under
// OPEN_QORVANE_REPLAY_QUIT, otherwise the session starts as chosen.
static void replaySetUpFailed() {
    // RecorderMode is still off when this runs, so returning is enough to let the session go on
    // without a replay. The removal accepts an empty folder name, which is the case for failures
    // before the folder was made.
    Recorder_RemoveTempDir(Recorder.tempFolder);
    Recorder.tempFolder.clear();
    RecordingReader_Clear(&Recorder.reader);
    // Swapping with an empty vector gives the memory back; clear() would keep it allocated for the
    // whole session.
    std::vector<uint8_t>().swap(Recorder.checkpoint);
    if (RecorderEnv_IsOn("OPEN_QORVANE_REPLAY_QUIT")) {
        Log_Write("replay: OPEN_QORVANE_REPLAY_QUIT, exit code %u", 3u);
        Recorder_ExitProcess(3);
    }
    Log_Write("replay: the session starts as chosen instead");
}

// Sets RecorderMode as its last step, so every failure on the way leaves the mode off. The build
// is compared before the game files: a refused build then does not cost the reading of the package
// files.
static void setUpReplay(const std::string& given) {
    Recorder.replayPath = RecorderFile_FullPath(given);
    std::string error;
    RecordingHeader& header = Recorder.header;
    if (!RecordingFile_Open(&Recorder.reader, Recorder.replayPath.c_str(), &header, &Recorder.checkpoint, &error)) {
        Log_Write("replay: cannot play %s: %s", Recorder.replayPath.c_str(), error.c_str());
        replaySetUpFailed();
        return;
    }
    // The pairs become the session's player records before the checkpoint
    // loads: ids and factions outside the eight players are refused here.
    for (const auto& [id, faction] : header.players) {
        if (id > 7 || faction > 7) {
            Log_Write("replay: cannot play %s: %s", Recorder.replayPath.c_str(),
                      "the recording's player list is invalid");
            replaySetUpFailed();
            return;
        }
    }
    Log_Write("replay: %s: level %s, recorded %s by build \"%s\" (%s)", Recorder.replayPath.c_str(),
              header.levelName.c_str(), header.startTime.c_str(), header.buildId.c_str(), header.buildConfig.c_str());
    // Overrides a different build and different game files. A recording that cannot be opened or
    // has an invalid player list is refused in spite of it.
    const bool force = RecorderEnv_IsOn("OPEN_QORVANE_REPLAY_FORCE");
    if (header.buildId != Recorder_BuildId()) {
        Log_Write("replay: the recording was made by build \"%s\", this is \"%s\"%s", header.buildId.c_str(),
                  Recorder_BuildId(),
                  force ? "; played anyway (OPEN_QORVANE_REPLAY_FORCE)"
                        : ": not played (build the same commit, or OPEN_QORVANE_REPLAY_FORCE=1)");
        if (!force) return replaySetUpFailed();
    }
    if (header.buildConfig != Recorder_BuildConfig()) {
        Log_Write("replay: note: recorded with \"%s\", this build is \"%s\"", header.buildConfig.c_str(),
                  Recorder_BuildConfig());
    }
    const AssetFingerprint here = Recorder_ComputeAssetFingerprint();
    if (here.hash != header.assetFingerprint) {
        Log_Write("replay: the game files differ from the recording's (%u files, fingerprint %s; here %u files, %s)%s",
                  header.assetFileCount, StateHash_FormatHex(header.assetFingerprint).c_str(), here.fileCount,
                  StateHash_FormatHex(here.hash).c_str(),
                  force ? "; played anyway (OPEN_QORVANE_REPLAY_FORCE)" : ": not played");
        if (!force) return replaySetUpFailed();
    }
    Recorder.tempFolder = Recorder_CreateTempDir();
    // The folder is tested first because an empty one would make the path a bare "checkpoint.sve"
    // in the working directory.
    const bool pathSet = !Recorder.tempFolder.empty() && Recorder_SetCheckpointPath();
    if (pathSet && RecorderFile_WriteAll(Recorder.checkpointPath, Recorder.checkpoint)) {
        std::vector<uint8_t>().swap(Recorder.checkpoint);
        // startRecording stored this seed in the header; Recorder_BeforeCheckpointLoad uses it so
        // that the load draws the same random numbers as in the recorded session.
        Recorder.checkpointSeed = header.seed;
        RecorderMode = kRecorderReplaying;
        return;
    }
    Log_Write("replay: cannot write the checkpoint to %s", Recorder.checkpointPath.c_str());
    replaySetUpFailed();
}

// `given`: the path OPEN_QORVANE_RECORD names; empty: the default folder.
static void setUpRecording(const std::string& given) {
    Recorder.defaultFolder = given.empty();
    // The default folder's file name contains the level name, so it is left empty here and built
    // in startRecording, after the level has been loaded.
    Recorder.path = Recorder.defaultFolder ? std::string() : Recorder_RecordingPathFor(given, recordingsStarted);
    Recorder.tempFolder = Recorder_CreateTempDir();
    if (!Recorder.tempFolder.empty() && Recorder_SetCheckpointPath()) {
        // The seed is derived from the primary generator's present state. It is kept for the
        // checkpoint load and goes into the header for the replay.
        Recorder.checkpointSeed = RandomPrimaryState ^ 0x5EC0FD00u;
        RecorderMode = kRecorderRecording;
        return;
    }
    Recorder_RemoveTempDir(Recorder.tempFolder);
    Recorder.tempFolder.clear();
    Log_Write("recorder: cannot create a temporary directory, this game is not recorded");
}

// Clears the last session's state before deciding anything, so an early return below leaves the
// recorder off and disarmed. A network game is ruled out first, then a session that wants neither
// recording nor replay, then one with a game-changing variable set; a replay has precedence over a
// recording.
void Recorder_ConfigureSession(uint32_t savegame) {
    RecorderMode = kRecorderOff;
    RecorderActiveFlag = 0;
    Recorder.armed = false;
    Recorder.stepPending = false;
    Recorder.nesting = 0;
    Recorder.checkpointLoading = false;
    // The copy of Recorder.checkpointLoading for code outside the recorder; the two are set and
    // cleared together.
    CheckpointLoadingFlag = 0;
    Recorder.left = false;
    Recorder.endingBefore = 0;
    Recorder.startMessages = savegame != 0 ? 0 : 1;
    Recorder.lastHash = 0;
    Recorder.events = Recorder.commands = Recorder.steps = Recorder.saves = 0;
    Recorder.elapsedNs = 0;
    Recorder.header = RecordingHeader{};
    std::vector<uint8_t>().swap(Recorder.checkpoint);
    Recorder.defaultFolder = false;
    Recorder.path.clear();

    // The environment's replay path is only read; the command line's after it.
    std::string replayPath;
    // Once a replay has been tried, neither the variable nor the command line is looked at again
    // in this run.
    if (!replayVariablesUsed) {
        replayPath = RecorderEnv_Read("OPEN_QORVANE_REPLAY");
        if (replayPath.empty()) replayPath = RecorderCmdLine_GetReplayPath();
    }
    // The six words are compared exactly; any other value is a path.
    bool record = false;
    std::string explicitRecordingPath;
    const std::string wish = RecorderEnv_Read("OPEN_QORVANE_RECORD");
    if (wish == "0" || wish == "off" || wish == "OFF") {
        record = false;
    } else if (wish == "1" || wish == "on" || wish == "ON") {
        record = true;
    } else if (!wish.empty()) {
        record = true;
        // The comparison above is by exact case, so "On" lands here as a path: in the working
        // directory "/g" it records to "/g/On.oqr".
        explicitRecordingPath = wish;
    } else {
        // Reached when the variable is unset, empty or too long. A wish given in the environment
        // overrides both the setting and the original mode.
        record = Settings_GetU32(0, kSettingsRecordGames) == 1 && OriginalMode_IsOff();
    }
    if (NetMode_Networked()) {
        if (!replayPath.empty() || record) Log_Write("recorder: network games are not recorded or played back");
        return;
    }
    if (replayPath.empty() && !record) return;
    for (const char* name : {"OPEN_QORVANE_ARENA_ORDERS", "OPEN_QORVANE_AUTOWIN", "OPEN_QORVANE_AUTOLOSE",
                             "OPEN_QORVANE_STATEHASH_SPEED", "OPEN_QORVANE_STATEHASH_PAUSE_AT"}) {
        // Any non-empty value counts here, even "0", since the text is tested and not
        // RecorderEnv_IsOn.
        if (!RecorderEnv_Read(name).empty()) {
            Log_Write("recorder: %s changes the game outside its commands, this game is not recorded or played back",
                      name);
            return;
        }
    }
    if (!replayPath.empty()) {
        // Set before the attempt, so a replay that fails in its set-up is not tried again in the
        // next session.
        replayVariablesUsed = true;
        setUpReplay(replayPath);
        // Returns after a failed set-up too: a recording wished for at the same time is not
        // started in its place.
        return;
    }
    setUpRecording(explicitRecordingPath);
}

// Saves the game into the temporary folder and reads the file back into Recorder.checkpoint, from
// where startRecording puts it into the recording. On failure it turns the mode off, which makes
// Recorder_StartSession do nothing.
bool Recorder_SaveCheckpoint() {
    if (RecorderMode != kRecorderRecording) return false;
    const uint32_t error = Savegame_Save(Recorder.checkpointPath16, 0);
    if (error == 0 && RecorderFile_ReadAll(Recorder.checkpointPath, &Recorder.checkpoint)) return true;
    // An error of 0x0 in this line means that the save reported success and reading the file back
    // failed.
    Log_Write("recorder: the checkpoint save failed (error 0x%X), this game is not recorded", error);
    RecorderMode = kRecorderOff;
    std::vector<uint8_t>().swap(Recorder.checkpoint);
    Recorder_RemoveTempDir(Recorder.tempFolder);
    Recorder.tempFolder.clear();
    Recorder.checkpointPath.clear();
    Recorder.checkpointPath16[0] = 0;
    return false;
}

void Recorder_BeforeCheckpointLoad() {
    // The slot is saved on the first call only. A second call before the reset would otherwise
    // store the replaced generator as the one to put back.
    if (!Recorder.generatorReplaced) {
        Recorder.savedGenerator = RandomHook_Next;
        Recorder.generatorReplaced = true;
    }
    Recorder.checkpointLoading = true;
    CheckpointLoadingFlag = 1;
    Random_Seed(Recorder.checkpointSeed);
    Random_UseSecondary();
    const RecordingHeader& header = Recorder.header;
    // A replay puts the recorded ids and factions into the lobby's records before the load, in
    // place of those of the present session. The count is cut to kLobbyPlayerRecords so that the
    // loop stays inside the array.
    if (RecorderMode == kRecorderReplaying && !header.players.empty() && LobbyPlayers != nullptr) {
        const uint32_t count =
            header.players.size() > kLobbyPlayerRecords ? kLobbyPlayerRecords : static_cast<uint32_t>(header.players.size());
        NetSessionPlayerCount = count;
        for (uint32_t i = 0; i < count; ++i) {
            LobbyPlayers[i].playerId = header.players[i].first;
            LobbyPlayers[i].faction = header.players[i].second;
        }
    }
}

void Recorder_AfterCheckpointLoad() {
    Recorder.checkpointLoading = false;
    CheckpointLoadingFlag = 0;
    // Selected again after the load, so that the session starts on the secondary generator
    // whatever the load did to the slot.
    Random_UseSecondary();
    // A replay follows the recorded flag and ignores how the present session was chosen, because
    // the messages have to appear or stay away as they did in the recording.
    const uint32_t messages =
        RecorderMode == kRecorderReplaying ? (Recorder.header.startMessages & 1) : Recorder.startMessages;
    if (messages != 0 && InGamePageRoot != nullptr) Session_PostLevelStartMessages();
}

static void startReplay() {
    const RecordingHeader& header = Recorder.header;
    RecorderStateWords words;
    // The counterpart of the copy in startRecording; both rely on the two word arrays having the
    // same size.
    std::memcpy(words.words, header.words, sizeof words.words);
    RecorderActiveFlag = 1;
    Recorder.armed = true;
    Recorder_UpdateStatusText();
    // Set before the checks below, because a failed comparison reports these fields as the place
    // of the first difference.
    Recorder.compareTick = header.words[0];
    Recorder.compareStep = header.words[1];
    Recorder.compareKind = "checkpoint";
    // The context is restored before the hash is compared. Either call returns false after a stop,
    // and then the line that announces the replay must not appear.
    if (!Replay_RestoreContext(words)) return;
    if (!Replay_CompareState(header.stateHash, "after loading the checkpoint")) return;
    Log_Write("replay: playing %s (%s)%s", Recorder.replayPath.c_str(), header.levelName.c_str(),
              Replay_IsUnpaced() ? ", steps unpaced (OPEN_QORVANE_REPLAY_FAST)" : "");
}

// Runs after the checkpoint has been loaded, so the state words and hash in the header describe
// the loaded state. The replay compares its own state with them at the same point, in startReplay.
static void startRecording() {
    RecordingHeader& header = Recorder.header;
    header = RecordingHeader{};
    header.buildId = Recorder_BuildId();
    header.buildConfig = Recorder_BuildConfig();
    header.levelName = LevelRecord != nullptr ? Recorder_LevelStem(LevelRecord->levelPath, 56) : std::string("level");
    header.startTime = RecorderText_LocalTime(false);
    const AssetFingerprint fingerprint = Recorder_ComputeAssetFingerprint();
    header.assetFingerprint = fingerprint.hash;
    header.assetFileCount = fingerprint.fileCount;
    header.seed = Recorder.checkpointSeed;
    header.pathingMode = PathingMode_IsImproved() ? 1 : 0;
    header.startMessages = Recorder.startMessages;
    const uint32_t players = NetSessionPlayerCount.load();
    for (uint32_t i = 0; LobbyPlayers != nullptr && i < players && i < kLobbyPlayerRecords; ++i) {
        header.players.emplace_back(LobbyPlayers[i].playerId, LobbyPlayers[i].faction);
    }
    RecorderStateWords words;
    Recorder_TakeStateWords(&words);
    std::memcpy(header.words, words.words, sizeof header.words);
    header.stateHash = StateHash_Compute();

    if (Recorder.defaultFolder) {
        const std::string folder = RecorderFile_ExeDirectory() + "recordings/";
        RecorderFile_CreateDirectory(folder);
        // Pruned before the new file exists; the reserved place of 1 keeps room for it within the
        // file limit.
        Recorder_PruneRecordings(folder, kRecorderPruneFiles, 1, kRecorderPruneBytes);
        const std::string name = RecorderText_LocalTime(true) + "_" + header.levelName;
        Recorder.path = folder + name + ".oqr";
        // Two recordings of one level started in the same second would share a name, so the later
        // one gets "-2", "-3" and so on.
        for (uint32_t n = 2; RecorderFile_Exists(Recorder.path); ++n) {
            Recorder.path = folder + name + "-" + std::to_string(n) + ".oqr";
        }
    }
    std::string error;
    // Local copies, because Recorder_ArmRecording sets up the same Recorder they come from;
    // defaultFolder is written back after it.
    const size_t checkpointBytes = Recorder.checkpoint.size();
    const bool defaultFolder = Recorder.defaultFolder;
    const std::string path = Recorder.path;
    if (Recorder_ArmRecording(path.c_str(), header, Recorder.checkpoint.data(), checkpointBytes, &error)) {
        Recorder.defaultFolder = defaultFolder;
        // Counts recordings that were really opened. Recorder_RecordingPathFor takes its next
        // number from this.
        recordingsStarted += 1;
        Log_Write("recorder: recording %s (level %s, checkpoint %zu bytes, %u asset files, build \"%s\")", path.c_str(),
                  header.levelName.c_str(), checkpointBytes, header.assetFileCount, header.buildId.c_str());
        std::vector<uint8_t>().swap(Recorder.checkpoint);
        return;
    }
    Log_Write("recorder: cannot write %s: %s; this game is not recorded", path.c_str(), error.c_str());
    RecorderMode = kRecorderOff;
    std::vector<uint8_t>().swap(Recorder.checkpoint);
}

void Recorder_StartSession() {
    if (RecorderMode == kRecorderOff || InGamePageRoot == nullptr) return;
    if (RecorderMode == kRecorderReplaying) {
        startReplay();
    } else {
        startRecording();
    }
}

// ---- Build id and compiler text ------------------------------------------

// The version of the title line; the revision is taken at every build.
static const char kBuildId[] = "1.0.8 " QORVANE_SOURCE_REVISION;

// setUpReplay compares this text exactly, so any change to it makes existing recordings playable
// only with OPEN_QORVANE_REPLAY_FORCE.
const char* Recorder_BuildId() { return kBuildId; }

const char* Recorder_BuildConfig() {
#if defined(__clang__)
// Clang is tested first because it defines __GNUC__ as well.
#define QORVANE_COMPILER "clang " __clang_version__
#elif defined(__GNUC__)
#define QORVANE_COMPILER "g++ " __VERSION__
#else
#define QORVANE_COMPILER "unknown compiler"
#endif
#ifndef QORVANE_BUILD_TYPE
// An empty default keeps the literals below joinable when the build passes no type.
#define QORVANE_BUILD_TYPE ""
#endif
#if defined(__SANITIZE_ADDRESS__) && defined(QORVANE_SANITIZED)
#define QORVANE_SANITIZERS ", AddressSanitizer and UndefinedBehaviorSanitizer"
#elif defined(__SANITIZE_THREAD__)
#define QORVANE_SANITIZERS ", ThreadSanitizer"
#else
#define QORVANE_SANITIZERS ""
#endif
    // Adjacent literals join at compile time, for example to the compiler's name and version
    // followed by ", Release build, x86-64". A replay logs a difference in this text but plays on.
    return QORVANE_COMPILER ", " QORVANE_BUILD_TYPE " build, x86-64" QORVANE_SANITIZERS;
}
