// The field grid's hot paths on a 139 x 139 grid (the largest a level has):
// the point queries that every moving army, shot and effect calls each tick,
// each beside a plain read of one cell's height by index (the floor a query
// cannot beat), the water passes and the display fade, a worst tick, the
// visibility work of sub-step 7 beside a floor without the horizon, one
// day-cycle step, rays beside their slow reference, and the target search
// of one army among 1,024 beside a plain nearest-enemy scan. Each run builds
// its own field (the water passes and fades change it) and world and checks
// what its queries, passes and searches answered.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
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
#include "terrain/span_mask.h"
#include "tests/fixtures/field_file.h"
#include "tests/terrain/path_support.h"
#include "tests/terrain/ray_reference.h"
#include "world/faction.h"
#include "world/model_list.h"
#include "world/target_acquisition.h"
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
    // A fold of every cell's water, visibility and display bytes.
    uint64_t Sum() {
        uint64_t sum = 0;
        const FieldCell* cells = FieldGrid_Cells(grid());
        for (uint32_t i = 0; i < kSide * kSide; ++i) {
            uint64_t visibility;
            memcpy(&visibility, cells[i].visibility, 8);
            sum = sum * 31 + static_cast<uint32_t>(cells[i].water) + visibility + cells[i].display;
        }
        return sum;
    }
};

// A field pass: the run, its field, and the field's fold before the loop, so
// that the end can tell whether the passes changed the field.
struct FieldRun {
    BenchRun run;
    Field f;
    uint64_t before;
    explicit FieldRun(benchmark::State& state) : run(state), before(f.Sum()) {}
    void CheckChanged() {
        if (f.Sum() == before) run.Fail("the field did not change");
    }
};

void BM_Field_PlainCellRead(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    Field f;
    const FieldCell* cells = FieldGrid_Cells(f.grid());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cells[f.indices[i++ & (kPoints - 1)]].ground);
    }
}
BENCHMARK(BM_Field_PlainCellRead);

// One point query an iteration, over the field's query points in turn:
// `query(y, x, grid)` makes the call, keeps its result from the optimiser and
// answers whether it found the point; every point lies inside the inner
// cells, so every query must find it (checked once over all points).
// A template, so that the query is inlined into the timed loop.
template <typename Query>
void RunPointQueries(benchmark::State& state, Query query) {
    BenchRun run(state);
    if (!run.ok()) return;
    Field f;
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kPoints - 1);
        query(f.ys[k], f.xs[k], f.grid());
    }
    for (size_t k = 0; k < kPoints; ++k) {
        if (!query(f.ys[k], f.xs[k], f.grid())) {
            run.Fail("a query missed a point inside the field");
            break;
        }
    }
}

void BM_Field_WorldToCell(benchmark::State& state) {
    RunPointQueries(state, [](int32_t y, int32_t x, FieldGridHeader*) {
        const uint64_t cell = FieldGrid_WorldToCell(y, x);
        benchmark::DoNotOptimize(cell);
        const int64_t row = FieldGrid_RowOf(cell) >> 12, column = FieldGrid_ColumnOf(cell) >> 12;
        return row >= 1 && column >= 1 && row < kSide - 1 && column < kSide - 1;
    });
}
BENCHMARK(BM_Field_WorldToCell);

// A height query: its answer and the height it writes kept.
template <bool (*Query)(int32_t, int32_t, const FieldGridHeader*, int32_t*)>
void RunHeightQueries(benchmark::State& state) {
    int32_t out = 0;
    RunPointQueries(state, [&out](int32_t y, int32_t x, FieldGridHeader* grid) {
        const bool found = Query(y, x, grid, &out);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(out);
        return found;
    });
}

void BM_Field_GroundHeightAt(benchmark::State& state) { RunHeightQueries<FieldGrid_GroundHeightAt>(state); }
BENCHMARK(BM_Field_GroundHeightAt);

void BM_Field_HeightAt(benchmark::State& state) { RunHeightQueries<FieldGrid_HeightAt>(state); }
BENCHMARK(BM_Field_HeightAt);

