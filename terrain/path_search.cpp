// The path search over the path grid: the request, the wavefront, the
// descent, the line test, the escape, the nearest reachable cell, the crowd
// step with its straight-move plans, and the computer player's site test.
#include "terrain/path_search.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "core/ptr32.h"
#include "data/asset_common.h"
#include "terrain/path_reservation.h"
#include "terrain/path_world_slots.h"
#include "world/world_records.h"

PathSearchMasks PathSearchMask;

namespace {

// The world's move order, through its slot (nothing while it is empty).
void setMoveTarget(int32_t y, int32_t x, Army* army) {
    if (PathWorldSlots.Army_SetMoveTarget != nullptr) PathWorldSlots.Army_SetMoveTarget(y, x, army);
}

const uint8_t* definitionOf(const ModelRuntime* runtime) {
    return runtime == nullptr ? nullptr : Ptr32_ToPointer<uint8_t>(runtime->definition);
}
uint32_t definitionWord(const ModelRuntime* runtime, uint32_t offset) {
    const uint8_t* definition = definitionOf(runtime);
    return definition == nullptr ? 0 : AssetBytes_Get32(definition, offset);
}
ModelRuntime* runtimeOf(const Army* army) {
    return army == nullptr ? nullptr : Ptr32_ToPointer<ModelRuntime>(army->runtime);
}
Army* armyOf(const ModelRuntime* runtime) {
    return runtime == nullptr ? nullptr : Ptr32_ToPointer<Army>(runtime->army);
}
const WorldObject* nodeOf(const Army* army) {
    return army == nullptr ? nullptr : Ptr32_ToPointer<WorldObject>(army->node);
}
int32_t positionX(const Army* army) {
    const WorldObject* node = nodeOf(army);
    return node == nullptr ? 0 : node->matrix.m[9];
}
int32_t positionY(const Army* army) {
    const WorldObject* node = nodeOf(army);
    return node == nullptr ? 0 : node->matrix.m[10];
}

// The nearest path cell of a point, clamped to rows 1 .. height - 2 and
// columns 1 .. width - 2.
void clampedCellOf(int32_t y, int32_t x, int32_t* row, int32_t* column) {
    PathGrid_CellOfPoint(y, x, row, column);
    const int32_t maxRow = ActivePathGrid.height - 2, maxColumn = ActivePathGrid.width - 2;
    *row = *row < 1 ? 1 : *row > maxRow ? maxRow : *row;
    *column = *column < 1 ? 1 : *column > maxColumn ? maxColumn : *column;
}

void cellPosition(const PathCell* cell, int32_t* row, int32_t* column) {
    const ptrdiff_t index = cell - ActivePathGrid.cells;
    *row = static_cast<int32_t>(index / ActivePathGrid.width);
    *column = static_cast<int32_t>(index % ActivePathGrid.width);
}

// Neighbour offsets: up, up-right, right, left, down-left, down.
struct Offsets {
    ptrdiff_t up, upRight, right, left, downLeft, down;
};
Offsets offsets() {
    const ptrdiff_t w = ActivePathGrid.width;
    return {-w, -w + 1, 1, -1, w - 1, w};
}

// A cell and its six neighbours that lie on the grid (also the cells of a
// descent's first step).
struct DescentCells {
    const PathCell* cells[7];
    uint32_t count;
};
DescentCells descentCellsOf(const PathCell* cell) {
    DescentCells around{};
    int32_t row, column;
    cellPosition(cell, &row, &column);
    static constexpr int32_t kAround[7][2] = {{0, 0}, {-1, 0}, {-1, 1}, {0, 1}, {0, -1}, {1, -1}, {1, 0}};
    for (const auto& step : kAround) {
        const int64_t r = int64_t{row} + step[0], c = int64_t{column} + step[1];
        if (PathGrid_Contains(r, c)) {
            around.cells[around.count++] = PathGrid_Cell(static_cast<int32_t>(r), static_cast<int32_t>(c));
        }
    }
    return around;
}

bool hasCostAround(const PathCell* cell) {
    const DescentCells around = descentCellsOf(cell);
    for (uint32_t i = 0; i < around.count; ++i) {
        if (around.cells[i]->cost != kPathNoCost) return true;
    }
    return false;
}

}  // namespace

PathSearchMasks PathSearch_MasksFor(const Army* army, const ModelRuntime* runtime) {
    const uint32_t clearance = definitionWord(runtime, kModelClearanceClass);
    const uint32_t terrain = definitionWord(runtime, kModelTerrainClass);
    return {1u << ((army == nullptr ? 0 : army->faction) & 31), PathMask_Shift(0x10000, clearance),
            PathMask_Shift(kPathClass0, terrain) | PathMask_Shift(0x100, clearance)};
}

void PathSearch_SetMasks(const Army* army) { PathSearchMask = PathSearch_MasksFor(army, runtimeOf(army)); }

// ---------------------------------------------------------------------------
// Reset and wavefront

