// The world's hot paths: the tick walk over a full list of 16,384 objects
// with empty hooks, dispatched through the 32-bit hook table beside a plain
// function-pointer array; taking a world object from a pool 99% full; and
// creating and destroying a model of seven nodes; the energy step at a
// statistics tick beside a read-only pass over the same cells and nodes.
// Their times are read against the 50 ms simulation step. Each run builds
// its world in its own arena and gives every block back, and checks what
// the walks, allocations and steps did.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/files.h"
#include "core/fixedmath.h"
#include "data/asset_common.h"
#include "data/model_asset.h"
#include "data/shot_asset.h"
#include "data/sprite_asset.h"
#include "tests/fixtures/asset_files.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/model_mesh.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {

// A world with a full pool; `kind` objects linked when `link` is set.
struct FilledWorld {
    BenchWorld arena;
    WorldContext* world = arena.world;
    WorldObject* pool = arena.pool;
    explicit FilledWorld(uint32_t kind, bool link) {
        for (uint32_t i = 0; i < kWorldObjectPoolCount; ++i) {
            WorldObject* object = WorldObject_Allocate(world);
            object->kind = kind;
            if (link) WorldObject_LinkIntoList(object);
        }
    }
    uint32_t Listed() const {
        uint32_t n = 0;
        for (WorldObject* o = Ptr32_ToPointer<WorldObject>(world->objects); o != nullptr; o = Ptr32_ToPointer<WorldObject>(o->next)) ++n;
        return n;
    }
};

void BM_TickWalkThroughHookTable(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    FilledWorld bench(kObjectShot, true);  // shot hooks are empty so far
    for (auto _ : state) {
        WorldObjectList_CallHooks(kHookTick, bench.world);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWorldObjectPoolCount);
    if (bench.Listed() != kWorldObjectPoolCount) run.Fail("the walk lost objects from the list");
}
BENCHMARK(BM_TickWalkThroughHookTable);

WorldObjectHook PlainHooks[kWorldObjectHookCount] = {ArmyObject_Tick, Shot_Tick, Effect_Tick};

void BM_TickWalkThroughPlainPointers(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    FilledWorld bench(kObjectShot, true);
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
    if (bench.Listed() != kWorldObjectPoolCount) run.Fail("the walk lost objects from the list");
}
BENCHMARK(BM_TickWalkThroughPlainPointers);

void BM_AllocateAt99PercentFull(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    FilledWorld bench(kObjectEffect, false);
    // Free the last 1% of the pool; every allocation scans 99% first.
    const uint32_t inUse = kWorldObjectPoolCount * 99 / 100;
    for (uint32_t i = inUse; i < kWorldObjectPoolCount; ++i) WorldObject_Unlink(&bench.pool[i]);
    uint64_t refused = 0;
    for (auto _ : state) {
        WorldObject* object = WorldObject_Allocate(bench.world);
        benchmark::DoNotOptimize(std::as_const(object));
        if (object == nullptr) {
            ++refused;
            continue;
        }
        WorldObject_Unlink(object);
    }
    if (refused != 0) run.Fail("the pool refused an object with 1% free");
}
BENCHMARK(BM_AllocateAt99PercentFull);