void BM_Field_CellPointAt(benchmark::State& state) {
    FixedVector point;
    RunPointQueries(state, [&point](int32_t y, int32_t x, FieldGridHeader* grid) {
        const bool found = FieldGrid_CellPointAt(y, x, grid, &point);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(point);
        return found;
    });
}
BENCHMARK(BM_Field_CellPointAt);

void BM_Field_HeightAndTiltAt(benchmark::State& state) {
    int32_t height = 0;
    uint32_t tilt = 0;
    RunPointQueries(state, [&height, &tilt](int32_t y, int32_t x, FieldGridHeader* grid) {
        const bool found = FieldGrid_HeightAndTiltAt(y, x, grid, &height, &tilt);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(tilt);
        return found;
    });
}
BENCHMARK(BM_Field_HeightAndTiltAt);

// One whole-grid water pass an iteration, forward and backward in turn.
template <void (*Forward)(FieldGridHeader*), void (*Backward)(FieldGridHeader*)>
void RunWaterPasses(benchmark::State& state) {
    FieldRun r(state);
    if (!r.run.ok()) return;
    bool forward = true;
    for (auto _ : state) {
        forward ? Forward(r.f.grid()) : Backward(r.f.grid());
        forward = !forward;
        benchmark::ClobberMemory();
    }
    r.CheckChanged();
}

void BM_Field_WaterFlowPass(benchmark::State& state) {
    RunWaterPasses<FieldWater_FlowForward, FieldWater_FlowBackward>(state);
}
BENCHMARK(BM_Field_WaterFlowPass)->Unit(benchmark::kMillisecond);

void BM_Field_WaterRelaxPass(benchmark::State& state) {
    RunWaterPasses<FieldWater_RelaxForward, FieldWater_RelaxBackward>(state);
}
BENCHMARK(BM_Field_WaterRelaxPass)->Unit(benchmark::kMillisecond);

// The shade table the display fade reads, built in the run's arena and
// given back; `ok` is false, with the run failed, when it cannot be built.
struct ShadeTable {
    bool ok;
    explicit ShadeTable(BenchRun& run) {
        uint32_t error = 0;
        ok = FieldShadeTable_Build(&error);
        if (!ok) run.Fail("no shade table");
    }
    ~ShadeTable() { FieldShadeTable_Free(); }
};

// A copy of the field's bytes in an arena block, as a running level holds
// its grid (the world links it through a 32-bit field), given back when it
// goes.
struct FieldInArena {
    BenchBlocks blocks;
    void* block;
    explicit FieldInArena(const Field& f) : block(blocks.Take(f.bytes.size())) { memcpy(block, f.bytes.data(), f.bytes.size()); }
    FieldGridHeader* grid() const { return static_cast<FieldGridHeader*>(block); }
};

void BM_Field_FadeDisplay(benchmark::State& state) {
    FieldRun r(state);
    if (!r.run.ok()) return;
    ShadeTable table(r.run);
    if (!table.ok) return;
    Field& f = r.f;
    FieldCell* cells = FieldGrid_Cells(f.grid());
    for (uint32_t i = 0; i < kSide * kSide; ++i) cells[i].visibility[0] = static_cast<uint8_t>(f.indices[i % kPoints]);
    r.before = f.Sum();
    for (auto _ : state) {
        FieldVisibility_FadeDisplay(0, f.grid());
        benchmark::ClobberMemory();
    }
    r.CheckChanged();
}
BENCHMARK(BM_Field_FadeDisplay)->Unit(benchmark::kMillisecond);

