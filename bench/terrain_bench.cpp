// The field grid's hot paths on a 139 x 139 grid (the largest a level has):
// the point queries that every moving army, shot and effect calls each tick,
// each beside a plain read of one cell's height by index (the floor a query
// cannot beat), the water passes and the display fade, a worst tick, and the
// target search of one army among 1,024 beside a plain nearest-enemy scan.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/random.h"
#include "terrain/field_grid.h"
#include "terrain/field_shading.h"
#include "terrain/field_visibility.h"
#include "terrain/field_water.h"
#include "terrain/target_acquisition.h"
#include "tests/fixtures/field_file.h"
#include "tests/terrain/path_support.h"
#include "world/faction.h"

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

void BM_Field_WorldToCell(benchmark::State& state) {
    Field& f = TheField();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kPoints - 1);
        benchmark::DoNotOptimize(FieldGrid_WorldToCell(f.ys[k], f.xs[k]));
    }
}
BENCHMARK(BM_Field_WorldToCell);

void BM_Field_GroundHeightAt(benchmark::State& state) {
    Field& f = TheField();
    size_t i = 0;
    int32_t out = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kPoints - 1);
        benchmark::DoNotOptimize(FieldGrid_GroundHeightAt(f.ys[k], f.xs[k], f.grid(), &out));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Field_GroundHeightAt);

void BM_Field_HeightAt(benchmark::State& state) {
    Field& f = TheField();
    size_t i = 0;
    int32_t out = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kPoints - 1);
        benchmark::DoNotOptimize(FieldGrid_HeightAt(f.ys[k], f.xs[k], f.grid(), &out));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Field_HeightAt);

void BM_Field_CellPointAt(benchmark::State& state) {
    Field& f = TheField();
    size_t i = 0;
    FixedVector point;
    for (auto _ : state) {
        const size_t k = i++ & (kPoints - 1);
        benchmark::DoNotOptimize(FieldGrid_CellPointAt(f.ys[k], f.xs[k], f.grid(), &point));
        benchmark::DoNotOptimize(point);
    }
}
BENCHMARK(BM_Field_CellPointAt);

void BM_Field_HeightAndTiltAt(benchmark::State& state) {
    Field& f = TheField();
    size_t i = 0;
    int32_t height = 0;
    uint32_t tilt = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kPoints - 1);
        benchmark::DoNotOptimize(FieldGrid_HeightAndTiltAt(f.ys[k], f.xs[k], f.grid(), &height, &tilt));
        benchmark::DoNotOptimize(tilt);
    }
}
BENCHMARK(BM_Field_HeightAndTiltAt);

void BM_Field_WaterFlowPass(benchmark::State& state) {
    Field& f = TheField();
    bool forward = true;
    for (auto _ : state) {
        forward ? FieldWater_FlowForward(f.grid()) : FieldWater_FlowBackward(f.grid());
        forward = !forward;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Field_WaterFlowPass)->Unit(benchmark::kMillisecond);

void BM_Field_WaterRelaxPass(benchmark::State& state) {
    Field& f = TheField();
    bool forward = true;
    for (auto _ : state) {
        forward ? FieldWater_RelaxForward(f.grid()) : FieldWater_RelaxBackward(f.grid());
        forward = !forward;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Field_WaterRelaxPass)->Unit(benchmark::kMillisecond);

void BM_Field_FadeDisplay(benchmark::State& state) {
    Field& f = TheField();
    if (!MemoryArena_Exists()) MemoryArena_Create();
    uint32_t error = 0;
    if (!FieldShadeTable_Build(&error)) {
        state.SkipWithError("no shade table");
        return;
    }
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
