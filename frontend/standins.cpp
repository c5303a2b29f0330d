// Stand-ins of the frontend's pages and services not built yet (see
// standins.h). The pages show themselves and nothing more.
#include "frontend/standins.h"

#include "core/standin_calls.h"
#include "frontend/frontend.h"
#include "net/commands.h"
#include "ui/page.h"

static void showPage(const char* name, uint32_t page) {
    StandInService_Record(name, {page});
    if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(page, stack);
}
void OptionsPage_Open(UiNode*) { showPage("OptionsPage_Open", 5); }

void CampaignTab_Init(UiNode*) {}
void CampaignTab_Reset() {}
void CampaignTab_Build() {}
uint32_t CampaignTab_CurrentCampaignRow() { return 0; }
void CampaignTab_SelectCampaignByRow(uint32_t, uint32_t) {}
bool CampaignTab_StartMission(uint32_t* level) {
    *level = 0;
    return true;
}

FrontendCustomMapSlotTable FrontendCustomMapSlots = {
    [](const char16_t*) { return true; },
    [](const char16_t*) {},
    [](void*, const char16_t*) {},
};
