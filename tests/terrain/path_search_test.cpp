// The path search: wavefront costs against a Dijkstra reference, the line
// walks, the descent's preferences, the request's edge cases (no grid, same
// cell, walls, an unreachable destination, escapes), a walk to the goal by
// repeated requests, the crowd step leaving the real grid alone, the heap
// order of the crowd, and the site test.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "terrain/path_search.h"
#include "tests/terrain/path_support.h"

namespace {

PathTestWorld testWorld;

// Ground units of faction 1 whose terrain class 4 steep ground blocks.
constexpr PathTestWorld::ArmySpec kUnit = {.faction = 1, .runtimeClass = 1, .radius = 300, .terrain = 4};

class PathSearchTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureArena(); }
    void TearDown() override { PathGrid_Release(); }
    // A 16 x 16 field explored by player 1 (64 x 64 path cells).
    void Build(PathField& field) {
        uint32_t error = 0;
        ASSERT_TRUE(PathGrid_Create(field.grid(), &error));
        PathGrid_RefreshRegions(&testWorld.world);
        PathGrid_RemarkAllRings(&testWorld.world);
    }
    static uint32_t Word(int32_t r, int32_t c) { return PathGrid_Cell(r, c)->word; }
    static bool Closed(int32_t r, int32_t c) { return PathSearch_IsClosed(Word(r, c)); }
};

constexpr int32_t kSteps[6][2] = {{-1, 0}, {-1, 1}, {0, 1}, {0, -1}, {1, -1}, {1, 0}};

// Dijkstra over the same graph: entering a cell costs 4 unexplored, 12
// explored with the army ring bit, else 3; closed cells are never entered.
std::vector<uint32_t> Dijkstra(int32_t sourceRow, int32_t sourceColumn) {
    const int32_t w = ActivePathGrid.width, h = ActivePathGrid.height;
    std::vector<uint32_t> cost(static_cast<size_t>(w) * h, kPathNoCost);
    using Item = std::pair<uint32_t, int32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    cost[static_cast<size_t>(sourceRow) * w + sourceColumn] = 0;
    open.push({0, sourceRow * w + sourceColumn});
    while (!open.empty()) {
        const auto [c, index] = open.top();
        open.pop();
        if (c != cost[index]) continue;
        const int32_t r = index / w, col = index % w;
        for (const auto& s : kSteps) {
            const int32_t nr = r + s[0], nc = col + s[1];
            const uint32_t word = PathGrid_Cell(nr, nc)->word;
            if (PathSearch_IsClosed(word)) continue;
            const uint32_t step = (word & PathSearchMask.factionBit) == 0                ? 4
                                  : (word & PathSearchMask.armyRingBit) != 0 ? 12
                                                                             : 3;
            const int32_t n = nr * w + nc;
            if (c + step < cost[n]) {
                cost[n] = c + step;
                open.push({cost[n], n});
            }
        }
    }
    return cost;
}

TEST_F(PathSearchTest, WavefrontCostsEqualDijkstraOnSeededGrids) {
    PathField field(16, 16);
    testWorld.Reset(field.grid());
    Build(field);
    PathSearchMask = {0x2, 0x10000, 0x10000100};
    const int32_t w = ActivePathGrid.width;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        for (int32_t i = 0; i < w * ActivePathGrid.height; ++i) {
            uint32_t& word = ActivePathGrid.cells[i].word;
            if ((word & kPathOutside) != 0) continue;
            word = 0;
            if (random() % 10 < 7) word |= 0x2;
            if (random() % 10 < 2) word |= 0x10000;
            if (random() % 10 < 2) word |= (random() % 2 == 0) ? 0x10000000u : 0x100u;
        }
        const int32_t sourceRow = 5 + static_cast<int32_t>(random() % 54);
        const int32_t sourceColumn = 5 + static_cast<int32_t>(random() % 54);
        PathSearch_Reset();
        PathSearch_Wavefront(6, nullptr, sourceRow, sourceColumn);
        const std::vector<uint32_t> expected = Dijkstra(sourceRow, sourceColumn);
        for (int32_t i = 0; i < w * ActivePathGrid.height; ++i) {
            ASSERT_EQ(ActivePathGrid.cells[i].cost, expected[i]) << "seed " << seed << " cell " << i;
        }
    }
}

// The wavefront as a plain first-in first-out queue: every pop relaxes the
// six neighbours in order, a cell is queued again whenever its cost falls,
// nothing is queued once kPathOpenListCount entries were, and the search
// stops at the end of a stage of 65,536 pops when the goal or a neighbour
// holds a cost (or after `stages` stages, or with the queue empty). Its costs
// over the whole grid are what the search must leave, stopped part way.
struct QueueWalk {
    std::vector<uint32_t> cost;
    uint64_t pops = 0, queued = 0;
    bool full = false;
};
QueueWalk WalkTheQueue(uint32_t stages, int32_t goalRow, int32_t goalColumn, int32_t sourceRow, int32_t sourceColumn,
                       size_t capacity = kPathOpenListCount) {
    const int32_t w = ActivePathGrid.width, h = ActivePathGrid.height;
    QueueWalk walk;
    walk.cost.assign(static_cast<size_t>(w) * h, kPathNoCost);
    std::vector<int32_t> queue;
    queue.reserve(capacity);
    const int32_t source = sourceRow * w + sourceColumn;
    walk.cost[source] = 0;
    queue.push_back(source);
    auto goalReached = [&] {
        if (goalRow < 0) return false;
        const int32_t around[7][2] = {{0, 0}, {-1, 0}, {-1, 1}, {0, 1}, {0, -1}, {1, -1}, {1, 0}};
        for (const auto& a : around) {
            const int32_t r = goalRow + a[0], c = goalColumn + a[1];
            if (r >= 0 && c >= 0 && r < h && c < w && walk.cost[r * w + c] != kPathNoCost) return true;
        }
        return false;
    };
    for (size_t head = 0; head < queue.size();) {
        const int32_t index = queue[head++];
        ++walk.pops;
        if ((ActivePathGrid.cells[index].word & kPathMark) == 0) {
            for (const auto& s : kSteps) {
                const int32_t next = index + s[0] * w + s[1];
                const uint32_t word = ActivePathGrid.cells[next].word;
                if (PathSearch_IsClosed(word)) continue;
                const uint32_t step = (word & PathSearchMask.factionBit) == 0    ? 4
                                      : (word & PathSearchMask.armyRingBit) != 0 ? 12
                                                                                 : 3;
                if (walk.cost[index] + step >= walk.cost[next]) continue;
                if (queue.size() == capacity) {
                    walk.full = true;
                    continue;
                }
                walk.cost[next] = walk.cost[index] + step;
                queue.push_back(next);
            }
        }
        if (walk.pops % 65536 == 0) {
            if (goalReached() || stages <= 1) break;
            --stages;
        }
    }
    walk.queued = queue.size();
    return walk;
}

