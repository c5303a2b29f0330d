// The battle scenario (tests/sim/sim_battle.h) against its checked-in
// traces: the small battle's first 40 steps at game speeds 1 and 5 give the
// recorded lines, in this process and in another. The whole battle is the
// benchmark's (bench/battle_bench.cpp): it compares all 2,000 steps of both
// speeds with their recorded traces.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/index_check.h"
#include "tests/sim/sim_battle.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"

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

}  // namespace
