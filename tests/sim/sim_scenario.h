// What the headless session tests share around the harness: the fixture
// that gives each test a fresh arena, the file services and a game
// directory of its own; the run of this test binary in another process that
// checks a game's trace does not depend on the process; the generator of
// scripted orders; and the builders of node meshes the scenarios draw with.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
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
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/model_mesh.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"

// A test on a headless session: SetUp makes the memory arena, installs the
// file system slots, allocates the file I/O buffer and enters a temporary
// game directory as the data root and current folder (root_), inside a
// temporary folder of its own ("/tmp/qorvane-<tag>-XXXXXX/qorvane-<tag>-
// XXXXXX"), so that a path that climbs out of the game directory still lands
// in the test's folder; TearDown undoes it all. A fixture with more to set up calls both from its
// own (SetUp under ASSERT_NO_FATAL_FAILURE).
class SimSessionTest : public ::testing::Test {
protected:
    explicit SimSessionTest(const char* tag) : tag_(tag) {}
    void SetUp() override {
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
    }
    TempDataRoot outer_, root_;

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

// Runs this test binary again in a process of its own, with only the
// (disabled) test `test` ("Suite.DISABLED_Name") and the environment
// variable `variable` naming `file`, and hands back what that run wrote
// there in `written`. A fatal failure when the binary cannot be found, the
// variable cannot be set or the run fails.
inline void Sim_RunTestInAnotherProcess(const char* test, const char* variable, const std::string& file,
                                        std::string* written) {
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    ASSERT_EQ(setenv(variable, file.c_str(), 1), 0);
    // The other run's output is kept beside `file` and shown when it fails.
    const std::string log = file + ".log";
    const std::string command = std::string("'") + self + "' --gtest_also_run_disabled_tests --gtest_filter=" + test +
                                " >'" + log + "' 2>&1";
    const int status = system(command.c_str());
    unsetenv(variable);
    if (status != 0) {
        std::ifstream failed(log);
        std::stringstream text;
        text << failed.rdbuf();
        const std::string all = text.str();
        FAIL() << "the other process ended with status " << status << "; its output ends:\n"
               << all.substr(all.size() > 4000 ? all.size() - 4000 : 0);
    }
    std::ifstream in(file);
    std::stringstream other;
    other << in.rdbuf();
    *written = other.str();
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
