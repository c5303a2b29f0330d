// Shared pieces of the session tests: a fixture with its own arena, file
// slots over a private game folder (loose files), the log captured, the
// session's hooks and state reset, and helpers that build level images.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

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
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/temp_data_root.h"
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
