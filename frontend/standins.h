// Stand-ins of the frontend's pages and services not built yet.
#pragma once
#include <cstdint>

#include "frontend/faction_setup.h"
#include "frontend/scenario_selection.h"
#include "ui/node.h"

// The real ROM action handlers (declared here too for the command table).
void FrontendRomActionTable_ExecuteRecord(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void FrontendSceneCommand_SkipAnimation(uint32_t player, uint32_t a, uint32_t b, uint32_t c);

// Pages opened by requests: each shows its page of the main page stack
// (records the call) and does nothing else yet.
void OptionsPage_Open(UiNode* root);
// The campaign tab: nothing.
void CampaignTab_Init(UiNode* root);
// The campaign tab form of the scenario page's campaigns tab: the list form
// always stays (reset and build change nothing), no campaign was shown (row
// 0), a row selects nothing, and a mission start is always allowed with
// level 0 (the campaign starts by its own rules).
void CampaignTab_Reset();
void CampaignTab_Build();
uint32_t CampaignTab_CurrentCampaignRow();
void CampaignTab_SelectCampaignByRow(uint32_t row, uint32_t levelId);
bool CampaignTab_StartMission(uint32_t* level);

// The custom maps' services the frontend calls; the custom-map code sits above
// the frontend and fills these slots. Defaults: a path may always be loaded
// again, activation and the scenario record do nothing.
struct FrontendCustomMapSlotTable {
    bool (*CanLoadAgain)(const char16_t* path);
    void (*ActivateByPath)(const char16_t* path);
    void (*FillScenarioRecord)(void* image, const char16_t* path);
};
extern FrontendCustomMapSlotTable FrontendCustomMapSlots;