// Seeded words over every inner cell: square patches of `patch` cells drawn
// explored, ringed and blocked with the given percentages.
void DrawWords(std::mt19937& random, uint32_t exploredPercent, uint32_t ringPercent, uint32_t blockedPercent,
               uint32_t patch) {
    const int32_t w = ActivePathGrid.width, h = ActivePathGrid.height;
    std::vector<uint32_t> patchWords((w / patch + 1) * (h / patch + 1));
    for (uint32_t& word : patchWords) {
        word = 0;
        if (random() % 100 < exploredPercent) word |= 0x2;
        if (random() % 100 < ringPercent) word |= 0x10000;
        if (random() % 100 < blockedPercent) word |= (random() % 2 == 0) ? 0x10000000u : 0x100u;
    }
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            uint32_t& word = PathGrid_Cell(r, c)->word;
            if ((word & kPathOutside) == 0) word = patchWords[(r / patch) * (w / patch + 1) + c / patch];
        }
    }
}

// Seeded grids of the battle's size (556 x 556 path cells): patches and
// single cells explored, ringed and blocked, searches stopped after one to
// six stages by a near, a far or no goal, with and without an army ring
// bit, one of them filling the open list. The search's costs over the whole
// grid equal the plain queue's, stopped where it stops.
TEST_F(PathSearchTest, WavefrontStoppedPartWayLeavesThePlainQueuesCosts) {
    PathField field(139, 139);
    testWorld.Reset(field.grid());
    Build(field);
    const int32_t w = ActivePathGrid.width, h = ActivePathGrid.height;
    struct Case {
        uint32_t seed;
        uint32_t exploredPercent, ringPercent, blockedPercent;
        uint32_t patch;  // side of the square patches the draws are made for (1: every cell)
        uint32_t ringBit;
        uint32_t stages;
        int32_t goalDistance;  // rows and columns from the source; -1: no goal
        bool fillsTheList;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 1, 0x10000, 6, 120, false},       // unexplored ground: costs 4 only
        {2, 100, 0, 3, 1, 0x10000, 6, 300, false},     // explored, a few blocked cells
        {3, 60, 20, 10, 8, 0x10000, 6, 200, false},    // patches of every kind
        {4, 60, 20, 10, 8, 0, 6, 200, false},          // the same without an army ring bit (the battle's units)
        {5, 70, 30, 15, 1, 0x10000, 6, -1, true},      // every cell drawn, no goal: the list fills
        {6, 50, 10, 5, 16, 0x10000, 1, 400, false},    // one stage only
        {7, 50, 10, 5, 4, 0x10000, 3, -1, false},      // three stages, no goal
        {8, 90, 40, 0, 2, 0x10000, 6, 40, false},      // a near goal: the first stage's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        std::mt19937 random(c.seed);
        DrawWords(random, c.exploredPercent, c.ringPercent, c.blockedPercent, c.patch);
        PathSearchMask = {0x2, c.ringBit, 0x10000100};
        const int32_t sourceRow = 150 + static_cast<int32_t>(random() % 250);
        const int32_t sourceColumn = 150 + static_cast<int32_t>(random() % 250);
        int32_t goalRow = -1, goalColumn = -1;
        if (c.goalDistance >= 0) {
            goalRow = std::clamp(sourceRow + c.goalDistance, 5, h - 6);
            goalColumn = std::clamp(sourceColumn - c.goalDistance / 2, 5, w - 6);
        }
        PathSearch_Reset();
        PathSearch_Wavefront(c.stages, goalRow < 0 ? nullptr : PathGrid_Cell(goalRow, goalColumn), sourceRow,
                             sourceColumn);
        const QueueWalk walk = WalkTheQueue(c.stages, goalRow, goalColumn, sourceRow, sourceColumn);
        EXPECT_EQ(walk.full, c.fillsTheList) << walk.queued << " queued, " << walk.pops << " popped";
        // A search stopped at a stage's end, not one run out.
        EXPECT_EQ(walk.pops % 65536, 0u) << walk.pops;
        for (int32_t i = 0; i < w * h; ++i) {
            ASSERT_EQ(ActivePathGrid.cells[i].cost, walk.cost[i]) << "cell " << i;
        }
    }
}