// The heaviest tick the terrain sees: one height query per army (1,024) and
// one per shot and effect for each of the five sub-steps of speed 5
// (5 x 8,192), and one water pass. Compare with the 50 ms step budget.
void BM_Field_WorstTick(benchmark::State& state) {
    FieldRun r(state);
    if (!r.run.ok()) return;
    Field& f = r.f;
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
    r.CheckChanged();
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

// 256 rays that cross exactly `cells` cells (the field built first: it
// builds the sine table the walk reads).
std::vector<BenchRay> RaysOf(int64_t cells) {
    std::vector<BenchRay> set;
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
    return set;
}

// One ray an iteration, over the 256 rays of the argument's length in turn:
// `cast(ray, grid)` makes the call, keeps its result from the optimiser and
// answers whether it hit. Every ray passes below the ground, so none may
// hit (checked once over all rays): the whole walk is paid. A template, so
// that the call is inlined into the timed loop.
template <typename Cast>
void RunRays(benchmark::State& state, Cast cast) {
    BenchRun run(state);
    if (!run.ok()) return;
    Field f;
    const std::vector<BenchRay> rays = RaysOf(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        const BenchRay& r = rays[i++ & 255];
        cast(r, f.grid());
    }
    state.SetItemsProcessed(state.iterations());
    for (const BenchRay& r : rays) {
        if (cast(r, f.grid())) {
            run.Fail("a ray below the ground hit it");
            break;
        }
    }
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
        return hit;
    });
}
BENCHMARK(BM_Field_Ray)->Arg(1)->Arg(16)->Arg(139)->Arg(1023);

void BM_Field_RayReference(benchmark::State& state) {
    const ray_reference::Kind kind = state.range(0) > 139 ? ray_reference::Kind::Clamped : ray_reference::Kind::Ground;
    RunRays(state, [kind](const BenchRay& r, FieldGridHeader* grid) {
        const ray_reference::Hit hit = ray_reference::Ray(kind, 0, kBenchHeading, r.length, kBelowEverything, r.y, r.x, grid);
        benchmark::DoNotOptimize(hit);
        return hit.hit;
    });
}
BENCHMARK(BM_Field_RayReference)->Arg(1)->Arg(16)->Arg(139)->Arg(1023);

// The settle command with its most pairs (128) on the largest field, relax
// and flow: compare with the 50 ms step budget.
// The running world the settle command edits: the run's, through the hook
// (a plain function, so the world is a static the hook reads; the run puts
// the hook back).
WorldContext settleWorld;

void BM_Field_SettleWater128(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    Field f;
    FieldInArena copy(f);
    settleWorld = {};
    settleWorld.fieldGrid = Ptr32_FromPointer(copy.grid());
    TerrainHook_RunningWorld = [] { return &settleWorld; };
    for (auto _ : state) {
        state.PauseTiming();
        memcpy(copy.block, f.bytes.data(), f.bytes.size());
        state.ResumeTiming();
        TerrainEditCommand_SettleWater(0, 0, 128, static_cast<uint32_t>(state.range(0)));
        benchmark::ClobberMemory();
    }
    if (memcmp(copy.block, f.bytes.data(), f.bytes.size()) == 0) run.Fail("the settle command changed no water");
    settleWorld = {};
}
BENCHMARK(BM_Field_SettleWater128)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);


// Sub-step 7's visibility work for 1,024 armies of allied factions: the
// clearing, each army's line of sight (bits for seven players) and radius
// mark, and one display fade; timed per tick (median and p99 against the
// 50 ms step budget). Beside it, in the same run, a floor: the same shapes
// ORed from a precomputed offset list, without the horizon or the walk.
void BM_Field_VisibilityStep(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    ShadeTable table(run);
    if (!table.ok) return;
    Field f;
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
    // Cells a pass leaves seen by a player of the bits.
    auto seen = [&] {
        uint32_t n = 0;
        for (uint32_t i = 0; i < kSide * kSide; ++i) n += (cells[i].visibility[7] & 0x40) != 0;
        return n;
    };
    walkPass();
    const uint32_t seenByWalk = seen();
    floorPass();
    const uint32_t seenByFloor = seen();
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
    state.counters["seen_cells_walk"] = seenByWalk;
    state.counters["seen_cells_floor"] = seenByFloor;
    if (seenByWalk == 0 || seenByFloor == 0) run.Fail("a pass revealed nothing");
}
BENCHMARK(BM_Field_VisibilityStep)->Arg(20000)->Arg(0x24000)->Iterations(200)->Unit(benchmark::kMillisecond);

