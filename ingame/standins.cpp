// Stand-ins of the in-game interface's command handlers: each records its call.
#include "ingame/standins.h"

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


static int64_t worldWord(WorldContext* world) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(world)); }

void InGameMessages_Post(uint32_t textId, const char16_t* name, const char16_t* text) {
    // The recorded arguments: the text id, then the name's and the text's lengths.
    int64_t nameLength = 0, textLength = 0;
    while (name != nullptr && name[nameLength] != 0) ++nameLength;
    while (text != nullptr && text[textLength] != 0) ++textLength;
    StandInService_Record("InGameMessages_Post", {textId, nameLength, textLength});
}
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
void ChatPanel_ShowFactionRecipients(UiNode* button) {
    StandInService_Record("ChatPanel_ShowFactionRecipients", {rootWord(button)});
}
void ChatPanel_ShowPlayerRecipients(UiNode* button) {
    StandInService_Record("ChatPanel_ShowPlayerRecipients", {rootWord(button)});
}
void ChatPanel_ShowAllRecipients(UiNode* button) {
    StandInService_Record("ChatPanel_ShowAllRecipients", {rootWord(button)});
}
