// The path search on the largest grid a level has (field 139 x 139, path
// 556 x 556): whole requests from corner to corner on open unexplored ground
// (the wavefront crosses the grid), through a maze, to an unreachable goal,
// and along a free line, each beside a textbook breadth-first search (FIFO
// queue, visited array, the same neighbours and closed test) over the same
// grid; the reset and the crowd step's copy on their own; and re-marking the
// rings of 1024 armies.
//
// For the unreachable goal the breadth-first search does what ours does
// there: it searches from the goal (exhausting the walled pocket), floods
// the army's region for the cell nearest the goal, and searches again from
// that cell until it meets the army; the run checks that it visits the same
// cells as ours and finds the same nearest cell. Each run builds its grid and
// world and releases them.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "core/fixedmath.h"
#include "terrain/path_search.h"
#include "tests/terrain/path_support.h"

namespace {

constexpr uint32_t kSide = 139;
constexpr PathTestWorld::ArmySpec kUnit = {.faction = 1, .runtimeClass = 1, .radius = 300, .terrain = 4};

enum class Layout { kOpen, kMaze, kUnreachable, kFreeLine };

// The field, its path grid and the world of one run (the world on the heap,
// which lies below 2 GB, as its links need).
struct Scene {
    PathField field{kSide, kSide};
    std::unique_ptr<PathTestWorld> world = std::make_unique<PathTestWorld>();
    PathTestWorld& benchWorld = *world;
    Army* army = nullptr;
    PathPoint goal{};
    bool ok = false;

