// Linked into a copy of the program for the campaign's played end-to-end
// test: a script stepped at each presented frame (tests/frontend/e2e/
// script_support.h) on the sample game directory, whose campaign "sample"
// plays its two missions on the mission level (tests/fixtures/
// campaign_mission.h). The test runs the program twice on one directory;
// QORVANE_CAMPAIGN_PLAY_ROUND says which run this is.
//
// Every step is a pointer event through SDL: the play model and the quit
// block are clicked where the last frame drew them, the pages' controls at
// their centres.
//
// Round 1, from a directory without progress: the play model opens the
// scenario selection; its campaigns tab, the first campaign's button: the
// tab offers mission 1 and holds mission 2 locked. A double click on
// mission 1 starts it: the briefing; its ready button starts the game. The
// game draws the mission's objective ("Objective: Destroy enemy ..."). A rubber band
// drawn around the player's five tanks selects them; a click on the ground
// beyond them (the view looks south) sends them towards the enemy's tank, and
// once it has come into sight the pointer over it shows the attack shape and
// a click on it orders the attack (a tank of the computer's that came later
// would be attacked in turn). The tanks fire, destroy the enemy, and the
// level's script ends the game won with end selection 0; the results page,
// titled with the mission's title ("The landing"), and its Continue leads to
// mission 2's briefing, the campaign's progress holds mission 1 won and
// mission 2 open. The briefing's discard leads to the main menu, whose quit
// block ends the program with 0. The script notes the size of the audio
// output file (SDL's disk driver, SDL_AUDIO_DISK_OUTPUT_FILE) when the attack
// is ordered and when the game has ended, for the test to measure between.
//
// Round 2, the program started again on the same directory: the campaign's
// tab offers mission 2 (still open after the restart) and a double click on
// it starts it (its briefing, the campaign held at level 2 with the units
// mission 1 carried over); discard, then the quit block, end the program.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "frontend/briefing.h"
#include "frontend/campaign_tab.h"
#include "frontend/end_sequence.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "ingame/ingame_page.h"
#include "platform/input.h"
#include "render/model_pick.h"
#include "render/model_render.h"
#include "session/campaign_record.h"
#include "session/session.h"
#include "session/session_state.h"
#include "tests/fixtures/campaign_mission.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/frontend/e2e/drawn_text.h"
#include "tests/frontend/e2e/game_view_support.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/button.h"
#include "ui/page.h"
#include "ui/window_frame.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kPlayRecord = 10, kQuitRecord = 14;
constexpr uint32_t kLocal = 1, kEnemy = 2;
// The attack shape of the game view's pointer.
constexpr uint32_t kAttackCursor = 25;
// The missions' titles as their briefings show them, and a piece of each
// one's own orders.
constexpr const char* kMissionTitles[2] = {"The landing", "The crossing"};
constexpr const char* kMissionOrders[2] = {"find the enemy's tank and destroy it. The tanks",
                                           "your tanks from the landing and new ones are with you"};
// The results page's title: the mission's level title and the playing time.
constexpr const char* kMissionTitle = "The landing - playing time ";

enum Step {
    ReachMenu,
    AwaitScenario,
    ClickTab,
    AwaitTab,
    AwaitCampaign,
    AwaitBriefing,
    AwaitGame,
    AwaitObjective,
    AwaitTanksDrawn,
    DragBand,
    AwaitSelection,
    AwaitEnemyInView,
    AwaitAttackCursor,
    AwaitLevelEnd,
    AwaitResults,
    AwaitNextBriefing,
    AwaitMenu,
    AwaitEnd,
};

int round = 1;
uint32_t steady;
struct Rect {
    int32_t left, top, right, bottom;
};
Rect band;
int bandStep;
int32_t orderedMission = -1;
size_t enemiesLeft;
uint32_t gameTick;

UiNode* node(uint32_t offset) { return ScenarioSelection_Node(offset); }
UiNode* inGame(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }
void parkPointer() { E2eScript_MovePointer(4, 4); }

Rect boundsOf(WorldObject* object) {
    int32_t b[4] = {0x10000, 0x10000, -0x10000, -0x10000};
    if (object != nullptr) ModelRender_ScreenBounds(b, object);
    return {b[0], b[1], b[2], b[3]};
}
bool drawn(const Rect& r) { return r.left < r.right && r.top < r.bottom; }
// Clicks the middle of where the last frame drew a ROM record's model.
void clickRecord(uint32_t record) {
    const Rect r = boundsOf(E2eScript_InstanceOf(record));
    if (!drawn(r)) E2eScript_Fail("the model of ROM record %u is not drawn", record);
    E2eScript_Click((r.top + r.bottom) / 2, (r.left + r.right) / 2);
}

