// Reservations of the improved pathing mode: one 32-byte slot per army of the
// pool (slot i for the army at pool index i). Only the table, its clearing and
// the calls the path search makes exist yet; the search runs in the original
// mode until the improved mode's rules are built.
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

// Zeroes slot `index` when it is below 1024.
void PathReservation_ClearSlot(uint32_t index);

// Stand-ins of the improved mode: the path search asks whether it is on
// (no, until its rules exist) and brackets its work with these calls, which
// change nothing.
bool PathingMode_IsImproved();
void PathReservation_BlockClaimedBlocker(Army* army, int32_t row, int32_t column);
void PathReservation_RestoreAfterSearch(Army* army);
void PathAvoid_NoteMove(ModelRuntime* runtime, int32_t targetY, int32_t targetX, WorldContext* world);
bool PathAvoid_CrowdSidestep(ModelRuntime* runtime, int32_t* x, int32_t* y);
void PathReservation_SetTarget(Army* army, int32_t x, int32_t y);
// Goal crowding of the movement step (stand-ins until the improved mode's
// rules exist): whether the army should stop short of a crowded goal
// (`countWait`: it moved since its last request or its countdown ran out),
// never yet; and the stop itself, which answers the army's position as its
// new point and true.
bool PathReservation_CheckGoalCrowded(Army* army, bool countWait);
bool PathReservation_ResetGoalWait(Army* army, int32_t* x, int32_t* y);
// The improved mode's test of a ground unit's next step, its sidestep round
// a blocker and the release of its reservation claim (stand-ins until the
// improved mode's rules exist): no blocker, no sidestep, nothing released.
// Unreachable while PathingMode_IsImproved answers no.
ModelRuntime* PathAvoid_FindBlocker(int32_t nextY, int32_t nextX, ModelRuntime* runtime, WorldContext* world);
bool PathAvoid_TrySidestep(WorldContext* world, ModelRuntime* runtime, ModelRuntime* blocker);
void PathReservation_ReleaseClaim(Army* army);
