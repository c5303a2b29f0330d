// Stand-ins of the in-game interface's command handlers: each records its call.
#include "ingame/standins.h"
#include "ingame/ingame_windows_dispatch.h"

#include "core/errors.h"
#include "core/standin_calls.h"
#include "data/image_assets.h"
#include "data/package.h"
#include "render/game_view_overlay.h"
#include "render/dynamic_lights.h"
#include "session/session_state.h"
#include "ui/node.h"
#include "ui/panels.h"
#include "world/world_object.h"

QORVANE_INGAME_HANDLERS(QORVANE_COMMAND_STANDIN)


uint32_t InGameOptionsPageRefreshCount;
void InGameOptionsPage_Refresh(UiNode*) { ++InGameOptionsPageRefreshCount; }

static int64_t worldWord(WorldContext* world) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(world)); }

void InGamePages_Show(uint32_t page) { StandInService_Record("InGamePages_Show", {page}); }
void GameViewWidget_SetEnabled(uint32_t id, bool enabled) {
    StandInService_Record("GameViewWidget_SetEnabled", {id, enabled ? 1 : 0});
}

uint32_t TerrainEditorPreviewSize = 0;
uint32_t TerrainEditorFaction = 1;
uint32_t TerrainEditorUnitChoices[2];
uint32_t TerrainEditor_PreviewSize() { return TerrainEditorPreviewSize; }
uint32_t TerrainEditor_CurrentFaction() { return TerrainEditorFaction; }
void TerrainEditor_UnitChoices(uint32_t* unit, uint32_t* scenery) {
    *unit = TerrainEditorUnitChoices[0];
    *scenery = TerrainEditorUnitChoices[1];
}

static int64_t rootWord(const void* root) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(root)); }
void ObjectivesOverlay_Attach(void* root) { StandInService_Record("ObjectivesOverlay_Attach", {rootWord(root)}); }
void ObjectivesOverlay_Detach(void* root) { StandInService_Record("ObjectivesOverlay_Detach", {rootWord(root)}); }
void ObjectivesOverlay_ShowAutosaveNotice(uint32_t textId) {
    StandInService_Record("ObjectivesOverlay_ShowAutosaveNotice", {textId});
}

void UpgradePage_Toggle(UiNode* node) { StandInService_Record("UpgradePage_Toggle", {rootWord(node)}); }
void ObjectivesWindow_Toggle(UiNode* button) { StandInService_Record("ObjectivesWindow_Toggle", {rootWord(button)}); }
void QuitWindow_Open(UiNode* node) { StandInService_Record("QuitWindow_Open", {rootWord(node)}); }
void ObjectivesOverlay_Toggle() { StandInService_Record("ObjectivesOverlay_Toggle", {}); }


void ObjectivesOverlay_Tick(void* root) { StandInService_Record("ObjectivesOverlay_Tick", {rootWord(root)}); }

// The window handlers of the in-game action page until the windows register
// theirs: none runs (the page logs the id). Weak, so that the windows' own
// definition takes its place.
__attribute__((weak)) bool InGameWindows_Handle(int) { return false; }
