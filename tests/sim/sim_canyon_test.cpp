// The sample canyon's computer factions: one player holds faction 1 and the
// computer the other three (faction 2 with a built-up base at the canyon's
// far end, factions 3 and 4 with a headquarters in the walls' pockets). The
// run plays the canyon's first minutes as the game does, at 20 steps a
// second, and counts what each faction did: from the computer player's
// decision trace (research and production started, buildings placed, armies
// sent) and the faction records (units and buildings made).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/ki_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/computer_player.h"
#include "world/faction.h"

namespace {

// What a faction did in the run, and the first step it did anything.
struct CanyonTally {
    uint32_t research = 0;    // technologies it began to research
    uint32_t production = 0;  // armies it put in a factory's queue
    uint32_t placed = 0;      // buildings it placed
    uint32_t orders = 0;      // moves, missions and attacks it gave its armies
    uint32_t firstStep = 0;   // the step of its first decision (0: none)
    uint32_t unitsBuilt = 0;
    uint32_t buildingsBuilt = 0;
    int32_t stock = 0;
};

CanyonTally tallies[8];
uint32_t currentStep = 0;

void CountDecision(const char* what, uint32_t faction, int64_t, int64_t b, int64_t) {
    if (faction >= 8) return;
    CanyonTally& t = tallies[faction];
    const std::string kind = what;
    if (kind == "execute") {
        (b == kAiWishResearch ? t.research : t.production) += 1;
    } else if (kind == "place") {
        ++t.placed;
    } else if (kind == "order" || kind == "mission" || kind == "attack") {
        ++t.orders;
    } else {
        return;  // wishes are plans, not acts
    }
    if (t.firstStep == 0) t.firstStep = currentStep;
}

class SimCanyonTest : public SimSessionTest {
protected:
    SimCanyonTest() : SimSessionTest("simcanyon") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        savedStrength_ = Factions.word3A18;
    }
    void TearDown() override {
        AiTraceHook = nullptr;
        Ai_Release();
        // The computer's strength the run set is no session's: a later test
        // in this process would start with it (the faction table's trailer
        // is not cleared by a session start).
        Factions.word3A18 = savedStrength_;
        SimSessionTest::TearDown();
    }
    uint32_t savedStrength_ = 0;
};

TEST_F(SimCanyonTest, ComputerFactionsActWithinTheFirstMinutes) {
    ASSERT_TRUE(SimDirectory_WriteFiles(root_.path(), [] {
        std::vector<std::pair<std::string, Bytes>> files = LevelFixture_SampleFiles();
        for (auto& file : Canyon_SampleFiles()) files.push_back(std::move(file));
        files.push_back({"engine\\ki.dat", KiFile_Write(KiFile_Playing())});
        return files;
    }()));
    ASSERT_TRUE(SimDirectory_WriteArmyGraphics(root_.path()));
    uint32_t error = 0;
    ASSERT_TRUE(Ai_Load(&error)) << error;
    for (CanyonTally& t : tallies) t = CanyonTally();
    AiTraceHook = CountDecision;

    // Three minutes of game time.
    constexpr uint32_t kSteps = 3 * 60 * 20;
    SimOptions options;
    options.levelPath = u"level\\canyon.lev";
    options.fieldPath = u"level\\canyon.fld";
    options.ticks = kSteps;
    options.every = kSteps;
    options.improvedPathing = true;
    // The faction setup puts the canyon's four factions in play; the one
    // player holds faction 1 and the computer plays the rest.
    options.playMask = 0b11111;
    options.localFaction = 1;
    options.beforeTick = [](uint32_t step) {
        // The briefing's start gives the computer's factions the strength
        // of the setup's slider (100 %) as their extraction rate.
        if (step == 1) Factions.word3A18 = 255;
        currentStep = step;
    };
    options.afterTick = [](uint32_t) {
        for (uint32_t f = 1; f <= 4; ++f) {
            tallies[f].unitsBuilt = Factions.records[f].unitsBuilt;
            tallies[f].buildingsBuilt = Factions.records[f].buildingsBuilt;
            tallies[f].stock = Factions.records[f].stockA;
        }
    };
    const SimResult result = Sim_Run(options);
    AiTraceHook = nullptr;
    ASSERT_TRUE(result.started) << result.error;

    for (uint32_t f = 1; f <= 4; ++f) {
        const CanyonTally& t = tallies[f];
        printf("faction %u: first act at step %u, %u researches, %u productions, %u placements, %u orders, "
               "%u units and %u buildings built, stock %d\n",
               f, t.firstStep, t.research, t.production, t.placed, t.orders, t.unitsBuilt, t.buildingsBuilt, t.stock);
    }
    EXPECT_EQ(tallies[1].firstStep, 0u) << "the computer leaves the player's faction alone";
    for (uint32_t f = 2; f <= 4; ++f) {
        SCOPED_TRACE("faction " + std::to_string(f));
        const CanyonTally& t = tallies[f];
        EXPECT_NE(t.firstStep, 0u) << "the computer plays the faction";
        EXPECT_LE(t.firstStep, 60u * 20u) << "within the first minute";
        EXPECT_GT(t.research, 0u) << "its headquarters researches";
        EXPECT_GT(t.production, 0u) << "and produces";
        EXPECT_GT(t.placed, 0u) << "it places buildings";
        EXPECT_GT(t.buildingsBuilt, 0u) << "which stand within the first minutes";
        EXPECT_GT(t.unitsBuilt, 0u) << "its factories make units";
        EXPECT_GT(t.orders, 0u) << "and it sends its armies out";
    }
}

}  // namespace
