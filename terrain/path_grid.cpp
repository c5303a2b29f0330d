// The path grid: allocation, terrain classes and regions from the field grid,
// explored bits, and the clearance rings every object stamps into it.
#include "terrain/path_grid.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/arena.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "terrain/path_search.h"
#include "terrain/path_world_slots.h"
#include "world/world_records.h"

PathGrid ActivePathGrid;

// ---------------------------------------------------------------------------
// Geometry

void PathGrid_CellOfPoint(int32_t y, int32_t x, int32_t* row, int32_t* column) {
    const uint64_t cell = FieldGrid_WorldToCell(y, x);
    *column = static_cast<int32_t>(static_cast<uint32_t>(FieldGrid_ColumnOf(cell)) + 2048u) >> 10;
    *row = static_cast<int32_t>(static_cast<uint32_t>(FieldGrid_RowOf(cell)) + 2048u) >> 10;
}

int32_t PathGrid_CentreY(int32_t row) { return static_cast<int32_t>(((int64_t{row} * 1024 - 1536) * -1999) >> 12); }

int32_t PathGrid_CentreX(int32_t row, int32_t column) {
    return static_cast<int32_t>(((int64_t{row} * 1024 + int64_t{column} * 2048 - 4608) * 2305) >> 13);
}

// ---------------------------------------------------------------------------
// Lifecycle

static size_t cellCount() {
    return static_cast<size_t>(ActivePathGrid.width) * static_cast<size_t>(ActivePathGrid.height);
}

// The outer four rows and columns by position: outside whatever the field's
// edge bits say.
static bool isBorderPosition(int32_t row, int32_t column) {
    return row < 4 || column < 4 || row >= ActivePathGrid.height - 4 || column >= ActivePathGrid.width - 4;
}

// Bumped whenever outside bits or the grid's size may change: remembered ring
// runs (below) hold only for one generation.
static uint64_t outsideGeneration = 1;
static void forgetRememberedRuns();

static void markBorderOutside() {
    ++outsideGeneration;
    for (int32_t r = 0; r < ActivePathGrid.height; ++r) {
        for (int32_t c = 0; c < ActivePathGrid.width; ++c) {
            if (isBorderPosition(r, c)) PathGrid_Cell(r, c)->word |= kPathOutside;
        }
    }
}

bool PathGrid_Create(const FieldGridHeader* fieldGrid, uint32_t* error) {
    const uint64_t width = uint64_t{fieldGrid->width} * 4;
    const uint64_t height = uint64_t{fieldGrid->height} * 4;
    const uint64_t bytes = width * height * sizeof(PathCell);
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || bytes > 0x7FFFFFFF) {
        Log_Write("path: field grid %ux%u is too large for a path grid", fieldGrid->width, fieldGrid->height);
        *error = 20;
        return false;
    }
    // All three new blocks first: on failure the new ones go back and the old
    // grid stays whole (never a grid whose blocks and sides disagree).
    void* blocks[3] = {};
    const uint32_t sizes[3] = {static_cast<uint32_t>(bytes), static_cast<uint32_t>(bytes), kPathOpenListCount * 4};
    for (int i = 0; i < 3; ++i) {
        if (uint32_t result = ArenaHooks.Alloc(sizes[i], &blocks[i]); result != 0) {
            for (int j = 0; j < i; ++j) ArenaHooks.Free(blocks[j]);
            *error = result;
            return false;
        }
    }
    ArenaHooks.Free(ActivePathGrid.cells);
    ArenaHooks.Free(ActivePathGrid.scratch);
    ArenaHooks.Free(ActivePathGrid.openList);
    ActivePathGrid.cells = static_cast<PathCell*>(blocks[0]);
    ActivePathGrid.scratch = static_cast<PathCell*>(blocks[1]);
    ActivePathGrid.openList = static_cast<uint32_t*>(blocks[2]);
    ActivePathGrid.openEnd = ActivePathGrid.openList + kPathOpenListCount;
    ActivePathGrid.width = static_cast<int32_t>(width);
    ActivePathGrid.height = static_cast<int32_t>(height);
    ActivePathGrid.pausedWavefront = {};  // its queue and words went with the old blocks
    memset(ActivePathGrid.cells, 0, bytes);
    memset(ActivePathGrid.scratch, 0, bytes);
    markBorderOutside();
    return true;
}

void PathGrid_Release() {
    ++outsideGeneration;
    forgetRememberedRuns();
    ArenaHooks.Free(ActivePathGrid.cells);
    ArenaHooks.Free(ActivePathGrid.scratch);
    ArenaHooks.Free(ActivePathGrid.openList);
    ActivePathGrid = {};
    PathGridWorld = nullptr;
    PathGridRegionsPending = false;
}

// The undo log of the ring marking is the grid's markUndo.
static bool markUndoActive;
static bool skipArmyRings;

static inline void noteOldWord(const PathCell* cell) {
    if (markUndoActive) {
        ActivePathGrid.markUndo.push_back(static_cast<uint64_t>(cell - ActivePathGrid.cells) << 32 | cell->word);
    }
    PathGrid_NoteWordChange(cell);
}

void PathGrid_NotePausedWord(const PathCell* cell) {
    const size_t index = static_cast<size_t>(cell - ActivePathGrid.cells);
    uint64_t& noted = ActivePathGrid.pausedNoted[index >> 6];
    const uint64_t bit = uint64_t{1} << (index & 63);
    if ((noted & bit) != 0) return;
    noted |= bit;
    ActivePathGrid.pausedWords.push_back(static_cast<uint64_t>(index) << 32 | cell->word);
}

void PathGrid_BeginPausedWords() {
    ActivePathGrid.pausedWords.clear();
    ActivePathGrid.pausedNoted.assign(cellCount() / 64 + 1, 0);
}

void PathGrid_SwapPausedWords() {
    PathCell* cells = ActivePathGrid.cells;
    for (uint64_t& entry : ActivePathGrid.pausedWords) {
        PathCell& cell = cells[entry >> 32];
        const uint32_t word = cell.word;
        cell.word = static_cast<uint32_t>(entry);
        entry = (entry >> 32) << 32 | word;
    }
}

void PathGrid_BeginMarkUndo() {
    ActivePathGrid.markUndo.clear();
    markUndoActive = true;
}

void PathGrid_SkipArmyRingsUntilUndo() { skipArmyRings = markUndoActive; }