void PathSearch_Reset() {
    if (!PathGrid_Exists()) return;
    PathSearch_ForgetPausedWavefront();  // every cost it would store is cleared
    PathCell* cells = ActivePathGrid.cells;
    const size_t count = static_cast<size_t>(ActivePathGrid.width) * static_cast<size_t>(ActivePathGrid.height);
    for (size_t i = 0; i < count; ++i) {
        cells[i].word &= ~kPathMark;
        cells[i].cost = kPathNoCost;
    }
}

// The wavefront is a first-in first-out label-correcting flood from the
// source: a popped cell passes its cost plus the step into each neighbour
// that gets cheaper by it, and that neighbour is queued again. It runs in
// stages of 65,536 pops and stops at a stage's end when the goal or one of
// its neighbours holds a cost, after the last stage, or with the queue
// empty; nothing more is queued once the open list is full. Those stops
// decide which costs are left behind, so every form below runs the one loop.
//
// The request only descends from the army's cell, and most of the flood
// after the costs that descent reads are settled is not needed for its
// path. No step costs less than 3 and every store comes from a popped cell's
// current cost, so with m the lowest cost of the cells still queued, every
// cost stored from now on is m + 3 or more: a cell at m + 3 or below keeps
// its cost to the end. Let c be the lowest cost of the army's cell and its
// six neighbours, c < m + 3. Those at c keep it, and every other cell of the
// seven ends at c or above (it is above c now, and a store is >= m + 3 > c),
// so the first step of the descent (the first neighbour in its order at the
// lowest cost below the cell's own) picks the same neighbour, or stops, as
// on the final costs. From a cell at a cost below m + 3 on, the neighbours
// cheaper than it are final already and no other one can fall below it, so
// every later step is the same too; the line tests read words only, and the
// cell it stops on holds its final cost, so "at the source" (cost 0) is
// answered alike. The request therefore pauses the flood there: its queue
// window, stages, pops and masks stay with the grid (pausedWavefront) and
// the first change of each word from then on is noted with the old word
// (pausedWords), so that the rest of the very same loop can be run later,
// on the words of its own run, to exactly the costs the plain run leaves.
// Whatever reads the cost field as a whole finishes it first, whatever
// overwrites the costs forgets it.

namespace {

constexpr uint32_t kWavefrontStage = 0x10000;
// Pops between looks at the descent's cells while none has a cost yet.
constexpr uint32_t kDescentLookPeriod = 256;

// One pop's relaxations: the six neighbours of `cell` in the search's order
// (up, up-right, right, left, down-left, down). kChecked: the open list may
// fill on the way; otherwise the caller leaves room for six entries.
template <bool kChecked>
[[gnu::always_inline]] inline void relaxAround(PathCell* cells, uint32_t index, ptrdiff_t width, uint32_t faction,
                                               uint32_t ring, uint32_t blocking, uint32_t*& tail, uint32_t* end) {
    PathCell* const cell = cells + index;
    const uint32_t cost = cell->cost;
    auto relax = [&](PathCell* next) {
        // No step costs less than 3, so a neighbour at cost + 3 or below is
        // never lowered: most neighbours of the front are passed over by this
        // one comparison, before their words are tested. (Taken costs stay
        // far below 2^32 - 12: each is at most 12 per entry queued before it.)
        const uint32_t old = next->cost;
        if (cost + 3 >= old) return;
        const uint32_t word = next->word;
        if (PathSearch_IsClosedFor(word, faction, blocking)) return;  // the run's masks
        const uint32_t step = (word & faction) == 0 ? 4 : (word & ring) != 0 ? 12 : 3;
        const uint32_t nextCost = cost + step;
        if (nextCost >= old) return;
        if constexpr (kChecked) {
            if (tail == end) return;
        }
        next->cost = nextCost;
        *tail++ = static_cast<uint32_t>(next - cells);
    };
    PathCell* const above = cell - width;
    PathCell* const below = cell + width;
    relax(above);
    relax(above + 1);
    relax(cell + 1);
    relax(cell - 1);
    relax(below - 1);
    relax(below);
}

// The wavefront loop from the state in `run`. With kPausable it looks, no
// more often than once per queued entry popped since, for the point where
// the descent from `descentCell` reads only settled costs (see above), and
// there leaves the state in `run` and answers true. False: the loop ran to
// its end. The pops run in stretches up to the next stage end or look, with
// room in the open list for all they can queue, so that a pop tests neither.
template <bool kPausable>
bool runWavefront(PathPausedWavefront& run, const PathCell* descentCell) {
    uint32_t* const end = ActivePathGrid.openEnd;
    uint32_t* head = run.head;
    uint32_t* tail = run.tail;
    uint32_t stages = run.stages, taken = run.taken;
    const PathCell* const goalCell = run.goalCell;
    PathCell* const cells = ActivePathGrid.cells;
    const ptrdiff_t width = ActivePathGrid.width;
    const uint32_t ring = run.armyRingBit, faction = run.factionBit, blocking = run.blockingMask;
    DescentCells descent{};
    if constexpr (kPausable) descent = descentCellsOf(descentCell);
    uint32_t nextLook = taken + kDescentLookPeriod;
    while (head != tail) {
        // The pops up to the next stage end or look (at least one: both lie
        // ahead of `taken`).
        uint32_t stretch = kWavefrontStage - (taken & (kWavefrontStage - 1));
        if constexpr (kPausable) stretch = std::min(stretch, nextLook - taken);
        const size_t room = static_cast<size_t>(end - tail) / 6;
        if (room > 0) {
            uint32_t* const stop = head + std::min(size_t{stretch}, room);
            uint32_t* const first = head;
            do {
                const uint32_t index = *head++;
                if ((cells[index].word & kPathMark) == 0) {
                    relaxAround<false>(cells, index, width, faction, ring, blocking, tail, end);
                }
            } while (head != tail && head != stop);
            taken += static_cast<uint32_t>(head - first);
        } else {
            // Fewer than six entries left: one pop, each entry tested.
            const uint32_t index = *head++;
            if ((cells[index].word & kPathMark) == 0) {
                relaxAround<true>(cells, index, width, faction, ring, blocking, tail, end);
            }
            ++taken;
        }
        if ((taken & (kWavefrontStage - 1)) == 0) {
            if (goalCell != nullptr && hasCostAround(goalCell)) return false;
            if (stages <= 1) return false;
            --stages;
        }
        if constexpr (kPausable) {
            if (taken == nextLook && head != tail) {
                uint32_t settled = kPathNoCost;
                for (uint32_t i = 0; i < descent.count; ++i) settled = std::min(settled, descent.cells[i]->cost);
                if (settled == kPathNoCost) {
                    nextLook = taken + kDescentLookPeriod;
                    continue;
                }
                uint32_t lowestQueued = kPathNoCost;
                for (const uint32_t* queued = head; queued != tail; ++queued) {
                    lowestQueued = std::min(lowestQueued, cells[*queued].cost);
                }
                if (uint64_t{settled} < uint64_t{lowestQueued} + 3) {
                    run.head = head;
                    run.tail = tail;
                    run.stages = stages;
                    run.taken = taken;
                    return true;
                }
                // The scan is paid for by as many pops again.
                nextLook = taken + std::max(static_cast<uint32_t>(tail - head), kDescentLookPeriod);
            }
        }
    }
    return false;
}

// The state of a wavefront about to pop the source.
PathPausedWavefront startWavefront(uint32_t stages, const PathCell* goalCell, int32_t sourceRow,
                                   int32_t sourceColumn) {
    PathCell* source = PathGrid_Cell(sourceRow, sourceColumn);
    source->cost = 0;
    uint32_t* list = ActivePathGrid.openList;
    *list = static_cast<uint32_t>(source - ActivePathGrid.cells);
    return {false, list, list + 1, stages, 0, goalCell, PathSearchMask.factionBit, PathSearchMask.armyRingBit,
            PathSearchMask.blockingMask};
}

}  // namespace

