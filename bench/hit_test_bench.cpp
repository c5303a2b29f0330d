// The exact model ray test at its worst load: 4,096 shots testing 5
// sub-steps each against 1,024 armies of eight box-meshed nodes on a full
// world-object pool (the armies' 8,192 nodes, 4,096 shot and 4,096 effect
// objects in the list), beside the same rays against the objects' bounding
// spheres alone (the cost of exactness) and against a list of the armies
// alone (the cost of the walk); and one prepare plus fix-up of a full
// model-runtime pool. Read against the 50 ms simulation step. Each run
// builds its world in its own arena and gives every block back; the exact
// test must hit a subset of what the spheres hit, and the fix-up must find
// the pool as it was prepared.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <random>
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
#include "terrain/span_mask.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/model_mesh.h"
#include "world/army.h"
#include "world/hit_test.h"
#include "world/model_list.h"
#include "world/model_runtime.h"
#include "world/runtime_save.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kArmies = 1024;
constexpr uint32_t kShots = 4096;
constexpr uint32_t kSubSteps = 5;
constexpr int32_t kSpacing = 4096;  // armies on a 32 x 32 grid

struct ShotRay {
    uint32_t elevation, heading;
    int32_t length, x, y, z;
};

// The world: every army a root box with three children, two of which carry
// further boxes (eight nodes); the shots fly near the armies, each sub-step
// a segment of 400 units.
struct RayBench {
    BenchWorld arena;
    WorldContext* world = arena.world;
    std::vector<ShotRay> rays;

    // `full`: shot and effect objects fill the rest of the pool and the list.
    explicit RayBench(bool full = true) {
        FixedMath_BuildSineTable();
        const Bytes bytes = ModelMeshFile_Write(
            {.id = 1, .radius = 700, .levels = {ModelMesh_BoxFaces({-400, -300, 0}, {400, 300, 400})}});
        void* mesh = arena.blocks.TakeCleared(bytes.size());
        memcpy(mesh, bytes.data(), bytes.size());
        if (SpriteAsset_RegisterAndRelocate(static_cast<SpriteAsset*>(mesh), static_cast<uint32_t>(bytes.size())) != 0)
            abort();
        std::mt19937 random(7);
        auto uniform = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
        auto node = [&](WorldObject* parent, int32_t dx, int32_t dz) {
            WorldObject* n = WorldObject_Allocate(world);
            n->kind = kObjectModelNode;
            n->mesh = Ptr32_FromPointer(mesh);
            n->localOffset[0] = dx;
            n->localOffset[2] = dz;
            n->localPitch = 0x4000;  // upright on its parent
            n->pitch = 0x4000;
            if (parent != nullptr) {
                parent->children[parent->childCount++] = Ptr32_FromPointer(n);
                n->parent = Ptr32_FromPointer(parent);
            }
            return n;
        };
        for (uint32_t a = 0; a < kArmies; ++a) {
            WorldObject* root = node(nullptr, 0, 0);
            WorldObject* left = node(root, -900, 200);
            WorldObject* right = node(root, 900, 200);
            WorldObject* top = node(root, 0, 500);
            node(left, 0, 450);
            node(left, -500, 0);
            node(right, 0, 450);
            node(top, 0, 450);
            root->heading = uniform(0, 0xFFFF);
            root->matrix.m[9] = static_cast<int32_t>(a % 32) * kSpacing + uniform(-1000, 1000);
            root->matrix.m[10] = static_cast<int32_t>(a / 32) * kSpacing + uniform(-1000, 1000);
            root->matrix.m[11] = uniform(0, 300);
            ModelNode_UpdateRadius(root);
            ModelNode_UpdateTransforms(root);
            ModelNode_UpdateBandMasks(0, root);
            WorldObject_LinkIntoList(root);
        }
        for (uint32_t i = 0; full && i < 2 * kShots; ++i) {
            WorldObject* o = WorldObject_Allocate(world);
            if (o == nullptr) abort();
            o->kind = i < kShots ? kObjectShot : kObjectEffect;
            o->matrix.m[9] = uniform(0, 32 * kSpacing);
            o->matrix.m[10] = uniform(0, 32 * kSpacing);
            ModelNode_UpdateBandMasks(50, o);
            WorldObject_LinkIntoList(o);
        }
        // The rays from a generator of their own: the same with or without the fill.
        std::mt19937 shotRandom(11);
        auto shotUniform = [&](int32_t low, int32_t high) {
            return std::uniform_int_distribution<int32_t>(low, high)(shotRandom);
        };
        for (uint32_t s = 0; s < kShots; ++s) {
            int32_t x = shotUniform(0, 32 * kSpacing), y = shotUniform(0, 32 * kSpacing), z = shotUniform(100, 800);
            const uint32_t heading = static_cast<uint32_t>(shotUniform(0, 0xFFFF));
            const uint32_t elevation = static_cast<uint32_t>(shotUniform(-0x400, 0x100)) & 0xFFFF;
            for (uint32_t step = 0; step < kSubSteps; ++step) {
                rays.push_back({elevation, heading, 400, x, y, z});
                FixedVector v;
                FixedMath_VectorFromAngles(&v, elevation, heading, 400);
                x += v.x;
                y += v.y;
                z += v.z;
            }
        }
    }
    ~RayBench() { SpriteAsset_ClearList(); }
};

