// The frontend services the start-up chain needs.
#pragma once
#include <cstdint>
bool FrontendMainLoop(uint32_t start, uint32_t* error);
void* FrontendPageRoot();
const uint32_t* UiAction_HandlerTable(uint32_t page);

// The scenario page's three lists as the command checks read them: the row
// array (null while the list has none) and the row count.
struct ScenarioListRows {
    void* rows;
    uint32_t rowCount;
};
extern ScenarioListRows ScenarioLevelList;
extern ScenarioListRows ScenarioCampaignList;
extern ScenarioListRows ScenarioSaveList;

// Stand-ins of the frontend's command handlers; each records its call.
#define QORVANE_FRONTEND_HANDLERS(X)                                                                          \
    X(FactionSetup_ChooseFaction) X(FactionSetup_CycleColour) X(FactionSetup_ToggleActive)                    \
    X(FrontendRomActionTable_ExecuteRecord) X(FrontendSceneCommand_SkipAnimation)                             \
    X(ScenarioSelectionCommand_SelectCampaign) X(ScenarioSelectionCommand_SelectLevel)                        \
    X(ScenarioSelectionCommand_SelectSave) X(ScenarioSelectionCommand_ShowCampaignTab)                        \
    X(ScenarioSelectionCommand_ShowLevelList) X(ScenarioSelectionCommand_ShowSaveList)
#define QORVANE_DECLARE_FRONTEND_HANDLER(Name) void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
QORVANE_FRONTEND_HANDLERS(QORVANE_DECLARE_FRONTEND_HANDLER)

// Stand-ins of the main menu's title link and title and of the message box:
// no main menu is shown yet, so the link takes no press and no title is
// drawn; the message box's button closes its page and counts the press.
#include "ui/node.h"
void MainMenu_TrackPointer(int32_t y, int32_t x);
uint8_t MainMenu_TitleLinkClick(int32_t y, int32_t x);
void MainMenu_DrawTitle();
void MessageBox_ButtonPressed(UiNode* node);
void MessageBox_Install();
// Presses of the message box's button; its nested loop ends when it grows.
extern uint32_t MessageBoxPressCount;
