// The two command tables as they go on the wire, written out row by row
// (code, handler name, argument kinds), for the tests and the fuzz target of
// the dispatcher.
#pragma once

#include <cstdint>
#include <iterator>

#include "net/commands.h"

namespace command_rows {

// Spells out both tables as constant data with no code to run: one row type, two arrays of it in
// ascending code order, and compile-time checks of their lengths against the counts reached
// through net/commands.h. Handlers are held as names rather than function pointers, so the header
// needs no handler declared or linked. A code has meaning only together with its table, since the
// arrays reuse values: 0xE70 is ScenarioSelectionCommand_ShowSaveList in the frontend and
// SelectionCommand_SelfDestruct in the game. A reader therefore picks the array first, then the
// row, and tests the handler for null before using it as a string.
struct RowText {
    int32_t code;
    const char* handler;  // null: a queue function (refused)
    uint8_t kinds[3];     // 255: no kind row
};
// Stands in the first kind only: a row written {N} becomes {255, 0, 0}, because aggregate
// initialisation zeroes the elements left out. Test kinds[0] against it before reading the other
// two, whose zeros would otherwise pass for real kinds, as in {0, 0, 2}. The largest kind in
// either table is 13, so 255 cannot be mistaken for one.
inline constexpr uint8_t N = 255;

// The rows in table order.
inline constexpr RowText kFrontend[] = {
    {0x0, nullptr, {N}}, {0x60, nullptr, {N}},
    {0xD0, "LobbyCommand_ReachSyncPoint", {N}}, {0x1E0, "LobbyCommand_ReportReadyToStart", {N}},
    {0x2C0, "LobbyCommand_StartSession", {N}}, {0x300, "LobbyCommand_SetComputerLevel", {N}},
    {0x320, "LobbyCommand_DiscardBundle", {N}}, {0x360, "LobbyCommand_ConfirmFieldGridReceived", {N}},
    {0x3B0, "LobbyCommand_TogglePlayerFlags", {N}}, {0x410, "LobbyCommand_ConfirmBundleReceived", {N}},
    {0x460, "FrontendScenarioSession_LoadFieldGridOfLevel", {N}}, {0x650, "FactionSetup_CycleColour", {0, 0, 2}},
    {0x6F0, "FactionSetup_ToggleActive", {0, 0, 2}}, {0x750, "FactionSetup_ChooseFaction", {0, 0, 2}},
    {0x820, "LobbyCommand_SetReady", {N}}, {0x8D0, "LobbyCommand_ConfirmLevelReceived", {N}},
    {0x920, "FrontendScenarioSession_LoadOrRequestLevelAsset", {0, 0, 11}},
    {0xB70, "FrontendScenarioSession_LoadOrRequestCampaignBundle", {0, 0, 12}},
    {0xDC0, "FrontendCommand_RunRomAction", {N}}, {0xE00, "LobbyCommand_ReportPlayerInfo", {N}},
    {0xE70, "ScenarioSelectionCommand_ShowSaveList", {N}}, {0xF50, "ScenarioSelectionCommand_ShowLevelList", {N}},
    {0x10D0, "ScenarioSelectionCommand_ShowCampaignTab", {N}},
    {0x11F0, "ScenarioSelectionCommand_SelectSave", {0, 0, 13}},
    {0x12A0, "ScenarioSelectionCommand_SelectLevel", {0, 0, 11}},
    {0x12F0, "ScenarioSelectionCommand_SelectCampaign", {0, 0, 12}},
    {0x1340, nullptr, {N}}, {0x1350, nullptr, {N}},  // the real ROM action handlers
    {0x1540, "LobbyChatCommand_BeginMessage", {N}}, {0x15B0, "LobbyChatCommand_AppendText", {N}},
    {0x1640, "LobbyChatCommand_PostMessage", {N}}, {0x16F0, "LobbyCommand_AwaitPlayerData", {N}},
    {0x1710, "LobbyCommand_ConfirmPlayerData", {N}},
};

// Codes rise strictly from row to row, and a row's index is its place in the table, so a new row
// goes in at its position and not at the end. The three kinds line up with a command's three
// arguments: for 0x1700 with {0, 7, 6}, the upgrade page's test expects 0, then the technology (40
// for the row it checks), then the building's runtime reference. The first three rows have no
// handler; 0xD0 is among them here, though the frontend names one for it.
inline constexpr RowText kInGame[] = {
    {0x0, nullptr, {N}}, {0x60, nullptr, {N}}, {0xD0, nullptr, {N}},
    {0x150, "SessionCommand_LeaveGame", {N}}, {0x310, "SessionCommand_ChangeGameFlags", {N}},
    {0x340, "PlayerCommand_SetFlags", {N}}, {0x370, "SessionCommand_TogglePause", {N}},
    {0x3F0, "SessionCommand_ChangeSpeed", {N}}, {0x470, "SessionCommand_ReportReady", {N}},
    {0x550, "SessionCommand_ReachSyncPoint", {N}}, {0x660, "DiplomacyCommand_AdvanceRelation", {0, 1, 1}},
    {0x7E0, "DiplomacyCommand_BreakRelation", {0, 1, 1}}, {0x8F0, "SelectionCommand_SelectAirports", {N}},
    {0x9A0, "SelectionCommand_SelectUnit", {0, 0, 4}}, {0xA00, "SelectionCommand_SelectSameType", {0, 0, 4}},
    {0xA60, "SelectionCommand_AddUnits", {4, 4, 4}}, {0xB00, "SelectionCommand_RemoveUnits", {4, 4, 4}},
    {0xBA0, "SelectionCommand_ClearSelection", {N}}, {0xBE0, "SelectionCommand_ApplyControlGroup", {1, 0, 3}},
    {0xD40, "SelectionCommand_MoveTo", {N}}, {0xD70, "SelectionCommand_AddWaypoint", {N}},
    {0xDA0, "SelectionCommand_TargetUnit", {0, 0, 4}}, {0xDE0, "SelectionCommand_TargetPosition", {N}},
    {0xE10, "SelectionCommand_Stop", {N}}, {0xE30, "SelectionCommand_StopMovement", {N}},
    {0xE50, "SelectionCommand_CancelAttack", {N}}, {0xE70, "SelectionCommand_SelfDestruct", {N}},
    {0xE90, "AirportCommand_SetTargetsMask1", {N}}, {0xEC0, "AirportCommand_SetTargetsMask2", {N}},
    {0xEF0, "AirportCommand_SetTargetsMask3", {N}}, {0xF20, "AirportCommand_SetTargetsMask4", {N}},
    {0xF50, "AirportCommand_SetTargetsMask5", {N}}, {0xF80, "AirportCommand_SetTargetsMask6", {N}},
    {0xFB0, "AirportCommand_SetTargetsMask7", {N}}, {0xFE0, "ProductionCommand_Enqueue", {0, 0, 1}},
    {0x1030, "ProductionCommand_Cancel", {0, 0, 1}}, {0x12D0, "ProductionCommand_TakeForPlacement", {0, 0, 1}},
    {0x13A0, "ProductionCommand_PlaceBuilding", {N}}, {0x14F0, "ProductionCommand_ReturnPlacement", {0, 0, 1}},
    {0x1570, "ProductionCommand_SellReady", {0, 0, 1}}, {0x1620, "SelectionCommand_SelectBuilding", {0, 6, 4}},
    {0x16B0, "BuildingCommand_PickForUpgrade", {0, 0, 6}}, {0x1700, "BuildingCommand_StartUpgrade", {0, 7, 6}},
    {0x1770, "ChatCommand_BeginMessage", {N}}, {0x17A0, "ChatCommand_AppendText", {N}},
    {0x1810, "ChatCommand_PostMessage", {N}}, {0x18C0, "TerrainEditor_ToggleMode", {N}},
    {0x1D00, "SelectionCommand_MarkCellRun", {9, 8, 9}}, {0x1D40, "SelectionCommand_UnmarkCellRun", {9, 8, 9}},
    {0x1D80, "SelectionCommand_MarkCell", {0, 8, 9}}, {0x1E20, "SelectionCommand_UnmarkCell", {N}},
    {0x1ED0, "SelectionCommand_ClearMarkedCells", {N}}, {0x1F20, "TerrainEditCommand_ClearHeightPlane", {N}},
    {0x1F70, "TerrainEditCommand_FlattenHeight", {8, 9, 0}}, {0x2290, "TerrainEditCommand_ShiftHeight", {8, 9, 0}},
    {0x25A0, "TerrainEditCommand_ApplyHeightPlane", {N}}, {0x2700, "TerrainEditCommand_CaptureMaterial", {N}},
    {0x2770, "TerrainEditCommand_PaintMaterial", {N}}, {0x2800, "TerrainEditCommand_DiffMaterial", {N}},
    {0x2870, "TerrainEditCommand_ApplyMaterialPlane", {N}}, {0x28E0, "TerrainEditCommand_FloodFillMaterial", {N}},
    {0x29B0, "TerrainEditCommand_BoundaryFillMaterial", {N}}, {0x2A80, "TerrainEditCommand_CaptureHeight", {N}},
    {0x2AE0, "TerrainEditCommand_SmoothCell", {N}}, {0x2C90, "TerrainEditCommand_DiffHeight", {N}},
    {0x2D00, "TerrainEditCommand_StoreLight", {N}}, {0x2D70, "TerrainEditCommand_TurnLight", {N}},
    {0x2DE0, "SelectionCommand_DeleteUnits", {0, 0, 5}}, {0x2E50, "PlacementCommand_CreateUnit", {N}},
    {0x2EC0, "PlacementCommand_SetFaction", {0, 0, 1}}, {0x2EF0, "PlacementCommand_SelectUnit", {0, 0, 4}},
    {0x2F20, "PlacementCommand_MoveUnit", {N}}, {0x30F0, "PlacementCommand_RotateUnit", {N}},
    {0x3190, "PlacementCommand_ReleaseUnit", {N}}, {0x31C0, "TerrainEditCommand_SaveLevel", {N}},
    {0x3200, "TerrainEditCommand_SettleWater", {0, 10, 0}}, {0x3260, "TerrainEditCommand_AdjustCellWater", {N}},
    {0x32A0, "TerrainEditCommand_SetMarkerFlag1", {N}}, {0x32E0, "TerrainEditCommand_SetMarkerFlag2", {N}},
    {0x3320, "TerrainEditCommand_SetResourceFlag", {N}},
};
// The array's bound is left out above, so its size comes from the rows actually written, and a row
// added or lost on one side alone stops the build. Only the number is compared: a wrong code, name
// or kind, or two rows swapped, still compiles.
static_assert(std::size(kFrontend) == kFrontendCommandRows);
// Checked separately from the frontend, so the failing line tells which table has drifted. Adding
// an in-game command means changing the count and kInGame together, or no source that includes
// this header compiles.
static_assert(std::size(kInGame) == kInGameCommandRows);

}  // namespace command_rows
