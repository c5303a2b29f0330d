// Shared pieces of the session tests: a fixture with its own arena, file
// slots over a private game folder (loose files), the log captured, the
// session's hooks and state reset, and helpers that build level images.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/package.h"
#include "data/text_resource.h"
#include "session/level_image.h"
#include "session/level_script.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/world_object.h"

namespace session_test {

inline std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    return out;
}

// A copy of a level image in the arena (the engine reads level images from
// arena buffers, whose addresses fit its 32-bit fields).
inline LevelImage* ArenaCopy(const Bytes& bytes) {
    void* block = nullptr;
    EXPECT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(bytes.size()), &block), 0u);
    std::memcpy(block, bytes.data(), bytes.size());
    return static_cast<LevelImage*>(block);
}

// A game on the harness's directory, written into `dir` and made the current
// folder, with the harness's hooks and its session players: one local player
// of faction 1, factions 0 to 2 in play.
inline bool SessionTest_EnterHarnessGame(const std::string& dir) {
    if (!SimDirectory_Write(dir, 4) || chdir(dir.c_str()) != 0) return false;
    Sim_InstallHooks();
    NetSessionPlayerCount = 1;
    LobbyPlayers[0] = LobbyPlayerRecord{};
    LobbyPlayers[0].faction = 1;
    LocalPlayerNumber = 0;
    std::memset(Factions.playState, 0, sizeof Factions.playState);
    Factions.playState[0] = Factions.playState[1] = Factions.playState[2] = 1;
    return true;
}

// The harness's level as the frontend hands it over, from the current
// folder: image (and its buffer's size) and field grid loaded, the grid's
// address in the image. Both are handed back even when one failed.
inline bool SessionTest_LoadHarnessLevel(LevelImage** image, uint32_t* imageBytes, FieldGridHeader** grid) {
    uint32_t error = 0;
    *imageBytes = 0;
    *image = static_cast<LevelImage*>(Package_LoadEntry(u"level\\sim.lev", imageBytes, &error));
    *grid = FieldGrid_LoadValidated(u"level\\sim.fld", &error);
    if (*image == nullptr || *grid == nullptr) return false;
    LevelStartGrid = *grid;
    return true;
}

// The armies of the level's pool that are alive.
inline uint32_t SessionTest_LiveArmies() {
    uint32_t n = 0;
    for (uint32_t s = 0; ArmyPool != nullptr && s < kArmyPoolCount; ++s) n += ArmyPool[s].node != 0 ? 1 : 0;
    return n;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryArena_Create();
        FileSystem_InstallSlots();
        // The package reader stages through the file buffer (a new arena each test).
        ASSERT_EQ(ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer), 0u);
        ASSERT_TRUE(root_.Enter("session"));
        dir_ = root_.path();
        SessionHooks = {};
        std::memset(&Factions, 0, sizeof Factions);
        GameFlagWord = 0;
        TickStep = 1;
        InGamePageRoot = nullptr;
        LevelRecord = nullptr;
        LevelWonFlag = 0;
        LevelEndSelection = -1;
        EndMoviePath = nullptr;
        TickSteps = {};
        TickLock = 0;
        freeBefore_ = ArenaHooks.TotalFree();
    }
    void TearDown() override {
        if (LevelRecord != nullptr) {
            ArenaHooks.Free(LevelRecord);
            LevelRecord = nullptr;
        }
        ArenaHooks.Free(FileIoBuffer);
        FileIoBuffer = nullptr;
        MemoryArena_Destroy();
        root_.Leave();
    }
    void WriteFile(const std::string& path, const Bytes& bytes) {
        ASSERT_TRUE(Bytes_WriteFile(dir_ + "/" + path, bytes));
    }

    std::string dir_;
    TempDataRoot root_;
    uint32_t freeBefore_ = 0;
};

}  // namespace session_test
