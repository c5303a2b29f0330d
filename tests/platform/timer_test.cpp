// Engine timers on real SDL timers: the 32-row table, the periods, removal
// that waits for a running callback, self-removal from inside a callback, and
// the scheduling rule (as a table, on a record of its own).
#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/window.h"
#include "tests/platform/platform_support.h"

namespace {

using namespace std::chrono_literals;

// Atomic because the callbacks add to them on SDL's timer thread while the tests read them. There
// are 40, more than the table's 32 rows, so callbacks stay free for the overflow test.
std::atomic<int> ticks[40];

// Timers are found and removed by the address of their callback, so each needs a function of its
// own. The template makes one per N, each adding to its own counter.
template <int N>
void countTick() {
    ticks[N].fetch_add(1);
}

// Expands the sequence 0 to 39 into an array holding countTick<0> to countTick<39>, so that
// kCallbacks[i] counts in ticks[i].
template <int... N>
constexpr auto makeCallbacks(std::integer_sequence<int, N...>) {
    return std::array<EngineTimerFn, sizeof...(N)>{countTick<N>...};
}
constexpr auto kCallbacks = makeCallbacks(std::make_integer_sequence<int, 40>{});

// Waits up to two seconds for a condition.
template <class Condition>
bool eventually(Condition condition) {
    // The steady clock is not moved by changes to the system time. The condition is tested before
    // the deadline, so one that already holds returns without sleeping.
    auto end = std::chrono::steady_clock::now() + 2s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Gives the lowest row whose record holds this callback, or -1. An empty row has no record, hence
// the null check.
int rowOf(EngineTimerFn callback) {
    for (uint32_t row = 0; row < kEngineTimerSlots; ++row) {
        const EngineTimer* record = SdlTimer_SlotRecord(row);
        if (record != nullptr && record->callback == callback) return static_cast<int>(row);
    }
    return -1;
}

class TimerTest : public ::testing::Test {
protected:
    // The events subsystem is enough here; these tests need no window and no video driver.
    static void SetUpTestSuite() { ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)); }
    void SetUp() override {
        // Timers go before the counters are cleared: a timer still running could otherwise add a
        // tick after the reset.
        SdlTimer_RemoveAll();
        for (auto& t : ticks) t.store(0);
    }
    void TearDown() override { SdlTimer_RemoveAll(); }
};

// The first 32 timers fill rows 0 to 31 in order. The next one is dropped without a log line. Once
// row 5 is freed, the same callback takes that row, and the wait for a tick shows that the reused
// row really fires.
TEST_F(TimerTest, The33rdTimerIsIgnoredAndAFreedRowIsReused) {
    LogCapture log;
    for (int i = 0; i < 32; ++i) SdlTimer_Add(10, kCallbacks[i]);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(rowOf(kCallbacks[i]), i);
        EXPECT_NE(SdlTimer_SlotId(static_cast<uint32_t>(i)), 0u);
    }
    SdlTimer_Add(10, kCallbacks[32]);
    EXPECT_EQ(rowOf(kCallbacks[32]), -1);
    EXPECT_TRUE(log.Lines().empty());

    SdlTimer_Remove(kCallbacks[5]);
    EXPECT_EQ(SdlTimer_SlotRecord(5), nullptr);
    SdlTimer_Add(10, kCallbacks[32]);
    EXPECT_EQ(rowOf(kCallbacks[32]), 5);
    EXPECT_TRUE(eventually([] { return ticks[32].load() > 0; }));
}

