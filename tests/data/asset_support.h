// Shared pieces of the asset table tests: a fixture with its own arena (the
// tables keep 32-bit addresses), a private data root for the sprite files,
// captured log lines, and every table emptied again after each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/asset_services.h"
#include "data/effect_asset.h"
#include "data/model_asset.h"
#include "data/rom_asset.h"
#include "data/shot_asset.h"
#include "data/sprite_asset.h"
#include "tests/fixtures/asset_files.h"

inline std::vector<std::string> CapturedLog;
// Blocks handed out by the arena and not yet given back, and gives of a block
// that was not out (a second free of a shared sprite would land here).
inline std::set<void*> LiveBlocks;
inline uint32_t BadFrees;
inline ArenaHookTable RealArena;

class AssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An arena found here holds other fixtures' kept blocks (the file
        // I/O buffer): it is borrowed, not destroyed.
        ownsArena_ = !MemoryArena_Exists();
        if (ownsArena_) MemoryArena_Create();
        RealArena = ArenaHooks;
        LiveBlocks.clear();
        BadFrees = 0;
        ArenaHooks.Alloc = [](uint32_t size, void** out) {
            uint32_t result = RealArena.Alloc(size, out);
            if (result == 0) LiveBlocks.insert(*out);
            return result;
        };
        ArenaHooks.Free = [](void* block) {
            if (block != nullptr && LiveBlocks.erase(block) == 0) ++BadFrees;
            return RealArena.Free(block);
        };
        FileSystem_InstallSlots();
        char pattern[] = "/tmp/qorvane-assets-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        memcpy(savedRoot_, DataRoot, sizeof DataRoot);
        memset(DataRoot, 0, sizeof DataRoot);
        for (size_t i = 0; i < dir_.size(); ++i) DataRoot[i] = dir_[i] == '/' ? u'\\' : static_cast<char16_t>(dir_[i]);
        savedSlots_ = AssetServiceSlots;
        AssetServiceSlots = {};
        CapturedLog.clear();
        LogHook_Capture = [](const char* line) { CapturedLog.emplace_back(line); };
        ASSERT_EQ(RomAssetTable_Allocate(), 0u);
        freeBefore_ = ArenaHooks.TotalFree();
    }
    void TearDown() override {
        ReleaseAll();
        ArenaHooks.Free(RomAssetTable);
        RomAssetTable = nullptr;
        EXPECT_EQ(BadFrees, 0u);
        EXPECT_TRUE(LiveBlocks.empty()) << LiveBlocks.size() << " blocks still out";
        ArenaHooks = RealArena;
        if (ownsArena_) MemoryArena_Destroy();
        LogHook_Capture = nullptr;
        AssetServiceSlots = savedSlots_;
        memcpy(DataRoot, savedRoot_, sizeof DataRoot);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    static void ReleaseAll() {
        RomAsset_ReleaseAll();
        ArmyAsset_ReleaseAll();
        ModelAsset_ReleaseAll();
        ShotAsset_ReleaseAll();
        EffectAsset_ReleaseAll();
        SpriteAsset_ClearList();
    }

    // A file under the data root ("sprites\\x.spr" is written as sprites/x.spr).
    void Write(const std::string& enginePath, const Bytes& bytes) const {
        std::string native = enginePath;
        for (char& c : native) c = c == '\\' ? '/' : c;
        ASSERT_TRUE(Bytes_WriteFile(dir_ + "/" + native, bytes));
    }
    // The sprite files the writers name by default.
    void WriteDefaultSprites() const {
        Write("sprites\\effect.spr", SpriteFile_Write({.id = 10}));
        Write("sprites\\shot.spr", SpriteFile_Write({.id = 11}));
        Write("sprites\\node.spr", SpriteFile_Write({.id = 12}));
        Write("sprites\\rom.spr", SpriteFile_Write({.id = 13}));
    }

    // The bytes copied into a new arena block (so that addresses fit 32 bits).
    static uint8_t* ToArena(const Bytes& bytes) {
        void* block = nullptr;
        EXPECT_EQ(ArenaHooks.Alloc(static_cast<uint32_t>(bytes.size() < 32 ? 32 : bytes.size()), &block), 0u);
        memcpy(block, bytes.data(), bytes.size());
        return static_cast<uint8_t*>(block);
    }

    static bool Logged(const std::string& text) {
        for (const std::string& line : CapturedLog) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    static std::string Noted() { return ErrorDetail_Narrow(0); }
    static uint32_t Word(const void* base, uint64_t offset) { return AssetBytes_Get32(base, offset); }
    static uint32_t Address(const void* base, uint64_t offset) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base) + offset);
    }
    // True when every block taken since SetUp is back in the arena.
    bool ArenaAsBefore() const { return ArenaHooks.TotalFree() == freeBefore_; }

    std::string dir_;
    char16_t savedRoot_[kDataRootUnits]{};
    bool ownsArena_ = false;
    AssetServiceSlotTable savedSlots_{};
    uint32_t freeBefore_ = 0;
};
