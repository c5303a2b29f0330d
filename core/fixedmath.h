// Fixed-point maths: Q4.28 values (1.0 = 0x10000000) and 16-bit angles
// (0x10000 a full turn).
#pragma once

#include <cstdint>

inline constexpr uint32_t kSineTableEntries = 0x10000;
// Sine of every 16-bit angle in Q4.28; cosine is the sine 0x4000 further on.
extern int32_t SineTable[kSineTableEntries];

// Fills SineTable; run once by WinMain before the engine starts.
void FixedMath_BuildSineTable();
