// The recorder's session set-up: the decision between recording, replay and
// nothing (environment, command line, setting, original mode, network mode,
// blocking variables), the replay's checks of build id, compiler text and
// game files with and without force, the recording's name with -N, level
// stems, the build id, a failing checkpoint save and the generator slot.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/commandline.h"
#include "core/random.h"
#include "core/settings.h"
#include "net/commands.h"
#include "os/commandline.h"
#include "recorder/recorder.h"
#include "recorder/recorder_support.h"
#include "tests/fixtures/log_capture.h"
#include "tests/recorder/recorder_support.h"

namespace {

// Drives Recorder_ConfigureSession with environment variables, a settings block, NetModeFlags and
// a built command line, then compares the mode left in RecorderMode and the captured log lines
// with tables of cases. The fixture writes small recordings into a temporary directory, and each
// Configure call sets its variables for that one session. The recorder, the settings, the
// environment and the command line are process-wide, so a session has to be reset before the next
// one is configured. The variables listed here are cleared around each test, so that the shell
// running the tests cannot decide a mode.
const char* const kVariables[] = {"OPEN_QORVANE_RECORD",          "OPEN_QORVANE_REPLAY",
                                  "OPEN_QORVANE_REPLAY_QUIT",     "OPEN_QORVANE_REPLAY_FORCE",
                                  "OPEN_QORVANE_ARENA_ORDERS",    "OPEN_QORVANE_AUTOWIN",
                                  "OPEN_QORVANE_AUTOLOSE",        "OPEN_QORVANE_STATEHASH_SPEED",
                                  "OPEN_QORVANE_STATEHASH_PAUSE_AT", "XDG_RUNTIME_DIR"};

class RecorderSessionTest : public ::testing::Test {
protected:
    // The arena comes first because the settings block is later freed through ArenaHooks.
    // XDG_RUNTIME_DIR is set after the loop, which would otherwise unset it again.
    void SetUp() override {
        MemoryArena_Create();
        for (const char* name : kVariables) unsetenv(name);
        ASSERT_TRUE(dir_.Make("recorder-session"));
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        Recorder_ResetRunForTest();
        NetModeFlags = 0;
        CommandLine_ParseText("qorvane");
        OsCommandLine_Build(1, argv_);
    }
    void TearDown() override {
        Recorder_Reset();
        for (const char* name : kVariables) unsetenv(name);
        Recorder_ResetRunForTest();
        NetModeFlags = 0;
        // The block has to go before MemoryArena_Destroy, and Free comes before Release because it
        // still needs the pointer from Settings_Block. A test that loaded no settings, or already
        // dropped them, has null here and skips this.
        if (Settings_Block() != nullptr) {
            ArenaHooks.Free(Settings_Block());
            Settings_Release();
        }
        OsCommandLine_Build(1, argv_);
        MemoryArena_Destroy();
    }
    // A recording of this build and these game files at `path`.
    void WriteRecording(const std::string& path, const std::function<void(RecordingHeader&)>& change = nullptr) {
        RecordingHeader header;
        header.buildId = Recorder_BuildId();
        header.buildConfig = Recorder_BuildConfig();
        header.levelName = "sim";
        header.startTime = "2026-12-15 10:00:00";
        // Taken from the game files as they are now, so an unchanged header passes the replay's
        // fingerprint check.
        const AssetFingerprint fingerprint = Recorder_ComputeAssetFingerprint();
        header.assetFingerprint = fingerprint.hash;
        header.assetFileCount = fingerprint.fileCount;
        header.seed = 0x1234;
        // Runs after the defaults are filled in, so a case can alter a single field and leave the
        // rest matching this build.
        if (change) change(header);
        RecordingWriter writer;
        std::string error;
        // Four arbitrary bytes stand for a saved game; the replay test reads the same four back
        // from the extracted checkpoint.
        const uint8_t checkpoint[] = {'s', 'a', 'v', 'e'};
        // A failed ASSERT returns from this helper only, which is why it returns void; the calling
        // test carries on with the failure recorded.
        ASSERT_TRUE(RecordingFile_Create(&writer, path.c_str(), header, checkpoint, sizeof checkpoint, &error)) << error;
        ASSERT_TRUE(RecordingFile_Finish(&writer, 0, 0, &error)) << error;
    }
    // Configures a session with the variables set; the mode it chose.
    uint32_t Configure(const std::vector<std::pair<const char*, std::string>>& env, uint32_t savegame = 0) {
        for (const auto& [name, value] : env) setenv(name, value.c_str(), 1);
        Recorder_ConfigureSession(savegame);
        // Read before the variables are unset, and returned by value, so the caller can reset the
        // recorder and still compare it.
        const uint32_t mode = RecorderMode;
        for (const auto& [name, value] : env) unsetenv(name);
        return mode;
    }
    // Recorder_Reset alone ends a session but keeps what the run remembers, such as a replay
    // request already used. Clearing that as well lets the next case start like a fresh process.
    void Reset() {
        Recorder_Reset();
        Recorder_ResetRunForTest();
    }
    RecorderTempDir dir_;
    char program_[16] = "qorvane";
    // Laid out like main's argv with a closing null; the count passed with it is 1, which leaves
    // the null out.
    char* argv_[2] = {program_, nullptr};
};

TEST_F(RecorderSessionTest, TheDecisionTable) {
    const std::string replay = dir_.path() + "/game.oqr";
    WriteRecording(replay);
    const std::string path = dir_.path() + "/named.rec";
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> env;
        uint32_t recordSetting;  // 2: no settings block
        uint32_t originalMode;
        uint32_t netMode;
        uint32_t mode;
        const char* line;  // a line the row logs (prefix), or ""
    };
    // Each RECORD row sets the setting or the original mode against the variable, to show that the
    // variable wins: "0" turns recording off with the setting at 1, and "on" records with the
    // setting at 0 in original mode. Only the exact spellings count, so "Off" still records. A
    // network mode overrides a recording and a replay alike.
    const Case cases[] = {
        {"RECORD 0", {{"OPEN_QORVANE_RECORD", "0"}}, 1, 0, 0, kRecorderOff, ""},
        {"RECORD off", {{"OPEN_QORVANE_RECORD", "off"}}, 1, 0, 0, kRecorderOff, ""},
        {"RECORD OFF", {{"OPEN_QORVANE_RECORD", "OFF"}}, 1, 0, 0, kRecorderOff, ""},
        {"RECORD 1", {{"OPEN_QORVANE_RECORD", "1"}}, 0, 0, 0, kRecorderRecording, ""},
        {"RECORD on", {{"OPEN_QORVANE_RECORD", "on"}}, 0, 1, 0, kRecorderRecording, ""},
        {"RECORD ON", {{"OPEN_QORVANE_RECORD", "ON"}}, 2, 0, 0, kRecorderRecording, ""},
        {"RECORD Off is a path", {{"OPEN_QORVANE_RECORD", "Off"}}, 0, 0, 0, kRecorderRecording, ""},
        {"RECORD a path", {{"OPEN_QORVANE_RECORD", path}}, 0, 0, 0, kRecorderRecording, ""},
        {"unset, the setting on", {}, 1, 0, 0, kRecorderRecording, ""},
        {"unset, the setting on in original mode", {}, 1, 1, 0, kRecorderOff, ""},
        {"unset, the setting off", {}, 0, 0, 0, kRecorderOff, ""},
        {"REPLAY with RECORD=0",
         {{"OPEN_QORVANE_RECORD", "0"}, {"OPEN_QORVANE_REPLAY", replay}},
         0, 0, 0, kRecorderReplaying, "replay: "},
        {"a network game", {{"OPEN_QORVANE_RECORD", "1"}}, 1, 0, 2, kRecorderOff,
         "recorder: network games are not recorded or played back"},
        {"a network client's replay", {{"OPEN_QORVANE_REPLAY", replay}}, 0, 0, 1, kRecorderOff,
         "recorder: network games are not recorded or played back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are rewritten for each row, so a block kept from an earlier row carries
        // nothing over. The value 2 drops the block; the row after it finds null and loads a new
        // one.
        if (c.recordSetting != 2) {
            if (Settings_Block() == nullptr) Settings_Load();
            Settings_SetU32(c.recordSetting, kSettingsRecordGames);
            Settings_SetU32(c.originalMode, kSettingsOriginalMode);
        } else if (Settings_Block() != nullptr) {
            ArenaHooks.Free(Settings_Block());
            Settings_Release();
        }
        NetModeFlags = c.netMode;
        LogCapture log;
        EXPECT_EQ(Configure(c.env), c.mode);
        if (c.line[0] != 0) { EXPECT_EQ(log.CountStartingWith(c.line), c.mode == kRecorderOff ? 1u : 1u) << c.line; }
        // The temporary folder must be open to its owner only. The mask 0777 removes the file type
        // bits that stat also returns in st_mode.
        if (c.mode == kRecorderRecording) {
            EXPECT_EQ(Recorder_GetCheckpointPath()[0], u'/');
            struct stat info {};
            ASSERT_EQ(stat(Recorder.tempFolder.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
        // The last row leaves 1 here, which would turn off the command line replay tested after
        // the loop.
        NetModeFlags = 0;
        Reset();
    }

    // The command line's replay option (with RECORD=0), and each blocking
    // variable named in its line.
    const std::string line = "qorvane -REPLAY=\"" + replay + "\"";
    char option[512];
    // The option is a single argv element, so the path needs no quotes. A path too long for the
    // buffer would be cut, and the comparison below would then fail.
    std::snprintf(option, sizeof option, "-REPLAY=%s", replay.c_str());
    char* argv[3] = {program_, option, nullptr};
    OsCommandLine_Build(2, argv);
    EXPECT_EQ(RecorderCmdLine_GetReplayPath(), replay);
    // The last row left the setting off and RECORD is "0", so the option alone can bring about
    // this replay.
    EXPECT_EQ(Configure({{"OPEN_QORVANE_RECORD", "0"}}), kRecorderReplaying);
    Reset();
    // The command line still holds the replay option and RECORD is "1", so a blocking variable has
    // to win over both requests.
    for (const char* blocking : {"OPEN_QORVANE_ARENA_ORDERS", "OPEN_QORVANE_AUTOWIN", "OPEN_QORVANE_AUTOLOSE",
                                 "OPEN_QORVANE_STATEHASH_SPEED", "OPEN_QORVANE_STATEHASH_PAUSE_AT"}) {
        SCOPED_TRACE(blocking);
        LogCapture log;
        EXPECT_EQ(Configure({{blocking, "1"}, {"OPEN_QORVANE_RECORD", "1"}}), kRecorderOff);
        EXPECT_TRUE(log.Has(std::string("recorder: ") + blocking +
                            " changes the game outside its commands, this game is not recorded or played back"));
        EXPECT_EQ(log.Lines().size(), 1u);
        Reset();
    }
    // option and argv are locals of this test, so the command line is built again from the
    // fixture's own array before they go out of scope.
    OsCommandLine_Build(1, argv_);
}

TEST_F(RecorderSessionTest, TheReplaysChecksBeforeItPlays) {
    const std::string other = std::string("0.0 ") + "other";
    struct Case {
        const char* name;
        std::function<void(RecordingHeader&)> change;
        bool force;
        uint32_t mode;
        std::string line;
    };
    const std::string here = Recorder_BuildId();
    const std::string invalid =
        "replay: cannot play " + dir_.path() + "/case.oqr: the recording's player list is invalid";
    // A different build id or fingerprint stops the replay unless it is forced, while different
    // compiler text only adds a note. Force does not help an invalid player list: in {{0, 1}, {8,
    // 2}} the first entry is fine, but id 8 lies past 0 to 7 and the whole recording is refused.
    // Flipping the lowest bit with ^= 1 guarantees a different hash, and a changed file count with
    // the same hash is accepted.
    const Case cases[] = {
        {"another build id", [&](RecordingHeader& h) { h.buildId = other; }, false, kRecorderOff,
         "replay: the recording was made by build \"" + other + "\", this is \"" + here +
             "\": not played (build the same commit, or OPEN_QORVANE_REPLAY_FORCE=1)"},
        {"another build id, forced", [&](RecordingHeader& h) { h.buildId = other; }, true, kRecorderReplaying,
         "replay: the recording was made by build \"" + other + "\", this is \"" + here +
             "\"; played anyway (OPEN_QORVANE_REPLAY_FORCE)"},
        {"another compiler", [](RecordingHeader& h) { h.buildConfig = "cc 1"; }, false, kRecorderReplaying,
         std::string("replay: note: recorded with \"cc 1\", this build is \"") + Recorder_BuildConfig() + "\""},
        {"other game files", [](RecordingHeader& h) { h.assetFingerprint ^= 1; }, false, kRecorderOff,
         "replay: the game files differ from the recording's ("},
        {"other game files, forced", [](RecordingHeader& h) { h.assetFingerprint ^= 1; }, true, kRecorderReplaying,
         "replay: the game files differ from the recording's ("},
        {"a player id outside the eight players", [](RecordingHeader& h) { h.players = {{0, 1}, {8, 2}}; }, true,
         kRecorderOff, invalid},
        {"a faction outside the eight", [](RecordingHeader& h) { h.players = {{0, 9}}; }, true, kRecorderOff,
         invalid},
        {"another file count alone", [](RecordingHeader& h) { h.assetFileCount += 3; }, false, kRecorderReplaying,
         "replay: playing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.path() + "/case.oqr";
        // All rows share one file name; removing the old file keeps a row from playing its
        // predecessor's recording.
        std::filesystem::remove(path);
        WriteRecording(path, c.change);
        LogCapture log;
        std::vector<std::pair<const char*, std::string>> env = {{"OPEN_QORVANE_REPLAY", path}};
        if (c.force) env.push_back({"OPEN_QORVANE_REPLAY_FORCE", "1"});
        EXPECT_EQ(Configure(env), c.mode);
        // Here "replay: playing" is a marker rather than text to look for: that row expects
        // exactly one log line, which means no warning about the file count.
        if (c.line != "replay: playing") {
            EXPECT_EQ(log.CountStartingWith(c.line), 1u) << c.line;
        } else {
            EXPECT_EQ(log.Lines().size(), 1u);  // the recording's line alone
        }
        // The fallback line must appear for each refused recording and stay absent when the replay
        // goes ahead, forced or not.
        EXPECT_EQ(log.Has("replay: the session starts as chosen instead"), c.mode == kRecorderOff);
        if (c.mode == kRecorderReplaying) {
            EXPECT_EQ(Recorder.checkpointSeed, 0x1234u);
            EXPECT_EQ(Recorder_ReadFileBytes(Recorder.checkpointPath), (std::vector<uint8_t>{'s', 'a', 'v', 'e'}));
        }
        // Copied first because the check comes after Reset, which has to delete the folder. The
        // name may be empty when no folder was made, and then there is nothing to check.
        const std::string folder = Recorder.tempFolder;
        Reset();
        if (!folder.empty()) { EXPECT_FALSE(std::filesystem::exists(folder)); }
    }
    {
        SCOPED_TRACE("a missing recording");
        LogCapture log;
        EXPECT_EQ(Configure({{"OPEN_QORVANE_REPLAY", dir_.path() + "/missing.oqr"}}), kRecorderOff);
        EXPECT_TRUE(log.Has("replay: cannot play " + dir_.path() + "/missing.oqr: the recording cannot be opened"));
        Reset();
    }
    {
        SCOPED_TRACE("the replay variables act once a run; the next session may record");
        // This is the file left by the table's last row, whose only difference is the file count,
        // so it plays without force.
        const std::string path = dir_.path() + "/case.oqr";
        EXPECT_EQ(Configure({{"OPEN_QORVANE_REPLAY", path}, {"OPEN_QORVANE_RECORD", "1"}}), kRecorderReplaying);
        // Only the session is reset here, not the run. The same two variables therefore give a
        // recording the second time, because the replay request is already used up.
        Recorder_Reset();
        EXPECT_EQ(Configure({{"OPEN_QORVANE_REPLAY", path}, {"OPEN_QORVANE_RECORD", "1"}}), kRecorderRecording);
        Reset();
    }
}

TEST_F(RecorderSessionTest, NamesStemsAndBuildId) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Relative names are resolved against the working directory, so the test moves into its
    // temporary directory and goes back at the end.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    const std::string base = dir_.path() + "/name";
    // The extension is replaced by .oqr. Number 0 asks for the plain name and a number N for the
    // suffix N+1; a taken name moves on to the next free one. With name.oqr and name-2.oqr
    // present, 1 gives -3, while 4 gives -5 at once although -3 is free. A dot in a folder name,
    // as in sub.d, is left alone.
    EXPECT_EQ(Recorder_RecordingPathFor("name.ext", 0), base + ".oqr");
    Recorder_WriteFileBytes(base + ".oqr", {1});
    EXPECT_EQ(Recorder_RecordingPathFor("name.ext", 0), base + "-2.oqr");
    EXPECT_EQ(Recorder_RecordingPathFor("name.ext", 1), base + "-2.oqr");
    Recorder_WriteFileBytes(base + "-2.oqr", {1});
    EXPECT_EQ(Recorder_RecordingPathFor("name", 1), base + "-3.oqr");
    EXPECT_EQ(Recorder_RecordingPathFor("name.ext", 4), base + "-5.oqr");
    EXPECT_EQ(Recorder_RecordingPathFor("sub.d/name", 0), dir_.path() + "/sub.d/name.oqr");
    ASSERT_EQ(chdir(cwd), 0);

    struct Stem {
        const char16_t* path;
        const char* stem;
    };
    // Both slashes separate folders, and the path is cut at its first dot, even one in a folder:
    // "maps/dir.x/name" becomes "maps/dir" and so "dir". A space or an é turns into one
    // underscore, while "-" and "_" stay. When nothing is left, as with ".hidden" or "x\", the
    // stem is "level".
    const Stem stems[] = {
        {u"level\\My Map.lev", "My_Map"}, {u"maps/dir/a-b_c.d.e", "a-b_c"}, {u"maps/dir.x/name", "dir"}, {u".hidden", "level"},
        {u"", "level"},                   {u"level\\caf\u00e9.lev", "caf_"},  {u"x\\", "level"},
    };
    for (const Stem& s : stems) {
        EXPECT_EQ(Recorder_LevelStem(s.path, 56), s.stem);
    }

    // "<version> <revision>", the revision taken at every build.
    const std::string id = Recorder_BuildId();
    // rfind with position 0 can match only at the start, so this is a prefix test. The prefix has
    // six characters, and the size check below requires at least one more for the revision.
    ASSERT_EQ(id.rfind("1.0.8 ", 0), 0u) << id;
    EXPECT_GE(id.size(), 7u);
    const std::string config = Recorder_BuildConfig();
    EXPECT_NE(config.find(" build"), std::string::npos) << config;
#if defined(QORVANE_SANITIZED) && defined(__SANITIZE_ADDRESS__)
    EXPECT_NE(config.find("AddressSanitizer"), std::string::npos) << config;
#endif
}

}  // namespace
