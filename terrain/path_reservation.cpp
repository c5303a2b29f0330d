// The reservation table and the stand-ins of the improved pathing mode.
#include "terrain/path_reservation.h"

#include <cstring>

#include "core/ptr32.h"
#include "world/army.h"
#include "world/world_object.h"

PathReservationSlot PathReservationTable[kPathReservationSlotCount];

void PathReservation_ClearSlot(uint32_t index) {
    if (index < kPathReservationSlotCount) memset(&PathReservationTable[index], 0, sizeof(PathReservationSlot));
}

bool PathingMode_IsImproved() { return false; }
void PathReservation_BlockClaimedBlocker(Army*, int32_t, int32_t) {}
void PathReservation_RestoreAfterSearch(Army*) {}
void PathAvoid_NoteMove(ModelRuntime*, int32_t, int32_t, WorldContext*) {}
bool PathAvoid_CrowdSidestep(ModelRuntime*, int32_t*, int32_t*) { return false; }
void PathReservation_SetTarget(Army* army, int32_t x, int32_t y) { Army_SetMoveTarget(y, x, army); }
bool PathReservation_CheckGoalCrowded(Army*, bool) { return false; }
bool PathReservation_ResetGoalWait(Army* army, int32_t* x, int32_t* y) {
    const WorldObject* node = army == nullptr ? nullptr : Ptr32_ToPointer<WorldObject>(army->node);
    if (node != nullptr) {
        *x = node->matrix.m[9];
        *y = node->matrix.m[10];
    }
    return true;
}
ModelRuntime* PathAvoid_FindBlocker(int32_t, int32_t, ModelRuntime*, WorldContext*) { return nullptr; }
bool PathAvoid_TrySidestep(WorldContext*, ModelRuntime*, ModelRuntime*) { return false; }
void PathReservation_ReleaseClaim(Army*) {}
