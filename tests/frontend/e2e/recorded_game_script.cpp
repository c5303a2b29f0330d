// Linked into a copy of the program for the recorded game's end-to-end test:
// a script stepped at each presented frame (tests/frontend/e2e/
// script_support.h) on the sample game directory with the timed level
// "outpost." (tests/fixtures/catalog_files.h), whose script ends it won after
// two seconds. The program is started with -KARTE=outpost, so the scenario
// selection starts the level on its first visit; the script continues the
// faction setup, presses ready in the briefing and waits in the game.
//
// With QORVANE_RECORDED_GAME_ORDERS=1 (the recording run) the player gives
// orders through the real senders in the game's first steps: the first army
// of faction 1 selected and sent across the field, a speed change, another
// army selected. Without it (the replay run) the script gives none: the
// replay plays the recorded commands itself.
//
// After the level's end the script goes the way back of every game without a
// campaign: the results page (Alt+Q continues), the briefing of the level
// prepared again (discard), the main menu, where Alt+Q ends the program.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/frontend.h"
#include "ingame/game_speed.h"
#include "net/commands.h"
#include "platform/input.h"
#include "session/level_image.h"
#include "session/session.h"
#include "session/session_state.h"
#include "tests/fixtures/field_file.h"
#include "tests/frontend/e2e/game_road.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/page.h"
#include "world/army.h"
#include "world/faction.h"

namespace {

enum Step {
    AwaitLevel,
    AwaitFactionSetup,
    AwaitBriefing,
    AwaitGame,
    AwaitLevelEnd,
    AwaitResults,
    AwaitBriefingAgain,
    AwaitMenu,
    AwaitEnd,
};

uint32_t gameTick, ordersGiven;
bool giveOrders;


void describe(char* out, size_t size) {
    std::snprintf(out, size, "view %u, page %u, top page %u, request %u, game flags %#x, tick %u, orders %u",
                  E2eScript_CurrentView(), E2eScript_CurrentPage(), UiTopPage, FrontendRequest, GameFlagWord,
                  Factions.tickNumber, ordersGiven);
}

// The reference of faction 1's `index`-th army (1-based slot reference), or 0.
uint32_t armyOfFactionOne(uint32_t index) {
    uint32_t seen = 0;
    for (uint32_t s = 0; ArmyPool != nullptr && s < kArmyPoolCount; ++s) {
        if (ArmyPool[s].node == 0 || ArmyPool[s].faction != 1) continue;
        if (seen++ == index) return s * static_cast<uint32_t>(sizeof(Army)) + 1;
    }
    return 0;
}

// The player's orders, one group per game tick reached.
void giveOrdersAt(uint32_t ticksIntoGame) {
    if (ticksIntoGame >= 2 && ordersGiven == 0) {
        if (const uint32_t army = armyOfFactionOne(0); army != 0) NetCommand_IssueSelectUnit(0, 0, army);
        NetCommand_IssueMoveTo(0, static_cast<uint32_t>(FieldLattice_Y(12)), static_cast<uint32_t>(FieldLattice_X(12, 20)));
        ordersGiven = 1;
    } else if (ticksIntoGame >= 8 && ordersGiven == 1) {
        NetCommand_IssueByHandler(SessionCommand_ChangeSpeed, 0, 0, 1);
        ordersGiven = 2;
    } else if (ticksIntoGame >= 14 && ordersGiven == 2) {
        if (const uint32_t army = armyOfFactionOne(1); army != 0) NetCommand_IssueSelectUnit(0, 0, army);
        NetCommand_IssueMoveTo(0, static_cast<uint32_t>(FieldLattice_Y(4)), static_cast<uint32_t>(FieldLattice_X(4, 6)));
        ordersGiven = 3;
    }
}

void runStep() {
    if (E2eScript_Frame() == 1) {
        const char* orders = std::getenv("QORVANE_RECORDED_GAME_ORDERS");
        giveOrders = orders != nullptr && orders[0] == '1';
    }
    switch (E2eScript_Step()) {
    case AwaitLevel:
        if (FrontendLevelImage == nullptr) return;
        E2eScript_Note("KARTE=outpost started the level");
        E2eScript_Next(AwaitFactionSetup);
        return;
    case AwaitFactionSetup:
        GameRoad_ContinueFactionSetup(AwaitBriefing);
        return;
    case AwaitBriefing:
        GameRoad_ReadyFromBriefing(AwaitGame);
        return;
    case AwaitGame:
        if (!E2eScript_InGamePageOnTop()) return;
        gameTick = Factions.tickNumber;
        E2eScript_Note("the ready button started the game");
        E2eScript_Next(AwaitLevelEnd);
        return;
    case AwaitLevelEnd: {
        static uint32_t firstTick = 0xFFFFFFFFu;
        if (firstTick == 0xFFFFFFFFu) firstTick = Factions.tickNumber;
        GameRoad_StepsAreProgress(&gameTick);
        if (giveOrders && (GameFlagWord & kGameFlagLevelEnded) == 0) giveOrdersAt(Factions.tickNumber - firstTick);
        if (!GameRoad_LevelEnded(1)) return;
        if (giveOrders && ordersGiven != 3) E2eScript_Fail("the level ended before the orders were given");
        E2eScript_Note(giveOrders ? "the level's script ended the game won after the player's orders"
                                  : "the level's script ended the game won");
        E2eScript_Next(AwaitResults);
        return;
    }
    case AwaitResults:
        if (!GameRoad_ResultsShown()) return;
        E2eScript_PushAltQ();
        E2eScript_Next(AwaitBriefingAgain);
        return;
    case AwaitBriefingAgain:
        GameRoad_DiscardBriefing(AwaitMenu);
        return;
    case AwaitMenu:
        GameRoad_QuitAtMenu("back at the main menu", AwaitEnd);
        return;
    case AwaitEnd:
    default:
        return;
    }
}

const bool installed = E2eScript_Install("recorded game script", runStep, describe);

}  // namespace
