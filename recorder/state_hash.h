// The recorder's two views of the simulation: the 25 state words (the
// context besides the savegame that the simulation needs to go on exactly:
// counters, game speed, generators, flag word, players, camera) and the
// state hash, a 64-bit FNV-1a digest of the world (objects, armies,
// factions, reservations) with the step counter and the game speed, taken
// before and after every recorded event and compared by the replay.
#pragma once

#include <cstdint>
#include <string>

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

// The 25 words, in this order: tick counter, step counter, game speed, the
// faction-table tail words at 16 and 24, GameFlagWord, the primary and the
// secondary generator's state, 1 when the simulation draws from the
// secondary generator, local player, view player, and the game view's
// camera (eye x, y, z, focal length, yaw, pitch, projection shift, distance,
// target x, y, z, base distance, the two pitch limits).
inline constexpr uint32_t kStateWordCount = 25;
inline constexpr uint32_t kStateWordCameraFirst = 11;
inline constexpr uint32_t kStateWordCameraCount = 14;
struct RecorderStateWords {
    uint32_t words[kStateWordCount];
};

void Recorder_TakeStateWords(RecorderStateWords* out);

// The world hash: tick counter, secondary generator, every world object of
// the list (class, position), every army slot in use (ten values), three
// words of each faction and, in the improved pathing mode, 1 and the
// reservation table. It reads only inside the pools: a list that leaves its
// pool or holds more objects than it ends there (logged once), and an army
// or runtime link outside its pool counts as none.
uint64_t StateHash_ComputeWorld();
// The recorder's hash: the world hash, then the step counter and the game
// speed folded in.
uint64_t StateHash_Compute();
// 16 lower-case hexadecimal digits, high half first.
std::string StateHash_FormatHex(uint64_t hash);
