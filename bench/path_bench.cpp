// The path search on the largest grid a level has (field 139 x 139, path
// 556 x 556): whole requests from corner to corner on open unexplored ground
// (the wavefront crosses the grid), through a maze, to an unreachable goal,
// and along a free line, each beside a textbook breadth-first search (FIFO
// queue, visited array, the same neighbours and closed test) over the same
// grid; the reset and the crowd step's copy on their own; and re-marking the
// rings of 1024 armies.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/fixedmath.h"
#include "terrain/path_search.h"
#include "tests/terrain/path_support.h"

namespace {

constexpr uint32_t kSide = 139;
constexpr PathTestWorld::ArmySpec kUnit = {.faction = 1, .runtimeClass = 1, .radius = 300, .terrain = 4};

PathTestWorld benchWorld;

enum class Layout { kOpen, kMaze, kUnreachable, kFreeLine };

struct Scene {
    PathField field{kSide, kSide};
    Army* army = nullptr;
    PathPoint goal{};

    explicit Scene(Layout layout) {
        EnsureArena();
        if (layout == Layout::kFreeLine || layout == Layout::kMaze || layout == Layout::kUnreachable) {
            field.ExploreAll(1);
        }
        if (layout == Layout::kMaze) {
            // Walls across the field every eight rows, the gap at alternate ends.
            for (uint32_t r = 8; r < kSide - 4; r += 8) {
                const bool gapRight = (r / 8) % 2 == 1;
                for (uint32_t c = 1; c < kSide - 1; ++c) {
                    if (gapRight ? c < kSide - 8 : c > 7) field.Set(r, c, -100, 9000, 9000);
                }
            }
        }
        if (layout == Layout::kUnreachable) {
            for (uint32_t r = 120; r < kSide - 1; ++r) {
                for (uint32_t c = 120; c < kSide - 1; ++c) {
                    if (r == 120 || c == 120) field.Set(r, c, -100, 9000, 9000);
                }
            }
        }
        benchWorld.Reset(field.grid());
        const PathPoint start = CentreOf(12, 12);
        army = benchWorld.Add(start.y, start.x, kUnit);
        goal = CentreOf(4 * kSide - 16, 4 * kSide - 16);
        uint32_t error = 0;
        PathGrid_Create(field.grid(), &error);
        // The army alone in the list: no region fills close the pocket, so
        // the search meets it as terrain.
        WorldContext* world = &benchWorld.world;
        const uint32_t objects = world->objects;
        world->objects = 0;
        PathGrid_RefreshRegions(world);
        world->objects = objects;
        PathGrid_RemarkAllRings(world);
    }
    ~Scene() { PathGrid_Release(); }
};

void Request(benchmark::State& state, Layout layout) {
    Scene scene(layout);
    ModelRuntime* runtime = PathTestWorld::RuntimeOf(scene.army);
    PathSearchResult result{};
    for (auto _ : state) {
        PathSearch_Request(&result, scene.goal.y, scene.goal.x, runtime, &benchWorld.world);
        benchmark::DoNotOptimize(result);
    }
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Breadth-first from the destination until the army's cell is reached.
void BreadthFirst(benchmark::State& state, Layout layout) {
    Scene scene(layout);
    PathSearch_SetMasks(scene.army);
    const int32_t w = ActivePathGrid.width, h = ActivePathGrid.height;
    int32_t goalRow, goalColumn, armyRow, armyColumn;
    PathGrid_CellOfPoint(scene.goal.y, scene.goal.x, &goalRow, &goalColumn);
    PathGrid_CellOfPoint(CentreOf(12, 12).y, CentreOf(12, 12).x, &armyRow, &armyColumn);
    std::vector<uint8_t> visited(static_cast<size_t>(w) * h);
    std::vector<int32_t> queue(static_cast<size_t>(w) * h);
    const int32_t offsets[6] = {-w, -w + 1, 1, -1, w - 1, w};
    const int32_t target = armyRow * w + armyColumn;
    for (auto _ : state) {
        std::fill(visited.begin(), visited.end(), 0);
        size_t head = 0, tail = 0;
        queue[tail++] = goalRow * w + goalColumn;
        visited[queue[0]] = 1;
        while (head != tail) {
            const int32_t index = queue[head++];
            if (index == target) break;
            for (int32_t offset : offsets) {
                const int32_t next = index + offset;
                if (visited[next] != 0 || PathSearch_IsClosed(ActivePathGrid.cells[next].word)) continue;
                visited[next] = 1;
                queue[tail++] = next;
            }
        }
        benchmark::DoNotOptimize(head);
    }
    state.counters["searches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PathRequest_Open(benchmark::State& state) { Request(state, Layout::kOpen); }
void BM_PathRequest_Maze(benchmark::State& state) { Request(state, Layout::kMaze); }
void BM_PathRequest_Unreachable(benchmark::State& state) { Request(state, Layout::kUnreachable); }
void BM_PathRequest_FreeLine(benchmark::State& state) { Request(state, Layout::kFreeLine); }
void BM_BreadthFirst_Open(benchmark::State& state) { BreadthFirst(state, Layout::kOpen); }
void BM_BreadthFirst_Maze(benchmark::State& state) { BreadthFirst(state, Layout::kMaze); }
void BM_BreadthFirst_Unreachable(benchmark::State& state) { BreadthFirst(state, Layout::kUnreachable); }
void BM_BreadthFirst_FreeLine(benchmark::State& state) { BreadthFirst(state, Layout::kFreeLine); }
BENCHMARK(BM_PathRequest_Open)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BreadthFirst_Open)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathRequest_Maze)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BreadthFirst_Maze)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathRequest_Unreachable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BreadthFirst_Unreachable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathRequest_FreeLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BreadthFirst_FreeLine)->Unit(benchmark::kMicrosecond);

void BM_PathSearchReset(benchmark::State& state) {
    Scene scene(Layout::kOpen);
    for (auto _ : state) PathSearch_Reset();
}
BENCHMARK(BM_PathSearchReset)->Unit(benchmark::kMicrosecond);

void BM_CrowdCopy(benchmark::State& state) {
    Scene scene(Layout::kOpen);
    for (auto _ : state) {
        PathGrid_CopyToScratch();
        PathGrid_SwapScratch();
        PathGrid_SwapScratch();
    }
}
BENCHMARK(BM_CrowdCopy)->Unit(benchmark::kMicrosecond);

void BM_RemarkAllRings1024(benchmark::State& state) {
    Scene scene(Layout::kFreeLine);
    benchWorld.Reset(scene.field.grid());
    for (uint32_t i = 0; i < 1024; ++i) {
        const PathPoint p = CentreOf(static_cast<int32_t>(8 + (i / 32) * 17), static_cast<int32_t>(8 + (i % 32) * 17));
        PathTestWorld::ArmySpec spec = kUnit;
        spec.runtimeClass = i % 4 == 0 ? 13 : 1;  // a quarter static
        spec.radius = 300 + (i % 5) * 200;
        benchWorld.Add(p.y, p.x, spec);
    }
    for (auto _ : state) PathGrid_RemarkAllRings(&benchWorld.world);
}
BENCHMARK(BM_RemarkAllRings1024)->Unit(benchmark::kMicrosecond);

}  // namespace