void PathGrid_UndoMarks() {
    markUndoActive = false;
    skipArmyRings = false;
    PathCell* cells = ActivePathGrid.cells;
    std::vector<uint64_t>& markUndo = ActivePathGrid.markUndo;
    for (size_t i = markUndo.size(); i > 0; --i) {
        const uint64_t entry = markUndo[i - 1];
        PathGrid_NoteWordChange(&cells[entry >> 32]);
        cells[entry >> 32].word = static_cast<uint32_t>(entry);
    }
    markUndo.clear();
}

void PathGrid_CopyToScratch() {
    if (!PathGrid_Exists()) return;
    PathSearch_FinishWavefront();  // the copy takes every cost
    memcpy(ActivePathGrid.scratch, ActivePathGrid.cells, cellCount() * sizeof(PathCell));
}

void PathGrid_SwapScratch() {
    PathSearch_FinishWavefront();
    PathCell* cells = ActivePathGrid.cells;
    ActivePathGrid.cells = ActivePathGrid.scratch;
    ActivePathGrid.scratch = cells;
}

// ---------------------------------------------------------------------------
// Field footprints

namespace {

// Relative columns of each relative row -2 .. 5 of a field cell's footprint
// around path cell (4r, 4c).
struct FootprintRow {
    int32_t row, first, last;
};
constexpr FootprintRow kFootprint[8] = {{-2, 2, 4}, {-1, 1, 5}, {0, 0, 5},  {1, -1, 5},
                                        {2, -2, 4}, {3, -2, 3}, {4, -2, 2}, {5, -1, 1}};

// ORs `bits` into the footprint of field cell (r, c). Cells that would fall
// off the grid are left out, which is exactly what the border cells' rules
// leave out.
void orFootprint(uint32_t r, uint32_t c, uint32_t bits) {
    const int64_t baseRow = int64_t{r} * 4;
    const int64_t baseColumn = int64_t{c} * 4;
    for (const FootprintRow& fr : kFootprint) {
        const int64_t row = baseRow + fr.row;
        if (row < 0 || row >= ActivePathGrid.height) continue;
        for (int32_t j = fr.first; j <= fr.last; ++j) {
            const int64_t column = baseColumn + j;
            if (column < 0 || column >= ActivePathGrid.width) continue;
            PathGrid_Cell(static_cast<int32_t>(row), static_cast<int32_t>(column))->word |= bits;
        }
    }
}

uint32_t exploredBits(const FieldCell& cell) {
    uint32_t bits = 0;
    for (uint32_t k = 1; k <= 7; ++k) {
        if ((cell.visibility[k] & 0xF9) != 0) bits |= 1u << k;
    }
    return bits;
}

// The footprint word of a field cell from its normals and water delta.
uint32_t classWord(const FieldCell& cell, bool border) {
    uint32_t m = exploredBits(cell);
    const int32_t g = static_cast<int16_t>(cell.groundNormal >> 16);
    const int32_t s = static_cast<int16_t>(cell.surfaceNormal >> 16);
    const int32_t l = cell.water;
    if (l > 0) {
        if (s < 10501) {
            m |= 0xF000000;
        } else if (s <= 11500) {
            m |= 0x1000000;
        }
        if (l >= 500) m |= 0x70000000;
        if (g <= 10500) m |= 0x70000000;
    } else if (l == 0) {
        m |= s < 10501 ? 0xF000000 : 0x1000000;
        if (g <= 10500) m |= 0x70000000;
    } else {
        m |= g <= 10500 ? 0x7F000000 : 0x1000000;
    }
    if (border) m |= kPathOutside;
    return m;
}

bool fieldMatchesGrid(const FieldGridHeader* field) {
    return field != nullptr && PathGrid_Exists() && int64_t{field->width} * 4 == ActivePathGrid.width &&
           int64_t{field->height} * 4 == ActivePathGrid.height;
}

}  // namespace

void PathGrid_BuildFromField(const FieldGridHeader* fieldGrid) {
    if (!fieldMatchesGrid(fieldGrid)) return;
    PathSearch_FinishWavefront();  // words all over the grid change
    const uint32_t width = fieldGrid->width;
    const uint32_t height = fieldGrid->height;
    for (uint32_t r = 1; r + 1 < height; ++r) {
        for (uint32_t c = 1; c + 1 < width; ++c) {
            const FieldCell& cell = FieldGrid_Cells(fieldGrid)[static_cast<size_t>(r) * width + c];
            if (uint32_t bits = exploredBits(cell); bits != 0) orFootprint(r, c, bits);
        }
    }
}

// ---------------------------------------------------------------------------
// Region fills

namespace {

using FillSeed = PathFillSeed;
std::vector<FillSeed>& stack() { return ActivePathGrid.fillSeeds; }

}  // namespace

// The scanline fill shared by the region fills and the searches. `take`
// accepts a cell for a span (and must make `canTake` false for it);
// `canStart` says whether a span may start at a cell; `onSpan` sees each
// span (row, first, last column).
template <class CanStart, class CanTake, class Take, class OnSpan>
static void scanFill(int32_t row, int32_t column, CanStart canStart, CanTake canTake, Take take, OnSpan onSpan) {
    if (!PathGrid_Contains(row, column)) return;
    std::vector<FillSeed>& seeds = stack();
    seeds.clear();
    seeds.push_back({row, column});
    const int32_t width = ActivePathGrid.width;
    const int32_t height = ActivePathGrid.height;
    while (!seeds.empty()) {
        const FillSeed seed = seeds.back();
        seeds.pop_back();
        PathCell* start = PathGrid_Cell(seed.row, seed.column);
        if (!canStart(start)) continue;
        take(start);
        int32_t left = seed.column - 1;
        while (left >= 0 && canTake(PathGrid_Cell(seed.row, left))) take(PathGrid_Cell(seed.row, left--));
        int32_t right = seed.column + 1;
        while (right < width && canTake(PathGrid_Cell(seed.row, right))) take(PathGrid_Cell(seed.row, right++));
        onSpan(seed.row, left + 1, right - 1);
        // Above: the cells above L + 1 .. R; below: below L .. R - 1.
        auto scanRow = [&](int32_t r, int32_t first, int32_t last) {
            if (r < 0 || r >= height) return;
            if (first < 0) first = 0;
            if (last >= width) last = width - 1;
            bool inRun = false;
            for (int32_t c = first; c <= last; ++c) {
                const bool open = canTake(PathGrid_Cell(r, c));
                if (open && !inRun) seeds.push_back({r, c});
                inRun = open;
            }
        };
        scanRow(seed.row - 1, left + 1, right);
        scanRow(seed.row + 1, left, right - 1);
    }
}

