// Stand-ins of the terrain services of the session and the tick.
#include "terrain/standins_session.h"

#include <cstring>

#include "core/settings.h"

void PathingMode_Set(bool networked) {
    if (networked) PathingMode.mode = PathingMode.networkMode;
}
void PathingMode_SetFromSave(uint32_t mode) { PathingMode.mode = mode == 1 ? kPathingImproved : kPathingOriginal; }
uint8_t PathReservationTable[kPathReservationSlots * kPathReservationSlotBytes];
void PathReservations_Clear() { std::memset(PathReservationTable, 0, sizeof(PathReservationTable)); }
void PathReservations_Restore(const void* slots) {
    std::memcpy(PathReservationTable, slots, sizeof(PathReservationTable));
}
uint32_t PathGrid_Create(FieldGridHeader*) { return 0; }
void PathGrid_RefreshRegions() {}
void PathGrid_RemarkAllRings(WorldContext*) {}
void PathGrid_BuildFromField(WorldContext*) {}
void PathGrid_Release() {}
void FieldShading_UpdateDayCycle(WorldContext*) {}
void Ai_Step(WorldContext*) {}
