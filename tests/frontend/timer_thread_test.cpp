// The frontend's two timers on SDL's real timer thread while the main thread
// steps the network step and a flight, as the menu does: the step countdown
// paces the network step, the animation clock carries a flight to its end,
// and once the frontend is left neither word moves again. tools/tsan.sh runs
// these under ThreadSanitizer.
#include <SDL3/SDL.h>

#include <chrono>
#include <thread>

#include "data/asset_common.h"
#include "platform/window.h"
#include "tests/fixtures/wait_limit.h"
#include "tests/frontend/frontend_support.h"

namespace {

using Clock = std::chrono::steady_clock;

class FrontendTimerThreadTest : public FrontendTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)); }
    void SetUp() override {
        FrontendTest::SetUp();
        SdlTimer_RemoveAll();
        TimerHook_Add = SdlTimer_Add;
        TimerHook_Remove = SdlTimer_Remove;
    }
    void TearDown() override {
        FrontendTest::TearDown();
        SdlTimer_RemoveAll();
    }
    uint32_t CurrentId() { return AssetBytes_Get32(FrontendCurrentRomRecord, 8); }
};

TEST_F(FrontendTimerThreadTest, StepCountdownAndAnimationClockRunOnSdlsTimerThread) {
    Enter(1);
    // The network step runs whenever the 80 Hz countdown reaches 0: about
    // 20 times a second however often it is called.
    // A loaded machine delays the timer thread but never speeds it up, so
    // the loop runs at least half a second and until four steps were taken,
    // and the count may not exceed what 20 a second allow in the time spent.
    uint32_t steps = FrontendStepCount;
    Clock::time_point start = Clock::now();
    Clock::time_point end = start + std::chrono::milliseconds(500);
    Clock::time_point limit = start + kTestWaitLimit;
    while (Clock::now() < limit && (Clock::now() < end || FrontendStepCount - steps < 4)) {
        Frontend_NetworkStep();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    uint32_t taken = FrontendStepCount - steps;
    int64_t spentMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(taken, 4u);
    EXPECT_LE(int64_t{taken}, spentMs * 20 / 1000 + 3) << "after " << spentMs << " ms";

    // Action 1 of view 1 flies to view 3 on the 256 Hz animation clock.
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 1);
    ASSERT_EQ(FrontendAnimationRecord.load(), 3);
    end = Clock::now() + kTestWaitLimit;
    while (FrontendAnimationRecord.load() != 0 && Clock::now() < end) {
        FrontendScene_StepAnimation();
        Frontend_NetworkStep();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(FrontendAnimationRecord.load(), 0) << "the clock carried the flight to its end";
    EXPECT_EQ(CurrentId(), 3u);
    EXPECT_GT(FrontendAnimationClock.load(), 0u);

    // Leaving removes both timers and waits for them: nothing moves after.
    Frontend_Leave();
    FrontendStepWait = 4;
    FrontendAnimationRecord = -1;
    uint32_t clock = FrontendAnimationClock.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(FrontendStepWait.load(), 4u);
    EXPECT_EQ(FrontendAnimationClock.load(), clock);
    FrontendAnimationRecord = 0;
}

}  // namespace
