#include "bench/bench_support.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "core/arena.h"
#include "core/files.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "data/model_asset.h"
#include "data/shot_asset.h"
#include "data/sprite_asset.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "tests/fixtures/asset_files.h"
#include "world/model_runtime.h"

// --- arena blocks and a world ---

void* BenchArena_Block(size_t bytes) {
    void* block = nullptr;
    if (MemoryArena_Alloc(static_cast<uint32_t>(bytes), &block) != 0) abort();
    return block;
}

void* BenchArena_ClearedBlock(size_t bytes) {
    void* block = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(bytes), &block) != 0) abort();
    memset(block, 0, bytes);
    return block;
}

WorldContext* BenchArena_NewWorld(WorldObject** pool) {
    WorldContext* world = static_cast<WorldContext*>(BenchArena_ClearedBlock(sizeof(WorldContext)));
    WorldObject* objects = static_cast<WorldObject*>(BenchArena_ClearedBlock(kWorldObjectPoolCount * sizeof(WorldObject)));
    World_SetObjectPool(kWorldObjectPoolCount, objects, world);
    if (pool != nullptr) *pool = objects;
    return world;
}

// --- the software screen ---

RasterSurface* BenchScreen_Create(uint32_t width, uint32_t height) {
    if (!MemoryArena_Exists()) MemoryArena_Create();
    SoftwareRenderer_InitBlendTables();
    if (ColourRamp == nullptr) ColourRamp = static_cast<uint32_t*>(BenchArena_Block(3072));
    SoftwareRenderer_SetColourRamp(0x10000, 0);
    GraphicsAssets_InstallDefaultSlots();
    DrawDispatch_SelectMode(0);
    auto* target = static_cast<RasterSurface*>(BenchArena_Block(16 + size_t{width} * height * 4));
    *target = {width, height, 4, Ptr32_FromPointer(target + 1)};
    ScreenSurface = *target;
    return target;
}

// --- a data folder of model and shot assets ---

BenchModelFolder::BenchModelFolder(const char* tag) {
    MemoryArena_Create();
    FixedMath_BuildSineTable();
    FileSystem_InstallSlots();
    if (!root_.Enter(tag)) abort();
    std::filesystem::create_directories(dir() + "/meshes");
    std::filesystem::create_directories(dir() + "/sprites");
}

void BenchModelFolder::PrepareAssets(const Bytes& models) {
    Bytes_WriteFile(dir() + "/sprites/shot.spr", SpriteFile_Write({.id = 11}));
    Bytes shots = ShotFile_Write({.shots = {{.id = 1}}});
    void* shotBuffer = BenchArena_ClearedBlock(shots.size());
    memcpy(shotBuffer, shots.data(), shots.size());
    ShotAsset_PrepareRecords(shotBuffer, static_cast<uint32_t>(shots.size()));
    void* modelBuffer = BenchArena_ClearedBlock(models.size());
    memcpy(modelBuffer, models.data(), models.size());
    uint32_t error = 0;
    if (!ModelAsset_PrepareRecords(modelBuffer, static_cast<uint32_t>(models.size()), &error)) abort();
    if (ModelRuntimePool_Allocate() != 0) abort();
}

BenchModelFolder::~BenchModelFolder() {
    ModelRuntimePool_Free();
    ModelAsset_ReleaseAll();
    ShotAsset_ReleaseAll();
    SpriteAsset_ClearList();
    MemoryArena_Destroy();
}
