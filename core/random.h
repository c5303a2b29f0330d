// The simulation's random generators.
//
// Two linear congruential generators with the same recurrence: the primary
// one (6543 at load) and the secondary one (0 at load). Everything the
// simulation draws (computer players, world objects, shots and effects,
// diplomacy, the recorder) goes through RandomHook_Next, which network games
// and replays point at the secondary generator so that every peer draws the
// same numbers; other code (user interface, movies, lobby, parts of the
// terrain code) calls Random_Next directly.
#pragma once

#include <cstdint>

using RandomFn = uint32_t (*)();

// Primary generator: a = s x 33 + 101, s := a x 33 + 101 (32 bits);
// returns (a << 14) XOR (s >> 2).
uint32_t Random_Next();
// The same recurrence on the secondary state.
uint32_t Random_NextSecondary();
// Both states := seed.
void Random_Seed(uint32_t seed);
uint32_t Random_SecondaryState();
// Points RandomHook_Next at the secondary or the primary generator.
void Random_UseSecondary();
void Random_UsePrimary();

// The generator the simulation draws from; Random_Next at start. The recorder
// reads, saves and restores it; its code address fits a 32-bit field (checked
// at start).
extern RandomFn RandomHook_Next;

// The two generator states (the recorder reads and writes them directly).
extern uint32_t RandomPrimaryState;
extern uint32_t RandomSecondaryState;
