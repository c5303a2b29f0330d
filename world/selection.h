// Players' selection blocks: each player's selected armies, marked cells,
// placement state, chat text and flag words; the in-game commands that change
// them (group orders, control groups, pad missions, production lists,
// upgrades, chat, the placement unit) and the queries the in-game interface
// asks about the local selection. Every command runs on every peer in the
// same tick, so the handlers read and write only shared state, except the
// view services they call for the local player.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/world_records.h"

struct Army;
struct ModelRuntime;
struct WorldContext;

struct PlayerSelectionBlock {
    uint32_t selection[32];         // 0: 32-bit Army addresses; 0 = empty slot
    int32_t markedCells[4096][2];   // 128: (x column, y row) in 20.12 cell units
    uint32_t faction;               // 32896: the faction this player controls
    uint32_t markedCount;           // 32900: 0..4096
    uint32_t heightPlane;           // 32904
    uint32_t materialPlane;         // 32908
    uint32_t placementFaction;      // 32912
    uint32_t placementUnit;         // 32916: the Army being placed (address; 0 none)
    uint32_t pendingPlacement;      // 32920: the army asset taken for placement (address; 0 none)
    uint32_t chatWord;              // 32924: write offset, recipient factions (bit 8 + f), players (16 + p)
    uint32_t target;                // 32928: the ModelRuntime picked for an upgrade (address; 0 none)
    uint32_t heldResearchBit;       // 32932: 0 or 0x80
    uint32_t playerFlags;           // 32936: bit 0 pause wish
    uint32_t speedWish;             // 32940: the wanted game speed 1..5
    uint32_t words32944[4];
    uint8_t chatText[48];           // 32960
    char16_t name[20];              // 33008
};
static_assert(sizeof(PlayerSelectionBlock) == 33048);
static_assert(offsetof(PlayerSelectionBlock, markedCells) == 128);
static_assert(offsetof(PlayerSelectionBlock, faction) == 32896 && offsetof(PlayerSelectionBlock, markedCount) == 32900);
static_assert(offsetof(PlayerSelectionBlock, heightPlane) == 32904);
static_assert(offsetof(PlayerSelectionBlock, placementFaction) == 32912);
static_assert(offsetof(PlayerSelectionBlock, placementUnit) == 32916);
static_assert(offsetof(PlayerSelectionBlock, pendingPlacement) == 32920);
static_assert(offsetof(PlayerSelectionBlock, chatWord) == 32924 && offsetof(PlayerSelectionBlock, target) == 32928);
static_assert(offsetof(PlayerSelectionBlock, heldResearchBit) == 32932);
static_assert(offsetof(PlayerSelectionBlock, playerFlags) == 32936);
static_assert(offsetof(PlayerSelectionBlock, speedWish) == 32940);
static_assert(offsetof(PlayerSelectionBlock, chatText) == 32960 && offsetof(PlayerSelectionBlock, name) == 33008);
inline constexpr uint32_t kMarkedCellCapacity = 4096;
inline constexpr uint32_t kSelectionBlockPlacementUnit = offsetof(PlayerSelectionBlock, placementUnit);

// One block pointer per player number; null: that player has no block.
extern void* PlayerSelectionBlockTable[256];
// The block of a player number; null for none (numbers of 256 and above too).
PlayerSelectionBlock* SelectionBlock_Of(uint32_t player);

// What the handlers ask of the session and call of the interface and the
// camera for the local player. The program fills them; an empty slot answers
// as said beside it. None of them may change simulation state.
struct SelectionServiceSlotTable {
    // The running world (empty or null: no local player, nothing shown).
    WorldContext* (*World)();
    // The network mode bits (1 client, 2 host; empty: a local game).
    uint32_t (*NetModeFlags)();
    void (*Hud_Refresh)();
    void (*ConstructionMenu_Refresh)(WorldContext* world);
    void (*ReadyListPanel_Refresh)(WorldContext* world);
    void (*UpgradePage_Refresh)(WorldContext* world);
    // Shows a page of the in-game page stack.
    void (*InGamePages_Show)(uint32_t page);
    // Posts text `textId` with placeholder 0 bound to `name` and 1 to `text`.
    void (*InGameMessages_Post)(uint32_t textId, const char16_t* name, const char16_t* text);
    // The placement mode of the local player (GameFlagWord bit 0x20, the
    // placement asset and its cursor word): begin with an asset, or end.
    void (*PlacementMode_Begin)(uint32_t assetId);
    void (*PlacementMode_End)();
    // Raises or lowers the displayed count of marked cells.
    void (*MarkedCount_Add)(int32_t delta);
    // Orbits the camera to the point keeping its yaw, pitch and distance.
    void (*Camera_SetOrbit)(int32_t x, int32_t y, int32_t z);
};
extern SelectionServiceSlotTable SelectionServiceSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_SELECTION_SERVICE_SLOTS(SLOT, KEPT)                                                                   \
    SLOT(World) SLOT(NetModeFlags) SLOT(Hud_Refresh) SLOT(ConstructionMenu_Refresh) SLOT(ReadyListPanel_Refresh)      \
    SLOT(UpgradePage_Refresh) SLOT(InGamePages_Show) SLOT(InGameMessages_Post) SLOT(PlacementMode_Begin)              \
    SLOT(PlacementMode_End) SLOT(MarkedCount_Add) SLOT(Camera_SetOrbit)

// --- references ---
// The army a command's pool offset names (0 none), when it is in use; else null.
Army* SelectionRef_Army(uint32_t offset);
// The model runtime a command's pool offset names, when it is in use; else null.
ModelRuntime* SelectionRef_Runtime(uint32_t offset);
// The army of a 32-bit address held by a block or a control group, when it
// is an in-use record of the pool; else null.
Army* SelectionLink_Army(uint32_t link);
// The pool offset of an army (0 for null).
uint32_t SelectionRef_OfArmy(const Army* army);

