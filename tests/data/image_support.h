// Shared pieces of the image asset tests: a fixture with a private folder as
// the current directory (files are written there and loaded by their engine
// paths), the arena, the file slots, the image-asset slot defaults, a log
// capture and a way back to the slots and globals the tests change.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/log.h"
#include "core/service_slots.h"
#include "data/image_assets.h"
#include "os/process.h"
#include "tests/fixtures/data_file.h"

inline std::vector<std::string> CapturedLog;

class ImageTest : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/qorvane-images-XXXXXX";
        const char* base = mkdtemp(pattern);
        ASSERT_NE(base, nullptr);
        dir_ = base;
        // An ordinary file stands for the program: its folder holds the log.
        Bytes_WriteFile(dir_ + "/qorvane", {});
        OsProcess_SetArgv0((dir_ + "/qorvane").c_str());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd_ = cwd;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        if (!MemoryArena_Exists()) MemoryArena_Create();
        FileSystem_InstallSlots();
        savedAssets_ = GraphicsAssetSlots;
        savedDraw_ = Draw2dSlots;
        savedRamp_ = ColourRamp;
        savedTable_ = TrackedTextureTable;
        ColourRamp = nullptr;
        TrackedTextureTable = nullptr;
        TextureSourceReleaseHook = nullptr;
        GraphicsAssets_InstallDefaultSlots();
        GraphicsTextureSource_ResetTilingLog();
        CapturedLog.clear();
        LogHook_Capture = [](const char* line) { CapturedLog.push_back(line); };
        freeAtStart_ = ArenaHooks.TotalFree();
    }

    void TearDown() override {
        LogHook_Capture = nullptr;
        GraphicsAssetSlots = savedAssets_;
        Draw2dSlots = savedDraw_;
        ColourRamp = savedRamp_;
        TrackedTextureTable = savedTable_;
        TextureSourceReleaseHook = nullptr;
        EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Writes a file under its engine path (backslashes) in the test folder.
    void WriteGameFile(const std::string& enginePath, const Bytes& bytes) {
        std::string path = enginePath;
        for (char& c : path) {
            if (c == '\\') c = '/';
        }
        ASSERT_TRUE(Bytes_WriteFile(dir_ + "/" + path, bytes));
    }

    // A copy of the bytes in an arena block (free it through ArenaHooks.Free).
    static void* InArena(const Bytes& bytes) {
        void* block = nullptr;
        EXPECT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(bytes.size()), &block), 0u);
        if (block != nullptr) memcpy(block, bytes.data(), bytes.size());
        return block;
    }

    static Bytes FromArena(const void* block, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(block);
        return Bytes(bytes, bytes + size);
    }

    static bool LogHas(const std::string& line) {
        for (const std::string& l : CapturedLog) {
            if (l == line) return true;
        }
        return false;
    }

    static size_t LogCount(const std::string& prefix) {
        size_t n = 0;
        for (const std::string& l : CapturedLog) n += l.rfind(prefix, 0) == 0;
        return n;
    }

    // Every arena block a test took is back.
    void ExpectArenaAsAtStart() const { EXPECT_EQ(ArenaHooks.TotalFree(), freeAtStart_); }

    std::string dir_;

private:
    std::string savedCwd_;
    GraphicsAssetSlotTable savedAssets_{};
    Draw2dSlotTable savedDraw_{};
    uint32_t* savedRamp_ = nullptr;
    uint64_t* savedTable_ = nullptr;
    uint32_t freeAtStart_ = 0;
};
