// Armies: one unit instance on the map, owning one model runtime and through
// it the node tree that draws it. Records of 288 bytes in a pool of 1024
// (saved as a raw pool dump, so offsets are the format), the per-faction
// army graphics, creation and destruction, and the order words (move,
// waypoints, chase, target). Main thread only; integer arithmetic only, so
// every peer computes the same orders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/world_object.h"
#include "world/world_records.h"

struct ModelRuntime;

// The level's army pool (null while no level is loaded) and base - 1, against
// which commands and savegames give army references as byte offsets (0 = none).
extern Army* ArmyPool;
extern uint8_t* ArmyPoolOrigin;

// The army texture (a texture set) and palette of each faction, 32-bit
// handles; 0 for a faction that is not in the game.
struct ArmyGraphicsPair {
    uint32_t texture;
    uint32_t palette;
};
extern ArmyGraphicsPair FactionArmyGraphics[kArmyFactionCount];

// classValue by runtime class 0..23.
extern const uint32_t ArmyClassValueTable[24];

// What the pool load and the destruction of an army ask of later subsystems
// (the session's loading bar, the in-game interface's panels and menus). The
// program fills them; an empty slot is skipped (a picture size then reads as 0).
struct ArmyNeighbourSlotTable {
    void (*LoadingProgress_Tick)();
    // The two size words of a picture of the in-game panel graphics; false: none.
    bool (*PanelPicture_Size)(uint32_t picture, uint32_t* width, uint32_t* height);
    void (*ConstructionMenu_Refresh)(WorldContext* world);
    void (*ProductionMenu_Refresh)(WorldContext* world);
    void (*Hud_Refresh)();
};
extern ArmyNeighbourSlotTable ArmyNeighbourSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_ARMY_NEIGHBOUR_SLOTS(SLOT, KEPT)                                                                      \
    SLOT(LoadingProgress_Tick) SLOT(PanelPicture_Size) SLOT(ConstructionMenu_Refresh) SLOT(ProductionMenu_Refresh)    \
    SLOT(Hud_Refresh)

// Allocates the zeroed pool, loads the faction army graphics from the texture
// base name (a level's name; never written) and renders the level-load
// previews. False with the error number (the arena's, a file's, or 57 for a
// faction colour number without a hexadecimal digit).
bool ArmyPool_LoadLevel(WorldContext* world, const char16_t* textureName, uint32_t* error);
// Frees the pool, the faction army graphics and the designs' preview images
// (the level-load and the terrain editor's), and empties the army asset
// table's slots.
void ArmyPool_FreeLevel();
// The pool index of an army of the pool; kArmyPoolCount for anything else.
uint32_t ArmyPool_IndexOf(const Army* army);

// flags bit 1: count the model for the local faction; bit 2: grant the
// technologies of the asset's models first. Returns the army, or null with
// the error number.
Army* Army_Create(uint32_t flags, uint32_t angle, int32_t y, int32_t x, uint32_t faction, uint32_t assetId,
                  WorldContext* world, uint32_t* error);
void Army_Destroy(WorldContext* world, Army* army);
// Recomputes the army's visible mask and draw state (and the node's state tint bits).
void Army_UpdateVisibility(WorldContext* world, Army* army);

// --- orders: the point as (y, x), the army last ---
// Sets the point the army walks to now without a path request (nothing for
// an army with the order lock).
void Army_SetMoveTarget(int32_t y, int32_t x, Army* army);
// A move order for a mobile model (queued as a waypoint under the order lock).
void Army_OrderMoveTo(int32_t y, int32_t x, Army* army);
// As Army_OrderMoveTo, keeping the waypoint queue.
void Army_OrderWaypointMove(int32_t y, int32_t x, Army* army);
void Army_QueueWaypoint(int32_t y, int32_t x, Army* army);
void Army_StepToGoal(int32_t y, int32_t x, Army* army);
void Army_ApproachPoint(int32_t y, int32_t x, Army* army);
void Army_ChasePoint(int32_t y, int32_t x, Army* army);
// Queues (x2, y2) as the one waypoint and moves towards (x, y) first.
void Army_OrderMoveVia(int32_t y2, int32_t x2, int32_t y, int32_t x, Army* army);
void Army_AttackTarget(Army* target, Army* army);
void Army_SetTarget(Army* target, Army* army);
void Army_SetTargetPosition(int32_t z, int32_t y, int32_t x, Army* army);
void Army_DropTarget(Army* army);
void Army_Stop(Army* army);
void Army_Reactivate(Army* army);
// Ends a chase (nothing unless flag 0x20 is set).
void Army_EndChase(Army* army);
// Clears the halt bits 0x218 of the runtime's state, recursively through its attachments.
void ModelRuntime_ClearHaltFlags(ModelRuntime* runtime);
