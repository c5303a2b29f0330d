// The path grid: the terrain as the path search sees it. Four path cells per
// field cell in each direction, one 8-byte cell each: a flag word (which
// players explored the place, which clearance rings of static objects and of
// armies cover it, which terrain classes it blocks, whether it lies outside)
// and the search's cost word. Every object stamps its clearance rings into the
// grid through its class's path hooks.
//
// Geometry: path cell (pr, pc), rows stored one after another; like the field
// rows, each path row is shifted half a cell against the previous one, so the
// six neighbours of (pr, pc) are (pr-1, pc), (pr-1, pc+1), (pr, pc+1),
// (pr, pc-1), (pr+1, pc-1) and (pr+1, pc). Neighbouring cells are about 576
// world units apart in x, rows about 500 in y; two rows down and one column
// left lies straight below (999 units lower).
//
// Main thread only (session start and the simulation tick).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "terrain/field_grid.h"

struct WorldContext;
struct WorldObject;
struct ModelRuntime;
struct Army;

struct PathCell {
    uint32_t word;  // PathCellWord bits
    uint32_t cost;  // search cost; kPathNoCost = none yet
};
static_assert(sizeof(PathCell) == 8);

// PathCellWord bits.
inline constexpr uint32_t kPathMark = 0x1;               // work bit of fills and searches
inline constexpr uint32_t kPathExploredBits = 0xFE;      // bit k: explored by player k (1..7)
inline constexpr uint32_t kPathStaticRings = 0xFF00;     // bit 8 + k: within static ring k
inline constexpr uint32_t kPathArmyRings = 0xFF0000;     // bit 16 + k: within army ring k
inline constexpr uint32_t kPathClass0 = 0x1000000;       // terrain class 0 (bit 24 + t: class t)
inline constexpr uint32_t kPathClasses1To3 = 0xE000000;  // steep water surface / second fill
inline constexpr uint32_t kPathClasses4To6 = 0x70000000; // steep ground, deep water / first fill
inline constexpr uint32_t kPathOutside = 0x80000000;     // under a field border cell
inline constexpr uint32_t kPathNoCost = 0x7FFFFFFF;

// Entries of the open list (1.5 MiB of 4-byte cell indices: a path grid has
// fewer than 2^28 cells).
inline constexpr uint32_t kPathOpenListCount = 0x60000;

// A cell waiting in the region fills' stack.
struct PathFillSeed {
    int32_t row, column;
};

// A wavefront the request paused once the costs its descent reads were
// settled (see PathSearch_WavefrontForDescent): the queue window still to
// pop, the stages left, the pops taken, the goal and the masks it ran with.
// While it is paused the first change of every cell's word is noted with the
// old word (PathGrid_NoteWordChange), so that PathSearch_FinishWavefront can
// end it on the words of its own run whatever was marked since.
struct PathPausedWavefront {
    bool paused;
    uint32_t* head;
    uint32_t* tail;
    uint32_t stages;
    uint32_t taken;
    const PathCell* goalCell;
    uint32_t factionBit, armyRingBit, blockingMask;
};

// The session's path grid (all blocks from the arena). Null blocks: no grid.
// The working space of the ring marking's undo log and of the region fills
// stays with the grid, so that neither allocates once it has grown, and goes
// with it.
struct PathGrid {
    PathCell* cells;     // current grid, width x height
    PathCell* scratch;   // the crowd step's copy, same size
    uint32_t* openList;  // kPathOpenListCount entries
    uint32_t* openEnd;   // openList + kPathOpenListCount
    PathPausedWavefront pausedWavefront;
    int32_t width;       // path cells per row: 4 x field width
    int32_t height;      // path rows: 4 x field height
    std::vector<uint64_t> markUndo;      // cell index << 32 | old word, in order
    std::vector<PathFillSeed> fillSeeds;
    std::vector<uint64_t> pausedWords;  // cell index << 32 | word when paused, each cell once
    std::vector<uint64_t> pausedNoted;  // one bit a cell: its word is in pausedWords
};
extern PathGrid ActivePathGrid;

inline bool PathGrid_Exists() { return ActivePathGrid.cells != nullptr; }

// Called before a cell's word changes: while a wavefront is paused, the
// cell's word is noted the first time. Every writer of words calls it, or
// ends a paused wavefront first (PathSearch_FinishWavefront) when it
// rewrites the whole grid.
void PathGrid_NotePausedWord(const PathCell* cell);
inline void PathGrid_NoteWordChange(const PathCell* cell) {
    if (ActivePathGrid.pausedWavefront.paused) PathGrid_NotePausedWord(cell);
}
// Starts the notes of a wavefront pausing now.
void PathGrid_BeginPausedWords();
// Exchanges every noted word with the cell's: once to put the paused
// wavefront's words back, once more to have the words of now again.
void PathGrid_SwapPausedWords();
inline bool PathGrid_Contains(int64_t row, int64_t column) {
    return row >= 0 && column >= 0 && row < ActivePathGrid.height && column < ActivePathGrid.width;
}
inline PathCell* PathGrid_Cell(int32_t row, int32_t column) {
    return ActivePathGrid.cells + (static_cast<ptrdiff_t>(row) * ActivePathGrid.width + column);
}

