// The simulation tick: the schedule of a step, the pulse gate, the lock, the
// frame budget, the save gate and the terrain editor.
#include <thread>

#include "tests/session/session_support.h"

using namespace session_test;

namespace {

// Steps are recorded as letters in this one string: W for the world objects, S for the level
// script, a digit for the sub-step and E for the editor. The hooks that append to it capture
// nothing, so it lives at namespace scope and SetUp clears it. Tests either call
// GameSession_RunStep directly, or go through GameSession_Tick, which decides whether a step is
// due; GameSession_TimerPulse counts down to the next one.
std::string trace;

class TickTest : public SessionTest {
protected:
    void SetUp() override {
        // The base SetUp empties TickSteps, so it has to run before the hooks are installed.
        SessionTest::SetUp();
        trace.clear();
        TickSteps.WorldObjectsTick = [] { trace += "W"; };
        TickSteps.LevelScript = [] { trace += "S"; };
        TickSteps.SubStep[0] = [] { trace += "0"; };
        TickSteps.SubStep[1] = [] { trace += "1"; };
        TickSteps.SubStep[2] = [] { trace += "2"; };
        TickSteps.SubStep[3] = [] { trace += "3"; };
        TickSteps.SubStep[4] = [] { trace += "4"; };
        TickSteps.SubStep[5] = [] { trace += "5"; };
        TickSteps.SubStep[6] = [] { trace += "6"; };
        TickSteps.SubStep[7] = [] { trace += "7"; };
        TickSteps.EditorStep = [] { trace += "E"; };
        // A step raises the number first, so the first step of a test is tick 2 and leaves "W2".
        Tick_Number() = 1;
        Tick_SetPulseCount(0);
        SessionStepCounter = 1;
        FrameTickBudget = 0;
        // At 0 a step is due at once; tests that want the gate closed store a higher value.
        TickPulseCountdown.store(0);
        CheckpointLoadingFlag = 0;
        RecorderActiveFlag = 0;
        SaveCounter.store(0);
    }
    // One frame: the budget lowered as the frame loop does, then the tick.
    static void Frame() {
        // A step adds 1 to the budget and a frame takes off up to 2, so stepping once a frame
        // never fills it.
        FrameTickBudget = FrameTickBudget > 2 ? FrameTickBudget - 2 : 0;
        GameSession_Tick();
    }
};

TEST_F(TickTest, ScheduleOverFortyTicks) {
    std::string expected;
    for (uint32_t tick = 2; tick <= 41; ++tick) {
        expected += "W";
        if (tick % 20 == 0) expected += "S";
        // The sub-step is the tick number modulo 8: tick 20 gives "WS4" and tick 40 gives "WS0".
        expected += static_cast<char>('0' + (tick & 7));
        expected += "|";
    }
    for (int i = 0; i < 40; ++i) {
        GameSession_RunStep();
        trace += "|";
    }
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(Tick_Number(), 41u);
    // Tick 40 runs the script before sub-step 0.
    EXPECT_NE(expected.find("WS0|"), std::string::npos);
}

TEST_F(TickTest, FourPulsesMakeOneStep) {
    TickPulseCountdown.store(kPulsesPerStep);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(trace, "");
    EXPECT_EQ(SessionStepCounter, 1u);
    // Three pulses bring the countdown from 4 to 1, so the gate is still closed.
    for (int p = 0; p < 3; ++p) GameSession_TimerPulse();
    Frame();
    EXPECT_EQ(trace, "");
    GameSession_TimerPulse();
    Frame();
    EXPECT_EQ(trace, "W2");
    // The step itself reloads the countdown, which is why the next frame without pulses does
    // nothing.
    EXPECT_EQ(TickPulseCountdown.load(), kPulsesPerStep);
    EXPECT_EQ(SessionStepCounter, 2u);
    Frame();
    EXPECT_EQ(trace, "W2");
    // The countdown never goes below 0; the pulses count game time.
    for (int p = 0; p < 9; ++p) GameSession_TimerPulse();
    EXPECT_EQ(TickPulseCountdown.load(), 0);
    // 3 + 1 + 9 pulses: those that find the countdown at 0 still count as game time.
    EXPECT_EQ(Tick_PulseCount(), 13u);
    Frame();
    // Late pulses are not saved up: nine of them are worth two steps, yet the two frames make one.
    Frame();
    EXPECT_EQ(trace, "W2W3");
}

TEST_F(TickTest, PausedOrWaitingCountsPassesButDoesNotStep) {
    for (uint32_t flags : {uint32_t{kGameFlagNoInput}, uint32_t{kGameFlagWaitingAtStart},
                           uint32_t{kGameFlagNoInput | kGameFlagWaitingAtStart}}) {
        GameFlagWord = flags;
        uint32_t counter = SessionStepCounter;
        // The pulse gate is opened in each round, so only the flags can hold the step back.
        TickPulseCountdown.store(0);
        Frame();
        EXPECT_EQ(trace, "");
        EXPECT_EQ(SessionStepCounter, counter + 1);
        EXPECT_EQ(Tick_Number(), 1u);
    }
}

TEST_F(TickTest, AHeldLockStaysHeld) {
    TickLock = -1;
    GameSession_Tick();
    // A tick that finds the lock taken must leave it alone, since releasing it would free it under
    // its holder.
    EXPECT_EQ(TickLock, -1);
    EXPECT_EQ(trace, "");
    EXPECT_EQ(SessionStepCounter, 1u);
    TickLock = 0;
    GameSession_Tick();
    EXPECT_EQ(TickLock, 0);
    EXPECT_EQ(trace, "W2");
}

TEST_F(TickTest, FrameBudgetLimitsStepsOutsideTheFrameLoop) {
    // Called directly (no frame loop lowering the budget): three steps, then none.
    for (int i = 0; i < 6; ++i) {
        TickPulseCountdown.store(0);
        GameSession_Tick();
    }
    EXPECT_EQ(trace, "W2W3W4");
    // Each step added 1, and at 3 the remaining three calls were turned away.
    EXPECT_EQ(FrameTickBudget, 3);
    // While waiting at the start the budget is not checked.
    GameFlagWord = kGameFlagWaitingAtStart;
    uint32_t counter = SessionStepCounter;
    TickPulseCountdown.store(0);
    GameSession_Tick();
    // The budget is still 3 here, so this pass counts only because the check is skipped.
    EXPECT_EQ(SessionStepCounter, counter + 1);
    // In the frame loop every frame may step.
    GameFlagWord = 0;
    trace.clear();
    FrameTickBudget = 0;
    for (int i = 0; i < 6; ++i) {
        TickPulseCountdown.store(0);
        Frame();
    }
    // Six steps of two letters each: ticks 5 to 10 include no multiple of 20, so no S is added.
    EXPECT_EQ(trace.size(), 12u);
}

TEST_F(TickTest, NoGameTimeWhileASaveIsWritten) {
    TickPulseCountdown.store(2);
    SaveCounter.store(1);
    GameSession_TimerPulse();
    // The countdown to the next step goes on during a save; only the count of game time stands
    // still.
    EXPECT_EQ(TickPulseCountdown.load(), 1);
    EXPECT_EQ(Tick_PulseCount(), 0u);
    SaveCounter.store(0);
    GameSession_TimerPulse();
    EXPECT_EQ(Tick_PulseCount(), 1u);
}

TEST_F(TickTest, CheckpointLoadDoesNothing) {
    CheckpointLoadingFlag = 1;
    Frame();
    EXPECT_EQ(trace, "");
    // Unlike a paused pass, this one is not even counted.
    EXPECT_EQ(SessionStepCounter, 1u);
    EXPECT_EQ(TickLock, 0);
}

TEST_F(TickTest, TerrainEditorStepsOnlyTheEditor) {
    GameFlagWord = kGameFlagTerrainEditor | kGameFlagNoInput;
    for (int i = 0; i < 3; ++i) GameSession_RunStep();
    EXPECT_EQ(trace, "EEE");
    // Editor steps still advance the tick number, even with kGameFlagNoInput set.
    EXPECT_EQ(Tick_Number(), 4u);
}

TEST_F(TickTest, RecorderDecidesAndFollowsEachStep) {
    RecorderActiveFlag = 1;
    static bool allow;
    static int after;
    // Statics outlive the test, so they are assigned here and not just initialised, which keeps
    // repeated runs alike.
    allow = false;
    after = 0;
    SessionHooks.Replay_Step = [] { return allow; };
    SessionHooks.Recorder_AfterStep = [] { ++after; };
    Frame();
    EXPECT_EQ(trace, "");
    // A step refused by Replay_Step must not be reported as done.
    EXPECT_EQ(after, 0);
    allow = true;
    TickPulseCountdown.store(0);
    Frame();
    EXPECT_EQ(trace, "W2");
    EXPECT_EQ(after, 1);
    // Unpaced replay skips the pulse gate.
    SessionHooks.Replay_IsUnpaced = [] { return true; };
    // A full countdown would hold a paced step back, so "W3" can only come from the skipped gate.
    TickPulseCountdown.store(4);
    Frame();
    EXPECT_EQ(trace, "W2W3");
}

// Pulses from another thread while the main thread ticks: every pulse is
// counted once (run under ThreadSanitizer by hand).
TEST_F(TickTest, PulsesFromTheTimerThread) {
    TickPulseCountdown.store(kPulsesPerStep);
    std::thread timer([] {
        for (int i = 0; i < 4000; ++i) GameSession_TimerPulse();
    });
    for (int i = 0; i < 2000; ++i) Frame();
    // The count is complete only after the join, as the frames may finish before the pulses do.
    timer.join();
    EXPECT_EQ(Tick_PulseCount(), 4000u);
    // At four pulses a step, 4000 pulses allow at most 1000 steps. Pulses that arrive at 0 are
    // lost to pacing, so the exact number depends on thread timing.
    EXPECT_LE(Tick_Number(), 1u + 1000u);
}

}  // namespace