// One day-cycle step: blend, light table, every inner cell's normals and
// light.
void BM_Field_DayCycleStep(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    Field f;
    FieldInArena copy(f);
    WorldContext world{};
    world.fieldGrid = Ptr32_FromPointer(copy.grid());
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
    if (memcmp(copy.block, f.bytes.data(), f.bytes.size()) == 0) run.Fail("the day cycle lit no cell");
}
BENCHMARK(BM_Field_DayCycleStep)->Unit(benchmark::kMillisecond);

// The target search: 1,024 ground units of two hostile factions, all within
// each other's reach (weapon range 20,000, reach 28,192; spread over
// 19,000 x 19,000 inside the field), visible to both; every call scores the
// 512 enemies of one army (no weapon parts: no line-of-fire test).
// The run's world (on the heap, below 2 GB as its links need) and its
// factions, all hostile to each other.
std::unique_ptr<PathTestWorld> BuildTargetWorld(int32_t spread = 19000) {
    FixedMath_BuildSineTable();  // the scores' angles read it
    auto targetWorld = std::make_unique<PathTestWorld>();
    targetWorld->Reset(nullptr);
    Factions = {};
    for (uint32_t f = 0; f < 8; ++f) Factions.records[f].allies = (1u << f) | 1u;
    std::mt19937 random(77);
    for (uint32_t i = 0; i < PathTestWorld::kCount; ++i) {
        const int32_t x = 150000 + static_cast<int32_t>(random() % static_cast<uint32_t>(spread));
        const int32_t y = -140000 + static_cast<int32_t>(random() % static_cast<uint32_t>(spread));
        Army* army = targetWorld->Add(y, x, {.faction = 1 + (i & 1), .runtimeClass = 1 + (i % 3), .radius = 300});
        army->partMaxima[2] = 20000;
        army->visibleMask = 0xFFFF;
        army->classDamage[0] = 40 + static_cast<int32_t>(i % 7);
    }
    return targetWorld;
}

// The same world as a session keeps it: its objects a pool, linked in the
// same order through the list's own operation, with the model list and its
// band index attached.
void AttachTargetWorld(PathTestWorld* targetWorld) {
    targetWorld->world.objectPool = Ptr32_FromPointer(targetWorld->objects);
    targetWorld->world.objectCount = PathTestWorld::kCount;
    targetWorld->world.objects = 0;
    for (WorldObject& object : targetWorld->objects) {
        object.flags = kObjectInUse;
        WorldObject_LinkIntoList(&object);
    }
    WorldModelList_Attach(&targetWorld->world);
}

// Every army has enemies in reach: every search must choose one of the other faction.
bool ChoseAnEnemy(const Army* army, const Army* best) { return best != nullptr && best->faction != army->faction; }

// Argument 0: the armies' spread (19,000: all in reach of each other;
// 500,000: over a 122 x 122-cell field, a few dozen in reach); argument 1:
// 0 the band index, 1 the walk of the whole list (the state before it).
void BM_TargetAcquisition_FindBest(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    const int32_t spread = static_cast<int32_t>(state.range(0));
    std::unique_ptr<PathTestWorld> targetWorld = BuildTargetWorld(spread);
    AttachTargetWorld(targetWorld.get());
    WorldModelListInUse = state.range(1) == 0;
    uint32_t i = 0;
    int64_t mode = 0;
    uint32_t chose = 0;
    for (auto _ : state) {
        Army* best = TargetAcquisition_FindBest(&targetWorld->world, &targetWorld->armies[i], &mode);
        benchmark::DoNotOptimize(std::as_const(best));
        chose += ChoseAnEnemy(&targetWorld->armies[i], best) ? 1 : 0;
        i = (i + 1) & (PathTestWorld::kCount - 1);
    }
    WorldModelListInUse = true;
    WorldModelList_Detach();
    if (spread <= 19000 && chose != state.iterations()) run.Fail("a search chose no enemy");
    state.counters["chose"] = static_cast<double>(chose) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TargetAcquisition_FindBest)
    ->Args({19000, 0})
    ->Args({19000, 1})
    ->Args({500000, 0})
    ->Args({500000, 1})
    ->Unit(benchmark::kMicrosecond);

