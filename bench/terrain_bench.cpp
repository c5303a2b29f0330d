// The field grid's hot paths on a 139 x 139 grid (the largest a level has):
// the point queries that every moving army, shot and effect calls each tick,
// each beside a plain read of one cell's height by index (the floor a query
// cannot beat), the water passes and the display fade, a worst tick, the
// visibility work of sub-step 7 beside a floor without the horizon, one
// day-cycle step, rays beside their slow reference, and the target search
// of one army among 1,024 beside a plain nearest-enemy scan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "terrain/field_area.h"
#include "terrain/field_grid.h"
#include "terrain/field_ray.h"
#include "terrain/field_shading.h"
#include "terrain/field_visibility.h"
#include "terrain/field_walk.h"
#include "terrain/field_water.h"
#include "terrain/target_acquisition.h"
#include "tests/fixtures/field_file.h"
#include "tests/terrain/path_support.h"
#include "tests/terrain/ray_reference.h"
#include "world/faction.h"
#include "world/world_object.h"

namespace {

constexpr size_t kPoints = 4096;  // a power of two: the index wraps with a mask
constexpr uint32_t kSide = 139;

struct Field {
    Bytes bytes;
    std::vector<int32_t> ys, xs;
    std::vector<uint32_t> indices;

    Field() {
        FixedMath_BuildSineTable();
        FieldFileSpec spec;
        spec.width = kSide;
        spec.height = kSide;
        spec.ground = [](const FieldCellPlace& p) {
            return static_cast<int32_t>((p.row * 7919u + p.column * 104729u) % 6000) - 3000;
        };
        spec.water = [](const FieldCellPlace& p) { return (p.row / 20 + p.column / 20) % 3 == 0 ? 800 : -200; };
        bytes = FieldFile_Build(spec);
        Random_Seed(1);
        FieldGrid_InitCells(grid());
        FieldShading_ComputeAllNormals(grid());
        std::mt19937 random(2024);
        for (size_t i = 0; i < kPoints; ++i) {
            // Points inside the inner cells, at any fraction.
            const double r = 1 + (random() % 1000000) / 1000000.0 * (kSide - 3);
            const double c = 1 + (random() % 1000000) / 1000000.0 * (kSide - 3);
            ys.push_back(static_cast<int32_t>(-1999 * r));
            xs.push_back(static_cast<int32_t>(2305 * c + 1152 * r));
            indices.push_back(static_cast<uint32_t>(random() % (kSide * kSide)));
        }
    }
    FieldGridHeader* grid() { return reinterpret_cast<FieldGridHeader*>(bytes.data()); }
};

Field& TheField() {
    static Field field;
    return field;
}

void BM_Field_PlainCellRead(benchmark::State& state) {
    Field& f = TheField();
    const FieldCell* cells = FieldGrid_Cells(f.grid());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cells[f.indices[i++ & (kPoints - 1)]].ground);
    }
}
BENCHMARK(BM_Field_PlainCellRead);

// One point query an iteration, over the field's query points in turn:
// `query(y, x, grid)` makes the call and keeps its result from the optimiser.
// A template, so that the query is inlined into the timed loop.
template <typename Query>
void RunPointQueries(benchmark::State& state, Query query) {
    Field& f = TheField();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kPoints - 1);
        query(f.ys[k], f.xs[k], f.grid());
    }
}

void BM_Field_WorldToCell(benchmark::State& state) {
    RunPointQueries(state, [](int32_t y, int32_t x, FieldGridHeader*) {
        benchmark::DoNotOptimize(FieldGrid_WorldToCell(y, x));
    });
}
BENCHMARK(BM_Field_WorldToCell);

// A height query: its answer and the height it writes kept.
template <bool (*Query)(int32_t, int32_t, const FieldGridHeader*, int32_t*)>
void RunHeightQueries(benchmark::State& state) {
    int32_t out = 0;
    RunPointQueries(state, [&out](int32_t y, int32_t x, FieldGridHeader* grid) {
        benchmark::DoNotOptimize(Query(y, x, grid, &out));
        benchmark::DoNotOptimize(out);
    });
}

void BM_Field_GroundHeightAt(benchmark::State& state) { RunHeightQueries<FieldGrid_GroundHeightAt>(state); }
BENCHMARK(BM_Field_GroundHeightAt);

void BM_Field_HeightAt(benchmark::State& state) { RunHeightQueries<FieldGrid_HeightAt>(state); }
BENCHMARK(BM_Field_HeightAt);