void BM_CreateAndDestroySevenNodeModel(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BenchModelFolder folder("world-bench");
    const std::string& dir = folder.dir();
    std::vector<ModelMeshEntrySpec> entries;
    for (uint32_t i = 0; i < 6; ++i) entries.push_back({.index = i, .x = static_cast<int32_t>(1000 * i)});
    Bytes_WriteFile(dir + "/meshes/root.spr", ModelMeshFile_Write({.id = 201, .radius = 4000, .entries = entries}));
    Bytes_WriteFile(dir + "/meshes/leaf.spr", ModelMeshFile_Write({.id = 202, .radius = 500}));
    ModelNodeSpec leaf{.sprite = u"meshes\\leaf.spr"};
    ModelFileSpec spec{
        .models = {ModelSpec{.id = 10,
                             .health = 100,
                             .nodes = {ModelNodeSpec{.children = {1, 2, 3, 4, 5, 6}, .sprite = u"meshes\\root.spr"},
                                       leaf, leaf, leaf, leaf, leaf, leaf}}}};
    folder.PrepareAssets(ModelFile_Write(spec));
    BenchWorld arena;
    Army* army = arena.blocks.Cleared<Army>();
    army->faction = 1;
    uint64_t failed = 0, objectsLeft = 0;
    for (auto _ : state) {
        ModelRuntime* runtime = nullptr;
        if (ModelRuntime_Create(1, 2, army, 10, arena.world, &runtime) != 0 || runtime == nullptr) {
            ++failed;
            continue;
        }
        ModelRuntime_Destroy(arena.world, runtime);  // a runtime not the army's own: no army calls
    }
    // Each model took its seven nodes and gave them back.
    for (uint32_t i = 0; i < kWorldObjectPoolCount; ++i) objectsLeft += (arena.pool[i].flags & kObjectInUse) != 0 ? 1 : 0;
    if (failed != 0 || objectsLeft != 0) run.Fail("a model was not made or left nodes behind");
}
BENCHMARK(BM_CreateAndDestroySevenNodeModel);

}  // namespace

// --- the energy step ---

namespace {

// A world for the energy step: 256 consumers of seven factions over the
// runtime classes, a 139 x 139 field whose resource cells form 64 regions,
// and 2,048 claims rewritten before every step (as the extractors' class
// ticks write them).
struct EnergyBench {
    static constexpr uint32_t kSide = 139;
    static constexpr uint32_t kConsumers = 256;
    static constexpr uint32_t kClaims = 2048;
    WorldContext* world = nullptr;
    FieldGridHeader* grid = nullptr;
    std::vector<uint32_t> claimCells;
    FactionStatisticsRow* history = nullptr;

    BenchWorld arena;