// Growth of target acquisition with the number of units, beyond the army
// pool's 1,024 (the searches take the army records the world hands them, not
// the pool): N units of two hostile factions packed as the battle packs
// them, one every other cell on every other row of the field lattice (a
// square block; 4,096 fill 128 x 128 cells of a 139-cell field), factions
// alternating so every unit has enemies in reach (range 20,000). One
// iteration is one unit's search, the units in turn: time per search that
// stays flat means a round of every unit searching grows linearly. The
// density per cell is the same at every N, but the share of units near the
// block's edge is not: 256 units fill 32 x 32 cells, hardly wider than one
// reach, so a search there has fewer units in reach (in_reach, and the time
// per unit in reach, per_reach_ns).
// Argument 0: N; argument 1: 0 the band index, 1 the walk of the whole list.
// BM_TargetAcquisition_GrowthInside measures the same searches made only by
// the units whose reach lies wholly inside the block (it holds as many units
// as the reach of a unit in a boundless lattice): the same units in reach
// at every N, so that what grows with N is the cost of each.
using GrowthWorld = PathTestWorldOf<4096>;

// The units within `reach` of a unit of a boundless lattice of the block's
// spacing (two columns: x 4610; two rows: x 2304, y -3998), itself left out.
uint32_t LatticeUnitsInReach(int64_t reach) {
    uint32_t count = 0;
    for (int64_t row = -64; row <= 64; ++row) {
        for (int64_t column = -64; column <= 64; ++column) {
            if (row == 0 && column == 0) continue;
            count += WorldReach_Contains(4610 * column + 2304 * row, -3998 * row, reach) ? 1 : 0;
        }
    }
    return count;
}

