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

uint64_t HoverInfoDefinition;

uint32_t InGameOptionsPageRefreshCount;
void InGameOptionsPage_Refresh(UiNode*) { ++InGameOptionsPageRefreshCount; }

static int64_t worldWord(WorldContext* world) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(world)); }
void ReadyListPanel_Refresh(WorldContext* world) { StandInService_Record("ReadyListPanel_Refresh", {worldWord(world)}); }
void ConstructionMenu_Refresh(WorldContext* world) {
    StandInService_Record("ConstructionMenu_Refresh", {worldWord(world)});
}
void ProductionMenu_Refresh(WorldContext* world) { StandInService_Record("ProductionMenu_Refresh", {worldWord(world)}); }

void UpgradePage_Refresh(WorldContext* world) { StandInService_Record("UpgradePage_Refresh", {worldWord(world)}); }
void InGamePages_Show(uint32_t page) { StandInService_Record("InGamePages_Show", {page}); }
void InGameMessages_Post(uint32_t textId, const char16_t* name, const char16_t* text) {
    // The recorded arguments: the text id, then the name's and the text's lengths.
    int64_t nameLength = 0, textLength = 0;
    while (name != nullptr && name[nameLength] != 0) ++nameLength;
    while (text != nullptr && text[textLength] != 0) ++textLength;
    StandInService_Record("InGameMessages_Post", {textId, nameLength, textLength});
}
uint32_t InGamePlacementAsset;
uint32_t InGamePlacementCursor;
int32_t InGameMarkedCellCount;
void PlacementMode_Begin(uint32_t assetId) {
    GameFlagWord |= 0x20;
    InGamePlacementAsset = assetId;
    InGamePlacementCursor = 0x7FFFFFFF;
    StandInService_Record("PlacementMode_Begin", {assetId});
}
void PlacementMode_End() {
    GameFlagWord &= ~0x20u;
    InGamePlacementAsset = 0;
    StandInService_Record("PlacementMode_End", {});
}
void MarkedCount_Add(int32_t delta) {
    InGameMarkedCellCount += delta;
    StandInService_Record("MarkedCount_Add", {delta});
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
// The panel's overlay resources: the two sprite assets and the two layout
// files into the overlay's words (nothing of the panel's own repairs yet).
// A failure frees what was loaded and answers false with the error.
bool SelectionInfoPanel_InitResources(uint32_t* error) {
    StandInService_Record("SelectionInfoPanel_InitResources", {});
    uint32_t status = 0;
    void** sprites[2] = {&SelectionOverlaySprites, &InfoOverlaySprites};
    const char16_t* spritePaths[2] = {u"gfx\\panel\\select.gfx", u"gfx\\panel\\info.gfx"};
    for (int i = 0; i < 2; ++i) {
        *sprites[i] = GraphicsAssetSlots.LoadTextureSource != nullptr
                          ? GraphicsAssetSlots.LoadTextureSource(spritePaths[i], &status)
                          : nullptr;
        if (*sprites[i] == nullptr) break;
    }
    OverlayLayoutFile* layouts[2] = {&SelectionOverlayLayout, &InfoOverlayLayout};
    const char16_t* layoutPaths[2] = {u"gfx\\panel\\select.dat", u"gfx\\panel\\info.dat"};
    for (int i = 0; i < 2 && InfoOverlaySprites != nullptr; ++i) {
        uint32_t size = 0;
        void* bytes = Package_LoadEntry(layoutPaths[i], &size, &status);
        if (bytes == nullptr) break;
        *layouts[i] = {static_cast<const uint8_t*>(bytes), size};
    }
    if (InfoOverlayLayout.bytes == nullptr) {
        SelectionInfoPanel_FreeResources();
        if (error != nullptr) *error = status != 0 ? status : kErrorFileOpen;
        return false;
    }
    OverlayCurrentSprites = SelectionOverlaySprites;
    OverlayCurrentLayout = SelectionOverlayLayout;
    return true;
}
void SelectionInfoPanel_FreeResources() {
    StandInService_Record("SelectionInfoPanel_FreeResources", {});
    GraphicsTextureSource_Release(SelectionOverlaySprites);
    GraphicsTextureSource_Release(InfoOverlaySprites);
    Package_FreeEntry(const_cast<uint8_t*>(SelectionOverlayLayout.bytes));
    Package_FreeEntry(const_cast<uint8_t*>(InfoOverlayLayout.bytes));
    SelectionOverlaySprites = InfoOverlaySprites = OverlayCurrentSprites = nullptr;
    SelectionOverlayLayout = InfoOverlayLayout = OverlayCurrentLayout = {};
}
void ObjectivesOverlay_Attach(void* root) { StandInService_Record("ObjectivesOverlay_Attach", {rootWord(root)}); }
void ObjectivesOverlay_Detach(void* root) { StandInService_Record("ObjectivesOverlay_Detach", {rootWord(root)}); }
void ObjectivesOverlay_ShowAutosaveNotice(uint32_t textId) {
    StandInService_Record("ObjectivesOverlay_ShowAutosaveNotice", {textId});
}

void UpgradePage_Toggle(UiNode* node) { StandInService_Record("UpgradePage_Toggle", {rootWord(node)}); }
void ObjectivesWindow_Toggle(UiNode* button) { StandInService_Record("ObjectivesWindow_Toggle", {rootWord(button)}); }
void QuitWindow_Open(UiNode* node) { StandInService_Record("QuitWindow_Open", {rootWord(node)}); }
void SavePage_Fill(UiNode* savePage) { StandInService_Record("SavePage_Fill", {rootWord(savePage)}); }
void ObjectivesOverlay_Toggle() { StandInService_Record("ObjectivesOverlay_Toggle", {}); }
void ChatPanel_ShowFactionRecipients(UiNode* button) {
    StandInService_Record("ChatPanel_ShowFactionRecipients", {rootWord(button)});
}
void ChatPanel_ShowPlayerRecipients(UiNode* button) {
    StandInService_Record("ChatPanel_ShowPlayerRecipients", {rootWord(button)});
}
void ChatPanel_ShowAllRecipients(UiNode* button) {
    StandInService_Record("ChatPanel_ShowAllRecipients", {rootWord(button)});
}


void ObjectivesOverlay_Tick(void* root) { StandInService_Record("ObjectivesOverlay_Tick", {rootWord(root)}); }
void UpgradePage_RefreshRows(void* root) { StandInService_Record("UpgradePage_RefreshRows", {rootWord(root)}); }
