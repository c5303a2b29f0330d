// The frontend's action handler page: the handlers of the UI action ids
// 0x2000..0x20FF, 32-bit routine addresses filled before main by each page
// that has its handlers built; ids without an entry are logged and skipped
// by the action dispatch.
#include "frontend/briefing.h"
#include "frontend/credits.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/frontend_messages.h"
#include "frontend/net_game_page.h"
#include "frontend/options_pages.h"
#include "frontend/scenario_selection.h"

namespace {

uint32_t page20[256];

const bool pageReady = [] {
    ScenarioSelectionPage_FillActionPage(page20);
    Credits_FillActionPage(page20);
    FrontendMessages_FillActionPage(page20);
    FactionSetupPage_FillActionPage(page20);
    OptionsPages_FillActionPage(page20);
    MissionBriefingPage_FillActionPage(page20);
    NetGamePage_FillActionPage(page20);
    return true;
}();

}  // namespace

const uint32_t* FrontendActionPage() {
    (void)pageReady;
    return page20;
}
