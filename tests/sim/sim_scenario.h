// What the headless session tests share around the harness: the fixture
// that gives each test a fresh arena, the file services and a game
// directory of its own; the run of this test binary in another process that
// checks a game's trace does not depend on the process; the generator of
// scripted orders; and the builders of node meshes the scenarios draw with.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/settings.h"
#include "ingame/build_lists.h"
#include "platform/input.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/model_mesh.h"
#include "tests/fixtures/saved_state.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "world/faction.h"

// A test on a headless session: SetUp makes the memory arena, installs the
// file system slots, allocates the file I/O buffer and enters a temporary
// game directory as the data root and current folder (root_), inside a
// temporary folder of its own ("/tmp/qorvane-<tag>-XXXXXX/qorvane-<tag>-
// XXXXXX"), so that a path that climbs out of the game directory still lands
// in the test's folder; TearDown undoes it all, and puts back the state a
// session leaves behind that the next session's start does not set (the
// faction table with the computer's extraction rate). A fixture with more to set up calls both from its
// own (SetUp under ASSERT_NO_FATAL_FAILURE).
class SimSessionTest : public ::testing::Test {
protected:
    explicit SimSessionTest(const char* tag) : tag_(tag) {}
    void SetUp() override {
        kept_.Keep(Factions);
        // The pointer rests in the screen's top-left corner, on no build
        // list, unless a test moves it (a session's lists hold still under a
        // pointer resting on them), and no earlier session's lists are shown.
        kept_.Keep(MouseState);
        MouseState.x = MouseState.y = 0;
        BuildLists_Forget();
        MemoryArena_Create();
        FileSystem_InstallSlots();
        ASSERT_EQ(ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer), 0u);
        ASSERT_TRUE(outer_.Enter(tag_));
        ASSERT_TRUE(root_.Enter(tag_, outer_.path().c_str()));
    }
    void TearDown() override {
        ArenaHooks.Free(FileIoBuffer);
        FileIoBuffer = nullptr;
        Settings_Release();  // a settings block a test loaded goes with the arena
        MemoryArena_Destroy();
        root_.Leave();
        outer_.Leave();
        BuildLists_Forget();
        kept_.Restore();
    }
    TempDataRoot outer_, root_;
    SavedState kept_;

private:
    const char* tag_;
};

// Runs one session of one step with six armies a faction (the level
// SimDirectory_Write wrote), `installHooks` beside the harness's own and
// `body` before the step; a failure when the session does not start.
inline void Sim_RunFirstStep(const std::function<void()>& installHooks, const std::function<void()>& body) {
    SimOptions options;
    options.ticks = 1;
    options.every = 1;
    options.armiesPerFaction = 6;
    options.installHooks = installHooks;
    options.beforeTick = [&](uint32_t tick) {
        if (tick == 1) body();
    };
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << result.error;
}

