// Linked into a copy of the program for the campaign tab's end-to-end test:
// a script stepped at each presented frame (tests/frontend/e2e/
// script_support.h) on the sample game directory, with its two campaigns
// ("sample", two missions; "branch", four missions and a row naming a
// missing level).
//
// The script: on the main menu it saves campaign progress through the
// engine's own writer (both missions of "sample" won, mission 1 of "branch"
// won along both branches) and clicks the play model (request 5); a
// click on the campaigns tab shows the tab form with one button per
// campaign (" 2/2" and " 1/4"); a click on the second button shows
// "branch", whose first open mission (2, which needs the units of mission 1,
// and no snapshot holds them) is selected; the frame equals the
// first expected image (every box look but a won one selected, the
// carry-over line and legend, the complete campaign's tick); a click on
// mission 1 selects it ("Completed - can be played again.", the second
// expected image); a double click on the locked mission 4 starts nothing; a
// double click on mission 3 (open along the branch that carries no units)
// starts it (the campaign start with a = 3 and c = 1, the campaign's list
// row) and prepares the campaign; through its faction setup and briefing the
// mission's game starts, and Alt+Q leaves it: the campaign stays at the
// mission and its briefing opens again (the game chose no ending; nothing
// logs an end selection out of range); Alt+Q leaves the prepared campaign,
// a second Alt+Q ends the program.
//
// Environment (set by the test):
//   QORVANE_CAMPAIGN_EXPECTED_TAB, QORVANE_CAMPAIGN_EXPECTED_MAP  the expected images
//   QORVANE_CAMPAIGN_WRITE_TAB, QORVANE_CAMPAIGN_WRITE_MAP        write the frames there instead
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/standin_calls.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "frontend/campaign_level_info.h"
#include "frontend/campaign_tab.h"
#include "frontend/frontend.h"
#include "session/campaign_record.h"
#include "frontend/briefing.h"
#include "frontend/faction_setup.h"
#include "frontend/scenario_selection.h"
#include "session/session_state.h"
#include "session/campaign_rules.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/button.h"
#include "ui/page.h"
#include "ui/window_frame.h"
#include "render/model_pick.h"

namespace {

enum Step {
    ReachMenu,
    AwaitPage,
    ClickTab,
    AwaitTab,
    AwaitBranch,
    CheckTab,
    AwaitWonSelected,
    CheckMap,
    AwaitLockedDouble,
    AwaitStart,
    AwaitMissionBriefing,
    AwaitMissionGame,
    AwaitBriefingAfterLeaving,
    AwaitMenuAgain,
    AwaitCampaignLeft,
    AwaitEnd,
};

uint32_t steady;

UiNode* node(uint32_t offset) { return ScenarioSelection_Node(offset); }
bool checked(uint32_t offset) { return (node(offset)->kindFlags & kUiButtonOn) != 0; }
uint32_t word(uint32_t offset) { return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(FrontendRoot) + offset); }
std::string flat(uint32_t id) {
    char text[200];
    RichText_FlattenToBytes(sizeof text, text, TextResource_Get(id));
    return text;
}

void describe(char* out, size_t size) {
    const bool live = FrontendRoot != nullptr;
    std::snprintf(out, size, "request %u, wait %x, view %u, page %u, campaigns tab %s, tab form %d, campaign %d, mission %d",
                  FrontendRequest, FrontendWaitFlags, E2eScript_CurrentView(), E2eScript_CurrentPage(),
                  live && checked(kScenarioCampaignsTab) ? "checked" : "not checked", live && CampaignTab_IsTabForm(),
                  CampaignTab_SelectedCampaign(), CampaignTab_SelectedMission());
}

// Mission m's box centre on the screen.
void missionPoint(int32_t m, int32_t* y, int32_t* x) {
    UiNode* map = node(kCampaignTabMap);
    const CampaignMissionPosition& p = CampaignTab_Entries()[CampaignTab_SelectedCampaign()].layout.positions[m];
    *y = map->top + p.y;
    *x = map->left + p.x;
}
void clickMission(int32_t m) {
    int32_t y, x;
    missionPoint(m, &y, &x);
    E2eScript_Click(y, x);
}
void doubleClickMission(int32_t m) {
    int32_t y, x;
    missionPoint(m, &y, &x);
    E2eScript_MovePointer(y, x);
    for (uint8_t i = 1; i <= 2; ++i) {
        E2eScript_PressButton(y, x, true, i);
        E2eScript_PressButton(y, x, false, i);
    }
}

