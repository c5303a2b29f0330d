// The terrain editor's heaviest commands on a 139 x 139 field (the largest a
// level has), timed one command an iteration against the 50 ms step budget:
// a flatten at the largest radius (20,480: its box spans 42 rows and 42
// columns, and its revert and apply passes touch every cell), a shift at the
// same radius, and a fill that covers the whole field (boundary fill with a
// material no cell holds, its plane cleared and written whole). Each run
// builds its field in the arena with one player's planes and checks that the
// commands changed it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "terrain/field_shading.h"
#include "tests/fixtures/field_file.h"
#include "world/selection.h"
#include "world/terrain_editor.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kSide = 139;

WorldContext editorWorld;
PlayerSelectionBlock editorBlock;

// The field in an arena block as the running world's grid, player 0's block
// with its planes; all given back when it goes.
struct EditorBench {
    BenchBlocks blocks;
    FieldGridHeader* grid = nullptr;
    bool ok = false;

    explicit EditorBench(BenchRun& run) {
        FixedMath_BuildSineTable();
        FieldFileSpec spec;
        spec.width = spec.height = kSide;
        spec.ground = [](const FieldCellPlace& p) {
            return static_cast<int32_t>((p.row * 7919u + p.column * 104729u) % 6000) - 3000;
        };
        spec.water = [](const FieldCellPlace& p) { return (p.row / 20 + p.column / 20) % 3 == 0 ? 800 : -200; };
        spec.flags = [](const FieldCellPlace& p) { return (p.row / 7 + p.column / 5) % 4; };
        const Bytes bytes = FieldFile_Build(spec);
        grid = static_cast<FieldGridHeader*>(blocks.Take(bytes.size()));
        memcpy(grid, bytes.data(), bytes.size());
        FieldShading_ComputeAllNormals(grid);
        memset(&editorWorld, 0, sizeof editorWorld);
        editorWorld.fieldGrid = Ptr32_FromPointer(grid);
        TerrainHook_RunningWorld = [] { return &editorWorld; };
        memset(&editorBlock, 0, sizeof editorBlock);
        PlayerSelectionBlockTable[0] = &editorBlock;
        ok = TerrainEditor_AllocatePlanes(grid) == 0;
        if (!ok) run.Fail("no edit planes");
    }
    ~EditorBench() {
        TerrainEditor_FreePlanes(&editorBlock, 1);
        PlayerSelectionBlockTable[0] = nullptr;
        TerrainHook_RunningWorld = nullptr;
        memset(&editorWorld, 0, sizeof editorWorld);
    }
    uint64_t Sum() const {
        uint64_t sum = 0;
        const FieldCell* cells = FieldGrid_Cells(grid);
        for (uint32_t i = 0; i < kSide * kSide; ++i) {
            sum = sum * 31 + static_cast<uint32_t>(cells[i].ground) + cells[i].flags;
        }
        return sum;
    }
};

// Times `command(iteration)` once an iteration and reports it against the
// 50 ms step.
template <typename Command>
void RunCommand(benchmark::State& state, Command command) {
    BenchRun run(state);
    if (!run.ok()) return;
    EditorBench bench(run);
    if (!bench.ok) return;
    const uint64_t before = bench.Sum();
    std::vector<double> times;
    uint32_t iteration = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        command(iteration++);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::ClobberMemory();
    }
    if (bench.Sum() == before) run.Fail("the field did not change");
    if (!times.empty()) BenchTimes_ReportStep(state, BenchTimes_Percentiles(times));
}

constexpr uint32_t kCentre = (kSide / 2) << 12;
// Height step (alternating 5 and -7) in the high half, radius step 320 (64 x
// 320 = 20,480) in the low half.
uint32_t LargestBrush(uint32_t iteration) { return (iteration % 2 == 0 ? 5u : static_cast<uint32_t>(-7)) << 16 | 320; }

void BM_Editor_FlattenLargestRadius(benchmark::State& state) {
    RunCommand(state, [](uint32_t i) { TerrainEditCommand_FlattenHeight(0, kCentre, kCentre, LargestBrush(i)); });
}
BENCHMARK(BM_Editor_FlattenLargestRadius)->Unit(benchmark::kMillisecond);

void BM_Editor_ShiftLargestRadius(benchmark::State& state) {
    RunCommand(state, [](uint32_t i) { TerrainEditCommand_ShiftHeight(0, kCentre, kCentre, LargestBrush(i)); });
}
BENCHMARK(BM_Editor_ShiftLargestRadius)->Unit(benchmark::kMillisecond);

// Materials 20 and 21 in turn: no cell holds the new one, so every cell of
// the field changes each time.
void BM_Editor_WholeFieldFill(benchmark::State& state) {
    RunCommand(state, [](uint32_t i) {
        TerrainEditCommand_BoundaryFillMaterial(0, 20 + i % 2, kCentre, kCentre);
    });
}
BENCHMARK(BM_Editor_WholeFieldFill)->Unit(benchmark::kMillisecond);

}  // namespace
