/*
 * Sets up one arena, data root and ROM table for the whole process, then lets each input borrow
 * arena blocks and checks that the free space comes back. Fuzz_Init must run first, as it records
 * the figure that Fuzz_ReleaseAndCheck compares with after emptying the tables. In between,
 * Fuzz_ToArena copies bytes into a block, and Fuzz_LoadLinkedTables uses it to load small
 * well-formed files.
 */
#include "tests/fuzz/fuzz_support.h"

#include <stdlib.h>

#include <cstring>
#include <string>

#include "core/arena.h"
#include "core/files.h"
#include "core/log.h"
#include "data/army_asset.h"
#include "data/effect_asset.h"
#include "data/model_asset.h"
#include "data/rom_asset.h"
#include "data/shot_asset.h"
#include "data/sprite_asset.h"

static uint32_t freeBefore;

void Fuzz_Init() {
    static bool done = false;
    if (done) return;
    done = true;
    LogHook_Capture = [](const char*) {};
    MemoryArena_Create();
    FileSystem_InstallSlots();
    char pattern[] = "/tmp/qorvane-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    std::string dir = pattern;
    for (size_t i = 0; i < dir.size() && i + 1 < kDataRootUnits; ++i) {
        // The root is kept in 16-bit units with backslashes, so /tmp/x becomes \tmp\x; the loop's
        // bound leaves the last unit of DataRoot unwritten.
        DataRoot[i] = dir[i] == '/' ? u'\\' : static_cast<char16_t>(dir[i]);
    }
    Bytes_WriteFile(dir + "/sprites/effect.spr", SpriteFile_Write({.id = 10}));
    Bytes_WriteFile(dir + "/sprites/shot.spr", SpriteFile_Write({.id = 11}));
    Bytes_WriteFile(dir + "/sprites/node.spr", SpriteFile_Write({.id = 12}));
    Bytes_WriteFile(dir + "/sprites/rom.spr", SpriteFile_Write({.id = 13}));
    Bytes_WriteFile(dir + "/sprites/other.spr", SpriteFile_Write({.id = 14}));
    if (RomAssetTable_Allocate() != 0) abort();
    // Taken after the ROM table's allocation, so that table counts as in use and has to stay
    // allocated between inputs.
    freeBefore = ArenaHooks.TotalFree();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Init();
    if (const char* dir = getenv("QORVANE_FUZZ_SEEDS"); dir != nullptr) {
        std::vector<Bytes> seeds = Fuzz_Seeds();
        for (size_t i = 0; i < seeds.size(); ++i) {
            Bytes_WriteFile(std::string(dir) + "/seed" + std::to_string(i), seeds[i]);
        }
    }
    return 0;
}

uint8_t* Fuzz_ToArena(const uint8_t* data, size_t size) {
    void* block = nullptr;
    // An empty input still gets a block of 1 byte, with nothing copied into it.
    if (ArenaHooks.Alloc(static_cast<uint32_t>(size == 0 ? 1 : size), &block) != 0) abort();
    if (size > 0) memcpy(block, data, size);
    return static_cast<uint8_t*>(block);
}

static void prepareOrTrap(bool ok) {
    if (!ok) __builtin_trap();
}

void Fuzz_LoadLinkedTables(bool models) {
    // Effects go before shots, since shot 1 launches effect 1; effect 2 in turn names shot 1
    // before that shot is loaded.
    Bytes effects = EffectFile_Write({.effects = {{.id = 1}, {.id = 2, .shotTicks = 1, .shotId = 1}}});
    uint32_t error = 0;
    prepareOrTrap(EffectAsset_PrepareRecords(Fuzz_ToArena(effects.data(), effects.size()), effects.size(), &error));
    Bytes shots = ShotFile_Write({.shots = {{.id = 1, .launchEffect = 1}, {.id = 2}}});
    prepareOrTrap(ShotAsset_PrepareRecords(Fuzz_ToArena(shots.data(), shots.size()), shots.size()) == 0);
    if (!models) return;
    ModelFileSpec spec{.models = {ModelSpec{.id = 100, .energy = 3, .flagByte104 = 0x80},
                                  ModelSpec{.id = 101, .health = 9}}};
    Bytes models_ = ModelFile_Write(spec);
    prepareOrTrap(ModelAsset_PrepareRecords(Fuzz_ToArena(models_.data(), models_.size()), models_.size(), &error));
}

void Fuzz_ReleaseAndCheck() {
    RomAsset_ReleaseAll();
    ArmyAsset_ReleaseAll();
    ModelAsset_ReleaseAll();
    ShotAsset_ReleaseAll();
    EffectAsset_ReleaseAll();
    SpriteAsset_ClearList();
    if (ArenaHooks.TotalFree() != freeBefore) __builtin_trap();
}