// The period is 1000 / rate in whole milliseconds, kept in nanoseconds. For 80 Hz, 12.5 ms is cut
// to 12 ms, or 12000000; for 256 Hz, 3.9 ms becomes 3 ms.
TEST_F(TimerTest, PeriodsAreWholeMillisecondsOfTheRate) {
    struct Case {
        uint32_t rate;
        uint64_t period;
    };
    const Case cases[] = {{80, 12000000}, {125, 8000000}, {256, 3000000}, {20, 50000000},
                          {10, 100000000}, {1, 1000000000}, {1000, 1000000},
                          // Above 1000 Hz the period would be 0: such timers run every millisecond.
                          {5000, 1000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // The same callback serves all cases, so each case removes its timer before the next one;
        // rowOf would otherwise find the older record.
        SdlTimer_Add(c.rate, kCallbacks[0]);
        int row = rowOf(kCallbacks[0]);
        ASSERT_GE(row, 0);
        EXPECT_EQ(SdlTimer_SlotRecord(static_cast<uint32_t>(row))->period, c.period);
        SdlTimer_Remove(kCallbacks[0]);
        EXPECT_EQ(rowOf(kCallbacks[0]), -1);
    }
    // A rate of 0 has no period and adds no timer.
    SdlTimer_Add(0, kCallbacks[1]);
    EXPECT_EQ(rowOf(kCallbacks[1]), -1);
}

// The real period is 12 ms, and 500 / 12 gives the 41 due calls. The upper bound leaves room for
// two more, the lower one accepts about half. The last wait spans four periods, in which a timer
// that survived its removal would show up.
TEST_F(TimerTest, An80HzTimerFiresAbout80TimesASecond) {
    SdlTimer_Add(80, kCallbacks[0]);
    std::this_thread::sleep_for(500ms);
    SdlTimer_Remove(kCallbacks[0]);
    int fired = ticks[0].load();
    // 41 calls are due in 500 ms; sanitizers and a busy machine slow it down.
    EXPECT_GE(fired, 20);
    EXPECT_LE(fired, 43);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ticks[0].load(), fired);
}

std::atomic<bool> slowEntered, slowFinished;
// Sets one flag on entry and the other only after 150 ms, so a removal that returned early would
// find slowFinished still false.
void slowCallback() {
    slowEntered.store(true);
    std::this_thread::sleep_for(150ms);
    slowFinished.store(true);
}

// Removal starts once the callback is known to be inside its sleep. Afterwards slowEntered is
// cleared and watched for 100 ms, ten periods at this rate, to show that no further call follows.
TEST_F(TimerTest, RemovalWaitsForARunningCallback) {
    slowEntered = false;
    slowFinished = false;
    SdlTimer_Add(100, slowCallback);
    ASSERT_TRUE(eventually([] { return slowEntered.load(); }));
    SdlTimer_Remove(slowCallback);
    EXPECT_TRUE(slowFinished.load());
    slowEntered = false;
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(slowEntered.load());
}

std::atomic<int> selfRemovals;
std::atomic<bool> selfRemoveReturned;
// Runs on the timer thread, where waiting for the running callback would mean waiting for itself.
// The flag is set after the removal, so it also proves that the call came back.
void removeItself() {
    selfRemovals.fetch_add(1);
    SdlTimer_Remove(removeItself);
    selfRemoveReturned.store(true);
}

std::atomic<bool> otherRemoveReturned;
void removeAnother() {
    SdlTimer_Remove(slowCallback);
    otherRemoveReturned.store(true);
}

// The 60 ms wait covers twelve periods of 5 ms, so a count of 1 shows that the removal from inside
// took effect before the next call.
TEST_F(TimerTest, ACallbackRemovesTimersWithoutWaitingForItself) {
    selfRemovals = 0;
    selfRemoveReturned = false;
    SdlTimer_Add(200, removeItself);
    ASSERT_TRUE(eventually([] { return selfRemoveReturned.load(); }));
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(selfRemovals.load(), 1);
    EXPECT_EQ(rowOf(removeItself), -1);

    // Removing another timer from a callback does not wait for it either
    // (all callbacks share one thread: waiting would never end).
    otherRemoveReturned = false;
    SdlTimer_Add(100, slowCallback);
    // This timer stays in the table until TearDown and may fire again; its later calls then remove
    // a callback that is no longer there, which does nothing.
    SdlTimer_Add(100, removeAnother);
    ASSERT_TRUE(eventually([] { return otherRemoveReturned.load(); }));
    EXPECT_EQ(rowOf(slowCallback), -1);
}

TEST_F(TimerTest, RemovingAnUnknownCallbackReturnsAtOnce) {
    SdlTimer_Add(50, kCallbacks[0]);
    auto start = std::chrono::steady_clock::now();
    SdlTimer_Remove(kCallbacks[1]);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(rowOf(kCallbacks[0]), 0);
}