void TargetAcquisitionGrowth(benchmark::State& state, bool insideOnly) {
    BenchRun run(state);
    if (!run.ok()) return;
    const uint32_t units = static_cast<uint32_t>(state.range(0));
    FixedMath_BuildSineTable();
    auto world = std::make_unique<GrowthWorld>();
    world->Reset(nullptr);
    Factions = {};
    for (uint32_t f = 0; f < 8; ++f) Factions.records[f].allies = (1u << f) | 1u;
    uint32_t side = 1;
    while (side * side < units) ++side;
    for (uint32_t i = 0; i < units; ++i) {
        const int32_t row = 6 + 2 * static_cast<int32_t>(i / side), column = 4 + 2 * static_cast<int32_t>(i % side);
        const int32_t x = 2305 * column + 1152 * row, y = -1999 * row;
        Army* army = world->Add(y, x, {.faction = 1 + ((i + i / side) & 1), .runtimeClass = 1 + (i % 3), .radius = 300});
        army->partMaxima[2] = 20000;
        army->visibleMask = 0xFFFF;
        army->classDamage[0] = 40 + static_cast<int32_t>(i % 7);
    }
    world->world.objectPool = Ptr32_FromPointer(world->objects);
    world->world.objectCount = units;
    world->world.objects = 0;
    for (uint32_t i = 0; i < units; ++i) {
        world->objects[i].flags = kObjectInUse;
        WorldObject_LinkIntoList(&world->objects[i]);
    }
    WorldModelList_Attach(&world->world);
    WorldModelListInUse = state.range(1) == 0;
    // The nodes a search looks at, on average: those of its band pairs
    // with the index (each at its place alone), the whole list without it;
    // and those within its reach, which it must score (the floor of its
    // cost): fewer at the smaller sizes, where more of the units stand near
    // the block's edge with part of their reach empty.
    // The searchers (every unit, or those whose reach lies inside).
    double visited = 0, inReach = 0;
    std::vector<uint32_t> searchers;
    for (uint32_t u = 0; u < units; ++u) {
        const WorldObject* node = &world->objects[u];
        const int32_t range = static_cast<int32_t>(world->armies[u].partMaxima[2]);
        const uint32_t xMask = WorldSpanMask_Build(range + 0x4000, node->matrix.m[9]);
        const uint32_t yMask = WorldSpanMask_Build(range + 0x4000, node->matrix.m[10]);
        uint32_t seen = 0, reached = 0;
        for (uint32_t v = 0; v < units; ++v) {
            const WorldObject* other = &world->objects[v];
            if (!WorldSpanMask_Overlap(other->bandX, other->bandY, xMask, yMask)) continue;
            ++seen;
            reached += v != u && WorldReach_Contains(int64_t{other->matrix.m[9]} - node->matrix.m[9],
                                                     int64_t{other->matrix.m[10]} - node->matrix.m[10],
                                                     int64_t{range} + 8192)
                           ? 1
                           : 0;
        }
        if (insideOnly && reached != LatticeUnitsInReach(int64_t{range} + 8192)) continue;
        searchers.push_back(u);
        visited += WorldModelListInUse ? seen : units;
        inReach += reached + 1;  // and the searcher itself
    }
    if (searchers.empty()) {
        run.Fail("no unit's reach lies inside the block");
        return;
    }
    const double searcherCount = static_cast<double>(searchers.size());
    size_t i = 0;
    int64_t mode = 0;
    uint32_t chose = 0;
    timespec cpu0{}, cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    for (auto _ : state) {
        Army* army = &world->armies[searchers[i]];
        Army* best = TargetAcquisition_FindBest(&world->world, army, &mode);
        benchmark::DoNotOptimize(std::as_const(best));
        chose += ChoseAnEnemy(army, best) ? 1 : 0;
        i = i + 1 == searchers.size() ? 0 : i + 1;
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const double ms = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
    WorldModelListInUse = true;
    WorldModelList_Detach();
    if (chose != state.iterations()) run.Fail("a search chose no enemy");
    // Every unit searching once, and the same per unit (flat: linear
    // growth), in the thread's processor time.
    state.counters["visited"] = visited / searcherCount;
    state.counters["in_reach"] = inReach / searcherCount;
    if (insideOnly) state.counters["searchers"] = searcherCount;
    const double perSearch = state.iterations() == 0 ? 0.0 : ms / static_cast<double>(state.iterations());
    state.counters["round_ms"] = perSearch * units;
    state.counters["per_unit_us"] = perSearch * 1000.0;
    // The time per node within reach: flat when a search costs what its
    // reach holds.
    state.counters["per_reach_ns"] = inReach == 0 ? 0.0 : perSearch * 1e6 / (inReach / searcherCount);
}

void BM_TargetAcquisition_Growth(benchmark::State& state) { TargetAcquisitionGrowth(state, false); }
BENCHMARK(BM_TargetAcquisition_Growth)
    ->ArgsProduct({{256, 512, 1024, 2048, 4096}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_TargetAcquisition_GrowthInside(benchmark::State& state) { TargetAcquisitionGrowth(state, true); }
BENCHMARK(BM_TargetAcquisition_GrowthInside)
    ->ArgsProduct({{256, 512, 1024, 2048, 4096}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The floor: the same list walk choosing the nearest enemy by squared distance.
void BM_TargetAcquisition_PlainNearestScan(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    std::unique_ptr<PathTestWorld> targetWorld = BuildTargetWorld();
    uint32_t i = 0;
    uint32_t chose = 0;
    for (auto _ : state) {
        const Army* army = &targetWorld->armies[i];
        const WorldObject* self = Ptr32_ToPointer<WorldObject>(army->node);
        const Army* best = nullptr;
        uint64_t bestDistance = UINT64_MAX;
        for (const WorldObject* o = Ptr32_ToPointer<WorldObject>(targetWorld->world.objects); o != nullptr;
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
        benchmark::DoNotOptimize(std::as_const(best));
        chose += ChoseAnEnemy(army, best) ? 1 : 0;
        i = (i + 1) & (PathTestWorld::kCount - 1);
    }
    if (chose != state.iterations()) run.Fail("a scan chose no enemy");
}
BENCHMARK(BM_TargetAcquisition_PlainNearestScan)->Unit(benchmark::kMicrosecond);

}  // namespace