// The progress the frames show, written as the game writes it.
void writeProgress() {
    ProgressModel model;
    const struct {
        const char* key;
        const char16_t* path;
        std::vector<std::pair<int32_t, uint32_t>> wins;  // level, selection
    } campaigns[] = {{"sample", u"level\\sample.cgn", {{1, 0}, {2, 0}}},
                     {"branch", u"level\\branch.cgn", {{1, 0}, {1, 1}}}};
    for (const auto& c : campaigns) {
        std::optional<std::vector<uint8_t>> file = CampaignLevelInfo_Lookup(c.path);
        if (!file) E2eScript_Fail("%s cannot be read", c.key);
        const auto* record = reinterpret_cast<const CampaignRecord*>(file->data());
        bool changed = false;
        ProgressSection& section = ProgressModel_SectionForCampaign(model, c.key, record, &changed);
        for (const auto& [level, selection] : c.wins) ProgressSection_RecordWin(section, level, selection);
    }
    CampaignProgress_Save(model);
}

void runStep() {
    ModelHitTestHook = E2eScript_HitPlayModel;
    switch (E2eScript_Step()) {
    case ReachMenu:
        steady = E2eScript_MainMenuShown() ? steady + 1 : 0;
        if (steady < 3) return;
        writeProgress();
        // A click on the play model: the flight to the scenario selection's
        // view, whose records lead a started campaign on to its briefing.
        E2eScript_ClickPlayModel();
        E2eScript_Next(AwaitPage);
        return;
    case AwaitPage:
        if (E2eScript_CurrentPage() != 10 || UiTopPage != UiNode_Link(FrontendRoot) ||
            FrontendAnimationRecord.load() != 0) {
            return;
        }
        E2eScript_MovePointer(4, 4);
        E2eScript_Next(ClickTab);
        return;
    case ClickTab:
        // A few frames for the page's first layout and the pointer's arrival.
        if (E2eScript_StepFrames() < 3) return;
        // An option button takes presses on its box image (window image 70).
        E2eScript_Click(node(kScenarioCampaignsTab)->top + UiWindowImage_Height(70) / 2,
                        node(kScenarioCampaignsTab)->left + UiWindowImage_Width(70) / 2);
        E2eScript_Next(AwaitTab);
        return;
    case AwaitTab: {
        if (!checked(kScenarioCampaignsTab) || !CampaignTab_IsTabForm()) return;
        const std::vector<CampaignTabEntry>& entries = CampaignTab_Entries();
        if (entries.size() != 2) E2eScript_Fail("%zu campaign buttons", entries.size());
        const std::string first = flat(UiButton_Of(node(kCampaignTabButtons))->text);
        const std::string second = flat(UiButton_Of(node(kCampaignTabButtons + 96))->text);
        if (first.size() < 4 || first.substr(first.size() - 4) != " 2/2") E2eScript_Fail("button 1 \"%s\"", first.c_str());
        if (second.size() < 4 || second.substr(second.size() - 4) != " 1/4") E2eScript_Fail("button 2 \"%s\"", second.c_str());
        E2eScript_Note("one button per campaign with won and total missions");
        E2eScript_ClickCentre(node(kCampaignTabButtons + 96));
        E2eScript_Next(AwaitBranch);
        return;
    }
    case AwaitBranch:
        if (CampaignTab_SelectedCampaign() != 1) return;
        if (!checked(kCampaignTabButtons + 96) || checked(kCampaignTabButtons)) E2eScript_Fail("the check marks");
        if (CampaignTab_SelectedMission() != 1) E2eScript_Fail("the first open mission is not selected");
        E2eScript_Note("the second button shows its campaign");
        E2eScript_MovePointer(4, 4);
        E2eScript_Next(CheckTab);
        return;
    case CheckTab:
        if (E2eScript_StepFrames() < 3) return;
        E2eScript_CheckFrame("campaign tab", "QORVANE_CAMPAIGN_EXPECTED_TAB", "QORVANE_CAMPAIGN_WRITE_TAB");
        clickMission(0);
        E2eScript_Next(AwaitWonSelected);
        return;
    case AwaitWonSelected:
        if (CampaignTab_SelectedMission() != 0) return;
        if (flat(word(kCampaignTabStatus + 84)) != "Completed - can be played again.") {
            E2eScript_Fail("status \"%s\"", flat(word(kCampaignTabStatus + 84)).c_str());
        }
        E2eScript_Note("a click selects a won mission");
        E2eScript_MovePointer(4, 4);
        E2eScript_Next(CheckMap);
        return;
    case CheckMap:
        if (E2eScript_StepFrames() < 3) return;
        E2eScript_CheckFrame("campaign map", "QORVANE_CAMPAIGN_EXPECTED_MAP", "QORVANE_CAMPAIGN_WRITE_MAP");
        doubleClickMission(3);
        E2eScript_Next(AwaitLockedDouble);
        return;
    case AwaitLockedDouble:
        if (E2eScript_StepFrames() < 10) return;
        if (CampaignTab_SelectedMission() != 3) E2eScript_Fail("the locked mission is not selected");
        if (FrontendCampaignRecord != nullptr) E2eScript_Fail("a locked mission started");
        E2eScript_Note("a double click on a locked mission starts nothing");
        doubleClickMission(2);
        E2eScript_Next(AwaitStart);
        return;
    case AwaitStart:
        // The campaign is loaded and held with the chosen mission as its
        // current level.
        if (FrontendCampaignRecord == nullptr) return;
        if (static_cast<const CampaignRecordHeader*>(FrontendCampaignRecord)->currentLevel != 3) {
            E2eScript_Fail("the campaign started at level %d, not 3",
                           static_cast<const CampaignRecordHeader*>(FrontendCampaignRecord)->currentLevel);
        }
        E2eScript_Note("a double click on an open mission started it");
        steady = 0;
        E2eScript_Next(AwaitMissionBriefing);
        return;
    case AwaitMissionBriefing:
        // Through the faction setup (Continue) to the mission's briefing,
        // whose ready button starts the game.
        steady = E2eScript_OnFrontendPage(11, 11) || E2eScript_OnFrontendPage(10, 12) ? steady + 1 : 0;
        if (steady < 3) return;
        steady = 0;
        if (E2eScript_OnFrontendPage(11, 11)) {
            E2eScript_ClickCentre(node(kFactionSetupContinue));
            return;
        }
        E2eScript_ClickCentre(node(kBriefingReady));
        E2eScript_Next(AwaitMissionGame);
        return;
    case AwaitMissionGame:
        // The game runs (past its start's sync point); Alt+Q leaves it.
        if (!E2eScript_InGamePageOnTop() || (GameFlagWord & kGameFlagWaitingAtStart) != 0) return;
        if (E2eScript_StepFrames() < 3) return;
        E2eScript_Note("the mission's briefing started its game");
        E2eScript_PushAltQ();
        E2eScript_Next(AwaitBriefingAfterLeaving);
        return;
    case AwaitBriefingAfterLeaving: {
        // A game left chose no ending: the campaign stays at the mission,
        // whose level is prepared again.
        if (!E2eScript_OnFrontendPage(10, 12) || InGamePageRoot != nullptr) return;
        const auto* header = static_cast<const CampaignRecordHeader*>(FrontendCampaignRecord);
        if (header == nullptr || header->currentLevel != 3) E2eScript_Fail("the campaign did not stay at mission 3");
        E2eScript_Note("Alt+Q left the mission's game; the campaign stays at it and its briefing opened again");
        E2eScript_Next(AwaitMenuAgain);
        return;
    }
    case AwaitMenuAgain:
        // The campaign is prepared; the first Alt+Q leaves it, the second
        // the program.
        if (FrontendCampaignRecord == nullptr) E2eScript_Fail("no campaign was prepared");
        if (E2eScript_StepFrames() < 3) return;
        E2eScript_PushQuit();
        E2eScript_Next(AwaitCampaignLeft);
        return;
    case AwaitCampaignLeft:
        steady = FrontendCampaignRecord == nullptr && E2eScript_MainMenuShown() ? steady + 1 : 0;
        if (steady < 3) return;
        E2eScript_Note("the prepared campaign was left");
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    case AwaitEnd:
        return;
    }
}

const bool installed = E2eScript_Install("campaign script", runStep, describe);

}  // namespace
