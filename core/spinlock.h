// Spin locks on 32-bit lock words: 0 free, -1 held.
//
// The UI, the session tick, the autosave and the network mailbox take their
// lock words through SpinLockTable. Each function does nothing (or returns
// false) for a null word. Taking is an atomic exchange (full barrier),
// releasing a plain store of 0.
#pragma once

#include <cstdint>

using SpinLockWord = int32_t;
using SpinLockCallback = void (*)(void* callback, SpinLockWord* word);

struct SpinLockSlots {
    // Stores 0 into the word, then continues into the callback (when given)
    // with the same two arguments.
    void (*InitAndRun)(SpinLockCallback callback, SpinLockWord* word);
    // Stores 0.
    void (*Unlock)(SpinLockWord* word);
    // Exchanges -1 into the word; true when it was already held (not taken).
    bool (*TryLock)(SpinLockWord* word);
    // Repeats the exchange until the word was free.
    void (*Lock)(SpinLockWord* word);
};
extern const SpinLockSlots SpinLockTable;

void SpinLock_InitAndRun(SpinLockCallback callback, SpinLockWord* word);
void SpinLock_Unlock(SpinLockWord* word);
bool SpinLock_TryLock(SpinLockWord* word);
void SpinLock_Lock(SpinLockWord* word);