void PathSearch_Wavefront(uint32_t stages, const PathCell* goalCell, int32_t sourceRow, int32_t sourceColumn) {
    PathSearch_FinishWavefront();  // the flood builds on the costs there are
    if (!PathGrid_Exists() || !PathGrid_Contains(sourceRow, sourceColumn)) return;
    PathPausedWavefront run = startWavefront(stages, goalCell, sourceRow, sourceColumn);
    runWavefront<false>(run, nullptr);
}

namespace {
bool wavefrontPausing = true;
}

void PathSearch_SetWavefrontPausing(bool on) { wavefrontPausing = on; }

void PathSearch_WavefrontForDescent(uint32_t stages, const PathCell* goalCell, int32_t sourceRow,
                                    int32_t sourceColumn, const PathCell* descentCell) {
    PathSearch_FinishWavefront();
    if (!PathGrid_Exists() || !PathGrid_Contains(sourceRow, sourceColumn)) return;
    PathPausedWavefront run = startWavefront(stages, goalCell, sourceRow, sourceColumn);
    if (!wavefrontPausing || descentCell == nullptr) {
        runWavefront<false>(run, nullptr);
        return;
    }
    if (!runWavefront<true>(run, descentCell)) return;
    PathGrid_BeginPausedWords();
    run.paused = true;
    ActivePathGrid.pausedWavefront = run;
}

void PathSearch_FinishWavefront() {
    if (!ActivePathGrid.pausedWavefront.paused) return;
    PathPausedWavefront run = ActivePathGrid.pausedWavefront;
    ActivePathGrid.pausedWavefront = {};
    PathGrid_SwapPausedWords();  // the words it paused with
    runWavefront<false>(run, nullptr);
    PathGrid_SwapPausedWords();  // the words of now
    ActivePathGrid.pausedWords.clear();
}

void PathSearch_ForgetPausedWavefront() { ActivePathGrid.pausedWavefront = {}; }

bool PathSearch_WavefrontPaused() { return ActivePathGrid.pausedWavefront.paused; }

// ---------------------------------------------------------------------------
// Line test

bool PathLine_WalkUpward(int64_t dr, int64_t dc, bool (*visit)(void*, int64_t, int64_t), void* argument) {
    int64_t r = 0, c = 0, e = 0;
    const int64_t threshold = -(dr + dc);
    // At most one visit per step of the walk: -dr + dc + 1 cells.
    for (int64_t guard = 0; guard <= -dr + dc; ++guard) {
        if (visit(argument, r, c)) return true;
        if (r == dr && c == dc) return false;
        if (e < threshold) {
            --r;
            e += 2 * dc;
        } else {
            if (e == threshold) {
                --r;
                e += 2 * dc;
            }
            e += 2 * dr;
            ++c;
        }
        if (r < dr || c > dc) return false;  // never past the end
    }
    return false;
}

