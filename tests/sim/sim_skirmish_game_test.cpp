// Whole games of the sample game directory's skirmish at normal speed, as
// its own files have it: a scripted player (tests/sim/sim_skirmish_player.h)
// who keeps the factory making tanks and sends them at the computer's base
// wins it; a player who does nothing loses it. The end is read as the
// results page reads it: the winner, and every faction's counts of
// technologies, units and buildings.
#include <gtest/gtest.h>

#include <cstdio>

#include "session/session.h"
#include "session/session_state.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/sim/sim_computer_player.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "tests/sim/sim_skirmish_player.h"
#include "world/computer_player.h"
#include "world/faction.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kPlayer = 1, kComputer = 2;
// Twenty minutes at normal speed (twenty steps a second).
constexpr uint32_t kLongest = 24000;

struct SkirmishEnd {
    uint32_t tick = 0;  // the step after which the level had ended; 0: it went on
    uint32_t won = 0, winners = 0;
    FactionRecord records[3] = {};  // factions 0..2 as the results page counts them
};

class SimSkirmishGameTest : public SimSessionTest {
protected:
    SimSkirmishGameTest() : SimSessionTest("simskgame") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        savedStrength_ = Factions.word3A18;
        ASSERT_TRUE(SimComputer_WriteSampleSkirmish(root_.path()));
    }
    void TearDown() override {
        Ai_Release();
        // The computer's strength the runs set outlives the session (the
        // faction table's trailer is not cleared by a session start).
        Factions.word3A18 = savedStrength_;
        SimSessionTest::TearDown();
    }
    uint32_t savedStrength_ = 0;

    // Plays the sample skirmish until it ends or kLongest steps passed, with
    // the scripted player on faction 1 when one is given.
    SkirmishEnd Play(SkirmishPlayer* player) {
        SkirmishEnd end;
        uint32_t error = 0;
        EXPECT_TRUE(Ai_Load(&error)) << error;
        SimOptions options;
        options.levelPath = u"level\\skirmish.lev";
        options.fieldPath = u"level\\skirmish.fld";
        options.ticks = kLongest;
        options.every = kLongest;
        options.improvedPathing = true;
        options.playMask = 0b110;  // the level's two factions, as the faction setup sets them
        options.beforeTick = [&](uint32_t tick) {
            // The computer's strength as the briefing's slider starts it
            // (100 %), at the speed the game starts with.
            if (tick == 1) {
                Factions.word3A18 = 256;
                EXPECT_EQ(TickStep, 1) << "normal speed";
            }
            if (player != nullptr && end.tick == 0) SkirmishPlayer_Step(player, tick);
        };
        options.afterTick = [&](uint32_t tick) {
            if (end.tick != 0 || (GameFlagWord & kGameFlagLevelEnded) == 0) return;
            end.tick = tick;
            end.won = LevelWonFlag;
            end.winners = LevelWinnerMask;
            // The results page brings the counts up to date for every faction in the game.
            for (uint32_t f = 1; f <= 2; ++f) {
                FactionStats_Update(f, Session_World());
                end.records[f] = Factions.records[f];
            }
        };
        const SimResult result = Sim_Run(options);
        EXPECT_TRUE(result.started) << result.error;
        Ai_Release();
        return end;
    }
};

void Report(const char* who, const SkirmishEnd& end) {
    printf("%s: ended at step %u (%u:%02u), won %u, winners %#x\n", who, end.tick, end.tick / 1200, end.tick / 20 % 60,
           end.won, end.winners);
    for (uint32_t f = 1; f <= 2; ++f) {
        const FactionRecord& r = end.records[f];
        printf("  faction %u: %u technologies, %u units built, %u buildings built, %u units and %u buildings lost, "
               "%u units and %u buildings destroyed\n",
               f, r.technologyScore, r.unitsBuilt, r.buildingsBuilt, r.unitsLost, r.buildingsLost, r.unitsDestroyed,
               r.buildingsDestroyed);
    }
}

TEST_F(SimSkirmishGameTest, APlayerWhoMakesTanksAndAttacksWins) {
    SkirmishPlayer player;
    const SkirmishEnd end = Play(&player);
    Report("scripted player", end);
    printf("  the player ordered %u tanks and sent %u waves\n", player.tanksOrdered, player.waves);
    ASSERT_NE(end.tick, 0u) << "the game did not end";
    EXPECT_EQ(end.won, 1u);
    EXPECT_EQ(end.winners, 1u << kPlayer) << "the result names the player as the winner";
    // The computer researched (the player did not); the player made tanks
    // with its factory and destroyed the computer's buildings.
    EXPECT_GE(end.records[kComputer].technologyScore, 1u);
    EXPECT_EQ(end.records[kPlayer].technologyScore, 0u);
    EXPECT_GE(end.records[kComputer].unitsBuilt, 1u);
    EXPECT_GE(end.records[kPlayer].unitsBuilt, 1u);
    EXPECT_GE(end.records[kPlayer].buildingsDestroyed, 1u);
}

TEST_F(SimSkirmishGameTest, APlayerWhoDoesNothingLoses) {
    const SkirmishEnd end = Play(nullptr);
    Report("idle player", end);
    ASSERT_NE(end.tick, 0u) << "the game did not end";
    EXPECT_EQ(end.won, 0u);
    EXPECT_EQ(end.winners, 1u << kComputer) << "the result names the computer as the winner";
    EXPECT_GE(end.records[kComputer].technologyScore, 1u);
    EXPECT_EQ(end.records[kPlayer].technologyScore, 0u);
    EXPECT_GE(end.records[kComputer].unitsBuilt, 1u);
    EXPECT_GE(end.records[kComputer].buildingsDestroyed, 1u);
    EXPECT_EQ(end.records[kPlayer].unitsBuilt, 0u);
}

}  // namespace
