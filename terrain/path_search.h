// The path search: where a moving army heads next on its way. A
// label-correcting wavefront spreads costs from the destination over the path
// grid; the army walks down the cost field from its own cell as far as a
// straight line stays free, which gives the next waypoint. Unexplored cells
// are passable but cost more; other armies' rings raise a cell's cost
// instead of closing it. Around the core: an escape for enclosed armies, the
// reachable cell nearest to an unreachable destination, and a crowd step that
// plans short straight moves for the armies near the mover on a scratch copy
// of the grid. Main thread only; integers only, so every peer agrees.
#pragma once

#include <cstddef>
#include <cstdint>

#include "terrain/path_grid.h"

struct Army;
struct ModelRuntime;
struct WorldContext;

// The masks of the army the search works for.
struct PathSearchMasks {
    uint32_t factionBit;    // 1 << (faction & 31): a cell with it is explored
    uint32_t armyRingBit;   // 0x10000 << clearance class
    uint32_t blockingMask;  // (0x1000000 << terrain class) | (256 << clearance class)
};
extern PathSearchMasks PathSearchMask;
// The masks of an army's faction with the classes of a runtime's model.
PathSearchMasks PathSearch_MasksFor(const Army* army, const ModelRuntime* runtime);
// Sets the masks from an army (its faction and its model's classes).
void PathSearch_SetMasks(const Army* army);

// The answer of a request, in world units.
struct PathSearchResult {
    int32_t waypointX, waypointY;
    int32_t destinationX, destinationY;
};
static_assert(sizeof(PathSearchResult) == 16);
static_assert(offsetof(PathSearchResult, destinationX) == 8);

// Closed for the wavefront: outside, or explored and blocked for the masks.
inline bool PathSearch_IsClosedFor(uint32_t word, uint32_t factionBit, uint32_t blockingMask) {
    return (word & kPathOutside) != 0 || ((word & factionBit) != 0 && (word & blockingMask) != 0);
}
inline bool PathSearch_IsClosed(uint32_t word) {
    return PathSearch_IsClosedFor(word, PathSearchMask.factionBit, PathSearchMask.blockingMask);
}

void PathSearch_Request(PathSearchResult* result, int32_t destinationY, int32_t destinationX, ModelRuntime* runtime,
                        WorldContext* world);
// Mark bit cleared and cost := kPathNoCost in every cell (a paused
// wavefront is forgotten).
void PathSearch_Reset();
// The wavefront from the source over the costs there are, to its end (see
// path_search.cpp for the stops); a paused one is finished first.
void PathSearch_Wavefront(uint32_t stages, const PathCell* goalCell, int32_t sourceRow, int32_t sourceColumn);
// The same wavefront, paused as soon as every cost a descent from
// `descentCell` reads is the one the full run leaves (or holds no less, where
// that cannot change the descent). PathSearch_FinishWavefront then runs the
// rest of it on the words it paused with: the cost field ends word for word
// as PathSearch_Wavefront leaves it. Whatever reads the cost field as a whole
// finishes it first; whatever overwrites every cost forgets it (Reset, the
// site test, grid create and release, PathSearch_ForgetPausedWavefront).
void PathSearch_WavefrontForDescent(uint32_t stages, const PathCell* goalCell, int32_t sourceRow,
                                    int32_t sourceColumn, const PathCell* descentCell);
void PathSearch_FinishWavefront();
void PathSearch_ForgetPausedWavefront();
bool PathSearch_WavefrontPaused();
// Tests switch the pausing off to compare the requests with full wavefronts.
void PathSearch_SetWavefrontPausing(bool on);
bool PathSearch_DescendToWaypoint(uint32_t extraMask, int32_t startRow, int32_t startColumn, PathCell* startCell,
                                  int32_t* row, int32_t* column, uint32_t* outExtraMask);
bool PathSearch_FindEscapeCell(int32_t row, int32_t column, int32_t* outRow, int32_t* outColumn);
bool PathSearch_LineBlocked(uint32_t extraMask, int32_t startRow, int32_t startColumn, const PathCell* startCell,
                            const PathCell* endCell);
void PathSearch_NearestReachable(int32_t destinationRow, int32_t destinationColumn, int32_t startRow,
                                 int32_t startColumn, int32_t* row, int32_t* column);
// Returns the point as (y high 32 bits, x low 32 bits).
uint64_t PathSearch_CrowdStep(int32_t targetY, int32_t targetX, ModelRuntime* runtime, WorldContext* world);
uint64_t PathSearch_PlanStraightMove(int32_t targetY, int32_t targetX, Army* requester, Army* army);
// The upward line walk from (0, 0) to (dr, dc), dr < 0 <= dc, by neighbour
// steps (up, right, up-right); visit sees every cell and stops the walk by
// answering true, which the walk then answers.
bool PathLine_WalkUpward(int64_t dr, int64_t dc, bool (*visit)(void*, int64_t row, int64_t column), void* argument);
// One army of the crowd step and its sort key.
struct PathCrowdEntry {
    ModelRuntime* runtime;
    int64_t key;
};
// Ascending by key with the heap sort every peer runs (equal keys end in the
// order it gives, not a stable one): insertion into a max-heap in list order,
// then root and last exchanged and the root sifted down (the larger child,
// the left one on equal keys, moves up while larger than the sinking key).
void PathCrowd_HeapSort(PathCrowdEntry* entries, uint32_t count);
bool PathFlood_SiteSplitsArea(int32_t radius, int32_t y, int32_t x);

inline int32_t PathPoint_Y(uint64_t point) { return static_cast<int32_t>(static_cast<uint32_t>(point >> 32)); }
inline int32_t PathPoint_X(uint64_t point) { return static_cast<int32_t>(static_cast<uint32_t>(point)); }
inline uint64_t PathPoint_Make(int32_t y, int32_t x) {
    return (uint64_t{static_cast<uint32_t>(y)} << 32) | static_cast<uint32_t>(x);
}

// The hex distance of the offset (i rows, j columns).
inline int64_t PathHex_Distance(int64_t i, int64_t j) {
    if (i >= 0 && j >= 0) return i + j;
    if (i < 0 && j < 0) return -i - j;
    const int64_t a = i < 0 ? -i : i, b = j < 0 ? -j : j;
    return a > b ? a : b;
}
