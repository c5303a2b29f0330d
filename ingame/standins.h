// Stand-ins of the in-game interface's command handlers; each records its
// call. The in-game interface replaces them.
#pragma once
#include <cstdint>

#define QORVANE_INGAME_HANDLERS(X) X(TerrainEditCommand_SaveLevel) X(TerrainEditor_ToggleMode)
#define QORVANE_DECLARE_INGAME_HANDLER(Name) void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
QORVANE_INGAME_HANDLERS(QORVANE_DECLARE_INGAME_HANDLER)

// Fills the in-game options page from the settings. Stand-in: there is no
// options page yet; it counts its calls.
struct UiNode;
void InGameOptionsPage_Refresh(UiNode* options);
extern uint32_t InGameOptionsPageRefreshCount;

// Stand-ins of the in-game interface's services that the selection commands
// call for the local player; each records its call. (The placement mode and
// the marked count are the game view's: ingame/game_view_input.h.)
void InGamePages_Show(uint32_t page);
// Enables or disables a widget of the game view (the ready report's 4123).
void GameViewWidget_SetEnabled(uint32_t id, bool enabled);

// The terrain editor's preview edge in pixels, its preview faction and its two
// current design choices (unit, scenery), which the design previews read.
// Stand-ins until the editor's panels exist: no size (0, so no editor preview
// is drawn), faction 1, no choices.
extern uint32_t TerrainEditorPreviewSize;
extern uint32_t TerrainEditorFaction;
extern uint32_t TerrainEditorUnitChoices[2];
uint32_t TerrainEditor_PreviewSize();
uint32_t TerrainEditor_CurrentFaction();
void TerrainEditor_UnitChoices(uint32_t* unit, uint32_t* scenery);

// Stand-ins of the in-game page's own parts that the session calls when it
// builds and tears down the page; each records its call.
void ObjectivesOverlay_Attach(void* root);
void ObjectivesOverlay_Detach(void* root);

// Stand-ins of the windows and panels the in-game keys open; each records its
// call (service name and the node's address). The upgrade page, objectives
// window and quit window toggles and the objectives overlay's toggle.
void UpgradePage_Toggle(UiNode* node);
void ObjectivesWindow_Toggle(UiNode* button);
void QuitWindow_Open(UiNode* node);
void ObjectivesOverlay_Toggle();
// Shows the objectives overlay's autosave notice with a built-in text id.
// Stand-in: records its call.
void ObjectivesOverlay_ShowAutosaveNotice(uint32_t textId);

// Stand-in of the objectives part the page tick runs; it records its call
// (the root's address).
void ObjectivesOverlay_Tick(void* root);