// Masks shifted by a class number from model data: unsigned, the count taken
// modulo 32, so a class of -1 (or anything that shifts the bit out) gives no
// bits and no shift is ever 32 or more.
inline uint32_t PathMask_Shift(uint32_t base, uint32_t count) { return base << (count & 31); }

// The eight ring distances added to a footprint radius.
inline constexpr uint32_t PathRingRadii[8] = {1499, 1749, 1999, 2099, 2419, 2739, 3099, 4599};

// Model definition words the grid reads.
inline constexpr uint32_t kModelFootprintRadius = 220;
inline constexpr uint32_t kModelClearanceClass = 608;
inline constexpr uint32_t kModelTerrainClass = 612;
inline constexpr uint32_t kModelMovementKind = 632;
inline constexpr uint32_t kModelRuntimeClass = 76;
inline constexpr uint32_t kModelMobileWord = 24;
inline constexpr uint32_t kModelCrowdRank = 12;

// --- geometry ---
// The nearest path cell of a world point (may lie outside the grid).
void PathGrid_CellOfPoint(int32_t y, int32_t x, int32_t* row, int32_t* column);
// The centre of a path cell (64-bit products, 32-bit results).
int32_t PathGrid_CentreY(int32_t row);
int32_t PathGrid_CentreX(int32_t row, int32_t column);

// --- lifecycle ---
// Sizes the grid from the field grid (sizes in 64 bits; a grid that does not
// fit is refused with 20) and takes the current grid, the scratch grid and the
// open list, all three new blocks before the old ones are freed. The new
// grids start zeroed with their outer four rows and columns outside. False
// with the first failing allocation's error; the old grid then stays.
bool PathGrid_Create(const FieldGridHeader* fieldGrid, uint32_t* error);
void PathGrid_Release();

// Rebuilds explored bits, terrain classes, the outside bit and the region
// bits of every cell from the world's field grid and armies.
void PathGrid_RefreshRegions(WorldContext* world);
// ORs the explored bits of every inner field cell into its footprint.
void PathGrid_BuildFromField(const FieldGridHeader* fieldGrid);
// Clears every ring bit and marks the rings of every model object of the list.
// It also remembers the world as the grid's own, and when the regions of a
// grid were asked for before its world was known (PathGridRegionsPending),
// rebuilds them with this world first.
void PathGrid_RemarkAllRings(WorldContext* world);
extern WorldContext* PathGridWorld;
extern bool PathGridRegionsPending;
// True without a grid, outside it, on an outside cell, or where the cell has
// static ring bit 8 + clearanceClass or class bit 24 + terrainClass.
bool PathGrid_IsPointBlocked(int32_t y, int32_t x, uint32_t clearanceClass, uint32_t terrainClass);
// Both end a paused wavefront first (the copy takes its costs; the swap
// moves the cells its queue points into).
void PathGrid_CopyToScratch();
void PathGrid_SwapScratch();
// The cheaper form of working on a copy when only ring marking writes: from
// PathGrid_BeginMarkUndo on, every word the ring marking changes is noted, and
// PathGrid_UndoMarks puts the noted words back (last first) and stops noting.
void PathGrid_BeginMarkUndo();
void PathGrid_UndoMarks();
// From here until PathGrid_UndoMarks, army rings are not written at all (the
// words would be put back unread): for a caller whose reads test no army ring.
void PathGrid_SkipArmyRingsUntilUndo();

// --- region fills ---
// Marks the start cell (refused only with bit 31 or the mark) and extends
// left and right over cells without a stop-mask bit. *left and *right are
// the first cells not taken on either side. False when refused.
bool PathRegion_FillSpan(int32_t row, int32_t column, uint32_t stopMask, int32_t* left, int32_t* right);
// The scanline fill over the hex connectivity; a start outside the grid is
// not started.
void PathRegion_FloodFrom(int32_t row, int32_t column, uint32_t stopMask);
// The same span scheme with the tests and the taking given: a span starts at
// a cell `canStart` accepts and extends over cells `canTake` accepts; `take`
// must make canTake false for the cell; onSpan sees (argument, row, first
// column, last column) of every span.
void PathRegion_ScanFill(int32_t row, int32_t column, bool (*canStart)(const PathCell*),
                         bool (*canTake)(const PathCell*), void (*take)(PathCell*),
                         void (*onSpan)(void*, int32_t, int32_t, int32_t), void* argument);
