// Stand-ins of the terrain services the session start, the level build and
// the simulation tick call, until the path grid, the day cycle and the
// computer players are built.
#pragma once
#include <cstdint>

struct WorldContext;
struct FieldGridHeader;

// The pathing mode of a session: a network game takes the agreed mode.
void PathingMode_Set(bool networked);
// A savegame's mode: 0 original, 1 improved.
void PathingMode_SetFromSave(uint32_t mode);
// The reservation table of the improved pathing mode: 1,024 slots of 32
// bytes, kept as plain bytes until the slots and their operations are built.
inline constexpr uint32_t kPathReservationSlots = 1024;
inline constexpr uint32_t kPathReservationSlotBytes = 32;
extern uint8_t PathReservationTable[kPathReservationSlots * kPathReservationSlotBytes];
void PathReservations_Clear();
// Copies 1,024 saved slots into the table.
void PathReservations_Restore(const void* slots);
// The path grid: built from the field, regions, rings; nothing is built yet.
uint32_t PathGrid_Create(FieldGridHeader* grid);
void PathGrid_RefreshRegions();
void PathGrid_RemarkAllRings(WorldContext* world);
void PathGrid_BuildFromField(WorldContext* world);
void PathGrid_Release();
// The day cycle: the light does not change yet.
void FieldShading_UpdateDayCycle(WorldContext* world);
// One computer-player sub-step: the computer players do not act yet.
void Ai_Step(WorldContext* world);