// The same walk with the bounding sphere as the whole test.
bool SphereRayHit(const ShotRay& r, WorldContext* world, int32_t* distance) {
    FixedVector d;
    FixedMath_UnitVectorFromAngles(&d, r.elevation, r.heading);
    const uint32_t xMask = WorldSpanMask_Build(r.length, r.x), yMask = WorldSpanMask_Build(r.length, r.y);
    *distance = kRayMiss;
    for (WorldObject* o = Ptr32_ToPointer<WorldObject>(world->objects); o != nullptr;
         o = Ptr32_ToPointer<WorldObject>(o->next)) {
        if (o->kind != kObjectModelNode || (o->flags & kObjectNoRayHits) != 0) continue;
        if (!WorldSpanMask_Overlap(o->bandX, o->bandY, xMask, yMask)) continue;
        const int64_t c[3] = {int64_t{o->matrix.m[9]} - r.x, int64_t{o->matrix.m[10]} - r.y,
                              int64_t{o->matrix.m[11]} - r.z};
        const int64_t p = (d.x * c[0] + d.y * c[1] + d.z * c[2]) >> 28;
        const int64_t radius = o->radius;
        if (p < -radius || p >= radius + r.length) continue;
        if (radius * radius + p * p - (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) < 0) continue;
        if (p <= *distance) *distance = static_cast<int32_t>(std::max<int64_t>(p, 0));
    }
    return *distance != kRayMiss;
}

void BM_WorldRayHitShotSubSteps(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    RayBench bench(state.range(0) != 0);
    WorldModelList_Attach(bench.world);
    WorldModelListInUse = state.range(1) == 0;
    uint32_t hits = 0;
    std::vector<uint8_t> hitByRay(bench.rays.size());
    for (auto _ : state) {
        hits = 0;
        for (size_t i = 0; i < bench.rays.size(); ++i) {
            const ShotRay& r = bench.rays[i];
            int32_t distance;
            WorldObject* node;
            hitByRay[i] = World_RayHit(r.elevation, r.heading, r.length, r.z, r.y, r.x, kObjectModelNode, nullptr,
                                       bench.world, &distance, &node);
            hits += hitByRay[i];
        }
        benchmark::DoNotOptimize(std::as_const(hits));
    }
    WorldModelListInUse = true;
    WorldModelList_Detach();
    state.counters["rays"] = static_cast<double>(bench.rays.size());
    state.counters["hits"] = hits;
    // Every exact hit lies inside a bounding sphere the ray meets too.
    bool inside = hits != 0;
    for (size_t i = 0; i < bench.rays.size() && inside; ++i) {
        int32_t distance;
        inside = hitByRay[i] == 0 || SphereRayHit(bench.rays[i], bench.world, &distance);
    }
    if (!inside) run.Fail("an exact hit lies outside every bounding sphere the ray meets");
}
// First argument 1: the full pool; 0: only the armies' roots in the list
// (the share of the walk over the 8,192 shot and effect objects). Second
// argument 0: the band index; 1: the walk of the whole list (the state
// before the index).
BENCHMARK(BM_WorldRayHitShotSubSteps)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

void BM_BoundingSphereOnlyShotSubSteps(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    RayBench bench;
    uint32_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const ShotRay& r : bench.rays) {
            int32_t distance;
            hits += SphereRayHit(r, bench.world, &distance);
        }
        benchmark::DoNotOptimize(std::as_const(hits));
    }
    state.counters["rays"] = static_cast<double>(bench.rays.size());
    state.counters["hits"] = hits;
    if (hits == 0) run.Fail("no ray met a sphere");
}
BENCHMARK(BM_BoundingSphereOnlyShotSubSteps)->Unit(benchmark::kMillisecond);