bool PathRegion_FillSpan(int32_t row, int32_t column, uint32_t stopMask, int32_t* left, int32_t* right) {
    if (!PathGrid_Contains(row, column)) return false;
    PathSearch_FinishWavefront();  // the fills mark words a paused wavefront reads
    PathCell* start = PathGrid_Cell(row, column);
    if ((start->word & (kPathOutside | kPathMark)) != 0) return false;
    start->word |= kPathMark;
    int32_t l = column - 1;
    while (l >= 0 && (PathGrid_Cell(row, l)->word & stopMask) == 0) PathGrid_Cell(row, l--)->word |= kPathMark;
    int32_t r = column + 1;
    while (r < ActivePathGrid.width && (PathGrid_Cell(row, r)->word & stopMask) == 0) {
        PathGrid_Cell(row, r++)->word |= kPathMark;
    }
    *left = l;
    *right = r;
    return true;
}

void PathRegion_FloodFrom(int32_t row, int32_t column, uint32_t stopMask) {
    PathSearch_FinishWavefront();
    stopMask |= kPathMark | kPathOutside;
    scanFill(
        row, column, [](const PathCell* cell) { return (cell->word & (kPathOutside | kPathMark)) == 0; },
        [stopMask](const PathCell* cell) { return (cell->word & stopMask) == 0; },
        [](PathCell* cell) { cell->word |= kPathMark; }, [](int32_t, int32_t, int32_t) {});
}

void PathRegion_ReleaseStack() { std::vector<PathFillSeed>().swap(ActivePathGrid.fillSeeds); }

// The same fill for other modules of the terrain.
void PathRegion_ScanFill(int32_t row, int32_t column, bool (*canStart)(const PathCell*),
                         bool (*canTake)(const PathCell*), void (*take)(PathCell*),
                         void (*onSpan)(void*, int32_t, int32_t, int32_t), void* argument) {
    PathSearch_FinishWavefront();
    scanFill(row, column, canStart, canTake, take,
             [&](int32_t r, int32_t first, int32_t last) { onSpan(argument, r, first, last); });
}

// ---------------------------------------------------------------------------
// Objects of the world list

ModelRuntime* PathObject_Runtime(const WorldObject* object) {
    if (object == nullptr || object->kind != kObjectModelNode) return nullptr;
    return Ptr32_ToPointer<ModelRuntime>(object->owner);
}

static const uint8_t* definitionOf(const ModelRuntime* runtime) {
    return runtime == nullptr ? nullptr : Ptr32_ToPointer<uint8_t>(runtime->definition);
}

static uint32_t definitionWord(const ModelRuntime* runtime, uint32_t offset) {
    const uint8_t* definition = definitionOf(runtime);
    return definition == nullptr ? 0 : AssetBytes_Get32(definition, offset);
}

template <class Function>
static void forEachModelObject(WorldContext* world, Function function) {
    if (world == nullptr) return;
    for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;) {
        WorldObject* next = Ptr32_ToPointer<WorldObject>(object->next);
        if (ModelRuntime* runtime = PathObject_Runtime(object); runtime != nullptr) function(object, runtime);
        object = next;
    }
}

// ---------------------------------------------------------------------------
// Terrain classes and regions

void PathGrid_RefreshRegions(WorldContext* world) {
    if (!PathGrid_Exists()) return;
    PathSearch_FinishWavefront();  // every word is rewritten
    ++outsideGeneration;
    const FieldGridHeader* field = world == nullptr ? nullptr : Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    const size_t count = cellCount();
    PathCell* cells = ActivePathGrid.cells;
    for (size_t i = 0; i < count; ++i) cells[i].word &= kPathMark | kPathStaticRings | kPathArmyRings;
    if (fieldMatchesGrid(field)) {
        const uint32_t width = field->width;
        const uint32_t height = field->height;
        for (uint32_t r = 0; r < height; ++r) {
            for (uint32_t c = 0; c < width; ++c) {
                const bool border = r == 0 || c == 0 || r + 1 == height || c + 1 == width;
                orFootprint(r, c, classWord(FieldGrid_Cells(field)[static_cast<size_t>(r) * width + c], border));
            }
        }
    }
    // Whatever the field said, the outer four rows and columns are outside.
    markBorderOutside();

    // Widening of class 0 by one field cell (four path cells each way).
    const int32_t width = ActivePathGrid.width;
    const int32_t height = ActivePathGrid.height;
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            PathCell* cell = PathGrid_Cell(r, c);
            if ((cell->word & kPathOutside) != 0 || isBorderPosition(r, c)) {
                cell->word &= ~kPathMark;
                continue;
            }
            const bool near = ((cell->word | PathGrid_Cell(r, c - 4)->word | PathGrid_Cell(r, c + 4)->word |
                                PathGrid_Cell(r - 4, c)->word | PathGrid_Cell(r - 4, c + 4)->word |
                                PathGrid_Cell(r + 4, c - 4)->word | PathGrid_Cell(r + 4, c)->word) &
                               kPathClass0) != 0;
            cell->word = near ? cell->word | kPathMark : cell->word & ~kPathMark;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if ((cells[i].word & kPathMark) != 0) cells[i].word = (cells[i].word & ~kPathMark) | kPathClass0;
    }

    if (world == nullptr || world->objects == 0) return;
    // Regions: what no army of a faction can reach blocks its classes.
    auto fillFromArmies = [world](uint32_t stopMask) {
        forEachModelObject(world, [stopMask](WorldObject* object, ModelRuntime* runtime) {
            const Army* army = Ptr32_ToPointer<Army>(runtime->army);
            if (army == nullptr || army->faction == 0) return;
            if (definitionWord(runtime, kModelMovementKind) == 1) return;
            int32_t row, column;
            PathGrid_CellOfPoint(object->matrix.m[10], object->matrix.m[9], &row, &column);
            PathRegion_FloodFrom(row, column, stopMask);
        });
    };
    fillFromArmies(0xF0000001);
    for (size_t i = 0; i < count; ++i) {
        uint32_t& word = cells[i].word;
        if ((word & kPathMark) == 0 && (word & kPathClasses4To6) == 0) word |= kPathClasses4To6;
        word &= ~kPathMark;
    }
    fillFromArmies(0x8E000001);
    for (size_t i = 0; i < count; ++i) {
        uint32_t& word = cells[i].word;
        if ((word & kPathMark) == 0 && (word & kPathClasses1To3) == 0) word |= kPathClasses1To3;
    }
}

bool PathGrid_IsPointBlocked(int32_t y, int32_t x, uint32_t clearanceClass, uint32_t terrainClass) {
    if (!PathGrid_Exists()) return true;
    int32_t row, column;
    PathGrid_CellOfPoint(y, x, &row, &column);
    if (!PathGrid_Contains(row, column)) return true;
    const uint32_t word = PathGrid_Cell(row, column)->word;
    const uint32_t mask = kPathOutside | PathMask_Shift(0x100, clearanceClass) | PathMask_Shift(kPathClass0, terrainClass);
    return (word & mask) != 0;
}