// The same run of this binary in another process, started before and
// awaited after the caller's own run, so that both play at once.
struct SimOtherProcess {
    pid_t pid = -1;
    std::string file, log;
};
inline void Sim_StartTestInAnotherProcess(const char* test, const char* variable, const std::string& file,
                                          SimOtherProcess* other) {
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    other->file = file;
    other->log = file + ".log";
    const std::string filter = std::string("--gtest_filter=") + test;
    const std::string setting = std::string(variable) + "=" + file;
    std::vector<std::string> environment = {setting};
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind(std::string(variable) + "=", 0) != 0) environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string also = "--gtest_also_run_disabled_tests";
    char* argv[] = {self, also.data(), const_cast<char*>(filter.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, other->log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int failed = posix_spawn(&other->pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(failed, 0) << "the other process did not start";
}
// Waits for the other process to end (its exit is the event; the test's own
// time limit bounds the wait) and hands back what it wrote.
inline void Sim_FinishTestInAnotherProcess(SimOtherProcess* other, std::string* written) {
    ASSERT_GT(other->pid, 0);
    int status = 0;
    pid_t ended = -1;
    do {
        ended = waitpid(other->pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    other->pid = -1;
    ASSERT_GT(ended, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream failed(other->log);
        std::stringstream text;
        text << failed.rdbuf();
        const std::string all = text.str();
        FAIL() << "the other process ended with status " << status << "; its output ends:\n"
               << all.substr(all.size() > 4000 ? all.size() - 4000 : 0);
    }
    std::ifstream in(other->file);
    std::stringstream text;
    text << in.rdbuf();
    *written = text.str();
}

// Runs this test binary again in a process of its own, with only the
// (disabled) test `test` ("Suite.DISABLED_Name") and the environment
// variable `variable` naming `file`, and hands back what that run wrote
// there in `written`. A fatal failure when the binary cannot be found, the
// process cannot be started or the run fails.
inline void Sim_RunTestInAnotherProcess(const char* test, const char* variable, const std::string& file,
                                        std::string* written) {
    SimOtherProcess other;
    ASSERT_NO_FATAL_FAILURE(Sim_StartTestInAnotherProcess(test, variable, file, &other));
    ASSERT_NO_FATAL_FAILURE(Sim_FinishTestInAnotherProcess(&other, written));
}

// Expects `other` to hold the lines of `expected`, no more and no fewer; the
// first line that differs is the one reported.
inline void Sim_ExpectSameLines(const std::string& expected, const std::string& other) {
    ASSERT_FALSE(other.empty());
    std::istringstream a(expected), b(other);
    std::string lineA, lineB;
    while (std::getline(a, lineA)) {
        ASSERT_TRUE(std::getline(b, lineB));
        ASSERT_EQ(lineA, lineB);
    }
    EXPECT_FALSE(std::getline(b, lineB));
}

// Expects two runs' checkpoints to be alike: the same ticks with the same
// state, wide, army and path hashes.
inline void Sim_ExpectSameCheckpoints(const SimResult& a, const SimResult& b) {
    ASSERT_EQ(a.checkpoints.size(), b.checkpoints.size());
    for (size_t i = 0; i < a.checkpoints.size(); ++i) {
        SCOPED_TRACE(a.checkpoints[i].tick);
        EXPECT_EQ(a.checkpoints[i].tick, b.checkpoints[i].tick);
        EXPECT_EQ(a.checkpoints[i].stateHash, b.checkpoints[i].stateHash);
        EXPECT_EQ(a.checkpoints[i].wideHash, b.checkpoints[i].wideHash);
        EXPECT_EQ(a.checkpoints[i].armyHash, b.checkpoints[i].armyHash);
        EXPECT_EQ(a.checkpoints[i].pathHash, b.checkpoints[i].pathHash);
    }
}

// The numbers a scenario draws its scripted orders from: a linear
// congruential generator of its own, so the session's generators stay the
// game's. The same seed gives the same numbers in every run and process.
class SimOrderNumbers {
public:
    explicit SimOrderNumbers(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 1103515245u + 12345u;
        return state_ >> 8;
    }

private:
    uint32_t state_;
};

// A model node drawn with the mesh "sprites\\<mesh>.spr", with those children.
inline ModelNodeSpec MeshNode(const char16_t* mesh, std::vector<int> children = {}) {
    ModelNodeSpec node;
    node.children = std::move(children);
    node.sprite = std::u16string(u"sprites\\") + mesh + u".spr";
    return node;
}

// A node mesh's point entry: key index, kind and place.
inline ModelMeshEntrySpec MeshEntry(uint32_t index, uint32_t kind, int32_t x, int32_t y, int32_t z) {
    return ModelMeshEntrySpec{index, kind, x, y, z};
}

// A node mesh file of `id` and `radius` with those entries.
inline Bytes MeshFile(uint32_t id, int32_t radius, std::vector<ModelMeshEntrySpec> entries) {
    ModelMeshFileSpec spec;
    spec.id = id;
    spec.radius = radius;
    spec.entries = std::move(entries);
    return ModelMeshFile_Write(spec);
}