// Gives the fill stack's memory back (program exit).
void PathRegion_ReleaseStack();

// --- ring marking ---
using PathRingWalker = uint32_t (*)(int32_t objectY, int32_t objectX, int32_t cellY, int32_t cellX, PathCell* cell);
// The eight ring bits for a squared distance (ring k: d² <= (radius + distance k)²,
// all 32-bit unsigned as stored by the last ApplyWalkers).
uint32_t PathRings_BitsForDistance(uint32_t squaredDistance);
// With one of the four marking walker pairs, a disc away from the grid's edge
// is written row by row (the same cells and bits as the walks, faster).
void PathRings_ApplyWalkers(int32_t radius, int32_t y, int32_t x, PathRingWalker upWalker, PathRingWalker downWalker);
// Static rings at each of `count` points with one radius, in order (a planned
// move): the grid ends as after PathRings_MarkStaticAt at every point.
// `lastRing` below 7: rings beyond it take the extent of ring `lastRing`, so
// rings 0..lastRing come out as above and the wider ones only as far (for
// marks that are undone before anything tests a wider ring).
void PathRings_MarkStaticRun(int32_t radius, const int32_t* ys, const int32_t* xs, uint32_t count,
                             uint32_t lastRing = 7);
// Tests switch the row form off to compare it with the walks alone.
void PathRings_SetFastMarking(bool on);
void PathRings_MarkStaticAt(int32_t radius, int32_t y, int32_t x);
void PathRings_MarkArmyAt(int32_t radius, int32_t y, int32_t x);
void PathRings_UnmarkStaticAt(int32_t radius, int32_t y, int32_t x);
void PathRings_UnmarkArmyAt(int32_t radius, int32_t y, int32_t x);
// Walkers: forward walks straight down, backward straight up.
uint32_t PathRings_SetStaticForward(int32_t objectY, int32_t objectX, int32_t cellY, int32_t cellX, PathCell* cell);
uint32_t PathRings_SetStaticBackward(int32_t objectY, int32_t objectX, int32_t cellY, int32_t cellX, PathCell* cell);
uint32_t PathRings_SetArmyForward(int32_t objectY, int32_t objectX, int32_t cellY, int32_t cellX, PathCell* cell);
uint32_t PathRings_SetArmyBackward(int32_t objectY, int32_t objectX, int32_t cellY, int32_t cellX, PathCell* cell);
uint32_t PathRings_ClearStaticForward(int32_t objectY, int32_t objectX, int32_t cellY, int32_t cellX, PathCell* cell);
uint32_t PathRings_ClearStaticBackward(int32_t objectY, int32_t objectX, int32_t cellY, int32_t cellX, PathCell* cell);
uint32_t PathRings_ClearArmyForward(int32_t objectY, int32_t objectX, int32_t cellY, int32_t cellX, PathCell* cell);
uint32_t PathRings_ClearArmyBackward(int32_t objectY, int32_t objectX, int32_t cellY, int32_t cellX, PathCell* cell);

// The column walk shared with the site test: calls the walkers over every
// cell of a disc around (y, x) as the ring marking does; nothing when the
// centre cell lies outside the grid or carries bit 31.
void PathRings_WalkAround(int32_t y, int32_t x, PathRingWalker upWalker, PathRingWalker downWalker);
// One walker step for walkers of other modules: the cell two rows down and
// one column left (or two up and one right), null when that leaves the grid
// or lands on an outside cell.
PathCell* PathRings_StepDown(PathCell* cell);
PathCell* PathRings_StepUp(PathCell* cell);

// --- the six path hooks of the class hook table ---
void PathRings_MarkArmyHook(WorldContext* world, ModelRuntime* runtime);
void PathRings_UnmarkArmyHook(WorldContext* world, ModelRuntime* runtime);
void PathRings_MarkStaticHook(WorldContext* world, ModelRuntime* runtime);
void PathRings_UnmarkStaticHook(WorldContext* world, ModelRuntime* runtime);
void PathRings_NoMarkHook(WorldContext* world, ModelRuntime* runtime);
void PathRings_NoUnmarkHook(WorldContext* world, ModelRuntime* runtime);
// Calls the runtime class's mark (PathHookA) or unmark (PathHookB) hook
// through the class hook table; nothing for a freed runtime.
void PathRings_CallMarkHook(WorldContext* world, ModelRuntime* runtime);
void PathRings_CallUnmarkHook(WorldContext* world, ModelRuntime* runtime);

// The runtime of a model world object, its army, definition and position.
ModelRuntime* PathObject_Runtime(const WorldObject* object);