// ---------------------------------------------------------------------------
// Rings

static uint32_t ringSquares[8];

uint32_t PathRings_BitsForDistance(uint32_t squaredDistance) {
    uint32_t bits = 0;
    for (uint32_t k = 0; k < 8; ++k) {
        if (squaredDistance <= ringSquares[k]) bits |= 1u << k;
    }
    return bits;
}

// PathRings_BitsForDistance without the call, for the walkers' inner loops.
static inline uint32_t ringBits(uint32_t squaredDistance) {
    uint32_t bits = 0;
    for (uint32_t k = 0; k < 8; ++k) bits |= static_cast<uint32_t>(squaredDistance <= ringSquares[k]) << k;
    return bits;
}

static bool cellPosition(const PathCell* cell, int32_t* row, int32_t* column) {
    const ptrdiff_t index = cell - ActivePathGrid.cells;
    if (index < 0 || static_cast<size_t>(index) >= cellCount()) return false;
    *row = static_cast<int32_t>(index / ActivePathGrid.width);
    *column = static_cast<int32_t>(index % ActivePathGrid.width);
    return true;
}

static PathCell* stepTo(PathCell* cell, int32_t rowStep, int32_t columnStep) {
    int32_t row, column;
    if (!cellPosition(cell, &row, &column)) return nullptr;
    row += rowStep;
    column += columnStep;
    if (!PathGrid_Contains(row, column)) return nullptr;
    PathCell* next = PathGrid_Cell(row, column);
    return (next->word & kPathOutside) != 0 ? nullptr : next;
}

PathCell* PathRings_StepDown(PathCell* cell) { return stepTo(cell, 2, -1); }
PathCell* PathRings_StepUp(PathCell* cell) { return stepTo(cell, -2, 1); }

namespace {

// One column walk: sets or clears the ring bits (shifted by `shift`) from the
// cell straight down (dy step -999) or up (+999) while any ring covers the
// cell. Outside cells are never touched: the walk stops before them, and
// with wrapping ring squares (huge radii) the grid's edge stops it too.
template <bool kSet, uint32_t kShift, bool kDown>
uint32_t walk(int32_t objectY, int32_t objectX, int32_t cellY, int32_t cellX, PathCell* cell) {
    if (cell == nullptr || (cell->word & kPathOutside) != 0) return 0;
    const uint32_t dx = static_cast<uint32_t>(cellX) - static_cast<uint32_t>(objectX);
    const uint32_t dx2 = dx * dx;
    uint32_t dy = static_cast<uint32_t>(cellY) - static_cast<uint32_t>(objectY);
    uint32_t bits = ringBits(dx2 + dy * dy);
    if (bits == 0) return 0;
    // The cell's place once; each step then moves the pointer by two rows and
    // one column, checking the grid's bounds as PathRings_StepDown/_StepUp do.
    int32_t row, column;
    if (!cellPosition(cell, &row, &column)) return 0;
    const int32_t height = ActivePathGrid.height, width = ActivePathGrid.width;
    const ptrdiff_t stride = kDown ? 2 * static_cast<ptrdiff_t>(width) - 1 : 1 - 2 * static_cast<ptrdiff_t>(width);
    uint32_t steps = 0;
    for (;;) {
        noteOldWord(cell);
        if (kSet) {
            cell->word |= bits << kShift;
        } else {
            cell->word &= ~(bits << kShift);
        }
        row += kDown ? 2 : -2;
        column += kDown ? -1 : 1;
        if (kDown ? (row >= height || column < 0) : (row < 0 || column >= width)) break;
        cell += stride;
        if ((cell->word & kPathOutside) != 0) break;
        dy += kDown ? static_cast<uint32_t>(-999) : 999u;
        bits = ringBits(dx2 + dy * dy);
        ++steps;
        if (bits == 0) break;
    }
    return steps;
}

}  // namespace

uint32_t PathRings_SetStaticForward(int32_t oy, int32_t ox, int32_t cy, int32_t cx, PathCell* cell) {
    return walk<true, 8, true>(oy, ox, cy, cx, cell);
}
uint32_t PathRings_SetStaticBackward(int32_t oy, int32_t ox, int32_t cy, int32_t cx, PathCell* cell) {
    return walk<true, 8, false>(oy, ox, cy, cx, cell);
}
uint32_t PathRings_SetArmyForward(int32_t oy, int32_t ox, int32_t cy, int32_t cx, PathCell* cell) {
    return walk<true, 16, true>(oy, ox, cy, cx, cell);
}
uint32_t PathRings_SetArmyBackward(int32_t oy, int32_t ox, int32_t cy, int32_t cx, PathCell* cell) {
    return walk<true, 16, false>(oy, ox, cy, cx, cell);
}
uint32_t PathRings_ClearStaticForward(int32_t oy, int32_t ox, int32_t cy, int32_t cx, PathCell* cell) {
    return walk<false, 8, true>(oy, ox, cy, cx, cell);
}
uint32_t PathRings_ClearStaticBackward(int32_t oy, int32_t ox, int32_t cy, int32_t cx, PathCell* cell) {
    return walk<false, 8, false>(oy, ox, cy, cx, cell);
}
uint32_t PathRings_ClearArmyForward(int32_t oy, int32_t ox, int32_t cy, int32_t cx, PathCell* cell) {
    return walk<false, 16, true>(oy, ox, cy, cx, cell);
}
uint32_t PathRings_ClearArmyBackward(int32_t oy, int32_t ox, int32_t cy, int32_t cx, PathCell* cell) {
    return walk<false, 16, false>(oy, ox, cy, cx, cell);
}

// The cell beside `cell` in its row (step -1 or +1), null off the grid.
static PathCell* besideOf(PathCell* cell, int32_t step) {
    int32_t row, column;
    if (!cellPosition(cell, &row, &column) || !PathGrid_Contains(row, int64_t{column} + step)) return nullptr;
    return PathGrid_Cell(row, column + step);
}

