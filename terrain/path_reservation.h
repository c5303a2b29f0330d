// The improved pathing mode: armies of one faction wait for each other near a
// shared goal, give way to each other, spread out when moved as a group, and
// treat an army that keeps blocking them as a fixed obstacle for one search.
//
// The session's mode (core's PathingMode) is set when a session starts and
// stays for the session. Each army of the pool owns one 32-byte reservation
// slot (slot i for the army at pool index i), saved as "oqpath.hex" in the
// improved mode. Every operation that receives an army checks that it is an
// army of the pool (on a record boundary) and does nothing otherwise; saved
// slots are taken as they are (a claim count above 12 counts as 12, a blocker
// outside 1..1024 or an army not in use is ignored).
//
// Lockstep: integers only. Squares, products with distances and the line
// offset are exact in 128 bits, divisions truncate toward zero, and every
// root is the exact integer floor root (PathMath_FloorRoot), so every peer
// computes the same points. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct Army;
struct ModelRuntime;
struct WorldContext;

struct PathReservationSlot {
    uint16_t claimCount;   // 0: how often the same army blocked this one (0..12)
    uint16_t blocker;      // 2: index + 1 of the blocking army; 0 = none
    int32_t reservedX;     // 4: the move target given through a reservation
    int32_t reservedY;     // 8
    uint16_t goalWait;     // 12: 0..5
    uint8_t flags;         // 14: 0x01 reservation active, 0x02 claim, 0x80 goal wait
    uint8_t zero[17];      // 15
};
static_assert(sizeof(PathReservationSlot) == 32);
static_assert(offsetof(PathReservationSlot, blocker) == 2 && offsetof(PathReservationSlot, reservedX) == 4);
static_assert(offsetof(PathReservationSlot, reservedY) == 8 && offsetof(PathReservationSlot, goalWait) == 12);
static_assert(offsetof(PathReservationSlot, flags) == 14 && offsetof(PathReservationSlot, zero) == 15);

inline constexpr uint32_t kPathReservationSlotCount = 1024;
extern PathReservationSlot PathReservationTable[kPathReservationSlotCount];

// Slot flags.
inline constexpr uint8_t kReservationActive = 0x01;
inline constexpr uint8_t kReservationClaim = 0x02;
inline constexpr uint8_t kReservationGoalWait = 0x80;
// The claim count at which the blocker becomes an obstacle for one search.
inline constexpr uint32_t kReservationClaimLimit = 12;

// --- the mode ---
bool PathingMode_IsImproved();
// Sets the session's mode and zeroes every slot: networked, the agreed mode
// (PathingMode.networkMode; 1 improved, anything else original); otherwise
// improved when the `pathing` setting asks for it and the original mode is off.
void PathingMode_Set(bool networked);
// The mode a host announces for a network game: the agreed byte (0 until the
// lobby's decision writes it), as 0 or 1.
uint8_t PathingMode_ForNetwork();
// A savegame's mode: 1 improved, anything else original.
void PathingMode_SetFromSave(uint32_t value);

// --- the savegame entry "oqpath.hex" ---
// "OPTH", version 1 (16 bits), mode 1 (one byte and a zero byte), slot count
// 1024, slot size 32, then the table.
inline constexpr uint32_t kPathReservationEntryBytes = 16 + kPathReservationSlotCount * 32;
// Writes the entry for the running session into `out` (kPathReservationEntryBytes):
// false in the original mode, where no entry is written (the save removes it).
bool PathReservation_WriteSaveEntry(uint8_t* out);
// Checks a loaded entry's header: null when sound, else the failed check's
// word ("entry size", "magic", "version", "mode", "slot count", "record size").
const char* PathReservation_CheckSaveEntry(const uint8_t* data, uint32_t size);

// --- slots ---
// Zeroes slot `index` when it is below 1024 (army creation and destruction).
void PathReservation_ClearSlot(uint32_t index);
// The slot of an army of the pool; null for anything else.
PathReservationSlot* PathReservation_SlotOf(const Army* army);

