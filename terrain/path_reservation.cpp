// The improved pathing mode: the mode and its savegame entry, the reservation
// slots (goal crowding and goal wait, claims, reservations), the persistent
// blocker stamped around a search, the blocker test and the sidesteps of the
// movement and crowd steps, standable points, and the group spread.
#include "terrain/path_reservation.h"

#include <algorithm>
#include <cstring>

#include "core/ptr32.h"
#include "core/settings.h"
#include "data/asset_common.h"
#include "terrain/path_grid.h"
#include "terrain/path_search.h"
#include "terrain/path_world_slots.h"
#include "terrain/span_mask.h"
#include "world/world_records.h"

// Entry i belongs to the army at pool index i. The zeroed state means no wait, no claim and no
// reservation, which is why the blocker field holds a pool index plus one. The table goes into the
// savegame as raw bytes, so a change to the slot's layout changes the save format.
PathReservationSlot PathReservationTable[kPathReservationSlotCount];

namespace {

using Wide = __int128;

// --- records around an army ---

// The level's army pool, through the world's slot (null: none).
Army* armyPool() { return PathWorldSlots.ArmyPool != nullptr ? PathWorldSlots.ArmyPool() : nullptr; }

WorldObject* nodeOf(const Army* army) { return army == nullptr ? nullptr : Ptr32_ToPointer<WorldObject>(army->node); }
ModelRuntime* runtimeOf(const Army* army) {
    return army == nullptr ? nullptr : Ptr32_ToPointer<ModelRuntime>(army->runtime);
}
Army* armyOf(const ModelRuntime* runtime) { return runtime == nullptr ? nullptr : Ptr32_ToPointer<Army>(runtime->army); }
const uint8_t* definitionOf(const ModelRuntime* runtime) {
    return runtime == nullptr ? nullptr : Ptr32_ToPointer<uint8_t>(runtime->definition);
}
// A missing definition reads as 0, which callers take as not mobile or without a footprint, so
// they need no null test of their own before asking for a word.
int32_t definitionWord(const ModelRuntime* runtime, uint32_t offset) {
    const uint8_t* definition = definitionOf(runtime);
    return definition == nullptr ? 0 : static_cast<int32_t>(AssetBytes_Get32(definition, offset));
}
int32_t positionX(const WorldObject* node) { return node->matrix.m[9]; }
int32_t positionY(const WorldObject* node) { return node->matrix.m[10]; }

// The pool index of an army of the pool (inside it, on a record boundary);
// kPathReservationSlotCount for anything else.
uint32_t indexOf(const Army* army) {
    Army* const pool = armyPool();
    if (army == nullptr || pool == nullptr) return kPathReservationSlotCount;
    const uintptr_t base = reinterpret_cast<uintptr_t>(pool);
    const uintptr_t address = reinterpret_cast<uintptr_t>(army);
    // The lower bound is tested first because the subtraction is unsigned and would wrap for an
    // address below the pool. The remainder test turns away pointers into the middle of a record.
    if (address < base || address - base >= kArmyPoolBytes || (address - base) % sizeof(Army) != 0) {
        return kPathReservationSlotCount;
    }
    return static_cast<uint32_t>((address - base) / sizeof(Army));
}

// An army that takes part in crowding and spreading: a root object, a
// runtime with health, a definition with the mobile word and a footprint.
struct Member {
    Army* army;
    WorldObject* node;
    ModelRuntime* runtime;
    int32_t radius;
};
// Fills `out` only on success; after a false result its contents must not be read.
bool memberOf(Army* army, Member* out) {
    WorldObject* node = nodeOf(army);
    ModelRuntime* runtime = runtimeOf(army);
    if (node == nullptr || runtime == nullptr || runtime->health <= 0) return false;
    if (definitionOf(runtime) == nullptr || definitionWord(runtime, kModelMobileWord) == 0) return false;
    const int32_t radius = definitionWord(runtime, kModelFootprintRadius);
    if (radius == 0) return false;
    *out = {army, node, runtime, radius};
    return true;
}

Wide squared(int64_t dx, int64_t dy) { return Wide{dx} * dx + Wide{dy} * dy; }
// (x1, y1) lies within `reach` of (x2, y2): squared distances against the
// square of the reach, exact.
bool within(int64_t reach, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    // A distance equal to the reach counts as within, so two footprints that just touch are
    // treated as overlapping by the callers.
    return squared(x1 - x2, y1 - y2) <= Wide{reach} * reach;
}

// The next model object of the world list after `object` (the head when null).
WorldObject* nextModel(const WorldContext* world, const WorldObject* object) {
    uint32_t link = object == nullptr ? (world == nullptr ? 0 : world->objects) : object->next;
    for (WorldObject* o = Ptr32_ToPointer<WorldObject>(link); o != nullptr; o = Ptr32_ToPointer<WorldObject>(o->next)) {
        // Objects without an owner are skipped here, so callers can turn `owner` into a runtime
        // and read through it without a test of their own.
        if (o->kind == kObjectModelNode && o->owner != 0) return o;
    }
    return nullptr;
}

// The link may be held by either of the two, so both directions are checked. The nonzero tests
// keep an empty partner field from counting as a match.
bool partnered(const ModelRuntime* a, const ModelRuntime* b) {
    return (a->partner != 0 && a->partner == Ptr32_FromPointer(b)) ||
           (b->partner != 0 && b->partner == Ptr32_FromPointer(a));
}

}  // namespace

