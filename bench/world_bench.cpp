// The world's hot paths: the tick walk over a full list of 16,384 objects
// with empty hooks, dispatched through the 32-bit hook table beside a plain
// function-pointer array; taking a world object from a pool 99% full; and
// creating and destroying a model of seven nodes. Their times are read
// against the 50 ms simulation step.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/arena.h"
#include "core/files.h"
#include "core/fixedmath.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "data/shot_asset.h"
#include "data/sprite_asset.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/model_mesh.h"
#include "world/army.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {

void* ArenaBlock(size_t size) {
    void* block = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(size), &block) != 0) abort();
    memset(block, 0, size);
    return block;
}

// A world with a full pool; `kind` objects linked when `link` is set.
struct BenchWorld {
    WorldContext* world;
    WorldObject* pool;
    explicit BenchWorld(uint32_t kind, bool link) {
        MemoryArena_Create();
        world = static_cast<WorldContext*>(ArenaBlock(sizeof(WorldContext)));
        pool = static_cast<WorldObject*>(ArenaBlock(kWorldObjectPoolCount * sizeof(WorldObject)));
        World_SetObjectPool(kWorldObjectPoolCount, pool, world);
        for (uint32_t i = 0; i < kWorldObjectPoolCount; ++i) {
            WorldObject* object = WorldObject_Allocate(world);
            object->kind = kind;
            if (link) WorldObject_LinkIntoList(object);
        }
    }
    ~BenchWorld() { MemoryArena_Destroy(); }
};

void BM_TickWalkThroughHookTable(benchmark::State& state) {
    BenchWorld bench(kObjectShot, true);  // shot hooks are empty so far
    for (auto _ : state) {
        WorldObjectList_CallHooks(kHookTick, bench.world);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWorldObjectPoolCount);
}
BENCHMARK(BM_TickWalkThroughHookTable);

WorldObjectHook PlainHooks[kWorldObjectHookCount] = {ArmyObject_Tick, Shot_Tick, Effect_Tick};

void BM_TickWalkThroughPlainPointers(benchmark::State& state) {
    BenchWorld bench(kObjectShot, true);
    for (auto _ : state) {
        WorldObjectList_ForEach(
            bench.world,
            [](void* world, WorldObject* object) {
                if (object->kind > kObjectEffect) return;
                PlainHooks[kHookTick * 3 + object->kind](static_cast<WorldContext*>(world), object);
            },
            bench.world);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWorldObjectPoolCount);
}
BENCHMARK(BM_TickWalkThroughPlainPointers);

void BM_AllocateAt99PercentFull(benchmark::State& state) {
    BenchWorld bench(kObjectEffect, false);
    // Free the last 1% of the pool; every allocation scans 99% first.
    const uint32_t inUse = kWorldObjectPoolCount * 99 / 100;
    for (uint32_t i = inUse; i < kWorldObjectPoolCount; ++i) WorldObject_Unlink(&bench.pool[i]);
    for (auto _ : state) {
        WorldObject* object = WorldObject_Allocate(bench.world);
        benchmark::DoNotOptimize(object);
        WorldObject_Unlink(object);
    }
}
BENCHMARK(BM_AllocateAt99PercentFull);

void BM_CreateAndDestroySevenNodeModel(benchmark::State& state) {
    MemoryArena_Create();
    FixedMath_BuildSineTable();
    FileSystem_InstallSlots();
    char pattern[] = "/tmp/qorvane-world-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    const std::string dir = pattern;
    std::filesystem::create_directories(dir + "/meshes");
    std::filesystem::create_directories(dir + "/sprites");
    char16_t savedRoot[kDataRootUnits];
    memcpy(savedRoot, DataRoot, sizeof DataRoot);
    memset(DataRoot, 0, sizeof DataRoot);
    for (size_t i = 0; i < dir.size(); ++i) DataRoot[i] = dir[i] == '/' ? u'\\' : static_cast<char16_t>(dir[i]);
    std::vector<ModelMeshEntrySpec> entries;
    for (uint32_t i = 0; i < 6; ++i) entries.push_back({.index = i, .x = static_cast<int32_t>(1000 * i)});
    Bytes_WriteFile(dir + "/meshes/root.spr", ModelMeshFile_Write({.id = 201, .radius = 4000, .entries = entries}));
    Bytes_WriteFile(dir + "/meshes/leaf.spr", ModelMeshFile_Write({.id = 202, .radius = 500}));
    Bytes_WriteFile(dir + "/sprites/shot.spr", SpriteFile_Write({.id = 11}));
    Bytes shots = ShotFile_Write({.shots = {{.id = 1}}});
    void* shotBuffer = ArenaBlock(shots.size());
    memcpy(shotBuffer, shots.data(), shots.size());
    ShotAsset_PrepareRecords(shotBuffer, static_cast<uint32_t>(shots.size()));
    ModelNodeSpec leaf{.sprite = u"meshes\\leaf.spr"};
    ModelFileSpec spec{
        .models = {ModelSpec{.id = 10,
                             .health = 100,
                             .nodes = {ModelNodeSpec{.children = {1, 2, 3, 4, 5, 6}, .sprite = u"meshes\\root.spr"},
                                       leaf, leaf, leaf, leaf, leaf, leaf}}}};
    Bytes models = ModelFile_Write(spec);
    void* modelBuffer = ArenaBlock(models.size());
    memcpy(modelBuffer, models.data(), models.size());
    uint32_t error = 0;
    if (!ModelAsset_PrepareRecords(modelBuffer, static_cast<uint32_t>(models.size()), &error)) abort();
    if (ModelRuntimePool_Allocate() != 0) abort();
    WorldContext* world = static_cast<WorldContext*>(ArenaBlock(sizeof(WorldContext)));
    WorldObject* pool = static_cast<WorldObject*>(ArenaBlock(kWorldObjectPoolCount * sizeof(WorldObject)));
    World_SetObjectPool(kWorldObjectPoolCount, pool, world);
    Army* army = static_cast<Army*>(ArenaBlock(sizeof(Army)));
    army->faction = 1;
    for (auto _ : state) {
        ModelRuntime* runtime = nullptr;
        if (ModelRuntime_Create(1, 2, army, 10, world, &runtime) != 0) abort();
        ModelRuntime_Destroy(world, runtime);  // a runtime not the army's own: no army calls
    }
    ModelRuntimePool_Free();
    ModelAsset_ReleaseAll();
    ShotAsset_ReleaseAll();
    SpriteAsset_ClearList();
    MemoryArena_Destroy();
    memcpy(DataRoot, savedRoot, sizeof DataRoot);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CreateAndDestroySevenNodeModel);

}  // namespace