// --- selection changes on a block ---
// Adds the army to the first empty slot unless it is selected; false when
// not added (no room, already there, no army).
bool Selection_Add(PlayerSelectionBlock* block, Army* army);
void Selection_Remove(PlayerSelectionBlock* block, const Army* army);
void Selection_Clear(PlayerSelectionBlock* block);
// Each selected army's formation offset := the selection's mean node
// position minus its own.
void Selection_RecomputeFormation(PlayerSelectionBlock* block);
// Over the formation offsets: an x or y range above 20480, or their sum above 0x7000.
bool Selection_IsSpread(const PlayerSelectionBlock* block);

// --- queries on the local player's block ---
bool Selection_AveragePosition(int32_t* x, int32_t* y, int32_t* z);
bool Selection_HasAny();
bool Selection_HasOtherFaction(uint32_t faction);
bool Selection_CheckOwnPads(uint32_t faction);
bool Selection_IsImmobileOnly();
// True when the selection cannot stand at (y, x) (an empty one cannot).
bool Selection_CheckPlacementAt(int32_t y, int32_t x, WorldContext* world);
bool Selection_NoAttacker();
bool Selection_HasNonRepairer();
Army* Selection_First();
bool Selection_Lacks(const Army* army);
uint32_t Selection_PadAircraftKinds();
uint32_t Selection_ClassFlags();
// On any player's block: false when (x, y) is marked, else true.
bool Selection_FindMarkedCell(int32_t x, int32_t y, uint32_t player);
// Test hook: clears the once-only message flags of this file.
void Selection_ResetMessageFlags();

// --- what the armies and the factions use ---
void Selection_ForgetArmy(Army* army);
void SelectionBlocks_ForgetPlacementUnit(Army* army);
void ControlGroups_ForgetArmy(Army* army);
// Every block's upgrade target that names the runtime becomes 0.
void SelectionBlocks_ForgetTarget(const ModelRuntime* runtime);
bool FactionList_Lacks(uint32_t faction, uint32_t assetId);

// --- the owner check of the commands below ---
enum SelectionOwnerRule : uint32_t {
    kOwnerAllowed = 0,
    kOwnerNotOwnFaction,      // a faction argument is not the sender's faction
    kOwnerNotOwnModel,        // the model belongs to another faction (or is none)
    kOwnerUpgradeNotOffered,  // not one of the model's upgrade entries
    kOwnerUpgradeBlocked,     // not researchable now, or research already running
    kOwnerUpgradeNotPicked,   // giving the bit back to a model the block did not pick
    kOwnerEditorOnly,         // only the terrain editor sends it
    kOwnerRuleCount,
};
// The rule that refuses the command (code, player, arguments) with the game
// flags, or kOwnerAllowed; `faction` receives the sender's faction (8 when
// it has no block). Reads only the record and shared state.
uint32_t SelectionCommand_OwnerRule(uint32_t code, uint32_t player, uint32_t a, uint32_t b, uint32_t c,
                                    uint32_t gameFlags, uint32_t* faction);
const char* SelectionCommand_OwnerRuleText(uint32_t rule);

#define QORVANE_SELECTION_HANDLERS(X)                                                                           \
    X(AirportCommand_SetTargetsMask1) X(AirportCommand_SetTargetsMask2) X(AirportCommand_SetTargetsMask3)       \
    X(AirportCommand_SetTargetsMask4) X(AirportCommand_SetTargetsMask5) X(AirportCommand_SetTargetsMask6)       \
    X(AirportCommand_SetTargetsMask7) X(BuildingCommand_PickForUpgrade) X(BuildingCommand_StartUpgrade)         \
    X(ChatCommand_AppendText) X(ChatCommand_BeginMessage) X(ChatCommand_PostMessage)                            \
    X(PlacementCommand_CreateUnit) X(PlacementCommand_MoveUnit) X(PlacementCommand_ReleaseUnit)                 \
    X(PlacementCommand_RotateUnit) X(PlacementCommand_SelectUnit) X(PlacementCommand_SetFaction)                \
    X(PlayerCommand_SetFlags) X(ProductionCommand_Cancel) X(ProductionCommand_Enqueue)                          \
    X(ProductionCommand_ReturnPlacement) X(ProductionCommand_SellReady) X(ProductionCommand_TakeForPlacement)   \
    X(SelectionCommand_AddUnits) X(SelectionCommand_AddWaypoint) X(SelectionCommand_ApplyControlGroup)          \
    X(SelectionCommand_CancelAttack) X(SelectionCommand_ClearMarkedCells) X(SelectionCommand_ClearSelection)    \
    X(SelectionCommand_DeleteUnits) X(SelectionCommand_MarkCell) X(SelectionCommand_MarkCellRun)                \
    X(SelectionCommand_MoveTo) X(SelectionCommand_RemoveUnits) X(SelectionCommand_SelectAirports)               \
    X(SelectionCommand_SelectBuilding) X(SelectionCommand_SelectSameType) X(SelectionCommand_SelectUnit)        \
    X(SelectionCommand_SelfDestruct) X(SelectionCommand_Stop) X(SelectionCommand_StopMovement)                  \
    X(SelectionCommand_TargetPosition) X(SelectionCommand_TargetUnit) X(SelectionCommand_UnmarkCell)            \
    X(SelectionCommand_UnmarkCellRun)
#define QORVANE_DECLARE_SELECTION_HANDLER(Name) void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
QORVANE_SELECTION_HANDLERS(QORVANE_DECLARE_SELECTION_HANDLER)
#undef QORVANE_DECLARE_SELECTION_HANDLER
