// The battle scenario (tests/sim/sim_battle.h) against its checked-in
// traces: the small battle's first 40 steps at game speeds 1 and 5 give the
// recorded lines, in this process and in another; the whole battle's first
// steps at both speeds give the first lines of the benchmark's traces
// (bench/battle_bench.cpp compares all 2,000 steps of both).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "core/index_check.h"
#include "tests/sim/sim_battle.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/shots.h"

namespace {

// Steps of the small battle: an order round with every unit re-planning
// (step 1), two pad launches, the launchers' targets, the pools filling and
// the units firing.
constexpr uint32_t kTestSteps = 40;

std::string TracePath(const std::string& folder, int32_t speed) {
    return folder + "/battle_small_speed" + std::to_string(speed) + ".trace";
}

std::string RecordedTrace(int32_t speed) {
    std::ifstream in(TracePath(QORVANE_SIM_TEST_DATA, speed));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SimBattleTest : public SimSessionTest {
protected:
    SimBattleTest() : SimSessionTest("battle") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        ASSERT_TRUE(SimBattle_WriteDirectory(root_.path(), kSimBattleSmall));
    }
    std::string Trace(int32_t speed) {
        std::string trace;
        const SimResult result = Sim_Run(SimBattle_Options(
            kTestSteps, speed, [&trace](uint32_t tick) { trace += SimBattle_TraceLine(tick); }, kSimBattleSmall));
        EXPECT_TRUE(result.started) << result.error;
        return trace;
    }
};

constexpr const char* kTraceFileVariable = "QORVANE_SIM_BATTLE_TRACE";

// Writes both speeds' traces, one after the other, for the run in another process.
TEST_F(SimBattleTest, DISABLED_WriteTraceForAnotherProcess) {
    const char* path = getenv(kTraceFileVariable);
    if (path == nullptr) GTEST_SKIP() << "run by SimBattleTest.TraceAgreesWithTheRecordedOneInOneProcessAndAnother";
    std::ofstream(path) << Trace(1) << Trace(5);
}

// Records the small battle's traces anew into the folder QORVANE_SIM_BATTLE_RECORD
// names (tests/sim/data): on purpose only, when the game's results change
// by design.
TEST_F(SimBattleTest, DISABLED_RecordTraces) {
    const char* folder = getenv("QORVANE_SIM_BATTLE_RECORD");
    if (folder == nullptr) GTEST_SKIP() << "QORVANE_SIM_BATTLE_RECORD names no folder";
    for (int32_t speed : {1, 5}) std::ofstream(TracePath(folder, speed)) << Trace(speed);
}

TEST_F(SimBattleTest, TraceAgreesWithTheRecordedOneInOneProcessAndAnother) {
    // Every indexed search is checked against its walk here as well (the
    // test programs run with the check on).
    ASSERT_TRUE(IndexCheckEnabled);
    std::string both;
    for (int32_t speed : {1, 5}) {
        SCOPED_TRACE(speed);
        const std::string recorded = RecordedTrace(speed);
        ASSERT_FALSE(recorded.empty()) << "no recorded trace for speed " << speed;
        const std::string trace = Trace(speed);
        Sim_ExpectSameLines(recorded, trace);
        both += trace;
    }
    std::string other;
    ASSERT_NO_FATAL_FAILURE(Sim_RunTestInAnotherProcess("SimBattleTest.DISABLED_WriteTraceForAnotherProcess",
                                                        kTraceFileVariable, root_.path() + "/trace.txt", &other));
    Sim_ExpectSameLines(both, other);
}

// The whole battle (1,024 armies) for its first 160 steps at game speeds 1
// and 5: contact from the first step, the army pool full from the aircraft's
// first launches (steps 21 to 25), the effect pool full at speed 5 (from
// step 54), the re-planning rounds at steps 61 and 121 in which every unit
// of the 944 is sent to a new point and asks for a path, and at speed 1 the
// first shots that fly on after their army has left the world (steps 143 to
// 158), whose kills count for the army's faction. Each step's trace line
// equals the line the benchmark's trace holds for it, so that a change of
// the game shows here and not only in the benchmark's 2,000 steps. The
// indexes are not checked against their walks here (the small battle does
// that): at this size the checks' walks of the whole list would take the
// test far beyond its time, and the trace is the stronger check. One test
// per speed, so that each has its own time limit and both may run at once.
constexpr uint32_t kWholeBattleSteps = 160;

class SimWholeBattleTest : public SimSessionTest, public ::testing::WithParamInterface<int32_t> {
protected:
    SimWholeBattleTest() : SimSessionTest("whole-battle") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        ASSERT_TRUE(SimBattle_WriteDirectory(root_.path(), kSimBattleWhole));
    }
};

TEST_P(SimWholeBattleTest, FirstStepsAgreeWithTheBenchmarksTrace) {
    struct IndexCheckOff {
        bool was = IndexCheckEnabled;
        IndexCheckOff() { IndexCheckEnabled = false; }
        ~IndexCheckOff() { IndexCheckEnabled = was; }
    } indexCheckOff;
    const int32_t speed = GetParam();
    std::ifstream in(std::string(QORVANE_SIM_TEST_DATA) + "/battle_speed" + std::to_string(speed) + ".trace");
    std::string line, recorded;
    for (uint32_t n = 0; n < kWholeBattleSteps && std::getline(in, line); ++n) recorded += line + "\n";
    ASSERT_FALSE(recorded.empty()) << "no recorded trace for speed " << speed;
    std::string trace;
    uint32_t mostArmies = 0, mostEffects = 0, shotsOfGoneArmies = 0;
    const SimResult result = Sim_Run(SimBattle_Options(kWholeBattleSteps, speed, [&](uint32_t tick) {
        trace += SimBattle_TraceLine(tick);
        uint32_t armies = 0, effects = 0;
        for (uint32_t s = 0; s < kArmyPoolCount; ++s) armies += ArmyPool[s].node != 0 ? 1 : 0;
        for (uint32_t s = 0; s < kEffectPoolCount; ++s) effects += EffectPool[s].node != 0 ? 1 : 0;
        for (uint32_t s = 0; s < kShotPoolCount; ++s) {
            shotsOfGoneArmies += ShotPool[s].node != 0 && (ShotPool[s].flags & kShotFactionKept) != 0 ? 1 : 0;
        }
        mostArmies = std::max(mostArmies, armies);
        mostEffects = std::max(mostEffects, effects);
    }));
    ASSERT_TRUE(result.started) << result.error;
    // What the steps must cover, so that a change of the battle's size
    // cannot leave the test looking at less.
    EXPECT_EQ(mostArmies, kArmyPoolCount);
    if (speed == 5) { EXPECT_EQ(mostEffects, kEffectPoolCount); }
    if (speed == 1) {
        EXPECT_GT(shotsOfGoneArmies, 0u) << "no shot flew on after its army had gone";
    }
    Sim_ExpectSameLines(recorded, trace);
}
INSTANTIATE_TEST_SUITE_P(GameSpeeds, SimWholeBattleTest, ::testing::Values(1, 5),
                         [](const ::testing::TestParamInfo<int32_t>& info) { return "Speed" + std::to_string(info.param); });

}  // namespace