void BM_Field_CellPointAt(benchmark::State& state) {
    FixedVector point;
    RunPointQueries(state, [&point](int32_t y, int32_t x, FieldGridHeader* grid) {
        benchmark::DoNotOptimize(FieldGrid_CellPointAt(y, x, grid, &point));
        benchmark::DoNotOptimize(point);
    });
}
BENCHMARK(BM_Field_CellPointAt);

void BM_Field_HeightAndTiltAt(benchmark::State& state) {
    int32_t height = 0;
    uint32_t tilt = 0;
    RunPointQueries(state, [&height, &tilt](int32_t y, int32_t x, FieldGridHeader* grid) {
        benchmark::DoNotOptimize(FieldGrid_HeightAndTiltAt(y, x, grid, &height, &tilt));
        benchmark::DoNotOptimize(tilt);
    });
}
BENCHMARK(BM_Field_HeightAndTiltAt);

// One whole-grid water pass an iteration, forward and backward in turn.
template <void (*Forward)(FieldGridHeader*), void (*Backward)(FieldGridHeader*)>
void RunWaterPasses(benchmark::State& state) {
    Field& f = TheField();
    bool forward = true;
    for (auto _ : state) {
        forward ? Forward(f.grid()) : Backward(f.grid());
        forward = !forward;
        benchmark::ClobberMemory();
    }
}

void BM_Field_WaterFlowPass(benchmark::State& state) {
    RunWaterPasses<FieldWater_FlowForward, FieldWater_FlowBackward>(state);
}
BENCHMARK(BM_Field_WaterFlowPass)->Unit(benchmark::kMillisecond);

void BM_Field_WaterRelaxPass(benchmark::State& state) {
    RunWaterPasses<FieldWater_RelaxForward, FieldWater_RelaxBackward>(state);
}
BENCHMARK(BM_Field_WaterRelaxPass)->Unit(benchmark::kMillisecond);

// The arena (created when there is none) and the shade table the display
// fade reads; false, with the benchmark skipped, when the table cannot be
// built.
bool ReadyShadeTable(benchmark::State& state) {
    if (!MemoryArena_Exists()) MemoryArena_Create();
    uint32_t error = 0;
    if (!FieldShadeTable_Build(&error)) {
        state.SkipWithError("no shade table");
        return false;
    }
    return true;
}

// A copy of the field's bytes in an arena block (the arena created when
// there is none), as a running level holds its grid: the world links it
// through a 32-bit field. Null, with the benchmark skipped, when the arena
// has no room.
void* FieldCopyInArena(benchmark::State& state) {
    Field& f = TheField();
    if (!MemoryArena_Exists()) MemoryArena_Create();
    void* block = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(f.bytes.size()), &block) != 0) {
        state.SkipWithError("no arena block");
        return nullptr;
    }
    memcpy(block, f.bytes.data(), f.bytes.size());
    return block;
}

