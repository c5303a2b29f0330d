// The world hash: a 64-bit FNV-1a digest of the tick counter, the secondary
// generator, the world objects, the armies and the factions, taken before
// and after every recorded event and compared by the replay.
#pragma once

#include <cstdint>

inline constexpr uint64_t kStateHashBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kStateHashPrime = 0x100000001b3ull;

// Folds the four bytes of `value`, lowest first.
inline uint64_t StateHash_Fold(uint64_t hash, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        hash ^= (value >> (8 * i)) & 0xFF;
        hash *= kStateHashPrime;
    }
    return hash;
}

uint64_t StateHash_ComputeWorld();