// A full runtime pool: 1,024 armies each owning a model with six points
// carrying six parts (7,168 runtimes), and 1,024 more single parts.
void BM_FullPoolPrepareAndFixUp(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BenchModelFolder folder("hit-bench");
    const std::string& dir = folder.dir();
    std::vector<ModelMeshEntrySpec> entries;
    for (uint32_t i = 0; i < 6; ++i) entries.push_back({.index = i, .x = static_cast<int32_t>(300 * i)});
    Bytes_WriteFile(dir + "/meshes/hub.spr", ModelMeshFile_Write({.id = 201, .radius = 2000, .entries = entries}));
    Bytes_WriteFile(dir + "/meshes/part.spr", ModelMeshFile_Write({.id = 202, .radius = 300}));
    const ModelNodeSpec point{.sprite = std::nullopt};
    ModelFileSpec spec{.models = {
                           ModelSpec{.id = 10,
                                     .runtimeClass = 13,
                                     .health = 100,
                                     .nodes = {ModelNodeSpec{.children = {1, 2, 3, 4, 5, 6}, .sprite = u"meshes\\hub.spr"},
                                               point, point, point, point, point, point}},
                           ModelSpec{.id = 20, .runtimeClass = 7, .health = 10,
                                     .nodes = {ModelNodeSpec{.sprite = u"meshes\\part.spr"}}},
                       }};
    Bytes models = ModelFile_Write(spec);
    AssetBytes_Put32(models.data(), ModelFile_RecordOffset(spec, 0) + 116, 0xFFFFFFFF);
    folder.PrepareAssets(models);
    // The world, its pools and the army pool for this run; the pool globals
    // are the run's (put back by it).
    BenchWorld arena;
    WorldContext* world = arena.world;
    WorldObjectPoolBase = arena.pool;
    WorldObjectPoolOrigin = reinterpret_cast<uint8_t*>(arena.pool) - 1;
    ArmyPool = arena.blocks.Cleared<Army>(kArmyPoolCount);
    ArmyPoolOrigin = reinterpret_cast<uint8_t*>(ArmyPool) - 1;
    bool built = true;
    for (uint32_t a = 0; a < kArmyPoolCount && built; ++a) {
        Army* army = &ArmyPool[a];
        army->faction = 1;
        ModelRuntime* hub = nullptr;
        built = ModelRuntime_Create(1, 2, army, 10, world, &hub) == 0;
        for (uint32_t slot = 0; slot < 6 && built; ++slot) {
            ModelRuntime* part = nullptr;
            built = ModelRuntime_AttachChild(1, 2, slot, 20, hub, world, &part) && part != nullptr;
        }
        if (!built) break;
        ModelRuntime_Word(hub, kFactoryArmyLinkOffset) = static_cast<int32_t>(Ptr32_FromPointer(army));
        ModelRuntime* loose = nullptr;
        built = ModelRuntime_Create(1, 2, army, 20, world, &loose) == 0;
        if (built) loose->partner = Ptr32_FromPointer(hub);
    }
    uint32_t inUse = 0;
    for (uint32_t i = 0; i < kModelRuntimePoolCount; ++i) inUse += ModelRuntimePoolBase[i].root != 0;
    if (!built || inUse != kModelRuntimePoolCount) {
        run.Fail("the runtime pool did not fill");
    } else {
        ModelRuntimeFixCounts counts{};
        for (auto _ : state) {
            ModelRuntimePool_PrepareSave();
            counts = ModelRuntime_FixSavedInstances();
            benchmark::DoNotOptimize(counts);
        }
        if (counts.offsetsOutside + counts.invalidNodes + counts.extraAttachments != 0) {
            run.Fail("the fix-up found the prepared pool damaged");
        }
    }
    state.counters["runtimes"] = inUse;
    ArmyPool = nullptr;
    ArmyPoolOrigin = nullptr;
    WorldObjectPoolBase = nullptr;
    WorldObjectPoolOrigin = nullptr;
}
BENCHMARK(BM_FullPoolPrepareAndFixUp)->Unit(benchmark::kMillisecond);

}  // namespace
