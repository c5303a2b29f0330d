// The (code, handler) pairs of the in-game command table, in row order (see
// net/commands.h). They name the handlers of every layer that owns an in-game
// command, up to the in-game interface; the program's registration
// (CommandRows_Register, frontend/command_rows.h) hands them to the network
// layer with the frontend table's rows.
#include "ingame/command_rows.h"

#include "ingame/game_speed.h"
#include "ingame/ingame_commands.h"
#include "ingame/terrain_editor.h"
#include "net/lockstep.h"
#include "session/session.h"
#include "session/tick.h"
#include "terrain/field_area.h"
#include "terrain/field_shading.h"
#include "world/diplomacy.h"
#include "world/selection.h"
#include "world/terrain_editor.h"

// The in-game table's rows (code, handler).
constinit const CommandRowSource InGameCommandRowSources[kInGameCommandRows] = {
    {0x0, nullptr},  // NetCommandQueue_PushInGame, stored by StaticInit
    {0x60, nullptr},  // NetCommandQueue_PopInGame
    {0xD0, nullptr},  // NetCommandQueue_IsInGamePending
    {0x150, SessionCommand_LeaveGame},
    {0x310, SessionCommand_ChangeGameFlags},
    {0x340, PlayerCommand_SetFlags},
    {0x370, SessionCommand_TogglePause},
    {0x3F0, SessionCommand_ChangeSpeed},
    {0x470, SessionCommand_ReportReady},
    {0x550, SessionCommand_ReachSyncPoint},
    {0x660, DiplomacyCommand_AdvanceRelation},
    {0x7E0, DiplomacyCommand_BreakRelation},
    {0x8F0, SelectionCommand_SelectAirports},
    {0x9A0, SelectionCommand_SelectUnit},
    {0xA00, SelectionCommand_SelectSameType},
    {0xA60, SelectionCommand_AddUnits},
    {0xB00, SelectionCommand_RemoveUnits},
    {0xBA0, SelectionCommand_ClearSelection},
    {0xBE0, SelectionCommand_ApplyControlGroup},
    {0xD40, SelectionCommand_MoveTo},
    {0xD70, SelectionCommand_AddWaypoint},
    {0xDA0, SelectionCommand_TargetUnit},
    {0xDE0, SelectionCommand_TargetPosition},
    {0xE10, SelectionCommand_Stop},
    {0xE30, SelectionCommand_StopMovement},
    {0xE50, SelectionCommand_CancelAttack},
    {0xE70, SelectionCommand_SelfDestruct},
    {0xE90, AirportCommand_SetTargetsMask1},
    {0xEC0, AirportCommand_SetTargetsMask2},
    {0xEF0, AirportCommand_SetTargetsMask3},
    {0xF20, AirportCommand_SetTargetsMask4},
    {0xF50, AirportCommand_SetTargetsMask5},
    {0xF80, AirportCommand_SetTargetsMask6},
    {0xFB0, AirportCommand_SetTargetsMask7},
    {0xFE0, ProductionCommand_Enqueue},
    {0x1030, ProductionCommand_Cancel},
    {0x12D0, ProductionCommand_TakeForPlacement},
    {0x13A0, ProductionCommand_PlaceBuilding},
    {0x14F0, ProductionCommand_ReturnPlacement},
    {0x1570, ProductionCommand_SellReady},
    {0x1620, SelectionCommand_SelectBuilding},
    {0x16B0, BuildingCommand_PickForUpgrade},
    {0x1700, BuildingCommand_StartUpgrade},
    {0x1770, ChatCommand_BeginMessage},
    {0x17A0, ChatCommand_AppendText},
    {0x1810, ChatCommand_PostMessage},
    {0x18C0, TerrainEditor_ToggleMode},
    {0x1D00, SelectionCommand_MarkCellRun},
    {0x1D40, SelectionCommand_UnmarkCellRun},
    {0x1D80, SelectionCommand_MarkCell},
    {0x1E20, SelectionCommand_UnmarkCell},
    {0x1ED0, SelectionCommand_ClearMarkedCells},
    {0x1F20, TerrainEditCommand_ClearHeightPlane},
    {0x1F70, TerrainEditCommand_FlattenHeight},
    {0x2290, TerrainEditCommand_ShiftHeight},
    {0x25A0, TerrainEditCommand_ApplyHeightPlane},
    {0x2700, TerrainEditCommand_CaptureMaterial},
    {0x2770, TerrainEditCommand_PaintMaterial},
    {0x2800, TerrainEditCommand_DiffMaterial},
    {0x2870, TerrainEditCommand_ApplyMaterialPlane},
    {0x28E0, TerrainEditCommand_FloodFillMaterial},
    {0x29B0, TerrainEditCommand_BoundaryFillMaterial},
    {0x2A80, TerrainEditCommand_CaptureHeight},
    {0x2AE0, TerrainEditCommand_SmoothCell},
    {0x2C90, TerrainEditCommand_DiffHeight},
    {0x2D00, TerrainEditCommand_StoreLight},
    {0x2D70, TerrainEditCommand_TurnLight},
    {0x2DE0, SelectionCommand_DeleteUnits},
    {0x2E50, PlacementCommand_CreateUnit},
    {0x2EC0, PlacementCommand_SetFaction},
    {0x2EF0, PlacementCommand_SelectUnit},
    {0x2F20, PlacementCommand_MoveUnit},
    {0x30F0, PlacementCommand_RotateUnit},
    {0x3190, PlacementCommand_ReleaseUnit},
    {0x31C0, TerrainEditCommand_SaveLevel},
    {0x3200, TerrainEditCommand_SettleWater},
    {0x3260, TerrainEditCommand_AdjustCellWater},
    {0x32A0, TerrainEditCommand_SetMarkerFlag1},
    {0x32E0, TerrainEditCommand_SetMarkerFlag2},
    {0x3320, TerrainEditCommand_SetResourceFlag},
};