    EnergyBench() {
        if (ModelRuntimePool_Allocate() != 0) abort();
        world = arena.world;
        Army* armies = arena.blocks.Cleared<Army>(kConsumers);
        uint8_t* definitions = arena.blocks.Cleared<uint8_t>(24 * 640);
        for (uint32_t cls = 0; cls < 24; ++cls) AssetBytes_Put32(definitions + 640 * cls, 76, cls);
        for (uint32_t i = 0; i < kConsumers; ++i) {
            WorldObject* node = WorldObject_Allocate(world);
            ModelRuntime* runtime = &ModelRuntimePoolBase[i];
            armies[i].faction = 1 + i % 7;
            armies[i].runtime = Ptr32_FromPointer(runtime);
            armies[i].node = Ptr32_FromPointer(node);
            runtime->definition = Ptr32_FromPointer(definitions + 640 * ((i * 7) % 24));
            runtime->root = Ptr32_FromPointer(node);
            runtime->army = Ptr32_FromPointer(&armies[i]);
            runtime->energyUse = 10 + (i * 37) % 90;
            node->kind = kObjectModelNode;
            node->owner = Ptr32_FromPointer(runtime);
            WorldObject_LinkIntoList(node);
        }
        grid = static_cast<FieldGridHeader*>(arena.blocks.TakeCleared(sizeof(FieldGridHeader) + size_t{kSide} * kSide * 128));
        grid->width = grid->height = kSide;
        world->fieldGrid = Ptr32_FromPointer(grid);
        FieldCell* cells = FieldGrid_Cells(grid);
        for (uint32_t row = 0; row < kSide; ++row) {
            for (uint32_t column = 0; column < kSide; ++column) {
                FieldCell& cell = cells[row * kSide + column];
                const bool edge = row == 0 || column == 0 || row == kSide - 1 || column == kSide - 1;
                // Resource 0 in the upper half, 1 in the lower, split into 8 x 4 blocks per half.
                if (edge || row % 17 == 0 || column % 17 == 0) {
                    cell.flags = edge ? kFieldCellEdgeTop : 0;
                } else {
                    cell.flags = row < kSide / 2 ? kFieldCellResource0 : kFieldCellResource1;
                }
                cell.visibility[1 + (row + column) % 7] = 200;
            }
        }
        for (uint32_t i = 0, c = 0; c < kClaims; ++i) {
            const uint32_t index = (i * 7919) % (kSide * kSide);
            if ((cells[index].flags & (kFieldCellResource0 | kFieldCellResource1)) != 0) {
                claimCells.push_back(index);
                ++c;
            }
        }
        history = arena.blocks.Cleared<FactionStatisticsRow>(kFactionStatisticsRows);
        benchWorld = world;
        benchHistory = history;
        FactionServiceSlots = {};
        FactionServiceSlots.World = [] { return benchWorld; };
        FactionServiceSlots.StatisticsHistory = [] { return benchHistory; };
        for (uint32_t f = 0; f < 8; ++f) {
            FactionRecord& r = Factions.records[f];
            r.extractionRate = 256;
            r.capacityA = r.capacityB = 1 << 30;
            r.generatorCapacity = 2000;
            r.freeEnergy = 500;
            r.stockB = 1 << 20;
            r.technologies[0] = 0xFF;
        }
    }
    ~EnergyBench() {
        ModelRuntimePool_Free();
        benchWorld = nullptr;
        benchHistory = nullptr;
    }
    void WriteClaims() {
        FieldCell* cells = FieldGrid_Cells(grid);
        for (uint32_t i = 0; i < claimCells.size(); ++i) {
            FieldCell& cell = cells[claimCells[i]];
            cell.claim = (cell.flags & (kFieldCellResource0 | kFieldCellResource1)) | (1 + i % 7) << 13 | 200u << 24;
        }
    }
    // The same cells and nodes read once, nothing written but the claims.
    uint64_t ReadOnlyPass() {
        uint64_t sum = 0;
        const FieldCell* cells = FieldGrid_Cells(grid);
        for (uint32_t i = 0; i < kSide * kSide; ++i) {
            sum += cells[i].flags + cells[i].claim + cells[i].visibility[i & 7];
        }
        for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
             object = Ptr32_ToPointer<WorldObject>(object->next)) {
            sum += Ptr32_ToPointer<ModelRuntime>(object->owner)->energyUse;
        }
        return sum;
    }
    static inline WorldContext* benchWorld = nullptr;
    static inline FactionStatisticsRow* benchHistory = nullptr;
};

// Median and 99th percentile of the per-step times, in microseconds and as
// a share of the 50 ms step.
void ReportPercentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    const BenchPercentiles us = BenchTimes_Percentiles(micros);
    state.counters["median_us"] = us.median;
    state.counters["p99_us"] = us.p99;
    state.counters["median_pct_of_50ms"] = us.median / 500.0;
    state.counters["p99_pct_of_50ms"] = us.p99 / 500.0;
}

void BM_EnergyStepAtAStatisticsTick(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    EnergyBench bench;
    std::vector<double> micros;
    const FactionTable before = Factions;
    for (auto _ : state) {
        bench.WriteClaims();
        Factions.tickNumber = static_cast<uint32_t>(state.range(0));
        const auto start = std::chrono::steady_clock::now();
        FactionEnergy_Update();
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    ReportPercentiles(state, micros);
    if (memcmp(&before.records, &Factions.records, sizeof Factions.records) == 0) run.Fail("the energy step changed no faction");
}
// Tick 128 runs the statistics; tick 136 is an energy step without them.
BENCHMARK(BM_EnergyStepAtAStatisticsTick)->Arg(128)->Arg(136)->Iterations(2000);

void BM_ReadOnlyPassOverTheSameCellsAndNodes(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    EnergyBench bench;
    std::vector<double> micros;
    for (auto _ : state) {
        bench.WriteClaims();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bench.ReadOnlyPass());
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    ReportPercentiles(state, micros);
}
BENCHMARK(BM_ReadOnlyPassOverTheSameCellsAndNodes)->Iterations(2000);

}  // namespace