// The open list's last free entries. The pops run without a test of the
// list's end only while it has room for all six neighbours of each, so that
// no entry is ever written past its end: the list is cut short here (its
// entries after the cut hold a pattern that must stay), and the flood from a
// source on open explored ground, where a pop can queue all six, fills it.
// The costs left are the plain queue's with a list of that size, in the
// plain and the pausing form of the search.
TEST_F(PathSearchTest, PopsNeverQueuePastTheOpenListsEnd) {
    PathField field(139, 139);
    testWorld.Reset(field.grid());
    Build(field);
    const int32_t w = ActivePathGrid.width, h = ActivePathGrid.height;
    std::mt19937 random(31);
    DrawWords(random, 100, 0, 0, 1);
    PathSearchMask = {0x2, 0x10000, 0x10000100};
    const int32_t sourceRow = h / 2, sourceColumn = w / 2;
    uint32_t* const list = ActivePathGrid.openList;
    uint32_t* const savedEnd = ActivePathGrid.openEnd;
    constexpr uint32_t kPattern = 0xA5A5A5A5u;
    constexpr size_t kGuard = 64;
    struct Case {
        const char* what;
        size_t capacity;
    };
    const Case cases[] = {
        {"room for five after the source: its pop tests each entry", 6},
        {"room for exactly the source's six", 7},
        {"room for two pops, then pops that test", 13},
        {"a few stretches", 64},
        {"many stretches", 5000},
    };
    for (const Case& c : cases) {
        for (bool pausing : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (pausing ? ", pausing" : ""));
            std::fill(list + c.capacity, list + c.capacity + kGuard, kPattern);
            ActivePathGrid.openEnd = list + c.capacity;
            PathSearch_Reset();
            if (pausing) {
                const PathCell* descent = PathGrid_Cell(sourceRow + 40, sourceColumn);
                PathSearch_WavefrontForDescent(1, nullptr, sourceRow, sourceColumn, descent);
                PathSearch_FinishWavefront();
            } else {
                PathSearch_Wavefront(1, nullptr, sourceRow, sourceColumn);
            }
            ActivePathGrid.openEnd = savedEnd;
            for (size_t i = 0; i < kGuard; ++i) ASSERT_EQ(list[c.capacity + i], kPattern) << "written past the end: " << i;
            const QueueWalk walk = WalkTheQueue(1, -1, -1, sourceRow, sourceColumn, c.capacity);
            EXPECT_TRUE(walk.full);
            for (int32_t i = 0; i < w * h; ++i) ASSERT_EQ(ActivePathGrid.cells[i].cost, walk.cost[i]) << "cell " << i;
        }
    }
}

std::vector<uint32_t> AllCosts() {
    std::vector<uint32_t> costs(static_cast<size_t>(ActivePathGrid.width) * ActivePathGrid.height);
    for (size_t i = 0; i < costs.size(); ++i) costs[i] = ActivePathGrid.cells[i].cost;
    return costs;
}

struct Descent {
    int32_t row, column;
    bool atSource;
    bool operator==(const Descent&) const = default;
};
Descent DescendFrom(int32_t row, int32_t column) {
    Descent d{};
    d.atSource = PathSearch_DescendToWaypoint(PathSearchMask.armyRingBit, row, column, PathGrid_Cell(row, column),
                                              &d.row, &d.column, nullptr);
    return d;
}

// The pause's rule on many small seeded searches: a wavefront pauses only
// where the lowest cost around the descent's cell (the cell and its six
// neighbours) lies below the lowest cost still queued plus three, the least
// step, so that no later store can undercut it; the descent from the paused
// costs is the plain run's.
TEST_F(PathSearchTest, AWavefrontPausesOnlyOnceItsDescentCellsLieBelowTheLowestQueuedCostPlusThree) {
    PathField field(40, 40);
    testWorld.Reset(field.grid());
    Build(field);
    const int32_t h = ActivePathGrid.height, w = ActivePathGrid.width;
    uint32_t paused = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        const uint32_t explored = 40 + random() % 61, ring = random() % 40, blocked = random() % 15;
        DrawWords(random, explored, ring, blocked, 1 + random() % 4);
        PathSearchMask = {0x2, seed % 2 == 0 ? 0x10000u : 0u, 0x10000100};
        auto inner = [&](int32_t extent) { return 6 + static_cast<int32_t>(random() % (extent - 12)); };
        const int32_t sourceRow = inner(h), sourceColumn = inner(w), row = inner(h), column = inner(w);
        const PathCell* descentCell = PathGrid_Cell(row, column);
        PathSearch_Reset();
        PathSearch_Wavefront(6, descentCell, sourceRow, sourceColumn);
        const Descent plain = DescendFrom(row, column);
        PathSearch_Reset();
        PathSearch_WavefrontForDescent(6, descentCell, sourceRow, sourceColumn, descentCell);
        if (!PathSearch_WavefrontPaused()) continue;
        ++paused;
        uint32_t settled = descentCell->cost;
        for (const auto& step : kSteps) settled = std::min(settled, PathGrid_Cell(row + step[0], column + step[1])->cost);
        const PathPausedWavefront& run = ActivePathGrid.pausedWavefront;
        uint32_t lowestQueued = kPathNoCost;
        for (const uint32_t* queued = run.head; queued != run.tail; ++queued) {
            lowestQueued = std::min(lowestQueued, ActivePathGrid.cells[*queued].cost);
        }
        EXPECT_LT(uint64_t{settled}, uint64_t{lowestQueued} + 3) << "paused before its descent's costs were settled";
        EXPECT_EQ(DescendFrom(row, column), plain);
        PathSearch_FinishWavefront();
    }
    EXPECT_GT(paused, 100u) << "too few searches paused to tell";
}

