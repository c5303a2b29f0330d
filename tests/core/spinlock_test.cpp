// Spin locks: results on every word value, the null word, the slot table, and
// mutual exclusion under contention.
#include "core/spinlock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(SpinLock, TableHoldsTheFourFunctionsInOrder) {
    EXPECT_EQ(SpinLockTable.InitAndRun, &SpinLock_InitAndRun);
    EXPECT_EQ(SpinLockTable.Unlock, &SpinLock_Unlock);
    EXPECT_EQ(SpinLockTable.TryLock, &SpinLock_TryLock);
    EXPECT_EQ(SpinLockTable.Lock, &SpinLock_Lock);
}

TEST(SpinLock, TryLockTakesOnlyAFreeWord) {
    struct Case {
        SpinLockWord before;
        bool held;  // TryLock's result: the lock was already held
    };
    const Case cases[] = {{0, false}, {-1, true}, {1, true}, {0x7FFFFFFF, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        SpinLockWord word = c.before;
        EXPECT_EQ(SpinLock_TryLock(&word), c.held);
        EXPECT_EQ(word, -1);
        EXPECT_TRUE(SpinLock_TryLock(&word));  // now held by the first call
        SpinLock_Unlock(&word);
        EXPECT_EQ(word, 0);
    }
}

TEST(SpinLock, LockTakesAFreeWordAndUnlockFreesIt) {
    SpinLockWord word = 0;
    SpinLock_Lock(&word);
    EXPECT_EQ(word, -1);
    EXPECT_TRUE(SpinLock_TryLock(&word));
    SpinLock_Unlock(&word);
    EXPECT_FALSE(SpinLock_TryLock(&word));
    SpinLock_Unlock(&word);
}

TEST(SpinLock, NullWordDoesNothing) {
    EXPECT_FALSE(SpinLock_TryLock(nullptr));
    SpinLock_Lock(nullptr);
    SpinLock_Unlock(nullptr);
    static int calls;
    calls = 0;
    SpinLock_InitAndRun([](void*, SpinLockWord*) { ++calls; }, nullptr);
    EXPECT_EQ(calls, 0);
}

TEST(SpinLock, InitAndRunClearsTheWordThenCallsWithTheSameArguments) {
    static void* seenCallback;
    static SpinLockWord* seenWord;
    static SpinLockWord valueInCallback;
    seenCallback = nullptr;
    seenWord = nullptr;
    valueInCallback = 99;
    SpinLockCallback callback = [](void* self, SpinLockWord* word) {
        seenCallback = self;
        seenWord = word;
        valueInCallback = *word;
    };
    SpinLockWord word = -1;
    SpinLock_InitAndRun(callback, &word);
    EXPECT_EQ(seenCallback, reinterpret_cast<void*>(callback));
    EXPECT_EQ(seenWord, &word);
    EXPECT_EQ(valueInCallback, 0);

    word = -1;
    SpinLock_InitAndRun(nullptr, &word);  // without a callback: only the store
    EXPECT_EQ(word, 0);
}

// Threads add to a plain counter under the lock; a lost update shows a lock
// that let two holders in.
TEST(SpinLock, LockExcludesOtherThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    SpinLockWord word = 0;
    long counter = 0;
    long tryTaken = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // A try thread goes on past its rounds until it has taken the lock
            // once: on a loaded machine the lock threads may win every round.
            bool tookOnce = false;
            for (int i = 0; i < kRounds || (t % 2 == 1 && !tookOnce); ++i) {
                if (t % 2 == 0) {
                    SpinLockTable.Lock(&word);
                } else if (SpinLockTable.TryLock(&word)) {
                    continue;  // held elsewhere: not taken, nothing to release
                } else {
                    ++tryTaken;
                    tookOnce = true;
                }
                ++counter;
                SpinLockTable.Unlock(&word);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(word, 0);
    EXPECT_EQ(counter, 2L * kRounds + tryTaken);
    EXPECT_GT(tryTaken, 0);
}

}  // namespace