std::vector<Army*> tanks(uint32_t faction) {
    std::vector<Army*> found;
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        Army& a = ArmyPool[slot];
        if (a.node != 0 && a.asset == kSkirmishTank && a.faction == faction) found.push_back(&a);
    }
    return found;
}
Rect boundsOf(const Army* army) { return boundsOf(Ptr32_ToPointer<WorldObject>(army->node)); }
size_t selectedCount() { return GameView_Selected().size(); }
bool inside(const Rect& r, const UiNode* view) {
    return drawn(r) && r.left >= view->left && r.right <= view->right && r.top >= view->top && r.bottom <= view->bottom;
}

const CampaignRecordHeader* heldCampaign() { return static_cast<const CampaignRecordHeader*>(FrontendCampaignRecord); }

// The briefing drawn is mission m's: its title and its own orders, and
// neither of the other mission's.
bool briefingOf(int32_t m, const std::vector<DrawnRun>& runs) {
    std::string seen;
    for (const DrawnRun& run : runs) seen += run.text + "\n";
    // The orders wrap at the text block's width: they are looked for with
    // the lines joined by blanks.
    std::string joined;
    for (const DrawnRun& run : runs) joined += run.text + " ";
    const bool own = seen.find(kMissionTitles[m]) != std::string::npos && joined.find(kMissionOrders[m]) != std::string::npos;
    const bool other = seen.find(kMissionTitles[1 - m]) != std::string::npos;
    if (own && other) E2eScript_Fail("mission %d's briefing shows the other mission's title too", m + 1);
    return own;
}

void describe(char* out, size_t size) {
    const std::vector<Army*> enemy = tanks(kEnemy);
    const Rect e = enemy.empty() ? Rect{} : boundsOf(enemy[0]);
    std::snprintf(out, size,
                  "round %d, pointer %d,%d, view %u, page %u, top page %u, campaign %d mission %d, game flags %#x, "
                  "step %u, tanks %zu/%zu, selected %zu, enemy drawn at %d,%d - %d,%d",
                  round, MouseState.x, MouseState.y, E2eScript_CurrentView(), E2eScript_CurrentPage(), UiTopPage,
                  CampaignTab_SelectedCampaign(), CampaignTab_SelectedMission(), GameFlagWord, Factions.tickNumber,
                  tanks(kLocal).size(), enemy.size(), InGamePageRoot != nullptr ? selectedCount() : 0, e.left, e.top,
                  e.right, e.bottom);
}

// Mission m's box centre on the campaign map.
void doubleClickMission(int32_t m) {
    UiNode* map = node(kCampaignTabMap);
    const CampaignMissionPosition& p = CampaignTab_Entries()[CampaignTab_SelectedCampaign()].layout.positions[m];
    const int32_t y = map->top + p.y, x = map->left + p.x;
    E2eScript_MovePointer(y, x);
    for (uint8_t i = 1; i <= 2; ++i) {
        E2eScript_PressButton(y, x, true, i);
        E2eScript_PressButton(y, x, false, i);
    }
}

bool startable(int32_t mission) {
    return CampaignTab_MissionStatus(CampaignTab_Entries()[0], mission).startable;
}