// Integer square root, rounded down, found one binary digit at a time without floating point, so
// equal input gives equal results on any machine. For 10 the first fitting power of four is 4: the
// rest becomes 6 and the result 4; then with bit 1, 6 >= 5 holds, and the result becomes 2 + 1 =
// 3. An input of 0 runs `bit` down to 0 and returns 0.
uint64_t PathMath_FloorRoot(unsigned __int128 value) {
    using U = unsigned __int128;
    U result = 0;
    // The highest power of four that 128 bits can hold; the digits of a root correspond to powers
    // of four in its square.
    U bit = U{1} << 126;
    while (bit > value) bit >>= 2;
    while (bit != 0) {
        if (value >= result + bit) {
            value -= result + bit;
            result = (result >> 1) + bit;
        } else {
            result >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<uint64_t>(result);
}

// ---------------------------------------------------------------------------
// The mode and its savegame entry

bool PathingMode_IsImproved() { return PathingMode.mode == kPathingImproved; }

// Picks the mode for a game. A networked game goes by networkMode alone and ignores the local
// setting, while a local game reads the setting and also needs OriginalMode_IsOff.
void PathingMode_Set(bool networked) {
    bool improved;
    if (networked) {
        improved = PathingMode.networkMode == kPathingImproved;
    } else {
        // The setting stores 0 for improved and 1 for original.
        improved = OriginalMode_IsOff() && Settings_GetU32(0, kSettingsPathing) != 1;
    }
    PathingMode.mode = improved ? kPathingImproved : kPathingOriginal;
    // Slots refer to armies by pool index, so old contents would attach to whatever armies hold
    // those indices next. The wipe happens even when the mode stays the same; a table restored
    // from a savegame has to be filled in after this call.
    std::memset(PathReservationTable, 0, sizeof PathReservationTable);
}

// Any stored value other than improved is reported as original, so the result is one of the two
// known modes.
uint8_t PathingMode_ForNetwork() {
    return PathingMode.networkMode == kPathingImproved ? kPathingImproved : kPathingOriginal;
}

// Unlike PathingMode_Set this leaves the reservation table alone, so it does not disturb slots
// that were already loaded.
void PathingMode_SetFromSave(uint32_t value) { PathingMode.mode = value == 1 ? kPathingImproved : kPathingOriginal; }

// Pins the entry to a 16-byte header plus 32768 bytes of slots. A slot that grows or shrinks stops
// the build here instead of silently producing entries that PathReservation_CheckSaveEntry turns
// away by size.
static_assert(kPathReservationEntryBytes == 16 + sizeof(PathReservationTable) && kPathReservationEntryBytes == 32784);

// `out` needs room for kPathReservationEntryBytes. In original mode nothing is written and false
// tells the caller that there is no entry to store.
bool PathReservation_WriteSaveEntry(uint8_t* out) {
    if (!PathingMode_IsImproved()) return false;
    // The words are copied as they lie in memory, so the byte order is that of a little-endian
    // machine: 0x00010001 becomes the bytes 01 00 01 00, which the check reads back as version 1
    // at offset 4 and mode 1 at offset 6.
    const uint32_t header[4] = {0x4854504Fu, 0x00010001u, kPathReservationSlotCount, sizeof(PathReservationSlot)};
    std::memcpy(out, header, sizeof header);  // "OPTH", version 1, mode 1 and a zero byte
    std::memcpy(out + 16, PathReservationTable, sizeof PathReservationTable);
    return true;
}

// Returns null when the header fits, otherwise the name of the first field that does not. It looks
// at the size and header alone: the slots are neither examined nor copied.
const char* PathReservation_CheckSaveEntry(const uint8_t* data, uint32_t size) {
    // The size comes first because the reads below rely on the whole header being present.
    if (data == nullptr || size != kPathReservationEntryBytes) return "entry size";
    auto u16 = [&](uint32_t at) { return static_cast<uint32_t>(data[at] | data[at + 1] << 8); };
    uint32_t u32[4];
    std::memcpy(u32, data, sizeof u32);
    if (std::memcmp(data, "OPTH", 4) != 0) return "magic";
    if (u16(4) != 1) return "version";
    if (u16(6) != 1) return "mode";
    if (u32[2] != kPathReservationSlotCount) return "slot count";
    if (u32[3] != sizeof(PathReservationSlot)) return "record size";
    return nullptr;
}

// ---------------------------------------------------------------------------
// Slots

void PathReservation_ClearSlot(uint32_t index) {
    if (index < kPathReservationSlotCount) std::memset(&PathReservationTable[index], 0, sizeof(PathReservationSlot));
}

// Null stands for an army outside the pool, and the functions below take it as their cue to do
// nothing.
PathReservationSlot* PathReservation_SlotOf(const Army* army) {
    const uint32_t index = indexOf(army);
    return index < kPathReservationSlotCount ? &PathReservationTable[index] : nullptr;
}

// Tells whether an army close to its goal should count it as taken. A neighbour that covers the
// goal or shares it gives true at once; a neighbour that is merely close has to be met on repeated
// calls with `countWait` set before the answer turns true.
bool PathReservation_CheckGoalCrowded(Army* army, bool countWait) {
    PathReservationSlot* slot = PathReservation_SlotOf(army);
    if (slot == nullptr) return false;
    // The wait flag set by PathReservation_ResetGoalWait is a latch: a standing army keeps getting
    // true without a new look at its neighbours, until it is seen moving again.
    if ((army->flags & kArmyMoving) != 0) {
        slot->flags &= static_cast<uint8_t>(~kReservationGoalWait);
    } else if ((slot->flags & kReservationGoalWait) != 0) {
        return true;
    }
    if ((army->flags & 0x2A) != 0) {
        slot->goalWait = 0;
        return false;
    }
    Member self;
    if (!memberOf(army, &self)) return false;
    const int64_t e = self.radius;
    const int64_t x = positionX(self.node), y = positionY(self.node);
    const int64_t goalX = army->goal[0], goalY = army->goal[1];
    // Crowding matters only near the goal. With a radius of 1000 the limit is 8 * 1000 + 12288 =
    // 20288 units; beyond it the count starts over.
    if (!within(8 * e + 12288, x, y, goalX, goalY)) {
        slot->goalWait = 0;
        return false;
    }
    bool near = false;
    Army* const pool = armyPool();
    for (uint32_t i = 0; pool != nullptr && i < kArmyPoolCount; ++i) {
        Army* other = &pool[i];
        Member member;
        // Moving neighbours are left out because they may clear the place by themselves; other
        // factions do not count towards crowding.
        if (other == army || other->faction != army->faction || (other->flags & kArmyMoving) != 0) continue;
        if (!memberOf(other, &member)) continue;
        // Both radii plus a margin of 2048: two armies of radius 1000 count as close up to 4048
        // units apart.
        const int64_t reach = int64_t{member.radius} + e + 2048;
        const int64_t ox = positionX(member.node), oy = positionY(member.node);
        if (!within(reach, ox, oy, x, y)) continue;
        const int64_t gx = int64_t{other->goal[0]} - goalX, gy = int64_t{other->goal[1]} - goalY;
        // Either the neighbour stands on this army's goal, or its own goal lies within 512 units
        // of it on both axes, so both were sent to practically the same spot.
        if (within(reach, ox, oy, goalX, goalY) || (gx >= -512 && gx <= 512 && gy >= -512 && gy <= 512)) {
            slot->goalWait = 0;
            return true;
        }
        near = true;
    }
    // A plain query ends here and leaves the count as it was, so asking does not bring the army
    // closer to giving up.
    if (!countWait) return false;
    if (!near) {
        slot->goalWait = 0;
        return false;
    }
    // Five calls in a row with a close neighbour store 1 to 5; the sixth makes 6, starts the count
    // over and reports the goal as crowded.
    const uint32_t count = uint32_t{slot->goalWait} + 1;
    if (count > 5) {
        slot->goalWait = 0;
        return true;
    }
    slot->goalWait = static_cast<uint16_t>(count);
    return false;
}

// Ends the approach where the army stands: the wait flag is latched and the army's own position is
// handed back through `x` and `y`. On false neither output is written.
bool PathReservation_ResetGoalWait(Army* army, int32_t* x, int32_t* y) {
    PathReservationSlot* slot = PathReservation_SlotOf(army);
    const WorldObject* node = nodeOf(army);
    if (slot == nullptr || node == nullptr) return false;
    // Of the low byte, bits 1 and 2 survive this mask.
    army->flags &= ~0xF9u;
    slot->flags |= kReservationGoalWait;
    slot->goalWait = 0;
    *x = positionX(node);
    *y = positionY(node);
    return true;
}

// Drops the claim on a blocker together with its count. A sidestep reservation in the same slot is
// independent and stays.
void PathReservation_ReleaseClaim(Army* army) {
    PathReservationSlot* slot = PathReservation_SlotOf(army);
    if (slot == nullptr || (slot->flags & kReservationClaim) == 0) return;
    slot->claimCount = 0;
    slot->blocker = 0;
    slot->flags &= static_cast<uint8_t>(~kReservationClaim);
}

// Not a pure query: a stale reservation is cleared on the way out. It holds only while the army
// moves and its step point is still the reserved one, so a new order elsewhere ends it without any
// further call.
bool PathReservation_IsActive(Army* army) {
    PathReservationSlot* slot = PathReservation_SlotOf(army);
    if (slot == nullptr) return false;
    if ((slot->flags & kReservationActive) != 0 && (army->flags & kArmyMoving) != 0 &&
        army->stepPoint[0] == slot->reservedX && army->stepPoint[1] == slot->reservedY) {
        return true;
    }
    slot->flags &= static_cast<uint8_t>(~kReservationActive);
    return false;
}

void PathReservation_SetTarget(Army* army, int32_t x, int32_t y) {
    PathReservationSlot* slot = PathReservation_SlotOf(army);
    if (slot == nullptr || (army->flags & kArmyOrderLock) != 0) return;
    // The slot function takes y before x.
    if (PathWorldSlots.Army_SetMoveTarget != nullptr) PathWorldSlots.Army_SetMoveTarget(y, x, army);
    slot->reservedX = x;
    slot->reservedY = y;
    // An army that now steps aside gives up its claim flag, but claimCount and blocker stay, so a
    // claim renewed before a release goes on counting from there.
    slot->flags = static_cast<uint8_t>((slot->flags | kReservationActive) & ~kReservationClaim);
}

// ---------------------------------------------------------------------------
// The persistent blocker around one search

namespace {

inline constexpr uint32_t kWindowCells = 0x4000;

// The saved static ring bytes of the window (rows first..last, columns
// first..last, row after row) while the flag is set.
struct SavedWindow {
    bool saved;
    int32_t firstRow, lastRow, firstColumn, lastColumn;
    uint8_t rings[kWindowCells];
};
// There is one window for the whole module, so a block and its restore must be paired before the
// next block. A second block in between would drop the saved bytes and leave the first stamp in
// the grid.
SavedWindow window;

uint8_t ringByte(const PathCell* cell) { return static_cast<uint8_t>(cell->word >> 8); }
void putRingByte(PathCell* cell, uint8_t byte) {
    // Called before the write, while the cell still holds its old word.
    PathGrid_NoteWordChange(cell);
    cell->word = (cell->word & ~kPathStaticRings) | uint32_t{byte} << 8;
}

// The saved byte of (row, column), or null outside the window.
uint8_t* savedByte(int32_t row, int32_t column) {
    if (row < window.firstRow || row > window.lastRow || column < window.firstColumn || column > window.lastColumn) {
        return nullptr;
    }
    const int64_t width = int64_t{window.lastColumn} - window.firstColumn + 1;
    // Row-major position: with columns 20 to 29 and a first row of 10, cell (12, 23) is at 2 * 10
    // + 3 = 23.
    return &window.rings[(int64_t{row} - window.firstRow) * width + (column - window.firstColumn)];
}

}  // namespace

void PathReservation_BlockClaimedBlocker(Army* army, int32_t row, int32_t column) {
    // Cleared before any test, so that each early return below leaves the restore with nothing to
    // write back.
    window.saved = false;
    const PathReservationSlot* slot = PathReservation_SlotOf(army);
    if (slot == nullptr || !PathGrid_Exists() || (slot->flags & kReservationClaim) == 0) return;
    // Stamping waits until the claim has reached its limit; until then sidesteps are given their
    // chance. `blocker` is a pool index plus one, hence the lower bound of 1 and the subtraction
    // below.
    if (slot->claimCount < kReservationClaimLimit || slot->blocker < 1 || slot->blocker > kArmyPoolCount) return;
    const Army* const pool = armyPool();
    if (pool == nullptr) return;
    const Army* blocker = &pool[slot->blocker - 1];
    const WorldObject* node = nodeOf(blocker);
    const ModelRuntime* runtime = runtimeOf(blocker);
    if (node == nullptr || runtime == nullptr) return;
    const int64_t c = definitionWord(runtime, kModelFootprintRadius);
    // A footprint of 0 or below stamps nothing (its rings would not fit the window).
    if (c <= 0) return;
    int32_t blockerRow, blockerColumn;
    if (!PathGrid_PointToInnerCell(positionX(node), positionY(node), &blockerRow, &blockerColumn)) return;
    // The window is sized from the footprint so that it encloses the rings about to be stamped. A
    // radius of 1000 gives 5599 / 500 + 3 = 14 rows and 5599 / 576 + 7 + 3 = 19 columns to each
    // side, a window of 29 by 39 cells, or 1131.
    const int64_t rows = (c + 4599) / 500 + 3;
    const int64_t columns = (c + 4599) / 576 + rows / 2 + 3;
    // Near the edge the window is cut to the grid, so the copy loops do not leave it.
    const int64_t firstRow = std::max<int64_t>(0, blockerRow - rows);
    const int64_t lastRow = std::min<int64_t>(ActivePathGrid.height - 1, blockerRow + rows);
    const int64_t firstColumn = std::max<int64_t>(0, blockerColumn - columns);
    const int64_t lastColumn = std::min<int64_t>(ActivePathGrid.width - 1, blockerColumn + columns);
    // A footprint too large to save is not stamped at all, because the stamp could not be taken
    // back.
    if ((lastRow - firstRow + 1) * (lastColumn - firstColumn + 1) > kWindowCells) return;
    window = {true, static_cast<int32_t>(firstRow), static_cast<int32_t>(lastRow), static_cast<int32_t>(firstColumn),
              static_cast<int32_t>(lastColumn), {}};
    // The old bytes must be copied before the stamp below; afterwards they could not be told from
    // it.
    uint8_t* out = window.rings;
    for (int32_t r = window.firstRow; r <= window.lastRow; ++r) {
        for (int32_t col = window.firstColumn; col <= window.lastColumn; ++col) *out++ = ringByte(PathGrid_Cell(r, col));
    }
    PathRings_MarkStaticAt(static_cast<int32_t>(c), positionY(node), positionX(node));
    // The given cell gets its former byte back, so that the stamp does not close it to the search
    // even when it lies within the blocker's rings.
    if (const uint8_t* own = savedByte(row, column); own != nullptr) putRingByte(PathGrid_Cell(row, column), *own);
}

// Belongs after the search whether or not anything was stamped, since it also ends the claim: the
// next encounter with a blocker counts from zero.
void PathReservation_RestoreAfterSearch(Army* army) {
    if (window.saved && PathGrid_Exists()) {
        // The bytes are read in the order in which the block wrote them. Static ring changes made
        // inside the window in the meantime are overwritten.
        const uint8_t* in = window.rings;
        for (int32_t r = window.firstRow; r <= window.lastRow; ++r) {
            for (int32_t col = window.firstColumn; col <= window.lastColumn; ++col) putRingByte(PathGrid_Cell(r, col), *in++);
        }
    }
    window.saved = false;
    PathReservationSlot* slot = PathReservation_SlotOf(army);
    if (slot == nullptr) return;
    slot->flags &= static_cast<uint8_t>(~kReservationClaim);
    slot->claimCount = 0;
    slot->blocker = 0;
}

// ---------------------------------------------------------------------------
// Blockers and sidesteps

ModelRuntime* PathAvoid_FindBlocker(int32_t nextY, int32_t nextX, ModelRuntime* runtime, WorldContext* world) {
    const WorldObject* self = runtime == nullptr ? nullptr : Ptr32_ToPointer<WorldObject>(runtime->root);
    const int64_t r = definitionWord(runtime, kModelFootprintRadius);
    if (self == nullptr || r == 0) return nullptr;
    const int64_t x = positionX(self), y = positionY(self);
    for (WorldObject* o = nextModel(world, nullptr); o != nullptr; o = nextModel(world, o)) {
        // Models whose band masks do not overlap cannot block one another, however close they are
        // in the plane.
        if (o == self || !WorldSpanMask_Overlap(o->bandX, o->bandY, self->bandX, self->bandY)) continue;
        ModelRuntime* other = Ptr32_ToPointer<ModelRuntime>(o->owner);
        if (other == runtime || partnered(runtime, other)) continue;
        const int64_t u = definitionWord(other, kModelFootprintRadius);
        if (u == 0) continue;
        const int64_t ox = positionX(o), oy = positionY(o);
        if (!within(r + u, nextX, nextY, ox, oy)) continue;
        // A model that already overlaps blocks only if the step does not lead away from it;
        // otherwise two overlapping armies could not separate. With a joint reach of 2000 and a
        // distance of 1500, a step to 1600 is free and one to 1400 is blocked. The first match in
        // list order is returned, not the nearest.
        if (!within(r + u, x, y, ox, oy) || squared(nextX - ox, nextY - oy) <= squared(x - ox, y - oy)) return other;
    }
    return nullptr;
}

int64_t PathAvoid_LineOffset(int64_t x0, int64_t y0, int64_t dx, int64_t dy, int64_t px, int64_t py, int32_t* side) {
    // The cross product of direction and point gives the side by its sign and, divided by the
    // length, the distance from the line. From (0, 0) along (100, 0), the point (50, 30) gives
    // -3000: side -1, offset 30. A point on the line gets side 1, and a zero direction gives
    // offset 0.
    const Wide g = Wide{y0 - py} * dx + Wide{dy} * (px - x0);
    *side = g < 0 ? -1 : 1;
    const uint64_t length = PathMath_FloorRoot(static_cast<unsigned __int128>(squared(dx, dy)));
    if (length == 0) return 0;
    const Wide magnitude = g < 0 ? -g : g;
    return static_cast<int64_t>(magnitude / static_cast<Wide>(length));
}

bool PathGrid_PointToInnerCell(int32_t x, int32_t y, int32_t* row, int32_t* column) {
    if (!PathGrid_Exists()) return false;
    PathGrid_CellOfPoint(y, x, row, column);
    // The outermost rows and columns are refused: a grid 100 rows high accepts rows 1 to 98. Code
    // that touches neighbouring cells can rely on them being there.
    return *row >= 1 && *column >= 1 && *row <= ActivePathGrid.height - 2 && *column <= ActivePathGrid.width - 2;
}

// Tests a resting point rather than a step: first the cell's terrain bits, then the distance to
// the other models. Unlike PathAvoid_FindBlocker it makes no exception for partners or differing
// bands.
bool PathAvoid_IsStandable(int32_t x, int32_t y, ModelRuntime* runtime, uint32_t blockingMask, uint32_t factionBit,
                           WorldContext* world) {
    int32_t row, column;
    if (!PathGrid_PointToInnerCell(x, y, &row, &column)) return false;
    const uint32_t word = PathGrid_Cell(row, column)->word;
    // The faction bit works the other way round from the blocking bits: it has to be set for the
    // cell to be usable.
    if ((word & (blockingMask | kPathOutside)) != 0 || (word & factionBit) == 0) return false;
    const WorldObject* self = runtime == nullptr ? nullptr : Ptr32_ToPointer<WorldObject>(runtime->root);
    const int64_t r = definitionWord(runtime, kModelFootprintRadius);
    for (const WorldObject* o = nextModel(world, nullptr); o != nullptr; o = nextModel(world, o)) {
        if (o == self) continue;
        const int64_t u = definitionWord(Ptr32_ToPointer<ModelRuntime>(o->owner), kModelFootprintRadius);
        // A model without a footprint still counts as a point, so the spot must be farther from it
        // than the army's own radius.
        if (within(r + u, x, y, positionX(o), positionY(o))) return false;
    }
    return true;
}

namespace {

// A point `distance` from (x, y) along (dy, -dx) x side, over the length m:
// (x + dy s d / m, y - dx s d / m), exact, truncated toward zero. False when
// it leaves the 32-bit plane (no grid reaches there).
bool pointBeside(int64_t x, int64_t y, int64_t dx, int64_t dy, int64_t side, int64_t distance, uint64_t m,
                 int32_t* px, int32_t* py) {
    // `m` must not be zero; both callers make sure of that. Side 1 here is the same side that
    // PathAvoid_LineOffset reports as 1: along (0, 100) with a distance of 1024 the point is (x +
    // 1024, y).
    const Wide length = static_cast<Wide>(m);
    const Wide ox = Wide{dy} * side * distance / length;
    const Wide oy = Wide{dx} * side * distance / length;
    const Wide rx = x + ox, ry = y - oy;
    if (rx < INT32_MIN || rx > INT32_MAX || ry < INT32_MIN || ry > INT32_MAX) return false;
    *px = static_cast<int32_t>(rx);
    *py = static_cast<int32_t>(ry);
    return true;
}

}  // namespace

// Sends `army` to the first standable of up to six points at right angles to (dx, dy): three on
// `side`, starting at firstDistance, then three on the opposite side, starting at secondDistance.
// If none fits, the army keeps its target.
void PathAvoid_SidestepPerpendicular(WorldContext* world, Army* army, ModelRuntime* runtime, int64_t dx, int64_t dy,
                                     int32_t side, int64_t firstDistance, int64_t secondDistance) {
    const WorldObject* node = nodeOf(army);
    if (PathReservation_SlotOf(army) == nullptr || node == nullptr || (army->flags & kArmyOrderLock) != 0) return;
    const uint64_t m = PathMath_FloorRoot(static_cast<unsigned __int128>(squared(dx, dy)));
    if (m == 0) return;
    const PathSearchMasks masks = PathSearch_MasksFor(army, runtime);
    const int64_t sides[2] = {side, -int64_t{side}};
    // A base below 1024, even a negative one, is raised to 1024, so that the step aside is a real
    // movement.
    const int64_t bases[2] = {std::max<int64_t>(firstDistance, 1024), std::max<int64_t>(secondDistance, 1024)};
    for (int pass = 0; pass < 2; ++pass) {
        for (int64_t step = 0; step <= 2048; step += 1024) {
            int32_t px, py;
            if (!pointBeside(positionX(node), positionY(node), dx, dy, sides[pass], bases[pass] + step, m, &px, &py)) {
                continue;
            }
            if (PathAvoid_IsStandable(px, py, runtime, masks.blockingMask, masks.factionBit, world)) {
                PathReservation_SetTarget(army, px, py);
                return;
            }
        }
    }
}

namespace {

// An army's line of movement: toward its move target, or toward `other`
// when the target is where it stands; and where `other` lies from it.
struct ArmyLine {
    int64_t dx, dy;
    int64_t offset;
    int32_t side;
};
// Both armies must have a node, which PathAvoid_TrySidestep checks beforehand. If the two stand on
// the same spot and there is no target, the direction stays zero and the sidestep gives up.
ArmyLine lineOf(const Army* army, const Army* other) {
    const WorldObject* node = nodeOf(army);
    const WorldObject* otherNode = nodeOf(other);
    const int64_t x = positionX(node), y = positionY(node);
    ArmyLine line{int64_t{army->stepPoint[0]} - x, int64_t{army->stepPoint[1]} - y, 0, 1};
    if (line.dx == 0 && line.dy == 0) {
        line.dx = positionX(otherNode) - x;
        line.dy = positionY(otherNode) - y;
    }
    line.offset = PathAvoid_LineOffset(x, y, line.dx, line.dy, positionX(otherNode), positionY(otherNode), &line.side);
    return line;
}

}  // namespace

// Deals with an army of the own faction in the mover's way: claims it, then asks one of the two to
// step aside. True means the claim was counted, not that a free spot was found. On false the claim
// has either been released or has reached its limit.
bool PathAvoid_TrySidestep(WorldContext* world, ModelRuntime* runtime, ModelRuntime* blocker) {
    Army* mover = armyOf(runtime);
    PathReservationSlot* moverSlot = PathReservation_SlotOf(mover);
    if (moverSlot == nullptr) return false;
    Army* other = armyOf(blocker);
    const uint32_t otherIndex = indexOf(other);
    const uint32_t blockerClass = static_cast<uint32_t>(definitionWord(blocker, kModelRuntimeClass));
    const bool groundUnit = (blockerClass >= 1 && blockerClass <= 3) || (blockerClass >= 17 && blockerClass <= 19);
    if ((mover->flags & kArmyMoving) == 0 || nodeOf(mover) == nullptr || otherIndex >= kArmyPoolCount ||
        other->faction != mover->faction || nodeOf(other) == nullptr || definitionOf(blocker) == nullptr ||
        definitionWord(blocker, kModelMobileWord) == 0 || !groundUnit) {
        PathReservation_ReleaseClaim(mover);
        return false;
    }
    const uint32_t moverIndex = indexOf(mover);
    const PathReservationSlot& otherSlot = PathReservationTable[otherIndex];
    const bool blockerMoving = (other->flags & kArmyMoving) != 0;
    // The other army holds a claim that names this mover, so each is waiting for the other.
    const bool mutual = (otherSlot.flags & kReservationClaim) != 0 && otherSlot.blocker == moverIndex + 1;
    // Such a blocker is expected to move on by itself, so no claim is made. A path countdown of 20
    // is cut to 12, while one of 5 stays.
    if (blockerMoving && !mutual && ModelRuntime_Word(blocker, 16) == 0) {
        PathReservation_ReleaseClaim(mover);
        if (mover->pathCountdown >= 13) mover->pathCountdown = 12;
        return false;
    }

    // The count is not reset when the blocker changes; it measures how long the mover has been
    // held up, by whomever.
    moverSlot->flags |= kReservationClaim;
    moverSlot->blocker = static_cast<uint16_t>(otherIndex + 1);
    // Sidesteps have failed often enough. The claim is kept at its limit because that is what
    // PathReservation_BlockClaimedBlocker looks for when the next search starts.
    if (moverSlot->claimCount >= kReservationClaimLimit) {
        mover->pathCountdown = 0;
        return false;
    }
    ++moverSlot->claimCount;

    // The clearance wanted between the line of movement and the other army's centre: radii of 1000
    // each give 2512.
    const int64_t f = int64_t{definitionWord(blocker, kModelFootprintRadius)} +
                      definitionWord(runtime, kModelFootprintRadius) + 512;
    if (!blockerMoving) {
        // The standing army is moved off the mover's line, first to the side where it already
        // lies. At an offset of 500 and a clearance of 2512 that takes 2012 units, and 3012 across
        // the line.
        const ArmyLine line = lineOf(mover, other);
        PathAvoid_SidestepPerpendicular(world, other, blocker, line.dx, line.dy, line.side, f - line.offset,
                                        f + line.offset);
    } else if (mutual) {
        // Both are asked up front, because each call also clears a stale reservation; a combined
        // condition could skip the second. If either army is already stepping aside, no new target
        // is set.
        const bool moverActive = PathReservation_IsActive(mover);
        const bool otherActive = PathReservation_IsActive(other);
        if (!moverActive && !otherActive) {
            // The lower pool index gives way.
            Army* yielder = moverIndex < otherIndex ? mover : other;
            const ArmyLine line = lineOf(yielder, yielder == mover ? other : mover);
            // Here the yielder itself moves, so the side on which the other army lies costs more.
            // With the other on side 1 at offset 500, side 1 takes 2512 + 500 = 3012 and the
            // opposite side 2012. Side 1 is tried first in both cases.
            const int64_t first = line.side > 0 ? f + line.offset : f - line.offset;
            const int64_t second = line.side > 0 ? f - line.offset : f + line.offset;
            PathAvoid_SidestepPerpendicular(world, yielder, runtimeOf(yielder), line.dx, line.dy, 1, first, second);
        }
    }
    mover->flags &= ~kArmyReplan;
    return true;
}

// ---------------------------------------------------------------------------
// The crowd step's sidestep

namespace {

// Carries the intended move from PathAvoid_NoteMove to PathAvoid_CrowdSidestep. There is one
// record for all armies, so it describes the latest noted move; the world pointer is borrowed, not
// owned.
struct NotedMove {
    bool noted;
    int32_t targetX, targetY;
    int32_t fromX, fromY;
    WorldContext* world;
};
NotedMove noted;

}  // namespace

void PathAvoid_NoteMove(ModelRuntime* runtime, int32_t targetY, int32_t targetX, WorldContext* world) {
    const WorldObject* node = runtime == nullptr ? nullptr : Ptr32_ToPointer<WorldObject>(runtime->root);
    noted = {node != nullptr, targetX, targetY, node == nullptr ? 0 : positionX(node),
             node == nullptr ? 0 : positionY(node), world};
}

// Until the next note, PathAvoid_CrowdSidestep returns false; this also lets go of the world
// pointer.
void PathAvoid_ForgetMove() { noted = {}; }

// Proposes a point beside the noted move through `x` and `y`. It sets no target and makes no
// reservation; that is up to the caller.
bool PathAvoid_CrowdSidestep(ModelRuntime* runtime, int32_t* x, int32_t* y) {
    Army* army = armyOf(runtime);
    const WorldObject* node = nodeOf(army);
    if (!noted.noted || node == nullptr || PathReservation_SlotOf(army) == nullptr) return false;
    // The direction comes from the noted start, not from where the army is now, since it may have
    // been pushed since then.
    const int64_t dx = int64_t{noted.targetX} - noted.fromX, dy = int64_t{noted.targetY} - noted.fromY;
    if (dx == 0 && dy == 0) return false;
    const uint64_t m = PathMath_FloorRoot(static_cast<unsigned __int128>(squared(dx, dy)));
    const int64_t ax = positionX(node), ay = positionY(node);
    // Shows to which side of the noted line the army has drifted; that side is tried first, so
    // that it does not have to cross the line again.
    const Wide g = Wide{dy} * (ax - noted.fromX) - Wide{dx} * (ay - noted.fromY);
    const int64_t side = g < 0 ? -1 : 1;
    const PathSearchMasks masks = PathSearch_MasksFor(army, runtime);
    for (const int64_t s : {side, -side}) {
        // Distances of 1024 to 6144 units, nearest first, on one side before the other.
        for (int64_t k = 1; k <= 6; ++k) {
            int32_t px, py;
            if (!pointBeside(ax, ay, dx, dy, s, 1024 * k, m, &px, &py)) continue;
            if (PathAvoid_IsStandable(px, py, runtime, masks.blockingMask, masks.factionBit, noted.world)) {
                *x = px;
                *y = py;
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The group spread

namespace {

// Six directions 60 degrees apart in thousandths, 866 being the rounded sine of 60 degrees.
// Integers keep the places identical on every machine.
inline constexpr int64_t kSpreadCX[6] = {1000, 500, -500, -1000, -500, 500};
inline constexpr int64_t kSpreadSY[6] = {0, 866, 866, 0, -866, -866};
// Ring n has 6n places, so rings 0 to 6 end at index 3 * 6 * 7 = 126.
inline constexpr uint32_t kSpreadLastCandidate = 126;  // rings 0..6

struct Spreading {
    uint32_t slot;
    Wide distance;
};
struct Place {
    int32_t x, y;
    Wide score;
};

}  // namespace

// Gives the members of a selection separate targets on a hexagonal pattern around (x, y).
// `targets` needs kSelectionSlots entries, and all of them receive the plain point first, so they
// are usable even when the result is false.
bool PathGroup_SpreadTargets(int32_t y, int32_t x, const uint32_t* slots, int32_t (*targets)[2]) {
    for (uint32_t slot = 0; slot < kSelectionSlots; ++slot) {
        targets[slot][0] = x;
        targets[slot][1] = y;
    }
    if (!PathGrid_Exists()) return false;
    Spreading members[kSelectionSlots];
    uint32_t count = 0;
    int64_t sumX = 0, sumY = 0;
    int32_t largest = 0;
    const ModelRuntime* largestRuntime = nullptr;
    for (uint32_t slot = 0; slot < kSelectionSlots; ++slot) {
        Army* army =
            PathWorldSlots.SelectionLink_Army != nullptr ? PathWorldSlots.SelectionLink_Army(slots[slot]) : nullptr;
        Member member;
        if (army == nullptr || !memberOf(army, &member)) continue;
        const int64_t ax = positionX(member.node), ay = positionY(member.node);
        sumX += ax;
        sumY += ay;
        members[count++] = {slot, squared(ax - x, ay - y)};
        // The largest footprint decides the spacing and lends its clearance and terrain class to
        // the place test, so that any member can be given any place.
        if (largestRuntime == nullptr || member.radius > largest) {
            largest = member.radius;
            largestRuntime = member.runtime;
        }
    }
    if (count <= 1) return false;
    // The stable sort keeps members at equal distances in slot order, so the assignment does not
    // depend on the sort's implementation.
    std::stable_sort(members, members + count,
                     [](const Spreading& a, const Spreading& b) { return a.distance < b.distance; });

    // Two of the largest footprints side by side plus a gap: a radius of 1000 gives 4048.
    const int64_t spacing = 2 * int64_t{largest} + 2048;
    // The way from the group's centre to the target, used to tell which places lie farthest ahead.
    const int64_t gx = x - sumX / count, gy = y - sumY / count;
    const uint32_t clearance = static_cast<uint32_t>(definitionWord(largestRuntime, kModelClearanceClass));
    const uint32_t terrain = static_cast<uint32_t>(definitionWord(largestRuntime, kModelTerrainClass));
    Place places[kSelectionSlots];
    uint32_t placed = 0;
    for (uint32_t k = 0; k <= kSpreadLastCandidate && placed < count; ++k) {
        int64_t ox = 0, oy = 0;
        if (k > 0) {
            uint32_t n = 1;
            while (k >= 1 + 3 * (n + 1) * n) ++n;  // ring n holds k = 1 + 3n(n-1) .. 3n(n+1)
            // Position within the ring, split into one of six corners and the steps along the edge
            // that follows. For k = 8, n is 2 and j is 1, so s = 0 and t = 1: the offset is 1.5
            // spacings in x and 0.866 in y, or 6072 and 3505 at a spacing of 4048.
            const uint32_t j = k - (1 + 3 * n * (n - 1));
            const uint32_t s = j / n, t = j % n;
            ox = spacing * (int64_t{n} * kSpreadCX[s] + int64_t{t} * kSpreadCX[(s + 2) % 6]) / 1000;
            oy = spacing * (int64_t{n} * kSpreadSY[s] + int64_t{t} * kSpreadSY[(s + 2) % 6]) / 1000;
        }
        const int64_t px = x + ox, py = y + oy;
        if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) continue;
        // Blocked places are passed over and the search goes on outward, so a group near an
        // obstacle spreads into farther rings.
        if (PathGrid_IsPointBlocked(static_cast<int32_t>(py), static_cast<int32_t>(px), clearance, terrain)) continue;
        // Sorted by descending score; a tie goes behind the places already there.
        const Place place{static_cast<int32_t>(px), static_cast<int32_t>(py), Wide{ox} * gx + Wide{oy} * gy};
        uint32_t at = placed;
        while (at > 0 && places[at - 1].score < place.score) {
            places[at] = places[at - 1];
            --at;
        }
        places[at] = place;
        ++placed;
    }
    // The members nearest the target take the places farthest ahead, leaving the rear ones to
    // those that come later. When fewer places than members were found, the rest keep the plain
    // point.
    for (uint32_t i = 0; i < placed; ++i) {
        targets[members[i].slot][0] = places[i].x;
        targets[members[i].slot][1] = places[i].y;
    }
    return true;
}