void PathRings_WalkAround(int32_t y, int32_t x, PathRingWalker up, PathRingWalker down) {
    if (!PathGrid_Exists()) return;
    int32_t row, column;
    PathGrid_CellOfPoint(y, x, &row, &column);
    if (!PathGrid_Contains(row, column)) return;
    PathCell* centre = PathGrid_Cell(row, column);
    if ((centre->word & kPathOutside) != 0) return;
    const int32_t cy = PathGrid_CentreY(row);
    const int32_t cx = PathGrid_CentreX(row, column);
    // Centre row, both ways: up and down from each cell.
    for (int32_t step : {-1, 1}) {
        PathCell* cell = centre;
        uint32_t xx = static_cast<uint32_t>(cx);
        while (cell != nullptr && up(y, x, cy, static_cast<int32_t>(xx), cell) != 0) {
            if (down(y, x, cy, static_cast<int32_t>(xx), cell) == 0) break;
            cell = besideOf(cell, step);
            xx += static_cast<uint32_t>(step * 576);
        }
    }
    // The row above runs up-walkers, the row below down-walkers.
    auto row_ = [&](PathCell* first, int32_t rowY, uint32_t firstX, int32_t step, PathRingWalker walker) {
        PathCell* cell = first;
        uint32_t xx = firstX;
        while (cell != nullptr && walker(y, x, rowY, static_cast<int32_t>(xx), cell) != 0) {
            cell = besideOf(cell, step);
            xx += static_cast<uint32_t>(step * 576);
        }
    };
    const int32_t aboveY = static_cast<int32_t>(static_cast<uint32_t>(cy) + 499u);
    const int32_t belowY = static_cast<int32_t>(static_cast<uint32_t>(cy) - 500u);
    if (PathGrid_Contains(int64_t{row} - 1, column)) {
        PathCell* above = PathGrid_Cell(row - 1, column);
        row_(above, aboveY, static_cast<uint32_t>(cx) - 288u, -1, up);
        row_(besideOf(above, 1), aboveY, static_cast<uint32_t>(cx) + 288u, 1, up);
    }
    if (PathGrid_Contains(int64_t{row} + 1, column)) {
        PathCell* below = PathGrid_Cell(row + 1, column);
        row_(below, belowY, static_cast<uint32_t>(cx) + 288u, 1, down);
        row_(besideOf(below, -1), belowY, static_cast<uint32_t>(cx) - 288u, -1, down);
    }
}

// ---------------------------------------------------------------------------
// Ring marking by rows
//
// The column walks visit one cell after another two rows apart, and a unit's
// planned move stamps dozens of overlapping discs that way. Away from the
// grid's edge and outside cells, and with ring squares small enough that no
// distance wraps, the walks of one disc visit exactly the cells whose distance
// (as the walkers compute it) lies within the widest ring, and give each the
// bits of that distance. Such discs are written here row by row instead.
//
// Cell (row + a, column + b) relative to a disc's centre cell (cy, cx) is seen
// by the walkers at x = cx + 576b + 288a and y = cy - floor((999a + 1) / 2).
//
// A run of discs (a planned move) is written together: with rings nested (each
// square at least the one before), the bits a cell gets from the whole run are
// those of its smallest distance to any disc centre. Disc i therefore writes
// only the cells strictly nearer to it than to disc i - 1 and no farther from
// it than from disc i + 1; the first disc of a cell's nearest centres always
// writes it, the others write subsets of its bits. The result is the walks'
// result bit for bit, for setting and for clearing.