void runStep() {
    ModelHitTestHook = nullptr;
    DrawnText_Chain();
    switch (E2eScript_Step()) {
    case ReachMenu:
        if (E2eScript_Frame() == 1) {
            const char* r = std::getenv("QORVANE_CAMPAIGN_PLAY_ROUND");
            round = r != nullptr && r[0] == '2' ? 2 : 1;
        }
        steady = E2eScript_MainMenuShown() ? steady + 1 : 0;
        if (steady < 3) return;
        clickRecord(kPlayRecord);
        E2eScript_Next(AwaitScenario);
        return;
    case AwaitScenario:
        if (E2eScript_CurrentPage() != 10 || UiTopPage != UiNode_Link(FrontendRoot) || FrontendAnimationRecord.load() != 0) {
            return;
        }
        E2eScript_Note("the play model opened the scenario selection");
        parkPointer();
        E2eScript_Next(ClickTab);
        return;
    case ClickTab:
        if (E2eScript_StepFrames() < 3) return;
        // An option button takes presses on its box image (window image 70).
        E2eScript_Click(node(kScenarioCampaignsTab)->top + UiWindowImage_Height(70) / 2,
                        node(kScenarioCampaignsTab)->left + UiWindowImage_Width(70) / 2);
        E2eScript_Next(AwaitTab);
        return;
    case AwaitTab:
        if (!CampaignTab_IsTabForm() || E2eScript_StepFrames() < 3) return;
        E2eScript_ClickCentre(node(kCampaignTabButtons));
        E2eScript_Next(AwaitCampaign);
        return;
    case AwaitCampaign: {
        if (CampaignTab_SelectedCampaign() != 0 || E2eScript_StepFrames() < 3) return;
        const int32_t mission = round == 1 ? 0 : 1;
        if (round == 1) {
            if (CampaignTab_SelectedMission() != 0) {
                E2eScript_Fail("the tab selects mission %d", CampaignTab_SelectedMission() + 1);
            }
            if (!startable(0) || startable(1)) E2eScript_Fail("mission 1 is not open or mission 2 is not locked");
            E2eScript_Note("the campaign offers mission 1 and holds mission 2 locked");
        } else {
            if (!startable(1)) {
                const CampaignMissionStatus st = CampaignTab_MissionStatus(CampaignTab_Entries()[0], 1);
                E2eScript_Fail("mission 2 is locked after the restart (status text %d, mission %d, won %d)", st.textId,
                               st.argumentMission, CampaignTab_Entries()[0].wonCount);
            }
            E2eScript_Note("after the restart the campaign offers mission 2");
        }
        orderedMission = mission;
        doubleClickMission(mission);
        steady = 0;
        E2eScript_Next(AwaitBriefing);
        return;
    }
    case AwaitBriefing:
        if (!E2eScript_Settled(10, 12, &steady) || heldCampaign() == nullptr) {
            DrawnText_Take();
            return;
        }
        if (heldCampaign()->currentLevel != orderedMission + 1) {
            E2eScript_Fail("the campaign started at level %d", heldCampaign()->currentLevel);
        }
        if (!briefingOf(orderedMission, DrawnText_Take())) {
            if (E2eScript_StepFrames() > 200) E2eScript_Fail("mission %d's briefing is not drawn", orderedMission + 1);
            return;
        }
        if (round == 2) {
            E2eScript_Note("a double click on mission 2 started it: its briefing");
            E2eScript_ClickCentre(node(kBriefingDiscard));
            steady = 0;
            E2eScript_Next(AwaitMenu);
            return;
        }
        E2eScript_Note("a double click on mission 1 started it: its briefing");
        E2eScript_ClickCentre(node(kBriefingReady));
        E2eScript_Next(AwaitGame);
        return;
    case AwaitGame:
        if (!E2eScript_InGamePageOnTop()) return;
        E2eScript_Note("the ready button started the mission");
        E2eScript_MovePointer(60, 240);
        DrawnText_Take();
        E2eScript_Next(AwaitObjective);
        return;
    case AwaitObjective: {
        bool shown = false;
        for (const DrawnRun& run : DrawnText_Take()) shown = shown || run.text.find("Destroy enemy") != std::string::npos;
        if (!shown) {
            if (E2eScript_StepFrames() > 400) E2eScript_Fail("the mission's objective was not drawn");
            return;
        }
        E2eScript_Note("the mission draws its objective");
        E2eScript_Next(AwaitTanksDrawn);
        return;
    }
    case AwaitTanksDrawn: {
        const std::vector<Army*> own = tanks(kLocal);
        if (own.size() != kMissionPlayerTanks) E2eScript_Fail("the mission gives %zu tanks", own.size());
        band = boundsOf(own[0]);
        for (Army* tank : own) {
            const Rect r = boundsOf(tank);
            if (!inside(r, inGame(kInGameGameView))) {
                if (E2eScript_StepFrames() > 100) {
                    E2eScript_Fail("a tank is drawn at %d,%d - %d,%d, not inside the view", r.left, r.top, r.right, r.bottom);
                }
                return;
            }
            band = {std::min(band.left, r.left), std::min(band.top, r.top), std::max(band.right, r.right),
                    std::max(band.bottom, r.bottom)};
        }
        band = {band.left - 6, band.top - 6, band.right + 6, band.bottom + 6};
        E2eScript_MovePointer(band.top, band.left);
        E2eScript_PressButton(band.top, band.left, true);
        bandStep = 0;
        E2eScript_Next(DragBand);
        return;
    }
    case DragBand: {
        if (!E2eScript_DragBandStep(band.top, band.left, band.bottom, band.right, &bandStep)) return;
        E2eScript_Next(AwaitSelection);
        return;
    }
    case AwaitSelection: {
        if (selectedCount() < kMissionPlayerTanks) return;
        E2eScript_Note("the rubber band selected the five tanks");
        // On towards the enemy, out of sight: the view looks south, so the
        // ground a little above the tanks lies towards it.
        E2eScript_Click(std::max(band.top - 40, inGame(kInGameGameView)->top + 40), (band.left + band.right) / 2);
        E2eScript_Next(AwaitEnemyInView);
        return;
    }
    case AwaitEnemyInView: {
        const std::vector<Army*> enemy = tanks(kEnemy);
        if (enemy.empty()) {
            if (enemiesLeft == 0) E2eScript_Fail("the enemy tank went before the attack");
            E2eScript_Next(AwaitLevelEnd);
            return;
        }
        const Rect r = boundsOf(enemy[0]);
        if (E2eScript_StepFrames() > 600) E2eScript_Fail("the enemy tank is not drawn in the view");
        if (!inside(r, inGame(kInGameGameView))) return;
        E2eScript_Note("the enemy tank is drawn in the view");
        E2eScript_MovePointer((r.top + r.bottom) / 2, (r.left + r.right) / 2);
        E2eScript_Next(AwaitAttackCursor);
        return;
    }
    case AwaitAttackCursor: {
        const std::vector<Army*> enemy = tanks(kEnemy);
        if (enemy.empty()) {
            E2eScript_Next(AwaitEnemyInView);
            return;
        }
        const Rect r = boundsOf(enemy[0]);
        E2eScript_MovePointer((r.top + r.bottom) / 2, (r.left + r.right) / 2);
        if (CurrentCursorShape.load() != kAttackCursor) {
            if (E2eScript_StepFrames() > 600) {
                E2eScript_Fail("the pointer over the enemy tank shows shape %u", CurrentCursorShape.load());
            }
            return;
        }
        E2eScript_Click((r.top + r.bottom) / 2, (r.left + r.right) / 2);
        if (enemiesLeft == 0) {
            char line[96];
            std::snprintf(line, sizeof line, "attack ordered with the pointer's attack shape; audio bytes %ld",
                          E2eScript_AudioBytes());
            E2eScript_Note(line);
        }
        enemiesLeft = enemy.size();
        gameTick = Factions.tickNumber;
        E2eScript_Next(AwaitLevelEnd);
        return;
    }
    case AwaitLevelEnd: {
        if ((GameFlagWord & kGameFlagLevelEnded) == 0) {
            // Each step that ran is progress; a destroyed enemy tank sends the
            // tanks on to the next.
            if (Factions.tickNumber != gameTick) {
                gameTick = Factions.tickNumber;
                E2eScript_Next(AwaitLevelEnd);
            }
            const size_t left = tanks(kEnemy).size();
            if (left != 0 && left < enemiesLeft) E2eScript_Next(AwaitEnemyInView);
            return;
        }
        if (LevelWonFlag != 1 || LevelEndSelection != 0) {
            E2eScript_Fail("the mission ended with won flag %u and selection %d", LevelWonFlag, LevelEndSelection);
        }
        if (!tanks(kEnemy).empty()) E2eScript_Fail("the mission ended with enemy tanks left");
        char line[96];
        std::snprintf(line, sizeof line, "the tanks destroyed the enemy and won the mission; audio bytes %ld",
                      E2eScript_AudioBytes());
        E2eScript_Note(line);
        E2eScript_Next(AwaitResults);
        return;
    }
    case AwaitResults: {
        if (!E2eScript_ResultsPageShown()) {
            DrawnText_Take();
            return;
        }
        if (E2eScript_StepFrames() < 3) return;
        // The results page's title names the mission (its level's own
        // title), not the island's level.
        std::string seen;
        bool titled = false;
        for (const DrawnRun& run : DrawnText_Take()) {
            seen += " \"" + run.text + "\"";
            if (run.text.rfind(kMissionTitle, 0) == 0) titled = true;
            if (run.text.find("The island") != std::string::npos) E2eScript_Fail("the results page shows \"%s\"", run.text.c_str());
        }
        if (!titled) E2eScript_Fail("the results page does not show the mission's title; drawn:%s", seen.c_str());
        E2eScript_Note("the results page is titled with the mission's title \"The landing\"");
        E2eScript_ClickCentre(inGame(kEndContinueButton));
        steady = 0;
        E2eScript_Next(AwaitNextBriefing);
        return;
    }
    case AwaitNextBriefing:
        if (!E2eScript_Settled(10, 12, &steady) || heldCampaign() == nullptr) {
            DrawnText_Take();
            return;
        }
        if (heldCampaign()->currentLevel != 2) E2eScript_Fail("continue led to level %d", heldCampaign()->currentLevel);
        // The next mission's own briefing, not the won one's again.
        if (!briefingOf(1, DrawnText_Take())) {
            if (E2eScript_StepFrames() > 200) E2eScript_Fail("continue did not lead to mission 2's own briefing");
            return;
        }
        E2eScript_Note("continue led to mission 2's briefing: \"The crossing\" and its orders");
        E2eScript_ClickCentre(node(kBriefingDiscard));
        steady = 0;
        E2eScript_Next(AwaitMenu);
        return;
    case AwaitMenu:
        steady = E2eScript_MainMenuShown() && FrontendCampaignRecord == nullptr ? steady + 1 : 0;
        if (steady < 3) return;
        clickRecord(kQuitRecord);
        E2eScript_Note("the quit block clicked");
        E2eScript_Next(AwaitEnd);
        return;
    case AwaitEnd:
    default:
        return;
    }
}

const bool installed = E2eScript_Install("campaign play script", runStep, describe);

}  // namespace