// Waits for a tick of the timer added last, so all four are in place. The count is read only after
// the removal, and 30 ms then gives six periods in which a leftover timer would be noticed.
TEST_F(TimerTest, RemoveAllEmptiesTheTableAndStopsTheCallbacks) {
    for (int i = 0; i < 4; ++i) SdlTimer_Add(200, kCallbacks[i]);
    ASSERT_TRUE(eventually([] { return ticks[3].load() > 0; }));
    SdlTimer_RemoveAll();
    for (uint32_t row = 0; row < kEngineTimerSlots; ++row) EXPECT_EQ(SdlTimer_SlotRecord(row), nullptr);
    int before = ticks[0].load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks[0].load(), before);
}

// The engine reaches the timers and the pump through function pointers, which are set by
// SdlWindow_InstallHooks; it has to run before the first call through them.
TEST_F(TimerTest, TheHooksReachTheTimers) {
    SdlWindow_InstallHooks();
    TimerHook_Add(100, kCallbacks[0]);
    EXPECT_EQ(rowOf(kCallbacks[0]), 0);
    TimerHook_Remove(kCallbacks[0]);
    EXPECT_EQ(rowOf(kCallbacks[0]), -1);
    EXPECT_EQ(WindowHook_PumpEvents, SdlWindow_PumpEvents);
}

TEST(TimerSchedule, DelaysFollowTheRule) {
    // One timer of period 12 ms, called at `now` for the call due at `due`.
    constexpr uint64_t P = 12000000;
    struct Case {
        const char* name;
        uint64_t due, now;
        uint64_t nextDue, delay;
    };
    // The due time moves on by one period and the delay is what remains until then: at 12P + P/3
    // the next call is due at 13P, so P - P/3 is left. If that moment has passed, the delay is 1
    // ns and not 0, since SDL cancels a timer whose callback returns 0. After a long stall the due
    // time becomes now + P instead, dropping the missed calls.
    const Case cases[] = {
        {"on time", 12 * P, 12 * P, 13 * P, P},
        {"slightly late: the next call keeps the schedule", 12 * P, 12 * P + P / 3, 13 * P, P - P / 3},
        {"one period late: caught up at once", 12 * P, 13 * P, 13 * P, 1},
        {"just under two periods late: caught up by a short delay", 12 * P, 14 * P - 1, 13 * P, 1},
        {"exactly two periods late: still caught up", 12 * P, 14 * P, 13 * P, 1},
        {"stall of five periods: the schedule restarts from now", 12 * P, 17 * P, 18 * P, P},
        {"stall of five and a half periods", 12 * P, 17 * P + P / 2, 18 * P + P / 2, P},
        {"early call", 12 * P, 12 * P - 1000, 13 * P, P + 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A record outside the table with only period and due filled in; no SDL timer stands
        // behind it, so the cases do not depend on real time.
        EngineTimer record{};
        record.period = P;
        record.due = c.due;
        EXPECT_EQ(SdlTimer_Reschedule(&record, c.now), c.delay);
        EXPECT_EQ(record.due, c.nextDue);
    }
}

TEST(TimerSchedule, AfterAStallTheTimerFiresOnceAndKeepsAFullPeriod) {
    constexpr uint64_t P = 12000000;
    EngineTimer record{};
    record.period = P;
    record.due = P;
    uint64_t now = P;
    uint64_t delay = SdlTimer_Reschedule(&record, now);  // the first call, on time
    // The first call moved due to 2P and returned P, so now becomes P + P + 5P = 7P. That is five
    // periods late: due restarts at 8P with a full delay of P. The last call, at 8P, is on time
    // again and gives P once more.
    now += delay + 5 * P;                                 // the timer thread stalls for five periods
    delay = SdlTimer_Reschedule(&record, now);            // the one call on resumption
    EXPECT_EQ(delay, P);
    now += delay;
    EXPECT_EQ(SdlTimer_Reschedule(&record, now), P);
}

}  // namespace