namespace {

bool fastMarking = true;

int64_t rowOffsetY(int64_t a) {
    const int64_t n = 999 * a + 1;
    return -(n >= 0 ? n / 2 : -((-n + 1) / 2));
}

int64_t floorDiv(int64_t n, int64_t d) {  // d > 0
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

struct RunDisc {
    int32_t row, column;   // centre cell
    int64_t y, x;          // centre point
    int64_t cy, cx;        // centre cell's centre
    int64_t firstRow;      // absolute rows firstRow .. firstRow + rowCount - 1
    uint32_t rowCount;
    uint32_t rangeAt;      // index of its first range in runRanges
};

std::vector<RunDisc> runDiscs;
std::vector<int32_t> runRanges;  // first and last column per disc row (first > last: empty)
std::vector<int32_t> rowLow, rowHigh;  // column hull per grid row, for the edge test

// The walkers' offsets of cell (R, C) from disc d's centre point: x as u + 576C.
int64_t discU(const RunDisc& d, int64_t row) { return d.cx - 576 * int64_t{d.column} + 288 * (row - d.row) - d.x; }
int64_t discV(const RunDisc& d, int64_t row) { return d.cy + rowOffsetY(row - d.row) - d.y; }

// Fills in disc d's rows and column ranges; false when the disc does not fit
// the row form (centre off the grid, too many rows, or a centre cell whose
// centre lies more than 499 above or below the point or 1000 beside it: then
// each straight-down line of cells might not be entered where the walks
// enter it).
bool discLayout(RunDisc* d, int64_t widest) {
    int32_t row, column;
    PathGrid_CellOfPoint(static_cast<int32_t>(d->y), static_cast<int32_t>(d->x), &row, &column);
    if (!PathGrid_Contains(row, column)) return false;
    d->row = row;
    d->column = column;
    d->cy = PathGrid_CentreY(row);
    d->cx = PathGrid_CentreX(row, column);
    const int64_t dy0 = d->cy - d->y, dx0 = d->cx - d->x;
    if (dy0 < -499 || dy0 > 499 || dx0 < -1000 || dx0 > 1000) return false;
    int64_t a0 = 0, a1 = 0;
    for (;;) {
        const int64_t dy = dy0 + rowOffsetY(a0 - 1);
        if (dy * dy > widest) break;
        --a0;
    }
    for (;;) {
        const int64_t dy = dy0 + rowOffsetY(a1 + 1);
        if (dy * dy > widest) break;
        ++a1;
    }
    if (a1 - a0 + 1 > 200) return false;
    d->firstRow = row + a0;
    d->rowCount = static_cast<uint32_t>(a1 - a0 + 1);
    d->rangeAt = static_cast<uint32_t>(runRanges.size());
    int64_t first = 0, last = -1;
    for (int64_t a = a0; a <= a1; ++a) {
        const int64_t dy = dy0 + rowOffsetY(a);
        const int64_t room = widest - dy * dy;
        auto in = [&](int64_t b) {
            const int64_t dx = dx0 + 576 * b + 288 * a;
            return dx * dx <= room;
        };
        // From the previous row's range where it still helps, else from the
        // column nearest the centre; the cells within reach form one range.
        bool found = false;
        if (first <= last) {
            if (in(first)) {
                while (in(first - 1)) --first;
                found = true;
            } else {
                while (first <= last && !in(first)) ++first;
                found = first <= last;
            }
            if (found) {
                if (in(last)) {
                    while (in(last + 1)) ++last;
                } else {
                    while (!in(last)) --last;
                }
            }
        }
        if (!found) {
            int64_t centre = -(dx0 + 288 * a);
            centre = centre >= 0 ? (centre + 288) / 576 : -((-centre + 288) / 576);
            first = centre;
            last = centre - 1;
            if (in(centre)) {
                last = centre;
                while (in(first - 1)) --first;
                while (in(last + 1)) ++last;
            }
        }
        runRanges.push_back(static_cast<int32_t>(column + first));
        runRanges.push_back(static_cast<int32_t>(column + last));
        if (first > last) {  // an empty row ends the disc's range hints
            first = 0;
            last = -1;
        }
    }
    return true;
}

// True when the grid holds columns first..last of row and none is outside.
bool rowInside(int64_t row, int64_t first, int64_t last) {
    if (first > last) return true;
    if (!PathGrid_Contains(row, first) || !PathGrid_Contains(row, last)) return false;
    const PathCell* cell = PathGrid_Cell(static_cast<int32_t>(row), static_cast<int32_t>(first));
    uint32_t any = 0;
    for (int64_t c = first; c <= last; ++c) any |= (cell++)->word;
    return (any & kPathOutside) == 0;
}

// Every visited cell, the cells beside each row's ends and the cell one
// walker step beyond each visited cell (two rows down and one column left, or
// up and right) must be on the grid and not outside: then the walks stop only
// at the widest ring.
bool runInside() {
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (const RunDisc& d : runDiscs) {
        top = d.firstRow < top ? d.firstRow : top;
        bottom = d.firstRow + d.rowCount - 1 > bottom ? d.firstRow + d.rowCount - 1 : bottom;
    }
    if (top - 2 < 0 || bottom + 2 >= ActivePathGrid.height) return false;
    const size_t span = static_cast<size_t>(bottom - top + 5);
    rowLow.assign(span, INT32_MAX);
    rowHigh.assign(span, INT32_MIN);
    for (const RunDisc& d : runDiscs) {
        for (uint32_t i = 0; i < d.rowCount; ++i) {
            const int32_t first = runRanges[d.rangeAt + 2 * i], last = runRanges[d.rangeAt + 2 * i + 1];
            if (first > last) continue;
            const size_t at = static_cast<size_t>(d.firstRow + i - top + 2);
            rowLow[at] = first < rowLow[at] ? first : rowLow[at];
            rowHigh[at] = last > rowHigh[at] ? last : rowHigh[at];
        }
    }
    for (size_t at = 0; at < span; ++at) {
        int64_t first = INT64_MAX, last = INT64_MIN;
        auto take = [&](size_t from, int64_t shift, int64_t widenLow, int64_t widenHigh) {
            if (rowLow[from] > rowHigh[from]) return;
            first = std::min(first, int64_t{rowLow[from]} + shift - widenLow);
            last = std::max(last, int64_t{rowHigh[from]} + shift + widenHigh);
        };
        take(at, 0, 1, 1);
        if (at >= 2) take(at - 2, -1, 0, 0);        // a step down from two rows up
        if (at + 2 < span) take(at + 2, 1, 0, 0);   // a step up from two rows down
        if (first <= last && !rowInside(top - 2 + static_cast<int64_t>(at), first, last)) return false;
    }
    return true;
}

// Narrows columns first..last of row to those where disc d is nearer than
// disc e (strict) or at least as near (not strict).
void keepNearer(const RunDisc& d, const RunDisc& e, int64_t row, bool strict, int64_t* first, int64_t* last) {
    const int64_t ud = discU(d, row), ue = discU(e, row), vd = discV(d, row), ve = discV(e, row);
    // distance² to d minus distance² to e, as alpha * column + beta
    const int64_t alpha = 1152 * (ud - ue);
    const int64_t beta = (ud - ue) * (ud + ue) + vd * vd - ve * ve;
    const int64_t limit = strict ? -beta - 1 : -beta;  // alpha * column <= limit
    const bool firstKept = alpha * *first <= limit, lastKept = alpha * *last <= limit;
    if (firstKept && lastKept) return;
    if (!firstKept && !lastKept) {
        *last = *first - 1;
        return;
    }
    if (alpha == 0) {
        if (limit < 0) *last = *first - 1;
    } else if (alpha > 0) {
        *last = std::min(*last, floorDiv(limit, alpha));
    } else {
        *first = std::max(*first, -floorDiv(limit, -alpha));
    }
}

// When set, writeRun appends every write as cell index << 8 | bits.
std::vector<uint32_t>* recordedWrites;

template <bool kSet, uint32_t kShift>
void writeRun() {
    const size_t count = runDiscs.size();
    std::vector<uint32_t>* record = recordedWrites;
    for (size_t i = 0; i < count; ++i) {
        const RunDisc& d = runDiscs[i];
        for (uint32_t r = 0; r < d.rowCount; ++r) {
            int64_t first = runRanges[d.rangeAt + 2 * r], last = runRanges[d.rangeAt + 2 * r + 1];
            const int64_t row = d.firstRow + r;
            if (i > 0 && first <= last) keepNearer(d, runDiscs[i - 1], row, true, &first, &last);
            if (i + 1 < count && first <= last) keepNearer(d, runDiscs[i + 1], row, false, &first, &last);
            if (first > last) continue;
            const int64_t v = discV(d, row);
            const uint32_t v2 = static_cast<uint32_t>(v * v);
            int64_t dx = discU(d, row) + 576 * first;
            PathCell* cell = PathGrid_Cell(static_cast<int32_t>(row), static_cast<int32_t>(first));
            for (int64_t c = first; c <= last; ++c, ++cell, dx += 576) {
                const uint32_t bits = ringBits(static_cast<uint32_t>(dx * dx) + v2);
                noteOldWord(cell);
                if (kSet) {
                    cell->word |= bits << kShift;
                } else {
                    cell->word &= ~(bits << kShift);
                }
                if (record != nullptr && bits != 0) {
                    record->push_back(static_cast<uint32_t>(cell - ActivePathGrid.cells) << 8 | bits);
                }
            }
        }
    }
}

// True when the ring squares allow the row form: nested rings with square
// roots between 1500 and 40000, so every distance tested stays under 2^32 and
// the walkers' 32-bit sums are the true ones.
bool squaresFit() {
    for (uint32_t k = 0; k + 1 < 8; ++k) {
        if (ringSquares[k] > ringSquares[k + 1]) return false;
    }
    return ringSquares[7] >= 1500u * 1500u && ringSquares[7] <= 40000u * 40000u;
}

// True when a disc centred at (y, x) makes the walks do nothing: its centre
// cell is off the grid or outside.
bool discIsVoid(int32_t y, int32_t x) {
    int32_t row, column;
    PathGrid_CellOfPoint(y, x, &row, &column);
    return !PathGrid_Contains(row, column) || (PathGrid_Cell(row, column)->word & kPathOutside) != 0;
}

// Lays out the discs of runDiscs and keeps those the row form can write; the
// others go to `walk` (one disc each). False when none is left.
bool prepareRun(void (*walk)(int64_t y, int64_t x)) {
    const int64_t widest = ringSquares[7];
    runRanges.clear();
    size_t kept = 0;
    for (size_t i = 0; i < runDiscs.size(); ++i) {
        RunDisc d = runDiscs[i];
        if (discIsVoid(static_cast<int32_t>(d.y), static_cast<int32_t>(d.x))) continue;
        if (!discLayout(&d, widest)) {
            walk(d.y, d.x);
            continue;
        }
        runDiscs[kept++] = d;
    }
    runDiscs.resize(kept);
    if (kept == 0) return false;
    if (runInside()) return true;
    // Near the edge: each disc on its own.
    std::vector<RunDisc> all;
    all.swap(runDiscs);
    std::vector<RunDisc> inside;
    for (const RunDisc& d : all) {
        runDiscs.assign(1, d);
        if (runInside()) {
            inside.push_back(d);
        } else {
            walk(d.y, d.x);
        }
    }
    runDiscs.swap(inside);
    return !runDiscs.empty();
}

void setRingSquares(int32_t radius) {
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t sum = static_cast<uint32_t>(radius) + PathRingRadii[k];
        ringSquares[k] = sum * sum;
    }
}

PathRingWalker walkUp, walkDown;
bool walkedAny;
void walkOne(int64_t y, int64_t x) {
    walkedAny = true;
    PathRings_WalkAround(static_cast<int32_t>(y), static_cast<int32_t>(x), walkUp, walkDown);
}

// Sets or clears rings (as the walker pair does) at every point of runDiscs
// with the ring squares set.
template <bool kSet, uint32_t kShift>
void markRun(PathRingWalker up, PathRingWalker down) {
    walkUp = up;
    walkDown = down;
    if (!fastMarking || !squaresFit()) {
        for (const RunDisc& d : runDiscs) walkOne(d.y, d.x);
        return;
    }
    if (prepareRun(walkOne)) writeRun<kSet, kShift>();
}

}  // namespace