// The request's wavefront pauses once the costs its descent reads are
// settled. On seeded grids of the battle's size (goals near, far, walled
// off, above the descent's cell as after the nearest-reachable fallback; one
// stage; a full open list), the descent from the paused costs ends where it
// ends on the plain run's, and the finished search leaves every cost as the
// plain one, though words and masks were changed meanwhile.
TEST_F(PathSearchTest, PausedWavefrontDescendsAndFinishesAsThePlainOne) {
    PathField field(139, 139);
    testWorld.Reset(field.grid());
    Build(field);
    const int32_t w = ActivePathGrid.width, h = ActivePathGrid.height;
    struct Case {
        uint32_t seed;
        uint32_t exploredPercent, ringPercent, blockedPercent, patch;
        uint32_t ringBit;
        uint32_t stages;
        int32_t goalDistance;
        bool walledGoal;  // the goal and its neighbours closed: nothing to descend
        bool goalAbove;   // the stop tested one row above the descent's cell
        bool pauses;
    };
    const Case cases[] = {
        {21, 60, 20, 10, 8, 0x10000, 6, 200, false, false, true},   // far
        {22, 60, 20, 10, 8, 0, 6, 30, false, false, true},          // near, no army ring bit
        {23, 90, 40, 0, 2, 0x10000, 6, 3, false, false, true},      // next to the source
        {24, 0, 0, 0, 1, 0x10000, 6, 120, false, false, true},      // unexplored ground
        {25, 50, 10, 5, 16, 0x10000, 1, 400, false, false, false},  // one stage, never reached
        {26, 70, 30, 15, 1, 0x10000, 6, 250, true, false, false},   // every cell drawn, walled off: the list fills
        {27, 60, 20, 10, 8, 0x10000, 6, 150, true, false, false},   // walled off
        {28, 60, 20, 10, 4, 0x10000, 6, 180, false, true, true},    // the stop above the descent's cell
    };
    uint32_t pausedCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        std::mt19937 random(c.seed);
        DrawWords(random, c.exploredPercent, c.ringPercent, c.blockedPercent, c.patch);
        const PathSearchMasks masks = {0x2, c.ringBit, 0x10000100};
        PathSearchMask = masks;
        const int32_t sourceRow = 150 + static_cast<int32_t>(random() % 250);
        const int32_t sourceColumn = 150 + static_cast<int32_t>(random() % 250);
        const int32_t goalRow = std::clamp(sourceRow + c.goalDistance, 6, h - 7);
        const int32_t goalColumn = std::clamp(sourceColumn - c.goalDistance / 2, 6, w - 7);
        if (c.walledGoal) {
            for (const auto& step : kSteps) PathGrid_Cell(goalRow + step[0], goalColumn + step[1])->word = 0x10000102;
        }
        const PathCell* goal = PathGrid_Cell(goalRow, goalColumn) - (c.goalAbove ? w : 0);
        PathSearch_Reset();
        PathSearch_Wavefront(c.stages, goal, sourceRow, sourceColumn);
        const std::vector<uint32_t> plain = AllCosts();
        const Descent plainDescent = DescendFrom(goalRow, goalColumn);
        if (c.seed == 26) {
            EXPECT_TRUE(WalkTheQueue(c.stages, goalRow, goalColumn, sourceRow, sourceColumn).full);
        }

        PathSearch_Reset();
        PathSearch_WavefrontForDescent(c.stages, goal, sourceRow, sourceColumn, PathGrid_Cell(goalRow, goalColumn));
        EXPECT_EQ(PathSearch_WavefrontPaused(), c.pauses);
        pausedCount += PathSearch_WavefrontPaused() ? 1 : 0;
        if (c.pauses) {
            EXPECT_NE(AllCosts(), plain) << "paused with nothing left to do";
        }
        EXPECT_EQ(DescendFrom(goalRow, goalColumn), plainDescent);
        // Rings are marked over the front and the goal (some of them undone
        // again, as the crowd step does) and another army's masks are set
        // before the paused search is run out; it ends on its own words and
        // masks and leaves the words of now.
        PathGrid_BeginMarkUndo();
        PathRings_MarkStaticAt(1500, CentreOf(goalRow, goalColumn).y, CentreOf(goalRow, goalColumn).x);
        PathGrid_UndoMarks();
        for (int32_t k = 0; k < 12; ++k) {
            const int32_t r = std::clamp(sourceRow + (goalRow - sourceRow) * k / 11, 8, h - 9);
            const int32_t col = std::clamp(sourceColumn + (goalColumn - sourceColumn) * k / 11 + 9, 8, w - 9);
            PathRings_SetFastMarking(k % 3 != 0);
            PathRings_MarkArmyAt(600, CentreOf(r, col).y, CentreOf(r, col).x);
            PathRings_MarkStaticAt(0, CentreOf(r + 5, col).y, CentreOf(r + 5, col).x);
        }
        PathRings_SetFastMarking(true);
        PathRings_UnmarkArmyAt(600, CentreOf(goalRow, goalColumn).y, CentreOf(goalRow, goalColumn).x);
        std::vector<uint32_t> words(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < words.size(); ++i) words[i] = ActivePathGrid.cells[i].word;
        PathSearchMask = {0x4, 0x20000, 0x20000200};
        PathSearch_FinishWavefront();
        EXPECT_FALSE(PathSearch_WavefrontPaused());
        EXPECT_EQ(PathSearchMask.factionBit, 0x4u);
        for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(ActivePathGrid.cells[i].word, words[i]) << "cell " << i;
        const std::vector<uint32_t> finished = AllCosts();
        for (size_t i = 0; i < finished.size(); ++i) ASSERT_EQ(finished[i], plain[i]) << "cell " << i;
    }
    EXPECT_EQ(pausedCount, 5u);
}

