// The simulation's random generators (see random.h).
#include "core/random.h"

#include "core/ptr32.h"

uint32_t RandomPrimaryState = 6543;
uint32_t RandomSecondaryState = 0;
RandomFn RandomHook_Next = Random_Next;

// The hook's code address is kept in 32-bit fields by the recorder: prove at
// start that both generators' addresses fit one.
[[maybe_unused]] static const bool randomHookChecked = [] {
    Ptr32_FromPointer(reinterpret_cast<const void*>(&Random_Next));
    Ptr32_FromPointer(reinterpret_cast<const void*>(&Random_NextSecondary));
    return true;
}();

static inline uint32_t advance(uint32_t& state) {
    uint32_t a = state * 33u + 101u;
    state = a * 33u + 101u;
    return (a << 14) ^ (state >> 2);
}

uint32_t Random_Next() { return advance(RandomPrimaryState); }

uint32_t Random_NextSecondary() { return advance(RandomSecondaryState); }

void Random_Seed(uint32_t seed) {
    RandomPrimaryState = seed;
    RandomSecondaryState = seed;
}

uint32_t Random_SecondaryState() { return RandomSecondaryState; }

void Random_UseSecondary() { RandomHook_Next = Random_NextSecondary; }

void Random_UsePrimary() { RandomHook_Next = Random_Next; }