void PathRings_SetFastMarking(bool on) { fastMarking = on; }

// Remembered runs. Within a tick every crowd step marks the armies around its
// requester and stamps their planned moves again, the same discs and moves for
// many requesters. A run's writes depend only on the walker pair, the radius,
// the points and the grid's size and outside cells, so a run written wholly in
// the row form is remembered (its writes as cell index << 8 | bits) and later
// replayed.
namespace {

struct RunMemo {
    uint32_t kind;  // set << 8 | shift
    int32_t radius;
    std::vector<int32_t> points;  // y, x of each point
    std::vector<uint32_t> writes;
};
std::unordered_map<uint64_t, RunMemo> runMemos;
uint64_t memoGeneration;
size_t memoWords;
constexpr size_t kMemoWordLimit = size_t{2} << 20;  // 8 MiB of writes and points

uint64_t runKey(uint32_t kind, int32_t radius, const int32_t* ys, const int32_t* xs, uint32_t count) {
    uint64_t h = 0xCBF29CE484222325ull;
    auto mix = [&h](uint32_t v) { h = (h ^ v) * 0x100000001B3ull; };
    mix(kind);
    mix(static_cast<uint32_t>(radius));
    mix(count);
    for (uint32_t i = 0; i < count; ++i) {
        mix(static_cast<uint32_t>(ys[i]));
        mix(static_cast<uint32_t>(xs[i]));
    }
    return h;
}

bool sameRun(const RunMemo& memo, uint32_t kind, int32_t radius, const int32_t* ys, const int32_t* xs,
             uint32_t count) {
    if (memo.kind != kind || memo.radius != radius || memo.points.size() != size_t{count} * 2) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (memo.points[2 * i] != ys[i] || memo.points[2 * i + 1] != xs[i]) return false;
    }
    return true;
}

// Sets or clears (as the walker pair does) the rings of `count` points with
// the ring squares of `radius` set, from memory where it can.
template <bool kSet, uint32_t kShift>
void markPoints(int32_t radius, const int32_t* ys, const int32_t* xs, uint32_t count, PathRingWalker up,
                PathRingWalker down, uint32_t variant = 0) {
    runDiscs.clear();
    for (uint32_t i = 0; i < count; ++i) runDiscs.push_back(RunDisc{0, 0, ys[i], xs[i], 0, 0, 0, 0, 0});
    if (!fastMarking || !squaresFit() || cellCount() >= (size_t{1} << 24)) {
        markRun<kSet, kShift>(up, down);
        return;
    }
    if (memoGeneration != outsideGeneration || memoWords > kMemoWordLimit) {
        runMemos.clear();
        memoWords = 0;
        memoGeneration = outsideGeneration;
    }
    // The variant (ring squares clamped) writes otherwise: it is part of the kind.
    const uint32_t kind = (kSet ? 0x100u : 0u) | kShift | variant << 16;
    const uint64_t key = runKey(kind, radius, ys, xs, count);
    const auto found = runMemos.find(key);
    if (found != runMemos.end() && sameRun(found->second, kind, radius, ys, xs, count)) {
        PathCell* cells = ActivePathGrid.cells;
        for (const uint32_t write : found->second.writes) {
            PathCell* cell = &cells[write >> 8];
            noteOldWord(cell);
            if (kSet) {
                cell->word |= (write & 0xFF) << kShift;
            } else {
                cell->word &= ~((write & 0xFF) << kShift);
            }
        }
        return;
    }
    std::vector<uint32_t> writes;
    recordedWrites = &writes;
    walkedAny = false;
    markRun<kSet, kShift>(up, down);
    recordedWrites = nullptr;
    if (walkedAny) return;
    RunMemo memo{kind, radius, {}, std::move(writes)};
    memo.points.reserve(size_t{count} * 2);
    for (uint32_t i = 0; i < count; ++i) {
        memo.points.push_back(ys[i]);
        memo.points.push_back(xs[i]);
    }
    memoWords += memo.points.size() + memo.writes.size();
    runMemos[key] = std::move(memo);
}

}  // namespace

static void forgetRememberedRuns() {
    std::unordered_map<uint64_t, RunMemo>().swap(runMemos);
    memoWords = 0;
}