// What overwrites every cost forgets a paused search; what reads the costs
// as a whole runs it out first and then sees the plain run's costs.
TEST_F(PathSearchTest, APausedSearchIsForgottenByOverwritesAndFinishedByReaders) {
    PathField field(48, 48);
    testWorld.Reset(field.grid());
    Build(field);
    std::mt19937 random(31);
    DrawWords(random, 80, 20, 5, 4);
    PathSearchMask = {0x2, 0x10000, 0x10000100};
    const int32_t sourceRow = 40, sourceColumn = 40, goalRow = 150, goalColumn = 120;
    PathCell* goal = PathGrid_Cell(goalRow, goalColumn);
    PathSearch_Reset();
    PathSearch_Wavefront(6, goal, sourceRow, sourceColumn);
    const std::vector<uint32_t> plain = AllCosts();
    const std::vector<uint32_t> cleared(plain.size(), kPathNoCost);
    struct Case {
        const char* name;
        void (*action)();
        bool finishes;  // else the grid's costs are overwritten (or gone)
    };
    static FieldGridHeader* grid;
    grid = field.grid();
    const Case cases[] = {
        {"reset", [] { PathSearch_Reset(); }, false},
        {"forget", [] { PathSearch_ForgetPausedWavefront(); }, false},
        {"site test", [] { PathFlood_SiteSplitsArea(300, CentreOf(60, 60).y, CentreOf(60, 60).x); }, false},
        {"create", [] {
             uint32_t error = 0;
             PathGrid_Create(grid, &error);
         }, false},
        {"release", [] { PathGrid_Release(); }, false},
        {"finish", [] { PathSearch_FinishWavefront(); }, true},
        {"nearest reachable", [] {
             int32_t row, column;
             PathSearch_NearestReachable(150, 120, 150, 120, &row, &column);
         }, true},
        {"copy to scratch", [] { PathGrid_CopyToScratch(); }, true},
        {"swap twice", [] {
             PathGrid_SwapScratch();
             PathGrid_SwapScratch();
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(field);  // again: the create and release cases leave another grid or none
        std::mt19937 again(31);
        DrawWords(again, 80, 20, 5, 4);
        PathSearchMask = {0x2, 0x10000, 0x10000100};
        goal = PathGrid_Cell(goalRow, goalColumn);
        PathSearch_Reset();
        PathSearch_WavefrontForDescent(6, goal, sourceRow, sourceColumn, goal);
        ASSERT_TRUE(PathSearch_WavefrontPaused());
        c.action();
        EXPECT_FALSE(PathSearch_WavefrontPaused());
        if (!PathGrid_Exists()) continue;
        const std::vector<uint32_t> after = AllCosts();
        if (c.finishes) {
            for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], plain[i]) << "cell " << i;
        } else {
            PathSearch_FinishWavefront();  // nothing left to run
            EXPECT_EQ(AllCosts(), after);
            if (std::string(c.name) != "forget") {
                EXPECT_NE(after, plain);
            }
        }
    }
}

// Requests answer as with the plain wavefront, on a battle-sized field with
// walls, a lake and a closed pocket, their costs run out the same.
TEST_F(PathSearchTest, RequestsAnswerAsWithThePlainWavefront) {
    PathField field(139, 139);
    field.ExploreAll(1);
    for (uint32_t r = 10; r <= 100; ++r) field.Set(r, 60, -100, 9000, 9000);   // a wall with a gap below
    for (uint32_t c = 30; c <= 120; ++c) field.Set(115, c, -100, 9000, 9000);  // a wall with gaps at both ends
    for (uint32_t r = 40; r <= 50; ++r) {
        for (uint32_t c = 90; c <= 100; ++c) {
            if (r == 40 || r == 50 || c == 90 || c == 100) field.Set(r, c, -100, 9000, 9000);  // a pocket
        }
    }
    testWorld.Reset(field.grid());
    struct Case {
        int32_t armyRow, armyColumn, goalRow, goalColumn;
    };
    const Case cases[] = {
        {100, 100, 100, 400},  // behind the first wall
        {300, 100, 300, 130},  // near, in the open
        {100, 100, 500, 300},  // far, past both walls
        {480, 450, 180, 380},  // into the pocket: the nearest reachable cell
        {175, 375, 60, 60},    // out of the pocket: the fallback's wavefront
    };
    std::vector<Army*> armies;
    for (const Case& c : cases) armies.push_back(testWorld.Add(CentreOf(c.armyRow, c.armyColumn).y,
                                                                CentreOf(c.armyRow, c.armyColumn).x, kUnit));
    Build(field);
    uint32_t paused = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        const PathPoint goal = CentreOf(cases[i].goalRow, cases[i].goalColumn);
        PathSearchResult full, early;
        PathSearch_SetWavefrontPausing(false);
        PathSearch_Request(&full, goal.y, goal.x, PathTestWorld::RuntimeOf(armies[i]), &testWorld.world);
        const std::vector<uint32_t> plain = AllCosts();
        PathSearch_SetWavefrontPausing(true);
        PathSearch_Request(&early, goal.y, goal.x, PathTestWorld::RuntimeOf(armies[i]), &testWorld.world);
        paused += PathSearch_WavefrontPaused() ? 1 : 0;
        EXPECT_EQ(early.waypointX, full.waypointX);
        EXPECT_EQ(early.waypointY, full.waypointY);
        EXPECT_EQ(early.destinationX, full.destinationX);
        EXPECT_EQ(early.destinationY, full.destinationY);
        PathSearch_FinishWavefront();
        EXPECT_EQ(AllCosts(), plain);
    }
    EXPECT_GE(paused, 3u);
}

TEST_F(PathSearchTest, UpwardLineWalkReachesItsEndByNeighbourSteps) {
    for (int64_t dr = -1; dr >= -128; --dr) {
        for (int64_t dc = 0; dc <= 128; ++dc) {
            std::vector<std::pair<int64_t, int64_t>> cells;
            auto visit = [](void* argument, int64_t r, int64_t c) {
                static_cast<std::vector<std::pair<int64_t, int64_t>>*>(argument)->push_back({r, c});
                return false;
            };
            EXPECT_FALSE(PathLine_WalkUpward(dr, dc, visit, &cells));
            ASSERT_EQ(cells.front(), std::make_pair(int64_t{0}, int64_t{0}));
            ASSERT_EQ(cells.back(), std::make_pair(dr, dc)) << dr << "," << dc;
            for (size_t i = 1; i < cells.size(); ++i) {
                const int64_t sr = cells[i].first - cells[i - 1].first, sc = cells[i].second - cells[i - 1].second;
                const bool neighbour = (sr == -1 && sc == 0) || (sr == 0 && sc == 1) || (sr == -1 && sc == 1);
                ASSERT_TRUE(neighbour) << dr << "," << dc << " step " << i;
            }
        }
    }
}

