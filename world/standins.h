// Stand-ins of the world's command handlers and the player-block table; the
// unit and selection code replaces them. Each handler records its call. Also
// the stand-ins of the world's services that the asset tables call, until
// the technology comes.
#pragma once
#include <cstdint>

#include "data/asset_types.h"

// One pointer per player number; null: that player has no block.
extern void* PlayerSelectionBlockTable[256];

#define QORVANE_WORLD_HANDLERS(X)                                                                               \
    X(AirportCommand_SetTargetsMask1) X(AirportCommand_SetTargetsMask2) X(AirportCommand_SetTargetsMask3)       \
    X(AirportCommand_SetTargetsMask4) X(AirportCommand_SetTargetsMask5) X(AirportCommand_SetTargetsMask6)       \
    X(AirportCommand_SetTargetsMask7) X(BuildingCommand_PickForUpgrade) X(BuildingCommand_StartUpgrade)         \
    X(ChatCommand_AppendText) X(ChatCommand_BeginMessage) X(ChatCommand_PostMessage)                            \
    X(PlacementCommand_CreateUnit)        \
    X(PlacementCommand_MoveUnit) X(PlacementCommand_ReleaseUnit) X(PlacementCommand_RotateUnit)                 \
    X(PlacementCommand_SelectUnit) X(PlacementCommand_SetFaction) X(PlayerCommand_SetFlags)                     \
    X(ProductionCommand_Cancel) X(ProductionCommand_Enqueue) X(ProductionCommand_ReturnPlacement)               \
    X(ProductionCommand_SellReady) X(ProductionCommand_TakeForPlacement) X(SelectionCommand_AddUnits)           \
    X(SelectionCommand_AddWaypoint) X(SelectionCommand_ApplyControlGroup) X(SelectionCommand_CancelAttack)      \
    X(SelectionCommand_ClearMarkedCells) X(SelectionCommand_ClearSelection) X(SelectionCommand_DeleteUnits)     \
    X(SelectionCommand_MarkCell) X(SelectionCommand_MarkCellRun) X(SelectionCommand_MoveTo)                     \
    X(SelectionCommand_RemoveUnits) X(SelectionCommand_SelectAirports) X(SelectionCommand_SelectBuilding)       \
    X(SelectionCommand_SelectSameType) X(SelectionCommand_SelectUnit) X(SelectionCommand_SelfDestruct)          \
    X(SelectionCommand_Stop) X(SelectionCommand_StopMovement) X(SelectionCommand_TargetPosition)                \
    X(SelectionCommand_TargetUnit) X(SelectionCommand_UnmarkCell) X(SelectionCommand_UnmarkCellRun)             \
    X(SessionCommand_ReportReady)

#define QORVANE_DECLARE_HANDLER(Name) void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
QORVANE_WORLD_HANDLERS(QORVANE_DECLARE_HANDLER)



// The pointer test of a drawn model node: true with the depth when (y, x)
// lies on it. Stand-in: the model hit test is not built, so it asks
// ModelHitTestHook (tests install one) and otherwise hits nothing.
struct WorldObject;
extern bool (*ModelHitTestHook)(int32_t y, int32_t x, const WorldObject* object, const void* view, int32_t* depth);
bool ModelNode_HitTestPointer(int32_t y, int32_t x, const WorldObject* object, const void* view, int32_t* depth);

// Stand-ins of the selection, control-group and army-texture services the
// armies call.
struct Army;
// Clears the army from the 32 selection slots of every player's block.
void Selection_ForgetArmy(Army* army);
// A player's placement unit (block offset 32916) equal to the army becomes 0.
inline constexpr uint32_t kSelectionBlockPlacementUnit = 32916;
void SelectionBlocks_ForgetPlacementUnit(Army* army);
// Clears the army from every control group of every faction.
void ControlGroups_ForgetArmy(Army* army);
// A network player's emblem on the faction's army texture: none yet (0).
uint32_t ArmyTexture_ApplyEmblem(uint32_t faction, void* texture);
// The preview image of a design: 0, a failed render, until previews are
// drawn (the call is recorded).
uint32_t ArmyAsset_RenderPreview(uint32_t width, uint32_t height, uint32_t faction, uint32_t assetId);
