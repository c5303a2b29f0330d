// Fixed-point maths: Q4.28 values (1.0 = 0x10000000) and 16-bit angles
// (0x10000 a full turn).
#pragma once

#include <cstdint>

inline constexpr uint32_t kSineTableEntries = 0x10000;
// Sine of every 16-bit angle in Q4.28; cosine is the sine 0x4000 further on.
extern int32_t SineTable[kSineTableEntries];

// Fills SineTable; run once by WinMain before the engine starts.
void FixedMath_BuildSineTable();

// Q4.28 vectors and rigid transforms (stand-in: the operations positional
// sound needs, computed as the simulation's maths defines them).
struct FixedVector {
    int32_t x, y, z;
};
static_assert(sizeof(FixedVector) == 12);

// A 3 x 3 Q4.28 rotation in rows (m[0..2] is row 0) and a translation m[9..11].
// Applied to a point p it gives M p + t.
struct FixedMatrix {
    int32_t m[12];
};
static_assert(sizeof(FixedMatrix) == 48);

inline int32_t FixedMath_Sin(uint32_t angle) { return SineTable[angle & 0xFFFF]; }
inline int32_t FixedMath_Cos(uint32_t angle) { return SineTable[(angle + 0x4000) & 0xFFFF]; }

void FixedMath_TransformPoint(FixedVector* out, const FixedVector* p, const FixedMatrix* matrix);
// out = second applied after first.
void FixedMath_MultiplyMatrices(FixedMatrix* out, const FixedMatrix* first, const FixedMatrix* second);
// Fills the rotation from three 16-bit angles; the translation is not changed.
void FixedMath_MatrixFromAngles(FixedMatrix* matrix, uint32_t angleA, uint32_t angleB, uint32_t angleG);
// The angle of (x, y): 0 along +x, 0x4000 along +y, -0x8000..0x8000.
int32_t FixedMath_Atan2(int32_t y, int32_t x);
// Integer square root of high:low (three Newton steps; may be one off).
uint64_t FixedMath_Sqrt64(uint32_t high, uint32_t low);
// out = {length, 16-bit Atan2(b, c), Atan2(a, Sqrt64(b^2 + c^2))}.
void FixedMath_SphericalFromComponents(int32_t out[3], int32_t a, int32_t b, int32_t c);