TEST_F(PathSearchTest, LineTests) {
    PathField field(16, 16);
    field.ExploreAll(1);
    testWorld.Reset(field.grid());
    Build(field);
    PathSearchMask = {0x2, 0x10000, 0x10000100};
    // Downward dr = 7, dc = 2: rows 0..4, 0..7 and 3..7 of the three columns.
    const int32_t r0 = 20, c0 = 20;
    for (int32_t r = 0; r <= 7; ++r) {
        for (int32_t j = 0; j <= 2; ++j) {
            if (r == 0 && j == 0) continue;
            PathCell* cell = PathGrid_Cell(r0 + r, c0 + j);
            cell->word |= 0x100;
            const bool inBand = j == 0 ? r <= 4 : j == 1 ? true : r >= 3;
            EXPECT_EQ(PathSearch_LineBlocked(0, r0, c0, PathGrid_Cell(r0, c0), PathGrid_Cell(r0 + 7, c0 + 2)), inBand)
                << r << "," << j;
            // The same line from its other end.
            EXPECT_EQ(PathSearch_LineBlocked(0, r0 + 7, c0 + 2, PathGrid_Cell(r0 + 7, c0 + 2), PathGrid_Cell(r0, c0)),
                      inBand && !(r == 7 && j == 2));
            cell->word &= ~0x100u;
        }
    }
    // The start is never tested; a cell to itself is free; the extra mask counts.
    PathGrid_Cell(r0, c0)->word |= 0x100;
    EXPECT_FALSE(PathSearch_LineBlocked(0, r0, c0, PathGrid_Cell(r0, c0), PathGrid_Cell(r0, c0)));
    PathGrid_Cell(r0 - 3, c0 + 2)->word |= 0x10000;
    EXPECT_FALSE(PathSearch_LineBlocked(0, r0, c0, PathGrid_Cell(r0, c0), PathGrid_Cell(r0 - 3, c0 + 2)));
    EXPECT_TRUE(PathSearch_LineBlocked(0x10000, r0, c0, PathGrid_Cell(r0, c0), PathGrid_Cell(r0 - 3, c0 + 2)));
    // Unexplored cells block the line although the wavefront crosses them.
    for (int32_t r = 0; r < 64; ++r) PathGrid_Cell(r, 30)->word &= ~0x2u;
    EXPECT_TRUE(PathSearch_LineBlocked(0, 30, 25, PathGrid_Cell(30, 25), PathGrid_Cell(30, 35)));
    PathSearch_Reset();
    PathSearch_Wavefront(6, nullptr, 30, 25);
    EXPECT_EQ(PathGrid_Cell(30, 35)->cost, 9u * 3 + 4);
}

TEST_F(PathSearchTest, DescentPrefersUpOnTiesAndStopsAtBlockedLines) {
    PathField field(16, 16);
    field.ExploreAll(1);
    testWorld.Reset(field.grid());
    Build(field);
    PathSearchMask = {0x2, 0x10000, 0x10000100};
    PathSearch_Reset();
    const int32_t r = 30, c = 30;
    PathGrid_Cell(r, c)->cost = 10;
    PathGrid_Cell(r - 1, c)->cost = 5;      // up
    PathGrid_Cell(r - 1, c + 1)->cost = 5;  // up-right
    PathGrid_Cell(r - 2, c)->cost = 0;      // the source, above up
    int32_t row, column;
    uint32_t extra;
    EXPECT_TRUE(PathSearch_DescendToWaypoint(0, r, c, PathGrid_Cell(r, c), &row, &column, &extra));
    EXPECT_EQ(row, r - 2);
    EXPECT_EQ(column, c);
    // Down-left wins against down when equal.
    PathSearch_Reset();
    PathGrid_Cell(r, c)->cost = 10;
    PathGrid_Cell(r + 1, c - 1)->cost = 4;
    PathGrid_Cell(r + 1, c)->cost = 4;
    EXPECT_FALSE(PathSearch_DescendToWaypoint(0, r, c, PathGrid_Cell(r, c), &row, &column, &extra));
    EXPECT_EQ(row, r + 1);
    EXPECT_EQ(column, c - 1);
    // A blocked line at the first step gives the chosen neighbour; later, the
    // cell reached before it.
    PathSearch_Reset();
    for (int32_t i = 0; i <= 6; ++i) PathGrid_Cell(r, c + i)->cost = 60 - 10 * i;
    PathGrid_Cell(r, c + 3)->word |= 0x100;  // closed for lines, its cost still leads on
    EXPECT_FALSE(PathSearch_DescendToWaypoint(0, r, c, PathGrid_Cell(r, c), &row, &column, &extra));
    EXPECT_EQ(column, c + 2);
    PathGrid_Cell(r, c + 1)->word |= 0x100;
    EXPECT_FALSE(PathSearch_DescendToWaypoint(0, r, c, PathGrid_Cell(r, c), &row, &column, &extra));
    EXPECT_EQ(column, c + 1);
    // Standing on an army ring drops the extra mask for the whole descent.
    PathGrid_Cell(r, c + 1)->word &= ~0x100u;
    PathGrid_Cell(r, c + 3)->word = (PathGrid_Cell(r, c + 3)->word & ~0x100u) | 0x10000;
    PathGrid_Cell(r, c)->word |= 0x10000;
    PathSearchMask.armyRingBit = 0x10000;
    EXPECT_TRUE(PathSearch_DescendToWaypoint(0x10000, r, c, PathGrid_Cell(r, c), &row, &column, &extra));
    EXPECT_EQ(column, c + 6);
    EXPECT_EQ(extra, 0u);
}

struct RequestAnswer {
    PathSearchResult result;
    int32_t armyY, armyX;
};