    explicit Scene(Layout layout) {
        FixedMath_BuildSineTable();  // the program builds it at start; the crowd step reads it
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
        if (!PathGrid_Create(field.grid(), &error) || !PathGrid_Exists()) return;
        ok = true;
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

// A run and its scene, made only when the run may go on; `ok` when both are
// ready (a scene without a grid fails the run).
struct PathRun {
    BenchRun run;
    std::optional<Scene> scene;
    PathRun(benchmark::State& state, Layout layout) : run(state) {
        if (!run.ok()) return;
        scene.emplace(layout);
        if (!scene->ok) run.Fail("no path grid");
    }
    bool ok() const { return scene && scene->ok; }
};

void Request(benchmark::State& state, Layout layout) {
    PathRun path(state, layout);
    if (!path.ok()) return;
    BenchRun& run = path.run;
    Scene& scene = *path.scene;
    ModelRuntime* runtime = PathTestWorld::RuntimeOf(scene.army);
    PathSearchResult result{};
    for (auto _ : state) {
        PathSearch_Request(&result, scene.goal.y, scene.goal.x, runtime, &scene.benchWorld.world);
        benchmark::DoNotOptimize(result);
    }
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // A waypoint that leaves the army's cell (an unreachable goal moves the
    // destination to the nearest reachable cell, outside the pocket).
    int32_t armyRow, armyColumn, waypointRow, waypointColumn, goalRow, goalColumn, endRow, endColumn;
    PathGrid_CellOfPoint(CentreOf(12, 12).y, CentreOf(12, 12).x, &armyRow, &armyColumn);
    PathGrid_CellOfPoint(result.waypointY, result.waypointX, &waypointRow, &waypointColumn);
    PathGrid_CellOfPoint(scene.goal.y, scene.goal.x, &goalRow, &goalColumn);
    PathGrid_CellOfPoint(result.destinationY, result.destinationX, &endRow, &endColumn);
    const bool moved = waypointRow != armyRow || waypointColumn != armyColumn;
    const bool keptGoal = endRow == goalRow && endColumn == goalColumn;
    if (!moved || keptGoal == (layout == Layout::kUnreachable)) run.Fail("the request gave no way towards the goal");
}

// A textbook breadth-first search over the active path grid: FIFO queue,
// visited array, the search's neighbours in its order and its closed test.
struct BreadthFirstSearch {
    int32_t width, height;
    std::vector<uint8_t> visited;
    std::vector<int32_t> queue;
    int32_t offsets[6];

    BreadthFirstSearch()
        : width(ActivePathGrid.width),
          height(ActivePathGrid.height),
          visited(static_cast<size_t>(width) * height),
          queue(static_cast<size_t>(width) * height),
          offsets{-width, -width + 1, 1, -1, width - 1, width} {}

    void Clear() { std::fill(visited.begin(), visited.end(), 0); }
    bool Open(int32_t index) const { return visited[index] == 0 && !PathSearch_IsClosed(ActivePathGrid.cells[index].word); }

    // Breadth first from `source` over open cells, marking them `mark`; `take`
    // sees each cell as it leaves the queue and stops the walk by answering
    // true, which the walk answers. `count` gets the cells visited.
    template <typename Take>
    bool Walk(int32_t source, uint8_t mark, size_t* count, Take take) {
        size_t head = 0, tail = 0;
        queue[tail++] = source;
        visited[source] = mark;
        bool stopped = false;
        while (head != tail && !stopped) {
            const int32_t index = queue[head++];
            stopped = take(index);
            for (int32_t offset : offsets) {
                const int32_t next = index + offset;
                if (stopped || !Open(next)) continue;
                visited[next] = mark;
                queue[tail++] = next;
            }
        }
        *count = tail;
        return stopped;
    }

    // From `source` until `target` is taken from the queue (true) or the
    // queue runs dry (false).
    bool Search(int32_t source, int32_t target, size_t* count) {
        return Walk(source, 1, count, [target](int32_t index) { return index == target; });
    }

    // Floods the region of `source` over cells no search visited yet and
    // answers the cell of it nearest to (row, column) by hex distance, the
    // first in row order of equally near ones (ours takes the first it meets
    // in its span fill's order: a cell as near, perhaps another one);
    // `count` gets the region's size.
    int32_t Nearest(int32_t source, int32_t row, int32_t column, size_t* count) {
        int32_t best = source;
        int64_t bestDistance = INT64_MAX;
        Walk(source, 2, count, [&](int32_t index) {
            const int64_t distance = PathHex_Distance(index / width - row, index % width - column);
            if (distance < bestDistance || (distance == bestDistance && index < best)) {
                bestDistance = distance;
                best = index;
            }
            return false;
        });
        return best;
    }
};

// What one search found: cells visited by its parts, and where it ended.
struct SearchFigures {
    size_t fromGoal = 0, region = 0, fromNearest = 0;
    int32_t nearest = -1;
    bool reached = false;
};

// Breadth-first from the destination until the army's cell is reached; when
// the destination's side runs dry, as ours: the nearest cell of the army's
// region to the destination, and breadth-first again from there.
SearchFigures BreadthFirstOnce(BreadthFirstSearch& bfs, int32_t goal, int32_t target) {
    SearchFigures figures;
    bfs.Clear();
    figures.reached = bfs.Search(goal, target, &figures.fromGoal);
    if (figures.reached) return figures;
    figures.nearest = bfs.Nearest(target, goal / bfs.width, goal % bfs.width, &figures.region);
    bfs.Clear();
    figures.reached = bfs.Search(figures.nearest, target, &figures.fromNearest);
    return figures;
}

// The cells that hold a cost, and those marked, over the whole grid.
size_t CellsWithCost() {
    size_t n = 0;
    for (int32_t i = 0; i < ActivePathGrid.width * ActivePathGrid.height; ++i) n += ActivePathGrid.cells[i].cost != kPathNoCost;
    return n;
}
size_t CellsMarked() {
    size_t n = 0;
    for (int32_t i = 0; i < ActivePathGrid.width * ActivePathGrid.height; ++i) n += (ActivePathGrid.cells[i].word & kPathMark) != 0;
    return n;
}

// Our search's parts for an unreachable goal run one by one, untimed, to
// count what each visits: the wavefront from the goal, the nearest
// reachable cell's fill and the wavefront from that cell.
SearchFigures OursInParts(int32_t goalRow, int32_t goalColumn, int32_t armyRow, int32_t armyColumn) {
    SearchFigures figures;
    PathCell* armyCell = PathGrid_Cell(armyRow, armyColumn);
    PathSearch_Reset();
    PathSearch_Wavefront(6, armyCell, goalRow, goalColumn);
    figures.fromGoal = CellsWithCost();
    int32_t nearRow, nearColumn;
    PathSearch_NearestReachable(goalRow, goalColumn, armyRow, armyColumn, &nearRow, &nearColumn);
    figures.region = CellsMarked();
    figures.nearest = nearRow * ActivePathGrid.width + nearColumn;
    PathSearch_Reset();
    PathSearch_Wavefront(6, armyCell - ActivePathGrid.width, nearRow, nearColumn);
    figures.fromNearest = CellsWithCost();
    figures.reached = armyCell->cost != kPathNoCost;
    PathSearch_Reset();
    return figures;
}

void BreadthFirst(benchmark::State& state, Layout layout) {
    PathRun path(state, layout);
    if (!path.ok()) return;
    BenchRun& run = path.run;
    Scene& scene = *path.scene;
    PathSearch_SetMasks(scene.army);
    int32_t goalRow, goalColumn, armyRow, armyColumn;
    PathGrid_CellOfPoint(scene.goal.y, scene.goal.x, &goalRow, &goalColumn);
    PathGrid_CellOfPoint(CentreOf(12, 12).y, CentreOf(12, 12).x, &armyRow, &armyColumn);
    BreadthFirstSearch bfs;
    const int32_t goal = goalRow * bfs.width + goalColumn, target = armyRow * bfs.width + armyColumn;
    SearchFigures figures;
    for (auto _ : state) {
        figures = BreadthFirstOnce(bfs, goal, target);
        benchmark::DoNotOptimize(figures);
    }
    state.counters["searches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cells"] = static_cast<double>(figures.fromGoal + figures.region + figures.fromNearest);
    if (!figures.reached) {
        run.Fail("the search never met the army");
    } else if (layout == Layout::kUnreachable) {
        const SearchFigures ours = OursInParts(goalRow, goalColumn, armyRow, armyColumn);
        state.counters["ours_cells"] = static_cast<double>(ours.fromGoal + ours.region + ours.fromNearest);
        state.counters["from_nearest_cells"] = static_cast<double>(figures.fromNearest);
        state.counters["ours_from_nearest_cells"] = static_cast<double>(ours.fromNearest);
        // The same cells from the goal, the same region, a nearest cell as
        // near the goal as ours.
        auto distance = [&](int32_t cell) { return PathHex_Distance(cell / bfs.width - goalRow, cell % bfs.width - goalColumn); };
        if (ours.nearest < 0 || distance(figures.nearest) != distance(ours.nearest) || figures.fromGoal != ours.fromGoal ||
            figures.region != ours.region || !ours.reached) {
            run.Fail("not the search ours makes: from the goal " + std::to_string(figures.fromGoal) + " cells against " +
                     std::to_string(ours.fromGoal) + ", region " + std::to_string(figures.region) + " against " +
                     std::to_string(ours.region) + ", nearest cell " + std::to_string(distance(figures.nearest)) +
                     " from the goal against " + std::to_string(distance(ours.nearest)));
        }
    } else if (figures.nearest >= 0) {
        run.Fail("the goal should be reachable");
    }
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
    PathRun path(state, Layout::kOpen);
    if (!path.ok()) return;
    for (auto _ : state) PathSearch_Reset();
    if (CellsWithCost() != 0 || CellsMarked() != 0) path.run.Fail("the reset left costs or marks");
}
BENCHMARK(BM_PathSearchReset)->Unit(benchmark::kMicrosecond);

// A fold of every cell's word and cost.
uint64_t GridFold() {
    uint64_t fold = 0;
    for (int32_t i = 0; i < ActivePathGrid.width * ActivePathGrid.height; ++i) {
        fold = fold * 31 + ActivePathGrid.cells[i].word;
        fold = fold * 31 + ActivePathGrid.cells[i].cost;
    }
    return fold;
}

void BM_CrowdCopy(benchmark::State& state) {
    PathRun path(state, Layout::kOpen);
    if (!path.ok()) return;
    const uint64_t before = GridFold();
    for (auto _ : state) {
        PathGrid_CopyToScratch();
        PathGrid_SwapScratch();
        PathGrid_SwapScratch();
    }
    // Two swaps put the grid back as it was.
    if (GridFold() != before) path.run.Fail("the copy and two swaps changed the grid");
}
BENCHMARK(BM_CrowdCopy)->Unit(benchmark::kMicrosecond);

void BM_RemarkAllRings1024(benchmark::State& state) {
    PathRun path(state, Layout::kFreeLine);
    if (!path.ok()) return;
    Scene& scene = *path.scene;
    PathTestWorld& benchWorld = scene.benchWorld;
    benchWorld.Reset(scene.field.grid());
    for (uint32_t i = 0; i < 1024; ++i) {
        const PathPoint p = CentreOf(static_cast<int32_t>(8 + (i / 32) * 17), static_cast<int32_t>(8 + (i % 32) * 17));
        PathTestWorld::ArmySpec spec = kUnit;
        spec.runtimeClass = i % 4 == 0 ? 13 : 1;  // a quarter static
        spec.radius = 300 + (i % 5) * 200;
        benchWorld.Add(p.y, p.x, spec);
    }
    for (auto _ : state) PathGrid_RemarkAllRings(&benchWorld.world);
    size_t ringed = 0;
    for (int32_t i = 0; i < ActivePathGrid.width * ActivePathGrid.height; ++i) {
        ringed += (ActivePathGrid.cells[i].word & (kPathStaticRings | kPathArmyRings)) != 0;
    }
    state.counters["ringed_cells"] = static_cast<double>(ringed);
    if (ringed == 0) path.run.Fail("no ring was marked");
}
BENCHMARK(BM_RemarkAllRings1024)->Unit(benchmark::kMicrosecond);

}  // namespace