bool PathSearch_LineBlocked(uint32_t extraMask, int32_t startRow, int32_t startColumn, const PathCell* startCell,
                            const PathCell* endCell) {
    if (!PathGrid_Exists()) return true;
    int32_t endRow, endColumn;
    cellPosition(endCell, &endRow, &endColumn);
    const uint32_t blocking = extraMask | PathSearchMask.blockingMask;
    const uint32_t faction = PathSearchMask.factionBit;
    auto blocks = [&](int32_t r, int32_t c) {
        if (r == startRow && c == startColumn) return false;  // the start is never tested
        const uint32_t word = PathGrid_Cell(r, c)->word;
        return (word & kPathOutside) != 0 || (word & faction) == 0 || (word & blocking) != 0;
    };
    (void)startCell;
    int64_t r0 = startRow, c0 = startColumn, r1 = endRow, c1 = endColumn;
    int64_t dr = r1 - r0, dc = c1 - c0;
    if (dc < 0) {
        std::swap(r0, r1);
        std::swap(c0, c1);
        dr = -dr;
        dc = -dc;
    }
    if (dr < 0) {
        struct Walk {
            int64_t r0, c0;
            decltype(blocks)* test;
        } walk{r0, c0, &blocks};
        return PathLine_WalkUpward(dr, dc, [](void* argument, int64_t r, int64_t c) {
            auto* w = static_cast<Walk*>(argument);
            return (*w->test)(static_cast<int32_t>(w->r0 + r), static_cast<int32_t>(w->c0 + c));
        }, &walk);
    }
    // Downward or level: a band three columns wide around the line.
    if (dc == 0) {
        for (int64_t r = 0; r <= dr; ++r) {
            if (blocks(static_cast<int32_t>(r0 + r), static_cast<int32_t>(c0))) return true;
        }
        return false;
    }
    for (int64_t j = 0; j <= dc; ++j) {
        const int64_t top = j == 0 ? 0 : (j - 1) * dr / dc;
        const int64_t ceiling = ((j + 1) * dr + dc - 1) / dc;
        const int64_t bottom = ceiling < dr ? ceiling : dr;
        for (int64_t r = top; r <= bottom; ++r) {
            if (blocks(static_cast<int32_t>(r0 + r), static_cast<int32_t>(c0 + j))) return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Descent

bool PathSearch_DescendToWaypoint(uint32_t extraMask, int32_t startRow, int32_t startColumn, PathCell* startCell,
                                  int32_t* row, int32_t* column, uint32_t* outExtraMask) {
    PathCell* q = startCell;
    PathCell* result = startCell;
    const Offsets o = offsets();
    const ptrdiff_t order[6] = {o.up, o.upRight, o.left, o.right, o.downLeft, o.down};
    for (;;) {
        if ((q->word & PathSearchMask.armyRingBit) != 0) extraMask = 0;
        PathCell* best = nullptr;
        uint32_t bestCost = q->cost;
        for (ptrdiff_t offset : order) {
            PathCell* next = q + offset;
            if (next->cost < bestCost) {
                bestCost = next->cost;
                best = next;
            }
        }
        if (best == nullptr) {
            result = q;
            break;
        }
        if (PathSearch_LineBlocked(extraMask, startRow, startColumn, startCell, best)) {
            result = q == startCell ? best : q;
            break;
        }
        q = best;
    }
    cellPosition(result, row, column);
    if (outExtraMask != nullptr) *outExtraMask = extraMask;
    return result->cost == 0;
}

// ---------------------------------------------------------------------------
// Escape

bool PathSearch_FindEscapeCell(int32_t row, int32_t column, int32_t* outRow, int32_t* outColumn) {
    const uint32_t mask = PathSearchMask.blockingMask | kPathOutside;
    const PathCell* cell = PathGrid_Cell(row, column);
    const Offsets o = offsets();
    if ((cell->word & mask) == 0 || (cell[o.up].word & mask) == 0 || (cell[o.upRight].word & mask) == 0 ||
        (cell[o.right].word & mask) == 0 || (cell[o.left].word & mask) == 0 ||
        (cell[o.downLeft].word & mask) == 0 || (cell[o.down].word & mask) == 0) {
        return false;
    }
    *outRow = row;
    *outColumn = column;
    const int32_t firstRow = row - 16 < 0 ? 0 : row - 16;
    const int32_t lastRow = row + 15 >= ActivePathGrid.height ? ActivePathGrid.height - 1 : row + 15;
    const int32_t firstColumn = column - 16 < 0 ? 0 : column - 16;
    const int32_t lastColumn = column + 15 >= ActivePathGrid.width ? ActivePathGrid.width - 1 : column + 15;
    int64_t best = INT64_MAX;
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        for (int32_t c = firstColumn; c <= lastColumn; ++c) {
            if ((PathGrid_Cell(r, c)->word & mask) != 0) continue;
            const int64_t distance = PathHex_Distance(r - row, c - column);
            if (distance < best) {
                best = distance;
                *outRow = r;
                *outColumn = c;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Nearest reachable cell

namespace {

struct NearestState {
    int32_t destinationRow, destinationColumn;
    int64_t best;
    int32_t row, column;
};

bool nearestCanStart(const PathCell* cell) { return (cell->word & (kPathOutside | kPathMark)) == 0; }
bool nearestCanTake(const PathCell* cell) {
    return cell->cost == kPathNoCost && (cell->word & (kPathOutside | kPathMark)) == 0 &&
           !PathSearch_IsClosed(cell->word);
}
void markCell(PathCell* cell) { cell->word |= kPathMark; }

// The nearest cell of a span to the destination: the hex distance over a row
// is flat between two columns and grows by one per column outside them; of
// equally near cells the leftmost is taken.
void nearestOnSpan(void* argument, int32_t row, int32_t first, int32_t last) {
    auto* state = static_cast<NearestState*>(argument);
    const int64_t i = int64_t{row} - state->destinationRow;
    const int64_t flatFirst = i >= 0 ? -i : 0, flatLast = i >= 0 ? 0 : -i;
    const int64_t a = int64_t{first} - state->destinationColumn, b = int64_t{last} - state->destinationColumn;
    int64_t j;
    if (b < flatFirst) {
        j = b;
    } else if (a > flatLast) {
        j = a;
    } else {
        j = a > flatFirst ? a : flatFirst;
    }
    const int64_t distance = PathHex_Distance(i, j);
    if (distance < state->best) {
        state->best = distance;
        state->row = row;
        state->column = static_cast<int32_t>(j + state->destinationColumn);
    }
}

}  // namespace

void PathSearch_NearestReachable(int32_t destinationRow, int32_t destinationColumn, int32_t startRow,
                                 int32_t startColumn, int32_t* row, int32_t* column) {
    PathSearch_FinishWavefront();  // the fill takes only cells without a cost
    NearestState state{destinationRow, destinationColumn, INT64_MAX, startRow, startColumn};
    PathRegion_ScanFill(startRow, startColumn, nearestCanStart, nearestCanTake, markCell, nearestOnSpan, &state);
    *row = state.row;
    *column = state.column;
}

// ---------------------------------------------------------------------------
// Straight-move plans and the crowd step

namespace {

// Stamps static rings at the end of every piece of the segment, halving
// pieces until both extents are at most 576 (at most 63 pieces waiting; a
// piece is stamped whole when no room is left). The ends come in order along
// the segment and are stamped as runs, rings beyond `lastRing` no wider than
// it (see PathRings_MarkStaticRun).
void stampMove(int32_t radius, int32_t fromY, int32_t fromX, int32_t toY, int32_t toX, uint32_t lastRing) {
    struct Piece {
        int64_t y0, x0, y1, x1;
    };
    Piece pieces[63];
    uint32_t count = 0;
    constexpr uint32_t kRun = 256;
    int32_t ys[kRun], xs[kRun];
    uint32_t stamps = 0;
    pieces[count++] = {fromY, fromX, toY, toX};
    while (count > 0) {
        const Piece piece = pieces[--count];
        const int64_t dy = piece.y1 - piece.y0, dx = piece.x1 - piece.x0;
        const bool small = (dy < 0 ? -dy : dy) <= 576 && (dx < 0 ? -dx : dx) <= 576;
        if (small || count + 2 > 63) {
            ys[stamps] = static_cast<int32_t>(piece.y1);
            xs[stamps] = static_cast<int32_t>(piece.x1);
            if (++stamps == kRun) {
                PathRings_MarkStaticRun(radius, ys, xs, stamps, lastRing);
                stamps = 0;
            }
            continue;
        }
        const int64_t my = (piece.y0 + piece.y1) >> 1, mx = (piece.x0 + piece.x1) >> 1;
        pieces[count++] = {my, mx, piece.y1, piece.x1};
        pieces[count++] = {piece.y0, piece.x0, my, mx};
    }
    PathRings_MarkStaticRun(radius, ys, xs, stamps, lastRing);
}

// The plan of PathSearch_PlanStraightMove; its stamps reach ring `lastRing`
// in full (the wider rings no farther).
uint64_t planStraightMove(int32_t targetY, int32_t targetX, Army* requester, Army* army, uint32_t lastRing);

}  // namespace

uint64_t PathSearch_PlanStraightMove(int32_t targetY, int32_t targetX, Army* requester, Army* army) {
    return planStraightMove(targetY, targetX, requester, army, 7);
}

namespace {

uint64_t planStraightMove(int32_t targetY, int32_t targetX, Army* requester, Army* army, uint32_t lastRing) {
    ModelRuntime* runtime = runtimeOf(army);
    if (runtime == nullptr || !PathGrid_Exists()) return PathPoint_Make(targetY, targetX);
    PathRings_CallUnmarkHook(nullptr, runtime);
    const int32_t y = positionY(army), x = positionX(army);
    int32_t row, column;
    clampedCellOf(y, x, &row, &column);
    const bool self = army == requester;
    if (!self) {
        targetX = army->stepPoint[0];
        targetY = army->stepPoint[1];
    }
    PathSearch_SetMasks(army);
    int32_t escapeRow, escapeColumn;
    const bool enclosed = PathSearch_FindEscapeCell(row, column, &escapeRow, &escapeColumn);
    if (enclosed) {
        targetY = PathGrid_CentreY(escapeRow);
        targetX = PathGrid_CentreX(escapeRow, escapeColumn);
    } else {
        int32_t targetRow, targetColumn;
        clampedCellOf(targetY, targetX, &targetRow, &targetColumn);
        if (PathSearch_LineBlocked(0, row, column, PathGrid_Cell(row, column), PathGrid_Cell(targetRow, targetColumn))) {
            targetY = PathGrid_CentreY(targetRow);
            targetX = PathGrid_CentreX(targetRow, targetColumn);
        }
    }
    const bool improved = PathingMode_IsImproved();
    const bool standing = (army->flags & 0x3) == 0;
    bool sidestep = false;
    if (improved && !self && standing) {
        if (enclosed) {
            int32_t sx, sy;
            if (PathAvoid_CrowdSidestep(runtime, &sx, &sy)) {
                targetX = sx;
                targetY = sy;
                sidestep = true;
            }
        } else {
            targetX = x;
            targetY = y;
        }
    }
    stampMove(static_cast<int32_t>(definitionWord(runtime, kModelFootprintRadius)), y, x, targetY, targetX, lastRing);
    if (self) return PathPoint_Make(targetY, targetX);
    if (targetX == army->stepPoint[0] && targetY == army->stepPoint[1]) return PathPoint_Make(targetY, targetX);
    if (!improved || !standing) {
        setMoveTarget(targetY, targetX, army);
    } else if (sidestep) {
        PathReservation_SetTarget(army, targetX, targetY);
    } else if (enclosed) {
        setMoveTarget(targetY, targetX, army);
    }
    return PathPoint_Make(targetY, targetX);
}

uint32_t spanMask(int64_t radius, int64_t centre) {
    const int64_t first = (centre - radius) >> 14, last = (centre + radius) >> 14;
    if (last < first) return 0;
    if (last - first >= 31) return 0xFFFFFFFFu;
    uint32_t mask = 0;
    for (int64_t c = first; c <= last; ++c) mask |= 1u << (static_cast<uint64_t>(c) & 31);
    return mask;
}

}  // namespace

void PathCrowd_HeapSort(PathCrowdEntry* entries, uint32_t count) {
    if (count < 2) return;
    for (uint32_t i = 1; i < count; ++i) {
        uint32_t j = i;
        while (j > 0) {
            const uint32_t parent = (j - 1) / 2;
            if (!(entries[parent].key < entries[j].key)) break;
            std::swap(entries[parent], entries[j]);
            j = parent;
        }
    }
    for (uint32_t end = count - 1; end > 0; --end) {
        std::swap(entries[0], entries[end]);
        const PathCrowdEntry sinking = entries[0];
        uint32_t j = 0;
        for (;;) {
            const uint32_t left = 2 * j + 1;
            if (left >= end) break;
            uint32_t child = left;
            if (left + 1 < end && entries[left + 1].key > entries[left].key) child = left + 1;
            if (!(entries[child].key > sinking.key)) break;
            entries[j] = entries[child];
            j = child;
        }
        entries[j] = sinking;
    }
}

uint64_t PathSearch_CrowdStep(int32_t targetY, int32_t targetX, ModelRuntime* runtime, WorldContext* world) {
    Army* requester = armyOf(runtime);
    if (requester == nullptr || !PathGrid_Exists()) return PathPoint_Make(targetY, targetX);
    // The step works on the grid and leaves it as it was by undoing the ring
    // marking, the only writing here (the improved mode's sidesteps only read
    // the grid): the same grid as working on a copy, without copying it.
    const bool improved = PathingMode_IsImproved();
    if (improved) PathAvoid_NoteMove(runtime, targetY, targetX, world);
    PathGrid_BeginMarkUndo();

    const int64_t sy = positionY(requester), sx = positionX(requester);
    const int64_t ady = targetY > sy ? targetY - sy : sy - targetY;
    const int64_t adx = targetX > sx ? targetX - sx : sx - targetX;
    const int64_t half = (ady > adx ? ady : adx) + definitionWord(runtime, kModelFootprintRadius);
    const uint32_t boxX = spanMask(half, (sx + targetX) >> 1);
    const uint32_t boxY = spanMask(half, (sy + targetY) >> 1);
    PathCrowdEntry entries[32];
    uint32_t count = 0;
    const PathWorldSlotTable& slots = PathWorldSlots;
    for (WorldObject* object = slots.WorldModelList_First != nullptr ? slots.WorldModelList_First(world) : nullptr;
         object != nullptr && count < 32; object = slots.WorldModelList_Next(world, object)) {
        ModelRuntime* entry = PathObject_Runtime(object);
        if (entry == nullptr || (object->bandX & boxX) == 0 || (object->bandY & boxY) == 0) continue;
        if (definitionWord(entry, kModelMobileWord) == 0) continue;
        entries[count++] = {entry, 0};
    }
    if (count > 1) {
        for (uint32_t i = 0; i < count; ++i) {
            const Army* army = armyOf(entries[i].runtime);
            int64_t key;
            if (army == nullptr) {
                key = 2 + int64_t{definitionWord(entries[i].runtime, kModelCrowdRank)};
            } else if ((army->flags & 0x2) != 0) {
                key = 0;
            } else if (army->faction != requester->faction) {
                key = 1;
            } else if ((army->flags & 0x1) != 0) {
                key = 2;
            } else {
                key = 2 + int64_t{definitionWord(entries[i].runtime, kModelCrowdRank)};
            }
            entries[i].key = key;
        }
        PathCrowd_HeapSort(entries, count);
    }
    // Everything marked from here is undone at the end, and what reads the
    // grid until then (each plan's escape and line tests with its army's
    // masks) tests one ring: the static ring of the army's clearance class.
    // Static rings wider than the widest of those tested are not drawn out,
    // and army rings, which none of them tests, are not written (the hooks
    // still note where each army was marked).
    uint32_t testedRings = 0, testedArmyRings = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (const Army* army = armyOf(entries[i].runtime); army != nullptr) {
            const uint32_t blocking = PathSearch_MasksFor(army, runtimeOf(army)).blockingMask;
            testedRings |= (blocking & kPathStaticRings) >> 8;
            testedArmyRings |= blocking & kPathArmyRings;
        }
    }
    const uint32_t lastRing = testedRings == 0 ? 0 : 31 - static_cast<uint32_t>(std::countl_zero(testedRings));
    if (testedArmyRings == 0) PathGrid_SkipArmyRingsUntilUndo();
    for (uint32_t i = 0; i < count; ++i) PathRings_CallMarkHook(world, entries[i].runtime);
    for (uint32_t i = 0; i < count; ++i) {
        Army* army = armyOf(entries[i].runtime);
        if (army == nullptr) continue;
        if (entries[i].key == 1 && count > 1) {
            // A hostile army stands fast: static rings where it is (remembered
            // for the other crowd steps of the tick).
            const int32_t y = positionY(army), x = positionX(army);
            PathRings_MarkStaticRun(static_cast<int32_t>(definitionWord(entries[i].runtime, kModelFootprintRadius)),
                                    &y, &x, 1, lastRing);
        } else if (army == requester) {
            const uint64_t point = planStraightMove(targetY, targetX, requester, army, lastRing);
            targetY = PathPoint_Y(point);
            targetX = PathPoint_X(point);
        } else {
            planStraightMove(targetY, targetX, requester, army, lastRing);
        }
    }
    PathGrid_UndoMarks();
    if (improved) PathAvoid_ForgetMove();
    return PathPoint_Make(targetY, targetX);
}

// ---------------------------------------------------------------------------
// The request

void PathSearch_Request(PathSearchResult* result, int32_t destinationY, int32_t destinationX, ModelRuntime* runtime,
                        WorldContext* world) {
    Army* army = armyOf(runtime);
    if (!PathGrid_Exists() || army == nullptr) {
        *result = {destinationX, destinationY, destinationX, destinationY};
        return;
    }
    const int32_t armyY = positionY(army), armyX = positionX(army);
    int32_t destinationRow, destinationColumn, armyRow, armyColumn;
    clampedCellOf(destinationY, destinationX, &destinationRow, &destinationColumn);
    clampedCellOf(armyY, armyX, &armyRow, &armyColumn);
    ModelRuntime* linked = Ptr32_ToPointer<ModelRuntime>(runtime->partner);
    if (linked != nullptr) PathRings_CallUnmarkHook(world, linked);
    PathRings_CallUnmarkHook(world, runtime);
    PathSearch_SetMasks(army);
    const bool improved = PathingMode_IsImproved();
    if (improved) PathReservation_BlockClaimedBlocker(army, armyRow, armyColumn);

    PathCell* armyCell = PathGrid_Cell(armyRow, armyColumn);
    int32_t escapeRow, escapeColumn;
    uint64_t waypoint;
    if (PathSearch_FindEscapeCell(armyRow, armyColumn, &escapeRow, &escapeColumn)) {
        if (escapeRow == armyRow && escapeColumn == armyColumn) {
            waypoint = PathPoint_Make(armyY, armyX);
            destinationY = armyY;
            destinationX = armyX;
        } else {
            waypoint = PathSearch_CrowdStep(PathGrid_CentreY(escapeRow), PathGrid_CentreX(escapeRow, escapeColumn),
                                            runtime, world);
        }
    } else if (!PathSearch_LineBlocked(PathSearchMask.armyRingBit, armyRow, armyColumn, armyCell,
                                       PathGrid_Cell(destinationRow, destinationColumn))) {
        waypoint = PathSearch_CrowdStep(destinationY, destinationX, runtime, world);
    } else {
        PathSearch_Reset();
        PathSearch_WavefrontForDescent(6, armyCell, destinationRow, destinationColumn, armyCell);
        if (!hasCostAround(armyCell)) {
            int32_t nearRow, nearColumn;
            PathSearch_NearestReachable(destinationRow, destinationColumn, armyRow, armyColumn, &nearRow, &nearColumn);
            PathSearch_Reset();
            PathSearch_WavefrontForDescent(6, armyCell - ActivePathGrid.width, nearRow, nearColumn, armyCell);
            destinationY = PathGrid_CentreY(nearRow);
            destinationX = PathGrid_CentreX(nearRow, nearColumn);
        }
        const uint32_t extra = (army->flags & 0x2) != 0 ? 0 : PathSearchMask.armyRingBit;
        int32_t stopRow, stopColumn;
        if (PathSearch_DescendToWaypoint(extra, armyRow, armyColumn, armyCell, &stopRow, &stopColumn, nullptr)) {
            waypoint = PathSearch_CrowdStep(destinationY, destinationX, runtime, world);
        } else {
            waypoint = PathSearch_CrowdStep(PathGrid_CentreY(stopRow), PathGrid_CentreX(stopRow, stopColumn), runtime,
                                            world);
        }
    }
    if (improved) PathReservation_RestoreAfterSearch(army);
    if (linked != nullptr) PathRings_CallMarkHook(world, linked);
    PathRings_CallMarkHook(world, runtime);
    *result = {PathPoint_X(waypoint), PathPoint_Y(waypoint), destinationX, destinationY};
}

// ---------------------------------------------------------------------------
// The computer player's site test

namespace {

uint32_t discSquare;

template <bool kDown>
uint32_t countDisc(int32_t objectY, int32_t objectX, int32_t cellY, int32_t cellX, PathCell* cell) {
    if (cell == nullptr || (cell->word & kPathOutside) != 0) return 0;
    const uint32_t dx = static_cast<uint32_t>(cellX) - static_cast<uint32_t>(objectX);
    const uint32_t dx2 = dx * dx;
    uint32_t dy = static_cast<uint32_t>(cellY) - static_cast<uint32_t>(objectY);
    if (dx2 + dy * dy > discSquare) return 0;
    uint32_t steps = 0;
    for (;;) {
        cell->word &= ~kPathMark;
        cell->cost += 1;
        cell = kDown ? PathRings_StepDown(cell) : PathRings_StepUp(cell);
        if (cell == nullptr) break;
        dy += kDown ? static_cast<uint32_t>(-999) : 999u;
        ++steps;
        if (dx2 + dy * dy > discSquare) break;
    }
    return steps;
}

void countDiscAround(uint32_t distance, int32_t y, int32_t x) {
    discSquare = distance * distance;
    PathRings_WalkAround(y, x, countDisc<false>, countDisc<true>);
}

// A rim cell: not outside, counted, marked, beside an uncounted cell.
bool isRim(const PathCell* cell) {
    if ((cell->word & kPathOutside) != 0 || cell->cost == 0 || (cell->word & kPathMark) == 0) return false;
    const Offsets o = offsets();
    return cell[o.up].cost == 0 || cell[o.upRight].cost == 0 || cell[o.right].cost == 0 || cell[o.left].cost == 0 ||
           cell[o.downLeft].cost == 0 || cell[o.down].cost == 0;
}

bool findRim(int32_t* row, int32_t* column) {
    for (int32_t r = 4; r < ActivePathGrid.height - 4; ++r) {
        for (int32_t c = 4; c < ActivePathGrid.width - 4; ++c) {
            if (isRim(PathGrid_Cell(r, c))) {
                *row = r;
                *column = c;
                return true;
            }
        }
    }
    return false;
}

bool siteCanStart(const PathCell* cell) { return (cell->word & (kPathOutside | kPathMark)) == 0; }
bool siteCanTake(const PathCell* cell) { return (cell->word & 0xF0007F01u) == 0; }
bool rimCanTake(const PathCell* cell) { return (cell->word & kPathMark) != 0 && cell->cost != 0; }
void unmarkCell(PathCell* cell) { cell->word &= ~kPathMark; }
void noSpan(void*, int32_t, int32_t, int32_t) {}

}  // namespace

bool PathFlood_SiteSplitsArea(int32_t radius, int32_t y, int32_t x) {
    if (!PathGrid_Exists()) return true;
    PathSearch_ForgetPausedWavefront();  // every cost is overwritten
    PathCell* cells = ActivePathGrid.cells;
    const size_t count = static_cast<size_t>(ActivePathGrid.width) * static_cast<size_t>(ActivePathGrid.height);
    for (size_t i = 0; i < count; ++i) {
        cells[i].word |= kPathMark;
        cells[i].cost = 0;
    }
    int32_t row, column;
    PathGrid_CellOfPoint(y, x, &row, &column);
    if (!PathGrid_Contains(row, column)) return true;
    countDiscAround(static_cast<uint32_t>(radius) * 3u + 3099u, y, x);
    PathRegion_ScanFill(row, column, siteCanStart, siteCanTake, [](PathCell* cell) { cell->word |= kPathMark; },
                        noSpan, nullptr);
    countDiscAround(static_cast<uint32_t>(radius) + 3099u, y, x);
    int32_t rimRow, rimColumn;
    if (!findRim(&rimRow, &rimColumn)) return false;
    PathRegion_ScanFill(rimRow, rimColumn, rimCanTake, rimCanTake, unmarkCell, noSpan, nullptr);
    return findRim(&rimRow, &rimColumn);
}