TEST_F(PathSearchTest, RequestWithoutGridOrOnItsOwnCell) {
    PathField field(16, 16);
    field.ExploreAll(1);
    testWorld.Reset(field.grid());
    const PathPoint a = CentreOf(30, 30);
    Army* army = testWorld.Add(a.y, a.x, kUnit);
    PathSearchResult result;
    PathSearch_Request(&result, 1234, -5678, PathTestWorld::RuntimeOf(army), &testWorld.world);
    EXPECT_EQ(result.waypointX, -5678);
    EXPECT_EQ(result.waypointY, 1234);
    EXPECT_EQ(result.destinationX, -5678);
    EXPECT_EQ(result.destinationY, 1234);
    Build(field);
    PathSearch_Request(&result, a.y + 40, a.x - 30, PathTestWorld::RuntimeOf(army), &testWorld.world);
    EXPECT_EQ(result.waypointX, a.x - 30);
    EXPECT_EQ(result.waypointY, a.y + 40);
    EXPECT_EQ(result.destinationX, a.x - 30);
    EXPECT_EQ(result.destinationY, a.y + 40);
}

// A wall of steep ground across the field with a gap at its bottom end.
void BuildWall(PathField& field) {
    for (uint32_t r = 1; r <= 11; ++r) field.Set(r, 8, -100, 9000, 9000);
}

TEST_F(PathSearchTest, RepeatedRequestsWalkAroundAWallToTheGoal) {
    PathField field(16, 16);
    field.ExploreAll(1);
    BuildWall(field);
    testWorld.Reset(field.grid());
    const PathPoint start = CentreOf(20, 16), goal = CentreOf(20, 48);
    Army* army = testWorld.Add(start.y, start.x, kUnit);
    Build(field);
    int32_t goalRow, goalColumn;
    PathGrid_CellOfPoint(goal.y, goal.x, &goalRow, &goalColumn);
    bool arrived = false;
    for (int32_t step = 0; step < 60 && !arrived; ++step) {
        PathSearchResult result;
        PathSearch_Request(&result, goal.y, goal.x, PathTestWorld::RuntimeOf(army), &testWorld.world);
        EXPECT_EQ(result.destinationX, goal.x);
        EXPECT_EQ(result.destinationY, goal.y);
        int32_t row, column, fromRow, fromColumn;
        PathGrid_CellOfPoint(result.waypointY, result.waypointX, &row, &column);
        PathGrid_CellOfPoint(testWorld.objects[0].matrix.m[10], testWorld.objects[0].matrix.m[9], &fromRow,
                             &fromColumn);
        ASSERT_FALSE(Closed(row, column)) << step;
        // Every cell on the way there is open.
        ASSERT_FALSE(PathSearch_LineBlocked(0, fromRow, fromColumn, PathGrid_Cell(fromRow, fromColumn),
                                            PathGrid_Cell(row, column)))
            << step;
        testWorld.objects[0].matrix.m[9] = result.waypointX;
        testWorld.objects[0].matrix.m[10] = result.waypointY;
        testWorld.objects[0].bandX = PathTestWorld::Band(300, result.waypointX);
        testWorld.objects[0].bandY = PathTestWorld::Band(300, result.waypointY);
        arrived = row == goalRow && column == goalColumn;
    }
    EXPECT_TRUE(arrived);
}

TEST_F(PathSearchTest, AnUnreachableDestinationBecomesTheNearestReachableCell) {
    PathField field(16, 16);
    field.ExploreAll(1);
    // A closed pocket of steep walls around field cells 6..9.
    for (uint32_t r = 5; r <= 10; ++r) {
        for (uint32_t c = 5; c <= 10; ++c) {
            if (r == 5 || r == 10 || c == 5 || c == 10) field.Set(r, c, -100, 9000, 9000);
        }
    }
    testWorld.Reset(field.grid());
    const PathPoint start = CentreOf(12, 12), inside = CentreOf(30, 30);
    Army* army = testWorld.Add(start.y, start.x, kUnit);
    Build(field);
    PathSearchResult result;
    PathSearch_Request(&result, inside.y, inside.x, PathTestWorld::RuntimeOf(army), &testWorld.world);
    int32_t row, column;
    PathGrid_CellOfPoint(result.destinationY, result.destinationX, &row, &column);
    EXPECT_EQ(result.destinationY, PathGrid_CentreY(row));
    EXPECT_EQ(result.destinationX, PathGrid_CentreX(row, column));
    EXPECT_FALSE(Closed(row, column));
    // No open cell reachable from the army lies nearer to the pocket's middle.
    PathSearch_SetMasks(army);
    int64_t best = INT64_MAX;
    for (int32_t r = 0; r < 64; ++r) {
        for (int32_t c = 0; c < 64; ++c) {
            if (!Closed(r, c)) best = std::min(best, PathHex_Distance(r - 30, c - 30));
        }
    }
    EXPECT_EQ(PathHex_Distance(row - 30, column - 30), best);
}

TEST_F(PathSearchTest, EnclosedArmiesEscapeToTheNearestFreeCellOrStay) {
    PathField field(16, 16);
    field.ExploreAll(1);
    testWorld.Reset(field.grid());
    const PathPoint a = CentreOf(30, 30), goal = CentreOf(30, 50);
    Army* army = testWorld.Add(a.y, a.x, kUnit);
    Build(field);
    // A static object's inner ring (clearance class 0) around the army.
    PathRings_MarkStaticAt(0, a.y, a.x);
    PathSearchResult result;
    PathSearch_Request(&result, goal.y, goal.x, PathTestWorld::RuntimeOf(army), &testWorld.world);
    int32_t row, column;
    PathGrid_CellOfPoint(result.waypointY, result.waypointX, &row, &column);
    EXPECT_EQ(Word(row, column) & 0x100u, 0u);
    int64_t best = INT64_MAX;
    for (int32_t r = 14; r < 46; ++r) {
        for (int32_t c = 14; c < 46; ++c) {
            if ((Word(r, c) & 0x80000100u) == 0) best = std::min(best, PathHex_Distance(r - 30, c - 30));
        }
    }
    EXPECT_EQ(PathHex_Distance(row - 30, column - 30), best);
    EXPECT_EQ(result.destinationX, goal.x);
    // With nothing free within 16 cells it stays where it is.
    PathRings_MarkStaticAt(20000, a.y, a.x);
    PathSearch_Request(&result, goal.y, goal.x, PathTestWorld::RuntimeOf(army), &testWorld.world);
    EXPECT_EQ(result.waypointX, a.x);
    EXPECT_EQ(result.waypointY, a.y);
    EXPECT_EQ(result.destinationX, a.x);
    EXPECT_EQ(result.destinationY, a.y);
}

