// Spin locks on 32-bit lock words (0 free, -1 held) and their slot table.
//
// Taking is an atomic exchange with a full barrier; releasing is a store of 0
// with release order, which on x86-64 is the plain store the lock words have
// always been released with. A null word is ignored everywhere.
#include "core/spinlock.h"

const SpinLockSlots SpinLockTable = {
    SpinLock_InitAndRun,
    SpinLock_Unlock,
    SpinLock_TryLock,
    SpinLock_Lock,
};

static SpinLockWord ExchangeHeld(SpinLockWord* word) {
    return __atomic_exchange_n(word, SpinLockWord{-1}, __ATOMIC_SEQ_CST);
}

void SpinLock_InitAndRun(SpinLockCallback callback, SpinLockWord* word) {
    if (word == nullptr) return;
    __atomic_store_n(word, SpinLockWord{0}, __ATOMIC_RELEASE);
    if (callback != nullptr) callback(reinterpret_cast<void*>(callback), word);
}

void SpinLock_Unlock(SpinLockWord* word) {
    if (word == nullptr) return;
    __atomic_store_n(word, SpinLockWord{0}, __ATOMIC_RELEASE);
}

bool SpinLock_TryLock(SpinLockWord* word) {
    if (word == nullptr) return false;
    return ExchangeHeld(word) != 0;
}

// Spins on the exchange alone, without a pause or a yield: the holders keep
// their words for a few instructions.
void SpinLock_Lock(SpinLockWord* word) {
    if (word == nullptr) return;
    while (ExchangeHeld(word) != 0) {
    }
}