void BM_Field_FadeDisplay(benchmark::State& state) {
    Field& f = TheField();
    if (!ReadyShadeTable(state)) return;
    FieldCell* cells = FieldGrid_Cells(f.grid());
    for (uint32_t i = 0; i < kSide * kSide; ++i) cells[i].visibility[0] = static_cast<uint8_t>(f.indices[i % kPoints]);
    for (auto _ : state) {
        FieldVisibility_FadeDisplay(0, f.grid());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Field_FadeDisplay)->Unit(benchmark::kMillisecond);

// The heaviest tick the terrain sees: one height query per army (1,024) and
// one per shot and effect for each of the five sub-steps of speed 5
// (5 x 8,192), and one water pass. Compare with the 50 ms step budget.
void BM_Field_WorstTick(benchmark::State& state) {
    Field& f = TheField();
    constexpr size_t kQueries = 1024 + 5 * 8192;
    int32_t out = 0;
    bool forward = true;
    for (auto _ : state) {
        for (size_t q = 0; q < kQueries; ++q) {
            const size_t k = q & (kPoints - 1);
            FieldGrid_HeightAt(f.ys[k], f.xs[k], f.grid(), &out);
            benchmark::DoNotOptimize(out);
        }
        forward ? FieldWater_TickForward(f.grid()) : FieldWater_TickBackward(f.grid());
        forward = !forward;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Field_WorstTick)->Unit(benchmark::kMillisecond);

// Rays that cross exactly N cells (1, 16, 139, 1,023) at a slant (about
// 17 degrees off the column direction, so a bounding box holds far more
// cells than the walk), level and below the ground everywhere: every cell of
// the walk passes the quick reject and gets its exact test, and nothing is
// hit, so the whole walk is paid. Each beside the slow reference on the same
// rays. 1,023 cells reach far past the grid, so they run the clamped
// variant, which tests every cell.
struct BenchRay {
    int32_t length, y, x;
};
constexpr uint32_t kBenchHeading = 0x0C00;
constexpr int32_t kBelowEverything = -20000;

// Cells the walk of a ray visits, by the walk's own step.
uint32_t CellsVisited(int32_t length, int32_t y, int32_t x) {
    FixedVector v;
    FixedMath_VectorFromAngles(&v, 0, kBenchHeading, length);
    const uint64_t s = FieldGrid_WorldToCell(y, x), e = FieldGrid_WorldToCell(y + v.y, x + v.x);
    const int32_t r0 = FieldGrid_RowOf(s), c0 = FieldGrid_ColumnOf(s), r1 = FieldGrid_RowOf(e), c1 = FieldGrid_ColumnOf(e);
    int64_t cell = 0, row = int64_t{r0 >> 12} * 4096, column = int64_t{c0 >> 12} * 4096;
    uint32_t visited = 1;
    while (visited < 5000 && !FieldGrid_RayNextCell(r1, c1, r0, c0, kSide, &cell, &row, &column)) ++visited;
    return visited;
}

const std::vector<BenchRay>& RaysOf(int64_t cells) {
    static std::vector<BenchRay> sets[4];
    const int index = cells == 1 ? 0 : cells == 16 ? 1 : cells == 139 ? 2 : 3;
    std::vector<BenchRay>& set = sets[index];
    if (set.empty()) {
        TheField();
        std::mt19937 random(static_cast<uint32_t>(cells));
        while (set.size() < 256) {
            const double row = 100 + random() % 30 + (random() % 1000) / 1000.0;
            const double column = 1 + (random() % 1000) / 1000.0;
            const int32_t y = static_cast<int32_t>(-1999 * row), x = static_cast<int32_t>(2305 * column + 1152 * row);
            // The shortest length whose walk visits the N cells.
            int32_t lo = 0, hi = 4000000;
            while (lo < hi) {
                const int32_t mid = lo + (hi - lo) / 2;
                if (CellsVisited(mid, y, x) >= cells) hi = mid; else lo = mid + 1;
            }
            if (CellsVisited(lo, y, x) == cells) set.push_back({lo, y, x});
        }
    }
    return set;
}

// One ray an iteration, over the 256 rays of the argument's length in turn:
// `cast(ray, grid)` makes the call and keeps its result from the optimiser.
// A template, so that the call is inlined into the timed loop.
template <typename Cast>
void RunRays(benchmark::State& state, Cast cast) {
    Field& f = TheField();
    const std::vector<BenchRay>& rays = RaysOf(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        const BenchRay& r = rays[i++ & 255];
        cast(r, f.grid());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Field_Ray(benchmark::State& state) {
    const bool clamped = state.range(0) > 139;
    int32_t distance = 0;
    uint32_t material = 0;
    RunRays(state, [&](const BenchRay& r, FieldGridHeader* grid) {
        const bool hit =
            clamped ? FieldGrid_RayHitGroundClamped(0, kBenchHeading, r.length, kBelowEverything, r.y, r.x, grid, &distance)
                    : FieldGrid_RayHitGround(0, kBenchHeading, r.length, kBelowEverything, r.y, r.x, grid, &distance, &material);
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(distance);
    });
}
BENCHMARK(BM_Field_Ray)->Arg(1)->Arg(16)->Arg(139)->Arg(1023);

void BM_Field_RayReference(benchmark::State& state) {
    const ray_reference::Kind kind = state.range(0) > 139 ? ray_reference::Kind::Clamped : ray_reference::Kind::Ground;
    RunRays(state, [kind](const BenchRay& r, FieldGridHeader* grid) {
        benchmark::DoNotOptimize(ray_reference::Ray(kind, 0, kBenchHeading, r.length, kBelowEverything, r.y, r.x, grid));
    });
}
BENCHMARK(BM_Field_RayReference)->Arg(1)->Arg(16)->Arg(139)->Arg(1023);

// The settle command with its most pairs (128) on the largest field, relax
// and flow: compare with the 50 ms step budget.
void BM_Field_SettleWater128(benchmark::State& state) {
    Field& f = TheField();
    void* block = FieldCopyInArena(state);
    if (block == nullptr) return;
    static WorldContext world;
    world.fieldGrid = Ptr32_FromPointer(block);
    TerrainHook_RunningWorld = [] { return &world; };
    for (auto _ : state) {
        state.PauseTiming();
        memcpy(block, f.bytes.data(), f.bytes.size());
        state.ResumeTiming();
        TerrainEditCommand_SettleWater(0, 0, 128, static_cast<uint32_t>(state.range(0)));
        benchmark::ClobberMemory();
    }
    TerrainHook_RunningWorld = nullptr;
    ArenaHooks.Free(block);
}
BENCHMARK(BM_Field_SettleWater128)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);


// Sub-step 7's visibility work for 1,024 armies of allied factions: the
// clearing, each army's line of sight (bits for seven players) and radius
// mark, and one display fade; timed per tick (median and p99 against the
// 50 ms step budget). Beside it, in the same run, a floor: the same shapes
// ORed from a precomputed offset list, without the horizon or the walk.
void BM_Field_VisibilityStep(benchmark::State& state) {
    Field& f = TheField();
    if (!ReadyShadeTable(state)) return;
    const int32_t radius = static_cast<int32_t>(state.range(0));
    constexpr uint32_t kArmies = 1024;
    constexpr uint64_t kBits = 0xC0C0C0C0C0C0C000ull;
    const int32_t nearRadius = 4000;
    // The shape's offsets, for the floor (sector coordinates with d - 4 < L).
    auto offsetsFor = [](uint32_t limit) {
        std::vector<std::pair<int32_t, int32_t>> offsets{{0, 0}};
        for (int s = 0; s < 6; ++s) {
            for (int32_t a = 1; a < 80; ++a) {
                for (int32_t b = 0; b < 80; ++b) {
                    if (FieldWalk_Distance(a, b) - 4 >= limit) continue;
                    offsets.push_back({a * kFieldDirectionRow[s] + b * kFieldDirectionRow[(s + 1) % 6],
                                       a * kFieldDirectionColumn[s] + b * kFieldDirectionColumn[(s + 1) % 6]});
                }
            }
        }
        return offsets;
    };
    const auto sight = offsetsFor(FieldWalk_RadiusLimit(static_cast<uint32_t>(radius)));
    const auto near = offsetsFor(FieldWalk_RadiusLimit(nearRadius));
    FieldGridHeader* grid = f.grid();
    FieldCell* cells = FieldGrid_Cells(grid);
    auto floorPass = [&] {
        FieldVisibility_ClearCurrent(grid);
        for (uint32_t i = 0; i < kArmies; ++i) {
            const int64_t r = 1 + f.indices[i] % (kSide - 2), c = 1 + f.indices[(i + 7) % kPoints] % (kSide - 2);
            for (const auto& [dr, dc] : sight) {
                const int64_t rr = r + dr, cc = c + dc;
                if (rr < 1 || cc < 1 || rr >= kSide - 1 || cc >= kSide - 1) continue;
                uint64_t v;
                memcpy(&v, cells[rr * kSide + cc].visibility, 8);
                v |= kBits;
                memcpy(cells[rr * kSide + cc].visibility, &v, 8);
            }
            for (const auto& [dr, dc] : near) {
                const int64_t rr = r + dr, cc = c + dc;
                if (rr < 1 || cc < 1 || rr >= kSide - 1 || cc >= kSide - 1) continue;
                cells[rr * kSide + cc].visibility[1] |= 0x02;
            }
        }
        FieldVisibility_FadeDisplay(1, grid);
    };
    auto walkPass = [&] {
        FieldVisibility_ClearCurrent(grid);
        for (uint32_t i = 0; i < kArmies; ++i) {
            const uint32_t r = 1 + f.indices[i] % (kSide - 2), c = 1 + f.indices[(i + 7) % kPoints] % (kSide - 2);
            const int32_t y = -1999 * static_cast<int32_t>(r) - 600, x = 2305 * static_cast<int32_t>(c) + 1152 * static_cast<int32_t>(r) + 700;
            FieldVisibility_Reveal(kBits, radius, 1500, y, x, grid);
            FieldVisibility_MarkPlayerRadius(nearRadius, y, x, 1, grid);
        }
        FieldVisibility_FadeDisplay(1, grid);
    };
    std::vector<double> walk, floor;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        walkPass();
        auto t1 = std::chrono::steady_clock::now();
        floorPass();
        auto t2 = std::chrono::steady_clock::now();
        benchmark::ClobberMemory();
        walk.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        floor.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::sort(walk.begin(), walk.end());
    std::sort(floor.begin(), floor.end());
    auto at = [](const std::vector<double>& v, size_t percent) { return v[std::min(v.size() - 1, v.size() * percent / 100)]; };
    state.counters["walk_median_ms"] = at(walk, 50);
    state.counters["walk_p99_ms"] = at(walk, 99);
    state.counters["floor_median_ms"] = at(floor, 50);
    state.counters["floor_p99_ms"] = at(floor, 99);
    state.counters["budget_pct"] = 100.0 * at(walk, 50) / 50.0;
    state.counters["walk_per_floor"] = at(walk, 50) / at(floor, 50);
    state.counters["sight_cells"] = static_cast<double>(sight.size());
}
BENCHMARK(BM_Field_VisibilityStep)->Arg(20000)->Arg(0x24000)->Iterations(200)->Unit(benchmark::kMillisecond);

// One day-cycle step: blend, light table, every inner cell's normals and
// light.
void BM_Field_DayCycleStep(benchmark::State& state) {
    void* block = FieldCopyInArena(state);
    if (block == nullptr) return;
    static WorldContext world;
    world.fieldGrid = Ptr32_FromPointer(block);
    LevelLightWords level{};
    level.cycleLength = 24000;
    level.elevation = 0xC800;
    level.nightElevation = 0xF000;
    level.nightAzimuth = 0x8000;
    level.colour0 = 0xFFFFE0C0;
    level.colour1 = 0xFF404040;
    uint32_t tick = 0;
    for (auto _ : state) {
        FieldShading_UpdateDayCycle(&level, tick, &world);
        tick += 8;
        benchmark::ClobberMemory();
    }
    ArenaHooks.Free(block);
}
BENCHMARK(BM_Field_DayCycleStep)->Unit(benchmark::kMillisecond);

// The target search: 1,024 ground units of two hostile factions, all within
// each other's reach (weapon range 20,000, reach 28,192; spread over
// 19,000 x 19,000 inside the field), visible to both; every call scores the
// 512 enemies of one army (no weapon parts: no line-of-fire test).
PathTestWorld targetWorld;

void BuildTargetWorld() {
    EnsureArena();
    targetWorld.Reset(nullptr);
    Factions = {};
    for (uint32_t f = 0; f < 8; ++f) Factions.records[f].allies = (1u << f) | 1u;
    std::mt19937 random(77);
    for (uint32_t i = 0; i < PathTestWorld::kCount; ++i) {
        const int32_t x = 150000 + static_cast<int32_t>(random() % 19000);
        const int32_t y = -140000 + static_cast<int32_t>(random() % 19000);
        Army* army = targetWorld.Add(y, x, {.faction = 1 + (i & 1), .runtimeClass = 1 + (i % 3), .radius = 300});
        army->partMaxima[2] = 20000;
        army->visibleMask = 0xFFFF;
        army->classDamage[0] = 40 + static_cast<int32_t>(i % 7);
    }
}

void BM_TargetAcquisition_FindBest(benchmark::State& state) {
    BuildTargetWorld();
    uint32_t i = 0;
    int64_t mode = 0;
    for (auto _ : state) {
        Army* best = TargetAcquisition_FindBest(&targetWorld.world, &targetWorld.armies[i], &mode);
        benchmark::DoNotOptimize(best);
        i = (i + 1) & (PathTestWorld::kCount - 1);
    }
}
BENCHMARK(BM_TargetAcquisition_FindBest)->Unit(benchmark::kMicrosecond);

// The floor: the same list walk choosing the nearest enemy by squared distance.
void BM_TargetAcquisition_PlainNearestScan(benchmark::State& state) {
    BuildTargetWorld();
    uint32_t i = 0;
    for (auto _ : state) {
        const Army* army = &targetWorld.armies[i];
        const WorldObject* self = Ptr32_ToPointer<WorldObject>(army->node);
        const Army* best = nullptr;
        uint64_t bestDistance = UINT64_MAX;
        for (const WorldObject* o = Ptr32_ToPointer<WorldObject>(targetWorld.world.objects); o != nullptr;
             o = Ptr32_ToPointer<WorldObject>(o->next)) {
            const Army* candidate = Ptr32_ToPointer<Army>(Ptr32_ToPointer<ModelRuntime>(o->owner)->army);
            if (candidate->faction == army->faction) continue;
            const int64_t dx = int64_t{o->matrix.m[9]} - self->matrix.m[9];
            const int64_t dy = int64_t{o->matrix.m[10]} - self->matrix.m[10];
            const uint64_t d = static_cast<uint64_t>(dx * dx + dy * dy);
            if (d < bestDistance) {
                bestDistance = d;
                best = candidate;
            }
        }
        benchmark::DoNotOptimize(best);
        i = (i + 1) & (PathTestWorld::kCount - 1);
    }
}
BENCHMARK(BM_TargetAcquisition_PlainNearestScan)->Unit(benchmark::kMicrosecond);

}  // namespace