TEST_F(PathSearchTest, ARequestLeavesOnlyItsArmysRingsRemarked) {
    PathField field(16, 16);
    field.ExploreAll(1);
    field.ExploreAll(2);
    BuildWall(field);
    testWorld.Reset(field.grid());
    const PathPoint a = CentreOf(20, 16), goal = CentreOf(24, 48);
    Army* army = testWorld.Add(a.y, a.x, kUnit);
    // A friend standing by and an enemy, both beyond the army's rings.
    testWorld.Add(CentreOf(44, 24).y, CentreOf(44, 24).x, kUnit);
    PathTestWorld::ArmySpec enemy = kUnit;
    enemy.faction = 2;
    testWorld.Add(CentreOf(8, 44).y, CentreOf(8, 44).x, enemy);
    testWorld.Add(CentreOf(24, 14).y, CentreOf(24, 14).x, {.faction = 1, .runtimeClass = 13, .radius = 400});
    Build(field);
    std::vector<uint32_t> before(64 * 64);
    for (int32_t i = 0; i < 64 * 64; ++i) before[i] = ActivePathGrid.cells[i].word & ~kPathMark;
    PathSearchResult result;
    PathSearch_Request(&result, goal.y, goal.x, PathTestWorld::RuntimeOf(army), &testWorld.world);
    for (int32_t i = 0; i < 64 * 64; ++i) ASSERT_EQ(ActivePathGrid.cells[i].word & ~kPathMark, before[i]) << i;
    EXPECT_NE(result.waypointX, a.x);
}

TEST_F(PathSearchTest, SiteTestFindsSitesThatCutTheFreeArea) {
    PathField field(20, 20);
    // A corridor between two steep bands (field rows 7 and 11; path rows 34..41 free).
    for (uint32_t c = 1; c < 19; ++c) {
        field.Set(7, c, -100, 9000, 9000);
        field.Set(11, c, -100, 9000, 9000);
    }
    testWorld.Reset(field.grid());
    Build(field);
    const PathPoint open = CentreOf(16, 40), corridor = CentreOf(38, 40);
    EXPECT_FALSE(PathFlood_SiteSplitsArea(300, open.y, open.x));
    EXPECT_TRUE(PathFlood_SiteSplitsArea(300, corridor.y, corridor.x));
    EXPECT_TRUE(PathFlood_SiteSplitsArea(300, -90000000, 90000000));  // outside the grid
}

}  // namespace

namespace {

// Of equally near cells the nearest-reachable fill keeps the first span that
// found the distance, and within a span the leftmost cell: pinned, since it
// decides where every peer sends an army whose goal is unreachable.
TEST_F(PathSearchTest, NearestReachableTiesArePinned) {
    PathField field(16, 16);
    field.ExploreAll(1);
    testWorld.Reset(field.grid());
    Build(field);
    PathSearchMask = {0x2, 0x10000, 0x10000100};
    for (int32_t r = 26; r <= 34; ++r) {
        for (int32_t c = 26; c <= 34; ++c) PathGrid_Cell(r, c)->word |= 0x100;
    }
    PathSearch_Reset();
    int64_t best = INT64_MAX;
    for (int32_t r = 0; r < 64; ++r) {
        for (int32_t c = 0; c < 64; ++c) {
            if (!Closed(r, c)) best = std::min(best, PathHex_Distance(r - 30, c - 30));
        }
    }
    struct Case {
        int32_t startRow, startColumn, row, column;
    };
    for (const Case& k : {Case{10, 10, 25, 30}, Case{50, 50, 35, 25}, Case{30, 10, 30, 25}}) {
        PathSearch_Reset();
        int32_t row, column;
        PathSearch_NearestReachable(30, 30, k.startRow, k.startColumn, &row, &column);
        EXPECT_EQ(PathHex_Distance(row - 30, column - 30), best);
        EXPECT_EQ(row, k.row);
        EXPECT_EQ(column, k.column);
    }
}

}  // namespace

namespace {

// The crowd's order with ties is the heap sort's, pinned: every peer must
// plan the same armies first.
TEST(PathCrowdTest, HeapSortOrderWithTiesIsPinned) {
    const int64_t keys[] = {2, 1, 2, 0, 2, 1, 3, 2, 5, 2};
    PathCrowdEntry entries[10];
    for (uint32_t i = 0; i < 10; ++i) entries[i] = {reinterpret_cast<ModelRuntime*>(uintptr_t{i + 1}), keys[i]};
    PathCrowd_HeapSort(entries, 10);
    std::vector<uintptr_t> order;
    for (uint32_t i = 0; i < 10; ++i) {
        order.push_back(reinterpret_cast<uintptr_t>(entries[i].runtime));
        if (i > 0) {
            EXPECT_LE(entries[i - 1].key, entries[i].key);
        }
    }
    // Not a stable order: 6 before 2, 10 before 3.
    EXPECT_EQ(order, (std::vector<uintptr_t>{4, 6, 2, 1, 10, 3, 8, 5, 7, 9}));
    PathCrowd_HeapSort(entries, 1);  // one entry: nothing to do
    PathCrowd_HeapSort(entries, 0);
}

}  // namespace