// Goal crowding, asked by the movement step: true when the army should stop
// now (beside standing armies of its faction at its goal). `countWait`: the
// army moved since its last request or its countdown ran out; only such
// calls count towards the sixth call that stops it with a neighbour near.
bool PathReservation_CheckGoalCrowded(Army* army, bool countWait);
// Stops the army (flags 0xF9 cleared), marks it waiting and answers its
// position as its point; true. False (nothing done) for an army outside the
// pool or without a node.
bool PathReservation_ResetGoalWait(Army* army, int32_t* x, int32_t* y);
// Zeroes the claim (count and blocker) when the claim flag is set.
void PathReservation_ReleaseClaim(Army* army);
// True while the reservation stands: flag set, the army moving and its move
// target the reserved point; otherwise the flag is cleared.
bool PathReservation_IsActive(Army* army);
// For an army without the order lock: its move target becomes (x, y), which
// is reserved (active flag set, claim flag cleared).
void PathReservation_SetTarget(Army* army, int32_t x, int32_t y);
// Around one path search of the army standing in path cell (row, column):
// after the twelfth claim on the same blocker, the blocker's static rings are
// stamped into the grid (a window of at most 0x4000 cells is saved first,
// the army's own cell given back), and the search after it puts the window
// back byte for byte and releases the claim.
void PathReservation_BlockClaimedBlocker(Army* army, int32_t row, int32_t column);
void PathReservation_RestoreAfterSearch(Army* army);

// --- giving way ---
// The improved test of a ground unit's next step: the first model of the
// world list (band masks overlapping the mover's node; not its own node, its
// partner or a model partnered with it) whose footprint the mover's
// footprint at the next point overlaps, unless it overlapped already at the
// current position and the next point moves away from it.
ModelRuntime* PathAvoid_FindBlocker(int32_t nextY, int32_t nextX, ModelRuntime* runtime, WorldContext* world);
// The mover found a blocker: claims it, and sends a standing blocker of the
// same faction aside, or the lower pool index of two armies that block each
// other. True when the mover should wait instead of re-planning.
bool PathAvoid_TrySidestep(WorldContext* world, ModelRuntime* runtime, ModelRuntime* blocker);
// Reserves for the army the first standable point perpendicular to the
// direction (dx, dy): on side `side` at max(firstDistance, 1024) + 0, 1024,
// 2048, then on the other side from max(secondDistance, 1024).
void PathAvoid_SidestepPerpendicular(WorldContext* world, Army* army, ModelRuntime* runtime, int64_t dx, int64_t dy,
                                     int32_t side, int64_t firstDistance, int64_t secondDistance);
// The crowd step's sidestep: NoteMove remembers the requester's target and
// position; CrowdSidestep finds a standable point beside that line for a
// standing army (1024 to 6 x 1024 away, its own side first).
// ForgetMove ends the noted move (the crowd step's end), so that no world
// outlives its step here.
void PathAvoid_NoteMove(ModelRuntime* runtime, int32_t targetY, int32_t targetX, WorldContext* world);
bool PathAvoid_CrowdSidestep(ModelRuntime* runtime, int32_t* x, int32_t* y);
void PathAvoid_ForgetMove();
// The runtime's footprint fits at (x, y): the path cell lies one cell inside
// the grid, carries no bit of blockingMask or the outside bit, is explored
// (factionBit), and no other model's footprint overlaps it.
bool PathAvoid_IsStandable(int32_t x, int32_t y, ModelRuntime* runtime, uint32_t blockingMask, uint32_t factionBit,
                           WorldContext* world);
// The distance of (px, py) from the line through (x0, y0) along (dx, dy),
// |g| / floor(sqrt(dx² + dy²)) with g = (y0 - py) dx + dy (px - x0) (0 for a
// line of length 0), and the side: -1 when g < 0, else +1.
int64_t PathAvoid_LineOffset(int64_t x0, int64_t y0, int64_t dx, int64_t dy, int64_t px, int64_t py, int32_t* side);

// The path cell of a world point, when it lies at least one cell inside the
// grid (false without a grid).
bool PathGrid_PointToInnerCell(int32_t x, int32_t y, int32_t* row, int32_t* column);

// One move target per selection slot around (y, x) for a spread-out group:
// the valid armies, nearest first, take free places on hexagonal rings
// (rings 0..6) ordered by how far they lie toward the target from the
// group's mean; targets[slot] = {x, y} of each slot (the point itself for
// the rest). False without a grid or with fewer than two valid armies.
bool PathGroup_SpreadTargets(int32_t y, int32_t x, const uint32_t* slots, int32_t (*targets)[2]);

// The exact floor of the square root.
uint64_t PathMath_FloorRoot(unsigned __int128 value);
