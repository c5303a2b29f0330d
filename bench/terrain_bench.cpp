// The field grid's hot paths on a 139 x 139 grid (the largest a level has):
// the point queries that every moving army, shot and effect calls each tick,
// each beside a plain read of one cell's height by index (the floor a query
// cannot beat), the water passes and the display fade, and a worst tick.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/random.h"
#include "terrain/field_area.h"
#include "terrain/field_grid.h"
#include "terrain/field_ray.h"
#include "terrain/field_shading.h"
#include "terrain/field_visibility.h"
#include "terrain/field_water.h"
#include "terrain/standins.h"
#include "tests/fixtures/field_file.h"
#include "tests/terrain/ray_reference.h"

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

void BM_Field_Ray(benchmark::State& state) {
    Field& f = TheField();
    const std::vector<BenchRay>& rays = RaysOf(state.range(0));
    const bool clamped = state.range(0) > 139;
    int32_t distance = 0;
    uint32_t material = 0;
    size_t i = 0;
    for (auto _ : state) {
        const BenchRay& r = rays[i++ & 255];
        const bool hit =
            clamped ? FieldGrid_RayHitGroundClamped(0, kBenchHeading, r.length, kBelowEverything, r.y, r.x, f.grid(), &distance)
                    : FieldGrid_RayHitGround(0, kBenchHeading, r.length, kBelowEverything, r.y, r.x, f.grid(), &distance, &material);
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(distance);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Field_Ray)->Arg(1)->Arg(16)->Arg(139)->Arg(1023);

void BM_Field_RayReference(benchmark::State& state) {
    Field& f = TheField();
    const std::vector<BenchRay>& rays = RaysOf(state.range(0));
    const ray_reference::Kind kind = state.range(0) > 139 ? ray_reference::Kind::Clamped : ray_reference::Kind::Ground;
    size_t i = 0;
    for (auto _ : state) {
        const BenchRay& r = rays[i++ & 255];
        benchmark::DoNotOptimize(ray_reference::Ray(kind, 0, kBenchHeading, r.length, kBelowEverything, r.y, r.x, f.grid()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Field_RayReference)->Arg(1)->Arg(16)->Arg(139)->Arg(1023);

// The settle command with its most pairs (128) on the largest field, relax
// and flow: compare with the 50 ms step budget.
void BM_Field_SettleWater128(benchmark::State& state) {
    Field& f = TheField();
    const Bytes start = f.bytes;
    LevelFieldGrid = f.grid();
    for (auto _ : state) {
        TerrainEditCommand_SettleWater(0, 0, 128, static_cast<uint32_t>(state.range(0)));
        benchmark::ClobberMemory();
        state.PauseTiming();
        f.bytes = start;
        LevelFieldGrid = f.grid();
        state.ResumeTiming();
    }
    LevelFieldGrid = nullptr;
}
BENCHMARK(BM_Field_SettleWater128)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
