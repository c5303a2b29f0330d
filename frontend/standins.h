// Stand-ins of the frontend's pages and services not built yet, and the
// scenario lists the command checks read.
#pragma once
#include <cstdint>

#include "ui/node.h"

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
    X(ScenarioSelectionCommand_SelectCampaign) X(ScenarioSelectionCommand_SelectLevel)                        \
    X(ScenarioSelectionCommand_SelectSave) X(ScenarioSelectionCommand_ShowCampaignTab)                        \
    X(ScenarioSelectionCommand_ShowLevelList) X(ScenarioSelectionCommand_ShowSaveList)
#define QORVANE_DECLARE_FRONTEND_HANDLER(Name) void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
QORVANE_FRONTEND_HANDLERS(QORVANE_DECLARE_FRONTEND_HANDLER)

// The real ROM action handlers (declared here too for the command table).
void FrontendRomActionTable_ExecuteRecord(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void FrontendSceneCommand_SkipAnimation(uint32_t player, uint32_t a, uint32_t b, uint32_t c);

// Pages opened by requests: each shows its page of the main page stack
// (records the call) and does nothing else yet.
void OptionsPage_Open(UiNode* root);
void ScenarioSelectionPage_Open(UiNode* root);
void FactionSetupPage_Open(UiNode* root);
void FrontendMissionBriefingPage_Initialize(UiNode* root);
// Credits, statistics, frontend messages and the campaign tab: nothing
// (calls recorded where a test looks for them).
void Credits_Open(UiNode* root);
void Credits_Tick(UiNode* creditsView);
void FrontendStatistics_Update();
void FrontendMessages_Post(uint32_t text, const char16_t* placeholder);
void CampaignTab_Init(UiNode* root);
// Scenes drawn (the statistics' scene counter).
extern uint32_t FrontendStatisticsSceneCount;

// The custom maps' services the frontend calls; the custom-map code sits above
// the frontend and fills these slots. Defaults: a path may always be loaded
// again, activation and the scenario record do nothing.
struct FrontendCustomMapSlotTable {
    bool (*CanLoadAgain)(const char16_t* path);
    void (*ActivateByPath)(const char16_t* path);
    void (*FillScenarioRecord)(void* image, const char16_t* path);
};
extern FrontendCustomMapSlotTable FrontendCustomMapSlots;
