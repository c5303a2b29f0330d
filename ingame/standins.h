// Stand-ins of the in-game interface's command handlers; each records its
// call. The in-game interface replaces them.
#pragma once
#include <cstdint>

#define QORVANE_INGAME_HANDLERS(X)                                                                          \
    X(ProductionCommand_PlaceBuilding) X(SessionCommand_ChangeGameFlags) X(SessionCommand_ChangeSpeed)      \
    X(SessionCommand_LeaveGame) X(SessionCommand_TogglePause) X(TerrainEditCommand_SaveLevel)               \
    X(TerrainEditor_ToggleMode)
#define QORVANE_DECLARE_INGAME_HANDLER(Name) void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
QORVANE_INGAME_HANDLERS(QORVANE_DECLARE_INGAME_HANDLER)

// The unit definition that hovering a ready-list or build-menu button chose
// for the info panel (0 none), and the HUD rebuild. Stand-ins: nothing
// chooses a definition yet and there is no HUD to rebuild.
extern uint64_t HoverInfoDefinition;
void Hud_Refresh();

// Fills the in-game options page from the settings. Stand-in: there is no
// options page yet; it counts its calls.
struct UiNode;
void InGameOptionsPage_Refresh(UiNode* options);
extern uint32_t InGameOptionsPageRefreshCount;

// Stand-ins of the alerts and the panels the factions refresh; each records
// its call (service name and arguments). The in-game interface replaces them.
struct WorldContext;
void AlertList_Insert(uint32_t flag, uint32_t zero, uint32_t viewWord, uint32_t angle, int32_t y, int32_t x,
                      uint32_t priority, uint32_t number);
void ReadyListPanel_Refresh(WorldContext* world);
void DiplomacyPanel_Refresh(WorldContext* world);
void ConstructionMenu_Refresh(WorldContext* world);
void ProductionMenu_Refresh(WorldContext* world);
// The size words of the in-game panel pictures that the level-load previews
// take. Stand-in: no picture has a size (false).
bool InGamePanels_PictureSize(uint32_t picture, uint32_t* width, uint32_t* height);