void PathRings_MarkStaticRun(int32_t radius, const int32_t* ys, const int32_t* xs, uint32_t count,
                             uint32_t lastRing) {
    if (!PathGrid_Exists() || count == 0) return;
    setRingSquares(radius);
    if (lastRing >= 7) {
        markPoints<true, 8>(radius, ys, xs, count, PathRings_SetStaticBackward, PathRings_SetStaticForward);
        return;
    }
    for (uint32_t k = lastRing + 1; k < 8; ++k) ringSquares[k] = ringSquares[lastRing];
    markPoints<true, 8>(radius, ys, xs, count, PathRings_SetStaticBackward, PathRings_SetStaticForward,
                        lastRing + 1);
    setRingSquares(radius);
}

void PathRings_ApplyWalkers(int32_t radius, int32_t y, int32_t x, PathRingWalker up, PathRingWalker down) {
    setRingSquares(radius);
    if (!PathGrid_Exists()) return;
    if (skipArmyRings && ((up == PathRings_SetArmyBackward && down == PathRings_SetArmyForward) ||
                          (up == PathRings_ClearArmyBackward && down == PathRings_ClearArmyForward))) {
        return;
    }
    if (up == PathRings_SetStaticBackward && down == PathRings_SetStaticForward) {
        markPoints<true, 8>(radius, &y, &x, 1, up, down);
    } else if (up == PathRings_SetArmyBackward && down == PathRings_SetArmyForward) {
        markPoints<true, 16>(radius, &y, &x, 1, up, down);
    } else if (up == PathRings_ClearStaticBackward && down == PathRings_ClearStaticForward) {
        markPoints<false, 8>(radius, &y, &x, 1, up, down);
    } else if (up == PathRings_ClearArmyBackward && down == PathRings_ClearArmyForward) {
        markPoints<false, 16>(radius, &y, &x, 1, up, down);
    } else {
        PathRings_WalkAround(y, x, up, down);
    }
}

void PathRings_MarkStaticAt(int32_t radius, int32_t y, int32_t x) {
    PathRings_ApplyWalkers(radius, y, x, PathRings_SetStaticBackward, PathRings_SetStaticForward);
}
void PathRings_MarkArmyAt(int32_t radius, int32_t y, int32_t x) {
    PathRings_ApplyWalkers(radius, y, x, PathRings_SetArmyBackward, PathRings_SetArmyForward);
}
void PathRings_UnmarkStaticAt(int32_t radius, int32_t y, int32_t x) {
    PathRings_ApplyWalkers(radius, y, x, PathRings_ClearStaticBackward, PathRings_ClearStaticForward);
}
void PathRings_UnmarkArmyAt(int32_t radius, int32_t y, int32_t x) {
    PathRings_ApplyWalkers(radius, y, x, PathRings_ClearArmyBackward, PathRings_ClearArmyForward);
}

// ---------------------------------------------------------------------------
// Path hooks

static const WorldObject* rootOf(const ModelRuntime* runtime) {
    return runtime == nullptr ? nullptr : Ptr32_ToPointer<WorldObject>(runtime->root);
}

void PathRings_MarkArmyHook(WorldContext*, ModelRuntime* runtime) {
    const WorldObject* root = rootOf(runtime);
    Army* army = runtime == nullptr ? nullptr : Ptr32_ToPointer<Army>(runtime->army);
    const int32_t radius = static_cast<int32_t>(definitionWord(runtime, kModelFootprintRadius));
    if (root == nullptr || army == nullptr || radius == 0) return;
    // The point of marking, at which the unmark hook clears.
    army->words104[0] = static_cast<uint32_t>(root->matrix.m[9]);
    army->words104[1] = static_cast<uint32_t>(root->matrix.m[10]);
    PathRings_MarkArmyAt(radius, root->matrix.m[10], root->matrix.m[9]);
}

void PathRings_UnmarkArmyHook(WorldContext*, ModelRuntime* runtime) {
    const Army* army = runtime == nullptr ? nullptr : Ptr32_ToPointer<Army>(runtime->army);
    const int32_t radius = static_cast<int32_t>(definitionWord(runtime, kModelFootprintRadius));
    if (army == nullptr || radius == 0) return;
    PathRings_UnmarkArmyAt(radius, static_cast<int32_t>(army->words104[1]), static_cast<int32_t>(army->words104[0]));
}

void PathRings_MarkStaticHook(WorldContext*, ModelRuntime* runtime) {
    const WorldObject* root = rootOf(runtime);
    const int32_t radius = static_cast<int32_t>(definitionWord(runtime, kModelFootprintRadius));
    if (root == nullptr || radius == 0) return;
    PathRings_MarkStaticAt(radius, root->matrix.m[10], root->matrix.m[9]);
}

void PathRings_UnmarkStaticHook(WorldContext*, ModelRuntime* runtime) {
    const WorldObject* root = rootOf(runtime);
    const int32_t radius = static_cast<int32_t>(definitionWord(runtime, kModelFootprintRadius));
    if (root == nullptr || radius == 0) return;
    PathRings_UnmarkStaticAt(radius, root->matrix.m[10], root->matrix.m[9]);
}

void PathRings_NoMarkHook(WorldContext*, ModelRuntime*) {}
void PathRings_NoUnmarkHook(WorldContext*, ModelRuntime*) {}

// The class's path hook of the runtime, through the world's slot (none
// while it is empty).
static void callPathHook(uint32_t slot, WorldContext* world, ModelRuntime* runtime) {
    if (runtime == nullptr || runtime->root == 0 || runtime->definition == 0) return;
    const uint32_t word =
        PathWorldSlots.ModelClass_SlotWord != nullptr ? PathWorldSlots.ModelClass_SlotWord(slot, runtime) : 0;
    if (word != 0) CodeWord_Call<RuntimePathHook>(word, world, runtime);
}

void PathRings_CallMarkHook(WorldContext* world, ModelRuntime* runtime) { callPathHook(kSlotPathMark, world, runtime); }

void PathRings_CallUnmarkHook(WorldContext* world, ModelRuntime* runtime) {
    callPathHook(kSlotPathUnmark, world, runtime);
}

WorldContext* PathGridWorld;
bool PathGridRegionsPending;

void PathGrid_RemarkAllRings(WorldContext* world) {
    if (!PathGrid_Exists()) return;
    if (world != nullptr) {
        PathGridWorld = world;
        if (PathGridRegionsPending) {
            PathGridRegionsPending = false;
            PathGrid_RefreshRegions(world);
        }
    }
    PathSearch_FinishWavefront();  // every word is rewritten
    const size_t count = cellCount();
    for (size_t i = 0; i < count; ++i) ActivePathGrid.cells[i].word &= ~(kPathStaticRings | kPathArmyRings);
    forEachModelObject(world, [world](WorldObject*, ModelRuntime* runtime) { PathRings_CallMarkHook(world, runtime); });
}
